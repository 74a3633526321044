// The journal and pool requests against a scripted manager: the blocks of
// the journal and pool changes by their options, the frames of the journal
// option read and the tiering reads, the paging of the tier records and of
// a pool's groups (with what a reply that goes past its announced pages
// leaves), and the one-time password: scrambled, refused when it would not
// survive, blanked in the block dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "access/jnlblk.h"
#include "access/klivpprc.h"
#include "cfgfixture.h"
#include "platform/byteorder.h"
#include "requests/jnlcfgreq.h"
#include "requests/jnlreq.h"
#include "requests/pairrec.h"
#include "requests/poolline.h"
#include "requests/poolreq.h"

namespace {

using cfgfixture::hex;
using fakeframe::fake;

// Checks the journal and pool requests at the level of the bytes they send. The fixture adds heap
// cleanup and two helpers to the base fixture: one fills the LDEV list of req, the other gives it
// a login. A test sets options in req, scripts the reply through fake(), calls a request with cb,
// then reads what was sent through ctx(n) for the context and cmd(n) for the command block.
// Indexes count from the last time fake().sent was emptied, so a step that sends one more request
// shifts the indexes after it. The table-driven tests rebuild or clear their options for each
// case, since option bits would otherwise carry over.
struct Req : cfgfixture::Test {
    // These pointers go to free(), so at the end of a test each must be null or come from malloc.
    // A test that points cb.list at a local record has to detach it first.
    void TearDown() override {
        free(cb.list);
        free(cb.pool_list);
        free(req.usr_authp);
        cfgfixture::Test::TearDown();
    }
    // Replaces the list by restarting the count at 0; entries beyond the new count keep their old
    // values. The option bit is set as well, because the requests choose their form by the bit.
    // There is no bound check, so the caller keeps within the size of ldev_list.
    void ldevs(std::initializer_list<uint16_t> v) {
        req.ldev_count = 0;
        for (uint16_t l : v) req.ldev_list[req.ldev_count++] = l;
        cfg_set(req, pg1_ldev);
    }
    // Makes a one-entry login table that TearDown frees. Call it once per test, as a second call
    // would drop the first table. The frames carry the low 16 bits of inc followed by hdl as four
    // bytes at offset 472.
    void login(uint32_t inc, uint16_t hdl) {
        req.usr_authp = usr_auth_table(1);
        req.usr_authp[0].serial = 64015;
        req.usr_authp[0].incarnation = (int32_t)inc;
        req.usr_authp[0].handle = hdl;
    }
};

// Covers register, the change forms, delete and check-only mode in turn; the delete steps run on
// the request left by the last change case.
TEST_F(Req, JournalChanges) {
    req.jnl_id = 1;
    cfg_set(req, pg2_ttype);
    req.timer_type = 1;
    ldevs({265});
    ASSERT_EQ(req_set_cli_param_set_jnlinfo_reg(&cb, "t"), 0);
    EXPECT_EQ(ctx(0).port, 8);
    EXPECT_EQ(hex(cmd(0) + 36, 2), "0101");
    EXPECT_EQ(ctx(0).flags, 0x20);

    // The change forms, by the first rule that applies.
    struct {
        const char *what;
        // Runs after the loop has put in journal 6 and LDEV 0xabcd, so a case that needs no LDEV
        // must clear that option itself.
        std::function<void(ppcfgreq_t &)> set;
        // The expected byte 4 of the command block, which tells the change forms apart.
        int selector;
        std::function<void(const uint8_t *)> check;
    } cases[] = {
        {"the path-blocked watch off", [](ppcfgreq_t &r) { cfg_set(r, pg2_pbw), r.pbw_time = 0; }, 2,
         [](const uint8_t *b) {
             EXPECT_EQ(b[50], 0);
             // A time of 0 does not go out as 0: the two bytes at 54 read ffff, while the next
             // case's 3 minutes read 0003 there.
             EXPECT_EQ(hex(b + 54, 2), "ffff");
         }},
        {"the path-blocked watch of 3 minutes, the transfer flag over it",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg2_pbw), r.pbw_time = 3;
             cfg_set(r, pg5_path_blocked_watch_transfer), r.pbw_transfer = 0;
         },
         2, [](const uint8_t *b) { EXPECT_EQ(hex(b + 50, 6), "0000ffff0003"); }},
        {"-pmp 2 alone: nothing preset", [](ppcfgreq_t &r) { cfg_set(r, pg2_mp), r.mp_first = 2; }, 3,
         [](const uint8_t *b) {
             // Byte 37 is checked for 0 because other forms preset their unused fields to ff; this
             // one must not.
             EXPECT_EQ(b[34], 2);
             EXPECT_EQ(b[37], 0);
         }},
        {"-pcmddev n", [](ppcfgreq_t &r) { cfg_set(r, pg1_cmddev), r.cmddev_on = 0, r.mun = 1; }, 6,
         [](const uint8_t *b) { EXPECT_EQ(hex(b + 18, 2), "0001"); }},
        {"-pcmddev y with an LDEV", [](ppcfgreq_t &r) { cfg_set(r, pg1_cmddev), r.cmddev_on = 1; }, 4,
         [](const uint8_t *b) { EXPECT_EQ(hex(b + 70, 6), "00010000abcd"); }},
        {"-pcmddev y alone",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg1_cmddev), r.cmddev_on = 1;
             // The loop has already set an LDEV, and leaving its bit on would select form 4
             // instead of 5.
             cfg_clear(r, pg1_ldev);
         },
         5, [](const uint8_t *b) { EXPECT_EQ(hex(b + 70, 2), "0000"); }},
        {"the copy pace in every form", [](ppcfgreq_t &r) { cfg_set(r, pg1_cpsz), r.copy_speed = 3; }, 2,
         [](const uint8_t *b) { EXPECT_EQ(b[49], 3); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the record makes cmd(0) the frame of this case.
        fake().sent.clear();
        req = ppcfgreq_t{};
        // -1 is the value that sends no -sv tag: the first delete after the loop still runs with
        // it and expects flags without 0x40.
        req.vserial = -1;
        req.jnl_id = 6;
        ldevs({0xabcd});
        c.set(req);
        ASSERT_EQ(req_set_cli_param_set_jnlinfo_set(&cb, "t"), 0);
        ASSERT_EQ(fake().sent.size(), 1u);
        EXPECT_EQ(cmd(0)[2], 3);
        EXPECT_EQ(cmd(0)[4], c.selector);
        EXPECT_EQ(hex(cmd(0) + 16, 2), "0006");
        c.check(cmd(0));
    }

    // An asynchronous action and the -sv tag join the flags.
    fake().sent.clear();
    // The flags add up bit by bit: 0x20 for the change, 0x04 for the action gives 0x24, and 0x40
    // for the tag gives 0x64.
    req.async_mode = 4;
    ASSERT_EQ(req_set_cli_param_set_jnlinfo_del(&cb, "t"), 0);
    EXPECT_EQ(ctx(0).flags, 0x24);
    req.vserial = 258;
    ASSERT_EQ(req_set_cli_param_set_jnlinfo_del(&cb, "t"), 0);
    EXPECT_EQ(ctx(1).flags, 0x64);
    // The tag value 258 is 0x102, written big-endian into the last four bytes of the 512-byte
    // block.
    EXPECT_EQ(hex(cmd(1) + 508, 4), "00000102");
    // Check-only mode sends nothing.
    req.run_flags |= CFG_RF_NOEXE;
    EXPECT_EQ(req_set_cli_param_set_jnlinfo_reg(&cb, "t"), 0);
    // The two are the deletes above; the check-only register added none.
    EXPECT_EQ(fake().sent.size(), 2u);
}

