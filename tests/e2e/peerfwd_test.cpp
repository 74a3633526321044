// Two manager instances on loopback in front of two simulated arrays: the
// group context read from both, remote requests forwarded by instance 0 to
// instance 1 with their answers in several parts, the retry of a silent
// host, the retry pre-check of a re-sent CREATEPAIR, and peer datagrams in
// the other byte order.
#include <gtest/gtest.h>
#include <dirent.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

std::string conf(int own, int peer, int tmout, const std::string &cmddev, const std::string &port,
                 const std::string &extra_inst = "", const std::string &extra_dev = "") {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 " + std::to_string(tmout) + "\n" +
           "KLIVM_CMD\n" + cmddev + "\n" +
           "KLIVM_DEV\n"
           "g a1 " + port + " 0 1\n"
           "g a2 " + port + " 0 2\n"
           "g a3 " + port + " 0 3\n" + extra_dev +
           "KLIVM_INST\ng 127.0.0.1 " + std::to_string(peer) + "\n" + extra_inst;
}

// Instance 0 (array A) and instance 1 (array B) of one root; the test
// program's own peer port is a host of group "t" at instance 1.
class Pair2 {
  public:
    explicit Pair2(int tmout0 = 3000)
        : p1(free_udp_port()), pt(free_udp_port()),
          in(conf(0, 0, 0, "", ""), true, "tests/fixtures/peer/arrays.scn") {
        p0 = free_udp_port();
        while (p0 == p1 || p0 == pt || pt == p1) {
            p1 = free_udp_port();
            pt = free_udp_port();
        }
        in.root().write("etc/klivm0.conf", conf(p0, p1, tmout0, "/dev/sim/10001-01ff", "CL1-A"));
        in.root().write("etc/klivm1.conf", conf(p1, p0, 3000, "/dev/sim/20002-02ff", "CL1-B",
                                               "t 127.0.0.1 " + std::to_string(pt) + "\n", "t t1 CL1-B 0 4\n"));
    }
    int p0, p1, pt;
    Inst in;
    Result start(int i) { return in.start({std::to_string(i)}); }
    Result cli(const std::vector<std::string> &args, int inst = 0) const {
        return in.prog("tests/progs/grpcli", args, "", {{"KLIVMINST", std::to_string(inst)}});
    }
    Result peer(const std::vector<std::string> &args) const {
        std::vector<std::string> a{"peer", std::to_string(pt), std::to_string(p1)};
        a.insert(a.end(), args.begin(), args.end());
        return cli(a);
    }
    std::string logs(int i) const { return in.logs(i); }
};

std::vector<std::string> lines(const std::string &out) { return lines_of(out, true); }

