// A program made as a benchmark is (reaper.h, bench::guarded) that starts a
// child and a daemon (a grandchild in a session of its own whose parent has
// ended), says their process ids on standard output, and then ends as its
// argument says: "return" from main, "throw" an exception out of its body,
// "exit" at once, "terminate" by an exception in a thread. What
// bench_reaper_test runs to see that nothing it started is left running.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "reaper.h"

namespace {

// A process that waits for a signal: the parent's child, or (daemon) a
// grandchild whose parent has ended. Its process id, -1 when none started.
pid_t start(bool daemon) {
    int fd[2];
    if (pipe(fd) != 0) return -1;
    const pid_t p = fork();
    if (p == 0) {
        close(fd[0]);
        if (daemon) {
            setsid();
            if (fork() != 0) _exit(0);
        }
        const pid_t me = getpid();
        if (write(fd[1], &me, sizeof me) != (ssize_t)sizeof me) _exit(1);
        close(fd[1]);
        for (;;) pause();
    }
    close(fd[1]);
    pid_t got = -1;
    if (read(fd[0], &got, sizeof got) != (ssize_t)sizeof got) got = -1;
    close(fd[0]);
    if (daemon) waitpid(p, nullptr, 0);
    return got;
}

int body(const char *how) {
    const pid_t child = start(false), daemon = start(true);
    printf("%d %d\n", (int)child, (int)daemon);
    fflush(stdout);
    if (child < 0 || daemon < 0) return 2;
    if (strcmp(how, "throw") == 0) throw std::runtime_error("thrown on purpose");
    if (strcmp(how, "exit") == 0) exit(3);
    if (strcmp(how, "terminate") == 0) std::thread([] { throw std::runtime_error("thrown in a thread"); }).join();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *how = argc > 1 ? argv[1] : "return";
    return bench::guarded(argv[0], [&] { return body(how); });
}
