// The bodies of the local requests that the pair monitor may keep past one
// turn of the main loop: the instance query (types 1 and 3, qry1_block_t),
// the event wait (type 11, wtevt_block_t, around the 120-byte wait record
// waitstat_rec_t that the peer wait R_WTEVT carries too) and the sync wait
// (type 12, wtsyn_block_t). Every offset is pinned; numbers are in host order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "manager/klivmc.h"

// The wait record of an event wait (local type 11 at 128, peer type 5 at 56).
struct waitstat_rec_t {
    int32_t mode;           // 0: 1 once, 5 and 15 on this host, others through a remote host
    uint8_t flags;          // 4: bit 0 local copy
    char group[32];         // 5
    char device[32];        // 37: empty = every device
    uint8_t aux_a;          // 69: smallest non-zero status byte 161 (MINAP + 1)
    uint8_t aux_b;          // 70: type flags of the first device, bit 0 ORed (an LDEV blocked)
    uint8_t aux_c;          // 71: status byte 160 of the first device (journal ID)
    uint32_t wanted;        // 72: wanted status mask
    int32_t timeout;        // 76: ticks still to wait, -1 answer after one evaluation
    int32_t interval;       // 80: ticks between evaluations, -1 = 300
    uint8_t state;          // 84: in the requester's attribute, out this side's or a failure state
    uint8_t fence;          // 85: fence code of the first device
    uint8_t aux_d;          // 86: status byte 40 of the first device (copy pace)
    uint8_t ctg;            // 87: CTG ID below 256
    uint32_t seen;          // 88: OR of 1 << status code
    int32_t notall;         // 92: 1 when a device's status is not wanted
    uint64_t devpos;        // 96: the manager's own resume point, never followed from outside
    uint64_t grppos;        // 104
    int32_t mu_override;    // 112: 0..67 the slot to use, else as configured
    uint8_t ctqm;           // 116: the group has a Q-marker mode (attribute bits of the reply)
    uint8_t ring;           // 117: 1 the second group ring (a loopback request)
    uint16_t ctg16;         // 118: CTG ID of 256 and more, else 0xFFFF
};
static_assert(sizeof(waitstat_rec_t) == 120, "waitstat_rec_t is a wire record");
static_assert(offsetof(waitstat_rec_t, group) == 5 && offsetof(waitstat_rec_t, device) == 37 &&
                  offsetof(waitstat_rec_t, aux_a) == 69 && offsetof(waitstat_rec_t, aux_b) == 70 &&
                  offsetof(waitstat_rec_t, aux_c) == 71 && offsetof(waitstat_rec_t, wanted) == 72 &&
                  offsetof(waitstat_rec_t, timeout) == 76 && offsetof(waitstat_rec_t, interval) == 80,
              "waitstat_rec_t is a wire record");
static_assert(offsetof(waitstat_rec_t, state) == 84 && offsetof(waitstat_rec_t, fence) == 85 &&
                  offsetof(waitstat_rec_t, aux_d) == 86 && offsetof(waitstat_rec_t, ctg) == 87 &&
                  offsetof(waitstat_rec_t, seen) == 88 && offsetof(waitstat_rec_t, notall) == 92 &&
                  offsetof(waitstat_rec_t, devpos) == 96 && offsetof(waitstat_rec_t, grppos) == 104 &&
                  offsetof(waitstat_rec_t, mu_override) == 112 && offsetof(waitstat_rec_t, ctqm) == 116 &&
                  offsetof(waitstat_rec_t, ring) == 117 && offsetof(waitstat_rec_t, ctg16) == 118,
              "waitstat_rec_t is a wire record");

// Wait modes and the states the manager writes into a wait record.
enum : int { WT_ONCE = 1, WT_PVOL = 2, WT_REMOTE = 4, WT_LOCAL_PVOL = 5, WT_SVOL = 12, WT_LOCAL_SVOL = 15 };
enum : int {
    WS_COMBINATION = 4, WS_ACCESS = 5, WS_MISMATCH = 6, WS_NODEV = 7, WS_TARGET = 8, WS_NOMEM = 9, WS_NOHOST = 10,
    WS_TIMEOUT = 11, WS_NOANSWER = 12, WS_SUSPENDED = 13, WS_POLL = 255,
};
constexpr uint16_t WT_CTG16_NONE = 0xFFFF;
constexpr int WT_INTERVAL_DEFAULT = 300;

