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

#include <atomic>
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
// For a process that waits on nothing outside itself (a fuzz target: one
// thread, every reply at hand): from now on its clocks stand still and move
// on only by its own waits; a sleep, or a wait that nothing ends early,
// passes at once and moves them on by its time (a test build; elsewhere
// nothing).
void clk_drive_self();

// A bell: one thread waits for it, other threads of the process (or a signal
// handler) ring it. A wait ends at the first ring after the count the waiter
// saw (clk_bell_seen) before it looked for the work the ring announces, so
// that no ring is lost between the look and the wait. Off a driven clock the
// wait is a futex on the count; on a driven clock an event descriptor of the
// bell waited on in clk_poll, so that its time-out runs on the test's clock,
// an advance wakes it, and the test driver sees it as any other wait. Bells
// are the manager's (its receivers and main loop, platform/evhandoff.h),
// whose signals ring the main loop's bell: a futex wait does not run a
// command's stop hook.
struct clk_bell_t {
    std::atomic<uint32_t> rings{0};   // rings so far
    std::atomic<uint32_t> waits{0};   // how the waiter sleeps: 0 not, 1 futex, 2 descriptor
    std::atomic<int> fd{-1};          // the event descriptor (clk_bell_open)
};

// Makes the bell's event descriptor (close-on-exec): 0, or -1 with errno.
// Open a bell before any thread rings or waits for it.
int clk_bell_open(clk_bell_t *b);
// Closes the descriptor, once nothing rings or waits any more.
void clk_bell_close(clk_bell_t *b);
// The count of rings so far, for a later clk_bell_wait.
inline uint32_t clk_bell_seen(const clk_bell_t *b) { return b->rings.load(std::memory_order_acquire); }
// Rings: a waiter that saw an earlier count wakes (a system call only while
// it sleeps). Safe in a signal handler; errno is kept.
void clk_bell_ring(clk_bell_t *b);
// Waits up to timeout_ms of clk_mono_ms (negative: no end) for a ring after
// seen: 1 rung, 0 the time ended or a signal came, -1 failure (errno).
int clk_bell_wait(clk_bell_t *b, uint32_t seen, int timeout_ms);
