// The array simulator as a separate process, driven through the device socket
// (simdev_io) and its control client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"
#include "platform/byteorder.h"
#include "platform/identblk.h"
#include "platform/scsiexec.h"
#include "platform/simdev.h"

using namespace e2e;
using Bytes = std::vector<uint8_t>;

namespace {

const char *CM = "/dev/sim/64015-01ff";
const char *CM_ALT = "/dev/sim/64015-01ff.1";
const char *VOL = "/dev/sim/64015-0100";
const char *WB_CM = "/dev/sim/420123-007f";
constexpr uint32_t IDENT = 61441;

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class Sim : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Proc> sim;
    std::string dev, ctlp, state;

    void SetUp() override {
        dev = root.file("dev.sock");
        ctlp = root.file("ctl.sock");
        state = root.file("sim.state");
        start(true);
    }
    void TearDown() override {
        if (sim) sim->stop();
    }
    void start(bool with_scenario) {
        std::vector<std::string> argv{bin("sim/arraysim"), "-d", dev, "-c", ctlp, "-S", state};
        if (with_scenario) {
            argv.push_back("-s");
            argv.push_back(src("tests/fixtures/two-arrays.scn"));
        }
        sim = std::make_unique<Proc>(argv, Env{{"KLIVM_ROOT", root.path()}});
        ASSERT_TRUE(wait_for([&] { return exists(ctlp) && exists(dev); })) << sim->err();
        setenv("KLIVM_SIM", dev.c_str(), 1);
    }
    Result ctl(const std::string &line) {
        std::vector<std::string> argv{bin("sim/arraysimctl"), "-c", ctlp};
        size_t s = 0;
        while (s < line.size()) {
            size_t e = line.find(' ', s);
            if (e == std::string::npos) e = line.size();
            argv.push_back(line.substr(s, e - s));
            s = e + 1;
        }
        return run(argv);
    }

    // One READ(10) or WRITE(10); returns simdev_io's result, the request in r.
    int rw(const char *device, bool write, uint32_t lba, Bytes &data, simdev_req_t &r, uint32_t tmo = 5000) {
        r = simdev_req_t{};
        scsi_cdb_rw10(r.cdb, write, lba, uint16_t(data.size() / 512));
        r.cdb_len = 10;
        r.dir = write ? SIMDEV_DIR_OUT : SIMDEV_DIR_IN;
        r.data = data.data();
        r.data_len = uint32_t(data.size());
        r.timeout_ms = tmo;
        return simdev_io(device, &r);
    }
    Bytes read_block(const char *device, uint32_t lba, int *status = nullptr) {
        Bytes b(512);
        simdev_req_t r;
        EXPECT_EQ(0, rw(device, false, lba, b, r)) << strerror(r.transport_err);
        if (status) *status = r.status;
        else EXPECT_EQ(0, r.status);
        return b;
    }
    uint16_t ident_lba(const char *device, int inst) {
        Bytes b = read_block(device, uint32_t(int(IDENT) + inst));
        return ident_cmdlba(b.data());
    }
    // Writes a device block and reads the reply back; status of the read.
    int exchange(const char *device, uint32_t lba, const Bytes &blk, Bytes &reply, simdev_req_t &r) {
        Bytes w = blk;
        EXPECT_EQ(0, rw(device, true, lba, w, r));
        if (r.status) return r.status;
        reply.assign(512, 0);
        EXPECT_EQ(0, rw(device, false, lba, reply, r));
        return r.status;
    }
};

// 8-byte address header: port, target, LU, MU, flags, opcode, LDEV.
Bytes addr_block(int port, int target, int lu, int flags, int opcode, int ldev) {
    Bytes b(512, 0);
    b[0] = uint8_t((port & 0x3F) | ((lu >> 8) & 3) << 6);
    b[1] = uint8_t(target);
    b[2] = uint8_t(lu);
    b[4] = uint8_t(flags | 0x40);
    b[5] = uint8_t(opcode);
    bo::put_be16(&b[6], uint32_t(ldev));
    return b;
}

TEST_F(Sim, IdentificationBlockPerInstance) {
    Bytes b = read_block(CM, IDENT + 3);
    EXPECT_EQ(std::string((char *)b.data()), "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE 01");
    EXPECT_EQ(b[44], 0);
    const uint8_t serial[12] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF6, 0xF4, 0xF0, 0xF1, 0xF5};
    EXPECT_EQ(0, memcmp(&b[48], serial, 12));
    EXPECT_EQ(b[62], 8);
    EXPECT_EQ(b[63], 3);
    EXPECT_EQ(bo::get_be16(&b[64]), 0x5001u);
    EXPECT_EQ(b[104], 0);      // port, target, LUN (low byte first) of the command device
    EXPECT_EQ(b[105], 0);
    EXPECT_EQ(b[106], 0);
    EXPECT_EQ(b[116], 0xEF);   // AL-PA of port 0
    EXPECT_EQ(b[117], 0x80);
    EXPECT_EQ(bo::get_be16(&b[118]), 0x9000u);
    EXPECT_EQ(b[121], 5);
    EXPECT_EQ(b[122], 0);
    EXPECT_EQ(bo::get_be16(&b[124]), 256u);
    EXPECT_EQ(bo::get_be16(&b[126]), 65280u);
    EXPECT_EQ(bo::get_be16(&b[130]), 2048u);
    EXPECT_EQ(b[132], 4);
    EXPECT_EQ(b[133], 3);
    EXPECT_EQ(bo::get_be16(&b[134]), 255u);
    EXPECT_EQ(bo::get_be16(&b[178]), 2u);  // one instance uses the array
    EXPECT_EQ(bo::get_be16(&b[180]) - bo::get_be16(&b[178]) - 1, 0u);  // attached, as the host computes it
    EXPECT_EQ(bo::get_be16(&b[182]), 1u);
    EXPECT_EQ(std::string((char *)&b[220], 9), "SYSA64015");
    EXPECT_EQ(bo::get_be16(&b[256]), 4u);  // SSID table from 256 for 65280 / 256
    EXPECT_EQ(bo::get_be16(&b[256 + 2 * 127]), 4u + 127);

    // The same instance keeps its address, also through the alternate path;
    // no instance number (block 61440) gets an address of its own.
    EXPECT_EQ(ident_lba(CM_ALT, 3), 0x9000);
    EXPECT_EQ(ident_lba(CM, -1), 0x9001);
    Bytes alt = read_block(CM_ALT, IDENT + 3);
    EXPECT_EQ(alt[104], 1);
    EXPECT_EQ(alt[116], 0xE8);
    Bytes second = read_block("/dev/sim/64015-01fe", IDENT + 3);
    EXPECT_EQ(second[117], 0x90);
    EXPECT_EQ(second[106], 7);

    Bytes wb = read_block(WB_CM, IDENT);
    EXPECT_EQ(std::string((char *)wb.data()), "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE WB");
    EXPECT_EQ(wb[121], 7);
    EXPECT_EQ(wb[122], 1);     // mixed ports
    EXPECT_EQ(wb[142], 1);     // partitions, partition 0 allowed
    EXPECT_EQ(wb[144], 0x80);
    EXPECT_EQ(bo::get_be16(&wb[118]), 0x9000u);  // addresses are per array
}

