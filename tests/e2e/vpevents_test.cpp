// The event commands (vpawait, vpinspect, vpcurcheck, vpwatch, vpsyncwait)
// and the manager services behind them: two manager instances on loopback
// in front of arraysim (tests/fixtures/vpevents/arrays.scn), the commands'
// output and exit codes, and raw request blocks of evtcli for what the
// commands never send.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Instance 0: 64015 and 64017 (P-VOLs of groups G, GA, GQ, GQ1; the
// simplex volumes of L and T); instance 1: 64016 (S-VOLs of G and GA). The
// peer ports pt and pt2 are the hosts of group T at instance 0, for
// datagrams of the test's own.
std::string conf0(int own, int peer, int pt, int pt2, int poll, int tmout, int ctqm) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " " + std::to_string(poll) + " " + std::to_string(tmout) +
           "\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64017-03ff\n"
           "KLIVM_DEV\nG dev1 CL1-A 0 1\nG dev2 CL1-A 0 2\nG dev3 CL1-A 0 3\nGA ga1 CL1-A 0 5\nGA ga2 CL1-A 0 6\n"
           "GQ q1 CL1-A 0 7\nGQ q2 CL1-C1 0 1\nGQ1 s1 CL1-A 0 8\nL l1 CL1-A 0 4\nT t1 CL1-A 0 9\n"
           "KLIVM_INST\nG " + p + "GA " + p + "GQ " + p + "GQ1 " + p + "L " + p + "T 127.0.0.1 " + std::to_string(pt) + "\n" +
           "T 127.0.0.1 " + std::to_string(pt2) + "\n" +
           "KLIVM_CTQM\nGQ " + std::to_string(ctqm) + " run\nGQ1 100 run\n";
}
std::string conf1(int own, int peer, int poll, int tmout) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " " + std::to_string(poll) + " " + std::to_string(tmout) +
           "\nKLIVM_CMD\n/dev/sim/64016-02ff\n"
           "KLIVM_DEV\nG dev1 CL1-B 0 1\nG dev2 CL1-B 0 2\nG dev3 CL1-B 0 3\nGA ga1 CL1-B 0 5\nGA ga2 CL1-B 0 6\n"
           "KLIVM_INST\nG " + p + "GA " + p;
}

class Site {
  public:
    // poll: the monitor's poll interval, tmout: the peer time-out (both
    // instances), ctqm: the Q-marker interval of GQ (ticks of 10 ms).
    explicit Site(int poll = 1000, int tmout = 3000, int ctqm = 100)
        : p1(free_udp_port()), pt(free_udp_port()), pt2(free_udp_port()), in(conf1(0, 0, 1000, 3000), true, "tests/fixtures/vpevents/arrays.scn") {
        p0 = free_udp_port();
        while (p0 == p1 || p0 == pt || pt == p1 || p0 == pt2 || p1 == pt2 || pt == pt2) {
            p1 = free_udp_port();
            pt = free_udp_port();
            pt2 = free_udp_port();
        }
        in.root().write("etc/klivm0.conf", conf0(p0, p1, pt, pt2, poll, tmout, ctqm));
        in.root().write("etc/klivm1.conf", conf1(p1, p0, poll, tmout));
    }
    int p0, p1, pt, pt2;
    // The stand-in of group T's hosts (answering from pt, and from pt2 when asked).
    std::string fakepeer_ports() const { return std::to_string(pt) + "/" + std::to_string(pt2); }
    Inst in;
    bool start() { return in.start({"0"}).status == 0 && in.start({"1"}).status == 0; }
    // Both managers and every program after them on the simulator's clock,
    // which stands still once they have started: time moves only in the
    // test's steps (docs/testing.md).
    bool start_on_driven_clock() {
        in.follow_sim_clock();
        if (!start()) return false;
        in.stop_clock();
        return true;
    }
    // A program of the build tree for an instance, run while the clock is
    // moved on by step_ms whenever everything waits.
    Result driven(int inst, const std::string &path, const std::vector<std::string> &args, int64_t step_ms,
                  const std::vector<pid_t> &more = {}) {
        std::vector<std::string> argv{bin(path)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env();
        e["KLIVMINST"] = std::to_string(inst);
        const std::vector<pid_t> w = in.waiting_set(more);
        return run_driven(in.sim(), argv, e, step_ms, [w] { return w; }, 60000);
    }
    Result cmd_driven(const std::string &name, const std::vector<std::string> &args, int64_t step_ms, int inst = 0) {
        return driven(inst, "bin/" + name, args, step_ms);
    }
    Result cli_driven(const std::vector<std::string> &args, int64_t step_ms, int inst = 0,
                      const std::vector<pid_t> &more = {}) {
        return driven(inst, "tests/progs/evtcli", args, step_ms, more);
    }
    // Moves the clock on by step_ms until pred() holds (a pred that reads
    // the simulator's log is asked every `every` steps).
    bool drive_until(const std::function<bool()> &pred, int64_t step_ms, const std::vector<pid_t> &more = {},
                     int every = 1) {
        return in.drive_until(pred, step_ms, more, every);
    }
    // An event command under its own name (a link of the build tree).
    Result cmd(const std::string &name, const std::vector<std::string> &args, int inst = 0, const Env &more = {}) const {
        return on(inst, "bin/" + name, args, more);
    }
    Result cli(const std::vector<std::string> &args, int inst = 0) const { return on(inst, "tests/progs/evtcli", args); }
    // A program of the build tree for an instance.
    Result on(int inst, const std::string &path, const std::vector<std::string> &args, const Env &more = {}) const {
        std::vector<std::string> argv{bin(path)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env(more);
        e["KLIVMINST"] = std::to_string(inst);
        return run(argv, e, "", 60000);
    }
    Result peer(const std::vector<std::string> &args) const {
        std::vector<std::string> a{"peer", std::to_string(pt), std::to_string(p0)};
        a.insert(a.end(), args.begin(), args.end());
        return in.prog("tests/progs/grpcli", a);
    }
    bool ctl(const std::string &line) { return in.sim().ctl(line).status == 0; }
    // Command blocks of an opcode the simulator saw for an array since its
    // log was cleared (the words of the payload's start, when given).
    size_t blocks(int serial, int op, const std::string &payload = "") {
        size_t n = 0;
        for (const std::string &l : in.sim().log("blk serial=" + std::to_string(serial) + " "))
            if (has(l, " op=" + std::to_string(op) + " ") && (payload.empty() || has(l, " payload=" + payload))) n++;
        return n;
    }
    // A command started in the background under its own name.
    std::unique_ptr<Proc> background(const std::string &name, const std::vector<std::string> &args, int inst = 0) const {
        std::vector<std::string> argv{bin("bin/" + name)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env();
        e["KLIVMINST"] = std::to_string(inst);
        return std::make_unique<Proc>(argv, e);
    }
    // Drives the clock until a background command has its answer (its
    // output, flushed at its exit at the latest), then waits for its end
    // with the clock standing still (an ending process looks idle and would
    // let the clock run on): its exit status.
    int finish(Proc &p, int64_t step_ms) {
        drive_until([&] { return !p.alive() || !p.out().empty() || !p.err().empty(); }, step_ms, {p.pid()});
        wait_for([&] { return !p.alive(); }, 30000);
        return p.stop();
    }
    std::string log(int i) const { return in.logs(i); }
};

// vpawait in no-wait mode: the status of the target side as the exit code,
// from either host; statuses that match no single name are refused.
TEST(Vpawait, NoWaitStatusFromEitherHost) {
    Site s;
    ASSERT_TRUE(s.start());
    for (int inst : {0, 1}) {
        Result r = s.cmd("vpawait", {"-g", "G", "-nowait"}, inst);
        EXPECT_EQ(r.status, 3) << inst << r.out << r.err;
        EXPECT_EQ(r.out, "vpawait : status is PAIR.\n");
    }
    ASSERT_TRUE(s.ctl("pair set 64015 0x65 status=copy"));
    Result r = s.cmd("vpawait", {"-g", "G", "-nowait"}, 1);
    EXPECT_EQ(r.status, 256 - 27) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "vpawait :Inconsistent status.(status = COPY,PAIR)")) << r.err;
    // One pair volume alone; the S-VOL side's words read the S-VOL's status.
    r = s.cmd("vpawait", {"-g", "G", "-d", "dev2", "-nowait"}, 0);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    ASSERT_TRUE(s.ctl("pair set 64015 0x65 status=pair sstatus=14"));
    r = s.cmd("vpawait", {"-g", "G", "-d", "dev2", "-nowaits"}, 1);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(r.out, "vpawait : status is SSUS.\n");
    r = s.cmd("vpawait", {"-g", "G", "-d", "dev2", "-nowaits"}, 1, {{"KLIVMDSPSIDE", "1"}});
    EXPECT_EQ(r.out, "vpawait : status is SSWS.\n");
}

// A wait on this host's volumes alone meets S-VOLs where it waits for a
// P-VOL status: refused at once.
TEST(Vpawait, LocalWaitOnSvolsIsRefused) {
    Site s;
    ASSERT_TRUE(s.start());
    Result r = s.cmd("vpawait", {"-g", "G", "-s", "pair", "-t", "10", "-l"}, 1);
    EXPECT_EQ(r.status, 222) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "vpawait : execution error.\n")) << r.err;
    EXPECT_TRUE(has(r.err, "vpawait: [EX_INVVOL] Invalid Volume status")) << r.err;
}

