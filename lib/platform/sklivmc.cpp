// Local endpoints over mailslots: AF_UNIX datagram sockets in the run
// directory of the installation root.
#include "platform/sklivmc.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "platform/sklivfl.h"
#include "platform/sklivmp.h"

namespace {
cm_addr_t cm_mgraddr{};
char cm_clprefix[CM_ADDR_NAME] = {};
}  // namespace

const cm_addr_t *cm_mgr_addr() { return &cm_mgraddr; }
const char *cm_client_prefix() { return cm_clprefix; }

int cm_addr_pid_of(const char *name) {
    size_t n = strnlen(name, CM_ADDR_NAME);
    size_t p = n;   // the last '_'
    for (size_t i = 0; i < n; i++)
        if (name[i] == '_') p = i;
    if (p == n) return 0;
    char digits[CM_ADDR_NAME];
    memcpy(digits, name + p + 1, n - p - 1);
    digits[n - p - 1] = '\0';
    return atoi(digits);
}

namespace {

const char *const MOD = "sklivmc";
const char *const MGRNAME = "\\\\.\\mailslot\\lcmep";
const char MGRSTEM[] = "lcmep";   // the last component of every manager's mailslot name
constexpr size_t MGRSTEM_LEN = sizeof MGRSTEM - 1;
const char *const CLNAME = "\\\\.\\mailslot\\lcmcl";
constexpr int CL_NAME_TRIES = 8;   // fresh names a command tries when its socket's name is taken

cm_peertbl_t g_peers{};
bool g_death_logged = false;       // "KLIVM death detected" once per process
bool g_crmslot_logged = false;     // client "#CreateMailslot" once per process
bool g_probe_reported[2] = {};      // probe "#CreateFile" once per report flag (0 or 1)
char g_denied[CM_ADDR_NAME] = {};  // the path a connection was refused at for want of permission

// Datagrams of the wrong length: any local user can send them.
LogLimit g_rbyte_lim("ERROR:scmcrdpipe[invalid rbyte]");

// Clients that have used their wait: their replies go at once or not at
// all until one finds room. A few are remembered; one pushed out of the
// table gets its wait once more.
constexpr int STALL_SLOTS = 32;
std::mutex g_stall_mu;
char g_stalled[STALL_SLOTS][CM_ADDR_NAME];
std::atomic<int> g_nstalled{0};   // changed under g_stall_mu; none: no reply needs the table
int g_stall_next = 0;
std::atomic<int> g_reply_tries{CM_RPLWAIT_TRIES};
LogLimit g_drop_lim("ERROR:scmcwrpipe[reply dropped]");
LogLimit g_ownbuf_lim("ERROR:scmcwrpipe[send buffer full]");

bool is_stalled(const char *name) {
    if (g_nstalled.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lk(g_stall_mu);
    for (int i = 0; i < STALL_SLOTS && g_nstalled > 0; i++)
        if (g_stalled[i][0] && strncmp(g_stalled[i], name, CM_ADDR_NAME) == 0) return true;
    return false;
}

void set_stalled(const char *name, bool on) {
    if (!on && g_nstalled.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lk(g_stall_mu);
    if (!on && g_nstalled == 0) return;
    for (int i = 0; i < STALL_SLOTS; i++) {
        if (!g_stalled[i][0] || strncmp(g_stalled[i], name, CM_ADDR_NAME) != 0) continue;
        if (!on) {
            g_stalled[i][0] = '\0';
            g_nstalled--;
        }
        return;
    }
    if (!on) return;
    char *slot = g_stalled[g_stall_next];
    g_stall_next = (g_stall_next + 1) % STALL_SLOTS;
    if (!slot[0]) g_nstalled++;
    snprintf(slot, CM_ADDR_NAME, "%.*s", CM_ADDR_NAME - 1, name);
}

// Whether a write could not go because the own send buffer is full (of
// datagrams that receivers have not read), rather than the receiver's queue.
// The send buffer's size of the socket sized_fd: it is set when the socket is
// made, so it is asked once per socket (forgotten when the socket closes).
// The buffer only fills by this socket's own sends: after a look at it, the
// room left holds at least sure_room more datagrams, each charged at most
// DGRAM_CHARGE_MAX (a message of CM_MSG_MAX bytes with the kernel's
// bookkeeping), so the next sends do not look again until they used it up.
std::atomic<int> sized_fd{-1}, sized{0}, sure_room{0};
constexpr int DGRAM_CHARGE_MAX = 4096;
static_assert(CM_MSG_MAX <= 1024, "a larger message may be charged more than DGRAM_CHARGE_MAX");
constexpr int ROOM_NEEDED = 2 * CM_MSG_MAX + 1024;   // room for one more datagram

bool own_buffer_full(int fd) {
    if (sized_fd.load() == fd && sure_room.load() > 0) return false;
    int queued = 0, size = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
    if (sized_fd.load() == fd) {
        size = sized.load();
    } else {
        socklen_t sl = sizeof size;
        if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &sl) != 0) return false;
        sized.store(size);
        sized_fd.store(fd);
    }
    const int spare = size - queued - ROOM_NEEDED;
    sure_room.store(spare > 0 ? spare / DGRAM_CHARGE_MAX : 0);
    return queued + ROOM_NEEDED > size;
}

// A datagram went out on fd: one less that certainly fits.
void sent_one(int fd) {
    if (sized_fd.load() == fd) sure_room.fetch_sub(1);
}

// Users whose clients have left replies unread: for a minute after one of
// their clients stalled, their replies that find a full queue are dropped at
// once, so that a stream of fresh clients that never read costs the others
// one wait, not one per client. Root and the manager's user are not marked.
constexpr int STALL_USERS = 32;
constexpr int64_t STALL_USER_MS = 60000;
struct stall_user_t {
    uid_t uid;
    int64_t until;
};
stall_user_t g_stall_users[STALL_USERS];
int g_stall_user_next = 0;

// The owner of a client's socket: its user.
bool socket_owner(const char *path, uid_t *uid) {
    struct stat st;
    if (!path || lstat(path, &st) != 0) return false;
    *uid = st.st_uid;
    return true;
}

bool user_stalled(uid_t uid) {
    const int64_t now = clk_mono_ms();
    std::lock_guard<std::mutex> lk(g_stall_mu);
    for (const auto &u : g_stall_users)
        if (u.until > now && u.uid == uid) return true;
    return false;
}

void mark_user(const char *path) {
    uid_t uid;
    if (!socket_owner(path, &uid) || uid == 0 || uid == geteuid()) return;
    const int64_t until = clk_mono_ms() + STALL_USER_MS;
    std::lock_guard<std::mutex> lk(g_stall_mu);
    for (auto &u : g_stall_users)
        if (u.until > 0 && u.uid == uid) {
            u.until = until;
            return;
        }
    g_stall_users[g_stall_user_next] = stall_user_t{uid, until};
    g_stall_user_next = (g_stall_user_next + 1) % STALL_USERS;
}

// A reply that found its client's queue full for the whole wait: dropped,
// with one line per client and minute.
int drop_reply(const char *name) {
    set_stalled(name, true);
    size_t n = strnlen(name, CM_ADDR_NAME);
    const char *tail = n > (size_t)LOGLIMIT_KEY ? name + n - LOGLIMIT_KEY : name;   // the client's own part
    char text[LOGLIMIT_TEXT];
    snprintf(text, sizeof text, "pid=%d", cm_addr_pid_of(name));
    if (g_drop_lim.admit(tail, strnlen(tail, LOGLIMIT_KEY), text))
        log_printf("ERROR:scmcwrpipe[queue of '%s' stays full: reply dropped]\n", name);
    return CM_WR_DROPPED;
}

// errno -> Windows code, in the read and in the write context.
struct werr_map_t {
    int err;
    int rd;
    int wr;
};
const werr_map_t WERR_TABLE[] = {
    {EAGAIN, WERR_NO_DATA, WERR_NOT_ENOUGH_QUOTA},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, WERR_NO_DATA, WERR_NOT_ENOUGH_QUOTA},
#endif
    {EINTR, WERR_SEM_TIMEOUT, WERR_NOT_ENOUGH_QUOTA},   // interrupted: read or write again
    {ETIMEDOUT, WERR_SEM_TIMEOUT, 0},
    {EACCES, WERR_ACCESS_DENIED, WERR_ACCESS_DENIED},
    {EPERM, WERR_ACCESS_DENIED, WERR_ACCESS_DENIED},
    {EBADF, WERR_INVALID_HANDLE, WERR_INVALID_HANDLE},
    {ENOTSOCK, WERR_INVALID_HANDLE, WERR_INVALID_HANDLE},
    {ESHUTDOWN, WERR_HANDLE_EOF, WERR_HANDLE_EOF},
    {ENOBUFS, 0, WERR_NOT_ENOUGH_QUOTA},
    {ENOMEM, WERR_NOT_ENOUGH_MEMORY, WERR_NOT_ENOUGH_MEMORY},
    {EFAULT, WERR_INVALID_USER_BUFFER, WERR_INVALID_USER_BUFFER},
};

