// The event command front end: the start and option callbacks and the
// usage text.
#include "commands/events/evtopt.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "driver/xcmd.h"
#include "manager/rdevt.h"
#include "platform/cmdutil.h"
#include "platform/outend.h"
#include "platform/pairstat.h"
#include "platform/sklivfl.h"
#include "platform/version.h"

namespace {
// Entry 0 is the command's own record; entry 1 takes the words ending in 's', the second target of
// a takeoff. The start callback resets the flags of both.
evtopt_t g_evtopt[2];
evt_unitinfo_t g_evt_unitinfo;
int32_t g_evt_first_rc;
int32_t g_evt_opt_given;
}  // namespace
evtopt_t (&evtopt())[2] { return g_evtopt; }
evt_unitinfo_t &evt_unitinfo() { return g_evt_unitinfo; }
int32_t &evt_first_rc() { return g_evt_first_rc; }
int32_t &evt_opt_given() { return g_evt_opt_given; }

namespace {

// Only the first error is kept, so the exit code names the earliest fault even when later options
// fail as well.
void keep(int code) {
    if (evt_first_rc() == 0) evt_first_rc() = code;
}

// Writes up to max characters plus the terminator, so dest needs max + 1 bytes. A longer source is
// cut without a message.
void copy_cut(char *dest, const char *src, size_t max) {
    size_t n = strnlen(src, max);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

bool local_kind(uint8_t kind) { return kind & 1; }
// Local copies have MU# 0 to 63 and the others 0 to 3. With the bases of mu_base both share one
// numbering: 0 to 63 local, 64 to 67 for the rest. MU# 2 of a non-local kind is therefore 66.
int mu_limit(uint8_t kind) { return local_kind(kind) ? 63 : 3; }
int mu_base(uint8_t kind) { return local_kind(kind) ? 0 : 64; }

// Bits count from the low end of each byte: number 66 is bit 2 of byte 8, mask 0x04. A map must
// hold at least 9 bytes to reach number 67. The capability bitmap is read the other way round,
// through bit_msb.
void map_set(uint8_t *map, int n) { map[n / 8] |= (uint8_t)(1u << (n % 8)); }
void map_clear(uint8_t *map, int n) { map[n / 8] &= (uint8_t)~(1u << (n % 8)); }


// The record an option word ending in 's' fills (-gs, -ds, -dgs).
evtopt_t &record_of(const char *w) {
    // The length test keeps the plain word "s" on the first record, since there the letter is the
    // option itself and not a suffix.
    const size_t n = strlen(w);
    return (n > 1 && w[n - 1] == 's') ? evtopt()[1] : evtopt()[0];
}

// Replaces the copy kind chosen at start and sets casc_mun, which makes the execute step skip its
// general LOCREP and KLIV checks.
void opt_cascade(const char *prog, int count, char **words) {
    evtopt_t &o = evtopt()[0];
    const char *w = words[1];
    if (o.cmd_type != EVT_VPAWAIT && o.cmd_type != EVT_VPINSPECT) {
        ctl_say(stderr, "%s: '%s' cannot be used to the force operation for cascading volume.\n", prog, w);
        return keep(EX_INVARG);
    }
    const int kind = dsp_cascade_kind(w);
    if (kind < 0) {
        ctl_say(stderr, "%s: requires '-%s or -%s or -%s or -%s' as argument\n", prog, "FKLIV", "FLREP", "FWX", "FNX");
        return keep(EX_INVNAM);
    }
    o.copy_kind = (uint8_t)kind;
    // Without a number MU# 0 of the kind is taken, which is 0 or 64 in the common numbering.
    o.casc_mun = kind ? 0 : 64;
    if (count > 2) {
        int v;
        const int limit = mu_limit((uint8_t)kind);
        if (!parse_num_ok(words[2], &v) || v < 0 || v > limit) {
            ctl_say(stderr, "%s: requires '-%s 0...%d' as MU#.\n", prog, w, limit);
            return keep(EX_INVARG);
        }
        // For kind 0, a given 2 is stored as 66; for a local kind it stays 2.
        o.casc_mun = kind ? v : 64 + v;
    }
}

// Accepts a device or pair volume name, or a serial with an LDEV, each followed by any MU# words.
// The target flags are set only after every word has passed, so a faulty option does not mark a
// device as given.
void opt_device(const char *prog, int count, char **words) {
    const char *w = words[1];
    evtopt_t &o = record_of(w);
    if (w[1] == 'g')
        o.flags |= EVF_DGROUP;
    else
        o.flags &= ~EVF_DGROUP;
    if (count < 3) {
        ctl_say(stderr, "%s: requires '-d <pair Vol>' as argument\n", prog);
        ctl_say(stderr, "%s: requires '-d[g] <device> [mun#]' as argument\n", prog);
        ctl_say(stderr, "%s: requires '-d[g] <Seq#> <ldev#> [mun#]' as argument\n", prog);
        return keep(EX_REQARG);
    }
    int seq;
    // A word that is no number cannot be a serial; -1 sends it to the name form.
    if (!parse_num_ok(words[2], &seq)) seq = -1;
    o.serial = seq;
    // A number alone is still taken as a name. With "-d 30053 100 1" there are enough words, so
    // 30053 is the serial, 100 the LDEV and 1 the MU#; "-d 5" is device "5".
    const bool seq_form = seq >= 1 && count > 3;
    if (seq_form) {
        int ldev;
        if (!parse_num_ok(words[3], &ldev) || ldev < 0 || ldev > EVT_LDEV_MAX) {
            ctl_say(stderr, "%s: requires '-%s <Seq#> 0...%d [mun]' as argument\n", prog, w, EVT_LDEV_MAX);
            return keep(EX_INVARG);
        }
        o.ldev = ldev;
    }
    // The numbering follows dev_copy_kind rather than copy_kind; the start callback may set the
    // two differently.
    const int limit = mu_limit(o.dev_copy_kind), base = mu_base(o.dev_copy_kind);
    o.mun = 0;
    memset(o.mun_map, 0, sizeof o.mun_map);
    // MU# 0 is the default. It is taken out again when numbers follow, otherwise "-d <device> 2"
    // would search MU# 0 as well.
    map_set(o.mun_map, base);
    const int first = seq_form ? 4 : 3;
    if (first < count) {
        map_clear(o.mun_map, base);
        for (int i = first; i < count; i++) {
            int v;
            if (!parse_num_ok(words[i], &v) || v < 0 || v > limit) {
                if (seq_form)
                    ctl_say(stderr, "%s: requires '-%s <Seq#> <ldev#> 0...%d' as argument\n", prog, w, limit);
                else
                    ctl_say(stderr, "%s: requires '-%s <device> 0...%d' as argument\n", prog, w, limit);
                return keep(EX_INVARG);
            }
            // The map collects every MU# given, while mun keeps the last one. With base 64, the
            // words 0 and 2 set bits 64 and 66 and leave mun at 66.
            o.mun = base + v;
            map_set(o.mun_map, base + v);
        }
    }
    if (seq_form) {
        o.flags |= EVF_SEQLDEV | EVF_DEVICE;
    } else {
        o.flags |= EVF_DEVICE;
        // A later name form must undo an earlier serial form, or the execute step would ignore the
        // name and use the old serial.
        o.flags &= ~EVF_SEQLDEV;
        copy_cut(o.device, words[2], EVT_DEVICE_MAX);
    }
}

// With status words this builds the mask to wait for or filter by. Without them it is valid for
// vpinspect only, where it selects how the pair status is encoded into the exit code.
void opt_status(const char *prog, int count, char **words) {
    evtopt_t &o = evtopt()[0];
    const char *w = words[1];
    const bool svol = strcmp(w, "ss") == 0;
    if (count >= 3) {
        // The last option given decides between the two word sets: a later -s cancels the flag of
        // an earlier -ss.
        o.flags &= ~EVF_SVOL_WORDS;
        if (svol) o.flags |= EVF_SVOL_WORDS;
        for (int i = 2; i < count; i++) {
            int row = pairstat_index_by_name(pairstat_table, words[i]);
            if (row < 0) {
                o.flags &= ~EVF_STATUS;
                ctl_say(stderr, "%s: requires '-%s <smpl/copy/pair/%s/psuse(psue)>' as argument\n", prog, w, svol ? "ssus" : "psus");
                return keep(EX_INVNAM);
            }
            // Masks add up over the words and over repeated options, so any of the named statuses
            // matches.
            o.stat_mask |= pairstat_table[row].mask;
            o.flags |= EVF_STATUS;
        }
        return;
    }
    if (o.cmd_type != EVT_VPINSPECT) {
        ctl_say(stderr, "%s: requires '-s <status>...' as argument\n", prog);
        return keep(EX_REQARG);
    }
    if (svol) {
        // The two encodings exclude each other, so setting one clears the other. The old one needs
        // USE_OLD_VCHK in the environment; otherwise a bare -s is an error.
        o.flags = (o.flags & ~EVF_ENCODE_OLD) | EVF_ENCODE;
    } else if (strcmp(w, "s") == 0 && getenv("USE_OLD_VCHK")) {
        o.flags = (o.flags & ~EVF_ENCODE) | EVF_ENCODE_OLD;
    } else {
        ctl_say(stderr, "%s: requires '-ss' as argument\n", prog);
        keep(EX_INVNAM);
    }
}

void opt_timeout(const char *prog, int count, char **words) {
    evtopt_t &o = evtopt()[0];
    if (count < 3) {
        ctl_say(stderr, "%s: requires '-t <timeout>' as argument\n", prog);
        return keep(EX_REQARG);
    }
    const int t = parse_int(words[2], 10);
    // Large values only draw a warning here; they are refused below if they no longer fit.
    if (t >= EVT_TIMEOUT_WARN)
        ctl_say(stderr, "%s:[WARNING] '-t <%s>' must be specified (0 <= t < %d)\n", prog, words[2], EVT_TIMEOUT_WARN);
    // 100 ms units for vpsyncwait, seconds for the others; held in 10 ms
    // units, which must fit a 32-bit number.
    const long long ticks = (long long)t * (o.cmd_type == EVT_VPSYNCWAIT ? 10 : 100);
    if (ticks < 0 || ticks > INT_MAX) {
        ctl_say(stderr, "%s: '-t <%s>' must be specified (0 <= t < %d)\n", prog, words[2], EVT_TIMEOUT_WARN);
        return keep(EX_ERANGE);
    }
    o.timeout = (int32_t)ticks;
    // EVF_TIMEOUT is set only once every given word is valid. With no second word the interval
    // keeps its earlier value, -1 after the start callback.
    if (count < 4) {
        o.flags |= EVF_TIMEOUT;
        return;
    }
    const int iv = parse_int(words[3], 10);
    if (iv >= EVT_TIMEOUT_WARN)
        ctl_say(stderr, "%s:[WARNING] '-t ... <%s>' must be specified (0 < t < %d)\n", prog, words[3], EVT_TIMEOUT_WARN);
    // The interval is in seconds for every command, vpsyncwait included. Unlike the time-out it
    // may not be 0.
    const long long iticks = (long long)iv * 100;
    if (iticks <= 0 || iticks > INT_MAX) {
        ctl_say(stderr, "%s: '-t ... <%s>' must be specified (0 < t < %d)\n", prog, words[3], EVT_TIMEOUT_WARN);
        return keep(EX_ERANGE);
    }
    o.interval = (int32_t)iticks;
    o.flags |= EVF_TIMEOUT;
}

bool all_hex(const char *s, size_t n) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (size_t i = 0; i < n; i++)
        if (!isxdigit((unsigned char)s[i])) return false;
    return true;
}

void opt_qmarker(const char *prog, int count, char **words) {
    evtopt_t &o = evtopt()[0];
    if (count < 3) {
        ctl_say(stderr, "%s: requires '-m <Q-Marker>' as argument\n", prog);
        return keep(EX_REQARG);
    }
    const char *m = words[2];
    // The length is checked first because the tests below read fixed positions of the word.
    if (strlen(m) != 10) {
        ctl_say(stderr, "%s: '-m <%s>' must be specified just 10 characters as the Q-Marker in hexadecimal.\n", prog, m);
        return keep(EX_INVARG);
    }
    // Every character is tested before conversion, as strtoul would otherwise accept a sign or
    // leading blanks and stop quietly at a bad character.
    if (!all_hex(m + 2, 8)) {
        ctl_say(stderr, "%s: '-m <%s>' must be specified the Q-Marker(Seq#) in hexadecimal.\n", prog, m + 2);
        return keep(EX_INVARG);
    }
    if (!all_hex(m, 2)) {
        char inc[3] = {m[0], m[1], 0};
        ctl_say(stderr, "%s: '-m <%s>' must be specified the Q-Marker(Inc#) in hexadecimal.\n", prog, inc);
        return keep(EX_INVARG);
    }
    char inc[3] = {m[0], m[1], 0};
    // The first two digits are the Inc# and the other eight the Seq#: "0100002fa0" gives qm_inc 1
    // and qm_seq 0x2fa0. Eight hex digits just fill the 32 bits of qm_seq.
    o.qm_seq = (uint32_t)strtoul(m + 2, nullptr, 16);
    o.qm_inc = (int32_t)strtoul(inc, nullptr, 16);
    o.flags |= EVF_QMARKER;
}

void opt_journal(const char *prog, int count, char **words) {
    evtopt_t &o = evtopt()[0];
    const char *w = words[1];
    if (local_kind(o.copy_kind)) {
        ctl_say(stderr, "%s: -%s option cannot be used for LOCREP\n", prog, w);
        return keep(EX_UNWOPT);
    }
    // In the order of the pair operations: the ID, then the letter.
    if (count < 3) {
        ctl_say(stderr, "%s: requires '-jp <jid>' or '-js <jid>' as argument\n", prog);
        return keep(EX_REQARG);
    }
    int v;
    if (!parse_num_ok(words[2], &v) || v < 0 || v > 255) {
        ctl_say(stderr, "%s: requires '0 <= [jid] < %d' as argument\n", prog, 256);
        return keep(EX_INVARG);
    }
    if (w[1] != 'p' && w[1] != 's') {
        ctl_say(stderr, "%s: requires '-jp' or '-js' as argument\n", prog);
        return keep(EX_INVNAM);
    }
    // Each letter has its own flag and field, so -jp and -js can be given together and 0 remains a
    // valid ID.
    if (w[1] == 'p') {
        o.flags |= EVF_JID_P;
        o.jid_p = (uint8_t)v;
    } else {
        o.flags |= EVF_JID_S;
        o.jid_s = (uint8_t)v;
    }
}

void opt_n(const char *prog, const char *w) {
    evtopt_t &o = evtopt()[0];
    if (strcmp(w, "nowait") == 0) {
        o.flags |= EVF_NOWAIT;
        // -1 stands for no time-out. Since EVF_NOWAIT is also set, the execute step asks for
        // neither status words nor -t.
        o.timeout = -1;
    } else if (strcmp(w, "nomsg") == 0) {
        o.msg_on = 0;
        // Also silences the usage text, which is printed only while this value is 1.
        ctl_verbose() = 0;
    } else if (strcmp(w, "nowaits") == 0 && o.cmd_type == EVT_VPAWAIT) {
        // Combines no waiting with the SVOL status words. For commands other than vpawait the word
        // falls through to the error branch.
        o.flags |= EVF_NOWAIT | EVF_SVOL_WORDS;
        o.timeout = -1;
    } else {
        if (o.cmd_type == EVT_VPAWAIT)
            ctl_say(stderr, "%s: requires '-nowait'or'-nowaits'or'-nomsg' as argument\n", prog);
        else
            ctl_say(stderr, "%s: requires '-nowait'or'-nomsg' as argument\n", prog);
        keep(EX_INVNAM);
    }
}

void unknown(const char *prog, const char *w) {
    ctl_say(stderr, "%s: -%s is unknown option\n", prog, w);
    // Recorded before the usage is shown, so the command ends with this error although the option
    // callback returns 0.
    keep(EX_UNWOPT);
    klivppevt_usage(prog);
}

}  // namespace