// vpinspect: attribute, status, fence and CTG in one line; the exit code is
// the attribute, or with -ss attribute, fence and status together.
TEST(Vpinspect, VolumeLinesAndExitCodes) {
    Site s;
    ASSERT_TRUE(s.start());
    struct Case {
        int inst;
        std::vector<std::string> args;
        int status;
        const char *line;
    } cases[] = {
        {0, {"-g", "GA", "-ss"}, 43, "vpinspect : Volstat is P-VOL.[status = PAIR fence = ASYNC CTGID = 3]\n"},
        {1, {"-g", "GA", "-ss"}, 53, "vpinspect : Volstat is S-VOL.[status = PAIR fence = ASYNC CTGID = 3]\n"},
        {0, {"-g", "G"}, 2, "vpinspect : Volstat is P-VOL.[status = PAIR fence = NEVER]\n"},
        {1, {"-g", "G", "-ss"}, 33, "vpinspect : Volstat is S-VOL.[status = PAIR fence = NEVER]\n"},
        {1, {"-g", "G", "-c"}, 2, "vpinspect : Volstat is P-VOL.[status = PAIR fence = NEVER]\n"},
        {0, {"-g", "G", "-d", "dev1", "-c"}, 3, "vpinspect : Volstat is S-VOL.[status = PAIR fence = NEVER]\n"},
        {0, {"-d", "64015", "0x68", "-ss"}, 43,
         "The target device is executed as Group[GA] Pairvol[ga1].\n"
         "vpinspect : Volstat is P-VOL.[status = PAIR fence = ASYNC CTGID = 3]\n"},
        // A host disk, and one that stands for its whole group.
        {0, {"-d", "/dev/sim/64015-0065"}, 2,
         "The target device is executed as Group[G] Pairvol[dev2].\n"
         "vpinspect : Volstat is P-VOL.[status = PAIR fence = NEVER]\n"},
        {0, {"-dg", "/dev/sim/64015-0069"}, 2,
         "The target device is executed as Group[GA].\n"
         "vpinspect : Volstat is P-VOL.[status = PAIR fence = ASYNC CTGID = 3]\n"},
    };
    for (const Case &c : cases) {
        Result r = s.cmd("vpinspect", c.args, c.inst);
        EXPECT_EQ(r.status, c.status) << c.line << r.err;
        EXPECT_EQ(r.out, c.line) << r.err;
    }
    Result nodisk = s.cmd("vpinspect", {"-d", "/dev/sim/none"}, 0);
    EXPECT_EQ(nodisk.status, 256 - 29) << nodisk.err;
    EXPECT_TRUE(has(nodisk.err, "Could not find a mapping LDEV for this device(/dev/sim/none) by the inquiry command."))
        << nodisk.err;
    // The MINAP of an asynchronous pair (status byte 161 = MINAP + 1, the
    // smallest over the group).
    ASSERT_TRUE(s.ctl("pair set 64015 0x68 b161=4"));
    ASSERT_TRUE(s.ctl("pair set 64015 0x69 b161=6"));
    Result r = s.cmd("vpinspect", {"-g", "GA"}, 0);
    EXPECT_EQ(r.out, "vpinspect : Volstat is P-VOL.[status = PAIR fence = ASYNC CTGID = 3 MINAP = 3 ]\n") << r.err;
    // A simplex volume whose LDEV is blocked.
    r = s.cmd("vpinspect", {"-g", "L", "-ss"}, 0);
    EXPECT_EQ(r.status, 11) << r.out << r.err;
    EXPECT_EQ(r.out, "vpinspect : Volstat is SMPL.[status = SMPL LDEV = BLOCKED ]\n");
}

