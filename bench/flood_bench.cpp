// The manager under careless and hostile clients (tests/progs/flood):
//  - its memory (VmRSS) with one client that queues 1,000 event readers,
//    against the same manager with none;
//  - one L_CMD through the manager while a local client floods its socket
//    with datagrams of a wrong length, against the same L_CMD with the
//    manager quiet, measured in the same run.
// Five runs each; min, median and max.
//
//   flood_bench [lcmds per measurement]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "spawnutil.h"
#include "mgrinst.h"

namespace {

using clk = std::chrono::steady_clock;

// The resident size of a process in kB, -1 when it cannot be read.
long rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return -1;
}

e2e::Proc flood(const mgrtest::Inst &in, const std::vector<std::string> &args) {
    std::vector<std::string> argv{e2e::bin("tests/progs/flood")};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Proc(argv, in.env({{"KLIVMINST", "0"}}));
}

// The resident size settled: the same in three readings 50 ms apart.
long settled_rss(pid_t pid) {
    long last = -2, same = 0, now = -1;
    for (int i = 0; i < 200 && same < 3; i++) {
        usleep(50000);
        now = rss_kb(pid);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return now;
}

// Mean microseconds of one L_CMD over n; -1 after a failed one.
double lcmd_us(int n) {
    auto t0 = clk::now();
    for (int i = 0; i < n; i++)
        if (bench::showpair_lcmd() != 0) return -1;
    return bench::ns_since(t0) / n / 1000.0;
}

void report(const char *what, const std::vector<double> &v, const char *unit) { bench::report_series(what, v, unit); }

}  // namespace

int bench_main(int argc, char **argv) {
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    std::vector<double> none_kb, readers_kb, grown_kb;
    for (int run = 0; run < 5; run++) {
        mgrtest::Inst in;
        if (in.start().status != 0 || in.daemons().size() != 1) {
            fprintf(stderr, "the manager did not start\n");
            return 1;
        }
        const pid_t d = in.daemons()[0];
        const long base = settled_rss(d);
        e2e::Proc f = flood(in, {"readers", "1000"});
        if (!e2e::wait_for([&] { return f.out().find("queued=1000") != std::string::npos; }, 60000)) {
            fprintf(stderr, "the readers were not sent: %s\n", f.err().c_str());
            return 1;
        }
        const long with = settled_rss(d);
        none_kb.push_back((double)base);
        readers_kb.push_back((double)with);
        grown_kb.push_back((double)(with - base));
    }

    mgrtest::Inst in;
    if (in.start().status != 0) {
        fprintf(stderr, "the manager did not start\n");
        return 1;
    }
    for (auto &[k, v] : in.env({{"KLIVMINST", "0"}})) setenv(k.c_str(), v.c_str(), 1);
    if (cm_open() != 0) {
        fprintf(stderr, "cannot attach to the manager\n");
        return 1;
    }
    std::vector<double> quiet, flooded, ratio;
    bench::ProductShare product;   // each side less the simulator's CPU per L_CMD
    double q_sim = 0, l_sim = 0;
    for (int run = 0; run < 5; run++) {
        const double q = bench::with_cpu_ms(in.sim().pid(), &q_sim, [&] { return lcmd_us(n); });
        e2e::Proc f = flood(in, {"local", "0"});
        usleep(100000);   // the flood under way
        const double l = bench::with_cpu_ms(in.sim().pid(), &l_sim, [&] { return lcmd_us(n); });
        f.stop(SIGKILL);
        if (q < 0 || l < 0) {
            fprintf(stderr, "an L_CMD failed\n");
            return 1;
        }
        quiet.push_back(q);
        flooded.push_back(l);
        ratio.push_back(l / q);
        product.add(l, l_sim * 1000 / n, q, q_sim * 1000 / n);
    }
    cm_close();
    printf("5 runs; %d L_CMDs per measurement\n", n);
    report("manager VmRSS, no event reader", none_kb, "kB");
    report("manager VmRSS, one client sent 1,000 event readers", readers_kb, "kB");
    report("  grown by", grown_kb, "kB");
    report("L_CMD, quiet manager", quiet, "us");
    report("L_CMD, local socket flooded", flooded, "us");
    report("  ratio flooded / quiet", ratio, "");
    bench::print_ratio("L_CMD with the local socket flooded / a quiet manager", bench::Series{ratio});
    product.print("L_CMD with the local socket flooded / a quiet manager", "us");
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
