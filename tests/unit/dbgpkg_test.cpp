// Debug package: the manager's shutdown handler and the end of the package.
// Each case runs in a forked child: the handler ends processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Without KLIVM_LOGSZ the manager log is rotated at its size limit: the full
// log becomes klivm_oldlog.txt (the one before is replaced), and the newest
// lines are in the log.
TEST(DebugPackageLog, ManagerLogIsRotatedAtItsLimit) {
    char tmpl[] = "/tmp/dglogXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    int st = in_child([&] {
        setenv("KLIVM_ROOT", root.c_str(), 1);
        setenv("KLIVM_LOG", (root + "/log").c_str(), 1);
        unsetenv("KLIVM_LOGSZ");
        dg_set_log_rotate(4096);
        if (dg_init_mgr() != 0) return 10;
        for (int i = 0; i < 300; i++) log_printf("line %04d %s\n", i, std::string(60, 'x').c_str());
        dg_exit();
        return 0;
    });
    ASSERT_EQ(st, 0);
    const std::string dir = root + "/log/klivmlog_" + get_hostname();
    struct stat a {}, b {};
    ASSERT_EQ(stat((dir + "/klivm_log.txt").c_str(), &a), 0);
    ASSERT_EQ(stat((dir + "/klivm_oldlog.txt").c_str(), &b), 0);
    EXPECT_LE(a.st_size, 4096);
    EXPECT_LE(b.st_size, 4096);
    EXPECT_GT(b.st_size, 3000);
    std::string text;
    if (FILE *f = fopen((dir + "/klivm_log.txt").c_str(), "r")) {
        char buf[8192];
        text.assign(buf, fread(buf, 1, sizeof buf, f));
        fclose(f);
    }
    EXPECT_NE(text.find("line 0299 "), std::string::npos) << text;
    std::string cmd = "rm -rf " + root;
    EXPECT_EQ(system(cmd.c_str()), 0);
}
