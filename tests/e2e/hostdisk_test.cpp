// The host side of the commands: the -x sub-commands, the device-name
// arguments and the mapping of a host disk to its array volume, run as real
// programs against arraysim's host tree (adapters, partitions, volumes,
// mounts) and a manager of instance 0 on tests/fixtures/two-arrays.scn.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/devargs.h"
#include "mgrinst.h"
#include "platform/hostdev.h"
#include "platform/hostns.h"

using namespace mgrtest;

namespace {

// Disk 3 (64015's LDEV 0x100 at CL1-A target 0 LUN 1) has partition 1 with a
// file system mounted on /mnt/a; disk 4 (0x101) has one partition; dm-0
// stripes both partitions 1 and 2 of disk 4 over ... disk 3's partition 2.
const char HOST[] =
    "part /dev/sim/64015-0100 1 start=2048 blocks=1000000\n"
    "part /dev/sim/64015-0100 2 start=1002048 blocks=1000000\n"
    "part /dev/sim/64015-0101 1 start=2048 blocks=1000000\n"
    "hvol dm-0 striped /dev/sim/64015-0100p2 /dev/sim/64015-0101p1\n"
    "fs /dev/sim/64015-0100p1 type=ext4 label=data uuid=0b2c7e9a-1111-4222-8333-944455556666\n"
    "fs /dev/sim/dm-0 type=xfs\n"
    "mount /mnt/a /dev/sim/64015-0100p1\n"
    "mount /mnt/s /dev/sim/dm-0\n";

std::string conf(int port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
           " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/420123-007f\nKLIVM_DEV\nG dev1 CL1-A 0 1\n" +
           "KLIVM_INST\nG 127.0.0.1 " + std::to_string(port + 1) + "\n";
}

class Host : public ::testing::Test {
  protected:
    Inst in{"KLIVM_MON\n", false, "tests/fixtures/two-arrays.scn"};
    void SetUp() override {
        in.root().write("etc/klivm0.conf", conf(in.port()));
        load(HOST);
    }
    // The fixture arrays with these host lines.
    void load(const std::string &host) {
        in.root().write("host.scn", slurp(src("tests/fixtures/two-arrays.scn")) + host);
        Result r = in.sim().ctl("load " + in.root().file("host.scn"));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    Result x(const std::vector<std::string> &args, const std::string &prog = "vpshow") {
        std::vector<std::string> a{"-x"};
        a.insert(a.end(), args.begin(), args.end());
        return in.display(prog, a);
    }
    std::vector<std::string> hostops() { return in.sim().log("hostop"); }
};

TEST_F(Host, DriveScanShowsTheArrayAddressOfADisk) {
    Result r = x({"drivescan", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want = {
        "Harddisk 3... Port[ 0] PhId[ 0] TId[  0] Lun[  1] [KORVANE ] [EMU-A           ]",
        "              Port[CL1-A] Ser#[   64015] LDEV#[ 256(0x100)]",
        "              KLIV = SMPL  LOCREP[MU#0 = SMPL MU#1 = SMPL MU#2 = SMPL]",
        "              RAID5[Group  1- 1] SSID = 0x0005",
    };
    EXPECT_EQ(lines_of(r.out), want) << r.out;
    r = x({"drivescan", "9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // A range is read either way round; a command device has no pair states.
    r = x({"drivescan", "2-1"});
    EXPECT_EQ(count_of(r.out, "Harddisk "), 2u) << r.out;
    EXPECT_NE(r.out.find("Harddisk 1... Port[ 1] PhId[ 0] TId[  1] Lun[  0] [KORVANE ] [EMU-A-CM        ]"),
              std::string::npos);
    EXPECT_EQ(r.out.find("KLIV ="), std::string::npos) << r.out;
}

TEST_F(Host, AdaptersAddressesAndDrivers) {
    // Adapter 7 with initiator 7 sees port 0 of 64015, named as the host names it (the
    // other ports get adapters 8 and 9); a LUN without a driver, one without an address.
    std::string scn = slurp(src("tests/fixtures/two-arrays.scn"));
    scn.insert(scn.find("lun 0x101 0 0 2") + 15, " unclaimed");
    scn.insert(scn.find("lun 0x20 2 0 5 hg=3") + 19, " noaddr");
    in.root().write("host.scn", scn + HOST + "hba 7 iid=7 ports=64015:cl1-a\n");
    ASSERT_EQ(in.sim().ctl("load " + in.root().file("host.scn")).status, 0);
    Result r = x({"portscan", "0-8"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want = {
        "PORT[ 7] IID [ 7] SCSI Devices",
        "         PhId[ 0] TId[  0] Lun[  0] [KORVANE ] [EMU-A-CM        ] ...Claimed",
        "         PhId[ 0] TId[  0] Lun[  1] [KORVANE ] [EMU-A           ] ...Claimed",
        "         PhId[ 0] TId[  0] Lun[  2] [KORVANE ] [EMU-A           ] ",
        "PORT[ 8] IID [255] Internal or Fibre Devices",
        "         PhId[ 0] TId[  1] Lun[  0] [KORVANE ] [EMU-A-CM        ] ...Claimed",
        "         PhId[ 0] TId[  1] Lun[  7] [KORVANE ] [EMU-A-CM        ] ...Claimed",
    };
    EXPECT_EQ(lines_of(r.out), want) << r.out;
    r = x({"drivescan", "6"});
    EXPECT_EQ(r.out, "Harddisk 6 -> Unknown\n");
    // The new words survive a state file.
    std::string state = in.sim().ctl("state").out;
    for (const char *w : {"hba 7 iid=7 ports=64015:0", " unclaimed", " noaddr", "part /dev/sim/64015-0100 1 start=2048",
                          "hvol dm-0 striped", "mount /mnt/a /dev/sim/64015-0100p1"})
        EXPECT_NE(state.find(w), std::string::npos) << w;
}

TEST_F(Host, ScenarioWordsAreRefusedWithTheirLine) {
    const std::string base = slurp(src("tests/fixtures/two-arrays.scn")) + HOST;
    const std::string at = "line " + std::to_string(count_of(base, "\n") + 1) + ": ";
    struct Case {
        std::string line, why;
    } cases[] = {
        {"part /dev/sim/64015-0100 1 start=2048", at + "part <device>"},
        {"hvol dm-1 raid /dev/sim/64015-0100", at + "a dm volume is linear or striped"},
        {"mount relative /dev/sim/64015-0100p1", at + "mount <dir> <object> [ro]"},
        {"hba 1 ports=64015", at + "ports is <serial>:<port>"},
        {"hba 1 ports=64015:CL1-I", at + "ports is <serial>:<port>,... (a port number 0..255 or a name"},
        {"hba 1 ports=64015:256", at + "ports is <serial>:<port>"},
        {"lun 0x20 2 0 9 haddr=1:2:3", at + "haddr is H:C:T:L"},
        {"fs /dev/sim/nothing type=ext4", "fs: no object /dev/sim/nothing"},
        {"mount /mnt/b /dev/sim/64015-0101p1", "mount: no file system on /dev/sim/64015-0101p1"},
    };
    for (const Case &c : cases) {
        in.root().write("bad.scn", base + c.line + "\n");
        Result r = in.sim().ctl("load " + in.root().file("bad.scn"));
        EXPECT_NE(r.status, 0) << c.line;
        EXPECT_NE((r.out + r.err).find(c.why), std::string::npos) << c.line << ": " << r.out << r.err;
    }
}

TEST_F(Host, UsageAndArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
        std::string prog = "vpshow";
    } cases[] = {
        {{}, 254, "Usage  :vpshow -x [command] arg ...\n", ""},
        {{"foo"}, 230, "", "-x foo is unknown command.\n"},
        {{"sleep", "21474837"}, 244, "", ""},
        {{"sleep", "abc"}, 244, "", ""},
        {{"sleep", "0"}, 0, "", ""},
        {{"sleep"}, 254, "", "sleep: requires 'time(sec)' as argument.\n"},
        {{"drivescan"}, 254, "", "drivescan: requires 'drive#(0-N)' as argument.\n"},
        {{"portscan", "abc"}, 253, "", "portscan: requires 'Port#(0-N)' as argument.\n"},
        {{"setenv", "A"}, 254, "", "setenv: requires 'vaname' 'value' as argument.\n"},
        {{"setenv", "KLIVMINST", "abc"}, 249, "", "vpshow: Illegal instance number 'abc' in KLIVMINST\n"},
        {{"umount", "relative"}, 253, "", "umount: requires '/DIR' as argument.\n"},
        {{"mount", "/mnt/b"}, 254, "", "mount: requires '/DIR hdisk# partition#' as argument.\n"},
        {{"mount", "/mnt/b", "disk"}, 253, "", "mount: requires 'hdisk#(0-N)' as argument.\n"},
        {{"sync"}, 254, "", "sync: requires '/DIR'or'drive#(0-N)'or'all' as argument.\n"},
        {{"sync", "word"}, 253, "", "sync: requires '/DIR'or'drive#(0-N)'or'all' as argument.\n"},
        {{"foo"}, 230, "", "-x foo is unknown command.\n", "klivctl"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> a{"-x"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        Result r = c.prog == "klivctl" ? in.ctl(a) : x(c.args);
        std::string what = c.prog + " -x " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.status, c.status) << what << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
        }
        if (!c.err.empty()) {
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << what << r.err;
        }
    }
    // -xh: the usage and 0, for the display commands and klivctl (which ran nothing before).
    for (std::string p : {"vpshow", "arrscan", "klivctl"}) {
        Result r = p == "klivctl" ? in.ctl({"-xh"}) : in.display(p, {"-xh"});
        EXPECT_EQ(r.status, 0) << p;
        EXPECT_EQ(lines_of(r.out).size(), 18u) << p << r.out;
        EXPECT_EQ(r.out.rfind("Usage  :" + p + " -x [command] arg ...\n", 0), 0u) << r.out;
    }
    Result r = in.ctl({"-x", "env"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("KLIVM_ROOT=" + in.root().path() + "\n"), std::string::npos) << r.out;
    // setenv then env on one line: the change is seen by what follows.
    r = in.display("vpshow", {"-x", "setenv", "KLIVM_TESTVAR", "v1", "-x", "env"});
    EXPECT_NE(r.out.find("KLIVM_TESTVAR=v1\n"), std::string::npos) << r.out << r.err;
}

TEST_F(Host, SyncUnmountAndMount) {
    Result r = x({"sync", "/mnt/a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[SYNC] /mnt/a Harddisk3 Partition1\n");
    // A drive pattern takes every mount at or below it; /mnt/ab would not be /mnt/a's.
    r = x({"sync", "/mnt"});
    EXPECT_EQ(r.out, "[SYNC] /mnt/a Harddisk3 Partition1\n[SYNC] /mnt/s HarddiskDmVolumes\\dm\\Stripe0 \n") << r.err;
    r = x({"sync", "/nowhere"});
    EXPECT_EQ(r.status, 249);
    EXPECT_EQ(r.err.rfind("ERROR: couldn't find '/nowhere' on the system.\n", 0), 0u) << r.err;

    // Another process holds a file there: only flushed by sync, not unmounted.
    ASSERT_EQ(in.sim().ctl("busy /mnt/a on").status, 0);
    r = x({"sync", "/mnt/a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("WARNING: Only flushed to [/mnt/a] drive due to be opening.\n", 0), 0u) << r.err;
    r = x({"umount", "/mnt/a"});
    EXPECT_EQ(r.status, 249);
    EXPECT_EQ(r.err.rfind("ERROR: Couldn't unmount [/mnt/a] due to be opening.\n"
                          "ERROR: Could not sync LogicalDrive(/mnt/a)\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(in.sim().ctl("state").out.find("mount /mnt/a "), std::string::npos);

    ASSERT_EQ(in.sim().ctl("busy /mnt/a off").status, 0);
    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    r = x({"umount", "/mnt/a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/mnt/a <-> Harddisk3 Partition1\n");
    // The volume was locked, then its disk, then the directory was unmounted.
    std::vector<std::string> ops = hostops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_NE(ops[0].find("hostop op=5 target=/mnt/a result=1"), std::string::npos) << ops[0];
    EXPECT_NE(ops[1].find("hostop op=5 target=/dev/sim/64015-0100 result=1"), std::string::npos) << ops[1];
    EXPECT_NE(ops[2].find("hostop op=9 target=/mnt/a result=1"), std::string::npos) << ops[2];
    EXPECT_EQ(in.sim().ctl("state").out.find("mount /mnt/a "), std::string::npos);

    r = x({"mount", "/mnt/a", "hd3", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/mnt/a <+> Harddisk3 Partition1\n");
    r = x({"mount", "/mnt/a", "hd3", "1"});
    EXPECT_EQ(r.status, 249);
    EXPECT_EQ(r.err.rfind("ERROR: /mnt/a is already mountting on Harddisk3 Partition1.\n", 0), 0u) << r.err;
    r = x({"mount", "/mnt/c", "hd3", "1"});
    EXPECT_EQ(r.status, 249);
    EXPECT_EQ(r.err.rfind("ERROR: Harddisk3 Partition1 is already mountting on /mnt/a.\n", 0), 0u) << r.err;
    // A partition without a file system is refused, with the mount's error line in the log.
    r = x({"mount", "/mnt/c", "hd4", "1"});
    EXPECT_EQ(r.status, 249);
    EXPECT_NE(r.err.find("Refer to the command log"), std::string::npos);
    EXPECT_NE(in.root().read("KLIVM/log0/klivc_vm_log.txt").find(
                  "ERROR: 'system(mount /dev/sim/64015-0101p1 /mnt/c)' faiied with rc = [0x00000022]."),
              std::string::npos);
    // A striped volume by its LDM word; \Vol words name nothing here.
    ASSERT_EQ(x({"umount", "/mnt/s"}).status, 0);
    r = x({"mount", "/mnt/s", "\\Dmt0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/mnt/s <+> HarddiskDmVolumes\\dm\\Stripe0 \n");
    // Words are names, never parts of a command line.
    const std::string mark = in.root().file("ran");
    r = x({"sync", "/mnt/a;touch " + mark});
    EXPECT_EQ(r.status, 249);
    r = x({"mount", "/mnt/$(touch " + mark + ")", "hd4", "1"});
    EXPECT_EQ(r.status, 249);
    EXPECT_EQ(slurp(mark), "");
    EXPECT_NE(in.sim().log("hostop op=8 target=/mnt/$(touch ").size(), 0u);
    r = x({"mount", "/mnt/v", "\\Vol1"});
    EXPECT_EQ(r.err.rfind("ERROR: \\Vol1: is undefined on the system.\n", 0), 0u) << r.err;
}

TEST_F(Host, SyncAllSkipsTheSystemAndRootDrives) {
    // "/" and the drive of the installation root are not flushed by "all"; the drives below them are.
    load(std::string(HOST) + "part /dev/sim/64015-0101 2 start=1002048 blocks=1000\n"
                             "fs /dev/sim/64015-0101p2 type=ext4\nfs /dev/sim/64015-01fe type=ext4\n"
                             "mount / /dev/sim/64015-0101p2\nmount " + in.root().path() + " /dev/sim/64015-01fe\n");
    Result r = x({"sync", "all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[SYNC] /mnt/a Harddisk3 Partition1\n[SYNC] /mnt/s HarddiskDmVolumes\\dm\\Stripe0 \n");
    r = x({"sync", "/"});
    EXPECT_NE(r.out.find("[SYNC] / Harddisk4 Partition2\n"), std::string::npos) << r.out;
}

TEST_F(Host, MountedDevicesAndDriveScanOfVolumes) {
    Result r = x({"mount"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> want = {
        "Drive  FS_name  VOL_name   Device     Partition    ... Port PathID Targ Lun",
        "/mnt/a ext4     data       Harddisk3  Partition1   ...    0      0    0   1",
        "/mnt/s xfs      Null       HarddiskDmVolumes\\dm\\Stripe0  ... Harddisk3[2]",
    };
    EXPECT_EQ(lines_of(r.out), want) << r.out;
}

// finddrive as the driver's argument reader calls it, in this process, on
// the simulator's host tree.
TEST_F(Host, DeviceNameArguments) {
    setenv("KLIVM_SIM", in.sim().dev().c_str(), 1);
    setenv("KLIVM_ROOT", in.root().path().c_str(), 1);
    hostdev_rescan();
    hn_drop();
    auto expand = [](const std::string &word, bool variable) {
        std::vector<std::string> out;
        int state = variable ? 0 : 1, extent = 0;
        char path[512], name[512];
        for (int i = 0; i < 20; i++) {
            int r = finddrive(&state, &extent, word.c_str(), path, name);
            if (r == -1) break;
            out.push_back(std::to_string(r) + " " + name + " " + path);
            if (r == -2) break;
        }
        return out;
    };
    struct Case {
        std::string word;
        bool variable;
        std::vector<std::string> want;
    } cases[] = {
        {"Harddisk5-3", false,
         {"3 Harddisk3 \\\\.\\PhysicalDrive3", "4 Harddisk4 \\\\.\\PhysicalDrive4", "5 Harddisk5 \\\\.\\PhysicalDrive5"}},
        {"Harddisk7", false, {"7 Harddisk7 \\\\.\\PhysicalDrive7"}},
        {"disk", false, {}},
        {"C:\\Dms1\\Dsk2", false, {"-2 C:\\Dms1\\Dsk2 \\\\.\\???"}},
        {"\\Vol4\\Dsk0", false, {"-2 \\Vol4\\Dsk0 \\\\.\\???"}},
        {"INQARR:@CL1-A@1@2@3@x@y", false, {"-2 INQARR:@CL1-A@1@2@3@x@y \\\\.\\???"}},
        {"/mnt/a\\Dsk3\\p1", false, {"-2 /mnt/a\\Dsk3\\p1 \\\\.\\???"}},
        {"/mnt/a", true, {"3 /mnt/a\\Dsk3\\p1 \\\\.\\/mnt/a"}},
        {"LETALL", true,
         {"3 /mnt/a\\Dsk3\\p1 \\\\.\\/mnt/a", "3 /mnt/s\\Dmt0\\Dsk3 \\\\.\\/mnt/s", "4 /mnt/s\\Dmt0\\Dsk4 \\\\.\\/mnt/s"}},
        {"PhysicalDrive", true,
         {"0 Harddisk0 \\\\.\\PhysicalDrive0", "1 Harddisk1 \\\\.\\PhysicalDrive1", "2 Harddisk2 \\\\.\\PhysicalDrive2",
          "3 Harddisk3 \\\\.\\PhysicalDrive3", "4 Harddisk4 \\\\.\\PhysicalDrive4", "5 Harddisk5 \\\\.\\PhysicalDrive5",
          "6 Harddisk6 \\\\.\\PhysicalDrive6"}},
        {"Volume{", true, {"3 \\Dsk3\\p1 \\\\.\\Volume{0b2c7e9a-1111-4222-8333-944455556666}"}},
        {"/nowhere", true, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(expand(c.word, c.variable), c.want) << c.word;
    unsetenv("KLIVM_SIM");
}

// The mapping of a host disk through the manager.
TEST_F(Host, MappingThroughTheManager) {
    // Fibre table 1: the loop addresses of 64015's ports 0 and 1 are targets 0 and 1.
    Result st = in.start({"0"}, {{"KLIVMFCTBL", "1"}});
    ASSERT_EQ(st.status, 0) << st.out << st.err << in.startup_log();
    Result r = in.display("vpshow", {"-d", "hd3", "-l"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("G\tdev1(L)     (CL1-A , 0,   1)64015 "), std::string::npos) << r.out;
    r = in.display("vpshow", {"-d", "hd9"});
    EXPECT_EQ(r.status, 227);
    EXPECT_EQ(r.err.rfind("Could not find a mapping LDEV for this device(hd9) by the inquiry command.\n", 0), 0u)
        << r.err;
    std::string log = in.root().read("KLIVM/log0/klivc_vm_log.txt");
    EXPECT_NE(log.find("This device(hd9) is NOT configured."), std::string::npos) << log;

    // The record filled from a disk; the second disk was passed by the first scan: no GETLDEV for it.
    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    r = in.prog("tests/progs/reqtest", {"filldisk", "dev=hd4", "dev=Harddisk3"});
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "rc=0 serial=64015 ldev=257 port=CL1-A unit=0 target=0 lun=2 hg=-1",
                                   "rc=0 serial=64015 ldev=256 port=CL1-A unit=0 target=0 lun=1 hg=-1",
                               }))
        << r.out << r.err;
    // GETLDEV of LUNs 0, 1 and 2 of the port; the unit status reads of the port name no LDEV (ffff).
    size_t scans = 0;
    for (const std::string &l : in.sim().log("op=160"))
        if (l.find("ffff payload=") == std::string::npos) scans++;
    EXPECT_EQ(scans, 3u);
    // A disk of the unit behind a host group, in the g form; a disk of no array; a drive.
    r = in.prog("tests/progs/reqtest", {"filldisk", "dev=/mnt/a\\Dsk6", "dev=hd1", "dev=/mnt/a", "hgform"});
    std::vector<std::string> l = lines_of(r.out);
    ASSERT_EQ(l.size(), 3u) << r.out << r.err;
    EXPECT_EQ(l[0].rfind("rc=0 serial=420123 ldev=32 port=CL1-C-3 unit=1 ", 0), 0u) << l[0];
    EXPECT_NE(l[0].find(" lun=5 hg=3"), std::string::npos) << l[0];
    EXPECT_EQ(l[1].rfind("rc=0 serial=64015 ldev=511 port=CL1-B unit=0 target=1 lun=0", 0), 0u) << l[1];
    EXPECT_EQ(l[2].rfind("rc=0 serial=64015 ldev=256 port=CL1-A", 0), 0u) << l[2];
    r = in.prog("tests/progs/reqtest", {"filldisk", "dev=hd9", "dev=nothing"});
    EXPECT_EQ(count_of(r.out, "rc=-29 "), 2u) << r.out;

    // An inquiry-tool line: filled without a LUN search, refused when its check does not hold.
    const std::string body = "INQARR:@CL1-A@64015@256@", tail = "@EMU-X@Harddisk3";
    unsigned char x = 0;
    for (unsigned char ch : std::string("INQARR:@CL1-A@64015@256@EMU-X@Harddisk3")) x ^= ch;
    int signed_check = x > 127 ? int(x) - 256 : int(x);
    r = in.prog("tests/progs/reqtest", {"fillinq", "dev=" + body + std::to_string(signed_check) + tail,
                                        "dev=" + body + std::to_string((x + 1) & 0xFF) + tail, "dev=hd3"});
    l = lines_of(r.out);
    ASSERT_EQ(l.size(), 3u) << r.out << r.err;
    EXPECT_EQ(l[0], "rc=0 serial=64015 ldev=256 port=CL1-A unit=0 target=-1 lun=-1 hg=-1");
    EXPECT_EQ(l[1].rfind("rc=-29 ", 0), 0u);
    EXPECT_EQ(l[2], "rc=0 serial=64015 ldev=256 port=CL1-A unit=0 target=-1 lun=-1 hg=-1");
    // The search alone, from a known target and from the port's first.
    r = in.prog("tests/progs/reqtest", {"searchlun", "unit=0", "port=0", "ldev=257", "target=0", "maxt=0", "maxl=7"});
    EXPECT_EQ(r.out, "rc=0 serial=0 ldev=257 port= unit=0 target=0 lun=2 hg=-1\n") << r.err;
    r = in.prog("tests/progs/reqtest", {"searchlun", "unit=0", "port=1", "ldev=511", "maxt=3", "maxl=1"});
    EXPECT_EQ(r.out, "rc=0 serial=0 ldev=511 port= unit=0 target=1 lun=0 hg=-1\n") << r.err;
    // A port code outside 0..255 without a host group has no resume point: nothing is asked.
    ASSERT_EQ(in.sim().ctl("log clear").status, 0);
    r = in.prog("tests/progs/reqtest", {"searchlun", "unit=0", "port=300", "ldev=511", "maxt=3", "maxl=1"});
    EXPECT_EQ(r.out, "rc=0 serial=0 ldev=511 port= unit=0 target=-1 lun=-1 hg=-1\n") << r.err;
    EXPECT_EQ(in.sim().log("op=160").size(), 0u);
}

}  // namespace
