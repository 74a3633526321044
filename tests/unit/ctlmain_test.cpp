// Tokenisers, line readers and option-word checks of the command driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/ctlmain.h"
#include "platform/instenv.h"

namespace {

// Copies the list by its count and not up to an end mark, so it shows just what a splitter or
// reader reported. Word 0 is the tag passed to the call, not part of the text. The strings are
// copies, which stay valid when the record is filled again.
std::vector<std::string> words(const wordlist_t *wl) {
    std::vector<std::string> v;
    for (int i = 0; i < wl->count; i++) v.emplace_back(wl->word[i]);
    return v;
}

// The text starts at index 1, behind a NUL at index 0, which is the layout the split tests work
// on. A longer string is cut to fit, with its NUL.
void put_text(wordlist_t *wl, const std::string &s) {
    wl->text[0] = '\0';
    snprintf(wl->text + 1, sizeof wl->text - 1, "%s", s.c_str());
}

using V = std::vector<std::string>;

}  // namespace

TEST(SplitWords, BlanksTabsAndSeparator) {
    static wordlist_t wl;
    put_text(&wl, "  a\tbb  c,d ");
    EXPECT_EQ(words(split_words("t", &wl, 0)), (V{"t", "a", "bb", "c,d"}));
    put_text(&wl, "a,b c,,d");
    // The extra separator adds to the blanks, and two in a row give no empty word: "a,b c,,d"
    // yields a, b, c and d.
    EXPECT_EQ(words(split_words("t", &wl, ',')), (V{"t", "a", "b", "c", "d"}));
    put_text(&wl, "a b,c d");
    // This variant splits at the separator alone, so the blanks stay inside the two words.
    EXPECT_EQ(words(split_words_sep("t", &wl, ',')), (V{"t", "a b", "c d"}));
    EXPECT_EQ(wl.text[0], '\0');
}

TEST(SplitWords, StopsAtHundredWords) {
    static wordlist_t wl;
    std::string s;
    // The tag takes slot 0, so of these 150 words only w0 to w98 find room.
    for (int i = 0; i < 150; i++) s += "w" + std::to_string(i) + " ";
    put_text(&wl, s);
    split_words("t", &wl, 0);
    ASSERT_EQ(wl.count, WL_MAXWORDS);
    EXPECT_STREQ(wl.word[99], "w98");  // NUL at the stop position ends the last word
}

TEST(SplitWords, StopsAtTextLimit) {
    static wordlist_t wl;
    std::string s(30000, 'x');
    wl.text[0] = '\0';
    // Fills the buffer with one unbroken word up to its last byte, which becomes the NUL. The
    // source string must be at least as long as the copy, so a larger text buffer needs a longer
    // string here.
    memcpy(wl.text + 1, s.data(), sizeof wl.text - 2);
    wl.text[sizeof wl.text - 1] = '\0';
    split_words("t", &wl, 0);
    ASSERT_EQ(wl.count, 2);
    EXPECT_EQ(strlen(wl.word[1]), (size_t)WL_MAXTEXT);
}

TEST(ReadWords, LinesAndLimits) {
    static wordlist_t wl;
    std::string in = "a b\tc\n\nlast";
    std::string many;
    for (int i = 0; i < 120; i++) many += "w" + std::to_string(i) + " ";
    in = many + "\n" + in;
    // The stream reads straight from the string's storage, which must stay unchanged until fclose.
    FILE *fp = fmemopen(in.data(), in.size(), "r");
    ASSERT_NE(fp, nullptr);
    ASSERT_NE(read_words(fp, "tag", &wl), nullptr);
    EXPECT_EQ(wl.count, WL_MAXWORDS);
    EXPECT_STREQ(wl.word[99], "w98");
    ASSERT_NE(read_words(fp, "tag", &wl), nullptr);  // the rest of the long line
    EXPECT_STREQ(wl.word[1], "w99");
    // w99 to w119 are 21 words, and the tag makes 22.
    EXPECT_EQ(wl.count, 22);
    ASSERT_NE(read_words(fp, "tag", &wl), nullptr);
    EXPECT_EQ(words(&wl), (V{"tag", "a", "b", "c"}));
    ASSERT_NE(read_words(fp, "tag", &wl), nullptr);
    // An empty line still returns a list, holding the tag alone. Only the end of the input returns
    // null.
    EXPECT_EQ(wl.count, 1);
    ASSERT_NE(read_words(fp, "tag", &wl), nullptr);  // a last line without newline is kept
    EXPECT_EQ(words(&wl), (V{"tag", "last"}));
    EXPECT_EQ(read_words(fp, "tag", &wl), nullptr);
    fclose(fp);
}

