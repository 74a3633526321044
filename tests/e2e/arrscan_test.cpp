// arrscan's port scans, NGUID listing and device discovery (-find) as real
// processes: a manager of instance 0 started by klivmstart, arraysim on
// tests/fixtures/arrscan/arrays.scn (and ports.scn for the Fibre table 4 and
// login-required arrays), arrscan under its own name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const char ARRAYS[] = "tests/fixtures/arrscan/arrays.scn";
const char PORTS[] = "tests/fixtures/arrscan/ports.scn";

// Instance 0 on 64015 (unit 0) and 420123 (unit 1); group G holds LDEV 256.
std::string conf(int port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
           " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/420123-007f\nKLIVM_DEV\nG dev1 CL1-A 0 1\n" +
           "KLIVM_INST\nG 127.0.0.1 " + std::to_string(port + 1) + "\n";
}

// The command logs of instance 0.
std::string command_log(const Inst &in) {
    Result r = run({"/bin/sh", "-c", "cat \"$0\"/KLIVM/log0/klivc_*", in.root().path()});
    return r.out;
}

class Arrscan : public ::testing::Test {
  protected:
    Inst in{"KLIVM_MON\n", false, ARRAYS};
    void SetUp() override {
        in.root().write("etc/klivm0.conf", conf(in.port()));
        Result r = in.start();
        ASSERT_EQ(r.status, 0) << r.out << in.startup_log();
    }
    Result scan(const std::vector<std::string> &args, const std::string &input = "") {
        return in.display("arrscan", args, 0, input);
    }
};

const std::string HDR = "Port# ,TargetID#,Lun#...Num(LDEV#....)...P/S, Status,Fence, LDEV#";
const std::string LUN0 = "CL1-A ,       0,   0....1(511)...........SMPL  ----  ------ -----";
const std::string LUN1 = "CL1-A ,       0,   1....1(256)...........SMPL  ----  ------ -----";
const std::string LUN2 = "CL1-A ,       0,   2....1(257)...........P-VOL PAIR  DATA     257";
const std::string LUN3 = "CL1-A ,       0,   3....3(258,259...)....SMPL  ----  ------ -----";
const std::string LUN4 = "CL1-A ,       0,   4....1(256)...........SMPL  ----  ------ -----";

// The four layouts: every LU of the port (the LU of three LDEVs cut to its
// first two), one address, the local-copy MU#s, the -CLI forms, a host-group
// port, a port without LUs.
TEST_F(Arrscan, PortScanLayouts) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"-p", "CL1-A"},
         {HDR + ",P-Seq#,P-LDEV#", LUN0 + ", -----  -----", LUN1 + ", -----  -----", LUN2 + ", 420123     32",
          LUN3 + ", -----  -----", LUN4 + ", -----  -----"}},
        {{"-p", "CL1-A", "-t", "0", "-l", "2", "-fx"},
         {HDR + ",P-Seq#,P-LDEV#", "CL1-A ,       0,   2....1(101)...........P-VOL PAIR  DATA     101, 420123     20"}},
        {{"-p", "CL1-A", "-t", "0", "-l", "2", "-CLI"},
         {"Port#  TargetID# Lun#  Seq#   Num  LDEV# P/S  Status Fence  P-Seq# P-LDEV#",
          "CL1-A         0    2   64015     1   257 P-VOL PAIR  DATA    420123     32"}},
        {{"-p", "CL1-A", "-t", "0", "-l", "1", "-IM0"},
         {"Port# ,TargetID#,Lun#....Num(LDEV#....)...P/S, Status, LDEV#,P-Seq#,P-LDEV#",
          "CL1-A ,       0,   1-0 ..1(256)...........SMPL  ----  -----,  -----  -----",
          "CL1-A ,       0,   1-1 ..1(256)...........P-VOL PSUS    256,  64015    258",
          "CL1-A ,       0,   1-2 ..1(256)...........SMPL  ----  -----,  -----  -----"}},
        {{"-p", "CL1-A", "-t", "0", "-l", "3", "-m", "1", "-IM0", "-CLI"},
         {"Port#  TargetID# Lun#    Seq#   Num  LDEV# P/S  Status P-Seq# P-LDEV#",
          "CL1-A         0    3 1   64015     3   258 S-VOL PSUS       -    256"}},
        {{"-p", "CL1-C1-3"},
         {HDR + ",P-Seq#,P-LDEV#", "CL1-C1-3,       0,   5....1(32)............S-VOL PAIR  DATA      32, -----    257"}},
        {{"-p", "CL1-C"}, {}},
    };
    for (const auto &c : cases) {
        Result r = scan(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(lines_of(r.out), c.lines) << c.args[1] << " " << c.args.size() << "\n" << r.out;
    }
}

