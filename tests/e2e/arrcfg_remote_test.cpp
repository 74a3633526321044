// arrcfg's handlers of external storage (egrp, path, what an external port
// sees), remote copy (rcu, ssid, remote-copy paths, rtar), the iSCSI
// initiator side (ping, external targets, discovery, login tests) and port
// priority control through the real program, a manager and arraysim
// (tests/fixtures/cfgremote/arrays.scn): unit 0 is 64015 without a login,
// unit 1 64016 where alice holds resource groups 0 and 9. The blocks that
// reached the arrays are read from arraysim's log; the waits of the iSCSI
// probes run on the simulator's clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

// Every test builds its own Site, and several then change the simulated configuration with ctl.
// Steps within a test therefore depend on the ones above them, while the starting scenario and
// login are fixed here.
struct Site : cfgsite::Site {
    // The flag must be true for a test that uses driven() below. The iSCSI test sets it and the
    // others leave it false and use arrcfg().
    explicit Site(bool driven = false)
        : cfgsite::Site("tests/fixtures/cfgremote/arrays.scn", "alice", "s3cret", {.driven = driven}) {}
    // step_ms is the clock step handed to prog_driven. The cases that wait for a start that does
    // not come pass 1000 instead of 100, so a minute takes about 60 steps rather than 600.
    Result driven(const std::vector<std::string> &args, int64_t step_ms = 100) {
        return prog_driven("bin/arrcfg", args, step_ms);
    }
};

// Shared by the exact comparisons of the path view. A change of the column layout has to be made
// here and in the rows that follow it.
const char kPathHeader[] = "PHG GROUP STS CM IF MP# PORT   WWN                 PR LUN PHS  Serial# PRODUCT_ID LB PM DM QD "
                           "TO(s) PBW(s)\n";

}  // namespace