// SSID table placement as the host reads it, with the defaults for 0.
TEST_F(Sim, SsidTableLayout) {
    root.write("ssid.scn",
               "array 1\nmaxldev 0\nldevs-per-ssid 0\nldev 1 cmddev\nlun 1 0 0 0\n"
               "array 2\nmaxldev 100\nldevs-per-ssid 10\nldev 1 cmddev\nlun 1 0 0 0\n"
               "array 3\nmaxldev 1024\nldevs-per-ssid 64\nssid-base 0x100\nldev 1 cmddev\nlun 1 0 0 0\n");
    ASSERT_EQ(0, ctl("load " + root.file("ssid.scn")).status);
    struct {
        const char *dev;
        unsigned at, count, base;
    } cases[] = {
        {"/dev/sim/1-0001", 72, 16, 4},     // 0 and 0 are 1024 and 64
        {"/dev/sim/2-0001", 256, 10, 4},    // ceil(100 / 10)
        {"/dev/sim/3-0001", 72, 16, 0x100},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.dev);
        Bytes b = read_block(c.dev, IDENT);
        for (unsigned i = 0; i < c.count; ++i) EXPECT_EQ(bo::get_be16(&b[c.at + 2 * i]), c.base + i) << i;
        EXPECT_EQ(bo::get_be16(&b[c.at + 2 * c.count]), 0u);
        if (c.at == 72) {
            EXPECT_EQ(bo::get_be16(&b[256]), 0u);
        }
    }
}

TEST_F(Sim, ReleaseGivesTheAddressBack) {
    EXPECT_EQ(ident_lba(CM, 0), 0x9000);
    EXPECT_EQ(ident_lba(CM, 1), 0x9001);
    Bytes rel(512, 0);
    rel[6] = 0x90;
    rel[7] = 0x00;
    simdev_req_t r;
    ASSERT_EQ(0, rw(CM, true, IDENT + 0, rel, r));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(ident_lba(CM, 5), 0x9000);  // the freed address is handed out again
    EXPECT_EQ(ident_lba(CM, 1), 0x9001);
    EXPECT_NE(ctl("log").out.find("release serial=64015 lba=36864"), std::string::npos);
}

TEST_F(Sim, GetldevWithHeaderEcho) {
    uint16_t lba = ident_lba(CM, 0);
    Bytes reply;
    simdev_req_t r;
    // A volume behind port 0, target 0, LUN 1.
    ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, 1, 0x20, 160, 0), reply, r));
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(reply[2], 1);
    EXPECT_EQ(reply[4], 0x60);
    EXPECT_EQ(reply[5], 0xFF);
    const uint8_t *p = &reply[8];
    EXPECT_EQ(bo::get_be16(p), 1u);
    EXPECT_EQ(bo::get_be16(p + 2), 0x100u);
    EXPECT_EQ(p[258], 0xEF);
    EXPECT_EQ(bo::get_be16(p + 276 + 2), 0u);  // 2097152 blocks
    EXPECT_EQ(bo::get_be16(p + 276), 0x20u);

    // Without a target (byte 1 = 0xFF, as every port without address
    // conversion sends) the volume is found by port and LU alone; each answer
    // carries the port's AL-PA; an empty address answers a count of 0. LU 0
    // without a target is the port-flag read: no LDEV, whatever sits there.
    struct {
        int port, lu;
        unsigned count, ldev, alpa;
    } none[] = {{1, 0, 0, 0, 0xE8}, {1, 7, 1, 0x1fe, 0xE8}, {0, 2, 1, 0x101, 0xEF}, {1, 3, 0, 0, 0xE8}};
    for (auto &c : none) {
        SCOPED_TRACE(c.lu);
        ASSERT_EQ(0, exchange(CM, lba, addr_block(c.port, 0xFF, c.lu, 0, 160, 0), reply, r));
        EXPECT_EQ(reply[1], 0xFF);
        EXPECT_EQ(bo::get_be16(&reply[8]), c.count);
        EXPECT_EQ(bo::get_be16(&reply[10]), c.ldev);
        EXPECT_EQ(reply[8 + 258], c.alpa);
    }
    ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, 9, 0, 160, 0), reply, r));
    EXPECT_EQ(bo::get_be16(&reply[8]), 0u);

    // Mixed ports: the 12-byte header with host group 3 on port 2.
    uint16_t wlba = ident_lba(WB_CM, 0);
    Bytes x(512, 0);
    x[1] = 0;
    x[2] = 5;
    x[4] = 0x50;
    x[5] = 160;
    x[9] = 4;   // host group + 1
    x[11] = 2;  // port
    ASSERT_EQ(0, exchange(WB_CM, wlba, x, reply, r));
    EXPECT_EQ(0, memcmp(&reply[8], &x[8], 4));
    EXPECT_EQ(reply[4], 0x50);
    EXPECT_EQ(reply[5], 0xFF);
    EXPECT_EQ(bo::get_be16(&reply[12]), 1u);
    EXPECT_EQ(bo::get_be16(&reply[14]), 0x20u);
    EXPECT_EQ(bo::get_be16(&reply[12 + 268]), 5u);
}

