// The walk of a port scan over its addresses, which the port scan of arrscan
// (dspscan.cpp) and the guard scan of arrguardscan (guardview.cpp) share.
#pragma once
#include "access/klivpprc.h"
#include "display/dspopt.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/hostmap.h"

// Every target and LUN of the scan: the target of -target, or 0 up to
// max_target; in each the LUN of -lun, or 0 up to max_lun (both bounds read
// again after every address, since the reply of a port's first address sets
// them). visit(target, lun) returns 0 to go on, or a negative result that
// ends the walk as its own. A LUN without a target is refused (-8, logged).
template <class Visit>
int dsp_each_address(const char *cmd, const dspopt_t *o, Visit visit) {
    const uint32_t f = o->flags;
    if ((f & DSPF_LUN) && !(f & DSPF_TARGET)) {
        log_printf("[%s] When LUN# is specified, need target ID.\n", cmd);
        return EX_OPTINV;
    }
    int target = (f & DSPF_TARGET) ? o->target : 0;
    do {
        int lun = (f & DSPF_LUN) ? o->lun : 0;
        do {
            const int rc = visit(target, lun);
            if (rc < 0) return rc;
            lun++;
        } while (!(f & DSPF_LUN) && lun <= o->max_lun);
        target++;
    } while (!(f & DSPF_TARGET) && target <= o->max_target);
    return 0;
}

// The position of an address on its port: the LUN, plus 8 x the target on a
// loop address whose Fibre conversion gives no target ID. The scan bounds
// are taken from the reply at position 0.
inline int dsp_address_position(int alpa, int target, int lun) {
    if (alpa != 0 && alpa != 255) {
        const fc_conv_t *e = fc_entry_current(alpa);
        if (e && e->t == FC_NO_TARGET) return lun + 8 * target;
    }
    return lun;
}