// The second WWN added halfway through is reused: it first shows as unused, then becomes the path
// of group 2 that the later path queries and the status test rely on.
TEST(ArrcfgExternal, WhatAnExternalPortSeesAndThePathGroups) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", "CL1-E"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT     WWN                PM  USED   Serial#  VENDOR_ID PRODUCT_ID\n"
                     "CL1-E    500005e000005301   M   YES    EMU-000001 EMU-VEN   EMU-EXT   \n");
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-E", "-pwwn", "500005e0,00005301"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = "PORT     WWN              LUN  VOL_Cap(BLK)  PRODUCT_ID  E_VOL_ID_C\n";
    // One row for each LUN from 0 to 3, with the volume ID ending in the LUN. Four LUNs are one
    // more than a page holds, so the query has to fetch a second page.
    for (int l = 0; l < 4; l++)
        want += "CL1-E    500005e000005301   " + std::to_string(l) + "       2097152  EMU-EXT     EMU-000001-" +
                std::to_string(l) + "\n";
    EXPECT_EQ(r.out, want);
    // The WWN pages up to an empty one; two LUN pages of three and one, the
    // continuation key of the first going back.
    auto b = s.ops(64015, 242, 10);
    // No mark was set, so the count covers both queries: two WWN requests, then two LUN requests.
    // The assertion also guards the indexes b[1] and b[3] below.
    ASSERT_EQ(b.size(), 4u);
    // Two checks joined into one string: the payload byte at 0 is "00" and the hbyte at 4 is 1,
    // giving "001".
    EXPECT_EQ(phex(b[1], 0, 1) + std::to_string(hbyte(b[1], 4)), "001");
    // The first page held LUNs 0, 1 and 2, so the second request resumes at 3.
    EXPECT_EQ(phex(b[3], 34, 2), "0003");

    // A WWN that no path group reaches is not used.
    ASSERT_EQ(s.sim().ctl("cfg 64015 extport 4 500005e000005302 luns=1").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", "CL1-E"});
    EXPECT_TRUE(has(r.out, "CL1-E    500005e000005302   M   NO     EMU-000001 EMU-VEN   EMU-EXT   \n")) << r.out;
    // Without -pwwn the LUN view asks for it.
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-E"});
    EXPECT_NE(r.status, 0);

    r = s.arrcfg({"-a", "qry", "-o", "path"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kPathHeader) +
                         "  1 1-1   NML E  D    0 CL1-E  500005e000005301     1   0 NML EMU-000001 EMU-EXT    N  M  D "
                         "  8    15     40\n");
    // A path of status 1 shows neither its priority nor its LUN; 0 in the
    // path's settings is "-".
    ASSERT_EQ(s.sim().ctl("cfg 64015 egrp 1-2 sts=3 cm=0 lb=3 mp=16").status, 0);
    // Port 4 is CL1-E, as in the extport line above, and the group must exist before the path
    // names it. The settings trace into the row below: sts=3 prints DSC, cm=0 prints D, mp=16
    // prints "-", lb=3 prints D and phs=1 prints UNK.
    ASSERT_EQ(s.sim().ctl("cfg 64015 extpath 2 4 500005e000005302 egrp=1-2 phs=1 qd=0 to=0 pbw=0").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "path", "-ppthg", "2"});
    EXPECT_EQ(r.out, std::string(kPathHeader) +
                         "  2 1-2   DSC D  D    - CL1-E  500005e000005302     -   - UNK EMU-000001 EMU-EXT    D  M  D "
                         "  -     -      -\n");
    // The status test: nothing printed, the first row decides.
    r = s.arrcfg({"-a", "qry", "-o", "path", "-ptest", "NML"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-a", "qry", "-o", "path", "-ppthg", "2", "-ptest", "NML"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

// The group registered first is the one disconnected later, so the steps cannot be reordered.
// Apart from the first block, each change is read after a mark, which makes ops count from that
// point on.
TEST(ArrcfgExternal, GroupAndPathChanges) {
    Site s;
    Result r = s.arrcfg({"-nowarning", "-a", "reg", "-o", "egrp", "-ppthg", "1", "-pegrp", "01-02", "-pport", "CL1-E",
                         "-pwwn", "500005e0,00005301", "-plun", "1", "-pcachmd", "dm"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 10);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    // phex takes an offset and a length in bytes. The group "01-02" travels as two halves of two
    // bytes, 0001 and 0002, so the leading zeros of the argument do not matter.
    EXPECT_EQ(phex(b[0], 16, 4), "00010002");
    // CL1-E is port number 4. The eight bytes that follow are the WWN with the comma of the
    // argument dropped.
    EXPECT_EQ(phex(b[0], 32, 2), "0004");
    EXPECT_EQ(phex(b[0], 34, 8), "500005e000005301");
    EXPECT_EQ(phex(b[0], 78, 4), "00010001");
    EXPECT_EQ(pbyte(b[0], 82), 2);
    EXPECT_EQ(pbyte(b[0], 102), 0xFE);
    EXPECT_EQ(pbyte(b[0], 103), 1);
    // The new group appears as LUN 1 behind the WWN that already carries group 1-1. Its T under CM
    // comes from the dm cache mode, where the fixture's group shows E.
    r = s.arrcfg({"-a", "qry", "-o", "path", "-pegrp", "1-2"});
    EXPECT_TRUE(has(r.out, "  1 1-2   NML T  D    0 CL1-E  500005e000005301     1   1 NML")) << r.out;

    // Disconnecting the group, then its path; checking the path again.
    s.mark();
    r = s.arrcfg({"-nowarning", "-a", "disc", "-o", "egrp", "-pegrp", "01-02"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-nowarning", "-a", "disc", "-o", "path", "-ppthg", "1", "-pport", "CL1-E", "-pwwn",
                  "500005e0,00005301"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 10);
    ASSERT_EQ(b.size(), 2u);
    // Both disconnects use the same kind of block and differ in the last of these bytes: 02 for
    // the group, 07 for the path. The order of the two commands is thus checked as well.
    EXPECT_EQ(phex(b[0], 2, 3), "030002");
    EXPECT_EQ(phex(b[1], 2, 3), "030007");
    // After both commands DSC stands twice in the row, under STS for the group and under PHS for
    // the path.
    r = s.arrcfg({"-a", "qry", "-o", "path", "-pegrp", "1-2"});
    EXPECT_TRUE(has(r.out, "  1 1-2   DSC T  D    0 CL1-E  500005e000005301     1   1 DSC")) << r.out;

    // A group that is not there: the array refuses, the log names the request.
    r = s.arrcfg({"-nowarning", "-a", "del", "-o", "egrp", "-pegrp", "01-09"});
    // An exit status keeps the low eight bits of the return code, so -35 is seen as 256 - 35 =
    // 221. The other high statuses in these tests work the same way.
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] L_CMD(SET_CLI_PARAM/ELDEVPROV/DEL/DELVOL) ERROR :rc = -35")) << s.cmdlog();

    // The safety check needs the array's function: refused before the change, then sent.
    s.mark();
    // Kept in one vector so that both runs are identical and the simulator's ext-safety switch is
    // the single difference between them.
    const std::vector<std::string> safe = {"-nowarning", "-a", "reg", "-o", "path", "-ppthg", "1", "-pport", "CL1-E",
                                           "-pwwn", "500005e0,00005302", "-psafety_check", "enable"};
    r = s.arrcfg(safe);
    EXPECT_EQ(r.status, 210) << r.err;
    // Asked without the third argument, so a change block of any other kind would fail this too.
    EXPECT_TRUE(s.ops(64015, 245).empty());
    ASSERT_EQ(s.sim().ctl("cfg 64015 ext-safety on").status, 0);
    r = s.arrcfg(safe);
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 10);
    // The mark was set before the refused run, so a count of one again shows that the first
    // attempt sent no change.
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 2, 3), "030009");
    EXPECT_EQ(pbyte(b[0], 42), 1);
}

