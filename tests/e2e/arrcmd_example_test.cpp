// The example dictionary of examples/arrcmd on the example site: each of its
// commands runs through the real arrcfg that klivmstart linked into
// $KLIVM_ROOT/KLIVM/etc and prints what arrcfg prints for the command line it
// stands for; its options become arrcfg's. And a file arrcmd misses is named
// in its ring log and in the command log, while the user sees the front
// end's one message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const char DICT[] = "examples/arrcmd/Arrcmd_Dic_Raid_AK.txt";

struct Row {
    std::string act, obj;
    std::vector<std::string> backend;   // the arrcfg words
};

// The CMDALIAS rows: act=,obj=,<class>,<back end>,bact=,bobj=,...
std::vector<Row> command_rows() {
    std::vector<Row> rows;
    std::istringstream in(slurp(src(DICT)));
    std::string line;
    bool cmds = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.find(',') == std::string::npos && line.find('=') == std::string::npos) {
            cmds = line == "CMDALIAS";
            continue;
        }
        if (!cmds) continue;
        std::vector<std::string> f;
        std::istringstream fs(line);
        for (std::string x; std::getline(fs, x, ',');) f.push_back(x.substr(x.find('=') + 1));
        if (f.size() < 6) continue;
        Row r{f[0], f[1], {}};
        for (const auto &w : words(f[4] + " " + f[5])) r.backend.push_back(w);
        rows.push_back(r);
    }
    return rows;
}

// Instance 0 of examples/site with the example dictionary installed.
struct Site : Inst {
    Site() : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(port()) +
                                            " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
        Result r = start({"0"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        root().write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt", slurp(src(DICT)));
    }
    Result arrcmd(const std::vector<std::string> &args, const Env &more = {}) const {
        return prog("frontend/arrcmd", args, "", more);
    }
};

TEST(ArrcmdExample, EveryRowRunsThroughTheRealArrcfg) {
    Site site;
    const std::vector<Row> rows = command_rows();
    ASSERT_GE(rows.size(), 5u);
    for (const Row &row : rows) {
        Result r = site.arrcmd({row.act, row.obj});
        const std::string what = row.act + " " + row.obj;
        EXPECT_EQ(r.status, 0) << what << r.out << r.err;
        EXPECT_EQ(r.err, "") << what;
        Result direct = site.prog("bin/arrcfg", row.backend);
        EXPECT_EQ(direct.status, 0) << what << direct.err;
        EXPECT_EQ(r.out, direct.out) << what;
    }
    Result r = site.arrcmd({"show", "system_opt"});
    EXPECT_EQ(r.out, "OPT_ID : 10 \n");
    // The option rows: -wait and -unit become arrcfg's -ptime and -u (the
    // ring log keeps the back end's words of a run traced there).
    r = site.arrcmd({"show", "last_error", "-wait", "5", "-unit", "0"}, {{"ARRCMD_LOG", "1001"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "HANDLE   SSB1")) << r.out;
    EXPECT_TRUE(has(site.root().read("KLIVM/log/arrcmd.log"), "execute prm data(arrcfg) : -a qry -o ssb -ptime 5 -u 0."));
}

TEST(ArrcmdExample, AMissingFileIsNamedInTheRingLog) {
    TempRoot root;
    const Env env{{"KLIVM_ROOT", root.path()}};
    auto arrcmd = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv{bin("frontend/arrcmd")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, env, "", 60000);
    };
    const std::string etc = root.file("KLIVM/etc/");
    root.write("KLIVM/etc/.keep", "");
    ASSERT_EQ(symlink(bin("bin/arrquery").c_str(), (etc + "arrquery").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string record;
    } cases[] = {
        {{"-h"}, "cannot open " + etc + "Arrcmd_Help_Raid_AK.txt: No such file or directory"},
        {{"show", "pool"}, "cannot open " + etc + "Arrcmd_Dic_Raid_AK.txt: No such file or directory"},
    };
    for (const auto &c : cases) {
        Result r = arrcmd(c.args);
        EXPECT_EQ(r.status, 131) << c.args[0];
        EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n") << c.args[0];
        EXPECT_TRUE(has(root.read("KLIVM/log/arrcmd.log"), c.record)) << c.record;
        // The command log of the suite's commands (no instance named: KLIVM/log).
        const std::string log = command_log(root, "KLIVM/log");
        EXPECT_TRUE(has(log, "] " + c.record + "\n")) << log;
    }
    const std::string log = command_log(root, "KLIVM/log");
    EXPECT_TRUE(has(log, "COMMAND ERROR  : EUserId for arrcmd : ")) << log;
    EXPECT_TRUE(has(log, "\nCMDLINE : arrcmd show pool\n")) << log;
    EXPECT_TRUE(has(log, "[arrcmd][exit(131)]\n")) << log;
    // A login's secrets stay out of it.
    arrcmd({"-login", "alice", "s3cret", "show", "pool"});
    EXPECT_FALSE(has(command_log(root, "KLIVM/log"), "s3cret"));
    // A dictionary, but no back end to start.
    root.write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt", slurp(src(DICT)));
    Result r = arrcmd({"show", "pool"});
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");
    EXPECT_TRUE(has(root.read("KLIVM/log/arrcmd.log"), "cannot start " + etc + "arrcfg: No such file or directory"));
}

}  // namespace
