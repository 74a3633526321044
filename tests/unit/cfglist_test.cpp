// The shared frame of the configuration requests (check-only mode, virtual
// serial number, lock-password flag, resource-group and capability checks),
// the device lists and LDEV lists, the paged list reads and the cache
// partitions, against a scripted manager: the blocks sent, and what the
// functions make of replies, including replies whose counts contradict what
// they carry.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>

#include "cfgfixture.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"

using namespace fakeframe;

namespace {

using cfgfixture::flags_on;
using cfgfixture::hex;

// Adds ownership of cb.list to the shared fixture: whatever a read leaves there is freed when the
// test ends. A test that points cb.list at memory not from malloc must reset it to null before it
// returns. cb.cache_list is not covered, so a test that fills it frees it itself.
struct Cfg : cfgfixture::Test {
    void TearDown() override {
        // Runs even when an ASSERT ends the test early, so a list left by a half-finished test is
        // still released.
        drop();
        cfgfixture::Test::TearDown();
    }
    // Frees the list the last read left, before the next read.
    void drop() {
        free(cb.list);
        // Without the null, TearDown would free the same block again after a test that had called
        // drop itself. A null list is fine too, since free ignores it.
        cb.list = nullptr;
    }
    // Borrowed view of the list as raw bytes; it is invalid after drop or the next read.
    const uint8_t *list() const { return static_cast<const uint8_t *>(cb.list); }
};

// A name-list page: 'names' entries of 38 bytes from 18, numbered from
// 'first', with the pages and the total.
void name_page(uint8_t *b, int pages, int total, int first, int count) {
    // The page count and the total are written as given, whatever number of entries follows, so a
    // test can make a reply contradict itself. A count of zero or less writes no entries.
    bo::put_be16(b, (uint32_t)pages);
    bo::put_be16(b + 16, (uint32_t)total);
    for (int i = 0; i < count; i++) {
        uint8_t *e = b + 18 + 38 * i;
        std::string n = "dev" + std::to_string(first + i);
        // Copies the characters without a terminator; the end of the name rests on the bytes
        // already in the 32-byte field.
        memcpy(e, n.data(), n.size());
        bo::put_be16(e + 32, (uint32_t)(first + i));   // LDEV
        e[34] = 0x21;                                   // port
        e[35] = 2;                                      // host group
        bo::put_be16(e + 36, (uint32_t)(first + i));   // LUN or resource-group ID
    }
}

// ---- the frame --------------------------------------------------------------------------

TEST_F(Cfg, CheckOnlyModeSendsQueriesAndNoChange) {
    // With this flag cfg_send reports success for a change without sending it, while reads still
    // go out. Both halves matter: a check-only run needs real answers to its queries.
    req.run_flags = CFG_RF_NOEXE;
    lcmd_block_t m;
    cfg_frame(&m, &req, OP_SET_CLI_PARAM, 6);
    EXPECT_EQ(cfg_send(&m, &req, "t", "SET"), 0);
    cfg_frame(&m, &req, OP_SET_LUN_GRP, 6);   // a change of another class
    EXPECT_EQ(cfg_send(&m, &req, "t", "SET_LUN_GRP"), 0);
    EXPECT_EQ(sent(), 0u);
    // A total of 1 in bytes 16 and 17 gives the read something to count, so cb.count shows that
    // the reply was really used.
    fake().fill = [](size_t, pprc_cmd_t *c) { bo::put_be16(wire_bytes(c->blk.b) + 16, 1); };
    EXPECT_EQ(req_get_cli_param_ext_getcpygrp(&cb, "t"), 0);
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(cb.count, 1);
    cfg_frame(&m, &req, OP_GET_CLI_PARAM, 23);   // a read of the CLI-parameter class through cfg_send
    EXPECT_EQ(cfg_send(&m, &req, "t", "GET"), 0);
    EXPECT_EQ(sent(), 2u);
}

// The same read is sent twice, first with no login and no virtual serial, then with both, so the
// differences between the two blocks are what login and serial add.
TEST_F(Cfg, FrameCarriesLoginWordsAndTheVirtualSerial) {
    ASSERT_EQ(req_get_cli_param_ext_getcpygrp(&cb, "t"), 0);
    EXPECT_EQ(ctx().flags, 0x20);
    EXPECT_EQ(hex(cmd() + 508, 4), "00000000");
    EXPECT_EQ(ctx().lun, 0);
    EXPECT_EQ(ctx().ldev, 0);
    EXPECT_EQ(ctx().serial, -1);
    EXPECT_EQ(ctx().fctbl, -1);
    EXPECT_EQ(ctx().raidtype, 0xFF);
    drop();
    // The fixture's incarnation is 0x11234, and the frame carries 0x1234 in lun: just the low 16
    // bits are sent.
    login({});
    // 258 is 0x102, so the last four bytes become 00000102, and the flags gain 0x40 on top of
    // 0x20, giving 0x60.
    req.vserial = 258;
    ASSERT_EQ(req_get_cli_param_ext_getcpygrp(&cb, "t"), 0);
    EXPECT_EQ(ctx(1).flags, 0x60);
    EXPECT_EQ(hex(cmd(1) + 508, 4), "00000102");
    EXPECT_EQ(ctx(1).lun, 0x1234);
    EXPECT_EQ(ctx(1).ldev, 0x5678);
}

// The value is compared as text, not read as a number: "01" would count as 1 if it were parsed,
// yet it gives 0.
TEST_F(Cfg, LockPasswordFlagIsOnlyTheTextOne) {
    struct {
        const char *value;
        int flag;
    } const cases[] = {{"1", 1}, {"01", 0}, {"yes", 0}, {"", 0}, {nullptr, 0}};
    for (auto &c : cases) {
        if (c.value) setenv("KLIVM_LOCKPASSMOD", c.value, 1);
        else unsetenv("KLIVM_LOCKPASSMOD");
        EXPECT_EQ(cfg_lockpass_flag(), c.flag) << (c.value ? c.value : "(unset)");
    }
    unsetenv("KLIVM_LOCKPASSMOD");
}

// The steps build on each other: first no flag from the manager, then the flag but no table, then
// a table without a login serial, then a full login. Each stage allows or refuses different
// groups, so their order matters.
TEST_F(Cfg, ResourceGroupCheckReadsTheUsersBitmapOnly) {
    EXPECT_EQ(cfg_rsgrp_check(&req, 5), 0);   // the manager checks nothing
    cfg_set_mgr_flags_source(flags_on);
    EXPECT_EQ(cfg_rsgrp_check(&req, 5), 0);   // no authority table
    // 1023 is the highest ID the bitmap can hold, which sets up the edge between 1023 and 1024
    // below.
    usr_auth_t *t = login({9, 1023});
    // t is the table that req.usr_authp points to, so changing it here affects the next check
    // without another login.
    t[0].serial = 0;                          // the unit holds no login
    // Group 0 passes although its bit is not set and the unit holds no login, while group 5 is
    // refused under the same conditions.
    EXPECT_EQ(cfg_rsgrp_check(&req, 0), 0);
    EXPECT_EQ(cfg_rsgrp_check(&req, 5), -55);
    EXPECT_EQ(cfg_rsgrp_check(&req, 1500), 0);   // beyond the bitmap: not the user's to check
    // With the login back, an ID beyond the bitmap is refused, where 1500 passed without one.
    t[0].serial = 64015;
    EXPECT_EQ(cfg_rsgrp_check(&req, 5), -55);
    EXPECT_EQ(cfg_rsgrp_check(&req, 9), 0);
    EXPECT_EQ(cfg_rsgrp_check(&req, 1023), 0);
    EXPECT_EQ(cfg_rsgrp_check(&req, 1024), -55);   // no bit of the bitmap stands for it
    EXPECT_EQ(cfg_rsgrp_check(&req, -1), -55);
}

// The arguments are an index into login_data and a bit mask. The login call puts 0x02 in byte 2,
// so mask 0x02 passes and 0x04 does not.
TEST_F(Cfg, CapabilityCheckNeedsTheLoginAndTheBit) {
    EXPECT_EQ(cfg_cap_check(&req, 2, 0x02), -46);
    usr_auth_t *t = login({}, {0, 0, 0x02});
    EXPECT_EQ(cfg_cap_check(&req, 2, 0x02), 0);
    EXPECT_EQ(cfg_cap_check(&req, 2, 0x04), -46);
    // The capability byte is still set; clearing the serial alone is enough to lose the right.
    t[0].serial = 0;
    EXPECT_EQ(cfg_cap_check(&req, 2, 0x02), -46);
}

// ---- device lists -----------------------------------------------------------------------

TEST_F(Cfg, LdevGroupMembersPageAndEndAtTheTotal) {
    // A page holds twelve members and the reply gives zero pages, so the number of requests
    // follows from the total: 12 members take one request, 13 take two, and an empty group still
    // takes one.
    struct {
        int members, requests, end;
    } const cases[] = {{0, 1, 0}, {12, 1, 12}, {13, 2, 13}};
    for (auto &c : cases) {
        // A new Fake drops the blocks recorded by the previous case; without it sent() and the
        // page number n would carry on from there.
        fake() = Fake{};
        fake().fill = [&](size_t n, pprc_cmd_t *x) {
            // Page n starts at member n x 12. With 13 members, page 1 starts at 12 and carries
            // min(12, 1) = 1 entry.
            const int first = (int)n * 12;
            name_page(wire_bytes(x->blk.b), 0, c.members, first, std::min(12, c.members - first));
        };
        cfg_devlist_ent_t *l = req_get_cli_param_getldevgrp("t", 1, "G1", &req);
        ASSERT_NE(l, nullptr) << c.members;
        ASSERT_EQ(sent(), (size_t)c.requests) << c.members;
        for (size_t i = 0; i < sent(); i++) {
            EXPECT_EQ(ctx(i).opcode, 242);
            EXPECT_EQ(ctx(i).port, 2);
            EXPECT_EQ(ctx(i).unit, 1);
            // The page index travels in mu, counted from 0.
            EXPECT_EQ(ctx(i).mu, (int)i);
            EXPECT_EQ(std::string((const char *)cmd(i) + 16), "G1");
        }
        // The end entry sits right after the last member, at index 0 for an empty group, so a
        // caller can walk the list without a count.
        EXPECT_EQ(l[c.end].kind, DEVLIST_END) << c.members;
        for (int i = 0; i < c.end; i++) EXPECT_EQ(l[i].kind, DEVLIST_MEMBER);
        if (c.members) {
            EXPECT_STREQ(l[c.end - 1].name, ("dev" + std::to_string(c.end - 1)).c_str());
            EXPECT_EQ(devlist_ldev(&l[c.end - 1]), c.end - 1);
            EXPECT_EQ(devlist_port_value(&l[0]), 30033);
        }
        free(l);
    }
}

// Entries start at byte 18 and are 38 bytes long, so the three patched here begin at 18, 56 and
// 94. The second half checks that a failed page leaves no partial list.
TEST_F(Cfg, LdevGroupSkipEntriesLongNamesAndFailures) {
    fake().fill = [](size_t, pprc_cmd_t *x) {
        name_page(wire_bytes(x->blk.b), 0, 3, 0, 3);
        memset(wire_bytes(x->blk.b) + 18, 'N', 32);                       // a name of 32 characters
        bo::put_be16(wire_bytes(x->blk.b) + 18 + 38 + 36, 0xFFFE);        // a skip member
        memset(wire_bytes(x->blk.b) + 18 + 76 + 34, 0xFF, 4);             // a member without an LU path
    };
    cfg_devlist_ent_t *l = req_get_cli_param_getldevgrp("t", 0, "G", &req);
    ASSERT_NE(l, nullptr);
    // A name that fills all 32 bytes still reads back as a C string, so the list entry has room
    // for a terminator beyond the wire field.
    EXPECT_EQ(std::string(l[0].name), std::string(32, 'N'));
    EXPECT_EQ(l[1].kind, DEVLIST_SKIP);
    EXPECT_EQ(devlist_ldev(&l[1]), 1);   // its data bytes are still there
    // devlist_walk returns the entry it is given if that one is usable, steps over skip entries,
    // and returns null at the end entry.
    EXPECT_EQ(devlist_walk(&l[1]), &l[2]);
    EXPECT_EQ(devlist_port_value(&l[2]), -1);
    EXPECT_EQ(devlist_lun(&l[2]), -1);
    EXPECT_EQ(devlist_walk(&l[3]), nullptr);
    free(l);

    fake() = Fake{};
    fake().answer = [](size_t n, pprc_cmd_t *x) {
        // A total of 30 needs three pages, which makes the read go on to the second page, where
        // the scripted failure waits.
        name_page(wire_bytes(x->blk.b), 0, 30, (int)n * 12, 12);
        return n == 1 ? -35 : 0;
    };
    // The function returns a pointer, so the error code reaches the caller through req.grp_error.
    EXPECT_EQ(req_get_cli_param_getldevgrp("t", 0, "G", &req), nullptr);
    EXPECT_EQ(req.grp_error, -35);
    EXPECT_NE(log_text().find("[t] L_CMD(GET_CLI_PARAM/GETLDEVGRP) ERROR :rc = -35"), std::string::npos);
}

// Here the reply's page count, 2, decides how many requests are made, and the total, 13, decides
// where the end entry goes. The two can disagree, which the second half provokes.
TEST_F(Cfg, ResourceGroupListPagesByItsPageCountAndRefusesAnEndBeyondIt) {
    fake().fill = [](size_t n, pprc_cmd_t *x) { name_page(wire_bytes(x->blk.b), 2, 13, (int)n * 12, n ? 1 : 12); };
    cfg_devlist_ent_t *l = req_get_cli_param_getrsrcgrp("t", 0, 7, nullptr, &req);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(sent(), 2u);
    // These are copies, so blanking the page index in them leaves the recorded blocks intact.
    // Equality of the rest shows that the second request differs from the first in nothing but
    // that index.
    auto a = fake().sent[0].bytes, b = fake().sent[1].bytes;
    EXPECT_EQ(ctx(1).mu, 1);
    a[160 + 56] = b[160 + 56] = 0;   // the page index, as the block carries it
    EXPECT_TRUE(a == b);
    // A null name leaves the 32-byte name field zero.
    EXPECT_EQ(hex(cmd() + 16, 32), std::string(64, '0'));
    // The kind of each entry is the number the caller passed, 7 here, not something from the
    // reply.
    EXPECT_EQ(l[12].kind, 7);
    EXPECT_EQ(devlist_rsgid(&l[12]), 12);
    EXPECT_EQ(l[13].kind, DEVLIST_END);
    free(l);

    fake() = Fake{};
    // One page carries 12 entries, but a total of 24 would put the end entry at index 24, outside
    // what was read, so the result is -8.
    fake().fill = [](size_t, pprc_cmd_t *x) { name_page(wire_bytes(x->blk.b), 1, 24, 0, 12); };
    EXPECT_EQ(req_get_cli_param_getrsrcgrp("t", 0, 0, nullptr, &req), nullptr);
    EXPECT_EQ(req.grp_error, -8);
    EXPECT_EQ(sent(), 1u);
}

// An LDEV_LIST_EX reply: pages, and the LDEVs set on page 'page'.
void bitmap_page(uint8_t *b, int pages, int page, std::initializer_list<int> ldevs) {
    bo::put_be16(b, (uint32_t)pages);
    for (int l : ldevs) {
        // A page covers 3840 LDEVs, one bit each, highest bit first. LDEV 3840 is bit 0 of page 1.
        // Numbers outside the page are dropped, so a script may pass the same list for several
        // pages.
        const int bit = l - page * 3840;
        if (bit >= 0 && bit < 3840) bo::set_bit_msb(b + 24, bit);
    }
}

// Collects the LDEV numbers a caller would see, leaving out skip entries. The list must have an
// end entry, because the walk has no other limit.
std::vector<int> ldevs_of(const cfg_devlist_ent_t *l) {
    std::vector<int> v;
    // The step to e + 1 is needed: devlist_walk(e) would return e again and the loop would not
    // end.
    for (const cfg_devlist_ent_t *e = devlist_walk(l); e; e = devlist_walk(e + 1)) v.push_back(devlist_ldev(e));
    return v;
}

TEST_F(Cfg, LdevListExTurnsBitsIntoEntries) {
    // Bits 7 and 8 lie on either side of a byte boundary, so a wrong bit order or byte step would
    // change the numbers.
    fake().fill = [](size_t, pprc_cmd_t *x) { bitmap_page(wire_bytes(x->blk.b), 1, 0, {0, 7, 8}); };
    cfg_devlist_ent_t *l = req_ldev_list_ex("t", 1, 13, &req);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ldevs_of(l), (std::vector<int>{0, 7, 8}));
    EXPECT_EQ(l[3].kind, DEVLIST_END);
    EXPECT_EQ(l[0].kind, DEVLIST_LDEV);
    free(l);
    // The LDEV list frame.
    EXPECT_EQ(ctx().opcode, 222);
    EXPECT_EQ(ctx().serial, -1);
    EXPECT_EQ(ctx().port, 0);
    EXPECT_EQ(ctx().flags, 0);
    EXPECT_EQ(ctx().fctbl, 100);
    EXPECT_EQ(ctx().unit, 1);
    EXPECT_EQ(cmd()[3], 13);
    EXPECT_EQ(hex(cmd() + 4, 6), "000000000000");
    EXPECT_EQ(hex(cmd() + 472, 4), "00000000");