// The last column of each option, on LUNs 1 and 2 (256 has an NGUID and an
// external LUN, 257 a virtual identity and a pair, 256 is group G's dev1).
TEST_F(Arrscan, OptionalColumns) {
    struct Case {
        const char *opt, *head, *lun1, *lun2;
    } cases[] = {
        {"-ff", ",Vol.Type", ",EMU-A", ",EMU-A"},
        {"-fg", ",Group", ",G", ",-----"},
        {"-fd", ",Device_File", ",Unknown", ",-----------"},
        {"-fw", ",LUN-WWN", ",Unknown                         ", ",Unknown                         "},
        {"-fn", ",NGUID", ",6000fa0f4b4f52560001000000000100", ",Unknown                         "},
        {"-fp", ",P-Seq#,P-LDEV#", ", -----  -----", ", 420123     32"},
    };
    for (const auto &c : cases) {
        Result r = scan({"-p", "CL1-A", "-t", "0", c.opt});
        ASSERT_EQ(r.status, 0) << c.opt << r.err;
        auto l = lines_of(r.out);
        ASSERT_EQ(l.size(), 6u) << c.opt << r.out;
        EXPECT_EQ(l[0], HDR + c.head) << c.opt;
        EXPECT_EQ(l[2], LUN1 + c.lun1) << c.opt;
        EXPECT_EQ(l[3], LUN2 + c.lun2) << c.opt;
    }
    // -fr and -fe list only the volumes that have the identity.
    Result r = scan({"-p", "CL1-A", "-fr"});
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{HDR + ",       R-Seq#,R-LDEV#", LUN2 + ",       777001      17"}))
        << r.out;
    r = scan({"-p", "CL1-A", "-fe"});
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{HDR + ",       E-Seq#,E-LDEV#", LUN1 + ",       420123      32",
                                                         LUN4 + ",       420123      32"}))
        << r.out;
}

TEST_F(Arrscan, PortScanFailures) {
    // A LUN without a target ID.
    Result r = scan({"-p", "CL1-A", "-l", "3"});
    EXPECT_EQ(r.status, 248) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(command_log(in), "[arrscan] When LUN# is specified, need target ID.\n"));
    // The array refuses the fourth GETLDEV (the first is the port's unit
    // status): the lines before it stay, the refusal is the result.
    ASSERT_EQ(in.sim().ctl("fault check serial=64015 op=160 cdb=0x28 skip=3 count=1").status, 0);
    r = scan({"-p", "CL1-A"});
    EXPECT_EQ(r.status, 256 - 35) << r.err;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{HDR + ",P-Seq#,P-LDEV#", LUN0 + ", -----  -----", LUN1 + ", -----  -----"}))
        << r.out;
    // A host disk names the port: disk 3 is LDEV 256 at CL1-A.
    r = scan({"-pd", "hd3", "-t", "0", "-l", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{HDR + ",P-Seq#,P-LDEV#", LUN1 + ", -----  -----",
                                                         "Specified device is LDEV# 0256"}))
        << r.out;
}

// ---- NGUID listing ----

