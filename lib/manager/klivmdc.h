// Peer messaging between manager instances (module "klivmdc" in error
// records): the datagram header slmcmrhdr, the peer message types and their
// handler table cm_rrcvf, the receiver thread, the dispatcher with its
// byte-order conversion and sender check, the sending side with its traffic
// limit (KLIVMTRFCTL), delayed responses, and the main-loop wait.
//
// Threads: the receiver thread (cmr_recv(1)) fills the receive buffer and
// hands it to the main loop (platform/evhandoff.h); the main loop (mgr_wait,
// then cmr_recv(0)) dispatches it and lets the receiver go on, or, asleep,
// lets the receiver run that turn itself. Everything else runs under the
// loop, one turn at a time.
#pragma once
#include "manager/hooks.h"
#include <cstddef>
#include <cstdint>

#include "access/klivmcfg.h"
#include "platform/udpep.h"

// The 56-byte header of every datagram between manager instances. Numbers
// travel in the sender's byte order (see the family word); the two handle
// words are never converted.
struct slmcmrhdr {
    cfg_saddr_t sender;   // 0: the sending endpoint's address (family 2 or 6 on the wire)
    int32_t type;         // 32: request 0..7, response type + 8, -1 rejected
    uint32_t hdl_hi;      // 36: request handle, upper word
    uint32_t hdl_lo;      // 40: request handle, lower word
    int32_t result;       // 44: result of a response
    int32_t length;       // 48: body length (datagram length - 56)
    int32_t resv;         // 52: not interpreted here
};
static_assert(sizeof(slmcmrhdr) == RM_HDR_SIZE, "slmcmrhdr is a wire record");
static_assert(offsetof(slmcmrhdr, type) == RM_OFF_TYPE, "slmcmrhdr is a wire record");
static_assert(offsetof(slmcmrhdr, hdl_hi) == RM_OFF_HDLHI, "slmcmrhdr is a wire record");
static_assert(offsetof(slmcmrhdr, hdl_lo) == RM_OFF_HDLLO, "slmcmrhdr is a wire record");
static_assert(offsetof(slmcmrhdr, result) == RM_OFF_RESULT, "slmcmrhdr is a wire record");
static_assert(offsetof(slmcmrhdr, length) == RM_OFF_LENGTH, "slmcmrhdr is a wire record");
static_assert(offsetof(slmcmrhdr, resv) == RM_OFF_RESV, "slmcmrhdr is a wire record");

// Peer message types; the response to type t is t + 8.
enum : int {
    R_QRY1 = 1,
    R_QRY2 = 2,
    R_CMDR = 3,        // R_CMD of the peer protocol (the local R_CMD is type 6)
    R_RDCFG = 4,
    R_WTEVT = 5,
    R_SC_COMMAND = 6,
    R_ACK = 8,         // added to a request type for its response
    R_REJECT = -1,     // a rejected datagram
    CMR_NTYPES = 16,
};

// A handler takes the datagram (header and body, converted to this host's
// byte order), the request handle and the loopback flag (1 when the sender
// is this instance itself). A request handler returns the datagram to send
// back (handle, result and length filled, usually the request buffer itself)
// or null when it answers later with cmr_rspsnd; a response handler returns
// null.
typedef slmcmrhdr *(*cmr_rcvf_t)(slmcmrhdr *msg, uint64_t hdl, int loopback);

int cmr_repcre();
int cmr_entf(int type, cmr_rcvf_t request, cmr_rcvf_t response);
int cmr_recv(int mode);
int cmr_snd(void *msg, uint64_t hdl, int type, int size, const cfg_saddr_t *dest);
void cmr_sndwq(uint64_t hdl, int timeout);
int cmr_rspsnd(void *rsp, uint64_t hdl, int result, int size, const slmcmrhdr *req);
// The main loop's wait: up to ticks of 10 ms (negative: no end) for a
// request of a receiver, the local one's first: 1 local (cm_recv(0) serves
// it), 2 peer (cmr_recv(0)), 0 at the time-out, on mgr_wake, a signal or a
// failure.
int mgr_wait(int ticks);
// Ends a wait of mgr_wait (returning 0), for the main loop to look why; safe
// in a signal handler.
void mgr_wake();
// The peer receiver's side of the hand-off (platform/evhandoff.h).
evh_end_t *cmr_rreq_end();
// Null when the address may use this instance's command devices, else the
// 16-byte sense record to return to it.
const uint8_t *cmr_chksender(const cfg_saddr_t *addr);
// Ends peer messaging: shuts the endpoint down (the receiver thread wakes and
// returns) and wakes a receiver waiting for the main loop. The descriptors
// stay open until cmr_repfree, called once the receiver thread is joined.
void cmr_repclose();
void cmr_repfree();
cm_rep_t *cmr_getrep();
// The family word of a received datagram turned into this host's order (6
// becomes 23) and written back; *swapped (when not null) is 1 when the
// sender's byte order is the other one. The family.
int cmr_rcv_family(void *msg, int *swapped);
// 1 when the two images name the same host and port, an IPv4-mapped IPv6
// image taken as its IPv4 address.
int cmr_same_addr(const cfg_saddr_t *a, const cfg_saddr_t *b);
// An acknowledgement counts only from the host its record was last sent to:
// 1 when sender is sentto; otherwise logs "<what> : Answer from another host
// dropped (addr:...,port:...)" and answers 0.
int cmr_ack_from(const cfg_saddr_t *sender, const cfg_saddr_t *sentto, const char *what);
slmcmrhdr *cmr_noentry(slmcmrhdr *msg, uint64_t hdl, int loopback);

// Request handles are opaque numbers: a requester keeps its pending records
// keyed by the handle it sent and looks an acknowledgement's handle up there;
// a handle is never turned back into an address. cmr_newhdl gives a fresh,
// non-zero one.
uint64_t cmr_newhdl();

// Settings read at creation for the IP command-device service.
int cmr_ipscpaio();   // 1 when KLIVM_IPSCPAIO is set
int cmr_ipcmdsec();   // KLIVM_IPCMDSEC, -1 when unset

// The IP command-device client's endpoint, closed with the peer endpoint
// (set by the client when it creates it).
void cmr_set_ipcmd_rep(cm_rep_t *rep);

// With the debug switch on, a message type without a handler stops the
// manager for a debugger (osd_debug_hang); otherwise it is logged and refused.
void cmr_set_noentry_hang(int on);

// Traffic state, for the main loop's reports and for tests.
int cmr_sndcnt();
int cmr_qcnt();
int cmr_trflimit();