// Has to run before any option is handled, as it sets the command type the options are checked
// against and the defaults they override. Group and device names are not cleared; with the flags
// at 0 they do not count as given.
void klivppevt_start(const char *prog, int *) {
    evtopt_t &o = evtopt()[0];
    o.cmd_type = EVT_NONE;
    o.flags = 0;
    const uint8_t mode = ctl_copymode() & 1;
    // 255 means that no cascade kind is set; then the low bit of the copy mode decides.
    o.copy_kind = ctl_cascade() != 255 ? ctl_cascade() : mode;
    o.dev_copy_kind = dsp_use_old_dopt() ? o.copy_kind : mode;
    o.casc_mun = -1;
    o.unit_id = -1;
    o.msg_on = 1;
    o.stat_mask = 0;
    o.timeout = -1;
    o.interval = -1;
    static const struct {
        const char *lower, *upper;
        int type;
    } names[] = {{"vpawait", "VPAWAIT", EVT_VPAWAIT},           {"vpwatch", "VPWATCH", EVT_VPWATCH},
                 {"vpinspect", "VPINSPECT", EVT_VPINSPECT},     {"vpcurcheck", "VPCURCHECK", EVT_VPCURCHECK},
                 {"klivtakeover", "KLIVTAKEOVER", EVT_TAKEOVER}, {"vpsyncwait", "VPSYNCWAIT", EVT_VPSYNCWAIT},
                 {"klivtakeoff", "KLIVTAKEOFF", EVT_TAKEOFF}};
    // Only all-lower or all-upper spellings match. Any other name leaves EVT_NONE, which the
    // option callback rejects.
    for (const auto &n : names)
        if (prog && (strcmp(prog, n.lower) == 0 || strcmp(prog, n.upper) == 0)) o.cmd_type = n.type;
    evt_first_rc() = 0;
    evt_opt_given() = 0;
    // Must stay last, so that the second record starts with the same command type, copy kinds and
    // defaults as the first.
    evtopt()[1] = o;
}

