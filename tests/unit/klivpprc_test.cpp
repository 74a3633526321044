// Command context and device block: header codecs, opcode rules, virtual
// serial placement, Fibre addressing and world-wide names.
#include <gtest/gtest.h>

#include <cstring>

#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "platform/dbgpkg.h"
#include "platform/identblk.h"

namespace {

pprc_cmd_t ctx(int op) {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.opcode = (uint8_t)op;
    return c;
}

TEST(Klivpprc, HeaderKindByFamily) {
    EXPECT_EQ(pprc_header_kind(212, 1), HDR_PARAM);
    EXPECT_EQ(pprc_header_kind(128, 1), HDR_ADDRESS);
    EXPECT_EQ(pprc_header_kind(212, 0), HDR_PARAM);
    EXPECT_EQ(pprc_header_kind(128, 0), HDR_PARAM);
    EXPECT_EQ(pprc_header_kind(32, 0), HDR_ADDRESS);
}

TEST(Klivpprc, VirtualSerialPlaces) {
    struct {
        int op, sub, off;
    } cases[] = {{160, 0, 0}, {219, 0, 4}, {32, 0, 12}, {16, 0, 496}, {229, 0, 500},
                 {242, 5, 500}, {242, 1, -1}, {245, 47, 500}, {33, 0, -1}, {17, 0, -1}};
    for (auto &c : cases) EXPECT_EQ(vserial_offset(c.op, c.sub), c.off) << c.op;
}

TEST(Klivpprc, FibreTables) {
    EXPECT_EQ(fc_loopid_to_alpa(0), 0xEF);
    EXPECT_EQ(fc_loopid_to_alpa(125), 0x01);
    EXPECT_EQ(fc_alpa_to_loopid(0xE8), 1);
    EXPECT_EQ(fc_alpa_to_loopid(0x03), -1);
    EXPECT_EQ(fc_alpa_table.t[0][0xE8].t, 1);
    EXPECT_EQ(fc_alpa_table.t[2][0xEF].c, 5);   // (156 - 0) div 31
    EXPECT_EQ(fc_alpa_table.t[2][0xEF].t, 1);   // (156 - 0) mod 31
    EXPECT_EQ(fc_alpa_table.t[2][0x01].c, 1);   // loop 125 as loop 124
    EXPECT_EQ(fc_alpa_table.t[2][0x01].t, 1);
    EXPECT_EQ(fc_alpa_table.t[4][0x02].t, 256);
    EXPECT_EQ(fc_alpa_table.t[1][0x03].t, -1);

    fc_addr_t a = fc_address(0xE8, 1, 9, 3);  // table 1: T = loop ID
    EXPECT_TRUE(a.convert);
    EXPECT_EQ(a.target, 1);
    EXPECT_EQ(a.lu, 3);
    a = fc_address(0xE8, 4, 2, 3);            // no target conversion: LU = LUN + 8 x target
    EXPECT_EQ(a.target, 2);
    EXPECT_EQ(a.lu, 19);
    a = fc_address(0xE8, 100, 2, 3);
    EXPECT_FALSE(a.convert);
    a = fc_address(0, 1, 2, 3);
    EXPECT_FALSE(a.convert);
    a = fc_address(0xE8, 7, 9, 3);            // a number that names no table: the default
    EXPECT_EQ(a.table, fc_default_table());
}

// A context without a table of its own takes the manager's setting
// (KLIVMFCTBL as the debug package read it), and table 1 while none is known.
TEST(Klivpprc, FibreTableOfTheManager) {
    struct {
        int setting, ctx, table, target;
    } cases[] = {
        {2, -1, 2, 0},     // AL-PA 0xE8 is loop ID 1; table 2: (156 - 1) mod 31
        {-1, -1, 1, 1},    // none known: table 1, T = loop ID
        {0, -1, 0, 1},
        {2, 100, 100, 9},  // the context's own choice wins: no conversion
        {2, 7, 2, 0},      // a number that names no table counts as unset
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.setting * 1000 + k.ctx);
        dg_set_fctbl(k.setting);
        EXPECT_EQ(fc_default_table(), k.setting < 0 ? 1 : k.setting);
        fc_addr_t a = fc_address(0xE8, k.ctx, 9, 3);
        EXPECT_EQ(a.table, k.table);
        EXPECT_EQ(a.target, k.target);
    }
    dg_set_fctbl(-1);
}

