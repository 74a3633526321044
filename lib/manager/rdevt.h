// Event and unit queries: the 384-byte block of local type 9 (L_RDEVT) that
// the manager's pair monitor answers, the opcodes it carries, and the client
// functions with which commands ask about units, groups and volumes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "access/klivpprc.h"
#include "manager/klivmc.h"
#include "platform/excodes.h"
#include "platform/wireblock.h"

enum : int {
    EVT_GETUID = 64,
    EVT_GETGRP = 128,
    EVT_STATUS = 256,
    EVT_TARGET = 272,
    EVT_STATDV = 512,
    EVT_SETGETGRP = 1024,
    EVT_GETGRPVER = 2048,
    EVT_GETGRPVERALL = 4096,
};
// Flags of an event read's opcode word.
enum : int { EVT_F_EACH = 1, EVT_F_CONSUME = 2, EVT_F_NOWAIT = 4 };
// Opcode word of an event reply: 257 when another reply follows.
enum : int { EVT_REPLY_LAST = 256, EVT_REPLY_MORE = 257 };

constexpr int RDEVT_SIZE = 384;
constexpr int RDEVT_MUMAP_LEN = 9;        // 68 bits: MU index n at byte n/8, 1 << (n % 8)
constexpr int RDEVT_MU_INDEXES = 68;      // 0..63 local copy, 64..67 remote copy
constexpr int RDEVT_CTX_OFF = 196;        // the 80-byte volume context (command-context parameters)

struct rdevt_block_t {
    cm_msghdr_t hdr;          // 0
    char grp_name[32];        // 128
    uint64_t grp_cursor;      // 160: opaque position of the manager
    uint64_t more;            // 168: opaque position of the manager
    wire_block<20> stat_reply;  // 176: int32 event kind, 180 fence/old, 181 status/new, 182 attribute, 183 type flags, 184 3 x uint32
    int32_t opcode;           // 196
    char dev_name[32];        // 200
    int32_t serial;           // 232
    int32_t ssid;             // 236
    int32_t port;             // 240
    int32_t target;           // 244
    int32_t lun;              // 248
    int32_t mun;              // 252
    uint16_t ldev;            // 256
    uint8_t pad258[2];
    uint8_t copy_kind;        // 260
    uint8_t mu_stat;          // 261
    uint8_t pad262;
    uint8_t partition;        // 263
    int32_t fctbl;            // 264
    int32_t unit;             // 268
    uint8_t pad272[2];
    uint16_t rsrc;            // 274
    char dev_file[64];        // 276
    uint8_t maxkliv;          // 340
    uint8_t maxlrep;          // 341
    uint8_t raidtype;         // 342
    uint8_t edition;          // 343: 1 for a unit of the QEL edition (group version queries)
    uint16_t raidver;         // 344
    uint16_t maxlun;          // 346
    uint8_t mu_map[RDEVT_MUMAP_LEN];  // 348
    uint8_t pad357;
    uint16_t limit3;          // 358
    uint16_t maxldev;         // 360
    uint8_t pad362[2];
    uint32_t uattr;           // 364
    uint8_t ubyte;            // 368
    uint8_t vkind;            // 369
    uint8_t pad370[2];
    uint32_t gver1;           // 372
    uint32_t gver2;           // 376
    uint8_t gver3;            // 380
    uint8_t gver4;            // 381
    uint8_t fmt3;             // 382
    uint8_t pad383;
};
static_assert(sizeof(rdevt_block_t) == RDEVT_SIZE, "rdevt_block_t is a wire record");
static_assert(offsetof(rdevt_block_t, grp_name) == 128 && offsetof(rdevt_block_t, grp_cursor) == 160 &&
              offsetof(rdevt_block_t, more) == 168 && offsetof(rdevt_block_t, stat_reply) == 176);
static_assert(offsetof(rdevt_block_t, opcode) == 196 && offsetof(rdevt_block_t, dev_name) == 200 &&
              offsetof(rdevt_block_t, serial) == 232 && offsetof(rdevt_block_t, ssid) == 236);
