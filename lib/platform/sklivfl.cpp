// Operating-system file layer.
#include "platform/sklivfl.h"

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"

namespace {

// Module name that the two macros below put into each error record made in this file.
const char MOD[] = "sklivfl";

// A macro and not a function, so that __LINE__ is the line of the failing call and not that of a
// helper.
#define SYSERR(call, ...) err_set_sys(MOD, __LINE__, call, __VA_ARGS__)
#define OSERR(...) err_set_os(MOD, __LINE__, __VA_ARGS__)

// Turns every backslash into a slash and hands back a copy, so the caller's string stays
// untouched. A null path gives an empty string, which lets callers convert first and test for null
// afterwards.
std::string native(const char *path) {
    std::string s(path ? path : "");
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

// A Windows drive prefix ("C:\" or "C:/") names a place outside the root.
bool has_drive(const char *p) {
    // The tests run left to right and stop at the first mismatch, so a string shorter than three
    // characters is never read past its NUL.
    return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && is_sep(p[2]);
}

// The installation root, absolute, without a trailing separator ("" for "/").
bool g_root_known = false;
std::atomic<unsigned> g_root_gen{1};   // counts the resets of the root
char g_root[OSD_PATH_MAX];
char g_root_show[OSD_PATH_MAX];  // as get_root_drive shows it ("/" for the system root)

// Works out the root from KLIVM_ROOT once and keeps it until osd_root_reset. With KLIVM_ROOT
// "tmp/r/" and the working directory "/home", the root becomes "/home/tmp/r"; unset or empty, it
// is the system root.
void find_root() {
    if (g_root_known) return;
    std::string r = native(getenv("KLIVM_ROOT"));
    if (r.empty()) r = "/";
    if (r[0] != '/') {
        // A relative root is tied to the working directory of this moment, so a later chdir does
        // not move it.
        char cwd[OSD_PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) r = std::string(cwd) + "/" + r;
    }
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // The system root is kept as "", so that putting it before "/a" gives "/a" and not "//a".
    if (r == "/") r.clear();
    // A root that leaves no room for the paths below it is unusable; the
    // system root stands in, so nothing is ever cut into another place.
    if (r.size() >= OSD_PATH_MAX / 2) r.clear();
    snprintf(g_root, sizeof g_root, "%s", r.c_str());
    snprintf(g_root_show, sizeof g_root_show, "%s", r.empty() ? "/" : r.c_str());
    g_root_known = true;
}

// True when the path already lies under the root (the "path with a drive").
bool under_root(const std::string &p) {
    // The character after the root must be a separator or the end. With the root "/tmp/r", both
    // "/tmp/r" and "/tmp/r/x" lie under it, but "/tmp/rx" does not. An empty root answers false,
    // which does no harm: osd_rootpath then puts "" in front.
    size_t n = strlen(g_root);
    if (n == 0) return false;
    return p.compare(0, n, g_root) == 0 && (p.size() == n || p[n] == '/');
}

// Holds the result of osd_rootpath. Each successful call overwrites it, so a caller that needs the
// path for longer has to copy it.
char g_rootpath[OSD_PATH_MAX];

}  // namespace

// Nothing is written to buf unless the whole path with its NUL fits: a path of 10 characters needs
// a size of at least 11. No error record is made here; that is left to the caller, as in mkdirp.
int osd_native_path(const char *path, char *buf, int size) {
    if (!path || !buf || size <= 0) return -1;
    size_t n = strlen(path);
    if (n >= (size_t)size) return -1;
    for (size_t i = 0; i <= n; i++) buf[i] = path[i] == '\\' ? '/' : path[i];
    return 0;
}

int osd_drive_is_fixed(int drive) {
    (void)drive;
    return 0;
}

// Only marks the root as unknown; the next find_root reads KLIVM_ROOT again. The raised count lets
// code that kept something derived from the root notice that it is out of date.
void osd_root_reset() {
    g_root_known = false;
    g_root_gen++;
}

// The count starts at 1, so a caller whose remembered value starts at 0 sees a difference at its
// first comparison.
unsigned osd_root_gen() { return g_root_gen.load(std::memory_order_relaxed); }

const char *get_root_drive() {
    find_root();
    return g_root_show;
}

const char *osd_rootpath(const char *path) {
    find_root();
    std::string out;
    if (!path) {
        out = g_root_show;
    } else {
        std::string p = native(path);
        if (has_drive(path) || p.empty() || p[0] != '/' || under_root(p))
            out = p;
        else
            out = std::string(g_root) + p;
    }
    if (out.size() >= sizeof g_rootpath) {
        OSERR("Path too long: '%.200s...'.", out.c_str());
        return nullptr;
    }
    // The result was built in out first, so path may itself point into g_rootpath from an earlier
    // call.
    memcpy(g_rootpath, out.c_str(), out.size() + 1);
    return g_rootpath;
}

int osd_getcwd(char *buf, int size) {
    if (!buf || size <= 0 || !getcwd(buf, (size_t)size)) {
        SYSERR("getcwd", "Retrieving current working directory.");
        return -1;
    }
    return 0;
}

int osd_chdir(const char *path) {
    std::string p = native(path);
    if (!path || chdir(p.c_str()) != 0) {
        SYSERR("chdir", "Changing current working directory.");
        return -1;
    }
    return 0;
}

// An absolute name is translated as text only and need not exist. A relative name must be a
// directory that can be entered, because its absolute form is read back with getcwd. The working
// directory belongs to the whole process, so it moves for a moment and has to be put back before
// returning.
int osd_abspath(const char *name, char *buf, int size) {
    if (!name || !buf || size <= 0) {
        OSERR("NULL parameter.");
        return -1;
    }
    std::string p = native(name);
    if (has_drive(name) || (!p.empty() && p[0] == '/')) {
        const char *r = has_drive(name) ? p.c_str() : osd_rootpath(name);
        // r is null when osd_rootpath found the path too long; that case and a buffer too small
        // for the result end in the same error below.
        if (r && strlen(r) < (size_t)size) {
            snprintf(buf, (size_t)size, "%s", r);
            return 0;
        }
        err_report_clear();
        OSERR("Translating absolute path.");
        return -1;
    }
    // A relative name is taken as a directory: enter it and read where we are.
    char saved[OSD_PATH_MAX];
    bool entered = false;
    if (osd_getcwd(saved, sizeof saved) == 0) {
        if (osd_chdir(p.c_str()) == 0) {
            entered = true;
            // Both steps must succeed: a correct answer in buf is still a failure when the old
            // directory could not be entered again.
            if (osd_getcwd(buf, size) == 0 && osd_chdir(saved) == 0) return 0;
        }
    }
    err_report_clear();
    // Only when the directory was really changed is there something to undo; before that, saved
    // may not even be filled. The plain chdir is used because osd_chdir would add a record of its
    // own.
    if (entered && chdir(saved) != 0) { /* the record below says what failed */ }
    OSERR("Translating absolute path.");
    return -1;
}

// Opens a file for reading and writing whatever access mode oflags asks for, so a file without
// write permission fails even for a caller that only reads.
int osd_open(const char *path, int oflags, int mode, osd_fd_t *f) {
    if (!f) {
        OSERR("NULL parameter.");
        return -1;
    }
    // Set before anything can fail, so after an error the handle holds -1, which osd_read,
    // osd_write, osd_lseek and osd_close refuse.
    f->fd = -1;
    if (!path) {
        OSERR("NULL parameter.");
        return -1;
    }
    std::string p = native(path);
    // The other bits of oflags, such as O_CREAT, pass through. O_CLOEXEC keeps the descriptor from
    // being inherited by a program started with exec.
    int flags = (oflags & ~O_ACCMODE) | O_RDWR | O_CLOEXEC;
    int fd;
    // O_NOFOLLOW serves as the switch to the stricter opening and is taken out of the flags, since
    // osd_open_regular asks for PT_NOLINK itself. On both ways the mode is cut to the owner's read
    // and write bits: 0666 becomes 0600.
    if (oflags & O_NOFOLLOW) {
        // A file of the logs' directories: a regular file or nothing (a
        // device node or FIFO at its name is never opened).
        fd = osd_open_regular(p.c_str(), flags & ~O_NOFOLLOW, mode & (S_IRUSR | S_IWUSR));
    } else {
        do {
            fd = open(p.c_str(), flags, (mode_t)(mode & (S_IRUSR | S_IWUSR)));
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        SYSERR("open", "Attempting to open '%s' .", path);
        return -1;
    }
    f->fd = fd;
    return 0;
}

// Reads until at least minimum bytes have come and returns the count, which is below minimum only
// at the end of the file. With size 100 and minimum 10, a first read of 4 bytes leads to a second
// one asking for 96; if that brings 20, the result is 24. An error after some bytes have arrived
// still gives -1.
int osd_read(osd_fd_t *f, void *buf, int size, int minimum) {
    if (!f || f->fd < 0 || !buf) {
        OSERR("NULL parameter or invalid OSD file descriptor.");
        return -1;
    }
    if (minimum > size || size < 0) {
        OSERR("Argument error.");
        return -1;
    }
    if (size == 0) return 0;
    char *p = static_cast<char *>(buf);
    int got = 0;
    do {
        ssize_t n = read(f->fd, p + got, (size_t)(size - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            SYSERR("read", "Reading %d bytes from file descriptor %d .", size, f->fd);
            return -1;
        }
        if (n == 0) break;  // end of file: return what has come
        got += (int)n;
    } while (got < minimum);
    return got;
}

// Repeats short writes until all bytes are out, so the result is either size or -1. After -1, part
// of the data may already be in the file.
int osd_write(osd_fd_t *f, const void *data, int size) {
    if (!f || f->fd < 0 || !data) {
        OSERR("NULL parameter or invalid OSD file descriptor.");
        return -1;
    }
    if (size < 0) {
        OSERR("Argument error.");
        return -1;
    }
    const char *p = static_cast<const char *>(data);
    int done = 0;
    while (done < size) {
        ssize_t n = write(f->fd, p + done, (size_t)(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SYSERR("write", "Writing %d bytes to file descriptor %d .", size, f->fd);
            return -1;
        }
        done += (int)n;
    }
    return size;
}

int osd_close(osd_fd_t *f) {
    if (!f || f->fd < 0) {
        OSERR("NULL parameter or invalid OSD file descriptor.");
        return -1;
    }
    // Linux releases the descriptor even when close is interrupted, so it is
    // not repeated: a second close could hit a descriptor opened meanwhile.
    if (close(f->fd) != 0 && errno != EINTR) {
        SYSERR("close", "Attempting to close file descriptor %d .", f->fd);
        return -1;
    }
    return 0;
}

off_t osd_lseek(osd_fd_t *f, off_t offset, int whence) {
    if (!f || f->fd < 0) {
        OSERR("NULL parameter or invalid OSD file descriptor.");
        return -1;
    }
    off_t r = lseek(f->fd, offset, whence);
    if (r < 0) {
        SYSERR("lseek", "Attempting to lseek file descriptor %d .", f->fd);
        return -1;
    }
    return r;
}

// A file that does not exist counts as removed, so the call can be repeated.
int osd_unlink(const char *path) {
    if (!path) {
        OSERR("NULL parameter.");
        return -1;
    }
    std::string p = native(path);
    if (unlink(p.c_str()) == 0 || errno == ENOENT) return 0;
    SYSERR("unlink", "Removing file '%s'.", path);
    return -1;
}

namespace {

// Makes the missing directories of a path from the top down by cutting the copy at each separator
// in turn. For "/a/b/c" the loop handles "/a" and "/a/b", and the mkdir after it handles the full
// path. With quiet set no error record is made.
int mkdirp(const char *path, int mode, bool quiet) {
    if (!path) {
        if (!quiet) OSERR("NULL parameter.");
        return -1;
    }
    // Keep at most the last separator of a leading run.
    while (is_sep(path[0]) && is_sep(path[1])) path++;
    // An empty path or a lone separator leaves nothing to make.
    if (!path[0] || (is_sep(path[0]) && !path[1])) return 0;
    char copy[OSD_PATH_MAX];
    if (osd_native_path(path, copy, sizeof copy) != 0) {
        if (!quiet) OSERR("Making directory '%.200s...': path too long.", path);
        return -1;
    }
    mode_t m = (mode_t)(mode & 07777);
    // Starts behind the leading separator or the drive prefix: "/a" from index 1, "C:/a" from
    // index 3. Cutting at the first separator of "/a" would otherwise leave an empty name for
    // mkdir.
    size_t start = has_drive(path) ? 3 : 1;
    for (size_t i = start; copy[i]; i++) {
        if (copy[i] != '/') continue;
        copy[i] = '\0';
        struct stat st;
        // The stat comes first because mkdir on an existing directory can fail with something
        // other than EEXIST, for example on a read-only file system. EEXIST is accepted since
        // another process may make the directory between the two calls.
        if (!(stat(copy, &st) == 0 && S_ISDIR(st.st_mode)) && mkdir(copy, m) != 0 && errno != EEXIST) {
            if (!quiet) SYSERR("mkdir", "Making directory '%s' .", copy);
            return -1;
        }
        copy[i] = '/';
    }
    // A path with a trailing separator was already completed by the loop, so mkdir finds the
    // directory there and EEXIST is the normal outcome.
    if (mkdir(copy, m) == 0 || errno == EEXIST) return 0;
    if (!quiet) SYSERR("mkdir", "Making directory '%s' .", copy);
    return -1;
}

// Empties the directory open at dfd without following any symbolic link:
// links are removed as links, subdirectories are entered by descriptor.
// Returns 0, or -1 with the error recorded.
int rmtree_at(int dfd, const std::string &shown) {
    // fdopendir takes over the descriptor it gets and closedir closes it. The duplicate is given
    // away, so dfd stays open for the calls below and remains the caller's to close.
    int lfd = dup(dfd);
    if (lfd < 0) {
        SYSERR("#FindFirstFile", "Opening dir '%s'.", shown.c_str());
        return -1;
    }
    DIR *d = fdopendir(lfd);
    if (!d) {
        SYSERR("#FindFirstFile", "Opening dir '%s'.", shown.c_str());
        close(lfd);
        return -1;
    }
    int rc = 0;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e) break;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        err_clear();
        err_reset_banner();
        std::string sub = shown + "/" + e->d_name;
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW a link to a directory would look like a directory; this way
        // it reaches the unlinkat branch and only the link goes.
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            SYSERR("stat", "Getting information on file '%s'.", sub.c_str());
            rc = -1;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // A subdirectory is removed like the top one: its failure is
            // reported and recorded there, and the walk goes on (the removal
            // of this directory then fails in turn).
            int sub_rc = -1;
            // O_NOFOLLOW repeats the check at the moment of opening: if the name has become a link
            // since fstatat, the open fails and the link's target is not emptied.
            int cfd = openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (cfd < 0) {
                SYSERR("#FindFirstFile", "Opening dir '%s'.", sub.c_str());
            } else {
                sub_rc = rmtree_at(cfd, sub);
                close(cfd);
                if (sub_rc == 0 && unlinkat(dfd, e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
                    SYSERR("rmdir", "Removing dir '%s'.", sub.c_str());
                    sub_rc = -1;
                }
            }
            // rc is left alone here, so a failed subdirectory does not stop its siblings from
            // being removed.
            if (sub_rc != 0) {
                err_report_clear();
                OSERR("Cleaning out a directory");
            }
        } else if (S_ISCHR(st.st_mode)) {
            // A character device ends the walk with an error, and entries not yet reached stay in
            // place. Other non-directories, such as FIFOs and sockets, are unlinked like files.
            OSERR("Character device '%s' in a directory being removed.", sub.c_str());
            rc = -1;
            break;
        } else if (unlinkat(dfd, e->d_name, 0) != 0 && errno != ENOENT) {
            SYSERR("unlink", "Removing file '%s'.", sub.c_str());
            rc = -1;
            break;
        }
    }
    closedir(d);
    return rc;
}

}  // namespace

int osd_mkdirp(const char *path, int mode) { return mkdirp(path, mode, false); }
int osd_mkdirp_quiet(const char *path, int mode) { return mkdirp(path, mode, true); }

// Removes a directory with all its contents; one that is already gone counts as success. The plain
// rmdir at the start settles the empty case without a walk.
int osd_rmtree(const char *dir) {
    if (!dir) {
        OSERR("NULL parameter.");
        return -1;
    }
    std::string p = native(dir);
    if (rmdir(p.c_str()) == 0 || errno == ENOENT) return 0;
    int rc = 0;
    // Only these errors can mean that there are contents to clear first. Others, such as ENOTDIR
    // for a plain file, are final.
    if (errno != EEXIST && errno != EACCES && errno != ENOTEMPTY) {
        SYSERR("rmdir", "Removing dir '%s'.", dir);
        rc = -1;
    } else {
        // The last component must be the directory itself, never a link to one.
        int dfd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd < 0) {
            SYSERR("#FindFirstFile", "Opening dir '%s'.", dir);
            rc = -1;
        } else {
            rc = rmtree_at(dfd, p);
            close(dfd);
            // This is also where a subdirectory that could not be removed shows up: rmtree_at
            // returns 0 for it, and rmdir then fails because the directory is not empty.
            if (rc == 0 && rmdir(p.c_str()) != 0 && errno != ENOENT) {
                SYSERR("rmdir", "Removing dir '%s'.", dir);
                rc = -1;
            }
        }
    }
    if (rc == 0) return 0;
    err_report_clear();
    OSERR("Cleaning out a directory");
    return -1;
}

int osd_filesize(const char *path, uint32_t *size) {
    // Cleared first, so a caller that ignores the result finds 0 after a failure.
    if (size) *size = 0;
    if (!path || !size) {
        OSERR("NULL parameter or invalid OSD file descriptor.");
        return -1;
    }
    struct stat st;
    std::string p = native(path);
    if (stat(p.c_str(), &st) != 0) {
        SYSERR("stat", "Getting information on file '%s'.", path);
        return -1;
    }
    *size = (uint32_t)st.st_size;
    return 0;
}

// Finds the first entry, in the order readdir gives, that matches the last part of the pattern,
// and returns its bare name without the directory. The name lies in a static buffer that the next
// match overwrites. Wildcards work in the last part only; the directory part is taken literally.
const char *osd_findname(const char *pattern) {
    static char name[OSD_PATH_MAX];
    if (!pattern) {
        OSERR("NULL parameter.");
        return nullptr;
    }
    std::string p = native(pattern);
    size_t cut = p.rfind('/');
    // "/a/b*" is split into "/a" and "b*", "/b*" into "/" and "b*", and "b*" alone is looked up in
    // the current directory.
    std::string dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : p.substr(0, cut));
    std::string pat = cut == std::string::npos ? p : p.substr(cut + 1);
    DIR *d = opendir(dir.c_str());
    if (!d) {
        SYSERR("#FindFirstFile", "Opening dir '%s'.", pattern);
        return nullptr;
    }
    const char *found = nullptr;
    while (struct dirent *e = readdir(d)) {
        // Without flags to fnmatch, a wildcard also matches a leading dot.
        if (fnmatch(pat.c_str(), e->d_name, 0) == 0 && strlen(e->d_name) < sizeof name) {
            memcpy(name, e->d_name, strlen(e->d_name) + 1);
            found = name;
            break;
        }
    }
    closedir(d);
    if (!found) {
        // Running out of entries sets no error, and closedir may change errno, so the value for
        // the record is set here.
        errno = ENOENT;
        SYSERR("#FindFirstFile", "Opening dir '%s'.", pattern);
    }
    return found;
}

