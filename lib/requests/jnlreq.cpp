// Journal, pool and sequence data requests.
#include "requests/jnlreq.h"

#include <cstring>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"

namespace {

constexpr int BLK_LOGIN = 472;        // login words of the standalone forms
// The first bit marks a frame that carries a tag set by pprc_set_tag; the second is joined to the
// copy kind in the flags byte of a sequence data request.
constexpr uint8_t F_TAG = 0x40, F_LDEV_ADDRESSED = 0x20;
constexpr uint8_t DEVBYTE_NONE = 0xFF;

// Copies at most PPRC_DEVNAME_LEN - 1 bytes and writes no terminator, so the destination must
// already be zero behind the copied part. The local frames get that from the memset before they
// are filled.
void put_name(char *dest, const char *src) { memcpy(dest, src, strnlen(src, PPRC_DEVNAME_LEN - 1)); }

// The context of a device form; seq adds the full address of the half.
void fill_dev(pprc_cmd_t &c, const pairvol_t &pv, bool remote, uint8_t op, uint16_t id) {
    c.opcode = op;
    put_name(c.devname, pv.dev_name);
    c.serial = remote ? pv.r_serial : pv.l_serial;
    c.mu = 0;
    c.ldev = id;
    c.fctbl = remote ? pv.r_fctbl : pv.l_fctbl;
    c.unit = remote ? pv.r_unit : pv.l_unit;
    c.raidtype = DEVBYTE_NONE;
}

// The standalone frame: serial -1, the caller's unit, tag and login words
// (of the request record, else of the pair operation record).
void fill_unit(pprc_cmd_t &c, pairvol_t *pv, uint8_t op, uint16_t id, int mu, int unit) {
    c.opcode = op;
    c.serial = -1;
    c.mu = mu;
    c.ldev = id;
    c.fctbl = -1;
    c.unit = unit;
    c.raidtype = DEVBYTE_NONE;
    // A tag of -1 means that none is sent. Every other value, 0 included, sets the flag bit along
    // with the tag.
    if (pv->tag != -1) {
        c.flags |= F_TAG;
        pprc_set_tag(&c, pv->tag);
    }
    // The tag serves one request. It is used up here, before the send, so a failed request has
    // consumed it too and the caller must set it again before a repeat.
    pv->tag = 0;
    uint16_t inc = 0, hdl = 0;
    bool have = pv->auth_ctx1 && frame_login_words(pv->auth_ctx1, &inc, &hdl);
    // The second login context is asked only when the first is absent or gives no words. If
    // neither gives any, the login bytes of the frame stay as they were.
    if (!have && pv->auth_ctx2)
        have = frame_login_words_of(pv->auth_ctx2->auth, pv->auth_ctx2->unit_id, &inc, &hdl);
    if (have) frame_put_login4(wire_bytes(c.blk.b) + BLK_LOGIN, inc, hdl);
}

// Common path of the device forms: picks the ID for the opcode, fills a remote or local frame and
// sends it. The context is copied to *out even on failure, so callers test the result before they
// read it. A positive result is turned into 0.
int dev_request(grpctx_t *ctx, int i, bool remote, uint8_t op, const char *name, pprc_cmd_t *out) {
    pairvol_t &pv = ctx->devs[i];
    uint16_t id = op == OP_GETJNLGINFO ? (remote ? pv.r_jnl_id : pv.l_jnl_id)
                                       : (uint16_t)(remote ? pv.r_pool_id : pv.l_pool_id);
    int rc;
    if (remote) {
        rcmd_block_t m;
        rframe_init(&m, ctx->group_name);
        fill_dev(m.ctx, pv, true, op, id);
        // The format goes into the same block that later holds the reply, so it must be written
        // before the send.
        if (op == OP_GETPOOLINFO) poolinfo_request_format(m.ctx.blk.b, 2);
        rc = rframe_send(&m, ctx->cmd_name, name);
        *out = m.ctx;
    } else {
        lcmd_block_t m;
        memset(&m, 0, sizeof m);
        fill_dev(m.ctx, pv, false, op, id);
        if (op == OP_GETPOOLINFO) poolinfo_request_format(m.ctx.blk.b, 2);
        rc = frame_send(&m, ctx->cmd_name, name);
        *out = m.ctx;
    }
    return rc < 0 ? rc : 0;
}

// Common path of the two standalone pool forms. The frame's block is request and reply in one:
// after the send, m.ctx holds the answer and the answering unit and serial.
int pool_unit(pairvol_t *pv, uint16_t pool_id, int unit, const char *cmd_name, int format) {
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    fill_unit(m.ctx, pv, OP_GETPOOLINFO, pool_id, 0, unit);
    poolinfo_request_format(m.ctx.blk.b, format);
    int rc = frame_send(&m, cmd_name, format == 4 ? "GETPOOLINFO/FMT4" : "GETPOOLINFO");
    // Leaves before any reply field is stored, so the earlier pool data survives a failure; only
    // the tag was already reset by fill_unit.
    if (rc < 0) return rc;
    pv->l_pool_blk.load(m.ctx.blk.b, POOL_BLK_SIZE);
    // A format 4 reply is stored twice, in the general pool block and in its own. A format 2
    // request leaves pool_blk_fmt4 with whatever an earlier call put there.
    if (format == 4) pv->pool_blk_fmt4.load(m.ctx.blk.b, POOL_BLK_SIZE);
    pv->l_serial = m.ctx.serial;
    pv->l_pool_limit = jnlpool_limit(m.ctx.blk.b);
    pv->l_rsp_unit = m.ctx.unit;
    pv->l_rsp_serial = m.ctx.serial;
    return 0;
}

// Reads the sequence chunk that covers the CTG ID of one half. The opcode is chosen first, because
// an ID without a chunk needs no exchange at all and still counts as success.
int seq_request(grpctx_t *ctx, int i, bool remote) {
    pairvol_t &pv = ctx->devs[i];
    int32_t ctg = remote ? pv.r_ctg_id : pv.l_ctg_id;
    int op = seqdata_opcode(ctg);
    if (op < 0) {
        // No sequence chunk: the view shows its dash form for this volume.
        (remote ? pv.r_seq_blk : pv.l_seq_blk).clear();
        return 0;
    }
    pprc_cmd_t reply;
    int rc;
    // One filler for both frame types, so that the local and remote requests cannot drift apart.
    // It must run after the frame is initialised, since it sets only some of the fields.
    auto fill = [&](pprc_cmd_t &c) {
        c.opcode = (uint8_t)op;
        put_name(c.devname, pv.dev_name);
        c.serial = remote ? pv.r_serial : pv.l_serial;
        c.port = remote ? pv.r_port : pv.l_port;
        c.targ = remote ? pv.r_target : pv.l_target;
        c.lun = remote ? pv.r_lun : pv.l_lun;
        c.mu = remote ? pv.r_mu : pv.l_mu;
        // The LDEV is the first one in the half's stored LDEV block, so that block must have been
        // loaded before this request.
        c.ldev = getldev_ldev_at(remote ? pv.r_ldev_blk : pv.l_ldev_blk, 0);
        c.flags = (uint8_t)(pv.copy_kind | F_LDEV_ADDRESSED);
        c.slpr = (uint8_t)(remote ? pv.r_slpr : pv.l_slpr);
        c.fctbl = remote ? pv.r_fctbl : pv.l_fctbl;
        c.unit = remote ? pv.r_unit : pv.l_unit;
        c.raidtype = remote ? pv.r_raid_type : pv.l_raid_type;
    };
    if (remote) {
        rcmd_block_t m;
        rframe_init(&m, ctx->group_name);
        fill(m.ctx);
        // Uses frame_exchange instead of rframe_send because the error line below also names the
        // CTG ID.
        rc = frame_exchange(&m, R_CMD, RCMD_SIZE);
        reply = m.ctx;
    } else {
        lcmd_block_t m;
        memset(&m, 0, sizeof m);
        fill(m.ctx);
        rc = frame_exchange(&m, L_CMD, LCMD_SIZE);
        reply = m.ctx;
    }
    if (rc < 0) {
        if (remote)
            log_printf("[%s] R_CMD(GETSEQDATA) ERROR :rc = %d RCTG = %d\n", ctx->cmd_name, rc, ctg);
        else
            log_printf("[%s] L_CMD(GETSEQDATA) ERROR :rc = %d CTG = %d\n", ctx->cmd_name, rc, ctg);
        return rc;
    }
    (remote ? pv.r_seq_blk : pv.l_seq_blk).load(reply.blk.b, SEQ_BLK_SIZE);
    return 0;
}

}  // namespace

