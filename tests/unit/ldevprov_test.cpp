// LDEV provisioning requests against a scripted manager: the LDEVPROV blocks
// of create, delete and change, the checks made before anything is sent, the
// source check's reads, and the failure lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cfgfixture.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/ldevprov.h"
#include "requests/scramble.h"

using namespace fakeframe;

namespace {

using cfgfixture::flags_on;
using cfgfixture::hex;

// Fills one request record by hand, passes the control block to the create, delete, change or
// source-check call, and compares what reached the fake manager with bytes at fixed offsets. The
// fixture names LDEV 992 before each test, and the test adds option bits with cfg_set and the
// values that go with them. Record and fake live through the whole test, so a later step inherits
// what an earlier one set: assigning Fake{} drops the sent requests and scripted replies, while
// option bits stay until cfg_clear or a memset of param_set. cmd(n) and ctx(n) look at request n,
// counted from 0.
struct Prov : cfgfixture::Test {
    void SetUp() override {
        cfgfixture::Test::SetUp();
        req.ldev_count = 1;
        req.ldev_list[0] = 992;
    }
    // The record of "-a reg -o ldev -ppid 4 -pldev 992 -psize 10G" as the
    // validation leaves it.
    void pool_create() {
        req.action = CFG_A_REG;
        req.cmd_code = CFG_CC_REG_LDEV;
        cfg_set(req, pg1_pool_ldev);
        cfg_set(req, pg1_ldev);
        cfg_set(req, pg1_size);
        req.pool_id = 4;
        // Capacity counts 512-byte blocks, 1 << 21 of them to the gigabyte: 10G is 20971520, or
        // 0x1400000, which the block carries as eight big-endian bytes from 56.
        req.capacity = 10LL << 21;
        req.size_unit = 0;
    }
};

TEST_F(Prov, PoolCreateBlock) {
    pool_create();
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "arrcfg"), 0);
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(ctx().opcode, 245);
    EXPECT_EQ(ctx().port, 6);
    const uint8_t *b = cmd();
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(hex(b + 16, 2), "03e0");
    EXPECT_EQ(hex(b + 56, 8), "0000000001400000");
    EXPECT_TRUE(b[64] & 0x40);
    EXPECT_TRUE(b[65] & 0x04);
    // Bytes 110..117 are the LBA and 118 the MP; with neither option given all nine stay at ff, so
    // that 0 remains usable as a real value.
    EXPECT_EQ(hex(b + 110, 9), "ffffffffffffffffff");
    EXPECT_EQ(hex(b + 176, 2), "0004");
    EXPECT_EQ(b[24], 0);

    // In check-only mode nothing reaches the manager.
    fake() = Fake{};
    req.run_flags = CFG_RF_NOEXE;
    EXPECT_EQ(req_set_cli_param_ldevprov_reg(&cb, "arrcfg"), 0);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(Prov, CreateForms) {
    // Capacity "none" and an ALU LDEV.
    req.cmd_code = CFG_CC_REG_LDEV_ALU;
    cfg_set(req, pg1_size);
    // "none" travels as -1, which fills the eight capacity bytes with ff.
    req.capacity = -1;
    cfg_set(req, pg1_pool_ldev);
    cb.request_id = 0x01020304;
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd()[4], 20);
    EXPECT_EQ(hex(cmd() + 12, 4), "01020304");
    EXPECT_EQ(hex(cmd() + 56, 8), "ffffffffffffffff");
    // The pool option is set here too, yet an ALU create sends neither the pool bit in byte 65 nor
    // a pool number in 176..177.
    EXPECT_EQ(cmd()[65] & 0x04, 0);
    EXPECT_EQ(cmd()[64], 0);             // no source
    EXPECT_EQ(hex(cmd() + 176, 2), "0000");

    // An SLU from a pool: no pool bit, the pool.
    fake() = Fake{};
    req.cmd_code = CFG_CC_REG_LDEV_SLU;
    req.capacity = 2097152;
    req.pool_id = 9;
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd()[4], 21);
    EXPECT_EQ(hex(cmd() + 56, 8), "0000000000200000");
    EXPECT_EQ(cmd()[64], 0);
    EXPECT_EQ(hex(cmd() + 176, 2), "0009");

    // A parity-group LDEV at an LBA, with MP and cache mode.
    fake() = Fake{};
    // Without this the size and pool options of the two steps above would still be set. It clears
    // the option bits alone; values such as capacity and pool_id stay in the record.
    memset(req.param_set, 0, sizeof req.param_set);
    req.cmd_code = CFG_CC_REG_LDEV;
    cfg_set(req, pg2_rgrp);
    cfg_set(req, pg2_loc);
    cfg_set(req, pg2_mp);
    cfg_set(req, pg2_cachmd);
    req.gno = 1;
    req.sgno = 3;
    req.lba = 0x123456789AULL;
    req.mp_first = 2;
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    // Group 1 and subgroup 3 go out as two big-endian 16-bit numbers, then byte 74 gives the kind
    // of source: 1 for pg2_rgrp, 2 for pg2_egrp as SourceCheckOfAGroup shows.
    EXPECT_EQ(hex(cmd() + 70, 5), "0001000301");
    EXPECT_EQ(hex(cmd() + 110, 9), "000000123456789a02");
    EXPECT_EQ(cmd()[210], 1);

    // The snapshot pool and a virtual LDEV with ape.
    fake() = Fake{};
    memset(req.param_set, 0, sizeof req.param_set);
    cfg_set(req, pg1_pid);
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd()[64], 0x08);
    // The fake is not reset before this second create, so its block is cmd(1) and the pg1_pid
    // option is still set.
    cfg_set(req, pg2_vldev);
    cfg_set(req, pg2_sts);
    req.vldev = 0x0105;
    req.ldev_status = 8;
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd(1)[4], 15);
    EXPECT_EQ(cmd(1)[204], 1);
    EXPECT_EQ(hex(cmd(1) + 176, 2), "ffff");
    // Byte 207 marks the virtual LDEV as given, and 208..209 hold its number 0x0105.
    EXPECT_EQ(hex(cmd(1) + 207, 3), "010105");
}

