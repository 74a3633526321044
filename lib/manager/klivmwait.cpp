// The event wait: local type 11 (L_WTEVT) evaluated once, polled on this
// host, or handed to a remote host of the group through peer type 5
// (R_WTEVT), whose manager polls there or tells this one to poll; the wait
// queue of kept requests and their timers. The side whose volumes have the
// wait's target attribute (S-VOL for modes 12 and 15, else P-VOL) polls.
//
// Records are found by the opaque handle they were sent with (cmr_newhdl);
// an acknowledgement is taken only from the address its record was last
// sent to and with the version of that sending. Main-loop thread only.
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <unordered_map>

#include "access/klivmcfg.h"
#include "manager/klivmdc.h"
#include "manager/klivmmon.h"
#include "manager/peermsg.h"
#include "manager/waitmsg.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "platform/sklivmc.h"

namespace {

// The wait before turning to the next host after EX_CMDIOE, used instead of klivgettmout() because
// this host has already answered and there is no answer to wait for.
constexpr int CMDIOE_RETRY_TICKS = 20;
// Bits 6, 8 and 9 of the evaluation's seen mask (0x340). A poll that finds any of them set while
// the wait is unmet ends it with EX_EWSUSE.
constexpr uint32_t PSUE_CLASS = (1u << 6) | (1u << 8) | (1u << 9);
constexpr int RWAIT_SIZE = (int)sizeof(rwait_evt_t);
constexpr int PEER_PID = 0;   // remote wait records count under this key

// Record states: waiting for the peer's first answer, a peer's poll kept
// here, polling this host's volumes, waiting for the peer's final answer.
enum : int { W_LRESPW = 1, W_REMOTE = 2, W_LPOLL = 3, W_LRWAIT = 4 };

// One kept wait, either a client's or a peer's poll; state decides which fields count and which
// key it is counted under. g_waits holds the pointer and drop() deletes the record.
struct wrec_t {
    int state = 0;
    uint64_t hdl = 0;               // the handle the peer echoes
    tm_node_t timer{};
    bool armed = false;
    waitstat_t w{};                 // the evaluation and its outputs
    // A client's wait (states 1, 3, 4).
    wtevt_block_t blk{};            // the client's block; its header names the client
    cm_replyto_t to;                // the client's socket, held since its request came
    int sel = 0, pid = 0, uid = -1;   // the client process and its user
    char group[CFG_NAME_LEN + 1] = {};
    cfg_saddr_t *host = nullptr;    // the group's entry of the host asked
    cfg_saddr_t sentto{};           // the address of the last sending
    // Passes left over the group's hosts. It starts at 1 and falls when the host list wraps; at 0
    // the next timeout ends the wait.
    int retry = 0;
    int32_t version = 0;
    int lastres = 0;
    bool slot = false;              // a send slot is held for the last sending
    // The datagram: sent (a client's wait) or received (a peer's poll).
    rwait_evt_t msg{};
};

std::list<wrec_t *> g_waits;
int32_t g_version = 0;              // the handle versions of the sendings
std::unordered_map<int, int> g_held;   // kept waits per client process
int g_held_all = 0;
mon_user_count_t g_held_users;         // and per user (the peers' polls are no user's)
LogLimit g_waits_lim("too many waits");
LogLimit g_death_lim("MON:process death detected");

// The attribute the polling side must have: 3 for an S-VOL target, 2 for a P-VOL target. Requester
// and peer both decide by this function, so they agree on which of them polls.
int target_attr(int mode) { return (mode == WT_SVOL || mode == WT_LOCAL_SVOL) ? 3 : 2; }
bool overridden(int mu) { return mu >= 0 && mu < RDEVT_MU_INDEXES; }
// Zero and negative intervals become the default, so the result can be divided by and each poll
// really lowers the remaining time.
int interval_of(int32_t iv) { return iv > 0 ? iv : WT_INTERVAL_DEFAULT; }

// The field may fill all n bytes without a terminator, so out needs room for n + 1.
void name_in(char *out, const char *field, size_t n) {
    size_t l = strnlen(field, n);
    memcpy(out, field, l);
    out[l] = '\0';
}

// The wire record into the evaluation's state; the manager's own positions
// never come from outside.
void rec_to_wait(const waitstat_rec_t &r, waitstat_t &w) {
    w = waitstat_t{};
    w.mode = r.mode;
    w.flags = r.flags & 1;
    w.state = r.state;
    w.wanted = r.wanted;
    w.seen = r.seen;
    w.notall = r.notall;
    name_in(w.group, r.group, sizeof w.group - 1);
    name_in(w.device, r.device, sizeof w.device - 1);
    w.ring = r.ring;
    w.mu_override = r.mu_override;
    w.fence = r.fence;
    w.aux_a = r.aux_a;
    w.aux_b = r.aux_b;
    w.aux_c = r.aux_c;
    w.aux_d = r.aux_d;
    w.ctqm = r.ctqm;
    // ctg16 wins unless it holds the none mark; only then does the one-byte number count.
    w.ctg = r.ctg16 != WT_CTG16_NONE ? r.ctg16 : r.ctg;
}

// Writes back results only: mode, names, interval and the remaining timeout in r stay as they
// were, which poll() relies on for its countdown.
void wait_to_rec(const waitstat_t &w, waitstat_rec_t &r) {
    r.state = w.state;
    r.fence = w.fence;
    r.aux_a = w.aux_a;
    r.aux_b = w.aux_b;
    r.aux_c = w.aux_c;
    r.aux_d = w.aux_d;
    r.ctqm = w.ctqm;
    r.seen = w.seen;
    r.notall = w.notall;
    // Group 200 goes out as ctg 200 with ctg16 set to none; group 300 goes out as ctg 44 (its low
    // byte) with ctg16 300, and rec_to_wait() then reads 300.
    r.ctg = (uint8_t)w.ctg;
    r.ctg16 = w.ctg < 256 ? WT_CTG16_NONE : (uint16_t)w.ctg;
    r.devpos = r.grppos = 0;
}

// The answer's fields for the requester's version (its flags byte).
void version_fixups(rwait_evt_t *m, uint8_t req_flags) {
    waitstat_rec_t &ws = m->ws;
    if (!(req_flags & RW_FENCE10)) {
        if (ws.fence >= 10 && ws.ctg16 != WT_CTG16_NONE) ws.fence = (uint8_t)(ws.fence - 10);
        return;
    }
    m->vflags |= RW_SAW_FENCE10;
    if (ws.fence >= 10 && ws.ctg16 == WT_CTG16_NONE) ws.ctg16 = ws.ctg;
}

// The record is both the timer's key and its argument, and the node lies inside it, so a record
// has one timer at a time. Ticks come in as long long so that a sum of large client values is
// clamped here instead of overflowing.
bool arm(wrec_t *r, tm_handler_t h, long long ticks) {
    if (ticks < 0) ticks = 0;
    if (ticks > INT_MAX) ticks = INT_MAX;
    if (!tm_timeout(r, h, (unsigned)ticks, &r->timer)) return false;
    r->armed = true;
    return true;
}
void disarm(wrec_t *r) {
    if (r->armed) tm_untimeout(r);
    r->armed = false;
}

// Gives the send slot back once per successful sending; further calls do nothing. The timeout
// argument is 1 when the host stayed silent and 0 when it acknowledged.
void release_slot(wrec_t *r, int timeout) {
    if (!r->slot) return;
    r->slot = false;
    cmr_sndwq(r->hdl, timeout);
}

// The timer goes first, since its node and argument are the record being deleted. State and pid
// must be set by then, as they select the count to lower. The caller must not touch r afterwards.
void drop(wrec_t *r) {
    disarm(r);
    g_waits.remove(r);
    mon_wait_hold(r->state == W_REMOTE ? PEER_PID : r->pid, -1);
    delete r;
}

void answer_local(wrec_t *r, int rc) {
    wait_to_rec(r->w, r->blk.ws);
    // The request's header is passed as a separate copy because the reply is sent from the same
    // block. The record is gone when this function returns.
    const cm_msghdr_t saved = r->blk.hdr;
    cm_rspsnd(&r->blk, r->sel, rc, WTEVT_SIZE, &saved, r->to);
    drop(r);
}

// Sends the second, final answer to a peer whose request mon_r_wtevt() has already acknowledged.
// The stored message still has the requester's flags, which version_fixups() needs.
void answer_remote(wrec_t *r, int rc) {
    wait_to_rec(r->w, r->msg.ws);
    version_fixups(&r->msg, r->msg.vflags);
    const slmcmrhdr req = r->msg.hdr;
    cmr_rspsnd(&r->msg, r->hdl, rc, RWAIT_SIZE, &req);
    drop(r);
}

// Sends the client's wait to the record's host under a new version.
void send_wait(wrec_t *r, const char *fail) {
    wait_to_rec(r->w, r->blk.ws);
    memset(&r->msg, 0, sizeof r->msg);
    r->msg.ws = r->blk.ws;
    // A fresh number for each sending lets mon_r_wtevtack() refuse a late answer to an earlier
    // one, even though the handle stays the same.
    r->version = ++g_version;
    r->msg.incno = r->version;
    r->msg.vflags = RW_FENCE10;
    r->sentto = *r->host;
    // A failed sending does not end the wait: both callers have armed mon_lresptmo() beforehand,
    // and it moves on to another host.
    r->slot = cmr_snd(&r->msg, r->hdl, R_WTEVT, RWAIT_SIZE, &r->sentto) == 0;
    if (!r->slot) log_printf("%s", fail);
}

wrec_t *find(uint64_t hdl) {
    // Records of peers' polls are passed over because their handles were chosen by other hosts and
    // could equal one made here.
    for (wrec_t *r : g_waits)
        if (r->hdl == hdl && r->state != W_REMOTE) return r;
    return nullptr;
}

void mon_lresptmo(void *arg);
void mon_lwaitsnd(void *arg);
void mon_lwaittmo(void *arg);
void mon_rwaitsnd(void *arg);

// One poll of a kept wait (local: the client's, else a peer's).
void poll(wrec_t *r) {
    const bool local = r->state != W_REMOTE;
    const char *who = local ? "mon_lwaitsnd" : "mon_rwaitsnd";
    auto answer = [&](int rc) { local ? answer_local(r, rc) : answer_remote(r, rc); };
    if (local && !scmcl_held_alive(r->to)) {
        if (mon_admit_death_line(r->uid))
            log_printf("MON(%s):process death detected pid(%d), its event wait dropped\n",
                       mon_kind_word(r->blk.ws.flags & 1), r->pid);
        drop(r);
        return;
    }
    r->w.state = WS_POLL;
    int rc = mon_waitstat(&r->w);
    if (rc != 0) {
        log_printf("EMON [%s] : mon_waitstat() error\n", who);
        return answer(rc);
    }
    if (r->w.notall == 0) return answer(0);
    if (r->w.seen & PSUE_CLASS) {
        r->w.state = WS_SUSPENDED;
        log_printf("EMON [%s] : Pair Suspend(Bitmap status = 0x%08x)\n", who, r->w.seen);
        return answer(EX_EWSUSE);
    }
    waitstat_rec_t &ws = local ? r->blk.ws : r->msg.ws;
    const int iv = interval_of(ws.interval);
    // With timeout 10 and interval 4 the remainder goes 6, 2, -2, so the third poll, at 12 ticks,
    // reports the timeout; a wait can overrun by less than one interval.
    ws.timeout = ws.timeout - iv;
    if (ws.timeout <= 0) {
        r->w.state = WS_TIMEOUT;
        log_printf("EMON [%s] : Timeout of status changed\n", who);
        return answer(EX_EWSTOT);
    }
    if (!arm(r, local ? mon_lwaitsnd : mon_rwaitsnd, iv)) {
        r->w.state = WS_NOMEM;
        log_printf("EMON [%s] : tm_timeout() error\n", who);
        answer(EX_ENOMEM);
    }
}

void mon_lwaitsnd(void *arg) {
    wrec_t *r = static_cast<wrec_t *>(arg);
    // The timer has fired, so the mark is cleared before poll() arms it again or drops the record.
    r->armed = false;
    poll(r);
}

void mon_rwaitsnd(void *arg) {
    wrec_t *r = static_cast<wrec_t *>(arg);
    r->armed = false;
    poll(r);
}

// The peer took over the polling but its final answer did not come in time. Nothing is sent to the
// peer; should its answer still arrive, find() no longer knows the handle and it is dropped.
void mon_lwaittmo(void *arg) {
    wrec_t *r = static_cast<wrec_t *>(arg);
    r->armed = false;
    log_printf("EMON [mon_lwaittmo] : Timeout on W_LRWAIT state \n");
    r->w.state = WS_NOANSWER;
    answer_local(r, EX_EWSLTO);
}

// Reached when a host did not answer, and also after the short delay that follows EX_CMDIOE; in
// that case the slot is already released. Either way the host is marked and the next one is tried.
void mon_lresptmo(void *arg) {
    wrec_t *r = static_cast<wrec_t *>(arg);
    r->armed = false;
    release_slot(r, 1);
    cfg_set_hoststat(r->group, r->host, 1);
    cfg_saddr_t *next = klivnxhst(r->group, r->host);
    if (r->retry == 0) {
        log_printf("EMON [mon_lresptmo] : Timeout on W_LRESPW state \n");
        r->w.state = WS_NOANSWER;
        // An EX_CMDIOE received from an earlier host is reported in preference to the plain
        // no-answer code.
        answer_local(r, r->lastres != 0 ? r->lastres : EX_ENORMT);
        return;
    }
    // Past the last host the list starts again, once. With hosts A and B, both silent, the
    // sendings go to A, B and A, and the next timeout answers the client.
    if (!next) {
        next = klivnxhst(r->group, nullptr);
        r->retry--;
    }
    if (!next) {
        r->w.state = WS_NOANSWER;
        answer_local(r, EX_ENORMT);
        return;
    }
    r->host = next;
    // Armed before the sending, so that a failed cmr_snd() is also followed by a timeout and a
    // further host.
    if (!arm(r, mon_lresptmo, klivgettmout())) {
        log_printf("EMON [mon_lresptmo] : tm_timeout() error\n");
        r->w.state = WS_NOMEM;
        answer_local(r, EX_ENOMEM);
        return;
    }
    send_wait(r, "EMON [mon_lresptmo] : cmr_snd() failed\n");
}

// A new kept wait of the client process pid, or null (the caller sets the
// state and logs the failure).
wrec_t *new_record(int pid, const char *who) {
    if (mon_wait_take(pid, who) != 0) return nullptr;
    wrec_t *r = new (std::nothrow) wrec_t;
    if (!r) mon_wait_hold(pid, -1);
    return r;
}

// The client process of the message being served.
int client_pid(const cm_msghdr_t *msg) {
    const int pid = cm_sender_pid();
    return pid > 0 ? pid : cm_addr_pid(&msg->sender);
}

}  // namespace

