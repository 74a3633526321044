// arrcfg's snapshots and quorum disks end to end: the real arrcfg, a
// manager instance and arraysim (tests/fixtures/cfgsnap/arrays.scn): the
// snapshot views and the status tests, the blocks of every change in
// arraysim's log and the state the array keeps, what lies outside the
// user's resource groups or functions, check-only mode; the quorum disks'
// views and changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

struct Site : cfgsite::Site {
    Site() : cfgsite::Site("tests/fixtures/cfgsnap/arrays.scn", "alice", "s3cret") {}
    Result line(const std::string &l) { return arrcfg(words(l)); }
    void ctl(const std::string &l) { ASSERT_EQ(sim().ctl(l).status, 0) << l; }
    // The state the array keeps, as its state file writes it.
    std::string state() {
        const std::string file = root().file("state.scn");
        EXPECT_EQ(sim().ctl("save " + file).status, 0);
        return slurp(file);
    }
};

const std::string kHead =
    "SnapShot_name                    P/S   STAT  Serial# LDEV#  MU# P-LDEV#  PID    % MODE SPLT-TIME\n";
const std::string kGroupA = "snapA                            -     -       64015     -    -       -    -    - ---- -\n";
const std::string kRow0 =
    "snapA                            P-VOL PSUS    64015   256    0     257    1    0 ---- 5f5e1000\n";
const std::string kRow1 =
    "snapA                            P-VOL PAIR    64015   256    1       -    1    0 ---- -       \n";

}  // namespace

TEST(ArrcfgSnap, Views) {
    Site in;
    Result r = in.line("-a qry -o snap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + kGroupA);
    r = in.line("-a qry -o snap -pldev 256");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + kRow0 + kRow1);
    r = in.line("-a qry -o snap -pldev 257");
    EXPECT_EQ(r.out, kHead + "snapA                            S-VOL PSUS    64015   257    0     256    1    0 ---- 5f5e1000\n");
    r = in.line("-a qry -o snap -pldev 256 -pmun 0 -pcmddev y");
    EXPECT_EQ(r.out, kHead + kRow0.substr(0, kRow0.size() - 9) + "2020-09-13T12:26:40\n");
    // -fx: the LDEVs in hexadecimal; the group's pairs by name.
    r = in.line("-a qry -o snap -pname snapA -fx");
    EXPECT_EQ(r.out, kHead +
                         "snapA                            P-VOL PSUS    64015   100    0     101    1    0 ---- 5f5e1000\n"
                         "snapA                            P-VOL PAIR    64015   100    1       -    1    0 ---- -       \n");
    // The option view: SMPL pairs too, the further columns, the time padded.
    in.ctl("cfg 64015 snap 0x102 0 snapA status=0 b46=2 b47=1 b56=0x01 b57=0x03 b58=2");
    r = in.line("-a qry -o snap -pname snapA -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "% MODE SPLT-TIME           SLU C_LDEV# P R\n")) << r.out;
    // Eight-character times are padded by 11 blanks; C_LDEV# is the field - 1.
    EXPECT_TRUE(has(r.out, "1    0 ---- 5f5e1000            -         - - -\n")) << r.out;
    EXPECT_TRUE(has(r.out, "snapA                            P-VOL SMPL    64015   258    0       -    0    0 ---- -       "
                           "            Y       258 N D\n"))
        << r.out;
    r = in.line("-a qry -o snap -pname snapA");
    EXPECT_FALSE(has(r.out, "SMPL")) << r.out;
    // The status words (UNDEF overflows its column): the modifier, CPYD, the alternative name, a raw
    // status past the table, the W and G letters, copy mode, progress.
    in.ctl("cfg 64015 snap 0x102 0 snapA status=2 b39=2 b37=55 b44=1");
    in.ctl("cfg 64015 snap 0x102 1 snapA status=4 b45=0x20 b35=0x40");
    in.ctl("cfg 64015 snap 0x102 2 snapA status=20");
    in.ctl("cfg 64015 snap 0x102 3 snapA status=5 b40=1 b36=0x80 b41=2");
    r = in.line("-a qry -o snap -pldev 258");
    EXPECT_EQ(r.out, kHead +
                         "snapA                            P-VOL PFUL    64015   258    0       -    0   55 ---C -       \n"
                         "snapA                            P-VOL CPYD    64015   258    1       -    0    0 --W- 00000000\n"
                         "snapA                            P-VOL UNDEF    64015   258    2       -    0    0 ---- -       \n"
                         "snapA                            P-VOL SSWS    64015   258    3       -    0    0 GN-- 00000000\n");
    // A group name with a control character shows it as '.'.
    in.ctl("cfg 64015 snapgrp - namehex=610962");
    r = in.line("-a qry -o snap");
    EXPECT_TRUE(has(r.out, "\na.b                              -     -  ")) << r.out;
    // A name asked that the array does not have.
    r = in.line("-a qry -o snap -pname nosuch");
    EXPECT_EQ(r.status, 205) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(in.cmdlog(), "Snapshotset-name 'nosuch' is not found.")) << in.cmdlog();
}