int seqdata_opcode(int32_t ctg_id) {
    // Each opcode covers 64 IDs: 0 to 63 give 34, 64 to 127 give 35, and 255 gives 34 + 3 = 37.
    // Without the upper limit 256 would give 38, which is another request.
    if (ctg_id < 0 || ctg_id > 255) return -1;
    return OP_GETSEQDATA + ctg_id / 64;
}

// Besides the journal block, the reply's context fields fill the record: serial, unit, RAID type
// and the two highest mirror values. They are stored only after a successful send.
int req_getjnlginfo(pairvol_t *pv, uint16_t jnl_id, int mu, int unit, const char *cmd_name) {
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    fill_unit(m.ctx, pv, OP_GETJNLGINFO, jnl_id, mu, unit);
    int rc = frame_send(&m, cmd_name, "GETJNLGINFO");
    if (rc < 0) return rc;
    pv->l_jnl_blk.load(m.ctx.blk.b, JNL_BLK_SIZE);
    pv->jnl_max = jnlpool_limit(m.ctx.blk.b);
    pv->l_serial = m.ctx.serial;
    pv->l_max_kliv_mu = m.ctx.maxkliv;
    pv->l_max_lrep_mu = m.ctx.maxlrep;
    pv->l_raid_type = m.ctx.raidtype;
    pv->l_rsp_unit = m.ctx.unit;
    pv->l_rsp_serial = m.ctx.serial;
    return 0;
}

