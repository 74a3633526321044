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
// The same read for the LU's 16-byte world-wide name (reply 416..431).
constexpr int GETLDEV_LUN_WWN_LEN = 16;
int req_getldev_lun_wwn(cfg_cmdblk_t *cb, const char *cmd, uint8_t wwn[GETLDEV_LUN_WWN_LEN]);
int get_lun_ldevs(cfg_cmdblk_t *cb, const char *cmd);

// The NGUID of an LDEV map reply is present (all five conditions).
bool ldev_map_has_nguid(const uint8_t *reply, uint16_t flagw);
// The port word of a LUN-addressed request: (host group + 1) x 10000 + port.
int32_t getldev_port_word(int port, int hgrp);

// An LDEV_MAP format 3 reply (sub-code 2): the form mark, the NAA and NGUID
// identifiers and their marks.
struct ldev_map_fmt3_t {
    bool form3, has_naa, naa_set, has_nguid, nguid_valid;
    uint8_t naa[16], nguid[16];
};
ldev_map_fmt3_t ldev_map_fmt3_info(wire_cref reply);

// An LDEV_MAP reply (sub-code 1, 504 bytes) as the lookups and the LDEV
// views read it. Several ranges mean different things for different kinds
// of volume (the attribute word tells); every field is read, the caller
// picks those of its kind. Texts are NUL-terminated copies of their fields;
// counts are held to the entries the reply has room for (at most 233 LUSE
// members, 24 external paths, 21 tiers), 'concat' is the array's count.
constexpr uint16_t LDEV_ATTR_EXTERNAL = 0x20, LDEV_ATTR_POOL_VVOL = 0x4000, LDEV_ATTR_SNAP_VVOL = 0x0880;
// The attribute word and the second attribute word.
constexpr uint16_t LDEV_A_CMD = 0x0001, LDEV_A_LUSE = 0x0008, LDEV_A_ELUN = 0x0020, LDEV_A_VVOL = 0x0080,
                   LDEV_A_VK = 0x0800, LDEV_A_JNL = 0x1000, LDEV_A_VXP = 0x4000, LDEV_A_POOL = 0x8000;