// Keeps one number per descriptor in a table, starting at 0, without touching the descriptor
// itself. Whence 0 stores value and 1 adds it; anything else stores -1 and fails with EINVAL. The
// sum is formed unsigned, so it wraps at the 32-bit limit instead of overflowing a signed type.
int osd_fdpos(int fd, int value, int whence) {
    static int32_t pos[OSD_FDPOS_MAX];
    if (fd < 0 || fd >= OSD_FDPOS_MAX) {
        errno = EBADF;
        return -1;
    }
    if (whence == 0)
        pos[fd] = value;
    else if (whence == 1)
        pos[fd] = (int32_t)((uint32_t)pos[fd] + (uint32_t)value);
    else {
        pos[fd] = -1;
        errno = EINVAL;
        return -1;
    }
    return pos[fd];
}

const char *osd_path_in(const char *path) { return path; }
const char *osd_path_out(const char *path) { return path; }

// Builds the path once and returns the same buffer from then on. With the root "/tmp/r", effective
// user ID 1000, host "h" and user "u" it is "/tmp/r/KLIVM/usr/var/1000/h_u", and KLIVC_AUTH_UID
// set to 7 appends "_7". A failed attempt is not remembered, so the next call tries again.
const char *get_authfile_base() {
    static char base[OSD_PATH_MAX];
    static bool built = false;
    if (built) return base;
    const char *dir = osd_rootpath("\\KLIVM\\usr\\var");
    if (!dir) return nullptr;
    std::string s = std::string(dir) + "/" + std::to_string(geteuid()) + "/" + get_hostname() + "_" +
                    osd_getusername();
    if (const char *uid = getenv("KLIVC_AUTH_UID")) s += std::string("_") + uid;
    if (s.size() >= sizeof base) {
        OSERR("Authentication file path too long.");
        return nullptr;
    }
    memcpy(base, s.c_str(), s.size() + 1);
    built = true;
    return base;
}

