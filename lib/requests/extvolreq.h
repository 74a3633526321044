// External volume provisioning (SET_CLI_PARAM 245 sub-code 10, ELDEVPROV):
// register, delete, change, reconnect and disconnect an external group;
// add, delete, change, check and disconnect a path of a path group. And
// what the external views read of the path-group, path and discovery
// lists (requests/cfglist.h reads them).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_ELDEVPROV = 10;

// Each request: (handler's block, command name) -> 0 or a negative result;
// not sent in check-only mode; no reply read. The delete refuses with -3,
// sending nothing, a force flag (-pforc) other than y or n.
int req_set_cli_param_eldevprov_reg_regvol(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_del_delvol(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set_rstrvol(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set_disconnvol(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_reg_addpath(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set_path(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_del_delpath(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set_chkpath(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set_disconnpath(cfg_cmdblk_t *cb, const char *cmd);

// GETLDEV's function byte (cb->ldev_attr after req_getldev_lun): the array
// runs the safety check and the external WWN discovery.
constexpr uint8_t GETLDEV_FN_EXT_SAFETY = 0x40;

// One path group of the path-group list (entry i of cb->list).
struct elun_pathgrp_t {
    uint16_t id;
    char product[17];   // right-trimmed
    char serial[67];
};
void elun_pathgrp_entry(const void *list, int i, elun_pathgrp_t *out);

// One page of a path group's detail (page i of cb->list): 8 path records
// and up to 5 external-group records.
constexpr int ELUN_PATHS = 8, ELUN_EGRPS = 5;
struct elun_path_t {
    bool present;
    uint16_t port;
    uint8_t wwn[8];
    uint8_t qdepth, timeout, pbw;   // 0: not shown
};
struct elun_egrp_t {
    uint16_t gno, sgno;
    uint8_t cache_mode, inflow, path_mode, status, cache_mod, mp, lb_mode, dm;
    uint16_t lun[ELUN_PATHS];
    uint8_t path_status[ELUN_PATHS], priority[ELUN_PATHS];
};
struct elun_detail_t {
    elun_path_t path[ELUN_PATHS];
    int groups;   // valid group records, held to ELUN_EGRPS
    elun_egrp_t group[ELUN_EGRPS];
};
void elun_detail_page(const void *list, int i, elun_detail_t *out);

// Entry i (0..2) of a page of the WWN discovery and of the LUN discovery
// (the buffer the handler hands the reads).
struct elun_wwn_t {
    uint8_t wwn[8];
    char vendor[17], product[17], serial[67];   // right-trimmed
    uint8_t path_mode, used;
};
void elun_wwn_entry(const uint8_t *page, int i, elun_wwn_t *out);
struct elun_lun_t {
    uint16_t lun;
    uint64_t blocks;
    char product[17], volid[67];   // right-trimmed
};
void elun_lun_entry(const uint8_t *page, int i, elun_lun_t *out);
