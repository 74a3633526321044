// CTG IDs from the arrays' bitmaps: one ID free on both arrays of a pair,
// on every array a group touches, or on the two arrays of a cascade hop;
// and the check of an ID given with -fg. The reply fields are read through
// the GETCTGID codec (ctgreq.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "access/klivpprc.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"

namespace {

// Settles the CTG ID of a group by asking the arrays which IDs are in use and how large an ID may
// be. The entry points fetch replies through ask(): those for two arrays pass both replies to
// choose(), while those for a whole group merge the replies of its units with gather() and pass
// the two merged maps to pick(). The result goes into l_ctg_id and r_ctg_id of the group context,
// where -1 means that no ID is set yet. checkctgid_fg() stands apart: it tests an ID designated
// for a resync and records it in ctg_fg.
constexpr int SMALL_IDS = 256, DUMP_AA = CTGR_SMALL_LEN + CTGR_DUMP_EXT;
constexpr uint8_t CTG_ASYNC = 0x80, CTG_MEMBER = 0x01;
constexpr uint32_t STARTCTG = 0x2;   // pairopt_t::flags2: -startctg given

const char *cmd(const grpctx_t *g) { return g->cmd_name ? g->cmd_name : ""; }

// A request is due: no ID yet, and a -fg or an asynchronous remote-copy
// operation.
bool due(const grpctx_t *g) {
    const pairopt_t *o = g->opt;
    // Once an ID is stored, the test fails, so a later call for another device of the same group
    // returns without asking the arrays again.
    return g->l_ctg_id == -1 && ((o->flags & POPT_CTGFENCE) || (o->copy_kind == 0 && o->fence == 4));
}

// The active-active create: -fg with fence never and a P-VOL journal.
bool active_active(const pairopt_t *o) {
    return (o->flags & POPT_CTGFENCE) && (o->flags & POPT_FENCE) && o->fence == 0 && (o->flags & POPT_JIDP);
}

// Only the presence of the variable counts, not its value. It turns off the in-use comparison of a
// designated ID in choose() and pick(); their range checks still apply.
bool unchecked() { return getenv("KLIVM_NO_CTGID_CHECK") != nullptr; }

// Lets -startctg through only together with -fg and without an explicit CTGID, since a start value
// has meaning only for a search. Its callers run it before due(), so a wrong combination is
// reported even when no ID is needed.
int startctg_refusal(const grpctx_t *g) {
    const pairopt_t *o = g->opt;
    if (!(o->flags2 & STARTCTG)) return 0;
    if (o->flags & POPT_CTGID) {
        msg_eprintf("%s: -%s option cannot be used with '-fg <fence> <CTGID>'.\n", cmd(g), "startctg");
        return EX_REQARG;
    }
    if (!(o->flags & POPT_CTGFENCE)) {
        msg_eprintf("%s: -%s option must be used with '-fg' option.\n", cmd(g), "startctg");
        return EX_REQARG;
    }
    return 0;
}

int start_of(const pairopt_t *o) { return (o->flags2 & STARTCTG) ? o->start_ctg : 0; }

// One array's reply (device d of group 'of'; the texts carry the command
// name of g): the exchange, its largest small ID and its bitmap. 0 with the
// reply, and *no_bitmap when the texts let a reply without bitmap fall
// back; else the result after its text.
struct ask_texts_t {
    const char *tag;         // what the texts name: "L_CMD(GETCTGIDFROMBITMAP)", ...
    const char *no_bitmap;   // how the text spells "supported"; null: a reply without bitmap falls back
};
int ask(const grpctx_t *g, grpctx_t *of, int d, bool remote, const ask_texts_t &t, uint8_t *reply, bool *no_bitmap) {
    *no_bitmap = false;
    int rc = ctgid_exchange(of, d, remote, true, false, reply);
    if (rc < 0) {
        log_printf("[%s] %s ERROR :rc = %d\n", cmd(g), t.tag, rc);
        return rc;
    }
    // A largest ID of 0 is taken as an array without CTG IDs, which is an error even for callers
    // that can fall back when just the bitmap is absent.
    if (ctgr_largest(reply, false) == 0) {
        log_printf("[%s] %s ERROR :MAXCTGID is 0. Not supported CTGID.\n", cmd(g), t.tag);
        return EX_INVCMD;
    }
    if (!ctgr_has_bitmap(reply)) {
        // The text doubles as the policy switch: with one, a missing bitmap is refused; with null,
        // the call returns 0 and sets *no_bitmap, which the caller must test before it uses the
        // bitmap.
        if (t.no_bitmap) {
            log_printf("[%s] %s ERROR :CTGID bitmap is not %s.\n", cmd(g), t.tag, t.no_bitmap);
            return EX_INVCMD;
        }
        *no_bitmap = true;
    }
    return 0;
}

// ---- Two arrays: the pair's, or a cascade hop's ----

struct choose_texts_t {
    const char *tag;                    // of the conflict and nothing-free texts
    const char *first, *second;         // the two arrays in the lines of the largest IDs
    const char *mwx_first;              // ... and in the line of the MWX largest IDs
    const char *dump_a, *dump_b;
};
const choose_texts_t PAIR_TEXTS = {"L_CMD(GETCTGIDFROMBITMAP)", "local", "remote", "", "local bitmap", "remote bitmap"};
const choose_texts_t CAS_TEXTS = {"L_CMD(GETCTGIDFROMCASBITMAP)", "R1", "R2", "R1 ", "Primary bitmap",
                                  "Secondary bitmap"};

// The ID of two replies (a takes the local role, b the remote one).
int choose(grpctx_t *g, const uint8_t *a, const uint8_t *b, bool journal, const choose_texts_t &t) {
    const pairopt_t *o = g->opt;
    const bool aa = active_active(o);
    int result = 0, id = -1;
    if (o->flags & POPT_CTGID) {
        id = g->l_ctg_id = g->r_ctg_id = o->ctgid;
        if (!unchecked()) {
            // The active-active create may use IDs from 256 up, so it tests with the lookup that
            // covers them; other requests use the small bitmap.
            const bool fa = aa ? ctgbm_free(a, id) : ctgbm_free_small(a, id);
            const bool fb = aa ? ctgbm_free(b, id) : ctgbm_free_small(b, id);
            // Only disagreement is refused: an ID free on one array and in use on the other gives
            // EX_ENOCTG, while one in the same state on both goes on to the range check.
            if (fa != fb) {
                log_printf("[%s] %s ERROR : Cannot use the designated CTGID(%d).\n", cmd(g), t.tag, id);
                result = EX_ENOCTG;
            }
        }
    } else {
        const int start = start_of(o);
        // Steps through the free IDs of a until one is free in b too. If a has 3, 7 and 9 free and
        // b has 7 and 9, n goes from 3 to 7 and stops there; a negative n means that a has no more
        // candidates.
        int n = ctgbm_next_small(a, start);
        while (n >= 0 && !ctgbm_free_small(b, n)) n = ctgbm_next_small(a, n + 1);
        if (n < 0 && aa) {
            // The large IDs are tried only after the small ones are exhausted. A start of 10
            // begins this second search at 256, a start of 300 begins it at 300.
            n = ctgbm_next_large(a, std::max(start, SMALL_IDS));
            while (n >= 0 && !ctgbm_free(b, n)) n = ctgbm_next_large(a, n + 1);
        }
        if (n >= 0) {
            id = g->l_ctg_id = g->r_ctg_id = n;
        } else {
            log_printf("[%s] %s ERROR : All CTGID has already been used.\n", cmd(g), t.tag);
            result = EX_ENOCTG;
        }
    }
    if (result == 0) {
        // The small-bitmap maximum is the default; the extended or journal maximum replaces it per
        // array, and only where the reply gives a nonzero one.
        int la = ctgr_largest(a, false), lb = ctgr_largest(b, false);
        const int ea = ctgr_largest_ext(a), eb = ctgr_largest_ext(b);
        if (aa) {
            if (ea) la = ea;
            if (eb) lb = eb;
        } else if (journal) {
            if (ctgr_largest_jnl(a)) la = ctgr_largest_jnl(a);
            if (ctgr_largest_jnl(b)) lb = ctgr_largest_jnl(b);
        }
        // The ID has to be valid on both arrays, so the smaller limit rules: 255 and 127 give 127.
        const int largest = std::min(la, lb);
        g->l_ctg_max = g->r_ctg_max = largest;
        // The search above does not look at the limit, so its result is tested here as well. With
        // a limit of 127 and 128 as the first ID free on both, the search case ends as nothing
        // free, whereas a designated 128 is an invalid argument.
        if (id < 0 || id > largest) {
            if (o->flags & POPT_CTGID) {
                const char *prefix = aa ? "MWX" : journal ? "JX" : "RQ";
                log_printf("[%s] L_CMD(GETCTGIDFROMBITMAP) ERROR : requires '0 <= CTGID(%d) <= %sMAXCTGID(%d)'.\n",
                           cmd(g), id, prefix, largest);
                log_printf("%s maxctgid:%d, %s maxctgid:%d\n", t.first, la, t.second, lb);
                if (aa) log_printf("%sMWX maxctgid:%d, %s MWX maxctgid:%d\n", t.mwx_first, ea, t.second, eb);
                msg_eprintf("%s: requires '0 <= %sCTGID <= %d'\n", cmd(g), prefix, largest);
                return EX_INVARG;
            }
            log_printf("[%s] L_CMD(GETCTGIDFROMBITMAP) ERROR : All CTGID has already been used.\n", cmd(g));
            result = EX_ENOCTG;
        }
    }
    // The bitmaps are dumped only for a conflict or an exhausted search, where they explain the
    // result; a designated ID out of range has already returned.
    if (result == EX_ENOCTG) {
        ctgr_dump(t.dump_a, a, aa ? DUMP_AA : CTGR_SMALL_LEN);
        ctgr_dump(t.dump_b, b, aa ? DUMP_AA : CTGR_SMALL_LEN);
    }
    return result;
}

// ---- Every unit of a group ----

bool small_bit(const uint8_t *map, int n) { return n >= 0 && n < SMALL_IDS && bo::bit_msb(map, n); }

// One pass over a unit ring: every representative device's reply ORed into
// map, its largest ID folded into g's running minimum.
int gather(grpctx_t *g, grpctx_t *of, unit_node_t *ring, bool remote, const ask_texts_t &t, uint8_t *map) {
    // The first device of the group decides for the whole pass whether journal maxima apply, and
    // both of its sides must be in journal mode.
    const bool journal = of->dev_count > 0 && of->devs[0].l_jnl_mode && of->devs[0].r_jnl_mode;
    // The head is only an anchor and is not asked itself. A null link ends the walk just as the
    // return to the head does.
    for (unit_node_t *n = ring->next; n && n != ring; n = n->next) {
        if (n->dev_index < 0 || n->dev_index >= of->dev_count) continue;
        uint8_t reply[CMDBLK_SIZE];
        bool no_bitmap;
        if (int rc = ask(g, of, n->dev_index, remote, t, reply, &no_bitmap)) return rc;
        const uint8_t *small = ctgr_small_bitmap(reply);
        // A bit ends up set when at least one unit uses the ID. For example 0x80 from one unit and
        // 0x01 from another merge to 0x81, which marks IDs 0 and 7 as in use.
        for (int k = 0; k < CTGR_SMALL_LEN; k++) map[k] |= small[k];
        const int v = journal && ctgr_largest_jnl(reply) ? ctgr_largest_jnl(reply) : ctgr_largest(reply, false);
        // The minimum is kept in g even when the devices belong to another group, so two passes
        // share it. From -1, replies of 255, 127 and 255 leave 127; the caller must reset it to -1
        // before the first pass.
        if (g->l_ctg_max == -1 || g->l_ctg_max > v) g->l_ctg_max = v;
    }
    return 0;
}

struct all_texts_t {
    const char *tag;   // "L_CMD(GETCTGIDFROMALLBITMAP)" or "R_CMD(GETCTGIDFROMCASALLBITMAP)"
    const char *dump_a, *dump_b;
};

// The ID of the merged bitmaps (a: the first pass, b: the second).
int pick(grpctx_t *g, const uint8_t *a, const uint8_t *b, bool journal, const all_texts_t &t) {
    const pairopt_t *o = g->opt;
    // Still -1 when neither pass reached a unit; then a designated ID is out of range and the
    // search loop does not run at all.
    const int largest = g->l_ctg_max;
    bool failed = false;
    if (o->flags & POPT_CTGID) {
        const int id = g->l_ctg_id = g->r_ctg_id = o->ctgid;
        if (id < 0 || id > largest) {
            const char *word = journal ? "JX" : "KLIV";
            log_printf("[%s] %s ERROR : requires '0 <= CTGID(%d) <= %sMAXCTGID(%d)'.\n", cmd(g), t.tag, id, word, largest);
            msg_eprintf("%s: requires '0 <= %sCTGID <= %d'\n", cmd(g), word, largest);
            return EX_INVARG;
        }
        // As in choose(), the ID is refused when it is in use on one side only. Here a side is a
        // merged map, so use by a single unit is enough to mark it.
        if (!unchecked() && small_bit(a, id) != small_bit(b, id)) {
            log_printf("[%s] %s ERROR : Cannot use the designated CTGID(%d).\n", cmd(g), t.tag, id);
            failed = true;
        }
    } else {
        int found = -1;
        // Unlike the search in choose(), this one stops at the limit itself, and at the 256 IDs a
        // merged map holds. From a start of 10, with 10 used in a and 11 used in b, it finds 12.
        for (int n = start_of(o); n <= largest && n < SMALL_IDS; n++)
            if (!small_bit(a, n) && !small_bit(b, n)) {
                found = n;
                break;
            }
        // A failed search stores -1, which due() reads as no ID yet.
        g->l_ctg_id = g->r_ctg_id = found;
        if (found < 0) {
            log_printf("[%s] %s ERROR : No CTGID which is free on all DKCs exists.\n", cmd(g), t.tag);
            failed = true;
        }
    }
    if (!failed) return 0;
    dg_hexdump(1, t.dump_a, a, CTGR_SMALL_LEN);
    dg_hexdump(1, t.dump_b, b, CTGR_SMALL_LEN);
    return EX_ENOCTG;
}

}  // namespace

