// klivtakeover end to end: two manager instances on loopback in front of
// arraysim (instance 0 on 64015 with the P-VOLs of group G, instance 1 on
// 64016 with its S-VOLs; tests/fixtures/takeover/arrays.scn), the action's
// exit code, the lines printed and the pair orders each array received.
#include <gtest/gtest.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

std::string conf(int own, int peer, const std::string &cmddev, const std::string &port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" + cmddev + "\nKLIVM_DEV\n" + "G dev1 " +
           port + " 0 1\nG dev2 " + port + " 0 2\nH h1 " + port + " 0 3\nKLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) +
           "\nH 127.0.0.1 " + std::to_string(peer) + "\n";
}

// One pair order an array received: its opcode and payload (hex).
struct Order {
    int op;
    std::string payload;
};

// A byte of a logged payload.
int byte_at(const std::string &payload, size_t off) { return std::stoi(payload.substr(2 * off, 2), nullptr, 16); }

class Takeover : public ::testing::Test {
  protected:
    Inst in{conf(0, 0, "", ""), true, "tests/fixtures/takeover/arrays.scn"};
    bool driven_ = false;      // the managers and the commands on the simulator's stopped clock
    bool stop_peer_ = false;   // instance 0 is shut down before the clock stops
    std::string levels_;       // another "levels" line for both arrays, loaded before the start