// vpcurcheck: the S-VOLs whose data cannot be guaranteed, with their verdict;
// the P-VOLs of a group are listed as confirmed. A fence code of a
// consistency group prints its fence (ASYNC for an asynchronous CTG pair).
TEST(Vpcurcheck, VerdictsOfBothSides) {
    Site s;
    ASSERT_TRUE(s.start());
    const char *HDR = "Group    Pair vol       Port  targ# lun# LDEV#...P/S   Status Fence  To be...";
    Result r = s.cmd("vpcurcheck", {"-g", "G"}, 1);
    EXPECT_EQ(r.status, 225) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "vpcurcheck : Volume currency error.\n")) << r.err;
    EXPECT_TRUE(has(r.err, "vpcurcheck: [EX_VOLCUR] S-Vol currency error")) << r.err;
    std::vector<std::string> want = {HDR, "G        dev1           CL1-B     0    1   200...S-VOL PAIR   NEVER  Analyzed  ",
                                     "G        dev2           CL1-B     0    2   201...S-VOL PAIR   NEVER  Analyzed  ",
                                     "G        dev3           CL1-B     0    3   202...S-VOL PAIR   NEVER  Analyzed  "};
    EXPECT_EQ(lines_of(r.out), want);
    r = s.cmd("vpcurcheck", {"-g", "GA", "-d", "ga2"}, 1);
    EXPECT_EQ(r.status, 225) << r.out << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{HDR, "GA       ga2            CL1-B     0    6   205...S-VOL PAIR   ASYNC  Analyzed  "}));
    r = s.cmd("vpcurcheck", {"-g", "G"}, 0);
    EXPECT_EQ(r.status, 225) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "G        dev1           CL1-A     0    1   100...P-VOL PAIR   NEVER  confirmed \n")) << r.out;
    // S-VOLs in PAIR with fence DATA, and one in PSUE with fence DATA, are current.
    for (const char *l : {"0x64", "0x65", "0x66"}) ASSERT_TRUE(s.ctl(std::string("pair set 64015 ") + l + " fence=data"));
    ASSERT_TRUE(s.ctl("pair set 64015 0x66 status=psue"));
    r = s.cmd("vpcurcheck", {"-g", "G"}, 1);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "vpcurcheck : Currency check done.\n");
    // A suspended S-VOL with fence STATUS is suspected.
    ASSERT_TRUE(s.ctl("pair set 64015 0x66 fence=status"));
    r = s.cmd("vpcurcheck", {"-g", "G"}, 1);
    EXPECT_EQ(r.status, 225) << r.out << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{HDR, "G        dev3           CL1-B     0    3   202...S-VOL PSUE   STATUS Suspected "}));
}

// vpsyncwait answered at once: no wait, a Q-marker already committed (the
// check after the wait is queued answers it), another incarnation, a group
// that left its active state.
TEST(Vpsyncwait, AnsweredAtOnce) {
    Site s;
    ASSERT_TRUE(s.start());
    const char *FQ = "UnitID  CTGID    Q-Marker  Status    Q-Num   QM-Cnt";
    Result r = s.cmd("vpsyncwait", {"-g", "GA", "-nowait", "-fq"}, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{FQ, "     0      3  0a00000020  NOWAIT        0       16"}));
    r = s.cmd("vpsyncwait", {"-g", "GA", "-m", "0A00000010", "-t", "600", "-fq"}, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{FQ, "     0      3  0a00000010  DONE          0        0"}));
    r = s.cmd("vpsyncwait", {"-g", "GA", "-m", "0B0000001F", "-t", "600", "-fq"}, 0);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{FQ, "     0      3  0b0000001f  CHANGED       0        -"}));
    ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 status=0"));
    r = s.cmd("vpsyncwait", {"-g", "GA", "-m", "0A0000001F", "-t", "600"}, 0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"UnitID  CTGID    Q-Marker  Status    Q-Num",
                                                         "     0      3  0a0000001f  BROKEN        0"}));
    // Without -m the group's current Q-marker is waited for: none here.
    r = s.cmd("vpsyncwait", {"-g", "GA", "-t", "600"}, 0);
    EXPECT_EQ(r.status, 222) << r.out << r.err;
    EXPECT_TRUE(has(s.log(0), "MON(KLIV):Get_pvol_seqn failed on WTSYN_AUTO:GA, ga1, ldev#104,mu#0,opcode(0x22) -> "
                              "CTGID#3,STATUS(0x00)"));
}

// vpwatch on an empty event queue.
TEST(Vpwatch, NoEventOnAnEmptyQueue) {
    Site s(10);
    ASSERT_TRUE(s.start());
    Result r = s.cmd("vpwatch", {"-D", "-nowait"}, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No event. \n");
}

// Help under every name, without a manager; option errors before any
// request; a local-copy mode that vpcurcheck refuses.
TEST(EventCommands, HelpAndOptionErrorsWithoutAManager) {
    Site s;
    for (const char *name : {"vpwatch", "vpawait", "vpinspect", "vpcurcheck", "klivtakeover", "vpsyncwait", "klivtakeoff"}) {
        Result r = s.cmd(name, {"-h"}, 0);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_TRUE(has(r.out, std::string("Usage  : ") + name + " [options] for KLIV[0]\n")) << name << r.out;
    }
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {"vpawait", {"-g", "G", "-s", "pair"}, 254, "vpawait: requires '-t <timeout>' as argument"},
        {"vpawait", {"-g", "G", "-s", "pair", "-t", "30", "0"}, 244, "vpawait: '-t ... <0>' must be specified (0 < t < 2000000)"},
        {"vpawait", {"-g", "G", "-s", "pair", "-t", "21474837"}, 244, "vpawait: '-t <21474837>' must be specified (0 <= t < 2000000)"},
        {"vpawait", {"-g", "G", "-s", "nope", "-t", "3"}, 249, "vpawait: requires '-s <smpl/copy/pair/psus/psuse(psue)>' as argument"},
        {"vpsyncwait", {"-g", "G", "-m", "0A1F", "-t", "3"}, 253, "vpsyncwait: '-m <0A1F>' must be specified just 10 characters"},
        {"vpsyncwait", {"-g", "G", "-m", "0A00000x1F", "-t", "3"}, 253, "vpsyncwait: '-m <00000x1F>' must be specified the Q-Marker(Seq#)"},
        {"vpcurcheck", {"-g", "G", "-FKLIV"}, 253, "vpcurcheck: 'FKLIV' cannot be used to the force operation for cascading volume."},
        {"vpcurcheck", {"-IM", "-g", "G"}, 230, "vpcurcheck command cannot be used for LOCREP."},
        {"vpinspect", {"-g", "G", "-k"}, 252, "vpinspect: -k is unknown option"},
        {"vpwatch", {"-s"}, 254, "vpwatch: requires '-s <status>...' as argument"},
        // The journal IDs in the order of the pair operations: the ID, then the letter.
        {"vpawait", {"-g", "G", "-s", "pair", "-t", "3", "-jx"}, 254, "vpawait: requires '-jp <jid>' or '-js <jid>' as argument"},
        {"vpawait", {"-g", "G", "-s", "pair", "-t", "3", "-jx", "300"}, 253, "vpawait: requires '0 <= [jid] < 256' as argument"},
        {"vpawait", {"-g", "G", "-s", "pair", "-t", "3", "-jx", "3"}, 249, "vpawait: requires '-jp' or '-js' as argument"},
    };
    for (const Case &c : cases) {
        Result r = s.cmd(c.name, c.args, 0);
        EXPECT_EQ(r.status, c.status) << c.err << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << c.err << "\n" << r.err;
    }
    // With -nomsg nothing reaches the console.
    Result r = s.cmd("vpawait", {"-nomsg", "-g", "G", "-s", "pair"}, 0);
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out + r.err, "");
}

