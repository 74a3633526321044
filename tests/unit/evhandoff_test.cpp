// The receiver/main-loop hand-off: the receiver waits until the main loop
// answers, and stops waiting once its endpoint is no longer live; the main
// loop's wait takes each request once, the lowest endpoint first, and ends
// on a wake (also from a signal handler); a receiver whose request finds the
// loop asleep serves it itself; on one CPU and on a test's driven clock
// alike.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/evhandoff.h"
#ifdef KLIVM_TEST_CLOCK
#include <fcntl.h>

#include "platform/testclock.h"
#endif

namespace {

struct End {
    evh_end_t e;
    End() { EXPECT_EQ(0, evh_open(&e)); }
    ~End() { evh_close(&e); }
};

bool live(void *ctx) { return static_cast<std::atomic<bool> *>(ctx)->load(); }

pid_t my_tid() { return (pid_t)syscall(SYS_gettid); }

// The system call the thread sits in (-1 running or unknown).
long syscall_of(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    return (f >> nr) ? nr : -1;
}

// True once pred holds, false when it does not within ten seconds.
bool eventually(const std::function<bool()> &pred) {
    for (int i = 0; i < 10000; i++) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A thread that runs f and keeps its result and thread id.
struct Waiter {
    std::atomic<pid_t> tid{0};
    std::atomic<int> got{-99};
    pthread_t self{};   // set before tid
    std::thread t;
    explicit Waiter(std::function<int()> f) : t([this, f] {
        self = pthread_self();
        tid = my_tid();
        got = f();
    }) {}
    ~Waiter() {
        if (t.joinable()) t.join();
    }
    bool sits_in(long nr) {
        return eventually([&] { return tid.load() != 0 && syscall_of(tid.load()) == nr; });
    }
};

TEST(EvHandoff, ReceiverWaitsForTheMainLoopsAnswer) {
    End e;
    evh_end_t *ends[1] = {&e.e};
    std::atomic<bool> on{true};
    std::atomic<int> served{0};
    std::thread receiver([&] {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(0, evh_handoff(&e.e, 5, live, &on, ""));
            EXPECT_EQ(served.load(), i + 1);   // not before the main loop is done with it
        }
    });
    for (int i = 0; i < 3; i++) {
        while (evh_main_wait(ends, 1, 1000) != 1) {
        }
        served++;
        evh_done(&e.e);
    }
    receiver.join();
    EXPECT_EQ(served, 3);
    EXPECT_EQ(0, evh_main_wait(ends, 1, 0));   // every request taken once
}

// The main loop closes instead of answering: a receiver whose slice ends
// asks whether its endpoint lives (-1: it does not); one woken to end
// (evh_end) returns at once, whatever its slice, to look at its endpoint.
TEST(EvHandoff, EndsWhenTheEndpointCloses) {
    struct Case {
        int slice_ms;
        bool woken;
        int want;
    } cases[] = {{5, false, -1}, {3600000, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.woken);
        End e;
        evh_end_t *ends[1] = {&e.e};
        std::atomic<bool> on{true};
        std::thread receiver([&] { EXPECT_EQ(c.want, evh_handoff(&e.e, c.slice_ms, live, &on, "")); });
        while (evh_main_wait(ends, 1, 1000) != 1) {
        }
        on = false;
        if (c.woken) evh_end(&e.e);
        receiver.join();
    }
}

TEST(EvHandoff, MainWaitTakesTheLowestFirstEachOnceAndEndsOnAWake) {
    End a, b;
    evh_end_t *ends[2] = {&a.e, &b.e};
    evh_raise(&b.e);
    evh_raise(&a.e);
    evh_raise(&a.e);   // raised twice before it was taken: one request
    EXPECT_EQ(evh_main_wait(ends, 2, 1000), 1);
    EXPECT_EQ(evh_main_wait(ends, 2, 1000), 2);
    EXPECT_EQ(evh_main_wait(ends, 2, 0), 0);
    EXPECT_EQ(evh_main_wait(ends, 2, 20), 0);
    // A wake made before the wait is not lost, and ends one wait only.
    evh_wake();
    EXPECT_EQ(evh_main_wait(ends, 2, -1), 0);
    EXPECT_EQ(evh_main_wait(ends, 2, 0), 0);
    // A wait that sleeps wakes for a raise of another thread.
    {
        Waiter w([&] { return evh_main_wait(ends, 2, -1); });
        ASSERT_TRUE(w.sits_in(SYS_futex));
        evh_raise(&b.e);
        w.t.join();
        EXPECT_EQ(w.got.load(), 2);
    }
}

void wake_from_handler(int) { evh_wake(); }

// The manager's signal handler (installed as the manager installs it, the
// wait not restarted) wakes the main loop: a wait that sleeps with no end
// returns once the signal has come.
TEST(EvHandoff, ASignalHandlerWakesTheMainLoop) {
    struct sigaction sa{}, old{};
    sa.sa_handler = wake_from_handler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    End e;
    evh_end_t *ends[1] = {&e.e};
    Waiter w([&] { return evh_main_wait(ends, 1, -1); });
    ASSERT_TRUE(w.sits_in(SYS_futex));
    pthread_kill(w.self, SIGUSR1);
    w.t.join();
    EXPECT_EQ(w.got.load(), 0);
    sigaction(SIGUSR1, &old, nullptr);
}

// Receiver and main loop on one CPU: every request is served once, in
// order, and the receiver sees what the main loop wrote for it.
TEST(EvHandoff, ServesOnOneCpu) {
    cpu_set_t was, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    End e;
    evh_end_t *ends[1] = {&e.e};
    std::atomic<bool> on{true};
    constexpr int N = 2000;
    int request = 0, answer = -1;   // handed over by the hand-off alone
    std::thread receiver([&] {      // made after the pinning: the same CPU
        for (int i = 0; i < N; i++) {
            request = i;
            ASSERT_EQ(0, evh_handoff(&e.e, 1000, live, &on, ""));
            ASSERT_EQ(answer, i);
        }
    });
    for (int i = 0; i < N; i++) {
        while (evh_main_wait(ends, 1, 1000) != 1) {
        }
        answer = request;
        evh_done(&e.e);
    }
    receiver.join();
    EXPECT_EQ(evh_main_wait(ends, 1, 0), 0);
    sched_setaffinity(0, sizeof was, &was);
}

// The turn a receiver runs itself: the thread it ran on, what it returns
// as the main loop's next wait, and a gate it waits at (for a turn that is
// still running when the main loop wakes).
std::atomic<pid_t> g_turn_tid{0};
std::atomic<int> g_turn_next{60000}, g_turns{0};
std::atomic<bool> g_turn_gate{true};
int test_turn() {
    g_turn_tid = my_tid();
    while (!g_turn_gate.load()) std::this_thread::yield();
    g_turns++;
    return g_turn_next.load();
}

// A request that finds the main loop asleep is served by its receiver's
// turn and the main loop sleeps on, unless the turn brings its end nearer;
// one that finds the loop busy is handed over; a main loop woken while a
// turn runs returns only once the turn has given the loop back.
TEST(EvHandoff, AReceiverServesAnIdleLoopItself) {
    End e;
    evh_end_t *ends[1] = {&e.e};
    evh_set_turn(&e.e, test_turn);
    std::atomic<bool> on{true};
    g_turns = 0;
    {
        // Asleep with a far end: the turn runs on the receiver, the main
        // loop goes on sleeping; a turn whose next wait is at once wakes it.
        Waiter m([&] { return evh_main_wait(ends, 1, 600000); });
        ASSERT_TRUE(m.sits_in(SYS_futex));
        g_turn_next = 60000;
        EXPECT_EQ(0, evh_handoff(&e.e, 1000, live, &on, ""));
        EXPECT_EQ(g_turn_tid.load(), my_tid());
        EXPECT_EQ(g_turns.load(), 1);
        EXPECT_TRUE(m.sits_in(SYS_futex));
        EXPECT_EQ(m.got.load(), -99);
        g_turn_next = 0;
        EXPECT_EQ(0, evh_handoff(&e.e, 1000, live, &on, ""));
        m.t.join();
        EXPECT_EQ(m.got.load(), 0);   // its end came: a turn of its own follows
        EXPECT_EQ(g_turns.load(), 2);
    }
    {
        // The loop busy (nobody waits in evh_main_wait): the request is raised
        // and the main loop serves it.
        Waiter r([&] { return evh_handoff(&e.e, 1000, live, &on, ""); });
        ASSERT_TRUE(eventually([&] { return evh_main_wait(ends, 1, 0) == 1; }));
        evh_done(&e.e);
        r.t.join();
        EXPECT_EQ(r.got.load(), 0);
        EXPECT_EQ(g_turns.load(), 2);
    }
    {
        // Woken while a turn runs: the main loop waits for the turn's end.
        g_turn_gate = false;
        g_turn_next = 60000;
        Waiter m([&] { return evh_main_wait(ends, 1, 600000); });
        ASSERT_TRUE(m.sits_in(SYS_futex));
        Waiter r([&] { return evh_handoff(&e.e, 1000, live, &on, ""); });
        ASSERT_TRUE(eventually([&] { return g_turn_tid.load() == r.tid.load(); }));
        evh_wake();
        ASSERT_TRUE(m.sits_in(SYS_futex));   // back asleep, for the turn
        EXPECT_EQ(m.got.load(), -99);
        g_turn_gate = true;
        r.t.join();
        m.t.join();
        EXPECT_EQ(r.got.load(), 0);
        EXPECT_EQ(m.got.load(), 0);
        EXPECT_EQ(g_turns.load(), 3);
    }
    evh_set_turn(&e.e, nullptr);
}

#ifdef KLIVM_TEST_CLOCK
// On a test's clock both waits are polls (the test driver sees them as every
// other wait), their time-outs pass only when the clock is moved on, and a
// raise or an answer still wakes them.
TEST(EvHandoff, OnADrivenClockTheWaitsFollowTheClock) {
    char dir[] = "/tmp/evhandoffXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/clock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(ftruncate(fd, sizeof(tclk_page_t)), 0);
    auto *page = static_cast<tclk_page_t *>(mmap(nullptr, sizeof(tclk_page_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    int64_t now = 1700000000000;
    auto advance = [&](int64_t ms) {
        now += ms;
        tclk_write(page, true, now, 0);
        uint32_t wake = __atomic_load_n(&page->wake, __ATOMIC_RELAXED) + 1;
        EXPECT_EQ(pwrite(fd, &wake, sizeof wake, offsetof(tclk_page_t, wake)), (ssize_t)sizeof wake);
    };
    advance(0);
    clk_use_page(path.c_str());
    ASSERT_EQ(clk_driven(), 1);

    End e;
    evh_end_t *ends[1] = {&e.e};
    {
        Waiter w([&] { return evh_main_wait(ends, 1, 1000); });
        ASSERT_TRUE(w.sits_in(SYS_poll));
        advance(999);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(w.got.load(), -99);   // the clock has not reached its end
        advance(1);
        w.t.join();
        EXPECT_EQ(w.got.load(), 0);
    }
    {
        Waiter w([&] { return evh_main_wait(ends, 1, 1000); });
        ASSERT_TRUE(w.sits_in(SYS_poll));
        evh_raise(&e.e);
        w.t.join();
        EXPECT_EQ(w.got.load(), 1);
    }
    // A receiver's slice passes on the clock; it goes on waiting while its
    // endpoint lives, and takes the answer after it.
    std::atomic<bool> on{true};
    std::atomic<int> asked{0};
    struct Ctx {
        std::atomic<bool> *on;
        std::atomic<int> *asked;
    } ctx{&on, &asked};
    auto still = [](void *c) {
        auto *x = static_cast<Ctx *>(c);
        ++*x->asked;
        return x->on->load();
    };
    Waiter r([&] { return evh_handoff(&e.e, 500, still, &ctx, ""); });
    ASSERT_TRUE(r.sits_in(SYS_poll));
    EXPECT_EQ(evh_main_wait(ends, 1, 0), 1);
    advance(500);
    ASSERT_TRUE(eventually([&] { return asked.load() == 1 && syscall_of(r.tid.load()) == SYS_poll; }));
    evh_done(&e.e);
    r.t.join();
    EXPECT_EQ(r.got.load(), 0);
    EXPECT_EQ(asked.load(), 1);
    munmap(page, sizeof(tclk_page_t));
    close(fd);
    unlink(path.c_str());
    rmdir(dir);
}
#endif

TEST(EvHandoff, ClosedEndsAreNotOpen) {
    evh_end_t e;
    EXPECT_EQ(evh_is_open(&e), 0);
    ASSERT_EQ(0, evh_open(&e));
    EXPECT_EQ(evh_is_open(&e), 1);
    evh_close(&e);
    EXPECT_EQ(evh_is_open(&e), 0);
    evh_signal(-1);   // nothing happens
}

}  // namespace