    // -pstart_ldev 100 drops the LDEVs below it.
    fake() = Fake{};
    fake().fill = [](size_t, pprc_cmd_t *x) { bitmap_page(wire_bytes(x->blk.b), 1, 0, {0, 7, 8, 100}); };
    // The field start_ldev is set together with the flag that marks the option as given.
    cfg_set(req, pg5_start_ldev);
    req.start_ldev = 100;
    l = req_ldev_list_ex("t", 0, 13, &req);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ldevs_of(l), (std::vector<int>{100}));
    free(l);
}

// Each kind puts its own selector in bytes 4 and 5: group 33 and 16 become 21 10, and pool 0x102
// fills both bytes. Partition 4 and processor 3 go in byte 4 alone.
TEST_F(Cfg, LdevListExSelectorsAndLogin) {
    struct {
        int kind;
        std::function<void(ppcfgreq_t &)> set;
        const char *sel;   // bytes 4..5
    } const cases[] = {
        {6, [](ppcfgreq_t &r) { r.gno = 33, r.sgno = 16; }, "2110"},
        {0, [](ppcfgreq_t &r) { cfg_set(r, pg1_pid), r.pool_id = 0; }, "0001"},
        {0, [](ppcfgreq_t &) {}, "0000"},
        {8, [](ppcfgreq_t &r) { r.pool_id = 0x102; }, "0102"},
        {11, [](ppcfgreq_t &r) { r.jnl_id = 5; }, "0005"},
        {12, [](ppcfgreq_t &r) { r.mp_first = 3; }, "0300"},
        {2, [](ppcfgreq_t &r) { r.clpr = 4; }, "0400"},
    };
    for (auto &c : cases) {
        fake() = Fake{};
        // Clears the fields and option flags of the previous case, which would otherwise leak into
        // this selector. The virtual serial then has to go back to -1, the fixture's value for
        // none.
        memset(&req, 0, sizeof req);
        req.vserial = -1;
        c.set(req);
        cfg_devlist_ent_t *l = req_ldev_list_ex("t", 0, c.kind, &req);
        ASSERT_NE(l, nullptr);
        free(l);
        EXPECT_EQ(hex(cmd() + 4, 2), c.sel) << c.kind;
    }
    // A logged-in user: the session words in the block and the range of the
    // user's resource groups (lowest and highest ID, each + 1).
    fake() = Fake{};
    login({3, 700});
    req.vserial = 7;
    free(req_ldev_list_ex("t", 0, 13, &req));
    // The groups are 3 and 700: 3 + 1 is 0004, and 700 + 1 = 701 is 02bd.
    EXPECT_EQ(hex(cmd() + 6, 4), "000402bd");
    EXPECT_EQ(hex(cmd() + 472, 4), "12345678");
    // This frame starts from flags 0, so the virtual serial's 0x40 stands alone here, unlike the
    // 0x60 of the CLI-parameter frame.
    EXPECT_EQ(ctx().flags, 0x40);
    EXPECT_EQ(hex(cmd() + 508, 4), "00000007");
}

