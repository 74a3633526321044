// Consistency group IDs: the GETCTGID requests and their texts, the group
// checks of CTG IDs, the bitmap tests and allocations, the -fg check, and the
// cascade hop's copy and checks, through a stand-in for the manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "fakeframe.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cascade.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/pairchk.h"

namespace {

using fakeframe::fake;
using fakeframe::log_text;

// A GETCTGID reply: the largest IDs, bitmaps (IDs in use), the free ID.
struct Reply {
    int rc_max = 9, lc_max = 9, jnl_max = 0, ext_max = 0;
    bool bitmap = true;
    std::vector<int> used = {};
    int found = -1;   // the free ID the array names (-1: none, 255 in the ID byte)
    void put(uint8_t *b) const {
        b[261] = (uint8_t)rc_max;
        b[272] = (uint8_t)lc_max;
        b[313] = (uint8_t)jnl_max;
        bo::put_be16(b + 468, (uint32_t)ext_max);
        if (bitmap) b[273] = 0x80;
        for (int id : used) {
            if (id < 256) bo::set_bit_msb(b + 280, id);
            else if (4 + id / 8 < 504) bo::set_bit_msb(b + 4, id);
        }
        b[259] = b[270] = found >= 0 ? 1 : 0;
        b[260] = b[271] = (uint8_t)(found >= 0 ? found : 255);
    }
};

class Ctg : public ::testing::Test {
  protected:
    fakeframe::Scope scope;
    pairopt_t opt[2]{};
    pairvol_t pv[2]{};
    grpctx_t g{};
    std::vector<Reply> replies;   // the answers in turn; the last one for the rest
    size_t next = 0;
    void answer(std::vector<Reply> r) {
        replies = std::move(r);
        next = 0;
    }