#define SYSERR(...) err_set_sys(MOD, __LINE__, __VA_ARGS__)

bool everycli() { return getenv("KLIVM_EVERYCLI") != nullptr; }

int32_t hdr_length(const void *msg) {
    int32_t len;
    memcpy(&len, (const char *)msg + offsetof(cm_msghdr_t, length), sizeof len);
    return len;
}

// The modes of the channel's directories: the run directory and the
// manager's are the manager's user's alone to write, open for searching to
// the users that may send it requests (its group, or everyone with
// KLIVM_EVERYCLI); the commands' directory is sticky, so that nobody removes
// or replaces another user's socket.
mode_t run_mode() { return everycli() ? 0755 : 0750; }
mode_t cli_mode() { return everycli() ? 01777 : 01770; }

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

// The manager socket last found to be another user's.
char g_foreign[CM_ADDR_NAME] = {};
int g_foreign_uid = -1;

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

// Bits that no other process can foresee: the kernel's random source (a
// weaker mix of the clock and the process only where it has none).
uint64_t random_bits() {
    uint64_t r = 0;
    ssize_t n;
    do n = getrandom(&r, sizeof r, 0);
    while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof r) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        r = ((uint64_t)ts.tv_nsec << 32 ^ (uint64_t)ts.tv_sec) * 0x9e3779b97f4a7c15ull ^ (uint64_t)getpid();
    }
    return r;
}

