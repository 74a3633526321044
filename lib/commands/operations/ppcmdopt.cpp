// The pair operation front end: the start and option callbacks and the
// usage text.
#include "commands/operations/ppcmdopt.h"

#include <cstdarg>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/hooks.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "driver/xcmd.h"
#include "manager/rdevt.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/outend.h"

namespace {
// Record 0 holds the line's own target and options, record 1 the second target from words such as
// -gs and -ds.
pairopt_t g_ppcmd_opt[2];
// The first non-zero code met while options are read; klivppcmd_execute returns it instead of
// running anything.
int32_t g_ppcmd_first_rc;
// Set by klivppcmd_option once a word other than help, -x, -I or -nomsg has been seen.
int32_t g_ppcmd_opt_given;
int32_t g_ppcmd_size_warning = 1;
evt_unitinfo_t g_ppcmd_unitinfo;
}  // namespace
// Returning a reference to the array rather than a pointer keeps its size of two known to callers
// that use sizeof on it.
pairopt_t (&ppcmd_opt())[2] { return g_ppcmd_opt; }
int32_t &ppcmd_first_rc() { return g_ppcmd_first_rc; }
int32_t &ppcmd_opt_given() { return g_ppcmd_opt_given; }
int32_t &ppcmd_size_warning() { return g_ppcmd_size_warning; }
evt_unitinfo_t &ppcmd_unitinfo() { return g_ppcmd_unitinfo; }

namespace {

int guard_option_none(const char *, int, char **) { return EX_UNWCMD; }
int guard_check_none(const char *, pairopt_t *) { return 0; }
void guard_caps_none(const pairopt_t *, int *first, int *second) { *first = *second = -1; }
int guard_run_none(const char *, pairopt_t *, int *) { return EX_UNWCMD; }
void guard_usage_none(const char *) {}
const ppcmd_guard_ops_t guard_none = {guard_option_none, guard_check_none, guard_caps_none,
                                      guard_run_none,    guard_usage_none, guard_usage_none};
const ppcmd_guard_ops_t *g_guard = &guard_none;

}  // namespace

void ppcmd_set_guard(const ppcmd_guard_ops_t *ops) { g_guard = ops ? ops : &guard_none; }
const ppcmd_guard_ops_t *ppcmd_guard() { return g_guard; }

// Only the first failure counts: later codes do not replace it, and a 0 changes nothing. With 5
// kept, a following 7 is dropped.
void ppcmd_keep(int code) {
    if (ppcmd_first_rc() == 0) ppcmd_first_rc() = code;
}

