// The rule for a path a program is given (pathtrust.h).
#include "platform/pathtrust.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// The most links one path may lead through (the kernel's own bound).
constexpr int MAX_HOPS = 40;

// Goes by the effective uid: a program run as uid 1000 accepts owners 0 and 1000, one run as root
// accepts only 0.
bool own_or_root(uid_t uid) { return uid == 0 || uid == geteuid(); }

int refuse(pt_why_t *why, int err, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Leaves the reason in both why and errno and returns -1, so a caller can refuse and return in one
// statement. Cleanup that follows must save errno, because a close may change it.
int refuse(pt_why_t *why, int err, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why->text, sizeof why->text, fmt, ap);
    va_end(ap);
    why->err = err;
    errno = err;
    return -1;
}

int sys_failed(pt_why_t *why, int err) { return refuse(why, err, "%s", strerror(err)); }

const char *kind_of(mode_t m) {
    if (S_ISDIR(m)) return "a directory";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m)) return "a character device";
    if (S_ISBLK(m)) return "a block device";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISLNK(m)) return "a symbolic link";
    return "no regular file";
}

bool others_may_write(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The folder rule on a folder's status; what failed in why.
bool folder_ok(const struct stat &dst, pt_why_t *why) {
    if (!own_or_root(dst.st_uid)) {
        refuse(why, EPERM, "lies in a folder of uid %u", (unsigned)dst.st_uid);
        return false;
    }
    // In a sticky folder only the owner of an entry, the owner of the folder or root may rename or
    // remove it, so mode 01777 passes while 0775 is refused for its group write bit.
    if (others_may_write(dst) && !(dst.st_mode & S_ISVTX)) {
        refuse(why, EPERM, "lies in a folder that other users may write (mode %04o)", (unsigned)(dst.st_mode & 07777));
        return false;
    }
    return true;
}

// A failed fstatfs counts as no procfs, and the link is then read as text like any other.
bool on_procfs(int fd) {
    struct statfs sf;
    return fstatfs(fd, &sf) == 0 && sf.f_type == PROC_SUPER_MAGIC;
}

// Keeps empty parts: "/a//b" gives "", "a", "", "b". pt_walk skips the empty ones on the way but
// must still see an empty last part, which means that the path names a folder.
std::vector<std::string> split(const std::string &p) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t slash = p.find('/', at);
        parts.push_back(p.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return parts;
}

// O_PATH gives a descriptor that serves as a starting point for openat without needing read
// permission on the folder.
int open_start(const std::string &p) {
    int fd;
    do fd = open(!p.empty() && p[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The pause of a test between the checks of a rename and the rename itself
// (KLIVM_TEST_PAUSE names a FIFO: the program waits there until the test
// has opened it for writing and closed it again). Test builds only.
void test_pause() {
#ifdef KLIVM_TEST_CLOCK
    const char *fifo = getenv("KLIVM_TEST_PAUSE");
    if (!fifo || !*fifo) return;
    int fd;
    do fd = open(fifo, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    char c;
    while (read(fd, &c, 1) != 0 && errno == EINTR) {
    }
    close(fd);
#endif
}

}  // namespace

std::string pt_text(const char *path, const pt_why_t &why) {
    return std::string("'") + (path ? path : "") + "' " + why.text;
}

// Tells refusals by rule from plain failures such as ENOENT or EACCES. It goes by the number
// alone, so an EPERM that came from a system call counts as well.
bool pt_refused(const pt_why_t &why) {
    return why.err == ELOOP || why.err == EFTYPE_NOTREG || why.err == EPERM || why.err == ENXIO ||
           why.err == ESTALE || why.err == ENOTDIR;
}

// Resets what it closes to -1, so a second call on the same place does nothing.
void pt_place_close(pt_place_t *p) {
    if (p->fd >= 0) close(p->fd);
    if (p->dir >= 0) close(p->dir);
    p->fd = p->dir = -1;
    p->there = false;
}

// Follows the path one part at a time, holding a descriptor of the folder reached so far, so that
// each check and the next step concern the same object even if names change meanwhile. On success
// the caller owns the descriptors in place and ends with pt_place_close; a missing last name is
// also a success, with there false. The place is overwritten at the start, so one still holding
// descriptors must be closed before it is used again.
int pt_walk(const char *path, unsigned rule, pt_place_t *place, pt_why_t *why) {
    *place = pt_place_t{};
    *why = pt_why_t{};
    if (!path || !*path) return refuse(why, ENOENT, "is no path");
    std::deque<std::string> todo;
    auto push_front_all = [&](const std::string &p) {
        std::vector<std::string> parts = split(p);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    int dir = open_start(path);
    if (dir < 0) return sys_failed(why, errno);
    // Closes the folder reached so far and keeps errno over the close. It serves only until dir is
    // handed to place; after that pt_place_close does the cleanup.
    auto fail = [&](int rc) {
        const int e = errno;
        if (dir >= 0) close(dir);
        errno = e;
        return rc;
    };
    // A folder named with slashes at its end is the folder itself.
    std::string given = path;
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    push_front_all(given);
    int hops = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        // The empty first part of an absolute path falls out here, since dir is already "/" by
        // then.
        if (!last && (part.empty() || part == ".")) continue;
        // These endings name a folder and leave no entry name that could be created, opened or
        // renamed in its parent.
        if (last && (part.empty() || part == "." || part == "..")) return fail(refuse(why, EISDIR, "is a directory"));
        int fd;
        // O_NOFOLLOW together with O_PATH opens a link itself instead of failing, so its owner can
        // be checked before it is followed.
        do fd = openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENOENT && !last && (rule & PT_MKDIRS)) {
            // A folder made on the way needs no rule of its own: the folder
            // that ends up holding the name is checked, whoever made it.
            if (mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) return fail(sys_failed(why, errno));
            do fd = openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
        }
        if (fd < 0) {
            // The folder is there and only the name is missing: the place keeps dir and the name,
            // so that pt_open_at or pt_mkdir can create it there.
            if (last && errno == ENOENT) {
                place->dir = dir;
                place->name = part;
                break;
            }
            return fail(sys_failed(why, errno));
        }
        struct stat st, dst;
        if (fstat(fd, &st) != 0 || fstat(dir, &dst) != 0) {
            const int e = errno;
            close(fd);
            return fail(sys_failed(why, e));
        }
        // With PT_NOLINK a link at the end is itself the place. Any other link is followed only
        // when root or the own user owns it and the folder holding it passes the folder rule,
        // since whoever controls either one decides where the path leads.
        if (S_ISLNK(st.st_mode) && !(last && (rule & PT_NOLINK))) {
            pt_why_t folder;
            const bool trusted = own_or_root(st.st_uid) && folder_ok(dst, &folder);
            if (!trusted) {
                close(fd);
                // The folder's text is filled in only when the owner of the link passed, so the
                // owner has to be tested first to choose the message.
                if (!own_or_root(st.st_uid))
                    return fail(last ? refuse(why, ELOOP, "is a symbolic link of uid %u", (unsigned)st.st_uid)
                                     : refuse(why, ELOOP, "leads through a symbolic link of uid %u ('%s')",
                                              (unsigned)st.st_uid, part.c_str()));
                return fail(refuse(why, ELOOP, "leads through a symbolic link ('%s') that %s", part.c_str(),
                                   folder.text));
            }
            // Counts over the whole walk, including links found inside link targets, so two links
            // that lead to each other end here at the 41st step.
            if (++hops > MAX_HOPS) {
                close(fd);
                return fail(refuse(why, ELOOP, "leads through too many symbolic links"));
            }
            if (on_procfs(dir)) {
                // A link of the process's own descriptors (/dev/stdout leads
                // here): its text names no path, so the object is taken as
                // the link shows it.
                close(fd);
                int obj;
                // Without O_NOFOLLOW the kernel goes straight to the object behind the link, which
                // may be a pipe or a deleted file that no path reaches.
                do obj = openat(dir, part.c_str(), O_PATH | O_CLOEXEC);
                while (obj < 0 && errno == EINTR);
                if (obj < 0 || fstat(obj, &st) != 0) {
                    const int e = errno;
                    if (obj >= 0) close(obj);
                    return fail(sys_failed(why, e));
                }
                // Here dir stays the procfs folder and st describes the object itself, not the
                // link; magic marks that the name is not an ordinary entry of that folder.
                if (last) {
                    place->dir = dir;
                    place->fd = obj;
                    place->name = part;
                    place->there = true;
                    place->magic = true;
                    place->st = st;
                    break;
                }
                if (!S_ISDIR(st.st_mode)) {
                    close(obj);
                    return fail(refuse(why, ENOTDIR, "leads through '%s', which is no folder", part.c_str()));
                }
                close(dir);
                dir = obj;
                continue;
            }
            char target[PATH_MAX];
            // The empty name reads the link held by fd, the same one whose owner was just checked,
            // and not whatever stands at the name now. One byte is left free because readlinkat
            // adds no end mark.
            const ssize_t n = readlinkat(fd, "", target, sizeof target - 1);
            const int e = errno;
            close(fd);
            if (n < 0) return fail(sys_failed(why, e));
            target[n] = '\0';
            // As with the given path, slashes at the end of a target only
            // say that it is a folder.
            for (ssize_t k = n; k > 1 && target[k - 1] == '/'; k--) target[k - 1] = '\0';
            // A relative target goes on from dir, the folder that holds the link; only an absolute
            // one starts again at the root.
            if (target[0] == '/') {
                close(dir);
                dir = open_start(target);
                if (dir < 0) return fail(sys_failed(why, errno));
            }
            // The target's parts go before what is left: in a/l/f, with l leading to b/c, the walk
            // goes on with b, c, f. They pass the same checks as the given parts.
            push_front_all(target);
            continue;
        }
        if (last) {
            place->dir = dir;
            place->fd = fd;
            place->name = part;
            place->there = true;
            place->st = st;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(fd);
            return fail(refuse(why, ENOTDIR, "leads through '%s', which is no folder", part.c_str()));
        }
        close(dir);
        dir = fd;
    }
    // Applied once the links are resolved, so it judges the folder where the name will really be
    // written, not the one that the given path shows.
    if (rule & PT_WRITE) {
        struct stat dst;
        if (fstat(place->dir, &dst) != 0) {
            const int e = errno;
            pt_place_close(place);
            return sys_failed(why, e);
        }
        if (!folder_ok(dst, why)) {
            const int e = errno;
            pt_place_close(place);
            errno = e;
            return -1;
        }
    }
    return 0;
}

// The same rule for a folder that the caller already holds open; pt_renameat uses it for both of
// its sides.
bool pt_folder_ok(int dir, pt_why_t *why) {
    struct stat dst;
    if (fstat(dir, &dst) != 0) {
        sys_failed(why, errno);
        return false;
    }
    return folder_ok(dst, why);
}

int pt_open_at(const pt_place_t &place, int flags, int mode, unsigned rule, pt_why_t *why, struct stat *out) {
    // Only these bits reach open. Creation, exclusiveness and truncation are handled apart below,
    // because each must wait for the checks.
    const int access = flags & (O_ACCMODE | O_APPEND);
    int fd = -1;
    if (!place.there) {
        if (!(flags & O_CREAT)) return refuse(why, ENOENT, "%s", strerror(ENOENT));
        // O_EXCL is set even if the caller did not ask for it: the walk found no such name, so a
        // file or link that appeared since then must not be opened unchecked.
        do fd = openat(place.dir, place.name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                       mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // Made meanwhile: the caller walks again (EAGAIN).
            if (errno == EEXIST && !(flags & O_EXCL)) return refuse(why, EAGAIN, "was made meanwhile");
            return sys_failed(why, errno);
        }
    } else {
        const struct stat &st = place.st;
        // Only a walk with PT_NOLINK can bring a link this far.
        if (S_ISLNK(st.st_mode)) return refuse(why, ELOOP, "is a symbolic link of uid %u", (unsigned)st.st_uid);
        if (!S_ISREG(st.st_mode) && !(rule & PT_SPECIAL)) return refuse(why, EFTYPE_NOTREG, "is %s", kind_of(st.st_mode));
        if ((flags & O_CREAT) && (flags & O_EXCL)) return refuse(why, EEXIST, "%s", strerror(EEXIST));
        if (!S_ISREG(st.st_mode)) {
            // Even with PT_SPECIAL only FIFOs and devices pass; folders and sockets are still
            // refused.
            if (!(rule & PT_SPECIAL) || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
                return refuse(why, EFTYPE_NOTREG, "is %s", kind_of(st.st_mode));
            if (!own_or_root(st.st_uid))
                return refuse(why, EPERM, "is %s of uid %u", kind_of(st.st_mode), (unsigned)st.st_uid);
            struct stat dst;
            if (fstat(place.dir, &dst) != 0) return sys_failed(why, errno);
            // Stricter than the folder rule: the sticky bit is no excuse here, so a FIFO in a
            // folder of mode 01777 is refused.
            if (!own_or_root(dst.st_uid) || others_may_write(dst))
                return refuse(why, EPERM, "is %s in a folder that another user may write", kind_of(st.st_mode));
        }
        if ((rule & PT_OWNED) && !own_or_root(st.st_uid))
            return refuse(why, EPERM, "belongs to uid %u, neither to root nor to uid %u", (unsigned)st.st_uid,
                          (unsigned)geteuid());
        // The very file the walk found, opened through its descriptor.
        char proc[40];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", place.fd);
        // O_NONBLOCK keeps the open of a FIFO from waiting for its other end: for writing without
        // a reader it fails with ENXIO instead. O_NOCTTY keeps a terminal from becoming the
        // controlling one.
        do fd = open(proc, access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ENXIO && S_ISFIFO(st.st_mode)) return refuse(why, ENXIO, "is a FIFO with no reader");
            return sys_failed(why, errno);
        }
        // Truncating comes last, on the opened file, so a path refused by any check above keeps
        // its contents.
        if ((flags & O_TRUNC) && S_ISREG(st.st_mode) && (flags & O_ACCMODE) != O_RDONLY && ftruncate(fd, 0) != 0) {
            const int e = errno;
            close(fd);
            return sys_failed(why, e);
        }
    }
    struct stat now;
    if (fstat(fd, &now) != 0) {
        const int e = errno;
        close(fd);
        return sys_failed(why, e);
    }
    // O_NONBLOCK was meant for the open alone; unless the caller asked to keep it, later reads and
    // writes wait as usual.
    if (!(rule & PT_NONBLOCK)) {
        const int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (out) *out = now;
    return fd;
}

int pt_open(const char *path, int flags, int mode, unsigned rule, pt_why_t *why, struct stat *st) {
    // EAGAIN means that the name appeared between walk and creation, so a new walk finds and
    // checks it. The bound ends the loop if another process keeps making and removing the name.
    for (int tries = 0; tries < 16; tries++) {
        pt_place_t place;
        if (pt_walk(path, rule, &place, why) != 0) return -1;
        const int fd = pt_open_at(place, flags, mode, rule, why, st);
        const int e = errno;
        pt_place_close(&place);
        if (fd >= 0 || e != EAGAIN) {
            errno = e;
            return fd;
        }
    }
    return refuse(why, EAGAIN, "keeps changing");
}

FILE *pt_fopen(const char *path, const char *mode, unsigned rule, pt_why_t *why) {
    *why = pt_why_t{};
    int flags;
    switch (mode ? mode[0] : '\0') {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: refuse(why, EINVAL, "is opened in a mode of no meaning ('%s')", mode ? mode : ""); return nullptr;
    }
    const bool plus = strchr(mode, '+') != nullptr;
    flags |= plus ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    // Any mode that can write, "r+" included, brings in the folder rule.
    if (mode[0] != 'r' || plus) rule |= PT_WRITE;
    const int fd = pt_open(path, flags, 0666, rule, why);
    if (fd < 0) return nullptr;
    // Only the letter and the plus are passed on, so "rb+" becomes "r+". A "w" does not truncate
    // in fdopen; pt_open has already done that.
    char m[4] = {mode[0], plus ? '+' : '\0', '\0', '\0'};
    FILE *f = fdopen(fd, m);
    if (!f) {
        sys_failed(why, errno);
        close(fd);
    }
    return f;
}

int pt_mkdir(const char *path, int mode, pt_why_t *why) {
    pt_place_t place;
    if (pt_walk(path, PT_WRITE | PT_MKDIRS, &place, why) != 0) return -1;
    if (!place.there) {
        // EEXIST is no failure: someone else made the name since the walk, and the second walk
        // decides whether it will do.
        if (mkdirat(place.dir, place.name.c_str(), mode) != 0 && errno != EEXIST) {
            const int e = errno;
            pt_place_close(&place);
            return sys_failed(why, e);
        }
        // The next walk overwrites place, so its descriptors are closed first. Walking again gives
        // the status of what now stands at the name, for the checks below.
        pt_place_close(&place);
        if (pt_walk(path, PT_WRITE, &place, why) != 0) return -1;
        if (!place.there) {
            pt_place_close(&place);
            return refuse(why, ENOENT, "%s", strerror(ENOENT));
        }
    }
    int rc = 0;
    if (!S_ISDIR(place.st.st_mode))
        rc = refuse(why, ENOTDIR, "is %s, no folder", kind_of(place.st.st_mode));
    else if (!own_or_root(place.st.st_uid))
        rc = refuse(why, EPERM, "is a folder of uid %u", (unsigned)place.st.st_uid);
    else if (others_may_write(place.st) && !(place.st.st_mode & S_ISVTX))
        rc = refuse(why, EPERM, "is a folder that other users may write (mode %04o)",
                    (unsigned)(place.st.st_mode & 07777));
    pt_place_close(&place);
    return rc;
}

// Follows links, so the file at their end is removed and the link stays. A missing file or folder
// counts as done, and anything but a regular file is left in place with 0 returned.
int pt_unlink(const char *path, pt_why_t *why) {
    pt_place_t place;
    if (pt_walk(path, PT_WRITE, &place, why) != 0) return errno == ENOENT ? 0 : -1;
    int rc = 0;
    if (place.there && S_ISREG(place.st.st_mode) && unlinkat(place.dir, place.name.c_str(), 0) != 0 && errno != ENOENT)
        rc = sys_failed(why, errno);
    pt_place_close(&place);
    return rc;
}

// Unlike pt_unlink it takes the name itself: a link is removed and its target stays, and FIFOs,
// sockets and devices go too. A folder is left alone, with 0 returned.
int pt_remove_name(const char *path, pt_why_t *why) {
    pt_place_t place;
    if (pt_walk(path, PT_WRITE | PT_NOLINK, &place, why) != 0) return errno == ENOENT ? 0 : -1;
    int rc = 0;
    if (place.there && !S_ISDIR(place.st.st_mode) && unlinkat(place.dir, place.name.c_str(), 0) != 0 && errno != ENOENT)
        rc = sys_failed(why, errno);
    pt_place_close(&place);
    return rc;
}

namespace {

// Device and inode number together identify a file. A link at the name is compared as itself, not
// as what it leads to.
bool same_file(int dir, const char *name, const struct stat &want) {
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino;
}

}  // namespace

// The descriptor fd says which file is meant to move; with a negative fd both identity checks are
// skipped and only the folder rule holds.
int pt_renameat(int fromdir, const char *from, int todir, const char *to, int fd, pt_why_t *why) {
    *why = pt_why_t{};
    if (!pt_folder_ok(fromdir, why) || !pt_folder_ok(todir, why)) return -1;
    struct stat mine {};
    if (fd >= 0) {
        if (fstat(fd, &mine) != 0) return sys_failed(why, errno);
        struct stat st;
        if (fstatat(fromdir, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(why, errno, "is not renamed: '%s' is gone (%s)", from, strerror(errno));
        if (st.st_dev != mine.st_dev || st.st_ino != mine.st_ino)
            return refuse(why, ESTALE, "is not renamed: '%s' was replaced meanwhile", from);
    }
    test_pause();
    if (renameat(fromdir, from, todir, to) != 0) return sys_failed(why, errno);
    // The check before and the rename are separate steps, and renameat goes by name, so only a
    // look at the result shows which file was moved.
    if (fd >= 0 && !same_file(todir, to, mine)) {
        // What the rename put in the place is not the file written: it goes.
        unlinkat(todir, to, 0);
        return refuse(why, ESTALE, "is not the file written: '%s' was replaced before the rename", from);
    }
    return 0;
}

int pt_rename(const char *from, const char *to, int fd, pt_why_t *why) {
    // The names themselves, as rename(2) takes them: a link at either is
    // moved or replaced, never what it leads to.
    pt_place_t a, b;
    if (pt_walk(from, PT_WRITE | PT_NOLINK, &a, why) != 0) return -1;
    if (pt_walk(to, PT_WRITE | PT_NOLINK, &b, why) != 0) {
        pt_place_close(&a);
        return -1;
    }
    // A missing source passes its walk and shows only here, as a failure of the identity check or
    // of the rename.
    const int rc = pt_renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), fd, why);
    const int e = errno;
    pt_place_close(&a);
    pt_place_close(&b);
    errno = e;
    return rc;
}