    void SetUp() override {
        opt[0].mu = -1;
        opt[0].fence = 4;   // asynchronous: requests are due
        for (int i = 0; i < 2; i++) {
            snprintf(pv[i].dev_name, sizeof pv[i].dev_name, "dev%d", i + 1);
            pv[i].l_serial = 64015, pv[i].r_serial = 64016;
            pv[i].l_lun = pv[i].r_lun = i + 1;
            pv[i].r_port = 1;
            pv[i].l_unit = 0, pv[i].r_unit = 1;
            wire_bytes(pv[i].r_ldev_blk)[3] = (uint8_t)(0xc8 + i);
            pv[i].r_slpr = 3, pv[i].r_raid_type = 7;
        }
        g.dev_count = 2;
        strcpy(g.group_name, "G");
        g.opt = opt;
        g.cmd_name = "vpcreate";
        g.devs = pv;
        g.l_ctg_id = g.r_ctg_id = g.l_ctg_max = g.r_ctg_max = -1;
        g.ctg_ref = g.ctg_ref_flags = g.ctg_fg = g.l_ctg_req = g.r_ctg_req = -1;
        unit_ring_init(&g.l_units);
        unit_ring_init(&g.r_units);
        fake().fill = [this](size_t, pprc_cmd_t *c) {
            if (!replies.empty()) replies[next < replies.size() ? next : replies.size() - 1].put(wire_bytes(c->blk.b));
            next++;
        };
    }
    void TearDown() override { unsetenv("KLIVM_NO_CTGID_CHECK"); }
    bool logged(const std::string &t) { return log_text().find(t) != std::string::npos; }
};

TEST(CtgBitmap, TestsStayWithinTheReply) {
    uint8_t r[512] = {};
    Reply{.rc_max = 20, .ext_max = 5000, .used = {0, 1, 2, 300, 3998}}.put(r);
    EXPECT_EQ(ctgbm_free_small(r, -1), 0);
    EXPECT_EQ(ctgbm_free_small(r, 2), 0);
    EXPECT_EQ(ctgbm_free_small(r, 3), 1);
    EXPECT_EQ(ctgbm_free_small(r, 21), 0);   // beyond the largest small ID
    EXPECT_EQ(ctgbm_next_small(r, 0), 3);
    EXPECT_EQ(ctgbm_next_small(r, 21), -1);
    EXPECT_EQ(ctgbm_free(r, 300), 0);
    EXPECT_EQ(ctgbm_free(r, 301), 1);
    EXPECT_EQ(ctgbm_free(r, 3999), 1);
    // An ID whose bit would lie past the reply counts as in use, whatever
    // range the array claims.
    EXPECT_EQ(ctgbm_free(r, 4000), 0);
    EXPECT_EQ(ctgbm_free(r, 5000), 0);
    EXPECT_EQ(ctgbm_next_large(r, 255), -1);
    EXPECT_EQ(ctgbm_next_large(r, 3998), 3999);
    EXPECT_EQ(ctgbm_next_large(r, 4000), -1);
    Reply{.ext_max = 0}.put(r);
    EXPECT_EQ(ctgbm_free(r, 256), 0);
}

TEST_F(Ctg, GetctgidSendsOnlyWhenDue) {
    g.l_ctg_id = 5;
    EXPECT_EQ(req_getctgid(&g, 0), 0);
    g.l_ctg_id = -1;
    g.collect = 1;
    EXPECT_EQ(req_getctgid(&g, 0), 0);
    g.collect = 0;
    opt[0].flags = POPT_NOSEND;
    EXPECT_EQ(req_getctgid(&g, 0), 0);
    opt[0].flags = 0;
    opt[0].fence = 2;   // synchronous without -fg
    EXPECT_EQ(req_getctgid_remote(&g, 0), 0);
    EXPECT_TRUE(fake().sent.empty());
    opt[0].fence = 4;
    pv[1].r_multi_dkc = 0x80;
    EXPECT_EQ(req_getctgid_remote(&g, 1), -40);
    EXPECT_TRUE(logged("[vpcreate] R_CMD(GETCTGID) ERROR : Group(G) crossed Multiple DKC."));
    EXPECT_TRUE(fake().sent.empty());
}

TEST_F(Ctg, GetctgidResults) {
    // A free ID: the request describes the first device, whichever is named.
    answer({Reply{.found = 4}});
    ASSERT_EQ(req_getctgid(&g, 1), 0);
    const pprc_cmd_t &c = fake().sent[0].ctx();
    EXPECT_EQ(c.opcode, 160);
    EXPECT_STREQ(c.devname, "dev1");
    EXPECT_EQ(c.lun, 1);
    EXPECT_EQ(c.flags, 0x22);
    EXPECT_EQ(c.raidtype, 0xFF);
    EXPECT_EQ(g.l_ctg_id, 4);
    EXPECT_EQ(g.l_ctg_max, 9);

    // A given ID up to the largest; one above is refused on the log and on
    // standard error.
    opt[0].flags = POPT_CTGID;
    opt[0].ctgid = 9;
    ASSERT_EQ(req_getctgid_remote(&g, 0), 0);
    const pprc_cmd_t &rc = fake().sent[1].ctx();
    EXPECT_EQ(rc.flags, 0x20);
    EXPECT_EQ(rc.slpr, 3);
    EXPECT_EQ(rc.raidtype, 7);
    EXPECT_EQ(rc.ldev, 0xc8);
    EXPECT_EQ(g.r_ctg_id, 9);
    g.l_ctg_id = -1;
    opt[0].ctgid = 10;
    testing::internal::CaptureStderr();
    EXPECT_EQ(req_getctgid(&g, 0), -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vpcreate: requires '0 <= KLIVCTGID <= 9'\n");
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGID) ERROR : requires '0 <= CTGID(10) <= KLIVMAXCTGID(9)'."));
    EXPECT_EQ(g.l_ctg_max, 9);
    EXPECT_EQ(g.l_ctg_id, -1);

    // Every ID in use: -41 for remote copy, -39 for local copy; no CTGs: -16.
    opt[0].flags = 0;
    answer({Reply{}});
    EXPECT_EQ(req_getctgid(&g, 0), -41);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGID) ERROR : All CTGID has already been used in WPT."));
    pv[0].copy_kind = 1;
    g.r_ctg_id = -1;
    EXPECT_EQ(req_getctgid_remote(&g, 0), -39);
    EXPECT_TRUE(logged("[vpcreate] R_CMD(GETCTGID) ERROR : All CTGID has already been used in LREP."));
    answer({Reply{.lc_max = 0}});
    EXPECT_EQ(req_getctgid(&g, 0), -16);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGID) ERROR :MAXLREPCTGID is 0. Not support LREPCTGID."));
    fake().rc = -14;
    EXPECT_EQ(req_getctgid(&g, 0), -14);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGID) ERROR :rc = -14"));
}

