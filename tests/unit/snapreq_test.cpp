// The snapshot and quorum requests against a scripted manager: the pages of
// the list of all groups, a list that grows while it is read, the LDEV a
// read names, the pairs a change may carry, check-only mode, the classes of
// raw statuses past the table, the quorum reply.
#include <cstring>

#include "cfgfixture.h"
#include "platform/excodes.h"
#include "requests/qrmreq.h"
#include "requests/snapreq.h"

namespace {

struct SnapReq : cfgfixture::Test {
    // Every reply: pages n at 0..1, the count at 16..17, the entry limit at
    // 498..499; the count of the page named in grow_page one higher.
    void script(int n, int count, int limit, int grow_page = -1) {
        fakeframe::fake().answer = [=](size_t, pprc_cmd_t *c) {
            uint8_t *b = wire_bytes(c->blk.b);
            const int page = c->mu;
            memset(b, 0, sizeof c->blk.b);
            bo::put_be16(b, (uint32_t)n);
            bo::put_be16(b + 16, (uint32_t)(count + (page == grow_page ? 1 : 0)));
            bo::put_be16(b + 498, (uint32_t)limit);
            b[18 + 32] = 2;   // the first entry in PAIR
            return 0;
        };
    }
};

TEST_F(SnapReq, PagesOfTheListOfAllGroups) {
    struct {
        int n, limit;
        size_t pages;
    } cases[] = {{2, 80, 10}, {2, 0, 18}, {2, 4, 1}, {60, 0, 64}};
    req.sel_form = 1;
    for (auto &t : cases) {
        fakeframe::fake().sent.clear();
        script(t.n, 3, t.limit);
        ASSERT_EQ(req_get_cli_param_getsnapshot(&cb, "arrcfg"), 0);
        EXPECT_EQ(sent(), t.pages) << t.n << " " << t.limit;
        EXPECT_EQ(bo::get_be16(cmd(0) + 4), 0xFFFFu);
        EXPECT_EQ(cb.count, 3);
        free(cb.snap_list);
        cb.snap_list = nullptr;
    }
}

TEST_F(SnapReq, AListThatGrowsAndTheCountHeldToThePages) {
    req.sel_form = 2;
    strcpy(req.name, "g");
    // The lookup, then three pages; the third counts one more.
    script(3, 20, 0, 2);
    EXPECT_EQ(req_get_cli_param_getsnapshot(&cb, "arrcfg"), EX_CHGOBJ);
    EXPECT_EQ(cb.snap_list, nullptr);
    EXPECT_EQ(sent(), 4u);
    // A count beyond what the pages hold is held to them.
    fakeframe::fake().sent.clear();
    script(1, 500, 0);
    ASSERT_EQ(req_get_cli_param_getsnapshot(&cb, "arrcfg"), 0);
    EXPECT_EQ(cb.count, SNAP_PER_PAGE);
    free(cb.snap_list);
}

TEST_F(SnapReq, TheLdevOfARead) {
    // A group name, or two names, read with LDEV FF FF whatever -pldev holds.
    req.ldev_count = 1;
    req.ldev_list[0] = 0x123;
    cfg_set(req, pg1_ldev);
    strcpy(req.name, "g");
    for (int form : {2, 18, 3}) {
        fakeframe::fake().sent.clear();
        req.sel_form = form;
        script(1, 1, 0);
        ASSERT_EQ(req_get_cli_param_getsnapshot(&cb, "arrcfg"), 0);
        const uint8_t *last = cmd(sent() - 1);
        EXPECT_EQ(bo::get_be16(last + 4), form == 3 ? 0x123u : 0xFFFFu) << form;
        // Form 3 sends no name: the selection applies it.
        EXPECT_EQ(last[16], form == 3 ? 0 : 'g') << form;
        free(cb.snap_list);
        cb.snap_list = nullptr;
    }
}

TEST_F(SnapReq, ThePairsOfAChange) {
    req.cpop = SNAP_OP_SNAPRESTORE;
    req.copy_speed = 0x83;
    req.ldev_count = 2;   // two LDEVs named; the block's pairs decide the count
    for (int i = 0; i < SNAP_PAIRS_MAX; i++) {
        cb.ldevs.set((size_t)i, (uint16_t)(0x100 + i));
        cb.ldevs2.set((size_t)i, (uint16_t)i);
    }
    cb.snap_count = SNAP_PAIRS_MAX;
    ASSERT_EQ(req_set_cli_param_setsnapshot_resync(&cb, "arrcfg"), 0);
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(bo::get_be16(cmd(0) + 114), (uint32_t)SNAP_PAIRS_MAX);
    EXPECT_EQ(bo::get_be16(cmd(0) + 116 + 8 * 48), 0x130u);
    EXPECT_EQ(cmd(0)[79], 0x83);
    EXPECT_EQ(cmd(0)[81], 1);
    cb.snap_count = SNAP_PAIRS_MAX + 1;
    EXPECT_EQ(req_set_cli_param_setsnapshot_split(&cb, "arrcfg"), EX_OPTINV);
    EXPECT_EQ(req_set_cli_param_setsnapshot_del(&cb, "arrcfg"), EX_OPTINV);
    EXPECT_EQ(sent(), 1u);
    // One pair, as the handlers send: 114 counts it.
    snap_set_target(&cb, 0x100, 0);
    ASSERT_EQ(req_set_cli_param_setsnapshot_split(&cb, "arrcfg"), 0);
    EXPECT_EQ(bo::get_be16(cmd(1) + 114), 1u);
    // Check-only mode builds and sends nothing.
    req.run_flags |= CFG_RF_NOEXE;
    EXPECT_EQ(req_set_cli_param_setsnapshot_split(&cb, "arrcfg"), 0);
    EXPECT_EQ(req_set_cli_param_set_quorum_set(&cb, "arrcfg"), 0);
    EXPECT_EQ(sent(), 2u);
}

TEST_F(SnapReq, ClassesAndTheQuorumReply) {
    EXPECT_EQ(snap_status_class(13, false), SNAP_CL_PSUS);
    EXPECT_EQ(snap_status_class(13, true), SNAP_CL_SSUS);
    EXPECT_EQ(snap_status_class(15, false), SNAP_CL_OTHER);
    EXPECT_EQ(snap_status_class(255, true), SNAP_CL_OTHER);
    uint8_t r[512] = {};
    bo::put_be16(r + 16, 7);
    r[20] = 1;
    r[21] = 150;
    bo::put_be32(r + 24, 200001);
    bo::put_be16(r + 34, 0xFFFF);
    quorum_t q;
    quorum_decode(r, &q);
    EXPECT_EQ(q.qrdid, 7);
    EXPECT_TRUE(q.defined);
    EXPECT_EQ(q.serial, 200001u);
    EXPECT_EQ(quorum_ids(q), QRM_IDS_DEFAULT);
    EXPECT_EQ(q.rsgid, QRM_RSGID_NONE);
}

}  // namespace
