// The manager instance through its real programs: klivmstart starts it,
// klivctl steers it, klivmshutdown stops it; the daemon answers array
// requests and configuration lookups against arraysim.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <netdb.h>

#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <filesystem>
#include <regex>

#include "manager/klivmc.h"
#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

bool is_dir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory without entries.
bool fs_empty(const std::string &p) {
    std::error_code ec;
    return std::filesystem::is_empty(p, ec) && !ec;
}

// A datagram socket bound at path, open for every user to write; -1 when it
// cannot be bound.
int bind_at(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, (sockaddr *)&sa, sizeof sa) != 0 || chmod(path.c_str(), 0666) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// The datagrams a helper process reported on its pipe so far (one 'Q' each).
int count_reported(int rd, int &got) {
    char buf[64];
    for (;;) {
        pollfd pf{rd, POLLIN, 0};
        if (poll(&pf, 1, 0) <= 0) break;
        ssize_t n = read(rd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i++) got += buf[i] == 'Q';
    }
    return got;
}

// How an impostor comes by its socket.
enum class Takes {
    root_socket,   // bound by the test (root): only the answering process is nobody's
    dir,           // it makes the socket's directory (where it may) and binds the socket itself
    swapped_dir,   // it moves the socket's directory aside first, then makes its own
};

// A process of user nobody in the manager's place: it answers every request
// on path with a reply that names the manager (rc 0), and counts them on a
// pipe. Not ready when it could not take its socket.
class Impostor {
  public:
    Impostor(const std::string &path, Takes how) {
        int p[2];
        if (pipe(p) != 0) return;
        const std::string dir = path.substr(0, path.rfind('/'));
        int fd = -1;
        if (how == Takes::root_socket) fd = bind_at(path);
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            if (how != Takes::root_socket) {
                if (how == Takes::swapped_dir && rename(dir.c_str(), (dir + ".old").c_str()) != 0) _exit(3);
                mkdir(dir.c_str(), 0755);
                fd = bind_at(path);
            }
            if (fd < 0) _exit(3);
            if (write(p[1], "R", 1) != 1) _exit(4);
            serve(fd, p[1]);
        }
        close(p[1]);
        if (fd >= 0) close(fd);
        rd_ = p[0];
        char c = 0;
        ready_ = read(rd_, &c, 1) == 1 && c == 'R';
    }
    ~Impostor() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (rd_ >= 0) close(rd_);
    }
    bool ready() const { return ready_; }
    // The datagrams it was sent so far.
    int requests() { return count_reported(rd_, got_); }

  private:
    [[noreturn]] static void serve(int fd, int out) {
        for (;;) {
            alignas(8) unsigned char buf[1024];
            sockaddr_un from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (sockaddr *)&from, &fl);
            if (n < 0) continue;
            if (write(out, "Q", 1) != 1) _exit(5);
            if (n < (ssize_t)sizeof(cm_msghdr_t)) continue;
            cm_msghdr_t h;
            memcpy(&h, buf, sizeof h);
            memset(&h.sender, 0, sizeof h.sender);
            h.sender.kind = 1;
            snprintf(h.sender.name, sizeof h.sender.name, "%s", "\\\\.\\mailslot\\lcmep00");
            h.rc = 0;
            memcpy(buf, &h, sizeof h);
            sendto(fd, buf, (size_t)n, 0, (sockaddr *)&from, fl);
        }
    }
    pid_t pid_ = -1;
    int rd_ = -1;
    int got_ = 0;
    bool ready_ = false;
};

// The instance's run directory made and opened to every user (01777), as it
// was before a start closed it, with the folders above it open for reading;
// "" when it cannot be.
std::string open_run_to_all(Inst &in) {
    const std::string run = in.root().file("KLIVM/run");
    if (e2e::run({"/bin/mkdir", "-p", run}).status != 0) return "";
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    return chmod(run.c_str(), 01777) == 0 ? run : "";
}

// A process of user nobody that takes names in a run directory open to
// everyone: it makes the directories names (before it is ready) and then, with
// loop, makes run/mgr and run/cli again and again until it is stopped. In
// every run/mgr it made it binds the manager's socket of instance 0, and it
// counts each datagram those sockets receive.
class Squatter {
  public:
    Squatter(const std::string &run, const std::vector<std::string> &names, bool loop) {
        spawn([&](int out) { take_manager_place(run, names, loop, out); });
    }
    // Instead, the names of the commands' sockets of instance 0 in the
    // commands' directory cli, all that another user can tell of them: before
    // it is ready a flood of entries of every kind (a link among them names
    // kept, a file of the test's), and then again and again the names as they
    // were before they held random bits (lcmcl00_<hex seconds>_<pid>) for the
    // next seconds and the next process ids.
    struct ClientNames {};
    Squatter(ClientNames, const std::string &cli, const std::string &kept) {
        spawn([&](int out) { take_client_names(cli, kept, out); });
    }
    ~Squatter() {
        stop();
        if (rd_ >= 0) close(rd_);
    }
    bool ready() const { return ready_; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // The datagrams its sockets received so far (also after stop()).
    int datagrams() { return rd_ >= 0 ? count_reported(rd_, got_) : got_; }

  private:
    // Forks the process of user nobody that runs body (which writes 'R' on the
    // pipe it is given when it is ready, and never ends).
    template <class Body>
    void spawn(Body body) {
        int p[2];
        if (pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            const pid_t test = getppid();
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            prctl(PR_SET_PDEATHSIG, SIGKILL);   // no loop outlives the test
            if (getppid() != test) _exit(2);
            body(p[1]);
            _exit(6);
        }
        close(p[1]);
        rd_ = p[0];
        char c = 0;
        ready_ = read(rd_, &c, 1) == 1 && c == 'R';
    }

    [[noreturn]] static void take_manager_place(const std::string &run, const std::vector<std::string> &names,
                                                bool loop, int out) {
        for (const auto &n : names)
            if (mkdir((run + "/" + n).c_str(), 0777) != 0) _exit(3);
        std::vector<pollfd> socks;
        auto take = [&] {
            int fd = socks.size() < 256 ? bind_at(run + "/mgr/lcmep00") : -1;
            if (fd >= 0) socks.push_back(pollfd{fd, POLLIN, 0});
        };
        if (loop && mkdir((run + "/mgr").c_str(), 0777) != 0) _exit(3);
        take();
        // More of it on other processors, each making the two again the
        // moment they are gone; they end with this process.
        const pid_t self = getpid();
        for (int i = 0; loop && i < LOOPERS; i++) {
            if (fork() != 0) continue;
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != self) _exit(0);
            for (const std::string dir = run + (i % 4 == 3 ? "/cli" : "/mgr");;) mkdir(dir.c_str(), 0777);
        }
        if (socks.empty() || write(out, "R", 1) != 1) _exit(4);
        for (unsigned long round = 0;; round++) {
            if (loop) {
                if (mkdir((run + "/mgr").c_str(), 0777) == 0) take();
                mkdir((run + "/cli").c_str(), 0777);
            }
            // Looping, it looks at its sockets now and then; else it waits for them.
            if (loop && round % 64 != 0) continue;
            if (poll(socks.data(), socks.size(), loop ? 0 : -1) <= 0) continue;
            for (auto &pf : socks) {
                char buf[1024];
                while (pf.revents && recv(pf.fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
                    if (write(out, "Q", 1) != 1) _exit(5);
            }
        }
    }

    [[noreturn]] static void take_client_names(const std::string &cli, const std::string &kept, int out) {
        // The last process id the system handed out: the next commands get those after it.
        auto last_pid = [] {
            const std::string t = slurp("/proc/sys/kernel/ns_last_pid");
            return t.empty() ? 0 : atoi(t.c_str());
        };
        auto old_name = [&](long t, int pid) {
            char n[256];
            snprintf(n, sizeof n, "%s/lcmcl00_%lx_%d", cli.c_str(), t, pid);
            return std::string(n);
        };
        const long now = (long)time(nullptr);
        const int last = last_pid();
        int k = 0;
        for (int pid = last + 1; pid <= last + 400; pid++)
            for (long t = now; t <= now + 3; t++) {
                const std::string p = old_name(t, pid);
                switch (k++ % 5) {
                case 0: mkdir(p.c_str(), 0777); break;
                case 1: close(open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666)); break;
                case 2: symlink(kept.c_str(), p.c_str()); break;
                case 3: symlink((cli + "/none").c_str(), p.c_str()); break;
                default: mkfifo(p.c_str(), 0666);
                }
            }
        // Names of the present form with the bits one might guess: directories,
        // and sockets that it keeps bound.
        std::vector<int> bound;
        for (unsigned long long bits = 0; bits < 2000; bits++) {
            char n[256];
            snprintf(n, sizeof n, "%s/lcmcl00_%lx.%016llx_%d", cli.c_str(), now + (long)(bits % 4), bits,
                     last + 1 + (int)(bits % 400));
            if (bits % 10 != 0) {
                mkdir(n, 0777);
            } else if (int fd = bind_at(n); fd >= 0) {
                bound.push_back(fd);
            }
        }
        if (write(out, "R", 1) != 1) _exit(4);
        for (;;) {
            const long t0 = (long)time(nullptr);
            const int l = last_pid();
            for (long t = t0; t <= t0 + 3; t++)
                for (int pid = l + 1; pid <= l + 399; pid++) mkdir(old_name(t, pid).c_str(), 0777);
        }
    }

    static constexpr int LOOPERS = 8;
    pid_t pid_ = -1;
    int rd_ = -1;
    int got_ = 0;
    bool ready_ = false;
};

}  // namespace