TEST_F(Prov, AutomaticLdevTakesTheUsersOneResourceGroup) {
    req.cmd_code = CFG_CC_REG_LDEV;
    // The fixture's LDEV 992 is still in the list, but with ldev_auto the block must carry ffff in
    // its place and selector 19.
    req.ldev_auto = 1;
    cfg_set(req, pg5_ldev_range);
    req.ldev_range_start = 0x100;
    req.ldev_range_end = 0x1FF;
    struct {
        std::initializer_list<int> groups;
        bool logged_in;
        const char *rsg;   // bytes 24..27
    } const cases[] = {
        {{1023}, true, "010003ff"},
        {{3, 9}, true, "00000000"},
        {{}, false, "01000000"},
    };
    for (auto &c : cases) {
        fake() = Fake{};
        usr_auth_t *t = login(c.groups);
        // Zeroing the serial of the first entry makes the user count as not logged in, although
        // login() has just filled the table.
        if (!c.logged_in) t[0].serial = 0;
        ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
        EXPECT_EQ(cmd()[4], 19);
        EXPECT_EQ(hex(cmd() + 16, 2), "ffff");
        // Flag 01 at 215, then the range's ends 0x0100 and 0x01ff as 16-bit numbers.
        EXPECT_EQ(hex(cmd() + 215, 5), "01010001ff");
        EXPECT_EQ(hex(cmd() + 24, 4), c.rsg);
    }
    fake() = Fake{};
    req.usr_authp = nullptr;   // every group counts: none is sent
    ASSERT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    EXPECT_EQ(hex(cmd() + 24, 4), "00000000");
}