// The read takes the journal number and mirror unit from the record in cb.list and writes the
// reply back into that same record.
TEST_F(Req, JournalOptionReadFrame) {
    jnl_rec_t rec{};
    rec.jnl_id = 5;
    rec.mu = 1;
    cb.list = &rec;
    // The serial, the maxkliv byte and the first block byte get distinct values, so the checks
    // below show which reply field lands in which record field.
    fake().fill = [](size_t, pprc_cmd_t *c) {
        c->serial = 64015;
        c->maxkliv = 4;
        wire_bytes(c->blk.b)[0] = 17;
    };
    ASSERT_EQ(req_getjnlginfo_op01(&cb, "t"), 0);
    EXPECT_EQ(ctx(0).opcode, 128);
    EXPECT_EQ(ctx(0).mu, 1);
    EXPECT_EQ(ctx(0).ldev, 5);
    EXPECT_EQ(ctx(0).flags, 0);
    EXPECT_EQ(cmd(0)[1], 1);
    // Without a login table the four trailer bytes stay zero.
    EXPECT_EQ(hex(cmd(0) + 472, 4), "00000000");
    EXPECT_EQ(rec.serial, 64015);
    EXPECT_EQ(rec.reply_byte, 4);
    EXPECT_EQ(wire_bytes(rec.blk)[0], 17);
    EXPECT_EQ(cb.ans_serial, 64015);
    req.vserial = 258;
    login(0x12345, 0x0a0b);
    ASSERT_EQ(req_getjnlginfo_op01(&cb, "t"), 0);
    EXPECT_EQ(ctx(1).flags, 0x40);
    EXPECT_EQ(hex(cmd(1) + 508, 4), "00000102");
    // Incarnation 0x12345 is cut to its low 16 bits, 2345, and the handle 0a0b follows.
    EXPECT_EQ(hex(cmd(1) + 472, 4), "23450a0b");
    // A failure leaves the record as it was, after its line.
    fake().rc = -35;
    // 99 differs from the 17 of the scripted reply, so a reply copied in spite of the error would
    // show.
    wire_bytes(rec.blk)[0] = 99;
    EXPECT_EQ(req_getjnlginfo_op01(&cb, "t"), -35);
    EXPECT_EQ(wire_bytes(rec.blk)[0], 99);
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GETJNLGINFO, opecode:0x01) ERROR :rc = -35"), std::string::npos);
    // The record lives on the stack and TearDown frees cb.list, so it must be detached here.
    cb.list = nullptr;
}

