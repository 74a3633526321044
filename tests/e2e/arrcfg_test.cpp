// arrcfg as a real process: the option errors of a line with their messages
// and exit codes, -nomsg, the names the program answers to, and secrets kept
// out of what it prints and logs. No manager is needed: the options are
// checked before anything is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace e2e;

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// arrcfg under a name of its own in the root (a link to the built program).
std::string link_as(const TempRoot &root, const std::string &name) {
    std::string link = root.file(name);
    if (access(link.c_str(), F_OK) != 0 && symlink(bin("bin/arrcfg").c_str(), link.c_str()) != 0) return "";
    return link;
}

Result arrcfg(const TempRoot &root, const std::vector<std::string> &args, const std::string &name = "arrcfg") {
    std::vector<std::string> argv{name == "arrcfg" ? bin("bin/arrcfg") : link_as(root, name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {{"KLIVM_ROOT", root.path()}});
}

TEST(Arrcfg, OptionErrorsEndTheLineWithTheFirstCode) {
    TempRoot root;
    struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err;   // lines stderr holds, in this order
    } cases[] = {
        {{"-a", "xyz", "-o", "ldev"}, 253,
         {"arrcfg: requires '-a reg or del ...' as argument\n", "arrcfg: [EX_INVARG] Invalid argument\n"}},
        {{"-a", "reg", "now", "-o", "ldev"}, 253, {"arrcfg: requires '-a reg async' as argument\n"}},
        {{"-pnosuch", "1", "-pport", "CL1"}, 253,
         {"arrcfg: requires '-pport or -plun ...' as argument\n",
          "arrcfg: requires '-pport CL1-A or cl1-a... CL3-a... for the port' as argument\n",
          "arrcfg: [EX_INVARG] Invalid argument\n"}},
        {{"-k"}, 252, {"arrcfg: -k is unknown option\n"}},
        {{"-pldev", "5", "3", "5"}, 253, {"arrcfg: The same LDEV number(5) can not be specified as argument\n"}},
        {{"-pldev", "65280"}, 253, {"arrcfg: requires '0 <= ldev <= 65279' or 'Num_ldev <= 64' as argument\n"}},
        {{"-pwwn", "0123456789abcde"}, 253, {"arrcfg: requires 'wwn strings >= 16' as argument\n"}},
        {{"-psize", "0"}, 244, {"arrcfg: 'psize <size>' must be specified as appropriate size\n"}},
        {{"-prcu", "64034", "0"}, 254, {"arrcfg: requires '-prcu <serial#> <mcu#> <rcu#> [id]' as argument\n"}},
        {{"-login", "admin"}, 254, {"arrcfg: requires '-login <user_name> <password>' as argument\n"}},
        {{"-logon"}, 249, {"arrcfg: requires 'login' or 'logins' or 'logout' as argument\n"}},
        {{"-a", "qry", "-o", "ldev", "-prequest_id", "auto"}, 253,
         {"arrcfg: requires '0 < request_id <= ffffffff' as argument\n"}},
        {{"-ptime", "30000000"}, 253, {"arrcfg: requires 'time >= 0' as argument\n"}},
        {{"-pcrgrp", "1-1", "1-1"}, 253, {"arrcfg: requires eliminete dupulicate values in '<gno-sgno>...'\n"}},
        {{"-paport", "CL1-A-1"}, 253, {"arrcfg: Altenate port can not designate host group(CL1-A-1) as argument.\n"}},
    };
    for (auto &c : cases) {
        Result r = arrcfg(root, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
        size_t at = 0;
        for (auto &line : c.err) {
            size_t p = r.err.find(line, at);
            EXPECT_NE(p, std::string::npos) << c.args[0] << ": " << line << "\n" << r.err;
            if (p != std::string::npos) at = p + line.size();
        }
        // An unknown option is followed by the usage text.
        if (c.args[0] != "-k") {
            EXPECT_EQ(r.out, "") << c.args[0];
        }
    }
}

// However many unknown options a line holds, the usage text follows once.
TEST(Arrcfg, UsageOncePerRun) {
    TempRoot root;
    std::vector<std::string> args;
    for (int i = 0; i < 2000; i++) args.push_back("-k");
    Result r = arrcfg(root, args);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(count_of(r.err, "arrcfg: -k is unknown option\n"), 2000u);
    Result one = arrcfg(root, {"-k"});
    ASSERT_FALSE(one.out.empty());
    EXPECT_EQ(r.out, one.out);
}

// The lines README.md and docs/arrcfg.md show, with what they say they do.
TEST(Arrcfg, TheLinesTheDocumentsShow) {
    TempRoot root;
    Result r = arrcfg(root, {"-a", "xyz", "-o", "ldev", "-pldev", "5", "3", "5"});
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "arrcfg: requires '-a reg or del ...' as argument\n"
                           "arrcfg: The same LDEV number(5) can not be specified as argument\n"))
        << r.err;
    r = arrcfg(root, {"-nomsg", "-k"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err + r.out, "");
    r = arrcfg(root, {"-h", "cmd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Examples for CMD management :\n")) << r.out;
    r = arrcfg(root, {"-a", "xyz", "-o", "ldev"});
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "arrcfg: requires '-a reg or del ...' as argument\n")) << r.err;
}