TEST(Klivpprc, AddressHeaders) {
    pprc_cmd_t c = ctx(32);
    c.port = 10005;
    c.targ = 1;
    c.lun = 0x123;
    c.mu = 0x102;
    c.flags = 0x20;
    c.ldev = 0xABCD;
    fc_addr_t fa = fc_address(0, 100, c.targ, c.lun);
    uint8_t h[12];
    hdr_address_ext(h, &c, fa);
    const uint8_t ext[12] = {0x01, 0x01, 0x23, 0x02, 0x70, 32, 0xAB, 0xCD, 0x00, 0x01, 0x00, 0x05};
    EXPECT_EQ(memcmp(h, ext, 12), 0);
    EXPECT_EQ(hdr_decoded_port(h, true), 10005);
    EXPECT_EQ(hdr_decoded_lu(h, true), 0x123);

    c.port = 40;
    hdr_address(h, &c, fa);
    const uint8_t std8[8] = {(uint8_t)(40 | 0x40), 0x01, 0x23, 0x02, 0x60, 32, 0xAB, 0xCD};
    EXPECT_EQ(memcmp(h, std8, 8), 0);
    EXPECT_EQ(hdr_decoded_lu(h, false), 0x123);
    c.targ = 0xFFFF;  // no target: LU bits 8-9 stay 0
    hdr_address(h, &c, fc_address(0, 100, c.targ, c.lun));
    EXPECT_EQ(h[0], 40);
    EXPECT_EQ(h[2], 0x23);
}

TEST(Klivpprc, ParameterHeaders) {
    uint8_t h[8];
    pprc_cmd_t c = ctx(242);
    c.port = 5;
    c.lun = 0x0102;
    c.mu = 0x0304;
    c.ldev = 0x0506;
    hdr_param(h, &c, true);
    const uint8_t p242[8] = {5, 1, 2, 3, 4, 242, 5, 6};
    EXPECT_EQ(memcmp(h, p242, 8), 0);

    c = ctx(212);
    c.port = 7;
    c.flags = 0x01;
    c.mu = 9;
    c.ldev = 0x0506;
    hdr_param(h, &c, false);  // write-only form: flags with 0x40, no LDEV
    const uint8_t w212[8] = {7, 0, 0, 0, 0x41, 212, 0, 0};
    EXPECT_EQ(memcmp(h, w212, 8), 0);

    // Opcode 129 rewrites payload byte 1 once.
    struct {
        uint8_t in, out, h0, h1;
    } cases[] = {{2, 0, 0, 1}, {3, 1, 1, 1}, {4, 0, 0, 4}, {7, 7, 7, 0}};
    for (auto &k : cases) {
        c = ctx(129);
        c.lun = 0x33;
        c.mu = 2;
        wire_bytes(c.blk.b)[1] = k.in;
        hdr_param(h, &c, true);
        EXPECT_EQ(wire_bytes(c.blk.b)[1], k.out);
        EXPECT_EQ(h[0], k.h0);
        EXPECT_EQ(h[1], k.h1);
        EXPECT_EQ(h[3], 2);
        EXPECT_EQ(h[4], 0x33);
    }
}

TEST(Klivpprc, WorldWideNames) {
    uint8_t w[8];
    kliv_make_wwn(w, 1, 12345, 0);
    const uint8_t wb[8] = {0x50, 0x06, 0x0E, 0x80, 0x00, 0x03, 0x03, 0x90};
    EXPECT_EQ(memcmp(w, wb, 8), 0);
    kliv_make_wwn(w, 0, 70000, 5);
    const uint8_t ent[8] = {0x50, 0x06, 0x0E, 0x80, 0x16, 0x11, 0x70, 0x00};
    EXPECT_EQ(memcmp(w, ent, 8), 0);
    kliv_make_wwn(w, 1, 60012345, 2);  // d = 60: offset 8
    EXPECT_EQ(w[5], 12345 / 4096 + 8);
}

// The monitor's group lookup that the pair-status reads ask: without the
// monitor no volume is known to it (a read is refused, not taken as normal);
// the installed lookup answers, and null puts the refusal back.
TEST(Klivpprc, MonitorLookupFailsClosed) {
    pprc_cmd_t c = ctx(32);
    EXPECT_EQ(klivwrrd_grptoppst(&c), -1);
    EXPECT_EQ(c.regbyte, MON_VERDICT_NOUNIT);
    klivwrrd_set_grptoppst([](pprc_cmd_t *x) {
        x->regbyte = 0;
        return 0;
    });
    c = ctx(32);
    c.regbyte = 7;
    EXPECT_EQ(klivwrrd_grptoppst(&c), 0);
    EXPECT_EQ(c.regbyte, 0);
    klivwrrd_set_grptoppst(nullptr);
    EXPECT_EQ(klivwrrd_grptoppst(&c), -1);
    EXPECT_EQ(c.regbyte, MON_VERDICT_NOUNIT);
}

}  // namespace
