// vpsplit -g G and vpresync -g G on a synchronous group of 64 devices across
// two arrays: two managers on loopback in front of arraysim with every
// transition at once (no copy time), each command run to its end; the split
// is followed by the resync, and after the resync the pairs are put back in
// PAIR.
//
// The requests of each command are counted at both managers in one run
// with the managers tracing every request (level 5, unbuffered); the
// simulator's counter of command blocks gives the array exchanges. The
// floor of each, measured in the same run right after it, is what those
// requests need at the least, sent to separate processes that only echo in
// the order instance 0's trace shows them (bench::BarePlan::build_alone,
// with the requests whose trace line names no process). Five runs:
// min, median and max of the wall times, the floors and their ratios.
//
//   pairops_bench [devices]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "simshare.h"
#include "mgrinst.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;
using bench::Series;

struct Bench {
    mgrtest::Inst &in;
    int n;
    std::vector<std::string> env;

    int run(const char *prog, pid_t *pid = nullptr) {
        return bench::spawn({e2e::bin(std::string("bin/") + prog), "-g", "G"}, env, pid);
    }
    // The pairs as they were: 64015 the P-VOLs, in PAIR.
    bool restore() {
        for (int i = 0; i < n; i++) {
            char del[64], add[96];
            snprintf(del, sizeof del, "pair del 64015 0x%x", 0x1000 + i);
            snprintf(add, sizeof add, "pair add 64015 0x%x 64016 0x%x status=pair fence=never", 0x1000 + i, 0x2000 + i);
            if (in.sim().ctl_line(del).find("ok") == std::string::npos) return false;
            if (in.sim().ctl_line(add).find("ok") == std::string::npos) return false;
        }
        return true;
    }
    bool count(const char *prog, bench::BarePlan &plan) {
        bench::Counted c;
        const int st = bench::counted_run(in, [&](pid_t *pid) { return run(prog, pid); }, c);
        if (st != 0) {
            fprintf(stderr, "the counting run of %s exited %d\n", prog, st);
            return false;
        }
        plan.build_alone(c.trace[0], c.trace[1], c.blocks, (uint32_t)n);
        return c.blocks >= 0;
    }
};

struct Measure {
    const char *prog;
    bench::BarePlan plan;
    Series wall, floor, ratio;
    bench::ShareRuns share;
    Measure(const char *p, const std::string &dir, e2e::Sim &sim)
        : prog(p), plan(dir), share(sim, std::string(p) + " -g") {}
    // One timed run and its floor; false after saying what failed.
    bool once(Bench &b) {
        const int st = share.command([&] { return b.run(prog); });
        const double ms = share.last_ms();
        if (st != 0) {
            fprintf(stderr, "%s exited %d\n", prog, st);
            return false;
        }
        const double fl = share.floor(plan.device_pid(), plan.blocks, [&] { return plan.run(); });
        if (fl < 0) {
            fprintf(stderr, "a part of the floor of %s failed\n", prog);
            return false;
        }
        wall.add(ms);
        floor.add(fl);
        ratio.add(ms / fl);
        return true;
    }
    std::string measure(int n) const {
        return std::string(prog) + " -g over " + std::to_string(n) + " devices / its requests bare";
    }
    void print(int n) const {
        printf("%s -g G: %d synchronous devices; instance 0 from it: %zu configuration passes, %zu other requests; "
               "instance 1 from its peer: %zu configuration reads, %zu array requests; simulator: %ld command blocks\n",
               prog, n, plan.cfg, plan.other, plan.peer_cfg, plan.peer_cmd, plan.blocks);
        bench::print_line("wall time", wall, "ms");
        bench::print_line("floor", floor, "ms");
        bench::print_line("ratio", ratio, "");
        share.print(measure(n));
    }
};

}  // namespace

int bench_main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 64;
    if (n < 1 || n > 2000) n = 64;
    bench::GroupSite site;
    if (!bench::start_traced_site(site, n)) return 1;
    mgrtest::Inst &in = *site.in;
    Bench b{in, n, {}};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=0");
    e2e::TempRoot d1, d2;
    Measure split("vpsplit", d1.path(), in.sim()), resync("vpresync", d2.path(), in.sim());
    if (!split.plan.ok() || !resync.plan.ok()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }
    if (!b.count("vpsplit", split.plan) || !b.count("vpresync", resync.plan) || !b.restore()) return 1;
    for (int run = 0; run < 5; run++)
        if (!split.once(b) || !resync.once(b) || !b.restore()) return 1;
    printf("5 runs, transitions at once; floor: the same requests in the command's order to processes that only echo\n");
    split.print(n);
    resync.print(n);
    bench::print_ratio(split.measure(n).c_str(), split.ratio);
    bench::print_ratio(resync.measure(n).c_str(), resync.ratio);
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
