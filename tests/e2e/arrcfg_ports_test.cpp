// arrcfg's handlers of ports, host groups, host names and LUN paths through
// the real program, a manager instance and arraysim
// (tests/fixtures/cfgports/arrays.scn): unit 0 is 64015 without a login,
// unit 1 is 64016, where alice holds resource groups 0 and 9. The blocks
// that reached the arrays are read from arraysim's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

// Units 0 (64015, no login) and 1 (64016, alice's login stored).
struct Site : cfgsite::Site {
    Site() : cfgsite::Site("tests/fixtures/cfgports/arrays.scn", "alice", "s3cret") {}
};

// The value of the "REQID : <hex>" line.
std::string reqid_of(const std::string &out) {
    const size_t p = out.find("REQID : ");
    return p == std::string::npos ? "" : out.substr(p + 8, out.find('\n', p) - p - 8);
}

}  // namespace

TEST(ArrcfgHostGroups, ListsOfOnePort) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   GID  GROUP_NAME                       Serial# HMD          HMO_BITs\n"
                     "CL1-A    0  hg0                                64015 ZQ-UX        \n"
                     "CL1-A    3  hg3                                64015 KO-UX        13 40 54 100\n");
    // Every number up to the last in use, in quotes, with its resource group.
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A", "-pkey", "detail"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   GID RGID GROUP_NAME                       Serial# HMD          HMO_BITs\n"
                     "CL1-A    0    0 \"hg0\"                              64015 ZQ-UX        -\n"
                     "CL1-A    1    0 -                                  64015 -            -\n"
                     "CL1-A    2    0 -                                  64015 -            -\n"
                     "CL1-A    3    0 \"hg3\"                              64015 KO-UX        13:40:54:100\n");
    // Only the host groups of the user's resource groups (0 and 9).
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "hgrp", "-pport", "CL1-A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   GID  GROUP_NAME                       Serial# HMD          HMO_BITs\n"
                     "CL1-A1   2  hg-nine                            64016 LINUX/IRIX   \n");
    // An unnamed host mode in hexadecimal; a name's control characters as '.'.
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL2-A"});
    EXPECT_TRUE(has(r.out, "CL2-A    1  line.one                           64015 LINUX/IRIX   \n")) << r.out;
    EXPECT_TRUE(has(r.out, "CL2-A    2  mode-two                           64015 0x02         1 95 96 200\n")) << r.out;
    // An iSCSI port: its target names, the authentication method.
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL4-E"});
    EXPECT_EQ(r.out, "PORT   GID  GROUP_NAME   IQN                        AMD  D  Serial# HMD          HMO_BITs\n"
                     "CL4-E    0  ihg0         iqn.2000-01.sim:ihg0       CHAP S    64015 LINUX/IRIX   \n");
}

TEST(ArrcfgHostGroups, ServersOfEveryPort) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pifc", "y", "-pkey", "server"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto l = lines_of(r.out);
    ASSERT_GE(l.size(), 3u) << r.out;
    EXPECT_EQ(l[0], "PORT   GID  GROUP_NAME                       Serial# SRVID SRV_NAME");
    EXPECT_EQ(l[1], "CL1-A    0  hg0                                64015     - -");
    EXPECT_EQ(l[2], "CL1-A    3  hg3                                64015    17 \"srvA\"");
    for (size_t i = 3; i < l.size(); i++) EXPECT_EQ(l[i].substr(l[i].size() - 7), "    - -") << l[i];
    // The server is read by its index in the array's server table.
    auto b = s.ops(64015, 244, 8);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(phex(b[0], 474, 2), "0002");

    // A bound server ID that no server has: "N".
    ASSERT_EQ(s.sim().ctl("cfg 64015 hgrp 0 3 hg3 server=99").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A", "-pkey", "server"});
    EXPECT_TRUE(has(r.out, "CL1-A    3  hg3                                64015     N -\n")) << r.out;

    // A port whose first count is 0: listed by the second under -pkey hgrp,
    // left out otherwise.
    ASSERT_EQ(s.sim().ctl("cfg 64015 claim allhgrp-first=0").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pifc", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pifc", "y", "-pkey", "hgrp"});
    EXPECT_TRUE(has(r.out, "PORT   GID  GROUP_NAME                       Serial# HMD\n"
                           "CL1-A    0  hg0                                64015 ZQ-UX       \n"))
        << r.out;
}

