// GETCTGID: the request, its reply's CTG fields and bitmaps, the ID
// requests of one array and the group consistency checks of CTG IDs.
#include "requests/ctgreq.h"

#include <cstdlib>
#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "manager/reqframe.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"

namespace {

// The GETCTGID reply (command-block bytes).
constexpr int CR_RC_FOUND = 259, CR_RC_ID = 260, CR_RC_MAX = 261;   // remote copy
constexpr int CR_LC_FOUND = 270, CR_LC_ID = 271, CR_LC_MAX = 272;   // local copy
constexpr int CR_FLAGS = 273;                                        // bit 7: bitmaps reported
constexpr int CR_BITMAP = 280;                                       // IDs 0..255, 32 bytes
constexpr int CR_JNL_MAX = 313;
constexpr int CR_EXT_MAX = 468;                                      // 16 bits
constexpr int CR_EXT_BITMAP = 4;                                     // ID n at byte 4 + n / 8
constexpr int CR_LAST = CMDBLK_PAYLOAD - 1;                          // the last byte an array answers
constexpr uint8_t CR_HAS_BITMAP = 0x80;
constexpr int SMALL_IDS = 256;

constexpr uint8_t F_LDEV_ADDRESSED = 0x20, F_ASK_FREE = 0x02, DEVBYTE_NONE = 0xFF;
constexpr uint8_t CTG_ASYNC = 0x80, CTG_MEMBER = 0x01;

bool bit_set(const uint8_t *map, int n) { return bo::bit_msb(map, n); }

const char *cmd(const grpctx_t *g) { return g->cmd_name ? g->cmd_name : ""; }

// The pieces of the single-array requests' texts that differ by form and
// copy kind.
struct texts_t {
    const char *no_max;                       // what the array does not support
    const char *range_sep, *range_id, *range_max, *range_word;
    const char *all_word, *all_where;         // "All <word> has already been used<where>."
    const char *new_word, *biggest;           // "Cannot get a new <word>. The biggest <biggest> is"
    int all_used_rc;
};
// Indexed as TEXTS[remote][lrep]: the L_CMD row comes first, and in each row the remote copy
// precedes the local copy. range_sep is a field of its own because one of the four texts runs on
// directly after the colon.
const texts_t TEXTS[2][2] = {
    {
        // L_CMD, remote copy and local copy
        {"KLIVMAXCTGID is 0. Not supported KLIVCTGID.", " ", "CTGID", "KLIVMAXCTGID", "KLIVCTGID", "CTGID", " in WPT",
         "CTGID", "CTGID for KLIV", EX_ENXCTG},
        {"MAXLREPCTGID is 0. Not support LREPCTGID.", "", "CTGID", "MAXLREPCTGID", "LREPCTGID", "LREPCTGID", "",
         "LREPCTGID", "LREPCTGID", EX_ENOCTG},
    },
    {
        // R_CMD
        {"MAXCTGID is 0. Not supported KLIVAsync and JX.", " ", "CTGID", "MAXCTGID", "CTGID", "CTGID", " in WPT",
         "CTGID", "CTGID for KLIV", EX_ENXCTG},
        {"MAXCTGID is 0. Not support LREPCTGID.", " ", "LREPCTGID", "LREPMAXCTGID", "LREPCTGID", "CTGID", " in LREP",
         "LREPCTGID", "LREPCTGID", EX_ENOCTG},
    },
};

// Obtains a free CTG ID, or checks the one in o->ctgid, and stores the ID and the largest ID in
// the group's local or remote fields. An ID of -1 means not settled yet: once a call has stored
// one, calls for later devices return 0 without another request. The same 0 comes back with
// POPT_NOSEND, with neither fence 4 nor POPT_CTGFENCE, or while g->collect is set, so 0 alone does
// not prove that an ID was stored.
int getctgid(grpctx_t *g, int i, bool remote) {
    const pairopt_t *o = g->opt;
    int32_t &id = remote ? g->r_ctg_id : g->l_ctg_id;
    int32_t &max = remote ? g->r_ctg_max : g->l_ctg_max;
    if (id != -1 || (o->flags & POPT_NOSEND) || !(o->fence == 4 || (o->flags & POPT_CTGFENCE)) || g->collect) return 0;
    const pairvol_t &pv = g->devs[i];
    const bool lrep = pv.copy_kind & 1;
    const texts_t &t = TEXTS[remote][lrep];
    const char *form = remote ? "R_CMD" : "L_CMD";
    // The answer of one array cannot settle an ID for a group spread over several, so this ends
    // before anything is sent.
    if (pv.l_multi_dkc || pv.r_multi_dkc) {
        log_printf("[%s] %s(GETCTGID) ERROR : Group(%s) crossed Multiple DKC.\n", cmd(g), form, g->group_name);
        return EX_EXTCTG;
    }
    const bool given = o->flags & POPT_CTGID;
    uint8_t r[CMDBLK_SIZE];
    // The frame is built from device 0 whatever i is; devs[i] supplies the copy kind that selects
    // the reply fields and the texts. A free ID is asked for exactly when none was given.
    int rc = ctgid_exchange(g, 0, remote, !given, given, r);
    if (rc < 0) {
        log_printf("[%s] %s(GETCTGID) ERROR :rc = %d\n", cmd(g), form, rc);
        return rc;
    }
    const int largest = ctgr_largest(r, lrep);
    // This has to come before the range check: with a largest ID of 0, a given ID of 0 would
    // otherwise pass it.
    if (largest == 0) {
        log_printf("[%s] %s(GETCTGID) ERROR :%s\n", cmd(g), form, t.no_max);
        return EX_INVCMD;
    }
    if (given) {
        // Both ends of the range are valid: with a largest ID of 127, 127 is taken and 128 gives
        // EX_INVARG. max is stored even when the ID is refused.
        max = largest;
        if (o->ctgid >= 0 && o->ctgid <= largest) {
            id = o->ctgid;
            return 0;
        }
        log_printf("[%s] %s(GETCTGID) ERROR :%srequires '0 <= %s(%d) <= %s(%d)'.\n", cmd(g), form, t.range_sep,
                   t.range_id, o->ctgid, t.range_max, largest);
        msg_eprintf("%s: requires '0 <= %s <= %d'\n", cmd(g), t.range_word, largest);
        return EX_INVARG;
    }
    // The found byte is tested before the value 0xFF because 255 has two meanings: with the byte
    // set it is a usable ID, without it no ID is left.
    if (ctgr_found(r, lrep)) {
        id = ctgr_free_id(r, lrep);
        max = largest;
        return 0;
    }
    const int free_id = ctgr_free_id(r, lrep);
    if (free_id == 0xFF) {
        log_printf("[%s] %s(GETCTGID) ERROR : All %s has already been used%s.\n", cmd(g), form, t.all_word, t.all_where);
        return t.all_used_rc;
    }
    log_printf("[%s] %s(GETCTGID) ERROR : Cannot get a new %s. The biggest %s is %d.\n", cmd(g), form, t.new_word,
               t.biggest, free_id);
    return EX_ENOCTG;
}

// Compares one volume with a reference kept in the group. The first device with a non-zero status
// sets ctg_ref and ctg_ref_flags, and the local and remote checks share both, so they have to be
// -1 for a new reference to be taken.
int check_ctgid(grpctx_t *g, int i, bool remote) {
    const pairopt_t *o = g->opt;
    const pairvol_t &pv = g->devs[i];
    const int s = remote ? pv.r_status : pv.l_status;
    const int f = remote ? pv.r_ctg_flags : pv.l_ctg_flags;
    const int c = remote ? pv.r_ctg_id : pv.l_ctg_id;
    const int group_id = remote ? g->r_ctg_id : g->l_ctg_id;
    const int req = remote ? g->r_ctg_req : g->l_ctg_req;
    // The reference is the group's settled ID if there is one, else this volume's ID when either
    // flag is set, else the requested ID. With group ID -1, flags 0x81 and volume ID 5 it becomes
    // 5; with flags 0 it becomes req.
    if (g->ctg_ref == -1 && s != 0) g->ctg_ref = group_id != -1 ? group_id : (f & (CTG_ASYNC | CTG_MEMBER)) ? c : req;
    if (g->ctg_ref_flags == -1 && s != 0) g->ctg_ref_flags = f & (CTG_ASYNC | CTG_MEMBER);
    const bool resync = o->op_code == POP_RESYNC || (remote && o->op_code == POP_CASC_RESYNC);
    // A resync with POPT_FENCE compares just the async bit, so flags 0x81 pass against a reference
    // of 0x80. Otherwise the mask is 0x81 and the same pair gives EX_ENQVOL.
    const int mask = resync && (o->flags & POPT_FENCE) ? CTG_ASYNC : (CTG_ASYNC | CTG_MEMBER);
    const char *side = remote ? "remote" : "local";
    if (s != 0 && (f & mask) != (g->ctg_ref_flags & mask)) {
        log_printf("%s:[%s] Inconsist of volume type (%s) %s devname[%s]\n", side, cmd(g), ctg_type_word(pv.copy_kind),
                   remote ? "in" : "of", pv.dev_name);
        return EX_ENQVOL;
    }
    const uint32_t designated = POPT_FENCE | POPT_CTGID | POPT_CTGFENCE;
    // Takes effect when the three options are set together. Unlike the tests around it, this one
    // ignores the status and compares with the ID from the options, not with ctg_ref.
    if (resync && (o->flags & designated) == designated && !(pv.copy_kind & 1) && (f & CTG_MEMBER) && c != o->ctgid) {
        log_printf("%s:[%s] Inconsist of CTGID[%d] in devname[%s] with designated CTGID[%d]\n", side, cmd(g), c,
                   pv.dev_name, o->ctgid);
        return EX_ENQCTG;
    }
    // A volume with status 0 or with neither flag passes whatever its ID field holds.
    if (s != 0 && c != g->ctg_ref && (f & (CTG_ASYNC | CTG_MEMBER))) {
        log_printf("%s:[%s] Inconsist of CTGID[%d] in devname[%s] with %d\n", side, cmd(g), c, pv.dev_name,
                   g->ctg_ref);
        return EX_ENQCTG;
    }
    return 0;
}

}  // namespace

