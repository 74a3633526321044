// The activity report of arrstat: at a fixed interval it reads three I/O
// counters of every requested volume through the manager, turns the
// difference of two samples into IOPS, cache hit and write ratios, and
// prints one time-stamped report per interval. Nothing is allocated while
// it reports.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "access/portname.h"
#include "access/usrauth.h"
#include "commands/activity/pfmopt.h"
#include "commands/events/evtopt.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/clock.h"
#include "platform/dbgpkg.h"
#include "platform/hooks.h"
#include "platform/outend.h"
#include "platform/procinfo.h"
#include "requests/arrlogin.h"

namespace {

constexpr int HEADER_EVERY = 20;
constexpr int WAIT_STEP_TICKS = 10;   // 100 ms: an interrupt is seen within it

volatile sig_atomic_t *g_stop;   // the stop flag of the running report

// The four layouts: local copy (with the MU#) or remote copy, with or
// without the DEVICE column.
struct layout_t {
    const char *header, *data, *data_svol, *bad, *dash;
};
const layout_t LAYOUTS[2][2] = {
    {{"TIME[%2d] PORT     T   L VOL    STATUS    IOPS    HIT(%%)     W(%%)    IOCNT\n",
      "%-14s %-6s %-6s %7.1f    %5.1f    %5.1f %9d\n", nullptr, "%-14s *** Can't report activity on this Vol. ***\n",
      "-        -   - -      -            -        -        -         -\n"},
     {"TIME[%2d] PORT     T   L VOL   STATUS   IOPS  HIT(%%)   W(%%)   IOCNT DEVICE\n",
      "%-14s %-6s%-6s%7.1f  %5.1f  %5.1f%9d %s\n", nullptr, "%-14s *** Can't report activity on this Vol. *** %s\n",
      "-        -   - -     -           -      -      -        - -\n"}},
    {{"TIME[%2d] PORT     T   L   VOL    STATUS    IOPS    HIT(%%)     W(%%)    IOCNT\n",
      "%-14s-%1d %-6s %-6s %7.1f    %5.1f    %5.1f %9d\n", "%-14s   %-6s %-6s %7.1f    %5.1f    %5.1f %9d\n",
      "%-14s   *** Can't report activity on this Vol. ***\n",
      "-        -   -   -      -            -        -        -         -\n"},
     {"TIME[%2d] PORT     T   L   VOL   STATUS   IOPS  HIT(%%)   W(%%)   IOCNT DEVICE\n",
      "%-14s-%1d %-6s%-6s%7.1f  %5.1f  %5.1f%9d %s\n", "%-14s   %-6s%-6s%7.1f  %5.1f  %5.1f%9d %s\n",
      "%-14s   *** Can't report activity on this Vol. *** %s\n",
      "-        -   -   -     -           -      -      -        - -\n"}},
};

constexpr char INDENT[] = "         ";

const char *vol_word(int attr) { return attr == 1 ? "SMPL" : attr == 2 ? "P-VOL" : "S-VOL"; }

int read_counters(pfm_entry_t &e, const pfmopt_t &opt) {
    rdevt_block_t b{};
    pfm_counter_request(e, &b);
    const int rc = cm_sndrcv(&b, 0, L_RDEVT, RDEVT_SIZE, &b);
    if (rc != 0) return rc;
    return pfm_take_reply(e, b, opt);
}

int take_sample(pfm_report_t &r, const pfmopt_t &opt) {
    pfm_sample_t *cur = r.samples[r.sample_no % 2];
    // One monotonic stamp for the sample, as its wait ended: the time its
    // reads take does not bend the elapsed time.
    const int64_t stamp = clk_mono_ms();
    int rc = 0;
    bool link_down = false;
    for (int i = 0; i < r.entry_count; ++i) {
        pfm_sample_t &s = cur[i];
        if (link_down) {
            s.status = rc = -1;
        } else {
            pfm_entry_t &e = r.entries[i];
            rc = read_counters(e, opt);
            if (rc == 0) {
                s.status = 1;
                s.read_count = e.read_count;
                s.write_count = e.write_count;
                s.hit_count = e.hit_count;
            } else {
                s.status = rc;
                link_down = rc == -1;
            }
        }
        osd_gettimeofday(&s.sec, &s.usec);
        s.mono_ms = stamp;
    }
    return rc;
}

// Waits until the deadline on the monotonic clock, in steps of 100 ms so
// that a stop is seen at once.
void wait_until(const pfm_report_t &r, int64_t deadline) {
    for (;;) {
        if (r.stop) return;
        const int64_t left = deadline - clk_mono_ms();
        if (left <= 0) return;
        const int64_t step = (int64_t)WAIT_STEP_TICKS * TM_TICK_MS;
        tm_sleep((int)((left < step ? left : step) + TM_TICK_MS - 1) / TM_TICK_MS);
    }
}

// The formats are the rows of LAYOUTS above, fixed texts of this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void print_report(const pfm_report_t &r, const pfmopt_t &opt, int header, int report_no) {
    const layout_t &l = LAYOUTS[opt.copy_mode & 1][r.dev_column ? 1 : 0];
    const bool local = opt.copy_mode & 1;
    if (header == 1) printf(l.header, r.interval);
    const pfm_sample_t *cur = r.samples[r.sample_no % 2];
    const pfm_sample_t *prev = r.samples[(r.sample_no + 1) % 2];
    (void)report_no;
    time_t tt = (time_t)(r.entry_count > 0 ? cur[0].sec : 0);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    printf("%02d:%02d:%02d ", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    bool printed = false;
    for (int i = 0; i < r.entry_count; ++i) {
        const pfm_entry_t &e = r.entries[i];
        const char *pn = portno_to_name(e.port, e.unit);
        char addr[48];
        snprintf(addr, sizeof addr, "%-7s %2d %3d", pn ? pn : "?", e.target, e.lun);
        const char *dev = e.raw_device[0] ? e.device_text : "-";
        const bool bad = cur[i].status < 1 || prev[i].status < 1;
        if (!bad && e.io_count == 0) continue;
        if (printed) fputs(INDENT, stdout);
        printed = true;
        if (bad) {
            printf(l.bad, addr, dev);
            continue;
        }
        const char *status = e.attr == 1 ? "  -  " : evt_status_name(e.status_bit);
        if (local && e.attr == 3)
            printf(l.data_svol, addr, vol_word(e.attr), status, e.iops, e.hit_pct, e.write_pct, e.io_count, dev);
        else if (local)
            printf(l.data, addr, e.mun, vol_word(e.attr), status, e.iops, e.hit_pct, e.write_pct, e.io_count, dev);
        else
            printf(l.data, addr, vol_word(e.attr), status, e.iops, e.hit_pct, e.write_pct, e.io_count, dev);
    }
    if (!printed) fputs(l.dash, stdout);
    out_flush();
}
#pragma GCC diagnostic pop

}  // namespace

