// The journal and pool tables of the guard views.
#include "display/guardtbl.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/jnlblk.h"
#include "access/usrauth.h"
#include "display/dspopt.h"
#include "platform/outend.h"
#include "requests/cfgframe.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/pairrec.h"
#include "requests/poolline.h"

namespace {

// The walk's record: the reply blocks and the login context of the requests.
struct walk_t {
    const char *cmd;
    dspopt_t *o;
    std::unique_ptr<pairvol_t> pv = std::make_unique<pairvol_t>();
    pairopt_t login{};

    walk_t(const char *c, dspopt_t *opt) : cmd(c), o(opt) {
        login.auth = opt->auth;
        login.unit_id = opt->unit_no;
        // The record points at login inside this same object, so a walk_t must stay where it was
        // constructed; moving it would leave the pointer on the old object.
        pv->auth_ctx2 = &login;
        pv->l_unit = opt->unit_no;
    }
    const usr_auth_t *unit_auth() const {
        // Null means that no entry applies: no authority table, or a unit number outside it.
        // visible() then hides nothing.
        if (!o->auth || o->unit_no < 0 || o->unit_no >= usr_auth_units(o->auth)) return nullptr;
        return &o->auth[o->unit_no];
    }
    // Whether the journal or pool whose first volume is ldev (of num
    // volumes) is the user's: 1 visible, 0 not, negative: the mapping failed.
    int visible(int num, int ldev, int tag) {
        const usr_auth_t *a = unit_auth();
        // Without the filter, an entry or a login, everything is visible. With num 0 there is no
        // first volume to look up, so the item is shown as well.
        if (!cfg_rsgrp_filter() || !a || !cfg_logged_in(a) || num == 0) return 1;
        // The lookup uses the walk's own record and changes its tag, so callers set the tag again
        // before their next request.
        pv->tag = tag;
        int rc = req_ldev_map_dev(pv.get(), ldev, o->unit_no, cmd);
        if (rc < 0) return rc;
        return cfg_rsgrp_held(a, pv->ldev_map_rsgid) ? 1 : 0;
    }
};

}  // namespace

int guard_jnl_view(const char *cmd, dspopt_t *o) {
    walk_t w(cmd, o);
    pairvol_t &pv = *w.pv;
    const bool timer = o->view == VIEW_JNLT;
    const bool hex = o->flags & DSPF_HEX;
    bool headed = false;
    int rc = 0;
    // The number of journals is unknown until a reply arrives, so journal 0 is always asked and
    // each reply then sets the limit. The MU loop starts in the same way.
    int ids = 1;
    for (int jid = 0; jid == 0 || jid < ids; jid++) {
        bool printed = false;
        int mus = 1;
        rc = 0;
        for (int mu = 0; mu == 0 || mu < mus; mu++) {
            pv.tag = o->vseqno;
            rc = req_getjnlginfo(&pv, (uint16_t)jid, mu, o->unit_no, cmd);
            if (rc < 0) return rc;
            jnlinfo_t j;
            jnlinfo_decode(pv.l_jnl_blk, &j);
            // Both limits are taken before the status test, because a skipped journal must still
            // let the loops advance.
            ids = pv.jnl_max;
            mus = pv.l_max_kliv_mu;
            if (j.status == JNL_NOT_REPORTED) continue;
            const bool active = j.status != 0 || j.qcnt != 0;
            const bool last = mu + 1 >= mus;
            // A journal with no active MU gets a single row, at its last MU. With 4 MUs all idle,
            // MU 0 to 2 are skipped and MU 3 prints the row with "-" as its MU; if MU 1 was
            // printed, the idle MU 3 is skipped.
            if (!active && !(last && !printed)) continue;
            int vis = w.visible(j.num, j.ldev, o->vseqno);
            if (vis < 0) {
                rc = vis;
                break;
            }
            if (vis == 0) continue;
            // The titles wait for the first visible row, so a user who may see no journal gets no
            // output.
            if (!headed) {
                printf("JID MU CTG  JNLS  AP  U(%%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq#%s",
                       timer ? " DOW PBW APW\n" : " Num LDEV#\n");
                headed = true;
            }
            if (active) {
                printf("%03d %2d ", jid, mu);
                printf("%3d  %4s %3d  %3d    ", j.ctg, jnls_name(j.status), j.ap, j.use);
                printf("%08x %7u ", j.qmark, j.qcnt);
            } else {
                printf("%03d  - ", jid);
                printf("  -  %4s   -    -    ", jnls_name(j.status));
                fputs("       -       - ", stdout);
            }
            printf("%10" PRIu64 "  %5d", j.dsz, pv.l_serial);
            if (timer) {
                if (active) printf(" %3u %3u %3u\n", j.dow, j.pbw, j.apw);
                else fputs("   -   -   -\n", stdout);
            } else {
                printf(hex ? " %3d %5x\n" : " %3d %5d\n", j.num, j.ldev);
            }
            out_flush();
            printed = true;
        }
    }
    return rc;
}

