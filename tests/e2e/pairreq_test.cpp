// The pair change, CTG ID, cascade, group summary and guard requests through
// two manager instances in front of arraysim: the test program reqtest reads
// group G (and the cascaded group C) as a pair command would and calls one
// request function; the blocks are compared where they reach the arrays
// (arraysim's log), the pairs' states through vpshow.
#include <gtest/gtest.h>

#include <cstdio>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Devices dev1, dev2 of group G on LUNs 1 and 2 of the port, cdev1 of the
// cascaded group C on LUN 4; devs: the device section that stands in their
// place (group G only).
std::string conf(int own, int peer, const std::string &cmddev, const std::string &port, const std::string &extra = "",
                 const std::string &devs = "") {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" + cmddev + "\n";
    c += devs.empty() ? "KLIVM_DEV\nG dev1 " + port + " 0 1\nG dev2 " + port + " 0 2\nC cdev1 " + port + " 0 4\n" : devs;
    const std::string peer_at = " 127.0.0.1 " + std::to_string(peer) + "\n";
    return c + "KLIVM_INST\nG" + peer_at + (devs.empty() ? "C" + peer_at : "") + extra;
}

// Instance 0 on 64015, instance 1 on 64016; the arrays' simulated clock stopped.
class Pairs : public ::testing::Test {
  protected:
    Inst in{conf(0, 0, "", ""), true, "tests/fixtures/pairreq/arrays.scn"};
    int p0 = 0, p1 = 0;

