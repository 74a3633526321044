// Process, signal and time services of the operating-system layer (module
// "sklivmp" in error records): the stopwatch in 10 ms ticks, sleeping, the
// manager daemon's spawn and wait, null standard descriptors, signal
// handlers and the fatal stops, environment and identity routines.
#pragma once
#include "platform/hooks.h"
#include <sys/types.h>

#include "platform/procinfo.h"


// First / last position of sep or '/' in text; NULL when none.
char *osd_strsep(char *text, int sep);
const char *osd_strsep(const char *text, int sep);
char *osd_strrsep(char *text, int sep);
const char *osd_strrsep(const char *text, int sep);

// Sets name=value in the process environment; an empty value removes the
// variable. 0, or -1 with the error recorded.
int osd_setenv(const char *name, const char *value);

// Runs a command line through the shell (/bin/sh -c, by the child runner)
// and waits for it. The one place of the layers that runs a shell: no caller
// may hand it a command line built from outside input (arguments, files,
// messages); programs started with outside data go through an argument
// vector instead (platform/childrun.h).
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
// Ends a child process of the caller by its id: SIGTERM, then SIGKILL when
// it still runs after grace_ticks (10 ms ticks of the suite's clock); the
// child is reaped. 0 when it ended after the SIGTERM, 1 when it was killed,
// -1 when pid is no running child.
int proc_stop(pid_t pid, int grace_ticks);

// Standard input, output and error onto /dev/null (daemon start).
void osd_nullstdio();

int osd_signal(int sig, osd_sighandler_t handler, osd_sighandler_t *prev);

// Fatal stops: never return.
[[noreturn]] void osd_debug_hang(int sig);   // logs "%d:debug" every 10 s
// The core directory goes beside the debug package's log directory (the
// parent that get_mgr_logroot gives), or into "\KLIVM\log\curlog" without one.
[[noreturn]] void osd_core_handler(int sig); // core directory, then abort
