// Peer messaging: endpoint life, receiver thread, dispatcher, sending side
// with the traffic queue, delayed responses, main-loop wait, sender checks.
#include "manager/klivmdc.h"
#include "manager/peermsg.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "access/unit.h"
#include "manager/klivmc.h"
#include "platform/clock.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/evtlog.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"

namespace {
cmr_rcvf_t cm_rrcvf[CMR_NTYPES];   // the handlers, by message type (cmr_entf)
}  // namespace

namespace {

constexpr int RSP_SLICE_MS = 60000;

cm_rep_t g_rep;    // receiver side: the receive fills its peer-address slot
cm_rep_t g_snd;    // sender's copy: same socket, its own peer-address slot
alignas(8) uint8_t g_rbuf[RM_MSG_MAX];

int g_limit = 0;
int g_sndcnt = 0;
int g_qcnt = 0;

struct sndq_t {
    sndq_t *next;
    sndq_t *prev;
    void *msg;
    uint64_t hdl;
    int type;
    int size;
    const cfg_saddr_t *dest;
};
sndq_t g_q = {&g_q, &g_q, nullptr, 0, 0, 0, nullptr};

int g_ipscpaio = 0;
int g_ipcmdsec = -1;
void (*g_rscreset)() = nullptr;
cm_rep_t *g_ipcmd_rep = nullptr;
int g_hang = 0;
cmr_rcvf_t g_screfuse = nullptr;
int (*g_ackfrom)(const cfg_saddr_t *) = nullptr;
std::atomic<uint64_t> g_nexthdl{0};

// Lines that a named host's datagrams cause: one per host and minute.
LogLimit g_conmsg_lim("ERROR:cmr_recv[Invalid conmsg]");
LogLimit g_type_lim("ERROR:cmr_recv[Invalid_msg type]");
LogLimit g_reject_lim("ERROR:cmr_recv[Invalid_msg sender node]");
// Refused senders: one line per address and minute for the first ones of a
// minute, and every further address shares one more line (the limiter's
// slot of other sources), so that senders that rotate their address cost a
// bounded number of lines, then a count.
LogLimit g_refused_lim("ERROR:cmr_recv[Refused sender]");
// The lines of the datagrams of each host, so many a minute.
constexpr int PEER_LINES_PER_MINUTE = 100;
LogLimit g_peer_lines("lines of peer requests", PEER_LINES_PER_MINUTE);

const uint8_t REFUSE_SENSE[16] = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x58,
                                  0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00};

bool valid_type(int t) { return (t >= 1 && t <= 6) || (t >= 9 && t <= 14); }

void convert_body(uint8_t *b, int type, int size) {
    for (const peer_swap_t &c : PEER_SWAP) {
        if (type != c.types[0] && type != c.types[1]) continue;
        for (int i = 0; i < c.n32; i++) {
            int o = c.f32[i];
            if (o + 4 > size) continue;
            uint8_t t0 = b[o], t1 = b[o + 1];
            b[o] = b[o + 3];
            b[o + 1] = b[o + 2];
            b[o + 2] = t1;
            b[o + 3] = t0;
        }
        for (int i = 0; i < c.n16; i++) {
            int o = c.f16[i];
            if (o + 2 > size) continue;
            uint8_t t = b[o];
            b[o] = b[o + 1];
            b[o + 1] = t;
        }
        return;
    }
}

// A remote host of some group (KLIVM_INST, KLIVM_INSTP).
bool named_host(const cfg_saddr_t *a) {
    cfg_root_t *r = get_cfgroot();
    for (cfg_group_t *g = r->groups.next; g != &r->groups; g = g->next)
        for (cfg_rhost_t *h = g->hosts.next; h != &g->hosts; h = h->next)
            if (cmr_same_addr(&h->addr, a)) return true;
    return false;
}

bool allow_listed(const cfg_saddr_t *a, bool *empty) {
    *empty = true;
    for (cfg_saddr_t *e = cfg_next_allowaddr(nullptr); e; e = cfg_next_allowaddr(e)) {
        *empty = false;
        if (cmr_same_addr(e, a)) return true;
    }
    return false;
}

bool sender_ok(const cfg_saddr_t *src, int type) {
    if (type == R_SC_COMMAND) return cmr_chksender(src) == nullptr;
    bool empty;
    if (named_host(src) || allow_listed(src, &empty)) return true;
    // The answer of an IP command device that a command was passed on to
    // (its handler takes it only from the device the command went to).
    return type == R_SC_COMMAND + R_ACK && g_ackfrom && g_ackfrom(src);
}

