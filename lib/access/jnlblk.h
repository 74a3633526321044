// The journal and pool blocks of the command-device protocol, read through
// named fields: the GETJNLGINFO reply (a journal group's state, its
// consistency group, its Q-marker, its size and its first journal volume)
// and the GETPOOLINFO reply (a pool's state, use and sizes, its first pool
// volume, the pool table line's fields and its name); both carry the
// journal's or the pool's 16-bit limit (the number of IDs of the unit). A
// GETPOOLINFO request names the reply format it wants in its block.
// Multi-byte values are big-endian; a 48-bit value is six bytes, most
// significant first. Also the words their status and BM codes print as.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wireblock.h"

enum : size_t {
    JNLBLK_STATUS = 0, JNLBLK_AP = 3, JNLBLK_CTG = 4, JNLBLK_USE = 7, JNLBLK_DOW = 8, JNLBLK_PBW = 10,
    JNLBLK_QMARK = 12, JNLBLK_APW = 16, JNLBLK_QCNT = 20, JNLBLK_DSZ = 42, JNLBLK_NUM = 48, JNLBLK_LDEV = 52,
    JNLBLK_IDS = 504,          // 16 bits: the number of journal IDs of the unit (the manager's note)
};

enum : size_t {
    POOLBLK_STATUS = 0, POOLBLK_KIND = 1, POOLBLK_TIERED = 2, POOLBLK_MF = 3, POOLBLK_WARN = 4, POOLBLK_HIGH = 6,
    POOLBLK_USE = 7, POOLBLK_VCAP_FLAGS = 8, POOLBLK_VCAP = 10, POOLBLK_TLCAP = 14, POOLBLK_COUNT = 20,
    POOLBLK_AVAIL = 26, POOLBLK_PM = 32, POOLBLK_PM2 = 33, POOLBLK_EXT = 36, POOLBLK_TIER_MODE = 37,
    POOLBLK_CAP = 42, POOLBLK_BM = 48, POOLBLK_NUM = 50, POOLBLK_LDEV = 52, POOLBLK_TRCAP = 80, POOLBLK_RCNT = 86,
    POOLBLK_DM = 88, POOLBLK_CV_USE = 90, POOLBLK_CV_CAP = 92, POOLBLK_CV_AVAIL = 100, POOLBLK_SNAP = 198,
    POOLBLK_STIP = 199, POOLBLK_DSSCNT = 200, POOLBLK_SNAP_USED = 206, POOLBLK_FMT = 219, POOLBLK_FMT_CAP = 222,
    POOLBLK_NAME = 472, POOLBLK_NAME_LEN = 32,
    POOLBLK_IDS = 504,         // 16 bits: the number of pool IDs of the unit (the manager's note)
    POOLBLK_FORMAT = 1,        // request: the reply format (0 plain, 1 tiering, 2 the pair library's, 3 tiers)
};
enum : uint8_t { POOL_KIND_SNAP = 0, POOL_KIND_DP = 1 };

// The status byte of a journal the array did not report.
constexpr uint8_t JNL_NOT_REPORTED = 0xFF;

struct jnlinfo_t {
    uint8_t status;     // journal status (JNL_NOT_REPORTED: none)
    uint8_t ap;         // active paths
    uint8_t ctg;        // its consistency group
    uint8_t use;        // use in percent
    uint16_t dow, pbw, apw;   // the journal's time-outs: data overflow watch, path blockade watch, active-path watch
    uint32_t qmark;     // the latest Q-marker
    uint32_t qcnt;      // the Q-markers not yet sent on
    uint64_t dsz;       // the journal's data size in blocks (48 bits)
    uint8_t num;        // the number of journal volumes
    uint16_t ldev;      // the first journal volume's LDEV
    uint16_t ids;       // the journal's limit (jnlpool_limit)
};
void jnlinfo_decode(wire_cref reply, jnlinfo_t *j);

struct poolinfo_t {
    uint8_t status;     // pool status
    uint8_t kind;       // POOL_KIND_SNAP, POOL_KIND_DP
    uint8_t tiered, mf, warn;
    uint8_t high;       // high-water mark in percent, 0 none
    uint8_t use;        // use in percent
    uint8_t vcap_flags, pm, pm2, tier_mode;
    uint8_t ext;        // byte 36: the extended data are valid; also the first snapshot-support byte (0: not)
    uint8_t snap;       // byte 198: the second snapshot-support byte (0: not)
    uint8_t bm0, bm1, dm, cv_use, stip, fmt;
    uint16_t vcap, rcnt;
    uint32_t sscnt;     // LCNT of a dynamic pool, the snapshots in the others
    uint32_t dsscnt;    // the snapshots in a dynamic pool
    uint64_t avail, cap;   // available and total capacity, MB (48 bits)
    uint64_t tlcap, trcap, cv_cap, cv_avail, snap_used, fmt_cap;   // MB
    uint16_t num;       // the number of pool volumes
    uint16_t ldev;      // the first pool volume's LDEV
    uint16_t ids;       // the pool's limit (jnlpool_limit)
    char name[POOLBLK_NAME_LEN + 1];   // empty when byte 472 is 0
};
void poolinfo_decode(wire_cref reply, poolinfo_t *p);

