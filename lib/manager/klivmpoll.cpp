// The pair monitor's status poll: one volume per timer tick, change and
// failure detection with their reports, event delivery to the queued event
// readers, and the command polling of the first unit's array.
#include <csignal>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/blockio.h"
#include "access/klivmcfg.h"
#include "access/klivwrrd.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "manager/dgctl.h"
#include "manager/klivmmon.h"
#include "manager/klivmreq.h"
#include "manager/timer.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/evtlog.h"
#include "platform/klivdg.h"
#include "platform/sklivmc.h"

namespace {

// Single result buffer that mon_readstat clears, refills and returns by address. A result must be
// used or copied before the next read, which overwrites it.
monstat_t g_stat;
// Consecutive failed reads, counted over all volumes of both kinds together: one good read of
// another volume sets it back to zero.
int g_failed_reads = 0;
int g_failed_polls = 0;

bool psue_class(int s) { return s == 6 || s == 8 || s == 9; }
bool psus_class(int s) { return s == 3 || s == 4 || s == 7 || s == 13; }

// Falls back to dots, so the %s in the reports never gets a null or empty name.
const char *cur_cmddev_name(int unit) {
    const char *n = unit_cur_cmddev_id(unit);
    return n && *n ? n : "...";
}

// The on_changed flag mirrors membership of the changed list. An entry that changes again before
// delivery keeps its place and is sent once, with whatever its event holds by then.
void on_changed_list(mon_state_t *st, mon_entry_t *e) {
    if (e->on_changed) return;
    e->on_changed = true;
    st->changed.push_back(e);
}

// The flag is cleared along with the removal; left set, it would make on_changed_list ignore every
// later change of this volume.
void take_first_changed(mon_state_t *st) {
    if (st->changed.empty()) return;
    st->changed.front()->on_changed = false;
    st->changed.pop_front();
}

// Drops the readers of a client whose socket is gone (the one its requests
// came from, held since), of both kinds, with one line for them all.
void drop_dead_client(const mon_state_t *st, const cm_replyto_t &who, const cm_addr_t name) {
    int n = 0, uid = -1;
    for (int k = 0; k < MON_KINDS; ++k) {
        mon_state_t *s = mon_state(k);
        if (!s) continue;
        for (auto it = s->readers.begin(); it != s->readers.end();) {
            if ((*it)->to == who) {
                uid = (*it)->uid;
                // The drop hands back the following position, so only the other branch advances
                // the iterator.
                it = mon_reader_drop(s, it);
                n++;
            } else {
                ++it;
            }
        }
    }
    if (mon_admit_death_line(uid))
        log_printf("MON(%s):process death detected pid(%d), %d event readers dropped\n", mon_kind_word(st->kind),
                   cm_addr_pid(&name), n);
}

// Looks once at each client that has readers of this kind; those whose
// socket is gone lose every reader. Whatever stands at a gone client's name
// now keeps nothing alive.
void drop_dead_clients(mon_state_t *st) {
    // Collected first and dropped after the loop, because drop_dead_client removes elements from
    // the very list walked here. Each pair keeps its own reply target and sender name, as the
    // reader they came from will be gone.
    std::vector<std::pair<cm_replyto_t, cm_addr_t>> dead;
    std::unordered_set<const void *> seen;
    for (const evt_reader_t *rd : st->readers) {
        // Several readers may share one reply target; its socket is tested only at the first of
        // them.
        if (!seen.insert(rd->to.get()).second) continue;
        if (!scmcl_held_alive(rd->to)) dead.emplace_back(rd->to, rd->blk.hdr.sender);
    }
    for (const auto &[who, name] : dead) drop_dead_client(st, who, name);
}

}  // namespace


int mon_failed_reads() { return g_failed_reads; }

