// Snapshot requests: GETSNAPSHOT (242/5) and SETSNAPSHOT (245/5).
#include "requests/snapreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"

namespace {

// GETSNAPSHOT request: the LDEV, the continuation bytes, the group name.
constexpr int Q_LDEV = 4, Q_CONT = 12, Q_NAME = 16;
// The reply's layout fixes the page size: entries start at 18 and 8 of 60 bytes end at 18 + 480 =
// 498, which is where R_LIMIT sits. The continuation field has the same offset and length in
// request and reply.
constexpr size_t CONT_LEN = 4, Q_NAME_LEN = 32;
// Its reply: the pages, the continuation bytes, the count (0 in a lookup:
// no such group), the LDEV the lookup names, the entries, the entry limit
// of a list of all groups.
constexpr int R_PAGES = 0, R_CONT = 12, R_COUNT = 16, R_GRPID = 18, R_ENTRIES = 18, R_LIMIT = 498;
// The entry.
constexpr int E_NAME = 0, E_PVOL = 0, E_STATUS = 32, E_SIDE = 33, E_MODE = 35, E_GROUP = 36, E_PROGRESS = 37,
              E_MODIFIER = 39, E_ALT = 40, E_NMODE = 41, E_POOL = 42, E_COPY = 44, E_STATE = 45, E_SLU = 46,
              E_OPTMODE = 47, E_MU = 48, E_PARTNER = 50, E_SPLIT = 52, E_CLDEV = 56, E_OPTSTATE = 58;
// The name and the P-VOL's LDEV share offset 0, so one entry carries one or the other, and the
// kind of list decides which one is meaningful.
constexpr size_t E_NAME_LEN = 32;
constexpr uint8_t SIDE_SVOL = 0x80, MODE_W = 0x40, GROUP_G = 0x80, MODIFIER_ON = 0x02, ALT_ON = 1, NMODE_N = 2;
// The pages of a list of all groups: the announced ones and 16 more, held
// to the entry limit's pages, or to 64 without a limit.
constexpr int ALL_EXTRA_PAGES = 16, ALL_PAGES_MAX = 64;
// SETSNAPSHOT: the operation, the names, the option bytes, the pool, the
// pair entries.
constexpr int S_OP = 2, S_NAME = 16, S_SPEED = 79, S_CTG = 80, S_RESTORE = 81, S_NOREAD = 82, S_CASCLONE = 83,
              S_TREE = 84, S_GARBAGE = 85, S_SLU = 86, S_READONLY = 87, S_POOL = 108, S_POOL2 = 110, S_COUNT = 114,
              S_PAIRS = 116, S_NAME2 = 378;
// A name of full length fills bytes 16..79, and byte 79 is also S_SPEED, so a request that sends
// both has to write the speed after the name. S_NAME2 at 378 falls inside pair slot 32 (116 + 8 *
// 32 = 372..379), so a second name and a long pair list cannot share a frame.
constexpr size_t S_NAME_LEN = 64;
// Bytes 6 and 7 of each 8-byte pair slot are not written here and stay as the frame was set up.
constexpr int P_PVOL = 0, P_MU = 2, P_SVOL = 4, P_SIZE = 8;
enum { OP_REG = 1, OP_DEL = 2, OP_MAP = 3, OP_UNMAP = 4, OP_EXCHG = 5, OP_RESYNC = 6, OP_SPLIT = 7, OP_RENAME = 8,
       OP_DEFRAG = 9 };
// CAS_ON and CLONE_ON are two values of the same byte, S_CASCLONE, so a request can carry one of
// them but not both.
constexpr uint8_t RESTORE_RESTORE = 1, RESTORE_REVERT = 2, NOREAD_ON = 2, CAS_ON = 2, CLONE_ON = 1, GARBAGE_START = 1,
                  GARBAGE_STOP = 2, SPEED_GIVEN = 0x80;

const ppcfgreq_t &rq(const cfg_cmdblk_t *cb) { return *cb->req; }
// An empty list gives 0 here, while second_ldev gives SNAP_NONE, so the two results differ in how
// they show a missing LDEV. In the reads form_names_ldev decides whether this value is sent at
// all.
uint16_t first_ldev(const ppcfgreq_t &r) { return r.ldev_count > 0 ? r.ldev_list[0] : 0; }
uint16_t second_ldev(const ppcfgreq_t &r) { return r.ldev_count > 1 ? r.ldev_list[1] : SNAP_NONE; }

// Copies at most 64 bytes and writes no terminator; the bytes after a shorter name stay as
// cfg_frame left them.
void put_name(uint8_t *b, int at, const char *name) { memcpy(b + at, name, strnlen(name, S_NAME_LEN)); }

// The GETSNAPSHOT frame of a page.
void get_frame(lcmd_block_t *m, const ppcfgreq_t &r, int page, bool send_name, bool send_ldev) {
    cfg_frame(m, &r, OP_GET_CLI_PARAM, REQ_SUB_SNAPSHOT);
    // The page number travels in the context, not in the block; the continuation bytes of later
    // pages are added by the caller after this returns.
    m->ctx.mu = page;
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    bo::put_be16(b + Q_LDEV, send_ldev ? first_ldev(r) : SNAP_NONE);
    if (send_name) memcpy(b + Q_NAME, r.name, strnlen(r.name, Q_NAME_LEN));
}

// An LDEV goes with the read only where the form names one.
bool form_names_ldev(const ppcfgreq_t &r) {
    // Forms 1, 2 and 18 are refused even when an LDEV was given, and get_frame then sends
    // SNAP_NONE in its place.
    return r.sel_form != 1 && r.sel_form != 2 && r.sel_form != 18 && cfg_has(r, pg1_ldev);
}

// Clearing the pointer makes a second call harmless, since free accepts null. It leaves cb->count
// alone, so callers that go on using the block reset the count themselves.
void free_list(cfg_cmdblk_t *cb) {
    free(cb->snap_list);
    cb->snap_list = nullptr;
}

// One pair entry at slot i.
void put_pair(uint8_t *b, int i, uint16_t pvol, uint16_t mu, uint16_t svol) {
    // Slot 2, for example, starts at 116 + 8 * 2 = 132. The index is not checked here:
    // put_block_pairs bounds it and put_one uses slot 0.
    uint8_t *e = b + S_PAIRS + P_SIZE * i;
    bo::put_be16(e + P_PVOL, pvol);
    bo::put_be16(e + P_MU, mu);
    bo::put_be16(e + P_SVOL, svol);
}
// Count and slot are written together so that the announced number matches the entries present.
void put_one(uint8_t *b, uint16_t pvol, uint16_t mu, uint16_t svol) {
    bo::put_be16(b + S_COUNT, 1);
    put_pair(b, 0, pvol, mu, svol);
}

// The block's pairs, as many as are written: -8 above what the block holds.
int put_block_pairs(uint8_t *b, const cfg_cmdblk_t *cb) {
    const int n = cb->snap_count;
    // The check precedes the loop because slot 49 would start at 116 + 8 * 49 = 508, past the pair
    // area. A count of 0 passes and sends an empty list.
    if (n < 0 || n > SNAP_PAIRS_MAX) return EX_OPTINV;
    for (int i = 0; i < n; i++)
        put_pair(b, i, cb->ldevs[(size_t)i], cb->ldevs2[(size_t)i], SNAP_NONE);
    // For each pair, ldevs holds the P-VOL and ldevs2 the MU# at the same index; the S-VOL is sent
    // as SNAP_NONE, so the array has to find the pair by the first two.
    bo::put_be16(b + S_COUNT, (uint32_t)n);
    return 0;
}

// A whole group's consistency byte: the first listed entry's G flag.
void put_group_ctg(uint8_t *b, const cfg_cmdblk_t *cb) {
    // Needs the list that req_get_cli_param_getsnapshot left in the block, so the change must be
    // sent before that list is released. Without a list, or in a form other than 2, the byte keeps
    // its value from the frame.
    if (rq(cb).sel_form != 2 || !cb->snap_list || cb->count < 1) return;
    snap_entry_t e;
    snap_entry_decode(snap_list_at(cb->snap_list, 0), &e);
    if (e.g_flag) b[S_CTG] = 1;
}

// Must come first in each change: cfg_frame sets up the block, and the fields are then written
// over it.
void set_frame(lcmd_block_t *m, const ppcfgreq_t &r, uint8_t op) {
    cfg_frame(m, &r, OP_SET_CLI_PARAM, REQ_SUB_SNAPSHOT);
    wire_bytes(m->ctx.blk.b)[S_OP] = op;
}

// The MU# of map and unmap: -pmun in form 4, else the selected entry's.
uint16_t selected_mu(const cfg_cmdblk_t *cb) {
    // Outside form 4 the MU# comes from the reply area, so req_get_cli_param_getsnapshot_one must
    // have succeeded on this block beforehand, with nothing written over the reply since.
    if (rq(cb).sel_form == 4) return (uint16_t)rq(cb).mun;
    snap_entry_t e;
    snap_entry_decode(snap_selected(cb), &e);
    return e.mu;
}

}  // namespace

