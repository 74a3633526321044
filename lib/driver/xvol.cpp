// The volume sub-commands of -x: sync and syncd flush file systems before a
// split, mount puts a volume on a directory, umount and umountd take it off.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/ctlmain.h"
#include "driver/xcmd.h"
#include "platform/diskvol.h"
#include "platform/errrec.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"
#include "platform/sklivmp.h"

namespace {

// Both values go to setioctl as the operation. sync_drive also compares op with OP_SYNC to choose
// what it returns for a drive that has no NT path.
constexpr int OP_UNMOUNT = 5, OP_SYNC = 6;
// Counted in 10 ms ticks, so 3000 * 10 ms = 30 s. umountd hands it down to lock, which sleeps
// after a device that answered 1, while syncd sleeps once at the end of xcmd_sync.
constexpr int DELAY_TICKS = 3000;   // 30 s of syncd and umountd
// A marker address, not a string: it may only be compared, never read. xcmd_umount tests for it
// before it passes the result to devname_text.
const char *const FORCED = reinterpret_cast<const char *>(1);   // unmounted without a file system
// The position is the kind that ldm_kind returns, and LAST in volume_target is indexed by the same
// number, so both tables must keep the same order. Each entry is four characters long, the length
// ldm_kind compares.
const char *const LDM[] = {"\\Vol", "\\Dms", "\\Dmt", "\\Dmr"};
const char DEV[] = "\\\\.\\";

// Formats once into a 1024-byte buffer, cutting longer text, and sends the same text to the log
// and to stderr. The finished text is passed on through "%s", so a percent sign in a drive name is
// not taken as a format.
void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_printf("%s", buf);
    ctl_say(stderr, "%s", buf);
}

bool is_drive_word(const char *w) { return w && w[0] == '/'; }

// The LDM word a word begins with: 1..3 for \Dms, \Dmt, \Dmr, 0 for \Vol, -1 none.
int ldm_kind(const char *w) {
    // Only the prefix is compared, so "\Dms3" gives 1 whatever follows the four characters.
    for (int i = 0; i < 4; i++)
        if (!strncmp(w, LDM[i], 4)) return i;
    return -1;
}

// The NT path of a volume word ("Volume{...}", an LDM word): "" when nothing has it.
std::string volume_target(const char *word, std::string *dev) {
    char buf[256];
    if (!strncmp(word, "Volume{", 7)) {
        if (!query_dosdev_path(word, buf, sizeof buf)) return "";
        if (dev) *dev = std::string(DEV) + word;
        return buf;
    }
    // The kind chooses the leaf name and the number completes it: kind 1 with number 3 looks for
    // "\Volume3", kind 2 for "\Stripe3". The search then gives both the device name for dev and
    // the NT path that is returned.
    int k = ldm_kind(word), n = get_devname_number(word, nullptr, nullptr);
    if (k <= 0 || n < 0) return "";   // "\Vol" words (and others) name no volume here
    static const char *const LAST[] = {"", "\\Volume", "\\Stripe", "\\Raid"};
    std::string last = LAST[k] + std::to_string(n);
    int cursor = 0;
    char vol[512], nt[256];
    if (!findLDMobj(&cursor, "\\Device\\HarddiskDmVolumes", last.c_str(), vol, nt)) return "";
    if (dev) *dev = vol;
    return nt;
}

// Locks (and so flushes) a device with the operation; false after its message.
bool lock(int op, const std::string &dev, const char *shown, bool logical, int wait) {
    // Result 0 and -1 end with a message and false. Result 2 means flushed only: it warns and
    // still counts as success, but skips the follow-up below.
    int r = setioctl(dev.c_str(), op);
    if (r == 0) {
        if (logical)
            error("ERROR: Couldn't flush to LogicalDrive[%s] due to an error.\n", shown);
        else
            error("ERROR: Couldn't flush to [%s] drive due to an error.\n", shown);
        return false;
    }
    if (r == -1) {
        error("ERROR: Couldn't unmount [%s] due to be opening.\n", shown);
        return false;
    }
    if (r == 2) {
        // Reached with result 1 only. A negative wait skips operation 7 altogether, 0 issues it
        // without sleeping, and a positive wait issues it and then sleeps that many ticks.
        ctl_say(stderr, "WARNING: Only flushed to [%s] drive due to be opening.\n", shown);
    } else if (r == 1 && wait >= 0) {
        setioctl(dev.c_str(), 7);
        if (wait > 0) tm_sleep(wait);
    }
    return true;
}