// The requests share one record of sent frames, so the cmd index runs on from 0 to 6; the refused
// register sends nothing and takes no index.
TEST_F(Req, PoolRegisterAndDelete) {
    req.pool_id = 3;
    req.cmd_code = CFG_CC_REG_POOLA;
    cfg_set(req, pg2_ifc);
    req.inflow_ctl = 1;
    cfg_set(req, pg2_ths);
    req.threshold = 70;
    req.threshold2 = 255;
    ldevs({258});
    ASSERT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd(0)[33], 2);
    EXPECT_EQ(cmd(0)[34], 0);
    // Threshold 70 is 0x0046; the second threshold, given as 255, goes out as 0000.
    EXPECT_EQ(hex(cmd(0) + 36, 4), "00460000");
    req.cmd_code = CFG_CC_REG_POOL;
    ASSERT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd(1)[33], 1);
    // The options are the same as in the first register, yet byte 34 is now 1 where the other
    // register code left it 0.
    EXPECT_EQ(cmd(1)[34], 1);
    req.cmd_code = CFG_CC_REG_POOL_RENAME;   // not a register code of this request
    EXPECT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), -51);
    EXPECT_EQ(fake().sent.size(), 2u);

    // Delete with pool volumes: the count's low byte alone.
    req.cmd_code = CFG_CC_DEL_POOL_VOLUMES;
    ldevs({1, 2, 3});
    cfg_set(req, pg5_delete_volume);
    req.delete_volume = 2;
    ASSERT_EQ(req_set_cli_param_set_poolinfo_del(&cb, "t"), 0);
    // The delete code picks selector 3 with the volumes and 0 without, even though the LDEV list
    // and the delete option are still set for the second call.
    EXPECT_EQ(cmd(2)[4], 3);
    EXPECT_EQ(hex(cmd(2) + 112, 2), "0003");
    EXPECT_EQ(cmd(2)[432], 2);
    req.cmd_code = CFG_CC_DEL_POOL;
    ASSERT_EQ(req_set_cli_param_set_poolinfo_del(&cb, "t"), 0);
    EXPECT_EQ(cmd(3)[4], 0);

    // Monitoring and relocation by action and -pope.
    req.action = CFG_A_MON;
    ASSERT_EQ(req_set_cli_param_set_poolinfo_mon(&cb, "t"), 0);
    EXPECT_EQ(cmd(4)[4], 0);   // no -pope
    cfg_set(req, pg2_ope);
    req.ope_type = 7;
    ASSERT_EQ(req_set_cli_param_set_poolinfo_mon(&cb, "t"), 0);
    // Byte 4 depends on both the action and the operation type: monitoring with type 7 gives 5,
    // relocation with type 6 gives 8 below.
    EXPECT_EQ(cmd(5)[4], 5);
    req.action = CFG_A_RELOC;
    req.ope_type = 6;
    fake().rc = -35;
    EXPECT_EQ(req_set_cli_param_set_poolinfo_mon(&cb, "t"), -35);
    // The frame was still sent; the error is the manager's answer, and the log names the
    // relocation rather than the monitoring.
    EXPECT_EQ(cmd(6)[4], 8);
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(SET_CLI_PARAM/SET_POOLINFO/REALLOC) ERROR :rc = -35"),
              std::string::npos);
}

