// Handlers of external storage: the external groups (egrp) and the paths of
// their path groups (path in the external form), the view of the path
// groups with their groups and paths, and what an external port sees (the
// target ports of external systems and the LUNs behind one of them).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "access/portname.h"
#include "config/dispatch/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/paritygroups.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/extvolreq.h"
#include "requests/ldevmapreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"

namespace {

// The page number goes out as a uint16_t, so 65535 is the last one it can hold. The loop counts in
// an int and can therefore step past this limit and end, where a 16-bit counter would wrap to 0
// and run on.
constexpr int PAGES_MAX = 65535;
// MP values 0 to 15 are printed as numbers; anything above prints as "-".
constexpr int MP_NONE_ABOVE = 15;
// The same code as "UNK" in phs_word. A path in this state has its priority and LUN columns
// printed as dashes.
constexpr uint8_t PHS_UNKNOWN = 1;
constexpr int PORT_TEXT_MAX = 14;

// A virtual port (-ptcpv <id> ivp) needs the login's capability.
int vport_check(const ppcfgreq_t *r) {
    // The unit is asked for the capability only when the option was given, so a request without it
    // passes untested.
    return cfg_has(*r, pgi_tcpv_ivp) && cfg_unit_lacks(r, 0, 0x20) ? EX_ENOSUP : 0;
}

// The probe of the safety check and the WWN discovery: GETLDEV of port 0,
// LUN 0 without a host group, for its function byte.
int safety_probe(const char *prog, ppcfgreq_t *r) {
    // A block of the probe's own keeps the caller's block, already filled for its real request,
    // free of port 0, LUN 0 and the probe's reply.
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    cb.port = 0;
    cb.lun = 0;
    cb.hgrp = -1;
    const int rc = req_getldev_lun(&cb, prog);
    // Only a negative result is a failed read; zero or a positive one goes on to the test of the
    // function bit.
    if (rc < 0) return rc;
    return (cb.ldev_attr & GETLDEV_FN_EXT_SAFETY) ? 0 : EX_ENOSUP;
}

// The safety check asked: the probe, then the block's flag.
int safety_of(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb) {
    // Without the option nothing is read and cb stays as it was.
    if (!cfg_has(*r, pg6_safety_check)) return 0;
    const int rc = safety_probe(prog, r);
    if (rc != 0) return rc;
    // Reached only when the probe returned 0, so the flag never goes to an array that did not
    // offer the function.
    cb.ext_safety_check = r->safety_check;
    return 0;
}

std::string port_text(int port) {
    // The remainder drops whole multiples of 10000 from the port number before the lookup: 20003
    // is looked up as 3. A null or empty name becomes "-".
    const char *n = portno_to_name(port % 10000, 0);
    if (!n || !*n) return "-";
    return std::string(n).substr(0, PORT_TEXT_MAX);
}

// Tests the first character at once, so s must not be null. The result is s itself or a literal;
// nothing is copied.
const char *or_dash(const char *s) { return *s ? s : "-"; }

// The words of the path view.
const char *sts_word(int c) {
    static const char *const w[] = {"NML", "CHK", "SYN", "DSC", "BLK", "UNK", "WAR"};
    return c >= 0 && c < 7 ? w[c] : "-";
}
// The code indexes the string: 0 gives 'D', 2 gives 'T', 5 gives 'P'. The upper bound matters,
// since index 6 would be the terminating NUL.
char cm_letter(int c) { return c >= 0 && c <= 5 ? "DETSCP"[c] : '-'; }
char if_letter(int c) { return c == 0 ? 'D' : c == 1 ? 'E' : '-'; }
// These codes start at 1, so 0 prints as '-', unlike in if_letter.
char lb_letter(int c) { return c == 1 ? 'N' : c == 2 ? 'E' : c == 3 ? 'D' : '-'; }
// Each word is two characters wide, padded with a blank, to fill the PM column. Codes 2 and 3 have
// no word and fall to the dash.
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
    // Slot 0 is only a filler that lets the code be the index; the range check below starts at 1.
    static const char *const w[] = {"-", "UNK", "BLK", "NML", "DSC", "CHK"};
    return c >= 1 && c <= 5 ? w[c] : "-";
}
// Codes 0, 1 and 4 match pm_word, but this column holds a single character, so 5 to 7 show as '-'.
char disc_pm_letter(int c) { return c == 0 ? 'M' : c == 1 ? 'S' : c == 4 ? 'A' : '-'; }
// The sense is the reverse of a C truth value: 0 is YES and 1 is NO.
const char *used_word(int c) { return c == 0 ? "YES" : c == 1 ? "NO" : "-"; }

