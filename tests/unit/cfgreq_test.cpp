// Configuration requests of ports, host groups, names, priority control, LUN
// maps, NVM, system and servers against a scripted manager: the bounds of
// every count a reply gives, what a failing page leaves behind, the address
// texts, the frames of the families, and the dumps that never show a secret.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivpprc.h"
#include "fakeframe.h"
#include "platform/byteorder.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "requests/hgrpreq.h"
#include "requests/inetaddr.h"
#include "requests/iscsitarg.h"
#include "requests/lunreq.h"
#include "requests/nvmreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"
#include "requests/sysreq.h"
#include "requests/wwnlist.h"
#include "requests/wwnreq.h"

namespace {

using fakeframe::fake;

struct Cfg : ::testing::Test {
    fakeframe::Scope scope;
    ppcfgreq_t req{};
    cfg_cmdblk_t cb{};
    void SetUp() override {
        req.vserial = -1;
        cb.req = &req;
    }
    void TearDown() override {
        free(cb.list);
        free(cb.lun_list);
        free(cb.port_list);
    }
    static const uint8_t *blk(size_t i) { return fake().sent.at(i).blk(); }
    static const pprc_cmd_t &ctx(size_t i) { return fake().sent.at(i).ctx(); }
};

// Every reply a count; entries set by the script.
void reply_count(pprc_cmd_t *c, uint32_t count) { bo::put_be32(wire_bytes(c->blk.b) + 20, count); }

TEST_F(Cfg, PortTableBounds) {
    struct {
        int pages;
        uint32_t total;
        int rc;
        size_t sent;
    } const cases[] = {
        {0, 0, -8, 1},      // no pages: nothing to hold the entries
        {10, 300, -8, 1},   // more pages than 256 ports fill
        {1, 31, -8, 1},     // more entries than the pages hold
        {9, 270, 0, 9},     // 256 ports
        {1, 30, 0, 1},
    };
    for (auto &k : cases) {
        fake().sent.clear();
        fake().fill = [&](size_t, pprc_cmd_t *c) {
            wire_bytes(c->blk.b)[0] = (uint8_t)k.pages;
            bo::put_be32(wire_bytes(c->blk.b) + 20, k.total);
        };
        EXPECT_EQ(req_get_lun_port_all(&cb, "t"), k.rc) << k.pages;
        EXPECT_EQ(fake().sent.size(), k.sent) << k.pages;
        if (k.rc == 0) {
            EXPECT_EQ(cb.count, (int)k.total);
            for (size_t i = 0; i < fake().sent.size(); i++) EXPECT_EQ(ctx(i).mu, (int)i);
        }
        free(cb.port_list);
        cb.port_list = nullptr;
    }
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GET_LUN_PORT) ERROR : 0 pages of 0 ports do not fit the port table."),
              std::string::npos)
        << fakeframe::log_text();
}

// A port on the last page is read; one on the page after is refused with
// the maxpage line; port 29 is entry 29 of page 0, port 30 entry 0 of page 1.
TEST_F(Cfg, OnePortOfItsPage) {
    fake().fill = [](size_t, pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[0] = 2;
        for (int i = 0; i < 30; i++) wire_bytes(c->blk.b)[24 + 16 * i + 1] = (uint8_t)(c->mu * 30 + i < 60 ? 2 : 0);
        wire_bytes(c->blk.b)[24 + 16 * 0 + 6] = 3;   // entry 0 of every page: attribute RCU
    };
    req.port = 30;
    EXPECT_EQ(req_get_lun_port(&cb, "t"), 0);
    EXPECT_EQ(ctx(1).mu, 1);
    EXPECT_EQ(cb.port_attr, 3);
    req.port = 29;
    EXPECT_EQ(req_get_lun_port(&cb, "t"), 0);
    EXPECT_EQ(ctx(3).mu, 0);
    EXPECT_EQ(cb.port_attr, 0);
    req.port = 60;
    EXPECT_EQ(req_get_lun_port(&cb, "t"), -51);
    EXPECT_EQ(fake().sent.size(), 5u);
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GET_LUN_PORT) CL4-N  is not supported in this RAID.[maxpage = 1]"),
              std::string::npos)
        << fakeframe::log_text();
}

