// arrcfg's handlers of parity groups, drives, drive boxes, cache partitions,
// system option modes and processor statistics through the real program, a
// manager and arraysim (tests/fixtures/cfgdrives/arrays.scn): unit 0 is
// 64015 without a login, unit 1 64016 where alice holds resource groups 0
// and 5. The blocks that reached the arrays are read from arraysim's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

// Starts arrcfg against simulated arrays and checks three things: the printed table, the exit
// status and the blocks that reached the array. A test builds its own Site, so settings made
// through sim().ctl or by arrcfg last until that test ends. ops() returns the logged blocks of one
// array by code, and mark() starts the log afresh; without a mark, blocks of earlier commands are
// still in the list. pbyte and phex then read payload bytes by offset. In these tests code 242
// carries reads, 245 changes and 231 the processor counters. Tests of waits need a Site built with
// driven set, and stop the clock before they measure time.
struct Site : cfgsite::Site {
    explicit Site(bool driven = false)
        : cfgsite::Site("tests/fixtures/cfgdrives/arrays.scn", "alice", "s3cret", {.driven = driven}) {}
    // For commands that change the array: -nowarning goes in front of a copy of the arguments, so
    // a list such as reg can be used again. more holds environment variables for this one start.
    Result change(std::vector<std::string> args, const Env &more = {}) {
        args.insert(args.begin(), "-nowarning");
        return arrcfg(args, more);
    }
    // Like change(), but the program's waits pass on the driven clock, so the Site must have been
    // built with driven set.
    Result driven(std::vector<std::string> args) {
        args.insert(args.begin(), "-nowarning");
        return prog_driven("bin/arrcfg", args, 500);
    }
    // The simulator's clock in milliseconds. strtoll stops at the first character that is no
    // digit, so text after the number does no harm.
    int64_t now() {
        const std::string c = sim().ctl("clock").out;
        return strtoll(c.c_str() + c.find("now=") + 4, nullptr, 10);
    }
};

// Every byte of the payload from n on, in hex.
bool all_high(const std::string &line, size_t from, size_t n) {
    // Looks at the n bytes starting at from and wants the top bit set in each. ASCII characters
    // lie below 0x80, so a password sent as typed would fail here.
    for (size_t i = 0; i < n; i++)
        if (pbyte(line, from + i) < 0x80) return false;
    return true;
}

// The headers are compared byte for byte, trailing blanks included; a change of a column's width
// has to be made here and in the rows below.
const char kGroupHeader[] =
    "T GROUP  Num_LDEV  U(%)  AV_CAP(GB) R_LVL  R_TYPE     SL  CL  DRIVE_TYPE         M E_TYPE\n";
const char kAreaHeader[] = "T GROUP  P_NO  LDEV#   STS         LOC_LBA        SIZE_LBA            Serial# SP\n";
const char kDriveHeader[] = "LOCATION TYPE          RPM TOTAL_CAP(GB) CODE          USAGE STS GROUP\n";

}  // namespace

