// Local endpoints over mailslots (module "sklivmc" in error records).
//
// A mailslot is an AF_UNIX datagram socket below $KLIVM_ROOT/KLIVM/run. The
// address record keeps the mailslot name as the system builds it
// ("\\.\mailslot\lcmep01"); the socket file is named by the name's last
// component: a manager's in its own directory ($KLIVM_ROOT/KLIVM/run/mgr/lcmep01),
// a command's in the commands' directory ($KLIVM_ROOT/KLIVM/run/cli/lcmcl01_...,
// a name with random bits in it that no other user can take beforehand).
// Every process owns one endpoint:
// it reads its own socket and writes from it into the socket of its peer, so
// the receiver always sees the sender's real socket address.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/evhandoff.h"

constexpr int CM_ADDR_NAME = 108;
// A socket file's path: as long as any path of the installation (a mailslot
// name's last component below the run directory). A local socket's address
// holds CM_SUN_MAX bytes of a path: a command's socket whose path is longer
// is bound, and reached, through its directory ("/proc/self/fd/<n>/<name>");
// the manager's must fit (cm_mgr_path_fits).
constexpr int CM_PATH_MAX = 256;
constexpr int CM_SUN_MAX = 107;
constexpr int CM_MSG_MAX = 1024;       // one message, header included
constexpr int CM_HDR_SIZE = 128;
constexpr int CM_RDTMO_MS = 2000;      // read time-out of a mailslot
constexpr int CM_PEER_SLOTS = 20;
constexpr int CM_LIVE = 704478;        // 0xABFDE: the manager's endpoint is live
constexpr int CM_WRRETRY_MAX = 500;    // resource-error retries of one write (10 ms apart)
constexpr int CM_WRWAIT_MS = 10;       // a retry waits this long for room at the receiver
// The manager's replies: a client whose queue stays full this many retries
// (200 ms) in all loses that reply and, until a reply finds room again, every
// later one at once.
constexpr int CM_RPLWAIT_TRIES = 20;
constexpr int CM_MGR_SNDBUF = 8 << 20; // the manager's send buffer (unread replies count against it)
// Outcomes of the local channel's reads and writes besides 0 and -1 (none is
// a result code of the suite: the callers turn them into one).
constexpr int CM_WR_DROPPED = -2;      // not a result code: scmcwrpipe: a reply dropped at a full client
constexpr int CM_RD_FAILED = -2;       // not a result code: scmcrdpipe: a failed read, a datagram of the wrong length
constexpr int CM_CLOSED = -3;          // not a result code: scmcrdpipe, scmclio: the endpoint was closed
constexpr int CM_RD_HELD = -4;         // not a result code: scmcrdpipe: a bad datagram whose lines are held back
constexpr int CM_WR_FULL = -5;         // not a result code: scmcwrpipe: a send without retry found the queue full
constexpr int CM_RD_BAD = -6;          // not a result code: scmclio (CMIO_RDREPLY): a datagram of a wrong length, not taken

// Address of a local endpoint; the first field of every local message header.
struct cm_addr_t {
    uint16_t kind;               // 1 = mailslot
    char name[CM_ADDR_NAME];     // mailslot name, NUL-terminated
};
static_assert(sizeof(cm_addr_t) == 110, "cm_addr_t is a wire record");
static_assert(offsetof(cm_addr_t, name) == 2, "cm_addr_t is a wire record");

// The 128-byte header of every block of the local channel; the body's
// layout belongs to the message type (manager/klivmc.h).
struct cm_msghdr_t {
    cm_addr_t sender;   // 0: the sending endpoint's address
    uint8_t pad[2];     // 110: zero
    int32_t type;       // 112: message type 0..15
    int32_t sel;        // 116: selector
    int32_t rc;         // 120: result code, -1 until answered
    int32_t length;     // 124: body length = block size - 128
};
static_assert(sizeof(cm_msghdr_t) == 128, "cm_msghdr_t is a wire record");
static_assert(offsetof(cm_msghdr_t, sender) == 0, "cm_msghdr_t is a wire record");
static_assert(offsetof(cm_msghdr_t, type) == 112, "cm_msghdr_t is a wire record");
static_assert(offsetof(cm_msghdr_t, sel) == 116, "cm_msghdr_t is a wire record");
static_assert(offsetof(cm_msghdr_t, rc) == 120, "cm_msghdr_t is a wire record");
static_assert(offsetof(cm_msghdr_t, length) == 124, "cm_msghdr_t is a wire record");

// The socket of the command that sent a request, as the manager holds it
// from the request's receipt (scmcl_hold): the socket file that stood at the
// request's name in the commands' directory and belonged to the user the
// request came from (its credentials), held open (O_PATH). Replies to the
// request are sent to that file alone (through /proc/self/fd/<n>): whatever
// another user puts at the name once the command has ended, a socket or a
// link to one, receives nothing. Empty: no socket to reply to.
struct cm_held_t;
using cm_replyto_t = std::shared_ptr<const cm_held_t>;