// A snapshot pair's classes are those of every pair.
static_assert(int(SNAP_CL_SMPL) == ST_SMPL && int(SNAP_CL_COPY) == ST_COPY && int(SNAP_CL_PAIR) == ST_PAIR &&
              int(SNAP_CL_PSUS) == ST_PSUS && int(SNAP_CL_PSUE) == ST_PSUE && int(SNAP_CL_PDUB) == ST_PDUB &&
              int(SNAP_CL_SSUS) == ST_SSUS && int(SNAP_CL_OTHER) == ST_OTHER);
// The side matters because status_class takes it as its second argument, 1 for the S-VOL and 0 for
// the P-VOL; the same raw status may thus be classed by side.
int snap_status_class(int raw_status, bool svol) { return status_class(raw_status, svol ? 1 : 0); }
// Works on the raw status; the modifier that snap_effective_code applies plays no part in the
// class.
int snap_entry_class(const snap_entry_t &e) { return snap_status_class(e.raw_status, e.svol); }

int snap_effective_code(const snap_entry_t &e) {
    // Without the modifier the raw status is the code. With it, 2 becomes 12, 4 becomes 14 and
    // every other raw status becomes 13.
    if (!e.status_mod) return e.raw_status;
    return e.raw_status == 2 ? 12 : e.raw_status == 4 ? 14 : 13;
}

