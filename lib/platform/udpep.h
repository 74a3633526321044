// Datagram endpoint for the manager's peers and its IP command-device client
// (module "sklivmc" in error records): a bound UDP socket over IPv4 or IPv6,
// sending and receiving one datagram with the byte-order fix of the peer
// header, waiting on sockets, and socket-library start-up.
//
// A datagram is the 56-byte peer header followed by its body (at most 2048
// bytes in all); the header's layout belongs to peer messaging
// (manager/klivmdc.h). This layer only reads and fixes the words below.
//
// Addresses are 32-byte images (cfg_saddr_t): family 2 (IPv4) or 23 (IPv6),
// port and address in network order. On the wire the header's family word
// is 2 or 6; it doubles as byte-order mark (0x0200 / 0x0600 when the sender
// used the other byte order).
#pragma once
#include "platform/hooks.h"
#include <atomic>
#include <cstdint>

#include "platform/evhandoff.h"
#include "platform/loglimit.h"
#include "platform/saddr.h"

constexpr int RM_HDR_SIZE = 56;
constexpr int RM_MSG_MAX = 2048;
constexpr int RM_OFF_FAMILY = 0;
constexpr int RM_OFF_TYPE = 32;
constexpr int RM_OFF_HDLHI = 36;
constexpr int RM_OFF_HDLLO = 40;
constexpr int RM_OFF_RESULT = 44;
constexpr int RM_OFF_LENGTH = 48;
constexpr int RM_OFF_RESV = 52;
constexpr uint16_t RM_WIRE_INET6 = 6;   // the family word of an IPv6 sender on the wire
constexpr int REP_LIVE = 704478;

// Requested and returned events of scmcselect.
enum : uint16_t { REP_EV_READ = 1, REP_EV_WRITE = 4 };

// scmcrio operations
enum : int { REPIO_SEND = 2, REPIO_RECV = 5, REPIO_SENDNC = 6, REPIO_WAITRECV = 8 };

struct cm_rep_t {
    std::atomic<int> fd{-1};     // the UDP socket, -1 once shut down or closed
    std::atomic<int> held{-1};   // the socket between its shutdown and its close
    uint16_t events = 0;         // requested events for scmcselect
    uint16_t revents = 0;        // returned events (ORed in, never cleared by it)
    std::atomic<int> live{0};    // REP_LIVE while peer messaging serves the endpoint
    cfg_saddr_t own{};           // the bound address
    cfg_saddr_t peer{};          // source of the last receive / destination of the next send
    evh_end_t hand;              // the receiver's hand-off to the main loop (peer messaging)
};

// One entry of scmcselect's array.
struct rep_selent_t {
    int fd;
    uint16_t events;
    uint16_t revents;
};

int scmcinit();
int scmcrepcr(cm_rep_t *rep, const cfg_saddr_t *addr);
// op 2 send, 6 send once unchecked, 5 receive (blocking), 8 wait up to *ticks
// then receive. msg holds RM_MSG_MAX bytes for a receive. 0, -1, or
// REP_CLOSED when the socket was closed under a receive.
constexpr int REP_CLOSED = -3;   // not a result code: the endpoint's own outcome
int scmcrio(int op, cm_rep_t *rep, void *msg, int *ticks);
// Waits until an entry's socket is ready (ticks < 0: no time-out): the number
// of ready sockets, 0 on time-out or interruption, negative on failure.
int scmcselect(rep_selent_t *ents, int count, int ticks);
// A wait of ticks in milliseconds for poll(): -1 (no time-out) for negative
// ticks, at most INT_MAX so that a long wait never wraps into a short one.
int rep_ticks_ms(int ticks);
// Shuts the socket down: a receiver blocked on it (or about to be) wakes up
// with REP_CLOSED. The descriptor stays open, so that its number cannot be reused
// under that receiver: join the receiver thread, then scmcrclose.
void scmcrshut(cm_rep_t *rep);
// Shuts the socket down when that was not done, and closes it. The
// hand-off stays open (scmcrevtclose closes it).
void scmcrclose(cm_rep_t *rep);
void scmcrevtclose(cm_rep_t *rep);
// A second record that sends through the same socket (own address and family
// copied, its peer-address slot its own).
void scmcrcopy(cm_rep_t *dst, const cm_rep_t *src);

// Address images.
// Fills an image from a socket address; -1 for a family that is neither.
int rep_from_sockaddr(const void *sa, unsigned len, cfg_saddr_t *out);
// Socket address of an image; its length, or 0 for an unknown family.
unsigned rep_to_sockaddr(const cfg_saddr_t *a, void *sa_storage);
// "a.b.c.d" / IPv6 text of the image's address, and its port as service
// name or decimal number. Both leave errno as it was, so that an error record
// made after them keeps the failed call's number.
void rep_addr_text(const cfg_saddr_t *a, char *buf, unsigned size);
void rep_port_text(const cfg_saddr_t *a, char *buf, unsigned size);
// An IPv4-mapped IPv6 image becomes the IPv4 image; others are copied.
void rep_unmap(const cfg_saddr_t *a, cfg_saddr_t *out);
// 1 when the image's address is the any-address (port not looked at).
int rep_is_any(const cfg_saddr_t *a);
// Port in host order.
int rep_port(const cfg_saddr_t *a);
// Whether a line that any host can cause is written now for this sender:
// one per sending host (its address without the port) and minute.
bool rep_admit_line(LogLimit &lim, const cfg_saddr_t *src);
// The key of that sender (its address without the port), for a limiter of
// the caller's, and the text of such a key ("addr=..."): a caller that may
// write no line makes the text only once it does.
void rep_line_key(const cfg_saddr_t *src, cfg_saddr_t *key);
void rep_key_text(const cfg_saddr_t *key, char *text, size_t size);

// The secure layer for IP command devices. Without it (or with encryption
// off) every datagram goes plain. is_ipcmd: 1 a configured IP command
// device, 0 not, -1 failure.
struct rep_secure_ops_t {
    int (*is_ipcmd)(const cfg_saddr_t *addr);
    int (*send)(int fd, const void *msg, int len, const cfg_saddr_t *to);
    int (*recv)(int fd, void *buf, int size, const cfg_saddr_t *from);
    void (*close)(int fd);
};
// Its setter (scmc_set_secure) and the encryption mode's source are hooks
// (platform/hooks.h).
// The IP command-device port: KLIVM_IPSCPORT (a number or a service name;
// 0 when it names no port), else 34001 + the configured instance number,
// else 34000.
int rep_ipcmd_port();
