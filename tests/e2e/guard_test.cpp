// The guard views of arrguardshow and arrguardscan, the journal and pool
// tables, and the windowed drivers: a manager instance in front of arraysim
// (tests/fixtures/guard/arrays.scn), the programs under their own names,
// their output compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

const char *const SCN = "tests/fixtures/guard/arrays.scn";

std::string conf(int port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\n" +
           "KLIVM_CMD\n/dev/sim/64015-01ff\n"
           "KLIVM_CMD\n/dev/sim/64017-01ff\n"
           "KLIVM_DEV\n"
           "G dev1 CL1-A 0 1\n"
           "G dev2 CL1-A 0 2\n"
           "G dev3 CL1-A 0 5\n"
           "T tdev CL1-A 1 3\n"
           "V vdev1 CL1-A 0 2\n"
           "V vdev2 CL1-A 0 4\n"
           "KLIVM_INST\nG 127.0.0.1 " + std::to_string(port + 1) + "\nT 127.0.0.1 " + std::to_string(port + 1) +
           "\nV 127.0.0.1 " + std::to_string(port + 1) + "\n";
}

class Guard : public ::testing::Test {
  protected:
    Guard() : in("KLIVM_MON\n", false, SCN) { in.root().write("etc/klivm0.conf", conf(in.port())); }
    // The manager, and the login to 64017 that every later command reuses.
    void SetUp() override {
        ASSERT_EQ(in.start().status, 0);
        Result r = scan({"-v", "jnl", "-s", "64017"}, "alice\nsecret\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    Result show(const std::vector<std::string> &args, const std::string &input = "") {
        return in.display("arrguardshow", args, 0, input);
    }
    Result scan(const std::vector<std::string> &args, const std::string &input = "") {
        return in.display("arrguardscan", args, 0, input);
    }
    Inst in;
};

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
};

// Each case's command ends with 0 and prints its lines.
template <class Cmd, size_t N>
void expect_lines(Cmd cmd, const Case (&cases)[N]) {
    for (auto &c : cases) {
        std::string what;
        for (auto &a : c.args) what += a + " ";
        Result r = cmd(c.args);
        EXPECT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(lines_of(r.out), c.want) << what << "\n" << r.out;
    }
}

// arrguardshow: each -v view of group G; dev3 has no LDEV (dashes, no guard
// read); -fx and -fe; -c lists only devices whose LDEV differs from the
// configuration; vxp and vxpb only the thin volume.
TEST_F(Guard, GroupViews) {
    ASSERT_EQ(in.sim().ctl("guard 64015 100 bsc=0xcc mr=0xa0 br=0x30 sr=0x50 stlba=16 enlba=4095 bsize=8 bnm=9 "
                           "cfec=5 bnec=2 rflags=0x80")
                  .status,
              0);
    const std::string L = "G\tdev1     CL1-A    0    1 64015   100 ";
    const std::string N = "G\tdev3     CL1-A    0    5 64015     - ";
    const std::string T = "G\tdev2     CL1-A    0    2 64015   101 ";
    const Case cases[] = {
        {{"-g", "G", "-v", "cflag"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV# BR-W-E-E  MR-W-B  BR-W-B-Z  SR-W-B-S",
          L + " E E L R   E D E   D D E D   D E D E", T + " D D B W   D D D   D D D E   D D D D",
          N + " - - - -   - - -   - - -   - - - -"}},
        {{"-g", "G", "-v", "offset"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#  Bsize       STLBA       ENLBA BNM",
          L + "  4096          16        4095   9", T + "     0           0           0   0",
          N + "     -           -           -   -"}},
        {{"-g", "G", "-v", "offset", "-fx"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#  Bsize       STLBA       ENLBA BNM",
          "G\tdev1     CL1-A    0    1 64015    64   4096          10         fff   9",
          "G\tdev2     CL1-A    0    2 64015    65      0           0           0   0",
          N + "     -           -           -   -"}},
        {{"-g", "G", "-v", "errcnt"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#    CfEC    MNEC    SCEC    BNEC",
          L + "      5       0       0       2", T + "      0       0       0       0",
          N + "      -       -       -       -"}},
        {{"-g", "G", "-v", "gflag"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV# GI-C-R-W-S  PI-C-R-W-S  R-Time",
          L + " E E E E E   E E E E E       -", T + " E E E E E   E E E E E       -",
          N + " - - - - -   - - - - -       -"}},
        {{"-g", "G", "-v", "vxp"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#  Used(MB) LU_CAP(MB) U(%) T(%) PID",
          T + "       2       1024   40   70    3"}},
        {{"-g", "G", "-v", "vxpb"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#  Used(MB) LU_CAP(BLK) U(%) T(%) PID",
          T + "       2     2097152   40   70    3"}},
        {{"-g", "G", "-v", "pool"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#  Bsize    Available     Capacity",
          L + "  2048      2097152      2097152", T + "  2048      2097152      2097152",
          N + "     -            -            -"}},
        {{"-g", "G", "-v", "errcnt", "-fe"},
         {"Group\tPairVol   Port#  TID  LU  Seq# LDEV#    CfEC    MNEC    SCEC    BNEC EM       E-Seq# E-LDEV#",
          L + "      5       0       0       2  -            -       -",
          T + "      0       0       0       0  -            -       -",
          N + "      -       -       -       -  -            -       -"}},
        // Every LDEV is the one the configuration names, dev3 has none: -c
        // lists nothing.
        {{"-g", "G", "-c"}, {}},
    };
    expect_lines([&](const std::vector<std::string> &a) { return show(a); }, cases);
}