TEST_F(Ctg, GroupConsistencyOfCtgIds) {
    // A simplex device neither sets nor breaks the reference; the first
    // paired device without a CTG flag takes the prepared ID.
    g.l_ctg_req = 7;
    pv[0].l_status = ST_SMPL;
    pv[0].l_ctg_id = 3;
    pv[0].l_ctg_flags = 0x81;
    EXPECT_EQ(check_local_ctgid(&g, 0), 0);
    EXPECT_EQ(g.ctg_ref, -1);
    pv[1].l_status = ST_PAIR;
    EXPECT_EQ(check_local_ctgid(&g, 1), 0);
    EXPECT_EQ(g.ctg_ref, 7);
    EXPECT_EQ(g.ctg_ref_flags, 0);
    pv[0].l_status = ST_PAIR;
    EXPECT_EQ(check_local_ctgid(&g, 0), -20);
    EXPECT_TRUE(logged("local:[vpcreate] Inconsist of volume type (ASYNC/JX/SYNC-CTG/SYNC(no CTGID)) of devname[dev1]"));

    // A resync with a fence level compares bit 7 only.
    g.ctg_ref = 3;
    g.ctg_ref_flags = 0x80;
    opt[0].op_code = POP_RESYNC;
    opt[0].flags = POPT_FENCE;
    EXPECT_EQ(check_local_ctgid(&g, 0), 0);
    opt[0].flags = 0;
    EXPECT_EQ(check_local_ctgid(&g, 0), -20);
    // Another CTG ID than the reference; than the designated one.
    g.ctg_ref_flags = 0x81;
    pv[0].l_ctg_id = 4;
    EXPECT_EQ(check_local_ctgid(&g, 0), -42);
    EXPECT_TRUE(logged("local:[vpcreate] Inconsist of CTGID[4] in devname[dev1] with 3"));
    opt[0].flags = POPT_FENCE | POPT_CTGID | POPT_CTGFENCE;
    opt[0].ctgid = 5;
    pv[0].r_status = ST_PAIR;
    pv[0].r_ctg_flags = 0x81;
    pv[0].r_ctg_id = 6;
    EXPECT_EQ(check_remote_ctgid(&g, 0), -42);
    EXPECT_TRUE(logged("remote:[vpcreate] Inconsist of CTGID[6] in devname[dev1] with designated CTGID[5]"));
}

// The lowest ID free on both arrays; -startctg; nothing free, with the
// bitmap dumps.
TEST_F(Ctg, AllocationOfTwoArrays) {
    answer({Reply{.used = {0, 1, 2, 3, 4}}, Reply{.used = {5}}});
    ASSERT_EQ(getctgid_frombitmap(&g, 0, 0), 0);
    EXPECT_EQ(g.l_ctg_id, 6);
    EXPECT_EQ(g.r_ctg_id, 6);
    EXPECT_EQ(g.l_ctg_max, 9);
    EXPECT_EQ(fake().sent[0].type, L_CMD);
    EXPECT_EQ(fake().sent[1].type, R_CMD);
    EXPECT_EQ(fake().sent[1].ctx().flags, 0x22);
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), 0);   // once set, nothing more
    EXPECT_EQ(fake().sent.size(), 2u);
    for (int start : {3, 10}) {
        g.l_ctg_id = -1;
        fake().sent.clear();
        opt[0].flags2 = 0x2;
        opt[0].start_ctg = start;
        EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), start == 3 ? 0 : -39);
    }
    EXPECT_EQ(g.l_ctg_id, -1);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGIDFROMBITMAP) ERROR : All CTGID has already been used."));
    EXPECT_TRUE(logged("local bitmap") && logged("remote bitmap"));
}

// A given ID in use on both arrays joins that group; in use on one only is
// a conflict, unless the bitmaps are not to be checked; the range holds.
TEST_F(Ctg, GivenIdAgainstTheBitmaps) {
    opt[0].flags = POPT_CTGID;
    opt[0].ctgid = 5;
    answer({Reply{.used = {5}}, Reply{.used = {5}}});
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), 0);
    EXPECT_EQ(g.l_ctg_id, 5);
    g.l_ctg_id = -1;
    answer({Reply{.used = {5}}, Reply{}});
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), -39);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGIDFROMBITMAP) ERROR : Cannot use the designated CTGID(5)."));
    EXPECT_EQ(g.l_ctg_id, 5);   // kept when a test fails
    g.l_ctg_id = -1;
    setenv("KLIVM_NO_CTGID_CHECK", "1", 1);
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), 0);
    g.l_ctg_id = -1;
    opt[0].ctgid = 10;
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), -3);
    EXPECT_TRUE(logged("requires '0 <= CTGID(10) <= RQMAXCTGID(9)'.") && logged("local maxctgid:9, remote maxctgid:9"));
}

// A journal group whose arrays name a smaller largest ID for journals.
TEST_F(Ctg, JournalGroupLargest) {
    pv[0].l_jnl_mode = pv[0].r_jnl_mode = 1;
    answer({Reply{.jnl_max = 3, .used = {0, 1, 2, 3}}, Reply{.jnl_max = 5}});
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), -39);
    EXPECT_EQ(g.l_ctg_max, 3);
    g.l_ctg_id = -1;
    opt[0].flags = POPT_CTGID;
    opt[0].ctgid = 4;
    answer({Reply{.jnl_max = 3}, Reply{.jnl_max = 5}});
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), -3);
    EXPECT_TRUE(logged("requires '0 <= CTGID(4) <= JXMAXCTGID(3)'.") && logged("local maxctgid:3, remote maxctgid:5"));
}

