// The command driver run as a real program: option groups, refusals and
// their exit codes, redirection, instance options and interactive mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "harness.h"
#include "platform/klivdg.h"

using namespace e2e;

namespace {

// Each test builds a Cli, whose TempRoot supplies the KLIVM_ROOT of its runs, and starts a real
// program with chosen arguments, input and environment. The Result brings back the exit status,
// standard output and standard error. testcli prints START, OPT, EXEC and FINISH lines with a
// state number, so a test reads the order of the callbacks from plain text. Some tests compare the
// whole output, others search it with has and count.
struct Cli {
    TempRoot root;
    Env env() const { return {{"KLIVM_ROOT", root.path()}, {"KLIVC_LOG", "STDERROUT"}}; }
    Result run(const std::vector<std::string> &args, const std::string &in = "", Env extra = {}) const {
        std::vector<std::string> argv{bin("tests/progs/testcli")};
        argv.insert(argv.end(), args.begin(), args.end());
        // Extras are laid over a fresh copy of the base environment, so a test can replace
        // KLIVC_LOG or add a variable, but cannot remove one.
        Env e = env();
        for (auto &[k, v] : extra) e[k] = v;
        // The qualifier is needed: inside the struct a bare run would find this member first.
        return e2e::run(argv, e, in);
    }
};

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

int count(const std::string &text, const std::string &what) {
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

}  // namespace

TEST(Driver, NoArgumentsEntersInteractiveModeWithPrompt) {
    Cli c;
    struct Case {
        Env env;
        const char *prompt;
    } cases[] = {
        {{}, "testcli[KLIV]: "},
        {{{"KLIVMINST", "2"}}, "testcli[KLIV[2]]: "},
        {{{"KLIVC_LREP", ""}}, "testcli[LOCREP]: "},
    };
    for (const auto &k : cases) {
        Result r = c.run({}, "", k.env);
        EXPECT_EQ(r.status, 0);
        // The input is empty, so the one prompt meets end of input and the program leaves with
        // status 0.
        EXPECT_EQ(r.out, std::string("FINISH testcli rc=0 state=2\n") + k.prompt);
    }
}

TEST(Driver, ProgramNameIsBaseNameWithoutExtension) {
    Cli c;
    Result r = run({bin("tests/progs/testcli"), "-g"}, c.env());
    // argv[0] is a full path: the callbacks see the base name.
    EXPECT_TRUE(has(r.out, "START testcli state=1")) << r.out;
    EXPECT_TRUE(has(r.out, "OPT n=2 [testcli] [g]")) << r.out;
}

TEST(Driver, OptionGroupsAndCallbackOrder) {
    Cli c;
    Result r = c.run({"-g", "grp", "-z"}, "-g\n");
    // n counts the program name, so "-g grp" gives 3 words, with the option's dash dropped. "-z"
    // makes no group of its own; it moves the state from 1 to 2 before EXEC and then prompts. The
    // line "-g" read there goes through the same callbacks, and the second prompt meets end of
    // input.
    EXPECT_EQ(r.out,
              "START testcli state=1\nOPT n=3 [testcli] [g] [grp] state=1\nEXEC testcli state=2\n"
              "FINISH testcli rc=0 state=2\n"
              "testcli[KLIV]: START testcli state=2\nOPT n=2 [testcli] [g] state=2\nEXEC testcli state=2\n"
              "FINISH testcli rc=0 state=2\ntestcli[KLIV]: ");
    r = c.run({"-z"});
    EXPECT_EQ(r.out, "FINISH testcli rc=0 state=2\ntestcli[KLIV]: ");
    // "--b" loses one dash and stays a word of the open group, making n=5, while "-h" opens a
    // second group. Both groups are reported before EXEC.
    r = c.run({"-g", "a", "--b", "c", "-h"});
    EXPECT_TRUE(has(r.out, "OPT n=5 [testcli] [g] [a] [-b] [c] state=1\nOPT n=2 [testcli] [h] state=1\nEXEC"))
        << r.out;
    r = c.run({"-z", "-q", "-g"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(has(r.out, "[KLIV]: ")) << r.out;
}

TEST(Driver, RefusalsAndExitCodes) {
    Cli c;
    // An exit status keeps only the low eight bits, so a return code of -2 is seen as 254 and -3
    // as 253.
    struct Case {
        std::vector<std::string> args;
        Env env;
        int status;
        const char *err;   // "" = nothing on standard error
        bool started;
    } cases[] = {
        {{"g1"}, {}, 254, "testcli: requires '-g1' as argument\n", false},
        {{"--g"}, {}, 254, "testcli: requires '---g' as argument\n", false},
        {{"-g", "split"}, {}, 254, "testcli: requires '-split' as argument\n", false},
        {{"-g", "xsplit"}, {}, 254, "testcli: requires '-xsplit' as argument\n", false},
        {{"-Ixy"}, {}, 253, "", false},
        {{"-g", "a\x01"}, {{"KLIVC_CHECK_CHARACTER_CODE", "1"}}, 253,
         "testcli: One or more illegal characters are used in the specified options or parameters.\n", false},
        {{"-rc", "7", "-g"}, {}, 7, "", true},
        {{"-exrc", "3"}, {}, 3, "", true},
        {{"-g", "nocopy"}, {}, 254, "testcli: requires '-nocopy' as argument\n", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args[0]);
        Result r = c.run(k.args, "", k.env);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, k.err);
        // A refusal comes before START, yet FINISH is still reported. With "-rc 7" START is
        // printed but EXEC must not follow; only the "-exrc 3" case may reach EXEC.
        EXPECT_EQ(has(r.out, "START"), k.started);
        EXPECT_TRUE(has(r.out, "FINISH testcli rc=")) << r.out;
        EXPECT_FALSE(has(r.out, "EXEC") && k.status != 3) << r.out;
    }
}

// The command log's directory is a user's (KLIVC_LOG): a link, FIFO or
// device node at the log's name is neither written nor replaced, and a FIFO
// does not hold the command.
TEST(Driver, OddCommandLogFilesAreLeftAlone) {
    Cli c;
    const std::string dir = c.root.file("logs");
    c.root.write("logs/target", "keep");
    const std::string log = dir + "/klivc_" + get_hostname() + "_log.txt";
    struct Case {
        const char *name;
        std::function<bool()> make;
    } cases[] = {
        {"link", [&] { return symlink((dir + "/target").c_str(), log.c_str()) == 0; }},
        {"fifo", [&] { return mkfifo(log.c_str(), 0600) == 0; }},
        {"node", [&] { return geteuid() == 0 && mknod(log.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // symlink, mkfifo and mknod all fail on an existing name, so the entry of the previous
        // round has to go first. On the first round there is nothing to remove.
        unlink(log.c_str());
        if (!k.make()) {
            ASSERT_EQ(std::string(k.name), "node");
            continue;   // a device node needs root
        }
        struct stat before {};
        // lstat describes the link itself; stat would follow it and report the target.
        ASSERT_EQ(lstat(log.c_str(), &before), 0);
        // A refusal that the command log records.
        Result r = e2e::run({bin("bin/klivctl"), "-g"}, {{"KLIVM_ROOT", c.root.path()}, {"KLIVC_LOG", dir}});
        EXPECT_EQ(r.status, 254) << r.err;
        struct stat after {};
        ASSERT_EQ(lstat(log.c_str(), &after), 0);
        // The inode shows a replaced entry, the mode a changed file type and st_rdev a changed
        // device number.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    EXPECT_EQ(slurp(dir + "/target"), "keep");
    // Counter-check: with the name free, the same command does write its log. Without this, the
    // checks above would also pass if nothing were ever logged.
    unlink(log.c_str());
    EXPECT_EQ(e2e::run({bin("bin/klivctl"), "-g"}, {{"KLIVM_ROOT", c.root.path()}, {"KLIVC_LOG", dir}}).status, 254);
    EXPECT_TRUE(has(slurp(log), "[EX_REQARG] Required Arg list"));   // a plain log is written
}

TEST(Driver, InstanceOptions) {
    Cli c;
    // The option wins over the environment: KLIVC_LREP alone would select LOCREP.
    Result r = c.run({"-IRQ5", "-mode"}, "", {{"KLIVC_LREP", ""}});
    EXPECT_TRUE(has(r.out, "MODE copy=0 cascade=255 name=KLIV[5]")) << r.out;
    // "-ILQ" carries no number, so the 3 from KLIVMINST remains in the name.
    r = c.run({"-ILQ", "-mode"}, "", {{"KLIVMINST", "3"}});
    EXPECT_TRUE(has(r.out, "MODE copy=1 cascade=255 name=LOCREP[3]")) << r.out;
    r = c.run({"-IH", "-FLREP", "-mode"}, "", {{"KLIVC_LREP", ""}});
    EXPECT_TRUE(has(r.out, "MODE copy=0 cascade=1 name=KLIV")) << r.out;
    // A bare "-I" drops the instance number from KLIVMINST; the newline in the expected text rules
    // out "KLIV[3]".
    r = c.run({"-I", "-mode"}, "", {{"KLIVMINST", "3"}});
    EXPECT_TRUE(has(r.out, "name=KLIV\n")) << r.out;
}

TEST(Driver, InteractiveLines) {
    Cli c;
    Result r = c.run({}, "-I3\n\n-mode\n");
    // Refused lines do not end the session or change its exit status, though their FINISH lines
    // carry -5 and -2.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.err, "testcli: ignored '-I3' due to be Interactive Mode.\n")) << r.err;
    EXPECT_TRUE(has(r.out, "FINISH testcli rc=-5 state=2")) << r.out;
    EXPECT_TRUE(has(r.err, "testcli: requires '-x xxx' as argument\n")) << r.err;
    EXPECT_TRUE(has(r.out, "FINISH testcli rc=-2 state=2")) << r.out;
    EXPECT_TRUE(has(r.out, "MODE copy=0 cascade=255 name=KLIV\n")) << r.out;
    // One prompt for each of the three input lines, the blank one included, and a last one that
    // meets end of input.
    EXPECT_EQ(count(r.out, "testcli[KLIV]: "), 4);
    // With the message switch off the refusal is silent; prompts are still written.
    r = c.run({"-nomsg", "-z"}, "g1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(r.out, "FINISH testcli rc=-2 state=2\ntestcli[KLIV]: ")) << r.out;
}

TEST(Driver, Redirection) {
    Cli c;
    c.root.write("out.txt", "before\n");
    std::string out = c.root.file("out.txt");
    // The "-z1a=" form only redirects: the state stays 1 and no prompt follows, unlike a bare
    // "-z". The old line "before" must survive, as output is appended.
    Result r = c.run({"-z1a=" + out, "-g"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(c.root.read("out.txt"), "before\nSTART testcli state=1\nOPT n=2 [testcli] [g] state=1\n"
                                      "EXEC testcli state=1\nFINISH testcli rc=0 state=1\n");
    c.root.write("in.txt", "-h\n");
    // The redirection and the bare "-z" work together: the interactive line "-h" comes from
    // in.txt.
    r = c.run({"-z0r=" + c.root.file("in.txt"), "-z2w=" + c.root.file("err.txt"), "-z"});
    EXPECT_TRUE(has(r.out, "OPT n=2 [testcli] [h] state=2")) << r.out;
    r = c.run({"-z1w"});
    EXPECT_TRUE(has(r.out, "testcli[KLIV]: ")) << r.out;
    r = c.run({"-z1r=" + c.root.file("missing/x"), "-g"});  // cannot be opened: nothing happens
    EXPECT_TRUE(has(r.out, "EXEC testcli state=1")) << r.out;
}

// Input that fails on every read (here a directory) ends interactive mode
// like the end of input; the prompt is not repeated forever.
TEST(Driver, UnreadableInputEndsInteractiveMode) {
    Cli c;
    Result r = e2e::run({bin("tests/progs/testcli"), "-z0r=" + c.root.path(), "-z"}, c.env(), "", 10000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "FINISH testcli rc=0 state=2\ntestcli[KLIV]: ");
}

TEST(Driver, AttachTimesOutWithoutManager) {
    NEED_DRIVEN_CLOCK();
    Cli c;
    PageClock clock(c.root);
    Result r = run_driven(clock, {bin("tests/progs/testcli"), "-zx"}, c.env(), 100);
    // The return code -5 seen as an exit status, 251.
    EXPECT_EQ(r.status, 256 - 5);
    EXPECT_GE(clock.elapsed(), 2500);
    EXPECT_EQ(count(r.err, "KLIVM death detected or access is denied."), 1) << r.err;
    EXPECT_TRUE(has(r.err, "ERROR:cm_open[scmclcon() timeout_err]")) << r.err;
    EXPECT_TRUE(has(r.err, "ERROR:klivm_lep_create")) << r.err;
    // FINISH is reported twice, first with 0 and then with the failure code.
    EXPECT_TRUE(has(r.out, "FINISH testcli rc=0 state=3\nFINISH testcli rc=-5 state=3\n")) << r.out;
}

TEST(Driver, DeviceWords) {
    // Plain words name disks (a word without a number names none; a volume or drive
    // name passes as it is); a variable word is a pattern over the device names.
    Cli c;
    // "Harddisk1-2" expands to two disks, and the pattern matches nothing. The expected text is
    // unbroken up to EXEC, so a stray word after the first would fail the check.
    Result r = c.run({"-argv", "Harddisk1-2", "$/nonexistent-dir", "/b\\Dsk4", "disk"});
    EXPECT_TRUE(has(r.out, "WORD Harddisk1\nWORD Harddisk2\nWORD /b\\Dsk4\nEXEC")) << r.out;
    // Without words on the command line they are read from input until "quit", so hd6 is not
    // taken. "#" does not start a comment: it is a word without a number, and hd3 and hd4 after it
    // still count.
    r = c.run({"-argv"}, "hd1 hd2\n# hd3 hd4\n\nhd5\nquit\nhd6\n");
    EXPECT_TRUE(has(r.out, "WORD Harddisk1\nWORD Harddisk2\nWORD Harddisk3\nWORD Harddisk4\nWORD Harddisk5\nEXEC"))
        << r.out;
    r = c.run({"-argv"}, "hd7\n-q\nhd8\n", {{"CHG_DVOBJ_CH", ""}});
    EXPECT_TRUE(has(r.out, "WORD Harddisk7\nEXEC")) << r.out;
    // With CHG_DVOBJ_CH '%' marks a pattern too.
    r = c.run({"-argv", "%/a\\Dsk3", "$/c\\Dsk3", "/d\\Dsk3"}, "", {{"CHG_DVOBJ_CH", ""}});
    // The OPT check proves that the program got as far as its options, so the absent WORD lines
    // are not just the result of an early refusal.
    EXPECT_TRUE(has(r.out, "OPT") && !has(r.out, "WORD /a") && !has(r.out, "WORD /c")) << r.out;
    EXPECT_TRUE(has(r.out, "WORD /d\\Dsk3\n")) << r.out;
}
