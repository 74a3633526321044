// The pair monitor through the real daemon: its start lines, the status
// poll with its events and reports, the event and unit queries of the test
// client, and the self-shutdown when the arrays stop answering.
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const char *kScenario = "tests/fixtures/mon/arrays.scn";

// Instance 0 on the monitor arrays: group grp (two remote-copy P-VOLs),
// lcg (a local-copy P-VOL), sgrp (the S-VOL of dev1 on unit 1).
std::string mon_config(int poll, const std::string &extra = "") {
    const int port = free_udp_port();
    const std::string peer = "127.0.0.1 " + std::to_string(port + 1) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " " + std::to_string(poll) + " 3000\n" +
           "KLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\n"
           "KLIVM_DEV\n"
           "grp  dev1  CL1-A 0 1\n"
           "grp  dev2  CL1-A 0 2\n"
           "lcg  lc1   CL1-A 0 3\n"
           "sgrp sdev1 CL1-A1 0 1\n" +
           extra + "KLIVM_INST\ngrp " + peer + "lcg " + peer + "sgrp " + peer;
}

class Mon {
  public:
    explicit Mon(int poll, const Env &more = {}, const std::string &extra = "", const char *scenario = kScenario)
        : in(mon_config(poll, extra), true, scenario), more_(more) {}
    Inst in;
    Result start() { return in.start({"0"}, more_); }
    // A start that fails: on the stopped clock, moved on whenever
    // everything waits, so that the launcher's wait for its daemon passes
    // in simulated time.
    Result start_driven() {
        in.follow_sim_clock();
        in.stop_clock();
        return in.start_driven({"0"}, more_);
    }
    Result cli(const std::vector<std::string> &args) const { return in.prog("tests/progs/evtcli", args); }
    // Everything the manager logged: its start-up log and its log files.
    std::string logs() const { return in.logs(0); }
    std::string events() const { return in.root().read("events.txt"); }
    size_t reads() { return in.sim().log("op=32").size(); }
    // The manager's time stops; then it moves on one poll tick at a time,
    // each time until the tick's read has reached the arrays (or the manager
    // has gone), until done() holds.
    bool drive(const std::function<bool()> &done, int limit_ms = 60000) {
        Sim &s = in.sim();
        s.manual();
        return drive_until_io(s, done, limit_ms);
    }
    bool drive_until_io(Sim &s, const std::function<bool()> &done, int limit_ms) {
        // One tick, then the next as soon as the manager has begun the
        // tick's read (its first command reached the arrays), or after 2 ms
        // when none came (a wait of the main loop that needs more time, the
        // manager gone): never a flood of ticks, which would starve the
        // manager's own exchanges with the simulator.
        using clk = std::chrono::steady_clock;
        const auto end = clk::now() + std::chrono::milliseconds(limit_ms);
        for (int i = 0; clk::now() < end; ++i) {
            if (i % 50 == 0 && done()) return true;
            const uint64_t io = s.counter("io");
            s.advance(10);
            const auto tick_end = clk::now() + std::chrono::milliseconds(2);
            while (s.counter("io") == io && clk::now() < tick_end) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return done();
    }
    // Waits until the poll has read n more status replies.
    bool polled(size_t n) {
        const size_t base = reads();
        return wait_for([&] { return reads() >= base + n; }, 60000);
    }

  private:
    Env more_;
};

constexpr int kEntries = 8;   // 4 volumes, each monitored by both copy kinds

}  // namespace

TEST(PairMonitor, StartLinesAndTables) {
    Mon m(10, {{"KLIVMPROMOD", "1"}});
    Result r = m.start();
    ASSERT_EQ(r.status, 0) << r.out << m.logs();
    const std::string log = m.in.startup_log();
    EXPECT_TRUE(has(log, "KLIVM has been set to the PROTECT MODE on 'ENV'.\n")) << log;
    EXPECT_TRUE(has(log, "MON:KLIVM_CMD=/dev/sim/64015-01ff[SCSI], port=CL1-A , targ=0, lun=0\n")) << log;
    EXPECT_TRUE(has(log, "MON:KLIVM_CMD=/dev/sim/64016-02ff[SCSI], port=CL1-A1, targ=0, lun=0\n")) << log;
    EXPECT_TRUE(has(log, "MON(KLIV):number of Mus = 4\n")) << log;
    EXPECT_TRUE(has(log, "MON(LOCREP):number of Mus = 4\n")) << log;
    // Two units: 1024 bytes of page references, one page (8192) a unit, one
    // slot (552) per LDEV, 200 per entry, 88 per device-file record.
    EXPECT_TRUE(has(log, "MON(KLIV): Size of memory allocation for CONFIG_DB = 20768 bytes.\n")) << log;
    EXPECT_TRUE(has(log, "MON(LOCREP): Size of memory allocation for CONFIG_DB = 800 bytes.\n")) << log;
}

