// Request library: the frame, the scrambling, the request families' blocks
// and reply handling against a scripted manager, and the user files of the
// array login.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/arrlogin.h"
#include "requests/ctqmreq.h"
#include "requests/ldevmapreq.h"
#include "requests/cfgframe.h"
#include "requests/scramble.h"
#include "requests/usrauthreq.h"

namespace {

// A scripted manager: records every block sent and answers with the next
// scripted reply (a function that edits the block and returns the result).
struct Sent {
    // L_CMD or R_CMD. It decides whether blk holds an lcmd_block_t or an rcmd_block_t, so check it
    // before casting the bytes of a block that may be remote.
    int type;
    // The block as it was sent, copied before the scripted reply edits it in place.
    std::vector<uint8_t> blk;
};
// These three globals are shared by the fixtures. Req::SetUp clears them, but UserFile::SetUp does
// not, so a UserFile test that counts blocks clears g_sent itself.
std::vector<Sent> g_sent;
std::deque<std::function<int(pprc_cmd_t *)>> g_replies;
std::string g_log;

// The copy is taken before the reply function runs, so the tests see the request and not the
// answer. The context lies inside a different block type for each form, hence the choice by type.
// With no reply queued the result is 0 and the block stays as sent, so the caller reads its own
// request back as the reply.
int fake_sndrcv(void *blk, int type, int size) {
    g_sent.push_back({type, std::vector<uint8_t>((uint8_t *)blk, (uint8_t *)blk + size)});
    pprc_cmd_t *c = type == L_CMD ? &((lcmd_block_t *)blk)->ctx : &((rcmd_block_t *)blk)->ctx;
    if (g_replies.empty()) return 0;
    // The function is copied out before the pop, because pop_front destroys the queued element.
    auto f = g_replies.front();
    g_replies.pop_front();
    return f(c);
}
int log_hook(const char *text) {
    g_log += text;
    return 0;
}

struct Req : ::testing::Test {
    void SetUp() override {
        g_sent.clear();
        g_replies.clear();
        g_log.clear();
        // The hook is process-wide, so TearDown has to take it out again, or a later test would
        // still reach this fake.
        frame_set_sndrcv(fake_sndrcv);
        dg_set_hooks(log_hook, log_discard);
        memset(&req, 0, sizeof req);
        // After the memset the field would be 0, which is a virtual serial number that gets sent.
        // -1 is the value that sends none.
        req.vserial = -1;
        memset(&cb, 0, sizeof cb);
        cb.req = &req;
    }
    void TearDown() override { frame_set_sndrcv(nullptr); }
    // The reference points into the recorded bytes and ends with g_sent.clear(). It reads them as
    // a local block, so an R_CMD entry must be cast to rcmd_block_t instead. at() throws if fewer
    // blocks were sent than the index asks for.
    const lcmd_block_t &sent(size_t i = 0) const { return *reinterpret_cast<const lcmd_block_t *>(g_sent.at(i).blk.data()); }
    const uint8_t *cmd(size_t i = 0) const { return wire_bytes(sent(i).ctx.blk.b); }
    // Counts occurrences of the text in the whole log, not lines. A test that passes a full
    // message with its newline thereby checks that it was written exactly that often.
    static size_t lines(const std::string &what) {
        size_t n = 0;
        for (size_t p = g_log.find(what); p != std::string::npos; p = g_log.find(what, p + 1)) n++;
        return n;
    }
    ppcfgreq_t req;
    cfg_cmdblk_t cb;
};

// A logged-in authority table of three units.
usr_auth_t *logged_in(ppcfgreq_t &r, int unit, uint16_t inc, uint16_t hdl) {
    // The table belongs to the process, so neither this helper nor the tests free it. unit must be
    // 0 to 2.
    usr_auth_t *t = usr_auth_table(3);
    t[unit].incarnation = inc;
    t[unit].handle = hdl;
    r.usr_authp = t;
    return t;
}

TEST(Scramble, RoundTripOfSevenBitBytesAndNoZeroByte) {
    // Keys from both halves of the range, below and above 128, with neither 0 nor 128 among them.
    // The text covers all byte values: 200 (0xC8), for example, comes back as 72 (0x48).
    for (int key : {1, 0x55, 127, 129, 0xAA, 255}) {
        uint8_t plain[256], s[256], back[256];
        for (int i = 0; i < 256; i++) plain[i] = (uint8_t)i;
        scramble_field(s, plain, 256, key);
        unscramble_field(back, s, 256, key);
        for (int i = 0; i < 256; i++) {
            EXPECT_NE(s[i], 0) << key << " " << i;
            EXPECT_EQ(back[i], i & 0x7F) << key << " " << i;   // bit 7 does not survive
        }
        // The plain byte at position 0 is 0, so the result shows the key itself with bit 7 set:
        // key 0x55 gives 0xD5, while key 0xAA already has the bit and stays 0xAA.
        EXPECT_EQ(s[0], (uint8_t)(key | 0x80));
    }
}

TEST(Scramble, KeysAreNeverZeroOr128) {
    // Sweep the clock inputs, including readings far from each other (the
    // stopwatch difference wraps): both keys stay in 1..127 or 129..255 and
    // the results that would be 0 or 128 occur.
    bool saw_fixed = false;
    for (uint32_t s = 0; s < 200000; s += 7) {
        int k1, k2;
        // The constant is 1 January 1970 counted in units of 100 nanoseconds from 1601. The cast
        // widens s first, since the product soon exceeds 32 bits.
        const uint64_t ft = 116444736000000000ull + (uint64_t)s * 1234567u;
        // The third input is reduced to 0..999999, whose upper end is tried separately below.
        scramble_keys_at(ft, s * 13u, (s * 7919u) % 1000000u, &k1, &k2);
        for (int k : {k1, k2}) {
            ASSERT_TRUE(k >= 1 && k <= 255 && k != 128) << s;
            // 1 and 129 are the values next to the two forbidden ones. If the sweep reached
            // neither, the range check above could pass without ever having come near the edge.
            saw_fixed |= k == 1 || k == 129;
        }
    }
    EXPECT_TRUE(saw_fixed);
    int k1, k2;
    scramble_keys_at(0, 0xFFFFFFFFu, 999999, &k1, &k2);   // extremes stay defined
    EXPECT_TRUE(k1 != 0 && k1 != 128 && k2 != 0 && k2 != 128);
    // The real clock cannot be predicted, so only the rule is checked here and not particular
    // keys.
    scramble_keys_from_clock(&k1, &k2);
    EXPECT_TRUE(k1 != 0 && k1 != 128 && k2 != 0 && k2 != 128);
}

TEST_F(Req, FrameVirtualSerialAndLoginWords) {
    // Only -1 means that no virtual serial number is sent. 0 and other negative values are real
    // inputs: they set flag 0x40 and travel as four big-endian bytes, so -3 becomes FF FF FF FD.
    struct {
        int32_t vserial;
        bool flag;
        const char *bytes;
    } cases[] = {{5, true, "\x00\x00\x00\x05"}, {0, true, "\x00\x00\x00\x00"}, {-3, true, "\xFF\xFF\xFF\xFD"},
                 {-1, false, "\x00\x00\x00\x00"}};
    for (auto &c : cases) {
        // Emptied for each case so that sent(), which reads index 0, shows this case's block.
        g_sent.clear();
        req.vserial = c.vserial;
        req.run_flags = 0;
        ASSERT_EQ(req_get_cli_param_rsrcgrplock_getstat(&cb, "t"), 0);
        const lcmd_block_t &m = sent();
        EXPECT_EQ((m.ctx.flags & 0x40) != 0, c.flag) << c.vserial;
        // The virtual serial number occupies bytes 508 to 511 of the data area. For -1 they stay
        // 0, so flag 0x40 is what tells "none" from serial number 0.
        EXPECT_EQ(memcmp(wire_bytes(m.ctx.blk.b) + 508, c.bytes, 4), 0) << c.vserial;
        EXPECT_EQ(m.ctx.flags & 0x20, 0x20);
        EXPECT_EQ(m.hdr.type, 0);   // the channel fills the header
        EXPECT_EQ(m.ctx.serial, -1);
        EXPECT_EQ(m.ctx.fctbl, -1);
        EXPECT_EQ(m.ctx.raidtype, 0xFF);
        EXPECT_EQ(m.ctx.opcode, 244);
        EXPECT_EQ(m.ctx.port, 2);
    }
    // No authority table: login words 0; unit 1 of a table: its words; a
    // unit ID beyond the table's units: none.
    req.vserial = -1;
    g_sent.clear();
    req_get_cli_param_rsrcgrplock_getstat(&cb, "t");
    EXPECT_EQ(sent().ctx.lun, 0);
    EXPECT_EQ(sent().ctx.ldev, 0);
    // The incarnation travels in the lun field and the handle in the ldev field. The two words
    // differ, so a swap would show.
    logged_in(req, 1, 0x1234, 0xBEEF);
    req.unit_id = 1;
    req_get_cli_param_rsrcgrplock_getstat(&cb, "t");
    EXPECT_EQ(sent(1).ctx.lun, 0x1234);
    EXPECT_EQ(sent(1).ctx.ldev, 0xBEEF);
    EXPECT_EQ(sent(1).ctx.unit, 1);
    req.unit_id = 7;
    req_get_cli_param_rsrcgrplock_getstat(&cb, "t");
    EXPECT_EQ(sent(2).ctx.lun, 0);
    EXPECT_EQ(sent(2).ctx.ldev, 0);
}

TEST_F(Req, FailedExchangeLogsOnceAndKeepsTheReplyArea) {
    // A marker that differs from the 0x11 of the reply. If the failed reply were copied, byte 0
    // would read 0x11.
    memset(wire_bytes(cb.reply), 0x5A, sizeof cb.reply);
    cb.ldev_rsgid = 3;
    // The reply fills the block and still reports failure, so the test shows that the result
    // decides whether the block is used, not its content.
    g_replies.push_back([](pprc_cmd_t *c) {
        memset(wire_bytes(c->blk.b), 0x11, 512);
        return -35;
    });
    req.ldev_count = 1;
    req.ldev_list[0] = 0x200;
    EXPECT_EQ(req_ldev_map(&cb, "cmdx"), -35);
    // The text includes the command name, the request and the result, so the count of 1 also fixes
    // the form of the message.
    EXPECT_EQ(lines("[cmdx] L_CMD(LDEV_MAP) ERROR :rc = -35\n"), 1u) << g_log;
    EXPECT_EQ(wire_bytes(cb.reply)[0], 0x5A);
    EXPECT_EQ(cb.ldev_rsgid, 3);
}

TEST_F(Req, GetldevByLunPacksThePortAndStoresAtMost64Ldevs) {
    // The incarnation is 0x0102 and the handle 0x0304. This request carries them in bytes 4 to 7
    // of its data, incarnation first, because its lun field holds the real LUN.
    logged_in(req, 0, 0x0102, 0x0304);
    cb.port = 0x21;
    cb.hgrp = 5;
    cb.lun = 300;
    // The reply layout: the count at 0, two-byte LDEV numbers from 2, the resource group at 438
    // and the bytes for cb.alua from 448. With 70 entries the list runs to byte 141.
    g_replies.push_back([](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b), 70);
        for (int i = 0; i < 70; i++) bo::put_be16(wire_bytes(c->blk.b) + 2 + 2 * i, (uint32_t)(0x400 + i));
        bo::put_be16(wire_bytes(c->blk.b) + 438, 9);
        wire_bytes(c->blk.b)[448] = 1;
        wire_bytes(c->blk.b)[449] = 2;
        c->serial = 64016;
        c->unit = 1;
        return 0;
    });
    ASSERT_EQ(req_getldev_lun(&cb, "t"), 0);
    const lcmd_block_t &m = sent();
    EXPECT_EQ(m.ctx.opcode, 160);
    // The host group is folded into the port as (hgrp + 1) * 10000 + port. For group 5 and port
    // 0x21 (33) that is 60033.
    EXPECT_EQ(m.ctx.port, 6 * 10000 + 0x21);
    EXPECT_EQ(m.ctx.lun, 300);
    EXPECT_EQ(m.ctx.fctbl, 100);
    EXPECT_EQ(m.ctx.flags, 0x20);
    EXPECT_EQ(memcmp(wire_bytes(m.ctx.blk.b) + 4, "\x01\x02\x03\x04", 4), 0);
    // The count stays as the manager reported it, although only 64 numbers are kept. The last one
    // stored is 0x43F at index 63, so a loop over cb.ldevs must stop at 64 and not at cb.count.
    EXPECT_EQ(cb.count, 70);
    EXPECT_EQ(cb.ldevs[63], 0x400 + 63);
    EXPECT_EQ(cb.ldev_rsgid, 9);
    EXPECT_EQ(cb.alua[1], 2);
    EXPECT_EQ(cb.ans_serial, 64016);
    EXPECT_EQ(cb.ans_unit, 1);

    // get_lun_ldevs sends -3 and restores the record's value, also after a failure.
    req.vserial = 44;
    // The wrapper replaces the record's 44 for the length of one request. The failure checks that
    // the value is put back on the error path as well.
    g_replies.push_back([](pprc_cmd_t *) { return -37; });
    EXPECT_EQ(get_lun_ldevs(&cb, "t"), -37);
    EXPECT_EQ(memcmp(wire_bytes(sent(1).ctx.blk.b) + 508, "\xFF\xFF\xFF\xFD", 4), 0);
    EXPECT_EQ(req.vserial, 44);
}

