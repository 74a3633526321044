// The GETLDEV reply: the payload of the command block that answers opcode 160
// (what the array knows about the volume behind an address). Multi-byte
// values are big-endian. Every reader goes through getldev_decode; the host's
// own fix-ups of a reply (the made-up WWNs) write through the named offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"
#include "platform/wireblock.h"

enum : size_t {
    GETLDEV_LDEV_COUNT = 0,    // number of LDEVs of the volume; 0 = none behind the address
    GETLDEV_LDEVS = 2,         // the LDEV numbers, 16-bit each; 2..3 the first
    GETLDEV_ALPA = 258,        // loop address of the port; 0 or 255 = none
    GETLDEV_HOSTGROUP = 266,
    GETLDEV_HG_LUN = 268,
    GETLDEV_SIZE = 274,        // 16-bit high part, 32-bit low part
    GETLDEV_SNAP = 311,        // 1: a volume that may be a snapshot's S-VOL (its record: GETLDEV_EXT_INQ)
    GETLDEV_CREATE_ECHO = 312,
    GETLDEV_VOL_KIND = 314,    // 2 and 18: volumes that get no made-up WWN
    GETLDEV_EXT_KIND = 315,
    GETLDEV_EXT_INQ = 316,     // 36 bytes (GETLDEV_EXT_INQ_LEN)
    GETLDEV_CAP_LO = 352,
    GETLDEV_AVAIL_LO = 356,
    GETLDEV_NLU = 360,
    GETLDEV_TP_USE = 362,      // thin-provisioned volume: U(%)
    GETLDEV_TP_THRESHOLD = 363,   // T(%)
    GETLDEV_TP_POOL = 364,     // 16 bits: its pool ID
    GETLDEV_TP_USED = 366,     // used blocks: 16-bit high part, 32-bit low part
    GETLDEV_SLPR = 382,
    GETLDEV_PARTITION = 385,   // the volume's partition number as a status read takes it
    GETLDEV_CAP_HI = 402,
    GETLDEV_AVAIL_HI = 406,
    GETLDEV_WWN = 408,         // 8 bytes; 0xFF in the first byte = none
    GETLDEV_LUN_WWN = 416,     // 16 bytes; 0xFF in the first byte = none
    GETLDEV_PORT_RSGID = 434,
    GETLDEV_HGPORT_RSGID = 436,
    GETLDEV_LDEV_RSGID = 438,
    GETLDEV_NVME = 440,
    GETLDEV_VLDEV_ID = 452,    // 14 bytes; present when the first is not 0
    GETLDEV_MAX_CTG16 = 468,
    GETLDEV_CAPS = 478,        // bit 7: I/O preference supported; bit 4: forced I/O mode supported
};
constexpr size_t GETLDEV_EXT_INQ_LEN = 36;
enum : uint8_t { GETLDEV_NONE = 0xFF };      // a WWN field the array left for the host to mark empty
constexpr unsigned GETLDEV_MAX_LDEVS = 65279;  // a larger count is not a GETLDEV reply

struct getldev_reply_t {
    uint16_t ldev_count;
    uint16_t first_ldev;
    uint8_t alpa;
    uint16_t hostgroup, hg_lun;
    uint64_t size;
    uint8_t vol_kind, ext_kind;
    const uint8_t *ext_inq;       // 36 bytes
    uint64_t capacity, available;
    uint16_t nlu;
    uint16_t slpr;
    uint8_t partition;
    const uint8_t *wwn;           // 8 bytes
    const uint8_t *lun_wwn;       // 16 bytes
    uint16_t port_rsgid, hgport_rsgid, ldev_rsgid;
    uint8_t nvme;
    const uint8_t *vldev_id;      // 14 bytes
    bool vldev_present;
    uint16_t max_ctg16;
    uint8_t tp_use, tp_threshold;
    uint16_t tp_pool;
    uint64_t tp_used;             // blocks
};
enum : uint8_t { GETLDEV_EXT_THIN = 3 };   // the volume type byte (GETLDEV_EXT_KIND) of a thin-provisioned volume

// Decodes a reply payload (at least 480 bytes); the pointers point into it.
void getldev_decode(wire_cref p, getldev_reply_t *r);

// A WWN or identity field that the array (or the host) marked empty.
inline bool getldev_id_none(const uint8_t *id) { return *id == GETLDEV_NONE; }