// The bits of the commands' names: random, or as a test sets them.
bool g_bits_fixed = false;
uint64_t g_bits_next = 0, g_bits_step = 0;

uint64_t name_bits() {
    if (!g_bits_fixed) return random_bits();
    const uint64_t b = g_bits_next;
    g_bits_next += g_bits_step;
    return b;
}

// A name beside path that nobody can have taken: path.uid<N>.<8 random hex
// digits>.
std::string aside_name(const std::string &path, uid_t uid) {
    char tail[48];
    snprintf(tail, sizeof tail, ".uid%d.%08x", (int)uid, (unsigned)(random_bits() & 0xffffffffu));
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

bool fill_sun(const char *path, sockaddr_un *sa, socklen_t *len) {
    memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof sa->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(sa->sun_path, path, n + 1);
    *len = (socklen_t)(offsetof(sockaddr_un, sun_path) + n + 1);
    return true;
}

// Connects an unbound datagram socket to the path: 0 when a live endpoint
// is bound there (and we may write to it), else -1 with errno. Each thread
// keeps one such socket and connects it anew for every probe (a datagram
// socket may be connected again): nothing is ever sent on it, so only the
// answer of connect counts, as for a fresh socket, and the pollers that
// probe every tick are spared a socket and a close each time.
int probe_path(const char *path) {
    sockaddr_un sa;
    socklen_t len;
    if (!fill_sun(path, &sa, &len)) return -1;
    thread_local int kept = -1;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (kept < 0) {
            // Above the standard descriptors, which a process may close and
            // open again on something else.
            int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (s >= 0 && s <= 2) {
                int high = fcntl(s, F_DUPFD_CLOEXEC, 3);
                close(s);
                s = high;
            }
            if (s < 0) return -1;
            kept = s;
        }
        int rc;
        do rc = connect(kept, (sockaddr *)&sa, len);
        while (rc != 0 && errno == EINTR);
        if (rc == 0) return 0;
        if (errno != EBADF && errno != ENOTSOCK) return -1;
        kept = -1;   // no longer ours: a new one
    }
    return -1;
}

// Creates and binds the endpoint's socket for the address (1024-byte
// messages, 2000 ms read time-out, and a write that waits for room at the
// receiver gives up after one tick); the own fd, or -1 with errno.
int mslot_create(const cm_addr_t *addr, mode_t mode, bool mgr) {
    char path[CM_ADDR_NAME];
    if (cm_addr_path(addr, path) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A client's directory is made ready by scmclcon.
    if (mgr && prepare_rundir(false, nullptr, nullptr) != 0) return -1;
    sockaddr_un sa;
    socklen_t len;
    if (!fill_sun(path, &sa, &len)) return -1;
    // In the manager's own directory, a socket file left behind by a dead
    // process is removed; a live one makes the bind fail. A command never
    // touches what it did not make: whatever holds its name makes the bind
    // fail (EADDRINUSE), and it takes a fresh name.
    struct stat st;
    if (mgr && lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && probe_path(path) != 0 && errno == ECONNREFUSED)
        unlink(path);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (bind(s, (sockaddr *)&sa, len) != 0) {
        int saved = errno;
        close(s);
        errno = saved;
        return -1;
    }
    int one = 1;
    timeval tv{CM_RDTMO_MS / 1000, (CM_RDTMO_MS % 1000) * 1000};
    timeval wtv{0, CM_WRWAIT_MS * 1000};
    if (chmod(path, mode) != 0 || setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wtv, sizeof wtv) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0) {
        int saved = errno;
        close(s);
        unlink(path);   // the socket file this bind made
        errno = saved;
        return -1;
    }
    return s;
}

// Shuts the own socket down: a reader blocked on it wakes up, and one that
// comes later finds it closed. The descriptor stays open until close_own.
void shut_own(cm_lep_t *lep) {
    lep->open = 0;
    int fd = lep->fd.exchange(-1);
    if (fd >= 0) {
        int was = fd;
        if (sized_fd.compare_exchange_strong(was, -1)) sure_room.store(0);
        shutdown(fd, SHUT_RDWR);
        lep->held.store(fd);
        char path[CM_ADDR_NAME];   // no sender reaches it any more
        if (cm_addr_path(&lep->own, path) == 0) unlink(path);
    }
}

void close_own(cm_lep_t *lep) {
    shut_own(lep);
    int fd = lep->held.exchange(-1);
    if (fd >= 0) close(fd);
}

void clear_table(cm_lep_t *lep) {
    g_peers = cm_peertbl_t{};
    lep->peers = &g_peers;
    lep->open = 0;
    lep->evict = 0;
}

void set_name(cm_addr_t *a, const char *name) {
    memset(a, 0, sizeof *a);
    a->kind = 1;
    snprintf(a->name, sizeof a->name, "%s", name);
}

// A command's mailslot name: the instance's client prefix, the time in
// seconds and 64 random bits, then the process id (the number after the last
// '_', which the manager reads back). No other user can foresee it, so none
// can have taken it before the command binds it.
void client_name(int domain, int inst, cm_addr_t *own) {
    char name[CM_ADDR_NAME];
    const unsigned now = (unsigned)(clk_wall_ms() / 1000);
    const unsigned long long bits = name_bits();
    if (is_inst_set())
        snprintf(name, sizeof name, "%s%d%d_%x.%016llx_%d", CLNAME, domain, inst, now, bits, osd_getpid());
    else
        snprintf(name, sizeof name, "%s_%x.%016llx_%d", CLNAME, now, bits, osd_getpid());
    set_name(own, name);
}

