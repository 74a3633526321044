// The cascaded create and resync: the pair that the group's remote volume
// forms under the cascade MU#, operated through the remote instance alone.
// The create pairs the group's remote volume (V1, the new P-VOL) with the
// cascade group's remote volume of the same index (V2, the new S-VOL); both
// remote instances must know the two volumes under one group and device
// name.
#include <cstdio>
#include <cstring>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "access/showpair.h"
#include "commands/operations/pairop.h"
#include "commands/operations/popcommon.h"
#include "platform/klivdg.h"
#include "requests/cascade.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/jnlreq.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"

using namespace pop;

namespace {

// Creates and resynchronizes cascaded pairs by requests to the remote side. Both entry points at
// the end start with a pre-scan, which builds the group context and, for consistency groups, looks
// for a CTG ID already in use. They then take the devices in index order, and each device is read,
// checked and only then sent, up to the first failure. The create holds a second context for the
// cascade group and folds its remote half into the first one. If a device has set g->collect, a
// further round of requests follows the loop.
bool cascaded(const pairopt_t *o) { return o->casc_mun != -1; }
bool paired_pvol(int attr, int cls) { return attr == 0 && (cls == ST_COPY || cls == ST_PAIR); }
bool vol_in_ctg(uint8_t type) { return type & (TYPE_ASYNC | TYPE_CTG); }

// A name the remote instance reported: empty when it has none. Names are
// compared within the reply's field and never beyond it.
bool same_name(const char *a, const char *b) { return strncmp(a, b, SHOWPAIR_GROUP_MAX) == 0; }

// The reads of a pre-scan of the cascaded volumes: the remote address, the
// cascade MU#, GETLDEV (-46 with -pr pvol where the volume has no I/O
// preference, -29 without LDEVs) and the status; the resync's form reads
// the P-VOL view.
int prescan_read(grpctx_t *g, int i, bool resync) {
    pairvol_t &pv = g->devs[i];
    int rc = r_rdcfg(g, i);
    if (rc != 0) return rc;
    mu_rule(g, i, true);
    if ((rc = req_getldev_remote(g, i)) != 0) return rc;
    if (iopref_missing(g, pv.r_ldev_blk)) return EX_ENOSUP;
    if (get_remote_ldev_count(g, i) == 0) {
        if (resync) log_printf("[%s] remote: devname(%s) is not defined any DISKs.\n", g->cmd_name, pv.dev_name);
        else log_printf("[%s] Cascade: remote device of devname(%s) has no LU.\n", g->cmd_name, pv.dev_name);
        return EX_ENLDEV;
    }
    return resync ? req_showpairp_remote(g, i) : req_showpair_remote(g, i);
}

// ---- Cascaded resync ----

// The group read whole to find the CTG ID of a cascaded volume that is
// paired already, then the caller's selection (-fg only).
int resync_prescan(const char *cmd, pairopt_t *o, ctx_guard &cg) {
    // The scan is left out for other codes, without the CTG fence option, and when sel_mode is
    // already 1. One read with the caller's own selection is enough then.
    if (o->op_code != POP_CASC_RESYNC || !(o->flags & POPT_CTGFENCE) || o->sel_mode == 1) return l_rdcfg(&cg.g, o, cmd);
    o->sel_mode = 1;
    int rc = l_rdcfg(&cg.g, o, cmd);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    // The value -1 survives when no device is both paired and in a consistency group, and it is
    // then what both request fields receive. The loop stops at the first match, so later devices
    // are not read.
    int C = -1;
    for (int i = 0; i < g->dev_count; i++) {
        pairvol_t &pv = g->devs[i];
        if ((rc = prescan_read(g, i, true)) != 0) return rc;
        if (pv.r_status != ST_SMPL && vol_in_ctg(pv.r_ctg_flags)) {
            C = pv.r_ctg_id;
            break;
        }
    }
    o->sel_mode = 2;
    // The scanned context must be released before l_rdcfg stores the next one in cg.g. Otherwise
    // its pointer would be overwritten and the guard could free only the second.
    cg.reset();
    if ((rc = l_rdcfg(&cg.g, o, cmd)) != 0) return rc;
    cg.g->l_ctg_req = cg.g->r_ctg_req = C;
    return 0;
}

// Runs collect_test before the request, so that g->collect already shows whether the entry point
// has to send a second round. The bit is the position in the volume's exempt flags that belongs to
// the kind of resync.
int remote_request(grpctx_t *g, int i, int bit) {
    collect_test(g, i, true, bit);
    return req_createpair_remote(g, i);
}

// Returns 0 both for a request that succeeded and for a volume that needs none, so the caller
// cannot tell the two apart. The status and attribute are evaluated only after the reads, the MU#
// and CTG ID checks and the permission test have passed.
int resync_device(grpctx_t *g, int i) {
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const pop_code_t code = g->opt->op_code;
    int rc = r_rdcfg(g, i);
    if (rc != 0) return rc;
    mu_rule(g, i, true);
    if ((rc = req_getldev_remote(g, i)) != 0) return rc;
    if (get_remote_ldev_count(g, i) == 0) {
        log_printf("[%s] remote: %s is not defined any DISKs.\n", cmd, pv.dev_name);
        return EX_ENLDEV;
    }
    if ((rc = req_showpairp_remote(g, i)) != 0) return rc;
    if ((rc = check_remote_muno(g, i)) != 0) return rc;
    if ((rc = check_remote_ctgid(g, i)) != 0) return rc;
    if (pv.r_ldev_masked) {
        log_printf("[%s] remote: no permission of devname(%s)\n", cmd, pv.dev_name);
        return EX_ENPERM;
    }
    const int R = get_remote_status(g, i), RA = get_remote_volattr(g, i);
    if (migrating(pv, true)) {
        log_printf("[%s] vpresync is not allowed in DataRelocator(Drifting Move).\n", cmd);
        return EX_UNWCMD;
    }
    if (code == POP_CASC_RESYNC_SWAPS) {
        // A volume that is paired with attribute 0 is already a P-VOL and counts as done whatever
        // its status is. From the next test on, a volume that is not simplex therefore has a
        // nonzero attribute.
        if (R != ST_SMPL && RA == 0) return 0;
        if (R == ST_SMPL) {
            log_printf("[%s] cascade volume of %s:MU#%d is SIMPLEX though 'cascaded resync -swaps' is selected.\n", cmd,
                       pv.dev_name, pv.r_mu);
            return EX_INVVOL;
        }
        // An S-VOL that is copying or paired needs nothing more. Of the remaining states only SSWS
        // leads to a request; a volume in PSUS, for example, ends with EX_INVSTP.
        if (R == ST_COPY || R == ST_PAIR) return 0;
        if (R == ST_SSWS) return remote_request(g, i, EXEMPT_SWAP);
        log_printf("[%s] cascade status of %s:MU#%d is not for 'cascaded resync -swaps'(%d:%d).\n", cmd, pv.dev_name, pv.r_mu,
                   pv.r_rawstatus, R);
        return EX_INVSTP;
    }
    if (R == ST_SMPL) {
        log_printf("[%s] remote volume of %s is SIMPLEX though cascaded resync is selected.\n", cmd, pv.dev_name);
        return EX_INVVOL;
    }
    if (RA != 0) {
        log_printf("[%s] remote volume of %s is SVOL though cascaded resync is selected.\n", cmd, pv.dev_name);
        return EX_INVVOL;
    }
    // Nothing is sent for a pair that is copying or paired. A command repeated after a failure
    // halfway through the group thus passes over the devices it has already resynchronized.
    if (R == ST_COPY || R == ST_PAIR) return 0;
    if (R == ST_PSUS || R == ST_PSUE || R == ST_PDUB) {
        // The CTG ID is tested only for volumes about to be resynchronized, so one that returned
        // above is not held to it.
        if ((rc = checkctgid_fg(g, i)) != 0) return rc;
        return remote_request(g, i, EXEMPT_RESYNC);
    }
    log_printf("[%s] remote status of %s is not for cascaded resync.\n", cmd, pv.dev_name);
    return EX_INVSTP;
}

// ---- Cascaded create ----

// The consistency-group pre-scan: the CTG ID of a cascaded volume that is
// paired already becomes the group's.
int create_prescan(const char *cmd, pairopt_t *o, ctx_guard &cg) {
    const bool lrep = o->copy_kind & 1;
    // The scan is run for a remote copy with the async fence, or for either kind of copy with the
    // CTG fence option. A local copy with FENCE_ASYNC alone reads the group once and leaves its
    // CTG ID as it is.
    if (!((!lrep && o->fence == FENCE_ASYNC) || (o->flags & POPT_CTGFENCE))) return l_rdcfg(&cg.g, o, cmd);
    const int remembered = o->sel_mode;
    o->sel_mode = 1;
    int rc = l_rdcfg(&cg.g, o, cmd);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    // Starts from the ID that the context already has, which stays in force when the scan finds
    // only simplex volumes.
    int C = g->l_ctg_id;
    for (int i = 0; i < g->dev_count; i++) {
        pairvol_t &pv = g->devs[i];
        if ((rc = prescan_read(g, i, false)) != 0) return rc;
        // A simplex volume says nothing about the group's ID and is passed over. The first volume
        // in a pair decides: it either supplies its CTG ID or, outside a consistency group, ends
        // the command with EX_ENQVOL.
        if (get_remote_status(g, i) == ST_SMPL) continue;
        if (vol_in_ctg(pv.r_ctg_flags)) {
            C = pv.r_ctg_id;
            break;
        }
        if (pv.r_pair_dev[0]) log_printf("[%s] : devname(%s) does not have CTGID.\n", cmd, pv.r_pair_dev);
        else log_printf("[%s] : cascade vol(MU:%d) of devname(%s) does not have CTGID.\n", cmd, pv.r_mu, pv.dev_name);
        return EX_ENQVOL;
    }
    // If the caller had selected the whole group anyway, the scanned context is kept. Otherwise it
    // is replaced by one read with the narrower selection, and the ID found has to be carried over
    // in C.
    if (remembered != 1) {
        o->sel_mode = 2;
        cg.reset();
        if ((rc = l_rdcfg(&cg.g, o, cmd)) != 0) return rc;
    }
    // Set as the group's own ID, whereas resync_prescan stores its result in the separate request
    // fields.
    cg.g->l_ctg_id = cg.g->r_ctg_id = C;
    return 0;
}

// The names under which the two remote instances know V1 and V2.
int names_check(grpctx_t *g, grpctx_t *c, int i) {
    const pairvol_t &v1 = g->devs[i], &v2 = c->devs[i];
    const char *cmd = g->cmd_name;
    // Missing names are tested before the names are compared, because two empty names would
    // compare as equal and pass. Groups come before devices, so a wrong group is reported first.
    if (!v1.r_pair_group[0]) {
        log_printf("[%s] Cascade-Primary MU(%d) has no AK group in config file of remote side.\n", cmd, v1.r_mu);
        return EX_ENOGRP;
    }
    if (!v2.r_pair_group[0]) {
        log_printf("[%s] Cascade-Secondary MU(%d) has no AK group in config file of remote side.\n", cmd, v2.r_mu);
        return EX_ENOGRP;
    }
    if (!same_name(v1.r_pair_group, v2.r_pair_group)) {
        log_printf("[%s] Cascade-primary grpname (%s) is different from cascade-secondary grpname (%s).\n", cmd, v1.r_pair_group,
                   v2.r_pair_group);
        return EX_ENOGRP;
    }
    if (!v1.r_pair_dev[0]) {
        log_printf("[%s] Cascade-Primary MU(%d) has no AK device(%s) in config file of remote side.\n", cmd, v1.r_mu,
                   v1.dev_name);
        return EX_ENODEV;
    }
    if (!v2.r_pair_dev[0]) {
        log_printf("[%s] Cascade-Secondary MU(%d) has no AK device in config file of remote side.\n", cmd, v2.r_mu);
        return EX_ENODEV;
    }
    if (!same_name(v1.r_pair_dev, v2.r_pair_dev)) {
        log_printf("[%s] Cascade-primary devname (%s) is different from cascade-secondary devname (%s).\n", cmd, v1.r_pair_dev,
                   v2.r_pair_dev);
        return EX_ENODEV;
    }
    // The permission tests come last, when both device names are known to be present for the
    // messages.
    if (v1.r_ldev_masked) {
        log_printf("[%s] cascade: no remote permission of devname(%s)\n", cmd, v1.r_pair_dev);
        return EX_ENPERM;
    }
    if (v2.r_ldev_masked) {
        log_printf("[%s] cascade remote: no remote permission of devname(%s)\n", cmd, v2.r_pair_dev);
        return EX_ENPERM;
    }
    return 0;
}

// The reads of device i of both groups: V1 through the group, V2 through
// the cascade group.
int read_both(grpctx_t *g, grpctx_t *c, int i) {
    pairvol_t &v1 = g->devs[i], &v2 = c->devs[i];
    const char *cmd = g->cmd_name;
    int rc = r_rdcfg(g, i);
    if (rc != 0) return rc;
    if ((rc = req_getldev_remote(g, i)) != 0) return rc;
    // Only V1, the new P-VOL, is tested for the I/O preference; V2 is read further down without
    // that test.
    if (iopref_missing(g, v1.r_ldev_blk)) return EX_ENOSUP;
    if (get_remote_ldev_count(g, i) == 0) {
        log_printf("[%s] Cascade: remote device of devname(%s) has no LU.\n", cmd, v1.dev_name);
        return EX_ENLDEV;
    }
    mu_rule(g, i, true);
    if ((rc = req_showpair_remote(g, i)) != 0) return rc;
    if ((rc = r_rdcfg(c, i)) != 0) return rc;
    if ((rc = req_getldev_remote(c, i)) != 0) return rc;
    if (get_remote_ldev_count(c, i) == 0) {
        log_printf("[%s] Cascade remote: remote device of devname(%s) has no LU.\n", cmd, v2.dev_name);
        return EX_ENLDEV;
    }
    // A cascade MU# of 2 makes a local copy, so V1 keeps MU# 2 while V2 is set to 0, the value
    // create_device demands of a local S-VOL. With 66 the local-copy bit is clear and both volumes
    // get MU# 2.
    if (cascaded(g->opt)) {
        mu_rule(c, i, true);
        if (v2.copy_kind & 1) v2.r_mu = 0;
    }
    return req_showpair_remote(c, i);
}

// The snapshot pool of a local copy whose S-VOL is a snapshot volume, read
// on the remote side.
int pool_checks(grpctx_t *g, int i) {
    const pairopt_t *o = g->opt;
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    // This runs after the halves were put together, so the local block belongs to V2 and the
    // remote one to V1. When neither is an unattached snapshot volume, no pool is read.
    const bool v2_empty = snap_unattached(pv.l_ldev_blk), v1_empty = snap_unattached(pv.r_ldev_blk);
    if (!v2_empty && !v1_empty) return 0;
    if (v1_empty) {
        log_printf("[%s] the volume designated for primary is S-VOL for VK.\n", cmd);
        return EX_INVARG;
    }
    pv.r_pool_id = o->pool_id;
    int rc = req_getpoolinfo_dev_remote(g, i);
    if (rc != 0) return rc;
    poolinfo_t pool;
    poolinfo_decode(pv.r_pool_blk, &pool);
    if (pool.kind == 1) {
        log_printf("[%s] Cannot execute vpcreate command for VK because VXP POOL is designated(PID=%d).\n", cmd, o->pool_id);
        return EX_INVARG;
    }
    // A high-water mark of 0 turns the test off, and usage equal to the mark still passes: with a
    // mark of 80, 80 goes on and 81 returns EX_ENOPOL.
    if (pool.high != 0 && pool.use > pool.high) {
        log_printf("[%s] VK POOL is not enough to execute vpcreate -pid.: Used:%d%% > HWM:%d%%\n", cmd, pool.use, pool.high);
        return EX_ENOPOL;
    }
    return 0;
}

// A volume already paired: nothing is sent; the group's CTG ID is taken or
// compared, and a pair whose partner is simplex refused.
int already_paired(grpctx_t *g, int i, int R1, int RA1, int R2, int RA2) {
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    // While the group's ID is -1 there is nothing to compare with, so the device's ID is taken
    // over. An RA1 of 0 selects the local fields of device and group, any other value here the
    // remote ones. With RA1 0, a group ID of 5 and a device ID of 7 end in EX_EXTCTG.
    if (g->l_ctg_id == -1) {
        if (RA1 == 0) g->l_ctg_id = pv.l_ctg_id;
        else g->r_ctg_id = pv.r_ctg_id;
    } else if ((RA1 == 1 && pv.r_ctg_id != g->r_ctg_id) || (RA1 == 0 && pv.l_ctg_id != g->l_ctg_id)) {
        log_printf("[%s] : CTGID of devname(%s) is different from other volume(s).\n", cmd, pv.dev_name);
        return EX_EXTCTG;
    }
    // One end reports a copying or paired P-VOL while the other knows of no pair. The two volumes
    // then do not belong to each other, and the device cannot count as done.
    if ((paired_pvol(RA1, R1) && R2 == ST_SMPL) || (paired_pvol(RA2, R2) && R1 == ST_SMPL)) {
        log_printf("[%s] : devicename(%s) is PAIR-SMPL or COPY-SMPL, and not for vpcreate.\n", cmd, pv.dev_name);
        return EX_INVSTP;
    }
    return 0;
}

// Takes one device from the reads to the request. Names and MU#s are checked while each volume
// still sits in its own context; the checks after copy_remote_half_to_local look at g alone, so a
// new check has to be placed on the right side of that call.
int create_device(grpctx_t *g, grpctx_t *c, int i) {
    const pairopt_t *o = g->opt;
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const bool lrep = o->copy_kind & 1;
    int rc = read_both(g, c, i);
    if (rc != 0) return rc;
    const int R1 = get_remote_status(g, i), RA1 = get_remote_volattr(g, i);
    if ((rc = names_check(g, c, i)) != 0) return rc;
    if ((rc = check_cascade_remote_muno(g, i)) != 0 || (rc = check_cascade_remote_muno(c, i)) != 0) return rc;
    // Taken from the cascade context and kept in locals, as R1 and RA1 were from g, since the
    // tests below need the state of both volumes side by side.
    const int R2 = get_remote_status(c, i), RA2 = get_remote_volattr(c, i);
    // From here the record's local half is V2, its remote half V1.
    copy_remote_half_to_local(g, c, i);
    if ((rc = check_cascade_volume_type(g, i)) != 0 || (rc = check_cascade_fence_level(g, i)) != 0 ||
        (rc = check_cascade_ctgid(g, i)) != 0)
        return rc;
    if ((rc = common_remote(g, i)) != 0) return rc;
    if ((rc = check_cascade_volume_size(g, i)) != 0) return rc;
    const char *cdev = pv.r_pair_dev;
    // After the copy, false asks about V2 and true about V1.
    const bool v2mig = migrating(pv, false), v1mig = migrating(pv, true);
    // Outside mode 3 a single migrating volume refuses the create. In mode 3 a volume that is
    // already paired is accepted only together with the migration mark of the other half.
    if (o->fq_mode != 3) {
        if (v2mig || v1mig) {
            log_printf("[%s] vpcreate without -m cc is not allowed because DataRelocator(Drift Governor) volume(%s) exists.\n",
                       cmd, cdev);
            return EX_UNWOPT;
        }
    } else if ((R1 != ST_SMPL && !v2mig) || (R2 != ST_SMPL && !v1mig)) {
        log_printf("[%s] vpcreate -m cc is not allowed because LREP volume(%s) exists.\n", cmd, cdev);
        return EX_UNWOPT;
    }
    // Keeps journal and other remote copies from being mixed in one group; local copies are
    // exempt, whether the options or the device record mark them.
    if (!lrep && !(pv.copy_kind & 1)) {
        const bool v2_jnl = pv.l_pdub_bits & MIG_JOURNAL, v1_jnl = pv.r_pdub_bits & MIG_JOURNAL;
        // The two branches are opposites. With both journal flags set, a P-VOL in a pair is
        // refused when the journal bit of the other half is clear; without them, a P-VOL is
        // refused when that bit is set.
        if (pv.l_jnl_flag && pv.r_jnl_flag) {
            if ((R1 != ST_SMPL && RA1 == 0 && !v2_jnl) || (R2 != ST_SMPL && RA2 == 0 && !v1_jnl)) {
                log_printf("[%s] JX vpcreate is not allowed because KLIVAsync volume(%s) exists in the group.\n", cmd,
                           pv.dev_name);
                return EX_ENQVOL;
            }
        } else if ((RA1 == 0 && v2_jnl) || (RA2 == 0 && v1_jnl)) {
            log_printf("[%s] vpcreate for KLIVAsync is not allowed because JX volume(%s) exists in the group.\n", cmd,
                       pv.dev_name);
            return EX_ENQVOL;
        }
    }
    // Has to come before the simplex test, which would refuse these volumes with EX_INVSTP. It
    // lets a repeated create pass over pairs that exist already.
    if (paired_pvol(RA1, R1) || paired_pvol(RA2, R2)) return already_paired(g, i, R1, RA1, R2, RA2);
    if (R1 != ST_SMPL || R2 != ST_SMPL) {
        log_printf("[%s] Pairstatus must be SIMPLEX.: local %s, remote %s, devname %s\n", cmd, status_text(pv, false),
                   status_text(pv, true), cdev);
        return EX_INVSTP;
    }
    if (lrep && (rc = pool_checks(g, i)) != 0) return rc;
    // A local copy needs MU# 0 on its S-VOL, whatever the P-VOL uses. A remote copy needs the same
    // MU# at both ends: 1 and 1 pass, 1 and 2 give EX_INVMUN.
    if (lrep ? pv.l_mu != 0 : pv.l_mu != pv.r_mu) {
        log_printf("[%s] : MU#s must be a pair of valid values in the mode.(devname:%s,P-MU#:%d,S-MU#:%d)\n", cmd, cdev, pv.r_mu,
                   pv.l_mu);
        return EX_INVMUN;
    }
    if (pv.guard_flags & SVOL_DISABLE) {
        log_printf("[%s] cascade remote volume of devname(%s) has a S-VOL disable flag.\n", cmd, pv.dev_name);
        return EX_ESVOLD;
    }
    // Asks for the second round in exec_pair_create_cascade; the request at the end of this
    // function is made all the same.
    if (pv.r_ctqm) g->collect = 1;
    // The same condition that makes create_prescan look for an ID. The two must be changed
    // together, or the ID found there and the way it is chosen here no longer fit.
    const bool by_bitmap = (!lrep && o->fence == FENCE_ASYNC) || (o->flags & POPT_CTGFENCE);
    rc = by_bitmap ? getctgid_fromcasbitmap(g, c, i) : req_getctgid_remote(g, i);
    if (rc != 0) return rc;
    return req_createpair_remote(g, i);
}

}  // namespace

