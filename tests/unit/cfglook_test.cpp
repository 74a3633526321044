// The device-list walkers of arrcfg's group mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "config/base/cfglook.h"
#include "fakeframe.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"

namespace {

// Packs one list entry by hand with the LDEV and LUN high byte first: LDEV 0x102 is stored as
// 0x01, 0x02. Port and host group get one byte each, so 0xFF is the largest either can carry. The
// value-initialised entry leaves unset data bytes at zero.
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
    // The entry after DEVLIST_END is a valid LDEV on purpose: a walker that ran past the end would
    // return it and make the count 3.
    cfg_devlist_ent_t list[] = {entry("a", DEVLIST_LDEV, 0x100, 16, 2, 5), entry("b", DEVLIST_SKIP, 0x101, 0, 0, 0),
                                entry("c", DEVLIST_LDEV, 0x102, 0xFF, 0xFF, 0xFFFF),
                                entry("", DEVLIST_END, 0, 0, 0, 0), entry("x", DEVLIST_LDEV, 1, 0, 0, 0)};
    std::vector<const cfg_devlist_ent_t *> seen;
    // A null entry starts the walk and the entry last returned continues it, so the walk keeps no
    // state of its own here.
    for (auto *e = next_group_device(list, 3, nullptr); e; e = next_group_device(list, 3, e)) seen.push_back(e);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(group_device_ldev(list, 0, seen[0]), 0x100);
    // The stored port 16 comes back as the part below 10000: 30016 is 3 * 10000 + 16.
    EXPECT_EQ(group_device_port(list, 0, seen[0]), 3 * 10000 + 16);
    EXPECT_EQ(group_device_lun(list, 0, seen[0]), 5);
    EXPECT_EQ(group_device_id(list, 0, seen[0]), 5);
    // Without a path: no port and no LUN, but the LDEV.
    EXPECT_EQ(group_device_ldev(list, 0, seen[1]), 0x102);
    // All-ones bytes in port, host group and LUN mean no path and read back as -1, not as 255 or
    // 65535.
    EXPECT_EQ(group_device_port(list, 0, seen[1]), -1);
    EXPECT_EQ(group_device_lun(list, 0, seen[1]), -1);
    EXPECT_EQ(next_group_device(nullptr, 3, nullptr), nullptr);
}

TEST(GroupWalk, KindsOfTheReaders) {
    // The kind decides which bytes count. Kinds 0 and 5 answer the id from the LUN bytes (12 and
    // 44), a member answers only its LDEV, and an accessor that does not fit the kind gives -1.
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
    // A null list with grp_error still 0 is an empty answer, not a failure.
    EXPECT_EQ(get_group_device_list("arrcfg", 0, CFG_GRP_RSGRP, 0, "x", &r), nullptr);
    EXPECT_EQ(r.grp_error, 0);
}

// LDEV_MAP replies of one LDEV: attribute word, concatenation members,
// external group, resource group.
struct Map {
    uint16_t attr = 0, rsgid = 0, egrp = 0, egrp_sub = 0;
    std::vector<uint16_t> members;
};

struct Look : ::testing::Test {
    fakeframe::Scope scope;
    ppcfgreq_t r{};
    Map map;
    void SetUp() override {
        r.vserial = -1;
        r.ldev_count = 1;
        r.ldev_list[0] = 0x300;
        // The hook reads map when a request is made, not when it is installed, so a test can
        // change map between two calls.
        fakeframe::fake().fill = [this](size_t, pprc_cmd_t *c) {
            uint8_t *b = wire_bytes(c->blk.b);
            bo::put_be16(b + 28, map.attr);
            bo::put_be16(b + 36, (uint16_t)map.members.size());
            for (size_t i = 0; i < map.members.size(); i++) bo::put_be16(b + 38 + 2 * i, map.members[i]);
            bo::put_be16(b + 94, map.egrp);
            bo::put_be16(b + 96, map.egrp_sub);
            bo::put_be16(b + 456, map.rsgid);
        };
    }
};

