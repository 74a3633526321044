// The common frame of the array requests and their exchange with the manager.
#include "requests/cfgframe.h"

#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgreq.h"

namespace {

int sndrcv_channel(void *blk, int type, int size) { return cm_sndrcv(blk, 0, type, size, blk); }
frame_sndrcv_fn g_sndrcv = sndrcv_channel;

int send_logged(void *blk, int type, int size, const char *cmd, const char *name) {
    int rc = g_sndrcv(blk, type, size);
    if (rc < 0) log_printf("[%s] %s(%s) ERROR :rc = %d\n", cmd ? cmd : "", type == L_CMD ? "L_CMD" : "R_CMD", name, rc);
    return rc;
}

}  // namespace

int frame_exchange(void *blk, int type, int size) { return g_sndrcv(blk, type, size); }

void frame_set_sndrcv(frame_sndrcv_fn fn) { g_sndrcv = fn ? fn : sndrcv_channel; }

void frame_init(lcmd_block_t *m, int op, int sub, int unit) {
    memset(m, 0, sizeof *m);
    pprc_cmd_t *c = &m->ctx;
    c->opcode = (uint8_t)op;
    c->port = sub;
    c->unit = unit;
    c->serial = -1;
    c->fctbl = FRAME_FCTBL_OWN;
    c->flags = FRAME_F_CFG;
    c->raidtype = FRAME_DEVBYTE_CFG;
}

void rframe_init(rcmd_block_t *m, const char *group) {
    memset(m, 0, sizeof *m);
    if (group) {
        size_t n = frame_name_len(group, FRAME_NAME_LEN - 1);
        memcpy(m->rgroup, group, n);
    }
    m->resv[0] = 0;
}

bool frame_login_words_of(const usr_auth_t *table, int unit, uint16_t *inc, uint16_t *hdl) {
    *inc = 0;
    *hdl = 0;
    if (!table || unit < 0 || unit >= usr_auth_units(table)) return false;
    *inc = (uint16_t)table[unit].incarnation;
    *hdl = table[unit].handle;
    return true;
}

bool frame_login_words(const ppcfgreq_t *r, uint16_t *inc, uint16_t *hdl) {
    if (!r) {
        *inc = *hdl = 0;
        return false;
    }
    return frame_login_words_of(r->usr_authp, r->unit_id, inc, hdl);
}

void frame_put_cli_login(pprc_cmd_t *c, uint16_t inc, uint16_t hdl) {
    c->lun = inc;
    c->ldev = hdl;
}

void frame_put_login4(uint8_t *p, uint16_t inc, uint16_t hdl) {
    bo::put_be16(p, inc);
    bo::put_be16(p + 2, hdl);
}

void frame_put_vserial(pprc_cmd_t *c, int32_t vserial) {
    if (vserial == -1) return;
    c->flags |= FRAME_F_VSERIAL;
    bo::put_be32(c->blk.b + CMDBLK_TAG, (uint32_t)vserial);
}

int frame_send(lcmd_block_t *m, const char *cmd, const char *name) {
    return send_logged(m, L_CMD, LCMD_SIZE, cmd, name);
}
int rframe_send(rcmd_block_t *m, const char *cmd, const char *name) {
    return send_logged(m, R_CMD, RCMD_SIZE, cmd, name);
}
