// Handlers of the last error and of the asynchronous request status.
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/clock.h"
#include "platform/excodes.h"
#include "requests/cfgframe.h"
#include "requests/lasterr.h"

namespace {

// Prints the array's last error or the outcome of an asynchronous request as a header and one row,
// and clears the last error on a set. Both queries go through wait_done, which rereads and decodes
// the reply, and then pick the ID to show from the error code bytes and the flags. They return a
// negative code on failure, 0 when there is no error to show and 1 when one was printed.
constexpr int64_t POLL_MS = 200;
constexpr uint8_t ECODE_HI = 0xF5, ECODE_ID = 0x37, ECODE_HIGH_ID = 0x07;
constexpr uint8_t FLAG_ALT_ID = 0x40, FLAG_HIGH_ID = 0x80;

// Reads until the array no longer reports the request running, every 200
// ms within the record's budget (10 ms units on the monotonic clock; 0 one
// read); -23 when it still runs.
int wait_done(cfg_cmdblk_t *cb, const char *prog, bool by_id, lasterr_t *le) {
    const ppcfgreq_t *r = cb->req;
    const int64_t start = clk_mono_ms();
    for (;;) {
        int rc = req_get_usr_auth_getlasterr(cb, prog);
        if (rc < 0) return rc;
        lasterr_decode(cb->reply, by_id, le);
        if (r->time_out == 0 || !le->running) break;
        clk_sleep_ms(POLL_MS);
        // The elapsed time is cut to whole 10 ms units and must exceed the budget: with time_out
        // 100, 1000 ms still allows another read and 1010 ms ends the loop. The state judged below
        // is then that of the last read, before the sleep.
        if ((clk_mono_ms() - start) / 10 > r->time_out) break;
    }
    return le->running ? EX_EWSTOT : 0;
}

bool ecode(const lasterr_t &le, uint8_t lo) { return le.ecode[0] == ECODE_HI && le.ecode[1] == lo; }

int login_handle(const ppcfgreq_t *r) {
    const usr_auth_t *a = cfg_unit_auth(r);
    return a ? a->handle : 0;
}

}  // namespace

int cfg_qry_ssb(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    lasterr_t le;
    int rc = wait_done(&cb, prog, false, &le);
    if (rc < 0) return rc;
    const bool by_id = cfg_has(*r, pg1_key) && r->pkey == CFG_KEY_ID;
    cfg_out(by_id ? "HANDLE   SSB1    SSB2    ERR_CNT        Serial#     ID  Description\n"
                  : "HANDLE   SSB1    SSB2    ERR_CNT        Serial#     Description\n");
    if (le.err_count == 0) {
        cfg_out("%04x        -       - %10d %14d", login_handle(r), 0, cb.ans_serial);
        cfg_out(by_id ? "      -  -\n" : "     -\n");
        return 0;
    }
    cfg_out("%04x     %04x    %04x %10d %14d", login_handle(r), le.ssb1, le.ssb2, (int)le.err_count, cb.ans_serial);
    if (by_id) {
        bool present = le.has_id;
        int id = le.id;
        // With this code and flag the alternative ID replaces the decoded one and is shown even if
        // has_id is false; otherwise has_id alone decides.
        if (ecode(le, ECODE_ID) && (le.flags & FLAG_ALT_ID)) {
            present = true;
            id = le.alt_id;
        }
        if (present) cfg_out(cfg_hex(r) ? "  %5x  " : "  %5d  ", id);
        else cfg_out("      -  ");
    } else {
        cfg_out("     ");
    }
    cfg_out("%s\n", le.has_text ? le.text : "-");
    return 1;
}

int cfg_qry_ssb_by_request_id(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    lasterr_t le;
    int rc = wait_done(&cb, prog, true, &le);
    if (rc < 0) return rc;
    cfg_out("REQID    R SSB1    SSB2    Serial#      ID  Description\n");
    int result = 0;
    // One nonzero code is enough to count as an error and to make the result 1.
    if (le.ssb1 || le.ssb2) {
        const char kind = le.kind == 1 ? 'O' : le.kind == 0 ? 'T' : '-';
        cfg_out("%08x %c %04x    %04x %10d ", (unsigned)r->request_id, kind, le.ssb1, le.ssb2, cb.ans_serial);
        result = 1;
    } else {
        cfg_out("%08x -    -       - %10d ", (unsigned)r->request_id, cb.ans_serial);
    }
    bool present = le.has_id;
    int id = le.id;
    // Stricter than the last-error view: for these two codes a missing flag hides the ID, even
    // when has_id is set.
    if (ecode(le, ECODE_ID)) {
        if (le.flags & FLAG_ALT_ID) id = le.alt_id;
        else present = false;
    } else if (ecode(le, ECODE_HIGH_ID)) {
        // The ID sits above the low byte here, so 0x1200 is shown as 0x12, or 18 in decimal.
        if (le.flags & FLAG_HIGH_ID) id = le.id >> 8;
        else present = false;
    }
    if (present) cfg_out(cfg_hex(r) ? "%7x  " : "%7d  ", id);
    else cfg_out("      -   ");
    cfg_out("%s\n", le.has_text ? le.text : "-");
    return result;
}

int cfg_set_ssb(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block cb(r);
    return req_set_usr_auth_clrlasterr(&cb, prog);
}