// The refusal comes before any block is sent. With the right present, the request carries the
// user's bitmap and leaves the group range at 6 to 9 zero.
TEST_F(Cfg, LdevListExKind18NeedsTheCapability) {
    EXPECT_EQ(req_ldev_list_ex("t", 0, 18, &req), nullptr);
    EXPECT_EQ(req.grp_error, -46);
    EXPECT_EQ(sent(), 0u);
    login({1, 2}, {0, 0, 0x02});
    cfg_devlist_ent_t *l = req_ldev_list_ex("t", 0, 18, &req);
    ASSERT_NE(l, nullptr);
    free(l);
    // Highest bit first, groups 1 and 2 are 0x40 and 0x20, together 0x60.
    EXPECT_EQ(cmd()[52], 0x60);              // the user's bitmap
    EXPECT_EQ(hex(cmd() + 6, 4), "00000000");
}

TEST_F(Cfg, LdevListExReadsEighteenPagesAtMost) {
    // Page 17 counts up to LDEV 65535 only.
    fake().fill = [](size_t n, pprc_cmd_t *x) {
        // bitmap_page keeps just the numbers belonging to page n, so each page holds its first
        // LDEV, and page 17 also gets 65535, 65536 and 69119.
        bitmap_page(wire_bytes(x->blk.b), 18, (int)n, {(int)n * 3840, 65535, 65536, 69119});
    };
    cfg_devlist_ent_t *l = req_ldev_list_ex("t", 0, 13, &req);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(sent(), 18u);
    std::vector<int> v = ldevs_of(l);
    // Eighteen first LDEVs plus 65535 make 19. Page 17 starts at 17 x 3840 = 65280 and has bits up
    // to 69119, but those above 65535 are ignored.
    ASSERT_EQ(v.size(), 19u);
    EXPECT_EQ(v[17], 65280);
    EXPECT_EQ(v[18], 65535);
    EXPECT_EQ(ctx(17).mu, 17);
    free(l);
    // A reply that claims a 19th page is refused before anything is kept.
    fake() = Fake{};
    fake().fill = [](size_t, pprc_cmd_t *x) { bitmap_page(wire_bytes(x->blk.b), 19, 0, {1}); };
    EXPECT_EQ(req_ldev_list_ex("t", 0, 13, &req), nullptr);
    EXPECT_EQ(req.grp_error, -8);
    EXPECT_EQ(sent(), 1u);
    // An earlier pointer is put in cb.list so the check below shows that a refused read leaves
    // null there rather than a stale list.
    cb.list = malloc(8);
    EXPECT_EQ(req_ldev_list_ex_bitmap(&cb, 13, "t"), -8);
    EXPECT_EQ(cb.list, nullptr);
}

