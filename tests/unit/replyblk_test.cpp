// The GETLDEV and SHOWPAIR reply decoders against replies laid out by hand,
// field by field, as an array sends them.
#include <gtest/gtest.h>

#include <cstring>

#include "access/getldev.h"
#include "access/showpair.h"

namespace {

void fill(uint8_t *b) {
    for (int i = 0; i < 512; i++) b[i] = uint8_t(i * 13 + 5);  // no field reads a neighbour's value
}

TEST(ReplyBlock, GetldevFields) {
    uint8_t b[512];
    fill(b);
    b[0] = 0x00, b[1] = 0x02, b[2] = 0x12, b[3] = 0x34;
    b[258] = 0xE8;
    b[266] = 0x00, b[267] = 0x05, b[268] = 0x01, b[269] = 0x02;
    b[274] = 0x00, b[275] = 0x01, b[276] = 0x00, b[277] = 0x00, b[278] = 0x00, b[279] = 0x10;
    b[314] = 18, b[315] = 1;
    b[352] = 0x80, b[353] = 0, b[354] = 0, b[355] = 1, b[402] = 0x00, b[403] = 0x03;
    b[356] = 0, b[357] = 0, b[358] = 0, b[359] = 9, b[406] = 0, b[407] = 0;
    b[360] = 0x01, b[361] = 0x00;
    b[382] = 0x00, b[383] = 0x1F;
    b[434] = 0, b[435] = 1, b[436] = 0, b[437] = 2, b[438] = 0x01, b[439] = 0x03;
    b[440] = 1, b[452] = 0, b[468] = 0x0F, b[469] = 0xFF;
    getldev_reply_t r;
    getldev_decode(b, &r);
    EXPECT_EQ(r.ldev_count, 2);
    EXPECT_EQ(r.first_ldev, 0x1234);
    EXPECT_EQ(r.alpa, 0xE8);
    EXPECT_EQ(r.hostgroup, 5);
    EXPECT_EQ(r.hg_lun, 0x102);
    EXPECT_EQ(r.size, 0x000100000010ull);
    EXPECT_EQ(r.vol_kind, 18);
    EXPECT_EQ(r.ext_kind, 1);
    EXPECT_EQ(r.ext_inq, b + 316);
    EXPECT_EQ(r.capacity, 0x000380000001ull);
    EXPECT_EQ(r.available, 9u);
    EXPECT_EQ(r.nlu, 256);
    EXPECT_EQ(r.slpr, 31);
    EXPECT_EQ(r.wwn, b + 408);
    EXPECT_EQ(r.lun_wwn, b + 416);
    EXPECT_EQ(r.port_rsgid, 1);
    EXPECT_EQ(r.hgport_rsgid, 2);
    EXPECT_EQ(r.ldev_rsgid, 0x103);
    EXPECT_EQ(r.nvme, 1);
    EXPECT_FALSE(r.vldev_present);
    EXPECT_EQ(r.vldev_id, b + 452);
    EXPECT_EQ(r.max_ctg16, 0x0FFF);
}

// The source record of a reply (36 bytes from 316): blank only when all of
// it is zero, whatever its neighbours hold; the identity read from there.
TEST(ReplyBlock, GetldevSourceRecord) {
    struct {
        const char *what;
        int at;  // the one byte of the record or beside it set, -1 none
        bool blank;
    } cases[] = {
        {"all zero", -1, true},
        {"its first byte", 316, false},
        {"its last byte", 351, false},
        {"the byte before it", 315, true},
        {"the byte after it", 352, true},
    };
    for (const auto &c : cases) {
        uint8_t b[512] = {};
        if (c.at >= 0) b[c.at] = 0x20;
        EXPECT_EQ(getldev_ext_blank(b), c.blank) << c.what;
    }
    uint8_t b[512];
    fill(b);
    std::memset(b + 316, ' ', 36);
    std::memcpy(b + 316, "KORVANE T877FA0F0100", 20);
    int serial = 7, ldev = 7;
    const char *st = nullptr, *lt = nullptr;
    EXPECT_EQ(getldev_ext_identity(b, &serial, &ldev, &st, &lt), 0);
    EXPECT_EQ(serial, 64015);
    EXPECT_EQ(ldev, 256);
    std::memset(b + 316, 0, 36);
    EXPECT_EQ(getldev_ext_identity(b, &serial, &ldev, &st, &lt), -1);
}

TEST(ReplyBlock, ShowpairFields) {
    struct {
        uint8_t status, attr;
        uint8_t ldev_lo;  // where the decoder must take the LDEV low byte from: byte 2 or 3
        bool svol;
    } cases[] = {
        {0, 0x80, 2, true},    // no pair: always byte 2
        {3, 0x00, 2, false},   // P-VOL
        {3, 0x80, 3, true},    // S-VOL of a pair: byte 3
    };
    for (auto &c : cases) {
        uint8_t b[512];
        fill(b);
        b[0] = c.status, b[1] = c.attr, b[2] = 0x22, b[3] = 0x33;
        b[51] = 2;
        b[92] = 0x01, b[93] = 0x02, b[94] = 0x03, b[95] = 0x04;
        b[96] = 0x21, b[97] = 6, b[98] = 0x10, b[99] = 0x01;
        b[105] = 0x02, b[122] = 7;
        showpair_reply_t r;
        showpair_decode(b, &r);
        EXPECT_EQ(r.rawstatus, c.status);
        EXPECT_EQ(r.svol, c.svol);
        EXPECT_EQ(r.ldev_lo, c.ldev_lo == 2 ? 0x22 : 0x33);
        EXPECT_EQ(r.mu_first, 2);
        EXPECT_EQ(r.pvol_ldev, 0x0102);
        EXPECT_EQ(r.svol_ldev, 0x0304);
        EXPECT_EQ(r.pvol_port, 0x21);
        EXPECT_EQ(r.pvol_target, 6);
        EXPECT_EQ(r.pvol_lun, 0x0110);  // little-endian
        EXPECT_EQ(r.pair_flags, 0x02);
        EXPECT_EQ(r.mode_code, 7);
    }
}

}  // namespace