TEST_F(Req, LdevMapFramesAndOverrides) {
    logged_in(req, 0, 0x0001, 0x0101);
    req.ldev_count = 1;
    req.ldev_list[0] = 0x1234;
    ASSERT_EQ(req_ldev_map_fmt3(&cb, "t", 0x4000), 0);
    // This form sends flags 0, while the requests above send 0x20.
    EXPECT_EQ(sent().ctx.flags, 0);
    EXPECT_EQ(sent().ctx.fctbl, 100);
    EXPECT_EQ(sent().ctx.port, 2);
    EXPECT_EQ(sent().ctx.ldev, 0x1234);
    // The format mask 0x4000 goes out big-endian at 16. The login words sit at 472 here,
    // incarnation before handle.
    EXPECT_EQ(memcmp(cmd() + 16, "\x40\x00", 2), 0);
    EXPECT_EQ(memcmp(cmd() + 472, "\x00\x01\x01\x01", 4), 0);

    // LDEV -1 is no request.
    cb.ldev_rsgid = 5;
    EXPECT_EQ(req_ldev_map_ldev(&cb, -1, 0, "t"), 0);
    EXPECT_EQ(cb.ldev_rsgid, 0);
    EXPECT_EQ(g_sent.size(), 1u);
    // The command block's override: sent with the answering serial, then cleared.
    cb.vserial_override = 77;
    cb.ans_serial = 64015;
    req_ldev_map_ldev(&cb, 0x10, 0, "t");
    EXPECT_EQ(sent(1).ctx.serial, 64015);
    // 77 is 0x4D. The override goes to the same bytes 508 to 511 as the record's own virtual
    // serial number, which is -1 in this test.
    EXPECT_EQ(memcmp(wire_bytes(sent(1).ctx.blk.b) + 508, "\x00\x00\x00\x4D", 4), 0);
    EXPECT_EQ(cb.vserial_override, 0);

    // The pair record's override word: -2 sends the answering serial and
    // FF FF FF FE, then reads 0, so a second call sends virtual serial 0.
    static pairvol_t v;
    // In this call tag carries the override word, whatever its name suggests. Setting it affects
    // the next request only.
    v.tag = -2;
    v.l_rsp_serial = 555;
    // The reply gives resource group 12 at 456 and a serial number one above the one sent, so the
    // checks can tell the answering serial from the requested one.
    g_replies.push_back([](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b) + 456, 12);
        wire_bytes(c->blk.b)[469] = 1;
        c->serial = 556;
        return 0;
    });
    ASSERT_EQ(req_ldev_map_dev(&v, 0x20, 2, "t"), 0);
    EXPECT_EQ(sent(2).ctx.serial, 555);
    EXPECT_EQ(sent(2).ctx.flags & 0x40, 0x40);
    EXPECT_EQ(memcmp(wire_bytes(sent(2).ctx.blk.b) + 508, "\xFF\xFF\xFF\xFE", 4), 0);
    EXPECT_EQ(v.tag, 0);
    EXPECT_EQ(v.l_ldev_rsgid, 12);
    // The answering serial replaces the 555 that was sent, so it is what a later override of -2
    // would send.
    EXPECT_EQ(v.l_rsp_serial, 556);
    req_ldev_map_dev(&v, 0x20, 2, "t");
    EXPECT_EQ(sent(3).ctx.flags & 0x40, 0x40);
    EXPECT_EQ(memcmp(wire_bytes(sent(3).ctx.blk.b) + 508, "\x00\x00\x00\x00", 4), 0);
}

