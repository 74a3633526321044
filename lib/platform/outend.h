// The end of a program's standard output.
//
// What a program prints waits in the C library's buffer of standard output;
// a write of it that fails (a full disk, /dev/full, a file-size limit, a
// pipe whose reader is gone while SIGPIPE is ignored) sets only the stream's
// error mark, and an error that a file system defers shows only when the
// descriptor is closed. Every program ends its output here, flushed and
// checked, and a failure is said on standard error, so that a script that
// keeps the output in a file never takes a cut or empty file for the truth.
//
// SIGPIPE keeps its default: a program whose reader went away (`| head`)
// ends by the signal, without a word, as before.
#pragma once
#include <cstdio>

// The exit code of a listing whose output could not be written; arrcmd
// ends with the same code for it.
constexpr int OUT_WRITE_EXIT = 131;

// The run made a change (a pair created, a configuration set, a manager
// started or stopped): from here on its output failing no longer changes
// its exit code.
void out_mark_change();
bool out_change_made();

// Flushes standard output in the middle of a run (before a prompt, a wait,
// a child). The C library drops what a failed flush held and keeps no
// cause: the first failure's is kept here for the end. Any other stream
// given is flushed as it is.
void out_flush(FILE *f = stdout);

// Flushes standard output and closes a copy of its descriptor (where a
// file system says what it deferred); the stream stays usable. 0 when
// everything printed was written (or nothing was printed to a standard
// output that was closed); else the errno of the first failure, EIO when
// none is known.
int out_check_stdout();

// The common end of a program: out_check_stdout and, when it failed, one
// line on standard error, "<prog>: write error: <reason>", and the exit
// code. A listing that had succeeded (failed false) ends with
// OUT_WRITE_EXIT; a run that failed already keeps its code, and so does a
// run that made a change (out_mark_change). For those two the line also goes
// to log (log_printf: a client command's command log) when one is given.
int out_end(const char *prog, int code, bool failed, int (*log)(const char *fmt, ...) = nullptr);