namespace {

bool local_kind(uint8_t kind) { return kind & 1; }
bool is_local(const pairopt_t &o) { return local_kind(o.copy_kind); }
// The highest MU# allowed: 64 numbers for local copy, 4 for remote.
int mu_limit(uint8_t kind) { return local_kind(kind) ? 63 : 3; }

// Bits are counted from the lowest one of each byte: n = 66 sets 0x04 in byte 8. There is no range
// check, so callers must limit n first.
void map_set(uint8_t *map, int n) { map[n / 8] |= (uint8_t)(1u << (n % 8)); }

// Copies an option's word that is known to fit its field.
void copy_word(char *dest, const char *src, size_t max) {
    // dest must have room for max + 1 bytes, since the terminator goes after up to max characters.
    size_t n = strnlen(src, max);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

// Looks at no more than max + 1 characters, which is enough to tell that a word does not fit.
bool too_long(const char *w, size_t max) { return strnlen(w, max + 1) > max; }

// The record an option word ending in 's' fills (-gs, -ds, -dgs).
pairopt_t &record_of(const char *w) {
    // The length test keeps a lone "s" on the first record; "g", "d" and "dg" go there too, while
    // "gs" and "dgs" select the second.
    const size_t n = strlen(w);
    return (n > 1 && w[n - 1] == 's') ? ppcmd_opt()[1] : ppcmd_opt()[0];
}

void fail(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints the message and keeps the code. It returns nothing, so a handler can leave with "return
// fail(...)"; the option callback still returns 0, and the kept code later stops
// klivppcmd_execute.
void fail(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    ppcmd_keep(code);
}

void not_kliv(const char *prog, const char *w) { fail(EX_UNWOPT, "%s: -%s option cannot be used for KLIV\n", prog, w); }
void not_locrep(const char *prog, const char *w) { fail(EX_UNWOPT, "%s: -%s option cannot be used for LOCREP\n", prog, w); }
void not_supported(const char *prog, const char *w) { fail(EX_UNWOPT, "%s: -%s option cannot be supported.\n", prog, w); }

// The lenient size of -c and -C: an optional sign and the leading digits.
int lenient(const char *s) {
    // Text after the digits is ignored, so "3x" gives 3. A word without leading digits gives 0,
    // which the callers' test for 1 to 15 refuses.
    return (int)strtol(s, nullptr, 10);
}

// On failure the value is -1, so callers that ignore the result can still catch a bad word with
// their test for a negative number.
bool num(const char *w, int *v) {
    if (!parse_num_ok(w, v)) {
        *v = -1;
        return false;
    }
    return true;
}

void opt_group(const char *prog, int count, char **words) {
    pairopt_t &r = record_of(words[1]);
    if (count < 3) return fail(EX_REQARG, "%s: requires '-g <group>' as argument\n", prog);
    // Extra words after a split's group are tolerated with a notice on stdout, unless the
    // environment variable asks for them to be an error.
    if (ppcmd_opt()[0].cmd_type == PCMD_VPSPLIT && count > 3) {
        if (getenv("KLIVC_CHECK_VPSPLIT_GOPTION"))
            return fail(EX_INVARG, "%s: More than one parameter is specified with the -g option.\n", prog);
        ctl_say(stdout,
            "%s: More than one parameter is specified with the -g option. The first parameter will be used and the "
            "other parameters will be ignored.\n",
            prog);
    }
    // A longer name would be cut into another group's name.
    if (too_long(words[2], PCMD_GROUP_MAX)) return fail(EX_INVARG, "%s: requires '-g <group>' as argument\n", prog);
    r.flags |= POPT_GROUP;
    copy_word(r.group, words[2], PCMD_GROUP_MAX);
}

void opt_device(const char *prog, int count, char **words) {
    const char *w = words[1];
    pairopt_t &o = record_of(w);
    // Set or cleared on each use, so of several device options for one record the last decides
    // whether the whole group is meant.
    if (w[1] == 'g')
        o.flags |= POPT_DEVGROUP;
    else
        o.flags &= ~POPT_DEVGROUP;
    if (count < 3) {
        ctl_say(stderr, "%s: requires '-d <pair Vol>' as argument\n", prog);
        ctl_say(stderr, "%s: requires '-d[g] <device> [mun#]' as argument\n", prog);
        ctl_say(stderr, "%s: requires '-d[g] <Seq#> <ldev#> [mun#]' as argument\n", prog);
        // The three lines show the forms that are accepted, and one code is kept for all of them.
        return ppcmd_keep(EX_REQARG);
    }
    int seq;
    num(words[2], &seq);
    o.serial = seq;
    // A number of at least 1 followed by another word is read as serial and LDEV: "-d 30053 16"
    // means LDEV 16 of serial 30053. A lone "-d 5" is a device name, as is any first word that is
    // not a number.
    const bool seq_form = seq >= 1 && count > 3;
    if (seq_form) {
        int ldev;
        if (!num(words[3], &ldev) || ldev < 0 || ldev > PCMD_LDEV_MAX)
            return fail(EX_INVARG, "%s: requires '-%s <Seq#> 0...%d [mun]' as argument\n", prog, w, PCMD_LDEV_MAX);
        o.ldev = ldev;
    } else if (too_long(words[2], PCMD_DEVICE_MAX)) {
        return fail(EX_INVARG, "%s: requires '-d <pair Vol>' as argument\n", prog);
    }
    // The MU# range follows dev_copy_kind, not copy_kind, so a cascade option earlier on the line
    // does not change how the device's MU#s are read.
    const bool lrep = local_kind(o.dev_copy_kind);
    const int limit = mu_limit(o.dev_copy_kind), base = lrep ? 0 : 64;
    // Without MU# words the record carries no MU# (-1): the volume is the
    // group's as the configuration names it, and MU# 0 is the one looked up.
    o.mu = -1;
    memset(o.mun_map, 0, sizeof o.mun_map);
    // The map holds local MU#s in bits 0 to 63 and remote ones from bit 64, so the default MU# 0
    // is bit 0 or bit 64.
    map_set(o.mun_map, base);
    // The words before the MU#s are the option and the device name, or the option, the serial and
    // the LDEV.
    const int first = seq_form ? 4 : 3;
    if (first < count) {
        // Naming any MU# drops the default bit, so only the listed ones are looked up. For remote
        // copy, "1 2" sets bits 65 and 66 and leaves mu at 2, the last word.
        memset(o.mun_map, 0, sizeof o.mun_map);
        for (int i = first; i < count; i++) {
            int v;
            if (!num(words[i], &v) || v < 0 || v > limit) {
                if (seq_form) return fail(EX_INVARG, "%s: requires '-%s <Seq#> <ldev#> 0...%d' as argument\n", prog, w, limit);
                return fail(EX_INVARG, "%s: requires '-%s <device> 0...%d' as argument\n", prog, w, limit);
            }
            o.mu = v;
            map_set(o.mun_map, base + v);
        }
    }
    if (seq_form) {
        o.flags |= POPT_DEVICE | POPT_DEVNUM;
    } else {
        o.flags |= POPT_DEVICE;
        // Clears what an earlier serial form may have set; otherwise resolve_device would skip the
        // disk lookup and use stale numbers.
        o.flags &= ~POPT_DEVNUM;
        copy_word(o.device, words[2], PCMD_DEVICE_MAX);
    }
}

void opt_cascade(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const int kind = dsp_cascade_kind(words[1]);
    if (kind < 0)
        return fail(EX_INVNAM, "%s: requires '-%s or -%s or -%s or -%s' as argument\n", prog, "FKLIV", "FLREP", "FWX", "FNX");
    // From here on the options are judged by this kind, since each handler reads copy_kind when it
    // runs. Options earlier on the line were judged by the former kind.
    o.copy_kind = (uint8_t)kind;
    // Without a word the MU# is 0, stored as 0 for local copy and 64 for remote. A remote MU# 2
    // becomes 66, within the range that the executor accepts as cascading.
    o.casc_mun = kind ? 0 : 64;
    if (count > 2) {
        int v;
        const int limit = mu_limit((uint8_t)kind);
        if (!num(words[2], &v) || v < 0 || v > limit)
            return fail(EX_INVARG, "%s: requires '-%s 0...%d' as MU#.\n", prog, words[1], limit);
        o.casc_mun = kind ? v : 64 + v;
    }
}

void opt_fence(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    // For local copy the letter f has one option, -fq, which picks the copy mode. The fence words
    // below are for remote copy only.
    if (is_local(o)) {
        if (strcmp(w, "fq") != 0) return not_locrep(prog, w);
        if (count < 3) return fail(EX_REQARG, "%s: requires '-%s <%s/%s>' as argument\n", prog, "fq", "normal", "quick");
        if (strcmp(words[2], "normal") == 0) {
            o.fq_mode = 1;
        } else if (strcmp(words[2], "quick") == 0) {
            o.fq_mode = 2;
        } else {
            return fail(EX_INVARG, "%s: requires '-%s <%s/%s>' as argument\n", prog, "fq", "normal", "quick");
        }
        // The flag tells the executor that the mode came from the line, so the environment
        // variables are not consulted.
        o.flags |= POPT_FQ;
        return;
    }
    if (count < 3) return fail(EX_REQARG, "%s: requires '-f <fence>' as argument\n", prog);
    int v;
    // -fg takes a group ID after any fence word, while plain -f takes one only after async,
    // further down.
    if (w[1] == 'g') {
        o.flags |= POPT_CTGFENCE;
        if (count > 3) {
            num(words[3], &v);
            o.ctgid = v;
            o.flags |= POPT_CTGID;
        }
    }
    // The numbers are the ones other code compares with: 4 marks async and 0 never. They are not
    // consecutive, so they cannot be replaced by the position in the table.
    static const struct {
        const char *word;
        int fence;
    } fences[] = {{"never", 0}, {"status", 1}, {"data", 2}, {"async", 4}};
    for (const auto &f : fences) {
        if (strcmp(words[2], f.word) != 0) continue;
        o.fence = f.fence;
        o.flags |= POPT_FENCE;
        if (f.fence == 4 && count > 3) {
            num(words[3], &v);
            o.ctgid = v;
            o.flags |= POPT_CTGID;
        }
        return;
    }
    fail(EX_INVARG, "%s: requires '-f <never/status/data/async>' as argument\n", prog);
}

void opt_copy(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    // Words beginning with c other than "cto" are treated as the track size option.
    const bool cto = strcmp(w, "cto") == 0;
    if (o.cmd_type == PCMD_VPSPLIT)
        return fail(EX_UNWOPT, "%s: -%s option must be used for '%s'or'%s'.\n", prog, w, "vpcreate", "vpresync");
    if (count < 3) {
        if (cto) return fail(EX_REQARG, "%s: requires '-%s <o-time> [c-time] [r-time]' as argument\n", prog, "cto");
        return fail(EX_REQARG, "%s: requires '-c <size>' as argument\n", prog);
    }
    if (!cto) {
        const int size = lenient(words[2]);
        if (size < 1 || size > 15) return fail(EX_INVARG, "%s: requires '1 <= size < 16'\n", prog);
        // The high bit is set on top of the size, so a size of 3 is stored as 0x83, the same value
        // that the start callback uses as the default.
        o.pace = (uint8_t)(0x80 + size);
        o.flags |= POPT_PACE;
        return;
    }
    if (is_local(o)) return not_locrep(prog, w);
    const int ot = parse_int(words[2], 10);
    // The limit of 600 is the wide one. For a create, check_options lowers it to 255 once the
    // whole line is known.
    if (ot < 0 || ot > 600) return fail(EX_INVARG, "%s: requires '0 <= o-time <= %d'\n", prog, 600);
    o.cto_otime = (int16_t)ot;
    // Zero marks a time that was not given, which cannot be confused with a real value because
    // both ranges below start at 1.
    o.cto_ctime = 0;
    o.cto_rtime = 0;
    o.flags |= POPT_CTO;
    if (count > 3) {
        const int ct = parse_int(words[3], 10);
        if (ct < 1 || ct > 15) return fail(EX_INVARG, "%s: requires '1 <= c-time <= %d'\n", prog, 15);
        o.cto_ctime = (int8_t)ct;
    }
    if (count > 4) {
        const int rt = parse_int(words[4], 10);
        if (rt < 1 || rt > 10) return fail(EX_INVARG, "%s: requires '1 <= r-time <= %d'\n", prog, 10);
        o.cto_rtime = (int8_t)rt;
    }
}

void opt_copy_split(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (!is_local(o)) return not_kliv(prog, w);
    if (o.cmd_type != PCMD_VPSPLIT) return fail(EX_UNWOPT, "%s: -%s option must be used for '%s'.\n", prog, w, "vpsplit");
    // This is already the default for a local split, but it is set again so that -C also replaces
    // a mode chosen earlier on the line. The size after it is optional.
    o.op_code = 12;
    if (count < 3) return;
    const int size = lenient(words[2]);
    if (size < 1 || size > 15) return fail(EX_INVARG, "%s: requires '1 <= size < 16'\n", prog);
    o.pace = (uint8_t)(0x80 + size);
    o.flags |= POPT_PACE;
}

void opt_r(const char *prog, const char *w) {
    pairopt_t &o = ppcmd_opt()[0];
    // Local copy has one option with this letter, -restore, and only for a resync. Any other use
    // is refused as not meant for local copy.
    if (is_local(o)) {
        if (o.cmd_type == PCMD_VPRESYNC && strcmp(w, "restore") == 0) {
            o.flags |= POPT_RESTORE;
            return;
        }
        return not_locrep(prog, w);
    }
    // For a split, -r selects 6, read only, and -rw selects 7, read and write. For a takeover the
    // option selects the forced mode, 10.
    switch (o.cmd_type) {
    case PCMD_VPSPLIT:
        if (w[1] == '\0') {
            o.split_flags |= PSPL_r;
            o.op_code = 6;
        } else if (w[1] == 'w') {
            o.split_flags |= PSPL_rw;
            o.op_code = 7;
        } else {
            fail(EX_INVNAM, "%s: requires '-r'or'-rw' as argument\n", prog);
        }
        return;
    case PCMD_TAKEOVER: o.op_code = 10; return;
    default: fail(EX_UNWOPT, "%s: -%s option cannot be used for this command.\n", prog, w);
    }
}

void opt_P(const char *prog, const char *w) {
    pairopt_t &o = ppcmd_opt()[0];
    if (is_local(o)) return not_locrep(prog, w);
    // Outside a split the word is only recorded and op_code stays as it is.
    if (o.cmd_type != PCMD_VPSPLIT) {
        o.split_flags |= PSPL_P;
        return;
    }
    if (w[1] == 'T') {
        o.split_flags |= PSPL_PT;
        o.op_code = 13;
    } else {
        o.split_flags |= PSPL_P;
        // Combines with an earlier -rw: "-rw -P" gives 25, while -P without -rw before it gives 5.
        o.op_code = o.op_code == 7 ? 25 : 5;
    }
}

// The force byte of -SF/-RF (the rest of the word after the F).
bool force_of(const char *rest, uint8_t *mode) {
    // Translates what follows the F: nothing gives 0xC0 and "V" gives 0x80. With any other text
    // the byte is left alone and the caller reports the option.
    if (*rest == '\0') *mode = 0xC0;
    else if (strcmp(rest, "V") == 0) *mode = 0x80;
    else return false;
    return true;
}

void opt_R(const char *prog, const char *w) {
    pairopt_t &o = ppcmd_opt()[0];
    if (is_local(o)) return not_locrep(prog, w);
    // Commands other than a split pass over the option without a message.
    if (o.cmd_type != PCMD_VPSPLIT) return;
    switch (w[1]) {
    // 17 and 16 are also the codes that run_operation uses for the first step of a swap resync.
    case 'S': o.op_code = 17; o.split_flags |= PSPL_RS; return;
    case 'P': o.op_code = 16; o.split_flags |= PSPL_RP; return;
    case 'B': o.op_code = 23; o.split_flags |= PSPL_RB; return;
    // A forced delete from the S-VOL side has the same code 9 as plain -R; only force_mode tells
    // them apart.
    case 'F':
        o.split_flags |= PSPL_RF;
        o.op_code = 9;
        if (!force_of(w + 2, &o.force_mode)) not_supported(prog, w);
        return;
    case '\0': o.split_flags |= PSPL_R; o.op_code = 9; return;
    default: not_supported(prog, w);
    }
}

void opt_S(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    switch (w[1]) {
    // The mode number is the position in the list plus 1, so "block" is stored as 2. A third
    // letter S, as in -SMS, limits the mode to the first step of a swap resync.
    case 'M': {
        if (is_local(o)) return not_locrep(prog, w);
        if (count < 3) return fail(EX_REQARG, "%s: requires '%s'or'%s'or'%s' as argument\n", prog, "nblock", "block", "fblock");
        static const char *const modes[] = {"nblock", "block", "fblock"};
        o.flags |= POPT_SMMODE;
        for (int i = 0; i < 3; i++) {
            if (strcmp(words[2], modes[i]) == 0) {
                o.sm_mode = (uint8_t)(i + 1);
                o.sm_first = w[2] == 'S' ? 1 : 0;
                return;
            }
        }
        // The flag was set before the search, so it has to be taken back when no word matches.
        o.flags &= ~POPT_SMMODE;
        o.sm_first = 0;
        return fail(EX_INVNAM, "%s: requires '%s'or'%s'or'%s' as argument\n", prog, "nblock", "block", "fblock");
    }
    case 'F':
        if (is_local(o)) return not_locrep(prog, w);
        if (o.cmd_type != PCMD_VPSPLIT) return;
        o.op_code = 8;
        if (!force_of(w + 2, &o.force_mode)) not_supported(prog, w);
        return;
    case '\0':
        // Unlike -SF, plain -S is open to both copy kinds; outside a split it has no effect.
        if (o.cmd_type == PCMD_VPSPLIT) o.op_code = 8;
        return;
    default: not_supported(prog, w);
    }
}

void opt_marker_word(const char *prog, const char *marker) {
    fail(EX_INVARG, "%s: '%s' must be specified within 31 as Split-Marker.\n", prog, marker);
}

void opt_s(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (strcmp(w, "split") == 0) {
        if (!is_local(o)) return not_kliv(prog, w);
        if (o.cmd_type != PCMD_VPCREATE) return;
        // Code 12 on a create means create and then split. The marker after it is optional, and
        // one that is too long is refused rather than cut.
        o.op_code = 12;
        if (count < 3) return;
        if (too_long(words[2], PCMD_MARKER_MAX)) return opt_marker_word(prog, words[2]);
        o.flags |= POPT_MARKER;
        o.marker_kind = 1;
        copy_word(o.marker, words[2], PCMD_MARKER_MAX);
        return;
    }
    if (strcmp(w, "swapp") == 0 || strcmp(w, "swaps") == 0) {
        if (is_local(o)) return not_locrep(prog, w);
        // The fifth letter separates the two words: "swapp" gives 14 and "swaps" gives 15. The
        // executor later splits either into a suspend and a resync.
        if (o.cmd_type == PCMD_VPRESYNC) o.op_code = w[4] == 'p' ? 14 : 15;
        return;
    }
    if (strcmp(w, "startctg") == 0) {
        if (o.cmd_type != PCMD_VPCREATE) return fail(EX_UNWOPT, "%s: -%s option cannot be used with '%s'.\n", prog, w, prog);
        if (is_local(o)) return fail(EX_UNWOPT, "%s: -%s option cannot be used for LREP\n", prog, w);
        // A missing or unreadable number leaves -1, so the one range test below covers both cases.
        int id = -1;
        if (count > 2) num(words[2], &id);
        if (id < 0 || id > 1023) return fail(EX_INVARG, "%s: requires '0 <= startctgid <= %d'.\n", prog, 1023);
        o.start_ctg = id;
        o.flags2 |= POPT2_STARTCTG;
        return;
    }
    fail(EX_INVNAM, "%s: requires '-split or -swapp or -swaps or -svol or -startctg' as argument\n", prog);
}

void opt_side(int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    // Sets the same flag and side values as -vl and -vr: 1 for the P-VOL side and 2 for the S-VOL
    // side. The name is optional, and without it ldevgrp is emptied.
    o.flags |= POPT_VOLSIDE;
    o.vol_side = words[1][0] == 'p' ? 1 : 2;
    copy_word(o.ldevgrp, count > 2 ? words[2] : "", PCMD_GROUP_MAX);
}

void opt_p(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (strcmp(w, "pr") == 0) {
        if (is_local(o)) return fail(EX_UNWOPT, "%s: -%s option cannot be used for local-copy\n", prog, w);
        if (o.cmd_type != PCMD_VPCREATE && o.cmd_type != PCMD_VPRESYNC)
            return fail(EX_UNWOPT, "%s: -%s option must be used for '%s'or'%s'.\n", prog, w, "vpcreate", "vpresync");
        // Exactly one word must follow; further words are refused too.
        if (count != 3) return fail(EX_REQARG, "%s: requires '-pr <io preference> as argument'\n", prog);
        // "pvol" is stored as 2 for both commands. "disable" is stored as 1 and taken only for a
        // resync, so a create has one legal word and its own message.
        if (strcmp(words[2], "pvol") == 0) {
            o.io_pref = 2;
        } else if (o.cmd_type == PCMD_VPRESYNC && strcmp(words[2], "disable") == 0) {
            o.io_pref = 1;
        } else if (o.cmd_type == PCMD_VPCREATE) {
            return fail(EX_INVARG, "%s: '-pr' requires '%s'\n", prog, "pvol");
        } else {
            return fail(EX_INVARG, "%s: '-pr' requires '%s' or '%s'\n", prog, "pvol", "disable");
        }
        o.flags |= POPT_IOPREF;
        return;
    }
    // -pr has been dealt with above, so what remains is the local-copy pool ID, 0 to 127.
    if (!is_local(o)) return not_kliv(prog, w);
    if (strcmp(w, "pid") != 0) return fail(EX_INVNAM, "%s: requires '-%s <pid>' or '-%s' as argument\n", prog, "pid", "pvol");
    if (count < 3) return fail(EX_REQARG, "%s: requires '-%s <pid>' as argument\n", prog, "pid");
    int id;
    if (!num(words[2], &id) || id < 0 || id > 127)
        return fail(EX_INVARG, "%s: requires '0 <= [%s] < %d' as argument\n", prog, "pid", 128);
    o.pool_id = (uint8_t)id;
    o.flags |= POPT_POOLID;
}

void opt_journal(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (is_local(o)) return not_locrep(prog, w);
    if (count < 3) return fail(EX_REQARG, "%s: requires '-jp <jid>' or '-js <jid>' as argument\n", prog);
    int id;
    if (!num(words[2], &id) || id < 0 || id > 255) return fail(EX_INVARG, "%s: requires '0 <= [jid] < %d' as argument\n", prog, 256);
    // -jq shares the field and flag of -jp. The fence tells them apart later: with fence 0,
    // klivppcmd_caps asks for a different capability bit.
    if (w[1] == 'p' || w[1] == 'q') {
        o.jid_p = (uint8_t)id;
        o.flags |= POPT_JIDP;
    } else if (w[1] == 's') {
        o.jid_s = (uint8_t)id;
        o.flags |= POPT_JIDS;
    } else {
        fail(EX_INVNAM, "%s: requires '-jp(q)' or '-js' as argument\n", prog);
    }
}

void opt_mode_create(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const bool lrep = is_local(o);
    // The scan starts at the option word itself, which matches no mode. Unmatched words are passed
    // over, which is also how the number after "grp" is skipped on the next turn.
    for (int i = 1; i < count; i++) {
        const char *m = words[i];
        if (strcmp(m, "noread") == 0) {
            o.svol_mode = 2;
            o.flags |= POPT_SVOLMODE;
        } else if (strcmp(m, "hidden") == 0) {
            o.svol_mode = 3;
            o.flags |= POPT_SVOLMODE;
        } else if (lrep && (strcmp(m, "dif") == 0 || strcmp(m, "inc") == 0)) {
            o.create_mode = m[0] == 'd' ? 1 : 2;
            o.flags |= POPT_CREATEMODE;
        } else if (lrep && strcmp(m, "grp") == 0) {
            o.flags |= POPT_CTGFENCE;
            // The group ID is optional. In "grp noread" the next word is not a number, so num
            // gives -1, no ID flag is set, and the loop then reads "noread" as a mode.
            if (i + 1 < count) {
                int id;
                num(words[i + 1], &id);
                o.ctgid = id;
                if (id >= 0) o.flags |= POPT_CTGID;
            }
        } else if (lrep && strcmp(m, "cc") == 0) {
            o.flags |= POPT_MCC;
            // 3 lies outside the 1 and 2 of -fq and marks the cc mode.
            o.fq_mode = 3;
        } else if (!lrep && (strcmp(m, "cyl") == 0 || strcmp(m, "trk") == 0)) {
            o.create_mode = m[0] == 'c' ? 4 : 3;
            o.flags |= POPT_CREATEMODE;
        }
    }
    if (lrep) {
        // Local copy needs at least one of the S-VOL, grp or cc modes, and a create mode set by
        // "dif" or "inc" is refused.
        if ((o.flags & POPT_CREATEMODE) || !(o.flags & (POPT_SVOLMODE | POPT_CTGFENCE | POPT_MCC)))
            fail(EX_INVARG, "%s: requires '-m  %s or %s or %s' as argument\n", prog, "noread", "grp", "cc");
        return;
    }
    // For remote copy "noread" is refused and "hidden" accepted. The latter was held as 3 so that
    // the two could be told apart, and is stored as 2 once the test has passed.
    if (!(o.flags & (POPT_CREATEMODE | POPT_SVOLMODE)) || ((o.flags & POPT_SVOLMODE) && o.svol_mode == 2))
        return fail(EX_INVARG, "%s: requires '-m  %s or %s' as argument\n", prog, "cyl", "trk");
    if (o.flags & POPT_SVOLMODE) o.svol_mode = 2;
}

void opt_marker(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    const bool ms = strcmp(w, "ms") == 0, mscas = strcmp(w, "mscas") == 0;
    // Any other word leaves kind 0 and is refused just below. "mscas" is known only for remote
    // copy, so the message for local copy names "ms" alone.
    o.marker_kind = ms ? 1 : mscas ? 2 : 0;
    if (!ms && !(mscas && !is_local(o))) {
        if (is_local(o)) return fail(EX_INVNAM, "%s: requires '-%s' as argument\n", prog, "ms");
        return fail(EX_INVNAM, "%s: requires '-%s'or'-%s' as argument\n", prog, "ms", "mscas");
    }
    if (count < 3) {
        if (mscas) return fail(EX_REQARG, "%s: requires '-%s <Split-Marker> [mun#]' as argument\n", prog, w);
        return fail(EX_REQARG, "%s: requires '-%s <Split-Marker>' as argument\n", prog, w);
    }
    if (too_long(words[2], PCMD_MARKER_MAX)) return opt_marker_word(prog, words[2]);
    o.flags |= POPT_MARKER;
    copy_word(o.marker, words[2], PCMD_MARKER_MAX);
    // MU# 0 is the default. A word that is not a number reads as -1 and fails the same test as a
    // negative one; the upper limit of 127 fits the signed byte.
    o.marker_mun = 0;
    if (count > 3) {
        int v;
        num(words[3], &v);
        if (v < 0 || v > 127) return fail(EX_INVARG, "%s: requires '-%s <Split-Marker> 0...' as MU#.\n", prog, w);
        o.marker_mun = (int8_t)v;
    }
}

void opt_n(const char *prog, const char *w) {
    pairopt_t &o = ppcmd_opt()[0];
    if (strcmp(w, "nocopy") == 0 || strcmp(w, "nocsus") == 0) {
        if (is_local(o)) return not_locrep(prog, w);
        // The fourth letter decides: "nocopy" gives 2 and "nocsus" gives 24. Commands other than a
        // create accept the words without effect.
        if (o.cmd_type == PCMD_VPCREATE) o.op_code = w[3] == 'o' ? 2 : 24;
    } else if (strcmp(w, "nomsg") == 0) {
        o.msg_on = 0;
        // klivppcmd_usage prints only while this is 1, so a usage text asked for after -nomsg
        // stays silent.
        ctl_verbose() = 0;
    } else if (strcmp(w, "nowarning") == 0) {
        ppcmd_size_warning() = 0;
    } else {
        fail(EX_INVNAM, "%s: requires '-nocopy'or'-nomsg'or'-nocsus' as argument\n", prog);
    }
}

void opt_iomd(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (is_local(o)) return not_locrep(prog, w);
    if (o.cmd_type != PCMD_VPSPLIT) return fail(EX_UNWOPT, "%s: -%s option cannot be used for this command.\n", prog, w);
    if (strcmp(w, "iomd") != 0) return fail(EX_INVNAM, "%s: requires '-iomd' as argument\n", prog);
    // The flag is set before the mode is read. A missing or wrong mode keeps an error code, and
    // the executor stops on that before it uses the flag.
    o.flags2 |= POPT2_IOMD;
    if (count > 2 && strcmp(words[2], "local") == 0) {
        o.iomd_mode = 1;
    } else if (count > 2 && strcmp(words[2], "block") == 0) {
        o.iomd_mode = 2;
    } else {
        fail(EX_INVARG, "%s: requires '-iomd <mode>' as argument\n", prog);
    }
}

void opt_timeout(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    if (count < 3) return fail(EX_REQARG, "%s: requires '-t <timeout>' as argument\n", prog);
    o.split_flags |= PSPL_T;
    // Held in 10 ms units: a number of seconds whose ticks leave 32 bits is
    // refused like a negative one, never wrapped into a short wait.
    const long long ticks = (long long)parse_int(words[2], 10) * 100;
    // A timeout of 60 seconds becomes 6000 ticks. The largest that fits is 21474836 seconds, and
    // the product is formed in 64 bits so that the comparison itself cannot overflow.
    if (ticks < 0 || ticks > INT_MAX) return fail(EX_ERANGE, "%s: '-t <%s>' must be specified (t >= 0)\n", prog, words[2]);
    o.timeout = (int32_t)ticks;
}

// Keeps the unknown option code and then shows the usage of the command.
void unknown(const char *prog, const char *w) {
    fail(EX_UNWOPT, "%s: -%s is unknown option\n", prog, w);
    klivppcmd_usage(prog);
}

}  // namespace

// Puts the first record into its default state for the named command and then copies it to the
// second. It does not touch fields such as the names and the fence, which main_with has already
// zeroed.
void klivppcmd_start(const char *prog, int *) {
    pairopt_t &o = ppcmd_opt()[0];
    o.cmd_type = PCMD_NONE;
    o.flags = o.flags2 = o.split_flags = 0;
    o.msg_on = 1;
    o.pace = 0x83;
    o.seq_base = 1;
    const uint8_t mode = ctl_copymode() & 1;
    // 255 means that no cascade kind was set; any other value replaces the kind derived from the
    // copy mode.
    o.copy_kind = ctl_cascade() != 255 ? ctl_cascade() : mode;
    // Device words are normally read by the copy mode alone. With the old option handling they
    // follow the cascade kind as well.
    o.dev_copy_kind = dsp_use_old_dopt() ? o.copy_kind : mode;
    // -1 marks values that the line has not given. The executor tests for it to detect cascading
    // and to choose the default timeout.
    o.casc_mun = -1;
    o.mu = -1;
    o.timeout = -1;
    o.svol_mode = 0;
    o.unit_id = -1;
    o.create_mode = 0;
    o.fq_mode = 0;
    o.pool_id = 0;
    static const struct {
        const char *lower, *upper;
        int type;
    } names[] = {{"vpcreate", "VPCREATE", PCMD_VPCREATE},
                 {"vpsplit", "VPSPLIT", PCMD_VPSPLIT},
                 {"vpresync", "VPRESYNC", PCMD_VPRESYNC},
                 {"takeover", "TAKEOVER", PCMD_TAKEOVER},
                 {"arrguardset", "ARRGUARDSET", PCMD_ARRGUARDSET}};
    // A name matches in all lower or all upper case, not mixed. Without a match cmd_type stays
    // PCMD_NONE, and the option callback then refuses the first option.
    for (const auto &n : names) {
        if (!prog || (strcmp(prog, n.lower) != 0 && strcmp(prog, n.upper) != 0)) continue;
        o.cmd_type = n.type;
        switch (n.type) {
        case PCMD_VPCREATE: o.op_code = 1; o.svol_mode = 1; break;
        // The default split depends on copy_kind, so the kind has to be settled before this loop:
        // 12 for local copy, and 6, the read-only split, for remote.
        case PCMD_VPSPLIT: o.op_code = is_local(o) ? 12 : 6; break;
        case PCMD_VPRESYNC: o.op_code = 3; break;
        case PCMD_TAKEOVER: o.op_code = 4; break;
        default: o.op_code = 0; break;
        }
        break;
    }
    ppcmd_first_rc() = 0;
    ppcmd_opt_given() = 0;
    // Done last, so the second record gets the same command, kind and defaults as the first.
    ppcmd_opt()[1] = o;
}

// Dispatches on the first letter of the word and leaves the rest of the word to the handler. Bad
// options are kept through ppcmd_keep while 0 is returned; only an unknown command and -x return a
// code of their own.
int klivppcmd_option(int count, char **words, int *) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *prog = words[0];
    const char *w = count > 1 ? words[1] : "";
    const int t = o.cmd_type;
    if (t == PCMD_NONE) {
        ctl_say(stderr, "%s is unknown command\n", prog);
        return EX_UNWCMD;
    }
    // Words that merely show help or change the output do not count, so that a line made up of
    // them does not reach the checks for a group.
    if (w[0] != 'h' && w[0] != 'x' && w[0] != 'I' && strcmp(w, "nomsg") != 0) ppcmd_opt_given() = 1;
    // "--word" among a group's arguments is an option no row accepts (only
    // the sub-commands of -x take words of their own; -vg of arrguardset
    // takes "-", typed "--", for no retention time).
    if (w[0] != 'x') {
        const bool dash_value = t == PCMD_ARRGUARDSET && strcmp(w, "vg") == 0;
        if (const char *stray = ctl_stray_option(count, words, dash_value)) {
            unknown(prog, stray);
            return 0;
        }
    }
    switch (w[0]) {
    case 'h':
        klivppcmd_usage(prog);
        if (w[1] == 'v' && t == PCMD_ARRGUARDSET) ppcmd_guard()->guard_usage(prog);
        return 0;
    case 'x': return exec_xcmd(count, words);
    case 'I': return 0;
    case 'g': opt_group(prog, count, words); return 0;
    case 'u':
        if (count < 3) fail(EX_REQARG, "%s: requires '-u <unitid>' as argument\n", prog);
        else o.unit_id = parse_int(words[2], 10);
        return 0;
    case 'l': o.flags |= POPT_LOCAL; return 0;
    case 't': opt_timeout(prog, count, words); return 0;
    case 'v':
        if (t == PCMD_ARRGUARDSET) {
            // The guard's handler returns its code instead of keeping it, so that is done here; a
            // 0 leaves an earlier error in place.
            ppcmd_keep(ppcmd_guard()->option(prog, count, words));
        } else if (t == PCMD_VPCREATE) {
            // -vl and -vr name a side without an LDEV group, so a group left by an earlier -pvol
            // or -svol is dropped.
            o.ldevgrp[0] = '\0';
            if (w[1] == 'l' || w[1] == 'r') {
                o.flags |= POPT_VOLSIDE;
                o.vol_side = w[1] == 'l' ? 1 : 2;
            } else {
                fail(EX_INVNAM, "%s: requires '-vl'or'-vr' as argument\n", prog);
            }
        }
        return 0;
    case 'd': opt_device(prog, count, words); return 0;
    case 'F': opt_cascade(prog, count, words); return 0;
    case 'f': opt_fence(prog, count, words); return 0;
    case 'c': opt_copy(prog, count, words); return 0;
    case 'C': opt_copy_split(prog, count, words); return 0;
    case 'E':
        // Local copy only. For a local command other than a split the option is accepted without
        // effect.
        if (!is_local(o)) not_kliv(prog, w);
        else if (t == PCMD_VPSPLIT) o.op_code = 11;
        return 0;
    case 'r': opt_r(prog, w); return 0;
    case 'P': opt_P(prog, w); return 0;
    case 'R': opt_R(prog, w); return 0;
    case 'S': opt_S(prog, count, words); return 0;
    case 's':
        // "svol", and "pvol" below, are picked out first because they set the volume side, which
        // the handlers for the other s and p words do not know.
        if (strcmp(w, "svol") == 0) opt_side(count, words);
        else opt_s(prog, count, words);
        return 0;
    case 'p':
        if (strcmp(w, "pvol") == 0) opt_side(count, words);
        else opt_p(prog, count, words);
        return 0;
    case 'j': opt_journal(prog, count, words); return 0;
    case 'm':
        // The same letter means create modes for one command and markers for the other. Commands
        // other than these two ignore it.
        if (t == PCMD_VPCREATE) opt_mode_create(prog, count, words);
        else if (t == PCMD_VPSPLIT) opt_marker(prog, count, words);
        return 0;
    case 'n': opt_n(prog, w); return 0;
    case 'i': opt_iomd(prog, count, words); return 0;
    default: break;
    }
    unknown(prog, w);
    return 0;
}

void klivppcmd_usage(const char *prog) {
    // Silent unless the verbose setting is exactly 1, so callers can ask for the usage without
    // testing it themselves.
    if (ctl_verbose() != 1) return;
    const pairopt_t &o = ppcmd_opt()[0];
    const int t = o.cmd_type;
    // The text follows the current copy kind, so a cascade option read before the help word
    // changes which options are listed.
    const bool lrep = is_local(o);
    ctl_usage_head(prog, o.copy_kind);
    printf(" -xh    Help/Usage for SUB commands\n");
    printf(" -x <command> <arg> ... Specify the SUB command\n");
    // Only a create advertises the "s" forms, the ones that fill the second record for two-group
    // cascading.
    const char *s = t == PCMD_VPCREATE ? "[s]" : "";
    printf(" -g%s <group>    Specify the group_name\n", s);
    printf(" -d%s <pair Vol> Specify the pair_volume_name\n", s);
    printf(" -d[g]%s <drive#(0-N)> [mun#] Specify the Physical drive# without '-g' option\n", s);
    printf(" -d[g]%s <Seq#> <ldev#> [mun#] Specify the LDEV# in the RAID without '-g' option\n", s);
    printf(" -nomsg        Not display message of %s\n", prog);
    // Shared by the resync and split texts, which both list the cascade options; the words filled
    // in name the option and the copy type.
    constexpr const char *kliv_casc = " -F%s [mun#] Specify the force operation for cascading %s/JX_PVOL\n";
    constexpr const char *lrep_casc = " -F%s [mun#] Specify the force operation for cascading %s_PVOL\n";
    switch (t) {
    case PCMD_VPRESYNC:
        if (lrep) {
            printf(" -restore    Specify the Restore_mode(copy from S-VOL to P-VOL)\n");
            printf(" -fq <mode>  Specify the Re_sync mode(normal or quick)\n");
        }
        printf(" -c <size>   Specify the track size for copy\n");
        if (!lrep) printf(" -cto <o-time> [c-time] [r-time] Specify the timer for Async/JX\n");
        printf(" -l          Specify the local only\n");
        printf(kliv_casc, "KLIV", "KLIV");
        printf(lrep_casc, "LREP", "LREP");
        if (!lrep) {
            printf(" -f[g] <fence> [CTGID] Specify the changing of the fence_level\n");
            printf(" -swapp      Specify the Swap_resync on P-VOL\n");
            printf(" -swaps      Specify the Swap_resync on S-VOL\n");
            printf(" -pr <mode>  Specify the I/O preference (pvol or disable)\n");
        }
        break;
    case PCMD_VPCREATE:
        printf(" -pvol or -vl Specify the local volume as P-VOL\n");
        printf(" -svol or -vr Specify the local volume as S-VOL\n");
        printf(" -pvol <ldevgrp> Specify the LDEV group as P-VOL\n");
        printf(" -svol <ldevgrp> Specify the LDEV group as S-VOL\n");
        if (lrep) {
            printf(" -split [Split-Marker] Specify the split after the creation\n");
            printf(" -c <size>   Specify the track size for copy\n");
            printf(" -fq <mode>  Specify the split mode(normal or quick) with '-split'\n");
            printf(" -m <mode>   Specify the create mode< 'noread' and/or 'grp [GID]' or 'cc' > for S-VOL\n");
            printf(" -pid <pid>  Specify the pool ID\n");
        } else {
            printf(" -f[g] <fence> [CTGID] Specify the fence_level(never/status/data/async)\n");
            printf(" -jp <jid> -js <jid> Specify the journal group ID for JX\n");
            printf(" -jq <qrdid>         Specify the Quorum Disk ID for VOR with '-f never'\n");
            printf(" -c <size>   Specify the track size for copy\n");
            printf(" -cto <o-time> [c-time] [r-time] Specify the timer for Async/JX\n");
            printf(" -nocopy     Specify the No_copy_mode\n");
            printf(" -nocsus     Specify the No_copy suspend of JX\n");
            printf(" -m <mode>   Specify the create mode< 'cyl' or 'trk' >\n");
            printf(" -startctg <CTGID> Specify the first CTGID of the automatic numbering\n");
            printf(" -pr <mode>  Specify the I/O preference (pvol)\n");
        }
        break;
    case PCMD_VPSPLIT:
        if (lrep) {
            printf(" -C [size]   Specify the split_mode(Copy & Split)\n");
            printf(" -E          Specify the split_mode(Error Suspend)\n");
            printf(" -S          Specify the simplex_mode\n");
            printf(" -fq <mode>  Specify the split mode(normal or quick)\n");
            printf(" -l          Specify the local only\n");
        } else {
            printf(" -r          Specify the read_only_mode for S-VOL\n");
            printf(" -rw         Specify the read_write_mode for S-VOL\n");
            printf(" -S          Specify the simplex_mode\n");
            printf(" -SF         Specify the simplex_mode(forced)\n");
            printf(" -SFV        Specify the simplex_mode(forced, with the volume)\n");
            printf(" -R          Specify the simplex_mode of S-VOL\n");
            printf(" -RF         Specify the simplex_mode of S-VOL(forced)\n");
            printf(" -RFV        Specify the simplex_mode of S-VOL(forced, with the volume)\n");
            printf(" -RS         Specify the swap_suspend_mode on S-VOL\n");
            printf(" -RB         Specify to back SSUS(PSUE) from SSWS\n");
            printf(" -P          Specify the purge_mode\n");
            printf("             %s : makes Write-Disabled PVOL like PSUE with 'fence=data'.\n", "RQ_Sync");
            printf("             %s : purges remaining data into SideFile/Journal like PSUE without updating SVOL.\n",
                   "RQ_Async/JX");
            printf(" -l          Specify the local only\n");
            printf(" -iomd <mode> Specify the forced I/O mode(local or block)\n");
        }
        printf(kliv_casc, "KLIV", "KLIV");
        printf(lrep_casc, "LREP", "LREP");
        printf(" -ms    <Split-Marker>        Specify to split with Marker\n");
        if (!lrep) printf(" -mscas <Split-Marker> [mun#] Specify to split a cascading volume with Marker\n");
        printf(" -t <timeout> Specify the time-out period\n");
        break;
    case PCMD_ARRGUARDSET: ppcmd_guard()->usage(prog); break;
    case PCMD_TAKEOVER: printf(" -r          Specify the RCUtakeover forced mode\n"); break;
    default: break;
    }
    out_flush();
}
