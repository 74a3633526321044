// The journal, consistency group, split-marker and pool views of vpshow,
// the cascade display and the copy progress: two manager instances on
// loopback in front of arraysim (tests/fixtures/vpviews/arrays.scn), the
// command's output compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

// Instance 0: 64015 (unit 0) and 64016 through its second command device
// (unit 1); instance 1: 64016.
std::string conf0(int own, int peer) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\n" +
           "KLIVM_CMD\n/dev/sim/64015-01ff\n"
           "KLIVM_CMD\n/dev/sim/64016-02fe\n"
           "KLIVM_DEV\n"
           "A a1 CL1-A 0 1\n"
           "A a2 CL1-A 0 2\n"
           "B b1 CL1-A 0 3\n"
           "S s1 CL1-A 0 4\n"
           "L l1 CL1-B1 0 4 0\n"
           "P p1 CL1-B1 0 6 0\n"
           "KLIVM_INST\nA " + p + "B " + p + "S " + p + "L " + p + "P " + p;
}

std::string conf1(int own, int peer) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\n" +
           "KLIVM_CMD\n/dev/sim/64016-02ff\n"
           "KLIVM_DEV\n"
           "A a1 CL1-B 0 1\n"
           "A a2 CL1-B 0 2\n"
           "B b1 CL1-B 0 3\n"
           "S s1 CL1-B 0 7\n"
           "L l1 CL1-B 0 1 0\n"
           "P p1 CL1-B 0 5 0\n"
           "KLIVM_INST\nA " + p + "B " + p + "S " + p + "L " + p + "P " + p;
}

std::vector<std::string> lines(const std::string &out) { return lines_of(out); }

class Views : public ::testing::Test {
  protected:
    Views() : in("", true, "tests/fixtures/vpviews/arrays.scn") {
        p0 = free_udp_port();
        p1 = free_udp_port();
        in.root().write("etc/klivm0.conf", conf0(p0, p1));
        in.root().write("etc/klivm1.conf", conf1(p1, p0));
    }
    void SetUp() override {
        ASSERT_EQ(in.start({"0"}).status, 0);
        ASSERT_EQ(in.start({"1"}).status, 0);
    }
    Result show(const std::vector<std::string> &args, int inst = 0) { return in.display("vpshow", args, inst); }
    int p0 = 0, p1 = 0;
    Inst in;
};

// -v jnl / jnlt: one line per half of the first device of each unit (a2
// shares a1's units and prints nothing); -fe adds the CTQM column, with the
// value only on the S-VOL line. A journal the array does not report drops
// its line.
TEST_F(Views, JournalViews) {
    const std::string p_head = "001  0   5  PJNN   2   12    00001234       7 4294967297  64015";
    const std::string s_head = "002  0   5  SJNN   0    3    00001230       2     654321  64016";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> want;
    } cases[] = {
        {{"-g", "A", "-v", "jnl", "-fe"},
         {"JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# Num LDEV#     CTQM",
          p_head + "   6   496        -", s_head + "   1   752 abcdef01"}},
        {{"-g", "A", "-v", "jnl"},
         {"JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# Num LDEV#", p_head + "   6   496",
          s_head + "   1   752"}},
        {{"-g", "A", "-v", "jnlt", "-fe"},
         {"JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# DOW PBW APW     CTQM",
          p_head + "   3   4   9        -", s_head + "   6   7   8 abcdef01"}},
        {{"-g", "A", "-v", "jnl", "-fe", "-fx"},
         {"JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# Num LDEV#     CTQM",
          p_head + "   6   1f0        -", s_head + "   1   2f0 abcdef01"}},
    };
    for (auto &c : cases) {
        Result r = show(c.args);
        EXPECT_EQ(r.status, 0) << c.args[3] << r.err;
        EXPECT_EQ(lines(r.out), c.want) << r.out << r.err;
    }
    // Journal 3 has status 1 and no Q-CNT, journal 1 a dash form when both are 0.
    ASSERT_EQ(in.sim().ctl("jnl 64015 journal 1 status=0 qcnt=0").status, 0);
    ASSERT_EQ(in.sim().ctl("jnl 64016 journal 2 reported=0").status, 0);
    Result r = show({"-g", "A", "-v", "jnl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# Num LDEV#",
                                "001  -   -  SMPL   -    -           -       - 4294967297  64015   6   496"}))
        << r.out;
}

