// The peer request queue and the forwarding of client requests to the
// remote hosts of a group, with the peer handlers that serve and complete
// them (klivmpeer.h).
#include "manager/klivmpeer.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "manager/klivmreq.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "manager/reqframe.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"
#include "platform/udpep.h"

namespace {

constexpr unsigned CAT = TRC_CAT_COMMON;
// Size of an entry's message buffer. new_entry() copies header and body into it in one go, so
// every request type that is queued must be smaller than this.
constexpr int MSG_MAX = 1024;
constexpr int RQRY_SIZE = (int)sizeof(rqry_test_t);
constexpr int RPPRC_SIZE = (int)sizeof(rpprc_cmd_t);
constexpr int RREAD_SIZE = (int)sizeof(rread_cfg_t);
constexpr int LDEV_MAX = 0xFEFF;
constexpr int LIST_MAX = 4096;

// Kept in each entry so that accepted() can refuse an acknowledgement of another type and
// klivremscan() can choose between re-sending and giving up.
enum : int { RQ_RDCFG = 0, RQ_CMD = 1, RQ_QRY = 2 };

// One client request that waits for a remote host. The entry owns a copy of the message and the
// reply target, so it outlives the handler that took the request. It is in the queue from its
// sending until its last answer part or its failure; the retry functions work on it while it is
// unlinked.
struct rq_entry_t {
    rq_entry_t *next;
    rq_entry_t *prev;
    int pass;              // completed passes over the group's hosts
    int type;              // RQ_*
    int sendtime;          // ticks of the queue clock at the last sending
    uint16_t incno;        // incarnation number of the last sending
    char group[FRAME_NAME_LEN + 1];
    char dev[FRAME_NAME_LEN + 1];
    cfg_saddr_t *host;     // the group's host entry last chosen
    cfg_saddr_t sentto;    // the address the last sending went to
    int tmout;             // ticks to wait; -1 re-send at the next scan
    int msglen;            // the client's message length
    cm_msghdr_t saved;     // the client's header
    cm_replyto_t to;       // the client's socket, held since its request came
    alignas(8) uint8_t msg[MSG_MAX];   // the client's message; from 160 the datagram
    alignas(8) uint8_t qry[RQRY_SIZE]; // the R_QRY2 datagram of a query
    int8_t cmdioe;         // -19 after an EX_CMDIOE answer
    int mode;              // the mode word of an R_RDCFG request
    uint64_t hdl;          // the opaque handle the peer echoes
    bool slot;             // a send slot is held for the last sending
    bool parts;            // parts of the answer already reached the client
};

// Sentinel of a circular list: its next is the entry sent longest ago, its prev the newest. An
// empty queue is the sentinel linked to itself; its other fields are not used.
rq_entry_t g_q;
bool g_qinit = false;
// Next incarnation number. It wraps from 65535 to 0, which does no harm since accepted() only
// tests for equality with the number of the entry's last sending.
uint16_t g_incno = 0;
// Base of the queue clock. The sendtime of a queued entry counts from this stamp, so the stamp may
// only be renewed while the queue is empty.
tm_stamp_t g_clock;
int (*g_testclock)() = nullptr;

// Links the sentinel to itself on first use. The public entry points that touch the queue call
// this first, so none of them depends on klivm_rq_init() having run; without it the list walks
// would start from a null pointer.
void q_ensure() {
    if (!g_qinit) {
        g_q.next = g_q.prev = &g_q;
        g_qinit = true;
    }
}
bool q_empty() { return g_q.next == &g_q; }
int now_ticks() { return g_testclock ? g_testclock() : tm_elapsed(&g_clock); }
// Callers check q_empty() first: a new stamp under queued entries would make their sendtime lie in
// the future and put off their time-outs. With a test clock set there is nothing to restart.
void clock_restart() {
    if (!g_testclock) tm_stamp(&g_clock);
}

// Adds at the tail. As sendtime is taken just before, the queue stays sorted by sending time,
// which lets klivremscan() look at the head alone.
void rq_append(rq_entry_t *e) {
    e->next = &g_q;
    e->prev = g_q.prev;
    g_q.prev->next = e;
    g_q.prev = e;
}
void rq_unlink(rq_entry_t *e) {
    // A linked entry has a non-null next because the list is circular, so null means not queued.
    // This matters for next_host(), which calls rq_free() on an entry that klivremscan() has
    // already unlinked.
    if (!e->next) return;
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}
void rq_free(rq_entry_t *e) {
    rq_unlink(e);
    delete e;
}
// Finds the entry by the handle that the peer echoed. The handle is compared as a number and not
// used as a pointer, so a late answer for a freed entry just finds nothing.
rq_entry_t *rq_lookup(uint64_t hdl) {
    for (rq_entry_t *e = g_q.next; e != &g_q; e = e->next)
        if (e->hdl == hdl) return e;
    return nullptr;
}

// Turns a fixed-width name field, which may lack a terminator, into a C string. A full field puts
// the terminator at out[n], so out needs n + 1 bytes.
void bounded(char *out, const char *field, size_t n) {
    size_t l = frame_name_len(field, n);
    memcpy(out, field, l);
    out[l] = '\0';
}
// Fills a fixed-width field: zero padding after a short text, all zeros for a null text, and no
// terminator when the text has n or more bytes.
void put_name(char *field, const char *text, size_t n) {
    memset(field, 0, n);
    if (text) memcpy(field, text, strnlen(text, n));
}

uint16_t next_incno() { return g_incno++; }

// Builds an entry but does not queue it; until send_entry() or rq_append() the caller frees it
// with a plain delete. The caller must have checked the message size, as the copy into msg takes
// its length from the header. Returns null when memory is short.
rq_entry_t *new_entry(int type, const cm_msghdr_t *msg, const char *group) {
    // The braces zero the whole entry: pass 0, no slot held, no parts seen, and a null next that
    // marks it as not queued.
    rq_entry_t *e = new (std::nothrow) rq_entry_t{};
    if (!e) return nullptr;
    e->type = type;
    e->hdl = cmr_newhdl();
    e->tmout = klivgettmout();
    e->msglen = msg->length + CM_HDR_SIZE;
    e->saved = *msg;
    // Taken while the request is being handled. Answers are sent much later, from the scan or from
    // a peer handler, when another request may be the current one.
    e->to = cm_request_sender();
    put_name(e->group, group, FRAME_NAME_LEN);
    e->group[FRAME_NAME_LEN] = '\0';
    memcpy(e->msg, msg, (size_t)e->msglen);
    return e;
}

// Sends the entry's copy of the client's message back with rc. The peer's data, if any, must have
// been copied into e->msg before. The entry is neither unlinked nor freed here.
void answer_client(rq_entry_t *e, int rc) { cm_rspsnd(e->msg, 0, rc, e->msglen, &e->saved, e->to); }

// Sends the entry to its chosen host and queues it (a failed send is left to
// the time-out).
void send_entry(rq_entry_t *e) {
    // The entry itself is not queued at this point, so an empty queue means no other sendtime
    // depends on the old stamp.
    if (q_empty()) clock_restart();
    e->sendtime = now_ticks();
    // A copy, since accepted() compares the sender of an answer with the address this sending
    // really used, while e->host moves on when a host is given up.
    e->sentto = *e->host;
    // A send slot is held only for a datagram sent or waiting in the
    // traffic queue.
    if (e->type == RQ_CMD)
        e->slot = cmr_snd(e->msg + PEER_LOCAL_OFFSET, e->hdl, R_CMDR, e->saved.length - 32, &e->sentto) == 0;
    else
        e->slot = cmr_snd(e->msg + PEER_LOCAL_OFFSET, e->hdl, R_RDCFG, RREAD_SIZE, &e->sentto) == 0;
    // Queued also when cmr_snd() failed: slot is then false, and the time-out leads to the next
    // host just as if the host had stayed silent.
    rq_append(e);
}

void addr_texts(const cfg_saddr_t *a, char *at, char *pt) {
    rep_addr_text(a, at, 64);
    rep_port_text(a, pt, 64);
}

// ---- re-sending -----------------------------------------------------------------------

// Marks the host silent and chooses the next one; false when the entry was
// answered and freed here. fail_rc: the answer when marking fails.
bool next_host(rq_entry_t *e, int fail_rc, const char *fail_alive, const char *fail_none, const char *trace_to) {
    if (cfg_set_hoststat(e->group, e->host, 1) < 0) {
        char at[64], pt[64];
        addr_texts(&e->sentto, at, pt);
        log_printf("Inconsistent %s,[%s,%s] in marking FAIL\n", e->group, at, pt);
        answer_client(e, fail_rc);
        rq_free(e);
        return false;
    }
    // Null means the end of the group's host list. If klivnxhst() yields hosts A and B, the
    // sendings go A, B, then pass becomes 1 and they go A, B again; the next end makes pass 2 and
    // the client gets EX_ENORMT.
    cfg_saddr_t *h = klivnxhst(e->group, e->host);
    if (!h) {
        e->pass++;
        // Carries the pass number along with the command. On the serving side klivm_r_cmd_req()
        // checks the pair status before repeating a pair command whose pass is not 0.
        if (e->type == RQ_CMD) reinterpret_cast<rcmd_block_t *>(e->msg)->retry = (uint16_t)e->pass;
        if (e->pass >= 2) {
            if (trace_to && dg_tracing()) dg_trace(1, CAT, TRC_END, trace_to);
            log_printf("%s", fail_alive);
            answer_client(e, EX_ENORMT);
            rq_free(e);
            return false;
        }
        // Starts the second pass at the first host. The list can be empty by now, in which case
        // there is nobody left to ask.
        h = klivnxhst(e->group, nullptr);
        if (!h) {
            log_printf("%s", fail_none);
            answer_client(e, EX_ENORMT);
            rq_free(e);
            return false;
        }
    }
    e->host = h;
    return true;
}

// Sends a command to the next host. The caller has unlinked the entry; on return it is queued
// again, or answered and freed by next_host(), so the caller must not touch it any more.
int r_cmd_retry(rq_entry_t *e) {
    rcmd_block_t *m = reinterpret_cast<rcmd_block_t *>(e->msg);
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "retry R_CMD(%d)\n", m->ctx.opcode);
    const uint16_t old = m->incarn;
    // A new number for each re-sending: an answer to the earlier sending that arrives late still
    // has the right handle, but accepted() drops it as obsolete.
    e->incno = next_incno();
    if (dg_tracing()) {
        dg_trace(5, CAT, TRC_END, "retry R_CMD from KLIVM hdl:%x incnum(new:%x,old:%x)\n", (unsigned)e->hdl, e->incno,
                 old);
        dg_trace(5, CAT, TRC_END, "R_CMD send retry count= %d\n", e->pass);
    }
    m->incarn = e->incno;
    // The client learns of EX_CMDIOE this way only if marking the host fails. When the hosts run
    // out, next_host() answers EX_ENORMT whatever the last host reported.
    if (!next_host(e, e->cmdioe == EX_CMDIOE ? EX_CMDIOE : EX_ENORMT, "R_CMD_FAIL: [Timeout] Not Found a Host Alive.\n",
                   "R_CMD_FAIL: Not Defined an remote host.\n", nullptr))
        return 0;
    // A re-sent request waits the configured time-out again, also after an
    // EX_CMDIOE answer.
    e->tmout = klivgettmout();
    send_entry(e);
    return 0;
}