// A local user who puts a socket where the manager's belongs is not taken
// for the manager (it is not "already running"): root's commands send it
// nothing and take nothing from it, and the start of root moves the user's
// directory out of the manager's place and says so. Such a directory can only
// be there from a time when the run directory was open to all (as an
// earlier layout left it): each start closes it again.
TEST(KlivmInstance, ImpostorSocketIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the impostor as another user";
    NEED_DRIVEN_CLOCK();
    Inst in;
    in.drive_all();   // the commands refused by the squatter wait out their attach
    const Env every{{"KLIVM_EVERYCLI", "1"}};
    ASSERT_EQ(in.start({"0"}, every).status, 0) << in.startup_log();
    ASSERT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    const std::string run = in.root().file("KLIVM/run");
    // The run directory is root's alone; the commands' directory is sticky.
    struct stat st;
    ASSERT_EQ(stat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((run + "/cli").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    auto open_run = [&] { ASSERT_EQ(chmod(run.c_str(), 01777), 0); };

    // The old place of the socket, open to everyone, is nobody's business now.
    {
        open_run();
        Impostor old(run + "/lcmep00", Takes::dir);
        ASSERT_TRUE(old.ready());
        Result r = in.start({"0"}, every);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
        EXPECT_EQ(old.requests(), 0);
        ASSERT_EQ(stat(run.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    }

    // The impostor makes the manager's directory. While no manager runs,
    // root's commands send it nothing and take nothing from it.
    ASSERT_EQ(e2e::run({"/bin/rm", "-rf", run + "/mgr"}).status, 0);
    const std::regex moved_to("klivmstart: Moved aside: '" + run +
                              "/mgr' of uid 65534 \\(not the manager's user\\) to '(" + run +
                              "/mgr\\.uid65534\\.[0-9a-f]{8})'\n");
    std::smatch m;
    std::string first;
    {
        open_run();
        Impostor squat(run + "/mgr/lcmep00", Takes::dir);
        ASSERT_TRUE(squat.ready());
        Result c = in.prog("bin/klivctl", {"-D"}, "", {{"KLIVC_LOG", "STDERROUT"}});
        EXPECT_EQ(c.status, 251) << c.out << c.err;
        EXPECT_TRUE(has(c.err, run + "/mgr/lcmep00 belongs to uid 65534, not to the KLIV manager: refused")) << c.err;
        Result v = in.display("vpshow", {"-g", "one"});
        EXPECT_NE(v.status, 0);
        EXPECT_FALSE(has(v.out, "one1")) << v.out;
        // The start of root moves it aside, says so, and serves.
        Result r = in.start({"0"}, every);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 starts successfully.\n");
        ASSERT_TRUE(std::regex_search(r.err, m, moved_to)) << r.err;
        first = m[1];
        EXPECT_TRUE(is_dir(first));
        ASSERT_EQ(lstat((run + "/mgr").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
        EXPECT_EQ(squat.requests(), 0);
        ASSERT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    }
    // An empty directory of another user in its place (no socket in it): the
    // same; a second one goes beside the first.
    ASSERT_EQ(e2e::run({"/bin/rm", "-rf", run + "/mgr"}).status, 0);
    open_run();
    ASSERT_EQ(e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/mkdir",
                        run + "/mgr"})
                  .status,
              0);
    Result r = in.start({"0"}, every);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(std::regex_search(r.err, m, moved_to)) << r.err;
    EXPECT_NE(m[1], first);
    EXPECT_TRUE(is_dir(first));
    EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
}

// Another user who, while the run directory was open to all, took the
// manager's directory, the commands' directory and every name the start
// would once have moved them to, keeps no start from succeeding: the start
// moves them aside, and neither the launcher nor the commands of root and of
// another user send the squatter anything.
TEST(KlivmInstance, NamesTakenBeforeTheStartKeepNoManagerFromStarting) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the squatter as another user";
    Inst in;
    const std::string run = open_run_to_all(in);
    ASSERT_FALSE(run.empty());
    std::vector<std::string> names{"mgr", "cli"};
    for (int k = 0; k < 100; k++) names.push_back("mgr.uid65534." + std::to_string(k));
    Squatter squat(run, names, false);
    ASSERT_TRUE(squat.ready());
    // Meanwhile a command puts no socket in the other user's directory.
    Result c = in.prog("bin/klivctl", {"-D"}, "", {{"KLIVC_LOG", "STDERROUT"}});
    EXPECT_EQ(c.status, 251) << c.out << c.err;
    EXPECT_TRUE(has(c.err, "klivctl: " + run + "/cli belongs to uid 65534, not to the KLIV manager: refused")) << c.err;
    EXPECT_TRUE(fs_empty(run + "/cli"));

    Result r = in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
    EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 starts successfully.\n");
    for (const char *dir : {"mgr", "cli"})
        EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string("klivmstart: Moved aside: '") + run + "/" + dir +
                                                        "' of uid 65534 \\(not the manager's user\\) to '" + run +
                                                        "/" + dir + "\\.uid65534\\.[0-9a-f]{8}'\n")))
            << r.err;
    EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
    Result other = e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             bin("bin/klivctl"), "-D"},
                            in.env({{"KLIVMINST", "0"}}), "", 60000);
    EXPECT_EQ(other.out, "Current control device = /dev/sim/64015-01ff\n") << other.err;
    EXPECT_EQ(squat.datagrams(), 0);
    // The run directory is root's alone again, and so are the two in it.
    struct Want {
        const char *path;
        mode_t mode;
    } wants[] = {{"", 0755}, {"/mgr", 0755}, {"/cli", 01777}};
    for (const auto &w : wants) {
        struct stat st;
        ASSERT_EQ(lstat((run + w.path).c_str(), &st), 0) << w.path;
        EXPECT_EQ(st.st_uid, 0u) << w.path;
        EXPECT_EQ(st.st_mode & 07777, w.mode) << w.path;
    }
}

// Another user who makes the manager's and the commands' directories again
// and again while the manager starts keeps it from starting neither.
TEST(KlivmInstance, AMkdirLoopOfAnotherUserKeepsNoManagerFromStarting) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the squatter as another user";
    Inst in;
    const std::string run = open_run_to_all(in);
    ASSERT_FALSE(run.empty());
    Squatter squat(run, {}, true);
    ASSERT_TRUE(squat.ready());

    Result r = in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}});
    EXPECT_TRUE(squat.alive());   // it was at it all through the start
    EXPECT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
    EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
    EXPECT_EQ(squat.datagrams(), 0);
    squat.stop();
    EXPECT_EQ(squat.datagrams(), 0);
    struct stat st;
    ASSERT_EQ(lstat((run + "/mgr").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// The entries of a directory that belong to uid: name -> (inode, type and mode).
std::map<std::string, std::pair<ino_t, mode_t>> entries_of(const std::string &dir, uid_t uid) {
    std::map<std::string, std::pair<ino_t, mode_t>> got;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            struct stat st;
            if (lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && st.st_uid == uid)
                got[e->d_name] = {st.st_ino, st.st_mode};
        }
        closedir(d);
    }
    return got;
}

