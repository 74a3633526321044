// The receiver/main-loop hand-off over the clock's bells.
#include "platform/evhandoff.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/klivdg.h"

namespace {

clk_bell_t g_door;                  // the main loop's: rung by every raise and wake
std::atomic<uint32_t> g_woken{0};   // evh_wake: the main loop is to look why

// Who holds the loop.
enum : int {
    LOOP_MAIN = 0,     // the main thread, running
    LOOP_IDLE = 1,     // nobody: the main thread sleeps in evh_main_wait
    LOOP_LENT = 2,     // a receiver runs a turn; the main thread sleeps
    LOOP_WANTED = 3,   // a receiver runs a turn; the main thread waits for it
};
std::atomic<int> g_loop{LOOP_MAIN};
clk_bell_t g_back;                        // rung when a turn gives the loop back to a waiting main thread
std::atomic<int64_t> g_deadline{0};       // when the sleeping main loop wakes (clk_mono_ms)
constexpr int64_t NO_END = INT64_MAX;
constexpr int64_t TICK_MS = 10;           // the timers' grain: nearer by less is not nearer

// A receiver's turn on the loop it took: the turn's next wait may bring the
// sleeping main loop's end nearer, then the loop goes back.
void give_back(int next_ms) {
    bool nearer = false;
    if (next_ms >= 0) {
        const int64_t at = clk_mono_ms() + next_ms;
        int64_t d = g_deadline.load();
        while (at + TICK_MS < d && !g_deadline.compare_exchange_weak(d, at)) {
        }
        nearer = at + TICK_MS < d;
    }
    int lent = LOOP_LENT;
    if (g_loop.compare_exchange_strong(lent, LOOP_IDLE, std::memory_order_acq_rel)) {
        if (nearer) clk_bell_ring(&g_door);   // the main loop looks at its end again
        return;
    }
    // The main thread woke and waits for the loop: it is its own again.
    g_loop.store(LOOP_MAIN, std::memory_order_release);
    clk_bell_ring(&g_back);
}

// The main thread, out of its sleep, takes the loop back: at once when it
// is free, else once the receiver's turn has ended.
void take_back() {
    for (;;) {
        int idle = LOOP_IDLE;
        if (g_loop.compare_exchange_strong(idle, LOOP_MAIN, std::memory_order_acq_rel)) return;
        int lent = LOOP_LENT;
        if (g_loop.compare_exchange_strong(lent, LOOP_WANTED, std::memory_order_acq_rel)) break;
        // Given back meanwhile: take it as it is free.
    }
    // The turn's end stores LOOP_MAIN before it rings: a ring seen means
    // the loop is ours.
    for (;;) {
        const uint32_t seen = clk_bell_seen(&g_back);
        if (g_loop.load(std::memory_order_acquire) == LOOP_MAIN) return;
        if (clk_bell_wait(&g_back, seen, -1) < 0) sched_yield();
    }
}

}  // namespace

int evh_door_open() { return clk_bell_open(&g_door); }

int evh_open(evh_end_t *e) {
    e->raised.store(0);
    if (evh_door_open() != 0) return -1;
    if (clk_bell_open(&e->done) != 0) return EVH_NO_BELL;
    return 0;
}

void evh_close(evh_end_t *e) {
    clk_bell_close(&e->done);
    e->raised.store(0);
}

int evh_is_open(const evh_end_t *e) { return e->done.fd.load() >= 0 ? 1 : 0; }

void evh_raise(evh_end_t *e) {
    e->raised.store(1, std::memory_order_release);
    clk_bell_ring(&g_door);
}

void evh_set_turn(evh_end_t *e, evh_turn_t turn) { e->turn.store(turn); }

int evh_handoff(evh_end_t *e, int slice_ms, bool (*still_live)(void *ctx), void *ctx, const char *slice_warning) {
    // The main loop sleeps with nothing in hand: this thread runs the turn.
    if (evh_turn_t turn = e->turn.load(std::memory_order_relaxed)) {
        int idle = LOOP_IDLE;
        if (g_loop.compare_exchange_strong(idle, LOOP_LENT, std::memory_order_acq_rel)) {
            give_back(turn());
            return 0;
        }
    }
    const uint32_t seen = clk_bell_seen(&e->done);
    evh_raise(e);
    // The main loop has just been woken: where it shares this CPU it serves
    // the request in this turn, and the answer is there without a sleep of
    // this thread and the wake that ends it. Elsewhere this returns at once.
    sched_yield();
    for (;;) {
        int w = clk_bell_wait(&e->done, seen, slice_ms);
        if (w == 1) return 0;
        if (w < 0) return -1;
        if (!still_live(ctx)) return -1;
        log_printf("%s", slice_warning);
    }
}

int evh_main_wait(evh_end_t *const *ends, int n, int ms) {
    g_deadline.store(ms > 0 ? clk_mono_ms() + ms : ms == 0 ? 0 : NO_END);
    for (;;) {
        const uint32_t seen = clk_bell_seen(&g_door);
        for (int i = 0; i < n; i++)
            if (ends[i] && ends[i]->raised.load(std::memory_order_relaxed) &&
                ends[i]->raised.exchange(0, std::memory_order_acq_rel))
                return i + 1;
        if (g_woken.load(std::memory_order_relaxed) && g_woken.exchange(0)) return 0;
        const int64_t end = g_deadline.load();
        int left = -1;
        if (end != NO_END) {
            const int64_t l = end - clk_mono_ms();
            if (l <= 0) return 0;
            left = l > INT_MAX ? INT_MAX : int(l);
        }
        // Asleep, the loop is free for a receiver's turn.
        g_loop.store(LOOP_IDLE, std::memory_order_release);
        const int w = clk_bell_wait(&g_door, seen, left);
        take_back();
        if (w <= 0) return w;   // the time is up, a signal came, or the wait failed
        // Rung: a request raised, a wake, or a turn that brought the end nearer.
    }
}

void evh_done(evh_end_t *e) { clk_bell_ring(&e->done); }

void evh_end(evh_end_t *e) { evh_done(e); }

void evh_wake() {
    g_woken.store(1);
    clk_bell_ring(&g_door);
}

void evh_signal(int fd) {
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) { /* the counter cannot overflow here */ }
}

int evh_wait(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int n = clk_poll(&p, 1, ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    if (p.revents & (POLLERR | POLLNVAL)) return -1;
    uint64_t v;
    if (read(fd, &v, sizeof v) < 0 && errno != EAGAIN) return -1;
    return 1;
}
