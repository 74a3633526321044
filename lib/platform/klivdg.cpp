// Log and trace output, and the identity and time services of the line prefix.
#include "platform/klivdg.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/errrec.h"
#include "platform/sklivmp.h"
#include "platform/version.h"

#include "platform/bfile.h"
#include "platform/sklivfl.h"

namespace {

enum Mark { M_LOG_PRIMARY, M_LOG_FILE, M_LOG_DEFAULT, M_TRC_PRIMARY, M_TRC_FILE, M_TRC_DEFAULT, M_COUNT };

struct OutState {
    log_hook_t log_primary = nullptr, trace_primary = nullptr;
    log_hook_t log_default = nullptr, trace_default = nullptr;
    bfile_t *log_file = nullptr;
    bfile_t *trace_file = nullptr;
    char trace_path[DG_PATH_MAX] = {};
    trace_ctl_t ctl{};
    bool marks[M_COUNT] = {};
    uint32_t seen_flags = 0;
    log_hook_t seen_hook = nullptr;
    uint16_t nesting = 0;
    bool flush_pending = false;
    const char *header = nullptr;
    const char *cmdline = nullptr;
    void (*fill_header)() = nullptr;   // writes the header text on first need
};

OutState g_out;
// Guards g_out and the files it routes to. Recursive: a hook or a failed
// write may log again from inside. Hooks run under it.
std::recursive_mutex g_mu;
using OutLock = std::lock_guard<std::recursive_mutex>;

bool header_pending() {
    if (g_out.fill_header) g_out.fill_header();
    return g_out.header && g_out.header[0] != '\0';
}

bool file_usable(const bfile_t *f) { return f && (f->flags & BF_OPEN) && f->fd.fd >= 0; }

int write_text(bfile_t *f, const char *text) { return bfile_write(f, text, (int)strlen(text)); }

// Calls a hook with the text, preceded by the pending header when this route
// has not had it yet; the route's mark is set when the hook took it.
int call_hook(log_hook_t hook, Mark mark, const char *text) {
    if (g_out.marks[mark] || !header_pending()) return hook(text);
    char buf[LOG_COMPOSE_MAX];
    snprintf(buf, sizeof buf, "%s%s%s", g_out.header, g_out.cmdline ? g_out.cmdline : "", text);
    int r = hook(buf);
    if (r != 0) g_out.marks[mark] = true;
    return r;
}

// Writes the pending header into a file route once, whatever the writes return.
// Returns false when a write failed; with `report` each failed write reports
// and clears the error record.
bool file_header(bfile_t *f, Mark mark, bool report) {
    if (g_out.marks[mark] || !header_pending()) return true;
    bool ok = true;
    for (const char *t : {g_out.header, g_out.cmdline}) {
        if (!t || write_text(f, t) >= 0) continue;
        ok = false;
        if (report) err_report_clear();
    }
    g_out.marks[mark] = true;
    return ok;
}

int print_stderr(const char *text) { return fprintf(stderr, "%s", text); }

// Formats into a line buffer at column `col`; an overlong text is cut and
// ends in a newline.
__attribute__((format(printf, 3, 0))) void format_at(char *buf, int col, const char *fmt, va_list ap) {
    int room = LOG_LINE_MAX - col;
    if (!fmt) {
        buf[col] = '\0';
        return;
    }
    int n = log_vformat(buf + col, room, fmt, ap);
    if (n < 0)
        buf[col] = '\0';  // a conversion error leaves the prefix alone
    else if (n >= room)
        buf[LOG_LINE_MAX - 2] = '\n';
}

// ---- the formatter's parts ----

// One conversion of a format: its text (with '*' for a width or precision
// taken from the arguments) and what it takes.
enum class Len { None, hh, h, l, ll, j, z, t, L };

struct Conv {
    char spec[32];   // "%" ... conversion character
    int stars = 0;   // '*' width and precision: that many int arguments first
    Len len = Len::None;
    char c = 0;      // the conversion character, 0 when the format ends inside it
    bool plain = false;   // no flags, width or precision
};

// Reads the conversion at p (just after its '%'); returns the character after it.
const char *parse_conv(const char *p, Conv &cv) {
    switch (*p) {   // most conversions are plain: their letter right after the '%'
    case 'd': case 'i': case 'u': case 'x': case 'X': case 's': case 'c':
        cv.c = *p;
        cv.plain = true;
        cv.spec[0] = '%';
        cv.spec[1] = *p;
        cv.spec[2] = '\0';
        return p + 1;
    default: break;
    }
    const char *start = p - 1;
    while (*p && strchr("-+ #0'I", *p)) p++;
    if (*p == '*') {
        cv.stars++;
        p++;
    } else {
        while (*p >= '0' && *p <= '9') p++;
    }
    if (*p == '.') {
        p++;
        if (*p == '*') {
            cv.stars++;
            p++;
        } else {
            while (*p >= '0' && *p <= '9') p++;
        }
    }
    cv.plain = p == start + 1;
    switch (*p) {
    case 'h': cv.len = p[1] == 'h' ? Len::hh : Len::h; p += p[1] == 'h' ? 2 : 1; break;
    case 'l': cv.len = p[1] == 'l' ? Len::ll : Len::l; p += p[1] == 'l' ? 2 : 1; break;
    case 'q': cv.len = Len::ll; p++; break;
    case 'j': cv.len = Len::j; p++; break;
    case 'z': cv.len = Len::z; p++; break;
    case 't': cv.len = Len::t; p++; break;
    case 'L': cv.len = Len::L; p++; break;
    default: break;
    }
    cv.c = *p;
    if (*p) p++;
    size_t n = (size_t)(p - start);
    if (n >= sizeof cv.spec || cv.c == 0) {
        cv.c = 0;
        return p;
    }
    memcpy(cv.spec, start, n);
    cv.spec[n] = '\0';
    return p;
}

// The format text comes from parse_conv, which took it from a format the
// compiler checked at the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// n bytes of text into dst as snprintf would put them: cut to fit room,
// always ended; the length it needed.
int put_text(char *dst, size_t room, const char *text, size_t n) {
    if (room > 0) {
        size_t k = n < room - 1 ? n : room - 1;
        memcpy(dst, text, k);
        dst[k] = '\0';
    }
    return (int)n;
}

// A plain integer conversion (d, i, u, x, X) without printf.
template <class T>
int put_int(char *dst, size_t room, char c, T v) {
    using U = std::make_unsigned_t<T>;
    U u = (U)v;
    bool neg = false;
    if constexpr (std::is_signed_v<T>) {
        neg = v < 0;
        if (neg) u = (U)(U(0) - u);
    }
    const char *digits = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[32];
    char *end = tmp + sizeof tmp, *q = end;
    if (c == 'x' || c == 'X') {   // each base by its own constant: no division by a variable
        do {
            *--q = digits[u % 16];
            u /= 16;
        } while (u);
    } else {
        do {
            *--q = digits[u % 10];
            u /= 10;
        } while (u);
    }
    if (neg) *--q = '-';
    return put_text(dst, room, q, (size_t)(end - q));
}

template <class T>
int put_one(char *dst, size_t room, const Conv &cv, const int *star, T v) {
    // The plain conversions of nearly every line go without printf.
    if constexpr (std::is_integral_v<T>) {
        if (cv.plain && cv.len != Len::hh && cv.len != Len::h &&
            (cv.c == 'd' || cv.c == 'i' || cv.c == 'u' || cv.c == 'x' || cv.c == 'X'))
            return put_int(dst, room, cv.c, v);
    }
    if constexpr (std::is_same_v<T, const char *>) {
        if (cv.plain && cv.c == 's' && cv.len == Len::None) {
            const char *text = v ? v : "(null)";
            return put_text(dst, room, text, strlen(text));
        }
    }
    switch (cv.stars) {
    case 0: return snprintf(dst, room, cv.spec, v);
    case 1: return snprintf(dst, room, cv.spec, star[0], v);
    default: return snprintf(dst, room, cv.spec, star[0], star[1], v);
    }
}

int put_none(char *dst, size_t room, const Conv &cv, const int *star) {
    switch (cv.stars) {
    case 0: return snprintf(dst, room, cv.spec, 0);   // "%m": no argument is read
    case 1: return snprintf(dst, room, cv.spec, star[0]);
    default: return snprintf(dst, room, cv.spec, star[0], star[1]);
    }
}
#pragma GCC diagnostic pop

// One conversion of the argument list into dst; what snprintf returns.
int put_conv(char *dst, size_t room, const Conv &cv, va_list &ap) {
    int star[2] = {0, 0};
    for (int i = 0; i < cv.stars; i++) star[i] = va_arg(ap, int);
    switch (cv.c) {
    case 'd':
    case 'i':
        switch (cv.len) {
        case Len::l: return put_one(dst, room, cv, star, va_arg(ap, long));
        case Len::ll: return put_one(dst, room, cv, star, va_arg(ap, long long));
        case Len::j: return put_one(dst, room, cv, star, va_arg(ap, intmax_t));
        case Len::z: return put_one(dst, room, cv, star, va_arg(ap, ssize_t));
        case Len::t: return put_one(dst, room, cv, star, va_arg(ap, ptrdiff_t));
        default: return put_one(dst, room, cv, star, va_arg(ap, int));
        }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        switch (cv.len) {
        case Len::l: return put_one(dst, room, cv, star, va_arg(ap, unsigned long));
        case Len::ll: return put_one(dst, room, cv, star, va_arg(ap, unsigned long long));
        case Len::j: return put_one(dst, room, cv, star, va_arg(ap, uintmax_t));
        case Len::z: return put_one(dst, room, cv, star, va_arg(ap, size_t));
        case Len::t: return put_one(dst, room, cv, star, va_arg(ap, ptrdiff_t));
        default: return put_one(dst, room, cv, star, va_arg(ap, unsigned));
        }
    case 'c':
        if (cv.len == Len::l) return put_one(dst, room, cv, star, va_arg(ap, wint_t));
        return put_one(dst, room, cv, star, va_arg(ap, int));
    case 's':
        if (cv.len == Len::l) return put_one(dst, room, cv, star, va_arg(ap, const wchar_t *));
        return put_one(dst, room, cv, star, va_arg(ap, const char *));
    case 'p': return put_one(dst, room, cv, star, va_arg(ap, void *));
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (cv.len == Len::L) return put_one(dst, room, cv, star, va_arg(ap, long double));
        return put_one(dst, room, cv, star, va_arg(ap, double));
    case 'n':
        (void)va_arg(ap, void *);   // counts are not handed out
        return 0;
    case 'm': return put_none(dst, room, cv, star);
    default: return -1;
    }
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Room for a text as printf writes it, before its escapes.
constexpr size_t RAW_MAX = LOG_LINE_MAX * 2;

// The text as printf writes it into raw (at most RAW_MAX - 1 bytes; *cut
// when it did not all fit) and its length in *len; with from_arg, which of
// its bytes came from a text or character argument. 0; -1 for a conversion
// it does not know; 1, without from_arg, at the first control character
// such an argument brings (the text is then of no use).
__attribute__((format(printf, 3, 0))) int format_raw(char *raw, bool *from_arg, const char *fmt, va_list ap,
                                                     size_t *len_out, bool *cut_out, int saved_errno) {
    size_t len = 0;
    bool cut = false;
    va_list args;
    va_copy(args, ap);
    for (const char *p = fmt; *p && !cut;) {
        if (*p != '%' || p[1] == '%') {
            // The format's own text up to its next conversion, in one piece.
            const size_t run = *p == '%' ? 1 : (size_t)(strchrnul(p, '%') - p);
            if (len + 1 >= RAW_MAX) {
                cut = true;
                break;
            }
            const size_t fits = run < RAW_MAX - 1 - len ? run : RAW_MAX - 1 - len;
            memcpy(raw + len, p, fits);
            if (from_arg) memset(from_arg + len, 0, fits);
            len += fits;
            if (fits < run) {
                cut = true;
                break;
            }
            p += (*p == '%') ? 2 : run;
            continue;
        }
        Conv cv;
        p = parse_conv(p + 1, cv);
        if (cv.c == 0) break;   // the format ends inside a conversion
        errno = saved_errno;
        const size_t room = RAW_MAX - len;
        int n = put_conv(raw + len, room, cv, args);
        if (n < 0) {
            va_end(args);
            return -1;
        }
        const bool text = cv.c == 's' || cv.c == 'c' || cv.c == 'm';
        size_t got = (size_t)n < room ? (size_t)n : room - 1;
        if (from_arg) {
            memset(from_arg + len, text ? 1 : 0, got);
        } else if (text) {
            for (size_t i = 0; i < got; i++)
                if (is_control((unsigned char)raw[len + i])) {
                    va_end(args);
                    return 1;
                }
        }
        len += got;
        if ((size_t)n >= room) cut = true;
    }
    va_end(args);
    raw[len] = '\0';
    *len_out = len;
    *cut_out = cut;
    return 0;
}

}  // namespace

// ---- the formatter ----

int log_vformat(char *out, int size, const char *fmt, va_list ap) {
    if (!out || size <= 0) return -1;
    out[0] = '\0';
    if (!fmt) return 0;
    const int saved_errno = errno;
    char raw[RAW_MAX];
    size_t len = 0;
    bool cut = false;
    // Nearly every text's arguments bring no control character: it is
    // formatted once and copied as it is.
    int r = format_raw(raw, nullptr, fmt, ap, &len, &cut, saved_errno);
    if (r < 0) return -1;
    if (r == 0) {
        errno = saved_errno;
        const size_t o = len < (size_t)size - 1 ? len : (size_t)size - 1;
        memcpy(out, raw, o);
        out[o] = '\0';
        if (o < len) cut = true;
        if (cut && len < (size_t)size) return size;   // tell the caller it was cut
        return (int)len;
    }
    // A text whose arguments do, formatted again with which of its bytes
    // came from them.
    bool from_arg[RAW_MAX];
    r = format_raw(raw, from_arg, fmt, ap, &len, &cut, saved_errno);
    if (r < 0) return -1;
    errno = saved_errno;
    // Newlines that end the text stay as they are; every other control
    // character of an argument is written as \xHH, so that no text from
    // outside starts a line of its own.
    size_t tail = len;
    while (tail > 0 && raw[tail - 1] == '\n') tail--;
    size_t need = 0, o = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = (unsigned char)raw[i];
        if (!(i < tail && from_arg[i] && is_control(c))) {   // as it is
            need++;
            if (o + 1 < (size_t)size)
                out[o++] = raw[i];
            else
                cut = true;
            continue;
        }
        static const char HEX[] = "0123456789abcdef";
        const char esc[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
        need += sizeof esc;
        if (o + sizeof esc < (size_t)size) {
            memcpy(out + o, esc, sizeof esc);
            o += sizeof esc;
        } else {
            cut = true;
        }
    }
    out[o] = '\0';
    if (cut && need < (size_t)size) need = (size_t)size;   // tell the caller it was cut
    return (int)need;
}

int log_format(char *out, int size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = log_vformat(out, size, fmt, ap);
    va_end(ap);
    return r;
}

namespace {

// Digits of v, at least width of them (zeros in front), in base 10 or 16;
// a negative value gets its sign in front, as printf's %0N.Nd does.
char *put_digits(char *at, long v, int width, unsigned base) {
    char tmp[24];
    int n = 0;
    unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
    do {
        tmp[n++] = "0123456789abcdef"[u % base];
        u /= base;
    } while (u);
    if (v < 0) *at++ = '-';
    for (int k = n; k < width; k++) *at++ = '0';
    while (n > 0) *at++ = tmp[--n];
    return at;
}

// "HH:MM:SS-uuuuu-pppppppp- " (the microseconds' low 20 bits in hex, the
// process id's last eight digits) without printf: every line has one.
int put_prefix(char *buf) {
    const daytime_t *d = get_daytime();
    // The time of day and the process id change seldom: their digits are
    // kept, only the microseconds' are made for every line.
    struct kept_t {
        int hour = -1, min = -1, sec = -1, pid = -1;
        char clock[9];   // "HH:MM:SS-"
        char proc[10];   // "pppppppp- "
    };
    static thread_local kept_t k;
    if (d->hour != k.hour || d->min != k.min || d->sec != k.sec) {
        char *at = k.clock;
        at = put_digits(at, d->hour, 2, 10);
        *at++ = ':';
        at = put_digits(at, d->min, 2, 10);
        *at++ = ':';
        at = put_digits(at, d->sec, 2, 10);
        *at = '-';
        k.hour = d->hour;
        k.min = d->min;
        k.sec = d->sec;
    }
    const int pid = get_pid();
    if (pid != k.pid) {
        char *at = put_digits(k.proc, pid % 100000000, 8, 10);
        *at++ = '-';
        *at = ' ';
        k.pid = pid;
    }
    char *at = buf;
    memcpy(at, k.clock, sizeof k.clock);
    at += sizeof k.clock;
    static const char HEX[] = "0123456789abcdef";
    const unsigned us = (unsigned)d->usec & 0xfffff;
    for (int i = 4; i >= 0; i--) *at++ = HEX[(us >> (4 * i)) & 15];
    *at++ = '-';
    memcpy(at, k.proc, sizeof k.proc);
    at += sizeof k.proc;
    *at = '\0';
    return LOG_PREFIX_LEN;
}

// Leaves a trace write: runs a pending flush, then lowers the nesting count.
int trace_leave() {
    int r = 0;
    if (g_out.flush_pending) {
        g_out.flush_pending = false;
        if (file_usable(g_out.trace_file) && bfile_flush(g_out.trace_file) < 0) {
            err_report_clear();
            r = -1;
        }
    }
    if (g_out.nesting > 0) g_out.nesting--;
    return r;
}

}  // namespace

// ---- categories ----

bool trace_cat_enabled(const trace_ctl_t *ctl, unsigned cat) {
    if (cat >= 511) return false;
    return (ctl->catmask[cat / 8] >> (cat % 8)) & 1;
}

void trace_cat_set(trace_ctl_t *ctl, unsigned cat, bool on) {
    if (cat >= 511) return;
    if (on)
        ctl->catmask[cat / 8] |= (uint8_t)(1u << (cat % 8));
    else
        ctl->catmask[cat / 8] &= (uint8_t)~(1u << (cat % 8));
}

void trace_cat_set_all(trace_ctl_t *ctl, bool on) { memset(ctl->catmask, on ? 0xff : 0, sizeof ctl->catmask); }

// ---- log stream ----

namespace {
std::atomic<log_gate_t> g_gate{nullptr};
}  // namespace

void dg_set_log_gate(log_gate_t gate) { g_gate.store(gate); }

int log_write(const char *text) {
    if (!text) return 0;
    if (log_gate_t gate = g_gate.load(std::memory_order_relaxed); gate && !gate()) return 0;
    OutLock lk(g_mu);
    if (g_out.log_primary) return call_hook(g_out.log_primary, M_LOG_PRIMARY, text);
    bfile_t *f = g_out.log_file;
    if (file_usable(f)) {
        file_header(f, M_LOG_FILE, false);
        return write_text(f, text);
    }
    if (!g_out.log_default) return print_stderr(text);
    return call_hook(g_out.log_default, M_LOG_DEFAULT, text);
}

int log_vprintf(const char *fmt, va_list ap) {
    char buf[LOG_LINE_MAX];
    int col = put_prefix(buf);
    format_at(buf, col, fmt, ap);
    // Every line of the log ends with a line feed: a text that leaves it out
    // never has the next line's prefix run onto it.
    const size_t n = strlen(buf);
    if (n > (size_t)col && buf[n - 1] != '\n') {
        if (n + 1 < sizeof buf) {
            buf[n] = '\n';
            buf[n + 1] = '\0';
        } else {
            buf[n - 1] = '\n';
        }
    }
    return log_write(buf);
}

int log_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = log_vprintf(fmt, ap);
    va_end(ap);
    return r;
}