// Raw blocks the commands never send: the size of each local type, the
// instance query of this instance and of the group's remote hosts (a
// position that names no host ends the walk), a wait on an unknown group, a
// resume point and state from outside that the manager does not follow.
TEST(EventRequests, RawBlocks) {
    Site s;
    ASSERT_TRUE(s.start());
    for (auto &v : std::vector<std::vector<std::string>>{{"qry1", "1", "size=383"}, {"wtevt", "size=249"}, {"wtsyn", "size=227"}}) {
        Result r = s.cli(v);
        EXPECT_TRUE(has(r.out, "rc=-1 ")) << v[0] << r.out;
    }
    Result r = s.cli({"qry1", "1", "-", "0"});
    EXPECT_TRUE(has(r.out, "rc=0 pos=0x0 ")) << r.out;
    EXPECT_TRUE(has(r.out, " serial=64015 unit=0 ver=01020304 cache=65536 mon=127.0.0.1 ")) << r.out;
    r = s.cli({"qry1", "1", "-", "7"});
    EXPECT_TRUE(has(r.out, "rc=0 pos=0x0 ")) << r.out;
    EXPECT_TRUE(has(r.out, " unit=-1 ")) << r.out;
    // Type 3: the group's one remote host (instance 1, unit 0 on 64016), then
    // the end of the walk.
    r = s.cli({"qry1", "3", "G", "0"});
    EXPECT_TRUE(has(r.out, "rc=0 pos=0x4b48000000000001 ")) << r.out;
    EXPECT_TRUE(has(r.out, " serial=64016 unit=0 ")) << r.out;
    r = s.cli({"qry1", "3", "G", "0", "0x4b48000000000001"});
    EXPECT_TRUE(has(r.out, "rc=0 pos=0x0 host= serial=0 ")) << r.out;
    for (const char *bogus : {"0x4b48000000000002", "0x7fff5a00c000", "0x1"}) {
        r = s.cli({"qry1", "3", "G", "0", bogus});
        EXPECT_TRUE(has(r.out, "rc=0 pos=0x0 host= serial=0 ")) << bogus << r.out;
    }
    r = s.cli({"qry1", "3", "NOGROUP", "0"});
    EXPECT_TRUE(has(r.out, "rc=-17 pos=0x0 ")) << r.out;
    EXPECT_TRUE(has(s.log(0), "L_QRY1_FAIL:klivnxhstaddr() failed")) << s.log(0);
    // Waits: an unknown group, once and through a host; a resume point and a
    // poll state from outside start the evaluation at the first device.
    r = s.cli({"wtevt", "mode=1", "grp=NOGROUP"});
    EXPECT_TRUE(has(r.out, "rc=-9 state=7 ")) << r.out;
    r = s.cli({"wtevt", "mode=2", "grp=NOGROUP"});
    EXPECT_TRUE(has(r.out, "rc=-17 state=10 ")) << r.out;
    r = s.cli({"wtevt", "mode=1", "grp=G", "state=255", "devpos=0x7fff5a00c000"});
    EXPECT_TRUE(has(r.out, "rc=0 state=2 fence=0 seen=0x4 ")) << r.out;
    r = s.cli({"wtevt", "mode=15", "grp=G", "timeout=100"});
    EXPECT_TRUE(has(r.out, "rc=-34 state=2 ")) << r.out;
    r = s.cli({"wtsyn", "grp=NOGROUP"});
    EXPECT_TRUE(has(r.out, "rc=-9 ")) << r.out;
    r = s.cli({"wtsyn", "grp=GA", "mode=1", "kind=10", "seq=0x10"});
    EXPECT_TRUE(has(r.out, "rc=0 ctg=3 state=1 kind=10 target=0x10 unit=0 waiters=0 current=0x10")) << r.out;
}

// Peer datagrams of a configured host: R_QRY1 answered; R_WTEVT evaluated,
// a retransmission of a kept wait not kept twice; bodies shorter than their
// type's are dropped.
TEST(EventRequests, PeerDatagrams) {
    Site s;
    ASSERT_TRUE(s.start());
    Result r = s.peer({"qry1", "-", "unit=1"});
    EXPECT_TRUE(has(r.out, "len=300 unit=1 serial=64017 ")) << r.out << r.err;
    r = s.peer({"qry1", "-", "size=299", "wait=0"});
    EXPECT_TRUE(has(r.out, "timeout")) << r.out;
    r = s.peer({"wtevt", "G", "mode=1"});
    EXPECT_TRUE(has(r.out, "len=184 state=2 fence=0 seen=0x4 ctg16=0xffff vflags=0x60 incno=7")) << r.out;
    EXPECT_TRUE(has(r.out, "type=13 rc=0 ")) << r.out;
    // A requester that understands fence codes of 10 and more gets the CTG
    // ID in the 16-bit field too.
    r = s.peer({"wtevt", "GA", "mode=1"});
    EXPECT_TRUE(has(r.out, "len=184 state=2 fence=14 seen=0x4 ctg16=0x3 vflags=0x60 ")) << r.out;
    r = s.peer({"wtevt", "G", "size=183", "wait=0"});
    EXPECT_TRUE(has(r.out, "timeout")) << r.out;
    // A requester whose volumes are S-VOLs: this host polls, and keeps the
    // wait once.
    r = s.peer({"wtevt", "G", "mode=2", "state=3", "timeout=100000", "again=1"});
    EXPECT_TRUE(has(r.out, "type=13 rc=0 ")) << r.out;
    EXPECT_TRUE(wait_for([&] { return has(s.log(0), "R_WTEVTF_FAIL : Queued Handle (already queued on the waitmsg_queue)"); }))
        << s.log(0);
    // Answers that name no record of this instance, and datagrams of a
    // host the configuration does not name, are dropped.
    r = s.peer({"wtevt", "G", "ack=1", "wait=0"});
    r = s.peer({"qry1", "-", "ack=1", "wait=0"});
    const int stranger = free_udp_port();
    r = s.in.prog("tests/progs/grpcli", {"peer", std::to_string(stranger), std::to_string(s.p0), "wtevt", "G", "wait=0"});
    EXPECT_TRUE(has(r.out, "timeout")) << r.out;
    // Nothing answers them: the log says why, once they have been served.
    EXPECT_TRUE(wait_for([&] {
        const std::string l = s.log(0);
        return has(l, "type=5]") && has(l, "R_QRYA_FAIL") && has(l, "R_WTEVTA_FAIL") && has(l, "(length:183)");
    })) << s.log(0);
    const std::string log = s.log(0);
    EXPECT_TRUE(has(log, "R_QRY1:Short message dropped. (length:299)")) << log;
    EXPECT_TRUE(has(log, "R_WTEVT:Short message dropped. (length:183)")) << log;
    EXPECT_TRUE(has(log, "R_WTEVTA_FAIL : Invalid Handle (Can't find waitmsg_queue)")) << log;
    EXPECT_TRUE(has(log, "R_QRYA_FAIL : Invalid Handle (Can't find qrymsg_queue)")) << log;
    EXPECT_TRUE(has(log, "ERROR:cmr_recv[Refused sender addr=127.0.0.1 port=" + std::to_string(stranger) + " type=5]"))
        << log;
}