// The last name of a command's socket that was found taken when no fresh
// one was left to try, and the owner of what held it.
char g_taken[CM_ADDR_NAME] = {};
int g_taken_uid = -1;

void note_taken(const cm_addr_t *own) {
    const int saved = errno;
    struct stat st;
    if (cm_addr_path(own, g_taken) != 0) snprintf(g_taken, sizeof g_taken, "%s", own->name);
    g_taken_uid = lstat(g_taken, &st) == 0 ? (int)st.st_uid : -1;
    errno = saved;
}

bool is_timeout(int err) {
    int w = cm_werr_read(err);
    return w == WERR_NO_DATA || w == WERR_ACCESS_DENIED || w == WERR_SEM_TIMEOUT;
}

}  // namespace

int cm_werr_read(int err) {
    for (const auto &m : WERR_TABLE)
        if (m.err == err) return m.rd;
    return 0;
}

int cm_werr_write(int err) {
    for (const auto &m : WERR_TABLE)
        if (m.err == err) return m.wr;
    return 0;
}

const char *cm_rundir() {
    // Every message finds its peer's path below it: kept until the root changes.
    static thread_local char dir[CM_ADDR_NAME];
    static thread_local unsigned root = 0;
    if (root != 0 && root == osd_root_gen()) return dir;
    const char *r = osd_rootpath("\\KLIVM\\run");
    if (!r || strlen(r) >= sizeof dir) return "";
    snprintf(dir, sizeof dir, "%s", r);
    root = osd_root_gen();
    return dir;
}

const char *cm_clidir() {
    static thread_local char dir[CM_ADDR_NAME];
    static thread_local unsigned root = 0;
    if (root != 0 && root == osd_root_gen()) return dir;
    const char *run = cm_rundir();
    if (!run[0] || snprintf(dir, sizeof dir, "%s/%s", run, CM_CLI_SUBDIR) >= (int)sizeof dir) return "";
    root = osd_root_gen();
    return dir;
}

int cm_addr_path(const cm_addr_t *addr, char *out) {
    // Runs for every message: no allocation.
    out[0] = '\0';
    const char *name = addr->name;
    size_t n = strnlen(name, sizeof addr->name);
    if (n == sizeof addr->name) return -1;
    const char *last = name;   // the part after the last separator
    for (size_t i = 0; i < n; i++)
        if (name[i] == '\\' || name[i] == '/') last = name + i + 1;
    size_t ln = (size_t)(name + n - last);
    if (ln == 0 || (ln == 1 && last[0] == '.') || (ln == 2 && last[0] == '.' && last[1] == '.')) return -1;
    const char *dir = cm_rundir();
    size_t dl = strlen(dir);
    // A manager's socket lives in the sub-directory only its user may write,
    // every other one in the commands' directory.
    const bool mgr = ln >= MGRSTEM_LEN && memcmp(last, MGRSTEM, MGRSTEM_LEN) == 0;
    const char *sub = mgr ? CM_MGR_SUBDIR : CM_CLI_SUBDIR;
    const size_t sl = strlen(sub) + 1;
    if (dl == 0 || dl + 1 + sl + ln >= (size_t)CM_ADDR_NAME) return -1;
    memcpy(out, dir, dl);
    out[dl] = '/';
    memcpy(out + dl + 1, sub, sl - 1);
    out[dl + sl] = '/';
    memcpy(out + dl + 1 + sl, last, ln);
    out[dl + 1 + sl + ln] = '\0';
    return 0;
}

int cm_addr_pid(const cm_addr_t *addr) {
    // The manager asks it of every request for its trace line, and one
    // client sends request after request: the last name's number is kept.
    struct last_t {
        char name[CM_ADDR_NAME];
        int pid;
        bool known;
    };
    static thread_local last_t last{};
    if (last.known && strncmp(last.name, addr->name, CM_ADDR_NAME) == 0) return last.pid;
    memcpy(last.name, addr->name, CM_ADDR_NAME);
    last.pid = cm_addr_pid_of(addr->name);
    last.known = true;
    return last.pid;
}

void cm_mgrname(int domain, int inst, cm_addr_t *addr) {
    char name[CM_ADDR_NAME];
    if (is_inst_set())
        snprintf(name, sizeof name, "%s%d%d", MGRNAME, domain, inst);
    else
        snprintf(name, sizeof name, "%s", MGRNAME);
    set_name(addr, name);
}