// Issues a show-pair command built from the entry's saved parameters. Result 1 means the other
// fields are valid; result 2 means the read failed and they are all zero. The entry itself is not
// changed, so comparing and storing are left to mon_pollstat.
monstat_t *mon_readstat(mon_entry_t *e) {
    pprc_cmd_t c{};
    memcpy(&c, e->ctx, PPRC_PARAM_LEN);
    c.opcode = OP_SHOWPAIR;
    int r = mon_volstat(0, &c);
    // Cleared before the result is tested, so a failed read cannot show the status of the volume
    // read before it.
    g_stat = monstat_t{};
    if (r != 0) {
        const pprc_cmd_t *p = e->params();
        const char *w = mon_kind_word(p->flags & 1);
        if (r == EX_INVMUN)
            log_printf("MON(%s):Invalid mu# :%s, %s, ldev#%d,mu#%d,opcode(0x%x)\n", w, e->group, p->devname, p->ldev, p->mu,
                       OP_SHOWPAIR);
        else if (r == EX_ESPERM)
            log_printf("MON(%s):Access denied with SLPR :%s, %s, ldev#%d,mu#%d,opcode(0x%x),SLPR#%d\n", w, e->group,
                       p->devname, p->ldev, p->mu, OP_SHOWPAIR, p->slpr);
        else
            log_printf("MON(%s):RAID access failed :%s, %s, ldev#%d,mu#%d,opcode(0x%x)\n", w, e->group, p->devname, p->ldev,
                       p->mu, OP_SHOWPAIR);
        g_stat.result = 2;
        return &g_stat;
    }
    showpair_mon_t rp;
    showpair_decode_mon(c.blk.b, &rp);
    mon_volinfo_t v = mon_derive(c.blk.b);
    g_stat.result = 1;
    g_stat.status = (uint8_t)v.status;
    g_stat.attr = (uint8_t)v.attr;
    g_stat.flags = (uint8_t)v.flags;
    g_stat.counters[0] = rp.cfec;
    g_stat.counters[1] = rp.mnec;
    g_stat.counters[2] = rp.scec;
    g_stat.counters[3] = rp.bnec;
    return &g_stat;
}

