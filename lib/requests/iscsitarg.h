// Requests of the external iSCSI targets of an initiator port, their CHAP
// settings and the name conversions (sub-code 23, ISCSI_TARG: the changes
// SET_CLI_PARAM 245, not sent in check-only mode; the reads GET_CLI_PARAM
// 242), and the table of registered targets.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_ISCSI_TARG = 23;

// The pseudo WWN the array assigns to the record's iSCSI name (-piqn) and
// address (-pipaddr) on the record's port (-pport; all ports without it),
// into cb->pseudo_wwn; the reply in the reply area. -3 for an address text
// that does not parse (nothing sent).
int req_get_cli_param_iscsi_targ_get_wwn_from_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
// The other way: the iSCSI name of the registered target whose pseudo WWN
// is cb->pseudo_wwn into cb->tgt_iscsi_name (always terminated; empty when
// the array knows none), the reply in the reply area.
int req_get_cli_param_iscsi_targ_get_iscsiname_from_wwn(cfg_cmdblk_t *cb, const char *cmd);
// The same pair for priority control: the pseudo WWN of -piqn (asked for a
// change when the action is set) into cb->pseudo_wwn, and the name of
// cb->pseudo_wwn into cb->tgt_iscsi_name (empty when none).
int req_get_cli_param_iscsi_targ_get_ppcwwn_from_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_iscsi_targ_get_iscsiname_from_ppcwwn(cfg_cmdblk_t *cb, const char *cmd);

// The handle of the target of -pport, -pipaddr, -piqn (and -ptcpv) into
// cb->targ_handle; -3 for an address that does not parse.
int req_get_cli_param_iscsi_targ_get_hdl(cfg_cmdblk_t *cb, const char *cmd);
// The target of the handle registered (or, for the action set, its CHAP
// user and secret changed); the target of -pport, -pipaddr, -piqn deleted
// (-3 for an address that does not parse); the port's initiator CHAP user
// and secret. The user and the secret travel scrambled.
int req_set_cli_param_iscsi_targ_reg_targ_chap(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_iscsi_targ_del_iscsi_targ(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_iscsi_targ_reg_ini_chap(cfg_cmdblk_t *cb, const char *cmd);

// One registered target's name page and CHAP page (cb->page_index, the
// cursor cb->targ_handle); the reply in the reply area, the CHAP user
// decoded there.
int req_get_cli_param_iscsi_targ_get_registered_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_iscsi_targ_get_registered_chapinfo(cfg_cmdblk_t *cb, const char *cmd);
// The registered targets of the record's port (all ports without -pport):
// cb->count entries of ISCSI_TARG_ITEM in cb->list (the caller frees it;
// freed and null after a failed read); -11 without memory.
constexpr int ISCSI_TARG_ITEM = 739;
int get_iscsi_targ_list(cfg_cmdblk_t *cb, const char *cmd);
// The initiator CHAP entries of the port (all ports without -pport):
// cb->count entries of ISCSI_INI_ITEM in cb->list.
constexpr int ISCSI_INI_ITEM = 478;
int req_get_cli_param_iscsi_targ_ini_chap(cfg_cmdblk_t *cb, const char *cmd);

// What the views read of an entry of the two tables (texts end inside
// their fields, at most 223 characters).
struct iscsi_targ_ent_t {
    uint8_t port;
    uint16_t tcp;
    uint8_t af;
    uint8_t addr[16];
    uint8_t wwn[8];
    char name[224];
    uint8_t vport_on, vport_id;
    uint8_t auth, direction, secret_set;
    char chap_user[224];
};
void iscsi_targ_entry(const void *list, int i, iscsi_targ_ent_t *out);
struct iscsi_ini_ent_t {
    uint8_t port;
    uint16_t tcp;
    uint32_t serial;
    char name[224];
    char chap_user[224];
    uint8_t secret_set, af;
    uint8_t addr[16];
    uint8_t vport_on, vport_id;
};
void iscsi_ini_entry(const void *list, int i, iscsi_ini_ent_t *out);