void snap_entry_decode(const snapshot_ent_t *ent, snap_entry_t *o) {
    const uint8_t *b = wire_bytes(ent->b);
    // Clearing the whole record also supplies the terminator of a 32-character name, as name has
    // 33 bytes and 32 are copied.
    memset(o, 0, sizeof *o);
    memcpy(o->name, b + E_NAME, E_NAME_LEN);
    // Reads the first two bytes of the name again as a number. Both fields are filled whatever the
    // list, and the caller must use the one that fits its kind of read.
    o->pvol = bo::get_be16(b + E_PVOL);
    o->raw_status = b[E_STATUS];
    o->svol = (b[E_SIDE] & SIDE_SVOL) != 0;
    o->w_flag = (b[E_MODE] & MODE_W) != 0;
    o->g_flag = (b[E_GROUP] & GROUP_G) != 0;
    o->progress = b[E_PROGRESS];
    o->status_mod = (b[E_MODIFIER] & MODIFIER_ON) != 0;
    // Compared for equality, unlike the flags above that test one bit: a byte of 3 leaves alt_name
    // false although its low bit is set.
    o->alt_name = b[E_ALT] == ALT_ON;
    o->n_flag = b[E_NMODE] == NMODE_N;
    o->pool = b[E_POOL];
    o->copy_mode = b[E_COPY];
    o->state_flags = b[E_STATE];
    o->slu = b[E_SLU];
    o->opt_mode = b[E_OPTMODE];
    o->mu = bo::get_be16(b + E_MU);
    o->partner = bo::get_be16(b + E_PARTNER);
    o->split_time = bo::get_be32(b + E_SPLIT);
    // Kept with its offset of one so that 0 can mean none; a user of the field subtracts 1 after
    // testing for 0.
    o->c_ldev_plus1 = bo::get_be16(b + E_CLDEV);
    o->opt_state = b[E_OPTSTATE];
}