// Whether a refusal of this address is due for a log line (one per address
// and minute); write: the dispatcher writes its own line then.
bool log_refused(const cfg_saddr_t *src, int type, bool write) {
    if (!rep_admit_line(g_refused_lim, src)) return false;
    if (!write) return true;
    char at[64];
    rep_addr_text(src, at, sizeof at);
    log_printf("ERROR:cmr_recv[Refused sender addr=%s port=%d type=%d]\n", at, rep_port(src), type);
    return true;
}

bool is_loopback(const cfg_saddr_t *src) {
    cfg_saddr_t a, own;
    rep_unmap(src, &a);
    rep_unmap(&g_rep.own, &own);
    if (a.port != g_rep.own.port) return false;
    static const uint8_t lo6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t lo4[4] = {127, 0, 0, 1};
    if (a.family == CFG_AF_INET) {
        if (memcmp(a.addr4, lo4, 4) == 0) return true;
        return own.family == CFG_AF_INET && memcmp(a.addr4, own.addr4, 4) == 0;
    }
    if (memcmp(a.addr6, lo6, 16) == 0) return true;
    return own.family == CFG_AF_INET6 && memcmp(a.addr6, own.addr6, 16) == 0;
}

// Sends through the receiver's record (the receiver waits for the response
// event meanwhile).
int reply_to(slmcmrhdr *msg, const cfg_saddr_t *dest) {
    g_rep.peer = *dest;
    msg->sender = g_rep.own;
    int t = 0;
    return scmcrio(REPIO_SEND, &g_rep, msg, &t);
}

void bounce(slmcmrhdr *h, const cfg_saddr_t *src) {
    h->result = -1;
    h->type = R_REJECT;
    if (reply_to(h, src) < 0) log_printf("ERROR:cmr_recv[respsend fail]\n");
}

// The name of a host in the peer limiter's count line, from its key.
void peer_text(const void *key, size_t len, char *text, size_t size) {
    cfg_saddr_t k{};
    memcpy(&k, key, len < sizeof k ? len : sizeof k);
    rep_key_text(&k, text, size);
}

void dispatch() {
    for (LogLimit *l : {&g_conmsg_lim, &g_type_lim, &g_reject_lim, &g_refused_lim, &g_peer_lines}) l->flush();
    slmcmrhdr *h = reinterpret_cast<slmcmrhdr *>(g_rbuf);
    int size = h->length + RM_HDR_SIZE;   // checked by the endpoint
    int swapped = 0;
    int fam = cmr_rcv_family(g_rbuf, &swapped);
    cfg_saddr_t src = g_rep.peer;
    const bool fam_ok = g_rep.own.family == src.family && (fam == CFG_AF_INET || fam == CFG_AF_INET6);
    // Only a trace at level 7 or more shows the sender's address.
    if (dg_tracing() && __atomic_load_n(&dg_trace_ctl()->level, __ATOMIC_RELAXED) >= 7) {
        char at[64];
        rep_addr_text(&src, at, sizeof at);
        dg_trace(7, 15u, TRC_CAT_COMMON, TRC_END, "RCOM:SENDER_IP = [%s]\n", at);
    }
    int type = h->type;
    // The sender first: a host the configuration does not name costs one
    // line a minute, whatever it sends.
    if (!sender_ok(&src, type)) {
        bool svc = fam_ok && type == R_SC_COMMAND && g_screfuse;
        bool logit = log_refused(&src, type, !svc);
        if (svc) {
            // The IP command-device service tells the refused host why (and
            // writes the log line when one is due).
            h->sender = src;
            if (swapped) convert_body(g_rbuf, type, size);
            uint64_t hdl = ((uint64_t)h->hdl_hi << 32) | h->hdl_lo;
            slmcmrhdr *r = g_screfuse(h, hdl, logit ? 1 : 0);
            if (r) {
                r->type = type + R_ACK;
                if (reply_to(r, &src) < 0) log_printf("ERROR:cmr_recv[respsend fail]\n");
            }
        }
        return;
    }
    if (!fam_ok) {
        if (rep_admit_line(g_conmsg_lim, &src))
            log_printf("ERROR:cmr_recv[Invalid conmsg], rcv_sin_family = 0x%04X\n", src.family);
        return;
    }
    // Answers go to where the datagram really came from.
    h->sender = src;
    // What the handlers log of this datagram is charged to its host: anyone
    // on the network may send datagrams in a configured peer's name.
    struct uncharge_t {
        ~uncharge_t() { cm_charge_lines(nullptr, nullptr, 0, nullptr); }
    } uncharge;
    cfg_saddr_t key;
    rep_line_key(&src, &key);
    cm_charge_lines(&g_peer_lines, &key, sizeof key, peer_text);
    if (valid_type(type)) {
        if (swapped) convert_body(g_rbuf, type, size);
        uint64_t hdl = ((uint64_t)h->hdl_hi << 32) | h->hdl_lo;
        int lb = is_loopback(&src) ? 1 : 0;
        cmr_rcvf_t f = cm_rrcvf[type];
        if (f == nullptr || f == cmr_noentry) {
            cmr_noentry(h, hdl, lb);
            if (type < R_ACK) bounce(h, &src);
            return;
        }
        slmcmrhdr *r = f(h, hdl, lb);
        if (r && type < R_ACK) {
            r->type = type + R_ACK;
            if (reply_to(r, &src) < 0) log_printf("ERROR:cmr_recv[respsend fail]\n");
        }
    } else if (type == R_REJECT) {
        if (rep_admit_line(g_reject_lim, &src)) log_printf("ERROR:cmr_recv[Invalid_msg sender node]\n");
    } else {
        if (rep_admit_line(g_type_lim, &src)) log_printf("ERROR:cmr_recv[Invalid_msg type=%d]\n", type);
        bounce(h, &src);
    }
}

