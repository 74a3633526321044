// Secure channel without a handshake: which peers are IP command devices,
// the session list, the refusal of oversized addresses, and plain datagrams
// between manager instances while encryption is on.
#include "manager/dtls_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivmcfg.h"
#include "manager/dtls_session.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"
#include "udp_testutil.h"

namespace {

using udptest::capture;
using udptest::g_log;
using udptest::image;

// Each test starts with an empty log and a freshly initialised configuration; both are global, so
// devices added by one test would otherwise be matched in the next.
class DtlsClient : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        dg_set_hooks(capture, capture);
        cfg_root_init();
    }
    // Undoes the global hooks, including the secure one, so a test that turns the channel on does
    // not change how later tests send.
    void TearDown() override {
        dg_set_hooks(nullptr, nullptr);
        scmc_set_secure(nullptr);
    }
    // calloc leaves every field but the two names zero, and the record is appended at once, so the
    // order of calls is the order of the devices.
    static cmddev_ent_t *device(const char *name) {
        auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
        snprintf(e->devfile, sizeof e->devfile, "%s", name);
        snprintf(e->cfgname, sizeof e->cfgname, "%s", name);
        cmddev_append(e);
        return e;
    }
};

// The result has three values: 0 for a match as in strcmp, 1 for a different peer or a device that
// is not an IP one, and -1 for a name that cannot be parsed. The port stands after the second
// dash; a number after a third is a unit, so "-31001-1" matches port 31001 and not port 1.
TEST_F(DtlsClient, MatchesConfiguredIpCommandDevices) {
    struct Case {
        const char *name;
        const char *addr;
        int port;
        int want;
    } cases[] = {
        {"IPCMD-192.0.2.7-31001", "192.0.2.7", 31001, 0},
        {"\\\\.\\IPCMD-192.0.2.7-31001", "192.0.2.7", 31001, 0},
        {"IPCMD-192.0.2.7-31001", "192.0.2.8", 31001, 1},
        {"IPCMD-192.0.2.7-31001", "192.0.2.7", 31002, 1},
        {"IPCMD-localhost-31001", "127.0.0.1", 31001, 0},     // a host name resolves
        {"IPCMD-192.0.2.7-echo", "192.0.2.7", 7, 0},          // a service name
        {"IPCMD-2001:db8::7-31001", "2001:db8::7", 31001, 0},
        {"IPCMD-2001:db8::7-31001", "2001:db8::8", 31001, 1},
        {"IPCMD-192.0.2.7-31001-1", "192.0.2.7", 31001, 0},   // a unit behind the device
        {"IPCMD-192.0.2.7-31001-1", "192.0.2.7", 1, 1},
        {"/dev/sg3", "192.0.2.7", 31001, 1},
        {"IPCMD-192.0.2.7", "192.0.2.7", 31001, -1},          // no second dash
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cmddev_ent_t e{};
        snprintf(e.devfile, sizeof e.devfile, "%s", c.name);
        cfg_saddr_t a = image(c.addr, c.port);
        EXPECT_EQ(ipcmdcmp(&e, &a), c.want);
    }
    EXPECT_EQ(ipcmdcmp(nullptr, nullptr), -1);
    EXPECT_NE(g_log.find("[dtls_client][ipcmdcmp] ERROR : Internal error occurred."), std::string::npos);
}

// Here 1 means found, the reverse of ipcmdcmp. The walk must go on past /dev/sg1, which does not
// match, to reach the second device.
TEST_F(DtlsClient, IsIpCommandDeviceWalksTheConfiguration) {
    cfg_saddr_t dev = image("127.0.0.1", 34567);
    EXPECT_EQ(is_ipcmd_inklivmcmd(&dev), 0);   // nothing configured
    device("/dev/sg1");
    device("IPCMD-127.0.0.1-34567");
    EXPECT_EQ(is_ipcmd_inklivmcmd(&dev), 1);
    cfg_saddr_t other = image("127.0.0.1", 34568);
    EXPECT_EQ(is_ipcmd_inklivmcmd(&other), 0);
    cfg_saddr_t none{};
    EXPECT_EQ(is_ipcmd_inklivmcmd(&none), 0);
    EXPECT_EQ(is_ipcmd_inklivmcmd(nullptr), -1);
    // The peer matches neither earlier entry, so the walk reaches the malformed name and reports
    // -1 instead of a plain "not found".
    device("IPCMD-broken");
    EXPECT_EQ(is_ipcmd_inklivmcmd(&other), -1);
}

