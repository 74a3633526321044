// The configuration database: rings, lookups by name and by identity, the
// host pickers and host states, group options, command devices and units.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivmcfg.h"
#include "access/unit.h"
#include "platform/cmdutil.h"

namespace {

class CfgDb : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg_root_init();
        unsetenv("KLIVM_CTQM_DISABLE");
    }
    void TearDown() override {
        unsetenv("KLIVM_CTQM_DISABLE");
        unit_table_free();
        cfg_root_init();
    }
    static cfg_dev_t *dev(const char *grp, const char *name, cfg_group_t *into = nullptr) {
        auto *d = static_cast<cfg_dev_t *>(calloc(1, sizeof(cfg_dev_t)));
        snprintf(d->name, sizeof d->name, "%s", name);
        if (into) {
            d->next = &into->devs;
            d->prev = into->devs.prev;
            into->devs.prev->next = d;
            into->devs.prev = d;
        } else {
            int st = 0;
            EXPECT_EQ(cfg_add_dev(grp, d, &st), 0);
        }
        return d;
    }
    static cfg_saddr_t *host(const char *grp, uint8_t last, uint16_t port = 31001) {
        auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));
        h->addr.family = CFG_AF_INET;
        h->addr.port = port;
        h->addr.addr4[0] = 10;
        h->addr.addr4[3] = last;
        int st = 0;
        EXPECT_EQ(cfg_add_rhost(grp, h, &st), 0);
        return &h->addr;
    }
};

TEST_F(CfgDb, SameNameOnBothRingsIsToldByIdentity) {
    dev("G", "d1");
    cfg_group_t *g2 = cfg_new_group("G");
    dev(nullptr, "d2", g2);
    EXPECT_EQ(cfg_attach_arraygroup("G", g2), 0);
    // A third group of that name is linked nowhere; a new name goes to the main ring.
    cfg_group_t *g3 = cfg_new_group("G");
    cfg_attach_arraygroup("G", g3);
    cfg_group_t *h = cfg_new_group("H");
    cfg_attach_arraygroup("H", h);
    EXPECT_EQ(cfg_find_group("H", 0), h);

    const char *second = cfg_next_grpname(nullptr, 1);
    ASSERT_EQ(second, g2->name);
    EXPECT_EQ(cfg_next_grpname(second, 1), nullptr);
    const char *d2 = cfg_grp_nextdev(second, nullptr);
    ASSERT_NE(d2, nullptr);
    EXPECT_STREQ(d2, "d2");
    EXPECT_EQ(cfg_grp_nextdev(second, d2), nullptr);
    // A copy of the name finds the main-ring group.
    std::string copy = "G";
    EXPECT_STREQ(cfg_grp_nextdev(copy.c_str(), nullptr), "d1");
    EXPECT_EQ(cfg_lookup_group(copy.c_str()), cfg_find_group("G", 0));
    EXPECT_EQ(cfg_lookup_group(second), g2);
    // Devices only in the second ring: by text no, by identity yes.
    EXPECT_EQ(cfg_find_dev("d2"), nullptr);
    EXPECT_EQ(cfg_find_dev(d2), cfgdev_from_name(d2));
    EXPECT_EQ(cfg_find_grpdev("d2"), cfgdev_from_name(d2));
    EXPECT_EQ(cfg_find_dev_main("d2"), nullptr);
    EXPECT_STREQ(cfg_devent_grpname(cfgdev_from_name(d2)), "G");
    EXPECT_EQ(cfg_dev_grpname(d2), g2->name);
    EXPECT_EQ(cfg_dev_grpname("nothing"), nullptr);
    // Main ring order.
    EXPECT_STREQ(cfg_next_grpname(nullptr, 0), "G");
    EXPECT_STREQ(cfg_next_grpname("G", 0), "H");
    EXPECT_EQ(cfg_next_grpname("H", 0), nullptr);
    free(g3);
}

