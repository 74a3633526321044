// The port scan listings of arrscan -p (remote-copy and local-copy layouts,
// each in the ordinary and the -CLI form) and the NGUID listing of
// arrscan -nguid.
#include <cstdio>
#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "access/mapblk.h"
#include "access/portname.h"
#include "access/unit.h"
#include "display/clifmt.h"
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "display/scanwalk.h"
#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/dbgpkg.h"
#include "platform/excodes.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "requests/grpctx.h"
#include "requests/hostmap.h"
#include "requests/ldevmapreq.h"
#include "requests/pairqry.h"
#include "requests/pairrec.h"

namespace {

// header() prints again once this many rows are counted. The counter also starts at this value, so
// the first row gets a header.
constexpr int LINES_PER_HEADER = 20;
// Example in decimal with three LDEVs from 1024: "3(1024" is 6 wide, ",1025" brings it to exactly
// 11 and still fits, ",1026" would make 16, so "..." follows and the width becomes 14. The ")" and
// two fill dots complete 17 characters.
constexpr int LDEV_LIST_ROOM = 11;      // characters of the LDEV list before "..."
constexpr int LDEV_COLUMN = 16;         // the list and its fill, without ")"

// The order matters: the values index the rows of hdr in header() and of smpl in line().
enum kind_t { K_KLIV, K_LREP, K_KLIV_CLI, K_LREP_CLI };

// One scan: its layout, the shared result buffer and the header counter.
struct scan_t {
    // scan_port fills the first four fields by position, so their order must stay as it is.
    const char *cmd;
    dspopt_t *o;
    kind_t kind;
    pairvol_t *pv;
    int lines = LINES_PER_HEADER;
    // The raw block is kept beside the decoded g because ldev_list reads the second and later LDEV
    // numbers straight from it.
    uint8_t blk[CMDBLK_SIZE] = {};   // the last GETLDEV reply, decoded into g
    getldev_reply_t g{};

    bool lrep() const { return kind == K_LREP || kind == K_LREP_CLI; }
    bool cli() const { return kind == K_KLIV_CLI || kind == K_LREP_CLI; }
    bool hex() const { return o->flags & DSPF_HEX; }
    // The remote-copy layouts always ask with kind 0, whatever o->copy_kind holds; only the
    // local-copy layouts take the option's value.
    int copy_kind() const { return lrep() ? o->copy_kind : 0; }

