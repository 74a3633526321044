// The frames and exchanges the configuration request families share.
#include "requests/cfgxchg.h"

#include <cstdlib>
#include <cstring>

#include "platform/klivdg.h"
#include "requests/scramble.h"

// Prepares port-addressed command blocks, runs parameter reads and secret-bearing changes, and
// moves texts and the one-time password into or out of fixed-width fields. The frame builders take
// unit, login words and SL number from the command block and its request record, so cb->req must
// be set before either runs.
void cfg_port_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op, int port, int page) {
    cfg_port_frame_as(m, cb, op, port, page, cb->req->vserial);
}

void cfg_port_frame_as(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op, int port, int page, int32_t vserial) {
    const ppcfgreq_t *r = cb->req;
    frame_init(m, op, port, r->unit_id);
    m->ctx.mu = page;
    m->ctx.slpr = (uint8_t)cb->slpr;
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(m->ctx.blk.b) + FRAME_LOGIN_PORT, inc, hdl);
    frame_put_vserial(&m->ctx, vserial);
}

int cfg_cli_read(lcmd_block_t *m, cfg_cmdblk_t *cb, const char *cmd, const char *name) {
    // A negative result leaves cb->reply untouched; in no-execute mode nothing is sent and the
    // read succeeds.
    if (!cfg_noexe(cb->req)) {
        int rc = frame_send(m, cmd, name);
        if (rc < 0) return rc;
    }
    cb->reply = m->ctx.blk.b;
    return 0;
}

uint8_t cfg_action_code(int action) {
    switch (action) {
    case CFG_A_REG: return 2;
    case CFG_A_DEL: return 1;
    case CFG_A_QRY: return 0;
    case CFG_A_SET: return 3;
    case 5: case 6: case 7: return 0;
    default: return 0xFF;
    }
}

void cfg_put_text(uint8_t *dst, const char *text, size_t n) {
    memset(dst, 0, n);
    if (text) memcpy(dst, text, strnlen(text, n));
}

void cfg_get_text(char *dst, const uint8_t *src, size_t n) {
    size_t k = strnlen(reinterpret_cast<const char *>(src), n);
    memcpy(dst, src, k);
    dst[k] = '\0';
}

bool cfg_seven_bit(const char *text, size_t n) {
    for (size_t i = 0; i < n && text[i]; i++)
        if (static_cast<unsigned char>(text[i]) & 0x80) return false;
    return true;
}

void cfg_put_otp(uint8_t *field, uint8_t *key, const char *otp) {
    int k1, k2;
    scramble_keys_from_clock(&k1, &k2);
    uint8_t work[CFG_OTP_LEN];
    // Copies a fixed CFG_OTP_LEN bytes without looking for a NUL, so otp must have that many
    // readable bytes.
    memcpy(work, otp, sizeof work);
    scramble_field(field, work, sizeof work, k1);
    memset(work, 0, sizeof work);
    *key = (uint8_t)k1;
}

int cfg_send_wiped(lcmd_block_t *m, const ppcfgreq_t *r, const char *cmd, const char *name) {
    // The result is kept before the wipe, which runs on failure too; the caller can read no reply
    // from m afterwards.
    const int rc = cfg_send(m, r, cmd, name);
    memset(m, 0, sizeof *m);
    return rc;
}
