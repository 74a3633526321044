// The display commands as real processes: option errors, the program name,
// the manager link, and the execute path through a manager and arraysim.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "harness.h"
#include "mgrinst.h"

namespace {

using namespace e2e;

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }


// A display command under its own name (a link to arrscan in the root), without a manager.
struct Bare {
    TempRoot root;
    Result run(const std::string &name, const std::vector<std::string> &args, int timeout_ms = 30000) {
        std::vector<std::string> argv{display_link(root, name)};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::run(argv, {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}}, "", timeout_ms);
    }
};

TEST(Display, OptionErrorsEndTheCommandBeforeTheManager) {
    Bare b;
    struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {"vpshowx", {"-g", "G"}, 230, "vpshowx is unknown command\n"},
        {"vpshowx", {"-h"}, 230, "vpshowx is unknown command\n"},
        {"arrscan", {"-m", "0x1f"}, 253, "arrscan: requires '-m 0...3' as MU#.\n"},
        {"vpshow", {"-CL"}, 249, "vpshow: requires '-CLI' as argument\n"},
        {"vpshow", {"-d", "5", "70000"}, 253, "vpshow: requires '-d <Seq#> 0...65279 [mun]' as argument\n"},
        {"arrscan", {"-v", "jnl"}, 252, "arrscan: -v is unknown option\n"},
        {"arrguardscan", {"-t", "999", "-k9"}, 253, "arrguardscan: -k9 is unknown option\n"},
        // A word written as a long option reaches its row as an argument: no row takes it.
        {"vpshow", {"-g", "G", "--local"}, 252, "vpshow: --local is unknown option\n"},
        {"vpshow", {"-l", "--remote", "-g", "G"}, 252, "vpshow: --remote is unknown option\n"},
        {"arrscan", {"-p", "CL1-A", "--all"}, 252, "arrscan: --all is unknown option\n"},
        {"arrscan", {"-p", "CL1-A", "-t", "20", "--"}, 252, "arrscan: -- is unknown option\n"},
    };
    for (auto &c : cases) {
        Result r = b.run(c.name, c.args);
        EXPECT_EQ(r.status, c.status) << c.name << " " << c.args[0] << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << c.name << "\n" << r.err;
    }
}

TEST(Display, HelpAloneNeedsNoManager) {
    Bare b;
    Result r = b.run("vpshow", {"-h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Usage  : vpshow [options] for KLIV")) << r.out;
    EXPECT_TRUE(has(r.out, " -g <group>    Specify the group_name\n")) << r.out;
    r = b.run("arrguardscan", {"-h"});
    EXPECT_TRUE(has(r.out, " -v <op> [unitid] Specify the operation(jnl/jnlt/pid/pida/pids) for verification\n"));
}

TEST(Display, NothingToShow) {
    Bare b;
    Result r = b.run("vpshow", {"-fx"});
    EXPECT_EQ(r.status, 254);
    EXPECT_TRUE(has(r.err, "vpshow: requires '-g <group>' as argument\n")) << r.err;
    r = b.run("arrscan", {"-fx"});
    EXPECT_EQ(r.status, 254);
    EXPECT_TRUE(has(r.err, "arrscan: requires '-p <port>' or '-find [op]' or '-nguid <nguid>' as argument\n"));
    r = b.run("arrscan", {"-nguid", std::string(32, '1'), "-CLI"});
    EXPECT_EQ(r.status, 254);
    EXPECT_TRUE(has(r.err, "arrscan: does not allow to use '-nguid <ngid>' with other options\n")) << r.err;
}

TEST(Display, NoManagerGivesUpAfterThreeSeconds) {
    NEED_DRIVEN_CLOCK();
    Bare b;
    PageClock clock(b.root);
    Env env = clock.clock_env();
    env["KLIVM_ROOT"] = b.root.path();
    env["KLIVMINST"] = "0";
    Result r = run_driven(clock, {display_link(b.root, "vpshow"), "-g", "G", "-fx"}, env, 100);
    EXPECT_EQ(r.status, 251) << r.err;
    EXPECT_GE(clock.elapsed(), 2500);
    EXPECT_TRUE(has(command_log(b.root), "ERROR:klivm_lep_create")) << command_log(b.root);
}

