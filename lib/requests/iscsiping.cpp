// The iSCSI ping, discovery and login test (ISCSI_PING).
#include "requests/iscsiping.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/cfgxchg.h"
#include "requests/inetaddr.h"

namespace {

// Builds, sends and reads the ping, discovery and login-test requests, told apart by a selector
// byte. A request function fills a local block, sends it with cfg_send and reads the reply through
// the same pointer b, so the parameters must be in place before the send. Discovery and login test
// come in pairs: the start stores a handle in cb, and the second function sends it back and
// answers EX_NOTYET while the state is 3. The accessors at the end read what the requests left in
// cb.
enum { SEL_PING = 0, SEL_QRY_TARGET = 1, SEL_CONN_TARGET = 2 };
// Command-block positions.
constexpr int IP_SELECTOR = 4, IP_HANDLE = 12, IP_PORT = 16, IP_NOTCP = 17, IP_TCP = 18, IP_AF = 23, IP_ADDR = 24,
              IP_VPORT_ON = 40, IP_VPORT = 41, IP_NAME = 104;
constexpr size_t IP_NAME_LEN = 223, IP_ADDR_LEN = 16;
// Reply positions.
constexpr int RP_COUNT = 0, RP_HANDLE = 12, RP_STATE = 56, RP_SENT = 57, RP_RECEIVED = 58, RP_TARGET = 59;
constexpr uint8_t STATE_NOT_TAKEN = 1, STATE_TAKEN = 0, STATE_RUNNING = 3;
// Stored once a discovery start is taken; the ping and the login test read their handles from the
// reply instead.
constexpr uint32_t DISC_HANDLE = 1;
// The discovered target entry.
constexpr size_t DE_REACH = 0, DE_TCP = 1, DE_PORT = 3, DE_AF = 4, DE_ADDR = 5, DE_VPORT_ON = 21, DE_VPORT = 22,
                 DE_NAME = 45, DE_NAME_LEN = 223;

const char *const LOG_QRY = "GET_CLI_PARAM/ISCSI_PING/OPT_ISCSI_QRY_TARGET",
                  *const LOG_CONN = "GET_CLI_PARAM/ISCSI_PING/OPT_ISCSI_CONN_TARGET",
                  *const LOG_PING = "GET_CLI_PARAM/ISCSI_PING";

// The returned pointer leads into *m: it is usable only while the caller's block lives, and after
// cfg_send it shows the reply.
uint8_t *frame(lcmd_block_t *m, const ppcfgreq_t *r, int selector) {
    cfg_frame(m, r, OP_GET_CLI_PARAM, REQ_SUB_ISCSI_PING);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[IP_SELECTOR] = (uint8_t)selector;
    return b;
}

void put_vport(uint8_t *b, const ppcfgreq_t *r) {
    if (!cfg_has(*r, pgi_tcpv_ivp)) return;
    b[IP_VPORT_ON] = 1;
    b[IP_VPORT] = (uint8_t)r->tcp_ivp;
}

// The parameters of a discovery: port, address, TCP port, virtual port.
int put_discovery(uint8_t *b, const ppcfgreq_t *r, const char *cmd) {
    b[IP_PORT] = (uint8_t)r->port;
    if (parse_inet_addr(&b[IP_AF], &b[IP_ADDR], r->ip_addr, "iSCSI target address", cmd) != 0) return EX_INVARG;
    // TCP port 3260 (0x0CBC) gives 0 at byte 17 and 0x0C, 0xBC at bytes 18 and 19.
    put_tcp_port(b + IP_TCP, &b[IP_NOTCP], r);
    put_vport(b, r);
    return 0;
}

// The login test takes the virtual port from the chosen target in cb, where put_vport takes it
// from the request record.
void put_conn_vport(uint8_t *b, const cfg_cmdblk_t *cb) {
    b[IP_VPORT_ON] = cb->tgt_vport_on;
    b[IP_VPORT] = cb->tgt_vport_id;
}

}  // namespace

int req_get_cli_param_iscsi_ping_opt_iscsi_qry_target(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, SEL_QRY_TARGET);
    if (put_discovery(b, r, cmd) != 0) return EX_INVARG;
    const int rc = cfg_send(&m, r, cmd, LOG_QRY);
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    if (b[RP_STATE] == STATE_NOT_TAKEN) return EX_NOTYET;
    if (b[RP_STATE] == STATE_TAKEN) cb->disc_handle = DISC_HANDLE;
    return 0;
}