TEST_F(Prov, DeleteForms) {
    struct {
        cfg_code_t code;
        // These are the expected bytes 2, 4 and 232. The two ALUSLU codes share action and
        // selector and differ in byte 232 alone.
        int action, selector, alu;
        bool reqid;
    } const cases[] = {{CFG_CC_DEL_LDEV, 2, 0, 0, false},
                       {CFG_CC_DEL_LDEV_ASYNC, 3, 18, 0, false},
                       {CFG_CC_DEL_LDEV_ALUSLU, 2, 129, 1, true},
                       {CFG_CC_DEL_LDEV_ALUSLU_REQID, 2, 129, 0, true}};
    // The id is set for all four rows, so zeros in bytes 12..15 show that a plain or asynchronous
    // delete withholds it, not that there was none to send.
    cb.request_id = 0x0A0B0C0D;
    for (auto &c : cases) {
        fake() = Fake{};
        req.cmd_code = c.code;
        ASSERT_EQ(req_set_cli_param_ldevprov_del(&cb, "t"), 0);
        EXPECT_EQ(cmd()[2], c.action) << c.code;
        EXPECT_EQ(cmd()[4], c.selector) << c.code;
        EXPECT_EQ(cmd()[232], c.alu) << c.code;
        EXPECT_EQ(hex(cmd() + 12, 4), c.reqid ? "0a0b0c0d" : "00000000") << c.code;
        EXPECT_EQ(hex(cmd() + 16, 2), "03e0");
    }
}

TEST_F(Prov, RefusalLogsTheLockPasswordVariable) {
    req.cmd_code = CFG_CC_DEL_LDEV;
    // The fake returns this for each of the three deletes below; the code must come back unchanged
    // to the caller.
    fake().rc = -35;
    // A value other than "1" leaves byte 3 at 0 but is still logged. The later change to "1" shows
    // up in the next block, so the variable has to be read at each call and not kept from the
    // first.
    setenv("KLIVM_LOCKPASSMOD", "yes", 1);
    EXPECT_EQ(req_set_cli_param_ldevprov_del(&cb, "arrcfg"), -35);
    EXPECT_EQ(cmd()[3], 0);
    const size_t at = log_text().find("[arrcfg] L_CMD(SET_CLI_PARAM/LDEVPROV/DEL) ERROR :rc = -35\n");
    ASSERT_NE(at, std::string::npos) << log_text();
    // Searching from the error line's position demands that the variable's line come after it.
    EXPECT_NE(log_text().find("- KLIVM_LOCKPASSMOD:yes\n", at), std::string::npos) << log_text();
    setenv("KLIVM_LOCKPASSMOD", "1", 1);
    EXPECT_EQ(req_set_cli_param_ldevprov_del(&cb, "arrcfg"), -35);
    EXPECT_EQ(cmd(1)[3], 1);
    unsetenv("KLIVM_LOCKPASSMOD");
    // The two earlier refusals logged the variable, so their text has to go before its absence can
    // be tested.
    log_text().clear();
    EXPECT_EQ(req_set_cli_param_ldevprov_del(&cb, "arrcfg"), -35);
    EXPECT_EQ(log_text().find("KLIVM_LOCKPASSMOD"), std::string::npos);
}

TEST_F(Prov, WriteFormatsAndShreds) {
    req.action = CFG_A_WRITE;
    EXPECT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), -8);   // write without -pope
    EXPECT_EQ(sent(), 0u);
    cfg_set(req, pg2_ope);
    struct {
        int ope;
        bool pattern;
        const char *bytes;   // selector, then 122..127
    } const cases[] = {
        {1, false, "01000000000000"}, {4, false, "02010000000000"}, {4, true, "02020055aa55aa"},
        {5, false, "02030000000000"}, {6, false, "03000000000000"},
    };
    // The pattern value is present in every row; it may reach bytes 124..127 only when
    // pg2_ope_pattern is set. For type 4 that option also turns byte 122 from 1 to 2.
    req.ope_pattern = 0x55aa55aa;
    for (auto &c : cases) {
        fake() = Fake{};
        req.ope_type = (uint8_t)c.ope;
        if (c.pattern) cfg_set(req, pg2_ope_pattern);
        else cfg_clear(req, pg2_ope_pattern);
        ASSERT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), 0);
        EXPECT_EQ(cmd()[2], 3);
        EXPECT_EQ(hex(cmd() + 4, 1) + hex(cmd() + 122, 6), c.bytes) << c.ope;
        if (c.pattern) {
            EXPECT_EQ(hex(cmd() + 124, 4), "55aa55aa");
        }
        if (c.ope == 1) {
            EXPECT_EQ(cmd()[169], 1);
        }
    }
    // The write option is still set, but this call takes no delete action and answers -8 just as
    // it does for a write without its option.
    req.action = CFG_A_DEL;
    EXPECT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), -8);
}

