// The run directory of the local channel: who may serve as the manager,
// which of the channel's directories and sockets are to be trusted, and how
// a starting manager claims the run directory.
#include "platform/mslotdir.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/klivdg.h"
#include "platform/mslotname.h"
#include "platform/sklivfl.h"

bool mslot::everycli() { return getenv("KLIVM_EVERYCLI") != nullptr; }

namespace {

using mslot::everycli;

// The modes of the channel's directories: the run directory and the
// manager's are the manager's user's alone to write, open for searching to
// the users that may send it requests (its group, or everyone with
// KLIVM_EVERYCLI); the commands' directory is sticky, so that nobody removes
// or replaces another user's socket.
mode_t run_mode() { return everycli() ? 0755 : 0750; }
mode_t cli_mode() { return everycli() ? 01777 : 01770; }

// The installation's folder that holds the run directory ($KLIVM_ROOT/KLIVM);
// "" when there is no run directory path.
std::string install_dir() {
    std::string dir(cm_rundir());
    const size_t at = dir.rfind('/');
    return at == std::string::npos || at == 0 ? "" : dir.erase(at);
}

// The manager's user besides root: the owner of the installation's folder,
// as long as nobody else may write that folder (so that no other user can
// have made the run directory in it); -1 for root alone (the folder is
// missing, root's, or open to others for writing). The run directory's own
// owner counts for nothing: another user may have made it while it was
// missing, or kept it from an earlier run of his.
int manager_user() {
    struct stat st;
    const std::string dir = install_dir();
    if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return st.st_uid == 0 || (st.st_mode & 022) != 0 ? -1 : (int)st.st_uid;
}

// The manager socket last found to be another user's.
char g_foreign[CM_PATH_MAX] = {};
int g_foreign_uid = -1;

// A name beside path that nobody can have taken: path.uid<N>.<8 random hex
// digits>.
std::string aside_name(const std::string &path, uid_t uid) {
    char tail[48];
    snprintf(tail, sizeof tail, ".uid%d.%08x", (int)uid, (unsigned)(mslot::random_bits() & 0xffffffffu));
    return path + tail;
}

// The refusal of a directory of the channel that belongs to another user.
void refuse_foreign(const char *dir, uid_t owner) {
    log_printf("ERROR:scmclepcr['%s' belongs to uid %d, not to the manager's user (uid %d): remove it]\n", dir,
               (int)owner, (int)geteuid());
    errno = EPERM;
}

// The run directory (open as fd, seen as st) made the manager's and closed
// to every other user. One of another user gets the manager's user and group
// first, so that the user it belonged to can change its mode no more; the
// group of the manager's own stays (its users may reach the manager). 0 or -1.
int own_rundir(int fd, const struct stat &st) {
    const bool other = st.st_uid != geteuid();
    if (other && fchown(fd, geteuid(), getegid()) != 0) return -1;
    return !other && (st.st_mode & 07777) == run_mode() ? 0 : fchmod(fd, run_mode());
}

}  // namespace