TEST(LdevMap, NguidNeedsAllFiveConditions) {
    uint8_t r[512] = {};
    // These four bytes and the 0x4000 in the mask are the five conditions. Byte 81 lies within the
    // 16 NGUID bytes that start at 72.
    r[470] = 2;
    r[32] = 0x40;
    r[81] = 1;
    r[64] = 1;
    EXPECT_TRUE(ldev_map_has_nguid(r, 0x4000));
    EXPECT_FALSE(ldev_map_has_nguid(r, 0));
    // Each round breaks one condition and leaves the others met. Byte 470 becomes 1 and not 0,
    // which shows that it must equal 2 and not merely be set.
    for (int b : {470, 32, 81, 64}) {
        uint8_t s[512];
        memcpy(s, r, sizeof s);
        s[b] = b == 470 ? 1 : 0;
        EXPECT_FALSE(ldev_map_has_nguid(s, 0x4000)) << b;
    }
}

TEST_F(Req, Fmt3LocalAndRemoteForms) {
    static pairvol_t v;
    // The record is static and the calls fill it in, so it starts from zero here.
    memset(&v, 0, sizeof v);
    // The LDEV number is kept big-endian at offset 2 of the LDEV block. The request takes it from
    // there.
    bo::put_be16(wire_bytes(v.l_ldev_blk) + 2, 0x0123);
    v.l_unit = 2;
    memset(v.l_nguid, 0xAA, 16);
    // A value no call here should give back, so that the 0 below proves the output was written.
    uint16_t out = 7;
    // Without 0x4000 the NGUID field is untouched; the temporary record sends
    // no virtual serial number.
    ASSERT_EQ(ldev_map_fmt3_local(&v, "t", 0, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(v.l_nguid[0], 0xAA);
    EXPECT_EQ(sent().ctx.ldev, 0x0123);
    EXPECT_EQ(sent().ctx.unit, 2);
    EXPECT_EQ(sent().ctx.flags & 0x40, 0);
    // With 0x4000 and a reply without the NGUID: all FF.
    ASSERT_EQ(ldev_map_fmt3_local(&v, "t", 0x4000, &out), 0);
    EXPECT_EQ(out, 0);
    // FF in the 16 bytes stands for "asked for, but not reported". It also replaces the AA left
    // from the first call, so an old NGUID cannot pass for a new one.
    for (uint8_t b : v.l_nguid) EXPECT_EQ(b, 0xFF);

    // The remote form names the group and takes the remote half.
    strcpy(v.dev_name, "dev1");
    v.r_serial = 64016;
    v.r_mu = 1;
    v.r_unit = 3;
    bo::put_be16(wire_bytes(v.r_ldev_blk) + 2, 0x0456);
    // Fills in what the NGUID test asks of a reply: 2 at 470, 0x40 at 32, 1 at 64 and a non-zero
    // byte 81, which the 16 bytes from 72 cover.
    g_replies.push_back([](pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[470] = 2;
        wire_bytes(c->blk.b)[32] = 0x40;
        wire_bytes(c->blk.b)[64] = 1;
        memset(wire_bytes(c->blk.b) + 72, 0x66, 16);
        return 0;
    });
    ASSERT_EQ(req_ldev_map_fmt3_remote(&v, "grp", "t", 0x4000, &out), 0);
    EXPECT_EQ(out, 0x4000);
    EXPECT_EQ(v.r_nguid[15], 0x66);
    const Sent &s = g_sent.back();
    // The type and the size are asserted before the cast, since reading a shorter block as
    // rcmd_block_t would run past its end.
    ASSERT_EQ(s.type, R_CMD);
    ASSERT_EQ(s.blk.size(), 848u);
    const rcmd_block_t &m = *reinterpret_cast<const rcmd_block_t *>(s.blk.data());
    EXPECT_STREQ(m.rgroup, "grp");
    EXPECT_EQ(m.ctx.opcode, 212);
    EXPECT_STREQ(m.ctx.devname, "dev1");
    EXPECT_EQ(m.ctx.serial, 64016);
    EXPECT_EQ(m.ctx.port, 2);
    EXPECT_EQ(m.ctx.mu, 1);
    EXPECT_EQ(m.ctx.ldev, 0x0456);
    EXPECT_EQ(m.ctx.fctbl, 100);
    EXPECT_EQ(m.ctx.unit, 3);
    EXPECT_EQ(m.ctx.raidtype, 0xFF);
    // The bytes that carry the login words in the local form are 0 in this remote request.
    EXPECT_EQ(memcmp(wire_bytes(m.ctx.blk.b) + 472, "\0\0\0\0", 4), 0);
}

TEST_F(Req, LunPathPagesAndAFailedPage) {
    req.ldev_count = 1;
    req.ldev_list[0] = 0x55;
    // Builds the reply for one page: the page count at 0 and the entry count at 6. The numbers are
    // captured by value because the returned function runs after page() has ended.
    auto page = [](int pages, int entries) {
        return [=](pprc_cmd_t *c) {
            bo::put_be16(wire_bytes(c->blk.b), (uint32_t)pages);
            bo::put_be16(wire_bytes(c->blk.b) + 6, (uint32_t)entries);
            wire_bytes(c->blk.b)[8] = (uint8_t)c->mu;   // first entry's port: the page index
            return 0;
        };
    };
    g_replies = {page(2, 20), page(2, 20)};
    ASSERT_EQ(req_ldev_map_all_ln(&cb, "t"), 0);
    EXPECT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(sent(1).ctx.mu, 1);
    // Both pages report 20 and the result is 20, so the entry counts are not added up over the
    // pages.
    EXPECT_EQ(cb.count, 20);
    ASSERT_NE(cb.lunpath_list, nullptr);
    // Each page has a slot of 480 bytes in the list, so byte 480 is the first byte of page 1,
    // where the reply put its page index.
    EXPECT_EQ(cb.lunpath_list[480], 1);
    // The list is allocated by the request and owned by the caller, who frees it.
    free(cb.lunpath_list);
    cb.lunpath_list = nullptr;
    // 0 pages: one slot, one exchange.
    g_sent.clear();
    g_replies = {page(0, 0)};
    ASSERT_EQ(req_ldev_map_all_ln(&cb, "t"), 0);
    EXPECT_EQ(g_sent.size(), 1u);
    free(cb.lunpath_list);
    cb.lunpath_list = nullptr;
    // A failure on page 1: the list is freed and the pointer cleared.
    g_replies = {page(3, 40), [](pprc_cmd_t *) { return -35; }};
    // Page 0 had succeeded, so a list existed when page 1 failed. The cleared pointer keeps a
    // caller from reading or freeing it again.
    EXPECT_EQ(req_ldev_map_all_ln(&cb, "t"), -35);
    EXPECT_EQ(cb.lunpath_list, nullptr);
    EXPECT_EQ(lines("L_CMD(LDEV_MAP_ALL_LN) ERROR :rc = -35"), 1u);
}

TEST_F(Req, LoginBlockAndReplies) {
    static usr_auth_t a;
    memset(&a, 0, sizeof a);
    strcpy(a.user, "alice");
    strcpy(a.password, "pw");
    strcpy(a.host, "hostA");
    // The reply layout: handle at 16, incarnation at 18, result at 20, authority bitmap from 22,
    // resource group bitmap from 86 and login data from 342. The handle comes first here, the
    // reverse of the order in the request data.
    g_replies.push_back([](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b) + 16, 0x0102);
        bo::put_be16(wire_bytes(c->blk.b) + 18, 0x0009);
        wire_bytes(c->blk.b)[20] = 7;
        wire_bytes(c->blk.b)[22] = 0xF0;
        wire_bytes(c->blk.b)[86] = 0x80;
        wire_bytes(c->blk.b)[342] = 0x99;
        return 0;
    });
    ASSERT_EQ(req_get_usr_auth_getauthstat_loginauth("t", 1, &a), 0);
    const uint8_t *b = cmd();
    // The keys travel in the block: the one at 144 belongs to the user name and the one at 146 to
    // the password.
    const int k2 = b[144], k1 = b[146];
    uint8_t user[64], pass[64];
    unscramble_field(user, b + 16, 64, k2);
    unscramble_field(pass, b + 80, 64, k1);
    EXPECT_STREQ((char *)user, "alice");
    EXPECT_STREQ((char *)pass, "pw");
    // Both 64-byte fields are scrambled to their full length, padding included, so no zero byte
    // marks where the name or the password ends.
    for (int i = 16; i < 144; i++) EXPECT_NE(b[i], 0);
    EXPECT_STREQ((const char *)b + 148, "hostA");
    EXPECT_EQ(sent().ctx.opcode, 244);
    EXPECT_EQ(sent().ctx.port, 1);
    EXPECT_EQ(sent().ctx.unit, 1);
    // The login is sent without a virtual serial number.
    EXPECT_EQ(sent().ctx.flags & 0x40, 0);
    EXPECT_EQ(a.handle, 0x0102);
    EXPECT_EQ(a.incarnation, 9);
    EXPECT_EQ(a.status, 7);
    EXPECT_EQ(a.auth_bitmap[0], 0xF0);
    EXPECT_EQ(a.rsrc_bitmap[0], 0x80);
    EXPECT_EQ(a.login_data[0], 0x99);
    // The handle and the incarnation are logged in hex without leading zeros, so 0x0102 appears as
    // 102.
    EXPECT_EQ(lines("usr auth: hdl:102 inc:9 result:7\n"), 1u) << g_log;
    EXPECT_EQ(g_log.find("pw"), std::string::npos);

    // Verify: a refused result with the record's own words is a valid login.
    a.login_data[0] = 0;
    g_replies.push_back([](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b) + 16, 0x0102);
        bo::put_be16(wire_bytes(c->blk.b) + 18, 0x0009);
        wire_bytes(c->blk.b)[20] = 5;
        wire_bytes(c->blk.b)[342] = 0x42;
        wire_bytes(c->blk.b)[22] = 0x01;
        return 0;
    });
    ASSERT_EQ(req_get_usr_auth_getauthstat_verify("t", 1, &a), 0);
    // The reply said 5, but handle 0x0102 and incarnation 9 match the record, so the status
    // becomes 0.
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.login_data[0], 0x42);
    EXPECT_EQ(a.auth_bitmap[0], 0xF0);   // bitmaps only with the refresh byte
    EXPECT_EQ(sent(1).ctx.lun, 9);
    EXPECT_EQ(sent(1).ctx.ldev, 0x0102);
    EXPECT_EQ(cmd(1)[144], 0);           // no credentials
    // Another login's words: refused.
    g_replies.push_back([](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b) + 16, 0x0103);
        wire_bytes(c->blk.b)[20] = 5;
        return 0;
    });
    // The call returns 0 although the login is refused, because the exchange itself worked. A
    // caller has to look at the status as well.
    ASSERT_EQ(req_get_usr_auth_getauthstat_verify("t", 1, &a), 0);
    EXPECT_EQ(a.status, 5);

    // Logout.
    req_set_usr_auth_logoutauth("t", 1, &a);
    // Index 3 follows the login and the two verify requests.
    EXPECT_EQ(sent(3).ctx.opcode, 247);
    EXPECT_EQ(sent(3).ctx.port, 1);
    EXPECT_EQ(cmd(3)[2], 4);
}