// One step of the round: reads the volume at the cursor, compares it with the last stored result,
// queues a change, stores the new result and then serves the readers. With 10 entries, a given
// volume is looked at once in 10 calls.
int mon_pollstat(mon_state_t *st) {
    if (!st->entries.empty()) {
        // Guards the index in case the table has become shorter since the cursor was stored.
        if (st->cursor >= st->entries.size()) st->cursor = 0;
        mon_entry_t *e = st->entries[st->cursor];
        const pprc_cmd_t *p = e->params();
        monstat_t *m = mon_readstat(e);
        // The first read of an entry only sets the baseline: there is nothing to compare with yet,
        // so it raises no event and does not touch the failure count.
        if (!(e->state & ME_READ)) {
            e->state |= ME_READ;
        } else {
            if (m->result == 2) {
                evlog_report(EVL_ERROR,
                             "[KLIVM_101] Could not communicate with these devices.(Device: %s) Lookup KLIVM log %s for "
                             "details.\n",
                             cur_cmddev_name(p->unit), dg_ctx()->logdir);
                if (++g_failed_reads >= MON_SHUTDOWN_READS) {
                    // Release and log come before the signal, since with the default action raise
                    // does not return.
                    release_all_lba();
                    log_printf("Going shutdown for could not continually communicate with these devices.(Device: %s)\n",
                               cur_cmddev_name(p->unit));
                    raise(SIGTERM);
                }
            } else {
                g_failed_reads = 0;
            }
            int kind = 0;
            // Only the step from good to failed is an event. Results 1, 2, 2, 1 queue one EV_COMM:
            // the second failure finds last_result 2, and so does the recovery, which queues
            // nothing.
            if (m->result == 2 && e->last_result == 1) {
                kind = EV_COMM;
                e->event.kind = EV_COMM;
                e->event.old_status = e->last_status;
            } else if (m->result == 1 && e->last_result == 1 && m->status != e->last_status &&
                       (m->attr == 2 || e->last_attr == 2)) {
                kind = EV_CHANGED;
                e->event.kind = EV_CHANGED;
                e->event.old_status = e->last_status;
                e->event.new_status = m->status;
                e->event.type_flags = m->flags;
            }
            if (kind == EV_CHANGED) {
                const char *word = mon_product_word(st->kind, m->flags);
                if (dg_tracing())
                    trace_printf("MON(Volume(%s)):Detected a changed status : %s, %s, unit#%d,ldev#%d, mu#%d, "
                                 "status(0x%02x->0x%02x)\n",
                                 word, e->group, p->devname, p->unit, p->ldev, p->mu, e->last_status, m->status);
                // Kind 0 reports each detected change into status 6, 8 or 9. The other kind stays
                // silent when the volume was already in 3, 4, 7 or 13, so 3 to 6 is logged for
                // kind 0 only.
                if (psue_class(m->status) && (st->kind == 0 || !psus_class(e->last_status)))
                    evlog_report(EVL_ERROR,
                                 "[KLIVM_102] Detected a suspending status on this paired volume(Volume(%s):%s, %s, "
                                 "unit#%d,ldev#%d,mu#%d, code:0x%02x)\n",
                                 word, e->group, p->devname, p->unit, p->ldev, p->mu, m->status);
            }
            if (kind) on_changed_list(st, e);
            // ME_COUNTERS is set by the first good read, so the counters are compared only once a
            // real baseline exists.
            if (st->kind == 0 && p->mu == 0 && (e->state & ME_COUNTERS) && m->result != 2) {
                int32_t diff[4];
                bool any = false;
                for (int i = 0; i < 4; ++i) {
                    int64_t dlt = (int64_t)m->counters[i] - (int64_t)e->counters[i];
                    // A counter lower than before is taken as restarted, and its present value is
                    // the increase: 10 to 13 gives 3, 10 to 4 gives 4.
                    diff[i] = (int32_t)(dlt < 0 ? m->counters[i] : dlt);
                    any |= diff[i] != 0;
                }
                if (any)
                    evlog_report(EVL_ERROR,
                                 "[KLIVM_103] Detected a validation check error on this volume(%s, %s, unit#%d,ldev#%d) : "
                                 "CfEC=%d, MNEC=%d, SCEC=%d, BNEC=%d\n",
                                 e->group, p->devname, p->unit, p->ldev, diff[0], diff[1], diff[2], diff[3]);
            }
        }
        e->last_result = m->result;
        e->last_status = m->status;
        e->last_attr = m->attr;
        e->last_flags = m->flags;
        // A failed read keeps the old counters, so errors that accrue during an outage still show
        // up at the next good read.
        if (m->result != 2) {
            e->state |= ME_COUNTERS;
            memcpy(e->counters, m->counters, sizeof e->counters);
        }
        st->cursor = (st->cursor + 1) % st->entries.size();
    }
    if (!st->readers.empty()) mon_sendevt(st);
    return 0;
}

// Answers the waiting readers from the changed list, which is trimmed only after the loop, so that
// every reader in this pass sees the same entries.
void mon_sendevt(mon_state_t *st) {
    bool consume_all = false, consume_first = false;
    drop_dead_clients(st);
    for (auto it = st->readers.begin(); it != st->readers.end();) {
        evt_reader_t *rd = *it;
        const int pid = cm_addr_pid(&rd->blk.hdr.sender);
        const int flags = rd->blk.opcode;
        if (flags & EVT_F_CONSUME) consume_all = true;
        if (!(flags & EVT_F_EACH)) consume_first = true;
        bool replied = false;
        if (st->changed.empty()) {
            // With nothing to report, only a no-wait reader is answered, with event kind 0; the
            // others stay queued for a later poll.
            if (flags & EVT_F_NOWAIT) {
                rdevt_block_t rep = rd->blk;
                rep.opcode = EVT_REPLY_LAST;
                rdevt_set_evkind(&rep, 0);
                cm_rspsnd(&rep, rd->sel, 0, RDEVT_SIZE, &rd->blk.hdr, rd->to);
                if (dg_tracing()) trace_printf("[HMON(%s)][send no event][pid=%d]\n", mon_kind_word(st->kind), pid);
                replied = true;
            }
        } else {
            size_t i = 0, n = st->changed.size();
            for (mon_entry_t *e : st->changed) {
                ++i;
                rdevt_block_t rep = rd->blk;
                memcpy(rep.grp_name, e->group, sizeof rep.grp_name);
                rep.stat_reply.load(&e->event);
                rdevt_put_ctx(&rep, e->params());
                // A reader without EVT_F_EACH gets the first entry alone, marked last. With it,
                // three entries go out as MORE, MORE, LAST.
                const bool last = !(flags & EVT_F_EACH) || i == n;
                rep.opcode = last ? EVT_REPLY_LAST : EVT_REPLY_MORE;
                cm_rspsnd(&rep, rd->sel, 0, RDEVT_SIZE, &rd->blk.hdr, rd->to);
                if (dg_tracing()) trace_printf("[HMON(%s)][send event][pid=%d]\n", mon_kind_word(st->kind), pid);
                replied = true;
                if (last) break;
            }
        }
        if (replied) {
            it = mon_reader_drop(st, it);
        } else {
            ++it;
        }
    }
    // One consuming reader empties the list for all. Otherwise a single-event reader removes just
    // the head, so after A the next poll delivers B. Readers with only EVT_F_EACH leave the list
    // as it is.
    if (consume_all) {
        while (!st->changed.empty()) take_first_changed(st);
    } else if (consume_first) {
        take_first_changed(st);
    }
}