TEST_F(Cfg, LdevListByNumberSkipsBelowTheStartAndKeepsTheEndInside) {
    fake().fill = [](size_t n, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 2);
        // The 241 entries need a second page, since each holds 240 two-byte numbers. Entry i has
        // the value 2i, which lets the checks below derive the LDEV from the index.
        bo::put_be32(wire_bytes(x->blk.b) + 20, 241);
        for (int i = 0; i < 240; i++) bo::put_be16(wire_bytes(x->blk.b) + 24 + 2 * i, (uint32_t)(n * 240 + (size_t)i) * 2);
    };
    cfg_set(req, pg5_start_ldev);
    req.start_ldev = 10;
    cfg_devlist_ent_t *l = req_ldev_list_ex("t", 0, 15, &req);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ctx().opcode, 214);
    EXPECT_EQ(cmd()[3], 15);
    EXPECT_EQ(hex(cmd() + 4, 6), "000000000000");
    EXPECT_EQ(sent(), 2u);
    // Numbers 0, 2, 4, 6 and 8 are below the start of 10. They stay in place as skip entries, so
    // index 5 still holds 10 and index 240 holds 480.
    for (int i = 0; i < 5; i++) EXPECT_EQ(l[i].kind, DEVLIST_SKIP) << i;
    EXPECT_EQ(devlist_ldev(&l[5]), 10);
    EXPECT_EQ(devlist_ldev(&l[240]), 480);
    EXPECT_EQ(l[241].kind, DEVLIST_END);
    free(l);
    fake() = Fake{};
    fake().fill = [](size_t, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 1);
        // The entries run from 0 to 479, so an end entry at 480 would fall just outside them; the
        // reply is refused instead.
        bo::put_be32(wire_bytes(x->blk.b) + 20, 480);   // beyond the (1 + 1) x 240 entries
    };
    EXPECT_EQ(req_ldev_list("t", 0, 15, &req), nullptr);
    EXPECT_EQ(req.grp_error, -8);
}

