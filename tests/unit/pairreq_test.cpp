// The pair change requests (CREATEPAIR, SUSPPAIR, ERASEPAIR), the guard data
// requests and the group checks: what they send and what they refuse,
// through a stand-in for the manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access/usrauth.h"
#include "fakeframe.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/grpctx.h"
#include "requests/guardreq.h"
#include "requests/pairchk.h"
#include "requests/pairreq.h"

namespace {

using fakeframe::fake;
using fakeframe::log_text;

// Group G of two devices: dev1 (LDEV 0x64 of 64015 at port 0, target 0,
// LUN 1, P-VOL) paired with LDEV 0xc8 of 64016 (port 1), dev2 likewise on
// LUN 2; no Fibre address conversion.
class Req : public ::testing::Test {
  protected:
    fakeframe::Scope scope;
    pairopt_t opt[2]{};
    pairvol_t pv[2]{};
    grpctx_t g{};

    void SetUp() override {
        for (pairopt_t &o : opt) {
            o.mu = -1;
            o.pace = 0x83;
            o.seq_base = 1;
            o.sel_mode = 2;
        }
        for (int i = 0; i < 2; i++) {
            pairvol_t &v = pv[i];
            snprintf(v.dev_name, sizeof v.dev_name, "dev%d", i + 1);
            v.l_serial = v.l_own_serial = 64015;
            v.r_serial = v.r_own_serial = 64015;   // the P-VOL's array, as both halves report it
            v.r_serial = 64016;
            v.l_partner_serial = v.r_partner_serial = 64016;
            v.l_port = 0, v.r_port = 1;
            v.l_lun = v.r_lun = i + 1;
            v.l_fctbl = v.r_fctbl = FC_NO_CONVERSION;
            v.l_unit = 0, v.r_unit = 1;
            wire_bytes(v.l_ldev_blk)[1] = wire_bytes(v.r_ldev_blk)[1] = 1;
            wire_bytes(v.l_ldev_blk)[3] = (uint8_t)(0x64 + i);
            wire_bytes(v.r_ldev_blk)[3] = (uint8_t)(0xc8 + i);
            v.l_status = v.r_status = ST_PAIR;
            v.l_rawstatus = v.r_rawstatus = 2;
            v.r_attr = 1;
            v.l_pvol_ldev = v.r_pvol_ldev = 0x64 + i;
            v.l_svol_ldev = v.r_svol_ldev = 0xc8 + i;
            v.l_pvol_lun = v.r_pvol_lun = i + 1;
            v.l_svol_port = v.r_svol_port = 1;
            v.l_svol_lun = v.r_svol_lun = i + 1;
            v.l_ssid_rep = v.r_ssid_rep = 4;
            v.l_partner_ssid = v.r_partner_ssid = 5;
            v.l_mu = v.r_mu = 0;
            v.tag = -1;
        }
        g.dev_count = 2;
        strcpy(g.group_name, "G");
        g.opt = opt;
        g.cmd_name = "vpcreate";
        g.devs = pv;
        g.l_ctg_id = g.r_ctg_id = -1;
        g.rep_index = 255;
        unit_ring_init(&g.l_units);
        unit_ring_init(&g.r_units);
    }
    const uint8_t *sent(size_t n = 0) { return fake().sent.at(n).blk(); }
    std::string hex(const uint8_t *p, size_t n) {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; i++) snprintf(b, sizeof b, "%02x", p[i]), s += b;
        return s;
    }
};

