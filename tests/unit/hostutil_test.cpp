// The host utilities' shared routines: the hex dump layout, the environment
// setter and the time text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostutil.h"

namespace {

// Checks the host utility routines by what a caller can see: the text they print, their return
// values and the process environment. dump_lines runs hex_dump into a memory stream and returns
// the text cut at line feeds, so the layout tests can compare fixed column ranges of single lines.
// The write-failure test opens its own streams because it needs the return value, which dump_lines
// drops.
std::vector<std::string> dump_lines(const void *data, size_t len)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    hex_dump(f, "T", data, len);
    // buf and size are brought up to date by a flush or close, so the stream is closed before they
    // are read; the buffer is then ours to free.
    fclose(f);
    std::vector<std::string> lines;
    std::string all(buf, size);
    free(buf);
    size_t s = 0;
    for (size_t e; (e = all.find('\n', s)) != std::string::npos; s = e + 1) lines.push_back(all.substr(s, e - s));
    EXPECT_EQ(s, all.size()) << "every line ends with a line feed";
    return lines;
}

// A dump that cannot be written says so.
TEST(HexDump, WriteFailureIsReturned)
{
    unsigned char data[64] = {};
    // Writes to /dev/full fail with ENOSPC, but stdio buffers them, so the -1 is wanted before
    // fclose gets a chance to flush.
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hex_dump(f, "T", data, sizeof data), -1);
    fclose(f);
    char *buf = nullptr;
    size_t size = 0;
    f = open_memstream(&buf, &size);
    EXPECT_EQ(hex_dump(f, "T", data, sizeof data), 0);
    fclose(f);
    free(buf);
}

const char *kHeader = " ---ADDR--- -OFF-   0-1-2-3- 4-5-6-7- 8-9-A-B- C-D-E-F-     ------CHAR------";

TEST(HexDump, LinesColumnsAndCharacters)
{
    unsigned char data[20];
    for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>(0x41 + i);
    data[0] = 0xF3;  // shown as the digit 3
    data[1] = 0x0A;  // not printable
    data[2] = 0x7F;
    auto l = dump_lines(data, sizeof data);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "               ***** T dump  *****");
    EXPECT_EQ(l[1], kHeader);
    // The pieces below cover 17 + 3 + 40 + 16 = 76 columns; the last two are held by the width
    // alone.
    ASSERT_EQ(l[2].size(), 78u);
    char addr[16];
    snprintf(addr, sizeof addr, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(data) & 0xFFFFFFFFu));
    EXPECT_EQ(l[2].substr(0, 17), "[" + std::string(addr) + "]0000:");
    EXPECT_EQ(l[2].substr(17, 3), "   ");
    EXPECT_EQ(l[2].substr(20, 40), "f30a7f44 45464748 494a4b4c 4d4e4f50     ");
    EXPECT_EQ(l[2].substr(60, 16), "3..DEFGHIJKLMNOP");
    // The last line has blanks where bytes are missing, and keeps its width.
    ASSERT_EQ(l[3].size(), 78u);
    EXPECT_EQ(l[3].substr(12, 5), "0010:");
    EXPECT_EQ(l[3].substr(20, 40), std::string("51525354") + std::string(32, ' '));
    EXPECT_EQ(l[3].substr(60, 16), "QRST            ");
}

TEST(HexDump, HeaderBeforeEvery256BytesAndTitleAloneForNoData)
{
    std::vector<unsigned char> data(272, 0x20);
    auto l = dump_lines(data.data(), data.size());
    // 272 bytes make 17 lines of 16: title, header, 16 lines, second header, one line, 20 in all.
    // That puts the second header at index 18 and offset 0x100 at 19.
    ASSERT_EQ(l.size(), 1u + 1 + 16 + 1 + 1);
    EXPECT_EQ(l[1], kHeader);
    EXPECT_EQ(l[18], kHeader);
    EXPECT_EQ(l[19].substr(12, 5), "0100:");
    EXPECT_EQ(dump_lines(nullptr, 0).size(), 1u);
}

TEST(SetEnvVar, SetsReplacesAndRefusesBadNames)
{
    EXPECT_EQ(set_env_var("KLIVM_HOSTUTIL_T", "1"), 0);
    EXPECT_STREQ(getenv("KLIVM_HOSTUTIL_T"), "1");
    EXPECT_EQ(set_env_var("KLIVM_HOSTUTIL_T", "two words"), 0);
    EXPECT_STREQ(getenv("KLIVM_HOSTUTIL_T"), "two words");
    EXPECT_EQ(set_env_var("A=B", "x"), 1);
    EXPECT_EQ(set_env_var("", "x"), 1);
    unsetenv("KLIVM_HOSTUTIL_T");
}

TEST(TimeText, CtimeFormWithoutLineFeed)
{
    std::string t = get_time_text();
    // The ctime layout, as in "Thu Jan  1 00:00:00 1970", has 24 characters once its line feed is
    // gone.
    ASSERT_EQ(t.size(), 24u) << t;
    EXPECT_EQ(t[3], ' ');
    EXPECT_EQ(t[13], ':');
    EXPECT_EQ(t[16], ':');
}

}  // namespace
