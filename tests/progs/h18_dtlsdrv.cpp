// Reads a manager configuration (KLIVM_CONF) the way the manager does, with
// the IP command-device client and its secure channel installed, then runs
// actions on the units it identified. Log and trace lines go to standard
// error (tracing on, every level).
//
//   h18_dtlsdrv ACTION...
//     cmd U OP      a command block exchange on unit U (klivwrrd_unit)
//     clock N       moves the channel's clock N seconds on
//     err U         reports an I/O error for the device of command-device line U
//     sessions      prints the DTLS sessions and whether a context exists
//     otherclose P  opens and closes another endpoint on 127.0.0.1 port P
//     close         closes the client endpoint (as the manager's end does)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivmcfgrd.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "instutil.h"
#include "manager/dtls_client.h"
#include "manager/ipcmd.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"

namespace {

std::atomic<int64_t> g_offset{0};
int64_t test_clock() { return (int64_t)time(nullptr) + g_offset.load(); }

}  // namespace

int main(int argc, char **argv) {
    dg_set_hooks(inst::to_stderr, inst::to_stderr);
    trace_ctl_t tc{};
    tc.flags = TRC_ON;
    tc.level = 15;
    trace_cat_set_all(&tc, true);
    dg_set_trace_ctl(&tc);
    scmcinit();
    ipcmd_install();
    dtls_set_clock(test_clock);
    int rc = klivm_cfg_create();
    printf("cfg rc=%d\n", rc);
    fflush(stdout);
    int last = rc == 0 ? 0 : 1;
    std::vector<std::string> a(argv + 1, argv + argc);
    for (size_t i = 0; i < a.size(); i++) {
        const std::string &act = a[i];
        if (act == "cmd" && i + 2 < a.size()) {
            pprc_cmd_t c;
            memset(&c, 0, sizeof c);
            c.unit = atoi(a[++i].c_str());
            c.opcode = (uint8_t)strtol(a[++i].c_str(), nullptr, 0);
            c.serial = -1;
            c.fctbl = -1;
            int r = klivwrrd_unit(&c, (int)sizeof c);
            printf("cmd rc=%d op=%d\n", r, c.opcode);
            last = r == 0 ? last : 1;
        } else if (act == "clock" && i + 1 < a.size()) {
            g_offset += strtol(a[++i].c_str(), nullptr, 10);
        } else if (act == "err" && i + 1 < a.size()) {
            // What the client reports after an I/O that ended in neither good
            // nor check-condition status.
            int u = atoi(a[++i].c_str());
            cfg_root_t *root = get_cfgroot();
            cmddev_ent_t *e = root->cmddevs.next;
            for (int k = 0; k < u && e != &root->cmddevs; k++) e = e->next;
            int32_t unit = 0;
            cfg_saddr_t *to = e != &root->cmddevs ? ip_scsi_open(e->devfile, &unit) : nullptr;
            if (to) report_error(to, dtls_addrlen(to));
            printf("err %s\n", to ? "reported" : "none");
        } else if (act == "sessions") {
            int n = 0;
            for (dtls_session_t *s = session_head(); s; s = s->next) n++;
            printf("sessions n=%d ctx=%d\n", n, ssl_ctx_exists());
        } else if (act == "otherclose" && i + 1 < a.size()) {
            // Another endpoint of this process (a peer endpoint) opened and closed.
            cm_rep_t rep;
            cfg_saddr_t own{};
            inst::image("127.0.0.1", a[++i].c_str(), &own);
            int r = scmcrepcr(&rep, &own);
            if (r == 0) {
                scmcrclose(&rep);
                scmcrevtclose(&rep);
            }
            printf("otherclose rc=%d\n", r);
        } else if (act == "close") {
            ipsc_client_close();
            printf("closed\n");
        } else {
            fprintf(stderr, "bad action %s\n", act.c_str());
            return 2;
        }
        fflush(stdout);
    }
    return last;
}
