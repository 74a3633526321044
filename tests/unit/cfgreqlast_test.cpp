// The requests of the last error, the SSB message, the APN table, the
// resource-group details and one copy group against a scripted manager:
// their blocks, what they leave, and their failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fakeframe.h"
#include "platform/byteorder.h"
#include "requests/cfglist.h"
#include "requests/lasterr.h"
#include "requests/sysreq.h"

namespace {

// Gives a test one zeroed request joined to one command block, with a scope around the scripted
// manager. A test scripts the manager through fill (edits the answer block), answer (edits it and
// picks the result) or rc (a fixed result), runs a request and then reads back what was sent.
struct LastReq : ::testing::Test {
    fakeframe::Scope scope;
    ppcfgreq_t r{};
    cfg_cmdblk_t cb{};
    void SetUp() override {
        r.vserial = -1;
        cb.req = &r;
    }
    void TearDown() override {
        // A request leaves its list in the command block, so the fixture has to release it. The
        // block starts zeroed, so a test that loads no list passes null to free, which does
        // nothing.
        free(cb.apn_list);
        free(cb.rsgrp_list);
    }
    // at() throws on a missing index, so a request that was not sent ends the test instead of
    // reading past the list. Clearing the list ends the life of the reference.
    const fakeframe::Sent &sent(size_t i) { return fakeframe::fake().sent.at(i); }
    size_t count() { return fakeframe::fake().sent.size(); }
};

TEST_F(LastReq, LastErrorSelectorsAndIds) {
    // Without the request ID option both requests go out with kind 0 and a zero ID. A single ID is
    // sent as it stands, the AUTO value included. For ALL the read still sends the constant
    // itself, while the clear sends zero and tells the cases apart by kind: 2 plain, 3 with
    // forc_on.
    struct {
        uint32_t given;
        bool all;
        int32_t id;
        uint8_t forc;
        int get_kind, clr_kind;
        const char *get_id, *clr_id;
    } cases[] = {
        {0, false, 0, 0, 0, 0, "00000000", "00000000"},
        {pg5_request_id.mask, false, 0x1a2b, 0, 3, 1, "00001a2b", "00001a2b"},
        {pg5_request_id.mask, false, CFG_REQID_AUTO, 0, 3, 1, "fffffffe", "fffffffe"},
        {pg5_request_id.mask, true, CFG_REQID_ALL, 0, 3, 2, "fffffffd", "00000000"},
        {pg5_request_id.mask, true, CFG_REQID_ALL, 1, 3, 3, "fffffffd", "00000000"},
    };
    auto hex4 = [](const uint8_t *p) {
        char b[9];
        snprintf(b, sizeof b, "%08x", bo::get_be32(p));
        return std::string(b);
    };
    for (auto &k : cases) {
        // Emptied for each case, so that index 0 is this case's read and index 1 its clear.
        fakeframe::fake().sent.clear();
        r.param_set[4] = k.given;
        r.request_id_all = k.all;
        r.request_id = k.id;
        r.forc_on = k.forc;
        // The request is reused from case to case, so the mask has to go back to 0 when forc is
        // off.
        r.param_set[2] = k.forc ? pg3_forc.mask : 0;
        ASSERT_EQ(req_get_usr_auth_getlasterr(&cb, "arrcfg"), 0);
        ASSERT_EQ(req_set_usr_auth_clrlasterr(&cb, "arrcfg"), 0);
        ASSERT_EQ(count(), 2u);
        EXPECT_EQ(sent(0).ctx().opcode, 244);
        EXPECT_EQ(sent(0).ctx().port, 3);
        EXPECT_EQ(sent(0).blk()[4], k.get_kind);
        // The ID sits at byte 16 of the read's block but at byte 12 of the clear's.
        EXPECT_EQ(hex4(sent(0).blk() + 16), k.get_id);
        EXPECT_EQ(sent(1).ctx().opcode, 247);
        EXPECT_EQ(sent(1).blk()[4], k.clr_kind);
        EXPECT_EQ(hex4(sent(1).blk() + 12), k.clr_id);
    }
    // Check-only mode: the read goes, the clear does not.
    fakeframe::fake().sent.clear();
    r.run_flags = CFG_RF_NOEXE;
    EXPECT_EQ(req_get_usr_auth_getlasterr(&cb, "arrcfg"), 0);
    EXPECT_EQ(req_set_usr_auth_clrlasterr(&cb, "arrcfg"), 0);
    EXPECT_EQ(count(), 1u);
    // The check-only flag is still set, but since the read is sent even then, the manager's -35
    // comes back unchanged and is logged.
    fakeframe::fake().rc = -35;
    EXPECT_EQ(req_get_usr_auth_getlasterr(&cb, "arrcfg"), -35);
    EXPECT_NE(fakeframe::log_text().find("[arrcfg] L_CMD(GET_USR_AUTH/GETLASTERR) ERROR :rc = -35"), std::string::npos);
}

TEST_F(LastReq, SsbMessage) {
    std::string text(200, 'x');
    bool flag = true;
    // Text and flag are captured by reference, so changing them below changes the next answer.
    // Byte 55 says whether a message is present and the text starts at byte 56.
    fakeframe::fake().fill = [&](size_t, pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[55] = flag;
        memcpy(wire_bytes(c->blk.b) + 56, text.data(), text.size() < 200 ? text.size() : 200);
    };
    const char *t = req_get_usr_auth_getlasterr_ssbmsg("t", 1, 0xB9A0, 0xB9A5);
    // Asserted, because building a std::string from null is undefined.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t), std::string(128, 'x'));   // cut at 128
    const fakeframe::Sent &s = sent(0);
    EXPECT_EQ(s.ctx().opcode, 244);
    EXPECT_EQ(s.ctx().lun, 0xFFFF);
    EXPECT_EQ(s.ctx().ldev, 0xFFFF);
    EXPECT_EQ(s.ctx().unit, 1);
    EXPECT_EQ(s.ctx().flags, 0x20);
    EXPECT_EQ(s.blk()[4], 1);
    // The two codes share one word, the first in the high half: 0xB9A0 and 0xB9A5 give 0xB9A0B9A5.
    EXPECT_EQ(bo::get_be32(s.blk() + 12), 0xB9A0B9A5u);
    // Escape and bell come back as dots while the printable "[2J" stays, so a message cannot drive
    // the terminal. The zero padding ends the text.
    text = "line\x1b[2J\x07";
    text.resize(200, '\0');
    EXPECT_STREQ(req_get_usr_auth_getlasterr_ssbmsg("t", 1, 1, 2), "line.[2J.");
    text.assign(200, '\0');
    EXPECT_EQ(req_get_usr_auth_getlasterr_ssbmsg("t", 1, 1, 2), nullptr);   // flag set, empty text
    // With the flag clear the text is ignored, even though it is full.
    flag = false;
    text.assign(200, 'y');
    EXPECT_EQ(req_get_usr_auth_getlasterr_ssbmsg("t", 1, 1, 2), nullptr);
    fakeframe::fake().rc = -35;
    EXPECT_EQ(req_get_usr_auth_getlasterr_ssbmsg("t", 1, 1, 2), nullptr);
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GET_USR_AUTH/GETLASTERR/SSBMSG) ERROR :rc = -35"), std::string::npos);
}