TEST(ArrcfgHostGroups, RegisterAndDelete) {
    Site s;
    Result r = s.arrcfg({"-u", "1", "-a", "del", "-o", "hgrp", "-pport", "CL1-A-1"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 227).empty());
    r = s.arrcfg({"-a", "reg", "-o", "hgrp", "-pport", "CL1-A-7", "-pname", "hg7"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 227);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 3), 7);
    EXPECT_EQ(pbyte(b[0], 22), 2);
    EXPECT_EQ(phex(b[0], 24, 4), hex_of("hg7") + "00");
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "CL1-A    7  hg7 ")) << r.out;
    r = s.arrcfg({"-a", "del", "-o", "hgrp", "-pport", "CL1-A-7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.ops(64015, 227).size(), 2u);
    EXPECT_FALSE(has(s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"}).out, "hg7"));
}

TEST(ArrcfgWwns, ListsAndChapUsers) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", "CL1-A-0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   GID GROUP_NAME                    HWWN  Serial# NICK_NAME\n"
                     "CL1-A    0 hg0               0a0b0c0d0e0f1a2b    64015 hostA\n");
    // A host group without WWNs, and one that does not exist: nothing.
    for (const char *p : {"CL1-A-3", "CL1-A-9"}) {
        r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", p});
        EXPECT_EQ(r.status, 0) << p << r.err;
        EXPECT_EQ(r.out, "") << p;
    }
    // Control characters of a name and a nickname as '.'.
    r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", "CL2-A-1"});
    EXPECT_TRUE(has(r.out, "CL2-A    1 line.one          1122334455667788    64015 nick.\n")) << r.out;
    // iSCSI names; CHAP users of both sides, the secret never shown.
    r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", "CL4-E-0"});
    EXPECT_EQ(r.out, "PORT   GID GROUP_NAME        IQN                              Serial# NICK_NAME\n"
                     "CL4-E    0 ihg0              iqn.1994-05.example:host1          64015 h1\n");
    r = s.arrcfg({"-a", "qry", "-o", "wwn", "-pport", "CL4-E-0", "-pkey", "opt"});
    EXPECT_EQ(r.out, "PORT   GID GROUP_NAME        CHAP_user                         Serial# WAY Sec\n"
                     "CL4-E    0 ihg0              iuser                               64015 INI *\n"
                     "CL4-E    0 ihg0              tuser                               64015 TAR *\n");
    EXPECT_FALSE(has(r.out, "tsecret"));

    // A secret given on the line: one change, sent scrambled; the secret is
    // in no file of the root, in no log line and in no state of the array.
    r = s.arrcfg({"-a", "set", "-o", "wwn", "-pport", "CL4-E-0", "-pchap", "tuser", "-pname", "@s3cr3t"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 228);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 9);
    EXPECT_FALSE(has(b[0], hex_of("s3cr3t")));
    EXPECT_EQ(files_holding(s.root().path(), "s3cr3t"), "");
    EXPECT_FALSE(has(s.sim().ctl("log").out, hex_of("s3cr3t")));
    EXPECT_FALSE(has(s.sim().ctl("state").out, "s3cr3t"));
    EXPECT_TRUE(has(s.sim().ctl("state").out, "secrethex=" + hex_of("s3cr3t")));
    EXPECT_FALSE(has(r.out + r.err, "s3cr3t"));
}

TEST(ArrcfgLuns, ListViews) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-A-3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  HMO_BITs\n"
                     "CL1-A    3  KO-UX            4    1      100   -      64015  13 40 54 100 \n");
    // A check condition of the port read leaves the decision to the reads
    // that follow: the list is the same.
    const std::string listed = r.out;
    ASSERT_EQ(s.sim().ctl("fault check op=224 cdb=0x28 count=1 serial=64015").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-A-3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, listed);
    EXPECT_TRUE(has(s.cmdlog(), "L_CMD(GET_LUN_PORT) ERROR :rc = -35")) << s.cmdlog();
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-A-0", "-pkey", "opt"});
    EXPECT_EQ(r.out, "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  OPKMA HMO_BITs\n"
                     "CL1-A    0  ZQ-UX            0    1      100   -      64015  Y-Y-- \n"
                     "CL1-A    0  ZQ-UX            1    1      101   -      64015  ----Y \n");
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-A-0", "-pkey", "ldev", "-fx"});
    EXPECT_EQ(r.out, "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  AL AAS\n"
                     "CL1-A    0  ZQ-UX            0    1       64   -      64015  E  AO \n"
                     "CL1-A    0  ZQ-UX            1    1       65   -      64015  D  AN \n");
    // A host mode without a name; the options of the 32-byte form, then
    // those of the 12-byte form (below 96 only).
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL2-A-2"});
    EXPECT_TRUE(has(r.out, "CL2-A    2  0x02             0    1      104   -      64015  1 95 96 200 \n")) << r.out;
    ASSERT_EQ(s.sim().ctl("cfg 64015 shorthmo").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL2-A-2"});
    EXPECT_TRUE(has(r.out, "CL2-A    2  0x02             0    1      104   -      64015  1 95 \n")) << r.out;
    // Under filtering a LUN whose LDEV lies outside the user's groups is left out.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "lun", "-pport", "CL1-A-2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  HMO_BITs\n"
                     "CL1-A1   2  LINUX/IRIX       0    1      512   -      64016  \n");
    // A host group outside them: -55 before the list.
    s.mark();
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "lun", "-pport", "CL1-A-1"});
    EXPECT_EQ(r.status, 201) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.ops(64016, 225).size() == 1u);
}