// A rebuild releases every record of the earlier build (second-ring groups,
// command devices, allowed peers, the map) and leaves usable empty rings, also
// when called twice in a row.
TEST_F(CfgDb, RebuildStartsEmptyAndUsable) {
    dev("G", "d1");
    host("G", 1);
    cfg_group_t *g2 = cfg_new_group("G");
    dev(nullptr, "d2", g2);
    cfg_attach_arraygroup("G", g2);
    auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
    cmddev_append(e);
    cfg_add_allow(static_cast<cfg_allow_t *>(calloc(1, sizeof(cfg_allow_t))));
    cfg_root_t *r = get_cfgroot();
    r->vcmd = static_cast<vcmd_ent_t *>(calloc(1, sizeof(vcmd_ent_t)));
    r->vcmd_count = 1;
    r->poll = 5;
    for (int round = 0; round < 2; round++) {
        cfg_root_init();
        EXPECT_EQ(r->groups.next, &r->groups);
        EXPECT_EQ(r->groups.prev, &r->groups);
        EXPECT_EQ(r->groups.next2, &r->groups);
        EXPECT_EQ(r->cmddevs.next, &r->cmddevs);
        EXPECT_EQ(r->allows.next, &r->allows);
        EXPECT_EQ(r->vcmd, nullptr);
        EXPECT_EQ(r->cmddev_count, 0);
        EXPECT_EQ(get_mon_poll(), 1000);
        EXPECT_EQ(cfg_find_group("G", 0), nullptr);
        EXPECT_EQ(cfg_next_grpname(nullptr, 1), nullptr);
    }
    dev("H", "h1");
    EXPECT_STREQ(cfg_next_grpname(nullptr, 0), "H");
    EXPECT_EQ(cfg_find_dev("h1"), cfg_find_dev_main("h1"));
}

// Lookups by name and the walk over a group answer as the rings stand, also
// between changes: the first device of a name in ring order, every device
// in turn, each with its group.
TEST_F(CfgDb, LookupsFollowTheRingsAsTheyChange) {
    cfg_dev_t *bx = dev("B", "x");
    dev("A", "a0");   // A comes after B on the main ring
    EXPECT_EQ(cfg_find_dev_main("x"), bx);
    cfg_dev_t *ax = dev("A", "x");   // a later group: B's stays first
    EXPECT_EQ(cfg_find_dev_main("x"), bx);
    EXPECT_EQ(cfg_find_dev("x"), bx);
    cfg_dev_t *by = dev("A", "y");
    cfg_dev_t *ay = dev("B", "y");   // an earlier group than the one found before
    EXPECT_EQ(cfg_find_dev_main("y"), ay);
    EXPECT_NE(cfg_find_dev_main("y"), by);
    EXPECT_STREQ(cfg_devent_grpname(ax), "A");
    EXPECT_STREQ(cfg_devent_grpname(ay), "B");
    EXPECT_EQ(cfg_find_dev_main("nothing"), nullptr);
    EXPECT_EQ(cfg_find_dev_main(std::string(40, 'x').c_str()), nullptr);

    for (int i = 0; i < 300; i++) dev("C", ("c" + std::to_string(i)).c_str());
    int i = 0;
    for (const char *d = cfg_grp_nextdev("C", nullptr); d; d = cfg_grp_nextdev("C", d), i++) {
        EXPECT_EQ(d, cfg_find_dev(("c" + std::to_string(i)).c_str())->name);
        EXPECT_STREQ(cfg_dev_grpname(d), "C");
    }
    EXPECT_EQ(i, 300);
    // A copy of a name steps from the device of that name.
    EXPECT_STREQ(cfg_grp_nextdev("C", "c41"), "c42");
    // A device added after the walk is found and walked to.
    dev("C", "late");
    EXPECT_STREQ(cfg_grp_nextdev("C", cfg_find_dev("c299")->name), "late");
    EXPECT_STREQ(cfg_devent_grpname(cfg_find_dev("late")), "C");
    // Gone with a rebuild.
    cfg_root_init();
    EXPECT_EQ(cfg_find_dev_main("late"), nullptr);
    EXPECT_EQ(cfg_find_dev_main("x"), nullptr);
}

TEST_F(CfgDb, HostPickerAndSwitch) {
    cfg_saddr_t *a = host("G", 1), *b = host("G", 2), *c = host("G", 3);
    EXPECT_EQ(klivnxhst("G", nullptr), a);
    EXPECT_EQ(cfg_switch_host("G"), b);
    EXPECT_EQ(cfg_host_state(a), -1);
    EXPECT_EQ(cfg_host_state(b), 2);
    EXPECT_EQ(cfg_switch_host("G"), c);
    EXPECT_EQ(cfg_host_state(b), -1);
    EXPECT_EQ(cfg_host_state(c), 2);
    EXPECT_EQ(cfg_switch_host("G"), a);
    EXPECT_EQ(cfg_host_state(a), 2);
    EXPECT_EQ(cfg_host_state(c), -1);
    // A host that answered (0) is preferred to the current one.
    EXPECT_EQ(cfg_set_hoststat("G", c, 0), 0);
    EXPECT_EQ(klivnxhst("G", nullptr), c);
    // Plain walk over the addresses.
    EXPECT_EQ(klivnxhstaddr("G", nullptr), a);
    EXPECT_EQ(klivnxhstaddr("G", a), b);
    EXPECT_EQ(klivnxhstaddr("G", c), nullptr);
    EXPECT_EQ(klivnxhst("nogroup", nullptr), nullptr);
    // With no host in state 0 or 2, mode 10 ends at the ring's end, mode 11 wraps.
    cfg_set_hoststat("G", a, 1);
    cfg_set_hoststat("G", c, 1);
    EXPECT_EQ(klivnxhst("G", c), nullptr);
    EXPECT_EQ(cfg_next_host_wrap("G", c), a);
}