int exec_pair_resync_cascade(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = resync_prescan(cmd, opt, cg);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    for (int i = 0; i < g->dev_count && rc == 0; i++) rc = resync_device(g, i);
    // Without collect the device loop has done all the work. The flag is cleared before the second
    // round, so the requests below run with it off.
    if (rc != 0 || !g->collect) return rc;
    g->collect = 0;
    // The first device stands for the whole group here. If it is marked, each unit in the list
    // with a representative gets one request; the list is circular, and the walk ends when it is
    // back at the head inside the context.
    if (g->dev_count > 0 && g->devs[0].r_ctqm) {
        for (unit_node_t *n = g->r_units.next; n != &g->r_units && rc == 0; n = n->next)
            if (n->rep_taken) rc = req_createpair_remote(g, n->dev_index);
        return rc;
    }
    // One request for the group's representative, or plain success when none was chosen.
    return g->rep_set ? req_createpair_remote(g, g->rep_index) : 0;
}

int exec_pair_create_cascade(const char *cmd, pairopt_t *opt) {
    ctx_guard cg, cc;
    int rc = create_prescan(cmd, opt, cg);
    if (rc != 0) return rc;
    if ((rc = l_rdcfg_cascade(&cc.g, opt, cmd)) != 0) return rc;
    grpctx_t *g = cg.g, *c = cc.g;
    // Devices are matched by index alone, so the counts must agree; with a shorter cascade group,
    // c->devs[i] would be read past its end.
    if (g->dev_count != c->dev_count) {
        log_printf("[%s] Cascade: number of remote device of grpname(%s) is different from one of grpname(%s).\n", cmd,
                   g->group_name, c->group_name);
        return EX_ENODEV;
    }
    for (int i = 0; i < g->dev_count && rc == 0; i++) rc = create_device(g, c, i);
    if (rc != 0 || !g->collect) return rc;
    g->collect = 0;
    // The IDs are settled across both groups only once every device has come through
    // create_device. Only the devices carrying r_ctqm_mark are then requested again.
    if ((rc = getctgid_casallbitmap(g, c)) != 0) return rc;
    for (int i = 0; i < g->dev_count && rc == 0; i++)
        if (g->devs[i].r_ctqm_mark) rc = req_createpair_remote(g, i);
    return rc;
}