// The journal's or the pool's limit in either reply.
uint16_t jnlpool_limit(wire_cref reply);
// The reply format a GETPOOLINFO request asks for, in its block.
void poolinfo_request_format(wire_ref blk, int format);

// ---- GETJNLGINFO operation code 0x01: the options of one journal and mirror ----
// The request names the operation in its block; the reply is the option
// record of the journal (header LDEV field) and mirror (header MU).
enum : size_t { JNLBLK_OPCODE = 1 };
constexpr uint8_t JNL_OPE_OPTIONS = 0x01;
enum : size_t {
    JNLOPT_STATE = 0, JNLOPT_CTG = 4, JNLOPT_DOW = 8, JNLOPT_PBW = 10, JNLOPT_MP = 53, JNLOPT_TYPE = 56,
    JNLOPT_TTYPE = 57, JNLOPT_MODE = 58, JNLOPT_IF = 59, JNLOPT_DM = 68, JNLOPT_CR = 69, JNLOPT_T = 70,
    JNLOPT_CS = 72, JNLOPT_LDEV = 74, JNLOPT_RCMD_KIND = 77, JNLOPT_RCMD = 78,
};
struct jnlopt_t {
    uint8_t state;        // JNL_NOT_REPORTED: no journal on this mirror
    uint8_t ctg;
    uint16_t dow;         // data overflow watch, seconds
    uint16_t pbw;         // path blockade watch, seconds
    uint8_t mp, type, ttype, mode, ifc, dm, cr, t;
    uint16_t cs;          // copy speed
    uint16_t ldev_plus1;  // a journal volume's LDEV + 1, 0 none
    uint8_t rcmd_kind;    // 0 none, 1 not applicable, 2 the number
    uint16_t rcmd;        // 0xFFFF not used
};
void jnlopt_decode(wire_cref blk, jnlopt_t *o);

// ---- GETPOOLINFO: what the pool views of the configuration engine read ----
enum : size_t {
    POOLV_USE1 = 90, POOLV_ACT_TP = 92, POOLV_ACT_AV = 100, POOLV_FMC_LOG_USED = 114, POOLV_FMC_ACT_USED = 122,
    POOLV_FR = 128, POOLV_SAVING = 130, POOLV_HG_COUNT = 133, POOLV_HG_LDEVS = 134, POOLV_SES = 152,
    POOLV_DDP = 153, POOLV_CMP = 154, POOLV_PLS = 155, POOLV_PL_SAVING = 156, POOLV_PL_PRE_USED = 164,
    POOLV_SE_SAVING = 172, POOLV_EFF = 180, POOLV_EFF_VALID = 181, POOLV_PWSV = 212, POOLV_P_PWSV_S = 213,
    POOLV_SPDW_RT = 214, POOLV_SPDW_MT = 216, POOLV_PWSV_RC = 218, POOLV_PWOFF_RT = 228, POOLV_PWOFF_MT = 230,
    POOLV_FMC3 = 232, POOLV_FMC_LOG_TP = 234, POOLV_FMC_ACT_TP = 242, POOLV_AUTO_ADD = 250,
    POOLV_SYS_CMP = 260, POOLV_SYS_DDP = 268, POOLV_SYS_RECLAIM = 276, POOLV_SYS_SYSTEM = 284,
    POOLV_SYS_PRE_CMP = 292, POOLV_SYS_PRE_DDP = 300, POOLV_SYS_PL_SAVING = 308, POOLV_SYS_PL_PRE_USED = 316,
    POOLV_SYS_PLS = 324, POOLV_SYS_SES = 325, POOLV_SYS_SE_SAVING = 328, POOLV_DATAVOL_USED = 336,
    POOLV_FMC_PLV_USED = 344, POOLV_SYS_SAVING = 352, POOLV_TIME_VALID = 354, POOLV_EFF_RATIO = 360,
    POOLV_TIMES = 448,
    // The format-4 reply: the flags (bit 3: the array answers in format 4),
    // the number of pool volume LDEVs and the LDEVs.
    POOLV_FMT4_FLAGS = 38, POOLV_FMT4_COUNT = 180, POOLV_FMT4_LDEVS = 182,
};
constexpr int POOLV_RATIOS = 11;
constexpr uint8_t POOLV_FMT4_BIT = 0x08;
// The LDEV numbers a block holds: 186 from byte 134, 162 from byte 182.
constexpr int POOLV_HG_LDEVS_MAX = (506 - POOLV_HG_LDEVS) / 2, POOLV_FMT4_LDEVS_MAX = (506 - POOLV_FMT4_LDEVS) / 2;
struct poolview_t {
    uint8_t use1;                         // U(%) + 1, 0 none
    uint64_t act_tp, act_av, fmc_log_used, fmc_act_used;   // 48 bits
    uint16_t fr;
    uint8_t saving;                       // the saving data are there
    uint8_t ses, ddp, cmp, pls;           // counted (value + 1)
    uint64_t pl_saving, pl_pre_used, se_saving;
    uint8_t eff;                          // the efficiency data are there
    uint8_t eff_valid[POOLV_RATIOS];      // 1 valid, 2 not calculated
    uint8_t pwsv, p_pwsv_s;
    uint16_t spdw_rt, spdw_mt;            // counted
    uint8_t pwsv_rc;                      // counted
    uint16_t pwoff_rt, pwoff_mt;          // counted
    uint8_t fmc3;                         // the three last FMC columns are there
    uint64_t fmc_log_tp, fmc_act_tp;
    uint8_t auto_add;
    uint64_t sys_cmp, sys_ddp, sys_reclaim, sys_system, sys_pre_cmp, sys_pre_ddp, sys_pl_saving,
        sys_pl_pre_used;                  // counted
    uint8_t sys_pls, sys_ses;             // counted
    uint64_t sys_se_saving, datavol_used, fmc_plv_used;   // counted
    uint8_t sys_saving;                   // the system's saving data are there (the S column)
    uint8_t time_valid[4];                // start and end, then start and end of the UTC pair
    uint64_t eff_ratio[POOLV_RATIOS];     // hundredths
    uint32_t times[4];                    // seconds since 1970, in the order of time_valid
};
void poolview_decode(wire_cref blk, poolview_t *v);
// The pool volume LDEVs of a pool block (plain: byte 133 and from 134) or of
// a format-4 area (byte 180 and from 182), cut to what the block holds: the
// count; out (POOLV_HG_LDEVS_MAX entries) the numbers.
int poolview_ldevs(wire_cref blk, bool fmt4, uint16_t *out);
// Whether a format-4 reply says the array answers in format 4.
bool poolview_fmt4(wire_cref fmt4_area);

