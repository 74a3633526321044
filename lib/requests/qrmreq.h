// Quorum disk requests: GET_QUORUM (GET_CLI_PARAM 242 sub-code 28) and
// SET_QUORUM / SET_RELOC_QUORUM (SET_CLI_PARAM 245 sub-code 28): define a
// quorum disk ID on an LDEV for a partner array, delete it, change its
// time-out, move it to another LDEV.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_QUORUM = 28;
constexpr int QRM_IDS_DEFAULT = 32;          // the quorum disk IDs a unit that reports 0 offers
constexpr uint16_t QRM_RSGID_NONE = 0xFFFF;  // a quorum disk of no resource group

// The GET_QUORUM reply (reply area of the block).
struct quorum_t {
    uint16_t qrdid;
    bool defined;
    uint8_t model;           // the partner array's model code
    uint16_t ids;            // the unit's quorum disk IDs as reported (0 stands for 32)
    uint32_t serial;         // the partner array's serial number
    uint16_t timeout;        // seconds
    uint16_t ldev;
    uint16_t rsgid;          // QRM_RSGID_NONE: none
    uint8_t status;          // 1 NORMAL ... 5 FAILED
};
void quorum_decode(wire_cref reply, quorum_t *out);
// The number of quorum disk IDs of a reply: 32 for a reported 0.
int quorum_ids(const quorum_t &q);

// The quorum disk ID is the request's jnl_id (-pjid).
int req_get_cli_param_get_quorum(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_quorum_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_quorum_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_quorum_set(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_reloc_quorum(cfg_cmdblk_t *cb, const char *cmd);
