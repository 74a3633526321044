// The pair display of a group or one device of a group: the walk over the
// group's devices with the requests of both sides, the filters and the
// header counting.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "display/vpshow.h"
#include "platform/byteorder.h"
#include "platform/outend.h"
#include "requests/ctqmreq.h"
#include "requests/grpctx.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"

namespace {

// Prints the local and remote lines of each device of a group. vpshow_group loads the group, then
// calls device for one entry after another until a result is not zero. device sends the requests
// of the sides wanted, drops what the check or the view excludes, and prints the heading and
// lines. With DSPF_CASCADE it leaves requests and pair lines to mu_loop, which either prints each
// MU or, in check mode, stores it for cascade_pass to compare. All of them work in the same entry
// ctx->devs[i], so values needed later must be saved before the next step overwrites them.
constexpr int MU_SLOTS = 68, KLIV_MU_BASE = 64;

// These views take their own branch in device, with extra requests and their own print functions.
bool journal_view(int v) {
    return v == VIEW_JNL || v == VIEW_JNLT || v == VIEW_CTG || v == VIEW_PID || v == VIEW_PIDB;
}

// MU number m (0..67) on one half of an entry.
void set_mu(pairvol_t &e, int m, bool remote) {
    // Slots 0 to 63 are MU numbers of copy kind 1, and 64 to 67 are MU 0 to 3 of kind 0: slot 66
    // becomes kind 0, MU 2. copy_kind is shared by both halves of the entry, so setting one side's
    // MU also changes the kind for the other.
    e.copy_kind = m < KLIV_MU_BASE ? 1 : 0;
    (remote ? e.r_mu : e.l_mu) = m < KLIV_MU_BASE ? m : m - KLIV_MU_BASE;
}

int ldev_count(wire_cref blk) { return getldev_ldev_count(blk); }
int first_ldev(wire_cref blk) { return getldev_ldev_at(blk, 0); }

// The lowest bit comes first in each byte: slot 66 is bit 2 of byte 8. The map must therefore hold
// at least nine bytes.
bool mu_bit(const uint8_t *map, int m) { return (map[m / 8] >> (m % 8)) & 1; }

// The state of one vpshow_group call. The flags without an initial value must be set before device
// runs, and vpshow_group frees ctx.
struct walk_t {
    const char *cmd;
    dspopt_t *opt;
    grpctx_t *ctx = nullptr;
    // Starts at 20 so that the first call of header prints the heading; after that it counts lines
    // since the last one.
    int lines = 20;
    int m_mode = 0;
    bool local_only, check, mu_given;
    // The MU slots of -c with -m: the entry after the requests of each MU.
    std::vector<pairvol_t> lslot, rslot;
    // Say which slots hold an entry of the current device. The slots themselves are not cleared
    // between devices, so a slot may be read only if its mark is set.
    std::vector<char> lfill, rfill;