// The counterpart of r_cmd_retry() for a configuration read, with the same rule: the entry is
// either queued again or gone on return.
int r_rdcfg_retry(rq_entry_t *e) {
    rrdcfg_msg_t *m = reinterpret_cast<rrdcfg_msg_t *>(e->msg);
    const int old = m->incno;
    e->incno = next_incno();
    if (dg_tracing()) {
        dg_trace(5, CAT, TRC_END, "retry R_RDCFG from KLIVM hdl:%x incnum(new:%x,old:%x)\n", (unsigned)e->hdl,
                 e->incno, old);
        dg_trace(5, CAT, TRC_END, "R_RDCFG send retry count= %d\n", e->pass);
    }
    // The number goes into both places: the datagram, for the peer to echo, and the entry, for
    // accepted() to compare.
    m->incno = e->incno;
    m->mode = e->mode;
    if (!next_host(e, EX_ENORMT, "L_RRDCFG_FAIL: Not Found a Host Alive\n", "L_RRDCFG_FAIL: Not Defined an remote host.\n",
                   "L_RRDCFG_FAIL[T/O]\n"))
        return 0;
    e->tmout = klivgettmout();
    send_entry(e);
    return 0;
}

// ---- answers ----------------------------------------------------------------------------

// The checks every acknowledgement passes: the handle names a queued entry
// of this type, the answer comes from the address it was last sent to and
// carries its current incarnation number, and it is long enough. The entry,
// or null when the answer is dropped.
rq_entry_t *accepted(const slmcmrhdr *msg, uint64_t hdl, int type, const char *name, int incno, int min_body) {
    rq_entry_t *e = rq_lookup(hdl);
    if (!e) {
        log_printf("%s:Not Found in the remote queue. (hdl:%x,msgp->incno:%x)\n", name, (unsigned)hdl, incno);
        return nullptr;
    }
    // Checked before anything in the body: a host that was given up, or an unrelated one, cannot
    // complete the request even with a valid handle.
    if (!cmr_same_addr(&msg->sender, &e->sentto)) {
        char at[64], pt[64];
        addr_texts(&msg->sender, at, pt);
        log_printf("%s:Answer from another host dropped. (hdl:%x,addr:%s,port:%s)\n", name, (unsigned)hdl, at, pt);
        return nullptr;
    }
    // Comes before the incarnation check because the acknowledgement handlers pass -1 for a body
    // too short to hold the number; cut to 16 bits that would equal a real 0xFFFF.
    if (msg->length < min_body) {
        log_printf("%s:Short message dropped. (hdl:%x,length:%d)\n", name, (unsigned)hdl, msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    if (e->incno != (uint16_t)incno) {
        log_printf("%s:This message is obsolete. (hdl:%x,q->incno:%x,msgp->incno:%x)\n", name, (unsigned)hdl, e->incno,
                   incno);
        return nullptr;
    }
    if (e->type != type) {
        log_printf("%s:Incorrect message type. (hdl:%x,q->incno:%x,q->type:%x)\n", name, (unsigned)hdl, e->incno,
                   e->type);
        return nullptr;
    }
    // The send slot of this sending is released once.
    if (e->slot) {
        e->slot = false;
        cmr_sndwq(hdl, 0);
    }
    return e;
}

// The host answered: state 0. False when the entry was answered -14 and freed.
bool mark_answered(rq_entry_t *e) {
    // The result 0 means the host entry was found and marked. Otherwise the group or host no
    // longer matches the entry, and the request ends here instead of waiting for more parts.
    if (cfg_set_hoststat(e->group, e->host, 0) == 0) return true;
    char at[64], pt[64];
    addr_texts(&e->sentto, at, pt);
    log_printf("Inconsistent %s,[%s,%s] in marking SUCCESS\n", e->group, at, pt);
    answer_client(e, EX_ENORMT);
    rq_free(e);
    return false;
}

// After an answer part: the entry ends at mark 256, else waits for the next
// part with a fresh deadline (moved to the tail, where that deadline sorts).
void after_part(rq_entry_t *e, int mark, const char *name, int incno) {
    if (mark == END_CFG) {
        rq_free(e);
        return;
    }
    if (dg_tracing())
        dg_trace(1, CAT, TRC_END, "%s:not END_CFG(hdl:%x,msgp->incno:%x,%d)\n", name, (unsigned)e->hdl, incno, mark);
    // From now on klivremscan() ends the entry on a time-out instead of re-sending it.
    e->parts = true;
    // Unlinked before the queue is tested, so that a lone entry counts as an empty queue and the
    // clock may restart; sendtime is then read from the new stamp.
    rq_unlink(e);
    if (q_empty()) clock_restart();
    e->sendtime = now_ticks();
    rq_append(e);
}

// ---- the peer's side ---------------------------------------------------------------------

int status_class(wire_cref blk) {
    static const int cls[15] = {0, 1, 2, 3, 3, 7, 4, 3, 4, 4, 6, 1, 2, 3, 15};
    showpair_mon_t r;
    showpair_decode_mon(blk, &r);
    // These bits take precedence over the raw status, which is not looked at when either is set.
    if (r.pdub & 0xC0) return 6;
    // The table has 15 entries, so a raw status above 14 gets class 15 and does not index past its
    // end.
    return r.rawstatus > 14 ? 15 : cls[r.rawstatus];
}

int exec_wr(pprc_cmd_t *c) { return klivwrt_unit(c, CMDBLK_SIZE); }
int exec_wrrd(pprc_cmd_t *c, bool p) { return p ? klivwrrdp(c, CMDBLK_SIZE) : klivwrrd_unit(c, CMDBLK_SIZE); }

// The retry pre-check: true when the request is to be skipped (answered 0),
// *rc < 0 when the status read failed.
bool precheck(rpprc_cmd_t *d, int *rc) {
    pprc_cmd_t *c = &d->ctx;
    const bool lrep = c->flags & PPRC_F_LREP;
    // The status is read with a copy of the context, because the reply overwrites the command
    // block and the original command may still have to be executed.
    pprc_cmd_t s = *c;
    s.opcode = lrep ? OP_SHOWPAIRP : OP_SHOWPAIR;
    s.blk.b.clear();
    int r = exec_wrrd(&s, lrep);
    if (r < 0) {
        log_printf(lrep ? "L_CMD(SHOWPAIRP) [R_CMD(REQ)]:RAID access failed on retry:%x %d\n"
                        : "L_CMD(SHOWPAIR) [R_CMD(REQ)]:RAID access failed on retry:%x %d\n",
                   s.opcode, c->ldev);
        // The request's context goes back to the client, so the cc part of the rejected status
        // read is carried over into it.
        if (r == EX_CMDRJE) cmdblk_copy_cc(c->blk.b, s.blk.b);
        *rc = r;
        // False is also the result for "go ahead", so the caller must look at *rc before it
        // executes the command.
        return false;
    }
    if (dg_tracing())
        dg_trace(1, CAT, TRC_END, lrep ? " [R_CMD(REQ)] WR/RD P(for retry)\n" : " [R_CMD(REQ)] WR/RD(for retry)\n");
    const int C = status_class(s.blk.b);
    const int M = pprc_pair_request_kind(c->blk.b);
    const int op = c->opcode;
    auto tr = [](const char *t) {
        if (dg_tracing()) dg_trace(1, CAT, TRC_END, t);
    };
    // True is returned only where the volume is already in the state the command would bring
    // about, presumably by the earlier sending. The WARNING cases are just traced and the command
    // still runs. For example, a repeated OP_CREATEPAIR is skipped with class 1 or 2, while class
    // 3 with request kind 3 goes ahead without a trace.
    if (op == OP_CREATEPAIR) {
        if (C == 1 || C == 2) return tr("R_CMD(REQ)[CREATP]:status is already PAIR or COPY.\n"), true;
        if (C != 0 && M != 3) tr("R_CMD(REQ)[CREATP]:WARNING: status is not SIMPLEX.\n");
        else if (M == 3 && C != 3 && C != 4 && C != 6) tr("R_CMD(REQ)[RESYNC]:WARNING: status is not PSUSPEND.\n");
    } else if (op == OP_SUSPPAIR || op == OP_SUSPPAIR_MARKER) {
        // The one suspend that is skipped: local copy, request kind 1, class 4. Other suspends are
        // executed again, at most with a trace.
        if (lrep && M == 1 && C == 4) return tr("R_CMD(REQ)[SUSP/LREP/E]:status is already SUSP_ERR.\n"), true;
        if (lrep && M == 1 && C != 1 && C != 2 && C != 3)
            tr("R_CMD(REQ)[SUSP/LREP/E]:WARNING: status is neither PAIR, COPY nor PSUS.\n");
        else if (C != 1 && C != 2 && M != 1) tr("R_CMD(REQ)[SUSP]:WARNING: status is neither PAIR nor COPY.\n");
        else if (C != 2 && M == 1) tr("R_CMD(REQ)[SUSP]:WARNING: status is not PAIR.\n");
    } else if (op == OP_ERASEPAIR) {
        if (C == 0) return tr("R_CMD(REQ)[DELP]:status is already SIMPLEX.\n"), true;
    }
    return false;
}

// The verdict byte of a status answer: 213 becomes 1, 219 becomes 0 with -37.
int map_verdict(pprc_cmd_t *c, int rc) {
    // Values other than the two named above also become 0. A negative rc from the read is kept,
    // since it tells more than the missing unit.
    const int v = c->regbyte;
    c->regbyte = v == MON_VERDICT_PROTECT ? 1 : 0;
    if (v == MON_VERDICT_NOUNIT && rc >= 0) return EX_ENOUNT;
    return rc;
}

// One status read of SHOWPAIR or SHOWPAIRP for the context's LDEV; saved:
// the request's parameters with this LDEV.
int status_read(pprc_cmd_t *c, const uint8_t *saved) {
    const bool p = c->opcode == OP_SHOWPAIRP;
    const int op = c->opcode;
    int rc = exec_wrrd(c, p);
    if (rc < 0)
        log_printf(p ? "R_CMD(REQ):(P) RAID access failed :%x %d\n" : "R_CMD(REQ):RAID access failed :%x %d\n", op,
                   c->ldev);
    else if (dg_tracing())
        dg_trace(1, CAT, TRC_END, p ? " [R_CMD(REQ)] WR/RD P\n" : " [R_CMD(REQ)] WR/RD\n");
    // SHOWPAIRP gets no annotation, so for it map_verdict() works on the register byte as the
    // exchange left it.
    if (!p) klivm_annotate(c, saved, A_MONITOR | A_RAIDVER);
    return map_verdict(c, rc);
}

// The mark is written into the context itself, because the client's side reads it from there to
// decide whether to free its entry.
void send_part(rpprc_cmd_t *d, uint64_t hdl, int rc, int mark, const slmcmrhdr *req) {
    frame_put_mark(&d->ctx, mark);
    cmr_rspsnd(d, hdl, rc, RPPRC_SIZE, req);
}

// SHOWPAIR/SHOWPAIRP without a single LDEV: one answer per LDEV of the
// device's list, sent here.
void showpair_loop(rpprc_cmd_t *d, uint64_t hdl, wire_cref list, const uint8_t *saved) {
    pprc_cmd_t *c = &d->ctx;
    const int op = c->opcode;
    // Copied first: d is both the request and the buffer of every answer part, and each part must
    // still be addressed to the original sender.
    const slmcmrhdr req = d->hdr;
    const int count = getldev_ldev_count(list);
    // Checked before the loop so that getldev_ldev_at() stays inside the device's list. A list of
    // exactly LIST_MAX entries is refused as well.
    if (count <= 0 || count >= LIST_MAX || count > CFG_LDEVLIST_ROOM) {
        log_printf("R_CMD(REQ):Invaild TOTAL LDEV :%d %d\n", op, count);
        return send_part(d, hdl, EX_OPTINV, END_CFG, &req);
    }
    for (int i = 0; i < count; i++) {
        const uint16_t ldev = getldev_ldev_at(list, i);
        // The context still holds the previous part, with its mark and reply, so mark, opcode and
        // LDEV are set anew for each read.
        frame_put_mark(c, 0);
        c->opcode = (uint8_t)op;
        if (ldev > LDEV_MAX) {
            log_printf("R_CMD(REQ):Invalid LDEV NO :%x %d\n", op, ldev);
            return send_part(d, hdl, EX_ENLDEV, END_CFG, &req);
        }
        c->ldev = ldev;
        uint8_t req_params[PPRC_PARAM_LEN];
        // The parameters as the client sent them, with this LDEV put in. The bytes are copied
        // because the buffer is a plain byte array.
        memcpy(req_params, saved, PPRC_PARAM_LEN);
        memcpy(req_params + offsetof(pprc_cmd_t, ldev), &ldev, sizeof ldev);
        const int rc = status_read(c, req_params);
        // EX_ENOUNT is reported for its LDEV and the loop goes on. Another failure ends the answer
        // early, and END_CFG tells the asking side not to wait for the rest.
        if (rc < 0 && rc != EX_ENOUNT) return send_part(d, hdl, rc, END_CFG, &req);
        // One LDEV gives END_CFG alone; three give FIRST_CFG, CONT_CFG, END_CFG. The last position
        // is tested first, so a single part is still seen as the end.
        const int mark = i == count - 1 ? END_CFG : i == 0 ? FIRST_CFG : CONT_CFG;
        send_part(d, hdl, rc, mark, &req);
    }
}

// Turns the received datagram into its own answer and returns it, so that the handler's caller
// sends it. The 64-bit handle is split into halves: 0x100000002 becomes hdl_hi 1 and hdl_lo 2.
slmcmrhdr *answer_dg(slmcmrhdr *msg, uint64_t hdl, int rc, int32_t *mark_at) {
    msg->hdl_hi = (uint32_t)(hdl >> 32);
    msg->hdl_lo = (uint32_t)hdl;
    msg->result = rc;
    *mark_at = END_CFG;
    return msg;
}

// Builds the row in the local message's layout and copies it field by field, as the peer datagram
// arranges and names some fields differently. Group and incarnation number are left as received,
// which the asking side needs to match the answer.
void fill_rread_row(rread_cfg_t *a, const char *key, wire_cref list) {
    rdcfg_msg_t row{};
    klivm_rdcfg_row(&row, key, list);
    memcpy(a->devname, row.devname, sizeof a->devname);
    a->serial = row.serial;
    a->ssid = row.ssid;
    a->port = row.port;
    a->targ = row.targ;
    a->lun = row.lun;
    a->mun = row.mun;
    a->ldev = row.ldev;
    a->maxval4 = row.maxval4;
    a->flags = row.flags;
    a->info159 = row.info227;
    a->fctbl = row.fctbl;
    a->unitid = row.unitid;
    a->jnlflag = row.jnlflag;
    a->jnlg = row.jnlg;
    a->info170 = row.info238;
    memcpy(a->ldevgname, row.ldevgname, sizeof a->ldevgname);
}

}  // namespace

// ---- queue ----------------------------------------------------------------------------------

void klivm_rq_init() {
    q_ensure();
    while (!q_empty()) rq_free(g_q.next);
}

int klivm_rq_count() {
    q_ensure();
    int n = 0;
    for (rq_entry_t *e = g_q.next; e != &g_q; e = e->next) n++;
    return n;
}

// A null function returns to the real clock. Change it with an empty queue, since sendtimes of one
// clock mean nothing on the other.
void klivm_rq_set_test_clock(int (*now)()) { g_testclock = now; }

// The time-out step: deals with at most one entry per call and returns the ticks until the next
// call is needed, 2 when another entry is already due, or -1 when nothing waits. With sendtime 100
// and a time-out of 300, a scan at 350 returns 50 and a scan at 400 acts.
int klivremscan() {
    q_ensure();
    if (q_empty()) return -1;
    rq_entry_t *e = g_q.next;
    int now = now_ticks();
    // The subtraction is done in 64 bits so that it cannot overflow. A negative tmout, set after
    // EX_CMDIOE, makes the entry due at once.
    if (e->tmout < 0 || (long long)now - e->sendtime >= e->tmout) {
        if (dg_tracing()) {
            char at[64], pt[64];
            addr_texts(&e->sentto, at, pt);
            if (e->tmout < 0)
                dg_trace(1, CAT, TRC_END, "[EX_CMDIOE] detected from (%s,%s,%s) ID:%x\n", at, pt, e->group,
                         (unsigned)e->hdl);
            else
                dg_trace(1, CAT, TRC_END, "[TIMEOUT] send to (%s,%s,%s) ID:%x\n", at, pt, e->group, (unsigned)e->hdl);
        }
        // Given back before any re-sending, because send_entry() sets slot again for the new
        // datagram.
        if (e->slot) cmr_sndwq(e->hdl, 1);
        e->slot = false;
        // Unlinked before the retry: send_entry() appends the entry again at the tail, and it must
        // not count itself when it tests for an empty queue.
        rq_unlink(e);
        // A query is not tried on other hosts: one silent host ends it.
        if (e->type == RQ_QRY) {
            if (dg_tracing()) dg_trace(3, CAT, TRC_END, "L_RQRY_FAIL\n");
            log_printf("L_RQRY_FAIL: [Timeout] No answer from the remote host.\n");
            answer_client(e, EX_ENORMT);
            delete e;
        } else if (e->parts) {
            // Parts of the answer reached the client: a re-sending would
            // deliver them twice.
            log_printf(e->type == RQ_CMD ? "R_CMD_FAIL: [Timeout] The answer stopped after a part.\n"
                                         : "L_RRDCFG_FAIL: [Timeout] The answer stopped after a part.\n");
            answer_client(e, EX_ENORMT);
            delete e;
        } else if (e->type == RQ_CMD) {
            r_cmd_retry(e);
        } else if (e->type == RQ_RDCFG) {
            r_rdcfg_retry(e);
        } else {
            log_printf("Message type error: %x\n", e->type);
            delete e;
        }
    }
    if (q_empty()) return -1;
    // The head may be another entry now, and a retry of a lone entry has restarted the clock, so
    // both the entry and the time are read again.
    e = g_q.next;
    now = now_ticks();
    if (e->tmout < 0) return 2;
    const long long due = (long long)e->sendtime + e->tmout - now;
    if (due <= 0) return 2;
    const int left = due > 0x7FFFFFFF ? 0x7FFFFFFF : (int)due;
    if (dg_tracing())
        dg_trace(7, 24u, CAT, TRC_END, "[klivremscan] :return %d(10ms) to sleep till next klivremscan()\n", left);
    return left;
}

// ---- local handlers ------------------------------------------------------------------------

cm_msghdr_t *klivm_r_cmd(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    if (cm_size_refused(msg, sel, RCMD_SIZE, "R_CMD", EX_COMERR)) return msg;
    q_ensure();
    rcmd_block_t *m = reinterpret_cast<rcmd_block_t *>(msg);
    char group[FRAME_NAME_LEN + 1];
    bounded(group, m->rgroup, FRAME_NAME_LEN);
    // The remote hosts are found through the group, so a request that names no group has nowhere
    // to go.
    if (!group[0]) {
        log_printf("R_CMD: Non group mode NOT supported\n");
        msg->rc = EX_INVMOD;
        return msg;
    }
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "R_CMD(%d):PID %d\n", m->ctx.opcode, cm_addr_pid(&msg->sender));
    rq_entry_t *e = new_entry(RQ_CMD, msg, group);
    if (!e) {
        log_printf("R_CMD: Not Enough Memory\n");
        msg->rc = EX_ENOMEM;
        return msg;
    }
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, " R_CMD from command hdl:%x incno:%x\n", (unsigned)e->hdl, g_incno);
    rcmd_block_t *em = reinterpret_cast<rcmd_block_t *>(e->msg);
    e->incno = next_incno();
    // These changes are made in the entry's copy, which is what gets sent; the client's original
    // message stays untouched.
    em->incarn = e->incno;
    em->retry = 0;
    em->fwdhdr.clear();
    e->host = klivnxhst(group, nullptr);
    if (!e->host) {
        log_printf("R_CMD_FAIL: Not Defined an remote host.\n");
        // The answer goes out through the entry, so null is returned and the client does not get a
        // second one. The entry was not queued yet, hence the plain delete.
        answer_client(e, EX_ENORMT);
        delete e;
        return nullptr;
    }
    send_entry(e);
    return nullptr;
}