// The path view prints its header once per process.
bool path_header_printed = false;

// Borrowed pointers for the length of one print call. The index p selects the path's own entry in
// the arrays path_status, priority and lun of the external group, so it must be the slot that path
// came from.
struct PathRow {
    const elun_pathgrp_t *grp;
    const elun_egrp_t *eg;
    const elun_path_t *path;
    int p;
};

void print_path_row(const PathRow &w) {
    // Tested at the first row and not at the start of the query, so a view without rows prints no
    // header.
    if (!path_header_printed)
        cfg_out("PHG GROUP STS CM IF MP# PORT   WWN                 PR LUN PHS  Serial# PRODUCT_ID LB PM DM QD TO(s) "
                "PBW(s)\n");
    path_header_printed = true;
    const elun_egrp_t &g = *w.eg;
    char group[16], mp[8];
    snprintf(group, sizeof group, "%u-%u", g.gno, g.sgno);
    if (g.mp > MP_NONE_ABOVE) snprintf(mp, sizeof mp, "-");
    else snprintf(mp, sizeof mp, "%u", g.mp);
    const std::string port = port_text(w.path->port);
    const char *wwn = wwn_to_hex(w.path->wwn);
    const std::string serial = or_dash(w.grp->serial), product = or_dash(w.grp->product);
    const int phs = g.path_status[w.p];
    // The two formats differ only in priority and LUN. Both put eight characters between the WWN
    // and PHS columns ("  -   - " against " %2u %3u "), so a change of width must be made in both.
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
    // For queue depth, timeout and PBW a zero prints as a dash padded to the width of the number,
    // which keeps the later columns in line.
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
    // The path group goes into a copy, so the caller's request keeps its own value for the next
    // group. The copy is declared before the blocks built on it and so outlives them.
    ppcfgreq_t copy = *r;
    copy.path_group = grp.id;
    cfg_blocks blocks(&copy);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = req_get_cli_param_ext_eldevprov_path(&cb, prog);
    if (rc != 0) return rc;
    // Here count is the number of pages, each holding several external groups. A null list gives
    // no rows and the result 0.
    for (int page = 0; page < cb.count && cb.list; page++) {
        elun_detail_t d;
        elun_detail_page(cb.list, page, &d);
        for (int k = 0; k < d.groups; k++) {
            const elun_egrp_t &g = d.group[k];
            // Filtering before the resource check spares a check for groups that were not asked
            // for.
            if (cfg_has(*r, pg2_egrp) && (g.gno != r->gno || g.sgno != r->sgno)) continue;
            bool checked = false;   // the group's check, once at its first present path
            for (int p = 0; p < ELUN_PATHS; p++) {
                // Empty slots are passed over, so a group without a present path is neither
                // checked nor printed.
                if (!d.path[p].present) continue;
                if (!checked) {
                    checked = true;
                    rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_EGRP, g.gno, g.sgno);
                    // A group outside the user's resource groups is only left out: the break ends
                    // its paths and the walk goes on with the next group. The code stays in rc but
                    // is not returned. Any other failure ends the listing.
                    if (rc == EX_EGPERM) break;
                    if (rc != 0) return rc;
                }
                if (r->test_count > 0) {
                    *tested = true;
                    // In test mode no row is printed. The first present path that passes the
                    // filters decides, by the status of its group, and *tested tells the caller
                    // that this result is final.
                    return qrytest(r, sts_word(g.status)) ? 0 : EX_NOTYET;
                }
                print_path_row({&grp, &g, &d.path[p], p});
            }
        }
    }
    return 0;
}

}  // namespace

