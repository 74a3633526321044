// Display text form and name tables.
#include "display/clifmt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pairstat.h"

namespace {
int g_cli_mode;
}  // namespace

void dsp_set_cli_mode(int on) { g_cli_mode = on; }
int dsp_cli_mode() { return g_cli_mode; }

namespace {

char cli_buf[1024];

// Outside the -CLI form the caller's own pointer comes back, so the result may be either that text
// or cli_buf. Text beyond 1023 characters is cut to leave room for the terminator. The neighbours
// prev and next are read from the source text, so replacements already made do not change later
// tests.
const char *rewrite(const char *text, bool slash) {
    if (!g_cli_mode) return text;
    size_t n = strnlen(text, sizeof cli_buf - 1);
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        char prev = i > 0 ? text[i - 1] : '\0';
        char next = i + 1 < n ? text[i + 1] : '\0';
        char out = c;
        switch (c) {
        case ',':
        case '(':
        case ')':
            out = ' ';
            break;
        case '.':
            // A point between 'l' and 'T' stays, so "Vol.Type" remains one word.
            if (!(prev == 'l' && next == 'T')) out = ' ';
            break;
        case '/':
            if (slash) out = ' ';
            break;
        case '-':
            // A run of dashes keeps only its last one; "%d-%d" splits in two.
            if (prev == '-') cli_buf[i - 1] = ' ';
            // Only a dash between two conversions is blanked: in "%-5s" prev is '%', so the
            // left-justify flag survives. A run such as "---" ends as two blanks and one dash.
            if (prev == 'd' && next == '%') out = ' ';
            break;
        default:
            break;
        }
        cli_buf[i] = out;
    }
    cli_buf[n] = '\0';
    return cli_buf;
}

}  // namespace

const char *cli_fmt(const char *text) { return rewrite(text, false); }
const char *cli_fmt_slash(const char *text) { return rewrite(text, true); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void cli_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(cli_fmt(fmt), ap);
    va_end(ap);
}

void cli_printf_slash(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(cli_fmt_slash(fmt), ap);
    va_end(ap);
}
#pragma GCC diagnostic pop

// A single character has no neighbours to test, so '.' is blanked without the "l.T" exception, '-'
// is kept, and '/' is blanked as in cli_fmt_slash.
char cli_chr(char ch) {
    if (!g_cli_mode) return ch;
    switch (ch) {
    case '(':
    case ')':
    case ',':
    case '.':
    case '/':
        return ' ';
    default:
        return ch;
    }
}

const char *vol_attr_name(int attr) {
    static const char *const names[] = {"P-VOL", "S-VOL", "SMPL"};
    return attr >= 0 && attr < 3 ? names[attr] : "-----";
}

const char *fence_name(int fence, int ctg_flags) {
    static const char *const names[] = {"NEVER ", "STATUS", "DATA  ", "ERROR ", "ASYNC "};
    if (ctg_flags & 0x80) return names[4];
    return fence >= 0 && fence < 5 ? names[fence] : "------";
}

