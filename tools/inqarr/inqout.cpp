// Output formats of the disk inquiry tool (see inqout.h).
#include "inqout.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inqdev.h"
#include "layout.h"
#include "platform/childrun.h"
#include "platform/hostdev.h"
#include "platform/outend.h"
#include "platform/sklivfl.h"
#include "platform/wordlist.h"

namespace {

// Prints what is known about a device in the format the run asked for. The table forms share one
// path: a find mode may take the device over, otherwise the first row prints the heading and fixes
// the column widths for the rest of the run, and a device that was not decoded gets a row of
// dashes. Pair lookups run vpshow as a child process for the MU numbers in use, and a failed start
// is remembered in a process-wide flag. MU states are held in one 68-entry array, so remote MU#1
// sits at index 65.
constexpr int MU_LOCAL = 64, MU_REMOTE = 4, MU_ALL = MU_LOCAL + MU_REMOTE;
constexpr size_t WIDE_AT = 25;   // a display column this long switches to the wide formats

char letter(uint8_t st) { return st == 1 ? 's' : st == 2 ? 'P' : st == 3 ? 'S' : '-'; }
const char *word(uint8_t st) { return st == 1 ? "SMPL" : st == 2 ? "P-VOL" : st == 3 ? "S-VOL" : "NONE"; }

// An attribute earns the '*' only when its own display flag is on; several matching attributes
// still give a single '*'.
bool marked(const inqdev_t *r, int f) {
    return ((f & DF_HARD) && (r->vol_attr & 1)) || ((f & DF_PIN) && (r->vol_attr & 2)) ||
           ((f & DF_GUARD) && r->ldev_guard);
}

const char *after_slash(const char *name) {
    const char *s = strrchr(name, '/');
    return s ? s + 1 : name;
}

// The display column of the table forms.
std::string column(const char *name, const inqdev_t *r, int f) {
    std::string c = after_slash(name);
    if (marked(r, f)) c += '*';
    return c;
}

std::string ldev_text(const inqdev_t *r, int f) {
    char b[16];
    snprintf(b, sizeof b, (f & DF_HEX) ? "%X" : "%d", r->ldev);
    return b;
}

bool any_pair(const inqdev_t *r) { return r->pair_attr[0] || r->pair_attr[1] || r->pair_attr[2] || r->pair_attr[3]; }

// The 68 MU states: local copy MU#0..63, then remote copy MU#0..3.
void mu_states(const inqdev_t *r, uint8_t *st) {
    memset(st, 0, MU_ALL);
    // The short form knows four states only: entry 0 is remote MU#0 and entries 1 to 3 are local
    // MU#0 to MU#2. All other MUs stay 0, meaning unused.
    memcpy(st, r->pair_attr + 1, 3);
    st[MU_LOCAL] = r->pair_attr[0];
    // When the extended states are valid they replace all 68 entries, including those just filled
    // from the short form.
    if (r->mu_ext_valid) {
        memcpy(st, r->lmu_attr, MU_LOCAL);
        memcpy(st + MU_LOCAL, r->rmu_attr, MU_REMOTE);
    }
}
// Only the presence of the variable counts, not its value.
bool local_mode() { return getenv("KLIVC_LREP") != nullptr; }

// "DEVICE_FILE" padded to its column: 16 characters, 61 in the wide formats.
std::string device_heading(bool wide) {
    std::string h = "DEVICE_FILE";
    h.resize(wide ? 61 : 16, ' ');
    return h;
}

// The run's header, once: the first one decides the wide formats.
bool header_due(hdr_state_t &h, const std::string &col) {
    // Later calls leave the width alone, so a long name further down does not switch formats in
    // the middle of a table.
    if (h.printed) return false;
    h.printed = true;
    h.wide = col.size() >= WIDE_AT;
    return true;
}

bool g_lookup_failed = false;

// A vpshow that could not be started: the report, and the run ends with 1.
void not_started(const char *call, int err) {
    g_lookup_failed = true;
    fprintf(stderr, "%s: %s\n", call, strerror(err));
}

child_spec_t lookup_spec(std::vector<std::string> words) {
    child_spec_t spec;
    spec.argv = std::move(words);
    // The child's error output is discarded; the callers print their own message from its exit
    // status.
    spec.err = child_null();
    return spec;
}

// Builds the vpshow command for all MUs in use at once. Serial 100, LDEV 10 with remote MU#0 and
// MU#1 in use gives "-d 100 10 0 1 -l", plus -CLI for the table forms. The LDEV is passed in
// decimal even with DF_HEX, which only adds -fx.
std::vector<std::string> lookup_words(const inqdev_t *r, int f, bool cli) {
    std::vector<std::string> w = {vpshow_path(), "-d", std::to_string(r->serial), std::to_string(r->ldev)};
    uint8_t st[MU_ALL];
    mu_states(r, st);
    const bool lrep = local_mode();
    for (int i = lrep ? 0 : MU_LOCAL; i < (lrep ? MU_LOCAL : MU_ALL); i++)
        if (st[i]) w.push_back(std::to_string(lrep ? i : i - MU_LOCAL));
    if (f & DF_HEX) w.push_back("-fx");
    w.push_back("-l");
    if (cli) w.push_back("-CLI");
    return w;
}

// The -find lookup: vpshow's own lines go to the shared standard output.
void find_lookup(const char *name, const inqdev_t *r, int f, bool cli) {
    child_result_t res = child_run(lookup_spec(lookup_words(r, f, cli)));
    // The device name follows the lines vpshow has printed, so the child must have ended before
    // this point.
    if (res.status == 0)
        printf(cli ? "-> %s\n" : "->%s\n", name);
    else if (!cli)
        fprintf(stderr, "%s -> No such on the group\n", name);
    // Kept apart from the status test: a child that never started is reported with its errno and
    // also makes the run fail.
    if (!res.started()) not_started("system()", res.start_errno);
}

// find_mode 1..3 in place of a table line: true when it took the device.
bool find_instead(const char *name, inqdev_t *r, int find_mode, int f, hdr_state_t &h, bool decoded) {
    if (find_mode == FIND_NONE) return false;
    // A device that was not decoded has no serial or LDEV to look up, so it is taken without
    // output and no dash row appears.
    if (!decoded) return true;
    if (find_mode == FIND_PAIR) find_lookup(name, r, f, true);
    // The lookup table has its own heading but shares the run's header state, so that heading is
    // also printed once over all devices.
    if (find_mode == FIND_CHECK) find_pair_lines(name, r, true, h.printed, h.wide);
    if (find_mode == FIND_EXPORT) print_inqarr_line(name, r);
    return true;
}

}  // namespace