bool rep_live(void *) { return g_rep.live.load() == REP_LIVE; }

void receiver_loop() {
    for (;;) {
        if (g_rep.live.load() != REP_LIVE) {
            log_printf("ERROR:cmr_recv[Invalid hdl=%x]\n", (unsigned)g_rep.live.load());
            return;
        }
        int ticks = 0;
        int r = scmcrio(REPIO_RECV, &g_rep, g_rbuf, &ticks);
        if (r == REP_CLOSED) return;
        if (r < 0) continue;
        if (evh_handoff(&g_rep.hand, RSP_SLICE_MS, rep_live, nullptr,
                        "WARNING:cm_recv[Timeout on remote message thread]\n") != 0)
            return;
    }
}

int send_now(void *msg, uint64_t hdl, int type, int size, const cfg_saddr_t *dest) {
    slmcmrhdr *h = static_cast<slmcmrhdr *>(msg);
    g_snd.peer = *dest;
    h->sender = g_snd.own;
    h->type = type;
    h->hdl_hi = (uint32_t)(hdl >> 32);
    h->hdl_lo = (uint32_t)hdl;
    h->length = size - RM_HDR_SIZE;
    int t = 0;
    return scmcrio(REPIO_SEND, &g_snd, msg, &t);
}

void q_unlink(sndq_t *e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    delete e;
    g_qcnt--;
}

void q_clear() {
    while (g_q.next != &g_q) q_unlink(g_q.next);
    g_qcnt = 0;
}

}  // namespace

int cmr_repcre() {
    if (g_rscreset) g_rscreset();
    g_ipscpaio = getenv("KLIVM_IPSCPAIO") != nullptr ? 1 : 0;
    const char *sec = getenv("KLIVM_IPCMDSEC");
    g_ipcmdsec = sec ? atoi(sec) : -1;
    if (g_rep.fd.load() < 0) {
        scmcrclose(&g_rep);   // a descriptor left by a shutdown without its close
        scmcrevtclose(&g_rep);
    }
    if (scmcrepcr(&g_rep, &get_cfgroot()->mon_addr) < 0) {
        log_printf_raw("ERROR:cmr_repcre[scmcrepcr fail]\n");
        // The record names the address and port, and why (a port that
        // another process holds: "Address already in use").
        err_report_clear();
        return -1;
    }
    for (auto &f : cm_rrcvf) f = cmr_noentry;
    g_rep.live = REP_LIVE;
    scmcrcopy(&g_snd, &g_rep);
    g_sndcnt = 0;
    q_clear();
    const char *lim = getenv("KLIVMTRFCTL");
    g_limit = lim ? atoi(lim) : 0;
    if (g_limit < 0) g_limit = 0;
    if (g_limit) log_printf("[RCOM] : KLIVM MAX traffic has been set to '%d'\n", g_limit);
    return 0;
}

int cmr_entf(int type, cmr_rcvf_t request, cmr_rcvf_t response) {
    if (type < 0 || type > 7) {
        log_printf_raw("ERROR:cmr_entf[Invalid type=%d]\n", type);
        return -1;
    }
    cm_rrcvf[type] = request ? request : cmr_noentry;
    cm_rrcvf[type + R_ACK] = response ? response : cmr_noentry;
    return 0;
}

