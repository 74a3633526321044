// The create and resync handler: create, create without copy, the no-copy
// suspend of a journal pair, resync and the swap resyncs.
#include <cstdio>
#include <cstring>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "access/klivpprc.h"
#include "access/usrauth.h"
#include "commands/operations/pairop.h"
#include "commands/operations/popcommon.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "platform/klivdg.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"

using namespace pop;

namespace {

// The three create codes; plain resync and both swap resyncs fall outside, so the create-only
// checks in device_pass and the checks in already_paired are skipped for them.
bool is_create(pop_code_t code) { return pop_in(code, {POP_CREATE, POP_CREATE_NOCOPY, POP_CREATE_NOCSUS}); }
// Attribute 0 is the P-VOL side. device_pass uses this test to decide that a device is paired
// already, so a volume in COPY counts as done even though its copy still runs.
bool paired_pvol(int attr, int cls) { return attr == 0 && (cls == ST_COPY || cls == ST_PAIR); }
bool suspended_pvol(int attr, int cls) { return attr == 0 && (cls == ST_PSUS || cls == ST_PSUE || cls == ST_PDUB); }

// The consistency-group pre-scans: the group read whole once to find the
// CTG ID of a device that is paired already, then the caller's selection.
int prescan(const char *cmd, pairopt_t *o, ctx_guard &cg) {
    const pop_code_t code = o->op_code;
    const bool lrep = o->copy_kind & 1;
    const bool fg = o->flags & POPT_CTGFENCE;
    // The create form covers each code but POP_RESYNC, so a swap resync with an asynchronous
    // remote copy or with POPT_CTGFENCE takes it as well.
    const bool create_form = code != POP_RESYNC && ((!lrep && o->fence == FENCE_ASYNC) || fg);
    const bool resync_form = code == POP_RESYNC && fg && o->sel_mode != 1;
    if (!create_form && !resync_form) return l_rdcfg(&cg.g, o, cmd);
    // The option record belongs to the caller and the whole-group read needs sel_mode 1, so the
    // caller's value is kept for the second read.
    const int remembered = o->sel_mode;
    o->sel_mode = 1;
    int rc = l_rdcfg(&cg.g, o, cmd);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    // A create starts from the ID that l_rdcfg left in the context, and keeps it when each device
    // turns out to be SMPL. A resync starts from -1, meaning no ID found.
    int C = create_form ? g->l_ctg_id : -1;
    for (int i = 0; i < g->dev_count; i++) {
        pairvol_t &pv = g->devs[i];
        mu_rule(g, i, false);
        if ((rc = req_getldev(g, i)) != 0) return rc;
        if (get_local_ldev_count(g, i) == 0) {
            log_printf("[%s] local: devname(%s) is not defined any DISKs.\n", cmd, pv.dev_name);
            return EX_ENLDEV;
        }
        if ((rc = req_showpairp(g, i)) != 0) return rc;
        // An unpaired volume has no say in the group's ID, so the scan goes on. With devices SMPL,
        // SMPL and PAIR in CTG 5, the third one sets C to 5.
        if (pv.l_status == ST_SMPL) continue;
        // The first paired device with either type bit settles the ID and ends the scan; devices
        // after it are not read here. check_local_ctgid and already_paired look at them later, in
        // the device pass.
        if (pv.l_ctg_flags & (TYPE_ASYNC | TYPE_CTG)) {
            C = pv.l_ctg_id;
            break;
        }
        // For a create, a paired device outside a consistency group refuses the whole command. A
        // resync passes over such a device and keeps looking.
        if (create_form) {
            log_printf("[%s] : devname(%s) does not have CTGID.\n", cmd, pv.dev_name);
            return EX_ENQVOL;
        }
    }
    if (create_form) {
        // When the caller selected the whole group, the context just read is kept. Otherwise it is
        // released and the group is read again with sel_mode 2, which then stays in the option
        // record.
        if (remembered != 1) {
            o->sel_mode = 2;
            cg.reset();
            if ((rc = l_rdcfg(&cg.g, o, cmd)) != 0) return rc;
        }
        // cg.g is used here and not g, because g points to the released context after a second
        // read. Both sides get the ID, so already_paired can compare against it whichever side
        // holds the P-VOL.
        cg.g->l_ctg_id = cg.g->r_ctg_id = C;
    } else {
        // The resync form is entered only with a sel_mode other than 1, so the whole-group context
        // never fits the caller's selection and has to be read again.
        o->sel_mode = remembered;
        cg.reset();
        if ((rc = l_rdcfg(&cg.g, o, cmd)) != 0) return rc;
        // C is still -1 when no paired device with a type bit was found. The ID goes into the
        // request fields, not into the l_ctg_id and r_ctg_id that a create fills.
        cg.g->l_ctg_req = cg.g->r_ctg_req = C;
    }
    return 0;
}

// The collect test comes first because it may switch on the collect flag before the request is
// made. ctqm_checked = 1 records that the latest request went to the local side;
// exec_pair_create_resync reads it to pick the volume that decides how collected requests are
// sent.
int local_request(grpctx_t *g, int i, int bit) {
    collect_test(g, i, false, bit);
    g->ctqm_checked = 1;
    return req_createpair(g, i);
}

// The mirror of local_request: the remote side's type flags and exemption bit are tested, and
// ctqm_checked = 0 marks the remote side.
int remote_request(grpctx_t *g, int i, int bit) {
    collect_test(g, i, true, bit);
    g->ctqm_checked = 0;
    return req_createpair_remote(g, i);
}

// Swap resync on the S-VOL side: the local volume alone.
int swaps(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    const int L = pv.l_status, LA = pv.l_attr;
    // A paired volume that is the P-VOL already needs no swap from this side, so the device counts
    // as done and nothing is sent.
    if (L != ST_SMPL && LA == 0) return 0;
    if (L == ST_SMPL) {
        log_printf("[%s] local volume of %s is SIMPLEX though -swaps is selected.\n", g->cmd_name, pv.dev_name);
        return EX_INVVOL;
    }
    // Only an S-VOL gets this far. In COPY or PAIR it has nothing to resync, and of the other
    // states only ST_SSWS is accepted.
    if (L == ST_COPY || L == ST_PAIR) return 0;
    if (L == ST_SSWS) return local_request(g, i, EXEMPT_SWAP);
    log_printf("[%s] local status of %s is not for 'resync -swaps'(%d:%d).\n", g->cmd_name, pv.dev_name, pv.l_rawstatus, L);
    return EX_INVSTP;
}

int local_resync(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const int L = pv.l_status, LA = pv.l_attr;
    // device_pass leaves for local_resync before its own migration test, so the local volume is
    // tested here.
    if (migrating(pv, false)) {
        log_printf("[%s] vpresync is not allowed in DataRelocator(Drifting Move).\n", cmd);
        return EX_UNWCMD;
    }
    if (L == ST_SMPL) {
        log_printf("[%s] local volume of %s is SIMPLEX though local resync is selected.\n", cmd, pv.dev_name);
        return EX_INVVOL;
    }
    const bool suspended = L == ST_PSUS || L == ST_PSUE || L == ST_PDUB;
    if (LA != 0 || !(L == ST_COPY || L == ST_PAIR || suspended)) {
        if (LA != 0) {
            log_printf("[%s] local volume of %s is SVOL though local resync is selected.\n", cmd, pv.dev_name);
            return EX_INVVOL;
        }
        log_printf("[%s] local status of %s is not for resync.\n", cmd, pv.dev_name);
        return EX_INVSTP;
    }
    // A P-VOL in COPY or PAIR is success without a request, so repeating a resync does no harm to
    // devices that were handled before.
    if (!suspended) return 0;
    int rc = checkctgid_fg(g, i);
    if (rc != 0) return rc;
    return local_request(g, i, EXEMPT_RESYNC);
}

// Already paired: nothing is sent, the group's CTG ID and the sides checked.
int already_paired(grpctx_t *g, int i) {
    const pairopt_t *o = g->opt;
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const int L = pv.l_status, R = pv.r_status, LA = pv.l_attr, RA = pv.r_attr;
    // For a resync, a P-VOL in COPY or PAIR is already the wanted result; the checks below concern
    // a create that meets an existing pair.
    if (!is_create(o->op_code)) return 0;
    if (!(o->copy_kind & 1)) {
        const bool journal_pair = pv.l_jnl_flag && pv.r_jnl_flag;
        const bool l_jnl = pv.l_pdub_bits & MIG_JOURNAL, r_jnl = pv.r_pdub_bits & MIG_JOURNAL;
        if (journal_pair) {
            // A journal create accepts an existing pair only if its P-VOL side carries the journal
            // bit; the other branch refuses that bit for a create without journals. This keeps the
            // two kinds of pair from mixing in one group.
            if ((L != ST_SMPL && LA == 0 && !l_jnl) || (R != ST_SMPL && RA == 0 && !r_jnl)) {
                log_printf("[%s] JX vpcreate is not allowed because KLIVAsync volume(%s) exists in the group.\n", cmd, pv.dev_name);
                return EX_ENQVOL;
            }
        } else if ((LA == 0 && l_jnl) || (RA == 0 && r_jnl)) {
            log_printf("[%s] vpcreate for KLIVAsync is not allowed because JX volume(%s) exists in the group.\n", cmd, pv.dev_name);
            return EX_ENQVOL;
        }
    }
    // -1 means that no ID is known yet. If a local P-VOL in CTG 3 comes first, 3 becomes the
    // group's ID, and a later local P-VOL in CTG 4 ends with EX_EXTCTG.
    if (g->l_ctg_id == -1) {
        if (LA == 0) g->l_ctg_id = pv.l_ctg_id;
        else g->r_ctg_id = pv.r_ctg_id;
    } else if ((LA == 1 && pv.r_ctg_id != g->r_ctg_id) || (LA == 0 && pv.l_ctg_id != g->l_ctg_id)) {
        log_printf("[%s] : CTGID of devname(%s) is different from other volume(s).\n", cmd, pv.dev_name);
        return EX_EXTCTG;
    }
    // With a side chosen explicitly, a half pair is refused: one side is a P-VOL in COPY or PAIR
    // while the other is still SMPL. Without the flag such a device passes as paired.
    if (o->flags & POPT_VOLSIDE) {
        if (LA == 0 && (L == ST_COPY || L == ST_PAIR) && R == ST_SMPL) {
            log_printf("[%s] : devname(%s) is PAIR-SMPL or COPY-SMPL, and not for vpcreate.\n", cmd, pv.dev_name);
            return EX_INVSTP;
        }
        if (RA == 0 && (R == ST_COPY || R == ST_PAIR) && L == ST_SMPL) {
            log_printf("[%s] : devname(%s) is SMPL-PAIR or SMPL-COPY, and not for vpcreate.\n", cmd, pv.dev_name);
            return EX_INVSTP;
        }
    }
    return 0;
}

// Reached when device_pass found no P-VOL in COPY or PAIR that settles the device. The state is
// judged first, then the roles, and last the side that gets the request.
int resync(grpctx_t *g, int i) {
    const pop_code_t code = g->opt->op_code;
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const int L = pv.l_status, R = pv.r_status, LA = pv.l_attr, RA = pv.r_attr;
    // A plain resync needs a suspended P-VOL on either side. The swap form looks at the remote
    // volume alone: a suspended P-VOL, or an S-VOL in ST_SSWS.
    const bool accepted = code == POP_RESYNC ? (suspended_pvol(LA, L) || suspended_pvol(RA, R))
                                    : (suspended_pvol(RA, R) || (RA == 1 && R == ST_SSWS));
    if (!accepted) {
        if (L == ST_SMPL || R == ST_SMPL) log_printf("[%s] %s has a SIMPLEX volume, not for resync.\n", cmd, pv.dev_name);
        else if (code == POP_RESYNC_SWAPP)
            log_printf("[%s] S-VOL status is not for swapresync: local %s, remote %s, devname %s\n", cmd,
                       status_text(pv, false), status_text(pv, true), pv.dev_name);
        else
            log_printf("[%s] P-VOL status is not for resync: local %s, remote %s, devname %s\n", cmd, status_text(pv, false),
                       status_text(pv, true), pv.dev_name);
        return EX_INVSTP;
    }
    // A pair needs one P-VOL and one S-VOL. Equal attributes mean the two volumes do not belong
    // together, even if one side's state was accepted above.
    if (LA == RA) {
        if (L == ST_SMPL || R == ST_SMPL) log_printf("[%s] %s has a SIMPLEX volume, not for resync.\n", cmd, pv.dev_name);
        else if (LA == 0 || LA == 1) log_printf("[%s] %s has same voltype(%s) between local and remote.\n", cmd, pv.dev_name, attr_name(LA));
        else log_printf("Invalid voltype: local:%x remote:%x\n", LA, RA);
        return EX_INVSTP;
    }
    int rc;
    // A plain resync goes to whichever side holds the P-VOL; the swap form goes to the remote
    // S-VOL, which is to become the P-VOL.
    if (code == POP_RESYNC && LA == 0) {
        if ((rc = checkctgid_fg(g, i)) != 0) return rc;
        return local_request(g, i, EXEMPT_RESYNC);
    }
    if ((code == POP_RESYNC && RA == 0) || (code == POP_RESYNC_SWAPP && RA == 1)) {
        if ((rc = checkctgid_fg(g, i)) != 0) return rc;
        return remote_request(g, i, code == POP_RESYNC ? EXEMPT_RESYNC : EXEMPT_SWAP);
    }
    // A swap resync whose remote volume is already a suspended P-VOL ends here: no request is sent
    // and the device counts as done.
    return 0;
}

// The snapshot pool checks of a local-copy create.
int pool_checks(grpctx_t *g, int i) {
    const pairopt_t *o = g->opt;
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const bool l_empty = snap_unattached(pv.l_ldev_blk), r_empty = snap_unattached(pv.r_ldev_blk);
    if (!l_empty && !r_empty) return 0;
    // create() takes the local volume as P-VOL for vol_side 1 and the remote one for any other
    // value. A snapshot volume with nothing attached can only be the S-VOL, so naming its side as
    // primary is refused.
    if ((l_empty && o->vol_side == 1) || (r_empty && o->vol_side == 2)) {
        log_printf("[%s] the SMPL volume designated for primary should be used for S-VOL for VK.\n", cmd);
        return EX_INVARG;
    }
    // The scratch record and the login record below are static, so they are cleared on each call
    // to drop the previous device's data. The function must not run in two threads at once.
    static pairvol_t scratch;
    memset(&scratch, 0, sizeof scratch);
    // The pool's reads carry the login words of the local unit, as the
    // create's other requests do: an array that asks for a login refuses
    // them otherwise.
    static pairopt_t login;
    login = pairopt_t{};
    // The authority table is shared with the caller's option record, which therefore has to
    // outlive the requests made here.
    login.auth = o->auth;
    login.unit_id = pv.l_unit;
    scratch.auth_ctx2 = &login;
    int rc = req_getpoolinfo(&scratch, o->pool_id, pv.l_unit, cmd);
    if (rc != 0) return rc;
    poolinfo_t pool;
    poolinfo_decode(scratch.l_pool_blk, &pool);
    // A user who holds every resource group needs no look at the pool's.
    if (rsgid_filter(o, pv.l_unit) && pool.num != 0 && !usr_auth_all_groups(&o->auth[pv.l_unit])) {
        scratch.tag = PPRC_TAG_ANSWERED;
        if ((rc = req_ldev_map_dev(&scratch, pool.ldev, pv.l_unit, cmd)) != 0) return rc;
        // A group beyond the user's bitmap is never the user's.
        if (rsgid_filter(o, pv.l_unit) && !rsgid_held(o, pv.l_unit, scratch.ldev_map_rsgid)) return EX_EGPERM;
    }
    // A pool of kind 1 must have both the ext and the snap value non-zero; one of them missing is
    // enough to refuse the create.
    if (pool.kind == 1 && (pool.ext == 0 || pool.snap == 0)) {
        log_printf("[%s] Cannot execute vpcreate command for SNP because a desinated DPPOOL(PID=%d) doesn't support it.\n", cmd,
                   o->pool_id);
        return EX_INVARG;
    }
    // A high mark of 0 switches the test off. The use has to exceed the mark: with a mark of 80, a
    // use of 80 passes and 81 is refused.
    if (pool.high != 0 && pool.use > pool.high) {
        log_printf("[%s] Cannot execute vpcreate command for VK because the POOL(PID=%d) is not enough.: Used:%d%% > HWM:%d%%\n",
                   cmd, o->pool_id, pool.use, pool.high);
        return EX_ENOPOL;
    }
    return 0;
}

// The MU#s of a create that do not pair (P-VOL's first).
int mu_refused(const char *cmd, const char *dev, int pmu, int smu) {
    // The caller passes the P-VOL's number first, so the argument order in create() depends on
    // which side is the P-VOL.
    log_printf("[%s] : MU#s must be a pair of valid values in the mode.(devname:%s,P-MU#:%d,S-MU#:%d)\n", cmd, dev, pmu, smu);
    return EX_INVMUN;
}

int create(grpctx_t *g, int i) {
    const pairopt_t *o = g->opt;
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const bool lrep = o->copy_kind & 1;
    if (pv.l_status != ST_SMPL || pv.r_status != ST_SMPL) {
        log_printf("[%s] Pairstatus must be SIMPLEX.: local %s, remote %s, devname %s\n", cmd, status_text(pv, false),
                   status_text(pv, true), pv.dev_name);
        return EX_INVSTP;
    }
    int rc;
    if (lrep && (rc = pool_checks(g, i)) != 0) return rc;
    // An asynchronous remote copy or -fg takes its CTG ID through the bitmap search; other creates
    // ask with the plain ID request.
    const bool by_bitmap = (!lrep && o->fence == FENCE_ASYNC) || (o->flags & POPT_CTGFENCE);
    if (o->vol_side == 1) {
        // A local copy requires MU# 0 on the S-VOL, while a remote copy requires equal numbers.
        // P-MU# 2 with S-MU# 0 therefore passes for a local copy and is refused for a remote one.
        if (lrep ? pv.r_mu != 0 : pv.l_mu != pv.r_mu) {
            return mu_refused(cmd, pv.dev_name, pv.l_mu, pv.r_mu);
        }
        if (pv.r_guard_flags & SVOL_DISABLE) {
            log_printf("[%s] remote volume of devname(%s) has a S-VOL disable flag.\n", cmd, pv.dev_name);
            return EX_ESVOLD;
        }
        // The flag must be on before the ID and create requests below. It also makes
        // exec_pair_create_resync go through the marked devices after the pass.
        if (pv.l_ctqm) g->collect = 1;
        rc = by_bitmap ? getctgid_frombitmap(g, i, 0) : req_getctgid(g, i);
        if (rc != 0) return rc;
        g->ctqm_checked = 1;
        return req_createpair(g, i);
    }
    // From here on the remote volume is the P-VOL and the local one the S-VOL, so the same steps
    // run with the sides exchanged.
    if (lrep ? pv.l_mu != 0 : pv.l_mu != pv.r_mu) {
        return mu_refused(cmd, pv.dev_name, pv.r_mu, pv.l_mu);
    }
    if (pv.guard_flags & SVOL_DISABLE) {
        log_printf("[%s] local volume of devname(%s) has a S-VOL disable flag.\n", cmd, pv.dev_name);
        return EX_ESVOLD;
    }
    if (pv.r_ctqm) g->collect = 1;
    rc = by_bitmap ? getctgid_frombitmap(g, i, 1) : req_getctgid_remote(g, i);
    if (rc != 0) return rc;
    g->ctqm_checked = 0;
    return req_createpair_remote(g, i);
}

// Order matters: the local volume is read and checked before anything is asked of the remote side,
// and the state tests at the end rely on both replies being in the device record.
int device_pass(grpctx_t *g, int i) {
    const pairopt_t *o = g->opt;
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const pop_code_t code = o->op_code;
    const bool create_code = is_create(code);
    mu_rule(g, i, false);
    int rc = read_local(g, i, true);
    if (rc != 0) return rc;
    if (create_code && ((rc = check_volume_type(g, i)) != 0 || (rc = check_fence_level(g, i)) != 0)) return rc;
    if ((rc = check_local_ctgid(g, i)) != 0) return rc;
    // The swap resync from the S-VOL side leaves before the remote read, so it works from the
    // local volume's state alone.
    if (code == POP_RESYNC_SWAPS) return swaps(g, i);
    // With -l only a plain resync can be done without the remote volume. POP_RESYNC_SWAPP needs
    // the remote volume's state, so the flag does not divert it.
    if ((o->flags & POPT_LOCAL) && code != POP_RESYNC_SWAPP) {
        if (code == POP_RESYNC) return local_resync(g, i);
        log_printf("[%s] vpcreate -l is not allowed.\n", cmd);
        return EX_UNWOPT;
    }
    if ((rc = read_remote(g, i, true)) != 0) return rc;
    // The group name has to become a side choice before create() reads vol_side.
    if (create_code && (rc = resolve_ldevgrp(g)) != 0) return rc;
    if ((rc = check_create_muno(g, i)) != 0) return rc;
    if ((rc = check_create_remote_muno(g, i)) != 0) return rc;
    if ((rc = common_remote(g, i)) != 0) return rc;
    // The type check runs a second time because the remote volume's replies are now present; the
    // size check needs both volumes and runs only here.
    if (create_code && ((rc = check_volume_type(g, i)) != 0 || (rc = check_volume_size(g, i)) != 0)) return rc;
    const int L = pv.l_status, R = pv.r_status;
    const bool lmig = migrating(pv, false), rmig = migrating(pv, true);
    if (pop_in(code, {POP_RESYNC, POP_RESYNC_SWAPP})) {
        if (lmig || rmig) {
            log_printf("[%s] vpresync is not allowed in DataRelocator(Drifting Move).\n", cmd);
            return EX_UNWCMD;
        }
    } else if (create_code && o->fq_mode == 3) {
        // In this mode an existing pair is tolerated only where that side is migrating. One side
        // in PAIR without the migration mark refuses the create, even if the other side is SMPL.
        if ((L != ST_SMPL && !lmig) || (R != ST_SMPL && !rmig)) {
            log_printf("[%s] vpcreate -m cc is not allowed because LREP/VK volume(%s) exists.\n", cmd, pv.dev_name);
            return EX_UNWOPT;
        }
    } else if (create_code && (lmig || rmig)) {
        log_printf("[%s] vpcreate without -m cc is not allowed because DataRelocator(Drift Governor) volume(%s) exists.\n", cmd,
                   pv.dev_name);
        return EX_UNWOPT;
    }
    const bool lp = paired_pvol(pv.l_attr, L), rp = paired_pvol(pv.r_attr, R);
    // For this swap only a remote P-VOL in COPY or PAIR means the work is done. A paired local
    // P-VOL goes on to resync(), which judges the remote state.
    if (code == POP_RESYNC_SWAPP) return rp ? already_paired(g, i) : resync(g, i);
    if (lp || rp) return already_paired(g, i);
    return code == POP_RESYNC ? resync(g, i) : create(g, i);
}

}  // namespace

