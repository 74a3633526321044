// IP command-device client: descriptors, the SCSI exchange over UDP, the
// merged WT(RD) exchange, the inquiry record and the synchronous pass-on.
#include "manager/ipcmd.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/instenv.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "platform/scsiexec.h"
#include "platform/sctl.h"
#include "platform/sklivmp.h"
#include "platform/udpep.h"

namespace {

const char MODULE[] = "klivmc";

// One open descriptor. ip_sctl_open allocates it zeroed with calloc and ip_sctl_close frees it.
// position is a byte offset that ip_sctl_lseek moves and ip_sctl_wtrd turns into a block address.
// held_len is 0 while no write waits in held.
struct rscsi_ctx {
    int32_t mode;
    int32_t position;
    uint8_t unit;
    cfg_saddr_t addr;
    int32_t held_len;
    wire_block<2048> held;   // data to write, sent with the next exchange
};

// ip_scsi_open hands out a pointer to this one object, so a caller that needs the address beyond
// the next open must copy it, as ip_sctl_open does.
cfg_saddr_t g_target;                      // overwritten by every ip_scsi_open
// Shared by all descriptors, and its peer field changes with each exchange, so it says nothing
// lasting about a descriptor's target; that is kept in rscsi_ctx::addr. Closing a descriptor
// leaves the endpoint open.
std::unique_ptr<cm_rep_t> g_rep;           // the client endpoint
uint32_t g_incno = 0;
bool g_rgid_read = false;
int g_rgid = -2;                           // not a result code: KLIVM_IPCMDRGID not read
// Allocated by the first ip_sctl_open. A null slot is free, and a descriptor's number is its slot
// plus IPSC_FD_BASE.
rscsi_ctx **g_fds = nullptr;               // IPSC_SLOTS slots
ipsc_report_error_fn g_report_error = nullptr;

// Gives null alike for a number outside the table, a free slot and a table not yet allocated;
// callers turn that into EBADF. ipsc_fd_target does its own lookup because it has to tell these
// cases apart.
rscsi_ctx *ctx_of(int64_t fd) {
    if (!g_fds) return nullptr;
    int64_t slot = fd - IPSC_FD_BASE;
    if (slot < 0 || slot >= IPSC_SLOTS) return nullptr;
    return g_fds[slot];
}

bool starts_with(const char *s, const char *p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// What a received datagram is to the exchange waiting for incno.
enum class Rcv { Accept, Stray };

// Anyone who can reach the client's port can send datagrams that are not
// the answer: one line per kind of stray and sender a minute, the rest
// counted.
LogLimit g_stray_lim("ERROR:ip_scsi_io[stray answers]");

// True when the line of this kind of stray from the current sender is to be
// written.
bool admit_stray(char kind) {
    // The key is the kind letter, the address text and the port, so each kind is limited
    // separately for the same sender, while the text from key + 1 leaves the letter out. A
    // 63-character address with ":65535" needs 1 + 63 + 6 + 1 = 71 bytes, which fits.
    char key[72];
    key[0] = kind;
    rep_addr_text(&g_rep->peer, key + 1, 64);
    size_t n = std::strlen(key);
    snprintf(key + n, sizeof key - n, ":%d", rep_port(&g_rep->peer));
    return g_stray_lim.admit(key, std::strlen(key), key + 1);
}

// Checks the answer of an exchange; logs what it drops. who: "ip_scsi_io(To_addr
// IP = %s)" style prefix text built by the caller.
Rcv check_answer(uint8_t *msg, const cfg_saddr_t *to, const char *prefix, uint32_t incno) {
    int fam = cmr_rcv_family(msg, nullptr);
    int32_t type = ipmsg_get32(msg, IPCMD_OFF_TYPE);
    if (g_rep->own.family != g_rep->peer.family || (fam != CFG_AF_INET && fam != CFG_AF_INET6) ||
        (type != R_SC_COMMAND && type != R_SC_COMMAND_ACK)) {
        if (admit_stray('c'))
            log_printf("ERROR:%s [Invalid conmsg], rcv_sin_family = 0x%04X, rcv_type = 0x%04X\n", prefix,
                       g_rep->peer.family, (unsigned)type);
        return Rcv::Stray;
    }
    // Only the device itself may answer.
    if (!cmr_same_addr(&g_rep->peer, to)) {
        if (admit_stray('s')) {
            char from[64];
            rep_addr_text(&g_rep->peer, from, sizeof from);
            log_printf("ERROR:%s [Invalid sender], rcv_addr = %s, rcv_port = %d\n", prefix, from,
                       rep_port(&g_rep->peer));
        }
        return Rcv::Stray;
    }
    // The number ties an answer to its request. If request 7 timed out and request 8 is now
    // waiting, a late answer to 7 comes from the right device with the right type, and only this
    // test keeps its data from being taken as the answer to 8.
    uint32_t rin = (uint32_t)ipmsg_get32(msg, IPCMD_OFF_INCNO);
    if (rin != incno) {
        if (admit_stray('i'))
            log_printf("ERROR:%s [Invalid incno], send_incno = %d, rcv_incno = %d\n", prefix, (int)incno, (int)rin);
        return Rcv::Stray;
    }
    return Rcv::Accept;
}

// Sends msg to 'to' and waits up to budget ticks for its answer into ans:
// 0 with the answer's status in *status, 1024 when no answer was accepted in
// time, -1 when the send failed. scsi_io: log every failed receive.
int exchange(uint8_t *msg, const cfg_saddr_t *to, uint8_t *ans, int budget, const char *prefix,
             const char *tmo_line, bool scsi_io, int32_t *status) {
    // Set anew for every send, because after a receive this field holds the address the datagram
    // came from, which is what check_answer compares with 'to'.
    g_rep->peer = *to;
    uint32_t incno = ipsc_next_incno();
    ipmsg_put32(msg, IPCMD_OFF_INCNO, (int32_t)incno);
    if (scmcrio(REPIO_SEND, g_rep.get(), msg, nullptr) != 0) return -1;
    // The budget counts from the send: stray datagrams, however many, never
    // stretch the wait.
    const int total = budget;
    g_stray_lim.flush();
    tm_stamp_t t0;
    tm_stamp(&t0);
    int st = IPSC_ST_WAITING;
    while (st == IPSC_ST_WAITING) {
        // The remaining wait is worked out from the send time on each pass. With a budget of 300
        // ticks and a stray arriving after 120, the next receive gets 180, not another 300.
        budget = total - tm_elapsed(&t0);
        if (budget <= 0) {
            log_printf("%s", tmo_line);
            return IPSC_ST_TIMEOUT;
        }
        int rc = scmcrio(REPIO_WAITRECV, g_rep.get(), ans, &budget);
        if (rc != 0) {
            if (scsi_io)
                log_printf("ip_scsi_io:rc_forlog=%d, wait_time=%d, sctlp->cdb_status=%d klivgettmout()=%d\n", rc, budget,
                           st, klivgettmout());
            // A used-up budget and a closed endpoint both end as a timeout. Any other failed
            // receive is retried within what is left of the budget.
            if (budget <= 0 || rc == REP_CLOSED) {
                log_printf("%s", tmo_line);
                return IPSC_ST_TIMEOUT;
            }
            continue;
        }
        // A stray leaves st at IPSC_ST_WAITING, which keeps the loop going. An accepted answer
        // that itself carries that status does the same, so the status handed back is never
        // IPSC_ST_WAITING.
        if (check_answer(ans, to, prefix, incno) == Rcv::Accept) st = ipmsg_get32(ans, IPCMD_OFF_STATUS);
    }
    *status = st;
    return 0;
}

// Writes the client endpoint's own address as the sender of msg. g_rep must exist; both callers
// return early when it does not.
void own_address_into(uint8_t *msg) {
    cfg_saddr_t own = g_rep->own;
    std::memcpy(msg + IPCMD_OFF_SENDER, &own, sizeof own);
}

}  // namespace

// Message integers are little-endian on the wire whatever the host's byte order, so fields of a
// message go through this pair rather than through a cast.
int32_t ipmsg_get32(const uint8_t *msg, int off) { return (int32_t)bo::get_le32(msg + off); }
void ipmsg_put32(uint8_t *msg, int off, int32_t v) { bo::put_le32(msg + off, (uint32_t)v); }

// A negative or too large length from the wire reads as 0. The result plus IPCMD_HDR therefore
// never exceeds IPCMD_MSG_MAX, which the copies in ip_pass_io rely on.
int32_t ipmsg_body_len(const uint8_t *msg) {
    int32_t n = ipmsg_get32(msg, IPCMD_OFF_BODYLEN);
    return n < 0 || n > IPCMD_MSG_MAX - IPCMD_HDR ? 0 : n;
}

int ipsc_is_wtrd_opcode(int opcode) {
    for (uint8_t o : OP_IP_WTRD)
        if (o == opcode) return 1;
    return 0;
}

void ipsc_set_report_error(ipsc_report_error_fn fn) { g_report_error = fn; }

cm_rep_t *ipsc_client_rep() { return g_rep.get(); }
uint32_t ipsc_next_incno() { return ++g_incno; }

// The peer channel's pointer to the endpoint is withdrawn first, so that it is not left pointing
// at an endpoint being closed and freed. Calling this with no endpoint does nothing.
void ipsc_client_close() {
    if (!g_rep) return;
    cmr_set_ipcmd_rep(nullptr);
    scmcrclose(g_rep.get());
    scmcrevtclose(g_rep.get());
    g_rep.reset();
}

// ---- Names, descriptors -----------------------------------------------------------------

cfg_saddr_t *ip_scsi_open(const char *name, int32_t *unit) {
    // The name is [\\.\]IPCMD-address-service[-unit], cut at hyphens, so the address part cannot
    // contain one. For "IPCMD-host-port-5" the parts are "host", "port" and unit 5; without the
    // last part the unit is 0. The prefix lengths skipped are 10 and 6 characters.
    const char *p = nullptr;
    if (name && starts_with(name, "\\\\.\\IPCMD-")) p = name + 10;
    else if (name && starts_with(name, "IPCMD-")) p = name + 6;
    const char *d2 = p ? std::strchr(p, '-') : nullptr;
    if (!p || !d2 || d2 == p) {
        log_printf("ip_scsi_open() : Invalid IPCMD(%s).\n", name ? name : "");
        errno = ENOENT;
        return nullptr;
    }
    std::string addr(p, (size_t)(d2 - p));
    const char *svc = d2 + 1;
    const char *d3 = std::strchr(svc, '-');
    std::string service = d3 ? std::string(svc, (size_t)(d3 - svc)) : std::string(svc);
    cfg_saddr_t *sa = ipcmd_parse(addr.c_str(), service.c_str());
    if (!sa) {
        log_printf("ip_scsi_open() : Invalid IPaddr/Port for IPCMD(%s).\n", name);
        errno = ENOENT;
        return nullptr;
    }
    cfg_saddr_t resolved = *sa;
    int u = 0;
    if (d3) {
        const char *t = d3 + 1;
        const char *q = (*t == '+' || *t == '-') ? t + 1 : t;
        // A zero followed by another digit forces base 10, so "010" means unit 10 and not octal 8.
        // Otherwise base 0 leaves the choice to parse_int. A sign is skipped only for this look;
        // parse_int still gets it, and the range test below refuses negative units.
        int base = (q[0] == '0' && q[1] >= '0' && q[1] <= '9') ? 10 : 0;
        u = parse_int(t, base);
        if (u < 0 || u > 255) {
            log_printf("ip_scsi_open() : Invalid Unit_ID for IPCMD(%s).\n", name);
            errno = ENOENT;
            return nullptr;
        }
    }
    if (unit) *unit = u;
    // Stored only after the address, service and unit have all been accepted, so a bad name leaves
    // the previous target in place.
    g_target = resolved;
    if (g_rep && g_rep->fd.load() >= 0) return &g_target;
    // An endpoint that the peer messaging's end closed is made anew.
    ipsc_client_close();

    // The client endpoint: the any-address of the target's family, so that
    // one endpoint reaches loopback and remote devices alike (answers are
    // taken only from the device asked).
    const char *anyname = g_target.family == CFG_AF_INET ? "NONE" : "NONE6";
    char porttext[64];
    const char *env = getenv("KLIVM_IPSCPORT");
    if (env && *env)
        snprintf(porttext, sizeof porttext, "%s", env);
    else
        snprintf(porttext, sizeof porttext, "%d", rep_ipcmd_port());
    const cfg_saddr_t *mine = ipcmd_parse(anyname, porttext);
    if (!mine) {
        log_printf("ip_scsi_open() : Couldn't my IPaddr(%s)/Port(%s).\n", anyname, porttext);
        errno = ENOENT;
        return nullptr;
    }
    cfg_saddr_t own = *mine;
    // Built in a local and moved to g_rep only once scmcrepcr has succeeded. After a failure g_rep
    // stays null and the next open tries again.
    auto rep = std::make_unique<cm_rep_t>();
    if (scmcrepcr(rep.get(), &own) != 0) {
        log_printf_raw("ERROR:ip_scsi_open() [scmcrepcr failed]\n");
        err_report_clear();   // the address and port, and why (one in use)
        return nullptr;
    }
    g_rep = std::move(rep);
    cmr_set_ipcmd_rep(g_rep.get());
    return &g_target;
}

// Reads KLIVM_IPCMDRGID on the first call only, resolves the name (which also makes the shared
// endpoint), then takes the lowest free slot. Returns -1 on failure. Later changes of the variable
// have no effect in this process.
int64_t ip_sctl_open(const char *name, int mode) {
    if (!g_rgid_read) {
        g_rgid_read = true;
        const char *s = getenv("KLIVM_IPCMDRGID");
        if (s && *s) {
            char *end = nullptr;
            long v = strtol(s, &end, 0);
            // The whole text has to be a number from -2 to 0xFFFF: "12x" stops at the x and gives
            // -2. Negative values all leave the feature off, since the users of g_rgid test for >=
            // 0.
            g_rgid = (end && *end == 0 && v >= -2 && v <= 0xFFFF) ? (int)v : -2;   // not a result code
        }
        if (g_rgid >= 0)
            log_printf("%s has been set to '%d', this instance will be performed on RAID Box Mode.\n",
                       "KLIVM_IPCMDRGID", g_rgid);
    }
    int32_t unit = 0;
    cfg_saddr_t *to = ip_scsi_open(name, &unit);
    if (!to) return -1;
    if (!g_fds) {
        g_fds = (rscsi_ctx **)calloc(IPSC_SLOTS, sizeof *g_fds);
        if (!g_fds) {
            log_printf("ip_sctl_open() : malloc for FDs failed.\n");
            return -1;
        }
    }
    int slot = 0;
    while (slot < IPSC_SLOTS && g_fds[slot]) slot++;
    if (slot == IPSC_SLOTS) {
        log_printf_raw("ERROR:ip_sctl_open() [MAX fd(%d) over]\n", IPSC_SLOTS);
        errno = EINVAL;
        return -1;
    }
    rscsi_ctx *c = (rscsi_ctx *)calloc(1, sizeof *c);
    if (!c) {
        log_printf("ip_sctl_open() : malloc for rscsi_ctx failed.\n");
        return -1;
    }
    c->mode = mode;
    c->unit = (uint8_t)unit;
    c->addr = *to;
    g_fds[slot] = c;
    return slot + IPSC_FD_BASE;
}

// Frees the descriptor's state only. A write still held for merging is dropped without being sent.
int ip_sctl_close(int64_t fd) {
    rscsi_ctx *c = ctx_of(fd);
    if (!c) {
        errno = EBADF;
        return -1;
    }
    g_fds[fd - IPSC_FD_BASE] = nullptr;
    free(c);
    return 0;
}

int64_t ip_sctl_lseek(int64_t fd, int64_t offset, int whence) {
    rscsi_ctx *c = ctx_of(fd);
    if (!c) {
        errno = EBADF;
        return -1;
    }
    if (whence == 0) c->position = (int32_t)offset;
    else if (whence == 1) c->position = (int32_t)(c->position + offset);
    else {
        // An unsupported whence also spoils the position: ip_sctl_wtrd refuses a negative one with
        // EINVAL until another seek puts it right.
        c->position = -1;
        errno = EINVAL;
        return -1;
    }
    return c->position;
}

int ipsc_is_target(const cfg_saddr_t *addr) {
    if (!g_fds || !addr) return 0;
    for (int i = 0; i < IPSC_SLOTS; i++)
        if (g_fds[i] && cmr_same_addr(&g_fds[i]->addr, addr)) return 1;
    return 0;
}

// Three outcomes: -1 for a number outside the table or no table at all, IPSC_FD_EMPTY for a slot
// within it that is free, and 0 with the target filled in. Either output pointer may be null.
int ipsc_fd_target(int64_t fd, int *unit, cfg_saddr_t *addr) {
    int64_t slot = fd - IPSC_FD_BASE;
    if (!g_fds || slot < 0 || slot >= IPSC_SLOTS) return -1;
    rscsi_ctx *c = g_fds[slot];
    if (!c) return IPSC_FD_EMPTY;
    if (unit) *unit = c->unit;
    if (addr) *addr = c->addr;
    return 0;
}

// ---- The exchange ---------------------------------------------------------------------------

int ip_scsi_io(const cfg_saddr_t *to, sc_req_t *req, int extlen, const void *ext) {
    // Builds one request datagram, runs exchange and decodes the answer into req. A return of 0
    // does not mean success: a timeout or a device error also returns 0 and shows only in
    // req->status. -1 is kept for requests that could not be built or sent.
    char totext[64];
    rep_addr_text(to, totext, sizeof totext);
    char title[96];
    snprintf(title, sizeof title, "CDB sent to IP = %s", totext);
    errno = 0;
    if (!g_rep) {
        errno = EBADF;
        return -1;
    }
    bool read = (req->flags & SC_READ) != 0;
    // n is the number of bytes going out. A read normally sends none, but it may carry a held
    // write as ext: with 512 held bytes n is 512, while req->datalen still describes the buffer
    // for the reply.
    int n = read ? extlen : (int)req->datalen;
    if (n < 0 || n > IPCMD_DATA_MAX || req->cdblen < 1 || req->cdblen > IPCMD_CDB_LEN) {
        log_printf("ERROR: ip_scsi_io[data length %d does not fit a datagram]\n", n);
        errno = EINVAL;
        return -1;
    }
    alignas(8) uint8_t msg[IPCMD_MSG_MAX];
    alignas(8) uint8_t ans[IPCMD_MSG_MAX];
    std::memset(msg, 0, sizeof msg);
    own_address_into(msg);
    ipmsg_put32(msg, IPCMD_OFF_TYPE, R_SC_COMMAND);
    std::memcpy(msg + IPCMD_OFF_CDB, req->cdb, (size_t)req->cdblen);
    if (!read) {
        if (n) std::memcpy(msg + IPCMD_OFF_DATA, req->data, (size_t)n);
        // With data the whole CDB field is counted, however short the CDB; a read without ext
        // counts only cdblen. A 6-byte CDB alone thus gives a body length of 6, and a 512-byte
        // write gives 512 + IPCMD_CDB_LEN.
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, n + IPCMD_CDB_LEN);
    } else if (n > 0) {
        std::memcpy(msg + IPCMD_OFF_DATA, ext, (size_t)n);
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, n + IPCMD_CDB_LEN);
    } else {
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, req->cdblen);
    }
    char prefix[128];
    snprintf(prefix, sizeof prefix, "ip_scsi_io(To_addr IP = %s)", totext);
    char tmo[160];
    snprintf(tmo, sizeof tmo, "ERROR:ip_scsi_io(To_addr IP = %s) [Timeout for initiating IO]\n", totext);
    // Milliseconds to 10 ms ticks: 3000 becomes 300. A timeout of 5 would become 0 and expire
    // before the first receive, hence the minimum of 1.
    int budget = (int)(req->timeout / 10);
    if (budget < 1) budget = 1;
    int32_t status = 0;
    int xrc = exchange(msg, to, ans, budget, prefix, tmo, true, &status);
    if (xrc == -1) {
        log_printf("ERROR: ip_scsi_io[scmcrio(send) failed]\n");
        errno = EIO;
        return -1;
    }
    bool answered = xrc == 0;
    if (!answered) status = IPSC_ST_TIMEOUT;
    req->rawstatus = status;
    req->status = status;
    req->xfer = 0;
    req->senselen = 0;
    // Without an answer ans was never filled in, so its length must not be read. An answer shorter
    // than the CDB field gives a negative d, which the d > 0 tests below turn away.
    int d = !answered ? 0 : ipmsg_get32(ans, IPCMD_OFF_BODYLEN) - IPCMD_CDB_LEN;
    if (d > IPCMD_DATA_MAX) d = IPCMD_DATA_MAX;
    if (status == SC_ST_GOOD) {
        if (read) {
            // Data that would overflow the caller's buffer is not copied even in part, and xfer
            // stays 0. The status is still good, so callers have to compare xfer with the length
            // they expect, as ip_sctl_wtrd does.
            if (d > 0 && (uint32_t)d <= req->datalen) {
                std::memcpy(req->data, ans + IPCMD_OFF_DATA, (size_t)d);
                req->xfer = d;
            }
        } else {
            req->xfer = (int32_t)req->datalen;
        }
    } else if (status == SC_ST_CHECK) {
        dg_hexdump(1, title, req->cdb, req->cdblen);
        if (!read) {
            // A device block travels here: its login secrets are blanked.
            uint8_t shown[CMDBLK_SIZE];
            int n = req->datalen < CMDBLK_SIZE ? (int)req->datalen : CMDBLK_SIZE;
            cmdblk_redact(static_cast<const uint8_t *>(req->data), n, shown);
            dg_hexdump(1, "sent DATA", shown, n);
        }
        if (d > 0 && d <= 256) {
            req->sense.load(ans + IPCMD_OFF_DATA, (size_t)d);
            req->senselen = d;
        }
    } else {
        dg_hexdump(1, title, req->cdb, req->cdblen);
        // Reached for any status other than good or check condition, including the timeout set
        // above. The length given, 16 or 28, is the address length under which the DTLS sessions
        // are searched.
        if (g_report_error) g_report_error(to, to->family == CFG_AF_INET ? 16 : 28);
    }
    return 0;
}

