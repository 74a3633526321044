// The host side on 64 disks of one port (arraysim; a manager for the search):
//
// 1. `vpshow -x drivescan 0-63` from process start to end, against its floor
//    measured in the same run: a fork and exec of /bin/true plus the device
//    round trips the scan forces (the host tree read by the disk registry and
//    by the namespace, then an open and a standard INQUIRY per disk), each a
//    device round trip without data to a process that only echoes it.
// 2. search_ldev_lun for the 64 disks, from the last LUN to the first (the
//    first search scans the port and caches every volume it meets; the others
//    are answered from the cache) in one fresh process per run, against the
//    round trips of as many L_CMDs measured bare (a local datagram each way
//    and two device round trips, to processes that only echo). The GETLDEV
//    count (the simulator's log) is checked against the port's 64 LUs.
//
// Five runs each; min, median and max of the times and of the ratios.
#include <fcntl.h>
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
#include "requests/hostmap.h"
#include "spawnutil.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr int DISKS = 64;

// Port 0 (no loop address: targets 0..15, LUNs 0..7) presents LDEVs 0x100 ..
// 0x13f at targets 0..7, LUNs 0..7; the command device sits behind them.
std::string scenario() { return bench::disks_scenario(DISKS, 8, "ldev 0x1ff cmddev\nlun 0x1ff 0 15 7\n"); }

double us_of(const std::vector<std::string> &argv, const std::vector<std::string> &env) { return bench::spawn_us(argv, env); }

// In a fresh process (an empty LUN cache): the 64 searches, their time in
// microseconds through a pipe; then the round trips of 64 L_CMDs measured
// bare in this process. The CPU of the array's side (sim and its stand-ins,
// CpuSpan) over each in *search_sim and *lcmd_sim, microseconds.
bool search_run(pid_t sim, double *search_us, double *search_sim, double *lcmd_us, double *lcmd_sim) {
    int pfd[2];
    if (pipe(pfd) != 0) return false;
    bench::CpuSpan array(sim);
    array.begin();
    pid_t p = fork();
    if (p == 0) {
        close(pfd[0]);
        double out[2] = {-1, -1};
        if (cm_open() == 0 && dg_init_cmd() == 0) {
            auto t0 = clk::now();
            bool ok = true;
            for (int i = DISKS - 1; i >= 0 && ok; i--) {
                devrec_t rec;
                rec.unit_no = 0;
                rec.port_no = 0;
                rec.ldev = 0x100 + i;
                rec.max_target = 15;
                rec.max_lun = 7;
                ok = search_ldev_lun("hostdisk_bench", &rec) == 0 && rec.lun_ent && rec.lun_ent->target == i / 8 &&
                     rec.lun_ent->lun == i % 8;
            }
            if (ok) out[0] = bench::ns_since(t0) / 1000.0;
        }
        ssize_t w = write(pfd[1], out, sizeof out);
        _exit(w == (ssize_t)sizeof out ? 0 : 1);
    }
    close(pfd[1]);
    double in[2] = {-1, -1};
    ssize_t r = read(pfd[0], in, sizeof in);
    close(pfd[0]);
    waitpid(p, nullptr, 0);
    *search_sim = array.ns() / 1000;
    *search_us = in[0];
    double ms = 0;
    *lcmd_us = bench::with_cpu_ms(sim, &ms, [] { return bench::bare_lcmd_us(DISKS); });
    *lcmd_sim = ms * 1000;
    return r == (ssize_t)sizeof in && in[0] > 0 && *lcmd_us > 0;
}

void report(const char *what, const std::vector<double> &v, const char *unit) { bench::report_series(what, v, unit); }

}  // namespace

int bench_main() {
    bench::PortSite site;
    if (!site.start(scenario())) return 1;
    mgrtest::Inst &in = *site.in;
    const std::vector<std::string> &env = site.env;
    std::string link = e2e::display_link(in.root(), "vpshow");
    const std::vector<std::string> scan{link, "-x", "drivescan", "0-63"};
    const std::vector<std::string> bare{"/bin/true"};
    const int trips = 2 + 2 * DISKS;   // two tree reads, an open and an INQUIRY per disk
    std::vector<double> t_scan, t_floor, r_scan, t_search, t_lcmd, r_search;
    bench::ProductShare p_scan, p_search;
    double sim_ms = 0;
    for (int run = 0; run < 5; run++) {
        double trip_sim = 0;
        const double trip_us =
            bench::with_cpu_ms(in.sim().pid(), &trip_sim, [] { return bench::bare_device_trip_ns(500); }) / 1000.0;
        double floor = us_of(bare, env) + trips * trip_us;
        double s = bench::with_cpu_ms(in.sim().pid(), &sim_ms, [&] { return us_of(scan, env); });
        p_scan.add(s, sim_ms * 1000, floor, trips * trip_sim * 1000 / 500);
        t_scan.push_back(s);
        t_floor.push_back(floor);
        r_scan.push_back(s / floor);
        in.sim().ctl("log clear");
        double su, su_sim, lu, lu_sim;
        if (!search_run(in.sim().pid(), &su, &su_sim, &lu, &lu_sim)) {
            fprintf(stderr, "the search run failed\n");
            return 1;
        }
        p_search.add(su, su_sim, lu, lu_sim);
        size_t getldev = in.sim().log("op=160").size();
        if (getldev > (size_t)DISKS) {
            fprintf(stderr, "%zu GETLDEV for %d LUs\n", getldev, DISKS);
            return 1;
        }
        t_search.push_back(su);
        t_lcmd.push_back(lu);
        r_search.push_back(su / lu);
    }
    printf("5 runs; %d disks of one port\n", DISKS);
    report("vpshow -x drivescan 0-63", t_scan, "us");
    report("floor: exec of /bin/true + 130 simulator round trips", t_floor, "us");
    report("ratio drivescan / floor", r_scan, "");
    report("search_ldev_lun x 64 (GETLDEV <= 64)", t_search, "us");
    report("64 L_CMDs' round trips bare", t_lcmd, "us");
    report("ratio search / L_CMD", r_search, "");
    bench::print_ratio("vpshow -x drivescan / exec + its device round trips", bench::Series{r_scan});
    bench::print_ratio("LDEV-to-LUN search x 64 / 64 L_CMDs' round trips bare", bench::Series{r_search});
    p_scan.print("vpshow -x drivescan / exec + its device round trips", "us");
    p_search.print("LDEV-to-LUN search x 64 / 64 L_CMDs' round trips bare", "us");
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