bool lookup_failed() { return g_lookup_failed; }

const char *vpshow_path() {
    // Built on the first call and kept, so the returned pointer stays valid for the whole run.
    static std::string p;
    if (p.empty()) {
        std::string root = get_root_drive();
        // A root of "/" is dropped, as it would otherwise double the slash in front of KLIVM.
        p = (root == "/" ? "" : root) + "/KLIVM/etc/vpshow";
    }
    return p.c_str();
}

const char *mu_list_text(const inqdev_t *r) {
    // The text lives in a static buffer that the next call overwrites. It cannot fill up: at most
    // 64 numbers of two digits and a blank take 192 of its 273 bytes.
    static char buf[MU_ALL * 4 + 1];
    uint8_t st[MU_ALL];
    mu_states(r, st);
    const bool lrep = local_mode();
    size_t n = 0;
    buf[0] = '\0';
    for (int i = lrep ? 0 : MU_LOCAL; i < (lrep ? MU_LOCAL : MU_ALL); i++)
        if (st[i]) n += (size_t)snprintf(buf + n, sizeof buf - n, "%d ", lrep ? i : i - MU_LOCAL);
    return buf;
}

void print_plain_lines(const char *name, inqdev_t *r, int find_mode, int f) {
    if (find_mode == FIND_PAIR) {
        find_lookup(name, r, f, false);
        return;
    }
    if (find_mode == FIND_CHECK) {
        bool printed = false, wide = false;
        find_pair_lines(name, r, false, printed, wide);
        return;
    }
    // In this report the export mode prints nothing; its line is produced only through the table
    // forms.
    if (find_mode != FIND_NONE) return;
    std::string shown = name;
    if (marked(r, f)) shown += '*';
    // Three extra blanks plus the one in the format match the width of " -> ", so the following
    // lines start under the port.
    std::string indent(shown.size() + 3, ' ');
    printf((f & DF_HEX) ? "%s -> %s Ser =%8d LDEV =%4X [%s] [%s]\n" : "%s -> %s Ser =%8d LDEV =%4d [%s] [%s]\n",
           shown.c_str(), r->port, r->serial, r->ldev, r->vendor, r->product);
    if (any_pair(r))
        printf("%s %s = %s  %s[MU#0 = %s MU#1 = %s MU#2 = %s]\n", indent.c_str(), "KLIV", word(r->pair_attr[0]), "LOCREP",
               word(r->pair_attr[1]), word(r->pair_attr[2]), word(r->pair_attr[3]));
    if (r->volstat_valid) {
        const inq_volstat_t v = inq_volstat(r);
        int group = v.group();
        char g[48];
        // Kinds 0 and 16 to 18 need their own cases because the default prints the kind in
        // hexadecimal: 16 would come out as RAID10. Kind 5 with group 1-3 gives "RAID5[Group  1-
        // 3]".
        switch (v.kind) {
        case 0: snprintf(g, sizeof g, "UNMAP[Group %05d]", 0); break;
        case 17: snprintf(g, sizeof g, "SNAPS[PoolID %04d]", group); break;
        case 18: snprintf(g, sizeof g, "A-LUN[PoolID %04d]", group); break;
        case 16: snprintf(g, sizeof g, "E-LUN[Group %05d]", group); break;
        default: snprintf(g, sizeof g, "RAID%X[Group %2d-%2d]", v.kind, v.group_hi, v.group_lo); break;
        }
        // A ctg of 0xFF means there is none, and the CTGID part is left out.
        if (v.ctg != 0xFF)
            printf("%s %s SSID = 0x%02X%02X CTGID = %2d\n", indent.c_str(), g, v.ssid_hi, v.ssid_lo, v.ctg);
        else
            printf("%s %s SSID = 0x%02X%02X\n", indent.c_str(), g, v.ssid_hi, v.ssid_lo);
    }
}

