// The run-file language of svclaunch: sections, blocks on the last status,
// environment settings, calls and the section boundaries, with real programs
// that write what they did to a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "runfile.h"
#include "svclog.h"
#include "svcstate.h"

namespace {

// Runs small run files through the interpreter and checks three results: the status sv_exes
// returns, the words the started programs appended to did.txt, and the messages in log.txt. A test
// joins command lines from mark(), write() puts the text on disk and reopens fp_, run() executes
// one section, and read() fetches what was left behind. The fixture makes a new temporary
// directory for each of its tests, so did.txt starts out missing, yet it keeps growing over
// several run() or write() calls within one test. Line numbers expected in the log count from 1 at
// the first header.
class RunFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/klivm-runfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_TRUE(sv_log_open((dir_ + "/log.txt").c_str(), false));
    }
    void TearDown() override
    {
        if (fp_) fclose(fp_);
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // Writes the run file; "$D" stands for the test's directory.
    void write(std::string text)
    {
        // The loop ends because the directory name put in holds no "$D" itself. The shell's own
        // variables, such as $i or ${KLIVMINST-unset}, pass through unchanged.
        for (size_t p; (p = text.find("$D")) != std::string::npos;) text.replace(p, 2, dir_);
        // The temporary stream is destroyed at the end of this statement, which flushes the text
        // to disk before fopen reads it. fp_ then starts at the beginning of the new text.
        std::ofstream(dir_ + "/run.txt") << text;
        if (fp_) fclose(fp_);
        fp_ = fopen((dir_ + "/run.txt").c_str(), "r");
        ASSERT_NE(fp_, nullptr);
    }
    // A missing file reads as "", so comparing did.txt with "" shows that no marked command ran.
    std::string read(const std::string &name)
    {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int run(const char *section) { return sv_exes(1, fp_, section); }
    std::string dir_;
    FILE *fp_ = nullptr;
};

// A command line that appends word to $D/did.txt and ends with status rc.
std::string mark(const std::string &word, int rc = 0)
{
    // The whole command takes one line of the run file, which matters where a test expects a line
    // number. "$D" is still unreplaced here, so the result has to go through write().
    return "sh -c \"echo " + word + " >> $D/did.txt; exit " + std::to_string(rc) + "\"\n";
}

TEST_F(RunFile, IfElifElseOnTheLastStatus)
{
    // Trace: first ends with 3, so "if 0" fails and "elif 3" is taken. Its mark ends with 0, so
    // the nested "if !3" holds and both else parts are skipped. The status is still 0 at "if !0",
    // which fails. second ends with 2, so "if 1" and "elif !2" fail and else2 runs, leaving 0 for
    // exit.
    write("START:\n" + mark("first", 3) +
          "if 0\n" + mark("if0") +
          "elif 3\n" + mark("elif3") +
          "   if !3\n" + mark("nested-if") + "   else\n" + mark("nested-else") + "   fi\n" +
          "else\n" + mark("else") +
          "fi\n"
          "if !0\n" + mark("ifnot0") + "fi\n" + mark("second", 2) +
          "if 1\n" + mark("if1") + "elif !2\n" + mark("elifnot2") + "else\n" + mark("else2") + "fi\n"
          "exit\n");
    EXPECT_EQ(run("START:"), 0);
    // The status after a branch's own commands is what the next test sees.
    EXPECT_EQ(read("did.txt"), "first\nelif3\nnested-if\nsecond\nelse2\n");
}

TEST_F(RunFile, NestedBlocksInASkippedBlockStaySkipped)
{
    // The status is 0 throughout, so the inner "if 0" would match if it were tested. Being inside
    // the failed "if 1" it must stay skipped together with its else, and its fi must not close the
    // outer block, or "elif 0" would not be reached as part of it.
    write("START:\n" + mark("zero") +
          "if 1\n"
          "  if 0\n" + mark("inner-if") + "  else\n" + mark("inner-else") + "  fi\n" +
          "  rem a comment\n"
          "  # and another\n"
          "elif 0\n" + mark("elif0") +
          "fi\n"
          "exit\n");
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(read("did.txt"), "zero\nelif0\n");
}

TEST_F(RunFile, SetReachesTheNextCommandAndAnEmptyValueRemovesIt)
{
    // A value inherited from the environment of the test run must not influence the result.
    unsetenv("KLIVMINST");
    // ${KLIVMINST-unset} without a colon gives "unset" only if the variable does not exist. Had
    // "set KLIVMINST=" left it defined but empty, the second line would read "inst=".
    write("START:\n"
          "set KLIVMINST=1\n"
          "sh -c \"echo inst=${KLIVMINST-unset} >> $D/did.txt\"\n"
          "set KLIVMINST=\n"
          "sh -c \"echo inst=${KLIVMINST-unset} >> $D/did.txt\"\n"
          "exit\n");
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(read("did.txt"), "inst=1\ninst=unset\n");
}

TEST_F(RunFile, CallRunsTheSectionAndResumes)
{
    write("START:\n"
          "call STOP:\n" + mark("after-call") +
          "exit\n"
          "STOP:\n" + mark("stop", 4) + "exit\n");
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(read("did.txt"), "stop\nafter-call\n");
    EXPECT_NE(read("log.txt").find("[SV_EXES] : 'call' returned with 4 at Line[2]"), std::string::npos);
}

TEST_F(RunFile, SyntaxErrorsEndTheRunWithMinusOne)
{
    const char *bad[] = {"call STOP", "if", "elif", "else", "fi", "set NOEQUALS", "set =1"};
    for (const char *b : bad) {
        write(std::string("START:\n") + b + "\n" + mark("after") + "exit\n");
        EXPECT_EQ(run("START:"), -1) << b;
        EXPECT_EQ(read("did.txt"), "") << b;
        EXPECT_NE(read("log.txt").find("[SV_EXES] : failed with syntax error at Line[2]."), std::string::npos) << b;
    }
}

TEST_F(RunFile, ExitWordsAndResults)
{
    // "exit stop" gives -2 after status 0 in START:, but 5 after status 5 in STOP:. A number after
    // exit replaces the last status, so PAUSE: gives 7 although d ended with 0, while a bare exit
    // passes on the 6 of e.
    write("START:\n" + mark("a") + "exit stop\n"
          "STOP:\n" + mark("b", 5) + "exit stop\n"
          "PAUSE:\n" + mark("c", 5) + mark("d") + "exit 7\n"
          "CONTINUE:\n" + mark("e", 6) + "exit\n");
    EXPECT_EQ(run("START:"), -2);
    EXPECT_EQ(run("STOP:"), 5);
    EXPECT_EQ(run("PAUSE:"), 7);
    EXPECT_EQ(run("CONTINUE:"), 6);
    // A section that is not in the file counts as success and runs nothing.
    EXPECT_EQ(run("NOSUCH:"), 0);
    EXPECT_EQ(read("did.txt"), "a\nb\nc\nd\ne\n");
}

TEST_F(RunFile, ASectionEndsAtTheNextHeaderAndRunsAgainWhereItsHeaderStandsTwice)
{
    // The lower-case header matches START: too, so letter case does not count. After one, the
    // STOP: header ends the section without an exit, and the search goes on to the second START:,
    // whose commands run in the same call.
    write("start:\n" + mark("one") +
          "STOP:\n" + mark("stop") +
          "START:\n" + mark("two") + "exit\n");
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(read("did.txt"), "one\ntwo\n");
}

TEST_F(RunFile, StartRunSetsTheInterrogateIntervalAndInterrogateExitReturns)
{
    // The interval is kept outside the fixture, so it is set to 0 before the test and put back to
    // 0 at its end.
    sv_set_interval(0);
    // HINTERROGATE: contains the text of the other header but is a different section. The 7 behind
    // INTERROGATE: is read while START: runs, before that section itself is executed.
    write("START:\nexit\nINTERROGATE: 7\n" + mark("i") + "exit 3\n" + mark("never") + "HINTERROGATE:\nexit\n");
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(sv_get_interval(), 7);
    EXPECT_EQ(run("INTERROGATE:"), 3);
    EXPECT_EQ(read("did.txt"), "i\n");
    write("START:\nexit\nINTERROGATE:\nexit\n");
    EXPECT_EQ(run("START:"), 0);
    // A header without a number gives the default of 10, replacing the 7 from the run before.
    EXPECT_EQ(sv_get_interval(), 10);
    sv_set_interval(0);
}

TEST_F(RunFile, QuotedProgramPathWithABlankAndUnknownPrograms)
{
    std::string sub = dir_ + "/my tools";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The script appends its first argument to the file named by its second, so "two words"
    // arrives as one line only if the quoted text was passed as a single argument.
    std::ofstream(sub + "/prog") << "#!/bin/sh\necho \"$1\" >> \"$2\"\n";
    ASSERT_EQ(chmod((sub + "/prog").c_str(), 0700), 0);
    write("START:\n\"$D/my tools/prog\" \"two words\" $D/did.txt\n"
          "klivm-no-such-program-here\n"
          "if -1\n" + mark("notfound") + "fi\n"
          "echo hello\n"
          "exit\n");
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(read("did.txt"), "two words\nnotfound\n");
    std::string log = read("log.txt");
    // Why it could not start, then the status.
    EXPECT_NE(log.find("klivm-no-such-program-here : [2] No such file or directory"), std::string::npos) << log;
    EXPECT_NE(log.find("[SV_EXES] : 'klivm-no-such-program-here' returned with -1 at Line[3]"), std::string::npos);
    EXPECT_NE(log.find("hello at Line[7]."), std::string::npos);
    EXPECT_NE(log.find("[SV_EXES] : executed 'START:' from Line[1]"), std::string::npos);
    EXPECT_NE(log.find("[SV_EXES] : exited at Line[8]"), std::string::npos);
}

TEST_F(RunFile, CommandOutputIsConsumedAndRunSectionKeepsThePosition)
{
    // The loop prints nearly 19,000 bytes, and done is written only after the last of them, so the
    // mark proves that the command was not stopped halfway by its unread output.
    std::string big = "sh -c \"i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done; echo done >> $D/did.txt\"\n";
    write("START:\n" + big + "exit\n");
    // Offset 3 lies inside the START: header, so the section is found only if the search begins at
    // the top of the file. The caller's position must then be restored.
    ASSERT_EQ(fseek(fp_, 3, SEEK_SET), 0);
    EXPECT_EQ(sv_run_section(1, fp_, "START:"), 0);
    EXPECT_EQ(ftell(fp_), 3);
    EXPECT_EQ(read("did.txt"), "done\n");
}

TEST_F(RunFile, AProgramThatLeavesADaemonHoldingItsOutputDoesNotHangTheSection)
{
    // The background child keeps standard output open until go appears (or
    // the directory is gone).
    write("START:\nsh -c \"(while [ -d $D ] && [ ! -e $D/go ]; do sleep 0.02; done) 2>/dev/null & "
          "echo started >> $D/did.txt\"\n" +
          mark("next") + "exit\n");
    EXPECT_EQ(run("START:"), 0);
    // Created only after run() has returned. If the section waited for the end of the child's
    // output, it would never get here, since the child waits for this file.
    std::ofstream(dir_ + "/go") << "";
    EXPECT_EQ(read("did.txt"), "started\nnext\n");
}

TEST_F(RunFile, CallsNestedTooDeepFail)
{
    // LOOP: calls itself without end, so only the depth limit can stop it.
    write("START:\ncall LOOP:\nexit\nLOOP:\ncall LOOP:\nexit\n");
    EXPECT_NE(run("START:"), 0);
    EXPECT_NE(read("log.txt").find("calls nested deeper than"), std::string::npos);
}

// Eight calls of A: inside A: would run 8^7 sections: the calls of one
// control are bounded, and the run stops where the bound was met.
TEST_F(RunFile, CallsOfOneControlAreBoundedInAll)
{
    std::string a = "A:\necho in-a\n";
    for (int i = 0; i < 8; i++) a += "call A:\n";
    write("START:\ncall A:\n" + mark("after") + "exit\n" + a + "exit\n");
    EXPECT_EQ(run("START:"), -1);
    EXPECT_EQ(read("did.txt"), "");
    const std::string log = read("log.txt");
    // The bound is met on one of A:'s call lines (7 to 14), once.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(more than 1000 calls in one run at Line\[([7-9]|1[0-4])\]\n)")))
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    size_t bound_lines = 0, in_a = 0;
    for (size_t p = 0; (p = log.find("more than 1000 calls", p)) != std::string::npos; p++) bound_lines++;
    for (size_t p = 0; (p = log.find("in-a at Line[6]", p)) != std::string::npos; p++) in_a++;
    EXPECT_EQ(bound_lines, 1u);
    EXPECT_LE(in_a, 1000u);
    EXPECT_LT(log.size(), 512u * 1024);
    // The next control runs with a bound of its own.
    write("START:\ncall A:\nexit\nA:\n" + mark("a") + "exit\n");
    // If the count were carried over from the stopped run, this single call would already be
    // refused.
    EXPECT_EQ(run("START:"), 0);
    EXPECT_EQ(read("did.txt"), "a\n");
}

TEST(RunFileWords, QuotedWordsAndLongLines)
{
    // An unclosed quote runs to the end of its line. The second line is longer than one read
    // takes, so its 600 characters arrive as 510 and then 90, in two calls.
    std::string text = "a  \"b c\"\td \"unclosed e\n" + std::string(600, 'x') + "\n";
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::vector<std::string> w;
    bool many = false;
    ASSERT_TRUE(sv_read_qwords(f, w, many));
    EXPECT_EQ(w, (std::vector<std::string>{"a", "b c", "d", "unclosed e"}));
    ASSERT_TRUE(sv_read_qwords(f, w, many));
    EXPECT_EQ(w[0].size(), 510u);
    ASSERT_TRUE(sv_read_qwords(f, w, many));
    EXPECT_EQ(w[0].size(), 90u);
    EXPECT_FALSE(sv_read_qwords(f, w, many));
    fclose(f);
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += "w ";
    f = fmemopen(const_cast<char *>(wide.data()), wide.size(), "r");
    ASSERT_TRUE(sv_read_qwords(f, w, many));
    EXPECT_TRUE(many);
    // Of the 120 words 99 are kept, and the flag reports that there were more.
    EXPECT_EQ(w.size(), 99u);
    fclose(f);
}

}  // namespace
