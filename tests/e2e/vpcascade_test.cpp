// The cascade through three sites: A (64015, instance 0) pairs with B
// (64016, instance 1), whose volumes cascade into journal pairs with C
// (64017, instance 2). The cascaded create and resync of vpcreate and
// vpresync, and klivtakeoff, which moves the journal pair from A's group to
// B's cascade.
#include <gtest/gtest.h>

#include "blklog.h"
#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// One instance's configuration: its monitor port, command device, devices
// and the remote instance of each group.
std::string conf(int own, const std::string &cmddev, const std::string &devs,
                 const std::vector<std::pair<std::string, int>> &remotes) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" + cmddev + "\nKLIVM_DEV\n" + devs;
    c += "KLIVM_INST\n";
    for (auto &[g, port] : remotes) c += g + " 127.0.0.1 " + std::to_string(port) + "\n";
    return c;
}

class Cascade : public ::testing::Test {
  protected:
    Inst in{"", true, "tests/fixtures/vpshow/cascade.scn"};
    int p[3] = {};
    // C's instance: the lines of GC, the names of B's cascade to C at MU# 2.
    std::string gc_c_ = "GC gc1 CL1-C 0 1 h2\nGC gc2 CL1-C 0 2 h2\n";
    bool driven_ = false;   // the managers and commands on the simulator's stopped clock
    void SetUp() override {
        if (driven_) in.follow_sim_clock();
        free_udp_ports(p, 3);
        // A: G to B; J, A's journal pairs to C at MU# 1; K, like J at MU# 2, one device longer.
        in.root().write("etc/klivm0.conf",
                        conf(p[0], "/dev/sim/64015-01ff",
                             "G dev1 CL1-A 0 1\nG dev2 CL1-A 0 2\nJ j1 CL1-A 0 1 h1\nJ j2 CL1-A 0 2 h1\n"
                             "K k1 CL1-A 0 1 h2\nK k2 CL1-A 0 2 h2\nK k3 CL1-A 0 1 h3\n",
                             {{"G", p[1]}, {"J", p[2]}, {"K", p[2]}}));
        // B: G to A; GC, B's cascade to C at MU# 2.
        in.root().write("etc/klivm1.conf",
                        conf(p[1], "/dev/sim/64016-02ff", "G dev1 CL1-B 0 1\nG dev2 CL1-B 0 2\nGC gc1 CL1-B 0 1 h2\nGC gc2 CL1-B 0 2 h2\n",
                             {{"G", p[0]}, {"GC", p[2]}}));
        // C: J to A at MU# 1; GC, the same volumes at MU# 2 to B.
        in.root().write("etc/klivm2.conf",
                        conf(p[2], "/dev/sim/64017-03ff",
                             "J j1 CL1-C 0 1 h1\nJ j2 CL1-C 0 2 h1\n" + gc_c_ +
                             "K k1 CL1-C 0 3 h2\nK k2 CL1-C 0 4 h2\nK k3 CL1-C 0 1 h3\n",
                             {{"J", p[0]}, {"GC", p[1]}, {"K", p[0]}}));
        for (const char *i : {"0", "1", "2"}) {
            Result s = in.start({i});
            ASSERT_EQ(s.status, 0) << i << s.out << s.err << in.logs(atoi(i));
        }
        ASSERT_EQ(in.sim().ctl("copytime 64015 0").status, 0);
        if (driven_) in.drive_all();
    }
    Result sim(const std::string &line) { return in.sim().ctl(line); }
    Result cmd(const std::string &name, const std::vector<std::string> &args, int inst = 0) {
        std::vector<std::string> argv{bin("bin/" + name)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env();
        e["KLIVMINST"] = std::to_string(inst);
        if (driven_) return run_driven(in.sim(), argv, e, 100, [this] { return in.waiting_set(); }, 60000);
        return run(argv, e, "", 60000);
    }
    size_t count(int serial, int op) {
        size_t n = 0;
        for (auto &l : in.sim().log("blk serial=" + std::to_string(serial) + " "))
            if (has(l, " op=" + std::to_string(op) + " ")) n++;
        return n;
    }
    size_t pair_requests() {
        size_t n = 0;
        for (int s : {64015, 64016, 64017})
            for (int op : {16, 18, 19, 32, 33}) n += count(s, op);
        return n;
    }
    std::string log(int inst = 0) { return command_log(in.root(), "KLIVM/log" + std::to_string(inst)); }
    std::string vpshow(const std::string &group, int inst, const std::vector<std::string> &more = {}) {
        std::vector<std::string> args{"-g", group};
        args.insert(args.end(), more.begin(), more.end());
        return in.display("vpshow", args, inst).out;
    }
};

// Refusals of the cascaded create, each before any pair request: a cascade
// group of another length (before any volume is read), a cascaded volume
// that B's instance knows under no group, a volume paired already.
TEST_F(Cascade, CreateRefusals) {
    struct {
        std::vector<std::string> args;
        int status;
        std::string line;
    } rows[] = {
        {{"-g", "G", "-gs", "K", "-FKLIV", "1", "-f", "never"},
         246,
         "[vpcreate] Cascade: number of remote device of grpname(G) is different from one of grpname(K).\n"},
        {{"-g", "G", "-gs", "J", "-FKLIV", "1", "-f", "async", "-jp", "1", "-js", "2"},
         239,
         "[vpcreate] Cascade-Primary MU(1) has no AK group in config file of remote side.\n"},
        {{"-g", "G", "-gs", "J", "-FKLIV", "3", "-f", "never"},
         239,
         "[vpcreate] Cascade-Primary MU(3) has no AK group in config file of remote side.\n"},
    };
    for (auto &rw : rows) {
        ASSERT_EQ(sim("log clear").status, 0);
        Result r = cmd("vpcreate", rw.args);
        EXPECT_EQ(r.status, rw.status) << rw.args[3] << rw.args[5] << r.out << r.err;
        EXPECT_TRUE(has(log(), rw.line)) << log();
        EXPECT_EQ(count(64016, 16) + count(64017, 16), 0u);
        if (rw.status == 246) {
            EXPECT_EQ(count(64017, 32) + count(64017, 33), 0u);   // no volume read
        }
    }
}

// C's instance knows dev1's cascaded volume under another device name: dev1
// is refused with both names, dev2 is created from B to C.
class CascadeNames : public Cascade {
  protected:
    CascadeNames() { gc_c_ = "GC gcx CL1-C 0 1 h2\nGC gc2 CL1-C 0 2 h2\n"; }
};

TEST_F(CascadeNames, DeviceNamesMustAgree) {
    Result r = cmd("vpcreate", {"-g", "G", "-gs", "J", "-FKLIV", "2", "-f", "never"});
    EXPECT_EQ(r.status, 246) << r.out << r.err;
    EXPECT_TRUE(has(log(), "[vpcreate] Cascade-primary devname (gc1) is different from cascade-secondary devname (gcx).\n"))
        << log();
    EXPECT_EQ(count(64016, 16), 0u);
    r = cmd("vpcreate", {"-g", "G", "-d", "dev2", "-gs", "J", "-ds", "j2", "-FKLIV", "2", "-f", "async", "-jp", "3", "-js", "4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(count(64016, 16), 1u);
    const std::string gc = vpshow("GC", 1, {"-d", "gc2"});
    EXPECT_TRUE(has(gc, "GC\tgc2(L)      (CL1-B , 0,   2)64016   201.P-VOL COPY ASYNC ,64017   301 -")) << gc;
}

// The cascaded resync of a journal pair that is in PAIR sends nothing; once
// split it is resynchronised through B's instance.
TEST_F(Cascade, ResyncOfTheCascadedPair) {
    Result r = cmd("vpresync", {"-g", "G", "-FKLIV", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(count(64016, 16), 0u);
    ASSERT_EQ(sim("pair set 64016 0xc8 mu=1 status=psus").status, 0);
    ASSERT_EQ(sim("pair set 64016 0xc9 mu=1 status=psus").status, 0);
    r = cmd("vpresync", {"-g", "G", "-FKLIV", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(count(64016, 16), 1u) << log();   // one order for the consistency group
    // A cascaded volume that is simplex is no resync.
    ASSERT_EQ(sim("pair del 64016 0xc8 mu=1").status, 0);
    r = cmd("vpresync", {"-g", "G", "-d", "dev1", "-FKLIV", "1"});
    EXPECT_EQ(r.status, 222) << r.out << r.err;
    EXPECT_TRUE(has(log(), "[vpresync] remote volume of dev1 is SIMPLEX though cascaded resync is selected.\n")) << log();
}

// The takeoff sequences wait for their pairs: on the simulator's stopped
// clock, moved on whenever everything waits.
class CascadeDriven : public Cascade {
  protected:
    CascadeDriven() { driven_ = true; }
};

// The P-VOL side: the journal pair found behind J at mirror 1, G's cascade
// then made at mirror 2 from B to C.
TEST_F(CascadeDriven, TakeoffFromThePvolSide) {
    NEED_DRIVEN_CLOCK();
    Result r = cmd("klivtakeoff", {"-g", "G", "-gs", "J"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(r.out, "klivtakeoff : 'vpsplit -g G   -S -FKLIV 2' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g G  ' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g J   -S' is in progress.\n"
                     "klivtakeoff : 'vpcreate -g G   -gs J  -FKLIV 2 -nocopy -f async -jp 1 -js 2' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g G   -FKLIV 2' is in progress.\n"
                     "klivtakeoff : 'vpresync -g G  ' is in progress.\n"
                     "klivtakeoff : 'vpresync -g G   -FKLIV 2' is in progress.\n"
                     "klivtakeoff : klivtakeoff done.\n");
    EXPECT_EQ(r.err, "");
    // B's volumes now cascade into C's at MU# 2, A's journal pairs are gone.
    const std::string gc = vpshow("GC", 1);
    EXPECT_TRUE(has(gc, "GC\tgc1(L)      (CL1-B , 0,   1)64016   200.P-VOL COPY ASYNC ,64017   300 -")) << gc;
    EXPECT_TRUE(has(gc, "GC\tgc2(L)      (CL1-B , 0,   2)64016   201.P-VOL COPY ASYNC ,64017   301 -")) << gc;
    const std::string j = vpshow("J", 0);
    EXPECT_TRUE(has(j, "J\tj1(L)       (CL1-A , 0,   1)64015   100.SMPL")) << j;
    EXPECT_TRUE(has(vpshow("G", 0), "G\tdev2(L)     (CL1-A , 0,   2)64015   101.P-VOL PAIR NEVER ,64016   201 -"));
}

// The S-VOL side, from B: the journal pair found behind A at mirror 1 is
// moved to GC, B's own cascade to C.
TEST_F(CascadeDriven, TakeoffFromTheSvolSide) {
    NEED_DRIVEN_CLOCK();
    Result r = cmd("klivtakeoff", {"-g", "G", "-gs", "GC"}, 1);
    EXPECT_EQ(r.status, 0) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "klivtakeoff : 'vpsplit -g GC   -S' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g G  ' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g G   -FKLIV 1 -S' is in progress.\n"
                     "klivtakeoff : 'vpcreate -g GC   -vl -nocopy -f async -jp 1 -js 2' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g GC  ' is in progress.\n"
                     "klivtakeoff : 'vpresync -g G  ' is in progress.\n"
                     "klivtakeoff : 'vpresync -g GC  ' is in progress.\n"
                     "klivtakeoff : klivtakeoff done.\n");
    EXPECT_EQ(r.err, "");
    // The journal pair has moved: nothing lies behind A any more; -nomsg
    // silences the sequence's own lines too.
    r = cmd("klivtakeoff", {"-g", "G", "-gs", "GC", "-nomsg"}, 1);
    EXPECT_EQ(r.status, 223);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string gc = vpshow("GC", 1);
    EXPECT_TRUE(has(gc, "GC\tgc1(L)      (CL1-B , 0,   1)64016   200.P-VOL")) << gc;
    EXPECT_TRUE(has(vpshow("J", 0), "J\tj1(L)       (CL1-A , 0,   1)64015   100.SMPL")) << vpshow("J", 0);
}

// What stops a takeoff: G's own pair not in PAIR (before any pair request),
// a step the array refuses (logged with its step, the steps before it stay
// done).
TEST_F(Cascade, TakeoffStops) {
    ASSERT_EQ(sim("pair set 64015 0x65 status=psus").status, 0);
    ASSERT_EQ(sim("log clear").status, 0);
    Result r = cmd("klivtakeoff", {"-g", "G", "-gs", "J"});
    EXPECT_EQ(r.status, 223) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "klivtakeoff : 'G  ' must be specified on PAIR state.\n")) << r.err;
    EXPECT_EQ(r.out, "");
    for (int s : {64015, 64016, 64017}) {
        for (int op : {16, 18, 19}) {
            EXPECT_EQ(count(s, op), 0u) << s << " " << op;
        }
    }
    ASSERT_EQ(sim("pair set 64015 0x65 status=pair").status, 0);
    ASSERT_EQ(sim("fault check op=18 key=5 asc=0x26 ascq=0 ssb=2E31,0000 serial=64015").status, 0);
    r = cmd("klivtakeoff", {"-g", "G", "-gs", "J"});
    EXPECT_EQ(r.status, 221) << r.out << r.err;
    EXPECT_EQ(r.out, "klivtakeoff : 'vpsplit -g G   -S -FKLIV 2' is in progress.\n"
                     "klivtakeoff : 'vpsplit -g G  ' is in progress.\n");
    EXPECT_TRUE(has(log(), "STEP3 : 'vpsplit -g G  ' was failed.\n")) << log();
    EXPECT_FALSE(has(r.err, "was failed")) << r.err;
}


// G's resync does not reach PAIR within -t: the wait names its time-out in
// 10 ms units; -jp/-js replace the journal IDs of the pair found.
TEST_F(CascadeDriven, TakeoffWaitTimesOut) {
    NEED_DRIVEN_CLOCK();
    ASSERT_EQ(sim("copytime 64015 600000").status, 0);
    Result r = in.prog_driven("bin/klivtakeoff", {"-g", "G", "-gs", "J", "-t", "3", "-jp", "7", "-js", "8"}, 500);
    EXPECT_EQ(r.status, 233) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "klivtakeoff : 'vpcreate -g G   -gs J  -FKLIV 2 -nocopy -f async -jp 7 -js 8' is in progress.\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "klivtakeoff : 'vpresync -g G  ' is in progress.\n")) << r.out;
    EXPECT_FALSE(has(r.out, "-FKLIV 2' is in progress.\nklivtakeoff : klivtakeoff done.")) << r.out;
    EXPECT_TRUE(has(r.err, "klivtakeoff : 'vpawait -g G   -s pair -l -t 300' returned [-23].\n")) << r.err;
}

}  // namespace
