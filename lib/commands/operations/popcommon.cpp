// What the pair-operation handlers share, and the transition wait.
#include "commands/operations/popcommon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/getldev.h"
#include "access/usrauth.h"
#include "commands/operations/pairop.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"
#include "platform/procinfo.h"
#include "requests/cfgframe.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"

namespace pop {

// Supplies the pair operation handlers with shared reads, checks and messages, and with the wait
// for a state change. The read functions send a device's requests in a fixed order, stop at the
// first failure and leave the replies in the device record, where the checks and text helpers find
// them. device_pass runs one such step over a whole group, with a ctx_guard owning the context.
// wait_pair_transition reads the status again and again until the group has arrived, a device
// fails or the time is up.
void mu_rule(grpctx_t *g, int i, bool remote) {
    const int m = g->opt->casc_mun;
    if (m == -1) return;
    pairvol_t &pv = g->devs[i];
    // A cascade MU# below 64 stands for a local copy and is kept; from 64 on it stands for a
    // remote copy and is reduced by 64. So 3 sets the low bit with MU# 3, and 65 clears it with
    // MU# 1. The other bits of copy_kind are preserved.
    pv.copy_kind = (uint8_t)((pv.copy_kind & ~1) | (m < 64 ? 1 : 0));
    (remote ? pv.r_mu : pv.l_mu) = m < 64 ? m : m - 64;
}

uint16_t first_ldev(wire_cref ldev_blk) { return getldev_ldev_at(ldev_blk, 0); }

bool snap_unattached(wire_cref ldev_blk) {
    return getldev_snap(ldev_blk) == 1 && getldev_ext_blank(ldev_blk);
}

bool migrating(const pairvol_t &pv, bool remote) { return (remote ? pv.r_pdub_bits : pv.l_pdub_bits) & MIG_VOLUME; }

const char *attr_name(int attr) { return chk_attr_name(attr); }

const char *status_text(const pairvol_t &pv, bool remote) {
    return remote ? pair_status_name(pv.r_rawstatus, pv.r_alt_status) : pair_status_name(pv.l_rawstatus, pv.l_alt_status);
}

bool iopref_missing(const grpctx_t *g, wire_cref blk) {
    return (g->opt->flags & POPT_IOPREF) && g->opt->io_pref == 2 && !(getldev_caps(blk) & GETLDEV_CAP_IOPREF);
}

int read_local(grpctx_t *g, int i, bool pr_check) {
    const char *cmd = g->cmd_name;
    pairvol_t &pv = g->devs[i];
    int rc = req_getldev(g, i);
    if (rc != 0) return rc;
    if (get_local_ldev_count(g, i) == 0) {
        log_printf("[%s] local: devname(%s) is not defined any DISKs.\n", cmd, pv.dev_name);
        return EX_ENLDEV;
    }
    // The LDEV count was tested first here, while read_remote tests the I/O preference first. A
    // volume failing both tests thus returns EX_ENLDEV locally and EX_ENOSUP remotely.
    if (pr_check && iopref_missing(g, pv.l_ldev_blk)) return EX_ENOSUP;
    if ((rc = req_showpairp(g, i)) != 0) return rc;
    if (pv.l_ldev_masked) {
        log_printf("[%s] local: no permission of devname(%s)\n", cmd, pv.dev_name);
        return EX_ENPERM;
    }
    return 0;
}

int read_remote(grpctx_t *g, int i, bool pr_check) {
    const char *cmd = g->cmd_name;
    pairvol_t &pv = g->devs[i];
    int rc = r_rdcfg(g, i);
    if (rc != 0) return rc;
    if ((rc = req_getldev_remote(g, i)) != 0) return rc;
    if (pr_check && iopref_missing(g, pv.r_ldev_blk)) return EX_ENOSUP;
    if (get_remote_ldev_count(g, i) == 0) {
        log_printf("[%s] remote: %s is not defined any DISKs.\n", cmd, pv.dev_name);
        return EX_ENLDEV;
    }
    if ((rc = req_showpairp_remote(g, i)) != 0) return rc;
    if (pv.r_ldev_masked) {
        log_printf("[%s] remote: no permission of devname(%s)\n", cmd, pv.dev_name);
        return EX_ENPERM;
    }
    return 0;
}

bool rsgid_filter(const pairopt_t *o, int unit) {
    if (!cfg_rsgrp_filter() || !o->auth) return false;
    // Keeps the index into the authorization table within its bounds. A unit outside it is treated
    // as not filtered.
    if (unit < 0 || unit >= usr_auth_units(o->auth)) return false;
    return cfg_logged_in(&o->auth[unit]);
}

// Indexes the table without a range test, so it may be called only for a unit that rsgid_filter
// has accepted.
bool rsgid_held(const pairopt_t *o, int unit, int rsgid) { return cfg_rsgrp_held(&o->auth[unit], rsgid); }

int lrep_rsgid_check(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    // The presence of the environment variable turns the check on; its value is not looked at.
    if (!getenv("LOCREP_CHECK_RSGID") || !rsgid_filter(g->opt, pv.l_unit)) return 0;
    // A group ID beyond the user's bitmap is never the user's.
    if (rsgid_held(g->opt, pv.l_unit, pv.r_ldev_rsgid)) return 0;
    log_printf("[%s] LREP: do not have a permittion of resource on remote-VOL(LDEV#:%d,RSGID:%d)\n", g->cmd_name,
               first_ldev(pv.r_ldev_blk), pv.r_ldev_rsgid);
    return EX_EGPERM;
}

int common_remote(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    if (pv.l_raid_type != pv.r_raid_type) {
        log_printf("[%s] :not matched DKC types between local and remote.(local:%d,remote:%d)\n", cmd, pv.l_raid_type,
                   pv.r_raid_type);
        return EX_INVVOL;
    }
    // The tests below concern local copies only, which must stay within one array and hence need
    // equal serial numbers.
    if (!(g->opt->copy_kind & 1)) return 0;
    if (pv.r_serial != pv.l_serial) {
        log_printf("[%s] LREP: cannot copy between local and remote across DKCs. local:%d, remote:%d\n", cmd, pv.l_serial,
                   pv.r_serial);
        return EX_ENQSER;
    }
    // At least one end must use MU# 0: 0 and 2 pass, 1 and 2 are refused.
    if (pv.l_mu != 0 && pv.r_mu != 0) {
        log_printf("[%s] LREP: not used MU#0 for S-VOL\n", cmd);
        return EX_INVMUN;
    }
    return lrep_rsgid_check(g, i);
}

ctx_guard::~ctx_guard() { free_grpctx(g); }
void ctx_guard::reset() {
    free_grpctx(g);
    // Cleared so that the destructor does not free the same context a second time.
    g = nullptr;
}

int device_pass(const char *cmd, pairopt_t *opt, ctx_guard &cg, int (*fn)(grpctx_t *g, int i)) {
    int rc = l_rdcfg(&cg.g, opt, cmd);
    // The result is tested before cg.g is used, so a failed l_rdcfg never reaches the device
    // count. The context stays with the caller's guard for further passes.
    for (int i = 0; rc == 0 && i < cg.g->dev_count; i++) rc = fn(cg.g, i);
    return rc;
}

int read_cascade(grpctx_t *g, int i, bool lrep_form) {
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    int rc = r_rdcfg(g, i);
    if (rc != 0) return rc;
    const int m = g->opt->casc_mun;
    // Unlike mu_rule, this does not return early for -1: the local-copy bit is cleared and r_mu
    // becomes -1.
    pv.copy_kind = (uint8_t)((pv.copy_kind & ~1) | (m >= 0 && m < 64 ? 1 : 0));
    pv.r_mu = m < 64 ? m : m - 64;
    if ((rc = req_getldev_remote(g, i)) != 0) return rc;
    // The form decides where the checks stand. The plain form tests the MU# before the status read
    // and the CTG ID after the permission; with lrep_form both tests sit between those two steps,
    // so a volume with several faults can give different codes.
    if (!lrep_form && (rc = check_remote_muno(g, i)) != 0) return rc;
    if (get_remote_ldev_count(g, i) == 0) {
        if (lrep_form) log_printf("[%s] remote: %s is not defined any DISKs.\n", cmd, dev);
        else log_printf("[%s] local: devname(%s) is not defined any DISKs.\n", cmd, dev);
        return EX_ENLDEV;
    }
    if ((rc = req_showpairp_remote(g, i)) != 0) return rc;
    if (lrep_form && ((rc = check_remote_muno(g, i)) != 0 || (rc = check_remote_ctgid(g, i)) != 0)) return rc;
    if (pv.r_ldev_masked) {
        log_printf("[%s] remote: no permission of devname(%s)\n", cmd, dev);
        return EX_ENPERM;
    }
    return lrep_form ? 0 : check_remote_ctgid(g, i);
}

int resolve_ldevgrp(grpctx_t *g) {
    pairopt_t *o = opt_of(g);
    if (!(o->flags & POPT_VOLSIDE) || !o->ldevgrp[0]) return 0;
    const char *n = o->ldevgrp;
    const int p = o->vol_side;
    // Turns a device group name into a side. With vol_side 2, the remote group's name gives 1 and
    // the local group's name gives 2. If both groups have the same name, the first branch wins and
    // the side is 1.
    if ((p == 1 && strcmp(n, g->l_devgrp_name) == 0) || (p == 2 && strcmp(n, g->r_devgrp_name) == 0)) {
        o->vol_side = 1;
    } else if ((p == 2 && strcmp(n, g->l_devgrp_name) == 0) || (p == 1 && strcmp(n, g->r_devgrp_name) == 0)) {
        o->vol_side = 2;
    } else {
        log_printf("[%s] The designated LDEVGRPNAME(%s) is not found in the COPYGRP(%s).\n", g->cmd_name, n, g->group_name);
        return EX_ENOGRP;
    }
    // An empty name makes a later call return at the top. Without this, side 2 with the remote
    // name would become 1 on the first call and 2 again on the next.
    o->ldevgrp[0] = '\0';
    return 0;
}

void status_report(grpctx_t *g, int i) {
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name;
    const int la = pv.l_attr, ra = pv.r_attr;
    if ((la != 0 && la != 1) || (ra != 0 && ra != 1)) {
        log_printf("[%s] Invalid voltype: local:%x remote:%x\n", cmd, la, ra);
        return;
    }
    // One line, written at once: the log ends every line it is handed with
    // a line feed, so the halves are put together first.
    char local[64], remote[128];
    if (pv.l_rawstatus == 0) snprintf(local, sizeof local, "local(voltype:SMPL) ");
    else snprintf(local, sizeof local, "local(voltype:%s,status:%s) ", attr_name(la), status_text(pv, false));
    if (pv.r_rawstatus == 0) snprintf(remote, sizeof remote, "remote(voltype:SMPL)");
    else snprintf(remote, sizeof remote, "remote(voltype:%s,status:%s), devname:%s", attr_name(ra), status_text(pv, true),
                  pv.dev_name);
    log_printf("[%s] %s :%s%s\n", cmd, "pairstatus or voltype is not for vpsplit.", local, remote);
}

void collect_test(grpctx_t *g, int i, bool remote, int exempt_bit) {
    const pairvol_t &pv = g->devs[i];
    // One device is enough to set the flag, and it is not taken back here. Local copies never set
    // it.
    if (g->collect || (pv.copy_kind & 1)) return;
    const uint8_t type = remote ? pv.r_ctg_flags : pv.l_ctg_flags;
    const uint8_t exempt = remote ? pv.r_exempt : pv.l_exempt;
    // exempt_bit is a position and not a mask: 2 tests the value 4.
    if ((type & (TYPE_ASYNC | TYPE_CTG)) && !(exempt & (1u << exempt_bit))) g->collect = 1;
}

}  // namespace pop

