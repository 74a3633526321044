// The local channel between a command and a manager, both real processes:
// requests and replies, refusals on either side, sender credentials, the
// manager's death while a command waits, and interactive mode attached.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

struct Site {
    TempRoot root;
    Env extra;
    Env env() const {
        Env e{{"KLIVM_ROOT", root.path()}, {"KLIVC_LOG", "STDERROUT"}};
        for (auto &[k, v] : extra) e[k] = v;
        return e;
    }
    std::unique_ptr<Proc> mgr;
    void start(const std::vector<std::string> &args = {}) {
        std::vector<std::string> argv{bin("tests/progs/testmgr")};
        argv.insert(argv.end(), args.begin(), args.end());
        mgr = std::make_unique<Proc>(argv, env());
        ASSERT_TRUE(wait_for([&] { return has(mgr->out(), "READY"); })) << mgr->err();
    }
    Result cli(const std::vector<std::string> &args, const std::string &in = "", int timeout_ms = 30000,
               Env more = {}) const {
        std::vector<std::string> argv{bin("tests/progs/testcli")};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = env();
        for (auto &[k, v] : more) e[k] = v;
        return run(argv, e, in, timeout_ms);
    }
    // The client on a clock of the test's own, moved on whenever the client
    // and the manager wait: its attach tries and reply waits pass in
    // simulated time. The page's time, later, tells how long they were.
    std::unique_ptr<PageClock> clock;
    std::vector<pid_t> waiting(pid_t also = -1) const {
        std::vector<pid_t> w;
        if (mgr && mgr->alive()) w.push_back(mgr->pid());
        if (also > 0) w.push_back(also);
        return w;
    }
    Env driven_env(Env more = {}) {
        if (!clock) clock = std::make_unique<PageClock>(root);
        Env e = env();
        for (auto &[k, v] : more) e[k] = v;
        for (auto &[k, v] : clock->clock_env()) e[k] = v;
        return e;
    }
    Result cli_driven(const std::vector<std::string> &args, Env more = {}) {
        std::vector<std::string> argv{bin("tests/progs/testcli")};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = driven_env(more);
        return run_driven(*clock, argv, e, 100, [this] { return waiting(); }, 30000);
    }
};

}  // namespace

TEST(Channel, RequestsAndRefusedTypes) {
    Site s;
    s.start();
    Result r = s.cli({"-send", "1", "42"});
    EXPECT_TRUE(has(r.out, "SEND type=1 rc=42 body=payload")) << r.out << r.err;
    EXPECT_EQ(r.status, 0);

    r = s.cli({"-send", "13"});
    EXPECT_TRUE(has(r.out, "SEND type=13 rc=-1")) << r.out;
    EXPECT_TRUE(has(r.err, "ERROR:cm_sndrcv[rc < 0 from KLIVM]")) << r.err;
    r = s.cli({"-send", "16"});
    EXPECT_TRUE(has(r.out, "SEND type=16 rc=-1")) << r.out;
    EXPECT_TRUE(wait_for([&] {
        return has(s.mgr->err(), "NO ENTRY (* cm_lrcvf[])() function") &&
               has(s.mgr->err(), "ERROR:cm_recv[Invalid_msg type=16]");
    })) << s.mgr->err();

    // A block larger than a mailslot message is never sent.
    r = s.cli({"-send", "1", "0", "1100"});
    EXPECT_TRUE(has(r.out, "SEND type=1 rc=-1")) << r.out;
    EXPECT_TRUE(has(r.err, "ERROR:cm_sndrcv[sndrcv send fail]")) << r.err;
}

