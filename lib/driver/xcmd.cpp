// The -x dispatcher, its usage and the sub-commands that set, show, wait and
// scan (the volume sub-commands are in xvol.cpp).
#include "driver/xcmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/ctlmain.h"
#include "platform/cmddevname.h"
#include "platform/cmdutil.h"
#include "platform/diskvol.h"
#include "platform/errrec.h"
#include "platform/excodes.h"
#include "platform/hostdev.h"
#include "platform/inquiry.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"
#include "platform/sklivmp.h"

extern char **environ;

namespace {

const char *const LDM_WORDS[] = {"\\Vol", "\\Dms", "\\Dmt", "\\Dmr"};
constexpr int MAX_SECONDS = 21474836;   // the most whose 10 ms ticks fit a signed 32-bit value

const char MSG_VANAME2[] = "%s: requires 'vaname' 'value' as argument.\n";
const char MSG_VANAME[] = "%s: requires 'vaname' as argument.\n";
const char MSG_TIME[] = "%s: requires 'time(sec)' as argument.\n";
const char MSG_DRIVE[] = "drive#(0-N)";
const char MSG_PORT[] = "Port#(0-N)";
const char DRIVE_LINE[] = "Harddisk%2d... Port[%2d] PhId[%2d] TId[%3d] Lun[%3d] [%-7s] [%-15s]\n";
const char MSG_ATTACHED_N[] = "ERROR: %s is already attached in KLIVM_%d.\n";
const char MSG_ATTACHED[] = "ERROR: %s is already attached in KLIVM.\n";
const char MSG_BADINST[] = "%s: Illegal instance number '%.64s' in KLIVMINST\n";

// The range of a scan's argument, or the handler's message: 0, -2 or -3.
int range_arg(int argc, char **argv, const char *what, int *lo, int *hi) {
    // The argument count is tested first, so argv[1] is never read when the word is missing. The
    // caller's lo and hi hold a usable range only when this returns 0.
    if (argc < 2 || !xcmd_range(argv[1], lo, hi)) {
        ctl_say(stderr, "%s: requires '%s' as argument.\n", argv[0], what);
        return argc < 2 ? EX_REQARG : EX_INVARG;
    }
    return 0;
}

// Serves both setenv and usetenv; unset only lowers the argument count, picks the message and
// passes an empty value on. Every refusal returns before osd_setenv is called, so a refused line
// leaves the environment, the copy mode and the instance number as they were.
int set_env(const char *prog, int argc, char **argv, bool unset) {
    // argv[0] is the sub-command word itself, so "setenv NAME VALUE" counts 3 and "usetenv NAME"
    // counts 2.
    if (argc < (unset ? 2 : 3)) {
        ctl_say(stderr, unset ? MSG_VANAME : MSG_VANAME2, argv[0]);
        return EX_REQARG;
    }
    // Attaching and starting the debug package each happen once a process, so a variable changed
    // after either could not take part in it. The refusal holds for every variable name, not just
    // the instance number.
    if (ctl_attached() || ctl_dbgup()) {
        if (is_inst_set()) {
            log_printf(MSG_ATTACHED_N, prog, get_inst_no());
            ctl_say(stderr, MSG_ATTACHED_N, prog, get_inst_no());
        } else {
            log_printf(MSG_ATTACHED, prog);
            ctl_say(stderr, MSG_ATTACHED, prog);
        }
        return EX_INVNAM;
    }
    const char *value = unset ? "" : argv[2];
    // An instance number that names no instance is never set in its place.
    if (!strcmp(argv[1], "KLIVMINST") && *value && inst_parse(value) < 0) {
        ctl_say(stderr, MSG_BADINST, prog, value);
        return EX_INVNAM;
    }
    if (osd_setenv(argv[1], value) != 0) {
        err_report_clear();
        return EX_INVNAM;
    }
    // Both values are derived from the environment but kept outside it, so they are read again
    // after every successful change, whichever variable it was. For the copy mode only the
    // presence of KLIVC_LREP counts: a value of "0" still selects local copy.
    ctl_copymode() = getenv("KLIVC_LREP") ? 1 : 0;
    const char *inst = getenv("KLIVMINST");
    // An absent variable is stored as -1, which is kept apart from an instance numbered 0.
    set_inst_no(inst ? inst_parse(inst) : -1);
    return 0;
}

int x_setenv(const char *prog, int argc, char **argv) { return set_env(prog, argc, argv, false); }
int x_usetenv(const char *prog, int argc, char **argv) { return set_env(prog, argc, argv, true); }

int x_env(const char *, int, char **) {
    // The pointer itself is tested as well as its entries, since environ can be null, for instance
    // after clearenv.
    for (char **e = environ; e && *e; e++) ctl_say(stdout, "%s\n", *e);
    return 0;
}

int x_sleep(const char *, int argc, char **argv) {
    if (argc < 2) {
        ctl_say(stderr, MSG_TIME, argv[0]);
        return EX_REQARG;
    }
    // A negative result stands for a word that gives no usable time and for one that is too large;
    // both end as EX_ERANGE, without a message here.
    int n = xcmd_seconds(argv[1]);
    if (n < 0) return EX_ERANGE;
    // tm_sleep counts in 10 ms ticks, so 3 seconds become 300. The product cannot overflow because
    // xcmd_seconds has already capped n.
    tm_sleep(n * 100);
    return 0;
}

// Prints nothing for a device without a signature, which lets x_findcmddev probe every candidate
// and show just the hits.
void cmddev_line(const char *path) {
    int serial = read_cmddev_sig(path);
    if (serial >= 0) ctl_say(stdout, "cmddev of Ser#%8d = %s\n", serial, path);
}

// The range argument limits only the PhysicalDrive probes. The mounts and the named volumes after
// them are gone through in full whatever range was given, and finding nothing still returns 0.
int x_findcmddev(const char *, int argc, char **argv) {
    int lo, hi;
    if (int rc = range_arg(argc, argv, MSG_DRIVE, &lo, &hi)) return rc;
    int count = hostdev_count();
    // The upper end is also bounded by the number of drives, so a range such as 0-999 stops at the
    // last one instead of probing names that do not exist.
    for (int i = lo; i <= hi && i < count; i++) {
        char path[40];
        snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", i);
        cmddev_line(path);
    }
    // Every drive, then every volume: a command device read again under another name shows again.
    const auto &objs = hn_objects();
    // m.obj is an index into objs; a negative one means the mount has no object there and must be
    // skipped before indexing.
    for (const hn_mount_t &m : hn_mounts())
        if (m.obj >= 0) cmddev_line(objs[(size_t)m.obj].dev.c_str());
    for (size_t i = 0; i < objs.size(); i++)
        if (!hn_volume_name((int)i).empty()) cmddev_line(objs[i].dev.c_str());
    return 0;
}

// Status 0 and any value outside 1 to 3 both read as "NONE".
const char *pair_name(uint8_t s) {
    switch (s) {
    case 1: return "SMPL";
    case 2: return "P-VOL";
    case 3: return "S-VOL";
    default: return "NONE";
    }
}

// Prints up to three lines under a drive's line: the port and LDEV line is unconditional, the pair
// line needs a nonzero status, and the group line needs valid volume information.
void record_lines(const inqinfo_t *r) {
    ctl_say(stdout, "              Port[%s] Ser#[%8d] LDEV#[%4d(0x%03X)]\n", r->port, r->serial, r->ldev, r->ldev);
    const char *name[4];
    bool any = false;
    for (int k = 0; k < 4; k++) {
        name[k] = pair_name(r->pair_status[k]);
        // The raw status is tested, not its name, so an unlisted status such as 4 still brings out
        // the pair line although it shows as "NONE".
        any = any || r->pair_status[k] != 0;
    }
    if (any)
        ctl_say(stdout, "              KLIV = %s  LOCREP[MU#0 = %s MU#1 = %s MU#2 = %s]\n", name[INQ_PAIR_KLIV],
                name[INQ_PAIR_LREP], name[INQ_PAIR_LREP + 1], name[INQ_PAIR_LREP + 2]);
    // The group, SSID and CTGID fields below are read only once the record marks them valid.
    if (!r->volinfo_valid) return;
    char group[40];
    // The two bytes joined into one number: high 1 and low 4 give 260. Kinds 16 to 18 print this
    // number, while the default case prints the halves separately, as " 1- 4".
    int g = r->group_hi * 256 + r->group_lo;
    switch (r->kind) {
    case 0: snprintf(group, sizeof group, "UNMAP[Group %05d]", 0); break;
    case 17: snprintf(group, sizeof group, "SNAPS[PoolID %04d]", g); break;
    case 18: snprintf(group, sizeof group, "A-LUN[PoolID %04d]", g); break;
    case 16: snprintf(group, sizeof group, "E-LUN[Group %05d]", g); break;
    default: snprintf(group, sizeof group, "RAID%X[Group %2d-%2d]", r->kind, r->group_hi, r->group_lo); break;
    }
    // 255 means there is no CTGID to show, so that column is left out.
    if (r->ctgid == 255)
        ctl_say(stdout, "              %s SSID = 0x%02X%02X\n", group, r->ssid_hi, r->ssid_lo);
    else
        ctl_say(stdout, "              %s SSID = 0x%02X%02X CTGID = %2d\n", group, r->ssid_hi, r->ssid_lo, r->ctgid);
}

// Each drive goes through three lookups: its address, the LUN at that address, then its inquiry
// record. A lookup that fails shortens what is printed for that drive and the scan goes on; only a
// bad range argument makes the result nonzero.
int x_drivescan(const char *, int argc, char **argv) {
    int lo, hi;
    if (int rc = range_arg(argc, argv, MSG_DRIVE, &lo, &hi)) return rc;
    int count = hostdev_count();
    for (int i = lo; i <= hi && i < count; i++) {
        const scsi_address_t *a = getscport(0, i);
        // SCPORT_NODRIVE is a marker and not an address, so it has to be ruled out before a is
        // used. It skips the number silently, while a null pointer means the drive is there but
        // its address is not known.
        if (a == SCPORT_NODRIVE) continue;
        if (!a) {
            ctl_say(stdout, "Harddisk%2d -> Unknown\n", i);
            continue;
        }
        int iid = 255;
        const hn_lun_t *lu = scsi_find_lun(0, a->port, a->path, a->target, a->lun, &iid);
        if (!lu) {
            ctl_say(stdout, "Harddisk%2d... Port[%2d] PhId[%2d] TId[%3d] Lun[%3d]\n", i, a->port, a->path, a->target,
                    a->lun);
            continue;
        }
        inqinfo_t *r = sdev_inq83(0, 0, (unsigned)i, nullptr);
        // INQ_NODRIVE is a marker like the one above and must be caught before the last branch,
        // which reads the record through r.
        if (r == INQ_NODRIVE) {
            ctl_say(stdout, DRIVE_LINE, i, a->port, a->path, a->target, a->lun, lu->vendor, lu->product);
            // This note goes to standard error while the drive's own line goes to standard output,
            // so redirecting one of them separates the two.
            ctl_say(stderr, "              This device is NOT configured.\n");
        } else if (!r) {
            if (iid == 255)
                ctl_say(stdout, "Harddisk%2d... Port[%2d] .....Internal Device...... [%-7s] [%-15s]\n", i, a->port,
                        lu->vendor, lu->product);
            else
                ctl_say(stdout, DRIVE_LINE, i, a->port, a->path, a->target, a->lun, lu->vendor, lu->product);
        } else {
            ctl_say(stdout, DRIVE_LINE, i, a->port, a->path, a->target, a->lun, lu->vendor, lu->product);
            record_lines(r);
        }
    }
    return 0;
}

int x_portscan(const char *, int argc, char **argv) {
    int lo, hi;
    if (int rc = range_arg(argc, argv, MSG_PORT, &lo, &hi)) return rc;
    // Stays -1 when there are no LUNs at all, so the port loop does not run even for port 0.
    int top = -1;
    for (const hn_lun_t &l : hn_luns()) top = l.host > top ? l.host : top;
    for (int port = lo; port <= hi && port <= top; port++) {
        int bus = 0, iid = 255;
        // A null previous LUN starts the walk of this port. The loop further down hands back bus
        // and the last LUN to continue it, so bus must not be reset in between.
        const hn_lun_t *lu = scsi_next_lun(port, &bus, nullptr, &iid);
        if (!lu) continue;
        // 255 is tested first because it would also pass the "above 15" test. An IID of 7 is shown
        // as SCSI, 16 to 254 as Fibre.
        if (iid == 255)
            ctl_say(stdout, "PORT[%2d] IID [%3d] Internal or Fibre Devices\n", port, iid);
        else if (iid > 15)
            ctl_say(stdout, "PORT[%2d] IID [%2d] Fibre Devices\n", port, iid);
        else
            ctl_say(stdout, "PORT[%2d] IID [%2d] SCSI Devices\n", port, iid);
        for (; lu; lu = scsi_next_lun(port, &bus, lu, &iid))
            ctl_say(stdout, "         PhId[%2d] TId[%3d] Lun[%3d] [%-7s] [%-15s] %s\n", lu->channel, lu->target, lu->lun,
                    lu->vendor, lu->product, lu->claimed ? "...Claimed" : "");
    }
    return 0;
}

// mount without arguments: the mounted devices.
int x_mount_list() {
    int lines = 0;
    for (const char *d = mntpt_next(nullptr); d; d = mntpt_next(d)) {
        std::string name = d;
        const char *nt = qrydrive(0, name.c_str());
        if (!nt) continue;
        std::string path = nt;
        const char *rest = nullptr, *last = nullptr;
        if (get_devname_number(path.c_str(), &rest, &last) < 0) continue;
        if (lines++ % 20 == 0)
            ctl_say(stdout, "Drive  FS_name  VOL_name   Device     Partition    ... Port PathID Targ Lun\n");
        std::string device = last, part;
        const char *plast = nullptr;
        // Only a tail of the form "\Partition" with a number fills part; otherwise it stays empty,
        // and that sends the device to the volume form of the line below.
        if (rest && !strncmp(rest, "\\Partition", 10) && get_devname_number(rest, nullptr, &plast) >= 0) part = plast;
        const volinfo_t *v = getvolfmt(0, name.c_str());
        // "Unknown" means the volume could not be read, "Null" that it was read but carries no
        // name.
        std::string fs = v ? v->fsname : "Unknown", vol = v ? (v->name[0] ? v->name : "Null") : "Unknown";
        const scsi_address_t *a = nullptr;
        if (!part.empty()) {
            int disk = get_devname_number(path.c_str(), nullptr, nullptr);
            a = getscport(1, disk);
            // Turns the marker into a null pointer, so the single test of a below covers both a
            // missing drive and an unknown address.
            if (a == SCPORT_NODRIVE) a = nullptr;
        }
        if (a) {
            int iid;
            // Only whether a LUN is found matters here; iid is filled but not shown. Without a LUN
            // the path, target and LUN columns are left off and the port stands alone.
            if (scsi_find_lun(1, a->port, a->path, a->target, a->lun, &iid))
                ctl_say(stdout, "%-6s %-8s %-10s %-10s %-11s  ... %4d %6d %4d %3d\n", name.c_str(), fs.c_str(),
                        vol.c_str(), device.c_str(), part.c_str(), a->port, a->path, a->target, a->lun);
            else
                ctl_say(stdout, "%-6s %-8s %-10s %-10s %-11s  ... %4d\n", name.c_str(), fs.c_str(), vol.c_str(),
                        device.c_str(), part.c_str(), a->port);
        } else {
            std::string dev = "\\\\.\\" + name;
            // Drops a leading "\Device\", 8 characters, so "\Device\Dms3" is shown as "Dms3"; any
            // other path is shown whole.
            ctl_say(stdout, "%-6s %-8s %-10s %-22s  ... %s\n", name.c_str(), fs.c_str(), vol.c_str(),
                    path.c_str() + (strncmp(path.c_str(), "\\Device\\", 8) ? 0 : 8), volume_disk_text(dev.c_str()));
        }
    }
    return 0;
}

int x_mount(const char *prog, int argc, char **argv) { return argc < 2 ? x_mount_list() : xcmd_mount(prog, argc, argv); }

// One sub-command. run gets the program name apart from argv, and argv[0] is the sub-command word,
// which is how a handler shared by two words, such as xcmd_sync, can tell them apart.
struct xcmd_t {
    const char *word;
    int (*run)(const char *prog, int argc, char **argv);
};

const xcmd_t XCMDS[] = {
    {"mount", x_mount},       {"umount", xcmd_umount},       {"umountd", xcmd_umount}, {"sync", xcmd_sync},
    {"syncd", xcmd_sync},     {"findcmddev", x_findcmddev},  {"drivescan", x_drivescan}, {"portscan", x_portscan},
    {"setenv", x_setenv},     {"usetenv", x_usetenv},        {"env", x_env},           {"sleep", x_sleep},
};

}  // namespace

