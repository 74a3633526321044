// The service log of svclaunch: one stream shared by the service thread and
// the control thread, every line behind "[thread][time]: " and flushed at once.
#pragma once
#include <cstdio>

// Opens (truncates) the log file and makes it the log stream and, with
// as_stderr, the error stream; false when it cannot be opened (the streams
// stay standard output and standard error).
bool sv_log_open(const char *path, bool as_stderr = true);

// One line behind the prefix of thread th (1 service, 2 control).
void sv_log(int th, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A line without prefix.
void sv_log_plain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A system error: with th 1 or 2 to the log behind the prefix, with th 0 to
// standard error. "%s : [%d] %s" (call, error number, text), or "[%d] : %s"
// without a call name.
void sv_print_syserr(int th, const char *call, int err);
