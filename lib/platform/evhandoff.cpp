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

int evh_handoff(evh_end_t *e, int slice_ms, bool (*still_live)(void *ctx), void *ctx, const char *slice_warning) {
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
    const int64_t end = ms > 0 ? clk_mono_ms() + ms : 0;
    for (;;) {
        const uint32_t seen = clk_bell_seen(&g_door);
        for (int i = 0; i < n; i++)
            if (ends[i] && ends[i]->raised.load(std::memory_order_relaxed) &&
                ends[i]->raised.exchange(0, std::memory_order_acq_rel))
                return i + 1;
        if (g_woken.load(std::memory_order_relaxed) && g_woken.exchange(0)) return 0;
        int left = ms;
        if (ms > 0) {
            const int64_t l = end - clk_mono_ms();
            if (l <= 0) return 0;
            left = l > INT_MAX ? INT_MAX : int(l);
        }
        const int w = clk_bell_wait(&g_door, seen, left);
        if (w <= 0) return w;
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
