// Running a program from a benchmark: an argument vector and an
// environment, its standard output (and, when asked, its error) to /dev/null;
// and the milliseconds since a point in time, which the small mains take.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "reaper.h"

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
// ends when it fails: an exception, which bench::guarded reports).
inline double spawn_us(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    auto t0 = std::chrono::steady_clock::now();
    if (const int st = spawn(argv, env); st != 0)
        throw std::runtime_error(argv[0] + " exited " + std::to_string(st));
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

// The other line scripts/bench gathers: a count of one run (context
// switches, system calls), which the load does not change.
inline void print_count(const char *what, double value, const char *unit) {
    printf("count: %-52s %8.2f %s\n", what, value, unit);
    fflush(stdout);
}

// One line of a series: its min, median and max.
inline void report_series(const char *what, std::vector<double> v, const char *unit) {
    std::sort(v.begin(), v.end());
    printf("%-56s min %9.2f  median %9.2f  max %9.2f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

// The CPU time the process has used, in nanoseconds, summed over its
// threads (the scheduler's account, exact to the nanosecond where
// /proc/<pid>/stat counts whole ticks); -1 when it cannot be read.
inline double proc_cpu_ns(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    double sum = 0;
    bool any = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE *f = fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1) {
            sum += double(ns);
            any = true;
        }
        fclose(f);
    }
    closedir(d);
    return any ? sum : -1;
}

// The processes of the floors that stand in for the simulator: the device
// echo processes (EchoProc), and an echo in the simulator's own place (the
// UDP door of the plain exchange). A product's share takes their CPU out of
// a floor's time as it takes the simulator's out of the measure's.
inline std::vector<pid_t> &stand_ins() {
    static auto *v = new std::vector<pid_t>;   // kept past the static echo processes' end
    return *v;
}
inline void add_stand_in(pid_t p) {
    if (p > 0) stand_ins().push_back(p);
}
inline void drop_stand_in(pid_t p) {
    auto &v = stand_ins();
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// The CPU time of the array's side over a stretch of work: the simulator's
// (pid; 0: none) and that of every stand-in for it (stand_ins()), begin()
// before the stretch, ns() after. The same account on both sides of a
// product's share: over a measure the stand-ins idle, over its floor the
// simulator does.
class CpuSpan {
  public:
    explicit CpuSpan(pid_t pid = 0) : pid_(pid) {}
    void begin() {
        at_.clear();
        for (pid_t p : pids()) at_.emplace_back(p, proc_cpu_ns(p));
    }
    // Nanoseconds since begin() (a stand-in started since counts whole); a
    // process that could not be read counts none.
    double ns() const {
        double sum = 0;
        for (pid_t p : pids()) {
            const double t = proc_cpu_ns(p);
            if (t < 0) continue;
            auto it = std::find_if(at_.begin(), at_.end(), [p](auto &e) { return e.first == p; });
            if (it == at_.end())
                sum += t;
            else if (it->second >= 0)
                sum += t - it->second;
        }
        return sum;
    }

  private:
    std::vector<pid_t> pids() const {
        std::vector<pid_t> v = stand_ins();
        if (pid_ > 0) v.push_back(pid_);
        return v;
    }
    pid_t pid_;
    std::vector<std::pair<pid_t, double>> at_;
};

// f()'s answer (a time in ms), with the CPU time of the array's side (the
// simulator pid and the stand-ins for it, CpuSpan) over it in *cpu_ms.
template <class F>
double with_cpu_ms(pid_t pid, double *cpu_ms, F f) {
    CpuSpan c(pid);
    c.begin();
    const double r = f();
    *cpu_ms = c.ns() / 1e6;
    return r;
}

// The product's share of a measure against its floor: what the suite adds
// over the trips the protocol forces, the array's side taken out of both
// alike. Each run adds the measure's time and the CPU of the array's side
// over it (the simulator's), and the floor's time and the CPU of the array's
// side over that (its stand-ins': the device echo processes; CpuSpan): the
// ratio is (call - its array CPU) / (floor - its array CPU), so that a
// measure that runs none of the suite's code comes out at 1. Printed as the
// simulator's CPU per call and a ratio line "product: <measure>".
struct ProductShare {
    Series sim, ratio;
    void add(double call, double call_sim, double floor, double floor_sim = 0) {
        if (floor - floor_sim <= 0) return;
        sim.add(call_sim);
        ratio.add((call - call_sim) / (floor - floor_sim));
    }
    void print(const std::string &measure, const char *unit) const {
        if (ratio.v.empty()) return;
        print_line("simulator CPU per call", sim, unit);
        print_ratio(("product: " + measure).c_str(), ratio);
    }
};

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
