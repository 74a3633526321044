// SET_LUN_WWN: host WWNs, iSCSI names and CHAP users of a host group.
#include "requests/wwnreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"
#include "requests/scramble.h"

namespace {

// Every form: host group, function, lock-password mode.
constexpr int W_HGRP = 2, W_FUNC = 6, W_LOCKPASS = 476;
// The WWN form.
constexpr int W_WWN = 24, W_NICK = 40;
constexpr size_t WWN_LEN = 8, NICK_LEN = 64;
// The iSCSI form.
constexpr int I_ZERO = 24, I_NAME = 26, I_END = 249, I_NICK = 282;
constexpr size_t ISCSI_LEN = 223, ISCSI_NICK_LEN = 32;
// The CHAP form: side, the user name (224 bytes scrambled), its key, the
// secret's key, the secret (32 bytes scrambled).
constexpr int C_ZERO = 24, C_SIDE = 26, C_USER = 28, C_KEY = 252, C_KEY2 = 253, C_SECRET = 284;
constexpr size_t CHAP_USER_FIELD = 224, CHAP_USER_LEN = 223, CHAP_SECRET_LEN = 32;

enum form_t { F_NONE, F_WWN, F_ISCSI, F_CHAP };
struct code_t {
    cfg_code_t code;
    form_t form;
};
// The command codes of the request.
constexpr code_t kCodes[] = {
    {CFG_CC_REG_WWN, F_WWN},         {CFG_CC_DEL_WWN, F_WWN},
    {CFG_CC_SET_WWN, F_WWN},         {CFG_CC_SET_WWN_NICK, F_WWN},
    {CFG_CC_REG_WWN_ISCSI, F_ISCSI}, {CFG_CC_DEL_WWN_ISCSI, F_ISCSI},
    {CFG_CC_SET_WWN_ISCSI, F_ISCSI}, {CFG_CC_SET_WWN_ISCSI_NICK, F_ISCSI},
    {CFG_CC_REG_WWN_CHAP, F_CHAP},   {CFG_CC_DEL_WWN_CHAP, F_CHAP},
    {CFG_CC_SET_WWN_CHAP, F_CHAP},   {CFG_CC_SET_WWN_CHAP_SECRET, F_CHAP},
};
constexpr uint8_t FUNC_STEP = 3;   // each form's functions follow the one before: WWN, iSCSI, CHAP

form_t form_of(int code) {
    for (const code_t &c : kCodes)
        if (c.code == code) return c.form;
    return F_NONE;
}

}  // namespace

int req_set_lun_wwn(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    const form_t form = form_of(r.cmd_code);
    const uint8_t action = cfg_action_code(r.action);
    if (form == F_NONE || action == 0 || action > 3) {
        log_printf("[%s] L_CMD(SET_LUN_WWN) ERROR : command code %#x is not a name change.\n", cmd, (unsigned)r.cmd_code);
        return EX_OPTINV;
    }
    const bool named = cfg_has(r, pg1_name);
    const bool with_secret = r.cmd_code == CFG_CC_SET_WWN_CHAP_SECRET && named;
    // The scrambling keeps seven bits a byte: a text with an eighth would
    // reach the array as another name or secret, so it is refused.
    if (form == F_CHAP && (!cfg_seven_bit(r.chap_user, CHAP_USER_LEN) ||
                           (with_secret && !cfg_seven_bit(r.chap_secret, CHAP_SECRET_LEN))))
        return EX_INVARG;
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_SET_LUN_WWN, r.port, 0);
    m.ctx.flags |= r.async_mode;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + W_HGRP, r.hgrp_id);
    b[W_FUNC] = (uint8_t)(action + FUNC_STEP * (form - F_WWN));
    b[W_LOCKPASS] = cfg_lockpass_flag();
    switch (form) {
    case F_WWN:
        memcpy(b + W_WWN, r.wwn, WWN_LEN);
        if (named) cfg_put_text(b + W_NICK, r.name, NICK_LEN);
        break;
    case F_ISCSI:
        if (r.cmd_code == CFG_CC_SET_WWN_ISCSI_NICK && named) cfg_put_text(b + I_NICK, r.name, ISCSI_NICK_LEN);
        bo::put_be16(b + I_ZERO, 0);
        cfg_put_text(b + I_NAME, r.iscsi_name, ISCSI_LEN);
        b[I_END] = 0;
        break;
    default: {
        int k1, k2;
        scramble_keys_from_clock(&k1, &k2);
        uint8_t work[CHAP_USER_FIELD] = {};
        if (with_secret) {
            memcpy(work, r.chap_secret, strnlen(r.chap_secret, CHAP_SECRET_LEN));
            scramble_field(b + C_SECRET, work, CHAP_SECRET_LEN, k2);
            b[C_KEY2] = (uint8_t)k2;
            memset(work, 0, sizeof work);
        }
        bo::put_be16(b + C_ZERO, 0);
        b[C_SIDE] = r.inflow_ctl == 1 ? 2 : 1;
        memcpy(work, r.chap_user, strnlen(r.chap_user, CHAP_USER_LEN));
        work[CHAP_USER_LEN] = 0;
        scramble_field(b + C_USER, work, CHAP_USER_FIELD, k1);
        memset(work, 0, sizeof work);
        b[C_KEY] = (uint8_t)k1;
        break;
    }
    }
    const int rc = cfg_send_lockpass(&m, &r, cmd, "SET_LUN_WWN");
    memset(&m, 0, sizeof m);
    return rc;
}
