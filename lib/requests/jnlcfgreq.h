// The journal changes (SET_CLI_PARAM sub-code 8, SET_JNLINFO): register a
// journal or add journal volumes to it, delete a journal or remove volumes
// from it, and change its options, MP blade or command-device setting. Each
// takes the handler's command block (the request record behind it) and the
// command name; in check-only mode nothing is sent and 0 returned; else 0 or
// the negative result after the request's failure line.
#pragma once
#include "requests/cfgreq.h"

int req_set_cli_param_set_jnlinfo_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_jnlinfo_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_jnlinfo_set(cfg_cmdblk_t *cb, const char *cmd);
