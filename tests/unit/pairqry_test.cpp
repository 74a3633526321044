// The pair status and LDEV requests: what they send and how they take a
// reply into a pair volume record, through a stand-in for the manager.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "access/klivpprc.h"
#include "manager/reqframe.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"

namespace {

// The manager stand-in: keeps what was sent, answers with rc and the reply
// block that fill writes.
struct fake_t {
    // Only a negative value matters: fake_sndrcv then returns it and writes no reply. With
    // anything else it answers and returns 0.
    int rc = 0;
    int type = 0;
    std::vector<uint8_t> sent;
    // Gets the zeroed reply block and the context around it, so a test can also set reply values
    // that travel in the context, such as mu or maxkliv.
    std::function<void(uint8_t *blk, pprc_cmd_t *ctx)> fill;
} g_fake;

// The cast is unchecked, so type must be the one the block was sent with; otherwise ctx is looked
// up in the wrong structure.
pprc_cmd_t *ctx_of(void *blk, int type) {
    return type == L_CMD ? &static_cast<lcmd_block_t *>(blk)->ctx : &static_cast<rcmd_block_t *>(blk)->ctx;
}

// Request and reply share one block. The request is therefore copied to g_fake.sent before the
// reply overwrites it, and it is kept even when the exchange then fails.
int fake_sndrcv(void *blk, int type, int size) {
    g_fake.type = type;
    g_fake.sent.assign((uint8_t *)blk, (uint8_t *)blk + size);
    if (g_fake.rc < 0) return g_fake.rc;
    pprc_cmd_t *c = ctx_of(blk, type);
    // Clearing the request bytes first makes every reply byte that fill leaves out read as 0
    // instead of echoing the request.
    memset(wire_bytes(c->blk.b), 0, sizeof c->blk.b);
    if (g_fake.fill) g_fake.fill(wire_bytes(c->blk.b), c);
    return 0;
}

// Refers into g_fake.sent, which the next exchange reassigns, so call it again after each request.
// It needs at least one exchange before it, as sent starts empty.
const pprc_cmd_t &sent_ctx() { return *ctx_of(g_fake.sent.data(), g_fake.type); }

class PairQry : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops the fill of the test before, which may have captured that test's locals by
        // reference.
        g_fake = fake_t{};
        frame_set_sndrcv(fake_sndrcv);
        opt = pairopt_t{};
        opt.mu = -1;
        memset(&pv, 0, sizeof pv);
        strcpy(pv.dev_name, "dev1");
        pv.l_serial = 64015;
        pv.l_port = 1;
        pv.l_target = 2;
        pv.l_lun = 3;
        pv.l_mu = 0;
        pv.l_mu_saved = -1;
        pv.l_fctbl = 1;
        pv.l_unit = 0;
        // Wider than a byte on purpose: LocalRequestContext expects only the low byte, 5, in the
        // request.
        pv.l_slpr = 0x105;
        pv.r_serial = 64016;
        pv.r_mu = 1;
        pv.r_mu_saved = -1;
        // Bytes 2 and 3 hold the LDEV number, high byte first: 0x01 and 0x23 are sent as ldev
        // 0x123. The remote block below gives 0x45 in the same way.
        wire_bytes(pv.l_ldev_blk)[1] = 1;
        wire_bytes(pv.l_ldev_blk)[2] = 0x01;
        wire_bytes(pv.l_ldev_blk)[3] = 0x23;
        wire_bytes(pv.r_ldev_blk)[1] = 1;
        wire_bytes(pv.r_ldev_blk)[3] = 0x45;
        // With -1 an address form request goes out without the tag flag 0x40; AddressFormTag
        // relies on this start value.
        pv.tag = -1;
        memset(&ctx, 0, sizeof ctx);
        ctx.dev_count = 1;
        strcpy(ctx.group_name, "G");
        ctx.opt = &opt;
        ctx.cmd_name = "vpshow";
        ctx.devs = &pv;
    }
    void TearDown() override { frame_set_sndrcv(nullptr); }
    pairopt_t opt;
    pairvol_t pv;
    grpctx_t ctx;
};

void put_serial(uint8_t *p, int n) { ebcdic12_encode_to(p, n); }

