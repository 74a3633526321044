// The local-copy splits: the error-suspend split (-E), the split (with or
// without -C, and the split half of vpcreate -split) and the split of the
// cascaded local copy behind the group's remote volume.
#include <cstring>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "commands/operations/pairop.h"
#include "commands/operations/popcommon.h"
#include "platform/klivdg.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/jnlreq.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"

using namespace pop;

namespace {

// Takes the command name as its one argument. lrep_device has its own wording, since it also
// serves the create form.
const char *const MIGRATION = "[%s] vpsplit (except for vpsplit -S) is not allowed in DataRelocator(Drifting Move).\n";

// The local steps shared by the local-copy splits.
int local_part(grpctx_t *g, int i) {
    // Each check runs only while rc is still 0, so the first failure is the code returned and
    // later checks don't see a volume that failed an earlier one.
    mu_rule(g, i, false);
    int rc = read_local(g, i, false);
    if (rc == 0) rc = check_local_muno(g, i);
    if (rc == 0) rc = check_local_ctgid(g, i);
    return rc;
}

// Called after local_part, once local_only has left the device undecided.
int remote_part(grpctx_t *g, int i) {
    int rc = read_remote(g, i, false);
    if (rc == 0) rc = check_remote_muno(g, i);
    if (rc == 0) rc = check_remote_ctgid(g, i);
    return rc;
}

// The collect switch of the local-copy splits on a side.
void lrep_collect(grpctx_t *g, int i, bool remote) {
    const pairvol_t &pv = g->devs[i];
    const uint8_t type = remote ? pv.r_ctg_flags : pv.l_ctg_flags;
    const uint8_t exempt = remote ? pv.r_exempt : pv.l_exempt;
    // Collecting is switched on when the group type has the async bit, bit 0 of copy_kind is set
    // and the EXEMPT_SPLIT bit of the side's exemption mask is clear. This function never switches
    // it off, so one qualifying device turns it on for those that follow; the handler clears it
    // after the pass.
    if (!g->collect && (type & TYPE_ASYNC) && (pv.copy_kind & 1) && !(exempt & (1u << EXEMPT_SPLIT))) g->collect = 1;
}

// The local-only form of the splits: 1 when the local decision stands for
// the device (result in *rc).
bool local_only(grpctx_t *g, int i, bool esusp, int *rc) {
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const int r = pv.l_status, la = pv.l_attr;
    // Without POPT_LOCAL the caller must go on to the remote side, and *rc is left untouched. In
    // every other case the result is final, even when it is 0 for a pair that was already
    // suspended.
    if (!(g->opt->flags & POPT_LOCAL)) return false;
    if (migrating(pv, false)) {
        log_printf(MIGRATION, cmd);
        *rc = EX_UNWOPT;
    } else if (r == ST_SMPL) {
        log_printf("[%s] local volume of %s is SIMPLEX though local vpsplit is selected.\n", cmd, pv.dev_name);
        *rc = EX_INVVOL;
    } else if (la == 1) {
        log_printf("[%s] local volume of %s is SVOL though local vpsplit is selected.\n", cmd, pv.dev_name);
        *rc = EX_INVVOL;
    } else if (r == ST_COPY || r == ST_PAIR || (esusp && r == ST_PSUS)) {
        // The two forms part here. An error suspend sends its request without touching the collect
        // switch or the side mark, and it accepts PSUS as a starting state; the plain split treats
        // PSUS as done.
        if (!esusp) {
            lrep_collect(g, i, false);
            g->ctqm_checked = 1;
        }
        *rc = req_susppair(g, i);
    } else if (r == ST_PSUE || (!esusp && r == ST_PSUS)) {
        *rc = 0;
    } else {
        log_printf("[%s] local status of %s is not for vpsplit.\n", cmd, pv.dev_name);
        *rc = EX_INVSTP;
    }
    return true;
}

// Suspends one pair with error from whichever side holds the P-VOL. The local-only decision comes
// before any remote read, so with POPT_LOCAL the remote volume is not consulted.
int esusp_device(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    int rc = local_part(g, i);
    if (rc != 0) return rc;
    if (local_only(g, i, true, &rc)) return rc;
    if ((rc = remote_part(g, i)) != 0) return rc;
    if ((rc = common_remote(g, i)) != 0) return rc;
    const int r = pv.l_status, la = pv.l_attr, G = pv.r_status, ra = pv.r_attr;
    if (migrating(pv, false) || migrating(pv, true)) {
        log_printf(MIGRATION, cmd);
        return EX_UNWOPT;
    }
    // A P-VOL already in PSUE is the wanted result. As this precedes the simplex tests, a local
    // P-VOL in PSUE returns 0 even if the remote volume is simplex.
    if ((la == 0 && r == ST_PSUE) || (ra == 0 && G == ST_PSUE)) return 0;
    if (r == ST_SMPL) {
        log_printf("[%s] local voltype is SIMPLEX: devname %s\n", cmd, pv.dev_name);
        return EX_INVSTP;
    }
    if (G == ST_SMPL) {
        log_printf("[%s] remote voltype is SIMPLEX: devname %s\n", cmd, pv.dev_name);
        return EX_INVSTP;
    }
    auto live = [](int s) { return s == ST_COPY || s == ST_PAIR || s == ST_PSUS; };
    // A PSUE found here belongs to a side that is not the P-VOL, because the P-VOL case has
    // returned above. What remains must have exactly one P-VOL, in COPY, PAIR or PSUS.
    if (la == ra || r == ST_PSUE || r == ST_PDUB || G == ST_PSUE || G == ST_PDUB || !((la == 0 && live(r)) || (ra == 0 && live(G)))) {
        status_report(g, i);
        return EX_INVSTP;
    }
    // The test above leaves ra == 0 whenever la is not 0, so the else branch does reach the P-VOL.
    return la == 0 ? req_susppair(g, i) : req_susppair_remote(g, i);
}

// The pool check of the create-and-split path.
int split_pool_check(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    // The pool matters only if snap_unattached holds for a volume on either side.
    if (!snap_unattached(pv.l_ldev_blk) && !snap_unattached(pv.r_ldev_blk)) return 0;
    static pairvol_t scratch;
    // The scratch record is static and keeps the previous call's contents, so it is cleared before
    // each query. Using it leaves the device's own record in g->devs untouched.
    memset(&scratch, 0, sizeof scratch);
    int rc = req_getpoolinfo(&scratch, g->opt->pool_id, pv.l_unit, g->cmd_name);
    if (rc != 0) return rc;
    poolinfo_t pool;
    poolinfo_decode(scratch.l_pool_blk, &pool);
    // A threshold of 0 switches the test off. Usage equal to the threshold still passes: 80
    // against 80 is accepted, 81 against 80 gives EX_ENOPOL.
    if (pool.high != 0 && pool.use > pool.high) {
        log_printf("[%s] VK POOL is not enough to execute vpcreate -pid.: Used:%d%% > HWM:%d%%\n", g->cmd_name, pool.use, pool.high);
        return EX_ENOPOL;
    }
    return 0;
}

// Serves both the plain split and the create-and-split form, told apart by POPT_VOLSIDE. An
// existing pair is split on its P-VOL side; in the create form, simplex volumes go on to the pool,
// size and MU# checks.
int lrep_device(grpctx_t *g, int i) {
    pairopt_t *o = opt_of(g);
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const bool create_split = o->flags & POPT_VOLSIDE;
    int rc = local_part(g, i);
    if (rc != 0) return rc;
    if (local_only(g, i, false, &rc)) return rc;
    if ((rc = remote_part(g, i)) != 0) return rc;
    if (create_split && (rc = resolve_ldevgrp(g)) != 0) return rc;
    if ((rc = common_remote(g, i)) != 0) return rc;
    const int r = pv.l_status, la = pv.l_attr, G = pv.r_status, ra = pv.r_attr;
    if (migrating(pv, false) || migrating(pv, true)) {
        log_printf("[%s] vpsplit (except for vpsplit -S) and vpcreate -split are not allowed in DataRelocator(Drifting Move).\n", cmd);
        return EX_UNWOPT;
    }
    // A suspended P-VOL finishes a plain split. The create form also wants the other side paired:
    // local PSUS with a simplex remote is refused, while PSUS with SSUS returns 0.
    if ((la == 0 && (r == ST_PSUS || r == ST_PSUE)) || (ra == 0 && (G == ST_PSUS || G == ST_PSUE))) {
        if (!create_split) return 0;
        if (la == 0 && r != ST_SMPL && G == ST_SMPL) {
            log_printf("[%s] : devname(%s) is PSUS-SMPL, and not for vpcreate -split.\n", cmd, pv.dev_name);
            return EX_INVSTP;
        }
        if (ra == 0 && G != ST_SMPL && r == ST_SMPL) {
            log_printf("[%s] : devname(%s) is SMPL-PSUS, and not for vpcreate -split.\n", cmd, pv.dev_name);
            return EX_INVSTP;
        }
        return 0;
    }
    // PDUB on either side is refused, as is PSUE on a side that is not the P-VOL.
    if (r == ST_PSUE || r == ST_PDUB || G == ST_PSUE || G == ST_PDUB) {
        status_report(g, i);
        return EX_INVSTP;
    }
    if ((la == 0 && (r == ST_COPY || r == ST_PAIR)) || (ra == 0 && (G == ST_COPY || G == ST_PAIR))) {
        // The enclosing test needs a P-VOL on at least one side, so equal types here mean two
        // P-VOLs, which is why the message can name the type outright.
        if (la == ra) {
            log_printf("[%s] %s has same voltype(%s) between local and remote.\n", cmd, pv.dev_name, "P-VOL");
            return EX_INVSTP;
        }
        // The mark set to 1 lets pairop_lrep_split look at the local CTQM flag afterwards.
        if (la == 0 && (r == ST_COPY || r == ST_PAIR)) {
            lrep_collect(g, i, false);
            g->ctqm_checked = 1;
            return req_susppair(g, i);
        }
        lrep_collect(g, i, true);
        return req_susppair_remote(g, i);
    }
    // vol_side names the side that is to hold the P-VOL, 1 for local and 2 for remote, and that
    // side must still be simplex.
    if (create_split && ((r == ST_SMPL && o->vol_side == 1) || (G == ST_SMPL && o->vol_side == 2))) {
        if ((rc = split_pool_check(g, i)) != 0) return rc;
        if ((rc = check_volume_size(g, i)) != 0) return rc;
        // Set only once the pool and size checks have passed, and before the request goes out. It
        // stays set in the shared options for later devices.
        o->flags |= POPT_PACE;
        if (o->vol_side == 1) {
            // The MU# on the S-VOL side must be 0, while the P-VOL side may have another. With
            // vol_side 1, l_mu 2 and r_mu 0 pass, but r_mu 1 gives EX_INVMUN. For vol_side 2 the
            // roles swap and l_mu is tested.
            if (pv.r_mu != 0) {
                log_printf("[%s] : MU#s must be a pair of valid values in the mode.(devname:%s,P-MU#:%d,S-MU#:%d)\n", cmd,
                           pv.dev_name, pv.l_mu, pv.r_mu);
                return EX_INVMUN;
            }
            return req_susppair(g, i);
        }
        if (pv.l_mu != 0) {
            log_printf("[%s] : MU#s must be a pair of vaild values in the mode.(devname:%s,P-MU#:%d,S-MU#:%d)\n", cmd,
                       pv.dev_name, pv.r_mu, pv.l_mu);
            return EX_INVMUN;
        }
        return req_susppair_remote(g, i);
    }
    // Catches what no rule above accepted, such as two simplex volumes without the create form.
    status_report(g, i);
    return EX_INVSTP;
}

// A device of a cascaded local-copy split: its remote pair read and checked;
// one in COPY or PAIR split there.
int lrep_split_casc_device(grpctx_t *g, int i) {
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    int rc = read_cascade(g, i, true);
    if (rc != 0) return rc;
    const int G = pv.r_status, ra = pv.r_attr;
    // Only the remote side is tested for migration, as the cascaded pair is the one behind the
    // remote volume.
    if (migrating(pv, true)) {
        log_printf(MIGRATION, cmd);
        rc = EX_UNWOPT;
    } else if (G == ST_SMPL) {
        log_printf("[%s] remote volume of %s is SIMPLEX though cascaded vpsplit is selected.\n", cmd, dev);
        rc = EX_INVVOL;
    } else if (ra == 1) {
        log_printf("[%s] remote volume of %s is SVOL though cascaded vpsplit is selected.\n", cmd, dev);
        rc = EX_INVVOL;
    } else if (G == ST_COPY || G == ST_PAIR) {
        lrep_collect(g, i, true);
        rc = req_susppair_remote(g, i);
    } else if (G != ST_PSUS && G != ST_PSUE) {
        // PSUS and PSUE match no branch and keep rc at 0, so a pair already suspended counts as
        // split and gets no request.
        log_printf("[%s] remote status of %s is not for cascaded vpsplit.\n", cmd, dev);
        rc = EX_INVSTP;
    }
    return rc;
}

}  // namespace

