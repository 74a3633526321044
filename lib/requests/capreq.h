// The capacity change of a thin-provisioned LDEV: SET_LUN_HST (229)
// function 4 (expand) or 5 (shrink), from the configuration engine's request
// record or for a device of a group (the guard set's capacity options), and
// the asynchronous expansion SET_CLI_PARAM/EXP_LDEV_ASYNC (245, sub-code 47).
// Each returns 0 or the negative result of the exchange after
// "[<cmd>] L_CMD(<request>) ERROR :rc = <rc>"; nothing of the reply is used.
#pragma once
#include <cstdint>

struct cfg_cmdblk_t;
struct grpctx_t;

// The largest capacity the SET_LUN_HST forms carry (48 bits); a larger one
// is refused with -12 before anything is sent.
constexpr uint64_t CAP_CHANGE_MAX = (1ull << 48) - 1;

// The request record's LDEV (the first entry of the block's LDEV list) with
// the record's capacity and unit byte; function 5 for the action shk, else 4.
// The echoed values come from the LDEV map reply the caller read into the
// block. 0 without sending in check-only mode; -12 for a capacity above 48
// bits.
int req_set_lun_hst_capacity(cfg_cmdblk_t *cb, const char *cmd);
// Device i of the group with the capacity of the group's option record
// (slba, in blocks): function 4 for guard_type 1, 5 for 2 (4 otherwise).
// 0 without sending when the record asks for no change (POPT_NOSEND).
int req_set_lun_hst_capacity_ent(grpctx_t *ctx, int i);
// The asynchronous expansion under the request record's request ID, with
// all 64 bits of the capacity. 0 without sending in check-only mode.
int req_set_cli_param_exp_ldev_async(cfg_cmdblk_t *cb, const char *cmd);
