// The delete handlers: both volumes to simplex (-S) or the S-VOL alone
// (-R), of the group's pairs and of the cascaded pair behind the group's
// remote volume.
#include "commands/operations/pairop.h"
#include "commands/operations/popcommon.h"
#include "commands/operations/popctqm.h"
#include "platform/klivdg.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"

using namespace pop;

namespace {

// The mark ctqm_checked records the side of the last request: 1 for local here, 0 in
// remote_delete. erase_request reads it later to pick the side for the commission's requests, so
// it must be set together with the request it describes.
int local_delete(grpctx_t *g, int i) {
    collect_test(g, i, false, EXEMPT_DELETE);
    g->ctqm_checked = 1;
    return req_erasepair(g, i);
}

int remote_delete(grpctx_t *g, int i) {
    collect_test(g, i, true, EXEMPT_DELETE);
    g->ctqm_checked = 0;
    return req_erasepair_remote(g, i);
}

// Decides one device in two stages. The local volume is read and checked first, and may settle the
// case alone; otherwise the remote volume is read and the two sides are weighed together. A return
// of 0 means that a request succeeded or that nothing was left to delete.
int delete_device(grpctx_t *g, int i) {
    pairopt_t *o = opt_of(g);
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    const pop_code_t code = o->op_code;
    mu_rule(g, i, false);
    int rc = read_local(g, i, false);
    if (rc == 0) rc = check_local_muno(g, i);
    if (rc == 0) rc = check_local_ctgid(g, i);
    if (rc != 0) return rc;
    const int Ls = pv.l_status, L = pv.l_attr;
    // A local S-VOL under -R needs no remote read. The branch then sets POPT_LOCAL in the options
    // shared by the group, so later devices are judged by their local side too: after one such
    // device, a paired local P-VOL under -R ends in EX_INVVOL.
    if ((o->flags & POPT_LOCAL) || (code == POP_DELETE_SVOL && L == 1)) {
        if (Ls == ST_SMPL) return 0;
        if ((L == 0 && code == POP_DELETE) || (L == 1 && code == POP_DELETE_SVOL)) {
            o->flags |= POPT_LOCAL;
            return local_delete(g, i);
        }
        if (L == 0 || L == 1)
            log_printf("[%s] pairstatus or voltype is not for vpsplit -l.: voltype:%s, status:%s, devname:%s\n", cmd, attr_name(L),
                       status_text(pv, false), dev);
        else log_printf("Invalid voltype: local:%x\n", L);
        return EX_INVVOL;
    }
    if ((rc = read_remote(g, i, false)) != 0) return rc;
    if ((rc = check_remote_muno(g, i)) != 0) return rc;
    if ((rc = common_remote(g, i)) != 0) return rc;
    const int Rs = pv.r_status, R = pv.r_attr;
    const bool lsm = Ls == ST_SMPL, rsm = Rs == ST_SMPL;
    // Volume types are compared only when both sides are paired.
    if (!lsm && !rsm && L == R) {
        if (L == 0 || L == 1) log_printf("[%s] %s has same voltype(%s) between local and remote.\n", cmd, dev, attr_name(L));
        else log_printf("Invalid voltype: local:%x remote:%x\n", L, R);
        return EX_INVSTP;
    }
    if (code == POP_DELETE && lsm && rsm) return 0;
    // Under -R these are the cases with no paired S-VOL left: a local P-VOL facing a simplex
    // remote, both simplex, or a simplex local facing a remote P-VOL.
    if (code == POP_DELETE_SVOL && ((!lsm && L == 0 && rsm) || (lsm && rsm) || (lsm && !rsm && R == 0))) return 0;
    // From here on -S is sure of a paired P-VOL on one side. A simplex local volume facing a
    // remote S-VOL, for example, stops here.
    if (code == POP_DELETE && !(!lsm && L == 0) && !(!rsm && R == 0)) {
        log_printf("[%s]  ERROR : PVOL doesn't exist but SVOL does in %s although vpsplit -S is selected.\n", cmd, dev);
        return EX_INVSTP;
    }
    // With both sides paired, the order goes to the side holding the named volume type. For -S
    // with L 1 and R 0 this test fails and the next one sends the delete to the remote side.
    if ((rsm && !lsm) || (!lsm && ((L == 0 && code == POP_DELETE) || (L == 1 && code == POP_DELETE_SVOL))))
        return local_delete(g, i);
    if ((lsm && !rsm) || (!rsm && ((R == 0 && code == POP_DELETE) || (R == 1 && code == POP_DELETE_SVOL))))
        return remote_delete(g, i);
    log_printf("No action in this command\n");
    return 0;
}

// Any queue status but 2 qualifies a unit by itself; at 2 the device must also be suspended, so
// (2, ST_PAIR) fails and (2, ST_PSUS) passes.
bool delete_cond(int x, int cls) { return x != 2 || cls == ST_PSUS || cls == ST_SSUS || cls == ST_SSWS; }
int erase_request(grpctx_t *g, int dev) { return g->ctqm_checked == 1 ? req_erasepair(g, dev) : req_erasepair_remote(g, dev); }

// A device of a cascaded delete: its remote pair read; a pair whose
// volume type the order names deleted there.
int delete_cascade_device(grpctx_t *g, int i) {
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    const pop_code_t code = opt_of(g)->op_code;
    int rc = read_cascade(g, i, false);
    if (rc != 0) return rc;
    const int Rs = pv.r_status, R = pv.r_attr;
    // A simplex remote volume counts as already deleted, so repeating the command succeeds.
    if (Rs == ST_SMPL) return 0;
    if ((R == 0 && code == POP_CASC_DELETE) || (R == 1 && code == POP_CASC_DELETE_SVOL)) return remote_delete(g, i);
    if (R == 0 || R == 1)
        log_printf(code == POP_CASC_DELETE ? "[%s] pairstatus or voltype is not for vpsplit -S -FNX/-FWX %d.: voltype:%s, status:%s, devname:%s\n"
                               : "[%s] pairstatus or voltype is not for vpsplit -R -FNX/-FWX %d.: voltype:%s, status:%s, devname:%s\n",
                   cmd, pv.r_mu, attr_name(R), status_text(pv, true), dev);
    else log_printf("Invalid voltype: remote:%x\n", R);
    return EX_INVVOL;
}

}  // namespace

