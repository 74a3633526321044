// vpcreate -g G -vl -f never on a simplex group of 256 devices across two
// arrays: two managers on loopback in front of arraysim, the command run to
// its end, the pairs removed again between runs.
//
// The requests are counted at the managers: one counting run with the
// managers tracing every request (level 5, unbuffered), whose trace lines
// carry the command's process id (instance 0) or are the requests its peer
// served (instance 1); the simulator's counter of command blocks gives the
// array exchanges. The managers then go back to their production trace
// settings for the timed runs.
//
// The floor is what those requests need at the least, measured in the same
// run right after each timed run, to separate processes that only echo and
// in the order instance 0's trace shows the command's requests
// (bench::BarePlan::build_alone: the command runs alone at its instance,
// so also the requests whose trace line names no process, its unit status
// and event reads and its debug control, count): per configuration pass a
// bare reply of as many rows,
// per further request one local datagram of its size each way, per request
// the peer instance served one loopback UDP round trip, and per array
// exchange the two device round trips of a command block. Neither the
// managers nor the library take part in it. Five runs: min, median and max
// of the wall times, the floors and their ratio.
//
//   vpcreate_bench [devices]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "simshare.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "mgrinst.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

struct Bench {
    mgrtest::Inst &in;
    int n;
    std::vector<std::string> env;

    int vpcreate(pid_t *pid = nullptr) {
        return bench::spawn({e2e::bin("bin/vpcreate"), "-g", "G", "-vl", "-f", "never"}, env, pid);
    }
    // Every pair removed: the group simplex again.
    bool simplex() {
        for (int i = 0; i < n; i++) {
            char l[64];
            snprintf(l, sizeof l, "pair del 64015 0x%x", 0x1000 + i);
            if (in.sim().ctl_line(l).find("ok") == std::string::npos) return false;
        }
        return true;
    }
    bool count(bench::BarePlan &plan) {
        bench::Counted run;
        if (bench::counted_run(in, [&](pid_t *pid) { return vpcreate(pid); }, run) != 0) return false;
        plan.build_alone(run.trace[0], run.trace[1], run.blocks, (uint32_t)n);
        return run.blocks >= 0;
    }
};

}  // namespace

int bench_main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 256;
    if (n < 1 || n > 2000) n = 256;
    bench::GroupSite site;
    if (!site.start(n, false, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start\n");
        return 1;
    }
    mgrtest::Inst &in = *site.in;
    Bench b{in, n, {}};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=0");
    e2e::TempRoot bare_dir;
    bench::BarePlan plan(bare_dir.path());
    if (!plan.ok()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }
    if (!b.count(plan) || !b.simplex()) {
        fprintf(stderr, "the counting run failed\n");
        return 1;
    }
    printf("vpcreate -g G -vl -f never: %d simplex devices across two arrays, 5 runs\n", n);
    printf("  instance 0 from vpcreate: %zu configuration passes, %zu other requests; instance 1 from its peer: %zu "
           "configuration reads, %zu array requests; simulator: %ld command blocks\n",
           plan.cfg, plan.other, plan.peer_cfg, plan.peer_cmd, plan.blocks);
    printf("  floor: the same requests in the command's order to processes that only echo\n");
    bench::ShareRuns share(in.sim(), "vpcreate -g");
    const std::string measure = "vpcreate -g over " + std::to_string(n) + " devices / its requests bare";
    if (!bench::five_runs(
            "vpcreate", 0, [&] { return share.command([&] { return b.vpcreate(); }); }, [&] { return b.simplex(); },
            [&] { return share.floor(plan.device_pid(), plan.blocks, [&] { return plan.run(); }); }, measure.c_str(),
            [&] { return share.last_ms(); }))
        return 1;
    share.print(measure);
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