int getctgid_frombitmap(grpctx_t *g, int i, int fallback) {
    if (g->collect || !due(g)) return 0;
    const pairvol_t &pv = g->devs[i];
    // Only the arrays of device 0 are asked below, and their answer stands for the whole group, so
    // a group spread over several arrays cannot be served here.
    if (pv.l_multi_dkc || pv.r_multi_dkc) {
        log_printf("[%s] L_CMD(GETCTGIDFROMBITMAP) ERROR : Group(%s) crossed Multiple DKC.\n", cmd(g), g->group_name);
        return EX_EXTCTG;
    }
    static const ask_texts_t local = {"L_CMD(GETCTGIDFROMBITMAP)", nullptr};
    static const ask_texts_t remote = {"R_CMD(GETCTGIDFROMBITMAP)", nullptr};
    uint8_t a[CMDBLK_SIZE], b[CMDBLK_SIZE];
    bool no_bitmap;
    if (int rc = ask(g, g, 0, false, local, a, &no_bitmap)) return rc;
    // Without a bitmap there is nothing to compare, so the array is left to give an ID through
    // GETCTGID; the fallback argument selects the remote or the local form. If the local reply
    // already lacks the bitmap, the remote array is not asked.
    if (no_bitmap) return fallback ? req_getctgid_remote(g, i) : req_getctgid(g, i);
    if (int rc = ask(g, g, 0, true, remote, b, &no_bitmap)) return rc;
    if (no_bitmap) return fallback ? req_getctgid_remote(g, i) : req_getctgid(g, i);
    return choose(g, a, b, pv.l_jnl_mode && pv.r_jnl_mode, PAIR_TEXTS);
}

