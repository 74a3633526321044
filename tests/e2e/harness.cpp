/*
 * Starts programs for the end-to-end tests, collects their exit status and output, and drives a
 * simulator and a test clock around them. Standard output and error go to scratch files instead of
 * pipes, so they can be read while a program still runs and a chatty program never blocks on its
 * reader. A short run is waited for in one call, while a longer-lived process is polled, stopped
 * and reaped through an object that remembers its status. Clock-driven runs move time forward on a
 * shared page, normally only once the watched threads are found asleep by looking in /proc. The
 * simulator must have created its sockets before control lines are sent to it.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/testclock.h"

extern char **environ;

namespace e2e {
namespace fs = std::filesystem;

std::string bin(const std::string &rel) { return std::string(KLIVM_BINARY_DIR) + "/" + rel; }
std::string src(const std::string &rel) { return std::string(KLIVM_SOURCE_DIR) + "/" + rel; }

// mkdtemp() replaces the X's in place and creates the directory with mode 0700, which matters to
// tests that switch to another user.
TempRoot::TempRoot() {
    char tmpl[] = "/tmp/klivm-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempRoot::~TempRoot() {
    // Setting KLIVM_KEEP to any value, even an empty one, leaves the tree for inspection.
    if (!getenv("KLIVM_KEEP")) {
        // With an error_code, remove_all() reports failures there instead of throwing filesystem
        // errors out of a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

// Missing parent directories are made first, so writing "work/.keep" is also the way to get a
// directory.
void TempRoot::write(const std::string &rel, const std::string &text) const {
    fs::path p = file(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", the same as an empty one, so pollers need not wait for
// it to exist. Reading to the end of the stream also suits /proc files, whose reported size is 0.
std::string slurp(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return "";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TempRoot::read(const std::string &rel) const { return slurp(file(rel)); }

// The map leaves one entry per name, with the test's value replacing the inherited one. Splitting
// at the first '=' keeps later ones in the value: "A=b=c" is name A, value "b=c".
static std::vector<std::string> make_env(const Env &extra) {
    std::map<std::string, std::string> all;
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq) all[std::string(*e, eq - *e)] = eq + 1;
    }
    for (auto &[k, v] : extra) all[k] = v;
    std::vector<std::string> out;
    for (auto &[k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// The child opens its three standard descriptors by path, so the parent holds no end of them. A
// name without a slash is looked up in PATH.
static pid_t spawn(const std::vector<std::string> &argv, const Env &env, const std::string &in,
                   const std::string &out, const std::string &err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> av;
    // These pointers lead into argv, and those in ev into envs; both vectors must stay unchanged
    // until the spawn call returns.
    for (auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    auto envs = make_env(env);
    std::vector<char *> ev;
    for (auto &e : envs) ev.push_back(const_cast<char *>(e.c_str()));
    ev.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp() returns the error number itself, so rc and not errno goes to strerror().
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(rc));
    return pid;
}

// Exit code 3 gives 3 and death by SIGKILL gives 128 + 9 = 137. A program that exits with 137 by
// itself looks the same here.
static int decode(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// mkstemp() creates the file, which reserves the name until spawn() opens it again by path.
// Removing it is up to the caller.
static std::string scratch(const char *what) {
    char tmpl[64];
    snprintf(tmpl, sizeof tmpl, "/tmp/klivm-%s-XXXXXX", what);
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return tmpl;
}

// Polls with WNOHANG so that the time limit can be enforced. Only the started process is waited
// for: what its own children write after it ends may be absent from the result.
Result run(const std::vector<std::string> &argv, const Env &env, const std::string &stdin_text, int timeout_ms) {
    std::string in = scratch("in"), out = scratch("out"), err = scratch("err");
    std::ofstream(in, std::ios::binary) << stdin_text;
    pid_t pid = spawn(argv, env, in, out, err);
    Result r;
    int st = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // After a timeout the result normally shows status 137 together with whatever had been
            // written by then; the blocking wait reaps the child.
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = decode(st);
    r.out = slurp(out);
    r.err = slurp(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

Proc::Proc(const std::vector<std::string> &argv, const Env &env, const std::string &in) {
    outf_ = scratch("pout");
    errf_ = scratch("perr");
    name_ = argv.empty() ? "" : argv[0];
    pid_ = spawn(argv, env, in, outf_, errf_);
}

Proc::~Proc() {
    // The process is stopped before its output files are unlinked; it gets three seconds before
    // stop() turns to SIGKILL.
    stop(SIGTERM, 3000);
    unlink(outf_.c_str());
    unlink(errf_.c_str());
}

// waitpid() hands over an exit status just once, so the call that sees the end must store it.
// Setting pid_ to -1 then keeps later calls from waiting for, or signalling, a number the system
// may have reused.
bool Proc::alive() {
    if (pid_ < 0) return false;
    int st;
    pid_t w = waitpid(pid_, &st, WNOHANG);
    if (w == pid_) {
        status_ = decode(st);
        // Tells death by a signal from an exit code above 128, which decode() folds together.
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        pid_ = -1;
        return false;
    }
    return true;
}

// A process that has already ended gets no signal; its stored status is returned. Otherwise the
// alive() calls inside the wait do the reaping and fill in status_.
int Proc::stop(int sig, int timeout_ms) {
    if (!alive()) return status_;
    kill(pid_, sig);
    if (!wait_for([this] { return !alive(); }, timeout_ms)) {
        // A program that outlives the signal it was stopped with costs every
        // test that stops it the whole grace: say which one it was.
        if (sig != SIGKILL)
            fprintf(stderr, "harness: %s (pid %d) outlived signal %d for %d ms; killed\n", name_.c_str(), (int)pid_,
                    sig, timeout_ms);
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
        status_ = decode(st);
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        pid_ = -1;
    }
    return status_;
}

std::string Proc::out() const { return slurp(outf_); }
std::string Proc::err() const { return slurp(errf_); }

// The predicate is tried about every 10 ms and once more after the deadline, so a timeout of 0
// still tests it once.
bool wait_for(const std::function<bool()> &pred, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// The user is changed in a forked child because the test process could not regain its rights
// afterwards. Lacking the right to switch, a failed fork and a false predicate all give false.
bool as_other_user(const std::function<bool()> &what) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Groups go first: once setuid() has given up root, the process may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // _exit() skips the exit handlers and the stdio buffers copied from the parent, which
        // would otherwise be flushed twice.
        _exit(what() ? 0 : 1);
    }
    int st = 0;
    return waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

std::string display_link(const TempRoot &root, const std::string &name) {
    std::string link = root.file(name);
    // The program of that name (its base name, in lower case), else arrscan.
    std::string base = name.substr(name.rfind('/') + 1);
    for (char &c : base) c = (char)tolower((unsigned char)c);
    std::string target = bin("bin/" + base);
    if (base.empty() || access(target.c_str(), X_OK) != 0) target = bin("bin/arrscan");
    // A name that already resolves is left as it is and returned, so repeated calls with one name
    // are fine.
    if (access(link.c_str(), F_OK) != 0 && symlink(target.c_str(), link.c_str()) != 0) return "";
    return link;
}

std::string command_log(const TempRoot &root, const std::string &dir) {
    std::string path = root.file(dir);
    std::string text;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // rfind() from position 0 is a prefix test. readdir() promises no order, so neither
            // does the joined text.
            if (n.rfind("klivc_", 0) == 0) text += slurp(path + "/" + n);
        }
        closedir(d);
    }
    return text;
}

// "a\n\nb" gives a, an empty line and b, or just a and b with skip_empty. A final newline adds no
// empty line, and a last line without one still counts.
std::vector<std::string> lines_of(const std::string &text, bool skip_empty) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        if (e > i || !skip_empty) v.push_back(text.substr(i, e - i));
        i = e + 1;
    }
    return v;
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Only the first line with the prefix is consulted. In "disk id=3 size=10" the key size is found
// at 9; adding 4 + 2 for the space and '=' gives 15, where "10" starts. A value ends at the next
// space, and a missing line or key gives "".
std::string field(const std::string &out, const std::string &prefix, const std::string &key) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        size_t p = line.find(" " + key + "=");
        if (p == std::string::npos) return "";
        p += key.size() + 2;
        size_t e = line.find(' ', p);
        return line.substr(p, e == std::string::npos ? std::string::npos : e - p);
    }
    return "";
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

namespace {
// A null what takes every regular file met; otherwise the content must hold the text. Directories
// that cannot be opened are skipped.
void walk(const std::string &dir, const std::string *what, std::string &found) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string p = dir + "/" + n;
        struct stat st;
        // lstat() does not follow links, so the walk cannot loop through one or leave the tree.
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) walk(p, what, found);
        else if (S_ISREG(st.st_mode) && (!what || slurp(p).find(*what) != std::string::npos)) found += p + "\n";
    }
    closedir(d);
}
}  // namespace

std::string files_under(const std::string &dir) {
    std::string found;
    walk(dir, nullptr, found);
    return found;
}

std::string files_holding(const std::string &dir, const std::string &what) {
    std::string found;
    walk(dir, &what, found);
    return found;
}

std::vector<pid_t> pids_with_env(const std::string &cmd_prefix, const std::string &env_prefix) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto &d : fs::directory_iterator("/proc", ec)) {
        const std::string name = d.path().filename();
        // atoi() gives 0 for entries that are not process numbers, such as "self", and the next
        // line drops them.
        pid_t p = atoi(name.c_str());
        if (p <= 0 || p == getpid()) continue;
        if (slurp(d.path() / "cmdline").rfind(cmd_prefix, 0) != 0) continue;
        const std::string env = slurp(d.path() / "environ");
        // The entries of environ are separated by NULs. Comparing at the start of each one keeps
        // the prefix from matching in the middle of another variable's value.
        for (size_t i = 0; i < env.size();) {
            size_t z = env.find('\0', i);
            if (z == std::string::npos) z = env.size();
            if (env.compare(i, env_prefix.size(), env_prefix) == 0) {
                out.push_back(p);
                break;
            }
            i = z + 1;
        }
    }
    return out;
}

// Each child is followed by its own descendants. A process that is gone has no list to read, which
// ends the recursion; the result is a snapshot that may age at once.
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t c; f >> c;) {
        out.push_back(c);
        const std::vector<pid_t> below = descendants(c);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// The base class is built first, so ctl_ and page_ are already set when the arguments are put
// together. The simulator may still be starting on return; ready() waits for its sockets.
Sim::Sim(const TempRoot &root, const std::string &scenario, const std::vector<std::string> &extra)
    : SimCtl(root.file("ctl.sock"), root.file("clock.page")), root_(root), dev_(root.file("dev.sock")) {
    std::vector<std::string> argv{bin("sim/arraysim"), "-d", dev_, "-c", ctl_, "-s", scenario};
    argv.insert(argv.end(), extra.begin(), extra.end());
    proc_ = std::make_unique<Proc>(argv, Env{{"KLIVM_ROOT", root.path()}, {"KLIVM_TEST_CLOCK", page_}});
}

SimCtl::~SimCtl() {
    if (ctlfd_ >= 0) close(ctlfd_);
}

// One control line over the kept connection (a test moves the clock often):
// the answer's lines up to "ok", or "err ..." as the last line.
std::string SimCtl::ctl_line(const std::string &line) {
    // The connection is made on first use and kept. SOCK_CLOEXEC keeps programs started later from
    // inheriting it.
    if (ctlfd_ < 0) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", ctl_.c_str());
        ctlfd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ctlfd_ < 0 || connect(ctlfd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot reach the simulator's control socket " + ctl_);
    }
    std::string l = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could kill the
    // whole test program.
    if (send(ctlfd_, l.data(), l.size(), MSG_NOSIGNAL) != ssize_t(l.size()))
        throw std::runtime_error("the simulator's control socket is gone");
    std::string got;
    for (;;) {
        if (got.size() >= 2 && got.back() == '\n') {
            // Starting at size - 2 steps over the final newline to find the one before the last
            // line. For "a\nok\n" the search starts at 3, finds 1, and the last line is "ok\n". An
            // answer may arrive in pieces, so this is checked before each read.
            size_t start = got.rfind('\n', got.size() - 2);
            std::string last = got.substr(start == std::string::npos ? 0 : start + 1);
            if (last == "ok\n" || last.rfind("err ", 0) == 0) return got;
        }
        char b[4096];
        ssize_t n = recv(ctlfd_, b, sizeof b, 0);
        if (n <= 0) throw std::runtime_error("the simulator's control socket is gone");
        got.append(b, size_t(n));
    }
}

// A counter that is not in the answer reads as 0; stoull() stops at the first character after the
// digits.
uint64_t SimCtl::counter(const std::string &name) {
    std::string a = ctl_line("counters");
    size_t at = a.find(name + "=");
    return at == std::string::npos ? 0 : std::stoull(a.substr(at + name.size() + 1));
}

void SimCtl::manual() {
    std::string a = ctl_line("clock manual");
    if (a.find("clock manual") == std::string::npos) throw std::runtime_error("clock manual: " + a);
}

void SimCtl::advance(int64_t ms) {
    std::string a = ctl_line("advance " + std::to_string(ms));
    if (a.find("err ") != std::string::npos) throw std::runtime_error("advance: " + a);
}

bool clocks_drivable() {
#ifdef KLIVM_TEST_CLOCK
    // KLIVM_TESTS_CLOCKLESS: a test-clock tree's tests run as in a build
    // without the option (scripts/test's clockless pass), their programs on
    // the system's clocks.
    static const bool off = getenv("KLIVM_TESTS_CLOCKLESS") != nullptr;
    return !off;
#else
    return false;
#endif
}

void need_driven_clock() {
    if (clocks_drivable()) return;
    static const char why[] = "needs a build with -DKLIVM_TEST_CLOCK=ON: its programs follow the test's clock";
    // GTEST_SKIP() returns from the function it stands in, so the lambda only records the skip.
    // The exception below is what leaves the test body from any call depth; GoogleTest takes it as
    // already reported.
    [] { GTEST_SKIP() << why; }();
    throw testing::AssertionException(testing::TestPartResult(testing::TestPartResult::kSkip, __FILE__, __LINE__, why));
}

Env Clock::clock_env() const {
    // A test asking for this environment is therefore skipped where programs would ignore the
    // clock.
    need_driven_clock();
    return {{"KLIVM_TEST_CLOCK", page()}};
}

PageClock::PageClock(const TempRoot &root) : path_(root.file("test.clock")) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 || ftruncate(fd_, sizeof(tclk_page_t)) != 0) throw std::runtime_error("cannot make " + path_);
    void *m = mmap(nullptr, sizeof(tclk_page_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) throw std::runtime_error("cannot map " + path_);
    page_ = static_cast<tclk_page_t *>(m);
    // The clock starts at the present system time, so programs see a plausible date before the
    // first advance.
    now_ = std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
    start_ = now_;
    tclk_write(page_, true, now_, 0);
}

PageClock::~PageClock() {
    if (page_) munmap(page_, sizeof(tclk_page_t));
    if (fd_ >= 0) close(fd_);
}

void PageClock::advance(int64_t ms) {
    now_ += ms;
    tclk_write(page_, true, now_, 0);
    // The wake count is raised after the new time is written, so a program that notices the count
    // finds the time already moved. The descriptor is kept open for this write.
    uint32_t wake = __atomic_load_n(&page_->wake, __ATOMIC_RELAXED) + 1;
    (void)!pwrite(fd_, &wake, sizeof wake, offsetof(tclk_page_t, wake));
}

namespace {

// One look at a thread: asleep in a system call, and how often it has been
// put on a CPU so far.
struct thread_look_t {
    bool asleep = false;
    // Opaque text that is only compared for equality between two looks, so a trailing newline or a
    // label in it does no harm.
    std::string switches;
};

thread_look_t look_at(const std::string &task) {
    thread_look_t t;
    const std::string sc = slurp(task + "/syscall");
    const std::string st = slurp(task + "/stat");
    // The command name in brackets may itself hold brackets or spaces, so the last ')' is the one
    // to trust. In "42 (a) b) S 1" it is at 8 and the state S at 10. An unreadable file leaves the
    // thread counted as not asleep.
    const size_t rp = st.rfind(')');
    t.asleep = !sc.empty() && sc.rfind("running", 0) != 0 && rp != std::string::npos && rp + 2 < st.size() &&
               st[rp + 2] != 'R';
    // A thread asleep on a real-time timer (the sanitizers' background
    // thread) wakes by itself, never because another thread woke it: how
    // often it was switched says nothing here.
    const long nr = t.asleep ? strtol(sc.c_str(), nullptr, 10) : -1;
    if (nr == SYS_nanosleep || nr == SYS_clock_nanosleep) {
        t.switches = "timer";
        return t;
    }
    // How often it has been put on a CPU (the third field); where the kernel
    // keeps no such count, its context switches.
    const std::string ss = slurp(task + "/schedstat");
    const size_t sp = ss.rfind(' ');
    if (sp != std::string::npos) {
        t.switches = ss.substr(sp + 1);
    } else {
        const std::string status = slurp(task + "/status");
        for (const char *key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            // The first key is also part of the second one; find() hits the right line because the
            // kernel prints the voluntary count first.
            const size_t k = status.find(key);
            if (k != std::string::npos) t.switches += status.substr(k, status.find('\n', k) - k);
        }
    }
    return t;
}

// Every thread of the processes, each looked at once; false at the first
// one that runs.
bool look_all(const std::vector<pid_t> &pids, std::map<std::string, std::string> &seen) {
    for (pid_t p : pids) {
        const std::string dir = "/proc/" + std::to_string(p) + "/task";
        DIR *d = opendir(dir.c_str());
        if (!d) continue;   // gone: it waits for nothing
        bool idle = true;
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = dir + "/" + e->d_name;
            const thread_look_t t = look_at(task);
            if (!t.asleep) {
                idle = false;
                // Leaves the loop instead of returning, so that the directory is closed on this
                // path too.
                break;
            }
            seen[task] = t.switches;
        }
        closedir(d);
        if (!idle) return false;
    }
    return true;
}

}  // namespace

// One look at each thread in turn is not enough: a thread seen asleep may be
// woken by one looked at later, which then goes back to sleep before it is
// seen. So every thread is looked at twice; when each is asleep both times
// and was not put on a CPU in between, each slept through the whole time from
// the end of the first look to the start of the second, and so all slept at
// once.
bool all_waiting(const std::vector<pid_t> &pids) {
    std::map<std::string, std::string> first, second;
    if (!look_all(pids, first) || !look_all(pids, second)) return false;
    // The keys are task paths, so a thread that appeared or ended between the looks also makes the
    // maps differ. With every process gone both are empty, and the answer is true.
    return first == second;
}

// Time moves only while the watched threads sleep, so a busy program is not overtaken by the
// clock; without who, it moves on each pass. limit_ms is real time, not time on the driven clock.
bool drive_until(Clock &clock, const std::function<bool()> &pred, int64_t step_ms,
                 const std::function<std::vector<pid_t>()> &who, int limit_ms, int every) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (long steps = 0; std::chrono::steady_clock::now() < deadline;) {
        // steps counts clock moves, not passes: with every = 5 the predicate is tried at 0, 5, 10
        // and so on, and again on each pass while the count stays there.
        if (steps % (every > 0 ? every : 1) == 0 && pred()) return true;
        if (!who || all_waiting(who())) {
            clock.advance(step_ms);
            ++steps;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return pred();
}

Result run_driven(Clock &clock, const std::vector<std::string> &argv, const Env &env, int64_t step_ms,
                  const std::function<std::vector<pid_t>()> &more, int limit_ms) {
    Env e = env;
    for (auto &[k, v] : clock.clock_env()) e[k] = v;
    Proc p(argv, e);
    // Copied now because alive() sets the object's own number to -1 once the program has ended.
    const pid_t pid = p.pid();
    drive_until(
        clock, [&] { return !p.alive(); }, step_ms,
        [&] {
            // Asked anew on each pass, so processes started during the run can join the watched
            // set.
            std::vector<pid_t> w = more ? more() : std::vector<pid_t>{};
            w.push_back(pid);
            return w;
        },
        limit_ms);
    Result r;
    // Gives the stored status if the program has ended; if the limit ran out first, this is what
    // stops it. The output is read next, before p is destroyed and its files are removed.
    r.status = p.stop();
    r.out = p.out();
    r.err = p.err();
    return r;
}

static bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool Sim::ready(int timeout_ms) const {
    return wait_for([&] { return exists(ctl_) && exists(dev_); }, timeout_ms);
}

int Sim::udp_port(int timeout_ms) const {
    // The match holds iterators into the searched string, so o must live outside the lambda and
    // stay unchanged until m[1] is read.
    std::smatch m;
    std::string o;
    if (!wait_for(
            [&] {
                o = proc_->out();
                return std::regex_search(o, m, std::regex("udp=([0-9]+)"));
            },
            timeout_ms))
        return -1;
    return std::stoi(m[1]);
}

// Goes through the command-line client in a process of its own, not the connection kept by
// ctl_line(). words() knows no quoting, so an argument cannot contain a space.
Result Sim::ctl(const std::string &line) const {
    std::vector<std::string> argv{bin("sim/arraysimctl"), "-c", ctl_};
    for (auto &w : words(line)) argv.push_back(w);
    return run(argv);
}

std::vector<std::string> Sim::log(const std::string &has) const {
    std::vector<std::string> out;
    std::istringstream in(ctl("log").out);
    std::string line;
    while (std::getline(in, line))
        if (line.find(has) != std::string::npos) out.push_back(line);
    return out;
}

// Unlike the simulator's own environment, this sets no KLIVM_TEST_CLOCK; a driven program gets
// that from clock_env().
Env Sim::env() const { return Env{{"KLIVM_SIM", dev_}, {"KLIVM_ROOT", root_.path()}}; }

Installed::Installed() {
    Result r = run({KLIVM_CMAKE_COMMAND, "--install", KLIVM_BINARY_DIR, "--prefix", prefix.path()}, {}, "", 120000);
    // An ASSERT would not compile here, since it returns from the function and a constructor
    // cannot return a value.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    names = lines_of(slurp(bin("installed-programs.txt")), true);
}

bool plant_ground(const TempRoot &root, std::string *shared, std::string *mine) {
    *shared = root.file("shared");
    *mine = root.file("mine");
    // mkdtemp() made the root 0700, so it is opened for another user to pass through. The umask
    // may trim the mode given to mkdir(), hence the chmod() to 01777, where the sticky bit lets
    // users delete only their own files. EEXIST is accepted so that a second call works.
    return chmod(root.path().c_str(), 0755) == 0 && (mkdir(shared->c_str(), 0777) == 0 || errno == EEXIST) &&
           chmod(shared->c_str(), 01777) == 0 && (mkdir(mine->c_str(), 0755) == 0 || errno == EEXIST);
}

}  // namespace e2e