// Sends a request for a descriptor and merges a WT(RD) pair. A write whose header mark is such an
// opcode is only stored and reported as good; the next read carries it, so write and read travel
// as one datagram. The device's verdict on the write therefore arrives with the read.
int ipsc_ioctl(int64_t fd, int type, void *buf) {
    rscsi_ctx *c = ctx_of(fd);
    if (!c) {
        errno = EBADF;
        return -1;
    }
    if (type == SC_INQUIRY) {
        sc_req_t r;
        std::memset(&r, 0, sizeof r);
        r.flags = SC_READ;
        r.cdblen = 6;
        scsi_cdb_inquiry(r.cdb, 0xFF);
        scsi_cdb_set_unit(r.cdb, (uint8_t)c->unit);
        r.data = buf;
        // buf must have room for at least 256 bytes; the caller's buffer size is not passed in.
        r.datalen = 256;
        r.timeout = (uint32_t)get_inq_tov();
        int rc = ip_scsi_io(&c->addr, &r, 0, nullptr);
        if (rc != 0) return rc;
        if (r.status == SC_ST_GOOD) return 0;
        errno = r.status == IPSC_ST_PASSFAIL ? ENXIO : EIO;
        return -1;
    }
    if (type != SC_REQUEST) {
        errno = EINVAL;
        return -1;
    }
    sc_req_t *r = (sc_req_t *)buf;
    scsi_cdb_set_unit(r->cdb, (uint8_t)c->unit);
    if (r->flags & SC_READ) {
        uint8_t held[sizeof c->held];
        c->held.store(held, (size_t)c->held_len);
        int rc = ip_scsi_io(&c->addr, r, c->held_len, held);
        // The held write is given up only once the device has answered good or check condition.
        // After a timeout or a failed send it stays, so that a repeated read sends the pair again
        // instead of a read without its write.
        if (rc == 0 && (r->status == SC_ST_GOOD || r->status == SC_ST_CHECK)) c->held_len = 0;
        return rc;
    }
    const uint8_t *data = (const uint8_t *)r->data;
    // The length is tested first so that the mark is not looked for in a buffer too short to hold
    // one.
    if (r->datalen > 5 && ipsc_is_wtrd_opcode(hdr_mark_of(data))) {
        if (r->datalen > sizeof c->held) {
            errno = EINVAL;
            return -1;
        }
        // Only one write can be held: a second one replaces the first, which is then never sent.
        if (c->held_len)
            log_printf("IP_SCSI : WARNING [Duplicated WT(RD) due to be detected 'WT(RD) sequence after WT(RD)' ].\n");
        c->held_len = (int32_t)r->datalen;
        c->held.load(data, r->datalen);
        r->xfer = (int32_t)r->datalen;
        r->status = SC_ST_GOOD;
        r->rawstatus = SC_ST_GOOD;
        return 0;
    }
    // A plain write ends the pairing. Were the held data kept, a later read unrelated to it would
    // carry it to the device.
    if (c->held_len) {
        log_printf("IP_SCSI : WARNING [Reset WT(RD) due to be detected 'WT only sequence after WT(RD)' ].\n");
        c->held_len = 0;
    }
    return ip_scsi_io(&c->addr, r, 0, nullptr);
}