// The log says which instance the command tried and where its manager
// would answer: the one without a number when KLIVMINST is not set (the
// terminal keeps its text).
TEST(Display, NoManagerLogNamesTheInstanceTried) {
    NEED_DRIVEN_CLOCK();
    TempRoot root;
    PageClock clock(root);
    Env env = clock.clock_env();
    env["KLIVM_ROOT"] = root.path();
    Result r = run_driven(clock, {display_link(root, "vpshow"), "-g", "G", "-l"}, env, 100);
    EXPECT_EQ(r.status, 251) << r.err;
    EXPECT_TRUE(has(r.err, "vpshow: [EX_ATTHOR] Can't be attached to KLIV manager\n")) << r.err;
    EXPECT_TRUE(has(command_log(root, "KLIVM/log"),
                    "ERROR:cm_open[scmclcon() timeout_err] no manager of the instance without a number (KLIVMINST not set) "
                    "answers at " + root.path() + "/"))
        << command_log(root, "KLIVM/log");
    env["KLIVMINST"] = "3";
    r = run_driven(clock, {display_link(root, "vpshow"), "-g", "G", "-l"}, env, 100);
    EXPECT_EQ(r.status, 251) << r.err;
    EXPECT_TRUE(has(command_log(root, "KLIVM/log3"),
                    "ERROR:cm_open[scmclcon() timeout_err] no manager of instance 3 (KLIVMDOM 0) answers at " + root.path() + "/"))
        << command_log(root, "KLIVM/log3");
}

}  // namespace

namespace {

using mgrtest::Inst;

// A display command of instance 0 under its own name (a link in the root).
Result show(Inst &in, const std::string &name, const std::vector<std::string> &args, const std::string &input = "",
            const Env &more = {}) {
    return in.display(name, args, 0, input, more);
}

TEST(DisplayMgr, DeviceBySerialAndLdevFindsItsGroup) {
    Inst in;
    ASSERT_EQ(in.start().status, 0);
    // LDEV 0x100 of 64015 is one1 of group one: the group and device come
    // from the manager and the pair display shows the local volume.
    Result r = show(in, "vpshow", {"-d", "64015", "256", "-l"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "one\tone1(L)")) << r.out;
    EXPECT_FALSE(has(r.err, "Could not find a group")) << r.err;
    r = show(in, "vpshow", {"-d", "64015", "0x102"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.err, "Could not find a group on configuration file for this LDEV.(Port# ?,Seq# 64015,LDEV# "
                           "258,mun# 0)\n")) << r.err;
    // A host disk by its device path maps to its volume; a name that is no disk to nothing (-29).
    r = show(in, "vpshow", {"-d", "/dev/sim/64015-0100", "-l"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "one\tone1(L)")) << r.out;
    r = show(in, "vpshow", {"-d", "/dev/sim/none"});
    EXPECT_EQ(r.status, 256 - 29) << r.err;
}

}  // namespace

namespace {

using mgrtest::Inst;

constexpr const char *DISPLAY_ARRAYS = "tests/fixtures/display/arrays.scn";

// Logins are asked for before anything is shown; a discovery of the host's
// devices logs nobody in.
TEST(DisplayMgr, LoginBeforeTheDisplay) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start().status, 0);
    Result r = show(in, "arrscan", {"-find", "inst"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "User for Serial#")) << r.out << r.err;
    r = show(in, "vpshow", {"-g", "three", "-l"}, "alice\nsecret\n");
    EXPECT_TRUE(has(r.out + r.err, "User for Serial#[64016] : ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Password : ")) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;   // logged in; the local volume is shown
    // The login is kept in the user file: the next command asks nothing.
    r = show(in, "vpshow", {"-g", "three", "-l"});
    EXPECT_FALSE(has(r.out + r.err, "User for Serial#")) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// An array marked login-required tells its hosts so (its command device's
// attributes), whatever attribute its scenario gives: the command logs in
// and is served, as on an array with attribute 0x50.
TEST(DisplayMgr, LoginRequiredAloneMakesALoginArray) {
    std::string scn = slurp(src(DISPLAY_ARRAYS));
    const size_t at = scn.find("attr 0x50\n");
    ASSERT_NE(at, std::string::npos);
    scn.replace(at, 10, "attr 0x80\nlogin-required\n");
    TempRoot t;
    t.write("arrays.scn", scn);
    std::string up;   // the scenario as a path from the source tree
    for (char c : src("")) if (c == '/') up += "../";
    Inst in("", true, up + t.file("arrays.scn").substr(1));
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    Result r = show(in, "vpshow", {"-g", "three", "-l"}, "alice\nsecret\n");
    EXPECT_TRUE(has(r.out, "User for Serial#[64016] : ")) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "three\ttri1(L) ")) << r.out;
}