    void count(int rc) {
        // A print that returns non-zero is not counted. In CLI mode 1 nothing is, so the heading
        // appears once.
        if (rc == 0 && dsp_cli_mode() != 1) lines++;
    }
    void header() {
        if (lines > 19) {
            print_display_header(opt, m_mode);
            lines = 0;
        }
    }
    int device(int i);
    int mu_loop(int i, bool remote, const char *text);
    void cascade_pass(int i, const pairvol_t &kept);
};

// The local (remote false) MU loop of -m cas|all.
int walk_t::mu_loop(int i, bool remote, const char *) {
    pairvol_t &e = ctx->devs[i];
    // Slot 0 is requested before the limit and map tests, so that these read the entry after a
    // request for this device. The other slots are requested only once they have passed both
    // tests.
    for (int m = 0; m < MU_SLOTS; m++) {
        int rc;
        if (m == 0) {
            set_mu(e, 0, remote);
            if ((rc = remote ? req_getldev_remote(ctx, i) : req_getldev(ctx, i))) return rc;
            if (ldev_count(remote ? e.r_ldev_blk : e.l_ldev_blk) > 0 &&
                (rc = remote ? req_showpair_remote(ctx, i) : req_showpair(ctx, i)))
                return rc;
        }
        int n = m < KLIV_MU_BASE ? m : m - KLIV_MU_BASE;
        int limit = m < KLIV_MU_BASE ? (remote ? e.r_max_lrep_mu : e.l_max_lrep_mu)
                                     : (remote ? e.r_max_kliv_mu : e.l_max_kliv_mu);
        // The limit is per copy kind and compared with the MU within that kind: with a kliv limit
        // of 1, slot 64 passes and 65 to 67 are skipped.
        if (n >= limit) continue;
        // cas_mode 1 leaves out MUs not marked in the map; other modes show them as well.
        if (!mu_bit(remote ? e.r_mu_map : e.l_mu_map, m) && opt->cas_mode == 1) continue;
        if (m != 0) {
            set_mu(e, m, remote);
            if ((rc = remote ? req_getldev_remote(ctx, i) : req_getldev(ctx, i))) return rc;
            if (ldev_count(remote ? e.r_ldev_blk : e.l_ldev_blk) > 0 &&
                (rc = remote ? req_showpair_remote(ctx, i) : req_showpair(ctx, i)))
                return rc;
        }
        // In check mode nothing is printed yet, since a verdict needs both sides; the whole entry
        // is copied because the next slot reuses it.
        if (check) {
            (remote ? rslot : lslot)[m] = e;
            (remote ? rfill : lfill)[m] = 1;
        } else if (remote) {
            count(print_pairvol_remote(&e, opt, e.r_pair_group, LINE_CASCADE));
        } else {
            count(print_pairvol_local(&e, opt, e.l_pair_group, LINE_CASCADE));
        }
    }
    return 0;
}

void walk_t::cascade_pass(int i, const pairvol_t &kept) {
    pairvol_t &e = ctx->devs[i];
    char marks[MU_SLOTS] = {};
    // Tries the pair's MU numbers under both copy kinds, kind 0 first. With l_mu 1, the first
    // round looks at slot 65 and the second at slot 1. An MU of 4 would give slot 68 in the first
    // round, which the range test skips.
    for (int k = 0; k < 2; k++) {
        int lm = k == 0 ? kept.l_mu + KLIV_MU_BASE : kept.l_mu;
        int rn = k == 0 ? kept.r_mu + KLIV_MU_BASE : kept.r_mu;
        if (lm < 0 || lm >= MU_SLOTS || rn < 0 || rn >= MU_SLOTS) continue;
        if (!lfill[lm]) continue;
        // The status functions work on the context's entry, so the stored slot is put back there
        // first.
        e = lslot[lm];
        if (kept.l_mu >= (k == 0 ? e.l_max_kliv_mu : e.l_max_lrep_mu) || !mu_bit(e.l_mu_map, lm) ||
            strncmp(e.l_pair_group, ctx->group_name, sizeof e.l_pair_group) != 0)
            continue;
        // Must be read before the entry is replaced by the remote slot below.
        int ls = get_local_status(ctx, i), la = get_local_volattr(ctx, i);
        if (!rfill[rn]) continue;
        e = rslot[rn];
        if (kept.r_mu >= (k == 0 ? e.r_max_kliv_mu : e.r_max_lrep_mu) || !mu_bit(e.r_mu_map, rn) ||
            strncmp(e.r_pair_group, ctx->group_name, sizeof e.r_pair_group) != 0)
            continue;
        int rs = get_remote_status(ctx, i), ra = get_remote_volattr(ctx, i);
        if (pair_consistent(&lslot[lm], ls, la, &rslot[rn], rs, ra)) continue;
        // Remote lines are held back until the local ones are out, and the mark keeps a slot from
        // being printed twice.
        marks[rn] = 1;
        // The entry holds the remote slot at this point, so the local one is restored for
        // printing.
        e = lslot[lm];
        count(print_pairvol_local(&e, opt, e.l_pair_group, LINE_CASCADE));
    }
    for (int j = 0; j < MU_SLOTS; j++) {
        if (!marks[j]) continue;
        e = rslot[j];
        count(print_pairvol_remote(&e, opt, e.r_pair_group, LINE_CASCADE));
    }
}

// One device: 0 to go on with the next one, or the result that ends the walk.
int walk_t::device(int i) {
    pairvol_t &e = ctx->devs[i];
    const int view = opt->view;
    const bool jview = journal_view(view);
    // With an MU number given, the local side is left out unless DSPF_LOCAL asks for it.
    const bool local_side = !mu_given || local_only;
    int rc;
    // Set anew for each device, before the requests that use the entry.
    e.copy_kind = opt->copy_kind;
    if (jview) {
        if (!local_only && (rc = r_rdcfg(ctx, i))) return rc;
        // Neither half has its unit_rep set: the device is passed over without an error or a
        // heading.
        if (!e.l_unit_rep && !e.r_unit_rep) return 0;
    }
    if (local_side && m_mode == 0) {
        if (mu_given) set_mu(e, opt->cascade_mu, false);
        if ((rc = req_getldev(ctx, i))) return rc;
        // Pair data is requested only when the GETLDEV reply contains a volume.
        if (ldev_count(e.l_ldev_blk) > 0 && (rc = req_showpair(ctx, i))) return rc;
        if ((rc = check_local_muno(ctx, i))) return rc;
        get_local_status(ctx, i);
    }
    if ((opt->flags2 & DSPF2_NGUIDCOL) && getldev_nvme(e.l_ldev_blk) == 1) {
        uint16_t word = 0;
        if ((rc = ldev_map_fmt3_local(&e, cmd, 0x4000, &word)) < 0) return rc;
    }
    // The remote configuration must be read before the remote requests below.
    if (!local_only && (rc = r_rdcfg(ctx, i))) return rc;
    if (!local_only && m_mode == 0) {
        if (mu_given) set_mu(e, opt->cascade_mu, true);
        if ((rc = req_getldev_remote(ctx, i))) return rc;
        if (ldev_count(e.r_ldev_blk) > 0 && (rc = req_showpair_remote(ctx, i))) return rc;
        if ((rc = check_remote_muno(ctx, i))) return rc;
    }
    // Zeros stand for a side that was not requested; the consistency test below is limited to the
    // case where both were.
    int ls = 0, la = 0, rs = 0, ra = 0;
    if (local_side && m_mode == 0) {
        ls = e.l_status;
        get_local_rawstatus(ctx, i);
        la = get_local_volattr(ctx, i);
        get_local_fence(ctx, i);
    }
    if (!local_only && m_mode == 0) {
        rs = get_remote_status(ctx, i);
        get_remote_rawstatus(ctx, i);
        ra = get_remote_volattr(ctx, i);
        get_remote_fence(ctx, i);
    }
    // Both halves live in one entry, hence &e twice. Returning here, before header, means that a
    // group of consistent pairs prints no heading either.
    if (check && !local_only && !mu_given && m_mode == 0 && pair_consistent(&e, ls, la, &e, rs, ra)) return 0;
    bool show_l = false, show_r = false;
    if (jview) {
        // Sends the request the view needs for one side and sets show if there is something to
        // print. A non-zero result ends the walk.
        auto side = [&](bool remote, bool &show) -> int {
            const uint8_t flags = remote ? e.r_pair_flags : e.l_pair_flags;
            const uint8_t ctgf = remote ? e.r_ctg_flags : e.l_ctg_flags;
            int r;
            if (view == VIEW_PID || view == VIEW_PIDB) {
                // Pool views need copy_kind bit 0 set and the journal and CTG views need it clear,
                // so a device of the wrong kind sends no request and stays hidden.
                if ((flags & 0x10) && (e.copy_kind & 1)) {
                    if ((r = remote ? req_getpoolinfo_dev_remote(ctx, i) : req_getpoolinfo_dev(ctx, i))) return r;
                    poolinfo_t p;
                    poolinfo_decode(remote ? e.r_pool_blk : e.l_pool_blk, &p);
                    show = p.status != 0;
                }
            } else if ((ctgf & 0x80) && !(e.copy_kind & 1)) {
                if (view == VIEW_CTG) {
                    if ((r = remote ? req_getseqdata_remote(ctx, i) : req_getseqdata(ctx, i))) return r;
                    show = true;
                } else if (flags & 0x10) {
                    if ((r = remote ? req_getjnlginfo_dev_remote(ctx, i) : req_getjnlginfo_dev(ctx, i))) return r;
                    jnlinfo_t j;
                    jnlinfo_decode(remote ? e.r_jnl_blk : e.l_jnl_blk, &j);
                    // A journal can be answered for and still be hidden, when its status says it
                    // is not reported.
                    show = j.status != JNL_NOT_REPORTED;
                    if (opt->flags & DSPF_EXT &&
                        (r = remote ? req_getctqmdata_remote(ctx, i) : req_getctqmdata(ctx, i)))
                        return r;
                }
            }
            return 0;
        };
        if (local_side && ldev_count(e.l_ldev_blk) > 0 && !e.l_ldev_masked && (rc = side(false, show_l)))
            return rc;
        if (!local_only && ldev_count(e.r_ldev_blk) > 0 && !e.r_ldev_masked && (rc = side(true, show_r)))
            return rc;
        // Tested before header, so that a device with nothing to show does not bring out a
        // heading.
        if (!show_l && !show_r) return 0;
    }
    header();
    // These lines are not counted, so the heading is not repeated in the journal and pool views.
    if (jview) {
        if (show_l) {
            if (view == VIEW_PID) print_pid_local(&e, opt);
            else if (view == VIEW_PIDB && (rc = print_pidb_local(cmd, &e, opt))) return rc;
            else if (view == VIEW_CTG) print_ctg_local(&e, opt);
            else if (view == VIEW_JNL || view == VIEW_JNLT) print_jnl_local(&e, opt);
        }
        if (show_r && !e.r_ldev_masked) {
            if (view == VIEW_PID) print_pid_remote(&e, opt);
            else if (view == VIEW_PIDB && (rc = print_pidb_remote(cmd, &e, opt))) return rc;
            else if (view == VIEW_CTG) print_ctg_remote(&e, opt);
            else if (view == VIEW_JNL || view == VIEW_JNLT) print_jnl_remote(&e, opt);
        }
        return 0;
    }
    // Saves the entry because the local MU loop overwrites it. The copy is refreshed after the
    // local line, put back for the remote side, and supplies cascade_pass with the device's own MU
    // numbers.
    auto kept = std::make_unique<pairvol_t>(e);
    if (local_side) {
        if (m_mode == 0)
            count(mu_given ? print_pairvol_local(&e, opt, e.l_pair_group, LINE_MU)
                           : print_pairvol_local(&e, opt, ctx->group_name, LINE_PLAIN));
        *kept = e;
        if (m_mode == 1 && (rc = mu_loop(i, false, nullptr))) return rc;
        if (local_only) return 0;
        e = *kept;
    }
    if ((opt->flags2 & DSPF2_NGUIDCOL) && getldev_nvme(e.r_ldev_blk) == 1) {
        uint16_t word = 0;
        if ((rc = req_ldev_map_fmt3_remote(&e, ctx->group_name, cmd, 0x4000, &word)) < 0) return rc;
    }
    if (m_mode == 0)
        count(mu_given ? print_pairvol_remote(&e, opt, e.r_pair_group, LINE_MU)
                       : print_pairvol_remote(&e, opt, ctx->group_name, LINE_PLAIN));
    if (m_mode == 1 && (rc = mu_loop(i, true, nullptr))) return rc;
    // Needs the slots of both loops, so it runs last; slots that were not filled are skipped
    // there.
    if (check && m_mode == 1) cascade_pass(i, *kept);
    return 0;
}

}  // namespace

