// The sync wait (local type 12, L_WTSYN): wait until the consistency group
// of a group's P-VOL has committed up to a sequence number (the P-VOL's
// current one, or one the client gives). The sequence records of all 256
// consistency groups of every array with waiters are read again every 10
// ticks until each waiter's group reaches its target, changes its sequence
// kind, leaves the sequence-carrying state, or the waiter's time runs out.
// Main-loop thread only.
#include <cstring>
#include <list>
#include <new>
#include <vector>

#include "access/ctgblk.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "manager/klivmmon.h"
#include "manager/waitmsg.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/sklivmc.h"

namespace {

constexpr int SYNC_POLL_TICKS = 10;

// A command context with room for the records of all four chunks after it.
constexpr int SEQ_EXT = SEQ_RECORDS_AT + 4 * SEQ_CHUNK_BYTES - CMDBLK_SIZE;
struct seqctx_t {
    pprc_cmd_t c;
    uint8_t ext[SEQ_EXT];
};
static_assert(offsetof(seqctx_t, ext) == sizeof(pprc_cmd_t), "the records run on past the context");

struct sync_ctg_t {
    int waiters = 0;
    uint8_t status = 0, kind = 0;
    uint32_t seq = 0;
};
struct sync_unit_t {
    int waiters = 0;
    char group[CFG_NAME_LEN + 1] = {};
    uint8_t params[PPRC_PARAM_LEN] = {};
    sync_ctg_t ctg[SEQ_GROUPS];
};
struct waiter_t {
    wtsyn_block_t blk;
    cm_replyto_t to;                  // the client's socket, held since its request came
    int sel = 0, pid = 0, uid = -1;   // the client process and its user
};

std::vector<sync_unit_t> g_units;
std::list<waiter_t *> g_waiters;
tm_node_t g_poll{};
bool g_poll_armed = false;

sync_unit_t *table(int u) {
    const int n = get_unit_count();
    if (u < 0 || u >= n) return nullptr;
    if ((int)g_units.size() < n) g_units.resize((size_t)n);
    return &g_units[(size_t)u];
}

void store(sync_unit_t *t, const seqctx_t &s, const char *grp) {
    if (grp != t->group) snprintf(t->group, sizeof t->group, "%s", grp);   // a refresh keeps its own
    memcpy(t->params, &s.c, PPRC_PARAM_LEN);
    for (int i = 0; i < SEQ_GROUPS; ++i) {
        seqdata_rec_t r;
        seqdata_group_rec(s.c.blk.b, s.ext, i, &r);
        t->ctg[i].status = r.status;
        t->ctg[i].kind = r.kind;
        t->ctg[i].seq = r.seq;
    }
}

int read_seq(seqctx_t &s, const char *grp) {
    s.c.opcode = SEQ_OPCODE_FIRST;
    int rc = mon_rdctgseq(&s.c, s.ext);
    if (rc != 0)
        log_printf("MON(%s):RAID access failed :%s, %s, ldev#%d,mu#%d,opcode(0x%x)\n", mon_kind_word(s.c.flags & 1), grp,
                   s.c.devname, s.c.ldev, s.c.mu, SEQ_OPCODE_FIRST);
    return rc;
}

// Reads the P-VOL's sequence records and fills the block's outputs.
int get_pvol_seqn(wtsyn_block_t *b) {
    char grp[CFG_NAME_LEN + 1], dev[CFG_NAME_LEN + 1];
    memcpy(grp, b->group, CFG_NAME_LEN);
    grp[CFG_NAME_LEN] = '\0';
    memcpy(dev, b->device, CFG_NAME_LEN);
    dev[CFG_NAME_LEN] = '\0';
    static seqctx_t s;
    memset(&s, 0, sizeof s);
    const char *gp = nullptr;
    int err = 0;
    const char *d = mon_gettarg(cfg_grp_nextdev, &s.c, grp, dev, nullptr, &gp, 0, &err, 0);
    if (!d) return EX_ENOENT;
    if (d == MON_TARG_ERROR) return err;
    // Only the copy kind of the client's flags: the other context flags are the manager's.
    s.c.flags = (uint8_t)((b->flags & 1) | 0x20);
    s.c.opcode = SEQ_OPCODE_FIRST;
    int rc = mon_permchk(&s.c);
    if (rc != 0) return rc;
    if (!klivslprok(s.c.slpr, s.c.unit)) return EX_ESPERM;
    rc = read_seq(s, grp);
    if (rc != 0) return rc;
    seqdata_head_t h;
    seqdata_decode_head(s.c.blk.b, &h);
    b->unit = s.c.unit;
    b->ctg = h.ctg;
    int result = 0;
    if (b->mode == 0) {
        b->state = h.status;
        if (h.status == 0) {
            log_printf("MON(%s):Get_pvol_seqn failed on WTSYN_AUTO:%s, %s, ldev#%d,mu#%d,opcode(0x%x) -> CTGID#%d,STATUS(0x%02x)\n",
                       mon_kind_word(s.c.flags & 1), grp, d, s.c.ldev, s.c.mu, SEQ_OPCODE_FIRST, h.ctg, h.status);
            result = EX_INVVOL;
        } else {
            b->target = h.current;
            seqdata_rec_t r;
            seqdata_group_rec(s.c.blk.b, s.ext, h.ctg, &r);
            b->kind = r.kind;
        }
    } else {
        b->state = SYN_DONE;
        b->target = b->seq_in;
        b->kind = b->kind_in;
    }
    if (sync_unit_t *t = table(s.c.unit)) store(t, s, grp);
    return result;
}

void mon_syncpoll(void *);

void arm_poll() {
    if (g_poll_armed) return;
    if (tm_timeout(&g_poll, mon_syncpoll, SYNC_POLL_TICKS, &g_poll)) g_poll_armed = true;
}

void end_waiter(std::list<waiter_t *>::iterator it, int state, const sync_ctg_t &e, sync_unit_t *t) {
    waiter_t *w = *it;
    t->waiters--;
    sync_ctg_t &ce = t->ctg[w->blk.ctg];
    ce.waiters--;
    w->blk.state = (uint8_t)state;
    w->blk.waiters = ce.waiters;
    w->blk.current = e.seq;
    const cm_msghdr_t saved = w->blk.hdr;
    cm_rspsnd(&w->blk, w->sel, 0, WTSYN_SIZE, &saved, w->to);
    mon_wait_hold(w->pid, -1);
    g_waiters.erase(it);
    delete w;
}

// Answers the waiters of the unit (-1 every unit) whose condition is met;
// from the poll, the others' time runs down by one poll.
void synccheck(int unit, bool from_poll) {
    for (auto it = g_waiters.begin(); it != g_waiters.end();) {
        waiter_t *w = *it;
        auto cur = it++;
        if (unit >= 0 && w->blk.unit != unit) continue;
        sync_unit_t *t = table(w->blk.unit);
        if (!t) continue;
        const sync_ctg_t &e = t->ctg[w->blk.ctg];
        const bool same = e.status == 1 && e.kind == w->blk.kind;
        if (same && (int32_t)(w->blk.target - e.seq) > 0) {
            if (!from_poll) continue;
            w->blk.timeout -= SYNC_POLL_TICKS;
            if (w->blk.timeout > 0) continue;
            end_waiter(cur, SYN_TIMEOUT, e, t);
            continue;
        }
        end_waiter(cur, same ? SYN_DONE : e.status == 1 ? SYN_CHANGED : SYN_BROKEN, e, t);
    }
}

void refresh(sync_unit_t &t) {
    static seqctx_t s;
    memset(&s, 0, sizeof s);
    memcpy(&s.c, t.params, PPRC_PARAM_LEN);
    if (read_seq(s, t.group) == 0) store(&t, s, t.group);
}

void mon_syncpoll(void *) {
    g_poll_armed = false;
    // Waiters whose client has gone are dropped first.
    for (auto it = g_waiters.begin(); it != g_waiters.end();) {
        waiter_t *w = *it;
        if (scmcl_held_alive(w->to)) {
            ++it;
            continue;
        }
        if (mon_admit_death_line(w->uid))
            log_printf("MON(KLIV):process death detected pid(%d), its sync wait dropped\n", w->pid);
        if (sync_unit_t *t = table(w->blk.unit)) {
            t->waiters--;
            t->ctg[w->blk.ctg].waiters--;
        }
        mon_wait_hold(w->pid, -1);
        delete w;
        it = g_waiters.erase(it);
    }
    for (sync_unit_t &t : g_units)
        if (t.waiters > 0) refresh(t);
    synccheck(-1, true);
    if (!g_waiters.empty()) arm_poll();
}

}  // namespace