// A register by group takes two requests: a mapping read with opcode 242, then the change, which
// uses what the read answered. Each case therefore moves n on by 2.
TEST_F(Req, PoolByGroup) {
    req.pool_id = 3;
    req.cmd_code = CFG_CC_REG_POOL;
    // The mapping read answers the group's count and resource group.
    fake().fill = [](size_t n, pprc_cmd_t *c) {
        // Even indexes are the mapping reads. The 1 put in byte 23 is the count that must come
        // back in byte 18 of the change.
        if (n % 2 == 0) wire_bytes(c->blk.b)[23] = 1;
    };
    struct {
        int gno, sgno;
        bool ext;
        size_t at;
        const char *bytes;
    } cases[] = {
        {1, 1, false, 120, "80"},
        {2, 3, false, 124, "20"},
        {5, 2, true, 343, "0100050002"},
    };
    size_t n = 0;
    for (auto &c : cases) {
        // Drops the group option of the case before, so that the parity and external options are
        // never set together.
        req.param_set[1] = 0;
        cfg_set(req, c.ext ? pg2_egrp : pg2_rgrp);
        req.gno = (uint16_t)c.gno;
        req.sgno = (uint16_t)c.sgno;
        ASSERT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), 0);
        ASSERT_EQ(fake().sent.size(), n + 2);
        EXPECT_EQ(ctx(n).opcode, 242);
        EXPECT_EQ(ctx(n + 1).port, 37);
        EXPECT_EQ(hex(cmd(n + 1) + c.at, strlen(c.bytes) / 2), c.bytes);
        EXPECT_EQ(hex(cmd(n + 1) + 22, 6), "ffffffffffff");
        EXPECT_EQ(cmd(n + 1)[18], 1);
        if (c.ext) {
            // The start of the parity bitmap must stay empty when the group is external.
            EXPECT_EQ(hex(cmd(n + 1) + 120, 4), "00000000");
        }
        n += 2;
    }
    // A parity group number the bitmap cannot hold: -3, nothing more sent.
    req.param_set[1] = 0;
    cfg_set(req, pg2_rgrp);
    // By the layout above, group 200 would fall at 120 + 199 * 4 = 916, past the 512-byte block.
    // The mapping read has already gone out by then, hence one more request and not zero.
    req.gno = 200;
    EXPECT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), -3);
    EXPECT_EQ(fake().sent.size(), n + 1);
    // A group the array does not know: -51 after the mapping read alone.
    fake().fill = nullptr;
    req.gno = 1;
    EXPECT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), -51);
    EXPECT_EQ(fake().sent.size(), n + 2);
    // Check-only mode: the mapping read and its checks, no change sent.
    fake().fill = [](size_t, pprc_cmd_t *c) { wire_bytes(c->blk.b)[23] = 1; };
    req.run_flags |= CFG_RF_NOEXE;
    EXPECT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), 0);
    EXPECT_EQ(fake().sent.size(), n + 3);
    EXPECT_EQ(ctx(n + 2).opcode, 242);
}