using namespace pop;

int wait_pair_transition(grpctx_t *g, int a, int b) {
    const pairopt_t *o = g->opt;
    if ((o->flags & POPT_NOSEND) || ((o->flags & POPT_MARKER) && o->marker_kind == 2)) return 0;
    const pop_code_t code = o->op_code;
    const bool ssws_kind =
        pop_in(code, {POP_DELETE_SVOL, POP_SPLIT_RP, POP_SPLIT_RS, POP_CASC_DELETE_SVOL, POP_CASC_SPLIT_RS});
    const bool local = g->ctqm_checked == 1;
    const int T = o->timeout;
    tm_stamp_t sw;
    tm_stamp(&sw);
    const int S = tm_elapsed(&sw);
    int E = 0;
    auto cls = [&](int i) { return local ? g->devs[i].l_status : g->devs[i].r_status; };
    int reached = 0;
    // Devices already in a wanted state are counted beforehand, so a group that has arrived
    // returns without a single request.
    for (int i = 0; i < g->dev_count; i++)
        if (cls(i) == a || cls(i) == b) reached++;
    int rc = 0;
    bool error = false;
    // A time-out of -1 waits without limit. Otherwise time is measured from S: with S 0 and T 30
    // the loop ends once E reaches 30.
    while (reached < g->dev_count && !error && (T == -1 || E - S < T)) {
        // A pass skips the devices that have arrived and stops at the first one still on its way.
        // A slow device therefore costs one request per pass, and those behind it wait their turn.
        for (int i = 0; i < g->dev_count; i++) {
            if (cls(i) == a || cls(i) == b) continue;
            pairvol_t &pv = g->devs[i];
            if (!ssws_kind && (pv.copy_kind & 1)) {
                // Puts back the MU# saved for a local copy before the status is read again; -1
                // means that none was saved.
                int32_t saved = local ? pv.l_mu_saved : pv.r_mu_saved;
                if (saved != -1) (local ? pv.l_mu : pv.r_mu) = saved;
            }
            rc = local ? req_showpairp(g, i) : req_showpairp_remote(g, i);
            if (rc != 0) {
                error = true;
                break;
            }
            const int c = cls(i);
            if (c == a || c == b) {
                reached++;
                continue;
            }
            // Waiting does not lead out of these states into the wanted one, so the wait ends,
            // unless the goal is simplex.
            if ((c == ST_PSUE || c == ST_PDUB) && a != ST_SMPL) {
                if (code == POP_SPLIT_PT) {
                    // A forced suspend ends in PSUS or PSUE: PSUE is where it went.
                    pv.l_status = pv.r_status = a;
                    reached++;
                    continue;
                }
                log_printf("[%s] devname(%s) has a status(%s) which cannot change into %s naturally.\n", g->cmd_name,
                           pv.dev_name, status_text(pv, !local), ssws_kind ? "SSWS" : "PSUS");
                rc = EX_EWSUSE;
                error = true;
            }
            break;
        }
        if (error || reached >= g->dev_count) break;
        // The unlimited wait also takes the shorter pause, as -1 is below 300.
        tm_sleep(T < 300 ? 100 : 300);
        E = tm_elapsed(&sw);
    }
    // E changes only just before the loop condition is tested, so an error met during a pass keeps
    // its own code and is not turned into a time-out.
    if (T >= 1 && E - S >= T && reached < g->dev_count) return EX_EWSTOT;
    return rc;
}

// Status class 5 is accepted as well as the one asked for.
int wait_pair_state(grpctx_t *g, int a) { return wait_pair_transition(g, a, 5); }
