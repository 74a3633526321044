// The host's device namespace (see hostns.h).
#include "platform/hostns.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

#include "platform/hostdev.h"
#include "platform/klivdg.h"
#include "platform/scsiexec.h"
#include "platform/simdev.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"

namespace {

// Builds a picture of the host's disks, partitions, dm and md volumes, mounts and SCSI units, and
// answers lookups and volume operations from it. load fills one shared set of lists, either from
// sysfs, mountinfo and libblkid or from the simulator's tree, and the public accessors call it
// first. Objects refer to one another by their index in the object list, so an index from hn_find
// or hn_mount_of means nothing after the lists are read again. Mounting and unmounting drop the
// lists, and callers must look their objects up anew.
constexpr size_t MOUNT_DIR_MAX = 255;   // longer mount directories are skipped, never cut

// The members of an object and the obj of a mount are indexes into objs. The lists are therefore
// replaced together, and objs must not be sorted or thinned out once indexes have been handed out.
struct ns_t {
    bool loaded = false;
    std::vector<hn_obj_t> objs;
    std::vector<hn_mount_t> mounts;
    std::vector<hn_lun_t> luns;
};

ns_t &ns() {
    static ns_t n;
    return n;
}

std::string sys(const std::string &rel) { return std::string(hostdev_sysroot()) + rel; }

// stat follows links, so a link whose target is gone counts as absent.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The number at the end of a kernel name ("md127" 127, "dm-3" 3); -1 none.
int trailing_number(const std::string &s) {
    size_t i = s.size();
    while (i > 0 && isdigit((unsigned char)s[i - 1])) i--;
    // Refuses a name without a number at its end, and more than six digits, which keeps atoi
    // within range. For "md127" i stops at 2, leaving three digits.
    if (i == s.size() || s.size() - i > 6) return -1;
    return atoi(s.c_str() + i);
}

// Turns the "8:16" of a sysfs dev file into a device number. 0 means unknown, and code that
// compares device numbers has to rule it out first.
dev_t devno_of(const std::string &classdir) {
    std::string t;
    unsigned ma, mi;
    if (!hostdev_read_text(classdir + "/dev", t) || sscanf(t.c_str(), "%u:%u", &ma, &mi) != 2) return 0;
    return makedev(ma, mi);
}

// A dm device is striped when its table holds a striped target.
int dm_layout(const hn_obj_t &o) {
    int fd = open("/dev/mapper/control", O_RDWR | O_CLOEXEC);
    // Without access to device mapper the volume is simply taken as linear; the layout is not
    // worth failing the whole listing for.
    if (fd < 0) return HN_LINEAR;
    // The kernel's structures are laid over this buffer, and their 64-bit fields need the
    // alignment.
    alignas(8) char buf[16384] = {};
    auto *io = reinterpret_cast<dm_ioctl *>(buf);
    io->version[0] = DM_VERSION_MAJOR;
    io->version[1] = DM_VERSION_MINOR;
    io->version[2] = DM_VERSION_PATCHLEVEL;
    // The kernel is told the size of the whole buffer, header included, because it writes its
    // answer into the same memory after the header.
    io->data_size = sizeof buf;
    io->data_start = sizeof *io;
    // The volume is chosen by device number, so the name and uuid fields stay empty.
    io->dev = o.devno;
    io->flags = DM_STATUS_TABLE_FLAG;
    int layout = HN_LINEAR;
    if (ioctl(fd, DM_TABLE_STATUS, io) == 0) {
        size_t at = io->data_start;
        for (uint32_t i = 0; i < io->target_count && at + sizeof(dm_target_spec) <= sizeof buf; i++) {
            auto *t = reinterpret_cast<dm_target_spec *>(buf + at);
            if (strncmp(t->target_type, "striped", DM_MAX_TYPE_NAME) == 0) layout = HN_STRIPED;
            if (t->next == 0) break;
            at += t->next;
        }
    }
    close(fd);
    return layout;
}

// libblkid, loaded the first time a file system is probed: a command that
// never looks at the host's volumes does not map it at start.
struct blkid_api_t {
    bool ok = false;
    decltype(&blkid_new_probe_from_filename) new_probe = nullptr;
    decltype(&blkid_probe_enable_superblocks) enable_superblocks = nullptr;
    decltype(&blkid_probe_set_superblocks_flags) set_superblocks_flags = nullptr;
    decltype(&blkid_do_safeprobe) do_safeprobe = nullptr;
    decltype(&blkid_probe_lookup_value) lookup_value = nullptr;
    decltype(&blkid_free_probe) free_probe = nullptr;
};

// The static initializer runs once, so a library that is not installed is not searched for again
// at each device. The handle is never closed, because the function pointers stay in use until the
// process ends.
const blkid_api_t &blkid_api() {
    static const blkid_api_t api = [] {
        blkid_api_t a;
        void *h = dlopen("libblkid.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!h) return a;
        // The type of each pointer is taken from the field it is stored in, which in turn comes
        // from the libblkid header, so only the name has to be kept right by hand.
        auto sym = [h](auto &f, const char *name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, name));
            return f != nullptr;
        };
        // The && chain stops at the first missing symbol, so ok means that every pointer is set,
        // and probe_fs needs no other test.
        a.ok = sym(a.new_probe, "blkid_new_probe_from_filename") &&
               sym(a.enable_superblocks, "blkid_probe_enable_superblocks") &&
               sym(a.set_superblocks_flags, "blkid_probe_set_superblocks_flags") &&
               sym(a.do_safeprobe, "blkid_do_safeprobe") && sym(a.lookup_value, "blkid_probe_lookup_value") &&
               sym(a.free_probe, "blkid_free_probe");
        return a;
    }();
    return api;
}