TEST(ArrcfgParityGroups, Views) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "rgrp"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Group 1-1 has two LDEVs of 0x200000 blocks in 0x800000, which gives the 50 percent; the
    // other 0x400000 blocks of 512 bytes are the 2 GB available.
    EXPECT_EQ(r.out, std::string(kGroupHeader) +
                         "R 1-1           2    50           2 RAID5  3D+1P       0   0  EMU-DRV            N EMU-V   \n"
                         "R 1-2           1   100           0 RAID6  6D+2P       0   0  EMU-DRV            N EMU-V   \n");
    // The areas of one group, LDEV numbers in hexadecimal.
    r = s.arrcfg({"-a", "qry", "-o", "rgrp", "-prgrp", "1-1", "-fx"});
    EXPECT_EQ(r.status, 0) << r.err;
    // An area without an LDEV still gets a row, with "-" for its number. The LDEVs 256 and 257
    // appear as 100 and 101 because of -fx.
    EXPECT_EQ(r.out, std::string(kAreaHeader) +
                         "R 1-1       0    100   NML  0x000000000000  0x000000200000              64015 R \n"
                         "R 1-1       1    101   NML  0x000000200000  0x000000200000              64015 R \n"
                         "R 1-1       2      -   NML  0x000000400000  0x000000400000              64015 - \n");
    // The option view: the codes, a concatenation group, the capacity in blocks.
    r = s.arrcfg({"-a", "qry", "-o", "rgrp", "-pkey", "opt", "-punit", "blk"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The block counts agree with the GB column at 512 bytes a block: 8388608 blocks are 4 GB,
    // 4194304 are 2 GB.
    EXPECT_EQ(r.out, "T GROUP  TOTAL_CAP(GB) V C E C_GROUP PWSV_S   TOTAL_CAP(BLK)\n"
                     "R 1-1                4 D D D -       N               8388608\n"
                     "R 1-2                2 E E D 1-1     PS              4194304\n");

    // Unit 1: 3-2 lies in resource group 9, which alice does not hold.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "rgrp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kGroupHeader) +
                         "R 3-1           2    50           2 RAID5  3D+1P       0   0  EMU-DRV            N EMU-V   \n");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "rgrp", "-prgrp", "3-2"});
    // The list drops a group of a foreign resource group silently, but naming it is an error: 201
    // and no output, not even a header.
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "rgrp", "-pkey", "opt"});
    // 3-2 holds no LDEV: its mapping names no resource group to leave it out by.
    EXPECT_EQ(r.out, "T GROUP  TOTAL_CAP(GB) V C E C_GROUP PWSV_S\nR 3-1                4 D D D -       N     \n"
                     "R 3-2                4 D D D -       N     \n");
    // -pcap: the array's capacity of 3-1 (4194304 blocks) is all available.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "rgrp", "-pcap", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 4194304 blocks are 2 GB, all of it available, so the usage is 0 here although the plain view
    // of the same group says 50.
    EXPECT_EQ(r.out, std::string(kGroupHeader) +
                         "R 3-1           2     0           2 RAID5  3D+1P       0   0  EMU-DRV            N EMU-V   \n");
    // Without the capacity function (no login on unit 0): nothing.
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "rgrp", "-pcap", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The read was never sent, so the empty output comes from arrcfg's own check and not from an
    // answer of the array.
    EXPECT_TRUE(s.ops(64015, 242, 17).empty());
}