// The cases pin down which option wins when several are given, as well as the bytes each form
// writes.
TEST_F(Req, PoolOptionChange) {
    struct {
        const char *what;
        std::function<void(ppcfgreq_t &)> set;
        int selector;
        std::function<void(const uint8_t *)> check;
    } cases[] = {
        {"a rename, whatever else is given",
         [](ppcfgreq_t &r) {
             r.cmd_code = CFG_CC_REG_POOL_RENAME;
             strcpy(r.name, "newname");
             // The status and tier options are set just to show that the rename code is looked at
             // before them.
             cfg_set(r, pg2_sts), cfg_set(r, pg2_tier);
         },
         10, [](const uint8_t *b) { EXPECT_EQ(std::string((const char *)b + 372), "newname"); }},
        {"monitoring mode 3", [](ppcfgreq_t &r) { cfg_set(r, pg2_pmm), r.pool_mon_mode = 3; }, 2,
         [](const uint8_t *b) {
             EXPECT_EQ(hex(b + 44, 3), "000201");
             // The threshold was not given, so its field keeps the ff preset.
             EXPECT_EQ(hex(b + 36, 2), "ffff");
         }},
        {"monitoring mode 8: no mode byte", [](ppcfgreq_t &r) { cfg_set(r, pg2_pmm), r.pool_mon_mode = 8; }, 2,
         [](const uint8_t *b) { EXPECT_EQ(hex(b + 44, 4), "00000000"); }},
        {"monitoring mode with a tier: the tier", [](ppcfgreq_t &r) {
             // The tier option takes the request from selector 2 to 4; the next case adds a
             // threshold, which takes it back to 2.
             cfg_set(r, pg2_pmm), cfg_set(r, pg2_tier), r.tier_mode = 2;
         }, 4, [](const uint8_t *b) { EXPECT_EQ(hex(b + 32, 2), "0002"); }},
        {"monitoring mode with a tier and a threshold: the thresholds",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg2_pmm), cfg_set(r, pg2_tier), cfg_set(r, pg2_ths);
             r.threshold = 60, r.threshold2 = 70, r.pool_mon_mode = 6;
         },
         2, [](const uint8_t *b) {
             // 60 is 0x003c and 70 is 0x0046, side by side as 16-bit values.
             EXPECT_EQ(hex(b + 36, 4), "003c0046");
             EXPECT_EQ(b[47], 1);
         }},
        {"tier form 4 with its ranges",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg2_tier), r.tier_mode = 4, r.tier_no = 2, r.tier_ths = 80;
             r.tier_lower_range = 1, r.tier_delta_range = 2;
             cfg_set(r, pg2_rbr), r.reloc_buf_rate = 9;
         },
         4, [](const uint8_t *b) {
             // In order: tier 02, lower range 00000001, delta range 00000002, tier threshold 80 as
             // 50, and the buffer rate 09.
             EXPECT_EQ(hex(b + 71, 11), "020000000100000002" "5009");
         }},
        {"tier form 2: the ranges stay preset", [](ppcfgreq_t &r) { cfg_set(r, pg2_tier), r.tier_mode = 2; }, 4,
         [](const uint8_t *b) { EXPECT_EQ(hex(b + 72, 9), "ffffffffffffffffff"); }},
        {"-pope other than fmt", [](ppcfgreq_t &r) { cfg_set(r, pg2_ope), r.ope_type = 7; }, 0,
         [](const uint8_t *) {}},
        {"-pope fmt", [](ppcfgreq_t &r) { cfg_set(r, pg2_ope), r.ope_type = 1; }, 14, [](const uint8_t *) {}},
        {"power saving with times 0",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg3_pwsv), r.power_save = 3;
             cfg_set(r, pg3_spdwnmt), r.spdwn_time = 0, cfg_set(r, pg3_pwoffmt), r.pwoff_time = 0;
         },
         16, [](const uint8_t *b) { EXPECT_EQ(hex(b + 417, 5), "0300010000"); }},
        {"data reduction of six LDEVs: the first four",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg3_drd), r.drd_mode = 2;
             r.ldev_count = 6;
             // The numbers run from 0x10 to 0x15, so the check can see that the last two, 0x14 and
             // 0x15, are the ones left out.
             for (int i = 0; i < 6; i++) r.ldev_list[i] = (uint16_t)(0x10 + i);
             cfg_set(r, pg3_amp), r.amp_count = 1, r.amp_list[0] = 5;
         },
         12, [](const uint8_t *b) {
             EXPECT_EQ(hex(b + 112, 2), "0004");
             EXPECT_EQ(hex(b + 116, 16), "00000010000000110000001200000013");
             // One entry of the list is given; the three unused places keep the ff preset.
             EXPECT_EQ(hex(b + 412, 4), "05ffffff");
         }},
        {"data reduction off", [](ppcfgreq_t &r) { cfg_set(r, pg3_drd), r.drd_mode = 1; }, 13,
         [](const uint8_t *b) { EXPECT_EQ(hex(b + 112, 2), "0000"); }},
        {"the automatic addition, enabled: 1 here",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg5_auto_add_poolvol), r.auto_add_poolvol = 1;
             // The password is a fixed field of eight bytes, so it is copied without a terminator.
             memcpy(r.otp, "pa55w0rd", 8);
         },
         17, [](const uint8_t *b) {
             EXPECT_EQ(b[422], 1);
             for (int i = 0; i < 8; i++) {
                 EXPECT_GE(b[424 + i], 0x80) << i;
                 // Byte 423 is the key. A sent byte is the character XORed with the key in its low
                 // seven bits, with the top bit set: 'p' is 0x70, and with key bits 0x15 it
                 // becomes 0x65, sent as 0xe5. The key is not fixed, so the test undoes the
                 // scrambling instead of comparing bytes.
                 EXPECT_EQ((b[424 + i] ^ b[423]) & 0x7F, "pa55w0rd"[i]) << i;
             }
         }},
        {"compression acceleration under the request ID",
         [](ppcfgreq_t &r) { cfg_set(r, pg7_compression_acceleration), r.compression_accel = 2; }, 19,
         [](const uint8_t *b) {
             // The request ID comes from cb, not from req, and is set to 0x77 before each case.
             EXPECT_EQ(hex(b + 12, 4), "00000077");
             EXPECT_EQ(b[435], 2);
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake().sent.clear();
        req = ppcfgreq_t{};
        req.vserial = -1;
        req.pool_id = 9;
        // Set for each case, although just the last one looks at it.
        cb.request_id = 0x77;
        c.set(req);
        ASSERT_EQ(req_set_cli_param_set_poolinfo_set(&cb, "t"), 0);
        ASSERT_EQ(fake().sent.size(), 1u);
        EXPECT_EQ(cmd(0)[2], 3);
        EXPECT_EQ(cmd(0)[4], c.selector);
        EXPECT_EQ(hex(cmd(0) + 16, 2), "0009");
        c.check(cmd(0));
    }
}