TEST_F(Prov, ForcedNormalStatusSendsTheOneTimePasswordScrambled) {
    req.action = CFG_A_SET;
    cfg_set(req, pg2_sts);
    cfg_set(req, pg3_forc);
    req.ldev_status = 1;
    req.forc_on = 1;
    memcpy(req.otp, "0123abcd", 8);
    ASSERT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), 0);
    const uint8_t *b = cmd();
    EXPECT_EQ(b[4], 4);
    // Status 1 alone gives 1 here, as the second half shows; forcing adds the bit 2.
    EXPECT_EQ(b[171], 3);
    for (int i = 220; i < 228; i++) EXPECT_GE(b[i], 0x80) << i;
    EXPECT_NE(b[228], 0);
    EXPECT_NE(b[228], 128);
    uint8_t plain[8];
    // Byte 228 carries the key for the eight bytes before it, so the check undoes the scrambling
    // with the key sent instead of expecting fixed bytes.
    unscramble_field(plain, b + 220, 8, b[228]);
    EXPECT_EQ(std::string((const char *)plain, 8), "0123abcd");

    fake() = Fake{};
    // The pg3_forc option and the password both stay in the record; with forc_on at 0 neither the
    // password nor a key may go out, which leaves bytes 220..228 zero.
    req.forc_on = 0;
    ASSERT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), 0);
    EXPECT_EQ(cmd()[171], 1);
    EXPECT_EQ(hex(cmd() + 220, 9), std::string(18, '0'));
}

// The first row sets both a status and a name: status 11 wins with selector 0, where the name
// alone would give 6. The last row has no option at all and still sends a block.
TEST_F(Prov, ChangeRowsInOrderOfPrecedence) {
    req.action = CFG_A_SET;
    struct {
        std::function<void(ppcfgreq_t &)> set;
        int selector;
        int at;          // a byte of the row, -1 none
        int value;
    } const cases[] = {
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_sts), r.ldev_status = 11, cfg_set(r, pg1_name); }, 0, -1, 0},
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_sts), r.ldev_status = 3; }, 5, 65, 0x10},
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_sts), r.ldev_status = 6; }, 9, 182, 2},
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_sts), r.ldev_status = 10; }, 10, 183, 2},
        {[](ppcfgreq_t &r) { cfg_set(r, pg1_name), strcpy(r.name, "vol-a"); }, 6, 132, 'v'},
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_ssid), r.ssid = 0x0304; }, 11, 33, 4},
        {[](ppcfgreq_t &r) { cfg_set(r, pg1_cmddev), r.cmddev_on = 1; }, 12, 184, 2},
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_clpr), r.clpr = 7; }, 13, 121, 7},
        {[](ppcfgreq_t &r) { cfg_set(r, pg2_cu), r.cu_serial = 0; }, 14, 196, 2},
        {[](ppcfgreq_t &r) { cfg_set(r, pg6_reset_dcr_all); }, 22, 237, 1},
        {[](ppcfgreq_t &) {}, 0, -1, 0},
    };
    for (auto &c : cases) {
        fake() = Fake{};
        // Values such as ldev_status survive from row to row, so each row also shows that a value
        // without its option bit is ignored.
        memset(req.param_set, 0, sizeof req.param_set);
        c.set(req);
        ASSERT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), 0);
        EXPECT_EQ(cmd()[4], c.selector) << c.selector;
        if (c.at >= 0) {
            EXPECT_EQ(cmd()[c.at], c.value) << c.selector;
        }
    }
}