// Raw status 13 falls into class 7 with attribute 0x80 but class 3 without it. Raw status 2 is
// recorded as 10, class 6, once byte 104 has 0x40 or 0x80. The record is reused between cases, so
// the closing all-zero case also shows that old values are replaced.
TEST_F(PairQry, StatusClassFromAttributeAndRawStatus) {
    struct {
        uint8_t raw, attr, pdub;
        int want_raw, want_class;
    } cases[] = {{13, 0x80, 0, 13, 7}, {13, 0x00, 0, 13, 3}, {2, 0, 0x40, 10, 6}, {2, 0x80, 0x80, 10, 6},
                 {0, 0, 0, 0, 0}};
    for (auto &c : cases) {
        g_fake.fill = [&](uint8_t *b, pprc_cmd_t *) {
            b[0] = c.raw;
            b[1] = c.attr;
            b[104] = c.pdub;
        };
        ASSERT_EQ(req_showpair(&ctx, 0), 0);
        EXPECT_EQ(pv.l_rawstatus, c.want_raw) << int(c.raw);
        EXPECT_EQ(pv.l_status, c.want_class) << int(c.raw);
        EXPECT_EQ(pv.l_attr, c.attr ? 1 : 0);
    }
}

TEST_F(PairQry, LocalRequestContext) {
    g_fake.fill = nullptr;
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    EXPECT_EQ(g_fake.type, L_CMD);
    // Valid only until the next request replaces the sent bytes, which is why the LDEV checks
    // below fetch the context anew.
    const pprc_cmd_t &c = sent_ctx();
    EXPECT_EQ(c.opcode, 32);
    EXPECT_STREQ(c.devname, "dev1");
    EXPECT_EQ(c.serial, 64015);
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.targ, 2);
    EXPECT_EQ(c.lun, 3);
    EXPECT_EQ(c.ldev, 0x123);
    EXPECT_EQ(c.flags, 0x20);
    EXPECT_EQ(c.slpr, 5);
    EXPECT_EQ(c.fctbl, 1);
    const lcmd_block_t *m = reinterpret_cast<const lcmd_block_t *>(g_fake.sent.data());
    EXPECT_EQ(m->group[0], 0);
    ASSERT_EQ(req_getldev(&ctx, 0), 0);
    EXPECT_EQ(sent_ctx().opcode, 160);
    EXPECT_EQ(sent_ctx().raidtype, 0xFF);
    EXPECT_EQ(sent_ctx().ldev, 0);
}

// The reply must land in the r_ fields alone. Raw status 4 would show up in l_rawstatus if the
// halves were mixed up, and that is still 0 at the end.
TEST_F(PairQry, RemoteFormFillsTheRemoteHalf) {
    g_fake.fill = [](uint8_t *b, pprc_cmd_t *) {
        b[0] = 4;
        b[1] = 0x80;
        put_serial(b + 6, 64015);
        put_serial(b + 20, 64016);
        b[96] = 7;
        b[98] = 0x34;
        b[99] = 0x12;
    };
    ASSERT_EQ(req_showpair_remote(&ctx, 0), 0);
    EXPECT_EQ(g_fake.type, R_CMD);
    const rcmd_block_t *m = reinterpret_cast<const rcmd_block_t *>(g_fake.sent.data());
    EXPECT_STREQ(m->rgroup, "G");
    EXPECT_EQ(wire_bytes(m->resv)[0], 0);
    EXPECT_EQ(m->ctx.serial, 64016);
    EXPECT_EQ(m->ctx.ldev, 0x45);
    EXPECT_EQ(pv.r_own_serial, 64015);
    EXPECT_EQ(pv.r_partner_serial, 64016);
    EXPECT_EQ(pv.r_pvol_port, 7);
    EXPECT_EQ(pv.r_pvol_lun, 0x1234);   // low byte first
    EXPECT_EQ(pv.r_attr, 1);
    EXPECT_EQ(pv.r_status, status_class(4, 1));
    EXPECT_EQ(pv.l_rawstatus, 0);
}

TEST_F(PairQry, FenceAndConsistencyGroup) {
    auto fill = [](uint8_t mwx, uint8_t ext) {
        return [=](uint8_t *b, pprc_cmd_t *) {
            b[42] = 0x80;
            b[43] = 9;
            b[46] = 0x40;   // DATA
            b[214] = mwx;
            b[252] = ext;
            b[254] = 0x01;
            b[255] = 0x02;
        };
    };
    g_fake.fill = fill(0, 0x80);
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    EXPECT_EQ(pv.l_fence, FENCE_ASYNC);
    EXPECT_EQ(pv.l_ctg_id, 9);
    EXPECT_EQ(pv.l_ctg_flags, 0x80);
    // The address form keeps the fence of its fence byte.
    ASSERT_EQ(req_showpair_scan(&pv, 1, 2, 3, 0, 0, 0x123, 0, "arrscan"), 0);
    EXPECT_EQ(pv.l_fence, FENCE_DATA);
    // With byte 214 set, the group number comes from bytes 254 and 255, high byte first (0x102),
    // instead of the 9 in byte 43, and the recorded flags gain bit 0x01.
    g_fake.fill = fill(1, 0x80);
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    EXPECT_EQ(pv.l_ctg_id, 0x102);
    EXPECT_EQ(pv.l_ctg_flags, 0x81);
    // Local copy: the asynchronous bit does not make the fence ASYNC.
    pv.copy_kind = 1;
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    EXPECT_EQ(pv.l_fence, FENCE_DATA);
}

