// Server requests.
#include "requests/srvreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgxchg.h"

namespace {

// Changes: action, request ID, the server by name or ID.
constexpr int SV_ACTION = 2, SV_INFO_KIND = 4, SV_INFO_FORM = 5, SV_ZERO = 6, SV_REQID = 12, SV_ID = 16, SV_NAME = 16,
              SV_BY_NAME = 245;
// Offset 248 is the name in a registration but the port in a server change, so the two layouts
// must not be mixed in one frame.
constexpr int SV_REG_NAME = 248, SV_REG_MARK = 68, SV_DEL_MARK = 480, SV_PORT = 248, SV_HGRP = 250;
enum { SV_REG = 1, SV_DEL = 2 };
constexpr uint8_t FORM_SET = 8, FORM_CONN = 7;
// Reads.
constexpr int GS_KIND = 4, GS_ID = 5, GS_NAME = 16, GS_INDEX = 474;
// The kind tells which of the three selectors at offsets 5, 16 and 474 is filled in.
enum { GS_BY_ID = 0, GS_BY_NAME = 1, GS_BY_INDEX = 2 };
// The argument of the request and the bits of the reply both start at byte 24; they belong to
// opposite directions.
constexpr int BM_KIND = 4, BM_ARG = 24, BM_BITS = 24;
// A server record.
constexpr int SR_ID = 5, SR_NAME = 16, SR_IF_TYPE = 245, SR_LONG = 247, SR_OPT_LONG = 248, SR_STS = 472, SR_PROTO = 476,
              SR_OS = 477, SR_OPT_SHORT = 478;

bool by_name(const ppcfgreq_t &r) { return r.server_name[0] != '\0'; }

// Name and ID share offset 16, so one is written and the byte at 245 tells them apart. A name wins
// over an ID. With mark_id_form false the ID form leaves that byte as the frame has it.
void server_of(uint8_t *b, const ppcfgreq_t &r, bool mark_id_form) {
    if (by_name(r)) {
        cfg_put_text(b + SV_NAME, r.server_name, SERVER_NAME_LEN);
        b[SV_BY_NAME] = 1;
    } else {
        bo::put_be16(b + SV_ID, (uint32_t)r.server_id);
        if (mark_id_form) b[SV_BY_NAME] = 0;
    }
}

// The three reads always reach the array: the block, the context words.
int server_read(lcmd_block_t *m, cfg_cmdblk_t *cb, uint8_t *into, const char *cmd, const char *name) {
    // The result goes to the destination after a successful exchange; on failure both it and the
    // answerer stay as they were.
    int rc = frame_send(m, cmd, name);
    if (rc < 0) return rc;
    // Stores as many bytes as cb->reply has, whatever the destination, so cb->bitmap must be no
    // smaller than that.
    m->ctx.blk.b.store(into, sizeof cb->reply);
    cfg_take_answerer(cb, m);
    return 0;
}

}  // namespace

int req_set_cli_param_set_srv_id_reg_server(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_SRV_ID);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SV_ACTION] = SV_REG;
    // The request ID is taken from the block, so it has to be set before this call; the other
    // changes here rely on the same.
    bo::put_be32(b + SV_REQID, (uint32_t)cb->request_id);
    // A registration puts its name at 248, not at 16 where server_of writes it, as there is no
    // existing server to select.
    cfg_put_text(b + SV_REG_NAME, r.server_name, SERVER_NAME_LEN);
    b[SV_ZERO] = 0;
    b[SV_REG_MARK] = 1;
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_SRV_ID/REG_SERVER");
}

int req_set_cli_param_set_srv_id_del_server(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_SRV_ID);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SV_ACTION] = SV_DEL;
    bo::put_be32(b + SV_REQID, (uint32_t)cb->request_id);
    // False: a deletion by ID does not write the by-name byte.
    server_of(b, r, false);
    b[SV_ZERO] = 0;
    b[SV_DEL_MARK] = 1;
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_SRV_ID/DEL_SERVER");
}

int req_set_cli_param_set_srv_info(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_SRV_INFO);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    server_of(b, r, true);
    b[SV_INFO_KIND] = 0;
    // The server change carries the operation, port and host group with form 8. Other commands
    // that use this request send the fixed action 1 with form 7 and no port.
    if (r.cmd_code == CFG_CC_SET_SERVER) {
        b[SV_INFO_FORM] = FORM_SET;
        b[SV_ACTION] = (uint8_t)r.server_op;
        // The port is sent as one byte and the host group as two, directly after the unused byte
        // at 249.
        b[SV_PORT] = (uint8_t)r.port;
        bo::put_be16(b + SV_HGRP, r.hgrp_id);
    } else {
        b[SV_ACTION] = 1;
        b[SV_INFO_FORM] = FORM_CONN;
    }
    bo::put_be32(b + SV_REQID, (uint32_t)cb->request_id);
    b[SV_ZERO] = 0;
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_SRV_INFO");
}