void print_cli_line(const char *name, inqdev_t *r, int find_mode, int f, hdr_state_t &h, bool decoded) {
    // Must come before any heading is printed, since a find mode replaces the whole table.
    if (find_instead(name, r, find_mode, f, h, decoded)) return;
    char last[64];
    const char *last_hdr;
    // The last column is chosen before the header because its title is part of the header line.
    // DF_REAL wins over DF_NICK, and the product is the fallback.
    if (f & DF_REAL) {
        last_hdr = "R_SERIAL R_LDEV CM";
        const char *cm = r->cmddev ? "CM" : "-";
        if (r->realid_valid)
            snprintf(last, sizeof last, (f & DF_HEX) ? "%8d %6X %2s" : "%8d %6d %2s", r->real_serial, r->real_ldev, cm);
        else
            snprintf(last, sizeof last, "%8s %6s %2s", "-", "-", "-");
    } else if (f & DF_NICK) {
        last_hdr = "LDEV_NIC_NAME";
        snprintf(last, sizeof last, "%s", r->nickname[0] ? r->nickname : "-");
    } else {
        last_hdr = "PRODUCT_ID";
        snprintf(last, sizeof last, "%s", r->product);
    }
    const std::string col = column(name, r, f);
    if (header_due(h, col)) {
        std::string mu_hdr = "H/M/12";
        if (f & DF_WIDE_MU) {
            mu_hdr = "H.../M/..";
            // 70 is the width of the wide MU text: 4 remote letters, '/', local MU#0, '/', and 63
            // more local letters. The placeholder for a device without pairs is padded to the same
            // 70.
            mu_hdr.resize(70, ' ');
        }
        printf("%sPORT    SERIAL  LDEV CTG  %s  SSID R:Group %s\n", device_heading(h.wide).c_str(), mu_hdr.c_str(),
               last_hdr);
    }
    std::string mu = (f & DF_WIDE_MU) ? "-" + std::string(69, ' ') : "     -";
    if (any_pair(r)) {
        if (f & DF_WIDE_MU) {
            mu.clear();
            for (int i = 0; i < 4; i++) mu += letter(r->rmu_attr[i]);
            mu += '/';
            for (int i = 0; i < 64; i++) {
                mu += letter(r->lmu_attr[i]);
                if (i == 0) mu += '/';   // MU#0, then MU#1..63
            }
        } else {
            char b[8];
            // Remote MU#0 comes first, then local MU#0 to MU#2. A remote P-VOL that is also a
            // local S-VOL on MU#0 reads "P/S/--".
            snprintf(b, sizeof b, "%c/%c/%c%c", letter(r->pair_attr[0]), letter(r->pair_attr[1]),
                     letter(r->pair_attr[2]), letter(r->pair_attr[3]));
            mu = b;
        }
    }
    const std::string ld = ldev_text(r, f);
    const char *c = col.c_str(), *m = mu.c_str();
    if (!decoded) {
        printf(h.wide ? "%-60s %-7s %6s  %4s  %2s  %s  %4s %7s %-16s\n" : "%-15s %-7s %6s  %4s %3s  %s  %4s %7s %-16s\n", c,
               "-", "-", "-", "-", m, "-", "-", last[0] ? last : "-");
        return;
    }
    if (!r->volstat_valid) {
        printf(h.wide ? "%-60s %-7s %6d %5s  %2s  %s  %4s %7s %-16s\n" : "%-15s %-7s %6d %5s %3s  %s  %4s %7s %-16s\n", c,
               r->port, r->serial, ld.c_str(), "-", m, "-", "-", last);
        return;
    }
    const inq_volstat_t v = inq_volstat(r);
    char ctg[8];
    // With the "-" format the extra argument is simply ignored, which C allows.
    snprintf(ctg, sizeof ctg, v.ctg == 0xFF ? "-" : "%d", v.ctg);
    // The row is printed in two parts: this one has no line end, and each case of the switch below
    // supplies the group, the last column and the newline.
    if (h.wide)
        printf("%-60s %-7s %6d %5s  %2s  %s  %02X%02X ", c, r->port, r->serial, ld.c_str(), ctg, m, v.ssid_hi, v.ssid_lo);
    else
        printf("%-15s %-7s %6d %5s %3s  %s  %02X%02X ", c, r->port, r->serial, ld.c_str(), ctg, m, v.ssid_hi, v.ssid_lo);
    int group = v.group();
    switch (v.kind) {
    case 0: printf("U:%05d %-16s\n", 0, last); break;
    case 17: printf("S:%05d %-16s\n", group, last); break;
    case 16: printf("E:%05d %-16s\n", group, last); break;
    case 18: printf("A:%05d %-16s\n", group, last); break;
    // Kind in hexadecimal, then both group numbers with two digits: kind 5, group 1-3 prints
    // "5:01-03".
    default: printf("%X:%02d-%02d %-16s\n", v.kind, v.group_hi, v.group_lo, last); break;
    }
}

