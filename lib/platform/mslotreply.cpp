// The manager's replies: the socket of the command that sent a request,
// held from the request's receipt so that a reply reaches nothing else;
// and the clients that do not read them: a client whose queue stays full
// loses its reply, so that it cannot hold up the replies to every other
// client, and the lines that say so.
#include "platform/mslotreply.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <linux/sockios.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"

namespace {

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

bool user_stalled(uid_t uid) {
    const int64_t now = clk_mono_ms();
    std::lock_guard<std::mutex> lk(g_stall_mu);
    for (const auto &u : g_stall_users)
        if (u.until > now && u.uid == uid) return true;
    return false;
}

void mark_user(uid_t uid) {
    if (uid == 0 || uid == geteuid()) return;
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

// Whether the line of a client (its mailslot name) is to be written now:
// one per client and minute, told apart by the name's own end.
bool admit_client(LogLimit &lim, const char *name) {
    const size_t n = strnlen(name, CM_ADDR_NAME);
    const char *tail = n > (size_t)LOGLIMIT_KEY ? name + n - LOGLIMIT_KEY : name;   // the client's own part
    char text[LOGLIMIT_TEXT];
    snprintf(text, sizeof text, "pid=%d", cm_addr_pid_of(name));
    return lim.admit(tail, strnlen(tail, LOGLIMIT_KEY), text);
}

// A reply that found its client's queue full for the whole wait: dropped,
// with one line per client and minute.
int drop_reply(const char *name) {
    mslot::set_stalled(name, true);
    if (admit_client(g_drop_lim, name))
        log_printf("ERROR:scmcwrpipe[queue of '%s' stays full: reply dropped]\n", name);
    return CM_WR_DROPPED;
}

// The requesting commands' sockets held last, one per name: the requests
// of one command find the socket they came from held already.
constexpr int HOLDS_KEPT = CM_PEER_SLOTS;
std::mutex g_holds_mu;
cm_replyto_t g_holds[HOLDS_KEPT];
int g_holds_next = 0;
std::atomic<long> g_lost{0};
LogLimit g_lost_lim("ERROR:scmcwrpipe[reply lost]");

}  // namespace

cm_replyto_t scmcl_hold(const cm_addr_t *sender, uid_t uid) {
    {
        // A name held for the same user is the socket its requests came
        // from: a datagram names the socket it was sent from by the address
        // that socket was bound to, and nobody but that user (or root) can
        // bind that name again while his socket stands in the sticky
        // folder; once it is gone, another user's request at the name comes
        // with his own credentials and is looked at anew. No look at the
        // name for the next request of a command, then.
        std::lock_guard<std::mutex> lk(g_holds_mu);
        for (const auto &h : g_holds)
            if (h && h->uid == uid && strncmp(h->name, sender->name, CM_ADDR_NAME) == 0) return h;
    }
    char path[CM_PATH_MAX];
    struct stat st;
    if (cm_addr_path(sender, path) != 0 || lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid)
        return {};
    std::lock_guard<std::mutex> lk(g_holds_mu);
    auto h = std::make_shared<cm_held_t>();
    h->fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat fst;
    // What was opened is what was looked at: the name may have changed in between.
    if (h->fd < 0 || fstat(h->fd, &fst) != 0 || !S_ISSOCK(fst.st_mode) || fst.st_uid != uid) return {};
    h->uid = uid;
    h->dev = fst.st_dev;
    h->ino = fst.st_ino;
    snprintf(h->name, sizeof h->name, "%.*s", CM_ADDR_NAME - 1, sender->name);
    snprintf(h->via, sizeof h->via, "/proc/self/fd/%d", h->fd);
    int at = g_holds_next;
    for (int i = 0; i < HOLDS_KEPT; i++)
        if (g_holds[i] && strncmp(g_holds[i]->name, sender->name, CM_ADDR_NAME) == 0) at = i;
    if (at == g_holds_next) g_holds_next = (g_holds_next + 1) % HOLDS_KEPT;
    g_holds[at] = h;
    return h;
}

cm_held_t::~cm_held_t() {
    if (fd >= 0) close(fd);
}

long scmcl_replies_lost() { return g_lost.load(); }

namespace mslot {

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

// A datagram went out on fd: one less that certainly fits.
void sent_one(int fd) {
    if (sized_fd.load() == fd) sure_room.fetch_sub(1);
}

void forget_send_buffer(int fd) {
    int was = fd;
    if (sized_fd.compare_exchange_strong(was, -1)) sure_room.store(0);
}

int reply_tries() { return g_reply_tries.load(); }

int full_reply(int fd, uid_t owner, const char *name, int tries, int max_tries, bool stalled) {
    if (own_buffer_full(fd)) {
        // Not this client's doing: replies that others leave unread
        // fill the manager's own buffer, and no wait makes room.
        if (g_ownbuf_lim.admit("", 0, "the manager"))
            log_printf("ERROR:scmcwrpipe[send buffer full of unread replies: reply to '%s' dropped]\n", name);
        return CM_WR_DROPPED;
    }
    if (tries == 0 && owner != 0 && owner != geteuid() && user_stalled(owner))
        return drop_reply(name);   // its user leaves replies unread: no wait
    if (tries >= max_tries) mark_user(owner);
    if (stalled || tries >= max_tries) return drop_reply(name);
    return 0;
}

void reply_lost(const cm_held_t &to) {
    const long n = ++g_lost;
    if (admit_client(g_lost_lim, to.name))
        log_printf("ERROR:scmcwrpipe[the socket of '%s' (uid %d) that sent the request is gone: reply dropped, %ld "
                   "so far]\n",
                   to.name, (int)to.uid, n);
}

void flush_reply_lines() {
    g_drop_lim.flush(true);
    g_ownbuf_lim.flush(true);
    g_lost_lim.flush(true);
}

}  // namespace mslot

void scmcl_set_reply_tries(int tries) { g_reply_tries.store(tries > 0 ? tries : CM_RPLWAIT_TRIES); }