// Selects by position instead of by ID or name; the record lands in cb->reply, as with the read
// below, and replaces the one before it.
int req_get_usr_auth_get_server_inner(cfg_cmdblk_t *cb, int index, const char *cmd) {
    lcmd_block_t m;
    cfg_frame(&m, cb->req, OP_GET_USR_AUTH, REQ_SUB_GET_SERVER);
    wire_bytes(m.ctx.blk.b)[GS_KIND] = GS_BY_INDEX;
    bo::put_be16(wire_bytes(m.ctx.blk.b) + GS_INDEX, (uint32_t)index);
    return server_read(&m, cb, wire_bytes(cb->reply), cmd, "GET_USR_AUTH/GET_SERVER");
}

int req_get_usr_auth_get_server(cfg_cmdblk_t *cb, int server_id, const char *server_name, const char *cmd) {
    lcmd_block_t m;
    cfg_frame(&m, cb->req, OP_GET_USR_AUTH, REQ_SUB_GET_SERVER);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // A null or empty name falls back to the ID, so a caller that wants the ID form passes either.
    if (server_name && server_name[0]) {
        b[GS_KIND] = GS_BY_NAME;
        cfg_put_text(b + GS_NAME, server_name, SERVER_NAME_LEN);
    } else {
        b[GS_KIND] = GS_BY_ID;
        bo::put_be16(b + GS_ID, (uint32_t)server_id);
    }
    return server_read(&m, cb, wire_bytes(cb->reply), cmd, "GET_USR_AUTH/GET_SERVER");
}

// The bits go to cb->bitmap and not to cb->reply, so a server record read earlier stays there.
int req_get_usr_auth_get_bitmap(cfg_cmdblk_t *cb, int kind, uint32_t arg, const char *cmd) {
    lcmd_block_t m;
    cfg_frame(&m, cb->req, OP_GET_USR_AUTH, REQ_SUB_GET_BITMAP);
    wire_bytes(m.ctx.blk.b)[BM_KIND] = (uint8_t)kind;
    bo::put_be32(wire_bytes(m.ctx.blk.b) + BM_ARG, arg);
    return server_read(&m, cb, wire_bytes(cb->bitmap), cmd, "GET_USR_AUTH/GET_BITMAP");
}

void server_record(wire_cref b, server_rec_t *out) {
    const uint8_t *reply = wire_bytes(b);
    // The ID sits at the odd offset 5, which is why it is read bytewise from the block.
    out->id = bo::get_be16(reply + SR_ID);
    cfg_get_text(out->name, reply + SR_NAME, SERVER_NAME_LEN);
    out->if_type = reply[SR_IF_TYPE];
    memcpy(out->sts, reply + SR_STS, sizeof out->sts);
    out->protocol = reply[SR_PROTO];
    out->os_type = reply[SR_OS];
    // Both option fields are copied whichever is in use; this flag decides later which of them
    // server_opt reads and how many bits count.
    out->long_opts = reply[SR_LONG] != 0;
    memcpy(out->opt_long, reply + SR_OPT_LONG, sizeof out->opt_long);
    memcpy(out->opt_short, reply + SR_OPT_SHORT, sizeof out->opt_short);
}

bool server_sts(const server_rec_t &s, int bit) {
    // The range is tested before the bit is read, so a number outside the field gives false and
    // does not touch memory past it.
    return bit >= 0 && bit < SERVER_STS_BITS && bo::bit_msb(s.sts, (size_t)bit);
}
int server_opt_bits(const server_rec_t &s) { return s.long_opts ? SERVER_OPT_LONG : SERVER_OPT_SHORT; }
bool server_opt(const server_rec_t &s, int n) {
    // The limit follows the record's own form, so an option number valid for the long field may be
    // false for a record with the short one.
    if (n < 0 || n >= server_opt_bits(s)) return false;
    return bo::bit_msb(s.long_opts ? s.opt_long : s.opt_short, (size_t)n);
}

bool server_bitmap_has(wire_cref b, long i) {
    const uint8_t *bitmap = wire_bytes(b);
    // Entries outside the table count as absent. The index is relative to byte 24 of the block,
    // where the bits begin.
    if (i < 0 || i >= SERVER_ENTRIES) return false;
    return bo::bit_msb(bitmap + BM_BITS, i);
}