struct cm_peer_t {
    cm_addr_t addr;              // the peer's mailslot
    int open;                    // 1 while the peer is open for writing
    char path[CM_PATH_MAX];      // its socket file, found when opened
    unsigned path_root;          // osd_root_gen() of that path (0: none)
    cm_replyto_t to;             // manager: the requesting command's socket it writes to
};

struct cm_peertbl_t {
    int count;                   // open peer slots
    cm_peer_t slot[CM_PEER_SLOTS];
};

// Credentials of the process that sent the last message read (from the
// socket, not from the message).
struct cm_cred_t {
    int valid;
    pid_t pid;
    uid_t uid;
    gid_t gid;
};

struct cm_lep_t {
    std::atomic<int> fd{-1};     // own socket, -1 when shut down or closed
    std::atomic<int> held{-1};   // own socket between its shutdown and its close
    cm_addr_t peer{};            // client: the manager; manager: the client being answered
    cm_replyto_t reply_to;       // manager: that client's socket, held since its request came
    std::atomic<int> open{0};
    cm_addr_t own{};
    int side = 0;                // 1 manager, 0 client
    cm_peertbl_t *peers = nullptr;
    int evict = 0;               // next slot to reuse when all are open
    std::atomic<int> live{0};    // CM_LIVE while the manager's endpoint is live
    evh_end_t hand;              // manager: the receiver's hand-off to the main loop
    // Filled by each read, before the reader hands the message on.
    char src_path[CM_ADDR_NAME] = {};  // socket path the message came from ("" unnamed)
    cm_cred_t src_cred{};
};

// Process-wide addresses.
const cm_addr_t *cm_mgr_addr();      // the manager instance's address
const char *cm_client_prefix();      // manager: the client-name prefix

// scmclio operations
enum : int { CMIO_RDREPLY = 1, CMIO_SEND = 2, CMIO_RDRECV = 5, CMIO_SENDNR = 6, CMIO_FDWAIT = 16 };

int scmclepcr(cm_lep_t *lep);
int scmclcon(int domain, int inst, cm_lep_t *lep);
// scmclalive is 0 for a socket of another user (scmclforeign names it).
int scmclalive(int domain, int inst);
// The path at which the last scmclcon was refused for want of permission (the
// manager's socket, or the run directory or the commands' directory in it
// where the client's own socket goes), or NULL when it failed for another
// reason or did not fail.
const char *scmcldenied();
// The path of the command's own socket at which the last scmclcon gave up
// because every name it tried there was taken (by an entry it did not make,
// which it left alone), with the owner of that entry in *uid; NULL when it
// failed for another reason or did not fail.
const char *scmcltaken(int *uid);
// The manager's socket path at which the last scmclcon gave up at once
// because it is longer than a local socket's address holds (CM_SUN_MAX),
// with its length in *len; NULL when it failed for another reason or did
// not fail.
const char *scmcltoolong(size_t *len);
// The sub-directories of the run directory: the manager's sockets, which
// only the manager's user may write, and the commands' own sockets (sticky).
// The run directory itself is the manager's user's alone to write.
#define CM_MGR_SUBDIR "mgr"
#define CM_CLI_SUBDIR "cli"
// Whether a uid may answer as the manager: root, or the manager's user, the
// owner of the installation's folder that holds the run directory
// ($KLIVM_ROOT/KLIVM) when no other user may write that folder (never the
// run directory's own owner). 1 or 0.
int cm_trusted_uid(uid_t uid);
// Whether this process may serve as the manager and make the run directory
// ready for it (scmcl_claim_rundir): root, the manager's user, or anybody
// while there is no installation folder yet (the start makes it, its own).
// 1 or 0.
int scmcl_may_claim();
// Who may run the manager here, in words for a refusal ("only root or uid N
// (the owner of '...') may run the manager", ...).
std::string scmcl_who_serves();
// Something of another user that scmcl_claim_rundir moved out of the place
// of one of the channel's directories (to: its new name), or the run
// directory that it took over from that user (to: empty).
struct cm_moved_t {
    std::string from, to;
    int uid;
};
// Makes the run directory ready for the manager: the manager's (a start of
// root takes over one of another user: it becomes root's, with the
// manager's group; any other start refuses it, logged with its owner),
// closed to every other user, then the manager's and the commands'
// directories made in it, the manager's user's. What another user put in
// their place while the run directory was open to that user is moved aside
// (beside it, under a name that cannot have been taken before). Each is noted
// in *moved. 0, or -1 with errno and the path that could not be made ready in
// *where.
int scmcl_claim_rundir(std::vector<cm_moved_t> *moved, std::string *where);
// The manager socket (or its directory, or the commands' directory) that was
// last found to belong to a user who may not serve as the manager, with that
// user in *uid; NULL when none was. scmclcon and scmclalive refuse such a
// socket (it is no manager, and nothing is sent to it), scmclcon such a
// commands' directory; a client that refuses a reply notes it too.
const char *scmclforeign(int *uid);
void scmcl_note_foreign(const char *path, int uid);
// ticks: the caller's counter of 10 ms ticks, decreased by those a read
// spent; NULL where the caller keeps none (no clock is read for it then).
int scmclio(int op, cm_lep_t *lep, void *msg, int *ticks);
int scmcfdwt(int op, cm_lep_t *lep, int fd, int *ticks);
void scmclclose(cm_lep_t *lep);
// Shuts the own socket down: a reader blocked on it wakes with CM_CLOSED. The
// descriptor stays open (its number cannot be reused under the reader) until
// scmclclose or scmclcloseall, called once the reader thread is joined.
void scmclshut(cm_lep_t *lep);
void scmclrelease(cm_lep_t *lep, int flag);
void scmclcloseall(cm_lep_t *lep);
int scmclprobe(const cm_addr_t *addr, int code, int report);
cm_peer_t *scmclslot(cm_lep_t *lep);
int scmclfree(cm_lep_t *lep, cm_peer_t *slot);
int scmcoppipe(cm_lep_t *lep, cm_peer_t *slot);
// 0, -1, or CM_WR_DROPPED for a manager's reply to a client whose queue
// stays full (one log line per client and minute); CM_WR_FULL when a send
// without retry (CMIO_SENDNR) found the receiver alive but its queue full.
int scmcwrpipe(int mode, cm_lep_t *lep, cm_peer_t *slot, const void *msg, int count);
// 0, -1 (nothing read), CM_RD_FAILED (a failed read, or a datagram of the
// wrong length; logged), CM_RD_HELD (a wrong length again from the same user
// within the minute: not logged), CM_CLOSED.
int scmcrdpipe(int op, cm_lep_t *lep, void *buf, int *ticks);
// Manager: holds the socket of a request's sender (its mailslot name, the
// uid of its credentials): the socket file at the name in the commands'
// directory, when it is a socket and that user's; empty otherwise (nothing
// at the name, a link, a FIFO, a directory, an entry of another user). The
// socket a sender sent from before, still held, is handed out again.
cm_replyto_t scmcl_hold(const cm_addr_t *sender, uid_t uid);
// 1 while something is bound to the held socket (its command runs), else 0.
int scmcl_held_alive(const cm_replyto_t &to);
// Manager: the replies dropped so far because the requesting command's
// socket was gone (scmcwrpipe logs each, once per client and minute).
long scmcl_replies_lost();
// Manager: removes the sockets of this instance's clients whose process is
// gone (a command killed with -9 leaves its own); the count removed.
int scmcl_sweep();
// Test seam: the tries of CM_RPLWAIT_TRIES (0: that value).
void scmcl_set_reply_tries(int tries);
// Test seam: with fixed, the 64 bits of the commands' socket names that no
// other user can foresee are first, first + step, ... instead of the
// kernel's random bits (fixed 0: random again).
void scmcl_fix_name_bits(int fixed, uint64_t first, uint64_t step);

