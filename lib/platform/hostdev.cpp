// The host-device registry: sysfs SCSI disks, or the simulator's host devices.
#include "platform/hostdev.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsiexec.h"
#include "platform/simdev.h"

namespace {

// Keeps one process-wide list of the host's disks and carries out the device calls made on them.
// The list is filled on first use, from sysfs or from the simulator, and its order gives the drive
// numbers. A name goes through hostdev_resolve to a path, and open_as opens that path into a
// hostdev_t. Later calls branch on what that handle holds: block nodes get ordinary reads, writes
// and ioctls, while other nodes and simulated disks mostly get SCSI commands through the executor.
struct registry_t {
    bool loaded = false;
    // -1 stands for a list that could not be read, as opposed to 0, a host without disks.
    int count = -1;
    std::vector<hostdev_ent_t> ents;
};

registry_t &reg() {
    static registry_t r;
    return r;
}

std::string g_sys = "/sys", g_proc = "/proc";

// The first entry of a directory (sorted), or "".
std::string first_entry(const std::string &dir) {
    // The names come back sorted, so the choice does not depend on the order readdir happens to
    // give.
    std::vector<std::string> names = hostdev_dir_names(dir);
    return names.empty() ? std::string() : names.front();
}

void set_path(hostdev_ent_t &e, const std::string &p) { snprintf(e.path, sizeof e.path, "%s", p.c_str()); }

// The simulator's disks, in the order of its device list, with the host
// addresses its host tree gives them.
int load_sim() {
    std::vector<simdev_obj_t> objs;
    if (simdev_tree(objs) < 0) return -1;
    for (auto &o : objs) {
        // Only disks take a place in the list, so entry N is the N-th disk and not the N-th
        // object. read_sim in hostns.cpp counts disks the same way, which keeps the drive numbers
        // of both lists equal.
        if (o.kind != SIMDEV_OBJ_DISK) continue;
        hostdev_ent_t e{};
        set_path(e, o.name);
        // Every part of the address starts at -1, because 0 would be a valid host, channel, target
        // or lun.
        e.host = e.channel = e.target = e.lun = -1;
        if (!(o.flags & SIMDEV_O_NOADDR)) e.host = o.host, e.channel = o.channel, e.target = o.target, e.lun = o.lun;
        reg().ents.push_back(e);
    }
    return (int)reg().ents.size();
}

int load_sysfs() {
    const std::string scsi = g_sys + "/class/scsi_device";
    DIR *d = opendir(scsi.c_str());
    if (!d) return 0;  // no SCSI layer: no disks
    std::vector<hostdev_ent_t> v;
    while (dirent *e = readdir(d)) {
        hostdev_ent_t h{};
        // An entry such as "2:0:1:0" yields all four numbers; "." and ".." yield none and are
        // passed over here.
        if (sscanf(e->d_name, "%d:%d:%d:%d", &h.host, &h.channel, &h.target, &h.lun) != 4) continue;
        std::string dev = scsi + "/" + e->d_name + "/device";
        std::string type;
        // The device directory lists every kind of SCSI unit, so tapes, enclosures and the like
        // are dropped by their type number.
        if (!hostdev_read_text(dev + "/type", type) || atoi(type.c_str()) != 0) continue;
        std::string blk = first_entry(dev + "/block");
        std::string sg = first_entry(dev + "/scsi_generic");
        // The block node is preferred because it allows direct reads and flushes. The generic node
        // serves a disk that has no block device, and a unit with neither cannot be opened and
        // gets no drive number.
        if (!blk.empty())
            set_path(h, "/dev/" + blk);
        else if (!sg.empty())
            set_path(h, "/dev/" + sg);
        else
            continue;
        v.push_back(h);
    }
    closedir(d);
    // readdir has no fixed order, so drive numbers would otherwise change between runs. Comparing
    // the numbers puts host 2 before host 10, which a sort of the names as text would not.
    std::sort(v.begin(), v.end(), [](const hostdev_ent_t &a, const hostdev_ent_t &b) {
        if (a.host != b.host) return a.host < b.host;
        if (a.channel != b.channel) return a.channel < b.channel;
        if (a.target != b.target) return a.target < b.target;
        return a.lun < b.lun;
    });
    reg().ents = v;
    return (int)v.size();
}

void load() {
    registry_t &r = reg();
    if (r.loaded) return;
    // hostdev_rescan leaves the old entries in place and load_sim appends, so without this a
    // reload would list the disks twice.
    r.ents.clear();
    r.count = scsi_sim_used() ? load_sim() : load_sysfs();
    if (r.count < 0) r.ents.clear();
    r.loaded = r.count >= 0;  // a simulator that did not answer is asked again next time
}

// "\\.\PhysicalDrive<N>" or "PhysicalDrive<N>" (any case): N, else -1.
int drive_number(const char *name) {
    static const char pfx[] = "\\\\.\\";
    static const char word[] = "physicaldrive";
    // The prefix is four characters once the C escapes are undone: two backslashes, a dot and a
    // backslash.
    if (strncmp(name, pfx, 4) == 0) name += 4;
    if (strncasecmp(name, word, sizeof word - 1) != 0) return -1;
    const char *p = name + sizeof word - 1;
    if (!*p) return -1;
    long n = 0;
    for (; *p; p++) {
        // The limit is tested before the next digit is added, so n never exceeds 100000 * 10 + 9 =
        // 1000009 and fits an int. In "PhysicalDrive12", n goes 0, 1, 12.
        if (!isdigit((unsigned char)*p) || n > 100000) return -1;
        n = n * 10 + (*p - '0');
    }
    return (int)n;
}

// The sysfs "device" directory of an open real device.
std::string sysfs_dir(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return "";
    char buf[96];
    // The device number leads to the sysfs entry whatever the node is called: block device 8:16
    // gives /sys/dev/block/8:16/device.
    if (S_ISBLK(st.st_mode))
        snprintf(buf, sizeof buf, "/sys/dev/block/%u:%u/device", major(st.st_rdev), minor(st.st_rdev));
    else if (S_ISCHR(st.st_mode))
        snprintf(buf, sizeof buf, "/sys/dev/char/%u:%u/device", major(st.st_rdev), minor(st.st_rdev));
    else
        return "";
    return buf;
}

}  // namespace