TEST(PairMonitor, StatusChangesReachEventReaders) {
    Mon m(5);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    // Every entry read once: a later change is a change.
    ASSERT_TRUE(m.polled(2 * kEntries));
    // A change seen only on the S-VOL raises no event.
    ASSERT_EQ(m.in.sim().ctl("pair set 64015 0x100 sstatus=psus").status, 0);
    ASSERT_TRUE(m.polled(2 * kEntries));
    Result r = m.cli({"read", "4"});
    EXPECT_EQ(r.out, "queued\nrc=0 kind=0 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n") << r.err << m.logs();

    // PAIR -> PSUS on the P-VOL reaches a waiting reader.
    Proc reader({bin("tests/progs/evtcli"), "read", "0"}, m.in.env({{"KLIVMINST", "0"}}));
    ASSERT_TRUE(wait_for([&] { return has(reader.out(), "queued"); }, 10000));
    ASSERT_EQ(m.in.sim().ctl("pair set 64015 0x100 status=psus").status, 0);
    ASSERT_TRUE(wait_for([&] { return !reader.alive(); }, 30000)) << reader.out() << m.logs();
    EXPECT_EQ(reader.out(), "queued\nrc=0 kind=1 old=2 new=4 op=256 grp=grp dev=dev1 ldev=256 mu=0\n");
    // Nothing suspended with an error: no [KLIVM_102].
    EXPECT_FALSE(has(m.events(), "[KLIVM_102]"));

    // PSUE on a remote-copy P-VOL is reported.
    ASSERT_EQ(m.in.sim().ctl("pair set 64015 0x101 status=psue").status, 0);
    ASSERT_TRUE(wait_for([&] { return has(m.events(), "[KLIVM_102]"); }, 30000)) << m.logs();
    EXPECT_TRUE(has(m.events(), "[KLIVM_102] Detected a suspending status on this paired volume(Volume(JX):grp, dev2, "
                                "unit#0,ldev#257,mu#0, code:0x06)"))
        << m.events();
    // Two changed volumes are listed: a reader wanting every change gets
    // both (257 then 256) and takes none away; flag 2 takes all of them.
    ASSERT_EQ(m.in.sim().ctl("pair set 64015 0x100 status=pair").status, 0);
    ASSERT_TRUE(m.polled(2 * kEntries));
    r = m.cli({"read", "1"});
    EXPECT_EQ(count_of(r.out, "rc=0 kind=1"), 2u) << r.out;
    EXPECT_TRUE(has(r.out, " op=257 ")) << r.out;
    r = m.cli({"read", "3"});
    EXPECT_EQ(count_of(r.out, "rc=0 kind=1"), 2u) << r.out;
    r = m.cli({"read", "4"});
    EXPECT_TRUE(has(r.out, "kind=0 ")) << r.out;
}

TEST(PairMonitor, ValidationCountersAreReported) {
    Mon m(5);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    ASSERT_TRUE(m.polled(2 * kEntries));
    ASSERT_EQ(m.in.sim().ctl("pair raise 64015 0x100 mnec=2 cfec=1").status, 0);
    // Both volumes of the pair report the counters; the P-VOL's line:
    const char *line = "[KLIVM_103] Detected a validation check error on this volume(grp, dev1, unit#0,ldev#256) "
                       ": CfEC=1, MNEC=2, SCEC=0, BNEC=0";
    EXPECT_TRUE(wait_for([&] { return has(m.events(), line); }, 30000)) << m.events();
}

TEST(PairMonitor, EventReadWithoutPollingOrEntries) {
    // A negative poll value: the kinds are not polled.
    Mon m(-1);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    Result r = m.cli({"read", "0"});
    EXPECT_EQ(r.out, "queued\nrc=-25 kind=5 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n") << r.err;
    EXPECT_TRUE(has(m.logs(), "L_RDEVT_WARNING:No scan event_queue")) << m.logs();
}