// Flushes (or locks for an unmount) a drive and its disk, or a volume or
// disk by number: the NT path (by drive) or the device, FORCED for an
// unmount of a drive without NT path, NULL after the message.
const char *sync_drive(int op, bool by_drive, int number, const char *name, int wait) {
    // The returned pointer refers to this one static string, so it holds only until the next call.
    // Callers print it or copy it before they go on to another drive.
    static std::string result;
    if (by_drive) {
        const char *q = qrydrive(1, name);
        if (!q) {
            error("ERROR: %s is Not mountting as Harddisk or Filesystem.\n", name);
            // A sync has nothing to flush here and fails, but an unmount goes on, so that the
            // drive definition can still be removed.
            return op == OP_SYNC ? nullptr : FORCED;
        }
        // Copied at once, because the path is still needed after lock has made further platform
        // calls.
        std::string nt = q;
        if (!lock(op, std::string(DEV) + name, name, true, wait)) return nullptr;
        const char *rest = nullptr;
        int disk = get_devname_number(nt.c_str(), &rest, nullptr);
        if (disk < 0) {
            error("ERROR: Could not find PhysicalDrive#\n");
            return nullptr;
        }
        // A drive on a partition also needs its whole disk locked, after the logical drive. For
        // "\Device\Harddisk2\Partition1" the number is 2 and the rest "\Partition1", so
        // PhysicalDrive2 is locked as well; a path without that rest stops at the logical drive.
        if (rest && !strncmp(rest, "\\Partition", 10)) {
            std::string dev = std::string(DEV) + "PhysicalDrive" + std::to_string(disk);
            if (!lock(op, dev, dev.c_str(), false, wait)) return nullptr;
        }
        result = nt;
        return result.c_str();
    }
    std::string dev;
    // The LDM test is needed although such a word carries a number: "\Dms3" would otherwise be
    // taken for PhysicalDrive3. A Volume{} word comes here with number -1.
    if (number < 0 || ldm_kind(name) >= 0) {
        if (volume_target(name, &dev).empty()) dev.clear();
    } else {
        dev = std::string(DEV) + "PhysicalDrive" + std::to_string(number);
        char nt[256];
        // Asks whether the system defines this disk; the path itself is not used. An empty dev is
        // the common sign of an unknown name for both branches.
        if (!query_dosdev_path(dev.c_str(), nt, sizeof nt)) dev.clear();
    }
    if (dev.empty()) {
        error("ERROR: %s: is undefined on the system.\n", name);
        return nullptr;
    }
    if (!lock(op, dev, dev.c_str(), false, wait)) return nullptr;
    result = dev;
    return result.c_str();
}

void sync_usage(const char *w) {
    ctl_say(stderr, "%s: requires '/DIR'or'drive#(0-N)'or'all' as argument.\n", w);
    ctl_say(stderr, "%s: requires '/DIR'or'%s#,%s#,%s#,Volume{}'or'all' as argument.\n", w, LDM[1], LDM[2], LDM[3]);
}

// The drive that holds the installation root.
std::string root_drive() {
    const char *root = osd_rootpath("/");
    std::string r = root ? root : "/", best;
    for (const char *d = mntpt_next(nullptr); d; d = mntpt_next(d)) {
        std::string m = d;
        // The longest mount point above the root wins: for root "/opt/x" and mounts "/" and
        // "/opt", the result is "/opt". The test for '/' after the prefix keeps a mount "/opt"
        // from matching a root "/opt2".
        bool under = m == "/" || r == m || (r.compare(0, m.size(), m) == 0 && r.size() > m.size() && r[m.size()] == '/');
        if (under && m.size() > best.size()) best = m;
    }
    return best;
}

