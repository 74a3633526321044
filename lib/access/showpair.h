// The SHOWPAIR reply: the payload of the command block that answers opcode 32
// (and 33, the P-VOL search form), as far as the exchange layer reads it.
// Multi-byte values are big-endian unless marked. Readers go through
// showpair_decode; the P-VOL search copies fields between replies through
// the named offsets.
#pragma once
#include <cstddef>
#include <cstdint>

enum : size_t {
    SHOWPAIR_RAWSTATUS = 0,
    SHOWPAIR_ATTR = 1,           // bit 7: S-VOL
    SHOWPAIR_LDEV_LO = 2,        // the LDEV's low byte; at 3 when the volume is an S-VOL of a pair
    SHOWPAIR_MU_FIRST = 51,      // the first MU# to search from, plus 1 (0: from 0)
    SHOWPAIR_PVOL_LDEV = 92,
    SHOWPAIR_SVOL_LDEV = 94,
    SHOWPAIR_PVOL_PORT = 96,
    SHOWPAIR_PVOL_TARGET = 97,
    SHOWPAIR_PVOL_LUN = 98,      // little-endian
    SHOWPAIR_PAIR_FLAGS = 105,   // bit 1: the status is of the pair's other form
    SHOWPAIR_MODE_CODE = 122,
    SHOWPAIR_STAT_EXTRA2 = 296,
    SHOWPAIR_PAIR_GROUP = 297,   // at most 31 characters
    SHOWPAIR_PAIR_DEV = 329,     // at most 31 characters
    SHOWPAIR_DEV_FILE = 361,     // at most 63 characters
    SHOWPAIR_MU_MAP = 425,       // 9 bytes
    SHOWPAIR_DKC_VER = 434,      // 2 bytes
};
enum : uint8_t { SHOWPAIR_ATTR_SVOL = 0x80, SHOWPAIR_FLAG_ALTFORM = 0x02 };
constexpr int SHOWPAIR_GROUP_MAX = 31, SHOWPAIR_DEV_MAX = 31, SHOWPAIR_FILE_MAX = 63, SHOWPAIR_MU_MAP_LEN = 9;

struct showpair_reply_t {
    uint8_t rawstatus;
    bool svol;
    uint8_t ldev_lo;             // the LDEV low byte where the reply places it (2, or 3 for an S-VOL of a pair)
    uint8_t mu_first;
    uint16_t pvol_ldev, svol_ldev;
    uint8_t pvol_port, pvol_target;
    uint16_t pvol_lun;
    uint8_t pair_flags;
    uint8_t mode_code;
};

void showpair_decode(const uint8_t *p, showpair_reply_t *r);

// The pair monitor's view of the same reply: status, pair attribute, fence
// and consistency-group bits, the partner volumes, the validation and I/O
// counters.
enum : size_t {
    SHOWPAIR_WAIT_AUX_D = 40,
    SHOWPAIR_FENCE_A = 42,       // bit 7: fence ASYNC; bit 0: journal copy
    SHOWPAIR_CTG_SHORT = 43,
    SHOWPAIR_FENCE_B = 46,       // bit 6: fence DATA; bit 2: fence STATUS
    SHOWPAIR_SVOL_PORT = 100,
    SHOWPAIR_SVOL_TARGET = 101,
    SHOWPAIR_SVOL_LUN = 102,     // little-endian
    SHOWPAIR_PDUB = 104,         // bits 0xC0: status 10
    SHOWPAIR_TYPE_FLAGS = 105,   // 0x20, 0x10: copy product; bit 0 ORed over a group
    SHOWPAIR_MNEC = 108,
    SHOWPAIR_SCEC = 112,
    SHOWPAIR_BNEC = 116,
    SHOWPAIR_STAT11 = 120,       // bit 0: status 11 (with raw status 1)
    SHOWPAIR_CFEC = 124,
    SHOWPAIR_IO = 128,           // three 32-bit values
    SHOWPAIR_WAIT_AUX_C = 160,
    SHOWPAIR_WAIT_AUX_A = 161,
    SHOWPAIR_CTG_FORM = 252,     // bit 7: long consistency-group form and journal copy
    SHOWPAIR_CTG_LONG = 254,
};

struct showpair_mon_t {
    uint8_t rawstatus;
    bool svol;
    uint8_t aux_d, fence_a, ctg_short, fence_b, mu_first;
    uint16_t pvol_ldev, svol_ldev;
    uint8_t pvol_port, pvol_target;
    uint16_t pvol_lun;
    uint8_t svol_port, svol_target;
    uint16_t svol_lun;
    uint8_t pdub, type_flags, stat11;
    uint32_t mnec, scec, bnec, cfec;
    uint32_t io[3];
    uint8_t aux_c, aux_a, ctg_form;
    uint16_t ctg_long;
};
void showpair_decode_mon(const uint8_t *p, showpair_mon_t *r);