TEST_F(Req, LocksAndRequestIdsInNoExecuteMode) {
    req.run_flags = CFG_RF_NOEXE;
    req.automatic_unlock = 0x05000010;
    cb.ldev_rsgid = 12;
    // Nothing is sent, yet the reply area holds the block that would have gone out, which lets the
    // following lines check its contents.
    EXPECT_EQ(req_get_usr_auth_rsrcgrplock_lock(&cb, "t"), 0);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(wire_bytes(cb.reply)[2], 2);
    // The unlock time 0x05000010 is stored big-endian from 20, so its first byte is 5.
    EXPECT_EQ(wire_bytes(cb.reply)[20], 5);   // the unlock time's high byte
    EXPECT_EQ(bo::get_be16(wire_bytes(cb.reply) + 16), 12);
    req.cmd_code = CFG_CC_UNLOCK_RSGRP_ALL;
    EXPECT_EQ(req_get_usr_auth_rsrcgrplock_unlock(&cb, "t"), 0);
    EXPECT_EQ(wire_bytes(cb.reply)[2], 5);
    // The forms for all groups send group 0, even though cb.ldev_rsgid is still 12.
    EXPECT_EQ(bo::get_be16(wire_bytes(cb.reply) + 16), 0);
    req.cmd_code = CFG_CC_LOCK_RSGRP_ALL;
    req_get_usr_auth_rsrcgrplock_lock(&cb, "t");
    EXPECT_EQ(wire_bytes(cb.reply)[2], 4);
    // An ID can come only from the manager, so without an exchange the call reports that none is
    // left and does not return a made-up number.
    EXPECT_EQ(req_get_cli_param_getrequestid(&cb, "t"), EX_IDEXHA);
    EXPECT_TRUE(g_sent.empty());

    // Sent: the ID goes to field 45; the pool list stays as it was.
    req.run_flags = 0;
    cb.pool_list = nullptr;
    // One ID is reported at 18 and its value follows at 20.
    g_replies.push_back([](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b) + 18, 1);
        bo::put_be32(wire_bytes(c->blk.b) + 20, 0xCAFE0001);
        return 0;
    });
    ASSERT_EQ(req_get_cli_param_getrequestid(&cb, "t"), 0);
    EXPECT_EQ((uint32_t)cb.request_id, 0xCAFE0001u);
    EXPECT_EQ(cb.pool_list, nullptr);
    EXPECT_EQ(memcmp(cmd() + 16, "\x00\x01", 2), 0);
    // A successful exchange that brings no ID. The result has to come from the count in the reply,
    // not from the result of the exchange.
    g_replies.push_back([](pprc_cmd_t *) { return 0; });
    EXPECT_EQ(req_get_cli_param_getrequestid(&cb, "t"), EX_IDEXHA);
    EXPECT_EQ(g_log.find("GETREQUESTID"), std::string::npos);   // no line for an exhausted pool
}

