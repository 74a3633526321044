// The identification block decoder against a block laid out by hand, field
// by field, as an array sends it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/identblk.h"

namespace {

// Lays known values at fixed offsets of one block, decodes it once with ident_decode and compares
// the resulting fields. Numbers come back by value, while areas such as the serial, the port map
// and the SSID table come back as pointers into the block, so b has to outlive d.
TEST(IdentBlock, NamedFields) {
    uint8_t b[IDENT_BLOCK_SIZE];
    // Seven is odd, so the pattern repeats only after 256 bytes, and a read a few bytes off gives
    // a different number.
    for (int i = 0; i < IDENT_BLOCK_SIZE; i++) b[i] = uint8_t(i * 7 + 3);  // no field reads a neighbour's value
    auto be16 = [&](int off, int v) { b[off] = uint8_t(v >> 8), b[off + 1] = uint8_t(v); };
    memcpy(b, "SIGNATURE", 9);
    b[62] = 9, b[63] = 4;
    b[68] = 0x00, b[69] = 0x01, b[70] = 0x86, b[71] = 0xA0;  // 100000 MB
    // The LUN has its low byte first: 34 12 reads as 0x1234. The field at 118 holds the same
    // number high byte first, so a mixed-up byte order would show as 0x3412 in one of them.
    b[104] = 0x21, b[105] = 7, b[106] = 0x34, b[107] = 0x12;    // LUN little-endian
    b[116] = 0xEF, b[117] = 0xA0;
    be16(118, 0x1234);
    b[121] = 6, b[122] = 1;
    be16(124, 256), be16(126, 65280), be16(130, 2048);
    b[132] = 4, b[133] = 3;
    be16(134, 256), be16(136, 128), be16(138, 300), be16(140, 200);
    b[142] = 1;
    be16(176, 77), be16(178, 3), be16(180, 5), be16(182, 2);
    b[188] = 3, b[203] = 0x5A;
    b[204] = 0x65, b[205] = 0x4C, b[206] = 0x3B, b[207] = 0x2A;
    b[220] = 'S';

    ident_blk_t d;
    ident_decode(b, &d);
    EXPECT_EQ(d.signature, b);
    EXPECT_EQ(d.serial, b + 48);
    EXPECT_EQ(d.raidver, 9);
    EXPECT_EQ(d.lrepver, 4);
    EXPECT_EQ(d.microver, b + 64);
    EXPECT_EQ(d.cache_mb, 100000u);
    EXPECT_EQ(d.ssid_classic, b + 72);
    EXPECT_EQ(d.port, 0x21);
    EXPECT_EQ(d.targ, 7);
    EXPECT_EQ(d.lun, 0x1234);
    EXPECT_EQ(d.identw, b + 108);
    EXPECT_EQ(d.alpa, 0xEF);
    EXPECT_EQ(d.attr, 0xA0);
    EXPECT_EQ(d.cmdlba, 0x1234);
    // Reads the field straight from the raw block, and has to agree with the decoded one.
    EXPECT_EQ(ident_cmdlba(b), 0x1234);
    EXPECT_EQ(d.gen, 6);
    EXPECT_EQ(d.mixport, 1);
    EXPECT_EQ(d.unitnum, 256);
    EXPECT_EQ(d.maxldev, 65280);
    EXPECT_EQ(d.maxlun, 2048);
    EXPECT_EQ(d.maxkliv, 4);
    EXPECT_EQ(d.maxlrep, 3);
    EXPECT_EQ(d.maxctg, 256);
    EXPECT_EQ(d.maxjnlg, 128);
    EXPECT_EQ(d.limit3, 300);
    EXPECT_EQ(d.limit4, 200);
    EXPECT_EQ(d.slprflag, 1);
    EXPECT_EQ(d.partmap, b + 144);
    EXPECT_EQ(d.limit2, 77);
    EXPECT_EQ(d.used_inst, 3);
    EXPECT_EQ(d.attached_inst, 5);
    EXPECT_EQ(d.same_inst, 2);
    EXPECT_EQ(d.format, 3);
    EXPECT_EQ(d.identbyte, 0x5A);
    EXPECT_EQ(d.svp_time, 0x654C3B2Au);
    EXPECT_EQ(d.vseq, b + 208);
    EXPECT_EQ(d.sysid, b + 220);
    EXPECT_EQ(d.ssid_table, b + 256);
}

}  // namespace
