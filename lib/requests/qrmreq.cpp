// Quorum disk requests: 242/28 and 245/28.
#include "requests/qrmreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"

namespace {

// The command block: the action, the selector, the request ID, the quorum
// disk ID, the time-out, the LDEV of a relocation, the LDEV, model and
// serial number of a definition.
constexpr int Q_ACTION = 2, Q_SELECTOR = 4, Q_REQID = 12, Q_ID = 16, Q_TIMEOUT = 20, Q_RELOC_LDEV = 24, Q_LDEV = 26,
              Q_MODEL = 28, Q_SERIAL = 32;
// The action goes into byte 2 of the block. The read passes 0 there, which is none of these three.
enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };
// ACT_SET covers two different changes, so byte 4 has to say which one is meant. The other actions
// do not write a selector.
enum { SEL_TIMEOUT = 1, SEL_RELOC = 2 };
// The reply.
constexpr int R_ID = 16, R_DEFINED = 20, R_MODEL = 21, R_IDS = 22, R_SERIAL = 24, R_TIMEOUT = 28, R_LDEV = 32,
              R_RSGID = 34, R_STATUS = 48;
constexpr int32_t TICKS_PER_SECOND = 100;   // -ptime is kept in 10 ms units
constexpr uint16_t LDEV_NONE = 0xFFFF;

const ppcfgreq_t &rq(const cfg_cmdblk_t *cb) { return *cb->req; }
// An empty list gives 0, which cannot be told from a real LDEV 0. A caller that must notice a
// missing LDEV tests pg1_ldev first, as the registration does.
uint16_t first_ldev(const ppcfgreq_t &r) { return r.ldev_count > 0 ? r.ldev_list[0] : 0; }

// Common start of the requests here. cfg_frame comes first, then the action and quorum disk ID are
// laid into the block it prepared. The returned pointer leads into *m, so it is good only while
// the caller's m lives.
uint8_t *frame(lcmd_block_t *m, const ppcfgreq_t &r, int op, uint8_t action) {
    cfg_frame(m, &r, op, REQ_SUB_QUORUM);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[Q_ACTION] = action;
    bo::put_be16(b + Q_ID, r.jnl_id);
    return b;
}

}  // namespace

// The offsets count from the start of the reply, and multi-byte fields are big-endian. The ID
// count is stored as reported, so a 0 stays 0 here and becomes 32 only through quorum_ids.
void quorum_decode(wire_cref b, quorum_t *o) {
    const uint8_t *r = wire_bytes(b);
    o->qrdid = bo::get_be16(r + R_ID);
    o->defined = r[R_DEFINED] != 0;
    o->model = r[R_MODEL];
    o->ids = bo::get_be16(r + R_IDS);
    o->serial = bo::get_be32(r + R_SERIAL);
    o->timeout = bo::get_be16(r + R_TIMEOUT);
    o->ldev = bo::get_be16(r + R_LDEV);
    o->rsgid = bo::get_be16(r + R_RSGID);
    o->status = r[R_STATUS];
}

int quorum_ids(const quorum_t &q) { return q.ids ? q.ids : QRM_IDS_DEFAULT; }

int req_get_cli_param_get_quorum(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    // The answer is one fixed record in cb->reply, so no list is handed out.
    cb->list = nullptr;
    lcmd_block_t m;
    frame(&m, r, OP_GET_CLI_PARAM, 0);
    int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GET_QUORUM");
    // A failed send leaves before the reply is taken over, so cb->reply must not be decoded after
    // a negative result.
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

int req_set_cli_param_set_quorum_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, ACT_REG);
    bo::put_be32(b + Q_REQID, (uint32_t)cb->request_id);
    // Without an LDEV in the request 0xFFFF is sent, because the 0 of first_ldev would name LDEV
    // 0.
    bo::put_be16(b + Q_LDEV, cfg_has(r, pg1_ldev) ? first_ldev(r) : LDEV_NONE);
    b[Q_MODEL] = r.cu_model;
    bo::put_be32(b + Q_SERIAL, (uint32_t)r.cu_serial);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_QUORUM/REG");
}

int req_set_cli_param_set_quorum_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, ACT_DEL);
    bo::put_be32(b + Q_REQID, (uint32_t)cb->request_id);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_QUORUM/DEL");
}

int req_set_cli_param_set_quorum_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, ACT_SET);
    b[Q_SELECTOR] = SEL_TIMEOUT;
    // Ticks become whole seconds and the remainder is dropped: 3000 gives 30, 3050 also gives 30,
    // and anything below 100 gives 0.
    bo::put_be16(b + Q_TIMEOUT, (uint32_t)(r.time_out / TICKS_PER_SECOND));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_QUORUM/SET");
}

int req_set_cli_param_set_reloc_quorum(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, ACT_SET);
    b[Q_SELECTOR] = SEL_RELOC;
    // The new LDEV has its own position, 24, apart from the LDEV of a definition at 26.
    bo::put_be16(b + Q_RELOC_LDEV, first_ldev(r));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_RELOC_QUORUM");
}