TEST_F(Arrscan, NguidListing) {
    const std::string head = "NGUID                              Seq# LDEV#";
    const std::string own = "6000fa0f4b4f52560001000000000100";   // 64015's identifier of LDEV 256
    struct Case {
        std::string id, line;
    } cases[] = {
        {own, own + "  64015   256"},
        {"6000fa0f4b4f5256000100000000ff00", "6000fa0f4b4f5256000100000000ff00      -     -"},   // LDEV 65280
        {"6000fa0f4b4f52560001000000000101", "6000fa0f4b4f52560001000000000101      -     -"},   // 257 has none
        {"6000fa0f4b4f52560001000000000104", "6000fa0f4b4f52560001000000000104      -     -"},   // DEFINING
        {"6000fa104b4f52560001000000000100", "6000fa104b4f52560001000000000100      -     -"},   // no 64016
        {"ff00fa0f4b4f52560001000000000100", "Unknown                               -     -"},
    };
    for (const auto &c : cases) {
        size_t before = in.sim().log("op=212").size();
        Result r = scan({"-nguid", c.id});
        EXPECT_EQ(r.status, 0) << c.id << r.err;
        EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{head, c.line})) << c.id;
        // An identifier whose LDEV is out of range asks no array.
        if (c.id == cases[1].id) {
            EXPECT_EQ(in.sim().log("op=212").size(), before);
        }
    }
    Result r = scan({"-nguid", own, "-fx"});
    EXPECT_EQ(lines_of(r.out).at(1), own + "  64015   100");
    // The array refusing the identifier's read is the result; nothing is printed.
    ASSERT_EQ(in.sim().ctl("fault check serial=64015 op=212 count=1").status, 0);
    r = scan({"-nguid", own});
    EXPECT_EQ(r.status, 256 - 35) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- device discovery ----

const char LIST_HDR[] = "DEVICE_FILE         UID  S/F PORT   TARG  LUN    SERIAL  LDEV  PRODUCT_ID";
const char LIST_HD3[] = "Harddisk3             0   S  CL1-A     0    1     64015   256  EMU-A           ";
const char CONF_HDR[] = "#dev_group         dev_name        port#     TargetID     LU#     MU#";

TEST_F(Arrscan, DiscoveryLists) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {{"-find"}, "quit\nhd3\n", 1, {}},
        {{"-find"}, "hd3\n", 0, {LIST_HDR, LIST_HD3}},
        {{"-find", "-fx"}, "hd4\n", 0,
         {LIST_HDR, "Harddisk4             0   S  CL1-A     0    2     64015   101  EMU-A           "}},
        {{"-find"}, "# hd3\n-q\nhd3\n", 1, {}},
        {{"-pi", "hd3", "-find"}, "hd4\n", 0, {LIST_HDR, LIST_HD3}},
        // Disks that are no array volume (none beyond 9) print nothing.
        {{"-find"}, "hd20-22\n", 0, {}},
        // A first name of 25 characters or more makes the layout wide.
        {{"-find"}, "$/mnt/volumes-of-the-first-group\n", 0,
         {"DEVICE_FILE                                        UID  S/F PORT   TARG  LUN    SERIAL  LDEV  PRODUCT_ID",
          "/mnt/volumes-of-the-first-group\\Dsk3\\p1              0   S  CL1-A     0    1     64015   256  EMU-A     "
          "      "}},
        // A line longer than the reader's buffer is refused whole, never split into words.
        {{"-find"}, std::string(30000, 'x') + " hd3\n", 0, {}},
        {{"-find", "conf"}, "hd3 hd0\n", 0,
         {"KLIVM_DEV", CONF_HDR, "# Harddisk3            SER =    64015  LDEV =  256 [ SCSI ]",
          "VG                 VG_000          CL1-A            0       1        ",
          "# ERROR [CMDDEV] Harddisk0            SER =    64015  LDEV =  511 [ EMU-A-CM         ]"}},
        {{"-find", "conf"}, "", 1, {}},
        {{"-find", "conf", "1", "-g", "VX"}, "hd4\n", 0,
         {"KLIVM_DEV", CONF_HDR, "# Harddisk4            SER =    64015  LDEV =  257 [ SCSI ]",
          "VX                 VX_000          CL1-A            0       2      h1"}},
        // The same LDEV twice, an LDEV past 65279, an array of another type.
        {{"-findg", "conf"}, "hd3 hd6 hd7 hd9\n", 0,
         {"KLIVM_DEV", CONF_HDR, "# Harddisk3            SER =    64015  LDEV =  256 [ SCSI ]",
          "VG                 VG_000          CL1-A            0       1        ",
          "# ERROR [LDEV LINK] Harddisk6            SER =    64015  LDEV =  256 [ SCSI ]",
          "# ERROR [INVALID LDEV] Harddisk7            SER =    64015  LDEV = 65296 [ EMU-A            ]",
          "# ERROR [MIXING RAID TYPE] Harddisk9            SER =   420123  LDEV =   32 [ EMU-A            ]"}},
        {{"-find", "verify"}, "hd4\n", 0,
         {"DEVICE_FILE             Group    PairVol     PORT   TARG  LUN M   SERIAL  LDEV",
          "Harddisk4               -        -           -         -    - -    64015   257"}},
    };
    for (const auto &c : cases) {
        Result r = scan(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args.back() << " " << c.input.substr(0, 40) << r.err;
        EXPECT_EQ(lines_of(r.out), c.lines) << c.args.back() << " " << c.input.substr(0, 40) << "\n" << r.out;
    }
    EXPECT_TRUE(has(command_log(in), "[arrscan] -find: a line of more than 25598 characters or 99 words is refused.\n"));
}

