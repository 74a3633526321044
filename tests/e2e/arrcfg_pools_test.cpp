// arrcfg's journals, pools and tiering end to end: the real arrcfg, a
// manager instance and arraysim (tests/fixtures/cfgpools/arrays.scn): the
// journal option view and the journal changes, the pool changes in the
// order a user makes them (the blocks compared in arraysim's log), the -pkey
// views of pools and the tiering views, what lies outside the user's
// resource groups, and the refusals made before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

std::string field_of(const std::string &line, const std::string &key) {
    size_t p = line.find(" " + key + "=");
    if (p == std::string::npos) return "";
    p += key.size() + 2;
    return line.substr(p, line.find_first_of(" \n", p) - p);
}
// Payload byte n of a logged block, n bytes of it as hex, and a header byte.
int pbyte(const std::string &line, size_t n) { return std::stoi(field_of(line, "payload").substr(2 * n, 2), nullptr, 16); }
std::string phex(const std::string &line, size_t n, size_t len) { return field_of(line, "payload").substr(2 * n, 2 * len); }
int hbyte(const std::string &line, size_t n) { return std::stoi(field_of(line, "hdr").substr(2 * n, 2), nullptr, 16); }

// Units 0 (64015) and 1 (64016, dave's login stored) of the fixture; changes allowed.
struct Site : Inst {
    Site() : Inst("-", false, "tests/fixtures/cfgpools/arrays.scn") {
        root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(free_udp_port()) +
                                            " 1000 3000\n"
                                            "KLIVM_CMD\n/dev/sim/64015-01ff\n"
                                            "KLIVM_CMD\n/dev/sim/64016-02ff\n");
        Result s = start({"0"}, {{"KLIVMCAPLUNM", "1"}});
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
        s = prog("bin/arrcfg", {"-login", "dave", "d4ve"});
        EXPECT_EQ(s.status, 0) << s.err;
    }
    Result arrcfg(std::vector<std::string> args) {
        args.insert(args.begin(), "-nowarning");
        return prog("bin/arrcfg", args);
    }
    Result line(const std::string &l) { return arrcfg(words(l)); }
    // Blocks of an opcode (and, when given, a sub-code) that reached an
    // array since the last clear.
    std::vector<std::string> ops(uint32_t serial, int op, int sub = -1) {
        std::vector<std::string> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ") && (sub < 0 || hbyte(l, 0) == sub)) out.push_back(l);
        return out;
    }
    void clear() { ASSERT_EQ(sim().ctl("log clear").status, 0); }
    void ctl(const std::string &l) { ASSERT_EQ(sim().ctl(l).status, 0) << l; }
};

const char *const kJnlHead =
    "JID MU CTG  JNLS TYPE TTYPE   MODE  IF DOW(S) PBW(M) CR CS(bps) DM MP#    Seq# T RCMD#\n";

}  // namespace

TEST(ArrcfgJournals, OptionViewAndAChangeOfIt) {
    Site in;
    in.clear();
    Result r = in.line("-a qry -o jnl -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kJnlHead) +
                         "001  0   3  PJNN OPEN -       HDD   E     60      5  M     100  N    2   64015 Y     -\n");
    // One read for the counts, then every journal and mirror: 2 x 2.
    auto b = in.ops(64015, 128);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(pbyte(b[0], 1), 0);
    for (size_t i = 1; i < 5; i++) EXPECT_EQ(pbyte(b[i], 1), 1) << b[i];
    EXPECT_EQ(hbyte(b[4], 3), 1);   // journal 1, mirror 1
    EXPECT_EQ(hbyte(b[4], 7), 1);

    in.clear();
    r = in.line("-a set -o jnl -pjid 1 -pdow 15");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 8);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(phex(b[0], 37, 5), "ffff01000f");
    EXPECT_EQ(phex(b[0], 48, 3), "ffffff");
    EXPECT_EQ(phex(b[0], 52, 4), "ffffffff");
    r = in.line("-a qry -o jnl -pkey opt");
    EXPECT_TRUE(has(r.out, "  E     15      5  M ")) << r.out;

    // Unit 1: journal 2 on LDEV 0x200 (group 5) is left out, journal 3 on
    // 0x201 (group 0) shown; one LDEV_MAP each, with the reply's serial.
    in.clear();
    r = in.line("-u 1 -a qry -o jnl -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kJnlHead) +
                         "003  0   0  PJNN -    -       HDD   D      0      0  -       0  N    0   64016 Y     -\n");
    EXPECT_EQ(in.ops(64016, 212).size(), 2u);
    // States 8 to 16 and above 23 are "-"; a path-blocked watch of 119 s is
    // 1 minute; RCMD# code 2 with 0xFFFF "NU", with a number in hexadecimal
    // under -fx, code 1 "NA".
    in.ctl("jnl 64015 journal 1 mus=8,24 pbw=119 rcmd=2:65535");
    r = in.line("-a qry -o jnl -pkey opt");
    EXPECT_EQ(r.out, std::string(kJnlHead) +
                         "001  0   3  -    OPEN -       HDD   E     15      1  M     100  N    2   64015 Y    NU\n"
                         "001  1   3  -    OPEN -       HDD   E     15      1  M     100  N    2   64015 Y    NU\n");
    in.ctl("jnl 64015 journal 1 mus=1 rcmd=2:42 type=1 ttype=1");
    r = in.line("-a qry -o jnl -pkey opt -fx");
    EXPECT_TRUE(has(r.out, "001  0   3  PJNN M/F  local   HDD ")) << r.out;
    EXPECT_TRUE(has(r.out, "   64015 Y    2a\n")) << r.out;
    in.ctl("jnl 64015 journal 1 rcmd=1");
    r = in.line("-a qry -o jnl -pkey opt");
    EXPECT_TRUE(has(r.out, "   64015 Y    NA\n")) << r.out;
}