int getctgid_fromcasbitmap(grpctx_t *g, grpctx_t *cas, int i) {
    if (int rc = startctg_refusal(g)) return rc;
    if (g->collect || !due(g)) return 0;
    const pairvol_t &pv = g->devs[i];
    if (pv.l_multi_dkc || pv.r_multi_dkc) {
        log_printf("[%s] L_CMD(GETCTGIDFROMCASBITMAP) ERROR : Group(%s) crossed Multiple DKC.\n", cmd(g),
                   pv.r_pair_group);
        return EX_EXTCTG;
    }
    static const ask_texts_t primary = {"Primary:R_CMD(GETCTGIDFROMCASBITMAP)", nullptr};
    static const ask_texts_t secondary = {"Secondary:R_CMD(CAS GETCTGIDFROMCASBITMAP)", nullptr};
    uint8_t a[CMDBLK_SIZE], b[CMDBLK_SIZE];
    bool no_bitmap;
    // The hop runs from the remote array of g to the remote array of cas, so the first reply takes
    // the local role in choose() although it comes from a remote command.
    if (int rc = ask(g, g, 0, true, primary, a, &no_bitmap)) return rc;
    if (no_bitmap) return req_getctgid_remote(g, i);
    // The next request addresses device 0 of cas, so an empty cascade group has to take the
    // fallback before it.
    if (cas->dev_count < 1) return req_getctgid_remote(g, i);
    if (int rc = ask(g, cas, 0, true, secondary, b, &no_bitmap)) return rc;
    if (no_bitmap) return req_getctgid_remote(g, i);
    // The cascade group may have fewer devices than g; the bound is tested before its entry i is
    // read, and a device without a counterpart counts as not in journal mode.
    const bool journal = pv.r_jnl_mode && i < cas->dev_count && cas->devs[i].r_jnl_mode;
    return choose(g, a, b, journal, CAS_TEXTS);
}

