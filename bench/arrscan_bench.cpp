// arrscan on the simulator through one manager (Fibre table 1):
//
// 1. `arrscan -p CL1-B` over a Fibre loop port of 256 LUNs (AL-PA 0xE8 names
//    target 1) from process start to end. The requests it sends to the
//    manager are counted in the simulator's log (each array request is one
//    device block: a GETLDEV and a SHOWPAIR per address, at most two); the
//    floor, measured in the same run, is a fork and exec of /bin/true plus the
//    round trips of as many L_CMDs to processes that only echo (a local
//    datagram each way and the two device round trips of each block).
// 2. `arrscan -pi hd0-63 -find` over 64 disks of one SCSI port (targets 0 to
//    7, LUNs 0 to 7): the GETLDEV reads of the port's addresses (not its
//    unit status reads) are counted, at most the port's 64 LUs. Floor: the
//    exec, a bare device round trip per disk (its inquiry) and, per disk, the
//    round trips of two L_CMDs (the unit and port queries) plus one for each
//    GETLDEV, all measured bare.
//
// Five runs, each the median of five alternations of the command and its
// floor; min, median and max of the times and of the ratios.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "portsite.h"
#include "platform/dbgpkg.h"
#include "spawnutil.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr int LUNS = 256, DISKS = 64;

// The 64 disks first (disk k is LDEV 0x100 + k at target k / 8, LUN k % 8
// of CL1-A), then the 256 LUNs of CL1-B at target 1, then the command device.
std::string scenario() {
    std::string s = "array 64015\nport 0 alpa=0\nport 1 alpa=0xe8\nldev 0x1ff cmddev\n";
    char b[96];
    for (int i = 0; i < DISKS; i++) {
        snprintf(b, sizeof b, "ldev %d\nlun %d 0 %d %d\n", 0x100 + i, 0x100 + i, i / 8, i % 8);
        s += b;
    }
    for (int i = 0; i < LUNS; i++) {
        snprintf(b, sizeof b, "ldev %d\nlun %d 1 1 %d\n", 0x200 + i, 0x200 + i, i);
        s += b;
    }
    return s + "lun 0x1ff 0 15 7\n";
}

double us_of(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    auto t0 = clk::now();
    if (bench::spawn(argv, env) != 0) throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
    return bench::ns_since(t0) / 1000.0;
}

// The round trips of n L_CMDs measured bare: microseconds; the CPU of the
// array's side over them (their device echo's, CpuSpan) in *sim_us.
double lcmd_us(int n, pid_t sim, double *sim_us) {
    double ms = 0;
    const double us = bench::with_cpu_ms(sim, &ms, [&] { return bench::bare_lcmd_us(n); });
    *sim_us = ms * 1000;
    return us;
}

// The simulator's log lines of device blocks with that opcode and header start.
size_t blocks(mgrtest::Inst &in, const std::string &op, const std::string &hdr) {
    return in.sim().log("op=" + op + " hdr=" + hdr).size();
}

}  // namespace