// inst registers the disk's device file with the manager, verify shows it,
// sync flushes the volumes of a group.
TEST_F(Arrscan, RegistrationVerifyAndSync) {
    const std::string vhead = "DEVICE_FILE             Group    PairVol     Device_file      M   SERIAL  LDEV";
    Result r = scan({"-find", "verify", "-fd"}, "hd3\n");
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{vhead, "Harddisk3               G        dev1        Unknown          -    64015   256"}))
        << r.out;
    // The only volume of the configuration: registered, nothing more to do.
    r = scan({"-find", "inst"}, "hd0-9\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"DEVICE_FILE             Group    PairVol     PORT   TARG  LUN M   SERIAL  LDEV",
                                        "Harddisk3               G        dev1        CL1-A     0    1 0    64015   256"}))
        << r.out;
    r = scan({"-find", "verify", "-fd"}, "hd3\n");
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{vhead, "Harddisk3               G        dev1        Harddisk3        -    64015   256"}))
        << r.out;
    // The manager needs no more registrations: a further run registers nothing.
    r = scan({"-find", "inst"}, "hd3\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "arrscan: The registration has been canceled due to enough for KLIVM.\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"-find", "sync", "-g", "G"}, 0, "[SYNC] : G dev1[-] -> Harddisk3        : PhysicalDrive3\n", ""},
        {{"-find", "sync"}, 0, "[SYNC] : G dev1[-] -> Harddisk3        : PhysicalDrive3\n", ""},
        {{"-find", "sync", "-g", "H"}, 256 - 9, "", "[SYNC : A volume to be flushed has nothing]\n"},
        {{"-find", "sync", "4"}, 256 - 3, "", "arrscan: requires '-find sync 0...3' as argument\n"},
    };
    for (const auto &c : cases) {
        r = scan(c.args, "hd3 hd4\n");
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_TRUE(has(r.err, c.err)) << c.args.back() << r.err;
    }
    // Another process holds the disk: its flush fails, reported and logged.
    ASSERT_EQ(in.sim().ctl("busy /dev/sim/64015-0100 on").status, 0);
    for (const char *op : {"sync", "syncd"}) {
        r = scan({"-find", op, "-g", "G"}, "hd3\n");
        EXPECT_EQ(r.status, 256 - 7) << op << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(has(r.err, "[SYNC  : G dev1[-] -> Harddisk3        : PhysicalDrive3] couldn't flush due to an error.\n"))
            << r.err;
    }
    EXPECT_TRUE(has(command_log(in), "ERROR: [SYNC : G dev1[-] -> Harddisk3 : PhysicalDrive3] couldn't flush due to an "
                                     "error.\n"));
}