TEST(ArrcfgJournals, RegisterDeleteAndTheRefusals) {
    Site in;
    in.clear();
    Result r = in.line("-a reg -o jnl -pjid 1 -pldev 265 266 267 268");
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = in.ops(64015, 245, 8);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 0);
    EXPECT_EQ(phex(b[0], 16, 2), "0001");
    EXPECT_EQ(pbyte(b[0], 34), 0xFF);
    EXPECT_EQ(phex(b[0], 36, 2), "0200");
    EXPECT_EQ(phex(b[0], 70, 2), "0004");
    EXPECT_EQ(phex(b[0], 72, 16), "000001090000010a0000010b0000010c");
    // The array keeps the volumes.
    const std::string file = in.root().file("state.scn");
    ASSERT_EQ(in.sim().ctl("save " + file).status, 0);
    EXPECT_TRUE(has(slurp(file), " vols=265,266,267,268\n")) << slurp(file);

    in.clear();
    r = in.line("-a del -o jnl -pjid 1 -pldev 266");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-a del -o jnl -pjid 1");
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 8);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 2), 2);
    EXPECT_EQ(pbyte(b[0], 4), 0);
    EXPECT_EQ(phex(b[0], 70, 6), "00010000010a");
    EXPECT_EQ(phex(b[0], 76, 4), "00000000");
    EXPECT_EQ(pbyte(b[1], 4), 1);
    EXPECT_EQ(phex(b[1], 70, 2), "0000");
    // Gone: the view shows no row, and the array refuses to delete it again.
    r = in.line("-a qry -o jnl -pkey opt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = in.line("-a del -o jnl -pjid 1");
    EXPECT_EQ(r.status, 221) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9E2,0x00F5 on Serial#(64015)")) << r.err;

    // Refused before anything is sent: a setting the unit's login does not
    // offer (unit 0 has none), a journal of another resource group (its
    // volume 0x200 lies in group 5; dave holds 0 and 9).
    in.clear();
    r = in.line("-a set -o jnl -pjid 1 -ptransfer_speed 100");
    EXPECT_EQ(r.status, 210);
    EXPECT_EQ(lines_of(r.err).at(0), "arrcfg: [EX_ENOSUP] Micro code not supported");
    EXPECT_TRUE(has(command_log(in.root()), "capability: unit 0 holds no login data, so no capability (byte "))
        << command_log(in.root());
    r = in.line("-u 1 -a set -o jnl -pjid 2 -pdow 15");
    EXPECT_EQ(r.status, 201) << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 245).empty());
    EXPECT_TRUE(in.ops(64016, 245).empty());
    // Journal 3 on LDEV 0x201 (group 0) is dave's.
    r = in.line("-u 1 -a set -o jnl -pjid 3 -pdow 15");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(in.ops(64016, 245, 8).size(), 1u);
}