TEST(ArrcfgLuns, MapAndUnmap) {
    Site s;
    Result r = s.arrcfg({"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-plun", "2", "-pldev", "102"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 229);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 2);           // map
    EXPECT_EQ(phex(b[0], 24, 2), "0002");   // the LUN
    EXPECT_EQ(pbyte(b[0], 29), 1);          // one LDEV
    EXPECT_EQ(phex(b[0], 30, 2), "0066");

    r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-A-0"});
    EXPECT_TRUE(has(r.out, "CL1-A    0  ZQ-UX            2    1      102   -      64015  \n")) << r.out;

    // Forty LDEVs: arrcfg's rule refuses them before anything is sent; the
    // handler called without the rule (cfgtest) sends the first 36 with a
    // count of 36, never more than the block holds.
    s.mark();
    std::vector<std::string> forty{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-plun", "9", "-pldev"};
    for (int l = 100; l < 140; l++) forty.push_back(std::to_string(l));
    r = s.arrcfg(forty);
    EXPECT_EQ(r.status, 254) << r.out << r.err;
    EXPECT_TRUE(s.ops(64015, 229).empty());
    forty.insert(forty.begin(), "code=4128");
    r = s.prog("tests/progs/cfgtest", forty);
    b = s.ops(64015, 229);
    ASSERT_EQ(b.size(), 1u) << r.out << r.err;
    EXPECT_EQ(pbyte(b[0], 29), 36);
    EXPECT_EQ(phex(b[0], 30, 2), "0064");
    EXPECT_EQ(phex(b[0], 30 + 2 * 35, 2), "0087");   // LDEV 135, the 36th

    // A LUN the array chooses, under a request ID.
    s.mark();
    r = s.arrcfg({"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-psupportautolun", "y", "-plun", "auto",
                  "-prequest_id", "auto", "-pldev", "103"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string id = reqid_of(r.out);
    ASSERT_NE(id, "") << r.out;
    b = s.ops(64015, 245, 42);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 12, 4), std::string(8 - id.size(), '0') + id);
    EXPECT_EQ(s.ops(64015, 244, 16).size(), 1u);
    EXPECT_TRUE(s.ops(64015, 229).empty());

    // A LUN without an LDEV: nothing is unmapped.
    s.mark();
    r = s.arrcfg({"-a", "del", "-o", "lun", "-pport", "CL1-A-3", "-plun", "7"});
    EXPECT_EQ(r.status, 227) << r.err;
    EXPECT_TRUE(has(s.cmdlog(), "Specified LU is not mapped from LDEV.\n"));
    EXPECT_TRUE(s.ops(64015, 229).empty());
    // The LDEV of a LUN unmapped.
    r = s.arrcfg({"-a", "del", "-o", "lun", "-pport", "CL1-A-0", "-plun", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 229);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 1);
    EXPECT_EQ(phex(b[0], 30, 2), "0066");
}

// What an array refuses the simulator refuses: a register that was carried
// out, run again (its answer lost), ends with the array's refusal, and
// nothing is there twice.
TEST(ArrcfgLuns, RegisterOfWhatIsThereIsRefused) {
    Site s;
    const std::vector<std::string> lun2{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-plun", "2", "-pldev", "102"};
    const std::vector<std::string> lun3{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-plun", "3", "-pldev", "102"};
    const std::vector<std::string> hg7{"-a", "reg", "-o", "hgrp", "-pport", "CL1-A-7", "-pname", "hg7"};
    const std::vector<std::string> hg8{"-a", "reg", "-o", "hgrp", "-pport", "CL1-A-8", "-pname", "hg7"};
    struct Case {
        const char *what;
        std::vector<std::string> first, again;
    } cases[] = {
        {"a LUN path again", lun2, lun2},
        {"the LDEV at a second LUN of the host group", lun2, lun3},
        {"a host group again", hg7, hg7},
        {"a host group of the same name", hg7, hg8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = s.arrcfg(c.first);
        EXPECT_EQ(r.status, 0) << r.err;
        r = s.arrcfg(c.again);
        EXPECT_EQ(r.status, 221) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "SSB=0xB9D1,")) << r.err;
        // The first one is undone for the next case.
        if (c.first == lun2) {
            EXPECT_EQ(s.arrcfg({"-a", "del", "-o", "lun", "-pport", "CL1-A-0", "-plun", "2"}).status, 0);
        }
        if (c.first == hg7) {
            EXPECT_EQ(s.arrcfg({"-a", "del", "-o", "hgrp", "-pport", "CL1-A-7"}).status, 0);
        }
    }
    Result r = s.arrcfg({"-a", "qry", "-o", "lun", "-pport", "CL1-A-0"});
    EXPECT_FALSE(has(r.out, " 102 ")) << r.out;
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"});
    EXPECT_FALSE(has(r.out, "hg7")) << r.out;
}

TEST(ArrcfgLuns, ReleaseReservations) {
    Site s;
    Result r = s.arrcfg({"-a", "set", "-o", "lun", "-pldev", "100", "-preservation", "release"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "LU(s) to release reservation : CL1-A-0 0 CL1-A-3 4\n"
                     "Initiating to release reservation of LU : CL1-A-0 0\n"
                     "Initiated.\n"
                     "\n"
                     "Initiating to release reservation of LU : CL1-A-3 4\n"
                     "Initiated.\n");
    auto b = s.ops(64015, 245, 49);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(phex(b[0], 16, 6), "000000000000");
    EXPECT_EQ(phex(b[1], 16, 6), "000000030004");
    for (auto &l : b) EXPECT_EQ(pbyte(l, 4), 1) << l;   // one LUN each

    // Unit 1: the second path's host group lies in group 5; every path is
    // checked before the first release, so none is released.
    s.mark();
    r = s.arrcfg({"-u", "1", "-a", "set", "-o", "lun", "-pldev", "0x200", "-preservation", "release"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(has(r.err, "ERROR: CL1-A1-1 is not belong to an RSG for which the command execution user has permission.\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.ops(64016, 245, 49).empty());
    EXPECT_TRUE(s.ops(64016, 224).empty());   // no port the line does not name is read

    // An LDEV whose emulation is no open-systems one, and one not there.
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pldev", "104", "-preservation", "release"});
    EXPECT_EQ(r.status, 256 - 67) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pldev", "105", "-preservation", "release"});
    EXPECT_EQ(r.status, 256 - 51) << r.err;
    EXPECT_TRUE(s.ops(64015, 245, 49).empty());

    // By port, host group and LUN; every LUN of the host group.
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pport", "CL1-A-3", "-plun", "4", "-preservation", "release"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pport", "CL1-A-0", "-plun", "all", "-preservation", "release"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 49);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(phex(b[0], 16, 6), "000000030004");
    EXPECT_EQ(pbyte(b[1], 4), 2);
}

TEST(ArrcfgLuns, SettingsOfHostGroupsAndLus) {
    Site s;
    // Host mode and options (through the LUN object), an LU name, the switch.
    Result r = s.arrcfg({"-a", "set", "-o", "hgrp", "-pport", "CL1-A-3", "-phmd", "12"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pport", "CL1-A-3", "-plun", "4", "-pname", "lu-four"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pport", "CL1-A-3", "-plun", "all", "-pssw", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 229);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(pbyte(b[0], 6), 3);
    EXPECT_EQ(pbyte(b[0], 19), 12);
    EXPECT_EQ(pbyte(b[1], 6), 7);
    EXPECT_EQ(phex(b[1], 102, 8), hex_of("lu-four") + "00");
    EXPECT_EQ(pbyte(b[2], 6), 8);
    EXPECT_EQ(pbyte(b[2], 18), 1);
    r = s.arrcfg({"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "CL1-A    3  hg3                                64015 WIN          13 40 54 100\n")) << r.out;
    // The switch of a host group without LUNs: -51, nothing sent.
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "lun", "-pport", "CL2-A-1", "-plun", "all", "-pssw", "n"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_TRUE(s.ops(64015, 229).empty());
}

TEST(ArrcfgLuns, ExpandThinLdev) {
    Site s;
    Result r = s.arrcfg({"-a", "ext", "-o", "ldev", "-pldev", "101", "-psize", "1G"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] : the specified LDEV doesn't have VxP property.\n"));
    EXPECT_TRUE(s.ops(64015, 229).empty());

    r = s.arrcfg({"-a", "ext", "-o", "ldev", "-pldev", "256", "-psize", "1G"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 229);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 4);
    EXPECT_EQ(phex(b[0], 8, 6), "000000200000");
    EXPECT_EQ(phex(b[0], 30, 2), "0100");
    EXPECT_TRUE(has(s.sim().ctl("state").out, "ldev 256 blocks=4194304 ")) << s.sim().ctl("state").out;

    r = s.arrcfg({"-a", "ext", "-o", "ldev", "-pldev", "256", "-psize", "1G", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string id = reqid_of(r.out);
    ASSERT_NE(id, "") << r.out;
    b = s.ops(64015, 245, 47);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 12, 4), std::string(8 - id.size(), '0') + id);
    EXPECT_EQ(phex(b[0], 16, 2), "0100");
    EXPECT_EQ(phex(b[0], 32, 8), "0000000000200000");
    EXPECT_TRUE(has(s.sim().ctl("state").out, "ldev 256 blocks=6291456 "));
}

TEST(ArrcfgPorts, PortList) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "port"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "PORT   TYPE  ATTR   SPD  ALPA  FAB  CONN  SSW   SL   Serial#  WWN               PHY_PORT\n"
              "CL1-A  FIBRE TAR    AUT    EF  N    PtoP  N      0     64015  50060e8010203040  -     \n"
              "CL1-B  FIBRE TAR    16G    00  N    PtoP  N      0     64015  ff00000000000000  CL1-A \n"
              "CL1-B  FIBRE MCU    16G    00  N    PtoP  N      0     64015  ff00000000000000  -     \n"
              "CL2-A  FIBRE TAR    AUT    00  N    PtoP  N      0     64015  50060e8010203050  -     \n"
              "CL3-A  FCoE  TAR    AUT    00  N    PtoP  N      0     64015  ff00000000000000  -     \n"
              "CL4-A  VELTU -        -     -  -    -     -      3     64015  -                 -     \n"
              "CL4-E  ISCSI TAR    AUT    00  N    PtoP  N      0     64015  -                 -     \n"
              "CL4-F  ISCSI TAR    AUT    00  N    PtoP  N      0     64015  -                 -     \n");
    // Every port with an attribute has its LUN 0 read, also one without a row
    // (CL4-B, port 49).
    bool cl4b = false;
    for (auto &l : s.ops(64015, 160)) cl4b = cl4b || (hbyte(l, 10) == 0 && hbyte(l, 11) == 49);
    EXPECT_TRUE(cl4b);
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pkey", "detail"});
    EXPECT_TRUE(has(r.out, "WWN               PHY_PORT PORT_MODE\n")) << r.out;
    EXPECT_TRUE(has(r.out, "50060e8010203040  -        SCSI\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  -        -   \n")) << r.out;
    // A port outside the user's groups is left out.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "port"});
    EXPECT_EQ(lines_of(r.out).size(), 4u) << r.out;
    EXPECT_FALSE(has(r.out, "CL1-C")) << r.out;

    // A failed detail read: the row ends, and the failure is the result.
    s.mark();
    // Two pages of ports, then CL1-A's detail.
    ASSERT_EQ(s.sim().ctl("fault check op=224 cdb=0x28 skip=2 count=1 serial=64015").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pkey", "detail"});
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_EQ(r.out, "PORT   TYPE  ATTR   SPD  ALPA  FAB  CONN  SSW   SL   Serial#  WWN               PHY_PORT PORT_MODE\n"
                     "CL1-A  FIBRE TAR    AUT    EF  N    PtoP  N      0     64015  50060e8010203040  -     \n");
}

TEST(ArrcfgPorts, OptionViews) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT : CL4-E \n"
                     "TCP_OPT : IPV6_E : SACK_E : DACK_D : INS_D : VTAG_E\n"
                     "TCP_MTU : 1500\n"
                     "WSZ : 256KB\n"
                     "KA_TIMER : 60\n"
                     "TCP_PORT : 3260\n"
                     "IPV4_ADDR : 192.168.0.52\n"
                     "IPV4_SMSK : 255.255.255.0\n"
                     "IPV4_GWAD : 192.168.0.1\n"
                     "IPV6_ADDR_INF : VAL : MM : fe80::52\n"
                     "IPV6_GADR_INF : VAL : MM : 2001:db8::52\n"
                     "IPV6_GWAD_INF : VAL : 2001:db8::1 : 2001:db8::2\n"
                     "VLAN_ID : 0052\n"
                     "ISCSI_VP_MODE : -\n"
                     "IPV6_GADR2_INF : DUP : MM : 2001:db8::53\n"
                     "MAC_ADDR : 00:11:22:33:44:52\n");
    // Every IPv6 state invalid, a window and a VLAN ID out of range, iSNS.
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL4-F", "-pkey", "opt"});
    for (const char *line : {"WSZ : Unknown\n", "IPV6_ADDR_INF : INV : AM : ::\n", "ISNS_PORT : 3205\n",
                             "ISNS_ADDR : 192.168.0.9\n", "VLAN_ID : Unknown\n", "MAC_ADDR : -\n"})
        EXPECT_TRUE(has(r.out, line)) << line << r.out;
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL1-A", "-pkey", "opt"});
    EXPECT_EQ(r.out, "PORT    S  LNKSPD  CURADR  T\n"
                     "CL1-A   U      16  0A0B0C  E\n");
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL1-B", "-pkey", "opt"});
    EXPECT_EQ(r.out, "PORT    S  LNKSPD  CURADR  T\n"
                     "CL1-B   -       -       -  -\n");
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL3-A", "-pkey", "opt"});
    EXPECT_EQ(r.out, "PORT    ENMA               VLAN_ID  FPMA               VPS  VP_I  FCF_I\n"
                     "CL3-A   0e:fc:00:00:00:01   0x0064  0e:fc:00:10:20:30  LIN  0x02 0x0012\n");

    // Virtual ports: a unit whose user holds the capability.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "opt"});
    EXPECT_TRUE(has(r.out, "ISCSI_VP_MODE : E\nISCSI_VP_ID : 0 3 \n")) << r.out;
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "opt", "-ptcpv", "3", "ivp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "PORT : CL4-E1\nISCSI_VP_ID : 0 3 \nTCP_OPT : ")) << r.out;
    EXPECT_TRUE(has(r.out, "IPV4_ADDR : 10.0.0.3\n")) << r.out;
    EXPECT_TRUE(has(r.out, "VLAN_ID : -\nIPV6_GADR2_INF : INV : MM : ::\n")) << r.out;
    EXPECT_FALSE(has(r.out, "MAC_ADDR")) << r.out;
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "opt", "-ptcpv", "5", "ivp"});
    EXPECT_EQ(r.status, 205) << r.err;
    // Without the capability: -46 before any request.
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "opt", "-ptcpv", "3", "ivp"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64015, 224, 1).empty());   // no detail read
}

TEST(ArrcfgPorts, Logins) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL1-A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT           LOGIN_WWN      Serial#   LOGIN_NICK_NAME\n"
                     "CL1-A   210000e08b0000aa        64015   logged-aa\n"
                     "CL1-A   210000e08b0000bb        64015   -\n");
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL4-E"});
    EXPECT_EQ(r.out, "PORT    LOGIN_IQN                                           Serial#   LOGIN_NICK_NAME\n"
                     "CL4-E                            iqn.1994-05.example:host1    64015   h1\n");
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL2-A"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "login_host_nqn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PORT    LOGIN_STATUS   HOST_NQN\n"
                     "CL4-E1  LOGIN          nqn.2014-08.org.example:host1\n"
                     "CL4-E1  LOGOUT         nqn.2014-08.org.example:host2\n");
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "login_host_nqn"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64015, 217).empty());
}