int bench_main() {
    bench::PortSite site;
    if (!site.start(scenario(), {{"KLIVMFCTBL", "1"}})) return 1;
    mgrtest::Inst &in = *site.in;
    const std::vector<std::string> &env = site.env;
    const std::string arrscan = e2e::display_link(in.root(), "arrscan");
    // Once, what the runs print: a line per LU, a line per disk.
    e2e::Result check = e2e::run({arrscan, "-p", "CL1-B"}, in.env({{"KLIVMINST", "0"}}));
    size_t lines = e2e::count_of(check.out, "\nCL1-B ");   // the header comes again every 20 lines
    e2e::Result found = e2e::run({arrscan, "-pi", "hd0-63", "-find"}, in.env({{"KLIVMINST", "0"}}));
    size_t disks = e2e::lines_of(found.out).size();
    if (check.status != 0 || lines != LUNS || found.status != 0 || disks != DISKS + 1) {
        fprintf(stderr, "scan: %d, %zu lines; find: %d, %zu lines\n%s%s", check.status, lines, found.status, disks,
                check.err.c_str(), found.err.c_str());
        return 1;
    }
    const std::vector<std::string> scan{arrscan, "-p", "CL1-B"};
    const std::vector<std::string> find{arrscan, "-pi", "hd0-63", "-find"};
    const std::vector<std::string> bare{"/bin/true"};
    bench::Series t_scan, t_sfloor, r_scan, t_find, t_ffloor, r_find;
    bench::ProductShare p_scan, p_find;
    double sim_ms = 0;
    size_t requests = 0, gl = 0, sp = 0, getldev = 0;
    // Each run: five alternations of the command and its floor, the median
    // of each (the machine's load falls on both alike).
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (int run = 0; run < 5; run++) {
        std::vector<double> s, sf, f, ff, s_sim, sf_sim, f_sim, ff_sim;
        for (int k = 0; k < 5; k++) {
            in.sim().ctl("log clear");
            s.push_back(bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return us_of(scan, env); }));
            s_sim.push_back(sim_ms * 1000);
            // GETLDEV and SHOWPAIR of CL1-B (target byte 1, also in the
            // executor's one read of the port's unit status).
            gl = blocks(in, "160", "0101");
            sp = blocks(in, "32", "0101");
            requests = gl + sp;
            double lc_sim = 0;
            sf.push_back(us_of(bare, env) + lcmd_us((int)requests, in.sim().pid(), &lc_sim));
            sf_sim.push_back(lc_sim);

            in.sim().ctl("log clear");
            f.push_back(bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return us_of(find, env); }));
            f_sim.push_back(sim_ms * 1000);
            getldev = blocks(in, "160", "00") - blocks(in, "160", "00ff");
            if (gl > LUNS + 1u || sp > (size_t)LUNS || getldev > (size_t)DISKS) {
                fprintf(stderr, "%zu GETLDEV and %zu SHOWPAIR for %d LUs, %zu GETLDEV for %d disks\n", gl, sp, LUNS,
                        getldev, DISKS);
                return 1;
            }
            double trip_sim = 0;
            const double trip_us =
                bench::with_cpu_ms(in.sim().pid(), &trip_sim, [] { return bench::bare_device_trip_ns(500); }) / 1000.0;
            ff.push_back(us_of(bare, env) + DISKS * trip_us + lcmd_us(2 * DISKS + (int)getldev, in.sim().pid(), &lc_sim));
            ff_sim.push_back(DISKS * trip_sim * 1000 / 500 + lc_sim);
        }
        t_scan.add(median(s));
        t_sfloor.add(median(sf));
        r_scan.add(median(s) / median(sf));
        t_find.add(median(f));
        t_ffloor.add(median(ff));
        r_find.add(median(f) / median(ff));
        p_scan.add(median(s), median(s_sim), median(sf), median(sf_sim));
        p_find.add(median(f), median(f_sim), median(ff), median(ff_sim));
    }
    printf("5 runs; arrscan -p over %d LUNs: %zu requests at the manager (%zu GETLDEV, one of them the port's unit "
           "status, %zu SHOWPAIR; %.2f per address)\n",
           LUNS, requests, gl, sp, (double)requests / LUNS);
    bench::print_line("arrscan -p CL1-B", t_scan, "us");
    bench::print_line("floor: exec + bare L_CMDs", t_sfloor, "us");
    bench::print_line("ratio scan / floor", r_scan, "");
    printf("arrscan -find over %d disks of one port (%zu GETLDEV of its addresses)\n", DISKS, getldev);
    bench::print_line("arrscan -pi hd0-63 -find", t_find, "us");
    bench::print_line("floor: exec + trips + L_CMDs", t_ffloor, "us");
    bench::print_line("ratio find / floor", r_find, "");
    bench::print_ratio("arrscan -p over 256 LUNs / exec + its round trips bare", r_scan);
    bench::print_ratio("arrscan -find over 64 disks / exec + its round trips bare", r_find);
    p_scan.print("arrscan -p over 256 LUNs / exec + its round trips bare", "us");
    p_find.print("arrscan -find over 64 disks / exec + its round trips bare", "us");
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
