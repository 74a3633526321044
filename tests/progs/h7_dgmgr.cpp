// A manager for debug control tests: the debug package start, the local
// endpoint with the debug control handler, and the main loop's wait on the
// request event. Start-up lines go to the start-up log; once the loop runs,
// log lines go to klivm_log.txt. SIGTERM and SIGINT end it through the
// manager's signal handler. The block I/O services are stand-ins that log
// what they were asked.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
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

}  // namespace

int main() {
    dg_set_default_hooks(klivm_logwrite, klivm_logwrite);
    dg_set_hooks(klivm_logwrite, klivm_logwrite);
    if (dg_init_mgr() != 0) {
        err_report();
        printf("INITFAIL\n");
        fflush(stdout);
        klivm_logwrite(nullptr);
        return 2;
    }
    if (cm_lepcre() != 0) {
        printf("LEPFAIL\n");
        return 1;
    }
    cm_entf(L_DEBUG, cm_debugf);
    dgctl_set_io_hooks(fake_release, fake_eio);
    dg_set_shutdown_hooks(nullptr, cm_lepclose);
    osd_set_signals(klivm_sighandler, nullptr);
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
        pollfd p{cm_lreq_fd(), POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        uint64_t v;
        if (read(cm_lreq_fd(), &v, sizeof v) != (ssize_t)sizeof v) continue;
        int zero = 0;
        cm_recv(&zero);
    }
}
