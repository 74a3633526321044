// The peer datagram path: bytes received on the manager's endpoint go
// through its length checks, the receiver thread, the dispatcher's family,
// sender and type checks and byte-order conversion to the handlers (the
// R_SC_COMMAND service among them). Each input is one datagram from a
// configured peer, followed by a marker datagram whose handling ends the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "access/cfgfile.h"
#include "platform/instenv.h"
#include "access/klivmcfg.h"
#include "fuzzutil.h"
#include "mgrfixture.h"
#include "manager/ipcmdsvc.h"
#include "manager/klivmdc.h"
#include "manager/timer.h"
#include "platform/udpep.h"

namespace {

int g_mgr_port = 0;                        // the manager's endpoint
constexpr uint32_t MARK_HI = 0x4d41524b;   // the marker's handle
int g_peer = -1;
uint32_t g_mark = 0;
bool g_marked = false;

slmcmrhdr *on_request(slmcmrhdr *msg, uint64_t hdl, int) {
    if ((hdl >> 32) == MARK_HI && (uint32_t)hdl == g_mark) {
        g_marked = true;
        return nullptr;
    }
    return msg;   // answered as it came
}
slmcmrhdr *on_response(slmcmrhdr *, uint64_t, int) { return nullptr; }

void send_to_mgr(const void *buf, size_t n) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons((uint16_t)g_mgr_port);
    sendto(g_peer, buf, n, 0, reinterpret_cast<sockaddr *>(&in), sizeof in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::isolate_network();
    fuzz::quiet();
    fuzz::temp_root();
    // The peer's socket first: the configuration names its port.
    int peer_port = 0;
    g_peer = fuzz::bound_udp(&peer_port, SOCK_NONBLOCK);
    g_mgr_port = fuzz::free_udp_port();
    fuzz::manager_endpoint(g_mgr_port, peer_port);
    for (int t = 0; t <= 7; t++)
        if (t != R_SC_COMMAND) cmr_entf(t, on_request, on_response);
    std::thread([] { cmr_recv(1); }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > RM_MSG_MAX + 64) return 0;
    send_to_mgr(data, size);
    // The marker: a type-5 request of this host whose handle ends the run.
    alignas(8) uint8_t mark[RM_HDR_SIZE] = {};
    slmcmrhdr *h = reinterpret_cast<slmcmrhdr *>(mark);
    h->sender.family = CFG_AF_INET;
    h->type = 5;
    h->hdl_hi = MARK_HI;
    h->hdl_lo = ++g_mark;
    h->length = 0;
    g_marked = false;
    send_to_mgr(mark, sizeof mark);
    for (int i = 0; !g_marked; i++) {
        if (i > 500) {
            fprintf(stderr, "fuzz: the marker was never handled\n");
            __builtin_trap();
        }
        int w = mgr_wait(10);
        if (w == 2) cmr_recv(0);
        tm_expire();
    }
    // Drop the answers.
    uint8_t buf[4096];
    while (recv(g_peer, buf, sizeof buf, 0) > 0) {
    }
    return 0;
}