// The file system of a device by libblkid (nothing when it cannot be read).
void probe_fs(hn_obj_t &o) {
    const blkid_api_t &b = blkid_api();
    if (!b.ok) return;
    blkid_probe pr = b.new_probe(o.dev.c_str());
    if (!pr) return;
    // What to look for has to be set up before the probe runs.
    b.enable_superblocks(pr, 1);
    b.set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    // Zero means one clear answer. When nothing is found, or several signatures contradict one
    // another, the fields stay empty.
    if (b.do_safeprobe(pr) == 0) {
        const char *v = nullptr;
        // The value belongs to the probe, so it is copied into the object before the probe is
        // freed below.
        if (b.lookup_value(pr, "TYPE", &v, nullptr) == 0 && v) o.fstype = v;
        if (b.lookup_value(pr, "LABEL", &v, nullptr) == 0 && v) o.label = v;
        if (b.lookup_value(pr, "UUID", &v, nullptr) == 0 && v) o.uuid = v;
    }
    b.free_probe(pr);
}

// Works in a fixed order: disks with their partitions, then dm and md volumes, then the links
// between them, then file systems, and mounts last, since each step uses indexes or fields set by
// an earlier one. With probe false no device is opened for its table or file system.
void read_host_ns(std::vector<hn_obj_t> &objs, std::vector<hn_mount_t> &mounts, bool probe) {
    objs.clear();
    mounts.clear();
    std::map<std::string, int> by_kname;
    int n = hostdev_count();
    for (int i = 0; i < n; i++) {
        const hostdev_ent_t *e = hostdev_at(i);
        std::string path = e->path, kname = path.substr(path.rfind('/') + 1);
        hn_obj_t d;
        d.kind = HN_DISK;
        d.disk = d.number = i;
        d.dev = path;
        // A disk known only by its generic node has no entry here, so it gets device number 0 and
        // no partitions.
        std::string cls = sys("/class/block/" + kname);
        d.devno = devno_of(cls);
        // The size before push_back is the index the object is about to get.
        by_kname[kname] = (int)objs.size();
        objs.push_back(d);
        for (const std::string &sub : hostdev_dir_names(cls)) {
            std::string pnum;
            // The directory of a disk holds other subdirectories too, such as queue; the partition
            // file marks the real partitions and holds their number.
            if (!hostdev_read_text(cls + "/" + sub + "/partition", pnum)) continue;
            hn_obj_t p;
            p.kind = HN_PART;
            p.disk = i;
            p.number = atoi(pnum.c_str());
            p.dev = "/dev/" + sub;
            p.devno = devno_of(cls + "/" + sub);
            by_kname[sub] = (int)objs.size();
            objs.push_back(p);
        }
    }
    std::vector<std::pair<int, std::string>> vols;
    for (const std::string &name : hostdev_dir_names(sys("/block"))) {
        bool dm = name.rfind("dm-", 0) == 0, md = name.rfind("md", 0) == 0;
        int k = trailing_number(name);
        if ((!dm && !md) || k < 0) continue;
        hn_obj_t v;
        v.kind = dm ? HN_DM : HN_MD;
        v.number = k;
        v.dev = "/dev/" + name;
        v.devno = devno_of(sys("/block/" + name));
        // An md device counts as RAID whatever its level. Reading a dm table means opening the
        // control node, so without probing a dm volume is reported as linear.
        v.layout = md ? HN_RAID : (probe ? dm_layout(v) : HN_LINEAR);
        by_kname[name] = (int)objs.size();
        vols.emplace_back((int)objs.size(), name);
        objs.push_back(v);
    }
    // Needs a pass of its own: dm-0 may lie on dm-1 or md0, which were not yet in by_kname when
    // dm-0 was added.
    for (auto &[idx, name] : vols)
        for (const std::string &slave : hostdev_dir_names(sys("/block/" + name + "/slaves"))) {
            auto it = by_kname.find(slave);
            // Underlying devices that are not in the list, such as loop devices, are left out of
            // the members.
            if (it != by_kname.end() && it->second != idx) objs[(size_t)idx].members.push_back(it->second);
        }
    if (probe)
        for (hn_obj_t &o : objs) probe_fs(o);
    std::string text;
    {
        std::string path = std::string(hostdev_procroot()) + "/self/mountinfo";
        FILE *f = fopen(path.c_str(), "re");
        if (f) {
            // Read to the end in pieces, because the size of a proc file is not known beforehand
            // and the mount table easily outgrows what hostdev_read_text takes.
            char buf[8192];
            size_t got;
            while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
            fclose(f);
        }
    }
    for (const hn_mountinfo_t &m : hn_parse_mountinfo(text)) {
        if (m.major == 0 || m.root != "/") continue;   // not a block device, or a part of a file system bound elsewhere
        char blk[64];
        // Despite its look this is a path below the sysfs root: 8:1 is looked up as
        // /sys/dev/block/8:1.
        snprintf(blk, sizeof blk, "/dev/block/%u:%u", m.major, m.minor);
        if (!exists(sys(blk))) continue;
        if (m.dir.size() > MOUNT_DIR_MAX) {
            log_printf("The mount directory of %u:%u is longer than %d characters: skipped.\n", m.major, m.minor,
                       (int)MOUNT_DIR_MAX);
            continue;
        }
        hn_mount_t x;
        x.dir = m.dir;
        x.fstype = m.fstype;
        x.ro = m.ro;
        x.devno = makedev(m.major, m.minor);
        // Device number 0 means unknown and must not match. A mount whose device is not listed is
        // still kept, without an object.
        for (size_t i = 0; i < objs.size(); i++)
            if (objs[i].devno && objs[i].devno == x.devno) x.obj = (int)i;
        // The kernel's own word on the type fills the gap when probing was off or found nothing.
        if (x.obj >= 0 && objs[(size_t)x.obj].fstype.empty()) objs[(size_t)x.obj].fstype = x.fstype;
        mounts.push_back(x);
    }
}