// A wait through the group's remote host takes an answer only from the
// address it was sent to and with the version of that sending.
TEST(EventRequests, AnswersOfAnotherHostOrSendingAreDropped) {
    Site s;
    ASSERT_TRUE(s.start());
    Proc peer({bin("tests/progs/grpcli"), "fakepeer", s.fakepeer_ports(), "wrongport:0+oldinc:0+answer:0"}, s.in.env());
    ASSERT_TRUE(wait_for([&] { return has(peer.out(), "ready\n"); }));
    Result r = s.cmd("vpawait", {"-g", "T", "-nowait"}, 0);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "vpawait : status is PAIR.\n");
    const std::string log = s.log(0);
    EXPECT_TRUE(has(log, "R_WTEVTA_FAIL : Answer from another host dropped (addr:127.0.0.1,port:" + std::to_string(s.pt2)))
        << log;
    EXPECT_TRUE(has(log, "R_WTEVTA_FAIL : Invalid Handle-Ver (Can't find waitmsg_queue_hdlver)")) << log;
    EXPECT_TRUE(has(peer.out(), "got type=5 incno=")) << peer.out();
}

// The Q-marker service leaves a group of one array alone.
TEST(Ctqm, GroupOfOneArrayIsIgnored) {
    Site s;
    ASSERT_TRUE(s.start());
    const std::string log = s.log(0);
    EXPECT_TRUE(has(log, "MON(KLIV):WARNING : This group(GQ1) is ignored for KLIVM_CTQM because of 'unit = 1 OR interval = 100'.\n"))
        << log;
    EXPECT_FALSE(has(log, "This group(GQ) is ignored")) << log;
}

// vpwatch against a stand-in manager with a scripted event queue: the exit
// code is the count of events listed, at most 127; with the resource-group
// check on, an event of a unit without a login (here: every unit, since the
// stand-in has none) is listed only for groups 0 and 1024 or more.
TEST(Vpwatch, CountAndResourceGroupFilter) {
    TempRoot root;
    const Env env = {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}};
    auto watch = [&](const std::vector<std::string> &mgr_args) {
        std::vector<std::string> argv{bin("tests/progs/evtmgr")};
        argv.insert(argv.end(), mgr_args.begin(), mgr_args.end());
        Proc mgr(argv, env);
        EXPECT_TRUE(wait_for([&] { return has(mgr.out(), "READY "); }));
        Result r = run({bin("bin/vpwatch"), "-D"}, env);
        mgr.stop();
        return r;
    };
    Result r = watch({"200", "0:0"});
    EXPECT_EQ(r.status, 127) << r.err;
    const auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 210u);
    EXPECT_EQ(l[0], "Group    Pair vol       Port  targ# lun#   LDEV#...Oldstat code -> Newstat code");
    EXPECT_EQ(l[1], "G        d0             CL1-A     0    0     256...PAIR    0x02 -> PSUS    0x03");
    EXPECT_EQ(l[21], l[0]);
    r = watch({"rgcheck", "6", "0:0,0:5,0:1024,7:1023,7:2000,0:1"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "PSUS    0x03"), 3u) << r.out;
    for (const char *d : {" d0 ", " d2 ", " d4 "}) EXPECT_TRUE(has(r.out, d)) << d << r.out;
    r = watch({"rgcheck", "2", "0:7,0:8"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "No such specified status. \n");
}

// The takeover commands run the whole front end (login, the user's
// capabilities, the group's resolution and checks) before their sequence:
// klivtakeover's refuses -l on the S-VOL side, klivtakeoff's finds no
// journal pair behind the remote volume. klivtakeoff wants two different
// groups named alike.
TEST(Takeover, FrontEndRefusals) {
    Site s;
    ASSERT_TRUE(s.start());
    Result r = s.cmd("klivtakeover", {"-g", "G", "-l"}, 1);
    EXPECT_EQ(r.status, 224) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "klivtakeover : Volstat is SVOL ...To be confirmed.\n")) << r.err;
    // From the S-VOL side no journal pair lies behind the remote volume at
    // mirror 1 or 2: -33 before any pair operation.
    r = s.cmd("klivtakeoff", {"-g", "G", "-gs", "GA"}, 1);
    EXPECT_EQ(r.status, 223) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "klivtakeoff : 'G  ' cascading must be specified JX volume and PVOL_PAIR state.\n")) << r.err;
    EXPECT_EQ(r.out, "");
    for (auto &args : std::vector<std::vector<std::string>>{{"-g", "G", "-gs", "G"}, {"-g", "G", "-ds", "dev1"}}) {
        r = s.cmd("klivtakeoff", args, 1);
        EXPECT_EQ(r.status, 253) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "klivtakeoff: two group must be specified as the same mode and different group.\n")) << r.err;
    }
}

// vpawait on the P-VOL side while the pairs go from COPY to PAIR: the peer
// evaluates the request once (its volumes are the S-VOLs) and this host
// polls its own volumes until they reach the status.
TEST(Vpawait, WaitDoneAtTheSideThatOwnsTheTarget) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.start_on_driven_clock());
    for (const char *l : {"0x64", "0x65", "0x66"}) ASSERT_TRUE(s.ctl(std::string("pair set 64015 ") + l + " status=copy"));
    ASSERT_TRUE(s.ctl("log clear"));
    auto p = s.background("vpawait", {"-g", "G", "-s", "pair", "-t", "60", "1"});
    // The peer answers once it has read its three volumes, with the clock
    // standing still (a step while a program starts could pass its
    // time-outs); this host then polls every second of the clock.
    ASSERT_TRUE(wait_for([&] { return s.blocks(64016, 32) >= 3; }, 20000));
    const size_t before = s.blocks(64015, 32);
    ASSERT_TRUE(s.drive_until([&] { return s.blocks(64015, 32) > before; }, 100, {p->pid()}, 5));
    EXPECT_TRUE(p->alive());
    for (const char *l : {"0x64", "0x65", "0x66"}) ASSERT_TRUE(s.ctl(std::string("pair set 64015 ") + l + " status=pair"));
    EXPECT_EQ(s.finish(*p, 100), 0) << p->out() << p->err();
    EXPECT_EQ(p->out(), "vpawait : Wait status done.\n");
    EXPECT_EQ(s.blocks(64016, 32), 3u);   // one R_WTEVT served at instance 1
    EXPECT_GT(s.blocks(64015, 32), 3u);   // instance 0 evaluated and polled its volumes
}

