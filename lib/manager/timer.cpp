// Timer queue: a circular doubly linked list behind a sentinel head.
#include "manager/timer.h"

#include <cstdlib>

#include "platform/klivdg.h"

namespace {

// Keeps pending timeouts in a list sorted by expiry, each expiry being a tick count from one
// shared base time. Queuing into an empty queue restarts the base; while entries wait it has to
// stay put, because their expiries are measured from it. tm_expire takes a due entry off the
// front, runs its handler and works out the next wait, while tm_untimeout searches by argument.
tm_node_t g_head = {&g_head, &g_head, 0, nullptr, nullptr, 0};
tm_stamp_t g_base{};
int g_base_test = 0;
int (*g_test_clock)() = nullptr;

void set_base() {
    if (g_test_clock)
        g_base_test = g_test_clock();
    else
        tm_stamp(&g_base);
}

// A tick count that wraps past INT_MAX still gives the ticks since the base.
long elapsed() {
    if (!g_test_clock) return (long)tm_elapsed(&g_base);
    // Unsigned subtraction wraps without overflow: base 2147483640 and clock -2147483640 give 16.
    return (long)(int)((unsigned)g_test_clock() - (unsigned)g_base_test);
}

void unlink_node(tm_node_t *n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = n;
}

bool empty() { return g_head.next == &g_head; }

void trace_timer(const char *fmt, long ticks) {
    if (dg_tracing()) dg_trace(7, 24u, TRC_END, fmt, (int)ticks);
}

}  // namespace

void tm_set_test_clock(int (*now_ticks)()) { g_test_clock = now_ticks; }

void tm_init() {
    // Entries of the queue's own allocation are released; caller storage is
    // left linked to itself.
    tm_node_t *n = g_head.next;
    while (n != &g_head) {
        // Read before n is relinked to itself and perhaps freed.
        tm_node_t *nx = n->next;
        n->next = n->prev = n;
        if (n->kind == TM_ALLOC) free(n);
        n = nx;
    }
    g_head.next = g_head.prev = &g_head;
    set_base();
}

// A caller's node must not be queued already, since its links are overwritten here without being
// unlinked first.
tm_node_t *tm_timeout(void *arg, tm_handler_t handler, unsigned int delay, tm_node_t *node) {
    if (empty()) {
        set_base();
        trace_timer("[TIMER] :Set to %d(10ms) base timer for queue null.\n", elapsed());
    }
    tm_node_t *n = node;
    if (n) {
        n->kind = TM_CALLER;
    } else {
        n = static_cast<tm_node_t *>(malloc(sizeof(tm_node_t)));
        if (n == nullptr) {
            log_printf("tm_timeout():malloc() failed\n");
            return nullptr;
        }
        n->kind = TM_ALLOC;
    }
    // With 120 ticks gone since the base, a delay of 50 gives expiry 170.
    n->expiry = delay + (unsigned int)elapsed();
    n->handler = handler;
    n->arg = arg;
    tm_node_t *at = g_head.next;
    while (at != &g_head && at->expiry <= n->expiry) at = at->next;
    n->next = at;
    n->prev = at->prev;
    at->prev->next = n;
    at->prev = n;
    return n;
}

int tm_untimeout(void *arg) {
    tm_node_t *n = g_head.next;
    while (n != &g_head && n->arg != arg) n = n->next;
    if (n == &g_head) {
        log_printf("tm_untimeout():Can't find on the timer_queue \n");
        return 0;
    }
    long remaining = (long)n->expiry - elapsed();
    unlink_node(n);
    if (n->kind == TM_ALLOC) free(n);
    if (remaining == 0) return 1;
    if (remaining < 0) log_printf("tm_untimeout():over time = %ldms \n", -remaining * 10);
    return (int)remaining;
}

int tm_expire() {
    long now = elapsed();
    if (!empty() && (long)g_head.next->expiry <= now) {
        tm_node_t *n = g_head.next;
        unlink_node(n);
        // The handler runs from a copy, after the node is unlinked and perhaps freed, so it may
        // queue the same caller storage again.
        tm_node_t fire = *n;
        if (n->kind == TM_ALLOC) free(n);
        if (fire.handler) fire.handler(fire.arg);
        // The handler may have taken several ticks, or restarted the base by queuing into the
        // emptied queue, so the earlier reading no longer holds.
        now = elapsed();
    }
    if (empty()) return TM_IDLE_TICKS;
    long rest = (long)g_head.next->expiry - now;
    if (rest > 0) {
        trace_timer("[TIMER] :Set to %d(10ms) restime for event waitting.\n", rest);
        return (int)rest;
    }
    return TM_DUE_TICKS;
}
