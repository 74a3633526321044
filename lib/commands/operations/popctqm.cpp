// The consistency queue commission of the splits and deletes of CTQM
// groups: the units' queue states, order 8 to start a commission, the
// collected requests, the commit wait that designates the smallest marker
// every unit received (order 5), the release (order 6), and the currency
// check of the S-VOL-side splits.
#include "commands/operations/popctqm.h"


#include "access/ctgblk.h"
#include "commands/operations/popcommon.h"
#include "platform/klivdg.h"
#include "platform/procinfo.h"
#include "requests/ctqmreq.h"

using namespace pop;

namespace {

// The largest 32-bit value serves twice in ctqm_commit: as the start value of the search for the
// minimum, and as the marker that ends the wait once no unit reports a smaller one.
constexpr uint32_t NO_MARKER = 0xFFFFFFFFu;

// The helpers below choose ring, request and record by this one field, so it must keep its value
// throughout a commission.
bool local_side(const grpctx_t *g) { return g->ctqm_checked == 1; }
unit_node_t *ring(grpctx_t *g) { return local_side(g) ? &g->l_units : &g->r_units; }
const char *side_word(const grpctx_t *g) { return local_side(g) ? "local" : "remote"; }

// The operations whose states are read from the S-VOL side of the record;
// on the remote side their cascaded forms too.
bool svol_side_status(const grpctx_t *g) {
    const pop_code_t c = g->opt->op_code;
    return pop_in(c, {POP_DELETE_SVOL, POP_SPLIT_RP, POP_SPLIT_RS, POP_SPLIT_RB}) ||
           (!local_side(g) && pop_in(c, {POP_CASC_DELETE_SVOL, POP_CASC_SPLIT_RS, POP_CASC_SPLIT_RB}));
}
// Differs from svol_side_status by leaving out the two RB splits: their states are read from the
// S-VOL fields at the start, but the commit wait reads the other fields for them.
bool svol_side_commit(const grpctx_t *g) {
    const pop_code_t c = g->opt->op_code;
    return pop_in(c, {POP_DELETE_SVOL, POP_SPLIT_RP, POP_SPLIT_RS}) ||
           (!local_side(g) && pop_in(c, {POP_CASC_DELETE_SVOL, POP_CASC_SPLIT_RS}));
}
bool forced(const grpctx_t *g) {
    const pop_code_t c = g->opt->op_code;
    return pop_in(c, {POP_SPLIT_FORCED, POP_SPLIT_RW_FORCED}) ||
           (!local_side(g) && pop_in(c, {POP_CASC_SPLIT_FORCED, POP_CASC_SPLIT_RW_FORCED}));
}
bool is_delete(const grpctx_t *g) {
    const pop_code_t c = g->opt->op_code;
    return pop_in(c, {POP_DELETE, POP_DELETE_SVOL}) || (!local_side(g) && pop_in(c, {POP_CASC_DELETE, POP_CASC_DELETE_SVOL}));
}

int get_data(grpctx_t *g, int dev) { return local_side(g) ? req_getctqmdata(g, dev) : req_getctqmdata_remote(g, dev); }
// Decodes the reply held in the device record and sends nothing, so get_data must have run for the
// same device first.
void record_of(grpctx_t *g, int dev, ctqm_reply_t *r) {
    ctqm_decode(local_side(g) ? g->devs[dev].l_ctqm_data : g->devs[dev].r_ctqm_data, r);
}
int ctg_of(grpctx_t *g, int dev) { return local_side(g) ? g->devs[dev].l_ctg_id : g->devs[dev].r_ctg_id; }
int jnl_of(grpctx_t *g, int dev) { return local_side(g) ? g->devs[dev].l_jnl_id : g->devs[dev].r_jnl_id; }
// Returns a reference, so ctqm_read_status stores through it and the later steps read the same
// byte back.
uint8_t &bitmap_stat(grpctx_t *g, unit_node_t *n) { return local_side(g) ? n->l_bitmap_stat : n->r_bitmap_stat; }
uint8_t &commit_stat(grpctx_t *g, unit_node_t *n) { return local_side(g) ? n->l_commit_stat : n->r_commit_stat; }
int status_of(grpctx_t *g, int dev) { return local_side(g) ? g->devs[dev].l_status : g->devs[dev].r_status; }

// The device a node speaks for: the registered one, else the first of the
// group on the node's array.
int node_dev(grpctx_t *g, const unit_node_t *n) {
    if (n->rep_taken && n->dev_index >= 0) return n->dev_index;
    for (int i = 0; i < g->dev_count; i++) {
        const pairvol_t &pv = g->devs[i];
        if ((local_side(g) ? pv.l_serial : pv.r_serial) == n->serial) return i;
    }
    // With no serial number matching, device 0 stands in, so callers always get an index.
    return 0;
}

int order8(grpctx_t *g, int dev) { return local_side(g) ? req_setctqmorder_ord8(g, dev) : req_setctqmorder_ord8_remote(g, dev); }
int order6(grpctx_t *g, int dev) { return local_side(g) ? req_setctqmorder_ord6(g, dev) : req_setctqmorder_ord6_remote(g, dev); }
int order5(grpctx_t *g, int dev, uint32_t m) {
    return local_side(g) ? req_setctqmorder_ord5(g, dev, m) : req_setctqmorder_ord5_remote(g, dev, m);
}

}  // namespace

