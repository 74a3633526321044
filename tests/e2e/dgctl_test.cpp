// Debug package and debug control requests between real processes: a small
// manager (h7_dgmgr) with the debug package and the L_DEBUG handler, and a
// client (h7_dgcli) that runs the control program's debug functions and the
// command's debug package, each in a temporary installation root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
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
    bool start() {
        proc = std::make_unique<e2e::Proc>(std::vector<std::string>{mgr_bin()}, env);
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