TEST_F(Req, CreateLocalAndRemoteForms) {
    opt[0].op_code = POP_CREATE;
    opt[0].flags = POPT_JIDP;
    opt[0].jid_p = 255;
    ASSERT_EQ(req_createpair(&g, 0), 0);
    const uint8_t *b = sent();
    EXPECT_EQ(fake().sent[0].type, L_CMD);
    EXPECT_EQ(hex(b, 4), "620164c8");
    EXPECT_EQ(hex(b + 4, 12), "f0f0f0f0f0f0f0f6f4f0f1f5");
    EXPECT_EQ(hex(b + 18, 12), "f0f0f0f0f0f0f0f6f4f0f1f6");
    EXPECT_EQ(b[107], 0xFF);   // 255 + 1 wraps to 0, which stands for 255
    EXPECT_EQ(hex(b + 48, 8), "0000010001000100");
    EXPECT_EQ(b[32], 0x83);
    EXPECT_EQ(b[37], 32);      // no unit limit word: 32
    EXPECT_EQ(b[200], 0x80);   // one pair volume
    const pprc_cmd_t &c = fake().sent[0].ctx();
    EXPECT_EQ(c.opcode, OP_CREATEPAIR);
    EXPECT_STREQ(c.devname, "dev1");
    EXPECT_EQ(c.ldev, 0x64);
    EXPECT_EQ(c.flags, 0x20);

    // The remote form: the remote volume is the own one; the P-VOL serial
    // as the local status reported it is the partner's.
    pv[1].r_unit_maxval4 = 2;
    ASSERT_EQ(req_createpair_remote(&g, 1), 0);
    b = sent(1);
    EXPECT_EQ(fake().sent[1].type, R_CMD);
    EXPECT_STREQ(reinterpret_cast<const rcmd_block_t *>(fake().sent[1].bytes.data())->rgroup, "G");
    EXPECT_EQ(hex(b, 4), "6201" "c965");
    EXPECT_EQ(hex(b + 18, 12), "f0f0f0f0f0f0f0f6f4f0f1f5");
    EXPECT_EQ(hex(b + 468, 4), "ffffffff");
    EXPECT_EQ(b[37], 1 / 2 + 1);   // device index / limit word + 1
}

// Addresses as the array takes them: the host-group LUN on a host-group
// port, the Fibre conversion of the target ID, target x 8 + LUN for a loop
// address without a target of its own.
TEST_F(Req, CreateVolumeAddresses) {
    opt[0].op_code = POP_CREATE_NOCOPY;
    struct {
        int port, target, lun, alpa, fctbl;
        uint16_t hg_lun;
        const char *want;
    } cases[] = {
        {20001, 3, 9, 0, 1, 0x123, "01032301"},   // host group 1 of port 1: its LUN
        {1, 3, 9, 0, 1, 0, "01030900"},           // AL-PA 0: as configured
        {1, 3, 9, 0xEF, 100, 0, "01030900"},      // table 100: as configured
        {1, 3, 9, 0xFF, 1, 0, "01030900"},
        {1, 3, 9, 0xEF, 4, 0, "01032100"},        // table 4 has no target: 3 x 8 + 9
        {1, 3, 9, 0xE8, 0, 0, "01010900"},        // the target of AL-PA 0xE8 in table 0
    };
    for (auto &k : cases) {
        fake().sent.clear();
        pv[0].r_port = k.port, pv[0].r_target = k.target, pv[0].r_lun = k.lun, pv[0].r_alpa = k.alpa;
        pv[0].r_fctbl = k.fctbl, pv[0].r_hg_lun = k.hg_lun;
        ASSERT_EQ(req_createpair(&g, 0), 0);
        EXPECT_EQ(hex(sent() + 52, 4), k.want) << k.port << " " << k.alpa << " " << k.fctbl;
    }
}

// Collection mode sends nothing: a create marks the CTQM devices; any other
// operation registers the first device of each unit node, and of the group.
TEST_F(Req, CollectionMode) {
    unit_node_t *n = (unit_node_t *)calloc(1, sizeof(unit_node_t));
    n->serial = 64015;
    n->next = n->prev = &g.l_units;
    g.l_units.next = g.l_units.prev = n;
    g.collect = 1;
    opt[0].op_code = POP_CREATE;
    pv[0].l_ctqm = pv[1].l_ctqm = 1;
    EXPECT_EQ(req_createpair_all(&g), 0);
    EXPECT_EQ(pv[0].l_ctqm_mark + pv[1].l_ctqm_mark, 2);
    EXPECT_EQ(n->rep_taken, 0);
    opt[0].op_code = POP_RESYNC;
    EXPECT_EQ(req_createpair_all(&g), 0);
    EXPECT_EQ(n->rep_taken, 1);
    EXPECT_EQ(n->dev_index, 0);
    EXPECT_EQ(g.rep_set, 1);
    EXPECT_EQ(g.rep_index, 0);
    opt[0].op_code = POP_SPLIT;
    g.rep_index = 7;
    EXPECT_EQ(req_susppair(&g, 1), 0);   // the node is taken: nothing changes
    EXPECT_EQ(n->dev_index, 0);
    EXPECT_EQ(g.rep_index, 7);
    pv[1].l_ctqm = 0;
    g.rep_set = 0;
    EXPECT_EQ(req_erasepair(&g, 1), 0);  // no CTQM: the group's first device
    EXPECT_EQ(g.rep_index, 1);
    EXPECT_EQ(g.split_sent, 0);
    EXPECT_TRUE(fake().sent.empty());
    free(n);
    unit_ring_init(&g.l_units);
}

