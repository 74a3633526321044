// Debug package: the manager's shutdown handler and the end of the package.
// Each case runs in a forked child: the handler ends processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/dbgpkg.h"
#include "platform/klivdg.h"

namespace {

std::string g_lines;
int g_closed = 0;

int capture(const char *text) {
    if (text) g_lines += text;
    return 1;
}

int g_report_fd = -1;

void count_close() {
    g_closed++;
    if (g_report_fd >= 0) (void)!write(g_report_fd, "c", 1);
}

// Runs body in a child; returns its exit status, or 128 + the signal.
int in_child(const std::function<int()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

TEST(DebugPackageShutdown, InlineShutdownThenSignalIsOnlyLogged) {
    int st = in_child([] {
        dg_set_hooks(capture, capture);
        dg_set_shutdown_hooks(count_close, count_close);
        klivm_sighandler(0);
        if (g_closed != 2 || !dg_shutting_down()) return 1;
        if (g_lines.find("KLIVM Inline Shutdown\n") == std::string::npos) return 2;
        klivm_sighandler(SIGTERM);  // must return: the manager is already going down
        if (g_lines.find("Received signal(SIG=15) on Shutting down\n") == std::string::npos) return 3;
        if (g_closed != 2) return 4;
        return 0;
    });
    EXPECT_EQ(st, 0);
}

TEST(DebugPackageShutdown, SignalClosesAndEndsTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    g_report_fd = fds[1];
    int st = in_child([] {
        dg_set_hooks(capture, capture);
        dg_set_shutdown_hooks(count_close, count_close);
        klivm_sighandler(SIGINT);
        return 0;  // not reached: the signal is raised again
    });
    g_report_fd = -1;
    close(fds[1]);
    char buf[8];
    ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    EXPECT_EQ(st, 128 + SIGINT);
    EXPECT_EQ(n, 2) << "both endpoints closed before the end";
}

TEST(DebugPackageShutdown, ExitWithoutFilesSucceeds) {
    int st = in_child([] { return dg_exit() == 0 && dg_exit() == 0 ? 0 : 1; });
    EXPECT_EQ(st, 0);
}
