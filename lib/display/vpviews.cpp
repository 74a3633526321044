// The journal, consistency group, split-marker and pool views.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/ctgblk.h"
#include "access/getldev.h"
#include "access/jnlblk.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "display/vpshow.h"
#include "requests/grpctx.h"
#include "requests/pairrec.h"
#include "requests/poolline.h"

namespace {


// Prints one row of the journal, consistency group, split-marker or pool view for the chosen side
// of a pair. The row printers except pidb copy the entry to the heap, lift one side into a
// view_half_t and print fixed-width columns, with dashes of equal width where a value is absent.
// The half's blocks and split_marker refer to the copy, so the copy has to outlive it. pidb
// instead prepares an entry for the shared pool line printer. The exported functions only choose
// the side.
struct view_half_t {
    int32_t status, rawstatus, attr, serial, mu, ctg_id, split_time;
    uint8_t alt_status, masked, copy_rate, ap_plus1, pair_flags, jnl_id;
    wire_cref ldev_blk, jnl_blk, seq_blk, pool_blk, ctqm;
    int32_t pool_id;
    const char *split_marker;
};

// A field without an H line or an assignment of its own stays uninitialised. The mask flag and the
// ctqm data are set by hand because their members are named differently.
view_half_t half_of(const pairvol_t &p, bool r) {
    view_half_t h;
#define H(f) h.f = r ? p.r_##f : p.l_##f
    H(status); H(rawstatus); H(attr); H(serial); H(mu); H(ctg_id); H(split_time); H(alt_status);
    H(copy_rate); H(ap_plus1); H(pair_flags); H(jnl_id); H(ldev_blk); H(jnl_blk); H(seq_blk); H(pool_blk);
    H(pool_id); H(split_marker);
#undef H
    h.masked = r ? p.r_ldev_masked : p.l_ldev_masked;
    h.ctqm = r ? p.r_ctqm_data : p.l_ctqm_data;
    return h;
}

const char *status_text(const view_half_t &h) { return pair_status_name(h.rawstatus, h.alt_status); }

int jnl(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    jnlinfo_t j;
    jnlinfo_decode(h.jnl_blk, &j);
    // A journal with status 0 and an empty queue counts as unused: MU, group, marker and queue
    // count become dashes, while the status name, size and serial are still printed.
    if (j.status != 0 || j.qcnt != 0) {
        printf("%03d %2d ", h.jnl_id, h.mu);
        printf("%3d  %4s %3d  %3d    ", j.ctg, jnls_name(j.status), j.ap, j.use);
        printf("%08x %7d ", j.qmark, (int32_t)j.qcnt);
    } else {
        printf("%03d  - ", h.jnl_id);
        printf("  -  %4s   -    -    ", jnls_name(j.status));
        fputs("       -       - ", stdout);
    }
    printf("%10" PRIu64 "  %5d", j.dsz, h.serial);
    // These three columns change with the view, just as the last part of the journal heading in
    // print_display_header does.
    if (o->view == VIEW_JNLT)
        printf(" %3d %3d %3d", j.dow, j.pbw, j.apw);
    else
        printf((o->flags & DSPF_HEX) ? " %3d %5x" : " %3d %5d", j.num, j.ldev);
    if (o->flags & DSPF_EXT) {
        // Only a half with attr 1 has its ctqm reply decoded; the others get a dash in the same
        // nine columns.
        if (h.attr == 1) {
            ctqm_reply_t q;
            ctqm_decode(h.ctqm, &q);
            printf(" %08x", q.destaged);
        } else {
            fputs("        -", stdout);
        }
    }
    fputs("\n", stdout);
    return 0;
}

int ctg(const pairvol_t *pv, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    seqdata_head_t s;
    seqdata_rec_t e;
    seqdata_tail_t t;
    seqdata_decode_head(h.seq_blk, &s);
    // The block holds one chunk of records, so the group id is reduced to a place within it.
    // Adding the chunk size before the second modulo keeps a negative id in range: -1 picks the
    // last record.
    seqdata_chunk_rec(h.seq_blk, (h.ctg_id % SEQ_CHUNK_RECORDS + SEQ_CHUNK_RECORDS) % SEQ_CHUNK_RECORDS, &e);
    seqdata_decode_tail(h.seq_blk, &t);
    const bool pvol = h.attr == 0;
    printf("%03d  %5s %4s  ", h.ctg_id, vol_attr_name(h.attr), status_text(h));
    // AP is stored plus one, so 3 prints as 2 and 0 prints a dash. A half with an attr other than
    // 0 shows it only if flag 0x10 is set.
    if (pvol || (h.pair_flags & 0x10)) {
        if (h.ap_plus1) printf("%3d ", h.ap_plus1 - 1);
        else fputs("  - ", stdout);
    } else {
        fputs("  - ", stdout);
    }
    if (h.status == ST_PAIR) printf("%3d  ", h.copy_rate);
    else fputs("  -  ", stdout);
    const uint32_t qmark = s.current, emark = e.seq;
    // The side with attr 0 shows the marker from the block's head and how far this group's record
    // lags behind it; the other side shows only the record's own marker.
    if (pvol) {
        if (s.status == 1) printf("%08x ", qmark);
        else fputs("       - ", stdout);
        if (s.status == 1 && e.status == 1) {
            // The unsigned subtraction survives a wrap of the counter: a current marker of 2 and a
            // record at 0xFFFFFFFE give 4. A record ahead of the marker gives a negative number
            // and prints 0.
            int32_t d = (int32_t)(qmark - emark);
            printf("%8d  ", d > 0 ? d : 0);
        } else {
            fputs("       -  ", stdout);
        }
    } else {
        if (e.status == 1) printf("%08x        -  ", emark);
        else fputs("       -        -  ", stdout);
    }
    printf("%3d  %8d ", t.sf, h.serial);
    const uint8_t ifc = t.ifc;
    // Bit 0x80 opens all four columns and 0x40 means off. With 0x80 the P side prints ON and t.ot;
    // with 0xC0 it prints OFF and dashes t.ot, but nonzero t.ct and t.rt still appear.
    if (pvol && (ifc & 0x80)) printf("%3s ", (ifc & 0x40) ? "OFF" : "ON ");
    else printf("%3s ", "-  ");
    if ((ifc & 0x80) && !(ifc & 0x40)) printf("%3d  ", t.ot);
    else fputs("  -  ", stdout);
    if ((ifc & 0x80) && t.ct) printf("%3d  ", t.ct);
    else fputs("  -  ", stdout);
    if ((ifc & 0x80) && t.rt) printf("%3d\n", t.rt);
    else fputs("  -\n", stdout);
    return 0;
}

// Continues a line on which print_pairvol has already put the group and label, and ends it on each
// path.
int smk(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    printf(" %8d ", h.serial);
    if (h.masked || getldev_ldev_count(h.ldev_blk) == 0) {
        fputs("    -    -     -        - -\n", stdout);
        return 0;
    }
    printf((o->flags & DSPF_HEX) ? "%5x " : "%5d ", getldev_ldev_at(h.ldev_blk, 0));
    if (h.status != 0) printf("%5s %4s ", vol_attr_name(h.attr), status_text(h));
    else fputs("SMPL     - ", stdout);
    if (h.split_time) printf("%08x ", (uint32_t)h.split_time);
    else fputs("       - ", stdout);
    char marker[33];
    // The marker may fill all 32 bytes without a terminator, so it is copied into 33 bytes and
    // closed there before it is printed as a string.
    memcpy(marker, h.split_marker, 32);
    marker[32] = '\0';
    printf("%s\n", marker[0] ? marker : "-");
    return 0;
}

int pid(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    poolinfo_t p;
    poolinfo_decode(h.pool_blk, &p);
    printf("%03d  %4s %3d %6d   %10d   %10d  %8d %3d", h.pool_id, pols_name(p.status), p.use, (int32_t)p.sscnt,
           (int32_t)p.avail, (int32_t)p.cap, h.serial, p.num);
    printf((o->flags & DSPF_HEX) ? " %5x" : " %5d", p.ldev);
    // A high value of 0 counts as not set and prints a dash.
    if (p.high) printf(" %3d\n", p.high);
    else fputs("   -\n", stdout);
    return 0;
}

int pidb(const char *cmd_name, const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    if (remote) {
        // For the remote side its pool block and serial are moved into the local members of the
        // copy, while the pool id and the side flag are passed separately. The caller's entry is
        // not changed.
        copy->l_pool_blk = copy->r_pool_blk;
        copy->l_rsp_serial = copy->r_rsp_serial;
    }
    int rc = print_pool_line(cmd_name, copy.get(), remote ? copy->r_pool_id : copy->l_pool_id, o->flags, nullptr,
                             nullptr, remote ? 1 : 0, 0);
    // Only failures are passed on; a positive result becomes 0 like the other printers' success.
    return rc < 0 ? rc : 0;
}

}  // namespace

int print_jnl_local(const pairvol_t *pv, const dspopt_t *o) { return jnl(pv, o, false); }
int print_jnl_remote(const pairvol_t *pv, const dspopt_t *o) { return jnl(pv, o, true); }
int print_ctg_local(const pairvol_t *pv, const dspopt_t *) { return ctg(pv, false); }
int print_ctg_remote(const pairvol_t *pv, const dspopt_t *) { return ctg(pv, true); }
int print_smk_local(const pairvol_t *pv, const dspopt_t *o) { return smk(pv, o, false); }
int print_smk_remote(const pairvol_t *pv, const dspopt_t *o) { return smk(pv, o, true); }
int print_pid_local(const pairvol_t *pv, const dspopt_t *o) { return pid(pv, o, false); }
int print_pid_remote(const pairvol_t *pv, const dspopt_t *o) { return pid(pv, o, true); }
int print_pidb_local(const char *cmd_name, const pairvol_t *pv, const dspopt_t *o) {
    return pidb(cmd_name, pv, o, false);
}
int print_pidb_remote(const char *cmd_name, const pairvol_t *pv, const dspopt_t *o) {
    return pidb(cmd_name, pv, o, true);
}
