// The manager instance with 10,000 configured devices in groups of 100:
//
// - one L_CMD through the daemon (a pair status of the serving unit) against
//   the round trips it forces, measured bare in the same run: one local
//   datagram each way to a process that only echoes it, and the two device
//   round trips of the command block (its write and its read back) to a
//   process that only echoes them;
// - an L_CMD naming the last of the 10,000 devices against one naming the
//   first (the daemon finds the device by its name);
// - the daemon's start-up with the 10,000 devices (each read from the array).
//
// Five runs, each of alternating batches of the measure and its floor (so
// that a change of the machine's load falls on both alike); min, median and
// max of the times and of the ratios.
//
//   mgr_bench [batch]
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchutil.h"
#include "simshare.h"
#include "manager/klivmc.h"
#include "manager/reqframe.h"

namespace {

constexpr int kDevices = 10000;

std::string config(int port, int ndev) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
                    " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\n";
    const int per_group = 100;
    for (int i = 0; i < ndev; i++)
        c += "g" + std::to_string(i / per_group) + " d" + std::to_string(i) + " CL1-A 0 1\n";
    c += "KLIVM_INST\n";
    const std::string peer = " 127.0.0.1 " + std::to_string(port + 1) + "\n";
    for (int g = 0; g < (ndev + per_group - 1) / per_group; g++) c += "g" + std::to_string(g) + peer;
    return c;
}

e2e::Result klivmstart() { return e2e::run({e2e::bin("bin/klivmstart"), "0"}, {}, "", 300000); }
void klivmshutdown() { e2e::run({e2e::bin("bin/klivmshutdown"), "0"}, {}, "", 120000); }

// The simulator and instance 0 with the devices; milliseconds of the start.
double start(bench::Run &r) {
    if (!bench::start_sim(r)) return -1;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    setenv("KLIVMPERM", "MGRNOINST", 1);
    setenv("KLIVM_EVTLOG_FILE", r.root.file("events.txt").c_str(), 1);
    setenv("KLIVMINST", "0", 1);
    r.root.write("etc/klivm0.conf", config(bench::free_udp_port(), kDevices));
    auto t0 = bench::clk::now();
    if (klivmstart().status != 0) return -1;
    return bench::ms_since(t0);
}

// A pair status through the daemon, of the serving unit or of the device
// named: the daemon's answer (-1000 when none came).
int lcmd_rc(const char *dev) {
    int rc = 0;
    return bench::showpair_lcmd(dev, &rc) == 0 ? rc : -1000;
}

// Each L_CMD timed must get the answer of the first one of its kind.
int g_unit_rc = 0, g_dev_rc = 0;
bool lcmd(const char *dev = nullptr) { return lcmd_rc(dev) == (dev ? g_dev_rc : g_unit_rc); }

}  // namespace

int main(int argc, char **argv) {
    const int batch = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 200;
    bench::Run &r = bench::the_run();
    const double start_ms = start(r);
    if (start_ms < 0 || cm_open() != 0) {
        fprintf(stderr, "mgr_bench: the simulator or the manager did not start\n");
        return 1;
    }
    const std::string last = "d" + std::to_string(kDevices - 1);
    bench::DgramEcho local;
    bench::EchoProc device;
    if (!local.ok() || !device.ok() || (g_unit_rc = lcmd_rc(nullptr)) != 0 ||
        (g_dev_rc = lcmd_rc("d0")) == -1000 || !lcmd(last.c_str())) {
        fprintf(stderr, "mgr_bench: a first L_CMD or a floor's echo failed\n");
        return 1;
    }
    auto floor = [&] {
        return local.round_trip(LCMD_SIZE) && device.round_trip(bench::kWriteTrip) &&
               device.round_trip(bench::kReadTrip);
    };
    bench::Series t_lcmd, t_floor, r_lcmd, t_first, t_last, r_last, sim_cpu, echo_cpu, sim_wall;
    bench::SimShare share(*r.sim);
    for (int run = 0; run < 5; run++) {
        double a = 0, b = 0;
        share.begin();
        const double e0 = bench::proc_cpu_ns(device.pid());
        if (!bench::interleaved_ns([] { return lcmd(); }, floor, a, b, 20, batch / 20 + 1)) {
            fprintf(stderr, "mgr_bench: an L_CMD or its floor failed\n");
            return 1;
        }
        const double e1 = bench::proc_cpu_ns(device.pid());
        if (!share.end() || e0 < 0 || e1 <= e0) {
            fprintf(stderr, "mgr_bench: no CPU figures of the simulator or the echo\n");
            return 1;
        }
        const double echo_ns = (e1 - e0) / (20 * (batch / 20 + 1));
        sim_cpu.add(share.per_block() / 1000);
        echo_cpu.add(echo_ns / 1000);
        sim_wall.add(share.per_block() / a);
        bench::keep_ratio(bench::share_label("L_CMD"), share.per_block() / echo_ns);
        t_lcmd.add(a / 1000);
        t_floor.add(b / 1000);
        r_lcmd.add(a / b);
        if (!bench::interleaved_ns([] { return lcmd("d0"); }, [&] { return lcmd(last.c_str()); }, a, b, 20,
                                   batch / 20 + 1)) {
            fprintf(stderr, "mgr_bench: an L_CMD by device name failed\n");
            return 1;
        }
        t_first.add(a / 1000);
        t_last.add(b / 1000);
        r_last.add(b / a);
    }
    cm_close();
    printf("instance with %d devices: start-up %.0f ms; 5 runs of %d L_CMD each\n", kDevices, start_ms, batch);
    bench::print_line("L_CMD", t_lcmd, "us");
    bench::print_line("floor (1 datagram + 2 device trips)", t_floor, "us");
    bench::print_line("simulator CPU per L_CMD's block", sim_cpu, "us");
    bench::print_line("bare echo CPU per two trips", echo_cpu, "us");
    bench::print_line("simulator CPU / L_CMD's time", sim_wall, "");
    bench::print_line("L_CMD to the first device", t_first, "us");
    bench::print_line("L_CMD to the last device", t_last, "us");
    bench::print_ratio("L_CMD / its round trips bare", r_lcmd);
    bench::print_ratio("L_CMD to the last of 10,000 / to the first", r_last);
    klivmshutdown();
    return 0;
}