// Syncs every drive a pattern gives: false when one failed or none matched.
bool sync_pattern(const char *pattern, int wait, bool skip_system) {
    std::string sysdrive, rootdrive;
    // Only the "all" form leaves out the system drive and the drive of the installation root.
    // Named patterns sync them too.
    if (skip_system) {
        const char *w = hn_mount_at("/") >= 0 ? "/" : nullptr;
        sysdrive = w ? w : "";
        rootdrive = root_drive();
    }
    int cursor = 0, found = 0;
    bool ok = true;
    char path[512];
    while (finddosdev(&cursor, pattern, path, sizeof path)) {
        // Drops the four leading characters, the length of DEV, since sync_drive puts DEV in front
        // of the name again.
        std::string name = path + 4;
        // Counted before the skip, so found means matched, not synced. With skip_system, finding
        // nothing is not an error and the result stays true.
        found++;
        if (skip_system && (name == sysdrive || name == rootdrive)) continue;
        const char *r = sync_drive(OP_SYNC, true, 0, name.c_str(), wait);
        if (!r) {
            // One failed drive does not stop the others; it only turns the final result false.
            ok = false;
            continue;
        }
        ctl_say(stdout, "[SYNC] %s %s\n", name.c_str(), devname_text(r));
    }
    if (!found && !skip_system) {
        error("ERROR: couldn't find '%s' on the system.\n", pattern);
        return false;
    }
    return ok;
}

}  // namespace

int xcmd_sync(const char *, int argc, char **argv) {
    const char *w = argv[0];
    // For syncd this is 0, not DELAY_TICKS: lock then issues its follow-up for each device without
    // sleeping, and the single delay comes after the last argument.
    int wait = strcmp(w, "syncd") ? -1 : 0;
    if (argc < 2) {
        sync_usage(w);
        return EX_REQARG;
    }
    int result = 0;
    bool failed = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (is_drive_word(a)) {
            if (!sync_pattern(a, wait, false)) failed = true;
        } else if (!strcmp(a, "all")) {
            if (!sync_pattern("LETALL", wait, true)) failed = true;
        } else if (!strncmp(a, "Volume{", 7) || get_devname_number(a, nullptr, nullptr) >= 0) {
            // A Volume{} word gets -1 whatever digits it contains, which sends sync_drive to the
            // volume lookup.
            int n = strncmp(a, "Volume{", 7) ? get_devname_number(a, nullptr, nullptr) : -1;
            const char *r = sync_drive(OP_SYNC, false, n, a, wait);
            if (r)
                ctl_say(stdout, "[SYNC] %s\n", r);
            else
                failed = true;
        } else {
            sync_usage(w);
            // The loop goes on after a bad word, so later arguments are still synced. EX_INVARG
            // then takes precedence over EX_INVNAM, and either one cancels the delay of syncd.
            result = EX_INVARG;
        }
    }
    if (failed && result == 0) result = EX_INVNAM;
    if (wait == 0 && result == 0) tm_sleep(DELAY_TICKS);
    return result;
}

int xcmd_umount(const char *, int argc, char **argv) {
    const char *w = argv[0];
    if (argc < 2 || !is_drive_word(argv[1])) {
        ctl_say(stderr, "%s: requires '/DIR' as argument.\n", w);
        return argc < 2 ? EX_REQARG : EX_INVARG;
    }
    const char *d = argv[1];
    // The lock comes before the definition is removed, because it opens the device through the
    // drive name. If it fails, the drive stays defined.
    const char *r = sync_drive(OP_UNMOUNT, true, 0, d, strcmp(w, "umountd") ? -1 : DELAY_TICKS);
    if (!r) {
        error("ERROR: Could not sync LogicalDrive(%s)\n", d);
        return EX_INVNAM;
    }
    std::string shown = r == FORCED ? "Unmounted forcibly because of a lack of file system" : devname_text(r);
    if (!define_dosdev(DDD_REMOVE_DEFINITION, d, nullptr)) {
        err_set_sys("ctlmain", __LINE__, "#DefineDosDevice", "umntdrive");
        err_report_clear();
        return EX_INVNAM;
    }
    ctl_say(stdout, "%s <-> %s\n", d, shown.c_str());
    return 0;
}

