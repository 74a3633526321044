// The journal and pool blocks: the GETJNLGINFO (128) and GETPOOLINFO (129)
// replies as the views and the pool table line read them, with the words
// their status and BM codes print as. Multi-byte values are big-endian; a
// 48-bit value is six bytes, most significant first.
#pragma once
#include <cstddef>
#include <cstdint>

enum : size_t {
    JNLBLK_STATUS = 0, JNLBLK_AP = 3, JNLBLK_CTG = 4, JNLBLK_USE = 7, JNLBLK_DOW = 8, JNLBLK_PBW = 10,
    JNLBLK_QMARK = 12, JNLBLK_APW = 16, JNLBLK_QCNT = 20, JNLBLK_DSZ = 42, JNLBLK_NUM = 48, JNLBLK_LDEV = 52,
    JNLBLK_IDS = 504,          // 16 bits: the number of journal IDs of the unit (the manager's note)
};
enum : uint8_t { JNL_NOT_REPORTED = 0xFF };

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

struct jnlblk_t {
    uint8_t status, ap, ctg, use, num;
    uint16_t dow, pbw, apw, ldev, ids;
    uint32_t qmarker, qcnt;
    uint64_t dsz;              // blocks
};
void jnlblk_decode(const uint8_t *p, jnlblk_t *j);

struct poolblk_t {
    uint8_t status, kind, tiered, mf, warn, high, use, vcap_flags, pm, pm2, ext, tier_mode;
    uint8_t bm0, bm1, dm, cv_use, snap, stip, fmt;
    uint16_t vcap, num, ldev, rcnt, ids;
    uint32_t count;            // LCNT of a dynamic pool, SSCNT of the others
    uint32_t dsscnt;           // SSCNT of a dynamic pool
    uint64_t tlcap, avail, cap, trcap, cv_cap, cv_avail, snap_used, fmt_cap;   // MB
    char name[POOLBLK_NAME_LEN + 1];   // empty when byte 472 is 0
};
void poolblk_decode(const uint8_t *p, poolblk_t *b);

// JNLS: "SMPL", "PJNN".."PJES" (1..7), "SJNN".."SJES" (17..23), else "   -".
const char *jnls_name(int code);
// POLS: "POLN", "POLF", "POLS", "POLE" (1..4), else "   -".
const char *pols_name(int code);
// BM of the two BM bytes: "- " when both are 0, else a + 2b - 3 selects
// "FB", "PB", "PF", "NB", any other value "- ".
const char *pool_bm_name(int a, int b);