cm_msghdr_t *klivm_l_rrdcfg(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    if (cm_size_refused(msg, sel, RRDCFG_SIZE, "L_RRDCFG", EX_COMERR)) return msg;
    q_ensure();
    rrdcfg_msg_t *m = reinterpret_cast<rrdcfg_msg_t *>(msg);
    char dev[FRAME_NAME_LEN + 1];
    bounded(dev, m->devname, FRAME_NAME_LEN);
    // The group is still unknown: the client names a device, and its group is looked up below and
    // then stored in the entry.
    rq_entry_t *e = new_entry(RQ_RDCFG, msg, "");
    if (!e) {
        log_printf("L_RRDCFG: Not Enough Memory\n");
        msg->rc = EX_ENOMEM;
        return msg;
    }
    if (dg_tracing())
        dg_trace(1, CAT, TRC_END, " R_RDCFG from command hdl:%x incno:%x PID:%d\n", (unsigned)e->hdl, g_incno,
                 cm_addr_pid(&msg->sender));
    const char *grp = dev[0] ? cfg_dev_grpname(dev) : nullptr;
    if (!grp) {
        if (!dev[0])
            log_printf("L_RRDCFG: devname is NULL.\n");
        else
            log_printf("L_RRDCFG: not found the devname(%s).\n", dev);
        delete e;
        msg->rc = EX_ENODEV;
        return msg;
    }
    put_name(e->group, grp, FRAME_NAME_LEN);
    put_name(e->dev, dev, FRAME_NAME_LEN);
    rrdcfg_msg_t *em = reinterpret_cast<rrdcfg_msg_t *>(e->msg);
    e->incno = next_incno();
    em->incno = e->incno;
    // Mode 0 asks for the row of one device. On the serving side klivm_r_rdcfg_req() sends a
    // series of rows for mode 1 only.
    em->mode = 0;
    e->mode = 0;
    em->fwdhdr.clear();
    e->host = klivnxhst(e->group, nullptr);
    if (!e->host) {
        log_printf("L_RRDCFG_FAIL: Not Defined an remote host.\n");
        answer_client(e, EX_ENORMT);
        delete e;
        return nullptr;
    }
    send_entry(e);
    return nullptr;
}

