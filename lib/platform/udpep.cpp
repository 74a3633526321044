// Datagram endpoint: UDP sockets over IPv4 and IPv6.
#include "platform/udpep.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/instenv.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "platform/sklivmp.h"
#include "platform/svcname.h"

namespace {

// Sends and receives the suite's messages as UDP datagrams through an endpoint bound to one local
// address. scmcrepcr opens the events and the socket, scmcrio runs each send or receive, and
// scmcrshut then scmcrclose take the descriptor away from threads that may be blocked on it. A
// plain receive stores the sender in peer and sends go to peer, so a reply needs no address. While
// the mode source returns 1, traffic for addresses the secure layer claims goes through its table
// of functions instead of the plain calls.
const char *const MOD = "sklivmc";
constexpr int SELECT_MAX = 64;
// 200 ticks of 10 ms are 2 seconds: the longest a blocked send waits before it checks again
// whether the endpoint was shut.
constexpr int WRITABLE_SLICE = 200;   // ticks

std::atomic<const rep_secure_ops_t *> g_secure{nullptr};
LogLimit g_invalid_lim("ERROR:scmcrio[invalid @recvfrom]");

// The peer header's words are in the sender's byte order; this side sends
// little-endian (the host's order) and turns a header of the other order.
void swap_word(uint8_t *p) { bo::put_le32(p, bo::swap32(bo::get_le32(p))); }

void trace_io(const char *fmt, int op, const char *path) {
    if (dg_tracing()) dg_trace(7, 15u, TRC_CAT_COMMON, TRC_END, fmt, op, path);
}

std::atomic<rep_enc_mode_fn> g_enc_mode{nullptr};

int enc_mode() {
    // Loaded once, so that the null test and the call use the same pointer; without a source the
    // mode is 0, plain.
    rep_enc_mode_fn fn = g_enc_mode.load();
    return fn ? fn() : 0;
}

// The secure layer applies: encryption on and the address a configured IP
// command device. 1 yes, 0 no, -1 the device test failed, NO_SECURE_LAYER
// encryption is on but no secure layer is there to say or to give it: the
// datagram goes nowhere rather than in the clear.
constexpr int NO_SECURE_LAYER = -2;   // not a result code: secure_for's own outcome
int secure_for(const cfg_saddr_t *addr, const rep_secure_ops_t **ops) {
    *ops = g_secure.load();
    if (enc_mode() != 1) return 0;
    const rep_secure_ops_t *o = *ops;
    // A table without one of these three entries counts as no layer; close is optional and tested
    // where it is used.
    if (o == nullptr || !o->is_ipcmd || !o->send || !o->recv) return NO_SECURE_LAYER;
    int r = o->is_ipcmd(addr);
    // Every negative answer becomes -1, so a device test that returns -2 is not mistaken for
    // NO_SECURE_LAYER.
    return r < 0 ? -1 : (r ? 1 : 0);
}

void log_cipher_failure(const char *what, const cfg_saddr_t *a, int ret) {
    char at[64], pt[64];
    rep_addr_text(a, at, sizeof at);
    rep_port_text(a, pt, sizeof pt);
    log_printf("[sklivmc][scmcrio] ERROR : %s (addr = %s, port = %s, ret = %d) failed. (cipher mode)\n", what, at,
               pt, ret);
}

// Destination adapted to the socket's family.
void adapt_dest(const cm_rep_t *rep, const cfg_saddr_t *in, cfg_saddr_t *out) {
    *out = *in;
    // An IPv6 socket reaches an IPv4 host only through the mapped form, and an IPv4 socket needs
    // that form undone. An address of the socket's own family passes unchanged.
    if (rep->own.family == CFG_AF_INET6 && in->family == CFG_AF_INET) {
        cfg_saddr_t m{};
        m.family = CFG_AF_INET6;
        m.port = in->port;
        saddr_map_v4(in->addr4, m.addr6);
        *out = m;
    } else if (rep->own.family == CFG_AF_INET && in->family == CFG_AF_INET6) {
        rep_unmap(in, out);
    }
}

void prepare_send(const cm_rep_t *rep, uint8_t *msg, cfg_saddr_t *dest) {
    // Changes the caller's message in place: a family other than CFG_AF_INET goes out as
    // RM_WIRE_INET6. The destination is a separate copy, so rep->peer keeps its own form.
    if (bo::get_le16(msg + RM_OFF_FAMILY) != CFG_AF_INET) bo::put_le16(msg + RM_OFF_FAMILY, RM_WIRE_INET6);
    adapt_dest(rep, &rep->peer, dest);
}

int msg_size(const uint8_t *msg) {
    // The field counts the bytes after the header. Read as signed, 0xFFFFFFFF is -1 and refused;
    // the upper bound keeps header and body together within RM_MSG_MAX.
    int32_t len = (int32_t)bo::get_le32(msg + RM_OFF_LENGTH);
    if (len < 0 || len > RM_MSG_MAX - RM_HDR_SIZE) return -1;
    return len + RM_HDR_SIZE;
}

int plain_send(cm_rep_t *rep, const uint8_t *msg, int size, const cfg_saddr_t *dest) {
    sockaddr_storage ss{};
    unsigned sl = rep_to_sockaddr(dest, &ss);
    for (;;) {
        // Read anew on each round, since scmcrshut can replace it with -1 between two tries.
        int fd = rep->fd.load();
        ssize_t n = sendto(fd, msg, size, 0, reinterpret_cast<sockaddr *>(&ss), sl);
        if (n >= 0) return 0;
        if (errno == EINTR) continue;
        // No buffer space: wait in slices until the socket can be written, then send again. A
        // failed wait also leads to another sendto. Once rep->fd is no longer the descriptor this
        // try used, the send gives up with -1 and records no error.
        if (errno == ENOBUFS) {
            rep_selent_t e{fd, REP_EV_WRITE, 0};
            while (scmcselect(&e, 1, WRITABLE_SLICE) == 0 && rep->fd.load() == fd) {
            }
            if (rep->fd.load() != fd) return -1;
            continue;
        }
        char at[64], pt[64];
        rep_addr_text(dest, at, sizeof at);
        rep_port_text(dest, pt, sizeof pt);
        err_set_sys(MOD, __LINE__, "@sendto", "remote send to KLIVM 'addr=%s,port=%s'", at, pt);
        return -1;
    }
}

int do_send(cm_rep_t *rep, uint8_t *msg) {
    cfg_saddr_t dest;
    prepare_send(rep, msg, &dest);
    int size = msg_size(msg);
    if (size < 0) {
        log_printf("ERROR:scmcrio[invalid %s]\n", "length");
        return -1;
    }
    const rep_secure_ops_t *ops;
    // The secure layer is asked about the adapted address, so on an IPv6 socket it sees an IPv4
    // peer in mapped form.
    int s = secure_for(&dest, &ops);
    if (s == NO_SECURE_LAYER) log_cipher_failure("SEND to", &dest, -1);
    // Covers the failed device test as well as the missing layer; neither may fall through to the
    // plain send.
    if (s < 0) return -1;
    if (s == 1) {
        trace_io("[sklivmc] scmcrio(%d): %s\n", REPIO_SEND, "DTLS send");
        int r = ops->send(rep->fd.load(), msg, size, &dest);
        if (r < 0) {
            log_cipher_failure("SEND to", &dest, r);
            return -1;
        }
        return 0;
    }
    trace_io("[sklivmc] scmcrio(%d): %s\n", REPIO_SEND, "plain send");
    return plain_send(rep, msg, size, &dest);
}

// One receive; the byte count, -1, or -3 when the socket was closed.
int do_recv(int op, cm_rep_t *rep, uint8_t *msg, int waited) {
    // Only a socket bound to the IP command port can receive through the secure layer. The layer
    // is chosen by rep->peer as it stands before the receive; when that address is no command
    // device, the plain receive below is used.
    if (enc_mode() == 1 && rep_port(&rep->own) == rep_ipcmd_port()) {
        const rep_secure_ops_t *ops;
        int s = secure_for(&rep->peer, &ops);
        if (s == NO_SECURE_LAYER) log_cipher_failure("READ from", &rep->peer, -1);
        if (s < 0) return -1;
        if (s == 1) {
            trace_io("[sklivmc] scmcrio(%d): %s\n", op, "DTLS receive");
            int n = ops->recv(rep->fd.load(), msg, RM_MSG_MAX, &rep->peer);
            // A count of 0 is a failure here too and becomes -1, so it does not reach the header
            // check in receive.
            if (n < 1) {
                if (dg_tracing())
                    dg_trace(7, 15u, TRC_CAT_COMMON, TRC_END, "[sklivmc] DTLS read failed: %d\n", n);
                log_cipher_failure("READ from", &rep->peer, n);
                return -1;
            }
            return n;
        }
    }
    trace_io("[sklivmc] scmcrio(%d): %s\n", op, "plain receive");
    for (;;) {
        int fd = rep->fd.load();
        if (fd < 0) return REP_CLOSED;
        sockaddr_storage ss{};
        socklen_t sl = sizeof ss;
        // MSG_TRUNC: the datagram's real length, so that a longer one is
        // refused instead of being taken cut at the buffer's end.
        ssize_t n = recvfrom(fd, msg, RM_MSG_MAX, MSG_TRUNC, reinterpret_cast<sockaddr *>(&ss), &sl);
        // Tested before the count: the wake from a shutdown can look like an empty datagram or an
        // error, and neither may be taken for traffic or change the peer.
        if (rep->fd.load() != fd) return REP_CLOSED;   // closed (or shut down) under us
        if (n >= 0) {
            cfg_saddr_t src{};
            if (rep_from_sockaddr(&ss, sl, &src) == 0) rep->peer = src;
            return (int)n;
        }
        // Copied at once, because the log call may change errno before the tests below.
        int e = errno;
        log_printf("RECV: fd=%d, events=%d, revents=%d, errno=%d, rbyt=%d, waittime=%d, GWSAERRNO=%d\n", fd,
                   rep->events, rep->revents, e, (int)n, waited, e);
        if (e == EINTR) continue;
        // A descriptor that is gone means the endpoint was closed, which the caller must tell from
        // a failed receive. ECONNABORTED gives -1 without an error record; other errors are
        // recorded.
        if (e == ENOTSOCK || e == EBADF) return REP_CLOSED;
        if (e == ECONNABORTED) return -1;
        err_set_sys(MOD, __LINE__, "@recvfrom", nullptr);
        return -1;
    }
}

int receive(int op, cm_rep_t *rep, uint8_t *msg, int *ticks, int waited) {
    tm_stamp_t t0;
    tm_stamp(&t0);
    int n = do_recv(op, rep, msg, waited);
    if (n < 0) return n;
    if (n >= RM_HDR_SIZE) {
        uint16_t fam = bo::get_le16(msg + RM_OFF_FAMILY);
        // The family shows the sender's byte order: a 2 written big-endian reads here as 0x0200, a
        // 6 as 0x0600. Then the type, result and length words are turned, while the family stays
        // as it arrived.
        if (fam == 0x0200 || fam == 0x0600) {
            swap_word(msg + RM_OFF_TYPE);
            swap_word(msg + RM_OFF_RESULT);
            swap_word(msg + RM_OFF_LENGTH);
        }
    }
    // A datagram shorter than the header gets -1, so the length is not read from bytes that did
    // not arrive. Otherwise the size must match exactly: a length of 100 needs RM_HDR_SIZE + 100
    // bytes. MSG_TRUNC is what lets n exceed RM_MSG_MAX for a datagram too long for the buffer.
    int32_t len = n >= RM_HDR_SIZE ? (int32_t)bo::get_le32(msg + RM_OFF_LENGTH) : -1;
    if (n < RM_HDR_SIZE || n > RM_MSG_MAX || len < 0 || len != n - RM_HDR_SIZE) {
        // Anyone can send these: one line per sending host and minute.
        if (rep_admit_line(g_invalid_lim, &rep->peer)) log_printf("ERROR:scmcrio[invalid %s]\n", "@recvfrom");
        return -1;
    }
    g_invalid_lim.flush();
    // Only a good receive is charged to ticks; the failing returns above leave the value alone.
    if (ticks) *ticks -= tm_elapsed(&t0);
    return 0;
}

}  // namespace

