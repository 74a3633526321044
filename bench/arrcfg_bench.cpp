// Two figures of arrcfg, five runs each (min, median, max of the ratios):
//
// 1. arrcfg -a qry -o user_system_opt from its start to its exit, against
//    what such a run cannot do without: the start and exit of a process
//    (/bin/true, started the same way) plus the command's requests sent
//    bare (bench::BarePlan), counted in one traced run (the manager at trace
//    level 5, unbuffered, its trace read as the command ends; the
//    simulator's block counter), every request of that window the
//    command's: each one local datagram of its size each way to a process
//    that only echoes it, in the order the manager's trace shows them (the
//    debug control, the unit status, the option read's frames), each command
//    block two device round trips after the request the trace shows it
//    under. The command and its floor run one after the other, `runs` times
//    per series; beside the ratio the product's share (the command less the
//    simulator's CPU over it, against the floor).
// 2. The context table of 16 units (2,093,120 bytes) loaded from its file and
//    saved back, against a plain read of the same bytes and a write of them
//    to durable storage (fsync), as the save does.
//
//   arrcfg_bench [starts per series]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cmdline/ctxtbl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "mgrinst.h"
#include "platform/dbgpkg.h"
#include "platform/instenv.h"
#include "requests/sysreq.h"
#include "benchutil.h"
#include "groupsite.h"
#include "manager/dgctl.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/hooks.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%-58s min %7.3f  median %7.3f  max %7.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

// Five runs of `per` alternating measurements of a and of its floor b: the
// medians of each run, and their ratios.
struct Runs {
    std::vector<double> a, b, ratio;
};
template <class A, class B>
Runs five_runs(int per, A a, B b) {
    Runs r;
    for (int run = 0; run < 5; run++) {
        std::vector<double> x, y;
        for (int i = 0; i < per; i++) {
            x.push_back(a());
            y.push_back(b());
        }
        r.a.push_back(median_of(x));
        r.b.push_back(median_of(y));
        r.ratio.push_back(r.a.back() / r.b.back());
    }
    return r;
}

std::vector<uint8_t> g_buf;

double ctx_cycle(const std::string &path) {
    auto t0 = clk::now();
    ctx_tbl_t c{nullptr, 0, 0, {0}, -1, 0, 0, 0};
    if (get_ctxtbl(&c, 16, path.c_str()) != 0 || put_ctxtbl(&c) != 0) throw std::runtime_error("context table failed");
    free(c.tbl);
    return ms_since(t0);
}

double plain_cycle(const std::string &path) {
    auto t0 = clk::now();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, g_buf.data(), g_buf.size()) != (ssize_t)g_buf.size()) throw std::runtime_error("plain read failed");
    close(fd);
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || write(fd, g_buf.data(), g_buf.size()) != (ssize_t)g_buf.size() || fsync(fd) != 0)
        throw std::runtime_error("plain write failed");
    close(fd);
    return ms_since(t0);
}

}  // namespace

int bench_main(int argc, char **argv) {
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    mgrtest::Inst in("-", false, "tests/fixtures/cfgshell/arrays.scn");
    in.root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(mgrtest::free_udp_port()) +
                                           " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
    if (in.start({"0"}, {{"KLIVM_TRCSZ", "268435456"}}).status != 0) {
        fprintf(stderr, "the manager did not start:\n%s\n", in.startup_log().c_str());
        return 1;
    }
    std::vector<std::string> env;
    for (auto &[k, v] : in.env()) env.push_back(k + "=" + v);
    env.push_back("KLIVMINST=0");
    const std::vector<std::string> cmd{e2e::bin("bin/arrcfg"), "-a", "qry", "-o", "user_system_opt"};
    e2e::TempRoot bare_dir;
    bench::BarePlan plan(bare_dir.path());
    if (!plan.build_from_run(in, [&](pid_t *pid) { return bench::spawn(cmd, env, pid); }, 1, "arrcfg")) return 1;
    const std::vector<std::string> bare{"/bin/true"};
    printf("arrcfg -a qry: %zu requests at the manager, %ld command blocks (%s)\n", plan.other, plan.blocks,
           plan.placed ? "each with its request" : "spread evenly");

    std::vector<double> sims, fsims;   // the simulator's CPU over each command, its stand-ins' over each floor
    Runs c = five_runs(starts,
                       [&] {
                           double sim_ms = 0;
                           const double ms = bench::with_cpu_ms(in.sim().pid(), &sim_ms,
                                                                [&] { return bench::spawn_us(cmd, env) / 1000.0; });
                           sims.push_back(sim_ms);
                           return ms;
                       },
                       [&] {
                           const double us = bench::spawn_us(bare, env);
                           double sim_ms = 0;
                           const double ms = bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return plan.run(); });
                           if (ms < 0) throw std::runtime_error("a bare round trip failed");
                           fsims.push_back(sim_ms);
                           return us / 1000.0 + ms;
                       });
    bench::ProductShare product;
    for (int run = 0; run < 5; run++)
        product.add(c.a[run], median_of({sims.begin() + run * starts, sims.begin() + (run + 1) * starts}), c.b[run],
                    median_of({fsims.begin() + run * starts, fsims.begin() + (run + 1) * starts}));
    report("arrcfg -a qry -o user_system_opt (ms, median of a series)", c.a);
    report("floor: /bin/true + the query's requests and blocks bare (ms)", c.b);
    report("ratio arrcfg / floor", c.ratio);
    bench::Series cr;
    for (double v : c.ratio) cr.add(v);

    const std::string file = in.root().file("ctx16.dat");
    g_buf.assign(size_t(16) * CTX_UNIT_SIZE, 0);
    ctx_cycle(file);   // the file, full size
    Runs t = five_runs(20, [&] { return ctx_cycle(file); }, [&] { return plain_cycle(file); });
    report("context table of 16 units, load and save (ms)", t.a);
    report("plain read and durable write of 2,093,120 bytes (ms)", t.b);
    report("ratio context table / plain", t.ratio);
    bench::print_ratio("arrcfg -a qry / /bin/true and its messages bare", cr);
    product.print("arrcfg -a qry / /bin/true and its messages bare", "ms");
    bench::Series tr;
    for (double v : t.ratio) tr.add(v);
    bench::print_ratio("context table of 16 units / plain read and durable write", tr);
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
