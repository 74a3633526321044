// Remote-copy path requests (sub-code 12, RCUPATH): the registration of a
// remote array with its copy options and SSIDs, the remote-copy paths, the
// remote iSCSI target ports (SET_CLI_PARAM 245) and their read (242); and
// what the remote-array views read of the lists (requests/cfglist.h reads
// the remote arrays and their paths).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_RCUPATH = 12;
constexpr int RCU_KIND_CUF = 1, RCU_KIND_SSID = 2;   // ppcfgreq_t::cu_kind

// The changes: not sent in check-only mode (0); -8 for an identification
// form other than 1 and 2, -3 for an address that does not parse (nothing
// sent either way).
int req_set_cli_param_rcupath_reg_remotedkc(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_del_remotedkc(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_set_remotedkc(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_reg_remotedkc_ssid(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_del_remotedkc_ssid(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_reg_remotepath(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_del_remotepath(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_reg_remoteport(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_rcupath_del_remoteport(cfg_cmdblk_t *cb, const char *cmd);
// The registered remote iSCSI ports, 12 entries of RTAR_ITEM a page, into
// cb->list (the caller frees it; freed and null after a failed page) with
// the number in cb->count; -11 without memory.
constexpr int RTAR_ITEM = 40, RTAR_PER_PAGE = 12;
int req_get_cli_param_rcupath_remoteport(cfg_cmdblk_t *cb, const char *cmd);

// Entry i of the remote-array list (req_get_cli_param_ext_rcupath).
struct rcu_ent_t {
    int serial;            // decoded; -1 for a serial that is not 12 digits
    uint8_t form;          // 1 control-unit free
    uint8_t model;
    uint16_t path_id, mcu, rcu;   // 0xFFFF none
    uint8_t type, mr, min_paths, paths, incident, freeze;
    uint16_t rtt, rto;
    uint8_t status;
};
void rcu_entry(const void *list, int i, rcu_ent_t *out);
// Path entry i of a remote array's path record (req_get_cli_param_ext_rcupath_path).
struct rcu_path_ent_t {
    uint16_t mport, rport;
    uint8_t status, type;
};
void rcu_path_entry(const void *record, int i, rcu_path_ent_t *out);
// SSID k (0..3) of that record (0 an empty slot), its model and path type.
uint16_t rcu_path_ssid(const void *record, int k);
uint8_t rcu_path_model(const void *record);
uint8_t rcu_path_type(const void *record);
// Entry i of the remote iSCSI port list.
struct rtar_ent_t {
    int serial;
    uint8_t af, model;
    uint8_t addr[16];
    uint16_t tcp, port, rport;
};
void rtar_entry(const void *list, int i, rtar_ent_t *out);