// Compares two halves, which may come from different entries. Status 0 means no pair on that side,
// and attribute 0 goes with a volume that names a secondary partner, 1 with one that names a
// primary. The contradictions are rejected first, then a match of serial and LDEV numbers is
// required.
bool pair_consistent(const pairvol_t *l, int ls, int la, const pairvol_t *r, int rs, int ra) {
    const int l_first = first_ldev(l->l_ldev_blk), r_first = first_ldev(r->r_ldev_blk);
    if (ls == 0 && rs == 0) return true;
    if (ls == 0 && ra == 1) return false;
    if (ls != 0 && la == 1 && rs == 0) return false;
    if (ls != 0 && rs != 0 && la == 0 && ra == 0) return false;
    if (ls != 0 && rs != 0 && la == 1 && ra == 1) return false;
    // One side alone may be paired if it names the other: local serial 100 and LDEV 20 match a
    // remote half whose partner is 100 and 20, whereas LDEV 21 falls through to false.
    if (ls == 0 && ra == 0 && l->l_serial == r->r_partner_serial && l_first == r->r_svol_ldev) return true;
    if (rs == 0 && la == 0 && r->r_serial == l->l_partner_serial && r_first == l->l_svol_ldev) return true;
    // With both sides paired in opposite roles, each must name the other's LDEV.
    if (ls != 0 && rs != 0 && la == 0 && ra == 1 && r->r_serial == l->l_partner_serial &&
        r_first == l->l_svol_ldev && l_first == r->r_pvol_ldev)
        return true;
    if (ls != 0 && rs != 0 && la == 1 && ra == 0 && l->l_serial == r->r_partner_serial &&
        r_first == l->l_pvol_ldev && l_first == r->r_svol_ldev)
        return true;
    return false;
}

