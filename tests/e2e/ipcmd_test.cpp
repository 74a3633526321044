// IP command devices end to end: the client in a driver process against the
// array simulator's UDP front door.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../unit/udp_testutil.h"
#include "harness.h"

using namespace e2e;

namespace {

class IpCmd : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Sim> sim;
    int port = 0;

    void SetUp() override {
        sim = std::make_unique<Sim>(root, src("tests/fixtures/two-arrays.scn"), std::vector<std::string>{"-u", "0"});
        port = sim->udp_port();
        ASSERT_GT(port, 0) << sim->err();
    }
    void TearDown() override {
        if (sim) sim->stop();
    }
    std::string dev(int unit = -1) const {
        std::string n = "IPCMD-127.0.0.1-" + std::to_string(port);
        return unit < 0 ? n : n + "-" + std::to_string(unit);
    }
    Result ctl(const std::string &line) { return sim->ctl(line); }
    Result drv(std::vector<std::string> args, Env env = {}) {
        args.insert(args.begin(), bin("tests/progs/h11_ipdrv"));
        env["KLIVM_ROOT"] = root.path();
        if (!env.count("KLIVM_IPSCPORT")) env["KLIVM_IPSCPORT"] = std::to_string(udptest::free_port(AF_INET));
        return run(args, env);
    }
};

// Both arrays are identified through one UDP port (unit IDs 0 and 1) and a
// command block exchange runs with the held write sent together with its read.
TEST_F(IpCmd, IdentifiesUnitsAndRunsCommandBlocks) {
    Result r = drv({"unit", dev(), "unit", dev(1), "--", "open", "0", "open", "1", "cmd", "0", "32", "ldev=0x100"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("open rc=0 unit=0 serial=64015 lba=0x9000 raidtype=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open rc=0 unit=1 serial=420123 lba=0x9000 raidtype=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cmd rc=0 op=32"), std::string::npos) << r.out;
    std::string log = ctl("log").out;
    // one merged exchange for the SHOWPAIR write and its reply
    EXPECT_NE(log.find("unit=0 op=0x28 lba=0x9000 body=528 status=0x0 wtrd"), std::string::npos) << log;
    EXPECT_EQ(log.find("unit=0 op=0x2a lba=0x9000"), std::string::npos) << log;
}

TEST_F(IpCmd, InquiryRecordOfAnIpCommandDevice) {
    Result r = drv({"--", "inq", dev(), "inq", dev(1)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("inq vendor=KORVANE  product=OPEN-V-CM        serial=64015 ldev=511 port=CL1-A cmddev=1"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("serial=420123 ldev=127"), std::string::npos) << r.out;

    // The inquiry runs on the array's command device like any command: a
    // device that refuses it leaves no record.
    ASSERT_EQ(ctl("log clear").status, 0);
    ASSERT_EQ(ctl("fault check cdb=0x12 serial=64015 count=1").status, 0);
    r = drv({"--", "inq", dev(), "inq", dev()});
    EXPECT_NE(r.out.find("inq none\ninq vendor=KORVANE "), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sim->log("cdb=12").size(), 2u);
}

// Answers the exchange must not take: each is logged and the wait goes on,
// or the request ends in a time-out when no acceptable answer comes.
TEST_F(IpCmd, StrayAnswersAreDroppedAndTimeOutsEndTheExchange) {
    struct Case {
        const char *fault;
        const char *log;   // expected on standard error
        int rc;            // of "open"
    } cases[] = {
        {"stalefirst", "[Invalid incno]", 0},
        {"swap", "", 0},
        {"stale", "[Invalid incno]", -1},
        {"family", "[Invalid conmsg], rcv_sin_family = 0x0002, rcv_type = 0x000E", -1},
        {"type", "[Invalid conmsg], rcv_sin_family = 0x0002, rcv_type = 0x000D", -1},
        {"noanswer", "[Timeout for initiating IO]", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(ctl("ipfault clear").status, 0);
        ASSERT_EQ(ctl(std::string("ipfault ") + c.fault + " count=1").status, 0);
        Result r = drv({"-t", "100", "unit", dev(), "--", "open", "0"});
        if (c.rc == 0) {
            EXPECT_NE(r.out.find("open rc=0 unit=0 serial=64015"), std::string::npos) << r.out << r.err;
        } else {
            EXPECT_EQ(r.out.find("open rc=0"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("IP_SCSI Unknown Status."), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("CDB status: 0x0400"), std::string::npos) << r.err;
        }
        if (*c.log) {
            EXPECT_NE(r.err.find(c.log), std::string::npos) << r.err;
        }
    }
}

// A unit ID beyond the arrays is answered 0x30000: tried three times.
TEST_F(IpCmd, UnitBeyondTheArraysIsRetriedAsSelectionTimeout) {
    Result r = drv({"-t", "30", "--", "raw", dev(5), "61440", "1"});
    EXPECT_NE(r.out.find("rc=-1 errno=5"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "IP_SCSI : Selection Timeout."), 3u) << r.err;
}

TEST_F(IpCmd, BadNamesAndTheDescriptorTable) {
    Result r = drv({"--", "raw", "IPCMD-127.0.0.1", "61440", "1", "raw", dev(256), "61440", "1", "fds", dev()});
    EXPECT_NE(r.err.find("ip_scsi_open() : Invalid IPCMD(IPCMD-127.0.0.1)."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ip_scsi_open() : Invalid Unit_ID for IPCMD(" + dev(256) + ")."), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("fds opened=1023 first=-1024 last=-2 errno=22"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fds reopen=-1024"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ERROR:ip_sctl_open() [MAX fd(1023) over]"), std::string::npos);
}

}  // namespace