// Called once per option with the command name in words[0] and the option, without its dash, in
// words[1]. A non-zero return is kept for an unknown command, a command that LOCREP does not
// allow, and the result of -x. Other faults go through keep and return 0, so the remaining options
// are still read and the execute step reports the first error.
int klivppevt_option(int count, char **words, int *) {
    evtopt_t &o = evtopt()[0];
    const char *prog = words[0];
    const char *w = count > 1 ? words[1] : "";
    const int t = o.cmd_type;
    if (t == EVT_NONE) {
        ctl_say(stderr, "%s is unknown command\n", prog);
        return EX_UNWCMD;
    }
    if (local_kind(o.copy_kind) && (t == EVT_VPCURCHECK || t == EVT_TAKEOVER || t == EVT_VPSYNCWAIT || t == EVT_TAKEOFF)) {
        ctl_say(stderr, "%s command cannot be used for LOCREP.\n", prog);
        return EX_UNWCMD;
    }
    // Help, -x, -I and -nomsg do not count as a request to run; with these alone the execute step
    // returns 0 without attaching.
    if (w[0] != 'h' && w[0] != 'x' && w[0] != 'I' && strcmp(w, "nomsg") != 0) evt_opt_given() = 1;
    // "--word" among a group's arguments is an option no row accepts (only
    // the sub-commands of -x take words of their own).
    if (w[0] != 'x') {
        if (const char *stray = ctl_stray_option(count, words)) {
            unknown(prog, stray);
            return 0;
        }
    }
    switch (w[0]) {
    case 'h': klivppevt_usage(prog); return 0;
    case 'x': return exec_xcmd(count, words);
    case 'I':
    case 'D': return 0;
    case 'F': opt_cascade(prog, count, words); return 0;
    // "-S" and "-SS" set different flags; letters after these are not checked.
    case 'S': o.flags |= w[1] == 'S' ? EVF_SVOL_TAKEOVER2 : EVF_SVOL_TAKEOVER; return 0;
    case 'a':
        if (strcmp(w, "allsnd") == 0) {
            o.flags |= EVF_ALLSEND;
        } else {
            ctl_say(stderr, "%s: requires '-allsnd' as argument\n", prog);
            keep(EX_INVNAM);
        }
        return 0;
    case 'c': o.flags |= EVF_CHECK; return 0;
    case 'd': opt_device(prog, count, words); return 0;
    case 'f': {
        // Needs one or more 'q' and nothing else: "fq" and "fqq" pass, "f" and "fqx" are refused.
        bool good = w[1] != '\0';
        for (const char *p = w + 1; *p; p++) good = good && *p == 'q';
        if (good) {
            o.flags |= EVF_QMCOUNT;
        } else {
            ctl_say(stderr, "%s: requires '-fq' as argument\n", prog);
            keep(EX_INVARG);
        }
        return 0;
    }
    case 'g': {
        evtopt_t &r = record_of(w);
        if (count < 3) {
            ctl_say(stderr, "%s: requires '-g <group>' as argument\n", prog);
            keep(EX_REQARG);
        } else {
            r.flags |= EVF_GROUP;
            copy_cut(r.group, words[2], EVT_GROUP_MAX);
        }
        return 0;
    }
    case 'j': opt_journal(prog, count, words); return 0;
    case 'l':
        // Other commands accept -l without effect or message, as they do with -m outside
        // vpsyncwait.
        if (t == EVT_VPAWAIT || t == EVT_TAKEOVER) o.flags |= EVF_LOCAL;
        return 0;
    case 'm':
        if (t == EVT_VPSYNCWAIT) opt_qmarker(prog, count, words);
        return 0;
    case 'n': opt_n(prog, w); return 0;
    case 'r':
        if (strcmp(w, "resevt") == 0) {
            o.flags |= EVF_RESET;
        } else {
            ctl_say(stderr, "%s: requires '-resevt' as argument\n", prog);
            keep(EX_INVNAM);
        }
        return 0;
    case 's': opt_status(prog, count, words); return 0;
    case 't': opt_timeout(prog, count, words); return 0;
    case 'u':
        if (count < 3) {
            ctl_say(stderr, "%s: requires '-u <unitid>' as argument\n", prog);
            keep(EX_REQARG);
        } else {
            o.unit_id = parse_int(words[2], 10);
        }
        return 0;
    default: break;
    }
    unknown(prog, w);
    return 0;
}

