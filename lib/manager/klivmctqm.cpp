// The consistency Q-marker service: for each group that KLIVM_CTQM names,
// one timer per group reads the Q-marker data of one device per array and
// journal of the group, commits the Q-marker that every secondary side has
// received, sends the next Q-marker to every device, and orders the devices
// to suspend once when the group's consistency state shows a suspension.
// Main-loop thread only.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "access/ctgblk.h"
#include "access/klivmcfg.h"
#include "access/klivwrrd.h"
#include "access/portname.h"
#include "access/unit.h"
#include "manager/klivmmon.h"
#include "platform/cmdlog.h"
#include "platform/evtlog.h"
#include "platform/klivdg.h"

namespace {

// Setup collects the devices of each configured group and arms that group's timer; the timer
// routine then re-arms itself after each pass. A pass reads all devices, ORs their CTG statuses
// into one group status and chooses by that value whether to advance the markers, order a
// suspension or start afresh. All state between passes lives in the group: the last marker sent
// and committed, the INC, and whether a suspension was already ordered. The aggregation has to
// follow a read, since it works only on what the read left in the device entries.
constexpr int CTQM_READ_LEN = CTQM_REPLY_LEN, CTQM_WRITE_LEN = 472;
constexpr int ORD_FREEZE = 1, ORD_RUN = 2, ORD_RUN_FROZEN = 4, ORD_COMMIT = 5, ORD_SUSPEND = 6, ORD_PRESUSPEND = 8;
constexpr int ORD_SUSPEND_ALL = 106;   // order 6 to every device, whatever its CTG status
constexpr int QUAL_SUSPEND = 8;
constexpr uint8_t CTG_NORMAL = 1, CTG_READ_FAILED = 0x80;
constexpr int CTQM_MIN_LEVEL = 0x0F00;
constexpr int SZ_CTQM_DEV = 120;
const char WORD[] = "KLIV";

int g_logged_inc = -1;   // the INC last written to the log by the aggregation

// ctx holds just the first PPRC_PARAM_LEN bytes of a command, so only fields within that prefix
// may be read through this pointer.
const pprc_cmd_t *params_of(const ctqm_dev_t &d) { return reinterpret_cast<const pprc_cmd_t *>(d.ctx); }

// All ones and -1 stand for "not known yet": the next aggregation then adopts the devices' own
// values, and the next pass accepts whatever INC it finds.
void reset_markers(mon_group_t *g) {
    g->sent = g->committed = ~0u;
    g->inc = -1;
}

void trace_or_log(bool trace, bool log, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void trace_or_log(bool trace, bool log, const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // The finished line goes through "%s", so a percent sign in a name is not taken as a format.
    if (trace) dg_trace(3, 40, TRC_END, "%s", line);
    if (log) log_printf("%s", line);
}

}  // namespace

// Goes on after a failed device and returns the last error, or 0. The timer routine judges by the
// status bits instead, where a failure shows as 0x80.
int mon_ctqm_read(mon_group_t *g) {
    int last = 0;
    g->ctg_status = 0;
    for (ctqm_dev_t &d : g->devs) {
        pprc_cmd_t c{};
        memcpy(&c, d.ctx, PPRC_PARAM_LEN);
        // The LK opcode is used as long as the devices read so far have all shown status 0. With
        // statuses 0, 1, 1 the first two reads use it and the third does not.
        c.opcode = (uint8_t)(g->ctg_status == 0 ? OP_GETCTQMDATA_LK : OP_GETCTQMDATA);
        const int op = c.opcode;
        int rc = klivwrrd_unit(&c, CTQM_READ_LEN);
        // Tested before this device's status is ORed in, so stat1 and stat2 end up from the last
        // device read with the LK opcode.
        const uint8_t first = g->ctg_status == 0;
        if (rc == 0) {
            ctqm_reply_t r;
            ctqm_decode(c.blk.b, &r);
            d.stat_a = r.stat_a;
            d.ctg = r.ctg;
            d.ctg_status = r.ctg_status;
            d.inc = r.inc;
            d.latest = r.latest;
            d.committed = r.committed;
            d.stat_b = r.stat_b;
            memcpy(d.three, r.three, sizeof d.three);
            d.received = r.received;
            d.destaged = r.destaged;
        } else {
            const pprc_cmd_t *p = params_of(d);
            log_printf("MON(%s): CTQM Read failed :%s, %s, Serial#%d,ldev#%d,mu#%d,opcode(0x%x)\n",
                       mon_product_word(p->flags & 1, 0), g->name, p->devname, p->serial, p->ldev, p->mu, op);
            uint8_t saved[PPRC_PARAM_LEN];
            memcpy(saved, d.ctx, sizeof saved);
            // Clearing the entry keeps markers of an earlier pass from being used as current. The
            // parameters are saved around it because later reads and orders need them.
            d = ctqm_dev_t{};
            memcpy(d.ctx, saved, sizeof saved);
            d.ctg_status = CTG_READ_FAILED;
            last = rc;
        }
        if (first) {
            g->stat1 = d.stat_a;
            g->stat2 = d.stat_b;
        }
        g->ctg_status |= d.ctg_status;
    }
    return last;
}

namespace {
// Q-markers count on past FFFFFFFF to 0: a is after b when the way from b to
// a is shorter forwards than backwards (a difference read as signed).
bool qm_after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
}  // namespace

// Takes the furthest latest and committed markers but the lowest received one, as only that has
// reached every counted device: received 12, 10 and 11 give 10.
int get_ctqm_grp(mon_group_t *g) {
    bool any = false;
    int inc_max = 0;
    uint32_t pl_max = 0, pc_max = 0, sl_min = 0;
    for (const ctqm_dev_t &d : g->devs) {
        if (!(d.ctg_status & 1)) continue;
        // The first counted device seeds the values, because 0 is no neutral start: with received
        // markers 5 and 6, a minimum started at 0 would stay 0.
        if (!any) {
            any = true;
            inc_max = d.inc;
            pl_max = d.latest;
            pc_max = d.committed;
            sl_min = d.received;
            continue;
        }
        if (d.inc > inc_max) inc_max = d.inc;
        // The comparison survives the wrap: 00000002 against FFFFFFFE differs by 4, so it counts
        // as later.
        if (qm_after(d.latest, pl_max)) pl_max = d.latest;
        if (qm_after(d.committed, pc_max)) pc_max = d.committed;
        if (qm_after(sl_min, d.received)) sl_min = d.received;
    }
    if (g->sent == ~0u) {
        g->sent = pl_max;
    } else if (qm_after(pl_max, g->sent)) {
        const bool trace = dg_tracing(), log = inc_max != g_logged_inc;
        if (trace || log) {
            trace_or_log(trace, log, "[GET_CTQM_GRP] : '%s' : [Prev]inc:%02x/PLCTQ:%08x/PCCTQ:%08x/SLCTQ:%08x\n", g->name,
                         inc_max, g->sent, g->committed, g->received);
            for (const ctqm_dev_t &d : g->devs) {
                const pprc_cmd_t *p = params_of(d);
                const char *pn = portno_to_name(p->port, p->unit);
                trace_or_log(trace, log,
                             "[GET_CTQM_GRP] : '%s' : [Curr]Ser#:%d/CTG#:%d/inc:%02x/MU:%d/PORT:%s/LU:%d/LDEV:%08x/"
                             "PLCTQ:%08x/PCCTQ:%08x/SLCTQ:%08x/SDCTQ:%08x\n",
                             g->name, p->serial, d.ctg, d.inc, p->mu, pn ? pn : "-", p->lun, p->ldev, d.latest,
                             d.committed, d.received, d.destaged);
            }
            trace_or_log(trace, log, "[GET_CTQM_GRP] : '%s' : [Curr]inc:%02x/PLCTQ:%08x/PCCTQ:%08x/SLCTQ:%08x\n", g->name,
                         inc_max, pl_max, g->committed, sl_min);
            trace_or_log(trace, log, "[GET_CTQM_GRP] :%s : Reset CTQM to '%08x'.\n", g->name, pl_max);
            if (log) g_logged_inc = inc_max;
        }
        // Catching up keeps the next marker ahead of what the devices already hold: with sent at
        // 20 and a latest of 25, the next one is 26. A lower latest leaves sent alone.
        g->sent = pl_max;
    }
    // Seeded only when unknown; after that the timer routine moves it forward when it commits.
    if (g->committed == ~0u) g->committed = pc_max;
    g->inc = inc_max;
    g->received = sl_min;
    return 0;
}

// Tries every eligible device even after a failure and returns the last error, or 0.
int mon_ctqm_order(mon_group_t *g, int code, int qualifier, uint32_t value) {
    int last = 0;
    for (const ctqm_dev_t &d : g->devs) {
        // Orders 6, 7 and 8 go only to devices whose last read showed exactly the normal status;
        // the other codes go to all.
        if ((code == ORD_SUSPEND || code == 7 || code == ORD_PRESUSPEND) && d.ctg_status != CTG_NORMAL) continue;
        pprc_cmd_t c{};
        memcpy(&c, d.ctx, PPRC_PARAM_LEN);
        c.opcode = OP_SETCTQMORDER;
        // ORD_SUSPEND_ALL has passed the filter above under its own number and is turned into
        // order 6 only here.
        ctqm_order_encode(c.blk.b, code == ORD_SUSPEND_ALL ? ORD_SUSPEND : code, qualifier, value);
        int rc = klivwrt_unit(&c, CTQM_WRITE_LEN);
        if (rc != 0) {
            const pprc_cmd_t *p = params_of(d);
            log_printf("MON(%s): CTQM Write failed :%s, %s, Serial#%d,ldev#%d,mu#%d,opcode(0x%x)\n",
                       mon_product_word(p->flags & 1, 0), g->name, p->devname, p->serial, p->ldev, p->mu,
                       OP_SETCTQMORDER);
            last = rc;
        }
    }
    return last;
}

void mon_ctqmexe(void *arg) {
    mon_group_t *g = static_cast<mon_group_t *>(arg);
    const int interval = g->ctqm_interval;
    // Taken before the aggregation, which overwrites g->inc.
    const int inc_before = g->inc;
    mon_ctqm_read(g);
    const uint8_t st = g->ctg_status;
    // With no failed read and stat2 set, the pass sends nothing and keeps the markers; the next
    // interval tries again.
    if (!(st & 0x80) && g->stat2 != 0) {
        if (dg_tracing())
            dg_trace(5, 40, TRC_END, "[MON_CTQMEXE] : '%s' group is being LOCKed from an instance of another HOST\n",
                     g->name);
    } else if (st == 1) {
        get_ctqm_grp(g);
        // An INC of -1 follows a reset and matches anything; otherwise the markers only go on
        // while the INC is unchanged.
        if (inc_before == -1 || inc_before == g->inc) {
            // received is the group's lowest, so the commit never runs ahead of a counted device:
            // committed 10 and received 12 commits 12, while an equal value sends no order.
            if (qm_after(g->received, g->committed)) {
                g->committed = g->received;
                mon_ctqm_order(g, ORD_COMMIT, 0, g->committed);
                if (dg_tracing())
                    dg_trace(5, 40, TRC_END, "[MON_CTQMEXE] : Committed 'Q-Marker = 0x%08x' to '%s' group, CTG status = 0x%02x\n",
                             g->committed, g->name, st);
            }
            g->sent = g->sent + 1;
            if (g->ctqm_mode == 1) {
                mon_ctqm_order(g, ORD_RUN, 0, g->sent);
            } else {
                // Each call goes through the whole group, so the freeze order has been tried on
                // every device before the first one is told to run.
                mon_ctqm_order(g, ORD_FREEZE, 0, 0);
                mon_ctqm_order(g, ORD_RUN_FROZEN, 0, g->sent);
            }
            if (dg_tracing())
                dg_trace(5, 40, TRC_END, "[MON_CTQMEXE] : Sent 'Q-Marker = 0x%08x' to '%s' group with '%s', CTG status = 0x%02x\n",
                         g->sent, g->name, g->ctqm_mode == 1 ? "RUN" : "FRZ/RUN", st);
            // A normal pass makes the one-time suspend order available again.
            g->suspend_sent = 0;
        } else {
            if (dg_tracing())
                dg_trace(1, 40, TRC_END,
                         "[MON_CTQMEXE] : Detected unmatched INC number on '%s' group, OLD_INC = %d <-> NEW_INC = %d.\n",
                         g->name, inc_before, g->inc);
            // Nothing is sent in this pass; the next one starts from the new INC.
            reset_markers(g);
        }
    } else if (st == 4 || st == 8 || st == 12) {
        reset_markers(g);
        // No device is normal here. Marking the suspension as sent means that a later mix with
        // normal devices draws no order until a pass with status 1 has cleared the mark.
        g->suspend_sent = 1;
    } else if (st == 5 || st == 9 || st == 13) {
        // Mixed states: a normal device (1) beside one with status 4 gives 5, beside one with 8
        // gives 9.
        if (!g->suspend_sent) {
            if (g->stat1 == 1) {
                // Order 8 reaches the normal devices before the suspend order goes to all,
                // including those that the plain suspend would skip.
                mon_ctqm_order(g, ORD_PRESUSPEND, 0, 0);
                mon_ctqm_order(g, ORD_SUSPEND_ALL, QUAL_SUSPEND, 0);
            } else {
                mon_ctqm_order(g, ORD_SUSPEND, QUAL_SUSPEND, 0);
            }
            if (dg_tracing())
                dg_trace(1, 40, TRC_END,
                         "[MON_CTQMEXE] : Invoked to suspend on '%s' group because of CTG status = 0x%02x, QM info[Sent_QM = "
                         "0x%08x, Recv_QM = 0x%08x, CMMT_QM = 0x%08x]\n",
                         g->name, st, g->sent, g->received, g->committed);
            g->suspend_sent = 1;
        }
    } else {
        // Reached with status 0 and after any failed read, among others; suspend_sent keeps its
        // value.
        reset_markers(g);
    }
    // Every branch ends here, so the group keeps being polled whatever this pass found.
    tm_timeout(g, mon_ctqmexe, (unsigned)interval, &g->timer);
}

// A group with too few devices or no interval is skipped with a warning, while the other errors
// end the setup for all remaining groups with -1.
int mon_ctqminit(mon_state_t *st) {
    for (auto &gp : st->groups) {
        mon_group_t *g = gp.get();
        g->devs.clear();
        g->ctqm_mode = cfg_grp_ctqmmode(g->name);
        if (g->ctqm_mode <= 0) {
            g->ctqm_mode = 0;
            continue;
        }
        g->ctqm_interval = cfg_grp_ctqmint(g->name);
        int count = 0;
        const char *gpos = nullptr;
        int err = 0;
        pprc_cmd_t c{};
        for (const char *d = mon_gettarg(cfg_grp_nextuid, &c, g->name, "", nullptr, &gpos, 0, &err, 0); d;
             d = mon_gettarg(cfg_grp_nextuid, &c, g->name, "", d, &gpos, 0, &err, 0)) {
            // The error mark is not null, so the loop condition alone would take it for a device
            // name.
            if (d == MON_TARG_ERROR) {
                log_printf("MON(%s): mon_gettarg() failed on mon_ctqminit(). errcd = %d\n", WORD, err);
                return -1;
            }
            if (!klivslprok(c.slpr, c.unit)) {
                log_printf("MON(%s): klivslprok() failed on mon_ctqminit(), group = %s, unitid = %d, Serial# = %d, LDEV# = "
                           "%d, SLPR# = %d.\n",
                           WORD, g->name, c.unit, c.serial, c.ldev, c.slpr);
                return -1;
            }
            ctqm_dev_t dev{};
            try {
                memcpy(dev.ctx, &c, PPRC_PARAM_LEN);
                g->devs.push_back(dev);
            } catch (const std::bad_alloc &) {
                evlog_report(EVL_ERROR,
                             "[KLIVM_006] KLIVM memory(CTQM) allocation failed (size is %d). Lookup KLIVM startup log %s for "
                             "details.\n",
                             SZ_CTQM_DEV, get_klivm_logfile());
                log_printf("MON(%s): malloc() failed for mon_ctqminit(). size = %d\n", WORD, SZ_CTQM_DEV);
                return -1;
            }
            count++;
            // Cleared so that the next target does not inherit fields from this one.
            c = pprc_cmd_t{};
        }
        if (count < 2 || g->ctqm_interval <= 0) {
            log_printf("MON(%s):WARNING : This group(%s) is ignored for KLIVM_CTQM because of 'unit = %d OR interval = %d'.\n",
                       WORD, g->name, count, g->ctqm_interval);
            g->ctqm_mode = 0;
            g->devs.clear();
            continue;
        }
        // The level sits in the upper byte: 0x0F00 is 15, so 0x0E12 is refused and logged as 14.
        if (g->version < CTQM_MIN_LEVEL) {
            log_printf("MON(%s): This group(%s) for KLIVM_CTQM should not be used on this RAID(type = %d,mver = %d).\n", WORD,
                       g->name, g->raidtype, g->version >> 8);
            return -1;
        }
        reset_markers(g);
        g->suspend_sent = 0;
        // The first pass comes one interval after setup. Intervals count in units of 10 ms, as the
        // trace below shows: 100 is reported as 1000 ms.
        tm_timeout(g, mon_ctqmexe, (unsigned)g->ctqm_interval, &g->timer);
        if (dg_tracing())
            dg_trace(1, 40, TRC_END, "[MON_CTQMINI(%s)] : Started '%s' group with '%s' as thread for CTQM at %d(ms).\n", WORD,
                     g->name, g->ctqm_mode == 1 ? "RUN" : "FRZ/RUN", g->ctqm_interval * 10);
    }
    return 0;
}