// Another user who takes the names of the commands' sockets in the commands'
// directory (open to all with KLIVM_EVERYCLI) keeps no command from the
// manager: whatever he makes there, the commands of root and of another user,
// the shutdown and the start are served every time, and nothing of his is
// touched.
TEST(KlivmInstance, NamesTakenInTheCommandsDirectoryKeepNoCommandFromTheManager) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the squatter as another user";
    Inst in;
    const Env every{{"KLIVM_EVERYCLI", "1"}};
    ASSERT_EQ(in.start({"0"}, every).status, 0) << in.startup_log();
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    const std::string cli = in.root().file("KLIVM/run/cli");
    in.root().write("kept.txt", "root's\n");
    Squatter squat(Squatter::ClientNames{}, cli, in.root().file("kept.txt"));
    ASSERT_TRUE(squat.ready());
    const auto before = entries_of(cli, 65534);
    ASSERT_GT(before.size(), 2000u);
    auto nobody = [&](const std::string &prog, const std::vector<std::string> &args) {
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      bin(prog)};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::run(argv, in.env({{"KLIVMINST", "0"}}), "", 60000);
    };
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 5; i++) {
            const std::vector<std::string> args{"-g", "one", "-l"};
            const Result r = i < 3 ? in.display("vpshow", args) : nobody("bin/vpshow", args);
            EXPECT_EQ(r.status, 0) << i << r.out << r.err;
            EXPECT_TRUE(has(r.out, "one1")) << i << r.out;
        }
        const Result down = in.prog("bin/klivmshutdown", {"0"});
        EXPECT_EQ(down.status, 0) << down.out << down.err;
        if (round > 0) break;
        const Result up = in.start({"0"}, every);
        EXPECT_EQ(up.status, 0) << up.out << up.err;
    }
    EXPECT_TRUE(squat.alive());   // it was at it all the while
    const auto after = entries_of(cli, 65534);
    for (const auto &[name, was] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name;
        EXPECT_EQ(it->second, was) << name;
    }
    EXPECT_EQ(in.root().read("kept.txt"), "root's\n");
}

// A run directory of another user (left by an earlier run of that user's,
// say) is taken over by a start of root, which says so: that user can then
// neither move the manager's directory aside nor put a socket of his in the
// manager's place, and root's requests reach the manager only. The run
// directory's owner is no manager's user: a socket he bound in the manager's
// place before the start is no running instance, and root's commands send it
// nothing.
TEST(KlivmInstance, RunDirectoryOfAnotherUserIsTakenOverByTheStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the run directory to another user";
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "his socket bound in his manager's directory" : "his directories only");
        Inst in;
        const std::string run = in.root().file("KLIVM/run");
        ASSERT_EQ(e2e::run({"/bin/mkdir", "-p", run}).status, 0);
        for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
        ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(run.c_str(), 0755), 0);
        // The manager's and the commands' directories of that user in it.
        ASSERT_EQ(e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/mkdir",
                            run + "/cli"})
                      .status,
                  0);
        std::optional<Impostor> early;
        if (bound) {
            early.emplace(run + "/mgr/lcmep00", Takes::dir);
            ASSERT_TRUE(early->ready());
            const Result c = in.prog("bin/klivctl", {"-D"}, "", {{"KLIVC_LOG", "STDERROUT"}});
            EXPECT_EQ(c.status, 251) << c.out << c.err;
            EXPECT_TRUE(has(c.err, "klivctl: " + run + " belongs to uid 65534, not to the KLIV manager: refused"))
                << c.err;
        } else {
            ASSERT_EQ(e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                "/bin/mkdir", run + "/mgr"})
                          .status,
                      0);
        }

        const Result r = in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}});
        EXPECT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
        EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 starts successfully.\n");
        EXPECT_TRUE(has(r.err, "klivmstart: Taken over: '" + run +
                                   "' of uid 65534 (not the manager's user): now uid 0's, closed to other users\n"))
            << r.err;
        for (const char *dir : {"mgr", "cli"})
            EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string("klivmstart: Moved aside: '") + run + "/" +
                                                            dir + "' of uid 65534 \\(not the manager's user\\) to '" +
                                                            run + "/" + dir + "\\.uid65534\\.[0-9a-f]{8}'\n")))
                << r.err;
        EXPECT_TRUE(has(in.startup_log(), "Taken over: '" + run + "' of uid 65534")) << in.startup_log();
        struct stat st;
        ASSERT_EQ(lstat(run.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0755u);

        // What that user did before: the manager's directory moved aside, his
        // own in its place with a socket of his.
        Impostor swap(run + "/mgr/lcmep00", Takes::swapped_dir);
        EXPECT_FALSE(swap.ready());
        EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
        EXPECT_EQ(swap.requests(), 0);
        if (early) EXPECT_EQ(early->requests(), 0);
    }
}

// A reply that comes from the manager's socket but from a process of
// another user (a socket in the wrong hands) is refused, with the socket
// and the user named.
TEST(KlivmInstance, ReplyOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to answer as another user";
    TempRoot root;
    const std::string mgr = root.file("KLIVM/run/mgr");
    ASSERT_EQ(e2e::run({"/bin/mkdir", "-p", mgr, root.file("KLIVM/run/cli")}).status, 0);
    for (const char *d : {"", "/KLIVM", "/KLIVM/run", "/KLIVM/run/mgr"}) chmod((root.path() + d).c_str(), 0755);
    chmod(root.file("KLIVM/run/cli").c_str(), 01777);   // the answer of user nobody reaches the command
    Impostor leak(mgr + "/lcmep00", Takes::root_socket);
    ASSERT_TRUE(leak.ready());
    Result r = e2e::run({bin("bin/klivctl"), "-D"},
                        {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}, {"KLIVC_LOG", "STDERROUT"}}, "", 60000);
    EXPECT_EQ(r.status, 250) << r.out << r.err;   // its debug layer could not attach
    EXPECT_EQ(leak.requests(), 1);
    EXPECT_TRUE(has(r.err, "ERROR:cm_sndrcv[reply on '" + mgr + "/lcmep00' sent by uid 65534, not by root or the "
                           "manager's user: refused]"))
        << r.err;
    EXPECT_TRUE(has(r.err, "klivctl: " + mgr + "/lcmep00 belongs to uid 65534, not to the KLIV manager: refused"));
    EXPECT_FALSE(has(r.out, "Current control device")) << r.out;
}

