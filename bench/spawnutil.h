// Running a program from a benchmark: an argument vector and an
// environment, its standard output (and, when asked, its error) to /dev/null;
// and what the small mains share to time their runs (min, median and max of
// a series, milliseconds since a point in time).
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

inline std::string hex(int v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// An absolute path as the test harness takes scenarios: relative to the
// source tree (source_dir: KLIVM_SOURCE_DIR).
inline std::string source_relative(const char *source_dir, const std::string &path) {
    std::string up;
    for (const char *c = source_dir; *c; c++)
        if (*c == '/') up += "../";
    return up + path.substr(1);
}

// A series of figures and its quantiles.
struct Series {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double at(double q) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[(size_t)(q * (double)(s.size() - 1) + 0.5)];
    }
};

inline void line(const char *what, const Series &s, const char *unit) {
    printf("  %-28s min %9.2f  median %9.2f  max %9.2f %s\n", what, s.at(0), s.at(0.5), s.at(1), unit);
}

}  // namespace bench