// Each text is longer than its field, so the expected lengths are the field limits: of 20
// characters of emulation type 12 are kept, of 80 of the device file 63. A serial with one bad
// digit is recorded as -1, not as a partial number.
TEST_F(PairQry, TextsStayInTheirFields) {
    g_fake.fill = [](uint8_t *b, pprc_cmd_t *) {
        memset(b + 60, 'E', 20);
        memset(b + 297, 'G', 64);   // group and device names without a terminator
        memset(b + 361, 'F', 80);
        memset(b + 168, 'M', 32);
        b[6] = 0xF1;
        b[7] = 0x41;                // not an EBCDIC digit
        memset(b + 216, 0x11, 14);
        memset(b + 220, 0, 4);
    };
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    EXPECT_EQ(strlen(pv.l_emu_type), 12u);
    EXPECT_EQ(strlen(pv.l_pair_group), 31u);
    EXPECT_EQ(strlen(pv.l_pair_dev), 31u);
    EXPECT_EQ(strlen(pv.l_dev_file), 63u);
    // strnlen stops at 32, so a missing terminator would fail the check instead of reading past
    // the field.
    EXPECT_EQ(strnlen(pv.l_split_marker, 32), 31u);
    EXPECT_EQ(pv.l_own_serial, -1);
    EXPECT_EQ(pv.l_vldev_id[0], 0);
    EXPECT_EQ(pv.l_vldev_id[1], 0x11);
    // The array's blank padding is not part of the emulation type.
    g_fake.fill = [](uint8_t *b, pprc_cmd_t *) { memcpy(b + 60, "EMU-A       ", 12); };
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    EXPECT_STREQ(pv.l_emu_type, "EMU-A");
}

TEST_F(PairQry, PvolViewOnlyForLocalCopyWithMu) {
    g_fake.fill = [](uint8_t *b, pprc_cmd_t *c) {
        // Every reply offers MU# 5, yet it may reach l_mu only when the request went out with
        // opcode 33.
        c->mu = 5;
        b[18] = 0x12;
        b[19] = 0x34;
    };
    ASSERT_EQ(req_showpairp(&ctx, 0), 0);   // remote copy: opcode 32, MU# unchanged
    EXPECT_EQ(sent_ctx().opcode, 32);
    EXPECT_EQ(pv.l_mu, 0);
    EXPECT_EQ(pv.l_mu_saved, -1);
    EXPECT_EQ(pv.l_ssid_rep, 0x1234);       // the P-VOL view's fields are still taken
    pv.copy_kind = 1;
    ASSERT_EQ(req_showpairp(&ctx, 0), 0);   // no MU# and not -l: still 32
    EXPECT_EQ(sent_ctx().opcode, 32);
    opt.mu = 2;
    pv.l_mu = 2;
    ASSERT_EQ(req_showpairp(&ctx, 0), 0);
    EXPECT_EQ(sent_ctx().opcode, 33);
    EXPECT_EQ(pv.l_mu_saved, 2);
    EXPECT_EQ(pv.l_mu, 5);
    // By now l_mu is 5. Saving it again would lose the original 2.
    ASSERT_EQ(req_showpairp(&ctx, 0), 0);   // saved once
    EXPECT_EQ(pv.l_mu_saved, 2);
    // Cleared so that a plain status request that took bytes 18 and 19 would be noticed.
    pv.l_ssid_rep = 0;
    ASSERT_EQ(req_showpair(&ctx, 0), 0);    // the plain form leaves the P-VOL view alone
    EXPECT_EQ(pv.l_ssid_rep, 0);
}

