// akawk through the real program: filtering, the word check, test and wait
// mode, execute mode with its actions and variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using e2e::run;

namespace {

// Runs the built akawk program as a child process and checks its exit status, standard output and
// standard error, mostly as exact text. Filter, refusal, usage, test mode and execute mode cases
// go through awk(), which puts the program's path in front of the words and feeds the input text.
// The two waiting cases call run_driven with a PageClock instead, so that the program's pauses
// pass without real waiting. Commands that leave traces write into a TempRoot local to their test,
// and the file is read back once the program has ended.
std::string akawk() { return e2e::bin("tools/akawk"); }

// The words are taken by value: the path is inserted into a copy, so the case tables can still
// print their own words after the call.
e2e::Result awk(std::vector<std::string> words, const std::string &in = "", int timeout_ms = 30000)
{
    words.insert(words.begin(), akawk());
    return run(words, {}, in, timeout_ms);
}

TEST(Akawk, FilterPrintsTheMatchingLines)
{
    // The pattern is not anchored, so SPAIR passes through its inner PA. PSUS fails, which shows
    // that the star is no regular-expression repeat: "P and any number of A" would accept it.
    auto r = awk({"@2-eq:PA*"}, "a PAIR\nb SPAIR\nc PSUS\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a PAIR\nb SPAIR\n");
    // Without quotes the second line splits into CL1-B, my, disk and 12, so its column 2 is "my"
    // and the first condition fails.
    r = awk({"@2-eq:my disk", "-a", "@3-eq:12"}, "CL1-A \"my disk\" 12\nCL1-B my disk 12\n");
    EXPECT_EQ(r.out, "CL1-A \"my disk\" 12\n") << "a quoted column is one column";
    // Blank lines print as empty lines; with -BL they are evaluated.
    EXPECT_EQ(awk({"@1-eq:x"}, "x\n\ny\n").out, "x\n\n");
    // @C is the number of columns. The line of one space has none, so it matches and is printed
    // with its space.
    EXPECT_EQ(awk({"-BL", "@C-eq:0"}, "x\n \ny\n").out, " \n");
    // Lines of the first value of column 1 only.
    EXPECT_EQ(awk({"@1-eq:sort"}, "a 1\nb 2\na 3\nc 4\nb 5\n").out, "a 1\nb 2\nc 4\n");
    EXPECT_EQ(awk({"-SP,", "@2-eq:b"}, "a,b\na,c\n").out, "a,b\n");
    // A column that the line lacks is an error with status 125, not a plain mismatch.
    r = awk({"@3-eq:x"}, "a b\n");
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.err, "[AKAWK]: [awk_getval] : Invalid Variable or Column#(3) on '@3-eq:x' at Input LINE# 1.\n");
}

TEST(Akawk, WordCheckRefusals)
{
    // msg is the bare text; the loop adds the common prefix and the newline before comparing.
    struct Case {
        std::vector<std::string> words;
        const char *msg;
    } cases[] = {
        {{"-CL0"}, "Max_column value must be ' 0 < value < 100 '."},
        {{"-CL100"}, "Max_column value must be ' 0 < value < 100 '."},
        {{"@1-eq:A", "@2-eq:B"}, "NO Logical Operator before '@2-eq:B'."},
        {{"timeout=0"}, "Invalid Timeout value on 'timeout=0'."},
        {{"interval=x"}, "Invalid Interval value on 'interval=x'."},
        {{"-zz"}, "'-zz' is Unknown option."},
        {{"-o", "@1-eq:A"}, "NO Comparison operator before '-o'."},
        {{"@1-eq:A", "-a", "exe=ls"}, "NO Comparison operator before 'exe=ls'."},
        {{"@1-eq:A", "-o", "@1?=st:1"}, "NO Comparison operator before '@1?=st:1'."},
        {{"@1-eq:A", "-a", "-n"}, "NO Comparison operator before '-n'."},
        {{"exe="}, "NO Command_path_name on 'exe='."},
    };
    for (const auto &c : cases) {
        auto r = awk(c.words, "a b\n");
        EXPECT_EQ(r.status, 125) << c.msg;
        EXPECT_EQ(r.err, std::string("[AKAWK]: [awk_main] : ") + c.msg + "\n");
        EXPECT_EQ(r.out, "") << "nothing is read or run after a refusal";
    }
    // Both words are bad, and two prefixes on standard error mean two reports from one start.
    auto r = awk({"-zz", "timeout=0"});
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(e2e::count_of(r.err, "[AKAWK]: "), 2u) << "checking goes on after an error";
}