// Sets up what the later steps rely on: each unit's two state bytes, ctqm_state, and a cleared
// ctqm_count when no commit wait should follow.
int ctqm_read_status(grpctx_t *g) {
    unit_node_t *head = ring(g);
    const bool svol = svol_side_status(g);
    const char *side = side_word(g);
    int rc = 0;
    uint8_t or_bitmap = 0, or_commit = 0;
    for (unit_node_t *n = head->next; n != head; n = n->next) {
        // A unit without a registered device rules out the commit wait. Its state is still read,
        // through the device that node_dev picks.
        if (!n->rep_taken) {
            g->ctqm_count = 0;
            g->ctqm_state = 4;
        }
        const int dev = node_dev(g, n);
        // A failed read ends the loop, but the evaluation below still runs on the units read so
        // far; callers have to look at rc first.
        if ((rc = get_data(g, dev)) != 0) break;
        ctqm_reply_t r;
        record_of(g, dev, &r);
        const uint8_t x = svol ? r.three[1] : r.ctg_status;
        const uint8_t c = svol ? r.s_commission : r.commission;
        bitmap_stat(g, n) = x;
        commit_stat(g, n) = c;
        or_bitmap |= x;
        or_commit |= c;
        if (c == 0)
            log_printf(local_side(g) ? "%s:PROMOSTAT[Ser#:%d/CTG#:%d/JNLG#:%d] = %08x\n"
                                     : "%s:PROMOSTAT[Ser#:%d/CTG#:%d:JNLG#:%d] = %08x\n",
                       side, n->serial, ctg_of(g, dev), jnl_of(g, dev), c);
        if (x == 0) log_printf("%s:BITMAPSTAT[Ser#:%d/CTG#:%d/JNLG#:%d] = %08x\n", side, n->serial, ctg_of(g, dev), jnl_of(g, dev), x);
    }
    // The OR must be exactly 1. Units with 1 and 0 pass, 1 and 2 give 3 and fail, and so do zeros
    // alone. State 3 replaces a 4 set in the loop.
    if (or_commit != 1) {
        g->ctqm_count = 0;
        g->ctqm_state = 3;
    } else if (or_bitmap != 1) {
        // Values made up of the two lowest bits give state 1, anything higher gives state 2. For
        // example, 1 and 2 combine to 3 and state 1, while 1 and 8 combine to 9 and state 2.
        g->ctqm_state = (or_bitmap & ~3) ? 2 : 1;
    } else if (forced(g) && g->ctqm_state == 0 && head->next != head) {
        const pairvol_t &pv = g->devs[node_dev(g, head->next)];
        const uint8_t type = local_side(g) ? pv.l_ctg_flags : pv.r_ctg_flags;
        if ((type & TYPE_ASYNC) && !(pv.copy_kind & 1)) g->ctqm_state = 1;
    }
    return rc;
}

int ctqm_check_lock(grpctx_t *g) {
    // Only these splits and deletes ask for the lock data; the S-VOL-side operations return 0 at
    // once. Device 0 is asked on behalf of the group.
    if (!pop_in(g->opt->op_code, {POP_SPLIT_FORCED, POP_SPLIT, POP_SPLIT_RW, POP_DELETE, POP_SPLIT_PT, POP_SPLIT_RW_FORCED,
                                   POP_CASC_SPLIT_FORCED, POP_CASC_SPLIT, POP_CASC_SPLIT_RW, POP_CASC_DELETE,
                                   POP_CASC_SPLIT_RW_FORCED}))
        return 0;
    return local_side(g) ? req_getctqmdata_lk(g, 0) : req_getctqmdata_lk_remote(g, 0);
}

int ctqm_poll_sleep(int timeout) {
    // A timeout below 300, including 0 for no limit, polls with the short interval; 300 and above
    // use the long one.
    tm_sleep(timeout < 300 ? 1 : 10);
    return 0;
}