static_assert(offsetof(rdevt_block_t, port) == 240 && offsetof(rdevt_block_t, target) == 244 &&
              offsetof(rdevt_block_t, lun) == 248 && offsetof(rdevt_block_t, mun) == 252 &&
              offsetof(rdevt_block_t, ldev) == 256);
static_assert(offsetof(rdevt_block_t, copy_kind) == 260 && offsetof(rdevt_block_t, mu_stat) == 261 &&
              offsetof(rdevt_block_t, partition) == 263 && offsetof(rdevt_block_t, fctbl) == 264 &&
              offsetof(rdevt_block_t, unit) == 268 && offsetof(rdevt_block_t, rsrc) == 274);
static_assert(offsetof(rdevt_block_t, dev_file) == 276 && offsetof(rdevt_block_t, maxkliv) == 340 &&
              offsetof(rdevt_block_t, raidver) == 344 && offsetof(rdevt_block_t, maxlun) == 346 &&
              offsetof(rdevt_block_t, mu_map) == 348 && offsetof(rdevt_block_t, limit3) == 358 &&
              offsetof(rdevt_block_t, maxldev) == 360 && offsetof(rdevt_block_t, uattr) == 364);
static_assert(offsetof(rdevt_block_t, ubyte) == 368 && offsetof(rdevt_block_t, vkind) == 369 &&
              offsetof(rdevt_block_t, gver1) == 372 && offsetof(rdevt_block_t, gver2) == 376 &&
              offsetof(rdevt_block_t, gver3) == 380 && offsetof(rdevt_block_t, gver4) == 381 &&
              offsetof(rdevt_block_t, fmt3) == 382);

// The volume context of a block (bytes 196..275): the first 80 bytes of a
// command context (opcode word, device name, address, unit), except that the
// volume's resource group travels in rsrc (274), where the commands read it,
// and the two bytes before it stay clear. Every copy of a context into or out
// of a block goes through these two.
inline void rdevt_put_ctx(rdevt_block_t *b, const pprc_cmd_t *c) {
    __builtin_memcpy(reinterpret_cast<uint8_t *>(b) + RDEVT_CTX_OFF, c, PPRC_PARAM_LEN);
    b->pad272[0] = b->pad272[1] = 0;
    b->rsrc = c->rsrcgrp;
}
inline void rdevt_get_ctx(pprc_cmd_t *c, const rdevt_block_t *b) {
    __builtin_memcpy(c, reinterpret_cast<const uint8_t *>(b) + RDEVT_CTX_OFF, PPRC_PARAM_LEN);
    c->rsrcgrp = b->rsrc;
    c->pad3[0] = c->pad3[1] = 0;
}
static_assert(RDEVT_CTX_OFF + PPRC_PARAM_LEN == offsetof(rdevt_block_t, dev_file) &&
                  RDEVT_CTX_OFF + offsetof(pprc_cmd_t, rsrcgrp) == offsetof(rdevt_block_t, pad272),
              "the volume context ends at the device file, the context's group word lies on pad272");

// Readers of the reply's status bytes (176..195, host order).
inline int32_t rdevt_evkind(const rdevt_block_t *b) {
    int32_t v;
    b->stat_reply.store(&v, 4);
    return v;
}
inline void rdevt_set_evkind(rdevt_block_t *b, int32_t v) { b->stat_reply.load(&v, 4); }
// The status bytes after the event kind: the fence (an event's old status),
// the status (an event's new status), the attribute and the type flags.
enum : int { RDEVT_SR_FENCE = 4, RDEVT_SR_STATUS = 5, RDEVT_SR_ATTR = 6, RDEVT_SR_FLAGS = 7, RDEVT_SR_WORDS = 8 };
inline int rdevt_fence(const rdevt_block_t *b) { return wire_bytes(b->stat_reply)[RDEVT_SR_FENCE]; }
inline int rdevt_status(const rdevt_block_t *b) { return wire_bytes(b->stat_reply)[RDEVT_SR_STATUS]; }
inline int rdevt_attr(const rdevt_block_t *b) { return wire_bytes(b->stat_reply)[RDEVT_SR_ATTR]; }
inline void rdevt_clear_status(rdevt_block_t *b) {
    wire_bytes(b->stat_reply)[RDEVT_SR_FENCE] = wire_bytes(b->stat_reply)[RDEVT_SR_STATUS] = 0;
}
inline void rdevt_set_volume(rdevt_block_t *b, int fence, int status, int attr, int flags) {
    wire_bytes(b->stat_reply)[RDEVT_SR_FENCE] = (uint8_t)fence;
    wire_bytes(b->stat_reply)[RDEVT_SR_STATUS] = (uint8_t)status;
    wire_bytes(b->stat_reply)[RDEVT_SR_ATTR] = (uint8_t)attr;
    wire_bytes(b->stat_reply)[RDEVT_SR_FLAGS] = (uint8_t)flags;
}
inline uint32_t rdevt_statword(const rdevt_block_t *b, int k) {   // k = 0..2: bytes 184, 188, 192
    uint32_t v;
    __builtin_memcpy(&v, wire_bytes(b->stat_reply) + RDEVT_SR_WORDS + 4 * k, 4);
    return v;
}
inline void rdevt_set_statword(rdevt_block_t *b, int k, uint32_t v) {
    __builtin_memcpy(wire_bytes(b->stat_reply) + RDEVT_SR_WORDS + 4 * k, &v, 4);
}

