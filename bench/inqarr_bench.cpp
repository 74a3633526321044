// inqarr -CLI over 256 simulated disks, from process start to end, against
// its floor measured in the same run: a fork and exec of /bin/true plus the
// device round trips the tool forces (the simulator's host tree read by the
// disk registry, then for every disk an open, the standard INQUIRY and the
// page 0x83 INQUIRY), each a device round trip without data to a process
// that only echoes it. The simulator's counters check that no more commands were sent.
// Five runs; min, median and max of the times and of the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "spawnutil.h"

namespace {

constexpr int DISKS = 256;

// "io=<n>" of the simulator's counters.
long io_count(e2e::Sim &sim) {
    std::string c = sim.ctl("counters").out;
    size_t at = c.find("io=");
    return at == std::string::npos ? -1 : atol(c.c_str() + at + 3);
}

}  // namespace

int bench_main() {
    e2e::TempRoot root;
    // Port 0 presents LDEVs 0x100 .. 0x1ff at targets 0..15, LUNs 0..15.
    root.write("disks.scn", bench::disks_scenario(DISKS, 16, "ldev 0x7f cmddev\nlun 0x7f 1 0 0\n"));
    e2e::Sim sim(root, root.file("disks.scn"));
    if (!sim.ready()) {
        fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    std::vector<std::string> env;
    for (auto &[k, v] : sim.env()) {
        env.push_back(k + "=" + v);
        setenv(k.c_str(), v.c_str(), 1);
    }
    const std::vector<std::string> inq{e2e::bin("tools/inqarr"), "-CLI", "hd1-256"};
    const std::vector<std::string> bare{"/bin/true"};
    const int trips = 1 + 3 * DISKS;   // the tree read; an open and two inquiries a disk
    std::vector<double> t_inq, t_floor, ratio;
    bench::ProductShare product;
    double sim_ms = 0;
    for (int run = 0; run < 5; run++) {
        double trip_sim = 0;
        const double trip_us =
            bench::with_cpu_ms(sim.pid(), &trip_sim, [] { return bench::bare_device_trip_ns(500); }) / 1000.0;
        double floor = bench::spawn_us(bare, env) + trips * trip_us;
        sim.ctl("counters clear");
        double t = bench::with_cpu_ms(sim.pid(), &sim_ms, [&] { return bench::spawn_us(inq, env); });
        long io = io_count(sim);
        if (io != 2L * DISKS) {
            fprintf(stderr, "%ld SCSI commands for %d disks\n", io, DISKS);
            return 1;
        }
        t_inq.push_back(t);
        t_floor.push_back(floor);
        ratio.push_back(t / floor);
        product.add(t, sim_ms * 1000, floor, trips * trip_sim * 1000 / 500);
    }
    printf("5 runs; %d disks of one port\n", DISKS);
    bench::report_series("inqarr -CLI hd1-256", t_inq, "us");
    bench::report_series("floor: exec of /bin/true + 769 simulator round trips", t_floor, "us");
    bench::report_series("ratio inqarr / floor", ratio, "");
    bench::print_ratio("inqarr -CLI over 256 disks / exec + its device round trips bare", bench::Series{ratio});
    product.print("inqarr -CLI over 256 disks / exec + its device round trips bare", "us");
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