TEST(PairMonitor, ArraysThatStopAnsweringShutTheManagerDown) {
    NEED_DRIVEN_CLOCK();
    Mon m(1);
    m.in.follow_sim_clock();
    ASSERT_EQ(m.start().status, 0) << m.logs();
    ASSERT_TRUE(m.polled(2 * kEntries));
    ASSERT_EQ(m.in.sim().ctl("fault check op=32").status, 0);
    ASSERT_TRUE(m.drive([&] { return has(m.events(), "[KLIVM_101]"); })) << m.logs();
    EXPECT_TRUE(has(m.events(), "[KLIVM_101] Could not communicate with these devices.(Device: /dev/sim/640")) << m.events();
    EXPECT_TRUE(has(m.events(), " Lookup KLIVM log ")) << m.events();
    ASSERT_TRUE(m.drive([&] { return m.in.daemons().empty(); })) << m.logs().size();
    ASSERT_EQ(m.in.sim().ctl("clock real").status, 0);   // for the start below
    EXPECT_TRUE(has(m.logs(), "Going shutdown for could not continually communicate with these devices.(Device: /dev/sim/"));
    ASSERT_EQ(m.in.sim().ctl("fault clear").status, 0);
    Result r = m.start();
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(PairMonitor, StatusAndTargetWalks) {
    Mon m(1000);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    Result r = m.cli({"status", "grp"});
    EXPECT_EQ(r.out,
              "rc=0 more=set dev=dev1 unit=0 ldev=256 fence=0 status=2 attr=2 flags=0 rsrc=0 part=0\n"
              "rc=0 more=set dev=dev2 unit=0 ldev=257 fence=14 status=2 attr=2 flags=16 rsrc=7 part=0\n"
              "rc=0 more=0 dev= unit=0 ldev=0 fence=0 status=0 attr=0 flags=0 rsrc=0 part=0\n")
        << r.err;   // dev2's LDEV lies in resource group 7
    // The S-VOL side of the same pair agrees.
    r = m.cli({"status", "sgrp"});
    EXPECT_TRUE(has(r.out, "rc=0 more=set dev=sdev1 unit=1 ldev=512 fence=0 status=2 attr=3 ")) << r.out;
    r = m.cli({"status", "grp", "dev2"});
    EXPECT_TRUE(has(r.out, "rc=0 more=set dev=dev2 ")) << r.out;
    EXPECT_TRUE(has(r.out, "rc=0 more=0 ")) << r.out;
    EXPECT_EQ(m.cli({"status", "nosuch"}).out.rfind("rc=-9 more=0", 0), 0u);
    EXPECT_EQ(m.cli({"status", "grp", "nodev"}).out.rfind("rc=-9 more=0", 0), 0u);
    // A block of another size is refused.
    EXPECT_EQ(m.in.req({"raw", "9", "256"}).out, "rc=-1\n");
    EXPECT_TRUE(has(m.logs(), "L_RDEVT:Invalid message size :256")) << m.logs();
    // Positions the manager never handed out end the walk.
    EXPECT_EQ(m.cli({"walkpos", "grp", "0", "0x12345678"}).out, "rc=0 more=0\n");
    EXPECT_EQ(m.cli({"walkpos", "grp", "0xffffffffffffffff", "0xffffffffffffffff"}).out, "rc=0 more=0\n");
    // TARGET: the volume context without array access, with the resource group.
    r = m.cli({"target", "grp"});
    EXPECT_TRUE(has(r.out, "rc=0 more=set dev=dev2 unit=0 ldev=257 fence=0 status=0 attr=0 flags=0 rsrc=7 part=0\n"))
        << r.out;
}

TEST(PairMonitor, ProtectModeAndRegistration) {
    Mon m(1000, {{"KLIVMPROMOD", "1"}});
    ASSERT_EQ(m.start().status, 0) << m.logs();
    Result r = m.cli({"status", "grp", "dev1"});
    EXPECT_EQ(r.out.rfind("rc=-43 ", 0), 0u) << r.out;
    EXPECT_TRUE(has(m.logs(), "L_RDEVT(KLIV):Permission denied :grp, dev1, unit#0,ldev#256,mu#0,opcode(0x20)")) << m.logs();
    // An array request for the volume carries the monitor's verdict.
    r = m.in.req({"cmd", "32", "ldev=0x100", "unit=0", "flags=0x20"});
    EXPECT_TRUE(has(r.out, " verdict=213 ")) << r.out;
    // Read mode: not registered yet, protect mode applies.
    r = m.cli({"setgetgrp", "64", "-", "0", "64015", "0x100"});
    EXPECT_EQ(r.out, "rc=0 grp=grp file=Unknown stat=213\n") << r.err;
    r = m.cli({"setgetgrp", "64", "/dev/rdsk/c1t2d3", "0", "64015", "0x100"});
    EXPECT_EQ(r.out, "rc=0 grp=grp file=/dev/rdsk/c1t2d3 stat=0\n") << r.err;
    r = m.cli({"setgetgrp", "64", "-", "0", "64015", "0x100"});
    EXPECT_EQ(r.out, "rc=0 grp=grp file=c1t2d3 stat=0\n") << r.err;
    r = m.cli({"status", "grp", "dev1"});
    EXPECT_EQ(r.out.rfind("rc=0 more=set dev=dev1 ", 0), 0u) << r.out;
    r = m.in.req({"cmd", "32", "ldev=0x100", "unit=0", "flags=0x20"});
    EXPECT_TRUE(has(r.out, " verdict=0 ")) << r.out;
    // Registering the rest: the last one answers 1.
    EXPECT_EQ(m.cli({"setgetgrp", "64", "d2", "0", "64015", "0x101"}).out.rfind("rc=0 ", 0), 0u);
    EXPECT_EQ(m.cli({"setgetgrp", "64", "d3", "0", "64015", "0x102"}).out.rfind("rc=0 ", 0), 0u);
    EXPECT_EQ(m.cli({"setgetgrp", "64", "d2", "0", "64015", "0x101"}).out.rfind("rc=0 ", 0), 0u);
    EXPECT_EQ(m.cli({"setgetgrp", "64", "d4", "1", "64016", "0x200"}).out.rfind("rc=1 ", 0), 0u);
    // Unknown volume.
    EXPECT_EQ(m.cli({"setgetgrp", "64", "-", "0", "64015", "0x1fe"}).out.rfind("rc=0 grp= ", 0), 0u);
}

TEST(PairMonitor, GroupUnitAndStatusQueries) {
    Mon m(1000);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    // GETGRP: MU index 0 (local copy) is tried before 64 (remote copy).
    EXPECT_EQ(m.cli({"getgrp", "64015", "0x100", "0", "64"}).out, "rc=0 grp=grp dev=dev1\n");
    EXPECT_EQ(m.cli({"getgrp", "64015", "0x104", "0", "64"}).out, "rc=-17 grp= dev=\n");
    // GETUID by serial and by monitored volume.
    EXPECT_EQ(m.cli({"getuid", "64016", "0xffff"}).out, "rc=1 maxkliv=4 maxlrep=3 raidver=0x807\n");
    EXPECT_EQ(m.cli({"getuid", "64016", "0x200"}).out, "rc=1 maxkliv=4 maxlrep=3 raidver=0x807\n");
    EXPECT_EQ(m.cli({"getuid", "64016", "0x1ff"}).out.rfind("rc=-37 ", 0), 0u);
    // Group versions.
    EXPECT_EQ(m.cli({"grpver", "grp"}).out, "rc=0 raidver=0x807 raidtype=0 maxkliv=4 maxlrep=3\n");
    EXPECT_EQ(m.cli({"grpver", "nosuch"}).out.rfind("rc=-17 ", 0), 0u);
    EXPECT_EQ(m.cli({"grpverall"}).out,
              "rc=0 cursor=set grp=grp\nrc=0 cursor=set grp=lcg\nrc=0 cursor=set grp=sgrp\nrc=0 cursor=0 grp=\n");
    // STATDV: unit data only; the LDEV of a port, target and LUN with its
    // status and counters; an empty LUN; the port query.
    Result r = m.cli({"statdv", "0", "-1", "0xffff", "0"});
    EXPECT_TRUE(has(r.out, "rc=0 serial=64015 ldev=65535 stat=0 ")) << r.out;
    EXPECT_TRUE(has(r.out, " maxldev=65280 ")) << r.out;
    r = m.cli({"statdv", "0", "0", "0", "1"});
    EXPECT_TRUE(has(r.out, "rc=0 serial=64015 ldev=256 stat=0 fence=0 status=2 attr=2 flags=0 w=11,12,13 ")) << r.out;
    r = m.cli({"statdv", "0", "0", "0", "5"});
    EXPECT_TRUE(has(r.out, "rc=0 serial=64015 ldev=260 stat=0 fence=0 status=0 attr=1 ")) << r.out;
    EXPECT_TRUE(has(r.out, " part=3 ")) << r.out;
    // An S-VOL whose LDEV's low byte is not 0: P-VOL and S-VOL agree.
    r = m.cli({"statdv", "1", "0", "0", "2"});
    EXPECT_TRUE(has(r.out, "rc=0 serial=64016 ldev=513 stat=0 fence=14 status=2 attr=3 flags=16 ")) << r.out;
    r = m.cli({"statdv", "0", "0", "0", "9"});
    EXPECT_EQ(r.out.rfind("rc=-29 ", 0), 0u) << r.out;
    // The port-flag read (no target, LU 0) finds no LDEV, also on a port
    // whose LU 0 holds a volume.
    for (const char *port : {"1", "0"}) {
        r = m.cli({"statdv", "0", port, "0xffff", "0"});
        EXPECT_EQ(r.out.rfind("rc=0 serial=64015 ldev=65535 ", 0), 0u) << port << ": " << r.out;
    }
    EXPECT_EQ(m.cli({"cmstatdv", "0", "1", "-1"}).out, "rc=0 serial=64016 maxldev=65280 raidver=0x807\n");
    // The pair's attribute changed in arraysim: both sides read the swap.
    ASSERT_EQ(m.in.sim().ctl("pair swap 64015 0x100").status, 0);
    EXPECT_TRUE(has(m.cli({"statdv", "0", "0", "0", "1"}).out, " status=2 attr=3 ")) << m.in.sim().ctl("pairs").out;
    EXPECT_TRUE(has(m.cli({"statdv", "1", "0", "0", "1"}).out, " status=2 attr=2 "));
    // The resource-group check of a group's volumes (dev2 is in group 7)
    // runs only when the manager says it checks resource groups: no command
    // device here has attribute 0x10, so no user map is refused.
    EXPECT_EQ(m.cli({"target-check", "grp", "0", "7"}).out, "rc=0\n");
    EXPECT_EQ(m.cli({"target-check", "grp", "0", "6"}).out, "rc=0\n");
    EXPECT_EQ(m.cli({"target-check", "grp", "7"}).out, "rc=0\n");
}

TEST(PairMonitor, InstanceWithoutGroups) {
    const int port = free_udp_port();
    Inst in("KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n", true,
            kScenario);
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    EXPECT_TRUE(has(in.startup_log(), "MON(KLIV):number of Mus = 0\n")) << in.startup_log();
    EXPECT_EQ(in.prog("tests/progs/evtcli", {"grpverall"}).out, "rc=0 cursor=0 grp=\n");
    EXPECT_EQ(in.prog("tests/progs/evtcli", {"read", "0"}).out,
              "queued\nrc=-9 kind=4 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n");
}

TEST(PairMonitor, RegistrationOnlyFromThePrivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
    Mon m(1000, {{"KLIVMPROMOD", "1"}, {"KLIVM_EVERYCLI", "1"}});
    chmod(m.in.root().path().c_str(), 0755);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    // The client's run directory must let another user in.
    Result r = m.cli({"-u", "65534", "setgetgrp", "64", "sdx", "0", "64015", "0x100"});
    if (r.out.rfind("ATTACHFAIL", 0) == 0) GTEST_SKIP() << "the channel is not open to other users here";
    EXPECT_EQ(r.out, "rc=-43 grp= file=sdx stat=0\n") << r.err;
    EXPECT_TRUE(has(m.logs(), "L_RDEVT:EVT_SETGETGRP: registration refused for uid 65534")) << m.logs();
    // Reading stays open; nothing was registered.
    r = m.cli({"-u", "65534", "setgetgrp", "64", "-", "0", "64015", "0x100"});
    EXPECT_EQ(r.out, "rc=0 grp=grp file=Unknown stat=213\n") << r.err;
}

TEST(PairMonitor, RemoteCopyOnly) {
    Mon m(10, {}, "", "tests/fixtures/mon/rconly.scn");
    ASSERT_EQ(m.start().status, 0) << m.logs();
    EXPECT_TRUE(has(m.in.startup_log(), "MON(KLIV):number of Mus = 4\n"));
    EXPECT_FALSE(has(m.in.startup_log(), "MON(LOCREP)"));
    // Local-copy event readers find no entries; remote-copy ones are queued.
    EXPECT_EQ(m.cli({"read", "0", "lc"}).out, "queued\nrc=-9 kind=4 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n");
    EXPECT_EQ(m.cli({"read", "4"}).out, "queued\nrc=0 kind=0 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n");
}

TEST(PairMonitor, CommandDeviceInTheDeviceListFailsTheStart) {
    NEED_DRIVEN_CLOCK();
    Mon m(10, {}, "grp  cmd   CL1-A 0 0\n");
    Result r = m.start_driven();
    EXPECT_EQ(r.status, 3) << r.out;
    const std::string log = m.in.startup_log();
    EXPECT_TRUE(has(log, "MON:ERROR:This command device(/dev/sim/64015-01ff) exists on the device list of KLIVM_DEV.\n"))
        << log;
    EXPECT_TRUE(has(log, "ERROR:klivm_monitor_create\n")) << log;
    EXPECT_TRUE(has(m.events(), "[KLIVM_008]")) << m.events();
    EXPECT_TRUE(m.in.daemons().empty());
}

TEST(PairMonitor, CommandPollingAndItsShutdown) {
    NEED_DRIVEN_CLOCK();
    // The status poll is off; the command polling asks the first unit's array every tick.
    Mon m(-1, {}, "");
    m.in.follow_sim_clock();
    m.in.root().write("etc/klivm0.conf", m.in.root().read("etc/klivm0.conf") + "KLIVM_POLLING_CMD\n1\n");
    ASSERT_EQ(m.start().status, 0) << m.logs();
    const size_t base = m.in.sim().log("op=160").size();
    ASSERT_TRUE(wait_for([&] { return m.in.sim().log("op=160").size() >= base + 3; }, 30000));
    // The 1001st failed poll in a row stops the manager.
    ASSERT_EQ(m.in.sim().ctl("fault check op=160").status, 0);
    ASSERT_TRUE(m.drive([&] { return m.in.daemons().empty(); }));
    EXPECT_GE(m.in.sim().log("fault=check").size(), 1001u);
}

TEST(PairMonitor, ReaderOfAnEndedClientIsDropped) {
    Mon m(5);
    ASSERT_EQ(m.start().status, 0) << m.logs();
    Proc reader({bin("tests/progs/evtcli"), "read", "0"}, m.in.env({{"KLIVMINST", "0"}}));
    ASSERT_TRUE(wait_for([&] { return has(reader.out(), "queued"); }, 10000));
    const std::string line = "MON(KLIV):process death detected pid(" + std::to_string(reader.pid()) + ")";
    // Still waiting: nothing changed.
    ASSERT_TRUE(m.polled(kEntries));
    EXPECT_TRUE(reader.alive());
    reader.stop(SIGKILL);
    EXPECT_TRUE(wait_for([&] { return has(m.logs(), line); }, 30000)) << m.logs();
}

// Clients of one user that end with event readers queued write one line a
// minute between them, then the count of the others: one user who ends such
// processes by the thousand cannot rotate the log.
TEST(PairMonitor, DeathsOfOneUsersClientsAreOneLineAMinute) {
    NEED_DRIVEN_CLOCK();
    Mon m(5);
    m.in.follow_sim_clock();
    ASSERT_EQ(m.start().status, 0) << m.logs();
    m.in.stop_clock();
    const Env env = m.in.env({{"KLIVMINST", "0"}});
    std::vector<std::unique_ptr<Proc>> clients;
    std::vector<pid_t> pids;
    for (int i = 0; i < 6; i++) {
        clients.push_back(std::make_unique<Proc>(std::vector<std::string>{bin("tests/progs/flood"), "readers", "2"}, env));
        pids.push_back(clients.back()->pid());
    }
    for (auto &c : clients)
        ASSERT_TRUE(m.in.drive_until([&] { return has(c->out(), "queued=2\n"); }, 10, pids)) << c->err();
    for (auto &c : clients) c->stop(SIGKILL);
    ASSERT_TRUE(m.in.drive_until([&] { return has(m.logs(), "process death detected pid("); }, 10)) << m.logs();
    const size_t base = m.reads();
    ASSERT_TRUE(m.in.drive_until([&] { return m.reads() >= base + 2 * kEntries; }, 10));
    EXPECT_EQ(count_of(m.logs(), "process death detected pid("), 1u) << m.logs();
    // The minute ends; the next request the manager serves writes the count.
    m.in.sim().advance(61000);
    Result r = m.in.prog_driven("bin/klivctl", {"-D"}, 10);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string held =
        "MON:process death detected: 5 more from uid=" + std::to_string(geteuid()) + " held back in the last minute\n";
    EXPECT_TRUE(has(m.logs(), held)) << m.logs();
}

// Event readers are bounded per client process and in all; a reader beyond
// a bound is refused as one that cannot be kept (-11), and a client's death
// is reported once, with the count of its readers.
TEST(PairMonitor, EventReadersAreBounded) {
    NEED_DRIVEN_CLOCK();
    Mon m(5);
    // The manager's waits for room at the readers that never read pass on
    // the simulator's clock, moved on whenever every process waits.
    m.in.follow_sim_clock();
    ASSERT_EQ(m.start().status, 0) << m.logs();
    m.in.stop_clock();
    std::vector<pid_t> clients;
    const Env env = m.in.env({{"KLIVMINST", "0"}});
    // One client queues 1,000 readers without reading a reply.
    auto greedy = std::make_unique<Proc>(std::vector<std::string>{bin("tests/progs/flood"), "readers", "1000"}, env);
    clients.push_back(greedy->pid());
    ASSERT_TRUE(m.in.drive_until([&] { return has(greedy->out(), "queued=1000\n"); }, 10, clients))
        << greedy->out() << greedy->err();
    ASSERT_TRUE(m.in.drive_until([&] { return has(m.logs(), "L_RDEVT_FAIL:too many event readers"); }, 10, clients))
        << m.logs();
    // Another client is served.
    Result r = m.in.prog_driven("tests/progs/evtcli", {"read", "4"}, 10, clients);
    EXPECT_EQ(r.out, "queued\nrc=0 kind=0 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n") << r.err;
    // Fifteen more fill the bound of all readers: the next one is refused.
    std::vector<std::unique_ptr<Proc>> more;
    for (int i = 0; i < 15; i++) {
        more.push_back(std::make_unique<Proc>(std::vector<std::string>{bin("tests/progs/flood"), "readers", "100"}, env));
        clients.push_back(more.back()->pid());
    }
    for (auto &p : more)
        ASSERT_TRUE(m.in.drive_until([&] { return has(p->out(), "queued=100\n"); }, 10, clients)) << p->err();
    ASSERT_TRUE(m.in.drive_until(
        [&] {
            r = m.in.prog_driven("tests/progs/evtcli", {"read", "4"}, 10, clients);
            return r.out.find("rc=-11 kind=3 ") != std::string::npos;
        },
        10, clients, 50))
        << r.out << m.logs().substr(m.logs().size() > 6000 ? m.logs().size() - 6000 : 0);
    // Its death: one line, with the count of its readers.
    const pid_t pid = greedy->pid();
    greedy->stop(SIGKILL);
    const std::string line = "process death detected pid(" + std::to_string(pid) + "), 64 event readers dropped\n";
    ASSERT_TRUE(m.in.drive_until([&] { return has(m.logs(), line); }, 10, clients)) << m.logs().substr(0, 8000);
    const size_t base = m.reads();
    ASSERT_TRUE(m.in.drive_until([&] { return m.reads() >= base + 2 * kEntries; }, 10, clients));
    EXPECT_EQ(count_of(m.logs(), "process death detected pid(" + std::to_string(pid) + ")"), 1u);
    // Room again for a reader of another client.
    r = m.in.prog_driven("tests/progs/evtcli", {"read", "4"}, 10, clients);
    EXPECT_TRUE(has(r.out, "rc=0 kind=0 ")) << r.out << r.err;
}

// Event readers are bounded per user as well: the processes of one user
// (neither root nor the manager's) keep at most 256, and root's commands and
// other users' are served all the same.
TEST(PairMonitor, EventReadersAreBoundedPerUser) {
    NEED_DRIVEN_CLOCK();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run clients as other users";
    Mon m(5, {{"KLIVM_EVERYCLI", "1"}});
    m.in.follow_sim_clock();
    ASSERT_EQ(m.start().status, 0) << m.logs();
    for (const char *d : {"", "/KLIVM"}) chmod((m.in.root().path() + d).c_str(), 0755);
    m.in.stop_clock();
    std::vector<pid_t> clients;
    const Env env = m.in.env({{"KLIVMINST", "0"}});
    auto as = [](const char *uid, std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", std::string("--reuid=") + uid, std::string("--regid=") + uid,
                                   "--clear-groups"});
        return argv;
    };
    // Five processes of user nobody, 64 readers each: the fifth meets the
    // user's bound.
    std::vector<std::unique_ptr<Proc>> greedy;
    for (int i = 0; i < 5; i++) {
        greedy.push_back(std::make_unique<Proc>(as("65534", {bin("tests/progs/flood"), "readers", "64"}), env));
        clients.push_back(greedy.back()->pid());
        ASSERT_TRUE(m.in.drive_until([&] { return has(greedy.back()->out(), "queued=64\n"); }, 10, clients))
            << greedy.back()->err();
    }
    ASSERT_TRUE(m.in.drive_until([&] { return has(m.logs(), "too many event readers: 256 of uid(65534) (at most 256)"); },
                                 10, clients))
        << m.logs().substr(0, 8000);
    // Another reader of that user is refused; root's and another user's are served.
    const std::vector<pid_t> w = m.in.waiting_set(clients);
    auto reader = [&](const char *uid) {
        return run_driven(m.in.sim(), as(uid, {bin("tests/progs/evtcli"), "read", "4"}), env, 10, [w] { return w; },
                          60000);
    };
    Result r = reader("65534");
    EXPECT_TRUE(has(r.out, "rc=-11 kind=3 ")) << r.out << r.err;
    for (const char *uid : {"0", "65533"}) {
        SCOPED_TRACE(uid);
        r = reader(uid);
        EXPECT_EQ(r.out, "queued\nrc=0 kind=0 old=0 new=0 op=256 grp=null dev=null ldev=0 mu=0\n") << r.err;
    }
}