// The one-time password: a byte the seven-bit scrambling would change is
// refused before anything is sent; the register codes it 2 (enabled); the
// block dumps blank the key and the password of sub-code 7 alone.
TEST_F(Req, PoolPassword) {
    req.pool_id = 3;
    req.cmd_code = CFG_CC_REG_POOL;
    ldevs({258});
    cfg_set(req, pg5_auto_add_poolvol);
    req.auto_add_poolvol = 1;
    // The literal is split because a hex escape takes in all hex digits that follow, and the 0
    // would become part of it. The byte 0xe9 has its top bit set, which the seven-bit scrambling
    // cannot carry.
    memcpy(req.otp, "pa55\xe9" "0rd", 8);
    EXPECT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), -3);
    EXPECT_EQ(req_set_cli_param_set_poolinfo_set(&cb, "t"), -3);
    EXPECT_TRUE(fake().sent.empty());
    memcpy(req.otp, "pa55w0rd", 8);
    ASSERT_EQ(req_set_cli_param_set_poolinfo_reg(&cb, "t"), 0);
    EXPECT_EQ(cmd(0)[434], 2);
    EXPECT_NE(cmd(0)[423], 0);

    uint8_t img[512] = {}, shown[512];
    img[0] = 7;
    img[5] = 245;
    // The image is an 8-byte head followed by the command block, so command offset k sits at image
    // offset 8 + k and 504 bytes of the block fit.
    memcpy(img + 8, cmd(0), 504);
    cmdblk_redact(img, sizeof img, shown);
    // Offsets 423 to 431 are the key and the eight password bytes; the key must go too, as the
    // password can be worked out from both.
    for (int i = 423; i < 432; i++) EXPECT_EQ(shown[8 + i], 0) << i;
    EXPECT_EQ(shown[8 + 434], 2);
    // The 423 bytes before the key must come through the dump unchanged.
    EXPECT_EQ(memcmp(shown + 8, img + 8, 423), 0);
    img[0] = 8;
    cmdblk_redact(img, sizeof img, shown);
    EXPECT_EQ(shown[8 + 424], img[8 + 424]);
}

