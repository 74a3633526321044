// vpshow of a group across two arrays: two manager instances on loopback in
// front of arraysim, the command's output compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "groupscn.h"
#include "mgrinst.h"

using namespace mgrtest;

namespace {

// Devices dev1 .. dev<devs> of group G on LUNs 1 .. devs of the port.
std::string conf(int own, int peer, const std::string &cmddev, const std::string &port, int tmout = 3000,
                 int devs = 3) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 " + std::to_string(tmout) + "\n" +
                    "KLIVM_CMD\n" + cmddev + "\n" + "KLIVM_DEV\n";
    for (int i = 1; i <= devs; i++) c += "G dev" + std::to_string(i) + " " + port + " 0 " + std::to_string(i) + "\n";
    return c + "KLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\n";
}

std::vector<std::string> lines(const std::string &out) { return lines_of(out); }

// Instance 0 on 64015 (the P-VOLs), instance 1 on 64016 (the S-VOLs).
// devs devices in group G on both instances; the scenario names the arrays.
class Two {
  public:
    explicit Two(int tmout1 = 3000, int devs = 3, const std::string &scn = "tests/fixtures/vpshow/arrays.scn")
        : p1(free_udp_port()), in(conf(0, 0, "", ""), true, scn) {
        p0 = free_udp_port();
        while (p0 == p1) {
            p1 = free_udp_port();
        }
        in.root().write("etc/klivm0.conf", conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A", 3000, devs));
        in.root().write("etc/klivm1.conf", conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B", tmout1, devs));
    }
    int p0, p1;
    Inst in;
    bool start() { return in.start({"0"}).status == 0 && in.start({"1"}).status == 0; }
    Result show(const std::vector<std::string> &args, int inst = 1) { return in.display("vpshow", args, inst); }
};

const char *const HEADER = "Group\tPairVol(L/R) (Port#,TID, LU),Seq#,LDEV#.P/S,Status,Fence,Seq#,P-LDEV# M";

TEST(Vpshow, GroupOfTwoArrays) {
    Two t;
    ASSERT_TRUE(t.start());
    Result r = t.show({"-g", "G"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> want = {
        HEADER,
        "G\tdev1(L)     (CL1-B , 0,   1)64016   200.S-VOL PAIR NEVER ,-----   100 -",
        "G\tdev1(R)     (CL1-A , 0,   1)64015   100.P-VOL PAIR NEVER ,64016   200 -",
        "G\tdev2(L)     (CL1-B , 0,   2)64016   201.S-VOL PAIR NEVER ,-----   101 -",
        "G\tdev2(R)     (CL1-A , 0,   2)64015   101.P-VOL PAIR NEVER ,64016   201 -",
        "G\tdev3(L)     (CL1-B , 0,   3)64016   202.S-VOL PAIR NEVER ,-----   102 -",
        "G\tdev3(R)     (CL1-A , 0,   3)64015   102.P-VOL PAIR NEVER ,64016   202 -",
    };
    EXPECT_EQ(lines(r.out), want) << r.out << r.err;
}

// A suspended pair shows PSUE on both halves; the raw states without a
// name of their own print their defined texts.
TEST(Vpshow, StatusChangesThroughTheSimulator) {
    Two t;
    ASSERT_TRUE(t.start());
    ASSERT_EQ(t.in.sim().ctl("pair set 64015 0x64 status=psue").status, 0);
    ASSERT_EQ(t.in.sim().ctl("pair set 64015 0x65 status=11").status, 0);
    ASSERT_EQ(t.in.sim().ctl("pair set 64015 0x66 status=15").status, 0);
    Result r = t.show({"-g", "G"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 7u) << r.out;
    EXPECT_EQ(l[1], "G\tdev1(L)     (CL1-B , 0,   1)64016   200.S-VOL PSUE NEVER ,-----   100 -");
    EXPECT_EQ(l[2], "G\tdev1(R)     (CL1-A , 0,   1)64015   100.P-VOL PSUE NEVER ,64016   200 -");
    EXPECT_EQ(l[4], "G\tdev2(R)     (CL1-A , 0,   2)64015   101.P-VOL RCPY NEVER ,64016   201 -");
    EXPECT_EQ(l[6].substr(0, 48), "G\tdev3(R)     (CL1-A , 0,   3)64015   102.P-VOL ") << l[6];
    EXPECT_NE(l[6].find("UNDEF"), std::string::npos) << l[6];
}

// -l: only the local lines, and the peer instance receives nothing.
TEST(Vpshow, LocalOnlyAsksNoPeer) {
    Two t;
    ASSERT_TRUE(t.in.start({"1"}).status == 0);   // instance 0 is not running
    Result r = t.show({"-g", "G", "-l"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> want = {
        HEADER,
        "G\tdev1(L)     (CL1-B , 0,   1)64016   200.S-VOL PAIR NEVER ,-----   100 -",
        "G\tdev2(L)     (CL1-B , 0,   2)64016   201.S-VOL PAIR NEVER ,-----   101 -",
        "G\tdev3(L)     (CL1-B , 0,   3)64016   202.S-VOL PAIR NEVER ,-----   102 -",
    };
    EXPECT_EQ(lines(r.out), want) << r.out << r.err;
}

// -c prints only the devices whose halves disagree: none here, so no header.
TEST(Vpshow, ConsistentGroupPrintsNothingWithCheck) {
    Two t;
    ASSERT_TRUE(t.start());
    Result r = t.show({"-g", "G", "-c"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "") << r.out;
    // Both halves simplex again: still consistent.
    ASSERT_EQ(t.in.sim().ctl("pair del 64015 0x65").status, 0);
    r = t.show({"-g", "G", "-c"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "") << r.out;
}

// The journal views skip devices without an asynchronous pair: nothing, not
// even the header, and exit 0.
TEST(Vpshow, JournalViewOfSynchronousPairsPrintsNothing) {
    Two t;
    ASSERT_TRUE(t.start());
    for (const char *v : {"jnl", "ctg", "pid"}) {
        Result r = t.show({"-g", "G", "-v", v, "-fe"});
        EXPECT_EQ(r.status, 0) << v << r.out << r.err;
        EXPECT_EQ(r.out, "") << v;
    }
}

// -m all: one type-2 line per MU# below each half's counts, the local lines
// of a device before its remote lines, no optional columns even with -fe.
TEST(Vpshow, CascadeDisplayOfAllMuNumbers) {
    Two t;
    ASSERT_TRUE(t.start());
    Result r = t.show({"-g", "G", "-d", "dev1", "-m", "all", "-fe"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto l = lines(r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "Group\tPairVol(L/R) (Port#,TID, LU-M) ,Seq#,LDEV#.P/S,Status, Seq#,P-LDEV# M");
    size_t locals = 0, remotes = 0;
    bool remote_seen = false, order_ok = true;
    for (size_t i = 1; i < l.size(); i++) {
        bool rem = l[i].find("(R)") != std::string::npos;
        if (rem) remotes++, remote_seen = true;
        else locals++, order_ok = order_ok && !remote_seen;
        EXPECT_EQ(l[i].find(" CTG"), std::string::npos) << l[i];
    }
    // 3 local-copy and 4 remote-copy MU#s on each array.
    EXPECT_EQ(locals, 7u) << r.out;
    EXPECT_EQ(remotes, 7u) << r.out;
    EXPECT_TRUE(order_ok) << r.out;
    // The remote-copy MU# 0 of each half is the pair of the group.
    ASSERT_EQ(l.size(), 15u);
    EXPECT_EQ(l[4], "G\tdev1(L)     (CL1-B , 0,   1)   64016   200.S-VOL PAIR,-----     100 -");
    EXPECT_EQ(l[5], "-----\t-----(L)    (CL1-B , 0,   1-h1)64016   200.SMPL  ----,-----   ----- -");
    EXPECT_EQ(l[11], "G\tdev1(R)     (CL1-A , 0,   1)   64015   100.P-VOL PAIR,64016     200 -");
}

// An MU# the array does not offer ends the walk with -36 and its log line.
TEST(Vpshow, InvalidMuNumber) {
    Two t;
    ASSERT_TRUE(t.start());
    Result r = t.show({"-g", "G", "-l", "-FLREP", "3"});
    EXPECT_EQ(r.status, 256 - 36) << r.out << r.err;
}

// A silent peer instance: the remote configuration read fails with -14
// after the local lines of nothing (the device's lines are never split).
TEST(Vpshow, SilentPeerEndsTheWalk) {
    NEED_DRIVEN_CLOCK();
    Two t(50);   // time-out 0.5 s at instance 1; instance 0 never runs
    t.in.drive_all();
    ASSERT_EQ(t.in.start({"1"}).status, 0);
    Result r = t.show({"-g", "G"});
    EXPECT_EQ(r.status, 256 - 14) << r.out << r.err;
    EXPECT_EQ(r.out, "") << r.out;
}

// The simulator saw a command block of the opcode for the volume at the
// address (port byte, target, LUN) on the array since its log was cleared.
bool block_sent(Two &t, int serial, int op, int port, int target, int lun) {
    char hdr[32];
    snprintf(hdr, sizeof hdr, " hdr=%02x%02x%02x%02x", port, target, lun & 0xff, lun >> 8);
    const std::string ser = "blk serial=" + std::to_string(serial) + " ", opw = " op=" + std::to_string(op) + " ";
    for (const std::string &l : t.in.sim().log(ser))
        if (l.find(opw) != std::string::npos && l.find(hdr) != std::string::npos) return true;
    return false;
}

// dev4 has no LDEV behind its address on 64016 (instance 1) and an unpaired
// one on 64015: its local GETLDEV answers a count of 0, so no local SHOWPAIR
// is sent for it and its local line prints dashes after the serial number;
// the remote half is read in full and prints simplex.
TEST(Vpshow, DeviceWithoutLdevGetsNoShowpairAndPrintsDashes) {
    Two t(3000, 4);
    ASSERT_TRUE(t.start());
    ASSERT_EQ(t.in.sim().ctl("log clear").status, 0);
    Result r = t.show({"-g", "G"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 9u) << r.out;
    EXPECT_EQ(l[0], HEADER);
    EXPECT_EQ(l[5], "G\tdev3(L)     (CL1-B , 0,   3)64016   202.S-VOL PAIR NEVER ,-----   102 -");
    EXPECT_EQ(l[7], "G\tdev4(L)     (CL1-B , 0,   4)64016 -----.----  ---- ------,----- ----- -");
    EXPECT_EQ(l[8], "G\tdev4(R)     (CL1-A , 0,   4)64015   103.SMPL  ---- ------,----- ----- -");
    EXPECT_TRUE(block_sent(t, 64016, 160, 1, 0, 4));    // the local GETLDEV of dev4
    EXPECT_FALSE(block_sent(t, 64016, 32, 1, 0, 4));    // and no SHOWPAIR after it
    EXPECT_TRUE(block_sent(t, 64016, 32, 1, 0, 3));     // dev3's was sent
    EXPECT_TRUE(block_sent(t, 64015, 32, 0, 0, 4));     // dev4's remote half has an LDEV
    // With -l the same: only the local lines, dev4's with dashes.
    r = t.show({"-g", "G", "-l"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    l = lines(r.out);
    ASSERT_EQ(l.size(), 5u) << r.out;
    EXPECT_EQ(l[4], "G\tdev4(L)     (CL1-B , 0,   4)64016 -----.----  ---- ------,----- ----- -");
}

// Fifteen devices with a local and a remote line each: the header, the lines
// of devices 1 to 10 (20 counted lines), the header again before device 11,
// then devices 11 to 15; a device's two lines are never split. -l counts 15
// lines, so the header stands once. With -CLI the lines are not counted and
// the header stands once whatever the length.
TEST(Vpshow, HeaderComesAgainAfterTwentyLines) {
    Two t(3000, 15, "tests/fixtures/vpshow/fifteen.scn");
    ASSERT_TRUE(t.start());
    Result r = t.show({"-g", "G"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 32u) << r.out;
    for (size_t i = 0; i < l.size(); i++) {
        if (i == 0 || i == 21) {
            EXPECT_EQ(l[i], HEADER) << i;
            continue;
        }
        const int dev = (int)(i < 21 ? (i + 1) / 2 : (i - 20) / 2 + 10);
        const bool local = (i < 21 ? i % 2 == 1 : i % 2 == 0);
        // The volume label is filled with blanks to 12 characters.
        std::string label = "dev" + std::to_string(dev) + (local ? "(L)" : "(R)");
        label += std::string(12 - label.size(), ' ');
        char rest[96];
        if (local)
            snprintf(rest, sizeof rest, "(CL1-B , 0,%4d)64016 %5d.S-VOL PAIR NEVER ,----- %5d -", dev, 0x200 + dev,
                     0x100 + dev);
        else
            snprintf(rest, sizeof rest, "(CL1-A , 0,%4d)64015 %5d.P-VOL PAIR NEVER ,64016 %5d -", dev, 0x100 + dev,
                     0x200 + dev);
        const std::string w = "G\t" + label + rest;
        EXPECT_EQ(l[i], w) << i;
    }

    r = t.show({"-g", "G", "-l"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    l = lines(r.out);
    ASSERT_EQ(l.size(), 16u) << r.out;
    EXPECT_EQ(l[0], HEADER);
    for (size_t i = 1; i < l.size(); i++) EXPECT_EQ(l[i].find("Group"), std::string::npos) << i;

    r = t.show({"-g", "G", "-CLI"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    l = lines(r.out);
    ASSERT_EQ(l.size(), 31u) << r.out;
    EXPECT_EQ(l[0].rfind("Group", 0), 0u) << l[0];
    for (size_t i = 1; i < l.size(); i++) EXPECT_EQ(l[i].find("Group"), std::string::npos) << i << l[i];
}

// A group of 400 pairs (devices d0 .. d399 on two targets): its records take
// more than two megabytes, which the command maps whole rather than taking
// from the heap. Every row arrives once and in the configuration's order.
TEST(Vpshow, LargeGroupComesWholeAndInOrder) {
    constexpr int N = 400;
    GroupSite site;
    ASSERT_TRUE(site.start(N, true)) << (site.in ? site.in->startup_log() : "");
    Result r = site.in->display("vpshow", {"-g", "G", "-l"}, 1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The header comes before every twentieth device line.
    std::vector<std::string> l;
    int headers = 0;
    for (const std::string &line : lines(r.out)) {
        if (line == HEADER) headers++;
        else l.push_back(line);
    }
    EXPECT_EQ(headers, N / 20);
    ASSERT_EQ(l.size(), (size_t)N) << r.err;
    EXPECT_EQ(lines(r.out)[0], HEADER);
    const int per = group_per_target(N);
    for (int i = 0; i < N; i++) {
        std::string label = "d" + std::to_string(i) + "(L)";
        label += std::string(12 - label.size(), ' ');
        char rest[96];
        snprintf(rest, sizeof rest, "(CL1-B ,%2d,%4d)64016 %5d.S-VOL PAIR NEVER ,----- %5d -", i / per, i % per + 1,
                 0x2000 + i, 0x1000 + i);
        ASSERT_EQ(l[i], "G\t" + label + rest) << i;
    }
}

// -c prints only the devices whose halves disagree, and exits 0. Each case
// makes dev2's pair inconsistent through the simulator, run from instance 1
// (whose volumes are the S-VOLs): dev1 and dev3 stay consistent and print
// nothing. With -l (or an MU# given) -c filters nothing.
TEST(Vpshow, CheckPrintsOnlyTheInconsistentPair) {
    struct Case {
        const char *what;
        std::vector<std::string> sim;
        const char *local, *remote;
    } cases[] = {
        // A second pair makes 0xc9 of 64016 a P-VOL as well: both halves P-VOL.
        {"both halves P-VOL",
         {"pair add 64016 0xc9 64015 0x67"},
         "G\tdev2(L)     (CL1-B , 0,   2)64016   201.P-VOL PAIR NEVER ,64015   103 -",
         "G\tdev2(R)     (CL1-A , 0,   2)64015   101.P-VOL PAIR NEVER ,64016   201 -"},
        // The P-VOL reports simplex while its S-VOL (the local half) is paired.
        {"local S-VOL paired, remote simplex",
         {"pair set 64015 0x65 status=smpl sstatus=pair"},
         "G\tdev2(L)     (CL1-B , 0,   2)64016   201.S-VOL PAIR NEVER ,-----   101 -",
         "G\tdev2(R)     (CL1-A , 0,   2)64015   101.SMPL  ---- ------,----- ----- -"},
    };
    for (const Case &c : cases) {
        Two t;
        ASSERT_TRUE(t.start()) << c.what;
        for (const std::string &cmd : c.sim) ASSERT_EQ(t.in.sim().ctl(cmd).status, 0) << c.what << ": " << cmd;
        Result r = t.show({"-g", "G", "-c"});
        EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
        std::vector<std::string> want = {HEADER, c.local, c.remote};
        EXPECT_EQ(lines(r.out), want) << c.what << "\n" << r.out << r.err;
        // -c with -l: every device, unfiltered.
        r = t.show({"-g", "G", "-c", "-l"});
        EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
        auto l = lines(r.out);
        ASSERT_EQ(l.size(), 4u) << c.what << r.out;
        EXPECT_EQ(l[2], c.local) << c.what;
    }
}

}  // namespace