// Lists SCSI units of every type, not just the disks that get a drive number.
void read_host_luns(std::vector<hn_lun_t> &luns) {
    luns.clear();
    for (const std::string &name : hostdev_dir_names(sys("/class/scsi_device"))) {
        hn_lun_t l;
        if (sscanf(name.c_str(), "%d:%d:%d:%d", &l.host, &l.channel, &l.target, &l.lun) != 4) continue;
        std::string dev = sys("/class/scsi_device/" + name + "/device"), t;
        // hostdev_read_text cut the trailing blanks, so the field is padded to its full eight
        // columns again: "ATA" becomes "ATA" and five blanks.
        if (hostdev_read_text(dev + "/vendor", t)) snprintf(l.vendor, sizeof l.vendor, "%-8.8s", t.c_str());
        if (hostdev_read_text(dev + "/model", t)) snprintf(l.product, sizeof l.product, "%-16.16s", t.c_str());
        l.claimed = exists(dev + "/driver");
        char h[48];
        snprintf(h, sizeof h, "/class/scsi_host/host%d/this_id", l.host);
        if (hostdev_read_text(sys(h), t)) {
            int id = atoi(t.c_str());
            // A host without an id of its own reports a negative number; that and anything too
            // large for one byte become 255.
            l.iid = id < 0 || id > 255 ? 255 : id;
        }
        luns.push_back(l);
    }
}