// -v ctg: the sequence data of CTG 5 from both arrays (GETSEQDATA 34 for the
// first chunk); CTG 300 has no sequence chunk: no GETSEQDATA (nor any opcode
// after it) is sent, and both lines print the dash form.
TEST_F(Views, ConsistencyGroupView) {
    const char *head = "CTG  P/S   Status AP U(%) Q-Marker   QM-Cnt SF(%)     Seq# IFC OT/s CT/m RT/m";
    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    Result r = show({"-g", "A", "-v", "ctg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                head,
                                "005  P-VOL PAIR    2   0  00001000       16   40     64015 ON   30    5    7",
                                "005  S-VOL PAIR    2   0  00000fe0        -   10     64016 -     -    -    -",
                            }))
        << r.out;
    EXPECT_EQ(in.sim().log("serial=64015 lba=36864 op=34 ").size(), 1u) << in.sim().ctl("log").out;
    EXPECT_EQ(in.sim().log(" op=34 ").size(), 2u) << in.sim().ctl("log").out;

    // Q-Marker behind the entry: QM-Cnt 0; IFC off hides OT/s on the P-VOL.
    ASSERT_EQ(in.sim().ctl("jnl 64015 ctgseq 5 qmarker=0xf00 ifc=off ct=0").status, 0);
    r = show({"-g", "A", "-v", "ctg"});
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 3u) << r.out;
    EXPECT_EQ(l[1], "005  P-VOL PAIR    2   0  00000f00        0   40     64015 OFF   -    -    7");

    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    r = show({"-g", "B", "-v", "ctg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                head,
                                "300  P-VOL PAIR    -   0         -        -    0     64015 -     -    -    -",
                                "300  S-VOL PAIR    -   0         -        -    0     64016 -     -    -    -",
                            }))
        << r.out;
    EXPECT_FALSE(in.sim().log(" op=32 ").empty());   // the walk did read the pairs
    for (int op = 34; op <= 40; op++)
        EXPECT_TRUE(in.sim().log(" op=" + std::to_string(op) + " ").empty()) << op << in.sim().ctl("log").out;
}

// -v smk: the split time and marker of both halves after the group column
// and label; a pair without them prints dashes; one header only.
TEST_F(Views, SplitMarkerView) {
    Result r = show({"-g", "A", "-v", "smk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "Group   PairVol L/R   Serial# LDEV# P/S Status UTC-TIME -----Split-Marker------",
                                "A\ta1 L            64015   100 P-VOL PAIR 5f5e1000 nightly-0600",
                                "A\ta1 R            64016   200 S-VOL PAIR 5f5e1000 nightly-0600",
                                "A\ta2 L            64015   101 P-VOL PAIR        - -",
                                "A\ta2 R            64016   201 S-VOL PAIR        - -",
                            }))
        << r.out;
}

// -v pid on a local-copy pair (copy mode of -IM): both halves read pool 0
// of 64016; a pool whose status is 0 is not shown.
TEST_F(Views, PoolView) {
    const std::vector<std::string> args{"-g", "P", "-v", "pid", "-IM0"};
    Result r = show(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const char *line = "000  POLN  35      4         1000         4000     64016   2   736  80";
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "PID  POLS U(%) SSCNT Available(MB) Capacity(MB)     Seq# Num LDEV# H(%)", line, line}))
        << r.out;
    ASSERT_EQ(in.sim().ctl("jnl 64016 pool 0 status=5 high=0").status, 0);
    r = show(args);
    EXPECT_EQ(lines(r.out)[1], "000     -  35      4         1000         4000     64016   2   736   -") << r.out;
    ASSERT_EQ(in.sim().ctl("jnl 64016 pool 0 status=0").status, 0);
    r = show(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // -v pidb: devices without pool data print nothing; one with pool data
    // prints the pool table line of each half under the view's header.
    r = show({"-g", "A", "-v", "pidb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(in.sim().ctl("jnl 64016 pool 0 status=1 high=80").status, 0);
    r = show({"-g", "P", "-v", "pidb", "-IM0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const char *pidb = "000  POLN  35      -     4          1000         4000             -          - -            -     -  "
                       "64016   2   736    -   80 -             - OPEN N  CW  -";
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"PID  POLS U(%)  LCNT SSCNT Available(MB) Capacity(MB) "
                                                      "Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  RCNT   Seq# Num LDEV# "
                                                      "W(%) H(%) STIP    VCAP(%) TYPE PM PT  POOL_NAME",
                                                      pidb, pidb}))
        << r.out;
    // A tiered pool whose block lacks its tier mode: the local line asks the
    // array (format 1, here real-time tiering), the remote line cannot and
    // ends the walk with -46 after a newline.
    ASSERT_EQ(in.sim().ctl("jnl 64016 pool 0 kind=1 tiered=1 ftier=1").status, 0);
    r = show({"-g", "P", "-v", "pidb", "-IM0"});
    EXPECT_EQ(r.status, 256 - 46) << r.out << r.err;
    ASSERT_EQ(lines(r.out).size(), 3u) << r.out;
    EXPECT_NE(lines(r.out)[1].find(" OPEN N  RT  -"), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.out)[2].substr(lines(r.out)[2].size() - 8), " OPEN N ") << r.out;
}

