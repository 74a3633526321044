// arrstat and arrquery end to end: a manager instance in front of arraysim,
// the activity report on the clock the test drives, the listings compared
// line by line.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const char *const HEADER1 = "TIME[ 1] PORT     T   L VOL    STATUS    IOPS    HIT(%)     W(%)    IOCNT";
const std::regex TIME_PREFIX("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ");

// The report lines without their time of day, which must be there.
std::vector<std::string> untimed(const std::string &out) {
    std::vector<std::string> v;
    for (const std::string &l : lines_of(out)) {
        if (std::regex_search(l, TIME_PREFIX)) v.push_back("T " + l.substr(9));
        else v.push_back(l);
    }
    return v;
}

int seconds_of(const std::string &line) {
    return std::stoi(line.substr(0, 2)) * 3600 + std::stoi(line.substr(3, 2)) * 60 + std::stoi(line.substr(6, 2));
}

// An instance on the manager fixture arrays, started, on the stopped clock.
struct Site {
    Inst in;
    Site() {
        in.follow_sim_clock();
        started = in.start().status == 0;
        in.stop_clock();
    }
    bool started = false;
    Result stat(const std::vector<std::string> &args, int64_t step = 100) {
        return in.prog_driven("bin/arrstat", args, step);
    }
    Result query(const std::vector<std::string> &args, int64_t step = 100) {
        return in.prog_driven("bin/arrquery", args, step);
    }
    void io(const std::string &words) { ASSERT_EQ(in.sim().ctl("io " + words).status, 0) << words; }
};