TEST_F(Cfg, HostGroupAndLunCounts) {
    // 255 host groups at most on a port.
    fake().fill = [](size_t, pprc_cmd_t *c) { reply_count(c, 256); };
    EXPECT_EQ(req_get_lun_grp_ln(&cb, "t"), -8);
    EXPECT_EQ(req_get_lun_grp_ln_iscsiname(&cb, "t"), -8);
    EXPECT_EQ(cb.list, nullptr);
    // A count that fills its pages asks one page more: 60 names, pages 0..2.
    fake().sent.clear();
    fake().fill = [](size_t, pprc_cmd_t *c) { reply_count(c, 60); };
    EXPECT_EQ(req_get_lun_grp_ln(&cb, "t"), 0);
    EXPECT_EQ(fake().sent.size(), 3u);
    EXPECT_EQ(cb.hgname_len, 16);

    // LUNs: the unit's limit, else the LUN numbers there are.
    fake().sent.clear();
    fake().fill = [](size_t, pprc_cmd_t *c) { reply_count(c, 4097); };
    EXPECT_EQ(req_get_lun_hst_list(&cb, "t"), -8);
    req.max_lun = 2048;
    fake().fill = [](size_t, pprc_cmd_t *c) { reply_count(c, 2049); };
    EXPECT_EQ(req_get_lun_hst_list(&cb, "t"), -8);
    EXPECT_EQ(fake().sent.size(), 2u);
    EXPECT_EQ(cb.lun_list, nullptr);

    // One entry an exchange: at most as many as a page index can ask.
    fake().fill = [](size_t, pprc_cmd_t *c) { reply_count(c, 257); };
    EXPECT_EQ(req_get_lun_wwn_chapuser_initiator(&cb, "t"), -8);
    EXPECT_EQ(req_get_ppc_login_ln_iscsiname(&cb, "t"), -8);
    fake().fill = [](size_t, pprc_cmd_t *c) {
        wire_bytes(c->blk.b)[3] = 3;
        reply_count(c, 257);
    };
    EXPECT_EQ(req_get_ppc_login_ln_host_nqn(&cb, "t", 0), -8);
    EXPECT_EQ(req_get_ppc_login_ln_host_nqn(&cb, "t", 256), -3);
}

// A page that fails leaves no list behind, and the one error line.
TEST_F(Cfg, FailedPageFreesTheList) {
    // The script fails every exchange after the first.
    fake().fill = [](size_t, pprc_cmd_t *c) {
        reply_count(c, 100);
        fake().rc = -35;
    };
    cb.lun_list = malloc(8);   // an earlier list the handler still holds
    EXPECT_EQ(req_get_lun_hst_list(&cb, "t"), -35);
    EXPECT_EQ(cb.lun_list, nullptr);
    fake().rc = 0;
    EXPECT_EQ(req_get_lun_wwn(&cb, "t"), -35);
    EXPECT_EQ(cb.list, nullptr);
    const std::string &log = fakeframe::log_text();
    EXPECT_EQ(log.find("[t] L_CMD(GET_LUN_WWN) ERROR :rc = -35"), log.rfind("[t] L_CMD(GET_LUN_WWN) ERROR :rc = -35")) << log;
    EXPECT_NE(log.find("[t] L_CMD(GET_LUN_HST) ERROR :rc = -35"), std::string::npos) << log;
}