    void SetUp() override {
        if (!levels_.empty()) {
            std::string scn = slurp(src("tests/fixtures/takeover/arrays.scn"));
            for (size_t at = scn.find("levels 8 3"); at != std::string::npos; at = scn.find("levels 8 3", at))
                scn.replace(at, 10, levels_);
            in.root().write("arrays.scn", scn);
            ASSERT_EQ(sim("load " + in.root().file("arrays.scn")).status, 0);
        }
        if (driven_) in.follow_sim_clock();
        int p0 = free_udp_port(), p1 = free_udp_port();
        while (p1 == p0) p1 = free_udp_port();
        in.root().write("etc/klivm0.conf", conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A"));
        in.root().write("etc/klivm1.conf", conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B"));
        ASSERT_EQ(in.start({"0"}).status, 0) << in.startup_log();
        ASSERT_EQ(in.start({"1"}).status, 0) << in.logs(1);
        if (stop_peer_) {
            ASSERT_EQ(run({bin("bin/klivmshutdown"), "0"}, in.env({{"KLIVMINST", "0"}}), "", 60000).status, 0);
        }
        if (driven_) in.stop_clock();
        ASSERT_EQ(sim("log clear").status, 0);
    }
    Result sim(const std::string &line) { return in.sim().ctl(line); }
    void ctl(const std::string &line) { ASSERT_EQ(sim(line).status, 0) << line; }
    Result takeover(const std::vector<std::string> &args, int inst = 1) {
        std::vector<std::string> argv{bin("bin/klivtakeover")};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env();
        e["KLIVMINST"] = std::to_string(inst);
        if (!driven_) return run(argv, e, "", 60000);
        const std::vector<pid_t> w = in.waiting_set();
        return run_driven(in.sim(), argv, e, 500, [w] { return w; }, 60000);
    }
    // The pair orders (CREATEPAIR, SUSPPAIR, ERASEPAIR) an array received
    // since the log was cleared, in their order.
    std::vector<Order> orders(int serial) {
        std::vector<Order> out;
        for (auto &l : in.sim().log("blk serial=" + std::to_string(serial) + " "))
            for (int op : {16, 18, 19})
                if (has(l, " op=" + std::to_string(op) + " ")) out.push_back({op, field(l, "", "payload")});
        return out;
    }
    static std::vector<int> ops(const std::vector<Order> &o) {
        std::vector<int> v;
        for (auto &x : o) v.push_back(x.op);
        return v;
    }
    size_t reads(int serial) {   // SHOWPAIR blocks
        size_t n = 0;
        for (auto &l : in.sim().log("blk serial=" + std::to_string(serial) + " "))
            if (has(l, " op=32 ")) n++;
        return n;
    }
    std::string vpshow_line(const std::string &start, int inst = 1) {
        Result r = in.display("vpshow", {"-g", "G"}, inst);
        for (auto &l : lines_of(r.out))
            if (l.rfind(start, 0) == 0) return l;
        return r.out + r.err;
    }
    std::string log(int inst) { return command_log(in.root(), "KLIVM/log" + std::to_string(inst)); }
    // Both pairs of G set to fence and status (the S-VOL halves to sstatus).
    void both(const std::string &opts) {
        ctl("pair set 64015 0x64 " + opts);
        ctl("pair set 64015 0x65 " + opts);
    }
};

// An S-VOL that took over already: nothing to do, the remote side is not
// asked and no order is sent.
TEST_F(Takeover, SvolInSswsAlready) {
    both("status=psus sstatus=14");
    Result r = takeover({"-g", "G"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(reads(64015), 0u);
    EXPECT_TRUE(orders(64015).empty());
    EXPECT_TRUE(orders(64016).empty());
}

// The S-VOL side of a synchronous pair in PAIR: the S-VOL takeover, then
// the resync with swap, both on the S-VOLs' array; the local volumes are
// the P-VOLs afterwards.
TEST_F(Takeover, SwapTakeover) {
    Result r = takeover({"-g", "G"});
    ASSERT_EQ(r.status, 1) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "klivtakeover : Swap-Takeover done.\n");
    EXPECT_EQ(r.err, "");
    const auto o = orders(64016);
    ASSERT_EQ(ops(o), (std::vector<int>{18, 18, 16, 16}));
    for (int i : {0, 1}) {
        EXPECT_EQ(byte_at(o[i].payload, 42) & 3, 2) << o[i].payload;
    }
    for (int i : {2, 3}) {
        EXPECT_EQ(byte_at(o[i].payload, 1), 0x03) << o[i].payload;
        EXPECT_EQ(byte_at(o[i].payload, 42) & 4, 4) << o[i].payload;
    }
    EXPECT_TRUE(orders(64015).empty());
    EXPECT_TRUE(has(vpshow_line("G\tdev1(L)"), "64016   200.P-VOL PAIR")) << vpshow_line("G\tdev1(L)");
    EXPECT_TRUE(has(vpshow_line("G\tdev2(R)"), "64015   101.S-VOL PAIR")) << vpshow_line("G\tdev2(R)");
}

// The S-VOL B refuses the resync with swap: the S-VOL takeover stands
// (exit 5) and the advice tells how to swap later.
TEST_F(Takeover, SwapResyncRefused) {
    ctl("fault check op=16 key=5 asc=0x26 ascq=0 ssb=2E31,0000 serial=64016");
    Result r = takeover({"-g", "G"});
    ASSERT_EQ(r.status, 5) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "klivtakeover :\nAfter the recovery from failure(e.g. FC link down),you have to re-synchronize original "
                     "PVOL based on SVOL using\n 'vpresync -g G -swaps -c 3' while APP has be running on this HOST for Fast "
                     "Failback Performance.\n\nklivtakeover : SVOL_SSUS-Takeover done.\n");
    EXPECT_TRUE(has(log(1), "klivtakeover : vpresync has been failed at error code(-35) on '-swaps' operation by reason of "
                            "FC link down or etc.\n"))
        << log(1);
    EXPECT_EQ(ops(orders(64016)), (std::vector<int>{18, 18}));   // the refused order is not logged as executed
}

// A pace without its "given" bit (a pair made without one): the advice is a
// command line that runs, without -c, not '-c -125'.
TEST_F(Takeover, SwapAdviceRunsWithoutAGivenPace) {
    for (const char *ldev : {"0x64", "0x65"}) ctl(std::string("pair set 64015 ") + ldev + " b40=3");
    ctl("fault check op=16 key=5 asc=0x26 ascq=0 ssb=2E31,0000 serial=64016");
    Result r = takeover({"-g", "G"});
    ASSERT_EQ(r.status, 5) << r.out << r.err << log(1);
    EXPECT_TRUE(has(r.out, " 'vpresync -g G -swaps' while APP has be running")) << r.out;
    EXPECT_FALSE(has(r.out, "-c -")) << r.out;
    ctl("fault clear");
    Env e = in.env();
    e["KLIVMINST"] = "1";
    Result v = run({bin("bin/vpresync"), "-g", "G", "-swaps"}, e, "", 60000);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// Refusals and the cases with nothing to do, none of which sends an order.
TEST_F(Takeover, ModesThatDoNotFitAndNothingToDo) {
    struct Row {
        std::string setup;
        std::vector<std::string> args;
        int inst, status;
        std::string err, out;
    } rows[] = {
        {"", {"-g", "G", "-S"}, 0, 224, "klivtakeover : Volstat is PVOL ...To be confirmed.\n", ""},
        {"", {"-g", "G", "-SS"}, 0, 224, "klivtakeover : Volstat is PVOL ...To be confirmed.\n", ""},
        {"", {"-g", "G", "-l"}, 1, 224, "klivtakeover : Volstat is SVOL ...To be confirmed.\n", ""},
        {"", {"-g", "H", "-l"}, 1, 224, "klivtakeover : Volstat is SMPL ...To be confirmed.\n", ""},
        {"", {"-g", "H"}, 1, 223, "klivtakeover : Volstat is SMPL<->SMPL ...To be confirmed.\n", ""},
        // A P-VOL in PAIR (fence never) needs nothing, with and without -l.
        {"", {"-g", "G"}, 0, 0, "", ""},
        {"", {"-g", "G", "-l"}, 0, 0, "", ""},
        // Fence STATUS but no trouble on the P-VOL: nothing either.
        {"fence=status", {"-g", "G", "-l"}, 0, 0, "", ""},
        // The remote volume is simplex.
        {"", {"-g", "G", "-d", "dev1"}, 0, 223, "klivtakeover : Volstat is PVOL<->SMPL ...To be confirmed.\n", ""},
    };
    for (const Row &rw : rows) {
        SCOPED_TRACE(rw.args.back() + " on " + std::to_string(rw.inst));
        ctl("pair del 64015 0x64");
        ctl("pair add 64015 0x64 64016 0xc8 status=pair fence=never b40=0x83");
        ctl("pair del 64015 0x65");
        ctl("pair add 64015 0x65 64016 0xc9 status=pair fence=never b40=0x83");
        if (!rw.setup.empty()) both(rw.setup);
        if (rw.err.find("PVOL<->SMPL") != std::string::npos) ctl("pair half del 64016 0xc8");
        ctl("log clear");
        Result r = takeover(rw.args, rw.inst);
        EXPECT_EQ(r.status, rw.status) << r.out << r.err << log(rw.inst);
        if (rw.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(lines_of(r.err).at(0) + "\n", rw.err) << r.err;
        }
        EXPECT_EQ(r.out, rw.out);
        EXPECT_TRUE(orders(64015).empty() && orders(64016).empty());
    }
}

// A P-VOL of fence STATUS in PSUE is suspended into PSUE on its own array
// (-l: the remote side is not asked).
TEST_F(Takeover, PvolPsueWithLocalOnly) {
    both("status=psue fence=status");
    Result r = takeover({"-g", "G", "-l"}, 0);
    ASSERT_EQ(r.status, 4) << r.out << r.err << log(0);
    EXPECT_EQ(r.out, "klivtakeover : PVOL_PSUE-Takeover done.\n");
    const auto o = orders(64015);
    ASSERT_EQ(ops(o), (std::vector<int>{18, 18}));
    for (auto &x : o) {
        EXPECT_EQ(byte_at(x.payload, 41), 0x40) << x.payload;
    }
    EXPECT_EQ(reads(64016), 0u);
    EXPECT_TRUE(orders(64016).empty());
    EXPECT_TRUE(has(vpshow_line("G\tdev2(L)", 0), "P-VOL PSUE")) << vpshow_line("G\tdev2(L)", 0);
}

// MINAP 0 (byte 161 = 1) counts as trouble too; the P-VOL in PAIR is
// suspended all the same.
TEST_F(Takeover, PvolWithMinapZero) {
    both("fence=data b161=1");
    Result r = takeover({"-g", "G"}, 0);
    ASSERT_EQ(r.status, 4) << r.out << r.err << log(0);
    EXPECT_EQ(ops(orders(64015)), (std::vector<int>{18, 18}));
    EXPECT_TRUE(has(vpshow_line("G\tdev1(L)", 0), "P-VOL PSUE")) << vpshow_line("G\tdev1(L)", 0);
}

// The simulator's takeover settings take a serial and a count or time.
TEST_F(Takeover, SimulatorSettingsRefuseBadValues) {
    for (const char *bad : {"draintime 64016 -1", "draintime 64016", "takeoverpsue 64016 x", "takeoverpsue 99999 1"}) {
        EXPECT_NE(sim(bad).status, 0) << bad;
    }
    for (const char *good : {"draintime 64016 0", "takeoverpsue 64016 0"}) {
        EXPECT_EQ(sim(good).status, 0) << good;
    }
}

// An asynchronous pair wants -t before anything else is decided.
TEST_F(Takeover, AsynchronousPairWantsATimeout) {
    both("fence=async ctg=1");
    for (auto &[args, inst] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"-g", "G"}, 1}, {{"-g", "G", "-S"}, 1}, {{"-g", "G", "-l"}, 1}, {{"-g", "G", "-l"}, 0}}) {
        Result r = takeover(args, inst);
        EXPECT_EQ(r.status, 254) << args.back() << r.out << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(lines_of(r.err)[0], "klivtakeover: requires '-t <timeout>' as argument");
    }
    EXPECT_TRUE(orders(64015).empty() && orders(64016).empty());
}