void rep_line_key(const cfg_saddr_t *src, cfg_saddr_t *key) {
    // The key is compared as raw bytes, so what varies between datagrams of one host is levelled:
    // a mapped address becomes IPv4 and the port 0. Ports 5000 and 5001 of one host thus share a
    // key.
    rep_unmap(src, key);
    key->port = 0;
    if (key->family == CFG_AF_INET6) key->flowinfo = 0;   // shares its place with the IPv4 address
}

void rep_key_text(const cfg_saddr_t *key, char *text, size_t size) {
    char at[64];
    rep_addr_text(key, at, sizeof at);
    snprintf(text, size, "addr=%s", at);
}

bool rep_admit_line(LogLimit &lim, const cfg_saddr_t *src) {
    cfg_saddr_t key;
    char text[80];
    rep_line_key(src, &key);
    rep_key_text(&key, text, sizeof text);
    return lim.admit(&key, sizeof key, text);
}

void scmc_set_enc_mode_source(rep_enc_mode_fn fn) { g_enc_mode.store(fn); }

// Keeps the pointer, not a copy, so the table must stay valid while operations can use it.
void scmc_set_secure(const rep_secure_ops_t *ops) { g_secure.store(ops); }

// The port in host byte order, or 0 when the variable holds a number outside 0 to 65535 or an
// unknown service name. Unset or empty gives 34000, or 34001 plus the instance number when one is
// set: instance 3 gives 34004.
int rep_ipcmd_port() {
    const char *v = getenv("KLIVM_IPSCPORT");
    if (v && *v) {
        // A port number or a service name.
        char *end = nullptr;
        long n = strtol(v, &end, 10);
        // The whole text must parse as a number; "80x" goes on to the name lookup.
        if (end && *end == 0) return n >= 0 && n <= 65535 ? (int)n : 0;
        uint16_t port = 0;
        return svc_port_of(v, &port) ? ntohs(port) : 0;
    }
    if (is_inst_set()) return 34001 + get_cfg_inst_no();
    return 34000;
}