int cmr_recv(int mode) {
    if (mode == 1) {
        receiver_loop();
        return 0;
    }
    dispatch();
    evh_done(&g_rep.hand);
    return 0;
}

int cmr_snd(void *msg, uint64_t hdl, int type, int size, const cfg_saddr_t *dest) {
    if (type < 0 || type > 7) {
        log_printf_raw("ERROR:cmr_snd[Invalid type=%d]\n", type);
        return -1;
    }
    if (msg == nullptr || dest == nullptr || size < RM_HDR_SIZE || size > RM_MSG_MAX) {
        log_printf_raw("ERROR:cmr_snd[Invalid size=%d]\n", size);
        return -1;
    }
    if (g_limit > 0 && g_sndcnt >= g_limit) {
        sndq_t *e = new (std::nothrow) sndq_t{nullptr, nullptr, msg, hdl, type, size, dest};
        if (e == nullptr) {
            log_printf("ERROR:cmr_snd[malloc fail]\n");
            return -1;
        }
        e->next = &g_q;
        e->prev = g_q.prev;
        g_q.prev->next = e;
        g_q.prev = e;
        g_qcnt++;
        if (dg_tracing())
            dg_trace(1, 15u, TRC_CAT_COMMON, TRC_END, "[RCOM]: cmr_snd() : queued a send msg[hdl=0x%08x],[qcnt= %d]\n",
                     (unsigned)hdl, g_qcnt);
        return 0;
    }
    if (g_limit > 0 && g_q.next != &g_q)
        log_printf("WARNING : cmr_snd[sent a msg with sndcnt=%d,qcnt=%d]\n", g_sndcnt, g_qcnt);
    if (send_now(msg, hdl, type, size, dest) < 0) {
        log_printf("ERROR:cmr_snd[send fail]\n");
        return -1;
    }
    g_sndcnt++;
    return 0;
}

void cmr_sndwq(uint64_t hdl, int timeout) {
    if (g_limit <= 0) return;
    if (timeout) {
        log_printf("ERROR : cmr_sndwq[called with TIMEOUT], qcnt=%d,rhdl=0x%08x\n", g_qcnt, (unsigned)hdl);
        bool removed = false;
        for (sndq_t *e = g_q.next; e != &g_q;) {
            sndq_t *nx = e->next;
            if (e->hdl == hdl) {
                q_unlink(e);
                removed = true;
                log_printf("ERROR:cmr_sndwq[freed a send msg on the queue with timeout], qcnt=%d,rhdl=0x%08x\n",
                           g_qcnt, (unsigned)hdl);
            }
            e = nx;
        }
        if (removed) return;
    }
    if (g_sndcnt == 0)
        log_printf("WARNING : cmr_sndwq[a response delayed due to be called with sndcnt == 0], qcnt=%d,rhdl=0x%08x\n",
                   g_qcnt, (unsigned)hdl);
    else
        g_sndcnt--;
    if (g_q.next != &g_q) {
        sndq_t *e = g_q.next;
        if (send_now(e->msg, e->hdl, e->type, e->size, e->dest) < 0)
            log_printf("ERROR:cmr_sndwq[send fail]\n");
        else
            g_sndcnt++;
        uint64_t sent = e->hdl;
        q_unlink(e);
        if (dg_tracing())
            dg_trace(1, 15u, TRC_CAT_COMMON, TRC_END,
                     "[RCOM]: cmr_sndwq() : send a queued msg[hdl=0x%08x],[qcnt= %d],[sndcnt=%d]\n", (unsigned)sent,
                     g_qcnt, g_sndcnt);
    }
}

int cmr_rspsnd(void *rspv, uint64_t hdl, int result, int size, const slmcmrhdr *req) {
    if (rspv == nullptr || req == nullptr || size < RM_HDR_SIZE || size > RM_MSG_MAX) {
        log_printf_raw("ERROR:cmr_rspsnd[respsend fail]\n");
        return -1;
    }
    // The answer may be written over the request.
    cfg_saddr_t dest = req->sender;
    int type = req->type + R_ACK;
    static_cast<slmcmrhdr *>(rspv)->result = result;
    if (send_now(rspv, hdl, type, size, &dest) < 0) {
        log_printf("ERROR:cmr_rspsnd[respsend fail]\n");
        return -1;
    }
    return 0;
}