TEST(ArrcfgPorts, Settings) {
    Site s;
    Result r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL1-A", "-pattr", "ALL"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 16);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(phex(b[0], 16, 2), "0000");
    EXPECT_EQ(pbyte(b[0], 32), 0xF0);
    r = s.arrcfg({"-a", "qry", "-o", "port"});
    EXPECT_EQ(count_of(r.out, "\nCL1-A "), 4u) << r.out;
    for (const char *a : {"TAR ", "MCU ", "RCU ", "ELUN"}) EXPECT_TRUE(has(r.out, std::string("CL1-A  FIBRE ") + a)) << a;

    r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL1-A", "-pifc", "n"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 24);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(pbyte(b[0], 32), 2);
    EXPECT_TRUE(has(s.sim().ctl("state").out, " t10=off"));

    // The virtual-port mode needs the unit's capability.
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL4-E", "-ptcpo", "e", "ivpm"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64015, 245).empty());
    r = s.arrcfg({"-u", "1", "-a", "set", "-o", "port", "-pport", "CL4-E", "-ptcpo", "d", "ivpm"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 24);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 33), 2);
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "port", "-pport", "CL4-E", "-pkey", "opt"});
    EXPECT_TRUE(has(r.out, "ISCSI_VP_MODE : D\nIPV6_GADR2_INF")) << r.out;

    // The port mode under a request ID, of a port that no SCSI host uses.
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL1-B", "-pport_mode", "nvme", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string id = reqid_of(r.out);
    ASSERT_NE(id, "") << r.out;
    b = s.ops(64015, 245, 24);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 3);
    EXPECT_EQ(phex(b[0], 12, 4), std::string(8 - id.size(), '0') + id);
    EXPECT_EQ(phex(b[0], 16, 2), "0001");
    EXPECT_EQ(pbyte(b[0], 40), 2);
    EXPECT_TRUE(has(s.arrcfg({"-a", "qry", "-o", "port", "-pkey", "detail"}).out, "  -        NVME\n"));

    // iSCSI parameters on a Fibre port, and a port that takes no settings.
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL1-A", "-ptcpv", "1500", "mtu"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] ERROR : CL1-A  must be iSCSI if iSCSI parameter is designated.\n"));
    r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL4-A", "-pspd", "8"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] ERROR : CL4-A  must be FIBRE, iSCSI or FCoE ,and need TARGET attibute.\n"));
    r = s.arrcfg({"-a", "set", "-o", "port", "-pport", "CL2-A", "-pspd", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.ops(64015, 226).size(), 1u);
}