// Keeps just the journal block; the serial, unit and limit fields of the record are not touched,
// unlike in the standalone form.
int req_getjnlginfo_dev(grpctx_t *ctx, int i) {
    pprc_cmd_t r;
    int rc = dev_request(ctx, i, false, OP_GETJNLGINFO, "GETJNLGINFO", &r);
    if (rc < 0) return rc;
    ctx->devs[i].l_jnl_blk.load(r.blk.b, JNL_BLK_SIZE);
    return 0;
}

int req_getjnlginfo_dev_remote(grpctx_t *ctx, int i) {
    pprc_cmd_t r;
    int rc = dev_request(ctx, i, true, OP_GETJNLGINFO, "GETJNLGINFO", &r);
    if (rc < 0) return rc;
    pairvol_t &pv = ctx->devs[i];
    pv.r_jnl_blk.load(r.blk.b, JNL_BLK_SIZE);
    pv.l_rsp_unit = r.unit;
    pv.l_rsp_serial = r.serial;
    return 0;
}

int req_getpoolinfo(pairvol_t *pv, uint16_t pool_id, int unit, const char *cmd_name) {
    return pool_unit(pv, pool_id, unit, cmd_name, 2);
}
int req_getpoolinfo_fmt4(pairvol_t *pv, uint16_t pool_id, int unit, const char *cmd_name) {
    return pool_unit(pv, pool_id, unit, cmd_name, 4);
}