// The pool changes in the order a user makes them: first in check-only mode
// (nothing sent that changes the array), then for real, each block compared.
TEST(ArrcfgPools, ChangesInOrder) {
    Site in;
    const std::vector<std::string> lines = {
        "-a reg -o pool -ppid 3 -pname p3 -pldev 258",
        "-a reg -o pools -ppid 3 -pname p9",
        "-a reg -o pool -ppid 2 -prgrp 1-1",
        "-a set -o pool -ppid 3 -ptier 1 80 0 500",
        "-a mon -o pool -ppid 3 -pope start",
        "-a reloc -o pool -ppid 3 -pope stop",
    };
    in.clear();
    for (auto &l : lines) {
        Result r = in.line("-c noexe " + l);
        EXPECT_EQ(r.status, 0) << l << "\n" << r.out << r.err;
    }
    EXPECT_TRUE(in.ops(64015, 245).empty());
    EXPECT_EQ(in.ops(64015, 242, 17).size(), 1u);   // the group's mapping read is sent

    in.clear();
    for (auto &l : lines) {
        Result r = in.line(l);
        EXPECT_EQ(r.status, 0) << l << "\n" << r.out << r.err;
    }
    Result r = in.line("-a del -o pool -ppid 3 -pldev 258");
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 7u);
    // Register pool 3 of LDEV 258, a snapshot pool named p3.
    EXPECT_EQ(hbyte(b[0], 0), 7);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 0);
    EXPECT_EQ(phex(b[0], 16, 2), "0003");
    EXPECT_EQ(pbyte(b[0], 33), 1);
    EXPECT_EQ(phex(b[0], 36, 2), "ffff");
    EXPECT_EQ(phex(b[0], 40, 4), "ffffffff");
    EXPECT_EQ(phex(b[0], 112, 2), "0001");
    EXPECT_EQ(phex(b[0], 116, 4), "00000102");
    EXPECT_EQ(phex(b[0], 372, 3), "703300");
    // The rename.
    EXPECT_EQ(hbyte(b[1], 0), 7);
    EXPECT_EQ(pbyte(b[1], 2), 3);
    EXPECT_EQ(pbyte(b[1], 4), 10);
    EXPECT_EQ(phex(b[1], 372, 3), "703900");
    // Pool 2 of parity group 1-1, after its mapping read.
    EXPECT_EQ(hbyte(b[2], 0), 37);
    EXPECT_EQ(pbyte(b[2], 18), 1);
    EXPECT_EQ(phex(b[2], 22, 2), "ffff");
    EXPECT_EQ(pbyte(b[2], 120), 0x80);
    EXPECT_EQ(in.ops(64015, 242, 17).size(), 1u);
    // The tier setting.
    EXPECT_EQ(pbyte(b[3], 4), 4);
    EXPECT_EQ(phex(b[3], 32, 2), "0004");
    EXPECT_EQ(pbyte(b[3], 71), 1);
    EXPECT_EQ(phex(b[3], 72, 8), "00000000000001f4");
    EXPECT_EQ(pbyte(b[3], 80), 0x50);
    // Monitoring started, relocation stopped.
    EXPECT_EQ(pbyte(b[4], 4), 5);
    EXPECT_EQ(pbyte(b[5], 4), 8);
    // The volume leaves the pool.
    EXPECT_EQ(pbyte(b[6], 2), 2);
    EXPECT_EQ(pbyte(b[6], 4), 3);
    EXPECT_EQ(phex(b[6], 112, 2), "0001");
    EXPECT_EQ(phex(b[6], 116, 4), "00000102");

    // The array holds what was asked.
    const std::string file = in.root().file("state.scn");
    ASSERT_EQ(in.sim().ctl("save " + file).status, 0);
    const std::string state = slurp(file);
    EXPECT_TRUE(has(state, "pool 3 status=1 kind=0 num=0 ldev=0 ") && has(state, "name=p9\n")) << state;
    EXPECT_TRUE(has(state, "poolgrp 2 pgrp 1-1 ")) << state;
    EXPECT_TRUE(has(state, "tier 3 0 mode=0 dat=0 sts=1 ")) << state;

    // -pdelete_volume needs capability byte 1 bit 0x04 of a login: none here.
    in.clear();
    r = in.line("-a del -o pool -ppid 3 -pdelete_volume y");
    EXPECT_EQ(r.status, 210) << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 245).empty());
}

// A volume goes into one journal or pool only, once, as on an array: a
// register that was carried out, run again (its answer lost), ends with the
// array's refusal and the pool keeps its one volume; so does a volume of a
// pool named for a journal, and a parity group that a pool has already.
TEST(ArrcfgPools, VolumeInUseIsRefused) {
    Site in;
    struct Case {
        const char *what;
        std::string first, again;
    } cases[] = {
        {"a pool volume again", "-a reg -o pool -ppid 3 -pname p3 -pldev 258", "-a reg -o pool -ppid 3 -pname p3 -pldev 258"},
        {"a pool volume for another pool", "", "-a reg -o pool -ppid 2 -pname p2 -pldev 258"},
        {"a pool volume for a journal", "", "-a reg -o jnl -pjid 0 -pldev 258"},
        {"a journal volume again", "-a reg -o jnl -pjid 1 -pldev 265", "-a reg -o jnl -pjid 1 -pldev 265"},
        {"a journal volume for another journal", "", "-a reg -o jnl -pjid 0 -pldev 265"},
        {"a journal volume for a pool", "", "-a reg -o pool -ppid 2 -pname p2 -pldev 265"},
        {"a parity group again", "-a reg -o pool -ppid 2 -prgrp 1-1", "-a reg -o pool -ppid 2 -prgrp 1-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.first.empty()) {
            EXPECT_EQ(in.line(c.first).status, 0) << c.first;
        }
        Result r = in.line(c.again);
        EXPECT_EQ(r.status, 221) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "SSB=0xB9EA,0x00F5 on Serial#(64015)")) << r.err;
    }
    const std::string file = in.root().file("state.scn");
    ASSERT_EQ(in.sim().ctl("save " + file).status, 0);
    const std::string state = slurp(file);
    EXPECT_TRUE(has(state, "pool 3 ") && has(state, " num=1 ldev=258 ")) << state;
    EXPECT_EQ(count_of(state, "poolgrp 2 pgrp 1-1 "), 1u) << state;
    EXPECT_TRUE(has(state, " vols=265\n")) << state;
}