TEST(PairMonitor, PartitionRefusals) {
    Mon m(1000, {}, "grp  dev5  CL1-A 0 5\n", "tests/fixtures/mon/partition.scn");
    ASSERT_EQ(m.start().status, 0) << m.logs();
    Result r = m.cli({"statdv", "0", "0", "0", "5"});
    EXPECT_EQ(r.out.rfind("rc=-49 ", 0), 0u) << r.out;
    EXPECT_TRUE(has(m.logs(), "L_RDEVT(KLIV):Access denied with SLPR : unit#0,port#0,targ#0,lun#5,mu#0,ldev#260,"
                              "opcode(0x20),SLPR#3"))
        << m.logs();
    r = m.cli({"status", "grp", "dev5"});
    EXPECT_EQ(r.out.rfind("rc=-49 ", 0), 0u) << r.out;
    EXPECT_TRUE(has(m.logs(), "L_RDEVT(KLIV):Access denied with SLPR :grp, dev5, unit#0,ldev#260,mu#0,opcode(0x20),SLPR#3"))
        << m.logs();
    // A volume of partition 1 is read.
    r = m.cli({"statdv", "0", "0", "0", "4"});
    EXPECT_EQ(r.out.rfind("rc=0 serial=64015 ldev=259 ", 0), 0u) << r.out;
}

