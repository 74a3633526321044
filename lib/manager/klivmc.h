// Local channel between client commands and their manager instance (module
// "klivmc"). A request is one block: the 128-byte header cm_msghdr_t followed
// by a body whose layout belongs to the message type; the reply overwrites
// the request block.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/excodes.h"
#include "platform/sklivmc.h"

// The header of every block, cm_msghdr_t, is platform/sklivmc.h's: the
// endpoint reads its body length.

// Local message types.
enum : int {
    L_QRY1 = 1,
    L_QRY2 = 2,
    L_QRY1B = 3,   // served by the L_QRY1 handler
    L_RQRY1 = 4,
    L_CMD = 5,
    R_CMD = 6,
    L_RDCFG = 7,
    L_RRDCFG = 8,
    L_RDEVT = 9,
    L_DEBUG = 10,
    L_WTEVT = 11,
    L_WTSYN = 12,
    L_NOREPLY = 15,  // accepted and dropped, never answered
    CM_NTYPES = 16,
};

constexpr int CM_REJ_CMDBLK_LCMD = 244;   // command block offset in a type-5 reply
constexpr int CM_REJ_CMDBLK_RCMD = 336;   // and in a type-6 reply

// A receive handler: takes the received message and its selector, returns
// the block to send back, or NULL when it answers later (cm_rspsnd) or never.
typedef cm_msghdr_t *(*cm_lrcvf_t)(cm_msghdr_t *msg, int sel);

// The channel's endpoint (one per process) and the manager's receive buffer.
cm_lep_t &cm_lep();
unsigned char *cm_msgbuf();   // CM_MSG_MAX bytes, aligned for the header

// The client's record of the last rejected array command.
struct cm_rejinfo_t {
    int valid;
    int serial;
    uint16_t ssb1, ssb2;
    uint8_t skey, asc, ascq;
};
// The sense of the last L_CMD the manager refused with a check condition
// (valid 0 when there is none).
const cm_rejinfo_t *cm_rejection();

// Client side
int cm_open();         // manager/cmopen.cpp
int cm_open_nosig();   // manager/cmopen.cpp
// The two halves of cm_open: the attach to the manager's channel (tried for
// a while) and the signal handling of an attached command.
int cm_connect();
void cm_catch_signals();
int cm_close();
// Writes what the datagrams dropped by the reply waits of the command's run
// were (their first one and their count) to the log, once the run's outcome
// is known; cm_close does it too.
void cm_report_dropped();
int cm_sndrcv(void *req, int sel, int type, int size, void *reply);
// Waits for a further reply of the type into reply, which holds size bytes.
int cm_rcv(int type, void *reply, int size);
int cm_fdwait(int fd);
int cm_stdinrd(int mode);
int cm_stdin_eof();   // 1 when the reader thread met the end of input before any character
// The client's handler of termination and fault signals (set by cm_open): it
// only notes the signal; a thread started by cm_open logs it, removes the
// link's socket file, closes the logs, and ends the process with the signal.
void cm_sigcatch(int sig);
// Captures the rejection from a 512-byte command block of a reply.
void cm_rejcapture(const uint8_t *cmdblk);

// Manager side
int cm_lepcre();
// Shuts the manager's endpoint down: the receiver thread wakes and returns.
// cm_lepclose, once that thread is joined, closes it.
void cm_lepshut();
void cm_lepclose();
int cm_entf(int type, cm_lrcvf_t handler);
int cm_recv(int *mode);
// A reply to a request (its saved header) from its handler: it goes to the
// socket the request came from, held since its receipt. A reply sent later
// (a kept wait, a forwarded request, an event reader) passes the socket it
// kept with the request (cm_request_sender, at the request's handler): the
// five-argument form reaches only the request being served, and a reply to
// no held socket is dropped (the write's -1).
int cm_rspsnd(void *reply, int sel, int rc, int size, const cm_msghdr_t *saved);
int cm_rspsnd(void *reply, int sel, int rc, int size, const cm_msghdr_t *saved, const cm_replyto_t &to);
// The socket of the request whose handler runs (empty outside a handler).
cm_replyto_t cm_request_sender();
cm_msghdr_t *cm_noentry(cm_msghdr_t *msg, int sel);  // the default entry of cm_lrcvf
// A handler's check of its block size: a message whose block is not size
// bytes is logged as "<name>:Invalid message size :<bytes>" and gets rc and
// sel in its header (the handler then returns it as its answer): 1; 0 when
// the size is right.
int cm_size_refused(cm_msghdr_t *msg, int sel, int size, const char *name, int rc);

// The local receiver's side of the hand-off (platform/evhandoff.h): a
// request raised there is in cm_msgbuf. The manager's wait (mgr_wait) takes
// it with those of peer messaging; cm_lreq_wait is the wait of a main loop
// that serves the local channel alone: up to ms (negative: no end) for a
// request, 1 when one came (cm_recv(0) then serves it), 0 at the time-out,
// on a wake (evh_wake) or a signal, -1 on failure.
evh_end_t *cm_lreq_end();
int cm_lreq_wait(int ms);

// Event descriptors (eventfd) between two threads of a command (its input
// reader and the command). cm_evt_signal raises the event (nothing for fd
// -1); cm_evt_wait waits up to ms for it and consumes it: 1 signalled, 0
// slice ended, -1 failure.
void cm_evt_signal(int fd);
int cm_evt_wait(int fd, int ms);

// The sender of the message being dispatched (on a client: of the last
// reply), taken from the socket: its uid (-1 when unknown) and pid (0 when unknown). cm_sender_privileged() is 1
// when the sender is root or runs as the manager's own user.
int cm_sender_uid();
int cm_sender_pid();
int cm_sender_privileged();
// Whether a log line that the sender of the message being dispatched causes
// (a bad request, a refused one) is to be written now: one per sending user
// and minute for each limiter, then the count held back. Any local user can
// send such requests. what: a number that tells lines of one limiter apart
// (an opcode), each with its own count.
class LogLimit;
bool cm_admit_sender_line(LogLimit &lim, int what = 0);
// The same for a line about a user that is not the current sender's (a
// client found dead, say).
bool cm_admit_user_line(LogLimit &lim, int uid, int what = 0);
// From now on the lines this thread writes are charged to the source that
// key names in lim (so many a minute, then held back and counted); a null
// lim ends the charge. The local dispatch charges the requests of users who
// are neither root nor the manager's; the peer dispatch the datagrams of
// each host. text makes the source's name for the limiter's count line out
// of the key (len bytes), only when a line is written under the charge: most
// requests write none.
typedef void (*cm_source_text_t)(const void *key, size_t len, char *text, size_t size);
void cm_charge_lines(LogLimit *lim, const void *key, size_t len, cm_source_text_t text);
// Client: the manager (of uid mgr_uid) refused a request of this process's
// user for lack of privilege; the exit report says so in place of a failed
// exchange. cm_refused_uid() is that user, or -1 when nothing was refused.
void cm_note_refused(int uid, int mgr_uid);
int cm_refused_uid(int *mgr_uid);
