// The manager instance with 10,000 configured devices in groups of 100:
//
// - one L_CMD through the daemon (a pair status of the serving unit) against
//   the exchange it forces, measured bare in the same run: one local
//   datagram each way, on the local channel's kind of sockets (named, with
//   the sender's credentials), to a process that between the two makes the
//   two device round trips of the command block (its write and its read
//   back) to a process that only echoes them (bench::DgramEcho);
// - an L_CMD naming the last of the 10,000 devices against one naming the
//   first (the daemon finds the device by its name);
// - the daemon's start-up with the 10,000 devices (each read from the array);
// - a local round trip (L_QRY2, answered at once) against a bare echo of its
//   size to a process that only echoes it.
//
// Five runs, each of alternating batches of the measure and its floor (so
// that a change of the machine's load falls on both alike); min, median and
// max of the times and of the ratios. Beside the L_CMD's ratio the product's
// share: the L_CMD less the simulator's CPU per L_CMD, against the floor
// less its device echo's CPU. Then the counts of one run each, per round trip: the context
// switches of every process taking part (the client, the manager's threads,
// the simulator's or the echo processes), and the system calls of the
// manager (with the simulator's) against the echo processes', and of the
// client.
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
#include "taskcount.h"
#include "manager/klivmc.h"
#include "manager/rdcfgmsg.h"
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

// The simulator and instance 0 with the devices; milliseconds of the start.
double start(bench::Run &r) {
    if (!bench::start_sim(r)) return -1;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    setenv("KLIVMPERM", "MGRNOINST", 1);
    setenv("KLIVM_EVTLOG_FILE", r.root.file("events.txt").c_str(), 1);
    setenv("KLIVMINST", "0", 1);
    r.root.write("etc/klivm0.conf", config(bench::free_udp_port(), kDevices));
    auto t0 = bench::clk::now();
    if (!bench::start_manager(r, "0")) return -1;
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

// A local round trip the manager answers at once.
bool qry2() {
    alignas(8) unsigned char m[QRY2_SIZE] = {};
    return cm_sndrcv(m, 0, L_QRY2, QRY2_SIZE, m) == 0;
}

// The counts of a measure (its processes: servers) against its floor's
// (floor_servers), per round trip; the lines under what and "its floor".
void print_counts(const char *what, const std::vector<pid_t> &servers, const std::function<bool()> &call,
                  const char *floor, const std::vector<pid_t> &floor_servers, const std::function<bool()> &bare) {
    constexpr int n = 1000, traced = 300;
    for (int k = 0; k < 2; k++) {
        const std::string w = k ? floor : what;
        const std::vector<pid_t> &procs = k ? floor_servers : servers;
        const std::function<bool()> &f = k ? bare : call;
        double server = 0, client = 0, calls = 0, mine = 0;
        if (bench::switches_per_call(procs, n, f, server, client))
            bench::print_count((w + ": context switches, every process").c_str(), server + client, "per round trip");
        std::string why;
        double sum = 0;
        bool counted = true;
        for (pid_t p : procs) {
            std::map<long, long> by;
            if (!bench::syscalls_per_call(p, traced, f, calls, &by, &why)) {
                counted = false;
                break;
            }
            sum += calls;
            printf("  %s, process %d: %s\n", w.c_str(), (int)p, bench::syscalls_text(by, traced).c_str());
        }
        if (counted)
            bench::print_count((w + ": system calls, the serving processes").c_str(), sum, "per round trip");
        else
            printf("  %s: system calls not counted: %s\n", w.c_str(), why.c_str());
        if (bench::syscalls_in_child(traced, f, mine, &why))
            bench::print_count((w + ": system calls, the client").c_str(), mine, "per round trip");
    }
}

}  // namespace

