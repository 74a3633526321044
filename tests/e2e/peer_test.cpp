// Peer messaging between manager instances as real processes on loopback:
// a request and its answer between two instances, a peer of the other byte
// order, refused datagrams, bounced types, and the sender check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "../unit/udp_testutil.h"
#include "harness.h"

using namespace e2e;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }
using udptest::free_port;

// A hand-made peer: a UDP socket on 127.0.0.1 that writes datagrams byte by byte.
struct RawPeer : udptest::LoopPeer {
    RawPeer() : LoopPeer(10) {}
};

// Datagram builder. big: every number high byte first (the other byte
// order on this host).
struct Dgram {
    std::string b;
    bool big;
    Dgram(int type, int body, bool big_endian, uint16_t port = 0) : b(56 + body, '\0'), big(big_endian) {
        put16(0, 2);
        memcpy(&b[2], &port, 2);   // network order already
        b[4] = 127, b[7] = 1;
        put32(32, (uint32_t)type);
        put32(48, (uint32_t)body);
    }
    void put32(int off, uint32_t v) {
        if (big) v = htonl(v);
        memcpy(&b[off], &v, 4);
    }
    void put16(int off, uint16_t v) {
        if (big) v = htons(v);
        memcpy(&b[off], &v, 2);
    }
    void raw(int off, const char *bytes, int n) { memcpy(&b[off], bytes, n); }
};
int32_t get32(const std::string &d, int off) {
    int32_t v;
    memcpy(&v, d.data() + off, 4);
    return v;
}

struct Instance {
    TempRoot root;
    int port;
    std::unique_ptr<Proc> proc;
    Instance(int p, const std::vector<std::string> &args, Env env = {}) : port(p) {
        std::vector<std::string> argv{bin("tests/progs/h10_peer"), "--mon", "127.0.0.1", std::to_string(p)};
        argv.insert(argv.end(), args.begin(), args.end());
        env["KLIVM_ROOT"] = root.path();
        proc = std::make_unique<Proc>(argv, env);
        EXPECT_TRUE(wait_for([&] { return has(proc->out(), "READY") || !proc->alive(); }));
    }
};