int req_getpoolinfo_dev(grpctx_t *ctx, int i) {
    pprc_cmd_t r;
    int rc = dev_request(ctx, i, false, OP_GETPOOLINFO, "GETPOOLINFO", &r);
    if (rc < 0) return rc;
    pairvol_t &pv = ctx->devs[i];
    pv.l_pool_blk.load(r.blk.b, POOL_BLK_SIZE);
    pv.l_pool_limit = jnlpool_limit(r.blk.b);
    pv.l_rsp_unit = r.unit;
    pv.l_rsp_serial = r.serial;
    return 0;
}

int req_getpoolinfo_dev_remote(grpctx_t *ctx, int i) {
    pprc_cmd_t r;
    int rc = dev_request(ctx, i, true, OP_GETPOOLINFO, "GETPOOLINFO", &r);
    if (rc < 0) return rc;
    pairvol_t &pv = ctx->devs[i];
    pv.r_pool_blk.load(r.blk.b, POOL_BLK_SIZE);
    pv.r_pool_limit = jnlpool_limit(r.blk.b);
    pv.r_rsp_unit = r.unit;
    pv.r_rsp_serial = r.serial;
    return 0;
}

int req_getseqdata(grpctx_t *ctx, int i) { return seq_request(ctx, i, false); }
int req_getseqdata_remote(grpctx_t *ctx, int i) { return seq_request(ctx, i, true); }

int req_getjnlginfo_op01(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    // The list pointer is untyped, so the caller must have set it to a jnl_rec_t before the call;
    // nothing here can check that.
    jnl_rec_t *rec = static_cast<jnl_rec_t *>(cb->list);
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    pprc_cmd_t &c = m.ctx;
    c.opcode = OP_GETJNLGINFO;
    c.serial = -1;
    c.mu = rec->mu;
    c.ldev = (uint16_t)rec->jnl_id;
    c.fctbl = -1;
    c.unit = r->unit_id;
    c.raidtype = DEVBYTE_NONE;
    // The operation code travels inside the block, not in the context, and selects the option
    // record as the reply.
    wire_bytes(c.blk.b)[JNLBLK_OPCODE] = JNL_OPE_OPTIONS;
    frame_put_vserial(&c, r->vserial);
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(c.blk.b) + BLK_LOGIN, inc, hdl);
    int rc = frame_send(&m, cmd, "GETJNLGINFO, opecode:0x01");
    if (rc < 0) return rc;
    // c refers to the context inside m, so from here on it reads the reply that replaced the
    // request.
    rec->serial = c.serial;
    rec->reply_byte = c.maxkliv;
    rec->blk.load(c.blk.b, JNL_BLK_SIZE);
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_getpoolinfo_cfg(cfg_cmdblk_t *cb, int pool_id, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    pprc_cmd_t &c = m.ctx;
    c.opcode = OP_GETPOOLINFO;
    c.serial = -1;
    // The ID is cut to 16 bits, so the caller has to pass one that fits.
    c.ldev = (uint16_t)pool_id;
    c.fctbl = -1;
    c.unit = r->unit_id;
    c.raidtype = DEVBYTE_NONE;
    frame_put_vserial(&c, r->vserial);
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(c.blk.b) + BLK_LOGIN, inc, hdl);
    poolinfo_request_format(c.blk.b, 0);
    int rc = frame_send(&m, cmd, "GETPOOLINFO");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    return 0;
}

bool poolinfo_exists(wire_cref b) { return wire_bytes(b)[POOLBLK_STATUS] != 0; }

void poolinfo_name(wire_cref b, char *out) {
    const uint8_t *reply = wire_bytes(b);
    // Copies the full 32 bytes whatever they hold; the added zero ends the string when the name
    // fills the whole field.
    memcpy(out, reply + POOLBLK_NAME, POOL_NAME_LEN);
    out[POOL_NAME_LEN] = '\0';
}

int poolinfo_id_count(wire_cref b) { return jnlpool_limit(wire_bytes(b)); }

