// Checks of one group device against the array's answers and the options.
#include "requests/pairchk.h"

#include <cstring>

#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/grpctx.h"

namespace {

constexpr int SIZE_HI = 274, SIZE_LO = 276;

const char *cmd(const grpctx_t *ctx) { return ctx->cmd_name ? ctx->cmd_name : ""; }

bool journal_options_missing(const grpctx_t *ctx, const pairvol_t &pv) {
    const pairopt_t *o = ctx->opt;
    if (o->fence == 4) return pv.l_jnl_mode == 0 || pv.r_jnl_mode == 0;
    if (o->fence == 0) return !(o->flags & POPT_JIDP) || (o->flags & POPT_JIDS);
    return o->fence == 2 || o->fence == 1;
}

// The MU# of a half checked against that half's counts: 0 or -36.
int muno(grpctx_t *ctx, int i, bool remote) {
    const pairvol_t &pv = ctx->devs[i];
    int m = remote ? pv.r_mu : pv.l_mu;
    int v = (pv.copy_kind & 1) ? m : m + 64;
    int n, count;
    if (v < 64) {
        n = v;
        count = remote ? pv.r_max_lrep_mu : pv.l_max_lrep_mu;
    } else {
        n = v - 64;
        count = remote ? pv.r_max_kliv_mu : pv.l_max_kliv_mu;
    }
    if (n < count) return 0;
    if (remote)
        log_printf("[%s] Invalid muno(%d) is used in remote devname(%s).\n", cmd(ctx), m, pv.dev_name);
    else
        log_printf("[%s] Invalid muno(%d) is used in devname(%s).\n", cmd(ctx), m, pv.dev_name);
    return EX_INVMUN;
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

int check_fence_level(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    if (pv.l_status == 0 || pv.l_fence == ctx->opt->fence) return 0;
    log_printf("[%s] Inconsist of disk fencelevel and described fencelevel: devname:%s, fencelevel: %s, "
               "other fencelevel:%s\n",
               cmd(ctx), pv.dev_name, chk_fence_name(pv.l_fence), chk_fence_name(ctx->opt->fence));
    return EX_INCSTG;
}

int check_volume_type(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    int v = ctx->opt->vol_side;
    bool bad = false;
    if (v == 1) bad = pv.r_status != 0 && pv.l_attr != 0 && pv.r_attr != 1;
    else if (v == 2) bad = pv.l_status != 0 && pv.l_attr != 1 && pv.r_attr != 0;
    if (!bad) return 0;
    log_printf("[%s] Inconsist of volume type and descibed option: devname:%s, local:%s, remote:%s\n", cmd(ctx),
               pv.dev_name, chk_attr_name(pv.l_attr), chk_attr_name(pv.r_attr));
    return EX_INCSTG;
}

int check_volume_size(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    uint16_t lh = bo::get_be16(pv.l_ldev_blk + SIZE_HI), rh = bo::get_be16(pv.r_ldev_blk + SIZE_HI);
    uint32_t ll = bo::get_be32(pv.l_ldev_blk + SIZE_LO), rl = bo::get_be32(pv.r_ldev_blk + SIZE_LO);
    bool lz = lh == 0 && ll == 0, rz = rh == 0 && rl == 0;
    if (!lz && !rz) {
        if (lh == rh && ll == rl) return 0;
        log_printf("[%s] Inconsist of volume size between local and remote: devname:%s, localsize(%x:%x), "
                   "remotesize(%x:%x)\n",
                   cmd(ctx), pv.dev_name, lh, ll, rh, rl);
        return EX_ENQSIZ;
    }
    int lc = bo::get_be16(pv.l_ldev_blk), rc = bo::get_be16(pv.r_ldev_blk);
    if (strncmp(pv.l_emu_type, pv.r_emu_type, 12) == 0 && lc == rc) return 0;
    log_printf("[%s] Inconsist of volume size between local and remote: devname:%s, local:%s*%d, remote:%s*%d\n",
               cmd(ctx), pv.dev_name, pv.l_emu_type, lc, pv.r_emu_type, rc);
    return EX_ENQSIZ;
}

int check_local_muno(grpctx_t *ctx, int i) { return muno(ctx, i, false); }
int check_remote_muno(grpctx_t *ctx, int i) { return muno(ctx, i, true); }

int check_create_muno(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    int op = ctx->opt->op_code;
    if (journal_options_missing(ctx, pv) && !(pv.copy_kind & 1) && (op == 1 || op == 2 || op == 24) &&
        pv.l_mu != 0) {
        log_printf("[%s] Muno(%d) is used without -jp/-js/-f ASYNC or -jp/-f[g] NEVER options in devname(%s).\n",
                   cmd(ctx), pv.l_mu, pv.dev_name);
        return EX_INVMUN;
    }
    return muno(ctx, i, false);
}

int check_create_remote_muno(grpctx_t *ctx, int i) {
    const pairvol_t &pv = ctx->devs[i];
    int op = ctx->opt->op_code;
    if (journal_options_missing(ctx, pv) && !(pv.copy_kind & 1) && (op == 1 || op == 2 || op == 24) &&
        pv.r_mu != 0) {
        log_printf("[%s] Muno(%d) is used without -jp/-js options in devname(%s).\n", cmd(ctx), pv.r_mu,
                   pv.dev_name);
        return EX_INVMUN;
    }
    return muno(ctx, i, true);
}

int check_fence_level_all(grpctx_t *ctx) {
    for (int i = 0; i < ctx->dev_count; i++)
        if (int rc = check_fence_level(ctx, i)) return rc;
    return 0;
}

int check_volume_type_all(grpctx_t *ctx) {
    for (int i = 0; i < ctx->dev_count; i++)
        if (int rc = check_volume_type(ctx, i)) return rc;
    return 0;
}
