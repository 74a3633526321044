// Local endpoints over mailslots: AF_UNIX datagram sockets in the run
// directory of the installation root. This file holds the endpoint itself:
// its socket, the link to its peer, and the reads and writes; the names and
// paths are in mslotname.cpp, the run directory and its trust in
// mslotdir.cpp, the replies to clients that do not read in mslotreply.cpp.
#include "platform/sklivmc.h"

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
#include <string>

#include "platform/clock.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "platform/mslotdir.h"
#include "platform/mslotname.h"
#include "platform/mslotreply.h"
#include "platform/sklivfl.h"
#include "platform/sklivmp.h"

namespace {
cm_addr_t cm_mgraddr{};
}  // namespace

const cm_addr_t *cm_mgr_addr() { return &cm_mgraddr; }

namespace {

using mslot::dir_trusted;
using mslot::is_stalled;
using mslot::make_clidir;
using mslot::make_rundir;
using mslot::mgr_path_trusted;
using mslot::prepare_rundir;
using mslot::sent_one;
using mslot::set_stalled;
using mslot::trusted_uid;

const char *const MOD = "sklivmc";
constexpr int CL_NAME_TRIES = 8;   // fresh names a command tries when its socket's name is taken

cm_peertbl_t g_peers{};
bool g_death_logged = false;       // "KLIVM death detected" once per process
bool g_crmslot_logged = false;     // client "#CreateMailslot" once per process
bool g_probe_reported[2] = {};      // probe "#CreateFile" once per report flag (0 or 1)
char g_denied[CM_PATH_MAX] = {};   // the path a connection was refused at for want of permission

// Datagrams of the wrong length: any local user can send them.
LogLimit g_rbyte_lim("ERROR:scmcrdpipe[invalid rbyte]");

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

int32_t hdr_length(const void *msg) {
    int32_t len;
    memcpy(&len, (const char *)msg + offsetof(cm_msghdr_t, length), sizeof len);
    return len;
}

// A socket file's path as a local socket's address. A command's socket
// whose path is longer than an address holds (below a long installation
// root) is bound and reached through the commands' directory, held open
// while the address is in use: "/proc/self/fd/<n>/<name>". The manager's
// socket is always its whole path: its clients take replies only from that.
struct sun_t {
    sockaddr_un sa{};
    socklen_t len = 0;
    int dirfd = -1;
    sun_t() = default;
    sun_t(const sun_t &) = delete;
    sun_t &operator=(const sun_t &) = delete;
    ~sun_t() {
        if (dirfd >= 0) close(dirfd);
    }
};

static_assert(sizeof(sockaddr_un::sun_path) == CM_SUN_MAX + 1, "a socket address holds CM_SUN_MAX bytes of a path");

// false with errno when the path makes no address.
bool fill_sun(const char *path, sun_t *a) {
    a->sa.sun_family = AF_UNIX;
    size_t n = strlen(path);
    const char *text = path;
    char via[CM_SUN_MAX + 1];
    if (n > (size_t)CM_SUN_MAX) {
        const char *cli = cm_clidir();
        const size_t cl = strlen(cli);
        const char *last = path + cl + 1;
        if (!cli[0] || strncmp(path, cli, cl) != 0 || path[cl] != '/' || strchr(last, '/')) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (a->dirfd < 0) a->dirfd = open(cli, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (a->dirfd < 0) return false;
        if (snprintf(via, sizeof via, "/proc/self/fd/%d/%s", a->dirfd, last) >= (int)sizeof via) {
            errno = ENAMETOOLONG;
            return false;
        }
        text = via;
        n = strlen(via);
    }
    if (n == 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(a->sa.sun_path, text, n + 1);
    a->len = (socklen_t)(offsetof(sockaddr_un, sun_path) + n + 1);
    return true;
}

// Connects an unbound datagram socket to the path: 0 when a live endpoint
// is bound there (and we may write to it), else -1 with errno. Each thread
// keeps one such socket and connects it anew for every probe (a datagram
// socket may be connected again): nothing is ever sent on it, so only the
// answer of connect counts, as for a fresh socket, and the pollers that
// probe every tick are spared a socket and a close each time.
int probe_path(const char *path) {
    sun_t a;
    if (!fill_sun(path, &a)) return -1;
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
        do rc = connect(kept, (sockaddr *)&a.sa, a.len);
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
    char path[CM_PATH_MAX];
    if (cm_addr_path(addr, path) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A client's directory is made ready by scmclcon.
    if (mgr && prepare_rundir(false, nullptr, nullptr) != 0) return -1;
    sun_t a;
    if (!fill_sun(path, &a)) return -1;
    // In the manager's own directory, a socket file left behind by a dead
    // process is removed; a live one makes the bind fail. A command never
    // touches what it did not make: whatever holds its name makes the bind
    // fail (EADDRINUSE), and it takes a fresh name.
    struct stat st;
    if (mgr && lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && probe_path(path) != 0 && errno == ECONNREFUSED)
        unlink(path);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (bind(s, (sockaddr *)&a.sa, a.len) != 0) {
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
        mslot::forget_send_buffer(fd);
        shutdown(fd, SHUT_RDWR);
        lep->held.store(fd);
        char path[CM_PATH_MAX];   // no sender reaches it any more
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

// The last name of a command's socket that was found taken when no fresh
// one was left to try, and the owner of what held it.
char g_taken[CM_PATH_MAX] = {};
int g_taken_uid = -1;

// The manager's socket path that the last scmclcon found too long for a
// socket's address, and its length.
std::string g_toolong;
size_t g_toolong_len = 0;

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

int scmclepcr(cm_lep_t *lep) {
    mode_t mode = mslot::everycli() ? 0666 : 0660;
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
    mslot::set_client_prefix(dom, inst);
    return 0;
}

int scmclcon(int domain, int inst, cm_lep_t *lep) {
    err_clear();
    clear_table(lep);
    lep->side = 0;
    cm_mgrname(domain, inst, &lep->peer);
    cm_mgraddr = lep->peer;
    mslot::client_name(domain, inst, &lep->own);
    g_denied[0] = '\0';
    g_taken[0] = '\0';
    // No manager can serve a root too long for its socket's address.
    if (!cm_mgr_path_fits(domain, inst, &g_toolong, &g_toolong_len)) return -1;
    g_toolong.clear();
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
        mslot::client_name(domain, inst, &lep->own);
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
    char mpath[CM_PATH_MAX];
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

int scmcl_held_alive(const cm_replyto_t &to) { return to && probe_path(to->via) == 0 ? 1 : 0; }

const char *scmcltaken(int *uid) {
    if (uid) *uid = g_taken_uid;
    return g_taken[0] ? g_taken : nullptr;
}

const char *scmcltoolong(size_t *len) {
    if (len) *len = g_toolong_len;
    return g_toolong.empty() ? nullptr : g_toolong.c_str();
}

int scmclalive(int domain, int inst) {
    err_clear();
    cm_addr_t a;
    cm_mgrname(domain, inst, &a);
    char path[CM_PATH_MAX];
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
    char path[CM_PATH_MAX];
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
        if (s.open && strncmp(s.addr.name, lep->peer.name, CM_ADDR_NAME) == 0) {
            // The manager writes to the socket the request came from: a
            // slot of the same name that holds another is opened anew.
            if (lep->side == 1 && s.to != lep->reply_to) scmclfree(lep, &s);
            return &s;
        }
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
    slot->to.reset();
    if (lep->peers->count > 0) lep->peers->count--;
    return 1;
}

int scmcoppipe(cm_lep_t *lep, cm_peer_t *slot) {
    char path[CM_PATH_MAX];
    // The manager's replies go to the requesting command's socket as it
    // was held when the request came, never to what its name holds now.
    if (lep->side == 1) {
        if (!lep->reply_to || probe_path(lep->reply_to->via) != 0) {
            SYSERR("#CreateFile", "local pipe open to process '%s'", lep->peer.name);
            return -1;
        }
        snprintf(path, sizeof path, "%s", lep->reply_to->via);
    } else if (cm_addr_path(&lep->peer, path) != 0 || probe_path(path) != 0) {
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
    slot->to = lep->side == 1 ? lep->reply_to : nullptr;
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
    char path[CM_PATH_MAX];
    const char *where = slot->path;   // the path found when the slot was opened
    if (slot->to)
        where = slot->to->via;   // the manager's: the requesting command's socket, held
    else if (lep->side == 1)
        where = nullptr;
    else if (slot->path_root != osd_root_gen() || !slot->path[0])
        where = cm_addr_path(&slot->addr, path) == 0 ? path : nullptr;
    sun_t a;
    if (count < 0 || count > CM_MSG_MAX || !where || !fill_sun(where, &a)) {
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
    const int max_tries = reply ? mslot::reply_tries() : CM_WRRETRY_MAX;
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
            n = sendto(lep->fd, msg, (size_t)count, wait | MSG_NOSIGNAL, (sockaddr *)&a.sa, a.len);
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
            const int dropped =
                mslot::full_reply(lep->fd, slot->to ? slot->to->uid : (uid_t)-1, slot->addr.name, tries, max_tries,
                                  stalled);
            if (dropped != 0) return dropped;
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
            if (lep->side) {
                log_printf("ERROR:scmclio[Connect to failed for Client(PID=%d) on openpipe]\n", cm_addr_pid(&lep->peer));
                if (lep->reply_to) mslot::reply_lost(*lep->reply_to);
            } else {
                log_printf("ERROR:scmclio[KLIVM is dead on openpipe]\n");
            }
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
            if (lep->side) {
                log_printf("ERROR:scmclio[Client(PID=%d) is dead]\n", pid);
                if (lep->reply_to) mslot::reply_lost(*lep->reply_to);
            } else {
                log_printf("ERROR:scmclio[KLIVM is dead on wrpipe]\n");
            }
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

void scmclclose(cm_lep_t *lep) { close_own(lep); }

void scmclshut(cm_lep_t *lep) {
    shut_own(lep);
    g_rbyte_lim.flush(true);
    mslot::flush_reply_lines();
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

int scmcl_sweep() {
    // The sockets of this instance's clients: the client prefix's last part.
    const char *pre = strrchr(cm_client_prefix(), '\\');
    pre = pre ? pre + 1 : cm_client_prefix();
    const size_t pl = strlen(pre);
    const char *run = cm_clidir();
    if (pl == 0 || !run[0]) return 0;
    DIR *d = opendir(run);
    if (!d) return 0;
    int removed = 0;
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, pre, pl) != 0) continue;
        char path[CM_PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s", run, e->d_name) >= (int)sizeof path) continue;
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Nothing bound to it any more: its process is gone.
        if (probe_path(path) != 0 && errno == ECONNREFUSED && unlink(path) == 0) removed++;
    }
    closedir(d);
    return removed;
}