// Instance 0 stopped: the remote check fails with -14, so the S-VOL side
// checks the currency of its data and takes over alone.
class TakeoverAlone : public Takeover {
  protected:
    TakeoverAlone() {
        driven_ = true;
        stop_peer_ = true;
    }
};

TEST_F(TakeoverAlone, CurrencyCheckThenTakeover) {
    NEED_DRIVEN_CLOCK();
    struct Row {
        std::string fence;
        std::vector<std::string> args;
        int status;
        std::vector<int> ops;
        std::string out, err;
    } rows[] = {
        {"data", {"-g", "G"}, 1, {18, 18, 16, 16}, "klivtakeover : Swap-Takeover done.\n", ""},
        {"data", {"-g", "G", "-SS"}, 5, {18, 18}, "klivtakeover : SVOL_SSUS-Takeover done.\n", ""},
        {"data", {"-g", "G", "-S"}, 1, {18, 18, 16, 16}, "klivtakeover : Swap-Takeover done.\n", ""},
        // An S-VOL of fence never in PAIR may lag behind: taken over, but -31.
        {"never",
         {"-g", "G"},
         225,
         {18, 18},
         "",
         "klivtakeover : S-Vol was changed to 'SSUS' state,but you have to confirm S-VOL Currency by reference to the "
         "following log file.\n"},
    };
    for (const Row &rw : rows) {
        SCOPED_TRACE(rw.fence + " " + rw.args.back());
        for (const char *l : {"0x64", "0x65"}) {
            sim(std::string("pair del 64015 ") + l);
            sim(std::string("pair del 64016 ") + (std::string(l) == "0x64" ? "0xc8" : "0xc9"));
        }
        ctl("pair add 64015 0x64 64016 0xc8 status=pair b40=0x83 fence=" + rw.fence);
        ctl("pair add 64015 0x65 64016 0xc9 status=pair b40=0x83 fence=" + rw.fence);
        ctl("log clear");
        Result r = takeover(rw.args);
        EXPECT_EQ(r.status, rw.status) << r.out << r.err << log(1);
        EXPECT_EQ(r.out, rw.out);
        if (rw.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(has(r.err, rw.err)) << r.err;
        }
        EXPECT_EQ(ops(orders(64016)), rw.ops);
        EXPECT_TRUE(orders(64015).empty());
    }
}