// arrguardscan -p: the volumes behind the port in the view of -v; a thick
// volume is not listed by vxp; -l without -t is refused before any request.
TEST_F(Guard, PortScan) {
    ASSERT_EQ(in.sim().ctl("clock manual").status, 0);
    ASSERT_EQ(in.sim().ctl("guard 64015 100 cfec=5 bnec=2").status, 0);
    ASSERT_EQ(in.sim().ctl("guard 64015 102 rflags=0x80 rtime=100").status, 0);
    const char *H = "Port#  TargetID# Lun#   Seq#   Num LDEV#";
    const Case cases[] = {
        {{"-p", "CL1-A", "-t", "0", "-l", "1", "-v", "errcnt"},
         {std::string(H) + "     CfEC     MNEC     SCEC     BNEC",
          "CL1-A        0    1   64015     1   100        5        0        0        2"}},
        {{"-p", "CL1-A", "-v", "gflag"},
         {std::string(H) + " GI-C-R-W-S  PI-C-R-W-S  R-Time",
          "CL1-A        0    0   64015     1   511  E E E E E   E E E E E       -",
          "CL1-A        0    1   64015     1   100  E E E E E   E E E E E       -",
          "CL1-A        0    2   64015     1   101  E E E E E   E E E E E       -",
          "CL1-A        0    4   64015     1   103  E E E E E   E E E E E       -",
          "CL1-A        1    3   64015     1   102  E E D E E   E E D E E     100"}},
        {{"-p", "CL1-A", "-v", "vxp", "-fx"},
         {std::string(H) + "  Used(MB)  LU_CAP(MB)  U(%) T(%) PID",
          "CL1-A        0    2   64015     1    65        2        1024    40   70    3",
          "CL1-A        0    4   64015     1    67        0        1024     0    0    0"}},
        {{"-p", "CL1-A", "-t", "1", "-v", "cflag"},
         {std::string(H) + " BR-W-E-E  MR-W-B  BR-W-B-Z  SR-W-B-S",
          "CL1-A        1    3   64015     1   102  D D B W   D D D   D D D E   D D D D"}},
        {{"-p", "CL1-A", "-t", "1", "-v", "offset", "-fx"},
         {std::string(H) + "   Bsize       STLBA       ENLBA BNM",
          "CL1-A        1    3   64015     1    66       0           0           0   0"}},
        {{"-p", "CL1-A", "-t", "0", "-l", "2", "-v", "pool"},
         {std::string(H) + "   Bsize    Available     Capacity",
          "CL1-A        0    2   64015     1   101    2048      2097152      2097152"}},
    };
    expect_lines([&](const std::vector<std::string> &a) { return scan(a); }, cases);
    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    Result r = scan({"-p", "CL1-A", "-l", "3", "-v", "errcnt"});
    EXPECT_EQ(r.status, 256 - 8) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(command_log(in.root(), "KLIVM/log0").find("[arrguardscan] When LUN# is specified, need target ID."),
              std::string::npos);
    EXPECT_TRUE(in.sim().log(" op=204 ").empty());
}