// Polls one kind and arms the timer of the other, so two kinds alternate in a single chain;
// without kind 1 the state re-arms itself.
void mon_polltimer(void *arg) {
    mon_state_t *st = static_cast<mon_state_t *>(arg);
    mon_pollstat(st);
    mon_state_t *lc = mon_state(1);
    mon_state_t *next = lc ? (st->kind == 0 ? lc : mon_state(0)) : st;
    int ticks = next->poll;
    // Halved because the two kinds take turns: with both at 10 ticks, one runs every 5 and each
    // kind every 10. The floor of 1 keeps a poll value of 1 from becoming 0.
    if (lc) ticks = ticks / 2 > 0 ? ticks / 2 : 1;
    // A negative poll value arms nothing, which ends the chain for both kinds.
    if (next->poll >= 0) tm_timeout(next, mon_polltimer, (unsigned)ticks, &next->poll_timer);
}

void mon_cmdpoll(void *arg) {
    tm_node_t *node = static_cast<tm_node_t *>(arg);
    pprc_cmd_t c{};
    c.opcode = OP_GETLDEV;
    c.serial = -1;
    c.fctbl = -1;
    c.flags = 0x20;
    c.raidtype = 255;   // context byte 82
    // Only consecutive failures count, and the signal comes at the failure after
    // MON_SHUTDOWN_POLLS, not at that number itself.
    if (klivwrrd_unit(&c, CMDBLK_SIZE) == 0) {
        g_failed_polls = 0;
    } else if (++g_failed_polls > MON_SHUTDOWN_POLLS) {
        raise(SIGTERM);
    }
    // Asked again on every run, so a new interval applies from the next turn; zero or less stops
    // the polling.
    const int pc = get_polling_cmd();
    if (pc > 0) tm_timeout(node, mon_cmdpoll, (unsigned)pc, node);
}

// Returns the count from mon_tables_create, or a negative value on failure. The tables come first
// because the state used below is looked up afterwards, and timers and callbacks are set only once
// both set-up steps have succeeded.
int klivm_monitor_create() {
    const int count = mon_tables_create();
    if (count < 0) return count;
    mon_state_t *st = mon_state(0);
    if (mon_ctqminit(st) < 0) return -1;
    // Only kind 0 is started here; mon_polltimer brings in kind 1 by itself.
    if (st->poll >= 0) tm_timeout(st, mon_polltimer, (unsigned)st->poll, &st->poll_timer);
    const int pc = get_polling_cmd();
    if (pc > 0) tm_timeout(&st->cmdpoll_timer, mon_cmdpoll, (unsigned)pc, &st->cmdpoll_timer);
    klivwrrd_set_grptoppst(mon_grptoppst);
    dgctl_set_rest_source(mon_unreg_count);
    return count;
}