int scmclepcr(cm_lep_t *lep) {
    mode_t mode = everycli() ? 0666 : 0660;
    clear_table(lep);
    lep->side = 1;
    int ev = evh_open(&lep->hand);
    if (ev != 0) {
        SYSERR("#CreateEvent", "%s", ev == -1 ? "Local req event" : "Local resp event");
        return -1;
    }
    int dom = get_inst_domain(), inst = get_inst_no();
    cm_mgrname(dom, inst, &lep->own);
    cm_mgraddr = lep->own;
    // Its clients take replies only from root or the manager's user.
    if (make_rundir(cm_rundir()) && !trusted_uid(geteuid())) {
        log_printf("ERROR:scmclepcr[a manager of uid %d would not be trusted by its clients: %s]\n", (int)geteuid(),
                   scmcl_who_serves().c_str());
        SYSERR("#CreateMailslot", "%s", lep->own.name);
        return -1;
    }
    lep->fd = mslot_create(&lep->own, mode, true);
    if (lep->fd < 0) {
        SYSERR("#CreateMailslot", "%s", lep->own.name);
        return -1;
    }
    // Replies that clients have not read yet count against the manager's
    // send buffer: room for many clients that stop reading, so that they
    // cannot hold up the replies to all others. Privileged, past the
    // system's cap; else up to it.
    int sndbuf = CM_MGR_SNDBUF;
    if (setsockopt(lep->fd, SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf) != 0 &&
        setsockopt(lep->fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf) != 0) {
        /* the default buffer stays */
    }
    lep->open = 1;
    if (is_inst_set())
        snprintf(cm_clprefix, sizeof cm_clprefix, "%s%d%d_", CLNAME, dom, inst);
    else
        snprintf(cm_clprefix, sizeof cm_clprefix, "%s_", CLNAME);
    return 0;
}

int scmclcon(int domain, int inst, cm_lep_t *lep) {
    err_clear();
    clear_table(lep);
    lep->side = 0;
    cm_mgrname(domain, inst, &lep->peer);
    cm_mgraddr = lep->peer;
    client_name(domain, inst, &lep->own);
    g_denied[0] = '\0';
    g_taken[0] = '\0';
    const int dir = make_clidir(cm_rundir());
    if (dir > 0) return -1;   // the commands' directory is another user's (noted)
    // The manager may run under another account: it must be able to answer.
    // A name that is taken all the same (by anything: a file, a directory, a
    // link, a socket) is left as it is, and a fresh one is tried at once.
    lep->fd = -1;
    for (int k = 1; dir == 0; k++) {
        lep->fd = mslot_create(&lep->own, 0666, false);
        if (lep->fd >= 0 || errno != EADDRINUSE) break;
        if (k == CL_NAME_TRIES) {
            note_taken(&lep->own);
            break;
        }
        client_name(domain, inst, &lep->own);
    }
    if (lep->fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            // The directory that is closed to this user: the run directory,
            // or the commands' directory in it.
            struct stat st;
            const bool cli = faccessat(AT_FDCWD, cm_rundir(), X_OK, AT_EACCESS) == 0 && lstat(cm_clidir(), &st) == 0;
            const char *closed = cli ? cm_clidir() : cm_rundir();
            snprintf(g_denied, sizeof g_denied, "%s", closed);
        }
        if (!g_crmslot_logged) {
            g_crmslot_logged = true;
            SYSERR("#CreateMailslot", "%s", lep->own.name);
        }
        return -1;
    }
    lep->open = 1;
    char mpath[CM_ADDR_NAME];
    if (cm_addr_path(&lep->peer, mpath) == 0) {
        if (probe_path(mpath) == 0) {
            uid_t owner;
            if (mgr_path_trusted(mpath, &owner)) return 0;
            scmcl_note_foreign(mpath, (int)owner);   // a socket of another user: not the manager
            close_own(lep);
            return -1;
        }
        if (errno == EACCES || errno == EPERM) snprintf(g_denied, sizeof g_denied, "%s", mpath);
    }
    scmclprobe(&lep->peer, 0, 0);   // records the failure
    if (!g_death_logged) {
        g_death_logged = true;
        log_printf("%d:KLIVM death detected or access is denied.\n", osd_getpid());
    }
    close_own(lep);
    return -1;
}

const char *scmcldenied() { return g_denied[0] ? g_denied : nullptr; }

const char *scmcltaken(int *uid) {
    if (uid) *uid = g_taken_uid;
    return g_taken[0] ? g_taken : nullptr;
}

void scmcl_fix_name_bits(int fixed, uint64_t first, uint64_t step) {
    g_bits_fixed = fixed != 0;
    g_bits_next = first;
    g_bits_step = step;
}

void scmcl_note_foreign(const char *path, int uid) {
    snprintf(g_foreign, sizeof g_foreign, "%s", path);
    g_foreign_uid = uid;
}

const char *scmclforeign(int *uid) {
    if (uid) *uid = g_foreign_uid;
    return g_foreign[0] ? g_foreign : nullptr;
}

int cm_trusted_uid(uid_t uid) { return trusted_uid(uid) ? 1 : 0; }

int scmclalive(int domain, int inst) {
    err_clear();
    cm_addr_t a;
    cm_mgrname(domain, inst, &a);
    char path[CM_ADDR_NAME];
    if (cm_addr_path(&a, path) != 0) return 0;
    if (probe_path(path) != 0) {
        // Nothing answers there, but a directory of another user where the
        // manager's socket belongs is no free place either.
        std::string dir(path);
        dir.erase(dir.rfind('/'));
        uid_t owner;
        if (!dir_trusted(dir, false, &owner) && owner != (uid_t)-1) scmcl_note_foreign(dir.c_str(), (int)owner);
        return 0;
    }
    uid_t owner;
    if (mgr_path_trusted(path, &owner)) return 1;
    scmcl_note_foreign(path, (int)owner);
    return 0;
}