// A kept wait whose client has ended is dropped at its next poll, once; the
// wait of another client goes on to its own end.
TEST(Vpawait, WaitOfAnEndedClientIsDropped) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.start_on_driven_clock());
    ASSERT_TRUE(s.ctl("log clear"));
    auto gone = s.background("vpawait", {"-g", "G", "-s", "psus", "-t", "600", "1", "-l"});
    auto kept = s.background("vpawait", {"-g", "G", "-d", "dev2", "-s", "psus", "-t", "20", "1", "-l"});
    // Both held: the first evaluations read four volumes, and the polls began.
    ASSERT_TRUE(s.drive_until([&] { return s.blocks(64015, 32) >= 3 + 1 + 2; }, 100, {gone->pid(), kept->pid()}));
    const pid_t pid = gone->pid();
    gone->stop(SIGKILL);
    const std::string line = "MON(KLIV):process death detected pid(" + std::to_string(pid) + "), its event wait dropped\n";
    ASSERT_TRUE(s.drive_until([&] { return has(s.log(0), line); }, 100, {kept->pid()})) << s.log(0);
    EXPECT_EQ(s.finish(*kept, 100), 233) << kept->out() << kept->err();
    EXPECT_EQ(count_of(s.log(0), "process death detected"), 1u) << s.log(0);
    EXPECT_TRUE(has(s.log(0), "EMON [mon_lwaitsnd] : Timeout of status changed")) << s.log(0);
}

// What another local user (uid 65534) puts at the name of a command's socket
// once the command has ended: a socket of its own, a link to a socket of its
// own elsewhere, a link to a socket of another user (root's, elsewhere).
enum class Plant { socket, link_to_own, link_to_other };
const char *plant_word(Plant p) {
    return p == Plant::socket ? "socket" : p == Plant::link_to_own ? "link to its own socket" : "link to root's socket";
}

// The plant at path, and a process that reads the socket it stands for and
// counts the datagrams that reach it (one 'Q' each on a pipe). other: a
// directory of root's for the other user's socket.
class Planted {
  public:
    Planted(const std::string &path, Plant how, const std::string &other) {
        int p[2];
        if (pipe(p) != 0) return;
        const std::string root_sock = other + "/others.sock";
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::string at = how == Plant::link_to_other ? root_sock : path;
            if (how != Plant::link_to_other && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            if (how == Plant::link_to_own) {
                char dir[] = "/tmp/klivm-plant-XXXXXX";
                if (!mkdtemp(dir)) _exit(3);
                at = std::string(dir) + "/s";
            }
            int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            snprintf(sa.sun_path, sizeof sa.sun_path, "%s", at.c_str());
            if (fd < 0 || bind(fd, (sockaddr *)&sa, sizeof sa) != 0 || chmod(at.c_str(), 0666) != 0) _exit(4);
            if (how == Plant::link_to_own && symlink(at.c_str(), path.c_str()) != 0) _exit(5);
            if (write(p[1], "R", 1) != 1) _exit(6);
            for (;;) {
                char buf[1024];
                if (recv(fd, buf, sizeof buf, 0) >= 0 && write(p[1], "Q", 1) != 1) _exit(7);
            }
        }
        close(p[1]);
        rd_ = p[0];
        char c = 0;
        ready_ = pid_ > 0 && read(rd_, &c, 1) == 1 && c == 'R';
        // The other user's link, made by that user.
        if (ready_ && how == Plant::link_to_other)
            ready_ = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/ln", "-s",
                          root_sock, path}).status == 0;
    }
    ~Planted() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (rd_ >= 0) close(rd_);
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    int datagrams() {
        char buf[64];
        for (;;) {
            pollfd pf{rd_, POLLIN, 0};
            if (poll(&pf, 1, 0) <= 0) break;
            ssize_t n = read(rd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; i++) got_ += buf[i] == 'Q';
        }
        return got_;
    }

  private:
    pid_t pid_ = -1;
    int rd_ = -1;
    int got_ = 0;
    bool ready_ = false;
};

// A kept wait's reply goes only to the socket its request came from, held
// since: once vpawait has ended by SIGTERM (its socket removed), another
// user's plant at the freed name receives nothing when the wait's status is
// reached, and the wait is dropped as that of an ended client.
TEST(Vpawait, ALateReplyReachesNothingPlantedAtTheCommandsName) {
    NEED_DRIVEN_CLOCK();
    for (Plant how : {Plant::socket, Plant::link_to_own, Plant::link_to_other}) {
        Site s;
        // The run directory open to every user, and the folders above it.
        s.in.follow_sim_clock();
        const Env all{{"KLIVM_EVERYCLI", "1"}};
        ASSERT_EQ(s.in.start({"0"}, all).status, 0) << plant_word(how);
        ASSERT_EQ(s.in.start({"1"}, all).status, 0) << plant_word(how);
        s.in.stop_clock();
        for (const char *d : {"", "/KLIVM"}) chmod((s.in.root().path() + d).c_str(), 0755);
        ASSERT_TRUE(s.ctl("log clear"));
        auto p = s.background("vpawait", {"-g", "G", "-s", "psus", "-t", "600", "1", "-l"});
        // Kept: the first evaluation read the three volumes, and the polls began.
        ASSERT_TRUE(s.drive_until([&] { return s.blocks(64015, 32) >= 3 + 1; }, 100, {p->pid()}));
        const std::string cli = s.in.root().file("KLIVM/run/cli");
        std::string name;
        if (DIR *d = opendir(cli.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name).rfind("lcmcl00_", 0) == 0) name = e->d_name;
            closedir(d);
        }
        ASSERT_FALSE(name.empty());
        const pid_t pid = p->pid();
        p->stop(SIGTERM);
        struct stat st;
        ASSERT_TRUE(wait_for([&] { return lstat((cli + "/" + name).c_str(), &st) != 0; }));
        Planted plant(cli + "/" + name, how, s.in.root().path());
        ASSERT_TRUE(plant.ready()) << plant_word(how);
        for (const char *l : {"0x64", "0x65", "0x66"}) ASSERT_TRUE(s.ctl(std::string("pair set 64015 ") + l + " status=psus"));
        const std::string line = "MON(KLIV):process death detected pid(" + std::to_string(pid) + "), its event wait dropped\n";
        s.drive_until([&] { return plant.datagrams() > 0 || has(s.log(0), line); }, 100, {plant.pid()});
        EXPECT_EQ(plant.datagrams(), 0) << plant_word(how);
        EXPECT_TRUE(has(s.log(0), line)) << plant_word(how) << "\n" << s.log(0);
    }
}