TEST(ArrcfgSnap, StatusTests) {
    Site in;
    Result r = in.line("-a qry -o snap -pldev 256 -pmun 0 -ptest PSUS");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Every pair shown must pass: MU# 1 is in PAIR.
    r = in.line("-a qry -o snap -pldev 256 -ptest PSUS");
    EXPECT_EQ(r.status, 1) << r.out;
    r = in.line("-a qry -o snap -pldev 256 -ptest PSUS PAIR");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-a qry -o snap -pldev 256 -pmun 1 -ptest PSUS");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.err, "arrcfg: testing condition has failed with exit(1).")) << r.err;
    r = in.line("-a qry -o snap -pldev 256 -pmun 1 -pntest PSUS");
    EXPECT_EQ(r.status, 0) << r.err;
    // Without groups: nothing; a test of a blank status.
    in.ctl("snap del 64015 256 0");
    in.ctl("snap del 64015 256 1");
    in.ctl("snapgrp del 64015 snapA");
    r = in.line("-a qry -o snap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = in.line("-a qry -o snap -ptest PSUS");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "arrcfg: testing condition has failed with exit(1).\n");
    r = in.line("-a qry -o snap -pntest PSUS");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ArrcfgSnap, RegisterMapAndTheOperations) {
    Site in;
    Result r = in.line("-a reg -o snap -pldev 256 -pname snapB -ppid 1 -pcpmd ctg");
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 16, 6), hex_of("snapB") + "00");
    EXPECT_EQ(pbyte(b[0], 79), 0x83);
    EXPECT_EQ(pbyte(b[0], 80), 1);
    EXPECT_EQ(phex(b[0], 108, 4), "0001ffff");
    EXPECT_EQ(phex(b[0], 114, 2), "0001");
    EXPECT_EQ(phex(b[0], 116, 8), "0100ffffffff0000");
    // The array took the lowest free MU#, 2, in a new ctg group.
    EXPECT_TRUE(has(in.state(), "snap 256 2 - grouphex=") || has(in.state(), "snap 256 2 - group=snapB")) << in.state();
    EXPECT_TRUE(has(in.state(), "snapgrp - name=snapB ctg=1")) << in.state();

    // Map: the pair of the group without a partner (MU# 1).
    in.mark();
    r = in.line("-a map -o snap -pldev 256 258 -pname snapA");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(phex(b[0], 114, 10), "000101000001010" "20000");
    in.mark();
    r = in.line("-a map -o snap -pldev 256 -pname snapA");
    EXPECT_EQ(r.status, 254);
    EXPECT_TRUE(in.ops(64015, 245, 5).empty());
    EXPECT_TRUE(has(in.cmdlog(), "Mapping snapshot needs 2 parameters of LDEV#.")) << in.cmdlog();

    // Restore of the group: the suspended pair alone.
    in.mark();
    r = in.line("-a set -o snap -pname snapA -pcpop snaprestore");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 6);
    EXPECT_EQ(pbyte(b[0], 79), 0x83);
    EXPECT_EQ(pbyte(b[0], 81), 1);
    EXPECT_EQ(phex(b[0], 114, 10), "00010100" "0000ffff0000");
    r = in.line("-a qry -o snap -pldev 256 -pmun 0");
    EXPECT_TRUE(has(r.out, " P-VOL PAIR ")) << r.out;

    // Rename by two names: no pair, both names.
    in.mark();
    r = in.line("-a set -o snap -pcpop rename -pname snapA snapC");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 8);
    EXPECT_EQ(phex(b[0], 114, 2), "0000");
    EXPECT_EQ(phex(b[0], 16, 6), hex_of("snapA") + "00");
    EXPECT_EQ(phex(b[0], 378, 6), hex_of("snapC") + "00");
    r = in.line("-a qry -o snap");
    EXPECT_TRUE(has(r.out, "snapC ")) << r.out;
    EXPECT_FALSE(has(r.out, "snapA ")) << r.out;

    // Garbage deletion of a root LDEV.
    in.mark();
    r = in.line("-a set -o snap -pldev 256 -pcpop delete_garbage");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 9);
    EXPECT_EQ(pbyte(b[0], 85), 1);
    EXPECT_TRUE(has(in.state(), "snapgc 256 1")) << in.state();

    // Split of a ctg group of two pairs in PAIR: one SPLIT serves both.
    in.ctl("cfg 64015 snapgrp ctgG ctg=1");
    in.ctl("cfg 64015 snap 0x101 0 ctgG");
    in.ctl("cfg 64015 snap 0x102 0 ctgG");
    in.mark();
    r = in.line("-a set -o snap -pname ctgG -pcpop snapshot");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 7);
    EXPECT_EQ(pbyte(b[0], 80), 1);
    EXPECT_EQ(phex(b[0], 114, 10), "00010101" "0000ffff0000");
    r = in.line("-a qry -o snap -pname ctgG");
    EXPECT_EQ(r.out.find("PAIR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("G--- "), std::string::npos) << r.out;

    // Delete the pair of an LDEV and MU#; the S-VOL side by the LDEV alone.
    in.mark();
    r = in.line("-a del -o snap -pldev 257 -pmun 0");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 2);
    EXPECT_EQ(phex(b[0], 114, 10), "00010101" "0000ffff0000");

    // Check-only mode: the reads, no change.
    in.mark();
    r = in.line("-c noexe -a set -o snap -pname snapC -pcpop snapshot");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(in.ops(64015, 245).empty());
    EXPECT_FALSE(in.ops(64015, 242, 5).empty());
}

