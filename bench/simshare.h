// The simulator's share of a device benchmark: the CPU time arraysim spends
// per command block, measured across the benchmark's own work (its
// /proc/<pid>/task/*/schedstat before and after, divided by the blocks its
// counter shows), against the CPU time a bare echo process spends on the two
// round trips of a block (the floor's bench::EchoProc, measured the same way
// across the floor's run). Every device ratio of the suite counts the
// simulator's time; this shows how much of it is the simulator's own.
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "benchutil.h"
#include "harness.h"

namespace bench {

// The simulator's CPU across a stretch of work: begin() before it, end()
// after; per_block() the nanoseconds of CPU per command block written in it.
class SimShare {
  public:
    explicit SimShare(e2e::Sim &sim) : sim_(sim) {}
    void begin() {
        blocks0_ = sim_.counter("blocks");
        cpu0_ = proc_cpu_ns(sim_.pid());
    }
    // false when the process or its counter could not be read, or no block
    // came in.
    bool end() {
        const double cpu = proc_cpu_ns(sim_.pid());
        const uint64_t blocks = sim_.counter("blocks");
        if (cpu < 0 || cpu0_ < 0 || blocks <= blocks0_) return false;
        cpu_ns_ = cpu - cpu0_;
        blocks_ = blocks - blocks0_;
        return true;
    }
    double cpu_ns() const { return cpu_ns_; }
    uint64_t blocks() const { return blocks_; }
    double per_block() const { return blocks_ ? cpu_ns_ / double(blocks_) : 0; }

  private:
    e2e::Sim &sim_;
    double cpu0_ = -1, cpu_ns_ = 0;
    uint64_t blocks0_ = 0, blocks_ = 0;
};

// The label of the simulator's ratio line of a benchmark (where: the work
// measured, e.g. "L_CMD").
inline std::string share_label(const std::string &where) {
    return "sim CPU per block, " + where + " / bare echo's";
}

// The simulator's share of the timed runs of one command, each followed by
// its floor: command() runs the command with the simulator's CPU measured
// across it, floor() the floor with the CPU of its device echo process
// measured across it (blocks: the command blocks the floor sends there);
// each such pair adds one ratio line entry and one row of figures, and one
// run of the product's share (the command less the simulator's CPU over it,
// against the floor less the CPU of the array's side over that: its device
// echo's).
class ShareRuns {
  public:
    ShareRuns(e2e::Sim &sim, std::string where) : share_(sim), sim_pid_(sim.pid()), where_(std::move(where)) {}
    int command(const std::function<int()> &f) {
        share_.begin();
        const auto t0 = std::chrono::steady_clock::now();
        const int st = f();
        wall_ns_ = ns_since(t0);
        measured_ = share_.end();
        return st;
    }
    // The wall time of the last command() in ms: f() alone, without the
    // readings of the simulator's counter and CPU around it.
    double last_ms() const { return wall_ns_ / 1e6; }
    double floor(pid_t echo, long blocks, const std::function<double()> &f) {
        const double e0 = proc_cpu_ns(echo);
        CpuSpan sim(sim_pid_);
        sim.begin();
        const double ms = f();
        const double floor_sim = sim.ns();
        const double e1 = proc_cpu_ns(echo);
        if (measured_ && ms >= 0) product_.add(wall_ns_ / 1e6, share_.cpu_ns() / 1e6, ms, floor_sim / 1e6);
        if (measured_ && ms >= 0 && e0 >= 0 && e1 > e0 && blocks > 0) {
            const double echo_ns = (e1 - e0) / double(blocks);
            sim_.add(share_.per_block() / 1000);
            echo_.add(echo_ns / 1000);
            wall_.add(share_.cpu_ns() / wall_ns_);
            keep_ratio(share_label(where_), share_.per_block() / echo_ns);
        }
        measured_ = false;
        return ms;
    }
    // The figures of the runs (none when no pair was measured), with the
    // product's share under measure, the command's ratio line.
    void print(const std::string &measure) const {
        product_.print(measure, "ms");
        if (sim_.v.empty()) return;
        print_line("simulator CPU per block", sim_, "us");
        print_line("bare echo CPU per two trips", echo_, "us");
        print_line("simulator CPU / wall time", wall_, "");
    }

  private:
    SimShare share_;
    pid_t sim_pid_;
    std::string where_;
    double wall_ns_ = 0;
    bool measured_ = false;
    Series sim_, echo_, wall_;
    ProductShare product_;
};

}  // namespace bench