TEST_F(Req, LoginWaitPollsUntilTheTimeOut) {
    static usr_auth_t a;
    memset(&a, 0, sizeof a);
    // Result 1 means that the authentication is still running, and the handle identifies the login
    // to the polls.
    auto in_progress = [](pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b) + 16, 0x0101);
        wire_bytes(c->blk.b)[20] = 1;
        return 0;
    };
    // More replies than the wait can use. On an empty queue the fake would return the request
    // unchanged, and the login would no longer look unfinished.
    for (int i = 0; i < 50; i++) g_replies.push_back(in_progress);
    // The limit is counted in hundredths of a second, so 40 is 0.4 s and the 1000 used below is 10
    // s.
    EXPECT_EQ(auth_login_wait("t", 0, &a, 40), EX_EWSTOT);   // 0.4 s, polls every 0.3 s
    EXPECT_EQ(lines("authentication is timeout.\n"), 1u) << g_log;
    // The login itself and at least one poll. The exact number depends on timing, so it is not
    // checked.
    EXPECT_GE(g_sent.size(), 2u);
    EXPECT_EQ(cmd(1)[144], 0);   // the polls are status requests
    // A poll that fails ends the wait with its result.
    g_replies.clear();
    g_sent.clear();
    // The wait that timed out left handle 0x0101 in the record. The next one starts without it.
    a.handle = 0;
    g_replies = {in_progress, [](pprc_cmd_t *) { return -35; }};
    EXPECT_EQ(auth_login_wait("t", 0, &a, 1000), -35);
    // Finished on the second poll.
    g_replies = {in_progress, in_progress, [](pprc_cmd_t *c) {
                     wire_bytes(c->blk.b)[20] = 0;
                     return 0;
                 }};
    a.handle = 0;
    EXPECT_EQ(auth_login_wait("t", 0, &a, 1000), 0);
    EXPECT_EQ(a.status, 0);
}

struct Ctqm : Req {
    void SetUp() override {
        // The base set-up comes first: it installs the fake manager and empties the recorded
        // blocks.
        Req::SetUp();
        memset(&v, 0, sizeof v);
        memset(&opt, 0, sizeof opt);
        memset(&g, 0, sizeof g);
        strcpy(v.dev_name, "dev1");
        // The addresses of the local and the remote half differ, so a request that reads a field
        // from the wrong half is caught.
        v.l_serial = 100;
        v.l_port = 10001;
        v.l_target = 2;
        v.l_lun = 3;
        v.l_mu = 0;
        bo::put_be16(wire_bytes(v.l_ldev_blk) + 2, 0x0A0B);
        v.l_slpr = 4;
        v.l_fctbl = -1;
        v.l_unit = 0;
        v.l_raid_type = 1;
        v.r_serial = 200;
        v.r_port = 7;
        v.r_target = 8;
        v.r_lun = 9;
        v.r_mu = 1;
        bo::put_be16(wire_bytes(v.r_ldev_blk) + 2, 0x0C0D);
        v.r_slpr = 5;
        v.r_fctbl = 3;
        v.r_unit = 6;
        v.r_raid_type = 2;
        v.copy_kind = 1;
        // The group refers to the record and the options by pointer, so a test can change v or opt
        // after the set-up and the next request sees it.
        g.devs = &v;
        g.dev_count = 1;
        g.opt = &opt;
        g.cmd_name = "vpsplit";
        strcpy(g.group_name, "grpA");
    }
    // Static, so its contents outlast a test. SetUp clears it each time.
    static pairvol_t v;
    pairopt_t opt;
    grpctx_t g;
};
pairvol_t Ctqm::v;

