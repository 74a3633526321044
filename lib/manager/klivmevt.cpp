// Client side of the event and unit queries: each builds a zeroed type-9
// block, asks the manager instance and copies out what the reply names.
#include <cstring>

#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/dbgpkg.h"

namespace {

// The same block is passed as request and as reply buffer, so a caller reads its answer from the
// fields of the block it filled in.
int ask(rdevt_block_t *b) { return cm_sndrcv(b, 0, L_RDEVT, RDEVT_SIZE, b); }

// Clears the whole field, then copies at most len - 1 characters, so the name ends in a zero byte
// and no old bytes follow it. A longer name is cut; a null one leaves the field empty.
void put_name(char *field, size_t len, const char *s) {
    memset(field, 0, len);
    if (s) strncpy(field, s, len - 1);
}

// Fills the output of the two group version queries. The two arb fields are set to 0 rather than
// taken from the block, so the caller does not find leftovers in them.
void copy_ver(const rdevt_block_t &b, evt_unitinfo_t *o) {
    o->raidtype = b.raidtype;
    o->raidver = b.raidver;
    o->maxkliv = b.maxkliv;
    o->maxlrep = b.maxlrep;
    o->gver1 = (int)b.gver1;
    o->gver2 = (int)b.gver2;
    o->gver3 = b.gver3;
    o->gver4 = b.gver4;
    o->fmt3 = b.fmt3;
    o->edition = b.edition;
    o->arb_word = 0;
    o->arb_state = 0;
}

rdevt_block_t g_setget;   // the block of cm_evt_setgetgrp; its areas stay valid until the next call

}  // namespace

// The outputs are emptied before the query, so after a failure they hold empty strings. A non-null
// output needs room for 32 bytes: 31 characters and the end byte. mu_map must point to
// RDEVT_MUMAP_LEN readable bytes.
int cm_evt_getgrp(const uint8_t mu_map[RDEVT_MUMAP_LEN], int unit, int serial, int ldev, char *grp_out, char *dev_out) {
    if (grp_out) grp_out[0] = 0;
    if (dev_out) dev_out[0] = 0;
    rdevt_block_t b{};
    b.opcode = EVT_GETGRP;
    memcpy(b.mu_map, mu_map, RDEVT_MUMAP_LEN);
    b.unit = unit;
    b.serial = serial;
    b.ldev = (uint16_t)ldev;
    int rc = ask(&b);
    if (rc != 0) return rc;
    if (grp_out) {
        memcpy(grp_out, b.grp_name, 31);
        grp_out[31] = 0;
    }
    if (dev_out) {
        memcpy(dev_out, b.dev_name, 31);
        dev_out[31] = 0;
    }
    return 0;
}

// A return of 0 is not proof of an entry: codes other than 0, 1, -1 and EX_ENPERM also come back
// as 0, with *entry left null. Callers have to test *entry before using it.
int cm_evt_setgetgrp(int mu_index, char *dev_file, int unit, int serial, int ldev, char *grp_out,
                     const rdevt_block_t **entry, const uint8_t **mu_map) {
    rdevt_block_t &b = g_setget;
    b = rdevt_block_t{};
    // Set before the query, so the pointer refers to the static block's map even when the call
    // ends without an entry.
    if (mu_map) *mu_map = b.mu_map;
    if (entry) *entry = nullptr;
    b.opcode = EVT_SETGETGRP;
    b.mu_stat = (uint8_t)mu_index;
    // Only the last path component is sent: "/dev/sda" becomes "sda", and a name without a slash
    // goes whole. A null dev_file stays null, which put_name turns into an empty field.
    const char *base = dev_file ? strrchr(dev_file, '/') : nullptr;
    base = base ? base + 1 : dev_file;
    put_name(b.dev_file, sizeof b.dev_file, base);
    b.unit = unit;
    b.serial = serial;
    b.ldev = (uint16_t)ldev;
    const bool empty = !dev_file || !*dev_file;
    int rc = ask(&b);
    if (rc == 0 || rc == 1) {
        if (grp_out) {
            memcpy(grp_out, b.grp_name, 31);
            grp_out[31] = 0;
        }
        // dev_file is input and output at once: when it came in as an empty string it receives the
        // name from the reply, so its buffer then needs 64 bytes.
        if (empty && dev_file) {
            memcpy(dev_file, b.dev_file, 63);
            dev_file[63] = 0;
        }
        if (entry) *entry = &b;
        return rc;
    }
    // A refused registration is the caller's failure, not a volume without
    // an entry: it would otherwise register nothing in silence.
    if (rc == -1 || rc == EX_ENPERM) return rc;
    return 0;
}

// The unit's type, version and limits as both unit queries answer them.
static void unit_limits(const rdevt_block_t &b, evt_unitinfo_t *out) {
    out->raidtype = b.raidtype;
    out->raidver = b.raidver;
    out->maxkliv = b.maxkliv;
    out->maxlrep = b.maxlrep;
    out->maxlun = b.maxlun;
    out->limit3 = b.limit3;
    out->maxldev = b.maxldev;
    out->uattr = b.uattr;
    out->ubyte = b.ubyte;
    out->fmt3 = b.fmt3;
}