TEST(PairMonitor, TableBoundsFailTheStart) {
    NEED_DRIVEN_CLOCK();
    // A remote-copy MU# the array allows (maxkliv 8) but the table has no slot for.
    Mon m(10, {}, "grp  devh4 CL1-A 0 1 h4\n");
    std::string scn = slurp(src(kScenario));
    const std::string at = "array 64015\n";
    scn.replace(scn.find(at), at.size(), at + "maxkliv 8\n");
    m.in.root().write("mu8.scn", scn);
    ASSERT_EQ(m.in.sim().ctl("load " + m.in.root().file("mu8.scn")).status, 0);
    Result r = m.start_driven();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(m.in.startup_log(), "MON(KLIV):ERROR(TBL OVER MU#) :grp, devh4, mu#4 \n")) << m.in.startup_log();
    EXPECT_TRUE(has(m.in.startup_log(), "ERROR:klivm_monitor_create\n"));
}

TEST(PairMonitor, AGoodReadResetsTheFailureCount) {
    NEED_DRIVEN_CLOCK();
    Mon m(1);
    m.in.follow_sim_clock();
    ASSERT_EQ(m.start().status, 0) << m.logs();
    ASSERT_TRUE(m.polled(2 * kEntries));
    // 999 failed reads, good ones, then 999 failed reads again: never 1000 in a row.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m.in.sim().ctl("fault check op=32 count=999").status, 0);
        ASSERT_TRUE(m.drive([&] { return has(m.in.sim().ctl_line("faults"), " count=0"); }));
        ASSERT_EQ(m.in.sim().ctl("fault clear").status, 0);
        // kEntries more status reads (the simulator's log keeps only its last lines).
        const uint64_t base = m.in.sim().counter("io");
        ASSERT_TRUE(m.drive([&] { return m.in.sim().counter("io") >= base + kEntries; }));
    }
    EXPECT_EQ(m.in.daemons().size(), 1u);
    EXPECT_FALSE(has(m.logs(), "Going shutdown")) << m.logs().size();
}