// Asynchronous pairs on the driven clock: the takeover waits for the
// journal to drain; one that falls into PSUE is tried once more; one that
// does not end within -t explains the time-out.
class TakeoverDriven : public Takeover {
  protected:
    TakeoverDriven() { driven_ = true; }
};

TEST_F(TakeoverDriven, AsynchronousDrainRetryAndTimeout) {
    NEED_DRIVEN_CLOCK();
    both("fence=async ctg=1");
    ctl("draintime 64016 3000");
    ctl("takeoverpsue 64016 1");
    Result r = takeover({"-g", "G", "-t", "60"});
    ASSERT_EQ(r.status, 1) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "klivtakeover : Swap-Takeover done.\n");
    EXPECT_TRUE(has(log(1), "klivtakeover : vpsplit(SVOL_SSUS) has been failed at error code(-22) due to changed to "
                            "'PSUE',but SVOL has a Data Consistency.\nI make an attempt to do re_try"))
        << log(1);
    EXPECT_TRUE(has(vpshow_line("G\tdev2(L)"), "P-VOL")) << vpshow_line("G\tdev2(L)");
    EXPECT_TRUE(orders(64015).empty());
}

// The remote array's command device fails its reads: the P-VOL side takes
// that as an unreachable partner and suspends its P-VOLs into PSUE.
TEST_F(TakeoverDriven, RemoteArrayUnreadable) {
    NEED_DRIVEN_CLOCK();
    both("status=psue fence=status");
    ctl("fault readfail serial=64016");
    Result r = takeover({"-g", "G"}, 0);
    ASSERT_EQ(r.status, 4) << r.out << r.err << log(0);
    EXPECT_EQ(r.out, "klivtakeover : PVOL_PSUE-Takeover done.\n");
    EXPECT_EQ(ops(orders(64015)), (std::vector<int>{18, 18}));
}