int mon_syncwait_count() { return (int)g_waiters.size(); }

cm_msghdr_t *mon_l_wtsyn(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    if (cm_size_refused(msg, sel, WTSYN_SIZE, "L_WTSYN", -1)) return msg;
    wtsyn_block_t *b = reinterpret_cast<wtsyn_block_t *>(msg);
    if (dg_tracing()) trace_printf("[HMON][L_WTSYN][mode = %d]\n", b->mode);
    int rc = get_pvol_seqn(b);
    bool queued = false;
    if (rc == 0 && b->timeout != -1) {
        int pid = cm_sender_pid();
        if (pid <= 0) pid = cm_addr_pid(&msg->sender);
        sync_unit_t *t = table(b->unit);
        const bool fits = t && mon_wait_take(pid, "L_WTSYN") == 0;
        waiter_t *w = fits ? new (std::nothrow) waiter_t : nullptr;
        if (!w) {
            if (fits) {
                mon_wait_hold(pid, -1);
                log_printf("L_WTSYN_FAIL:malloc() failed\n");
            }
            rc = EX_ENOMEM;
        } else {
            w->blk = *b;
            w->to = cm_request_sender();
            w->sel = sel;
            w->pid = pid;
            w->uid = cm_sender_uid();
            g_waiters.push_back(w);
            t->waiters++;
            t->ctg[b->ctg].waiters++;
            arm_poll();
            queued = true;
        }
    }
    if (rc == 0 || rc == EX_INVVOL) synccheck(b->unit, false);
    if (queued) return nullptr;
    if (rc == 0) {
        if (sync_unit_t *t = table(b->unit)) {
            const sync_ctg_t &e = t->ctg[b->ctg];
            b->waiters = e.waiters;
            b->current = e.seq;
            if (e.status != 1) b->state = SYN_BROKEN;
            else if (e.kind != b->kind) b->state = SYN_CHANGED;
        }
    }
    msg->rc = rc;
    return msg;
}
