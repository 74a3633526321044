// The guard set of arrguardset.
#include "commands/guard/guardset.h"

#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/capreq.h"
#include "requests/grpctx.h"
#include "requests/guardreq.h"
#include "requests/pairqry.h"
#include "requests/pairrec.h"

namespace {

// Writes guard attributes, or a capacity change, to the devices that an option record selects.
// guard_set lets one command type through to guard_set_group, which builds the group context and
// then, device by device, reads the LDEV reply, reads the guard data, tests both and sends one
// write request. Any nonzero result ends the loop, and the context is released after it whatever
// the outcome.
constexpr int CMD_GUARDSET = 4;
constexpr uint8_t GUARD_GROW = 1, GUARD_SHRINK = 2;

}  // namespace

int guard_set_group(const char *cmd, pairopt_t *opt) {
    grpctx_t *ctx = nullptr;
    int rc = l_rdcfg(&ctx, opt, cmd);
    if (rc < 0) {
        free_grpctx(ctx);
        return rc;
    }
    // Only the low two bits choose grow (1) or shrink (2): a guard_type of 5 gives cap 1. With cap
    // 0 or 3 the attribute write further down is used, even when POPT_GUARD is set.
    const uint8_t cap = opt->guard_type & 3;
    const bool capacity = (opt->flags & POPT_GUARD) && (cap == GUARD_GROW || cap == GUARD_SHRINK);
    for (int i = 0; i < ctx->dev_count && rc == 0; i++) {
        pairvol_t &pv = ctx->devs[i];
        if ((rc = req_getldev(ctx, i)) < 0) break;
        getldev_reply_t g;
        uint8_t blk[CMDBLK_SIZE] = {};
        pv.l_ldev_blk.store(blk);
        getldev_decode(blk, &g);
        if (g.ldev_count == 0) {
            log_printf("[%s] local: devname(%s) is not defined any DISKs.\n", cmd, pv.dev_name);
            rc = EX_ENLDEV;
            break;
        }
        if ((rc = req_getharddata(ctx, i)) < 0) break;
        if (pv.l_ldev_masked) {
            log_printf("[%s] local: no permission of devname(%s)\n", cmd, pv.dev_name);
            rc = EX_ENPERM;
            break;
        }
        if (capacity) {
            if (g.ext_kind != GETLDEV_EXT_THIN) {
                log_printf("[%s] : the specified LU doesn't have VxP property.\n", cmd);
                rc = EX_INVVOL;
                break;
            }
            rc = req_set_lun_hst_capacity_ent(ctx, i);
        } else {
            rc = req_setharddata(ctx, i);
            if (rc == EX_ERANGE) log_printf("[%s] Block check is enabled, but blksize is 0.(%s)\n", cmd, pv.dev_name);
        }
    }
    free_grpctx(ctx);
    return rc;
}

int guard_set(const char *cmd, pairopt_t *opt) {
    return opt->cmd_type == CMD_GUARDSET ? guard_set_group(cmd, opt) : EX_UNWCMD;
}
