// The changes of the array's grouping objects (SET_CLI_PARAM 245): copy
// groups (sub-code 1), LDEV groups, also called device groups (sub-code 2),
// and resource groups with the resources they hold (sub-code 4).
//
// Each takes the handler's command block (its request record through
// cb->req) and the command's name and returns 0 or a negative result. None
// is sent in check-only mode (0 is returned once the block is built and its
// host-side checks are made); none reads the reply. The low byte of
// cb->ctx_attr travels in the context's partition byte.
//
// The resource-group changes take the group's ID from cb->ldev_rsgid (the
// handler's lookup of -pname; 0 when it made none) and the request ID of a
// map or unmap from cb->request_id. While the manager checks resource groups
// and the unit holds a login, the resource named is read first (the LDEV,
// the parity or external group, the host group or the port) and refused
// with -55 when its current group is not the user's.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_SETCPYGRP = 1, REQ_SUB_SETLDEVGRP = 2, REQ_SUB_SETRSRCGRP = 4;
// The resource kinds of the resource-group changes.
constexpr uint8_t RSRC_KIND_LDEV = 1, RSRC_KIND_PGRP = 2, RSRC_KIND_EGRP = 3, RSRC_KIND_PORT = 4,
                  RSRC_KIND_HGRP = 5, RSRC_KIND_NVMSS = 6;

int req_set_cli_param_setcpygrp_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setcpygrp_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setldevgrp_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setldevgrp_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setldevgrp_set(cfg_cmdblk_t *cb, const char *cmd);
// Create a group or put a resource into one (also the map of an LDEV or a
// port to its virtual identity).
int req_set_cli_param_setrsrcgrp_reg(cfg_cmdblk_t *cb, const char *cmd);
// Delete a group or take a resource out of one (also the unmap).
int req_set_cli_param_setrsrcgrp_del(cfg_cmdblk_t *cb, const char *cmd);
// Change a group's virtual storage settings.
int req_set_cli_param_setrsrcgrp_set(cfg_cmdblk_t *cb, const char *cmd);