// The manager's poll of a kept wait, with ticks a raw block gives: the time
// runs out, a volume falls into PSUE, the peer polls for an S-VOL-side
// requester and answers its end, a peer that answered once and never again,
// a silent peer, a peer that cannot reach its array.
TEST(Vpawait, PollOutcomes) {
    NEED_DRIVEN_CLOCK();
    Site s(1000, 20);
    ASSERT_TRUE(s.start_on_driven_clock());
    Result r = s.cli_driven({"wtevt", "mode=5", "grp=G", "wanted=8", "timeout=30", "interval=10"}, 10);
    EXPECT_TRUE(has(r.out, "rc=-23 state=11 ")) << r.out;
    // Polled at instance 0 and answered from there; instance 1 waits for that
    // answer until the interval and the time-out (and a tick per interval
    // more) have passed.
    r = s.cli_driven({"wtevt", "mode=2", "grp=G", "wanted=8", "timeout=100", "interval=50"}, 10, 1);
    EXPECT_TRUE(has(r.out, "rc=-23 state=11 ")) << r.out;
    ASSERT_TRUE(s.ctl("pair set 64015 0x64 status=psue"));
    r = s.cli_driven({"wtevt", "mode=5", "grp=G", "wanted=4", "timeout=300", "interval=10"}, 10);
    EXPECT_TRUE(has(r.out, "rc=-22 state=13 fence=0 seen=0x40 ")) << r.out;
    ASSERT_TRUE(s.ctl("pair set 64015 0x64 status=pair"));
    r = s.cli_driven({"wtevt", "mode=2", "grp=G", "wanted=4", "timeout=300", "interval=10"}, 10, 1);
    EXPECT_TRUE(has(r.out, "rc=0 state=2 ")) << r.out;
    // Group T's hosts are the test's: silent, then one that answers once.
    r = s.cli_driven({"wtevt", "mode=2", "grp=T", "wanted=4", "timeout=300", "interval=10"}, 10);
    EXPECT_TRUE(has(r.out, "rc=-14 state=12 ")) << r.out;
    {
        Proc peer({bin("tests/progs/grpcli"), "fakepeer", s.fakepeer_ports(), "answer:0"}, s.in.env());
        ASSERT_TRUE(wait_for([&] { return has(peer.out(), "ready\n"); }));
        r = s.cli_driven({"wtevt", "mode=2", "grp=T", "wanted=4", "timeout=30", "interval=10"}, 10, 0, {peer.pid()});
        EXPECT_TRUE(has(r.out, "rc=-24 state=12 ")) << r.out;
    }
    {
        Proc peer({bin("tests/progs/grpcli"), "fakepeer", s.fakepeer_ports(), "answer:-19", "answer:-19"}, s.in.env());
        ASSERT_TRUE(wait_for([&] { return has(peer.out(), "ready\n"); }));
        r = s.cli_driven({"wtevt", "mode=2", "grp=T", "wanted=4", "timeout=300", "interval=10"}, 10, 0, {peer.pid()});
        EXPECT_TRUE(has(r.out, "rc=-19 ")) << r.out;
        EXPECT_EQ(count_of(peer.out(), "got type=5 "), 2u) << peer.out();
    }
    const std::string log = s.log(0);
    EXPECT_TRUE(has(log, "EMON [mon_lwaitsnd] : Timeout of status changed")) << log;
    EXPECT_TRUE(has(log, "EMON [mon_lwaitsnd] : Pair Suspend(Bitmap status = 0x00000040)")) << log;
    EXPECT_TRUE(has(log, "EMON [mon_lresptmo] : Timeout on W_LRESPW state \n")) << log;
    EXPECT_TRUE(has(log, "EMON [mon_lwaittmo] : Timeout on W_LRWAIT state")) << log;
    EXPECT_TRUE(has(log, "R_WTEVTA_FAIL : Go to retry with next Host due to receieved EX_CMDIOE.")) << log;
    EXPECT_TRUE(has(s.log(0) + s.log(1), "EMON [mon_rwaitsnd] : Timeout of status changed")) << s.log(0);
}

// vpsyncwait while the S-VOL side commits: the Q-marker reached, the commit
// rate of the simulated array, the wrap of the sequence numbers, a group that
// changes its incarnation or leaves its active state, and a wait that runs out.
TEST(Vpsyncwait, CommitsWhileWaiting) {
    NEED_DRIVEN_CLOCK();
    Site s;
    ASSERT_TRUE(s.start_on_driven_clock());
    // The wait is kept once the manager has read the group's sequence (at
    // once: the clock stands still meanwhile).
    auto held = [&] { return wait_for([&] { return s.blocks(64015, 34) >= 1; }, 20000); };
    ASSERT_TRUE(s.ctl("log clear"));
    auto p = s.background("vpsyncwait", {"-g", "GA", "-m", "0A0000001F", "-t", "600", "-fq"});
    ASSERT_TRUE(held());
    ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 marker=0x1f"));
    EXPECT_EQ(s.finish(*p, 100), 0) << p->err();
    EXPECT_EQ(lines_of(p->out()), (std::vector<std::string>{"UnitID  CTGID    Q-Marker  Status    Q-Num   QM-Cnt",
                                                            "     0      3  0a0000001f  DONE          0        0"}));
    // Without -m: the P-VOL's current Q-marker (0x20), committed at 1 ms a
    // marker of the simulated clock.
    ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 commit=1"));
    Result r = s.cmd_driven("vpsyncwait", {"-g", "GA", "-t", "600"}, 100);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  0a00000020  DONE  ")) << r.out;
    // Across the wrap of 32 bits: 2 counts as reached after FFFFFFFF.
    ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 commit=stop qmarker=3 marker=0xfffffffe"));
    ASSERT_TRUE(s.ctl("log clear"));
    p = s.background("vpsyncwait", {"-g", "GA", "-m", "0A00000002", "-t", "600"});
    ASSERT_TRUE(held());
    ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 commit=1"));
    EXPECT_EQ(s.finish(*p, 100), 0) << p->out() << p->err();
    // Stopped commits: the 20 seconds run out and the line shows what is
    // still to commit.
    ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 commit=stop qmarker=0x20 marker=0x10"));
    r = s.cmd_driven("vpsyncwait", {"-g", "GA", "-m", "0A0000001F", "-t", "20", "-fq"}, 500);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "     0      3  0a0000001f  TIMEOUT       0       15\n")) << r.out;
    for (auto [change, status, text] : {std::tuple{"inc=0x0b", 3, "CHANGED"}, std::tuple{"status=0", 2, "BROKEN"}}) {
        ASSERT_TRUE(s.ctl("log clear"));
        p = s.background("vpsyncwait", {"-g", "GA", "-m", "0A0000001F", "-t", "600"});
        ASSERT_TRUE(held());
        ASSERT_TRUE(s.ctl(std::string("jnl 64015 ctgseq 3 ") + change));
        EXPECT_EQ(s.finish(*p, 100), status) << p->out() << p->err();
        EXPECT_TRUE(has(p->out(), text)) << p->out();
        ASSERT_TRUE(s.ctl("jnl 64015 ctgseq 3 inc=0x0a status=-1"));
    }
}