const char *ctg_type_word(int copy_kind) {
    return (copy_kind & 1) ? "with CTGID / with no CTGID" : "ASYNC/JX/SYNC-CTG/SYNC(no CTGID)";
}

int ctgr_found(const uint8_t *r, bool lrep) { return r[lrep ? CR_LC_FOUND : CR_RC_FOUND]; }
int ctgr_free_id(const uint8_t *r, bool lrep) { return r[lrep ? CR_LC_ID : CR_RC_ID]; }
int ctgr_largest(const uint8_t *r, bool lrep) { return r[lrep ? CR_LC_MAX : CR_RC_MAX]; }
bool ctgr_has_bitmap(const uint8_t *r) { return r[CR_FLAGS] & CR_HAS_BITMAP; }
int ctgr_largest_jnl(const uint8_t *r) { return r[CR_JNL_MAX]; }
int ctgr_largest_ext(const uint8_t *r) { return bo::get_be16(r + CR_EXT_MAX); }
const uint8_t *ctgr_small_bitmap(const uint8_t *r) { return r + CR_BITMAP; }

// Joins two separate parts of the reply: bytes 280 to 311 for IDs 0 to 255, then 96 bytes from
// byte 36, where ID 256 lies (4 + 256 / 8). Both are copied whatever len is; len limits what is
// printed and is cut to 128.
void ctgr_dump(const char *title, const uint8_t *r, int len) {
    uint8_t shown[CTGR_SMALL_LEN + CTGR_DUMP_EXT];
    memcpy(shown, r + CR_BITMAP, CTGR_SMALL_LEN);
    memcpy(shown + CTGR_SMALL_LEN, r + CR_EXT_BITMAP + SMALL_IDS / 8, CTGR_DUMP_EXT);
    if (len > (int)sizeof shown) len = (int)sizeof shown;
    dg_hexdump(1, title, shown, len);
}

