// The paged list reads of the configuration requests (the "ext. code"
// reads of GET_CLI_PARAM and GET_USR_AUTH): copy groups, resource groups and
// the lock state of one resource group; LDEV groups with concurrency-safe
// paging; parity and external groups; external path groups, paths and the
// WWN and LUN discovery; remote copy units and their paths.
//
// Each takes the handler's command block (its request record through
// cb->req) and the command's name, returns 0 (the lock-state read: the
// exchange's non-negative result) or a negative result, and leaves the number
// of items in cb->count and a heap list in cb->list that the handler frees
// (also after a failure on a later page, unless a read says otherwise). They
// are sent in check-only mode as well. The low byte of cb->ctx_attr travels in
// the context's partition byte.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

// Items of the lists.
constexpr int CPYGRP_ITEM = 104, RSRCGRP_ITEM = 38, LDEVGRP_ITEM = 38, RSRCGRPLOCK_LEN = 288;
constexpr int RAIDGRP_ITEM = 48, RAIDGRP_AREA_ITEM = 24, RAIDGRP_OPT_ITEM = 32;
constexpr int EXTPATHGRP_ITEM = 112, EXTPATH_ITEM = 441, EXTWWN_ITEM = 120, EXTLUN_ITEM = 136;
constexpr int RCU_ITEM = 40, RCUPATH_ITEM = 8;
// The buffers the handler supplies to the discovery reads (at least).
constexpr int EXTWWN_BUF = 400, EXTLUN_BUF = 448;
// The most items an LDEV-group read holds in concurrency-safe paging.
constexpr int LDEVGRP_SAFE_MAX = 65280;

