// Nothing a benchmark started is left running when it ends, however it
// ends: reaper_check starts a child and a daemon, ends in each way, and
// neither of the two is found afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

struct Ended {
    int status = -1;
    pid_t child = -1, daemon = -1;
};

// reaper_check run to its end with the argument how.
Ended run_check(const std::string &how) {
    Ended e;
    const std::string cmd = std::string(REAPER_CHECK) + " " + how + " 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return e;
    int c = -1, d = -1;
    if (fscanf(f, "%d %d", &c, &d) == 2) e.child = c, e.daemon = d;
    e.status = pclose(f);
    return e;
}

// The process runs (and has not ended).
bool running(pid_t p) {
    if (kill(p, 0) != 0) return false;
    char path[64], state = 0;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)p);
    FILE *f = fopen(path, "r");
    if (!f) return false;
    const int n = fscanf(f, "%*d (%*[^)]) %c", &state);
    fclose(f);
    return n == 1 && state != 'Z' && state != 'X';
}

TEST(BenchReaper, NothingStartedOutlivesTheBenchmark) {
    const struct {
        const char *how;
        bool ok;   // ends with status 0
    } cases[] = {{"return", true}, {"throw", false}, {"exit", false}, {"terminate", false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.how);
        const Ended e = run_check(k.how);
        ASSERT_GT(e.child, 0);
        ASSERT_GT(e.daemon, 0);
        EXPECT_EQ(e.status == 0, k.ok) << "status " << e.status;
        EXPECT_FALSE(running(e.child)) << "the child " << e.child << " is left";
        EXPECT_FALSE(running(e.daemon)) << "the daemon " << e.daemon << " is left";
        // What a failed check leaves is not left to the next one.
        for (pid_t p : {e.child, e.daemon})
            if (running(p)) kill(p, SIGKILL);
    }
}

}  // namespace
