// The pair volume lines, the display headers and the optional columns.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/getldev.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "display/vpshow.h"
#include "platform/byteorder.h"
#include "platform/pairstat.h"
#include "requests/grpctx.h"
#include "requests/pairrec.h"

namespace {

// Prints one side of a pair volume as a display row, along with the header lines and optional
// columns that go with it. print_pairvol works on a heap copy of the entry, gathers the chosen
// side into a half_t and prints the columns of one of two layouts, picked by the entry's
// copy_kind. Rows outside the split-marker view finish in end_step, which may call extra_columns
// and then ends the line. Headers and rows are separate literals driven by the same option flags,
// so a change of width or order in one has to be made in the other too.
constexpr int ROW_PSUS = 3, ROW_SSUS = 7;

// One half of an entry, by reference, so the twins share one printer.
struct half_t {
    const char *side;
    int32_t status, rawstatus, fence, attr, serial, target, lun, mu, partner_serial, pvol_ldev, svol_ldev;
    // masked nonzero makes the printers treat the half as having no LDEV, whatever ldev_blk holds.
    uint8_t ctg_flags, ctg_ext_flags, masked, copy_rate, alt_status, write_mode, access_code, mode_code;
    int32_t ctg_id;
    uint8_t pair_flags, jnl_id, mwx_attr, ap_plus1, qm_code, dm_code, p_code, pr_code;
    int32_t r_code, w_code;
    wire_cref ldev_blk;
    // These pointers lead into the entry and are no copies of its text, so a half must not be used
    // after its entry is gone.
    const uint8_t *vldev_id, *nguid;
    const char *pair_group, *pair_dev, *dev_file, *port_name;
};

// H picks the r_ or l_ twin of a member, so a field whose members follow that naming needs one
// more H line here. A field left out stays uninitialised, because h has no initialiser.
half_t half_of(const pairvol_t &p, bool r) {
    half_t h;
    h.side = r ? "R" : "L";
#define H(f) h.f = r ? p.r_##f : p.l_##f
    H(status); H(rawstatus); H(fence); H(attr); H(serial); H(target); H(lun); H(mu); H(partner_serial);
    H(pvol_ldev); H(svol_ldev); H(ctg_flags); H(ctg_ext_flags); H(copy_rate); H(alt_status); H(write_mode);
    H(access_code); H(mode_code); H(ctg_id); H(pair_flags); H(jnl_id); H(mwx_attr); H(ap_plus1); H(qm_code);
    H(dm_code); H(p_code); H(pr_code); H(r_code); H(w_code); H(ldev_blk); H(vldev_id); H(nguid);
    H(pair_group); H(pair_dev); H(dev_file);
#undef H
    // These two do not fit the macro: the mask flag has a different member name, and the port name
    // comes from a function for each side.
    h.masked = r ? p.r_ldev_masked : p.l_ldev_masked;
    h.port_name = r ? get_remote_port_name(&p) : get_local_port_name(&p);
    return h;
}

int ldev_count(const half_t &h) { return getldev_ldev_count(h.ldev_blk); }
// Meaningful only when ldev_count is not 0; print_pairvol leaves through its no-device branch
// before it gets here.
int first_ldev(const half_t &h) { return getldev_ldev_at(h.ldev_blk, 0); }

// The text goes out through fputs, so a percent sign in it is printed as it stands and takes no
// argument.
void out(const char *fmt) { fputs(cli_fmt(fmt), stdout); }

// Tests bit s of the row's mask, so s must be a valid shift count; m_column maps odd status values
// to 31 before it calls this.
bool row_has(int row, int s) { return (pairstat_table[row].mask >> s) & 1; }

// Prints the last fixed column, a blank and one letter. With DSPF_BITMAP the letter comes from
// mode_code alone; otherwise it depends on which status row the raw status belongs to.
void m_column(const half_t &h, const dspopt_t *o) {
    char c;
    if (o->flags & DSPF_BITMAP) {
        c = h.mode_code == 3 ? 'T' : h.mode_code == 4 ? 'C' : 'U';
        printf(" %c", c);
        return;
    }
    // A raw status outside 0..14 becomes bit 31, so a value such as -1 never turns into a negative
    // shift in row_has.
    int s = h.rawstatus >= 0 && h.rawstatus < 15 ? h.rawstatus : 31;
    // The two write bits belong to different cases. With write_mode 0x40 and a status in ROW_PSUS,
    // a half with attr 0 tests 0x80 and prints '-', while one with attr 1 falls to the last
    // branch, tests 0x40 and prints 'W'. A status in neither row ignores write_mode and looks at
    // access_code.
    if (row_has(ROW_PSUS, s) && h.attr == 0)
        c = (h.write_mode & 0x80) ? 'W' : '-';
    else if (!row_has(ROW_SSUS, s) && !row_has(ROW_PSUS, s))
        c = h.access_code == 2 ? 'N' : '-';
    else
        c = (h.write_mode & 0x40) ? 'W' : '-';
    cli_printf(" %c", c);
}

const char *status_text(const half_t &h) { return pair_status_name(h.rawstatus, h.alt_status); }

// Ends a row. Cascade lines get the newline only, even when the extended or real-id columns are
// asked for; other kinds get the extra columns of the same side first.
void end_step(const pairvol_t &copy, const dspopt_t *o, int kind, bool remote) {
    if ((o->flags & (DSPF_EXT | DSPF_REALID)) && kind != LINE_CASCADE) {
        auto second = std::make_unique<pairvol_t>(copy);
        if (remote) print_extra_columns_remote(second.get(), o);
        else print_extra_columns_local(second.get(), o);
    }
    fputs("\n", stdout);
}

// Prints the row for one side and returns 0, or the split-marker printer's result in that view. A
// plain line shows the caller's group and the entry's dev_name; the other kinds show the half's
// own group and device names.
int print_pairvol(const pairvol_t *entry, const dspopt_t *o, const char *group, int kind, bool remote) {
    auto copy = std::make_unique<pairvol_t>(*entry);
    pairvol_t &p = *copy;
    char *pdev = remote ? p.r_pair_dev : p.l_pair_dev;
    char *pgrp = remote ? p.r_pair_group : p.l_pair_group;
    // Empty names are filled with dashes in the copy, which is why the entry is copied first: the
    // caller's entry is const and stays as it was. The size 32 has to match the name fields.
    if (!pdev[0]) snprintf(pdev, 32, "%s", cli_fmt("-----"));
    if (!pgrp[0]) snprintf(pgrp, 32, "%s", cli_fmt("-----"));
    half_t h = half_of(p, remote);
    char label[80];
    {
        const char *name = kind == LINE_PLAIN ? p.dev_name : pdev;
        char side[4] = {cli_chr('('), remote ? 'R' : 'L', cli_chr(')'), '\0'};
        // At most 31 characters of the name and 3 of the side mark are used, so the label stays
        // well inside its 80 bytes.
        snprintf(label, sizeof label, "%.31s%s", name, side);
    }
    // Pads the label to 12 columns: "vol1(L)" has 7 characters and gets 5 blanks. A label of 12 or
    // more still gets one blank, so it never runs into the next column, though the rest of the row
    // shifts right.
    int fill = 12 - (int)strlen(label);
    if (fill < 1) fill = 1;
    printf("%s\t%s%*s", kind == LINE_PLAIN ? group : pgrp, label, fill, "");
    // The split-marker view shares only the group and label. Its printer carries on the same line
    // and writes the newline itself, so this return must come after the prefix and needs no
    // end_step.
    if (o->view == VIEW_SMK) return remote ? print_smk_remote(entry, o) : print_smk_local(entry, o);
    const bool hex = o->flags & DSPF_HEX, cli = dsp_cli_mode() == 1;
    const bool fd = o->flags & DSPF_DEVFILE, fw = o->flags & DSPF_WWN, fc = o->flags & DSPF_RATE;
    const bool nodev = h.masked || ldev_count(h) == 0;
    const char *wwn = unitid_hex(getldev_wwn(h.ldev_blk), 0);
    // The LDEV at the other end of the pair: a half with attr 0 shows svol_ldev, any other attr
    // shows pvol_ldev.
    int other = h.attr == 0 ? h.svol_ldev : h.pvol_ldev;
    // The layout for copy_kind 0 has a fence column and shows the MU number only on cascade lines.
    // The layout further down shows the MU on each line and has no fence.
    if (p.copy_kind == 0) {
        if (fd) {
            // Both forms are 16 columns wide, so a missing device file keeps the row aligned; a
            // file name over 13 characters pushes the rest to the right.
            if (!h.dev_file[0]) out(" -----------    ");
            else printf(" %-13s  ", h.dev_file);
            if (kind == LINE_CASCADE) {
                if (h.mu >= 1) printf("h%-1d ", h.mu);
                else fputs(cli ? "-  " : "   ", stdout);
            }
        } else {
            if (fw) cli_printf("(%s,%4d", wwn, h.lun);
            else cli_printf("(%s,%2d,%4d", h.port_name, h.target, h.lun);
            if (kind == LINE_CASCADE) {
                // Each variant fills four columns, the closing bracket included where there is
                // one: MU 2 gives "-h2)", or " h2)" as the format in CLI mode, and an MU below 1
                // gives a blank or dash filler.
                if (h.mu >= 1 && cli) cli_printf(" h%-1d)", h.mu);
                else if (h.mu >= 1) cli_printf("-h%-1d)", h.mu);
                else fputs(cli ? " -  " : ")   ", stdout);
            } else {
                out(")");
            }
        }
        cli_printf("%5d ", h.serial);
        if (nodev) {
            // Stars tell a masked volume from a missing one, but only outside CLI mode; there both
            // print the same dashes.
            fputs(h.masked && !cli ? "*****." : cli_fmt("-----."), stdout);
            out("----  ----");
            out(kind == LINE_CASCADE ? ",-----   ----- -" : " ------,----- ----- -");
            end_step(p, o, kind, remote);
            return 0;
        }
        if (hex) cli_printf("%5x.", first_ldev(h));
        else cli_printf("%5d.", first_ldev(h));
        // Status 0 means the volume is in no pair: its serial and LDEV are real, but the pair
        // columns have nothing to show and are dashed.
        if (h.status == 0) {
            out("SMPL  ----");
            out(kind == LINE_CASCADE ? ",-----   ----- -" : " ------,----- ----- -");
            end_step(p, o, kind, remote);
            return 0;
        }
        cli_printf("%s %s", vol_attr_name(h.attr), status_text(h));
        if (kind == LINE_CASCADE) out(",");
        else cli_printf(" %s,", fence_name(h.fence, h.ctg_flags));
        // All three forms are six columns wide. A half with attr 1 shows the copy rate only if
        // DSPF_RATE and DSPF_KLIV_LVL are both set and the status is not ST_COPY; otherwise it
        // gets dashes. Other halves show the rate when it is asked for, else the partner's serial.
        if (h.attr == 1 && (!fc || !(o->flags & DSPF_KLIV_LVL) || h.status == ST_COPY)) out("----- ");
        else if (fc) cli_printf("  %3d ", h.copy_rate);
        else cli_printf("%5d ", h.partner_serial);
        if (kind == LINE_CASCADE) out("  ");
        if (hex) cli_printf("%5x", other);
        else cli_printf("%5d", other);
        m_column(h, o);
        end_step(p, o, kind, remote);
        return 0;
    }
    if (fd) {
        if (!h.dev_file[0]) cli_printf(" -----------    %-2d ", h.mu);
        else printf(" %-13s  %-2d ", h.dev_file, h.mu);
    } else if (fw) {
        cli_printf("(%s,%4d-%-2d)", wwn, h.lun, h.mu);
    } else {
        cli_printf("(%s,%2d,%4d-%-2d)", h.port_name, h.target, h.lun, h.mu);
    }
    if (nodev) {
        cli_printf("%5d ", h.serial);
        fputs(h.masked && !cli ? "*****." : cli_fmt("-----."), stdout);
        out("----  ----");
        out(",-----   ----- -");
        end_step(p, o, kind, remote);
        return 0;
    }
    // No blank follows the serial here because the LDEV format brings its own leading one; the
    // no-device branch above does it the other way round, with the same total width.
    cli_printf("%5d", h.serial);
    if (hex) cli_printf(" %5x.", first_ldev(h));
    else cli_printf(" %5d.", first_ldev(h));
    if (h.status == 0) {
        out("SMPL  ----");
        out(",-----   ----- -");
        end_step(p, o, kind, remote);
        return 0;
    }
    cli_printf("%s %s", vol_attr_name(h.attr), status_text(h));
    out(",");
    // Unlike the layout above, the rate is shown for attr 1 whenever DSPF_RATE is set, whatever
    // the status. Each form is seven columns wide.
    if (h.attr == 1 && !fc) out("-----  ");
    else if (fc) cli_printf("  %3d  ", h.copy_rate);
    else cli_printf("%5d  ", h.partner_serial);
    if (hex) cli_printf(" %5x", other);
    else cli_printf(" %5d", other);
    m_column(h, o);
    end_step(p, o, kind, remote);
    return 0;
}

// Prints the optional columns in the order of print_extra_headers, without a newline, so that
// end_step can close the row. A masked or missing LDEV, or one in no pair, still gets its dashes.
void extra_columns(const pairvol_t *pv, const dspopt_t *o, bool remote) {
    static const char cm_letters[] = "NSC";
    static const char rw_letters[] = "-LRMB";
    static const char *const qm_text[] = {"- ", "SP", "AS", "AA"};
    static const char *const em_text[] = {" H", " V", "BH", "BV", " B", " -"};
    half_t h = half_of(*pv, remote);
    const bool hex = o->flags & DSPF_HEX;
    const bool has_ldev = !h.masked && ldev_count(h) != 0;
    const bool paired = has_ldev && h.status != 0;
    // Kinds above 1 count as 1, so that adding 2 for the pair flag below still lands on one of the
    // first four em_text entries.
    const int emkind = getldev_ext_kind(h.ldev_blk) <= 1 ? getldev_ext_kind(h.ldev_blk) : 1;
    int ser = -1, ldv = -1;
    const char *ser_text = "-", *ldev_text = "-";
    // Serial and LDEV may come back as numbers or as texts. The numbers start at -1, and a value
    // still -1 afterwards makes the text form be printed instead.
    int inq_rc = getldev_ext_identity(h.ldev_blk, &ser, &ldv, &ser_text, &ldev_text);
    if (!paired) {
        if (pv->copy_kind == 0) fputs("   -   -  -", stdout);
        else fputs(has_ldev && inq_rc == -1 && emkind == 1 ? "   -  S" : "   -  -", stdout);
    } else {
        // The flags decide whether there is a group, not the id, so group 0 prints as a real
        // number.
        if ((h.ctg_flags & 0x81) || (h.ctg_ext_flags & 0x80)) printf(" %3d", h.ctg_id);
        else fputs("   -", stdout);
        if (pv->copy_kind == 0) {
            // Without the journal flag, a nonzero mwx_attr fills the JID column. It is stored plus
            // one, as ap_plus1 is, so 1 prints as 0 and a stored 0 means no value and prints a
            // dash.
            if (h.pair_flags & 0x10) printf(" %3d", h.jnl_id);
            else if (h.mwx_attr) printf(" %3d", h.mwx_attr - 1);
            else fputs("   -", stdout);
            if (h.ap_plus1) printf(" %2d", h.ap_plus1 - 1);
            else fputs("  -", stdout);
        } else {
            // Bit 0x20 wins over 0x10, so flags of 0x30 print 'C'. For this copy kind 0x10 selects
            // 'S' and has nothing to do with a journal.
            printf("  %c", cm_letters[(h.pair_flags & 0x20) ? 2 : (h.pair_flags & 0x10) ? 1 : 0]);
        }
    }
    if (o->flags & DSPF_REALID) {
        if (vident_present(h.vldev_id)) {
            printf(" %s %12d", " -", vldev_id_serial(h.vldev_id));
            printf(hex ? "  %6x" : "  %6d", vldev_id_ldev(h.vldev_id));
        } else {
            fputs("  -            -       -", stdout);
        }
    } else if (has_ldev && inq_rc == 0) {
        // The base index is the kind, moved by 2 when the flag is set: kind 1 with the flag gives
        // index 3, "BV". Without an identity the flag alone chooses between " B" and " -".
        const char *em = em_text[emkind + ((h.pair_flags & 0x01) ? 2 : 0)];
        if (ser == -1) printf(" %s %12s", em, ser_text);
        else printf(" %s %12d", em, ser);
        if (ldv == -1) printf("  %6s", ldev_text);
        else printf(hex ? "  %6x" : "  %6d", ldv);
    } else {
        printf(" %s            -       -", em_text[(h.pair_flags & 0x01) ? 4 : 5]);
    }
    // An NVMe volume has its id in the NGUID column and any other volume in the LUN-WWN column;
    // the column that does not apply is given the all-0xFF id.
    const bool nvme = getldev_nvme(h.ldev_blk) == 1;
    static const uint8_t unknown[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (o->flags & DSPF_WWN) printf(" %-32s", unitid_hex(nvme ? unknown : getldev_lun_wwn(h.ldev_blk), 2));
    if (o->flags2 & DSPF2_NGUIDCOL) printf(" %-32s", unitid_hex(nvme ? h.nguid : unknown, 2));
    if (!(o->copy_kind & 1)) {
        // Codes outside 0..4 print '-', the same as code 0. An r_code of 1 with a w_code of 2
        // prints "L/R".
        char r = h.r_code >= 0 && h.r_code < 5 ? rw_letters[h.r_code] : '-';
        char w = h.w_code >= 0 && h.w_code < 5 ? rw_letters[h.w_code] : '-';
        printf(" %c/%c %2s", r, w, h.qm_code < 4 ? qm_text[h.qm_code] : qm_text[0]);
    }
    printf(" %-2s", h.dm_code == 1 ? "S" : h.dm_code == 2 ? "D" : "-");
    printf(" %1c", h.p_code == 1 ? 'N' : h.p_code == 2 ? 'E' : '-');
    if (!(o->copy_kind & 1)) printf(" %1c", h.pr_code == 1 ? 'D' : h.pr_code == 2 ? 'P' : '-');
}

}  // namespace

int print_pairvol_local(const pairvol_t *pv, const dspopt_t *o, const char *group, int kind) {
    return print_pairvol(pv, o, group, kind, false);
}
int print_pairvol_remote(const pairvol_t *pv, const dspopt_t *o, const char *group, int kind) {
    return print_pairvol(pv, o, group, kind, true);
}
void print_extra_columns_local(const pairvol_t *pv, const dspopt_t *o) { extra_columns(pv, o, false); }
void print_extra_columns_remote(const pairvol_t *pv, const dspopt_t *o) { extra_columns(pv, o, true); }

void print_extra_headers(const dspopt_t *o) {
    fputs(o->copy_kind == 0 ? " CTG JID AP" : " CTG CM", stdout);
    fputs((o->flags & DSPF_REALID) ? " AK       R-Seq# R-LDEV#" : " EM       E-Seq# E-LDEV#", stdout);
    if (o->flags & DSPF_WWN) printf(" %-32s", "LUN-WWN");
    if (o->flags2 & DSPF2_NGUIDCOL) printf(" %-32s", "NGUID");
    if (!(o->copy_kind & 1)) fputs(" R/W QM", stdout);
    fputs(" DM", stdout);
    fputs(" P", stdout);
    if (!(o->copy_kind & 1)) fputs(" PR", stdout);
}

// Views other than the pair display have one fixed heading each and return early; the pair heading
// is put together piece by piece from the flags, in the order the row prints its columns.
void print_display_header(const dspopt_t *o, int m_mode) {
    const bool ext = o->flags & DSPF_EXT;
    switch (o->view) {
    case VIEW_PIDB:
        printf("PID  POLS U(%%)  LCNT SSCNT Available(MB) Capacity(MB) Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  "
               "RCNT   Seq# Num LDEV# W(%%) H(%%) STIP    VCAP(%%) TYPE PM PT  POOL_NAME\n");
        return;
    case VIEW_PID:
        printf("PID  POLS U(%%) SSCNT Available(MB) Capacity(MB)     Seq# Num LDEV# H(%%)\n");
        return;
    case VIEW_CTG:
        printf("CTG  P/S   Status AP U(%%) Q-Marker   QM-Cnt SF(%%)     Seq# IFC OT/s CT/m RT/m\n");
        return;
    case VIEW_SMK:
        printf("Group   PairVol L/R   Serial# LDEV# P/S Status UTC-TIME -----Split-Marker------\n");
        return;
    case VIEW_JNLT:
    case VIEW_JNL:
        printf("JID MU CTG  JNLS  AP  U(%%)   Q-Marker   Q-CNT  D-SZ(BLK)   Seq# %s",
               o->view == VIEW_JNLT ? "DOW PBW APW" : "Num LDEV#");
        if (ext) fputs("     CTQM", stdout);
        fputs("\n", stdout);
        return;
    default:
        break;
    }
    // The heading goes by the options' copy_kind while a row goes by its entry's, so the two line
    // up only if the caller keeps them the same.
    const bool remote_layout = o->copy_kind == 0;
    if (o->flags & DSPF_DEVFILE) {
        if (remote_layout) cli_printf("Group\tPairVol(L/R) Device_File    %s,Seq#,LDEV#.P/S,Status", "");
        else out("Group\tPairVol(L/R) Device_File    M  ,Seq#,LDEV#.P/S,Status");
    } else if (o->flags & DSPF_WWN) {
        out("Group\tPairVol(L/R)(WWN              , LU");
        if (remote_layout) cli_printf(")%s,Seq#,LDEV#.P/S,Status", "");
        else out("-M) ,Seq#,LDEV#.P/S,Status");
    } else if (remote_layout) {
        cli_printf("Group\tPairVol(L/R) (Port#,TID, LU)%s,Seq#,LDEV#.P/S,Status", "");
    } else {
        out("Group\tPairVol(L/R) (Port#,TID, LU-M) ,Seq#,LDEV#.P/S,Status");
    }
    if (remote_layout) out(",Fence");
    // With DSPF_RATE the partner serial column becomes a percentage, so its heading changes as
    // well.
    if (o->flags & DSPF_RATE) {
        if (remote_layout) cli_printf(",   %%,P-LDEV# %s", "M");
        else cli_printf(",   %% ,P-LDEV# %s", "M");
    } else if (remote_layout) {
        cli_printf(",Seq#,P-LDEV# %s", "M");
    } else {
        cli_printf(", Seq#,P-LDEV# %s", "M");
    }
    // Cascade rows never carry these columns, so their heading needs a nonzero m_mode to match.
    if ((o->flags & (DSPF_EXT | DSPF_REALID)) && m_mode == 0) print_extra_headers(o);
    fputs("\n", stdout);
}