    // extra: more configuration sections; devs0, devs1: the device lines of
    // each instance in place of the default ones.
    void start(const std::string &extra = "", const std::string &devs0 = "", const std::string &devs1 = "") {
        p0 = free_udp_port();
        do p1 = free_udp_port();
        while (p1 == p0);
        in.root().write("etc/klivm0.conf", conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A", extra, devs0));
        in.root().write("etc/klivm1.conf", conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B", extra, devs1));
        ASSERT_EQ(in.start({"0"}).status, 0) << in.startup_log();
        ASSERT_EQ(in.start({"1"}).status, 0);
        ASSERT_EQ(sim("clock manual").status, 0);
    }
    Result sim(const std::string &line) { return in.sim().ctl(line); }
    Result req(const std::vector<std::string> &args) { return in.prog("tests/progs/reqtest", args); }
    Result vpshow(const std::vector<std::string> &args) { return in.display("vpshow", args, 0); }
    // Both pairs of group G removed: every volume simplex.
    void simplex() {
        ASSERT_EQ(sim("pair del 64015 0x64").status, 0);
        ASSERT_EQ(sim("pair del 64015 0x65").status, 0);
    }
    // The payload (hex) of the blocks of an opcode that reached an array.
    std::vector<std::string> blocks(int serial, int op) {
        std::vector<std::string> out;
        for (auto &l : in.sim().log("blk serial=" + std::to_string(serial) + " "))
            if (has(l, " op=" + std::to_string(op) + " ")) out.push_back(field(l, "", "payload"));
        return out;
    }
    int64_t now() { return std::stoll(field(sim("clock").out, "clock", "now")); }
};

// Bytes at..at+n of a payload in hex.
std::string at(const std::string &payload, size_t off, size_t n = 1) { return payload.substr(2 * off, 2 * n); }

std::string line_of(const std::string &out, const std::string &start) {
    for (auto &l : lines_of(out))
        if (l.rfind(start, 0) == 0) return l;
    return "";
}

}  // namespace

// A local create of the whole simplex group with fence never, -vl and a
// P-VOL journal 255: one CREATEPAIR per device reaches the P-VOLs' array;
// the pairs copy for the array's copy time, then read PAIR.
TEST_F(Pairs, CreateCopiesThenPairs) {
    start();
    simplex();
    ASSERT_EQ(sim("log clear").status, 0);
    Result r = req({"create", "g=G", "fn=all", "op=1", "fence=never", "vl", "jp=255"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    auto b = blocks(64015, 16);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(at(b[0], 0, 4), "6201" "64c8");
    EXPECT_EQ(at(b[0], 4, 12), "f0f0f0f0f0f0f0f6f4f0f1f5");
    EXPECT_EQ(at(b[0], 107), "ff");
    EXPECT_EQ(at(b[0], 48, 8), "0000010001000100");
    EXPECT_EQ(at(b[0], 468, 4), "00000000");   // no login: no session words
    EXPECT_EQ(at(b[1], 2, 2), "65c9");
    EXPECT_TRUE(blocks(64016, 16).empty());

    Result v = vpshow({"-g", "G"});
    EXPECT_EQ(line_of(v.out, "G\tdev1(L)"), "G\tdev1(L)     (CL1-A , 0,   1)64015   100.P-VOL COPY NEVER ,64016   200 -")
        << v.out << v.err;
    EXPECT_EQ(line_of(v.out, "G\tdev1(R)"), "G\tdev1(R)     (CL1-B , 0,   1)64016   200.S-VOL COPY NEVER ,-----   100 -");
    ASSERT_EQ(sim("advance 10000").status, 0);
    v = vpshow({"-g", "G"});
    EXPECT_EQ(line_of(v.out, "G\tdev1(L)"), "G\tdev1(L)     (CL1-A , 0,   1)64015   100.P-VOL PAIR NEVER ,64016   200 -")
        << v.out;

    // A second create meets paired volumes: the arrays refuse it.
    r = req({"create", "g=G", "d=dev1", "op=1", "fence=never"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    EXPECT_TRUE(has(r.err, "[reqtest] L_CMD(CREATEPAIR) ERROR :rc = -35")) << r.err;
}

// The remote form goes through the peer to the remote volumes' array, with
// the own and partner roles exchanged and FF FF FF FF as session words.
TEST_F(Pairs, RemoteCreateAndResync) {
    start();
    simplex();
    ASSERT_EQ(sim("copytime 64016 0").status, 0);
    Result r = req({"create", "g=G", "d=dev1", "fn=remote", "op=2", "fence=data"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    auto b = blocks(64016, 16);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 0, 4), "6208" "c864");   // no copy, fence DATA
    EXPECT_EQ(at(b[0], 4, 12), "f0f0f0f0f0f0f0f6f4f0f1f6");
    EXPECT_EQ(at(b[0], 18, 12), "f0f0f0f0f0f0f0f6f4f0f1f5");
    EXPECT_EQ(at(b[0], 48, 8), "0100010000000100");
    EXPECT_EQ(at(b[0], 468, 4), "ffffffff");
    Result v = vpshow({"-g", "G", "-d", "dev1"});
    EXPECT_EQ(line_of(v.out, "G\tdev1(R)"), "G\tdev1(R)     (CL1-B , 0,   1)64016   200.P-VOL PAIR DATA  ,64015   100 -")
        << v.out;

    // Split, then a resync from the S-VOL side's host: the reported P-VOL
    // and S-VOL numbers travel; the pair copies again.
    ASSERT_EQ(sim("pair set 64016 0xc8 status=psus").status, 0);
    ASSERT_EQ(sim("copytime 64016 5000").status, 0);
    r = req({"create", "g=G", "d=dev1", "fn=remote", "op=3"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    b = blocks(64016, 16);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(at(b[1], 0, 4), "620b" "c864");   // resync, fence DATA kept
    EXPECT_EQ(at(b[1], 48, 8), "0100010000000100");
    v = vpshow({"-g", "G", "-d", "dev1"});
    EXPECT_TRUE(has(line_of(v.out, "G\tdev1(R)"), "P-VOL COPY DATA")) << v.out;
}

// -ms with a 32-character marker, then the split-marker view; -SF.
TEST_F(Pairs, SplitWithMarkerThenForcedDelete) {
    start();
    const std::string marker = "0123456789abcdefghijklmnopqrstuv";   // 32 characters
    Result r = req({"split", "g=G", "d=dev1", "op=6", "marker=" + marker});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    auto b = blocks(64015, 18);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 0, 2), "6302");
    EXPECT_EQ(at(b[0], 100), "40");
    std::string text;
    for (char ch : marker) {
        char h[3];
        snprintf(h, sizeof h, "%02x", (unsigned char)ch);
        text += h;
    }
    EXPECT_EQ(at(b[0], 102, 32), text);
    EXPECT_EQ(at(b[0], 134), "00");
    char when[16];
    snprintf(when, sizeof when, "%8llx", (unsigned long long)(now() / 1000));
    Result v = vpshow({"-g", "G", "-v", "smk"});
    EXPECT_EQ(line_of(v.out, "G\tdev1 L"),
              std::string("G\tdev1 L          64015   100 P-VOL PSUS ") + when + " " + marker.substr(0, 31))
        << v.out << v.err;

    ASSERT_EQ(sim("log clear").status, 0);
    r = req({"delete", "g=G", "d=dev1", "op=8", "force=192"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    b = blocks(64015, 19);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 0, 2), "6400");
    EXPECT_EQ(at(b[0], 74), "c0");
    EXPECT_EQ(at(b[0], 36, 8), "0000010001000100");   // the reported P-VOL and S-VOL
    v = vpshow({"-g", "G"});
    EXPECT_EQ(line_of(v.out, "G\tdev1(L)"), "G\tdev1(L)     (CL1-A , 0,   1)64015   100.SMPL  ---- ------,----- ----- -")
        << v.out;
    EXPECT_EQ(line_of(v.out, "G\tdev1(R)"), "G\tdev1(R)     (CL1-B , 0,   1)64016   200.SMPL  ---- ------,----- ----- -");

    // A split or delete of a simplex volume is refused by its array.
    r = req({"split", "g=G", "d=dev1", "op=6"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    r = req({"delete", "g=G", "d=dev1", "op=8"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    EXPECT_TRUE(has(r.err, "[reqtest] L_CMD(ERASEPAIR) ERROR :rc = -35")) << r.err;
}

// Collection mode sends nothing: a CTQM device registers at its unit node,
// the second device of the unit changes nothing; a create marks the CTQM
// devices. A plain split of an asynchronous volume marks split_sent also
// when the option record keeps it unsent.
TEST_F(Pairs, CollectionModeAndSplitSent) {
    start("KLIVM_CTQM\nG 300 run\n");
    ASSERT_EQ(sim("log clear").status, 0);
    Result r = req({"split", "g=G", "fn=all", "op=6", "collect"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "split_sent=0 rep_set=1 rep_index=0 ")) << r.out;
    EXPECT_TRUE(has(r.out, "unit local serial=64015 jnl=0 dev_index=0 taken=1")) << r.out;
    r = req({"create", "g=G", "fn=all", "op=1", "collect"});
    EXPECT_TRUE(has(r.out, "dev=dev1 lstatus=2 rstatus=2 lfence=0 rfence=0 lmark=1")) << r.out;
    EXPECT_TRUE(has(r.out, "dev=dev2 lstatus=2 rstatus=2 lfence=0 rfence=0 lmark=1")) << r.out;
    r = req({"delete", "g=G", "fn=remote_all", "op=8", "collect"});
    EXPECT_TRUE(has(r.out, "unit remote serial=64016 jnl=0 dev_index=0 taken=1")) << r.out;
    EXPECT_TRUE(in.sim().log(" op=16 ").empty() && in.sim().log(" op=18 ").empty() && in.sim().log(" op=19 ").empty());

    ASSERT_EQ(sim("pair set 64015 0x64 fence=async ctg=3").status, 0);
    r = req({"split", "g=G", "d=dev1", "op=6", "nosend"});
    EXPECT_TRUE(has(r.out, "rc=0\nsplit_sent=1 ")) << r.out;
    EXPECT_TRUE(in.sim().log(" op=18 ").empty());
}

// On an array that requires a login the orders carry the session words of
// the command's login, and go without one; the manager's dump of a refused
// order does not show them.
TEST_F(Pairs, SessionWordsOfTheLogin) {
    std::string scn = slurp(src("tests/fixtures/pairreq/arrays.scn"));
    scn.replace(scn.find("array 64016"), 0, "user alice s3cret\nlogin-required\n\n");
    in.root().write("login.scn", scn);
    ASSERT_EQ(sim("load " + in.root().file("login.scn")).status, 0);
    start();
    ASSERT_EQ(sim("pair del 64015 0x64").status, 0);
    Result r = req({"create", "g=G", "d=dev1", "op=2", "fence=never"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out << r.err;
    const std::vector<std::string> login = {"units=0:64015:login", "login=0", "user=alice", "password=s3cret"};
    std::vector<std::string> args = login;
    args.insert(args.end(), {"create", "g=G", "d=dev1", "op=2", "fence=never"});
    r = req(args);
    ASSERT_TRUE(has(r.out, "auth=0\n") && has(r.out, "rc=0\n")) << r.out << r.err;
    const int handle = std::stoi(field(r.out, "unit=0", "handle")), inc = std::stoi(field(r.out, "unit=0", "inc"));
    char words[16];
    snprintf(words, sizeof words, "%04x%04x", inc & 0xFFFF, handle);
    auto b = blocks(64015, 16);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(at(b[0], 468, 4), "00000000");
    EXPECT_EQ(at(b[1], 468, 4), words);
    // dev2 is still paired: its array refuses the order, and the manager
    // dumps the block without the words.
    args = login;
    args.insert(args.end(), {"create", "g=G", "d=dev2", "op=2", "fence=never"});
    r = req(args);
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out << r.err;
    EXPECT_EQ(at(blocks(64015, 16).back(), 468, 4), words);
    const std::string logs = in.root().file("KLIVM");
    EXPECT_EQ(run({"grep", "-rq", "klivwrt", logs}).status, 0);
    EXPECT_NE(run({"grep", "-rq", words, logs}).status, 0);
}

// The IDs of every unit of the group (two journals on each array): none
// free on all arrays, then ID 9.
TEST_F(Pairs, CtgIdFreeOnAllUnits) {
    start("", "KLIVM_LDEV\nG dev1 64015:1 100\nG dev2 64015:2 101\n", "KLIVM_LDEV\nG dev1 64016:1 200\nG dev2 64016:2 201\n");
    for (int a : {64015, 64016}) ASSERT_EQ(sim("ctgids " + std::to_string(a) + " rc=9").status, 0);
    // 64015 uses 0..4, 64016 5..9 (halves of pairs with arrays no test has).
    for (int id = 0; id < 10; id++)
        ASSERT_EQ(sim(std::string("pair half add ") + (id < 5 ? "64015 pvol 0x67" : "64016 pvol 0xca") + " 99999 1 mu=" +
                      std::to_string(id % 5 + 1) + " ctg=" + std::to_string(id))
                      .status,
                  0);
    Result r = req({"ctgbitmap", "g=G", "fn=all", "fence=async"});
    EXPECT_TRUE(has(r.out, "rc=-39\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "[reqtest] L_CMD(GETCTGIDFROMALLBITMAP) ERROR : No CTGID which is free on all DKCs exists.")) << r.err;
    EXPECT_TRUE(has(r.err, "local bitmaps") && has(r.err, "remote bitmaps")) << r.err;
    EXPECT_EQ(in.sim().log(" op=160 ").size() >= 4u, true);
    ASSERT_EQ(sim("pair half del 64016 0xca mu=5").status, 0);   // ID 9 free again
    r = req({"ctgbitmap", "g=G", "fn=all", "fence=async"});
    EXPECT_TRUE(has(r.out, "rc=0\nsplit_sent=0 rep_set=0 rep_index=255 lctg=9 rctg=9 lmax=9 ")) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "unit local serial=64015"), 2u) << r.out;
}

// SETHARDDATA with the block check on and no block size: -12, nothing sent;
// a guard with a retention time holds its flags.
TEST_F(Pairs, GuardData) {
    start();
    Result r = req({"guard", "g=G", "d=dev1", "fn=set", "vcf=0x80", "vs=0"});
    EXPECT_TRUE(has(r.out, "rc=-12 ")) << r.out << r.err;
    EXPECT_TRUE(in.sim().log(" op=203 ").empty());

    r = req({"guard", "g=G", "d=dev1", "fn=set", "vcf=0x80", "vs=8", "lba=16:5368709120", "vg=0xc0", "rtime=30"});
    ASSERT_TRUE(has(r.out, "rc=0 ")) << r.out << r.err;
    auto b = blocks(64015, 203);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(at(b[0], 0), "80");
    EXPECT_EQ(at(b[0], 2, 6), "000000000010");
    EXPECT_EQ(at(b[0], 8, 4) + at(b[0], 14, 2), "40000000" "0001");   // the end LBA split at 32 bits
    EXPECT_EQ(at(b[0], 60, 8), "01c000000000001e");
    r = req({"guard", "g=G", "d=dev1", "fn=get"});
    EXPECT_TRUE(has(r.out, "rc=0 bsc=128 stlba=16 enlba=5368709120 bsize=8 ")) << r.out;
    EXPECT_TRUE(has(r.out, " flags=192 rflags=192 rtime=30 em=0 serial=64015")) << r.out;
    // Clearing a retained flag: refused before anything is sent.
    r = req({"guard", "g=G", "d=dev1", "fn=set", "vg=0x40"});
    EXPECT_TRUE(has(r.out, "rc=-48 ")) << r.out;
    EXPECT_TRUE(has(r.err, "[reqtest] Retention time is left. :R-time=30, (DRflag=c0,inputflag=40)")) << r.err;
    EXPECT_EQ(blocks(64015, 203).size(), 1u);
    // Once the retention has run out on the array's clock the flag may go.
    ASSERT_EQ(sim("advance 1800000").status, 0);
    r = req({"guard", "g=G", "d=dev1", "fn=set", "vg=0x40"});
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out << r.err;
    r = req({"guard", "g=G", "d=dev1", "fn=get"});
    EXPECT_TRUE(has(r.out, " flags=64 rflags=0 ")) << r.out;
}

// The cascade hop: C's remote half (a volume without a size, EMU-A) becomes
// G's local one and is compared with G's remote volume (EMU-B).
TEST_F(Pairs, CascadeVolumeSize) {
    start();
    Result r = req({"cascade", "g=G", "cas=C", "fn=size"});
    EXPECT_TRUE(has(r.out, "rc=-44\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "[reqtest] Inconsist of volume size between local and remote: devname:cdev1, "
                           "local:EMU-A*1, remote:EMU-B*1"))
        << r.err;
    EXPECT_TRUE(has(r.out, "dev=dev1 lstatus=0 rstatus=2 ")) << r.out;   // G's local half is C's remote volume now
}

// The state code of the group: PAIR with fence NEVER and PSUE with fence
// DATA give 4; every device simplex 3.
TEST_F(Pairs, GroupStateCode) {
    start();
    ASSERT_EQ(sim("pair set 64015 0x65 status=psue fence=data").status, 0);
    Result r = req({"groupstat", "g=G"});
    EXPECT_TRUE(has(r.out, "lstatus=-27 rstatus=-27 lraw=-27 rraw=-27 state=4\n")) << r.out;
    EXPECT_TRUE(has(r.err, "[reqtest] Inconsist local pair status\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[reqtest] Inconsist local pair status: devname:dev2, status:PSUE, other status PAIR")) << r.err;
    simplex();
    r = req({"groupstat", "g=G"});
    EXPECT_TRUE(has(r.out, "lstatus=0 rstatus=0 lraw=0 rraw=0 state=3\n")) << r.out;
}
