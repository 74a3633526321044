// Pool changes and the group read of a pool: SET_CLI_PARAM sub-code 7
// (SET_POOLINFO: register a pool from LDEVs or add pool volumes, delete it
// or remove volumes, start and stop monitoring and relocation, change an
// option) and sub-code 37 (SET_POOLBYPGINFO: the same by parity or external
// group), and GET_CLI_PARAM sub-code 37 (POOLBYPG: the groups a pool is made
// of). Each takes the handler's command block (the request record behind
// it) and the command name. The changes send nothing in check-only mode and
// return 0 after their checks; the read is always sent.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

// A pool register of a code other than CFG_CC_REG_POOL, CFG_CC_REG_POOLA and
// CFG_CC_REG_POOLS, or a group register or delete without a group: -51.
// A group that the mapping read does not find: -51; a group or -prgid
// outside the user's resource groups: -55; a parity group number the block
// cannot carry, or a one-time password with a byte that the seven-bit
// scrambling would change: -3.
int req_set_cli_param_set_poolinfo_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_poolinfo_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_poolbypginfo_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_poolbypginfo_del(cfg_cmdblk_t *cb, const char *cmd);
// Monitoring (action 13) or relocation (14), started or stopped by -pope.
int req_set_cli_param_set_poolinfo_mon(cfg_cmdblk_t *cb, const char *cmd);
// One option change of a pool (the first rule that applies), also the
// rename of a register with code 4177.
int req_set_cli_param_set_poolinfo_set(cfg_cmdblk_t *cb, const char *cmd);

// The groups of the request's pool: 50-byte records in a heap list in
// cb->pool_list (the caller frees it) and their number in cb->count, the
// answering serial number and unit. The first reply announces N more pages
// and sizes the list; a reply that asks for a page past them is -8 and a
// failed page the request's result, both with the list freed (null).
int req_get_cli_param_poolbypg(cfg_cmdblk_t *cb, const char *cmd);

constexpr int POOLGRP_REC = 50, POOLGRP_PER_PAGE = 8;
struct poolgrp_t {
    uint8_t kind;        // 1 parity group, 2 external group
    uint16_t gno, sgno;
    uint8_t raid_level, raid_type;
    uint8_t v, e;        // 1 E, 2 D
    uint8_t tno;         // 0 none
    uint64_t avail_gb, total_gb;
    uint8_t auto_add;    // 1 D, 2 E
};
// Record i of the list.
void poolgrp_decode(const void *list, int i, poolgrp_t *g);