TEST(CfgAddr, Texts) {
    fakeframe::Scope scope;
    struct {
        const char *text;
        int fam;    // parse_inet_addr: family, -1 refused
        bool v4;    // parse_ipv4_param takes it
        bool v6;    // parse_ipv6_param takes it
    } const cases[] = {
        {"192.168.0.5", 0, true, false},   {"255.255.255.255", -1, false, false}, {"1.2.3", -1, false, false},
        {"2001:db8::1", 1, false, true},   {"::ffff:1.2.3.4", 1, false, true},    {"auto", -1, false, false},
        {"", -1, false, false},            {"10.0.0.256", -1, false, false},
    };
    for (auto &k : cases) {
        uint8_t fam = 9, a[16] = {}, a4[4] = {}, a6[16] = {};
        EXPECT_EQ(parse_inet_addr(&fam, a, k.text, "L", "t"), k.fam < 0 ? -1 : 0) << k.text;
        if (k.fam >= 0) {
            EXPECT_EQ(fam, k.fam) << k.text;
        }
        EXPECT_EQ(parse_ipv4_param(a4, k.text, "L4", "t"), k.v4 ? 0 : -1) << k.text;
        EXPECT_EQ(parse_ipv6_param(a6, k.text, "L6", "t"), k.v6 ? 0 : -1) << k.text;
    }
    uint8_t mode[17];
    memset(mode, 0xAA, sizeof mode);
    EXPECT_EQ(parse_ipv6_or_auto(mode, "auto", "L", "t"), 0);
    EXPECT_EQ(mode[0], 0);
    EXPECT_EQ(mode[1], 0xAA);   // the address is left alone
    EXPECT_EQ(parse_ipv6_or_auto(mode, "fe80::1", "L", "t"), 0);
    EXPECT_EQ(mode[0], 1);
    EXPECT_EQ(mode[16], 1);
    const std::string &log = fakeframe::log_text();
    EXPECT_NE(log.find("[t] inet_pton: Unable to resolve '255.255.255.255' as L\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[t] Need a valid L4. (parameter:1.2.3)\n"), std::string::npos) << log;
    EXPECT_EQ(req_af_of_platform(2), 0);
    EXPECT_EQ(req_af_of_platform(23), 1);
    EXPECT_EQ(platform_af_of_req(1), 23);
}

// The host-mode option forms of a host group's set; the LU name form; no
// function 0 or 0xFF is ever sent.
TEST_F(Cfg, LunSetForms) {
    req.action = CFG_A_SET;
    req.hgrp_id = 7;
    cfg_set(req, pg1_bit);
    memset(req.hmo_bits, 0x5A, sizeof req.hmo_bits);
    struct {
        uint8_t op;
        size_t first, last;   // option bytes sent at 20 ...
    } const forms[] = {{'s', 20, 52}, {0, 20, 32}, {'r', 20, 20}};
    for (auto &f : forms) {
        req.hmo_op = f.op;
        fake().sent.clear();
        ASSERT_EQ(req_set_lun_hst(&cb, "t"), 0);
        const uint8_t *b = blk(0);
        EXPECT_EQ(b[6], 6);
        for (size_t i = 20; i < 52; i++) EXPECT_EQ(b[i], i < f.last ? 0x5A : 0) << i << " " << int(f.op);
    }
    req.cmd_code = CFG_CC_SET_LUN_NAME;
    req.lun = 12;
    strcpy(req.name, "lu-name");
    fake().sent.clear();
    ASSERT_EQ(req_set_lun_hst(&cb, "t"), 0);
    EXPECT_EQ(blk(0)[6], 7);
    EXPECT_EQ(bo::get_be16(blk(0) + 24), 12u);
    EXPECT_EQ(std::string((const char *)blk(0) + 102), "lu-name");
    for (int a : {0, (int)CFG_A_QRY, (int)CFG_A_EXT, 20}) {
        req.action = a;
        fake().sent.clear();
        EXPECT_EQ(req_set_lun_hst(&cb, "t"), -8) << a;
        EXPECT_EQ(req_set_lun_grp(&cb, "t"), -8) << a;
        EXPECT_TRUE(fake().sent.empty()) << a;
    }
}

// The LUN list honours the block's virtual-serial override once.
TEST_F(Cfg, LunListVirtualSerialOverride) {
    fake().fill = [](size_t, pprc_cmd_t *c) { reply_count(c, 1); };
    cb.vserial_override = 1234;
    cb.ans_serial = 64015;
    ASSERT_EQ(req_get_lun_hst_list(&cb, "t"), 0);
    EXPECT_EQ(cb.vserial_override, 0);
    EXPECT_TRUE(ctx(0).flags & 0x40);
    EXPECT_EQ(pprc_get_tag(&ctx(0)), 1234);
    EXPECT_EQ(ctx(0).serial, 64015);
    cb.vserial_override = -1;
    ASSERT_EQ(req_get_lun_hst_list(&cb, "t"), 0);
    EXPECT_FALSE(ctx(1).flags & 0x40);
    EXPECT_EQ(ctx(1).serial, 64015);
    ASSERT_EQ(req_get_lun_hst_list(&cb, "t"), 0);
    EXPECT_EQ(ctx(2).serial, -1);
}