int scmclprobe(const cm_addr_t *addr, int code, int report) {
    char path[CM_ADDR_NAME];
    if (cm_addr_path(addr, path) == 0 && probe_path(path) == 0) return 0;
    if (!g_probe_reported[report ? 1 : 0]) {
        g_probe_reported[report ? 1 : 0] = true;
        SYSERR("#CreateFile", "%s", addr->name);
    }
    return code ? code : -1;
}

cm_peer_t *scmclslot(cm_lep_t *lep) {
    cm_peertbl_t *t = lep->peers;
    for (auto &s : t->slot)
        if (s.open && strncmp(s.addr.name, lep->peer.name, CM_ADDR_NAME) == 0) return &s;
    for (auto &s : t->slot)
        if (!s.open) return &s;
    cm_peer_t *s = &t->slot[lep->evict];
    scmclfree(lep, s);
    lep->evict = (lep->evict + 1) % CM_PEER_SLOTS;
    return s;
}

int scmclfree(cm_lep_t *lep, cm_peer_t *slot) {
    if (!slot) {
        if (lep->fd < 0) return 0;
        close_own(lep);
        return 1;
    }
    if (!slot->open) return 0;
    slot->open = 0;
    if (lep->peers->count > 0) lep->peers->count--;
    return 1;
}

int scmcoppipe(cm_lep_t *lep, cm_peer_t *slot) {
    char path[CM_ADDR_NAME];
    if (cm_addr_path(&lep->peer, path) != 0 || probe_path(path) != 0) {
        SYSERR("#CreateFile", "local pipe open to process '%s'", lep->peer.name);
        return -1;
    }
    // A command sends only to a socket of root or the manager's user, also
    // when it opens its link to the manager again.
    uid_t owner;
    if (lep->side == 0 && !mgr_path_trusted(path, &owner)) {
        scmcl_note_foreign(path, (int)owner);
        SYSERR("#CreateFile", "local pipe open to process '%s'", lep->peer.name);
        return -1;
    }
    slot->addr = lep->peer;
    memcpy(slot->path, path, sizeof slot->path);
    slot->path_root = osd_root_gen();
    slot->open = 1;
    lep->peers->count++;
    return 0;
}

namespace {

// scmcwrpipe; known_full: a send without retry has just found the receiver's
// queue full, so the first try is taken as having found it full again.
int write_pipe(int mode, cm_lep_t *lep, cm_peer_t *slot, const void *msg, int count, bool known_full) {
    char path[CM_ADDR_NAME];
    const char *where = slot->path;   // the path found when the slot was opened
    if (slot->path_root != osd_root_gen() || !slot->path[0])
        where = cm_addr_path(&slot->addr, path) == 0 ? path : nullptr;
    sockaddr_un sa;
    socklen_t len;
    if (count < 0 || count > CM_MSG_MAX || !where || !fill_sun(where, &sa, &len)) {
        if (mode == CMIO_SEND) SYSERR("#WriteFile", "local pipe write to process '%s'", slot->addr.name);
        return -1;
    }
    // The first try never waits. A receiver whose queue is full (a reader
    // that has not yet taken the earlier messages of a reply in several
    // parts) gets further tries that each wait up to one tick for room, and
    // go on the moment the reader takes a message. The manager waits for a
    // client CM_RPLWAIT_TRIES tries in all: one that has used them gets
    // its replies only when they find room at once, until one does again.
    const bool reply = lep->side == 1 && mode == CMIO_SEND;
    const bool stalled = reply && is_stalled(slot->addr.name);
    const int max_tries = reply ? g_reply_tries.load() : CM_WRRETRY_MAX;
    // A process on a test's clock (platform/clock.h) waits for room on that
    // clock: a try that finds none sleeps a tick of it.
    const bool driven = clk_driven() != 0;
    for (int tries = 0;; tries++) {
        const int wait = tries > 0 && mode == CMIO_SEND && !driven ? 0 : MSG_DONTWAIT;
        ssize_t n = -1;
        if (lep->fd < 0)
            errno = EBADF;
        else if (tries == 0 && known_full && !stalled)   // a stalled client gets its one real try
            errno = EAGAIN;
        else
            n = sendto(lep->fd, msg, (size_t)count, wait | MSG_NOSIGNAL, (sockaddr *)&sa, len);
        if (n == count) {
            sent_one(lep->fd);
            if (lep->side == 1) set_stalled(slot->addr.name, false);   // it reads again
            return 0;
        }
        if (mode != CMIO_SEND) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? CM_WR_FULL : -1;
        // A full queue at the receiver (or a waiting try that a signal cut
        // short): the next try waits for room rather than sleeping.
        const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        int w = (n < 0) ? cm_werr_write(errno) : 0;
        bool resource = full || (n >= 0) || w == WERR_INVALID_USER_BUFFER || w == WERR_NOT_ENOUGH_MEMORY ||
                        w == WERR_NOT_ENOUGH_QUOTA;
        if (!resource) {
            SYSERR("#WriteFile", "local pipe write to process '%s'", slot->addr.name);
            return -1;
        }
        if (reply && full) {
            if (own_buffer_full(lep->fd)) {
                // Not this client's doing: replies that others leave unread
                // fill the manager's own buffer, and no wait makes room.
                if (g_ownbuf_lim.admit("", 0, "the manager"))
                    log_printf("ERROR:scmcwrpipe[send buffer full of unread replies: reply to '%s' dropped]\n",
                               slot->addr.name);
                return CM_WR_DROPPED;
            }
            if (tries == 0) {
                uid_t uid;
                if (socket_owner(where, &uid) && uid != 0 && uid != geteuid() && user_stalled(uid))
                    return drop_reply(slot->addr.name);   // its user leaves replies unread: no wait
            }
            if (tries >= max_tries) mark_user(where);
            if (stalled || tries >= max_tries) return drop_reply(slot->addr.name);
        }
        if (tries >= max_tries) {
            log_printf("ERROR:scmcwrpipe[retry limit(%d) reached on write to '%s']\n", max_tries,
                       slot->addr.name);
            SYSERR("#WriteFile", "local pipe write to process '%s'", slot->addr.name);
            return -1;
        }
        if (!full || driven) tm_sleep(1);
    }
}

}  // namespace

