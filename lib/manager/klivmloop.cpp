// The manager's main loop: start-up of the services in their order, the
// handler tables of the local channel and of the peer protocol, the two
// receiver threads, and the loop that serves one message per turn, runs the
// timers and scans the peer request queue. A turn runs on the main thread,
// or, for a message that finds the loop asleep, on the receiver that read it
// (platform/evhandoff.h): one turn at a time either way.
#include "manager/klivmloop.h"
#include "manager/klivmmon.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "access/blockio.h"
#include "access/klivmcfgrd.h"
#include "manager/dgctl.h"
#include "manager/ipcmd.h"
#include "manager/ipcmdsvc.h"
#include "manager/klivmc.h"
#include "manager/klivmdc.h"
#include "manager/klivmpeer.h"
#include "manager/klivmreq.h"
#include "manager/timer.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/evtlog.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/sctl.h"
#include "platform/sklivmp.h"

namespace {

const char MODULE[] = "klivmain";

// Sizes of the peer message layouts, written to the start-up log.
constexpr int RQRY_TEST_SIZE = 300, RPPRC_CMD_SIZE = 688, RREAD_CFG_SIZE = 208, RWAIT_EVT_SIZE = 184;

constexpr int TRACE_EVERY = 200;
constexpr int FIRST_WAIT = 2;

// Signal hand-over: written by the handler, read by the main loop, which the
// handler wakes (mgr_wake).
volatile sig_atomic_t g_sig = 0;

// The receiver threads; joined at the end, before the endpoints close.
std::thread g_local_rx, g_peer_rx;

// Wakes both receivers out of their reads and waits for them to end, so
// that no thread reads an endpoint while it closes.
void stop_receivers() {
    cm_lepshut();
    cm_lep().live = 0;
    evh_end(cm_lreq_end());   // a receiver waiting for the main loop sees the end
    cmr_repclose();
    if (g_local_rx.joinable()) g_local_rx.join();
    if (g_peer_rx.joinable()) g_peer_rx.join();
}

void on_signal(int sig) {
    int saved = errno;
    if (g_sig == 0) g_sig = sig;
    mgr_wake();
    errno = saved;
}

bool reports_wanted() { return getenv("KLIVM_REST_SUPPRESS_LOG") == nullptr; }

// The loop's state, kept by whichever thread holds the loop: the wait in
// ticks and the turn count.
int g_wait = FIRST_WAIT;
int g_turn = 0;

// One turn of the loop after its wait (ev: mgr_wait's answer): the message
// in hand served, one due timer, one timed-out peer request; the next wait
// in ticks.
int run_turn(int ev) {
    if (g_turn % TRACE_EVERY == 0 && dg_tracing())
        dg_trace(6, 21, TRC_END, "[mainloop_wait] : waittime = %d0ms\n", g_wait);
    if (ev == 1) {
        int zero = 0;
        cm_recv(&zero);
    } else if (ev == 2) {
        cmr_recv(0);
    }
    g_wait = tm_expire();
    int q = klivremscan();
    if (q > 0 && q < g_wait) g_wait = q;
    g_turn = g_turn == INT_MAX ? 0 : g_turn + 1;
    return g_wait;
}

// The turns a receiver runs for its own message on an idle loop.
int local_turn() { return rep_ticks_ms(run_turn(1)); }
int peer_turn() { return rep_ticks_ms(run_turn(2)); }

void register_peer() {
    klivm_peer_register();
    mon_peer_register();
    ipcmdsvc_install();
}

void register_local() {
    cm_entf(L_QRY2, klivm_l_qry2);
    cm_entf(L_CMD, klivm_l_cmd);
    cm_entf(L_RDCFG, klivm_l_rdcfg);
    cm_entf(L_RQRY1, klivm_l_rqry);
    cm_entf(R_CMD, klivm_r_cmd);
    cm_entf(L_RRDCFG, klivm_l_rrdcfg);
    cm_entf(L_QRY1, mon_l_qry1);
    cm_entf(L_QRY1B, mon_l_qry1);
    cm_entf(L_RDEVT, mon_l_rdevt);
    cm_entf(L_WTEVT, mon_l_wtevt);
    cm_entf(L_WTSYN, mon_l_wtsyn);
    cm_entf(L_DEBUG, cm_debugf);
}

}  // namespace


