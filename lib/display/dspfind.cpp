// Device discovery of arrscan -find: the host's disks named on standard
// input (or by -pi) are mapped to array volumes and listed (no word),
// registered with the manager (inst), checked against the configuration
// (verify), written as a configuration section (conf) or flushed (sync,
// syncd).
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "access/portname.h"
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "driver/devargs.h"
#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/diskvol.h"
#include "platform/excodes.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/sklivmp.h"
#include "platform/wordlist.h"
#include "requests/hostmap.h"

namespace {

constexpr size_t MAP_BYTES_PER_UNIT = 8160;   // one bit for each LDEV 0..65279
constexpr size_t WIDE_NAME = 25;               // a first device text this long selects the wide layout
constexpr int OP_FLUSH = 6, OP_OPENCLOSE = 7;
constexpr int SYNCD_TICKS = 3000;              // 30 s for the delayed I/O before a dismount
// One index covers both copy kinds: 0..63 are LREP MU#s and 64..67 are KLIV MU#s 0..3. mu_of and
// mu_limit split it again, and the bit maps use the same numbering.
constexpr int MU_INDEXES = 68, KLIV_MU_BASE = 64;
const char INQ_TAG[] = "INQARR:";
const char TAG[] = "-find";

const char HDR_LIST[] = "DEVICE_FILE         UID  S/F PORT   TARG  LUN    SERIAL  LDEV  PRODUCT_ID\n";
const char HDR_LIST_W[] =
    "DEVICE_FILE                                        UID  S/F PORT   TARG  LUN    SERIAL  LDEV  PRODUCT_ID\n";
const char HDR_PORT[] = "DEVICE_FILE             Group    PairVol     PORT   TARG  LUN M   SERIAL  LDEV\n";
const char HDR_PORT_W[] =
    "DEVICE_FILE                                        Group    PairVol     PORT   TARG  LUN M   SERIAL  LDEV\n";
const char HDR_FILE[] = "DEVICE_FILE             Group    PairVol     Device_file      M   SERIAL  LDEV\n";
const char HDR_FILE_W[] =
    "DEVICE_FILE                                        Group    PairVol     Device_file                              M   "
    "SERIAL  LDEV\n";

// The state of one run.
struct run_t {
    const char *prog = nullptr;
    dspopt_t *o = nullptr;
    int units = 0;
    int result = 0;       // the first non-zero result of a device
    int count = 0;        // conf: lines written; sync: volumes flushed (-1 after a failure); else: header printed
    bool wide = false;
    int unit_type = -1;   // conf: the unit type of the first written volume
    std::vector<uint8_t> map;   // conf: LDEVs written, per unit
    evt_unitinfo_t ui{};        // the unit status of the last disk's port