TEST(ArrcfgParityGroups, Changes) {
    Site s;
    const std::vector<std::string> reg = {"-u", "1", "-a", "reg", "-o", "rgrp", "-prgrp", "4-1", "-prlv", "6D2P",
                                          "-pdlcn", "4-0", "4-1", "4-2", "4-3", "4-4", "4-5", "4-6", "4-7",
                                          "-ppassword", "0123abcd"};
    Result r = s.change(reg);
    EXPECT_EQ(r.status, 0) << r.err << s.cmdlog();
    auto b = s.ops(64016, 245, 20);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 14), 6);
    EXPECT_EQ(pbyte(b[0], 15), 1);
    // A group or drive location takes four bytes, two 16-bit numbers with the high byte first: 4-1
    // is 0004 0001.
    EXPECT_EQ(phex(b[0], 16, 4), "00040001");
    // 6D+2P needs eight drives, so eight locations of four bytes follow, 4-0 to 4-7 in the order
    // of -pdlcn.
    EXPECT_EQ(phex(b[0], 24, 32), "0004000000040001000400020004000300040004000400050004000600040007");
    EXPECT_EQ(phex(b[0], 337, 3), "020100");
    // The eight characters of the password occupy bytes 358 to 365 in an encoded form. Byte 367 is
    // the flag used in place of a password and stays 0 here.
    EXPECT_TRUE(all_high(b[0], 358, 8)) << b[0];
    EXPECT_EQ(pbyte(b[0], 367), 0);
    // The command log records the arguments, but the password must not show up in it.
    EXPECT_FALSE(has(s.cmdlog(), "0123abcd"));
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "rgrp"});
    // The new group holds no LDEV yet, so its usage is 0. The 9600 available equals eight drives
    // of 1200.
    EXPECT_TRUE(has(r.out, "\nR 4-1           0     0        9600 RAID6  6D+2P ")) << r.out;
    // A wrong password: refused by the array, the group stays.
    std::vector<std::string> bad = reg;
    // Index 7 is the value after -prgrp and the last element is the password; both positions
    // depend on the order of the words in reg.
    bad[7] = "4-2";
    bad.back() = "00000000";
    r = s.change(bad);
    EXPECT_NE(r.status, 0);
    // KLIVC_DRIVEOPERATION: the flag, no password.
    s.mark();
    // The variable counts by being present: an empty value is enough here, and the spare test
    // below sets it to 1.
    r = s.change({"-u", "1", "-a", "del", "-o", "rgrp", "-prgrp", "4-1"}, {{"KLIVC_DRIVEOPERATION", ""}});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 20);
    ASSERT_EQ(b.size(), 1u);
    // Byte 2 is the operation on the group, 1 for creating and 2 for deleting.
    EXPECT_EQ(pbyte(b[0], 2), 2);
    EXPECT_EQ(phex(b[0], 15, 5), "0100040001");
    // Ten bytes from 358 on: the password field is all zero and the last byte, 367, is the flag,
    // now 1.
    EXPECT_EQ(phex(b[0], 358, 10), "00000000000000000001");

    // The enable flag and the initialisation with its wait time.
    s.mark();
    r = s.change({"-u", "1", "-a", "set", "-o", "rgrp", "-prgrp", "3-1", "-pifc", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 17);
    ASSERT_EQ(b.size(), 1u);
    // Byte 4 selects what a block of this kind changes: 2 the enable flag, 3 the initialisation,
    // and 1 the cache partition in the test of cache partitions.
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 20), 1);
    EXPECT_EQ(pbyte(b[0], 21), 1);
    EXPECT_EQ(pbyte(b[0], 33), 1);
    // Both spellings must give 0x0258, which is 600. Read as octal, 0600 would be 384, or 0x0180.
    for (const char *wait : {"600", "0600"}) {
        s.mark();
        r = s.change({"-u", "1", "-a", "set", "-o", "rgrp", "-prgrp", "3-1", "-pope", "fmt"},
                     {{"KLIVC_PGINIT_WAIT_TIME", wait}});
        EXPECT_EQ(r.status, 0) << wait << r.err;
        b = s.ops(64016, 245, 17);
        ASSERT_EQ(b.size(), 1u) << wait;
        EXPECT_EQ(pbyte(b[0], 4), 3);
        EXPECT_EQ(phex(b[0], 34, 2), "0258");
    }
    // A hexadecimal spelling, a value above the range, a negative one and one with a trailing
    // letter. Each is refused with the text echoed as it was given, and nothing is sent, so no
    // default wait takes the place of a bad one.
    for (const char *wait : {"0x10", "5401", "-5", "12a"}) {
        s.mark();
        r = s.change({"-u", "1", "-a", "set", "-o", "rgrp", "-prgrp", "3-1", "-pope", "fmt"},
                     {{"KLIVC_PGINIT_WAIT_TIME", wait}});
        EXPECT_EQ(r.status, 244) << wait;
        EXPECT_EQ(r.out, std::string("The specified wait time is invalid. The specified wait time is ") + wait + ".\n");
        EXPECT_TRUE(s.ops(64016, 245).empty()) << wait;
    }
    // A group the array does not know, a group outside alice's.
    s.mark();
    r = s.change({"-u", "1", "-a", "set", "-o", "rgrp", "-prgrp", "9-9", "-pifc", "y"});
    // An unknown group gives 205, a known group outside alice's gives 201. One check below covers
    // both: neither sent a change.
    EXPECT_EQ(r.status, 205) << r.err;
    r = s.change({"-u", "1", "-a", "del", "-o", "rgrp", "-prgrp", "3-2"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());
    // Without a login (unit 0) creation and deletion are refused before anything is sent.
    r = s.change({"-a", "del", "-o", "rgrp", "-prgrp", "1-2"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64015, 245).empty());
}