// Only an iSCSI port gets the target name of a new host group.
TEST_F(Cfg, HostGroupCreateOnAnIscsiPortOnly) {
    req.action = CFG_A_REG;
    strcpy(req.name, "g");
    strcpy(req.iscsi_name, "iqn.x");
    for (int type : {PORT_TYPE_FIBRE, PORT_TYPE_ISCSI}) {
        cb.port_type = type;
        fake().sent.clear();
        ASSERT_EQ(req_set_lun_grp(&cb, "t"), 0);
        EXPECT_EQ(blk(0)[88] != 0, type == PORT_TYPE_ISCSI) << type;
    }
}

TEST_F(Cfg, PpcNameForms) {
    strcpy(req.name, "fifteen-chars-x");
    req.ppc_target = 2;
    ASSERT_EQ(req_ppc_register(&cb, "t"), 0);
    EXPECT_EQ(blk(0)[3], 3);
    EXPECT_EQ(std::string((const char *)blk(0) + 4, 15), "fifteen-chars-x");
    EXPECT_EQ(blk(0)[40], 0);
    strcpy(req.name2, "a-second-name-16");
    ASSERT_EQ(req_ppc_register(&cb, "t"), 0);
    EXPECT_EQ(blk(1)[23], 2);
    EXPECT_EQ(std::string((const char *)blk(1) + 40, 15), "fifteen-chars-x");
    EXPECT_EQ(std::string((const char *)blk(1) + 104, 16), "a-second-name-16");
    EXPECT_EQ(blk(1)[4], 0);
    // Delete: the kind, one name, no second name.
    req.action = CFG_A_DEL;
    ASSERT_EQ(req_ppc_register(&cb, "t"), 0);
    EXPECT_EQ(blk(2)[3], 2);
    EXPECT_EQ(blk(2)[23], 1);
    uint8_t w[8] = {0x21, 0, 0, 0xe0, 0x8b, 0, 0, 0x01};
    EXPECT_STREQ(wwn_to_hex(w), "210000e08b000001");
}

// The iSCSI name of a pseudo WWN: the WWN at 44, selector 3; a name that
// fills its 224 bytes comes back terminated.
TEST_F(Cfg, IscsiNameFromWwnIsAlwaysTerminated) {
    fake().fill = [](size_t, pprc_cmd_t *c) { memset(wire_bytes(c->blk.b) + 56, 'n', 224); };
    const uint8_t w[8] = {0x41, 2, 3, 4, 5, 6, 7, 8};
    memcpy(cb.pseudo_wwn, w, 8);
    memset(cb.tgt_iscsi_name, 'x', sizeof cb.tgt_iscsi_name);
    ASSERT_EQ(req_get_cli_param_iscsi_targ_get_iscsiname_from_wwn(&cb, "t"), 0);
    EXPECT_EQ(ctx(0).opcode, 242);
    EXPECT_EQ(blk(0)[4], 3);
    EXPECT_EQ(memcmp(blk(0) + 44, w, 8), 0);
    EXPECT_EQ(std::string(cb.tgt_iscsi_name), std::string(224, 'n'));
    fake().rc = -9;
    EXPECT_EQ(req_get_cli_param_iscsi_targ_get_iscsiname_from_wwn(&cb, "t"), -9);
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GET_CLI_PARAM/ISCSI_TARG/GET_ISCSINAME_FROM_WWN) ERROR :rc = -9"),
              std::string::npos)
        << fakeframe::log_text();
}

