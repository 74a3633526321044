// The activity and query front end: the start and option callbacks and the
// usage text.
#include "commands/activity/pfmopt.h"

#include <cstdio>
#include <cstring>

#include "access/portname.h"
#include "driver/ctlmain.h"
#include "driver/xcmd.h"
#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/excodes.h"
#include "platform/outend.h"

namespace {
// State shared by the callbacks: the start callback resets it, the option callback fills it, and
// the execute callback reads it. The volume entries inside it outlive a single command line.
pfmopt_t g_pfmopt;
int32_t g_pfm_first_rc;
int32_t g_pfm_opt_given;
}  // namespace
pfmopt_t &pfmopt() { return g_pfmopt; }
int32_t &pfm_first_rc() { return g_pfm_first_rc; }
int32_t &pfm_opt_given() { return g_pfm_opt_given; }

namespace {

// Only the first error is kept, so a later one cannot hide it; option parsing goes on, and the
// execute callback returns the kept code.
void keep(int code) {
    if (pfm_first_rc() == 0) pfm_first_rc() = code;
}

bool local_mode(const pfmopt_t &o) { return o.copy_mode & 1; }
// The highest MU# accepted, inclusive: 0 to 63 for local copy, 0 to 3 otherwise.
int mu_limit(const pfmopt_t &o) { return local_mode(o) ? 63 : 3; }

// The table number selects the target and LUN limits in opt_port; a negative one counts as table
// 1.
int fctbl_known() {
    const int t = dg_get_fctbl();
    return t < 0 ? 1 : t;
}

// A target, LUN or MU# word: decimal after a leading zero, else in automatic
// base (0x1F is hexadecimal); -1 when it is no number.
int number(const char *text) {
    int v;
    return parse_num_ok(text, &v) ? v : -1;
}

// Reads the optional MU# at index at. A missing word is valid and means 0; a word that is no
// number arrives as -1 and is refused like one out of range.
bool parse_mun(const pfmopt_t &o, int count, char **words, int at, int *mun) {
    *mun = 0;
    if (count <= at) return true;
    const int v = number(words[at]);
    if (v < 0 || v > mu_limit(o)) return false;
    *mun = v;
    return true;
}

// Takes the next free slot, or keeps an error and returns null when all 16 are in use. Callers
// check every word first, so a refused option leaves no half-filled entry behind.
pfm_entry_t *new_entry(const char *prog) {
    pfm_report_t &r = pfmopt().report;
    if (r.entry_count >= PFM_ENTRIES) {
        ctl_say(stderr, "%s: Entry tables overflowed.\n", prog);
        keep(EX_ERANGE);
        return nullptr;
    }
    pfm_entry_t &e = r.entries[r.entry_count++];
    // The slot may hold an older volume, because the execute callback can cut the count back.
    // Clearing it also empties raw_device, which marks a -p entry, and addr_set, so that no old
    // address is reused.
    e = pfm_entry_t{};
    e.copy_mode = pfmopt().copy_mode;
    e.resv = 0xFFFF;
    return &e;
}

// Parses "-p <port> <targ> <lun> [mun]", which puts the port at words[2] and the optional MU# at
// words[5].
void opt_port(const char *prog, int count, char **words) {
    const pfmopt_t &o = pfmopt();
    // The count is tested first, so words[2] is read only when it exists. The shortest port name
    // has five characters, as in CL1-A.
    if (count < 5 || strlen(words[2]) < 5) {
        ctl_say(stderr, "%s: requires '-p <port> <targ> <lun>' as argument\n", prog);
        return keep(EX_REQARG);
    }
    const char *pw = words[2];
    int unit = 0;
    // Text after the fifth character gives the unit number; a bare five-character name means unit
    // 0.
    if (strlen(pw) > 5) {
        unit = parse_int_to_dash(pw + 5, 10);
        if (unit < 0) {
            ctl_say(stderr, "%s: requires '-p CL1-An or cl1-an-0 for the port and unit#n' as argument\n", prog);
            return keep(EX_INVARG);
        }
    }
    const int port = portname_to_no(pw);
    if (port < 0) {
        ctl_say(stderr,
                "%s: requires '-p CL1-A or cl1-a... CL3-a... for the expansion(Lower) port <targ> <lun>' as argument\n",
                prog);
        return keep(EX_INVARG);
    }
    const int t = fctbl_known();
    // These are general limits of the table, for example 0...125 for table 1 and 0...511 for table
    // 4. resolve_port applies the narrower bounds of the actual unit later.
    const int tmax = t == 1 ? 125 : t == 2 ? 30 : t == 4 ? 511 : 15;
    const int target = number(words[3]);
    if (target < 0 || target > tmax) {
        ctl_say(stderr, "%s: requires '-p <port> 0...%d <lun>' as argument\n", prog, tmax);
        return keep(EX_INVARG);
    }
    const int lmax = t == 4 ? 7 : 4095;
    const int lun = number(words[4]);
    if (lun < 0 || lun > lmax) {
        ctl_say(stderr, "%s: requires '-p <port> <targ> 0...%d' as argument\n", prog, lmax);
        return keep(EX_INVARG);
    }
    int mun;
    if (!parse_mun(o, count, words, 5, &mun)) {
        ctl_say(stderr, "%s: requires '-p <port> <targ> <lun> 0...%d' as argument\n", prog, mu_limit(o));
        return keep(EX_INVARG);
    }
    pfm_entry_t *e = new_entry(prog);
    if (!e) return;
    e->unit = unit;
    e->port = port;
    e->target = target;
    e->lun = lun;
    e->mun = mun;
}

// Also receives every other option that starts with p and has more letters; one that does not
// start with "pd" ends in the same message. The address fields stay 0 until resolve_disk fills
// them.
void opt_disk(const char *prog, int count, char **words) {
    pfmopt_t &o = pfmopt();
    const char *w = words[1];
    // A longer name is refused, not cut: a cut name may be another disk.
    if (strncmp(w, "pd", 2) != 0 || count < 3 || strlen(words[2]) > (size_t)PFM_DEVICE_MAX) {
        ctl_say(stderr, "%s: requires '-pd <raw_device>' as argument\n", prog);
        return keep(EX_INVARG);
    }
    // The flag belongs to the whole line, so one -pdg sets the device name form for every disk
    // resolved with it.
    if (w[2] == 'g') o.flags |= PFMF_DEVHG;
    int mun;
    if (!parse_mun(o, count, words, 3, &mun)) {
        ctl_say(stderr, "%s: requires '-pd <raw_device> 0...%d' as argument\n", prog, mu_limit(o));
        return keep(EX_INVARG);
    }
    pfm_entry_t *e = new_entry(prog);
    if (!e) return;
    // The length check above leaves room for the terminator: at most 63 characters in a 64-byte
    // field.
    snprintf(e->raw_device, sizeof e->raw_device, "%s", words[2]);
    e->mun = mun;
}

void opt_interval(const char *prog, int count, char **words) {
    pfm_report_t &r = pfmopt().report;
    const char *w = words[1];
    if (strcmp(w, "s") != 0 && strcmp(w, "sm") != 0) {
        ctl_say(stderr, "%s: requires '-s or -sm <interval>' as argument\n", prog);
        return keep(EX_INVARG);
    }
    // The word is exactly "s" or "sm" here, so its second character is the terminator or the m for
    // minutes.
    r.unit = w[1] == 'm' ? 2 : 1;
    pfmopt().flags |= PFMF_INTERVAL;
    if (count > 2) {
        // An interval out of range is only a warning: -s 90 reports every 3 seconds and -sm 90
        // every 3 minutes. No error is kept, so the report still runs.
        const int v = parse_int(words[2], 10);
        if (v < 1 || v > 60) {
            ctl_say(stderr, "%s[WARNING]: requires '0 < interval <= 60'\n", prog);
            r.interval = 3;
        } else {
            r.interval = v;
        }
    }
    // Without this word the count stays at the -1 set by the start callback, and the report runs
    // until it is stopped.
    if (count > 3) r.count = parse_int(words[3], 10);
}

// The error is kept before the usage is printed, so the line still fails even when the usage text
// is suppressed.
void unknown(const char *prog, const char *w) {
    ctl_say(stderr, "%s: -%s is unknown option\n", prog, w);
    keep(EX_UNWOPT);
    klivpppfm_usage(prog);
}

}  // namespace