// Each round reads the units, takes the smallest received marker and designates it to them when it
// has grown, until that smallest value is NO_MARKER. Several early exits leave rc at 0 and tell
// their reason through ctqm_state.
int ctqm_commit(grpctx_t *g) {
    unit_node_t *head = ring(g);
    const bool local = local_side(g);
    const char *side = side_word(g);
    const bool svol = svol_side_commit(g);
    const pop_code_t code = g->opt->op_code;
    const int T = g->opt->timeout;
    tm_stamp_t sw;
    tm_stamp(&sw);
    const int S = tm_elapsed(&sw);
    // Starting smallest at 0 lets the loop begin, and designated staying 0 later shows that no
    // order 5 was sent.
    uint32_t smallest = 0, designated = 0;
    int rc = 0;
    struct {
        bool set = false;
        int serial = 0, ctg = 0, jnl = 0, x = 0;
    } odd;
    while (rc == 0 && smallest != NO_MARKER) {
        smallest = NO_MARKER;
        uint8_t or_commit = 0;
        bool stop = false;
        for (unit_node_t *n = head->next; n != head && rc == 0; n = n->next) {
            const int dev = node_dev(g, n);
            if ((rc = get_data(g, dev)) != 0) break;
            ctqm_reply_t r;
            record_of(g, dev, &r);
            const int x = svol ? r.three[1] : r.ctg_status;
            or_commit |= svol ? r.s_commission : r.commission;
            // State 2 is the normal one. The S-VOL-side operations also accept 1, and POP_SPLIT_PT
            // also accepts 8 and 10.
            const bool expected = x == 2 || (svol && x == 1) || (code == POP_SPLIT_PT && (x == 8 || x == 10));
            if (!expected) {
                // An unexpected state does not end the wait by itself. It raises ctqm_state to 5,
                // so that a unit reporting NO_MARKER then stops the loop; the last odd unit is
                // kept for the message.
                g->ctqm_state = 5;
                odd = {true, n->serial, ctg_of(g, dev), jnl_of(g, dev), x};
            }
            if (r.received < smallest) smallest = r.received;
            if (r.received == NO_MARKER && g->ctqm_state >= 2) stop = true;
        }
        // In state 1 a forced split does not wait for markers; this value makes the next line
        // leave the loop before any order 5.
        if (g->ctqm_state == 1 && forced(g)) smallest = NO_MARKER;
        if (stop || (smallest == NO_MARKER && g->ctqm_state == 1) || rc != 0) break;
        if (or_commit != 1) {
            if (!is_delete(g))
                log_printf("%s: a CTG/JNLG which cannot commit CTQM exists. : commissionstat=%x\n", side, or_commit);
            g->ctqm_state = 6;
            break;
        }
        // The designated marker only grows. If units received 0x30 and 0x2A, 0x2A goes to each of
        // them; when the next round shows 0x35 and 0x30, 0x30 follows.
        if (smallest > designated) {
            for (unit_node_t *n = head->next; n != head && rc == 0; n = n->next) rc = order5(g, node_dev(g, n), smallest);
            designated = smallest;
        }
        // This test comes after order 5 on purpose: the final NO_MARKER is larger than any earlier
        // marker and has to reach the units before the loop ends.
        if (smallest == NO_MARKER || rc != 0) break;
        ctqm_poll_sleep(T);
        // The limit counts from the start of the wait, and a timeout of 0 or less waits without
        // one. The log below uses the replies of the last round and sends no new reads.
        if (T > 0 && tm_elapsed(&sw) - S >= T) {
            rc = EX_EWSTOT;
            log_printf("smallestrcvctqm = %08x, designatedctqm = %08x\n", smallest, designated);
            for (unit_node_t *n = head->next; n != head; n = n->next) {
                const int dev = node_dev(g, n);
                ctqm_reply_t r;
                record_of(g, dev, &r);
                log_printf(local ? "[Ser#:%d/CTG#:%d/JNLG#:%d] SVOLRCVCTQM = %08x, SVOLDFWCTQM = %08x / COMMITTEDCTQM = %08x, "
                                   "LATESTCTQM = %08x\n"
                                 : "[Ser#:%d/CTG#:%d/JNLG#:%d] SVOLRCVCTQM = %08x, SVOLDFWCTQM = %08x /  COMMITTEDCTQM = "
                                   "%08x, LATESTCTQM = %08x\n",
                           n->serial, ctg_of(g, dev), jnl_of(g, dev), r.received, r.destaged, r.committed, r.latest);
            }
        }
    }
    if (g->ctqm_state == 5 && odd.set)
        log_printf("%s:Found a status except for NSUS(or NML for RVOL suspend/delete)[0x0%x] on SEQ#:%d CTG#:%d JNLG#:%d\n",
                   side, odd.x, odd.serial, odd.ctg, odd.jnl);
    // Without a single designation ctqm_count is cleared, yet 0 is returned, so a caller can tell
    // this case only from the context. Deletes and the listed splits skip the message.
    if (rc == 0 && designated == 0) {
        g->ctqm_count = 0;
        const bool quiet = pop_in(code, {POP_DELETE, POP_DELETE_SVOL, POP_SPLIT_PT, POP_SPLIT_RP, POP_SPLIT_RS, POP_SPLIT_RB}) ||
                           (!local && pop_in(code, {POP_CASC_DELETE, POP_CASC_DELETE_SVOL, POP_CASC_SPLIT_RS, POP_CASC_SPLIT_RB}));
        if (!quiet) log_printf("%s:no commissions. EX_VOLCUR will occur.: purgeflag = %d\n", side, g->ctqm_state);
    }
    return rc;
}