TEST(ArrcfgDrives, TableAndSpares) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "drive"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.rfind(kDriveHeader, 0) == 0) << r.out;
    EXPECT_TRUE(has(r.out, "\n0-0      SAS         10000          1200 EMU-SAS1200GB DATA  NML 1-1  \n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n0-7      SSD(FMD)        -          3800 EMU-FMD3R8    SPARE NML -    \n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n1-7      SAS         10000          1200 EMU-SAS1200GB FREE  NML -    \n")) << r.out;
    // The header and 13 drives.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 14);
    auto b = s.ops(64015, 242, 29);
    // The 13 drives take two reads. The second has to start where the first page ended, or drives
    // would be listed twice or skipped.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(phex(b[0], 12, 4), "00000000");
    EXPECT_EQ(phex(b[1], 12, 4), "0000000b");   // where page 1 ended
    // The detailed forms need a login's capability.
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "drive", "-pkey", "opt"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64015, 242, 29).empty());
    // Unit 1: the drives of 3-2 (resource group 9) are left out.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "drive", "-pkey", "ldev"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.rfind("LOCATION TYPE          RPM TOTAL_CAP(GB) CODE          USAGE STS GROUP  D_Serial#"
                            "            D_USAGE\n",
                            0) == 0)
        << r.out;
    EXPECT_TRUE(has(r.out, "\n2-0      SAS         10000          1200 EMU-SAS1200GB DATA  NML 3-1    EMUSN0200            "
                           "DATA\n"))
        << r.out;
    // Drive 2-4 belongs to 3-2. The search has no leading newline, so the location may not appear
    // anywhere in the output.
    EXPECT_FALSE(has(r.out, "2-4 ")) << r.out;
    EXPECT_TRUE(has(r.out, "\n4-0      SAS         10000          1200 EMU-SAS1200GB FREE  NML -      EMUSN0400            "
                           "FREE\n"))
        << r.out;
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "drive", "-prgrp", "3-2"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "drive", "-pusg", "free", "-pkey", "opt"});
    // The header and the eight free drives of box 4.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9) << r.out;
    EXPECT_TRUE(has(r.out, "\n4-7      SAS         10000          1200 EMU-SAS1200GB FREE  NML -      EMUSN0407\n"));

    // A spare made and released.
    s.mark();
    r = s.change({"-u", "1", "-a", "set", "-o", "drive", "-pdlcn", "4-0", "-pspr", "y", "-ppassword", "0123abcd"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 21);
    ASSERT_EQ(b.size(), 1u);
    // Byte 2 is 1 for making a spare and 2 for releasing it.
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 16, 4), "00040000");
    // The password takes bytes 20 to 27 here, and byte 29 is the flag that replaces it: the layout
    // of the group change at other offsets.
    EXPECT_TRUE(all_high(b[0], 20, 8));
    EXPECT_EQ(pbyte(b[0], 29), 0);
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "drive", "-pusg", "spare"});
    EXPECT_EQ(r.out, std::string(kDriveHeader) + "4-0      SAS         10000          1200 EMU-SAS1200GB SPARE NML -    \n");
    r = s.change({"-u", "1", "-a", "set", "-o", "drive", "-pdlcn", "4-0", "-pspr", "n"}, {{"KLIVC_DRIVEOPERATION", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 21);
    // There was no mark() since the spare was made, so the list holds both changes and the release
    // is b[1].
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[1], 2), 2);
    // The zero password field and the flag in one comparison, bytes 20 to 29.
    EXPECT_EQ(phex(b[1], 20, 10), "00000000000000000001");
    // A page that states more drives than it holds.
    ASSERT_EQ(s.sim().ctl("cfg 64015 claim drive-count=12").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "drive"});
    EXPECT_EQ(r.status, 248) << r.err;
    EXPECT_EQ(r.out, "");
    // The count is checked against the page before any row is printed, so a wrong count leaves the
    // output empty instead of showing part of a table.
    EXPECT_TRUE(has(s.cmdlog(), "the array reported 12 drives in page 0")) << s.cmdlog();
}

