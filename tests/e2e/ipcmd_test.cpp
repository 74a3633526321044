// IP command devices end to end: the client in a driver process against the
// array simulator's UDP front door.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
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
    // The driver on the simulator's clock, which stands still but for the
    // test's steps of step_ms: a time-out passes without being waited for.
    Result drv_driven(std::vector<std::string> args, int64_t step_ms = 100) {
        args.insert(args.begin(), bin("tests/progs/h11_ipdrv"));
        Env env{{"KLIVM_ROOT", root.path()}, {"KLIVM_IPSCPORT", std::to_string(udptest::free_port(AF_INET))}};
        return run_driven(*sim, args, env, step_ms, [&] { return std::vector<pid_t>{sim->pid()}; });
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

// The client's own port held by another process: the device does not
// open, and the log holds the bind's error record with the address and
// port that are in use.
TEST_F(IpCmd, ItsOwnPortInUseIsNamed) {
    const int own = udptest::free_port(AF_INET);
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)own);
    ASSERT_EQ(bind(holder, (sockaddr *)&a, sizeof a), 0);
    Result r = drv({"--", "inq", dev()}, {{"KLIVM_IPSCPORT", std::to_string(own)}});
    close(holder);
    EXPECT_EQ(r.out, "inq none\n");
    const servent *se = getservbyport(htons((uint16_t)own), "udp");
    const std::string port = se ? se->s_name : std::to_string(own);
    const std::string log = r.err;
    const size_t at = log.find("ERROR:ip_scsi_open() [scmcrepcr failed]\n");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("SysCall: bind\nWSAerr : 98(0x00000062) (Address already in use)\nErrInfo: Check 'IP "
                       "addr=0.0.0.0, port=" + port + "'\n", at),
              std::string::npos)
        << log;
}

TEST_F(IpCmd, InquiryRecordOfAnIpCommandDevice) {
    Result r = drv({"--", "inq", dev(), "inq", dev(1)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("inq vendor=KORVANE  product=EMU-A-CM         serial=64015 ldev=511 port=CL1-A cmddev=1"),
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
    NEED_DRIVEN_CLOCK();
    sim->manual();
    struct Case {
        const char *fault;
        const char *log;   // expected on standard error
        int rc;            // of "open"
        bool once = false; // the line is written once however many strays come
    } cases[] = {
        {"stalefirst", "[Invalid incno]", 0},
        {"flood", "[Invalid incno]", 0, true},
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
        Result r = drv_driven({"-t", "1000", "unit", dev(), "--", "open", "0"});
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
        if (c.once) {
            EXPECT_EQ(r.err.find(c.log), r.err.rfind(c.log)) << r.err;
        }
    }
}

// A unit ID beyond the arrays is answered 0x30000: tried three times.
TEST_F(IpCmd, UnitBeyondTheArraysIsRetriedAsSelectionTimeout) {
    Result r = drv({"-t", "1000", "--", "raw", dev(5), "61440", "1"});
    EXPECT_NE(r.out.find("rc=-1 errno=5"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "IP_SCSI : Selection Timeout."), 3u) << r.err;
}

// Names: the unit part in either base, and the three refusals with errno 2.
TEST_F(IpCmd, NamesGiveTheUnitOrTheReason) {
    struct Case {
        const char *name;
        int unit;          // -1: refused
        const char *why;   // the refusal's message head
    } cases[] = {
        {"IPCMD-192.0.2.10-31001", 0, nullptr},
        {"\\\\.\\IPCMD-192.0.2.10-31001-010", 10, nullptr},
        {"IPCMD-192.0.2.10-31001-0x1F", 31, nullptr},
        {"IPCMD-192.0.2.10-31001-", 0, nullptr},
        {"IPCMD-192.0.2.10-31001-256", -1, "Invalid Unit_ID for IPCMD"},
        {"IPCMD-192.0.2.10-31001--1", -1, "Invalid Unit_ID for IPCMD"},
        {"IPCMD-192.0.2.10-31001-1x", -1, "Invalid Unit_ID for IPCMD"},
        {"IPCMD-192.0.2.10", -1, "Invalid IPCMD"},
        {"IPCMD-192.0.2.10-", -1, "Invalid IPaddr/Port for IPCMD"},
        {"IPCMD-192.0.2.10-0", -1, "Invalid IPaddr/Port for IPCMD"},
        {"IPCMD-192.0.2.300-31001", -1, "Invalid IPaddr/Port for IPCMD"},
        {"PCMD-192.0.2.10-31001", -1, "Invalid IPCMD"},
    };
    std::vector<std::string> args{"--"};
    for (const Case &c : cases) args.insert(args.end(), {"name", c.name});
    Result r = drv(args);
    std::vector<std::string> lines;
    for (size_t s = 0, e; (e = r.out.find('\n', s)) != std::string::npos; s = e + 1) lines.push_back(r.out.substr(s, e - s));
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out << r.err;
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        if (c.unit >= 0) {
            EXPECT_EQ(lines[k], "name rc=0 unit=" + std::to_string(c.unit) + " errno=0");
        } else {
            EXPECT_EQ(lines[k], "name rc=-1 unit=-1 errno=2");
            EXPECT_NE(r.err.find(std::string("ip_scsi_open() : ") + c.why + "(" + c.name + ")."), std::string::npos)
                << r.err;
        }
    }
}

// A WT(RD) block travels with the next read; a second one replaces it and a
// plain write drops it, each with its warning.
TEST_F(IpCmd, HeldWriteSequences) {
    Result r = drv({"--", "blk", dev(), "61440", "r", "blk", dev(), "36864", "w32,w33,r,w32,w247,r"});
    // Held writes are reported done at once (the simulator refuses the empty
    // blocks themselves when they reach it).
    EXPECT_NE(r.out.find("blk r rc=512 errno=0\nblk w32 rc=512 errno=0\nblk w33 rc=512 errno=0\nblk r "),
              std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("blk w32 rc=512 errno=0\nblk w247 rc=512 errno=0\nblk r "), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.err, "IP_SCSI : WARNING [Duplicated WT(RD) due to be detected 'WT(RD) sequence after WT(RD)' ]."),
              1u)
        << r.err;
    EXPECT_EQ(count_of(r.err, "IP_SCSI : WARNING [Reset WT(RD) due to be detected 'WT only sequence after WT(RD)' ]."),
              1u)
        << r.err;
    std::string log = ctl("log").out;
    // w32 + w33 + r: one exchange carrying only the second block.
    EXPECT_EQ(count_of(log, "op=0x28 lba=0x9000 body=528 "), 1u) << log;
    EXPECT_EQ(count_of(log, "lba=36864 op=33 "), 1u) << log;
    EXPECT_EQ(count_of(log, "lba=36864 op=32 "), 0u) << log;
    // w32 + w247: the held block is dropped, the plain write goes at once;
    // the last read carries nothing but its CDB.
    EXPECT_EQ(count_of(log, "op=0x2a lba=0x9000 body=528 "), 1u) << log;
    EXPECT_EQ(count_of(log, "lba=36864 op=247 "), 1u) << log;
    EXPECT_EQ(count_of(log, "op=0x28 lba=0x9000 body=10 "), 1u) << log;
}