cm_msghdr_t *klivm_l_rqry(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    if (cm_size_refused(msg, sel, QRY2_SIZE, "L_RQRY", EX_COMERR)) return msg;
    q_ensure();
    char group[FRAME_NAME_LEN + 1];
    bounded(group, reinterpret_cast<const char *>(msg) + CM_HDR_SIZE, FRAME_NAME_LEN);
    cfg_saddr_t *h = klivnxhst(group, nullptr);
    // No host, no memory and a failed sending all end in the same -1 answer below.
    rq_entry_t *e = h ? new_entry(RQ_QRY, msg, group) : nullptr;
    if (e) {
        rqry_test_t *q = reinterpret_cast<rqry_test_t *>(e->qry);
        put_name(q->group, group, sizeof q->group);
        e->host = h;
        e->sentto = *h;
        if (dg_tracing()) dg_trace(3, CAT, TRC_END, "L_RQRY2\n");
        if (q_empty()) clock_restart();
        e->sendtime = now_ticks();
        // Unlike send_entry(), a failed sending is reported to the client at once, since a query
        // has no next host that a time-out could turn to.
        if (cmr_snd(e->qry, e->hdl, R_QRY2, RQRY_SIZE, &e->sentto) == 0) {
            e->slot = true;
            rq_append(e);
            return nullptr;
        }
        delete e;
    }
    msg->rc = -1;
    if (dg_tracing()) dg_trace(3, CAT, TRC_END, "L_RQRY_FAIL\n");
    return msg;
}

