// The process's clocks and timed waits. Every time-out of the programs is
// measured here, so that a test can drive it.
//
// Production builds read the system's clocks. A test build (the CMake option
// KLIVM_TEST_CLOCK) reads the clock page of the array simulator instead when
// the environment variable KLIVM_TEST_CLOCK names it (platform/testclock.h):
// while the simulator's clock is manual, time stands still for every program
// of the test and moves only when the test says `advance`; a timed wait then
// ends when the time passes its end, and a waiting thread wakes at once on an
// advance. Without the variable, or when the page cannot be read, a test
// build keeps the system's clocks.
#pragma once
#include <poll.h>

#include <cstdint>

// Milliseconds of a monotonic clock, and of the time of day (since the epoch).
int64_t clk_mono_ms();
int64_t clk_wall_ms();

// poll() whose time-out (milliseconds; negative: none) runs on clk_mono_ms.
// The result as poll gives it: ready descriptors, 0 at the time-out, -1 with
// errno.
int clk_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms);

// Sleeps ms milliseconds of clk_mono_ms.
void clk_sleep_ms(int64_t ms);

// The stop of a command (the hook: clk_set_stop_hook, hooks.h). A signal
// handler notes it with clk_stop_wake, the one call here that is safe in a
// handler; every wait above (clk_poll, clk_sleep_ms) then wakes and runs the
// hook in its own thread's ordinary context, before it blocks and when woken.
void clk_stop_wake();
// Runs the stop hook once when a stop was noted: for a blocking call outside
// these waits, after it returned EINTR, and before such a call blocks.
void clk_stop_check();

// 1 when this process follows a test's clock.
int clk_driven();
// For a test that drives the clock of its own process: follow the page in
// this file from now on (a test build; elsewhere nothing).
void clk_use_page(const char *path);
