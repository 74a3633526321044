// Array-family migration requests (GET_CLI_PARAM 242 and SET_CLI_PARAM 245,
// sub-code 25): the migration state by the question of the request's action,
// and the start of the relocation with a temporary IP address per port.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_MIG_WB2PZ = 25;
constexpr int MIG_PORTS_MAX = 8;
constexpr int MIG_TEXT_LEN = 128;
enum { MIG_QRY_CHK = 0, MIG_GET_ENABLE = 1, MIG_CHK_FINISH = 2, MIG_CHK_RESTORE_FINISH = 3 };

// The state read: conn asks MIG_QRY_CHK, qry MIG_GET_ENABLE, reloc
// MIG_CHK_FINISH (MIG_CHK_RESTORE_FINISH with -pifc y); any other action -8
// before anything is sent. Sent in check-only mode too.
int req_get_cli_param_mig_wb2pz(cfg_cmdblk_t *cb, const char *cmd);
// The relocation start: the source serial number and each port of -paport
// with its address of -paipaddr; -3 (and nothing sent) for an address that
// does not parse, logged with its place "temporary IP address [<n>]". Not
// sent in check-only mode.
int req_set_cli_param_mig_wb2pz(cfg_cmdblk_t *cb, const char *cmd);

// The state byte and the array's text of a state reply (cut at 128
// characters).
struct mig_state_t {
    uint8_t state;
    char text[MIG_TEXT_LEN + 1];
};
void mig_state(wire_cref reply, mig_state_t *out);