void print_wwn_line(const char *name, inqdev_t *r, int find_mode, int f, hdr_state_t &h, bool decoded, int form) {
    // As in the other tables, the find modes take the device before the header is considered.
    if (find_instead(name, r, find_mode, f, h, decoded)) return;
    const std::string col = column(name, r, f);
    if (header_due(h, col))
        printf("%s%-16s AL PORT    LUN   SERIAL  LDEV PRODUCT_ID\n", device_heading(h.wide).c_str(),
               form == CLI_WWN ? "WWN" : form == CLI_PWWN ? "PWWN" : "NWWN");
    const char *c = col.c_str();
    if (!decoded) {
        printf(h.wide ? "%-60s %-16s %2s %-7s %3s %8s  %4s %-16s\n" : "%-15s %-16s %2s %-7s %3s %8s  %4s %-16s\n", c, "-",
               "-", "-", "-", "-", "-", r->product[0] ? r->product : "-");
        return;
    }
    char al[8] = "-", lun[8] = "-";
    if (r->fcaddr_valid) {
        snprintf(al, sizeof al, "%02X", r->alpa);
        snprintf(lun, sizeof lun, "%d", r->lun);
    }
    // The dash stays unless the requested name is marked valid. The WWN form depends on
    // fcaddr_valid, which also covers AL and LUN; the port and node forms depend on hostwwn_valid.
    const char *wwn = "-";
    if (form == CLI_WWN && r->fcaddr_valid) wwn = r->wwn;
    if (form == CLI_PWWN && r->hostwwn_valid) wwn = r->port_wwn;
    if (form == CLI_NWWN && r->hostwwn_valid) wwn = r->node_wwn;
    printf(h.wide ? "%-60s %-16s %2s %-7s %3s %8d %5s %-16s\n" : "%-15s %-16s %2s %-7s %3s %8d %5s %-16s\n", c, wwn, al,
           r->port, lun, r->serial, ldev_text(r, f).c_str(), r->product);
}