// A snapshot group lives while it holds pairs: the create makes it, the
// delete of its last pair takes it away, so nothing is left that no command
// could remove.
TEST(ArrcfgSnap, GroupGoesWithItsLastPair) {
    Site in;
    Result r = in.line("-a reg -o snap -pldev 0x102 -pname snapD -ppid 1");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-a reg -o snap -pldev 0x102 -pname snapD -ppid 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(in.line("-a qry -o snap").out, "snapD ")) << in.line("-a qry -o snap").out;
    r = in.line("-a del -o snap -pldev 0x102 -pmun 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(in.line("-a qry -o snap").out, "snapD "));   // one pair left
    r = in.line("-a del -o snap -pname snapD");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-a qry -o snap");
    EXPECT_EQ(r.out, kHead + kGroupA) << r.out;
    EXPECT_FALSE(has(in.state(), "snapD")) << in.state();
}

// Resync, restore and revert of a whole group pass over its members in SMPL,
// COPY and PAIR: only the suspended member gets its order.
TEST(ArrcfgSnap, GroupResyncPassesOverSimplexMembers) {
    Site in;
    in.ctl("cfg 64015 snapgrp snapR");
    in.ctl("cfg 64015 snap 0x101 0 snapR status=0");
    in.ctl("cfg 64015 snap 0x102 0 snapR status=2");
    in.ctl("cfg 64015 snap 0x100 2 snapR status=4 pool=1 split=1600000000");
    for (const char *op : {"snapresync", "snaprestore", "revert"}) {
        SCOPED_TRACE(op);
        in.mark();
        Result r = in.line(std::string("-a set -o snap -pname snapR -pcpop ") + op);
        EXPECT_EQ(r.status, 0) << r.err << in.cmdlog();
        auto b = in.ops(64015, 245, 5);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(phex(b[0], 114, 6), "00010100" "0002");   // one pair: LDEV 0x100, MU# 2
        in.ctl("cfg 64015 snap 0x100 2 snapR status=4 pool=1 split=1600000000");
    }
}

TEST(ArrcfgSnap, FunctionsAndResourceGroups) {
    Site in;
    // Unit 0 has no login: neither the clone nor the tree deletion.
    Result r = in.line("-a set -o snap -pname snapA -pcpop snapclone");
    EXPECT_EQ(r.status, 210) << r.err;
    r = in.line("-a del -o snap -pldev 256 -pkey opt");
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(in.ops(64015, 245).empty());
    // Unit 1: the tree of an LDEV of group 9.
    r = in.line("-u 1 -a del -o snap -pldev 256 -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = in.ops(64016, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 2);
    EXPECT_EQ(pbyte(b[0], 84), 1);
    EXPECT_EQ(phex(b[0], 114, 10), "00010100" "ffffffff0000");
    // The LDEV's function bits (LDEV_MAP byte 469): an explicit MU# needs
    // 0x80, a read-only split 0x04. (The tree went with its group: the new
    // pair names its pool.)
    in.mark();
    r = in.line("-u 1 -a reg -o snap -pldev 256 -pname snap9 -pmun 3 -ppid 0");
    EXPECT_EQ(r.status, 210) << r.err;
    in.ctl("cfg 64016 ldevmap 256 469=80");
    r = in.line("-u 1 -a reg -o snap -pldev 256 -pname snap9 -pmun 3 -ppid 0");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64016, 245, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 116, 6), "01000003ffff");
    r = in.line("-u 1 -a set -o snap -pldev 256 -pmun 3 -pcpop snapshot -pread_only enable");
    EXPECT_EQ(r.status, 210) << r.err;
    in.ctl("cfg 64016 ldevmap 256 469=84");
    r = in.line("-u 1 -a set -o snap -pldev 256 -pmun 3 -pcpop snapshot -pread_only enable");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64016, 245, 5);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[1], 2), 7);
    EXPECT_EQ(pbyte(b[1], 87), 1);
    // An LDEV of group 5: refused before anything is sent; its group is
    // left out of the list.
    in.mark();
    r = in.line("-u 1 -a map -o snap -pldev 272 273 -pname snap5");
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(in.ops(64016, 245).empty());
    in.ctl("cfg 64016 snap 0x100 1 snap9");
    r = in.line("-u 1 -a qry -o snap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + "snap9                            -     -       64016     -    -       -    -    - ---- -\n");
}

