// akawk's line reader and condition language, on lines given as text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "awklang.h"
#include "platform/childrun.h"

using namespace akawk;

namespace {

// All lines of text read as akawk reads standard input.
std::vector<awk_ctx_t> read_all(const std::string &text, int max_words = AWK_MAXWORDS, int sep = -1)
{
    // The stream reads straight from text's own buffer, so text must outlive it. Mode "r" never
    // writes, which is what makes the const_cast harmless.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::vector<awk_ctx_t> out;
    awk_ctx_t ctx;
    ctx.max_words = max_words;
    ctx.sep = sep;
    while (read_columns(f, "awk_print", ctx)) {
        out.push_back(ctx);
        ++ctx.lineno;
    }
    fclose(f);
    return out;
}

// Expects text to yield exactly one record; a text long enough to be split fails here. With no
// record at all it returns a default context, so that v[0] is not read from an empty vector.
awk_ctx_t line(const std::string &text)
{
    auto v = read_all(text + "\n");
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? awk_ctx_t{} : v[0];
}

// Columns count from 1, so element 0 of words is left out. That element must exist even for a
// blank line, because begin() + 1 on an empty vector is undefined.
std::vector<std::string> cols(const awk_ctx_t &c)
{
    return std::vector<std::string>(c.words.begin() + 1, c.words.end());
}

TEST(ReadColumns, WordsQuotesAndRawLine)
{
    struct Case {
        const char *in;
        std::vector<std::string> words;
    } cases[] = {
        {"CL1-A 0 \"my disk\" 12", {"CL1-A", "0", "my disk", "12"}},
        {"  a\t\tb \r", {"a", "b"}},
        {"\"abc\"\"\" x", {"abc\"", "x"}},      // two quotes after a quoted word give one
        {"\"abc\"\"\"\" x", {"abc\"\"", "x"}},  // each further quote adds one
        {"\"abc\"def x", {"abc", "x"}},         // text after the closing quote is not part of the word
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},    // a quote inside a word opens a quoted part and stays
        {"   ", {}},
    };
    for (const auto &c : cases) {
        auto l = line(c.in);
        EXPECT_EQ(cols(l), c.words) << c.in;
        // raw keeps what splitting drops: for "  a\t\tb \r" the words are a and b, but the leading
        // blanks, both tabs and the carriage return are still there.
        EXPECT_EQ(l.raw, c.in) << c.in;
    }
}

TEST(ReadColumns, RestOfLineStartsAtTheOpeningQuote)
{
    auto l = line("CL1-A 0 \"my disk\" 12");
    awk_val_t v;
    // "@3*" is cut from the raw line, so the quotes survive and the text runs on to the last
    // column; plain "@3" below gives the word with its quotes removed.
    ASSERT_EQ(awk_getval("@3*", 0, l, v), 0);
    EXPECT_EQ(v.text, "\"my disk\" 12");
    ASSERT_EQ(awk_getval("@3", 0, l, v), 0);
    EXPECT_EQ(v.text, "my disk");
}