void pfm_counter_request(const pfm_entry_t &e, rdevt_block_t *b) {
    *b = rdevt_block_t{};
    uint8_t *raw = reinterpret_cast<uint8_t *>(b);
    if (e.addr_set) {
        memcpy(raw + RDEVT_CTX_OFF, e.addr, PFM_ADDR_LEN);
    } else {
        b->port = e.port;
        b->target = e.target;
        b->lun = e.lun;
        b->mun = e.mun;
        b->ldev = e.resv;
        b->copy_kind = e.copy_mode;
        b->unit = e.unit;
    }
    b->opcode = EVT_STATDV;
    const int t = dg_get_fctbl();
    b->fctbl = t < 0 ? 1 : t;
}

int pfm_take_reply(pfm_entry_t &e, const rdevt_block_t &b, const pfmopt_t &opt) {
    if (evt_rsrc_checked() && opt.auth) {
        const int rc = evt_rsrc_verdict(usr_auth_rgmap, opt.auth, b.unit, b.rsrc);
        if (rc != 0) return rc;
    }
    memcpy(e.addr, reinterpret_cast<const uint8_t *>(&b) + RDEVT_CTX_OFF, PFM_ADDR_LEN);
    e.addr_set = true;
    e.attr = (uint8_t)rdevt_attr(&b);
    e.status_bit = (uint8_t)rdevt_status(&b);
    e.read_count = rdevt_statword(&b, 0);
    e.write_count = rdevt_statword(&b, 1);
    e.hit_count = rdevt_statword(&b, 2);
    return 0;
}

