// The pair operation commands vpcreate, vpsplit and vpresync end to end:
// two manager instances on loopback in front of arraysim (instance 0 on
// 64015, instance 1 on 64016), the commands' output, exit codes and the
// blocks arraysim logged.
#include <gtest/gtest.h>
#include <unistd.h>

#include "blklog.h"
#include "mgrinst.h"

using namespace mgrtest;

namespace {

// The front end alone: no manager is running, so a line that reached the
// manager would end with -5.
TEST(Vpops, HelpUnderEveryNameAndNoManager) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}};
    for (const char *name : {"vpcreate", "vpsplit", "vpresync", "takeover", "arrguardset"}) {
        Result r = run({bin(std::string("bin/") + name), "-h"}, env);
        EXPECT_EQ(r.status, 0) << name << r.err;
        const std::vector<std::string> l = lines_of(r.out);
        ASSERT_GE(l.size(), 3u) << name;
        EXPECT_EQ(l[0].rfind("Model  : ", 0), 0u) << l[0];
        EXPECT_EQ(l[2], std::string("Usage  : ") + name + " [options] for KLIV[0]") << name;
        EXPECT_NE(r.out.find(" -nomsg        Not display message of " + std::string(name)), std::string::npos) << name;
    }
    Result r = run({bin("bin/vpcreate"), "-h"}, env);
    EXPECT_NE(r.out.find(" -g[s] <group>    Specify the group_name\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" -d[s] <pair Vol> Specify the pair_volume_name\n"), std::string::npos) << r.out;
    r = run({bin("bin/vpresync"), "-h"}, env);
    EXPECT_NE(r.out.find(" -FKLIV [mun#] Specify the force operation for cascading KLIV/JX_PVOL\n"), std::string::npos) << r.out;
    r = run({bin("bin/vpsplit"), "-h"}, env);
    EXPECT_NE(r.out.find(" -mscas <Split-Marker> [mun#] Specify to split a cascading volume with Marker"), std::string::npos);
    r = run({bin("bin/vpsplit"), "-h"}, Env{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}, {"KLIVC_LREP", "1"}});
    EXPECT_NE(r.out.find("for LOCREP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" -E          Specify the split_mode(Error Suspend)"), std::string::npos) << r.out;
}

TEST(Vpops, OptionRulesBeforeTheManager) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}};
    struct row {
        std::vector<std::string> argv;
        int status;
        std::vector<std::string> err;
    } rows[] = {
        {{"vpcreate", "-g", "G", "-f", "never"},
         254,
         {"vpcreate: requires '-vl'or'-vr' as argument", "vpcreate: [EX_REQARG] Required Arg list"}},
        {{"vpcreate", "-g", "G", "-vl"}, 254, {"vpcreate: requires '-f <fence>' as argument"}},
        {{"vpcreate", "-g", "G", "-vl", "-f", "async", "-jp", "1"},
         254,
         {"vpcreate: requires '-jp <jid>' and '-js <jid>' as argument"}},
        {{"vpcreate", "-g", "G", "-vl", "-f", "async", "-cto", "300"}, 253, {"vpcreate: requires '0 <= o-time <= 255'"}},
        {{"vpsplit", "-d"}, 254, {"vpsplit: requires '-d <pair Vol>' as argument"}},
        {{"vpsplit", "-c", "1", "-t"},
         252,
         {"vpsplit: -c option must be used for 'vpcreate'or'vpresync'.", "vpsplit: requires '-t <timeout>' as argument"}},
        {{"vpresync", "-l"}, 254, {"vpresync: requires '-g <group>' as argument"}},
        {{"vpsplit", "-nomsg"}, 0, {}},
    };
    for (const auto &rw : rows) {
        std::vector<std::string> argv = rw.argv;
        argv[0] = bin("bin/" + argv[0]);
        Result r = run(argv, env);
        EXPECT_EQ(r.status, rw.status) << rw.argv[1] << r.err;
        const std::vector<std::string> l = lines_of(r.err);
        for (size_t i = 0; i < rw.err.size(); i++) {
            ASSERT_LT(i, l.size()) << r.err;
            EXPECT_EQ(l[i], rw.err[i]);
        }
        if (rw.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Instance 0 on 64015, instance 1 on 64016: groups G, GA, GQ (GA's volumes
// under a name that KLIVM_CTQM lists) and, on instance 0, the local copy L.
std::string conf(int own, int peer, bool a, int local_peer = 0) {
    const std::string port = a ? "CL1-A" : "CL1-B";
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" +
                    std::string(a ? "/dev/sim/64015-01ff" : "/dev/sim/64016-02ff") + "\n";
    c += "KLIVM_DEV\n";
    c += "G dev1 " + port + " 0 1\nG dev2 " + port + " 0 2\n";
    c += "GA ga1 " + port + " 0 3\nGA ga2 " + port + " 0 4\n";
    c += "GQ gq1 " + port + " 0 3\nGQ gq2 " + port + " 0 4\n";
    if (a) c += "L l1 CL1-A 0 5\n";
    const std::string at = " 127.0.0.1 " + std::to_string(peer) + "\n";
    const std::string lat = " 127.0.0.1 " + std::to_string(local_peer) + "\n";
    return c + "KLIVM_INST\nG" + at + "GA" + at + "GQ" + at + (a ? "L" + lat : "") + "KLIVM_CTQM\nGQ 300 run\n";
}

// Instance 2, a second instance of the host on 64015: the other side of the
// local copy L.
std::string conf_local(int own, int peer) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\n" +
           "L l1 CL1-A 0 6\nKLIVM_INST\nL 127.0.0.1 " + std::to_string(peer) + "\n";
}

class Ops : public ::testing::Test {
  protected:
    Inst in{conf(0, 0, true), true, "tests/fixtures/vpops/arrays.scn"};
    int p0 = 0, p1 = 0, p2 = 0;
    std::string lines64015_;   // scenario lines added to array 64015 before the start
    std::string lines64016_;   // and to 64016
    bool driven_ = false;      // the managers and commands on the simulator's stopped clock
    bool local_ = false;       // instance 2 too
    void SetUp() override {
        if (driven_) in.follow_sim_clock();
        if (!lines64015_.empty() || !lines64016_.empty()) {
            std::string scn = slurp(src("tests/fixtures/vpops/arrays.scn"));
            scn.insert(scn.find("maxlrep 3\n", scn.find("array 64016")) + 10, lines64016_);
            scn.insert(scn.find("maxlrep 3\n") + 10, lines64015_);
            in.root().write("arrays.scn", scn);
            ASSERT_EQ(sim("load " + in.root().file("arrays.scn")).status, 0);
        }
        p0 = free_udp_port();
        do p1 = free_udp_port();
        while (p1 == p0);
        do p2 = free_udp_port();
        while (p2 == p0 || p2 == p1);
        in.root().write("etc/klivm0.conf", conf(p0, p1, true, p2));
        in.root().write("etc/klivm2.conf", conf_local(p2, p0));
        in.root().write("etc/klivm1.conf", conf(p1, p0, false));
        ASSERT_EQ(in.start({"0"}).status, 0) << in.startup_log();
        Result s = in.start({"1"});
        ASSERT_EQ(s.status, 0) << s.out << s.err << in.logs(1);
        if (local_) {
            Result l = in.start({"2"});
            ASSERT_EQ(l.status, 0) << l.out << l.err << in.logs(2);
        }
        if (driven_) in.stop_clock();
    }
    // A command started in the background under its name.
    std::unique_ptr<Proc> background(const std::string &name, const std::vector<std::string> &args, int inst = 0,
                                     const Env &more = {}) {
        std::vector<std::string> argv{bin("bin/" + name)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env(more);
        e["KLIVMINST"] = std::to_string(inst);
        return std::make_unique<Proc>(argv, e);
    }
    // Drives the clock until a background command has ended: its exit status.
    int finish(Proc &p, int64_t step_ms) {
        in.drive_until([&] { return !p.alive() || !p.out().empty() || !p.err().empty(); }, step_ms, {p.pid()});
        wait_for([&] { return !p.alive(); }, 30000);
        return p.stop();
    }
    Result sim(const std::string &line) { return in.sim().ctl(line); }
    // A pair command under its name for an instance.
    Result cmd(const std::string &name, const std::vector<std::string> &args, int inst = 0, const Env &more = {},
               const std::string &input = "") {
        std::vector<std::string> argv{bin("bin/" + name)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env(more);
        e["KLIVMINST"] = std::to_string(inst);
        return run(argv, e, input, 60000);
    }
    // The payloads of the blocks of an opcode that reached an array.
    std::vector<std::string> blocks(int serial, int op) {
        std::vector<std::string> out;
        for (auto &l : in.sim().log("blk serial=" + std::to_string(serial) + " "))
            if (has(l, " op=" + std::to_string(op) + " ")) out.push_back(field(l, "", "payload"));
        return out;
    }
    size_t count(int serial, int op) { return blocks(serial, op).size(); }
    std::string vpshow_line(const std::string &group, const std::string &start, int inst = 0, const Env &more = {}) {
        Result r = in.display("vpshow", {"-g", group}, inst, "", more);
        for (auto &l : lines_of(r.out))
            if (l.rfind(start, 0) == 0) return l;
        return "";
    }
    std::string log(int inst = 0) { return command_log(in.root(), "KLIVM/log" + std::to_string(inst)); }
};

std::string at(const std::string &payload, size_t off, size_t n = 1) { return payload.substr(2 * off, 2 * n); }

// A create of a simplex group from the P-VOL side: one CREATEPAIR per
// device at the local array, none at the other.
TEST_F(Ops, CreateFromThePvolSide) {
    ASSERT_EQ(sim("pair del 64015 0x64").status, 0);
    ASSERT_EQ(sim("pair del 64015 0x65").status, 0);
    Result r = cmd("vpcreate", {"-g", "G", "-vl", "-f", "never"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 16), 2u);
    EXPECT_EQ(count(64016, 16), 0u);
    EXPECT_EQ(vpshow_line("G", "G\tdev1(L)"), "G\tdev1(L)     (CL1-A , 0,   1)64015   100.P-VOL COPY NEVER ,64016   200 -");
    // Already paired: nothing more is sent.
    r = cmd("vpcreate", {"-g", "G", "-vl", "-f", "never"});
    EXPECT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 16), 2u);
}

// From the S-VOL side the create goes through the peer to the remote array.
TEST_F(Ops, CreateFromTheSvolSideGoesToTheRemoteArray) {
    ASSERT_EQ(sim("pair del 64015 0x64").status, 0);
    Result r = cmd("vpcreate", {"-g", "G", "-d", "dev1", "-vr", "-f", "never"}, 1);
    ASSERT_EQ(r.status, 0) << r.err << log(1);
    EXPECT_EQ(count(64015, 16), 1u);
    EXPECT_EQ(count(64016, 16), 0u);
}

TEST_F(Ops, CreateRefusals) {
    // A paired group is refused on the side whose P-VOL is paired with a simplex S-VOL.
    ASSERT_EQ(sim("pair half del 64016 0xc8").status, 0);
    Result r = cmd("vpcreate", {"-g", "G", "-vl", "-f", "never"});
    EXPECT_EQ(r.status, 228) << r.err;
    EXPECT_TRUE(has(log(), "[vpcreate] : devname(dev1) is PAIR-SMPL or COPY-SMPL, and not for vpcreate.")) << log();
    // -l is no create.
    r = cmd("vpcreate", {"-g", "G", "-vl", "-f", "never", "-l"});
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_EQ(count(64015, 16), 0u);
}

// A synchronous split: one SUSPPAIR per device, no wait; then the resync.
TEST_F(Ops, SplitAndResyncOfASynchronousGroup) {
    Result r = cmd("vpsplit", {"-g", "G"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 18), 2u);
    EXPECT_EQ(count(64016, 18), 0u);
    EXPECT_TRUE(has(vpshow_line("G", "G\tdev1(L)"), "P-VOL PSUS")) << vpshow_line("G", "G\tdev1(L)");
    // Split again: nothing to do.
    r = cmd("vpsplit", {"-g", "G"}, 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(64015, 18), 2u);
    r = cmd("vpresync", {"-g", "G"}, 1);
    ASSERT_EQ(r.status, 0) << r.err << log(1);
    EXPECT_EQ(count(64015, 16), 2u);   // through the peer, to the P-VOLs' array
    EXPECT_TRUE(has(vpshow_line("G", "G\tdev1(L)"), "P-VOL COPY")) << vpshow_line("G", "G\tdev1(L)");
}

TEST_F(Ops, ResyncWithBothHalvesReportingPvol) {
    ASSERT_EQ(sim("pair set 64015 0x64 status=psus").status, 0);
    ASSERT_EQ(sim("pair half del 64016 0xc8").status, 0);
    ASSERT_EQ(sim("pair half add 64016 pvol 0xc8 64015 0x64 status=psus").status, 0);
    Result r = cmd("vpresync", {"-g", "G"});
    EXPECT_EQ(r.status, 228) << r.err;
    EXPECT_TRUE(has(log(), "[vpresync] dev1 has same voltype(P-VOL) between local and remote.")) << log();
    EXPECT_EQ(count(64015, 16) + count(64016, 16), 0u);
}

// A device whose states no split takes (both halves report P-VOL) ends the
// split with one log line naming both volumes, written as one line.
TEST_F(Ops, RefusedSplitLogsTheVolumesOnOneLine) {
    ASSERT_EQ(sim("pair half del 64016 0xc8").status, 0);
    ASSERT_EQ(sim("pair half add 64016 pvol 0xc8 64015 0x64 status=pair").status, 0);
    Result r = cmd("vpsplit", {"-g", "G"});
    EXPECT_EQ(r.status, 228) << r.err;
    EXPECT_TRUE(has(log(), "[vpsplit] pairstatus or voltype is not for vpsplit. :local(voltype:P-VOL,status:PAIR) "
                           "remote(voltype:P-VOL,status:PAIR), devname:dev1\n"))
        << log();
    EXPECT_EQ(count(64015, 18) + count(64016, 18), 0u);
}

// The delete of both volumes, and -R on the S-VOL side.
TEST_F(Ops, DeleteToSimplex) {
    Result r = cmd("vpsplit", {"-g", "G", "-d", "dev1", "-S"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 19), 1u);
    EXPECT_TRUE(has(vpshow_line("G", "G\tdev1(L)"), "SMPL")) << vpshow_line("G", "G\tdev1(L)");
    r = cmd("vpsplit", {"-g", "G", "-R"}, 1);
    ASSERT_EQ(r.status, 0) << r.err << log(1);
    EXPECT_EQ(count(64016, 19), 1u);   // dev2's S-VOL, locally; dev1 simplex needs nothing
}

// A user granted 112 but not 116: the delete is refused before any request.
class OpsLogin : public Ops {
  protected:
    OpsLogin() {
        std::string bits(128, 'f');
        bits[29] = '7';   // byte 14: 112 granted (0x80), 116 not (0x08)
        lines64015_ = "attr 0x50\nuser carol pw rsrc=0 auth=" + bits + "\n";
    }
};

TEST_F(OpsLogin, MissingCapabilityStopsTheDelete) {
    Result r = cmd("vpsplit", {"-g", "G", "-S"}, 0, {}, "carol\npw\n");
    EXPECT_EQ(r.status, 203) << r.out << r.err;
    EXPECT_TRUE(has(log(), "vpsplit : requires 'CAP_BIT_116' for executing.")) << log();
    EXPECT_EQ(count(64015, 19) + count(64016, 19), 0u);
    // 114 is granted: the split goes on.
    r = cmd("vpsplit", {"-g", "G"}, 0, {}, "carol\npw\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(count(64015, 18), 2u);
}

// On an array that asks for a login, an asynchronous create first checks
// that the P-VOL journal's volume lies in one of the user's resource groups:
// its journal and LDEV map reads carry the session words of the login.
class OpsJournalLogin : public Ops {
  protected:
    OpsJournalLogin() {
        lines64015_ = "attr 0x50\nuser carol pw rsrc=0,5\nuser dave pw rsrc=0\njournal 1 num=1 ldev=0x69\n"
                      "ldev-rsgid 0x69 5\n";
    }
};

TEST_F(OpsJournalLogin, AsynchronousCreateChecksTheJournalsGroup) {
    ASSERT_EQ(sim("pair del 64015 0x66").status, 0);
    ASSERT_EQ(sim("pair del 64015 0x67").status, 0);
    // dave may not use group 5: refused before any create.
    Result r = cmd("vpcreate", {"-g", "GA", "-vl", "-f", "async", "-jp", "1", "-js", "2"}, 0, {{"KLIVC_AUTH_UID", "d"}},
                   "dave\npw\n");
    EXPECT_EQ(r.status, 201) << r.out << r.err << log();
    EXPECT_EQ(count(64015, 16), 0u);
    r = cmd("vpcreate", {"-g", "GA", "-vl", "-f", "async", "-jp", "1", "-js", "2"}, 0, {}, "carol\npw\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(count(64015, 16), 2u);
    const auto jnl = blocks(64015, 128);
    ASSERT_FALSE(jnl.empty());
    for (const auto &b : jnl) EXPECT_NE(at(b, 472, 4), "00000000") << b;
}

// The array's refusal with its sense: named on standard error.
TEST_F(Ops, RefusedSplitReportsTheSense) {
    ASSERT_EQ(sim("fault check op=18 key=5 asc=0x26 ascq=0 ssb=2E31,0000 serial=64015").status, 0);
    Result r = cmd("vpsplit", {"-g", "G"});
    EXPECT_EQ(r.status, 221) << r.err;
    const std::vector<std::string> l = lines_of(r.err);
    ASSERT_GE(l.size(), 2u) << r.err;
    EXPECT_EQ(l[0], "vpsplit: [EX_CMDRJE] An order to the control/command device was rejected");
    EXPECT_TRUE(has(r.err, "It was rejected due to SKEY=0x05, ASC=0x26, ASCQ=0x00, SSB=0x2E31,0x0000 on Serial#(64015)\n"))
        << r.err;
}

// An asynchronous group is split by one order for its consistency group,
// then polled until every device shows PSUS.
TEST_F(Ops, AsynchronousGroupSplitByOneOrder) {
    Result r = cmd("vpsplit", {"-g", "GA"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    const auto b = blocks(64015, 18);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 42), "80");
    EXPECT_TRUE(has(vpshow_line("GA", "GA\tga2(L)"), "P-VOL PSUS")) << vpshow_line("GA", "GA\tga2(L)");
    // The delete likewise: one ERASEPAIR, then both simplex.
    r = cmd("vpsplit", {"-g", "GA", "-S"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 19), 1u);
    EXPECT_TRUE(has(vpshow_line("GA", "GA\tga2(L)"), "SMPL")) << vpshow_line("GA", "GA\tga2(L)");
}

class OpsDriven : public Ops {
  protected:
    OpsDriven() { driven_ = true; }
};

// A device that falls into PSUE while the split waits ends the wait.
TEST_F(OpsDriven, PsueDuringTheWait) {
    NEED_DRIVEN_CLOCK();
    ASSERT_EQ(sim("splittime 64015 never").status, 0);
    ASSERT_EQ(sim("log clear").status, 0);
    auto p = background("vpsplit", {"-g", "GA"});
    ASSERT_TRUE(wait_for([&] { return count(64015, 18) == 1; }, 20000));
    ASSERT_EQ(sim("pair set 64015 0x66 status=psus").status, 0);
    ASSERT_EQ(sim("pair set 64015 0x67 status=psue").status, 0);
    EXPECT_EQ(finish(*p, 500), 234) << p->err();
    EXPECT_TRUE(has(p->err(), "vpsplit: [EX_EWSUSE] Pair suspended at WAIT state")) << p->err();
    EXPECT_TRUE(has(log(), "[vpsplit] devname(ga2) has a status(PSUE) which cannot change into PSUS naturally.")) << log();
}

// The time-out of the wait, given in seconds and counted on the clock.
TEST_F(OpsDriven, WaitTimesOut) {
    NEED_DRIVEN_CLOCK();
    ASSERT_EQ(sim("splittime 64015 never").status, 0);
    auto p = background("vpsplit", {"-g", "GA", "-t", "5"});
    EXPECT_EQ(finish(*p, 500), 233) << p->err();
    EXPECT_TRUE(has(p->err(), "[EX_EWSTOT]")) << p->err();
}

// A CTQM group: the units' queues read, the lock, order 8, the suspend,
// the commit wait with order 5, the release with order 6, then PSUS.
TEST_F(Ops, CtqmGroupSplitCommitsAMarker) {
    ASSERT_EQ(sim("log clear").status, 0);
    Result r = cmd("vpsplit", {"-g", "GQ"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    std::vector<std::string> seq;
    for (auto &l : in.sim().log("blk serial=64015 ")) {
        const std::string op = blklog::value(l, "op");
        if (op == "38" || op == "39" || op == "18") {
            std::string p = field(l, "", "payload");
            seq.push_back(op == "39" ? "39/" + p.substr(2, 2) : op == "38" ? "38/" + p.substr(8, 2) : op);
        }
    }
    // GETCTQMDATA, its lock form, order 8, SUSPPAIR, GETCTQMDATA polls, order 5, order 6.
    ASSERT_GE(seq.size(), 7u) << ::testing::PrintToString(seq);
    EXPECT_EQ(seq[0], "38/00");
    EXPECT_EQ(seq[1], "38/01");
    EXPECT_EQ(seq[2], "39/08");
    EXPECT_EQ(seq[3], "18");
    EXPECT_EQ(seq[seq.size() - 1], "39/06");
    EXPECT_EQ(seq[seq.size() - 2], "39/05");
    EXPECT_TRUE(has(vpshow_line("GQ", "GQ\tgq2(L)"), "P-VOL PSUS")) << vpshow_line("GQ", "GQ\tgq2(L)");
}

// A volume given by serial and LDEV number is looked up in the
// configuration; the codes without a handler end with -26.
TEST_F(Ops, DeviceBySerialAndLdevAndCommandsWithoutAnOperation) {
    Result r = cmd("vpsplit", {"-d", "64015", "0x65"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(r.out, "The target device is executed as Group[G] Pairvol[dev2].\n");
    EXPECT_EQ(count(64015, 18), 1u);
    r = cmd("vpsplit", {"-dg", "64015", "0x64"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(r.out, "The target device is executed as Group[G].\n");
    EXPECT_EQ(count(64015, 18), 2u);   // dev2 is split already
    r = cmd("vpsplit", {"-d", "64015", "0x1f0"});
    EXPECT_EQ(r.status, 239) << r.err;   // -17: no group holds it
    EXPECT_TRUE(has(r.err, "Could not find a group on configuration file for this LDEV.(Port# ?,Seq# 64015,LDEV# 496,mun# 0)"))
        << r.err;
    r = cmd("takeover", {"-g", "G"});
    EXPECT_EQ(r.status, 230) << r.err;   // -26
    EXPECT_TRUE(has(r.err, "takeover: [EX_UNWCMD] Unknown command\n")) << r.err;
    r = cmd("arrguardset", {"-g", "G"});   // the guard set asks for one of its options first
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_TRUE(has(r.err, "arrguardset: requires '-vcf'or'-vmf'or'-vsf'or'-vbf'or'-vs'or'-vm'or'-vt'or'-vg' as argument")) << r.err;
    // -iomd takes no delete.
    r = cmd("vpsplit", {"-g", "G", "-S", "-iomd", "local"});
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_TRUE(has(r.err, "vpsplit: -iomd <mode> can be used with -g <group> and/or -d options")) << r.err;
    EXPECT_EQ(count(64015, 19), 0u);
}

// The S-VOL side's swap suspend and its way back.
TEST_F(Ops, SwapSuspendAndBack) {
    Result r = cmd("vpsplit", {"-g", "G", "-RS"}, 1);
    ASSERT_EQ(r.status, 0) << r.err << log(1);
    EXPECT_EQ(count(64016, 18), 2u);
    const Env alt{{"KLIVMDSPSIDE", "1"}};   // raw status 14 by its other name
    EXPECT_TRUE(has(vpshow_line("G", "G\tdev1(L)", 1, alt), "S-VOL SSWS")) << vpshow_line("G", "G\tdev1(L)", 1, alt);
    // On the P-VOL side -RS has nothing to do.
    r = cmd("vpsplit", {"-g", "G", "-RS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(64015, 18), 0u);
    r = cmd("vpsplit", {"-g", "G", "-RB"}, 1);
    ASSERT_EQ(r.status, 0) << r.err << log(1);
    EXPECT_EQ(count(64016, 18), 4u);
    EXPECT_TRUE(has(vpshow_line("G", "G\tdev1(L)", 1, alt), "S-VOL SSUS")) << vpshow_line("G", "G\tdev1(L)", 1, alt);
}

class OpsLocal : public Ops {
  protected:
    OpsLocal() { local_ = true; }
};

// The local copy with both of its sides read: the split waits for nothing
// more than the statuses it read; the create of a split pair.
TEST_F(OpsLocal, LocalCopySplitAndCreateSplit) {
    const Env lrep{{"KLIVC_LREP", "1"}};
    Result r = cmd("vpsplit", {"-g", "L"}, 0, lrep);
    ASSERT_EQ(r.status, 0) << r.err << log();
    const auto b = blocks(64015, 18);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 96), "8a");
    // Two P-VOLs facing each other are refused.
    ASSERT_EQ(sim("pair set 64015 0x68 kind=lc status=pair").status, 0);
    r = cmd("vpsplit", {"-g", "L"}, 2, lrep);
    EXPECT_EQ(r.status, 0) << r.err << log(2);   // from the S-VOL's instance the split goes to the P-VOL
    EXPECT_EQ(count(64015, 18), 2u);
    // vpcreate -split on a simplex pair: the pool is not asked (no snapshot volume), the split pair made at once.
    ASSERT_EQ(sim("pair del 64015 0x68 kind=lc").status, 0);
    r = cmd("vpcreate", {"-g", "L", "-vl", "-split"}, 0, lrep);
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 18), 3u);
    EXPECT_TRUE(has(vpshow_line("L", "L\tl1(L)", 0, lrep), "P-VOL PSUS")) << vpshow_line("L", "L\tl1(L)", 0, lrep);
    // A pair that exists is no create: PSUS-SMPL is refused, PSUS-PSUS needs nothing.
    r = cmd("vpcreate", {"-g", "L", "-vl", "-split"}, 0, lrep);
    EXPECT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 18), 3u);
}

class OpsLocalDriven : public Ops {
  protected:
    OpsLocalDriven() {
        local_ = true;
        driven_ = true;
    }
};

// A wait on the local copy reads the local copy's pair, from either of its
// instances: L is 0x68 (instance 0) in PAIR with 0x69 (instance 2), and no
// remote copy of either volume exists that would read simplex.
TEST_F(OpsLocalDriven, WaitReadsTheLocalCopy) {
    NEED_DRIVEN_CLOCK();
    const Env lrep{{"KLIVC_LREP", "1"}};
    for (int inst : {0, 2}) {
        auto p = background("vpawait", {"-g", "L", "-nowait"}, inst, lrep);
        EXPECT_EQ(finish(*p, 200), 3) << inst << p->out() << p->err();
        EXPECT_TRUE(has(p->out(), "vpawait : status is PAIR.")) << inst << p->out();
        p = background("vpawait", {"-g", "L", "-s", "pair", "-t", "2"}, inst, lrep);
        EXPECT_EQ(finish(*p, 200), 0) << inst << p->err();
        // Still paired when the time is out.
        p = background("vpawait", {"-g", "L", "-s", "smpl", "-t", "2"}, inst, lrep);
        EXPECT_EQ(finish(*p, 200), 233) << inst << p->out() << p->err();
        EXPECT_FALSE(has(p->out(), "Wait status done.")) << inst << p->out();
        // On this host only: the S-VOL's instance reads the P-VOL through it.
        p = background("vpawait", {"-g", "L", "-s", "pair", "-l", "-t", "2"}, inst, lrep);
        EXPECT_EQ(finish(*p, 200), 0) << inst << p->err();
        p = background("vpawait", {"-g", "L", "-s", "smpl", "-l", "-t", "2"}, inst, lrep);
        EXPECT_EQ(finish(*p, 200), 233) << inst << p->out() << p->err();
    }
    ASSERT_EQ(sim("pair del 64015 0x68 kind=lc").status, 0);
    for (int inst : {0, 2}) {
        auto p = background("vpawait", {"-g", "L", "-s", "smpl", "-t", "2"}, inst, lrep);
        EXPECT_EQ(finish(*p, 200), 0) << inst << p->err();
    }
}

// The volumes' functions: the pool of a snapshot S-VOL, the I/O preference
// and the forced I/O mode.
class OpsVolumes : public Ops {
  protected:
    OpsVolumes() {
        local_ = true;
        lines64015_ = "volume 0x69 snap=1\npool 0 high=50 usage=60\nvolume 0x65 caps=0x90\n";
        lines64016_ = "volume 0xc9 caps=0x80\n";
    }
};

TEST_F(OpsVolumes, PoolIoPreferenceAndIoMode) {
    const Env lrep{{"KLIVC_LREP", "1"}};
    ASSERT_EQ(sim("pair del 64015 0x68 kind=lc").status, 0);
    // The snapshot S-VOL's pool is above its high-water mark.
    Result r = cmd("vpcreate", {"-g", "L", "-vl", "-pid", "0"}, 0, lrep);
    EXPECT_EQ(r.status, 206) << r.err;
    EXPECT_TRUE(has(log(), "[vpcreate] Cannot execute vpcreate command for VK because the POOL(PID=0) is not enough.: Used:60% > HWM:50%"))
        << log();
    // The snapshot volume cannot be the primary.
    r = cmd("vpcreate", {"-g", "L", "-vr", "-pid", "0"}, 0, lrep);
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_TRUE(has(log(), "[vpcreate] the SMPL volume designated for primary should be used for S-VOL for VK.")) << log();
    EXPECT_EQ(count(64015, 16), 0u);
    // I/O preference: dev1's volumes do not offer it, dev2's do.
    ASSERT_EQ(sim("pair del 64015 0x64").status, 0);
    ASSERT_EQ(sim("pair del 64015 0x65").status, 0);
    r = cmd("vpcreate", {"-g", "G", "-vl", "-f", "never", "-pr", "pvol"});
    EXPECT_EQ(r.status, 210) << r.err;   // -46, no line of its own
    r = cmd("vpcreate", {"-g", "G", "-d", "dev2", "-vl", "-f", "never", "-pr", "pvol"});
    EXPECT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 16), 1u);
    // The forced I/O mode: sent at once for a volume that offers it, not in COPY.
    r = cmd("vpsplit", {"-g", "G", "-d", "dev2", "-iomd", "block"});
    EXPECT_EQ(r.status, 228) << r.err;
    ASSERT_EQ(sim("pair set 64015 0x65 status=pair").status, 0);
    r = cmd("vpsplit", {"-g", "G", "-d", "dev2", "-iomd", "block"});
    EXPECT_EQ(r.status, 0) << r.err << log();
    const auto b = blocks(64015, 18);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 54), "02");
    r = cmd("vpsplit", {"-g", "G", "-d", "dev1", "-iomd", "block"});
    EXPECT_EQ(r.status, 210) << r.err;
}

// The pool of a snapshot lies in resource group 2000, which no user's
// bitmap can name: carol holds every group (all 1024 bits) and may use it,
// dave only group 0 and may not (-55).
class OpsPoolGroup : public Ops {
  protected:
    OpsPoolGroup() {
        local_ = true;
        std::string all;
        for (int g = 0; g < 1024; g++) all += (g ? "," : "") + std::to_string(g);
        lines64015_ = "attr 0x50\nuser carol pw rsrc=" + all + "\nuser dave pw rsrc=0\nvolume 0x69 snap=1\n"
                      "ldev 0x6a\npool 0 num=1 ldev=0x6a\nldev-rsgid 0x6a 2000\n";
    }
};

TEST_F(OpsPoolGroup, AUserOfEveryGroupUsesAPoolBeyondTheBitmap) {
    const Env lrep{{"KLIVC_LREP", "1"}};
    ASSERT_EQ(sim("pair del 64015 0x68 kind=lc").status, 0);
    Result r = cmd("vpcreate", {"-g", "L", "-vl", "-pid", "0"}, 0, lrep, "dave\npw\n");
    EXPECT_EQ(r.status, 201) << r.out << r.err << log();
    EXPECT_EQ(count(64015, 16), 0u);
    // carol's login is kept apart from dave's stored one.
    r = cmd("vpcreate", {"-g", "L", "-vl", "-pid", "0"}, 0, {{"KLIVC_LREP", "1"}, {"KLIVC_AUTH_UID", "c"}}, "carol\npw\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err << log();
    EXPECT_EQ(count(64015, 16), 1u);
}

// The delete of a CTQM group: held at the arrays until the release, then
// both pairs simplex.
TEST_F(Ops, CtqmGroupDelete) {
    Result r = cmd("vpsplit", {"-g", "GQ", "-S"});
    ASSERT_EQ(r.status, 0) << r.err << log();
    EXPECT_EQ(count(64015, 19), 1u);
    EXPECT_TRUE(has(vpshow_line("GQ", "GQ\tgq2(L)"), "SMPL")) << vpshow_line("GQ", "GQ\tgq2(L)");
}

// What ends a commission: a forced split of an asynchronous group commits
// no marker (-31), a unit that cannot commit (-31), a queue another host
// holds (-34, nothing sent).
TEST_F(Ops, CtqmCommissionOutcomes) {
    Result r = cmd("vpsplit", {"-g", "GQ", "-P"});
    EXPECT_EQ(r.status, 225) << r.err << log();
    EXPECT_TRUE(has(log(), "- EX_VOLCUR occurs from no commissions on vpsplit -P.\n")) << log();
    EXPECT_TRUE(has(log(), "- local:no commissions. EX_VOLCUR will occur.: purgeflag = 1\n")) << log();
    EXPECT_TRUE(has(vpshow_line("GQ", "GQ\tgq1(L)"), "P-VOL PSUS")) << vpshow_line("GQ", "GQ\tgq1(L)");
    ASSERT_EQ(sim("pair set 64015 0x66 status=pair").status, 0);
    ASSERT_EQ(sim("pair set 64015 0x67 status=pair").status, 0);
    ASSERT_EQ(sim("jnl 64015 ctqm ctg 1 status=1 commission=0").status, 0);
    r = cmd("vpsplit", {"-g", "GQ", "-t", "0"});
    EXPECT_EQ(r.status, 225) << r.err << log();
    EXPECT_TRUE(has(log(), "- No-commission happens because CTG/JNLG could not be committed in the beginning, and EX_VOLCUR "
                           "occurs from no-commission.\n"))
        << log();
    ASSERT_EQ(sim("jnl 64015 ctqm ctg 1 status=1 commission=1 lock=other").status, 0);
    ASSERT_EQ(sim("log clear").status, 0);
    r = cmd("vpsplit", {"-g", "GQ"});
    EXPECT_EQ(r.status, 222) << r.err << log();
    EXPECT_EQ(count(64015, 18), 0u);
    EXPECT_EQ(count(64015, 39), 0u);
}

// A plain local copy split: the pair's own pace, no status poll.
TEST_F(Ops, LocalCopySplit) {
    Result r = cmd("vpsplit", {"-g", "L", "-l"}, 0, {{"KLIVC_LREP", "1"}});
    ASSERT_EQ(r.status, 0) << r.err << log();
    const auto b = blocks(64015, 18);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 96), "8a");
    // -E suspends it again with the error kind; a PSUE P-VOL needs nothing more.
    r = cmd("vpsplit", {"-g", "L", "-l", "-E"}, 0, {{"KLIVC_LREP", "1"}});
    ASSERT_EQ(r.status, 0) << r.err << log();
    const auto e = blocks(64015, 18);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(at(e[1], 1), "01");
    r = cmd("vpsplit", {"-g", "L", "-l", "-E"}, 0, {{"KLIVC_LREP", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(64015, 18), 2u);
    // On the local-only path an S-VOL is refused.
    r = cmd("vpsplit", {"-g", "G", "-l"}, 1);
    EXPECT_EQ(r.status, 222) << r.err;
    EXPECT_TRUE(has(log(1), "[vpsplit] local volume of dev1 is SVOL though local vpsplit is selected.")) << log(1);
    EXPECT_EQ(count(64016, 18), 0u);
}

}  // namespace