int exec_pair_create_resync(const char *cmd, pairopt_t *opt) {
    // Both option conflicts are rejected before the configuration is read, so no context exists
    // yet.
    if ((opt->flags & POPT_CTGID) && (opt->flags2 & POPT2_STARTCTG)) {
        ctl_say(stderr, "%s: -%s option cannot be used with '-fg <fence> <CTGID>'.\n", cmd, "startctg");
        return EX_REQARG;
    }
    if ((opt->flags2 & POPT2_STARTCTG) && !(opt->flags & POPT_CTGFENCE)) {
        ctl_say(stderr, "%s: -%s option must be used with '-fg' option.\n", cmd, "startctg");
        return EX_REQARG;
    }
    ctx_guard cg;
    int rc = prescan(cmd, opt, cg);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    for (int i = 0; i < g->dev_count && rc == 0; i++) rc = device_pass(g, i);
    // Without collected requests the pass has done the whole job. The first failing device ends
    // it, and nothing collected is sent.
    if (rc != 0 || !g->collect) return rc;
    const pop_code_t code = opt->op_code;
    // The flag is cleared before the requests are issued again, because it was on while they were
    // being collected.
    g->collect = 0;
    if (is_create(code)) {
        if ((rc = getctgid_fromallbitmap(g)) != 0) return rc;
        for (int i = 0; i < g->dev_count && rc == 0; i++) {
            // A device may carry a mark for either side, and each marked side gets its own
            // request.
            if (g->devs[i].l_ctqm_mark) rc = req_createpair(g, i);
            if (rc == 0 && g->devs[i].r_ctqm_mark) rc = req_createpair_remote(g, i);
        }
        return rc;
    }
    const pairvol_t &d0 = g->devs[0];
    // Device 0 speaks for the group, on the side that the latest request used.
    if (g->ctqm_checked == 1 ? d0.l_ctqm : d0.r_ctqm) {
        // The unit list is a ring whose head is no unit itself, so the walk ends on returning to
        // the head. Each unit with a registered device gets one request, made for that device.
        for (unit_node_t *n = g->l_units.next; n != &g->l_units && rc == 0; n = n->next)
            if (n->rep_taken) rc = req_createpair(g, n->dev_index);
        for (unit_node_t *n = g->r_units.next; n != &g->r_units && rc == 0; n = n->next)
            if (n->rep_taken) rc = req_createpair_remote(g, n->dev_index);
        return rc;
    }
    // No device was registered to stand for the group, so there is nothing left to send.
    if (!g->rep_set) return 0;
    const int r = g->rep_index;
    const int la = g->devs[r].l_attr;
    const bool swap = pop_in(code, {POP_RESYNC_SWAPP, POP_RESYNC_SWAPS});
    // A plain resync goes to the P-VOL's side and a swap to the S-VOL's. With a local S-VOL (la =
    // 1), POP_RESYNC is sent to the remote side and a swap to the local one.
    return (la == 0 && !swap) || (la == 1 && swap) ? req_createpair(g, r) : req_createpair_remote(g, r);
}