int req_get_cli_param_ext_getcpygrp(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_ext_getrsrcgrp(cfg_cmdblk_t *cb, const char *cmd);
// The detail records of every resource group (242/4, cmd+2 = 1): 7 records
// of 64 bytes a page into a heap list in cb->rsgrp_list (the caller frees it;
// null after a failed later page), the number of groups in cb->count (the
// array names its last entry: that + 1, held to the pages read).
constexpr int RSRCGRP_DETAIL_ITEM = 64, RSRCGRP_DETAIL_PER_PAGE = 7, RSRCGRP_IDS = 1024;
int req_get_cli_param_getrsrcgrp_detail(cfg_cmdblk_t *cb, const char *cmd);
// One copy group by name (at most 32 characters sent): the reply in the reply area.
int req_get_cli_param_ext_getcpygrp_one(cfg_cmdblk_t *cb, const char *name, const char *cmd);
// The lock state of the resource group in the record's hgrp_id: one
// RSRCGRPLOCK_LEN record; cb->count 1.
int req_get_usr_auth_ext_rsrcgrplock(cfg_cmdblk_t *cb, const char *cmd);

// What the resource-group views read of the items: a name-list entry (its
// name, 32 bytes not terminated when full, and ID), the lock-state record
// (0 no such group, 1 locked, 2 unlocked; the holder's user and host, 64
// bytes each), a detail record (name, ID, the virtual interface flag, the
// model code of the virtual identity, 0 none, and its serial number).
constexpr int RSRCGRP_NAME_LEN = 32, RSRCGRP_LOCK_TEXT_LEN = 64;
enum { RSRCGRP_LOCK_NONE = 0, RSRCGRP_LOCKED = 1, RSRCGRP_UNLOCKED = 2 };
struct rsrcgrp_ent_t {
    char name[RSRCGRP_NAME_LEN + 1];
    uint16_t id;
};
struct rsrcgrp_lock_t {
    uint8_t state;
    char owner[RSRCGRP_LOCK_TEXT_LEN + 1], host[RSRCGRP_LOCK_TEXT_LEN + 1];
};
struct rsrcgrp_detail_t {
    char name[RSRCGRP_NAME_LEN + 1];
    uint16_t id;
    uint8_t vif, model;
    uint32_t vserial;
};
rsrcgrp_ent_t rsrcgrp_entry(const uint8_t *item);
rsrcgrp_lock_t rsrcgrp_lock_state(const uint8_t *record);
rsrcgrp_detail_t rsrcgrp_detail(const uint8_t *item);

// The LDEV groups (all, or the members of the group of -pname), paged
// normally or, when the array answers so, concurrency-safe (cb->safe_paging).
// -46: concurrency-safe paging asked with -pconcurrency_safe and not offered;
// -58: the array changed its paging answer between two pages; -8: the
// items exceed LDEVGRP_SAFE_MAX.
int klivgetldevgrp(cfg_cmdblk_t *cb, const char *cmd);
// klivgetldevgrp again, from the first page, while it ends in -58: at most
// LDEVGRP_ATTEMPTS attempts LDEVGRP_RETRY_MS apart, then -58.
constexpr int LDEVGRP_ATTEMPTS = 10, LDEVGRP_RETRY_MS = 100;
int klivgetldevgrp_retry(cfg_cmdblk_t *cb, const char *cmd);

// Parity groups (CFG_CC_QRY_RGRP) or external groups: all of them, or the
// areas of the one of -prgrp/-pegrp (pg2_rgrp); cb->grp_rsgrp and cb->reply
// from the first reply.
int req_get_cli_param_ext_raidgrpprv(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_ext_raidgrpprv_allopt(cfg_cmdblk_t *cb, const char *cmd);
// The mapping of one group: cb->count, cb->grp_rsgrp (its resource group)
// and cb->reply; no list.
int req_get_cli_param_ext_raidgrpprv_mapping(cfg_cmdblk_t *cb, const char *cmd);

// The entries of the group reads: a group of the list (RAIDGRP_ITEM), an
// area of one group (RAIDGRP_AREA_ITEM), a group's options
// (RAIDGRP_OPT_ITEM); and the capacity rule of the one-group reply (the
// block's reply area).
struct raidgrp_ent_t {
    uint8_t m;              // 1 'Y', 2 'N'
    uint16_t gno, sgno;
    uint8_t sl, cl;
    char drive[19];         // the drive type text (18 characters)
    uint8_t level, layout;
    uint16_t ldevs, rsgid;
    uint64_t avail;         // blocks (48 bits)
    char emu[9];            // empty: none
};
void raidgrp_ent_decode(const void *list, int i, raidgrp_ent_t *out);
struct raidgrp_area_t {
    uint8_t kind;           // 1 an LDEV's area, 2 a free area
    uint8_t status;         // 0 NML, 0x40 REG, 0x80 DEL
    uint8_t detail;         // 1 'V'
    uint64_t start, size;   // blocks (48 bits)
    uint32_t ldev;
};
void raidgrp_area_decode(const void *list, int i, raidgrp_area_t *out);
struct raidgrp_opt_t {
    uint16_t gno, sgno;
    uint8_t v, pwsv_s, c, e;
    uint64_t total;         // blocks (48 bits)
    uint16_t cgno, csgno;   // the concatenation group
};
void raidgrp_opt_decode(const void *list, int i, raidgrp_opt_t *out);
// Whether the capacity rule of -pcap applies, and its capacity in blocks.
bool raidgrp_cap_rule(wire_cref reply, uint64_t *capacity);

// External path groups; the paths of the record's path_group (0xFFFF: none,
// nothing sent), one EXTPATH_ITEM a page.
int req_get_cli_param_ext_eldevprov_pathgrp(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_ext_eldevprov_path(cfg_cmdblk_t *cb, const char *cmd);
// One page of the discovery reads into the buffer the handler supplies in
// cb->list: the WWN read takes its page index from buffer bytes 0..1, the LUN
// read its continuation key from buffer bytes 36..37, and each leaves the
// reply's first EXTWWN_BUF / EXTLUN_BUF bytes there (the LUN read's next key
// at 36..37, 0xFFFF when none follows) with the page's items (at most 3) in
// cb->count. -65 with -ploc when the array reports its limit of operations.
int req_get_cli_param_ext_eldevprov_wwn(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_ext_eldevprov_lun(cfg_cmdblk_t *cb, const char *cmd);
// The discovery buffers' page index and continuation key.
uint16_t extdisc_page(const uint8_t *buf);
void extdisc_set_page(uint8_t *buf, uint16_t page);
uint16_t extdisc_key(const uint8_t *buf);
void extdisc_set_key(uint8_t *buf, uint16_t key);
constexpr uint16_t EXTLUN_KEY_END = 0xFFFF;

// The registered remote copy units (RCU_ITEM, 12 slots a page).
int req_get_cli_param_ext_rcupath(cfg_cmdblk_t *cb, const char *cmd);
// The paths of the RCU of -prcu/-pcuf: a rcupath_list_t whose path items
// (RCUPATH_ITEM, 8 slots a page) follow it in the same block.
struct rcupath_list_t {
    uint8_t model;        // the RCU's model ID
    uint8_t ssids[8];     // four SSIDs, 16 bits each, big-endian (0 none)
    uint8_t status;       // status byte of the RCU registration
    uint8_t *paths;       // the first path item, right behind this record
};
int req_get_cli_param_ext_rcupath_path(cfg_cmdblk_t *cb, const char *cmd);