// The sync wait's poll uses this too, so both kinds of wait share one limit on these log lines.
bool mon_admit_death_line(int uid) { return cm_admit_user_line(g_death_lim, uid); }

// Counts one more wait for pid and returns 0, or returns the limit that was reached and counts
// nothing. The total is tested first, then the client's share, then the user's. Event and sync
// waits draw on the same counts, and the peers' polls share the single key 0. Each success must be
// paired with one mon_wait_hold(pid, -1).
int mon_wait_take(int pid, const char *who) {
    g_waits_lim.flush();
    auto it = g_held.find(pid);
    const int mine = it == g_held.end() ? 0 : it->second;
    const int uid = cm_sender_uid();
    const bool privileged = pid == PEER_PID || cm_sender_privileged() != 0;
    int bound = g_held_all >= MON_WAITS_MAX ? MON_WAITS_MAX : mine >= MON_WAITS_PER_CLIENT ? MON_WAITS_PER_CLIENT : 0;
    if (bound == 0) bound = g_held_users.bound(uid, privileged);
    if (bound == 0) {
        mon_wait_hold(pid, 1);
        if (pid != PEER_PID) g_held_users.take(pid, uid, privileged);
        return 0;
    }
    char text[32];
    snprintf(text, sizeof text, "pid=%d", pid);
    if (!g_waits_lim.admit(&pid, sizeof pid, text)) return bound;
    if (bound == MON_KEPT_PER_USER || bound == MON_KEPT_OTHERS)
        log_printf("%s_FAIL:too many waits: %d of uid(%d) (at most %d), %d of users other than root and the "
                   "manager's (at most %d)\n",
                   who, g_held_users.of_uid(uid), uid, MON_KEPT_PER_USER, g_held_users.others(), MON_KEPT_OTHERS);
    else
        log_printf("%s_FAIL:too many waits: %d of pid(%d) (at most %d), %d in all (at most %d)\n", who, mine, pid,
                   MON_WAITS_PER_CLIENT, g_held_all, MON_WAITS_MAX);
    return bound;
}