// A scenario loaded again while the manager runs keeps what the running
// hosts hold: the manager's command block addresses and the stored login's
// session, so the next commands need neither a restart nor a new login.
TEST(DisplayMgr, ReloadOfTheScenarioKeepsTheHostsSessions) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start().status, 0);
    Result r = show(in, "vpshow", {"-g", "three", "-l"}, "alice\nsecret\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string before = r.out.substr(r.out.find('\n') + 1);   // after the login prompt
    ASSERT_EQ(in.sim().ctl("load " + src(DISPLAY_ARRAYS)).status, 0);
    r = show(in, "vpshow", {"-g", "three", "-l"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "User for Serial#")) << r.out << r.err;
    EXPECT_EQ(r.out, before);
    r = show(in, "vpshow", {"-g", "one", "-l"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The kept addresses are state: a state file holds them.
    const std::string state = in.sim().ctl("state").out;
    EXPECT_TRUE(has(state, "lba 0 ")) << state;
}

// 64016's command device has attribute 0x10: its manager says it checks
// resource groups, and a command that attaches takes that from it. The check
// of a group's volumes against a user map of unit 0: one's volumes (64015)
// are in group 0, hg1 (420123, a unit without a login) in group 6. The
// LDEV-to-LUN search skips a LUN whose port or LDEV group the login lacks.
TEST(DisplayMgr, ResourceGroupChecksWhenTheManagerSaysSo) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start().status, 0);
    struct {
        std::vector<std::string> args;
        const char *out;
    } checks[] = {
        {{"one", "0"}, "rc=0\n"},
        {{"one", "5"}, "rc=-55\n"},
        {{"hg", "0", "6"}, "rc=-55\n"},
    };
    for (auto &c : checks) {
        std::vector<std::string> args{"target-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(in.prog("tests/progs/evtcli", args).out, c.out) << c.args[0] << " " << c.args[1];
    }
    // (the login is kept in the root's user file: each user's ends with a logout)
    const std::string units = "units=0:64015,1:64016:login,2:420123";
    auto search_as = [&](const std::string &user) {
        Result r = in.prog("tests/progs/reqtest", {units, "login=0", "user=" + user, "password=secret", "searchlun",
                                                   "unit=1", "port=1", "ldev=512", "target=0", "maxt=0", "maxl=7"});
        EXPECT_TRUE(has(in.prog("tests/progs/reqtest", {units, "logout"}).out, "logout=0")) << user;
        return r.out;
    };
    std::string out = search_as("eve");
    EXPECT_TRUE(has(out, "rc=0 serial=0 ldev=512 port= unit=1 target=-1 lun=-1 ")) << out;
    out = search_as("alice");
    EXPECT_TRUE(has(out, "rc=0 serial=0 ldev=512 port= unit=1 target=0 lun=1 ")) << out;
}

// The port's loop address and the manager's Fibre table bound the target ID.
// A Fibre loop port (tests/fixtures/two-arrays.scn: CL1-A of 64015 has
// AL-PA 0xEF, loop ID 0). The host addresses its LUs with the target its
// conversion table gives that AL-PA, 1 in table 2 (the manager's default)
// and 0 in table 1; arraysim answers by port and LU whatever the table.
TEST(DisplayMgr, FibreLoopPortScan) {
    Inst in("KLIVM_MON\n127.0.0.1 " + std::to_string(mgrtest::free_udp_port()) +
                " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n",
            false, "tests/fixtures/two-arrays.scn");
    for (const char *table : {"2", "1"}) {
        ASSERT_EQ(in.start({"0"}, {{"KLIVMFCTBL", table}}).status, 0) << in.startup_log();
        const std::string t = table[0] == '2' ? "1" : "0";
        Result r = show(in, "arrscan", {"-p", "CL1-A"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string c = table[0] == '2' ? " 5" : " 0";
        EXPECT_EQ(lines_of(r.out),
                  (std::vector<std::string>{
                      "PORT# /ALPA/C,TID#, LU#.Num(LDEV#....)...P/S, Status,Fence, LDEV#,P-Seq#,P-LDEV#",
                      "CL1-A   /ef/" + c + ",  " + t + ",   0.1(511)...........SMPL  ----  ------ -----, -----  -----",
                      "CL1-A   /ef/" + c + ",  " + t + ",   1.1(256)...........SMPL  ----  ------ -----, -----  -----",
                      "CL1-A   /ef/" + c + ",  " + t + ",   2.1(257)...........SMPL  ----  ------ -----, -----  -----"}))
            << "table " << table << "\n" << r.out << r.err;
        // One LU at the port's target; another target is none of this port's.
        r = show(in, "arrscan", {"-p", "CL1-A", "-t", t, "-l", "1"});
        EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out << r.err;
        r = show(in, "arrscan", {"-p", "CL1-A", "-t", table[0] == '2' ? "0" : "1", "-l", "1"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(in.prog("bin/klivmshutdown", {"0"}).status, 0);
    }
}

TEST(DisplayMgr, PortBounds) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start({"0"}, {{"KLIVMFCTBL", "2"}}).status, 0);
    struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        // (the port name is printed as the manager names it: "CL1-B " with its blank)
        {{"-p", "CL1-B", "-t", "100"}, 253, "arrscan: requires '-p CL1-B  -t 0...30 -l 0' as argument for RAID port.\n"},
        {{"-p", "CL1-D", "-t", "100"}, 253, "arrscan: requires '-p CL1-D  -t 0...15 -l 0' as argument for RAID port.\n"},
        {{"-p", "CL1-D", "-t", "3", "-l", "8"}, 253, "arrscan: requires '-p CL1-D  -t 3 -l 0...7' as argument for RAID port.\n"},
        {{"-p", "CL1-C"}, 0,
         "arrscan: The SCSI(Fibre) adapter isn't installed, or NO Luns is assigned for the specified port(CL1-C ).\n"},
        // nothing shown behind the port, but a discovery still runs
        {{"-p", "CL1-C", "-find"}, 0,
         "arrscan: The SCSI(Fibre) adapter isn't installed, or NO Luns is assigned for the specified port(CL1-C ).\n"},
        {{"-p", "CL1-D", "-s", "99999"}, 256 - 37, ""},
        {{"-p", "CL1-D"}, 0, ""},
        {{"-p", "CL1-B", "-t", "30"}, 0, ""},
        // CL1-A holds the command device at LU 0: the port-flag read still
        // finds the port without an LDEV there.
        {{"-p", "CL1-A", "-t", "20"}, 253, "arrscan: requires '-p CL1-A  -t 0...15 -l 0' as argument for RAID port.\n"},
        // Its resource group (5) is no user's: 64015 needs no login, so nobody
        // holds a record for it, while 64016's login turns the checks on.
        {{"-p", "CL1-A"}, 256 - 55, "arrscan: [EX_EGPERM] Permission denied with the Resource Group\n"},
    };
    for (auto &c : cases) {
        Result r = show(in, "arrscan", c.args, "alice\nsecret\n");
        EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << c.args[1] << "\n" << r.err;
    }
}

}  // namespace

namespace {

// The pair status and LDEV requests of a group through the manager and the
// simulator's pair model.
TEST(PairQueries, StatusAndLdevOfAGroup) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start().status, 0);
    Result r = in.prog("tests/progs/grpcli", {"status", "one"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    // one1: P-VOL of a suspended pair, fence DATA.
    EXPECT_TRUE(has(r.out, "dev=one1 rc=0,0 ldevs=1 first=256 alpa=0 raw=4 class=3 attr=0 fence=2 own=64015 "
                           "partner=64016 ctg=")) << r.out;
    // one2: asynchronous: the group form reads fence ASYNC (4), CTG 7.
    EXPECT_TRUE(has(r.out, "dev=one2 rc=0,0 ldevs=1 first=257 alpa=0 raw=2 class=2 attr=0 fence=4 own=64015 "
                           "partner=64016 ctg=7\n")) << r.out;
}

}  // namespace

namespace {

// The words "key=value" of one output line.
std::map<std::string, std::string> words_of(const std::string &line) {
    std::map<std::string, std::string> m;
    size_t i = 0;
    while (i < line.size()) {
        size_t e = line.find(' ', i);
        if (e == std::string::npos) e = line.size();
        std::string w = line.substr(i, e - i);
        size_t eq = w.find('=');
        if (eq != std::string::npos) m[w.substr(0, eq)] = w.substr(eq + 1);
        i = e + 1;
    }
    return m;
}

// The line of device dev in grpcli's output.
std::map<std::string, std::string> device_fields(const std::string &out, const std::string &dev) {
    size_t at = out.find("dev=" + dev + " ");
    if (at == std::string::npos) return {};
    return words_of(out.substr(at, out.find('\n', at) - at));
}

// What the simulator answers in SHOWPAIR and GETLDEV replies, through the
// manager and the client decoders into the pair volume record: the codes of
// the display columns, the virtual identities of a volume and its partner
// (seen from both halves of one pair), its WWNs, the external LUN mapped to
// it, and the resource groups of the port, the host-group port and the LDEV.
TEST(PairQueries, SimulatorRepliesDecodeIntoTheRecord) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start().status, 0);
    struct {
        const char *group, *dev, *field, *want;
    } cases[] = {
        // one1: P-VOL of 64015 0x100, every code set by the scenario.
        {"one", "one1", "getldev", "0"},
        {"one", "one1", "extkind", "1"},
        {"one", "one1", "ext", "0:420123:33"},   // the identifier of 420123's LDEV 0x21 decodes
        {"one", "one1", "wwn", "50060e8000000001"},
        {"one", "one1", "lunwwn", "60060e80000000000000fa0f00000100"},
        {"one", "one1", "portrsg", "5"},
        {"one", "one1", "hgrsg", "0"},
        {"one", "one1", "ldevrsg", "0"},
        {"one", "one1", "vid", "777001:16"},     // GETLDEV, then SHOWPAIR: the same identity
        {"one", "one1", "showpair", "0"},
        {"one", "one1", "raw", "4"},
        {"one", "one1", "rate", "42"},
        {"one", "one1", "access", "2"},
        {"one", "one1", "mode", "3"},
        {"one", "one1", "guard", "33"},
        {"one", "one1", "pool", "9"},
        {"one", "one1", "x163", "99"},
        {"one", "one1", "pcode", "1"},
        {"one", "one1", "mwx", "4"},
        {"one", "one1", "pvid", "777002:32"},
        {"one", "one1", "rcode", "1"},
        {"one", "one1", "wcode", "2"},
        {"one", "one1", "statext", "192"},
        {"one", "one1", "qm", "3"},
        {"one", "one1", "dm", "2"},
        {"one", "one1", "pr", "1"},
        // one2: a pair with the defaults; no identity, no external LUN; the
        // host marks the WWNs the array left empty.
        {"one", "one2", "rate", "0"},
        {"one", "one2", "access", "0"},
        {"one", "one2", "guard", "0"},
        {"one", "one2", "mwx", "0"},
        {"one", "one2", "vid", "-"},
        {"one", "one2", "pvid", "-"},
        {"one", "one2", "ext", "-1:0:0"},
        {"one", "one2", "extkind", "0"},
        {"one", "one2", "wwn", "ff00000000000000"},
        {"one", "one2", "portrsg", "5"},
        {"one", "one2", "ldevrsg", "0"},
        {"one", "one2", "ctg", "7"},
        // tri1: the S-VOL of the same pair on 64016 reports the same codes,
        // its own identity and the P-VOL's as its partner's.
        {"three", "tri1", "raw", "4"},
        {"three", "tri1", "rate", "42"},
        {"three", "tri1", "qm", "3"},
        {"three", "tri1", "guard", "0"},
        {"three", "tri1", "vid", "777002:32"},
        {"three", "tri1", "pvid", "777001:16"},
        // hg1: a LUN behind host group 3 of port 2 of 420123.
        {"hg", "hg1", "hgrsg", "11"},
        {"hg", "hg1", "portrsg", "0"},
        {"hg", "hg1", "ldevrsg", "6"},
        {"hg", "hg1", "raw", "0"},
        {"hg", "hg1", "rate", "0"},
    };
    std::map<std::string, std::string> out;
    for (const char *g : {"one", "three", "hg"}) {
        Result r = in.prog("tests/progs/grpcli", {"fields", g});
        ASSERT_TRUE(has(r.out, "rc=0\n")) << g << r.out << r.err;
        out[g] = r.out;
    }
    for (auto &c : cases) {
        auto f = device_fields(out[c.group], c.dev);
        EXPECT_EQ(f[c.field], c.want) << c.dev << " " << c.field << "\n" << out[c.group];
    }
    // A pair's codes change while the hosts run.
    ASSERT_EQ(in.sim().ctl("pair set 64015 0x101 rate=7 qm=1").status, 0);
    auto one2 = device_fields(in.prog("tests/progs/grpcli", {"fields", "one"}).out, "one2");
    EXPECT_EQ(one2["rate"], "7");
    EXPECT_EQ(one2["qm"], "1");
}