// The caller's copy of a reply's unit data; each query fills what it names.
struct evt_unitinfo_t {
    int raidtype;
    int raidver;
    int maxkliv;
    int maxlrep;
    int maxlun;
    int maxldev;
    int limit3;
    int serial;
    uint32_t uattr;
    uint8_t ubyte;
    uint8_t vkind;
    uint16_t rsrc;
    int gver1;
    int gver2;
    uint8_t gver3;
    uint8_t gver4;
    uint8_t fmt3;
    // Of the group queries: consistency-group arbitration (0 none; no source
    // fills them yet) and the edition flag (1 for the QEL edition).
    int arb_word;
    uint8_t arb_state;
    uint8_t edition;
};

constexpr uint32_t EVT_UATTR_RGCHECK = 0x80000000u;   // manager flag: check resource groups

int cm_evt_getgrp(const uint8_t mu_map[RDEVT_MUMAP_LEN], int unit, int serial, int ldev, char *grp_out,
                  char *dev_out);
// The group and configuration entry of a volume for MU index mu_index
// (0..63 local copy, 64..67 remote copy); a non-empty dev_file registers
// that device file for the volume, an empty one receives the registered one.
// 0 (*entry the reply, whose dev_name, port, target, lun and unit name the
// pair volume; null when the configuration does not hold the volume under
// that MU#), 1 (the manager needs no further registrations), -1 (the channel
// failed), EX_ENPERM (a registration from a user other than root or the
// manager's). *mu_map: the MU#s under which the configuration holds the
// volume. Both point into a block that the next call overwrites.
int cm_evt_setgetgrp(int mu_index, char *dev_file, int unit, int serial, int ldev, char *grp_out,
                     const rdevt_block_t **entry, const uint8_t **mu_map);
int cm_evt_statdv(int copy_mode, int unit, int port, evt_unitinfo_t *out);
int cm_evt_getuid(int serial, int ldev, evt_unitinfo_t *out);
int cm_evt_getgrpver(const char *grp, evt_unitinfo_t *out);
int cm_evt_getgrpverall(uint64_t *cursor, char *grp_out, evt_unitinfo_t *out);
// The user's resource-group bitmap (1024 bits, bit r = byte r/8, value
// 0x80 >> r%8) of a unit, or null when the user has no record for it; the
// login records supply it.
constexpr int EVT_RGMAP_LEN = 128;
typedef const uint8_t *(*evt_rgmap_fn)(int unit, void *arg);
// Checks the volumes of a group (or one device) against the user's resource
// groups: 0, -55, or the manager's error. rgmap null: no user records.
int cm_evt_target(evt_rgmap_fn rgmap, void *arg, int whole_group, const char *grp, const char *dev);
// Whether the instance checks resource groups: bit 31 of the flag word the
// manager answered to the command's debug-control request (every bit is set
// until it has answered).
int evt_rsrc_checked();
// The verdict for one returned volume: 0 pass, -55 refused.
int evt_rsrc_verdict(evt_rgmap_fn rgmap, void *arg, int unit, int rsrc);
