// klivtakeover -g G (the swap takeover: the S-VOL takeover, then the resync
// with swap) on the S-VOL side of a synchronous group of 16 devices across
// two arrays: two managers on loopback in front of arraysim with every
// transition at once (no copy time, no drain), the command run to its end,
// the pairs put back between runs.
//
// The requests are counted at both managers: one counting run with the
// managers tracing every request (level 5, unbuffered), whose trace lines
// carry the command's process id (instance 1, where it runs) or are the
// requests the peer served (instance 0); the simulator's counter of command
// blocks gives the array exchanges. The managers then go back to their
// production trace settings for the timed runs.
//
// The floor is what those requests need at the least, measured in the same
// run right after each timed run, to separate processes that only echo and
// in the order instance 1's trace shows the command's requests
// (bench::BarePlan::build_alone: the command runs alone at its instance,
// so also the requests whose trace line names no process, its unit status
// and event reads and its debug control, count): per configuration pass a
// bare reply of as many rows,
// per further request one local datagram of its size each way, per request
// the peer instance served one loopback UDP round trip, and per array
// exchange the two device round trips of a command block. Neither the
// managers nor the library take part in it. The transition waits of the
// sequence take no sleep here: every state shows at once. Five runs: min,
// median and max of the wall times, the floors and their ratio.
//
//   takeover_bench [devices]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "simshare.h"
#include "manager/peermsg.h"
#include "mgrinst.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

struct Bench {
    mgrtest::Inst &in;
    int n;
    std::vector<std::string> env;

    int takeover(pid_t *pid = nullptr) {
        return bench::spawn({e2e::bin("bin/klivtakeover"), "-g", "G"}, env, pid);
    }
    // The pairs as they were: 64015 the P-VOLs, in PAIR.
    bool restore() {
        for (int i = 0; i < n; i++) {
            char del[64], add[96];
            snprintf(del, sizeof del, "pair del 64016 0x%x", 0x2000 + i);
            snprintf(add, sizeof add, "pair add 64015 0x%x 64016 0x%x status=pair fence=never", 0x1000 + i, 0x2000 + i);
            if (in.sim().ctl_line(del).find("ok") == std::string::npos) return false;
            if (in.sim().ctl_line(add).find("ok") == std::string::npos) return false;
        }
        return true;
    }
    bool count(bench::BarePlan &plan) {
        bench::Counted run;
        const int st = bench::counted_run(in, [&](pid_t *pid) { return takeover(pid); }, run);
        if (st != 1) {
            fprintf(stderr, "the counting run exited %d\n", st);
            return false;
        }
        plan.build_alone(run.trace[1], run.trace[0], run.blocks, (uint32_t)n);
        return run.blocks >= 0;
    }
};

}  // namespace

int bench_main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 16;
    if (n < 1 || n > 2000) n = 16;
    bench::GroupSite site;
    if (!bench::start_traced_site(site, n)) return 1;
    mgrtest::Inst &in = *site.in;
    Bench b{in, n, {}};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=1");
    e2e::TempRoot bare_dir;
    bench::BarePlan plan(bare_dir.path());
    if (!plan.ok()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }
    if (!b.count(plan) || !b.restore()) {
        fprintf(stderr, "the counting run failed\n");
        return 1;
    }
    printf("klivtakeover -g G (swap takeover): %d synchronous devices across two arrays, transitions at once, 5 runs\n", n);
    printf("  instance 1 from klivtakeover: %zu configuration passes, %zu other requests; instance 0 from its peer: %zu "
           "configuration reads, %zu array requests; simulator: %ld command blocks\n",
           plan.cfg, plan.other, plan.peer_cfg, plan.peer_cmd, plan.blocks);
    printf("  floor: the same requests in the command's order to processes that only echo\n");
    bench::ShareRuns share(in.sim(), "klivtakeover -g");
    const std::string measure = "klivtakeover -g over " + std::to_string(n) + " devices / its requests bare";
    if (!bench::five_runs(
            "klivtakeover", 1, [&] { return share.command([&] { return b.takeover(); }); }, [&] { return b.restore(); },
            [&] { return share.floor(plan.device_pid(), plan.blocks, [&] { return plan.run(); }); }, measure.c_str(),
            [&] { return share.last_ms(); }))
        return 1;
    share.print(measure);
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
