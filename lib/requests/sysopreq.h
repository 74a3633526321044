// System option requests: the local-copy system options (GET_CLI_PARAM 242 /
// SET_CLI_PARAM 245 sub-code 26), the remote-copy options (sub-code 41:
// path-blocked watch times, copy activity per copy type, the maximum copy
// activity per control unit) and the system option information (sub-code
// 31: drive maintenance, destage mode, system option modes under a one-time
// password).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_L_SYSOP = 26, REQ_SUB_SYSOP_INFO = 31, REQ_SUB_R_SYSOP = 41;
constexpr int LSYSOP_IDS = 2048;              // local-copy option numbers 0..2047
constexpr int RSYSOP_CU_PER_PAGE = 50;        // control-unit entries of a remote-copy page
constexpr int RSYSOP_CU_PAGES_MAX = 6;        // the pages 256 control units fill
constexpr int RSYSOP_BYTE_MAX = 255;          // the watch times travel in one byte

int req_get_cli_param_get_l_sysop(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_l_sysop(cfg_cmdblk_t *cb, const char *cmd);
// -3 before anything is sent for a watch time above 255 (the field holds
// one byte).
int req_set_cli_param_set_r_sysop(cfg_cmdblk_t *cb, const char *cmd);
// One page: the control unit's page in the control-unit view (cb->count its
// slot there), else page 0.
int req_get_cli_param_get_r_sysop(cfg_cmdblk_t *cb, const char *cmd);
// Every control-unit page into a heap list (cb->list, 8-byte entries) with
// the entries used in cb->count. -8 after a log line for a reply that names
// more pages than 256 control units fill or more used entries than a page
// holds; -11 without memory; after any failure no list is left.
int req_get_cli_param_get_r_sysop_list(cfg_cmdblk_t *cb, const char *cmd);
// -3 before anything is sent for a password with a byte of bit 7.
int req_set_cli_param_set_sysop_info_set(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_sysop_info(cfg_cmdblk_t *cb, const char *cmd);

// The replies. Local-copy options: the volume type and option n (false
// outside 0..2047).
int lsysop_type(wire_cref reply);
bool lsysop_on(wire_cref reply, long n);
// Remote-copy options: without a type the two watch times; of one type the
// type, the copy-activity setting and the maximum copy activity; of a
// control-unit page the used entries.
struct rsysop_t {
    uint8_t pbw, pbw_sim;   // seconds (the no-type form)
    uint8_t type, scope;    // the one-type form
    uint16_t max_ca;
    uint8_t used;           // the control-unit form
};
void rsysop_decode(wire_cref reply, rsysop_t *out);
// A control-unit entry: of a page (the reply) or of the list.
struct rsysop_cu_t {
    uint16_t cu;   // 0xFFFF: an empty slot
    uint16_t max_ca;
};
constexpr uint16_t RSYSOP_CU_EMPTY = 0xFFFF;
rsysop_cu_t rsysop_page_entry(wire_cref reply, int i);
rsysop_cu_t rsysop_list_entry(const void *list, int i);

// The system option information's reply (the block's reply area) by form:
// the basic settings, the destage modes of a control unit's 256 LDEVs, the
// modes of the system or a partition.
struct sysop_basic_t {
    uint8_t sdr, dcp, cc, ds;
    uint16_t lft;
};
void sysop_basic_decode(wire_cref reply, sysop_basic_t *out);
constexpr int SYSOP_CU_LDEVS = 256, SYSOP_MODES = 2048;
// Whether the control unit has LDEV data; LDEV i of it listed, its destage
// mode enabled.
bool sysop_destage_valid(wire_cref reply);
bool sysop_destage_listed(wire_cref reply, int i);
bool sysop_destage_enabled(wire_cref reply, int i);
struct sysop_mode_t {
    uint8_t cache_tuning;   // 0 none
    bool comctl_valid;
    uint8_t comctl[4];
};
void sysop_mode_decode(wire_cref reply, sysop_mode_t *out);
bool sysop_mode_on(wire_cref reply, int mode);