int ip_sctl_wtrd(int dir, int64_t fd, void *buf, int count, int retry) {
    errno = 0;
    if (!ctx_of(fd)) {
        errno = EBADF;
        return -1;
    }
    // A relative seek by 0 reads the position without moving it. The position and count must be
    // multiples of 512: position 1024 with count 512 gives block 2, length 1.
    int64_t pos = ip_sctl_lseek(fd, 0, 1);
    if (count < 0 || pos < 0 || pos % 512 != 0 || count % 512 != 0) {
        log_printf("SCSI : Block size Error.\n");
        errno = EINVAL;
        return -1;
    }
    uint32_t lba = (uint32_t)(pos / 512), blocks = (uint32_t)(count / 512);
    sc_req_t req;
    std::memset(&req, 0, sizeof req);
    req.flags = dir ? 0 : SC_READ;
    req.cdblen = 10;
    // The LBA's top byte is not sent.
    scsi_cdb_rw10(req.cdb, dir != 0, lba & 0xFFFFFF, (uint16_t)blocks);
    uint8_t group = 0, control = 0;
    if (g_rgid >= 0) {
        // Splits the number over two CDB bytes. For 0x123, 0x123 / 16 is 0x12, masked to 0x10 and
        // with the mark bit 0x11; control gets the low byte 0x23. Without a number both stay 0,
        // apart from the retry bit below.
        group = (uint8_t)(((g_rgid / 16) & 0xF0) | 1);
        control = (uint8_t)g_rgid;
    }
    if (retry == 1) group |= 2;
    scsi_cdb_set_marks10(req.cdb, group, control);
    req.data = buf;
    req.datalen = (uint32_t)count;
    // Half the general timeout, turned from ticks into the milliseconds that sc_req_t uses;
    // ip_scsi_io divides by 10 again. 6000 ticks give 30000 here and a budget of 3000 ticks there.
    req.timeout = (uint32_t)((klivgettmout() / 2) * 10);
    struct wtrd_ctx {
        int64_t fd;
        int count;
    } ctx{fd, count};
    sc_retry_t rt{};
    rt.tag = "IP_SCSI";
    rt.seltmo_status = IPSC_ST_PASSFAIL;
    rt.retry_unknown = false;
    rt.issue = [](void *p, sc_req_t *r) -> int {
        if (ipsc_ioctl(static_cast<wtrd_ctx *>(p)->fd, SC_REQUEST, r) == 0) return 0;
        // Saved before the error recording below, whose own calls may change errno. A failure that
        // left errno at 0 is reported as EIO, because 0 would read as success.
        int e = errno;
        err_set_sys(MODULE, __LINE__, "ipsc_ioctl", "ip_sctl_wtrd");
        err_report_clear();
        return e ? e : EIO;
    };
    // A good status with a different byte count is turned into EIO, which catches the oversized
    // replies ip_scsi_io does not copy. The position advances here and nowhere else in the
    // transfer, so after a failed one the descriptor still stands at the same block.
    rt.good = [](void *p, const sc_req_t *r) -> int {
        auto *c = static_cast<wtrd_ctx *>(p);
        if (r->xfer != c->count) {
            log_printf("IP_SCSI : Data Length Error xferbytes = %d, data_length = %d bytes.\n", r->xfer, c->count);
            return EIO;
        }
        ip_sctl_lseek(c->fd, c->count, 1);
        return 0;
    };
    rt.ctx = &ctx;
    return sc_run_with_retries(&rt, &req, (uint8_t *)buf, count);
}

