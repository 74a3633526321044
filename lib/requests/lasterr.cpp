// Last-error, request-status and SSB message requests.
#include "requests/lasterr.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"

namespace {

// Command-block positions of the requests.
constexpr int LE_KIND = 4, LE_CLR_ID = 12, LE_GET_ID = 16, LE_SSB1 = 12, LE_SSB2 = 14;
// Values repeat because their meaning depends on the opcode. The read requests use 0, 1 (SSB
// message) and 3 (by ID); the clear request uses 0, 1 (one ID), 2 (all) and 3 (all forced).
enum : uint8_t { KIND_LAST = 0, KIND_SSBMSG = 1, KIND_ONE = 1, KIND_ALL = 2, KIND_ALL_FORCED = 3, KIND_BY_ID = 3 };
// Reply positions, the plain form.
constexpr int RP_RUNNING = 16, RP_SSB1 = 18, RP_SSB2 = 20, RP_COUNT = 24, RP_HAS_TEXT = 55, RP_TEXT = 56,
              RP_HAS_ID = 245, RP_ID = 246;
// ... the request-ID form.
constexpr int RI_HAS_ID = 251, RI_ID = 252, RI_RUNNING = 260, RI_KIND = 262, RI_SSB1 = 264, RI_SSB2 = 266,
              RI_TEXT = 268;
// ... both.
constexpr int RB_ECODE = 249, RB_ALT_ID = 254, RB_FLAGS = 263;
// The SSB message request names no session.
constexpr uint16_t NO_SESSION = 0xFFFF;

bool given(const ppcfgreq_t *r, cfg_pbit_t b) { return cfg_has(*r, b); }

}  // namespace

// Bytes below 0x20, 0x7F and 0x80 to 0x9F become dots; 0xA0 and above pass unchanged. For example
// 'A', 0x0A, 'B', 0 gives "A.B". The source needs no terminator within n bytes.
void lasterr_text(char *out, const uint8_t *text, int n) {
    int i = 0;
    for (; i < n && text[i]; i++) {
        const uint8_t c = text[i];
        out[i] = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? '.' : (char)c;
    }
    out[i] = '\0';
}

int req_get_usr_auth_getlasterr(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_GET_USR_AUTH, REQ_SUB_LASTERR);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The ID sits at byte 16 here but at byte 12 in the clear request, so the two positions must
    // not be swapped.
    if (given(r, pg5_request_id)) {
        b[LE_KIND] = KIND_BY_ID;
        bo::put_be32(b + LE_GET_ID, (uint32_t)r->request_id);
    }
    int rc = cfg_send(&m, r, cmd, "GET_USR_AUTH/GETLASTERR");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    return 0;
}

int req_set_usr_auth_clrlasterr(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_USR_AUTH, REQ_SUB_LASTERR);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[LE_KIND] = KIND_LAST;
    // "All" must be tested before the single ID, since both forms set the same parameter bit. The
    // force option counts only together with "all"; with a single ID it has no effect.
    if (given(r, pg5_request_id) && r->request_id_all) {
        b[LE_KIND] = given(r, pg3_forc) && r->forc_on == 1 ? KIND_ALL_FORCED : KIND_ALL;
    } else if (given(r, pg5_request_id)) {
        b[LE_KIND] = KIND_ONE;
        bo::put_be32(b + LE_CLR_ID, (uint32_t)r->request_id);
    }
    int rc = cfg_send(&m, r, cmd, "SET_USR_AUTH/CLRLASTERR");
    return rc < 0 ? rc : 0;
}

// Builds its frame from the unit alone, as it has no request record, and therefore writes the
// session words itself. The result points to shared static storage, so a caller that needs two
// texts must copy the first.
const char *req_get_usr_auth_getlasterr_ssbmsg(const char *cmd, int unit, uint16_t ssb1, uint16_t ssb2) {
    static char text[LASTERR_TEXT_LEN + 1];
    lcmd_block_t m;
    frame_init(&m, OP_GET_USR_AUTH, REQ_SUB_LASTERR, unit);
    frame_put_cli_login(&m.ctx, NO_SESSION, NO_SESSION);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[LE_KIND] = KIND_SSBMSG;
    bo::put_be16(b + LE_SSB1, ssb1);
    bo::put_be16(b + LE_SSB2, ssb2);
    int rc = frame_exchange(&m, L_CMD, LCMD_SIZE);
    if (rc < 0) {
        log_printf("[%s] L_CMD(GET_USR_AUTH/GETLASTERR/SSBMSG) ERROR :rc = %d\n", cmd ? cmd : "", rc);
        return nullptr;
    }
    // From here b reads the reply, which has replaced the request in the same block. An empty text
    // is reported as null as well, so callers have one case to handle.
    if (b[RP_HAS_TEXT] == 0) return nullptr;
    lasterr_text(text, b + RP_TEXT, LASTERR_TEXT_LEN);
    return text[0] ? text : nullptr;
}

// by_id must match the form of the request that was sent, because the two replies place the same
// items at different positions. Everything is cleared first, so err_count stays 0 in the
// request-ID form and kind stays 0 in the plain form.
void lasterr_decode(wire_cref b, bool by_id, lasterr_t *out) {
    const uint8_t *p = wire_bytes(b);
    memset(out, 0, sizeof *out);
    out->ecode[0] = p[RB_ECODE];
    out->ecode[1] = p[RB_ECODE + 1];
    out->alt_id = bo::get_be16(p + RB_ALT_ID);
    out->flags = p[RB_FLAGS];
    if (by_id) {
        out->running = bo::get_be16(p + RI_RUNNING) != 0;
        out->kind = p[RI_KIND];
        out->ssb1 = bo::get_be16(p + RI_SSB1);
        out->ssb2 = bo::get_be16(p + RI_SSB2);
        out->has_id = p[RI_HAS_ID] != 0;
        out->id = bo::get_be16(p + RI_ID);
        lasterr_text(out->text, p + RI_TEXT, LASTERR_TEXT_LEN);
        // This form is given no separate text mark, so the answer is derived from the decoded
        // text: an empty one counts as none.
        out->has_text = out->text[0] != '\0';
        return;
    }
    out->running = bo::get_be16(p + RP_RUNNING) != 0;
    out->ssb1 = bo::get_be16(p + RP_SSB1);
    out->ssb2 = bo::get_be16(p + RP_SSB2);
    out->err_count = bo::get_be32(p + RP_COUNT);
    out->has_text = p[RP_HAS_TEXT] != 0;
    if (out->has_text) lasterr_text(out->text, p + RP_TEXT, LASTERR_TEXT_LEN);
    out->has_id = p[RP_HAS_ID] != 0;
    out->id = bo::get_be16(p + RP_ID);
}