int scmcwrpipe(int mode, cm_lep_t *lep, cm_peer_t *slot, const void *msg, int count) {
    return write_pipe(mode, lep, slot, msg, count, false);
}

// The socket's own receive time-out runs on the system's clock; on a test's
// driven clock the wait for a datagram is a clk_poll of the same length
// instead. false when the time passed without one.
static bool readable_in_time(int fd) {
    pollfd p{fd, POLLIN, 0};
    return clk_poll(&p, 1, CM_RDTMO_MS) != 0;
}

int scmcrdpipe(int op, cm_lep_t *lep, void *buf, int *ticks) {
    tm_stamp_t t0;
    if (ticks) tm_stamp(&t0);   // the time spent is only counted for a caller that keeps a counter
    int rc;
    for (;;) {
        // A noted stop ends the command before the read blocks (the stop
        // also shuts the socket down for reading, so a read begun after the
        // check returns at once and comes back here).
        clk_stop_check();
        sockaddr_un from{};
        iovec iov{buf, (size_t)CM_MSG_MAX};
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(ucred))];
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = cbuf;
        mh.msg_controllen = sizeof cbuf;
        int fd = lep->fd.load();
        ssize_t n;
        if (fd >= 0 && clk_driven() && !readable_in_time(fd)) {
            n = -1;   // the read's time-out, passed on the test's clock
            errno = EAGAIN;
        } else {
            n = (fd < 0) ? -1 : recvmsg(fd, &mh, MSG_TRUNC | MSG_CMSG_CLOEXEC);
        }
        if (fd < 0 || lep->fd.load() != fd) {   // closed (or shut down) under the reader
            n = -1;
            errno = EBADF;
        }
        if (n > 0) {
            lep->src_path[0] = '\0';
            if (mh.msg_namelen > offsetof(sockaddr_un, sun_path) && from.sun_path[0] != '\0') {
                size_t pl = mh.msg_namelen - offsetof(sockaddr_un, sun_path);
                pl = strnlen(from.sun_path, pl < sizeof from.sun_path ? pl : sizeof from.sun_path);
                if (pl < sizeof lep->src_path) {
                    memcpy(lep->src_path, from.sun_path, pl);
                    lep->src_path[pl] = '\0';
                }
            }
            lep->src_cred = cm_cred_t{};
            for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                    ucred uc;
                    memcpy(&uc, CMSG_DATA(c), sizeof uc);
                    lep->src_cred = cm_cred_t{1, uc.pid, uc.uid, uc.gid};
                }
            }
            if (n >= CM_HDR_SIZE && n <= CM_MSG_MAX && n == (ssize_t)CM_HDR_SIZE + hdr_length(buf)) {
                rc = 0;
                if (op != CMIO_RDREPLY) g_rbyte_lim.flush();
            } else if (op == CMIO_RDREPLY) {
                // No reply of the manager's: the waiting client drops it
                // and reads on (its line is the client's).
                rc = CM_RD_BAD;
            } else {
                // Any local user can send these: its lines once per sending
                // user and minute.
                int uid = lep->src_cred.valid ? (int)lep->src_cred.uid : -1;
                char text[32];
                snprintf(text, sizeof text, "uid=%d", uid);
                if (g_rbyte_lim.admit(&uid, sizeof uid, text)) {
                    log_printf("ERROR:scmcrdpipe[invalid rbyte(%d)]\n", (int)n);
                    rc = CM_RD_FAILED;
                } else {
                    rc = CM_RD_HELD;
                }
            }
            break;
        }
        int err = (n < 0) ? errno : EAGAIN;
        if (!lep->open) {  // the endpoint was closed under the reader
            rc = CM_CLOSED;
            break;
        }
        if (!is_timeout(err)) {
            int w = cm_werr_read(err);
            if (w == WERR_INVALID_HANDLE || w == WERR_HANDLE_EOF) {
                if (op != CMIO_RDREPLY) {
                    rc = CM_CLOSED;
                    break;
                }
                tm_sleep(200);
            } else {
                SYSERR("#ReadFile", "local pipe read to process '%s'", lep->peer.name);
                rc = CM_RD_FAILED;
                break;
            }
        }
        if (op == CMIO_RDRECV) {
            rc = -1;
            break;
        }
        // Waiting for a reply: go on while the manager lives.
        if (scmclprobe(&cm_mgraddr, 0, 1) != 0) {
            log_printf("ERROR:scmcrdpipe[KLIVM is dead]\n");
            rc = -1;
            break;
        }
    }
    if (ticks) *ticks -= tm_elapsed(&t0);
    return rc;
}

