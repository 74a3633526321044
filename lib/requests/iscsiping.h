// The iSCSI probes of an initiator port (GET_CLI_PARAM 242 sub-code 22,
// ISCSI_PING): the ping of an address, the discovery of the targets of a
// portal and the login test to a target. Each runs inside the array: a
// start and reads of its outcome that answer EX_NOTYET (-255) while it runs; the
// handlers own the retry policy. Sent in check-only mode too.
#pragma once
#include <cstdint>

#include "platform/excodes.h"
#include "requests/cfgreq.h"

constexpr int REQ_SUB_ISCSI_PING = 22;

// Discovery: the start (the handle into cb->disc_handle) and the read of the
// discovered targets, one a page, into cb->list (DISC_ITEM each, cb->count;
// freed and null after a failed page and on EX_NOTYET, so that a retry starts
// afresh).
constexpr int DISC_ITEM = 269;
int req_get_cli_param_iscsi_ping_opt_iscsi_qry_target(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_iscsi_ping_opt_iscsi_qry_target_list(cfg_cmdblk_t *cb, const char *cmd);
// Login test to the target of cb->port_value, tgt_* (the handle into
// cb->conn_handle) and its outcome in the reply area.
int req_get_cli_param_iscsi_ping_opt_iscsi_conn_target(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_iscsi_ping_opt_iscsi_conn_target_result(cfg_cmdblk_t *cb, const char *cmd);
// The ping, start and outcome alike: the reply in the reply area; the
// handle taken while cb->ping_handle is 0.
int req_get_cli_param_iscsi_ping(cfg_cmdblk_t *cb, const char *cmd);

// What the handlers read of the replies: the state of a ping (1 sending,
// 3 or 0 waiting, 2 finished) with the packets sent and received, and
// whether a login test succeeded.
struct iscsi_ping_state_t {
    uint8_t state, sent, received;
};
iscsi_ping_state_t iscsi_ping_state(const cfg_cmdblk_t *cb);
bool iscsi_login_ok(const cfg_cmdblk_t *cb);

// Entry i of the discovered targets.
struct iscsi_disc_ent_t {
    uint8_t reach;   // 0 no, 1 yes
    uint16_t tcp;
    uint8_t port, af;
    uint8_t addr[16];
    uint8_t vport_on, vport_id;
    char name[224];  // up to 223 characters
};
void iscsi_disc_entry(const void *list, int i, iscsi_disc_ent_t *out);
