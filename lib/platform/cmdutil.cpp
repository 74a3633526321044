// Command-line utilities.
#include "platform/cmdutil.h"

#include "platform/clock.h"
#include "platform/outend.h"
#include "platform/promptmark.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const char *skip_h(const char *t) { return (t[0] == 'h' && t[1]) ? t + 1 : t; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Splits a line at blanks and tabs.
std::vector<std::string> words_of(const char *line) {
    std::vector<std::string> w;
    std::string cur;
    for (const char *p = line ? line : ""; *p; p++) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            if (!cur.empty()) w.push_back(cur), cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

logdir_source_t g_logdir_source = nullptr;

}  // namespace

namespace {

// parse_int with the verdict apart from the value.
bool int_of(const char *text, int base, int *out) {
    *out = -1;
    if (!text) return false;
    const char *t = skip_h(text);
    char *end = nullptr;
    errno = 0;
    long v = strtol(t, &end, base);
    if (!end || *end) return false;
    // A number beyond int saturates as a 32-bit strtol would, never wraps
    // into an unrelated small value.
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    return true;
}

}  // namespace

int parse_int(const char *text, int base) {
    int v;
    int_of(text, base, &v);
    return v;
}

int num_base(const char *text) {
    const char *p = text ? skip_h(text) : "";
    if (*p == '+' || *p == '-') p++;
    return (p[0] == '0' && p[1] >= '0' && p[1] <= '9') ? 10 : 0;
}

int parse_num(const char *text) { return parse_int(text, num_base(text)); }

bool parse_num_ok(const char *text, int *out) { return int_of(text, num_base(text), out); }

unsigned parse_uint(const char *text, int base) {
    if (!text) return (unsigned)-1;
    const char *t = skip_h(text);
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(t, &end, base);
    if (!end || *end) return (unsigned)-1;
    // Saturates beyond 32 bits like a 32-bit strtoul; "-n" wraps as it does.
    const char *s = t;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') s++;
    unsigned long mag = (*s == '-') ? 0UL - v : v;
    if (errno == ERANGE || mag > UINT_MAX) return UINT_MAX;
    return (unsigned)v;
}

int64_t parse_int64(const char *text, int base) {
    if (!text) return -1;
    const char *t = text;
    bool hex = base == 16;
    if (base == 0 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) hex = true;
    if (hex) {
        if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t += 2;
        size_t n = strlen(t);
        // More than 16 digits cannot be held in 64 bits.
        if (n == 0 || n > 16) return -1;
        for (size_t i = 0; i < n; i++)
            if (!is_hex(t[i])) return -1;
        return (int64_t)strtoull(t, nullptr, 16);
    }
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(t, &end, 10);
    // An overflowing text would come back clamped: refused like any bad text.
    if (!end || end == t || *end || errno == EINVAL || errno == ERANGE) return -1;
    return (int64_t)v;
}

int64_t parse_int64_checked(const char *text, int base) {
    int64_t v = parse_int64(text, base);
    if (v == 0 && parse_int(text, 0) != 0) return -1;
    return v;
}

int parse_int_to_dash(const char *text, int base) {
    if (!text || !text[0] || text[0] == '-') return 0;
    const char *dash = strchr(text, '-');
    std::string head = dash ? std::string(text, (size_t)(dash - text)) : std::string(text);
    return parse_int(head.c_str(), base);
}

int parse_capacity(const char *text, int64_t *out, int scale) {
    if (!out) return 0;
    *out = -1;
    if (!text || !text[0]) return 0;
    std::string s(text);
    int64_t mul = 0;
    switch (s.back()) {
    case 'K': case 'k': mul = 1; break;
    case 'M': case 'm': mul = 1024; break;
    case 'G': case 'g': mul = 1024 * 1024; break;
    case 'T': case 't': mul = 1024LL * 1024 * 1024; break;
    default: break;
    }
    if (mul) s.pop_back();
    if (s.empty()) return 0;
    bool hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (!hex)
        for (char c : s)
            if (c < '0' || c > '9') return 0;
    int64_t v = parse_int64(s.c_str(), hex ? 16 : 10);
    if (v < 0) return 0;
    if (mul) {
        int64_t r;
        // A product that does not fit is a bad text, not a wrapped number.
        if (__builtin_mul_overflow(v, (int64_t)scale, &r) || __builtin_mul_overflow(r, mul, &r) || r < 0)
            return 0;
        v = r;
    }
    *out = v;
    return 0;
}

int ebcdic12_decode(const uint8_t *bytes) {
    if (!bytes) return -1;
    // Every command asks again for the serial of the unit it goes to: the
    // last one decoded is kept.
    struct last_t {
        uint8_t bytes[EBCDIC12_LEN];
        size_t n;
        int value;
    };
    static thread_local last_t last{{}, EBCDIC12_LEN + 1, 0};
    size_t n = 0;   // the digits end at a NUL or after twelve
    while (n < EBCDIC12_LEN && bytes[n]) n++;
    if (n == last.n && memcmp(last.bytes, bytes, n) == 0) return last.value;
    int64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (bytes[i] < 0xF0 || bytes[i] > 0xF9) return -1;
        v = v * 10 + ((bytes[i] & 0x3F) - '0');
    }
    // Twelve digits can exceed the int result: refused rather than wrapped.
    const int value = v > INT_MAX ? -1 : (int)v;
    memcpy(last.bytes, bytes, n);
    last.n = n;
    last.value = value;
    return value;
}

