// The rule for the files the simulator is given by path (simfile.h).
#include "simfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace sim::sfile {

namespace {

void (*g_rename_seam)(const std::string &) = nullptr;

constexpr int kLinksFollowed = 8;

// The simulator's own user, or root.
bool trusted_owner(uid_t uid) { return uid == geteuid() || uid == 0; }

std::string uid_text(uid_t uid) { return "uid " + std::to_string(uid); }

std::string folder_of(const std::string &p) {
    const size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : p.substr(0, s);
}

// What stands at a path that is no regular file.
std::string kind_of(mode_t m) {
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISDIR(m)) return "a folder";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISLNK(m)) return "a link";
    return "no regular file";
}

bool fail(std::string &why, const std::string &text) {
    why = text;
    return false;
}

// The folder and every folder above it belong to the simulator's user or
// root and no one else may change them: not writable by others, nor by a
// group other than the simulator's own or root's, unless sticky. A link on
// the way is one of the simulator's user or root.
bool folders_kept(const std::string &folder, std::string &why) {
    std::string given = folder;
    if (given.empty() || given[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return fail(why, std::string("the current folder: ") + strerror(errno));
        given = std::string(cwd) + "/" + given;
    }
    for (std::string at = given; at != "/" && !at.empty(); at = folder_of(at)) {
        struct stat st;
        if (lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !trusted_owner(st.st_uid))
            return fail(why, "the link " + at + " belongs to another user (" + uid_text(st.st_uid) + ")");
    }
    char real[PATH_MAX];
    if (!realpath(given.c_str(), real)) return fail(why, "folder " + given + ": " + strerror(errno));
    for (std::string at = real;; at = folder_of(at)) {
        struct stat st;
        if (stat(at.c_str(), &st) != 0) return fail(why, "folder " + at + ": " + strerror(errno));
        if (!S_ISDIR(st.st_mode)) return fail(why, at + " is no folder");
        if (!trusted_owner(st.st_uid))
            return fail(why, "the folder " + at + " belongs to another user (" + uid_text(st.st_uid) + ")");
        const bool group = (st.st_mode & S_IWGRP) && st.st_gid != getegid() && st.st_gid != 0;
        if ((group || (st.st_mode & S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
            char mode[8];
            snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
            return fail(why, "the folder " + at + " may be changed by other users (mode " + mode + ")");
        }
        if (at == "/") return true;
    }
}

// Opens the regular file at 'path' by the rule; -1 with 'why'.
int open_ruled(const std::string &path, int flags, int mode, std::string &why) {
    std::string p = path;
    for (int turn = 0; turn <= kLinksFollowed; turn++) {
        if (!folders_kept(folder_of(p), why)) return fail(why, p + ": " + why), -1;
        struct stat st;
        const bool there = lstat(p.c_str(), &st) == 0;
        if (there && S_ISLNK(st.st_mode)) {
            if (!trusted_owner(st.st_uid))
                return fail(why, p + ": it is a link of another user (" + uid_text(st.st_uid) + ")"), -1;
            char to[PATH_MAX];
            const ssize_t n = readlink(p.c_str(), to, sizeof to - 1);
            if (n < 0) return fail(why, p + ": " + strerror(errno)), -1;
            to[n] = 0;
            p = to[0] == '/' ? std::string(to) : folder_of(p) + "/" + to;
            continue;
        }
        if (there && !S_ISREG(st.st_mode)) return fail(why, p + ": it is " + kind_of(st.st_mode)), -1;
        const int fd = ::open(p.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd < 0) {
            // A link or another kind of file put there since the look.
            if (errno == ELOOP || errno == ENXIO) continue;
            return fail(why, p + ": " + strerror(errno)), -1;
        }
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const std::string what = kind_of(st.st_mode);
            close(fd);
            return fail(why, p + ": it is " + what), -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    return fail(why, path + ": too many links"), -1;
}

bool write_all(int fd, const std::string &text) {
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

// The new file beside 'path', made anew (a file of the simulator's own
// left there by an earlier run is removed first): its descriptor, or -1.
int new_file(const std::string &tmp, std::string &why) {
    for (int tries = 0; tries < 2; tries++) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
        struct stat st;
        if (lstat(tmp.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
            return fail(why, tmp + " is taken by " + (S_ISREG(st.st_mode) ? std::string("a file") : kind_of(st.st_mode)) +
                                 " of " + uid_text(st.st_uid)),
                   -1;
        unlink(tmp.c_str());
    }
    return fail(why, tmp + ": " + strerror(errno)), -1;
}

}  // namespace

void set_rename_seam(void (*seam)(const std::string &tmp)) { g_rename_seam = seam; }

bool folder_kept(const std::string &path, std::string &err) { return folders_kept(folder_of(path), err); }

bool read(const std::string &path, std::string &out, std::string &err) {
    std::string why;
    const int fd = open_ruled(path, O_RDONLY, 0, why);
    if (fd < 0) return fail(err, "cannot read " + why);
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            return fail(err, "cannot read " + path + ": " + strerror(e));
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return true;
}

int open_rw(const std::string &path, int mode, std::string &err) {
    std::string why;
    const int fd = open_ruled(path, O_RDWR | O_CREAT, mode, why);
    if (fd < 0) err = "cannot open " + why;
    return fd;
}

int open_append(const std::string &path, int mode, std::string &err) {
    std::string why;
    const int fd = open_ruled(path, O_WRONLY | O_APPEND | O_CREAT, mode, why);
    if (fd < 0) err = "cannot open " + why;
    return fd;
}

bool write(const std::string &given, const std::string &text, std::string &err) {
    std::string why;
    // A link of the simulator's user or root is followed to where it leads;
    // anything else at the path (a link of another user, a FIFO, a device)
    // is replaced, never opened.
    std::string path = given;
    for (int turn = 0;; turn++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !trusted_owner(st.st_uid)) break;
        if (turn == kLinksFollowed) return fail(err, "cannot write " + given + ": too many links");
        char to[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
        if (n < 0) return fail(err, "cannot write " + given + ": " + strerror(errno));
        to[n] = 0;
        path = to[0] == '/' ? std::string(to) : folder_of(path) + "/" + to;
    }
    const std::string folder = folder_of(path);
    if (!folders_kept(folder, why)) return fail(err, "cannot write " + path + ": " + why);
    const std::string tmp = path + ".tmp";
    const int fd = new_file(tmp, why);
    if (fd < 0) return fail(err, "cannot write " + path + ": " + why);
    struct stat mine;
    if (!write_all(fd, text) || fsync(fd) != 0 || fstat(fd, &mine) != 0) {
        const int e = errno;
        close(fd);
        unlink(tmp.c_str());
        return fail(err, "cannot write " + tmp + ": " + strerror(e));
    }
    if (close(fd) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        return fail(err, "cannot write " + tmp + ": " + strerror(e));
    }
    if (g_rename_seam) g_rename_seam(tmp);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        return fail(err, "cannot rename " + tmp + ": " + strerror(e));
    }
    // What is at the path now is the file written, not one put there on the way.
    struct stat now;
    const int check = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool same = check >= 0 && fstat(check, &now) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino;
    if (check >= 0) close(check);
    if (!same) return fail(err, "cannot write " + path + ": the file there is not the one written (replaced on the way)");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace sim::sfile