// ---- GETPOOLINFO formats 1 and 3: the tiering data of a pool and selector ----
enum : size_t {
    TIER_STATUS = 0, TIER_VALID = 1, TIER_MODE = 2, TIER_DAT = 3, TIER_STS = 4, TIER_R = 5, TIER_LDEV = 8,
    TIER_MON_MODE = 10, TIER_MC_SET = 12, TIER_MC = 13, TIER_LAST = 36, TIER_RPREFIX = 37, TIER_PAGES = 38,
    TIER_FMT2 = 39, TIER_COUNT = 182, TIER_ENTRIES = 184,
    TIER_ENTRY = 40, TIER_ENTRIES_MAX = 8,             // format 1: eight entries of 40 bytes
    TIER_REC = 80, TIER_RECS_PER_PAGE = 4,             // format 3: four records of 80 bytes
};
struct tiering_t {
    uint8_t status, valid, mode, dat, sts, r;
    uint16_t ldev_plus1;   // a pool volume's LDEV + 1, 0 none
    uint16_t mon_mode;     // 1 CM, else PM
    uint8_t mc_set, mc;
    uint8_t last;          // the highest selector of the pool
    uint8_t rprefix;       // 1: the monitor mode word gets an "R"
    uint8_t pages;         // format 3: the number of pages
    uint8_t fmt2;          // format 3: must not be 0
    uint16_t tiers;        // N
};
void tiering_decode(wire_cref reply, tiering_t *t);
struct tier_ent_t {
    uint32_t lower, delta;   // 0xFFFFFFFF none
    uint64_t tu, tt;         // MB
    uint8_t t, p, b;
};
// Entry t (1..TIER_ENTRIES_MAX) of a format-1 reply.
void tiering_entry(wire_cref reply, int t, tier_ent_t *e);
// An 80-byte record of format 3.
void tier_rec_decode(const uint8_t *rec, tier_ent_t *e);
// The records of a format-3 page: record k (0..3) of the reply.
const uint8_t *tier_page_rec(const uint8_t *reply, int k);

// JNLS: "SMPL", "PJNN".."PJES" (1..7), "SJNN".."SJES" (17..23), else "   -".
const char *jnls_name(int code);
// POLS: "POLN", "POLF", "POLS", "POLE" (1..4), else "   -".
const char *pols_name(int code);
// BM of the two BM bytes: "- " when both are 0, else a + 2b - 3 selects
// "FB", "PB", "PF", "NB", any other value "- ".
const char *pool_bm_name(int a, int b);