TEST_F(Ctqm, OrdersAndTheirForms) {
    ASSERT_EQ(req_setctqmorder_ord6(&g, 0), 0);
    const lcmd_block_t &m = sent();
    EXPECT_EQ(m.ctx.opcode, 39);
    EXPECT_STREQ(m.ctx.devname, "dev1");
    EXPECT_EQ(m.ctx.serial, 100);
    EXPECT_EQ(m.ctx.port, 10001);
    EXPECT_EQ(m.ctx.ldev, 0x0A0B);
    EXPECT_EQ(m.ctx.flags, 0x21);
    EXPECT_EQ(m.ctx.slpr, 4);
    EXPECT_EQ(m.ctx.raidtype, 1);
    // The order number is big-endian in the first two bytes. Order 6 has 2 at offset 4 and FF in
    // the four bytes after it, where order 5 puts its argument and order 8 has zeros.
    EXPECT_EQ(memcmp(wire_bytes(m.ctx.blk.b), "\x00\x06\x00\x00\x02\xFF\xFF\xFF\xFF\x00", 10), 0);
    req_setctqmorder_ord8(&g, 0);
    EXPECT_EQ(memcmp(cmd(1), "\x00\x08\x00\x00\x00\x00\x00\x00\x00", 9), 0);
    req_setctqmorder_ord5(&g, 0, 0x11223344u);
    // The argument 0x11223344 is stored big-endian at 5 to 8.
    EXPECT_EQ(memcmp(cmd(2), "\x00\x05\x00\x00\x00\x11\x22\x33\x44", 9), 0);

    // Remote: the group names the route; the remote half's address, the same flags byte.
    ASSERT_EQ(req_setctqmorder_ord6_remote(&g, 0), 0);
    // The block is read through the remote type, because sent() would interpret it as a local one
    // and take the fields from the wrong offsets.
    const Sent &s = g_sent.back();
    ASSERT_EQ(s.type, R_CMD);
    const rcmd_block_t &r = *reinterpret_cast<const rcmd_block_t *>(s.blk.data());
    EXPECT_STREQ(r.rgroup, "grpA");
    EXPECT_EQ(wire_bytes(r.resv)[0], 0);
    EXPECT_EQ(r.ctx.serial, 200);
    EXPECT_EQ(r.ctx.port, 7);
    EXPECT_EQ(r.ctx.targ, 8);
    EXPECT_EQ(r.ctx.lun, 9);
    EXPECT_EQ(r.ctx.mu, 1);
    EXPECT_EQ(r.ctx.ldev, 0x0C0D);
    EXPECT_EQ(r.ctx.flags, 0x21);
    EXPECT_EQ(r.ctx.slpr, 5);
    EXPECT_EQ(r.ctx.fctbl, 3);
    EXPECT_EQ(r.ctx.unit, 6);
    EXPECT_EQ(r.ctx.raidtype, 2);
    EXPECT_EQ(memcmp(wire_bytes(r.ctx.blk.b), "\x00\x06\x00\x00\x02\xFF\xFF\xFF\xFF", 9), 0);

    // No-send: the orders return 0 at once; the reads are sent anyway.
    opt.flags = POPT_NOSEND;
    // Earlier requests in this test stay recorded, so the checks compare against this number and
    // not against 0.
    size_t n = g_sent.size();
    EXPECT_EQ(req_setctqmorder_ord5_remote(&g, 0, 1), 0);
    EXPECT_EQ(g_sent.size(), n);
    req_getctqmdata(&g, 0);
    EXPECT_EQ(g_sent.size(), n + 1);
}

TEST_F(Ctqm, DataReadsKeepTheirOwnRecord) {
    // The two halves keep separate data. The marker shows that neither the remote read nor the
    // failed local read touches the local half.
    memset(wire_bytes(v.l_ctqm_data), 0x33, sizeof v.l_ctqm_data);
    g_replies.push_back([](pprc_cmd_t *c) {
        memset(wire_bytes(c->blk.b), 0x77, 512);
        return 0;
    });
    ASSERT_EQ(req_getctqmdata_remote(&g, 0), 0);
    EXPECT_EQ(wire_bytes(v.r_ctqm_data)[405], 0x77);
    EXPECT_EQ(wire_bytes(v.l_ctqm_data)[0], 0x33);
    g_replies.push_back([](pprc_cmd_t *) { return -35; });
    EXPECT_EQ(req_getctqmdata(&g, 0), -35);
    EXPECT_EQ(wire_bytes(v.l_ctqm_data)[0], 0x33);
    EXPECT_EQ(lines("[vpsplit] L_CMD(GETCTQMDATA) ERROR :rc = -35\n"), 1u);
    g_replies.push_back([](pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[405] = 1;
        return 0;
    });
    // The exchange succeeds and the 1 at byte 405 of the data makes the volume invalid for this
    // form. No exchange failed, so no error line is logged.
    EXPECT_EQ(req_getctqmdata_lk(&g, 0), EX_INVVOL);
    EXPECT_EQ(sent(2).ctx.opcode, 17);
    EXPECT_EQ(lines("GETCTQMDATA/LK"), 0u);
}

TEST(UnitRing, FindSeqEntry) {
    unit_node_t head, a{}, b{};
    // The head is a sentinel and not a unit. It must be initialised before a search, since even an
    // empty ring is walked from it.
    unit_ring_init(&head);
    EXPECT_EQ(find_seq_entry(&head, 5, 0, 0), nullptr);
    a.serial = 5;
    a.jnl_flag = 1;
    a.jnl_id = 3;
    b.serial = 5;
    b.jnl_flag = 0;
    head.next = &a;
    a.next = &b;
    // The ring has to close on the head, which is how a search knows that it has seen each entry.
    b.next = &head;
    EXPECT_EQ(find_seq_entry(&head, 5, 1, 3), &a);
    // 259 is 0x103, and its low byte is 3. The journal number is matched on that byte alone, so
    // 259 finds the entry with number 3.
    EXPECT_EQ(find_seq_entry(&head, 5, 1, 259), &a);
    EXPECT_EQ(find_seq_entry(&head, 5, 0, 3), &b);
    EXPECT_EQ(find_seq_entry(&head, 5, 0, 99), &b);   // no journal: any number
    EXPECT_EQ(find_seq_entry(&head, 5, 1, 4), nullptr);
    EXPECT_EQ(find_seq_entry(&head, 6, 0, 0), nullptr);
}