int klivm_sig_install() {
    // The wake's descriptor, for a main loop that waits on a test's clock.
    if (evh_door_open() != 0) return -1;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return 0;
}

int klivm_sig_pending() { return g_sig; }

void klivm_sig_serve() {
    int sig = g_sig;
    if (sig == 0) return;
    stop_receivers();
    // Logs, closes the endpoints and the debug package, then ends the
    // process with the signal's default action.
    klivm_sighandler(sig);
}

int mainloop_wait() {
    log_printf_raw("slmcmrhdr size = %d bytes\n", (int)sizeof(slmcmrhdr));
    log_printf_raw("rqry_test size = %d bytes\n", RQRY_TEST_SIZE);
    log_printf_raw("rpprc_cmd size = %d bytes\n", RPPRC_CMD_SIZE);
    log_printf_raw("rread_cfg size = %d bytes\n", RREAD_CFG_SIZE);
    log_printf_raw("rwait_evt size = %d bytes\n", RWAIT_EVT_SIZE);
    ipv6_load();
    klivm_rq_init();
    tm_init();
    ipcmd_install();

    if (klivm_cfg_create() < 0) {
        log_printf("ERROR:klivm_cfg_create\n");
        if (reports_wanted())
            evlog_report(EVL_ERROR,
                         "[KLIVM_007] Illegal parameter values in KLIVM configuration file. Lookup KLIVM startup log "
                         "file %s\n",
                         get_klivm_logfile());
        return -1;
    }
    if (klivm_monitor_create() < 0) {
        log_printf("ERROR:klivm_monitor_create\n");
        if (reports_wanted())
            evlog_report(EVL_ERROR,
                         "[KLIVM_008] Getting KLIVM Configuration parameters is failed. Lookup KLIVM startup log file "
                         "%s\n",
                         get_klivm_logfile());
        return -1;
    }
    if (cmr_repcre() < 0) {
        log_printf("ERROR:klivm_rep_create\n");
        evlog_report(EVL_ERROR,
                     "[KLIVM_005] Could not create endpoint for remote connection. Lookup KLIVM startup log file %s\n",
                     get_klivm_logfile());
        return -1;
    }
    register_peer();
    if (cm_lepcre() < 0) {
        log_printf("ERROR:klivm_lep_create\n");
        evlog_report(EVL_ERROR,
                     "[KLIVM_005] Could not create endpoint for local connection. Lookup KLIVM startup log file %s\n",
                     get_klivm_logfile());
        cmr_repclose();
        return -1;
    }
    register_local();
    dgctl_set_io_hooks(release_all_lba, sc_set_eio);
    // Every stop (klivctl -S, a signal, the monitor's give-up) comes through
    // klivm_sig_serve: it shuts both endpoints down and joins the receivers
    // (stop_receivers) before the debug package's exit runs these hooks, which
    // then find the endpoints shut already.
    dg_set_shutdown_hooks(cmr_repclose, cm_lepshut);

    // From here on the log and trace go to the debug package's files; the
    // hooks change before any other thread can write.
    dg_set_hooks(nullptr, nullptr);
    // A request to an idle loop is served by its receiver (platform/evhandoff.h).
    evh_set_turn(cm_lreq_end(), local_turn);
    evh_set_turn(cmr_rreq_end(), peer_turn);
    try {
        g_local_rx = std::thread([] {
            int one = 1;
            cm_recv(&one);
        });
    } catch (const std::system_error &e) {
        errno = e.code().value();
        err_set_sys(MODULE, __LINE__, "_beginthreadex", "Could not start the local receiver.");
        err_report_clear();
        cmr_repclose();
        cm_lepclose();
        return -1;
    }
    try {
        g_peer_rx = std::thread([] { cmr_recv(1); });
    } catch (const std::system_error &e) {
        errno = e.code().value();
        err_set_sys(MODULE, __LINE__, "_beginthreadex", "Could not start the remote receiver.");
        err_report_clear();
        stop_receivers();
        cm_lepclose();
        return -1;
    }

    for (;;) {
        int ev = mgr_wait(g_wait);
        if (klivm_sig_pending()) klivm_sig_serve();
        run_turn(ev);
    }
}