int rep_port(const cfg_saddr_t *a) { return ntohs(a->port); }

int rep_is_any(const cfg_saddr_t *a) {
    static const uint8_t zero[16] = {};
    if (a->family == CFG_AF_INET6) return memcmp(a->addr6, zero, 16) == 0;
    return memcmp(a->addr4, zero, 4) == 0;
}

// Turns a mapped address into plain IPv4, dropping flow and scope, and copies anything else. The
// result is built in a local first, so a and out may be the same object.
void rep_unmap(const cfg_saddr_t *a, cfg_saddr_t *out) {
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (a->family == CFG_AF_INET6 && memcmp(a->addr6, prefix, 12) == 0) {
        cfg_saddr_t v4{};
        v4.family = CFG_AF_INET;
        v4.port = a->port;
        saddr_mapped_v4(a->addr6, v4.addr4);
        *out = v4;
    } else {
        *out = *a;
    }
}

// len must cover the whole structure of its family. On -1 out is untouched, which lets do_recv
// keep the previous peer.
int rep_from_sockaddr(const void *sa, unsigned len, cfg_saddr_t *out) {
    cfg_saddr_t a{};
    const sockaddr *s = static_cast<const sockaddr *>(sa);
    if (s->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        sockaddr_in in;
        memcpy(&in, sa, sizeof in);
        a.family = CFG_AF_INET;
        a.port = in.sin_port;
        memcpy(a.addr4, &in.sin_addr, 4);
    } else if (s->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6;
        memcpy(&in6, sa, sizeof in6);
        a.family = CFG_AF_INET6;
        a.port = in6.sin6_port;
        a.flowinfo = in6.sin6_flowinfo;
        memcpy(a.addr6, &in6.sin6_addr, 16);
        a.scope_id = in6.sin6_scope_id;
    } else {
        return -1;
    }
    *out = a;
    return 0;
}

