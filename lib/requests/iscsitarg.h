// Requests of the external iSCSI targets and the name conversions
// (GET_CLI_PARAM 242 sub-code 23).
#pragma once
#include "requests/cfgreq.h"

constexpr int REQ_SUB_ISCSI_TARG = 23;

// The pseudo WWN the array assigns to the record's iSCSI name (-piqn) and
// address (-pipaddr) on the record's port (-pport; all ports without it),
// into cb->pseudo_wwn; the reply in the reply area. -3 for an address text
// that does not parse (nothing sent).
int req_get_cli_param_iscsi_targ_get_wwn_from_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