void pfm_compute(pfm_report_t *rep) {
    pfm_report_t &r = *rep;
    const pfm_sample_t *cur = r.samples[r.sample_no % 2];
    const pfm_sample_t *prev = r.samples[(r.sample_no + 1) % 2];
    for (int i = 0; i < r.entry_count; ++i) {
        pfm_entry_t &e = r.entries[i];
        e.elapsed_ms = (double)(cur[i].mono_ms - prev[i].mono_ms);
        if (cur[i].status == 1 && prev[i].status == 1) {
            // Unsigned differences: a counter that wrapped still gives its delta.
            e.read_count = cur[i].read_count - prev[i].read_count;
            e.write_count = cur[i].write_count - prev[i].write_count;
            e.hit_count = cur[i].hit_count - prev[i].hit_count;
            e.io_count = (int32_t)(e.read_count + e.write_count);
        } else {
            e.read_count = e.write_count = e.hit_count = 0;
            e.io_count = 0;
        }
        const double io = (double)(uint32_t)e.io_count;
        if (e.io_count == 0 || e.elapsed_ms <= 0) {
            e.iops = 0;
        } else {
            e.iops = io * 1000.0 / e.elapsed_ms;
        }
        e.read_pct = e.io_count ? e.read_count / io * 100 : 0;
        e.write_pct = e.io_count ? e.write_count / io * 100 : 0;
        e.hit_pct = e.read_count ? (double)e.hit_count / e.read_count * 100 : 0;
    }
}

void pfm_sighook(int sig) {
    const int saved = errno;
    if (sig == SIGINT) {
        if (g_stop) *g_stop = 1;
    } else {
        cm_sigcatch(sig);
    }
    errno = saved;
}

int pfm_report_loop(const char *, pfm_report_t *rep, const pfmopt_t *opt) {
    pfm_report_t &r = *rep;
    g_stop = &r.stop;
    r.sample_no = 0;
    take_sample(r, *opt);
    r.sample_no = 1;
    const int64_t wait_ms = (int64_t)r.interval * (r.unit == 2 ? 60 : 1) * 1000;
    // Each report is due one interval after the one before, on the monotonic
    // clock, so that the time a sample takes does not add up.
    int64_t due = r.samples[0][r.entry_count > 0 ? r.entry_count - 1 : 0].mono_ms;
    if (r.entry_count == 0) due = clk_mono_ms();
    int header = 1;
    for (int n = 1; !r.stop && (r.count < 0 || n <= r.count); ++n) {
        due += wait_ms;
        wait_until(r, due);
        const int64_t now = clk_mono_ms();
        if (now > due + wait_ms) due = now;   // fell behind by more than an interval: start anew
        if (take_sample(r, *opt) == -1) r.stop = 1;
        pfm_compute(&r);
        print_report(r, *opt, header, n);
        r.sample_no++;
        header = header == HEADER_EVERY ? 1 : header + 1;
    }
    g_stop = nullptr;
    // The last two samples, or the first alone when no report was due.
    const pfm_sample_t *a = r.samples[0], *b = r.samples[r.sample_no > 1 ? 1 : 0];
    for (int i = 0; i < r.entry_count; ++i) {
        if (a[i].status < 1) return a[i].status;
        if (b[i].status < 1) return b[i].status;
    }
    return 0;
}