TEST_F(LastReq, ApnPages) {
    int pages = 2;
    // Each answer repeats the page count in its first two bytes. The request index n goes into the
    // AP number, so an entry shows which page it came from.
    fakeframe::fake().fill = [&](size_t n, pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b), (uint16_t)pages);
        wire_bytes(c->blk.b)[24] = 1;
        bo::put_be16(wire_bytes(c->blk.b) + 26, (uint16_t)(0x100 + n));   // AP number of the page's first entry
    };
    usr_auth_t *t = usr_auth_table(1);
    memset(t, 0, sizeof *t);
    t[0].serial = 1;
    t[0].handle = 0x101;
    t[0].incarnation = 3;
    r.usr_authp = t;
    // The login entry and this number are filled in on purpose: the zero checks below would prove
    // nothing if there were nothing to leave out.
    r.vserial = 258;
    ASSERT_EQ(req_get_apn(&cb, "arrcfg"), 0);
    EXPECT_EQ(cb.apn_count, 60);
    // A page holds 30 entries, so two pages give 60 and entry 30 is the first of page 1, marked
    // 0x100 + 1.
    EXPECT_EQ(apn_entry(cb.apn_list, 30).ap, 0x101);
    EXPECT_TRUE(apn_entry(cb.apn_list, 30).in_use);
    ASSERT_EQ(count(), 2u);
    // No login words, no virtual serial number.
    EXPECT_EQ(sent(1).ctx().mu, 1);
    EXPECT_EQ(sent(1).ctx().lun, 0);
    EXPECT_EQ(sent(1).ctx().ldev, 0);
    EXPECT_EQ(sent(1).ctx().flags, 0x20);
    EXPECT_EQ(bo::get_be32(sent(1).blk() + 508), 0u);
    // A failed second page leaves no list and no count.
    fakeframe::fake().answer = [&](size_t n, pprc_cmd_t *c) {
        // The sent list was not cleared, so this call's pages are requests 2 and 3, and the second
        // one fails.
        bo::put_be16(wire_bytes(c->blk.b), 2);
        return n == 2 ? 0 : -35;
    };
    EXPECT_EQ(req_get_apn(&cb, "arrcfg"), -35);
    EXPECT_EQ(cb.apn_list, nullptr);
    EXPECT_EQ(cb.apn_count, 0);
    // No page: nothing kept, one request.
    fakeframe::fake().answer = nullptr;
    pages = 0;
    fakeframe::fake().sent.clear();
    // A stale count, to show that the call resets it even when there is nothing to read.
    cb.apn_count = 7;
    EXPECT_EQ(req_get_apn(&cb, "arrcfg"), 0);
    EXPECT_EQ(cb.apn_count, 0);
    EXPECT_EQ(count(), 1u);
    // More pages than 4,096 entries fill are not read.
    pages = 500;
    fakeframe::fake().sent.clear();
    EXPECT_EQ(req_get_apn(&cb, "arrcfg"), 0);
    // 136 pages hold 4,080 entries, so page 137 is still needed; its surplus is cut and the count
    // stops at 4,096.
    EXPECT_EQ(count(), 137u);
    EXPECT_EQ(cb.apn_count, 4096);
}

