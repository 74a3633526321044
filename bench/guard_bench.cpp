// The guard views on the simulator through one manager:
//
// 1. `arrguardscan -p CL1-B -v errcnt` over a Fibre loop port of 256 LUNs
//    (AL-PA 0xE8 names target 1) from process start to end: the requests at
//    the manager are counted in the simulator's log (a GETLDEV and a
//    GETHARDDATA per address); the floor, measured in the same run, is a
//    fork and exec of /bin/true plus the round trips of as many L_CMDs to
//    processes that only echo (a local datagram each way and the two device
//    round trips of each command block).
// 2. `arrguardscan -v jnl` over 256 journals of 4 MU entries each (a
//    GETJNLGINFO per journal and MU, 1,024 in all), against the same floor.
//
// Five runs, each the median of five alternations of the command and its
// floor; min, median and max of the times, of the time per address or
// request and of the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "portsite.h"
#include "spawnutil.h"

namespace {

constexpr int LUNS = 256, JOURNALS = 256, MUS = 4;

std::string scenario() {
    std::string s = "array 64015\nlevels 9 14\nmaxkliv 4\nmaxjnlg 256\nport 0 alpa=0\nport 1 alpa=0xe8\n"
                    "ldev 0x1ff cmddev\nlun 0x1ff 0 15 7\nldev 0x100\nlun 0x100 0 0 1\n";
    char b[128];
    for (int i = 0; i < LUNS; i++) {
        snprintf(b, sizeof b, "ldev %d\nlun %d 1 1 %d\nguard %d cfec=%d\n", 0x200 + i, 0x200 + i, i, 0x200 + i, i);
        s += b;
    }
    for (int j = 0; j < JOURNALS; j++) {
        snprintf(b, sizeof b, "journal %d status=1 ctg=%d qcnt=%d num=1 ldev=%d\n", j, j % 256, j, 0x200 + j);
        s += b;
    }
    return s;
}

// The round trips of n L_CMDs measured bare, the CPU of the array's side
// over them (their device echo's, CpuSpan) in *sim_us; the run stops at a
// failed one.
double floor_us(int n, pid_t sim, double *sim_us) {
    double ms = 0;
    const double us = bench::with_cpu_ms(sim, &ms, [&] { return bench::bare_lcmd_us(n); });
    if (us < 0) throw std::runtime_error("a bare L_CMD round trip failed");
    *sim_us = ms * 1000;
    return us;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int bench_main() {
    bench::PortSite site;
    if (!site.start(scenario(), {{"KLIVMFCTBL", "1"}})) return 1;
    mgrtest::Inst &in = *site.in;
    const std::vector<std::string> &env = site.env;
    const std::string prog = e2e::display_link(in.root(), "arrguardscan");
    const std::vector<std::string> scan{prog, "-p", "CL1-B", "-v", "errcnt"};
    const std::vector<std::string> jnl{prog, "-v", "jnl"};
    const std::vector<std::string> bare{"/bin/true"};
    // Once, what the runs print: a line per LU, a line per journal and MU.
    e2e::Result s1 = e2e::run(scan, in.env({{"KLIVMINST", "0"}}));
    e2e::Result j1 = e2e::run(jnl, in.env({{"KLIVMINST", "0"}}));
    const size_t slines = e2e::lines_of(s1.out).size(), jlines = e2e::lines_of(j1.out).size();
    if (s1.status != 0 || slines != LUNS + 1u || j1.status != 0 || jlines != JOURNALS * MUS + 1u) {
        fprintf(stderr, "scan: %d, %zu lines; jnl: %d, %zu lines\n%s%s", s1.status, slines, j1.status, jlines,
                s1.err.c_str(), j1.err.c_str());
        return 1;
    }
    bench::Series t_scan, t_sfloor, r_scan, a_scan, t_jnl, t_jfloor, r_jnl;
    bench::ProductShare p_scan, p_jnl;
    double sim_ms = 0;
    size_t sreq = 0, jreq = 0;
    for (int run = 0; run < 5; run++) {
        std::vector<double> s, sf, j, jf, s_sim, sf_sim, j_sim, jf_sim;
        double f_sim = 0;
        for (int k = 0; k < 5; k++) {
            in.sim().ctl("log clear");
            s.push_back(bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return bench::spawn_us(scan, env); }));
            s_sim.push_back(sim_ms * 1000);
            sreq = in.sim().log("op=160 hdr=0101").size() + in.sim().log("op=204 ").size();
            sf.push_back(bench::spawn_us(bare, env) + floor_us((int)sreq, in.sim().pid(), &f_sim));
            sf_sim.push_back(f_sim);
            in.sim().ctl("log clear");
            j.push_back(bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return bench::spawn_us(jnl, env); }));
            j_sim.push_back(sim_ms * 1000);
            jreq = in.sim().log("op=128 ").size();
            jf.push_back(bench::spawn_us(bare, env) + floor_us((int)jreq, in.sim().pid(), &f_sim));
            jf_sim.push_back(f_sim);
            if (sreq > 2 * LUNS + 1u || jreq != (size_t)JOURNALS * MUS) {
                fprintf(stderr, "%zu requests for %d LUs, %zu for %d journals\n", sreq, LUNS, jreq, JOURNALS);
                return 1;
            }
        }
        t_scan.add(median(s));
        t_sfloor.add(median(sf));
        r_scan.add(median(s) / median(sf));
        a_scan.add(median(s) / LUNS);
        t_jnl.add(median(j));
        t_jfloor.add(median(jf));
        r_jnl.add(median(j) / median(jf));
        p_scan.add(median(s), median(s_sim), median(sf), median(sf_sim));
        p_jnl.add(median(j), median(j_sim), median(jf), median(jf_sim));
    }
    printf("5 runs; arrguardscan -p over %d LUNs: %zu requests at the manager (%.2f per address)\n", LUNS, sreq,
           (double)sreq / LUNS);
    bench::print_line("arrguardscan -p CL1-B", t_scan, "us");
    bench::print_line("time per address", a_scan, "us");
    bench::print_line("floor: exec + bare L_CMDs", t_sfloor, "us");
    bench::print_line("ratio scan / floor", r_scan, "");
    printf("arrguardscan -v jnl over %d journals of %d MUs: %zu GETJNLGINFO\n", JOURNALS, MUS, jreq);
    bench::print_line("arrguardscan -v jnl", t_jnl, "us");
    bench::print_line("floor: exec + bare L_CMDs", t_jfloor, "us");
    bench::print_line("ratio table / floor", r_jnl, "");
    bench::print_ratio("arrguardscan -p over 256 LUNs / exec + its round trips bare", r_scan);
    bench::print_ratio("arrguardscan -v jnl over 1,024 journal entries / exec + its round trips bare", r_jnl);
    p_scan.print("arrguardscan -p over 256 LUNs / exec + its round trips bare", "us");
    p_jnl.print("arrguardscan -v jnl over 1,024 journal entries / exec + its round trips bare", "us");
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