namespace {
int g_msg_echo = 1;
}  // namespace
int &msg_echo() { return g_msg_echo; }

int msg_eprintf(const char *fmt, ...) {
    if (!msg_echo()) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = vfprintf(stderr, fmt, ap);
    va_end(ap);
    return r;
}

int log_vprintf_raw(const char *fmt, va_list ap) {
    char buf[LOG_LINE_MAX];
    format_at(buf, 0, fmt, ap);
    return log_write(buf);
}

namespace {
// The error record reports into this log from the start of the process.
[[maybe_unused]] const bool g_err_output = (err_set_output(log_vprintf_raw), true);
}  // namespace

void print_start_banner() {
    log_printf_raw("\n");
    print_version_block(get_version(), log_printf_raw);
    log_printf_raw("KLIVM(%s %d) started by %s on %s", get_hostname(), get_pid(), get_euserid(), now_text());
}

int log_printf_raw(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = log_vprintf_raw(fmt, ap);
    va_end(ap);
    return r;
}

int log_flush() {
    OutLock lk(g_mu);
    if (!g_out.log_file) return 0;
    return bfile_flush(g_out.log_file);
}

// ---- trace stream ----

int trace_write(const char *text) {
    OutLock lk(g_mu);
    if (!text) return 0;
    g_out.nesting++;
    int r;
    bool failed = false;
    bfile_t *f = g_out.trace_file;
    bool bypass = (g_out.ctl.flags & TRC_BYPASS) != 0;
    if (g_out.trace_primary) {
        r = call_hook(g_out.trace_primary, M_TRC_PRIMARY, text);
    } else {
        if (!bypass && f && !file_usable(f)) {
            // Opened from the trace path by the first trace line; a failure
            // stays recorded and the line goes on to the next sink.
            osd_open(g_out.trace_path, O_CREAT | O_TRUNC | O_RDWR | O_NOFOLLOW, 0600, &f->fd);
        }
        if (!bypass && file_usable(f)) {
            if (!file_header(f, M_TRC_FILE, true)) failed = true;
            r = write_text(f, text);
            if (r < 0) {
                err_report_clear();
                failed = true;
            }
        } else if (!g_out.trace_default) {
            r = print_stderr(text);
        } else {
            r = call_hook(g_out.trace_default, M_TRC_DEFAULT, text);
        }
    }
    if (failed && bfile_flush(f) < 0) err_report_clear();
    trace_leave();
    return r;
}