// The buffer covers 18 pages of 480 bytes, 8640 in all, whatever the reply reports. With two pages
// answered, bytes 960 to 8639 must read as zero, which a caller would take as no LDEV.
TEST_F(Cfg, LdevBitmapsLeaveUnreportedPagesZero) {
    fake().fill = [](size_t n, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 2);
        memset(wire_bytes(x->blk.b) + 24, n ? 0x0F : 0xF0, 480);
        // The serial and unit are returned in the context rather than in the data block, and the
        // read copies them to cb.
        x->serial = 64015;
        x->unit = 3;
    };
    cb.wwn_form = 1;
    memcpy(req.wwn, "\x50\x06\x0e\x80\x12\x34\x56\x78", 8);
    ASSERT_EQ(req_ldev_list_ex_bitmap(&cb, 16, "t"), 0);
    EXPECT_EQ(sent(), 2u);
    // wwn_form 1 goes out as 2 in byte 4, with the eight WWN bytes at 12.
    EXPECT_EQ(cmd()[4], 2);
    EXPECT_EQ(hex(cmd() + 12, 8), "50060e8012345678");
    const uint8_t *bm = list();
    EXPECT_EQ(bm[0], 0xF0);
    EXPECT_EQ(bm[480], 0x0F);
    for (int i = 960; i < 8640; i++) ASSERT_EQ(bm[i], 0) << i;
    EXPECT_EQ(cb.ans_serial, 64015);
    EXPECT_EQ(cb.ans_unit, 3);
    // A failure on the second page frees the buffer.
    drop();
    fake() = Fake{};
    fake().answer = [](size_t n, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 2);
        return n ? -35 : 0;
    };
    EXPECT_EQ(req_ldev_list_ex_bitmap(&cb, 17, "t"), -35);
    EXPECT_EQ(cb.list, nullptr);
}

// ---- paged list reads ---------------------------------------------------------------------

TEST_F(Cfg, CountedPagingReadsTheCountsPages) {
    struct {
        // Four items fit on a page, so five take a second request. A count of zero is learned from
        // the first reply, so one request is the minimum.
        int count, requests;
    } const cases[] = {{0, 1}, {4, 1}, {5, 2}};
    for (auto &c : cases) {
        fake() = Fake{};
        fake().fill = [&](size_t, pprc_cmd_t *x) { bo::put_be16(wire_bytes(x->blk.b) + 16, (uint32_t)c.count); };
        ASSERT_EQ(req_get_cli_param_ext_getcpygrp(&cb, "t"), 0);
        EXPECT_EQ(sent(), (size_t)c.requests);
        EXPECT_EQ(cb.count, c.count);
        for (size_t i = 0; i < sent(); i++) {
            EXPECT_EQ(ctx(i).port, 1);
            EXPECT_EQ(ctx(i).mu, (int)i);
            // Up to byte 508, where the virtual serial sits, the block stays zero; the page index
            // is in the context alone.
            for (int k = 0; k < 508; k++) ASSERT_EQ(cmd(i)[k], 0) << k;
        }
        drop();
    }
    fake() = Fake{};
    fake().answer = [](size_t n, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b) + 16, 5);
        return n ? -35 : 0;
    };
    EXPECT_EQ(req_get_cli_param_ext_getcpygrp(&cb, "t"), -35);
    EXPECT_NE(log_text().find("[t] L_CMD(GET_CLGRP, ext. code:GET_CPYGRP) ERROR :rc = -35"), std::string::npos);
}

// Unlike the device lists, this read returns an error and a list together. The caller still owns
// the list, which here holds the two pages that came before the failure.
TEST_F(Cfg, ResourceGroupsFailingOnALaterPageKeepWhatCame) {
    cb.ctx_attr = 0x1203;
    fake().answer = [](size_t n, pprc_cmd_t *x) {
        // 55 items at 12 a page need five pages, as 4 x 12 = 48 falls short. One page is 12 x 38 =
        // 456 bytes.
        bo::put_be16(wire_bytes(x->blk.b) + 16, 55);   // five pages of 12
        memset(wire_bytes(x->blk.b) + 18, 'a' + (int)n, 456);
        return n == 2 ? -35 : 0;
    };
    EXPECT_EQ(req_get_cli_param_ext_getrsrcgrp(&cb, "arrcfg"), -35);
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(ctx().slpr, 0x03);
    EXPECT_EQ(cmd()[2], 0);
    EXPECT_NE(log_text().find("[arrcfg] L_CMD(GET_CLI_PARAM, ext. code:GETRSRCGRP) ERROR :rc = -35"),
              std::string::npos);
    ASSERT_NE(cb.list, nullptr);
    // malloc may round the size up, so this can check only a lower bound: the space is sized for
    // all five pages from the first reply.
    EXPECT_EQ(malloc_usable_size(cb.list) >= 5 * 456, true);
    EXPECT_EQ(list()[0], 'a');
    EXPECT_EQ(list()[456], 'b');
}

