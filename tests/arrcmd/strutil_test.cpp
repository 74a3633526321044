// The front end's string routines and its line reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inmgr.h"
#include "strutil.h"

// Runs the string routines and the line reader on literal input and compares the resulting text. A
// copy that does not fit has to leave the old text in place, and refusals are checked by their
// return value, for the copy and the character check also by the message captured from stderr. The
// line reader is driven in a loop, with the position passed back in on each call.
TEST(StringRoutines, BoundedCopyAndChecks) {
    char dst[8] = "keep";
    EXPECT_EQ(cli_strncpy(dst, "1234567"), 0);
    EXPECT_STREQ(dst, "1234567");
    strcpy(dst, "keep");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli_strncpy(dst, "12345678"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("arrcmd: [EW_LNGARG] Argument too long"), std::string::npos);
    EXPECT_STREQ(dst, "keep");

    for (const char *ok : {"abc", "a b", "*@\\", "-x_y:1.2,3"}) EXPECT_EQ(clix_chk_inchar(ok), 0) << ok;
    for (const char *bad : {"a/b", "a\"b", "caf\xc3\xa9", "a'b"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(clix_chk_inchar(bad), -1) << bad;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[EW_INVOPT]"), std::string::npos);
    }
    char q[] = "no quotes";
    clix_delchar(q, '"');
    EXPECT_STREQ(q, "no quotes");
    char q2[] = "\"a\"b\"";
    clix_delchar(q2, '"');
    EXPECT_STREQ(q2, "ab");
    char num[16];
    clix_fmt_number(num, 16, 255);
    EXPECT_STREQ(num, "ff");
    clix_fmt_number(num, 10, 255);
    EXPECT_STREQ(num, "255");
}

// Only spaces are trimmed: tabs stay, and so do spaces between words.
TEST(StringRoutines, Trim) {
    struct {
        std::string in, out;
    } cases[] = {{"  abc  ", "abc"}, {"    ", ""}, {"\tabc\t", "\tabc\t"}, {"", ""}, {" a b ", "a b"}};
    for (auto &c : cases) {
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        // The size passed includes the terminator, so even the empty case has a one-byte buffer.
        cli_strtrim(buf.data(), buf.size());
        EXPECT_EQ(std::string(buf.data()), c.out) << "[" << c.in << "]";
    }
    char full[4] = {'a', ' ', ' ', ' '};   // fills its buffer: left alone
    cli_strtrim(full, 4);
    EXPECT_EQ(std::string(full, 4), "a   ");
}

TEST(LineReader, LinesAndLimits) {
    auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        size_t pos = 0;
        for (;;) {
            char dst[CLI_FILE_LINESZ] = {};
            int n = cli_next_line(text.data(), text.size(), &pos, dst);
            // Zero means no complete line is left, so a blank line must return more than zero to
            // be collected as "".
            if (n == 0) break;
            if (n < 0) {
                out.push_back("<error>");
                break;
            }
            out.push_back(dst);
        }
        return out;
    };
    // The final "c" has no line feed and is not returned.
    EXPECT_EQ(lines("a\r\n\nb\nc"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(lines(std::string(1022, 'x') + "\n").at(0).size(), 1022u);
    // One character more than the longest accepted line, 1022, is an error and not a shortened
    // line.
    EXPECT_EQ(lines(std::string(1023, 'x') + "\n"), (std::vector<std::string>{"<error>"}));
}