int ebcdic12_encode_to(uint8_t *dest, int32_t number) {
    char text[16];
    snprintf(text, sizeof text, "%012d", number);
    for (int i = 0; i < 12; i++) dest[i] = (uint8_t)((unsigned char)text[i] | 0xC0);
    return 12;
}

const uint8_t *ebcdic12_encode(int32_t number) {
    static uint8_t buf[13];
    ebcdic12_encode_to(buf, number);
    buf[EBCDIC12_LEN] = 0;
    return buf;
}

const char *mu_text(int mu) {
    static char buf[16];
    if (mu < 64)
        snprintf(buf, sizeof buf, "%d", mu);
    else if (mu == 64)
        snprintf(buf, sizeof buf, "-");
    else if (mu <= 67)
        snprintf(buf, sizeof buf, "h%d", mu - 64);
    else
        snprintf(buf, sizeof buf, "?");
    return buf;
}

int con_echo(int off) {
    if (!isatty(STDIN_FILENO)) return 0;
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) != 0) return 0;
    if (off == 1)
        t.c_lflag &= ~(tcflag_t)ECHO;
    else
        t.c_lflag |= ECHO;
    return tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0 ? 1 : 0;
}

namespace {

bool g_prompt_marked = false;

}  // namespace

void prompt_mark_on() { g_prompt_marked = true; }

void prompt_printf(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The mark and its prompt leave in one write, after everything before.
    out_flush();
    if (g_prompt_marked) fputc(PROMPT_MARK, stdout);
    fputs(text, stdout);
    out_flush();
}

namespace {

// The terminal as it was before a password prompt turned its echo off, and
// the handlers of the signals that end a process, so that a signal during
// the prompt gives the terminal back its echo before the process ends.
struct termios g_saved_term;
volatile sig_atomic_t g_term_saved = 0;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_old_actions[sizeof kEndSignals / sizeof kEndSignals[0]];

void restore_echo_on_signal(int sig) {
    if (g_term_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_term);
    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; i++)
        if (kEndSignals[i] == sig) sigaction(sig, &g_old_actions[i], nullptr);
    raise(sig);
}

}  // namespace

int get_password(const char *prompt, char *dest, int size, bool *too_long) {
    if (too_long) *too_long = false;
    prompt_printf("%s", prompt ? prompt : "");
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_term) == 0;
    if (tty) {
        g_term_saved = 1;
        struct sigaction sa {};
        sa.sa_handler = restore_echo_on_signal;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; i++)
            sigaction(kEndSignals[i], &sa, &g_old_actions[i]);
        con_echo(1);
    }
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&line, &cap, stdin);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_term);
        g_term_saved = 0;
        for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; i++)
            sigaction(kEndSignals[i], &g_old_actions[i], nullptr);
    }
    // A signal that ended the read ends an attached command here, with the
    // terminal given back.
    clk_stop_check();
    fputs("\n", stdout);
    out_flush();
    int ok = 0;
    if (n > 0) {
        std::vector<std::string> w = words_of(line);
        if (w.size() == 1 && dest && size > 0 && w[0].size() < (size_t)size) {
            memcpy(dest, w[0].c_str(), w[0].size() + 1);
            ok = 1;
        } else if (w.size() == 1 && too_long) {
            *too_long = true;
        }
        for (std::string &s : w) s.assign(s.size(), '\0');
    }
    // The typed secret does not stay behind in freed memory.
    if (line) explicit_bzero(line, cap);
    free(line);
    return ok;
}

int get_password_gui(const char *, char *, int) { return 0; }

void set_mgr_logdir_source(logdir_source_t fn) { g_logdir_source = fn; }

const char *get_mgr_logroot() {
    static char root[256];
    const char *dir = g_logdir_source ? g_logdir_source() : nullptr;
    snprintf(root, sizeof root, "%s", dir ? dir : "");
    char *cut = nullptr;
    for (char *p = root; *p; p++)
        if (*p == '\\' || *p == '/') cut = p;
    if (cut) *cut = '\0';
    return root;
}

int qrytest_words(const char *const *words, int count, int positive, const char *line) {
    std::vector<std::string> w = words_of(line);
    for (int k = 0; k < count; k++) {
        if (!words || !words[k]) continue;
        for (const std::string &x : w)
            if (x == words[k]) return positive ? 1 : 0;
    }
    return positive ? 0 : 1;
}

int text_differs(const char *a, const char *b) { return strcmp(a, b) != 0 ? 1 : 0; }
int text_differs_n(const char *a, const char *b, int n) {
    return n > 0 && strncmp(a, b, (size_t)n) != 0 ? 1 : 0;
}
