// The process error record and the system error report.
#include "platform/errrec.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/klivdg.h"
#include "platform/version.h"

namespace {

err_block_t g_err{};
bool g_banner_done = false;

// Copies src into a field of size n, cut to n - 1 characters.
void copy_field(char *dst, size_t n, const char *src) {
    if (!src) src = "";
    snprintf(dst, n, "%s", src);
}

void print_record(const err_rec_t &r) {
    log_printf_raw("ErrInfo: %s\n", r.text);
    log_printf_raw("ErrTime: %s", time_text(r.time));
    log_printf_raw("SrcFile: %s\n", r.srcfile);
    log_printf_raw("SrcLine: %d\n\n", r.line);
}

void print_syscall(const err_block_t &e) {
    const char *name = e.callname;
    int code = e.code;
    char msg[256];
    snprintf(msg, sizeof msg, "%s", strerror(code));
    if (name[0] == '#') {
        log_printf_raw("SysCall: %s\n", name + 1);
        log_printf_raw("LastErr: %d (%s)\n", code, msg);
    } else if (name[0] == '@') {
        log_printf_raw("SysCall: %s\n", name + 1);
        log_printf_raw("WSAerr : %d(0x%08x) (%s)\n", code, (unsigned)code, msg);
    } else {
        log_printf_raw("SysCall: %s\n", name);
        log_printf_raw("Errorno: %d (%s)\n", code, msg);
    }
}

}  // namespace

uint32_t err_set(int kind, const char *file, int line, ...) {
    int saved = errno;  // taken before anything else can change it
    va_list ap;
    va_start(ap, line);
    if ((kind & 3) == 0) {
        const char *call = va_arg(ap, const char *);
        copy_field(g_err.callname, sizeof g_err.callname, call);
        g_err.code = saved;
        g_err.flags |= ERR_F_SYSCALL;
    }
    bool oslayer = (kind & 3) <= 1;
    err_rec_t &r = oslayer ? g_err.oslayer : g_err.generic;
    if (kind & 4) {
        copy_field(r.text, sizeof r.text, "Internal Error");
    } else {
        const char *fmt = va_arg(ap, const char *);
        if (fmt)
            vsnprintf(r.text, sizeof r.text, fmt, ap);
        else
            r.text[0] = '\0';
    }
    va_end(ap);
    copy_field(r.srcfile, sizeof r.srcfile, file);
    r.time = (int64_t)time(nullptr);
    r.line = line;
    g_err.flags |= oslayer ? ERR_F_OSLAYER : ERR_F_GENERIC;
    errno = saved;
    return g_err.flags;
}

void err_report() {
    int saved = errno;
    uint32_t f = g_err.flags;
    if (!g_banner_done && f != 0) {
        log_printf_raw("*********** SYSTEM ERROR ***********\n");
        print_version_block(get_version());
        log_printf_raw("   Host: %s\n", get_hostname());
        log_printf_raw("EUserId: %s\n", get_euserid());
        log_printf_raw("Process: %d\n\n", get_pid());
        g_banner_done = true;
    }
    if (f & ERR_F_GENERIC) {
        log_printf_raw("[Generic Call Error]\n");
        print_record(g_err.generic);
    }
    if (f & (ERR_F_OSLAYER | ERR_F_SYSCALL)) {
        log_printf_raw("[System Call Error]\n");
        if (f & ERR_F_SYSCALL) print_syscall(g_err);
        if (f & ERR_F_OSLAYER) print_record(g_err.oslayer);
    }
    errno = saved;
}

void err_clear() { memset(&g_err, 0, sizeof g_err); }

void err_report_clear() {
    err_report();
    err_clear();
}

err_block_t *err_block() { return &g_err; }

void err_reset_banner() { g_banner_done = false; }