// A datagram that is no reply to the request a client waits for (another
// type, another socket, a wrong length) is dropped, and the client takes the
// reply that follows: one line for the first, the count at the close.
TEST(Channel, DatagramsThatAreNoReplyAreDropped) {
    Site s;
    s.start();
    const std::string dropped = "is no reply to this request: dropped, the wait goes on]";
    // A further reply of the type waited for, after one of type 7.
    Result r = s.cli({"-rcv", "2", "7", "2"});
    EXPECT_TRUE(has(r.out, "RCV first=0 further=107")) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, dropped), 1u) << r.err;
    EXPECT_TRUE(has(r.err, "WARNING:cm_rcv[a datagram of uid " + std::to_string(getuid()) + " from '" +
                               s.root.file("KLIVM/run/mgr/lcmep") + "' (type 7)"))
        << r.err;
    r = s.cli({"-rcv", "2", "7", "7"});
    EXPECT_TRUE(has(r.out, "RCV first=0 further=57")) << r.out << r.err;
    // 3: a datagram of a wrong length and a reply naming the manager, both
    // from another socket; 4: a reply from the manager with another type.
    for (const char *type : {"3", "4"}) {
        SCOPED_TRACE(type);
        r = s.cli({"-send", type, "9"}, "", 10000);
        EXPECT_TRUE(has(r.out, std::string("SEND type=") + type + " rc=9")) << r.out << r.err;
        EXPECT_EQ(count_of(r.err, dropped), 1u) << r.err;
        EXPECT_FALSE(has(r.err, "Invalid_resp")) << r.err;
    }
    EXPECT_TRUE(has(r.err, "(type 7) is no reply")) << r.err;
    r = s.cli({"-send", "3", "9"}, "", 10000);
    EXPECT_TRUE(has(r.err, "of a wrong length is no reply to this request")) << r.err;
    EXPECT_TRUE(has(r.err, "WARNING:cm_sndrcv[2 datagrams that were no reply to a request dropped]")) << r.err;
}

TEST(Channel, RejectedArrayCommandIsCaptured) {
    Site s;
    s.start();
    for (const char *sel : {"1", "0"}) {  // sense bytes at 488..491, then at 500..503
        Result r = s.cli({"-send", "5", sel, "756"});
        EXPECT_TRUE(has(r.out, "SEND type=5 rc=-35")) << r.out;
        EXPECT_TRUE(has(r.out, "REJECT skey=0x05 asc=0x26 ascq=0x01 ssb=0x1234,0x5678 serial=123456")) << r.out;
    }
}

TEST(Channel, ManagerSeesSenderCredentials) {
    Site s;
    s.start();
    Result r = s.cli({"-send", "11"});
    EXPECT_TRUE(has(r.out, "SEND type=11 rc=1")) << r.out;
    EXPECT_TRUE(wait_for([&] {
        return has(s.mgr->out(), "SENDER uid=" + std::to_string(getuid()) + " pid=") &&
               has(s.mgr->out(), "privileged=1");
    })) << s.mgr->out();
}

TEST(Channel, ForgedSenderIsNotAnswered) {
    Site s;
    s.start();
    // A client name of this instance that is not the sender's socket, and a
    // name of another kind.
    for (const char *name : {"\\\\.\\mailslot\\lcmcl_1_99999", "\\\\.\\mailslot\\lcmep"}) {
        Result r = s.cli({"-forge", name});
        EXPECT_TRUE(has(r.out, "FORGE rc=0")) << r.out << r.err;
    }
    EXPECT_TRUE(wait_for([&] { return has(s.mgr->err(), "ERROR:cm_recv[Invalid_reqmsg]"); })) << s.mgr->err();
    EXPECT_TRUE(has(s.mgr->err(), "cm_msgbuf")) << s.mgr->err();
    // The manager goes on serving (after both forged requests).
    Result r = s.cli({"-send", "1", "3"});
    EXPECT_TRUE(has(r.out, "SEND type=1 rc=3")) << r.out;
    // One line (and dump) per sending user and minute.
    std::string e = s.mgr->err();
    size_t first = e.find("ERROR:cm_recv[Invalid_reqmsg]");
    EXPECT_EQ(e.find("ERROR:cm_recv[Invalid_reqmsg]", first + 1), std::string::npos) << e;
}

TEST(Channel, NoReplyTypeWaitsWhileManagerLives) {
    NEED_DRIVEN_CLOCK();
    Site s;
    s.start();
    // Five times the reply's read time-out passes: the client still waits.
    Proc cli({bin("tests/progs/testcli"), "-send", "15"}, s.driven_env());
    drive_until(
        *s.clock, [&] { return s.clock->elapsed() >= 10000 || !cli.alive(); }, 100,
        [&] { return s.waiting(cli.pid()); });
    EXPECT_TRUE(cli.alive()) << cli.out() << cli.err();
    EXPECT_GE(cli.stop(SIGKILL), 128) << cli.out();
    EXPECT_FALSE(has(cli.out(), "SEND type=15")) << cli.out();
}

