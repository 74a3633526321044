// External iSCSI target requests and name conversions (sub-code 23).
#include "requests/iscsitarg.h"

#include <cstring>

#include "access/opcodes.h"
#include "requests/cfgframe.h"
#include "requests/inetaddr.h"

namespace {

// Command-block positions.
constexpr int IT_SELECTOR = 4, IT_PORT = 16, IT_AF = 27, IT_ADDR = 28, IT_WWN = 44, IT_NAME = 56,
              IT_NAME_LEN = 224, IT_VPORT_FLAG = 314, IT_VPORT = 315;
constexpr uint8_t SEL_WWN_FROM_NAME = 2;
constexpr uint8_t ALL_PORTS = 0xFF;

void put_vport(uint8_t *b, const ppcfgreq_t *r) {
    if (!cfg_has(*r, pgi_tcpv_ivp)) return;
    b[IT_VPORT_FLAG] = 1;
    b[IT_VPORT] = (uint8_t)r->tcp_ivp;
}

}  // namespace

int req_get_cli_param_iscsi_targ_get_wwn_from_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_GET_CLI_PARAM, REQ_SUB_ISCSI_TARG);
    uint8_t *b = m.ctx.blk.b;
    b[IT_SELECTOR] = SEL_WWN_FROM_NAME;
    if (parse_inet_addr(&b[IT_AF], &b[IT_ADDR], r->ip_addr, "target address", cmd) != 0) return -3;
    b[IT_PORT] = cfg_has(*r, pg1_port) ? (uint8_t)r->port : ALL_PORTS;
    memcpy(b + IT_NAME, r->iscsi_name, strnlen(r->iscsi_name, IT_NAME_LEN));
    put_vport(b, r);
    int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/GET_WWN_FROM_ISCSINAME");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    memcpy(cb->pseudo_wwn, b + IT_WWN, sizeof cb->pseudo_wwn);
    return 0;
}