void read_sim(ns_t &n) {
    std::vector<simdev_obj_t> t;
    if (simdev_tree(t) < 0) return;
    // Maps a place in the simulator's tree to an index in objs. The two differ as soon as one
    // entry is passed over, and -1 marks such an entry.
    std::vector<int> index(t.size(), -1);
    int disks = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const simdev_obj_t &s = t[i];
        hn_obj_t o;
        // The kind is copied as a plain number, so the SIMDEV_OBJ and HN constants must keep the
        // same values.
        o.kind = s.kind;
        o.number = s.number;
        o.layout = s.layout;
        o.dev = s.name;
        o.fstype = s.fstype, o.label = s.label, o.uuid = s.uuid;
        o.busy = s.flags & SIMDEV_O_BUSY;
        if (s.kind == SIMDEV_OBJ_DISK) {
            // Counts disks in tree order, as load_sim does, so PhysicalDrive<N> means the same
            // disk in both lists.
            o.disk = o.number = disks++;
            if (!(s.flags & SIMDEV_O_NOADDR)) {
                hn_lun_t l;
                l.host = s.host, l.channel = s.channel, l.target = s.target, l.lun = s.lun;
                l.iid = s.iid;
                l.claimed = s.flags & SIMDEV_O_CLAIMED;
                snprintf(l.vendor, sizeof l.vendor, "%-8.8s", s.vendor);
                snprintf(l.product, sizeof l.product, "%-16.16s", s.product);
                n.luns.push_back(l);
            }
        } else if (s.kind != SIMDEV_OBJ_PART && s.kind != SIMDEV_OBJ_DM && s.kind != SIMDEV_OBJ_MD) {
            continue;
        }
        index[i] = (int)n.objs.size();
        n.objs.push_back(o);
    }
    // A second pass, because a member may stand later in the tree than the object that names it.
    for (size_t i = 0; i < t.size(); i++) {
        if (index[i] < 0) continue;
        hn_obj_t &o = n.objs[(size_t)index[i]];
        for (uint16_t m : t[i].members)
            if (m < t.size() && index[m] >= 0 && index[m] != index[i]) o.members.push_back(index[m]);
        // The simulator gives a partition its disk as a member. Here that becomes the disk field
        // and the list is emptied, so a simulated partition has the same shape as a real one.
        if (o.kind == HN_PART && !o.members.empty()) {
            o.disk = n.objs[(size_t)o.members[0]].disk;
            o.members.clear();
        }
        if (t[i].mountdir[0]) {
            hn_mount_t x;
            x.dir = t[i].mountdir;
            x.obj = index[i];
            x.fstype = t[i].fstype;
            x.ro = t[i].flags & SIMDEV_O_RO;
            x.busy = o.busy;
            n.mounts.push_back(x);
        }
    }
    // Only the units are sorted. The objects stay in tree order, since members and mounts already
    // hold their indexes.
    std::sort(n.luns.begin(), n.luns.end(), [](const hn_lun_t &a, const hn_lun_t &b) {
        if (a.host != b.host) return a.host < b.host;
        if (a.channel != b.channel) return a.channel < b.channel;
        if (a.target != b.target) return a.target < b.target;
        return a.lun < b.lun;
    });
}

void load() {
    ns_t &n = ns();
    if (n.loaded) return;
    // read_sim appends to the lists, so a reload has to start from empty ones.
    n = ns_t{};
    if (scsi_sim_used()) {
        read_sim(n);
    } else {
        read_host_ns(n.objs, n.mounts, true);
        read_host_luns(n.luns);
    }
    n.loaded = true;
}

std::string strip_prefix(const char *name) {
    std::string s = name ? name : "";
    if (s.rfind("\\\\.\\", 0) == 0) s.erase(0, 4);
    return s;
}

