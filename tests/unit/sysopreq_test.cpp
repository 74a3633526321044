// The system option, migration and local system requests against a
// scripted manager: the local-copy option map, the remote-copy settings by
// the first option given (and the watch times that do not fit their byte),
// the control-unit pages and what a reply beyond their bounds leaves, the
// system option information with its password (scrambled, refused when it
// would not survive, blanked in the block dumps), the migration's questions
// and its start, the entry of the local system information.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "access/klivpprc.h"
#include "cfgfixture.h"
#include "platform/byteorder.h"
#include "requests/migreq.h"
#include "requests/sysopreq.h"
#include "requests/sysreq.h"

namespace {

using cfgfixture::hex;
using fakeframe::fake;

// Fixture for the tests below: a test fills req, calls one request function on cb, then reads the
// bytes the scripted manager recorded. Byte positions in the checks count from the start of the
// block, not of the whole command.
struct Req : cfgfixture::Test {
    void SetUp() override {
        cfgfixture::Test::SetUp();
        // -1 stands for no value given. The mode read further down shows the difference: with -1
        // byte 20 is 1, with 5 it is 2 and byte 23 carries the 5.
        req.lpr_mode = -1;
    }
    void TearDown() override {
        // Frees a list that a test left behind, for instance after a failed ASSERT. A test that
        // frees the list itself has to set the pointer to null, or this would free it twice.
        free(cb.list);
        cfgfixture::Test::TearDown();
    }
    const uint8_t *blk(size_t i) const { return cmd(i); }
    // The bytes of a block from 'from' on that are not 0.
    static int nonzero(const uint8_t *b, size_t from, size_t to) {
        // The range is half open: the byte at 'to' is not counted, so 20 to 276 covers the 256
        // bytes of the option map.
        int n = 0;
        for (size_t i = from; i < to; i++) n += b[i] != 0;
        return n;
    }
};

// The map holds one bit per option from byte 20 on, the highest bit of a byte first. Option id
// sits in byte 20 + id / 8 under the mask 0x80 >> (id % 8): 0 gives byte 20 and 0x80, 2047 gives
// byte 275 and 0x01.
TEST_F(Req, LocalCopyOptionMap) {
    req.data_type = 1;
    req.inflow_ctl = 1;
    // The first and the last option of the map, where an offset wrong by one would leave its 256
    // bytes.
    for (int id : {0, 2047}) {
        fake().sent.clear();
        req.id_num = (uint16_t)id;
        ASSERT_EQ(req_set_cli_param_set_l_sysop(&cb, "t"), 0);
        EXPECT_EQ(ctx(0).port, REQ_SUB_L_SYSOP);
        EXPECT_EQ(blk(0)[2], 3);
        EXPECT_EQ(blk(0)[4], 1);
        EXPECT_EQ(blk(0)[16], 1);
        EXPECT_EQ(blk(0)[17], 1);
        EXPECT_EQ(blk(0)[id == 0 ? 20 : 275], id == 0 ? 0x80 : 0x01);
        // Together with the value checked above, one nonzero byte proves that no other option is
        // switched along with the one asked for.
        EXPECT_EQ(nonzero(blk(0), 20, 276), 1) << id;
    }
    fake().sent.clear();
    req.data_type = 2;
    // The reply is written into the block of the command itself. Option 18 is 2 * 8 + 2, so it is
    // byte 2 of the map under 0x80 >> 2 = 0x20.
    fake().fill = [](size_t, pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[16] = 2;
        wire_bytes(c->blk.b)[20 + 2] = 0x20;   // option 18
    };
    ASSERT_EQ(req_get_cli_param_get_l_sysop(&cb, "t"), 0);
    EXPECT_EQ(blk(0)[2], 1);
    EXPECT_EQ(blk(0)[16], 2);
    EXPECT_EQ(lsysop_type(cb.reply), 2);
    EXPECT_TRUE(lsysop_on(cb.reply, 18));
    EXPECT_FALSE(lsysop_on(cb.reply, 17));
    // 2048 would fall into byte 276, past the map, and has to read as off.
    EXPECT_FALSE(lsysop_on(cb.reply, 2048));
}

// A request carries one setting, named by the selector in byte 4. cfg_set marks an option as
// given, apart from the value in its field, and the marks decide which setting is sent. Times have
// one byte: 255 still fits, while 300 would be cut to 44 and 256 to 0, so both are refused with -3
// before anything is sent.
TEST_F(Req, RemoteCopySettings) {
    struct {
        const char *what;
        std::function<void(ppcfgreq_t &)> set;
        int rc, selector;
        std::function<void(const uint8_t *)> check;
    } cases[] = {
        {"the scope before the watch time",
         [](ppcfgreq_t &r) {
             // Both options are marked on purpose: the scope wins with selector 1, and byte 22,
             // the place of the watch time, stays 0.
             cfg_set(r, pg4_copy_activity_setting);
             r.copy_activity_scope = 2;
             cfg_set(r, pg2_pbw);
             r.pbw_time = 30;
         },
         0, 1, [](const uint8_t *b) { EXPECT_EQ(b[17], 2);
             EXPECT_EQ(b[22], 0); }},
        {"activities of a control unit",
         [](ppcfgreq_t &r) {
             cfg_set(r, pg4_copy_activity);
             r.copy_activity = 0x1234;
             // Control unit 75 is 0x4b, so bytes 18 to 21 read 12 34 for the activities and 00 4b
             // for the unit.
             cfg_set(r, pg4_cu);
             r.cu_number = 75;
         },
         0, 2, [](const uint8_t *b) { EXPECT_EQ(hex(b + 18, 4), "1234004b"); }},
        {"the watch time, every control unit",
         [](ppcfgreq_t &r) {
             // With no control unit marked, bytes 20 and 21 are FF FF for every unit; the third ff
             // is the time 255 itself.
             cfg_set(r, pg2_pbw);
             r.pbw_time = 255;
         },
         0, 3, [](const uint8_t *b) { EXPECT_EQ(hex(b + 20, 3), "ffffff"); }},
        {"a watch time beyond its byte", [](ppcfgreq_t &r) { cfg_set(r, pg2_pbw), r.pbw_time = 300; }, -3, -1, nullptr},
        {"a time of the service message beyond its byte",
         [](ppcfgreq_t &r) { cfg_set(r, pg4_path_blocked_watch_sim), r.pbw_sim_time = 256; }, -3, -1, nullptr},
        {"the time of the service message",
         [](ppcfgreq_t &r) { cfg_set(r, pg4_path_blocked_watch_sim), r.pbw_sim_time = 60; }, 0, 4,
         [](const uint8_t *b) { EXPECT_EQ(b[23], 60); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake().sent.clear();
        // Marks left from the case before could win the choice of the selector, so each case
        // starts from an empty request. The values common to the cases are put in again after it.
        req = ppcfgreq_t{};
        req.vserial = -1;
        req.copy_type = 2;
        c.set(req);
        EXPECT_EQ(req_set_cli_param_set_r_sysop(&cb, "t"), c.rc);
        // A refused request has sent no block, so there is nothing for the checks below to read;
        // the selector -1 of these cases is never compared.
        if (c.rc < 0) {
            EXPECT_TRUE(fake().sent.empty());
            continue;
        }
        ASSERT_EQ(fake().sent.size(), 1u);
        EXPECT_EQ(blk(0)[2], 3);
        EXPECT_EQ(blk(0)[4], c.selector);
        EXPECT_EQ(blk(0)[16], 2);
        c.check(blk(0));
    }
}

TEST_F(Req, RemoteCopyPages) {
    // One page: that of the control unit in the control-unit view, its slot
    // left in count.
    req.pkey = CFG_KEY_CU;
    cfg_set(req, pg4_copy_type);
    req.copy_type = 1;
    req.cu_number = 123;
    // A page holds 50 control units: 123 = 2 * 50 + 23, so page 2 is asked for in mu and slot 23
    // comes back in count.
    ASSERT_EQ(req_get_cli_param_get_r_sysop(&cb, "t"), 0);
    EXPECT_EQ(ctx(0).mu, 2);
    EXPECT_EQ(blk(0)[4], 2);
    EXPECT_EQ(cb.count, 23);

    // Every page into one list: two pages, the second with 7 used entries.
    struct {
        const char *what;
        // used0 is the entry count of page 0 and used1 that of the later pages. fail_at is the
        // index of the command that fails, -1 for none. 256 units need six pages of 50, so a
        // report of 7 is refused; a report of 0 still yields the entries of the page already read.
        int pages, used0, used1, fail_at;
        int rc, count;
        const char *log;
    } cases[] = {
        {"two pages", 2, 50, 7, -1, 0, 57, nullptr},
        {"no page reported", 0, 3, 0, -1, 0, 3, nullptr},
        {"pages beyond 256 control units", 7, 50, 50, -1, -8, 0, "beyond the 6 that 256 control units fill"},
        {"a page with more than 50 used", 2, 50, 51, -1, -8, 0, "51 entries in page 1"},
        {"a failed later page", 2, 50, 7, 1, -35, 0, "L_CMD(GET_CLI_PARAM/GET_R_SYSOP) ERROR :rc = -35"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake starts the command index n at 0 again, which the script below relies on to
        // tell the pages apart.
        fake() = fakeframe::Fake{};
        fakeframe::log_text().clear();
        cb = cfg_cmdblk_t{};
        // The reset of cb has also dropped its link to the request.
        cb.req = &req;
        fake().answer = [&c](size_t n, pprc_cmd_t *x) {
            if ((int)n == c.fail_at) return -35;
            bo::put_be16(wire_bytes(x->blk.b), (uint32_t)c.pages);
            wire_bytes(x->blk.b)[16] = (uint8_t)(n == 0 ? c.used0 : c.used1);
            // Entries are 8 bytes each from byte 20 on, with the control unit first and max_ca at
            // offset 2. Only the first and the last slot of a page are marked, to show where each
            // page lands in the joined list.
            bo::put_be16(wire_bytes(x->blk.b) + 20, (uint32_t)(n * 50));         // the page's first control unit
            bo::put_be16(wire_bytes(x->blk.b) + 20 + 8 * 49 + 2, 900 + (uint32_t)n);
            return 0;
        };
        EXPECT_EQ(req_get_cli_param_get_r_sysop_list(&cb, "t"), c.rc);
        EXPECT_EQ(cb.count, c.count);
        if (c.log) {
            EXPECT_NE(fakeframe::log_text().find(c.log), std::string::npos) << fakeframe::log_text();
            // A failure on any page hands back no list and a count of 0, even when page 0 was read
            // well.
            EXPECT_EQ(cb.list, nullptr);
            continue;
        }
        ASSERT_NE(cb.list, nullptr);
        EXPECT_EQ(blk(0)[4], 2);
        EXPECT_EQ(rsysop_list_entry(cb.list, 49).max_ca, 900);
        if (c.pages == 2) {
            EXPECT_EQ(ctx(1).mu, 1);
            // Whole pages are joined, unused slots included: entry 50 is the first of page 1 and
            // entry 99 its last, readable here although count is 57.
            EXPECT_EQ(rsysop_list_entry(cb.list, 50).cu, 50);
            EXPECT_EQ(rsysop_list_entry(cb.list, 99).max_ca, 901);
        }
        free(cb.list);
        cb.list = nullptr;
    }
}

TEST_F(Req, SystemOptionInformation) {
    cfg_set(req, pg4_system_option_mode);
    req.som_kind = 1;
    cfg_set(req, pg4_mode_id);
    req.mode_id = 0x0102;
    cfg_set(req, pg4_mode);
    req.mode_switch = 1;
    cfg_set(req, pg4_password);
    // The password is exactly eight bytes and is copied without a terminator.
    memcpy(req.otp, "0123abcd", 8);
    ASSERT_EQ(req_set_cli_param_set_sysop_info_set(&cb, "t"), 0);
    EXPECT_EQ(ctx(0).port, REQ_SUB_SYSOP_INFO);
    EXPECT_EQ(blk(0)[4], 7);
    // Two zero bytes, the mode id 01 02 and the switch 01.
    EXPECT_EQ(hex(blk(0) + 40, 5), "0000010201");
    const uint8_t key = blk(0)[67];
    EXPECT_NE(key, 0);
    // Each password byte is mixed with the key from byte 67 by XOR and gets bit 7 set. With a key
    // of 0x55, '0' (0x30) becomes 0x65 and then 0xE5; XOR with the key gives 0xB0, and the mask
    // 0x7F brings back 0x30.
    for (int i = 0; i < 8; i++) {
        EXPECT_GE(blk(0)[56 + i], 0x80) << i;
        EXPECT_EQ((blk(0)[56 + i] ^ key) & 0x7F, (uint8_t)"0123abcd"[i]) << i;
    }
    // The block dumps blank the password of sub-code 31 alone.
    uint8_t img[512] = {}, shown[512];
    img[0] = REQ_SUB_SYSOP_INFO;
    img[5] = 245;
    // In a dump image the block follows an 8-byte header, so block byte 56 is image byte 64. The
    // first header byte holds the sub-code that decides whether anything is blanked.
    memcpy(img + 8, blk(0), 504);
    cmdblk_redact(img, sizeof img, shown);
    for (int i = 56; i < 64; i++) EXPECT_EQ(shown[8 + i], 0) << i;
    EXPECT_EQ(memcmp(shown + 8, img + 8, 56), 0);
    EXPECT_EQ(shown[8 + 67], key);
    img[0] = 30;
    cmdblk_redact(img, sizeof img, shown);
    EXPECT_EQ(shown[8 + 56], img[8 + 56]);

    // A byte with bit 7: nothing sent. Without the mode the password stays.
    fake().sent.clear();
    // Bit 7 is lost on the way back: 0xE1 would return as 0x61, so the password is refused. The
    // literal is split because the hex escape would otherwise take in the letters b, c and d.
    memcpy(req.otp, "0123\xe1" "bcd", 8);
    EXPECT_EQ(req_set_cli_param_set_sysop_info_set(&cb, "t"), -3);
    EXPECT_TRUE(fake().sent.empty());
    // Assigning the whole word drops the mode options but keeps the password marked. Selector 1
    // carries no password, so the bad byte still in otp no longer stops the request, and bytes 56
    // to 67 stay 0, key included.
    req.param_set[3] = pg4_spare_disk_recover.mask | pg4_password.mask;
    req.spare_recover = 2;
    ASSERT_EQ(req_set_cli_param_set_sysop_info_set(&cb, "t"), 0);
    EXPECT_EQ(blk(0)[4], 1);
    EXPECT_EQ(blk(0)[16], 2);
    EXPECT_EQ(nonzero(blk(0), 56, 68), 0);

    // The reads by command code.
    struct {
        cfg_code_t code;
        int lpr;
        int selector;
        const char *bytes16_23;
    } reads[] = {
        {CFG_CC_QRY_SYSOP_DESTAGE, -1, 1, "0007000000000000"},
        {CFG_CC_QRY_SYSOP_MODE, -1, 2, "0000000001000000"},
        {CFG_CC_QRY_SYSOP_MODE, 5, 2, "0000000002000005"},
        {CFG_CC_QRY_SYSOP, 3, 0, "0000000000000003"},
    };
    for (auto &c : reads) {
        fake().sent.clear();
        // The command code alone picks the selector and which fields go out: cu_number 7 is set
        // for every read but appears only in the destage one.
        req.cmd_code = c.code;
        req.lpr_mode = c.lpr;
        req.cu_number = 7;
        ASSERT_EQ(req_get_cli_param_get_sysop_info(&cb, "t"), 0);
        EXPECT_EQ(blk(0)[4], c.selector) << c.code;
        EXPECT_EQ(hex(blk(0) + 16, 8), c.bytes16_23) << c.code;
    }
}

TEST_F(Req, MigrationQuestionsAndStart) {
    req.cu_serial = 64034;
    struct {
        int action;
        bool ifc_y;
        int rc, selector;
    } reads[] = {{CFG_A_CONN, false, 0, 0}, {CFG_A_QRY, false, 0, 1}, {CFG_A_RELOC, false, 0, 2},
                 {CFG_A_RELOC, true, 0, 3},  {CFG_A_SET, false, -8, -1}};
    for (auto &c : reads) {
        fake().sent.clear();
        req.action = c.action;
        // The whole word is assigned, so the mark of an earlier case cannot turn a plain
        // CFG_A_RELOC read (selector 2) into the one with inflow control (selector 3).
        req.param_set[1] = c.ifc_y ? pg2_ifc.mask : 0;
        req.inflow_ctl = c.ifc_y ? 1 : 0;
        EXPECT_EQ(req_get_cli_param_mig_wb2pz(&cb, "t"), c.rc) << c.action;
        if (c.rc < 0) {
            EXPECT_TRUE(fake().sent.empty());
            continue;
        }
        EXPECT_EQ(blk(0)[4], c.selector) << c.action;
        // The serial number is four bytes, high byte first: 64034 is 0xFA22.
        EXPECT_EQ(hex(blk(0) + 16, 4), "0000fa22");
    }
    fake().sent.clear();
    req.action = CFG_A_RELOC;
    req.param_set[1] = pg2_ifc.mask;
    req.inflow_ctl = 1;
    // Ports and addresses are paired by index, and byte 20 of the block holds the number of pairs.
    req.alt_port_count = 2;
    req.alt_ports[0] = 0;
    req.alt_ports[1] = 17;
    req.aip_addr_count = 2;
    snprintf(req.aip_addr_list[0], sizeof req.aip_addr_list[0], "192.0.2.10");
    snprintf(req.aip_addr_list[1], sizeof req.aip_addr_list[1], "2001:db8::1");
    ASSERT_EQ(req_set_cli_param_mig_wb2pz(&cb, "t"), 0);
    EXPECT_EQ(blk(0)[4], 1);
    EXPECT_EQ(blk(0)[20], 2);
    EXPECT_EQ(hex(blk(0) + 24, 8), "00000000c000020a");
    EXPECT_EQ(hex(blk(0) + 56, 8), "1100000120010db8");
    // A bad second address: its place in the log line, nothing sent.
    fake().sent.clear();
    snprintf(req.aip_addr_list[1], sizeof req.aip_addr_list[1], "192.0.2.300");
    // The first address is good, yet nothing goes out: the addresses are checked before the send.
    // The log counts them from 1, so index 1 is reported as [2].
    EXPECT_EQ(req_set_cli_param_mig_wb2pz(&cb, "t"), -3);
    EXPECT_TRUE(fake().sent.empty());
    EXPECT_NE(fakeframe::log_text().find("[t] inet_pton: Unable to resolve '192.0.2.300' as temporary IP address [2]"),
              std::string::npos)
        << fakeframe::log_text();
}

TEST_F(Req, LocalSystemEntry) {
    fake().fill = [](size_t, pprc_cmd_t *c) {
        bo::put_be16(wire_bytes(c->blk.b), 3);
        wire_bytes(c->blk.b)[156] = 150;
    };
    // The last argument is the index of the entry wanted and travels in mu; count comes from the
    // first two bytes of the reply.
    ASSERT_EQ(req_get_cli_param_get_l_sys(&cb, "t", 2), 0);
    EXPECT_EQ(ctx(0).mu, 2);
    EXPECT_EQ(ctx(0).port, REQ_SUB_SYSTEM);
    EXPECT_EQ(blk(0)[4], 0);
    EXPECT_EQ(cb.count, 3);
    lsys_rec_t s;
    lsys_record(cb.reply, &s);
    EXPECT_EQ(s.model, 150);
    // Check-only mode: nothing sent, no entry.
    fake().sent.clear();
    // cb still holds the reply and the count 3 of the read above. Check-only mode has to clear
    // both, or the caller would take the old entry for a new answer.
    req.run_flags = CFG_RF_NOEXE;
    ASSERT_EQ(req_get_cli_param_get_l_sys(&cb, "t", 0), 0);
    EXPECT_TRUE(fake().sent.empty());
    EXPECT_EQ(cb.count, 0);
    EXPECT_EQ(nonzero(wire_bytes(cb.reply), 0, 512), 0);
}

}  // namespace
