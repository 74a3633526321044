// Inquiry of host disks and command-device names against the array
// simulator run as a separate process: every inquiry form the arrays answer
// in, decoded by sdev_inq83 through the simulated host devices; names of
// command devices resolved to those devices; the signature block.
#include <gtest/gtest.h>
#include <atomic>
#include <fstream>
#include <sys/syscall.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform/cmddevname.h"
#include "platform/hostdev.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "platform/scsiexec.h"
#include "platform/simdev.h"
#include "platform/clock.h"

using namespace e2e;

namespace {

// One array per inquiry form. Ports: 0 CL1-A, 8 CL1-J, 17 CL2-B, 34 CL3-C.
const char SCENARIO[] = R"(
array 64015
port 0
port 17
ldev 0x1ff cmddev
ldev 0x100
ldev 0x101 blocks=1000
lun 0x1ff 0 0 0
lun 0x1ff 17 0 0
lun 0x100 0 0 1
lun 0x101 0 0 2

array 240976
inquiry 5 vendor=QEL stdport=no
ldev 0x10 cmddev
lun 0x10 17 0 0

array 90000123
family WB
mixport 1
ldev 0x7f cmddev
ldev 0x20
lun 0x7f 34 0 0 hg=3
lun 0x20 34 0 5 hg=3

array 71000456
ldev 0x30
lun 0x30 0 0 0

array 1234
inquiry Y27 stdport=no
ldev 42
lun 42 8 0 0

array 64016
inquiry T17 id=plain stdport=no
ldev 255 emu=EMU-B
lun 255 8 0 0

array 107187
inquiry T27 stdport=no
ldev 16
lun 16 1 0 0

array 5555
inquiry 9 vendor=QEL stdport=no
ldev 1
lun 1 0 0 0
)";

std::string g_log;
int capture(const char *t) {
    g_log += t;
    return 1;
}

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class InquirySim : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Proc> sim;
    std::string dev, ctlp;

    void SetUp() override {
        dev = root.file("dev.sock");
        ctlp = root.file("ctl.sock");
        root.write("inq.scn", SCENARIO);
        sim = std::make_unique<Proc>(
            std::vector<std::string>{bin("sim/arraysim"), "-d", dev, "-c", ctlp, "-s", root.file("inq.scn")},
            Env{{"KLIVM_ROOT", root.path()}});
        ASSERT_TRUE(wait_for([&] { return exists(ctlp) && exists(dev); })) << sim->err();
        setenv("KLIVM_SIM", dev.c_str(), 1);
        hostdev_rescan();
        g_log.clear();
        dg_set_hooks(capture, capture);
    }
    void TearDown() override {
        dg_set_hooks(nullptr, nullptr);
        unsetenv("KLIVM_SIM");
        hostdev_rescan();
        if (sim) sim->stop();
    }
    Result ctl(const std::string &words) {
        std::vector<std::string> argv{bin("sim/arraysimctl"), "-c", ctlp};
        size_t s = 0;
        while (s < words.size()) {
            size_t e = words.find(' ', s);
            if (e == std::string::npos) e = words.size();
            argv.push_back(words.substr(s, e - s));
            s = e + 1;
        }
        return run(argv);
    }
    // One transfer straight to a simulated device.
    int write_block(const char *device, uint32_t lba, const uint8_t *blk) {
        simdev_req_t r;
        r.dir = SIMDEV_DIR_OUT;
        scsi_cdb_rw10(r.cdb, true, lba, 1);
        r.cdb_len = 10;
        r.data = const_cast<uint8_t *>(blk);
        r.data_len = 512;
        return simdev_io(device, &r) == 0 && r.status == 0 ? 0 : -1;
    }
    // One INQUIRY straight to a simulated device.
    int inquiry(const char *device, int evpd, int page, int alloc, std::vector<uint8_t> &out, simdev_req_t &r) {
        out.assign(255, 0);
        r = simdev_req_t();
        r.dir = SIMDEV_DIR_IN;
        uint8_t cdb[6] = {0x12, uint8_t(evpd), uint8_t(page), 0, uint8_t(alloc), 0};
        memcpy(r.cdb, cdb, 6);
        r.cdb_len = 6;
        r.data = out.data();
        r.data_len = 255;
        int rc = simdev_io(device, &r);
        out.resize(r.data_in_len);
        return rc;
    }
};