TEST_F(Look, ConcatenatedLdevBecomesItsMembersHeadFirst) {
    map.members = {0x300, 0x301, 0x302};
    EXPECT_EQ(expand_concat_ldevs("arrcfg", &r), 0);
    ASSERT_EQ(r.ldev_count, 3);
    EXPECT_EQ(r.ldev_list[0], 0x300);
    EXPECT_EQ(r.ldev_list[2], 0x302);
    // Pool-based, external and snapshot volumes and a single LDEV stay as they are.
    for (uint16_t attr : {0x20, 0x4000, 0x0880}) {
        // An expansion only starts from a single LDEV, so the count is set again for each
        // attribute.
        r.ldev_count = 1;
        map.attr = attr;
        EXPECT_EQ(expand_concat_ldevs("arrcfg", &r), 0);
        EXPECT_EQ(r.ldev_count, 1) << attr;
    }
    map.attr = 0x0800;   // one bit of the snapshot pair only
    EXPECT_EQ(expand_concat_ldevs("arrcfg", &r), 0);
    EXPECT_EQ(r.ldev_count, 3);
    // More LDEVs than the record's list holds: the first 64.
    map.attr = 0;
    map.members.assign(100, 7);
    r.ldev_count = 1;
    EXPECT_EQ(expand_concat_ldevs("arrcfg", &r), 0);
    EXPECT_EQ(r.ldev_count, CFG_LDEVS);
    r.ldev_count = 2;
    const size_t sent = fakeframe::fake().sent.size();
    EXPECT_EQ(expand_concat_ldevs("arrcfg", &r), 0);
    // Two LDEVs are left alone with code 0 and none gives -29. The unchanged number of sent
    // requests shows that both were decided without asking the unit.
    r.ldev_count = 0;
    EXPECT_EQ(expand_concat_ldevs("arrcfg", &r), -29);
    EXPECT_EQ(fakeframe::fake().sent.size(), sent);
}

TEST_F(Look, ExternalGroupOfAnLdev) {
    map.attr = 0x20;
    map.egrp = 5;
    map.egrp_sub = 2;
    EXPECT_EQ(get_egrp_of_ldev("arrcfg", &r), 0);
    EXPECT_EQ(r.gno, 5);
    EXPECT_EQ(r.sgno, 2);
    map.attr = 0;
    EXPECT_EQ(get_egrp_of_ldev("arrcfg", &r), -51);
    // A failing request hands its own code through, ahead of the -51 for an LDEV that is not
    // external.
    fakeframe::fake().rc = -35;
    EXPECT_EQ(get_egrp_of_ldev("arrcfg", &r), -35);
}

TEST_F(Look, ResourceGroupsOfTheLogin) {
    cfg_set_mgr_flags_source([] { return (int)0x80000000u; });
    usr_auth_t *t = usr_auth_table(1);
    memset(t, 0, sizeof *t);
    t[0].serial = 64016;
    // Bits count from the high end: group 9 is byte 9 / 8 = 1, mask 0x80 >> 1 = 0x40.
    t[0].rsrc_bitmap[1] = 0x40;   // group 9
    r.usr_authp = t;
    map.attr = 0x20;
    struct {
        uint16_t g;
        int rc;
    } cases[] = {{9, 0}, {5, -55}, {0, -55}, {1024, -55}, {0xFFFF, -55}};
    for (auto &k : cases) {
        map.rsgid = k.g;
        EXPECT_EQ(get_egrp_of_ldev("arrcfg", &r), k.rc) << k.g;
    }
    // Group 0 passes while the unit holds no login.
    t[0].serial = 0;
    map.rsgid = 0;
    EXPECT_EQ(get_egrp_of_ldev("arrcfg", &r), 0);
    map.rsgid = 5;
    EXPECT_EQ(get_egrp_of_ldev("arrcfg", &r), -55);
    // The flags source outlives the fixture, so it is taken out again for the tests that follow.
    cfg_set_mgr_flags_source(nullptr);
}

}  // namespace