// The step is 60 bytes, which the size assertion on snapshot_ent_t guarantees. The index is not
// checked, so callers keep it below cb->count.
const snapshot_ent_t *snap_list_at(const void *list, int i) {
    return static_cast<const snapshot_ent_t *>(list) + i;
}
// A view into cb->reply, not a copy: it changes with the next reply stored there.
const snapshot_ent_t *snap_selected(const cfg_cmdblk_t *cb) {
    return reinterpret_cast<const snapshot_ent_t *>(wire_bytes(cb->reply) + R_ENTRIES);
}

int req_get_cli_param_getsnapshot_grpid(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    // These forms succeed without a lookup and leave cb->snapgrp_id as it was.
    if (r.sel_form == 1 || r.sel_form == 4 || r.sel_form == 5) return 0;
    lcmd_block_t m;
    // The name goes alone, with SNAP_NONE as the LDEV, which makes this a lookup by group name.
    get_frame(&m, r, 0, true, false);
    int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GETSNAPSHOT");
    if (rc < 0) return rc;
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The exchange itself succeeds for an unknown group; a count of zero is what tells it apart,
    // and the LDEV field is then not used.
    if (bo::get_be16(b + R_COUNT) == 0) {
        log_printf("Snapshotset-name '%.32s' is not found.\n", r.name);
        return EX_ENOOBJ;
    }
    cb->snapgrp_id = bo::get_be16(b + R_GRPID);
    return 0;
}