// Active-active: with every small ID in use the search goes on at 256; the
// dumps show the extended bitmap from where ID 256 lies.
TEST_F(Ctg, ActiveActiveExtendedRange) {
    opt[0].fence = 0;
    opt[0].flags = POPT_CTGFENCE | POPT_FENCE | POPT_JIDP;
    Reply full{.rc_max = 255, .ext_max = 300, .used = {}};
    uint8_t r[512] = {};
    full.put(r);
    answer({Reply{.rc_max = 1, .ext_max = 300, .used = {0, 1, 256}}, Reply{.rc_max = 1, .ext_max = 300, .used = {257}}});
    ASSERT_EQ(getctgid_frombitmap(&g, 0, 0), 0);
    EXPECT_EQ(g.l_ctg_id, 258);
    EXPECT_EQ(g.l_ctg_max, 300);
    g.l_ctg_id = -1;
    log_text().clear();
    answer({Reply{.rc_max = 1, .ext_max = 258, .used = {0, 1, 256, 257, 258}}, Reply{.rc_max = 1, .ext_max = 300}});
    EXPECT_EQ(getctgid_frombitmap(&g, 0, 0), -39);
    // 128 bytes each: 32 of the small bitmap, then from byte 36 (IDs 256..)
    // of the reply: e0 for IDs 256..258.
    EXPECT_TRUE(logged("local bitmap")) << log_text();
    EXPECT_NE(log_text().find("e0000000"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("0080:"), std::string::npos) << log_text();   // no more than 128 bytes
}

// Without bitmaps the pair allocation falls back on the single-array
// request; the all-unit form fails.
TEST_F(Ctg, ArraysWithoutBitmaps) {
    answer({Reply{.bitmap = false, .found = 2}});
    ASSERT_EQ(getctgid_frombitmap(&g, 0, 1), 0);
    ASSERT_EQ(fake().sent.size(), 2u);
    EXPECT_EQ(fake().sent[1].type, R_CMD);   // req_getctgid_remote
    EXPECT_EQ(g.r_ctg_id, 2);

    unit_node_t n{};
    n.next = n.prev = &g.l_units;
    g.l_units.next = g.l_units.prev = &n;
    g.l_ctg_id = -1;
    answer({Reply{.bitmap = false}});
    EXPECT_EQ(getctgid_fromallbitmap(&g), -16);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(GETCTGIDFROMALLBITMAP) ERROR :CTGID bitmap is not suppored."));
    unit_ring_init(&g.l_units);
    opt[0].flags2 = 0x2;
    opt[0].flags = POPT_CTGID;
    testing::internal::CaptureStderr();
    EXPECT_EQ(getctgid_fromallbitmap(&g), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vpcreate: -startctg option cannot be used with '-fg <fence> <CTGID>'.\n");
}

// -fg with a CTG ID: free on every array asked, or already the group's.
TEST_F(Ctg, DesignatedIdCheck) {
    opt[0].op_code = POP_RESYNC;
    opt[0].flags = POPT_FENCE | POPT_CTGFENCE | POPT_CTGID;
    opt[0].ctgid = 5;
    opt[0].sel_mode = 1;
    answer({Reply{.used = {5}}, Reply{.used = {5}}});
    EXPECT_EQ(checkctgid_fg(&g, 0), -3);
    EXPECT_TRUE(logged("[vpcreate] L_CMD(CHECKCTGIDFG) ERROR : designated CTGID(5) is already used."));
    EXPECT_EQ(checkctgid_fg(&g, 0), 0);   // it ran once for the group
    g.ctg_fg = -1;
    pv[0].l_ctg_flags = 1;
    pv[0].l_ctg_id = 5;
    EXPECT_EQ(checkctgid_fg(&g, 0), 0);   // the group's own ID
    g.ctg_fg = -1;
    pv[0].l_ctg_id = 6;
    EXPECT_EQ(checkctgid_fg(&g, 0), -42);
    EXPECT_TRUE(logged("A different CTGID(6) is used in the group. (designated CTGID:5)"));

    // A cascade hop asks the remote array only and ignores the local
    // crossing.
    g.ctg_fg = -1;
    opt[0].op_code = POP_CASC_RESYNC;
    pv[0].l_multi_dkc = 0x80;
    pv[0].l_ctg_flags = 0;
    fake().sent.clear();
    answer({Reply{.used = {4}}});
    EXPECT_EQ(checkctgid_fg(&g, 0), 0);
    ASSERT_EQ(fake().sent.size(), 1u);
    EXPECT_EQ(fake().sent[0].type, R_CMD);
}

// The cascade hop: C's remote half becomes G's local one.
TEST_F(Ctg, CascadeCopyAndChecks) {
    pairvol_t cv[2]{};
    grpctx_t c = g;
    c.devs = cv;
    cv[0].r_status = ST_PAIR;
    cv[0].r_attr = 1;
    cv[0].r_ctg_id = 9;
    cv[0].r_ctg_flags = 0x80;
    cv[0].r_multi_dkc = 0;
    cv[0].r_fence = FENCE_ASYNC;
    strcpy(cv[0].r_pair_dev, "cdev1");
    strcpy(cv[0].r_emu_type, "EMU-A");
    cv[0].r_mwx_attr = 4;
    cv[0].r_partner_vldev_id[0] = 1;
    cv[0].r_partner_vldev_id[5] = 0x55;
    memset(cv[0].r_split_marker, 'M', 32);
    pv[0].l_multi_dkc = 0x80;
    pv[0].l_mwx_attr = 2;
    pv[0].l_vldev_id[0] = 1;
    pv[0].l_vldev_id[5] = 0x66;
    pv[0].l_mu_saved = 3;
    pv[0].r_attr = 0;
    copy_remote_half_to_local(&g, &c, 0);
    EXPECT_EQ(pv[0].l_status, ST_PAIR);
    EXPECT_EQ(pv[0].l_ctg_id, 9);
    EXPECT_EQ(pv[0].l_multi_dkc, 0);
    EXPECT_EQ(pv[0].l_mwx_attr, 2);        // not copied
    EXPECT_EQ(pv[0].l_mu_saved, 3);
    EXPECT_EQ(pv[0].l_vldev_id[5], 0x66);  // the source has none: kept
    EXPECT_EQ(pv[0].l_partner_vldev_id[5], 0x55);
    EXPECT_STREQ(pv[0].l_pair_dev, "cdev1");
    EXPECT_EQ(memcmp(pv[0].l_split_marker, cv[0].r_split_marker, 32), 0);

    // Volume types: an S-VOL local half passes; P-VOL with S-VOL fails.
    EXPECT_EQ(check_cascade_volume_type(&g, 0), 0);
    pv[0].l_attr = 0;
    pv[0].r_attr = 1;
    EXPECT_EQ(check_cascade_volume_type(&g, 0), -27);
    EXPECT_TRUE(logged("devname:cdev1, local(remote2) voltype :P-VOL, remote voltype :S-VOL"));
    opt[0].fence = 0;
    EXPECT_EQ(check_cascade_fence_level(&g, 0), -27);
    EXPECT_TRUE(logged("devname:cdev1, fencelevel: ASYNC , other fencelevel:NEVER "));
    EXPECT_EQ(check_cascade_ctgid(&g, 0), 0);
    EXPECT_EQ(g.ctg_ref, 9);
    EXPECT_EQ(g.ctg_ref_flags, 0x80);
    pv[0].l_ctg_id = 8;
    EXPECT_EQ(check_cascade_ctgid(&g, 0), -42);
    pv[0].l_status = ST_SMPL;
    EXPECT_EQ(check_cascade_ctgid(&g, 0), 0);
    // Sizes: all 48 bits count.
    bo::put_be16(wire_bytes(pv[0].l_ldev_blk) + 274, 1);
    bo::put_be32(wire_bytes(pv[0].r_ldev_blk) + 276, 0xFFFFFFFF);
    EXPECT_EQ(check_cascade_volume_size(&g, 0), -44);
    EXPECT_TRUE(logged("devname:cdev1, localsize(1:0), remotesize(0:ffffffff)"));
    // The remote MU#: 1 without a journal fails; 0 is checked against the count.
    strcpy(pv[0].r_pair_dev, "rdev");
    pv[0].r_mu = 1;
    EXPECT_EQ(check_cascade_remote_muno(&g, 0), -36);
    EXPECT_TRUE(logged("[vpcreate] Muno(1) is used without -jp/-js options in devname(rdev)."));
    pv[0].r_mu = 0;
    pv[0].r_max_kliv_mu = 1;
    EXPECT_EQ(check_cascade_remote_muno(&g, 0), 0);
    pv[0].r_max_kliv_mu = 0;
    EXPECT_EQ(check_cascade_remote_muno(&g, 0), -36);
}

}  // namespace
