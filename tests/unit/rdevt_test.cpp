// The resource-group verdict of the target check: which returned volumes a
// user's resource-group map admits.
#include <gtest/gtest.h>

#include "manager/rdevt.h"

namespace {

struct Maps {
    uint8_t unit0[EVT_RGMAP_LEN] = {};
};

const uint8_t *map_of(int unit, void *arg) { return unit == 0 ? static_cast<Maps *>(arg)->unit0 : nullptr; }

}  // namespace

TEST(RdevtBlock, ResourceGroupVerdict) {
    Maps m;
    m.unit0[0] = 0x80 >> 5;   // group 5
    m.unit0[127] = 0x01;      // group 1023
    struct Case {
        int unit, rsrc, want;
    } cases[] = {
        {0, 5, 0},         {0, 6, EX_EGPERM},    {0, 0, EX_EGPERM},   // a user record: the bit decides
        {0, 1023, 0},      {0, 1024, EX_EGPERM}, {0, 65535, EX_EGPERM},   // past the map: not permitted
        {1, 0, 0},                                                    // group 0 of a unit without a record
        {1, 5, EX_EGPERM}, {1, 1024, 0},                              // no record: groups 1..1023 refused
    };
    for (const auto &c : cases)
        EXPECT_EQ(evt_rsrc_verdict(map_of, &m, c.unit, c.rsrc), c.want) << c.unit << " " << c.rsrc;
    // Without user records nothing is refused by the map.
    EXPECT_EQ(evt_rsrc_verdict(nullptr, nullptr, 0, 5), 0);
}