TEST(ArrcfgPools, OptionView) {
    Site in;
    const std::string head =
        "PID  POLS U(%) POOL_NAME                            Seq# Num LDEV# H(%) VCAP(%) TYPE PM PT  AUTO_ADD_PLV\n";
    Result r = in.line("-a qry -o pool -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head +
                         "000  POLN  35  p0                                  64015   1   256  80       -  OPEN N  VKN -\n"
                         "001  POLN  10  -                                   64015   1   257   -       -  OPEN N  CW  -\n");
    // -fx: the LDEV# in hexadecimal, five wide.
    r = in.line("-a qry -o pool -pkey opt -fx");
    EXPECT_TRUE(has(r.out, "   64015   1   100  80 ")) << r.out;

    // Unit 1: pool 0 sits on LDEV 0x200 of resource group 5 and is left out;
    // one LDEV_MAP a pool.
    in.clear();
    r = in.line("-u 1 -a qry -o pool -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + "001  POLN   5  q1                                  64016   1   513   -       -  OPEN N  CW  -\n");
    EXPECT_EQ(in.ops(64016, 212).size(), 2u);

    // A tiered pool whose block does not give its tier mode costs a tiering
    // read (format 1, selector 0) on the record's unit.
    in.ctl("jnl 64015 pool 0 tiered=1 ftier=1");
    in.clear();
    r = in.line("-a qry -o pool -pkey opt");
    EXPECT_TRUE(has(r.out, "  OPEN N  RT  -\n")) << r.out;
    auto b = in.ops(64015, 129);
    ASSERT_EQ(b.size(), 5u);   // four pools, one tiering read
    EXPECT_EQ(hbyte(b[1], 0), 1);
    EXPECT_EQ(hbyte(b[1], 1), 0);
    EXPECT_EQ(hbyte(b[1], 4), 0);

    // Without pools: nothing, and 0.
    EXPECT_EQ(in.line("-a del -o pool -ppid 0").status, 0);
    EXPECT_EQ(in.line("-a del -o pool -ppid 1").status, 0);
    r = in.line("-a qry -o pool -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgPools, TieringView) {
    Site in;
    const std::string head = "PID  POLS MODE STS DAT TNO TL_RANGE  TD_RANGE  TU_CAP(MB)  TT_CAP(MB) T(%) P(%) R(%) B(%) MM  MC(h)\n";
    Result r = in.line("-a qry -o poola -pkey opt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + "000  POLN MAN  MON VAL   1        -  00000005        100        1000   50   20    -    -  CM   0.5\n");
    r = in.line("-a qry -o poola -pkey opt -fx");
    EXPECT_TRUE(has(r.out, "   1 ffffffff  00000005 ")) << r.out;
    in.clear();
    r = in.line("-u 1 -a qry -o poola -pkey opt -ppid 0");
    EXPECT_EQ(r.status, 201) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    auto b = in.ops(64016, 129);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 1);
    EXPECT_NE(phex(b[0], 472, 4), "00000000");   // the login words travel in the trailer
}

namespace {

struct view_case {
    std::string line;
    std::string out;   // the whole standard output
};

void run_views(Site &in, const std::vector<std::string> &setup, const std::vector<view_case> &cases) {
    for (auto &c : setup) in.ctl(c);
    for (auto &k : cases) {
        Result r = in.line(k.line);
        EXPECT_EQ(r.status, 0) << k.line << "\n" << r.err;
        EXPECT_EQ(r.out, k.out) << k.line;
    }
}

const std::string kPortHead = "PID  U(%) ACT_AV(MB) ACT_TP(MB) FR(%) FMC_LOG_USED(BLK) FMC_ACT_USED(BLK)   FMC_ACT_TP(BLK) "
                              "FMC_PLV_USED(BLK)   FMC_LOG_TP(BLK)\n";
const std::string kHgrpHead = "PID SE_SAVING(BLK) PL_SAVING(BLK)  PL_PRE_USED(BLK) SES(%) DDP(%) CMP(%) PLS(%) Num  LDEV#\n";
const std::string kTierHead = "PID  POLS MODE STS DAT TNO TL_RANGE  TD_RANGE  TU_CAP(MB)  TT_CAP(MB) T(%) P(%) R(%) B(%) MM  MC(h)\n";

}  // namespace

// The -pkey views of pools over every byte they read (pool 0 dynamic, pool
// 1 a snapshot pool): counted values (1 prints 0, 0 a dash), the objects
// poola and pools, LDEV lists in decimal and -fx.
TEST(ArrcfgPools, KeyViews) {
    Site in;
    const std::string port0 =
        "000    35        400       1000    12                 7                 8                 9                 0                10\n";
    const std::string port1 =
        "001    10          0          0     0                 0                 0                 0                 0                 0\n";
    const std::string saving2 =
        "PID SE_SAVING(BLK) PL_SAVING(BLK)  PL_PRE_USED(BLK) SES(%) DDP(%) CMP(%) PLS(%) S SE_SAVING_2(BLK) SES_2(%) "
        "DATAVOL_USED_2(BLK) PLS_2(%) PL_SAVING_2(BLK) CMP_2(BLK)       DDP_2(BLK)  RECLAIM_2(BLK)   SYSTEM_2(BLK)  "
        "PL_PRE_USED_2(BLK) PRE_CMP_USED_2(BLK) PRE_DDP_USED_2(BLK)  Num LDEV#\n"
        "000            300            100               200      0      -      2     10 1             9      1         "
        "       10     5              7             1              -             3             4                 8      "
        "           5                 6  2  256 266\n"
        "001              0              0                 0      -      -      -      - 0             -      -         "
        "        -     -              -             -              -             -             -                 -      "
        "           -                 -  0  -\n";
    run_views(
        in,
        {
            // port
            "jnl 64015 pool 0 b90=24 b92=0000000003e8 b100=000000000190 b114=000000000007 b122=000000000008 "
            "b128=000c b232=01 b242=0000000000000009 b344=0000000000000001 b234=000000000000000a",
            "jnl 64015 pool 1 b90=0b",
            // hgrp and saving2
            "jnl 64015 pool 0 b130=01 b152=01 b153=00 b154=03 b155=0b b156=0000000000000064 b164=00000000000000c8 "
            "b172=000000000000012c vols=256,0x10a",
            "jnl 64015 pool 1 b130=01 b352=00",
            "jnl 64015 pool 0 b352=01 b324=06 b325=02 b260=0000000000000002 b268=0000000000000000 "
            "b276=0000000000000004 b284=0000000000000005 b292=0000000000000006 b300=0000000000000007 "
            "b308=0000000000000008 b316=0000000000000009 b328=000000000000000a b336=000000000000000b",
            // pwsv
            "jnl 64015 pool 0 b212=04 b213=03 b214=0001 b216=0000 b218=05 b228=0010 b230=0011",
            // basic2, opt
            "jnl 64015 pool 0 fmt=1 fmtcap=77 b250=02",
        },
        {
            {"-a qry -o pool -pkey port", kPortHead + port0 + port1},
            {"-a qry -o poola -pkey port", kPortHead + port0},
            {"-a qry -o pools -pkey port", kPortHead + port1},
            {"-a qry -o pool -pkey hgrp",
             kHgrpHead + "000            300            100               200      0      -      2     10   2  256 266\n"
                         "001              0              0                 0      -      -      -      -   0  -\n"},
            {"-a qry -o pool -pkey hgrp -fx",
             kHgrpHead + "000            300            100               200      0      -      2     10   2  100 10a\n"
                         "001              0              0                 0      -      -      -      -   0  -\n"},
            {"-a qry -o pools -pkey hgrp",
             kHgrpHead + "001              0              0                 0      -      -      -      -   0  -\n"},
            {"-a qry -o pool -pkey saving2", saving2},
            {"-a qry -o pool -pkey pwsv",
             "PID  PWSV P_PWSV_S SPDW_RT(M) SPDW_MT(M) PWSV_RC PWOFF_RT(M) PWOFF_MT(M)\n"
             "000  SO   SDE               0          -       4          15          16 \n"},
            {"-a qry -o pool -pkey total_saving",
             "PID SE_SAVING(BLK) SES(%) DATAVOL_USED(BLK)\n000             9      1                10\n"},
            {"-a qry -o pool -pkey software_saving",
             "PID PLS(%) PL_SAVING(BLK)      CMP(BLK)       DDP(BLK)  RECLAIM(BLK)   SYSTEM(BLK)  PL_PRE_USED(BLK) "
             "PRE_CMP_USED(BLK) PRE_DDP_USED(BLK)\n"
             "000     5              7             1              -             3             4                 8     "
             "            5                 6\n"},
            {"-a qry -o pool -pkey basic2",
             "PID  POLS U(%)  LCNT SSCNT Available(MB) Capacity(MB) Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  RCNT   "
             "Seq# Num LDEV# W(%) H(%) STIP    VCAP(%) TYPE PM PT  POOL_NAME                         FMT_CAP(MB)\n"
             "000  POLN  35      0     0             0            0             0          0 -            0     0  "
             "64015   2   256    -   80 -             - OPEN N  VKN p0                                         77\n"
             "001  POLN  10      -     0             0            0             -          - -            -     -  "
             "64015   1   257    -    - -             - OPEN N  CW  -                                           -\n"},
            // The capacity view: the pools with extended data and byte 90.
            {"-a qry -o pool -pkey basic -pcap 1",
             "PID  POLS U(%)  LCNT SSCNT Available(MB) Capacity(MB) Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  RCNT   "
             "Seq# Num LDEV# W(%) H(%) STIP    VCAP(%) TYPE PM PT  POOL_NAME\n"
             "000  POLN  35      0     0           400         1000             -          0 -            0     0  "
             "64015   2   256    -   80 -             - OPEN N  VKN p0\n"
             "001  POLN  10      -     0             0            0             -          - -            -     -  "
             "64015   1   257    -    - -             - OPEN N  CW  -\n"},
            {"-a qry -o pool -pkey opt",
             "PID  POLS U(%) POOL_NAME                            Seq# Num LDEV# H(%) VCAP(%) TYPE PM PT  AUTO_ADD_PLV\n"
             "000  POLN  35  p0                                  64015   2   256  80       -  OPEN N  VKN E\n"
             "001  POLN  10  -                                   64015   1   257   -       -  OPEN N  CW  -\n"},
            // Efficiency needs a login with capability byte 2 bit 0x80: unit 0 has none.
            {"-a qry -o pool -pkey efficiency", ""},
        });
}

// The plain LDEV list of hgrp is cut to the 186 numbers a block holds; in
// format 4 the hgrp and saving2 lists come from the format-4 area, whatever
// the plain block holds.
TEST(ArrcfgPools, Format4AndCutLists) {
    Site in;
    in.ctl("jnl 64015 pool 0 b130=01 vols=256,0x10a");
    in.ctl("jnl 64015 pool 1 b130=01 b133=ff");
    Result r = in.line("-a qry -o pool -pkey hgrp");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_TRUE(has(rows[1], "   2  256 266")) << rows[1];
    EXPECT_EQ(words(rows[2]).size(), 9u + 186u) << rows[2];
    EXPECT_EQ(words(rows[2])[8], "186");

    in.ctl("jnl 64015 pool 0 fmt4=0x109,0x10b,0x10c");
    r = in.line("-a qry -o pool -pkey hgrp -fx");
    EXPECT_EQ(r.out, kHgrpHead + "000              0              0                 0      -      -      -      -   3  109 10b 10c\n"
                                 "001              0              0                 0      -      -      -      -   0  -\n");
    // A format-4 count beyond the area: cut to the 162 numbers it holds.
    in.ctl("jnl 64015 pool 1 b180=ff");
    rows = lines_of(in.line("-a qry -o pool -pkey hgrp").out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(words(rows[2]).size(), 9u + 162u) << rows[2];
    EXPECT_EQ(words(rows[2])[8], "162");
    in.ctl("jnl 64015 pool 1 b180=00");
    in.clear();
    r = in.line("-a qry -o pool -pkey saving2");
    EXPECT_TRUE(has(r.out, " -  3  265 267 268\n")) << r.out;
    // saving2: pool 0 in format 4 first, then a plain read of each pool and
    // a format-4 read of each pool present.
    auto b = in.ops(64015, 129);
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(hbyte(b[0], 1), 4);
    EXPECT_EQ(hbyte(b[1], 1), 1);
    EXPECT_EQ(hbyte(b[2], 1), 4);
}

// The tiering views' edges: MODE 1 and DAT 1 print the ranges as dashes,
// status 4 the capacities; MC(h) 144 and a dash for 145 or without its
// flag; "RCM" in the two-character field; a reply stops at its eighth
// entry and a -pcap view at the last record received; one pool reads
// selectors 0 to the first reply's highest and numbers each reply's rows
// by its selector.
TEST(ArrcfgPools, TieringEdges) {
    Site in;
    const std::string p0 = "000  POLN MAN  MON VAL   1        -  00000005        100        1000   50   20    -    -  CM   0.5\n";
    std::string p2;
    for (int t = 1; t <= 8; t++) {
        char row[128];
        snprintf(row, sizeof row, "002  POLE DEF  STP INV  %2d        -         -          -           -    0    0   30    -  RCM     -\n", t);
        p2 += row;
    }
    const std::string by_pid =
        "000  POLN MAN  MON VAL   0        -  00000005        100        1000   50   20    -    -  CM   0.5\n"
        "000  POLN MAN  RLC VAL   1 00000007  00000008          1           2    3    4    -    5  PM   144\n"
        "000  POLN MAN  RLC VAL   1 00000009  00000010          3           4    5    6    -    7  PM   144\n"
        "000  POLN AUT  RLM INV   2        -         -         11          12    0    0    -    -  PM     -\n";
    std::string pid2_cap;
    for (int t = 1; t <= 4; t++)
        pid2_cap += "002  POLE DEF  STP INV   0        -         -          -           -    0    0   30    -  RCM     -\n";
    run_views(in,
              {
                  "jnl 64015 tier 0 1 mode=2 dat=3 sts=3 mm=2 mcset=1 mc=144",
                  "jnl 64015 tierent 0 1 1 lower=7 delta=8 tu=1 tt=2 t=3 p=4 b=5",
                  "jnl 64015 tierent 0 1 2 lower=9 delta=10 tu=3 tt=4 t=5 p=6 b=7",
                  "jnl 64015 tier 0 2 mode=3 dat=1 sts=4 mcset=1 mc=145",
                  "jnl 64015 tierent 0 2 1 tu=11 tt=12",
                  "jnl 64015 pool 2 status=4 kind=1",
                  "jnl 64015 tier 2 0 mode=1 dat=1 sts=1 mm=1 rprefix=1 r=30 tiers=20 pages=1",
                  "jnl 64015 tierent 2 0 1 tu=1 tt=1",
                  "jnl 64015 tierent 2 0 9 tu=9 tt=9 b=9",
              },
              {
                  {"-a qry -o poola -pkey opt", kTierHead + p0 + p2},
                  {"-a qry -o poola -pkey opt -ppid 0", kTierHead + by_pid},
                  {"-a qry -o poola -pkey opt -ppid 0 -pcap 1", kTierHead + by_pid},
                  {"-a qry -o poola -pkey opt -pcap 1", kTierHead + p0 + p2.substr(0, 4 * (p2.find('\n') + 1))},
                  // -ppid 2 -pcap: selector 0 numbers its rows 0.
                  {"-a qry -o poola -pkey opt -ppid 2 -pcap 1", kTierHead + pid2_cap},
                  // Without the format-3 flag no row in the -pcap views.
                  {"-a qry -o poola -pkey opt -ppid 3", ""},
              });
    // One pool: three replies for selectors 0, 1, 2; the -pcap form one page each.
    in.clear();
    Result r = in.line("-a qry -o poola -pkey opt -ppid 0");
    auto b = in.ops(64015, 129);
    ASSERT_EQ(b.size(), 3u);
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(hbyte(b[s], 4), s);
        EXPECT_EQ(hbyte(b[s], 0), 1);
        EXPECT_EQ(hbyte(b[s], 1), 0);
    }
    in.clear();
    r = in.line("-a qry -o poola -pkey opt -ppid 2 -pcap 1");
    b = in.ops(64015, 129);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 1), 1);   // format 3: 1, 1
    EXPECT_EQ(hbyte(b[0], 3), 0);   // page 0
    in.ctl("jnl 64015 tier 2 0 fmt2=0");
    r = in.line("-a qry -o poola -pkey opt -ppid 2 -pcap 1");
    EXPECT_EQ(r.out, "");
    // Every page the first reply announces is read, page by page.
    in.ctl("jnl 64015 tier 2 0 fmt2=1 pages=3");
    in.clear();
    r = in.line("-a qry -o poola -pkey opt -ppid 2 -pcap 1");
    b = in.ops(64015, 129);
    ASSERT_EQ(b.size(), 3u);
    for (int p = 0; p < 3; p++) EXPECT_EQ(hbyte(b[p], 3), p);
    EXPECT_EQ(lines_of(r.out).size(), 1u + 12u) << r.out;
    EXPECT_TRUE(has(r.out, "002  POLE DEF  STP INV   0        -         -          -           -    0    0   30    9  RCM     -\n")) << r.out;
}

