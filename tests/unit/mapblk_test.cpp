// The mapping replies and VLUN pages against blocks laid out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "access/mapblk.h"

namespace {

// Gives each block a pattern of mostly nonzero bytes, so that a decoder reading the wrong offset
// returns a wrong value instead of a harmless zero. The tests then overwrite the bytes a decoder
// should read and compare the decoded fields, whose wider numbers are big-endian. The VLUN request
// is checked the other way round, from values to bytes.
void fill(uint8_t *b) {
    for (int i = 0; i < 512; i++) b[i] = uint8_t(i * 11 + 1);
}

TEST(MapBlock, LdevMapAll) {
    uint8_t b[512];
    fill(b);
    b[6] = 0, b[7] = 0;
    b[8] = 0x21, b[9] = 0xEF, b[10] = 2, b[11] = 0x45, b[28] = 0x01, b[29] = 0x23;
    ldevmap_all_reply_t r;
    // The flag picks where the address comes from: false takes byte 11 (0x45), true takes bytes
    // 28..29 (0x0123).
    ldevmap_all_decode(b, false, &r);
    EXPECT_FALSE(r.mapped);
    EXPECT_EQ(r.port, 0x21);
    EXPECT_EQ(r.target, 0xEF);
    EXPECT_EQ(r.port_group, 2);
    EXPECT_EQ(r.addr, 0x45);
    b[7] = 1;
    ldevmap_all_decode(b, true, &r);
    EXPECT_TRUE(r.mapped);
    EXPECT_EQ(r.addr, 0x123);
}

TEST(MapBlock, LdevMapAlternate) {
    uint8_t b[512];
    fill(b);
    b[492] = 1, b[496] = 0x12, b[497] = 0x34, b[500] = 0x00, b[501] = 0x05, b[502] = 0x7A, b[503] = 0xC0;
    ldevmap_reply_t r;
    ldevmap_decode(b, &r);
    EXPECT_TRUE(r.has_alt);
    EXPECT_EQ(r.alt_ldev, 0x1234);
    EXPECT_EQ(r.alt_serial, 0x57AC0);
    // The alternate LDEV and serial bytes stay filled; byte 492 alone decides has_alt.
    b[492] = 0;
    ldevmap_decode(b, &r);
    EXPECT_FALSE(r.has_alt);
}

TEST(MapBlock, ResourceGroupsAndVluns) {
    uint8_t b[512];
    fill(b);
    b[0] = 0, b[1] = 3, b[16] = 0, b[17] = 9;
    // Entries start at byte 18 and are 64 bytes long.
    uint8_t *e = b + 18 + 64;  // the second entry
    e[36] = 0, e[37] = 7, e[48] = 1, e[50] = 0x10, e[51] = 0x00, e[52] = 0, e[53] = 1, e[54] = 0xE2, e[55] = 0x40;
    rsrcgrp_page_t pg;
    rsrcgrp_page_decode(b, &pg);
    EXPECT_EQ(pg.pages, 3);
    EXPECT_EQ(pg.last, 9);
    rsrcgrp_entry_t re;
    rsrcgrp_entry_decode(pg.entries + 64, &re);
    EXPECT_EQ(re.rsgid, 7);
    EXPECT_EQ(re.kind, RSRCGRP_KIND_VDKC);
    EXPECT_EQ(re.maxldev, 0x1000);
    EXPECT_EQ(re.vserial, 123456);

    uint8_t q[512] = {};
    // 654321 is 0x0009FBF1, expected in bytes 16..19 high byte first.
    vlun_request_encode(q, 0xA1B2C3D4, 654321);
    EXPECT_EQ(vlun_request_cont(q), 0xA1B2C3D4u);
    EXPECT_EQ(q[10], 0xA1);
    EXPECT_EQ(q[16], 0x00);
    EXPECT_EQ(q[17], 0x09);
    EXPECT_EQ(q[18], 0xFB);
    EXPECT_EQ(q[19], 0xF1);

    struct {
        uint8_t m0, m1;
        // ffff means not ready, fffe the last page, and other values an ordinary page.
        bool not_ready, last;
    } marks[] = {{0xFF, 0xFF, true, false}, {0xFF, 0xFE, false, true}, {0x00, 0x01, false, false}};
    for (auto &m : marks) {
        fill(b);
        b[0] = m.m0, b[1] = m.m1;
        b[10] = 0, b[11] = 0, b[12] = 1, b[13] = 2, b[14] = 0, b[15] = 41, b[20] = 0x80;
        vlun_page_t v;
        vlun_page_decode(b, &v);
        EXPECT_EQ(v.not_ready, m.not_ready);
        EXPECT_EQ(v.last, m.last);
        EXPECT_EQ(v.cont, 0x102u);
        EXPECT_EQ(v.nvlun, 41);
        EXPECT_EQ(v.vattr, 0x80);
        // The entries are not copied: the pointer leads into b and is good only as long as b is.
        EXPECT_EQ(v.entries, b + 24);
    }

    uint8_t ent[12] = {0x01, 0x02, 5, 255, 0x00, 0x09, 0xAB, 0xCD, 3, 0, 0, 0};
    vlun_entry_t ve;
    vlun_entry_decode(ent, &ve);
    EXPECT_EQ(ve.vldev, 0x102);
    EXPECT_EQ(ve.port, 5);
    EXPECT_EQ(ve.hostgroup, 255);
    EXPECT_EQ(ve.lun, 9);
    EXPECT_EQ(ve.ssid, 0xABCD);
    EXPECT_EQ(ve.ha, 3);
}

}  // namespace