void klivppevt_usage(const char *prog) {
    if (ctl_verbose() != 1) return;
    const evtopt_t &o = evtopt()[0];
    const int t = o.cmd_type;
    ctl_usage_head(prog, o.copy_kind);
    printf(" -xh    Help/Usage for SUB commands\n");
    printf(" -x <command> <arg> ... Specify the SUB command\n");
    if (t == EVT_VPAWAIT || t == EVT_VPINSPECT || t == EVT_VPCURCHECK || t == EVT_TAKEOVER || t == EVT_VPSYNCWAIT) {
        printf(" -g <group>    Specify the group_name\n");
        printf(" -d <pair Vol> Specify the pair_volume_name\n");
        printf(" -d[g] <drive#(0-N)> [mun#] Specify the Physical drive# without '-g' option\n");
        printf(" -d[g] <Seq#> <ldev#> [mun#] Specify the LDEV# in the RAID without '-g' option\n");
        printf(" -nomsg        Not display message of %s\n", prog);
    }
    switch (t) {
    case EVT_VPAWAIT:
        printf(" -nowait[s]    Set to the No_wait_mode\n");
        printf(" -s <status>...  Specify the status_name(smpl/copy/pair/psus/psuse(psue)) for waiting on PVOL\n");
        printf(" -ss <status>... Specify the status_name(smpl/copy/pair/ssus/psuse(psue)) for waiting on SVOL\n");
        printf(" -t <timeout> [interval] Specify the Wait_time\n");
        printf(" -l            Specify the local only\n");
        ctl_usage_cascade();
        break;
    case EVT_VPSYNCWAIT:
        printf(" -nowait       Set to the No_wait_mode\n");
        printf(" -t <timeout>  Specify the Wait_time at 100ms\n");
        printf(" -m <Q-Marker> Specify the Q-Marker in hexadecimal\n");
        printf(" -fq           Displays the number of remaining Q-Marker in CTG.\n");
        break;
    case EVT_VPWATCH:
        printf(" -D          Set to the Default_mode\n");
        printf(" -allsnd     Set to the All_send_mode\n");
        printf(" -resevt     Set to the Reset_mode \n");
        printf(" -nowait     Set to the No_wait_mode\n");
        printf(" -s <status> ...  Specify the status_name(smpl/copy/pair/psus/psuse(psue))\n");
        break;
    case EVT_VPINSPECT:
        printf(" -c            Specify the Remote_volume_check\n");
        printf(" -ss           Specify the Encode of pair_status\n");
        ctl_usage_cascade();
        break;
    case EVT_TAKEOVER:
        printf(" -S            Specify the SVOL-Takeover\n");
        printf(" -l            Specify the takeover by the PVOL host only\n");
        printf(" -t <timeout>  Specify the Wait_time\n");
        break;
    case EVT_TAKEOFF:
        printf(" -g[s] <group>    Specify the group_name\n");
        printf(" -d[s] <pair Vol> Specify the pair_volume_name\n");
        printf(" -d[g][s] <drive#(0-N)> [mun#] Specify the Physical drive# without '-g' option\n");
        printf(" -d[g][s] <Seq#> <ldev#> [mun#] Specify the LDEV# in the RAID without '-g' option\n");
        printf(" -nomsg        Not display message of %s\n", prog);
        printf(" -t <timeout>  Specify the Wait_time for vpresync\n");
        printf(" -jp <jid> -js <jid> Specify the journal group ID for JX\n");
        break;
    default: break;
    }
    out_flush();
}