TEST(ArrcfgPools, EfficiencyView) {
    Site in;
    const std::string head =
        "PID  TOTAL_EFF_R      TLS_R      PLS_R   PLS_CMP_R   PLS_DDP_R   PLS_RECLAIM_R  FMD_SAVING_R   FMD_CMP_R   "
        "FMD_RECLAIM_R   SNAPSHOT_EFF_R   PROVISIONING_EFF(%)   CALCULATION_START    CALCULATION_END\n";
    const std::string ratios = "001       123.45         NC          -           -           -               -             -  "
                               "         -               -                -                     3   ";
    run_views(in,
              {"jnl 64016 pool 1 b180=01 b181=0102000000000000000001 b360=0000000000003039 b368=0000000000000005 "
               "b440=000000000000012c b354=0102 b448=0001518000000000 b356=0100 b456=0000000000000000",
               // Pool 0 has the data too, but lies outside dave's groups.
               "jnl 64016 pool 0 b180=01 b181=01"},
              {
                  {"-u 1 -a qry -o pool -pkey efficiency", head + ratios + "1970-01-02T00:00:00  NC                 \n"},
                  // -ptime_zone utc: the other validity bytes and times; a valid 0 is a time.
                  {"-u 1 -a qry -o pool -pkey efficiency -ptime_zone utc",
                   head + ratios + "1970-01-01T00:00:00  -                  \n"},
              });
}