// A request spends the tag by setting it to 0, and 0 still counts as a tag. So the first request,
// with tag -1, sends flags 0x20, while the second sends 0x60 and a zero tag at byte 508.
TEST_F(PairQry, AddressFormTag) {
    ASSERT_EQ(req_showpair_scan(&pv, 1, 2, 3, 0, 0, 0x123, 4, "arrscan"), 0);
    EXPECT_EQ(sent_ctx().flags, 0x20);
    EXPECT_EQ(sent_ctx().serial, -1);
    EXPECT_EQ(sent_ctx().fctbl, -1);
    EXPECT_EQ(sent_ctx().unit, 4);
    EXPECT_EQ(sent_ctx().ldev, 0x123);
    EXPECT_EQ(pv.tag, 0);
    ASSERT_EQ(req_getldev_scan(&pv, 1, 2, 3, 0, 0, 4, "arrscan"), 0);
    EXPECT_EQ(sent_ctx().flags, 0x60);
    EXPECT_EQ(bo::get_be32(wire_bytes(sent_ctx().blk.b) + 508), 0u);
    pv.tag = 0x01020304;
    g_fake.rc = -19;   // a failed exchange: the record stays, the tag is spent
    pv.l_rawstatus = 3;
    // The argument before the LDEV number is 1 here and adds bit 0x01: 0x60 becomes 0x61.
    EXPECT_EQ(req_showpair_scan(&pv, 1, 2, 3, 0, 1, 0x123, 4, "arrscan"), -19);
    EXPECT_EQ(bo::get_be32(wire_bytes(sent_ctx().blk.b) + 508), 0x01020304u);
    EXPECT_EQ(sent_ctx().flags, 0x61);
    EXPECT_EQ(pv.tag, 0);
    EXPECT_EQ(pv.l_rawstatus, 3);
    g_fake.rc = 0;
    // Unlike the scan form, this one sends no tag flag although the tag is 0, and it sets the
    // conversion table to 100 instead of -1.
    ASSERT_EQ(req_getldev_addr(&pv, 1, 2, 3, 0, 0, 4, "x"), 0);
    EXPECT_EQ(sent_ctx().fctbl, 100);
    EXPECT_EQ(sent_ctx().flags, 0x20);
}

// One good exchange first puts a non-zero status into the record, so that a failing request that
// cleared or rewrote anything would differ from the copy.
TEST_F(PairQry, FailedExchangeLeavesTheRecord) {
    g_fake.fill = [](uint8_t *b, pprc_cmd_t *) { b[0] = 2; };
    ASSERT_EQ(req_showpair(&ctx, 0), 0);
    pairvol_t before = pv;
    g_fake.rc = -14;
    EXPECT_EQ(req_showpair_remote(&ctx, 0), -14);
    EXPECT_EQ(req_getldev(&ctx, 0), -14);
    EXPECT_EQ(req_showpairp(&ctx, 0), -14);
    EXPECT_EQ(memcmp(&before, &pv, sizeof pv), 0);
    EXPECT_EQ(req_showpair_all(&ctx), -14);
}

// Multi-byte values in this reply are high byte first, so bytes 268 and 269 give LUN 0x102. The
// capacity is split: byte 403 ends its high word and byte 355 its low word, which makes 1 x 2^32 +
// 0x10. The MU# limits and the RAID type come from the context, not from the block.
TEST_F(PairQry, LdevReply) {
    g_fake.fill = [](uint8_t *b, pprc_cmd_t *c) {
        b[1] = 1;
        b[3] = 0x42;
        b[258] = 0xEF;
        b[268] = 0x01;
        b[269] = 0x02;
        b[355] = 0x10;   // capacity low
        b[403] = 0x01;   // capacity high
        b[359] = 0x08;
        b[383] = 3;
        b[435] = 7;
        b[452] = 0x55;
        c->maxkliv = 4;
        c->maxlrep = 3;
        c->raidtype = 1;
    };
    ASSERT_EQ(req_getldev_addr(&pv, 1, 2, 3, 0, 0, 6, "x"), 0);
    EXPECT_EQ(wire_bytes(pv.l_ldev_blk)[3], 0x42);
    EXPECT_EQ(pv.l_alpa, 0xEF);
    EXPECT_EQ(pv.l_hg_lun, 0x102);
    EXPECT_EQ(pv.l_capacity, (1ull << 32) | 0x10);
    EXPECT_EQ(pv.l_available, 8u);
    EXPECT_EQ(pv.l_slpr, 3);
    EXPECT_EQ(pv.l_port_rsgid, 7);
    EXPECT_EQ(pv.l_vldev_id[0], 0x55);
    EXPECT_EQ(pv.l_max_kliv_mu, 4);
    EXPECT_EQ(pv.l_max_lrep_mu, 3);
    EXPECT_EQ(pv.l_raid_type, 1);
    // The unit is not in the reply; it is the one passed in the call.
    EXPECT_EQ(pv.l_unit, 6);
    // The same reply through the remote form, now taken into the r_ fields.
    ASSERT_EQ(req_getldev_remote(&ctx, 0), 0);
    EXPECT_EQ(pv.r_alpa, 0xEF);
    EXPECT_EQ(pv.r_max_kliv_mu, 4);
}

}  // namespace