// ---- peer handlers -------------------------------------------------------------------------

slmcmrhdr *klivm_r_qry2_req(slmcmrhdr *msg, uint64_t hdl, int) {
    alignas(8) uint8_t buf[RQRY_SIZE] = {};
    memcpy(buf, msg, RM_HDR_SIZE);
    const slmcmrhdr req = *msg;
    if (cmr_rspsnd(buf, hdl, 0, RQRY_SIZE, &req) == 0) {
        if (dg_tracing()) dg_trace(3, CAT, TRC_END, "R_QRY2_REQ\n");
    } else if (dg_tracing()) {
        dg_trace(3, CAT, TRC_END, "R_QRY2_REQ_SEND_FAIL\n");
    }
    return nullptr;
}

slmcmrhdr *klivm_r_qry2_ack(slmcmrhdr *msg, uint64_t hdl, int) {
    q_ensure();
    // Queries take no incarnation number: the entry's stays 0 from new_entry(), so 0 is the
    // matching value. The minimum body of 0 accepts a bare header.
    rq_entry_t *e = accepted(msg, hdl, RQ_QRY, "R_QRY2_ACK", 0, 0);
    if (!e) return nullptr;
    alignas(8) uint8_t reply[QRY2_SIZE];
    // The client gets its own message back; the peer contributes only the result code.
    memcpy(reply, e->msg, QRY2_SIZE);
    cm_rspsnd(reply, e->saved.sel, msg->result, QRY2_SIZE, &e->saved, e->to);
    if (dg_tracing()) dg_trace(3, CAT, TRC_END, "R_QRY2_ACK\n");
    rq_free(e);
    return nullptr;
}