// Copy progress follows the simulated clock: the P-VOL's copy rate rises as
// the clock is advanced, and the pair is PAIR once the copy time has passed.
TEST_F(Views, CopyProgressFollowsTheSimulatedClock) {
    ASSERT_EQ(in.sim().ctl("clock manual").status, 0);
    ASSERT_EQ(in.sim().ctl("jnl 64015 pairinfo 0x67 copy=10000").status, 0);
    struct Step {
        int advance_ms;
        const char *local, *remote;
    } steps[] = {
        {0, "S\ts1(L)       (CL1-A , 0,   4)64015   103.P-VOL COPY NEVER ,    0   206 -",
         "S\ts1(R)       (CL1-B , 0,   7)64016   206.S-VOL COPY NEVER ,-----   103 -"},
        {2500, "S\ts1(L)       (CL1-A , 0,   4)64015   103.P-VOL COPY NEVER ,   25   206 -",
         "S\ts1(R)       (CL1-B , 0,   7)64016   206.S-VOL COPY NEVER ,-----   103 -"},
        {7499, "S\ts1(L)       (CL1-A , 0,   4)64015   103.P-VOL COPY NEVER ,   99   206 -",
         "S\ts1(R)       (CL1-B , 0,   7)64016   206.S-VOL COPY NEVER ,-----   103 -"},
        {1, "S\ts1(L)       (CL1-A , 0,   4)64015   103.P-VOL PAIR NEVER ,  100   206 -",
         "S\ts1(R)       (CL1-B , 0,   7)64016   206.S-VOL PAIR NEVER ,  100   103 -"},
    };
    for (auto &s : steps) {
        if (s.advance_ms) {
            ASSERT_EQ(in.sim().ctl("advance " + std::to_string(s.advance_ms)).status, 0);
        }
        Result r = show({"-g", "S", "-fc"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                    "Group\tPairVol(L/R) (Port#,TID, LU),Seq#,LDEV#.P/S,Status,Fence,   %,P-LDEV# M",
                                    s.local, s.remote}))
            << s.advance_ms << "\n" << r.out;
    }
    // The finished copy is kept as the pair's state.
    EXPECT_NE(in.sim().ctl("pairs").out.find("pair 64015 103 64016 206 mu=0 kind=rc status=2 "), std::string::npos)
        << in.sim().ctl("pairs").out;
}

// -m cas on the cascade: 0xc8 of 64016 is the S-VOL of a1's remote pair and
// the P-VOL of l1's local pair; each half prints a line per MU# of its map.
TEST_F(Views, CascadeByMuMap) {
    Result r = show({"-g", "A", "-d", "a1", "-m", "cas"}, 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "Group\tPairVol(L/R) (Port#,TID, LU-M) ,Seq#,LDEV#.P/S,Status, Seq#,P-LDEV# M",
                                "L\tl1(L)       (CL1-B , 0,   1-0 )64016   200.P-VOL PAIR,64016     203 -",
                                "A\ta1(L)       (CL1-B , 0,   1)   64016   200.S-VOL PAIR,-----     100 -",
                                "A\ta1(R)       (CL1-A , 0,   1-0 )64015   100.SMPL  ----,-----   ----- -",
                                "A\ta1(R)       (CL1-A , 0,   1)   64015   100.P-VOL PAIR,64016     200 -",
                            }))
        << r.out;
}