int trace_vprintf(const char *fmt, va_list ap) {
    char buf[LOG_LINE_MAX];
    int col = put_prefix(buf);
    format_at(buf, col, fmt, ap);
    return trace_write(buf);
}

int trace_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = trace_vprintf(fmt, ap);
    va_end(ap);
    return r;
}

int trace_vprintf_raw(const char *fmt, va_list ap) {
    char buf[LOG_LINE_MAX];
    format_at(buf, 0, fmt, ap);
    return trace_write(buf);
}

int trace_printf_raw(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = trace_vprintf_raw(fmt, ap);
    va_end(ap);
    return r;
}

int trace_apply_buffering() {
    OutLock lk(g_mu);
    return bfile_setmode(g_out.trace_file, BF_BUFFERED, (g_out.ctl.flags & TRC_BUFFERED) ? 1 : 0);
}

int trace_flush(int defer) {
    OutLock lk(g_mu);
    if (defer && g_out.nesting != 0) {
        g_out.flush_pending = true;
        return 0;
    }
    g_out.nesting++;
    int r = 0;
    if (file_usable(g_out.trace_file)) r = bfile_flush(g_out.trace_file);
    trace_leave();
    return r;
}

void dg_trace(unsigned level, ...) {
    va_list ap;
    va_start(ap, level);
    unsigned eff;
    int kind;  // 0 prefixed text, 1 dump, 2 raw text
    if (level >= 200) {
        eff = level - 200;
        kind = 2;
    } else if (level >= 100) {
        eff = level - 100;
        kind = 1;
    } else {
        eff = level;
        kind = 0;
    }
    // A line above the level, with nothing of the control or the hook
    // changed since the last look, is dropped without the lock: most calls
    // of a manager at its production level are such lines.
    if (eff > __atomic_load_n(&g_out.ctl.level, __ATOMIC_RELAXED) &&
        __atomic_load_n(&g_out.ctl.flags, __ATOMIC_RELAXED) == __atomic_load_n(&g_out.seen_flags, __ATOMIC_RELAXED) &&
        __atomic_load_n(&g_out.trace_primary, __ATOMIC_RELAXED) == __atomic_load_n(&g_out.seen_hook, __ATOMIC_RELAXED)) {
        va_end(ap);
        return;
    }
    OutLock lk(g_mu);
    bfile_t *f = g_out.trace_file;
    if ((g_out.ctl.flags != g_out.seen_flags || g_out.trace_primary != g_out.seen_hook) && file_usable(f)) {
        if (bfile_flush(f) < 0) err_report_clear();
        if (trace_apply_buffering() < 0) err_report_clear();
        __atomic_store_n(&g_out.seen_flags, g_out.ctl.flags, __ATOMIC_RELAXED);
        __atomic_store_n(&g_out.seen_hook, g_out.trace_primary, __ATOMIC_RELAXED);
    }
    bool enabled = false;
    for (int n = 0; n < 512; n++) {  // a list holds at most the 511 categories
        unsigned cat = va_arg(ap, unsigned);
        if (cat == TRC_END) break;
        if (trace_cat_enabled(&g_out.ctl, cat)) enabled = true;
    }
    if (eff > g_out.ctl.level || !enabled) {
        va_end(ap);
        return;
    }
    if (kind == 1) {
        const char *title = va_arg(ap, const char *);
        const void *data = va_arg(ap, const void *);
        int count = va_arg(ap, int);
        dg_hexdump(0, title, data, count);
    } else {
        const char *fmt = va_arg(ap, const char *);
        // The format comes from the argument list, whose layout depends on
        // the level: no compiler can check it here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (kind == 0)
            trace_vprintf(fmt, ap);
        else
            trace_vprintf_raw(fmt, ap);
#pragma GCC diagnostic pop
    }
    va_end(ap);
}