    bool hex() const { return o->flags & DSPF_HEX; }
    // The header once, choosing the layout by the first text printed.
    void header(const char *text, const char *narrow, const char *wide_form) {
        // In the modes that call this, a non-zero count only marks the header as printed. The
        // layout is therefore fixed by the first text: 24 characters choose the narrow form and 25
        // the wide one, and a longer name later on just pushes its columns to the right.
        if (count) return;
        wide = strlen(text) >= WIDE_NAME;
        fputs(wide ? wide_form : narrow, stdout);
        count = 1;
    }
};

int stdin_get(void *) { return getc(stdin); }

// Bits run from the lowest upwards within each byte, so index 66 is bit 2 of byte 8.
bool mu_bit(const uint8_t *map, int i) { return (map[i / 8] >> (i % 8)) & 1; }

int mu_of(int i) { return i < KLIV_MU_BASE ? i : i - KLIV_MU_BASE; }

// The MU count of index i's copy kind on the volume's unit.
int mu_limit(const evt_unitinfo_t &u, int i) { return i < KLIV_MU_BASE ? u.maxlrep : u.maxkliv; }

// The text an "INQARR:" line is shown and registered by (behind its last '@').
const char *shown_text(const char *text) {
    if (strncmp(text, INQ_TAG, sizeof INQ_TAG - 1) != 0) return text;
    // "INQARR:x@hd3" is shown as "hd3"; a line without '@' is shown whole. The result points into
    // text and lasts only as long as it does.
    const char *at = strrchr(text, '@');
    return at ? at + 1 : text;
}

// room must be at least 1, because room - 1 characters plus the terminator are written. Longer
// text is cut.
void copy_name(char *dest, size_t room, const char *src) {
    size_t n = strnlen(src, room - 1);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

// The pair volume name of a configuration entry.
void entry_name(const rdevt_block_t *e, char (&out)[sizeof rdevt_block_t::dev_name + 1]) {
    // The field is copied at its full width and terminated separately, so a name that fills it
    // completely is still a valid string.
    memcpy(out, e->dev_name, sizeof e->dev_name);
    out[sizeof e->dev_name] = '\0';
}

const char *entry_port(const rdevt_block_t *e) {
    const char *n = portno_to_name(e->port, e->unit);
    return n ? n : "?";
}

const char *product_of(const dspopt_t *o) { return o->inq ? o->inq->product : ""; }

// ---- list ----

// A disk mapped to its volume with the LDEV-to-LUN search (list, conf), its
// LDEV as text in lt: fill_dev_by_disk's result.
// conf writes hexadecimal numbers with their 0x.
int map_disk(run_t &r, const char *name, bool prefix, char (&lt)[16]) {
    // The LDEV text is made whatever the result, because callers also print it for a disk whose
    // unit is unknown (EX_ENOUNT).
    int rc = fill_dev_by_disk(r.prog, r.units, name, r.o, &r.ui);
    if (!r.hex()) snprintf(lt, sizeof lt, "%d", r.o->ldev);
    else snprintf(lt, sizeof lt, prefix ? "0x%X" : "%X", r.o->ldev);
    return rc;
}

// Prints one disk as one row. Only -1 is passed on and ends the run; other failures give 0, so
// that a disk which is no array volume does not stop the rest of the list.
int find_list(run_t &r, const char *name) {
    dspopt_t *o = r.o;
    char lt[16];
    int rc = map_disk(r, name, false, lt);
    if (rc == EX_ENLDEV) return 0;
    if (rc == -1) return -1;
    // The serial and LDEV are known but belong to no unit of the manager, so the row has dashes
    // for unit, target and LUN.
    if (rc == EX_ENOUNT) {
        r.header(name, HDR_LIST, HDR_LIST_W);
        if (r.wide)
            printf("%-51s  -   -  %-7s   -    -  %8d  %4s  %-16s\n", name, o->port_text, o->scan_seqno, lt, product_of(o));
        else
            printf("%-20s  -   -  %-7s   -    -  %8d  %4s  %-16s\n", name, o->port_text, o->scan_seqno, lt, product_of(o));
        return 0;
    }
    // Without a LUN entry there is no target or LUN to print, and the disk is passed over
    // silently.
    if (rc != 0 || !o->lun_ent) return 0;
    r.header(name, HDR_LIST, HDR_LIST_W);
    const char *sf = o->alpa ? " F " : " S ";
    if (r.wide)
        printf("%-50s %3d  %-3s %-7s %3d  %3d  %8d  %4s  %-16s\n", name, o->unit_no, sf, o->port_text,
               o->lun_ent->target, o->lun_ent->lun, o->scan_seqno, lt, product_of(o));
    else
        printf("%-19s %3d  %-3s %-7s %3d  %3d  %8d  %4s  %-16s\n", name, o->unit_no, sf, o->port_text,
               o->lun_ent->target, o->lun_ent->lun, o->scan_seqno, lt, product_of(o));
    return 0;
}

// ---- conf ----

int find_conf(run_t &r, const char *name) {
    // Writes one configuration line for a disk, or a '#' line that gives the reason for refusing
    // it, so the output stays usable as a configuration section. An LDEV is written at most once,
    // and all written volumes share the unit type of the first.
    dspopt_t *o = r.o;
    char lt[16];
    int rc = map_disk(r, name, true, lt);
    if (rc == EX_ENLDEV) return 0;
    if (rc == -1) return -1;
    if (rc == EX_ENOUNT) {
        printf("# ERROR [ENOUNIT] %-20s SER = %8d  LDEV = %4s\n", name, o->scan_seqno, lt);
        return 0;
    }
    // The unit number indexes r.map below, so it must lie within the units the map was sized for.
    if (rc != 0 || !o->lun_ent || o->unit_no < 0 || o->unit_no >= r.units) return 0;
    const evt_unitinfo_t &u = r.ui;
    const bool local = o->copy_kind & 1;
    const int mus = local ? u.maxlrep : u.maxkliv;
    const bool cmddev = o->inq && o->inq->is_cmddev;
    // The map holds LDEVs 0..65279 only: a larger number is never written.
    const bool in_map = o->ldev >= 0 && o->ldev <= DSP_LDEV_MAX;
    // Each unit owns 8160 bytes of the map. LDEV 1003 of unit 1 is byte 8160 + 125 = 8285, bit 3.
    // For an LDEV outside the map the index falls back to the unit's first byte, which is then
    // neither tested nor set.
    const size_t byte = (size_t)o->unit_no * MAP_BYTES_PER_UNIT + (size_t)(in_map ? o->ldev / 8 : 0);
    const uint8_t bit = (uint8_t)(1u << (in_map ? o->ldev % 8 : 0));
    const bool linked = in_map && (r.map[byte] & bit);
    const bool type_ok = r.unit_type == -1 || r.unit_type == u.raidtype;
    const bool fibre = o->alpa != 0;
    // A negative table number, meaning none is set, is written as table 1.
    const int fctbl = dg_get_fctbl() < 0 ? 1 : dg_get_fctbl();
    if (type_ok && o->mu >= 0 && o->mu < mus && !cmddev && in_map && !linked) {
        if (r.count == 0) {
            printf("KLIVM_DEV\n");
            printf("#dev_group         dev_name        port#     TargetID     LU#     MU#\n");
        }
        // The comment line with the disk's name goes directly above its entry, which itself shows
        // only port, target and LUN.
        if (fibre)
            printf("# %-20s SER = %8d  LDEV = %4s [ FIBRE FCTBL = %d ]\n", name, o->scan_seqno, lt, fctbl);
        else
            printf("# %-20s SER = %8d  LDEV = %4s [ SCSI ]\n", name, o->scan_seqno, lt);
        const char *gw = (o->flags & DSPF_GROUP) ? o->group : "VG";
        char dev[48];
        // The number is the count of lines already written, so refused disks leave no gap: VG_000
        // is followed by VG_001.
        snprintf(dev, sizeof dev, "%s_%03d", gw, r.count);
        const char *port = portno_to_name(o->port_no, o->unit_no);
        if (!port) port = "?";
        const int t = o->lun_ent->target, l = o->lun_ent->lun;
        // The MU# column tells the copy kinds apart. A local copy shows its plain number, KLIV MU#
        // 0 is left blank, and a higher KLIV MU# gets an 'h', as in "h1".
        if (local)
            printf("%-18s %-15s %-10s     %3d     %3d     %3d\n", gw, dev, port, t, l, o->mu);
        else if (o->mu == 0)
            printf("%-18s %-15s %-10s     %3d     %3d     %3s\n", gw, dev, port, t, l, "   ");
        else
            printf("%-18s %-15s %-10s     %3d     %3d      h%d\n", gw, dev, port, t, l, o->mu);
        // These are updated only for a written volume. A refused disk therefore neither claims its
        // LDEV nor fixes the unit type for those that follow.
        r.count++;
        r.map[byte] |= bit;
        if (r.unit_type == -1) r.unit_type = u.raidtype;
        return 0;
    }
    // Several reasons can apply at once, and the first in this order is reported. When the type_ok
    // branch is reached, the earlier tests have ruled out the rest, so only the MU# can have
    // failed.
    if (cmddev)
        printf("# ERROR [CMDDEV] %-20s SER = %8d  LDEV = %4s [ %s ]\n", name, o->scan_seqno, lt, product_of(o));
    else if (!in_map)
        printf("# ERROR [INVALID LDEV] %-20s SER = %8d  LDEV = %4s [ %s ]\n", name, o->scan_seqno, lt, product_of(o));
    else if (linked && fibre)
        printf("# ERROR [LDEV LINK] %-20s SER = %8d  LDEV = %4s [ FIBRE FCTBL = %d ]\n", name, o->scan_seqno, lt, fctbl);
    else if (linked)
        printf("# ERROR [LDEV LINK] %-20s SER = %8d  LDEV = %4s [ SCSI ]\n", name, o->scan_seqno, lt);
    else if (type_ok)
        printf("# ERROR [INVALID MUN (%d < %d)] %-20s SER = %8d  LDEV = %4s [ %s ]\n", o->mu, mus, name, o->scan_seqno,
               lt, product_of(o));
    else
        printf("# ERROR [MIXING RAID TYPE] %-20s SER = %8d  LDEV = %4s [ %s ]\n", name, o->scan_seqno, lt,
               product_of(o));
    return 0;
}

// ---- inst and verify ----

void entry_line(run_t &r, const char *shown, const char *grp, const rdevt_block_t *e, int i, const char *lt) {
    char pv[sizeof e->dev_name + 1];
    entry_name(e, pv);
    if (r.wide)
        printf("%-50s %-8s %-11s %-7s %3d  %3d %-2s %7d  %4s\n", shown, grp, pv, entry_port(e), e->target, e->lun,
               mu_text(i), r.o->scan_seqno, lt);
    else
        printf("%-23s %-8s %-11s %-7s %3d  %3d %-2s %7d  %4s\n", shown, grp, pv, entry_port(e), e->target, e->lun,
               mu_text(i), r.o->scan_seqno, lt);
}

// Registers one disk under each MU index that its unit supports and prints a row for each
// configuration entry found. A return of 0 lets the run go on to the next disk; anything else ends
// it.
int find_inst(run_t &r, const char *text) {
    dspopt_t *o = r.o;
    evt_unitinfo_t ui{};
    int rc = fill_dev_by_inqline(r.prog, r.units, text, o, &ui);
    if (rc == EX_ENLDEV) return 0;
    if (rc == -1) return -1;
    if (rc != 0) return 0;
    // The part behind the '@' is both the name registered and the name printed. The registered
    // copy holds at most 63 characters.
    const char *shown = shown_text(text);
    char device[64];
    copy_name(device, sizeof device, shown);
    char lt[16];
    snprintf(lt, sizeof lt, r.hex() ? "%X" : "%d", o->ldev);
    const uint8_t *map = nullptr;
    // The registration changes the manager's tables, whatever its output.
    out_mark_change();
    for (int i = 0; i < MU_INDEXES; i++) {
        if (mu_of(i) >= mu_limit(ui, i)) continue;
        // map is null for the first request and may be set by it. After that, indexes without a
        // bit are skipped, which saves requests that would find no entry.
        if (map && !mu_bit(map, i)) continue;
        char grp[32] = "";
        const rdevt_block_t *e = nullptr;
        int q = cm_evt_setgetgrp(i, device, o->unit_no, o->scan_seqno, o->ldev, grp, &e, &map);
        // Only these two failures end the run here. With another code an entry that was found is
        // still printed and the loop goes on.
        if (q == -1 || q == EX_ENPERM) return q;
        if (e) {
            r.header(shown, HDR_PORT, HDR_PORT_W);
            entry_line(r, shown, grp, e, i, lt);
        }
        // The manager needs no more registrations. The row is printed first, so the last
        // registration still appears, and dspfind_main turns this 1 into success.
        if (q == 1) return 1;
    }
    return 0;
}

// Prints a row for each MU index selected in o->mu_map, with dashes where the configuration has no
// entry. Unlike find_inst it reports such gaps, since showing them is the purpose of the check.
int find_verify(run_t &r, const char *text) {
    dspopt_t *o = r.o;
    evt_unitinfo_t ui{};
    int rc = fill_dev_by_inqline(r.prog, r.units, text, o, &ui);
    if (rc == EX_ENLDEV) return 0;
    const char *shown = shown_text(text);
    char lt[16];
    snprintf(lt, sizeof lt, r.hex() ? "%X" : "%d", o->ldev);
    const bool fd = o->flags & DSPF_DEVFILE;
    if (rc == -1) return -1;
    // No MU# can be looked up without a known unit, so the disk gets a single row of dashes with
    // its serial and LDEV.
    if (rc == EX_ENOUNT) {
        r.header(shown, fd ? HDR_FILE : HDR_PORT, fd ? HDR_FILE_W : HDR_PORT_W);
        if (fd && r.wide)
            printf("%-50s %-8s %-11s %-40s %c %8d  %4s\n", shown, "-", "-", "-", '-', o->scan_seqno, lt);
        else if (fd)
            printf("%-23s %-8s %-11s %-16s %c %8d  %4s\n", shown, "-", "-", "-", '-', o->scan_seqno, lt);
        else if (r.wide)
            printf("%-50s %-8s %-11s %-6s %4s  %3s %c %8d  %4s\n", shown, "-", "-", "-", "-", "-", '-', o->scan_seqno, lt);
        else
            printf("%-23s %-8s %-11s %-7s %3s  %3s %c %8d  %4s\n", shown, "-", "-", "-", "-", "-", '-', o->scan_seqno, lt);
        return 0;
    }
    if (rc != 0) return 0;
    const uint8_t *map = nullptr;
    for (int i = 0; i < MU_INDEXES; i++) {
        if (!mu_bit(o->mu_map, i)) continue;
        const rdevt_block_t *e = nullptr;
        // The device goes in empty, where find_inst passes the disk's name. When an entry is
        // found, this buffer supplies the Device_file column.
        char grp[32] = "", device[64] = "";
        // An index above the unit's limit, or absent from the map of an earlier request, makes no
        // request; e stays null and the row shows dashes.
        if (mu_of(i) < mu_limit(ui, i) && (!map || mu_bit(map, i))) {
            int q = cm_evt_setgetgrp(i, device, o->unit_no, o->scan_seqno, o->ldev, grp, &e, &map);
            // Stricter than find_inst: a non-zero code ends the run before the row is printed.
            if (q != 0) return q;
        }
        r.header(shown, fd ? HDR_FILE : HDR_PORT, fd ? HDR_FILE_W : HDR_PORT_W);
        char pv[sizeof rdevt_block_t::dev_name + 1] = "-";
        if (e) entry_name(e, pv);
        if (fd) {
            const char *g = e ? grp : "-", *f = e ? device : "-";
            if (r.wide)
                printf("%-50s %-8s %-11s %-40s %-2s %7d  %4s\n", shown, g, pv, f, mu_text(i), o->scan_seqno, lt);
            else
                printf("%-23s %-8s %-11s %-16s %-2s %7d  %4s\n", shown, g, pv, f, mu_text(i), o->scan_seqno, lt);
        } else if (e) {
            entry_line(r, shown, grp, e, i, lt);
        } else if (r.wide) {
            printf("%-50s %-8s %-11s %-7s %3s  %3s %-2s %7d  %4s\n", shown, "-", "-", "-", "-", "-", mu_text(i),
                   o->scan_seqno, lt);
        } else {
            printf("%-23s %-8s %-11s %-7s %3s  %3s %-2s %7d  %4s\n", shown, "-", "-", "-", "-", "-", mu_text(i),
                   o->scan_seqno, lt);
        }
    }
    return 0;
}

// ---- sync and syncd ----

int find_sync(run_t &r, const char *path, const char *name, bool syncd) {
    dspopt_t *o = r.o;
    evt_unitinfo_t ui{};
    int rc = fill_dev_by_inqline(r.prog, r.units, name, o, &ui);
    if (rc == EX_ENLDEV) return 0;
    if (rc == -1) return -1;
    if (rc != 0) return 0;
    // The first four characters are dropped for display, so "/dev/hd1" is shown as "/hd1". A path
    // shorter than that is shown whole.
    const char *shortpath = strlen(path) >= 4 ? path + 4 : path;
    const uint8_t *map = nullptr;
    for (int i = 0; i < MU_INDEXES; i++) {
        if (!mu_bit(o->mu_map, i)) continue;
        if (mu_of(i) >= mu_limit(ui, i) || (map && !mu_bit(map, i))) continue;
        const rdevt_block_t *e = nullptr;
        char grp[32] = "", device[64] = "";
        int q = cm_evt_setgetgrp(i, device, o->unit_no, o->scan_seqno, o->ldev, grp, &e, &map);
        if (q != 0) return q;
        // With -g, entries of other groups are passed over. If nothing matches for the whole run,
        // count stays 0 and dspfind_main reports that there was nothing to flush.
        if (!e || ((o->flags & DSPF_GROUP) && strcmp(grp, o->group) != 0)) continue;
        char pv[sizeof rdevt_block_t::dev_name + 1];
        entry_name(e, pv);
        char mu[8];
        copy_name(mu, sizeof mu, mu_text(i));
        // Discovery runs with logging discarded, so the log is switched on for the flush and its
        // messages and off again at the end of the pass. No path in between leaves the loop, which
        // keeps the two calls paired.
        dg_set_hooks(cmdlog_write, nullptr);
        int s = setioctl(path, OP_FLUSH);
        // 1 and 2 both count as success and differ in the tag printed. The extra open and close of
        // syncd follows only a result of 1.
        if (s == 1 || s == 2) {
            if (syncd && s == 1) setioctl(path, OP_OPENCLOSE);
            printf("%s : %s %s[%s] -> %-16s : %s\n", s == 1 ? "[SYNC]" : "[FLUSH]", grp, pv, mu, name, shortpath);
            out_flush();
            // -1 is sticky: volumes flushed after a failure are still printed, but the count does
            // not recover, and the run ends with EX_INVNAM.
            if (r.count != -1) r.count++;
        } else {
            log_printf("ERROR: [SYNC : %s %s[%s] -> %s : %s] couldn't flush due to an error.\n", grp, pv, mu, name,
                       shortpath);
            fprintf(stderr, "[SYNC  : %s %s[%s] -> %-16s : %s] couldn't flush due to an error.\n", grp, pv, mu, name,
                    shortpath);
            r.count = -1;
        }
        dg_set_hooks(log_discard, log_discard);
    }
    return 0;
}

int one_device(run_t &r, const char *path, const char *name) {
    switch (r.o->find_mode) {
    case FIND_LIST: return find_list(r, name);
    case FIND_CONF: return find_conf(r, name);
    case FIND_VERIFY: return find_verify(r, name);
    case FIND_SYNC: return find_sync(r, path, name, false);
    case FIND_SYNCD: return find_sync(r, path, name, true);
    case FIND_INST:
        // Checked before each disk, so no further registration is attempted once the manager has
        // set this flag. The 1 ends the run like the same result from find_inst.
        if ((uint32_t)cmc_mgr_flags() & DG_MGRF_DEVREG) {
            fprintf(stderr, "%s: The registration has been canceled due to enough for KLIVM.\n", r.prog);
            return 1;
        }
        return find_inst(r, name);
    default: return 0;
    }
}

// Every device a word names, while no device has ended the run.
void one_word(run_t &r, const char *w) {
    // A word starting with '$' or the platform's own prefix names a set of disks. The prefix is
    // removed, and the starting state of 0 instead of 1 tells finddrive which kind of word it has.
    const bool var = w[0] == '$' || w[0] == ctl_varprefix();
    const char *word = var ? w + 1 : w;
    int state = var ? 0 : 1, extent = 0;
    static char path[512], name[512];
    while (r.result == 0 && finddrive(&state, &extent, word, path, name) != -1) r.result = one_device(r, path, name);
    // Rows appear after each word, so a user or program feeding words one at a time sees the
    // answer before sending the next.
    out_flush();
}

}  // namespace

int dspfind_read_line(int (*get)(void *), void *ctx, wordlist_t *wl) { return wordlist_read_whole(get, ctx, TAG, wl); }

// Reads words line by line, passes each to one_word, and turns the collected state into the exit
// code at the end. Once r.result is non-zero no more disks are handled, but lines are still read
// until the input ends or says quit.
int dspfind_main(const char *prog, dspopt_t *o) {
    run_t r;
    r.prog = prog;
    r.o = o;
    r.units = cmc_unit_count() > 0 ? cmc_unit_count() : 0;
    // Only find_conf touches the map, so the other modes run with it empty. With two units it
    // takes 16320 bytes.
    if (o->find_mode == FIND_CONF) {
        try {
            r.map.assign((size_t)r.units * MAP_BYTES_PER_UNIT, 0);
        } catch (const std::bad_alloc &) {
            return EX_ENOMEM;
        }
    }
    static wordlist_t wl;
    const bool from_pi = o->flags & DSPF_PORTTEXT;
    for (bool first = true;; first = false) {
        if (from_pi) {
            // The -pi text counts as a single line, so the second pass ends the loop.
            if (!first) break;
            // The text goes in one character behind the start of the buffer, so the room is one
            // less as well.
            copy_name(wl.text + 1, sizeof wl.text - 1, o->port_text);
            split_words(TAG, &wl, 0);
        } else {
            int k = dspfind_read_line(stdin_get, nullptr, &wl);
            if (k < 0) break;
            // A refused line is skipped whole instead of being used in part, and reading goes on
            // with the next. The log is switched on only for this message.
            if (k == 0) {
                dg_set_hooks(cmdlog_write, nullptr);
                log_printf("[%s] -find: a line of more than %d characters or %d words is refused.\n", prog, WL_MAXTEXT,
                           WL_MAXWORDS - 1);
                dg_set_hooks(log_discard, log_discard);
                continue;
            }
        }
        // Input words start at index 1, so a count below 2 is a blank line.
        if (wl.count < 2) continue;
        const char *head = wl.word[1];
        // Leaves at once, without the checks and the wait below. An earlier failure is still
        // returned; otherwise the result is 1.
        if (strcmp(head, "quit") == 0 || strcmp(head, "-q") == 0) return r.result < 0 ? r.result : 1;
        // Only the first word is tested, so a '#' further along the line does not start a comment.
        if (head[0] == '#') continue;
        for (int i = 1; i < wl.count && r.result == 0; i++) one_word(r, wl.word[i]);
    }
    // A failure that stopped the run is its result; 1 of inst (the manager
    // needs no more registrations) is the run's success.
    if (r.result < 0) return r.result;
    const int m = o->find_mode;
    const bool sync = m == FIND_SYNC || m == FIND_SYNCD;
    // No entry was written, so there is not even a section heading in the output, and the result
    // tells the caller so.
    if (m == FIND_CONF && r.count == 0) return 1;
    // Checked before the count of 0: after a failed flush the count is -1 even when other volumes
    // were flushed.
    if (sync && r.count == -1) return EX_INVNAM;
    if (sync && r.count == 0) {
        dg_set_hooks(cmdlog_write, nullptr);
        log_printf("ERROR: [SYNC : A volume to be flushed has nothing]\n");
        fprintf(stderr, "[SYNC : A volume to be flushed has nothing]\n");
        dg_set_hooks(log_discard, log_discard);
        return EX_ENOENT;
    }
    // The wait comes once, after all disks, and only when at least one flush succeeded and none
    // failed.
    if (m == FIND_SYNCD) tm_sleep(SYNCD_TICKS);
    return 0;
}

void dspfind_usage(const char *prog) {
    // The prefix is printed from the same call that one_word compares with, so the examples show a
    // character that is accepted on this platform.
    const char v = ctl_varprefix();
    printf(" -find[g]      Find out the LDEV from the Physical drive# via STDIN.\n");
    printf(" -find inst    [-fx]  Register the Physical drive via STDIN to KLIVM and\n");
    printf("                      permits its volumes on klivm.conf in Protection Mode\n");
    printf(" -find verify  [mun#] [-f[x][d]]  Find out the relation between Group\n");
    printf("                                  on klivm.conf and Physical drive via STDIN\n");
    printf(" -find[g] conf [mun#][-g name] Display the Physical drive in klivm.conf image.\n");
    printf(" -find sync    [mun#][-g name] Flush the system buffer associated to a group.\n");
    printf(" -find syncd   [mun#][-g name] Flush the system buffer associated to a group, and waits the delayed IOs for "
           "dismount.\n");
    printf(" For example:  [ %s -pi hd0-10 -find [-fx] ]\n", prog);
    printf(" For example:  [ echo hd0-10  | %s -find [-fx] ]\n", prog);
    printf(" For example:  [ echo %cPhys   | %s -find [-fx] ]\n", v, prog);
    printf("               %cvariable specifies as follows.\n", v);
    printf("               %c/      -> All of the mounted file systems\n", v);
    printf("               %cPhys   -> All of the Physical Drives\n", v);
    printf("               %cVolume -> All of the dm and md Volumes\n", v);
}
