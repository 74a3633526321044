// vpcurcheck: the pair state of every volume of the group (or of one pair
// volume) through L_RDEVT EVT_STATUS, one reply per volume, and each volume
// whose data cannot be guaranteed to be current listed with its verdict.
// The takeover sequence runs the same check with the relaxed rule for
// asynchronous pairs.
#include <cstdio>
#include <cstring>

#include "access/portname.h"
#include "commands/events/evtopt.h"
#include "driver/ctlmain.h"
#include "manager/rdevt.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"

namespace {

// Byte offset into the reply block, used as an index on a uint8_t pointer; it is not a bit number.
constexpr int RDEVT_ATTR_BITS = 262;   // further attribute bits of a reply

enum : int { V_NONE = 0, V_SMPL = 1, V_PVOL = 2, V_INCONSISTENT = 3, V_ANALYZED = 4, V_SUSPECTED = 5 };
// Indexed by the V_ codes, so both lists must keep the same order. The empty entry for V_NONE is
// never printed, since those volumes are skipped.
const char *const VERDICT[] = {"", "confirmed", "confirmed", "Inconsistent", "Analyzed", "Suspected"};

enum : int { F_NEVER, F_STATUS, F_DATA, F_ASYNC };
// Codes of 10 and more fold onto the plain ones: 14 becomes 4 and reads as F_ASYNC, 11 reads as
// F_STATUS. Any code left over, such as 2, counts as F_DATA.
int fence_class(int code) {
    const int f = code >= 10 ? code - 10 : code;
    return f == 0 ? F_NEVER : f == 1 ? F_STATUS : f == 4 ? F_ASYNC : F_DATA;
}

// The attribute decides first, so status and fence matter only when it is neither 1 nor 2. The
// cases are row numbers of pairstat_table, not status bits; reordering that table changes the
// verdicts. A status without a row ends in the default, V_SUSPECTED.
int verdict(int attr, int status_bit, int fence, bool relaxed) {
    if (attr == 1) return V_SMPL;
    if (attr == 2) return V_PVOL;
    const int row = pairstat_index_by_bit(pairstat_table, status_bit);
    const int fc = fence_class(fence);
    switch (row) {
    case 1: return V_INCONSISTENT;
    case 2:
        if (fc == F_NEVER) return V_ANALYZED;
        if (fc == F_ASYNC) return relaxed ? V_NONE : V_ANALYZED;
        return V_NONE;
    case 3: return V_SUSPECTED;
    case 4:
    case 6:
        // For row 4, fence 14 gives V_SUSPECTED in the plain check but V_NONE in the relaxed one,
        // while fence 1 gives V_SUSPECTED in both.
        if (fc == F_ASYNC) return relaxed ? V_NONE : V_SUSPECTED;
        if (fc == F_DATA) return V_NONE;
        return V_SUSPECTED;
    default: return V_SUSPECTED;
    }
}

}  // namespace

int evt_curchk(const char *prog, evtopt_t *op, int relaxed) {
    evtopt_t &o = *op;
    int v = 0, n = 0, rc = 0;
    rdevt_block_t b{};
    for (;;) {
        // The reply overwrites the request block, so these fields are set again on every pass.
        b.opcode = EVT_STATUS;
        b.copy_kind = o.copy_kind;
        snprintf(b.grp_name, sizeof b.grp_name, "%s", o.group);
        memset(b.dev_name, 0, sizeof b.dev_name);
        if (o.target_kind != 1) snprintf(b.dev_name, sizeof b.dev_name, "%.31s", o.device);
        rc = evt_reply(prog, cm_sndrcv(&b, 0, L_RDEVT, RDEVT_SIZE, &b));
        // The reply with more at 0 only ends the listing; it is not judged as a volume.
        if (rc != 0 || b.more == 0) break;
        o.rep_vattr2 = reinterpret_cast<const uint8_t *>(&b)[RDEVT_ATTR_BITS];
        const int fence = rdevt_fence(&b), status = rdevt_status(&b), attr = rdevt_attr(&b);
        const int vd = verdict(attr, status, fence, relaxed != 0);
        if (vd == V_NONE) continue;
        v = EX_VOLCUR;
        if (n == 0) {
            ctl_say(stderr, "%s : Volume currency error.\n", prog);
            log_printf("%s : Volume currency error.\n", prog);
        }
        // n counts listed volumes only, so the heading returns before the 1st, 21st and 41st line.
        if (n % 20 == 0) {
            const char *h = "Group    Pair vol       Port  targ# lun# LDEV#...P/S   Status Fence  To be...\n";
            ctl_say(stdout, "%s", h);
            log_printf_raw("%s", h);
        }
        const char *ps = vd == V_SMPL ? "SMPL" : vd == V_PVOL ? "P-VOL" : "S-VOL";
        const char *st = vd == V_SMPL ? "..." : evt_status_name(status);
        const char *fn = vd == V_SMPL ? "..." : evt_fence_name(fence);
        const char *port = portno_to_name(b.port, b.unit);
        char line[256];
        snprintf(line, sizeof line, "%-8.32s %-14.32s %-8s %2d  %3d %5d...%-5s %-6s %-6s %-10s\n", b.grp_name, b.dev_name,
                 port ? port : "-", b.target, b.lun, b.ldev, ps, st, fn, VERDICT[vd]);
        ctl_say(stdout, "%s", line);
        log_printf_raw("%s", line);
        n++;
    }
    // A failed exchange keeps its own code, even when volumes were already listed.
    if (rc == 0 && v == EX_VOLCUR) rc = EX_VOLCUR;
    if (rc == 0) ctl_say(stdout, "%s : Currency check done.\n", prog);
    return rc;
}