// The groups of a pool: the letters of V and E against those of
// AUTO_ADD_PLV; a read that would go past the pages the array announced.
TEST(ArrcfgPools, ResourceView) {
    Site in;
    run_views(in,
              {"jnl 64015 poolgrp 0 pgrp 1-1 v=1 e=2 tno=3 avail=10 total=20 auto=1",
               "jnl 64015 poolgrp 0 egrp 5-2 v=2 e=1 auto=2"},
              {
                  {"-a qry -o pool -pkey resource -ppid 0",
                   "PID T GROUP         AV_CAP(GB) TOTAL_CAP(GB) R_LVL R_TYPE    TNO V E AUTO_ADD_PLV\n"
                   "000 R 1-1                  10            20  RAID5 3D+1P       3 E D D          \n"
                   "000 E 5-2                   0             0  -     -           - D E E          \n"},
                  {"-a qry -o pool -pkey resource -ppid 1", ""},
              });
    // Nine groups: two pages, each asked with the continuation of the last.
    for (int s = 1; s <= 7; s++) in.ctl("jnl 64015 poolgrp 0 pgrp 2-" + std::to_string(s));
    in.clear();
    Result r = in.line("-a qry -o pool -pkey resource -ppid 0");
    EXPECT_EQ(lines_of(r.out).size(), 10u) << r.out;
    auto b = in.ops(64015, 242, 37);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(phex(b[0], 11, 5), "0000000000");
    EXPECT_EQ(phex(b[1], 11, 5), "0000000001");
    // An array that asks for more pages than its first reply announced: -8,
    // nothing printed.
    in.ctl("poolbypg-more 64015 0 1");
    r = in.line("-a qry -o pool -pkey resource -ppid 0");
    EXPECT_EQ(r.status, 248) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(command_log(in.root()), "L_CMD(GET_CLI_PARAM/POOLBYPG) ERROR :the array announced 2 pages"))
        << command_log(in.root());
}

