// The array request frame: the blocks that carry a command context to the
// manager (type 5, L_CMD, for an array of this host's manager; type 6, R_CMD,
// for an array reached through a peer instance of a group's remote host).
// The reply overwrites the block. Numbers of the context are in host byte
// order; numbers inside the 512-byte command block are big-endian.
//
// The request functions above build the frame; the manager's handlers read
// it, so it lives here with the channel it travels on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "access/klivpprc.h"
#include "manager/klivmc.h"
#include "platform/wireblock.h"

constexpr int FRAME_NAME_LEN = 32;

// What the manager adds to the block of a reply it hands back: the unit's
// serial (32-bit) after a status read by device or a hardware-data read, and
// the journal-group limit or limit 2 (16-bit) past the bytes an array sends.
enum : size_t { FRAME_NOTE_SERIAL = 69, FRAME_NOTE_LIMIT = CMDBLK_PAYLOAD };
inline void frame_note_serial(pprc_cmd_t *c, int32_t serial) {
    bo::put_be32(wire_bytes(c->blk.b) + FRAME_NOTE_SERIAL, (uint32_t)serial);
}
inline void frame_note_limit(pprc_cmd_t *c, uint16_t limit) { bo::put_be16(wire_bytes(c->blk.b) + FRAME_NOTE_LIMIT, limit); }

// Continuation marks of replies answered in several messages (a 32-bit word
// over the opcode and the three bytes behind it).
enum : int32_t { END_CFG = 256, CONT_CFG = 257, FIRST_CFG = 258 };

struct lcmd_block_t {
    cm_msghdr_t hdr;                 // 0: type 5, body length 628
    char group[FRAME_NAME_LEN];      // 128: must be empty
    pprc_cmd_t ctx;                  // 160: command context; block at 244
};
static_assert(sizeof(lcmd_block_t) == 756, "lcmd_block_t is a wire record");
static_assert(offsetof(lcmd_block_t, group) == 128 && offsetof(lcmd_block_t, ctx) == 160,
              "lcmd_block_t is a wire record");
static_assert(offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, devname) == 164 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, serial) == 196 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, ldev) == 220 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, flags) == 224 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, regbyte) == 225 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, slpr) == 227 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, unit) == 232 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, maxkliv) == 240 &&
                  offsetof(lcmd_block_t, ctx) + offsetof(pprc_cmd_t, blk) == CM_REJ_CMDBLK_LCMD,
              "lcmd_block_t is a wire record");
constexpr int LCMD_SIZE = (int)sizeof(lcmd_block_t);

struct rcmd_block_t {
    cm_msghdr_t hdr;                 // 0: type 6, body length 720
    char rgroup[FRAME_NAME_LEN];     // 128: group whose remote host executes it
    wire_block<56> fwdhdr;           // 160: the manager builds the peer header here
    wire_block<32> resv;             // 216
    uint16_t incarn;                 // 248: set by the manager
    uint16_t retry;                  // 250: kept by the manager
    pprc_cmd_t ctx;                  // 252: command context; block at 336
};
static_assert(sizeof(rcmd_block_t) == 848, "rcmd_block_t is a wire record");
static_assert(offsetof(rcmd_block_t, rgroup) == 128 && offsetof(rcmd_block_t, fwdhdr) == 160 &&
                  offsetof(rcmd_block_t, resv) == 216 && offsetof(rcmd_block_t, incarn) == 248 &&
                  offsetof(rcmd_block_t, retry) == 250 && offsetof(rcmd_block_t, ctx) == 252 &&
                  offsetof(rcmd_block_t, ctx) + offsetof(pprc_cmd_t, blk) == CM_REJ_CMDBLK_RCMD,
              "rcmd_block_t is a wire record");
constexpr int RCMD_SIZE = (int)sizeof(rcmd_block_t);

// The continuation mark of a reply (context bytes 0..3).
inline int32_t frame_get_mark(const pprc_cmd_t *c) {
    int32_t v;
    memcpy(&v, c, sizeof v);
    return v;
}
inline void frame_put_mark(pprc_cmd_t *c, int32_t v) { memcpy(c, &v, sizeof v); }

// A fixed-width name field as text: at most n characters, never read past it.
inline size_t frame_name_len(const char *field, size_t n) {
    const void *z = memchr(field, '\0', n);
    return z ? (size_t)((const char *)z - field) : n;
}