TEST_F(CfgDb, SingleHostSwitchComesBackCurrent) {
    cfg_saddr_t *a = host("S", 9);
    EXPECT_EQ(cfg_switch_host("S"), a);
    EXPECT_EQ(cfg_host_state(a), 2);
    cfg_get_group("E", nullptr);
    EXPECT_EQ(cfg_switch_host("E"), nullptr);
}

TEST_F(CfgDb, HostStateIsSharedByGroups) {
    cfg_saddr_t *a1 = host("A", 1), *a2 = host("A", 2);
    cfg_saddr_t *b1 = host("B", 1);
    cfg_saddr_t *other_port = host("B", 1, 31009);
    EXPECT_EQ(cfg_set_hoststat("A", a1, 1), 0);
    EXPECT_EQ(cfg_host_state(b1), 1);
    EXPECT_EQ(cfg_host_state(a2), 2);
    EXPECT_EQ(cfg_host_state(other_port), 2);
    // The switch marks the failed and the new host in every group.
    // The switch fails the current host (a2) and makes the next one (a1,
    // wrapping) current, in every group that lists them.
    EXPECT_EQ(cfg_switch_host("A"), a1);
    EXPECT_EQ(cfg_host_state(a2), -1);
    EXPECT_EQ(cfg_host_state(a1), 2);
    EXPECT_EQ(cfg_host_state(b1), 2);
    cfg_saddr_t key = *a1;
    key.port = 1;
    EXPECT_EQ(cfg_set_hoststat("A", &key, 0), -1);
    EXPECT_EQ(cfg_set_hoststat("A", nullptr, 0), -1);
    EXPECT_EQ(cfg_set_hoststat("Z", a1, 0), -1);
}

TEST_F(CfgDb, CtqmAttributes) {
    int st = 0;
    cfg_group_t *span = cfg_get_group("span", &st);
    span->spanflag = 1;
    cfg_group_t *flat = cfg_get_group("flat", &st);
    cfg_group_t *ctqm = cfg_get_group("ctqm", &st);
    ctqm->ctqm_mode = 2;
    ctqm->ctqm_int = 30;
    ctqm->spanflag = 1;
    EXPECT_EQ(cfg_grp_ctqmattr("span"), 128);
    EXPECT_EQ(cfg_grp_ctqmattr("flat"), 0);
    EXPECT_EQ(cfg_grp_ctqmattr("ctqm"), 2);
    EXPECT_EQ(cfg_grp_ctqmmode("ctqm"), 2);
    EXPECT_EQ(cfg_grp_ctqmint("ctqm"), 30);
    EXPECT_EQ(cfg_grp_ctqmattr("none"), -1);
    EXPECT_EQ(cfg_grp_ctqmmode("none"), -1);
    EXPECT_EQ(cfg_grp_ctqmint("none"), -1);
    setenv("KLIVM_CTQM_DISABLE", "1", 1);
    EXPECT_EQ(cfg_grp_ctqmattr("ctqm"), 128);
    EXPECT_EQ(cfg_grp_ctqmmode("ctqm"), 0);
    (void)flat;
}

