// The printers of the pair display: name tables and their dash texts, the
// view lines' dash forms, the headers, and the MU# check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "display/clifmt.h"
#include "display/dspopt.h"
#include "display/vpshow.h"
#include "platform/byteorder.h"
#include "requests/grpctx.h"
#include "requests/jnlreq.h"
#include "requests/pairchk.h"

namespace {

struct Entry {
    std::unique_ptr<pairvol_t> pv = std::make_unique<pairvol_t>();
    // Starts from all zero bytes, so a test sets only the fields its line needs; the other columns
    // show what the printer makes of zero.
    Entry() { memset(pv.get(), 0, sizeof *pv); }
};

dspopt_t options(int view = 0, uint32_t flags = 0) {
    dspopt_t o{};
    o.view = view;
    o.flags = flags;
    o.cascade_mu = -1;
    return o;
}

// Runs f with standard output captured and returns the text. Captures cannot nest, so f must not
// call printed itself.
template <typename F>
std::string printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(VpshowPrint, NameTablesAndTheirDashTexts) {
    EXPECT_STREQ(jnls_name(0), "SMPL");
    EXPECT_STREQ(jnls_name(7), "PJES");
    EXPECT_STREQ(jnls_name(17), "SJNN");
    EXPECT_STREQ(jnls_name(23), "SJES");
    // 8, 16 and 24 lie just outside the two named runs, 0 to 7 and 17 to 23.
    for (int c : {8, 16, 24, 255, -1}) EXPECT_STREQ(jnls_name(c), "   -") << c;
    EXPECT_STREQ(pols_name(1), "POLN");
    EXPECT_STREQ(pols_name(4), "POLE");
    for (int c : {0, 5, 255}) EXPECT_STREQ(pols_name(c), "   -") << c;
    // Dash texts keep the width of the names in their column, six characters here as in "ASYNC "
    // with its trailing blank.
    EXPECT_STREQ(fence_name(5, 0), "------");
    EXPECT_STREQ(fence_name(7, 0x80), "ASYNC ");
    EXPECT_STREQ(vol_attr_name(3), "-----");
    // The checking display marks an unknown fence with question marks, where fence_name(5, 0)
    // gives dashes.
    EXPECT_STREQ(chk_fence_name(5), "??????");
    EXPECT_STREQ(pair_status_name(15, 0), "UNDEF");
    EXPECT_STREQ(pair_status_name(11, 0), "RCPY");
}

// Only opcodes 34..37 carry sequence data: a 16-bit CTG ID sends nothing.
TEST(VpshowPrint, SequenceDataOpcodes) {
    struct {
        int ctg, op;
    } cases[] = {{0, 34}, {63, 34}, {64, 35}, {127, 35}, {128, 36}, {191, 36}, {192, 37}, {255, 37},
                 {256, -1}, {319, -1}, {65535, -1}, {-1, -1}};
    // Each opcode covers 64 CTG IDs, 34 + ctg / 64: 191 gives 36 and 192 gives 37. 256 would give
    // 38, so it is refused with -1, like a negative ID.
    for (auto &c : cases) EXPECT_EQ(seqdata_opcode(c.ctg), c.op) << c.ctg;
}

TEST(VpshowPrint, Headers) {
    dspopt_t o = options(VIEW_JNL, DSPF_EXT);
    EXPECT_EQ(printed([&] { print_display_header(&o, 0); }),
              "JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# Num LDEV#     CTQM\n");
    o = options(VIEW_CTG, DSPF_EXT);
    EXPECT_EQ(printed([&] { print_display_header(&o, 0); }),
              "CTG  P/S   Status AP U(%) Q-Marker   QM-Cnt SF(%)     Seq# IFC OT/s CT/m RT/m\n");
    o = options(0, DSPF_EXT);
    EXPECT_EQ(printed([&] { print_display_header(&o, 0); }),
              "Group\tPairVol(L/R) (Port#,TID, LU),Seq#,LDEV#.P/S,Status,Fence,Seq#,P-LDEV# M CTG JID AP EM       "
              "E-Seq# E-LDEV# R/W QM DM P PR\n");
    // A cascade display: local-copy forms, no optional columns.
    o.copy_kind = 1;
    // DSPF_EXT is still set in o, yet the extended columns and the fence column are gone.
    EXPECT_EQ(printed([&] { print_display_header(&o, 1); }),
              "Group\tPairVol(L/R) (Port#,TID, LU-M) ,Seq#,LDEV#.P/S,Status, Seq#,P-LDEV# M\n");
}

TEST(VpshowPrint, JournalLineDashFormAndCtqmOnSvolOnly) {
    Entry e;
    pairvol_t &p = *e.pv;
    p.l_jnl_id = 5;
    p.l_serial = 64015;
    wire_bytes(p.l_jnl_blk)[48] = 2;
    // 0x120 is the 288 under LDEV#, and the 2 at byte 48 is the Num column.
    bo::put_be16(wire_bytes(p.l_jnl_blk) + 52, 0x120);
    bo::put_be32(wire_bytes(p.l_ctqm_data) + 398, 0xabcd);
    dspopt_t o = options(VIEW_JNL, DSPF_EXT);
    // Journal code 0 is SMPL: MU, CTG, AP, usage and the marker columns become dashes, while the
    // journal ID, serial, volume count and LDEV number are still printed. CTQM is a dash although
    // its data is filled in, because l_attr is 0.
    EXPECT_EQ(printed([&] { print_jnl_local(&p, &o); }),
              "005  -   -  SMPL   -    -           -       -          0  64015   2   288        -\n");
    p.l_attr = 1;
    wire_bytes(p.l_jnl_blk)[0] = 17;
    p.l_mu = 1;
    bo::put_be32(wire_bytes(p.l_jnl_blk) + 20, 7);
    // With a paired code, zero fields print as 0 instead of a dash, the 7 from byte 20 appears as
    // Q-CNT, and l_attr 1 brings out the CTQM value.
    EXPECT_EQ(printed([&] { print_jnl_local(&p, &o); }),
              "005  1   0  SJNN   0    0    00000000       7          0  64015   2   288 0000abcd\n");
    // A code outside the table prints its dash entry.
    wire_bytes(p.l_jnl_blk)[0] = 9;
    EXPECT_NE(printed([&] { print_jnl_local(&p, &o); }).find("     -   0"), std::string::npos);
}

TEST(VpshowPrint, CtgLineOfPvolAndSvol) {
    Entry e;
    pairvol_t &p = *e.pv;
    p.l_ctg_id = 65;   // entry 1
    p.l_serial = 64015;
    p.l_rawstatus = 2;
    p.l_status = 2;
    wire_bytes(p.l_seq_blk)[1] = 1;
    bo::put_be32(wire_bytes(p.l_seq_blk) + 3, 10);
    // Entries of 6 bytes start at byte 7, and CTG 65 uses entry 65 - 64 = 1, hence 7 + 6. Its
    // marker lies 2 bytes further in.
    wire_bytes(p.l_seq_blk)[7 + 6] = 1;
    bo::put_be32(wire_bytes(p.l_seq_blk) + 7 + 6 + 2, 20);   // marker above the Q-Marker: count 0
    dspopt_t o = options(VIEW_CTG);
    // The P-VOL line shows the block's own marker, 10 or 0x0a. The count would be 10 - 20, which
    // must come out as 0 and not wrap to a huge number.
    EXPECT_EQ(printed([&] { print_ctg_local(&p, &o); }),
              "065  P-VOL PAIR    -   0  0000000a        0    0     64015 -     -    -    -\n");
    p.l_attr = 1;
    wire_bytes(p.l_seq_blk)[398] = 0x80;
    // The S-VOL line takes its marker from the CTG's entry instead, 20 or 0x14, and has no marker
    // count.
    EXPECT_EQ(printed([&] { print_ctg_local(&p, &o); }),
              "065  S-VOL PAIR    -   0  00000014        -    0     64015 -     0    -    -\n");
}

TEST(VpshowPrint, PairLineForms) {
    Entry e;
    pairvol_t &p = *e.pv;
    strcpy(p.dev_name, "longdevice01");
    p.l_serial = 64015;
    p.l_lun = 1;
    dspopt_t o = options();
    // The masked form depends on this global mode, so it is set here rather than left to whatever
    // ran before.
    dsp_set_cli_mode(0);
    // No LDEV: dashes after the serial; a long label gets one blank.
    std::string s = printed([&] { print_pairvol_local(&p, &o, "G", LINE_PLAIN); });
    // The 19 characters are the group and tab (2), the 12-character name, "(L)" and " (". The name
    // overruns its column, so the single blank is all that separates it from the bracket.
    EXPECT_EQ(s.substr(0, 19), "G\tlongdevice01(L) (") << s;
    EXPECT_NE(s.find("64015 -----.----  ---- ------,----- ----- -\n"), std::string::npos) << s;
    // Masked: stars outside CLI mode.
    p.l_ldev_masked = 1;
    s = printed([&] { print_pairvol_local(&p, &o, "G", LINE_PLAIN); });
    EXPECT_NE(s.find("64015 *****.----"), std::string::npos) << s;
    // Raw status 15 and a fence outside the table.
    p.l_ldev_masked = 0;
    // The first word was 0 for the dash form above; with 1 there, the next word is printed as LDEV
    // 100.
    bo::put_be16(wire_bytes(p.l_ldev_blk), 1);
    bo::put_be16(wire_bytes(p.l_ldev_blk) + 2, 100);
    p.l_status = 15;
    p.l_rawstatus = 15;
    p.l_fence = 9;
    s = printed([&] { print_pairvol_local(&p, &o, "G", LINE_PLAIN); });
    // Fence 9 has no name and gets dashes, and status 15 prints UNDEF instead of reading past the
    // status table.
    EXPECT_NE(s.find("  100.P-VOL UNDEF ------,"), std::string::npos) << s;
    // Kind 3 with an empty pair device name: "-----(L)".
    s = printed([&] { print_pairvol_local(&p, &o, "G", LINE_MU); });
    EXPECT_EQ(s.substr(0, 18), "-----\t-----(L)    ") << s;
    // The dashes belong to the output only; the printer must not write them into the record.
    EXPECT_EQ(p.l_pair_dev[0], '\0');
}

TEST(VpshowPrint, MuNumberCheck) {
    auto dev = std::make_unique<pairvol_t>();
    memset(dev.get(), 0, sizeof *dev);
    grpctx_t ctx{};
    ctx.dev_count = 1;
    // The context only borrows the record, which dev keeps alive to the end of the test.
    ctx.devs = dev.get();
    ctx.cmd_name = "vpshow";
    strcpy(dev->dev_name, "dev1");
    // Copy kind 1 is checked against l_max_lrep_mu. The limit is a count, so with 3 the numbers 0
    // to 2 pass and 3 fails.
    dev->copy_kind = 1;
    dev->l_max_lrep_mu = 3;
    dev->l_max_kliv_mu = 4;
    dev->l_mu = 2;
    EXPECT_EQ(check_local_muno(&ctx, 0), 0);
    dev->l_mu = 3;
    EXPECT_EQ(check_local_muno(&ctx, 0), -36);
    // Kind 0 switches to the other limit, l_max_kliv_mu, where 4 allows 0 to 3.
    dev->copy_kind = 0;
    dev->l_mu = 1;   // remote-copy MU# 1 of 4
    EXPECT_EQ(check_local_muno(&ctx, 0), 0);
    dev->l_mu = 4;
    EXPECT_EQ(check_local_muno(&ctx, 0), -36);
    // The remote side has its own limit and number; a limit of 1 leaves only MU# 0.
    dev->r_max_kliv_mu = 1;
    dev->r_mu = 1;
    EXPECT_EQ(check_remote_muno(&ctx, 0), -36);
}

}  // namespace