// A positive result is not a failure: the 4 is passed on to the caller and the 288-byte record is
// kept, with a count of 1.
TEST_F(Cfg, LockStateKeepsTheRecordAndAPositiveResult) {
    req.hgrp_id = 0x0102;
    fake().answer = [](size_t, pprc_cmd_t *x) {
        memset(wire_bytes(x->blk.b), 0x5A, 288);
        return 4;
    };
    EXPECT_EQ(req_get_usr_auth_ext_rsrcgrplock(&cb, "t"), 4);
    EXPECT_EQ(ctx().opcode, 244);
    EXPECT_EQ(ctx().port, 2);
    EXPECT_EQ(hex(cmd() + 16, 2), "0102");
    EXPECT_EQ(cb.count, 1);
    EXPECT_EQ(list()[287], 0x5A);
}

// An LDEV-group reply: paging answer, more, key, count.
void lg_page(uint8_t *b, int safe, int more, int key, int count) {
    // Byte 12 has a different meaning in each direction: in a reply it says that more follows, in
    // a request it asks for safe paging.
    b[12] = (uint8_t)more;
    b[13] = (uint8_t)safe;
    bo::put_be16(b + 14, (uint32_t)key);
    bo::put_be16(b + 16, (uint32_t)count);
}

TEST_F(Cfg, LdevGroupsFollowTheArraysPagingAnswer) {
    // Not asked, answered safe: the later pages ask with the key + 1.
    fake().fill = [](size_t n, pprc_cmd_t *x) { lg_page(wire_bytes(x->blk.b), 1, n < 2, n == 0 ? 0x1234 : 0xFFFF, 12); };
    ASSERT_EQ(klivgetldevgrp(&cb, "t"), 0);
    ASSERT_EQ(sent(), 3u);
    EXPECT_EQ(cmd(0)[12], 0);
    EXPECT_EQ(cmd(1)[12], 1);
    EXPECT_EQ(hex(cmd(1) + 14, 2), "1235");
    // 0xFFFF + 1 wraps to 0 in the 16-bit key.
    EXPECT_EQ(hex(cmd(2) + 14, 2), "0000");
    EXPECT_EQ(ctx(2).mu, 2);
    EXPECT_EQ(cb.count, 36);
    EXPECT_EQ(cb.safe_paging, 1);
    drop();

    // Asked by the environment, answered normally: pages by the total.
    fake() = Fake{};
    // The value "0" still turns the request on, as byte 12 of the first block shows: it is the
    // presence of the variable that counts.
    setenv("KLIVC_CONCURRENCY_SAFE", "0", 1);
    fake().fill = [](size_t, pprc_cmd_t *x) { lg_page(wire_bytes(x->blk.b), 0, 0, 0, 13); };
    cfg_set(req, pg1_name);
    strcpy(req.name, "GRP");
    ASSERT_EQ(klivgetldevgrp(&cb, "t"), 0);
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(cmd(0)[12], 1);
    // Once the array has answered normally, later pages stop asking for safe paging and the 13
    // items are read by total, in pages of 12.
    EXPECT_EQ(cmd(1)[12], 0);
    EXPECT_EQ(std::string((const char *)cmd(1) + 16), "GRP");
    EXPECT_EQ(cb.count, 13);
    drop();

    // Asked by the option, not offered.
    fake().sent.clear();
    cfg_set(req, pg7_concurrency_safe);
    EXPECT_EQ(klivgetldevgrp(&cb, "t"), -46);
    EXPECT_EQ(cb.list, nullptr);
    // The 13 is left over from the read before; a refused read does not touch the count.
    EXPECT_EQ(cb.count, 13);

    // Safe, and nothing more follows: one request.
    fake() = Fake{};
    fake().fill = [](size_t, pprc_cmd_t *x) { lg_page(wire_bytes(x->blk.b), 1, 0, 5, 6); };
    ASSERT_EQ(klivgetldevgrp(&cb, "t"), 0);
    EXPECT_EQ(sent(), 1u);
}

TEST_F(Cfg, LdevGroupsChangedOrOverlongAreRefused) {
    // The paging answer flips on the third page.
    fake().fill = [](size_t n, pprc_cmd_t *x) { lg_page(wire_bytes(x->blk.b), n == 2 ? 0 : 1, 1, (int)n, 12); };
    EXPECT_EQ(klivgetldevgrp(&cb, "t"), -58);
    EXPECT_EQ(cb.list, nullptr);
    EXPECT_EQ(sent(), 3u);

    // The limit is 65280 items: 12 + 65268 just fits and one more does not. The last case has only
    // 5441 items, far below it, and fails because there are 65280 / 12 = 5440 page slots.
    struct {
        int first, later, pages, rc;
    } const cases[] = {
        {12, 65268, 2, 0},      // 65280 in all
        {12, 65269, 2, -8},     // 65281
        {65281, 0, 1, -8},      // the first page alone
        {1, 1, 5441, -8},       // pages of one item run out of page slots
    };
    for (auto &c : cases) {
        fake() = Fake{};
        // Without this, the message of an earlier case could satisfy the search below.
        log_text().clear();
        fake().fill = [&](size_t n, pprc_cmd_t *x) {
            lg_page(wire_bytes(x->blk.b), 1, (int)n + 1 < c.pages, (int)n, n ? c.later : c.first);
        };
        EXPECT_EQ(klivgetldevgrp(&cb, "arrcfg"), c.rc) << c.first << " " << c.later;
        if (c.rc) {
            EXPECT_EQ(cb.list, nullptr);
            EXPECT_NE(log_text().find("[arrcfg] klivgetldevgrp: The number of elements returned by DKC exceeded the "
                                      "upper limit."),
                      std::string::npos);
        }
        drop();
    }
}