// With a login and the manager checking resource groups (unit 1): the
// object's own volume first, then the LDEVs of the line; a lookup of the
// line's LDEVs that fails sends the change all the same. Without (unit 0)
// nothing is read before the change.
TEST(ArrcfgPools, ResourceGroupsOfTheChanges) {
    Site in;
    in.clear();
    Result r = in.line("-a reg -o pool -ppid 3 -pname p3 -pldev 258");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(in.ops(64015, 129).empty());
    EXPECT_TRUE(in.ops(64015, 212, 0).empty());   // (the validation reads the LDEV's map record, sub-code 1)
    // -psusptipair is checked only with the resource-group checks.
    r = in.line("-a set -o pool -ppid 0 -psusptipair y");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-u 1 -a set -o pool -ppid 1 -psusptipair y");
    EXPECT_EQ(r.status, 210) << r.err;

    // Journal 3 sits on LDEV 0x201 (group 0), 0x202 is of group 5.
    in.clear();
    r = in.line("-u 1 -a reg -o jnl -pjid 3 -pldev 0x202");
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_EQ(in.ops(64016, 128).size(), 1u);
    auto maps = in.ops(64016, 212, 0);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(hbyte(maps[0], 7), 0x01);   // the journal's volume, then the line's LDEV
    EXPECT_EQ(hbyte(maps[1], 7), 0x02);
    EXPECT_TRUE(in.ops(64016, 245).empty());
    // The line's LDEV cannot be looked up: the change goes to the array
    // (the validation's map read, the journal's volume, then the fault).
    in.ctl("fault check op=212 serial=64016 cdb=0x28 skip=2 count=1");
    r = in.line("-u 1 -a reg -o jnl -pjid 3 -pldev 0x202");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(in.ops(64016, 245, 8).size(), 1u);
    in.ctl("fault clear");

    // Pools: pool 0 on LDEV 0x200 is not dave's; pool 1 is. A rename reads
    // the pool's own volume only.
    in.clear();
    r = in.line("-u 1 -a del -o pool -ppid 0");
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(in.ops(64016, 245).empty());
    in.clear();
    r = in.line("-u 1 -a reg -o pools -ppid 1 -pname q1new");
    EXPECT_EQ(r.status, 0) << r.err;
    auto m = in.ops(64016, 212, 0);
    ASSERT_EQ(m.size(), 1u);
    auto b = in.ops(64016, 245, 7);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 10);
}

