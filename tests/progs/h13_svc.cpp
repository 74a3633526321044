// A small manager instance that lends its command devices to other hosts as
// IP command devices: units opened as a manager opens them (local simulated
// devices through KLIVM_SIM, or IP command devices themselves), the peer
// endpoint, the R_SC_COMMAND service, the receiver thread and the main loop
// (mgr_wait, dispatch, timer queue).
//
//   h13_svc [-t TMOUT] [--trflimit N] --mon ADDR PORT [--allow ADDR PORT]...
//           [--host ADDR PORT]... unit DEV[,DEV...] [unit ...]
//
// Prints "unit=%d rc=%d lba=0x%x" per unit, then "READY"; log and trace
// lines (tracing on, all categories) go to standard error. Serves until
// SIGTERM, then prints "END pending=%d".
#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivread.h"
#include "access/unit.h"
#include "manager/ipcmd.h"
#include "manager/ipcmdsvc.h"
#include "manager/klivmdc.h"
#include "manager/timer.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void on_term(int) { g_stop = 1; }

bool image(const char *text, const char *port, cfg_saddr_t *a) {
    *a = cfg_saddr_t{};
    a->port = htons((uint16_t)atoi(port));
    if (inet_pton(AF_INET, text, a->addr4) == 1) {
        a->family = CFG_AF_INET;
        return true;
    }
    a->family = CFG_AF_INET6;
    return inet_pton(AF_INET6, text, a->addr6) == 1;
}

int to_stderr(const char *text) {
    fputs(text, stderr);
    fflush(stderr);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    dg_set_hooks(to_stderr, to_stderr);
    trace_ctl_t tc{};
    tc.flags = TRC_ON;
    tc.level = 15;
    trace_cat_set_all(&tc, true);
    dg_set_trace_ctl(&tc);
    cfg_root_init();
    cfg_root_t *root = get_cfgroot();
    std::vector<std::vector<cmddev_ent_t *>> units;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--mon" || a == "--host" || a == "--allow") && i + 2 < argc) {
            cfg_saddr_t s;
            if (!image(argv[i + 1], argv[i + 2], &s)) {
                fprintf(stderr, "bad address %s\n", argv[i + 1]);
                return 2;
            }
            i += 2;
            if (a == "--mon") {
                root->mon_addr = s;
            } else if (a == "--host") {
                auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));   // owned by the configuration
                h->addr = s;
                int st = 0;
                cfg_add_rhost("G1", h, &st);
            } else {
                auto *e = static_cast<cfg_allow_t *>(calloc(1, sizeof(cfg_allow_t)));
                e->addr = s;
                cfg_add_allow(e);
            }
        } else if (a == "-t" && i + 1 < argc) {
            root->tmout = atoi(argv[++i]);
        } else if (a == "--trflimit" && i + 1 < argc) {
            setenv("KLIVMTRFCTL", argv[++i], 1);
        } else if (a == "unit" && i + 1 < argc) {
            std::string list = argv[++i];
            std::vector<cmddev_ent_t *> ents;
            size_t s = 0;
            while (s <= list.size()) {
                size_t e = list.find(',', s);
                if (e == std::string::npos) e = list.size();
                auto *ent = new cmddev_ent_t();
                ent->unitid = (int32_t)units.size();
                ent->port = 255;
                snprintf(ent->devfile, sizeof ent->devfile, "%s", list.substr(s, e - s).c_str());
                snprintf(ent->cfgname, sizeof ent->cfgname, "%s", list.substr(s, e - s).c_str());
                cmddev_append(ent);
                ents.push_back(ent);
                s = e + 1;
            }
            units.push_back(ents);
        } else {
            fprintf(stderr, "usage: see the source\n");
            return 2;
        }
    }
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    scmcinit();
    ipcmd_install();
    tm_init();
    root->cmddevs.unitid = (int32_t)units.size();
    if (unit_table_create((int)units.size()) != 0) return 3;
    set_cmd_unit_count((int)units.size());
    for (size_t u = 0; u < units.size(); u++) {
        int rc = -19;
        for (cmddev_ent_t *e : units[u]) {
            rc = klivread(e);
            if (rc == 0) break;
        }
        printf("unit=%zu rc=%d lba=0x%x\n", u, rc, unit_get_cmdlba_idx((int)u));
    }
    if (cmr_repcre() < 0) return 4;
    if (ipcmdsvc_install() < 0) return 5;
    std::thread rx([] { cmr_recv(1); });
    printf("READY\n");
    fflush(stdout);
    int next = TM_IDLE_TICKS;
    while (!g_stop) {
        // Short waits so that a stop request is seen quickly.
        int w = mgr_wait(next < 20 ? next : 20);
        if (w == 2) cmr_recv(0);
        next = tm_expire();
    }
    cmr_repclose();
    rx.join();
    printf("END pending=%d\n", rscmsg_count());
    rscmsg_reset();
    return 0;
}
