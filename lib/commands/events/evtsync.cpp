// vpsyncwait: wait until the S-VOL side of an asynchronous consistency
// group has committed up to a Q-marker (the one given, or the group's
// latest at the request), with one sync wait request (local type 12) that
// the manager answers when the wait ends; the outcome as a table line and
// the exit code.
#include <cstdio>
#include <cstring>

#include "commands/events/evtopt.h"
#include "driver/ctlmain.h"
#include "manager/klivmc.h"
#include "manager/waitmsg.h"

const char *evt_syncwait_heading(bool qm_count) {
    return qm_count ? "UnitID  CTGID    Q-Marker  Status    Q-Num   QM-Cnt\n" : "UnitID  CTGID    Q-Marker  Status    Q-Num\n";
}

void evt_syncwait_row(const wtsyn_block_t &b, const char *text, bool qm_count, char *out, size_t size) {
    if (!qm_count) {
        snprintf(out, size, "   %3d    %3d  %02x%08x  %-8s  %5d\n", b.unit, b.ctg, b.kind, b.target, text, b.waiters);
    } else if (b.state == SYN_DONE || b.state == SYN_TIMEOUT) {
        const int32_t left = (int32_t)(b.target - b.current);
        snprintf(out, size, "   %3d    %3d  %02x%08x  %-8s  %5d %8d\n", b.unit, b.ctg, b.kind, b.target, text, b.waiters,
                 left > 0 ? left : 0);
    } else {
        snprintf(out, size, "   %3d    %3d  %02x%08x  %-8s  %5d %8s\n", b.unit, b.ctg, b.kind, b.target, text, b.waiters,
                 "-");
    }
}

int evt_syncwait(const char *prog, evtopt_t *op) {
    const evtopt_t &o = *op;
    wtsyn_block_t b{};
    b.mode = (o.flags & EVF_QMARKER) ? 1 : 0;
    b.flags = o.copy_kind;
    snprintf(b.group, sizeof b.group, "%s", o.group);
    if (o.target_kind != 1) snprintf(b.device, sizeof b.device, "%.31s", o.device);
    b.kind_in = (uint8_t)o.qm_inc;
    b.seq_in = o.qm_seq;
    b.timeout = o.timeout;
    const int rc = evt_reply(prog, cm_sndrcv(&b, 0, L_WTSYN, WTSYN_SIZE, &b));
    if (rc != 0) return rc;
    const char *text = "DONE";
    int result = 0;
    if (o.timeout == -1) text = "NOWAIT";
    else if (b.state == SYN_TIMEOUT) text = "TIMEOUT", result = 1;
    else if (b.state == SYN_BROKEN) text = "BROKEN", result = 2;
    else if (b.state == SYN_CHANGED) text = "CHANGED", result = 3;
    ctl_say(stdout, "%s", evt_syncwait_heading(o.flags & EVF_QMCOUNT));
    char row[128];
    evt_syncwait_row(b, text, o.flags & EVF_QMCOUNT, row, sizeof row);
    ctl_say(stdout, "%s", row);
    return result;
}