// vpwatch after three status changes of P-VOLs that the monitor watches.
TEST(Vpwatch, ThreeStatusChanges) {
    NEED_DRIVEN_CLOCK();
    Site s(2);
    ASSERT_TRUE(s.start_on_driven_clock());
    // Every entry read once (a first read is no change), then the changes;
    // the monitor reads one entry every 20 ms of the clock.
    auto all_read = [&] { return s.drive_until([&] { return s.blocks(64015, 32) >= 16; }, 20, {}, 4); };
    ASSERT_TRUE(s.ctl("log clear"));
    ASSERT_TRUE(all_read());
    for (const char *l : {"0x64", "0x65", "0x66"}) ASSERT_TRUE(s.ctl(std::string("pair set 64015 ") + l + " status=3"));
    ASSERT_TRUE(s.ctl("log clear"));
    ASSERT_TRUE(all_read());
    // A reader is answered at the monitor's next tick.
    Result r = s.cmd_driven("vpwatch", {"-allsnd", "-nowait"}, 20);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    // In the order the monitor's round met the changes, which starts where
    // its last round stood.
    std::vector<std::string> lines = lines_of(r.out);
    if (!lines.empty()) std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Group    Pair vol       Port  targ# lun#   LDEV#...Oldstat code -> Newstat code",
                                        "G        dev1           CL1-A     0    1     100...PAIR    0x02 -> PSUS    0x03",
                                        "G        dev2           CL1-A     0    2     101...PAIR    0x02 -> PSUS    0x03",
                                        "G        dev3           CL1-A     0    3     102...PAIR    0x02 -> PSUS    0x03"}));
}

// The Q-marker cycle of GQ on 64015 and 64017: each interval both devices
// are read (the first asking for the queue's lock), the Q-marker every
// secondary side has received is committed (order 5) and the next one sent
// (order 2); a suspension is ordered once; another host's lock stops the
// orders.
TEST(Ctqm, CycleOfAGroupOnTwoArrays) {
    NEED_DRIVEN_CLOCK();
    Site s(1000, 3000, 5);
    ASSERT_TRUE(s.start_on_driven_clock());
    // A cycle every 50 ms of the clock.
    auto until = [&](const std::function<bool()> &pred) { return s.drive_until(pred, 50, {}, 2); };
    // Received 0x10, committed 0x0f: commit 0x10, send 0x11.
    ASSERT_TRUE(until([&] { return s.blocks(64017, 39, "000200000000000011") >= 1; }));
    EXPECT_GE(s.blocks(64015, 38, "0000000001"), 1u);   // the first device's read asks for the lock (byte 4)
    EXPECT_GE(s.blocks(64017, 38, "0000000000"), 1u);
    for (int a : {64015, 64017}) EXPECT_GE(s.blocks(a, 39, "000500000000000010"), 1u) << a;
    // A device to be suspended: order 6 (qualifier 8) to the other, once.
    ASSERT_TRUE(s.ctl("jnl 64015 ctqm ctg 7 status=5"));
    ASSERT_TRUE(until([&] { return s.blocks(64017, 39, "000600000800000000") >= 1; }));
    ASSERT_TRUE(s.ctl("log clear"));
    ASSERT_TRUE(until([&] { return s.blocks(64015, 38) >= 3; }));
    EXPECT_EQ(s.blocks(64017, 39), 0u);
    // Another host's lock: reads go on, orders stop.
    ASSERT_TRUE(s.ctl("jnl 64015 ctqm ctg 7 status=1 lock=other"));
    ASSERT_TRUE(s.ctl("jnl 64017 ctqm ctg 7 status=1"));
    ASSERT_TRUE(s.ctl("log clear"));
    ASSERT_TRUE(until([&] { return s.blocks(64015, 38) >= 3; }));
    EXPECT_EQ(s.blocks(64015, 39) + s.blocks(64017, 39), 0u);
}

// A journal pair without an MWX attribute reports its consistency group in
// the 8-bit field: vpshow -fe shows CTG 3 for both volumes of group GA.
TEST(Vpshow, JournalPairShowsItsConsistencyGroup) {
    Site s;
    ASSERT_TRUE(s.start());
    Result r = s.in.display("vpshow", {"-g", "GA", "-l", "-fe"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // CTG 3, journal 0, after the partner's LDEV.
    EXPECT_TRUE(has(r.out, "GA\tga1(L)      (CL1-A , 0,   5)64015   104.P-VOL PAIR ASYNC ,64016   204 -   3   0  -")) << r.out;
    EXPECT_TRUE(has(r.out, "GA\tga2(L)      (CL1-A , 0,   6)64015   105.P-VOL PAIR ASYNC ,64016   205 -   3   0  -")) << r.out;
}

// The Q-markers count on past FFFFFFFF: the cycle that crosses it goes on
// committing (0, then 1) what the secondary side received.
TEST(Ctqm, CycleGoesOnPastTheWrapOfTheQMarker) {
    NEED_DRIVEN_CLOCK();
    Site s(1000, 3000, 5);
    for (const char *a : {"64015", "64017"})
        ASSERT_TRUE(s.ctl(std::string("jnl ") + a + " ctqm ctg 7 latest=0xfffffffe committed=0xfffffffd received=auto"));
    ASSERT_TRUE(s.start_on_driven_clock());
    auto until = [&](const std::function<bool()> &pred) { return s.drive_until(pred, 50, {}, 2); };
    // Commit FFFFFFFE, send FFFFFFFF; commit FFFFFFFF, send 0; commit 0, send 1; commit 1.
    ASSERT_TRUE(until([&] { return s.blocks(64017, 39, "000500000000000001") >= 1; }));
    for (int a : {64015, 64017}) {
        for (const char *order : {"0005000000fffffffe", "0002000000ffffffff", "0005000000ffffffff", "000200000000000000",
                                  "000500000000000000", "000200000000000001"})
            EXPECT_GE(s.blocks(a, 39, order), 1u) << a << " " << order;
    }
}

}  // namespace