TEST_F(Sim, ShowpairAndRefusals) {
    uint16_t lba = ident_lba(CM, 0);
    Bytes reply;
    simdev_req_t r;
    // Flags 0x10 (reserved for the 12-byte header) come back clear in the 8-byte one.
    ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, 0, 0x30, 32, 0x101), reply, r));
    EXPECT_EQ(reply[4], 0x60);
    EXPECT_EQ(reply[5], 0xFF);
    EXPECT_EQ(bo::get_be16(&reply[6]), 0x101u);
    EXPECT_EQ(reply[8 + 0], 0);        // simplex
    EXPECT_EQ(reply[8 + 2], reply[7]); // the byte the host compares with header byte 7
    EXPECT_EQ(reply[8 + 6 + 11], 0xF5);
    EXPECT_EQ(std::string((char *)&reply[8 + 60], 12), "EMU-A       ");

    // Refusals: check condition, fixed-format sense, key 5, status bytes at 20..23.
    struct Case {
        const char *what;
        Bytes blk;
        bool at_write;
        uint16_t ssb1, ssb2;
    } cases[] = {
        {"unknown LDEV", addr_block(0, 0, 0, 0x20, 32, 0x555), false, 0xB982, 0},
        {"unknown port", addr_block(9, 0xFF, 0, 0, 160, 0), false, 0xB983, 0},
        {"unknown opcode", addr_block(0, 0, 0, 0, 99, 0), true, 0xB980, 99},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes w = c.blk;
        ASSERT_EQ(0, rw(CM, true, lba, w, r));
        if (!c.at_write) {
            EXPECT_EQ(0, r.status);
            Bytes rd(512);
            ASSERT_EQ(0, rw(CM, false, lba, rd, r));
        }
        ASSERT_EQ(2, r.status);
        ASSERT_EQ(24, r.sense_len);
        EXPECT_EQ(wire_bytes(r.sense)[0], 0x70);
        EXPECT_EQ(wire_bytes(r.sense)[2], 5);
        EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 20), c.ssb1);
        EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 22), c.ssb2);
    }

    // A write-only opcode is taken and recorded; reading it back is refused.
    Bytes p(512, 0);
    p[0] = 5;  // sub-code
    p[5] = 247;
    p[8] = 0xAB;
    ASSERT_EQ(0, rw(CM, true, lba, p, r));
    EXPECT_EQ(0, r.status);
    EXPECT_NE(ctl("state").out.find("recorded op=247 ldev=0 payload=ab"), std::string::npos);
    // Nothing written at a default address yet: nothing to answer.
    Bytes rd(512);
    ASSERT_EQ(0, rw(CM, false, 0x8001, rd, r));
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 20), 0xB981u);
    // Outside the command block addresses.
    ASSERT_EQ(0, rw(CM, false, 100, rd, r));
    EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 20), 0xB984u);
}

TEST_F(Sim, LogHoldsExactBytes) {
    ASSERT_EQ(0, ctl("log clear").status);
    uint16_t lba = ident_lba(CM, 2);
    Bytes reply;
    simdev_req_t r;
    ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, 1, 0, 160, 0), reply, r));
    std::string log = ctl("log").out;
    EXPECT_NE(log.find("io dev=/dev/sim/64015-01ff cdb=28000000f00300000100 out=- status=0"), std::string::npos) << log;
    EXPECT_NE(log.find("blk serial=64015 lba=36864 op=160 hdr=0000010040a00000 payload=0000"), std::string::npos)
        << log;
    EXPECT_NE(log.find("cdb=2a000000900000000100 out=0000010040a00000"), std::string::npos) << log;
    // Nothing else was sent.
    size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, 4u) << log;

    // An unknown device answers ENXIO and is logged too.
    Bytes b(512);
    EXPECT_EQ(-1, rw("/dev/sim/1-0000", false, 0, b, r));
    EXPECT_EQ(ENXIO, r.transport_err);
    EXPECT_EQ(0, simdev_open(CM));
    EXPECT_EQ(-1, simdev_open("/dev/sim/nope"));
    EXPECT_EQ(ENXIO, errno);
}