int getctgid_fromallbitmap(grpctx_t *g) {
    if (int rc = startctg_refusal(g)) return rc;
    if (!due(g)) return 0;
    // These texts are set, so one unit without a bitmap fails the whole request: a merged map that
    // lacked a unit could offer an ID in use there.
    static const ask_texts_t local = {"L_CMD(GETCTGIDFROMALLBITMAP)", "suppored"};
    static const ask_texts_t remote = {"R_CMD(GETCTGIDFROMALLBITMAP)", "suppored"};
    static const all_texts_t texts = {"L_CMD(GETCTGIDFROMALLBITMAP)", "local bitmaps", "remote bitmaps"};
    uint8_t a[CTGR_SMALL_LEN] = {}, b[CTGR_SMALL_LEN] = {};
    // Starts the shared minimum afresh, since gather() would otherwise keep a smaller limit left
    // from earlier; the second pass must not reset it.
    g->l_ctg_max = -1;
    if (int rc = gather(g, g, &g->l_units, false, local, a)) return rc;
    if (int rc = gather(g, g, &g->r_units, true, remote, b)) return rc;
    const bool journal = g->dev_count > 0 && g->devs[0].l_jnl_mode && g->devs[0].r_jnl_mode;
    return pick(g, a, b, journal, texts);
}