int hostdev_count() {
    load();
    return reg().count;
}

const hostdev_ent_t *hostdev_at(int n) {
    load();
    if (n < 0 || n >= (int)reg().ents.size()) return nullptr;
    // The pointer leads into the vector and stays good only until the list is read again.
    return &reg().ents[(size_t)n];
}

// Only the flag changes; the entries stay until the next load clears them. hostns.cpp keeps lists
// of its own, which hn_drop marks stale.
void hostdev_rescan() { reg().loaded = false; }

bool hostdev_read_text(const std::string &path, std::string &out) {
    FILE *f = fopen(path.c_str(), "re");
    if (!f) return false;
    char buf[512];
    // At most 511 bytes are taken and the rest of a longer file is ignored, which is ample for the
    // one-line attributes read here.
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    out.assign(buf, n);
    while (!out.empty() && isspace((unsigned char)out.back())) out.pop_back();
    return true;
}

std::vector<std::string> hostdev_dir_names(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void hostdev_set_roots(const char *sys, const char *proc) {
    // A null or empty root brings the default back.
    g_sys = sys && *sys ? sys : "/sys";
    g_proc = proc && *proc ? proc : "/proc";
    hostdev_rescan();
}
// The pointer is good until hostdev_set_roots changes the string.
const char *hostdev_sysroot() { return g_sys.c_str(); }
const char *hostdev_procroot() { return g_proc.c_str(); }

const char *hostdev_resolve(const char *name, char *out, size_t outlen) {
    if (!name || !out || outlen == 0) return nullptr;
    int n = drive_number(name);
    const char *p = name;
    if (n >= 0) {
        const hostdev_ent_t *e = hostdev_at(n);
        if (!e) {
            errno = ENOENT;
            return nullptr;
        }
        p = e->path;
    }
    // The terminator needs a place too: with a 64-byte buffer a path of 63 characters fits and one
    // of 64 is refused, not cut.
    if (strlen(p) >= outlen) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(out, p, strlen(p) + 1);
    return out;
}

namespace {

int open_as(const char *name, hostdev_t *dev, bool excl) {
    memset(dev, 0, sizeof *dev);
    // Zero is a valid descriptor, so -1 is set before anything can fail. hostdev_close on a handle
    // that failed to open then closes nothing.
    dev->fd = -1;
    if (!hostdev_resolve(name, dev->path, sizeof dev->path)) {
        if (errno != ENAMETOOLONG) errno = ENOENT;
        return -1;
    }
    scsi_dev_t d;
    if ((excl ? scsi_dev_open_excl(dev->path, &d) : scsi_dev_open(dev->path, true, &d)) != 0) return -1;
    dev->sim = d.sim;
    dev->fd = d.fd;
    return 0;
}

// Tells a real /dev/sdX from a /dev/sgN, which has a descriptor too but takes only SCSI commands.
bool is_block(const hostdev_t *dev) {
    struct stat st;
    return !dev->sim && dev->fd >= 0 && fstat(dev->fd, &st) == 0 && S_ISBLK(st.st_mode);
}

// One SCSI command through the executor; 0 when it ended with GOOD status.
int scsi_cmd(hostdev_t *dev, const uint8_t *cdb, int cdblen, int dir, void *data, uint32_t len, uint32_t *moved) {
    scsi_dev_t d;
    d.sim = dev->sim;
    d.fd = dev->fd;
    d.name = dev->path;
    scsi_cmd_t c;
    uint8_t sense[32];
    c.dir = dir;
    c.cdb = cdb;
    c.cdb_len = cdblen;
    c.data = data;
    c.data_len = len;
    c.timeout_ms = 30000;
    c.sense = sense;
    c.sense_max = sizeof sense;
    if (scsi_exec(&d, &c) != 0) return -1;
    // The executor counts a command that the device rejected as carried out and sets no error for
    // it, so one is supplied here. The sense bytes are not passed on; hostdev_scsi_in is the call
    // for those who need them.
    if (c.status != 0) {
        errno = EIO;
        return -1;
    }
    *moved = c.moved;
    return 0;
}

}  // namespace

int hostdev_open(const char *name, hostdev_t *dev) { return open_as(name, dev, false); }
int hostdev_open_excl(const char *name, hostdev_t *dev) { return open_as(name, dev, true); }

void hostdev_close(hostdev_t *dev) {
    if (dev->fd >= 0) close(dev->fd);
    // Marks the handle closed, so a second hostdev_close does not close a descriptor that has
    // since been reused.
    dev->fd = -1;
}

int hostdev_scsi_in(hostdev_t *dev, const uint8_t *cdb, int cdblen, uint8_t *data, uint32_t len,
                    uint32_t timeout_ms, int *status, uint8_t *sense, int senselen, uint32_t *moved) {
    *status = 0;
    *moved = 0;
    // Checked after *status and *moved are zeroed, so the caller finds defined values even when
    // the arguments are refused.
    if (cdblen < 1 || cdblen > 16 || senselen < 0) {
        errno = EINVAL;
        return -1;
    }
    scsi_dev_t d;
    d.sim = dev->sim;
    d.fd = dev->fd;
    d.name = dev->path;
    return scsi_exec_parts(&d, SCSI_DIR_IN, cdb, cdblen, data, len, timeout_ms, sense,
                           std::min(senselen, (int)SCSI_SENSE_MAX), status, moved);
}

int hostdev_sysfs_attr(hostdev_t *dev, const char *attr, uint8_t *buf, size_t len) {
    if (dev->sim) return simdev_attr(dev->path, attr, buf, len);
    if (dev->fd < 0) return -1;
    std::string dir = sysfs_dir(dev->fd);
    if (dir.empty()) return -1;
    int fd = open((dir + "/" + attr).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t got = 0;
    // The file may arrive in pieces, so reading goes on until the buffer is full or the file ends.
    // Content beyond len is left unread.
    while (got < len) {
        ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    return (int)got;
}

int64_t hostdev_read_at(hostdev_t *dev, uint64_t off, uint8_t *buf, uint32_t len) {
    // The 10-byte commands hold a 32-bit block number and a 16-bit block count, and the casts
    // below rely on these limits. Offset 4096 with length 1024 becomes block 8, count 2; the
    // longest transfer is 65535 blocks.
    if (off % 512 || len % 512 || len == 0 || len / 512 > 0xFFFF || off / 512 > 0xFFFFFFFFu) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (!dev->sim && fstat(dev->fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        // a block device: a direct read past the page cache, into an aligned buffer
        int fd = open(dev->path, O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0) return -1;
        void *al = nullptr;
        // O_DIRECT needs an aligned buffer and the caller's may lie anywhere, hence the bounce
        // buffer.
        if (posix_memalign(&al, 4096, len) != 0) {
            close(fd);
            errno = ENOMEM;
            return -1;
        }
        ssize_t n;
        do n = pread(fd, al, len, (off_t)off);
        while (n < 0 && errno == EINTR);
        // free and close may change errno, so the result of pread is kept across them.
        int e = errno;
        if (n > 0) memcpy(buf, al, (size_t)n);
        free(al);
        close(fd);
        errno = e;
        return n;
    }
    uint32_t lba = (uint32_t)(off / 512), nblk = len / 512;
    uint8_t cdb[10];
    scsi_cdb_rw10(cdb, false, lba, (uint16_t)nblk);
    uint32_t moved = 0;
    if (scsi_cmd(dev, cdb, 10, SCSI_DIR_IN, buf, len, &moved) != 0) return -1;
    return moved;
}

int64_t hostdev_write_at(hostdev_t *dev, uint64_t off, const uint8_t *buf, uint32_t len) {
    if (off % 512 || len % 512 || len == 0 || len / 512 > 0xFFFF || off / 512 > 0xFFFFFFFFu) {
        errno = EINVAL;
        return -1;
    }
    if (is_block(dev)) {
        ssize_t n;
        do n = pwrite(dev->fd, buf, len, (off_t)off);
        while (n < 0 && errno == EINTR);
        // The count is returned only once the data has been flushed; it may be less than len after
        // a short write.
        if (n < 0 || fdatasync(dev->fd) != 0) return -1;
        return n;
    }
    uint8_t cdb[10];
    scsi_cdb_rw10(cdb, true, (uint32_t)(off / 512), (uint16_t)(len / 512));
    uint32_t moved = 0;
    if (scsi_cmd(dev, cdb, 10, SCSI_DIR_OUT, const_cast<uint8_t *>(buf), len, &moved) != 0) return -1;
    return moved;
}

int64_t hostdev_blocks(hostdev_t *dev) {
    if (is_block(dev)) {
        uint64_t bytes = 0;
        if (ioctl(dev->fd, BLKGETSIZE64, &bytes) != 0) return -1;
        return (int64_t)(bytes / 512);
    }
    uint8_t cdb[10] = {SCSI_OP_READ_CAPACITY10};
    uint8_t data[SCSI_CAPACITY10_LEN] = {};
    uint32_t moved = 0;
    if (scsi_cmd(dev, cdb, 10, SCSI_DIR_IN, data, sizeof data, &moved) != 0) return -1;
    // Block numbers here all count 512 bytes, so a disk with 4096-byte blocks is refused instead
    // of being given a wrong size.
    if (moved < sizeof data || scsi_capacity10_block(data) != 512) {
        errno = EMEDIUMTYPE;
        return -1;
    }
    // The device reports its last block, not the count: 2097151 means 2097152 blocks. Widening to
    // 64 bits comes first so that the addition cannot wrap.
    return (int64_t)scsi_capacity10_last(data) + 1;
}

int hostdev_reread_parts(hostdev_t *dev) {
    if (dev->sim) {
        int r = 0, err = 0;
        if (simdev_volop(2, dev->path, nullptr, &r, &err) != 0) return -1;
        // The request can get through and still be refused; r tells which, and EIO stands in when
        // no reason came with it.
        if (r == 1) return 0;
        errno = err ? err : EIO;
        return -1;
    }
    return ioctl(dev->fd, BLKRRPART) == 0 ? 0 : -1;
}