void mgr_wake() { evh_wake(); }

evh_end_t *cmr_rreq_end() { return &g_rep.hand; }

int mgr_wait(int ticks) {
    evh_end_t *ends[2] = {cm_lreq_end(), &g_rep.hand};
    int r = evh_main_wait(ends, 2, rep_ticks_ms(ticks));
    return r < 0 ? 0 : r;   // a failure ends the wait as a time-out does
}

const uint8_t *cmr_chksender(const cfg_saddr_t *addr) {
    if (addr == nullptr) return REFUSE_SENSE;
    bool empty;
    if (allow_listed(addr, &empty)) return nullptr;
    // With no allowed list, the hosts that the configuration names.
    if (empty && named_host(addr)) return nullptr;
    return REFUSE_SENSE;
}

void cmr_repclose() {
    for (LogLimit *l : {&g_conmsg_lim, &g_type_lim, &g_reject_lim, &g_refused_lim, &g_peer_lines}) l->flush(true);
    g_rep.live = 0;
    g_snd.fd = -1;
    scmcrshut(&g_rep);
    evh_end(&g_rep.hand);   // a receiver waiting for the main loop sees the end
    if (g_ipcmd_rep) scmcrshut(g_ipcmd_rep);
}

void cmr_repfree() {
    scmcrclose(&g_rep);
    if (g_ipcmd_rep) scmcrclose(g_ipcmd_rep);
}

cm_rep_t *cmr_getrep() { return &g_rep; }

int cmr_rcv_family(void *msg, int *swapped) {
    uint16_t fam;
    memcpy(&fam, msg, sizeof fam);
    int sw = fam == 0x0200 || fam == 0x0600;
    if (sw) fam = (uint16_t)(fam >> 8);
    if (fam == RM_WIRE_INET6) fam = CFG_AF_INET6;
    memcpy(msg, &fam, sizeof fam);
    if (swapped) *swapped = sw;
    return fam;
}

int cmr_same_addr(const cfg_saddr_t *x, const cfg_saddr_t *y) {
    cfg_saddr_t a, b;
    rep_unmap(x, &a);
    rep_unmap(y, &b);
    return cfg_saddr_equal(&a, &b);
}

int cmr_ack_from(const cfg_saddr_t *sender, const cfg_saddr_t *sentto, const char *what) {
    if (cmr_same_addr(sender, sentto)) return 1;
    char at[64];
    rep_addr_text(sender, at, sizeof at);
    log_printf("%s : Answer from another host dropped (addr:%s,port:%d)\n", what, at, rep_port(sender));
    return 0;
}

slmcmrhdr *cmr_noentry(slmcmrhdr *msg, uint64_t, int) {
    log_printf_raw("Assert (%s) failed at line %d in file %s\n", "condition", 765, "klivmc");
    log_printf_raw("NO ENTRY (* cm_rrcvf[])() function\n");
    if (g_hang) {
        evlog_report(EVL_ERROR, "[KLIVM_004] Fatal KLIVM internal error: klivm assert failure\n");
        osd_debug_hang(0);
    }
    log_printf("ERROR:cmr_recv[No handler for type=%d]\n", msg ? msg->type : -1);
    return nullptr;
}

uint64_t cmr_newhdl() {
    static std::atomic<int> seeded{0};
    if (seeded.exchange(1) == 0) {
        tm_stamp_t t;
        tm_stamp(&t);
        uint64_t seed = ((uint64_t)(unsigned)getpid() << 32) ^ ((uint64_t)(unsigned)t.sec << 12) ^ (unsigned)t.usec;
        g_nexthdl.store(seed);
    }
    uint64_t h;
    do h = g_nexthdl.fetch_add(1) + 1;
    while (h == 0);
    return h;
}

int cmr_ipscpaio() { return g_ipscpaio; }
int cmr_ipcmdsec() { return g_ipcmdsec; }
void cmr_set_rscmsg_reset(void (*reset)()) { g_rscreset = reset; }
void cmr_set_ipcmd_rep(cm_rep_t *rep) { g_ipcmd_rep = rep; }
void cmr_set_noentry_hang(int on) { g_hang = on; }
void cmr_set_screfuse(cmr_rcvf_t handler) { g_screfuse = handler; }
void cmr_set_ackfrom(int (*known)(const cfg_saddr_t *src)) { g_ackfrom = known; }
int cmr_sndcnt() { return g_sndcnt; }
int cmr_qcnt() { return g_qcnt; }
int cmr_trflimit() { return g_limit; }