TEST_F(CfgDb, DeviceAccessorsAndUnitChain) {
    cfg_dev_t *a = dev("G", "a");
    cfg_dev_t *b = dev("G", "b");
    cfg_dev_t *c = dev("G", "c");
    wire_bytes(a->arraydata)[438] = 0x12;
    wire_bytes(a->arraydata)[439] = 0x34;
    EXPECT_EQ(cfgdev_get_info16b(a->name), 0x1234);
    EXPECT_EQ(wire_bytes(cfg_dev_ldevlist("a")), wire_bytes(a->arraydata));
    EXPECT_EQ(cfg_dev_key("b"), b->name);
    EXPECT_EQ(cfg_dev_key("zz"), nullptr);
    EXPECT_EQ(cfgdev_get_resv(a->name), 0);
    EXPECT_EQ(cfg_grp_finddev(cfg_find_group("G", 0), "c"), c);
    // Unit chain a -> c.
    cfg_group_t *g = cfg_find_group("G", 0);
    cfg_dev_t *h = &g->devs;
    EXPECT_EQ(cfg_grp_nextuid("G", nullptr), nullptr);
    h->unext = a; a->uprev = h; a->unext = c; c->uprev = a; c->unext = h; h->uprev = c;
    EXPECT_EQ(cfg_grp_nextuid("G", nullptr), a->name);
    EXPECT_EQ(cfg_grp_nextuid("G", a->name), c->name);
    EXPECT_EQ(cfg_grp_nextuid("G", c->name), nullptr);
    EXPECT_EQ(cfgdev_in_uidchain(a->name), 64);
    EXPECT_EQ(cfgdev_in_uidchain(b->name), 0);
    EXPECT_EQ(h->resv, CFG_HEAD_MARK);
}

TEST_F(CfgDb, CommandDeviceQueries) {
    auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
    snprintf(e->devfile, sizeof e->devfile, "/dev/sg4");
    e->port = 255;
    cmddev_append(e);
    EXPECT_EQ(get_cfgroot()->cmddev_count, 1);
    EXPECT_EQ(cmddev_find("/dev/sg4"), e);
    EXPECT_EQ(cmddev_get_port("/dev/sgX"), 255);
    EXPECT_EQ(cmddev_get_targ("/dev/sgX"), 255);
    EXPECT_EQ(cmddev_get_lun("/dev/sgX"), 255);
    uint8_t *f = cmddev_addr_field(e->devfile);
    f[0] = 3;
    f[1] = 5;
    f[2] = 0x02;  // LUN, low byte first
    f[3] = 0x01;
    EXPECT_EQ(cmddev_get_port("/dev/sg4"), 3);
    EXPECT_EQ(cmddev_get_targ("/dev/sg4"), 5);
    EXPECT_EQ(cmddev_get_lun("/dev/sg4"), 0x0102);
    cmddev_set_current(e->devfile, 1);
    EXPECT_EQ(e->current, 1);
}

TEST_F(CfgDb, UnitSerialAndSsid) {
    ASSERT_EQ(unit_table_create(2), 0);
    ebcdic12_encode_to(unit_serial_ref(0), 64034);
    EXPECT_EQ(unit_get_serial(0), 64034);
    EXPECT_EQ(unit_serial_at(0), 64034);
    // No SSID table: 0.
    EXPECT_EQ(unit_ldev_ssid(5, 0), 0);
    auto *t = static_cast<uint8_t *>(calloc(1, UNIT_SSID_TABLE_SIZE));
    *unit_ssid_table_ref(0) = t;
    *unit_unitnum_ref(0) = 64;
    t[2 * 3] = 0x00;
    t[2 * 3 + 1] = 0x42;
    t[2 * 127] = 0x01;
    t[2 * 127 + 1] = 0x07;
    EXPECT_EQ(unit_ldev_ssid(3 * 64 + 5, 0), 0x42);
    EXPECT_EQ(unit_ldev_ssid(127 * 64, 0), 0x107);
    EXPECT_EQ(unit_ldev_ssid(128 * 64, 0), 0);
    EXPECT_EQ(unit_ldev_ssid(-64, 0), 0);
    // A unit that never reported its LDEVs per SSID gives 0, not a division by zero.
    *unit_unitnum_ref(0) = 0;
    EXPECT_EQ(unit_ldev_ssid(5, 0), 0);
}

TEST_F(CfgDb, MonDefaultsAndPathId) {
    EXPECT_EQ(get_mon_poll(), 1000);
    EXPECT_EQ(klivgettmout(), 3000);
    int st = 0;
    EXPECT_EQ(cfg_set_pathid("P", 7, &st), 0);
    EXPECT_EQ(cfg_find_group("P", 0)->pathid, 7);
    auto *l = static_cast<cfg_ldevg_t *>(calloc(1, sizeof(cfg_ldevg_t)));
    snprintf(l->name, sizeof l->name, "lg");
    EXPECT_EQ(cfg_add_ldevg("P", l, &st), 0);
    EXPECT_STREQ(cfg_grp_ldevgname(cfg_find_group("P", 0)->name), "lg");
}

}  // namespace
