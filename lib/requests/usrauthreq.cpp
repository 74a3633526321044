// Login, status, verify, logout, resource-group locks and request IDs.
#include "requests/usrauthreq.h"

#include <cstring>

#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/scramble.h"

namespace {

// Command-block positions of sub-code 1.
constexpr int AU_MODE = 2, AU_USER = 16, AU_PASSWORD = 80, AU_KEY2 = 144, AU_KEY1 = 146, AU_HOST = 148;
// The reply comes back in the block that carried the request, so these positions overlap the ones
// above: the handle at 16 lies where the user name went out. Request fields therefore cannot be
// read again after the send.
constexpr int AU_R_HANDLE = 16, AU_R_INC = 18, AU_R_RESULT = 20, AU_R_AUTH = 22, AU_R_RSRC = 86, AU_R_LOGIN = 342;
// Lock requests.
constexpr int LK_GROUP = 16, LK_UNLOCK_TIME = 20, LK_STATE = 20;
// The two _ALL values go out without a group number. Byte 20 has two meanings: the automatic
// unlock time in a lock request, the result in its reply.
enum { LK_STATUS = 0, LK_LOCK = 2, LK_UNLOCK = 3, LK_LOCK_ALL = 4, LK_UNLOCK_ALL = 5 };
// Request IDs.
constexpr int RQ_ASK = 16, RQ_GRANTED = 18, RQ_ID = 20;
constexpr int LOGOUT_MODE = 4;

// The session comes from the login record itself, whereas record_frame takes it from the
// configuration request.
void auth_frame(lcmd_block_t *m, int op, int unit, const usr_auth_t *a) {
    frame_init(m, op, REQ_SUB_AUTHSTAT, unit);
    frame_put_cli_login(&m->ctx, (uint16_t)a->incarnation, a->handle);
}

// The login bytes are taken whatever the result is, so a refused login overwrites them as well.
void take_state(usr_auth_t *a, const uint8_t *b, bool bitmaps) {
    a->status = b[AU_R_RESULT];
    if (bitmaps) {
        memcpy(a->auth_bitmap, b + AU_R_AUTH, sizeof a->auth_bitmap);
        memcpy(a->rsrc_bitmap, b + AU_R_RSRC, sizeof a->rsrc_bitmap);
    }
    memcpy(a->login_data, b + AU_R_LOGIN, sizeof a->login_data);
}

// Results 0 and 1 pass silently. Others are logged here and not turned into an error code, so
// callers have to look at a->status.
void note_refusal(const usr_auth_t *a) {
    if (a->status != 0 && a->status != 1)
        log_printf("usr auth: hdl:%x inc:%x result:%d\n", a->handle, (unsigned)a->incarnation, a->status);
}

// The scrambled 64-byte field of a text (NUL padding scrambled too).
void put_scrambled(uint8_t *dst, const char *text, int key) {
    // The zeroed work area supplies the padding. At most USR_AUTH_NAME_LEN - 1 characters are
    // copied, so at least one NUL is scrambled along with the text.
    uint8_t work[USR_AUTH_NAME_LEN] = {};
    size_t n = strnlen(text, USR_AUTH_NAME_LEN - 1);
    memcpy(work, text, n);
    scramble_field(dst, work, sizeof work, key);
    memset(work, 0, sizeof work);
}

// The lock and request-ID requests: the common frame from the request record.
void record_frame(lcmd_block_t *m, const ppcfgreq_t *r, int sub) {
    // The lock status and request-ID queries also go out under this opcode, although the names
    // they pass to frame_send begin with GET_CLI_PARAM.
    frame_init(m, OP_GET_USR_AUTH, sub, r->unit_id);
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_cli_login(&m->ctx, inc, hdl);
    frame_put_vserial(&m->ctx, r->vserial);
}

void take_reply(cfg_cmdblk_t *cb, const lcmd_block_t &m) {
    cb->reply = m.ctx.blk.b;
    cb->ans_serial = m.ctx.serial;
    cb->ans_unit = m.ctx.unit;
}

// Locks and unlocks, for one group or for all, share this path; the command code of the record
// decides between one and all.
int lock_request(cfg_cmdblk_t *cb, const char *cmd, bool lock) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    record_frame(&m, r, REQ_SUB_RSRCLOCK);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const bool all = r->cmd_code == (lock ? CFG_CC_LOCK_RSGRP_ALL : CFG_CC_UNLOCK_RSGRP_ALL);
    b[AU_MODE] = (uint8_t)(lock ? (all ? LK_LOCK_ALL : LK_LOCK) : (all ? LK_UNLOCK_ALL : LK_UNLOCK));
    if (!all) bo::put_be16(b + LK_GROUP, (uint32_t)cb->ldev_rsgid);
    if (lock) bo::put_be32(b + LK_UNLOCK_TIME, (uint32_t)r->automatic_unlock);
    int rc = 0;
    // In check-only mode nothing is sent, rc stays 0, and the block stored in cb->reply below is
    // the request as built.
    if (!(r->run_flags & CFG_RF_NOEXE)) {
        rc = frame_send(&m, cmd, lock ? "GET_USR_AUTH/RSRCGRPLOCK/LOCK" : "GET_USR_AUTH/RSRCGRPLOCK/UNLOCK");
        if (rc < 0) return rc;
    }
    take_reply(cb, m);
    return rc;
}

}  // namespace

