// Peer messaging inside one process: the traffic limit and its queue, the
// sender check for IP command devices, the main-loop wait, and the
// registration limits.
#include "manager/klivmdc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "manager/ipcmd.h"
#include "manager/klivmc.h"
#include "platform/evhandoff.h"
#include "platform/klivdg.h"
#include "udp_testutil.h"

namespace {

using udptest::capture;
using udptest::g_log;
using udptest::image;

struct RawPeer : udptest::LoopPeer {
    cfg_saddr_t addr{};
    RawPeer() : LoopPeer(0, SOCK_NONBLOCK) { addr = image("127.0.0.1", port); }
    // Handles (low words) of the datagrams waiting, in arrival order.
    std::string drain() {
        std::string got;
        uint8_t buf[RM_MSG_MAX];
        for (int i = 0; i < 50; i++) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0) {
                if (!got.empty() || i > 20) break;
                usleep(10000);
                continue;
            }
            uint32_t lo;
            memcpy(&lo, buf + RM_OFF_HDLLO, 4);
            got += std::to_string(lo) + " ";
        }
        return got;
    }
};

int free_port() { return udptest::free_port(AF_INET); }

class PeerModule : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        dg_set_hooks(capture, capture);
        cfg_root_init();
    }
    void TearDown() override {
        cmr_repclose();
        unsetenv("KLIVMTRFCTL");
        dg_set_hooks(nullptr, nullptr);
    }
    void create(const char *limit) {
        if (limit) setenv("KLIVMTRFCTL", limit, 1);
        get_cfgroot()->mon_addr = image("127.0.0.1", free_port());
        ASSERT_EQ(cmr_repcre(), 0) << g_log;
    }
    alignas(8) uint8_t msgs[6][RM_HDR_SIZE + 16] = {};
};

TEST_F(PeerModule, TrafficLimitQueuesAndReleasesInOrder) {
    create("2");
    EXPECT_NE(g_log.find("[RCOM] : KLIVM MAX traffic has been set to '2'"), std::string::npos);
    RawPeer peer;
    for (int i = 1; i <= 3; i++) ASSERT_EQ(cmr_snd(msgs[i], (uint64_t)i, 3, sizeof msgs[i], &peer.addr), 0);
    EXPECT_EQ(peer.drain(), "1 2 ");
    EXPECT_EQ(cmr_sndcnt(), 2);
    EXPECT_EQ(cmr_qcnt(), 1);
    // An answer to a sent request sends the queued one.
    cmr_sndwq(1, 0);
    EXPECT_EQ(peer.drain(), "3 ");
    EXPECT_EQ(cmr_sndcnt(), 2);
    EXPECT_EQ(cmr_qcnt(), 0);
    // A time-out of a queued request drops it and leaves the count.
    ASSERT_EQ(cmr_snd(msgs[4], 4, 3, sizeof msgs[4], &peer.addr), 0);
    cmr_sndwq(4, 1);
    EXPECT_NE(g_log.find("ERROR:cmr_sndwq[freed a send msg on the queue with timeout], qcnt=0,rhdl=0x00000004"),
              std::string::npos);
    EXPECT_EQ(cmr_sndcnt(), 2);
    EXPECT_EQ(cmr_qcnt(), 0);
    // A time-out of a sent request sends the next queued one.
    ASSERT_EQ(cmr_snd(msgs[5], 5, 3, sizeof msgs[5], &peer.addr), 0);
    cmr_sndwq(2, 1);
    EXPECT_EQ(peer.drain(), "5 ");
    EXPECT_EQ(cmr_sndcnt(), 2);
    // More answers than requests: the count stays at zero, with a warning.
    cmr_sndwq(3, 0);
    cmr_sndwq(5, 0);
    cmr_sndwq(9, 0);
    EXPECT_EQ(cmr_sndcnt(), 0);
    EXPECT_NE(g_log.find("WARNING : cmr_sndwq[a response delayed due to be called with sndcnt == 0]"),
              std::string::npos);
}

// Unset, zero and a negative setting all mean no limit (a negative one must
// not hold every request in the queue).
TEST_F(PeerModule, WithoutLimitNothingIsQueuedOrReleased) {
    for (const char *limit : {(const char *)nullptr, "0", "-3"}) {
        SCOPED_TRACE(limit ? limit : "unset");
        unsetenv("KLIVMTRFCTL");
        g_log.clear();
        create(limit);
        EXPECT_EQ(cmr_trflimit(), 0);
        EXPECT_EQ(g_log.find("MAX traffic"), std::string::npos);
        RawPeer peer;
        for (int i = 1; i <= 4; i++) ASSERT_EQ(cmr_snd(msgs[i], (uint64_t)i, 1, sizeof msgs[i], &peer.addr), 0);
        EXPECT_EQ(peer.drain(), "1 2 3 4 ");
        cmr_sndwq(1, 1);
        EXPECT_EQ(g_log.find("cmr_sndwq"), std::string::npos);
        EXPECT_EQ(cmr_qcnt(), 0);
        cmr_repclose();
    }
}

