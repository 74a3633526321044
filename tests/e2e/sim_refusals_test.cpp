// What the arrays of the example site refuse, as an array does: each order
// through the real arrcfg, a manager and arraysim on examples/site/arrays.scn,
// ends with the array's sense data and its text of the code, and leaves the
// array as it was (its state, but for the command block in flight); every
// code arraysim answers has its text there (qry -o ssb -pssb); the command
// log's advice of a rejected order is the one text of its code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mgrinst.h"
#include "simstate.h"
#include "ssbcodes.h"

using namespace mgrtest;

namespace {

using simstate::has;
using simstate::hex4;

// Instance 0 on 64015 (allowed to change it, KLIVMCAPLUNM) and instance 4 on
// 64018 (admin's login stored), on the example site's arrays.
struct Site : Inst {
    Site() : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        const std::string mon = "KLIVM_MON\n127.0.0.1 ";
        root().write("etc/klivm0.conf", mon + std::to_string(free_udp_port()) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
        root().write("etc/klivm4.conf", mon + std::to_string(free_udp_port()) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64018-07ff\n");
        Result r = start({"0", "4"}, {{"KLIVMCAPLUNM", "1"}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        r = arrcfg({"-I4", "-login", "admin", "adm1n-pw"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    Result arrcfg(const std::vector<std::string> &args) { return prog("bin/arrcfg", args); }
    Result change(const std::string &line) { return arrcfg(simstate::order_words(line)); }
    // What the arrays keep, but the blocks held at the command block
    // addresses (the last exchange of each host there), the outcomes of
    // request IDs (a refused change under an ID ends it) and where the IDs go
    // on (the ID handed out for it): the arrays' account of the exchanges, no
    // setting.
    std::string state() { return simstate::state_but(sim(), {"held ", "lasterr ", "lasterr-req ", "reqid-next "}); }
    std::string cmdlog() { return root().read("KLIVM/log0/klivc_vm_log.txt"); }
};

// The refusal of code 'ssb' by 'serial' to a request of opcode 'op', with
// the array's text of the code.
void expect_refused(const Result &r, uint16_t ssb, int op, int serial) {
    EXPECT_EQ(r.status, 221) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0x" + hex4(ssb) + ",0x" + hex4(unsigned(op)) + " on Serial#(" + std::to_string(serial) + ")"))
        << r.err;
    const sim::SsbCode *c = sim::ssb_code(ssb);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(has(r.err, std::string("CAUSE : ") + c->text + "\n")) << r.err;
}

}  // namespace

// Each order is refused with the sense data of its cause and changes
// nothing; 'before' makes what the order needs to meet first.
TEST(SimRefusals, OrdersTheArrayRefuses) {
    Site s;
    struct Case {
        const char *what, *before, *order;
        uint16_t ssb;
        int op;
    } cases[] = {
        {"a snapshot of an undefined LDEV into no pool", "", "-a reg -o snap -pldev 0x777 -pname s2 -ppid 9",
         sim::SSB_LDEV_UNDEFINED, 245},
        {"a snapshot into a pool the array does not have", "", "-a reg -o snap -pldev 0x100 -pname s2 -ppid 9",
         sim::SSB_NO_SOURCE, 245},
        {"a snapshot of a new group naming no pool", "", "-a reg -o snap -pldev 0x100 -pname s2", sim::SSB_NO_SOURCE, 245},
        {"a snapshot mapped to an undefined LDEV", "-a reg -o snap -pldev 0x100 -pname s4 -ppid 0",
         "-a map -o snap -pldev 0x100 0x777 -pname s4", sim::SSB_LDEV_UNDEFINED, 245},
        {"a pool volume with a LUN path", "", "-a reg -o pool -ppid 1 -pname sp -pldev 0x64", sim::SSB_LDEV_IN_USE, 245},
        {"a pool volume that a pool has", "", "-a reg -o pool -ppid 1 -pname sp -pldev 0x1f8", sim::SSB_VOL_IN_USE, 245},
        {"a journal volume with a LUN path", "", "-a reg -o jnl -pjid 1 -pldev 0x64", sim::SSB_LDEV_IN_USE, 245},
        {"a journal volume that is the command device", "", "-a reg -o jnl -pjid 1 -pldev 0x1ff", sim::SSB_LDEV_IN_USE,
         245},
        {"a journal volume that is not defined", "", "-a reg -o jnl -pjid 1 -pldev 0x777", sim::SSB_LDEV_UNDEFINED, 245},
        {"a LUN path to a pool volume", "", "-a reg -o lun -pport CL1-A-0 -pldev 0x1f8 -plun 5", sim::SSB_VOL_IN_USE, 229},
        {"a LUN path to LDEVs of which one is a journal volume", "",
         "-a reg -o lun -pport CL1-A-0 -pldev 0x100 0x1f0 -plun 6", sim::SSB_VOL_IN_USE, 229},
        {"a LUN path at an automatic LUN to a journal volume", "",
         "-a reg -o lun -pport CL1-A-0 -psupportautolun y -plun auto -prequest_id auto -pldev 0x1f0", sim::SSB_VOL_IN_USE,
         245},
        {"an external group on a LUN the storage port does not have", "",
         "-a reg -o egrp -ppthg 1 -pegrp 01-01 -pport CL1-E -pwwn 500005e0,00005301 -plun 9", sim::SSB_NO_EXT_LUN, 245},
        {"an external group behind a WWN the port does not see", "",
         "-a reg -o egrp -ppthg 1 -pegrp 01-01 -pport CL1-E -pwwn 500005e0,00005399 -plun 0", sim::SSB_NO_EXT_LUN, 245},
        {"an RCU of an array that does not exist", "", "-a reg -o rcu -pcuf 64099 T4 1 -pmport CL1-C -prport CL1-C",
         sim::SSB_NO_REMOTE, 245},
        {"an RCU over a target port", "", "-a reg -o rcu -pcuf 64016 T4 1 -pmport CL1-A -prport CL1-C",
         sim::SSB_PATH_PORT, 245},
        {"a remote path over a target port", "-a reg -o rcu -pcuf 64016 T4 1 -pmport CL1-C -prport CL1-C",
         "-a reg -o path -pcuf 64016 T4 1 -pmport CL1-A -prport CL1-D", sim::SSB_PATH_PORT, 245},
        {"an NVM subsystem made without a login's NVMe capability", "",
         "-a reg -o nvm_subsystem -pnvm_subsystem_id 5 -prequest_id auto", sim::SSB_PRIVILEGE, 245},
        {"a LUN at the LUN bound", "", "-a reg -o lun -pport CL1-A-0 -pldev 0x100 -plun 2048", sim::SSB_LUN_BOUND, 229},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.before) {
            Result b = s.change(c.before);
            if (b.status != 0) {
                ADD_FAILURE() << c.before << "\n" << b.err;
                continue;
            }
        }
        const std::string before = s.state();
        expect_refused(s.change(c.order), c.ssb, c.op, 64015);
        EXPECT_EQ(s.state(), before) << c.order;
    }
    // The orders that were refused made nothing the views show.
    Result r = s.arrcfg({"-a", "qry", "-o", "snap"});
    EXPECT_FALSE(has(r.out, "s2 ")) << r.out;
    r = s.arrcfg({"-a", "qry", "-o", "rcu"});
    EXPECT_FALSE(has(r.out, "64099")) << r.out;
    r = s.arrcfg({"-a", "qry", "-o", "rcu", "-pcuf", "64016", "T4", "1"});
    EXPECT_FALSE(has(r.out, "CL1-A")) << r.out;
}

// A snapshot without -ppid (the help's first example) is sent with the pool
// "not given" (FF FF): the array takes the pool of the group's pairs (pool 5
// of my_snap1 on 64018), and refuses a new group that has none (above).
TEST(SimRefusals, ASnapshotWithoutAPoolTakesItsGroupsPool) {
    Site s;
    Result r = s.change("-I4 -a reg -o snap -pldev 900 -pname my_snap1");
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-I4", "-a", "qry", "-o", "snap", "-pldev", "900"});
    EXPECT_TRUE(has(r.out, "my_snap1                         P-VOL PAIR    64018   900    0       -    5 ")) << r.out;
}

// A unit whose NVMe views answer "Micro code not supported" makes and
// deletes no subsystem either: the array grants the capability to no one
// without a login.
TEST(SimRefusals, NvmeSubsystemsBothOrNeither) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "nvm_subsystem"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(has(r.err, "[EX_ENOSUP] Micro code not supported")) << r.err;
    ASSERT_EQ(s.sim().ctl("nvm add 64015 5").status, 0);
    const std::string before = s.state();
    for (const char *order : {"-a reg -o nvm_subsystem -pnvm_subsystem_id 6 -prequest_id auto",
                              "-a del -o nvm_subsystem -pnvm_subsystem_id 5 -prequest_id auto",
                              "-a set -o nvm_subsystem -pnvm_subsystem_id 5 -prename_nvm_subsystem five -prequest_id auto"}) {
        SCOPED_TRACE(order);
        expect_refused(s.change(order), sim::SSB_PRIVILEGE, 245, 64015);
    }
    EXPECT_EQ(s.state(), before);
}

// The journal and pool volumes are LDEVs that are defined: the list of the
// defined LDEVs holds every one of them, as their details do; the front-end
// view leaves out the pool and journal volumes, every volume of a journal
// (not its first alone), as it leaves out every pool volume.
TEST(SimRefusals, JournalAndPoolVolumesInTheListsAndTheirDetails) {
    Site s;
    ASSERT_EQ(s.change("-I4 -a reg -o jnl -pjid 5 -pldev 265").status, 0);
    Result r = s.arrcfg({"-I4", "-a", "qry", "-o", "ldev", "-gldevlist", "ldev", "-pname", "defldev"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *v : {"LDEV : 265\n", "LDEV : 270\n", "LDEV : 368\n", "LDEV : 372\n"}) EXPECT_TRUE(has(r.out, v)) << v;
    for (int ldev : {265, 270}) {
        r = s.arrcfg({"-I4", "-a", "qry", "-o", "ldev", "-pldev", std::to_string(ldev)});
        EXPECT_TRUE(has(r.out, "VOL_ATTR : JNL\n")) << ldev << r.out;
    }
    r = s.arrcfg({"-I4", "-a", "qry", "-o", "ldev", "-gldevlist", "ldev", "-pname", "jnlldev", "-pjid", "5"});
    EXPECT_TRUE(has(r.out, "LDEV : 265\n") && has(r.out, "LDEV : 270\n")) << r.out;
    r = s.arrcfg({"-I4", "-a", "qry", "-o", "ldev", "-pkey", "frnt", "-gldevlist", "ldev", "-pname", "defldev"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *v : {"   265 ", "   270 ", "   368 ", "   372 "}) EXPECT_FALSE(has(r.out, v)) << v << r.out;
    EXPECT_TRUE(has(r.out, "   266 ")) << r.out;
}

// Whether an LDEV is a journal's or a pool's volume has one answer in its
// detail (VOL_ATTR, and NUM_PORT once mapped), the list of the journal's
// volumes, a LUN map and a register: a journal or pool line names a volume
// by ldev= only where it counts one (num=), and a pool whose last volume
// went out keeps none, not the LDEV 0 of its emptied count.
TEST(SimRefusals, AJournalOrPoolVolumeIsOneAnswerForEveryView) {
    Site s;
    struct Case {
        const char *what, *line;           // a jnl line of arraysimctl made first
        std::vector<std::string> orders;   // and then arrcfg's orders
        int ldev;
        const char *attr;   // VOL_ATTR of a volume, null: none
        int jnl;            // the journal whose volume list holds it, -1 none
    } cases[] = {
        {"a pool line naming an LDEV without a count", "pool 3 ldev=0x101", {}, 0x101, nullptr, -1},
        {"a journal line naming an LDEV without a count", "journal 3 ldev=0x102", {}, 0x102, nullptr, -1},
        {"a pool line counting the LDEV it names", "pool 4 num=1 ldev=0x103", {}, 0x103, "POOL", -1},
        {"a journal line counting the LDEV it names", "journal 4 num=1 ldev=0x1f1", {}, 0x1f1, "JNL", 4},
        {"the LDEV 0 of a pool whose last volume went out", "",
         {"-a reg -o ldev -prgrp 1-1 -pldev 0 -psize 1G", "-a reg -o pool -ppid 1 -pname sp -pldev 0x1f9",
          "-a del -o pool -ppid 1 -pldev 0x1f9"},
         0, nullptr, -1},
    };
    int lun = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ldev = std::to_string(c.ldev);
        if (*c.line) {
            ASSERT_EQ(s.sim().ctl(std::string("jnl 64015 ") + c.line).status, 0);
        }
        for (const auto &order : c.orders) {
            ASSERT_EQ(s.change(order).status, 0) << order;
        }
        Result r = s.arrcfg({"-a", "qry", "-o", "ldev", "-pldev", ldev});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(has(r.out, "VOL_ATTR : POOL\n") || has(r.out, "VOL_ATTR : JNL\n"), c.attr != nullptr) << r.out;
        if (c.attr) {
            EXPECT_TRUE(has(r.out, std::string("VOL_ATTR : ") + c.attr + "\n")) << r.out;
        }
        for (int jid : {3, 4}) {
            r = s.arrcfg({"-a", "qry", "-o", "ldev", "-gldevlist", "ldev", "-pname", "jnlldev", "-pjid", std::to_string(jid)});
            EXPECT_EQ(has(r.out, "LDEV : " + ldev + "\n"), jid == c.jnl) << jid << r.out;
        }
        // A host reaches none but a volume of neither, and sees its path.
        const std::string map = "-a reg -o lun -pport CL1-A-0 -pldev " + ldev + " -plun " + std::to_string(lun++);
        if (c.attr) {
            const std::string before = s.state();
            expect_refused(s.change(map), sim::SSB_VOL_IN_USE, 229, 64015);
            EXPECT_EQ(s.state(), before);
        } else {
            ASSERT_EQ(s.change(map).status, 0) << map;
            r = s.arrcfg({"-a", "qry", "-o", "ldev", "-pldev", ldev});
            EXPECT_TRUE(has(r.out, "\nNUM_PORT : 1\n")) << r.out;
            ASSERT_EQ(s.change("-a del -o lun -pport CL1-A-0 -pldev " + ldev).status, 0);
        }
        // A register takes none but a volume of neither.
        const std::string reg = "-a reg -o jnl -pjid 9 -pldev " + ldev;
        if (c.attr) {
            const std::string before = s.state();
            expect_refused(s.change(reg), sim::SSB_VOL_IN_USE, 245, 64015);
            EXPECT_EQ(s.state(), before);
        } else {
            ASSERT_EQ(s.change(reg).status, 0) << reg;
            ASSERT_EQ(s.change("-a del -o jnl -pjid 9").status, 0);
        }
    }
}

// Every code of the simulator's table has the array's text on the example
// site, whatever request (SSB2) it refused.
TEST(SimRefusals, EveryCodeHasItsTextOnTheSite) {
    Site s;
    ASSERT_GT(sim::kSsbCodeCount, 40u);
    for (const sim::SsbCode &c : sim::kSsbCodes) {
        for (const char *inst : {"-I0", "-I4"}) {
            Result r = s.arrcfg({inst, "-a", "qry", "-o", "ssb", "-pssb", "0x" + hex4(c.code), "0x00F5"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, std::string("CAUSE : ") + c.text + "\n") << inst << " " << hex4(c.code);
        }
    }
    Result r = s.arrcfg({"-a", "qry", "-o", "ssb", "-pssb", "0xB9D2", "0x00E5"});
    EXPECT_EQ(r.out, "CAUSE : A parameter of the request is not valid.\n");
    r = s.arrcfg({"-a", "qry", "-o", "ssb", "-pssb", "0x1234", "0x00F5"});
    EXPECT_EQ(r.out, "CAUSE : couldn't get an SSB message\n");
}

// The command log's cause and action of a rejected order are the one text
// of [EX_CMDRJE], whatever the order was about, as every program gives it
// (the manager's log root in its one place); what the array said of the
// refusal is its CAUSE line on standard error.
TEST(SimRefusals, ARejectedOrderGetsTheOneAdviceOfItsCode) {
    Site s;
    const std::string cause = "[Cause ]: An order to the command(control) device failed,or was rejected.\n";
    const std::string action =
        "[Action]:Please confirm the following items.If this trouble doesn't resolve,then collect KLIVM error "
        "logs(KLIVM_LOG=" + s.root().file("KLIVM/log0/curlog") + ") and Remote KLIVM logs,and send them to service "
        "personnel.\n"
        "(1) Check if the 'KLIV or LOCREP function' is installed in the RAID.\n"
        "(2) Check if the RCP and LCP are installed in the RAID.\n"
        "(3) Check if the path between the RAID CUs is established by using the SVP.\n"
        "(4) Check if the pair target volume is an appropriate status.\n";
    struct Case {
        const char *order, *ssbs;
    } cases[] = {
        {"-a reg -o lun -pport CL1-A-0 -pldev 0x100 -plun 2048", "SSB=0xB9DA,0x00E5"},
        {"-a reg -o hgrp -pport CL1-A-0 -pname other", "SSB=0xB9D1,0x00E3"},
        {"-a reg -o rcu -pcuf 64099 T4 1 -pmport CL1-C -prport CL1-C", "SSB=0xB9DC,0x00F5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        const size_t at = s.cmdlog().size();
        Result r = s.change(c.order);
        EXPECT_EQ(r.status, 221) << r.err;
        EXPECT_TRUE(has(r.err, c.ssbs)) << r.err;
        EXPECT_TRUE(has(r.err, " on Serial#(64015)\nCAUSE : ")) << r.err;
        const std::string log = s.cmdlog().substr(at);
        EXPECT_TRUE(has(log, "[EX_CMDRJE] An order to the control/command device was rejected\n" + cause + action))
            << log;
    }
}
