// Every installed program answers -h with its usage and exit 0, acting on
// nothing and needing no manager; and no text a user reads (help, usage and
// refusals) carries the words of the system the formats come from: Linux
// names the drives, devices and calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "mgrinst.h"

using namespace mgrtest;
namespace fs = std::filesystem;

namespace {

// Texts of the other system that no program prints to a user.
const std::vector<std::string> &foreign_texts() {
    static const std::vector<std::string> texts{
        "Windows",   "A: C:\\",     "A:\\DIR",        "A-Z:",        "$LETALL",         "%LETALL",
        "$C:",       "'C:' drive",  "Drive Letter",   "Drive letter", "\\\\.\\PhysicalDrive",
        "DosDevice", "LDM Volume",  "{GUID}",         "StartServiceCtrlDispatcher",
        "CreateService",            "OpenService",    "DeleteService", "OpenSCManager",  "SetServiceStatus",
        "ServiceCtrlHandler",       "SetEntriesInAcl", "GetSecurityInfo", "SetSecurityInfo", "QueryDosDevice",
        ".exe"};
    return texts;
}

void expect_linux_words(const std::string &what, const std::string &text) {
    for (const auto &t : foreign_texts()) EXPECT_EQ(text.find(t), std::string::npos) << what << ": \"" << t << "\"\n" << text;
}

// Instance 0 of examples/site, its pairs made by vpcreate.
struct Site : Inst {
    Site() : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        const int p = port(), q = free_udp_port();
        std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(p) +
                        " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\nG dev1 CL1-A 0 1\nG dev2 CL1-A 0 2\n"
                        "KLIVM_INST\nG 127.0.0.1 " + std::to_string(q) + "\n";
        root().write("etc/klivm0.conf", c);
        Result r = start({"0"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string state() const { return prog("bin/vpshow", {"-g", "G", "-l"}).out; }
};

TEST(Help, EveryProgramAnswersAndActsOnNothing) {
    Installed inst;
    ASSERT_GT(inst.names.size(), 30u);
    Site site;
    const std::string before = site.state();
    ASSERT_NE(before.find("64015   100.SMPL"), std::string::npos) << before;
    const Env env = site.env({{"KLIVMINST", "0"}});
    for (const auto &name : inst.names) {
        Result r = run({inst.prog(name), "-h"}, env, "", 60000);
        EXPECT_EQ(r.status, 0) << name << r.out << r.err;
        EXPECT_NE(r.out, "") << name << ": no usage on standard output";
        expect_linux_words(name + " -h", r.out + r.err);
    }
    // The instance runs on, untouched: -h of klivmshutdown stopped nothing,
    // of klivmstart and klivmgr started nothing.
    EXPECT_EQ(site.daemons().size(), 1u);
    EXPECT_EQ(site.ctl({"-D"}).out, "Current control device = /dev/sim/64015-01ff\n");
    EXPECT_EQ(site.state(), before);
    EXPECT_FALSE(fs::exists(site.root().file("-h"))) << "a program took -h for a path";

    // Without any manager or simulator: the same answers. arrcmd's help
    // needs what klivmstart links into the etc folder (arrquery and the help
    // file), as after a start and a stop.
    TempRoot empty;
    fs::create_directories(empty.file("KLIVM/etc"));
    fs::create_symlink(inst.prog("arrquery"), empty.file("KLIVM/etc/arrquery"));
    fs::create_symlink(inst.prefix.file("share/klivm/Arrcmd_Help_Raid_AK.txt"),
                       empty.file("KLIVM/etc/Arrcmd_Help_Raid_AK.txt"));
    for (const auto &name : inst.names) {
        Result r = run({inst.prog(name), "-h"}, {{"KLIVM_ROOT", empty.path()}, {"KLIVMINST", "0"}}, "", 60000);
        EXPECT_EQ(r.status, 0) << name << r.out << r.err;
        EXPECT_NE(r.out, "") << name;
    }
    EXPECT_FALSE(fs::exists(empty.file("KLIVM/run"))) << "a program set up a manager's run folder";
}

// The refusals and listings whose texts named the other system's drives,
// devices and calls: each now in Linux words.
TEST(Help, RefusalsAndListingsInLinuxWords) {
    Installed inst;
    Site site;
    const Env env = site.env({{"KLIVMINST", "0"}});
    // Every program's answer to an unknown option and the -x usage of the commands.
    for (const auto &name : inst.names) {
        Result r = run({inst.prog(name), "-Z9"}, env, "", 60000);
        expect_linux_words(name + " -Z9", r.out + r.err);
        r = run({inst.prog(name), "-xh"}, env, "", 60000);
        expect_linux_words(name + " -xh", r.out + r.err);
    }
    TempRoot scratch;
    scratch.write("plain", "x");
    scratch.write("units/.keep", "");
    struct Case {
        std::string prog;
        std::vector<std::string> args;
        std::string want;   // a text the answer holds
    } cases[] = {
        {"klivctl", {"-x", "sync"}, "sync: requires '/DIR'or'drive#(0-N)'or'all' as argument."},
        {"klivctl", {"-x", "mount", "/mnt/b"}, "mount: requires '/DIR hdisk# partition#' as argument."},
        {"vpshow", {"-x", "umount", "relative"}, "umount: requires '/DIR' as argument."},
        {"vpshow", {"-x", "mount", "/mnt/b", "disk"}, "mount: requires '\\Dms# or \\Dmt# or \\Dmr# or Volume{}'"},
        {"inqarr", {"-sort", "-CM", "hd0-7"}, "#UnitID 0 (Serial# 64015)\n/dev/sim/64015-01ff"},
        {"aclchange", {"/A:nobody", scratch.file("none")}, "acl_get_file : [2] No such file or directory"},
        {"aclchange", {"/A:no-such-user-here", scratch.file("plain")}, "getpwnam : [22] no such user"},
        {"svclaunch", {"/S=KLIVM9", "/D"}, "lstat " + scratch.file("units/KLIVM9.service") + " : [2]"},
        {"svclaunch", {"/A=relative/svclaunch"}, "unit file : [22]"},
    };
    for (const auto &c : cases) {
        Env e = env;
        e["KLIVM_SVC_UNITDIR"] = scratch.file("units");
        std::vector<std::string> argv{inst.prog(c.prog)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = run(argv, e, "", 60000);
        const std::string what = c.prog + " " + c.args[0];
        EXPECT_NE((r.out + r.err).find(c.want), std::string::npos) << what << "\n" << r.out << r.err;
        expect_linux_words(what, r.out + r.err);
    }
}

// Every installed program given an option it does not have names it and
// ends with its code for a refused word, acting on nothing: no check run of
// klivmgr taken for it, no disk word of inqarr, no folder of simpki, no
// control line of arraysimctl, no request of aksra20 (whose run ends with 0
// as every run of it does). arrcmd's options follow its action and object
// (a word of two dashes there is "[EW_INVOPT] Invalid option", its text
// naming none); arraysim takes --help for help.
TEST(Help, EveryProgramNamesAWrongOption) {
    Installed inst;
    ASSERT_GT(inst.names.size(), 30u);
    Site site;
    site.root().write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt", slurp(src("examples/arrcmd/Arrcmd_Dic_Raid_AK.txt")));
    const std::string before = site.state();
    const Env env = site.env({{"KLIVMINST", "0"}});
    // The codes of "-Q" and of "--help" (-1: it is help there), and whether
    // the answer to "--help" names it.
    struct Codes {
        int q, help;
        bool help_named = true;
    };
    const std::map<std::string, Codes> own = {
        {"aclchange", {1, 1}},        {"akawk", {125, 125}},  {"aksra20", {0, 0}},
        {"arraysim", {2, -1}},        {"arraysimctl", {2, 2}}, {"arrcmd", {252, 131, false}},
        {"inqarr", {1, 1}},           {"klivmgr", {252, 252}}, {"klivmshutdown", {1, 1}},
        {"klivmstart", {3, 3}},       {"simpki", {2, 2}},      {"svclaunch", {1, 1}},
    };
    const Codes driver{252, 254};   // the commands of the driver: [EX_UNWOPT]; "--help" is '-' with an argument
    for (const auto &name : inst.names) {
        const auto it = own.find(name);
        const Codes c = it == own.end() ? driver : it->second;
        for (const std::string word : {"-Q", "--help"}) {
            std::vector<std::string> argv{inst.prog(name)};
            if (name == "arrcmd") argv.insert(argv.end(), {"show", "system_opt"});
            argv.push_back(word);
            Result r = run(argv, env, "", 60000);
            const int want = word == "-Q" ? c.q : c.help;
            EXPECT_EQ(r.status, want < 0 ? 0 : want) << name << " " << word << "\n" << r.out << r.err;
            if (want >= 0 && (word == "-Q" || c.help_named)) {
                EXPECT_NE((r.out + r.err).find(word), std::string::npos) << name << " " << word << "\n" << r.out << r.err;
            }
        }
    }
    EXPECT_EQ(site.daemons().size(), 1u);
    EXPECT_EQ(site.state(), before);
    EXPECT_FALSE(fs::exists(site.root().file("-Q"))) << "a program took -Q for a path";
}

}  // namespace
