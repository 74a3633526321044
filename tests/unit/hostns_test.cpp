// The host's namespace readers on fixture trees (sysfs, procfs), the name
// rules of the disk and volume services, the child pipes, the inquiry-tool
// line and the -x argument readers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "driver/xcmd.h"
#include "platform/diskvol.h"
#include "platform/hdinq.h"
#include "platform/hostdev.h"
#include "platform/hostns.h"
#include "platform/inquiry.h"
#include "access/usrauth.h"
#include "requests/hostmap.h"

namespace {

// A directory tree under /tmp, removed at the end.
class Tree {
  public:
    // mkdtemp puts the unique name into the template itself, so the template has to be a writable
    // array and not a string literal.
    Tree() {
        char t[] = "/tmp/klivm-ns-XXXXXX";
        dir_ = mkdtemp(t);
    }
    // Cleaning up in the destructor removes the tree even when a failed ASSERT returns from the
    // test early.
    ~Tree() { system(("rm -rf '" + dir_ + "'").c_str()); }
    // Writes one file under the tree. A file stream does not create directories, so the path up to
    // the last slash is made first: "sys/block/dm-0/dev" makes sys/block/dm-0. The stream is a
    // temporary, so the text is flushed and closed before the next statement.
    void file(const std::string &rel, const std::string &text) const {
        std::string p = dir_ + "/" + rel;
        system(("mkdir -p '" + p.substr(0, p.rfind('/')) + "'").c_str());
        std::ofstream(p) << text;
    }
    // An empty directory is enough where a reader looks only at entry names, as with the slaves of
    // a volume.
    void dir(const std::string &rel) const { system(("mkdir -p '" + dir_ + "/" + rel + "'").c_str()); }
    void link(const std::string &rel, const std::string &to) const {
        std::string p = dir_ + "/" + rel;
        system(("mkdir -p '" + p.substr(0, p.rfind('/')) + "'").c_str());
        symlink(to.c_str(), p.c_str());
    }
    const std::string &path() const { return dir_; }