// The groups of a pool: N + 1 pages at most, the continuation echoed, the
// count held to the records a page holds.
TEST_F(Req, PoolGroupRead) {
    req.pool_id = 2;
    struct {
        const char *what;
        int pages_after;   // N of the first reply
        int replies;       // pages the array answers with "more"
        // The record count put in byte 23 of each reply.
        int count23;
        int rc;
        int count;
        size_t sent;
    } cases[] = {
        {"one page, no more", 0, 0, 3, 0, 3, 1},
        {"two pages as announced", 1, 1, 5, 0, 13, 2},
        {"a count beyond a page's records", 0, 0, 200, 0, 8, 1},
        {"a page past those announced", 0, 1, 8, -8, 0, 1},
        {"two past one announced", 1, 2, 8, -8, 0, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the sent frames and the script of the last case, and the list with them, so that a
        // null list at the end is the result of this call.
        fake() = fakeframe::Fake{};
        free(cb.pool_list);
        cb.pool_list = nullptr;
        fake().fill = [&c](size_t n, pprc_cmd_t *x) {
            bo::put_be16(wire_bytes(x->blk.b), (uint32_t)c.pages_after);
            wire_bytes(x->blk.b)[23] = (uint8_t)c.count23;
            wire_bytes(x->blk.b)[24] = (int)n < c.replies ? 1 : 0;
            // The reply to request n hands out n + 1 as its continuation value; the next request
            // must carry it at the same offset.
            bo::put_be32(wire_bytes(x->blk.b) + 12, (uint32_t)(n + 1));
            wire_bytes(x->blk.b)[32] = (uint8_t)(n + 1);
        };
        EXPECT_EQ(req_get_cli_param_poolbypg(&cb, "t"), c.rc);
        EXPECT_EQ(cb.count, c.count);
        EXPECT_EQ(fake().sent.size(), c.sent);
        if (c.rc < 0) {
            EXPECT_EQ(cb.pool_list, nullptr);
            continue;
        }
        ASSERT_NE(cb.pool_list, nullptr);
        for (size_t n = 1; n < fake().sent.size(); n++) EXPECT_EQ(bo::get_be32(cmd(n) + 12), n);
        poolgrp_t g;
        poolgrp_decode(cb.pool_list, 0, &g);
        // Byte 32 of reply n is n + 1, so a kind of 1 shows that the list begins with the first
        // page's record.
        EXPECT_EQ(g.kind, 1);
    }
    // A failing later page frees the list.
    fake() = fakeframe::Fake{};
    // The return value is the result of the request: the first page succeeds and announces more,
    // the second fails.
    fake().answer = [](size_t n, pprc_cmd_t *x) {
        wire_bytes(x->blk.b)[24] = 1;
        bo::put_be16(wire_bytes(x->blk.b), 3);
        return n == 0 ? 0 : -35;
    };
    EXPECT_EQ(req_get_cli_param_poolbypg(&cb, "t"), -35);
    EXPECT_EQ(cb.pool_list, nullptr);
}

// The tiering reads: the selector and page in the context, the format in the
// block, flags 0 (0x40 with the tag), the login trailer; the records of
// every page announced, the block not cleared between pages.
TEST_F(Req, TieringReads) {
    req.unit_id = 0;
    cb.tier_index = 3;
    fake().fill = [](size_t n, pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[38] = 3;                 // pages
        wire_bytes(c->blk.b)[184] = (uint8_t)(n + 1);   // the first record of the page
        // The frames are recorded before the reply is written, so page 0 shows 0 at this offset
        // and later pages show the 0xAB left in the block.
        wire_bytes(c->blk.b)[400] = 0xAB;             // a byte of the reply the next page still carries
    };
    ASSERT_EQ(req_getpoolinfo_vkzpm(&cb, 7, "t"), 0);
    EXPECT_EQ(ctx(0).opcode, 129);
    EXPECT_EQ(ctx(0).lun, 3);
    EXPECT_EQ(ctx(0).ldev, 7);
    EXPECT_EQ(ctx(0).flags, 0);
    EXPECT_EQ(cmd(0)[1], 1);
    EXPECT_EQ(wire_bytes(cb.reply)[38], 3);

    fake().sent.clear();
    req.vserial = 258;
    login(0x10002, 0x0304);
    ASSERT_EQ(req_getpoolinfo_vkzpm_fmt2(&cb, 7, "t"), 0);
    ASSERT_EQ(fake().sent.size(), 3u);
    for (int p = 0; p < 3; p++) {
        EXPECT_EQ(ctx(p).mu, p);
        EXPECT_EQ(ctx(p).lun, 3);
        EXPECT_EQ(ctx(p).flags, 0x40);
        EXPECT_EQ(cmd(p)[1], 3);
        // The low 16 bits of 0x10002 are 0002, followed by the handle 0304.
        EXPECT_EQ(hex(cmd(p) + 472, 4), "00020304");
        EXPECT_EQ(hex(cmd(p) + 508, 4), "00000102");
        EXPECT_EQ(cmd(p)[400], p ? 0xAB : 0);
    }
    // Three pages of four records each.
    EXPECT_EQ(cb.count, 12);
    const uint8_t *list = static_cast<const uint8_t *>(cb.list);
    // A page fills 320 bytes of the list, and its first byte is the page's own marker, so pages
    // are appended in order.
    for (int p = 0; p < 3; p++) EXPECT_EQ(list[320 * p], p + 1);
    // A failure on a later page keeps what the earlier ones gathered.
    fake() = fakeframe::Fake{};
    fake().answer = [](size_t n, pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[38] = 2;
        return n == 0 ? 0 : -35;
    };
    EXPECT_EQ(req_getpoolinfo_vkzpm_fmt2(&cb, 7, "t"), -35);
    // The caller still has a list to free after an error here, unlike the group read, which leaves
    // a null pointer.
    EXPECT_NE(cb.list, nullptr);
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GETPOOLINFO/VKZPM/FMT2) ERROR :rc = -35"), std::string::npos);
}