TEST(Channel, ManagerDeathWhileWaitingForReply) {
    NEED_DRIVEN_CLOCK();
    Site s;
    s.start();
    Result r = s.cli_driven({"-send", "12"});
    EXPECT_TRUE(has(r.out, "SEND type=12 rc=-1")) << r.out;
    EXPECT_TRUE(has(r.err, "ERROR:scmcrdpipe[KLIVM is dead]")) << r.err;
}

TEST(Channel, InstancesAndDomains) {
    NEED_DRIVEN_CLOCK();
    Site s;
    s.extra = {{"KLIVMINST", "3"}, {"KLIVMDOM", "1"}};
    s.start();
    EXPECT_TRUE(has(s.mgr->out(), "READY \\\\.\\mailslot\\lcmep13")) << s.mgr->out();
    struct stat st;
    ASSERT_EQ(stat(s.root.file("KLIVM/run/mgr/lcmep13").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    Result r = s.cli({"-send", "1", "8"});
    EXPECT_TRUE(has(r.out, "SEND type=1 rc=8")) << r.out << r.err;
    r = s.cli_driven({"-send", "1", "8"}, {{"KLIVMINST", "4"}});  // no such instance
    EXPECT_TRUE(has(r.out, "SEND attach failed")) << r.out;
    // 15 attempts, one death report, then the attach time-out.
    const std::string death = ":KLIVM death detected or access is denied.\n";
    size_t first = r.err.find(death);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(death, first + 1), std::string::npos) << r.err;
    EXPECT_TRUE(has(r.err, "ERROR:cm_open[scmclcon() timeout_err]")) << r.err;
}

TEST(Channel, DebugControlAndInteractiveAttached) {
    Site s;
    s.start();
    Result r = s.cli({"-debug"});
    EXPECT_TRUE(has(r.out, "DEBUG rc=0")) << r.out << r.err;
    r = s.cli({"-zx"}, "-send 1 5\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "FINISH testcli rc=0 state=3\ntestcli[KLIV]: ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "SEND type=1 rc=5")) << r.out;
}

namespace {

// A FIFO in the site's root with a writer that never writes (*keep, which
// the caller closes; -1 when it could not be made): a command reading it
// waits at its prompt.
std::string silent_fifo(const Site &s, int *keep) {
    const std::string fifo = s.root.file("stdin.fifo");
    *keep = mkfifo(fifo.c_str(), 0600) == 0 ? open(fifo.c_str(), O_RDWR) : -1;
    return fifo;
}

}  // namespace

TEST(Channel, ManagerShutdownEndsInteractiveMode) {
    NEED_DRIVEN_CLOCK();
    Site s;
    s.start();
    int keep = -1;
    const std::string fifo = silent_fifo(s, &keep);
    ASSERT_GE(keep, 0);
    Proc cli({bin("tests/progs/testcli"), "-z0r=" + fifo, "-zx"}, s.driven_env());
    ASSERT_TRUE(wait_for([&] { return has(cli.out(), "testcli[KLIV]: "); }, 10000)) << cli.out() << cli.err();
    s.mgr->stop();
    ASSERT_TRUE(drive_until(*s.clock, [&] { return !cli.alive(); }, 100, [&] { return s.waiting(cli.pid()); }, 10000));
    EXPECT_TRUE(has(cli.out(), "Detected a shut-down of KLIVM, that the interactive mode termination.\n"))
        << cli.out() << cli.err();
    EXPECT_EQ(cli.stop(), 0);
    close(keep);
}

TEST(Channel, AttachedModeEndsWhenTheDebugPackageCannotStart) {
    Site s;
    s.start({"nodebug"});
    Result r = s.cli({"-zx"}, "-send 1 5\n");
    EXPECT_EQ(r.status, 256 - 6) << r.err;
    EXPECT_EQ(r.out, "FINISH testcli rc=0 state=3\nFINISH testcli rc=-6 state=3\n");
    EXPECT_TRUE(has(r.err, "cmc_debugf error")) << r.err;
    EXPECT_TRUE(has(r.err, "Could not initialize debug package.")) << r.err;
}

