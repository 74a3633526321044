// The service log of svclaunch.
#include "svclog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/hostutil.h"
#include "platform/outend.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"

namespace {

std::mutex g_log_mtx;
FILE *g_log = nullptr;

FILE *log_stream() { return g_log ? g_log : stdout; }

__attribute__((format(printf, 2, 0))) void vline(int th, const char *fmt, va_list ap)
{
    std::lock_guard<std::mutex> lk(g_log_mtx);
    FILE *f = log_stream();
    if (th > 0) fprintf(f, "[%d][%s]: ", th, get_time_text());
    vfprintf(f, fmt, ap);
    fputc('\n', f);
    out_flush(f);
}

}  // namespace

bool sv_log_open(const char *path, bool as_stderr)
{
    // Under the rule of a given path: a regular file (or none) at the name,
    // never a link, no device node or FIFO, no link of another user on the
    // way, in a folder no other user controls.
    pt_why_t why;
    int fd = pt_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0640, PT_WRITE | PT_NOLINK, &why);
    if (fd < 0) {
        sv_log(1, "[SVC_MAIN] : the log %s; it stays on standard output.", pt_text(path, why).c_str());
        return false;
    }
    FILE *f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lk(g_log_mtx);
    if (g_log) fclose(g_log);
    g_log = f;
    if (!as_stderr) return true;
    // The error stream is the log too: what the run file's programs write to
    // standard error lands in it.
    fflush(stderr);
    dup2(fd, 2);
    return true;
}

void sv_log(int th, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vline(th, fmt, ap);
    va_end(ap);
}

void sv_log_plain(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vline(0, fmt, ap);
    va_end(ap);
}

void sv_print_syserr(int th, const char *call, int err)
{
    const char *text = strerror(err);
    if (th > 0) {
        if (call) sv_log(th, "%s : [%d] %s", call, err, text);
        else sv_log(th, "[%d] : %s", err, text);
        return;
    }
    if (call) fprintf(stderr, "%s : [%d] %s\n", call, err, text);
    else fprintf(stderr, "[%d] : %s\n", err, text);
    fflush(stderr);
}
