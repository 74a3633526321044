// The journal, consistency group, split-marker and pool views.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/getldev.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "platform/byteorder.h"
#include "requests/grpctx.h"
#include "requests/pairrec.h"
#include "requests/poolline.h"
#include "vpshow.h"

namespace {

// Journal block (GETJNLGINFO reply).
constexpr int J_STATUS = 0, J_AP = 3, J_CTG = 4, J_USE = 7, J_DOW = 8, J_PBW = 10, J_QMARK = 12, J_APW = 16,
              J_QCNT = 20, J_DSZ = 42, J_NUM = 48, J_LDEV = 52;
// Sequence data (GETSEQDATA reply).
constexpr int S_QVALID = 1, S_QMARK = 3, S_ENTRIES = 7, S_ENTRY = 6, S_EVALID = 0, S_EMARK = 2, S_IFC = 398, S_OT = 399, S_CT = 401,
              S_RT = 402, S_SF = 403;
// Pool block (GETPOOLINFO reply, format 2).
constexpr int P_STATUS = 0, P_HIGH = 6, P_USE = 7, P_SSCNT = 20, P_AVAIL = 28, P_CAP = 44, P_NUM = 50,
              P_LDEV = 52;
// CTQM value of the journal view.
constexpr int CTQM_VALUE = 398;

// One side of a pair under names without l_ or r_, so each view is written once for both sides.
// The pointers are borrowed from the pairvol_t that half_of() was given, so that record must
// outlive the half.
struct view_half_t {
    int32_t status, rawstatus, attr, serial, mu, ctg_id, split_time;
    uint8_t alt_status, masked, copy_rate, ap_plus1, pair_flags, jnl_id;
    const uint8_t *ldev_blk, *jnl_blk, *seq_blk, *pool_blk, *ctqm;
    int32_t pool_id;
    const char *split_marker;
};

// Picks the side at run time: r true takes the r_ fields, false the l_ fields.
view_half_t half_of(const pairvol_t &p, bool r) {
    view_half_t h;
// Pastes the prefix onto the field name, so H(mu) becomes h.mu = r ? p.r_mu : p.l_mu. It works
// only for fields named alike here and in pairvol_t.
#define H(f) h.f = r ? p.r_##f : p.l_##f
    H(status); H(rawstatus); H(attr); H(serial); H(mu); H(ctg_id); H(split_time); H(alt_status);
    H(copy_rate); H(ap_plus1); H(pair_flags); H(jnl_id); H(ldev_blk); H(jnl_blk); H(seq_blk); H(pool_blk);
    H(pool_id); H(split_marker);
#undef H
    // These two are set by hand because their names in pairvol_t differ from the ones here.
    h.masked = r ? p.r_ldev_masked : p.l_ldev_masked;
    h.ctqm = r ? p.r_ctqm_data : p.l_ctqm_data;
    return h;
}

// The text comes from rawstatus and alt_status, while the views choose their columns by status.
const char *status_text(const view_half_t &h) { return pair_status_name(h.rawstatus, h.alt_status); }

int jnl(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    const uint8_t *j = h.jnl_blk;
    uint32_t qcnt = bo::get_be32(j + J_QCNT);
    // Either a nonzero status or a nonzero count gives the full row: status 0 with a count of 5
    // still prints numbers. Only when both are zero do dashes stand in.
    if (j[J_STATUS] != 0 || qcnt != 0) {
        printf("%03d %2d ", h.jnl_id, h.mu);
        printf("%3d  %4s %3d  %3d    ", j[J_CTG], jnls_name(j[J_STATUS]), j[J_AP], j[J_USE]);
        printf("%08x %7d ", bo::get_be32(j + J_QMARK), (int32_t)qcnt);
    } else {
        // The dashes fill the same widths as the numeric branch, so a change to one format needs
        // the same change in the other.
        printf("%03d  - ", h.jnl_id);
        printf("  -  %4s   -    -    ", jnls_name(j[J_STATUS]));
        fputs("       -       - ", stdout);
    }
    printf("%10" PRIu64 "  %5d", bo::get_be48(j + J_DSZ), h.serial);
    // VIEW_JNLT puts three 16-bit values where the other view has the count and the device number,
    // so DSPF_HEX has no effect on it.
    if (o->view == VIEW_JNLT)
        printf(" %3d %3d %3d", bo::get_be16(j + J_DOW), bo::get_be16(j + J_PBW), bo::get_be16(j + J_APW));
    else
        printf((o->flags & DSPF_HEX) ? " %3d %5x" : " %3d %5d", j[J_NUM], bo::get_be16(j + J_LDEV));
    if (o->flags & DSPF_EXT) {
        if (h.attr == 1) printf(" %08x", bo::get_be32(h.ctqm + CTQM_VALUE));
        else fputs("        -", stdout);
    }
    fputs("\n", stdout);
    return 0;
}

int ctg(const pairvol_t *pv, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    const uint8_t *s = h.seq_blk;
    // The remainder is made non-negative before it indexes the 64 entries: ctg_id 70 gives entry 6
    // at offset 43, and -1 gives entry 63 at offset 385. The last entry thus ends at 391, before
    // S_IFC.
    const uint8_t *e = s + S_ENTRIES + ((h.ctg_id % 64 + 64) % 64) * S_ENTRY;
    const bool pvol = h.attr == 0;
    printf("%03d  %5s %4s  ", h.ctg_id, vol_attr_name(h.attr), status_text(h));
    if (pvol || (h.pair_flags & 0x10)) {
        // The stored value is one higher than the printed one, which leaves 0 free to mean none: 1
        // prints as 0.
        if (h.ap_plus1) printf("%3d ", h.ap_plus1 - 1);
        else fputs("  - ", stdout);
    } else {
        fputs("  - ", stdout);
    }
    if (h.status == ST_PAIR) printf("%3d  ", h.copy_rate);
    else fputs("  -  ", stdout);
    uint32_t qmark = bo::get_be32(s + S_QMARK), emark = bo::get_be32(e + S_EMARK);
    if (pvol) {
        if (s[S_QVALID] == 1) printf("%08x ", qmark);
        else fputs("       - ", stdout);
        if (s[S_QVALID] == 1 && e[S_EVALID] == 1) {
            // The subtraction is unsigned and then read as signed, so it survives a wrap of the
            // marks: 0x00000002 less 0xfffffffe gives 4. An entry mark ahead of qmark gives a
            // negative difference, shown as 0.
            int32_t d = (int32_t)(qmark - emark);
            printf("%8d  ", d > 0 ? d : 0);
        } else {
            fputs("       -  ", stdout);
        }
    } else {
        // This side shows the entry's own mark and never a difference.
        if (e[S_EVALID] == 1) printf("%08x        -  ", emark);
        else fputs("       -        -  ", stdout);
    }
    printf("%3d  %8d ", s[S_SF], h.serial);
    // Bit 0x80 opens the four columns that follow, and 0x40 turns the first to OFF. With 0xc0 a
    // P-VOL row reads OFF, the S_OT column is a dash, and S_CT and S_RT still print when nonzero.
    const uint8_t ifc = s[S_IFC];
    if (pvol && (ifc & 0x80)) printf("%3s ", (ifc & 0x40) ? "OFF" : "ON ");
    else printf("%3s ", "-  ");
    if ((ifc & 0x80) && !(ifc & 0x40)) printf("%3d  ", bo::get_be16(s + S_OT));
    else fputs("  -  ", stdout);
    if ((ifc & 0x80) && s[S_CT]) printf("%3d  ", s[S_CT]);
    else fputs("  -  ", stdout);
    if ((ifc & 0x80) && s[S_RT]) printf("%3d\n", s[S_RT]);
    else fputs("  -\n", stdout);
    return 0;
}

int smk(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    printf(" %8d ", h.serial);
    // Leaves before the device number is decoded, since a masked side or a block starting with a
    // zero 16-bit value has none to show.
    if (h.masked || bo::get_be16(h.ldev_blk) == 0) {
        fputs("    -    -     -        - -\n", stdout);
        return 0;
    }
    printf((o->flags & DSPF_HEX) ? "%5x " : "%5d ", getldev_ldev_at(h.ldev_blk, 0));
    if (h.status != 0) printf("%5s %4s ", vol_attr_name(h.attr), status_text(h));
    else fputs("SMPL     - ", stdout);
    if (h.split_time) printf("%08x ", (uint32_t)h.split_time);
    else fputs("       - ", stdout);
    // The marker is taken as 32 bytes that need not end in a null, so the 33rd byte ends the
    // string for printf. An empty marker prints as a dash.
    char marker[33];
    memcpy(marker, h.split_marker, 32);
    marker[32] = '\0';
    printf("%s\n", marker[0] ? marker : "-");
    return 0;
}

int pid(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    view_half_t h = half_of(*copy, remote);
    const uint8_t *p = h.pool_blk;
    printf("%03d  %4s %3d %6d   %10d   %10d  %8d %3d", h.pool_id, pols_name(p[P_STATUS]), p[P_USE],
           (int32_t)bo::get_be32(p + P_SSCNT), (int32_t)bo::get_be32(p + P_AVAIL), (int32_t)bo::get_be32(p + P_CAP), h.serial,
           bo::get_be16(p + P_NUM));
    printf((o->flags & DSPF_HEX) ? " %5x" : " %5d", bo::get_be16(p + P_LDEV));
    // Zero is shown as a dash, not as a number.
    if (p[P_HIGH]) printf(" %3d\n", p[P_HIGH]);
    else fputs("   -\n", stdout);
    return 0;
}

// Unlike the other views, this one leaves the row to print_pool_line() and can fail.
int pidb(const char *cmd_name, const pairvol_t *pv, const dspopt_t *o, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*pv);
    if (remote) {
        // The remote block and serial replace the local ones before the record is handed over.
        // This is done on the copy, so the caller's record stays as it was.
        memcpy(copy->l_pool_blk, copy->r_pool_blk, sizeof copy->l_pool_blk);
        copy->l_rsp_serial = copy->r_rsp_serial;
    }
    int rc = print_pool_line(cmd_name, copy.get(), remote ? copy->r_pool_id : copy->l_pool_id, o->flags, nullptr,
                             nullptr, remote ? 1 : 0, 0);
    // A negative result goes back to the caller, and a positive one becomes 0.
    return rc < 0 ? rc : 0;
}

}  // namespace

int print_jnl_local(const pairvol_t *pv, const dspopt_t *o) { return jnl(pv, o, false); }
int print_jnl_remote(const pairvol_t *pv, const dspopt_t *o) { return jnl(pv, o, true); }
// The options are taken only to match the signature of the other views; ctg() doesn't use them.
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
