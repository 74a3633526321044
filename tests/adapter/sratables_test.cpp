// The adapter's decoders against the printers of the tables they read: a row
// printed by vpshow's, arrquery's and vpsyncwait's own code, cut by the
// adapter's splitter and read back, gives every field where the decoder
// names it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/getldev.h"
#include "commands/activity/pfmopt.h"
#include "commands/events/evtopt.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "display/vpshow.h"
#include "manager/rdevt.h"
#include "manager/waitmsg.h"
#include "platform/byteorder.h"
#include "requests/pairrec.h"
#include "sratables.h"

namespace {

// Runs f while gtest redirects standard output and returns what was written. gtest allows one such
// capture at a time, so f must not call printed itself.
template <typename F>
std::string printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// The printed text cut into lines as the adapter reads a program's output.
std::vector<std::vector<std::string>> lines_of(const std::string &text) {
    // Feeds the string to the splitter one byte per call and gives -1 at its end. It holds a
    // reference, so the text must outlive the reading loop.
    struct src_t {
        const std::string &t;
        size_t pos = 0;
        static int get(void *c) {
            auto *s = static_cast<src_t *>(c);
            // Without the cast, a byte of 0xff in a signed char would come out as -1 and look like
            // the end of the input.
            return s->pos < s->t.size() ? static_cast<unsigned char>(s->t[s->pos++]) : -1;
        }
    } s{text};
    sra_src_t src{src_t::get, &s};
    sra_words_t wl;
    // wl is reused for every line, so each line's words are copied into strings of their own
    // before the next read.
    std::vector<std::vector<std::string>> out;
    while (read_line_words(src, "aksra20", &wl)) out.emplace_back(wl.word, wl.word + wl.count);
    return out;
}

// One printed line, read by the decoder Row.
template <class Row>
Row read_one(const std::string &text, std::vector<std::vector<std::string>> &keep) {
    // The words go into the caller's vector, not a local one, so they are still there when the
    // row's C strings are checked after the return. The next call with the same vector replaces
    // them: finish with one row before reading another.
    keep = lines_of(text);
    Row r{};
    // An ASSERT needs a void function, so a wrong line count is only recorded here. The test below
    // then keeps keep[0] from being touched when nothing was printed, and the caller gets a zeroed
    // row.
    EXPECT_EQ(keep.size(), 1u) << text;
    if (keep.size() == 1) {
        EXPECT_TRUE(r.read(keep[0])) << text;
    }
    return r;
}

// A pair volume of remote copy: P-VOL 100 of 64015 in PAIR, partner 64016
// 200, fence NEVER, consistency group 7, journal 2, AP 1, R/W L/B.
struct Pair {
    std::unique_ptr<pairvol_t> pv = std::make_unique<pairvol_t>();
    Pair() {
        pairvol_t &p = *pv;
        // Whatever the constructor does not set stays 0, including copy_kind and the whole remote
        // half; a test that prints those must fill them in first.
        memset(&p, 0, sizeof p);
        strcpy(p.dev_name, "dev1");
        p.l_serial = 64015;
        p.l_lun = 3;
        p.l_mu = 1;
        // The device block is big-endian: a count of one, then the device number, so 100 is stored
        // as the bytes 00 64.
        bo::put_be16(wire_bytes(p.l_ldev_blk) + GETLDEV_LDEV_COUNT, 1);
        bo::put_be16(wire_bytes(p.l_ldev_blk) + GETLDEV_LDEVS, 100);
        // Rising bytes make a shifted or reordered name visible: 0x50 to 0x57 must print as
        // 5051525354555657, and the sixteen below as 6061 up to 6e6f.
        for (int i = 0; i < 8; i++) wire_bytes(p.l_ldev_blk)[GETLDEV_WWN + i] = static_cast<uint8_t>(0x50 + i);
        for (int i = 0; i < 16; i++) wire_bytes(p.l_ldev_blk)[GETLDEV_LUN_WWN + i] = static_cast<uint8_t>(0x60 + i);
        p.l_status = 1;
        p.l_rawstatus = 2;   // PAIR
        p.l_attr = 0;        // P-VOL
        p.l_fence = 0;       // NEVER
        p.l_partner_serial = 64016;
        p.l_svol_ldev = 200;
        p.l_ctg_flags = 0x01;
        p.l_ctg_id = 7;
        p.l_pair_flags = 0x10;
        p.l_jnl_id = 2;
        // Stored one higher than it is shown: 2 here is expected as 1 in the AP column.
        p.l_ap_plus1 = 2;
        p.l_r_code = 1;   // L
        p.l_w_code = 4;   // B
        p.l_copy_rate = 40;
    }
};

dspopt_t options(uint32_t flags, uint8_t copy_kind = 0) {
    dspopt_t o{};
    o.flags = flags | DSPF_CLI;
    o.copy_kind = copy_kind;
    // Set explicitly, because value-initialisation would leave 0 here, not -1.
    o.cascade_mu = -1;
    return o;
}

// The CLI mode is a global switch of the display code. gtest runs TearDown even after a fatal
// assertion, so the mode does not leak into the tests that use no fixture.
struct SraTablesCli : ::testing::Test {
    void SetUp() override { dsp_set_cli_mode(1); }
    void TearDown() override { dsp_set_cli_mode(0); }
};

TEST_F(SraTablesCli, VpshowRemoteCopyLine) {
    Pair p;
    const dspopt_t o = options(DSPF_WWN | DSPF_EXT);
    std::vector<std::vector<std::string>> keep;
    auto r = read_one<vpshow_cli_row>(printed([&] { print_pairvol_local(p.pv.get(), &o, "G", LINE_PLAIN); }), keep);
    EXPECT_STREQ(r.group, "G");
    EXPECT_STREQ(r.pair_vol, "dev1");
    EXPECT_STREQ(r.side, "L");
    EXPECT_TRUE(r.local());
    EXPECT_STREQ(r.wwn, "5051525354555657");
    EXPECT_STREQ(r.lu, "3");
    EXPECT_STREQ(r.serial, "64015");
    EXPECT_STREQ(r.ldev, "100");
    EXPECT_STREQ(r.vol_attr, "P-VOL");
    EXPECT_STREQ(r.status, "PAIR");
    EXPECT_STREQ(r.fence, "NEVER");
    EXPECT_STREQ(r.peer_serial, "64016");
    EXPECT_STREQ(r.peer_ldev, "200");
    EXPECT_STREQ(r.m, "-");
    EXPECT_STREQ(r.ctg, "7");
    EXPECT_STREQ(r.jid, "2");
    EXPECT_STREQ(r.ap, "1");
    EXPECT_STREQ(r.em, "-");
    EXPECT_STREQ(r.e_serial, "-");
    EXPECT_STREQ(r.e_ldev, "-");
    EXPECT_STREQ(r.lun_wwn, "606162636465666768696a6b6c6d6e6f");
    // The R/W column is optional and null when the line ends before it, so the test stops here if
    // it is absent.
    ASSERT_TRUE(r.rw);
    EXPECT_STREQ(r.rw, "L/B");
    EXPECT_EQ(r.stretched(), 2);   // NEVER, a journal, the write side blocked

    // The remote half: its own side word.
    p.pv->r_serial = 64016;
    // The remote half takes the same codes as the local one: raw status 2 as for PAIR, but
    // attribute 1, which must print as S-VOL where 0 gave P-VOL.
    p.pv->r_status = 1;
    p.pv->r_rawstatus = 2;
    p.pv->r_attr = 1;
    bo::put_be16(wire_bytes(p.pv->r_ldev_blk) + GETLDEV_LDEV_COUNT, 1);
    bo::put_be16(wire_bytes(p.pv->r_ldev_blk) + GETLDEV_LDEVS, 200);
    r = read_one<vpshow_cli_row>(printed([&] { print_pairvol_remote(p.pv.get(), &o, "G", LINE_PLAIN); }), keep);
    EXPECT_TRUE(r.remote());
    EXPECT_STREQ(r.serial, "64016");
    EXPECT_STREQ(r.ldev, "200");
    EXPECT_STREQ(r.vol_attr, "S-VOL");
}

TEST_F(SraTablesCli, VpshowLocalCopyLine) {
    Pair p;
    // The copy kind is set both in the record and in the options below; this layout has its own
    // decoder, with MU and copy mode columns.
    p.pv->copy_kind = 1;
    p.pv->l_rawstatus = 3;   // PSUS
    const dspopt_t o = options(DSPF_WWN | DSPF_EXT, 1);
    std::vector<std::vector<std::string>> keep;
    auto r = read_one<vpshow_lrep_row>(printed([&] { print_pairvol_local(p.pv.get(), &o, "L", LINE_PLAIN); }), keep);
    EXPECT_STREQ(r.group, "L");
    EXPECT_STREQ(r.pair_vol, "dev1");
    EXPECT_TRUE(r.local());
    EXPECT_STREQ(r.wwn, "5051525354555657");
    EXPECT_STREQ(r.lu, "3");
    EXPECT_STREQ(r.mu, "1");
    EXPECT_STREQ(r.serial, "64015");
    EXPECT_STREQ(r.ldev, "100");
    EXPECT_STREQ(r.vol_attr, "P-VOL");
    EXPECT_STREQ(r.status, "PSUS");
    EXPECT_STREQ(r.peer_serial, "64016");
    EXPECT_STREQ(r.peer_ldev, "200");
    EXPECT_STREQ(r.ctg, "7");
    EXPECT_STREQ(r.copy_mode, "S");
    EXPECT_STREQ(r.em, "-");
    EXPECT_STREQ(r.lun_wwn, "606162636465666768696a6b6c6d6e6f");
}

TEST_F(SraTablesCli, VpshowProgressLine) {
    Pair p;
    p.pv->l_rawstatus = 1;   // COPY
    const dspopt_t o = options(DSPF_WWN | DSPF_RATE);
    std::vector<std::vector<std::string>> keep;
    auto r = read_one<vpshow_rate_row>(printed([&] { print_pairvol_local(p.pv.get(), &o, "G", LINE_PLAIN); }), keep);
    EXPECT_STREQ(r.group, "G");
    EXPECT_STREQ(r.pair_vol, "dev1");
    EXPECT_STREQ(r.serial, "64015");
    EXPECT_STREQ(r.ldev, "100");
    EXPECT_STREQ(r.vol_attr, "P-VOL");
    EXPECT_STREQ(r.status, "COPY");
    EXPECT_STREQ(r.fence, "NEVER");
    EXPECT_STREQ(r.copy_rate, "40");
    EXPECT_STREQ(r.peer_ldev, "200");
    EXPECT_STREQ(r.m, "-");
    // The line has exactly one word more than the decoder requires. A successful read alone would
    // not reveal a column added or lost at the end.
    EXPECT_EQ(keep[0].size(), static_cast<size_t>(vpshow_rate_row::REQUIRED) + 1);
}

TEST(SraTables, ArrqueryUnitsAndGroups) {
    pfmopt_t o{};
    qry1_block_t b{};
    // The blanks around the dashes must not survive the splitting: the decoder has to give "---".
    snprintf(b.group, sizeof b.group, "%s", " --- ");
    snprintf(b.host, sizeof b.host, "%s", "hostA");
    snprintf(b.version_text, sizeof b.version_text, "%s", "01-46-03/02");
    b.serial = 64015;
    // Printed as two hex digits each, the first three joined by dashes and the last after a slash:
    // 80-06-22/00.
    const uint8_t version[4] = {0x80, 0x06, 0x22, 0x00};
    memcpy(b.version, version, sizeof version);
    // The field holds 16384 and the row must show 1024, a sixteenth of it.
    b.cache_mb = 16 * 1024;
    char row[256];
    pfm_host_row(o, 1, b, row, sizeof row);
    std::vector<std::vector<std::string>> keep;
    auto u = read_one<arrquery_unit_row>(row, keep);
    EXPECT_STREQ(u.no, "1");
    EXPECT_STREQ(u.group, "---");
    EXPECT_STREQ(u.host, "hostA");
    EXPECT_STREQ(u.klivm_ver, "01-46-03/02");
    EXPECT_STREQ(u.uid, "0");
    EXPECT_STREQ(u.serial, "64015");
    EXPECT_STREQ(u.micro_ver, "80-06-22/00");
    EXPECT_STREQ(u.cache_mb, "1024");

    evt_unitinfo_t info{};
    info.raidtype = 0;
    // One number carries both version columns: the high byte 0x0c prints as 12 and the low byte
    // 0x0b as 11.
    info.raidver = 0x0c0b;
    info.maxkliv = 4;
    info.maxlrep = 3;
    pfm_group_row(2, "GA", info, row, sizeof row);
    auto g = read_one<arrquery_group_row>(row, keep);
    EXPECT_STREQ(g.gno, "2");
    EXPECT_STREQ(g.group, "GA");
    EXPECT_STREQ(g.raid_type, "KVN_RAID");
    EXPECT_STREQ(g.iv_h, "12");
    EXPECT_STREQ(g.iv_m, "11");
    EXPECT_STREQ(g.mun_h, "4");
    EXPECT_STREQ(g.mun_m, "3");
}

TEST(SraTables, VpsyncwaitQMarker) {
    wtsyn_block_t b{};
    b.unit = 0;
    b.ctg = 3;
    // The marker column joins both values in hex, two digits of kind and eight of target: 0a and
    // 00000010. With current at 0, the count column shows the same 0x10 in decimal, 16.
    b.kind = 0x0a;
    b.target = 0x10;
    b.current = 0;
    b.state = SYN_DONE;
    b.waiters = 1;
    char row[128];
    // The status column is expected to carry the word passed in here, although the block's state
    // is SYN_DONE.
    evt_syncwait_row(b, "NOWAIT", true, row, sizeof row);
    std::vector<std::vector<std::string>> keep;
    auto q = read_one<vpsyncwait_qm_row>(row, keep);
    EXPECT_FALSE(q.heading());
    EXPECT_STREQ(q.unit, "0");
    EXPECT_STREQ(q.ctg, "3");
    EXPECT_STREQ(q.q_marker, "0a00000010");
    EXPECT_STREQ(q.status, "NOWAIT");
    EXPECT_STREQ(q.q_num, "1");
    EXPECT_STREQ(q.qm_count, "16");
    // The heading line passes read() just as a data row does; only heading() tells them apart, so
    // it has to be asked before the fields are taken as values.
    q = read_one<vpsyncwait_qm_row>(evt_syncwait_heading(true), keep);
    EXPECT_TRUE(q.heading());
}

// A line shorter than its table's rows is none; an optional column past the
// line's end reads as null.
TEST(SraTables, ShortLinesAndTheOptionalColumn) {
    std::vector<std::vector<std::string>> keep = lines_of("a b c\n");
    vpsyncwait_qm_row q{};
    EXPECT_FALSE(q.read(keep[0]));
    std::string line;
    // Each word carries its own position, so a field's value shows which column it was read from:
    // lun_wwn must be w20. The line stops at the last required word, which leaves rw null.
    for (int k = 1; k <= vpshow_cli_row::REQUIRED; k++) line += "w" + std::to_string(k) + " ";
    keep = lines_of(line + "\n");
    vpshow_cli_row r{};
    ASSERT_TRUE(r.read(keep[0]));
    EXPECT_STREQ(r.lun_wwn, "w20");
    EXPECT_EQ(r.rw, nullptr);
    EXPECT_EQ(r.stretched(), 0);
}

}  // namespace
