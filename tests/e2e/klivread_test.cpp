// Command-device open and identification, run as a separate process against the simulator.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmdblk_fixture.h"
#include "harness.h"

using namespace e2e;

class Klivread : public SimFixture {};

// Command blocks go to the address the array assigns, else to 0x8000 + instance + 1.
TEST_F(Klivread, CommandBlockAddressByInstance) {
    std::string fixed = scenario("fixed.scn",
                                 "array 777\nfamily 01\ngen 5\nfloating no\nport 0 alpa=0xef\n"
                                 "ldev 0x10 cmddev\nldev 0x20\nlun 0x10 0 0 0\nlun 0x20 0 0 1\n");
    struct Case {
        const char *scn;  // "" = the default fixture (floating addresses)
        const char *inst;
        const char *lba;
        int blk_lba;
        const char *ident_cdb;
    } cases[] = {
        {"fixed", nullptr, "0x8000", 0x8000, "28000000f000"},
        {"fixed", "3", "0x8004", 0x8004, "28000000f004"},
        {"", "3", "0x9000", 0x9000, "28000000f004"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scn) + " inst=" + (c.inst ? c.inst : "none"));
        ASSERT_EQ(ctl(std::string("load ") + (*c.scn ? fixed : src("tests/fixtures/two-arrays.scn"))).status, 0);
        ctl("log clear");
        std::string unit = *c.scn ? "/dev/sim/777-0010" : CM;
        std::string vol = *c.scn ? "0x20" : "0x100";
        Env env;
        if (c.inst) env["KLIVMINST"] = c.inst;
        Result r = drv("unit " + unit + " -- open 0 cmd 0 32 ldev=" + vol + " flags=0x20", env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(r.out, "open", "lba"), c.lba);
        EXPECT_EQ(field(r.out, "cmd", "rc"), "0");
        EXPECT_EQ(simlog("cdb=" + std::string(c.ident_cdb)).size(), 1u);
        EXPECT_EQ(simlog("lba=" + std::to_string(c.blk_lba) + " op=32").size(), 1u);
    }
}

TEST_F(Klivread, FamiliesLimitsAndWorldWideName) {
    Result r = drv(std::string("unit ") + CM + " unit " + WB_CM + " -- open 0 open 1");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string l0, l1;
    std::getline(in, l0);
    std::getline(in, l1);
    EXPECT_EQ(field(l0, "open", "raidtype"), "0");
    EXPECT_EQ(field(l0, "open", "serial"), "64015");
    EXPECT_EQ(field(l0, "open", "maxldev"), "65280");
    EXPECT_EQ(field(l0, "open", "wwn"), "50060e8006fa0f00");  // gen 5 + 1, 64015 = 0xfa0f
    EXPECT_EQ(field(l1, "open", "raidtype"), "1");
    EXPECT_EQ(field(l1, "open", "mixport"), "1");
    EXPECT_EQ(field(l1, "open", "maxlrep"), "1");
    EXPECT_EQ(field(l1, "open", "wwn"), "50060e801051e9b0");  // r = 20123, k = 77 - 0
    // No inquiry layer yet: the device is still used, as after a failed inquiry.
    EXPECT_NE(r.err.find("klivread: skipped for failed inquiry.:/dev/sim/64015-01ff"), std::string::npos);
    EXPECT_EQ(field(l0, "open", "vendor"), "0");
}

TEST_F(Klivread, RefusedDevices) {
    struct Case {
        const char *dev;
        const char *rc;
        const char *msg;
    } cases[] = {
        {"/dev/sim/64015-0100", "-8", "klivread():this device is not a command device.:/dev/sim/64015-0100"},
        {"/dev/sim/64015-0999", "-19", "klivread():cannot open command device:/dev/sim/64015-0999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dev);
        Result r = drv(std::string("unit ") + c.dev + " -- open 0");
        EXPECT_EQ(field(r.out, "open", "rc"), c.rc);
        EXPECT_EQ(field(r.out, "open", "fd"), "closed");
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
    }
}

// A second open of an open unit gives the floating address back first.
TEST_F(Klivread, ReopenReleasesFloatingAddress) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 read 0 0");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = ctl("log").out;
    size_t rel = log.find("release serial=64015 lba=36864");
    ASSERT_NE(rel, std::string::npos) << log;
    size_t second_ident = log.find("cdb=28000000f000", log.find("cdb=28000000f000") + 1);
    EXPECT_LT(rel, second_ident);
}

TEST_F(Klivread, TestReadKeepsBlock) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 cmd 0 32 ldev=0x100 flags=0x20 close 0 testread 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "testread", "lba"), "0x9000");
    EXPECT_EQ(r.out.find("testread none"), std::string::npos) << r.out << r.err;
}