// vpwatch lists an event only for a volume of one of the user's resource
// groups: the manager's event carries the volume's group where the command
// reads it. Unit 64015 holds alice's login (group 5): its volumes of groups
// 5, 7 and 1024 (past the bitmap); unit 64016 checks groups without a login:
// its volumes of groups 5 and 1024.
TEST(PairMonitor, EventsOfTheUsersResourceGroupsOnly) {
    const int port = free_udp_port();
    const std::string peer = "127.0.0.1 " + std::to_string(port + 1) + "\n";
    Inst in("KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 5 3000\n"
            "KLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\n"
            "KLIVM_DEV\ng a5 CL1-A 0 1\ng a7 CL1-A 0 2\ng a1024 CL1-A 0 3\n"
            "h b5 CL1-A1 0 4\nh b1024 CL1-A1 0 5\n"
            "KLIVM_INST\ng " + peer + "h " + peer,
            true, "tests/fixtures/mon/rsgroups.scn");
    ASSERT_EQ(in.start().status, 0) << in.logs();
    auto reads = [&] { return in.sim().log("op=32").size(); };
    // Every volume read once, so that the changes below are changes.
    ASSERT_TRUE(wait_for([&] { return reads() >= 10; }, 60000));
    for (const char *v : {"64015 0x100", "64015 0x101", "64015 0x102", "64016 0x203", "64016 0x204"})
        ASSERT_EQ(in.sim().ctl(std::string("pair set ") + v + " status=psus").status, 0) << v;
    const size_t base = reads();
    ASSERT_TRUE(wait_for([&] { return reads() >= base + 20; }, 60000));
    // Every event at once, none taken away.
    Result r = in.prog("bin/vpwatch", {"-allsnd", "-nowait"}, "alice\nsecret\n");
    EXPECT_EQ(r.status, 2) << r.out << r.err << in.logs();
    EXPECT_TRUE(has(r.out, "g        a5 ")) << r.out;
    EXPECT_TRUE(has(r.out, "h        b1024 ")) << r.out;
    for (const char *hidden : {" a7 ", " a1024 ", " b5 "}) EXPECT_FALSE(has(r.out, hidden)) << hidden << r.out;
}

