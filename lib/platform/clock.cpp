// The clocks, and the test clock of a test build.
#include "platform/clock.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <vector>

#include "platform/hooks.h"

#ifdef KLIVM_TEST_CLOCK
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testclock.h"
#endif

namespace {

// The stop of a command (clk_set_stop_hook): noted by clk_stop_wake, which
// also makes the descriptor readable that every wait polls beside its own.
std::atomic<void (*)()> g_stop_hook{nullptr};
std::atomic<int> g_stopfd{-1};
std::atomic<int> g_stop_noted{0};

int64_t sys_ms(clockid_t clk) {
    timespec ts;
    clock_gettime(clk, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

#ifdef KLIVM_TEST_CLOCK

// The page, mapped once it can be; a failed try is repeated at most every
// 200 ms (the simulator may not have written it yet).
std::atomic<const tclk_page_t *> g_page{nullptr};
std::mutex g_mu;
int64_t g_next_try = 0;
const char *g_path = nullptr;

const char *g_use = nullptr;   // clk_use_page's file, before the environment's
std::atomic<bool> g_none{false};   // no page is named: the system's clocks

// clk_drive_self: the process's own time, moved on by its waits.
std::atomic<bool> g_self{false};
std::atomic<int64_t> g_self_ms{0};
int64_t g_self_wall = 0;   // the time of day less the monotonic time when it began

bool self_driven() { return g_self.load(std::memory_order_relaxed); }
void self_pass(int64_t ms) {
    if (ms > 0) g_self_ms.fetch_add(ms, std::memory_order_relaxed);
}

const tclk_page_t *page() {
    const tclk_page_t *p = g_page.load(std::memory_order_acquire);
    if (p) return p;
    if (g_none.load(std::memory_order_relaxed)) return nullptr;
    static const char *env = getenv("KLIVM_TEST_CLOCK");
    std::lock_guard<std::mutex> lk(g_mu);
    const char *path = g_use ? g_use : env;
    if (!path || !*path) {
        g_none.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    p = g_page.load(std::memory_order_acquire);
    if (p) return p;
    const int64_t now = sys_ms(CLOCK_MONOTONIC);
    if (now < g_next_try) return nullptr;
    g_next_try = now + 200;
    p = tclk_map(path);
    if (!p) return nullptr;
    g_path = path;
    g_page.store(p, std::memory_order_release);
    return p;
}

int64_t page_ms(const tclk_page_t &c) { return tclk_ms(c); }

// One inotify descriptor per thread that waits, watching the page's file:
// the simulator's write after a change wakes the wait.
struct Watch {
    int fd = -1;
    ~Watch() {
        if (fd >= 0) close(fd);
    }
    int get() {
        if (fd < 0 && g_path) {
            fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd >= 0 && inotify_add_watch(fd, g_path, IN_MODIFY) < 0) {
                close(fd);
                fd = -1;
            }
        }
        return fd;
    }
    void drain() {
        char buf[4096];
        while (fd >= 0 && read(fd, buf, sizeof buf) > 0) {
        }
    }
};
thread_local Watch t_watch;

int driven_poll(const tclk_page_t *p, pollfd *fds, nfds_t n, int timeout_ms) {
    const int64_t end = page_ms(tclk_read(p)) + timeout_ms;
    const int wfd = t_watch.get();
    std::vector<pollfd> all(fds, fds + n);
    all.push_back(pollfd{wfd, POLLIN, 0});
    for (;;) {
        const tclk_page_t c = tclk_read(p);
        const int64_t left = end - page_ms(c);
        if (left <= 0) {
            for (nfds_t i = 0; i < n; i++) fds[i].revents = 0;
            return 0;
        }
        // Real time counts while the clock runs; a manual clock is waited on
        // (a few milliseconds at a time when no watch could be set).
        int wait = c.manual ? (wfd >= 0 ? -1 : 5) : (left > 1000 ? 1000 : int(left));
        for (auto &f : all) f.revents = 0;
        int r = poll(all.data(), wfd >= 0 ? n + 1 : n, wait);
        if (r < 0) return r;
        if (wfd >= 0 && all[n].revents) {
            t_watch.drain();
            r--;
        }
        if (r > 0) {
            for (nfds_t i = 0; i < n; i++) fds[i].revents = all[i].revents;
            return r;
        }
    }
}

#endif

uint32_t *futex_word(clk_bell_t *b) { return reinterpret_cast<uint32_t *>(&b->rings); }

// The futex wait: until a ring, the end (CLOCK_MONOTONIC; null: none) or a
// signal.
int futex_bell_wait(clk_bell_t *b, uint32_t seen, const timespec *end) {
    b->waits.store(1);
    int r;
    for (;;) {
        if (b->rings.load() != seen) {
            r = 1;
            break;
        }
        if (syscall(SYS_futex, futex_word(b), FUTEX_WAIT_BITSET_PRIVATE, seen, end, nullptr, FUTEX_BITSET_MATCH_ANY) ==
                0 ||
            errno == EAGAIN)
            continue;   // woken, or rung before the wait: look again
        r = errno == ETIMEDOUT || errno == EINTR ? 0 : -1;
        break;
    }
    b->waits.store(0, std::memory_order_relaxed);
    return r;
}

#ifdef KLIVM_TEST_CLOCK
// The wait on a driven clock: the bell's descriptor in clk_poll, until a
// ring or the end in the page's time.
int driven_bell_wait(clk_bell_t *b, uint32_t seen, int timeout_ms, int fd) {
    const int64_t end = clk_mono_ms() + timeout_ms;
    b->waits.store(2);
    int r;
    for (;;) {
        if (b->rings.load() != seen) {
            r = 1;
            break;
        }
        const int64_t left = end - clk_mono_ms();
        if (left <= 0) {
            r = 0;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        int n = clk_poll(&p, 1, left > INT_MAX ? INT_MAX : int(left));
        if (n < 0) {
            r = errno == EINTR ? 0 : -1;
            break;
        }
        uint64_t v;
        if (n > 0 && read(fd, &v, sizeof v) < 0) { /* drained by an earlier look */ }
    }
    b->waits.store(0, std::memory_order_relaxed);
    return r;
}
#endif

// The CLOCK_MONOTONIC time ms (> 0) milliseconds from now, an absolute end.
timespec mono_after(int64_t ms) {
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long ns = end.tv_nsec + (ms % 1000) * 1000000LL;
    end.tv_sec += ms / 1000 + ns / 1000000000LL;
    end.tv_nsec = ns % 1000000000LL;
    return end;
}

}  // namespace

int clk_bell_open(clk_bell_t *b) {
    if (b->fd.load() >= 0) return 0;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return -1;
    int none = -1;
    if (!b->fd.compare_exchange_strong(none, fd)) close(fd);   // opened meanwhile
    return 0;
}

void clk_bell_close(clk_bell_t *b) {
    int fd = b->fd.exchange(-1);
    if (fd >= 0) close(fd);
}

void clk_bell_ring(clk_bell_t *b) {
    b->rings.fetch_add(1);
    const uint32_t w = b->waits.load();
    if (w == 0) return;
    const int saved = errno;
    if (w == 1) {
        syscall(SYS_futex, futex_word(b), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    } else {
        const int fd = b->fd.load(std::memory_order_relaxed);
        uint64_t one = 1;
        if (fd >= 0 && write(fd, &one, sizeof one) < 0) { /* the count cannot overflow here */ }
    }
    errno = saved;
}

int clk_bell_wait(clk_bell_t *b, uint32_t seen, int timeout_ms) {
    if (b->rings.load(std::memory_order_acquire) != seen) return 1;
    if (timeout_ms == 0) return 0;
#ifdef KLIVM_TEST_CLOCK
    if (timeout_ms > 0 && self_driven()) {
        self_pass(timeout_ms);
        return 0;
    }
    if (timeout_ms > 0) {
        const int fd = b->fd.load(std::memory_order_relaxed);
        if (fd >= 0 && page()) return driven_bell_wait(b, seen, timeout_ms, fd);
    }
#endif
    if (timeout_ms < 0) return futex_bell_wait(b, seen, nullptr);
    const timespec end = mono_after(timeout_ms);
    return futex_bell_wait(b, seen, &end);
}

void clk_use_page(const char *path) {
#ifdef KLIVM_TEST_CLOCK
    std::lock_guard<std::mutex> lk(g_mu);
    static std::string kept;
    kept = path ? path : "";
    g_use = kept.c_str();
    g_next_try = 0;
    g_none.store(false, std::memory_order_relaxed);
#else
    (void)path;
#endif
}

void clk_drive_self() {
#ifdef KLIVM_TEST_CLOCK
    if (self_driven()) return;
    const int64_t mono = sys_ms(CLOCK_MONOTONIC);
    g_self_wall = sys_ms(CLOCK_REALTIME) - mono;
    g_self_ms.store(mono, std::memory_order_relaxed);
    g_self.store(true, std::memory_order_release);
#endif
}

int clk_driven() {
#ifdef KLIVM_TEST_CLOCK
    return page() ? 1 : 0;
#else
    return 0;
#endif
}

int64_t clk_mono_ms() {
#ifdef KLIVM_TEST_CLOCK
    if (self_driven()) return g_self_ms.load(std::memory_order_relaxed);
    if (const tclk_page_t *p = page()) return page_ms(tclk_read(p));
#endif
    return sys_ms(CLOCK_MONOTONIC);
}

int64_t clk_wall_ms() {
#ifdef KLIVM_TEST_CLOCK
    if (self_driven()) return g_self_ms.load(std::memory_order_relaxed) + g_self_wall;
    if (const tclk_page_t *p = page()) return page_ms(tclk_read(p));
#endif
    return sys_ms(CLOCK_REALTIME);
}

namespace {

int base_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms) {
#ifdef KLIVM_TEST_CLOCK
    if (timeout_ms > 0 && self_driven()) {
        const int r = poll(fds, nfds, 0);
        if (r == 0) self_pass(timeout_ms);
        return r;
    }
    if (timeout_ms > 0) {
        if (const tclk_page_t *p = page()) return driven_poll(p, fds, nfds, timeout_ms);
    }
#endif
    return poll(fds, nfds, timeout_ms);
}

// A wait of a process whose stop is armed: the caller's descriptors and the
// stop's; a wake runs the stop hook (which ends the process) and, should it
// return, the wait goes on for what is left of its time.
int stop_poll(int sfd, struct pollfd *fds, nfds_t nfds, int timeout_ms) {
    constexpr nfds_t ON_STACK = 8;
    pollfd local[ON_STACK + 1];
    std::vector<pollfd> big;
    pollfd *all = local;
    if (nfds > ON_STACK) {
        big.resize(nfds + 1);
        all = big.data();
    }
    const int64_t end = timeout_ms > 0 ? clk_mono_ms() + timeout_ms : 0;
    int left = timeout_ms;
    for (;;) {
        clk_stop_check();
        for (nfds_t i = 0; i < nfds; i++) all[i] = pollfd{fds[i].fd, fds[i].events, 0};
        all[nfds] = pollfd{sfd, POLLIN, 0};
        int r = base_poll(all, nfds + 1, left);
        if (r < 0) {
            // Interrupted, perhaps by the signal that noted the stop.
            const int e = errno;
            clk_stop_check();
            errno = e;
            return r;
        }
        const bool woken = all[nfds].revents != 0;
        if (woken) r--;
        if (r > 0 || !woken) {
            for (nfds_t i = 0; i < nfds; i++) fds[i].revents = all[i].revents;
            return r;
        }
        clk_stop_check();
        if (timeout_ms == 0) return 0;
        if (timeout_ms > 0) {
            const int64_t rest = end - clk_mono_ms();
            if (rest <= 0) {
                for (nfds_t i = 0; i < nfds; i++) fds[i].revents = 0;
                return 0;
            }
            left = int(rest);
        }
    }
}

}  // namespace

int clk_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms) {
    if (g_stop_hook.load(std::memory_order_acquire)) {
        const int sfd = g_stopfd.load(std::memory_order_relaxed);
        if (sfd >= 0) return stop_poll(sfd, fds, nfds, timeout_ms);
        clk_stop_check();
    }
    return base_poll(fds, nfds, timeout_ms);
}

void clk_set_stop_hook(void (*hook)()) {
    if (hook && g_stopfd.load() < 0) g_stopfd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    g_stop_hook.store(hook, std::memory_order_release);
}

void clk_stop_wake() {
    g_stop_noted.store(1);
    const int fd = g_stopfd.load();
    if (fd >= 0) {
        uint64_t one = 1;
        if (write(fd, &one, sizeof one) < 0) { /* already readable: the counter is far from full */ }
    }
}

void clk_stop_check() {
    if (g_stop_noted.load(std::memory_order_relaxed) == 0) return;
    void (*hook)() = g_stop_hook.load(std::memory_order_acquire);
    if (!hook || g_stop_noted.exchange(0) == 0) return;
    const int fd = g_stopfd.load();
    uint64_t v;
    if (fd >= 0 && read(fd, &v, sizeof v) < 0) { /* nothing was left to read */ }
    hook();
}

void clk_sleep_ms(int64_t ms) {
#ifdef KLIVM_TEST_CLOCK
    if (self_driven()) {
        self_pass(ms);
        return;
    }
    if (page()) {
        while (ms > 0) {
            int step = ms > 1000000 ? 1000000 : int(ms);
            const int64_t before = clk_mono_ms();
            if (clk_poll(nullptr, 0, step) < 0 && errno != EINTR) return;
            ms -= clk_mono_ms() - before;
        }
        return;
    }
#endif
    if (ms <= 0) return;
    const timespec end = mono_after(ms);
    const int sfd = g_stop_hook.load(std::memory_order_acquire) ? g_stopfd.load(std::memory_order_relaxed) : -1;
    if (sfd < 0) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) clk_stop_check();
        return;
    }
    // The stop's descriptor wakes the sleep.
    for (;;) {
        clk_stop_check();
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long rest = (long long)(end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
        if (rest <= 0) return;
        timespec rel{time_t(rest / 1000000000LL), long(rest % 1000000000LL)};
        pollfd p{sfd, POLLIN, 0};
        ppoll(&p, 1, &rel, nullptr);
    }
}