namespace {

// The pool walk of the three pool tables: each pool that has a status and
// passes 'want' and the visibility check goes to 'print'.
template <class Want, class Print>
int pool_walk(walk_t &w, int tag_of_map, Want want, Print print) {
    // This record is shared with the print callback, which can read the current pool's reply
    // fields, such as l_serial, from it.
    pairvol_t &pv = *w.pv;
    int ids = 1;
    for (int id = 0; id == 0 || id < ids; id++) {
        // Set on every turn because visible() may have left tag_of_map in the record.
        pv.tag = w.o->vseqno;
        int rc = req_getpoolinfo(&pv, (uint16_t)id, w.o->unit_no, w.cmd);
        if (rc < 0) return rc;
        poolinfo_t b;
        poolinfo_decode(pv.l_pool_blk, &b);
        // Taken before the filters, so that a pool without a status does not stop the walk at id
        // 0.
        ids = pv.l_pool_limit;
        // The cheap tests come first; the visibility check may need a request to the unit.
        if (b.status == 0 || !want(b)) continue;
        int vis = w.visible(b.num, b.ldev, tag_of_map);
        if (vis < 0) return vis;
        if (vis == 0) continue;
        rc = print(id, b);
        if (rc < 0) return rc;
    }
    return 0;
}

}  // namespace

int guard_pool_view(const char *cmd, dspopt_t *o) {
    walk_t w(cmd, o);
    // The VIEW_PIDS view keeps pools of kind 0 only; otherwise every pool with a status is listed.
    const bool snap_only = o->view == VIEW_PIDS;
    const bool hex = o->flags & DSPF_HEX;
    bool headed = false;
    return pool_walk(
        w, o->vseqno, [&](const poolinfo_t &b) { return !snap_only || b.kind == 0; },
        [&](int id, const poolinfo_t &b) {
            if (!headed) {
                fputs("PID  POLS U(%) SSCNT Available(MB) Capacity(MB)     Seq# Num LDEV# H(%)   FMT_CAP(MB)\n", stdout);
                headed = true;
            }
            printf("%03d  %4s %3d %6u   %10" PRIu64 "   %10" PRIu64 "  %8d %3u", id, pols_name(b.status), b.use,
                   b.sscnt, b.avail, b.cap, w.pv->l_serial, b.num);
            printf(hex ? " %5x" : " %5d", b.ldev);
            // A threshold of 0 is shown as "-", here and in the W(%) and H(%) columns of
            // guard_pida_view.
            if (b.high) printf(" %3d", b.high);
            else fputs("   -", stdout);
            // The formatted capacity is printed only when both ext and fmt are set.
            if (b.ext && b.fmt) printf("  %12" PRIu64, b.fmt_cap);
            else fputs("             -", stdout);
            fputs("\n", stdout);
            out_flush();
            return 0;
        });
}

// Lists only pools of kind POOL_KIND_DP, with the same walk and the same late titles as
// guard_pool_view.
int guard_pida_view(const char *cmd, dspopt_t *o) {
    walk_t w(cmd, o);
    const bool hex = o->flags & DSPF_HEX;
    bool headed = false;
    return pool_walk(
        w, o->vseqno, [](const poolinfo_t &b) { return b.kind == POOL_KIND_DP; },
        [&](int id, const poolinfo_t &b) {
            if (!headed) {
                fputs("PID  POLS U(%)  AV_CAP(MB)  TP_CAP(MB) W(%) H(%) Num LDEV#  LCNT  TL_CAP(MB) BM  TR_CAP(MB) RCNT\n",
                      stdout);
                headed = true;
            }
            printf("%03d  %4s %3d %11" PRIu64 " %11" PRIu64, id, pols_name(b.status), b.use, b.avail, b.cap);
            if (b.warn) printf("  %3d", b.warn);
            else fputs("    -", stdout);
            if (b.high) printf("  %3d", b.high);
            else fputs("    -", stdout);
            printf(" %4u", b.num);
            printf(hex ? " %5x" : " %5d", b.ldev);
            // The LCNT column takes sscnt, the field that guard_pool_view prints as SSCNT.
            printf(" %5u %10" PRIu64, b.sscnt, b.tlcap);
            printf("  %-2s", pool_bm_name(b.bm0, b.bm1));
            // The last two columns depend on ext; without it both show "-".
            if (b.ext) printf(" %10" PRIu64 " %5u", b.trcap, b.rcnt);
            else fputs("          -     -", stdout);
            fputs("\n", stdout);
            out_flush();
            return 0;
        });
}

int guard_pidb_view(const char *cmd, dspopt_t *o) {
    walk_t w(cmd, o);
    // print_pool_line returns the countdown for the next call, so the value has to live outside
    // the callback, across pools. A negative result is a failure and ends the walk.
    int countdown = 1;
    return pool_walk(
        w, PPRC_TAG_ANSWERED, [](const poolinfo_t &) { return true; },
        [&](int id, const poolinfo_t &) {
            int rc = print_pool_line(cmd, w.pv.get(), id, o->flags, nullptr, o, 0, countdown);
            if (rc < 0) return rc;
            countdown = rc;
            out_flush();
            return 0;
        });
}
