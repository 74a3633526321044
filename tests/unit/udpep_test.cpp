// Datagram endpoint: creation, byte-order fix of the header words, length
// checks, family adaptation of destinations, waits, and closing under a
// blocked receiver.
#include "platform/udpep.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/errrec.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "udp_testutil.h"

namespace {

using udptest::capture;
using udptest::free_port;
using udptest::g_log;
using udptest::image;

// A raw socket on 127.0.0.1 that plays the other side.
struct RawPeer : udptest::LoopPeer {
    RawPeer() : LoopPeer(5) {}
};

void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

class Endpoint : public ::testing::Test {
  protected:
    cm_rep_t rep;
    void SetUp() override {
        g_log.clear();
        dg_set_hooks(capture, capture);
    }
    void TearDown() override {
        scmcrclose(&rep);
        scmcrevtclose(&rep);
        dg_set_hooks(nullptr, nullptr);
    }
    void open4() {
        cfg_saddr_t me = image("127.0.0.1", free_port(AF_INET));
        ASSERT_EQ(scmcrepcr(&rep, &me), 0) << g_log;
    }
};

size_t count_of(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

int64_t g_fake_ms = 0;
int64_t fake_ms() { return g_fake_ms; }

// Datagrams that fail the length checks are logged once per sending host and
// minute, the count of the rest when the minute has ended.
TEST_F(Endpoint, InvalidDatagramsLogOncePerHostAndMinute) {
    g_fake_ms = 5000000;
    loglimit_set_clock(fake_ms);
    open4();
    RawPeer a, b;   // one host, two ports
    uint8_t buf[RM_MSG_MAX];
    int ticks = 0;
    for (int i = 0; i < 50; i++) {
        (i % 2 ? a : b).send_to(rep_port(&rep.own), "short", 5);
        EXPECT_EQ(scmcrio(REPIO_RECV, &rep, buf, &ticks), -1);
    }
    EXPECT_EQ(count_of(g_log, "ERROR:scmcrio[invalid @recvfrom]\n"), 1u) << g_log;
    g_fake_ms += 60000;
    alignas(8) uint8_t d[RM_HDR_SIZE] = {};
    a.send_to(rep_port(&rep.own), d, sizeof d);
    EXPECT_EQ(scmcrio(REPIO_RECV, &rep, buf, &ticks), 0);
    EXPECT_EQ(count_of(g_log, "ERROR:scmcrio[invalid @recvfrom]: 49 more from addr=127.0.0.1 held back in the last "
                              "minute\n"),
              1u)
        << g_log;
    loglimit_set_clock(nullptr);
}

TEST_F(Endpoint, PortZeroIsRefusedBeforeAnySocket) {
    cfg_saddr_t me = image("127.0.0.1", 0);
    EXPECT_EQ(scmcrepcr(&rep, &me), -1);
    EXPECT_EQ(rep.fd.load(), -1);
    EXPECT_NE(g_log.find("ERROR:scmcfg[Can't set to sin_port ]"), std::string::npos);
}

// An address already taken: the record keeps the bind's own error number,
// not one left by building the address text.
TEST_F(Endpoint, BindFailureRecordsItsErrorAndAddress) {
    RawPeer occupant;
    cfg_saddr_t me = image("127.0.0.1", occupant.port);
    err_clear();
    EXPECT_EQ(scmcrepcr(&rep, &me), -1);
    EXPECT_EQ(rep.fd.load(), -1);
    EXPECT_EQ(evh_is_open(&rep.hand), 0);
    const err_block_t *e = err_block();
    EXPECT_STREQ(e->callname, "@bind");
    EXPECT_EQ(e->code, EADDRINUSE);
    EXPECT_EQ(std::string(e->oslayer.text).rfind("Check 'IP addr=127.0.0.1, port=", 0), 0u) << e->oslayer.text;
    err_clear();
}

// A send the socket refuses (port 0 is never a destination) records the
// send's own error number beside the destination's texts.
TEST_F(Endpoint, SendFailureRecordsItsError) {
    open4();
    alignas(8) uint8_t d[RM_MSG_MAX] = {};
    memcpy(d, &rep.own, 32);
    put32(d + RM_OFF_LENGTH, 0);
    rep.peer = image("127.0.0.1", 0);
    err_clear();
    int ticks = 0;
    EXPECT_EQ(scmcrio(REPIO_SEND, &rep, d, &ticks), -1);
    const err_block_t *e = err_block();
    EXPECT_STREQ(e->callname, "@sendto");
    EXPECT_EQ(e->code, EINVAL);
    EXPECT_STREQ(e->oslayer.text, "remote send to KLIVM 'addr=127.0.0.1,port=0'");
    err_clear();
    // The send that waits for no answer reports its failure as well.
    g_log.clear();
    EXPECT_EQ(scmcrio(REPIO_SENDNC, &rep, d, &ticks), 0);
    EXPECT_NE(g_log.find("remote send to KLIVM 'addr=127.0.0.1,port=0'"), std::string::npos) << g_log;
    EXPECT_EQ(err_block()->flags, 0u);   // reported and cleared
}

TEST_F(Endpoint, CreationLogsFamilyAndEvents) {
    open4();
    EXPECT_NE(g_log.find("KLIVM set to IPv4 ( INET  value = 2)"), std::string::npos);
    EXPECT_EQ(evh_is_open(&rep.hand), 1);
    EXPECT_EQ(rep.live.load(), 0);
}

TEST_F(Endpoint, OtherByteOrderHeaderWordsAreTurned) {
    open4();
    RawPeer peer;
    uint8_t d[RM_HDR_SIZE + 632] = {};
    d[0] = 0x00;   // family 2, written high byte first
    d[1] = 0x02;
    put32(d + RM_OFF_TYPE, htonl(3));
    put32(d + RM_OFF_HDLHI, 0x01020304);
    put32(d + RM_OFF_HDLLO, 0x05060708);
    put32(d + RM_OFF_RESULT, htonl(0));
    put32(d + RM_OFF_LENGTH, htonl(632));
    peer.send_to(rep_port(&rep.own), d, sizeof d);
    uint8_t buf[RM_MSG_MAX];
    int ticks = 0;
    ASSERT_EQ(scmcrio(REPIO_RECV, &rep, buf, &ticks), 0) << g_log;
    EXPECT_EQ((int32_t)get32(buf + RM_OFF_TYPE), 3);
    EXPECT_EQ((int32_t)get32(buf + RM_OFF_RESULT), 0);
    EXPECT_EQ((int32_t)get32(buf + RM_OFF_LENGTH), 632);
    EXPECT_EQ(get16(buf), 0x0200);   // left for the dispatcher
    EXPECT_EQ(get32(buf + RM_OFF_HDLHI), 0x01020304u);
    EXPECT_EQ(get32(buf + RM_OFF_HDLLO), 0x05060708u);
    EXPECT_EQ(rep_port(&rep.peer), peer.port);
}

TEST_F(Endpoint, InconsistentLengthsAreRefusedAndTheNextIsServed) {
    open4();
    RawPeer peer;
    struct Case {
        int size;
        int32_t length;
    } cases[] = {{60, 10}, {40, 0}, {56, -1}, {100, 2000},
                 // longer than a datagram may be, its first 2048 bytes consistent
                 {2100, RM_MSG_MAX - RM_HDR_SIZE}};
    for (const Case &c : cases) {
        uint8_t d[2100] = {};
        d[0] = 2;
        put32(d + RM_OFF_TYPE, 1);
        put32(d + RM_OFF_LENGTH, (uint32_t)c.length);
        peer.send_to(rep_port(&rep.own), d, c.size);
    }
    uint8_t good[RM_HDR_SIZE + 4] = {};
    good[0] = 2;
    put32(good + RM_OFF_TYPE, 2);
    put32(good + RM_OFF_LENGTH, 4);
    peer.send_to(rep_port(&rep.own), good, sizeof good);
    uint8_t buf[RM_MSG_MAX];
    int ticks = 0;
    g_fake_ms = 1000;   // a minute of its own: refusals of earlier tests do not count
    loglimit_set_clock(fake_ms);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) EXPECT_EQ(scmcrio(REPIO_RECV, &rep, buf, &ticks), -1);
    loglimit_set_clock(nullptr);
    // One line for the sending host in its minute.
    EXPECT_EQ(count_of(g_log, "ERROR:scmcrio[invalid @recvfrom]\n"), 1u) << g_log;
    EXPECT_EQ(scmcrio(REPIO_RECV, &rep, buf, &ticks), 0);
    EXPECT_EQ((int32_t)get32(buf + RM_OFF_TYPE), 2);
}

TEST_F(Endpoint, SendWritesFamilyWordAndLength) {
    cfg_saddr_t me = image("::1", free_port(AF_INET6));
    ASSERT_EQ(scmcrepcr(&rep, &me), 0) << g_log;
    EXPECT_NE(g_log.find("KLIVM set to IPv6 ( INET6 value = 23)"), std::string::npos);
    cm_rep_t other;
    cfg_saddr_t oa = image("::1", free_port(AF_INET6));
    ASSERT_EQ(scmcrepcr(&other, &oa), 0);
    alignas(8) uint8_t d[RM_MSG_MAX] = {};
    memcpy(d, &rep.own, 32);   // family 23
    put32(d + RM_OFF_TYPE, 4);
    put32(d + RM_OFF_LENGTH, 8);
    memcpy(d + RM_HDR_SIZE, "abcdefgh", 8);
    rep.peer = oa;
    int ticks = 0;
    ASSERT_EQ(scmcrio(REPIO_SEND, &rep, d, &ticks), 0);
    EXPECT_EQ(get16(d), RM_WIRE_INET6);
    uint8_t in[RM_MSG_MAX];
    ticks = 300;
    ASSERT_EQ(scmcrio(REPIO_WAITRECV, &other, in, &ticks), 0);
    EXPECT_EQ(get16(in), RM_WIRE_INET6);
    EXPECT_EQ(memcmp(in + RM_HDR_SIZE, "abcdefgh", 8), 0);
    EXPECT_EQ(rep_port(&other.peer), rep_port(&me));
    scmcrclose(&other);
    scmcrevtclose(&other);
}

// An IPv4 destination on an IPv6 socket goes out as the IPv4-mapped address.
TEST_F(Endpoint, Ipv4DestinationOnIpv6SocketIsMapped) {
    cfg_saddr_t me = image("::ffff:127.0.0.1", free_port(AF_INET));
    ASSERT_EQ(scmcrepcr(&rep, &me), 0) << g_log;
    RawPeer peer;
    alignas(8) uint8_t d[RM_HDR_SIZE] = {};
    put32(d + RM_OFF_TYPE, 1);
    rep.peer = image("127.0.0.1", peer.port);
    int ticks = 0;
    ASSERT_EQ(scmcrio(REPIO_SEND, &rep, d, &ticks), 0) << g_log;
    uint8_t in[RM_MSG_MAX];
    EXPECT_EQ(peer.recv(in, sizeof in), RM_HDR_SIZE);
    // And the answer's source comes back as a mapped IPv6 address.
    peer.send_to(rep_port(&me), d, sizeof d);
    ASSERT_EQ(scmcrio(REPIO_RECV, &rep, in, &ticks), 0);
    EXPECT_EQ(rep.peer.family, CFG_AF_INET6);
    cfg_saddr_t plain;
    rep_unmap(&rep.peer, &plain);
    EXPECT_EQ(plain.family, CFG_AF_INET);
    EXPECT_EQ(rep_port(&plain), peer.port);
}

TEST_F(Endpoint, TimedReceiveWithoutDatagramFails) {
    open4();
    uint8_t buf[RM_MSG_MAX];
    int ticks = 30;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(scmcrio(REPIO_WAITRECV, &rep, buf, &ticks), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 250);
    EXPECT_EQ(ticks, 0);
    EXPECT_NE(g_log.find("scmciowt select error: fd="), std::string::npos);
}

// True once the thread sits in recvfrom (its current system call), false
// when that does not come within ten seconds.
bool reaches_recvfrom(const std::atomic<pid_t> &tid) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (pid_t t = tid.load()) {
            std::ifstream f("/proc/self/task/" + std::to_string(t) + "/syscall");
            long nr = -1;
            if (f >> nr && nr == SYS_recvfrom) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A receiver wakes with -3 from a shutdown whether it is already blocked on
// the socket or reaches it later; the descriptor stays open until the close
// that follows the join, so its number cannot be taken by another open.
TEST_F(Endpoint, ShutdownWakesTheReceiverBeforeTheClose) {
    for (bool blocked : {true, false}) {
        SCOPED_TRACE(blocked);
        open4();
        int fd = rep.fd.load();
        std::atomic<pid_t> tid{0};
        std::atomic<bool> go{blocked};
        int result = 0;
        std::thread t([&] {
            tid = (pid_t)syscall(SYS_gettid);
            while (!go) std::this_thread::yield();
            uint8_t buf[RM_MSG_MAX];
            int ticks = 0;
            result = scmcrio(REPIO_RECV, &rep, buf, &ticks);
        });
        if (blocked) {
            ASSERT_TRUE(reaches_recvfrom(tid));
        }
        scmcrshut(&rep);
        EXPECT_EQ(rep.fd.load(), -1);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);  // still open
        go = true;
        t.join();
        EXPECT_EQ(result, -3);
        scmcrclose(&rep);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
        scmcrevtclose(&rep);
    }
}

TEST(EndpointSelect, ReportsReadableAndWritable) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    rep_selent_t e[2] = {{sv[0], REP_EV_READ, 0}, {sv[1], REP_EV_WRITE, 0}};
    EXPECT_EQ(scmcselect(e, 2, 0), 1);
    EXPECT_EQ(e[0].revents, 0);
    EXPECT_EQ(e[1].revents, REP_EV_WRITE);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(scmcselect(e, 1, 100), 1);
    EXPECT_EQ(e[0].revents, REP_EV_READ);
    close(sv[0]);
    close(sv[1]);
}