// Secrets: the one-time password and the CHAP fields with bit 7 are refused
// before anything is sent; dumps blank the scrambled fields.
TEST_F(Cfg, SecretsNeverTravelChangedOrShow) {
    memcpy(req.otp, "1a2b3c4\xe4", 8);
    EXPECT_EQ(req_set_cli_param_write_sys(&cb, "t"), -3);
    memcpy(req.otp, "1a2b3c4d", 8);
    req.system_operation = 1;
    ASSERT_EQ(req_set_cli_param_write_sys(&cb, "t"), 0);
    ASSERT_EQ(fake().sent.size(), 1u);
    const uint8_t key = blk(0)[24];
    for (int i = 0; i < 8; i++) EXPECT_EQ((uint8_t)((blk(0)[16 + i] ^ key) & 0x7F), (uint8_t)"1a2b3c4d"[i]);

    req.cmd_code = CFG_CC_SET_WWN_CHAP_SECRET;
    req.action = CFG_A_SET;
    cfg_set(req, pg1_name);
    strcpy(req.chap_user, "chapuser");
    strcpy(req.chap_secret, "s\xe9" "cret");
    EXPECT_EQ(req_set_lun_wwn(&cb, "t"), -3);
    strcpy(req.chap_secret, "s3cr3tkey");
    ASSERT_EQ(req_set_lun_wwn(&cb, "t"), 0);
    ASSERT_EQ(fake().sent.size(), 2u);

    // The device-block images as the manager writes them (8-byte header).
    for (size_t n = 0; n < 2; n++) {
        uint8_t img[512] = {}, shown[512];
        const pprc_cmd_t &c = ctx(n);
        img[0] = (uint8_t)c.port;
        img[5] = c.opcode;
        memcpy(img + 8, wire_bytes(c.blk.b), 504);
        cmdblk_redact(img, sizeof img, shown);
        const size_t from = n == 0 ? 16 : 28, to = n == 0 ? 24 : 252;
        for (size_t i = from; i < to; i++) {
            EXPECT_EQ(shown[8 + i], 0) << n << " " << i;
        }
        if (n == 1) {
            for (size_t i = 284; i < 316; i++) {
                EXPECT_EQ(shown[8 + i], 0) << i;
            }
        }
        EXPECT_EQ(shown[8 + 6], img[8 + 6]);   // the function stays
    }
}

// The command log shows neither the one-time password nor the CHAP user.
TEST(CfgCmdlog, SecretsMasked) {
    const char *words[] = {"arrcfg", "-a", "set", "-o", "wwn", "-pchap", "chapuser", "-ppassword", "1a2b3c4d", "-pname", "x"};
    cmdlog_set_header(nullptr, 11, words);
    const std::string line = dg_ctx()->cmdline;
    EXPECT_EQ(line.find("chapuser"), std::string::npos) << line;
    EXPECT_EQ(line.find("1a2b3c4d"), std::string::npos) << line;
    EXPECT_NE(line.find("-pname x"), std::string::npos) << line;
}

TEST(CfgReplies, Accessors) {
    uint8_t r[512] = {};
    r[40] = 0x10;
    r[42] = 0x40;
    EXPECT_TRUE(user_som_enabled(r, 3));
    EXPECT_TRUE(user_som_enabled(r, 17));
    EXPECT_FALSE(user_som_enabled(r, 4));
    EXPECT_FALSE(user_som_enabled(r, 1024));
    EXPECT_FALSE(user_som_enabled(r, -1));
    // A portion's entry count, held to the room of its kind.
    r[57] = 9;
    EXPECT_EQ(nvm_page_entries(r, NVM_NAMESPACES_PER_PAGE), 9);
    r[57] = 200;
    EXPECT_EQ(nvm_page_entries(r, NVM_NAMESPACES_PER_PAGE), 9);
    EXPECT_EQ(nvm_page_entries(r, NVM_PATHS_PER_PAGE), 110);
    r[57] = 0;
    uint8_t e[229] = {};
    e[2] = 2;
    e[228] = 0x33;
    const char *name = "user";
    for (int i = 0; i < 224; i++) e[4 + i] = (uint8_t)((0x33 ^ (i < 4 ? name[i] : 0)) | 0x80);
    // The list restores the names itself; an entry as the list holds it:
    uint8_t plain[229];
    memcpy(plain, e, sizeof plain);
    for (int i = 0; i < 224; i++) plain[4 + i] = (uint8_t)((e[4 + i] ^ 0x33) & 0x7F);
    chap_ent_t c;
    chap_entry(plain, &c);
    EXPECT_EQ(c.side, 2);
    EXPECT_STREQ(c.user, "user");
}

}  // namespace
