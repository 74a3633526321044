// Drive layout operations (see layout.h).
#include "layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inqdev.h"
#include "laycodec.h"
#include "platform/hostns.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"

namespace {

const char *get_call(bool ex) { return ex ? "IOCTL_GET_DRIVE_LAYOUT_EX" : "IOCTL_GET_DRIVE_LAYOUT"; }
const char *set_call(bool ex) { return ex ? "IOCTL_SET_DRIVE_LAYOUT_EX" : "IOCTL_SET_DRIVE_LAYOUT"; }

void syserr(const char *call) {
    if (!cli_flag()) print_syserr(call);
}

// A refusal of ours: what was wrong, then the call it stands for.
void refuse(const std::string &what, const char *call, int code) {
    if (!cli_flag()) {
        fprintf(stderr, "%s\n", what.c_str());
        print_syserr_text(call, code, strerror(code));
    }
}

struct disk_t {
    hostdev_t dev{};
    bool open = false;
    ~disk_t() {
        if (open) hostdev_close(&dev);
    }
};

lay_reader_t reader_of(hostdev_t *dev) {
    return [dev](uint64_t lba, uint32_t count, uint8_t *out) {
        uint32_t len = count * LAY_BLOCK;
        return hostdev_read_at(dev, lba * LAY_BLOCK, out, len) == (int64_t)len;
    };
}

// The disk's tables: 0, or 1 after the report.
int read_layout(hostdev_t *dev, bool ex, lay_t &l) {
    int64_t blocks = hostdev_blocks(dev);
    int rc = blocks < 0 ? -1 : lay_read_disk(reader_of(dev), (uint64_t)blocks, ex, l);
    if (rc == LAY_GPT_CLASSIC) errno = EMEDIUMTYPE;   // the classic form cannot describe a GPT disk
    if (rc != 0) {
        syserr(get_call(ex));
        return 1;
    }
    return 0;
}

}  // namespace

std::string layout_file(int serial, int ldev) {
    std::string dir;
    if (getenv("KLIVM_USE_TEMP")) {
        const char *t = getenv("TMPDIR");
        dir = t && *t ? t : P_tmpdir;
    } else {
        dir = get_root_drive();
        dir = (dir == "/" ? "" : dir) + "/etc";
    }
    char name[48];
    snprintf(name, sizeof name, "/VOL%d_%d.ini", serial, ldev);
    return dir + name;
}

int layout_get(const char *devname, bool ex, int64_t *start, int64_t *end, int *count) {
    *start = *end = 0;
    *count = 0;
    lay_t l;
    {
        disk_t d;
        if (open_devname(devname, &d.dev) != 0) {
            syserr("Createfile");
            return 1;
        }
        d.open = true;
        if (read_layout(&d.dev, ex, l) != 0) return 1;
    }
    bool any = false;
    for (const lay_part_t &p : l.parts) {
        if (!p.number || !p.start || !p.length) continue;
        int64_t a = (int64_t)p.start, z = (int64_t)(p.start + p.length);
        if (!any || a < *start) *start = a;
        if (!any || z > *end) *end = z;
        any = true;
        ++*count;
    }
    if (inqdump_flag()) lay_dump(l);
    return 0;
}

