// What a new user meets first: a start that fails says why and where the
// log is, every program names this platform, and events that cannot reach
// syslog are told about.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "mgrinst.h"
#include "platform/klivdg.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// The cause on standard error, then the start-up log's path.
TEST(FirstRun, AFailedStartSaysWhyAndWhereTheLogIs) {
    NEED_DRIVEN_CLOCK();
    struct Case {
        const char *what;
        std::string conf;    // "" leaves no file, "-" the instance's usual one
        Env more;
        std::string cause;   // "<conf>" stands for the configuration file's path
    } cases[] = {
        {"no configuration file", "", {}, "There is not a configuration file: <conf>."},
        {"a refused line", "KLIVM_MON\n127.0.0.1\nKLIVM_CMD\n/dev/sim/64015-01ff\n", {},
         "ERROR: No servicename exists in KLIVM_MON: line 2"},
        {"no array answers", "-", {{"KLIVM_SIM", "/nonexistent/arraysim.dev"}},
         "klivread():cannot open command device:/dev/sim/64015-01ff"},
        // The exchange that found no such port logged before the line's cause.
        {"a port the array lacks",
         "KLIVM_MON\n127.0.0.1 31999 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\none one1 CL1-A 0 1\n"
         "one one2 CL2-C 0 1\nKLIVM_INST\none 127.0.0.1 31998\n",
         {}, "ERROR: The port(CL2-C) in KLIVM_DEV: line 7 is not a port of the RAID(Serial#64015)"},
    };
    for (const auto &c : cases) {
        Inst in;
        const std::string conf = in.root().file("etc/klivm0.conf");
        if (c.conf.empty())
            unlink(conf.c_str());
        else if (c.conf != "-")
            in.root().write("etc/klivm0.conf", c.conf);
        // The launcher's wait for the failing manager runs on the simulator's clock.
        in.follow_sim_clock();
        in.stop_clock();
        Result r = in.start_driven({"0"}, c.more);
        EXPECT_EQ(r.status, 3) << c.what;
        EXPECT_EQ(r.out, "starting KLIVM inst 0\nKLIVM inst 0 has failed to start.\n") << c.what;
        std::string cause = c.cause;
        if (size_t at = cause.find("<conf>"); at != std::string::npos) cause.replace(at, 6, conf);
        const std::string log = in.root().file("KLIVM/log0/curlog/klivm_") + get_hostname() + "_log.txt";
        EXPECT_EQ(r.err, "klivmstart: " + cause + "\nklivmstart: see the start-up log " + log + "\n") << c.what;
        EXPECT_TRUE(has(slurp(log), cause + "\n")) << c.what;
        EXPECT_TRUE(in.daemons().empty()) << c.what;
    }
}

// klivmstart <n> chooses the file itself, so the log names the file rather
// than advising to change KLIVM_CONF; without a number the variable counts
// and the advice stays.
TEST(FirstRun, AMissingFileIsNamedNotBlamedOnKlivmConf) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    const std::string conf = in.root().file("etc/klivm0.conf");
    unlink(conf.c_str());
    in.follow_sim_clock();
    in.stop_clock();
    ASSERT_EQ(in.start_driven({"0"}, {{"KLIVM_CONF", "/elsewhere.conf"}}).status, 3);
    std::string log = in.startup_log();
    EXPECT_TRUE(has(log, "\nKLIVM inst 0 reads its configuration from " + conf + ": write the file there\n")) << log;
    EXPECT_FALSE(has(log, "Make sure your env. variable")) << log;

    const std::string other = in.root().file("etc/other.conf");
    Result r = in.start_driven({}, {{"KLIVM_CONF", other}});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "klivmstart: There is not a configuration file: " + other + ".\n")) << r.err;
    log = slurp(in.root().file("KLIVM/log/curlog/klivm_") + get_hostname() + "_log.txt");
    EXPECT_TRUE(has(log, "\nMake sure your env. variable KLIVM_CONF points to this file\n")) << log;
}

TEST(FirstRun, EveryProgramNamesThisPlatform) {
    const std::string model = "Model  : Array-Keeper/Linux/x64\n";
    Inst in;
    Result r = in.ctl({"-h"});
    EXPECT_TRUE(has(r.out, model)) << r.out << r.err;
    r = in.display("vpshow", {"-h"});
    EXPECT_TRUE(has(r.out, model)) << r.out << r.err;
    in.scan_at_start();
    ASSERT_EQ(in.start().status, 0);
    const std::string log = in.startup_log();
    EXPECT_TRUE(has(log, model)) << log;
    EXPECT_TRUE(has(log, "P.P.   : Array Keeper for Linux/x64\n")) << log;
}

// Whether anything listens where syslog(3) writes.
bool syslog_listens() {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, "/dev/log");
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        int s = socket(AF_UNIX, type, 0);
        bool ok = s >= 0 && connect(s, (sockaddr *)&sa, sizeof sa) == 0;
        if (s >= 0) close(s);
        if (ok) return true;
    }
    return false;
}

TEST(FirstRun, EventsThatCannotReachSyslogAreToldOnce) {
    const std::string note = "Events cannot reach syslog: nothing listens on /dev/log. Set KLIVM_EVTLOG_FILE to a "
                             "file name to keep them in that file.\n";
    Inst in;
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVTLOG_FILE", ""}}).status, 0);
    EXPECT_EQ(count_of(in.startup_log(), note), syslog_listens() ? 0u : 1u) << in.startup_log();
    ASSERT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    // With a file named, the events go there and nothing is said.
    ASSERT_EQ(in.start().status, 0);
    EXPECT_EQ(count_of(in.startup_log(), "Events cannot reach syslog"), 0u);
}

// A start that fails on a host where events cannot reach syslog: the
// terminal gets the start's cause first, then the note.
TEST(FirstRun, TheCauseComesBeforeTheSyslogNote) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    in.follow_sim_clock();
    in.stop_clock();
    Result r = in.start_driven({"5"}, {{"KLIVM_EVTLOG_FILE", ""}});
    EXPECT_EQ(r.status, 3);
    std::vector<std::string> want{"klivmstart: There is not a configuration file: " + in.root().file("etc/klivm5.conf") + "."};
    if (!syslog_listens())
        want.push_back("klivmstart: Events cannot reach syslog: nothing listens on /dev/log. Set KLIVM_EVTLOG_FILE to a "
                       "file name to keep them in that file.");
    want.push_back("klivmstart: see the start-up log " + in.root().file("KLIVM/log5/curlog/klivm_") + get_hostname() +
                   "_log.txt");
    EXPECT_EQ(lines_of(r.err), want) << r.err;
}

}  // namespace
