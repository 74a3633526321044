// arrcfg's handlers of resource groups, copy groups, device groups and QoS
// through the real program, a manager instance and arraysim
// (tests/fixtures/cfggroups/arrays.scn): unit 0 is 64015 without a login,
// unit 1 is 64016, where alice holds resource groups 0 and 9 (root and carol
// hold all of them). The blocks that reached the arrays are read from
// arraysim's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

const char *const kFixture = "tests/fixtures/cfggroups/arrays.scn";

// Units 0 (64015, no login) and 1 (64016, the user's login stored).
struct Site : cfgsite::Site {
    explicit Site(const std::string &user = "alice", const std::string &password = "s3cret", cfgsite::Options o = {})
        : cfgsite::Site(kFixture, user, password, o) {}
    Result u1(std::vector<std::string> args, const Env &more = {}) {
        args.insert(args.begin(), {"-u", "1"});
        return arrcfg(args, more);
    }
    int64_t now() {
        const std::string c = sim().ctl("clock").out;
        return strtoll(c.c_str() + c.find("now=") + 4, nullptr, 10);
    }
};

const char *const kRsgrpHeader = "RS_GROUP            RGID   stat      Lock_owner     Lock_host      Serial#\n";

}  // namespace

TEST(ArrcfgGroups, ResourceGroupListsWithLockAndIdentity) {
    Site s;
    const Result l = s.sim().ctl("rsg-lock 64016 9 user=carol host=hostB");
    ASSERT_EQ(l.status, 0) << l.out << l.err;
    Result r = s.u1({"-a", "qry", "-o", "rsgrp"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rgC (group 5) is not alice's: left out without a word.
    EXPECT_EQ(r.out, std::string(kRsgrpHeader) +
                         "meta_resource          0   Unlocked  -              -                64016\n"
                         "rgA                    9   Locked    carol          hostB            64016\n");
    EXPECT_EQ(r.err, "");
    // One lock-state read per group, the hidden one too.
    auto b = s.ops(64016, 244, 2);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(phex(b[1], 16, 2), "0005");

    // With the virtual storage identity; rgC left out again.
    r = s.u1({"-a", "qry", "-o", "rsgrp", "-pkey", "opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "RS_GROUP            RGID   V_Serial#  V_ID   V_IF    Serial#\n"
                     "meta_resource          0           -  -      -         64016\n"
                     "rgA                    9      410001  T6     -         64016\n");
    // Unit 0 has no login: only group 0 passes the check there (rgV is 3).
    r = s.arrcfg({"-a", "qry", "-o", "rsgrp"});
    EXPECT_EQ(r.out, std::string(kRsgrpHeader) +
                         "meta_resource          0   Unlocked  -              -                64015\n");
}

TEST(ArrcfgGroups, LockWaitsWhileAnotherUserHoldsIt) {
    Site s("alice", "s3cret", {.driven = true});
    ASSERT_EQ(s.sim().ctl("rsg-lock 64016 9 user=carol host=hostB").status, 0);
    s.stop_clock();
    // -ptime 0: one try, then -56.
    s.mark();
    Result r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "lock", "-o", "rsgrp", "-pname", "rgA", "-ptime", "0"});
    EXPECT_EQ(r.status, 200) << r.err;
    auto b = s.ops(64016, 244, 2);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 2);
    EXPECT_EQ(phex(b[0], 16, 2), "0009");
    // -ptime 1: a try every 300 ms while the second lasts, no sleep before the first.
    s.mark();
    const int64_t t0 = s.now();
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "lock", "-o", "rsgrp", "-pname", "rgA", "-ptime", "1"});
    EXPECT_EQ(r.status, 200) << r.err;
    // Four tries pin the wait to its second; the clock may have moved on a
    // few steps more before the test sees the program end, so only the
    // least time it took is checked.
    EXPECT_EQ(s.ops(64016, 244, 2).size(), 4u);
    const int64_t took = s.now() - t0;
    EXPECT_GE(took, 1200);
    // Unlock of carol's lock: -56 at once.
    s.mark();
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "unlock", "-o", "rsgrp", "-pname", "rgA"});
    EXPECT_EQ(r.status, 200) << r.err;
    EXPECT_EQ(s.ops(64016, 244, 2).size(), 1u);
    // Outside alice's groups, and a name the array does not know: nothing locked.
    s.mark();
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "lock", "-o", "rsgrp", "-pname", "rgC"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "lock", "-o", "rsgrp", "-pname", "nosuch"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_TRUE(s.ops(64016, 244, 2).empty());
    // Alice's own lock: done, also when she holds it already; unlocked twice.
    for (int i = 0; i < 2; i++) {
        r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "lock", "-o", "rsgrp", "-pname", "meta_resource", "-ptime", "0"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "unlock", "-o", "rsgrp", "-pname", "meta_resource"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "unlock", "-o", "rsgrp", "-pname", "meta_resource"});
    EXPECT_EQ(r.status, 0) << r.err;   // not locked: done
    // Check-only mode: no lock request.
    s.mark();
    r = s.prog_driven("bin/arrcfg", {"-u", "1", "-a", "lock", "-o", "rsgrp", "-pname", "rgA", "-c", "noexe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.ops(64016, 244, 2).empty());
}

// A group is deleted once it holds nothing: with an LDEV in it the array
// refuses, so that no LDEV is left in a group no command could name.
TEST(ArrcfgGroups, ResourceGroupGoesOnceEmpty) {
    Site s("root", "t0psecret");
    for (const char *l : {"-a reg -o rsgrp -pname rgN", "-a reg -o rsgrp -pname rgN -pldev 0x290"}) {
        Result r = s.u1(words(l));
        EXPECT_EQ(r.status, 0) << l << r.err;
    }
    Result r = s.u1({"-a", "del", "-o", "rsgrp", "-pname", "rgN"});
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9D8,")) << r.err;
    for (const char *l : {"-a del -o rsgrp -pname rgN -pldev 0x290", "-a del -o rsgrp -pname rgN"}) {
        r = s.u1(words(l));
        EXPECT_EQ(r.status, 0) << l << r.err;
    }
    EXPECT_FALSE(has(s.u1({"-a", "qry", "-o", "rsgrp"}).out, "rgN"));
}

// An LDEV group goes with its last LDEV: no empty group is left that no
// command could list or delete.
TEST(ArrcfgGroups, DeviceGroupGoesWithItsLastLdev) {
    Site s("root", "t0psecret");
    for (const char *l : {"-a reg -o ldevgrp -pname grpN n1 -pldev 0x290", "-a reg -o ldevgrp -pname grpN n2 -pldev 0x291",
                          "-a del -o ldevgrp -pname grpN -pldev 0x290"}) {
        Result r = s.u1(words(l));
        EXPECT_EQ(r.status, 0) << l << r.err;
    }
    EXPECT_TRUE(has(s.sim().ctl("state").out, "ldevgrp grpN "));
    Result r = s.u1(words("-a del -o ldevgrp -pname grpN -pldev 0x291"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(s.sim().ctl("state").out, "grpN")) << s.sim().ctl("state").out;
}

TEST(ArrcfgGroups, ResourceGroupChanges) {
    Site s;
    Result r = s.u1({"-a", "reg", "-o", "rsgrp", "-pname", "rgB"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64016, 245, 4);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 0);
    EXPECT_EQ(phex(b[0], 16, 4), hex_of("rgB") + "00");
    EXPECT_TRUE(has(s.sim().ctl("state").out, "rsgrp 1 rgB\n"));

    // An LDEV into rgA: the group's ID, the LDEV.
    s.mark();
    r = s.u1({"-a", "reg", "-o", "rsgrp", "-pname", "rgA", "-pldev", "0x290"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 4);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(phex(b[0], 48, 2), "0009");
    EXPECT_EQ(pbyte(b[0], 56), 1);
    EXPECT_EQ(phex(b[0], 58, 2), "0290");
    // Out of it again: an assignment to group 0, which the LDEV map then reports.
    s.mark();
    r = s.u1({"-a", "del", "-o", "rsgrp", "-pname", "rgA", "-pldev", "0x290"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 4);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(phex(b[0], 48, 2), "0000");
    EXPECT_TRUE(has(s.u1({"-a", "qry", "-o", "ldev", "-pldev", "0x290"}).out, "\nRSGID : 0\n"));
    EXPECT_FALSE(has(s.sim().ctl("state").out, "ldev-rsgid 656 ")) << s.sim().ctl("state").out;

    // The map under a request ID.
    s.mark();
    r = s.u1({"-a", "map", "-o", "rsgrp", "-pldev", "0x290", "-pvldev", "0x10", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.rfind("REQID : ", 0) == 0) << r.out;
    b = s.ops(64016, 245, 4);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 8);
    EXPECT_EQ(phex(b[0], 80, 2), "0010");
    EXPECT_EQ(phex(b[0], 12, 4), r.out.substr(8, 8));

    // Refusals before anything is sent: a group outside alice's (its LDEV
    // too), a name the array does not know, a unit without the request-ID
    // capability.
    s.mark();
    r = s.u1({"-a", "del", "-o", "rsgrp", "-pname", "rgC"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.u1({"-a", "reg", "-o", "rsgrp", "-pname", "rgA", "-pldev", "0x291"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.u1({"-a", "set", "-o", "rsgrp", "-pname", "nosuch"});
    EXPECT_EQ(r.status, 205) << r.err;
    r = s.arrcfg({"-a", "map", "-o", "rsgrp", "-pldev", "256", "-pvldev", "0x10", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());
    EXPECT_TRUE(s.ops(64015, 245).empty());
    // The array's own refusal: a group that exists.
    r = s.u1({"-a", "reg", "-o", "rsgrp", "-pname", "rgB"});
    EXPECT_NE(r.status, 0);
    // Check-only mode: built, not sent.
    s.mark();
    r = s.u1({"-a", "reg", "-o", "rsgrp", "-pname", "rgD", "-c", "noexe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());
}

TEST(ArrcfgGroups, CopyGroupsAndDeviceGroups) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "copygrp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "COPY_GROUP                   LDEV_GROUP                   MU# JID# Serial#\n"
                     "cg1                          grp1                          h2    -   64015\n");
    // A register carries every LDEV of -pldev, the count and an entry each;
    // the array takes no two under one name (each member has a name of its
    // own), so the two go in one by one.
    r = s.arrcfg({"-a", "reg", "-o", "ldevgrp", "-pname", "grp2", "d5", "-pldev", "258", "259"});
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9D1,")) << r.err;
    auto b = s.ops(64015, 245, 2);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 16, 5), hex_of("grp2") + "00");
    EXPECT_EQ(phex(b[0], 48, 3), hex_of("d5") + "00");
    EXPECT_EQ(phex(b[0], 114, 2), "0002");
    EXPECT_EQ(phex(b[0], 116, 8), "0000010200000103");
    for (const char *l : {"-a reg -o ldevgrp -pname grp2 d5 -pldev 258", "-a reg -o ldevgrp -pname grp2 d6 -pldev 259"}) {
        r = s.arrcfg(words(l));
        EXPECT_EQ(r.status, 0) << l << r.err;
    }
    s.mark();
    r = s.arrcfg({"-a", "reg", "-o", "copygrp", "-pname", "cg2", "grp1", "grp2", "-pmun", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 80, 4), "fe01ffff");
    EXPECT_EQ(phex(b[0], 120, 4), "ffffffff");
    EXPECT_EQ(phex(b[0], 88, 5), hex_of("grp2") + "00");
    r = s.arrcfg({"-a", "qry", "-o", "copygrp"});
    EXPECT_EQ(r.out, "COPY_GROUP                   LDEV_GROUP                   MU# JID# Serial#\n"
                     "cg1                          grp1                          h2    -   64015\n"
                     "cg2                          grp1                          h1    -   64015\n"
                     "cg2                          grp2                           -    -   64015\n");
    r = s.arrcfg({"-a", "qry", "-o", "ldevgrp"});
    EXPECT_EQ(r.out, "LDEV_GROUP                   Serial#\n"
                     "grp1                           64015\n"
                     "grp2                           64015\n");
    r = s.arrcfg({"-a", "qry", "-o", "ldevgrp", "-pname", "grp2", "-fx"});
    EXPECT_EQ(r.out, "LDEV_GROUP                   LDEV_NAME                    LDEV#    Serial#\n"
                     "grp2                         d5                             102      64015\n"
                     "grp2                         d6                             103      64015\n");
    // Delete: the listed LDEVs, then the group; the copy group by name.
    r = s.arrcfg({"-a", "del", "-o", "ldevgrp", "-pname", "grp2", "-pldev", "258"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "del", "-o", "copygrp", "-pname", "cg2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(s.sim().ctl("state").out, "copygrp cg2")) << s.sim().ctl("state").out;
    EXPECT_TRUE(has(s.sim().ctl("state").out, "ldevgrp grp2 d6:259\n"));
    // A second -pname naming more than 32 characters is refused (it would be cut).
    s.mark();
    r = s.arrcfg({"-a", "reg", "-o", "copygrp", "-pname", "cg3", "-pname", std::string(33, 'g'), "grp1"});
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_TRUE(has(r.err, "must be specified within 32 characters")) << r.err;
    EXPECT_TRUE(s.ops(64015, 245).empty());
    r = s.arrcfg({"-a", "qry", "-o", "ldevgrp", "-pname", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgGroups, DeviceGroupsOutsideTheUsersGroups) {
    Site s;
    // grpC holds 0x291 (group 5): it and cgC, which names it, are missing.
    Result r = s.u1({"-a", "qry", "-o", "ldevgrp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "LDEV_GROUP                   Serial#\n"
                     "grpA                           64016\n");
    r = s.u1({"-a", "qry", "-o", "copygrp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "COPY_GROUP                   LDEV_GROUP                   MU# JID# Serial#\n"
                     "cgA                          grpA                           1    -   64016\n");
    // Naming them: -55 before anything is printed or sent.
    s.mark();
    r = s.u1({"-a", "qry", "-o", "ldevgrp", "-pname", "grpC"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.u1({"-a", "del", "-o", "copygrp", "-pname", "cgC"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.u1({"-a", "reg", "-o", "copygrp", "-pname", "cgD", "grpA", "grpC"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.u1({"-a", "reg", "-o", "ldevgrp", "-pname", "grpA", "a2", "-pldev", "0x291"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.u1({"-a", "del", "-o", "ldevgrp", "-pname", "grpC", "-pldev", "0x290"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());
    // grpA is alice's.
    r = s.u1({"-a", "qry", "-o", "ldevgrp", "-pname", "grpA"});
    EXPECT_EQ(r.out, "LDEV_GROUP                   LDEV_NAME                    LDEV#    Serial#\n"
                     "grpA                         a1                             656      64016\n");
}

namespace {

const char *const kGroupHeader =
    " QID UPPER_THROUGHPUT(IOps) UPPER_DATA_TRANS(MBps) UPPER_ALERT(s) UPPER_ALERT_NOTICE  PRIORITY "
    "RESPONSE_TARGET(ms) RESPONSE_ALERT(s) RESPONSE_ALERT_NOTICE\n";
const char *const kGroup3 = "   3                    500                      -              - -                  "
                            "        2                   -                 - -                     \n";
const char *const kCounterHeader =
    " QID RCV_CMD(IOps) RCV_CMD_TRANS(KBps) THROUGHPUT(IOps) DATA_TRANS(KBps) RESPONSE(us)  MONITOR_TIME\n";

}  // namespace

TEST(ArrcfgGroups, QosGroupViewsAndPaging) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "qos_grp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kGroupHeader) + kGroup3);
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp", "-pqos_grp_id", "3"});
    EXPECT_EQ(r.out, std::string(kGroupHeader) + kGroup3);
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp", "-pkey", "monitor"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kCounterHeader) +
                         "   3           120                4096              100             4000         1500  "
                         "1970-01-02T00:00:00\n");
    // An LDEV without QoS data: nothing, not even the header.
    r = s.arrcfg({"-a", "qry", "-o", "ldev", "-pldev", "257", "-pkey", "qos"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // Seven groups: two pages, the second from the first's last group + 1.
    for (int g = 10; g < 16; g++)
        ASSERT_EQ(s.sim().ctl("cfg 64015 qos grp:" + std::to_string(g)).status, 0);
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 8u) << r.out;
    auto b = s.ops(64015, 242, 50);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 52), 3);
    EXPECT_EQ(phex(b[0], 18, 2), "0000");
    EXPECT_EQ(phex(b[1], 18, 2), "000f");   // groups 3, 10..14 on the first page
    // Fewer a page than its room: still every group, over more pages.
    ASSERT_EQ(s.sim().ctl("cfg 64015 qos-perpage 2").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp"});
    EXPECT_EQ(lines_of(r.out).size(), 8u) << r.out;
    // A page that names more entries than it holds: -8, nothing of it printed.
    ASSERT_EQ(s.sim().ctl("cfg 64015 claim qos-count=7").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp"});
    EXPECT_EQ(r.status, 248) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(s.sim().ctl("cfg 64015 claim qos-count=13").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp", "-pkey", "monitor"});
    EXPECT_EQ(r.status, 248) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgGroups, QosGroupMembersAndChanges) {
    Site s;
    // 0x291 lies in group 5: left out, and a set of the group is refused.
    Result r = s.u1({"-a", "qry", "-o", "qos_grp", "-pqos_grp_id", "3", "-pkey", "resource"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " QID LDEV#\n   3   656\n");
    s.mark();
    r = s.u1({"-a", "set", "-o", "qos_grp", "-pqos_grp_id", "3", "-pupper_target_io", "100", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.ops(64016, 245).empty());

    // Unit 0: the LDEV into group 3 under a request ID, then the alert time.
    r = s.arrcfg({"-a", "reg", "-o", "qos_grp", "-pqos_grp_id", "3", "-pldev", "256", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.rfind("REQID : ", 0) == 0) << r.out;
    auto b = s.ops(64015, 245, 50);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 7);
    EXPECT_EQ(phex(b[0], 16, 2), "0100");
    EXPECT_EQ(phex(b[0], 20, 2), "0003");
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "qos_grp", "-pqos_grp_id", "3", "-pupper_allow_time", "20", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 50);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 5);
    EXPECT_EQ(pbyte(b[0], 60), 0x80);
    EXPECT_EQ(phex(b[0], 80, 2), "0014");
    // An LDEV that is not defined: -51 before a request ID is asked.
    s.mark();
    r = s.arrcfg({"-a", "reg", "-o", "qos_grp", "-pqos_grp_id", "3", "-pldev", "300", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_TRUE(s.ops(64015, 244).empty());
    EXPECT_TRUE(s.ops(64015, 245).empty());
}

// A group made and deleted on an array that offers QoS groups (as a current
// array does: the fixture's ldevmap line forgotten), each change under a
// request ID of its own from a pool of one: an ID that a change used goes
// back to the pool. Without the function the views print nothing.
TEST(ArrcfgGroups, QosGroupMadeAndDeleted) {
    Site s;
    ASSERT_EQ(s.sim().ctl("cfg 64015 ldevmap 0 -").status, 0);
    ASSERT_EQ(s.sim().ctl("cfg 64015 reqids 1").status, 0);
    for (const char *l : {"-a reg -o qos_grp -pqos_grp_id 7 -prequest_id auto",
                          "-a reg -o qos_grp -pqos_grp_id 7 -pldev 257 -prequest_id auto",
                          "-a set -o qos_grp -pqos_grp_id 7 -pupper_target_io 900 -prequest_id auto"}) {
        Result r = s.arrcfg(words(l));
        EXPECT_EQ(r.status, 0) << l << r.err;
    }
    Result r = s.arrcfg({"-a", "qry", "-o", "qos_grp", "-pqos_grp_id", "7"});
    EXPECT_TRUE(has(r.out, "\n   7                    900 ")) << r.out;
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp", "-pqos_grp_id", "7", "-pkey", "resource"});
    EXPECT_EQ(r.out, " QID LDEV#\n   7   257\n");
    for (const char *l : {"-a del -o qos_grp -pqos_grp_id 7 -pldev 257 -prequest_id auto",
                          "-a del -o qos_grp -pqos_grp_id 7 -prequest_id auto"}) {
        r = s.arrcfg(words(l));
        EXPECT_EQ(r.status, 0) << l << r.err;
    }
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp"});
    EXPECT_EQ(r.out, std::string(kGroupHeader) + kGroup3);
    ASSERT_EQ(s.sim().ctl("cfg 64015 qos-groups off").status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "qos_grp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(s.sim().ctl("state").out, "qos-groups off\n"));
}

TEST(ArrcfgGroups, QosMonitorCycles) {
    Site s("root", "t0psecret", {.driven = true});
    s.stop_clock();
    const std::vector<std::string> mon = {"-u", "1", "-a", "mon", "-o", "rsgrp", "-pmonitor_type", "qos_grp",
                                          "-pmonitor_interval", "50", "3"};
    int64_t t0 = s.now();
    Result r = s.prog_driven("bin/arrcfg", mon);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string row3 = "   3             0                   0                0                0            0  - "
                             "                 \n",
                      row4 = "   4             0                   0                0                0            0  - "
                             "                 \n";
    EXPECT_EQ(r.out, std::string(kCounterHeader) + row3 + row4 + row3 + row4 + row3 + row4);
    // Two pauses of 5 s on the driven clock, none after the last cycle.
    int64_t took = s.now() - t0;
    EXPECT_GE(took, 10000);
#ifndef __SANITIZE_THREAD__
    // Under ThreadSanitizer a program's start spends long stretches in system
    // calls, which the driver takes for waiting and moves the clock on: there
    // the upper bound says nothing.
    EXPECT_LT(took, 15000);
#endif
    // -pcnt 1: one row a cycle.
    std::vector<std::string> one = mon;
    one.insert(one.end(), {"-pcnt", "1"});
    r = s.prog_driven("bin/arrcfg", one);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kCounterHeader) + row3 + row3 + row3);
    // Without the unit's QoS groups: -46 before any output.
    ASSERT_EQ(s.sim().ctl("cfg 64016 ldevmap 0 469=00").status, 0);
    r = s.prog_driven("bin/arrcfg", mon);
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgGroups, QosMonitorNeedsEveryGroup) {
    Site s;   // alice holds groups 0 and 9 only
    Result r = s.u1({"-a", "mon", "-o", "rsgrp", "-pmonitor_type", "qos_grp", "-pmonitor_interval", "50", "3"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_EQ(r.out, "");
    // Without a login on the unit (unit 0): refused as well.
    r = s.arrcfg({"-a", "mon", "-o", "rsgrp", "-pmonitor_type", "qos_grp", "-pmonitor_interval", "50", "1"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_EQ(r.out, "");
}