// The pool type word with a request record reads the tier mode on the
// record's unit with its tag, selector 0.
TEST_F(Req, PoolTypeWordOfARecord) {
    auto pv = std::make_unique<pairvol_t>();
    memset(pv.get(), 0, sizeof *pv);
    wire_bytes(pv->l_pool_blk)[POOLBLK_KIND] = 1;
    wire_bytes(pv->l_pool_blk)[POOLBLK_TIERED] = 1;
    // The record's unit 5 and the request's unit 1 differ on purpose, so the context shows which
    // of them the read used.
    pv->l_rsp_unit = 5;
    req.unit_id = 1;
    req.vserial = 258;
    // The word is not decided by the pool record alone: this tier mode, read from the array, is
    // what the expected RT rests on.
    fake().fill = [](size_t, pprc_cmd_t *c) { wire_bytes(c->blk.b)[POOLBLK_TIER_MODE] = 1; };
    char w[8];
    ASSERT_EQ(get_pool_type_name(&req, pv.get(), 4, w, "t"), 0);
    EXPECT_STREQ(w, "RT");
    EXPECT_EQ(ctx(0).unit, 1);
    EXPECT_EQ(ctx(0).lun, 0);
    EXPECT_EQ(ctx(0).flags, 0x40);
    // Without a record: the pool record's unit, no tag.
    ASSERT_EQ(get_pool_type_name(nullptr, pv.get(), 4, w, "t"), 0);
    EXPECT_EQ(ctx(1).unit, 5);
    EXPECT_EQ(ctx(1).flags, 0);
}

}  // namespace