void print_bitmap_line(const char *name, inqdev_t *r, int find_mode, int f, hdr_state_t &h, bool decoded,
                       bmp_totals_t &t) {
    // Only the last counted LDEV is remembered, so repeated paths to one LDEV are recognised only
    // when they come directly after each other; the input has to be ordered by serial and LDEV.
    static int32_t last_serial = -1, last_ldev = -1;   // one LDEV counts once
    if (find_instead(name, r, find_mode, f, h, decoded)) return;
    const std::string col = column(name, r, f);
    if (header_due(h, col)) {
        bool remote = f & DF_REMOTE_BMP;
        printf("%sPORT    SERIAL  LDEV SL CL  +%s/%s  UNUSED  PRODUCT_ID\n", device_heading(h.wide).c_str(),
               remote ? "RQ" : "LQ", remote ? "JX" : "LQ");
        // A new header starts a new table, so its first LDEV must count even if it equals the last
        // one of the table before.
        last_serial = last_ldev = -1;
    }
    const char *c = col.c_str();
    if (!decoded) {
        printf(h.wide ? "%-60s %-7s %6s %5s %2s %2s %7s %7s  %-16s\n" : "%-15s %-7s %6s %5s %2s %2s %7s %7s  %-16s\n", c,
               "-", "-", "-", "-", "-", "-", "-", r->product[0] ? r->product : "-");
        return;
    }
    char sl[8] = "-", cl[8] = "-";
    // 0xFF and 0x7F both stand for no number and are shown as a dash.
    if (r->slpr != 0xFF && r->slpr != 0x7F) snprintf(sl, sizeof sl, "%d", r->slpr);
    if (r->clpr != 0xFF && r->clpr != 0x7F) snprintf(cl, sizeof cl, "%d", r->clpr);
    const std::string ld = ldev_text(r, f);
    if (!r->bmp_valid) {
        printf(h.wide ? "%-60s %-7s %6d %5s %2s %2s %7s %7s  %-16s\n" : "%-15s %-7s %6d %5s %2s %2s %7s %7s  %-16s\n", c,
               r->port, r->serial, ld.c_str(), sl, cl, "-", "-", r->product);
        return;
    }
    // Command devices and repeated paths add nothing, but their rows still show the current total.
    if (!r->cmddev && (r->serial != last_serial || r->ldev != last_ldev)) {
        t.local += (int32_t)r->bmp[0];
        t.remote += (int32_t)r->bmp[1];
        t.remote_cyl += (int32_t)r->bmp[2];
        last_serial = r->serial;
        last_ldev = r->ldev;
    }
    const bool remote = f & DF_REMOTE_BMP;
    int32_t unused = (int32_t)(remote ? r->bmp[4] : r->bmp[3]);
    // This column is a running total, not the device's own value: two LDEVs with bmp[0] of 3 and 4
    // show 3 and then 7. DF_CYL has an effect only together with DF_REMOTE_BMP.
    int32_t total = remote ? ((f & DF_CYL) ? t.remote_cyl : t.remote) : t.local;
    printf(h.wide ? "%-60s %-7s %6d %5s %2s %2s %7d %7d  %-16s\n" : "%-15s %-7s %6d %5s %2s %2s %7d %7d  %-16s\n", c,
           r->port, r->serial, ld.c_str(), sl, cl, total, unused, r->product);
}

void print_inqarr_line(const char *name, inqdev_t *r) {
    // Cuts trailing blanks in the record itself, so later users of the product see the short text
    // too. A full 16-character product puts the terminator at index 16, and an entirely blank one
    // is left as it is.
    for (int i = 15; i >= 0; i--) {
        if (r->product[i] != '\0' && r->product[i] != ' ') {
            r->product[i + 1] = '\0';
            break;
        }
    }
    char t[512];
    snprintf(t, sizeof t, "%s@%s@%d@%d@%s@%s", "INQARR:", r->port, r->serial, r->ldev, r->product, name);
    // The check value is the XOR of all bytes of the line written without its check field, so t
    // must keep the same fields and order as the printed line. It is printed as a signed byte:
    // 0xF0 appears as -16.
    uint8_t x = 0;
    for (const char *p = t; *p; p++) x ^= (uint8_t)*p;
    printf("%s@%s@%d@%d@%d@%s@%s\n", "INQARR:", r->port, r->serial, r->ldev, (int)(int8_t)x, r->product, name);
}