TEST(ArrcfgRemote, RemoteArraysPathsAndPorts) {
    Site s;
    Result r = s.arrcfg({"-nowarning", "-a", "reg", "-o", "rcu", "-pcuf", "64034", "T2", "1", "-pmport", "CL1-A",
                         "-prport", "CL1-B"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 12);
    ASSERT_EQ(b.size(), 1u);
    // The serial number goes out as twelve EBCDIC digits padded with zeros: seven f0 bytes, then
    // f6 f4 f0 f3 f4 for 64034.
    EXPECT_EQ(phex(b[0], 16, 12), "f0f0f0f0f0f0f0f6f4f0f3f4");
    EXPECT_EQ(pbyte(b[0], 28), 1);
    EXPECT_EQ(pbyte(b[0], 29), 4);
    // No options were given, so these are the defaults. The first byte is the minimum of 1 path,
    // 0001 the RTT and 000f the RTO of 15, as the MP, RTT(ms) and RTO(s) columns of the query
    // show.
    EXPECT_EQ(phex(b[0], 44, 8), "010100000001000f");
    // The port pair as two numbers of two bytes, CL1-A as 0000 and CL1-B as 0001.
    EXPECT_EQ(phex(b[0], 52, 4), "00000001");
    r = s.arrcfg({"-a", "qry", "-o", "rcu"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# ID  PID  MCU  RCU  M/R T  STS MP  NP  IM  FZ  RTO(s)  RTT(ms)\n"
                     "  64034 T2    1    -    -  RCU F  NML  1   1  -   -    15       1\n");

    // The SSID form: its paths with the SSIDs in their slots.
    ASSERT_EQ(s.sim().ctl("cfg 64015 rcu 64034 model=6 mcu=0x1c rcu=0x23 ssids=0x1234,0x3456 paths=0:1,2:3:0").status,
              0);
    r = s.arrcfg({"-a", "qry", "-o", "rcu", "-prcu", "64034", "0x1C", "0x23"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Path 0:1 is the pair CL1-A and CL1-B. The second path, 2:3:0, gets no row here although NP
    // counts 2 in the listing below. The SSIDs fill four slots five characters wide, so two of
    // them leave ten blanks.
    EXPECT_EQ(r.out, "Serial# ID  PID  MCU RCU  M/R T  PNO  MPORT  RPORT  STS_CD  SSIDs ...\n"
                     "  64034 T4    -   1c  23  RCU F    0  CL1-A  CL1-B  NML_01  1234 3456          \n");
    r = s.arrcfg({"-a", "qry", "-o", "rcu"});
    // Looked up with has because the T2 registration made above was not removed and may be listed
    // too.
    EXPECT_TRUE(has(r.out, "  64034 T4    -   1c   23  RCU F  NML  1   2  RO  D    15       1\n")) << r.out;
    // A change of the copy options.
    s.mark();
    r = s.arrcfg({"-nowarning", "-a", "set", "-o", "rcu", "-prcu", "64034", "0x1C", "0x23", "-pssid", "0x1234",
                  "-prcuopt", "4", "15", "20", "fzd", "smr"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 12);
    ASSERT_EQ(b.size(), 1u);
    // The options 4, 15 and 20 are the minimum paths, the RTO and the RTT, but the block holds the
    // RTT first: 04, then 0014 for 20, then 000f for 15. Swapping the two would still give a
    // well-formed block.
    EXPECT_EQ(phex(b[0], 44, 8), "040000000014000f");
    EXPECT_EQ(pbyte(b[0], 29), 0);
    r = s.arrcfg({"-a", "qry", "-o", "rcu"});
    EXPECT_TRUE(has(r.out, "  64034 T4    -   1c   23  RCU F  NML  4   2  MR  D    15      20\n")) << r.out;

    // A remote iSCSI port without a TCP port: 3260.
    s.mark();
    r = s.arrcfg({"-nowarning", "-a", "reg", "-o", "rtar", "-pport", "CL4-E", "-prport", "CL1-A", "-pcuf", "63528",
                  "W6", "0", "-pipaddr", "192.0.2.100"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 12);
    ASSERT_EQ(b.size(), 1u);
    // The local port comes first: CL4-E is 0x34, or 52, the number the iSCSI test gives to
    // iscsi-portal. The remote port CL1-A follows as 0000.
    EXPECT_EQ(phex(b[0], 52, 8), "00340000ffff0100");
    // The four octets of -pipaddr in order, 192 as c0 and 100 as 64.
    EXPECT_EQ(phex(b[0], 60, 4), "c0000264");
    r = s.arrcfg({"-a", "qry", "-o", "rtar"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   Serial# ID RPORT   IP_ADDR           IP_PORT#\n"
                     "CL4-E    63528 W6 CL1-A   192.0.2.100           3260\n");
    // Port, remote port and remote array are enough to name the entry; the IP address is not
    // needed. The empty list afterwards prints no header either.
    r = s.arrcfg({"-nowarning", "-a", "del", "-o", "rtar", "-pport", "CL4-E", "-prport", "CL1-A", "-pcuf", "63528",
                  "W6", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "qry", "-o", "rtar"});
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgRemote, SsidsAndTheirRegistration) {
    Site s;
    // 64 LDEVs a SSID from base 4: four lines a control unit.
    Result r = s.arrcfg({"-a", "qry", "-o", "ssid"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 tests for a prefix, as the full list is longer than the lines spelled
    // out. The SSID is 4 plus the LDEV number divided by 64: 00:40 gives 4 + 1 = 5, and 01:00
    // gives 4 + 256 / 64 = 8.
    ASSERT_TRUE(r.out.rfind("CU LDEV_B SSID\n00 00-3F  0004\n00 40-7F  0005\n00 80-BF  0006\n00 C0-FF  0007\n01 00-3F  0008\n", 0) == 0)
        << r.out;
    // Adding two SSIDs to a registration and removing one.
    ASSERT_EQ(s.sim().ctl("cfg 64015 rcu 64034 model=6 mcu=0x1c rcu=0x23 paths=0:1").status, 0);
    r = s.arrcfg({"-nowarning", "-a", "reg", "-o", "ssid", "-prcu", "64034", "0x1C", "0x23", "6", "-pssid", "0x1234",
                  "0x3456"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 12);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 4, 2), "0001");
    // Read in units of two bytes: 0006 is the 6 of -prcu, 001c and 0023 the two control units,
    // then the four SSID slots with the unused ones zero.
    EXPECT_EQ(phex(b[0], 28, 16), "00060000001c00231234345600000000");
    r = s.arrcfg({"-nowarning", "-a", "del", "-o", "ssid", "-prcu", "64034", "0x1C", "0x23", "-pssid", "0x1234"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "qry", "-o", "rcu", "-prcu", "64034", "0x1C", "0x23"});
    // Removing the first SSID moves 3456 into the first slot. Three empty slots of five characters
    // give the fifteen blanks.
    EXPECT_TRUE(has(r.out, " NML_01  3456" + std::string(15, ' ') + "\n")) << r.out;
}

TEST(ArrcfgRemote, PortsOutsideTheUsersGroups) {
    Site s;
    // CL1-C of 64016 lies in group 5: refused after the port read alone.
    const std::vector<std::vector<std::string>> lines = {
        {"-u", "1", "-nowarning", "-a", "reg", "-o", "rtar", "-pport", "CL1-C", "-prport", "CL1-A", "-pcuf", "63528",
         "W6", "0", "-pipaddr", "192.0.2.100"},
        {"-u", "1", "-nowarning", "-a", "reg", "-o", "rcu", "-pcuf", "64034", "T2", "1", "-pmport", "CL1-C",
         "-prport", "CL1-B"},
        {"-u", "1", "-a", "qry", "-o", "ppc", "-pport", "CL1-C"},
    };
    // The query is in the list beside the two registrations because reading a port outside the
    // user's groups has to be refused as well. Each command gets its own mark, so its blocks are
    // judged alone.
    for (auto &l : lines) {
        s.mark();
        Result r = s.arrcfg(l);
        // 201 is -55 as an exit status, 256 - 55.
        EXPECT_EQ(r.status, 201) << l[4] << r.err;
        EXPECT_EQ(r.out, "");
        auto all = s.sim().log("blk serial=64016 lba=");
        std::vector<std::string> ops;
        // The raw log covers the whole run, so entries up to the mark are dropped by hand, along
        // with ops 244 and 225, which this check leaves out of account. The blanks around the
        // numbers keep a longer number from matching.
        for (auto &x : all)
            if (cfgsite::Site::seq(x) > s.mark_ && !has(x, " op=244 ") && !has(x, " op=225 ")) ops.push_back(value(x, "op"));
        // Without this the loop below would pass on an empty list, which would also be the result
        // if the command had failed before reaching the array.
        ASSERT_FALSE(ops.empty()) << l[4];
        for (auto &o : ops) EXPECT_EQ(o, "224") << l[4];
    }
}

TEST(ArrcfgIscsi, PingDiscoveryTargetsAndLogins) {
    Site s(true);
    // Must come before the first driven run: from here on the probes' waits depend on the steps
    // that driven() makes, not on real time.
    s.stop_clock();
    Result r = s.driven({"-a", "conn", "-o", "wwn", "-pport", "CL4-E", "-pipaddr", "192.0.2.111"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "arrcfg : 4 packets transmitted, 4 packets received.\n");
    // A host that does not answer is a result, not an error: the summary is still printed and the
    // status is 1. The malformed address further down gives -3 (253) instead.
    r = s.driven({"-a", "conn", "-o", "wwn", "-pport", "CL4-E", "-pipaddr", "192.0.2.112"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "arrcfg : 4 packets transmitted, 0 packets received.\n");
    s.mark();
    // The last octet is above 255, so the address is rejected on the host and no probe block
    // follows.
    r = s.driven({"-a", "conn", "-o", "wwn", "-pport", "CL4-E", "-pipaddr", "192.0.2.300"});
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_TRUE(s.ops(64015, 242, 22).empty());

    r = s.driven({"-a", "conn", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.111"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   Serial# IP_ADDR         IP_PORT# R  IQN                        ISCSI_VP_ID\n"
                     "CL4-E    64015 192.0.2.111         3260 Y  iqn.z1                               -\n");
    // A discovery the array never takes: -23 after a minute, no list read.
    ASSERT_EQ(s.sim().ctl("cfg 64015 iscsi-time start=-1").status, 0);
    s.mark();
    r = s.driven({"-a", "conn", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.111"}, 1000);
    EXPECT_EQ(r.status, 233) << r.err;
    EXPECT_EQ(r.out, "");
    // Blocks of this kind may still be sent while the command waits. What must not appear is one
    // with a non-zero word at 12.
    for (auto &l : s.ops(64015, 242, 22)) EXPECT_EQ(phex(l, 12, 4), "00000000") << l;
    // The ping never taken: nothing transmitted.
    r = s.driven({"-a", "conn", "-o", "wwn", "-pport", "CL4-E", "-pipaddr", "192.0.2.111"}, 1000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "arrcfg : 0 packets transmitted.\n");
    // Has to be restored here, since the discovery and login steps below need probes that start.
    ASSERT_EQ(s.sim().ctl("cfg 64015 iscsi-time start=0").status, 0);

    // Registering the target: its handle, then the register with the method and direction.
    s.mark();
    r = s.driven({"-nowarning", "-a", "reg", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.111", "-piqn",
                  "iqn.z1", "-pathmd", "chap", "-pifc", "y", "-ptcpv", "3260", "tcp"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto h = s.ops(64015, 242, 23);
    ASSERT_EQ(h.size(), 1u);
    // 0x0cbc is 3260, the port given with -ptcpv.
    EXPECT_EQ(phex(h[0], 18, 2), "0cbc");
    EXPECT_EQ(pbyte(h[0], 22), 0);
    auto b = s.ops(64015, 245, 23);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 52, 4), "02020000");
    EXPECT_NE(phex(b[0], 12, 4), "00000000");   // the handle GET_HDL gave

    // Its CHAP user and secret: scrambled on the way, kept out of every file.
    s.mark();
    r = s.driven({"-nowarning", "-a", "set", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.111", "-piqn",
                  "iqn.z1", "-pchap", "tgtuser", "-pname", "@tgtsecret1"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 23);
    ASSERT_EQ(b.size(), 1u);
    // These two bytes were 0000 in the register block above and become 01 01 now that a user and a
    // secret are given.
    EXPECT_EQ(phex(b[0], 54, 2), "0101");
    // hex_of turns the plain text into the form the log uses for payloads, so a name or secret
    // sent unscrambled would be found here. The command log and the simulator's state are searched
    // as text below.
    EXPECT_FALSE(has(value(b[0], "payload"), hex_of("tgtuser")));
    EXPECT_FALSE(has(value(b[0], "payload"), hex_of("tgtsecret1")));
    EXPECT_FALSE(has(s.cmdlog(), "tgtsecret1"));
    EXPECT_FALSE(has(s.sim().ctl("state").out, "tgtsecret1"));
    // Without -pipaddr, conn does not discover anything: it tests the login of the targets already
    // registered and adds the LOGIN column. This needs the registration made above.
    r = s.driven({"-a", "conn", "-o", "etar", "-pport", "CL4-E"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   Serial# IP_ADDR         IQN                        IP_PORT# AMD  D CHAP_user    Sec LOGIN  "
                     "ISCSI_VP_ID\n"
                     "CL4-E    64015 192.0.2.111     iqn.z1                         3260 CHAP D tgtuser      *   OK     "
                     "          -\n");
    r = s.driven({"-a", "qry", "-o", "etar", "-pport", "CL4-E"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The row is matched in two parts, its beginning here and its end on the next line; the text
    // between them is not checked.
    EXPECT_TRUE(has(r.out, "CL4-E    64015 192.0.2.111     iqn.z1                     ")) << r.out;
    EXPECT_TRUE(has(r.out, " CHAP D tgtuser      *              -     3260\n")) << r.out;
    // A login that fails shows NG.
    ASSERT_EQ(s.sim().ctl("cfg 64015 iscsi-portal 52 192.0.2.111 login=ng").status, 0);
    r = s.driven({"-a", "conn", "-o", "etar"});
    EXPECT_TRUE(has(r.out, "   NG               -\n")) << r.out;

    // A virtual port on a unit whose login lacks the function: -46 before
    // anything is sent, the query prints nothing.
    s.mark();
    r = s.driven({"-a", "conn", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.111", "-ptcpv", "5", "ivp"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64015, 242, 22).empty());
    r = s.driven({"-a", "qry", "-o", "etar", "-pport", "CL4-E", "-ptcpv", "5", "ivp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // Deleting the target.
    r = s.driven({"-nowarning", "-a", "del", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.111", "-piqn",
                  "iqn.z1"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.driven({"-a", "qry", "-o", "etar"});
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgPpc, PortAndLdevPriorities) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "ppc", "-pport", "CL1-A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT    PPC_MD           PPC_WWN  NICK_NAME        GRP_NAME          Serial#\n"
                     "CL1-A   WWN     500005e000005301  SQL_WIN1         SQL_GRP             64015\n");
    // The limit is given in KBps with -pspdk and comes back unchanged as 5000. IOps stays "-"
    // because no such limit was set.
    r = s.arrcfg({"-nowarning", "-a", "set", "-o", "ppc", "-pport", "CL1-A", "-pifc", "y", "-pspdk", "5000", "-pwwn",
                  "500005e0,00005301"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "qry", "-o", "ppc", "-pport", "CL1-A", "-pwwn", "500005e0,00005301"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT    PPC_MD  PRI         IOps           KBps    Serial#\n"
                     "CL1-A   WWN       Y            -           5000      64015\n");
    s.mark();
    // -pspdm takes megabytes, so 5 is listed as 5 * 1024 = 5120 KBps.
    r = s.arrcfg({"-nowarning", "-a", "set", "-o", "ppc", "-pldev", "256", "-pkey", "ldev", "-pwwn",
                  "500005e0,00005301", "-pifc", "y", "-pspdm", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // -fx prints the LDEV in hexadecimal, 256 as 100. The later query without it shows 256.
    r = s.arrcfg({"-a", "qry", "-o", "ppc", "-pkey", "ldev", "-fx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " Serial#   LDEV  PRI         IOps           KBps  T Name\n"
                     "   64015    100    Y            -           5120  W  500005e000005301\n");
    // An iSCSI name's entry: its name from the pseudo WWN.
    ASSERT_EQ(s.sim().ctl("cfg 64015 ldev-ppc 256 iqn=iqn.host9 prio=n").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "ppc", "-pkey", "ldev", "-piqn", "iqn.host9"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " Serial#   LDEV  PRI         IOps           KBps  T Name\n"
                     "   64015    256    N            -              -  I  iqn.host9\n");
}
