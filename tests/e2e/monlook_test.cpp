// The pair monitor's lookups run directly (tests/progs/montool) over a
// configuration read from arraysim: the wait evaluation, the sequence-record
// read, the local-copy partner searches and the table search.
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;

namespace {

class Look {
  public:
    Look() : sim_(root_, src("tests/fixtures/mon/arrays.scn")) {
        sim_.ready();
        root_.write("etc/klivm.conf",
                    "KLIVM_MON\n127.0.0.1 31999 1000 3000\n"
                    "KLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\n"
                    "KLIVM_DEV\n"
                    "grp  dev1 CL1-A 0 1\n"
                    "grp  dev2 CL1-A 0 2\n"
                    "mix  p1   CL1-A 0 1\n"
                    "mix  s1   CL1-A1 0 1\n"
                    "lcg  lc1  CL1-A 0 3\n"
                    "KLIVM_INST\ngrp 127.0.0.1 31998\nmix 127.0.0.1 31998\nlcg 127.0.0.1 31998\n");
        env_ = sim_.env();
        env_["KLIVMPERM"] = "MGRNOINST";
        env_["KLIVM_EVTLOG_FILE"] = root_.file("events.txt");
        env_.erase("KLIVMINST");
    }
    std::string run_tool(const std::vector<std::string> &args) {
        std::vector<std::string> argv{bin("tests/progs/montool")};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = run(argv, env_, "", 60000);
        return r.out + r.err;
    }
    Sim &sim() { return sim_; }
    const TempRoot &root() const { return root_; }

  private:
    TempRoot root_;
    Sim sim_;
    Env env_;
};

}  // namespace

TEST(MonitorLookups, WaitEvaluation) {
    Look l;
    // Both P-VOLs of grp in PAIR (status bit 2): the first device sets the
    // record; the fence codes differ (dev2 is an asynchronous journal copy),
    // and the later device's smaller byte 161 replaces the first one's.
    EXPECT_EQ(l.run_tool({"waitstat", "grp", "2", "0", "0x4"}),
              "rc=-20 state=6 seen=0x4 notall=0 fence=0 ctg=0 aux=0,0,4,3\n");
    // A P-VOL then its S-VOL in one group: the attributes differ.
    EXPECT_EQ(l.run_tool({"waitstat", "mix", "2", "0", "0x4"}).rfind("rc=-20 state=6 ", 0), 0u);
    // Expecting an S-VOL where the first device is a P-VOL.
    EXPECT_EQ(l.run_tool({"waitstat", "mix", "2", "2", "0x4"}).rfind("rc=-21 state=4 ", 0), 0u);
    // A poll (255) stops at the first device whose status is not wanted.
    ASSERT_EQ(l.sim().ctl("pair set 64015 0x100 status=psus").status, 0);
    EXPECT_EQ(l.run_tool({"waitstat", "grp", "2", "255", "0x4"}).rfind("rc=0 state=255 seen=0x10 notall=1 ", 0), 0u);
    EXPECT_EQ(l.run_tool({"waitstat", "nosuch", "2", "0", "0x4"}).rfind("rc=-9 state=7 ", 0), 0u);
}

TEST(MonitorLookups, SequenceRecordsByChunk) {
    Look l;
    // Sequence entries for the first group of chunks 0 and 2 of 64015, and of
    // chunks 0 and 1 of 64016 (each entry: valid flag, then a byte left 0).
    for (const char *c : {"jnl 64015 ctgseq 0 marker=1", "jnl 64015 ctgseq 128 marker=2",
                          "jnl 64016 ctgseq 0 marker=3", "jnl 64016 ctgseq 64 marker=4"})
        ASSERT_EQ(l.sim().ctl(c).status, 0) << c;
    // 255 consistency groups: four chunks, opcodes 34 to 37, each in its place.
    EXPECT_EQ(l.run_tool({"rdctgseq", "0"}), "rc=0 chunks=0100 0000 0100 0000\n");
    // 64 consistency groups: one chunk read, the other three zeroed.
    EXPECT_EQ(l.run_tool({"rdctgseq", "1"}), "rc=0 chunks=0100 0000 0000 0000\n");
    EXPECT_EQ(l.sim().log("op=35").size() + l.sim().log("op=36").size() + l.sim().log("op=37").size(), 3u);
}

TEST(MonitorLookups, PartnerSearchesAndTableSearch) {
    Look l;
    // The local-copy S-VOL 0x103 finds its P-VOL 0x102 at the array's address.
    EXPECT_EQ(l.run_tool({"volstat", "0", "0x103", "0", "0x21", "33"}), "rc=0 ldev=258 mu=0 fctbl=100 attr=2\n");
    // The P-VOL finds its S-VOL.
    EXPECT_EQ(l.run_tool({"volstat", "0", "0x102", "0", "0x21", "34"}), "rc=0 ldev=259 mu=0 fctbl=100 attr=3\n");
    // MU# at the unit's local-copy limit: refused without an exchange.
    EXPECT_EQ(l.run_tool({"volstat", "0", "0x102", "3", "1", "32"}).rfind("rc=-36 ", 0), 0u);
    EXPECT_EQ(l.run_tool({"volstat", "0", "0x100", "4", "0", "32"}).rfind("rc=-36 ", 0), 0u);
    // A volume configured in two groups: the first group's names, linked.
    EXPECT_EQ(l.run_tool({"tblsearch", "64015", "0x100", "0", "0"}), "rc=0 grp=grp dev=dev1 reg=1 unit=0\n");
    EXPECT_EQ(l.run_tool({"tblsearch", "64015", "0x101", "0", "0"}), "rc=0 grp=grp dev=dev2 reg=0 unit=0\n");
    EXPECT_EQ(l.run_tool({"tblsearch", "64015", "0x104", "0", "0"}).rfind("rc=-10 ", 0), 0u);
    EXPECT_EQ(l.run_tool({"tblsearch", "64015", "0x100", "4", "0"}).rfind("rc=-10 ", 0), 0u);
}

TEST(MonitorLookups, PairsSurviveTheSimulatorState) {
    Look l;
    ASSERT_EQ(l.sim().ctl("pair set 64015 0x100 sstatus=psue ctg=7").status, 0);
    ASSERT_EQ(l.sim().ctl("pair add 64016 0x200 64015 0x104 mu=1 kind=rc status=copy").status, 0);
    const std::string before = l.sim().ctl("pairs").out;
    l.root().write("saved.scn", l.sim().ctl("state").out);
    ASSERT_EQ(l.sim().ctl("load " + l.root().file("saved.scn")).status, 0);
    EXPECT_EQ(l.sim().ctl("pairs").out, before);
    EXPECT_NE(before.find("pair 64016 512 64015 260 mu=1 kind=rc status=1 sstatus=same "), std::string::npos) << before;
    // A pair of a volume that does not exist is refused.
    EXPECT_EQ(l.sim().ctl("pair add 64015 0x100 64016 0x777").status, 1);
}
