// Command-device open and identification: run as a separate process against the
// simulator, and the decoding of the identification block in process against a
// scripted device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivread.h"
#include "access/unit.h"
#include "cmdblk_fixture.h"
#include "harness.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "platform/sctl.h"

using namespace e2e;

// Checks how a command device is opened and identified, from two sides. The Klivread tests run the
// driver program as its own process, give it a line of commands such as open, cmd and close, and
// compare its printed fields and the simulator's log. The IdentBlock tests call klivread directly:
// scripted_device answers its reads from g_block, which SetUp fills with a valid block and a test
// may alter before it opens the device again. Those tests share g_block and g_vendor_calls, so
// SetUp resets both.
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
        // The same address as lba, but as a number, because the log is searched for it in decimal:
        // 0x9000 becomes lba=36864.
        int blk_lba;
        // The start of the READ(10) that fetches the identification block: opcode 28, a zero byte,
        // then the four-byte address. Instance 3 moves that address from 0xf000 to 0xf004 even
        // where the array assigns 0x9000 for the commands.
        const char *ident_cdb;
    } cases[] = {
        {"fixed", nullptr, "0x8000", 0x8000, "28000000f000"},
        {"fixed", "3", "0x8004", 0x8004, "28000000f004"},
        {"", "3", "0x9000", 0x9000, "28000000f004"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scn) + " inst=" + (c.inst ? c.inst : "none"));
        ASSERT_EQ(ctl(std::string("load ") + (*c.scn ? fixed : src("tests/fixtures/two-arrays.scn"))).status, 0);
        // The counts of exactly one at the end of the loop are meant for this case alone, so what
        // earlier cases logged has to go first.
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
    // 77 is 0x4d, and the last three bytes are 0x4d0000 plus 20123 times 16: 0x4d0000 + 0x04e9b0 =
    // 0x51e9b0.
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
    // The inner search finds the first identification read and the outer one starts a character
    // later, so it yields the read of the second open. The release of 0x9000 (36864) has to come
    // before it.
    size_t second_ident = log.find("cdb=28000000f000", log.find("cdb=28000000f000") + 1);
    EXPECT_LT(rel, second_ident);
}

// testread runs after the unit was closed, and must still succeed and report the block address
// 0x9000.
TEST_F(Klivread, TestReadKeepsBlock) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 cmd 0 32 ldev=0x100 flags=0x20 close 0 testread 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "testread", "lba"), "0x9000");
    EXPECT_EQ(r.out.find("testread none"), std::string::npos) << r.out << r.err;
}

// ---- Identification block decoding, in process against a scripted device ----

