// The command-device block protocol, run as a separate process against the simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "cmdblk_fixture.h"
#include "harness.h"
#include "platform/cmdutil.h"
#include "platform/klivdg.h"

using namespace e2e;

class Klivwrrd : public SimFixture {};

const std::string SHOWPAIR = " cmd 0 32 ldev=0x100 flags=0x20";

TEST_F(Klivwrrd, ShowpairAnswered) {
    Result r = drv(std::string("unit ") + CM + " -- open 0" + SHOWPAIR);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "cmd", "serial"), "64015");
    // Simplex volume: status 0, own serial in EBCDIC at 6..
    EXPECT_EQ(field(r.out, "cmd", "pay").substr(12, 8), "f0f0f0f0");
    // The virtual serial (0 for a command-device unit) and the header as sent.
    auto blk = simlog("op=32 hdr=");
    ASSERT_EQ(blk.size(), 1u);
    EXPECT_NE(blk[0].find("hdr=0000000060200100"), std::string::npos) << blk[0];
}

// The array refuses: -35 with the unit serial at 464 and the sense at 480;
// the device stays open for the next command.
TEST_F(Klivwrrd, CheckConditionKeepsDeviceOpen) {
    ASSERT_EQ(ctl("fault check op=32 ssb=B980,0020 count=1").status, 0);
    Result r = drv(std::string("unit ") + CM + " -- open 0" + SHOWPAIR + SHOWPAIR);
    std::istringstream in(r.out);
    std::string first, second, line;
    while (std::getline(in, line))
        if (line.rfind("cmd", 0) == 0) (first.empty() ? first : second) = line;
    EXPECT_EQ(field(first, "cmd", "rc"), "-35");
    std::string cc = field(first, "cmd", "cc");  // block bytes 464..511
    EXPECT_EQ(cc.substr(0, 8), "0000fa0f");      // serial 64015
    EXPECT_EQ(cc.substr(16, 4), "0100");         // LDEV at 472
    EXPECT_EQ(cc.substr(32, 6), "700005");       // fixed sense, ILLEGAL REQUEST
    EXPECT_EQ(cc.substr(32 + 40, 8), "b9800020");  // status words at sense 20..23
    for (const char *m : {"SCSI : Check Condition.", "SKEY = 0x05", "SSB  = 0xb980,0020"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m;
    EXPECT_EQ(field(second, "cmd", "rc"), "0");
    EXPECT_EQ(simlog(" open dev=").size(), 1u);
}

TEST_F(Klivwrrd, WrongHeaderEchoIsNotAPairControlDevice) {
    ASSERT_EQ(ctl("fault badecho op=32").status, 0);
    Result r = drv(std::string("unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-8");
    EXPECT_NE(r.err.find("klivwrrd():This device is not a pair control device.:/dev/sim/64015-01ff"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("OUT:(0 0 0 0 60) IN:(0 0 0 0 60) FC:(0 0 0) COD:0 LBA:9000"), std::string::npos) << r.err;
}

// The current device fails to read: its floating address is released, the
// next alternate is opened and carries the command.
TEST_F(Klivwrrd, AlternateTakesOver) {
    ASSERT_EQ(ctl(std::string("fault readfail dev=") + CM + " op=32").status, 0);
    Result r = drv(std::string("-t 300 unit ") + CM + "," + CM_ALT + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
    std::string log = ctl("log").out;
    size_t rel = log.find("release serial=64015");
    size_t reopen = log.find(std::string("open dev=") + CM_ALT);
    ASSERT_NE(rel, std::string::npos) << log;
    ASSERT_NE(reopen, std::string::npos) << log;
    EXPECT_LT(rel, reopen);
    EXPECT_NE(r.err.find("klivwrrd():cannot read from command blk"), std::string::npos);
}

TEST_F(Klivwrrd, RequestChecks) {
    std::string gen1 = scenario("gen1.scn",
                                "array 555\nfamily 01\ngen 1\nfloating no\n"
                                "partition 1 bitmap 4000000000000000000000000000000000000000000000000000000000000000\n"
                                "port 5 alpa=0xef\nldev 0x10 cmddev\nldev 0x20 slpr=1\nlun 0x10 5 0 0\nlun 0x20 5 0 1\n");
    ASSERT_EQ(ctl("load " + gen1).status, 0);
    struct Case {
        const char *args;
        const char *rc;
        const char *msg;
    } cases[] = {
        {"cmd 0 32 port=5 targ=0 lun=1 slpr=1", "0", nullptr},
        {"cmd 0 32 port=32 targ=0 lun=1 slpr=1", "-3", "klivwrrd: Invalid port No. is used.(CL3-A"},
        {"cmd 0 32 port=10005 targ=0 lun=1 slpr=1", "-3", "klivwrrd: Invalid port No. is used.("},
        {"cmd 0 32 port=5 targ=0 lun=1 slpr=2", "-49", "SLPR Permission Denied from RAID.(SLPR#:2,unit#:0)"},
        {"cmd 0 32 port=5 targ=0 lun=1 slpr=1 serial=555", "0", nullptr},
        {"cmd 0 32 port=5 targ=0 lun=1 slpr=1 serial=556", "-38",
         "This message is not for the DKC.: request seqnum:556 current seqnum:555 id=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = drv(std::string("unit /dev/sim/555-0010 -- open 0 ") + c.args);
        EXPECT_EQ(field(r.out, "cmd", "rc"), c.rc) << r.err;
        if (c.msg) {
            EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
        }
    }
}

TEST_F(Klivwrrd, MixedPortHeaders) {
    // A host-group port on an array without mixed ports is refused.
    Result r = drv(std::string("unit ") + CM + " -- open 0 cmd 0 32 port=10001 targ=0 lun=1");
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-46");
    EXPECT_NE(r.err.find("Not Support MXPORT in this RAID/WB:id=0 seqnum=64015"), std::string::npos) << r.err;
    // With mixed ports the address header grows to 12 bytes and carries the host group.
    r = drv(std::string("unit ") + WB_CM + " -- open 0 cmd 0 160 port=40002 targ=0 lun=5");
    EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
    auto blk = simlog("op=160 hdr=");
    ASSERT_FALSE(blk.empty());
    EXPECT_NE(blk.back().find("hdr=0000050050a0000000040002 "), std::string::npos) << blk.back();
    EXPECT_EQ(field(r.out, "cmd", "pay").substr(0, 8), "00010020");  // one LDEV, 0x20
}

TEST_F(Klivwrrd, PrimarySearchOfSimplexReturnsFirstReply) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 cmdp 0 32 ldev=0x100 flags=0x21");
    EXPECT_EQ(field(r.out, "cmdp", "rc"), "0") << r.err;
    EXPECT_EQ(field(r.out, "cmdp", "op"), "32");
}

// Port names of a GETLDEV reply that the array left empty (bytes 408..431),
// by family and generation: the world-wide name with the port number or the
// port index, or 0xFF where the generation has none.
TEST_F(Klivwrrd, GetldevPortNames) {
    struct Case {
        const char *family;
        int gen;
        const char *p408;  // expected bytes 408..431 (hex)
    } cases[] = {
        // Enterprise family: W0..W6 and the port number, then the port name at
        // 416 from the name (serial 777: W5 W6 = 03 09) and the LDEV number 0x20.
        {"01", 5, "50060e8006030911" "60060e8006030900" "0000030900000020"},
        {"01", 2, "ff00000000000000" "ff00000000000000" "0000000000000000"},
        // WB family: W0..W6 and W7 plus the port index (cluster 1, letter 1:
        // 1 x 4 + 1 on generation 3); nothing at 416.
        {"WB", 3, "50060e8000003095" "ff00000000000000" "0000000000000000"},
        {"WB", 0, "ff00000000000000" "ff00000000000000" "0000000000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " gen " + std::to_string(c.gen));
        std::string scn = scenario("names.scn", std::string("array 777\nfamily ") + c.family + "\ngen " +
                                                    std::to_string(c.gen) +
                                                    "\nport 0 alpa=0xef\nport 17 alpa=0xe8\n"
                                                    "ldev 0x10 cmddev\nldev 0x20\n"
                                                    "lun 0x10 0 0 0\nlun 0x20 17 1 0\n");
        ASSERT_EQ(ctl("load " + scn).status, 0);
        Result r = drv("unit /dev/sim/777-0010 -- open 0 cmd 0 160 port=17 targ=1 lun=0");
        EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
        EXPECT_EQ(field(r.out, "cmd", "p408"), c.p408) << r.out;
    }
}

// A reply whose header answers the command but whose opcode the protocol does
// not accept is refused (code 14); that opcode goes out as a write only.
TEST_F(Klivwrrd, UnacceptedOpcodeReplyRefused) {
    ASSERT_EQ(ctl("fault echo op=247").status, 0);
    Result r = drv(std::string("unit ") + CM + " -- open 0 cmd 0 247 port=1 ldev=0x100");
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-8") << r.err;
    EXPECT_NE(r.err.find("klivwrrd():Received data conflicts with parameters.:14"), std::string::npos) << r.err;
    EXPECT_FALSE(simlog(" fault=echo").empty());  // the reply came from the array
    r = drv(std::string("unit ") + CM + " -- open 0 wrt 0 247 port=1 ldev=0x100");
    EXPECT_EQ(field(r.out, "wrt", "rc"), "0") << r.err;
}

// ---- The exchange called in this process, against the simulator ----------------------

namespace {

std::string g_log;
int capture_log(const char *text) {
    g_log += text;
    return 1;
}

}  // namespace

class KlivwrrdInProc : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        for (auto &[k, v] : sim->env()) setenv(k.c_str(), v.c_str(), 1);
        unsetenv("KLIVMINST");
        g_log.clear();
        dg_set_hooks(capture_log, capture_log);
        cfg_root_init();
    }
    void TearDown() override {
        dg_set_hooks(nullptr, nullptr);
        unit_table_free();
        cfg_root_init();  // releases the command devices and the virtual-unit map
        SimFixture::TearDown();
    }
    // One command-device unit per name, in order, each opened.
    void units(const std::vector<std::string> &devs) {
        for (size_t u = 0; u < devs.size(); u++) {
            auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
            e->unitid = (int32_t)u;
            e->port = 255;
            snprintf(e->devfile, sizeof e->devfile, "%s", devs[u].c_str());
            snprintf(e->cfgname, sizeof e->cfgname, "%s", devs[u].c_str());
            cmddev_append(e);
            ents.push_back(e);
        }
        get_cfgroot()->cmddevs.unitid = (int32_t)devs.size();
        ASSERT_EQ(unit_table_create((int)devs.size()), 0);
        set_cmd_unit_count((int)devs.size());
    }
    pprc_cmd_t ctx(int op, int unit) {
        pprc_cmd_t c;
        memset(&c, 0, sizeof c);
        c.opcode = (uint8_t)op;
        c.unit = unit;
        c.serial = -1;
        c.fctbl = -1;
        return c;
    }
    // The payload the array received with the last block of an opcode (hex).
    std::string sent_payload(int op) {
        auto l = simlog(" op=" + std::to_string(op) + " hdr=");
        if (l.empty()) return "";
        size_t at = l.back().find("payload=");
        return at == std::string::npos ? "" : l.back().substr(at + 8);
    }
    std::vector<cmddev_ent_t *> ents;
};

// The virtual serial goes into the payload at the opcode's place unless the
// array is of the WB family; a place behind the 12-byte header lies beyond
// the device block and is dropped, while behind an 8-byte header it is the
// block's last four bytes and is sent.
TEST_F(KlivwrrdInProc, VirtualSerialPlacement) {
    std::string mx = scenario("mx.scn",
                              "array 777\nfamily 01\ngen 5\nmixport 1\nport 0 alpa=0xef\n"
                              "ldev 0x10 cmddev\nlun 0x10 0 0 0\n"
                              "array 888\nfamily WB\ngen 7\nport 0\nldev 0x10 cmddev\nlun 0x10 0 0 0\n");
    ASSERT_EQ(ctl("load " + mx).status, 0);
    units({"/dev/sim/777-0010", "/dev/sim/888-0010"});
    ASSERT_EQ(klivread(ents[0]), 0) << g_log;
    ASSERT_EQ(klivread(ents[1]), 0) << g_log;
    struct Case {
        const char *what;
        int unit, op, sub;
        bool rd;
        int rc;
        int off;              // payload offset of the serial, -1 none
    } cases[] = {
        {"SET_USR_AUTH write, parameter header, mixed ports", 0, 247, 1, false, 0, 500},
        {"SHOWPAIR behind the 12-byte header", 0, 32, 0, true, 0, 12},
        {"SHOWPAIR on the WB family: none", 1, 32, 0, true, 0, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        pprc_cmd_t c = ctx(k.op, k.unit);
        c.port = k.sub;
        c.ldev = 0x10;
        c.serial = unit_serial_at(k.unit);
        int rc = k.rd ? klivwrrd(&c, 0x11223344) : klivwrt(&c, 0x11223344);
        EXPECT_EQ(rc, k.rc) << g_log;
        std::string pay = sent_payload(k.op);
        ASSERT_GE(pay.size(), 1000u) << pay;  // 500 payload bytes behind the 12-byte header
        if (k.off >= 0)
            EXPECT_EQ(pay.substr(2 * k.off, 8), "11223344");
        else
            EXPECT_EQ(pay.find("11223344"), std::string::npos) << pay;
    }
}

// A command-device unit that another array serves as a virtual array: the
// server is tried first; when it fails the unit carries the command itself,
// under its own serial (not the failed server's). The tag of a request
// chooses the carrier only with flag 0x40 and a full-size request.
TEST_F(KlivwrrdInProc, ServingUnitsAndTags) {
    units({CM, "/dev/sim/64015-0999"});  // the second unit's device does not exist
    ASSERT_EQ(klivread(ents[0]), 0) << g_log;
    ebcdic12_encode_to(unit_serial_ref(1), 420123);
    auto *map = static_cast<vcmd_ent_t *>(calloc(2, sizeof(vcmd_ent_t)));
    map[0] = {64015, 0};
    map[1] = {420123, 1};
    unit_set_vmap(map, 2);
    auto *node = static_cast<getsv_node_t *>(calloc(1, sizeof(getsv_node_t)));
    node->vserial = 64015;  // unit 1 presents a virtual array 64015
    node->server = 1;
    getsv_dkc_append(unit_getsv_head(1), node);
    getsv_server_append(unit_getsv_head(0), node);

    struct Case {
        const char *what;
        int32_t tag;
        int flags, size;
        int rc;
        const char *serial12;  // payload bytes 12..15 as sent, or null when nothing is sent
        const char *log;
    } cases[] = {
        {"no tag: the server fails, the unit carries", 0, 0x20, 596, 0, "00000000", nullptr},
        {"tag 0 with 0x40 is no tag", 0, 0x60, 596, 0, "00000000", nullptr},
        {"unknown virtual serial", 99999, 0x60, 596, -37, nullptr, "not found CMDDEV for seqnum(99999)\n"},
        {"tag in a short request is cleared", 99999, 0x60, 100, 0, "00000000", nullptr},
        {"tag without 0x40 is cleared", 99999, 0x20, 596, 0, "00000000", nullptr},
        {"virtual serial listed on a unit", 64015, 0x60, 596, 0, "0000fa0f", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        size_t before = simlog(" op=32 hdr=").size();
        pprc_cmd_t c = ctx(32, 0);
        c.ldev = 0x100;
        c.flags = (uint8_t)k.flags;
        pprc_set_tag(&c, k.tag);
        int rc = klivwrrd_unit(&c, k.size);
        EXPECT_EQ(rc, k.rc) << g_log;
        auto sent = simlog(" op=32 hdr=");
        if (k.serial12) {
            ASSERT_EQ(sent.size(), before + 1) << g_log;
            EXPECT_EQ(sent.back().substr(sent.back().find("payload=") + 8 + 24, 8), k.serial12);
            EXPECT_EQ(c.unit, 0);
            EXPECT_EQ(c.serial, 64015);
        } else {
            EXPECT_EQ(sent.size(), before);
        }
        if (k.log) {
            EXPECT_NE(g_log.find(k.log), std::string::npos) << g_log;
        }
        EXPECT_EQ(g_log.find("This message is not for the DKC."), std::string::npos) << g_log;
    }
    EXPECT_TRUE(getsv_marked(node));  // the failed server keeps its tried mark
}