// Refusals before anything is sent, also in build-only mode.
TEST_F(Req, CreateRefusals) {
    struct Case {
        pop_code_t op;
        int fence;
        uint32_t flags;
        uint8_t lctg, lctqm, rctqm;
        int rc;
        const char *text;
    } cases[] = {
        {POP_CREATE, 4, POPT_JIDS, 0, 0, 0, -2, "vpcreate: cannot get JNLID for P-VOL. Designate P-VOL JNLID with -jp option."},
        {POP_CREATE, 4, POPT_JIDP, 0, 0, 0, -2, "vpcreate: cannot get JNLID for S-VOL. Designate S-VOL JNLID with -js option."},
        {POP_CREATE, 4, 0, 0, 1, 1, -2, "vpcreate: cannot get JNLID for P-VOL and S-VOL on CTQM mode."},
        {POP_CREATE, 0, 0, 0, 1, 0, -40, "[vpcreate] L_CMD(CREATEPAIR) ERROR : Local and Remote CTQM modes are not matched"},
        {POP_RESYNC, 2, POPT_FENCE, 0x80, 0, 0, -34, "vpcreate: cannot change fence level of ASYNC volume."},
        {POP_RESYNC, 4, POPT_FENCE, 0, 0, 0, -3, "vpcreate: cannot change fence level to ASYNC with vpresync."},
        {POP_RESYNC, 2, POPT_FENCE | POPT_CTGFENCE, 0, 0, 0, -34, "cannot change fence level to SYNC-CTG without CTGID."},
        {POP_RESYNC, 2, POPT_FENCE | POPT_CTGFENCE | POPT_CTGID, 1, 0, 0, -34,
         "must not designate CTGID to change fence level of SYNC-CTG volume."},
    };
    for (const Case &k : cases) {
        for (uint32_t nosend : {0u, (uint32_t)POPT_NOSEND}) {
            log_text().clear();
            opt[0].op_code = k.op, opt[0].fence = k.fence, opt[0].flags = k.flags | nosend;
            pv[0].l_ctg_flags = k.lctg, pv[0].l_ctqm = k.lctqm, pv[0].r_ctqm = k.rctqm;
            EXPECT_EQ(req_createpair(&g, 0), k.rc) << k.text;
            EXPECT_NE(log_text().find(k.text), std::string::npos) << log_text();
        }
    }
    EXPECT_TRUE(fake().sent.empty());
    // The new fence level stays in the record when -fg is refused.
    EXPECT_EQ(pv[0].l_fence, 2);
}

// -cto: o-time 0 and an o-time above 255 only for journal volumes.
TEST_F(Req, CopyTimeOuts) {
    opt[0].op_code = POP_CREATE;
    opt[0].flags = POPT_CTO;
    opt[0].cto_ctime = 5, opt[0].cto_rtime = 3;
    ASSERT_EQ(req_createpair(&g, 0), 0);
    EXPECT_EQ(hex(sent() + 90, 5), "c000000503");
    opt[0].cto_otime = 256;
    EXPECT_EQ(req_createpair(&g, 0), -3);
    EXPECT_EQ(fake().sent.size(), 1u);
    pv[0].l_jnl_mode = pv[0].r_jnl_mode = 1;
    ASSERT_EQ(req_createpair(&g, 0), 0);
    EXPECT_EQ(hex(sent(1) + 90, 3), "800100");
}