// The new scenario words survive the simulator's state file: written back
// as read (a simulator of its own, so that no manager's exchange meets the reload).
TEST(PairQueries, ScenarioWordsSurviveTheState) {
    TempRoot root;
    Sim sim(root, src(DISPLAY_ARRAYS));
    ASSERT_TRUE(sim.ready());
    auto model = [&] {
        std::string kept, text = sim.ctl("state").out;
        for (const std::string &l : lines_of(text))
            for (const char *w : {"half ", "volume ", "rsgroup ", "altpair "})
                if (l.rfind(w, 0) == 0) kept += l + "\n";
        return kept;
    };
    const std::string before = model();
    EXPECT_TRUE(has(before, "volume 256 guard=33 wwn=50060e8000000001 lunwwn=60060e80000000000000fa0f00000100 ext=1 "
                            "extvol=420123:33\n")) << before;
    EXPECT_TRUE(has(before, "rsgroup port 0 5\n")) << before;
    EXPECT_TRUE(has(before, "rsgroup hg 2 3 11\n")) << before;
    EXPECT_TRUE(has(before, " rate=42 access=2 mode=3 pool=9 b163=99 pcode=1 mwx=4 rcode=1 wcode=2 statext=192 qm=3 "
                            "dm=2 pr=1\n")) << before;
    root.write("saved.scn", sim.ctl("state").out);
    ASSERT_EQ(sim.ctl("load " + root.file("saved.scn")).status, 0);
    EXPECT_EQ(model(), before);
    // Malformed lines are refused with their line number.
    for (const char *bad : {"volume 0x100 wwn=0102", "volume 0x100 extvol=5", "volume 0x100 colour=1",
                            "rsgroup hg 2 255 1", "rsgroup port 256 1", "pair 0x100 64016 0x200 qm=256"}) {
        root.write("bad.scn", std::string("array 1\nldev 0x100\n") + bad + "\n");
        Result r = sim.ctl("load " + root.file("bad.scn"));
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_TRUE(has(r.out + r.err, "line 3")) << bad << "\n" << r.out << r.err;
    }
}

}  // namespace