int xcmd_mount(const char *, int argc, char **argv) {
    const char *w = argv[0];
    if (argc < 3) {
        ctl_say(stderr, "%s: requires '/DIR hdisk# partition#' as argument.\n", w);
        ctl_say(stderr, "%s: requires '/DIR %s# or %s# or %s# or Volume{}' as argument.\n", w, LDM[1], LDM[2], LDM[3]);
        return EX_REQARG;
    }
    const char *d = argv[1], *v = argv[2];
    if (!is_drive_word(d)) {
        ctl_say(stderr, "%s: requires '/DIR' as argument.\n", w);
        return EX_INVARG;
    }
    // Either way of naming a target ends in these two: part >= 0 means a partition or whole disk
    // by number, part -1 means that v is looked up as a volume.
    int disk = -1, part = -1;
    if (strncmp(v, "Volume{", 7) != 0) {
        const char *rest = nullptr;
        disk = get_devname_number(v, &rest, nullptr);
        if (disk < 0) {
            ctl_say(stderr, "%s: requires 'hdisk#(0-N)' as argument.\n", w);
            ctl_say(stderr, "%s: requires '%s# or %s# or %s# or Volume{}' as argument.\n", w, LDM[1], LDM[2], LDM[3]);
            return EX_INVARG;
        }
        // A partition number in the text after the disk number wins; argv[3] is read only when
        // that gives none.
        part = rest ? get_devname_number(rest, nullptr, nullptr) : -1;
        if (part < 0 && argc > 3) part = get_devname_number(argv[3], nullptr, nullptr);
    }
    // An LDM word names a volume, never a partition.
    if (ldm_kind(v) >= 0) part = -1;
    if (const char *have = qrydrive(0, d)) {
        std::string shown = devname_text(have);
        error("ERROR: %s is already mountting on %s.\n", d, shown.c_str());
        return EX_INVNAM;
    }
    std::string target;
    // Part 0 is the whole disk: disk 2 gives "\Device\Harddisk2\DR2" with part 0 and
    // "\Device\Harddisk2\Partition1" with part 1. A plain disk word without a partition goes to
    // volume_target, which has no path for it, and ends as undefined.
    if (part >= 0) {
        char b[96];
        if (part == 0)
            snprintf(b, sizeof b, "\\Device\\Harddisk%d\\DR%d", disk, disk);
        else
            snprintf(b, sizeof b, "\\Device\\Harddisk%d\\Partition%d", disk, part);
        target = b;
    } else {
        target = volume_target(v, nullptr);
        if (target.empty()) {
            error("ERROR: %s: is undefined on the system.\n", v);
            return EX_INVNAM;
        }
    }
    // A target is given to one drive only. Both texts are copied first because the message needs
    // them together.
    if (const char *on = phtoldrive(target.c_str())) {
        std::string where = on, shown = devname_text(target.c_str());
        error("ERROR: %s is already mountting on %s.\n", shown.c_str(), where.c_str());
        return EX_INVNAM;
    }
    // Here 0 is the failure. It runs before the definition, so there is nothing to undo yet.
    if (part >= 0 && !setioctl(("\\\\.\\PhysicalDrive" + std::to_string(disk)).c_str(), 2)) {
        error("ERROR: Could not import Harddisk%d.\n", disk);
        return EX_INVNAM;
    }
    // The target is already an NT path, and DDD_RAW_TARGET_PATH makes the system take it as it
    // stands instead of converting it from a DOS path.
    if (!define_dosdev(DDD_RAW_TARGET_PATH, d, target.c_str())) {
        err_set_sys("ctlmain", __LINE__, "#DefineDosDevice", "mntdrive");
        err_report_clear();
        return EX_INVNAM;
    }
    // The definition can succeed for a target that cannot be used, so the drive is queried again
    // and the definition taken back if that fails. The next step undoes it in the same way.
    if (!qrydrive(1, d)) {
        error("ERROR: %s Could not mount as Harddisk or Filesystem.\n", d);
        define_dosdev(DDD_REMOVE_DEFINITION, d, nullptr);
        return EX_INVNAM;
    }
    // For volumes only, and only an answer of 1 is accepted. USE_MOUNTVOL_P in the environment,
    // with any value, skips the step.
    if (part < 0 && !getenv("USE_MOUNTVOL_P") && setioctl((std::string(DEV) + d).c_str(), 4) != 1) {
        error("ERROR: Couldn't be purging [%s] drive as new device.\n", d);
        define_dosdev(DDD_REMOVE_DEFINITION, d, nullptr);
        return EX_INVNAM;
    }
    ctl_say(stdout, "%s <+> %s\n", d, devname_text(target.c_str()));
    return 0;
}
