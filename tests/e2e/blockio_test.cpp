// Block I/O of command devices: retries, slow replies, port flags, address release.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmdblk_fixture.h"
#include "harness.h"

using namespace e2e;

class Blockio : public SimFixture {};

const std::string SHOWPAIR = " cmd 0 32 ldev=0x100 flags=0x20";

TEST_F(Blockio, BusyIsRetriedThenSucceeds) {
    ASSERT_EQ(ctl("fault busy op=32 count=2").status, 0);
    Result r = drv(std::string("-t 300 unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
    EXPECT_EQ(count_of(r.err, "SCSI : Go to retry for BUSY status."), 2u) << r.err;
}

// A device that stays busy is given up when the command time-out has passed.
TEST_F(Blockio, EndlessBusyIsBounded) {
    NEED_DRIVEN_CLOCK();
    ASSERT_EQ(ctl("fault busy op=32").status, 0);
    Result r = drv_driven(std::string("-t 100 unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-19") << r.err;
    EXPECT_NE(r.err.find("SCSI : Gave up retrying for BUSY status after 1 sec."), std::string::npos) << r.err;
}

// The simulator holds the reply for 3.3 s, just over the 3 s that earn the
// warning.
TEST_F(Blockio, SlowReplyIsWarned) {
    NEED_DRIVEN_CLOCK();
    ASSERT_EQ(ctl("fault delay ms=3300 op=32 count=1").status, 0);
    Result r = drv_driven(std::string("unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
    EXPECT_NE(r.err.find("Warning : Spends 3 sec. on write()."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("on read()."), std::string::npos);
}

TEST_F(Blockio, PortFlagReadOncePerPort) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 portflag 0 0 portflag 0 0 portflag 0 10000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "portflag rc=0 flag=239"), 3u) << r.out;  // AL-PA 0xEF
    EXPECT_EQ(simlog("op=160 hdr=").size(), 1u);
}

TEST_F(Blockio, ReleaseOfFloatingAddresses) {
    Result r = drv(std::string("unit ") + CM + " unit " + WB_CM + " -- open 0 open 1 relall");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("relall 2"), std::string::npos);
    auto rel = simlog(" release ");
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_NE(rel[0].find("serial=64015 lba=36864"), std::string::npos);
    EXPECT_NE(rel[1].find("serial=420123 lba=36864"), std::string::npos);
    // The release block is written at the identification block with the address at 6..7.
    EXPECT_EQ(simlog("cdb=2a000000f00000000100 out=0000000000009000").size(), 2u);
}

TEST_F(Blockio, SimulatedEioSendsNothing) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 eio" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-19") << r.err;
    EXPECT_NE(r.err.find("klivgetportflag():This device is not for sending a command.:/dev/sim/64015-01ff"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(simlog(" io dev=").size(), 1u);  // the identification read only
}

// A port number above 31 is refused on a generation below 2 before anything
// is sent, host-group port numbers included.
TEST_F(Blockio, PortFlagPortCheck) {
    std::string gen1 = scenario("gen1.scn", "array 555\nfamily 01\ngen 1\nport 5 alpa=0xef\n"
                                            "ldev 0x10 cmddev\nlun 0x10 5 0 0\n");
    ASSERT_EQ(ctl("load " + gen1).status, 0);
    Result r = drv("unit /dev/sim/555-0010 -- open 0 portflag 0 10005 portflag 0 5");
    EXPECT_NE(r.out.find("portflag rc=-3 flag=-1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("portflag rc=0 flag=239"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("klivwrrd: Invalid port No. is used.("), std::string::npos) << r.err;
    EXPECT_EQ(simlog("op=160 hdr=").size(), 1u);
}

// A port-flag read the array refuses gives -35 with the unit's serial, the
// LDEV and the sense in the caller's block; the port is read again next time.
TEST_F(Blockio, PortFlagCheckConditionReturnsSense) {
    ASSERT_EQ(ctl("fault check op=160 count=1 key=5 asc=0x24").status, 0);
    Result r = drv(std::string("unit ") + CM + " -- open 0 portflag 0 0 portflag 0 0");
    std::istringstream in(r.out);
    std::string open, first, second;
    std::getline(in, open);
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(field(first, "portflag", "rc"), "-35") << r.out << r.err;
    EXPECT_EQ(field(first, "portflag", "flag"), "-1");
    std::string cc = field(first, "portflag", "cc");
    ASSERT_EQ(cc.size(), 96u) << first;
    EXPECT_EQ(cc.substr(0, 8), "0000fa0f");   // 464: serial 64015
    EXPECT_EQ(cc.substr(16, 4), "0000");      // 472: LDEV
    EXPECT_EQ(cc.substr(32, 6), "700005");    // 480: fixed-format sense, key 5
    EXPECT_EQ(cc.substr(56, 2), "24");        // ASC
    EXPECT_EQ(field(second, "portflag", "rc"), "0");
    EXPECT_EQ(field(second, "portflag", "flag"), "239");
}

// The release of a floating address fails its caller only when the array
// refuses it (-35, descriptor kept); a failed write closes the descriptor.
TEST_F(Blockio, ReleaseFailures) {
    NEED_DRIVEN_CLOCK();
    struct Case {
        const char *fault;
        const char *rc;
        const char *fd;
    } cases[] = {
        {"fault check cdb=0x2a count=1", "-35", "open"},
        {"fault writefail", "0", "closed"},  // device error on every try
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(ctl("fault clear").status, 0);
        ASSERT_EQ(ctl(c.fault).status, 0);
        ctl("log clear");
        Result r = drv_driven(std::string("unit ") + CM + " -- open 0 rel 0");
        EXPECT_EQ(field(r.out, "rel", "rc"), c.rc) << r.out << r.err;
        EXPECT_EQ(field(r.out, "rel", "fd"), c.fd);
        EXPECT_NE(r.err.find("klivrelownlba():cannot write to command blk"), std::string::npos) << r.err;
        EXPECT_TRUE(simlog(" release ").empty());
    }
}