// syncd waits 30 seconds for the delayed I/O after its flushes: of the
// clock the test drives, not of real time.
TEST(ArrscanClock, SyncdWaitsThirtySecondsOfTheClock) {
    NEED_DRIVEN_CLOCK();
    Inst in("KLIVM_MON\n", false, ARRAYS);
    in.root().write("etc/klivm0.conf", conf(in.port()));
    in.follow_sim_clock();
    ASSERT_EQ(in.start().status, 0) << in.startup_log();
    in.stop_clock();
    auto now = [&] { return std::stoll(field(in.sim().ctl("clock").out, "clock", "now")); };
    const long long t0 = now();
    Env e = in.env({{"KLIVMINST", "0"}});
    std::vector<std::string> argv{display_link(in.root(), "arrscan"), "-pi", "hd3", "-find", "syncd", "-g", "G"};
    Result r = run_driven(in.sim(), argv, e, 1000, [&] { return in.waiting_set(); }, 60000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[SYNC] : G dev1[-] -> Harddisk3        : PhysicalDrive3\n");
    EXPECT_GE(now() - t0, 30000);
}

TEST(ArrscanHelp, UsageWithTheDiscoveryLines) {
    TempRoot root;
    Result r = run({display_link(root, "arrscan"), "-h"}, {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, " -nguid <nguid>  Displays LDEV information of the specified NGUID\n")) << r.out;
    EXPECT_TRUE(has(r.out, " -find[g]      Find out the LDEV from the Physical drive# via STDIN.\n"
                           " -find inst    [-fx]  Register the Physical drive via STDIN to KLIVM and\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, " For example:  [ echo $Phys   | arrscan -find [-fx] ]\n"
                           "               $variable specifies as follows.\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "               $Volume -> All of the dm and md Volumes\n")) << r.out;
    r = run({display_link(root, "arrscan"), "-h"}, {{"KLIVM_ROOT", root.path()}, {"CHG_DVOBJ_CH", "1"}});
    EXPECT_TRUE(has(r.out, "               %Phys   -> All of the Physical Drives\n")) << r.out;
}

// ---- the launcher's registration run ----

TEST(ArrscanStart, LauncherRegistersTheHostsDisks) {
    for (bool perm_file : {false, true}) {
        Inst in("KLIVM_MON\n", false, ARRAYS);
        in.root().write("etc/klivm0.conf", conf(in.port()));
        if (perm_file) in.root().write("etc/klivmperm0.conf", "# the disks of group G\nhd3\n");
        in.scan_at_start();
        Result r = in.start();
        ASSERT_EQ(r.status, 0) << r.out << in.startup_log();
        const std::string line = perm_file ? "arrscan -find inst -z0r=" + in.root().file("etc/klivmperm0.conf")
                                           : "arrscan -pi $PhysicalDrive -find inst";
        EXPECT_TRUE(has(in.startup_log(), line)) << in.startup_log();
        EXPECT_TRUE(has(in.startup_log(), "-z2w=/dev/null -z1w=/dev/null)',exit = 0.\n")) << in.startup_log();
        r = in.display("arrscan", {"-find", "verify", "-fd"}, 0, "hd3\n");
        EXPECT_TRUE(has(r.out, "Harddisk3               G        dev1        Harddisk3        -    64015   256\n")) << r.out;
    }
}

// A device-file registration from a user other than root or the manager's
// fails the run visibly instead of registering nothing.
TEST(ArrscanStart, RefusedRegistrationFailsTheRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the command as another user";
    Inst in("KLIVM_MON\n", false, ARRAYS);
    in.root().write("etc/klivm0.conf", conf(in.port()));
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}}).status, 0);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    // A line of the inquiry tool names the volume (no disk is read): LDEV 256 of 64015 on "sdz".
    std::string text = "INQARR:sdz@CL1-A@64015@256@EMU-A@sdz";
    int x = 0;
    for (unsigned char ch : text) x ^= ch;
    const std::string line = "INQARR:sdz@CL1-A@64015@256@" + std::to_string(x) + "@EMU-A@sdz\n";
    Env e = in.env({{"KLIVMINST", "0"}, {"KLIVC_LOG", "STDERROUT"}});
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  display_link(in.root(), "arrscan"), "-find", "inst"};
    Result r = run(argv, e, line, 60000);
    if (r.status == 251) GTEST_SKIP() << "the channel is not open to other users here: " << r.err;
    EXPECT_EQ(r.status, 256 - 43) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // Root may register it.
    r = in.display("arrscan", {"-find", "inst"}, 0, line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "sdz                     G        dev1        CL1-A     0    1 0    64015   256\n")) << r.out;
}