int layout_save(const char *devname, bool ex, int serial, int ldev, std::string &sig) {
    const std::string path = layout_file(serial, ldev);
    disk_t d;
    if (open_devname(devname, &d.dev) != 0) {
        syserr("Createfile");
        return 1;
    }
    d.open = true;
    lay_t l;
    if (read_layout(&d.dev, ex, l) != 0) return 1;
    std::vector<uint8_t> file = layfile_encode(devname, serial, ldev, lay_encode(l));
    sig = lay_signature_text(l);
    // Created anew, under the rule of a given path (platform/pathtrust.h:
    // no link of another user on the way, a folder no other user
    // controls): an older file (or a link by that name) is removed first,
    // and the new one is made without following a link. A link is removed
    // (never what it points to); a device node, FIFO or anything else that
    // is no regular file stays, and nothing is saved.
    pt_place_t place;
    pt_why_t why;
    if (pt_walk(path.c_str(), PT_WRITE | PT_NOLINK, &place, &why) != 0) {
        refuse(pt_text(path.c_str(), why), "Createfile", why.err);
        return 1;
    }
    if (place.there && !S_ISREG(place.st.st_mode) && !S_ISLNK(place.st.st_mode)) {
        pt_place_close(&place);
        refuse(path + ": not a regular file", "Createfile", EINVAL);
        return 1;
    }
    if (place.there && unlinkat(place.dir, place.name.c_str(), 0) != 0 && errno != ENOENT) {
        pt_place_close(&place);
        syserr("Createfile");
        return 1;
    }
    place.there = false;
    int fd = pt_open_at(place, O_WRONLY | O_CREAT | O_EXCL, 0600, PT_WRITE, &why);
    pt_place_close(&place);
    if (fd < 0) {
        errno = why.err;
        syserr("Createfile");
        return 1;
    }
    size_t done = 0;
    while (done < file.size()) {
        ssize_t n = write(fd, file.data() + done, file.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    int e = errno;
    // A file system may say only at the close that the data did not fit.
    if (close(fd) != 0 && done == file.size()) {
        e = errno;
        done = 0;
    }
    if (done != file.size()) {
        errno = e ? e : EIO;
        syserr("WriteFile");
        return 1;
    }
    return 0;
}

int layout_restore(const char *devname, bool ex, int serial, int ldev, std::string &sig) {
    const std::string path = layout_file(serial, ldev);
    const size_t room = LAY_FILE_HDR + (ex ? LAY_EX_MAX : LAY_CLASSIC_MAX);
    std::vector<uint8_t> file(room, 0);
    size_t r = 0;
    {
        // Under the rule of a given path: never a link (not even one's own:
        // the file is the tool's), a device node or a FIFO (which would hold
        // the read), no link of another user on the way.
        pt_why_t why;
        struct stat st;
        int fd = pt_open(path.c_str(), O_RDONLY, 0, PT_NOLINK, &why, &st);
        if (fd < 0 && why.err == EFTYPE_NOTREG) {
            refuse(path + ": not a regular file", "Createfile", EINVAL);
            return 1;
        }
        if (fd < 0 && pt_refused(why)) {
            refuse(pt_text(path.c_str(), why), "Createfile", why.err);
            return 1;
        }
        if (fd < 0) {
            errno = why.err;
            syserr("Createfile");
            return 1;
        }
        // A shared temporary directory: only a file of the user (or root)
        // that no one else may change is taken.
        if (getenv("KLIVM_USE_TEMP") && ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH))) {
            close(fd);
            refuse(path + ": not owned by the user or root, or writable by others", "Createfile", EPERM);
            return 1;
        }
        while (r < room) {
            ssize_t n = read(fd, file.data() + r, room - r);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int e = errno;
                close(fd);
                errno = e;
                syserr("ReadFile");
                return 1;
            }
            if (n == 0) break;
            r += (size_t)n;
        }
        close(fd);
    }
    lay_t l;
    std::string why;
    if (r < LAY_FILE_HDR || !lay_decode(file.data() + LAY_FILE_HDR, r - LAY_FILE_HDR, ex, l, why)) {
        refuse(path + ": " + (r < LAY_FILE_HDR ? std::string("shorter than its header") : why), "ReadFile", EINVAL);
        return 1;
    }
    sig = lay_signature_text(l);
    int32_t fserial, fldev;
    layfile_ident(file.data(), &fserial, &fldev);
    if (fserial != serial || fldev != ldev) {
        if (!cli_flag())
            fprintf(stderr, "%s unmatch : ser = %d -> %d,ldev = %d -> %d", devname + 4, serial, fserial, ldev, fldev);
        return 1;
    }
    // Alone on the disk: refused while anything on it is mounted or held.
    disk_t d;
    if (hostdev_open_excl(devname, &d.dev) != 0) {
        syserr("Createfile");
        return 1;
    }
    d.open = true;
    int64_t blocks = hostdev_blocks(&d.dev);
    if (blocks < 0) {
        syserr(set_call(ex));
        return 1;
    }
    why = lay_check(l, (uint64_t)blocks);
    if (!why.empty()) {
        refuse(path + ": " + why, set_call(ex), EINVAL);
        return 1;
    }
    uint8_t b0[LAY_BLOCK], b1[LAY_BLOCK];
    lay_reader_t rd = reader_of(&d.dev);
    if (!rd(0, 1, b0) || !rd(1, 1, b1)) {
        syserr(set_call(ex));
        return 1;
    }
    for (auto &[lba, blk] : lay_tables(l, (uint64_t)blocks, b0, lay_is_gpt_header(b1)))
        if (hostdev_write_at(&d.dev, lba * LAY_BLOCK, blk.data(), LAY_BLOCK) != (int64_t)LAY_BLOCK) {
            syserr(set_call(ex));
            return 1;
        }
    int rc = hostdev_reread_parts(&d.dev);
    int e = errno;
    hn_drop();   // the host's partitions changed
    if (rc != 0) {
        errno = e;
        syserr(set_call(ex));
        return 1;
    }
    return 0;
}
