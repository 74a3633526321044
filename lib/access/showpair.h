// The SHOWPAIR reply: the payload of the command block that answers opcode 32
// (and 33, the P-VOL search form), as far as the exchange layer reads it.
// Multi-byte values are big-endian unless marked. Readers go through
// showpair_decode; the P-VOL search copies fields between replies through
// showpair_take_names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"
#include "platform/wireblock.h"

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
    uint8_t svol_port, svol_target;
    uint16_t svol_lun;
    uint8_t pair_flags;
    uint8_t mode_code;
};

void showpair_decode(wire_cref p, showpair_reply_t *r);
// The host's copy levels of the array (remote-copy, local-copy) that a
// status read by device carries back to its caller.
void showpair_put_dkc_ver(wire_ref p, uint8_t type_code, uint8_t micro_version);
// The raw pair status byte, as the alternative reply form is mended to the
// usual one.
void showpair_put_rawstatus(wire_ref p, uint8_t status);
// The P-VOL search: the reply of the P-VOL found takes from the S-VOL's
// reply the pair's group, the pair device and the device file, the status
// and mode bytes that go with them, the MU map and the copy levels.
void showpair_take_names(wire_ref to, wire_cref from);
// What a status read by device carries back of the manager's table: the
// pair's group, the pair device (zeros when none) and the device file
// (SHOWPAIR_GROUP_MAX, SHOWPAIR_DEV_MAX and SHOWPAIR_FILE_MAX characters and
// a NUL each, written whole) and the MU map; the status byte before them
// cleared.
void showpair_put_names(wire_ref b, const char *group, const char *dev, const char *file, const uint8_t *mu_map);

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
void showpair_decode_mon(wire_cref p, showpair_mon_t *r);

// The whole status layout that the pair status requests read.
enum : size_t {
    SHOWPAIR_OWN_SERIAL = 6,       // 12 EBCDIC digits: serial of the P-VOL's array
    SHOWPAIR_SSID_REP = 18,
    SHOWPAIR_PARTNER_SERIAL = 20,  // 12 EBCDIC digits: serial of the S-VOL's array
    SHOWPAIR_PARTNER_SSID = 32,
    SHOWPAIR_COPY_PACE = 40,
    SHOWPAIR_WRITE_MODE = 41,
    SHOWPAIR_CTG_FLAGS = 42,       // bit 7: asynchronous
    SHOWPAIR_CTG_ID = 43,
    SHOWPAIR_FENCE = 46,
    SHOWPAIR_COPY_RATE = 50,
    SHOWPAIR_EMU_TYPE = 60,        // at most 12 characters
    SHOWPAIR_PDUB_BITS = 104,      // bit 7 or 6: the pair is PDUB; 0x20 volume migration, 0x10 journal volume
    SHOWPAIR_EXEMPT = 106,         // exemption of a consistency-group pair from the group-wide request:
                                   // bit 0 resync, 1 split, 2 delete, 3 swap resync, 4 S-VOL-side split
    SHOWPAIR_ALT_STATUS = 120,
    SHOWPAIR_ACCESS_CODE = 121,
    SHOWPAIR_GUARD_FLAGS = 123,
    SHOWPAIR_JNL_ID = 160,
    SHOWPAIR_AP_PLUS1 = 161,
    SHOWPAIR_POOL_ID = 162,
    SHOWPAIR_STAT_EXTRA1 = 163,
    SHOWPAIR_SPLIT_TIME = 164,
    SHOWPAIR_SPLIT_MARKER = 168,   // 32 bytes
    SHOWPAIR_P_CODE = 210,
    SHOWPAIR_MWX_ATTR = 214,
    SHOWPAIR_VLDEV_ID = 216,       // 14 bytes; absent when 220..223 are all 0
    SHOWPAIR_PARTNER_VLDEV_ID = 232,
    SHOWPAIR_R_CODE = 246,
    SHOWPAIR_W_CODE = 247,
    SHOWPAIR_STATUS_EXT = 250,
    SHOWPAIR_QM_CODE = 251,
    SHOWPAIR_CTG_EXT_FLAGS = 252,  // bit 7 with a non-zero MWX attribute: 16-bit CTG ID
    SHOWPAIR_DM_CODE = 253,
    SHOWPAIR_CTG_ID16 = 254,
    SHOWPAIR_PR_CODE = 256,
};
constexpr int SHOWPAIR_EMU_MAX = 12, SHOWPAIR_VLDEV_LEN = 14, SHOWPAIR_MARKER_LEN = 32;

// A 14-byte virtual identity (of a SHOWPAIR or GETLDEV reply): the virtual
// serial and the virtual LDEV number.
enum : size_t { VLDEV_ID_SERIAL = 4, VLDEV_ID_LDEV = 8 };
inline int32_t vldev_id_serial(const uint8_t *v) { return (int32_t)bo::get_be32(v + VLDEV_ID_SERIAL); }
inline uint16_t vldev_id_ldev(const uint8_t *v) { return bo::get_be16(v + VLDEV_ID_LDEV); }

struct showpair_status_t {
    uint8_t rawstatus;
    bool svol;
    int32_t own_serial, partner_serial;   // -1 when the digits do not decode
    uint16_t ssid_rep, partner_ssid;
    uint8_t copy_pace, write_mode, ctg_flags, ctg_id8, fence_byte, copy_rate;
    char emu_type[SHOWPAIR_EMU_MAX + 1];
    uint16_t pvol_ldev, svol_ldev;
    uint8_t pvol_port, pvol_target;
    uint16_t pvol_lun;
    uint8_t svol_port, svol_target;
    uint16_t svol_lun;
    uint8_t pdub_bits, pair_flags, exempt;
    uint8_t alt_status, access_code, mode_code, guard_flags;
    uint8_t jnl_id, ap_plus1, pool_id, stat_extra1;
    int32_t split_time;
    char split_marker[SHOWPAIR_MARKER_LEN];   // the last byte always 0
    uint8_t p_code, mwx_attr;
    uint8_t vldev_id[SHOWPAIR_VLDEV_LEN];     // first byte 0 when absent
    uint8_t partner_vldev_id[SHOWPAIR_VLDEV_LEN];
    uint8_t r_code, w_code, status_ext, qm_code, ctg_ext_flags, dm_code;
    uint16_t ctg_id16;
    uint8_t pr_code, stat_extra2;
    char pair_group[SHOWPAIR_GROUP_MAX + 1], pair_dev[SHOWPAIR_DEV_MAX + 1];
    char dev_file[SHOWPAIR_FILE_MAX + 1];
    uint8_t mu_map[SHOWPAIR_MU_MAP_LEN];
    uint16_t dkc_ver;
};

// Decodes a whole status reply (the 512-byte command block).
void showpair_status_decode(wire_cref p, showpair_status_t *s);
