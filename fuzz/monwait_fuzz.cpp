// The pair monitor's kept requests, from the bytes any local user or
// configured peer may send: the instance query (local types 1 and 3, peer
// type 1 and its answer), the event wait (local type 11, peer type 5 and its
// answer) and the sync wait (local type 12), against one group of two
// devices with one remote host, a monitor built over it and no reachable
// array. After each input the timer queue's clock jumps ahead, so that kept
// waits poll, time out and are answered (to nobody) and freed.
//
// The first byte picks the handler; bit 3 writes the length that fits the
// local type into the header, so that inputs reach past the size check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "access/klivmcfg.h"
#include "grpfixture.h"
#include "manager/klivmc.h"
#include "manager/klivmdc.h"
#include "manager/klivmloop.h"
#include "manager/klivmmon.h"
#include "manager/timer.h"
#include "manager/waitmsg.h"

namespace {

// Runs on past INT_MAX within a long run, as a tick counter wraps.
unsigned g_now = 0;
int now_ticks() { return (int)g_now; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::one_group(1);
    auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));   // the configuration frees it
    h->addr.family = CFG_AF_INET;
    h->addr.port = 31002;
    h->addr.addr4[0] = 127;
    h->addr.addr4[3] = 1;
    int st = 0;
    cfg_add_rhost("grp", h, &st);
    tm_set_test_clock(now_ticks);
    tm_init();
    if (klivm_monitor_create() < 0) _exit(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    alignas(8) unsigned char buf[CM_MSG_MAX] = {};
    const size_t n = size - 1 < sizeof buf ? size - 1 : sizeof buf;
    memcpy(buf, data + 1, n);
    cm_msghdr_t *m = reinterpret_cast<cm_msghdr_t *>(buf);
    slmcmrhdr *r = reinterpret_cast<slmcmrhdr *>(buf);
    const uint64_t hdl = ((uint64_t)r->hdl_hi << 32) | r->hdl_lo;
    auto local_len = [&](int full) {
        if (pick & 8) m->length = full - CM_HDR_SIZE;
    };
    // A peer datagram's length is its size, as the endpoint checks it.
    auto peer_len = [&] { r->length = n >= (size_t)RM_HDR_SIZE ? (int32_t)(n - RM_HDR_SIZE) : 0; };
    switch (pick % 7) {
    case 0:
        local_len(QRY1_SIZE);
        m->type = (pick & 0x10) ? L_QRY1B : L_QRY1;
        mon_l_qry1(m, m->sel);
        break;
    case 1: local_len(WTEVT_SIZE); mon_l_wtevt(m, m->sel); break;
    case 2: local_len(WTSYN_SIZE); mon_l_wtsyn(m, m->sel); break;
    case 3: peer_len(); mon_r_qry1(r, hdl, pick >> 7); break;
    case 4: peer_len(); mon_r_qry1ack(r, hdl, 0); break;
    case 5: peer_len(); mon_r_wtevt(r, hdl, pick >> 7); break;
    default: peer_len(); mon_r_wtevtack(r, hdl, 0); break;
    }
    // Time passes: every kept request's timer fires in turn.
    for (int i = 0; i < 64; i++) {
        g_now += 100000u;
        if (tm_expire() == TM_IDLE_TICKS) break;
    }
    return 0;
}