// arrguardscan -p <port> <hgrp> scans the port as named and shows the LUs
// whose reply names that host group: arraysim answers a port named without
// a host group with its LUs outside host groups (host group word 0). A host
// group's LUs are scanned by naming it in the port word.
TEST(GuardScan, HostGroupOfThePortWordOrOfTheReply) {
    TempRoot t;
    t.write("hg.scn", "array 64015\nmixport 1\nport 0\nport 1\nldev 0x1ff cmddev\nldev 0x100\nldev 0x110\n"
                      "ldev 0x111\nlun 0x1ff 1 0 0\nlun 0x100 0 0 1\nlun 0x110 0 0 0 hg=3\nlun 0x111 0 0 1 hg=3\n");
    std::string up;   // the scenario as a path from the source tree
    for (char c : src("")) if (c == '/') up += "../";
    Inst in("KLIVM_MON\n127.0.0.1 " + std::to_string(free_udp_port()) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n",
            false, up + t.file("hg.scn").substr(1));
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    const std::string H = "Port#  TargetID# Lun#   Seq#   Num LDEV# BR-W-E-E  MR-W-B  BR-W-B-Z  SR-W-B-S";
    const Case cases[] = {
        {{"-p", "CL1-A", "0", "-v", "cflag"}, {H, "CL1-A        0    1   64015     1   256  D D B W   D D D   D D D E   D D D D"}},
        {{"-p", "CL1-A", "3", "-v", "cflag"}, {}},
        {{"-p", "CL1-A-3", "-v", "cflag"},
         {H, "CL1-A-3        0    0   64015     1   272  D D B W   D D D   D D D E   D D D D",
          "CL1-A-3        0    1   64015     1   273  D D B W   D D D   D D D E   D D D D"}},
    };
    expect_lines([&](const std::vector<std::string> &a) { return in.display("arrguardscan", a); }, cases);
}

// The journal and pool tables of a unit: journal 1 on both MU entries,
// journal 2 (status 0, no Q-CNT) once in its dash form at its last MU,
// journal 3's status outside the name table; pids leaves out the dynamic
// pool, pida shows only it, pidb prints the pool table line of each.
TEST_F(Guard, JournalAndPoolTables) {
    const Case cases[] = {
        {{"-v", "jnl"},
         {"JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# Num LDEV#",
          "001  0   5  PJNN   2   12    00001234       7       4096  64015   1   496",
          "001  1   5  PJNN   2   12    00001234       7       4096  64015   1   496",
          "002  -   -  SMPL   -    -           -       -          0  64015   1   497",
          "003  0   0     -   0    0    00000000       1          0  64015   1   498",
          "003  1   0     -   0    0    00000000       1          0  64015   1   498"}},
        {{"-v", "jnlt", "0"},
         {"JID MU CTG  JNLS  AP  U(%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# DOW PBW APW",
          "001  0   5  PJNN   2   12    00001234       7       4096  64015   3   4   9",
          "001  1   5  PJNN   2   12    00001234       7       4096  64015   3   4   9",
          "002  -   -  SMPL   -    -           -       -          0  64015   -   -   -",
          "003  0   0     -   0    0    00000000       1          0  64015   0   0   0",
          "003  1   0     -   0    0    00000000       1          0  64015   0   0   0"}},
        {{"-v", "pid"},
         {"PID  POLS U(%) SSCNT Available(MB) Capacity(MB)     Seq# Num LDEV# H(%)   FMT_CAP(MB)",
          "000  POLN  35      4         1000         4000     64015   2   736  80             -",
          "001  POLF  10      3         5000         8000     64015   1   737  80            77"}},
        {{"-v", "pids", "-fx"},
         {"PID  POLS U(%) SSCNT Available(MB) Capacity(MB)     Seq# Num LDEV# H(%)   FMT_CAP(MB)",
          "000  POLN  35      4         1000         4000     64015   2   2e0  80             -"}},
        {{"-v", "pida"},
         {"PID  POLS U(%)  AV_CAP(MB)  TP_CAP(MB) W(%) H(%) Num LDEV#  LCNT  TL_CAP(MB) BM  TR_CAP(MB) RCNT",
          "001  POLF  10        5000        8000   70   80    1   737     3       9000  FB          5     6"}},
        {{"-v", "pidb"},
         {"PID  POLS U(%)  LCNT SSCNT Available(MB) Capacity(MB) Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  RCNT   "
          "Seq# Num LDEV# W(%) H(%) STIP    VCAP(%) TYPE PM PT  POOL_NAME",
          "000  POLN  35      -     4          1000         4000             -          - -            -     -  "
          "64015   2   736    -   80 -             - OPEN N  CW  -",
          "001  POLF  10      3     -          5000         8000             -       9000 FB           5     6  "
          "64015   1   737   70   80 -             - OPEN N  VKN dp-pool-1"}},
    };
    expect_lines([&](const std::vector<std::string> &a) { return scan(a); }, cases);
}