// The external group's resource check comes first for every action. Delete, set, connect and
// disconnect then send one request; only registration falls out of the switch into the further
// checks of port, capabilities, LDEV and safety check. All of them come before the change, so a
// refusal leaves the array unchanged.
int cfg_reg_del_set_conn_disc_egrp(const char *prog, ppcfgreq_t *r) {
    int rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_EGRP, r->gno, r->sgno);
    if (rc != 0) return rc;
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    switch (r->action) {
    case CFG_A_DEL: return req_set_cli_param_eldevprov_del_delvol(&cb, prog);
    case CFG_A_SET: return req_set_cli_param_eldevprov_set(&cb, prog);
    case CFG_A_CONN: return req_set_cli_param_eldevprov_set_rstrvol(&cb, prog);
    case CFG_A_DISC: return req_set_cli_param_eldevprov_set_disconnvol(&cb, prog);
    case CFG_A_REG: break;
    default: return EX_OPTINV;
    }
    if ((rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    if ((rc = vport_check(r)) != 0) return rc;
    if (cfg_has(*r, pg1_cmddev) && cfg_unit_lacks(r, 0, 0x04)) return EX_ENOSUP;
    if (cfg_has(*r, pg1_ldev)) {
        // The LDEV is looked up in separate blocks, because cb must still hold the registration
        // request when it is sent below.
        cfg_blocks map(r);
        if ((rc = req_ldev_map(&map.at(0), prog)) != 0) return rc;
        ldev_map_info_t info;
        ldev_map_info(map.at(0).reply, &info);
        if ((rc = cfg_object_rsgrp(r, info.rsgid)) != 0) return rc;
    }
    // Writes the flag into the same cb that the next line sends, so it has to come before it.
    if ((rc = safety_of(prog, r, cb)) != 0) return rc;
    return req_set_cli_param_eldevprov_reg_regvol(&cb, prog);
}

int cfg_reg_del_set_conn_disc_path(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_has(*r, pg1_port) && cfg_rsgrp_login_check(r) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    // Set leaves here, ahead of the virtual port's capability check, which covers the other four
    // actions.
    if (r->action == CFG_A_SET) return req_set_cli_param_eldevprov_set_path(&cb, prog);
    // Unknown actions are refused here, so the default of the switch below can only mean
    // disconnect.
    if (r->action != CFG_A_REG && r->action != CFG_A_DEL && r->action != CFG_A_CONN && r->action != CFG_A_DISC)
        return EX_OPTINV;
    if ((rc = vport_check(r)) != 0) return rc;
    switch (r->action) {
    case CFG_A_REG:
        if ((rc = safety_of(prog, r, cb)) != 0) return rc;
        return req_set_cli_param_eldevprov_reg_addpath(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_eldevprov_del_delpath(&cb, prog);
    case CFG_A_CONN: return req_set_cli_param_eldevprov_set_chkpath(&cb, prog);
    default: return req_set_cli_param_eldevprov_set_disconnpath(&cb, prog);
    }
}

int cfg_qry_path(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_has(*r, pg2_egrp) && (rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_EGRP, r->gno, r->sgno)) != 0) return rc;
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    rc = req_get_cli_param_ext_eldevprov_pathgrp(&cb, prog);
    // An empty answer returns the request's own result, so a view without path groups ends with 0.
    if (rc != 0 || cb.count <= 0 || !cb.list) return rc;
    bool tested = false;
    for (int i = 0; i < cb.count; i++) {
        elun_pathgrp_t grp;
        elun_pathgrp_entry(cb.list, i, &grp);
        if (cfg_has(*r, pg2_pthg) && grp.id != r->path_group) continue;
        rc = path_group_rows(prog, r, grp, &tested);
        // Has to be looked at before rc: a passed test also returns 0, and without this line the
        // loop would go on to the next path group.
        if (tested) return rc;
        // A named path group has been handled by now, so the rest of the list is not read.
        if (rc != 0 || cfg_has(*r, pg2_pthg)) break;
    }
    // No path was there to be tested, so three blanks stand in for the status word; if they do not
    // match, the answer is EX_NOTYET.
    if (rc == 0 && r->test_count > 0 && !qrytest(r, "   ")) return EX_NOTYET;
    return rc;
}