// Resync of a local copy with and without -restore; a swap: kind 3 and
// fence 0, scope raised by 4, no partner serial and address.
TEST_F(Req, ResyncRestoreAndSwap) {
    pv[0].copy_kind = 1;
    opt[0].op_code = POP_RESYNC;
    ASSERT_EQ(req_createpair(&g, 0), 0);
    EXPECT_EQ(sent()[96], 0);
    opt[0].flags = POPT_RESTORE;
    ASSERT_EQ(req_createpair(&g, 0), 0);
    EXPECT_EQ(sent(1)[96], 1);
    EXPECT_EQ(hex(sent(1) + 48, 8), "0000010001000100");   // the reported volumes
    opt[0].op_code = POP_CREATE;
    ASSERT_EQ(req_createpair(&g, 0), 0);
    EXPECT_EQ(sent(2)[96], 0);

    pv[0].copy_kind = 0;
    opt[0].flags = 0;
    opt[0].fence = 2;
    for (pop_code_t op : {POP_RESYNC_SWAPP, POP_RESYNC_SWAPS}) {
        opt[0].op_code = op;
        fake().sent.clear();
        ASSERT_EQ(req_createpair(&g, 0), 0);
        const uint8_t *b = sent();
        EXPECT_EQ(b[1], 3);
        EXPECT_EQ(b[3], 0);
        EXPECT_EQ(b[42], 4);   // 0, raised by 4
        EXPECT_EQ(hex(b + 18, 14), std::string(28, '0'));
        EXPECT_EQ(hex(b + 52, 4), "00000000");
    }
}

// The journal's resource group must be one of the user's; a group beyond
// the bitmap (1024 and more) never is. Only a unit of the authority table
// is read.
TEST_F(Req, JournalResourceGroup) {
    usr_auth_t *t = usr_auth_table(1);
    ASSERT_NE(t, nullptr);
    t[0].serial = 64015;
    t[0].incarnation = 0x12345;
    t[0].handle = 0x0101;
    t[0].rsrc_bitmap[0] = 0x20;   // group 2
    opt[0].auth = t;
    opt[0].op_code = POP_CREATE;
    opt[0].fence = 4;
    opt[0].flags = POPT_JIDP | POPT_JIDS;
    opt[0].jid_p = 3, opt[0].jid_s = 4;
    for (int group : {3, 1024, 65535, 2}) {
        fake().sent.clear();
        fake().fill = [&](size_t n, pprc_cmd_t *c) {
            if (n == 0) {   // GETJNLGINFO: a journal with its volume 0x1234
                wire_bytes(c->blk.b)[48] = 1;
                bo::put_be16(wire_bytes(c->blk.b) + 52, 0x1234);
            } else if (n == 1) {   // LDEV_MAP of the journal volume
                bo::put_be16(wire_bytes(c->blk.b) + 456, (uint32_t)group);
            }
        };
        EXPECT_EQ(req_createpair(&g, 0), group == 2 ? 0 : -55) << group;
        ASSERT_GE(fake().sent.size(), 2u);
        EXPECT_EQ(fake().sent[0].ctx().opcode, OP_GETJNLGINFO);
        EXPECT_EQ(fake().sent[0].ctx().ldev, 3);
        EXPECT_EQ(fake().sent[1].ctx().opcode, OP_LDEV_MAP);
        EXPECT_EQ(fake().sent[1].ctx().ldev, 0x1234);
    }
    const uint8_t *b = sent(2);
    EXPECT_EQ(hex(b + 468, 4), "23450101");   // the session words
    EXPECT_EQ(b[33], 0x44);
    EXPECT_EQ(b[99], 3);
    EXPECT_EQ(b[100], 4);
    // A unit the table does not hold: no check, no session words.
    pv[0].l_unit = 1;
    fake().sent.clear();
    ASSERT_EQ(req_createpair(&g, 0), 0);
    ASSERT_EQ(fake().sent.size(), 1u);
    EXPECT_EQ(hex(sent() + 468, 4), "00000000");
}