constexpr uint16_t LDEV_A2_QRD = 0x0004, LDEV_A2_TVXP = 0x0008;
// The state byte: normal, blocked, and the running operations.
constexpr uint8_t LDEV_ST_NORMAL = 0x80, LDEV_ST_BLOCKED = 0x40, LDEV_ST_OPS = 0x3F;
constexpr int LDEV_MAP_MEMBERS_MAX = 233, LDEV_MAP_EXTPATHS_MAX = 24, LDEV_MAP_TIERS_MAX = 21, LDEV_MAP_GROUPS_MAX = 4;
struct ldev_extpath_t {
    uint8_t port;
    uint16_t hgrp;
    uint8_t wwn[8];
    uint16_t lun;
};
struct ldev_map_info_t {
    uint32_t serial;
    uint16_t ssid;
    char type[19];                 // volume type text, 18 characters as the reply has them
    uint64_t blocks;               // capacity, 48 bits
    uint16_t attr, attr2;
    uint16_t b_pool;               // backing pool (thin, snapshot volumes)
    char vendor[11], product[19];  // external volume
    uint8_t ext_volid[36];
    uint64_t used_blocks;          // thin volume, 48 bits
    int concat;                    // LUSE count as the array reports it
    int members;                   // members held
    uint16_t member[LDEV_MAP_MEMBERS_MAX];
    uint8_t tier_reloc, tier_level, tier_alloc, t1_max, t1_min, t3_max, t3_min;
    uint8_t page_resv;
    uint64_t resv_mb;
    uint8_t saving_mode, saving_progress, saving_status, saving_proc, dedup_data;
    uint8_t figures_valid, ratio_valid, pool_used_valid, total_valid;
    uint64_t saving[6];            // compressed, deduplicated, reclaimed, system, pre-saving used, pool used
    uint64_t total_saving, saving_ratio;
    uint8_t comp_acc, comp_acc_status;
    int ext_paths;                 // external paths held
    int ext_path_count;            // as reported
    ldev_extpath_t ext_path[LDEV_MAP_EXTPATHS_MAX];
    int tiers;                     // tiers held
    uint64_t tier_mb[LDEV_MAP_TIERS_MAX];
    uint8_t snap_used_raw[8], snap_garbage_raw[8];
    uint8_t snap_gdel_state, snap_gdel_progress;
    uint8_t nvme;
    uint16_t ns_id;
    uint32_t nvmss_id;
    uint8_t raid_level, raid_type;
    uint8_t group[LDEV_MAP_GROUPS_MAX][2];
    char drive_type[19];
    uint64_t drive_cap;            // 48 bits
    uint8_t aofc;
    uint8_t slpr, clpr;
    uint16_t f_pool;               // the pool a pool volume belongs to
    uint8_t vk_pool_valid;
    uint8_t state, busy, progress, mp;
    char name[33];
    uint16_t rsgid;
    uint16_t cyl_blocks;
    uint16_t phys_ldev;            // + 1; 0 none
    uint8_t quorum, quorum_model;
    uint32_t quorum_serial;
    uint8_t cl_mig, wwn_flags, ext_fields, snap_pool_valid;
    uint64_t snap_pool_used;
    uint16_t s_pool;
    uint8_t compression, exp_space, access;
    uint8_t mig_valid;
    uint16_t mig_ldev;             // + 1; 0 none
    uint8_t pwsv, alua, has_vldev;
    uint16_t vldev;
    uint16_t egrp, egrp_sub;
};
void ldev_map_info(wire_cref reply, ldev_map_info_t *out);
// The type text names no LDEV: "NOT DEFINED", "DEFINING", "REMOVING", "NOT DEFINE".
bool ldev_map_undefined(const ldev_map_info_t &i);
// The kinds of volume.
inline bool ldev_is_pool(const ldev_map_info_t &i) { return (i.attr & LDEV_A_POOL) != 0; }
inline bool ldev_is_vxp(const ldev_map_info_t &i) { return (i.attr & LDEV_A_VXP) != 0; }
inline bool ldev_is_ext(const ldev_map_info_t &i) { return (i.attr & LDEV_A_ELUN) != 0; }
inline bool ldev_is_vk(const ldev_map_info_t &i) { return (i.attr & LDEV_A_VK) != 0; }
inline bool ldev_is_vvol(const ldev_map_info_t &i) { return (i.attr & LDEV_A_VVOL) != 0; }
inline bool ldev_is_tiered(const ldev_map_info_t &i) { return ldev_is_vxp(i) && (i.attr2 & LDEV_A2_TVXP); }
inline bool ldev_is_nvme(const ldev_map_info_t &i) { return i.ext_fields == 1 && i.nvme == 1; }
// The QoS bits of the flag byte (wwn_flags): the LDEV has QoS data; the
// unit offers QoS groups and QoS monitoring.
constexpr uint8_t LDEV_QOS_DATA = 0x20, LDEV_QOS_GROUPS = 0x10;
inline bool ldev_has_qos(const ldev_map_info_t &i) { return (i.wwn_flags & LDEV_QOS_DATA) != 0; }
inline bool ldev_qos_groups(const ldev_map_info_t &i) { return (i.wwn_flags & LDEV_QOS_GROUPS) != 0; }
// Entry i of an LDEV_MAP_ALL_LN path list: port, host group, LUN.
struct lunpath_t {
    int port, hgrp, lun;
    char hgname[17];   // the host group's name (16 characters, not terminated when full in the entry)
};
lunpath_t lunpath_entry(const uint8_t *list, int i);


// The LU's ALUA states that GETLDEV (req_getldev_lun) left in the block: AL
// (1 enabled, 0 disabled) and AAS (1 active/optimized, 2 active/non-optimized).
struct getldev_alua_t {
    uint8_t al, aas;
};
getldev_alua_t getldev_alua(const cfg_cmdblk_t *cb);
