// Handlers of external storage and of paths: the external groups (egrp),
// the paths of their path groups (path in the external form) and the view of
// the path groups with their groups and paths, and the remote-copy paths to
// a remote array (path with -prcu/-pcuf). What an external port sees is a view
// of its object: the target ports of external systems in wwn.cpp, the LUNs
// behind one of them in lun.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/extport.h"
#include "config/handlers/rgrp.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/extvolreq.h"
#include "requests/ldevmapreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"
#include "requests/rcupathreq.h"

namespace {

// Highest processor number that is printed; a larger value in the MP field shows as "-".
constexpr int MP_NONE_ABOVE = 15;
// Path status 1, the "UNK" of phs_word. Such a path is printed without its priority and LUN.
constexpr uint8_t PHS_UNKNOWN = 1;

// The words of the path view.
const char *sts_word(int c) {
    static const char *const w[] = {"NML", "CHK", "SYN", "DSC", "BLK", "UNK", "WAR"};
    return c >= 0 && c < 7 ? w[c] : "-";
}
// The code is an index into the letters: 0 gives D, 1 gives E, 5 gives P. The range test has to
// come first, since it guards the indexing.
char cm_letter(int c) { return c >= 0 && c <= 5 ? "DETSCP"[c] : '-'; }
char if_letter(int c) { return c == 0 ? 'D' : c == 1 ? 'E' : '-'; }
char lb_letter(int c) { return c == 1 ? 'N' : c == 2 ? 'E' : c == 3 ? 'D' : '-'; }
// Each word is two characters wide, padded where needed, so that the PM column keeps its place;
// codes 2 and 3 have no word and fall to the dash.
const char *pm_word(int c) {
    switch (c) {
    case 0: return "M ";
    case 1: return "S ";
    case 4: return "A ";
    case 5: return "AL";
    case 6: return "MA";
    case 7: return "SA";
    default: return "- ";
    }
}
const char *dm_word(int c) { return c == 0 ? "D" : c == 1 ? "E" : "-"; }
const char *phs_word(int c) {
    // The first entry is never returned; it only keeps each word at the index of its code, which
    // starts at 1.
    static const char *const w[] = {"-", "UNK", "BLK", "NML", "DSC", "CHK"};
    return c >= 1 && c <= 5 ? w[c] : "-";
}

// The path view prints its header once per process.
bool path_header_printed = false;

// What one printed row needs. The pointers refer to records decoded on the caller's stack, so a
// row must be printed before the next page is decoded. p is the path's slot, which also indexes
// the status, priority and LUN arrays of the group.
struct PathRow {
    const elun_pathgrp_t *grp;
    const elun_egrp_t *eg;
    const elun_path_t *path;
    int p;
};

void print_path_row(const PathRow &w) {
    if (!path_header_printed)
        cfg_out("PHG GROUP STS CM IF MP# PORT   WWN                 PR LUN PHS  Serial# PRODUCT_ID LB PM DM QD TO(s) "
                "PBW(s)\n");
    path_header_printed = true;
    const elun_egrp_t &g = *w.eg;
    char group[16], mp[8];
    snprintf(group, sizeof group, "%u-%u", g.gno, g.sgno);
    if (g.mp > MP_NONE_ABOVE) snprintf(mp, sizeof mp, "-");
    else snprintf(mp, sizeof mp, "%u", g.mp);
    const std::string port = ext_port_text(w.path->port);
    const char *wwn = wwn_to_hex(w.path->wwn);
    const std::string serial = cfg_or_dash(w.grp->serial), product = cfg_or_dash(w.grp->product);
    const int phs = g.path_status[w.p];
    // The two formats differ only in priority and LUN, given as numbers or as dashes of the same
    // width. A change to one has to be made in the other too, or the columns drift apart.
    if (phs != PHS_UNKNOWN)
        cfg_out("%3u %-5s %-3s %1c%1c %1c  %3s %-6s %-19s %2u %3u %-3s %8s %-10s %1c  %2s %1s", w.grp->id, group,
                sts_word(g.status), cm_letter(g.cache_mode), g.cache_mod == 1 ? 'M' : ' ', if_letter(g.inflow), mp,
                port.c_str(), wwn, g.priority[w.p], g.lun[w.p], phs_word(phs), serial.c_str(), product.c_str(),
                lb_letter(g.lb_mode), pm_word(g.path_mode), dm_word(g.dm));
    else
        cfg_out("%3u %-5s %-3s %1c%1c %1c  %3s %-6s %-19s  -   - %-3s %8s %-10s %1c  %2s %1s", w.grp->id, group,
                sts_word(g.status), cm_letter(g.cache_mode), g.cache_mod == 1 ? 'M' : ' ', if_letter(g.inflow), mp,
                port.c_str(), wwn, phs_word(phs), serial.c_str(), product.c_str(), lb_letter(g.lb_mode),
                pm_word(g.path_mode), dm_word(g.dm));
    // For queue depth and the two times that follow, zero stands for no value and prints as a dash
    // in the same width.
    if (w.path->qdepth) cfg_out(" %3u", w.path->qdepth);
    else cfg_out("   -");
    if (w.path->timeout) cfg_out(" %5u", w.path->timeout);
    else cfg_out("     -");
    if (w.path->pbw) cfg_out(" %6u", w.path->pbw);
    else cfg_out("      -");
    cfg_out("\n");
}

// The rows of one path group: 0, a request's failure, or the test's outcome
// (*tested set: -255 or 0).
int path_group_rows(const char *prog, ppcfgreq_t *r, const elun_pathgrp_t &grp, bool *tested) {
    // The detail request takes its path group from the request, so the number is set on a copy.
    // The caller still compares the original path_group when it filters the remaining groups.
    ppcfgreq_t copy = *r;
    copy.path_group = grp.id;
    cfg_block cb(&copy);
    int rc = req_get_cli_param_ext_eldevprov_path(&cb, prog);
    if (rc != 0) return rc;
    // The count of this reply is a number of pages, each of which holds several groups with their
    // paths.
    for (int page = 0; page < cb.count && cb.list; page++) {
        elun_detail_t d;
        elun_detail_page(cb.list, page, &d);
        for (int k = 0; k < d.groups; k++) {
            const elun_egrp_t &g = d.group[k];
            if (cfg_has(*r, pg2_egrp) && (g.gno != r->gno || g.sgno != r->sgno)) continue;
            bool checked = false;   // the group's check, once at its first present path
            for (int p = 0; p < ELUN_PATHS; p++) {
                if (!d.path[p].present) continue;
                // The check waits for a present path, so a group that would print no row costs no
                // request.
                if (!checked) {
                    checked = true;
                    rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_EGRP, g.gno, g.sgno);
                    // Leaves the path loop only: a group outside the user's reach is skipped in
                    // silence and the next one is tried. Other failures end the whole view.
                    if (rc == EX_EGPERM) break;
                    if (rc != 0) return rc;
                }
                // In test mode the first visible path settles the outcome by the status of its
                // group, and no row is printed.
                if (r->test_count > 0) {
                    *tested = true;
                    return qrytest(r, sts_word(g.status)) ? 0 : EX_NOTYET;
                }
                print_path_row({&grp, &g, &d.path[p], p});
            }
        }
    }
    return 0;
}

}  // namespace