TEST_F(TakeoverDriven, AsynchronousTakeoverTimesOut) {
    NEED_DRIVEN_CLOCK();
    both("fence=async ctg=1");
    ctl("draintime 64016 600000");
    Result r = takeover({"-g", "G", "-t", "10"});
    ASSERT_EQ(r.status, 233) << r.out << r.err << log(1);
    const auto l = lines_of(r.err);
    ASSERT_GE(l.size(), 4u) << r.err;
    EXPECT_EQ(l[0], "klivtakeover : vpsplit(SVOL_SSUS) has been failed at timeout,but SVOL has a Data Consistency.");
    EXPECT_TRUE(has(r.err, "Therefore this timeout value(10 sec.) should be a greater than")) << r.err;
    EXPECT_TRUE(has(r.err, "   using 'vpresync -g G -swaps -c 3' for Fast Failback Performance.\n")) << r.err;
    EXPECT_TRUE(has(log(1), "klivtakeover : vpsplit(SVOL_SSUS) has been failed at error code(-23),but SVOL has a Data "
                            "Consistency.\n"))
        << log(1);
    EXPECT_EQ(ops(orders(64016)), (std::vector<int>{18}));
}

// Arrays whose remote copy knows no S-VOL takeover: the swap is a delete
// and a create the other way round without copy; -S makes the S-VOL simplex.
class TakeoverOldArrays : public Takeover {
  protected:
    TakeoverOldArrays() { levels_ = "levels 2 3"; }
};

TEST_F(TakeoverOldArrays, DeleteAndCreateTheOtherWay) {
    Result r = takeover({"-g", "G"});
    ASSERT_EQ(r.status, 1) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "klivtakeover : Swap-Takeover done.\n");
    const auto o = orders(64016);
    ASSERT_FALSE(o.empty());
    EXPECT_EQ(o.back().op, 16);
    EXPECT_EQ(byte_at(o.back().payload, 1) & 3, 0) << o.back().payload;
    EXPECT_TRUE(has(vpshow_line("G\tdev1(L)"), "64016   200.P-VOL PAIR")) << vpshow_line("G\tdev1(L)");
}

TEST_F(TakeoverOldArrays, SvolToSimplex) {
    both("fence=data");
    Result r = takeover({"-g", "G", "-S"});
    ASSERT_EQ(r.status, 2) << r.out << r.err << log(1);
    EXPECT_EQ(r.out, "klivtakeover : SVOL_SMPL-Takeover done.\n");
    EXPECT_TRUE(has(vpshow_line("G\tdev1(L)"), "SMPL")) << vpshow_line("G\tdev1(L)");
}

}  // namespace