TEST(PeerExchange, TwoInstancesAnswerEachRequestWithTypePlusEight) {
    struct Case {
        const char *addr;
        int fam;
        const char *limit;
    } cases[] = {{"127.0.0.1", AF_INET, ""}, {"::1", AF_INET6, ""}, {"127.0.0.1", AF_INET, "2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.addr) + " limit=" + c.limit);
        int pa = free_port(c.fam), pb = free_port(c.fam);
        TempRoot ra, rb;
        Proc b({bin("tests/progs/h10_peer"), "--mon", c.addr, std::to_string(pb), "--host", c.addr,
                std::to_string(pa)},
               {{"KLIVM_ROOT", rb.path()}});
        ASSERT_TRUE(wait_for([&] { return has(b.out(), "READY"); })) << b.err();
        Env ea{{"KLIVM_ROOT", ra.path()}};
        if (*c.limit) ea["KLIVMTRFCTL"] = c.limit;
        Result a = run({bin("tests/progs/h10_peer"), "--mon", c.addr, std::to_string(pa), "--host", c.addr,
                        std::to_string(pb), "--send", "3", "5"},
                       ea);
        EXPECT_EQ(a.status, 0) << a.out << a.err;
        EXPECT_EQ(count_of(a.out, "ACK type=11 "), 5u) << a.out;
        EXPECT_EQ(count_of(a.out, "result=30"), 5u);
        EXPECT_FALSE(has(a.out, "UNKNOWN"));
        EXPECT_TRUE(has(a.out, "END acked=5 "));
        if (*c.limit) {
            // Every answer gave its unit of traffic back.
            EXPECT_TRUE(has(a.out, "END acked=5 sndcnt=0"));
            EXPECT_TRUE(has(a.err, "[RCOM] : KLIVM MAX traffic has been set to '2'"));
        }
        EXPECT_TRUE(wait_for([&] { return count_of(b.out(), "REQ type=3 ") == 5; })) << b.out();
        EXPECT_TRUE(has(b.out(), "w128=1004"));
        EXPECT_EQ(b.stop(), 0);
    }
}

TEST(PeerDatagrams, OtherByteOrderIsConvertedAndHandleWordsComeBackUnchanged) {
    RawPeer peer;
    Instance inst(free_port(AF_INET), {"--host", "127.0.0.1", std::to_string(peer.port)});
    // The family word doubles as byte-order mark for an IPv4 and an IPv6 sender.
    for (uint16_t family : {2, 6}) {
        SCOPED_TRACE(family);
        Dgram d(3, 200, true);
        d.put16(0, family);
        d.raw(36, "\x11\x22\x33\x44", 4);
        d.raw(40, "\x55\x66\x77\x88", 4);
        d.put32(128, 123456789);
        d.put16(88, 0x1234);
        d.put32(200, 0xA1B2C3D4);   // not a converted field of type 3
        peer.send(inst.port, d.b);
        std::string r = peer.recv();
        ASSERT_EQ(r.size(), d.b.size()) << inst.proc->err();
        EXPECT_EQ(get32(r, 32), 11);
        EXPECT_EQ(get32(r, 44), 30);
        EXPECT_EQ(r.substr(36, 8), std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
        uint16_t fam;
        memcpy(&fam, r.data(), 2);
        EXPECT_EQ(fam, 2);   // answered in the instance's own order
        EXPECT_EQ(r.substr(200, 4), d.b.substr(200, 4));
        // The handle is taken from the two words as they lie in memory.
        uint32_t hi, lo;
        memcpy(&hi, "\x11\x22\x33\x44", 4);
        memcpy(&lo, "\x55\x66\x77\x88", 4);
        char want[128];
        snprintf(want, sizeof want, "REQ type=3 hdl=%08x%08x lb=0 w128=123456789 h88=4660", hi, lo);
        EXPECT_TRUE(wait_for([&] { return count_of(inst.proc->out(), want) == (family == 2 ? 1u : 2u); }))
            << inst.proc->out() << inst.proc->err();
    }
}

TEST(PeerDatagrams, ShortOrInconsistentDatagramIsRefusedAndTheNextServed) {
    RawPeer peer;
    Instance inst(free_port(AF_INET), {"--host", "127.0.0.1", std::to_string(peer.port)});
    Dgram lying(2, 4, false);
    lying.put32(48, 10);   // says 10, carries 4
    peer.send(inst.port, lying.b);
    peer.send(inst.port, std::string(20, '\x02'));
    Dgram good(2, 300, false);
    peer.send(inst.port, good.b);
    std::string r = peer.recv();
    ASSERT_EQ(r.size(), good.b.size());
    EXPECT_EQ(get32(r, 32), 10);
    EXPECT_EQ(get32(r, 44), 20);
    // One line per sending host and minute.
    EXPECT_EQ(count_of(inst.proc->err(), "ERROR:scmcrio[invalid @recvfrom]"), 1u) << inst.proc->err();
}

TEST(PeerDatagrams, InvalidTypesAreBouncedAndRejectionsNeverAnswered) {
    RawPeer peer;
    Instance inst(free_port(AF_INET), {"--host", "127.0.0.1", std::to_string(peer.port), "--all", "--nohandler", "5"});
    for (int type : {0, 7, 8, 15, 42, 5}) {
        SCOPED_TRACE(type);
        Dgram d(type, 8, false);
        d.raw(36, "ABCDEFGH", 8);
        d.raw(56, "payload!", 8);
        peer.send(inst.port, d.b);
        std::string r = peer.recv();
        ASSERT_EQ(r.size(), d.b.size()) << inst.proc->err();
        EXPECT_EQ(get32(r, 32), -1);
        EXPECT_EQ(get32(r, 44), -1);
        EXPECT_EQ(r.substr(36, 8), "ABCDEFGH");
        EXPECT_EQ(r.substr(56), "payload!");
    }
    // The line of a host's invalid types: once a minute.
    EXPECT_TRUE(has(inst.proc->err(), "ERROR:cmr_recv[Invalid_msg type=0]"));
    EXPECT_FALSE(has(inst.proc->err(), "ERROR:cmr_recv[Invalid_msg type=42]"));
    EXPECT_TRUE(has(inst.proc->err(), "NO ENTRY (* cm_rrcvf[])() function"));
    EXPECT_FALSE(has(inst.proc->out(), "REQ type=0 "));
    // A rejection is only logged; the next request is the next thing answered.
    Dgram rej(-1, 0, false);
    peer.send(inst.port, rej.b);
    Dgram good(1, 0, false);
    peer.send(inst.port, good.b);
    std::string r = peer.recv();
    EXPECT_EQ(get32(r, 32), 9);
    EXPECT_TRUE(has(inst.proc->err(), "ERROR:cmr_recv[Invalid_msg sender node]"));
    EXPECT_TRUE(inst.proc->alive());
}

TEST(PeerDatagrams, SenderIsCheckedAtItsRealSourceAndAnsweredThere) {
    RawPeer named, stranger;
    Instance inst(free_port(AF_INET), {"--host", "127.0.0.1", std::to_string(named.port)});
    // A stranger that writes the named peer's address into the header is
    // refused; so are all of its types, and the refusal is logged once.
    for (int type : {1, 3, 6, 42}) {
        Dgram d(type, 0, false, htons((uint16_t)named.port));
        stranger.send(inst.port, d.b);
    }
    // The named peer writes an unspecified sender address: it is answered at
    // its real address.
    Dgram d(4, 0, false);
    memset(&d.b[0], 0, 32);
    d.put16(0, 2);
    named.send(inst.port, d.b);
    std::string r = named.recv();
    EXPECT_EQ(get32(r, 32), 12);
    EXPECT_EQ(count_of(inst.proc->err(), "ERROR:cmr_recv[Refused sender addr=127.0.0.1 port=" +
                                          std::to_string(stranger.port)),
              1u)
        << inst.proc->err();
    EXPECT_FALSE(has(inst.proc->out(), "REQ type=1 "));
    EXPECT_FALSE(has(inst.proc->out(), "REQ type=3 "));
}

TEST(PeerDatagrams, AllowedListAdmitsPeersAndTheInstanceItself) {
    RawPeer allowed;
    int port = free_port(AF_INET);
    // The instance names itself as a remote host: its own requests arrive with
    // the loopback flag.
    Instance inst(port, {"--allow", "127.0.0.1", std::to_string(allowed.port), "--host", "127.0.0.1",
                         std::to_string(port), "--send", "2", "1"});
    EXPECT_TRUE(wait_for([&] { return !inst.proc->alive(); }));
    EXPECT_TRUE(has(inst.proc->out(), "lb=1")) << inst.proc->out() << inst.proc->err();
    EXPECT_TRUE(has(inst.proc->out(), "END acked=1"));
    Instance served(free_port(AF_INET), {"--allow", "127.0.0.1", std::to_string(allowed.port)});
    Dgram d(6, 0, false);
    allowed.send(served.port, d.b);
    EXPECT_EQ(get32(allowed.recv(), 32), 14);
}

}  // namespace