TEST(ArrcfgSnap, ListThatGrowsWhileRead) {
    Site in;
    for (int mu = 2; mu < 10; mu++) in.ctl("cfg 64015 snap 0x102 " + std::to_string(mu) + " snapA");
    Result r = in.line("-a qry -o snap -pname snapA");
    EXPECT_EQ(r.status, 0) << r.err;
    in.ctl("snap-grow 64015 1");
    r = in.line("-a qry -o snap -pname snapA");
    EXPECT_EQ(r.status, 198) << r.out;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgQuorum, ViewsAndChanges) {
    Site in;
    Result r = in.line("-a qry -o qrm");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "QRDID : 1\nLDEV : 4660\nQRP_Serial# : 200001\nQRP_ID : W0L9B\nTimeout(s) : 40\nSTS : NORMAL\n\n"
              "QRDID : 3\nLDEV : 32\nQRP_Serial# : 300002\nQRP_ID : T6\nTimeout(s) : 15\nSTS : BLOCKED\n");
    EXPECT_EQ(in.ops(64015, 242, 28).size(), 32u);
    r = in.line("-a qry -o qrm -pjid 1 -fx");
    EXPECT_TRUE(has(r.out, "LDEV : 1234\n")) << r.out;

    // Unit 1: quorum 2 lies in group 5, hidden from the walk.
    r = in.line("-u 1 -a qry -o qrm");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    in.mark();
    r = in.line("-u 1 -a reg -o qrm -pjid 5 -pcuf 200001 150 0 -prequest_id auto");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(has(r.out, "REQID : ")) << r.out;
    auto b = in.ops(64016, 245, 28);
    ASSERT_EQ(b.size(), 1u);
    const std::string id = r.out.substr(r.out.find(": ") + 2, r.out.find('\n') - r.out.find(": ") - 2);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(std::stoul(phex(b[0], 12, 4), nullptr, 16), std::stoul(id, nullptr, 16));
    EXPECT_EQ(phex(b[0], 16, 2), "0005");
    EXPECT_EQ(phex(b[0], 26, 2), "ffff");
    EXPECT_EQ(pbyte(b[0], 28), 0x96);
    EXPECT_EQ(phex(b[0], 32, 4), "00030d41");
    r = in.line("-u 1 -a qry -o qrm -pjid 5");
    EXPECT_TRUE(has(r.out, "QRDID : 5\nLDEV : 65535\n")) << r.out;
    // Unit 0 has no login: no quorum definition.
    r = in.line("-a reg -o qrm -pjid 6 -pcuf 200001 150 0 -prequest_id auto");
    EXPECT_EQ(r.status, 210) << r.err;

    in.mark();
    r = in.line("-a set -o qrm -pjid 1 -ptime 30");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 28);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(phex(b[0], 20, 2), "001e");
    r = in.line("-a qry -o qrm -pjid 1");
    EXPECT_TRUE(has(r.out, "Timeout(s) : 30\n")) << r.out;

    // Relocation moves the quorum LDEV.
    in.mark();
    r = in.line("-a reloc -o qrm -pjid 1 -pldev 258");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 28);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(phex(b[0], 24, 2), "0102");
    r = in.line("-a qry -o qrm -pjid 1");
    EXPECT_TRUE(has(r.out, "LDEV : 258\n")) << r.out;

    // Delete: an undefined ID sends nothing; one of group 5 is refused;
    // a defined one goes under its request ID.
    in.mark();
    r = in.line("-u 1 -a del -o qrm -pjid 4 -prequest_id auto");
    EXPECT_EQ(r.status, 205) << r.err;
    r = in.line("-u 1 -a del -o qrm -pjid 2 -prequest_id auto");
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(in.ops(64016, 245).empty());
    r = in.line("-u 1 -a del -o qrm -pjid 5 -prequest_id auto");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(in.ops(64016, 245, 28).size(), 1u);
    r = in.line("-u 1 -a qry -o qrm -pjid 5");
    EXPECT_EQ(r.out, "");
}
