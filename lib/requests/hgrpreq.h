// Host-group requests: the names of a port's host groups (GET_LUN_GRP_LN 215
// in its short, extended, iSCSI-name and all-host-groups forms), the
// creation and deletion of a host group (SET_LUN_GRP 227), the security
// switch of its LUNs (SET_LUN_HST 229 function 8) and the release of SCSI
// reservations (SET_CLI_PARAM 245 sub-code 49).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int HGRP_NAME_SHORT = 16, HGRP_NAME_LONG = 64, HGRP_ISCSI_NAME = 223;
constexpr int HGRP_NAMES_SHORT = 30, HGRP_NAMES_LONG = 7, HGRP_ALL_PER_PAGE = 6;
constexpr int HGRP_ALL_ENTRY = 80, HGRP_ISCSI_ENTRY = 290;
constexpr int REQ_SUB_SCSI_RESERVE = 49;

int req_get_lun_grp_ln_one(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_grp_ln(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_grp_ln_ex_one(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_grp_ln_ex(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_grp_ln_allhgrp(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_grp_ln_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
int req_set_lun_grp(cfg_cmdblk_t *cb, const char *cmd);
int req_set_lun_hst_ssw(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_scsi_reserve_release(cfg_cmdblk_t *cb, const char *cmd);

// Name i of the name list the block holds (req_get_lun_grp_ln_ex and the
// short form), at most 64 characters; "" for a number not in use.
void hgrp_name_at(const cfg_cmdblk_t *cb, int i, char out[HGRP_NAME_LONG + 1]);
// Entry i of the all-host-groups and the iSCSI-name lists in the block.
const uint8_t *hgrp_all_at(const cfg_cmdblk_t *cb, int i);
const uint8_t *hgrp_iscsi_at(const cfg_cmdblk_t *cb, int i);

// An 80-byte entry of the all-host-groups list.
struct hgrp_all_ent_t {
    uint16_t rsgid;
    char name[HGRP_NAME_LONG + 1];
    uint8_t host_mode;
    bool server_bound;
    uint16_t server_id;
};
void hgrp_all_entry(const uint8_t *entry, hgrp_all_ent_t *out);
// A 290-byte entry of the iSCSI-name list.
struct hgrp_iscsi_ent_t {
    char name[HGRP_NAME_LONG + 1];
    char target[HGRP_ISCSI_NAME + 1];
    uint8_t auth_method;   // 1 CHAP, 2 NONE, 3 BOTH
    uint8_t chap_mode;     // 1 or 2
};
void hgrp_iscsi_entry(const uint8_t *entry, hgrp_iscsi_ent_t *out);