// ---- other kinds of ports (ports.scn) ----

// The lines of a command's output without the login prompt it began with.
std::vector<std::string> after_login(const std::string &out) {
    auto l = lines_of(out);
    if (!l.empty() && l[0].rfind("User for Serial#[64017] : Password : ", 0) == 0) l.erase(l.begin());
    return l;
}

std::string ports_conf(int port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
           " 1000 3000\nKLIVM_CMD\n/dev/sim/64016-01ff\nKLIVM_CMD\n/dev/sim/64017-01ff\n";
}

// Fibre table 4: the loop address names no target ID; the range comes from
// the port's LU count at its first address (20 LUs: targets 0 to 2, LUNs 0 to 7).
TEST(ArrscanPorts, FibreLoopUnderTable4) {
    Inst in("KLIVM_MON\n", false, PORTS);
    in.root().write("etc/klivm0.conf", ports_conf(in.port()));
    ASSERT_EQ(in.start({"0"}, {{"KLIVMFCTBL", "4"}}).status, 0);
    const std::string login = "alice\nsecret\n";   // 64017 wants a login
    Result r = in.display("arrscan", {"-p", "CL1-D"}, 0, login);
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = after_login(r.out);
    ASSERT_EQ(l.size(), 21u) << r.out;
    EXPECT_EQ(l[0], "PORT# /ALPA/C,TID#, LU#.Num(LDEV#....)...P/S, Status,Fence, LDEV#,P-Seq#,P-LDEV#");
    EXPECT_EQ(l[1], "CL1-D   /ef/ 0,  0,   0.1(768)...........SMPL  ----  ------ -----, -----  -----");
    EXPECT_EQ(l[9], "CL1-D   /ef/ 0,  1,   0.1(776)...........SMPL  ----  ------ -----, -----  -----");
    EXPECT_EQ(l[20], "CL1-D   /ef/ 0,  2,   3.1(787)...........SMPL  ----  ------ -----, -----  -----");
    r = in.display("arrscan", {"-p", "CL1-D", "-t", "1", "-l", "2", "-CLI", "-IM0"});
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"PORT# /ALPA/C TID#  LU#   Seq#  Num  LDEV# P/S  Status P-Seq# P-LDEV#",
                                                         "CL1-D   ef  0  1    2 0  64016     1   778 SMPL     -       -      -",
                                                         "CL1-D   ef  0  1    2 1  64016     1   778 SMPL     -       -      -",
                                                         "CL1-D   ef  0  1    2 2  64016     1   778 SMPL     -       -      -"}))
        << r.out;
}

// On an array that requires a login the user's resource groups decide: a
// port of another group (or of one past the user's 1024-bit map) refuses the
// scan, a volume of such a group is left out, and so is its NGUID.
TEST(ArrscanPorts, ResourceGroupsOfTheLogin) {
    Inst in("KLIVM_MON\n", false, PORTS);
    in.root().write("etc/klivm0.conf", ports_conf(in.port()));
    ASSERT_EQ(in.start().status, 0);
    Result r = in.display("arrscan", {"-p", "CL1-A1"}, 0, "alice\nsecret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_login(r.out),
              (std::vector<std::string>{HDR + ",P-Seq#,P-LDEV#",
                                        "CL1-A1,       0,   1....1(256)...........SMPL  ----  ------ -----, -----  -----"}))
        << r.out;
    for (const char *port : {"CL1-B1", "CL1-C1"}) {
        r = in.display("arrscan", {"-p", port});
        EXPECT_EQ(r.status, 256 - 55) << port << r.err;
        EXPECT_EQ(r.out, "") << port;
    }
    struct Case {
        std::string id, line;
    } cases[] = {
        {"6000fa114b4f52560001000000000100", "6000fa114b4f52560001000000000100  64017   256"},
        {"6000fa114b4f52560001000000000102", "6000fa114b4f52560001000000000102      -     -"},
    };
    for (const auto &c : cases) {
        r = in.display("arrscan", {"-nguid", c.id});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.out).back(), c.line);
    }
}

}  // namespace