// Resets the options of a line but leaves the volume entries alone after the first call. Volumes
// given earlier can therefore be reported by a later line that only gives an interval.
void klivpppfm_start(const char *prog, int *) {
    static bool first = true;
    pfmopt_t &o = pfmopt();
    pfm_report_t &r = o.report;
    // The DEVICE column flag lives as long as the entries, since an earlier -pd entry may still be
    // in the table.
    if (first) {
        r.entry_count = 0;
        r.dev_column = 0;
        first = false;
    }
    o.cmd_type = PFM_NONE;
    o.flags = 0;
    o.copy_mode = ctl_copymode() & 1;
    r.unit = 1;
    r.interval = 3;
    r.stop = 0;
    r.count = -1;
    // Only the all-lowercase and all-uppercase names match. Another spelling, such as "Arrstat",
    // leaves PFM_NONE, and the option callback then refuses every option.
    if (prog && (strcmp(prog, "arrstat") == 0 || strcmp(prog, "ARRSTAT") == 0)) o.cmd_type = PFM_ARRSTAT;
    if (prog && (strcmp(prog, "arrquery") == 0 || strcmp(prog, "ARRQUERY") == 0)) o.cmd_type = PFM_ARRQUERY;
    pfm_first_rc() = 0;
    pfm_opt_given() = 0;
}