TEST_F(InquirySim, EveryFormDecodes) {
    struct Case {
        const char *device;
        int serial, ldev;
        const char *port;
        int cmddev;
        const char *vendor;
        int hg;          // -1 no host group reported
        bool pairs;      // pair states and volume bytes from standard data
    } cases[] = {
        {"/dev/sim/64015-01ff", 64015, 0x1ff, "CL1-A", 1, "KORVANE ", -1, false},
        {"/dev/sim/64015-01ff.1", 64015, 0x1ff, "CL2-B", 1, "KORVANE ", -1, false},
        {"/dev/sim/64015-0100", 64015, 0x100, "CL1-A", 0, "KORVANE ", -1, true},
        {"/dev/sim/240976-0010", 240976, 0x10, "CL2-B", 1, "QEL     ", -1, false},
        {"/dev/sim/90000123-007f", 90000123, 0x7f, "CL3-C", 1, "KORVANE ", 3, false},
        {"/dev/sim/90000123-0020", 90000123, 0x20, "CL3-C", 0, "KORVANE ", 3, true},
        {"/dev/sim/71000456-0030", 71000456, 0x30, "CL1-A", 0, "KORVANE ", -1, true},
        {"/dev/sim/1234-002a", 1234, 42, "CL1-J", 0, "KORVANE ", -1, true},
        {"/dev/sim/64016-00ff", 64016, 255, "CL1-J", 0, "KORVANE ", -1, true},
        {"/dev/sim/107187-0010", 107187, 16, "CL1-B", 0, "KORVANE ", -1, true},
    };
    for (auto &c : cases) {
        inqinfo_t *r = sdev_inq83(0, 1, 0, c.device);
        ASSERT_NE(r, nullptr) << c.device << ": " << g_log;
        ASSERT_NE(r, INQ_NODRIVE) << c.device;
        EXPECT_EQ(r->serial, c.serial) << c.device;
        EXPECT_EQ(r->ldev, c.ldev) << c.device;
        EXPECT_STREQ(r->port, c.port) << c.device;
        EXPECT_EQ(r->is_cmddev, c.cmddev) << c.device;
        EXPECT_STREQ(r->vendor, c.vendor) << c.device;
        EXPECT_STREQ(r->name, "") << c.device;
        EXPECT_EQ(r->hg_valid == 1, c.hg >= 0) << c.device;
        if (c.hg >= 0) {
            EXPECT_EQ(r->host_group, c.hg) << c.device;
        }
        EXPECT_EQ(r->pair_status[0] == 1 && r->volinfo_valid == 1 && r->ctgid == 255, c.pairs) << c.device;
    }
    // the identification page alone gives the same identity
    inqinfo_t *r = sdev_inq83(1, 1, 0, "/dev/sim/64015-01ff.1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->serial, 64015);
    EXPECT_STREQ(r->port, "CL2-B");
    EXPECT_EQ(r->is_cmddev, 0);   // no standard data read
    EXPECT_EQ(g_log, "");
}

TEST_F(InquirySim, RefusalsAndMissingDrives) {
    // the OEM vendor on a form whose identifier only the maker's vendor has
    EXPECT_EQ(sdev_inq83(0, 1, 0, "/dev/sim/5555-0001"), nullptr);
    EXPECT_NE(g_log.find("This device is NOT supported RAID.\n"), std::string::npos) << g_log;

    // a check condition: the sense key and code are logged, no second pass
    ASSERT_EQ(ctl("fault check dev=/dev/sim/64015-0100 key=5 asc=0x24").status, 0);
    g_log.clear();
    EXPECT_EQ(sdev_inq83(0, 1, 0, "/dev/sim/64015-0100"), nullptr);
    EXPECT_NE(g_log.find("SKEY = 0x05, ASC  = 0x24\n"), std::string::npos) << g_log;
    ASSERT_EQ(ctl("fault clear").status, 0);
    ASSERT_EQ(ctl("fault busy dev=/dev/sim/64015-0100").status, 0);
    g_log.clear();
    EXPECT_EQ(sdev_inq83(0, 1, 0, "/dev/sim/64015-0100"), nullptr);
    EXPECT_NE(g_log.find("ScsiStatus: 0x08\n"), std::string::npos) << g_log;
    ASSERT_EQ(ctl("fault clear").status, 0);

    // drive numbers: the N-th host device, -1 past the last one
    int n = hostdev_count();
    ASSERT_EQ(n, 12);
    inqinfo_t *r = sdev_inq83(0, 0, 0, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r, INQ_NODRIVE);
    EXPECT_EQ(r->serial, 64015);
    EXPECT_EQ(sdev_inq83(0, 0, unsigned(n), nullptr), INQ_NODRIVE);
    EXPECT_EQ(sdev_inq83(0, 0, 0, "/dev/sim/none"), nullptr);
    // a failing transfer: NULL with a path, -1 with a drive number
    ASSERT_EQ(ctl("fault readfail dev=/dev/sim/64015-01ff").status, 0);
    EXPECT_EQ(sdev_inq83(0, 0, 0, "/dev/sim/64015-01ff"), nullptr);
    EXPECT_EQ(sdev_inq83(0, 0, 0, nullptr), INQ_NODRIVE);
    g_log.clear();
    EXPECT_EQ(sdev_inq83(0, 1, 0, nullptr), INQ_NODRIVE);
    EXPECT_NE(g_log.find("DeviceIoControl"), std::string::npos) << g_log;
}

TEST_F(InquirySim, RawPages) {
    std::vector<uint8_t> d;
    simdev_req_t r;
    // standard data, cut to the allocation length
    ASSERT_EQ(inquiry("/dev/sim/64015-01ff", 0, 0, 36, d, r), 0);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(d.size(), 36u);
    EXPECT_EQ(std::string((char *)&d[8], 8), "KORVANE ");
    EXPECT_EQ(std::string((char *)&d[16], 16), "EMU-A-CM        ");
    ASSERT_EQ(inquiry("/dev/sim/64015-0100", 0, 0, 255, d, r), 0);
    ASSERT_EQ(d.size(), 116u);
    EXPECT_EQ(d[4], 111);
    EXPECT_EQ(std::string((char *)&d[36], 12), "5000FA0F0100");
    EXPECT_EQ(d[49], '1');
    EXPECT_EQ(d[50], 'A');
    // supported pages, and the identification page
    ASSERT_EQ(inquiry("/dev/sim/64015-0100", 1, 0, 255, d, r), 0);
    EXPECT_EQ(d, (std::vector<uint8_t>{0, 0, 0, 3, 0x00, 0x83, 0xE2}));
    // The vendor identifier, then the designator of the port and the path's
    // target address (port WWN, LUN, AL-PA).
    ASSERT_EQ(inquiry("/dev/sim/64015-01ff.1", 1, 0x83, 255, d, r), 0);
    ASSERT_EQ(d.size(), 58u);
    EXPECT_EQ(d[1], 0x83);
    EXPECT_EQ(d[3], 54);
    EXPECT_EQ(d[7], 20);
    EXPECT_EQ(std::string((char *)&d[8], 20), "KORVANE 5000FA0F01FF");
    EXPECT_EQ(d[31], 26);
    EXPECT_EQ(d[32] * 4 + d[33], 17);
    EXPECT_EQ(d[37], 20);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 38, d.begin() + 46),
              (std::vector<uint8_t>{0x50, 0, 0, 0, 0xFA, 0x0F, 0, 17}));
    EXPECT_EQ(d[46] * 256 + d[47], 0);
    EXPECT_EQ(d[56], 0);   // port 17 has no loop address
    // a page the arrays do not have, and page code without EVPD
    for (auto [evpd, page] : {std::pair{1, 0x80}, std::pair{0, 0x83}}) {
        ASSERT_EQ(inquiry("/dev/sim/64015-0100", evpd, page, 255, d, r), 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(wire_bytes(r.sense)[2] & 0x0F, 5);
        EXPECT_EQ(wire_bytes(r.sense)[12], 0x24);
    }
}

