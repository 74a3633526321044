// The disk inquiry tool and the access-control tool as real programs against
// arraysim's host devices (tests/fixtures/two-arrays.scn: PhysicalDrive0..2
// are 64015's command devices, 3 and 4 its volumes 0x100 and 0x101, 5 and 6
// 420123's command device and volume 0x20), with a manager of instance 0 for
// the pair lookups through vpshow.
#include <gtest/gtest.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "laycodec.h"
#include "mgrinst.h"
#include "platform/byteorder.h"
#include "platform/inquiry.h"
#include "requests/hostmap.h"

using namespace mgrtest;

namespace {

// More devices (appended to 420123, then an array of the midrange family):
// 7 volume 0x21 with the extended inquiry data, 8 a device of another type,
// 9 of another vendor, 10 with a product id beginning "St"; 11 a volume of
// array 71000456.
const char MORE[] =
    "ldev 0x21 hostwwn=10000000c9a1b2c3:20000000c9a1b2c3 volattr=3 guard=1 clpr=2 slpr=1 rmu=2 "
    "lmu=13030000000000000003 bmp=100,200,300,4000,5000 nick=ORA_DATA1 real=64015:0x101\n"
    "lun 0x21 2 0 6 hg=3\n"
    "ldev 0x22 ptype=1\n"
    "lun 0x22 2 0 7 hg=3\n"
    "ldev 0x23 vendor=OTHERCO\n"
    "lun 0x23 2 0 8 hg=3\n"
    "ldev 0x24 product=StEMU\n"
    "lun 0x24 2 0 9 hg=3\n"
    "\narray 71000456\nldev 0x30\nlun 0x30 0 0 0\n";

class Inq : public ::testing::Test {
  protected:
    TempRoot root;
    Sim sim{root, src("tests/fixtures/two-arrays.scn")};
    void SetUp() override {
        ASSERT_TRUE(sim.ready()) << sim.err();
        root.write("etc/.keep", "");
    }
    void load(const std::string &more) {
        root.write("more.scn", slurp(src("tests/fixtures/two-arrays.scn")) + more);
        Result r = sim.ctl("load " + root.file("more.scn"));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    Result inq(const std::vector<std::string> &args, const std::string &in = "", const Env &more = {}) {
        std::vector<std::string> argv{bin("tools/inqarr")};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = sim.env();
        for (auto &[k, v] : more) e[k] = v;
        return run(argv, e, in);
    }
    Result acl(const std::vector<std::string> &args) {
        std::vector<std::string> argv{bin("tools/aclchange")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, sim.env());
    }
    // Bytes into a volume's blocks from lba on.
    void blocks(const std::string &dev, uint64_t lba, const std::vector<uint8_t> &bytes) {
        std::string f = root.file("blocks.bin");
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
        Result r = sim.ctl("blocks " + dev + " " + std::to_string(lba) + " " + f);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::vector<std::string> writes(const std::string &dev) { return sim.log("io dev=" + dev + " cdb=2a"); }
};

// An MBR with a signature and partitions (type, start, blocks).
std::vector<uint8_t> mbr(uint32_t sig, std::initializer_list<std::array<uint32_t, 3>> parts) {
    std::vector<uint8_t> b(512, 0);
    bo::put_le32(&b[440], sig);
    size_t i = 0;
    for (auto &p : parts) {
        uint8_t *e = &b[446 + 16 * i++];
        e[4] = (uint8_t)p[0];
        bo::put_le32(e + 8, p[1]);
        bo::put_le32(e + 12, p[2]);
    }
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

TEST_F(Inq, DefaultReportExportLineAndCommandDeviceImage) {
    Result r = inq({}, "hd3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "Harddisk3 -> [WV] CL1-A Ser =   64015 LDEV = 256 [KORVANE ] [EMU-A           ]",
                                   "             KLIV = SMPL  LOCREP[MU#0 = SMPL MU#1 = SMPL MU#2 = SMPL]",
                                   "             RAID5[Group  1- 1] SSID = 0x0005"}));

    // The device line, which the commands' device input takes; nothing without -CLI.
    r = inq({"-CLI", "-export", "hd3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "INQARR:@CL1-A@64015@256@16@EMU-A@Harddisk3\n");
    std::string line = r.out.substr(0, r.out.size() - 1);
    inqinfo_t *back = inqline_read(line.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->serial, 64015);
    EXPECT_EQ(back->ldev, 256);
    EXPECT_EQ(inq({"-export", "hd3"}).out, "");

    r = inq({"-sort", "-CM", "hd0-6"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"KLIVM_CMD",
                                                         "#dev_name               dev_name                dev_name",
                                                         "#UnitID 0 (Serial# 64015)",
                                                         "/dev/sim/64015-01ff     /dev/sim/64015-01ff.1   ",
                                                         "#UnitID 1 (Serial# 420123)",
                                                         "/dev/sim/420123-007f    "}));
    r = inq({"-sort", "-CM", "hd3-4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Without -sort, -CM changes nothing.
    EXPECT_EQ(inq({"-CM", "hd3"}).out, inq({"hd3"}).out);
}

TEST_F(Inq, TableFormsOfTheExtendedData) {
    load(MORE);
    Result r = inq({"-CLI"}, "hd3 hd7-11 hd12\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "DEVICE_FILE     PORT    SERIAL  LDEV CTG  H/M/12  SSID R:Group PRODUCT_ID",
                  "Harddisk3       CL1-A    64015   256   -  s/s/ss  0005 5:01-01 EMU-A           ",
                  "Harddisk7       CL1-C   420123    33   -  s/s/ss  0004 5:01-01 EMU-A           ",
                  "Harddisk8       -            -     -   -  s/s/ss     -       - EMU-A           ",
                  "Harddisk9       -            -     -   -  s/s/ss     -       - EMU-A           ",
                  "Harddisk10      CL1-C   420123    36   -       -     -       - StEMU           ",
                  "Harddisk11      CL1-A   71000456    48   -  s/s/ss  0004 5:01-01 EMU-A           ",
                  "Harddisk12      -            -     -   -       -     -       - -               "}));
    EXPECT_EQ(r.err, "");   // -CLI prints no messages

    struct Case {
        std::vector<std::string> opts;
        std::string want;   // the line of hd7 (after the header)
    } cases[] = {
        {{"-CLIWP"}, "Harddisk7       10000000c9a1b2c3 00 CL1-C     6   420123    33 EMU-A           "},
        {{"-CLIWN"}, "Harddisk7       20000000c9a1b2c3 00 CL1-C     6   420123    33 EMU-A           "},
        {{"-CLIW"}, "Harddisk7       50000006691b0002 00 CL1-C     6   420123    33 EMU-A           "},
        {{"-CLI", "-fn"}, "Harddisk7       CL1-C   420123    33   -  s/s/ss  0004 5:01-01 ORA_DATA1       "},
        {{"-CLI", "-fr"}, "Harddisk7       CL1-C   420123    33   -  s/s/ss  0004 5:01-01    64015    257  -"},
        {{"-CLI", "-fe"}, "Harddisk7       CL1-C    64015   257   -  s/s/ss  0005 5:01-01 EMU-A           "},
        {{"-CLI", "-fpl"}, "Harddisk7*      CL1-C   420123    33   -  s/s/ss  0004 5:01-01 EMU-A           "},
        {{"-CLI", "-pin"}, "Harddisk7*      CL1-C   420123    33   -  s/s/ss  0004 5:01-01 EMU-A           "},
        {{"-CLI", "-fgx"}, "Harddisk7       CL1-C-3 420123    21   -  s/s/ss  0004 5:01-01 EMU-A           "},
        {{"-CLI", "-fw"},
         "Harddisk7       CL1-C   420123    33   -  Psss/s/S-S---------------S--------------------------------------------"
         "  0004 5:01-01 EMU-A           "},
    };
    for (const Case &c : cases) {
        r = inq(c.opts, "hd7\n");
        std::vector<std::string> l = lines_of(r.out);
        ASSERT_EQ(l.size(), 2u) << r.out;
        EXPECT_EQ(l[1], c.want) << c.opts.back();
    }
    // The midrange family is decoded from the standard data alone, so its
    // vendor page cannot be asked.
    r = inq({"-fr"}, "hd11\n");
    EXPECT_EQ(r.err, "Harddisk11 -> NOT supported INQ for PageE2.       [KORVANE ] [EMU-A           ]\n");
    EXPECT_EQ(inq({"hd11"}).out.rfind("Harddisk11 -> [YB] CL1-A Ser =71000456 LDEV =  48", 0), 0u);

    // Bitmap totals per array: two paths of one LDEV count once.
    r = inq({"-sort", "-CLIB", "-fhc"}, "hd7 hd6 hd7\n");
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "DEVICE_FILE     PORT    SERIAL  LDEV SL CL  +RQ/JX  UNUSED  PRODUCT_ID",
                                   "Harddisk6       CL1-C   420123    32  0  0       -       -  EMU-A           ",
                                   "Harddisk7       CL1-C   420123    33  1  2     300    5000  EMU-A           ",
                                   "Harddisk7       CL1-C   420123    33  1  2     300    5000  EMU-A           "}));
}