// Handles one option with its arguments. Most errors are kept and 0 is returned, so that the
// remaining options are still read; only an unknown command and the result of -x are returned
// directly.
int klivpppfm_option(int count, char **words, int *) {
    pfmopt_t &o = pfmopt();
    const char *prog = words[0];
    const char *w = count > 1 ? words[1] : "";
    if (o.cmd_type == PFM_NONE) {
        ctl_say(stderr, "%s is unknown command\n", prog);
        return EX_UNWCMD;
    }
    // Help, sub-commands and -I do not count as a request, so a line with nothing else makes the
    // execute callback return 0 without attaching.
    if (w[0] != 'h' && w[0] != 'x' && w[0] != 'I') pfm_opt_given() = 1;
    // "--word" among a group's arguments is an option no row accepts (only
    // the sub-commands of -x take words of their own).
    if (w[0] != 'x') {
        if (const char *stray = ctl_stray_option(count, words)) {
            unknown(prog, stray);
            return 0;
        }
    }
    const bool query = o.cmd_type == PFM_ARRQUERY;
    // The choice rests on the first letter alone; the cases that care about further letters test
    // them themselves.
    switch (w[0]) {
    case 'c':
        if (query && w[1] != '\0') {
            ctl_say(stderr, "%s: requires '-c' as argument\n", prog);
            keep(EX_INVARG);
        } else {
            // -c is a group listing narrowed to arbitration, so it sets the group flag too; that
            // flag also makes the execute callback log in.
            o.flags |= PFMF_GROUPS | PFMF_ARB;
        }
        return 0;
    case 'f': o.flags |= PFMF_FLOAT; return 0;
    case 'g': o.flags |= PFMF_GROUPS; return 0;
    case 'h': klivpppfm_usage(prog); return 0;
    case 'I': return 0;
    case 'l':
        // Plain -l sets no flag: having been given is enough, since the host listing is what
        // arrquery runs without the group flag.
        if (strcmp(w, "lm") == 0) {
            o.flags |= PFMF_FULLVER;
        } else if (query && w[1] != '\0') {
            ctl_say(stderr, "%s: requires '-l or -lm' as argument\n", prog);
            keep(EX_INVARG);
        }
        return 0;
    case 'p':
        if (w[1] == '\0') opt_port(prog, count, words);
        else opt_disk(prog, count, words);
        return 0;
    case 'r':
        // A longer name is refused, not cut: a cut name may be another group.
        if (count < 3) {
            ctl_say(stderr, "%s: requires '-r <group>' as argument\n", prog);
            keep(EX_REQARG);
        } else if (strlen(words[2]) > (size_t)PFM_GROUP_MAX) {
            ctl_say(stderr, "%s: requires '-r <group>' as argument\n", prog);
            keep(EX_INVARG);
        } else {
            // The flag and the name are set together, after the length check, so a remote query
            // has a complete group name.
            o.flags |= PFMF_REMOTE;
            snprintf(o.group, sizeof o.group, "%s", words[2]);
        }
        return 0;
    case 's': opt_interval(prog, count, words); return 0;
    case 'x': return exec_xcmd(count, words);
    default: break;
    }
    unknown(prog, w);
    return 0;
}

// Prints nothing unless the verbose setting is exactly 1. The text follows the command type, and
// for arrstat also the copy mode, because only local copy lists the MU# argument.
void klivpppfm_usage(const char *prog) {
    if (ctl_verbose() != 1) return;
    const pfmopt_t &o = pfmopt();
    ctl_usage_head(prog, o.copy_mode);
    printf(" -xh    Help/Usage for SUB commands\n");
    printf(" -x <command> <arg> ... Specify the SUB command\n");
    if (o.cmd_type == PFM_ARRSTAT) {
        printf(" -s <interval>  [count] Specify the starting and interval(sec)\n");
        printf(" -sm <interval> [count] Specify the starting and interval(min)\n");
        if (local_mode(o)) {
            printf(" -p <port> <targ> <lun> [mun] Specify the port(CL1-A or cl1-a... cl3-a or CL3-A ... for the "
                   "expansion(Lower) port) target_ID LUN# MUN#\n");
            printf(" -pd[g] <drive#(0-N)> [mun]   Specify the Physical drive#,MUN#\n");
        } else {
            printf(" -p <port> <targ> <lun> Specify the port(CL1-A or cl1-a... cl3-a or CL3-A ... for the "
                   "expansion(Lower) port) target_ID LUN#\n");
            printf(" -pd[g] <drive#(0-N)>   Specify the Physical drive# \n");
        }
    } else if (o.cmd_type == PFM_ARRQUERY) {
        printf(" -g            Specify for getting all group name on local\n");
        printf(" -l            Specify the local query\n");
        printf(" -lm           Specify the local query with full micro version\n");
        printf(" -r <group>    Specify the remote query\n");
        printf(" -f            Specify display for floatable host\n");
        printf(" -c            Display arbitration status of CTGs\n");
    }
    out_flush();
}