TEST(ReadColumns, MaximumWordsSeparatorAndLastLineWithoutLineEnd)
{
    // The limit counts element 0 too, so 3 leaves room for two columns. The first line becomes "a
    // b" and "c d", and with "z" that makes three records.
    auto v = read_all("a b c d\nz\n", 3);  // -CL2: two columns a line
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(cols(v[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cols(v[1]), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(v[1].lineno, 1);  // the continuation is a line of its own
    EXPECT_EQ(cols(read_all("a,b c\n", AWK_MAXWORDS, ',')[0]), (std::vector<std::string>{"a", "b", "c"}));
    // A last line without a line end is dropped: "a\nb" gives the record for a alone.
    EXPECT_EQ(read_all("a\nb").size(), 1u);
    EXPECT_TRUE(read_all("").empty());
    // A line over the length limit is split rather than refused: of 30000 characters the first
    // record takes 25598, and a second record follows.
    std::string longline(30000, 'x');
    auto l = read_all(longline + "\n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].raw.size(), 25598u);
}

TEST(ParseNum64, DecimalHexAndRules)
{
    // Decimal text may have leading blanks and stops at the first character that is no digit.
    // Hexadecimal is stricter: one bad digit, as in 0xfg, makes the whole value 0.
    EXPECT_EQ(parse_num64("  -42abc", num_rule::automatic), -42);
    EXPECT_EQ(parse_num64("abc", num_rule::automatic), 0);
    EXPECT_EQ(parse_num64("0xff", num_rule::automatic), 255);
    EXPECT_EQ(parse_num64("ff", num_rule::automatic), 0);
    EXPECT_EQ(parse_num64("ff", num_rule::hex), 255);
    EXPECT_EQ(parse_num64("0xfg", num_rule::automatic), 0);
    // Hexadecimal fills all 64 bits and is then read as signed, so sixteen F digits are -1.
    // Decimal text out of range stops at the nearest limit instead, as the last two checks show.
    EXPECT_EQ(parse_num64("0xFFFFFFFFFFFFFFFF", num_rule::automatic), -1);
    EXPECT_EQ(parse_num64("0x123456789", num_rule::automatic), 0x123456789LL);
    EXPECT_EQ(parse_num64("99999999999999999999", num_rule::automatic), INT64_MAX);
    EXPECT_EQ(parse_num64("-99999999999999999999", num_rule::automatic), INT64_MIN);
}

// Each call parses a new context, so variables and kept text cannot leak from one case into the
// next. The result is 1 for true, 0 for false and -1 for an error.
int cond(const std::string &text, const std::vector<std::string> &words)
{
    awk_ctx_t c = line(text);
    return awk_cond(0, words, c);
}

TEST(AwkCond, ComparisonsAndLogic)
{
    // "x B C" yields 0 although its last term is true: a term after -o does not rescue a condition
    // whose first term failed before -a. "a 10" with gt:9 holds because numbers are compared; as
    // texts, "10" would sort before "9". In the hexadecimal rows 1ff is 511, which exceeds both
    // 255 and 0.
    struct Case {
        const char *line;
        std::vector<std::string> words;
        int want;
    } cases[] = {
        {"a PAIR", {"@2-eq:PA*"}, 1},
        {"a SPAIR", {"@2-eq:PA*"}, 1},  // containment, not prefix
        {"a PSUS", {"@2-eq:PA*"}, 0},
        {"a PSUS", {"@2-ne:PA*"}, 1},
        {"a PAIR", {"@2-eq:PAIR"}, 1},
        {"a PAIR", {"@2-ne:PAIR"}, 0},
        {"a b", {"@1-eq:@2"}, 0},
        {"a a", {"@1-eq:@2"}, 1},
        {"x B C", {"@1-eq:A", "-a", "@2-eq:B", "-o", "@3-eq:C"}, 0},  // left to right, no precedence
        {"A x y", {"@1-eq:A", "-o", "@2-eq:B"}, 1},
        {"A x y", {"@1-eq:A", "-n"}, 0},
        {"a 10", {"@2-gt:9"}, 1},
        {"a 10", {"@2-ge:10", "-a", "@2-le:10", "-a", "@2-lt:11"}, 1},
        {"a b c 1ff", {"@0x4-gt:0xff"}, 1},  // column read as hexadecimal
        {"a b c 1ff", {"@0x4-gt:ff"}, 1},    // ff without the prefix is 0
        {"a b c 0f", {"@0x4-ge:15", "-a", "@0x4-le:15"}, 1},
        {"a b c 0f", {"@0x4-eq:15"}, 0},  // eq on a column compares texts
        {"a b", {"@L-eq:1", "-a", "@C-eq:2", "-a", "@R-eq:0"}, 1},
        {"a b", {}, 1},
        {"a b", {"-BL", "timeout=3"}, 1},  // options among the terms are passed over
    };
    for (const auto &c : cases) {
        std::string w;
        for (const auto &s : c.words) w += s + " ";
        EXPECT_EQ(cond(c.line, c.words), c.want) << c.line << " | " << w;
    }
}

TEST(AwkCond, ErrorsPrintTheirMessage)
{
    struct Case {
        std::vector<std::string> words;
        const char *msg;
    } cases[] = {
        {{"@5-eq:x"}, "[AKAWK]: [awk_getval] : Invalid Variable or Column#(5) on '@5-eq:x' at Input LINE# 1."},
        {{"@1-eq"}, "[AKAWK]: [awk_cond] : Invalid Operator w/o ':' or ':strings' on '@1-eq'."},
        {{"@1-eq:"}, "[AKAWK]: [awk_cond] : Invalid Operator w/o ':' or ':strings' on '@1-eq:'."},
        {{"@1-xx:3"}, "[AKAWK]: [awk_cond] : Invalid Operator on '@1-xx:3'."},
        {{"@1-eq:@1?"},
         "[AKAWK]: [awk_cond] : Right Side on '@1-eq:@1?' must be specified as character strings or the variable "
         "shows it."},
        {{"@1*=st:5"}, "[AKAWK]: [awk_setval] : Invalid combination or Variable on '@1*=st:5' at Input LINE# 1."},
        {{"@0*=st:@L"}, "[AKAWK]: [awk_setval] : Invalid combination or Variable on '@0*=st:@L' at Input LINE# 1."},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        // This must stay an EXPECT: an ASSERT would leave the function before GetCapturedStderr
        // ends the capture that was started above.
        EXPECT_EQ(cond("a b", c.words), -1) << c.msg;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.msg) + "\n");
    }
}

TEST(AwkCond, AssignmentsAndSafeDivision)
{
    // One context serves the whole test, so later results build on earlier ones. "@2" is column 2
    // (7 here), while "@2?" is variable 2, which starts at 0; columns 3 and 4 hold the two awkward
    // divisors, 0 and -1.
    awk_ctx_t c = line("a 7 0 -1 x y");
    c.vars[5] = 100;
    EXPECT_EQ(awk_cond(0, {"@5?=dv:@3"}, c), 1);
    EXPECT_EQ(c.vars[5], 100) << "division by 0 leaves the variable";
    c.vars[5] = INT64_MIN;
    EXPECT_EQ(awk_cond(0, {"@5?=dv:@4"}, c), 1);
    EXPECT_EQ(c.vars[5], INT64_MIN) << "INT64_MIN / -1 leaves the variable";
    c.vars[5] = 100;
    EXPECT_EQ(awk_cond(0, {"@5?=dv:@2"}, c), 1);
    EXPECT_EQ(c.vars[5], 14);
    // Terms run in order, each on the result of the one before: 0 + 7 = 7, 7 * 3 = 21, 21 - 1 =
    // 20.
    EXPECT_EQ(awk_cond(0, {"@2?=ad:@2", "@2?=ml:3", "@2?=sb:1"}, c), 1);
    EXPECT_EQ(c.vars[2], 20);
    c.vars[1] = INT64_MAX;
    EXPECT_EQ(awk_cond(0, {"@1?=ad:1"}, c), 1);
    EXPECT_EQ(c.vars[1], INT64_MIN) << "overflow wraps";
    // A false result skips the assignment.
    EXPECT_EQ(awk_cond(0, {"@1-eq:zz", "@3?=st:9"}, c), 0);
    EXPECT_EQ(c.vars[3], 0);
    EXPECT_EQ(awk_cond(0, {"@0*=st:@1", "@0*-eq:a"}, c), 1);
    EXPECT_EQ(c.keep, "a");
    // Assigning to @L stores the zero-based line number and reading it adds one, so 41 reads back
    // as 42.
    EXPECT_EQ(awk_cond(0, {"@L=st:41", "@L-eq:42"}, c), 1);
    EXPECT_EQ(awk_cond(0, {"@2+-gt:0"}, c), 1);  // accumulates column 2 into variable 2
    // Variable 2 still held 20 from the arithmetic above, and column 2 added 7.
    EXPECT_EQ(c.vars[2], 27);
}

TEST(AwkCond, SortKeepsFirstOfEachValue)
{
    awk_ctx_t c = line("x y");
    EXPECT_EQ(awk_cond(0, {"@1-eq:sort"}, c), 1);
    EXPECT_TRUE(c.seen);
    // awk_cond compares with seen_lines but leaves it to the caller to add the line. Whole lines
    // are stored, so the sort on column 2 finds its value as well.
    c.seen_lines.push_back(c.words);
    EXPECT_EQ(awk_cond(0, {"@1-eq:sort"}, c), 0);
    EXPECT_EQ(awk_cond(0, {"@2-eq:sort"}, c), 0);
    awk_ctx_t e = line("");
    // A blank line has no column 1, so an empty one is added by hand; "null" then matches the
    // empty text.
    e.words.push_back("");
    EXPECT_EQ(awk_cond(0, {"@1-eq:null"}, e), 1);
    EXPECT_EQ(awk_cond(0, {"@1-ne:null"}, e), 0);
}

TEST(ExpandVars, ReferencesCaseAndFormats)
{
    awk_ctx_t c = line("Ab cD 255");
    c.vars[3] = 255;
    c.ret = 7;
    std::string out;
    // Results in order: upper case, lower case, a literal @, variable 3 as sixteen hexadecimal
    // digits and as decimal, the status, the line number, the column count, and the rest of the
    // line from column 2.
    ASSERT_TRUE(expand_vars("x @1!u @2!l @@ @3?x @3? @R @L @C @2*", c, out));
    EXPECT_EQ(out, "x AB cd @ 0x00000000000000ff 255 7 1 3 cD 255");
    ASSERT_TRUE(expand_vars("@3?t", c, out));
    EXPECT_EQ(out, tod_text(255));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(expand_vars("echo @9", c, out));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid Variable or Column#(9)"), std::string::npos);
}

TEST(ExpandVars, OverLengthNeverCutsTheCommand)
{
    // 20000 characters fit in one input line and one command ("echo " makes 20005), but two copies
    // are too long. The call still returns true, and a marker word replaces the text, so no
    // shortened command can run.
    awk_ctx_t c = line(std::string(20000, 'x'));
    std::string out;
    ASSERT_TRUE(expand_vars("echo @1", c, out));
    EXPECT_EQ(out.size(), 20005u);
    ASSERT_TRUE(expand_vars("echo @1 @1", c, out));
    EXPECT_EQ(out, "awk_cmd_length_over");
    ASSERT_TRUE(expand_sys("a exe=\"@1 @1\" b", c, out));
    EXPECT_EQ(out, "a exe=\"awk_cmd_length_over\" b");
    // Each exe text fits by itself but the two together do not, so the whole line is replaced, by
    // a different marker word than for a single text.
    ASSERT_TRUE(expand_sys("a exe=\"@1\" exe=\"@1\"", c, out));
    EXPECT_EQ(out, "awk_cmdw_length_over");
    awk_ctx_t s = line("v1 v2");
    // Expansion reaches only inside the quotes of exe=; the @1 before and after it stay as
    // written.
    ASSERT_TRUE(expand_sys("cmd @1 exe=\"run @2\" @1", s, out));
    EXPECT_EQ(out, "cmd @1 exe=\"run v2\" @1");
}

// exe= and sys= actions are the shell's: "/bin/sh" "-c" and the expanded
// text, the status @R; a shell that cannot be started is 126 and a message.
TEST(RunAction, ShellTextsThroughTheRunner)
{
    // Nothing hands the fake to awk_cond. Its answer is keyed by "sh" although the program is
    // called as /bin/sh, and the 4 in it comes back as c.ret.
    child_fake_t fake;
    fake.answer("sh", {0, 4, "", ""});
    awk_ctx_t c = line("CL1-A 5");
    EXPECT_EQ(awk_cond(1, {"exe=do @1 now", "sys=x exe=\"@2\""}, c), 1);
    EXPECT_EQ(c.ret, 4);
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].argv, (std::vector<std::string>{"/bin/sh", "-c", "do CL1-A now"}));
    EXPECT_EQ(fake.calls[1].argv, (std::vector<std::string>{"/bin/sh", "-c", "x exe=\"5\""}));

    // Declared while the first fake is still alive; the run below must meet this one, since the
    // first would have answered 4.
    child_fake_t none;   // answers nothing: the shell cannot be started
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_action(1, "ls /", c), 126);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[AKAWK]: [system()]: ls / : No such file or directory\n");
}

}  // namespace
