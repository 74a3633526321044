// A small manager instance that lends its command devices to other hosts as
// IP command devices: units opened as a manager opens them (local simulated
// devices through KLIVM_SIM, or IP command devices themselves), the peer
// endpoint, the R_SC_COMMAND service, the receiver thread and the main loop
// (mgr_wait, dispatch, timer queue).
//
//   h13_svc [-q] [-t TMOUT] [--trflimit N] --mon ADDR PORT [--allow ADDR PORT]...
//           [--host ADDR PORT]... unit DEV[,DEV...] [unit ...]
//
// Prints "unit=%d rc=%d lba=0x%x" per unit, then "READY"; log and trace
// lines (tracing on, all categories) go to standard error. -q: the trace
// settings of a production instance instead (tracing off, log lines not
// flushed one by one), for benchmarks. Serves until SIGTERM, then prints
// "END pending=%d".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "access/klivmcfg.h"
#include "access/unit.h"
#include "drvutil.h"
#include "instutil.h"
#include "manager/ipcmd.h"
#include "manager/ipcmdsvc.h"
#include "manager/klivmdc.h"
#include "manager/timer.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"

namespace {

int to_stderr_buffered(const char *text) {
    fputs(text, stderr);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    bool production = argc > 1 && strcmp(argv[1], "-q") == 0;
    if (production) {
        static char errbuf[1 << 16];
        setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);
        dg_set_hooks(to_stderr_buffered, to_stderr_buffered);
    } else {
        dg_set_hooks(inst::to_stderr, inst::to_stderr);
        trace_ctl_t tc{};
        tc.flags = TRC_ON;
        tc.level = 15;
        trace_cat_set_all(&tc, true);
        dg_set_trace_ctl(&tc);
    }
    cfg_root_init();
    cfg_root_t *root = get_cfgroot();
    drv::Units units;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-q" && i == 1) continue;
        if (int took = inst::address_option(argc, argv, i)) {
            if (took < 0) return 2;
        } else if (a == "-t" && i + 1 < argc) {
            root->tmout = atoi(argv[++i]);
        } else if (a == "--trflimit" && i + 1 < argc) {
            setenv("KLIVMTRFCTL", argv[++i], 1);
        } else if (a == "unit" && i + 1 < argc) {
            drv::add_unit(argv[++i], units);
        } else {
            fprintf(stderr, "usage: see the source\n");
            return 2;
        }
    }
    inst::stop_on_signals();
    scmcinit();
    ipcmd_install();
    tm_init();
    if (drv::make_unit_table(units) != 0) return 3;
    for (size_t u = 0; u < units.size(); u++) {
        int rc = drv::open_unit(units[u]);
        printf("unit=%zu rc=%d lba=0x%x\n", u, rc, unit_get_cmdlba_idx((int)u));
    }
    if (cmr_repcre() < 0) return 4;
    if (ipcmdsvc_install() < 0) return 5;
    std::thread rx([] { cmr_recv(1); });
    printf("READY\n");
    fflush(stdout);
    int next = TM_IDLE_TICKS;
    while (!inst::g_stop) {
        // Short waits so that a stop request is seen quickly.
        int w = mgr_wait(next < 20 ? next : 20);
        if (w == 2) cmr_recv(0);
        next = tm_expire();
    }
    cmr_repclose();
    rx.join();
    cmr_repfree();
    printf("END pending=%d\n", rscmsg_count());
    rscmsg_reset();
    return 0;
}