TEST_F(Prov, CapabilityChecksSendNothing) {
    req.action = CFG_A_SET;
    cfg_set(req, pg7_ese);
    EXPECT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), -46);
    // The same change that was just refused with -46 goes through once the login carries bit 0x04
    // in the third of these bytes.
    login({}, {0, 0, 0x04});
    cb.request_id = 5;
    req.ese_mode = 2;
    ASSERT_EQ(req_set_cli_param_ldevprov_set(&cb, "t"), 0);
    EXPECT_EQ(cmd()[4], 23);
    EXPECT_EQ(cmd()[256 - 0], 2);
    EXPECT_EQ(hex(cmd() + 12, 4), "00000005");

    fake() = Fake{};
    pool_create();
    cfg_set(req, pg3_inline);
    req.inline_mode = 1;
    // That login is still in force but does not cover inline_mode. The create and the source check
    // must both refuse, and neither may send even a read.
    EXPECT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), -46);
    EXPECT_EQ(check_ldev_source_rsgrp(&cb, "t"), -46);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(Prov, SourceCheckReadsThePoolsLdevAndItsResourceGroup) {
    pool_create();
    EXPECT_EQ(check_ldev_source_rsgrp(&cb, "t"), 0);   // the manager checks nothing
    EXPECT_EQ(sent(), 0u);
    cfg_set_mgr_flags_source(flags_on);
    // The user holds group 7 and the source LDEV turns out to be in group 8, hence -55.
    login({7});
    req.vserial = 300;
    // GETPOOLINFO answers the pool's LDEV 0x0777 from array 64015; LDEV_MAP
    // gives that LDEV resource group 8.
    fake().fill = [](size_t n, pprc_cmd_t *x) {
        // The second read must go to the array that answered the first, so the reply's serial is
        // expected again in ctx(1).
        x->serial = 64015;
        if (n == 0) bo::put_be16(wire_bytes(x->blk.b) + 52, 0x0777);
        else bo::put_be16(wire_bytes(x->blk.b) + 456, 8);
    };
    EXPECT_EQ(check_ldev_source_rsgrp(&cb, "t"), -55);
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(ctx(0).opcode, 129);
    EXPECT_EQ(ctx(0).ldev, 4);
    EXPECT_EQ(hex(cmd(0) + 508, 4), "0000012c");
    EXPECT_EQ(ctx(1).opcode, 212);
    EXPECT_EQ(ctx(1).ldev, 0x0777);
    EXPECT_EQ(ctx(1).serial, 64015);
    EXPECT_EQ(ctx(1).flags & 0x40, 0x40);
    // The pool read carries the virtual serial 300 (0x12c) in these bytes; the LDEV read carries
    // -2 instead.
    EXPECT_EQ(hex(cmd(1) + 508, 4), "fffffffe");
    // The create makes the same check before it sends.
    fake().sent.clear();
    EXPECT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), -55);
    EXPECT_EQ(sent(), 2u);
    login({8});
    fake().sent.clear();
    EXPECT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    // Two reads and then the create itself; the refused attempt above stopped after the reads.
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(cb.ldev_rsgid, 0);   // the caller's block is untouched
}

TEST_F(Prov, SourceCheckOfAGroup) {
    cfg_set_mgr_flags_source(flags_on);
    login({2});
    req.cmd_code = CFG_CC_REG_LDEV;
    cfg_set(req, pg2_egrp);
    req.gno = 5;
    req.sgno = 1;
    // No such group: the check refuses, the create sends all the same.
    EXPECT_EQ(check_ldev_source_rsgrp(&cb, "t"), -51);
    EXPECT_EQ(ctx(0).port, 17);
    EXPECT_EQ(cmd(0)[4], 1);
    EXPECT_EQ(cmd(0)[5], 2);
    fake().sent.clear();
    // Unlike -55, a -51 from the check does not stop the create: cmd(0) is the group read and
    // cmd(1) the create block.
    EXPECT_EQ(req_set_cli_param_ldevprov_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd(1)[74], 2);
    // A group of resource group 3, which the user lacks, and then 2.
    fake().fill = [](size_t, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b) + 22, 1);
        bo::put_be16(wire_bytes(x->blk.b) + 24, 3);
    };
    EXPECT_EQ(check_ldev_source_rsgrp(&cb, "t"), -55);
    fake().fill = [](size_t, pprc_cmd_t *x) {
        bo::put_be16(wire_bytes(x->blk.b) + 22, 1);
        bo::put_be16(wire_bytes(x->blk.b) + 24, 2);
    };
    EXPECT_EQ(check_ldev_source_rsgrp(&cb, "t"), 0);
    EXPECT_EQ(cb.list, nullptr);
    EXPECT_FALSE(cfg_has(req, pg2_rgrp));   // the caller's record is untouched
}

}  // namespace
