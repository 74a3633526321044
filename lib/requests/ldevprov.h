// LDEV provisioning: create, delete and change LDEVs (SET_CLI_PARAM,
// sub-code LDEVPROV), and the check of the resource group of the pool or
// the parity or external group a new LDEV is carved from. Each takes the
// handler's command block (its request record through cb->req) and the
// command's name and returns 0 or a negative result; none reads a reply.
// In check-only mode nothing changes the array (the source check still
// reads). A failed exchange logs its line and, when KLIVM_LOCKPASSMOD exists,
// "KLIVM_LOCKPASSMOD:<value>".
#pragma once

#include "requests/cfgreq.h"

// -55 when the pool (pg1_pool_ldev) or the parity or external group
// (-prgrp, -pegrp) lies outside the user's resource groups, -51 when the
// group is not there, -46 when the login lacks a capability a pool LDEV
// option needs; only while the manager checks resource groups and the unit
// holds a login. Works on private copies of the block and the record.
int check_ldev_source_rsgrp(cfg_cmdblk_t *cb, const char *cmd);

int req_set_cli_param_ldevprov_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_ldevprov_del(cfg_cmdblk_t *cb, const char *cmd);
// -a set and -a write -pope; -8 for any other action.
int req_set_cli_param_ldevprov_set(cfg_cmdblk_t *cb, const char *cmd);
