// The example dictionary of examples/arrcmd on the example site: each of its
// commands runs through the real arrcfg that klivmstart linked into
// $KLIVM_ROOT/KLIVM/etc and prints what arrcfg prints for the command line it
// stands for; its options become arrcfg's. And a file arrcmd misses is named
// in its ring log and in the command log, while the user sees the front
// end's one message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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
    explicit Site(const Env &start_env = {}) : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(port()) +
                                            " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
        Result r = start({"0"}, start_env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        root().write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt", slurp(src(DICT)));
    }
    Result arrcmd(const std::vector<std::string> &args, const Env &more = {}, const std::string &in = "") const {
        return prog("frontend/arrcmd", args, in, more);
    }
};

// "show last_error" after a change the array refused: the array's record of
// it, as arrcfg shows it.
TEST(ArrcmdExample, ShowLastErrorShowsTheLastRefusedChange) {
    Site site(Env{{"KLIVMCAPLUNM", "1"}});
    Result refused = site.prog("bin/arrcfg", {"-nowarning", "-a", "reg", "-o", "ldev", "-prgrp", "1-1", "-pldev",
                                              "0x100", "-psize", "1G"});
    ASSERT_EQ(refused.status, 221) << refused.err;
    Result r = site.arrcmd({"show", "last_error"});
    EXPECT_EQ(r.out, "HANDLE   SSB1    SSB2    ERR_CNT        Serial#     Description\n"
                     "0000     b9e0    00f5          1          64015     The LDEV is already defined.\n")
        << r.err;
    Result direct = site.prog("bin/arrcfg", {"-a", "qry", "-o", "ssb"});
    EXPECT_EQ(direct.status, 1);
    EXPECT_EQ(r.out, direct.out);
    EXPECT_EQ(r.status, direct.status) << r.err;
}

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

// A change on an instance without user authentication: arrcfg shows its
// modify-mode warning and waits for the command line again. arrcmd shows the
// warning and the question as arrcfg wrote them and hands its own input on:
// at its end the run ends at once, nothing changed; a line typed there is
// arrcfg's answer.
TEST(ArrcmdExample, AChangeAtTheWarningNeverWaitsOnAPromptNobodySees) {
    Site site(Env{{"KLIVMCAPLUNM", "1"}});
    std::string dict = slurp(src(DICT));
    auto put_after = [&](const std::string &line, const std::string &more) {
        const size_t at = dict.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        dict.insert(dict.find('\n', at) + 1, more);
    };
    put_after("CMDALIAS", "act=add,obj=host_grp,<cfg>,<ProvOutCommandForAK1>,bact=-a reg,bobj=-o hgrp,form=both,=\n");
    put_after("wait,-ptime,-wait", "port,-pport,-port\nname,-pname,-name\n");
    put_after("wait,wait", "port,port\nname,name\n");
    site.root().write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt", dict);
    auto host_groups = [&] { return site.prog("bin/arrcfg", {"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"}).out; };

    Result r = site.arrcmd({"add", "host_grp", "-port", "CL1-A-5", "-name", "hg5"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "arrcmd[KLIV[0]]: ");
    EXPECT_EQ(r.err.rfind("/******************************* WARNING *****", 0), 0u) << r.err;
    EXPECT_TRUE(has(r.err, "For agreement with CLI     -> Add '-nowarning' option")) << r.err;
    EXPECT_TRUE(has(r.err, "\narrcmd: the input ended at the modify-mode warning: nothing was changed")) << r.err;
    EXPECT_FALSE(has(host_groups(), "hg5"));

    r = site.arrcmd({"add", "host_grp", "-port", "CL1-A-5", "-name", "hg5"}, {},
                    "-a reg -o hgrp -pport CL1-A-5 -pname hg5\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(host_groups(), "hg5"));
    r = site.arrcmd({"add", "host_grp", "-port", "CL1-A-6", "-name", "hg6"}, {}, "-q\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(host_groups(), "hg6"));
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

// arrcmd's command log under a folder another user controls (a link of his
// on the way, a folder of his): the failure's entry is not written there,
// and standard error says why, as the commands say theirs.
TEST(ArrcmdExample, ACommandLogAnotherUserControlsIsSaid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    struct Case {
        const char *what;
        std::function<bool(const std::string &shared, const std::string &mine)> plant;
        std::string why;
    } cases[] = {
        {"a link of his", [](const std::string &shared, const std::string &mine) {
             return symlink(mine.c_str(), (shared + "/logs").c_str()) == 0;
         }, "is a symbolic link of uid 65534"},
        {"a folder of his", [](const std::string &shared, const std::string &) {
             return mkdir((shared + "/logs").c_str(), 0755) == 0;
         }, "is a folder of uid 65534"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        std::string shared, mine;
        ASSERT_TRUE(plant_ground(root, &shared, &mine));
        ASSERT_TRUE(as_other_user([&] { return c.plant(shared, mine); }));
        const Env env{{"KLIVM_ROOT", root.path()}, {"KLIVC_LOG", shared + "/logs"}};
        Result r = run({bin("frontend/arrcmd"), "-h"}, env, "", 60000);
        EXPECT_EQ(r.status, 131);
        EXPECT_TRUE(has(r.err, "arrcmd: '" + shared + "/logs")) << r.err;
        EXPECT_TRUE(has(r.err, c.why + ": the command log is not written there\n")) << r.err;
        EXPECT_EQ(files_under(mine), "") << "nothing written through his link";
    }
}

}  // namespace