void find_pair_lines(const char *name, inqdev_t *r, bool quiet, bool &hdr_printed, bool &wide) {
    // Static, so the lists are reused for each MU and each call; their words hold only until the
    // next lookup reads over them.
    static wordlist_t ring[3];
    uint8_t st[MU_ALL];
    mu_states(r, st);
    const bool lrep = local_mode();
    for (int i = lrep ? 0 : MU_LOCAL; i < (lrep ? MU_LOCAL : MU_ALL); i++) {
        if (!st[i]) continue;
        const bool remote = i >= MU_LOCAL;
        char mu_text[8];
        // Remote MU#0 is shown as "-", the other remote MUs as h1 to h3, and local MUs as their
        // plain number.
        if (i == MU_LOCAL)
            snprintf(mu_text, sizeof mu_text, "-");
        else
            snprintf(mu_text, sizeof mu_text, remote ? "h%d" : "%d", remote ? i - MU_LOCAL : i);
        // Unlike the -find lookup, this asks for one MU at a time, so that each reply describes a
        // single pair.
        child_spec_t spec = lookup_spec({vpshow_path(), "-d", std::to_string(r->serial), std::to_string(r->ldev),
                                         std::to_string(remote ? i - MU_LOCAL : i), "-fd", "-CLI"});
        spec.out = child_pipe();
        child_result_t why;
        child_t *c = child_start(spec, &why);
        if (!c) {
            not_started("popen()", why.start_errno);
            continue;
        }
        // A good reply has three lines: a heading in ring[0], this side in ring[1] and the partner
        // in ring[2]. The read that finds the end is aimed at ring[0] again, so the two data lines
        // are not its target. A fourth line makes the count exceed 3 and the reply is refused.
        int lines = 0;
        while (child_read_words(c, "vpshow", &ring[lines % 3])) lines++;
        // The child is ended on every path before its reply is judged, because the exit status is
        // part of that judgement.
        int status = child_end(c);
        if (status != 0 || lines > 3) {
            if (!quiet) fprintf(stderr, "%s[%s] -> No such on the group\n", name, mu_text);
            continue;
        }
        // Word k (1 = the first word of the line) is word[k] of the list.
        const wordlist_t &loc = ring[1], &par = ring[2];
        // Short replies are passed over without a message. The count is checked before any word is
        // used; the highest index read below is 11.
        if (lines < 3 || loc.count < 13 || par.count < 13) continue;
        // A local reply has one more word ahead of these columns, the partner's MU in word 5, so
        // each index is one higher than in a remote reply: the serial is word 6 instead of 5.
        const int ps = remote ? 7 : 8, stat = remote ? 8 : 9, ser = remote ? 5 : 6, ldv = remote ? 6 : 7;
        const char *col = after_slash(name);
        if (!hdr_printed) {
            // Both device columns share one width, so a long partner name also selects the wide
            // layout.
            wide = strlen(col) >= WIDE_AT || strlen(par.word[4]) >= WIDE_AT;
            std::string dev = "DEVICE_FILE", rdev = "R_DEVICE";
            if (wide) {
                dev.resize(60, ' ');
                rdev.resize(60, ' ');
                printf("%sM  Group    PairVol    P/S   Stat  %sM  P/S   Stat LK\n", dev.c_str(), rdev.c_str());
            } else {
                printf("DEVICE_FILE    M  Group    PairVol    P/S   Stat  R_DEVICE    M  P/S   Stat LK\n");
            }
            hdr_printed = true;
        }
        auto absent = [](const char *w) { return w[0] == '-'; };
        auto differs = [&](const char *a1, const char *b1) { return !absent(a1) && strcmp(a1, b1) != 0; };
        // Each side must name the other: words 10 and 11 of one line have to equal the serial and
        // LDEV of the other line. With 100/5 here and 200/9 there, this line must carry 200 and 9
        // and the partner's 100 and 5. A dash in words 10 or 11 is not compared, but a dash as
        // either side's own LDEV gives NG.
        bool ng = absent(loc.word[ldv]) || absent(par.word[ldv]) || differs(par.word[10], loc.word[ser]) ||
                  differs(loc.word[10], par.word[ser]) || differs(par.word[11], loc.word[ldv]) ||
                  differs(loc.word[11], par.word[ldv]);
        printf(wide ? "%-59s %-2s %-8s %-10s %-5s %-4s  %-59s %-2s %-5s %-4s %-2s\n"
                    : "%-14s %-2s %-8s %-10s %-5s %-4s  %-11s %-2s %-5s %-4s %-2s\n",
               col, mu_text, loc.word[1], loc.word[2], loc.word[ps], loc.word[stat], par.word[4],
               remote ? "-" : par.word[5], par.word[ps], par.word[stat], ng ? "NG" : "OK");
    }
}