// A wait of more ticks than fit in milliseconds of an int stays a long wait
// (it must not wrap into a few milliseconds) and still ends when the socket
// becomes readable.
TEST(EndpointSelect, LongWaitDoesNotWrap) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    std::atomic<int> result{-99};
    std::thread t([&] {
        rep_selent_t e{sv[0], REP_EV_READ, 0};
        result = scmcselect(&e, 1, 429496730);   // x 10 ms is 2^32 + 4 ms
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(result.load(), -99);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    t.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(rep_ticks_ms(-1), -1);
    EXPECT_EQ(rep_ticks_ms(30), 300);
    close(sv[0]);
    close(sv[1]);
}

int cipher_mode() { return 1; }

// Encryption asked for and no secure layer to give it: nothing is sent in the
// clear, and nothing is taken in the clear on the IP command-device port.
TEST_F(Endpoint, CipherModeWithoutSecureLayerSendsNothing) {
    setenv("KLIVM_IPSCPORT", std::to_string(free_port(AF_INET)).c_str(), 1);
    cfg_saddr_t me = image("127.0.0.1", rep_ipcmd_port());
    ASSERT_EQ(scmcrepcr(&rep, &me), 0) << g_log;
    scmc_set_secure(nullptr);
    scmc_set_enc_mode_source(cipher_mode);
    udptest::LoopPeer peer(0, SOCK_NONBLOCK);
    alignas(8) uint8_t d[RM_MSG_MAX] = {};
    memcpy(d, &rep.own, 32);
    put32(d + RM_OFF_LENGTH, 4);
    rep.peer = image("127.0.0.1", peer.port);
    int ticks = 0;
    EXPECT_EQ(scmcrio(REPIO_SEND, &rep, d, &ticks), -1);
    EXPECT_EQ(scmcrio(REPIO_SENDNC, &rep, d, &ticks), 0);
    EXPECT_EQ(count_of(g_log, "[sklivmc][scmcrio] ERROR : SEND to (addr = 127.0.0.1, port = " +
                                  std::to_string(peer.port) + ", ret = -1) failed. (cipher mode)\n"),
              2u)
        << g_log;
    uint8_t got[RM_MSG_MAX];
    EXPECT_EQ(recv(peer.fd, got, sizeof got, 0), -1);   // nothing arrived
    peer.send_to(rep_port(&rep.own), d, RM_HDR_SIZE + 4);
    EXPECT_EQ(scmcrio(REPIO_RECV, &rep, got, &ticks), -1);
    EXPECT_NE(g_log.find("ERROR : READ from (addr = 127.0.0.1"), std::string::npos) << g_log;
    scmc_set_enc_mode_source(nullptr);
    unsetenv("KLIVM_IPSCPORT");
    // Encryption off: the same datagram goes plain.
    EXPECT_EQ(scmcrio(REPIO_SEND, &rep, d, &ticks), 0);
}

// The IP command-device port: the setting (number or service name), else
// from the instance number.
TEST(EndpointIpcmdPort, FromSettingOrInstance) {
    struct {
        const char *env;
        int inst;
        int port;
    } cases[] = {
        {nullptr, -1, 34000}, {nullptr, 3, 34004}, {"31001", 3, 31001}, {"domain", -1, 53}, {"no-such-svc", -1, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            setenv("KLIVM_IPSCPORT", c.env, 1);
        else
            unsetenv("KLIVM_IPSCPORT");
        set_inst_no(c.inst);
        set_cfg_inst_no(-1);
        EXPECT_EQ(rep_ipcmd_port(), c.port);
    }
    unsetenv("KLIVM_IPSCPORT");
    set_inst_no(-1);
}

}  // namespace