int req_get_cli_param_getsnapshot(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    int snap_class = 0;
    // The lookup runs first so that an unknown group ends the read before the old list is dropped.
    int rc = req_get_cli_param_getsnapshot_grpid(cb, cmd);
    if (rc) return rc;
    // Releases the list of an earlier read on the same block, which would otherwise leak when
    // cb->snap_list is replaced below.
    free_list(cb);
    cb->count = 0;
    const bool all = r.sel_form == 1, send_name = r.sel_form != 3, send_ldev = form_names_ldev(r);
    lcmd_block_t m;
    uint8_t cont[CONT_LEN] = {};
    long pages = 1, first_count = 0;
    uint8_t *list = nullptr;
    // The loop starts with one page, and the reply to that page sets the real number and the size
    // of the heap list.
    for (long p = 0; p < pages; p++) {
        get_frame(&m, r, (int)p, send_name, send_ldev);
        // Each later page hands back the continuation bytes of the page before it, so pages have
        // to be read in order.
        if (p > 0) memcpy(wire_bytes(m.ctx.blk.b) + Q_CONT, cont, CONT_LEN);
        rc = frame_send(&m, cmd, "GET_CLI_PARAM/GETSNAPSHOT");
        // The list is still a local here and not yet in the block, so it has to be freed before
        // leaving.
        if (rc < 0) {
            free(list);
            return rc;
        }
        const uint8_t *b = wire_bytes(m.ctx.blk.b);
        if (p == 0) {
            const long n = bo::get_be16(b + R_PAGES);
            if (all) {
                const long limit = bo::get_be16(b + R_LIMIT);
                // For example, 3 announced pages become 19; an entry limit of 80 cuts that to 80 /
                // 8 = 10, and with no limit 19 stands. 60 announced pages become 76 and are held
                // to 64.
                pages = n + ALL_EXTRA_PAGES;
                const long most = limit ? limit / SNAP_PER_PAGE : ALL_PAGES_MAX;
                if (pages > most) pages = most;
            } else {
                pages = n;
            }
            // A reply that announces no pages, or a limit below 8, still leaves room for the page
            // already in hand.
            if (pages < 1) pages = 1;
            // Kept unclamped for the comparison after the loop.
            first_count = bo::get_be16(b + R_COUNT);
            list = cfg_list_alloc(pages, (size_t)SNAP_PER_PAGE * SNAP_ENT_SIZE);
            if (!list) return EX_ENOMEM;
        }
        // The count never reaches past the entries read.
        long count = bo::get_be16(b + R_COUNT);
        // If each reply reports 20 entries, the count is held to 8 after the first page, 16 after
        // the second, and reaches 20 after the third.
        if (count > (p + 1) * SNAP_PER_PAGE) count = (p + 1) * SNAP_PER_PAGE;
        cb->count = (int32_t)count;
        // A full page is copied even if fewer entries count; the remaining slots lie beyond
        // cb->count and are not to be read.
        memcpy(list + (size_t)p * SNAP_PER_PAGE * SNAP_ENT_SIZE, b + R_ENTRIES, (size_t)SNAP_PER_PAGE * SNAP_ENT_SIZE);
        // Looks at the counted entries of this page. The class that remains is that of the last
        // entry not in SMPL, and it stays SMPL if there was none.
        for (long i = p * SNAP_PER_PAGE; i < count && i < (p + 1) * SNAP_PER_PAGE; i++) {
            snap_entry_t e;
            snap_entry_decode(snap_list_at(list, (int)i), &e);
            const int cl = snap_entry_class(e);
            if (cl != SNAP_CL_SMPL) snap_class = cl;
        }
        memcpy(cont, b + R_CONT, CONT_LEN);
    }
    // From here the block owns the list, and the error paths below release it through free_list.
    cb->snap_list = list;
    if (!all) {
        // The number of pages was fixed by the first reply, so a group that grew in the meantime
        // could be cut short, and the read is refused as changed. A smaller count passes. The list
        // of all groups skips this test and reads extra pages instead.
        if (bo::get_be16(wire_bytes(m.ctx.blk.b) + R_COUNT) > first_count) {
            free_list(cb);
            cb->count = 0;
            return EX_CHGOBJ;
        }
        // Also holds for an empty list. Forms 2, 6 and 18 then fail, while the others return 0
        // with a count of 0 and the list still held. The option query keeps its SMPL entries.
        if (snap_class == SNAP_CL_SMPL && r.cmd_code != CFG_CC_QRY_SNAP_OPT) {
            cb->count = 0;
            if (r.sel_form == 2 || r.sel_form == 6 || r.sel_form == 18) {
                free_list(cb);
                log_printf("Snapshotset-name '%.32s' has no snapshots.\n", r.name);
                return EX_ENOOBJ;
            }
        }
    }
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

int req_get_cli_param_getsnapshot_one(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    // Form 2 stands for a whole group, so there is no one entry to pick, and nothing is sent.
    if (r.sel_form == 2) return EX_ENOOBJ;
    int rc = req_get_cli_param_getsnapshot(cb, cmd);
    if (rc) return rc;
    bool found = false;
    // For map and unmap a matching name is not enough: found stays false, and without a pair in
    // the right mapping state the result is EX_ENOOBJ.
    const bool map_form = r.cmd_code == CFG_CC_MAP_SNAP || r.cmd_code == CFG_CC_UNMAP_SNAP;
    for (int i = 0; i < cb->count && cb->snap_list; i++) {
        const snapshot_ent_t *ent = snap_list_at(cb->snap_list, i);
        snap_entry_t e;
        snap_entry_decode(ent, &e);
        const int cl = snap_entry_class(e);
        if (cl == SNAP_CL_SMPL) continue;
        bool take = false;
        if (r.sel_form == 3) {
            // Names are compared over 32 characters, the length of the entry's field. The S-VOL
            // side is skipped so that the P-VOL's entry stands for the pair.
            if (e.svol || strncmp(e.name, r.name, E_NAME_LEN) != 0) continue;
            if (!found) {
                // Keeps the first match as the fallback answer, used when no entry is in the state
                // the operation wants; an entry taken later overwrites it.
                memcpy(wire_bytes(cb->reply) + R_ENTRIES, ent, SNAP_ENT_SIZE);
                if (!map_form) found = true;
            }
            const bool psup = (e.state_flags & SNAP_SF_PSUP) != 0;
            // Prefers a pair the command can act on. Operations without a case here take none and
            // end with the first match.
            switch (r.cmd_code) {
            case CFG_CC_DEL_SNAP: take = true; break;
            // Map wants the first pair with no partner, unmap the first that has one.
            case CFG_CC_MAP_SNAP: take = e.partner == SNAP_NONE; break;
            case CFG_CC_UNMAP_SNAP: take = e.partner != SNAP_NONE; break;
            case CFG_CC_SET_SNAP:
                // Resync and restore pass over pairs in COPY or PAIR. A split takes any pair but a
                // PSUS one, unless its PSUP bit is set; a clone takes a PSUS pair with that bit.
                if (r.cpop == SNAP_OP_SNAPRESYNC || r.cpop == SNAP_OP_SNAPRESTORE)
                    take = cl != SNAP_CL_COPY && cl != SNAP_CL_PAIR;
                else if (r.cpop == SNAP_OP_SNAPSHOT)
                    take = cl != SNAP_CL_PSUS || psup;
                else if (r.cpop == SNAP_OP_SNAPCLONE)
                    take = cl == SNAP_CL_PSUS && psup;
                break;
            default: break;
            }
        } else if (r.sel_form == 5) {
            // The first S-VOL entry in the list is taken, whatever its MU#.
            take = e.svol;
        } else {
            // A P-VOL entry has to match the MU#, while an S-VOL entry is accepted when the
            // requested MU# is 0, without looking at its own.
            take = (!e.svol && e.mu == (uint16_t)r.mun) || (e.svol && r.mun == 0);
        }
        if (take) {
            // The entry points into the list, so it must be copied out before the list is
            // released.
            memcpy(wire_bytes(cb->reply) + R_ENTRIES, ent, SNAP_ENT_SIZE);
            free_list(cb);
            return 0;
        }
    }
    free_list(cb);
    // Success here means the fallback entry is in the reply area, in a state the operation did not
    // prefer, so the caller still has to look at its status.
    return found ? 0 : EX_ENOOBJ;
}

// Any longer list is cut to this pair. put_block_pairs later sends the first value as the P-VOL
// and the second as its MU#.
void snap_set_target(cfg_cmdblk_t *cb, uint16_t ldev, uint16_t mu) {
    cb->snap_count = 1;
    cb->ldevs.set(0, ldev);
    cb->ldevs2.set(0, mu);
}

int req_set_cli_param_setsnapshot_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_REG);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    put_name(b, S_NAME, r.name);
    b[S_SPEED] = r.copy_speed;   // over the name's 64th character
    bo::put_be16(b + S_POOL, cfg_has(r, pg1_pid) ? r.pool_id : SNAP_NONE);
    bo::put_be16(b + S_POOL2, SNAP_NONE);
    if (cfg_has(r, pg1_cpmd)) {
        if (r.cpmd_bits & SNAP_CPMD_CTG) b[S_CTG] = 1;
        if (r.cpmd_bits & SNAP_CPMD_NOREAD) b[S_NOREAD] = NOREAD_ON;
        // When both bits are given, cascade wins: cpmd_bits of 4 + 8 = 12 sends CAS_ON and drops
        // the clone.
        if (r.cpmd_bits & SNAP_CPMD_CAS)
            b[S_CASCLONE] = CAS_ON;
        else if (r.cpmd_bits & SNAP_CPMD_CLONE)
            b[S_CASCLONE] = CLONE_ON;
    }
    if (cfg_has(r, pg5_slu)) b[S_SLU] = 1;
    // The MU# is named in form 6; otherwise SNAP_NONE goes out. The second LDEV, if given, is the
    // S-VOL.
    put_one(b, first_ldev(r), r.sel_form == 6 ? (uint16_t)r.mun : SNAP_NONE, second_ldev(r));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/REG");
}