// ---- user files ------------------------------------------------------------------------

struct UserFile : ::testing::Test {
    void SetUp() override {
        // An array and not a string literal, because mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/klivm_usrXXXXXX";
        root = mkdtemp(tmpl);
        setenv("KLIVM_ROOT", root.c_str(), 1);
        // A client identity left in the environment would replace the uid in the file's path,
        // which the tests compare with geteuid().
        unsetenv("KLIVC_AUTH_UID");
        dg_set_hooks(log_hook, log_discard);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string root;
};

TEST_F(UserFile, SaveLoadAndRefusals) {
    static usr_auth_t a, b;
    memset(&a, 0, sizeof a);
    a.serial = 64016;
    a.handle = 0x101;
    a.incarnation = 1;
    a.rsrc_bitmap[1] = 0x40;
    // The result is the number of bytes written. 0 means that nothing was saved.
    ASSERT_EQ(usr_file_save(64016, &a), 464);
    char path[256];
    ASSERT_TRUE(usr_file_path(64016, path, sizeof path));
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 464);
    // In the user's own folder, named by his uid, in the shared folder.
    std::string dir(path, strrchr(path, '/'));
    EXPECT_EQ(dir, root + "/KLIVM/usr/var/" + std::to_string(geteuid()));
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((root + "/KLIVM/usr/var").c_str(), &st), 0);
    // Sticky, with write and search but no read for others: other users can create their own
    // folder here but cannot list the folder or remove another user's entries.
    EXPECT_EQ(st.st_mode & 07777, 01733u);
    ASSERT_EQ(usr_file_load(64016, &b), 464);
    EXPECT_EQ(b.handle, 0x101);
    EXPECT_STREQ(b.path, path);

    std::string content;
    {
        std::ifstream f(path, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Rewrites the existing file in place, so its owner and mode stay as saved and a refusal comes
    // from the content or the size.
    auto write = [&](const std::string &c) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << c;
    };
    // 468 bytes whose words still XOR to 0: accepted; 466: refused by size.
    write(content + std::string(4, '\0'));
    EXPECT_EQ(usr_file_load(64016, &b), 464);
    write(content + std::string(2, '\0'));
    EXPECT_EQ(usr_file_load(64016, &b), 0);
    // One byte changed.
    std::string bad = content;
    // A single flipped bit leaves the XOR of the words non-zero.
    bad[40] ^= 1;
    write(bad);
    EXPECT_EQ(usr_file_load(64016, &b), 0);
    // A file of another user (another path inside, check word matching).
    std::string moved = content;
    // Bytes 12 and 20 are eight apart and so hold the same position in their 32-bit words.
    // Flipping the same bit in both cancels out in the XOR, so the check word still matches and
    // the refusal must come from the path stored inside.
    moved[20] ^= 1;
    moved[12] ^= 1;
    write(moved);
    EXPECT_EQ(usr_file_load(64016, &b), 0);
    // A symbolic link is not followed.
    write(content);
    // The target holds the valid content written just before, so the link itself is the only
    // reason left to refuse the load.
    std::string target = root + "/elsewhere";
    ASSERT_EQ(rename(path, target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), path), 0);
    EXPECT_EQ(usr_file_load(64016, &b), 0);
    usr_file_delete(64016);
    EXPECT_EQ(usr_file_load(64016, &b), 0);

    // A client identity that would leave the directory: no file at all.
    setenv("KLIVC_AUTH_UID", "../x", 1);
    EXPECT_FALSE(usr_file_path(64016, path, sizeof path));
    EXPECT_EQ(usr_file_save(64016, &a), 0);
}

// A save that cannot write the whole file (here a file-size limit of 100
// bytes) fails, and keeps neither a descriptor nor a file beside the name.
TEST_F(UserFile, AFailedSaveKeepsNoDescriptorAndNoFile) {
    static usr_auth_t a;
    memset(&a, 0, sizeof a);
    a.serial = 64016;
    // The iterator holds a descriptor of its own while it counts. It is included both before and
    // after, so the comparison is not affected.
    auto open_fds = [] {
        const std::filesystem::directory_iterator fds("/proc/self/fd");
        return std::distance(begin(fds), end(fds));
    };
    ASSERT_EQ(usr_file_save(64016, &a), 464);   // the folders made
    char path[256];
    ASSERT_TRUE(usr_file_path(64016, path, sizeof path));
    // The file of the first save is removed so that the folder is empty, and whatever is found
    // there later was left by the failed save.
    ASSERT_EQ(unlink(path), 0);
    const auto before = open_fds();
    struct rlimit was, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    // Only the soft limit is lowered. The hard limit stays, which allows the process to raise the
    // soft one again afterwards.
    small = was;
    small.rlim_cur = 100;
    struct sigaction ignore {}, old {};
    // By default the signal ends the process when a write passes the limit. Ignored, it lets write
    // fail with EFBIG and the save handle the error.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = usr_file_save(64016, &a);
    // Limit and signal action are restored before the first check, because they apply to the whole
    // process, including what the test framework may write.
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(open_fds(), before);
    const std::string dir(path, strrchr(path, '/'));
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << std::filesystem::directory_iterator(dir)->path();
}

// Stands in for the query of the attached units: three units with serial numbers 1000 to 1002,
// each marked as one that needs a login.
int three_login_units(int, int unit, auth_unitinfo_t *o) {
    o->serial = 1000 + unit;
    o->uattr = AUTH_UATTR_LOGIN;
    return 0;
}