int cfg_qry_wwn_elun(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_rsgrp_login_check(r) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    if (cfg_has(*r, pg6_safety_check) || cfg_has(*r, pg6_discovery_external_wwn)) {
        // One probe serves both options, even when both are given, and either is refused if the
        // array lacks the function.
        if ((rc = safety_probe(prog, r)) != 0) return rc;
        if (cfg_has(*r, pg6_safety_check)) cb.ext_safety_check = r->safety_check;
        if (cfg_has(*r, pg6_discovery_external_wwn)) {
            cb.ext_wwn_count = 1;
            // The size is that of the block's field, so the request's field must be at least as
            // long.
            memcpy(cb.ext_wwn, r->disc_ext_wwn, sizeof cb.ext_wwn);
        }
    }
    const std::string port = port_text(r->port);
    // One buffer serves both ways: the page number goes in and the entries come back in it. It is
    // cleared each round so that nothing of the last reply is sent again.
    uint8_t page[EXTWWN_BUF];
    bool header = false;
    for (int p = 0; p <= PAGES_MAX; p++) {
        memset(page, 0, sizeof page);
        extdisc_set_page(page, (uint16_t)p);
        cb.list = page;
        rc = req_get_cli_param_ext_eldevprov_wwn(&cb, prog);
        cb.list = nullptr;   // the page is the handler's, not a heap list
        // The first empty page ends the discovery with rc 0; a failure ends it with its code,
        // after the rows already printed.
        if (rc != 0 || cb.count <= 0) break;
        for (int i = 0; i < cb.count; i++) {
            elun_wwn_t e;
            elun_wwn_entry(page, i, &e);
            if (!header) cfg_out("PORT     WWN                PM  USED   Serial#  VENDOR_ID PRODUCT_ID\n");
            header = true;
            cfg_out("%-8s %-18s %1c   %-3s    %-8s %-9s %-10s\n", port.c_str(), wwn_to_hex(e.wwn),
                    disc_pm_letter(e.path_mode), used_word(e.used), cfg_shown(or_dash(e.serial)).c_str(),
                    cfg_shown(or_dash(e.vendor)).c_str(), cfg_shown(or_dash(e.product)).c_str());
        }
    }
    return rc;
}

int cfg_qry_lun_elun(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_rsgrp_login_check(r) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    if ((rc = safety_of(prog, r, cb)) != 0) return rc;
    if ((rc = vport_check(r)) != 0) return rc;
    // Comes after the port, safety and capability checks, so their failures are reported before a
    // missing WWN.
    if (!cfg_has(*r, pg1_wwn)) {
        cfg_diag("%s: requires '-p%s <wwn string>' for querying.\n", prog, "wwn");
        return EX_REQARG;
    }
    const std::string port = port_text(r->port);
    std::string wwn = wwn_to_hex(r->wwn);
    uint8_t page[EXTLUN_BUF];
    uint16_t key = 0;
    // Each reply carries the key for the next request, starting from 0 and ending at
    // EXTLUN_KEY_END. The count j only bounds the walk at 65536 requests, should the end key never
    // come.
    for (int j = 0; key != EXTLUN_KEY_END && j <= PAGES_MAX; j++) {
        memset(page, 0, sizeof page);
        extdisc_set_key(page, key);
        cb.list = page;
        rc = req_get_cli_param_ext_eldevprov_lun(&cb, prog);
        cb.list = nullptr;   // the page is the handler's, not a heap list
        if (rc != 0) break;
        // Must be taken before the next round clears the page.
        key = extdisc_key(page);
        if (cb.count > 0 && j == 0) cfg_out("PORT     WWN              LUN  VOL_Cap(BLK)  PRODUCT_ID  E_VOL_ID_C\n");
        // A page without entries prints nothing but does not end the walk, unlike in
        // cfg_qry_wwn_elun; only the key, a failure or the bound does.
        for (int i = 0; i < cb.count; i++) {
            elun_lun_t e;
            elun_lun_entry(page, i, &e);
            cfg_out("%-8s %-16s %3u %13" PRIu64 "  %-11s %-10s\n", port.c_str(), wwn.c_str(), e.lun, e.blocks,
                    cfg_shown(or_dash(e.product)).c_str(), cfg_shown(or_dash(e.volid)).c_str());
        }
    }
    return rc;
}