TEST_F(Inq, DevicesThatAreNoArrayVolumeAndFaultsOfTheInquiries) {
    load(MORE);
    Result r = inq({"hd8", "hd9", "hd10", "hd40"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Harddisk10 -> [WV] CL1-C Ser =  420123 LDEV =  36 [KORVANE ] [StEMU           ]\n");
    EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                   "Harddisk8 -> NOT harddisk.                       [KORVANE ] [EMU-A           ]",
                                   "Harddisk9 -> NOT supported RAID.                 [OTHERCO ] [EMU-A           ]",
                                   "Harddisk40 -> OPEN : [2] No such file or directory"}));
    // The page inquiry (the second INQUIRY of a disk) refused, answered with
    // another status, or not answered; then the standard inquiry.
    const std::string D = " dev=/dev/sim/64015-0100 cdb=0x12 count=1";
    struct Case {
        std::string fault, err;
    } cases[] = {
        {"check skip=1 asc=0x24" + D, "Harddisk3 -> CheckCondition  SKEY = 5 ASC = 0x24 on VPD[83] [KORVANE ] [EMU-A           ]"},
        {"busy skip=1" + D, "Harddisk3 -> Unknown status.         CDBS = 0x08 [KORVANE ] [EMU-A           ]"},
        {"noconnect skip=1" + D, "Harddisk3 ->                  Selection Timeout. [KORVANE ] [EMU-A           ]"},
        {"noconnect" + D, "Harddisk3 -> ioctl: No such device or address"},
        {"readfail" + D, "DeviceIoControl : [5] Input/output error\nHarddisk3 -> ioctl: No such device or address"},
        {"openfail dev=/dev/sim/64015-0100 count=1", "Harddisk3 -> OPEN : [5] Input/output error"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(sim.ctl("fault " + c.fault).status, 0);
        r = inq({"hd3"});
        EXPECT_EQ(r.out, "") << c.fault;
        EXPECT_EQ(r.err, c.err + "\n") << c.fault;
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Inq, WithoutPassThroughTheAttributeFilesServe) {
    const std::string before = inq({"hd3"}).out;
    ASSERT_EQ(sim.ctl("fault nopt dev=/dev/sim/64015-0100 cdb=0x12").status, 0);
    EXPECT_EQ(inq({"hd3"}).out, before);
    ASSERT_EQ(sim.ctl("log clear").status, 0);
    Result r = inq({"-CLIW", "hd3"});
    EXPECT_EQ(lines_of(r.out)[1], "Harddisk3       50000000fa0f0000 EF CL1-A     1    64015   256 EMU-A           ");
    EXPECT_EQ(sim.log("attr dev=/dev/sim/64015-0100 name=inquiry err=0").size(), 1u);
    EXPECT_EQ(sim.log("attr dev=/dev/sim/64015-0100 name=vpd_pg83 err=0").size(), 1u);
    // The rebuilt page is a page 0x83 whatever was asked.
    r = inq({"-fr", "hd3"});
    EXPECT_EQ(r.err, "Harddisk3 -> NOT supported RAID for PageE2.      [KORVANE ] [EMU-A           ]\n");
}

TEST_F(Inq, WordsOptionsAndStandardInput) {
    // -h: the usage, and standard input is not read.
    Result r = inq({"-h"}, "hd3\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(" Usage :\n [-h]             Help/Usage\n", 0), 0u);
    EXPECT_EQ(r.out.find("Harddisk3"), std::string::npos);
    EXPECT_NE(r.out.find("  $Phys        -> Specifies All of the Physical Drives\n"), std::string::npos);
    r = inq({"-h", "hd3"});
    EXPECT_NE(r.out.find("\nHarddisk3 -> [WV] CL1-A"), std::string::npos);
    EXPECT_NE(inq({"-h"}, "", {{"CHG_DVOBJ_CH", "1"}}).out.find("  %Phys        -> "), std::string::npos);

    // A comment line, "quit" first on a line ends the run; elsewhere it is a word.
    r = inq({"-CLI", "-export"}, "# hd3\nhd4 quit\nquit hd3\nhd6\n");
    EXPECT_EQ(r.out, "INQARR:@CL1-A@64015@257@22@EMU-A@Harddisk4\n");
    // Device objects: $Phys, or %Phys with CHG_DVOBJ_CH (then $ still works).
    r = inq({"$PhysicalDrive4", "-CLI", "-export"});
    EXPECT_EQ(r.out, "INQARR:@CL1-A@64015@257@22@EMU-A@Harddisk4\n");
    EXPECT_EQ(inq({"%PhysicalDrive4", "-CLI", "-export"}, "", {{"CHG_DVOBJ_CH", ""}}).out, r.out);
    // Without it, %PhysicalDrive4 is a disk word.
    EXPECT_EQ(inq({"%PhysicalDrive4", "-CLI", "-export"}).out, inq({"hd4", "-CLI", "-export"}).out);
    // Only the words that begin with the pattern.
    r = inq({"-grep=Harddisk", "-CLI", "-export"}, "Harddisk3 dev1 hd4 Harddisk6\n");
    EXPECT_EQ(lines_of(r.out).size(), 2u);
    EXPECT_NE(r.out.find("@Harddisk6\n"), std::string::npos);
    // Drives and volumes: the disk of a partition mounted there, shown
    // behind the drive (or the Volume{...} name with -fv); a first column of
    // 25 characters or more makes every line of the run wide.
    const std::string P = "/dev/sim/64015-0101";
    load("part " + P + " 1 start=2048 blocks=1000\nfs " + P + "p1 type=ext4 uuid=1234-abcd\n"
         "mount /mnt/averyveryverylongname " + P + "p1\n");
    r = inq({"-CLI", "-export", "$/mnt"});
    EXPECT_EQ(r.out.substr(r.out.rfind('@')), "@/mnt/averyveryverylongname\\Dsk4\\p1\n");
    r = inq({"-CLI", "-export", "-fv", "$Volume"});
    EXPECT_EQ(r.out.substr(r.out.rfind('@')), "@Volume{1234-abcd}\\Dsk4\\p1\n");
    r = inq({"-CLI", "$/mnt", "hd3"});
    std::vector<std::string> l = lines_of(r.out);
    ASSERT_EQ(l.size(), 3u) << r.out;
    EXPECT_EQ(l[0].rfind("DEVICE_FILE" + std::string(50, ' ') + "PORT    SERIAL", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("averyveryverylongname\\Dsk4\\p1" + std::string(32, ' ') + "CL1-A", 0), 0u) << l[1];
    EXPECT_EQ(l[2].rfind("Harddisk3" + std::string(52, ' ') + "CL1-A", 0), 0u) << l[2];

    // A redirection names no device; a -z word without '=' is a device word
    // like any other, its number the disk's.
    r = inq({"-z1w=" + root.file("out.txt"), "hd3", "-CLI", "-export"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(root.read("out.txt"), "INQARR:@CL1-A@64015@256@16@EMU-A@Harddisk3\n");
    for (const char *word : {"-z3", "-z3w"}) {
        r = inq({word, "-CLI", "-export"});
        EXPECT_EQ(r.status, 0) << word << r.err;
        EXPECT_EQ(r.out, "INQARR:@CL1-A@64015@256@16@EMU-A@Harddisk3\n") << word << r.err;
    }
    r = inq({"-z", "-CLI", "-export"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Inq, LayoutSaveRestoreAndTheUsableRange) {
    const std::string D = "/dev/sim/64015-0101";
    blocks(D, 0, mbr(0x12345678, {{0x83, 2048, 524288}, {0x83, 526336, 524288}}));
    Result r = inq({"-gplba"}, "hd4\n");
    EXPECT_EQ(r.out, "Harddisk4    : SLBA = 0x00000800 ELBA = 0x00100800 PCNT = 2 [EMU-A           ]\n");
    r = inq({"-gvinf"}, "hd4\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\\\\.\\PhysicalDrive4:\n# Harddisk4        -> [VOL64015_257_12345678] [EMU-A           ]\n");
    const std::string saved = root.read("etc/VOL64015_257.ini");
    ASSERT_EQ(saved.size(), 336u);
    struct stat st;
    ASSERT_EQ(stat(root.file("etc/VOL64015_257.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(saved.substr(0, 32), std::string("DEVFILE = \\\\.\\PhysicalDrive4\n") + std::string(3, '\0'));

    // The table zeroed, then restored from the file: the same layout, and the
    // host sees the partitions again.
    blocks(D, 0, std::vector<uint8_t>(512, 0));
    EXPECT_NE(inq({"-gplba", "hd4"}).out.find("SLBA = 0x00000000 ELBA = 0x00000000 PCNT = 0"), std::string::npos);
    r = inq({"-svinf"}, "hd4\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[VOL64015_257_12345678] -> Harddisk4        [EMU-A           ]\n");
    ASSERT_EQ(inq({"-gvinf", "hd4"}).status, 0);
    EXPECT_EQ(root.read("etc/VOL64015_257.ini"), saved);
    std::string state = sim.ctl("state").out;
    EXPECT_NE(state.find("part " + D + " 1 start=2048 blocks=524288\n"), std::string::npos) << state;
    EXPECT_NE(state.find("part " + D + " 2 start=526336 blocks=524288\n"), std::string::npos);

    // The file of another LDEV: nothing is written.
    root.write("etc/VOL64015_256.ini", saved);
    ASSERT_EQ(sim.ctl("log clear").status, 0);
    r = inq({"-svinf"}, "hd3\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PhysicalDrive3 unmatch : ser = 64015 -> 64015,ldev = 256 -> 257"
                     "ERROR: [VOL64015_256] -> Harddisk3        [EMU-A           ]\n");
    EXPECT_TRUE(writes("/dev/sim/64015-0100").empty());
}

TEST_F(Inq, RestoreChecksTheFileAndTheDiskBeforeAnyWrite) {
    const std::string D = "/dev/sim/64015-0101";
    blocks(D, 0, mbr(0x1, {{0x83, 2048, 524288}}));
    ASSERT_EQ(inq({"-gvinf", "hd4"}).status, 0);
    const std::string good = root.read("etc/VOL64015_257.ini");
    lay_t l;
    std::string why;
    ASSERT_TRUE(lay_decode((const uint8_t *)good.data() + 200, good.size() - 200, false, l, why));
    auto file_of = [&](const lay_t &x) {
        std::vector<uint8_t> f = layfile_encode("\\\\.\\PhysicalDrive4", 64015, 257, lay_encode(x));
        return std::string(f.begin(), f.end());
    };
    lay_t overlap = l, outside = l;
    overlap.parts[1] = overlap.parts[0];
    overlap.parts[1].start += 512 * 100;
    outside.parts[0].length = 4194304ull * 512;
    struct Case {
        std::string file, err;
    } cases[] = {
        {good.substr(0, 150), "shorter than its header"},
        {good.substr(0, 300), "the layout's size does not match its entry count"},
        {file_of(overlap), "partition 1 overlaps partition 1"},
        {file_of(outside), "entry 0 lies beyond the end of the disk"},
    };
    ASSERT_EQ(sim.ctl("log clear").status, 0);
    for (const Case &c : cases) {
        root.write("etc/VOL64015_257.ini", c.file);
        Result r = inq({"-svinf", "hd4"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ERROR: [VOL64015_257] -> Harddisk4"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(writes(D).empty());

    // A mounted partition: the disk is not opened for writing.
    root.write("etc/VOL64015_257.ini", good);
    load("part " + D + " 1 start=2048 blocks=524288\nfs " + D + "p1 type=ext4\nmount /mnt/d " + D + "p1\n");
    blocks(D, 0, mbr(0x1, {{0x83, 2048, 524288}}));
    Result r = inq({"-svinf", "hd4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Createfile : [16] Device or resource busy\n"), std::string::npos) << r.err;
    EXPECT_TRUE(writes(D).empty());
    EXPECT_NE(sim.ctl("state").out.find("mount /mnt/d"), std::string::npos);
}

TEST_F(Inq, LayoutFilesInTheTemporaryDirectory) {
    const std::string D = "/dev/sim/64015-0101";
    blocks(D, 0, mbr(0x2, {{0x83, 2048, 524288}}));
    root.write("tmp/.keep", "");
    const Env temp{{"KLIVM_USE_TEMP", "no"}, {"TMPDIR", root.file("tmp")}};
    ASSERT_EQ(inq({"-gvinf", "hd4"}, "", temp).status, 0);
    const std::string f = root.file("tmp/VOL64015_257.ini");
    EXPECT_EQ(root.read("tmp/VOL64015_257.ini").size(), 336u);
    EXPECT_EQ(inq({"-svinf", "hd4"}, "", temp).status, 0);
    // Writable by others, or a link: refused.
    chmod(f.c_str(), 0666);
    Result r = inq({"-svinf", "hd4"}, "", temp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not owned by the user or root, or writable by others"), std::string::npos) << r.err;
    chmod(f.c_str(), 0600);
    if (geteuid() == 0) {   // another user's file
        ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
        EXPECT_EQ(inq({"-svinf", "hd4"}, "", temp).status, 1);
        ASSERT_EQ(chown(f.c_str(), 0, 0), 0);
    }
    rename(f.c_str(), (f + ".real").c_str());
    ASSERT_EQ(symlink((f + ".real").c_str(), f.c_str()), 0);
    r = inq({"-svinf", "hd4"}, "", temp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Createfile : [40] "), std::string::npos) << r.err;
    // A save replaces the link itself, never what it points to.
    ASSERT_EQ(inq({"-gvinf", "hd4"}, "", temp).status, 0);
    struct stat st;
    ASSERT_EQ(lstat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(Inq, ExtendedBootRecordsAndGptThroughTheirLayouts) {
    const std::string D = "/dev/sim/64015-0101";
    // An extended partition with two logical partitions, written from a
    // classic layout: the host reads partitions 1, 5 and 6 back.
    lay_t c;
    auto part = [](uint8_t type, uint64_t start, uint64_t len, uint32_t hidden = 0) {
        lay_part_t p;
        p.type = type;
        p.start = start * 512;
        p.length = len * 512;
        p.hidden = hidden;
        return p;
    };
    c.signature = 0xCAFE;
    c.parts = {part(0x83, 2048, 10000), part(0x05, 20000, 100000), lay_part_t{}, lay_part_t{},
               part(0x83, 20100, 30000), part(0x05, 60000, 40000), lay_part_t{}, lay_part_t{},
               part(0x83, 60100, 30000), lay_part_t{}, lay_part_t{}, lay_part_t{}};
    std::vector<uint8_t> f = layfile_encode("\\\\.\\PhysicalDrive4", 64015, 257, lay_encode(c));
    root.write("etc/VOL64015_257.ini", std::string(f.begin(), f.end()));
    Result r = inq({"-svinf", "hd4"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string state = sim.ctl("state").out;
    for (const char *p : {" 1 start=2048 blocks=10000\n", " 5 start=20100 blocks=30000\n", " 6 start=60100 blocks=30000\n"})
        EXPECT_NE(state.find("part " + D + p), std::string::npos) << state;
    EXPECT_EQ(inq({"-gplba", "hd4"}).out, "Harddisk4    : SLBA = 0x00000800 ELBA = 0x00015ff4 PCNT = 3 [EMU-A           ]\n");

    // The same disk as a GPT: written from an extended layout, read back
    // through the host's and the simulator's readers alike.
    lay_t g;
    g.ex = true;
    g.style = LAY_GPT;
    for (int i = 0; i < 16; i++) g.disk_guid[i] = (uint8_t)(0x10 + i);
    g.max_count = 128;
    lay_part_t a;
    a.style = LAY_GPT;
    a.start = 2048 * 512ull;
    a.length = 1000 * 512ull;
    a.number = 1;
    a.type_guid[0] = 0xAF;
    a.id_guid[0] = 0x01;
    lay_part_t b = a;
    b.start = 4096 * 512ull;
    b.number = 3;
    b.id_guid[0] = 0x02;
    g.parts = {a, b};
    f = layfile_encode("\\\\.\\PhysicalDrive4", 64015, 257, lay_encode(g));
    root.write("etc/VOL64015_257.ini", std::string(f.begin(), f.end()));
    r = inq({"-svinfex", "hd4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[VOL64015_257_13121110-1514-1716-1819-1A1B1C1D1E1F] -> Harddisk4        [EMU-A           ]\n");
    state = sim.ctl("state").out;
    EXPECT_NE(state.find("part " + D + " 1 start=2048 blocks=1000\n"), std::string::npos) << state;
    EXPECT_NE(state.find("part " + D + " 3 start=4096 blocks=1000\n"), std::string::npos);
    EXPECT_EQ(state.find("part " + D + " 5 "), std::string::npos);
    r = inq({"-gplbaex", "-inqdump", "hd4"});
    EXPECT_NE(r.out.find("[GPT_PNO = 003]:[Atr = 0000000000000000]: 00000002-0000-0000-0000-000000000000\n"
                         "ST[001] -> 0000000000200000\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Harddisk4    : SLBA = 0x00000800 ELBA = 0x000013e8 PCNT = 2"), std::string::npos);
    ASSERT_EQ(inq({"-gvinfex", "hd4"}).status, 0);
    EXPECT_EQ(root.read("etc/VOL64015_257.ini").size(), 200u + 48 + 2 * 144);
    // The classic form cannot describe a GPT disk.
    r = inq({"-gvinf", "hd4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "IOCTL_GET_DRIVE_LAYOUT : [124] Wrong medium type\n"
                     "ERROR: Harddisk4        -> [VOL64015_257] [EMU-A           ]\n");
}

std::string acl_text(const std::string &node) {
    acl_t a = acl_get_file(node.c_str(), ACL_TYPE_ACCESS);
    if (!a) return "";
    char *t = acl_to_any_text(a, nullptr, ',', 0);
    std::string s = t ? t : "";
    acl_free(t);
    acl_free(a);
    return s;
}

TEST_F(Inq, AclChangeAllowsDeniesAndRevokes) {
    const std::string node = root.file("KLIVM/simdev/dev/sim/64015-0100");
    Result r = acl({"/A:nobody", "PhysicalDrive3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PhysicalDrive3 -> \\Device\\Harddisk3\\DR3\n\\\\.\\PhysicalDrive3 : changed to allow 'nobody'\n");
    EXPECT_NE(acl_text(node).find("user:nobody:rwx"), std::string::npos) << acl_text(node);
    r = acl({"/D:nobody", "PhysicalDrive3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(acl_text(node).find("user:nobody:---"), std::string::npos) << acl_text(node);
    r = acl({"-A:nobody", "/P:R-W", "PhysicalDrive3"});
    EXPECT_NE(acl_text(node).find("user:nobody:rw-"), std::string::npos) << acl_text(node);
    r = acl({"/R:nobody", "PhysicalDrive3"});
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "\\\\.\\PhysicalDrive3 : changed to deny 'nobody'\n");
    EXPECT_EQ(acl_text(node).find("nobody"), std::string::npos) << acl_text(node);

    // A word that names no device is a path; one that cannot be changed makes the exit code 1.
    root.write("plain.txt", "x");
    r = acl({"/A:nobody", root.file("plain.txt"), root.file("none.txt"), "/P:E"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, root.file("plain.txt") + " : changed to allow 'nobody'\n");
    EXPECT_EQ(r.err, "acl_get_file : [2] No such file or directory\n");
    EXPECT_NE(acl_text(root.file("plain.txt")).find("user:nobody:--x"), std::string::npos);
    r = acl({"/A:no-such-user-here", root.file("plain.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "getpwnam : [22] no such user 'no-such-user-here'\n");
    // Refused once, before the drives of a word are walked: nothing is looked at or changed.
    r = acl({"/A:no-such-user-here", "Phys"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "getpwnam : [22] no such user 'no-such-user-here'\n");

    // Usage: a bad permission word, no user, no object, an option it does
    // not have (named first); -h prints it on standard output and ends with 0.
    const std::string usage = "Usage for adding  : " + bin("tools/aclchange") + " /A:User_name Object_name ...\n";
    r = acl({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(usage, 0), 0u);
    const struct {
        std::vector<std::string> args;
        std::string first;   // what comes before the usage
    } wrong[] = {
        {{"/P:X", "/A:u", "Phys"}, ""}, {{"/A:u"}, ""}, {{"/a:nobody", "Phys"}, ""}, {{"/P:r", "/A:u", "Phys"}, ""},
        {{"-x"}, "aclchange: -x is unknown option\n"}, {{"/A:u", "-Phys"}, "aclchange: -Phys is unknown option\n"},
    };
    for (const auto &c : wrong) {
        r = acl(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.first + usage, 0), 0u) << r.err;
    }
}

// vpshow linked where inqarr starts it: $KLIVM_ROOT/KLIVM/etc/vpshow.
Result inq_with(Inst &in, const std::vector<std::string> &args, const std::string &stdin_text) {
    in.root().write("KLIVM/etc/.keep", "");
    EXPECT_NE(display_link(in.root(), "KLIVM/etc/vpshow"), "");
    std::vector<std::string> argv{bin("tools/inqarr")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, in.env({{"KLIVMINST", "0"}}), stdin_text, 60000);
}

TEST(InqFind, PairLookupOfAGroupVolume) {
    Inst in{"KLIVM_MON\n", false, "tests/fixtures/two-arrays.scn"};
    const int port = in.port();
    in.root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
                                           " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\nG dev1 CL1-A 0 1\n"
                                           "KLIVM_INST\nG 127.0.0.1 " + std::to_string(port + 1) + "\n");
    // Fibre table 1: the loop address of 64015's port 0 is target 0.
    ASSERT_EQ(in.start({"0"}, {{"KLIVMFCTBL", "1"}}).status, 0);
    Result r = inq_with(in, {"-find"}, "hd3\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty()) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), "->Harddisk3") << r.out;
    r = inq_with(in, {"-find"}, "hd4\n");
    EXPECT_EQ(r.err, "Harddisk4 -> No such on the group\n");
    r = inq_with(in, {"-find", "-CLI"}, "hd3 hd4\n");
    ASSERT_FALSE(r.out.empty()) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), "-> Harddisk3") << r.out;
    EXPECT_EQ(r.err, "");
    // The device lines are the commands' device input: arrscan -find verify
    // finds the group entry of the volume they name.
    r = inq_with(in, {"-CLI", "-export", "hd3"}, "");
    r = in.display("arrscan", {"-find", "verify"}, 0, r.out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "DEVICE_FILE             Group    PairVol     PORT   TARG  LUN M   SERIAL  LDEV",
                                   "Harddisk3               G        dev1        CL1-A     0    1 -    64015   256"}));
}

// The site of examples/site: instances 0 and 1 on the two arrays of group G,
// whose pairs (made by vpcreate) the -findc table checks from both sides.
TEST(InqFind, PairTableChecksBothSides) {
    auto conf = [](int me, int peer, const char *cmd, const char *port) {
        std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(me) + " 1000 3000\nKLIVM_CMD\n" + cmd + "\nKLIVM_DEV\n";
        for (int i = 1; i <= 3; i++)
            c += "G dev" + std::to_string(i) + " " + port + " 0 " + std::to_string(i) + "\n";
        return c + "KLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\n";
    };
    Inst in{"KLIVM_MON\n", false, "examples/site/arrays.scn"};
    const int p = in.port(), q = free_udp_port();
    in.root().write("etc/klivm0.conf", conf(p, q, "/dev/sim/64015-01ff", "CL1-A"));
    in.root().write("etc/klivm1.conf", conf(q, p, "/dev/sim/64016-02ff", "CL1-B"));
    ASSERT_EQ(in.start({"0", "1"}).status, 0);
    // The site has no pairs: the suite's own create makes them.
    Result r = in.prog("bin/vpcreate", {"-g", "G", "-vl", "-f", "never", "-nocopy"}, "", {{"KLIVMINST", "0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    r = inq_with(in, {"-findc"}, "hd1 hd5\n");
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "DEVICE_FILE    M  Group    PairVol    P/S   Stat  R_DEVICE    M  P/S   Stat LK",
                  "Harddisk1      -  G        dev1       P-VOL PAIR  Unknown     -  S-VOL PAIR OK"}))
        << r.err;
    // 64016's volume is no volume of instance 0's groups.
    EXPECT_EQ(r.err, "Harddisk5[-] -> No such on the group\n");
    // The table forms run it quietly, with one header for the run.
    r = inq_with(in, {"-findc", "-CLI"}, "hd5 hd1 hd2\n");
    EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;
    EXPECT_EQ(r.err, "");
}

// A vpshow that cannot be started is an error, never a device without pairs:
// the report of the start that failed, and the run ends with 1.
TEST(InqFind, WithoutVpshowTheLookupsFail) {
    Inst in{"KLIVM_MON\n", false, "examples/site/arrays.scn"};
    auto inq = [&](std::vector<std::string> args, const std::string &stdin_text) {
        args.insert(args.begin(), bin("tools/inqarr"));
        return run(args, in.env({{"KLIVMINST", "0"}}), stdin_text, 60000);
    };
    const std::string popen_err = "popen(): No such file or directory\n";
    Result r = inq({"-findc"}, "hd1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, popen_err);
    r = inq({"-findc", "-CLI"}, "hd1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, popen_err);
    r = inq({"-find"}, "hd1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Harddisk1 -> No such on the group\nsystem(): No such file or directory\n");
    r = inq({"-find", "-CLI"}, "hd1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "system(): No such file or directory\n");
    // Every lookup that could not start is reported; the run ends with 1 also
    // under -sort.
    r = inq({"-findc", "-sort"}, "hd1 hd2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, popen_err + popen_err);
}

}  // namespace
