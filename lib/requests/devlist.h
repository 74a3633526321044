// Device lists of the configuration engine's group mode: one heap array of
// 40-byte entries closed by an end entry, filled from the array's name lists
// (the members of an LDEV group, the resource groups) and from its LDEV
// lists (LDEV bitmaps of a list kind, quorum LDEVs by number). The caller
// owns a returned list and frees it with free(); a reader that returns no
// list leaves its result in the request record's grp_error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "requests/cfgreq.h"

// One entry of a device list.
struct cfg_devlist_ent_t {
    char name[32];     // a member's device name or a resource group's name; not terminated at 32 characters
    uint8_t nul;       // always 0: a name of 32 characters ends here
    uint8_t kind;      // DEVLIST_*
    uint8_t data[6];   // the six data bytes of the array's entry (DEVLIST_D_*)
};
static_assert(sizeof(cfg_devlist_ent_t) == 40, "a device list entry is 40 bytes");
static_assert(offsetof(cfg_devlist_ent_t, nul) == 32 && offsetof(cfg_devlist_ent_t, kind) == 33 &&
              offsetof(cfg_devlist_ent_t, data) == 34);

// Entry kinds; the resource-group list carries the kind its caller asked for.
enum : uint8_t { DEVLIST_MEMBER = 1, DEVLIST_LDEV = 4, DEVLIST_SKIP = 0xFE, DEVLIST_END = 0xFF };
// The data bytes: LDEV (16 bits), port, host group, LUN or resource-group ID (16 bits).
enum : size_t { DEVLIST_D_LDEV = 0, DEVLIST_D_PORT = 2, DEVLIST_D_HGRP = 3, DEVLIST_D_LUN = 4 };

// What the walkers read of an entry.
uint16_t devlist_ldev(const cfg_devlist_ent_t *e);
// The member's port value (host group + 1) x 10000 + port, and its LUN; -1
// both when the member has no LU path (data bytes 2..5 all 0xFF).
int devlist_port_value(const cfg_devlist_ent_t *e);
int devlist_lun(const cfg_devlist_ent_t *e);
// The resource-group ID of a resource-group entry.
uint16_t devlist_rsgid(const cfg_devlist_ent_t *e);
// The first entry at or after e that is not a skip entry; null at the end
// entry.
const cfg_devlist_ent_t *devlist_walk(const cfg_devlist_ent_t *e);

// The members of the LDEV group 'name' on the unit (GET_CLI_PARAM
// GETLDEVGRP), twelve names a page.
cfg_devlist_ent_t *req_get_cli_param_getldevgrp(const char *cmd, int unit, const char *name, ppcfgreq_t *r);
// The resource groups of the unit (GET_CLI_PARAM GETRSRCGRP, the name-list
// form), every entry of the given kind; 'name' narrows the list when not null.
cfg_devlist_ent_t *req_get_cli_param_getrsrcgrp(const char *cmd, int unit, uint8_t kind, const char *name,
                                                ppcfgreq_t *r);

// ---- LDEV lists -------------------------------------------------------------------------
// List kinds of the LDEV lists (the word the group mode names each by).
enum : int {
    LDEVLIST_UNMAPLUN = 0, LDEVLIST_MAPLUN = 1, LDEVLIST_CLPR = 2, LDEVLIST_RGRP = 6, LDEVLIST_VXP = 7,
    LDEVLIST_POOL = 8, LDEVLIST_ELUN = 10, LDEVLIST_JNL = 11, LDEVLIST_MP = 12, LDEVLIST_DEFINED = 13,
    LDEVLIST_UNDEFINED = 14, LDEVLIST_QUORUM = 15, LDEVLIST_WWN = 16, LDEVLIST_RSGRP = 17,
    LDEVLIST_MAPPED_NVME = 18, LDEVLIST_DCR = 19,
};
constexpr int LDEVLIST_PAGES = 18;                 // LDEV bitmap pages an array answers at most
constexpr int LDEVLIST_PAGE_BYTES = 480;           // one page: 3840 LDEVs
constexpr int LDEVLIST_BITMAP_BYTES = LDEVLIST_PAGES * LDEVLIST_PAGE_BYTES;   // 8640

// The LDEVs of a list kind on the unit (LDEV_LIST_EX), one entry of kind
// DEVLIST_LDEV per LDEV in ascending order; kind 15 is read with req_ldev_list.
cfg_devlist_ent_t *req_ldev_list_ex(const char *cmd, int unit, int kind, ppcfgreq_t *r);
// The LDEVs of a list kind by number (LDEV_LIST); LDEVs below -pstart_ldev
// are skip entries.
cfg_devlist_ent_t *req_ldev_list(const char *cmd, int unit, int kind, ppcfgreq_t *r);
// The bitmaps of a list kind on the record's unit into a heap buffer of
// LDEVLIST_BITMAP_BYTES in cb->list (LDEV n is bit 0x80 >> n % 8 of byte
// n / 8; pages the array does not report are 0). The result of the last
// exchange, or a negative result (the buffer then freed and list null).
int req_ldev_list_ex_bitmap(cfg_cmdblk_t *cb, int kind, const char *cmd);

// ---- Cache partitions -----------------------------------------------------------------
// The array's cache partitions (DKC_CACHE 220 on the LDEV list frame, seven
// 64-byte records a page, record i the partition i): the count of the first
// reply (at most the records its pages hold), the records the list holds
// (cb->count2) and a heap list of the pages in cb->cache_list, freed by the
// caller. -pkey dcr asks the residency form. A
// first reply of no pages leaves no list and count 0; a failed later page
// frees the list. -8 for more pages than 256 partitions fill.
constexpr int CLPR_RECORD = 64, CLPR_PER_PAGE = 7;
int req_dkc_cache(cfg_cmdblk_t *cb, const char *cmd);
// A partition record of the list (record i of cb->cache_list, i below
// cb->count2): capacities in MB; tc 0 means no such partition.
struct clpr_rec_t {
    uint32_t wp, tc, sf, tu;
    uint8_t u, w, s;
    char name[17];
    uint8_t has_dcr;
    uint32_t dcr_total, dcr_avail;
};
void clpr_rec_decode(const void *list, int i, clpr_rec_t *out);