// The external group itself is checked for every action. Delete, set, connect and disconnect need
// nothing more and are sent at once, while a registration goes on to check the port, the unit's
// capabilities and, if one is named, the LDEV.
int cfg_reg_del_set_conn_disc_egrp(const char *prog, ppcfgreq_t *r) {
    int rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_EGRP, r->gno, r->sgno);
    if (rc != 0) return rc;
    cfg_block cb(r);
    switch (r->action) {
    case CFG_A_DEL: return req_set_cli_param_eldevprov_del_delvol(&cb, prog);
    case CFG_A_SET: return req_set_cli_param_eldevprov_set(&cb, prog);
    case CFG_A_CONN: return req_set_cli_param_eldevprov_set_rstrvol(&cb, prog);
    case CFG_A_DISC: return req_set_cli_param_eldevprov_set_disconnvol(&cb, prog);
    case CFG_A_REG: break;
    default: return EX_OPTINV;
    }
    if ((rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    if (cfg_has(*r, pg1_cmddev) && cfg_unit_lacks(r, 0, 0x04)) return EX_ENOSUP;
    // The map read uses a block of its own, so that its reply does not end up in the block that
    // carries the registration.
    if (cfg_has(*r, pg1_ldev)) {
        cfg_block map(r);
        if ((rc = req_ldev_map(&map, prog)) != 0) return rc;
        ldev_map_info_t info;
        ldev_map_info(map.reply, &info);
        if ((rc = cfg_object_rsgrp(r, info.rsgid)) != 0) return rc;
    }
    // Works on the block that the registration is then sent with, so it has to run before that
    // request; a non-zero result stops the registration.
    if ((rc = ext_safety_of(prog, r, cb)) != 0) return rc;
    return req_set_cli_param_eldevprov_reg_regvol(&cb, prog);
}

// The port is checked for all actions, but only if the request names one and the user is subject
// to resource groups. Set is then sent directly; the other four actions also have to pass the test
// of the vport option.
int cfg_reg_del_set_conn_disc_path(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_has(*r, pg1_port) && cfg_rsgrp_login_check(r) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_block cb(r);
    if (r->action == CFG_A_SET) return req_set_cli_param_eldevprov_set_path(&cb, prog);
    // Unknown actions are turned away here, which is why the default case of the switch below can
    // stand for disconnect.
    if (r->action != CFG_A_REG && r->action != CFG_A_DEL && r->action != CFG_A_CONN && r->action != CFG_A_DISC)
        return EX_OPTINV;
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    switch (r->action) {
    case CFG_A_REG:
        if ((rc = ext_safety_of(prog, r, cb)) != 0) return rc;
        return req_set_cli_param_eldevprov_reg_addpath(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_eldevprov_del_delpath(&cb, prog);
    case CFG_A_CONN: return req_set_cli_param_eldevprov_set_chkpath(&cb, prog);
    default: return req_set_cli_param_eldevprov_set_disconnpath(&cb, prog);
    }
}

// Reads the list of path groups first and then the details of each wanted one through
// path_group_rows. The same walk serves the display and the status test; a test ends at the first
// path group that yields an outcome.
int cfg_qry_path(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_has(*r, pg2_egrp) && (rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_EGRP, r->gno, r->sgno)) != 0) return rc;
    cfg_block cb(r);
    rc = req_get_cli_param_ext_eldevprov_pathgrp(&cb, prog);
    if (rc != 0 || cb.count <= 0 || !cb.list) return rc;
    bool tested = false;
    for (int i = 0; i < cb.count; i++) {
        elun_pathgrp_t grp;
        elun_pathgrp_entry(cb.list, i, &grp);
        // With a path group named, the others are passed over without a detail request, and the
        // loop ends after the one that matches.
        if (cfg_has(*r, pg2_pthg) && grp.id != r->path_group) continue;
        rc = path_group_rows(prog, r, grp, &tested);
        if (tested) return rc;
        if (rc != 0 || cfg_has(*r, pg2_pthg)) break;
    }
    // No visible path gave the test a status to compare, so it is run on a blank one; unless that
    // satisfies it, the result is EX_NOTYET, as for a status that does not match.
    if (rc == 0 && r->test_count > 0 && !qrytest(r, "   ")) return EX_NOTYET;
    return rc;
}

// The remote-copy paths to a registered remote array (path with -prcu/-pcuf).
int cfg_reg_del_path_rcu(const char *prog, ppcfgreq_t *r) {
    // The ports are checked before the action is looked at, so a refusal takes precedence over
    // EX_OPTINV.
    const int rc = cfg_mcu_port_rsgrp(prog, r);
    if (rc != 0) return rc;
    cfg_block cb(r);
    if (r->action == CFG_A_REG) return req_set_cli_param_rcupath_reg_remotepath(&cb, prog);
    if (r->action == CFG_A_DEL) return req_set_cli_param_rcupath_del_remotepath(&cb, prog);
    return EX_OPTINV;
}
