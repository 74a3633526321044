// Stopwatch, sleep, separators, environment, child waits and the shell runner.
#include "platform/sklivmp.h"

#include <gtest/gtest.h>

#include <utility>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/errrec.h"
#include "platform/hooks.h"
#include "platform/klivdg.h"

namespace {

void stop_hook() { _exit(42); }
void on_usr1(int) { clk_stop_wake(); }

// A stop noted by a signal handler ends each wait of the clocks through the
// stop hook, whether it comes while the wait blocks or just before it starts.
TEST(Stop, ANotedStopEndsEveryWaitOfTheClocks) {
    enum Kind { POLL_FOREVER, POLL_TIMED, SLEEP };
    struct Case {
        const char *name;
        Kind kind;
        bool before;   // the signal comes before the wait starts
    } cases[] = {
        {"poll, no time-out", POLL_FOREVER, false}, {"poll, ten minutes", POLL_TIMED, false},
        {"sleep, ten minutes", SLEEP, false},       {"poll, signal before", POLL_FOREVER, true},
        {"sleep, signal before", SLEEP, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            clk_set_stop_hook(stop_hook);
            struct sigaction sa {};
            sa.sa_handler = on_usr1;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGUSR1, &sa, nullptr);
            int silent[2];
            if (pipe(silent) != 0) _exit(2);
            if (c.before) raise(SIGUSR1);
            if (write(ready[1], "r", 1) != 1) _exit(3);
            pollfd p{silent[0], POLLIN, 0};
            switch (c.kind) {
            case POLL_FOREVER: clk_poll(&p, 1, -1); break;
            case POLL_TIMED: clk_poll(&p, 1, 600000); break;
            case SLEEP: clk_sleep_ms(600000); break;
            }
            _exit(1);   // the wait ended without the hook
        }
        close(ready[1]);
        char b;
        ASSERT_EQ(read(ready[0], &b, 1), 1);
        close(ready[0]);
        if (!c.before) kill(pid, SIGUSR1);
        int st = 0;
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer runs a signal's handler at points of its own, and its
        // runtime here can keep a signal that comes as the thread enters a
        // blocking call from reaching the handler while the call blocks (seen
        // about once in a few hundred runs under load): the signal goes again
        // until the child has ended.
        pid_t w;
        while ((w = waitpid(pid, &st, WNOHANG)) == 0) {
            kill(pid, SIGUSR1);
            poll(nullptr, 0, 50);
        }
        ASSERT_EQ(w, pid);
#else
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
#endif
        ASSERT_TRUE(WIFEXITED(st)) << st;
        EXPECT_EQ(WEXITSTATUS(st), 42);
    }
}

TEST(Stopwatch, TicksWithBorrow) {
    struct Case {
        tm_stamp_t from, to;
        int ticks;
    } cases[] = {
        {{10, 990000}, {11, 5000}, 1},   // 15 ms with the borrow
        {{10, 0}, {10, 9000}, 0},
        {{10, 0}, {10, 10000}, 1},
        {{10, 500000}, {12, 400000}, 190},
        {{0, 0}, {100, 0}, 10000},
    };
    for (auto &c : cases) EXPECT_EQ(tm_elapsed_between(&c.from, &c.to), c.ticks) << c.from.sec << "." << c.from.usec;
    tm_stamp_t s;
    EXPECT_EQ(tm_stamp(&s), 0);
    EXPECT_EQ(s.usec % 1000, 0);
    EXPECT_GE(tm_elapsed(&s), 0);
}

TEST(Stopwatch, SleepCountsTicks) {
    using clk = std::chrono::steady_clock;
    struct Case {
        int ticks, min_ms;
    } cases[] = {{0, 10}, {-3, 10}, {20, 200}};
    for (auto &c : cases) {
        auto t0 = clk::now();
        tm_stamp_t s;
        tm_stamp(&s);
        EXPECT_EQ(tm_sleep(c.ticks), 0);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - t0).count();
        EXPECT_GE(ms, c.min_ms) << c.ticks;
        EXPECT_LT(ms, c.min_ms + 2000) << c.ticks;
        EXPECT_GE(tm_elapsed(&s), c.min_ms / 10 - 1);
    }
}

TEST(Separators, FirstAndLast) {
    const char *path = "C:\\dir/sub\\name";
    EXPECT_EQ(osd_strrsep(path, '\\'), path + 10);
    EXPECT_EQ(osd_strsep(path, '\\'), path + 2);
    const char *t = "a/b\\c";
    EXPECT_EQ(osd_strsep(t, '\\'), t + 1);   // '/' always counts
    EXPECT_EQ(osd_strrsep(t, ':'), t + 1);
    EXPECT_EQ(osd_strsep("plain", '\\'), nullptr);
    EXPECT_EQ(osd_strrsep((const char *)nullptr, '\\'), nullptr);
    char buf[] = "x:y";
    EXPECT_EQ(osd_strsep(buf, ':'), buf + 1);
}