// Returns the length to hand to the socket call, or 0 for an unknown family, which scmcrepcr
// treats as a failed bind. storage must have room for a sockaddr_in6. Port and address are already
// in network order.
unsigned rep_to_sockaddr(const cfg_saddr_t *a, void *storage) {
    if (a->family == CFG_AF_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = a->port;
        memcpy(&in.sin_addr, a->addr4, 4);
        memcpy(storage, &in, sizeof in);
        return sizeof in;
    }
    if (a->family == CFG_AF_INET6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = a->port;
        in6.sin6_flowinfo = a->flowinfo;
        memcpy(&in6.sin6_addr, a->addr6, 16);
        in6.sin6_scope_id = a->scope_id;
        memcpy(storage, &in6, sizeof in6);
        return sizeof in6;
    }
    return 0;
}

void rep_addr_text(const cfg_saddr_t *a, char *buf, unsigned size) {
    if (size == 0) return;
    // Callers format addresses between a failed system call and its error record, so errno has to
    // survive the conversion.
    int saved = errno;
    buf[0] = 0;
    char tmp[INET6_ADDRSTRLEN + 1] = {};
    if (a->family == CFG_AF_INET6)
        inet_ntop_compat(KLIV_AF_INET6, a->addr6, tmp, sizeof tmp);
    else
        inet_ntop(AF_INET, a->addr4, tmp, sizeof tmp);
    snprintf(buf, size, "%s", tmp);
    errno = saved;
}