// Makes the directory below which get_authfile_base places its per-user paths. Mode 01733 lets
// every user create entries but not list them, and the sticky bit keeps users from removing each
// other's. Failures make no record of their own beyond what osd_rootpath leaves.
int osd_make_authdir() {
    const char *p = osd_rootpath("\\KLIVM\\usr\\var");
    if (!p) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Copied because the pointer leads into the shared buffer of osd_rootpath.
    const std::string dir = p;
    // The parents get the ordinary mode 0755; only the last directory is open for writing by
    // everyone.
    if (osd_mkdirp_quiet(dir.substr(0, dir.rfind('/')).c_str(), 0755) != 0) return -1;
    if (mkdir(dir.c_str(), 01733) == 0) return chmod(dir.c_str(), 01733);   // the process's mask does not narrow it
    struct stat st;
    // lstat looks at the name itself, so a symbolic link there is refused with ENOTDIR even when
    // it leads to a directory.
    if (errno != EEXIST || lstat(dir.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    // A differing mode is corrected only by the directory's owner; for other users the directory
    // is accepted as it stands.
    if ((st.st_mode & 07777) != 01733 && st.st_uid == geteuid()) return chmod(dir.c_str(), 01733);
    return 0;
}

// Passes the request to pt_open with PT_NOLINK. The reason that pt_open reports in why is dropped
// here, so callers see only the result and, through out, the file's status.
int osd_open_regular(const char *path, int flags, int mode, struct stat *out) {
    pt_why_t why;
    return pt_open(path, flags, mode, PT_NOLINK, &why, out);
}