namespace {

// The client sockets in the commands' directory.
int client_sockets(const Site &s) {
    int n = 0;
    if (DIR *d = opendir(s.root.file("KLIVM/run/cli").c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("lcmcl_", 0) == 0) n++;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(Channel, SignalWhileAttachedClosesTheLinkAndEndsTheCommand) {
    Site s;
    s.start();
    // Type 15 is never answered: the command waits until the signal.
    Proc cli({bin("tests/progs/testcli"), "-send", "15"}, s.env());
    ASSERT_TRUE(wait_for([&] { return has(cli.out(), "ATTACHED"); }, 10000)) << cli.err();
    EXPECT_EQ(client_sockets(s), 1);
    EXPECT_EQ(cli.stop(SIGTERM), 128 + SIGTERM);
    EXPECT_TRUE(has(cli.err(), "Received signal(SIG=15)")) << cli.err();
    EXPECT_EQ(client_sockets(s), 0);
}

namespace {

// The thread of a process that is blocked reading (the read system call,
// number 0 on this platform): 0 when none is.
pid_t reading_thread(pid_t pid) {
    pid_t found = 0;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *d = opendir(task.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string sc;
            if (FILE *f = fopen((task + "/" + e->d_name + "/syscall").c_str(), "r")) {
                char buf[64] = {};
                if (fgets(buf, sizeof buf, f)) sc = buf;
                fclose(f);
            }
            if (sc.rfind("0 ", 0) == 0) found = atoi(e->d_name);
        }
        closedir(d);
    }
    return found;
}

}  // namespace

// A signal that comes while the command computes is acted on when it is done
// computing (its close): it still ends with the signal, the line and its
// socket file gone.
TEST(Channel, SignalWhileComputingEndsTheCommandWithTheSignal) {
    Site s;
    s.start();
    const std::string go = s.root.file("go");
    Proc cli({bin("tests/progs/testcli"), "-spin", go}, s.env());
    ASSERT_TRUE(wait_for([&] { return has(cli.out(), "SPINNING"); }, 10000)) << cli.err();
    ASSERT_EQ(kill(cli.pid(), SIGTERM), 0);
    int fd = open(go.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(wait_for([&] { return !cli.alive(); }, 10000)) << cli.out() << cli.err();
    EXPECT_EQ(cli.stop(), 128 + SIGTERM) << cli.out() << cli.err();
    EXPECT_TRUE(has(cli.out(), "SPUN")) << cli.out();
    EXPECT_EQ(count_of(cli.err(), "Received signal(SIG=15)"), 1u) << cli.err();
    EXPECT_EQ(client_sockets(s), 0);
}

// Interactive mode attached: the command waits while a thread of its own
// reads the line; a signal to the process ends the command (the reader
// takes none), with the line logged and the socket file gone.
TEST(Channel, SignalInInteractiveModeEndsTheCommandWhileItsReaderWaits) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Site s;
        s.start();
        int keep = -1;
        const std::string fifo = silent_fifo(s, &keep);
        ASSERT_GE(keep, 0);
        Proc cli({bin("tests/progs/testcli"), "-z0r=" + fifo, "-zx"}, s.env());
        pid_t reader = 0;
        ASSERT_TRUE(wait_for([&] { return has(cli.out(), "testcli[KLIV]: ") && (reader = reading_thread(cli.pid())) != 0; },
                             10000))
            << cli.out() << cli.err();
        ASSERT_NE(reader, cli.pid());   // the input is read on a thread of its own
        EXPECT_EQ(client_sockets(s), 1);
        ASSERT_EQ(kill(cli.pid(), sig), 0);
        ASSERT_TRUE(wait_for([&] { return !cli.alive(); }, 10000)) << cli.out() << cli.err();
        EXPECT_EQ(cli.stop(), 128 + sig) << cli.err();
        EXPECT_TRUE(has(cli.err(), "Received signal(SIG=" + std::to_string(sig) + ")")) << cli.err();
        EXPECT_EQ(client_sockets(s), 0);
        close(keep);
    }
}