// Returns 0 once the exchange worked, even if the login was refused; a->status holds the verdict.
int req_get_usr_auth_getauthstat_loginauth(const char *cmd, int unit, usr_auth_t *a) {
    int k1, k2;
    // The user name is scrambled with k2 and the password with k1. Both keys travel in the frame
    // because the receiver needs them to restore the fields, so key and field must stay paired.
    scramble_keys_from_clock(&k1, &k2);
    lcmd_block_t m;
    auth_frame(&m, OP_GET_USR_AUTH, unit, a);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[AU_MODE] = 0;
    put_scrambled(b + AU_USER, a->user, k2);
    put_scrambled(b + AU_PASSWORD, a->password, k1);
    b[AU_KEY2] = (uint8_t)k2;
    b[AU_KEY1] = (uint8_t)k1;
    memcpy(b + AU_HOST, a->host, strnlen(a->host, USR_AUTH_NAME_LEN));
    int rc = frame_send(&m, cmd, "GET_USR_AUTH/GETAUTHSTAT/LOGINAUTH");
    if (rc < 0) {
        // The frame holds the credentials and their keys, so it is wiped on the failure path as
        // well as after a completed exchange.
        memset(&m, 0, sizeof m);
        return rc;
    }
    // Later status, verify and logout requests identify the session by these two values, which
    // auth_frame puts into their headers.
    a->handle = bo::get_be16(b + AU_R_HANDLE);
    a->incarnation = bo::get_be16(b + AU_R_INC);
    take_state(a, b, true);
    memset(&m, 0, sizeof m);
    note_refusal(a);
    return 0;
}

int req_get_usr_auth_getauthstat(const char *cmd, int unit, usr_auth_t *a) {
    lcmd_block_t m;
    auth_frame(&m, OP_GET_USR_AUTH, unit, a);
    int rc = frame_send(&m, cmd, "GET_USR_AUTH/GETAUTHSTAT");
    if (rc < 0) return rc;
    take_state(a, wire_bytes(m.ctx.blk.b), true);
    note_refusal(a);
    return 0;
}

int req_get_usr_auth_getauthstat_verify(const char *cmd, int unit, usr_auth_t *a) {
    lcmd_block_t m;
    auth_frame(&m, OP_GET_USR_AUTH, unit, a);
    int rc = frame_send(&m, cmd, "GET_USR_AUTH/GETAUTHSTAT");
    if (rc < 0) return rc;
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    const uint16_t h = bo::get_be16(b + AU_R_HANDLE), i = bo::get_be16(b + AU_R_INC);
    a->status = b[AU_R_RESULT];
    // A nonzero result still counts as valid when the reply names this very login. Example: result
    // 1 with our own handle and incarnation becomes status 0. The incarnation is compared in 16
    // bits, the width of the reply field.
    if (a->status != 0 && i == (uint16_t)a->incarnation && h == a->handle) a->status = 0;
    if (a->status == 0) {
        memcpy(a->login_data, b + AU_R_LOGIN, sizeof a->login_data);
        // Without preset the bitmaps in the record stay as they were; with any status but 0 the
        // login bytes stay too.
        if (a->preset) {
            memcpy(a->auth_bitmap, b + AU_R_AUTH, sizeof a->auth_bitmap);
            memcpy(a->rsrc_bitmap, b + AU_R_RSRC, sizeof a->rsrc_bitmap);
        }
    }
    return 0;
}

// The record is only read: handle and incarnation are still in it after the logout.
int req_set_usr_auth_logoutauth(const char *cmd, int unit, usr_auth_t *a) {
    lcmd_block_t m;
    auth_frame(&m, OP_SET_USR_AUTH, unit, a);
    wire_bytes(m.ctx.blk.b)[AU_MODE] = LOGOUT_MODE;
    int rc = frame_send(&m, cmd, "SET_USR_AUTH/LOGOUTAUTH");
    return rc < 0 ? rc : 0;
}

// The owner is read from byte 16, where the request had carried the group number, so this makes
// sense on a reply and not on a request block.
rsrclock_reply_t rsrclock_reply(wire_cref b) {
    const uint8_t *reply = wire_bytes(b);
    rsrclock_reply_t r;
    r.result = reply[LK_STATE];
    r.owner = bo::get_be16(reply + AU_R_HANDLE);
    return r;
}

int req_get_usr_auth_rsrcgrplock_lock(cfg_cmdblk_t *cb, const char *cmd) { return lock_request(cb, cmd, true); }
int req_get_usr_auth_rsrcgrplock_unlock(cfg_cmdblk_t *cb, const char *cmd) { return lock_request(cb, cmd, false); }

// Unlike lock and unlock, the status query is sent in check-only mode too.
int req_get_cli_param_rsrcgrplock_getstat(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    record_frame(&m, cb->req, REQ_SUB_RSRCLOCK);
    wire_bytes(m.ctx.blk.b)[AU_MODE] = LK_STATUS;
    int rc = frame_send(&m, cmd, "GET_CLI_PARAM/RSRCGRPLOCK/GETSTAT");
    if (rc < 0) return rc;
    take_reply(cb, m);
    return 0;
}

int req_get_cli_param_getrequestid(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    record_frame(&m, cb->req, REQ_SUB_REQUESTID);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + RQ_ASK, 1);
    if (!(cb->req->run_flags & CFG_RF_NOEXE)) {
        int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GETREQUESTID");
        if (rc < 0) return rc;
    }
    // The reply is stored before the check, so the caller can inspect it after EX_IDEXHA. The
    // answering serial number and unit are not updated here.
    cb->reply.load(b);
    // A granted count of 0 means there is no ID to use, and cb->request_id keeps its former value.
    if (bo::get_be16(b + RQ_GRANTED) == 0) return EX_IDEXHA;
    cb->request_id = (int32_t)bo::get_be32(b + RQ_ID);   // field 45, never the pool list
    return 0;
}