TEST(Environment, SetAndRefuse) {
    err_clear();
    EXPECT_EQ(osd_setenv("KLIVM_H1_TEST", "v1"), 0);
    EXPECT_STREQ(getenv("KLIVM_H1_TEST"), "v1");
    EXPECT_EQ(osd_setenv("KLIVM_H1_TEST", "v2"), 0);
    EXPECT_STREQ(getenv("KLIVM_H1_TEST"), "v2");
    // An empty value removes the variable (the usetenv sub-command): a
    // reader that tests whether it is set sees it unset.
    EXPECT_EQ(osd_setenv("KLIVM_H1_TEST", ""), 0);
    EXPECT_EQ(getenv("KLIVM_H1_TEST"), nullptr);
    EXPECT_EQ(osd_setenv("KLIVM_H1_TEST", ""), 0);  // already unset: fine
    EXPECT_EQ(err_block()->flags, 0u);

    EXPECT_EQ(osd_setenv("KLIVM_H1_NOVAL", nullptr), -1);
    EXPECT_EQ(getenv("KLIVM_H1_NOVAL"), nullptr);
    EXPECT_STREQ(err_block()->oslayer.text, "NULL parameter.");
    EXPECT_STREQ(err_block()->oslayer.srcfile, "sklivmp");
    err_clear();

    EXPECT_EQ(osd_setenv("BAD=NAME", "x"), -1);
    EXPECT_STREQ(err_block()->oslayer.text, "Could not set environment variable 'BAD=NAME'.");
    EXPECT_STREQ(err_block()->callname, "putenv");
    err_clear();
    EXPECT_EQ(osd_setenv("BAD=NAME", ""), -1);
    EXPECT_STREQ(err_block()->callname, "putenv");
    err_clear();
}

TEST(Children, WaitResultAndRunningState) {
    struct Case {
        int code, want;
    } cases[] = {{1, 3}, {0, 4}, {2, 4}};
    for (auto &c : cases) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(c.code);
        EXPECT_EQ(osd_cwait(pid), c.want) << c.code;
    }
    EXPECT_EQ(osd_cwait(999999), 3);  // no such child
    // SIGTERM is the normal stop; any other signal is reported apart.
    for (auto [sig, want] : {std::pair{SIGTERM, 4}, std::pair{SIGKILL, 5}}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            raise(sig);
            _exit(0);
        }
        EXPECT_EQ(osd_cwait(pid), want) << sig;
    }

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char b;
        close(p[1]);
        ssize_t n = read(p[0], &b, 1);
        _exit(n == 1 ? 1 : 0);
    }
    close(p[0]);
    EXPECT_EQ(proc_is_running(pid), 1);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    close(p[1]);
    for (int i = 0; i < 500 && proc_is_running(pid); i++) tm_sleep(1);
    EXPECT_EQ(proc_is_running(pid), 0);
    EXPECT_EQ(osd_cwait(pid), 3);  // still waitable: the check did not reap it
    EXPECT_EQ(proc_is_running(getpid()), 0);
}

std::string g_log;
int collect(const char *t) {
    g_log += t;
    return 1;
}

// The wait on another process's end: an ended one (a zombie, its files
// closed) counts as ended at once; a number that names another program is no
// longer the process waited for; one that runs is still running at the end of
// the wait.
TEST(ProcessEnd, WaitsOnTheProcessItself) {
    char self[64] = {};
    FILE *f = fopen("/proc/self/cmdline", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_GT(fread(self, 1, sizeof self - 1, f), 0u);
    fclose(f);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t child = fork();
    if (child == 0) {
        char c;
        close(gate[1]);
        ssize_t n = read(gate[0], &c, 1);   // until the parent closes its end
        _exit(n == 0 ? 0 : 1);
    }
    close(gate[0]);
    EXPECT_EQ(proc_wait_end(child, self, 0), 0);                    // runs
    EXPECT_EQ(proc_wait_end(child, "no such program name", 0), 1);  // another program's number
    close(gate[1]);
    EXPECT_EQ(proc_wait_end(child, self, 3000), 1);                 // woken by its end, a zombie now
    int st = 0;
    EXPECT_EQ(waitpid(child, &st, 0), child);
    EXPECT_EQ(proc_wait_end(child, self, 3000), 1);                 // reaped
}

TEST(Shell, StatusOfTheCommand) {
    EXPECT_EQ(osd_system("exit 3"), 3);
    EXPECT_EQ(osd_system("true"), 0);
    EXPECT_EQ(osd_system("kill -9 $$"), 128 + 9);
    // Nothing recorded for a command that ran.
    EXPECT_EQ(err_block()->flags, 0u);
    dg_set_default_hooks(collect, collect);
    EXPECT_EQ(osd_system(nullptr), 1);
    dg_set_default_hooks(nullptr, nullptr);
    EXPECT_NE(g_log.find("NULL parameter."), std::string::npos);
    EXPECT_EQ(err_block()->flags, 0u);  // reported and cleared
}

}  // namespace