// The READ(10) on the wire: unit ID, block address and count, the resource
// group of KLIVM_IPCMDRGID and the retry mark in byte 6, a fresh incarnation
// number per request; the answer's data lands in the caller's buffer.
TEST_F(IpCmd, ReadCommandOnTheWire) {
    udptest::LoopPeer device(5);
    int cport = udptest::free_port(AF_INET);
    std::string name = "IPCMD-127.0.0.1-" + std::to_string(device.port) + "-5";
    Proc p({bin("tests/progs/h11_ipdrv"), "-t", "300", "--", "raw", name, "36864", "1", "raw1", name, "36864", "1"},
           {{"KLIVM_ROOT", root.path()}, {"KLIVM_IPSCPORT", std::to_string(cport)}, {"KLIVM_IPCMDRGID", "291"}});
    uint32_t incno[2] = {};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        uint8_t m[2048];
        int n = device.recv(m, sizeof m);
        ASSERT_EQ(n, 56 + 10);
        uint32_t type, blen;
        memcpy(&type, m + 32, 4);
        memcpy(&blen, m + 48, 4);
        memcpy(&incno[k], m + 52, 4);
        EXPECT_EQ(type, 6u);
        EXPECT_EQ(blen, 10u);
        const uint8_t want[10] = {0x28, 5, 0, 0, 0x90, 0, (uint8_t)(k ? 0x13 : 0x11), 0, 1, 0x23};
        EXPECT_EQ(std::vector<uint8_t>(m + 56, m + 66), std::vector<uint8_t>(want, want + 10));
        // The answer: GOOD with one block of data.
        uint8_t a[56 + 16 + 512] = {};
        memcpy(a, m, 56 + 16);
        uint32_t v = 14;
        memcpy(a + 32, &v, 4);
        v = 0;
        memcpy(a + 44, &v, 4);
        v = 16 + 512;
        memcpy(a + 48, &v, 4);
        for (int i = 0; i < 512; i++) a[72 + i] = (uint8_t)(0xA0 + k);
        device.send_to(cport, a, sizeof a);
    }
    EXPECT_EQ(incno[1], incno[0] + 1);
    ASSERT_TRUE(wait_for([&] { return !p.alive(); }));
    std::string out = p.out();
    EXPECT_NE(out.find("rc=512 errno=0 head=a0a0a0a0a0a0a0a0"), std::string::npos) << out << p.err();
    EXPECT_NE(out.find("rc=512 errno=0 head=a1a1a1a1a1a1a1a1"), std::string::npos) << out << p.err();
    EXPECT_NE(p.err().find("KLIVM_IPCMDRGID has been set to '291', this instance will be performed on RAID Box Mode."),
              std::string::npos)
        << p.err();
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