TEST(ArrcfgDriveBoxes, ViewAndConnect) {
    NEED_DRIVEN_CLOCK();
    Site s(true);
    Result r = s.arrcfg({"-a", "qry", "-o", "db", "-pkey", "pwsv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DB      DB_PWSV   DB_PWSV_S\n00      -         -        \n03      E         OFF      \n");
    s.mark();
    r = s.change({"-a", "set", "-o", "db", "-pdbid", "0", "-ppwsv", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 34);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 2, 3), "030001");
    EXPECT_EQ(phex(b[0], 16, 3), "000001");
    r = s.arrcfg({"-a", "qry", "-o", "db", "-pkey", "pwsv"});
    EXPECT_TRUE(has(r.out, "\n00      E         -        \n")) << r.out;

    s.stop_clock();
    // conn lists the states that the simulator reports on successive reads, the last one
    // repeating. arrcfg waits 3 s before each read: 1 means go on waiting, 2 success, 3 failure.
    // "1,1,2" therefore takes 3 reads and 9 s. With 1 for ever it gives up at 120 s, after 39
    // reads (39 x 3 = 117). The unlisted state 9 ends the command at the first read with a status
    // of its own.
    struct {
        const char *conn, *out;
        int status;
        size_t reads;
        int64_t ms;
    } cases[] = {
        {"1,1,2", "arrcfg :'SUCCEEDED'\n", 0, 3, 9000},
        {"3", "arrcfg :'FAILED'\n", 1, 1, 3000},
        {"1", "", 233, 39, 120000},
        {"9", "", 197, 1, 3000},
    };
    for (auto &c : cases) {
        ASSERT_EQ(s.sim().ctl(std::string("cfg 64015 drivebox 3 conn=") + c.conn).status, 0);
        s.mark();
        const int64_t t0 = s.now();
        r = s.driven({"-a", "conn", "-o", "db", "-pdbid", "3"});
        EXPECT_EQ(r.status, c.status) << c.conn << r.err;
        EXPECT_EQ(r.out, c.out) << c.conn;
        const int64_t took = s.now() - t0;
        // Just the least time is checked, since the clock may move on a little more before the end
        // of the program is noticed.
        EXPECT_GE(took, c.ms) << c.conn;
        auto set = s.ops(64015, 245, 34);
        ASSERT_EQ(set.size(), 1u) << c.conn;
        // Byte 4 is 2 for connecting, where the power-saving change above had 1. One request is
        // sent however long the wait lasts; the rest are reads.
        EXPECT_EQ(pbyte(set[0], 4), 2);
        auto reads = s.ops(64015, 242, 34);
        EXPECT_EQ(reads.size(), c.reads) << c.conn;
        for (auto &l : reads) EXPECT_EQ(pbyte(l, 4), 1) << l;
    }
    // The log names the last state seen: 1 from the case that ran out of time, 9 from the unknown
    // state.
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] L_CMD(CON_DRIVEBOX) ERROR :SWPDU = 1")) << s.cmdlog();
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] L_CMD(CON_DRIVEBOX) ERROR :SWPDU = 9"));
    // Check-only mode: nothing sent, no wait (the clock stands still: a wait would never end).
    s.mark();
    const int64_t t0 = s.now();
    r = s.change({"-c", "noexe", "-a", "conn", "-o", "db", "-pdbid", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.now(), t0);
    EXPECT_TRUE(s.ops(64015, 245).empty());
    EXPECT_TRUE(s.ops(64015, 242, 34).empty());
}