TEST_F(PeerModule, InvalidTypesAndSizesAreRefused) {
    create(nullptr);
    RawPeer peer;
    for (int t : {-1, 8, 15}) {
        EXPECT_EQ(cmr_snd(msgs[0], 1, t, sizeof msgs[0], &peer.addr), -1);
        EXPECT_EQ(cmr_entf(t, cmr_noentry, cmr_noentry), -1);
    }
    EXPECT_NE(g_log.find("ERROR:cmr_snd[Invalid type=8]"), std::string::npos);
    EXPECT_NE(g_log.find("ERROR:cmr_entf[Invalid type=15]"), std::string::npos);
    EXPECT_EQ(cmr_snd(msgs[0], 1, 1, RM_HDR_SIZE - 1, &peer.addr), -1);
    EXPECT_EQ(cmr_snd(msgs[0], 1, 1, RM_MSG_MAX + 1, &peer.addr), -1);
    EXPECT_EQ(cmr_sndcnt(), 0);
}

TEST_F(PeerModule, ChksenderFollowsAllowedListElseConfiguredHosts) {
    create(nullptr);
    auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));   // the configuration frees its records
    h->addr = image("192.0.2.7", 31001);
    int st = 0;
    cfg_add_rhost("G1", h, &st);
    cfg_saddr_t host = image("192.0.2.7", 31001);
    cfg_saddr_t mapped = image("::ffff:192.0.2.7", 31001);
    cfg_saddr_t other_port = image("192.0.2.7", 31002);
    cfg_saddr_t stranger = image("192.0.2.99", 31001);
    // Empty allowed list: the configured hosts, nobody else.
    EXPECT_EQ(cmr_chksender(&host), nullptr);
    EXPECT_EQ(cmr_chksender(&mapped), nullptr);
    EXPECT_NE(cmr_chksender(&other_port), nullptr);
    const uint8_t *sense = cmr_chksender(&stranger);
    ASSERT_NE(sense, nullptr);
    const uint8_t want[16] = {0x70, 0, 5, 0, 0, 0, 0, 0x58, 0, 0, 0, 0, 0xFE, 0, 0, 0};
    EXPECT_EQ(memcmp(sense, want, 16), 0);
    // A non-empty list: exactly its entries (address and port).
    auto *a = static_cast<cfg_allow_t *>(calloc(1, sizeof(cfg_allow_t)));
    a->addr = image("2001:db8::5", 40000);
    cfg_add_allow(a);
    cfg_saddr_t v6 = image("2001:db8::5", 40000);
    cfg_saddr_t v6port = image("2001:db8::5", 40001);
    EXPECT_EQ(cmr_chksender(&v6), nullptr);
    EXPECT_NE(cmr_chksender(&v6port), nullptr);
    EXPECT_NE(cmr_chksender(&host), nullptr);
}

TEST_F(PeerModule, MainLoopWaitReportsLocalFirstThenPeer) {
    create(nullptr);
    evh_raise(&cm_lep().hand);
    evh_raise(&cmr_getrep()->hand);
    EXPECT_EQ(mgr_wait(100), 1);
    EXPECT_EQ(mgr_wait(100), 2);
    EXPECT_EQ(mgr_wait(5), 0);
    evh_raise(&cmr_getrep()->hand);
    EXPECT_EQ(mgr_wait(100), 2);
    // A wait longer than an int of milliseconds holds until a message comes.
    std::atomic<int> got{-99};
    std::thread t([&] { got = mgr_wait(429496730); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(got.load(), -99);
    evh_raise(&cmr_getrep()->hand);
    t.join();
    EXPECT_EQ(got.load(), 2);
    // A wake ends a wait that has no end, without a request.
    got = -99;
    std::thread w([&] { got = mgr_wait(-1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(got.load(), -99);
    mgr_wake();
    w.join();
    EXPECT_EQ(got.load(), 0);
}

// The IP command-device client's endpoint listens on the any-address (one
// endpoint serves loopback and remote devices alike), is closed with the
// peer endpoint, and is made anew by a later open.
TEST_F(PeerModule, ClosingClosesTheIpClientEndpoint) {
    create(nullptr);
    int32_t unit = -1;
    // A port that names nothing: no endpoint.
    setenv("KLIVM_IPSCPORT", "no-such-svc", 1);
    errno = 0;
    EXPECT_EQ(ip_scsi_open("IPCMD-127.0.0.1-31001", &unit), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(g_log.find("ip_scsi_open() : Couldn't my IPaddr(NONE)/Port(no-such-svc)."), std::string::npos) << g_log;
    EXPECT_EQ(ipsc_client_rep(), nullptr);
    int port = free_port();
    setenv("KLIVM_IPSCPORT", std::to_string(port).c_str(), 1);
    ASSERT_NE(ip_scsi_open("IPCMD-127.0.0.1-31001-2", &unit), nullptr) << g_log;
    EXPECT_EQ(unit, 2);
    cm_rep_t *c = ipsc_client_rep();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->own.family, CFG_AF_INET);
    EXPECT_EQ(rep_is_any(&c->own), 1);
    EXPECT_EQ(rep_port(&c->own), port);
    cmr_repclose();
    EXPECT_LT(c->fd.load(), 0);
    ASSERT_NE(ip_scsi_open("IPCMD-127.0.0.1-31001", &unit), nullptr) << g_log;
    ASSERT_NE(ipsc_client_rep(), nullptr);
    EXPECT_GE(ipsc_client_rep()->fd.load(), 0);
    ipsc_client_close();
    EXPECT_EQ(ipsc_client_rep(), nullptr);
    unsetenv("KLIVM_IPSCPORT");
}

TEST(PeerHandles, AreFreshAndNonZero) {
    uint64_t a = cmr_newhdl(), b = cmr_newhdl();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
}

}  // namespace
