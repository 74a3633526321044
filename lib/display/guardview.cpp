// The volume guard views of arrguardshow (a group) and arrguardscan (a
// port): each volume's LDEV data and guard attributes, one line per volume
// in the view -v selects; the journal and pool tables are guardtbl.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "access/portname.h"
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "display/guardtbl.h"
#include "display/scanwalk.h"
#include "manager/dgctl.h"
#include "platform/dbgpkg.h"
#include "platform/excodes.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "requests/grpctx.h"
#include "requests/guardreq.h"
#include "requests/hostmap.h"
#include "requests/pairqry.h"
#include "requests/pairrec.h"

namespace {

// Prints one line of guard attributes per volume, either for the configured volumes of a group or
// for the addresses of a port scan. Both walks send the GETLDEV request first, let vol_of decode
// its reply into a vol_t, drop the volumes that the options filter out, and then print from the
// vol_t together with the guard fields of the pairvol_t. The GETHARDDATA request needs a volume to
// exist, so it comes second. The heading waits for the first volume that passes the filters, so a
// walk without such a volume prints nothing. guard_display chooses the walk, or one of the journal
// and pool tables, from the command type and the view.
constexpr int BLOCKS_PER_MB = 2048;
// Turns guard_bsize, which counts 512-byte blocks, into the bytes of the Bsize column: 4 is
// printed as 2048.
constexpr int BLOCK_BYTES = 512;
// The configured LDEV number that stands for none. l_conf_ldev is cast to uint16_t before the
// comparison, so a stored -1 matches as well.
constexpr uint16_t LDEV_NONE = 0xFFFF;
constexpr uint8_t EM_ATTR = 0x80;

const char *const em_words[] = {" H", " V", "BH", "BV", " B", " -"};

// What the views print of a volume, from its GETLDEV and GETHARDDATA data.
struct vol_t {
    getldev_reply_t g;
    uint8_t blk[CMDBLK_SIZE];
    // Taken from the entry by vol_of; the group walk reads it again after the GETHARDDATA request.
    bool masked;
};

// Copies the reply block out of the entry and decodes the copy. The copy is cleared first, so
// whatever store does not write reads as zero in the decoder. It must run after the GETLDEV
// request, since it reads what that left in the entry.
void vol_of(const pairvol_t &pv, vol_t *v) {
    memset(v->blk, 0, sizeof v->blk);
    pv.l_ldev_blk.store(v->blk);
    getldev_decode(v->blk, &v->g);
    v->masked = pv.l_ldev_masked != 0;
}

// ed and de read the same bit with opposite sense: a set bit 7 gives E from ed and D from de.
// Mixing them up inverts a column without any other sign.
char ed(uint8_t b, int bit) { return (b >> bit) & 1 ? 'E' : 'D'; }
char de(uint8_t b, int bit) { return (b >> bit) & 1 ? 'D' : 'E'; }

// The fifteen guard flag characters (kind 0).
void cflag_chars(const pairvol_t &p, char *c) {
    // The order here is the column order of the BR-W-E-E, MR-W-B, BR-W-B-Z, SR-W-B-S heading,
    // which is why the guard_br_flags characters come before those of guard_sr_flags. With
    // guard_bsc_flags 0x88 the first four are E D L W. Bit 0x10 of guard_br_flags has the opposite
    // sense to its neighbours: set gives D.
    const uint8_t a = p.guard_bsc_flags, b = p.guard_mr_flags, s = p.guard_sr_flags, d = p.guard_br_flags;
    const char v[15] = {ed(a, 7), ed(a, 6), (a & 0x08) ? 'L' : 'B', (a & 0x04) ? 'R' : 'W', ed(b, 7), ed(b, 6),
                        ed(b, 5), ed(d, 7), ed(d, 6), ed(d, 5), (d & 0x10) ? 'D' : 'E', ed(s, 7), ed(s, 6), ed(s, 5),
                        ed(s, 4)};
    // Exactly 15 bytes and no terminating zero, so the caller prints them one by one with %c.
    memcpy(c, v, sizeof v);
}

// The ten guard and retention flag characters (kind 3).
void gflag_chars(const pairvol_t &p, char *c) {
    // Bit numbers in the order of the GI-C-R-W-S columns; the same list serves both flag bytes.
    // guard_flags 0x20 sets bit 5 alone and gives D E E E E.
    static const int bits[5] = {5, 4, 7, 6, 3};
    for (int i = 0; i < 5; i++) {
        c[i] = de(p.guard_flags, bits[i]);
        c[5 + i] = de(p.guard_rflags, bits[i]);
    }
}

// The guard and retention flags with the retention time (kind 3), and the
// fifteen guard flags (kind 0), as both views print them.
void print_gflag(const pairvol_t &p) {
    char c[10];
    gflag_chars(p, c);
    printf(" %c %c %c %c %c   %c %c %c %c %c  ", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
    // A retention time of -1 is shown as a dash, padded to the six places of the number so that
    // following columns stay in line.
    if (p.guard_rtime == -1) fputs("     -", stdout);
    else printf("%6d", p.guard_rtime);
}
void print_cflag(const pairvol_t &p) {
    char c[15];
    cflag_chars(p, c);
    // The gaps split the characters into groups of 4, 3, 4 and 4, as in the headings of both
    // walks.
    printf(" %c %c %c %c   %c %c %c   %c %c %c %c   %c %c %c %c", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8],
           c[9], c[10], c[11], c[12], c[13], c[14]);
}

// Both thin views are limited to volumes of the thin kind; they differ in the unit of the
// capacity, MB or blocks.
bool thin_view(int view) { return view == VIEW_VXP || view == VIEW_VXPB; }

// The EM word of a volume.
const char *em_word(const pairvol_t &p, const vol_t &v, bool decoded) {
    const bool attr = p.guard_em & EM_ATTR;
    if (v.g.ldev_count != 0 && !v.masked && decoded) {
        // The kind picks the word and the attribute bit moves it two places on: kind 1 gives " V",
        // and with the bit set index 3, "BV". An index past the table gives " -".
        unsigned i = v.g.ext_kind + (attr ? 2u : 0u);
        return i < sizeof em_words / sizeof *em_words ? em_words[i] : " -";
    }
    // Without a usable inquiry the kind is not consulted, and the attribute bit alone decides.
    return attr ? " B" : " -";
}

// ---- the group view (arrguardshow) ----

void group_header(const dspopt_t *o) {
    const uint32_t f = o->flags;
    fputs((f & DSPF_DEVFILE) ? "Group\tPairVol  Device_File      Seq# LDEV# " : "Group\tPairVol   Port#  TID  LU  Seq# LDEV# ",
          stdout);
    // The check heading replaces the view's columns, and the EM columns are left out with it
    // because group_line returns before print_em in that mode.
    if (f & DSPF_CHECK) {
        fputs("   LDEV#(conf) -change->   LDEV#", stdout);
    } else {
        switch (o->view) {
        case VIEW_CFLAG: fputs("BR-W-E-E  MR-W-B  BR-W-B-Z  SR-W-B-S", stdout); break;
        case VIEW_OFFSET: fputs(" Bsize       STLBA       ENLBA BNM", stdout); break;
        case VIEW_ERRCNT: fputs("   CfEC    MNEC    SCEC    BNEC", stdout); break;
        case VIEW_GFLAG: fputs("GI-C-R-W-S  PI-C-R-W-S  R-Time", stdout); break;
        case VIEW_VXP: fputs(" Used(MB) LU_CAP(MB) U(%) T(%) PID", stdout); break;
        case VIEW_VXPB: fputs(" Used(MB) LU_CAP(BLK) U(%) T(%) PID", stdout); break;
        default: fputs(" Bsize    Available     Capacity", stdout); break;
        }
        if (f & DSPF_EXT) fputs(" EM       E-Seq# E-LDEV#", stdout);
    }
    fputs("\n", stdout);
}

void print_em(const pairvol_t &p, const vol_t &v, const dspopt_t *o) {
    // The numbers start at -1, and where one is still -1 after a successful decode, the text in st
    // or lt is printed in its place.
    int serial = -1, ldev = -1;
    const char *st = "-", *lt = "-";
    // The order of the tests matters: the inquiry data is decoded only for a volume that exists
    // and is not masked.
    const bool decoded =
        v.g.ldev_count != 0 && !v.masked && inq_serial_ldev(v.g.ext_inq, &serial, &ldev, &st, &lt) == 0;
    const char *em = em_word(p, v, decoded);
    if (!decoded) {
        printf(" %s            -       -", em);
        return;
    }
    if (serial == -1) printf(" %s %12s", em, st);
    else printf(" %s %12d", em, serial);
    // Hex output applies to the LDEV number; the serial above stays decimal.
    if (ldev == -1) printf("  %6s", lt);
    else printf((o->flags & DSPF_HEX) ? "  %6x" : "  %6d", ldev);
}

void group_line(const pairvol_t &p, const vol_t &v, const dspopt_t *o, const char *group) {
    const uint32_t f = o->flags;
    const bool hex = f & DSPF_HEX;
    printf("%s\t%-8s ", group, p.dev_name);
    if (f & DSPF_DEVFILE) {
        // The dash is padded to 16 places, the width of a name of up to 13 characters with its
        // three blanks.
        if (p.l_dev_file[0]) printf("%-13s   ", p.l_dev_file);
        else fputs("          -     ", stdout);
    } else {
        const char *pn = get_local_port_name(&p);
        printf("%-7s %2d %4d ", pn ? pn : "?", p.l_target, p.l_lun);
    }
    printf("%5d ", p.l_serial);
    if (f & DSPF_CHECK) {
        // The walk has already dropped volumes whose configured and reported LDEV agree, so a line
        // here shows a difference. Configured 10 and reported 12 gives "10(conf) -change->   12";
        // no configured number or no volume is written as NO LDEV on its side.
        if (v.g.ldev_count != 0) {
            printf(hex ? "%5x " : "%5d ", v.g.first_ldev);
            if ((uint16_t)p.l_conf_ldev == LDEV_NONE)
                printf(hex ? " NO LDEV(conf) -change->   %5x" : " NO LDEV(conf) -change->   %5d", v.g.first_ldev);
            else
                printf(hex ? "   %5x(conf) -change->   %5x" : "   %5d(conf) -change->   %5d", p.l_conf_ldev,
                       v.g.first_ldev);
        } else {
            fputs("    - ", stdout);
            printf(hex ? "   %5x(conf) -change-> NO LDEV" : "   %5d(conf) -change-> NO LDEV", p.l_conf_ldev);
        }
        fputs("\n", stdout);
        return;
    }
    // Masked and absent volumes keep their line, with dashes in place of the view's columns. The
    // EM columns still follow below.
    if (v.masked || v.g.ldev_count == 0) {
        fputs("    - ", stdout);
        switch (o->view) {
        case VIEW_OFFSET: fputs("     -           -           -   -", stdout); break;
        case VIEW_ERRCNT: fputs("      -       -       -       -", stdout); break;
        case VIEW_GFLAG: fputs(" - - - - -   - - - - -  " "     -", stdout); break;
        case VIEW_VXP:
        case VIEW_VXPB: fputs("       -          -    -    -    -", stdout); break;
        case VIEW_CFLAG: fputs(" - - - -   - - -   - - -   - - - -", stdout); break;
        default: fputs("     -            -            -", stdout); break;
        }
    } else {
        printf(hex ? "%5x " : "%5d ", v.g.first_ldev);
        switch (o->view) {
        case VIEW_OFFSET:
            // DSPF_HEX changes the two LBAs, while the block size in bytes and the last column
            // remain decimal.
            printf(hex ? "%6d %11" PRIx64 " %11" PRIx64 " %3d" : "%6d %11" PRIu64 " %11" PRIu64 " %3d",
                   p.guard_bsize * BLOCK_BYTES, p.guard_stlba, p.guard_enlba, p.guard_bnm);
            break;
        case VIEW_ERRCNT:
            printf("%7u %7u %7u %7u", (uint32_t)p.guard_cfec, (uint32_t)p.guard_mnec, (uint32_t)p.guard_scec,
                   (uint32_t)p.guard_bnec);
            break;
        case VIEW_GFLAG: print_gflag(p); break;
        case VIEW_VXP:
        case VIEW_VXPB:
            // Used space is in MB in both thin views, while the capacity is in MB for VIEW_VXP and
            // in blocks for VIEW_VXPB. The division drops the rest: 5000 blocks show as 2 MB.
            printf(o->view == VIEW_VXP ? "%8" PRIu64 " %10" PRIu64 : "%8" PRIu64 " %11" PRIu64,
                   v.g.tp_used / BLOCKS_PER_MB, o->view == VIEW_VXP ? v.g.size / BLOCKS_PER_MB : v.g.size);
            printf("  %3d  %3d %4d", v.g.tp_use, v.g.tp_threshold, v.g.tp_pool);
            break;
        case VIEW_CFLAG: print_cflag(p); break;
        default:
            printf("%6d %12" PRIu64 " %12" PRIu64, BLOCKS_PER_MB, p.l_available, p.l_capacity);
            break;
        }
    }
    if (f & DSPF_EXT) print_em(p, v, o);
    fputs("\n", stdout);
}

int guard_group_view(const char *cmd, dspopt_t *o) {
    // Cleared as a whole, so the fields not copied from the options below are zero. The snprintf
    // calls cut an overlong name to the field and terminate it.
    pairopt_t popt{};
    popt.cmd_type = o->cmd_type;
    popt.flags = o->flags;
    popt.sel_mode = o->sel_mode;
    popt.copy_kind = o->copy_kind;
    popt.mu = o->cascade_mu;
    popt.auth = o->auth;
    snprintf(popt.group, sizeof popt.group, "%s", o->group);
    snprintf(popt.device, sizeof popt.device, "%s", o->device);
    grpctx_t *ctx = nullptr;
    // The context belongs to this function from here on, and both the failure path and the end of
    // the walk release it.
    int rc = l_rdcfg(&ctx, &popt, cmd);
    if (rc < 0) {
        free_grpctx(ctx);
        return rc;
    }
    const bool check = o->flags & DSPF_CHECK;
    bool headed = false;
    for (int i = 0; i < ctx->dev_count; i++) {
        pairvol_t &p = ctx->devs[i];
        rc = req_getldev(ctx, i);
        // Leaves the loop instead of returning, so that the context is freed below and the
        // negative result is still passed on.
        if (rc < 0) break;
        vol_t v;
        vol_of(p, &v);
        // An address without an LDEV gets no GETHARDDATA request. It can still be printed, with
        // dashes or as NO LDEV.
        if (v.g.ldev_count != 0) {
            rc = req_getharddata(ctx, i);
            if (rc < 0) break;
            v.masked = p.l_ldev_masked != 0;
        }
        if (check) {
            // Drops what has not changed: the same number on both sides, or no volume where none
            // is configured. Configured 0x10 with 0x12 reported stays, and so does 0xFFFF with a
            // volume found.
            const uint16_t conf = (uint16_t)p.l_conf_ldev;
            const bool has = v.g.ldev_count != 0;
            if (has && v.g.first_ldev == conf) continue;
            if (!has && conf == LDEV_NONE) continue;
        } else if (thin_view(o->view) && (v.masked || v.g.ldev_count == 0 || v.g.ext_kind != GETLDEV_EXT_THIN)) {
            continue;
        }
        if (!headed) {
            group_header(o);
            headed = true;
        }
        group_line(p, v, o, ctx->group_name);
        out_flush();
    }
    free_grpctx(ctx);
    // On success this is the result of the last request, or of l_rdcfg when the group has no
    // devices.
    return rc;
}

// ---- the scan view (arrguardscan -p) ----

// The port's name as the scan lines print it (without the blank that a
// name without unit digit carries).
const char *scan_port_name(const dspopt_t *o) {
    // One static buffer for all calls: the next call overwrites the name, so use it before calling
    // again.
    static char name[32];
    const char *n = portno_to_name(o->port_no, o->unit_no);
    snprintf(name, sizeof name, "%s", n ? n : "?");
    size_t l = strlen(name);
    while (l > 0 && name[l - 1] == ' ') name[--l] = '\0';
    return name;
}

// One heading serves the whole scan, chosen by the loop address of the first volume shown, whereas
// scan_line picks its format for each volume.
void scan_header(const dspopt_t *o, int alpa) {
    fputs(alpa != 0 ? "PORT# /ALPA/C TID#  LU#  Seq#   Num LDEV#" : "Port#  TargetID# Lun#   Seq#   Num LDEV#", stdout);
    switch (o->view) {
    case VIEW_OFFSET: fputs("   Bsize       STLBA       ENLBA BNM\n", stdout); break;
    case VIEW_ERRCNT: fputs("     CfEC     MNEC     SCEC     BNEC\n", stdout); break;
    case VIEW_GFLAG: fputs(" GI-C-R-W-S  PI-C-R-W-S  R-Time\n", stdout); break;
    case VIEW_VXP: fputs("  Used(MB)  LU_CAP(MB)  U(%) T(%) PID\n", stdout); break;
    case VIEW_VXPB: fputs("  Used(MB) LU_CAP(BLK)  U(%) T(%) PID\n", stdout); break;
    case VIEW_CFLAG: fputs(" BR-W-E-E  MR-W-B  BR-W-B-Z  SR-W-B-S\n", stdout); break;
    default: fputs("   Bsize    Available     Capacity\n", stdout); break;
    }
}

void scan_line(const pairvol_t &p, const vol_t &v, const dspopt_t *o, int target, int lun) {
    const bool hex = o->flags & DSPF_HEX;
    const int alpa = v.g.alpa;
    if (alpa != 0) {
        // A loop address without a conversion entry prints -1 in the C column.
        const fc_conv_t *e = fc_entry_current(alpa);
        printf("%-8s/%02x/%2d %3d %4d ", scan_port_name(o), alpa, e ? e->c : -1, target, lun);
    } else {
        printf("%s %8d %4d   ", scan_port_name(o), target, lun);
    }
    printf("%5d ", p.l_serial);
    printf(hex ? "%5d %5x " : "%5d %5d ", v.g.ldev_count, v.g.first_ldev);
    switch (o->view) {
    case VIEW_OFFSET:
        printf(hex ? "%7d %11" PRIx64 " %11" PRIx64 " %3d\n" : "%7d %11" PRIu64 " %11" PRIu64 " %3d\n",
               p.guard_bsize * BLOCK_BYTES, p.guard_stlba, p.guard_enlba, p.guard_bnm);
        break;
    case VIEW_ERRCNT:
        printf("%8u %8u %8u %8u\n", (uint32_t)p.guard_cfec, (uint32_t)p.guard_mnec, (uint32_t)p.guard_scec,
               (uint32_t)p.guard_bnec);
        break;
    case VIEW_GFLAG:
        print_gflag(p);
        fputs("\n", stdout);
        break;
    case VIEW_VXP:
    case VIEW_VXPB:
        printf("%8" PRIu64 " %11" PRIu64, v.g.tp_used / BLOCKS_PER_MB,
               o->view == VIEW_VXP ? v.g.size / BLOCKS_PER_MB : v.g.size);
        printf("   %3d  %3d %4d\n", v.g.tp_use, v.g.tp_threshold, v.g.tp_pool);
        break;
    case VIEW_CFLAG:
        print_cflag(p);
        fputs("\n", stdout);
        break;
    default:
        printf("%7d %12" PRIu64 " %12" PRIu64 "\n", BLOCKS_PER_MB, p.l_available, p.l_capacity);
        break;
    }
}

int guard_scan_view(const char *cmd, dspopt_t *o) {
    const uint32_t f = o->flags;
    // One entry serves all addresses. Being static it outlives the call, so it is cleared at the
    // start of each scan, but not between addresses; the function is therefore not reentrant.
    static pairvol_t pv;
    memset(&pv, 0, sizeof pv);
    pv.l_unit = o->unit_no;
    // Resource groups are tested only if the check is on and the options carry an authorization.
    const bool rsg = rsg_check_on() && o->auth;
    bool headed = false;
    return dsp_each_address(cmd, o, [&](int target, int lun) {
        pv.tag = o->vseqno;
        int rc = req_getldev_scan(&pv, o->port_no, target, lun, 0, 0, o->unit_no, cmd);
        if (rc < 0) {
            // An invalid port gets a message of its own; the result ends the scan like other
            // failures.
            if (rc == EX_INVARG) {
                const char *pn = portno_to_name(o->port_no, o->unit_no);
                log_printf("[%s] Invalid Port No.(%s).\n", cmd, pn ? pn : "?");
            }
            return rc;
        }
        pv.l_port = o->port_no;
        vol_t v;
        vol_of(pv, &v);
        // Must come before the filters, so that an address that is not shown still sets the bounds
        // of the walk. LUN 0 of an ordinary target is position 0, but on a loop address without a
        // target ID target 1, LUN 0 is position 8 and leaves the bounds alone.
        if (dsp_address_position(v.g.alpa, target, lun) == 0 && v.g.nlu != 0)
            devrec_scan_bounds(o, v.g.alpa, v.g.nlu, fctbl_current());
        bool shown = true;
        if (rsg) {
            // Port numbers from 10000 up take the other resource group field: 9999 / 10000 is 0
            // and selects port_rsgid, 10000 selects hgport_rsgid.
            const int pg = o->port_no / 10000 ? v.g.hgport_rsgid : v.g.port_rsgid;
            // A port outside the user's groups ends the scan with an error, while a volume outside
            // them is just left out.
            if (!rsg_permitted(o->auth, o->unit_no, pg)) return EX_EGPERM;
            if (!rsg_permitted(o->auth, o->unit_no, v.g.ldev_rsgid)) shown = false;
        }
        if (v.g.ldev_count == 0 || v.g.ldev_count > GETLDEV_MAX_LDEVS) shown = false;
        if ((f & DSPF_HGRP) && v.g.hostgroup != o->hgrp) shown = false;
        if (thin_view(o->view) && v.g.ext_kind != GETLDEV_EXT_THIN) shown = false;
        if (shown) {
            // Set again because the entry has been through a request since the last assignment.
            pv.tag = o->vseqno;
            // Sent for shown volumes alone, and needs first_ldev from the decoded GETLDEV reply,
            // which the count test above has shown to exist.
            rc = req_getharddata_scan(&pv, o->port_no, target, lun, 0, 0, v.g.first_ldev, o->unit_no, cmd);
            if (rc < 0) return rc;
            if (!headed) {
                scan_header(o, v.g.alpa);
                headed = true;
            }
            scan_line(pv, v, o, target, lun);
            out_flush();
        }
        return 0;
    });
}

}  // namespace

int guard_display(const char *cmd_name, dspopt_t *opt) {
    // The view is looked at for the scan command alone; a journal or pool view given with the
    // group command falls to the default columns of the group walk.
    switch (opt->cmd_type) {
    case DSP_GUARDSHOW:
        return guard_group_view(cmd_name, opt);
    case DSP_GUARDSCAN:
        switch (opt->view) {
        case VIEW_JNL:
        case VIEW_JNLT: return guard_jnl_view(cmd_name, opt);
        case VIEW_UPID:
        case VIEW_PIDS: return guard_pool_view(cmd_name, opt);
        case VIEW_PIDA: return guard_pida_view(cmd_name, opt);
        case VIEW_PIDB: return guard_pidb_view(cmd_name, opt);
        default: return guard_scan_view(cmd_name, opt);
        }
    default:
        return EX_UNWCMD;
    }
}