// Flag 2: one prompt for all arrays; every unit logs in with the answers.
TEST_F(UserFile, AskOnceForThreeArrays) {
    // This fixture does not install the fake manager, so the test sets it here and removes it at
    // its end.
    frame_set_sndrcv(fake_sndrcv);
    g_sent.clear();
    g_replies.clear();
    for (int i = 0; i < 3; i++)
        g_replies.push_back([](pprc_cmd_t *c) {
            // The reply is written over the request, where these bytes hold the start of the
            // scrambled user name. Left in place they would be read as incarnation and result.
            memset(wire_bytes(c->blk.b) + 16, 0, 8);
            bo::put_be16(wire_bytes(c->blk.b) + 16, 0x0200);   // handle; result 0
            return 0;
        });
    auth_set_unitquery(three_login_units);
    const std::string in = root + "/answers";
    {
        std::ofstream f(in);
        f << "bob\nhunter2\n";
    }
    // The prompts read standard input, which stays redirected to this file after the test.
    ASSERT_NE(freopen(in.c_str(), "r", stdin), nullptr);
    usr_auth_t *t = nullptr;
    testing::internal::CaptureStdout();
    int rc = cmddev_auth("t", &t, AUTH_F_ASKONCE, 3, nullptr, nullptr, -1, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    // The prompt appears once for the three units, and neither answer is echoed.
    EXPECT_EQ(out, "User for ALL array : Password : \n");
    ASSERT_EQ(g_sent.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const uint8_t *b = wire_bytes(reinterpret_cast<const lcmd_block_t *>(g_sent[i].blk.data())->ctx.blk.b);
        uint8_t user[64];
        unscramble_field(user, b + 16, 64, b[144]);
        EXPECT_STREQ((char *)user, "bob") << i;
    }
    // Each array's login is in its own user file.
    for (int u = 0; u < 3; u++) {
        char path[256];
        ASSERT_TRUE(usr_file_path(1000 + u, path, sizeof path));
        EXPECT_EQ(access(path, F_OK), 0) << path;
        EXPECT_EQ(t[u].password[0], 0);   // the password does not stay in memory
    }
    auth_set_unitquery(nullptr);
    frame_set_sndrcv(nullptr);
}

// Clear deletes the user files without a request; preset takes a front
// end's login over without reading files.
TEST_F(UserFile, ClearAndPreset) {
    frame_set_sndrcv(fake_sndrcv);
    g_sent.clear();
    auth_set_unitquery(three_login_units);
    static usr_auth_t a;
    memset(&a, 0, sizeof a);
    a.handle = 9;
    for (int u = 0; u < 3; u++) ASSERT_EQ(usr_file_save(1000 + u, &a), 464);
    usr_auth_t *t = nullptr;
    // The last argument picks unit 1: the file of 1001 goes and that of 1000 stays.
    EXPECT_EQ(cmddev_auth_clear("t", &t, 3, 1), 0);
    char path[256];
    usr_file_path(1001, path, sizeof path);
    EXPECT_NE(access(path, F_OK), 0);
    usr_file_path(1000, path, sizeof path);
    EXPECT_EQ(access(path, F_OK), 0);
    EXPECT_TRUE(g_sent.empty());

    ASSERT_EQ(cmddev_auth_preset("t", &t, 3, 0x0777, 3), 0);
    // Byte 63 is the last of the 64 in the authority bitmap, so the preset reaches to its end.
    for (int u = 0; u < 3; u++) EXPECT_EQ(t[u].auth_bitmap[63], 0xFF);
    static usr_auth_t b;
    memset(&b, 0, sizeof b);
    EXPECT_EQ(usr_file_load(1002, &b), 464);   // no file needed
    // Serial number 1002 was saved above with handle 9. Getting 0x0777 shows that the load returns
    // the preset login and not the saved one.
    EXPECT_EQ(b.handle, 0x0777);
    EXPECT_EQ(b.incarnation, 3);
    EXPECT_EQ(b.serial, 1002);
    auth_set_unitquery(nullptr);
    frame_set_sndrcv(nullptr);
}

TEST(AuthRange, FirstAndLastGroup) {
    usr_auth_t *t = usr_auth_table(2);
    int f, l;
    // Without a serial number or any bit set, the range is 0 to 0, which means no group.
    auth_rsrc_range(t, 1, &f, &l);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(l, 0);
    t[1].serial = 1;
    t[1].rsrc_bitmap[0] = 0x80;
    t[1].rsrc_bitmap[1] = 0x40;
    auth_rsrc_range(t, 1, &f, &l);
    // Groups are numbered from 1, starting at the high bit of byte 0. 0x80 in byte 0 is bit 0 and
    // gives 1; 0x40 in byte 1 is bit 9 and gives 10.
    EXPECT_EQ(f, 1);
    EXPECT_EQ(l, 10);
    auth_rsrc_range(t, 2, &f, &l);   // beyond the table
    EXPECT_EQ(f, 0);
    auth_rsrc_range(nullptr, 0, &f, &l);
    EXPECT_EQ(l, 0);
}

TEST(Redact, DumpsBlankCredentialsAndSessionWords) {
    uint8_t img[512], out[512];
    // A non-zero fill, so that a blanked byte stands out as 0. Its bit 0x10 is clear in the flags
    // byte 4, which selects the 8-byte header.
    memset(img, 0xEE, sizeof img);
    img[5] = 244;
    cmdblk_redact(img, 512, out);
    for (int i : {1, 2, 6, 7}) EXPECT_EQ(out[i], 0) << i;
    // The scrambled user name and password, bytes 16 to 143 of the data behind the 8-byte header.
    // The byte after them is kept.
    for (int i = 8 + 16; i < 8 + 144; i++) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[8 + 144], 0xEE);
    img[5] = 212;
    cmdblk_redact(img, 512, out);
    for (int i = 8 + 472; i < 8 + 476; i++) EXPECT_EQ(out[i], 0);
    // These bytes were blanked for opcode 244. Finding 0xEE again shows that the earlier call
    // changed its output and not the image.
    EXPECT_EQ(out[8 + 16], 0xEE);
    img[5] = 219;
    cmdblk_redact(img, 512, out);
    EXPECT_EQ(out[8 + 8], 0);
    EXPECT_EQ(out[8 + 472], 0xEE);
    // The pair orders and the guard write, behind either address header.
    for (int op : {16, 18, 19, 26, 203})
        for (uint8_t flags : {0x40, 0x50}) {
            img[4] = flags;
            img[5] = (uint8_t)op;
            cmdblk_redact(img, 512, out);
            // Flag 0x10 announces the longer address header, which moves the data from 8 to 12.
            // For 0x50 the blanked word is therefore at 480 to 483 and for 0x40 at 476 to 479.
            const int h = flags & 0x10 ? 12 : 8;
            for (int i = h + 468; i < h + 472; i++) EXPECT_EQ(out[i], 0) << op << " " << i;
            // The neighbours on both sides must survive, so a range that is one byte too long or
            // shifted is caught.
            EXPECT_EQ(out[h + 467], 0xEE) << op;
            EXPECT_EQ(out[h + 472], 0xEE) << op;
        }
    // The one-time password of SET_CLI_PARAM/LDEVPROV, and only of that sub-code.
    img[0] = 6;
    img[5] = 245;
    cmdblk_redact(img, 512, out);
    for (int i = 8 + 220; i < 8 + 228; i++) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[8 + 219], 0xEE);
    EXPECT_EQ(out[8 + 228], 0xEE);
    // The same opcode with another sub-code: these bytes are not a password there and stay visible
    // in the dump.
    img[0] = 7;
    cmdblk_redact(img, 512, out);
    EXPECT_EQ(out[8 + 220], 0xEE);
    // The fill is restored so that no earlier flag or sub-code takes part. For an opcode with
    // nothing to hide, the output must equal the whole image.
    img[0] = 0xEE;
    img[4] = 0xEE;
    img[5] = 32;
    cmdblk_redact(img, 512, out);
    EXPECT_EQ(memcmp(img, out, 512), 0);
}

}  // namespace