void rep_port_text(const cfg_saddr_t *a, char *buf, unsigned size) {
    if (!svc_name_of(a->port, buf, size)) snprintf(buf, size, "%d", ntohs(a->port));
}

int scmcinit() {
    // Nothing to start on this platform; a datagram that cannot be delivered
    // must not kill the process.
    return 0;
}

int scmcrepcr(cm_rep_t *rep, const cfg_saddr_t *addr) {
    // Stored before the checks, so own is filled in even when the call fails.
    rep->own = *addr;
    if (addr->port == 0) {
        log_printf("ERROR:scmcfg[Can't set to sin_port ]\n");
        return -1;
    }
    if (addr->family == CFG_AF_INET)
        log_printf("KLIVM set to IPv4 ( INET  value = %d)\n", CFG_AF_INET);
    else
        log_printf("KLIVM set to IPv6 ( INET6 value = %d)\n", CFG_AF_INET6);
    if (rep_is_any(addr)) log_printf("WARNING: KLIVM had to set in_addr == '0' for my Remote endpoint.\n");
    rep->live = 0;
    // The events come first, so each later failure has to close them again; after -1 the caller
    // has neither events nor a socket from this call to release.
    int ev = evh_open(&rep->hand);
    if (ev != 0) {
        err_set_sys(MOD, __LINE__, "#CreateEvent", "%s", ev == -1 ? "Remote req event" : "Remote resp event");
        return -1;
    }
    int sysfam = addr->family == CFG_AF_INET ? AF_INET : AF_INET6;
    int fd = socket(sysfam, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err_set_sys(MOD, __LINE__, "@socket", nullptr);
        scmcrevtclose(rep);
        return -1;
    }
    sockaddr_storage ss{};
    unsigned sl = rep_to_sockaddr(addr, &ss);
    if (sl == 0 || bind(fd, reinterpret_cast<sockaddr *>(&ss), sl) < 0) {
        char at[64], pt[64];
        rep_addr_text(addr, at, sizeof at);
        rep_port_text(addr, pt, sizeof pt);
        // Recorded before the close, which could change errno.
        err_set_sys(MOD, __LINE__, "@bind", "Check 'IP addr=%s, port=%s'", at, pt);
        close(fd);
        scmcrevtclose(rep);
        return -1;
    }
    // Published last: other threads see the descriptor only once it is bound.
    rep->fd = fd;
    return 0;
}