TEST_F(Sim, FaultKinds) {
    uint16_t lba = ident_lba(CM, 0);
    Bytes rd(512);
    simdev_req_t r;
    auto fault = [&](const std::string &f) { ASSERT_EQ(0, ctl("fault " + f).status) << f; };

    // BUSY twice for opcode 160 only: identification reads pass untouched.
    fault("busy serial=64015 op=160 count=2");
    EXPECT_EQ(ident_lba(CM, 0), lba);
    Bytes w = addr_block(0, 0, 1, 0, 160, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, rw(CM, true, lba, w, r));
        EXPECT_EQ(8, r.status);
    }
    ASSERT_EQ(0, rw(CM, true, lba, w, r));
    EXPECT_EQ(0, r.status);

    // QUEUE FULL on one path only.
    fault("qfull dev=/dev/sim/64015-01ff.1 count=1");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(0, rw(CM_ALT, false, lba, rd, r));
    EXPECT_EQ(0x28, r.status);

    // UNIT ATTENTION once.
    fault("ua serial=64015");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(6, wire_bytes(r.sense)[2] & 0x0F);
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);

    // Check condition with given sense bytes, and one built from its parts.
    fault("check serial=64015 count=1 sense=70000b0000000006000000004e00");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(2, r.status);
    ASSERT_EQ(14, r.sense_len);
    EXPECT_EQ(wire_bytes(r.sense)[2], 0x0B);
    EXPECT_EQ(wire_bytes(r.sense)[12], 0x4E);
    fault("check serial=64015 count=1 key=5 asc=0x20 ssb=2e11,0001");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 20), 0x2E11u);
    EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 22), 0x0001u);

    // Wrong header echo: byte 5 of the reply changes.
    fault("badecho serial=64015 count=1");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(rd[5], 0x00);
    fault("badecho serial=64015 count=1 byte=1");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(rd[1], 0xFF);
    EXPECT_EQ(rd[5], 0xFF);

    // Echo: the READ of a held block of that opcode returns the block as
    // written with byte 5 = 0xFF; the write and other opcodes pass untouched.
    fault("echo op=247 count=1");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));  // the held block is still 160's
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(rd[5], 0xFF);
    EXPECT_EQ(ident_lba(CM, 0), lba);
    Bytes e(512, 0);
    e[0] = 0x11, e[4] = 0x22, e[5] = 247, e[6] = 0x01, e[7] = 0x02, e[8] = 0x5A, e[511] = 0xA5;
    Bytes ew = e;
    ASSERT_EQ(0, rw(CM, true, lba, ew, r));
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    e[5] = 0xFF;
    EXPECT_EQ(rd, e);
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));  // used up: a write-only opcode is refused at the read
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(bo::get_be16(wire_bytes(r.sense) + 20), 0xB980u);
    fault("echo count=1 byte=4 value=0x12");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(rd[4], 0x12);
    EXPECT_EQ(rd[5], 247);

    // Failing open, read and write.
    fault("openfail dev=/dev/sim/64015-01ff count=1");
    EXPECT_EQ(-1, simdev_open(CM));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(0, simdev_open(CM));
    fault("readfail serial=64015 count=1");
    ASSERT_EQ(0, rw(CM, true, lba, w, r));  // writes pass
    EXPECT_EQ(-1, rw(CM, false, lba, rd, r));
    EXPECT_EQ(EIO, r.transport_err);
    fault("writefail serial=64015 count=1");
    EXPECT_EQ(-1, rw(CM, true, lba, w, r));
    EXPECT_EQ(EIO, r.transport_err);

    // Delayed answer and no answer.
    fault("delay serial=64015 ms=700 count=1");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(650));
    fault("noanswer serial=64015 count=1");
    EXPECT_EQ(-1, rw(CM, false, lba, rd, r, 500));
    EXPECT_EQ(ETIMEDOUT, r.transport_err);
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));  // the simulator still serves others
    EXPECT_EQ(0, r.status);

    // Faults of another array do not touch this one; listing and clearing.
    fault("busy serial=420123");
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    EXPECT_NE(ctl("faults").out.find("busy serial=420123"), std::string::npos);
    ASSERT_EQ(0, ctl("fault clear").status);
    EXPECT_EQ("", ctl("faults").out);
    EXPECT_EQ(1, ctl("fault bogus").status);
}

TEST_F(Sim, StateSurvivesRestart) {
    uint16_t lba = ident_lba(CM, 4);
    Bytes w = addr_block(0, 0, 0, 0x20, 32, 0x100);
    simdev_req_t r;
    ASSERT_EQ(0, rw(CM, true, lba, w, r));
    ASSERT_EQ(0, sim->stop());
    start(false);  // from the state file alone
    // The block written before the restart is still held and answers.
    Bytes rd(512);
    ASSERT_EQ(0, rw(CM, false, lba, rd, r));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(bo::get_be16(&rd[6]), 0x100u);
    EXPECT_EQ(ident_lba(CM, 4), lba);
    EXPECT_EQ(ident_lba(CM, 6), lba + 1);

    // save and load through the control socket
    std::string copy = root.file("copy.state");
    ASSERT_EQ(0, ctl("save " + copy).status);
    // A scenario loaded again keeps the addresses the host's instances hold.
    ASSERT_EQ(0, ctl("load " + src("tests/fixtures/two-arrays.scn")).status);
    EXPECT_EQ(ident_lba(CM, 6), lba + 1);
    EXPECT_EQ(ident_lba(CM, 9), lba + 2);
    ASSERT_EQ(0, ctl("load " + copy).status);
    EXPECT_EQ(ident_lba(CM, 6), lba + 1);
}

