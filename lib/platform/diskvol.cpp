// Disk and volume services (see diskvol.h).
#include "platform/diskvol.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errrec.h"
#include "platform/hostdev.h"
#include "platform/klivdg.h"

namespace {

const char MODULE[] = "sklivwin";
// Four characters once unescaped; strip() and the length check in finddosdev() count on that.
const char DEV_PREFIX[] = "\\\\.\\";
constexpr size_t VOLUME_NAME_MAX = 127;   // longer volume names are skipped, never cut

// Callers that find a failure without a system call set errno first. __LINE__ is the same for
// every caller, so call and op are what tell failures apart.
void report(const char *call, const char *op) {
    err_set_sys(MODULE, __LINE__, call, "%s", op);
    err_report_clear();
}

// Null becomes an empty string, and a name without the prefix comes back unchanged.
std::string strip(const char *name) {
    std::string s = name ? name : "";
    if (s.rfind(DEV_PREFIX, 0) == 0) s.erase(0, 4);
    return s;
}

// A drive pattern matches a mount directory at or below it.
bool under(const std::string &dir, const std::string &pattern) {
    // "/mnt/" is cut to "/mnt", which matches "/mnt" and "/mnt/a" but not "/mnt2", because the
    // next character must be '/'.
    std::string p = pattern;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The root needs its own case: the test below would look for a second '/' right after the
    // first and miss "/mnt".
    if (p == "/") return true;
    return dir == p || (dir.size() > p.size() && dir.compare(0, p.size(), p) == 0 && dir[p.size()] == '/');
}

// The device names in the order the walker gives them: the physical drives,
// the drives, the volumes.
std::vector<std::string> dosdev_names() {
    // The list is rebuilt for each finddosdev() call, whose cursor is an index into it, so the
    // order must stay the same between calls.
    std::vector<std::string> v;
    const auto &objs = hn_objects();
    for (const hn_obj_t &o : objs)
        if (o.kind == HN_DISK) v.push_back("PhysicalDrive" + std::to_string(o.disk));
    for (const hn_mount_t &m : hn_mounts()) v.push_back(m.dir);
    for (size_t i = 0; i < objs.size(); i++) {
        std::string n = hn_volume_name((int)i);
        if (n.empty()) continue;
        if (n.size() > VOLUME_NAME_MAX) {
            log_printf("The volume name of %s is longer than %d characters: skipped.\n", objs[i].dev.c_str(),
                       (int)VOLUME_NAME_MAX);
            continue;
        }
        v.push_back(n);
    }
    return v;
}

bool is_drive(const std::string &n) { return !n.empty() && n[0] == '/'; }

}  // namespace

// Reads the first run of digits in name, or returns -1 with rest and last null. rest points into
// the caller's string; last points to a static buffer that the next call asking for last
// overwrites.
int get_devname_number(const char *name, const char **rest, const char **last) {
    static char lastbuf[104];
    char copy[101];
    // Only the first 100 characters are searched for the number.
    snprintf(copy, sizeof copy, "%s", name ? name : "");
    const char *p = copy;
    while (*p && !isdigit((unsigned char)*p)) p++;
    if (rest) *rest = nullptr;
    if (last) *last = nullptr;
    if (!*p) return -1;
    const char *q = p;
    long n = 0;
    while (isdigit((unsigned char)*q)) {
        // Stops adding digits at nine significant ones, so the result is at most 999999999 and
        // fits an int; the remaining digits are still skipped, so rest starts after them.
        if (n < 100000000) n = n * 10 + (*q - '0');
        q++;
    }
    size_t cut = (size_t)(q - copy);
    // The copy has the same offsets as name, so cut is valid in both.
    if (rest) *rest = name[cut] ? name + cut : nullptr;
    copy[cut] = '\0';
    if (last) {
        // The copy now ends after the digits, so "\Device\Harddisk3\Partition2" leaves "Harddisk3"
        // as last.
        const char *b = strrchr(copy, '\\');
        snprintf(lastbuf, sizeof lastbuf, "%s", b ? b + 1 : copy);
        *last = lastbuf;
    }
    return (int)n;
}