TEST(Arrstat, ActivityOfAVolumeEverySecond) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    // LDEV 0x102 at CL1-A 0 3: in no group, nothing but arrstat reads it.
    s.io("64015 0x102 read=+1000 write=+250 hit=+900");
    Result r = s.stat({"-p", "CL1-A", "0", "3", "-s", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> want = {
        HEADER1,
        "T CL1-A    0   3 SMPL     -     1250.0     90.0     20.0      1250",
        "T CL1-A    0   3 SMPL     -     1250.0     90.0     20.0      1250",
    };
    EXPECT_EQ(untimed(r.out), want) << r.out;
    const auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ((seconds_of(l[2]) - seconds_of(l[1]) + 86400) % 86400, 1) << r.out;
}

TEST(Arrstat, IdleWrappedAndMissingVolumes) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    // No I/O in the interval: the dash line.
    Result r = s.stat({"-p", "CL1-A", "0", "3", "-s", "1", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(untimed(r.out), (std::vector<std::string>{HEADER1, "T -        -   - -      -            -        -        -         -"}))
        << r.out;
    // A read counter that wraps past 2^32 between the samples.
    s.io("64015 0x102 read=4294967000 read=+1000 hit=+500");
    r = s.stat({"-p", "CL1-A", "0", "3", "-s", "1", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(untimed(r.out), (std::vector<std::string>{HEADER1, "T CL1-A    0   3 SMPL     -     1000.0     50.0      0.0      1000"}))
        << r.out;
    // No LDEV behind the address: reported as such, and the command fails
    // with the read's result; the other volume is still reported.
    r = s.stat({"-p", "CL1-A", "0", "5", "-p", "CL1-A", "0", "3", "-s", "1", "1"});
    EXPECT_EQ(r.status, 256 - 29) << r.err;
    EXPECT_EQ(untimed(r.out), (std::vector<std::string>{HEADER1, "T CL1-A    0   5 *** Can't report activity on this Vol. ***",
                                                        "         CL1-A    0   3 SMPL     -     1000.0     50.0      0.0      1000"}))
        << r.out;
}

TEST(Arrstat, IntervalOutOfRangeWarnsAndTakesThreeSeconds) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    auto now = [&] { return std::stoll(field(s.in.sim().ctl("clock").out, "clock", "now")); };
    const long long t0 = now();
    Result r = s.stat({"-p", "CL1-A", "0", "3", "-s", "61", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "arrstat[WARNING]: requires '0 < interval <= 60'\n");
    EXPECT_EQ(lines_of(r.out).at(0).substr(0, 9), "TIME[ 3] ") << r.out;
    EXPECT_GE(now() - t0, 3000);
}

// Ctrl-C during the wait: one more report at once, then the end, exit 0.
TEST(Arrstat, InterruptEndsAfterOneMoreReport) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    s.io("64015 0x102 read=+10");
    Env e = s.in.env(s.in.sim().clock_env());
    e["KLIVMINST"] = "0";
    s.in.sim().ctl("log clear");
    Proc p({bin("bin/arrstat"), "-p", "CL1-A", "0", "3", "-sm", "60"}, e);
    const std::vector<pid_t> who = s.in.waiting_set({p.pid()});
    // The first sample is taken and the command waits.
    ASSERT_TRUE(wait_for([&] { return !s.in.sim().log(" op=32 ").empty() && all_waiting(who); }, 30000));
    kill(p.pid(), SIGINT);
    drive_until(s.in.sim(), [&] { return !p.alive(); }, 100, [&] { return who; });
    EXPECT_EQ(p.stop(), 0) << p.err();
    const auto l = untimed(p.out());
    ASSERT_EQ(l.size(), 2u) << p.out();
    EXPECT_EQ(l[0].substr(0, 9), "TIME[60] ");
    EXPECT_EQ(l[1].substr(0, 17), "T CL1-A    0   3 ") << p.out();
}

// A host disk: its volume is found through the disk's identity and the
// LUN search, and the report takes the layout with the DEVICE column.
TEST(Arrstat, HostDiskWithTheDeviceColumn) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    s.io("64015 0x102 read=+1000 write=+250 hit=+900");
    s.io("64015 0x101 write=+100");
    Result r = s.stat({"-pd", "/dev/sim/64015-0102", "-p", "CL1-A", "0", "2", "-s", "1", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(untimed(r.out), (std::vector<std::string>{
                                  "TIME[ 1] PORT     T   L VOL   STATUS   IOPS  HIT(%)   W(%)   IOCNT DEVICE",
                                  "T CL1-A    0   3 SMPL    -    1250.0   90.0   20.0     1250 Harddisk4",
                                  "         CL1-A    0   2 SMPL    -     100.0    0.0  100.0      100 -",
                              }))
        << r.out;
}

// Local-copy mode: the layout with the MU# after the address.
TEST(Arrstat, LocalCopyLayout) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    s.io("64015 0x102 read=+1000 write=+250 hit=+900");
    Result r = s.in.prog_driven("bin/arrstat", {"-p", "CL1-A", "0", "3", "2", "-s", "1", "1"}, 100, {}, {{"KLIVC_LREP", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(untimed(r.out), (std::vector<std::string>{
                                  "TIME[ 1] PORT     T   L   VOL    STATUS    IOPS    HIT(%)     W(%)    IOCNT",
                                  "T CL1-A    0   3-2 SMPL     -     1250.0     90.0     20.0      1250",
                              }))
        << r.out;
}

TEST(Arrstat, DiskWithoutTargetVolume) {
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    Result r = s.in.prog("bin/arrstat", {"-pd", "hd9", "-s", "1", "1"});
    EXPECT_EQ(r.status, 256 - 29);
    EXPECT_EQ(r.err.rfind("arrstat: cannot be finding a target volume for hd9.\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

// Option refusals: no manager is asked.
// On an array that requires a login the user's resource groups decide:
// LDEV 0x100 (group 5) is the user's, 0x101 (group 6) and 0x102 (group 1024,
// past the user's map) are not. A count of 0 takes the first sample only.
TEST(Arrstat, ResourceGroupsOfTheLogin) {
    Inst in("KLIVM_MON\n", false, "tests/fixtures/arrscan/ports.scn");
    in.root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(in.port()) +
                                           " 1000 3000\nKLIVM_CMD\n/dev/sim/64016-01ff\nKLIVM_CMD\n/dev/sim/64017-01ff\n");
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    const std::string login = "alice\nsecret\n";
    Result r = in.prog("bin/arrstat", {"-p", "CL1-A1", "0", "1", "-s", "1", "0"}, login);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *lun : {"2", "3"}) {
        r = in.prog("bin/arrstat", {"-p", "CL1-A1", "0", "1", "-p", "CL1-A1", "0", lun, "-s", "1", "0"}, login);
        EXPECT_EQ(r.status, 256 - 55) << lun << r.err;
    }
}

TEST(Arrstat, OptionRefusals) {
    Inst in;
    std::vector<std::string> seventeen;
    for (int i = 0; i < 17; i++) seventeen.insert(seventeen.end(), {"-p", "CL1-A", "0", std::to_string(i)});
    const std::string long_name(64, 'd');
    struct Case {
        const char *prog;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"arrstat", {"-p", "CL1-A", "0", "1"}, 254, "arrstat: requires '-s or -sm <interval>' as argument\n"},
        {"arrstat", {"-s", "1"}, 254, "arrstat: requires '-p <port> <targ> <lun>' or '-pd <raw_device>' as argument\n"},
        {"arrstat", seventeen, 244, "arrstat: Entry tables overflowed.\n"},
        {"arrstat", {"-p", "CL1-A", "0", "1", "4", "-s", "1"}, 253, "arrstat: requires '-p <port> <targ> <lun> 0...3' as argument\n"},
        {"arrstat", {"-p", "CL1-A", "126", "1", "-s", "1"}, 253, "arrstat: requires '-p <port> 0...125 <lun>' as argument\n"},
        {"arrstat", {"-p", "CLX-A", "0", "1", "-s", "1"}, 253,
         "arrstat: requires '-p CL1-A or cl1-a... CL3-a... for the expansion(Lower) port <targ> <lun>' as argument\n"},
        {"arrstat", {"-p", "CL1-A", "0"}, 254, "arrstat: requires '-p <port> <targ> <lun>' as argument\n"},
        {"arrstat", {"-pd", long_name, "-s", "1"}, 253, "arrstat: requires '-pd <raw_device>' as argument\n"},
        {"arrstat", {"-st", "1"}, 253, "arrstat: requires '-s or -sm <interval>' as argument\n"},
        // Two errors: the first one's code.
        {"arrstat", {"-st", "-p", "CL1-A", "0"}, 253,
         "arrstat: requires '-s or -sm <interval>' as argument\narrstat: requires '-p <port> <targ> <lun>' as argument\n"},
        {"arrquery", {"-r", std::string(32, 'g')}, 253, "arrquery: requires '-r <group>' as argument\n"},
        {"arrquery", {"-r"}, 254, "arrquery: requires '-r <group>' as argument\n"},
        {"arrquery", {"-lx"}, 253, "arrquery: requires '-l or -lm' as argument\n"},
        {"arrquery", {"-cx"}, 253, "arrquery: requires '-c' as argument\n"},
        {"arrquery", {}, 254, "arrquery: requires '-x xxx' as argument\n"},
    };
    for (const Case &c : cases) {
        Result r = in.prog("bin/" + std::string(c.prog), c.args);
        std::string line = c.prog;
        for (auto &a : c.args) line += " " + a;
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        // The refusal, then the exit code's texts.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << line << "\n" << r.err;
    }
    Result r = in.prog("bin/arrstat", {"-k"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err.rfind("arrstat: -k is unknown option\n", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("Usage  : arrstat [options] for KLIV"), std::string::npos) << r.out;
}

TEST(Arrstat, HelpOfBothNames) {
    TempRoot root;
    Env e{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}};
    Result r = run({bin("bin/arrstat"), "-h"}, e);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" -s <interval>  [count] Specify the starting and interval(sec)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" -pd[g] <drive#(0-N)>   Specify the Physical drive# \n"), std::string::npos) << r.out;
    r = run({bin("bin/arrquery"), "-h"}, e);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Ver&Rev: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" -c            Display arbitration status of CTGs\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" -s <interval>"), std::string::npos) << r.out;
}

TEST(Arrquery, LocalHostsAndGroups) {
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    Result r = s.in.prog("bin/arrquery", {"-l"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 4u) << r.out;
    EXPECT_EQ(l[0], "No Group    Hostname            KLIVM_ver  Uid  Serial#    Micro_ver Cache(MB)");
    const char *serials[] = {"64015", "64016", "420123"};
    for (int u = 0; u < 3; u++) {
        auto w = words(l[1 + u]);
        ASSERT_GE(w.size(), 8u) << l[1 + u];
        EXPECT_EQ(w[0], "1");
        EXPECT_EQ(w[1], "---");
        EXPECT_EQ(w[4], std::to_string(u));
        EXPECT_EQ(w[5], serials[u]);
    }
    // -lm shows the full micro version of the same arrays: the version of -l
    // with the sub-level that -l leaves out.
    Result m = s.in.prog("bin/arrquery", {"-lm"});
    ASSERT_EQ(m.status, 0) << m.err;
    auto ml = lines_of(m.out);
    ASSERT_EQ(ml.size(), 4u) << m.out;
    EXPECT_EQ(ml[0], "No Group    Hostname            KLIVM_ver  Uid  Serial#   Micro_version ");
    for (int u = 0; u < 3; u++) {
        const std::string shortv = words(l[1 + u])[6], fullv = words(ml[1 + u]).back();
        ASSERT_EQ(shortv.size(), 11u) << l[1 + u];
        EXPECT_EQ(fullv, shortv.substr(0, 8) + "-00/" + shortv.substr(9)) << l[1 + u] << "\n" << ml[1 + u];
    }
    r = s.in.prog("bin/arrquery", {"-IH"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    r = s.in.prog("bin/arrquery", {"-g"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = {
        "GNo  Group            RAID_type   IV/H  IV/M  MUN/H  MUN/M",
        "  1  one              KVN_RAID       8     7      4      3",
        "  2  three            KVN_RAID       6     5      4      3",
        "  3  hg               KVN_WB        24     2      4      3",
    };
    EXPECT_EQ(lines_of(r.out), want) << r.out;
    // No group in arbitration: only the message.
    r = s.in.prog("bin/arrquery", {"-g", "-c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "arrquery: There is no group on the local instance.\n");
}

// arrquery is the windowed build: -z and -q groups are ignored and standard
// input is never read, where the console build arrstat switches to
// interactive mode.
TEST(Arrquery, WindowedBuildHasNoInteractiveMode) {
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    Result r = s.in.prog("bin/arrquery", {"-z"}, "-l\nq\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    r = s.in.prog("bin/arrquery", {"-z", "-l", "-q"}, "-g\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "[KLIV[0]]: ")) << r.out;
    EXPECT_EQ(lines_of(r.out).size(), 4u) << r.out;   // the listing of -l, once
    EXPECT_EQ(lines_of(r.out)[0], "No Group    Hostname            KLIVM_ver  Uid  Serial#    Micro_ver Cache(MB)");
    r = s.in.prog("bin/arrstat", {"-z"}, "q\n");
    EXPECT_TRUE(has(r.out, "arrstat[KLIV[0]]: ")) << r.out;
}

// Instance 0 asks the instance of group G's remote host (instance 1, whose
// unit 0 is 64016 and who has no unit 1): one row, numbered 1.
// A unit whose vendor identification is "QEL" is of the QEL edition.
TEST(Arrquery, QelEditionGroup) {
    TempRoot scn;
    std::string text = slurp(src("tests/fixtures/mgr/arrays.scn"));
    const size_t at = text.find("array 64015\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 12, "inquiry auto vendor=QEL\n");
    scn.write("arrays.scn", text);
    std::string up;   // the scenario as a path from the source tree
    for (char c : src("")) if (c == '/') up += "../";
    Inst in("", true, up + scn.file("arrays.scn").substr(1));
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    Result r = in.prog("bin/arrquery", {"-g"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 4u) << r.out;
    EXPECT_EQ(words(l[1]).at(2), "QEL_RAID") << r.out;
    EXPECT_EQ(words(l[2]).at(2), "KVN_RAID") << r.out;
}

TEST(Arrquery, RemoteHostOfAGroup) {
    const int p0 = free_udp_port();
    int p1 = free_udp_port();
    while (p1 == p0) p1 = free_udp_port();
    auto conf = [](int own, int peer, const std::string &cmddev, const std::string &port) {
        return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" + cmddev + "\nKLIVM_DEV\nG dev1 " +
               port + " 0 1\nKLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\n";
    };
    Inst in(conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A"), true, "tests/fixtures/vpshow/arrays.scn");
    in.root().write("etc/klivm1.conf", conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B"));
    ASSERT_EQ(in.start({"0"}).status, 0) << in.startup_log();
    ASSERT_EQ(in.start({"1"}).status, 0) << in.startup_log();
    for (bool floating : {false, true}) {
        std::vector<std::string> args{"-r", "G"};
        if (floating) args.push_back("-f");
        Result r = in.prog("bin/arrquery", args);
        ASSERT_EQ(r.status, 0) << r.err;
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), 2u) << r.out;
        EXPECT_EQ(l[0], floating ? "No Group    Floatable Host      KLIVM_ver  Uid  Serial#    Micro_ver Cache(MB)"
                                 : "No Group    Hostname            KLIVM_ver  Uid  Serial#    Micro_ver Cache(MB)");
        auto w = words(l[1]);
        ASSERT_GE(w.size(), 8u) << l[1];
        EXPECT_EQ(w[0], "1");
        EXPECT_EQ(w[1], "G");
        if (floating) {
            EXPECT_EQ(w[2], "127.0.0.1") << l[1];
        }
        EXPECT_EQ(w[4], "0");
        EXPECT_EQ(w[5], "64016");
    }
}

TEST(Arrquery, SilentRemoteHost) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.started) << s.in.startup_log();
    Result r = s.query({"-r", "one"}, 1000);
    EXPECT_EQ(r.status, 256 - 14) << r.err;
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 2u) << r.out;
    EXPECT_EQ(l[1], " 1 one      Remote Timeout! ");
    // The manager's line of the time-out is a whole line.
    EXPECT_NE(s.in.logs().find("QMON [mon_lqrytmo] : Timeout on QRY_LRESPW state \n"), std::string::npos) << s.in.logs();
}

}  // namespace