// An LU of three LDEVs beside LUs of one; a pair whose two halves, each kept
// by its own array, come to disagree as after a link failure.
TEST_F(Sim, LuLdevListsAndPairHalves) {
    root.write("halves.scn",
               "array 64015\nport 0\nldev 0x1ff cmddev\nldev 0x100\nldev 0x101\nldev 0x102\nldev 0x110\n"
               "lun 0x1ff 0 0 0\nlun 0x100 0 0 1\nlun 0x110 0 0 2\nlu-ldevs 0 0 1 0x100 0x101 0x102\n"
               "pair 0x110 64016 0x200\n"   // its S-VOL's array comes later
               "array 64016\nport 1\nldev 0x2ff cmddev\nldev 0x200\nlun 0x2ff 1 0 0\nlun 0x200 1 0 1\n");
    ASSERT_EQ(0, ctl("load " + root.file("halves.scn")).status) << ctl("load " + root.file("halves.scn")).out;
    const char *scm = "/dev/sim/64016-02ff";
    uint16_t lba = ident_lba(CM, 0), slba = ident_lba(scm, 0);
    Bytes reply;
    simdev_req_t r;
    struct {
        int lu;
        std::vector<unsigned> ldevs;
    } lus[] = {{1, {0x100, 0x101, 0x102}}, {2, {0x110}}};
    for (auto &c : lus) {
        ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, c.lu, 0, 160, 0), reply, r));
        ASSERT_EQ(bo::get_be16(&reply[8]), c.ldevs.size()) << c.lu;
        for (size_t k = 0; k < c.ldevs.size(); k++) EXPECT_EQ(bo::get_be16(&reply[10 + 2 * k]), c.ldevs[k]);
    }
    // The header's LDEV picks one LDEV of the LU; one the LU lacks picks its own.
    for (unsigned want : {0x101u, 0x102u, 0x100u}) {
        ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, 1, 0, 32, want == 0x100 ? 0x110 : int(want)), reply, r));
        EXPECT_EQ(bo::get_be16(&reply[6]), want);
    }
    // status, S-VOL bit, the P-VOL's LDEV of each half
    auto half = [&](bool svol) {
        EXPECT_EQ(0, svol ? exchange(scm, slba, addr_block(1, 0, 1, 0, 32, 0), reply, r)
                          : exchange(CM, lba, addr_block(0, 0, 2, 0, 32, 0), reply, r));
        return std::to_string(reply[8]) + " " + std::to_string(reply[9]) + " " +
               std::to_string(bo::get_be16(&reply[8 + 92]));
    };
    EXPECT_EQ(half(false), "2 0 272");
    EXPECT_EQ(half(true), "2 128 272");
    ASSERT_EQ(0, ctl("pair half set 64015 0x110 status=psue").status);
    EXPECT_EQ(half(false), "6 0 272");
    EXPECT_EQ(half(true), "2 128 272");
    ASSERT_EQ(0, ctl("pair half set 64016 0x200 partner=64015:0x100").status);
    EXPECT_EQ(half(true), "2 128 256");
    const std::string halves = ctl("halves").out;
    EXPECT_NE(halves.find("half 64015 pvol 272 64016 512 mu=0 kind=rc status=6 "), std::string::npos) << halves;
    EXPECT_NE(halves.find("half 64016 svol 512 64015 256 mu=0 kind=rc status=2 "), std::string::npos) << halves;
    // The state keeps each half and each LU's list.
    std::string copy = root.file("copy.state");
    ASSERT_EQ(0, ctl("save " + copy).status);
    ASSERT_EQ(0, ctl("load " + copy).status);
    EXPECT_EQ(ctl("halves").out, halves);
    EXPECT_EQ(half(true), "2 128 256");
    ASSERT_EQ(0, exchange(CM, lba, addr_block(0, 0, 1, 0, 160, 0), reply, r));
    EXPECT_EQ(bo::get_be16(&reply[8]), 3u);
    // A pair control sets both halves alike again; one half can go alone.
    ASSERT_EQ(0, ctl("pair half set 64016 0x200 partner=64015:0x110").status);
    ASSERT_EQ(0, ctl("pair set 64015 0x110 status=pair").status);
    EXPECT_EQ(half(false), "2 0 272");
    EXPECT_EQ(half(true), "2 128 272");
    ASSERT_EQ(0, ctl("pair half del 64016 0x200").status);
    EXPECT_EQ(half(true), "0 0 512");   // simplex
    EXPECT_EQ(half(false), "2 0 272");
    ASSERT_EQ(0, ctl("pair half add 64016 svol 0x200 64015 0x110 status=psue").status);
    EXPECT_EQ(half(true), "6 128 272");
    for (const char *bad : {"pair half set 64015 0x999 status=psue", "pair half set 64015 0x110 partner=64015",
                            "pair half set 64015 0x110 sstatus=pair", "pair half add 64016 svol 0x777 64015 0x110",
                            "pair half add 64016 xvol 0x200 64015 0x110", "pair half del 99 0x110"}) {
        Result res = ctl(bad);
        EXPECT_EQ(1, res.status) << bad;
        EXPECT_EQ(res.err.rfind("arraysimctl: ", 0), 0u) << bad << res.err;
    }
}

TEST_F(Sim, DeviceListing) {
    simdev_dev_t d[16];
    int n = simdev_list(d, 16);
    ASSERT_EQ(7, n);
    EXPECT_STREQ(d[0].name, CM);
    EXPECT_EQ(d[0].flags, SIMDEV_F_CMDDEV);
    EXPECT_EQ(d[1].port, 1);
    EXPECT_STREQ(d[3].name, VOL);
    EXPECT_EQ(d[3].ldev, 0x100);
    EXPECT_EQ(d[3].lun, 1);
    EXPECT_EQ(d[3].flags, 0);
    EXPECT_EQ(d[6].serial, 420123u);
    EXPECT_EQ(d[6].hostgroup, 3);
    EXPECT_EQ(d[5].hostgroup, 0xFFFF);

    // Volumes keep what is written to them.
    Bytes w(1024, 0x5A);
    simdev_req_t r;
    ASSERT_EQ(0, rw(VOL, true, 10, w, r));
    Bytes rd(1024);
    ASSERT_EQ(0, rw(VOL, false, 10, rd, r));
    EXPECT_EQ(rd, w);
}