// The event log file that KLIVM_EVTLOG_FILE names, in a folder every user
// may write (01777), where another user (uid 65534) planted something at the
// name first, or in a folder of his. The manager neither writes through the
// plant nor waits on it when a pair goes PSUE: its log says once why, the
// record goes to syslog, and it answers on. What the plant leads to stays.
TEST(PairMonitor, EventLogFileAnotherUserPlanted) {
    struct Case {
        const char *what;
        const char *name;   // KLIVM_EVTLOG_FILE under the shared folder
        std::function<bool(const std::string &shared, const std::string &mine)> plant;   // as uid 65534
        const char *why;
    } cases[] = {
        {"a link to a file of root's", "events.txt",
         [](const std::string &s, const std::string &m) { return symlink((m + "/keep").c_str(), (s + "/events.txt").c_str()) == 0; },
         "is a symbolic link of uid 65534"},
        {"a link to nothing", "events.txt",
         [](const std::string &s, const std::string &m) { return symlink((m + "/made").c_str(), (s + "/events.txt").c_str()) == 0; },
         "is a symbolic link of uid 65534"},
        {"a FIFO", "events.txt",
         [](const std::string &s, const std::string &) { return mkfifo((s + "/events.txt").c_str(), 0666) == 0; },
         "is a FIFO"},
        {"a folder of his", "his/events.txt",
         [](const std::string &s, const std::string &) { return mkdir((s + "/his").c_str(), 0755) == 0; },
         "lies in a folder of uid 65534"},
        {"a device", "null", nullptr, "is a character device"},
    };
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot t;
        std::string shared, mine;
        ASSERT_TRUE(plant_ground(t, &shared, &mine));
        t.write("mine/keep", "root's own\n");
        if (c.plant) {
            ASSERT_TRUE(as_other_user([&] { return c.plant(shared, mine); }));
        } else {   // a device node only root can make, given to him
            ASSERT_EQ(mknod((shared + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
            ASSERT_EQ(chown((shared + "/null").c_str(), 65534, 65534), 0);
        }
        const std::string file = shared + "/" + c.name;
        Mon m(5, {{"KLIVM_EVTLOG_FILE", file}});
        ASSERT_EQ(m.start().status, 0) << m.logs();
        ASSERT_TRUE(m.polled(2 * kEntries));
        ASSERT_EQ(m.in.sim().ctl("pair set 64015 0x101 status=psue").status, 0);
        const std::string line = "ERROR:evlog[KLIVM_EVTLOG_FILE '" + file + "' " + c.why + ": its records go to syslog]";
        EXPECT_TRUE(wait_for([&] { return has(m.logs(), line); }, 30000)) << m.logs();
        EXPECT_TRUE(has(m.cli({"read", "4"}).out, "rc=0")) << "the manager answers";
        EXPECT_EQ(t.read("mine/keep"), "root's own\n");
        EXPECT_EQ(access((mine + "/made").c_str(), F_OK), -1);
        EXPECT_EQ(access((shared + "/his/events.txt").c_str(), F_OK), -1);
    }
}
