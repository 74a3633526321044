// The hand-off between a receiver thread and the main loop. Each endpoint
// has one receiver thread: it reads a request, raises it and waits until the
// main loop has served it before it reads the next one into the same buffer.
// The main loop serves several endpoints, its timers and the signal hand-over
// from one thread: it waits for the process's door bell, which every raise
// (and a wake) rings, with its next timer as the time-out. Both waits are
// bells of the clock (platform/clock.h): a futex word each, no descriptor to
// poll, so that a request costs one wake each way, and none while the other
// side is awake; on a test's driven clock they wait through clk_poll.
//
// The loop. Handlers, timers and scans run one at a time, under the loop:
// the main thread holds it while it runs and lends it while it sleeps in
// evh_main_wait. A receiver whose request finds the loop lent and free
// takes it and runs the main loop's turn for its request itself (the
// endpoint's turn, evh_set_turn in platform/hooks.h), then gives it back; so a request to an
// idle manager wakes no second thread. The main thread, woken meanwhile (a
// timer, a signal, the other endpoint's request), waits until the turn has
// ended and takes the loop back. Every turn still serves one request, and a
// request that finds the loop busy is raised and waited for as above.
//
// Used by the local channel and by peer messaging. The fd-based events
// (evh_signal, evh_wait) are the client's own waits (its input reader).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "platform/hooks.h"

// One endpoint's side of the hand-off.
struct evh_end_t {
    std::atomic<uint32_t> raised{0};   // a request waits for the main loop
    clk_bell_t done;                   // rung when the main loop has served it, or the endpoint ends
    std::atomic<evh_turn_t> turn{nullptr};   // the turn a receiver runs itself on an idle loop; null: none
};

// Readies an endpoint's side (its bell's event descriptor, and the door's
// the first time): 0, -1 when the door could not be readied, EVH_NO_BELL
// when the endpoint's bell could not be; errno is kept. The endpoint's bell
// is closed again after a failure.
constexpr int EVH_NO_BELL = -2;   // not a result code: evh_open's own outcome
int evh_open(evh_end_t *e);
// Closes the endpoint's bell (the door stays for the process).
void evh_close(evh_end_t *e);
// 1 while the endpoint's side is open.
int evh_is_open(const evh_end_t *e);

// The receiver's side of one request: on an idle loop it runs the
// endpoint's turn itself (0); else it raises the request, then waits for the
// main loop's answer in slices of slice_ms. After each slice that ends without
// it, still_live(ctx) tells whether to go on waiting (the slice's warning
// line is then logged). 0 when the main loop answered or woke the receiver
// to end (evh_end: the receiver then looks at its endpoint), -1 when the
// wait failed or the endpoint is no longer live.
int evh_handoff(evh_end_t *e, int slice_ms, bool (*still_live)(void *ctx), void *ctx, const char *slice_warning);
// Raises a request without waiting for its answer (what evh_handoff does
// first).
void evh_raise(evh_end_t *e);

// The main loop's wait: up to ms (negative: no end) until one of the n
// endpoints has a request raised, which it takes: its index + 1 (the lowest
// first when several are), 0 at the end of the time, on a wake (evh_wake)
// or a signal, -1 on failure. The loop is lent while it sleeps; a turn a
// receiver ran meanwhile may bring the end nearer (its next timer). It
// returns holding the loop again.
int evh_main_wait(evh_end_t *const *ends, int n, int ms);
// The main loop has served the endpoint's request: its receiver goes on.
void evh_done(evh_end_t *e);
// Wakes a receiver waiting on this endpoint, to see that it ends.
void evh_end(evh_end_t *e);
// Ends the main loop's wait with 0, for the main loop to look why (a
// signal). Safe in a signal handler.
void evh_wake();
// Makes the door's descriptor (a signal that comes before any endpoint is
// opened can then wake a wait on a driven clock): 0, -1 with errno.
int evh_door_open();

// An event descriptor (eventfd) that one thread raises and another waits
// for: raises it (nothing for descriptor -1).
void evh_signal(int fd);
// Waits up to ms for the event and consumes it: 1 raised, 0 the time ended
// (or a signal came), -1 failure.
int evh_wait(int fd, int ms);
