// The end of a program's standard output.
#include "platform/outend.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <unistd.h>

namespace {
bool g_change = false;
int g_flush_err = 0;   // the cause of the first failed flush of the run
}  // namespace

void out_mark_change() { g_change = true; }
bool out_change_made() { return g_change; }

void out_flush(FILE *f) {
    if (f != stdout) {
        fflush(f);
        return;
    }
    const int saved = errno;
    errno = 0;
    if (fflush(stdout) != 0 && !g_flush_err) g_flush_err = errno ? errno : EIO;
    errno = saved;
}

int out_check_stdout() {
    const bool pending = __fpending(stdout) != 0;
    const bool marked = ferror(stdout) != 0;
    // A buffer whose write failed while it filled up is kept: flushing it
    // again names the cause.
    errno = 0;
    const bool flush_failed = fflush(stdout) != 0;
    int err = flush_failed ? errno : 0;
    // A file system may defer an error to the close: the close of a copy of
    // the descriptor shows it, and standard output stays open for whatever
    // still prints after (a trace line, a sanitizer's report).
    bool close_failed = false;
    const int fd = fileno(stdout);
    errno = 0;
    const int copy = fd >= 0 ? dup(fd) : -1;
    if (copy < 0) {
        // A standard output closed from the start is no loss when nothing
        // was to be written.
        close_failed = errno != EBADF || pending;
        if (close_failed && !err) err = errno;
    } else if (close(copy) != 0) {
        close_failed = true;
        if (!err) err = errno;
    }
    if (!marked && !flush_failed && !close_failed) return 0;
    if (g_flush_err) return g_flush_err;
    return err ? err : EIO;
}

int out_end(const char *prog, int code, bool failed, int (*log)(const char *fmt, ...)) {
    const int err = out_check_stdout();
    if (err == 0) return code;
    const char *name = prog ? prog : "";
    fprintf(stderr, "%s: write error: %s\n", name, strerror(err));
    fflush(stderr);
    // A listing that had succeeded fails now; its entry in the command log
    // (headed as a normal end) is left alone.
    if (!failed && !g_change) return OUT_WRITE_EXIT;
    if (log) log("%s: write error: %s\n", name, strerror(err));
    return code;
}
