// The pair monitor's reading of a status reply: status code, volume
// attribute, fence code and consistency group from the reply's bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "manager/klivmmon.h"

// Builds a status reply from zeros plus a few set bytes, lets mon_derive read it, and compares the
// four derived values. Several rows set competing bits to pin which one wins. The second test
// covers the separate lookup of product words.
TEST(MonDerive, StatusAttributeFenceAndGroup) {
    struct Byte {
        int at, value;
    };
    struct Case {
        const char *what;
        std::vector<Byte> set;
        // In the long group form, bit 0x80 of byte 252 moves the group to bytes 254..255: 0x012C
        // is 300, and the 9 in byte 43 is ignored.
        int status, attr, fence, ctg;
    } cases[] = {
        {"simplex", {}, 0, 1, 0, 0},
        {"P-VOL in PAIR", {{0, 2}}, 2, 2, 0, 0},
        {"S-VOL", {{0, 2}, {1, 0x80}}, 2, 3, 0, 0},
        {"PDUB bits win", {{0, 2}, {104, 0x40}}, 10, 2, 0, 0},
        {"status 11 with raw 1", {{0, 1}, {120, 1}}, 11, 2, 0, 0},
        {"status-11 bit needs raw 1", {{0, 2}, {120, 1}}, 2, 2, 0, 0},
        {"fence status", {{0, 2}, {46, 0x04}}, 2, 2, 1, 0},
        {"fence data over status", {{0, 2}, {46, 0x44}}, 2, 2, 2, 0},
        {"fence async over data", {{0, 2}, {42, 0x80}, {46, 0x40}}, 2, 2, 4, 0},
        {"journal copy", {{0, 2}, {42, 0x81}, {43, 7}}, 2, 2, 14, 7},
        {"long group form", {{0, 2}, {252, 0x80}, {254, 0x01}, {255, 0x2C}, {43, 9}}, 2, 2, 10, 300},
        {"short group", {{0, 2}, {43, 9}}, 2, 2, 0, 9},
    };
    for (const auto &c : cases) {
        // A fresh block for each row keeps bits from leaking into the next.
        uint8_t r[CMDBLK_SIZE] = {};
        for (const auto &b : c.set) r[b.at] = uint8_t(b.value);
        mon_volinfo_t v = mon_derive(r);
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.attr, c.attr) << c.what;
        EXPECT_EQ(v.fence, c.fence) << c.what;
        EXPECT_EQ(v.ctg, c.ctg) << c.what;
    }
}

// Both arguments matter: 0x10 is "JX" with a first argument of 0 and "VK" with 1.
TEST(MonDerive, ProductWords) {
    EXPECT_STREQ(mon_product_word(0, 0x10), "JX");
    EXPECT_STREQ(mon_product_word(0, 0x20), "KLIV");
    EXPECT_STREQ(mon_product_word(1, 0x30), "CC");
    EXPECT_STREQ(mon_product_word(1, 0x10), "VK");
    EXPECT_STREQ(mon_product_word(1, 0), "LOCREP");
}