int ctqm_send_order6(grpctx_t *g) {
    unit_node_t *head = ring(g);
    int rc = 0;
    // The release goes to units that have a registered device and whose commission byte was 1 when
    // ctqm_read_status stored it; the byte is not read again here.
    for (unit_node_t *n = head->next; n != head && rc == 0; n = n->next)
        if (n->rep_taken && commit_stat(g, n) == 1) rc = order6(g, n->dev_index);
    return rc;
}

int ctqm_check_currency(grpctx_t *g) {
    unit_node_t *head = ring(g);
    if (head->next == head) return 0;
    // The units are read first and compared afterwards, so the comparison and the error listing
    // work on the same replies.
    for (unit_node_t *n = head->next; n != head; n = n->next)
        if (int rc = get_data(g, node_dev(g, n)); rc != 0) return rc;
    auto destaged = [&](unit_node_t *n) {
        ctqm_reply_t r;
        record_of(g, node_dev(g, n), &r);
        return r.destaged;
    };
    // The first unit is the reference, since one differing value is enough. Units at 0x40, 0x40
    // and 0x3F end with EX_VOLCUR and a listing of the three.
    const uint32_t ref = destaged(head->next);
    for (unit_node_t *n = head->next; n != head; n = n->next) {
        if (destaged(n) == ref) continue;
        log_printf("%s:Currency Error about CTQM occurs among the following RAIDs.\n", side_word(g));
        for (unit_node_t *m = head->next; m != head; m = m->next) {
            const int dev = node_dev(g, m);
            log_printf("SVOLDFWCTQM[Ser#:%d/CTG#:%d/JNLG#:%d] = %08x\n", m->serial, ctg_of(g, dev), jnl_of(g, dev), destaged(m));
        }
        return EX_VOLCUR;
    }
    return 0;
}

// The order is fixed: read the states, start the commission with order 8, send the collected
// requests, wait for the commit, release with order 6. The first failure skips the steps after it.
int ctqm_commission(grpctx_t *g, ctqm_cond_fn cond, ctqm_request_fn request, bool first_order8_only) {
    unit_node_t *head = ring(g);
    const pairopt_t *o = g->opt;
    g->ctqm_state = 0;
    int rc = ctqm_read_status(g);
    if (g->ctqm_count && rc == 0) rc = ctqm_check_lock(g);
    for (unit_node_t *n = head->next; n != head && rc == 0; n = n->next) {
        const int dev = node_dev(g, n);
        // With this selection, a remote copy in an asynchronous or consistency group ends the
        // order 8 loop; the requests below are still sent.
        if (o->sel_mode == 2) {
            const pairvol_t &pv = g->devs[dev];
            const uint8_t type = local_side(g) ? pv.l_ctg_flags : pv.r_ctg_flags;
            if (!(pv.copy_kind & 1) && (type & (TYPE_ASYNC | TYPE_CTG))) break;
        }
        if (n->rep_taken && cond(bitmap_stat(g, n), status_of(g, dev))) {
            rc = order8(g, dev);
            // With first_order8_only, one order 8 starts the commission, while the requests still
            // go to each unit that meets the condition.
            if (first_order8_only) break;
        }
    }
    // Cleared before the requests go out, because the flag was on while they were being collected.
    g->collect = 0;
    for (unit_node_t *n = head->next; n != head && rc == 0; n = n->next)
        if (n->rep_taken && cond(bitmap_stat(g, n), status_of(g, n->dev_index))) rc = request(g, n->dev_index);
    if (g->ctqm_count && rc == 0) rc = ctqm_commit(g);
    if (rc == 0) rc = ctqm_send_order6(g);
    return rc;
}

bool ctqm_wanted(const grpctx_t *g) {
    // The test for an empty group must stay ahead of the access to device 0, whose flag on the
    // current side decides for the group.
    if (!g->collect || (g->opt->flags & POPT_NOSEND) || g->dev_count == 0) return false;
    const pairvol_t &d0 = g->devs[0];
    return local_side(g) ? d0.l_ctqm : d0.r_ctqm;
}
