// Process, signal and time services of the operating-system layer (module
// "sklivmp" in error records): the stopwatch in 10 ms ticks, sleeping, the
// manager daemon's spawn and wait, null standard descriptors, signal
// handlers and the fatal stops, environment and identity routines.
#pragma once
#include <sys/types.h>

// A stopwatch: seconds and microseconds (millisecond resolution) of the
// monotonic clock, so that a step of the time of day never fires or stalls a
// time-out. A tick is 10 ms.
struct tm_stamp_t {
    int sec;
    int usec;
};
constexpr int TM_TICK_MS = 10;

int tm_stamp(tm_stamp_t *t);            // 0
int tm_elapsed(const tm_stamp_t *t);    // ticks since the stamp
int tm_elapsed_between(const tm_stamp_t *from, const tm_stamp_t *to);  // ticks from one stamp to another
int tm_sleep(int ticks);                // sleeps ticks x 10 ms (0 sleeps one tick); 0

// Time of day (real-time clock), milliseconds resolution; 0.
int osd_gettimeofday(int *sec, int *usec);

int osd_getpid();                       // absolute value of the process id
const char *osd_getusername();          // user name of the effective user id (static buffer, 100 chars)

// First / last position of sep or '/' in text; NULL when none.
char *osd_strsep(char *text, int sep);
const char *osd_strsep(const char *text, int sep);
char *osd_strrsep(char *text, int sep);
const char *osd_strrsep(const char *text, int sep);

// Sets name=value in the process environment; an empty value removes the
// variable. 0, or -1 with the error recorded.
int osd_setenv(const char *name, const char *value);

// Runs a command line through the shell (/bin/sh -c) and waits for it.
// This is the one place of the system that runs a shell: no caller may hand
// it a command line built from outside input (arguments, files, messages);
// programs started with outside data go through an argument vector instead.
// Returns the command's exit status (128 + signal when it was killed); 1 after
// recording, reporting and clearing a "system()" error when it could not run.
int osd_system(const char *cmdline);

// Starts the manager daemon: current directory "/" of the installation root
// then KLIVM_EXECCWD when set, spawns KLIVM_EXECPATH (argv[0] when unset) with
// argv in a session of its own, without searching PATH and without waiting;
// the file mode mask stays as it is. The child's process id, or -1 (logged,
// error reported and cleared).
pid_t osd_exec_child(char *const argv[]);
// 1 while the child process has not ended, else 0 (also when it is no child
// of this process). Does not reap it.
int proc_is_running(pid_t pid);
// Waits until the process pid, whose command line begins with name, has
// ended with every file it held closed: 1 once it has (or when pid names no
// such process, or another program, any more), 0 when it still runs after the
// given ticks. Any process, not only a child; the wait is woken by the
// process's end (a process descriptor), not by polling.
int proc_wait_end(pid_t pid, const char *name, int ticks);
// Waits for the child: 3 when the wait failed or it exited with 1, 5 when a
// signal other than SIGTERM ended it, else 4 (SIGTERM is the normal stop).
int osd_cwait(pid_t pid);

// Standard input, output and error onto /dev/null (daemon start).
void osd_nullstdio();

typedef void (*osd_sighandler_t)(int);
// First handler for SIGTERM and SIGINT, second for SIGILL, SIGFPE and SIGSEGV
// (NULL = default action). Installing osd_core_handler sets the core-file switch.
void osd_set_signals(osd_sighandler_t term_handler, osd_sighandler_t fault_handler);
int osd_signal(int sig, osd_sighandler_t handler, osd_sighandler_t *prev);

// Fatal stops: never return.
[[noreturn]] void osd_debug_hang(int sig);   // logs "%d:debug" every 10 s
// The core directory goes beside the debug package's log directory (the
// parent that get_mgr_logroot gives), or into "\KLIVM\log\curlog" without one.
[[noreturn]] void osd_core_handler(int sig); // core directory, then abort
