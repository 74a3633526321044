// The readers of arrscan's outside input: the serial and LDEV an NGUID
// encodes, and the device lines of -find (standard input, the permission
// file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/dspentry.h"
#include "platform/wordlist.h"

namespace {

struct Text {
    std::string s;
    size_t at = 0;
};
int get(void *ctx) {
    Text &t = *static_cast<Text *>(ctx);
    return t.at < t.s.size() ? (unsigned char)t.s[t.at++] : -1;
}

TEST(NguidDecode, LeadingDigitAboveTheRest) {
    struct Case {
        uint8_t b1, b2, b3, l0, l1;
        int serial, ldev, rc;
    } cases[] = {
        {0x00, 0xD4, 0x31, 0x01, 0x00, 54321, 256, 0},         // h = 0: the 20-bit value itself
        {0x40, 0x30, 0x39, 0x00, 0x10, 412345, 16, 0},         // h = 4, b = 12345
        {0x13, 0x94, 0x47, 0x00, 0x00, 1234567, 0, 0},         // h = 1, b = 234567
        {0x2F, 0x42, 0x41, 0xFE, 0xFF, 21000001, 65279, 0},    // h = 2, b = 1000001; LDEV 65279 is taken
        {0x00, 0xFA, 0x0F, 0xFF, 0x00, 64015, 65280, -1},      // LDEV 65280 is not
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1048575 + 15 * 10000000, 65535, -1},
    };
    for (const auto &c : cases) {
        uint8_t id[16] = {0x60, c.b1, c.b2, c.b3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, c.l0, c.l1};
        int serial = -7, ldev = -7;
        EXPECT_EQ(nguid_to_serial_ldev(id, &serial, &ldev), c.rc) << c.serial;
        EXPECT_EQ(serial, c.serial);
        EXPECT_EQ(ldev, c.ldev);
    }
}

// Lines are taken whole or refused whole: never split into two lines of words.
TEST(FindInput, LinesAreTakenWholeOrRefused) {
    const std::string longest(WL_MAXTEXT, 'a');
    std::string many;
    for (int i = 0; i < WL_MAXWORDS - 1; i++) many += "w ";
    Text t{"hd3 $Phys\t hd4\n" + longest + "\n" + longest + "b hd5\n" + many + "\n" + many + "x\nlast"};
    static wordlist_t wl;
    struct Want {
        int rc;
        std::vector<std::string> words;
    } want[] = {
        {1, {"hd3", "$Phys", "hd4"}},
        {1, {longest}},
        {0, {}},                  // one character too many: refused, the rest of it too
        {1, {}},                  // 99 words and a trailing blank
        {0, {}},                  // a hundredth word
        {1, {"last"}},            // the last line without a line feed
        {-1, {}},
    };
    for (const auto &w : want) {
        int rc = dspfind_read_line(get, &t, &wl);
        ASSERT_EQ(rc, w.rc) << t.at;
        if (rc != 1 || w.words.empty()) continue;
        std::vector<std::string> got(wl.word + 1, wl.word + wl.count);
        EXPECT_EQ(got, w.words);
    }
    Text blank{"\n"};
    EXPECT_EQ(dspfind_read_line(get, &blank, &wl), 1);
    EXPECT_EQ(wl.count, 1);
}

}  // namespace