// One request record goes through several variants in turn. Fields set at the top, such as the
// group 1-3, stay in force until they are changed, so the order of the blocks matters.
TEST_F(Cfg, ParityAndExternalGroupRequests) {
    cfg_set(req, pg2_rgrp);
    req.gno = 1;
    req.sgno = 3;
    req.cmd_code = CFG_CC_QRY_RGRP;
    req.cap_on = 1;
    fake().fill = [](size_t, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b) + 22, 20);
        bo::put_be16(wire_bytes(x->blk.b) + 24, 77);
    };
    ASSERT_EQ(req_get_cli_param_ext_raidgrpprv(&cb, "t"), 0);
    EXPECT_EQ(ctx().port, 17);
    // The group number 1-3 stands in bytes 16 to 19 as two 16-bit values, and bytes 4 and 20 are 1
    // for this parity group.
    EXPECT_EQ(hex(cmd(), 22), "000001000101" + std::string(20, '0') + "00010003" + "0101");
    EXPECT_EQ(sent(), 2u);   // 20 areas: 19 + 1
    EXPECT_EQ(cb.grp_rsgrp, 77);
    EXPECT_EQ(wire_bytes(cb.reply)[24 + 1], 77);
    drop();

    fake() = Fake{};
    req.cmd_code = CFG_CC_QRY_EGRP;
    ASSERT_EQ(req_get_cli_param_ext_raidgrpprv_allopt(&cb, "t"), 0);
    // For the external-group command bytes 4 and 20 change from 1 to 2; byte 5 is 2 in this
    // all-options form.
    EXPECT_EQ(cmd()[4], 2);
    EXPECT_EQ(cmd()[5], 2);
    EXPECT_EQ(cmd()[20], 2);
    EXPECT_EQ(cmd()[21], 1);
    drop();
    ASSERT_EQ(req_get_cli_param_ext_raidgrpprv_mapping(&cb, "t"), 0);
    // The fake was not reset, so index 1 is this call's block. Bytes 4 and 20 are 1 again although
    // cmd_code still names an external group.
    EXPECT_EQ(hex(cmd(1), 22), "000001000100" + std::string(20, '0') + "00010003" + "0100");
    EXPECT_EQ(cb.list, nullptr);

    // All groups: nine a page.
    fake() = Fake{};
    // Without a group given, byte 4 is 0 and the count at 22 means groups rather than areas: ten
    // of them at nine a page take two requests.
    cfg_clear(req, pg2_rgrp);
    fake().fill = [](size_t, pprc_cmd_t *x) { bo::put_be16(wire_bytes(x->blk.b) + 22, 10); };
    ASSERT_EQ(req_get_cli_param_ext_raidgrpprv(&cb, "t"), 0);
    EXPECT_EQ(sent(), 2u);
    EXPECT_EQ(cmd()[4], 0);
}

TEST_F(Cfg, ExternalStorageReads) {
    // This path group gives an empty success without any exchange.
    req.path_group = 0xFFFF;
    EXPECT_EQ(req_get_cli_param_ext_eldevprov_path(&cb, "t"), 0);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(cb.count, 0);

    req.path_group = 7;
    fake().fill = [](size_t, pprc_cmd_t *x) { x->serial = 5; };
    EXPECT_EQ(req_get_cli_param_ext_eldevprov_path(&cb, "t"), 0);
    // Zero pages is a success without a list, but the serial from the reply is still passed on.
    EXPECT_EQ(cb.list, nullptr);
    EXPECT_EQ(cb.ans_serial, 5);

    fake() = Fake{};
    fake().fill = [](size_t, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 2);
        wire_bytes(x->blk.b)[40] = 0x11;
        // Nine paths are reported, more than a record can hold, so the stored count at 160 must
        // come out as five.
        wire_bytes(x->blk.b)[203] = 9;
        wire_bytes(x->blk.b)[483] = 0x22;
    };
    ASSERT_EQ(req_get_cli_param_ext_eldevprov_path(&cb, "t"), 0);
    EXPECT_EQ(hex(cmd() + 28, 2), "0007");
    EXPECT_EQ(cmd()[4], 2);
    ASSERT_EQ(cb.count, 2);
    EXPECT_EQ(list()[0], 0x11);
    EXPECT_EQ(list()[160], 5);     // the paths a page has, at most five
    EXPECT_EQ(list()[440], 0x22);
    // Each page yields one 441-byte record, so the second one starts at 441 and its path count is
    // at 441 + 160.
    EXPECT_EQ(list()[441 + 160], 5);
    free(cb.list);

    uint8_t buf[EXTLUN_BUF] = {};
    // This read works on the caller's own buffer, a stack array here. Use no ASSERT from this
    // point until cb.list is null again: an early return would make TearDown free the array.
    cb.list = buf;
    extdisc_set_page(buf, 3);
    req.port = 0x0123;
    cb.ext_wwn_count = 1;
    cb.ext_safety_check = 1;
    memcpy(cb.ext_wwn, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    fake() = Fake{};
    fake().fill = [](size_t, pprc_cmd_t *x) {
        wire_bytes(x->blk.b)[38] = 1;
        wire_bytes(x->blk.b)[39] = 7;
    };
    EXPECT_EQ(req_get_cli_param_ext_eldevprov_wwn(&cb, "t"), 0);
    EXPECT_EQ(ctx().mu, 3);
    EXPECT_EQ(hex(cmd() + 16, 2), "0123");
    EXPECT_EQ(hex(cmd() + 36, 12), "010101000102030405060708");
    EXPECT_EQ(cb.count, 3);
    cfg_set(req, pg2_loc);
    // The refusal leaves the count from the call before as it was.
    EXPECT_EQ(req_get_cli_param_ext_eldevprov_wwn(&cb, "t"), -65);
    EXPECT_EQ(cb.count, 3);

    fake() = Fake{};
    cfg_clear(req, pg2_loc);
    // This read continues by key instead of page: the key in the buffer goes out in bytes 34 and
    // 35, and the one in the reply replaces it, 0xFFFF marking the end.
    extdisc_set_key(buf, 0x0203);
    fake().fill = [](size_t, pprc_cmd_t *x) { bo::put_be16(wire_bytes(x->blk.b) + 36, 0xFFFF); };
    EXPECT_EQ(req_get_cli_param_ext_eldevprov_lun(&cb, "t"), 0);
    EXPECT_EQ(cmd()[4], 1);
    EXPECT_EQ(hex(cmd() + 34, 2), "0203");
    EXPECT_EQ(ctx().mu, 0);
    EXPECT_EQ(extdisc_key(buf), EXTLUN_KEY_END);
    // The array is about to go out of scope and TearDown frees cb.list, so the pointer has to be
    // cleared here.
    cb.list = nullptr;
}