// The bounds come before the bit test so that no byte outside the 32-byte map is read. The limit
// is the remote-copy largest ID, since no copy kind is passed in.
int ctgbm_free_small(const uint8_t *r, int n) {
    return n >= 0 && n < SMALL_IDS && n <= r[CR_RC_MAX] && !bit_set(r + CR_BITMAP, n) ? 1 : 0;
}

// A negative s starts at 0. The largest ID is a single byte, so the scan ends after 255 at the
// latest.
int ctgbm_next_small(const uint8_t *r, int s) {
    for (int n = s < 0 ? 0 : s; n <= r[CR_RC_MAX]; n++)
        if (ctgbm_free_small(r, n)) return n;
    return -1;
}

int ctgbm_free(const uint8_t *r, int n) {
    // A negative n takes this path too and comes back as 0.
    if (n < SMALL_IDS) return ctgbm_free_small(r, n);
    // The array names the range; its bitmap ends with the reply.
    if (n > ctgr_largest_ext(r) || CR_EXT_BITMAP + n / 8 > CR_LAST) return 0;
    return bit_set(r + CR_EXT_BITMAP, n) ? 0 : 1;
}

int ctgbm_next_large(const uint8_t *r, int s) {
    if (s < SMALL_IDS) return -1;
    const int last = ctgr_largest_ext(r);
    for (int n = s; n <= last; n++) {
        // Higher IDs lie still further on, so the first one past the reply ends the search.
        if (CR_EXT_BITMAP + n / 8 > CR_LAST) return -1;
        if (!bit_set(r + CR_EXT_BITMAP, n)) return n;
    }
    return -1;
}

