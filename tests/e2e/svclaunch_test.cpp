// svclaunch through the real program: the service side as a plain process
// (signals for the controls, a run file whose programs write what they did
// to a file), and installing and removing units in a temporary directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::count_of;
using e2e::wait_for;

// A service named T in a temporary directory that holds svclaunch (a link to
// the built program), T_run.txt and did.txt, where the run file's programs
// write what they did.
class SvcLaunch : public ::testing::Test {
  protected:
    void SetUp() override
    {
        prog_ = root_.file("svclaunch");
        ASSERT_EQ(symlink(e2e::bin("tools/svclaunch").c_str(), prog_.c_str()), 0);
    }
    void runfile(std::string text, mode_t mode = 0600)
    {
        for (size_t p; (p = text.find("$D")) != std::string::npos;) text.replace(p, 2, root_.path());
        root_.write("T_run.txt", text);
        ASSERT_EQ(chmod(root_.file("T_run.txt").c_str(), mode), 0);
    }
    std::string did() const { return root_.read("did.txt"); }
    std::string log() const { return root_.read("T_log.txt"); }
    bool did_has(const std::string &what, size_t n = 1) const { return count_of(did(), what) >= n; }
    bool log_has(const std::string &what) const { return log().find(what) != std::string::npos; }
    std::vector<std::string> argv() const { return {prog_, "/S=T"}; }

    e2e::TempRoot root_;
    std::string prog_;
};

// A run-file line that appends word to did.txt and ends with status rc.
std::string mark(const std::string &word, int rc = 0)
{
    return "  sh -c \"echo " + word + " >> $D/did.txt; exit " + std::to_string(rc) + "\"\n";
}

TEST_F(SvcLaunch, SectionsRunOnTheirControls)
{
    NEED_DRIVEN_CLOCK();
    runfile("START:\n" + mark("start") + "  exit\n"
            "INTERROGATE: 1\n" + mark("interrogate") + "  exit\n"
            "PAUSE:\n" + mark("pause") + "  exit\n"
            "CONTINUE:\n" + mark("continue") + "  exit\n"
            "HINTERROGATE:\n" + mark("hinterrogate") + "  exit\n"
            "STOP:\n" + mark("stop") + "  exit\n");
    // The interval runs on a clock of the test's, moved on whenever the
    // service waits.
    e2e::PageClock clock(root_);
    e2e::Proc p(argv(), clock.clock_env());
    auto drive = [&](const std::function<bool()> &done) {
        return e2e::drive_until(clock, done, 100, [&] { return std::vector<pid_t>{p.pid()}; }, 20000);
    };
    ASSERT_TRUE(drive([&] { return did_has("interrogate"); })) << log();
    EXPECT_EQ(did().rfind("start\ninterrogate\n", 0), 0u);
    std::string l = log();
    std::string stars(77, '*');
    EXPECT_EQ(l.rfind(stars + "\n* " + root_.file("T_log.txt"), 0), 0u) << l;
    EXPECT_NE(l.find("]: [" + prog_ + "] : started the service under the init system."), std::string::npos);
    EXPECT_NE(l.find("[1]["), std::string::npos);
    EXPECT_NE(l.find("[SVC_MAIN] : argv[0] = T"), std::string::npos);

    kill(p.pid(), SIGUSR1);
    ASSERT_TRUE(wait_for([&] { return did_has("pause"); }, 20000)) << log();
    ASSERT_TRUE(wait_for([&] { return log_has("called PAUSED(2) by a signal"); }));
    // While paused no INTERROGATE: runs (an interrogation already under way
    // may end), for more than two intervals of the service's clock.
    size_t n = count_of(did(), "\ninterrogate") + 1;
    const int64_t paused = clock.elapsed();
    drive([&] { return count_of(did(), "\ninterrogate") > n || clock.elapsed() >= paused + 2500; });
    EXPECT_LE(count_of(did(), "\ninterrogate"), n) << did();
    EXPECT_GE(clock.elapsed(), paused + 2500);

    // Interrogate while paused runs HINTERROGATE: and the service runs again.
    kill(p.pid(), SIGHUP);
    ASSERT_TRUE(wait_for([&] { return did_has("hinterrogate"); }, 20000)) << log();
    size_t after = count_of(did(), "\ninterrogate");
    ASSERT_TRUE(drive([&] { return count_of(did(), "\ninterrogate") > after; })) << did();

    kill(p.pid(), SIGUSR2);
    ASSERT_TRUE(wait_for([&] { return did_has("continue"); }, 20000)) << log();
    EXPECT_EQ(p.stop(SIGTERM, 20000), 0);
    EXPECT_TRUE(did_has("stop"));
    l = log();
    EXPECT_NE(l.find("[2]["), std::string::npos);
    EXPECT_NE(l.find("[SV_EVTHDL] : called CONTINUE(3) by a signal"), std::string::npos);
    EXPECT_NE(l.find("[SV_EVTHDL] : called STOP(1) by a signal"), std::string::npos);
    EXPECT_NE(l.find("[" + prog_ + "] : the service has ended."), std::string::npos);
}