// On success the result is the reply's mu_stat, not a plain 0; a non-zero code of the query is
// passed on unchanged, with out untouched.
int cm_evt_statdv(int copy_mode, int unit, int port, evt_unitinfo_t *out) {
    rdevt_block_t b{};
    b.opcode = EVT_STATDV;
    b.copy_kind = (uint8_t)copy_mode;
    b.unit = unit;
    b.port = port;
    b.target = 0xFFFF;
    b.ldev = 0xFFFF;
    const int t = dg_get_fctbl();
    // A negative answer of dg_get_fctbl is sent as 1.
    b.fctbl = t < 0 ? 1 : t;
    int rc = ask(&b);
    if (rc != 0) return rc;
    if (out) {
        unit_limits(b, out);
        out->serial = b.serial;
        out->vkind = b.vkind;
        out->rsrc = b.rsrc;
    }
    return b.mu_stat;
}

// A successful call returns the unit number of the reply, so 0 can mean unit 0. Unlike
// cm_evt_statdv it leaves serial, vkind and rsrc in out as they were.
int cm_evt_getuid(int serial, int ldev, evt_unitinfo_t *out) {
    rdevt_block_t b{};
    b.opcode = EVT_GETUID;
    b.serial = serial;
    b.ldev = (uint16_t)ldev;
    int rc = ask(&b);
    if (rc != 0) return rc;
    if (out) {
        unit_limits(b, out);
    }
    return b.unit;
}

int cm_evt_getgrpver(const char *grp, evt_unitinfo_t *out) {
    rdevt_block_t b{};
    b.opcode = EVT_GETGRPVER;
    put_name(b.grp_name, sizeof b.grp_name, grp);
    int rc = ask(&b);
    if (rc != 0) return rc;
    if (out) copy_ver(b, out);
    return 0;
}

// One step of a walk over the groups: the caller passes the cursor of the previous call back in. A
// return of 0 with *cursor 0 means no group was delivered and the outputs are untouched. On
// failure the cursor keeps its old value, so the step can be repeated.
int cm_evt_getgrpverall(uint64_t *cursor, char *grp_out, evt_unitinfo_t *out) {
    rdevt_block_t b{};
    b.opcode = EVT_GETGRPVERALL;
    b.grp_cursor = *cursor;
    int rc = ask(&b);
    if (rc != 0) return rc;
    *cursor = b.grp_cursor;
    if (b.grp_cursor != 0) {
        if (grp_out) {
            memcpy(grp_out, b.grp_name, 31);
            grp_out[31] = 0;
        }
        if (out) copy_ver(b, out);
    }
    return 0;
}

int evt_rsrc_checked() { return ((uint32_t)cmc_mgr_flags() & EVT_UATTR_RGCHECK) != 0; }

int evt_rsrc_verdict(evt_rgmap_fn rgmap, void *arg, int unit, int rsrc) {
    if (!rgmap) return 0;   // no user records: nothing to check against
    const uint8_t *map = rgmap(unit, arg);
    // Without a map only the numbers 1 to 1023 are refused: rsrc 0 passes, rsrc 5 gives EX_EGPERM.
    // With a map every number goes on to the checks below, 0 included.
    if (!((rsrc >= 1 && rsrc <= 1023) || map)) return 0;
    if (!map) return EX_EGPERM;
    // Nothing indexes past the 1024-bit map: larger numbers are not permitted.
    if (rsrc < 0 || rsrc >= 1024) return EX_EGPERM;
    return bo::bit_msb(map, rsrc) ? 0 : EX_EGPERM;
}

// Walks the entries of a group, or of one device in it, and stops at the first whose resource
// number rgmap does not permit. Does nothing unless the manager flags switch the check on.
int cm_evt_target(evt_rgmap_fn rgmap, void *arg, int whole_group, const char *grp, const char *dev) {
    if (!evt_rsrc_checked()) return 0;
    rdevt_block_t b{};
    uint64_t more = 1, cursor = 0;
    bool first = true;
    int rc = 0;
    while (rc == 0 && more != 0) {
        // The reply overwrote the request in the same block, so the whole request is built again
        // for the next round; only more and cursor carry over.
        b = rdevt_block_t{};
        b.opcode = EVT_TARGET;
        b.copy_kind = 0;
        put_name(b.grp_name, sizeof b.grp_name, grp);
        if (!whole_group) put_name(b.dev_name, sizeof b.dev_name, dev);
        b.more = first ? 0 : more;
        b.grp_cursor = cursor;
        first = false;
        rc = ask(&b);
        // This code ends the walk as a pass, even in the first round.
        if (rc == EX_ENLDEV) return 0;
        if (rc != 0) return rc;
        more = b.more;
        cursor = b.grp_cursor;
        // A reply with more 0 ends the loop without being checked itself; one with all bits set is
        // skipped, but the walk goes on.
        if (more != 0 && more != ~0ull && rgmap) rc = evt_rsrc_verdict(rgmap, arg, b.unit, b.rsrc);
    }
    return rc;
}