// Page 0 supplies the count, so n starts at 1: with 3 targets, p runs from 0 to 2. On entry
// cb->list must be null or a heap block, because it is freed before a new one is stored.
int req_get_cli_param_iscsi_ping_opt_iscsi_qry_target_list(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    // Put back after each cfg_take_reply below; the answerer is taken only after the last page.
    const int32_t serial = cb->ans_serial, unit = cb->ans_unit;
    lcmd_block_t m;
    int n = 1;
    for (int p = 0; p < n; p++) {
        uint8_t *b = frame(&m, r, SEL_QRY_TARGET);
        m.ctx.mu = p;
        if (put_discovery(b, r, cmd) != 0) return EX_INVARG;
        bo::put_be32(b + IP_HANDLE, cb->disc_handle);
        const int rc = cfg_send(&m, r, cmd, LOG_QRY);
        if (rc < 0) {
            free(cb->list);
            cb->list = nullptr;
            return rc;
        }
        cfg_take_reply(cb, &m, CMDBLK_SIZE);
        cb->ans_serial = serial;
        cb->ans_unit = unit;
        if (b[RP_STATE] == STATE_RUNNING) {   // the retry reads the list anew
            free(cb->list);
            cb->list = nullptr;
            return EX_NOTYET;
        }
        if (p == 0) {
            n = bo::get_be16(b + RP_COUNT);
            cb->count = n;
            if (n == 0) return 0;
            free(cb->list);
            cb->list = cfg_list_alloc(n, DISC_ITEM);
            if (!cb->list) return EX_ENOMEM;
        }
        // Entry p starts at byte p * 269, so page 2 fills bytes 538 to 806.
        memcpy(static_cast<uint8_t *>(cb->list) + (size_t)p * DISC_ITEM, b + RP_TARGET, DISC_ITEM);
    }
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_get_cli_param_iscsi_ping_opt_iscsi_conn_target(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, SEL_CONN_TARGET);
    b[IP_PORT] = (uint8_t)cb->port_value;
    b[IP_AF] = cb->tgt_addr_kind;
    memcpy(b + IP_ADDR, cb->tgt_addr, IP_ADDR_LEN);
    // The bound of 223 keeps the read inside a name that has no terminator.
    memcpy(b + IP_NAME, cb->tgt_iscsi_name, strnlen(cb->tgt_iscsi_name, IP_NAME_LEN));
    put_conn_vport(b, cb);
    const int rc = cfg_send(&m, r, cmd, LOG_CONN);
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    if (b[RP_STATE] == STATE_NOT_TAKEN) return EX_NOTYET;
    if (b[RP_STATE] == STATE_TAKEN) cb->conn_handle = bo::get_be32(b + RP_HANDLE);
    return 0;
}

int req_get_cli_param_iscsi_ping_opt_iscsi_conn_target_result(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, SEL_CONN_TARGET);
    bo::put_be32(b + IP_HANDLE, cb->conn_handle);
    put_conn_vport(b, cb);
    const int rc = cfg_send(&m, r, cmd, LOG_CONN);
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    // Any state but 3 ends the wait with 0, a failed login included; iscsi_login_ok tells success
    // from failure.
    if (b[RP_STATE] == STATE_RUNNING) return EX_NOTYET;
    return 0;
}

int req_get_cli_param_iscsi_ping(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, SEL_PING);
    b[IP_PORT] = (uint8_t)r->port;
    if (parse_inet_addr(&b[IP_AF], &b[IP_ADDR], r->ip_addr, "ping address", cmd) != 0) return EX_INVARG;
    bo::put_be32(b + IP_HANDLE, cb->ping_handle);
    put_vport(b, r);
    const int rc = cfg_send(&m, r, cmd, LOG_PING);
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    // Only a taken start supplies the handle; later calls send it and leave it unchanged.
    if (cb->ping_handle == 0 && b[RP_STATE] == STATE_TAKEN) cb->ping_handle = bo::get_be32(b + RP_HANDLE);
    return 0;
}

iscsi_ping_state_t iscsi_ping_state(const cfg_cmdblk_t *cb) {
    return iscsi_ping_state_t{wire_bytes(cb->reply)[RP_STATE], wire_bytes(cb->reply)[RP_SENT], wire_bytes(cb->reply)[RP_RECEIVED]};
}

// Meaningful once the result read has returned 0, and before another reply is taken into cb.
bool iscsi_login_ok(const cfg_cmdblk_t *cb) { return wire_bytes(cb->reply)[RP_STATE] == 2; }

// i must lie in 0 to cb->count - 1, since the entry's place is simply i * 269.
void iscsi_disc_entry(const void *list, int i, iscsi_disc_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)DISC_ITEM * (size_t)i;
    out->reach = e[DE_REACH];
    out->tcp = bo::get_be16(e + DE_TCP);
    out->port = e[DE_PORT];
    out->af = e[DE_AF];
    memcpy(out->addr, e + DE_ADDR, sizeof out->addr);
    out->vport_on = e[DE_VPORT_ON];
    out->vport_id = e[DE_VPORT];
    cfg_get_text(out->name, e + DE_NAME, DE_NAME_LEN);
}