TEST_F(SvcLaunch, StartFailureEndsTheServiceWith1062)
{
    runfile("START:\n" + mark("start", 3) + "  exit\nINTERROGATE: 1\n" + mark("never") + "  exit\n");
    auto r = e2e::run(argv(), {}, "", 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(did(), "start\n");
    EXPECT_TRUE(log_has("[SV_EXES] : 'sh' returned with 3 at Line[2]"));
    EXPECT_TRUE(log_has("[SVC_MAIN] : failed with exitcode[3] on sv_exes(START)."));
    EXPECT_TRUE(log_has("the service has ended."));
}

// A START: program that cannot be started fails the start like one that
// failed, and the log says why.
TEST_F(SvcLaunch, AProgramThatCannotStartFailsTheStart)
{
    runfile("START:\n  $D/no-such-program arg\n  exit\nINTERROGATE: 1\n" + mark("never") + "  exit\n");
    auto r = e2e::run(argv(), {}, "", 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(log_has(root_.file("no-such-program") + " : [2] No such file or directory")) << log();
    EXPECT_TRUE(log_has("[SV_EXES] : '" + root_.file("no-such-program") + "' returned with -1 at Line[2]"));
    EXPECT_TRUE(log_has("[SVC_MAIN] : failed with exitcode[-1] on sv_exes(START)."));
    EXPECT_EQ(did(), "");
}

TEST_F(SvcLaunch, ExitStopInStartEndsCleanly)
{
    runfile("START:\n" + mark("start") + "  exit stop\n");
    auto r = e2e::run(argv(), {}, "", 20000);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(log_has("[SVC_MAIN] : failed with exitcode[-2] on sv_exes(START)."));
}

TEST_F(SvcLaunch, AStopDuringStartIsKept)
{
    // START: waits until the test lets it go; the stop comes before that.
    runfile("START:\n  sh -c \"echo started >> $D/did.txt; while [ ! -e $D/go ]; do sleep 0.02; done\"\n  exit\n"
            "INTERROGATE: 1\n" + mark("interrogate") + "  exit\n"
            "STOP:\n" + mark("stop") + "  exit\n");
    e2e::Proc p(argv());
    ASSERT_TRUE(wait_for([&] { return did_has("started"); }, 20000)) << log();
    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(wait_for([&] { return did_has("stop"); }, 20000)) << log();
    root_.write("go", "");
    ASSERT_TRUE(wait_for([&] { return !p.alive(); }, 20000)) << log();
    EXPECT_EQ(p.stop(), 0);
    EXPECT_EQ(did(), "started\nstop\n");
}

TEST_F(SvcLaunch, ExitStopInStopEndsTheServiceAndAFailingStopKeepsItRunning)
{
    runfile("START:\n  exit\n"
            "STOP:\n" + mark("stop") + "  if 0\n  exit stop\n  fi\n  exit 5\n");
    e2e::Proc p(argv());
    ASSERT_TRUE(wait_for([&] { return log_has("[SV_EXES] : exited at Line[2]"); }, 20000)) << log();
    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(wait_for([&] { return !p.alive(); }, 20000)) << log();
    EXPECT_EQ(p.stop(), 0);

    ASSERT_EQ(unlink(root_.file("T_log.txt").c_str()), 0);  // the next wait sees the new service's log
    runfile("START:\n  exit\n"
            "STOP:\n" + mark("stop", 4) + "  exit\n"
            "HINTERROGATE:\n" + mark("hint") + "  exit stop\n");
    e2e::Proc q(argv());
    ASSERT_TRUE(wait_for([&] { return log_has("[SV_EXES] : exited at Line[2]"); }, 20000)) << log();
    kill(q.pid(), SIGTERM);
    ASSERT_TRUE(wait_for([&] { return log_has("[SV_EVTHDL] : failed with exitcode[4] on sv_exes()."); }, 20000));
    EXPECT_TRUE(q.alive());
    // HINTERROGATE: ending with "exit stop" stops it cleanly.
    kill(q.pid(), SIGHUP);
    ASSERT_TRUE(wait_for([&] { return !q.alive(); }, 20000)) << log();
    EXPECT_EQ(q.stop(), 0);
    EXPECT_EQ(did(), "stop\nstop\nhint\n");
}

// The service manager's notification socket, as systemd offers it.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string &path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        timeval tv{20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NotifySocket() { close(fd_); }
    std::string next()
    {
        char buf[512];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("(none)");
    }
  private:
    std::string path_;
    int fd_;
};

TEST_F(SvcLaunch, StatesReachTheNotifySocket)
{
    NotifySocket ns(root_.file("notify"));
    runfile("START:\n  exit\nSTOP:\n  exit\n");
    e2e::Proc p(argv(), {{"NOTIFY_SOCKET", root_.file("notify")}});
    EXPECT_EQ(ns.next(), "STATUS=start pending (exit code 0)");
    EXPECT_EQ(ns.next(), "READY=1\nSTATUS=running (exit code 0)");
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(ns.next(), "STOPPING=1\nSTATUS=stopped (exit code 0)");
    EXPECT_EQ(p.stop(SIGTERM, 20000), 0);

    runfile("START:\n  sh -c \"exit 9\"\n  exit\n");
    auto r = e2e::run(argv(), {{"NOTIFY_SOCKET", root_.file("notify")}}, "", 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ns.next(), "STATUS=start pending (exit code 0)");
    EXPECT_EQ(ns.next(), "STOPPING=1\nSTATUS=stopped (exit code 1062)");
}

TEST_F(SvcLaunch, RefusedOrMissingRunFile)
{
    runfile("START:\n" + mark("start") + "  exit\n", 0620);
    auto r = e2e::run(argv(), {}, "", 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(log_has("[SVC_MAIN] : '" + root_.file("T_run.txt") +
                        "' is writable by users other than its owner and root; refused."))
        << log();
    EXPECT_EQ(did(), "");

    runfile("START:\n" + mark("start") + "  exit\n");
    ASSERT_EQ(unlink(root_.file("T_log.txt").c_str()), 0);
    ASSERT_EQ(chmod(root_.path().c_str(), 0777), 0);
    r = e2e::run(argv(), {}, "", 20000);
    ASSERT_EQ(chmod(root_.path().c_str(), 0700), 0);
    EXPECT_EQ(r.status, 1);
    // The log is not made in such a folder either: it is on standard output.
    EXPECT_NE(r.out.find("[SVC_MAIN] : the log '" + root_.file("T_log.txt") + "' lies in a folder that other users may write"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[SVC_MAIN] : '" + root_.path() + "' is writable by users other than its owner and root"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(log(), "");
    EXPECT_EQ(did(), "");

    ASSERT_EQ(unlink(root_.file("T_run.txt").c_str()), 0);
    r = e2e::run(argv(), {}, "", 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(log_has("[SVC_MAIN] : failed on fopen( " + root_.file("T_run.txt") + " ) with errno = 2."));
}

// A run file only another user (uid 65534) could have made or chosen is
// refused, whatever its mode: a file of his (0644 in root's folder), a link
// of his to a run file of root's, a folder of his that holds it. Nothing of
// it runs, and the log says why.
TEST_F(SvcLaunch, RunFileOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const std::string run = root_.file("T_run.txt");
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"a file of his",
         [&] {
             runfile("START:\n" + mark("start") + "  exit\n", 0644);
             ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
         },
         "'" + run + "' belongs to uid 65534, neither to root nor to uid 0"},
        {"a link of his",
         [&] {
             root_.write("real_run.txt", "START:\n" + mark("start") + "  exit\n");
             ASSERT_EQ(symlink(root_.file("real_run.txt").c_str(), run.c_str()), 0);
             ASSERT_EQ(lchown(run.c_str(), 65534, 65534), 0);
         },
         "'" + run + "' is a symbolic link of uid 65534"},
        {"a folder of his",
         [&] {
             runfile("START:\n" + mark("start") + "  exit\n", 0644);
             ASSERT_EQ(chown(root_.path().c_str(), 65534, 65534), 0);
         },
         "'" + root_.path() + "' belongs to uid 65534, neither to root nor to uid 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(run.c_str());
        unlink(root_.file("T_log.txt").c_str());
        ASSERT_EQ(chown(root_.path().c_str(), 0, 0), 0);
        c.make();
        auto r = e2e::run(argv(), {}, "", 20000);
        ASSERT_EQ(chown(root_.path().c_str(), 0, 0), 0);
        EXPECT_EQ(r.status, 1);
        // In a folder of his the log is not made either: it is on standard output.
        EXPECT_NE((log() + r.out).find("[SVC_MAIN] : " + c.why + "; refused."), std::string::npos) << log() << r.out;
        EXPECT_EQ(did(), "");
    }
}

TEST_F(SvcLaunch, StartedWithARelativePathPrintsTheUsage)
{
    auto r = e2e::run({"/bin/sh", "-c", "cd '" + root_.path() + "' && exec ./svclaunch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Usage for adding   [KLIVM_START_SVC] : ./svclaunch /A=command_path\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(":[5] start from a service by 'systemctl start KLIVM0'."), std::string::npos);
}

// Installing and removing units, with a systemctl on PATH that records its arguments.
class SvcUnits : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root_.write("units/.keep", "");
        root_.write("bin/systemctl", "#!/bin/sh\necho \"$@\" >> " + root_.file("systemctl.txt") + "\nexit ${FAKE_RC:-0}\n");
        ASSERT_EQ(chmod(root_.file("bin/systemctl").c_str(), 0755), 0);
    }
    e2e::Result svc(std::vector<std::string> args, const std::string &fake_rc = "0", const std::string &root = "/")
    {
        args.insert(args.begin(), e2e::bin("tools/svclaunch"));
        return e2e::run(args, {{"KLIVM_SVC_UNITDIR", root_.file("units")},
                               {"PATH", root_.file("bin") + ":/usr/bin:/bin"},
                               {"FAKE_RC", fake_rc},
                               {"KLIVM_ROOT", root}});
    }
    std::string unit(const std::string &name) { return root_.read("units/" + name + ".service"); }
    e2e::TempRoot root_;
};

TEST_F(SvcUnits, InstallWritesAndEnablesTheUnit)
{
    auto r = svc({"/A=/opt/x/svclaunch", "/S=KLIVM0"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string u = unit("KLIVM0");
    EXPECT_NE(u.find("\nExecStart=\"/opt/x/svclaunch\" /S=KLIVM0\n"), std::string::npos) << u;
    EXPECT_NE(u.find("\nType=notify\n"), std::string::npos);
    EXPECT_NE(u.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos);
    EXPECT_EQ(u.find("Requires="), std::string::npos);
    EXPECT_EQ(root_.read("systemctl.txt"), "daemon-reload\nenable KLIVM0.service\n");

    r = svc({"/A=/opt/x/svclaunch", "/S=KLIVM0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "open " + root_.file("units/KLIVM0.service") + " : [17] File exists\n");

    // The default name adds no /S=; a path with a blank stays one word.
    r = svc({"-A=/opt/my tools/svc%1$", "/C=svcA,svcB,"});
    EXPECT_EQ(r.status, 0) << r.err;
    u = unit("KLIVM_START_SVC");
    EXPECT_NE(u.find("\nExecStart=\"/opt/my tools/svc%%1$$\"\n"), std::string::npos) << u;
    EXPECT_NE(u.find("\nRequires=svcA.service svcB.service\nAfter=svcA.service svcB.service\n"), std::string::npos);
}

// The unit keeps the installation root it was written under, so the service's
// klivmstart finds the same configuration as the shell that installed it.
TEST_F(SvcUnits, TheUnitCarriesTheInstallationRoot)
{
    ASSERT_EQ(svc({"/A=/opt/x/svclaunch", "/S=KLIVM0"}, "0", "/").status, 0);
    EXPECT_EQ(unit("KLIVM0").find("Environment="), std::string::npos) << unit("KLIVM0");
    ASSERT_EQ(svc({"/A=/opt/x/svclaunch", "/S=KLIVM1"}, "0", "/srv/kl 1%$/").status, 0);
    EXPECT_NE(unit("KLIVM1").find("\nEnvironment=\"KLIVM_ROOT=/srv/kl 1%%$\"\nExecStart="), std::string::npos)
        << unit("KLIVM1");
    auto r = svc({"/A=/opt/x/svclaunch", "/S=KLIVM2"}, "0", "/srv/a\nb");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unit file : [22] KLIVM_ROOT holds control characters\n");
    EXPECT_EQ(unit("KLIVM2"), "");
}

TEST_F(SvcUnits, RemoveDisablesAndDeletes)
{
    ASSERT_EQ(svc({"/S=KLIVM0", "/A=/opt/x/svclaunch"}).status, 0);
    auto r = svc({"/S=KLIVM0", "/D"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(unit("KLIVM0"), "");
    EXPECT_EQ(root_.read("systemctl.txt"),
              "daemon-reload\nenable KLIVM0.service\ndisable KLIVM0.service\ndaemon-reload\n");
    r = svc({"/S=KLIVM0", "/DELETE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lstat " + root_.file("units/KLIVM0.service") + " : [2] No such file or directory\n");
}

TEST_F(SvcUnits, RefusalsLeaveNothingBehind)
{
    struct Case {
        std::vector<std::string> args;
        const char *err_start;
    } cases[] = {
        {{"/C=svcA"}, "svclaunch: /C=svcA is invalid argument\nUsage for adding"},
        {{"/C=svcA,,"}, "svclaunch: /C=svcA,, is invalid argument\nUsage for adding"},
        {{"/S=../x", "/A=/opt/x"}, "svclaunch: /S=../x is invalid argument\nUsage for adding"},
        {{"/X"}, "svclaunch: /X is unknown option\nUsage for adding"},
        {{"A=/opt/x"}, "svclaunch: A=/opt/x is unknown option\nUsage for adding"},
        {{"/A=relative/svclaunch"}, "unit file : [22]"},
        {{"/A=/opt/x\nExecStartPre=/bin/evil"}, "unit file : [22]"},
    };
    for (const auto &c : cases) {
        auto r = svc(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
    // /D after /A: the later one counts.
    EXPECT_EQ(svc({"/A=/opt/x", "/D"}).err,
              "lstat " + root_.file("units/KLIVM_START_SVC.service") + " : [2] No such file or directory\n");
    // systemctl failing: the unit is taken away again.
    auto r = svc({"/A=/opt/x/svclaunch"}, "1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "systemctl : [1] systemctl daemon-reload failed\n");
    EXPECT_EQ(unit("KLIVM_START_SVC"), "");
}

// The unit folder comes from the environment: one that another user (uid
// 65534) could change, or that is reached through a link of his, gets no
// unit and loses none, systemctl is not run, and the refusal says why.
TEST_F(SvcUnits, AUnitFolderAnotherUserControlsIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const std::string units = root_.file("units"), real = root_.file("real");
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"a link of his on the way",
         [&] {
             ASSERT_EQ(rename(units.c_str(), real.c_str()), 0);
             ASSERT_EQ(symlink(real.c_str(), units.c_str()), 0);
             ASSERT_EQ(lchown(units.c_str(), 65534, 65534), 0);
         },
         "[40] leads through a symbolic link of uid 65534 ('units')"},
        {"a folder of his", [&] { ASSERT_EQ(chown(units.c_str(), 65534, 65534), 0); }, "[1] lies in a folder of uid 65534"},
        {"a folder others may write", [&] { ASSERT_EQ(chmod(units.c_str(), 0777), 0); },
         "[1] lies in a folder that other users may write (mode 0777)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(units);
        std::filesystem::remove_all(real);
        unlink(root_.file("systemctl.txt").c_str());
        root_.write("units/.keep", "");
        c.make();
        const std::string file = root_.file("units/KLIVM0.service");
        auto r = svc({"/A=/opt/x/svclaunch", "/S=KLIVM0"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "open " + file + " : " + c.why + "\n");
        EXPECT_FALSE(std::filesystem::exists(file));
        // A unit already there (root's) stays where it is.
        {
            std::ofstream f(file);
            f << "[Unit]\n";
        }
        r = svc({"/S=KLIVM0", "/D"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lstat " + file + " : " + c.why + "\n");
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(root_.read("systemctl.txt"), "");
    }
}

}  // namespace