// Folds codes of 10 and more like fence_class in the currency check: 14 prints as ASYNC, 12 as
// DATA. The two must agree, or the printed fence would contradict the verdict beside it.
const char *evt_fence_name(int code) {
    const int f = code >= 10 ? code - 10 : code;
    switch (f) {
    case 4: return "ASYNC";
    case 0: return "NEVER";
    case 1: return "STATUS";
    default: return "DATA";
    }
}

const char *evt_status_name(int bit) {
    const int row = pairstat_index_by_bit(pairstat_table, bit);
    // A bit without a table row gives a negative index, so this test has to come before any access
    // to the table.
    if (row < 0) return "UNDEF";
    // Bit 11 always shows its alternative name; bits 12 to 14 do so only when the execute step
    // found KLIVMDSPSIDE in the environment.
    if (bit == 11 || (pairstat_altname() && bit >= 12 && bit <= 14)) return pairstat_table[row].alt;
    return pairstat_table[row].upper;
}

// Turns a manager reply into an exit code: positive values become EX_INVRCD, negative ones pass
// through unchanged, 0 is success. quiet names one negative code to return without a message, for
// a caller that handles it itself; 0 silences none.
int evt_reply(const char *prog, int rc, int quiet) {
    if (rc > 0) {
        ctl_say(stderr, "%s : Return code error(rc = %d).\n", prog, rc);
        return EX_INVRCD;
    }
    if (rc < 0 && (quiet == 0 || rc != quiet)) ctl_say(stderr, "%s : execution error.\n", prog);
    return rc;
}