// Names and paths.
void cm_mgrname(int domain, int inst, cm_addr_t *addr);   // the manager's mailslot
const char *cm_rundir();                                  // "" when the path does not fit
const char *cm_clidir();                                  // the commands' directory; "" when it does not fit
// Socket path of a mailslot name into out (size CM_PATH_MAX); 0, or -1 when
// the name has no usable last component or the path does not fit.
int cm_addr_path(const cm_addr_t *addr, char *out);
// Whether src, the source address of a datagram, is the socket file path:
// the path itself, or, for a command's socket whose path is longer than
// CM_SUN_MAX, the form through its directory that it was bound with
// ("/proc/self/fd/<n>/<the path's last component>"). 1 or 0.
int cm_addr_is_src(const char *path, const char *src);
// Whether the socket path of the manager of that domain and instance fits a
// local socket's address (CM_SUN_MAX bytes): 1, or 0 with the path and its
// length in *path and *len. The manager's socket is bound and reached by
// its whole path, so an installation root too long for it serves no manager.
int cm_mgr_path_fits(int domain, int inst, std::string *path, size_t *len);
int cm_addr_pid(const cm_addr_t *addr);   // the number after the last '_'
int cm_addr_pid_of(const char *name);     // the same of a name (at most CM_ADDR_NAME bytes)

// The Windows error codes of the mailslot calls and the errno values that
// stand for them here. Read and write contexts are listed apart: EAGAIN is a
// read time-out but a full receiver on a write.
enum : int {
    WERR_ACCESS_DENIED = 5,
    WERR_INVALID_HANDLE = 6,
    WERR_NOT_ENOUGH_MEMORY = 8,
    WERR_HANDLE_EOF = 38,
    WERR_SEM_TIMEOUT = 121,
    WERR_NO_DATA = 232,
    WERR_INVALID_USER_BUFFER = 1784,
    WERR_NOT_ENOUGH_QUOTA = 1816,
};
int cm_werr_read(int err);    // the Windows code of a read error, 0 when none applies
int cm_werr_write(int err);   // the Windows code of a write error, 0 when none applies