    int address(int target, int lun, int mu, bool *end_lun);
    void range_rule(int target, int lun);
    void header();
    void line(int target, int lun, int mu);
    int trailing();
    void ldev_list();
};

// Hands the reply's values to devrec_scan_bounds only at an address whose position has its low 16
// bits zero, and only when nlu is not 0. address() calls it before its filters, so an address that
// prints no row can still pass its values on.
void scan_t::range_rule(int target, int lun) {
    if ((dsp_address_position(g.alpa, target, lun) & 0xFFFF) != 0 || g.nlu == 0) return;
    devrec_scan_bounds(o, g.alpa, g.nlu, fctbl_current());
}

void scan_t::header() {
    if (lines <= LINES_PER_HEADER - 1) return;
    // The title form follows the record of the row about to be printed. line() makes the same test
    // on l_alpa, so titles and columns agree for that row.
    const bool loop = pv->l_alpa != 0;
    static const char *const hdr[4][2] = {
        {"Port# ,TargetID#,Lun#...Num(LDEV#....)...P/S, Status,Fence, LDEV#",
         "PORT# /ALPA/C,TID#, LU#.Num(LDEV#....)...P/S, Status,Fence, LDEV#"},
        {"Port# ,TargetID#,Lun#....Num(LDEV#....)...P/S, Status, LDEV#",
         "PORT# /ALPA/C,TID#, LU#..Num(LDEV#....)...P/S, Status, LDEV#"},
        {"Port# ,TargetID#,Lun#..Seq#...Num  LDEV#.P/S, Status,Fence",
         "PORT# /ALPA/C,TID#, LU#.Seq#...Num  LDEV#.P/S, Status,Fence"},
        {"Port#, TargetID#,Lun#....Seq#...Num  LDEV#.P/S, Status",
         "PORT# /ALPA/C,TID#, LU#...Seq#..Num  LDEV#.P/S, Status"},
    };
    fputs(cli_fmt(hdr[kind][loop ? 1 : 0]), stdout);
    // The remote-copy -CLI layout puts one more blank before each column name.
    const bool wide = kind == K_KLIV_CLI;
    // When several column flags are set the first match wins. trailing() must test them in the
    // same order, or the title would not fit the values; there -fr and -fe share one branch, and
    // print_scan_seq_ldev tests -fr first.
    const uint32_t f = o->flags;
    const char *col;
    if (f & DSPF_VOLTYPE) col = wide ? ", Vol.Type\n" : ",Vol.Type\n";
    else if (f & DSPF_GRPNAME) col = wide ? ", Group\n" : ",Group\n";
    else if (f & DSPF_DEVFILE) col = wide ? ", Device_File\n" : ",Device_File\n";
    else if (f & DSPF_REALID) col = wide ? ",        R-Seq#,R-LDEV#\n" : ",       R-Seq#,R-LDEV#\n";
    else if (f & DSPF_EXT) col = wide ? ",        E-Seq#,E-LDEV#\n" : ",       E-Seq#,E-LDEV#\n";
    else if (f & DSPF_WWN) col = wide ? ", LUN-WWN\n" : ",LUN-WWN\n";
    else if (o->flags2 & DSPF2_NGUIDCOL) col = ",NGUID\n";
    else col = wide ? ", P-Seq#,P-LDEV#\n" : ",P-Seq#,P-LDEV#\n";
    fputs(cli_fmt(col), stdout);
    lines = 0;
}

// The LDEV count and numbers of the LU, cut to a 17-character column.
void scan_t::ldev_list() {
    char piece[32];
    int width = snprintf(piece, sizeof piece, hex() ? "%d(%x" : "%d(%d", g.ldev_count, g.first_ldev);
    fputs(cli_fmt(piece), stdout);
    // The count in the reply can exceed the numbers it lists, so the loop is capped at
    // GETLDEV_LIST_MAX. It starts at 1 because the first LDEV went out together with the count.
    const unsigned n = g.ldev_count < GETLDEV_LIST_MAX ? g.ldev_count : GETLDEV_LIST_MAX;
    for (unsigned i = 1; i < n; i++) {
        int len = snprintf(piece, sizeof piece, hex() ? ",%x" : ",%d", getldev_ldev_at(blk, i));
        if (width + len > LDEV_LIST_ROOM) {
            fputs(cli_fmt("..."), stdout);
            width += 3;
            break;
        }
        fputs(cli_fmt(piece), stdout);
        width += len;
    }
    fputs(cli_fmt(")"), stdout);
    for (int i = width; i < LDEV_COLUMN; i++) putchar(cli_chr('.'));
}

// Prints the row up to the last column, without a newline; trailing() has to follow. It needs both
// replies: g from GETLDEV and the pair fields in pv.
void scan_t::line(int target, int lun, int mu) {
    const pairvol_t &p = *pv;
    const char *pn = get_local_port_name(pv);
    if (!pn) pn = "?";
    const int alpa = p.l_alpa;
    if (alpa != 0) {
        const fc_conv_t *e = fc_entry_current(alpa);
        // An AL_PA without an entry in the current Fibre table shows 0 in the C column.
        const int c = e ? e->c : 0;
        // Only the local-copy layouts print the MU number, after the LUN.
        if (lrep())
            cli_printf_slash("%-7s/%02x/%2d,%2d,%4d-%-2d.", pn, alpa, c, target, lun, mu);
        else
            cli_printf_slash("%-8s/%02x/%2d,%3d,%4d.", pn, alpa, c, target, lun);
    } else {
        switch (kind) {
        case K_KLIV: cli_printf("%s,%8d,%4d....", pn, target, lun); break;
        case K_KLIV_CLI: cli_printf("%s,%8d,%4d...", pn, target, lun); break;
        default: cli_printf("%s,%8d,%4d-%-2d..", pn, target, lun, mu); break;
        }
    }
    const bool paired = p.l_status != 0;
    const bool svol = paired && p.l_attr == 1;
    if (cli()) {
        // With l_attr 1 the serial fields swap roles: l_partner_serial is shown as the Seq# of the
        // listed volume, while trailing() takes l_own_serial for the other side.
        printf("%5d ", svol ? p.l_partner_serial : p.l_own_serial);
        printf(hex() ? "%5d %5x " : "%5d %5d ", g.ldev_count, g.first_ldev);
    } else {
        ldev_list();
    }
    // Without a pair there is no status or fence to name, so a fixed text of the layout's width
    // fills these columns and the function ends here.
    if (!paired) {
        static const char *const smpl[4] = {"SMPL  ----  ------ -----,", "SMPL  ----  -----, ", "SMPL  ----  ------,",
                                            "SMPL  ----, "};
        fputs(cli_fmt(smpl[kind]), stdout);
        return;
    }
    const char *ps = vol_attr_name(p.l_attr);
    const char *st = pair_status_name(p.l_rawstatus, p.l_alt_status);
    const char *fence = fence_name(p.l_fence, p.l_ctg_flags);
    switch (kind) {
    case K_KLIV:
        if (hex()) cli_printf("%s %s  %s %5x,", ps, st, fence, g.first_ldev);
        else cli_printf("%s %s  %s %5d,", ps, st, fence, g.first_ldev);
        break;
    case K_LREP:
        if (hex()) cli_printf("%s %s  %5x, ", ps, st, g.first_ldev);
        else cli_printf("%s %s  %5d, ", ps, st, g.first_ldev);
        break;
    case K_KLIV_CLI: cli_printf("%s %s  %s,", ps, st, fence); break;
    case K_LREP_CLI: cli_printf("%s %s, ", ps, st); break;
    }
}

// The last column and the end of the line; the -fn column's request may fail.
int scan_t::trailing() {
    // Only the NGUID request can make this negative. By then line() has already written the start
    // of the row.
    const pairvol_t &p = *pv;
    const uint32_t f = o->flags;
    if (f & DSPF_VOLTYPE) {
        cli_printf("%s\n", p.l_emu_type);
    } else if (f & DSPF_GRPNAME) {
        printf("%s\n", p.l_pair_group[0] ? p.l_pair_group : cli_fmt("-----"));
    } else if (f & DSPF_DEVFILE) {
        printf("%s\n", p.l_dev_file[0] ? p.l_dev_file : cli_fmt("-----------"));
    } else if (f & (DSPF_EXT | DSPF_REALID)) {
        print_scan_seq_ldev(o, pv);
    } else if (f & DSPF_WWN) {
        // An NVMe LU shows 32 F digits in place of a LUN WWN.
        static const uint8_t none[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        printf("%-32s\n", unitid_hex(g.nvme == 1 ? none : g.lun_wwn, 2));
    } else if (o->flags2 & DSPF2_NGUIDCOL) {
        if (g.nvme == 1) {
            // The NGUID is not in the GETLDEV reply, so each NVMe row costs one more request,
            // which leaves it in pv->l_nguid. Other LUs print "Unknown" without a request.
            uint16_t word = 0;
            int rc = ldev_map_fmt3_local(pv, cmd, LDEV_MAP_F_NGUID, &word);
            if (rc < 0) return rc;
            printf("%-32s\n", unitid_hex(pv->l_nguid, 2));
        } else {
            printf("%-32s\n", "Unknown");
        }
    } else if (p.l_status == 0) {
        fputs(cli_fmt(" -----  -----\n"), stdout);
    } else {
        vident_t partner;
        vident_decode(p.l_partner_vldev_id, &partner);
        // -fp takes effect only in the remote-copy layouts. It replaces the partner's serial and
        // LDEV with those decoded from its virtual ID, provided that ID is present.
        const bool fp = !lrep() && (f & DSPF_POOLREAL);
        if (p.l_attr != 1) {
            const int serial = fp && partner.present ? partner.serial : p.l_partner_serial;
            const int ldev = fp && partner.present ? partner.ldev : p.l_svol_ldev;
            if (hex()) cli_printf(" %5d  %5x\n", serial, ldev);
            else cli_printf(" %5d  %5d\n", serial, ldev);
        } else {
            // For l_attr 1 the partner's serial is shown only with -fp and only when it is above
            // 0; otherwise the row has dashes and the plain P-VOL LDEV number.
            const int s = partner.present ? partner.serial : p.l_own_serial;
            if (fp && s > 0) {
                const int ldev = partner.present ? partner.ldev : p.l_pvol_ldev;
                if (hex()) cli_printf(" %5d  %5x\n", s, ldev);
                else cli_printf(" %5d  %5d\n", s, ldev);
            } else if (hex()) {
                cli_printf(" -----  %5x\n", p.l_pvol_ldev);
            } else {
                cli_printf(" -----  %5d\n", p.l_pvol_ldev);
            }
        }
    }
    return 0;
}

// One address and MU: 0 (*end_lun: no further MU of this LUN), or the
// failure that ends the scan.
int scan_t::address(int target, int lun, int mu, bool *end_lun) {
    *end_lun = false;
    const int k = copy_kind();
    pv->tag = o->vseqno;
    int rc = req_getldev_scan(pv, o->port_no, target, lun, mu, k, o->unit_no, cmd);
    if (rc < 0) {
        // Only the invalid-port failure is logged here; other failures just go back to the caller.
        if (rc == EX_INVARG) {
            const char *pn = portno_to_name(o->port_no, o->unit_no);
            log_printf("[%s] Invalid Port No.(%s).\n", cmd, pn ? pn : "?");
        }
        return rc;
    }
    pv->l_port = o->port_no;
    // The block must be stored and decoded before the checks below, since they all read g.
    pv->l_ldev_blk.store(blk);
    getldev_decode(blk, &g);
    range_rule(target, lun);
    if (rsg_check_on() && o->auth) {
        // The port number selects the group to test: 10003 / 10000 is 1, so hgport_rsgid is used,
        // while 3 / 10000 is 0 and port_rsgid is used. A port the user may not see fails the scan;
        // a forbidden LDEV only ends its own LUN.
        const int pg = o->port_no / 10000 ? g.hgport_rsgid : g.port_rsgid;
        if (!rsg_permitted(o->auth, o->unit_no, pg)) return EX_EGPERM;
        if (!rsg_permitted(o->auth, o->unit_no, g.ldev_rsgid)) {
            *end_lun = true;
            return 0;
        }
    }
    const bool local = k & 1;
    // From here to the pair request, a check that fails returns 0 with *end_lun false: no row is
    // printed and scan_port goes on to the next MU. A MU number at or above the limit for the copy
    // kind is one such case.
    if (mu >= (local ? pv->l_max_lrep_mu : pv->l_max_kliv_mu)) return 0;
    if (g.ldev_count == 0 || g.ldev_count > GETLDEV_MAX_LDEVS) return 0;
    if ((o->flags & DSPF_HGRP) && g.hostgroup != o->hgrp) return 0;
    if ((o->flags & DSPF_REALID) && !g.vldev_present) return 0;
    // -fe keeps only LUs whose external inquiry data yields a serial and LDEV; the decoded values
    // are dropped here and print_scan_seq_ldev decodes them again.
    if (o->flags & DSPF_EXT) {
        int serial, ldev;
        const char *st, *lt;
        if (inq_serial_ldev(g.ext_inq, &serial, &ldev, &st, &lt) < 0) return 0;
    }
    pv->tag = o->vseqno;
    rc = req_showpair_scan(pv, o->port_no, target, lun, mu, k, g.first_ldev, o->unit_no, cmd);
    if (rc < 0) return rc;
    // Called only once a row is certain, so a scan that finds nothing prints no titles.
    header();
    line(target, lun, mu);
    rc = trailing();
    // Flushed before rc is tested, so a row cut short by a failed NGUID request still reaches the
    // output.
    out_flush();
    if (rc < 0) return rc;
    // In CLI mode 1 rows are not counted, so the titles appear only once.
    if (dsp_cli_mode() != 1) lines++;
    // After a local-copy row with l_attr 1 the higher MU numbers are skipped, unless the executor
    // set the level flag.
    if (lrep() && pv->l_status != 0 && pv->l_attr == 1 && !(o->flags & DSPF_LREP_LVL)) *end_lun = true;
    return 0;
}

// The login context of the requests that carry the session words.
pairopt_t *login_of(const dspopt_t *o, int unit) {
    // Static so that the returned pointer outlives the call. The next call overwrites it, so only
    // one login context is valid at a time.
    static pairopt_t po;
    po = pairopt_t{};
    po.auth = o->auth;
    po.unit_id = unit;
    return &po;
}

int scan_port(const char *cmd, dspopt_t *o, kind_t kind) {
    // The record is cleared once per scan and then reused for every address and MU, so fields that
    // a request does not write keep their earlier values.
    static pairvol_t pv;
    memset(&pv, 0, sizeof pv);
    pv.l_unit = o->unit_no;
    pv.auth_ctx2 = login_of(o, o->unit_no);
    scan_t s{cmd, o, kind, &pv};
    // Every MU of an address (-mu names one), until the LUN has no further MU.
    return dsp_each_address(cmd, o, [&](int target, int lun) {
        int mu = o->scan_mu != -1 ? o->scan_mu : 0;
        // At least one MU is asked even when scan_mu_count is 0. With scan_mu -1 and a count of 3
        // the loop asks MU 0, 1 and 2; with scan_mu 2 it asks MU 2 alone.
        do {
            bool end_lun = false;
            const int rc = s.address(target, lun, mu, &end_lun);
            if (rc < 0) return rc;
            if (end_lun) break;
            if (o->scan_mu == -1) mu++;
        } while (o->scan_mu == -1 && mu < o->scan_mu_count);
        return 0;
    });
}

}  // namespace

void print_scan_seq_ldev(const dspopt_t *opt, const pairvol_t *pv) {
    const bool hex = opt->flags & DSPF_HEX;
    if (opt->flags & DSPF_REALID) {
        vident_t v;
        vident_decode(pv->l_vldev_id, &v);
        if (!v.present) {
            printf("           -       -\n");
            return;
        }
        printf(" %12d", v.serial);
        printf(hex ? "  %6x\n" : "  %6d\n", v.ldev);
        return;
    }
    // The caller passes only the pair record, so the stored GETLDEV block is decoded again here.
    uint8_t blk[CMDBLK_SIZE] = {};
    pv->l_ldev_blk.store(blk);
    getldev_reply_t g;
    getldev_decode(blk, &g);
    // -1 marks a number that could not be decoded; the text from inq_serial_ldev, or "-", is
    // printed in its place.
    int serial = -1, ldev = -1;
    const char *stext = "-", *ltext = "-";
    inq_serial_ldev(g.ext_inq, &serial, &ldev, &stext, &ltext);
    if (serial == -1) printf(" %12s", stext);
    else printf(" %12d", serial);
    if (ldev == -1) printf("  %6s\n", ltext);
    else printf(hex ? "  %6x\n" : "  %6d\n", ldev);
}

int scan_port_kliv(const char *cmd_name, dspopt_t *opt) { return scan_port(cmd_name, opt, K_KLIV); }
int scan_port_lrep(const char *cmd_name, dspopt_t *opt) { return scan_port(cmd_name, opt, K_LREP); }
int scan_port_kliv_cli(const char *cmd_name, dspopt_t *opt) { return scan_port(cmd_name, opt, K_KLIV_CLI); }
int scan_port_lrep_cli(const char *cmd_name, dspopt_t *opt) { return scan_port(cmd_name, opt, K_LREP_CLI); }

// ---- the NGUID listing ----

int nguid_to_serial_ldev(const uint8_t *nguid, int *serial, int *ldev) {
    const nguid_ident_t id = nguid_decode(nguid);
    const int32_t b = id.rest;
    // The lead digit goes in front of the rest, at six digits or more: lead 3 and rest 45678 give
    // 345678, lead 2 and rest 123456 give 2123456.
    const int32_t m = b < 100000 ? 100000 : b < 1000000 ? 1000000 : 10000000;
    *serial = b + id.lead * m;
    *ldev = id.ldev;
    // Both outputs are written even when the LDEV number is above the limit and -1 is returned.
    return id.ldev > DSP_LDEV_MAX ? -1 : 0;
}

// Any step that rules the NGUID out clears found, and the row then shows dashes with exit code 0.
// Only a failed request returns early, before the titles are printed.
int scan_nguid(const char *cmd_name, dspopt_t *opt) {
    static pairvol_t pv;
    memset(&pv, 0, sizeof pv);
    pv.tag = -1;
    bool found = true;
    int serial = 0, ldev = 0, unit = -1;
    if (nguid_to_serial_ldev(opt->nguid, &serial, &ldev) != 0) found = false;
    if (found) {
        unit = cm_evt_getuid(serial, -1, nullptr);
        if (unit < 0) found = false;
    }
    if (found) {
        // The mapping request below has no LDEV argument, so the number must be in the record's
        // block first. The range check above keeps it within 16 bits.
        getldev_put_ldev_at(pv.l_ldev_blk, 0, (uint16_t)ldev);
        pv.l_unit = unit;
        pv.auth_ctx2 = login_of(opt, unit);
        uint16_t word = 0;
        int rc = ldev_map_fmt3_local(&pv, cmd_name, LDEV_MAP_F_NGUID, &word);
        if (rc < 0) return rc;
        // The serial and LDEV were only computed from the NGUID, so the NGUID read back from that
        // LDEV must match before they are believed.
        if (memcmp(pv.l_nguid, opt->nguid, sizeof pv.l_nguid) != 0) found = false;
    }
    if (found) {
        int rc = req_ldev_map_dev(&pv, ldev, unit, cmd_name);
        if (rc < 0) return rc;
        // An LDEV outside the user's resource groups looks the same as an unknown NGUID.
        if (rsg_check_on() && opt->auth && !rsg_permitted(opt->auth, unit, pv.ldev_map_rsgid)) found = false;
        if (found && ldevmap_status_undefined(pv.ldev_map_id)) found = false;
    }
    printf("NGUID                              Seq# LDEV#\n");
    const char *id = unitid_hex(opt->nguid, 2);
    if (!found)
        printf("%-32s      -     -\n", id);
    else
        printf((opt->flags & DSPF_HEX) ? "%-32s %6d %5x\n" : "%-32s %6d %5d\n", id, serial, ldev);
    out_flush();
    return 0;
}