// ---- hooks ----

void dg_set_hooks(log_hook_t log_hook, log_hook_t trace_hook) {
    OutLock lk(g_mu);
    g_out.log_primary = log_hook;
    __atomic_store_n(&g_out.trace_primary, trace_hook, __ATOMIC_RELAXED);
}

void dg_set_default_hooks(log_hook_t log_hook, log_hook_t trace_hook) {
    OutLock lk(g_mu);
    g_out.log_default = log_hook;
    g_out.trace_default = trace_hook;
}

int log_discard(const char *) { return 0; }

// ---- dump ----

int dg_hexdump(int target, const char *title, const void *data, int count) {
    constexpr int WIDTH = 78;
    static const char COLHDR[] =
        " ---ADDR--- -OFF-   0-1-2-3- 4-5-6-7- 8-9-A-B- C-D-E-F-     ------CHAR------\n";
    int (*wr)(const char *) = target ? log_write : trace_write;
    char t[82];
    snprintf(t, sizeof t, "%s", title ? title : "");
    if (target)
        log_printf("               *****  %s  *****\n", t);
    else
        trace_printf("               *****  %s  *****\n", t);
    if (count <= 0 || !data) return count;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    char line[WIDTH + 2];
    int r = 0;
    for (int i = 0; i < count; i++) {
        int col = i % 16;
        if (col == 0) {
            if (i != 0) wr(line);
            memset(line, ' ', WIDTH);
            line[WIDTH] = '\n';
            line[WIDTH + 1] = '\0';
            char head[40];
            int n = snprintf(head, sizeof head, "[0x%08x]%04x:", (unsigned)(uintptr_t)(p + i), (unsigned)i);
            memcpy(line, head, n < 19 ? n : 19);
        }
        if (i % 256 == 0) wr(COLHDR);
        static const char HEX[] = "0123456789abcdef";
        int hc = 20 + (col / 4) * 9 + (col % 4) * 2;
        unsigned char b = p[i];
        line[hc] = HEX[b >> 4];
        line[hc + 1] = HEX[b & 15];
        char c;
        if (b >= 0xF0 && b <= 0xF9)
            c = (char)('0' + (b - 0xF0));
        else if (b < 32 || b > 126)
            c = '.';
        else
            c = (char)b;
        line[60 + col] = c;
    }
    r = wr(line);
    return r;
}

