// Debug package and debug control requests between real processes: a small
// manager (h7_dgmgr) with the debug package and the L_DEBUG handler, and a
// client (h7_dgcli) that runs the control program's debug functions and the
// command's debug package, each in a temporary installation root. With -c
// the manager reads a real configuration against the array simulator.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "harness.h"
#include "platform/klivdg.h"

namespace {

std::string mgr_bin() { return e2e::bin("tests/progs/h7_dgmgr"); }
std::string cli_bin() { return e2e::bin("tests/progs/h7_dgcli"); }

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string host() { return get_hostname(); }

struct Mgr {
    e2e::TempRoot root;
    e2e::Env env;
    std::unique_ptr<e2e::Proc> proc;
    std::string logdir;

    explicit Mgr(e2e::Env extra = {}) {
        env = {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "7"}};
        for (auto &[k, v] : extra) env[k] = v;
    }
    // Starts the manager; false when it did not get ready.
    bool start(const std::vector<std::string> &args = {}) {
        std::vector<std::string> argv{mgr_bin()};
        argv.insert(argv.end(), args.begin(), args.end());
        proc = std::make_unique<e2e::Proc>(argv, env);
        bool ok = e2e::wait_for([&] { return proc->out().find("READY ") != std::string::npos || !proc->alive(); },
                                10000);
        std::string out = proc->out();
        size_t at = out.find("READY ");
        if (!ok || at == std::string::npos) return false;
        logdir = out.substr(at + 6, out.find('\n', at) - at - 6);
        return true;
    }
    e2e::Result cli(std::vector<std::string> steps, e2e::Env extra = {}) {
        steps.insert(steps.begin(), cli_bin());
        e2e::Env e = env;
        for (auto &[k, v] : extra) e[k] = v;
        return e2e::run(steps, e);
    }
    std::string startlog() const {
        return root.read("KLIVM/log/curlog/klivm_" + host() + "_log.txt");
    }
    std::string mgrlog() const {
        std::ifstream f(logdir + "/klivm_log.txt");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

std::string slurp(const std::string &p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(DebugPackage, ManagerStartEmptiesItsLogDirectory) {
    Mgr m;
    std::string dir = m.root.path() + "/KLIVM/log/curlog/klivmlog_" + host();
    m.root.write("KLIVM/log/curlog/klivmlog_" + host() + "/stale.txt", "old run\n");
    ASSERT_TRUE(m.start()) << m.proc->err();
    EXPECT_EQ(m.logdir, dir);
    EXPECT_FALSE(exists(dir + "/stale.txt"));
    EXPECT_TRUE(exists(dir + "/klivm_" + std::to_string(m.proc->pid()) + "_trc.txt"));
    EXPECT_NE(m.startlog().find("Fibre address conversion TBL has been set to '2'\n"), std::string::npos)
        << m.mgrlog();
    EXPECT_NE(m.mgrlog().find("h7dgmgr: main loop\n"), std::string::npos);
    EXPECT_EQ(m.mgrlog().find("WARNING"), std::string::npos);

    // A log root given by KLIVM_LOG is placed under the installation root.
    Mgr m2(e2e::Env{{"KLIVM_LOG", "/var/mylogs"}});
    ASSERT_TRUE(m2.start()) << m2.proc->err();
    EXPECT_EQ(m2.logdir, m2.root.path() + "/var/mylogs/klivmlog_" + host());
}

TEST(DebugPackage, ManagerEnvironmentChecks) {
    struct Case {
        const char *var, *value, *message;
    } refused[] = {
        {"KLIVM_TRCLVL", "16", "[ERROR]: requires '0 <= level <= 15' as environment variable(KLIVM_TRCLVL)\n"},
        {"KLIVMFCTBL", "5", "[ERROR]: requires '0 <= FCTBLNO < 5' as environment variable(KLIVMFCTBL)\n"},
        {"KLIVMFCTBL", "-1", "[ERROR]: requires '0 <= FCTBLNO < 5' as environment variable(KLIVMFCTBL)\n"},
        {"KLIVM_TRCSZ", "0", "[ERROR]: requires 'size > 0' as environment variable(KLIVM_TRCSZ)\n"},
        {"KLIVM_LOGSZ", "x", "[ERROR]: requires 'size > 0' as environment variable(KLIVM_LOGSZ)\n"},
    };
    for (auto &c : refused) {
        Mgr m(e2e::Env{{c.var, c.value}});
        auto r = e2e::run({mgr_bin()}, m.env, "", 10000);
        EXPECT_EQ(r.status, 2) << c.var << "=" << c.value;
        EXPECT_NE(m.startlog().find(c.message), std::string::npos) << c.var << "=" << c.value << "\n"
                                                                   << m.startlog();
    }

    // Tracing off by a negative level; the maintenance warning is printed.
    Mgr m(e2e::Env{{"KLIVM_TRCLVL", "-1"}, {"KLIVMFCTBL", "4"}});
    ASSERT_TRUE(m.start()) << m.proc->err();
    auto r = m.cli({"mgr", "facts"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("mgr on=0 buf=1 level=4 size=1024 cats=512"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fctbl=4"), std::string::npos) << r.out;
    EXPECT_NE(m.startlog().find("/*  The internal trace control parameters of the KLIV manager are changed.  */\n"),
              std::string::npos);
}

TEST(DebugControl, ClientTraceSettingsReachCommands) {
    Mgr m;
    ASSERT_TRUE(m.start()) << m.proc->err();

    // Reading changes nothing; the manager's defaults: level 4, every category.
    auto r = m.cli({"cli", "cli", "on", "7", "size", "2048", "cli", "off"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("cli on=1 buf=1 level=4 size=1024 cats=512 mask0=ff logdir=" + m.logdir + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("cli on=1 buf=1 level=7 size=2048"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cli on=0 buf=1 level=7 size=2048"), std::string::npos) << r.out;

    // Tracing off: a command creates no trace file.
    r = m.cli({"trace", "4", "quiet"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("on=0 level=7 limit=2097152"), std::string::npos) << r.out;

    // On at level 4: a level-5 line is filtered, a level-4 line lands in the
    // command's own file in the manager's log directory.
    r = m.cli({"cli", "on", "4", "mask", "all"});
    ASSERT_EQ(r.status, 0);
    r = m.cli({"trace", "5", "entry-line"});
    std::string path = r.out.substr(r.out.find("path=") + 5);
    path = path.substr(0, path.find(' '));
    EXPECT_FALSE(exists(path)) << r.out;
    r = m.cli({"trace", "4", "outcome-line"});
    path = r.out.substr(r.out.find("path=") + 5);
    path = path.substr(0, path.find(' '));
    EXPECT_EQ(path.rfind(m.logdir + "/klivc_", 0), 0u) << path;
    EXPECT_NE(slurp(path).find("outcome-line\n"), std::string::npos) << r.out << r.err;

    // The command's own size wins over the manager's.
    r = m.cli({"trace", "4", "x"}, {{"KLIVC_TRCSZ", "512"}});
    EXPECT_NE(r.out.find("limit=524288"), std::string::npos) << r.out;
    r = m.cli({"trace", "4", "x"}, {{"KLIVC_TRCSZ", "0"}});
    EXPECT_NE(r.out.find("trace init failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[ERROR]: requires 'size > 0' as environment variable(KLIVC_TRCSZ)"), std::string::npos);

    // Manager side: the level changes, the size is only reported.
    r = m.cli({"mgr", "on", "6", "mask", "none", "mgr"});
    EXPECT_NE(r.out.find("mgr on=1 buf=1 level=6 size=1024 cats=0"), std::string::npos) << r.out;
}

TEST(DebugControl, TraceDirectoryOthersCanWriteIsBypassed) {
    Mgr m;
    ASSERT_TRUE(m.start()) << m.proc->err();
    ASSERT_EQ(chmod(m.logdir.c_str(), 0777), 0);
    auto r = m.cli({"trace", "4", "kept-out"});
    std::string path = r.out.substr(r.out.find("path=") + 5);
    path = path.substr(0, path.find(' '));
    EXPECT_FALSE(exists(path)) << r.out;
    EXPECT_NE(r.err.find("kept-out"), std::string::npos) << r.err;
}

TEST(DebugControl, MaintenanceRequestsAndRefusals) {
    Mgr m(e2e::Env{{"KLIVM_EVERYCLI", "1"}});
    ASSERT_TRUE(m.start()) << m.proc->err();
    auto r = m.cli({"facts", "sub", "12", "facts", "cmddev", "0", "host", "nogroup", "eio", "detach"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("facts units=-1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sub 12 rc=-1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cmc_debugf error"), std::string::npos);
    EXPECT_NE(r.out.find("cmddev rc=0 name=[] new=[] counts=0,0,0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("host rc=0 addr=[] serv=[]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("eio rc=0"), std::string::npos);
    EXPECT_NE(r.out.find("detach rc=0"), std::string::npos);
    EXPECT_TRUE(e2e::wait_for([&] { return m.mgrlog().find("h7dgmgr: release_all_lba") != std::string::npos; }));
    EXPECT_NE(m.mgrlog().find("h7dgmgr: sc_set_eio(1)"), std::string::npos);

    // Another user may read the trace settings but not change the manager's
    // state.
    if (geteuid() == 0) {
        chmod(m.root.path().c_str(), 0755);
        r = m.cli({"as", "65534", "cli", "eio", "shutdown", "cmddev", "0", "chg"});
        EXPECT_NE(r.out.find("cli on=1"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("eio rc=-1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("shutdown rc=-1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("cmddev rc=-1"), std::string::npos) << r.out;
        EXPECT_TRUE(m.proc->alive());
        EXPECT_NE(m.mgrlog().find("L_DEBUG : opcode = 10 refused for uid 65534"), std::string::npos)
            << m.mgrlog();
    }

    // Shutdown answers first, then the manager ends on its signal handler.
    r = m.cli({"shutdown"});
    EXPECT_NE(r.out.find("shutdown rc=0"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(e2e::wait_for([&] { return !m.proc->alive(); }));
    EXPECT_NE(m.mgrlog().find("Received signal(SIG=15)\n"), std::string::npos) << m.mgrlog();
}

// ---- A manager with a real configuration --------------------------------------------
//
// tests/fixtures/dgctl: unit 0 (array 64015) has the alternates 01ff, 01ff.1
// (the same LDEV on another path) and 01fe (attribute 0x50); instance 3
// holds an address on it too. Unit 1 (array 420123) has one command device
// in protection mode. Group oradb has two remote hosts, sales one.

namespace {

const std::string U0A = "/dev/sim/64015-01ff", U0B = "/dev/sim/64015-01ff.1", U0C = "/dev/sim/64015-01fe";
const std::string U1 = "/dev/sim/420123-007f";

struct CfgMgr {
    Mgr m;
    e2e::Sim sim;

    explicit CfgMgr(const std::string &conf = slurp(e2e::src("tests/fixtures/dgctl/klivm.conf")),
                    e2e::Env extra = {})
        : m(extra), sim(m.root, e2e::src("tests/fixtures/dgctl/arrays.scn")) {
        m.root.write("etc/klivm.conf", conf);
        for (auto &[k, v] : sim.env()) m.env[k] = v;
        m.env["KLIVM_EVTLOG_FILE"] = m.root.file("evt.log");
    }
    bool start() { return sim.ready() && m.start({"-c"}); }
    // The lines of one client run.
    std::vector<std::string> cli(std::vector<std::string> steps, e2e::Result *res = nullptr) {
        e2e::Result r = m.cli(std::move(steps));
        if (res) *res = r;
        std::vector<std::string> v;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    size_t simlines(const std::string &has) const { return sim.log(has).size(); }
};

// A field of a "raw" line: the text after "key=" up to the next blank.
std::string val(const std::string &line, const std::string &key) { return e2e::field(line, "", key); }

uint32_t flags_of(const std::string &line) { return (uint32_t)std::stoul(val(line, "flags"), nullptr, 16); }

// The service text the reply gives for a port: its name in the services
// database, else the number.
std::string serv_text(int port) {
    struct servent *se = getservbyport(htons((uint16_t)port), nullptr);
    return se ? std::string(se->s_name).substr(0, 30) : std::to_string(port);
}

}  // namespace

// Sub-codes 6 and 7 on a real unit table: the current command device with the
// instance counts the array reported, the protection-mode marker, the switch
// through the alternates (wrapping round, the next exchange really going to
// the new device), and the manager flags that a command device with
// attribute 0x10 sets for good once it is current.
TEST(DgctlConfigured, CommandDeviceShowAndSwitch) {
    CfgMgr c;
    ASSERT_TRUE(c.start()) << c.m.proc->out() << c.m.proc->err() << c.m.startlog();
    auto l = c.cli({"raw", "6", "0", "raw", "6", "1", "cmddev", "0", "chg", "blk", "0", "0x100", "raw", "6", "0"});
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(val(l[0], "rc"), "0") << l[0];
    EXPECT_EQ(val(l[0], "cmddev"), "[" + U0A + "]") << l[0];
    // Two instances use unit 0 (this one and instance 3), one unit 1; none
    // shares this instance's number.
    auto counts = [](const std::string &line) {
        std::string t = val(line, "counts");
        return t.substr(t.find(',') + 1);
    };
    EXPECT_EQ(counts(l[0]), "2,0") << l[0];
    EXPECT_EQ(val(l[1], "cmddev"), "[" + U1 + "*]") << l[1];
    EXPECT_EQ(counts(l[1]), "1,0") << l[1];
    EXPECT_EQ(flags_of(l[0]) & 0x80010000u, 0u) << l[0];

    EXPECT_NE(l[2].find("cmddev rc=0 name=[" + U0A + "] new=[" + U0B + "] counts="), std::string::npos) << l[2];
    EXPECT_EQ(l[3], "blk rc=0");
    EXPECT_EQ(val(l[4], "cmddev"), "[" + U0B + "]") << l[4];
    // The array request went to the new alternate: the write of its command
    // block is the I/O right after the simulator saw the block.
    auto blk = c.sim.log("blk serial=64015 lba=");
    ASSERT_FALSE(blk.empty());
    EXPECT_NE(blk.back().find(" op=160 "), std::string::npos) << blk.back();
    long seq = std::stol(blk.back());
    bool found = false;
    for (auto &io : c.sim.log(" io dev="))
        if (std::stol(io) == seq + 1) {
            found = true;
            EXPECT_NE(io.find("io dev=" + U0B + " cdb=2a"), std::string::npos) << io;
        }
    EXPECT_TRUE(found);

    // On to 01fe (attribute 0x10): the flags come with the next reply and
    // stay after the switch back to the first alternate. A unit with one
    // command device switches to that one again.
    l = c.cli({"cmddev", "0", "chg", "raw", "6", "0", "raw", "7", "0", "raw", "7", "1", "facts"});
    ASSERT_EQ(l.size(), 5u);
    EXPECT_NE(l[0].find("cmddev rc=0 name=[" + U0B + "] new=[" + U0C + "] "), std::string::npos) << l[0];
    EXPECT_EQ(flags_of(l[1]) & 0x80010000u, 0x80010000u) << l[1];
    EXPECT_EQ(val(l[2], "cmddev"), "[" + U0A + "]") << l[2];
    EXPECT_EQ(flags_of(l[2]) & 0x80010000u, 0x80010000u) << l[2];
    EXPECT_EQ(val(l[3], "cmddev"), "[" + U1 + "*]") << l[3];
    EXPECT_EQ(counts(l[3]), "1,0") << l[3];
    // The client keeps the flags of its first reply, which came before the
    // switch.
    EXPECT_EQ(val(l[4], "flags"), "3") << l[4];

    // Unit IDs outside the table get empty names.
    l = c.cli({"raw", "6", "2", "raw", "7", "-1"});
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0].find("rc=0 "), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("cmddev=[] counts=0,0,0"), std::string::npos) << l[0];
    EXPECT_NE(l[1].find("cmddev=[] counts=0,0,0"), std::string::npos) << l[1];
}

// The facts of every reply follow the units of the configuration: the unit
// count, the type and version word (each byte the smallest over the units:
// 30/2 and 24/5 give 24/2) and flag 1 from a unit in protection mode.
TEST(DgctlConfigured, UnitFactsInEveryReply) {
    std::string both = slurp(e2e::src("tests/fixtures/dgctl/klivm.conf"));
    std::string one = both;
    one.erase(one.find(U1), U1.size() + 1);
    struct Case {
        const char *name;
        std::string conf;
        const char *units, *typever;
        uint32_t flags;
    } cases[] = {
        {"two units", both, "2", "1802", 3},
        {"unit 0 only", one, "1", "1e02", 2},
    };
    for (auto &k : cases) {
        CfgMgr c(k.conf);
        ASSERT_TRUE(c.start()) << k.name << c.m.startlog();
        auto l = c.cli({"raw", "2", "raw", "8", "sales", "cmddev", "0", "facts"});
        ASSERT_EQ(l.size(), 4u) << k.name;
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(val(l[i], "units"), k.units) << k.name << ": " << l[i];
            EXPECT_EQ(val(l[i], "typever"), k.typever) << k.name << ": " << l[i];
            EXPECT_EQ(flags_of(l[i]), k.flags) << k.name << ": " << l[i];
            EXPECT_EQ(val(l[i], "pid"), std::to_string(c.m.proc->pid())) << l[i];
        }
        EXPECT_EQ(val(l[3], "units"), k.units) << l[3];
        EXPECT_EQ(flags_of(l[3]), k.flags) << l[3];
    }
}

// Sub-codes 8 and 9: the group's current remote host, the switch to the next
// one (round again after the last), a group with one host that keeps it, and
// a group that does not exist.
TEST(DgctlConfigured, RemoteHostShowAndSwitch) {
    CfgMgr c;
    ASSERT_TRUE(c.start()) << c.m.startlog();
    auto l = c.cli({"host", "oradb", "chg", "raw", "8", "oradb", "raw", "9", "oradb", "host", "sales", "chg", "raw",
                    "8", "nogroup"});
    ASSERT_EQ(l.size(), 5u);
    std::string s31002 = serv_text(31002), s22 = serv_text(22);
    EXPECT_EQ(l[0], "host rc=0 addr=[127.0.0.1] serv=[" + s31002 + "] new=[::1] [" + s22 + "]");
    EXPECT_EQ(val(l[1], "addr"), "[::1]") << l[1];
    EXPECT_EQ(val(l[1], "serv"), "[" + s22 + "]") << l[1];
    EXPECT_EQ(val(l[2], "rc"), "0") << l[2];
    EXPECT_EQ(val(l[2], "addr"), "[127.0.0.1]") << l[2];
    EXPECT_EQ(val(l[2], "serv"), "[" + s31002 + "]") << l[2];
    EXPECT_EQ(l[3], "host rc=0 addr=[127.0.0.1] serv=[" + s31002 + "] new=[127.0.0.1] [" + s31002 + "]");
    EXPECT_NE(l[4].find("rc=0 "), std::string::npos) << l[4];
    EXPECT_NE(l[4].find("addr=[] serv=[]"), std::string::npos) << l[4];
}

// Sub-code 11 gives every unit's command block address back to its array;
// after sub-code 10 an exchange fails without any I/O reaching the array.
TEST(DgctlConfigured, DetachAndSimulatedEio) {
    CfgMgr c;
    ASSERT_TRUE(c.start()) << c.m.startlog();
    size_t rel0 = c.simlines("release serial=64015 "), rel1 = c.simlines("release serial=420123 ");
    auto l = c.cli({"blk", "0", "0x100", "detach"});
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "blk rc=0");
    EXPECT_EQ(l[1], "detach rc=0");
    EXPECT_EQ(c.simlines("release serial=64015 lba=36864"), rel0 + 1);
    EXPECT_EQ(c.simlines("release serial=420123 "), rel1 + 1);

    size_t io = c.simlines(" io dev=");
    l = c.cli({"eio", "blk", "0", "0x100", "blk", "1", "0x20"});
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "eio rc=0");
    EXPECT_NE(l[1], "blk rc=0");
    EXPECT_NE(l[2], "blk rc=0");
    EXPECT_EQ(c.simlines(" io dev="), io);
    EXPECT_NE(c.m.mgrlog().find("Errorno: 5 "), std::string::npos) << c.m.mgrlog();
}

// Another user may look but not switch, simulate errors or detach: nothing
// reaches the arrays and nothing changes.
TEST(DgctlConfigured, ChangesRefusedForOtherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    CfgMgr c(slurp(e2e::src("tests/fixtures/dgctl/klivm.conf")), e2e::Env{{"KLIVM_EVERYCLI", "1"}});
    ASSERT_TRUE(c.start()) << c.m.startlog();
    chmod(c.m.root.path().c_str(), 0755);
    size_t io = c.simlines(" io dev="), opens = c.simlines(" open dev=");
    auto l = c.cli({"as", "65534", "cmddev", "0", "chg", "host", "oradb", "chg", "eio", "detach"});
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1], "cmddev rc=-1 name=[" + U0A + "] new=[] counts=" + val(l[1], "counts")) << l[1];
    EXPECT_NE(l[2].find("host rc=-1 addr=[127.0.0.1] "), std::string::npos) << l[2];
    EXPECT_NE(l[2].find(" new=[] []"), std::string::npos) << l[2];
    EXPECT_EQ(l[3], "eio rc=-1");
    EXPECT_EQ(l[4], "detach rc=-1");
    EXPECT_EQ(c.simlines(" io dev="), io);
    EXPECT_EQ(c.simlines(" open dev="), opens);
    for (int sub : {7, 9, 10, 11})
        EXPECT_NE(c.m.mgrlog().find("L_DEBUG : opcode = " + std::to_string(sub) + " refused for uid 65534"),
                  std::string::npos)
            << sub;

    l = c.cli({"raw", "6", "0", "raw", "8", "oradb", "blk", "0", "0x100"});
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(val(l[0], "cmddev"), "[" + U0A + "]") << l[0];
    EXPECT_EQ(val(l[1], "addr"), "[127.0.0.1]") << l[1];
    EXPECT_EQ(l[2], "blk rc=0");
}