// ---- Inquiry -------------------------------------------------------------------------------

int ipsc_decode_inquiry(const uint8_t *q, inqinfo_t *rec) {
    // Returns -1 only for a device that is not a disk. rec is cleared first, so when the reply is
    // too short for the identification, serial, ldev and port stay zero although the result is 0.
    std::memset(rec, 0, sizeof *rec);
    inq_std_names(q, rec->vendor, rec->product);
    if (inq_std_peripheral(q) != 0) {
        log_printf("This device is NOT harddisk[%s] [%s].\n", rec->vendor, rec->product);
        return -1;
    }
    // Command device: the product id ends in "-CM" before its first blank.
    char prod[17];
    std::memcpy(prod, rec->product, 16);
    prod[16] = 0;
    char *blank = std::strchr(prod, ' ');
    size_t len = blank ? (size_t)(blank - prod) : std::strlen(prod);
    rec->is_cmddev = (len >= 3 && std::memcmp(prod + len - 3, "-CM", 3) == 0) ? 1 : 0;
    if (!rec->is_cmddev) {
        // Catches ids with a blank inside. For "AB X-CM" the test above sees only "AB" and fails;
        // here the last M stands at the end with "-C" before it, so the device counts as a command
        // device.
        char *m = std::strrchr(prod, 'M');
        if (m && (m[1] == ' ' || m[1] == 0) && m - prod >= 2 && std::memcmp(m - 2, "-CM", 3) == 0) rec->is_cmddev = 1;
    }
    if (inq_std_add_len(q) < 0x33) {
        log_printf("WARNING : RAID cannot report 'VOLSTAT' for [%s] [%s].\n", rec->vendor, rec->product);
        return 0;
    }
    inq_std_ident(q, &rec->serial, &rec->ldev);
    snprintf(rec->port, sizeof rec->port, "CL%c-%c", inq_std_port_cluster(q), toupper(inq_std_port_letter(q)));
    return 0;
}