namespace mslot {

// The run directory, made when missing (by the first program of the suite
// that needs it); false with errno when it is not there and cannot be made.
bool make_rundir(const char *dir) {
    struct stat st;
    if (stat(dir, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    std::string parent(dir);
    parent.erase(parent.rfind('/'));
    if (osd_mkdirp(parent.c_str(), 0755) != 0) return false;
    const mode_t mode = run_mode();
    if (mkdir(dir, mode) == 0) return chmod(dir, mode) == 0;   // the process's mask does not narrow it
    return errno == EEXIST && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether uid may serve as the manager: root, or the manager's user.
bool trusted_uid(uid_t uid) {
    if (uid == 0) return true;
    const int mgr = manager_user();
    return mgr >= 0 && (uid_t)mgr == uid;
}

// A directory of the channel is to be trusted: it belongs to root or the
// manager's user, and nobody else may create files in it (sticky: nobody
// else may move or remove what is in it). false with its owner in *owner.
bool dir_trusted(const std::string &dir, bool sticky, uid_t *owner) {
    struct stat st;
    *owner = (uid_t)-1;
    if (lstat(dir.c_str(), &st) != 0) return false;
    *owner = st.st_uid;
    if (!S_ISDIR(st.st_mode) || !trusted_uid(st.st_uid)) return false;
    return (st.st_mode & 022) == 0 || (sticky && (st.st_mode & S_ISVTX) != 0);
}

// A manager's socket path is to be trusted: the socket, the manager's
// directory that holds it and the run directory around that belong to root
// or the manager's user, nobody else may create files beside the socket, and
// nobody else may move its directory aside. false with the first owner that
// is not trusted in *owner.
bool mgr_path_trusted(const char *path, uid_t *owner) {
    std::string dir(path);
    dir.erase(dir.rfind('/'));
    std::string run(dir);
    run.erase(run.rfind('/'));
    if (!dir_trusted(run, true, owner) || !dir_trusted(dir, false, owner)) return false;
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    *owner = st.st_uid;
    return S_ISSOCK(st.st_mode) && trusted_uid(st.st_uid);
}

// The commands' directory of the run directory, made when missing. One that
// is there must be root's or the manager's user's, and sticky if others may
// write it, in a run directory of the same kind: in a directory of another
// user that user could take the sockets of every command. 0; -1 with errno
// when it cannot be made; 1 when it or the run directory is another user's
// (noted as foreign).
int make_clidir(const char *run) {
    if (!make_rundir(run)) return -1;
    uid_t owner;
    std::string dir(run);
    if (dir_trusted(dir, true, &owner)) {
        dir += "/" CM_CLI_SUBDIR;
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0) {
            const mode_t mode = cli_mode();
            if (errno != ENOENT) return -1;
            if (mkdir(dir.c_str(), mode) == 0) return chmod(dir.c_str(), mode) == 0 ? 0 : -1;
            if (errno != EEXIST) return -1;
        }
        if (dir_trusted(dir, true, &owner)) return 0;
    }
    if (owner == (uid_t)-1) {
        errno = ENOENT;   // gone under the look
        return -1;
    }
    snprintf(g_foreign, sizeof g_foreign, "%s", dir.c_str());
    g_foreign_uid = (int)owner;
    errno = EPERM;
    return 1;
}

// The run directory made ready for a manager of this user: its own (a start
// of root takes over one of another user when take is set, noted in *moved
// with no new name; any other start refuses it), closed to every other user
// (nobody else may add, rename or remove anything in it), with the manager's
// directory and the commands' directory in it, both the manager's user's.
// Whatever another user made in their place while the run directory was open
// to all is moved aside when take is set (each move in *moved), else refused
// (logged). 0; -1 with errno, the path that failed in *where.
int prepare_rundir(bool take, std::vector<cm_moved_t> *moved, std::string *where) {
    const char *run = cm_rundir();
    if (where) *where = run;
    if (!run[0]) {
        errno = ENAMETOOLONG;
        return -1;
    }
    struct stat st{};
    if (!make_rundir(run)) return -1;
    const int fd = open(run, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const uid_t me = geteuid();
    int rc = fstat(fd, &st);
    const uid_t owner = st.st_uid;
    if (rc == 0 && owner != me) {
        // Another user's (left by an earlier manager of that user, say): that
        // user could put a socket of his in the manager's place at any time.
        if (me == 0 && take) {
            if (moved) moved->push_back(cm_moved_t{run, "", (int)owner});
        } else {
            rc = -1;
            refuse_foreign(run, owner);
        }
    }
    // From here on no other user can change what the run directory holds.
    if (rc == 0) rc = own_rundir(fd, st);
    const int saved = errno;
    close(fd);
    errno = saved;
    if (rc != 0) return -1;
    struct sub_t {
        const char *name;
        mode_t mode;
    } const subs[] = {{CM_MGR_SUBDIR, run_mode()}, {CM_CLI_SUBDIR, cli_mode()}};
    for (const auto &sub : subs) {
        const std::string dir = std::string(run) + "/" + sub.name;
        if (where) *where = dir;
        bool ready = false;
        for (int round = 0; round < 2 && !ready; round++) {
            if (mkdir(dir.c_str(), sub.mode) == 0) {
                if (chmod(dir.c_str(), sub.mode) != 0) return -1;
                ready = true;
                break;
            }
            if (errno != EEXIST || lstat(dir.c_str(), &st) != 0) return -1;
            // The manager's own (whose the run directory is now).
            if (S_ISDIR(st.st_mode) && st.st_uid == me) {
                if ((st.st_mode & 07777) != sub.mode && chmod(dir.c_str(), sub.mode) != 0) return -1;
                ready = true;
                break;
            }
            if (!take) {
                refuse_foreign(dir.c_str(), st.st_uid);
                return -1;
            }
            // Nothing can take the new name from under the move (no replacing).
            bool done = false;
            for (int k = 0; k < 16 && !done; k++) {
                const std::string to = aside_name(dir, st.st_uid);
                if (renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
                    done = true;
                    if (moved) moved->push_back(cm_moved_t{dir, to, (int)st.st_uid});
                } else if (errno != EEXIST) {
                    return -1;
                }
            }
            if (!done) return -1;
        }
        if (!ready) {
            errno = EAGAIN;
            return -1;
        }
    }
    return 0;
}

}  // namespace mslot

using mslot::make_rundir;
using mslot::prepare_rundir;
using mslot::trusted_uid;

void scmcl_note_foreign(const char *path, int uid) {
    snprintf(g_foreign, sizeof g_foreign, "%s", path);
    g_foreign_uid = uid;
}

const char *scmclforeign(int *uid) {
    if (uid) *uid = g_foreign_uid;
    return g_foreign[0] ? g_foreign : nullptr;
}

int cm_trusted_uid(uid_t uid) { return trusted_uid(uid) ? 1 : 0; }

int scmcl_may_claim() {
    if (!cm_rundir()[0]) return 0;
    if (trusted_uid(geteuid())) return 1;
    // No installation folder yet: the start makes it, its own.
    struct stat st;
    return stat(install_dir().c_str(), &st) != 0 && errno == ENOENT ? 1 : 0;
}

std::string scmcl_who_serves() {
    const int mgr = manager_user();
    const std::string dir = install_dir();
    struct stat st;
    char text[CM_ADDR_NAME + 128];
    if (mgr >= 0)
        snprintf(text, sizeof text, "only root or uid %d (the owner of '%s') may run the manager", mgr, dir.c_str());
    else if (stat(dir.c_str(), &st) != 0 || st.st_uid == 0)
        snprintf(text, sizeof text, "only root may run the manager ('%s' is root's)", dir.c_str());
    else
        snprintf(text, sizeof text, "only root may run the manager ('%s' of uid %d may be written by other users)",
                 dir.c_str(), (int)st.st_uid);
    return text;
}

int scmcl_claim_rundir(std::vector<cm_moved_t> *moved, std::string *where) {
    const int r = prepare_rundir(true, moved, where);
    // What was found of another user before is out of the way now.
    if (r == 0) scmcl_note_foreign("", -1);
    return r;
}