// Local type 11: the event wait (L_WTEVT), request and reply.
struct wtevt_block_t {
    cm_msghdr_t hdr;        // 0
    waitstat_rec_t ws;      // 128
};
constexpr int WTEVT_SIZE = 248;
static_assert(sizeof(wtevt_block_t) == WTEVT_SIZE && offsetof(wtevt_block_t, ws) == 128,
              "wtevt_block_t is a wire record");

// Local types 1 and 3: the instance query (L_QRY1), request and reply.
struct qry1_block_t {
    cm_msghdr_t hdr;        // 0: type 1 this instance, 3 a remote host of the group
    char group[32];         // 128: type 3
    uint8_t resv1[8];       // 160
    uint64_t hostpos;       // 168: type 3, the host asked last (0 none); out: the host asked now, 0 none left
    char host[64];          // 176: out: host name of the answering instance
    int32_t serial;         // 240: out
    uint8_t version[4];     // 244: out: the unit's four version bytes
    int32_t cache_mb;       // 248: out
    char version_text[50];  // 252: out
    char mon_addr[64];      // 302: out: the KLIVM_MON address text
    uint8_t resv2[2];       // 366
    int32_t unit;           // 368: in the unit asked about; out -1 when there is none
    char sysid[12];         // 372: out, not terminated
};
constexpr int QRY1_SIZE = 384;
static_assert(sizeof(qry1_block_t) == QRY1_SIZE, "qry1_block_t is a wire record");
static_assert(offsetof(qry1_block_t, group) == 128 && offsetof(qry1_block_t, hostpos) == 168 &&
                  offsetof(qry1_block_t, host) == 176 && offsetof(qry1_block_t, serial) == 240 &&
                  offsetof(qry1_block_t, version) == 244 && offsetof(qry1_block_t, cache_mb) == 248 &&
                  offsetof(qry1_block_t, version_text) == 252 && offsetof(qry1_block_t, mon_addr) == 302 &&
                  offsetof(qry1_block_t, unit) == 368 && offsetof(qry1_block_t, sysid) == 372,
              "qry1_block_t is a wire record");

// Local type 12: the sync wait (L_WTSYN), request and reply.
struct wtsyn_block_t {
    cm_msghdr_t hdr;        // 0
    int32_t mode;           // 128: 0 the P-VOL's current sequence, else the sequence at 200
    uint8_t flags;          // 132: bit 0 local copy
    char group[32];         // 133
    char device[32];        // 165: empty = the group's first device
    uint8_t kind_in;        // 197: the sequence kind (Q-marker incarnation) expected
    uint8_t resv1[2];       // 198
    uint32_t seq_in;        // 200: the sequence number waited for
    int32_t timeout;        // 204: ticks, -1 answer at once
    uint8_t ctg;            // 208: out: the P-VOL's consistency group
    uint8_t state;          // 209: out: 0 not active, 1 reached, 2 time-out, 3 kind changed
    uint8_t kind;           // 210: out: the sequence kind waited for
    uint8_t resv2;          // 211
    uint32_t target;        // 212: out: the sequence waited for
    int32_t unit;           // 216: out: unit of the P-VOL
    int32_t waiters;        // 220: out: waiters left on the consistency group
    uint32_t current;       // 224: out: the group's committed sequence as last read
};
constexpr int WTSYN_SIZE = 228;
static_assert(sizeof(wtsyn_block_t) == WTSYN_SIZE, "wtsyn_block_t is a wire record");
static_assert(offsetof(wtsyn_block_t, mode) == 128 && offsetof(wtsyn_block_t, flags) == 132 &&
                  offsetof(wtsyn_block_t, group) == 133 && offsetof(wtsyn_block_t, device) == 165 &&
                  offsetof(wtsyn_block_t, kind_in) == 197 && offsetof(wtsyn_block_t, seq_in) == 200 &&
                  offsetof(wtsyn_block_t, timeout) == 204 && offsetof(wtsyn_block_t, ctg) == 208 &&
                  offsetof(wtsyn_block_t, state) == 209 && offsetof(wtsyn_block_t, kind) == 210 &&
                  offsetof(wtsyn_block_t, target) == 212 && offsetof(wtsyn_block_t, unit) == 216 &&
                  offsetof(wtsyn_block_t, waiters) == 220 && offsetof(wtsyn_block_t, current) == 224,
              "wtsyn_block_t is a wire record");
enum : int { SYN_BROKEN = 0, SYN_DONE = 1, SYN_TIMEOUT = 2, SYN_CHANGED = 3 };
