// The device-list walkers of arrcfg's group mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "config/cfglook.h"

namespace {

cfg_devlist_ent_t entry(const char *name, uint8_t kind, uint16_t ldev, int port, int hg, int lun) {
    cfg_devlist_ent_t e{};
    strncpy(e.name, name, sizeof e.name);
    e.kind = kind;
    e.data[DEVLIST_D_LDEV] = (uint8_t)(ldev >> 8);
    e.data[DEVLIST_D_LDEV + 1] = (uint8_t)ldev;
    e.data[DEVLIST_D_PORT] = (uint8_t)port;
    e.data[DEVLIST_D_HGRP] = (uint8_t)hg;
    e.data[DEVLIST_D_LUN] = (uint8_t)(lun >> 8);
    e.data[DEVLIST_D_LUN + 1] = (uint8_t)lun;
    return e;
}

TEST(GroupWalk, DeletedEntriesAreSkippedAndTheEndStops) {
    cfg_devlist_ent_t list[] = {entry("a", DEVLIST_LDEV, 0x100, 16, 2, 5), entry("b", DEVLIST_SKIP, 0x101, 0, 0, 0),
                                entry("c", DEVLIST_LDEV, 0x102, 0xFF, 0xFF, 0xFFFF),
                                entry("", DEVLIST_END, 0, 0, 0, 0), entry("x", DEVLIST_LDEV, 1, 0, 0, 0)};
    std::vector<const cfg_devlist_ent_t *> seen;
    for (auto *e = next_group_device(list, 3, nullptr); e; e = next_group_device(list, 3, e)) seen.push_back(e);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(group_device_ldev(list, 0, seen[0]), 0x100);
    EXPECT_EQ(group_device_port(list, 0, seen[0]), 3 * 10000 + 16);
    EXPECT_EQ(group_device_lun(list, 0, seen[0]), 5);
    EXPECT_EQ(group_device_id(list, 0, seen[0]), 5);
    // Without a path: no port and no LUN, but the LDEV.
    EXPECT_EQ(group_device_ldev(list, 0, seen[1]), 0x102);
    EXPECT_EQ(group_device_port(list, 0, seen[1]), -1);
    EXPECT_EQ(group_device_lun(list, 0, seen[1]), -1);
    EXPECT_EQ(next_group_device(nullptr, 3, nullptr), nullptr);
}

TEST(GroupWalk, KindsOfTheReaders) {
    cfg_devlist_ent_t member = entry("m", DEVLIST_MEMBER, 7, 1, 0, 9), rg = entry("rg", 0, 0, 0, 0, 12),
                      five = entry("f", 5, 3, 1, 0, 44);
    EXPECT_EQ(group_device_ldev(&member, 0, &member), 7);
    EXPECT_EQ(group_device_id(&member, 0, &member), -1);
    EXPECT_EQ(group_device_id(&rg, 0, &rg), 12);
    EXPECT_EQ(group_device_ldev(&rg, 0, &rg), -1);
    EXPECT_EQ(group_device_id(&five, 0, &five), 44);
    EXPECT_EQ(group_device_lun(&five, 0, &five), -1);
    ppcfgreq_t r{};
    r.grp_error = 0;
    EXPECT_EQ(get_group_device_list("arrcfg", 0, CFG_GRP_RSGRP, 0, "x", &r), nullptr);
    EXPECT_EQ(r.grp_error, 0);
}

}  // namespace