int getctgid_casallbitmap(grpctx_t *g, grpctx_t *cas) {
    if (!due(g)) return 0;
    static const ask_texts_t cascade = {"R_CMD(CAS GETCTGIDCASALLBITMAP)", "suppored"};
    static const ask_texts_t remote = {"R_CMD(GETCTGIDCASALLBITMAP)", "suppored"};
    static const all_texts_t texts = {"R_CMD(GETCTGIDFROMCASALLBITMAP)", "cascade remote bitmaps", "remote bitmaps"};
    uint8_t a[CTGR_SMALL_LEN] = {}, b[CTGR_SMALL_LEN] = {};
    g->l_ctg_max = -1;
    // The two sides are the remote units of the cascade group and those of g; the local units of g
    // are not asked.
    if (int rc = gather(g, cas, &cas->r_units, true, cascade, a)) return rc;
    if (int rc = gather(g, g, &g->r_units, true, remote, b)) return rc;
    const bool journal = g->dev_count > 0 && g->devs[0].l_jnl_mode && g->devs[0].r_jnl_mode;
    return pick(g, a, b, journal, texts);
}

int checkctgid_fg(grpctx_t *g, int i) {
    const pairopt_t *o = g->opt;
    const uint32_t needed = POPT_FENCE | POPT_CTGFENCE | POPT_CTGID;
    const bool cascade = o->op_code == POP_CASC_RESYNC;
    // Runs for a plain or cascaded resync that gives fence, -fg and CTGID together. A ctg_fg other
    // than -1 shows that an earlier call has already recorded the ID, so the group is checked once
    // and not per device.
    if (g->ctg_fg != -1 || !(o->op_code == POP_RESYNC || cascade) || (o->flags & needed) != needed) return 0;
    const pairvol_t &pv = g->devs[i];
    const bool lrep = pv.copy_kind & 1, local_only = o->flags & POPT_LOCAL;
    // A cascaded resync does not ask the local array, so a local side spread over several arrays
    // does not matter to it.
    if ((pv.l_multi_dkc && !cascade) || pv.r_multi_dkc) {
        log_printf("[%s] L_CMD(GETCTGID) ERROR : Group(%s) crossed Multiple DKC.\n", cmd(g), g->group_name);
        return EX_EXTCTG;
    }
    int existing = -1;
    uint8_t a[CMDBLK_SIZE] = {}, b[CMDBLK_SIZE] = {};   // a reply not asked for counts as all zero
    bool no_bitmap;
    if (!cascade) {
        // With a sel_mode other than 1 the ID recorded for the group counts; with 1 it is that of
        // this device, taken only if the volume is a member of a consistency group.
        if (o->sel_mode != 1) existing = g->l_ctg_req;
        else if (!lrep && (pv.l_ctg_flags & CTG_MEMBER)) existing = pv.l_ctg_id;
        static const ask_texts_t local = {"L_CMD(GETCTGID)", "supported"};
        if (int rc = ask(g, g, 0, false, local, a, &no_bitmap)) return rc;
    }
    if (!local_only) {
        // Replaces what the local side gave, except that with sel_mode 1 a remote volume outside a
        // consistency group leaves the local value standing.
        if (o->sel_mode != 1) existing = g->r_ctg_req;
        else if (!lrep && (pv.r_ctg_flags & CTG_MEMBER)) existing = pv.r_ctg_id;
        static const ask_texts_t remote = {"R_CMD(GETCTGID)", "supported"};
        if (int rc = ask(g, g, 0, true, remote, b, &no_bitmap)) return rc;
    }
    // Recorded only after the needed replies have arrived, so a failed exchange leaves ctg_fg at
    // -1 and a later call asks again.
    const int id = g->ctg_fg = o->ctgid;

    // The largest usable ID.
    const bool aa = pv.l_mwx_attr || pv.r_mwx_attr;
    const int sa = ctgr_largest(a, false), sb = ctgr_largest(b, false);
    int la, lb;
    if (aa) {
        la = ctgr_largest_ext(a) ? ctgr_largest_ext(a) : sa;
        lb = ctgr_largest_ext(b) ? ctgr_largest_ext(b) : sb;
        // A side that was not asked has a limit of 0, which would win the minimum below and refuse
        // nearly all IDs. It borrows the other side's limit instead: 0 and 1023 become 1023 and
        // 1023.
        if (!la) la = lb;
        if (!lb) lb = la;
    } else {
        // The same borrowing for the small maxima, done before the journal maximum of an
        // asynchronous volume may replace either one.
        const int ba = sa ? sa : sb, bb = sb ? sb : sa;
        la = ctgr_largest_jnl(a) && (pv.l_ctg_flags & CTG_ASYNC) ? ctgr_largest_jnl(a) : ba;
        lb = ctgr_largest_jnl(b) && (pv.r_ctg_flags & CTG_ASYNC) ? ctgr_largest_jnl(b) : bb;
    }
    const int largest = std::min(la, lb);
    if (id < 0 || id > largest) {
        const char *prefix = aa ? "MWX" : ((pv.l_ctg_flags | pv.r_ctg_flags) & CTG_ASYNC) ? "JX" : "RQ";
        log_printf("[%s] L_CMD(CHECKCTGIDFG) ERROR : requires '0 <= CTGID(%d) <= %sMAXCTGID(%d)'.\n", cmd(g), id, prefix,
                   largest);
        msg_eprintf("%s: requires '0 <= %sCTGID <= %d'\n", cmd(g), prefix, largest);
        return EX_INVARG;
    }
    if (existing != -1 && existing != id) {
        log_printf("[%s] L_CMD(CHECKCTGIDFG) ERROR : A different CTGID(%d) is used in the group. (designated CTGID:%d)\n",
                   cmd(g), existing, id);
        return EX_ENQCTG;
    }
    // The in-use test applies only when the group has no ID so far. If it already holds the
    // designated one, that ID is expected to be marked as used, by the group itself.
    if (existing == -1) {
        bool ok = true;
        if (id < SMALL_IDS) {
            // Only the arrays that were asked are tested, because the zeroed block of the other
            // one is no statement about its IDs.
            if (!cascade) ok = ok && ctgbm_free_small(a, id);
            if (!local_only) ok = ok && ctgbm_free_small(b, id);
        } else {
            // A nonzero extended maximum shows that the reply covers IDs from 256 up, so the wide
            // lookup is used only on such replies.
            const bool ea = ctgr_largest_ext(a) != 0, eb = ctgr_largest_ext(b) != 0;
            if (ea && local_only) ok = ctgbm_free(a, id);
            else if (eb && cascade) ok = ctgbm_free(b, id);
            else if (ea && eb) ok = ctgbm_free(a, id) && ctgbm_free(b, id);
        }
        if (!ok) {
            msg_eprintf("%s: designated CTGID(%d) is already used.\n", cmd(g), id);
            log_printf("[%s] L_CMD(CHECKCTGIDFG) ERROR : designated CTGID(%d) is already used.\n", cmd(g), id);
            int na = ctgr_largest_ext(a) ? DUMP_AA : CTGR_SMALL_LEN, nb = ctgr_largest_ext(b) ? DUMP_AA : CTGR_SMALL_LEN;
            // When both replies are dumped, both are cut to the shorter length, so that the two
            // dumps cover the same range of IDs.
            if (!cascade && !local_only) na = nb = std::min(na, nb);
            if (!cascade) ctgr_dump("local bitmap", a, na);
            if (!local_only) ctgr_dump("remote bitmap", b, nb);
            return EX_INVARG;
        }
    }
    return 0;
}
