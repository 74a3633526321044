// Three figures of arrstat over 16 volumes, five runs each (min, median,
// max):
//
// 1. Report drift: arrstat -s 1 20 against arrstat -s 1 0 (the same start,
//    resolution and first sample, no report); the difference less 20 s,
//    per interval, as a share of the interval.
// 2. The time from Ctrl-C (SIGINT while the command waits out a minute) to
//    its exit, which includes the one last report it prints.
// 3. One sample of the 16 volumes (16 counter queries through the manager)
//    from this process, against its floor measured in the same run: per
//    query one local datagram round trip of the request's size to a process
//    that only echoes it, then the device round trips of its array commands
//    to another, query after query. The first sample of a run is cold: each
//    query names its volume by port, target and LUN, and the manager makes
//    two array commands (the LUN's LDEV, then its status read); the samples
//    after it name the volume found and make one (the status read).
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/activity/pfmopt.h"
#include "groupsite.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "mgrinst.h"
#include "platform/instenv.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;
using bench::Series;

constexpr int VOLUMES = 16;

// Volume i (1..16) at target 1 + (i - 1) / 8, LUN (i - 1) % 8.
std::string target(int i) { return std::to_string(1 + (i - 1) / 8); }
std::string lun(int i) { return std::to_string((i - 1) % 8); }

std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 8 7\nattr 0x00\nport 0\nldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n";
    for (int i = 1; i <= VOLUMES; i++) {
        const std::string l = std::to_string(0x100 + i);
        s += "ldev " + l + "\nlun " + l + " 0 " + target(i) + " " + lun(i) + "\nvolume " + l + " read=+100 write=+20 hit=+90\n";
    }
    return s;
}

std::string conf(int own) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\nG d1 CL1-A 0 1\n"
           "KLIVM_INST\nG 127.0.0.1 " + std::to_string(own + 1) + "\n";
}

std::vector<std::string> stat_argv(const std::vector<std::string> &tail) {
    std::vector<std::string> a{e2e::bin("bin/arrstat")};
    for (int i = 1; i <= VOLUMES; i++) a.insert(a.end(), {"-p", "CL1-A", target(i), lun(i)});
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

// One sample: cold (each entry named by port, target and LUN) or with the
// entries of an earlier sample (each naming its volume).
double one_sample(std::vector<pfm_entry_t> &entries, bool warm) {
    const pfmopt_t opt{};
    auto t0 = clk::now();
    for (int i = 1; i <= VOLUMES; i++) {
        pfm_entry_t &e = entries[(size_t)i - 1];
        if (!warm) {
            e = pfm_entry_t{};
            e.port = 0;
            e.target = std::stoi(target(i));
            e.lun = std::stoi(lun(i));
            e.resv = 0xFFFF;
        }
        rdevt_block_t b;
        pfm_counter_request(e, &b);
        if (cm_sndrcv(&b, 0, L_RDEVT, RDEVT_SIZE, &b) != 0) return -1;
        if (pfm_take_reply(e, b, opt) != 0) return -1;
    }
    return ms_since(t0);
}

}  // namespace

int bench_main() {
    e2e::TempRoot scn_dir;
    scn_dir.write("arrays.scn", scenario());
    const int port = mgrtest::free_udp_port();
    mgrtest::Inst in(conf(port), false, bench::from_source(scn_dir.file("arrays.scn")));
    std::vector<std::string> env;
    if (!bench::start_and_attach(in, &env)) return 1;

    Series drift, stop, sample, floor, ratio, wsample, wfloor, wratio;
    bench::ProductShare product, wproduct;
    double sim_ms = 0;
    for (int run = 0; run < 5; run++) {
        auto t0 = clk::now();
        if (bench::spawn(stat_argv({"-s", "1", "0"}), env) != 0) return 1;
        const double base = ms_since(t0);
        t0 = clk::now();
        if (bench::spawn(stat_argv({"-s", "1", "20"}), env) != 0) return 1;
        const double full = ms_since(t0);
        drift.add((full - base - 20000.0) / 20.0 / 1000.0 * 100.0);

        in.sim().ctl("log clear");
        const pid_t p = bench::spawn_start(stat_argv({"-sm", "1"}), env);
        // Waiting once the first sample was read (the last volume's status read).
        if (!e2e::wait_for([&] { return in.sim().log(" op=32 ").size() >= (size_t)VOLUMES; }, 30000)) return 1;
        t0 = clk::now();
        kill(p, SIGINT);
        if (bench::spawn_wait(p) != 0) return 1;
        stop.add(ms_since(t0));

        std::vector<pfm_entry_t> entries((size_t)VOLUMES);
        const double s = bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return one_sample(entries, false); });
        double f_sim = 0;
        const double f =
            bench::with_cpu_ms(in.sim().pid(), &f_sim, [&] { return bench::bare_trips(VOLUMES, VOLUMES, 2); });
        if (s < 0 || f < 0) return 1;
        sample.add(s);
        floor.add(f);
        ratio.add(s / f);
        product.add(s, sim_ms, f, f_sim);
        const double ws = bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return one_sample(entries, true); });
        const double wf =
            bench::with_cpu_ms(in.sim().pid(), &f_sim, [&] { return bench::bare_trips(VOLUMES, VOLUMES, 1); });
        if (ws < 0 || wf < 0) return 1;
        wsample.add(ws);
        wfloor.add(wf);
        wratio.add(ws / wf);
        wproduct.add(ws, sim_ms, wf, f_sim);
    }
    cm_close();
    printf("arrstat over %d volumes, 5 runs\n", VOLUMES);
    bench::print_line("drift per interval (-s 1 20)", drift, "% of the interval");
    bench::print_line("Ctrl-C to exit", stop, "ms");
    bench::print_line("one cold sample of 16 volumes", sample, "ms");
    bench::print_line("floor: 16 local and 64 device round trips bare, in order", floor, "ms");
    bench::print_line("ratio", ratio, "");
    bench::print_line("one later sample of 16 volumes", wsample, "ms");
    bench::print_line("floor: 16 local and 32 device round trips bare, in order", wfloor, "ms");
    bench::print_line("ratio", wratio, "");
    bench::print_ratio("arrstat cold sample of 16 volumes / its round trips bare", ratio);
    bench::print_ratio("arrstat later sample of 16 volumes / its round trips bare", wratio);
    product.print("arrstat cold sample of 16 volumes / its round trips bare", "ms");
    wproduct.print("arrstat later sample of 16 volumes / its round trips bare", "ms");
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
