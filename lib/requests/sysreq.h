// System setting and system option requests: the user system options
// (sub-code 57), the description, prestaging, cache-residency and
// compression settings (sub-code 33), the initialisations under a one-time
// password (245/45), a raw configuration block, and the cache-residency
// extents of an LDEV (242/60).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_APN = 46;
constexpr int REQ_SUB_SYSTEM = 33, REQ_SUB_WRITE_SYS = 45, REQ_SUB_USER_SOM = 57, REQ_SUB_LDEV_DCR = 60;
constexpr int SYS_DESCRIPTION_LEN = 256, SYS_OTP_LEN = 8;
constexpr int USER_SOM_COUNT = 1024;
enum { SYS_OP_INIT_LOCAL_REPLICA = 1, SYS_OP_INIT_POOLS = 2, SYS_OP_SET_DESCRIPTION = 3, SYS_OP_RESET_DESCRIPTION = 4,
       SYS_OP_START_PRESTAGING = 5 };

int req_set_cli_param_set_user_som_set(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_user_som(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_write_sys(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_system_set_description(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_system_get_description(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_system_set_prestaging(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_system_get_dcr(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_system_get_aclf(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_conf(cfg_cmdblk_t *cb, const char *cmd);
// The cache-residency extents of the record's LDEV, a portion a read: the
// continuation position of the last reply in cb->reply goes out with the next
// (FF FF FF FF for the first), and the reply replaces cb->reply.
int req_get_cli_param_ldev_dcr(cfg_cmdblk_t *cb, const char *cmd);
// One portion of that reply. At most 15 entries of 32 bytes fit behind the
// head; a larger count is held to them.
constexpr int LDEV_DCR_ENTRIES_MAX = 15;
struct ldev_dcr_extent_t {
    bool in_use;
    uint8_t mode;        // 1 bind, 2 priority
    uint8_t prestaging;  // 1 enabled, 2 disabled
    uint32_t start_cc, start_hh, end_cc, end_hh;
};
struct ldev_dcr_page_t {
    bool last;
    int count;           // entries held
    uint8_t pos[4];      // continuation position
    ldev_dcr_extent_t e[LDEV_DCR_ENTRIES_MAX];
};
void ldev_dcr_page(wire_cref reply, ldev_dcr_page_t *out);
// Starts a series: the position of the first read into the reply area.
void ldev_dcr_first(wire_ref reply);
// One entry of the local system information (GET_CLI_PARAM 242 sub-code 33,
// selector 0; the entry index in the page word): the reply with the entry
// count in cb->count and the answering serial number and unit. Not sent in
// check-only mode, where the count is 0.
int req_get_cli_param_get_l_sys(cfg_cmdblk_t *cb, const char *cmd, int index);

// The replies of the system reads. The local system information: entry
// count, serial number, system time, average power (watts + 1; 0 none), the
// state bytes and values of the eleven ratio columns, the calculation times
// (local start and end, then UTC) with their states, the model code.
constexpr int LSYS_RATIOS = 11, LSYS_TIMES = 4;
enum { LSYS_LOCAL_START = 0, LSYS_LOCAL_END = 1, LSYS_UTC_START = 2, LSYS_UTC_END = 3 };
struct lsys_rec_t {
    uint16_t entries;
    uint32_t serial, time;
    uint16_t power;
    uint8_t ratio_state[LSYS_RATIOS];
    uint64_t ratio[LSYS_RATIOS];
    uint8_t time_state[LSYS_TIMES];
    uint32_t times[LSYS_TIMES];
    uint8_t model;
};
void lsys_record(wire_cref reply, lsys_rec_t *out);
// The data-reduction cache: capacities (MB), extents, prestaging state and
// progress.
struct sys_dcr_t {
    uint32_t total, avail, extents, ext_avail;
    uint8_t prestaging, progress;
};
void sys_dcr(wire_cref reply, sys_dcr_t *out);
// The description (all 256 characters, terminated in out) and the
// compression-acceleration byte.
void sys_description(wire_cref reply, char out[SYS_DESCRIPTION_LEN + 1]);
int sys_aclf(wire_cref reply);

// Whether option n (0..1023) is enabled in a reply of the option read; false
// for any other n.
bool user_som_enabled(wire_cref reply, long n);

// The APN table (GET_CLI_PARAM sub-code 46), 30 entries a page, into a heap
// list in cb->apn_list with its slot count in cb->apn_count (at most
// APN_ENTRIES_MAX; pages beyond are not read). No list and count 0 when the
// array reports no page, or after a failed later page. The caller frees the
// list.
constexpr int APN_PER_PAGE = 30, APN_ENTRIES_MAX = 4096;
int req_get_apn(cfg_cmdblk_t *cb, const char *cmd);
// Entry i of an APN list.
struct apn_ent_t {
    bool in_use;
    uint16_t ap, ldev;
    bool has_wwn;
    uint8_t wwn[8];
};
apn_ent_t apn_entry(const void *list, int i);

