// The R_SC_COMMAND service and the IP command-device answer path. The first
// byte picks the side and its fix-ups:
//   even: the rest is a request datagram handed to the service's request
//         handler as the dispatcher would (sender a configured peer);
//   odd:  the rest is the answer of an IP command device to a command sent
//         by ip_scsi_io: it arrives from the device's address, followed by a
//         good answer that ends the exchange when the first was not taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/cfgfile.h"
#include "platform/instenv.h"
#include "access/klivmcfg.h"
#include "fuzzutil.h"
#include "mgrfixture.h"
#include "manager/ipcmd.h"
#include "manager/ipcmdsvc.h"
#include "manager/klivmdc.h"
#include "manager/timer.h"
#include "platform/sctl.h"
#include "platform/udpep.h"

namespace {

// The ports of the run: the manager's endpoint, the peer it serves, the IP
// command device client's and the device's (the target's own socket).
int g_peer_port = 0, g_client_port = 0;
int g_dev = -1;
cfg_saddr_t g_to;

void dev_send(const void *buf, size_t n) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons((uint16_t)g_client_port);
    sendto(g_dev, buf, n, 0, reinterpret_cast<sockaddr *>(&in), sizeof in);
}

void service(uint8_t flags, const uint8_t *data, size_t size) {
    alignas(8) uint8_t msg[RM_MSG_MAX] = {};
    size_t n = size < sizeof msg ? size : sizeof msg;
    memcpy(msg, data, n);
    slmcmrhdr *h = reinterpret_cast<slmcmrhdr *>(msg);
    // What the endpoint and the dispatcher guarantee before the handler.
    int32_t body = n > (size_t)RM_HDR_SIZE ? (int32_t)(n - RM_HDR_SIZE) : 0;
    if ((flags & 2) || h->length < 0 || h->length > RM_MSG_MAX - RM_HDR_SIZE) h->length = body;
    h->type = R_SC_COMMAND;
    cfg_saddr_t src{};
    src.family = CFG_AF_INET;
    src.port = htons((uint16_t)g_peer_port);
    src.addr4[0] = 127;
    src.addr4[3] = 1;
    h->sender = src;
    uint64_t hdl = ((uint64_t)h->hdl_hi << 32) | h->hdl_lo;
    cmdr_rsccmdrf(h, hdl, (flags >> 2) & 1);
    tm_expire();
}

void answer(uint8_t flags, const uint8_t *data, size_t size) {
    uint32_t incno = ipsc_next_incno() + 1;   // the number ip_scsi_io will use
    alignas(8) uint8_t ans[RM_MSG_MAX + 8] = {};
    size_t n = size < sizeof ans ? size : sizeof ans;
    memcpy(ans, data, n);
    if (n < (size_t)RM_HDR_SIZE) n = RM_HDR_SIZE;
    if (flags & 2) ipmsg_put32(ans, IPCMD_OFF_INCNO, (int32_t)incno);
    if (flags & 4) ipmsg_put32(ans, IPCMD_OFF_BODYLEN, (int32_t)(n - RM_HDR_SIZE));
    if (flags & 8) ipmsg_put32(ans, IPCMD_OFF_TYPE, R_SC_COMMAND_ACK);
    if (flags & 16) {
        uint16_t fam = CFG_AF_INET;
        memcpy(ans, &fam, 2);
    }
    dev_send(ans, n);
    // A good, empty answer that ends the exchange if the first was not taken.
    alignas(8) uint8_t good[IPCMD_OFF_DATA] = {};
    uint16_t fam = CFG_AF_INET;
    memcpy(good, &fam, 2);
    ipmsg_put32(good, IPCMD_OFF_TYPE, R_SC_COMMAND_ACK);
    ipmsg_put32(good, IPCMD_OFF_BODYLEN, IPCMD_CDB_LEN);
    ipmsg_put32(good, IPCMD_OFF_INCNO, (int32_t)incno);
    dev_send(good, sizeof good);

    uint8_t buf[512] = {};
    sc_req_t req;
    memset(&req, 0, sizeof req);
    req.flags = (flags & 32) ? 0 : SC_READ;
    req.cdblen = 10;
    req.cdb[0] = (flags & 32) ? 0x2a : 0x28;
    req.data = buf;
    req.datalen = sizeof buf;
    req.timeout = 500;
    ip_scsi_io(&g_to, &req, 0, nullptr);
    // Drop the command and whatever answer was left.
    uint8_t drop[4096];
    while (recv(g_dev, drop, sizeof drop, 0) > 0) {
    }
    cm_rep_t *c = ipsc_client_rep();
    int ticks = 0;
    while (c && scmcrio(REPIO_WAITRECV, c, drop, &(ticks = 0)) == 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::isolate_network();
    fuzz::quiet();
    fuzz::temp_root();
    int dev_port = 0;
    g_dev = fuzz::bound_udp(&dev_port, SOCK_NONBLOCK);
    g_peer_port = fuzz::free_udp_port();
    fuzz::manager_endpoint(fuzz::free_udp_port(), g_peer_port);
    g_client_port = fuzz::free_udp_port();
    setenv("KLIVM_IPSCPORT", std::to_string(g_client_port).c_str(), 1);
    int32_t unit = -1;
    std::string name = "IPCMD-127.0.0.1-" + std::to_string(dev_port);
    cfg_saddr_t *to = ip_scsi_open(name.c_str(), &unit);
    if (!to) {
        fprintf(stderr, "fuzz: IP command device\n");
        _exit(2);
    }
    g_to = *to;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        answer(data[0], data + 1, size - 1);
    else
        service(data[0], data + 1, size - 1);
    return 0;
}