int scmclio(int op, cm_lep_t *lep, void *msg, int *ticks) {
    if (op == CMIO_RDREPLY || op == CMIO_RDRECV) {
        int r = scmcrdpipe(op, lep, msg, ticks);
        if (r == CM_RD_BAD) return r;
        if (r == CM_RD_FAILED) {
            log_printf("ERROR:scmclio[RCV_ERROR:my_addr = %s]\n", lep->own.name);
            return -1;
        }
        return r == CM_RD_HELD ? -1 : r;
    }
    if (op != CMIO_SEND && op != CMIO_SENDNR) return -1;
    int32_t len = hdr_length(msg);
    if (len < 0 || len > CM_MSG_MAX - CM_HDR_SIZE) {
        log_printf("ERROR:scmclio[invalid length(%d)]\n", (int)len);
        return -1;
    }
    int total = CM_HDR_SIZE + len;
    bool full = false;   // the first attempt found the receiver's queue full
    for (int attempt = 0; attempt < 2; attempt++) {
        cm_peer_t *slot = scmclslot(lep);
        if (!slot->open && scmcoppipe(lep, slot) != 0) {
            if (lep->side)
                log_printf("ERROR:scmclio[Connect to failed for Client(PID=%d) on openpipe]\n", cm_addr_pid(&lep->peer));
            else
                log_printf("ERROR:scmclio[KLIVM is dead on openpipe]\n");
            return -1;
        }
        // A waiting send need not try again at once what has just failed (a
        // process on a test's clock does, as it waits on that clock).
        int w = write_pipe(attempt == 0 ? CMIO_SENDNR : op, lep, slot, msg, total,
                           full && op == CMIO_SEND && clk_driven() == 0);
        if (w == 0) return 0;
        if (w == CM_WR_DROPPED) return -1;   // the client is alive, only not reading
        if (w == CM_WR_FULL && attempt == 0) {
            full = true;   // alive, its queue full: the slot stays open
            continue;
        }
        int pid = cm_addr_pid(&slot->addr);
        scmclfree(lep, slot);
        if (attempt == 1) {
            if (lep->side)
                log_printf("ERROR:scmclio[Client(PID=%d) is dead]\n", pid);
            else
                log_printf("ERROR:scmclio[KLIVM is dead on wrpipe]\n");
        }
    }
    return -1;
}

int scmcfdwt(int op, cm_lep_t *lep, int fd, int *ticks) {
    (void)op;
    (void)lep;
    tm_stamp_t t0;
    tm_stamp(&t0);
    int rc;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int n = clk_poll(&p, 1, CM_RDTMO_MS);
        if (n > 0) {
            if (p.revents & (POLLERR | POLLNVAL)) {
                log_printf("ERROR:scmcfdwt[wrc = ABANDONED]\n");
                rc = -1;
            } else {
                uint64_t v;
                if (read(fd, &v, sizeof v) < 0) { /* a pipe or another kind of descriptor */ }
                rc = 0;
            }
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            SYSERR("#WaitForSingle", nullptr);
            rc = -1;
            break;
        }
        if (scmclprobe(&cm_mgraddr, 0, 1) != 0) {
            log_printf("ERROR:scmcfdwt[KLIVM is dead]\n");
            rc = -1;
            break;
        }
    }
    if (ticks) *ticks -= tm_elapsed(&t0);
    return rc;
}

void scmcl_set_reply_tries(int tries) { g_reply_tries.store(tries > 0 ? tries : CM_RPLWAIT_TRIES); }

void scmclclose(cm_lep_t *lep) { close_own(lep); }

void scmclshut(cm_lep_t *lep) {
    shut_own(lep);
    g_rbyte_lim.flush(true);
    g_drop_lim.flush(true);
    g_ownbuf_lim.flush(true);
}

void scmclrelease(cm_lep_t *lep, int flag) {
    if (!flag) return;
    close_own(lep);
    if (lep->peers) {
        lep->peers->slot[0].open = 0;
        lep->peers->count = 0;
    }
}

void scmclcloseall(cm_lep_t *lep) {
    close_own(lep);
    if (lep->peers) {
        for (auto &s : lep->peers->slot) s.open = 0;
        lep->peers->count = 0;
    }
}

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

int scmcl_sweep() {
    // The sockets of this instance's clients: the client prefix's last part.
    const char *pre = strrchr(cm_clprefix, '\\');
    pre = pre ? pre + 1 : cm_clprefix;
    const size_t pl = strlen(pre);
    const char *run = cm_clidir();
    if (pl == 0 || !run[0]) return 0;
    DIR *d = opendir(run);
    if (!d) return 0;
    int removed = 0;
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, pre, pl) != 0) continue;
        char path[CM_ADDR_NAME];
        if (snprintf(path, sizeof path, "%s/%s", run, e->d_name) >= (int)sizeof path) continue;
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Nothing bound to it any more: its process is gone.
        if (probe_path(path) != 0 && errno == ECONNREFUSED && unlink(path) == 0) removed++;
    }
    closedir(d);
    return removed;
}
