// vpwatch: the pair events of the manager's monitor (status changes and
// I/O errors of the pairs it watches, of the command's copy kind), read
// with one L_RDEVT event read and its further replies, one line per event.
// The exit code is the number of events listed.
#include <cstdio>

#include "access/portname.h"
#include "commands/events/evtopt.h"
#include "driver/ctlmain.h"
#include "manager/rdevt.h"
#include "platform/excodes.h"
#include "requests/arrlogin.h"

namespace {

constexpr int EXIT_MAX = 127;   // exit codes of 128 and more read as errors, 256 as 0

bool listed(const evtopt_t &o, const rdevt_block_t &b) {
    if (!evt_rsrc_checked()) return true;
    // A unit outside the login records, or one without a login, takes only
    // resource groups no user could be refused (0, and 1024 or more); with a
    // login only the groups of its bitmap.
    return evt_rsrc_verdict(usr_auth_rgmap, o.auth, b.unit, b.rsrc) == 0;
}

void print_event(const evtopt_t &o, const rdevt_block_t &b, int kind) {
    const int oldst = rdevt_fence(&b), newst = rdevt_status(&b);
    const char *port = portno_to_name(b.port, b.unit);
    if (!port) port = "-";
    char lun[16];
    if (o.copy_kind & 1) snprintf(lun, sizeof lun, "%3d-%1d", b.lun, b.mun);
    else snprintf(lun, sizeof lun, "%3d  ", b.lun);
    if (kind == 1)
        ctl_say(stdout, "%-8.32s %-14.32s %-8s %2d  %s %5d...%-7s 0x%02x -> %-7s 0x%02x\n", b.grp_name, b.dev_name, port, b.target,
                lun, b.ldev, evt_status_name(oldst), oldst, evt_status_name(newst), newst);
    else
        ctl_say(stdout, "%-8.32s %-14.32s %-8s %2d  %s %5d...%-7s 0x%02x -> %-7s\n", b.grp_name, b.dev_name, port, b.target, lun,
                b.ldev, evt_status_name(oldst), oldst, "I/O error");
}

}  // namespace

int evt_monitor(const char *prog, evtopt_t *op) {
    const evtopt_t &o = *op;
    int n = 0, i = 1, kind = 0;
    rdevt_block_t b{};
    b.opcode = ((o.flags & EVF_ALLSEND) ? EVT_F_EACH : 0) | ((o.flags & EVF_RESET) ? EVT_F_CONSUME : 0) |
               ((o.flags & EVF_NOWAIT) ? EVT_F_NOWAIT : 0);
    b.copy_kind = o.copy_kind;
    int rc = cm_sndrcv(&b, 0, L_RDEVT, RDEVT_SIZE, &b);
    for (;;) {
        if (rc > 0) {
            ctl_say(stderr, "%s[%02d] : Return code error(rc = %d).\n", prog, i, rc);
            return EX_INVRCD;
        }
        if (rc < 0) {
            ctl_say(stderr, "%s[%02d] : execution error.\n", prog, i);
            return rc;
        }
        kind = rdevt_evkind(&b);
        if (kind == 0) {
            ctl_say(stdout, "No event. \n");
        } else if (kind == 1 || kind == 2) {
            const int newst = rdevt_status(&b);
            const uint32_t bit = newst > 14 ? 0x80000000u : 1u << newst;
            const bool wanted = kind == 2 || !(o.flags & EVF_STATUS) || (bit & o.stat_mask);
            if (wanted && listed(o, b)) {
                if (n % 20 == 0) ctl_say(stdout, "Group    Pair vol       Port  targ# lun#   LDEV#...Oldstat code -> Newstat code\n");
                print_event(o, b, kind);
                n++;
            }
        } else {
            ctl_say(stderr, "%s[%02d] : Return event error(event = %d).\n", prog, i, kind);
            return EX_INVRCD;
        }
        if (b.opcode == EVT_REPLY_LAST) break;
        i++;
        rc = cm_rcv(L_RDEVT, &b, RDEVT_SIZE);
    }
    if (kind == 0) return 0;
    if (n == 0) ctl_say(stderr, "No such specified status. \n");
    return n > EXIT_MAX ? EXIT_MAX : n;
}
