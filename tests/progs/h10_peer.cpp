// A small manager instance for peer-messaging tests: the peer endpoint on a
// given address, a configuration naming its remote hosts and allowed peers,
// the receiver thread, test handlers and the main loop (mgr_wait, dispatch,
// timer queue).
//
//   h10_peer --mon ADDR PORT [--host ADDR PORT]... [--allow ADDR PORT]...
//            [--nohandler TYPE]... [--all] [--send TYPE COUNT] [--cipher DEV]
//
// Request handlers (types 1..6, and 0 and 7 with --all) print
//   "REQ type=%d hdl=%08x%08x lb=%d w128=%u h88=%u"
// (the 32-bit body word at 128 and the 16-bit word at 88 as converted) and
// answer with result type * 10 and the body unchanged. Response handlers
// print "ACK type=%d hdl=%08x%08x result=%d" and release the request's traffic.
// --send sends COUNT requests of TYPE to the first --host and exits 0 when all
// are answered (1 after 10 s). Without --send it serves until SIGTERM.
// --cipher runs with encryption on (KLIVM_ENC_MODE CIPHER) and DEV as the
// configured IP command device.
// "READY" on standard output once the endpoint is up; log lines on standard
// error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "access/klivmcfg.h"
#include "instutil.h"
#include "manager/dtls_client.h"
#include "manager/klivmdc.h"
#include "manager/timer.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"

namespace {

std::set<uint64_t> g_pending;   // handles of requests sent and not yet answered
int g_acked = 0;

uint32_t rd32(const slmcmrhdr *m, int off) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(m) + off, 4);
    return v;
}
uint16_t rd16(const slmcmrhdr *m, int off) {
    uint16_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(m) + off, 2);
    return v;
}

slmcmrhdr *on_request(slmcmrhdr *m, uint64_t hdl, int lb) {
    printf("REQ type=%d hdl=%08x%08x lb=%d w128=%u h88=%u\n", m->type, (unsigned)(hdl >> 32), (unsigned)hdl, lb,
           m->length >= 76 ? rd32(m, 128) : 0u, m->length >= 36 ? rd16(m, 88) : 0u);
    fflush(stdout);
    m->result = m->type * 10;
    return m;
}

slmcmrhdr *on_response(slmcmrhdr *m, uint64_t hdl, int) {
    printf("ACK type=%d hdl=%08x%08x result=%d\n", m->type, (unsigned)(hdl >> 32), (unsigned)hdl, m->result);
    fflush(stdout);
    // The handle is a key into the pending set, never an address.
    if (g_pending.erase(hdl) == 1) {
        g_acked++;
        cmr_sndwq(hdl, 0);
    } else {
        printf("UNKNOWN hdl=%08x%08x\n", (unsigned)(hdl >> 32), (unsigned)hdl);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    dg_set_hooks(inst::to_stderr, inst::to_stderr);
    cfg_root_init();
    std::vector<cfg_saddr_t> hosts;
    std::set<int> nohandler;
    bool all = false;
    int send_type = -1, send_count = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (int took = inst::address_option(argc, argv, i, &hosts)) {
            if (took < 0) return 2;
        } else if (a == "--nohandler" && i + 1 < argc) {
            nohandler.insert(atoi(argv[++i]));
        } else if (a == "--cipher" && i + 1 < argc) {
            auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
            snprintf(e->devfile, sizeof e->devfile, "%s", argv[++i]);
            snprintf(e->cfgname, sizeof e->cfgname, "%s", argv[i]);
            cmddev_append(e);
            get_cfgroot()->enc_mode[0] = 1;
            dtls_install();
            if (openssl_dll() != 0) return 3;
        } else if (a == "--all") {
            all = true;
        } else if (a == "--send" && i + 2 < argc) {
            send_type = atoi(argv[i + 1]);
            send_count = atoi(argv[i + 2]);
            i += 2;
        } else {
            fprintf(stderr, "usage: see the source\n");
            return 2;
        }
    }
    inst::stop_on_signals();
    scmcinit();
    tm_init();
    if (cmr_repcre() < 0) return 3;
    for (int t = all ? 0 : 1; t <= (all ? 7 : 6); t++)
        if (!nohandler.count(t)) cmr_entf(t, on_request, on_response);
    std::thread rx([] { cmr_recv(1); });
    printf("READY\n");
    fflush(stdout);

    static uint8_t bufs[64][RM_HDR_SIZE + 128];
    if (send_type >= 0) {
        if (hosts.empty() || send_count > 64) return 2;
        for (int i = 0; i < send_count; i++) {
            memset(bufs[i], 0, sizeof bufs[i]);
            uint32_t w = 1000 + i;
            memcpy(bufs[i] + 128, &w, 4);
            uint64_t hdl = cmr_newhdl();
            g_pending.insert(hdl);
            if (cmr_snd(bufs[i], hdl, send_type, sizeof bufs[i], &hosts[0]) < 0) return 4;
        }
    }
    tm_stamp_t start;
    tm_stamp(&start);
    int next = 200;
    int rc = 0;
    while (!inst::g_stop) {
        int w = mgr_wait(next);
        if (w == 2) cmr_recv(0);
        next = tm_expire();
        if (send_type >= 0 && g_acked == send_count) break;
        if (send_type >= 0 && tm_elapsed(&start) > 1000) {
            rc = 1;
            break;
        }
    }
    cmr_repclose();
    rx.join();
    cmr_repfree();
    printf("END acked=%d sndcnt=%d\n", g_acked, cmr_sndcnt());
    return rc;
}
