// The end of a simulator program's standard output. The suite's programs
// end theirs in the platform layer (platform/outend.h), which the simulator
// does not link; this is the same check for its three programs: flushed, a
// copy of the descriptor closed (where a file system says what it
// deferred), and a failure said on standard error.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

// The suite's exit code of a listing whose output could not be written.
constexpr int kWriteExit = 131;

inline int &out_flush_error() {
    static int err = 0;
    return err;
}

// A flush in the middle of a run: the C library drops what a failed flush
// held, and its cause with it; the first one is kept for the end.
inline void out_flush() {
    errno = 0;
    if (fflush(stdout) != 0 && !out_flush_error()) out_flush_error() = errno ? errno : EIO;
}

// code when everything printed was written; else one line on standard
// error ("<prog>: write error: <reason>") and, for a listing that had
// succeeded (keep false, code 0), kWriteExit. A run that failed already or
// whose work stands (a served simulation) keeps its code (keep true).
inline int out_end(const char *prog, int code, bool keep) {
    const bool marked = ferror(stdout) != 0;
    errno = 0;
    const bool flush_failed = fflush(stdout) != 0;
    int err = out_flush_error() ? out_flush_error() : flush_failed ? errno : 0;
    bool close_failed = false;
    const int copy = dup(fileno(stdout));
    if (copy >= 0 && close(copy) != 0) {
        close_failed = true;
        if (!err) err = errno;
    }
    if (!marked && !flush_failed && !close_failed) return code;
    fprintf(stderr, "%s: write error: %s\n", prog, strerror(err ? err : EIO));
    return keep || code != 0 ? code : kWriteExit;
}

}  // namespace sim