TEST(Arrcfg, NomsgSilencesTheLineButKeepsItsCode) {
    TempRoot root;
    Result r = arrcfg(root, {"-nomsg", "-pnosuch", "1", "-pport", "CL1", "-k"});
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

TEST(Arrcfg, HelpAloneRunsNothing) {
    TempRoot root;
    for (auto args : std::vector<std::vector<std::string>>{{"-h"}, {"-hv", "lun"}, {"-h", "nosuch"}, {"-nomsg"}}) {
        Result r = arrcfg(root, args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.err, "") << args[0];
    }
    // Help beside a command is printed, and the command runs: here its check
    // of the options refuses it before the manager is asked.
    Result r = arrcfg(root, {"-h", "cmd", "-a", "qry", "-pldev", "5", "3", "9"});
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_TRUE(has(r.out, "Examples for CMD management :\n")) << r.out;
    EXPECT_TRUE(has(r.err, "arrcfg: requires '-a <act>' and '-o <obj>' for operating.\n")) << r.err;
}

TEST(Arrcfg, TheProgramNameSelectsTheCommand) {
    TempRoot root;
    Result r = arrcfg(root, {"-a", "qry", "-o", "ldev"}, "Arrcfg");
    EXPECT_EQ(r.status, 230);
    EXPECT_TRUE(has(r.err, "Arrcfg is unknown command\n")) << r.err;
    EXPECT_TRUE(has(r.err, "Arrcfg: [EX_UNWCMD] Unknown command\n")) << r.err;
    // Directory and extension are stripped; the upper-case name is the program's.
    r = arrcfg(root, {"-h"}, "ARRCFG.EXE");
    EXPECT_EQ(r.status, 0) << r.err;
    r = arrcfg(root, {"-pjid", "256"}, "ARRCFG.EXE");
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "ARRCFG: requires '0 <= jid < 256' as argument\n")) << r.err;
    // Under the front end's name it parses the same line.
    r = arrcfg(root, {"-pjid", "256"}, "arrcmd");
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "arrcmd: requires '0 <= jid < 256' as argument\n")) << r.err;
}

TEST(Arrcfg, SecretsReachNeitherTheTerminalNorTheLog) {
    TempRoot root;
    Result r = arrcfg(root, {"-login", "admin", "S3cret-pw", "-ppassword", "0123abcZ", "-k"});
    EXPECT_EQ(r.status, 253);
    for (const char *secret : {"S3cret-pw", "0123abcZ"}) {
        EXPECT_FALSE(has(r.err, secret)) << r.err;
        EXPECT_FALSE(has(r.out, secret)) << r.out;
    }
    std::string logs = command_log(root, "KLIVM/log");
    EXPECT_TRUE(has(logs, "-ppassword")) << logs;
    for (const char *secret : {"S3cret-pw", "0123abcZ"}) EXPECT_FALSE(has(logs, secret)) << logs;
}

}  // namespace