// A virtual LDEV of the partner needs a primary array that knows them.
TEST_F(Req, VirtualLdevSupport) {
    opt[0].op_code = POP_CREATE;
    pv[0].l_vldev_id[0] = 1;
    pv[0].l_vldev_id[4] = 0x77;
    pv[0].r_dkc_ver = 23 << 8;
    EXPECT_EQ(req_createpair_remote(&g, 0), -53);
    EXPECT_NE(log_text().find("[vpcreate] Not support vpcreate with VLDEV because Primary RAID is not support XEWB."),
              std::string::npos);
    pv[0].r_dkc_ver = 24 << 8;
    ASSERT_EQ(req_createpair_remote(&g, 0), 0);
    EXPECT_EQ(sent()[136 + 4], 0x77);
    EXPECT_EQ(hex(sent() + 150, 2), "0064");
}

TEST_F(Req, AllFormsStopAtTheFirstFailure) {
    g.dev_count = 0;
    EXPECT_EQ(req_createpair_all(&g), 0);
    EXPECT_EQ(req_susppair_remote_all(&g), 0);
    EXPECT_EQ(req_erasepair_all(&g), 0);
    EXPECT_TRUE(fake().sent.empty());
    g.dev_count = 2;
    fake().rc = -14;
    EXPECT_EQ(req_susppair_all(&g), -14);
    EXPECT_EQ(fake().sent.size(), 1u);
    EXPECT_NE(log_text().find("[vpcreate] L_CMD(SUSPPAIR) ERROR :rc = -14"), std::string::npos);
}