// Lowering also gives back the user's share, but raising does not take one: that happens in
// mon_wait_take(), which is therefore the way to add a wait. Entries that reach zero are erased,
// so the map does not grow with every client process.
void mon_wait_hold(int pid, int d) {
    if (d < 0 && pid != PEER_PID) g_held_users.give(pid);
    g_held_all += d;
    auto it = g_held.emplace(pid, 0).first;
    it->second += d;
    if (it->second <= 0) g_held.erase(it);
}

// Counts clients' event waits and peers' polls kept here; sync waits are in a list of their own.
int mon_wait_count() { return (int)g_waits.size(); }

// Mode WT_ONCE is evaluated and answered at once, the two local modes are evaluated and then
// polled here, and the others are sent to a host of the group. A null return means that a kept
// record now owes the client its answer.
cm_msghdr_t *mon_l_wtevt(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    if (cm_size_refused(msg, sel, WTEVT_SIZE, "L_WTEVT", -1)) return msg;
    wtevt_block_t *b = reinterpret_cast<wtevt_block_t *>(msg);
    b->ws.ring = 0;
    waitstat_t w;
    rec_to_wait(b->ws, w);
    const int mode = w.mode;
    if (dg_tracing()) trace_printf("[HMON][L_WTEVT][mode = %d]\n", mode);
    auto answer = [&](int rc) {
        wait_to_rec(w, b->ws);
        msg->rc = rc;
        return msg;
    };
    const int pid = client_pid(msg);
    // Turns the request into a kept record with a running timer. The evaluation is written to b
    // before the block is copied, so the record holds this host's attribute in blk.ws.state, which
    // later decides who polls.
    auto keep = [&](int state, tm_handler_t h, long long ticks) -> wrec_t * {
        wrec_t *r = new_record(pid, "L_WTEVT");
        if (!r) {
            w.state = WS_NOMEM;
            log_printf("L_WTEVT_FAIL:malloc() failed\n");
            return nullptr;
        }
        r->state = state;
        r->hdl = cmr_newhdl();
        r->w = w;
        r->w.devpos = r->w.grppos = nullptr;
        wait_to_rec(w, b->ws);
        r->blk = *b;
        r->to = cm_request_sender();
        r->sel = sel;
        r->pid = pid;
        r->uid = cm_sender_uid();
        name_in(r->group, w.group, CFG_NAME_LEN);
        g_waits.push_back(r);
        // Undone by hand rather than through answer_local(), because the caller still has the
        // message and returns it with the error itself.
        if (!arm(r, h, ticks)) {
            g_waits.remove(r);
            mon_wait_hold(pid, -1);
            delete r;
            w.state = WS_NOMEM;
            log_printf("L_WTEVT_FAIL : tm_timeout() error\n");
            return nullptr;
        }
        return r;
    };
    if (mode == WT_ONCE) {
        w.state = 0;
        return answer(mon_waitstat(&w));
    }
    if (mode == WT_LOCAL_PVOL || mode == WT_LOCAL_SVOL) {
        w.state = 0;
        int rc = mon_waitstat(&w);
        if (rc == 0 && ((mode == WT_LOCAL_PVOL && w.state == 3) || (mode == WT_LOCAL_SVOL && w.state == 2)))
            rc = EX_INVVOL;
        // Timeout -1 asks for the evaluation alone. Otherwise the wait is kept even if the
        // condition already holds, and the first poll answers it one interval later.
        if (rc != 0 || b->ws.timeout == -1) return answer(rc);
        if (!keep(W_LPOLL, mon_lwaitsnd, interval_of(b->ws.interval))) return answer(EX_ENOMEM);
        return nullptr;
    }
    cfg_saddr_t *host = klivnxhst(w.group, nullptr);
    if (!host) {
        w.state = WS_NOHOST;
        log_printf("L_WTEVT_FAIL:klivnxhst() failed\n");
        return answer(EX_ENOGRP);
    }
    w.state = 0;
    // With an overriding MU index the local evaluation is skipped and the state stays 0. That
    // matches neither attribute 2 nor 3, so this host will not do the polling.
    if (!overridden(w.mu_override)) {
        int rc = mon_waitstat(&w);
        if (rc != 0) {
            log_printf("L_WTEVT_FAIL:mon_waitstat() error(%d)\n", rc);
            return answer(rc);
        }
    }
    wrec_t *r = keep(W_LRESPW, mon_lresptmo, klivgettmout());
    if (!r) return answer(EX_ENOMEM);
    r->retry = 1;
    r->host = host;
    r->lastres = 0;
    send_wait(r, "L_WTEVT_FAIL:cmr_snd() failed\n");
    return nullptr;
}

