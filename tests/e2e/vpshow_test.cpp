// vpshow of a group across two arrays: two manager instances on loopback in
// front of arraysim, the command's output compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

std::string conf(int own, int peer, const std::string &cmddev, const std::string &port, int tmout = 3000) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 " + std::to_string(tmout) + "\n" +
           "KLIVM_CMD\n" + cmddev + "\n" +
           "KLIVM_DEV\n"
           "G dev1 " + port + " 0 1\n"
           "G dev2 " + port + " 0 2\n"
           "G dev3 " + port + " 0 3\n"
           "KLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\n";
}

std::vector<std::string> lines(const std::string &out) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < out.size()) {
        size_t e = out.find('\n', i);
        if (e == std::string::npos) e = out.size();
        v.push_back(out.substr(i, e - i));
        i = e + 1;
    }
    return v;
}

// Instance 0 on 64015 (the P-VOLs), instance 1 on 64016 (the S-VOLs).
class Two {
  public:
    explicit Two(int tmout1 = 3000) : p1(free_udp_port()), in(conf(0, 0, "", ""), true, "tests/fixtures/vpshow/arrays.scn") {
        p0 = free_udp_port();
        while (p0 == p1) {
            p1 = free_udp_port();
        }
        in.root().write("etc/klivm0.conf", conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A"));
        in.root().write("etc/klivm1.conf", conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B", tmout1));
    }
    int p0, p1;
    Inst in;
    bool start() { return in.start({"0"}).status == 0 && in.start({"1"}).status == 0; }
    Result show(const std::vector<std::string> &args, int inst = 1) {
        std::string link = in.root().file("vpshow");
        if (access(link.c_str(), F_OK) != 0) {
            EXPECT_EQ(symlink(bin("bin/arrscan").c_str(), link.c_str()), 0);
        }
        std::vector<std::string> argv{link};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env({});
        e["KLIVMINST"] = std::to_string(inst);
        return e2e::run(argv, e, "", 60000);
    }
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
    Two t(50);   // time-out 0.5 s at instance 1; instance 0 never runs
    ASSERT_EQ(t.in.start({"1"}).status, 0);
    Result r = t.show({"-g", "G"});
    EXPECT_EQ(r.status, 256 - 14) << r.out << r.err;
    EXPECT_EQ(r.out, "") << r.out;
}

}  // namespace