int bench_main(int argc, char **argv) {
    const int batch = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 200;
    bench::Run &r = bench::the_run();
    const double start_ms = start(r);
    if (start_ms < 0 || cm_open() != 0) {
        fprintf(stderr, "mgr_bench: the simulator or the manager did not start\n");
        return 1;
    }
    const std::string last = "d" + std::to_string(kDevices - 1);
    bench::EchoProc device;
    bench::DgramEcho lcmd_floor(bench::DgramEcho::same, &device);   // the L_CMD's exchange bare
    bench::DgramEcho local;                                         // a bare echo
    if (!lcmd_floor.ok() || !local.ok() || !device.ok() || (g_unit_rc = lcmd_rc(nullptr)) != 0 ||
        (g_dev_rc = lcmd_rc("d0")) == -1000 || !lcmd(last.c_str())) {
        fprintf(stderr, "mgr_bench: a first L_CMD or a floor's echo failed\n");
        return 1;
    }
    auto floor = [&] { return lcmd_floor.round_trip(LCMD_SIZE); };
    bench::Series t_lcmd, t_floor, r_lcmd, t_first, t_last, r_last, sim_cpu, echo_cpu, sim_wall, t_qry, t_echo, r_qry;
    bench::ProductShare product;
    bench::SimShare share(*r.sim);
    for (int run = 0; run < 5; run++) {
        double a = 0, b = 0, a_sim = 0, b_sim = 0;
        share.begin();
        const double e0 = bench::proc_cpu_ns(device.pid());
        if (!bench::interleaved_cpu_ns(r.sim->pid(), [] { return lcmd(); }, floor, a, b, a_sim, b_sim, 20,
                                       batch / 20 + 1)) {
            fprintf(stderr, "mgr_bench: an L_CMD or its floor failed\n");
            return 1;
        }
        const double e1 = bench::proc_cpu_ns(device.pid());
        if (!share.end() || e0 < 0 || e1 <= e0) {
            fprintf(stderr, "mgr_bench: no CPU figures of the simulator or the echo\n");
            return 1;
        }
        const double echo_ns = (e1 - e0) / (20 * (batch / 20 + 1));
        product.add(a / 1000, a_sim / 1000, b / 1000, b_sim / 1000);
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
        if (!bench::interleaved_ns(qry2, [&] { return local.round_trip(QRY2_SIZE); }, a, b, 20, batch / 20 + 1)) {
            fprintf(stderr, "mgr_bench: an L_QRY2 or its echo failed\n");
            return 1;
        }
        t_qry.add(a / 1000);
        t_echo.add(b / 1000);
        r_qry.add(a / b);
    }
    printf("instance with %d devices: start-up %.0f ms; 5 runs of %d L_CMD each\n", kDevices, start_ms, batch);
    bench::print_line("L_CMD", t_lcmd, "us");
    bench::print_line("floor (1 datagram each way, 2 device trips between)", t_floor, "us");
    bench::print_line("simulator CPU per L_CMD's block", sim_cpu, "us");
    bench::print_line("bare echo CPU per two trips", echo_cpu, "us");
    bench::print_line("simulator CPU / L_CMD's time", sim_wall, "");
    bench::print_line("L_CMD to the first device", t_first, "us");
    bench::print_line("L_CMD to the last device", t_last, "us");
    bench::print_line("L_QRY2", t_qry, "us");
    bench::print_line("bare echo of its size", t_echo, "us");
    bench::print_ratio("L_CMD / its round trips bare", r_lcmd);
    product.print("L_CMD / its round trips bare", "us");
    bench::print_ratio("L_CMD to the last of 10,000 / to the first", r_last);
    bench::print_ratio("L_QRY2 (a local round trip) / a bare echo", r_qry);
    const std::vector<pid_t> mgr =
        e2e::pids_with_env("klivmd_", "KLIVM_ROOT=" + r.root.path() + std::string(1, '\0'));
    if (mgr.size() != 1) {
        fprintf(stderr, "mgr_bench: the manager's process was not found\n");
        return 1;
    }
    print_counts("L_QRY2", mgr, qry2, "a bare echo", {local.pid()}, [&] { return local.round_trip(QRY2_SIZE); });
    print_counts("L_CMD", {mgr[0], r.sim->pid()}, [] { return lcmd(); }, "L_CMD's round trips bare",
                 {lcmd_floor.pid(), device.pid()}, floor);
    cm_close();
    r.stop_managers();
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
