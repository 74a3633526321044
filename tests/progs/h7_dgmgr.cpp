// A manager for debug control tests: the debug package start, the local
// endpoint with the debug control handler, and the main loop's wait on the
// request event. Start-up lines go to the start-up log; once the loop runs,
// log lines go to klivm_log.txt. SIGTERM and SIGINT end it through the
// manager's signal handler. The block I/O services are stand-ins that log
// what they were asked.
//
//   h7_dgmgr -c    reads the configuration at start-up (klivm_cfg_create),
//                  opens the command devices and installs the real block I/O
//                  services (release_all_lba, sc_set_eio); type 5 then runs
//                  one exchange on a unit's command device: the body is a
//                  pprc_cmd_t, handed to klivwrrd_unit; rc = its result.
#include <csignal>

#include <cstdio>
#include <cstring>
#include <thread>

#include "access/blockio.h"
#include "access/klivmcfgrd.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"

#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/klivdg.h"
#include "platform/sctl.h"
#include "platform/sklivmp.h"

namespace {

int fake_release() {
    log_printf("h7dgmgr: release_all_lba\n");
    return 0;
}

int fake_eio(int v) {
    log_printf("h7dgmgr: sc_set_eio(%d)\n", v);
    return v;
}

cm_msghdr_t *h_cmd(cm_msghdr_t *m, int) {
    if (m->length < (int)sizeof(pprc_cmd_t)) {
        m->rc = -1;
        return m;
    }
    pprc_cmd_t c;
    unsigned char *body = reinterpret_cast<unsigned char *>(m) + CM_HDR_SIZE;
    memcpy(&c, body, sizeof c);
    int rc = klivwrrd_unit(&c, (int)sizeof c);
    memcpy(body, &c, sizeof c);
    m->rc = rc < 0 ? rc : 0;
    return m;
}

}  // namespace

// A signal is noted here and handled by the main loop.
volatile sig_atomic_t g_sig = 0;
void note_signal(int sig) {
    g_sig = sig;
    evh_wake();
}

int main(int argc, char **argv) {
    bool with_cfg = argc > 1 && strcmp(argv[1], "-c") == 0;
    dg_set_default_hooks(klivm_logwrite, klivm_logwrite);
    dg_set_hooks(klivm_logwrite, klivm_logwrite);
    if (dg_init_mgr() != 0) {
        err_report();
        printf("INITFAIL\n");
        fflush(stdout);
        klivm_logwrite(nullptr);
        return 2;
    }
    if (with_cfg && klivm_cfg_create() != 0) {
        printf("CFGFAIL\n");
        fflush(stdout);
        klivm_logwrite(nullptr);
        return 3;
    }
    if (cm_lepcre() != 0) {
        printf("LEPFAIL\n");
        return 1;
    }
    cm_entf(L_DEBUG, cm_debugf);
    if (with_cfg) {
        cm_entf(L_CMD, h_cmd);
        dgctl_set_io_hooks(release_all_lba, sc_set_eio);
    } else {
        dgctl_set_io_hooks(fake_release, fake_eio);
    }
    // The receiver thread stays detached: the shutdown only shuts the
    // endpoint down under it, and the process ends with the signal.
    dg_set_shutdown_hooks(nullptr, cm_lepshut);
    osd_set_signals(note_signal, nullptr);
    std::thread rx([] {
        int one = 1;
        cm_recv(&one);
    });
    rx.detach();
    dg_set_hooks(nullptr, nullptr);
    log_printf("h7dgmgr: main loop\n");
    printf("READY %s\n", dg_ctx()->logdir);
    fflush(stdout);
    for (;;) {
        const int w = cm_lreq_wait(200);
        if (const int sig = g_sig) {
            g_sig = 0;
            klivm_sighandler(sig);
            continue;
        }
        if (w != 1) continue;
        int zero = 0;
        cm_recv(&zero);
    }
}