namespace {

// Standard error without the finish callback's pointer to the command log
// (its path names the temporary root and the host).
std::string without_log_pointer(const std::string &err) {
    const std::string mark = "Refer to the command log(";
    size_t at = err.find(mark);
    if (at == std::string::npos || (at > 0 && err[at - 1] != '\n')) return err;
    size_t end = err.find('\n', at);
    return err.substr(0, at) + (end == std::string::npos ? "" : err.substr(end + 1));
}

// Five arrays that differ in their function levels, MU counts and LUN counts
// (tests/fixtures/display/units.scn), units 0 to 4 of instance 0 in that
// order, with a group on unit 1 ("two"), unit 3 ("nl") and unit 4 ("nk").
class Units {
  public:
    Units() : in(conf(mgrtest::free_udp_port()), false, "tests/fixtures/display/units.scn") {}
    static std::string conf(int port) {
        std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\n";
        for (const char *s : {"64101", "64102", "64103", "64104", "64105"})
            c += "KLIVM_CMD\n/dev/sim/" + std::string(s) + "-01ff\n";
        const std::string peer = " 127.0.0.1 " + std::to_string(port + 1) + "\n";
        return c + "KLIVM_DEV\n"
                   "two two1 CL1-A1 0 1\n"
                   "nl  nl1  CL1-A3 0 1\n"
                   "nk  nk1  CL1-A4 0 1\n"
                   "KLIVM_INST\ntwo" + peer + "nl" + peer + "nk" + peer;
    }
    Inst in;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err, out;
    };
    // Runs each case and compares its exit code, standard error and standard output whole.
    void check(const std::vector<Case> &cases, const Env &env = {}) {
        for (auto &c : cases) {
            Result r = show(in, c.name, c.args, "", env);
            std::string line = c.name;
            for (auto &a : c.args) line += " " + a;
            EXPECT_EQ(r.status, c.status) << line << "\n" << r.out << r.err;
            EXPECT_EQ(without_log_pointer(r.err), c.err) << line;
            EXPECT_EQ(r.out, c.out) << line;
        }
    }
};