TEST_F(InquirySim, CommandDeviceNamesResolve) {
    struct Case {
        const char *name;
        const char *path;   // nullptr: no match
        bool logged;        // matched by a shortened name
    } cases[] = {
        {"\\\\.\\CMD-64015-511-CL1-A", "/dev/sim/64015-01ff", false},
        {"\\\\.\\cmd-64015-511-cl2-b", "/dev/sim/64015-01ff.1", false},
        {"\\\\.\\CMD-64015", "/dev/sim/64015-01ff", true},
        {"\\\\.\\CMD-6401", "/dev/sim/64015-01ff", true},
        {"\\\\.\\CMD-64015-511-CL2", "/dev/sim/64015-01ff.1", true},
        {"\\\\.\\CMD-90000123-127-CL3-C-3", "/dev/sim/90000123-007f", false},
        {"\\\\.\\CMD-90000123-127-CL3-C", "/dev/sim/90000123-007f", true},
        {"\\\\.\\CMD-240976-16-CL2-B", "/dev/sim/240976-0010", false},
        {"\\\\.\\CMD-64015-256", nullptr, false},       // a volume, not a command device
        {"\\\\.\\CMD-64015-511-CL1-A-0", nullptr, false},
        {"/dev/sim/64015-0100", "/dev/sim/64015-0100", false},   // a device names itself
        {"/dev/sim/none", nullptr, false},
    };
    for (auto fn : {fntophdr_cached, fntophdr_cached, fntophdr}) {
        for (auto &c : cases) {
            g_log.clear();
            const char *p = fn(c.name);
            if (!c.path) {
                EXPECT_EQ(p, nullptr) << c.name << " gave " << p;
                continue;
            }
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_STREQ(p, c.path) << c.name;
            if (c.logged)
                EXPECT_NE(g_log.find(std::string("fntophdr : ") + c.name + " matched "), std::string::npos) << g_log;
            else
                EXPECT_EQ(g_log, "") << c.name;
            if (fn == fntophdr) break;   // one name is enough for the walk without the list
        }
    }
    g_log.clear();
    EXPECT_STREQ(fntophdr("\\\\.\\CMD-6401"), "/dev/sim/64015-01ff");
    EXPECT_NE(g_log.find("fntophdr : \\\\.\\CMD-6401 matched \\\\.\\CMD-64015-511-CL1-A on /dev/sim/64015-01ff\n"),
              std::string::npos)
        << g_log;
}

