// arrcfg's LDEVs end to end: the real arrcfg (and cfgtest where arrcfg's
// rules keep a form away), a manager instance and arraysim
// (tests/fixtures/cfgldevs/arrays.scn): the detail of every kind of volume,
// the state test, the table views, the changes with the blocks compared in
// arraysim's log, and the refusals made before anything is sent.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cfgsite.h"

using cfgsite::has;
using e2e::Result;

namespace {

const char kFixture[] = "tests/fixtures/cfgldevs/arrays.scn";

struct Site : cfgsite::Site {
    explicit Site(cfgsite::Options o = {}) : cfgsite::Site(kFixture, "op1", "pw1", o) {}
    Result cfg(std::vector<std::string> args, const e2e::Env &more = {}) {
        args.insert(args.begin(), "-nowarning");
        return arrcfg(args, more);
    }
    Result cfgtest(const std::vector<std::string> &args, const e2e::Env &more = {}) {
        return prog("tests/progs/cfgtest", args, "", more);
    }
    void ctl(const std::string &l) { ASSERT_EQ(sim().ctl(l).status, 0) << l; }
};

using blklog::pbyte;
using blklog::phex;

std::vector<std::string> qry(std::vector<std::string> more) {
    std::vector<std::string> a = {"-a", "qry", "-o", "ldev"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

const char kDetail256[] =
    "Serial#  : 64015\nLDEV : 256\nSL : 0\nCL : 0\nVOL_TYPE : EMU-A             \n"
    "VOL_Capacity(BLK) : 2097152\nNUM_LDEV : 1\nLDEVs : 256\nNUM_PORT : 1\nPORTs : CL1-A-0 1 hg0\n"
    "F_POOLID : NONE\nVOL_ATTR :\nCMP : -\nEXP_SPACE : -\nRAID_LEVEL  : RAID5\nRAID_TYPE   : 3D+1P\n"
    "NUM_GROUP : 1\nRAID_GROUPs : 01-01\nDRIVE_TYPE  : EMU-DRV           \nDRIVE_Capa : 3750000000\n"
    "LDEV_NAMING : data01\nSTS : NML\nOPE_TYPE : NONE\nOPE_RATE : 0\nMP# : NONE\nSSID : 0005\n"
    "ALUA : Disable\nRSGID : 0\nPWSV_S : -\n";

const char kFrntHead[] = " Serial# LDEV#  SL  CL VOL_TYPE           VOL_Cap(BLK) PID ATTRIBUTE              Ports "
                         "PORT_No:LU#:GRPNAME ...\n";
const char kFrnt256[] = "   64015   256   0   0 EMU-A                   2097152   - -                          1 CL1-A-0:1:hg0\n";
const char kFrnt257[] = "   64015   257   0   0 EMU-A                   2097152   1 VXP                        0\n";
const char kFrnt259[] = "   64015   259   -   - NOT DEFINED                   -   - -                          -\n";

// The key : value lines of an ordinary volume, of a concatenated one in
// hexadecimal and of an undefined LDEV; a refused LDEV_MAP prints nothing.
TEST(ArrcfgLdevs, DetailOfEachKind) {
    Site in;
    Result r = in.cfg(qry({"-pldev", "256"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kDetail256);

    r = in.cfg(qry({"-fx", "-pldev", "0x120"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Serial#  : 64015\nLDEV : 120\n") && has(r.out, "\nLDEVs : 120 : 121\n")) << r.out;

    r = in.cfg(qry({"-pldev", "400"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial#  : 64015\nLDEV : 400\nSL : -\nCL : -\nVOL_TYPE : NOT DEFINED       \nSSID : -\nRSGID : 0\n");

    // -pkey naa: the LU's name from the address of the first path; none without a path.
    in.ctl("cfg 64015 volume 256 lunwwn=60060e8012345600500000000000012a");
    r = in.cfg(qry({"-pldev", "256", "-pkey", "naa"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\nPORTs : CL1-A-0 1 hg0\nLUN_WWN : 60060e8012345600500000000000012a\nF_POOLID")) << r.out;
    r = in.cfg(qry({"-pldev", "257", "-pkey", "naa"}));
    EXPECT_TRUE(has(r.out, "\nPORTs :\nLUN_WWN : -\nF_POOLID")) << r.out;

    in.ctl("fault check op=212 serial=64015 cdb=0x28 count=1");
    r = in.cfg(qry({"-pldev", "256"}));
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_EQ(r.out, "");
}

// -ptest/-pntest: a met condition prints nothing; a busy LDEV fails the
// test at once, and with -ptime the test repeats on the driven clock (a
// read every two seconds) until it gives up.
TEST(ArrcfgLdevs, StateTest) {
    Site in({.driven = true});
    Result r = in.cfg(qry({"-pldev", "256", "-ptest", "NML"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    in.ctl("cfg 64015 ldevattr 256 busy");
    r = in.cfg(qry({"-pldev", "256", "-ptest", "NML"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "arrcfg: testing condition has failed with exit(1).\n");
    in.stop_clock();
    in.mark();
    std::vector<std::string> timed = qry({"-pldev", "256", "-ptest", "NML", "-ptime", "6"});
    timed.insert(timed.begin(), "-nowarning");
    r = in.prog_driven("bin/arrcfg", timed);
    EXPECT_EQ(r.status, 233) << r.err;
    EXPECT_TRUE(has(r.err, "[EX_EWSTOT] Timeout waiting for specified status")) << r.err;
    EXPECT_EQ(in.ops(64015, 212).size(), 3u);
}

// The frnt view over four LDEVs: the pool volume is left out, the undefined
// one still counts as a row. A refused path read ends the row after the type.
TEST(ArrcfgLdevs, FrntView) {
    Site in;
    Result r = in.cfg(qry({"-pldev", "256", "-pcnt", "4", "-pkey", "frnt"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kFrntHead) + kFrnt256 + kFrnt257 + kFrnt259);

    in.ctl("fault check op=219 serial=64015 cdb=0x28 count=1");
    r = in.cfg(qry({"-pldev", "256", "-pkey", "frnt"}));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, std::string(kFrntHead) + "   64015   256   0   0 EMU-A             \n");
}

// Several numbers of -pldev: each LDEV in ascending order, one table, or
// the lines of each LDEV's detail one after the other.
TEST(ArrcfgLdevs, SeveralLdevsEachShown) {
    Site in;
    Result r = in.cfg(qry({"-pldev", "259", "256", "257", "-pkey", "frnt"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kFrntHead) + kFrnt256 + kFrnt257 + kFrnt259);
    r = in.cfg(qry({"-pldev", "257", "256"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(kDetail256, 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(strlen(kDetail256), 29), "\nSerial#  : 64015\nLDEV : 257\n") << r.out;
}

// The other row views over the same LDEVs.
TEST(ArrcfgLdevs, OtherRowViews) {
    Site in;
    Result r = in.cfg(qry({"-pldev", "256", "-pcnt", "4", "-pkey", "rgrp"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " Serial# LDEV#  SL  CL PID ATTRIBUTE              R_LVL RAID_TYPE DRV_TYPE               DRV_Cap "
                     "GRPs RAID_GRP ...\n"
                     "   64015   256   0   0   - -                      RAID5 3D+1P     EMU-DRV             3750000000"
                     "    1 01-01\n"
                     "   64015   258   0   0   1 POOL                   RAID0 UNKN                                   0"
                     "    0\n");

    // front_end_nvme: namespaces only, with their subsystem's ports.
    r = in.cfg(qry({"-pldev", "288", "-pcnt", "4", "-pkey", "front_end_nvme"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " Serial# LDEV#  SL  CL VOL_TYPE           VOL_Cap(BLK) PID ATTRIBUTE              NVMSS_ID NS_ID "
                     "Ports  PORT_No\n"
                     "   64015   290   0   0 EMU-A                   2097152   - -                             3     1"
                     "     1  CL1-A  \n");
    // The namespace's detail names the subsystem's ports.
    r = in.cfg(qry({"-pldev", "290"}));
    EXPECT_TRUE(has(r.out, "\nNUM_PORT : 0\nPORTs :\nNVM_NUM_PORT : 1\nNVM_PORTs : CL1-A \nNSID : 1\nNVMSS_ID : 3\n")) << r.out;

    // elun: external volumes only, the identifier as hex and as text, the paths.
    r = in.cfg(qry({"-pldev", "288", "-pcnt", "4", "-pkey", "elun"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\n   64015   291   0   0   - ELUN                   EMU-VEN    EMU-EXT            454d552d")) << r.out;
    EXPECT_TRUE(has(r.out, "0000 \"EMU-0000FA0F-0123-0501..............\"       1 CL2-A-0:1:50060e8000000001\n")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);

    // frntp: thin volumes only; a tiered one with its tiers.
    in.ctl("cfg 64015 ldevmap 257 40=01 41=03 160=0002 162=000000000064 168=0000000000c8 416=0008 366=000000001000");
    r = in.cfg(qry({"-pldev", "256", "-pcnt", "4", "-pkey", "frntp"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "   64015   257   0   0 EMU-A                   2097152   1 VXP|TVXP               ")) << r.out;
    EXPECT_EQ(r.out.find("   256 "), std::string::npos) << r.out;

    // pwsv: only LDEVs with a power-saving state.
    in.ctl("cfg 64015 ldevmap 257 490=02");
    r = in.cfg(qry({"-pldev", "256", "-pcnt", "2", "-pkey", "pwsv"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " Serial# LDEV#  PID  PWSV_S\n   64015   257    1  N \n");

    // software_saving: the ratio in hundredths, absent figures as dashes.
    in.ctl("cfg 64015 ldevmap 257 62=01 63=01 120=0000000000003039 129=01 112=0000000000000064 64=0000000000000007");
    r = in.cfg(qry({"-pldev", "257", "-pkey", "software_saving"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "LDEV#  TLS_R   TOTAL_SAVING(BLK)      CMP(BLK)      DDP(BLK)  RECLAIM(BLK)   SYSTEM(BLK)  "
                     "PRE_USED(BLK)  POOL_USED(BLK)\n"
                     "  257 123.45                100             7             0             0             0"
                     "              0               -\n");
    // An ordinary volume has no figures: no row, no header.
    r = in.cfg(qry({"-pldev", "256", "-pkey", "software_saving"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// The changes on unit 0 (no login), the blocks as the array saw them.
TEST(ArrcfgLdevs, ChangesOnUnitWithoutLogin) {
    Site in;
    in.mark();
    Result r = in.cfg({"-a", "reg", "-o", "ldev", "-pldev", "300", "-prgrp", "1-1", "-psize", "1G"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = in.ops(64015, 245, 6);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 16, 2), "012c");
    in.mark();
    r = in.cfg({"-a", "del", "-o", "ldev", "-pldev", "300"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 6);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 2);

    // The access attribute, and its view.
    in.mark();
    r = in.cfg({"-a", "set", "-o", "ldev", "-pldev", "256", "-paccess_attribute", "read_only"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 35);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 16), 2);
    EXPECT_EQ(phex(b[0], 52, 2), "0100");
    r = in.cfg(qry({"-pldev", "256", "-pkey", "access_attribute"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# LDEV# ACS_ATTR\n  64015   256 RO\n");
    // A scenario gives the attribute by the same codes (3 protect), and no other.
    EXPECT_EQ(in.sim().ctl("cfg 64015 ldevattr 256 access=3").status, 0);
    EXPECT_EQ(in.cfg(qry({"-pldev", "256", "-pkey", "access_attribute"})).out,
              "Serial# LDEV# ACS_ATTR\n  64015   256 PR\n");
    EXPECT_EQ(in.sim().ctl("cfg 64015 ldevattr 256 access=4").status, 1);

    // A QoS limit under a request ID: the one change is the limit.
    in.mark();
    r = in.cfg({"-a", "set", "-o", "ldev", "-pldev", "256", "-pupper_target_io", "5000", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind("REQID : ", 0), 0u) << r.out;
    b = in.ops(64015, 245, 50);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(std::stoul(phex(b[0], 12, 4), nullptr, 16), std::stoul(r.out.substr(8), nullptr, 16));
    EXPECT_EQ(pbyte(b[0], 56), 0x80);
    EXPECT_EQ(phex(b[0], 72, 4), "00001388");
    EXPECT_TRUE(in.ops(64015, 245, 35).empty());
    // Check-only mode asks no ID, prints no REQID line and sends no change.
    in.mark();
    r = in.cfg({"-a", "set", "-o", "ldev", "-pldev", "256", "-pupper_target_io", "5000", "-prequest_id", "auto"},
               {{"KLIVC_NO_EXE", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(in.ops(64015, 244, 16).empty());
    EXPECT_TRUE(in.ops(64015, 245).empty());

    // Cache residency needs the login's capability: refused before anything is sent.
    in.mark();
    r = in.cfg({"-a", "set", "-o", "ldev", "-pldev", "256", "-pset_dcr_all", "y", "-pdcr_mode", "bind",
                "-pprestaging_mode", "enable", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 210);
    EXPECT_TRUE(has(r.err, "[EX_ENOSUP] Micro code not supported")) << r.err;
    // The command log the message points at names the missing capability.
    EXPECT_TRUE(has(command_log(in.root()), "capability: unit 0 holds no login data, so no capability (byte 2, bit "
                                            "0x01) can be confirmed"))
        << command_log(in.root());
    EXPECT_TRUE(in.ops(64015, 244, 16).empty());
    EXPECT_TRUE(in.ops(64015, 245).empty());

    // A format: selector 1, then the operation shows in the test and the detail.
    in.mark();
    r = in.cfg({"-a", "write", "-o", "ldev", "-pldev", "256", "-pope", "fmt"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = in.ops(64015, 245, 6);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    r = in.cfg(qry({"-pldev", "256", "-pntest", "FMT", "QFMT"}));
    EXPECT_EQ(r.status, 1);
    r = in.cfg(qry({"-pldev", "256"}));
    EXPECT_TRUE(has(r.out, "\nSTS : BLK\nOPE_TYPE : FMT \n")) << r.out;
}

// Unit 1 asks for a login: capabilities and resource groups are tested
// before anything is sent.
TEST(ArrcfgLdevs, LoginCapabilitiesAndGroups) {
    Site in;
    const std::vector<std::string> alu = {"code=4209", "-u", "1", "-a", "reg", "-o", "ldev", "-pldev", "600",
                                          "-palu", "0", "-prgrp", "2-1", "-psize", "1G", "-psupportautolun", "1",
                                          "-prequest_id", "auto"};
    ASSERT_EQ(in.cfg({"-login", "op2", "pw2"}).status, 0);
    in.mark();
    Result r = in.cfgtest(alu);
    EXPECT_EQ(r.status, 256 - 46) << r.out << r.err;
    EXPECT_TRUE(in.ops(64016, 212).empty());
    EXPECT_TRUE(in.ops(64016, 245).empty());
    // op2 holds group 5 only: LDEV 513 (group 0) is not the user's.
    in.mark();
    r = in.cfgtest({"-u", "1", "-a", "set", "-o", "ldev", "-pldev", "513", "-psts", "blk"});
    EXPECT_EQ(r.status, 256 - 55) << r.out << r.err;
    EXPECT_TRUE(in.ops(64016, 245).empty());

    ASSERT_EQ(in.cfg({"-login", "op1", "pw1"}).status, 0);
    in.mark();
    r = in.cfgtest(alu);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto m = in.ops(64016, 212);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(in.ops(64016, 244, 16).size(), 1u);
    auto b = in.ops(64016, 245, 6);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 20);
    EXPECT_EQ(phex(b[0], 16, 2), "0258");
}

// -login on the command line is the login of that run, also with another
// user's login stored: arrcfg and the dispatcher's test driver agree (op2
// holds resource group 5 only, LDEV 513 is in group 0).
TEST(ArrcfgLdevs, LoginWordsOverAStoredLogin) {
    Site in;
    const std::vector<std::string> set = {"-u", "1", "-a", "set", "-o", "ldev", "-pldev", "513", "-psts", "blk",
                                          "-login", "op2", "pw2"};
    for (bool driver : {false, true}) {
        SCOPED_TRACE(driver ? "cfgtest" : "arrcfg");
        ASSERT_EQ(in.cfg({"-login", "op1", "pw1"}).status, 0);
        in.mark();
        Result r = driver ? in.cfgtest(set) : in.cfg(set);
        EXPECT_EQ(r.status, 256 - 55) << r.out << r.err;
        EXPECT_TRUE(in.ops(64016, 245).empty());
    }
}

// The access attribute of an LDEV group (four bitmaps, the rows in LDEV
// order), and the cache-residency extents with the capability.
TEST(ArrcfgLdevs, GroupAccessAndCacheResidency) {
    Site in;
    Result r = in.cfg({"-u", "1", "-a", "set", "-o", "ldev", "-pldev", "512", "-paccess_attribute", "protect"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.cfg(qry({"-u", "1", "-pname", "G5", "-pkey", "access_attribute"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# LDEV# ACS_ATTR\n  64016   512 PR\n  64016   514 -\n");

    in.ctl("cfg 64016 ldev-dcr 512 mode=priority enabled=n start=3:4 end=5:6");
    in.ctl("cfg 64016 ldev-dcr 512 mode=bind enabled=y start=10 end=20:1");
    r = in.cfg(qry({"-u", "1", "-pldev", "512", "-pkey", "dcr"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "LDEV# START(CC) START(HH)  END(CC)  END(HH)  DCR_MODE  PRESTAGING_MODE\n"
                     "  512         3         4        5        6  PRIORITY  DISABLE\n"
                     "  512        10         0       20        1  BIND      ENABLE \n");
    // Without a login on the unit the view prints nothing.
    in.ctl("cfg 64015 ldev-dcr 256 start=1 end=2");
    r = in.cfg(qry({"-pldev", "256", "-pkey", "dcr"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // An array that repeats the position it was sent: -8 (logged) after that
    // reply. Check-only mode sends no read and stops after the first request.
    in.ctl("cfg 64016 claim ldevdcr-stuck=1");
    in.mark();
    r = in.cfg(qry({"-u", "1", "-pldev", "512", "-pkey", "dcr"}));
    EXPECT_EQ(r.status, 256 - 8) << r.err;
    EXPECT_EQ(in.ops(64016, 242, 60).size(), 1u);
    EXPECT_TRUE(has(in.cmdlog(), "GET_LDEV_DCR: the array repeated the position it was sent.")) << in.cmdlog();
    in.mark();
    r = in.cfg(qry({"-u", "1", "-pldev", "512", "-pkey", "dcr"}), {{"KLIVC_NO_EXE", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(in.ops(64016, 242, 60).empty());
    in.ctl("cfg 64016 claim ldevdcr-stuck=0");

    // Set and reset an extent: 245/6 selector 22.
    r = in.cfg({"-u", "1", "-a", "set", "-o", "ldev", "-pldev", "512", "-preset_dcr_all", "y", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.cfg(qry({"-u", "1", "-pldev", "512", "-pkey", "dcr"}));
    EXPECT_EQ(r.out, "");
}

}  // namespace