// Split-Markers: -ms (18, 0x40) and -mscas (26, 0xC0 and the MU#); 32
// characters fill 102..133 without a terminator.
TEST_F(Req, SplitMarkers) {
    opt[0].op_code = POP_SPLIT;
    opt[0].flags = POPT_MARKER;
    memcpy(opt[0].marker, "0123456789abcdefghijklmnopqrstuv", 32);
    opt[0].marker_kind = 1;
    ASSERT_EQ(req_susppair(&g, 0), 0);
    EXPECT_EQ(fake().sent[0].ctx().opcode, 18);
    EXPECT_EQ(sent()[100], 0x40);
    EXPECT_EQ(std::string((const char *)sent() + 102, 32), "0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(sent()[134], 0);
    opt[0].marker_kind = 2;
    opt[0].marker_mun = 3;
    ASSERT_EQ(req_susppair_remote(&g, 0), 0);
    EXPECT_EQ(fake().sent[1].ctx().opcode, 26);
    EXPECT_EQ(sent(1)[100], 0xC0);
    EXPECT_EQ(sent(1)[101], 3);
}

TEST_F(Req, SplitModes) {
    // -C: the pair's copy pace unless -c gives one.
    pv[0].l_copy_pace = 7;
    opt[0].op_code = POP_COPY_SPLIT;
    ASSERT_EQ(req_susppair(&g, 0), 0);
    EXPECT_EQ(sent()[96], 7);
    opt[0].flags = POPT_PACE;
    opt[0].pace = 0x8F;
    ASSERT_EQ(req_susppair(&g, 0), 0);
    EXPECT_EQ(sent(1)[96], 0x8F);

    // -RB of a SYNC-CTG group: back from SSWS, the own volume as the S-VOL.
    opt[0].flags = 0;
    opt[0].op_code = POP_SPLIT_RB;
    opt[0].sel_mode = 1;
    pv[0].l_ctg_flags = 1;
    ASSERT_EQ(req_susppair(&g, 0), 0);
    const uint8_t *b = sent(2);
    EXPECT_EQ(b[41], 0x80);
    EXPECT_EQ(b[42], 0x83);
    EXPECT_EQ(hex(b + 44, 8), "0000000000000100");
    EXPECT_EQ(hex(b + 4, 14), std::string(28, '0'));
    EXPECT_EQ(b[3], 0x64);

    // -l with -RS: S-VOL-side addresses, reported serials and LDEV numbers.
    opt[0].sel_mode = 2;
    pv[0].l_ctg_flags = 0;
    opt[0].op_code = POP_SPLIT_RS;
    opt[0].flags = POPT_LOCAL;
    ASSERT_EQ(req_susppair(&g, 0), 0);
    b = sent(3);
    EXPECT_EQ(b[42], 2);
    EXPECT_EQ(hex(b + 44, 8), "0000000000000100");
    EXPECT_EQ(hex(b + 4, 12), "f0f0f0f0f0f0f0f6f4f0f1f5");
    EXPECT_EQ(hex(b + 2, 2), "64c8");

    // FORCEIOMODE of an S-VOL: the own volume in the partner's positions.
    pv[0].l_attr = 1;
    opt[0].iomd_mode = 2;
    ASSERT_EQ(req_susppair_iomode(&g, 0), 0);
    b = sent(4);
    EXPECT_EQ(b[43], 0x40);
    EXPECT_EQ(b[54], 2);
    EXPECT_EQ(hex(b + 44, 8), "0000000000000100");
}

// split_sent is set before the send: also when the exchange fails or the
// option record keeps the request unsent.
TEST_F(Req, SplitSent) {
    opt[0].op_code = POP_SPLIT;
    pv[0].l_ctg_flags = 0x80;
    fake().rc = -1;
    EXPECT_EQ(req_susppair(&g, 0), -1);
    EXPECT_EQ(g.split_sent, 1);
    g.split_sent = 0;
    fake().rc = 0;
    opt[0].flags = POPT_NOSEND;
    EXPECT_EQ(req_susppair(&g, 0), 0);
    EXPECT_EQ(g.split_sent, 1);
    EXPECT_EQ(fake().sent.size(), 1u);
    // A suspended asynchronous volume needs no further step.
    g.split_sent = 0;
    pv[0].l_status_ext = 0x80;
    EXPECT_EQ(req_susppair(&g, 0), 0);
    EXPECT_EQ(g.split_sent, 0);
}

TEST_F(Req, DeleteForms) {
    struct {
        pop_code_t op;
        uint8_t force;
    } forced[] = {{POP_DELETE, 192}, {POP_DELETE, 128}, {POP_DELETE_SVOL, 128}, {POP_DELETE, 0}};
    for (auto &k : forced) {
        fake().sent.clear();
        opt[0].op_code = k.op, opt[0].force_mode = k.force;
        ASSERT_EQ(req_erasepair(&g, 0), 0);
        EXPECT_EQ(sent()[74], k.force);
        EXPECT_EQ(sent()[1], k.op == POP_DELETE ? 0 : 0x40);
    }
    // -R locally: nothing at 2 and 36..39, the own address at 40..43, the
    // remote volume's serial at 4..15.
    opt[0].op_code = POP_DELETE_SVOL;
    fake().sent.clear();
    ASSERT_EQ(req_erasepair(&g, 0), 0);
    const uint8_t *b = sent();
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(hex(b + 36, 8), "0000000000000100");
    EXPECT_EQ(hex(b + 4, 12), "f0f0f0f0f0f0f0f6f4f0f1f6");
    EXPECT_EQ(hex(b + 33, 1) + hex(b + 3, 1), "0064");
    // -R in the remote form fills both addresses; byte 2 is the local volume's.
    ASSERT_EQ(req_erasepair_remote(&g, 0), 0);
    b = sent(1);
    EXPECT_EQ(hex(b + 36, 8), "0000010001000100");
    EXPECT_EQ(hex(b + 2, 2), "64c8");
    // A whole SYNC-CTG group under CTQM; then one pair volume of it.
    opt[0].op_code = POP_DELETE;
    opt[0].sel_mode = 1;
    pv[0].l_ctg_flags = 1;
    pv[0].l_ctqm = 1;
    pv[0].l_ctg_id = 300;
    pv[0].l_mwx_attr = 1;
    bo::put_be16(wire_bytes(pv[0].l_ldev_blk) + 468, 1023);
    ASSERT_EQ(req_erasepair(&g, 0), 0);
    b = sent(2);
    EXPECT_EQ(b[49], 0xC0);
    EXPECT_EQ(b[32], 0x40);
    EXPECT_EQ(hex(b + 46, 3), "012c2c");
    opt[0].sel_mode = 2;
    ASSERT_EQ(req_erasepair(&g, 0), 0);
    EXPECT_EQ(sent(3)[49], 0x40);
    EXPECT_EQ(sent(3)[32], 0);
    EXPECT_EQ(g.split_sent, 1);
}

// Guard data: the end LBA split at 32 bits, -12 before anything else, a
// retained flag that would be cleared, build-only mode; GETHARDDATA's scan
// form and its tag.
TEST_F(Req, GuardRequests) {
    opt[0].flags = POPT_VCF | POPT_BLKSIZE | POPT_LBA;
    opt[0].vcf_flags = 0x80;
    opt[0].blk_size = 0;
    EXPECT_EQ(req_setharddata(&g, 0), -12);
    opt[0].blk_size = 8;
    opt[0].slba = 16;
    opt[0].elba = 0x123456789ABull;
    ASSERT_EQ(req_setharddata(&g, 0), 0);
    const uint8_t *b = sent();
    EXPECT_EQ(fake().sent[0].ctx().opcode, OP_SETHARDDATA);
    EXPECT_EQ(hex(b, 16), "8000" "000000000010" "456789ab" "08" "00" "0123");
    EXPECT_EQ(hex(b + 20, 4), "01010302");
    EXPECT_EQ(b[28], 14);
    EXPECT_EQ(b[60], 0);

    pv[0].guard_flags = 0xC0;
    pv[0].guard_rflags = 0x80;
    pv[0].guard_rtime = 25;
    opt[0].flags = POPT_GUARD;
    opt[0].guard_type = 0x40;
    EXPECT_EQ(req_setharddata(&g, 0), -48);
    EXPECT_NE(log_text().find("[vpcreate] Retention time is left. :R-time=25, (DRflag=80,inputflag=40)"), std::string::npos);
    opt[0].guard_type = 0xC8;   // keeps the retained flag, adds one
    opt[0].rtime = -1;
    opt[0].flags |= POPT_NOSEND;
    EXPECT_EQ(req_setharddata(&g, 0), 0);
    EXPECT_EQ(fake().sent.size(), 1u);

    fake().fill = [](size_t, pprc_cmd_t *c) {
        uint8_t *r = wire_bytes(c->blk.b);
        r[0] = 0x40;
        bo::put_be16(r + 14, 1);
        bo::put_be32(r + 8, 2);
        bo::put_be32(r + 64, 0xFFFFFFFF);
        bo::put_be32(r + 69, 64015);
        memcpy(r + 297, "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG", 34);
        c->regbyte = 1;
    };
    pairvol_t v{};
    v.tag = 7;
    ASSERT_EQ(req_getharddata_scan(&v, 1, 2, 3, 0, 0, 0x65, 0, "arrguardscan"), 0);
    const pprc_cmd_t &c = fake().sent[1].ctx();
    EXPECT_EQ(c.flags, 0x60);
    EXPECT_EQ(bo::get_be32(wire_bytes(c.blk.b) + 508), 7u);
    EXPECT_EQ(c.serial, -1);
    EXPECT_EQ(c.ldev, 0x65);
    EXPECT_EQ(v.tag, 0);
    EXPECT_EQ(v.guard_enlba, 0x100000002ull);
    EXPECT_EQ(v.guard_rtime, -1);
    EXPECT_EQ(v.l_serial, 64015);
    EXPECT_EQ(strlen(v.l_pair_group), 31u);
    EXPECT_EQ(v.l_ldev_masked, 1);
    ASSERT_EQ(req_getharddata_scan(&v, 1, 2, 3, 0, 0, 0x65, 0, "arrguardscan"), 0);
    EXPECT_EQ(fake().sent[2].ctx().flags, 0x60);   // tag 0 is sent as well
    fake().rc = -10;
    v.guard_bsc_flags = 9;
    EXPECT_EQ(req_getharddata(&g, 0), -10);
    EXPECT_NE(log_text().find("[vpcreate] L_CMD(GETHARDDATA) ERROR :rc = -10"), std::string::npos);
}

// The checks of a device against the options.
TEST_F(Req, FenceTypeAndSizeChecks) {
    // A simplex local volume passes whatever fence was given; an ASYNC pair
    // fails against NEVER.
    pv[0].l_status = ST_SMPL;
    pv[0].l_fence = 2;
    EXPECT_EQ(check_fence_level(&g, 0), 0);
    pv[0].l_status = ST_PAIR;
    pv[0].l_fence = FENCE_ASYNC;
    EXPECT_EQ(check_fence_level(&g, 0), -27);
    EXPECT_NE(log_text().find("devname:dev1, fencelevel: ASYNC , other fencelevel:NEVER "), std::string::npos) << log_text();
    EXPECT_EQ(check_fence_level_all(&g), -27);
    pv[0].l_fence = 0;
    EXPECT_EQ(check_fence_level_all(&g), 0);

    // -vl: one matching side is enough.
    opt[0].vol_side = 1;
    struct {
        int lattr, rattr, rstatus, rc;
    } types[] = {{1, 0, ST_PAIR, -27}, {0, 0, ST_PAIR, 0}, {1, 1, ST_PAIR, 0}, {1, 0, ST_SMPL, 0}};
    for (auto &k : types) {
        pv[0].l_attr = k.lattr, pv[0].r_attr = k.rattr, pv[0].r_status = k.rstatus;
        EXPECT_EQ(check_volume_type(&g, 0), k.rc) << k.lattr << k.rattr;
        EXPECT_EQ(check_volume_type_all(&g), k.rc);
    }
    EXPECT_NE(log_text().find("devname:dev1, local:S-VOL, remote:P-VOL"), std::string::npos);

    // Sizes differing in the high 16 bits only; a missing size falls back to
    // the emulation type and LDEV count.
    bo::put_be16(wire_bytes(pv[0].l_ldev_blk) + 274, 1);
    bo::put_be32(wire_bytes(pv[0].r_ldev_blk) + 276, 0);
    bo::put_be16(wire_bytes(pv[0].r_ldev_blk) + 274, 0);
    bo::put_be32(wire_bytes(pv[0].r_ldev_blk) + 276, 0xFFFFFFFF);
    EXPECT_EQ(check_volume_size(&g, 0), -44);
    EXPECT_NE(log_text().find("localsize(1:0), remotesize(0:ffffffff)"), std::string::npos) << log_text();
    bo::put_be32(wire_bytes(pv[0].r_ldev_blk) + 276, 0);
    strcpy(pv[0].l_emu_type, "EMU-A");
    strcpy(pv[0].r_emu_type, "EMU-A");
    EXPECT_EQ(check_volume_size(&g, 0), 0);
    wire_bytes(pv[0].r_ldev_blk)[1] = 2;
    EXPECT_EQ(check_volume_size(&g, 0), -44);
    EXPECT_NE(log_text().find("local:EMU-A*1, remote:EMU-A*2"), std::string::npos) << log_text();
    EXPECT_STREQ(chk_fence_name(5), "??????");
    EXPECT_STREQ(chk_attr_name(-1), "-----");
}

// The group summaries and the state code table, ASYNC read as NEVER.
TEST_F(Req, GroupSummaries) {
    EXPECT_EQ(get_group_local_status(&g), ST_PAIR);
    EXPECT_EQ(get_group_remote_rawstatus(&g), 2);
    pv[1].l_rawstatus = 12;   // PAIR too by its class
    EXPECT_EQ(get_group_local_rawstatus(&g), 2);
    pv[1].r_rawstatus = 13;
    pv[1].r_attr = 1;         // SSUS on an S-VOL: another class
    EXPECT_EQ(get_group_remote_rawstatus(&g), -27);
    EXPECT_NE(log_text().find("[vpcreate] Inconsist remote pair status: devname:dev2, status:PSUS, other status PAIR"),
              std::string::npos)
        << log_text();
    struct {
        int s0, f0, s1, f1, code;
    } codes[] = {{ST_PAIR, 0, ST_PSUE, 2, 4}, {ST_SMPL, 0, ST_SMPL, 2, 3}, {ST_PAIR, 1, ST_PAIR, 2, 0},
                 {ST_PAIR, FENCE_ASYNC, ST_PSUS, FENCE_ASYNC, 2}, {ST_PAIR, 3, ST_PAIR, 0, 5},
                 {ST_PAIR, 9, ST_PAIR, 0, 5}, {ST_SSUS, 0, ST_PAIR, 0, 5}};
    for (auto &k : codes) {
        pv[0].l_status = k.s0, pv[0].l_fence = k.f0, pv[1].l_status = k.s1, pv[1].l_fence = k.f1;
        EXPECT_EQ(get_group_state_code(&g), k.code) << k.s0 << "/" << k.f0 << " " << k.s1 << "/" << k.f1;
    }
    g.dev_count = 0;
    EXPECT_EQ(get_group_state_code(&g), 0);
}

}  // namespace