// "\Device\Harddisk3\Partition2" becomes "Harddisk3 Partition2"; the other forms end in a space.
// The text is in a static buffer that the next call overwrites.
const char *devname_text(const char *name) {
    static char buf[600];
    const char *rest = nullptr, *last = nullptr;
    if (get_devname_number(name, &rest, &last) < 0) {
        snprintf(buf, sizeof buf, "%s ", name);
        return buf;
    }
    // Copied before the second get_devname_number() call, which reuses the buffer last points to.
    std::string head = std::string(last) + " ";
    const char *rlast = nullptr;
    if (rest && strncmp(rest, "\\Partition", 10) == 0 && get_devname_number(rest, nullptr, &rlast) >= 0) {
        snprintf(buf, sizeof buf, "%s%s", head.c_str(), rlast);
    } else if (strncmp(name, "\\Device\\", 8) == 0) {
        snprintf(buf, sizeof buf, "%s ", name + 8);
    } else {
        snprintf(buf, sizeof buf, "%s", head.c_str());
    }
    return buf;
}

// A mount directory is tried first, then a device name; m stays -1 for the latter. A missing
// device is reported and gives 0.
int setioctl(const char *path, int op) {
    std::string n = strip(path);
    int m = hn_mount_at(n.c_str());
    int obj = m >= 0 ? hn_mounts()[(size_t)m].obj : hn_find(n.c_str());
    if (obj < 0) {
        errno = ENOENT;
        report("#CreateFile", "setioctl");
        return 0;
    }
    int r = hn_control(op, obj, m);
    if (r == HN_NO_DEVICE) {
        report("#CreateFile", "setioctl");
        return 0;
    }
    // Operation 7 gives 0 whatever its control result was. For the others 0 and -1 are reported
    // but still returned, so a caller can see -1.
    if (op == 7) return 0;
    if (r == 0 || r == -1) report("#DeviceIoControl", "setioctl");
    return r;
}

// The first argument is unused; a drive exists when it is a mount directory.
int drive_exists(int, const char *drive) { return drive && hn_mount_at(drive) >= 0 ? 1 : 0; }

// Null means no such drive or no NT path for it. The text is in a static buffer, cut at 255
// characters.
const char *qrydrive(int fixed_only, const char *drive) {
    static char buf[256];
    if (!drive_exists(fixed_only, drive)) return nullptr;
    int m = hn_mount_at(drive);
    std::string nt = hn_ntpath(hn_mounts()[(size_t)m].obj);
    if (nt.empty()) return nullptr;
    snprintf(buf, sizeof buf, "%s", nt.c_str());
    return buf;
}

// The root directory takes the place of the Windows drive.
const char *getwindrv() {
    if (hn_mount_at("/") >= 0) return "/";
    errno = ENOENT;
    report("#Get_WindowsDirectory", "getwindrv");
    return nullptr;
}

// If a device is mounted in several places, the first in the mount table wins. Mounts with no
// object behind them are passed over.
const char *phtoldrive(const char *ntpath) {
    static std::string out;
    for (const hn_mount_t &m : hn_mounts())
        if (m.obj >= 0 && hn_ntpath(m.obj) == ntpath) {
            out = m.dir;
            return out.c_str();
        }
    return nullptr;
}

// A port counts as present when at least one unit sits on it.
int setinqinfo(int, int port) {
    for (const hn_lun_t &l : hn_luns())
        if (l.host == port) return 1;
    return 0;
}

// The result points into the hn_luns() table and isn't a copy. iid is written only on a hit.
const hn_lun_t *scsi_find_lun(int verbose, int port, int path, int target, int lun, int *iid) {
    if (!setinqinfo(verbose, port)) return nullptr;
    for (const hn_lun_t &l : hn_luns())
        if (l.host == port && l.channel == path && l.target == target && l.lun == lun) {
            if (iid) *iid = l.iid;
            return &l;
        }
    return nullptr;
}