// Objects outside the user's resource groups: refused with -55 before any
// change is sent.
TEST(ArrcfgPorts, ChangesOutsideTheUsersGroups) {
    Site s;
    struct {
        std::vector<std::string> args;
        int op;
    } cases[] = {
        {{"-a", "del", "-o", "hgrp", "-pport", "CL1-A-1"}, 227},
        {{"-a", "reg", "-o", "wwn", "-pport", "CL1-A-1", "-pwwn", "1122334455667788"}, 228},
        {{"-a", "reg", "-o", "lun", "-pport", "CL1-A-2", "-plun", "5", "-pldev", "0x201"}, 229},
        {{"-a", "reg", "-o", "lun", "-pport", "CL1-A-1", "-plun", "5", "-pldev", "0x200"}, 229},
        {{"-a", "set", "-o", "port", "-pport", "CL1-C", "-pspd", "8"}, 226},
        {{"-a", "set", "-o", "port", "-pport", "CL1-C", "-pattr", "TAR"}, 245},
        {{"-a", "set", "-o", "lun", "-pport", "CL1-A-1", "-plun", "1", "-preservation", "release"}, 245},
    };
    for (auto &c : cases) {
        std::vector<std::string> args{"-u", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        s.mark();
        Result r = s.arrcfg(args);
        EXPECT_EQ(r.status, 201) << c.args[1] << " " << c.args[3] << r.err;
        EXPECT_TRUE(s.ops(64016, c.op).empty()) << c.args[1] << " " << c.args[3];
    }
}

// Check-only mode: the changes are prepared and nothing changes; the port
// reads and the lookups still reach the array.
TEST(ArrcfgPorts, CheckOnlyChangesNothing) {
    Site s;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-plun", "2", "-pldev", "102"},
          {"-a", "set", "-o", "port", "-pport", "CL1-A", "-pattr", "ALL"},
          {"-a", "set", "-o", "port", "-pport", "CL1-A", "-pifc", "y"},
          {"-a", "set", "-o", "lun", "-pldev", "100", "-preservation", "release"},
          {"-a", "ext", "-o", "ldev", "-pldev", "256", "-psize", "1G"},
          {"-a", "reg", "-o", "hgrp", "-pport", "CL1-A-7", "-pname", "hg7"}}) {
        args.insert(args.begin(), {"-c", "noexe"});
        Result r = s.arrcfg(args);
        EXPECT_EQ(r.status, 0) << args[3] << " " << args[5] << r.err;
    }
    for (int op : {226, 227, 228, 229}) EXPECT_TRUE(s.ops(64015, op).empty()) << op;
    EXPECT_TRUE(s.ops(64015, 245).empty());
    EXPECT_FALSE(s.ops(64015, 224).empty());

    // The changes that take a request ID ask none: no REQID line, success.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-psupportautolun", "y", "-plun", "auto",
                                   "-prequest_id", "auto", "-pldev", "103"},
          {"-a", "ext", "-o", "ldev", "-pldev", "256", "-psize", "1G", "-prequest_id", "auto"},
          {"-a", "set", "-o", "port", "-pport", "CL1-A", "-pport_mode", "nvme", "-prequest_id", "auto"}}) {
        args.insert(args.begin(), {"-c", "noexe"});
        Result r = s.arrcfg(args);
        EXPECT_EQ(r.status, 0) << args[3] << " " << args[5] << r.err;
        EXPECT_EQ(r.out, "") << args[3] << " " << args[5];
    }
    EXPECT_TRUE(s.ops(64015, 244, 16).empty());
    EXPECT_TRUE(s.ops(64015, 245).empty());
    EXPECT_TRUE(s.ops(64015, 229).empty());
}

