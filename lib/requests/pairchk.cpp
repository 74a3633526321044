// Checks of one group device against the array's answers and the options.
#include "requests/pairchk.h"

#include <cstring>

#include "access/getldev.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"

namespace {

// Compares the halves of device records already in memory with each other and with the pair
// options, so the status and GETLDEV replies must have been taken into the group first. The plain
// and the cascade checks share the helpers for fence level, volume size and MU#, and differ there
// in the device name they print. Group summaries measure each device against device 0 or keep the
// largest code. The reference CTGID and flag of check_cascade_ctgid live in the group context and
// carry over from one call to the next.
constexpr int STATE_UNKNOWN = 5;
// The state code of a device by local status class (rows 0..5) and fence
// level (NEVER, STATUS, DATA, ERROR).
const int STATE_CODE_TBL[6][4] = {
    {3, 3, 3, 5}, {4, 4, 4, 5}, {1, 0, 0, 5}, {2, 2, 0, 5}, {4, 4, 4, 5}, {2, 2, 0, 5},
};

// The result goes to a %s in the log lines, so a null command name becomes an empty string.
const char *cmd(const grpctx_t *ctx) { return ctx->cmd_name ? ctx->cmd_name : ""; }

bool journal_options_missing(const grpctx_t *ctx, const pairvol_t &pv) {
    const pairopt_t *o = ctx->opt;
    // With fence ASYNC the halves themselves decide: one half without a journal mode is enough to
    // count as missing.
    if (o->fence == 4) return pv.l_jnl_mode == 0 || pv.r_jnl_mode == 0;
    if (o->fence == 0) return !(o->flags & POPT_JIDP) || (o->flags & POPT_JIDS);
    // STATUS and DATA count as missing whatever the journal flags say. ERROR does not, so the MU#
    // 0 rule of the create checks leaves it alone.
    return o->fence == 2 || o->fence == 1;
}

// The MU# of a half checked against that half's counts: 0 or -36.
int muno(grpctx_t *ctx, int i, bool remote, const char *devname) {
    const pairvol_t &pv = ctx->devs[i];
    int m = remote ? pv.r_mu : pv.l_mu;
    // Both kinds of MU# share one number line: local copy from 0, remote copy from 64. MU# 2 of a
    // local copy stays 2 and is held against the lrep count; MU# 1 of a remote copy becomes 65,
    // then 1 again, and is held against the kliv count.
    int v = (pv.copy_kind & 1) ? m : m + 64;
    int n, count;
    if (v < 64) {
        n = v;
        count = remote ? pv.r_max_lrep_mu : pv.l_max_lrep_mu;
    } else {
        n = v - 64;
        count = remote ? pv.r_max_kliv_mu : pv.l_max_kliv_mu;
    }
    // The count is a number of MUs, not the highest one: with a count of 3, MU# 2 passes and 3
    // fails. pairvol_take_ldev fills the counts, so GETLDEV has to come before this check.
    if (n < count) return 0;
    if (remote)
        log_printf("[%s] Invalid muno(%d) is used in remote devname(%s).\n", cmd(ctx), m, devname);
    else
        log_printf("[%s] Invalid muno(%d) is used in devname(%s).\n", cmd(ctx), m, devname);
    return EX_INVMUN;
}

// The fence level of a paired local half against the option's.
int fence_level(grpctx_t *ctx, int i, const char *devname) {
    const pairvol_t &pv = ctx->devs[i];
    // Status class 0 means no pair, so there is no fence level to compare and the half passes.
    if (pv.l_status == 0 || pv.l_fence == ctx->opt->fence) return 0;
    log_printf("[%s] Inconsist of disk fencelevel and described fencelevel: devname:%s, fencelevel: %s, "
               "other fencelevel:%s\n",
               cmd(ctx), devname, chk_fence_name(pv.l_fence), chk_fence_name(ctx->opt->fence));
    return EX_INCSTG;
}

// The sizes of the two halves, or their emulation types and LDEV counts
// when a size is missing.
int volume_size(grpctx_t *ctx, int i, const char *devname) {
    const pairvol_t &pv = ctx->devs[i];
    uint16_t lh = getldev_size_hi(pv.l_ldev_blk), rh = getldev_size_hi(pv.r_ldev_blk);
    uint32_t ll = getldev_size_lo(pv.l_ldev_blk), rl = getldev_size_lo(pv.r_ldev_blk);
    // A size counts as missing only when both its high and low parts are 0. One missing size is
    // enough to leave the comparison by size.
    bool lz = lh == 0 && ll == 0, rz = rh == 0 && rl == 0;
    if (!lz && !rz) {
        if (lh == rh && ll == rl) return 0;
        log_printf("[%s] Inconsist of volume size between local and remote: devname:%s, localsize(%x:%x), "
                   "remotesize(%x:%x)\n",
                   cmd(ctx), devname, lh, ll, rh, rl);
        return EX_ENQSIZ;
    }
    int lc = getldev_ldev_count(pv.l_ldev_blk), rc = getldev_ldev_count(pv.r_ldev_blk);
    // Without both sizes, equal emulation types (12 characters at most) and equal LDEV counts
    // stand in for equal size.
    if (strncmp(pv.l_emu_type, pv.r_emu_type, 12) == 0 && lc == rc) return 0;
    log_printf("[%s] Inconsist of volume size between local and remote: devname:%s, local:%s*%d, remote:%s*%d\n",
               cmd(ctx), devname, pv.l_emu_type, lc, pv.r_emu_type, rc);
    return EX_ENQSIZ;
}

// The status of every device's half against device 0's: by class, or by
// the class of device 0's raw status under each device's attribute.
int group_status(grpctx_t *ctx, bool remote, bool raw) {
    // Device 0 is the reference, so an empty group has to return before it is read.
    if (ctx->dev_count <= 0) return 0;
    const pairvol_t &d0 = ctx->devs[0];
    const int s0 = remote ? d0.r_status : d0.l_status, r0 = remote ? d0.r_rawstatus : d0.l_rawstatus;
    for (int k = 1; k < ctx->dev_count; k++) {
        const pairvol_t &d = ctx->devs[k];
        const int rk = remote ? d.r_rawstatus : d.l_rawstatus, attr = remote ? d.r_attr : d.l_attr;
        if (!raw) {
            if ((remote ? d.r_status : d.l_status) == s0) continue;
            log_printf(remote ? "[%s] Inconsist remote pair status\n" : "[%s] Inconsist local pair status\n", cmd(ctx));
            return EX_INCSTG;
        }
        // Both raw statuses are classed under device k's attribute, so the comparison is between
        // like and like. Different raw values of the same class pass, and the caller then gets
        // device 0's raw value.
        if (status_class(r0, attr) == status_class(rk, attr)) continue;
        log_printf(remote ? "[%s] Inconsist remote pair status: devname:%s, status:%s, other status %s\n"
                          : "[%s] Inconsist local pair status: devname:%s, status:%s, other status %s\n",
                   cmd(ctx), d.dev_name, pair_status_name(rk, remote ? d.r_alt_status : d.l_alt_status),
                   pair_status_name(r0, remote ? d0.r_alt_status : d0.l_alt_status));
        return EX_INCSTG;
    }
    return raw ? r0 : s0;
}

}  // namespace