// The finish callback's line for a result.
std::string finish(const std::string &prog, const char *code) { return prog + ": " + code + "\n"; }
const char *const UNWCOD = "[EX_UNWCOD] Unknown function code";   // -18
const char *const INVARG = "[EX_INVARG] Invalid argument";        // -3
const char *const UNWCMD = "[EX_UNWCMD] Unknown command";         // -26: the module of this deliverable
const char *const ENOUNT = "[EX_ENOUNT] No such RAID unit";       // -37
const char *const INVMUN = "[EX_INVMUN] Invalid mu# with KLIV/JX or LOCREP";   // -36

std::string not_on_this_raid(int level) {
    return "arrguardscan command should not be used on this RAID(type = 0,mver = " + std::to_string(level) + ").\n" +
           finish("arrguardscan", UNWCOD);
}

// The unit views of arrguardscan: journal views need remote-copy level 9,
// pool views local-copy levels 9, 10 or 14; once the level admits the view,
// a unit without journals or pools prints nothing and ends with 0.
TEST(DisplayUnits, UnitViewsCheckTheFunctionLevels) {
    Units u;
    ASSERT_EQ(u.in.start().status, 0);
    u.check({
        {"arrguardscan", {"-v", "jnl", "-s", "64101"}, 256 - 18, not_on_this_raid(8), ""},
        {"arrguardscan", {"-v", "jnlt", "-s", "64101"}, 256 - 18, not_on_this_raid(8), ""},
        {"arrguardscan", {"-v", "jnl", "-s", "64102"}, 0, "", ""},
        {"arrguardscan", {"-v", "jnlt", "1"}, 0, "", ""},             // unit 1 by its ID
        {"arrguardscan", {"-v", "pid", "-s", "64101"}, 0, "", ""},
        {"arrguardscan", {"-v", "pid", "-s", "64104"}, 256 - 18, not_on_this_raid(0), ""},
        {"arrguardscan", {"-v", "pida", "-s", "64101"}, 256 - 18, not_on_this_raid(9), ""},
        {"arrguardscan", {"-v", "pida", "-s", "64102"}, 0, "", ""},
        {"arrguardscan", {"-v", "pids", "-s", "64101"}, 256 - 18, not_on_this_raid(9), ""},
        {"arrguardscan", {"-v", "pids", "-s", "64102"}, 0, "", ""},
        {"arrguardscan", {"-v", "pidb", "-s", "64102"}, 256 - 18, not_on_this_raid(10), ""},
        {"arrguardscan", {"-v", "pidb", "2"}, 0, "", ""},
        {"arrguardscan", {"-v", "jnl", "5"}, 256 - 37, finish("arrguardscan", ENOUNT), ""},   // no unit 5
        {"arrguardscan", {"-v", "jnl", "-s", "99999"}, 256 - 37, finish("arrguardscan", ENOUNT), ""},
    });
}