// LDEV number i of the reply's list (0 the first; the list holds ldev_count).
// A device's cached reply (its LDEV list) is read through this too.
inline uint16_t getldev_ldev_at(wire_cref b, unsigned i) { return bo::get_be16(wire_bytes(b) + GETLDEV_LDEVS + 2 * i); }
// The number of LDEVs of the reply's list (0: no volume behind the address).
inline uint16_t getldev_ldev_count(wire_cref b) { return bo::get_be16(wire_bytes(b) + GETLDEV_LDEV_COUNT); }
// Empties the reply's LDEV list (no volume behind the address).
// The snapshot-capable byte and the capability byte of a reply.
inline uint8_t getldev_snap(wire_cref b) { return wire_bytes(b)[GETLDEV_SNAP]; }
inline uint8_t getldev_caps(wire_cref b) { return wire_bytes(b)[GETLDEV_CAPS]; }
// The 36-byte inquiry record of the volume's external or snapshot source:
// whether it is all zero (no source), and the identity it names, read as
// inq_serial_ldev (platform/inquiry.h) reads it (-1 for a record all zero).
bool getldev_ext_blank(wire_cref b);
int getldev_ext_identity(wire_cref b, int *serial, int *ldev, const char **serial_text, const char **ldev_text);
// The external volume type byte, the 8-byte WWN and the 16-byte LUN WWN.
inline uint8_t getldev_ext_kind(wire_cref b) { return wire_bytes(b)[GETLDEV_EXT_KIND]; }
inline const uint8_t *getldev_wwn(wire_cref b) { return wire_bytes(b) + GETLDEV_WWN; }
inline const uint8_t *getldev_lun_wwn(wire_cref b) { return wire_bytes(b) + GETLDEV_LUN_WWN; }
// The volume's size in blocks: the 16-bit high and the 32-bit low part.
inline uint16_t getldev_size_hi(wire_cref b) { return bo::get_be16(wire_bytes(b) + GETLDEV_SIZE); }
inline uint32_t getldev_size_lo(wire_cref b) { return bo::get_be32(wire_bytes(b) + GETLDEV_SIZE + 2); }
// 1: an NVMe namespace's volume.
inline uint8_t getldev_nvme(wire_cref b) { return wire_bytes(b)[GETLDEV_NVME]; }
// The partition word of a reply (what getldev_decode gives as slpr).
inline uint16_t getldev_slpr(wire_cref b) { return bo::get_be16(wire_bytes(b) + GETLDEV_SLPR); }
// The 16-bit consistency-group limit word (0: the array has no 16-bit groups).
inline uint16_t getldev_max_ctg16(wire_cref b) { return bo::get_be16(wire_bytes(b) + GETLDEV_MAX_CTG16); }
enum : uint8_t { GETLDEV_CAP_IOPREF = 0x80, GETLDEV_CAP_IOMODE = 0x10 };
inline void getldev_clear_ldevs(wire_ref b) { bo::put_be16(wire_bytes(b) + GETLDEV_LDEV_COUNT, 0); }

// The host's own WWNs for a reply that left them to it, by what the host
// knows of the array. An address without a loop address (alpa false), and
// the volume kinds 2 and 18, only get the empty marks.
struct getldev_wwn_src_t {
    bool alpa;                 // the port has a loop address
    int raidtype, gen;         // of the unit
    const uint8_t *unit_wwn;   // the unit's 8-byte WWN
    int port;                  // the command's port
    int serial;                // the command's serial
    int port_index;            // the port's index in the unit's numbering
};
void getldev_fix_wwns(wire_ref p, const getldev_wwn_src_t &src);

// The entries the LDEV list has room for before the port's data, and entry
// i written (a record that names a volume by its first LDEV; nothing beyond
// the room).
constexpr unsigned GETLDEV_LIST_MAX = (GETLDEV_ALPA - GETLDEV_LDEVS) / 2;
void getldev_put_ldev_at(wire_ref p, unsigned i, uint16_t ldev);

// A volume's virtual identity (14 bytes; GETLDEV 452, SHOWPAIR 216 and 232):
// byte 0 non-zero when present, the serial at 4..7, the LDEV at 8..9.
enum : size_t { VIDENT_PRESENT = 0, VIDENT_SERIAL = 4, VIDENT_LDEV = 8, VIDENT_LEN = 14 };
struct vident_t {
    bool present;
    int32_t serial;
    uint16_t ldev;
};
void vident_decode(const uint8_t *p, vident_t *v);
inline bool vident_present(const uint8_t *p) { return p[VIDENT_PRESENT] != 0; }