// -fen: the NGUID column. GETLDEV byte 440 marks the volume with an NVMe
// identifier (a1's P-VOL only), and only that half is asked LDEV_MAP/FMT3.
TEST_F(Views, NguidOnlyForNvmeVolumes) {
    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    Result r = show({"-g", "A", "-d", "a1", "-fen"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 3u) << r.out;
    EXPECT_NE(l[0].find(" E-LDEV# NGUID                            R/W"), std::string::npos) << l[0];
    EXPECT_EQ(l[1].rfind("A\ta1(L)       (CL1-A , 0,   1)64015   100.P-VOL PAIR ASYNC ,64016   200 -", 0), 0u) << l[1];
    EXPECT_NE(l[1].find("       - 60060e8012345600504012340000abcd -/-"), std::string::npos) << l[1];
    EXPECT_NE(l[2].find("       - Unknown                          -/-"), std::string::npos) << l[2];
    auto maps = in.sim().log(" op=212 ");
    ASSERT_EQ(maps.size(), 1u) << in.sim().ctl("log").out;
    EXPECT_NE(maps[0].find("serial=64015 lba=36864 op=212 hdr=0200000000d40064 "), std::string::npos) << maps[0];
}

// The scenario words of the journal feature: refusals name the line, and the
// state written back loads again unchanged.
TEST(VpviewsScenario, WordsAndState) {
    TempRoot root;
    const std::string head = "array 1\nldev 1\n";
    struct Case {
        const char *line;
        const char *msg;
    } cases[] = {
        {"journal 70000\n", "line 3: journal <id> [options]"},
        {"journal 1 status=256\n", "line 3: bad value of status"},
        {"journal 1 bogus=1\n", "line 3: bad option bogus"},
        {"pool 1 cap\n", "line 3: option without value: cap"},
        {"ctgseq 256\n", "line 3: ctgseq <ctg 0..255> [options]"},
        {"ctgseq 1 ifc=maybe\n", "line 3: ifc is on, off or none"},
        {"ctqm 1\n", "line 3: ctqm <ldev> <32-bit value>"},
        {"pairinfo 1 marker=a_marker_that_is_longer_than_31_chars\n", "line 3: marker: at most 31 characters"},
        {"pairinfo 1 kind=xx\n", "line 3: kind is rc or lc"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        root.write("bad.scn", head + c.line);
        Result res = run({bin("sim/arraysim"), "-s", root.file("bad.scn"), "-d", root.file("d"), "-c", root.file("c")});
        EXPECT_EQ(1, res.status);
        EXPECT_NE(res.err.find(c.msg), std::string::npos) << res.err;
    }
    e2e::Sim sim(root, src("tests/fixtures/vpviews/arrays.scn"));
    ASSERT_TRUE(sim.ready()) << sim.err();
    ASSERT_EQ(sim.ctl("jnl 64015 pairinfo 0x67 copy=5000").status, 0);
    Result st = sim.ctl("state");
    for (const char *want : {"journal 1 reported=1 status=1 ap=2 ctg=5 usage=12 num=6 dow=3 pbw=4 apw=9 ldev=496 "
                             "qmarker=4660 qcnt=7 dsz=4294967297\n",
                             "pool 0 status=1 high=80 usage=35 sscnt=4 avail=1000 cap=4000 num=2 ldev=736\n",
                             "ctgseq 5 qmarker=4096 marker=4080 ifc=on ot=30 ct=5 rt=7 sf=40\n",
                             "ctgseq 5 qmarker=none marker=4064 ifc=none ot=0 ct=0 rt=0 sf=10\n",
                             "ctqm 200 2882400001\n",
                             "pairinfo 100 mu=0 kind=rc jnl=1 sjnl=2 mwx=-1 split=1600000000 marker=nightly-0600 copy=0 from=-1\n",
                             "pairinfo 103 mu=0 kind=rc jnl=-1 sjnl=-1 mwx=-1 split=0 marker=- copy=5000 from="})
        EXPECT_NE(st.out.find(want), std::string::npos) << want << st.out;
    root.write("state.scn", st.out.substr(0, st.out.rfind("ok\n")));
    ASSERT_EQ(sim.ctl("load " + root.file("state.scn")).status, 0);
    EXPECT_EQ(sim.ctl("state").out, st.out);
    for (auto [cmd, msg] : {std::pair{"jnl 64015 pool 1 nope=1", "bad option nope"},
                            std::pair{"jnl 99 pool 1", "no array 99"},
                            std::pair{"jnl 64015 volume 1", "usage: jnl <serial>"}}) {
        Result e = sim.ctl(cmd);
        EXPECT_EQ(e.status, 1) << cmd;
        EXPECT_NE(e.err.find(msg), std::string::npos) << cmd << e.err;
    }
}

}  // namespace