int exec_pair_delete(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = device_pass(cmd, opt, cg, delete_device);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    g->ctqm_count = 1;
    if (ctqm_wanted(g)) {
        rc = ctqm_commission(g, delete_cond, erase_request, false);
    } else if (g->collect && g->rep_set) {
        // One request for the representative device stands for the collected group. The collect
        // flag is dropped before it is issued.
        g->collect = 0;
        const int r = g->rep_index;
        const pairvol_t &pv = g->devs[r];
        const bool svol = opt->op_code == POP_DELETE_SVOL;
        // A simplex local volume selects the remote side whatever its l_attr says. Otherwise -S
        // wants the local P-VOL and -R the local S-VOL.
        const bool local = pv.l_status != ST_SMPL && ((pv.l_attr == 0 && !svol) || (pv.l_attr == 1 && svol));
        // The pass left the mark of the last device it handled; this resets it to the
        // representative's side.
        g->ctqm_checked = local ? 1 : 0;
        rc = local ? req_erasepair(g, r) : req_erasepair_remote(g, r);
    }
    // With neither flag set, as when the pairs were already gone, there is no wait.
    if (rc == 0 && (g->rep_set || g->split_sent)) rc = wait_pair_state(g, ST_SMPL);
    return rc;
}

int exec_pair_delete_cascade(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = device_pass(cmd, opt, cg, delete_cascade_device);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    g->ctqm_count = 1;
    // Cascaded pairs are handled on the remote side only, so the mark is fixed at 0 before
    // ctqm_wanted and erase_request depend on it.
    g->ctqm_checked = 0;
    if (ctqm_wanted(g)) {
        rc = ctqm_commission(g, delete_cond, erase_request, true);
    } else if (g->collect && g->rep_set) {
        g->collect = 0;
        rc = req_erasepair_remote(g, g->rep_index);
    }
    if (rc == 0 && (g->rep_set || g->split_sent)) rc = wait_pair_state(g, ST_SMPL);
    return rc;
}