// Accepts the ends in either order: 5 and then 2 give lo 2 and hi 5. A single number, or a second
// part that does not parse, gives a range of one. On false, lo and hi are not written.
bool xcmd_range(const char *word, int *lo, int *hi) {
    const char *rest = nullptr;
    int a = get_devname_number(word, &rest, nullptr);
    if (a < 0) return false;
    int b = rest ? get_devname_number(rest, nullptr, nullptr) : -1;
    if (b < 0) b = a;
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
    return true;
}

// 21474836 is accepted, since its 2147483600 ticks stay below 2147483647; 21474837 is answered
// with -1, like every negative number.
int xcmd_seconds(const char *word) {
    int n = parse_int(word, 10);
    return n < 0 || n > MAX_SECONDS ? -1 : n;
}

// The text is written by hand and not built from XCMDS, so a sub-command added to the table needs
// its own line here. It goes through ctl_say and is therefore silent while messages are off.
void xcmd_usage(const char *prog) {
    ctl_say(stdout, "Usage  :%s -x [command] arg ...\n", prog);
    ctl_say(stdout, " -x %s  vaname value    Specify the variable Environment\n", "setenv");
    ctl_say(stdout, " -x %s vaname          Specify the variable Environment\n", "usetenv");
    ctl_say(stdout, " -x %s   time            Specify the time(sec)\n", "sleep");
    ctl_say(stdout, " -x %s drive#(0-N)  Specify the Physical drive#\n", "findcmddev");
    ctl_say(stdout, " -x %s  drive#(0-N)  Specify the Physical drive#\n", "drivescan");
    ctl_say(stdout, " -x %s   port#(0-N)   Specify the Port# of the system\n", "portscan");
    // A drive is a mount directory here, and the volumes are dm and md
    // devices (LDM_WORDS[0] names none of them).
    ctl_say(stdout, " -x %s[d]  /DIR ...       Specify the mounted directories\n", "sync");
    ctl_say(stdout, " -x %s[d]  drive#         Specify the Physical drive#\n", "sync");
    ctl_say(stdout, " -x %s[d]  all            Specify ALL of the mounted file systems\n", "sync");
    ctl_say(stdout, " -x %s[d]  Volume#        Specify '%s# or %s# or %s# or Volume{}' as a dm or md volume\n",
            "sync", LDM_WORDS[1], LDM_WORDS[2], LDM_WORDS[3]);
    ctl_say(stdout, " -x %s  ......           waits the delayed IO for dismount after issued 'sync'\n", "syncd");
    ctl_say(stdout, " -x %s                   Show mounted devices of the system\n", "mount");
    ctl_say(stdout, " -x %s                     Show Variable Environment of the system\n", "env");
    ctl_say(stdout, " -x %s[d] /DIR          Specify the mounted directory\n", "umount");
    ctl_say(stdout, " -x %s   ......        issues 'umount' after waited the delayed IO for dismount\n", "umountd");
    ctl_say(stdout, " -x %s  /DIR hdisk# partition#  Specify the directory and partition# of Physical drive#\n",
            "mount");
    ctl_say(stdout,
            " -x %s  /DIR Volume#            Specify the directory and '%s# or %s# or %s# or Volume{}' as a dm or md "
            "volume\n",
            "mount", LDM_WORDS[1], LDM_WORDS[2], LDM_WORDS[3]);
}

// words[0] is the program, words[1] the option word and words[2] the sub-command. The caller must
// pass at least the first two, as words[1] is read even when the count is short.
int exec_xcmd(int count, char **words) {
    if (count < 3) {
        xcmd_usage(words[0]);
        // An option word whose second letter is 'h' asked for the usage, so showing it is a
        // success; otherwise the sub-command was missing. The first letter is tested before the
        // second so that an empty word is not read past its end.
        return words[1][0] && words[1][1] == 'h' ? 0 : EX_REQARG;
    }
    // Words match exactly, case included. The handler's arguments begin at the sub-command: with
    // "-x setenv A 1" the count of 5 becomes 3 and argv[0] is "setenv".
    for (const xcmd_t &x : XCMDS)
        if (!strcmp(words[2], x.word)) return x.run(words[0], count - 2, words + 2);
    ctl_say(stderr, "-x %s is unknown command.\n", words[2]);
    return EX_UNWCMD;
}