int req_set_cli_param_setsnapshot_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_DEL);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (int rc = put_block_pairs(b, cb)) return rc;
    // Set for form 2 from the list still held by the block, so the list must outlive this call.
    put_group_ctg(b, cb);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/DEL");
}

int req_set_cli_param_setsnapshot_del_tree(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_DEL);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The operation is the same as for a plain delete; this byte and the P-VOL without an MU# are
    // what turn it into the removal of a tree.
    b[S_TREE] = 1;
    put_one(b, first_ldev(r), SNAP_NONE, SNAP_NONE);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/DEL/TREE");
}

int req_set_cli_param_setsnapshot_resync(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_RESYNC);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (int rc = put_block_pairs(b, cb)) return rc;
    // A plain resync leaves both the speed and the restore byte unset.
    if (r.cpop == SNAP_OP_SNAPRESTORE || r.cpop == SNAP_OP_REVERT) {
        b[S_SPEED] = r.copy_speed;
        b[S_RESTORE] = r.cpop == SNAP_OP_SNAPRESTORE ? RESTORE_RESTORE : RESTORE_REVERT;
    }
    put_group_ctg(b, cb);
    return cfg_send(&m, &r, cmd,
                    r.cpop == SNAP_OP_SNAPRESYNC ? "SET_CLI_PARAM/SETSNAPSHOT/RESYNC" : "SET_CLI_PARAM/SETSNAPSHOT/RESTORE");
}

