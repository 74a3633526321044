// The pair monitor: the main-loop time of one status-poll tick against the
// floor the protocol forces (the two device round trips of the tick's one
// SHOWPAIR command block, to a process that only echoes them, measured bare
// in the same run), and the monitor's share of the manager start
// with 10,000 configured devices (the configuration read, then the table
// build), both in this process against arraysim.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivmcfgrd.h"
#include "benchutil.h"
#include "manager/klivmloop.h"
#include "manager/klivmmon.h"
#include "manager/timer.h"
#include "platform/klivdg.h"

namespace {

using clk = std::chrono::steady_clock;

constexpr int kDevices = 10000;
double g_cfg_ms = -1, g_mon_ms = -1;

// 10,000 devices in groups of 100 over the P-VOLs and S-VOLs of the monitor
// arrays (the monitor table links the devices that name one volume).
std::string config(int port) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
                    " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\nKLIVM_DEV\n";
    const char *addr[] = {"CL1-A 0 1", "CL1-A 0 2", "CL1-A 0 3", "CL1-A1 0 1", "CL1-A1 0 2"};
    const int per_group = 100;
    for (int i = 0; i < kDevices; i++)
        c += "g" + std::to_string(i / per_group) + " d" + std::to_string(i) + " " + addr[i % 5] + "\n";
    c += "KLIVM_INST\n";
    const std::string peer = " 127.0.0.1 " + std::to_string(port + 1) + "\n";
    for (int g = 0; g < kDevices / per_group; g++) c += "g" + std::to_string(g) + peer;
    return c;
}

bool start(bench::Run &r) {
    setenv("KLIVM_ROOT", r.root.path().c_str(), 1);
    if (!bench::exists(e2e::bin("sim/arraysim"))) return false;
    r.sim = std::make_unique<e2e::Sim>(r.root, e2e::src("tests/fixtures/mon/arrays.scn"));
    if (!r.sim->ready()) return false;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    setenv("KLIVMPERM", "MGRNOINST", 1);
    setenv("KLIVM_EVTLOG_FILE", r.root.file("events.txt").c_str(), 1);
    setenv("KLIVMINST", "0", 1);
    const std::string conf = config(bench::free_udp_port());
    r.root.write("etc/klivm0.conf", conf);
    r.root.write("etc/klivm.conf", conf);   // the instance may be read before KLIVMINST was set
    if (!getenv("MON_BENCH_LOG")) dg_set_hooks(log_discard, log_discard);
    tm_init();
    auto t0 = clk::now();
    if (klivm_cfg_create() != 0) {
        fprintf(stderr, "mon_bench: the configuration read failed\n");
        return false;
    }
    auto t1 = clk::now();
    if (klivm_monitor_create() < 0) {
        fprintf(stderr, "mon_bench: the monitor build failed\n");
        return false;
    }
    auto t2 = clk::now();
    g_cfg_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    g_mon_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    return true;
}

// One poll tick of the remote-copy kind: one entry read, compared, stored.
void BM_PollTick(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or configuration not available");
        return;
    }
    mon_state_t *st = mon_state(0);
    // Ticks and the floor (the SHOWPAIR exchange of the same entry alone)
    // alternate, so that the load of the machine weighs on both alike.
    // The CPU of the simulator over a tick and of the echo over the floor
    // is read between the timed stretches, never in one.
    bench::EchoProc device;
    double tick_ns = 0, floor_ns = 0, sim_ns = 0, echo_ns = 0;
    bench::CpuSpan sim(bench::the_run().sim->pid());
    int64_t n = 0;
    for (auto _ : state) {
        sim.begin();
        auto t0 = clk::now();
        mon_pollstat(st);
        auto t1 = clk::now();
        sim_ns += sim.ns();
        sim.begin();
        auto t2 = clk::now();
        if (!device.round_trip(bench::kWriteTrip) || !device.round_trip(bench::kReadTrip)) {
            state.SkipWithError("the floor's echo failed");
            return;
        }
        auto t3 = clk::now();
        echo_ns += sim.ns();
        tick_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        floor_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
        n++;
    }
    tick_ns /= double(n ? n : 1);
    floor_ns /= double(n ? n : 1);
    sim_ns /= double(n ? n : 1);
    echo_ns /= double(n ? n : 1);
    state.counters["tick_us"] = tick_ns / 1000.0;
    state.counters["floor_us"] = floor_ns / 1000.0;
    const char *measure = "monitor poll tick / its round trips bare";
    bench::keep_ratio(state, measure, tick_ns / floor_ns);
    bench::keep_product(measure, tick_ns, sim_ns, floor_ns, echo_ns);
    state.counters["entries"] = double(st->entries.size());
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});

// The start-up of this process's configuration (10,000 devices): the
// configuration read and the monitor build that follows it.
void BM_StartTenThousandDevices(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or configuration not available");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(g_mon_ms);
    state.counters["cfg_ms"] = g_cfg_ms;
    state.counters["monitor_ms"] = g_mon_ms;
}
BENCHMARK(BM_StartTenThousandDevices)->Iterations(1);

}  // namespace