int scmcrio(int op, cm_rep_t *rep, void *msgv, int *ticks) {
    uint8_t *msg = static_cast<uint8_t *>(msgv);
    // On a shut endpoint a receiver gets REP_CLOSED, so it can tell the end from a bad datagram;
    // senders get plain -1.
    if (rep->fd.load() < 0) return op == REPIO_RECV || op == REPIO_WAITRECV ? REP_CLOSED : -1;
    switch (op) {
    case REPIO_SEND:
        return do_send(rep, msg);
    case REPIO_SENDNC: {
        // Sent once, its outcome not waited for; in cipher mode it takes the
        // checked path, so that nothing meant for the secure channel leaves
        // in the clear.
        if (enc_mode() == 1) {
            (void)do_send(rep, msg);
            return 0;
        }
        cfg_saddr_t dest;
        prepare_send(rep, msg, &dest);
        int size = msg_size(msg);
        // A bad length is dropped without a word. From here on the answer is 0 whatever happens,
        // and a failed sendto is reported and cleared on the spot because the caller is not told.
        if (size < 0) return 0;
        sockaddr_storage ss{};
        unsigned sl = rep_to_sockaddr(&dest, &ss);
        trace_io("[sklivmc] scmcrio(%d): %s\n", op, "plain send");
        if (sendto(rep->fd.load(), msg, size, 0, reinterpret_cast<sockaddr *>(&ss), sl) < 0) {
            char at[64], pt[64];
            rep_addr_text(&dest, at, sizeof at);
            rep_port_text(&dest, pt, sizeof pt);
            err_set_sys(MOD, __LINE__, "@sendto", "remote send to KLIVM 'addr=%s,port=%s'", at, pt);
            err_report_clear();
        }
        return 0;
    }
    case REPIO_WAITRECV: {
        int fd = rep->fd.load();
        rep_selent_t e{fd, REP_EV_READ, 0};
        // Without ticks the wait is 0, a single look at the socket.
        int wait = ticks ? *ticks : 0;
        tm_stamp_t t0;
        tm_stamp(&t0);
        int n = scmcselect(&e, 1, wait);
        // A timeout comes this way as well as an error: both are logged, leave ticks at 0 and
        // return -1.
        if (n <= 0 || !(e.revents & REP_EV_READ)) {
            log_printf("scmciowt select error: fd=%d, events=%d, revents=%d, maxfd=%d, waittime=%d, GWSAERRNO=%d\n",
                       fd, e.events, e.revents, fd + 1, wait, n < 0 ? errno : 0);
            if (ticks) *ticks = 0;
            return -1;
        }
        // Passes no ticks, since the stamp taken before the select charges wait and receive
        // together; passing them would count the receive twice.
        int r = receive(REPIO_WAITRECV, rep, msg, nullptr, wait);
        if (ticks) *ticks -= tm_elapsed(&t0);
        return r;
    }
    case REPIO_RECV:
        return receive(REPIO_RECV, rep, msg, ticks, ticks ? *ticks : 0);
    default:
        return -1;
    }
}

int rep_ticks_ms(int ticks) {
    // Negative ticks mean no time limit, which poll writes as -1. Above INT_MAX / 10 (214748364
    // with a 32-bit int) the product would overflow, so the wait is capped at INT_MAX ms, about
    // 24.8 days.
    if (ticks < 0) return -1;
    return ticks > INT_MAX / 10 ? INT_MAX : ticks * 10;
}

