// The process error record and the system error report.
#include "platform/errrec.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock.h"
#include "platform/procinfo.h"
#include "platform/version.h"

namespace {

err_block_t g_err{};
// Guards g_err. Printing happens outside it: the output layer records its own
// failures here while it holds its lock.
std::mutex g_mu;
std::atomic<bool> g_banner_done{false};
// Where reports go: the log stream, which installs itself (klivdg.cpp). A
// program that never links the log writes them where an unconfigured log
// would: standard error, each line cut like a log line.
__attribute__((format(printf, 1, 0))) int to_stderr(const char *fmt, va_list ap) {
    char buf[2048];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) buf[0] = '\0';
    else if (n >= (int)sizeof buf) buf[sizeof buf - 2] = '\n';
    return fprintf(stderr, "%s", buf);
}
std::atomic<err_output_fn> g_out{to_stderr};

int out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int out(const char *fmt, ...) {
    err_output_fn f = g_out.load();
    va_list ap;
    va_start(ap, fmt);
    int r = f(fmt, ap);
    va_end(ap);
    return r;
}

// Copies src into a field of size n, cut to n - 1 characters.
void copy_field(char *dst, size_t n, const char *src) {
    if (!src) src = "";
    snprintf(dst, n, "%s", src);
}

void print_record(const err_rec_t &r) {
    out("ErrInfo: %s\n", r.text);
    out("ErrTime: %s", time_text(r.time));
    out("SrcFile: %s\n", r.srcfile);
    out("SrcLine: %d\n\n", r.line);
}

void print_syscall(const err_block_t &e) {
    const char *name = e.callname;
    int code = e.code;
    char msg[256];
    snprintf(msg, sizeof msg, "%s", strerror(code));
    if (name[0] == '#') {
        out("SysCall: %s\n", name + 1);
        out("LastErr: %d (%s)\n", code, msg);
    } else if (name[0] == '@') {
        out("SysCall: %s\n", name + 1);
        out("WSAerr : %d(0x%08x) (%s)\n", code, (unsigned)code, msg);
    } else {
        out("SysCall: %s\n", name);
        out("Errorno: %d (%s)\n", code, msg);
    }
}

// Prints a copy of the record; the banner once per process (until reset).
void report_copy(const err_block_t &e) {
    uint32_t f = e.flags;
    if (f != 0 && !g_banner_done.exchange(true)) {
        out("*********** SYSTEM ERROR ***********\n");
        print_version_block(get_version(), out);
        out("   Host: %s\n", get_hostname());
        out("EUserId: %s\n", get_euserid());
        out("Process: %d\n\n", get_pid());
    }
    if (f & ERR_F_GENERIC) {
        out("[Generic Call Error]\n");
        print_record(e.generic);
    }
    if (f & (ERR_F_OSLAYER | ERR_F_SYSCALL)) {
        out("[System Call Error]\n");
        if (f & ERR_F_SYSCALL) print_syscall(e);
        if (f & ERR_F_OSLAYER) print_record(e.oslayer);
    }
}

}  // namespace

namespace {

// Records one failure with its sentence (already formatted; null: none).
uint32_t record(int kind, const char *file, int line, const char *call, const char *text, int saved) {
    std::lock_guard<std::mutex> lk(g_mu);
    if ((kind & 3) == 0) {
        copy_field(g_err.callname, sizeof g_err.callname, call);
        g_err.code = saved;
        g_err.flags |= ERR_F_SYSCALL;
    }
    bool oslayer = (kind & 3) <= 1;
    err_rec_t &r = oslayer ? g_err.oslayer : g_err.generic;
    copy_field(r.text, sizeof r.text, (kind & 4) ? "Internal Error" : text);
    copy_field(r.srcfile, sizeof r.srcfile, file);
    r.time = clk_wall_ms() / 1000;
    r.line = line;
    g_err.flags |= oslayer ? ERR_F_OSLAYER : ERR_F_GENERIC;
    return g_err.flags;
}

}  // namespace

uint32_t err_vset(int kind, const char *file, int line, const char *call, const char *fmt, va_list ap) {
    int saved = errno;  // taken before anything else can change it
    char text[sizeof(err_rec_t::text)];
    text[0] = '\0';
    if (fmt && !(kind & 4)) {
        va_list cp;
        va_copy(cp, ap);
        vsnprintf(text, sizeof text, fmt, cp);
        va_end(cp);
    }
    uint32_t f = record(kind, file, line, call, text, saved);
    errno = saved;
    return f;
}

uint32_t err_set_sys(const char *module, int line, const char *call, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    uint32_t f = err_vset(ERR_SYSCALL, module, line, call, fmt, ap);
    va_end(ap);
    return f;
}

uint32_t err_set_os(const char *module, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    uint32_t f = err_vset(ERR_OSLAYER, module, line, nullptr, fmt, ap);
    va_end(ap);
    return f;
}

uint32_t err_set_gen(const char *module, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    uint32_t f = err_vset(ERR_GENERIC, module, line, nullptr, fmt, ap);
    va_end(ap);
    return f;
}

uint32_t err_set_internal(int kind, const char *module, int line, const char *call) {
    int saved = errno;
    uint32_t f = record((kind & 3) | ERR_INTERNAL, module, line, call, nullptr, saved);
    errno = saved;
    return f;
}

void err_report() {
    int saved = errno;
    err_block_t e;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        e = g_err;
    }
    report_copy(e);
    errno = saved;
}

void err_clear() {
    std::lock_guard<std::mutex> lk(g_mu);
    memset(&g_err, 0, sizeof g_err);
}

void err_report_clear() {
    int saved = errno;
    err_block_t e;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        e = g_err;
        memset(&g_err, 0, sizeof g_err);
    }
    report_copy(e);
    errno = saved;
}

err_block_t *err_block() { return &g_err; }

void err_reset_banner() { g_banner_done.store(false); }

void err_set_output(err_output_fn fn) { g_out.store(fn ? fn : to_stderr); }