TEST(SimScenario, RefusedScenarios) {
    TempRoot root;
    struct Case {
        const char *text;
        const char *msg;
    } cases[] = {
        {"family 01\n", "line 1: 'family' before any array line"},
        {"array 1\nfamily 02\n", "line 2: family is 01 or WB"},
        {"array 1\nlun 5 0 0 0\n", "line 2: LDEV 5 is not defined"},
        {"array 1\nldev 1\nlun 1 0 0 0\nlun 1 0 0 0\n", "line 4: LUN path defined twice"},
        {"array 1\narray 1\n", "line 2: array 1 defined twice"},
        {"array 1\nmaxkliv 256\n", "line 2: bad maxkliv '256'"},
        {"array 1\nbogus 1\n", "line 2: unknown setting 'bogus'"},
        {"array 1\nldev 1\nlu-ldevs 0 0 0 1\n", "line 3: no LUN path at that address"},
        {"array 1\nldev 1\nldev 2\nlun 1 0 0 0\nlu-ldevs 0 0 0 2 1\n", "line 5: the LU's own LDEV comes first"},
        {"array 1\nldev 1\nlun 1 0 0 0\nlu-ldevs 0 0 0 1 7\n", "line 4: LDEV 7 is not defined"},
        {"array 1\nldev 1\nlun 1 0 0 0\nlu-ldevs 0 0 0 1 1\n", "line 4: LDEV 1 listed twice"},
        {"array 1\nldev 1 cmddev\nldev 2\nlun 1 0 0 0\nlu-ldevs 0 0 0 1 2\n", "line 5: a command device is one LDEV"},
        {"array 1\nldev 1\nlun 1 0 0 0\nlu-ldevs 0 0 0\n", "line 4: lu-ldevs <port>"},
        {"array 1\nhalf xvol 1 2 3\n", "line 2: half pvol <ldev>"},
        {"array 1\nhalf svol 1 2 3 sstatus=psue\n", "line 2: sstatus belongs to pair lines"},
        {"array 1\nhalf svol 1 2 3\nhalf svol 1 2 4\n", "line 3: half of LDEV 1 defined twice"},
        {"array 1\nhalf pvol 1 2 3 status=bad\n", "line 2: bad status bad"},
        {"array 1\ncopytime -1\n", "line 2: copytime <ms>"},
        {"array 1\nctgids rc=256\n", "line 2: ctgids [rc=<0..255>]"},
        {"array 1\nctgids bitmap=maybe\n", "line 2: ctgids [rc=<0..255>]"},
        {"array 1\nguard 1 bsc=300\n", "line 2: bad value of bsc"},
        {"array 1\nguard 1 stlba=0x1000000000000\n", "line 2: bad value of stlba"},
        {"array 1\nguard 1 colour=red\n", "line 2: bad option colour"},
        {"array 1\npairinfo 1 markerhex=4100\n", "line 2: markerhex: at most 31 bytes in hex, none 0"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        root.write("bad.scn", c.text);
        Result res = run({bin("sim/arraysim"), "-s", root.file("bad.scn"), "-d", root.file("d"), "-c", root.file("c")});
        EXPECT_EQ(1, res.status);
        EXPECT_NE(res.err.find(c.msg), std::string::npos) << res.err;
    }
    Result u = run({bin("sim/arraysim"), "-x"});
    EXPECT_EQ(2, u.status);
    EXPECT_NE(u.err.find("usage: arraysim"), std::string::npos);
}

// ---- Pair orders ----

const char *const PAIR_SCN =
    "array 64015\nldev 0x1ff cmddev\nldev 0x100\nldev 0x101\nlun 0x1ff 0 0 0\nlun 0x100 0 0 1\nlun 0x101 0 0 2\n"
    "array 64016\nldev 0x2ff cmddev\nldev 0x200\nldev 0x201\nlun 0x2ff 1 0 0\nlun 0x200 1 0 1\nlun 0x201 1 0 2\n"
    "journal 3 num=1 ldev=0x201\nldev-rsgid 0x201 5\n";
const char *const CM_A = "/dev/sim/64015-01ff", *const CM_B = "/dev/sim/64016-02ff";

void put_serial12(uint8_t *p, uint32_t v) {
    for (int i = 11; i >= 0; --i, v /= 10) p[i] = uint8_t(0xF0 + v % 10);
}

// CREATEPAIR of own LDEV ldev (at port, LU lu of array own) with the volume
// at the partner's port and LU (its LDEV's low byte plow): kind, fence.
Bytes createpair(int port, int lu, int ldev, uint32_t own, uint32_t partner, int pport, int plu, int plow,
                 int kind = 0, int fence = 0) {
    Bytes b = addr_block(port, 0, lu, 0x20, 16, ldev);
    uint8_t *p = &b[8];
    p[0] = 0x62;
    p[1] = uint8_t(kind + 4 * fence);
    p[2] = uint8_t(ldev);
    p[40] = uint8_t(ldev >> 8);
    p[3] = uint8_t(plow);
    put_serial12(p + 4, own);
    put_serial12(p + 18, partner);
    p[48] = uint8_t(port), p[50] = uint8_t(lu);
    p[52] = uint8_t(pport), p[54] = uint8_t(plu);
    return b;
}

// An order block of SUSPPAIR (kind 1 or 2) or ERASEPAIR for the LDEV.
Bytes order(int op, int port, int lu, int ldev, int kind) {
    Bytes b = addr_block(port, 0, lu, 0x20, op, ldev);
    b[8] = op == 19 ? 0x64 : 0x63;
    b[9] = uint8_t(kind);
    return b;
}

class SimPairs : public Sim {
  protected:
    uint16_t la = 0, lb = 0;
    void SetUp() override {
        Sim::SetUp();
        root.write("pairs.scn", PAIR_SCN);
        ASSERT_EQ(0, ctl("load " + root.file("pairs.scn")).status);
        la = ident_lba(CM_A, 0);
        lb = ident_lba(CM_B, 0);
    }
    // A block written at the array's command block address: the SCSI status
    // of the write, and the status word of a refusal (sense bytes 8..9 as the
    // pair orders give it, else 20..21).
    int order_status(const char *dev, uint16_t lba, const Bytes &blk, uint16_t *ssb = nullptr) {
        Bytes w = blk;
        simdev_req_t r;
        EXPECT_EQ(0, rw(dev, true, lba, w, r));
        if (ssb) {
            *ssb = r.status == 2 ? bo::get_be16(wire_bytes(r.sense) + 8) : 0;
            if (r.status == 2 && !*ssb) *ssb = bo::get_be16(wire_bytes(r.sense) + 20);
        }
        return r.status;
    }
    std::string halves() { return ctl("halves").out; }
    // A login of alice at 64016: its handle.
    uint16_t login() {
        Bytes b(512, 0);
        b[0] = 1;   // sub-code 1 with keys: a login
        b[5] = 244;
        uint8_t *p = &b[8];
        p[144] = p[146] = 1;
        memset(p + 16, 1, 128);   // the key itself scrambles the blank
        const char *user = "alice", *pass = "s3cret";
        for (size_t i = 0; user[i]; i++) p[16 + i] = uint8_t(user[i] ^ 1);
        for (size_t i = 0; pass[i]; i++) p[80 + i] = uint8_t(pass[i] ^ 1);
        Bytes reply;
        simdev_req_t r;
        EXPECT_EQ(0, exchange(CM_B, lb, b, reply, r));
        EXPECT_EQ(reply[8 + 20], 0);
        return uint16_t(bo::get_be16(&reply[8 + 16]));
    }
};

// A create makes both halves; a second one, a split or delete of a simplex
// volume, a partner that is not there and a block without its function code
// are refused with the status word at sense bytes 8..11.
TEST_F(SimPairs, OrdersChangeBothHalvesAndRefuse) {
    ASSERT_EQ(0, ctl("copytime 64015 0").status);
    EXPECT_EQ(0, order_status(CM_A, la, createpair(0, 1, 0x100, 64015, 64016, 1, 1, 0x00, 0, 2)));
    std::string h = halves();
    EXPECT_NE(h.find("half 64015 pvol 256 64016 512 mu=0 kind=rc status=2 type=0 fence=data"), std::string::npos) << h;
    EXPECT_NE(h.find("half 64016 svol 512 64015 256 mu=0 kind=rc status=2 type=0 fence=data"), std::string::npos) << h;
    uint16_t ssb;
    struct {
        const char *what;
        const char *dev;
        Bytes blk;
        uint16_t ssb;
    } refused[] = {
        {"create on a pair", CM_A, createpair(0, 1, 0x100, 64015, 64016, 1, 1, 0x00), 0xB9C0},
        {"no partner there", CM_A, createpair(0, 2, 0x101, 64015, 64016, 1, 7, 0x01), 0xB9C1},
        {"partner array unknown", CM_A, createpair(0, 2, 0x101, 64015, 77777, 1, 2, 0x01), 0xB9C1},
        {"serial of another array", CM_A, createpair(0, 2, 0x101, 64016, 64016, 1, 2, 0x01), 0xB9C2},
        {"split of a simplex volume", CM_A, order(18, 0, 2, 0x101, 2), 0xB9C0},
        {"delete of a simplex volume", CM_A, order(19, 0, 2, 0x101, 0), 0xB9C0},
        {"no function code", CM_A, addr_block(0, 0, 1, 0x20, 19, 0x100), 0xB9C2},
    };
    for (auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(2, order_status(c.dev, c.dev == CM_A ? la : lb, c.blk, &ssb));
        EXPECT_EQ(ssb, c.ssb);
    }
    // A split at the S-VOL's array suspends both halves; -RS there makes
    // the S-VOL SSWS; a delete of the S-VOL alone leaves the P-VOL's half.
    EXPECT_EQ(0, order_status(CM_B, lb, order(18, 1, 1, 0x200, 1)));
    EXPECT_NE(halves().find("half 64015 pvol 256 64016 512 mu=0 kind=rc status=6 "), std::string::npos) << halves();
    Bytes rs = order(18, 1, 1, 0x200, 2);
    rs[8 + 42] = 2;
    EXPECT_EQ(0, order_status(CM_B, lb, rs));
    EXPECT_NE(halves().find("half 64016 svol 512 64015 256 mu=0 kind=rc status=14 "), std::string::npos) << halves();
    EXPECT_EQ(0, order_status(CM_B, lb, order(19, 1, 1, 0x200, 0x40)));
    h = halves();
    EXPECT_NE(h.find("half 64015 pvol 256"), std::string::npos) << h;
    EXPECT_EQ(h.find("half 64016"), std::string::npos) << h;
    EXPECT_EQ(0, order_status(CM_A, la, order(19, 0, 1, 0x100, 0)));
    EXPECT_EQ(halves().find("half "), std::string::npos) << halves();
}

// The copy time, CTG settings, guard data and Split-Marker of any bytes
// survive the state file; a created pair copies for the copy time.
TEST_F(SimPairs, NewStateSurvivesTheStateFile) {
    ASSERT_EQ(0, ctl("clock manual").status);
    ASSERT_EQ(0, ctl("copytime 64015 2000").status);
    ASSERT_EQ(0, ctl("ctgids 64016 rc=20 jnl=5 bitmap=off").status);
    ASSERT_EQ(0, ctl("guard 64015 0x100 bsc=0x80 enlba=0x100000000 rtime=10").status);
    EXPECT_EQ(0, order_status(CM_A, la, createpair(0, 1, 0x100, 64015, 64016, 1, 1, 0x00, 1)));
    EXPECT_NE(halves().find("half 64015 pvol 256 64016 512 mu=0 kind=rc status=1 "), std::string::npos) << halves();
    Bytes ms = order(18, 0, 1, 0x100, 2);
    memcpy(&ms[8 + 102], "a b\tc", 5);
    ms[8 + 100] = 0x40;
    EXPECT_EQ(0, order_status(CM_A, la, ms));
    sim->stop();
    start(false);
    std::string st = ctl("state").out;
    EXPECT_NE(st.find("copytime 2000\n"), std::string::npos) << st;
    EXPECT_NE(st.find("ctgids rc=20 lc=-1 jnl=5 bitmap=off\n"), std::string::npos) << st;
    EXPECT_NE(st.find("guard 256 bsc=128 stlba=0 enlba=4294967296 "), std::string::npos) << st;
    EXPECT_NE(st.find(" rtime=10 rfrom="), std::string::npos) << st;
    EXPECT_NE(st.find("markerhex=6120620963"), std::string::npos) << st;
    EXPECT_NE(st.find("half pvol 256 64016 512 mu=0 kind=rc status=4 "), std::string::npos) << st;
}

// The CTG fields of GETLDEV: the IDs the array's pairs use, the largest of
// each kind, a free ID when asked for.
TEST_F(SimPairs, GetldevCtgIds) {
    ASSERT_EQ(0, ctl("ctgids 64015 rc=9 jnl=3").status);
    ASSERT_EQ(0, ctl("pair half add 64015 pvol 0x101 99999 1 ctg=0").status);
    ASSERT_EQ(0, ctl("pair half add 64015 pvol 0x101 99999 1 mu=1 ctg=2").status);
    ASSERT_EQ(0, ctl("pair half add 64015 pvol 0x101 99999 1 mu=2 kind=lc ctg=1").status);
    Bytes reply;
    simdev_req_t r;
    ASSERT_EQ(0, exchange(CM_A, la, addr_block(0, 0, 1, 0x22, 160, 0), reply, r));
    const uint8_t *p = &reply[8];
    EXPECT_EQ(p[259], 1);
    EXPECT_EQ(p[260], 1);      // the lowest free remote-copy ID
    EXPECT_EQ(p[261], 9);
    EXPECT_EQ(p[273], 0x80);
    EXPECT_EQ(p[280], 0xA0);   // IDs 0 and 2
    EXPECT_EQ(p[313], 3);
    EXPECT_EQ(bo::get_be16(p + 468), 255u);
    ASSERT_EQ(0, exchange(CM_A, la, addr_block(0, 0, 1, 0x23, 160, 0), reply, r));   // local copy
    EXPECT_EQ(p[270], 1);
    EXPECT_EQ(p[271], 0);
    EXPECT_EQ(p[280], 0x40);
    ASSERT_EQ(0, exchange(CM_A, la, addr_block(0, 0, 1, 0x20, 160, 0), reply, r));   // no ID asked for
    EXPECT_EQ(p[259], 0);
    EXPECT_EQ(bo::get_be16(p + 2), 0x100u);   // the LDEV list as ever
}

// The array enforces what the host checks first: a guarding flag under
// retention stays set; a journal of a resource group the user may not use
// is refused; orders need the session words of a login, except the
// forwarded form's FF FF FF FF.
TEST_F(SimPairs, ArrayEnforcesRetentionAndResourceGroups) {
    ASSERT_EQ(0, ctl("clock manual").status);
    Bytes set = addr_block(0, 0, 1, 0x20, 203, 0x100);
    set[8 + 60] = 1;
    set[8 + 61] = 0xC0;
    bo::put_be32(&set[8 + 64], 10);
    EXPECT_EQ(0, order_status(CM_A, la, set));
    set[8 + 61] = 0x40;
    uint16_t ssb;
    EXPECT_EQ(2, order_status(CM_A, la, set, &ssb));
    EXPECT_EQ(ssb, 0xB9C4);
    ASSERT_EQ(0, ctl("advance 600000").status);
    bo::put_be32(&set[8 + 64], 0);   // and no new retention
    EXPECT_EQ(0, order_status(CM_A, la, set));
    Bytes get = addr_block(0, 0, 1, 0x20, 204, 0x100), reply;
    simdev_req_t r;
    ASSERT_EQ(0, exchange(CM_A, la, get, reply, r));
    EXPECT_EQ(reply[8 + 61], 0x40);
    EXPECT_EQ(reply[8 + 62], 0);
    EXPECT_EQ(bo::get_be32(&reply[8 + 69]), 64015u);
    // A block check without a block size is refused as well.
    Bytes chk = addr_block(0, 0, 1, 0x20, 203, 0x100);
    chk[8 + 0] = 0x40;
    EXPECT_EQ(2, order_status(CM_A, la, chk, &ssb));
    EXPECT_EQ(ssb, 0xB9C5);

    // 64016 requires a login: no words, then a user without resource group 5.
    root.write("login.scn", std::string(PAIR_SCN) + "user alice s3cret rsrc=1\nlogin-required\n");
    ASSERT_EQ(0, ctl("load " + root.file("login.scn")).status);
    lb = ident_lba(CM_B, 0);
    Bytes c = createpair(1, 1, 0x200, 64016, 64015, 0, 1, 0x00);
    c[8 + 33] = 0x44;
    c[8 + 99] = 3;
    c[8 + 100] = 4;
    EXPECT_EQ(2, order_status(CM_B, lb, c, &ssb));
    EXPECT_EQ(ssb, 0xB986);
    const uint16_t hdl = login();
    bo::put_be16(&c[8 + 468], 1);
    bo::put_be16(&c[8 + 470], hdl);
    EXPECT_EQ(2, order_status(CM_B, lb, c, &ssb));
    EXPECT_EQ(ssb, 0xB9C3);
    memset(&c[8 + 468], 0xFF, 4);   // a forwarded order: the peer's host checked
    EXPECT_EQ(0, order_status(CM_B, lb, c));
}

}  // namespace
