// The processor statistics: the busy counters of a group of
// microprocessors, raw, or as the differences over a measured period (the
// run of host commands of -pname, a wait of -ptime, or both, repeated while
// -ptime is given) in milliseconds or in percent of the elapsed time.
#include <cstdint>
#include <cstdio>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/stat.h"
#include "platform/clock.h"
#include "platform/outend.h"
#include "platform/sklivmp.h"
#include "requests/unitreq.h"

namespace {

// Reads the busy counters of up to eight microprocessors and prints them raw or as the change
// between two readings. A first reading of each processor is the baseline; every pass then runs
// the command, sleeps, or does both, reads again, subtracts, and keeps the new reading as the next
// baseline. Counter 0 is the elapsed time, so its difference divides the others in the percent
// form.
constexpr int MP_MAX = 8, MP_DEFAULT = 4;
constexpr int TICK_MS = 10;

}  // namespace

// Widened to 64 bits because the product with 96 can exceed 32. Fractions are dropped: 1000000
// gives 960 ms, 1041 gives 0 and 1042 gives 1.
int64_t mp_ticks_to_ms(uint32_t v) { return (int64_t)((uint64_t)v * 96 / 100 / 1000); }

// A dash means a count of exactly 0; a small nonzero count, such as 500, prints as 0.
const char *mp_ms_text(uint32_t v, char *buf, size_t n) {
    if (v == 0) snprintf(buf, n, "%10s", "-");
    else snprintf(buf, n, "%10d", (int)mp_ticks_to_ms(v));
    return buf;
}

const char *mp_percent_text(uint32_t v, uint32_t e, char *buf, size_t n) {
    if (v == 0 || e == 0) snprintf(buf, n, "%3s", "-");
    else snprintf(buf, n, "%3d", (int)(uint32_t)((uint64_t)v * 100 / e));
    return buf;
}

int cfg_qry_stat(const char *prog, ppcfgreq_t *r) {
    // The cap keeps p inside the MP_MAX rows of prev.
    const int n = r->mp_count == 0 ? MP_DEFAULT : (r->mp_count > MP_MAX ? MP_MAX : r->mp_count);
    const int f = r->mp_first;
    const cfg_code_t v = r->cmd_code;
    cfg_block cb(r);
    uint32_t prev[MP_MAX][MP_COUNTERS];
    int rc = 0;
    for (int p = 0; p < n; p++) {
        if ((rc = req_mp_busy(&cb, f, p, prog)) < 0) return rc;
        mp_busy_counters(cb.reply, prev[p]);
    }
    if (v == CFG_CC_QRY_STAT) {
        cfg_out("MP#   E-Time(us) B-Time(us)     OT(us)     OI(us)     OE(us)     MT(us)     ME(us)     BE(us)    Sys(us)\n");
        for (int p = 0; p < n; p++) {
            const uint32_t *c = prev[p];
            cfg_out("%3d   0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x\n", f + p, c[0], c[1], c[2], c[3],
                    c[4], c[5], c[6], c[7], c[8]);
        }
        return 0;
    }
    const bool percent = v == CFG_CC_QRY_STAT_CMD_PCT || v == CFG_CC_QRY_STAT_TIME_PCT;
    const bool timed = cfg_has(*r, pg1_time), named = cfg_has(*r, pg1_name);
    // Without a count the limit stays at -1, which is never decremented and so never ends the
    // loop. With -ptime, a count of 3 gives three passes and 0 gives one.
    int limit = cfg_has(*r, pg1_cnt) ? r->cnt : -1;
    for (int pass = 0;; pass++) {
        if (named) {
            // The operator's own command line, run by the shell; what this
            // command printed comes first.
            out_flush();
            // The first pass runs name; later ones run name2, or name again when name2 is empty.
            osd_system(pass > 0 && r->name2[0] ? r->name2 : r->name);
        }
        // time_out counts 10 ms units, so 300 sleeps for 3000 ms.
        if (timed) clk_sleep_ms((int64_t)r->time_out * TICK_MS);
        if (pass == 0)
            cfg_out(percent ? "MP#   E-Time(ms) B-Time(%%)     OT(%%)     OI(%%)     OE(%%)     MT(%%)     ME(%%)     BE(%%)    "
                              "Sys(%%)\n"
                            : "MP#   E-Time(ms) B-Time(ms)     OT(ms)     OI(ms)     OE(ms)     MT(ms)     ME(ms)     BE(ms)    "
                              "Sys(ms)\n");
        for (int p = 0; p < n; p++) {
            if ((rc = req_mp_busy(&cb, f, p, prog)) < 0) break;
            uint32_t now[MP_COUNTERS], d[MP_COUNTERS];
            mp_busy_counters(cb.reply, now);
            for (int k = 0; k < MP_COUNTERS; k++) {
                // Unsigned subtraction stays right across one wrap of the counter: from 0xFFFFFFF0
                // to 0x10 gives 0x20.
                d[k] = now[k] - prev[p][k];
                prev[p][k] = now[k];
            }
            char t[MP_COUNTERS][16];
            if (percent) {
                // Starts at 1 because counter 0 is the divisor and is printed from d[0]; t[0] is
                // left unset.
                for (int k = 1; k < MP_COUNTERS; k++) mp_percent_text(d[k], d[0], t[k], sizeof t[k]);
                cfg_out("%3d    %9d       %3s       %3s       %3s       %3s       %3s       %3s       %3s       %3s\n", f + p,
                        (int)mp_ticks_to_ms(d[0]), t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
            } else {
                for (int k = 1; k < MP_COUNTERS; k++) mp_ms_text(d[k], t[k], sizeof t[k]);
                cfg_out("%3d   %10d %10s %10s %10s %10s %10s %10s %10s %10s\n", f + p, (int)mp_ticks_to_ms(d[0]), t[1], t[2],
                        t[3], t[4], t[5], t[6], t[7], t[8]);
            }
        }
        if (limit > 0) limit--;
        if (!timed || limit == 0) break;
    }
    return rc;
}