namespace {

uint8_t g_block[512];   // what the device answers to every READ(10)
int g_vendor_calls = 0;

// Plays the device: requests of type SC_REQUEST succeed with zeroed sense and a full transfer
// count, other types fail with -1. The copy stops at 512 bytes, the size of g_block, so a longer
// read leaves the rest of its buffer as it was.
int scripted_device(int64_t, int type, void *buf) {
    if (type != SC_REQUEST) return -1;
    auto *r = static_cast<sc_req_t *>(buf);
    memset(wire_bytes(r->sense), 0, sizeof r->sense);
    r->senselen = 96;
    r->status = r->rawstatus = 0;
    r->xfer = static_cast<int32_t>(r->datalen);
    if (r->flags & SC_READ) memcpy(r->data, g_block, r->datalen < 512 ? r->datalen : 512);
    return 0;
}

const char *vendor_own(const char *, char vendor[9]) {
    g_vendor_calls++;
    memcpy(vendor, "KORVANE ", 9);
    return vendor;
}

void put16(int off, int v) { bo::put_be16(g_block + off, (uint32_t)v); }

class IdentBlock : public ::testing::Test {
  protected:
    std::string path;
    cmddev_ent_t *ent = nullptr;
    void SetUp() override {
        unsetenv("KLIVM_SIM");
        unsetenv("KLIVMINST");
        unsetenv("KLIVM_INSTID");
        unsetenv("KLIVM_LREPVER");
        cfg_root_init();
        get_cfgroot()->tmout = 30;
        ASSERT_EQ(unit_table_create(1), 0);
        set_cmd_unit_count(1);
        // mkstemp writes the generated name into its argument, so the template must be a writable
        // array. The file gives the entry a path that exists; the answers to commands come from
        // the hook set below.
        char tmpl[] = "/tmp/klivread_test.XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        ent = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
        snprintf(ent->devfile, sizeof ent->devfile, "%s", path.c_str());
        ent->port = 255;
        cmddev_append(ent);
        sctl_set_device_hook(scripted_device);
        klivread_set_vendor_fn(vendor_own);
        dg_set_hooks([](const char *) { return 1; }, [](const char *) { return 1; });
        g_vendor_calls = 0;
        memset(g_block, 0, sizeof g_block);
        memcpy(g_block, IDENT_SIG_01, 45);  // 44 characters and the NUL
        for (int i = 0; i < 12; i++) g_block[48 + i] = 0xF0;  // serial 0
        // The two tables get different patterns, 0x40 upward at 72 and 1 upward at 256, so a
        // comparison shows which one was copied. The very last byte wraps: 255 + 1 becomes 0.
        for (int i = 0; i < 32; i++) g_block[72 + i] = static_cast<uint8_t>(0x40 + i);
        for (int i = 0; i < 256; i++) g_block[256 + i] = static_cast<uint8_t>(i + 1);
        g_block[63] = 5;  // local-copy function level
    }
    void TearDown() override {
        sctl_set_device_hook(nullptr);
        klivread_set_vendor_fn(nullptr);
        dg_set_hooks(nullptr, nullptr);
        unit_table_free();
        unlink(path.c_str());
    }
};

// The SSID table is taken from 72..103 for the default geometry, else
// ceil(maxldev / per SSID) entries from 256, at most 128.
TEST_F(IdentBlock, SsidTableByGeometry) {
    // An entry is two bytes long. 1024 / 64 gives 16 entries, 32 bytes from 72; 100 / 10 gives 10
    // entries, 20 bytes from 256; 4096 / 16 would give 256 entries and is cut to 128, which is 256
    // bytes.
    struct Case {
        int maxldev, unitnum;   // as in the block
        int want_maxldev, want_unitnum;
        int from, bytes;        // block bytes copied to the table
    } cases[] = {
        {0, 0, 1024, 64, 72, 32},
        {100, 10, 100, 10, 256, 20},
        {4096, 16, 4096, 16, 256, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.maxldev) + "/" + std::to_string(c.unitnum));
        put16(126, c.maxldev);
        put16(124, c.unitnum);
        ASSERT_EQ(klivread(ent), 0);
        EXPECT_EQ(unit_get_maxldev_idx(0), c.want_maxldev);
        EXPECT_EQ(unit_get_unitnum_idx(0), c.want_unitnum);
        const uint8_t *t = unit_ssid_table_idx(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(memcmp(t, g_block + c.from, static_cast<size_t>(c.bytes)), 0);
        // The second case depends on the table being cleared: the first one left 0x40 + 20 = 0x54
        // at index 20, where a table of 20 bytes must now read 0.
        EXPECT_EQ(t[c.bytes], 0);  // nothing beyond, nothing left from the open before
    }
}

TEST_F(IdentBlock, SignatureNeedsItsTerminatingNul) {
    g_block[44] = 'X';
    EXPECT_EQ(klivread(ent), -8);
    EXPECT_EQ(unit_fd_idx(0), UNIT_FD_CLOSED);
    EXPECT_EQ(ent->ready, 0);
    g_block[44] = 0;
    EXPECT_EQ(klivread(ent), 0);
    EXPECT_NE(unit_fd_idx(0), UNIT_FD_CLOSED);
    EXPECT_EQ(ent->ready, 0xFF);
    EXPECT_EQ(ent->current, 1);
}

// KLIVM_LREPVER replaces the local-copy level only when it is a number >= 0.
TEST_F(IdentBlock, LocalCopyLevelOverride) {
    struct Case {
        const char *env;
        // The level is kept in one byte, so 300 becomes 300 - 256 = 44.
        int level;
    } cases[] = {{nullptr, 5}, {"abc", 5}, {"-1", 5}, {"7", 7}, {"300", 300 & 0xFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            setenv("KLIVM_LREPVER", c.env, 1);
        else
            unsetenv("KLIVM_LREPVER");
        ASSERT_EQ(klivread(ent), 0);
        EXPECT_EQ(unit_get_raidver(0)[1], c.level);
        EXPECT_EQ(unit_get_raidver(0)[0], 8);  // remote-copy level 0 is taken as 8
    }
    unsetenv("KLIVM_LREPVER");
}

// The vendor inquiry is made on the first successful identification only.
TEST_F(IdentBlock, VendorAskedOnce) {
    g_block[44] = 'X';
    EXPECT_EQ(klivread(ent), -8);
    EXPECT_EQ(g_vendor_calls, 0);
    g_block[44] = 0;
    EXPECT_EQ(klivread(ent), 0);
    EXPECT_EQ(klivread(ent), 0);
    EXPECT_EQ(g_vendor_calls, 1);
    EXPECT_EQ(unit_get_vendor_idx(0), 0);
    EXPECT_EQ(unit_get_raidtype_idx(0), 0);
}

}  // namespace
