// The display front end's start-up: `vpshow -d <Seq#> <ldev#>` from process
// start to the display module's call (attach to the manager, debug package,
// login check, group lookup through the manager), against its floor measured
// in the same run: a bare fork and exec of a trivial program plus the
// command's requests sent bare (bench::BarePlan), counted in one traced run
// (the manager at trace level 5, unbuffered, its trace read as the command
// ends; the simulator's block counter), every request of that window the
// command's (BarePlan::build_alone): each request one local datagram of its
// size each way to a process that only echoes it (a configuration lookup of
// the device: one row of reply), in the order the trace shows them, and each
// command block two device round trips after the request the trace shows it
// under.
// The display module answers at once, so the run of the command ends right
// after the call.
//
// Also `vpshow -h` against the bare start alone: a command's own start-up
// (the loader, the runtime, the option parse) over the floor any process
// start pays; it sends no message.
//
// Five runs of a batch each; min, median and max of the time per command
// and of the ratios.
//
//   display_bench [batch]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "harness.h"
#include "spawnutil.h"
#include "mgrinst.h"

namespace {

using clk = std::chrono::steady_clock;

double per_call_us(const std::vector<std::string> &argv, const std::vector<std::string> &env, int batch,
                   int want_status) {
    auto t0 = clk::now();
    for (int i = 0; i < batch; i++) {
        // The command's report of the display module's answer is not wanted here.
        int st = bench::spawn(argv, env, nullptr, true);
        if (st != want_status)
            throw std::runtime_error(argv[0] + " exited " + std::to_string(st) + " (expected " +
                                     std::to_string(want_status) + ")");
    }
    return std::chrono::duration<double, std::micro>(clk::now() - t0).count() / batch;
}

void report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%-44s min %8.0f us  median %8.0f us  max %8.0f us\n", what, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int bench_main(int argc, char **argv) {
    int batch = argc > 1 ? atoi(argv[1]) : 50;
    if (batch < 1) batch = 1;
    mgrtest::Inst in;
    if (in.start().status != 0) {
        fprintf(stderr, "the manager did not start\n");
        return 1;
    }
    std::vector<std::string> env;
    for (auto &[k, v] : in.env()) env.push_back(k + "=" + v);
    env.push_back("KLIVMINST=0");
    std::string link = in.root().file("vpshow");
    if (symlink(e2e::bin("bin/arrscan").c_str(), link.c_str()) != 0) return 1;
    const std::vector<std::string> show{link, "-d", "64015", "256", "-l"};
    const std::vector<std::string> floor{"/bin/true"};
    const std::vector<std::string> help{link, "-h"};

    // One traced run of -d: its requests at the manager and the blocks the
    // simulator took, the floor's plan.
    e2e::TempRoot bare_dir;
    bench::BarePlan plan(bare_dir.path());
    auto run = [&](pid_t *pid) { return bench::spawn(show, env, pid, true); };
    if (!plan.build_from_run(in, run, 1, "vpshow -d")) return 1;   // a device's lookup: one reply
    if (plan.other == 0) {
        fprintf(stderr, "the trace shows no request of vpshow -d\n");
        return 1;
    }
    auto floor_us = [&](int n) {
        double sum = 0;
        for (int i = 0; i < n; i++) {
            auto t0 = clk::now();
            if (bench::spawn(floor, env) != 0) return -1.0;
            const double ms = plan.run();
            if (ms < 0) return -1.0;
            sum += std::chrono::duration<double, std::micro>(clk::now() - t0).count();
        }
        return sum / n;
    };

    std::vector<double> t_show, t_floor, t_help, t_dfloor;
    bench::Series r_help, r_show;
    bench::ProductShare p_show;
    double sim_ms = 0;
    for (int run = 0; run < 5; run++) {
        double f = per_call_us(floor, env, batch, 0);
        double h = per_call_us(help, env, batch, 0);
        // The local half of the device.
        double s = bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return per_call_us(show, env, batch, 0); });
        double d_sim = 0;
        double d = bench::with_cpu_ms(in.sim().pid(), &d_sim, [&] { return floor_us(batch); });
        if (d < 0) {
            fprintf(stderr, "a part of the floor of vpshow -d failed\n");
            return 1;
        }
        t_floor.push_back(f);
        t_help.push_back(h);
        t_show.push_back(s);
        t_dfloor.push_back(d);
        r_help.add(h / f);
        r_show.add(s / d);
        p_show.add(s, sim_ms * 1000 / batch, d, d_sim * 1000 / batch);
    }
    printf("batch of %d per run, 5 runs; vpshow -d: %zu configuration lookups (one reply each) and %zu other "
           "requests at the manager, %ld command blocks (%s)\n",
           batch, plan.cfg, plan.other, plan.blocks, plan.placed ? "each with its request" : "spread evenly");
    report("fork+exec of /bin/true (floor)", t_floor);
    report("vpshow -h", t_help);
    report("vpshow -d 64015 256 -l", t_show);
    report("/bin/true + its requests bare (floor of -d)", t_dfloor);
    bench::print_ratio("vpshow -h / a bare start of /bin/true", r_help);
    bench::print_ratio("vpshow -d (attach, login, lookup) / /bin/true and its requests bare", r_show);
    p_show.print("vpshow -d (attach, login, lookup) / /bin/true and its requests bare", "us");
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