// Null cur starts the walk; otherwise it must be a pointer from this table, since it is found by
// address. An unknown one runs off the end and gives null. bus is output only.
const hn_lun_t *scsi_next_lun(int port, int *bus, const hn_lun_t *cur, int *iid) {
    const auto &luns = hn_luns();
    size_t i = 0;
    if (cur) {
        while (i < luns.size() && &luns[i] != cur) i++;
        i++;
    }
    for (; i < luns.size(); i++)
        if (luns[i].host == port) {
            if (bus) *bus = luns[i].channel;
            if (iid) *iid = luns[i].iid;
            return &luns[i];
        }
    return nullptr;
}

// Callers must tell two failures apart: SCPORT_NODRIVE for no such drive, null for a drive without
// a SCSI host. verbose silences only the first. The address is static and overwritten by the next
// success.
const scsi_address_t *getscport(int verbose, int drive) {
    static scsi_address_t a;
    const hostdev_ent_t *e = hostdev_at(drive);
    if (!e) {
        if (verbose) {
            errno = ENOENT;
            report("#CreateFile", "getscport");
        }
        return SCPORT_NODRIVE;
    }
    if (e->host < 0) {
        errno = ENOTTY;
        report("#DeviceIoControl", "getscport");
        return nullptr;
    }
    a = scsi_address_t{(int)sizeof a, e->host, e->channel, e->target, e->lun};
    return &a;
}

const volinfo_t *getvolfmt(int verbose, const char *drive) {
    static volinfo_t v;
    int m = drive ? hn_mount_at(drive) : -1;
    if (m < 0) {
        if (verbose) {
            errno = ENOENT;
            report("#GetVolumeInformation", "getvolfmt");
        }
        return nullptr;
    }
    const hn_mount_t &x = hn_mounts()[(size_t)m];
    v = volinfo_t{};
    // A mount without an object is still described, with an empty label.
    std::string label = x.obj >= 0 ? hn_objects()[(size_t)x.obj].label : "";
    snprintf(v.name, sizeof v.name, "%s", label.c_str());
    snprintf(v.fsname, sizeof v.fsname, "%s", x.fstype.c_str());
    v.serial = (uint32_t)x.devno;
    return &v;
}

void load_mount_points() { hn_mounts(); }
void free_mount_points() { hn_drop(); }

// Null starts the walk. The position is looked up again from the directory name, so if cur is no
// longer mounted the walk ends.
const char *mntpt_next(const char *cur) {
    const auto &ms = hn_mounts();
    size_t i = 0;
    if (cur) {
        int at = hn_mount_at(cur);
        if (at < 0) return nullptr;
        i = (size_t)at + 1;
    }
    return i < ms.size() ? ms[i].dir.c_str() : nullptr;
}

// A mount whose volume has no name gives null, as does a directory that is no mount.
const char *mntpt_volume(const char *dir) {
    static std::string out;
    int m = hn_mount_at(dir);
    if (m < 0) return nullptr;
    out = hn_volume_name(hn_mounts()[(size_t)m].obj);
    return out.empty() ? nullptr : out.c_str();
}

// Returns 1 when the mount or unmount worked, else 0. Only the two flag values tested below do
// anything.
int define_dosdev(int flags, const char *name, const char *target) {
    // "/mnt/" becomes "/mnt", while "/" keeps its single slash.
    std::string dir = strip(name);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir[0] != '/') return 0;
    std::string what;
    int rc;
    if (flags == DDD_RAW_TARGET_PATH) {
        int obj = -1;
        const auto &objs = hn_objects();
        // The first object whose NT path equals target is taken.
        for (size_t i = 0; i < objs.size() && obj < 0; i++)
            if (target && hn_ntpath((int)i) == target) obj = (int)i;
        if (obj < 0) {
            log_printf("ERROR: could not find the Volume{guid} from %s.\n", target ? target : "");
            return 0;
        }
        // This text is only for the messages below; hn_mount() does the work.
        what = "mount " + objs[(size_t)obj].dev + " " + dir;
        rc = hn_mount(dir.c_str(), obj);
    } else if (flags == DDD_REMOVE_DEFINITION) {
        what = "umount " + dir;
        rc = hn_unmount(dir.c_str());
    } else {
        return 0;
    }
    if (rc == 0) return 1;
    // Logging may change errno, so it is kept and put back for report().
    int e = errno;
    log_printf("ERROR: 'system(%s)' faiied with rc = [0x%08d].\n", what.c_str(), e);
    errno = e;
    report("system()", what.c_str());
    return 0;
}

