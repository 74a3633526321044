// arrcfg's validation over many targets: "arrcfg -c noexe -a del -o ldev
// -gldevlist ldev -pname defldev" over 1,000 defined LDEVs, from its start to
// its exit, against what such a run cannot do without, measured in the same
// run: the start and exit of a process (/bin/true, started the same way)
// plus the command's requests sent bare (bench::BarePlan), counted in one
// traced run (the manager at trace level 5, unbuffered, its trace read as
// the command ends; the simulator's block counter), every request of that
// window the command's (BarePlan::build_alone): each request one local
// datagram of its size each way to a process that only echoes it, in the
// order the manager's trace shows them, and each command block two device
// round trips after the request the trace shows it under. Five runs of `per`
// alternating starts each; min, median and max of the medians and of their
// ratio.
//
//   cfgrules_bench [starts per run]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchutil.h"
#include "groupsite.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/dbgpkg.h"
#include "portsite.h"
#include "spawnutil.h"

namespace {

constexpr int LDEVS = 1000;

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


}  // namespace

int bench_main(int argc, char **argv) {
    const int per = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    std::string scn = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nattr 0x00\nport 0 type=2\n"
                      "ldev 0x1ff cmddev\nlun 0x1ff 0 15 7\nldevs 4096 " + std::to_string(LDEVS) + "\n";
    bench::PortSite site;
    if (!site.start(scn, {{"KLIVMCAPLUNM", "1"}, {"KLIVM_TRCSZ", "268435456"}})) return 1;
    const std::vector<std::string> cmd{e2e::bin("bin/arrcfg"), "-nowarning", "-c", "noexe", "-a", "del", "-o",
                                       "ldev", "-gldevlist", "ldev", "-pname", "defldev"};
    const std::vector<std::string> bare{"/bin/true"};

    // One traced run: the command's requests at the manager and the blocks
    // the simulator took, the floor's plan.
    mgrtest::Inst &in = *site.in;
    e2e::TempRoot bare_dir;
    bench::BarePlan plan(bare_dir.path());
    if (!plan.build_from_run(in, [&](pid_t *pid) { return bench::spawn(cmd, site.env, pid); }, 1, "arrcfg")) return 1;
    if (plan.other == 0 || plan.cfg != 0) {
        fprintf(stderr, "the trace shows %zu requests and %zu configuration passes of arrcfg\n", plan.other, plan.cfg);
        return 1;
    }
    printf("arrcfg: %zu requests at the manager, %ld command blocks (%s; %d LDEVs)\n", plan.other, plan.blocks,
           plan.placed ? "each with its request" : "spread evenly", LDEVS);
    auto floor_ms = [&] {
        auto t0 = bench::clk::now();
        if (bench::spawn(bare, site.env) != 0 || plan.run() < 0) throw std::runtime_error("a part of the floor failed");
        return bench::ms_since(t0);
    };

    std::vector<double> a, b, ratio;
    bench::ProductShare product;
    double sim_ms = 0;
    for (int run = 0; run < 5; run++) {
        std::vector<double> x, y, sims, fsims;
        for (int i = 0; i < per; i++) {
            x.push_back(bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return bench::spawn_us(cmd, site.env) / 1000.0; }));
            sims.push_back(sim_ms);
            y.push_back(bench::with_cpu_ms(in.sim().pid(), &sim_ms, floor_ms));
            fsims.push_back(sim_ms);
        }
        a.push_back(median_of(x));
        b.push_back(median_of(y));
        ratio.push_back(a.back() / b.back());
        product.add(a.back(), median_of(sims), b.back(), median_of(fsims));
    }
    bench::report_series("arrcfg -c noexe -a del -o ldev -gldevlist ldev", a, "ms");
    bench::report_series("floor: /bin/true + its requests bare", b, "ms");
    bench::report_series("ratio arrcfg / floor", ratio, "");
    bench::print_ratio("arrcfg -gldevlist over 1,000 LDEVs / /bin/true and its requests bare", bench::Series{ratio});
    product.print("arrcfg -gldevlist over 1,000 LDEVs / /bin/true and its requests bare", "ms");
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
