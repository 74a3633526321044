// Consistency group (CTG) IDs of a group context: the GETCTGID request
// (opcode 160 with the CTG fields; local L_CMD and remote R_CMD form) that
// obtains a free ID or checks a given one against an array's largest ID,
// the group consistency checks of the volumes' CTG IDs, and the allocation
// of one ID free on every array a group touches from the arrays' CTG ID
// bitmaps, with the check of an ID given with -fg.
//
// Every error text goes to the log and begins with the command's name in
// brackets; range texts also go to standard error while msg_echo() is on. The
// allocators write l_ctg_id and r_ctg_id of the (first) group context
// together; once l_ctg_id is set, later calls return 0 at once.
#pragma once
#include <cstdint>

#include "platform/excodes.h"

struct grpctx_t;


// ---- The GETCTGID reply (the 512-byte command block of the reply) ----
// The largest ID of a copy kind (local copy: the local-copy triple), the
// found byte and the free ID (255: every ID in use).
int ctgr_found(const uint8_t *reply, bool lrep);
int ctgr_free_id(const uint8_t *reply, bool lrep);
int ctgr_largest(const uint8_t *reply, bool lrep);
// The array reports bitmaps (byte 273 bit 7).
bool ctgr_has_bitmap(const uint8_t *reply);
// The largest ID for journal groups (0: none given) and of the extended
// range (0: the array has none).
int ctgr_largest_jnl(const uint8_t *reply);
int ctgr_largest_ext(const uint8_t *reply);
// The 32-byte bitmap of IDs 0..255 (a set bit: in use).
const uint8_t *ctgr_small_bitmap(const uint8_t *reply);
constexpr int CTGR_SMALL_LEN = 32, CTGR_DUMP_EXT = 96;
// The bitmap dump of a reply: the small bitmap, and with ext the 96 bytes
// of the extended bitmap from where ID 256 lies (len: 32, or 128 with ext).
void ctgr_dump(const char *title, const uint8_t *reply, int len);

// Bitmap tests. The extended range is what the array reports: an ID whose
// bit would lie beyond the reply counts as in use.
int ctgbm_free_small(const uint8_t *reply, int n);   // 1: 0 <= n <= largest small ID and free
int ctgbm_next_small(const uint8_t *reply, int s);   // the lowest free small ID from s, or -1
int ctgbm_free(const uint8_t *reply, int n);         // small IDs as above; else n <= extended largest and free
int ctgbm_next_large(const uint8_t *reply, int s);   // the lowest free extended ID from s (> 255), or -1

// One GETCTGID exchange for device d of g (local or remote form; the R_CMD
// is routed by g's group name). ask_free: flag 0x02; given: the remote
// form carries the SL number and the device byte of the remote half. The
// reply's command block is copied to reply (512 bytes). 0 or the negative
// result; nothing is logged here.
int ctgid_exchange(grpctx_t *g, int d, bool remote, bool ask_free, bool given, uint8_t *reply);

// The volume-type word of a copy kind in the CTG check texts.
const char *ctg_type_word(int copy_kind);

// ---- Requests and checks ----
int req_getctgid(grpctx_t *ctx, int i);
int req_getctgid_remote(grpctx_t *ctx, int i);
int check_local_ctgid(grpctx_t *ctx, int i);
int check_remote_ctgid(grpctx_t *ctx, int i);

// ---- Allocation from bitmaps ----
// fallback: the single-array request when a reply has no bitmap (0
// req_getctgid, otherwise req_getctgid_remote).
int getctgid_frombitmap(grpctx_t *ctx, int i, int fallback);
int getctgid_fromallbitmap(grpctx_t *ctx);
int getctgid_fromcasbitmap(grpctx_t *ctx, grpctx_t *cas, int i);
int getctgid_casallbitmap(grpctx_t *ctx, grpctx_t *cas);
int checkctgid_fg(grpctx_t *ctx, int i);
