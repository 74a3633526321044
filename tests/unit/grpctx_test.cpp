// Status classes, fence levels and the fence accessors of the group context.
#include <gtest/gtest.h>

#include <cstdlib>

#include "requests/grpctx.h"

TEST(GrpCtx, StatusClassByRawStatusAndAttribute) {
    // Indexed by the raw status, 0 to 14. Raw 13 is the one status where the attribute matters: it
    // gives 3 with attribute 0 and 7 with attribute 1.
    const int pvol[] = {0, 1, 2, 3, 3, 7, 4, 3, 4, 4, 6, 1, 2, 3, 15};
    for (int raw = 0; raw < 15; raw++) {
        EXPECT_EQ(status_class(raw, 0), pvol[raw]) << raw;
        EXPECT_EQ(status_class(raw, 1), raw == 13 ? 7 : pvol[raw]) << raw;
    }
    // Raw codes outside the table are "other".
    EXPECT_EQ(status_class(15, 0), ST_OTHER);
    EXPECT_EQ(status_class(255, 1), ST_OTHER);
    EXPECT_EQ(status_class(-1, 0), ST_OTHER);
}

// Bits 0x40 and 0x04 decide, and 0x40 wins when both are set, so 0x44 is data. 0xBB has every bit
// except those two and still gives never.
TEST(GrpCtx, FenceFromTheReplyByte) {
    EXPECT_EQ(fence_of(0x00), FENCE_NEVER);
    EXPECT_EQ(fence_of(0x40), FENCE_DATA);
    EXPECT_EQ(fence_of(0x04), FENCE_STATUS);
    EXPECT_EQ(fence_of(0x44), FENCE_DATA);
    EXPECT_EQ(fence_of(0xBB), FENCE_NEVER);
}

// Bit 0x80 of the flags turns the fence of a remote copy volume into async, and the accessor
// stores that in the record as well as returning it. The remote side has no such bit here and
// keeps its status fence.
TEST(GrpCtx, AsyncFenceOfRemoteCopyVolumes) {
    grpctx_t c{};
    pairvol_t pv[2]{};
    c.devs = pv;
    c.dev_count = 2;
    pv[0].l_fence = FENCE_DATA;
    pv[0].l_ctg_flags = 0x80;
    pv[0].r_fence = FENCE_STATUS;
    pv[1].l_fence = FENCE_DATA;
    pv[1].l_ctg_flags = 0x80;
    pv[1].copy_kind = 1;   // local copy keeps the reply's fence
    EXPECT_EQ(get_local_fence(&c, 0), FENCE_ASYNC);
    EXPECT_EQ(pv[0].l_fence, FENCE_ASYNC);
    EXPECT_EQ(get_remote_fence(&c, 0), FENCE_STATUS);
    EXPECT_EQ(get_local_fence(&c, 1), FENCE_DATA);
}
