// Fixed-format sense data: the named fields, short and foreign forms.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sense.h"

namespace {

TEST(Sense, FixedFormatFields) {
    std::vector<uint8_t> s(32, 0);
    s[0] = 0xF0;  // valid bit with response code 0x70
    s[2] = 0x25;  // a flag bit with ILLEGAL REQUEST
    s[3] = 0x01, s[4] = 0x02, s[5] = 0x03, s[6] = 0x04;
    s[7] = 24;
    s[8] = 0xB9, s[9] = 0x80, s[10] = 0x12, s[11] = 0x34;
    s[12] = 0x24, s[13] = 0x01;
    s[20] = 0xAB, s[21] = 0xCD, s[22] = 0x00, s[23] = 0x11;
    sense_fixed_t d;
    ASSERT_TRUE(sense_decode(s.data(), s.size(), &d));
    EXPECT_EQ(d.response, SENSE_FIXED_CURRENT);
    EXPECT_TRUE(d.info_valid);
    EXPECT_EQ(d.key_byte, 0x25);
    EXPECT_EQ(d.key, SKEY_ILLEGAL_REQUEST);
    EXPECT_EQ(d.info, 0x01020304u);
    EXPECT_EQ(d.add_len, 24);
    EXPECT_EQ(d.csi1, 0xB980);
    EXPECT_EQ(d.csi2, 0x1234);
    EXPECT_EQ(d.asc, 0x24);
    EXPECT_EQ(d.ascq, 0x01);
    EXPECT_EQ(d.ssb1, 0xABCD);
    EXPECT_EQ(d.ssb2, 0x0011);
}

TEST(Sense, ShortAndOtherForms) {
    struct {
        std::vector<uint8_t> bytes;
        bool fixed;
        uint8_t key, asc;
        uint16_t ssb1;
    } cases[] = {
        {{0x71, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0, 0, 0}, true, SKEY_UNIT_ATTENTION, 0x29, 0},
        {{0x72, 0x05, 0x24, 0x00}, false, 0, 0, 0},   // descriptor format is not decoded as fixed
        {{0x70, 0, 0x0F}, true, SKEY_RESERVED_15, 0, 0},  // bytes beyond the data read as 0
        {{}, false, 0, 0, 0},
    };
    for (auto &c : cases) {
        sense_fixed_t d;
        EXPECT_EQ(sense_decode(c.bytes.data(), c.bytes.size(), &d), c.fixed);
        if (!c.fixed) continue;
        EXPECT_EQ(d.key, c.key);
        EXPECT_EQ(d.asc, c.asc);
        EXPECT_EQ(d.ssb1, c.ssb1);
    }
}

}  // namespace