  private:
    std::string dir_;
};

// Seven lines go in and four come out: the garbage line, the mount point that does not start with
// a slash and the device number with a letter are dropped without ending the parse.
TEST(Mountinfo, FieldsEscapesAndMalformedLines) {
    std::string text =
        "22 1 8:17 / /mnt/a\\040b rw,relatime shared:1 - ext4 /dev/sdb1 rw\n"
        "23 1 8:18 /sub /bound rw - ext4 /dev/sdb2 rw\n"
        "24 1 0:5 / /proc rw - proc proc rw\n"
        "25 1 253:0 / /ro ro,noatime - xfs /dev/mapper/v\\134x rw\n"
        "garbage line\n"
        "26 1 8:1 / relative rw - ext4 /dev/sda1 rw\n"
        "27 1 8:x / /bad rw - ext4 /dev/sda1 rw\n";
    auto v = hn_parse_mountinfo(text);
    ASSERT_EQ(v.size(), 4u);
    // Mount tables write special characters as a backslash and three octal digits: \040 is a
    // blank, and \134 is a backslash.
    EXPECT_EQ(v[0].dir, "/mnt/a b");
    EXPECT_EQ(v[0].major, 8u);
    EXPECT_EQ(v[0].minor, 17u);
    EXPECT_EQ(v[0].fstype, "ext4");
    EXPECT_FALSE(v[0].ro);
    EXPECT_EQ(v[1].root, "/sub");
    // Read-only is taken from the options of the mount, "ro,noatime", and not from the "rw" of the
    // file system after the dash.
    EXPECT_TRUE(v[3].ro);
    EXPECT_EQ(v[3].source, "/dev/mapper/v\\x");
    // \011 is octal for 9, a tab. A backslash without three octal digits behind it is ordinary
    // text and stays as it is.
    EXPECT_EQ(hn_unescape("a\\011b\\9"), "a\tb\\9");
}

// Words split at any white space; the last line needs no line feed.
TEST(Mountinfo, WhiteSpaceAndTheLastLine) {
    // The /cut row has a line feed where a blank should be. Line feeds end a record even though
    // other white space only separates words, so neither half is a complete line and nothing is
    // returned.
    struct {
        const char *text;
        std::vector<std::string> dirs;
    } cases[] = {
        {"30 1 8:3 / /tab\trw - ext4 /dev/sda3 rw\n", {"/tab"}},
        {"31 1 8:4 /  /two   rw - ext4 /dev/sda4 rw\r\n", {"/two"}},
        {"32 1 8:5 / /last rw - ext4 /dev/sda5 rw", {"/last"}},
        {"\n\n33 1 8:6 / /after rw - ext4 /dev/sda6 rw\n\n", {"/after"}},
        {"34 1 8:7 / /cut rw - ext4\n/dev/sda7 rw\n", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        for (const auto &m : hn_parse_mountinfo(c.text)) got.push_back(m.dir);
        EXPECT_EQ(got, c.dirs) << c.text;
    }
}

// Two SCSI disks (one with two partitions), a striped dm volume over a
// partition and the second disk, an md array, mounts of each kind.
TEST(HostNamespace, ReadFromFixtureTrees) {
    // The expected objects are 0 sdb, 1 sdb1, 2 sdb2, 3 sdc, 4 dm-0 and 5 md127. Members and
    // mounts refer to them by these indexes, so a change in the order of reading changes the
    // numbers checked below.
    Tree t;
    const std::string s = "sys/class/scsi_device/";
    t.file(s + "2:0:0:1/device/type", "0\n");
    t.dir(s + "2:0:0:1/device/block/sdb");
    t.file(s + "2:0:1:0/device/type", "0\n");
    t.dir(s + "2:0:1:0/device/block/sdc");
    t.file(s + "3:0:0:0/device/type", "5\n");   // a CD-ROM: not a disk
    t.dir(s + "3:0:0:0/device/block/sr0");
    t.file("sys/class/block/sdb/dev", "8:16\n");
    t.file("sys/class/block/sdb/sdb1/partition", "1\n");
    t.file("sys/class/block/sdb/sdb1/dev", "8:17\n");
    t.file("sys/class/block/sdb/sdb2/partition", "2\n");
    t.file("sys/class/block/sdb/sdb2/dev", "8:18\n");
    t.file("sys/class/block/sdc/dev", "8:32\n");
    t.file("sys/block/dm-0/dev", "253:0\n");
    t.dir("sys/block/dm-0/slaves/sdb2");
    t.dir("sys/block/dm-0/slaves/sdc");
    t.file("sys/block/md127/dev", "9:127\n");
    t.dir("sys/block/md127/slaves/dm-0");
    t.dir("sys/block/sda");
    // 254:1 gets an entry here but belongs to no object of the fixture, while the tmpfs number
    // 0:22 gets none. That separates a drive outside the namespace from a mount that is no drive.
    for (const char *d : {"8:17", "253:0", "9:127", "254:1"}) t.dir(std::string("sys/dev/block/") + d);
    // With its slash the path has 301 characters. Its device 9:127 is a known object, so the
    // length alone is why the mount is left out.
    std::string long_dir = "/" + std::string(300, 'x');
    t.file("proc/self/mountinfo", "1 0 254:1 / / rw - ext4 /dev/vda1 rw\n"
                                  "2 1 8:17 / /mnt/a rw - ext4 /dev/sdb1 rw\n"
                                  "3 1 253:0 / /mnt/s ro - xfs /dev/dm-0 rw\n"
                                  "4 1 9:127 / " + long_dir + " rw - ext4 /dev/md127 rw\n"
                                  "5 1 0:22 / /run rw - tmpfs tmpfs rw\n");
    // The roots must point at the fixture before the read, or the real host would be listed.
    hostdev_set_roots((t.path() + "/sys").c_str(), (t.path() + "/proc").c_str());
    std::vector<hn_obj_t> objs;
    std::vector<hn_mount_t> mounts;
    hn_read_host(objs, mounts);
    // Put back before the first ASSERT, since a failing one returns at once and later tests would
    // then read from a tree that has been deleted.
    hostdev_set_roots(nullptr, nullptr);
    ASSERT_EQ(objs.size(), 6u);
    EXPECT_EQ(objs[0].dev, "/dev/sdb");
    EXPECT_EQ(objs[0].kind, HN_DISK);
    EXPECT_EQ(objs[1].dev, "/dev/sdb1");
    EXPECT_EQ(objs[1].number, 1);
    // The disk field counts disks only, unlike the index of the object: sdb and its partition have
    // disk 0, and sdc is object 3 but disk 1.
    EXPECT_EQ(objs[1].disk, 0);
    EXPECT_EQ(objs[2].dev, "/dev/sdb2");
    EXPECT_EQ(objs[3].dev, "/dev/sdc");
    EXPECT_EQ(objs[3].disk, 1);
    EXPECT_EQ(objs[4].kind, HN_DM);
    // The slaves sdb2 and sdc as object indexes. The array below has the dm volume as its member,
    // so an object can be built on another volume as well as on disks.
    EXPECT_EQ(objs[4].members, (std::vector<int>{2, 3}));
    EXPECT_EQ(objs[5].kind, HN_MD);
    EXPECT_EQ(objs[5].number, 127);
    EXPECT_EQ(objs[5].members, (std::vector<int>{4}));
    // "/" of another disk is a drive outside the namespace; the long directory is skipped, tmpfs is no drive.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].dir, "/");
    // -1 marks a mount whose drive is not among the objects; it is still listed.
    EXPECT_EQ(mounts[0].obj, -1);
    EXPECT_EQ(mounts[1].dir, "/mnt/a");
    EXPECT_EQ(mounts[1].obj, 1);
    EXPECT_EQ(mounts[2].obj, 4);
    EXPECT_TRUE(mounts[2].ro);
}

TEST(DiskNames, NumbersAndDisplayForms) {
    const char *rest = nullptr, *last = nullptr;
    // The first run of digits is the number. The rest starts right behind it, and the last name
    // runs from the last backslash before the number through its digits, so "Harddisk3-7" gives 3,
    // "-7" and "Harddisk3".
    EXPECT_EQ(get_devname_number("Harddisk3-7", &rest, &last), 3);
    EXPECT_STREQ(rest, "-7");
    EXPECT_STREQ(last, "Harddisk3");
    EXPECT_EQ(get_devname_number("Harddisk", &rest, &last), -1);
    EXPECT_EQ(get_devname_number("\\Device\\Harddisk3\\Partition1", &rest, &last), 3);
    EXPECT_STREQ(rest, "\\Partition1");
    EXPECT_STREQ(last, "Harddisk3");
    // The digit stands at index 100, just past the part that is searched. The call also shows that
    // the last name may be left out with a null pointer.
    EXPECT_EQ(get_devname_number((std::string(100, 'a') + "5").c_str(), &rest, nullptr), -1);   // past 100 characters
    struct {
        const char *name, *text;
    } cases[] = {
        {"\\Device\\Harddisk3\\Partition1", "Harddisk3 Partition1"},
        {"\\Device\\Harddisk3\\DR3", "Harddisk3\\DR3 "},
        {"\\Device\\HarddiskDmVolumes\\dm\\Stripe2", "HarddiskDmVolumes\\dm\\Stripe2 "},
        {"NoDigits", "NoDigits "},
        {"Harddisk4", "Harddisk4 "},
    };
    for (auto &c : cases) EXPECT_STREQ(devname_text(c.name), c.text) << c.name;
    // The disk of a name: after the last \Dsk, else after the last Harddisk, else the first number.
    struct {
        const char *name;
        int disk;
    } disks[] = {{"\\\\.\\PhysicalDrive2", 2}, {"Harddisk2", 2}, {"E:\\Vol5\\Dsk2", 2}, {"C:\\Dms1", 1},
                 {"/mnt/d1\\Dsk3\\p1", 3}, {"/mnt/d1Harddisk4", 4}, {"hd9", 9}, {"nothing", -1}};
    // The names with several numbers show the order of the rules: "/mnt/d1\Dsk3\p1" gives 3 and
    // "/mnt/d1Harddisk4" gives 4, although the digit 1 comes first in both.
    for (auto &d : disks) EXPECT_EQ(hdinq_disk_number(d.name), d.disk) << d.name;
}

// A range given backwards is turned round, a single number is both ends, and text before the first
// digit is skipped, so "Harddisk0-63" reads as 0 to 63. Text without a number is refused.
TEST(XcmdArguments, RangesAndSeconds) {
    int lo, hi;
    EXPECT_TRUE(xcmd_range("3-1", &lo, &hi));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    EXPECT_TRUE(xcmd_range("2", &lo, &hi));
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 2);
    EXPECT_TRUE(xcmd_range("Harddisk0-63", &lo, &hi));
    EXPECT_EQ(hi, 63);
    EXPECT_FALSE(xcmd_range("abc", &lo, &hi));
    EXPECT_EQ(xcmd_seconds("0"), 0);
    // The largest value accepted: a hundred times 21474836 still fits a signed 32-bit integer,
    // whose maximum is 2147483647, and a hundred times 21474837 does not. Refused values give -1,
    // which no valid time can be.
    EXPECT_EQ(xcmd_seconds("21474836"), 21474836);
    EXPECT_EQ(xcmd_seconds("21474837"), -1);
    EXPECT_EQ(xcmd_seconds("1x"), -1);
    EXPECT_EQ(xcmd_seconds("-5"), -1);
}

// An inquiry-tool line with the right check byte, written as the tool writes it (a signed byte).
std::string inq_line(const std::string &port, const std::string &serial, const std::string &ldev,
                     const std::string &product, const std::string &dev, int delta = 0) {
    // The check covers the line as it would stand without the check field and its separator, so
    // the text is built that way first and the number is put in between the LDEV and the product
    // afterwards.
    std::string text = "INQARR:@" + port + "@" + serial + "@" + ldev + "@" + product + "@" + dev;
    unsigned char x = 0;
    for (unsigned char c : text) x ^= c;
    // A delta other than 0 spoils the check on purpose; the cast keeps the sum within one byte.
    x = (unsigned char)(x + delta);
    // A byte above 127 is written as its negative signed value: 200 becomes 200 - 256 = -56.
    int check = x > 127 ? int(x) - 256 : int(x);
    return "INQARR:@" + port + "@" + serial + "@" + ldev + "@" + std::to_string(check) + "@" + product + "@" + dev;
}

TEST(InquiryLine, CheckAndFields) {
    inqinfo_t *r = inqline_read(inq_line("CL1-A", "64015", "255", "EMU-X", "Harddisk3").c_str());
    // Stops the test here, because the lines below read through the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "Harddisk3");
    EXPECT_STREQ(r->port, "CL1-A");
    EXPECT_STREQ(r->product, "EMU-X");
    EXPECT_EQ(r->serial, 64015);
    EXPECT_EQ(r->ldev, 255);
    std::string good = inq_line("CL1-A", "64015", "255", "EMU-X", "Harddisk3");
    // The same check as an unsigned byte reads alike.
    std::string unsigned_form = good;
    {
        // The search starts inside the LDEV field, so a is the separator behind 255 and b the one
        // behind the check; the digits between them are the check.
        size_t a = good.find('@', good.find("@255@") + 1), b = good.find('@', a + 1);
        int v = std::stoi(good.substr(a + 1, b - a - 1));
        unsigned_form = good.substr(0, a + 1) + std::to_string(v & 0xFF) + good.substr(b);
    }
    EXPECT_NE(inqline_read(unsigned_form.c_str()), nullptr) << unsigned_form;
    // The lines built with inq_line carry a right check, apart from the first, so what refuses
    // them is the field itself. The port, product and name are each one character over their
    // limit: 13, 20 and 50.
    const std::string refused[] = {
        inq_line("CL1-A", "64015", "255", "EMU-X", "Harddisk3", 1),            // wrong check
        inq_line("CL1-A", "64015x", "255", "EMU-X", "Harddisk3"),              // a serial with a letter
        inq_line("CL1-A", "64015", "-1", "EMU-X", "Harddisk3"),                // a negative LDEV
        inq_line("CL1-A-1234567", "64015", "255", "EMU-X", "Harddisk3"),       // port longer than 12
        inq_line("CL1-A", "64015", "255", std::string(20, 'P'), "Harddisk3"),  // product longer than 19
        inq_line("CL1-A", "64015", "255", "EMU-X", std::string(50, 'D')),      // name longer than 49
        "INQARR:@CL1-A@64015@255@256@EMU-X@Harddisk3",                         // check above 255
        "INQARR:@CL1-A@64015@255@-129@EMU-X@Harddisk3",                        // check below -128
        "INQARR:@CL1-A@64015@255@12",                                          // too few fields
        "NOTINQ:@CL1-A@64015@255@1@EMU-X@Harddisk3",
    };
    for (const std::string &l : refused) EXPECT_EQ(inqline_read(l.c_str()), nullptr) << l;
    // Changing a covered field without fixing the check refuses the line; the check field is not covered.
    std::string changed = good;
    // The last character goes from 0x33 to 0x34, which changes the XOR by 0x07, so the old check
    // no longer fits.
    changed.replace(changed.find("Harddisk3"), 9, "Harddisk4");
    EXPECT_EQ(inqline_read(changed.c_str()), nullptr);
}

TEST(LunSearch, ResourceGroups) {
    usr_auth_t a[2] = {};
    a[1].serial = 64015;
    // The highest bit of a byte is its lowest group: group g is bit 0x80 >> (g % 8) of byte g / 8.
    // Group 1 is 0x40 in byte 0, and group 1023 is 0x01 in byte 127, the last group the bitmap
    // holds.
    a[1].rsrc_bitmap[0] = 0x40;   // group 1
    a[1].rsrc_bitmap[127] = 0x01; // group 1023
    struct {
        int unit, group;
        bool ok;
    } cases[] = {{0, 0, true}, {0, 1, false}, {0, 1023, false}, {0, 1024, true}, {1, 1, true}, {1, 2, false},
                 {1, 1023, true}, {1, 1024, false}, {1, 65535, false}};
    // Entry 0 is all zero and still permits group 0. The entries differ past the bitmap: entry 0
    // permits 1024, while entry 1, which has a serial, refuses 1024 and 65535.
    for (auto &c : cases) EXPECT_EQ(rsg_permitted(a, c.unit, c.group), c.ok) << c.unit << " " << c.group;
}

}  // namespace