// The MU counts and function levels of the unit that vpshow and arrscan
// check before the display: local-copy level 0 (-18), an MU# beyond the
// unit's count (-3 before a port scan, -36 in the group walk). A unit whose
// identification reports no remote-copy MU# counts one.
TEST(DisplayUnits, MuCountsAndLocalCopyLevel) {
    Units u;
    ASSERT_EQ(u.in.start().status, 0);
    const std::string lrep = " command cannot be used for LOCREP that the micro code has NOT been supported LOCREP "
                             "function(type = 0,mver = 0,maxmun = 3).\n";
    const char *const header = "Group\tPairVol(L/R) (Port#,TID, LU),Seq#,LDEV#.P/S,Status,Fence,Seq#,P-LDEV# M\n";
    const std::string scan_header = "Port# ,TargetID#,Lun#...Num(LDEV#....)...P/S, Status,Fence, LDEV#,P-Seq#,P-LDEV#\n";
    u.check({
        {"vpshow", {"-g", "nl", "-l", "-IM"}, 256 - 18, "vpshow" + lrep + finish("vpshow", UNWCOD), ""},
        {"arrscan", {"-p", "CL1-A", "-s", "64104", "-IM"}, 256 - 18, "arrscan" + lrep + finish("arrscan", UNWCOD), ""},
        // the remote-copy kind on the unit of local-copy level 0 is fine
        {"arrscan", {"-p", "CL1-A", "-s", "64104"}, 0, "", scan_header + "CL1-A3,       0,   1....1(256)...........SMPL  ----  ------ -----, -----  -----\n"},
        // an MU# given with -F bypasses the function check; the walk checks it
        {"vpshow", {"-g", "nl", "-l", "-FLREP", "3"}, 256 - 36, finish("vpshow", INVMUN), ""},
        // two remote-copy MU#s on unit 1
        {"arrscan", {"-p", "CL1-A", "-s", "64102", "-m", "2"}, 253,
         "arrscan: requires '-m 0...1' as argument for MUN#.\n" + finish("arrscan", INVARG), ""},
        {"arrscan", {"-p", "CL1-A", "-s", "64102", "-m", "1"}, 0, "", scan_header + "CL1-A1,       0,   1....1(256)...........SMPL  ----  ------ -----, -----  -----\n"},
        {"vpshow", {"-g", "two", "-l", "-FKLIV", "2"}, 256 - 36, finish("vpshow", INVMUN), ""},
        {"vpshow", {"-g", "two", "-l", "-FKLIV", "1"}, 0, "",
         std::string(header) + "-----\t-----(L)    (CL1-A1, 0,   1)64102   256.SMPL  ---- ------,----- ----- -\n"},
        // unit 4: one remote-copy MU#
        {"arrscan", {"-p", "CL1-A", "-s", "64105", "-m", "1"}, 253,
         "arrscan: requires '-m 0...0' as argument for MUN#.\n" + finish("arrscan", INVARG), ""},
        {"vpshow", {"-g", "nk", "-l", "-FKLIV", "1"}, 256 - 36, finish("vpshow", INVMUN), ""},
        {"vpshow", {"-g", "nk", "-l"}, 0, "",
         std::string(header) + "nk\tnk1(L)      (CL1-A4, 0,   1)64105   256.SMPL  ---- ------,----- ----- -\n"},
    });
}