int vpshow_group(const char *cmd_name, dspopt_t *opt) {
    walk_t w;
    w.cmd = cmd_name;
    w.opt = opt;
    w.m_mode = (opt->flags & DSPF_CASCADE) ? 1 : 0;
    w.local_only = opt->flags & DSPF_LOCAL;
    w.check = opt->flags & DSPF_CHECK;
    w.mu_given = opt->cascade_mu != -1;
    if (w.check && w.m_mode) {
        // Sized once for the whole walk, and only where check and cascade meet, the one case that
        // stores slots.
        w.lslot.resize(MU_SLOTS);
        w.rslot.resize(MU_SLOTS);
    }
    pairopt_t popt{};
    popt.cmd_type = opt->cmd_type;
    popt.flags = opt->flags;
    popt.sel_mode = opt->sel_mode;
    popt.copy_kind = opt->copy_kind;
    popt.mu = opt->cascade_mu;
    snprintf(popt.group, sizeof popt.group, "%s", opt->group);
    snprintf(popt.device, sizeof popt.device, "%s", opt->device);
    int rc = l_rdcfg(&w.ctx, &popt, cmd_name);
    if (rc < 0) {
        free_grpctx(w.ctx);
        return rc;
    }
    // The loop runs while the result is 0, so a positive one from l_rdcfg must be cleared or no
    // device would be shown.
    rc = 0;
    for (int i = 0; i < w.ctx->dev_count && rc == 0; i++) {
        if (w.check && w.m_mode) {
            // Clears the marks so that entries left from the previous device are not compared with
            // this one.
            w.lfill.assign(MU_SLOTS, 0);
            w.rfill.assign(MU_SLOTS, 0);
        }
        rc = w.device(i);
    }
    // Reached after a failed device as well, so the lines printed up to then still come out.
    out_flush();
    free_grpctx(w.ctx);
    return rc;
}