// The cache partitions (DKC_CACHE) through the request alone: ten
// partitions on two pages of seven; the residency form; a failed second page.
TEST(ArrcfgCache, PartitionPages) {
    Site s;
    Result r = s.prog("tests/progs/reqtest", {"cfg", "dkc_cache", "-a", "qry", "-o", "clpr"});
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 15u) << r.out << r.err;
    EXPECT_EQ(l[0], "rc=0 count=10 records=14 list=1 serial=64015");
    auto b = s.ops(64015, 220);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(hbyte(b[0], 0) * 256 + hbyte(b[0], 1), 0);
    EXPECT_EQ(hbyte(b[1], 0) * 256 + hbyte(b[1], 1), 1);
    EXPECT_EQ(pbyte(b[0], 0), 0);
    // Partition 0: write pending, capacity, side file, used, the percentages, the name.
    const std::string zeros6(12, '0'), zeros7(14, '0');
    EXPECT_EQ(l[1], "record 0=0000000a" "00002000" "00000005" + zeros6 + "00000064" "010203" + zeros7 + hex_of("base") +
                        std::string(2 * 12, '0') + std::string(2 * 16, '0'));
    // Partition 2: its residency capacity (marked) and the free part of it.
    EXPECT_EQ(l[3].substr(0, 9), "record 2=");
    EXPECT_EQ(l[3].substr(9 + 2 * 54, 20), "010000000200000001f4");
    EXPECT_EQ(l[11], "record 10=" + std::string(128, '0'));   // beyond the partitions: absent
    EXPECT_EQ(l[14], "record 13=" + std::string(128, '0'));

    s.mark();
    r = s.prog("tests/progs/reqtest", {"cfg", "dkc_cache", "-a", "qry", "-o", "clpr", "-pkey", "dcr"});
    b = s.ops(64015, 220);
    ASSERT_EQ(b.size(), 2u) << r.out << r.err;
    for (auto &x : b) EXPECT_EQ(pbyte(x, 0), 0x80) << x;

    s.mark();
    ASSERT_EQ(s.sim().ctl("fault check op=220 cdb=0x28 skip=1 count=1").status, 0);
    r = s.prog("tests/progs/reqtest", {"cfg", "dkc_cache", "-a", "qry", "-o", "clpr"});
    EXPECT_EQ(r.out, "rc=-35 count=0 records=0 list=0 serial=0\n") << r.err;
    EXPECT_TRUE(has(r.err, "[arrcfg] L_CMD(DKC_CACHE) ERROR :rc = -35")) << r.err;
    EXPECT_EQ(s.ops(64015, 220).size(), 2u);
}