// Fibre table 4: the highest target ID of a Fibre port comes from its LUN
// count (of the port, or of a host-group port when the word names a host
// group); a unit whose host-group ports hold more LUNs than its ports
// refuses a host-group port word.
TEST(DisplayUnits, PortLunCounts) {
    Units u;
    ASSERT_EQ(u.in.start({"0"}, {{"KLIVMFCTBL", "4"}}).status, 0);
    const std::string bad = finish("arrscan", INVARG);
    u.check({
        // unit 0: 16 LUNs on a port (highest target ID 1), 8 on a host-group port (0); LUNs up to 7
        {"arrscan", {"-p", "CL1-B", "-s", "64101", "-t", "2"}, 253,
         "arrscan: requires '-p CL1-B  -t 0...1 -l 0' as argument for RAID port.\n" + bad, ""},
        {"arrscan", {"-p", "CL1-B-1", "-s", "64101", "-t", "1"}, 253,
         "arrscan: requires '-p CL1-B-1 -t 0...0 -l 0' as argument for RAID port.\n" + bad, ""},
        {"arrscan", {"-p", "CL1-B", "-s", "64101", "-t", "1", "-l", "8"}, 253,
         "arrscan: requires '-p CL1-B  -t 1 -l 0...7' as argument for RAID port.\n" + bad, ""},
        {"arrscan", {"-p", "CL1-B", "-s", "64101", "-t", "1", "-l", "7"}, 0, "", ""},
        {"arrscan", {"-p", "CL1-B-1", "-s", "64101", "-t", "0"}, 0, "", ""},
        // table 4 gives a loop address no target ID: without -t nothing is bounded
        {"arrscan", {"-p", "CL1-B", "-s", "64101"}, 0, "", ""},
        // unit 2: 32 LUNs on a host-group port, 8 on a port
        {"arrscan", {"-p", "CL1-B-1", "-s", "64103", "-t", "0"}, 253,
         "arrscan: unable to specify 'CL1-B2-1' as a port of RAID.\n" + bad, ""},
        {"arrscan", {"-p", "CL1-B", "-s", "64103", "-t", "0"}, 0, "", ""},
    });
}

}  // namespace

namespace {

// The optional columns of vpshow from what the simulator answers: CTG, JID
// (the active-active attribute), the external LUN (EM kind, E-Seq#, E-LDEV#)
// or with -fr the real ID (the virtual identity), and the R/W, QM, DM, P and
// PR letters of the codes.
TEST(DisplayMgr, OptionalColumnsOfAPair) {
    Inst in("", true, DISPLAY_ARRAYS);
    ASSERT_EQ(in.start().status, 0);
    const std::string login = "alice\nsecret\n";   // 64016 of the group's peer wants a login
    Result r = show(in, "vpshow", {"-g", "one", "-l", "-fe"}, login);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "User for Serial#[64016] : Password : \n"   // the login is kept for the next command
              "Group\tPairVol(L/R) (Port#,TID, LU),Seq#,LDEV#.P/S,Status,Fence,Seq#,P-LDEV# M CTG JID AP EM       "
              "E-Seq# E-LDEV# R/W QM DM P PR\n"
              "one\tone1(L)     (CL1-A , 0,   1)64015   256.P-VOL PSUS DATA  ,64016   512 -   -   3  -  V       "
              "420123      33 L/R AA D  N D\n"
              "one\tone2(L)     (CL1-A , 0,   2)64015   257.P-VOL PAIR ASYNC ,64016   513 -   7   -  -  -            "
              "-       - -/- -  -  - -\n");
    // -fr: the real ID; -fc: the copy rate in the partner column.
    r = show(in, "vpshow", {"-g", "one", "-l", "-fer", "-fc"}, login);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Group\tPairVol(L/R) (Port#,TID, LU),Seq#,LDEV#.P/S,Status,Fence,   %,P-LDEV# M CTG JID AP AK       "
              "R-Seq# R-LDEV# R/W QM DM P PR\n"
              "one\tone1(L)     (CL1-A , 0,   1)64015   256.P-VOL PSUS DATA  ,   42   512 -   -   3  -  -       "
              "777001      16 L/R AA D  N D\n"
              "one\tone2(L)     (CL1-A , 0,   2)64015   257.P-VOL PAIR ASYNC ,    0   513 -   7   -  -  -            "
              "-       - -/- -  -  - -\n");
}

}  // namespace
