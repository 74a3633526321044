// The local channel's request check: a datagram sent to the manager's
// mailslot from a client socket is read with its length check, checked for
// its sender (name of a client of this instance, the socket it came from)
// and dispatched to the handlers. The first byte holds fix-ups: bit 0 writes
// the client's real name into the header, bit 1 the length that fits.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/instenv.h"
#include "fuzzutil.h"
#include "manager/klivmc.h"
#include "platform/sklivmc.h"

namespace {

int g_cli = -1;
cm_addr_t g_cliaddr{};
sockaddr_un g_mgr{};

cm_msghdr_t *echo(cm_msghdr_t *msg, int) {
    msg->rc = 0;
    return msg;
}
cm_msghdr_t *later(cm_msghdr_t *, int) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::temp_root();
    set_inst_no(-1);
    if (cm_lepcre() != 0) {
        fprintf(stderr, "fuzz: manager endpoint\n");
        _exit(2);
    }
    for (int t = 0; t < CM_NTYPES; t++) cm_entf(t, t % 3 == 2 ? later : echo);
    // A client socket named as this instance's clients are.
    g_cliaddr.kind = 1;
    snprintf(g_cliaddr.name, sizeof g_cliaddr.name, "%sfuzz", cm_client_prefix());
    sockaddr_un cli{};
    cli.sun_family = AF_UNIX;
    char cpath[CM_PATH_MAX], mpath[CM_PATH_MAX];
    if (cm_addr_path(&g_cliaddr, cpath) != 0 || cm_addr_path(&cm_lep().own, mpath) != 0 ||
        strlen(cpath) >= sizeof cli.sun_path || strlen(mpath) >= sizeof g_mgr.sun_path) {
        fprintf(stderr, "fuzz: socket paths\n");
        _exit(2);
    }
    memcpy(cli.sun_path, cpath, strlen(cpath) + 1);
    memcpy(g_mgr.sun_path, mpath, strlen(mpath) + 1);
    g_mgr.sun_family = AF_UNIX;
    g_cli = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (g_cli < 0 || bind(g_cli, reinterpret_cast<sockaddr *>(&cli), sizeof cli) != 0) {
        perror("fuzz: client socket");
        _exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > CM_MSG_MAX + 65) return 0;
    uint8_t flags = data[0];
    alignas(8) uint8_t msg[CM_MSG_MAX + 64] = {};
    size_t n = size - 1;
    memcpy(msg, data + 1, n);
    cm_msghdr_t *h = reinterpret_cast<cm_msghdr_t *>(msg);
    if ((flags & 1) && n >= sizeof(cm_addr_t)) h->sender = g_cliaddr;
    if ((flags & 2) && n >= (size_t)CM_HDR_SIZE) h->length = (int32_t)(n - CM_HDR_SIZE);
    if (sendto(g_cli, msg, n, 0, reinterpret_cast<sockaddr *>(&g_mgr), sizeof g_mgr) < 0) return 0;
    int ticks = 0;
    if (scmclio(CMIO_RDRECV, &cm_lep(), cm_msgbuf(), &ticks) == 0) {
        int zero = 0;
        cm_recv(&zero);
    }
    // Drop the answers (the hand-off keeps no count to drop).
    uint8_t buf[CM_MSG_MAX + 64];
    while (recv(g_cli, buf, sizeof buf, 0) > 0) {
    }
    return 0;
}