TEST(PeerFwd, GroupContextFromBothInstances) {
    Pair2 p;
    ASSERT_EQ(p.start(0).status, 0);
    ASSERT_EQ(p.start(1).status, 0);
    Result r = p.cli({"rdcfg", "g", "remote"});
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 4u) << r.out << r.err;
    EXPECT_EQ(field(r.out, "rc=", "count"), "3");
    const char *names[] = {"a1", "a2", "a3"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(l[i + 1]);
        EXPECT_TRUE(has(l[i + 1], std::string("dev=") + names[i] + " serial=10001 port=CL1-A"));
        EXPECT_TRUE(has(l[i + 1], "rserial=20002 rport=CL1-B"));
        EXPECT_TRUE(has(l[i + 1], "runit=0"));
    }
    // One device; a device the local configuration does not know.
    r = p.cli({"rdcfg", "g", "a2", "remote"});
    EXPECT_EQ(field(r.out, "rc=", "count"), "1");
    EXPECT_TRUE(has(r.out, "dev=a2 ") && has(r.out, "rserial=20002")) << r.out;
    r = p.cli({"rrdcfg", "g", "zz"});
    EXPECT_TRUE(has(r.out, "rc=-10")) << r.out;
    // The liveness query.
    r = p.cli({"rqry", "g"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out;
    r = p.cli({"rqry", "nogroup"});
    EXPECT_TRUE(has(r.out, "rc=-1")) << r.out;
}

TEST(PeerFwd, RemoteShowpairOfThreeLdevsArrivesInThreeParts) {
    Pair2 p;
    ASSERT_EQ(p.start(0).status, 0);
    ASSERT_EQ(p.start(1).status, 0);
    Result r = p.cli({"rcmd", "g", "a1", "32", "unit=0"});
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 3u) << r.out << r.err;
    EXPECT_TRUE(has(l[0], "rc=0 mark=258 ldev=512 raw=2 own=10001 partner=20002 pldev=256 sldev=512")) << l[0];
    EXPECT_TRUE(has(l[1], "rc=0 mark=257 ldev=513 raw=0")) << l[1];
    EXPECT_TRUE(has(l[2], "rc=0 mark=256 ldev=514 raw=0")) << l[2];
    EXPECT_EQ(p.in.sim().log("serial=20002 lba").size() > 0, true);
    // The S-VOL of a suspended pair (a2), by address; a single LDEV (flag
    // 0x20) is one answer; a bad LDEV number is refused.
    r = p.cli({"rcmd", "g", "a2", "32", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=258 ldev=515 raw=4 own=10001 partner=20002 pldev=257 sldev=515")) << r.out;
    r = p.cli({"rcmd", "g", "a1", "32", "flags=0x20", "ldev=0x200", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=256 ldev=512 raw=2 own=10001 partner=20002")) << r.out;
    r = p.cli({"rcmd", "g", "a2", "32", "flags=0x20", "ldev=0xff00", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=-29 mark=256")) << r.out;
    // An opcode the peer does not serve.
    r = p.cli({"rcmd", "g", "a2", "200", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=-16")) << r.out;
    // GETJNLGINFO on B (type code 8) is skipped and answered 0.
    r = p.cli({"rcmd", "g", "a2", "128", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=256")) << r.out;
    EXPECT_TRUE(p.in.sim().log(" op=128 ").empty());
    // A group of the client's that has no remote host.
    r = p.cli({"rcmd", "", "a2", "32"});
    EXPECT_TRUE(has(r.out, "rc=-15")) << r.out;
}

TEST(PeerFwd, SilentHostIsTriedTwiceThenMinus14) {
    NEED_DRIVEN_CLOCK();
    Pair2 p(50);   // time-out 0.5 s at instance 0; instance 1 never runs
    p.in.drive_all();
    ASSERT_EQ(p.start(0).status, 0);
    Result r = p.cli({"rcmd", "g", "a1", "32", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    r = p.cli({"rrdcfg", "g", "a1"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    r = p.cli({"rqry", "g"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    ASSERT_TRUE(p.in.drive_until([&] { return has(p.logs(0), "L_RRDCFG_FAIL: Not Found a Host Alive"); }));
    const std::string log = p.logs(0);
    EXPECT_EQ(count_of(log, "R_CMD_FAIL: [Timeout] Not Found a Host Alive."), 1u) << log;
}

TEST(PeerFwd, RetriedCreatepairOnAPairIsAnsweredFromTheStatusRead) {
    Pair2 p;
    ASSERT_EQ(p.start(1).status, 0);
    // Pass count 1: the status read finds PAIR and nothing is executed.
    Result r = p.peer({"rcmd", "a1", "op=16", "pass=1", "port=1", "lun=1"});
    EXPECT_TRUE(has(r.out, "type=11 rc=0 mark=256 hdl=1122334455667788")) << r.out << r.err;
    EXPECT_TRUE(p.in.sim().log(" op=16 ").empty());
    // Pass count 0: executed without the status read; the array refuses a
    // block that holds no order (function code 0).
    r = p.peer({"rcmd", "a1", "op=16", "pass=0", "port=1", "lun=1"});
    EXPECT_TRUE(has(r.out, "type=11 rc=-35 mark=256")) << r.out;
    EXPECT_FALSE(p.in.sim().log(" op=16 ").empty());
    // A retried ERASEPAIR of a simplex volume (a3) is skipped as well.
    r = p.peer({"rcmd", "a3", "op=19", "pass=1", "port=1", "lun=3"});
    EXPECT_TRUE(has(r.out, "type=11 rc=0 mark=256")) << r.out;
    EXPECT_TRUE(p.in.sim().log(" op=19 ").empty());
}

TEST(PeerFwd, PeerRequestsInTheOtherByteOrder) {
    Pair2 p;
    ASSERT_EQ(p.start(1).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"rrdcfg", "a2", "group=g", "swap=1"}, "type=12 rc=0 mark=256"},
        {{"rrdcfg", "a2", "group=g"}, "type=12 rc=0 mark=256"},
        {{"rrdcfg", "a1", "group=t", "swap=1"}, "type=12 rc=-9 mark=256"},
        {{"rrdcfg", "zz", "swap=1"}, "type=12 rc=-10 mark=256"},
        {{"rrdcfg", "", "group=none", "swap=1"}, "type=12 rc=-17 mark=256"},
        {{"rcmd", "a1", "op=32", "port=1", "lun=1", "swap=1"}, "type=11 rc=0 mark=258"},
        // A unit this instance does not have, a device it does not know.
        {{"rcmd", "a1", "op=160", "unit=99", "swap=1"}, "type=11 rc=-"},
        {{"rcmd", "zz", "op=32", "swap=1"}, "type=11 rc=-10 mark=256"},
        {{"rcmd", "a1", "op=200", "swap=1"}, "type=11 rc=-16 mark=256"},
    };
    for (auto &c : cases) {
        Result r = p.peer(c.args);
        EXPECT_TRUE(has(r.out, c.want)) << c.args[1] << ": " << r.out << r.err;
    }
    Result r = p.peer({"rrdcfg", "a2", "group=g", "swap=1"});
    EXPECT_TRUE(has(r.out, "dev=a2 serial=20002 port=1 unit=0")) << r.out;
    r = p.peer({"rcmd", "a1", "op=32", "port=1", "lun=1", "swap=1"});
    EXPECT_TRUE(has(r.out, "mark=258 hdl=1122334455667788 len=688 ldev=512 raw=2")) << r.out;
    EXPECT_TRUE(has(r.out, "mark=256 hdl=1122334455667788 len=688 ldev=514")) << r.out;
    // Mode 1 from the second device: rows for a2 and a3.
    r = p.peer({"rrdcfg", "a2", "group=g", "mode=1"});
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 2u) << r.out;
    EXPECT_TRUE(has(l[0], "mark=258 hdl=1122334455667788 len=208 dev=a2"));
    EXPECT_TRUE(has(l[1], "mark=256 hdl=1122334455667788 len=208 dev=a3"));
}

}  // namespace

namespace {

// Instance 0 with group f (a1, a2) served by the test program's fake peer at
// port F and group h (a3) by port F + 1. Tests whose peer answers wait long
// (a loaded machine must not time them out); tests of silence wait short.
class Fake {
  public:
    explicit Fake(int tmout) : in("", true, "tests/fixtures/peer/arrays.scn") {
        // f and f + 1 both handed to this test: take ports until two follow
        // each other.
        int prev = free_udp_port();
        for (f = free_udp_port(); f != prev + 1; f = free_udp_port()) prev = f;
        f = prev;
        p0 = free_udp_port();
        in.root().write("etc/klivm0.conf",
                        "KLIVM_MON\n127.0.0.1 " + std::to_string(p0) + " 1000 " + std::to_string(tmout) + "\n"
                        "KLIVM_CMD\n/dev/sim/10001-01ff\n"
                        "KLIVM_DEV\nf a1 CL1-A 0 1\nf a2 CL1-A 0 2\nh a3 CL1-A 0 3\n"
                        "KLIVM_INST\nf 127.0.0.1 " + std::to_string(f) + "\nh 127.0.0.1 " +
                            std::to_string(f + 1) + "\n");
    }
    int f, p0;
    Inst in;
    std::unique_ptr<Proc> peer;
    void run_peer(const std::vector<std::string> &acts) {
        std::vector<std::string> a{bin("tests/progs/grpcli"), "fakepeer", std::to_string(f)};
        a.insert(a.end(), acts.begin(), acts.end());
        peer = std::make_unique<Proc>(a, in.env());
        ASSERT_TRUE(wait_for([&] { return has(peer->out(), "ready"); }, 10000));
    }
    Result cli(const std::vector<std::string> &args) const { return in.prog("tests/progs/grpcli", args); }
    // The manager on the simulator's clock (set before its start; the clock
    // stops once it runs): a time-out that nothing answers is not waited for.
    bool driven = false;
    void drive() {
        in.follow_sim_clock();
        driven = true;
    }
    Result start() {
        Result r = in.start();
        if (driven) in.stop_clock();
        return r;
    }
    Result cli_driven(const std::vector<std::string> &args) {
        return in.prog_driven("tests/progs/grpcli", args, 100, peer ? std::vector<pid_t>{peer->pid()} : std::vector<pid_t>{});
    }
    std::string log() const {
        std::string dir = in.root().file("KLIVM/log0/curlog/klivmlog_vm");
        std::string t;
        if (DIR *d = opendir(in.root().file("KLIVM/log0/curlog").c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.rfind("klivmlog_", 0) == 0) t += slurp(in.root().file("KLIVM/log0/curlog/" + n + "/klivm_log.txt"));
            }
            closedir(d);
        }
        return t;
    }
};

TEST(PeerQueue, SilentPeerGetsTwoSendingsWithNewIncarnationThenMinus14) {
    Fake k(50);
    ASSERT_EQ(k.in.start().status, 0);
    k.run_peer({"drop", "drop"});
    Result r = k.cli({"rcmd", "f", "a1", "32", "direct=1"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    ASSERT_TRUE(wait_for([&] { return count_of(k.peer->out(), "got type=3") == 2; }, 10000)) << k.peer->out();
    const std::string out = k.peer->out();
    EXPECT_TRUE(has(out, "got type=3 incno=0 pass=0")) << out;
    EXPECT_TRUE(has(out, "got type=3 incno=1 pass=1")) << out;
    EXPECT_TRUE(wait_for([&] { return has(k.log(), "R_CMD_FAIL: [Timeout] Not Found a Host Alive."); }, 10000));
}

TEST(PeerQueue, OnlyTheCurrentSendingsAnswerFromItsHostIsTaken) {
    Fake k(3000);
    ASSERT_EQ(k.in.start().status, 0);
    // Answers from the group's other host, with the old incarnation number
    // and too short are dropped; the right one completes the request once.
    k.run_peer({"wrongport:-5+oldinc:-6+short:-7+answer:0"});
    Result r = k.cli({"rcmd", "f", "a1", "32", "direct=1"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=256")) << r.out;
    EXPECT_EQ(count_of(r.out, "rc="), 1u) << r.out;
    const std::string log = k.log();
    EXPECT_TRUE(has(log, "R_CMD_ACK:Answer from another host dropped.")) << log;
    EXPECT_TRUE(has(log, "R_CMD_ACK:This message is obsolete.")) << log;
    EXPECT_TRUE(has(log, "R_CMD_ACK:Short message dropped.")) << log;
}

TEST(PeerQueue, CmdioeAnswerResendsAndAPartialAnswerIsNotResent) {
    NEED_DRIVEN_CLOCK();
    Fake k(1000);
    k.drive();
    ASSERT_EQ(k.start().status, 0);
    // -19: the request goes again (the one host, a new pass) and its answer completes it.
    k.run_peer({"answer:-19", "answer:0", "part:0"});
    Result r = k.cli_driven({"rcmd", "f", "a1", "32", "direct=1"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=256")) << r.out;
    EXPECT_FALSE(has(r.out, "rc=-19")) << r.out;
    EXPECT_TRUE(has(k.peer->out(), "got type=3 incno=1 pass=1")) << k.peer->out();
    EXPECT_TRUE(has(k.log(), "R_CMD_ACK:Remote Host detected EX_CMDIOE. Changing to next Host.")) << k.log();
    // A first part, then silence: the client has the part, then -14, and
    // nothing is sent again.
    r = k.cli_driven({"rcmd", "f", "a1", "32", "direct=1"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=258")) << r.out;
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    ASSERT_TRUE(k.in.drive_until([&] { return has(k.log(), "The answer stopped after a part."); }, 100,
                                 {k.peer->pid()}));
    EXPECT_EQ(count_of(k.peer->out(), "got type=3"), 3u) << k.peer->out();
}

TEST(PeerQueue, EachQueryWaitsForItsOwnAnswer) {
    NEED_DRIVEN_CLOCK();
    Fake k(1000);
    k.drive();
    ASSERT_EQ(k.start().status, 0);
    k.run_peer({"drop", "answer:0"});
    Env e = k.in.env();
    e["KLIVMINST"] = "0";
    Proc first({bin("tests/progs/grpcli"), "rqry", "f"}, e);
    ASSERT_TRUE(wait_for([&] { return count_of(k.peer->out(), "got type=2") == 1; }, 10000)) << k.peer->out();
    // The second query is answered; the first one's client does not get
    // that answer but its own time-out.
    Result r = k.cli({"rqry", "f"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out;
    EXPECT_TRUE(k.in.drive_until([&] { return !first.alive(); }, 100, {k.peer->pid(), first.pid()}));
    EXPECT_TRUE(has(first.out(), "rc=-14")) << first.out();
}

TEST(PeerQueue, LookupAndQueryOfASilentOrAnsweringPeer) {
    NEED_DRIVEN_CLOCK();
    Fake k(1000);
    k.drive();
    ASSERT_EQ(k.start().status, 0);
    k.run_peer({"answer:0", "drop", "answer:0"});
    Result r = k.cli({"rrdcfg", "f", "a2"});
    EXPECT_TRUE(has(r.out, "rc=0 mark=256 dev=a2")) << r.out;
    // A query whose peer stays silent ends with -14; the next one is answered.
    r = k.cli_driven({"rqry", "f"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    r = k.cli({"rqry", "f"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out;
    // Wrong sizes of the local messages are refused at once.
    r = k.in.prog("tests/progs/mgrreq", {"raw", "6", "840"});
    EXPECT_TRUE(has(r.out, "rc=-1")) << r.out;
    r = k.in.prog("tests/progs/mgrreq", {"raw", "8", "360"});
    EXPECT_TRUE(has(r.out, "rc=-1")) << r.out;
}

}  // namespace

namespace {

TEST(PeerFaults, CheckConditionOnThePreCheckStatusRead) {
    Pair2 p;
    ASSERT_EQ(p.start(1).status, 0);
    ASSERT_EQ(p.in.sim().ctl("fault check op=32 serial=20002 count=1 key=5 asc=0x24").status, 0);
    Result r = p.peer({"rcmd", "a1", "op=16", "pass=1", "port=1", "lun=1"});
    EXPECT_TRUE(has(r.out, "type=11 rc=-35 mark=256")) << r.out;
    EXPECT_TRUE(p.in.sim().log(" op=16 ").empty());
}

TEST(PeerFaults, CommandDeviceFailureOnBIsAnsweredMinus19AndMovesOn) {
    NEED_DRIVEN_CLOCK();
    Pair2 p(2000);   // the failing device answers after its own retries
    p.in.follow_sim_clock();
    ASSERT_EQ(p.start(0).status, 0);
    ASSERT_EQ(p.start(1).status, 0);
    p.in.stop_clock();
    ASSERT_EQ(p.in.sim().ctl("fault readfail dev=/dev/sim/20002-02ff").status, 0);
    Result r = p.in.prog_driven("tests/progs/grpcli", {"rcmd", "g", "a1", "32", "unit=0"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    EXPECT_FALSE(has(r.out, "rc=-19")) << r.out;
    EXPECT_TRUE(p.in.drive_until([&] { return has(p.logs(0), "R_CMD_ACK:Remote Host detected EX_CMDIOE."); }, 100, {}, 10))
        << p.logs(0);
}

TEST(PeerFaults, AStallLongerThanTheTimeoutEndsWithMinus14AndTheLateAnswerIsDropped) {
    NEED_DRIVEN_CLOCK();
    Pair2 p(50);
    p.in.drive_all();
    ASSERT_EQ(p.start(0).status, 0);
    ASSERT_EQ(p.start(1).status, 0);
    ASSERT_EQ(p.in.sim().ctl("fault delay ms=2000 op=32 serial=20002 count=1").status, 0);
    Result r = p.cli({"rcmd", "g", "a1", "32", "unit=0", "flags=0x20", "ldev=0x200"});
    EXPECT_TRUE(has(r.out, "rc=-14")) << r.out;
    EXPECT_TRUE(p.in.drive_until([&] { return has(p.logs(0), "R_CMD_ACK:Not Found in the remote queue."); }))
        << p.logs(0);
}

}  // namespace