// The error flag is only ever set here, never cleared, so one failed disk still marks the run
// after later disks succeed.
void layout_action(int mode, const char *name, inqdev_t *r, int &error_flag) {
    const bool ex = mode == LAYOUT_GET_EX || mode == LAYOUT_SAVE_EX || mode == LAYOUT_RESTORE_EX;
    std::string sig;
    int rc;
    switch (mode) {
    case LAYOUT_GET:
    case LAYOUT_GET_EX: {
        int64_t start, end;
        int count;
        rc = layout_get(r->devname, ex, &start, &end, &count);
        // The offsets are in bytes and are shown as 512-byte blocks: a start of 1048576 prints as
        // 0x00000800.
        if (rc == 0)
            printf("%-12s : SLBA = 0x%08" PRIx64 " ELBA = 0x%08" PRIx64 " PCNT = %d [%s]\n", name, (uint64_t)(start / 512),
                   (uint64_t)(end / 512), count, r->product);
        break;
    }
    case LAYOUT_SAVE:
    case LAYOUT_SAVE_EX:
        rc = layout_save(r->devname, ex, r->serial, r->ldev, sig);
        if (rc == 0) {
            out_mark_change();   // a layout file made
            // The signature is filled in by the save, so the line naming the saved volume can be
            // printed only after it succeeded.
            printf("%s:\n", r->devname);
            printf("# %-16s -> [VOL%d_%d_%s] [%s]\n", name, r->serial, r->ldev, sig.c_str(), r->product);
        }
        break;
    case LAYOUT_RESTORE:
    case LAYOUT_RESTORE_EX:
        rc = layout_restore(r->devname, ex, r->serial, r->ldev, sig);
        if (rc == 0) out_mark_change();   // a layout written to the disk
        if (rc == 0) printf("[VOL%d_%d_%s] -> %-16s [%s]\n", r->serial, r->ldev, sig.c_str(), name, r->product);
        else fprintf(stderr, "ERROR: [VOL%d_%d] -> %-16s [%s]\n", r->serial, r->ldev, name, r->product);
        if (rc) error_flag = 1;
        // Restore has already printed its own error, with the arrow pointing to the disk;
        // returning here avoids the common message below.
        return;
    // An unknown mode leaves before rc is tested, as nothing has set it.
    default: return;
    }
    if (rc != 0) {
        fprintf(stderr, "ERROR: %-16s -> [VOL%d_%d] [%s]\n", name, r->serial, r->ldev, r->product);
        error_flag = 1;
    }
}

// The section is assembled from separate calls in this order: heading, unit line, one call per
// path, then the line end.
void print_cmddev_heading() {
    printf("KLIVM_CMD\n");
    printf("#dev_name               dev_name                dev_name\n");
}
void print_cmddev_unit(int index, int serial) { printf("#UnitID %d (Serial# %d)\n", index, serial); }
// The command device as KLIVM_CMD takes it: the path the disk is opened by
// (its device node, or the simulator's device name).
void print_cmddev_path(const char *devname) {
    char path[sizeof(hostdev_ent_t::path)];
    // If the name cannot be resolved, it is printed as given, so the section still has an entry
    // for the disk.
    const char *p = hostdev_resolve(devname, path, sizeof path);
    // No newline here: paths of one array collect side by side in 23-character columns until the
    // line end is printed.
    printf("%-23s ", p ? p : devname);
}
void print_cmddev_end() { printf("\n"); }