// Passes one part of a remote command's answer to the client. accepted() must succeed first, and
// after mark_answered() fails or after_part() returns the entry may be freed.
slmcmrhdr *klivm_r_cmd_ack(slmcmrhdr *msg, uint64_t hdl, int) {
    q_ensure();
    const rpprc_cmd_t *a = reinterpret_cast<const rpprc_cmd_t *>(msg);
    // The incarnation number and the mark lie inside the minimum length
    // checked by accepted(); until then only the header is read.
    const int min_body = (int)(offsetof(rpprc_cmd_t, ctx) + 4 - RM_HDR_SIZE);
    const int incno = msg->length >= min_body ? a->incno : -1;
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "R_CMD_ACK (hdl:%x,msgp->incno:%x)\n", (unsigned)hdl, incno);
    rq_entry_t *e = accepted(msg, hdl, RQ_CMD, "R_CMD_ACK", incno, min_body);
    if (!e) return nullptr;
    if (msg->result == EX_CMDIOE) {
        // The client is not answered yet. The entry stays queued, and klivremscan() treats it as
        // timed out when it reaches it, which moves the request to the next host.
        e->tmout = -1;
        e->cmdioe = EX_CMDIOE;
        log_printf("R_CMD_ACK:Remote Host detected EX_CMDIOE. Changing to next Host.\n");
        return nullptr;
    }
    e->cmdioe = 0;
    if (!mark_answered(e)) return nullptr;
    // At least 4 bytes, thanks to min_body, and at most one context. Where the answer is shorter,
    // the client's message keeps the bytes that were there before.
    int n = msg->length - (int)(offsetof(rpprc_cmd_t, ctx) - RM_HDR_SIZE);
    if (n > (int)sizeof(pprc_cmd_t)) n = (int)sizeof(pprc_cmd_t);
    rcmd_block_t *em = reinterpret_cast<rcmd_block_t *>(e->msg);
    // Overwrites the context of the request, which is also the datagram for a re-sending. That is
    // why an entry with parts delivered must not be sent again.
    memcpy(&em->ctx, &a->ctx, (size_t)n);
    answer_client(e, msg->result);
    after_part(e, frame_get_mark(&a->ctx), "R_CMD_ACK", incno);
    return nullptr;
}