// Opens, inquires and closes on each call. The result points to a static record that the next call
// overwrites, so callers must copy what they keep. Null means that the open or the inquiry failed
// or the device is not a disk.
inqinfo_t *ip_sdevinq83(const char *name) {
    static inqinfo_t rec;
    int64_t fd = ip_sctl_open(name, 2);
    if (fd == -1) {
        err_set_sys(MODULE, __LINE__, "ipsc_open", "ip_sdevinq83");
        err_report_clear();
        return nullptr;
    }
    alignas(512) static uint8_t inq[512];
    std::memset(inq, 0, sizeof inq);
    if (ipsc_ioctl(fd, SC_INQUIRY, inq) != 0) {
        err_set_sys(MODULE, __LINE__, "ipsc_ioctl", "ip_sdevinq83");
        err_report_clear();
        ip_sctl_close(fd);
        return nullptr;
    }
    int rc = ipsc_decode_inquiry(inq, &rec);
    ip_sctl_close(fd);
    return rc == 0 ? &rec : nullptr;
}

// ---- Pass-on ----------------------------------------------------------------------------------

int ip_pass_io(const cfg_saddr_t *to, uint8_t *msg, const char *sender) {
    // Forwards msg to another device and puts the answer's body into the same buffer. The result
    // is a status in every case, never -1. The exchange number and sender address are changed only
    // in the work copy, so msg keeps the requester's own for the reply.
    char totext[64];
    rep_addr_text(to, totext, sizeof totext);
    if (!g_rep) {
        // Nothing goes back to the requester but the failure.
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
        return IPSC_ST_PASSFAIL;
    }
    // Only the datagram's real length moves, in both directions.
    int32_t blen = ipmsg_body_len(msg);
    alignas(8) uint8_t work[IPCMD_MSG_MAX];
    alignas(8) uint8_t ans[IPCMD_MSG_MAX];
    std::memset(work, 0, sizeof work);
    std::memcpy(work, msg, (size_t)(IPCMD_HDR + blen));
    // Written again because ipmsg_body_len may have replaced an invalid length by 0; the length
    // sent has to match the bytes copied.
    ipmsg_put32(work, IPCMD_OFF_BODYLEN, blen);
    own_address_into(work);
    char prefix[192];
    snprintf(prefix, sizeof prefix, "ip_pass_io(From Sender IP = %s, To_addr IP = %s)", sender, totext);
    char tmo[256];
    snprintf(tmo, sizeof tmo, "ERROR:ip_pass_io(From Sender IP = %s, To_addr IP = %s) [Timeout for passing IO]\n",
             sender, totext);
    int budget = klivgettmout() / 2;
    if (budget < 1) budget = 1;
    int32_t status = 0;
    int xrc = exchange(work, to, ans, budget, prefix, tmo, false, &status);
    if (xrc != 0) {
        if (xrc == -1) log_printf("ERROR: ip_pass_io(Sender IP = %s) [scmcrio(send) failed]\n", sender);
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
        return xrc == -1 ? IPSC_ST_PASSFAIL : IPSC_ST_TIMEOUT;
    }
    // The answer can be longer than the request was, so msg must be a full IPCMD_MSG_MAX buffer
    // and not just as large as the message it holds.
    int32_t alen = ipmsg_body_len(ans);
    std::memcpy(msg + IPCMD_HDR, ans + IPCMD_HDR, (size_t)alen);
    ipmsg_put32(msg, IPCMD_OFF_BODYLEN, alen);
    return status;
}

// ---- Block layer seam -------------------------------------------------------------------------

namespace {

int64_t op_open(const char *name, int mode) { return ip_sctl_open(name, mode); }
int op_close(int64_t fd) { return ip_sctl_close(fd); }
// The block layer gets 0 or -1, not the new position that ip_sctl_lseek returns.
int op_lseek(int64_t fd, int64_t off, int whence) { return ip_sctl_lseek(fd, off, whence) < 0 ? -1 : 0; }
int op_wtrd(int dir, int64_t fd, void *buf, int count, int retry) { return ip_sctl_wtrd(dir, fd, buf, count, retry); }
inqinfo_t *op_inq(const char *name) { return ip_sdevinq83(name); }

// Filled by position, so the order has to follow the members of ipcmd_ops_t.
const ipcmd_ops_t IP_OPS = {op_open, op_close, op_lseek, op_wtrd, op_inq};

}  // namespace

const ipcmd_ops_t *ipcmd_block_ops() { return &IP_OPS; }