TEST_F(DtlsClient, SessionListAndAddressLimit) {
    dtls_session_t tmp;
    uint8_t addr[40] = {};
    EXPECT_EQ(session_setdata(3, addr, 33, &tmp), -1);
    EXPECT_NE(g_log.find("[session][session_setdata] ERROR : Internal error occurred."), std::string::npos);

    // Records without a DTLS object: the list alone.
    cfg_saddr_t a[3] = {image("192.0.2.1", 1), image("192.0.2.2", 2), image("2001:db8::3", 3)};
    dtls_session_t *s[3];
    for (int i = 0; i < 3; i++) {
        s[i] = static_cast<dtls_session_t *>(calloc(1, sizeof(dtls_session_t)));
        memcpy(s[i]->peer, &a[i], sizeof a[i]);
        s[i]->addrlen = dtls_addrlen(&a[i]);
        // calloc would leave descriptor 0, which is standard input; -1 marks the record as having
        // no socket.
        s[i]->sock = -1;
        session_append(s[i]);
    }
    // An IPv6 socket address takes 28 bytes and an IPv4 one 16, the lengths the searches below
    // pass.
    EXPECT_EQ(s[2]->addrlen, 28u);
    EXPECT_EQ(session_search(&a[1], 16), s[1]);
    EXPECT_EQ(session_search(&a[1], 28), nullptr);   // the length is part of the address
    EXPECT_EQ(session_search(&a[2], 28), s[2]);
    // Removes the middle record first, then the head, then the rest, so that each way of relinking
    // is covered. The links are read only from records still in the list.
    EXPECT_EQ(session_delete(s[1], 1), 0);
    EXPECT_EQ(session_search(&a[1], 16), nullptr);
    EXPECT_EQ(session_head(), s[0]);
    EXPECT_EQ(s[0]->next, s[2]);
    EXPECT_EQ(s[2]->prev, s[0]);
    EXPECT_EQ(session_delete(s[0], 1), 0);
    EXPECT_EQ(session_head(), s[2]);
    EXPECT_EQ(session_delete_all(), 0);
    EXPECT_EQ(session_head(), nullptr);
    EXPECT_EQ(session_delete(nullptr, 1), -1);
}

// With encryption on, a datagram to a peer manager (no IP command device of
// that address and port) leaves as plain UDP, byte for byte.
TEST_F(DtlsClient, PeerDatagramsStayPlain) {
    dtls_install();
    get_cfgroot()->enc_mode[0] = 1;
    // Tracing is opened fully because the check for "plain send" reads a trace line from the
    // captured log.
    trace_ctl_t tc{};
    tc.flags = TRC_ON;
    tc.level = 15;
    trace_cat_set_all(&tc, true);
    dg_set_trace_ctl(&tc);
    udptest::LoopPeer peer(5);
    // Only the port tells this device from the peer, so a match on the address alone would wrongly
    // choose encryption.
    device("IPCMD-127.0.0.1-1");   // another port of the same address
    cm_rep_t rep;
    cfg_saddr_t own = image("127.0.0.1", udptest::free_port(AF_INET));
    ASSERT_EQ(scmcrepcr(&rep, &own), 0);
    uint8_t msg[RM_MSG_MAX] = {};
    // The header is filled in by offset with memcpy, which needs no alignment. The length field
    // counts the payload only: the text is 20 bytes without its terminator.
    uint16_t fam = CFG_AF_INET;
    int32_t type = 3, len = 20;
    memcpy(msg + RM_OFF_FAMILY, &fam, 2);
    memcpy(msg + RM_OFF_TYPE, &type, 4);
    memcpy(msg + RM_OFF_LENGTH, &len, 4);
    memcpy(msg + RM_HDR_SIZE, "a plain peer request", 20);
    rep.peer = image("127.0.0.1", peer.port);
    ASSERT_EQ(scmcrio(REPIO_SEND, &rep, msg, nullptr), 0) << g_log;
    std::string got = peer.recv();
    // The datagram ends after the header and the 20 payload bytes; the rest of the RM_MSG_MAX
    // buffer is not sent.
    ASSERT_EQ(got.size(), size_t(RM_HDR_SIZE + 20));
    EXPECT_EQ(memcmp(got.data(), msg, got.size()), 0);
    EXPECT_NE(g_log.find("plain send"), std::string::npos);
    scmcrclose(&rep);
    scmcrevtclose(&rep);
    // TearDown does not reset the encryption mode or the trace control, so both are put back here,
    // the latter before tc goes out of scope.
    get_cfgroot()->enc_mode[0] = 0;
    dg_set_trace_ctl(nullptr);
}

}  // namespace