const char *chk_fence_name(int fence) {
    static const char *const names[] = {"NEVER ", "STATUS", "DATA  ", "ERROR ", "ASYNC "};
    return fence >= 0 && fence <= 4 ? names[fence] : "??????";
}

const char *chk_attr_name(int attr) {
    static const char *const names[] = {"P-VOL", "S-VOL", "SMPL"};
    return attr >= 0 && attr <= 2 ? names[attr] : "-----";
}

int check_fence_level(grpctx_t *ctx, int i) { return fence_level(ctx, i, ctx->devs[i].dev_name); }

int check_volume_type(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    int v = ctx->opt->vol_side;
    bool bad = false;
    // Side 1 expects a local P-VOL and a remote S-VOL, and fails only when neither half fits while
    // the remote half is paired: local S-VOL with remote P-VOL fails, local P-VOL with any remote
    // attribute passes. Side 2 mirrors this and looks at the local status. Other values of
    // vol_side check nothing.
    if (v == 1) bad = pv.r_status != 0 && pv.l_attr != 0 && pv.r_attr != 1;
    else if (v == 2) bad = pv.l_status != 0 && pv.l_attr != 1 && pv.r_attr != 0;
    if (!bad) return 0;
    log_printf("[%s] Inconsist of volume type and descibed option: devname:%s, local:%s, remote:%s\n", cmd(ctx),
               pv.dev_name, chk_attr_name(pv.l_attr), chk_attr_name(pv.r_attr));
    return EX_INCSTG;
}

int check_volume_size(grpctx_t *ctx, int i) { return volume_size(ctx, i, ctx->devs[i].dev_name); }

int check_local_muno(grpctx_t *ctx, int i) { return muno(ctx, i, false, ctx->devs[i].dev_name); }
int check_remote_muno(grpctx_t *ctx, int i) { return muno(ctx, i, true, ctx->devs[i].dev_name); }

int check_create_muno(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    // A remote-copy create without journal options may use MU# 0 only. With fence DATA, MU# 1 is
    // refused here even if the volume's count would allow it; other operations and local copies go
    // straight to the range check.
    if (journal_options_missing(ctx, pv) && !(pv.copy_kind & 1) &&
        pop_in(ctx->opt->op_code, {POP_CREATE, POP_CREATE_NOCOPY, POP_CREATE_NOCSUS}) && pv.l_mu != 0) {
        log_printf("[%s] Muno(%d) is used without -jp/-js/-f ASYNC or -jp/-f[g] NEVER options in devname(%s).\n",
                   cmd(ctx), pv.l_mu, pv.dev_name);
        return EX_INVMUN;
    }
    return muno(ctx, i, false, pv.dev_name);
}