TEST_F(InquirySim, SignatureBlock) {
    EXPECT_EQ(read_cmddev_sig("/dev/sim/64015-01ff"), 64015);
    EXPECT_EQ(read_cmddev_sig("/dev/sim/90000123-007f"), 90000123);
    EXPECT_EQ(read_cmddev_sig("/dev/sim/64015-0100"), -4);   // a volume: zeros
    EXPECT_EQ(read_cmddev_sig("/dev/sim/64015-0101"), -3);   // too small to hold the block
    EXPECT_EQ(read_cmddev_sig("/dev/sim/none"), -1);
    // a volume that holds a signature block: its serial field decides
    uint8_t blk[512] = {};
    memcpy(blk, "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE WB", 44);
    const uint8_t digits[12] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};
    memcpy(blk + 48, digits, 12);
    ASSERT_EQ(write_block("/dev/sim/64015-0100", CMDDEV_SIG_OFFSET / 512, blk), 0);
    EXPECT_EQ(read_cmddev_sig("/dev/sim/64015-0100"), 12345);
    blk[50] = 0xC1;   // not a digit
    ASSERT_EQ(write_block("/dev/sim/64015-0100", CMDDEV_SIG_OFFSET / 512, blk), 0);
    EXPECT_EQ(read_cmddev_sig("/dev/sim/64015-0100"), -1);
    blk[50] = 0xF0;
    blk[44] = 'X';    // the text runs on: no signature
    ASSERT_EQ(write_block("/dev/sim/64015-0100", CMDDEV_SIG_OFFSET / 512, blk), 0);
    EXPECT_EQ(read_cmddev_sig("/dev/sim/64015-0100"), -4);
}

// A command device that appears while fntophdr waits is found by its second
// walk; the list of fntophdr_cached, built before, never sees it.
TEST_F(InquirySim, SecondWalkFindsNewDevice) {
    NEED_DRIVEN_CLOCK();
    // This process's clock stands still: the wait between the walks ends
    // when the test moves it on, after the device is there.
    PageClock clock(root);
    clk_use_page(clock.clock_env().at("KLIVM_TEST_CLOCK").c_str());
    const char *name = "\\\\.\\CMD-77777-5";
    EXPECT_EQ(fntophdr_cached(name), nullptr);
    const char *found = nullptr;
    std::atomic<pid_t> tid{0};
    std::thread t([&] {
        tid = (pid_t)syscall(SYS_gettid);
        found = fntophdr(name);
    });
    // The device is added once the first walk is over: the thread sits in
    // its wait before the second.
    ASSERT_TRUE(wait_for([&] {
        std::ifstream f("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
        long nr = -1;
        return tid.load() != 0 && (f >> nr) && nr == SYS_poll;
    }, 20000));
    root.write("more.scn", std::string(SCENARIO) + "array 77777\nldev 5 cmddev\nlun 5 3 0 0\n");
    Result r = ctl("load " + root.file("more.scn"));
    clock.advance(10000);
    t.join();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(found, nullptr) << g_log;
    EXPECT_STREQ(found, "/dev/sim/77777-0005");
    EXPECT_NE(g_log.find("fntophdr : waits for PnP and try re-scanning.\n"), std::string::npos) << g_log;
    EXPECT_EQ(fntophdr_cached(name), nullptr);
}

}  // namespace