TEST_F(Cfg, RemoteCopyUnitsCountTheItemsTaken) {
    fake().fill = [](size_t, pprc_cmd_t *x) { x->unit = 2; };
    EXPECT_EQ(req_get_cli_param_ext_rcupath(&cb, "t"), 0);
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(cb.list, nullptr);
    EXPECT_EQ(cb.ans_unit, 2);

    fake() = Fake{};
    fake().fill = [](size_t n, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 3);
        // A page holds twelve items, so a claim of 15 counts as 12, and the sum is 12 + 12 + 5 =
        // 29 rather than 32.
        bo::put_be16(wire_bytes(x->blk.b) + 16, n == 0 ? 15 : n == 1 ? 12 : 5);
    };
    ASSERT_EQ(req_get_cli_param_ext_rcupath(&cb, "t"), 0);
    EXPECT_EQ(cb.count, 29);
    EXPECT_EQ(cmd()[2], 1);
    drop();

    fake() = Fake{};
    req.cu_kind = 2;
    req.cu_serial = 64568;
    req.mcu_no = 0x10;
    req.rcu_no = 0x20;
    fake().fill = [](size_t, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b), 1);
        bo::put_be16(wire_bytes(x->blk.b) + 16, 15);
        wire_bytes(x->blk.b)[33] = 9;
        wire_bytes(x->blk.b)[52] = 0x44;
    };
    ASSERT_EQ(req_get_cli_param_ext_rcupath_path(&cb, "t"), 0);
    EXPECT_EQ(hex(cmd() + 2, 4), "01000101");
    // The serial is sent as twelve EBCDIC digits padded with zeros: 64568 becomes 000000064568,
    // each digit d as the byte 0xF0 + d.
    EXPECT_EQ(hex(cmd() + 20, 12), "f0f0f0f0f0f0f0f6f4f5f6f8");
    EXPECT_EQ(cmd()[32], 0);
    EXPECT_EQ(hex(cmd() + 36, 4), "00100020");
    // The reply claims 15 paths, but the count stops at 8.
    EXPECT_EQ(cb.count, 8);
    const rcupath_list_t *h = static_cast<const rcupath_list_t *>(cb.list);
    EXPECT_EQ(h->model, 9);
    EXPECT_EQ(h->paths[0], 0x44);
}

}  // namespace

// ---- cache partitions -----------------------------------------------------------------

// A DKC_CACHE page: the pages, the partition count, and a mark in the first
// byte of each of its seven records.
void clpr_page(uint8_t *b, int pages, int count, uint8_t mark) {
    // The marks number the records: with mark 0x10 the seven records begin 0x10 to 0x16, so a
    // record copied to the wrong place shows at once.
    bo::put_be16(b + 4, (uint32_t)pages);
    b[23] = (uint8_t)count;
    for (int i = 0; i < CLPR_PER_PAGE; i++) b[24 + CLPR_RECORD * i] = (uint8_t)(mark + i);
}

// The count is the first page's, whatever a later page says; the list holds
// every page's records in order; the residency form; no pages, no list; more
// pages than 256 partitions fill, and a failed later page, leave no list.
TEST_F(Cfg, CachePartitionPages) {
    // The second page gives a count of 3 against the first page's 10, and its marks start at 0x20,
    // so the checks can tell which page each value came from.
    fake().fill = [](size_t n, pprc_cmd_t *x) { clpr_page(wire_bytes(x->blk.b), 2, n == 0 ? 10 : 3, (uint8_t)(0x10 * (n + 1))); };
    ASSERT_EQ(req_dkc_cache(&cb, "t"), 0);
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(ctx(0).opcode, 220);
    EXPECT_EQ(ctx(0).serial, -1);
    EXPECT_EQ(ctx(0).fctbl, FRAME_FCTBL_NONE);
    EXPECT_EQ(ctx(0).flags, 0);
    EXPECT_EQ(ctx(0).mu, 0);
    EXPECT_EQ(ctx(1).mu, 1);
    EXPECT_EQ(cmd(0)[0], 0);
    EXPECT_EQ(cb.count, 10);
    // count is what the array reports, count2 the records in the list: two pages of seven.
    EXPECT_EQ(cb.count2, 14);
    const uint8_t *l = static_cast<const uint8_t *>(cb.cache_list);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l[0], 0x10);
    EXPECT_EQ(l[CLPR_RECORD * 6], 0x16);
    EXPECT_EQ(l[CLPR_RECORD * 7], 0x20);
    EXPECT_EQ(l[CLPR_RECORD * 13], 0x26);
    // Cfg::drop does not cover this list, so it is freed here, and cleared so that the later
    // checks for null mean something.
    free(cb.cache_list);
    cb.cache_list = nullptr;

    fake() = Fake{};
    req.pkey = CFG_KEY_DCR;
    // Nine partitions are claimed on a single page of seven records, so the count has to be cut to
    // 7.
    fake().fill = [](size_t, pprc_cmd_t *x) { clpr_page(wire_bytes(x->blk.b), 1, 9, 1); };
    ASSERT_EQ(req_dkc_cache(&cb, "t"), 0);
    EXPECT_EQ(cmd(0)[0], 0x80);
    EXPECT_EQ(cb.count, 7);   // no more than one page holds
    free(cb.cache_list);
    cb.cache_list = nullptr;

    struct {
        int pages;
        int fail_at;   // the exchange that fails, -1 none
        int rc;
    } const cases[] = {{0, -1, 0}, {38, -1, -8}, {3, 2, -35}};
    for (auto &c : cases) {
        fake() = Fake{};
        const int pages = c.pages, fail_at = c.fail_at;
        fake().answer = [pages, fail_at](size_t n, pprc_cmd_t *x) {
            clpr_page(wire_bytes(x->blk.b), pages, 5, 1);
            return (int)n == fail_at ? -35 : 0;
        };
        EXPECT_EQ(req_dkc_cache(&cb, "t"), c.rc) << c.pages;
        EXPECT_EQ(cb.cache_list, nullptr) << c.pages;
        // The count is reset as well: 7 was left by the read before, and these replies claim 5.
        EXPECT_EQ(cb.count, 0) << c.pages;
    }
}
