// A word written as a long option ("--force") on the line of a program of
// the common driver: refused before anything is sent, where no option reads
// it as a value; negative numbers, the words of -x, arrguardset's "-" and
// arrcfg's texts stay values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "groupscn.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// The program under its name.
Result bare(const TempRoot &root, const std::string &name, const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin("bin/" + name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}});
}

// No manager runs: a line that got past its options would end with -5
// (251) at the attach.
TEST(OptionWords, LongOptionWordsAreRefusedBeforeTheManager) {
    TempRoot root;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {"vpsplit", {"-g", "G", "-S", "--force"}, "vpsplit: --force is unknown option\n"},
        {"vpcreate", {"-g", "G", "-vl", "-f", "never", "--dry-run"}, "vpcreate: --dry-run is unknown option\n"},
        {"vpresync", {"--all", "-g", "G"}, "vpresync: requires '---all' as argument\n"},
        {"vpresync", {"-g", "G", "--", "-l"}, "vpresync: -- is unknown option\n"},
        {"takeover", {"-g", "G", "--force"}, "takeover: --force is unknown option\n"},
        {"arrguardset", {"-g", "G", "-vg", "rdb", "--force"}, "arrguardset: --force is unknown option\n"},
        {"arrguardset", {"-g", "G", "-vext", "1G", "--yes"}, "arrguardset: --yes is unknown option\n"},
        {"arrstat", {"-p", "CL1-A", "0", "1", "--all"}, "arrstat: --all is unknown option\n"},
        {"arrquery", {"-l", "--verbose"}, "arrquery: --verbose is unknown option\n"},
        {"arrcfg", {"-a", "del", "-o", "ldev", "-pldev", "5", "--force"}, "arrcfg: --force is unknown option\n"},
        {"arrcfg", {"-a", "qry", "-o", "ldev", "-u", "0", "--all"}, "arrcfg: --all is unknown option\n"},
    };
    for (const Case &c : cases) {
        Result r = bare(root, c.name, c.args);
        EXPECT_EQ(r.status, c.name == std::string("vpresync") && c.args[0] == "--all" ? 254 : 252)
            << c.name << " " << c.err << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << c.name << "\n" << r.err;
        EXPECT_FALSE(has(r.err, "[EX_ATTHOR]")) << r.err;
    }
}

// Where an option reads a value that begins with '-', the word is that value.
TEST(OptionWords, NegativeNumbersAndTextsStayValues) {
    TempRoot root;
    // A negative number: the row's own check, not an unknown option.
    Result r = bare(root, "vpsplit", {"-g", "G", "-t", "--5"});
    EXPECT_FALSE(has(r.err, "is unknown option")) << r.err;
    EXPECT_TRUE(has(r.err, "vpsplit: '-t <-5>' must be specified (t >= 0)\n")) << r.err;
    EXPECT_EQ(r.status, 244) << r.err;
    // -x sleep hands -1 to the sub-command, which refuses it as a time.
    r = bare(root, "vpsplit", {"-x", "sleep", "--1"});
    EXPECT_EQ(r.status, 244) << r.err;
    EXPECT_FALSE(has(r.err, "is unknown option")) << r.err;
    // arrguardset -vg takes "-" for no retention time: the line goes on to
    // the manager, whose tries to attach pass on the test's clock.
    if (clocks_drivable()) {
        PageClock clock(root);
        Env env = clock.clock_env();
        env["KLIVM_ROOT"] = root.path();
        env["KLIVMINST"] = "0";
        r = run_driven(clock, {bin("bin/arrguardset"), "-g", "G", "-vg", "idb", "--"}, env, 100);
        EXPECT_EQ(r.status, 251) << r.err;
        EXPECT_FALSE(has(r.err, "is unknown option")) << r.err;
    }
    // arrcfg: the name of -pname and the password of -login begin with '-';
    // only the bad action is refused.
    r = bare(root, "arrcfg", {"-a", "xyz", "-o", "hgrp", "-pname", "--hg", "-login", "u", "--pw"});
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_FALSE(has(r.err, "is unknown option")) << r.err;
}

// Against two managers and arraysim: the typo deletes nothing.
TEST(OptionWords, ARefusedDeleteLeavesThePairs) {
    GroupSite site;
    ASSERT_TRUE(site.start(3, true));
    Inst &in = *site.in;
    Result r = in.prog("bin/vpsplit", {"-g", "G", "-S", "--force"});
    EXPECT_EQ(r.status, 252) << r.err;
    EXPECT_TRUE(has(r.err, "vpsplit: --force is unknown option\n")) << r.err;
    for (const std::string &l : in.sim().log("blk serial=")) EXPECT_FALSE(has(l, " op=19 ")) << l;
    Result s = in.display("vpshow", {"-g", "G", "-l"});
    EXPECT_EQ(count_of(s.out, " PAIR "), 3u) << s.out;
}

}  // namespace
