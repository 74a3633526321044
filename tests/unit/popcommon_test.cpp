// What the pair-operation handlers share: the resource-group rule of the
// local-copy checks (the user's bitmap holds groups 0..1023 only; the
// authority table is read for its own units only) and the collect test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "access/usrauth.h"
#include "commands/operations/popcommon.h"
#include "requests/cascade.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"

namespace {

int filtering() { return (int)0x80000000u; }
int not_filtering() { return 0; }

TEST(PopCommon, ResourceGroupsBeyondTheBitmapAreNeverTheUsers) {
    usr_auth_t *t = usr_auth_table(2);
    ASSERT_NE(t, nullptr);
    memset(t, 0, 2 * sizeof(usr_auth_t));
    t[1].serial = 64015;   // unit 1 holds a login
    memset(t[1].rsrc_bitmap, 0xFF, sizeof t[1].rsrc_bitmap);
    pairopt_t o{};
    o.auth = t;
    cfg_set_mgr_flags_source(filtering);
    EXPECT_FALSE(pop::rsgid_filter(&o, 0));    // no login on unit 0
    EXPECT_TRUE(pop::rsgid_filter(&o, 1));
    EXPECT_FALSE(pop::rsgid_filter(&o, 2));    // not a unit of the table: never read
    EXPECT_FALSE(pop::rsgid_filter(&o, -1));
    struct {
        int rsgid;
        bool held;
    } rows[] = {{0, true}, {1023, true}, {1024, false}, {65535, false}, {-1, false}};
    for (auto &r : rows) EXPECT_EQ(pop::rsgid_held(&o, 1, r.rsgid), r.held) << r.rsgid;
    cfg_set_mgr_flags_source(not_filtering);
    EXPECT_FALSE(pop::rsgid_filter(&o, 1));
    cfg_set_mgr_flags_source(nullptr);
}

// The cascade hop of a local copy: after the cascade group's remote half
// became the record's local half, the common checks judge the resource
// group of the group's remote volume (V1) by the login of the unit the
// record now names; a group of 1024 or more is never the user's.
TEST(PopCommon, CascadeHopResourceGroupOfTheCascadedPvol) {
    usr_auth_t *t = usr_auth_table(2);
    ASSERT_NE(t, nullptr);
    memset(t, 0, 2 * sizeof(usr_auth_t));
    t[1].serial = 64016;
    memset(t[1].rsrc_bitmap, 0xFF, sizeof t[1].rsrc_bitmap);
    pairopt_t o{};
    o.auth = t;
    o.copy_kind = 1;
    static pairvol_t gv[1], cv[1];
    grpctx_t g{}, c{};
    g.opt = c.opt = &o;
    g.cmd_name = c.cmd_name = "vpcreate";
    g.dev_count = c.dev_count = 1;
    g.devs = gv;
    c.devs = cv;
    cfg_set_mgr_flags_source(filtering);
    setenv("LOCREP_CHECK_RSGID", "1", 1);
    struct {
        int rsgid;
        int rc;
    } rows[] = {{0, 0}, {1023, 0}, {1024, EX_EGPERM}, {4095, EX_EGPERM}};
    for (auto &r : rows) {
        memset(gv, 0, sizeof gv);
        memset(cv, 0, sizeof cv);
        gv[0].r_serial = cv[0].r_serial = 64016;   // one array: a local copy
        gv[0].r_ldev_rsgid = r.rsgid;              // V1
        cv[0].r_unit = 1;                          // V2's unit, which holds the login
        copy_remote_half_to_local(&g, &c, 0);
        EXPECT_EQ(pop::common_remote(&g, 0), r.rc) << r.rsgid;
    }
    unsetenv("LOCREP_CHECK_RSGID");
    cfg_set_mgr_flags_source(nullptr);
}

TEST(PopCommon, CollectTestOfARequest) {
    pairopt_t o{};
    static pairvol_t pv[1];
    grpctx_t g{};
    g.opt = &o;
    g.dev_count = 1;
    g.devs = pv;
    struct {
        uint8_t kind, type, exempt;
        int bit;
        uint8_t collect;
    } rows[] = {
        {0, 0x80, 0, pop::EXEMPT_SPLIT, 1},      // asynchronous
        {0, 0x01, 0, pop::EXEMPT_SPLIT, 1},      // consistency group
        {0, 0x00, 0, pop::EXEMPT_SPLIT, 0},      // neither
        {1, 0x80, 0, pop::EXEMPT_SPLIT, 0},      // a local copy
        {0, 0x80, 0x02, pop::EXEMPT_SPLIT, 0},   // exempt from the group split
        {0, 0x80, 0x02, pop::EXEMPT_DELETE, 1},  // but not from the delete
    };
    for (auto &r : rows) {
        memset(pv, 0, sizeof pv);
        g.collect = 0;
        pv[0].copy_kind = r.kind;
        pv[0].r_ctg_flags = r.type;
        pv[0].r_exempt = r.exempt;
        pop::collect_test(&g, 0, true, r.bit);
        EXPECT_EQ(g.collect, r.collect) << int(r.type) << " " << int(r.exempt) << " " << r.bit;
        g.collect = 0;
        pop::collect_test(&g, 0, false, r.bit);   // the other side's flags are clear
        EXPECT_EQ(g.collect, 0);
    }
}

}  // namespace