// SET_CLPR_INFO (245/30) at arraysim, sent as a raw configuration block
// (reqtest cfg conf, which writes its request-ID word at cmd+20..23: the
// first four bytes of the name go there as that word): a partition
// registered with its size and name, its name and residency size changed
// under a request ID the array handed out, then deleted.
TEST(ArrcfgCache, PartitionsChange) {
    Site s;
    // The block of sub-code 30 as req_set_cli_param_conf takes it: the
    // sub-code at reply byte 0, the command block from reply byte 8.
    auto block = [](int action, int number, int size, int dcr, uint32_t id) {
        std::string cmd(512 - 8, '\0');
        cmd[2] = char(action);
        for (int k = 0; k < 4; k++) cmd[12 + k] = char(id >> (24 - 8 * k));
        cmd[17] = char(number);
        if (size) {
            for (int k = 0; k < 4; k++) cmd[40 + k] = char(size >> (24 - 8 * k));
            cmd[45] = 1;
        }
        if (dcr) {
            cmd[44] = 1;
            for (int k = 0; k < 4; k++) cmd[46 + k] = char(dcr >> (24 - 8 * k));
        }
        return "conf=1e" + std::string(14, '0') + hex_of(cmd);
    };
    auto conf = [&](const std::string &b, const std::string &name) {
        return s.prog("tests/progs/reqtest", {"cfg", "conf", b, "reqid=" + name, "-a", "set", "-o", "clpr"});
    };
    auto cache = [&] { return s.prog("tests/progs/reqtest", {"cfg", "dkc_cache", "-a", "qry", "-o", "clpr"}).out; };
    const std::string ten = "0x74656e00", TEN = "0x54454e00";   // "ten", "TEN"
    Result r = conf(block(1, 10, 4096, 0, 0), ten);
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out << r.err;
    std::string out = cache();
    EXPECT_TRUE(has(out, "rc=0 count=11 records=14 ")) << out;
    EXPECT_TRUE(has(out, "record 10=0000000000001000")) << out;
    EXPECT_TRUE(has(out, hex_of("ten"))) << out;
    // A residency size needs a request ID the array handed out.
    r = conf(block(3, 10, 0, 300, 0x1234), TEN);
    EXPECT_TRUE(has(r.out, "rc=-35 ")) << r.out << r.err;
    r = s.prog("tests/progs/reqtest", {"cfg", "somget", "reqid=auto", "-a", "qry", "-o", "user_system_opt"});
    const std::string id = reqid_of(r.out);
    ASSERT_NE(id, "") << r.out;
    r = conf(block(3, 10, 0, 300, (uint32_t)strtoul(id.c_str(), nullptr, 16)), TEN);
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out << r.err;
    out = cache();
    EXPECT_TRUE(has(out, hex_of("TEN"))) << out;
    EXPECT_TRUE(has(out, "0100" "0000012c")) << out;   // the residency mark and size
    EXPECT_TRUE(has(s.sim().ctl("clpr list 64015").out, "clpr 10 name=TEN tc=4096 dcr=300")) << s.sim().ctl("clpr list 64015").out;
    r = conf(block(2, 10, 0, 0, 0), "0");
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out << r.err;
    EXPECT_TRUE(has(cache(), "rc=0 count=10 records=14 "));
    // A partition that is there already, and one that is not.
    EXPECT_TRUE(has(conf(block(1, 2, 1024, 0, 0), "0").out, "rc=-35 "));
    EXPECT_TRUE(has(conf(block(2, 12, 0, 0, 0), "0").out, "rc=-35 "));
}
