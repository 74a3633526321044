// Running a program from a benchmark: an argument vector and an
// environment, its standard output (and, when asked, its error) to /dev/null;
// and the milliseconds since a point in time, which the small mains take.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The wall time of a run that must succeed, in microseconds (the benchmark
// ends when it fails).
inline double spawn_us(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    auto t0 = std::chrono::steady_clock::now();
    if (spawn(argv, env) != 0) {
        fprintf(stderr, "%s failed\n", argv[0].c_str());
        exit(1);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Values of five runs and their min, median and max.
struct Series {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double at(double q) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[(size_t)(q * (double)(s.size() - 1) + 0.5)];
    }
};

inline void print_line(const char *what, const Series &s, const char *unit) {
    printf("  %-28s min %9.2f  median %9.2f  max %9.2f %s\n", what, s.at(0), s.at(0.5), s.at(1), unit);
}

// The line scripts/bench gathers into its table: a measure against its floor
// (or against another measure), min, median and max of the runs' ratios.
inline void print_ratio(const char *what, const Series &s) {
    printf("ratio: %-52s min %6.2f  median %6.2f  max %6.2f\n", what, s.at(0), s.at(0.5), s.at(1));
    fflush(stdout);
}

// One line of a series: its min, median and max.
inline void report_series(const char *what, std::vector<double> v, const char *unit) {
    std::sort(v.begin(), v.end());
    printf("%-56s min %9.2f  median %9.2f  max %9.2f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

// An array of n volumes on port 0 (LDEVs 0x100 on, per_target LUNs a
// target) with the command device line given.
inline std::string disks_scenario(int n, int per_target, const char *cmddev_lines) {
    std::string s = std::string("array 64015\nport 0\n") + cmddev_lines;
    for (int i = 0; i < n; i++) {
        char b[96];
        snprintf(b, sizeof b, "ldev %d\nlun %d 0 %d %d\n", 0x100 + i, 0x100 + i, i / per_target, i % per_target);
        s += b;
    }
    return s;
}

}  // namespace bench