// Stops at one character so that the root directory "/" stays whole.
std::string no_trailing_slash(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

// Walks down through the members until it meets disks or partitions and adds the disk number of
// each. An md0 built from partitions of disks 0 and 1 gives 0, 1, and so does a dm volume on top
// of it. A disk reached twice is listed twice, and the depth limit ends the walk should members
// form a loop. It reads ns() directly, so the lists must be loaded beforehand.
void extents_of(int obj, std::vector<int> &out, int depth) {
    const auto &o = ns().objs;
    if (obj < 0 || obj >= (int)o.size() || depth > 16) return;
    const hn_obj_t &x = o[(size_t)obj];
    if (x.kind == HN_DISK || x.kind == HN_PART) {
        if (x.disk >= 0) out.push_back(x.disk);
        return;
    }
    for (int m : x.members) extents_of(m, out, depth + 1);
}

// ---- in use: what other processes hold ----

// Whether a process other than this one has a file of one of the file
// systems fs open (or its working or root directory there), or one of the
// block devices blk open.
bool held_by_others(const std::set<dev_t> &fs, const std::set<dev_t> &blk) {
    const std::string proc = hostdev_procroot();
    const std::string self = std::to_string(getpid());
    // The links below /proc/<pid> lead stat to the open file itself. A block node is recognised by
    // the device it stands for (st_rdev), any other file by the file system it lies on (st_dev).
    auto hit = [&](const std::string &path) {
        struct stat st;
        // A process may end while it is being looked at; a link that cannot be followed counts as
        // not holding anything.
        if (stat(path.c_str(), &st) != 0) return false;
        if (S_ISBLK(st.st_mode) && blk.count(st.st_rdev)) return true;
        return fs.count(st.st_dev) != 0;
    };
    for (const std::string &pid : hostdev_dir_names(proc)) {
        // Only the all-digit names in /proc are processes. This process is left out so that its
        // own descriptors do not make a volume look busy.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::string dir = proc + "/" + pid;
        if (hit(dir + "/cwd") || hit(dir + "/root")) return true;
        for (const std::string &fd : hostdev_dir_names(dir + "/fd"))
            if (hit(dir + "/fd/" + fd)) return true;
    }
    return false;
}

// Writes the node's dirty pages out first and only then has the kernel drop its cached buffers.
// The errno of the failing step survives the close.
int flush_node(const std::string &dev) {
    int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = fsync(fd);
    if (rc == 0) rc = ioctl(fd, BLKFLSBUF, 0);
    int e = errno;
    close(fd);
    errno = e;
    return rc;
}

// Returns 1 for done and 0 for refused or failed; HN_NO_DEVICE means that the node cannot be
// opened. Operation 5 adds -1 for a volume in use, and operation 6 adds 2 for one that was in use
// or read-only.
int host_control(int op, const hn_obj_t &o, const hn_mount_t *m) {
    int fd = open(o.dev.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HN_NO_DEVICE;
    close(fd);
    if (op == 7) return 0;
    if (op == 4) return 1;
    if (op == 2 || op == 3) {
        if (o.kind != HN_DISK) return 0;
        if (op == 2) {
            int dfd = open(o.dev.c_str(), O_RDONLY | O_CLOEXEC);
            if (dfd < 0) return 0;
            int rc = ioctl(dfd, BLKRRPART, 0);
            int e = errno;
            close(dfd);
            errno = e;
            // EBUSY counts as success, because a partition in use only puts the re-reading off.
            return rc == 0 || e == EBUSY ? 1 : 0;
        }
        const hostdev_ent_t *e = hostdev_at(o.disk);
        // A rescan goes to the SCSI host of the disk, so a disk without an address has nothing to
        // scan.
        if (!e || e->host < 0) return 0;
        char path[64];
        snprintf(path, sizeof path, "/class/scsi_host/host%d/scan", e->host);
        int sfd = open(sys(path).c_str(), O_WRONLY | O_CLOEXEC);
        if (sfd < 0) return 0;
        // The three dashes are wildcards for channel, target and lun, so the whole host is
        // scanned.
        ssize_t w = write(sfd, "- - -", 5);
        close(sfd);
        return w == 5 ? 1 : 0;
    }
    if (op != 1 && op != 5 && op != 6) return 0;
    // For a whole disk operations 1, 5 and 6 do the same thing. Only holders of the disk's own
    // node count; its partitions have device numbers of their own.
    if (o.kind == HN_DISK) {
        if (held_by_others({}, {o.devno})) {
            errno = EBUSY;
            return 0;
        }
        return flush_node(o.dev) == 0 ? 1 : 0;
    }
    // An unmounted volume has no file system to look for, so just the holders of its node are
    // searched.
    bool in_use = held_by_others(m ? std::set<dev_t>{m->devno} : std::set<dev_t>{}, {o.devno});
    if (op == 1) return in_use ? 0 : 1;
    // Operation 5 gives up before anything is flushed, while operation 6 carries on and reports
    // the use at the end.
    if (op == 5 && in_use) return -1;
    int rc = 0;
    if (m) {
        // syncfs takes any descriptor on the file system, and the mount directory is sure to be
        // one.
        int dfd = open(m->dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) return 0;
        rc = syncfs(dfd);
        int e = errno;
        close(dfd);
        errno = e;
    }
    // The file system goes first: its dirty data has to reach the block device before the buffers
    // of the node are flushed.
    if (rc == 0) rc = flush_node(o.dev);
    if (rc != 0) return errno == EROFS && op == 6 ? 2 : 0;
    // The flush worked, but others still hold the volume or it is mounted read-only, which
    // operation 6 tells apart from a plain 1.
    if (op == 6 && (in_use || (m && m->ro))) return 2;
    return 1;
}

}  // namespace

const std::vector<hn_obj_t> &hn_objects() {
    load();
    return ns().objs;
}

const std::vector<hn_mount_t> &hn_mounts() {
    load();
    return ns().mounts;
}

const std::vector<hn_lun_t> &hn_luns() {
    load();
    return ns().luns;
}

// The old lists stay in memory until the next accessor call replaces them, which is when
// references and indexes from earlier calls go stale.
void hn_drop() { ns().loaded = false; }

// Tries the forms in turn: drive number, Volume{uuid}, mount directory, device path. The first two
// are final, so a drive number that matches nothing is not tried as a path.
int hn_find(const char *name) {
    const auto &objs = hn_objects();
    std::string s = strip_prefix(name);
    if (s.empty()) return -1;
    if (strncasecmp(s.c_str(), "PhysicalDrive", 13) == 0) {
        const char *p = s.c_str() + 13;
        if (!*p || strspn(p, "0123456789") != strlen(p) || strlen(p) > 6) return -1;
        int n = atoi(p);
        for (size_t i = 0; i < objs.size(); i++)
            if (objs[i].kind == HN_DISK && objs[i].disk == n) return (int)i;
        return -1;
    }
    if (s.rfind("Volume{", 0) == 0 && s.back() == '}') {
        // Seven characters go before the uuid and one after it: "Volume{ab12}" has 12, so 4 are
        // taken from position 7.
        std::string uuid = s.substr(7, s.size() - 8);
        for (size_t i = 0; i < objs.size(); i++)
            if (!uuid.empty() && objs[i].uuid == uuid) return (int)i;
        return -1;
    }
    int m = hn_mount_at(s.c_str());
    // The result is -1 when the directory is a mount whose device is not among the objects.
    if (m >= 0) return hn_mounts()[(size_t)m].obj;
    for (size_t i = 0; i < objs.size(); i++)
        if (objs[i].dev == s) return (int)i;
    return -1;
}

int hn_mount_at(const char *dir) {
    const auto &ms = hn_mounts();
    std::string d = no_trailing_slash(strip_prefix(dir));
    for (size_t i = 0; i < ms.size(); i++)
        if (ms[i].dir == d) return (int)i;
    return -1;
}

int hn_mount_of(int obj) {
    const auto &ms = hn_mounts();
    // The test on obj keeps -1 from matching a mount that has no object itself.
    for (size_t i = 0; i < ms.size(); i++)
        if (obj >= 0 && ms[i].obj == obj) return (int)i;
    return -1;
}

std::vector<int> hn_extents(int obj) {
    load();
    std::vector<int> v;
    extents_of(obj, v, 0);
    return v;
}

// Builds the name from kind and numbers alone: partition 2 of disk 0 gives
// \Device\Harddisk0\Partition2, and a striped dm-3 gives \Device\HarddiskDmVolumes\dm\Stripe3. A
// partition whose disk is unknown has no name.
std::string hn_ntpath(int obj) {
    const auto &objs = hn_objects();
    if (obj < 0 || obj >= (int)objs.size()) return "";
    const hn_obj_t &o = objs[(size_t)obj];
    char b[96];
    switch (o.kind) {
    case HN_DISK: snprintf(b, sizeof b, "\\Device\\Harddisk%d\\DR%d", o.disk, o.disk); break;
    case HN_PART:
        if (o.disk < 0) return "";
        snprintf(b, sizeof b, "\\Device\\Harddisk%d\\Partition%d", o.disk, o.number);
        break;
    case HN_DM:
        snprintf(b, sizeof b, "\\Device\\HarddiskDmVolumes\\dm\\%s%d", o.layout == HN_STRIPED ? "Stripe" : "Volume",
                 o.number);
        break;
    case HN_MD: snprintf(b, sizeof b, "\\Device\\HarddiskDmVolumes\\md\\Raid%d", o.number); break;
    default: return "";
    }
    return b;
}

// The result can be given back to hn_find, which takes the same form apart. Without a uuid there
// is no such name.
std::string hn_volume_name(int obj) {
    const auto &objs = hn_objects();
    if (obj < 0 || obj >= (int)objs.size() || objs[(size_t)obj].uuid.empty()) return "";
    return "Volume{" + objs[(size_t)obj].uuid + "}";
}

// On a real host this is the device path. A simulated device has no node, so a file is created for
// it below the root drive and its path is returned.
std::string hn_node(int obj) {
    const auto &objs = hn_objects();
    if (obj < 0 || obj >= (int)objs.size()) {
        errno = ENOENT;
        return "";
    }
    const std::string &dev = objs[(size_t)obj].dev;
    if (!scsi_sim_used()) return dev;
    std::string root = get_root_drive();
    // Exactly one slash has to stand at each joint: root "/" and device "sim0" give
    // /KLIVM/simdev/sim0.
    std::string node = (root == "/" ? "" : root) + "/KLIVM/simdev" + (!dev.empty() && dev[0] == '/' ? "" : "/") + dev;
    if (dev.find("/../") != std::string::npos || node.size() >= OSD_PATH_MAX) {
        errno = ENAMETOOLONG;
        return "";
    }
    std::string dir = node.substr(0, node.rfind('/'));
    if (osd_mkdirp_quiet(dir.c_str(), 0700) != 0) return "";
    pt_why_t why;
    int fd = pt_open(node.c_str(), O_WRONLY | O_CREAT, 0600, PT_WRITE | PT_NOLINK, &why);
    if (fd < 0) return "";
    // Only the existence of the file matters here; nothing is written to it.
    close(fd);
    return node;
}

int hn_control(int op, int obj, int mount) {
    const auto &objs = hn_objects();
    const auto &ms = hn_mounts();
    // The caller may name the object, the mount or both. A mount index must be negative or valid,
    // as it is used without a range check.
    if (obj < 0 && mount >= 0) obj = ms[(size_t)mount].obj;
    if (obj < 0 || obj >= (int)objs.size()) {
        errno = ENOENT;
        return HN_NO_DEVICE;
    }
    const hn_obj_t o = objs[(size_t)obj];
    if (mount < 0) mount = hn_mount_of(obj);
    if (scsi_sim_used()) {
        int err = 0, r = 0;
        // A mounted volume is addressed by its directory, any other by its device name.
        std::string target = mount >= 0 ? ms[(size_t)mount].dir : o.dev;
        if (simdev_volop(op, target.c_str(), nullptr, &r, &err) != 0) return 0;
        errno = err;
        if (op == 2 && r == 0 && err == EBUSY) return 1;   // a table in use is re-read later, as on the host
        return r == 0 && err == ENOENT ? HN_NO_DEVICE : r;
    }
    hn_mount_t m;
    if (mount >= 0) m = ms[(size_t)mount];
    // The null pointer tells host_control that nothing is mounted, so it skips the file system's
    // part of the work.
    return host_control(op, o, mount >= 0 ? &m : nullptr);
}

int hn_mount(const char *dir, int obj) {
    const auto &objs = hn_objects();
    if (obj < 0 || obj >= (int)objs.size()) {
        errno = ENOENT;
        return -1;
    }
    // A copy, so that the type probed below does not alter the shared list.
    hn_obj_t o = objs[(size_t)obj];
    int rc;
    if (scsi_sim_used()) {
        int err = 0, r = 0;
        rc = simdev_volop(8, dir, o.dev.c_str(), &r, &err) == 0 && r == 1 ? 0 : -1;
        if (err) errno = err;
    } else {
        // Probed once more, because a file system may have been created after the lists were read.
        if (o.fstype.empty()) probe_fs(o);
        if (o.fstype.empty()) {
            errno = EINVAL;
            return -1;
        }
        rc = mount(o.dev.c_str(), dir, o.fstype.c_str(), 0, nullptr);
    }
    int e = errno;
    // Dropped after a failure as well, so the next lookup sees the present state. Indexes the
    // caller still holds must be looked up again.
    hn_drop();
    errno = e;
    return rc;
}

int hn_unmount(const char *dir) {
    int rc;
    if (scsi_sim_used()) {
        int err = 0, r = 0;
        rc = simdev_volop(9, dir, nullptr, &r, &err) == 0 && r == 1 ? 0 : -1;
        if (err) errno = err;
    } else {
        // Without flags a file system in use is refused with EBUSY and not detached behind its
        // users' backs.
        rc = umount2(dir, 0);
    }
    int e = errno;
    hn_drop();
    errno = e;
    return rc;
}

std::string hn_unescape(const std::string &f) {
    std::string out;
    for (size_t i = 0; i < f.size(); i++) {
        // Wants a backslash and three octal digits, the first at most 3 so that the value fits one
        // byte. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Any other backslash is copied as it
        // stands.
        if (f[i] == '\\' && i + 3 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '3' && f[i + 2] >= '0' &&
            f[i + 2] <= '7' && f[i + 3] >= '0' && f[i + 3] <= '7') {
            out += (char)((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0'));
            i += 3;
        } else {
            out += f[i];
        }
    }
    return out;
}

std::vector<hn_mountinfo_t> hn_parse_mountinfo(const std::string &text) {
    std::vector<hn_mountinfo_t> v;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        // The line's words, split at white space.
        std::vector<std::string> w;
        for (size_t i = at; i < end;) {
            while (i < end && isspace((unsigned char)text[i])) i++;
            size_t j = i;
            while (j < end && !isspace((unsigned char)text[j])) j++;
            if (j > i) w.emplace_back(text, i, j - i);
            i = j;
        }
        at = end + 1;
        // id parent major:minor root dir options [optional...] - fstype source superoptions
        size_t dash = 6;
        while (dash < w.size() && w[dash] != "-") dash++;
        // The number of optional words varies, so the type is found by the dash. In "36 25 8:1 /
        // /mnt/a rw shared:1 - ext4 /dev/sda1 rw" the dash is word 7, the type word 8 and the
        // source word 9. Lines without a dash or without two words after it are passed over.
        if (w.size() < 6 || dash + 2 >= w.size()) continue;
        hn_mountinfo_t m;
        int n = 0;
        // n tells how far the scan came, so a word with anything after the numbers, such as
        // "8:1x", is refused.
        if (sscanf(w[2].c_str(), "%u:%u%n", &m.major, &m.minor, &n) != 2 || (size_t)n != w[2].size()) continue;
        m.root = hn_unescape(w[3]);
        m.dir = hn_unescape(w[4]);
        if (m.dir.empty() || m.dir[0] != '/') continue;
        // The added commas let ",ro," match a whole option at either end of the list, while
        // "errors=remount-ro" does not match.
        std::string opts = "," + w[5] + ",";
        m.ro = opts.find(",ro,") != std::string::npos;
        m.fstype = w[dash + 1];
        m.source = hn_unescape(w[dash + 2]);
        v.push_back(m);
    }
    return v;
}

// Fills the caller's lists afresh and leaves the shared ones alone. Without probing, dm volumes
// appear as linear, and a file system type is known only for what is mounted.
void hn_read_host(std::vector<hn_obj_t> &objs, std::vector<hn_mount_t> &mounts) { read_host_ns(objs, mounts, false); }
