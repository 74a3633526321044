// The configuration engine's process-wide state and its messages.
#include "config/base/cfgstate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/ctlmain.h"

namespace {
ppcfgreq_t g_cfg_req;
}  // namespace
ppcfgreq_t &cfg_req() { return g_cfg_req; }

namespace {
int32_t g_parse_rc;
int32_t g_cmd_given;
// Unlike the two values above, this and the login mark are not reset by cfg_line_start, so they
// carry over to the next command line until set again.
int32_t g_warn_banner = 1;
int32_t g_login_seen;
}  // namespace

int32_t cfg_parse_rc() { return g_parse_rc; }
int32_t cfg_cmd_given() { return g_cmd_given; }
void cfg_set_cmd_given() { g_cmd_given = 1; }
int32_t warn_banner_on() { return g_warn_banner; }
void cfg_set_warn_banner(int32_t on) { g_warn_banner = on; }
int32_t login_option_seen() { return g_login_seen; }
void cfg_set_login_option_seen(int32_t seen) { g_login_seen = seen; }

void cfg_line_start() {
    g_parse_rc = 0;
    g_cmd_given = 0;
}

void cfg_say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
}

void cfg_keep(int rc) {
    // The first nonzero code wins: -1 followed by -2 leaves -1, and keeping 0 has no effect.
    if (g_parse_rc == 0) g_parse_rc = rc;
}

void cfg_fail(int rc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The message goes out even when an earlier error already holds the line's result.
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    cfg_keep(rc);
}

int check_hex_text(const char *text, int n) {
    // The tests run left to right and stop at a terminator, so a short text is not read past its
    // end. Only a lowercase x passes.
    if (!text || text[0] != '0' || text[1] != 'x' || !text[2]) return 0;
    size_t digits = strlen(text + 2);
    // Two digits make a byte, so n = 8 admits up to 16 digits.
    if (n > 0 && digits > (size_t)(2 * n)) return 0;
    for (const char *p = text + 2; *p; p++)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F'))) return 0;
    return 1;
}

int check_dec_text(const char *text) {
    // A null text passes like an empty one; a sign or a blank fails.
    for (const char *p = text; p && *p; p++)
        if (*p < '0' || *p > '9') return 0;
    return 1;
}