TEST(Akawk, UsageWithoutWordsOrWithH)
{
    for (auto words : {std::vector<std::string>{}, std::vector<std::string>{"@1-eq:a", "-h"}}) {
        auto r = awk(words);
        EXPECT_EQ(r.status, 0);
        // rfind with start 0 can match at the beginning alone, so this is a prefix test.
        EXPECT_EQ(r.out.rfind(" Usage  : " + akawk() + "\n", 0), 0u);
        EXPECT_NE(r.out.find("run through the shell"), std::string::npos);
        EXPECT_NE(r.out.find("  akawk exe=\"Command line\" -AT @2-eq:PAIR timeout=300\n"), std::string::npos);
    }
}

TEST(Akawk, TestModeOutcomes)
{
    // The status tells the outcomes apart: 0 match, 1 no match, 125 a condition that cannot be
    // evaluated, otherwise the command's own failure. With no output at all, a plain test is
    // unmatched but -AT succeeds, since no line contradicts it.
    struct Case {
        std::vector<std::string> words;
        int status;
        const char *out;
    } cases[] = {
        {{"exe=echo X PAIR", "@2-eq:PAIR"}, 0, "Testing is terminated at matching condition.\n"},
        {{"exe=echo X COPY", "@2-eq:PAIR"}, 1, "Testing is terminated at unmatched condition(rc = 1).\n"},
        {{"exe=true", "@2-eq:PAIR"}, 1, "Testing is terminated at unmatched condition(rc = 1).\n"},
        {{"-AT", "exe=true", "@2-eq:PAIR"}, 0, "Testing is terminated at matching condition.\n"},
        {{"-AT", "exe=printf 'a PAIR\\nb COPY\\n'", "@2-eq:PAIR"}, 1,
         "Testing is terminated at unmatched condition(rc = 1).\n"},
        {{"exe=echo X PAIR; exit 3", "@2-eq:PAIR"}, 3, "Testing is fail because of an error(rc = 3) .\n"},
        {{"exe=echo X PAIR", "@9-eq:PAIR"}, 125, "Testing is fail because of an error(rc = 125) .\n"},
        // The text holds '@': -FT runs it as the test command, unexpanded.
        {{"-FT", "exe=echo @1 PAIR", "@2-eq:PAIR"}, 0, "Testing is terminated at matching condition.\n"},
    };
    for (const auto &c : cases) {
        auto r = awk(c.words);
        // The condition is the last word in each case, so the one before it is the exe= text that
        // names the case.
        EXPECT_EQ(r.status, c.status) << c.words[c.words.size() - 2];
        EXPECT_EQ(r.out, c.out);
    }
    auto r = awk({"exe=echo X PAIR; exit 3", "@2-eq:PAIR"});
    EXPECT_EQ(r.err, "[AKAWK]: [awk_wexe] : 'echo X PAIR; exit 3' failed with RC=3.\n");
    // A command that writes much after the first match still ends with its own status.
    r = awk({"exe=echo X PAIR; seq 1 200000", "@2-eq:PAIR"});
    // About 1.3 MB follows the match, far more than a pipe holds. The reader has to drain it:
    // closing early would end seq by SIGPIPE, and not reading would block it.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Akawk, WaitingUntilTimeoutRunsTheTestFiveTimes)
{
    NEED_DRIVEN_CLOCK();
    e2e::TempRoot root;
    std::string cmd = "echo run >> " + root.file("runs") + "; echo X COPY";
    // Its waits between the runs pass on a clock of the test, a second a step.
    e2e::PageClock clock(root);
    auto r = e2e::run_driven(clock, {akawk(), "exe=" + cmd, "@2-eq:PAIR", "timeout=10"}, {}, 1000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Waiting is terminated at unmatched condition(rc = 1).\n");
    // Each run appends one line, so the file counts the runs.
    EXPECT_EQ(root.read("runs"), "run\nrun\nrun\nrun\nrun\n");
}

TEST(Akawk, WaitingEndsAtALaterMatch)
{
    NEED_DRIVEN_CLOCK();
    e2e::TempRoot root;
    std::string f = root.file("runs");
    // The line is appended before the count is taken, so the third run sees 3 and is the first to
    // print PAIR.
    std::string cmd = "echo run >> " + f + "; if [ $(wc -l < " + f + ") -ge 3 ]; then echo X PAIR; else echo X COPY; fi";
    e2e::PageClock clock(root);
    auto r = e2e::run_driven(clock, {akawk(), "exe=" + cmd, "@2-eq:PAIR", "timeout=20", "interval=1"}, {}, 1000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Waiting is terminated at matching condition.\n");
    EXPECT_EQ(root.read("runs"), "run\nrun\nrun\n");
}

TEST(Akawk, ExecuteModeActionsAndVariables)
{
    // The variable starts at 0 and adds up column 1: 0+1=1, 1+2=3, 3+3=6.
    EXPECT_EQ(awk({"@1?=ad:@1", "exe=print @1?"}, "1\n2\n3\n").out, "1\n3\n6\n");
    // -EC0: the variables start at the largest value; the end call prints the minimum.
    auto r = awk({"-EC0", "@L-eq:0", "-n", "-a", "@2-lt:@2?", "@2?=st:@2", "@L-eq:0", "exe=print min=@2?"},
                 "a 5\nb 3\nc 9\n");
    // Column 2 replaces the variable while it is smaller: 5, then 3, and 9 is passed over. @L is 0
    // in the end call alone, which selects the print.
    EXPECT_EQ(r.out, "min=3\n");
    r = awk({"exe=printn @1!u-", "exe=prints kept", "exe=print @0* @L/@C"}, "x y\nz\n");
    EXPECT_EQ(r.out, "X-kept 1/2\nZ-kept 2/1\n");
    // exe=exit ends with the return value of the last command.
    r = awk({"exe=exit @1", "@1-eq:2", "exe=exit"}, "1\n2\n3\n");
    // The first action leaves 1 after the first line and 2 after the second, where the condition
    // holds and the bare exit ends the program. Reading on would have left 3.
    EXPECT_EQ(r.status, 2);
    // Only exe= parts of a sys= text are expanded.
    r = awk({"sys=echo @1 exe=\"x @1\""}, "v1\n");
    EXPECT_EQ(r.out, "@1 exe=x v1\n");
    EXPECT_EQ(r.status, 0);
    r = awk({"exe=print @1", "exe=print @5"}, "a b\n");
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(r.status, 125) << "a text that cannot be expanded sets @R to 125";
}

TEST(Akawk, OverlongExpansionRunsTheMarkerNeverACutCommand)
{
    e2e::TempRoot root;
    std::string col(20000, 'x');
    auto r = awk({"exe=echo @1 @1 > " + root.file("out")}, col + "\n");
    EXPECT_EQ(root.read("out"), "");
    EXPECT_NE(r.err.find("awk_cmd_length_over"), std::string::npos);
    // The two columns alone make 40000 characters. The marker is run in place of the command, and
    // 127 is the shell's status for a command it cannot find.
    EXPECT_EQ(r.status, 127);
}

}  // namespace