TEST_F(LastReq, ResourceGroupDetails) {
    fakeframe::fake().fill = [](size_t n, pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b), 3);
        bo::put_be16(wire_bytes(c->blk.b) + 16, 14);   // the last entry's number
        wire_bytes(c->blk.b)[18] = (uint8_t)('A' + n);
    };
    ASSERT_EQ(req_get_cli_param_getrsrcgrp_detail(&cb, "arrcfg"), 0);
    // The count is the last entry's number plus one, as numbering starts at 0: 14 gives 15.
    EXPECT_EQ(cb.count, 15);
    auto *list = static_cast<const uint8_t *>(cb.rsgrp_list);
    // Seven entries of 64 bytes make a page, so the third page starts at entry 14, byte 896, and
    // carries 'A' + 2.
    EXPECT_EQ(list[2 * 7 * 64], 'C');
    EXPECT_EQ(sent(0).blk()[2], 1);
    EXPECT_EQ(sent(2).ctx().mu, 2);
    fakeframe::fake().answer = [](size_t n, pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b), 3);
        // Requests 0 to 2 belong to the first call, so index 5 is the last page of this one. Pages
        // already read must not survive as a partial list.
        return n == 5 ? -35 : 0;
    };
    EXPECT_EQ(req_get_cli_param_getrsrcgrp_detail(&cb, "arrcfg"), -35);
    EXPECT_EQ(cb.rsgrp_list, nullptr);
    // A page count beyond the 1,024 groups is refused.
    fakeframe::fake().answer = [](size_t, pprc_cmd_t *c) {
        // 500 pages of seven entries would be 3,500 groups. Unlike the APN table, which is cut at
        // its limit, this one fails.
        bo::put_be16(wire_bytes(c->blk.b), 500);
        return 0;
    };
    EXPECT_EQ(req_get_cli_param_getrsrcgrp_detail(&cb, "arrcfg"), -8);
}

TEST_F(LastReq, OneCopyGroupByName) {
    const std::string forty(40, 'n');
    ASSERT_EQ(req_get_cli_param_ext_getcpygrp_one(&cb, forty.c_str(), "arrcfg"), 0);
    // The 40-character name is cut to 32 bytes at offset 16. The length is given explicitly
    // because a full field has no terminator of its own, and byte 48 shows that nothing spilled
    // over.
    EXPECT_EQ(std::string((const char *)sent(0).blk() + 16, 32), std::string(32, 'n'));
    EXPECT_EQ(sent(0).blk()[48], 0);
    EXPECT_EQ(sent(0).ctx().port, 1);
}

}  // namespace