TEST(KlivmInstance, StartControlAndShutdown) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    in.scan_at_start();
    Result r = in.start();
    ASSERT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
    EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 starts successfully.\n");
    ASSERT_EQ(in.daemons().size(), 1u);

    const std::string log = in.startup_log();
    const std::string stars(77, '*');
    EXPECT_EQ(log.rfind(stars + "\n            -  KLIVM STARTUP LOG - ", 0), 0u) << log.substr(0, 200);
    EXPECT_TRUE(has(log, "\nslmcmrhdr size = 56 bytes\n")) << log;
    EXPECT_TRUE(has(log, "klivmd_00 started on ")) << log;

    r = in.start();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "KLIVM inst 0 has already been running.\n");
    // The check run of the launcher.
    EXPECT_EQ(in.prog("bin/klivmgr", {"-check"}).status, 1);

    r = in.ctl({"-D"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Current control device = /dev/sim/64015-01ff\n");
    r = in.ctl({"-DI"});
    EXPECT_EQ(r.out, "Current control device = /dev/sim/64015-01ff AI = 2 TI = 1 CI = 1\n") << r.err;
    r = in.ctl({"-C"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Changed control device(/dev/sim/64015-01ff -> /dev/sim/64015-01fe)\n");
    r = in.ctl({"-D", "-u", "5"});
    EXPECT_EQ(r.status, 256 - 37) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "klivctl: [EX_ENOUNT] No such RAID unit\n")) << r.err;

    r = in.prog("bin/klivmshutdown", {"0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "inst 0:\nKLIVM Shutdown inst 0 !!!\n");
    EXPECT_TRUE(in.daemons().empty());
    EXPECT_FALSE(in.sim().log("release serial=64015").empty());

    // The instance starts again; the previous run's logs are kept aside.
    r = in.start();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(is_dir(in.root().file("KLIVM/log0/tmplog")));
    EXPECT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    // Nothing is running any more: the stop fails and says so, after its
    // tries to reach the manager (on the simulator's clock, which moves on
    // while the tries wait).
    in.follow_sim_clock();
    in.stop_clock();
    r = in.prog_driven("bin/klivmshutdown", {"0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "inst 0:\nfailed in shutting KLIVM inst 0 down\n");
    r = in.prog_driven("bin/klivmshutdown", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "failed in shutting KLIVM inst 0 down\n");
    // The check run (any argument that is no positive number) starts nothing.
    for (const char *arg : {"-check", "0"}) EXPECT_EQ(in.prog_driven("bin/klivmgr", {arg}).status, 0) << arg;
    EXPECT_TRUE(in.daemons().empty());
}

// The daemon leaves the session and process group of whatever started it
// (a closing terminal or a time-out's signal to that group stops nothing),
// and its standard streams go nowhere.
TEST(KlivmInstance, DaemonHasASessionOfItsOwn) {
    Inst in;
    in.scan_at_start();
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    ASSERT_EQ(in.daemons().size(), 1u);
    const pid_t d = in.daemons()[0];
    EXPECT_EQ(getsid(d), d);
    EXPECT_EQ(getpgid(d), d);
    EXPECT_NE(getsid(d), getsid(0));
    for (int fd = 0; fd < 3; fd++) {
        char link[64], target[256] = {};
        snprintf(link, sizeof link, "/proc/%d/fd/%d", (int)d, fd);
        ASSERT_GT(readlink(link, target, sizeof target - 1), 0) << link;
        EXPECT_STREQ(target, "/dev/null") << fd;
    }
}

TEST(KlivmInstance, IllegalConfigurationFailsTheStart) {
    NEED_DRIVEN_CLOCK();
    for (bool suppress : {false, true}) {
        Inst in("", false);   // a group without remote host entries
        Env more;
        if (suppress) more["KLIVM_REST_SUPPRESS_LOG"] = "1";
        // The launcher's wait for the daemon runs on the simulator's clock.
        in.follow_sim_clock();
        in.stop_clock();
        Result r = in.start_driven({"0"}, more);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 has failed to start.\n");
        EXPECT_TRUE(has(in.startup_log(), "ERROR:klivm_cfg_create\n"));
        std::string ev = in.root().read("events.txt");
        EXPECT_EQ(has(ev, "[KLIVM_007] Illegal parameter values in KLIVM configuration file."), !suppress) << ev;
        EXPECT_TRUE(in.daemons().empty());
    }
}

// A command block's 8-byte address header holds ten bits of the LU: on an
// array without mixed ports a device at LUN 1023 is served, one at LUN 1024
// refuses the start naming its line and the bound (it would otherwise be
// read as LUN 0's volume); the 12-byte header of an array with mixed ports
// reaches LUN 1024.
TEST(KlivmInstance, ALunPastTheHeadersReachRefusesItsLine) {
    NEED_DRIVEN_CLOCK();
    const std::string head = "KLIVM_MON\n127.0.0.1 " + std::to_string(free_udp_port()) +
                             " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\nKLIVM_DEV\n";
    const std::string tail = "KLIVM_INST\none 127.0.0.1 " + std::to_string(free_udp_port()) + "\n";
    {
        Inst in(head + "one at1023 CL1-A 0 1023\none mixed CL1-A1 0 1024\n" + tail, false,
                "tests/fixtures/mgr/lun1024.scn");
        Result r = in.start();
        ASSERT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
        EXPECT_EQ(in.req({"rdcfg", "one"}).out,
                  "rc=0 sel=0 mark=258 dev=at1023 serial=64015 port=0 ldev=256 fctbl=2 unit=0 flags=128\n"
                  "rc=0 sel=0 mark=256 dev=mixed serial=64016 port=0 ldev=512 fctbl=2 unit=1 flags=128\n");
    }
    Inst in(head + "one at1023 CL1-A 0 1023\none at1024 CL1-A 0 1024\n" + tail, false,
            "tests/fixtures/mgr/lun1024.scn");
    in.follow_sim_clock();
    in.stop_clock();
    Result r = in.start_driven();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(r.err, "klivmstart: ERROR: A value which is not within the limits of LUN exists in "
                           "KLIVM_DEV:1024,MAX1023: line 9\n"))
        << r.err << in.startup_log();
    EXPECT_TRUE(in.daemons().empty());
}

TEST(KlivmInstance, StartRefusesWhatIsNoInstanceNumber) {
    Inst in;
    in.root().write("KLIVM/log0/curlog/keep.txt", "x");
    for (const char *bad : {"x", "../0", "-1", "1 2", "", "2048", "4294967296"}) {
        Result r = in.start({"0", bad});
        EXPECT_EQ(r.status, 3) << bad;
        EXPECT_TRUE(has(r.out, "Illegal instance number")) << r.out;
        EXPECT_FALSE(has(r.out, "starting")) << r.out;
    }
    // Nothing was moved.
    EXPECT_EQ(in.root().read("KLIVM/log0/curlog/keep.txt"), "x");
    EXPECT_TRUE(in.daemons().empty());
}

TEST(KlivmInstance, LauncherWaitReportsHowTheDaemonEnded) {
    struct Case {
        int sig;
        int status;
        const char *last;
    } cases[] = {{SIGTERM, 0, "KLIVM inst 0 finished successfully.\n"},
                 {SIGKILL, 5, "KLIVM inst 0 has caught a signal.\n"}};
    for (const auto &c : cases) {
        Inst in;
        // The scan run (not installed here) comes once the launcher is
        // connected: its log line tells that the launcher waits now.
        in.root().write("etc/perm.conf", "");
        std::vector<std::string> argv{bin("bin/klivmstart"), "0"};
        Proc start(argv, in.env({{"KLIVM_EXECWAIT", "1"}, {"KLIVMPERM", in.root().file("etc/perm.conf")}}));
        ASSERT_TRUE(wait_for([&] { return has(in.startup_log(), "'CreateProcess("); }, 60000)) << in.startup_log();
        auto pids = in.daemons();
        ASSERT_EQ(pids.size(), 1u);
        kill(pids[0], c.sig);
        EXPECT_EQ(start.stop(0, 60000), c.status) << start.out() << in.startup_log();
        EXPECT_TRUE(has(start.out(), c.last)) << start.out();
    }
}

TEST(KlivmInstance, UnreadablePermissionFileRunsTheDefaultScan) {
    Inst in;
    // A permission file that cannot be read: the default scan runs (the scan
    // program beside the manager), its exit is logged, and the start succeeds.
    Result r = in.start({"0"}, {{"KLIVMPERM", in.root().file("no such;file")}});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string log = in.startup_log();
    EXPECT_TRUE(has(log, "changed to default action because your specified '" + in.root().file("no such;file") +
                             "' file is unable to FIND or READ.")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("klivmgr : executed 'CreateProcess\\(\\S*/arrscan -pi "
                                                  "\\$PhysicalDrive -find inst -z2w=/dev/null -z1w=/dev/null\\)',"
                                                  "exit = \\d+\\.")))
        << log;
}

// Configuration lookups (L_RDCFG) and the empty query (L_QRY2).
TEST(KlivmRequests, ConfigurationLookups) {
    Inst in;
    ASSERT_EQ(in.start().status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"rdcfg", "one"},
         "rc=0 sel=0 mark=258 dev=one1 serial=64015 port=0 ldev=256 fctbl=2 unit=0 flags=0\n"
         "rc=0 sel=0 mark=256 dev=one2 serial=64015 port=0 ldev=257 fctbl=2 unit=0 flags=0\n"},
        {{"rdcfg", "hg"},
         "rc=0 sel=0 mark=258 dev=hg1 serial=420123 port=40002 ldev=32 fctbl=2 unit=2 flags=0\n"
         "rc=0 sel=0 mark=257 dev=hg2 serial=420123 port=40002 ldev=33 fctbl=2 unit=2 flags=0\n"
         "rc=0 sel=0 mark=256 dev=hg3 serial=420123 port=50002 ldev=34 fctbl=2 unit=2 flags=0\n"},
        {{"rdcfg", "three", "tri1"}, "rc=0 sel=0 mark=256 dev=tri1 serial=64016 port=1 ldev=512 fctbl=2 unit=1 flags=0\n"},
        {{"rdcfg", "one", "tri1"}, "rc=-9 sel=0 mark=256 dev=tri1 serial=0 port=0 ldev=0 fctbl=0 unit=0 flags=0\n"},
        {{"rdcfg", "one", "nodev"}, "rc=-10 sel=0 mark=256 dev=nodev serial=0 port=0 ldev=0 fctbl=0 unit=0 flags=0\n"},
        {{"rdcfg", "nogroup"}, "rc=-17 sel=0 mark=256 dev= serial=0 port=0 ldev=0 fctbl=0 unit=0 flags=0\n"},
        {{"qry2"}, "rc=0\n"},
        // Messages of the wrong size for their type are refused.
        {{"raw", "7", "300"}, "rc=-1\n"},
        {{"raw", "5", "300"}, "rc=-1\n"},
        {{"raw", "2", "200"}, "rc=-1\n"},
    };
    for (const auto &c : cases) {
        Result r = in.req(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    // Peer datagrams of the types without a handler are refused; the
    // manager goes on serving.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)in.port());
    for (int type : {0, 7, 15, 99}) {
        unsigned char dg[56] = {};
        dg[0] = 2;   // the sender's family word in this host's order
        memcpy(dg + 32, &type, sizeof type);
        sendto(s, dg, sizeof dg, 0, (sockaddr *)&to, sizeof to);
    }
    close(s);
    EXPECT_EQ(in.req({"qry2"}).out, "rc=0\n");
    EXPECT_EQ(in.daemons().size(), 1u);
}

// Array requests (L_CMD) by unit and by device name.
TEST(KlivmRequests, ArrayRequests) {
    Inst in;
    ASSERT_EQ(in.start().status, 0);
    const std::vector<std::string> tri1 = {"dev=tri1", "unit=1", "port=1", "targ=0", "lun=1"};
    auto cmd = [&](std::vector<std::string> a, const std::vector<std::string> &more = {}) {
        a.insert(a.begin(), "cmd");
        a.insert(a.end(), more.begin(), more.end());
        return in.req(a).out;
    };
    // One reply per LDEV of a three-LDEV device.
    std::string o = cmd({"32"}, tri1);
    EXPECT_TRUE(std::regex_search(o, std::regex("^rc=0 mark=258 ldev=512 .*\nrc=0 mark=257 ldev=513 .*\n"
                                                "rc=0 mark=256 ldev=514 .*tc=6 mv=5 .*\n$")))
        << o;
    // A one-LDEV device answers once; the type code and micro version are added.
    o = cmd({"32", "dev=one1", "unit=0", "port=0", "targ=0", "lun=1"});
    EXPECT_TRUE(std::regex_search(o, std::regex("^rc=0 mark=256 ldev=256 verdict=0 serial=64015 tc=8 mv=7 .*\n$"))) << o;

    // The second exchange fails: the first row, then the failure as the last
    // row; the third LDEV never reaches the array.
    ASSERT_EQ(in.sim().ctl("fault check op=32 cdb=0x28 skip=1 count=1").status, 0);
    size_t before = in.sim().log("op=32").size();
    o = cmd({"32"}, tri1);
    EXPECT_TRUE(std::regex_search(o, std::regex("^rc=0 mark=258 ldev=512 .*\nrc=-35 mark=256 ldev=513 .*\n$"))) << o;
    auto after = in.sim().log("op=32");
    ASSERT_EQ(after.size() - before, 2u);   // the blocks of LDEVs 512 and 513
    for (size_t i = before; i < after.size(); i++) EXPECT_FALSE(has(after[i], "hdr=0100010040200202")) << after[i];

    struct Case {
        std::vector<std::string> args;
        std::string starts;
    } cases[] = {
        {{"32", "unit=0", "flags=0x20", "ldev=0xff00"}, "rc=-29 mark=256"},    // beyond the LDEV range
        {{"32", "unit=0", "flags=0x20", "ldev=0x100"}, "rc=0 mark=256 ldev=256"},
        {{"32", "unit=0", "ldev=0x100"}, "rc=-15 mark=256"},                  // by unit only by LDEV number
        {{"204", "unit=1"}, "rc=0 mark=256 ldev=0 verdict=0 serial=-1 tc=0 mv=0 u240=0,0,0 b69=64016"},
        {{"204", "unit=0", "ldev=0x100"}, "rc=0 mark=256 ldev=256 verdict=0 serial=64015"},
        {{"48", "unit=0"}, "rc=-16 mark=256"},
        {{"197", "dev=one1", "unit=0"}, "rc=-18 mark=256"},
        {{"32", "dev=nodev", "unit=0"}, "rc=-10 mark=256"},
        {{"32", "group=grp"}, "rc=-4 mark=256"},
        {{"15", "unit=9"}, "rc=-37 mark=256"},                                 // names no unit
        {{"15", "unit=0", "slpr=5"}, "rc=0 mark=256"},                         // no partitions: permitted
        {{"15", "unit=2", "slpr=1"}, "rc=0 mark=256"},
        {{"15", "unit=2", "slpr=5"}, "rc=-49 mark=256"},
        {{"160", "unit=0", "port=0", "targ=0", "lun=2"}, "rc=0 mark=256"},
    };
    for (const auto &c : cases) {
        o = cmd(c.args);
        EXPECT_EQ(o.rfind(c.starts, 0), 0u) << c.args[0] << " " << c.args[1] << ": " << o;
    }
    // GETHARDDATA below type code 7 sends nothing.
    EXPECT_TRUE(in.sim().log("serial=64016 lba=36864 op=204").empty());
    EXPECT_FALSE(in.sim().log("serial=64015 lba=36864 op=204").empty());
}

TEST(KlivctlProgram, OptionsAndWarning) {
    Inst in;
    ASSERT_EQ(in.start().status, 0);
    Result r = in.ctl({"-ND"});
    EXPECT_EQ(r.status, 254);
    EXPECT_TRUE(has(r.err, "klivctl: requires '-g <group>' as argument\nklivctl: [EX_REQARG] Required Arg list\n"))
        << r.err;
    r = in.ctl({"-ND", "-g", "one"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Current network address = 127.0.0.1,services = ")) << r.out;

    // A setting shows the warning box and asks again; -q leaves unchanged.
    r = in.ctl({"-c", "-l", "4"}, "-q\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "/******************************* WARNING ************************************/\n"), 2u);
    EXPECT_TRUE(has(r.err, "/*    For continue -> Re-enter '-c ...' or '-d ...'options                  */\n"));
    EXPECT_EQ(r.out, "klivctl[KLIV[0]]: ");
    // Entered again, the setting is applied and shown.
    r = in.ctl({"-c", "-l", "4"}, "-c -l 4\n-q\n");
    EXPECT_TRUE(has(r.out, "[KLIVM]:\ntrace = ON\nlevel = 4\n")) << r.out << r.err;
    r = in.ctl({"-c"});
    EXPECT_TRUE(has(r.out, "[KLIVM]:\ntrace = ON\nlevel = 4\n")) << r.out;

    r = in.ctl({"-d", "-t", "3", "700", "5"}, "-d -t 3 700 5\n-q\n");
    EXPECT_TRUE(has(r.err, "klivctl: rejected type#(700)\n")) << r.err;
    EXPECT_TRUE(has(r.out, "[Client]:\n")) << r.out;
    EXPECT_TRUE(has(r.out, "type  =  3, 5\n")) << r.out;

    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{"-c", "-s", "100"}, 253, "klivctl: This option has no effect as argument for KLIVM.\n"},
        {{"-N"}, 253, "klivctl: requires '-ND or -NC ' as argument\n"},
        {{"-Ex"}, 252, "klivctl: -Ex is unknown option\n"},
        {{"-D", "--local"}, 252, "klivctl: --local is unknown option\n"},
        {{"-c", "-l", "3", "--quiet"}, 252, "klivctl: --quiet is unknown option\n"},
        {{"-l", "16", "-d"}, 253, "klivctl: requires 'level < 0 or 0 <= level <= 15'\n"},
        // A level that is no plain decimal number is no level.
        {{"-l", "abc", "-d"}, 253, "klivctl: requires '-l <level>' as argument\n"},
        {{"-l", "3x", "-d"}, 253, "klivctl: requires '-l <level>' as argument\n"},
        {{"-l", "0x5", "-c"}, 253, "klivctl: requires '-l <level>' as argument\n"},
        {{"-l", "99999999999", "-c"}, 253, "klivctl: requires '-l <level>' as argument\n"},
        {{"-u", "--3", "-D"}, 253, "klivctl: requires 'unitid >= 0' as argument\n"},
        {{"-l", "3"}, 254, "klivctl: requires '-d or -c or -S or -D or -C or -ND or -NC' as argument\n"},
    };
    for (const auto &c : cases) {
        r = in.ctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
}

// A word that is no instance number stops nothing, and no number wraps into
// the range of instances.
TEST(KlivmInstance, ControlProgramsRefuseWhatIsNoInstance) {
    Inst in;
    ASSERT_EQ(in.start().status, 0);
    for (const char *bad : {"-v", "abc", "0x", "4294967296", "2048", "+0"}) {
        Result r = in.prog("bin/klivmshutdown", {bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.out, std::string("Illegal instance number '") + bad + "'.\n");
        // Refused before anything: a good instance after the bad word is not stopped either.
        EXPECT_EQ(in.prog("bin/klivmshutdown", {"0", bad}).status, 1) << bad;
        EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n") << bad;
    }
    Result r = in.start({"4294967296"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Illegal instance number '4294967296'.\n");
    // KLIVMINST is read the same way by every program: the stop without
    // arguments, the launcher and the client commands.
    auto with_inst = [&](const char *inst, const std::string &prog, std::vector<std::string> args) {
        args.insert(args.begin(), bin(prog));
        return e2e::run(args, in.env({{"KLIVMINST", inst}}), "", 60000);
    };
    for (const char *bad : {"4294967296", "abc", ""}) {
        r = with_inst(bad, "bin/klivmshutdown", {});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.out, std::string("Illegal instance number '") + bad + "'.\n");
        r = with_inst(bad, "bin/klivctl", {"-D"});
        EXPECT_EQ(r.status, 253) << bad;
        EXPECT_TRUE(has(r.err, std::string("klivctl: Illegal instance number '") + bad + "' in KLIVMINST\n"))
            << r.err;
        EXPECT_EQ(with_inst(bad, "bin/klivmgr", {"-check"}).status, 3) << bad;
    }
    // An -I option names the instance in place of a refused KLIVMINST.
    r = with_inst("abc", "bin/klivctl", {"-I0", "-D"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *opt : {"-I4294967296", "-I2048", "-IHx"}) {
        r = in.ctl({opt, "-D"});
        EXPECT_EQ(r.status, 253) << opt << r.err;
        EXPECT_TRUE(has(r.err, "[EX_INVARG]")) << r.err;
    }
    EXPECT_EQ(in.daemons().size(), 1u);
}

// The stop returns once the manager's process has ended: a start right after
// it finds nothing of the previous run, however loaded the machine.
TEST(KlivmInstance, ShutdownEndsTheManagerBeforeItReturns) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    // The start's and the stop's waits run on the simulator's clock.
    in.follow_sim_clock();
    in.stop_clock();
    for (int i = 0; i < 20; i++) {
        Result r = in.start_driven();
        ASSERT_EQ(r.status, 0) << i << ": " << r.out << in.startup_log();
        r = in.prog_driven("bin/klivmshutdown", {"0"});
        ASSERT_EQ(r.status, 0) << i << ": " << r.out << r.err;
        ASSERT_TRUE(in.daemons().empty()) << i;
    }
}

// Two hosts run instance 0 against one array, as the two sites of a
// replication do: each has a command block address of its own, so the one
// that stops releases nothing the other uses.
TEST(KlivmInstance, TwoHostsShareAnArray) {
    Inst a;
    Inst b("", true, "", &a);
    ASSERT_EQ(a.start().status, 0) << a.startup_log();
    ASSERT_EQ(b.start().status, 0) << b.startup_log();
    EXPECT_EQ(b.req({"cmd", "32", "dev=one1", "unit=0", "port=0", "targ=0", "lun=1"}).out.rfind("rc=0 ", 0), 0u);
    ASSERT_EQ(a.prog("bin/klivmshutdown", {"0"}).status, 0);
    EXPECT_FALSE(a.sim().log("release serial=64015").empty());
    EXPECT_EQ(b.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
    Result r = b.req({"cmd", "32", "dev=one1", "unit=0", "port=0", "targ=0", "lun=1"});
    EXPECT_EQ(r.out.rfind("rc=0 mark=256 ldev=256 ", 0), 0u) << r.out << r.err;
    r = b.display("vpshow", {"-g", "one", "-l"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "one\tone1(L)")) << r.out;
}

// A client that may not use the manager's socket is told so, not that the
// manager may not run.
TEST(KlivctlProgram, ClosedSocketSaysPermissionDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
    Inst in;
    ASSERT_EQ(in.start().status, 0);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    // The run directory, the commands' directory in it, the manager's socket.
    struct Case {
        mode_t rundir, clidir;
        std::string denied;
    } cases[] = {{0750, 01770, in.root().file("KLIVM/run")},
                 {0755, 0755, in.root().file("KLIVM/run/cli")},
                 {0755, 01777, in.root().file("KLIVM/run/mgr/lcmep00")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.denied);
        chmod(in.root().file("KLIVM/run").c_str(), c.rundir);
        chmod(in.root().file("KLIVM/run/cli").c_str(), c.clidir);
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      bin("bin/klivctl"), "-D"};
        Result r = e2e::run(argv, in.env({{"KLIVMINST", "0"}, {"KLIVC_LOG", "STDERROUT"}}), "", 60000);
        EXPECT_EQ(r.status, 251) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "klivctl: " + c.denied + ": permission denied\n")) << r.err;
        EXPECT_FALSE(has(r.err, "is running")) << r.err;
    }
}

// An instance has one word: "000" and "0000000000000000000000" start
// instance 0, with its file, socket and logs, so that it cannot run twice.
TEST(KlivmInstance, OneWordPerInstance) {
    Inst in;
    Result r = in.start({"000"});
    ASSERT_EQ(r.status, 0) << r.out << in.startup_log();
    EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 starts successfully.\n");
    r = in.start({"0000000000000000000000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "KLIVM inst 0 has already been running.\n");
    EXPECT_TRUE(is_dir(in.root().file("KLIVM/log0")));
    EXPECT_FALSE(is_dir(in.root().file("KLIVM/log000")));
    EXPECT_FALSE(is_dir(in.root().file("KLIVM/log0000000000000000000000")));
    EXPECT_EQ(in.daemons().size(), 1u);
}

// The manager's socket is bound by its whole path, so the installation root
// may be as long as that path allows: 85 characters for instance 0
// ("<root>/KLIVM/run/mgr/lcmep00", 107 bytes). The commands' sockets, whose
// names are longer, are bound through their directory. One character more
// is refused by the start and by a command, each naming the limit, and
// nothing is left running.
TEST(KlivmInstance, TheRootMayBeAsLongAsTheManagersSocketAllows) {
    struct Case {
        size_t length;
        bool works;
    } cases[] = {{58, true}, {85, true}, {86, false}};
    for (const auto &c : cases) {
        Inst in;
        std::string root = in.root().path() + "/";
        root += std::string(c.length - root.size(), 'r');
        ASSERT_EQ(root.size(), c.length);
        std::filesystem::create_directories(root + "/etc");
        std::filesystem::copy_file(in.root().file("etc/klivm0.conf"), root + "/etc/klivm0.conf");
        const Env env = in.env({{"KLIVM_ROOT", root}});
        const std::string mgr = root + "/KLIVM/run/mgr/lcmep00";
        const std::string root_env = "KLIVM_ROOT=" + root + std::string(1, '\0');
        Result r = run({bin("bin/klivmstart"), "0"}, env, "", 120000);
        Env cmd = env;
        cmd["KLIVMINST"] = "0";
        Result ctl = run({bin("bin/klivctl"), "-D"}, cmd, "", 60000);
        if (c.works) {
            EXPECT_EQ(r.status, 0) << c.length << "\n" << r.out << r.err;
            EXPECT_EQ(ctl.status, 0) << c.length << "\n" << ctl.err;
            EXPECT_EQ(ctl.out, "Current control device = /dev/sim/64015-01ff\n") << c.length;
            EXPECT_EQ(run({bin("bin/klivmshutdown"), "0"}, env, "", 60000).status, 0) << c.length;
        } else {
            EXPECT_EQ(r.status, 3) << r.out << r.err;
            EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 has failed to start.\n");
            EXPECT_TRUE(has(r.err, "klivmstart: ERROR: KLIVM is not started: the manager's socket '" + mgr +
                                       "' would be 108 bytes long, past the 107 bytes of a local socket's path: "
                                       "KLIVM_ROOT '" + root + "' must be 1 character(s) shorter.\n"))
                << r.err;
            EXPECT_EQ(ctl.status, 251);
            EXPECT_TRUE(has(ctl.err, "klivctl: " + mgr + ": the manager's socket path is 108 bytes long, past the "
                                     "107 bytes of a local socket's path\n"))
                << ctl.err;
            // A daemon started by hand, past the launcher's check, cannot
            // make its socket, and its start-up log says why.
            const std::string daemon = in.root().file("klivmd_00");
            ASSERT_EQ(symlink(bin("bin/klivmgr").c_str(), daemon.c_str()), 0);
            Env by_hand = cmd;
            by_hand["KLIVM_CONF"] = root + "/etc/klivm0.conf";
            by_hand["KLIVM_LOG"] = root + "/KLIVM/log0/curlog";
            EXPECT_EQ(run({daemon}, by_hand, "", 60000).status, 1);
            std::string startlog;
            for (const auto &e : std::filesystem::directory_iterator(root + "/KLIVM/log0/curlog"))
                if (e.path().filename().string().rfind("klivm_", 0) == 0) startlog += slurp(e.path().string());
            EXPECT_TRUE(has(startlog, "ERROR:cm_lepcre[scmclepcr() fail]\n")) << startlog;
            EXPECT_TRUE(has(startlog, "SysCall: CreateMailslot\nLastErr: 36 (File name too long)\nErrInfo: "
                                      "\\\\.\\mailslot\\lcmep00\n"))
                << startlog;
        }
        std::vector<pid_t> left = pids_with_env("", root_env);
        EXPECT_TRUE(left.empty()) << c.length;
        for (pid_t p : left) kill(p, SIGKILL);
    }
}

// A start whose launcher gives up before the daemon answers stops that
// daemon, by its process id, rather than leave one running that it could
// not reach: here the arrays do not answer while the daemon reads them, and
// the launcher has one round of tries.
TEST(KlivmInstance, AFailedStartStopsTheDaemonItStarted) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    in.follow_sim_clock();
    in.stop_clock();
    ASSERT_EQ(in.sim().ctl("fault noanswer count=100000").status, 0);
    Result r = in.start_driven({"0"}, {{"KLIVMSTART_WAIT", "5"}});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 has failed to start.\n");
    EXPECT_TRUE(std::regex_search(in.startup_log(), std::regex("klivmgr:The KLIVM daemon \\(pid [0-9]+\\) that did "
                                                               "not answer was stopped\\.\n")))
        << in.startup_log();
    EXPECT_TRUE(in.daemons().empty());
}

// A process of uid (the test's own user for 0) that holds a UDP port of
// 127.0.0.1 until the object ends; not ready when it could not bind it.
class PortHolder {
  public:
    PortHolder(int port, uid_t uid) {
        int p[2];
        if (pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(2);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0) _exit(3);
            if (write(p[1], "R", 1) != 1) _exit(4);
            for (;;) pause();
        }
        close(p[1]);
        char c = 0;
        ready_ = pid_ > 0 && read(p[0], &c, 1) == 1 && c == 'R';
        close(p[0]);
    }
    ~PortHolder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A start whose peer port another process holds (the protocol lets any
// local user bind the port of an instance that is down) fails, and says
// which address and port are in use, from the bind's error record in the
// start-up log; nothing is left running.
TEST(KlivmInstance, APeerPortInUseIsNamed) {
    NEED_DRIVEN_CLOCK();
    for (uid_t uid : {0u, 65534u}) {
        Inst in;
        in.follow_sim_clock();
        in.stop_clock();
        PortHolder holder(in.port(), uid);
        ASSERT_TRUE(holder.ready()) << uid;
        Result r = in.start_driven({"0"});
        EXPECT_EQ(r.status, 3) << uid;
        EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 has failed to start.\n") << uid;
        const servent *se = getservbyport(htons((uint16_t)in.port()), "udp");
        const std::string port = se ? se->s_name : std::to_string(in.port());
        EXPECT_TRUE(has(r.err, "klivmstart: ERROR:cmr_repcre[scmcrepcr fail]\nklivmstart: bind: Address already in use: "
                               "Check 'IP addr=127.0.0.1, port=" + port + "'\nklivmstart: see the start-up log "))
            << uid << "\n" << r.err;
        EXPECT_TRUE(in.daemons().empty()) << uid;
    }
}

// Only the launcher's first argument counts: a word after it is passed on
// with the others to the daemon, which reads none of them. The check run
// starts nothing, and -wait starts the daemon and waits for its end.
TEST(KlivmInstance, OnlyTheLaunchersFirstArgumentCounts) {
    Inst in;
    const Env env = in.env({{"KLIVMINST", "0"},
                            {"KLIVM_CONF", in.root().file("etc/klivm0.conf")},
                            {"KLIVM_LOG", in.root().file("KLIVM/log0/curlog")}});
    Result r = run({bin("bin/klivmgr"), "-check", "extra"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(in.daemons().empty());
    Proc launcher({bin("bin/klivmgr"), "-wait", "extra"}, env);
    // The launcher has reached the daemon once its link (a socket that ends
    // in its process id) is there: it keeps it while it waits.
    const std::string tail = "_" + std::to_string(launcher.pid());
    auto linked = [&] {
        bool found = false;
        if (DIR *d = opendir(in.root().file("KLIVM/run/cli").c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                found = found || (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0);
            }
            closedir(d);
        }
        return found;
    };
    ASSERT_TRUE(wait_for([&] { return linked() || !launcher.alive(); }, 60000)) << in.startup_log();
    ASSERT_TRUE(launcher.alive()) << in.startup_log();
    EXPECT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    EXPECT_EQ(launcher.stop(0, 60000), 4);
}

// A launcher killed during the start: klivmstart says what it finds, the
// instance running or not, never an "illegal error".
TEST(KlivmInstance, KilledLauncherIsReportedAsFound) {
    Inst in;
    // The launcher stays until the daemon ends: it is killed while the
    // daemon serves.
    Proc start({bin("bin/klivmstart"), "0"}, in.env({{"KLIVM_EXECWAIT", "1"}}));
    const std::string root_env = "KLIVM_ROOT=" + in.root().path() + std::string(1, '\0');
    pid_t launcher = -1;
    ASSERT_TRUE(wait_for([&] {
        // Looked for once the daemon serves, never from an earlier look: the
        // check run, ended but not yet reaped, shows no command line, and a
        // child the launcher has forked and not yet turned into its program
        // shows the launcher's. The launcher is klivmstart's child.
        launcher = -1;
        if (in.ctl({"-D"}).status != 0) return false;
        for (pid_t p : pids_with_env(bin("bin/klivmgr"), root_env)) {
            const std::string cmd = slurp("/proc/" + std::to_string(p) + "/cmdline");
            const std::string st = slurp("/proc/" + std::to_string(p) + "/stat");
            const size_t paren = st.rfind(')');
            const pid_t ppid = paren == std::string::npos ? -1 : (pid_t)atoi(st.c_str() + paren + 4);
            if (cmd.rfind(bin("bin/klivmgr"), 0) == 0 && cmd.find("-check") == std::string::npos &&
                ppid == start.pid())
                launcher = p;
        }
        return launcher > 0;
    }, 60000));
    kill(launcher, SIGKILL);
    EXPECT_EQ(start.stop(0, 60000), 0) << start.out() << start.err();
    EXPECT_TRUE(has(start.err(), "/klivmgr ended by signal 9\n")) << start.err();
    EXPECT_EQ(start.out(), "starting KLIVM inst 0\nKLIVM inst 0 is running.\n");
    EXPECT_EQ(in.daemons().size(), 1u);
}

// Sockets that killed clients of the instance left are removed by the
// manager, at its start and then once a minute; a live client's and another
// instance's stay.
TEST(KlivmInstance, SocketsOfEndedClientsAreRemoved) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    const std::string run = in.root().file("KLIVM/run/cli");
    ASSERT_EQ(e2e::run({"/bin/mkdir", "-p", run}).status, 0);
    // A socket file left behind: bound, then its process gone.
    auto left = [&](const std::string &name) {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s/%s", run.c_str(), name.c_str());
        EXPECT_EQ(bind(fd, (sockaddr *)&sa, sizeof sa), 0) << name;
        return fd;
    };
    close(left("lcmcl00_6767_999991"));
    close(left("lcmcl01_6767_999992"));   // instance 1's
    int live = left("lcmcl00_6767_999993");
    in.follow_sim_clock();
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    struct stat st;
    EXPECT_NE(lstat((run + "/lcmcl00_6767_999991").c_str(), &st), 0);
    EXPECT_EQ(lstat((run + "/lcmcl01_6767_999992").c_str(), &st), 0);
    EXPECT_EQ(lstat((run + "/lcmcl00_6767_999993").c_str(), &st), 0);
    in.stop_clock();
    close(left("lcmcl00_6768_999994"));
    EXPECT_EQ(in.ctl({"-D"}).status, 0);
    EXPECT_EQ(lstat((run + "/lcmcl00_6768_999994").c_str(), &st), 0);   // within the minute
    in.sim().advance(61000);
    EXPECT_EQ(in.ctl({"-D"}).status, 0);
    EXPECT_NE(lstat((run + "/lcmcl00_6768_999994").c_str(), &st), 0);
    EXPECT_EQ(lstat((run + "/lcmcl00_6767_999993").c_str(), &st), 0);
    close(live);
}

TEST(KlivctlProgram, RefusedShutdownIsAFailure) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    Inst in;
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}}).status, 0);
    // Another user may reach the channel but not stop the manager.
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    Env e = in.env({{"KLIVMINST", "0"}});
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  bin("bin/klivctl"), "-S"};
    Result r = e2e::run(argv, e, "", 60000);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    // The user is told the manager refused it, not that it cannot be reached.
    EXPECT_TRUE(has(r.err, "klivctl: the KLIV manager refused this request for uid 65534: only root or the "
                           "manager's user (uid 0) may do it\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "klivctl: Request refused by the KLIV manager for uid 65534\n")) << r.err;
    EXPECT_FALSE(has(r.err, "Can't be communicated")) << r.err;
    EXPECT_FALSE(has(r.out, "died")) << r.out;
    EXPECT_EQ(in.daemons().size(), 1u);
}

TEST(KlivmInstance, StartWaitBecomesTheLauncherTries) {
    // The launcher hands its arguments on to the daemon, whose command line
    // shows them.
    struct Case {
        const char *wait;
        std::string cmdline;
    } cases[] = {{"120", std::string("klivmd_00\0" "24\0", 13)}, {"4", std::string("klivmd_00\0", 10)}};
    for (const auto &c : cases) {
        Inst in;
        in.scan_at_start();
        ASSERT_EQ(in.start({"0"}, {{"KLIVMSTART_WAIT", c.wait}}).status, 0);
        auto pids = in.daemons();
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_EQ(slurp("/proc/" + std::to_string(pids[0]) + "/cmdline"), c.cmdline) << c.wait;
    }
}

// An array that asks for a login answers the copy-group reads of a start:
// the manager takes its copy group as a group (its devices from the LDEV
// group) before any user logs in.
TEST(KlivmInstance, CopyGroupsOfALoginArrayAtTheStart) {
    const int port = free_udp_port();
    Inst in("KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n", false,
            "tests/fixtures/mgr/login27.scn");
    Result r = in.start();
    ASSERT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
    EXPECT_TRUE(has(in.startup_log(), "[setldevallgrpdata] finish getting all ldevgrps")) << in.startup_log();
    r = in.req({"rdcfg", "CG"});
    EXPECT_TRUE(has(r.out, " dev=D0 ") && has(r.out, " dev=D1 ")) << r.out << r.err;
}

// Who may run the manager: root, and the owner of the installation's folder
// that holds the run directory while nobody else may write that folder.
// Another user's start is refused, with who may run it, and starts nothing;
// the owner's manager serves root's commands too.
TEST(KlivmInstance, OnlyRootAndTheInstallationsOwnerRunTheManager) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start the manager as another user";
    struct Case {
        uid_t owner;
        mode_t mode;
        const char *refusal;   // after "only root": "" when the start of uid 65534 succeeds
    } const cases[] = {
        {0, 0755, "may run the manager ('%s' is root's)"},
        {65534, 0775, "may run the manager ('%s' of uid 65534 may be written by other users)"},
        {65534, 0757, "may run the manager ('%s' of uid 65534 may be written by other users)"},
        {65534, 0755, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.mode));
        Inst in;
        const std::string klivm = in.root().file("KLIVM");
        const std::string ids = std::to_string(c.owner) + ":" + std::to_string(c.owner);
        ASSERT_EQ(e2e::run({"/bin/mkdir", "-p", klivm + "/etc"}).status, 0);
        ASSERT_EQ(e2e::run({"/bin/chown", "-R", ids, klivm}).status, 0);
        ASSERT_EQ(chmod(klivm.c_str(), c.mode), 0);
        chmod(in.root().path().c_str(), 0755);
        chmod(in.root().file("dev.sock").c_str(), 0666);   // the arrays reach that user's manager
        const Env env = in.env({{"KLIVM_EVERYCLI", "1"}, {"KLIVM_EVTLOG_FILE", klivm + "/events.txt"}});
        auto nobody = [&](const std::string &prog) {
            return e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", bin(prog), "0"},
                            env, "", 120000);
        };
        const Result r = nobody("bin/klivmstart");
        if (!*c.refusal) {
            EXPECT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
            EXPECT_EQ(in.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
            ASSERT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
            continue;
        }
        char text[512];
        snprintf(text, sizeof text, c.refusal, klivm.c_str());
        const std::string refusal = std::string("only root ") + text + ", not uid 65534";
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_EQ(r.out, "KLIVM inst 0 has failed to start.\n");
        EXPECT_TRUE(has(r.err, "klivmstart: " + refusal + "\n")) << r.err;
        // The launcher started on its own says so in its start-up log.
        if (c.owner != 0) {
            EXPECT_EQ(nobody("bin/klivmgr").status, 3);
            EXPECT_TRUE(has(in.startup_log(), "ERROR: KLIVM is not started: " + refusal + ".\n")) << in.startup_log();
        }
        EXPECT_TRUE(in.daemons().empty());
    }
}

// The manager's log folders (KLIVM_LOG, KLIVM_LOGS) where another user (uid
// 65534) planted something first, in a folder every user may write: a link
// of his to a folder of root's, or folders of his. The start removes and
// moves nothing there or through it: klivmstart refuses with the reason,
// and what root's folder held stays.
TEST(KlivmInstance, LogFoldersAnotherUserPlanted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    struct Case {
        const char *what;
        std::function<bool(const std::string &shared, const std::string &mine)> plant;   // as uid 65534
        const char *why;
    } cases[] = {
        {"a link to root's folder",
         [](const std::string &s, const std::string &m) { return symlink(m.c_str(), (s + "/logs").c_str()) == 0; },
         "leads through a symbolic link of uid 65534 ('logs')"},
        {"a folder of his",
         [](const std::string &s, const std::string &) { return mkdir((s + "/logs").c_str(), 0755) == 0; },
         "lies in a folder of uid 65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Inst in;
        const TempRoot &t = in.root();
        std::string shared, mine;
        ASSERT_TRUE(plant_ground(t, &shared, &mine));
        t.write("mine/cur/keep", "root's own\n");
        t.write("mine/tmp/keep", "root's own\n");
        ASSERT_TRUE(as_other_user([&] { return c.plant(shared, mine); }));
        const std::string cur = shared + "/logs/cur", tmp = shared + "/logs/tmp";
        // The instance without a number, which takes the folders it is given.
        t.write("etc/klivm.conf", t.read("etc/klivm0.conf"));
        Env env = in.env({{"KLIVM_LOG", cur}, {"KLIVM_LOGS", tmp}});
        env.erase("KLIVMINST");
        const Result r = e2e::run({bin("bin/klivmstart")}, env, "", 120000);
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "klivmstart: the log folder '" + cur + "' " + c.why)) << r.err;
        EXPECT_EQ(t.read("mine/cur/keep"), "root's own\n");
        EXPECT_EQ(t.read("mine/tmp/keep"), "root's own\n");
        EXPECT_TRUE(in.daemons().empty());
    }
}
