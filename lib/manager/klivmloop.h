// The manager daemon: its entry (launcher and daemon roles) and its main
// loop. Every handler, timer and peer retry runs under the loop, one turn at
// a time: on the main thread, or on the receiver whose message found the
// loop asleep; the two receiver threads hand one message at a time to it.
#pragma once

// Launcher and daemon entry of klivmgr; returns the process exit code.
int klivmgr_main(int argc, char **argv);
// Runs the scan program from the directory of exepath once and waits for
// it: its exit code, -1 when it could not be started, 0 when skipped.
// exepath is cut to its directory in place.
int klivmgr_run_scan(char *exepath);

// Starts the services and runs the loop; returns -1 when a start-up step
// fails, otherwise the process ends through a signal or a shutdown request.
int mainloop_wait();

// The termination signals only note the signal and wake the main loop; the
// main loop then logs, closes the endpoints and the debug package and ends
// the process with the signal. klivm_sig_install sets this up (0, or -1
// when the wake-up descriptor cannot be made); klivm_sig_pending is the
// signal noted, 0 when none.
int klivm_sig_install();
int klivm_sig_pending();
// Runs the noted signal's shutdown on the calling (main-loop) thread.
void klivm_sig_serve();

// The pair monitor's start (klivmmon.h): builds its tables and starts its
// timers; the entry count of the last copy kind built, or -1.
int klivm_monitor_create();