int check_create_remote_muno(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    // The same rule as in check_create_muno, applied to the remote half's MU# and followed by the
    // remote half's count.
    if (journal_options_missing(ctx, pv) && !(pv.copy_kind & 1) &&
        pop_in(ctx->opt->op_code, {POP_CREATE, POP_CREATE_NOCOPY, POP_CREATE_NOCSUS}) && pv.r_mu != 0) {
        log_printf("[%s] Muno(%d) is used without -jp/-js options in devname(%s).\n", cmd(ctx), pv.r_mu,
                   pv.dev_name);
        return EX_INVMUN;
    }
    return muno(ctx, i, true, pv.dev_name);
}

int check_fence_level_all(grpctx_t *ctx) {
    // The first failing device ends the loop, so one log line is written and later devices stay
    // unchecked.
    for (int i = 0; i < ctx->dev_count; i++)
        if (int rc = check_fence_level(ctx, i)) return rc;
    return 0;
}

int check_volume_type_all(grpctx_t *ctx) {
    for (int i = 0; i < ctx->dev_count; i++)
        if (int rc = check_volume_type(ctx, i)) return rc;
    return 0;
}

int get_group_local_status(grpctx_t *ctx) { return group_status(ctx, false, false); }
int get_group_remote_status(grpctx_t *ctx) { return group_status(ctx, true, false); }
int get_group_local_rawstatus(grpctx_t *ctx) { return group_status(ctx, false, true); }
int get_group_remote_rawstatus(grpctx_t *ctx) { return group_status(ctx, true, true); }

int get_group_state_code(grpctx_t *ctx) {
    int code = 0;
    for (int i = 0; i < ctx->dev_count; i++) {
        const pairvol_t &pv = ctx->devs[i];
        int c = STATE_UNKNOWN;
        if (pv.l_status >= 0 && pv.l_status <= 5) {
            // Column 3 holds 5 in every row, so a fence outside the table gives 5 whatever the
            // status class.
            const int col = pv.l_fence == FENCE_ASYNC ? FENCE_NEVER : pv.l_fence >= 0 && pv.l_fence < 4 ? pv.l_fence : 3;
            c = STATE_CODE_TBL[pv.l_status][col];
        }
        // The largest code wins: class 2 with fence DATA gives 0, class 1 with DATA gives 4, and a
        // group of both returns 4.
        if (c > code) code = c;
    }
    return code;
}

int check_cascade_fence_level(grpctx_t *ctx, int i) { return fence_level(ctx, i, ctx->devs[i].l_pair_dev); }

int check_cascade_volume_type(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    // This is the side 2 test of check_volume_type, made without asking the option's vol_side: a
    // local S-VOL or a remote P-VOL is enough to pass.
    if (pv.l_status == 0 || pv.l_attr == 1 || pv.r_attr == 0) return 0;
    log_printf("[%s] Inconsist of volume type and descibed option: devname:%s, local(remote2) voltype :%s, remote "
               "voltype :%s\n",
               cmd(ctx), pv.l_pair_dev, chk_attr_name(pv.l_attr), chk_attr_name(pv.r_attr));
    return EX_INCSTG;
}

int check_cascade_volume_size(grpctx_t *ctx, int i) { return volume_size(ctx, i, ctx->devs[i].l_pair_dev); }

int check_cascade_ctgid(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    // An unpaired half passes before the references below are set, so it cannot become the
    // reference for the devices after it.
    if (pv.l_status == 0) return 0;
    // -1 marks a reference not yet set. The group's own CTGID is preferred, else the first paired
    // device gives it: with no group CTGID, devices in 5, 5 and 7 fail at the third, while a group
    // CTGID of 3 already fails the first. A new run over a group needs both references back at -1.
    if (ctx->ctg_ref == -1) ctx->ctg_ref = ctx->l_ctg_id != -1 ? ctx->l_ctg_id : pv.l_ctg_id;
    // The masked value is 0 or 0x80, so it cannot be mistaken for the unset mark -1.
    if (ctx->ctg_ref_flags == -1) ctx->ctg_ref_flags = pv.l_ctg_flags & 0x80;
    if ((pv.l_ctg_flags & 0x80) != ctx->ctg_ref_flags) {
        log_printf("local:[%s] Inconsist of volume type (%s)in devname[%s]\n", cmd(ctx), ctg_type_word(pv.copy_kind),
                   pv.l_pair_dev);
        return EX_ENQVOL;
    }
    if (pv.l_ctg_id != ctx->ctg_ref) {
        log_printf("local:[%s] Inconsist of CTGID[%d] in devname[%s] with %d\n", cmd(ctx), pv.l_ctg_id, pv.l_pair_dev,
                   ctx->ctg_ref);
        return EX_ENQCTG;
    }
    return 0;
}

int check_cascade_remote_muno(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    // Here the journal mode read from the remote half decides, not the command's options as in
    // check_create_remote_muno.
    if (!pv.r_jnl_mode && !(pv.copy_kind & 1) && pv.r_mu != 0) {
        log_printf("[%s] Muno(%d) is used without -jp/-js options in devname(%s).\n", cmd(ctx), pv.r_mu, pv.r_pair_dev);
        return EX_INVMUN;
    }
    return muno(ctx, i, true, pv.r_pair_dev);
}
