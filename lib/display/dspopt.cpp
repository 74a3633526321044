// The display front end: start and option callbacks, and the usage text.
#include "display/dspopt.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/portname.h"
#include "display/dspentry.h"
#include "driver/ctlmain.h"
#include "driver/xcmd.h"
#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/excodes.h"
#include "platform/outend.h"
#include "platform/sklivfl.h"
#include "platform/version.h"

namespace {
// One option record serves the whole process. klivppdsp_start resets part of it and the option
// handlers fill the rest. Fields such as lun, target or group are not reset there, so read them
// only when their bit in flags is set.
dspopt_t g_dspopt;
}  // namespace
dspopt_t &dspopt() { return g_dspopt; }

// Takes a printf format. In this file each format is a literal and the user's words are passed as
// arguments, so a '%' typed on the command line is printed as it stands. The flush makes the text
// appear at once even if stderr has been given a buffer.
void dsp_msg(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fflush(stderr);
}

namespace {
// Zero means no option has failed since klivppdsp_start; otherwise it holds the code of the first
// failure.
int32_t dsp_first_rc;
int32_t dsp_opt_given;
}  // namespace

int32_t dsp_first_error() { return dsp_first_rc; }
int32_t dsp_options_given() { return dsp_opt_given; }

namespace {

// The first code wins. If -t lacks its word and a later -l is out of range, EX_REQARG stays and
// the later EX_INVARG is dropped. The handlers return nothing and klivppdsp_option returns 0 after
// them, so dsp_first_error() is how a caller learns of a bad option.
void keep(int code) {
    if (dsp_first_rc == 0) dsp_first_rc = code;
}

// Number words follow the option number rule (platform/cmdutil.h).
bool num_ok(const char *w, int *out) { return parse_num_ok(w, out); }

// dest must have room for max + 1 bytes. A longer src is cut without a message: "abcdef" with max
// 4 gives "abcd". strnlen reads at most max bytes of src.
void copy_cut(char *dest, const char *src, int max) {
    size_t n = strnlen(src, (size_t)max);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

// A negative table number counts as table 1, which gives a target limit of 125 and a LUN limit of
// 4095.
int effective_fctbl() {
    int t = dg_get_fctbl();
    return t < 0 ? 1 : t;
}

// Only the lowest bit decides: an odd kind uses the LREP range of MU numbers, an even kind the
// KLIV range.
bool lrep_kind(uint8_t kind) { return kind & 1; }

// MU# list of -d and -find from words[first] on; false when a word is bad.
bool mu_list(int count, char **words, int first) {
    dspopt_t &o = dspopt();
    // The range follows mu_copy_kind, not copy_kind, because -F changes copy_kind and must not
    // alter how the MU numbers of -d and -find are read.
    bool local = lrep_kind(o.mu_copy_kind);
    int limit = local ? DSP_LREP_MU_MAX : DSP_KLIV_MU_MAX;
    // Both kinds share one bit map: LREP numbers start at bit 0, KLIV numbers at DSP_KLIV_MU_BASE.
    // MU# 1 therefore sets bit 1 for LREP, but bit DSP_KLIV_MU_BASE + 1 for KLIV.
    int base = local ? 0 : DSP_KLIV_MU_BASE;
    memset(o.mu_map, 0, sizeof o.mu_map);
    o.mu = 0;
    // With no words given, MU# 0 is the selection.
    mu_map_set(o.mu_map, base);
    bool good = true;
    if (first < count) {
        // Drop the default once the user gives a list, or a lone "1" would select MU# 0 as well.
        mu_map_clear(o.mu_map, base);
        for (int i = first; i < count; i++) {
            int v;
            if (!num_ok(words[i], &v) || v < 0 || v > limit) {
                // A bad word does not end the scan: the good words after it are still entered, and
                // the false result makes the caller report the error.
                good = false;
                continue;
            }
            // mu ends up as the last good number while the map holds all of them: "0 1" gives mu 1
            // with both bits set.
            o.mu = v;
            mu_map_set(o.mu_map, base + v);
        }
    }
    return good;
}

// Limit for the MU# of -F and of a scan's -m. It follows copy_kind, so it changes as soon as -F
// has stored a new kind. mu_limit_list below follows mu_copy_kind, which stays as klivppdsp_start
// set it.
int mu_limit_display() { return lrep_kind(dspopt().copy_kind) ? DSP_LREP_MU_MAX : DSP_KLIV_MU_MAX; }
int mu_limit_list() { return lrep_kind(dspopt().mu_copy_kind) ? DSP_LREP_MU_MAX : DSP_KLIV_MU_MAX; }

// Switches the display to the other copy kind, with an optional MU#. The words arrive without
// their leading dash, which is why the messages add one.
void opt_cascade(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    const char *w = words[1];
    if (o.cmd_type != DSP_VPSHOW) {
        dsp_msg("%s: '%s' cannot be used to the force operation for cascading volume.\n", prog, w);
        keep(EX_INVARG);
        return;
    }
    const int kind = dsp_cascade_kind(w);
    if (kind < 0) {
        dsp_msg("%s: requires '-%s or -%s or -%s or -%s' as argument\n", prog, "FKLIV", "FLREP", "FWX", "FNX");
        keep(EX_INVNAM);
        return;
    }
    // Store the kind before looking at the MU#, because mu_limit_display() reads copy_kind to find
    // the limit.
    o.copy_kind = (uint8_t)kind;
    // MU# 0 of the chosen kind is the default. It stays in force when the MU# that follows is
    // refused.
    o.cascade_mu = kind ? 0 : DSP_KLIV_MU_BASE;
    if (count > 2) {
        int v, limit = mu_limit_display();
        if (!num_ok(words[2], &v) || v < 0 || v > limit) {
            dsp_msg("%s: requires '-%s 0...%d' as MU#.\n", prog, w, limit);
            keep(EX_INVARG);
            return;
        }
        // cascade_mu is a position in the shared numbering, as in mu_list: an accepted MU# 1 is
        // stored as 1 for FLREP and FNX, and as DSP_KLIV_MU_BASE + 1 for FKLIV and FWX.
        o.cascade_mu = kind ? v : DSP_KLIV_MU_BASE + v;
    }
}

// Handles two forms, a device with MU numbers and a Seq# with an LDEV# and MU numbers, and tells
// them apart by the words alone. When -d is repeated, the last accepted one decides the form.
void opt_device(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    const char *w = words[1];
    if (w[1] == 'g')
        o.flags |= DSPF_DGROUP;
    else
        o.flags &= ~DSPF_DGROUP;
    if (count < 3) {
        dsp_msg("%s: requires '-d <pair Vol>' as argument\n", prog);
        dsp_msg("%s: requires '-d[g] <device> [mun#]' as argument\n", prog);
        dsp_msg("%s: requires '-d[g] <Seq#> <ldev#> [mun#]' as argument\n", prog);
        keep(EX_REQARG);
        return;
    }
    int seq;
    // A word that is not a number becomes -1, which fails the seq >= 1 test below and so leads to
    // the device form.
    if (!num_ok(words[2], &seq)) seq = -1;
    o.seqno = seq;
    // A positive number followed by another word is taken as Seq# and LDEV#. "-d 3 1" means Seq#
    // 3, LDEV# 1, whereas "-d 0 1" and "-d name 1" mean a device with MU# 1.
    bool form_b = seq >= 1 && count > 3;
    if (form_b) {
        int ldev;
        if (!num_ok(words[3], &ldev) || ldev < 0 || ldev > DSP_LDEV_MAX) {
            dsp_msg("%s: requires '-%s <Seq#> 0...%d [mun]' as argument\n", prog, w, DSP_LDEV_MAX);
            keep(EX_INVARG);
            return;
        }
        o.ldev = ldev;
    }
    // The MU list starts after the LDEV# in the Seq# form (word 4) and after the device in the
    // other (word 3).
    if (!mu_list(count, words, form_b ? 4 : 3)) {
        if (form_b)
            dsp_msg("%s: requires '-%s <Seq#> <ldev#> 0...%d' as argument\n", prog, w, mu_limit_list());
        else
            dsp_msg("%s: requires '-%s <device> 0...%d' as argument\n", prog, w, mu_limit_list());
        keep(EX_INVARG);
        return;
    }
    // A name longer than a configuration name would be cut into another
    // device's name when the group is looked up: refuse it.
    if (!form_b && strlen(words[2]) > (size_t)DSP_GROUP_MAX) {
        dsp_msg("%s: requires '-%s <device>' of at most %d characters as argument\n", prog, w, DSP_GROUP_MAX);
        keep(EX_INVARG);
        return;
    }
    // Set only after every check has passed, so a refused -d does not turn device selection on.
    o.flags |= DSPF_DEVICE;
    if (form_b) {
        o.flags |= DSPF_SEQLDEV;
    } else {
        // Undo the mark of an earlier Seq# form, or the device name copied here would be ignored
        // in favour of the old LDEV#.
        o.flags &= ~DSPF_SEQLDEV;
        copy_cut(o.device, words[2], DSP_DEVICE_MAX);
    }
}

void opt_find(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    const char *w = words[1];
    // The caller has matched the first four letters "find", so w[4] is either the next letter or
    // the terminator and can be read.
    if (w[4] == 'g') o.flags |= DSPF_HGFORM;
    o.flags |= DSPF_FIND;
    // A plain -find means FIND_LIST. The mode also stays so when the operation word is unknown;
    // the error is then known only through keep().
    o.find_mode = FIND_LIST;
    if (count < 3) return;
    const char *op = words[2];
    // "inst" takes no MU list, so it returns before the table, whose operations all read one from
    // word 3 on.
    if (strcmp(op, "inst") == 0) {
        o.find_mode = FIND_INST;
        return;
    }
    static const struct {
        const char *word;
        int mode;
    } ops[] = {{"verify", FIND_VERIFY}, {"sync", FIND_SYNC}, {"syncd", FIND_SYNCD}, {"conf", FIND_CONF}};
    for (const auto &e : ops) {
        if (strcmp(op, e.word) != 0) continue;
        o.find_mode = e.mode;
        if (!mu_list(count, words, 3)) {
            dsp_msg("%s: requires '-%s %s 0...%d' as argument\n", prog, w, op, mu_limit_list());
            keep(EX_INVARG);
        }
        return;
    }
    dsp_msg("%s: requires '-find [%s][%s][%s][%s][%s]' as argument\n", prog, "inst", "verify", "conf", "sync", "syncd");
    keep(EX_INVARG);
}

// Each command accepts its own set of letters, so the hint depends on the command; arrguardscan
// gets the default text.
void f_letters_msg(const char *prog, int type) {
    switch (type) {
    case DSP_ARRSCAN: dsp_msg("%s: requires '-f[x][f][g][d]..' as argument\n", prog); break;
    case DSP_VPSHOW: dsp_msg("%s: requires '-f[x][c][d]..' as argument\n", prog); break;
    case DSP_GUARDSHOW: dsp_msg("%s: requires '-f[x][d]..' as argument\n", prog); break;
    default: dsp_msg("%s: requires '-f[x]..' as argument\n", prog); break;
    }
}

void opt_letters(const char *prog, const char *w) {
    dspopt_t &o = dspopt();
    int t = o.cmd_type;
    // A bare -f has a meaning only for arrscan, where it equals -ff; the other commands need at
    // least one letter.
    if (w[1] == '\0') {
        switch (t) {
        case DSP_ARRSCAN: o.flags |= DSPF_VOLTYPE; break;
        case DSP_VPSHOW: dsp_msg("%s: requires '-f[x][c][d]..' as argument\n", prog); keep(EX_INVARG); break;
        case DSP_GUARDSHOW: dsp_msg("%s: requires '-f[x][d]' as argument\n", prog); keep(EX_INVARG); break;
        default: dsp_msg("%s: requires '-f[x][p]' as argument\n", prog); keep(EX_INVARG); break;
        }
        return;
    }
    bool vp = t == DSP_VPSHOW, as = t == DSP_ARRSCAN, gsc = t == DSP_GUARDSCAN;
    // Letters add up within one word and across repeated -f options, since bits are only ever set
    // here: "-fx -fd" ends like "-fxd".
    for (const char *p = w + 1; *p; p++) {
        // A letter the command does not take leaves both masks at zero, exactly like an unknown
        // letter, and the test after the switch reports both cases.
        uint32_t bit = 0, bit2 = 0;
        switch (*p) {
        case 'x': bit = DSPF_HEX; break;
        case 'c': if (vp) bit = DSPF_RATE; break;
        case 'f': if (as) bit = DSPF_VOLTYPE; break;
        case 'g': if (as) bit = DSPF_GRPNAME; break;
        case 'd': if (!gsc) bit = DSPF_DEVFILE; break;
        case 'm': if (vp) bit = DSPF_BITMAP; break;
        case 'e': if (!gsc) bit = DSPF_EXT; break;
        case 'w': if (vp || as) bit = DSPF_WWN; break;
        case 'r': if (!gsc) bit = DSPF_REALID; break;
        case 'p':
            // The test uses the copy kind in force at this moment. For vpshow, p needs an odd
            // kind, so a -FLREP meant to allow it must come before the -f word on the command
            // line.
            if ((vp && lrep_kind(o.copy_kind)) || (as && !lrep_kind(o.copy_kind)) || gsc) bit = DSPF_POOLREAL;
            break;
        case 'n': if (vp || as) bit2 = DSPF2_NGUIDCOL; break;
        default: break;
        }
        if (!bit && !bit2) {
            f_letters_msg(prog, t);
            keep(EX_INVARG);
            // Go on after a bad letter, so the good letters in the same word still take effect and
            // each bad one gets its own message.
            continue;
        }
        o.flags |= bit;
        o.flags2 |= bit2;
    }
    // The combination checks look at the bits gathered from all -f options so far, not just this
    // word: for arrscan "-fw" passes, and a following "-fg" then fails.
    uint32_t f = o.flags;
    bool fn = o.flags2 & DSPF2_NGUIDCOL;
    if (as) {
        // DSPF_HEX is left out on purpose: x may be combined with any of these columns, so "-fxw"
        // is accepted.
        uint32_t others = DSPF_VOLTYPE | DSPF_GRPNAME | DSPF_DEVFILE | DSPF_EXT | DSPF_REALID;
        if ((f & DSPF_WWN) && (f & others)) {
            dsp_msg("%s: allow to use '-fw' without '-f[f][g][d][e][r]' as argument\n", prog);
            keep(EX_INVARG);
        }
        if ((f & DSPF_POOLREAL) && (f & (others | DSPF_WWN))) {
            dsp_msg("%s: allow to use '-fp' without '-f[f][g][d][e][r][w]' as argument\n", prog);
            keep(EX_INVARG);
        }
        if (fn && (f & (others | DSPF_WWN | DSPF_POOLREAL))) {
            dsp_msg("%s: allow to use '-fn' without '-f[f][g][d][e][r][w][p]' as argument\n", prog);
            keep(EX_INVARG);
        }
    } else if (vp) {
        if (fn && (f & DSPF_POOLREAL)) {
            dsp_msg("%s: allow to use '-fn' without '-f[p]' as argument\n", prog);
            keep(EX_INVARG);
        }
        // For vpshow, n needs e to be set by the time its word ends. "-fne" and "-fe -fn" pass,
        // while "-fn -fe" is reported at its first word.
        if (fn && !(f & DSPF_EXT)) {
            dsp_msg("%s: must be '-f[c][d][m][r][w][x]ne' as argument\n", prog);
            keep(EX_INVARG);
        }
    }
}

// The letter after p selects the form: -pd takes a raw device, -pi a text, and plain -p a port
// name with an optional host group. All three store their word in port_text, so the flags tell how
// to read it.
void opt_port(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    const char *w = words[1];
    if (w[1] == 'd') {
        if (count < 3) {
            dsp_msg("%s: requires '-p <port>' as argument\n", prog);
            keep(EX_REQARG);
            return;
        }
        o.flags |= DSPF_PORT | DSPF_PORTDEV;
        // w[1] is 'd' here, so w[2] is at worst the terminator.
        if (w[2] == 'g') o.flags |= DSPF_HGFORM;
        copy_cut(o.port_text, words[2], DSP_PORT_MAX);
        return;
    }
    if (w[1] == 'i') {
        if (count < 3) {
            dsp_msg("%s: requires '-p <port>' as argument\n", prog);
            keep(EX_REQARG);
            return;
        }
        o.flags |= DSPF_PORTTEXT;
        // The -pi text has its own length limit, DSP_PORTTEXT_MAX, apart from the DSP_PORT_MAX of
        // the other two forms.
        copy_cut(o.port_text, words[2], DSP_PORTTEXT_MAX);
        return;
    }
    if (w[1] != '\0') {
        dsp_msg("%s: requires '-pd <raw_device>' or '-pi <'strings'>' as argument\n", prog);
        keep(EX_INVARG);
        return;
    }
    // The shortest port name, such as "CL1-A", has five characters. This test also makes port[5]
    // below readable.
    if (count < 3 || strlen(words[2]) < 5) {
        dsp_msg("%s: requires '-p <port>' as argument\n", prog);
        keep(EX_REQARG);
        return;
    }
    const char *port = words[2];
    // The unit number starts right after the five characters of the name. "CL1-A" has the
    // terminator there and gives unit 0; for "CL1-A2" the parser is handed "2".
    int unit = port[5] ? parse_int_to_dash(port + 5, 10) : 0;
    if (unit < 0) {
        dsp_msg("%s: requires '-p CL1-An or cl1-an-0 for the port and unit#n' as argument\n", prog);
        keep(EX_INVARG);
        return;
    }
    o.unit_no = unit;
    int pno = portname_to_no(port);
    if (pno < 0) {
        dsp_msg("%s: requires '-p CL1-A or cl1-a... CL3-a... for the expansion(Lower) port' as argument\n", prog);
        keep(EX_INVARG);
        return;
    }
    o.port_no = pno;
    o.flags |= DSPF_PORT;
    copy_cut(o.port_text, port, DSP_PORT_MAX);
    // The port number may carry a host group in its ten-thousands, stored one higher so that 0
    // means none: 30005 / 10000 is 3, hence host group 2.
    if (pno / 10000 != 0 && pno / 10000 - 1 > DSP_HGRP_MAX) {
        dsp_msg("%s: requires '0...%d' as host group\n", prog, DSP_HGRP_MAX);
        keep(EX_INVARG);
        return;
    }
    if (count > 3) {
        int h;
        if (!num_ok(words[3], &h) || h < 0 || h > DSP_HGRP_MAX) {
            dsp_msg("%s: requires '-p %s 0...%d' as argument\n", prog, port, DSP_HGRP_MAX);
            keep(EX_INVARG);
            return;
        }
        // A host group given as a word of its own goes into hgrp, with DSPF_HGRP to mark it; one
        // carried inside port_no does not set that flag.
        o.hgrp = (uint16_t)h;
        o.flags |= DSPF_HGRP;
    }
}

void opt_view(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    int t = o.cmd_type;
    struct vw {
        const char *word;
        int view;
    };
    // The same word can mean different views for different commands: "pid" is VIEW_PID in this
    // table but VIEW_UPID in unit_words.
    static const vw vp_words[] = {{"jnl", VIEW_JNL}, {"jnlt", VIEW_JNLT}, {"smk", VIEW_SMK},
                                  {"ctg", VIEW_CTG}, {"pid", VIEW_PID},   {"pidb", VIEW_PIDB}};
    static const vw guard_words[] = {{"cflag", VIEW_CFLAG}, {"offset", VIEW_OFFSET}, {"errcnt", VIEW_ERRCNT},
                                     {"gflag", VIEW_GFLAG}, {"pool", VIEW_POOL},     {"vxp", VIEW_VXP},
                                     {"vxpb", VIEW_VXPB}};
    static const vw unit_words[] = {{"jnl", VIEW_JNL},   {"jnlt", VIEW_JNLT}, {"pid", VIEW_UPID},
                                    {"pida", VIEW_PIDA}, {"pids", VIEW_PIDS}, {"pidb", VIEW_PIDB}};
    if (t == DSP_VPSHOW) {
        if (count < 3) {
            dsp_msg("%s: requires '-v %s or %s ' as argument\n", prog, "jnl", "jnlt");
            keep(EX_REQARG);
            return;
        }
        for (const auto &e : vp_words)
            if (strcmp(words[2], e.word) == 0) {
                o.view = e.view;
                o.flags |= DSPF_VIEW;
                return;
            }
        dsp_msg("%s: requires '-v %s or %s ...' as argument\n", prog, "jnl", "jnlt");
        keep(EX_INVARG);
        return;
    }
    if (count < 3) {
        dsp_msg("%s: requires '-v <op>' as argument\n", prog);
        keep(EX_REQARG);
        return;
    }
    // Only arrguardshow and arrguardscan get this far, since klivppdsp_option refuses -v for
    // arrscan. Both accept these words; the unit words are tried afterwards and for arrguardscan
    // alone.
    for (const auto &e : guard_words)
        if (strcmp(words[2], e.word) == 0) {
            o.view = e.view;
            o.flags |= DSPF_VIEW;
            return;
        }
    if (t == DSP_GUARDSCAN)
        for (const auto &e : unit_words)
            if (strcmp(words[2], e.word) == 0) {
                o.view = e.view;
                o.flags |= DSPF_VIEW;
                // The unit id is optional and shares unit_no with the -p option, so whichever
                // comes later on the command line decides it.
                if (count > 3) o.unit_no = parse_int(words[3], 10);
                return;
            }
    if (t == DSP_GUARDSHOW)
        dsp_msg("%s: requires '-v %s or %s or %s or %s or %s ...' as argument\n", prog, "cflag", "offset", "errcnt",
            "gflag", "pool");
    else
        dsp_msg("%s: requires '-v %s or %s or %s or %s or %s or %s or %s or %s ...' as argument\n", prog, "cflag",
            "offset", "errcnt", "gflag", "pool", "jnl", "jnlt", "pid");
    keep(EX_INVARG);
}

// Turns a string of 32 hexadecimal digits into 16 bytes. Commas are skipped wherever they stand,
// so "60,06" reads as the bytes 0x60 and 0x06.
void opt_nguid(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    if (count != 3) {
        dsp_msg("%s: requires '-nguid <op>' as argument\n", prog);
        keep(EX_REQARG);
        return;
    }
    bool bad = false;
    int digits = 0, stored = 0;
    // The third byte stays zero and ends the two-character string passed to parse_int.
    char pair[3] = {0, 0, 0};
    for (const char *p = words[2]; *p; p++) {
        if (*p == ',') continue;
        pair[digits % 2] = *p;
        // Counts each character that is not a comma, whether it is a hex digit or not, so the
        // length check below sees the full length typed.
        digits++;
        if (digits % 2 == 0) {
            // A pair reads only as two hexadecimal digits (no sign, no prefix).
            bool hex = isxdigit((unsigned char)pair[0]) && isxdigit((unsigned char)pair[1]);
            if (!hex) {
                // Note the bad pair and go on; after the loop this error takes precedence over a
                // wrong length.
                bad = true;
            } else if (stored < 16) {
                // The bound on stored protects the 16-byte array from a longer string. With 34
                // digits the last pair is not stored, and the count then causes the refusal.
                o.nguid[stored++] = (uint8_t)parse_int(pair, 16);
            }
        }
    }
    if (bad) {
        dsp_msg("%s: '%s' must be specified with HEX strings\n", prog, "nguid");
        keep(EX_INVARG);
    } else if (digits != 32) {
        dsp_msg("%s: requires '%s strings == %d' as argument\n", prog, "nguid", 32);
        keep(EX_INVARG);
    } else {
        // Set only for a complete value. After a failure nguid may hold some bytes already, so
        // this flag must be tested before using it.
        o.flags2 |= DSPF2_NGUID;
    }
}

bool word_is(const char *w, const char *lit) { return strcmp(w, lit) == 0; }

// The message goes to stderr and the usage text to stdout, so redirecting one does not carry the
// other along.
void unknown(const char *prog, const char *w) {
    dsp_msg("%s: -%s is unknown option\n", prog, w);
    keep(EX_UNWOPT);
    klivppdsp_usage(prog);
}

// -CLI: the table form of the views.
void opt_cli(const char *prog, const char *w) {
    dspopt_t &o = dspopt();
    // The dispatcher looks only at the letter C, so the full word is checked here; "-C" alone is
    // refused.
    if (word_is(w, "CLI")) {
        o.flags |= DSPF_CLI;
    } else {
        dsp_msg("%s: requires '-%s' as argument\n", prog, "CLI");
        keep(EX_INVNAM);
    }
}

// -g <group>.
void opt_group(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    if (count < 3) {
        dsp_msg("%s: requires '-g <group>' as argument\n", prog);
        keep(EX_REQARG);
    } else {
        o.flags |= DSPF_GROUP;
        // A group name beyond DSP_GROUP_MAX characters is cut to that length without a message.
        copy_cut(o.group, words[2], DSP_GROUP_MAX);
    }
}

// -l: the local side (vpshow, arrguardshow), or the LUN of a scan.
void opt_lun(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    const int t = o.cmd_type;
    if (t == DSP_VPSHOW || t == DSP_GUARDSHOW) {
        o.flags |= DSPF_LOCAL;
    } else if (count < 3) {
        dsp_msg("%s: requires '-l <lun>' as argument\n", prog);
        keep(EX_REQARG);
    } else {
        // The limit depends on the table in force when this option is handled: table 4 allows LUN
        // 0 to 7, the others 0 to 4095.
        int lun, max = dsp_opt_max_lun(effective_fctbl());
        if (!num_ok(words[2], &lun) || lun < 0 || lun > max) {
            dsp_msg("%s: requires '-l 0...%d' as argument\n", prog, max);
            keep(EX_INVARG);
        } else {
            o.lun = lun;
            o.flags |= DSPF_LUN;
        }
    }
}

// -m cas|all (the cascade display), or the MU# of a scan.
void opt_mu(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    const int t = o.cmd_type;
    if (count < 3) {
        if (t == DSP_ARRSCAN)
            dsp_msg("%s: requires '-m <MU#>' as argument\n", prog);
        else
            dsp_msg("%s: requires '-m <mode>' as argument\n", prog);
        keep(EX_REQARG);
    } else if (word_is(words[2], "cas") || word_is(words[2], "all")) {
        o.flags |= DSPF_CASCADE;
        // 1 stands for "cas" and 2 for "all".
        o.cas_mode = word_is(words[2], "cas") ? 1 : 2;
    } else if (t == DSP_ARRSCAN) {
        int v, limit = mu_limit_display();
        if (!num_ok(words[2], &v) || v < 0 || v > limit) {
            dsp_msg("%s: requires '-%s 0...%d' as MU#.\n", prog, "m", limit);
            keep(EX_INVARG);
        } else {
            // No flag goes with this field: the -1 from klivppdsp_start means no MU# was given, as
            // 0 is a valid one.
            o.scan_mu = v;
        }
    } else {
        dsp_msg("%s: requires '-m cas' or '-m all' as argument\n", prog);
        keep(EX_INVARG);
    }
}

// -s <Seq#> (the array of a scan), -sv <Seq#> (the virtual one).
void opt_seq(const char *prog, int count, char **words, const char *w) {
    dspopt_t &o = dspopt();
    const bool sv = w[1] == 'v';
    int v;
    if (count < 3) {
        dsp_msg("%s: requires '-s <Seq#>' as argument\n", prog);
        keep(EX_REQARG);
    } else if (!num_ok(words[2], &v) || v < 0) {
        dsp_msg("%s: requires '-s <Seq#>' as argument\n", prog);
        keep(EX_INVARG);
    } else if (sv) {
        // The virtual number has no flag either and relies on the -1 set at start, whereas -s
        // marks its number with DSPF_SEQNO. Zero is accepted for both.
        o.vseqno = v;
    } else {
        o.scan_seqno = v;
        o.flags |= DSPF_SEQNO;
    }
}

// -t <targ>.
void opt_target(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    if (count < 3) {
        dsp_msg("%s: requires '-t <targ>' as argument\n", prog);
        keep(EX_REQARG);
        return;
    }
    // The limit is inclusive and follows the current table, so with table 2 a target of 30 passes
    // and 31 is refused.
    int v, max = dsp_opt_max_target(effective_fctbl());
    if (!num_ok(words[2], &v) || v < 0 || v > max) {
        dsp_msg("%s: requires '-t 0...%d' as argument\n", prog, max);
        keep(EX_INVARG);
    } else {
        o.target = v;
        o.flags |= DSPF_TARGET;
    }
}

// -u <unitid>.
void opt_unit(const char *prog, int count, char **words) {
    dspopt_t &o = dspopt();
    if (count < 3) {
        dsp_msg("%s: requires '-u <unitid>' as argument\n", prog);
        keep(EX_REQARG);
    } else {
        o.unit_id = parse_int(words[2], 10);
    }
}


}  // namespace

// Returns the kind in the form lrep_kind() tests, 1 or 0, and -1 for any other word. The match is
// exact and case-sensitive, so "flrep" gives -1.
int dsp_cascade_kind(const char *w) {
    if (strcmp(w, "FLREP") == 0 || strcmp(w, "FNX") == 0) return 1;
    if (strcmp(w, "FKLIV") == 0 || strcmp(w, "FWX") == 0) return 0;
    return -1;
}

bool dsp_use_old_dopt() {
    // Only the presence of the variable counts, not its value: even one set to "0" turns the old
    // behaviour on. Failing that, the existence of the file does the same.
    if (getenv("USE_OLD_DOPT")) return true;
    const char *path = osd_rootpath("\\KLIVM\\etc\\USE_OLD_DOPT");
    struct stat st;
    return path && stat(path, &st) == 0;
}

// Highest target number allowed, itself included. A negative table is read as 1; tables without a
// case, such as 0 and 3, get 15.
int dsp_opt_max_target(int fctbl) {
    if (fctbl < 0) fctbl = 1;
    switch (fctbl) {
    case 1: return 125;
    case 2: return 30;
    case 4: return 511;
    default: return 15;
    }
}

int dsp_opt_max_lun(int fctbl) { return fctbl == 4 ? 7 : 4095; }

// Must run before the first klivppdsp_option call: it finds the command type that each option
// depends on, sets the copy kinds and clears the saved error.
void klivppdsp_start(const char *prog, int *) {
    dspopt_t &o = dspopt();
    o.cmd_type = DSP_UNKNOWN;
    o.flags = 0;
    o.flags2 = 0;
    uint8_t mode = ctl_copymode() & 1;
    // 255 from ctl_cascade() means that no kind is forced, and the copy mode's lowest bit is used
    // instead.
    o.copy_kind = ctl_cascade() != 255 ? ctl_cascade() : mode;
    // Normally a forced kind leaves the MU lists of -d and -find alone. With mode 0 and a forced
    // kind of 1, copy_kind is 1 and mu_copy_kind 0; under the old behaviour both are 1.
    o.mu_copy_kind = dsp_use_old_dopt() ? o.copy_kind : mode;
    // These four use -1 for "not given", because 0 is a value the user can enter.
    o.cascade_mu = -1;
    o.scan_mu = -1;
    o.unit_id = -1;
    o.vseqno = -1;
    o.unit_no = 0;
    o.view = 0;
    static const struct {
        const char *lower, *upper;
        int type;
    } names[] = {{"vpshow", "VPSHOW", DSP_VPSHOW},
                 {"arrscan", "ARRSCAN", DSP_ARRSCAN},
                 {"arrguardshow", "ARRGUARDSHOW", DSP_GUARDSHOW},
                 {"arrguardscan", "ARRGUARDSCAN", DSP_GUARDSCAN}};
    // Only all-lower or all-upper names match. "VpShow" or a null prog leaves DSP_UNKNOWN, and
    // klivppdsp_option then refuses each option.
    for (const auto &n : names)
        if (prog && (strcmp(prog, n.lower) == 0 || strcmp(prog, n.upper) == 0)) o.cmd_type = n.type;
    dsp_opt_given = 0;
    dsp_first_rc = 0;
}

// Handles one option: words[0] is the program name, words[1] the option without its dash, and the
// rest its arguments. A result of 0 does not mean the option was good, as handler errors go
// through keep(); only an unknown command and -x return a code of their own.
int klivppdsp_option(int count, char **words, int *) {
    dspopt_t &o = dspopt();
    const char *prog = words[0];
    // With no option word the empty string matches no case below and ends in unknown().
    const char *w = count > 1 ? words[1] : "";
    int t = o.cmd_type;
    if (t == DSP_UNKNOWN) {
        dsp_msg("%s is unknown command\n", prog);
        return EX_UNWCMD;
    }
    // Help, -x and -I do not count as options given. The mark is set before any check, so a
    // refused option counts too.
    if (w[0] != 'h' && w[0] != 'x' && w[0] != 'I') dsp_opt_given = 1;
    // "--word" among a row's arguments is an option no row accepts (only the
    // sub-commands of -x take words of their own).
    if (w[0] != 'x') {
        // A stray word rejects the whole row before its handler runs, so none of its values are
        // stored.
        if (const char *stray = ctl_stray_option(count, words)) {
            unknown(prog, stray);
            return 0;
        }
    }
    // Mostly only the first letter is matched here, so "-c" and "-check" act alike; handlers that
    // care about the rest of the word check it themselves.
    switch (w[0]) {
    case 'C': opt_cli(prog, w); return 0;
    case 'F': opt_cascade(prog, count, words); return 0;
    case 'I': return 0;
    case 'c': o.flags |= DSPF_CHECK; return 0;
    case 'd': opt_device(prog, count, words); return 0;
    case 'f':
        // Only arrscan knows -find. For the other commands the word goes to opt_letters as single
        // letters, where the 'i' is refused.
        if (t == DSP_ARRSCAN && strncmp(w, "find", 4) == 0)
            opt_find(prog, count, words);
        else
            opt_letters(prog, w);
        return 0;
    case 'g': opt_group(prog, count, words); return 0;
    case 'h': klivppdsp_usage(prog); return 0;
    case 'l': opt_lun(prog, count, words); return 0;
    case 'm': opt_mu(prog, count, words); return 0;
    case 'n':
        if (t == DSP_ARRSCAN && word_is(w, "nguid")) {
            opt_nguid(prog, count, words);
            return 0;
        }
        // Leaves the switch for unknown() below, as does -v for arrscan.
        break;
    case 'p': opt_port(prog, count, words); return 0;
    case 's': opt_seq(prog, count, words, w); return 0;
    case 't': opt_target(prog, count, words); return 0;
    case 'u': opt_unit(prog, count, words); return 0;
    case 'v':
        if (t == DSP_ARRSCAN) break;
        opt_view(prog, count, words);
        return 0;
    // The sub-command's result goes straight back to the caller and is not recorded by keep().
    case 'x': return exec_xcmd(count, words);
    default: break;
    }
    unknown(prog, w);
    return 0;
}

// The text depends on the command type and on the current copy kind, so klivppdsp_start must have
// run, and a -F handled earlier changes what is listed.
void klivppdsp_usage(const char *prog) {
    const dspopt_t &o = dspopt();
    ctl_usage_head(prog, o.copy_kind);
    printf(" -xh    Help/Usage for SUB commands\n");
    printf(" -x <command> <arg> ... Specify the SUB command\n");
    switch (o.cmd_type) {
    case DSP_VPSHOW:
        printf(" -g <group>    Specify the group_name\n");
        printf(" -d <pair Vol> Specify the pair_volume_name\n");
        printf(" -d[g] <drive#(0-N)> [mun#] Specify the Physical drive# without '-g' option\n");
        printf(" -d[g] <Seq#> <ldev#> [mun#] Specify the LDEV# in the RAID without '-g' option\n");
        printf(" -c            Specify the pair_check\n");
        printf(" -l            Specify the local only\n");
        printf(" -m <mode>     Specify the display_mode(cas/all) for cascading configuration\n");
        printf(" -f[x]         Specify display of the LDEV#(hex)\n");
        printf(" -f[c]         Specify display of the COPY rate\n");
        printf(" -f[d]         Specify display of the Device file name\n");
        printf(" -f[m]         Specify display of the Bitmap table\n");
        printf(" -f[e]         Specify display of the extended informations(CTG,JID,..External LUN)\n");
        printf(" -f[r]         Specify display of the real ID(LDEV,Ser#)\n");
        printf(" -f[w]         Specify display of the WWN for a port\n");
        printf(" -f[ne]        Specify display of the NGUID\n");
        printf(" -CLI          Specify display of CLI format\n");
        ctl_usage_cascade();
        // Uses the same test that lets vpshow accept -fp, so that letter is mentioned only while
        // it would be accepted.
        if (lrep_kind(o.copy_kind)) {
            printf(" -v pid        Specify display of Pool informations interconnected to the group\n");
            printf(" -v pidb [-fp] Specify display of BASIC informations of Pool interconnected to the group. If "
                   "-fp is specified, display a real capacity or rate.\n");
        } else {
            printf(" -v jnl[t]     Specify display of the journal informations interconnected to the group\n");
            printf(" -v ctg        Specify display of CT group informations interconnected to the group\n");
        }
        printf(" -v smk        Specify display of the Marker on the volume\n");
        break;
    case DSP_ARRSCAN:
        printf(" -p <port> [hgrp] Specify the port_name(CL1-A or cl1-a... cl3-a or CL3-A... for the "
               "expansion(Lower) port)\n");
        printf(" -pd[g] <drive#(0-N)>  Specify the Physical drive# \n");
        printf(" -pi <'strings'>  Specify the 'strings' for -find option without using STDIN\n");
        printf(" -t <targ>     Specify the target_ID\n");
        printf(" -l <lun>      Specify the LUN#\n");
        printf(" -m <mun>      Scan the specified MU# only\n");
        printf(" -s[v] <Seq#>  Specify the Seq#(Serial#) of the RAID\n");
        printf(" -f[f]         Specify display of the volume-type\n");
        printf(" -f[x]         Specify display of the LDEV#(hex)\n");
        printf(" -f[g]         Specify display of the Group-name\n");
        printf(" -f[d]         Specify display of the Device file name\n");
        printf(" -f[e]         Specify display of the External LUN only\n");
        printf(" -f[r]         Specify display of the real ID(LDEV,Ser#)\n");
        printf(" -f[w]         Specify display of the LUN WWN\n");
        printf(" -f[n]         Specify display of the NGUID\n");
        printf(" -nguid <nguid>  Displays LDEV information of the specified NGUID\n");
        printf(" -CLI          Specify display of CLI format\n");
        dspfind_usage(prog);
        break;
    case DSP_GUARDSHOW:
        printf(" -g <group>    Specify the group_name\n");
        printf(" -d <pair Vol> Specify the pair_volume_name\n");
        printf(" -d[g] <drive#(0-N)> [mun#] Specify the Physical drive# without '-g' option\n");
        printf(" -d[g] <Seq#> <ldev#> [mun#] Specify the LDEV# in the RAID without '-g' option\n");
        printf(" -c            Displaying the changes of LDEV Configuration\n");
        printf(" -f[x]         Specify display of the LDEV#(hex)\n");
        printf(" -f[d]         Specify display of the Device file name\n");
        printf(" -f[e]         Specify display of the External LUN mapped to LDEV\n");
        printf(" -v <op>       Specify the operation(cflag/offset/errcnt/gflag/pool/vxp/vxpb) for verification\n");
        break;
    case DSP_GUARDSCAN:
        printf(" -p <port> [hgrp]   Specify the port_name(CL1-A or cl1-a... cl3-a or CL3-A... for the "
               "expansion(Lower) port)\n");
        printf(" -pd[g] <drive#(0-N)>  Specify the Physical drive# \n");
        printf(" -t <targ>     Specify the target_ID\n");
        printf(" -l <lun>      Specify the LUN#\n");
        printf(" -s[v] <Seq#>  Specify the Seq#(Serial#) of the RAID\n");
        printf(" -f[x]         Specify display of the LDEV#(hex)\n");
        printf(" -v <op>       Specify the operation(cflag/offset/errcnt/gflag/pool/vxp/vxpb) for verification\n");
        printf(" -v <op> [unitid] Specify the operation(jnl/jnlt/pid/pida/pids) for verification\n");
        printf(" -v pidb [-fp] Specify display of BASIC informations of Pool interconnected to the group. If -fp "
               "is specified, display a real capacity or rate.\n");
        break;
    default:
        break;
    }
    // Each branch of the switch ends up here, including the default, where only the head and the
    // two -x lines were printed.
    out_flush();
}