// Builds the frame in lm or rm through the shared pointer c, sends it and copies the answer out.
// reply is written on success alone, so a caller must test the result before reading it.
int ctgid_exchange(grpctx_t *g, int d, bool remote, bool ask_free, bool given, uint8_t *reply) {
    const pairvol_t &pv = g->devs[d];
    pprc_cmd_t *c;
    lcmd_block_t lm;
    rcmd_block_t rm;
    if (remote) {
        rframe_init(&rm, g->group_name);
        c = &rm.ctx;
    } else {
        memset(&lm, 0, sizeof lm);
        c = &lm.ctx;
    }
    c->opcode = OP_GETLDEV;
    memcpy(c->devname, pv.dev_name, frame_name_len(pv.dev_name, sizeof pv.dev_name - 1));
    c->serial = remote ? pv.r_serial : pv.l_serial;
    c->port = remote ? pv.r_port : pv.l_port;
    c->targ = remote ? pv.r_target : pv.l_target;
    c->lun = remote ? pv.r_lun : pv.l_lun;
    c->mu = remote ? pv.r_mu : pv.l_mu;
    if (remote) c->ldev = bo::get_be16(wire_bytes(pv.r_ldev_blk) + GETLDEV_LDEVS);
    // Copy kind 1 with ask_free, for example, gives 0x01 | 0x20 | 0x02 = 0x23.
    c->flags = (uint8_t)(pv.copy_kind | F_LDEV_ADDRESSED | (ask_free ? F_ASK_FREE : 0));
    if (remote && given) c->slpr = (uint8_t)pv.r_slpr;
    c->fctbl = remote ? pv.r_fctbl : pv.l_fctbl;
    c->unit = remote ? pv.r_unit : pv.l_unit;
    c->raidtype = remote && given ? pv.r_raid_type : DEVBYTE_NONE;
    int rc = remote ? frame_exchange(&rm, R_CMD, RCMD_SIZE) : frame_exchange(&lm, L_CMD, LCMD_SIZE);
    if (rc < 0) return rc;
    // The exchange leaves the reply in the frame that carried the request, so c now points at the
    // answer.
    c->blk.b.store(reply, CMDBLK_SIZE);
    return 0;
}

int req_getctgid(grpctx_t *ctx, int i) { return getctgid(ctx, i, false); }
int req_getctgid_remote(grpctx_t *ctx, int i) { return getctgid(ctx, i, true); }
int check_local_ctgid(grpctx_t *ctx, int i) { return check_ctgid(ctx, i, false); }
int check_remote_ctgid(grpctx_t *ctx, int i) { return check_ctgid(ctx, i, true); }