slmcmrhdr *klivm_r_rdcfg_ack(slmcmrhdr *msg, uint64_t hdl, int) {
    q_ensure();
    const rread_cfg_t *a = reinterpret_cast<const rread_cfg_t *>(msg);
    // The whole datagram is required, as fields up to the LDEV group name near its end are copied
    // below.
    const int min_body = RREAD_SIZE - RM_HDR_SIZE;
    const int incno = msg->length >= min_body ? a->incno : -1;
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "R_RDCFG_ACK (hdl:%x,msgp->incno:%x)\n", (unsigned)hdl, incno);
    rq_entry_t *e = accepted(msg, hdl, RQ_RDCFG, "R_RDCFG_ACK", incno, min_body);
    if (!e) return nullptr;
    if (!mark_answered(e)) return nullptr;
    rrdcfg_msg_t *em = reinterpret_cast<rrdcfg_msg_t *>(e->msg);
    // Answer bytes 92..171 and the LDEV group name at 176..207.
    memcpy(&em->mode, &a->mode, offsetof(rread_cfg_t, resv2) - offsetof(rread_cfg_t, mode));
    memcpy(em->ldevgname, a->ldevgname, sizeof em->ldevgname);
    answer_client(e, msg->result);
    after_part(e, a->mode, "R_RDCFG_ACK", incno);
    return nullptr;
}