// Returns the length without the terminator. A path that doesn't fit gives 0 and leaves buf alone;
// it is never cut.
int query_dosdev_path(const char *name, char *buf, int size) {
    std::string nt = hn_ntpath(hn_find(name));
    if (nt.empty() || size <= 0 || nt.size() >= (size_t)size) return 0;
    memcpy(buf, nt.c_str(), nt.size() + 1);
    return (int)nt.size();
}

// Start with cursor 0. A hit leaves it one past the name found; the end leaves it at the list
// size, so further calls keep returning 0.
int finddosdev(int *cursor, const char *pattern, char *out, int size) {
    std::vector<std::string> names = dosdev_names();
    std::string pat = pattern ? pattern : "";
    bool drive_pat = is_drive(pat), all = pat == "LETALL";
    for (size_t i = (size_t)(*cursor < 0 ? 0 : *cursor); i < names.size(); i++) {
        const std::string &n = names[i];
        // A drive pattern takes mounts at or below it and "LETALL" takes all mounts. Anything else
        // is a plain prefix, so "PhysicalDrive1" also matches "PhysicalDrive10".
        bool hit = drive_pat ? is_drive(n) && under(n, pat) : all ? is_drive(n) : n.compare(0, pat.size(), pat) == 0;
        // The 4 is the device prefix; >= leaves room for the terminator.
        if (!hit || n.size() + 4 >= (size_t)size) continue;
        snprintf(out, (size_t)size, "%s%s", DEV_PREFIX, n.c_str());
        *cursor = (int)i + 1;
        return 1;
    }
    *cursor = (int)names.size();
    return 0;
}

// The cursor counts objects here, not names, so it can't be shared with finddosdev(). vol must
// hold 512 characters and nt 256.
int findLDMobj(int *cursor, const char *prefix, const char *last, char *vol, char *nt) {
    const auto &objs = hn_objects();
    for (size_t i = (size_t)(*cursor < 0 ? 0 : *cursor); i < objs.size(); i++) {
        if (objs[i].kind != HN_DM && objs[i].kind != HN_MD) continue;
        std::string p = hn_ntpath((int)i);
        bool hit;
        if (!last) {
            hit = p == prefix;
        } else {
            size_t b = p.rfind('\\');
            // The compared tail starts at the last backslash, so last must include it, as in
            // "\Stripe3".
            hit = p.rfind(prefix, 0) == 0 && b != std::string::npos && p.compare(b, std::string::npos, last) == 0;
        }
        if (!hit) continue;
        snprintf(vol, 512, "%s%s", DEV_PREFIX, objs[i].dev.c_str());
        snprintf(nt, 256, "%s", p.c_str());
        *cursor = (int)i + 1;
        return 1;
    }
    *cursor = (int)objs.size();
    return 0;
}

// One disk gives "Harddisk2"; a volume on three disks starting with disk 2 gives "Harddisk2[3]",
// the bracket being the disk count.
const char *volume_disk_text(const char *path) {
    static char buf[48];
    std::vector<int> ext = hn_extents(hn_find(strip(path).c_str()));
    if (ext.empty()) return "Unknown";
    if (ext.size() >= 2)
        snprintf(buf, sizeof buf, "%s%d[%d]", "Harddisk", ext[0], (int)ext.size());
    else
        snprintf(buf, sizeof buf, "%s%d", "Harddisk", ext[0]);
    return buf;
}
