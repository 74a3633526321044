// The manager's requests for the remote side and its peer handlers, from a
// message's bytes as a local user or a configured peer may send them: the
// size checks and bounded names of R_CMD, L_RRDCFG and L_RQRY, the peer
// handlers of R_QRY2, R_CMD and R_RDCFG and the acknowledgements with their
// queue lookups. A configuration of one group with two devices and a remote
// host that never answers; the queue clock is a counter that runs every
// entry out, so each input leaves the queue empty. Datagram lengths are as
// the peer transport hands them over (the header's length is the bytes
// received less the header).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "access/klivmcfg.h"
#include "grpfixture.h"
#include "manager/klivmc.h"
#include "manager/klivmdc.h"
#include "manager/klivmpeer.h"

namespace {

int g_now = 0;
int now_ticks() { return g_now; }

cfg_rhost_t *host(int port) {
    auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));
    h->addr.family = CFG_AF_INET;
    h->addr.port = (uint16_t)((port >> 8) | ((port & 0xFF) << 8));
    h->addr.addr4[0] = 127;
    h->addr.addr4[3] = 1;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::isolate_network();
    fuzz::one_group(3);
    int st = 0;
    cfg_add_rhost("grp", host(31009), &st);
    klivm_rq_set_test_clock(now_ticks);
    klivm_rq_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    alignas(8) unsigned char buf[CM_MSG_MAX] = {};
    size_t n = size - 1 < sizeof buf ? size - 1 : sizeof buf;
    memcpy(buf, data + 1, n);
    cm_msghdr_t *m = reinterpret_cast<cm_msghdr_t *>(buf);
    slmcmrhdr *h = reinterpret_cast<slmcmrhdr *>(buf);
    const int sel = data[0] % 9;
    if (sel >= 3) {
        if (n < (size_t)RM_HDR_SIZE) return 0;
        h->length = (int32_t)(n - RM_HDR_SIZE);
    }
    // The dispatcher hands each handler its own type.
    static const int kType[9] = {0, 0, 0, 2, 3, 4, 10, 11, 12};
    if (sel >= 3) h->type = kType[sel];
    const uint64_t hdl = ((uint64_t)h->hdl_hi << 32) | h->hdl_lo;
    const int lb = data[0] >= 128;
    switch (sel) {
    case 0: klivm_r_cmd(m, m->sel); break;
    case 1: klivm_l_rrdcfg(m, m->sel); break;
    case 2: klivm_l_rqry(m, m->sel); break;
    case 3: klivm_r_qry2_req(h, hdl, lb); break;
    case 4: klivm_r_cmd_req(h, hdl, lb); break;
    case 5: klivm_r_rdcfg_req(h, hdl, lb); break;
    case 6: klivm_r_qry2_ack(h, hdl, lb); break;
    case 7: klivm_r_cmd_ack(h, hdl, lb); break;
    default: klivm_r_rdcfg_ack(h, hdl, lb); break;
    }
    // Every entry times out twice over: the queue is empty again.
    for (int i = 0; i < 8 && klivm_rq_count() > 0; i++) {
        g_now += 100000;
        klivremscan();
    }
    if (g_now > 1000000000) g_now = 0;   // the queue is empty: a new clock
    return 0;
}
