// LDEV map requests: an LDEV's map record (LDEV_MAP 212, sub-codes 0, 1 and
// the extended format 2 with the NVMe namespace identifier), the LUN paths of
// an LDEV (LDEV_MAP_ALL_LN 219, paged) and the LDEVs behind one LUN of a port
// and host group (GETLDEV 160).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"
#include "requests/pairrec.h"

constexpr int LDEV_MAP_SUB_DEV = 0, LDEV_MAP_SUB_REC = 1, LDEV_MAP_SUB_FMT3 = 2;
constexpr uint16_t LDEV_MAP_F_NGUID = 0x4000;
constexpr int LUNPATH_PAGE = 480;            // 15 entries of 32 bytes
constexpr int LUNPATH_ENTRY = 32;
constexpr int LDEV_MAP_REPLY = 504;

int req_ldev_map(cfg_cmdblk_t *cb, const char *cmd);
int req_ldev_map_fmt3(cfg_cmdblk_t *cb, const char *cmd, uint16_t flagw);
int ldev_map_fmt3_local(pairvol_t *r, const char *cmd, uint16_t flagw, uint16_t *out);
int req_ldev_map_fmt3_remote(pairvol_t *r, const char *group, const char *cmd, uint16_t flagw, uint16_t *out);
int req_ldev_map_dev(pairvol_t *r, int ldev, int unit, const char *cmd);
int req_ldev_map_ldev(cfg_cmdblk_t *cb, int ldev, int unit, const char *cmd);
int req_ldev_map_all_ln(cfg_cmdblk_t *cb, const char *cmd);
int req_ldev_map_all_ln_ldev(cfg_cmdblk_t *cb, const char *cmd);
int req_getldev_lun(cfg_cmdblk_t *cb, const char *cmd);
int get_lun_ldevs(cfg_cmdblk_t *cb, const char *cmd);

// The NGUID of an LDEV map reply is present (all five conditions).
bool ldev_map_has_nguid(const uint8_t *reply, uint16_t flagw);
// The port word of a LUN-addressed request: (host group + 1) x 10000 + port.
int32_t getldev_port_word(int port, int hgrp);

// What the lookups read of an LDEV_MAP reply (sub-code 1): the volume
// attribute word, the LDEVs of a concatenated volume (at most 'max' taken;
// concat is the array's count), the two numbers of an external volume's
// group and the LDEV's resource group.
constexpr uint16_t LDEV_ATTR_EXTERNAL = 0x20, LDEV_ATTR_POOL_VVOL = 0x4000, LDEV_ATTR_SNAP_VVOL = 0x0880;
struct ldev_map_info_t {
    uint16_t attr;
    int concat;
    int members;
    uint16_t member[64];
    uint16_t egrp, egrp_sub;
    uint16_t rsgid;
};
void ldev_map_info(const uint8_t *reply, ldev_map_info_t *out);
// Entry i of an LDEV_MAP_ALL_LN path list: port, host group, LUN.
struct lunpath_t {
    int port, hgrp, lun;
};
lunpath_t lunpath_entry(const uint8_t *list, int i);


// The LU's ALUA states that GETLDEV (req_getldev_lun) left in the block: AL
// (1 enabled, 0 disabled) and AAS (1 active/optimized, 2 active/non-optimized).
struct getldev_alua_t {
    uint8_t al, aas;
};
getldev_alua_t getldev_alua(const cfg_cmdblk_t *cb);