// No collecting and no wait follow the pass, so success means the requests were accepted, not that
// the pairs have reached PSUE.
int pairop_esusp_split(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    return device_pass(cmd, opt, cg, esusp_device);
}

int pairop_lrep_split(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = device_pass(cmd, opt, cg, lrep_device);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    const pairvol_t &d0 = g->devs[0];
    // Device 0's CTQM flag, taken from the side named by the mark, chooses between one request per
    // unit and one for the whole group.
    if (g->collect && (g->ctqm_checked == 1 ? d0.l_ctqm : d0.r_ctqm)) {
        g->collect = 0;
        // The unit lists are circular with the head as sentinel, so an empty list ends at once.
        // The rc test stops at the first failure and also keeps the remote list from starting
        // after a local one.
        for (unit_node_t *n = g->l_units.next; n != &g->l_units && rc == 0; n = n->next)
            if (n->rep_taken) rc = req_susppair(g, n->dev_index);
        for (unit_node_t *n = g->r_units.next; n != &g->r_units && rc == 0; n = n->next)
            if (n->rep_taken) rc = req_susppair_remote(g, n->dev_index);
    } else if (g->collect && g->rep_set) {
        g->collect = 0;
        const int r = g->rep_index;
        // A representative whose local volume is the S-VOL has its P-VOL on the remote side, where
        // the split must be issued.
        rc = g->devs[r].l_attr == 1 ? req_susppair_remote(g, r) : req_susppair(g, r);
    }
    if (rc == 0 && (g->rep_set || g->split_sent)) rc = wait_pair_transition(g, ST_PSUS, ST_COPY);
    return rc;
}

int pairop_lrep_split_casc(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = device_pass(cmd, opt, cg, lrep_split_casc_device);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    if (g->collect && g->rep_set) {
        g->collect = 0;
        rc = req_susppair_remote(g, g->rep_index);
    }
    // The device function does not set the mark, so it is put on the remote side here, ahead of
    // the wait.
    g->ctqm_checked = 0;
    if (rc == 0 && (g->rep_set || g->split_sent)) rc = wait_pair_transition(g, ST_PSUS, ST_COPY);
    return rc;
}