// A journal or pool whose first volume lies in a resource group the user
// does not hold is left out silently; a unit without journals prints
// nothing.
TEST_F(Guard, TablesHideOtherResourceGroups) {
    Result r = scan({"-v", "pid", "-s", "64017"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "PID  POLS U(%) SSCNT Available(MB) Capacity(MB)     Seq# Num LDEV# H(%)   FMT_CAP(MB)",
                                   "000  POLN   1      0            0            0     64017   1   768   -             -"}))
        << r.out << r.err;
    r = scan({"-v", "jnl", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// The configuration form of the capacity change (reqtest cfg): a thin
// volume grows and shrinks by the capacity (arraysim changes its size, the
// vxpb view shows it), a thick one is refused by the array with a check
// condition.
TEST_F(Guard, CapacityChangeOfTheConfigurationForm) {
    auto cfg = [&](const std::vector<std::string> &words) {
        std::vector<std::string> a{"cfg", "set_lun_hst_capacity"};
        a.insert(a.end(), words.begin(), words.end());
        return in.prog("tests/progs/reqtest", a);
    };
    EXPECT_EQ(cfg({"ldev=101", "-a", "ext", "-o", "ldev", "-pldev", "101", "-psize", "1G"}).out, "rc=0\n");
    EXPECT_EQ(cfg({"ldev=101", "-a", "shk", "-o", "ldev", "-pldev", "101", "-psize", "1M"}).out, "rc=0\n");
    Result r = show({"-g", "G", "-v", "vxpb"});
    EXPECT_EQ(lines_of(r.out).at(1), "G\tdev2     CL1-A    0    2 64015   101        2     4192256   40   70    3") << r.out;
    EXPECT_NE(cfg({"ldev=100", "-a", "ext", "-o", "ldev", "-pldev", "100", "-psize", "1G"}).out.find("rc=-35"),
              std::string::npos);
}

// arrguardset: the devices are set one by one and the first failure stops
// the walk (dev3 has no LDEV); a flag under retention is refused before the
// SETHARDDATA; a block check without a block size likewise; a capacity
// option on a thick volume stops before anything is sent; on a whole group
// the size warning comes once and sends nothing, and -nowarning sends
// SET_LUN_HST function 4 (5 for -vshk) with the size to each thin device.
TEST_F(Guard, Arrguardset) {
    ASSERT_EQ(in.sim().ctl("clock manual").status, 0);
    auto set = [&](const std::vector<std::string> &args, const std::string &input = "") {
        return in.prog("bin/arrguardset", args, input);
    };
    auto gflag = [&](int line) { return lines_of(show({"-g", "G", "-v", "gflag"}).out).at((size_t)line); };
    const std::string log = "KLIVM/log0";
    Result r = set({"-g", "G", "-vg", "rdb", "100"});
    EXPECT_EQ(r.status, 256 - 29) << r.err;
    EXPECT_NE(command_log(in.root(), log).find("[arrguardset] local: devname(dev3) is not defined any DISKs."),
              std::string::npos);
    EXPECT_EQ(gflag(1), "G\tdev1     CL1-A    0    1 64015   100  E E D E E   E E D E E     100");
    EXPECT_EQ(gflag(2), "G\tdev2     CL1-A    0    2 64015   101  E E D E E   E E D E E     100");

    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    r = set({"-g", "G", "-vg"});
    EXPECT_EQ(r.status, 208) << r.err;
    EXPECT_NE(command_log(in.root(), log).find("[arrguardset] Retention time is left. :R-time=100, (DRflag=80,inputflag=0)"),
              std::string::npos);
    r = set({"-g", "V", "-vcf", "we"});
    EXPECT_EQ(r.status, 256 - 12) << r.err;
    EXPECT_NE(r.err.find("arrguardset: must be specified '-vs <bsize> ...' due to be unset."), std::string::npos) << r.err;
    EXPECT_NE(command_log(in.root(), log).find("[arrguardset] Block check is enabled, but blksize is 0.(vdev1)"),
              std::string::npos);
    EXPECT_TRUE(in.sim().log(" op=203 ").empty());

    r = set({"-d", "dev1", "-vext", "1G"});
    EXPECT_EQ(r.status, 222) << r.err;
    EXPECT_NE(command_log(in.root(), log).find("[arrguardset] : the specified LU doesn't have VxP property."),
              std::string::npos);
    EXPECT_TRUE(in.sim().log(" op=229 ").empty());
    r = set({"-g", "V", "-vext", "1G"}, "-g V -vext 1G\n-q\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "WARNING"), 2u) << r.err;
    EXPECT_EQ(count_of(r.err, "\n/*"), 13u) << r.err;
    EXPECT_EQ(in.sim().log(" op=229 ").size(), 2u);   // the second line ran without the box
    for (auto [opt, func] : {std::pair{"-vext", "04"}, std::pair{"-vshk", "05"}}) {
        ASSERT_EQ(in.sim().ctl("log clear").status, 0);
        r = set({"-g", "V", opt, "1G", "-nowarning"});
        EXPECT_EQ(r.status, 0) << opt << r.err;
        EXPECT_EQ(r.err.find("WARNING"), std::string::npos);
        auto l = in.sim().log(" op=229 ");
        ASSERT_EQ(l.size(), 2u) << opt;
        for (auto &x : l)
            EXPECT_NE(x.find(std::string("payload=000000000000") + func + "00000000200000"), std::string::npos) << x;
    }
}

// arrguardset's option errors end the line before the manager is asked; its
// usage (-hv with the guard lines); each build serves only its own
// operation: arrguardset under vpresync, and vpresync's commands in the
// arrguardset build, answer -26; vpcreate is the windowed build.
TEST_F(Guard, ArrguardsetOptionsAndBuilds) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{"-g", "G"}, 254, "arrguardset: requires '-vcf'or'-vmf'or'-vsf'or'-vbf'or'-vs'or'-vm'or'-vt'or'-vg' as argument"},
        {{"-g", "G", "-vt", "data9", "-vg"}, 253, "'-vt...' option cannot be specified with '-vg <type>' option"},
        {{"-g", "G", "-vs", "0"}, 244, "'-vs <bsize>' must be specified within (bsize > 0 && bsize <= 64)"},
        {{"-g", "G", "-vext", "0"}, 244, "'-vext <size>' must be specified as appropriate size"},
        {{"-g", "G", "-vq"}, 252, "arrguardset: -vq is unknown option"},
    };
    for (auto &c : cases) {
        Result r = in.prog("bin/arrguardset", c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    Result r = in.prog("bin/arrguardset", {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" -vext <size> Specify the size for extending a volume."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" -vcf [flag]"), std::string::npos);
    r = in.prog("bin/arrguardset", {"-hv"});
    EXPECT_NE(r.out.find(" -vcf [flag] Specify the flags(we/wd/le/be/ew/ec) for Block size checking."), std::string::npos);
    ASSERT_EQ(symlink(bin("bin/takeover").c_str(), in.root().file("arrguardset").c_str()), 0);
    ASSERT_EQ(symlink(bin("bin/arrguardset").c_str(), in.root().file("takeover").c_str()), 0);
    r = run({in.root().file("arrguardset"), "-g", "G", "-vg", "rdb"}, in.env({{"KLIVMINST", "0"}}));
    EXPECT_EQ(r.status, 230) << r.err;
    r = run({in.root().file("takeover"), "-g", "G"}, in.env({{"KLIVMINST", "0"}}));
    EXPECT_EQ(r.status, 230) << r.err;
    r = in.prog("bin/vpcreate", {}, "-g G\n");
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_NE(r.err.find("vpcreate: requires '-x xxx' as argument"), std::string::npos) << r.err;
}

// The windowed builds: no interactive mode. A line without arguments is
// refused at once (standard input is not read), -q and -z groups are
// ignored, -h prints the usage; the console build arrguardscan still
// switches to interactive mode without arguments.
TEST_F(Guard, WindowedDrivers) {
    for (const char *prog : {"arrguardshow", "vpshow"}) {
        Result r = in.display(prog, {}, 0, "-g G -v cflag\n");
        EXPECT_EQ(r.status, 254) << prog << r.out << r.err;
        EXPECT_EQ(r.out, "") << prog;
        EXPECT_NE(r.err.find(std::string(prog) + ": requires '-x xxx' as argument"), std::string::npos) << r.err;
        r = in.display(prog, {"-q"});
        EXPECT_EQ(r.status, 0) << prog << r.err;
        EXPECT_EQ(r.out, "") << prog;
        r = in.display(prog, {"-h"});
        EXPECT_EQ(r.status, 0) << prog << r.err;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << prog << r.out;
    }
    Result r = show({"-z", "-g", "G", "-v", "cflag", "-l"}, "-q\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 4u) << r.out;
    r = scan({}, "-q\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = scan({"-h"});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