TEST(ArrcfgCachePartitions, Views) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "clpr"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The percentages are shares of the total capacity without fractions: 10240 of 40960 is 25,
    // and 512 of 40960 is 1.25, printed as 1.
    EXPECT_EQ(r.out, "CLPR CLPR_NAME         TC_CAP(MB)  TU_CAP(MB)  WP_CAP(MB)  SF_CAP(MB) U(%) W(%) S(%)\n"
                     "000  clpr0                  40960       10240         512           0  25    1    0\n"
                     "002  db-cache                8192           0           0           0   0    0    0\n");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "clpr", "-pkey", "dcr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "CLPR CLPR_NAME         DCR_TOTAL(MB)  DCR_AVAILABLE(MB)\n"
                     "002  db-cache                   2048               1024\n");
    // A partition made, a parity group moved into it (selector 1).
    s.mark();
    r = s.change({"-a", "reg", "-o", "clpr", "-pclpr", "1", "-pcache_size", "4096"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 30);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    // The size goes out in MB as a 32-bit number, high byte first: 4096 is 0x1000.
    EXPECT_EQ(phex(b[0], 40, 4), "00001000");
    EXPECT_EQ(pbyte(b[0], 45), 1);
    r = s.change({"-a", "set", "-o", "clpr", "-pclpr", "2", "-prgrp", "1-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 17);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(pbyte(b[0], 22), 2);
    EXPECT_TRUE(has(s.sim().ctl("state").out, "pgrp 1-1 ")) << "state";
    EXPECT_TRUE(has(s.sim().ctl("state").out, " clpr=2 ifc=0")) << s.sim().ctl("state").out;
    // On a login unit the group is read first: one outside alice's groups is refused.
    s.mark();
    // 3-2 is the group outside alice's resource groups. The list of changes stays empty, so the
    // refusal comes before the move is sent.
    r = s.change({"-u", "1", "-a", "set", "-o", "clpr", "-pclpr", "2", "-prgrp", "3-2"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());
    // No data-reduction cache function without a login: nothing.
    r = s.arrcfg({"-a", "qry", "-o", "clpr", "-pkey", "dcr"});
    // Unlike the detailed drive table, which ends with 210 when there is no login, this view
    // succeeds with empty output.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgSystemOptionModes, ViewsAndSettings) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "sysop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# : 64015\nSDR : interleave\nDCP : medium\nCC : Enable\nDS : Disable\nLFT : 30\n");
    // A control unit covers 256 LDEVs, so -pcu 1 begins at LDEV 256; 261 is 0x105 in the
    // hexadecimal view below.
    r = s.arrcfg({"-a", "qry", "-o", "sysop", "-pkey", "destage", "-pcu", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# LDEV# DESTAGE\n  64015   256 E\n  64015   261 D\n");
    r = s.arrcfg({"-a", "qry", "-o", "sysop", "-pkey", "destage", "-pcu", "1", "-fx"});
    EXPECT_EQ(r.out, "Serial# LDEV# DESTAGE\n  64015   100 E\n  64015   105 D\n");
    // A control unit without LDEV data: nothing, not even the header.
    r = s.arrcfg({"-a", "qry", "-o", "sysop", "-pkey", "destage", "-pcu", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-a", "qry", "-o", "sysop", "-pkey", "mode", "-plpr", "system"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# : 64015\nLPR : system\nCACHE_T : level3\nCOM_CTL : 0xa0b1c2d3\nMODE_ID : 3 17 2047 \n");
    // A partition without modes.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sysop", "-pkey", "mode", "-plpr", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Here the fixed lines are printed with "-" and an empty mode list, whereas the destage view
    // of a unit without data prints nothing at all.
    EXPECT_EQ(r.out, "Serial# : 64016\nLPR : 0\nCACHE_T : -\nCOM_CTL : -\nMODE_ID : \n");

    // A setting kept by the array.
    r = s.change({"-a", "set", "-o", "sysop", "-pdisk_copy_pace", "slower"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Read back by a second start of the program, so the value must come from the array and not
    // from the command that set it.
    r = s.arrcfg({"-a", "qry", "-o", "sysop"});
    EXPECT_TRUE(has(r.out, "DCP : slower\n")) << r.out;
    // An LDEV outside alice's resource groups: refused before anything is sent.
    s.mark();
    // LDEVs 513 and 512 are neighbours in control unit 2 but differ in resource group: the first
    // is refused, the second is changed. The check is made per LDEV, not per control unit.
    r = s.change({"-u", "1", "-a", "set", "-o", "sysop", "-pldev", "513", "-pdestage_mode", "enable"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 245, 31).empty());
    r = s.change({"-u", "1", "-a", "set", "-o", "sysop", "-pldev", "512", "-pdestage_mode", "enable"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sysop", "-pkey", "destage", "-pcu", "2"});
    EXPECT_EQ(r.out, "Serial# LDEV# DESTAGE\n  64016   512 E\n");
}

TEST(ArrcfgProcessorStatistics, RawAndMeasured) {
    NEED_DRIVEN_CLOCK();
    Site s(true);
    Result r = s.arrcfg({"-a", "qry", "-o", "stat", "-pmp", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The raw counters are printed as 32-bit hexadecimal numbers. Processor 5 has a different
    // value in each column, so swapped columns would show, and 0xffffffff must not turn into a
    // negative number.
    EXPECT_EQ(r.out, "MP#   E-Time(us) B-Time(us)     OT(us)     OI(us)     OE(us)     MT(us)     ME(us)     BE(us)    "
                     "Sys(us)\n"
                     "  4   0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 "
                     "0x00000000\n"
                     "  5   0x00000007 0x00000006 0x00000005 0x00000004 0x00000003 0x00000002 0x00000001 0x00000000 "
                     "0xffffffff\n"
                     "  6   0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 "
                     "0x00000000\n"
                     "  7   0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 "
                     "0x00000000\n");
    auto b = s.ops(64015, 231);
    // Package 1 has processors 4 to 7, and each is read with a block of its own.
    ASSERT_EQ(b.size(), 4u);

    const std::string ms_header = "MP#   E-Time(ms) B-Time(ms)     OT(ms)     OI(ms)     OE(ms)     MT(ms)     ME(ms)     "
                                  "BE(ms)    Sys(ms)\n";
    // With -ptime the table shows milliseconds in decimal, and "-" stands where there is no
    // figure, as distinct from a measured 0.
    const std::string row4 = "  4          960        240          -          0          -          -          -          - "
                             "        96\n";
    s.stop_clock();
    int64_t t0 = s.now();
    r = s.prog_driven("bin/arrcfg", {"-a", "qry", "-o", "stat", "-pmp", "1", "-ptime", "5", "-pcnt", "1"}, 500);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(ms_header + row4, 0), 0u) << r.out;
    // -ptime 5 measures over five seconds, which must really pass on the simulator's clock between
    // the readings.
    EXPECT_GE(s.now() - t0, 5000);
    // The percentages of the elapsed time; an elapsed difference of 0 gives "-".
    r = s.prog_driven("bin/arrcfg", {"-a", "qry", "-o", "stat", "-pmp", "1", "-ptime", "1", "-pcnt", "1", "-pkey", "opt"},
                      500);
    EXPECT_EQ(r.status, 0) << r.err;
    // E-Time stays in milliseconds and the others become shares of it: 240 of 960 is 25, 96 of 960
    // is 10.
    EXPECT_TRUE(has(r.out, "\n  4          960        25         -         0         -         -         -         -  "
                           "      10\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "\n  6            0         -         -         -         -         -         -         -  "
                           "       -\n"))
        << r.out;

    // Host commands: the first pass runs the first, the others the second.
    const std::string rfile = s.root().file("r");
    t0 = s.now();
    // With two numbers after -pmp the rows are of processor 1 alone. The shell that runs the host
    // commands expands $R from the environment passed here, so both write into the test's
    // directory.
    r = s.prog_driven("bin/arrcfg", {"-a", "qry", "-o", "stat", "-pmp", "1", "1", "-pname", "echo a >>$R/r", "echo b >>$R/r",
                                     "-ptime", "5", "-pcnt", "3"},
                      500, {}, {{"R", s.root().path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three passes: the first command ran once and the second twice, in this order.
    EXPECT_EQ(s.root().read("r"), "a\nb\nb\n");
    // Three passes of five seconds each.
    EXPECT_GE(s.now() - t0, 15000);
    // The header and one row for each of the three passes.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    EXPECT_EQ(r.out.rfind(ms_header + "  1            0 ", 0), 0u) << r.out;
}
