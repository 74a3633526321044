// Running a program from a benchmark: an argument vector and an
// environment, its standard output (and, when asked, its error) to /dev/null;
// and the milliseconds since a point in time, which the small mains take.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

// Starts the program; its process id (-1 when it could not be forked).
inline pid_t spawn_start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         bool drop_stderr = false) {
    std::vector<char *> av, ev;
    for (auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    for (auto &e : env) ev.push_back(const_cast<char *>(e.c_str()));
    ev.push_back(nullptr);
    pid_t p = fork();
    if (p == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            if (drop_stderr) dup2(null, 2);
        }
        execve(av[0], av.data(), ev.data());
        _exit(127);
    }
    return p;
}

// Waits for a started program: its exit status (128 + the signal that ended it).
inline int spawn_wait(pid_t p) {
    int st = 0;
    waitpid(p, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs the program to its end: its exit status; its process id in *pid.
inline int spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, pid_t *pid = nullptr,
                 bool drop_stderr = false) {
    const pid_t p = spawn_start(argv, env, drop_stderr);
    if (pid) *pid = p;
    return spawn_wait(p);
}

using clk = std::chrono::steady_clock;
inline double ms_since(clk::time_point t0) { return std::chrono::duration<double, std::milli>(clk::now() - t0).count(); }

}  // namespace bench