// A change under a request ID (the request ID word that arrcfg's rules let
// through for pools: cfgtest dispatches without them): "REQID : <hex>", and
// the ID in the block.
TEST(ArrcfgPools, RequestIdOfAChange) {
    Site in;
    in.clear();
    Result r = in.prog("tests/progs/cfgtest", {"code=16464", "-u", "1", "-a", "set", "-o", "pool", "-ppid", "1",
                                                "-psupportautolun", "1", "-prequest_id", "auto",
                                                "-pcompression_acceleration", "enable"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.out.rfind("REQID : ", 0), 0u) << r.out;
    auto b = in.ops(64016, 245, 7);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 19);
    EXPECT_EQ(pbyte(b[0], 435), 2);
    EXPECT_EQ(std::stoul(phex(b[0], 12, 4), nullptr, 16), std::stoul(r.out.substr(8), nullptr, 16));
    // Check-only mode asks no ID, prints no REQID line and sends no change.
    in.clear();
    r = in.prog("tests/progs/cfgtest", {"code=16464", "-c", "noexe", "-u", "1", "-a", "set", "-o", "pool", "-ppid", "1",
                                         "-psupportautolun", "1", "-prequest_id", "auto",
                                         "-pcompression_acceleration", "enable"},
                "", {{"KLIVC_NO_EXE", "1"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(in.ops(64016, 244, 16).empty());
    EXPECT_TRUE(in.ops(64016, 245).empty());
}

// A pool's capacity follows the volumes its changes add and take out, and a
// new pool takes only an ID the array has (limit2 4 on 64015: 0..3), so
// that every pool made shows in the views that walk those IDs.
TEST(ArrcfgPools, CapacityAndTheArraysPoolIds) {
    Site in;
    Result r = in.line("-a reg -o pool -ppid 3 -pname p3 -pldev 0x109 0x10a");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-a qry -o pool");
    EXPECT_TRUE(has(r.out, "\n003  POLN   0      0         2048         2048     64015   2   265 ")) << r.out;
    r = in.line("-a del -o pool -ppid 3 -pldev 0x109");
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.line("-a qry -o pool");
    EXPECT_TRUE(has(r.out, "\n003  POLN   0      0         1024         1024     64015   1   266 ")) << r.out;

    r = in.line("-a reg -o pool -ppid 4 -pname p4 -pldev 0x10b");
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9EB,")) << r.err;
    EXPECT_FALSE(has(in.sim().ctl("state").out, "pool 4 ")) << in.sim().ctl("state").out;
}