// Serves a configuration read. The mode field has two uses: in the request it selects one row or a
// series, in the answer it carries the part mark. The request's value is therefore saved before
// the datagram is reused.
slmcmrhdr *klivm_r_rdcfg_req(slmcmrhdr *msg, uint64_t hdl, int loopback) {
    rread_cfg_t *d = reinterpret_cast<rread_cfg_t *>(msg);
    if (msg->length < RREAD_SIZE - RM_HDR_SIZE) {
        log_printf("R_RDCFG:Short message dropped. (length:%d)\n", msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    // Cuts a longer datagram to the known size, so that an error answer built in this buffer goes
    // out with the fixed length.
    msg->length = RREAD_SIZE - RM_HDR_SIZE;
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "R_RDCFG incno:%x, loopback=%d\n", d->incno, loopback);
    char G[FRAME_NAME_LEN + 1], D[FRAME_NAME_LEN + 1];
    bounded(G, d->group, FRAME_NAME_LEN);
    bounded(D, d->devname, FRAME_NAME_LEN);
    const int mode = d->mode;
    const slmcmrhdr req = d->hdr;
    auto fail = [&](int rc) { return answer_dg(msg, hdl, rc, &d->mode); };

    if (loopback) {
        cfg_dev_t *dv = cfg_find_grpdev(D);
        if (!dv || !cfgdev_from_name(dv->name)) {
            log_printf("R_RDCFG:[%s] is not found in LOOPBACK CONF DATA\n", D);
            return fail(EX_ENODEV);
        }
        const char *g = cfg_devent_grpname(dv);
        // Both names must match here: a device that exists but belongs to another group gives
        // EX_ENOENT, not EX_ENODEV.
        if (!g || strcmp(g, G) != 0) {
            log_printf("R_RDCFG:[%s] is not found in '%s' of LOOPBACK CONF DATA\n", D, G);
            return fail(EX_ENOENT);
        }
        fill_rread_row(d, dv->name, dv->arraydata);
        d->mode = END_CFG;
        cmr_rspsnd(d, hdl, 0, RREAD_SIZE, &req);
        return nullptr;
    }

    // The device is looked up once for its group, its key and its list.
    const cfg_dev_t *dev = nullptr;
    const char *grp = nullptr;
    // Three ways to name the device: by itself, by its group alone, which takes the group's first
    // device, or by both, and then they must agree.
    if (!G[0]) {
        dev = D[0] ? cfg_find_dev(D) : nullptr;
        grp = dev ? cfg_devent_grpname(dev) : nullptr;
        if (!grp) {
            log_printf("R_RDCFG:[%s] is not found in CONF_FILE\n", D);
            return fail(EX_ENODEV);
        }
    } else if (!D[0]) {
        const char *first = cfg_grp_nextdev(G, nullptr);
        if (!first) {
            log_printf("R_RDCFG:'%s' is not found in CONF_FILE\n", G);
            return fail(EX_ENOGRP);
        }
        bounded(D, first, FRAME_NAME_LEN);
        grp = G;
        dev = cfg_find_dev(D);
    } else {
        dev = cfg_find_dev(D);
        grp = dev ? cfg_devent_grpname(dev) : nullptr;
        if (!grp) {
            log_printf("R_RDCFG:[%s] is not found in CONF_FILE\n", D);
            return fail(EX_ENODEV);
        }
        if (strcmp(grp, G) != 0) {
            log_printf("R_RDCFG:[%s] is not found in '%s'\n", D, G);
            return fail(EX_ENOENT);
        }
    }
    const char *key = dev ? dev->name : nullptr;
    if (mode == 1 && key) {
        // Sends one answer per device from key to the end of its group; devices before key are not
        // sent.
        for (const char *dv = key; dv;) {
            wire_cref list = cfgdev_ldevlist(dv);
            // The rows already sent cannot be taken back, so the series is closed with an error
            // row marked END_CFG.
            if (!list) {
                log_printf("R_RDCFG:%s is not found in CONF_FILE\n", dv);
                d->mode = END_CFG;
                cmr_rspsnd(d, hdl, EX_ENODEV, RREAD_SIZE, &req);
                return nullptr;
            }
            // Fetched before the row is sent, since the mark depends on whether another follows. A
            // lone device gets END_CFG, not FIRST_CFG.
            const char *next = cfgdev_next(dv);   // the rows of key's own group, in its order
            fill_rread_row(d, dv, list);
            d->mode = !next ? END_CFG : dv == key ? FIRST_CFG : CONT_CFG;
            cmr_rspsnd(d, hdl, 0, RREAD_SIZE, &req);
            dv = next;
        }
        return nullptr;
    }
    wire_cref list = dev ? wire_cref(dev->arraydata) : nullptr;
    if (!list) {
        log_printf("R_RDCFG:%s is not found in CONF_FILE\n", D);
        return fail(EX_ENODEV);
    }
    fill_rread_row(d, key, list);
    d->mode = END_CFG;
    cmr_rspsnd(d, hdl, 0, RREAD_SIZE, &req);
    return nullptr;
}

// Executes a command for another host's manager. The datagram is reused as the answer: returning
// msg leaves the sending to the caller, while null means the parts were sent here. Opcodes not
// listed in the switch are refused and do not reach the unit.
slmcmrhdr *klivm_r_cmd_req(slmcmrhdr *msg, uint64_t hdl, int) {
    rpprc_cmd_t *d = reinterpret_cast<rpprc_cmd_t *>(msg);
    if (msg->length < RPPRC_SIZE - RM_HDR_SIZE) {
        log_printf("R_CMD(REQ):Short message dropped. (length:%d)\n", msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    msg->length = RPPRC_SIZE - RM_HDR_SIZE;
    pprc_cmd_t *c = &d->ctx;
    uint8_t saved[PPRC_PARAM_LEN];
    // The parameters as received. The exchanges below change the context, and the annotation and
    // the restored register bytes need the original values.
    memcpy(saved, c, PPRC_PARAM_LEN);
    const int op = c->opcode;
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "R_CMD(REQ)(%d) incno:%x\n", op, d->incno);
    // answer_dg() wants a place for the mark, but a command's mark lies in the context and is set
    // by frame_put_mark(), so this value is thrown away.
    int32_t dummy;
    auto answer = [&](int rc) {
        answer_dg(msg, hdl, rc, &dummy);
        frame_put_mark(c, END_CFG);
        return msg;
    };
    char dev[FRAME_NAME_LEN + 1];
    bounded(dev, c->devname, FRAME_NAME_LEN);
    const cfg_dev_t *ent = dev[0] ? cfg_find_dev(dev) : nullptr;   // one lookup for the list and the path ID
    wire_cref list = ent ? wire_cref(ent->arraydata) : nullptr;
    if (!list) {
        log_printf("R_CMD(REQ):'%s' is not found in CONF_FILE\n", dev);
        return answer(EX_ENODEV);
    }
    if (d->gmode[0]) {
        log_printf("R_CMD(REQ):Not Support 'group mode'\n");
        return answer(EX_INVMOD);
    }
    const int id = c->unit;
    const int tc = unit_type_code(id), mv = unit_micro_version(id);
    wire_ref b = c->blk.b;
    auto done = [&](int rc, const char *wtrace) {
        if (rc < 0)
            log_printf("R_CMD(REQ):RAID access failed :%x %d\n", op, c->ldev);
        else if (dg_tracing())
            dg_trace(1, CAT, TRC_END, wtrace);
        return answer(rc);
    };
    // True when the unit does not support the request. The callers then answer 0 rather than an
    // error, with the context as it came.
    auto gated = [&](bool ok) {
        if (ok) return false;
        if (dg_tracing()) dg_trace(5, CAT, TRC_END, "R_CMD(REQ):skipped as unsupported microcode:%x %d\n", op, tc);
        return true;
    };

    switch (op) {
    case OP_CREATEPAIR:
    case OP_SUSPPAIR:
    case OP_SUSPPAIR_MARKER:
    case OP_ERASEPAIR:
    case OP_SETCTQMORDER: {
        // Done before precheck(), which takes the request kind from this same command block.
        pprc_fit_pair_request(b, op, (c->flags & PPRC_F_LREP) != 0, tc, mv, cfg_devent_pathid(ent));
        // A pass other than 0 means an earlier round may have executed the command while its
        // answer was lost. The status decides whether to repeat it; OP_SETCTQMORDER is repeated
        // without a check.
        if (op != OP_SETCTQMORDER && d->pass != 0) {
            int rc = 0;
            if (precheck(d, &rc)) return answer(0);
            if (rc < 0) return answer(rc);
        }
        return done(exec_wr(c), " [R_CMD(REQ)] WR\n");
    }
    case OP_SET_CLI_PARAM: return done(exec_wr(c), " [R_CMD(REQ)] WR\n");
    case OP_SHOWPAIR:
    case OP_SHOWPAIRP: {
        // With this flag the context's own LDEV is read and answered in one part; without it the
        // device's whole list is walked and answered part by part.
        if (c->flags & 0x20) {
            if (c->ldev > LDEV_MAX) {
                log_printf("R_CMD(REQ):Invalid LDEV NO :%x %d\n", op, c->ldev);
                return answer(EX_ENLDEV);
            }
            return answer(status_read(c, saved));
        }
        showpair_loop(d, hdl, list, saved);
        return nullptr;
    }
    case OP_GETLDEV: {
        int rc = exec_wrrd(c, false);
        if (rc < 0) {
            log_printf("R_CMD(REQ):RAID access failed :%x\n", op);
            return answer(rc);
        }
        if (dg_tracing()) dg_trace(1, CAT, TRC_END, " [R_CMD(REQ)] WR/RD\n");
        // The annotation may change the register byte, but the client is to see the value it sent,
        // so it is taken from the saved parameters and put back. OP_GETPOOLINFO does the same.
        const uint8_t verdict = saved[offsetof(pprc_cmd_t, regbyte)];
        klivm_annotate(c, saved, A_UNITBYTES);
        c->regbyte = verdict;
        getldev_reply_t gl;
        getldev_decode(b, &gl);
        c->slpr = (uint8_t)gl.slpr;
        return answer(rc);
    }
    case OP_GETJNLGINFO:
        if (gated(tc >= 9)) return answer(0);
        return done(exec_wrrd(c, false), " [R_CMD(REQ)] WR/RD\n");
    case OP_GETPOOLINFO: {
        // Gated by the micro version, where the journal and Q-marker reads are gated by the unit
        // type code.
        if (gated(mv >= 9)) return answer(0);
        int rc = exec_wrrd(c, false);
        const uint8_t verdict = saved[offsetof(pprc_cmd_t, regbyte)];
        klivm_annotate(c, saved, A_LIMIT2);
        c->regbyte = verdict;
        return done(rc, " [R_CMD(REQ)] WR/RD\n");
    }
    case OP_GETSEQDATA:
    case OP_GETSEQDATA + 1:
    case OP_GETSEQDATA + 2:
    case OP_GETSEQDATA_LAST:
    case OP_LDEV_MAP: return done(exec_wrrd(c, false), " [R_CMD(REQ)] WR/RD\n");
    case OP_GETCTQMDATA_LK:
    case OP_GETCTQMDATA:
    case OP_GET_CLI_PARAM:
        // The three opcodes share the exchange, but OP_GET_CLI_PARAM has no requirement on the
        // unit type.
        if (op != OP_GET_CLI_PARAM && gated(tc >= 15)) return answer(0);
        return done(exec_wrrd(c, false), " [R_CMD(REQ)] WR\n");
    default:
        log_printf("R_CMD(REQ):This function code from remote host is not supported : %x\n", op);
        return answer(EX_INVCMD);
    }
}

// Each type gets a request handler for the serving side and an acknowledgement handler for the
// asking side, so every host can take both roles. The types are those that send_entry() and
// klivm_l_rqry() send.
void klivm_peer_register() {
    cmr_entf(R_QRY2, klivm_r_qry2_req, klivm_r_qry2_ack);
    cmr_entf(R_CMDR, klivm_r_cmd_req, klivm_r_cmd_ack);
    cmr_entf(R_RDCFG, klivm_r_rdcfg_req, klivm_r_rdcfg_ack);
}