TEST(CheckOptionWord, Table) {
    unsetenv("KLIVMINST");
    // The rows share the driver's state and depend on their order: "-ILQ" expects instance 5
    // because "-IRQ5" set it, and the refused "-Ixy" expects the 12 left by "-Ih12". The mark for
    // an unchanged instance is -2, since -1 is itself a value that "-I" sets.
    struct Case {
        const char *word;
        int rc;
        int copymode;   // -1: unchanged
        int cascade;    // -1: unchanged
        int inst;       // -2: unchanged
    } cases[] = {
        {"-g", 0, -1, -1, -2},
        {"grp", 0, -1, -1, -2},
        {"split", -2, -1, -1, -2},
        {"xsplit", -2, -1, -1, -2},
        {"-split", 0, -1, -1, -2},   // an option word: no refusal
        {"swaps", -2, -1, -1, -2},
        {"nocsusx", 0, -1, -1, -2},
        {"-FKLIV", 0, -1, 0, -2},
        {"-FLREP", 0, -1, 1, -2},
        {"xFNX", 0, -1, 1, -2},
        {"-FWX", 0, -1, 0, -2},
        {"-CLI", 0, -1, -1, -2},
        {"-IRQ5", 0, 0, -1, 5},
        {"-ILQ", 0, 1, -1, 5},
        {"-IH", 0, 0, -1, 5},
        {"-IM7", 0, 1, -1, 7},
        {"-I3", 0, -1, -1, 3},
        {"-Ih12", 0, -1, -1, 12},
        {"-Ixy", -3, -1, -1, 12},
        {"-IM-1", -3, 1, -1, 12},
        {"-I2048", -3, -1, -1, 12},          // beyond the instances: never wrapped
        {"-I4294967296", -3, -1, -1, 12},
        {"-I", 0, -1, -1, -1},
    };
    // The table's instance options pass only in this state; the loop after it shows them refused
    // in the interactive one.
    ctl_state() = CTL_ONCE;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        unsigned char cm = ctl_copymode(), cs = ctl_cascade();
        int inst = get_inst_no();
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.word);
        EXPECT_EQ(check_option_word(buf), c.rc);
        EXPECT_EQ(ctl_copymode(), c.copymode < 0 ? cm : c.copymode);
        EXPECT_EQ(ctl_cascade(), c.cascade < 0 ? cs : c.cascade);
        EXPECT_EQ(get_inst_no(), c.inst == -2 ? inst : c.inst);
    }
    // Interactive, attached or with the debug package up: instance options refused.
    for (int *flag : {&ctl_state(), &ctl_attached(), &ctl_dbgup()}) {
        // One flag is raised at a time and then put back, so each refusal comes from that flag
        // alone.
        int saved = *flag;
        *flag = (flag == &ctl_state()) ? CTL_INTERACTIVE : 1;
        char w[] = "-I4";
        EXPECT_EQ(check_option_word(w), -5);
        // The -1 comes from the table's last row, "-I", so a row added after it could change this
        // value.
        EXPECT_EQ(get_inst_no(), -1);
        *flag = saved;
    }
}

TEST(ModeName, CopyModeAndInstance) {
    // The instance number outlives a test, so it is set here before the names without a suffix are
    // compared.
    set_inst_no(-1);
    EXPECT_STREQ(get_mode_name(0), "KLIV");
    EXPECT_STREQ(get_mode_name(3), "LOCREP");
    set_inst_no(2);
    EXPECT_STREQ(get_mode_name(0), "KLIV[2]");
    EXPECT_STREQ(get_mode_name(1), "LOCREP[2]");
}

TEST(IllegalChars, Bounds) {
    EXPECT_EQ(has_illegal_chars("abc ~"), 0);
    EXPECT_EQ(has_illegal_chars("a\tb"), 1);
    EXPECT_EQ(has_illegal_chars("\x7f"), 1);
    // Two bytes outside the range still give 1: the result is a flag, not a count.
    EXPECT_EQ(has_illegal_chars("\xc3\xa9"), 1);
}

TEST(GetArgv, ArgumentsAndVariables) {
    // A pattern that matches no device name yields nothing; a drive name passes.
    char a[] = "Harddisk3", b[] = "$/nonexistent-dir", c[] = "%/x\\Dsk5", d[] = "/x\\Dsk5";
    char *argv[] = {a, b, c, d};
    ctl_varprefix() = '%';
    // The caller holds the position, which starts before the first argument. Four arguments give
    // two words here, so one that yields nothing does not end the loop.
    int idx = -1;
    V got;
    while (const char *w = get_argv(&idx, 4, argv)) got.emplace_back(w);
    EXPECT_EQ(got, (V{"Harddisk3", "/x\\Dsk5"}));
}
