// LUN map requests of a host group: the LUNs with the host mode and options
// (GET_LUN_HST 225, 60 LUNs a page, and its host-mode option form), the map,
// unmap and settings changes (SET_LUN_HST 229, or SET_CLI_PARAM 245 sub-code
// 42 for an automatically chosen LUN), the partition check (CHECK_SLPR 15)
// and the resource group of a port (GET_LUN_GRP, opcode 215).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"
#include "requests/pairrec.h"

constexpr int LUNS_PER_PAGE = 60, LUN_ENTRY = 8;
constexpr int LUN_MAP_LDEVS_MAX = 36, LUN_ALT_PORTS_MAX = 5;
constexpr int REQ_SUB_AUTO_LUN = 42;

int req_get_lun_hst_list(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_hst_hmo(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_hst(cfg_cmdblk_t *cb, const char *cmd);
int req_set_lun_hst(cfg_cmdblk_t *cb, const char *cmd);
int req_check_slpr(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_grp(pairvol_t *rec, int port, int unit, const char *cmd);

// An 8-byte LUN entry.
struct lun_ent_t {
    uint16_t lun;
    bool cmddev;
    uint8_t attr;
    uint8_t ldev_count;
    uint16_t ldev;
};
void lun_entry(const uint8_t *entry, lun_ent_t *out);
// Entry i of the block's LUN list (req_get_lun_hst_list).
void lun_entry_at(const cfg_cmdblk_t *cb, int i, lun_ent_t *out);
// The block's LDEV list that the map, unmap, capacity and expansion requests
// send (LDEV i, big-endian pairs).
void lun_block_put_ldev(cfg_cmdblk_t *cb, int i, uint16_t ldev);
// The first LUN entry of a GET_LUN_HST reply (req_get_lun_hst).
void lun_hst_first(wire_cref reply, lun_ent_t *out);
// Reply bytes 4..5 of GET_LUN_HST: the host group's resource group.
uint16_t lun_hst_rsgid(wire_cref reply);