// The returned message is the first acknowledgement. If this host takes over the polling,
// answer_remote() sends a second one when the wait ends.
slmcmrhdr *mon_r_wtevt(slmcmrhdr *msg, uint64_t hdl, int loopback) {
    if (msg->length < RWAIT_SIZE - RM_HDR_SIZE) {
        log_printf("R_WTEVT:Short message dropped. (length:%d)\n", msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    // A longer message is accepted but cut to the known size, so the reply has exactly that
    // length. The length field does not include the header.
    msg->length = RWAIT_SIZE - RM_HDR_SIZE;
    rwait_evt_t *m = reinterpret_cast<rwait_evt_t *>(msg);
    if (dg_tracing()) trace_printf("[HMON][R_WTEVT]\n");
    m->ws.ring = loopback ? 1 : 0;
    // The same handle, version and sender mean a repeat of a request already being polled; it gets
    // no reply, as the record will answer. A new sending has a new version and is not caught here.
    for (const wrec_t *r : g_waits) {
        if (r->state == W_REMOTE && r->hdl == hdl && r->msg.incno == m->incno &&
            cmr_same_addr(&r->msg.hdr.sender, &msg->sender)) {
            log_printf("R_WTEVTF_FAIL : Queued Handle (already queued on the waitmsg_queue)\n");
            return nullptr;
        }
    }
    // The attribute the requester found on its own volumes. It is kept apart because w.state takes
    // this host's result.
    const int requester = m->ws.state;
    waitstat_t w;
    rec_to_wait(m->ws, w);
    const int mode = w.mode;
    int rc = mon_waitstat(&w);
    if (rc != 0) {
        log_printf("R_WTEVT_FAIL:mon_waitstat() error\n");
    } else if ((overridden(w.mu_override) && (mode == WT_PVOL || mode == WT_SVOL)) || (mode == WT_PVOL && w.state == 3) ||
               (mode == WT_SVOL && w.state == 2)) {
        // A cascaded volume is checked once here, never waited for here.

        rc = EX_INVVOL;
    } else if (m->ws.timeout != -1 && requester != target_attr(mode)) {
        // The requester's side does not have the target attribute, so the polling falls to this
        // host. For WT_PVOL (target 2), a requester in state 3 leads here, while one in state 2 is
        // only acknowledged and polls for itself.
        wrec_t *r = new_record(PEER_PID, "R_WTEVT");
        if (!r) {
            w.state = WS_NOMEM;
            log_printf("R_WTEVT_FAIL:malloc() failed\n");
            rc = EX_ENOMEM;
        } else {
            r->state = W_REMOTE;
            r->hdl = hdl;
            r->w = w;
            r->w.devpos = r->w.grppos = nullptr;
            // Copied before the acknowledgement is built in m, so the record keeps the requester's
            // original header and flags for the final answer.
            r->msg = *m;
            g_waits.push_back(r);
            if (!arm(r, mon_rwaitsnd, interval_of(m->ws.interval))) {
                g_waits.remove(r);
                mon_wait_hold(PEER_PID, -1);
                delete r;
                w.state = WS_NOMEM;
                log_printf("R_WTEVT_FAIL : tm_timeout() error\n");
                rc = EX_ENOMEM;
            }
        }
    }
    wait_to_rec(w, m->ws);
    version_fixups(m, m->vflags);
    msg->result = rc;
    return msg;
}

// Returns null on every path, since an acknowledgement is not itself answered. Length, handle,
// sender and version are all checked before the record is changed.
slmcmrhdr *mon_r_wtevtack(slmcmrhdr *msg, uint64_t hdl, int) {
    if (msg->length < RWAIT_SIZE - RM_HDR_SIZE) {
        log_printf("R_WTEVTA_FAIL : Short message dropped. (length:%d)\n", msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    rwait_evt_t *a = reinterpret_cast<rwait_evt_t *>(msg);
    wrec_t *r = find(hdl);
    if (!r) {
        log_printf("R_WTEVTA_FAIL : Invalid Handle (Can't find waitmsg_queue)\n");
        return nullptr;
    }
    if (!cmr_ack_from(&msg->sender, &r->sentto, "R_WTEVTA_FAIL")) return nullptr;
    if (a->incno != r->version) {
        log_printf("R_WTEVTA_FAIL : Invalid Handle-Ver (Can't find waitmsg_queue_hdlver)\n");
        return nullptr;
    }
    // Only after the checks, so a stray or outdated answer cannot release the slot of the current
    // sending.
    release_slot(r, 0);
    const int mode = r->w.mode;
    // A peer that did not set RW_SAW_FENCE10 has its one-byte group number used, whatever it left
    // in ctg16.
    if (!(a->vflags & RW_SAW_FENCE10) && mode == WT_REMOTE) a->ws.ctg16 = a->ws.ctg;
    const int rc = msg->result;
    if (rc == EX_CMDIOE) {
        // The host could not reach its array: the request goes to the next
        // host, also after a first answer.
        if (r->state != W_LRESPW && r->state != W_LRWAIT) return nullptr;
        // Going back to W_LRESPW lets mon_lresptmo() choose the next host, under the same retry
        // count as for silent hosts.
        disarm(r);
        r->state = W_LRESPW;
        r->lastres = EX_CMDIOE;
        if (!arm(r, mon_lresptmo, CMDIOE_RETRY_TICKS)) {
            cfg_set_hoststat(r->group, r->host, 0);
            r->w.state = WS_NOMEM;
            log_printf("R_WTEVTA_FAIL : tm_timeout() error\n");
            answer_local(r, EX_ENOMEM);
            return nullptr;
        }
        log_printf("R_WTEVTA_FAIL : Go to retry with next Host due to receieved EX_CMDIOE.\n");
        return nullptr;
    }
    cfg_set_hoststat(r->group, r->host, 0);
    switch (r->state) {
    // The first answer. If it is good and the client wants to wait, the record goes on to W_LPOLL
    // or W_LRWAIT; an error or timeout -1 leads to the client's answer below.
    case W_LRESPW: {
        if (dg_tracing()) trace_printf("[HMON][R_WTEVT_ACK] state == W_LRESPW\n");
        disarm(r);
        const int32_t tmo = r->blk.ws.timeout;
        if (rc == 0 && tmo != -1) {
            const long long iv = interval_of(r->blk.ws.interval);
            bool armed;
            if (r->blk.ws.state == target_attr(mode)) {
                r->state = W_LPOLL;
                r->w.devpos = r->w.grppos = nullptr;
                armed = arm(r, mon_lwaitsnd, iv);
            } else {
                r->state = W_LRWAIT;
                // One interval plus the timeout plus a tick for each poll: timeout 300 and
                // interval 10 give 10 + 300 + 30 = 340 ticks. The peer counts down only the 300,
                // so its own timeout answer has time to arrive first.
                armed = arm(r, mon_lwaittmo, iv + tmo + tmo / iv);
            }
            if (armed) return nullptr;
            r->w.state = WS_NOMEM;
            log_printf("R_WTEVTA_FAIL : tm_timeout() error\n");
            answer_local(r, EX_ENOMEM);
            return nullptr;
        }
        break;
    }
    case W_LRWAIT:
        if (dg_tracing()) trace_printf("[HMON][R_WTEVT_ACK] state == W_LRWAIT\n");
        disarm(r);
        break;
    // Only W_LPOLL can get here, since find() leaves out peers' polls. The extra answer is ignored
    // and the local polling goes on.
    default:
        if (dg_tracing()) trace_printf("[HMON][R_WTEVT_ACK] State Error(state=%d)\n", r->state);
        return nullptr;
    }
    // The answer carries the evaluation of the side that answered.
    waitstat_t w;
    rec_to_wait(a->ws, w);
    r->w = w;
    answer_local(r, rc);
    return nullptr;
}
