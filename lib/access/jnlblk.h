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
void jnlinfo_decode(const uint8_t *reply, jnlinfo_t *j);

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
void poolinfo_decode(const uint8_t *reply, poolinfo_t *p);

// The journal's or the pool's limit in either reply.
uint16_t jnlpool_limit(const uint8_t *reply);
// The reply format a GETPOOLINFO request asks for, in its block.
void poolinfo_request_format(uint8_t *blk, int format);

// JNLS: "SMPL", "PJNN".."PJES" (1..7), "SJNN".."SJES" (17..23), else "   -".
const char *jnls_name(int code);
// POLS: "POLN", "POLF", "POLS", "POLE" (1..4), else "   -".
const char *pols_name(int code);
// BM of the two BM bytes: "- " when both are 0, else a + 2b - 3 selects
// "FB", "PB", "PF", "NB", any other value "- ".
const char *pool_bm_name(int a, int b);
