// arrcfg's command rules end to end in check-only mode, against a real
// instance and arraysim: the pool chosen by name or the first free one, the
// refusals and their exit codes, the array levels, the capabilities of a
// logged-in user, and the guard view's journal table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Units 0 (64015) and 1 (64016) of the rules fixture, changes allowed.
struct Site : Inst {
    Site() : Inst("-", false, "tests/fixtures/cfgobjrules/arrays.scn") {
        root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(free_udp_port()) +
                                            " 1000 3000\n"
                                            "KLIVM_CMD\n/dev/sim/64015-01ff\n"
                                            "KLIVM_CMD\n/dev/sim/64016-02ff\n");
        Result s = start({"0"}, {{"KLIVMCAPLUNM", "1"}});
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
        // Unit 1 needs a login: carol's is stored once for every run.
        s = prog("bin/arrcfg", {"-login", "carol", "c4rol"});
        EXPECT_EQ(s.status, 0) << s.err;
    }
    Result arrcfg(std::vector<std::string> args, const std::string &in = "") {
        args.insert(args.begin(), {"-c", "noexe", "-nowarning"});
        return prog("bin/arrcfg", args, in);
    }
};

struct line_case {
    std::string line;
    int status;
    std::string out;   // a text of standard output ("" not checked)
    std::string err;   // a text of standard error ("" not checked)
};

void run_cases(Site &in, const std::vector<line_case> &cases) {
    for (const line_case &k : cases) {
        Result r = in.arrcfg(words(k.line));
        EXPECT_EQ(r.status, k.status) << k.line << "\n" << r.out << r.err;
        if (!k.out.empty()) {
            EXPECT_TRUE(has(r.out, k.out)) << k.line << "\n" << r.out;
        }
        if (!k.err.empty()) {
            EXPECT_TRUE(has(r.err, k.err)) << k.line << "\n" << r.err;
        }
    }
}

}   // namespace

TEST(ArrcfgObjRules, PoolsByNameAndRefusals) {
    Site in;
    run_cases(
        in,
        {
            {"-a reg -o pool -pname newpool -pldev 256", 0, "arrcfg: Pool ID 2(0x2) will be assigned for adding.\n",
             ""},
            {"-a reg -o pool -pname p1 -pldev 256", 0, "arrcfg: Pool ID 1(0x1) will be used for adding.\n", ""},
            // Whole names only: no prefix, no case folding.
            {"-a reg -o pool -pname p -pldev 256", 0, "arrcfg: Pool ID 2(0x2) will be assigned for adding.\n", ""},
            {"-a reg -o pool -pname P1 -pldev 256", 0, "arrcfg: Pool ID 2(0x2) will be assigned for adding.\n", ""},
            {"-a reg -o pool -pname " + std::string(33, 'n') + " -pldev 256", 253, "",
             "arrcfg: '-pname <naming strings>' must be specified within 32 characters\n"},
            {"-a set -o qrm -pjid 1 -ptime 65536", 254, "", "arrcfg: requires '0 <= timeout < 65536' as argument\n"},
            {"-a set -o jnl -pjid 1 -pmp 2 -pdow 10", 253, "",
             "arrcfg: must be specified one for only '-pmp <MP#>'.\n"},
            {"-a reg -o rgrp -prgrp 1-1 -prlv 6D2P -pdlcn 0-0 0-1 0-2 0-3 0-4 0-5 0-6", 253, "",
             "arrcfg: requires correct combination of '-prlv <raid type>' and '-pdlcn <drive location>...'\n"},
            {"-a qry -o path -pldev 256", 205, "", ""},   // not an external volume
        // Without -pegrp, once per LDEV with its external group.
        {"-a conn -o egrp -pldev 258", 0, "arrcfg: EGRP 2-3(0x2-0x3) will be used for LDEV# 258.\n", ""},
        {"-a disc -o egrp -pldev 256", 205, "", "arrcfg: could not find an EGRP from LDEV# 256.\n"},
        });
    // Nothing was sent that changes the array.
    for (auto &l : in.sim().log("blk serial=64015 lba=")) {
        EXPECT_FALSE(has(l, " op=245 ")) << l;
    }
}

// Every pool ID below the limit the lookups keep to is taken: none is chosen.
TEST(ArrcfgObjRules, NoFreePoolId) {
    Site in;
    for (int id = 2; id < 128; id++) {
        ASSERT_EQ(in.sim().ctl("jnl 64015 pool " + std::to_string(id) + " status=1 num=1 ldev=0x100").status, 0);
    }
    run_cases(in, {{"-a reg -o pool -pname newpool -pldev 256", 192, "",
                    "arrcfg: could not find empty Pool ID for adding.\n"},
                   {"-a reg -o pool -pname p1 -pldev 256", 0, "Pool ID 1(0x1) will be used for adding.", ""}});
}

TEST(ArrcfgObjRules, LevelsAndCapabilities) {
    Site in;
    run_cases(in,
              {
                  // Unit 1 is at model level 17 and local-copy level 9.
                  {"-u 1 -a del -o egrp -pegrp 1-1", 238, "", "arrcfg command should not be used on this RAID(type = "},
                  {"-u 1 -a qry -o poola", 238, "", ",mver = 9).\n"},
                  {"-a del -o egrp -pegrp 1-1", 0, "", ""},
                  // carol lacks capabilities 50, 109, 110 and 116.
                  {"-u 1 -a set -o qrm -pjid 1 -ptime 10", 203, "", ""},
                  {"-u 1 -a reloc -o qrm -pjid 1 -pldev 0x200", 203, "", ""},
                  {"-u 1 -a set -o drive -pdlcn 0-1 -pspr y", 203, "", ""},
                  // Capability 115 passes the rule; the handler then asks the
                  // login's quorum-disk function (byte 2 bit 0x40), which
                  // carol's lacks.
                  {"-u 1 -a reg -o qrm -pjid 1 -pcuf 64015 T2 0 -prequest_id auto", 210, "", ""},
              });
    const std::string log = command_log(in.root());
    EXPECT_TRUE(has(log, "arrcfg : requires 'CAP_BIT_50 and (0)' for executing.")) << log;
    EXPECT_TRUE(has(log, "arrcfg : requires 'CAP_BIT_115 and (116)' for executing.")) << log;
    EXPECT_TRUE(has(log, "arrcfg : requires 'CAP_BIT_109 or (110) or (0)' for executing.")) << log;
}

// qry jnl without a view is the guard view's journal table.
TEST(ArrcfgObjRules, JournalTableOfTheGuardView) {
    Site in;
    ASSERT_EQ(in.sim().ctl("jnl 64015 journal 1 status=1").status, 0);
    Result r = in.arrcfg({"-a", "qry", "-o", "jnl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "JID")) << r.out;
}

// An array that asks for a login answers the APN read all the same: the
// read names no session (unit 1, carol logged in).
TEST(ArrcfgObjRules, ApnTableOfALoginArray) {
    Site in;
    ASSERT_EQ(in.sim().ctl("cfg 64016 apn 0x21 7").status, 0);
    Result r = in.prog("bin/arrcfg", {"-u", "1", "-a", "qry", "-o", "apn"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, " AP# LDEV# WWN\n0021     7 -\n");
}
