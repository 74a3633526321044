// Small requests of the unit: the busy figures of one microprocessor
// (MP_BUSY 231), the access attribute of an LDEV or an LDEV group
// (SET_CLI_PARAM 245/35), the cache partitions (245/30) and the SSIDs of the
// control units (GET_CLI_PARAM 242/43, paged).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_VRM_ATTR = 35, REQ_SUB_CLPR_INFO = 30, REQ_SUB_GETSSID = 43;

// MP_BUSY of MP mp + index: sent in every mode; the reply into cb->reply.
// The session words travel at cmd+472..475, not in the header.
int req_mp_busy(cfg_cmdblk_t *cb, int mp, int index, const char *cmd);
// The access attribute (access_attr) of the LDEV group named by -pname, or
// of the first LDEV.
int req_set_cli_param_set_vrm_attr(cfg_cmdblk_t *cb, const char *cmd);
// Cache partitions: create, change, delete the partition of -pclpr.
int req_set_cli_param_set_clpr_info_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_clpr_info_set(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_clpr_info_del(cfg_cmdblk_t *cb, const char *cmd);
// Every page of the SSIDs: cb->list holds (first reply's pages, at least
// one) x 48 entries of 8 bytes, the entry of control unit n at n; cb->count
// the entries reported; the last reply in cb->reply. A failure frees the list.
int req_get_cli_param_getssid(cfg_cmdblk_t *cb, const char *cmd);

constexpr int SSID_PER_PAGE = 48, SSID_ENTRY = 8;
// The SSID form of a GETSSID reply (1: four SSIDs a control unit, 2: one).
uint8_t getssid_form(wire_cref reply);
// The four SSIDs of the list's entry of a control unit (0 where none).
struct ssid_entry_t {
    uint16_t ssid[4];
};
ssid_entry_t getssid_entry(const uint8_t *list, int cu);

// The nine counters of an MP_BUSY reply (the block's reply area), in the
// order of the processor statistics' columns: elapsed, B, OT, OI, OE, MT,
// ME, BE, Sys.
constexpr int MP_COUNTERS = 9;
void mp_busy_counters(wire_cref reply, uint32_t out[MP_COUNTERS]);