int scmcselect(rep_selent_t *ents, int count, int ticks) {
    // Room for 64 reads and 64 writes. An entry that wants both takes two slots, and map leads
    // each slot back to its entry; requests beyond 64 of a kind are not polled.
    pollfd pf[2 * SELECT_MAX];
    int map[2 * SELECT_MAX];
    int np = 0, nr = 0, nw = 0, maxfd = -1;
    for (int i = 0; i < count; i++) {
        if ((ents[i].events & REP_EV_READ) && nr < SELECT_MAX) {
            pf[np] = {ents[i].fd, POLLIN, 0};
            map[np++] = i;
            nr++;
        }
        if ((ents[i].events & REP_EV_WRITE) && nw < SELECT_MAX) {
            pf[np] = {ents[i].fd, POLLOUT, 0};
            map[np++] = i;
            nw++;
        }
        if (ents[i].fd > maxfd) maxfd = ents[i].fd;
    }
    int ms = rep_ticks_ms(ticks);
    // Ticks are shown as seconds and microseconds: 250 ticks give 2 and 50 * 10000, printed as
    // 2.500000.
    if (dg_tracing())
        dg_trace(7, 15u, TRC_CAT_COMMON, TRC_END, "[sklivmc] scmcselect: nfds=%d maxfd=%d tmo=%d.%06d\n", np, maxfd,
                 ticks < 0 ? -1 : ticks / 100, ticks < 0 ? 0 : (ticks % 100) * 10000);
    int n = clk_poll(pf, np, ms);
    if (dg_tracing()) dg_trace(7, 15u, TRC_CAT_COMMON, TRC_END, "[sklivmc] scmcselect: ready=%d\n", n);
    if (n < 0) {
        // An interrupted wait looks like a timeout, so the loop in plain_send simply goes round
        // again.
        if (errno == EINTR) return 0;
        err_set_sys(MOD, __LINE__, "@select", nullptr);
        return n;
    }
    int ready = 0;
    for (int k = 0; k < np; k++) {
        if (pf[k].revents == 0) continue;
        // An invalid descriptor is not counted, so the result can be 0 although poll returned at
        // once.
        if (pf[k].revents & POLLNVAL) continue;
        // An error or hang-up sets the bit that the slot asked for, and the following recvfrom or
        // sendto then meets the error. Bits are added to revents, so callers start it at 0. An
        // entry ready both ways counts twice.
        ents[map[k]].revents |= (pf[k].events & POLLIN) ? REP_EV_READ : REP_EV_WRITE;
        ready++;
    }
    return ready;
}

void scmcrshut(cm_rep_t *rep) {
    // The exchange lets one caller do the work and makes repeated calls harmless. It comes before
    // the shutdown so that a woken receiver already finds rep->fd changed.
    int fd = rep->fd.exchange(-1);
    if (fd < 0) return;
    if (dg_tracing()) dg_trace(7, 15u, TRC_CAT_COMMON, TRC_END, "[sklivmc] SHUTDOWN FD:%d\n", fd);
    const rep_secure_ops_t *ops = g_secure.load();
    // The secure layer is told while the socket still works, before the shutdown.
    if (ops && ops->close) ops->close(fd);
    // Wakes a receiver blocked on the socket; the descriptor stays open.
    shutdown(fd, SHUT_RDWR);
    // Kept open for scmcrclose: closing now could hand the same number to another open while a
    // receiver still uses its copy.
    rep->held.store(fd);
    g_invalid_lim.flush(true);
}

void scmcrclose(cm_rep_t *rep) {
    // Call it once no thread still uses the descriptor, since its number can be reused afterwards.
    // The exchange below keeps a second call from closing it twice.
    scmcrshut(rep);
    int fd = rep->held.exchange(-1);
    if (fd >= 0) close(fd);
}

void scmcrevtclose(cm_rep_t *rep) {
    evh_close(&rep->hand);
}

void scmcrcopy(cm_rep_t *dst, const cm_rep_t *src) {
    // Both endpoints share one descriptor, not a duplicate, so shutting the socket through either
    // stops both. The held descriptor and the events are not copied.
    dst->fd = src->fd.load();
    dst->events = src->events;
    dst->revents = 0;
    dst->live = src->live.load();
    dst->own = src->own;
    // Starts empty: the copy needs a receive or an assigned peer before it can send.
    dst->peer = cfg_saddr_t{};
}
