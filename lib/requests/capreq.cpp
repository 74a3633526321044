// SET_LUN_HST functions 4 and 5, and SET_CLI_PARAM/EXP_LDEV_ASYNC.
#include "requests/capreq.h"

#include <cstring>

#include "access/getldev.h"
#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"
#include "requests/grpctx.h"

namespace {

// SET_LUN_HST capacity command block.
constexpr int CAP_FUNC = 6, CAP_UNIT = 7, CAP_SIZE = 8, CAP_NLDEV = 29, CAP_LDEV = 30, CAP_ECHO1 = 108,
              CAP_ECHO2 = 110, CAP_LOGIN = 472;
// The echoed values of the configuration form: LDEV map reply bytes.
constexpr int MAP_ECHO1 = 368, MAP_ECHO2 = 24;
// EXP_LDEV_ASYNC command block.
constexpr int EXP_SUB = 47, EXP_ONE = 2, EXP_REQID = 12, EXP_LDEV = 16, EXP_UNIT = 24, EXP_SIZE = 32;
constexpr uint8_t FUNC_EXPAND = 4, FUNC_SHRINK = 5;
constexpr uint8_t GUARD_SHRINK = 2;

// Folds the result of frame_send: a negative one goes back unchanged, zero or a positive one
// becomes 0.
int send(lcmd_block_t *m, const char *cmd, const char *name) {
    int rc = frame_send(m, cmd, name);
    return rc < 0 ? rc : 0;
}

}  // namespace

int req_set_lun_hst_capacity(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    // The test comes first because put_be48 carries 48 bits only. The cast turns a negative
    // capacity into a huge unsigned value, so that is refused as well; 2^48 - 1 passes, 2^48 does
    // not.
    if ((uint64_t)r->capacity > CAP_CHANGE_MAX) return EX_ERANGE;
    lcmd_block_t m;
    frame_init(&m, OP_SET_LUN_HST, r->port, r->unit_id);
    pprc_cmd_t &c = m.ctx;
    c.flags = (uint8_t)(FRAME_F_CFG | r->async_mode);
    c.slpr = (uint8_t)cb->slpr;
    uint8_t *b = wire_bytes(c.blk.b);
    uint16_t inc = 0, hdl = 0;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(b + CAP_LOGIN, inc, hdl);
    frame_put_vserial(&c, r->vserial);
    b[CAP_FUNC] = r->action == CFG_A_SHK ? FUNC_SHRINK : FUNC_EXPAND;
    b[CAP_UNIT] = r->size_unit;
    bo::put_be48(b + CAP_SIZE, (uint64_t)r->capacity);
    b[CAP_NLDEV] = 1;
    memcpy(b + CAP_LDEV, wire_bytes(cb->ldevs), 2);
    // The two copies fill adjoining bytes, 108 to 109 and 110 to 113: the same six that the group
    // form below fills with one copy.
    memcpy(b + CAP_ECHO1, wire_bytes(cb->reply) + MAP_ECHO1, 2);
    memcpy(b + CAP_ECHO2, wire_bytes(cb->reply) + MAP_ECHO2, 4);
    // Check-only mode leaves after the range test, so it still reports a capacity that is too
    // large.
    if (r->run_flags & CFG_RF_NOEXE) return 0;
    return send(&m, cmd, "SET_LUN_HST");
}

int req_set_lun_hst_capacity_ent(grpctx_t *ctx, int i) {
    const pairopt_t *o = ctx->opt;
    const pairvol_t &pv = ctx->devs[i];
    lcmd_block_t m;
    // Only the last four decimal digits of the port reach the frame: 20005 gives 5.
    frame_init(&m, OP_SET_LUN_HST, pv.l_port % 10000, pv.l_unit);
    pprc_cmd_t &c = m.ctx;
    c.flags = (uint8_t)(FRAME_F_CFG | o->ext_flags);
    c.slpr = (uint8_t)pv.l_slpr;
    uint8_t *b = wire_bytes(c.blk.b);
    uint16_t inc = 0, hdl = 0;
    // The order of the tests matters: the login table is indexed only after frame_login_words_of
    // has accepted the unit.
    if (cfg_rsgrp_filter() && frame_login_words_of(o->auth, pv.l_unit, &inc, &hdl) && cfg_logged_in(&o->auth[pv.l_unit]))
        frame_put_login4(b + CAP_LOGIN, inc, hdl);
    // Only the low two bits of guard_type choose: 6 & 3 is 2 and shrinks, while 0, 1 and 3 expand.
    b[CAP_FUNC] = (o->guard_type & 3) == GUARD_SHRINK ? FUNC_SHRINK : FUNC_EXPAND;
    bo::put_be48(b + CAP_SIZE, (uint64_t)o->slba & CAP_CHANGE_MAX);
    b[CAP_NLDEV] = 1;
    memcpy(b + CAP_LDEV, wire_bytes(pv.l_ldev_blk) + GETLDEV_LDEVS, 2);
    memcpy(b + CAP_ECHO1, wire_bytes(pv.l_ldev_blk) + GETLDEV_SIZE, 6);
    if (o->flags & POPT_NOSEND) return 0;
    return send(&m, ctx->cmd_name, "SET_LUN_HST");
}

int req_set_cli_param_exp_ldev_async(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, EXP_SUB);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[EXP_ONE] = 1;
    bo::put_be32(b + EXP_REQID, (uint32_t)cb->request_id);
    memcpy(b + EXP_LDEV, wire_bytes(cb->ldevs), 2);
    b[EXP_UNIT] = r->size_unit;
    // The field takes eight bytes, 32 to 39, so the 48-bit limit of the SET_LUN_HST forms does not
    // apply.
    bo::put_be64(b + EXP_SIZE, (uint64_t)r->capacity);
    if (r->run_flags & CFG_RF_NOEXE) return 0;
    return send(&m, cmd, "SET_CLI_PARAM/EXP_LDEV_ASYNC");
}