int req_set_cli_param_setsnapshot_split(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_SPLIT);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (int rc = put_block_pairs(b, cb)) return rc;
    if (cfg_has(r, pg6_read_only)) b[S_READONLY] = 1;
    if (r.cpop == SNAP_OP_SNAPCLONE) {
        b[S_CASCLONE] = CLONE_ON;
        // Drops bit 7 of the speed, so 0x83 goes out as 0x03, whereas create and restore send the
        // byte as it is.
        if (cfg_has(r, pg1_cpsz) && r.copy_speed) b[S_SPEED] = (uint8_t)(r.copy_speed & ~SPEED_GIVEN);
    }
    put_group_ctg(b, cb);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/SPLIT");
}

int req_set_cli_param_setsnapshot_map(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_MAP);
    // The first LDEV is the P-VOL and the second the S-VOL to map to it; the MU# says which
    // snapshot.
    put_one(wire_bytes(m.ctx.blk.b), first_ldev(r), selected_mu(cb), second_ldev(r));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/MAP");
}

int req_set_cli_param_setsnapshot_unmap(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_UNMAP);
    // Forms 3 and 4 name the P-VOL and need the MU# to find the pair. In the other forms the LDEV
    // is the S-VOL, which identifies the pair alone, so no selected entry is needed.
    if (r.sel_form == 3 || r.sel_form == 4)
        put_one(wire_bytes(m.ctx.blk.b), first_ldev(r), selected_mu(cb), SNAP_NONE);
    else
        put_one(wire_bytes(m.ctx.blk.b), SNAP_NONE, SNAP_NONE, first_ldev(r));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/UNMAP");
}

int req_set_cli_param_setsnapshot_exchg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_EXCHG);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    put_name(b, S_NAME, r.name);
    // The given LDEV goes in the S-VOL field, with the P-VOL left as not given.
    put_one(b, SNAP_NONE, r.sel_form == 4 ? (uint16_t)r.mun : SNAP_NONE, first_ldev(r));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/EXCHG");
}

int req_set_cli_param_setsnapshot_rename(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_RENAME);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    put_name(b, S_NAME, r.name);
    // Form 6 finds the pair by P-VOL and MU#, form 18 sends a second group name and no pair entry,
    // and the rest name the S-VOL.
    if (r.sel_form == 6)
        put_one(b, first_ldev(r), (uint16_t)r.mun, SNAP_NONE);
    else if (r.sel_form == 18)
        put_name(b, S_NAME2, r.name2);
    else
        put_one(b, SNAP_NONE, SNAP_NONE, first_ldev(r));
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SETSNAPSHOT/RENAME");
}

int req_set_cli_param_setsnapshot_defrag(cfg_cmdblk_t *cb, const char *cmd, int op) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    set_frame(&m, r, OP_DEFRAG);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The operation comes from the parameter, not from the request; a value other than start or
    // stop sends 0.
    b[S_GARBAGE] = op == SNAP_OP_DELETE_GARBAGE ? GARBAGE_START : op == SNAP_OP_STOP_DELETING_GARBAGE ? GARBAGE_STOP : 0;
    put_one(b, first_ldev(r), SNAP_NONE, SNAP_NONE);
    return cfg_send(&m, &r, cmd,
                    op == SNAP_OP_DELETE_GARBAGE ? "SET_CLI_PARAM/SETSNAPSHOT/DEFRAG/DELGARBAGE"
                                                 : "SET_CLI_PARAM/SETSNAPSHOT/DEFRAG/STOPDELGARBAGE");
}