// ---- output state ----

trace_ctl_t *dg_trace_ctl() { return &g_out.ctl; }

void dg_set_trace_ctl(const trace_ctl_t *ctl) {
    OutLock lk(g_mu);
    trace_ctl_t c = ctl ? *ctl : trace_ctl_t{};
    __atomic_store_n(&g_out.ctl.level, c.level, __ATOMIC_RELAXED);
    memcpy(g_out.ctl.catmask, c.catmask, sizeof c.catmask);
    memcpy(g_out.ctl.reserved, c.reserved, sizeof c.reserved);
    // Call sites test the flags without the lock (dg_tracing).
    __atomic_store_n(&g_out.ctl.flags, c.flags, __ATOMIC_RELAXED);
}

bfile_t *dg_log_file() {
    OutLock lk(g_mu);
    return g_out.log_file;
}
void dg_set_log_file(bfile_t *f) {
    OutLock lk(g_mu);
    g_out.log_file = f;
}
bfile_t *dg_trace_file() {
    OutLock lk(g_mu);
    return g_out.trace_file;
}
void dg_set_trace_file(bfile_t *f) {
    OutLock lk(g_mu);
    g_out.trace_file = f;
}

int dg_set_trace_path(const char *path) {
    OutLock lk(g_mu);
    if (!path || strlen(path) >= sizeof g_out.trace_path) return -1;
    snprintf(g_out.trace_path, sizeof g_out.trace_path, "%s", path);
    return 0;
}

const char *dg_trace_path() { return g_out.trace_path; }

void dg_set_header_source(const char *header_line, const char *cmdline_line, void (*fill)()) {
    OutLock lk(g_mu);
    g_out.header = header_line;
    g_out.cmdline = cmdline_line;
    g_out.fill_header = fill;
}

void dg_clear_header_marks() {
    OutLock lk(g_mu);
    for (bool &m : g_out.marks) m = false;
}

void dg_reset_trace_nesting() {
    OutLock lk(g_mu);
    g_out.nesting = 0;
    g_out.flush_pending = false;
}
