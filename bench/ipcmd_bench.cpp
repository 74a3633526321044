// One command-block exchange over an IP command device (this process as the
// client, a serving instance lending the simulator's command device), against
// the floor the protocol forces: one UDP round trip of the same size on
// loopback (the merged block exchange travels as one datagram each way) plus
// the two device round trips the serving instance runs against its device
// (WRITE(10) and READ(10) of the block), each to a bare echo process of its
// own. The serving instance runs at a production instance's trace settings.
// The exchange and the floor are timed in alternating batches for the ratio.
// Five runs: min, median, max.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "manager/ipcmd.h"
#include "platform/udpep.h"

namespace {

// The merged block exchange travels as one datagram each way.
constexpr size_t kMergedDatagram = IPCMD_OFF_DATA + bench::kBlock;

// Starts the simulator and a serving instance next to this build and opens
// the served command device as an IP command device.
bool start(bench::Run &r) {
    std::string svc = e2e::bin("tests/progs/h13_svc");
    if (!bench::exists(svc) || !bench::start_sim(r)) return false;
    int svc_port = bench::free_udp_port(), cport = bench::free_udp_port();
    r.procs.push_back(std::make_unique<e2e::Proc>(
        std::vector<std::string>{svc, "-q", "--mon", "127.0.0.1", std::to_string(svc_port), "--allow", "127.0.0.1",
                                 std::to_string(cport), "unit", "/dev/sim/64015-01ff"},
        e2e::Env{{"KLIVM_ROOT", r.root.path()},
                 {"KLIVM_SIM", r.sim->dev()},
                 {"KLIVM_IPSCPORT", std::to_string(bench::free_udp_port())}}));
    e2e::Proc &p = *r.procs.back();
    e2e::wait_for([&] { return p.out().find("READY") != std::string::npos; });
    setenv("KLIVM_IPSCPORT", std::to_string(cport).c_str(), 1);
    unsetenv("KLIVM_SIM");
    scmcinit();
    ipcmd_install();
    if (bench::open_unit(r, "IPCMD-127.0.0.1-" + std::to_string(svc_port)) != 0) return false;
    return true;
}

void BM_IpCommandBlockExchange(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or serving instance not available");
        return;
    }
    if (bench::timed_exchanges(state) < 0) return;
    bench::UdpEcho udp;
    bench::EchoProc dev;
    if (!udp.ok() || !dev.ok()) {
        state.SkipWithError("no echo process");
        return;
    }
    // The exchange and its floor (one UDP round trip, then the two device
    // round trips) in alternating batches.
    double ex_ns = 0, floor_ns = 0, udp_ns = 0, dev_ns = 0, ex_sim = 0, floor_sim = 0;
    if (!bench::interleaved_cpu_ns(
            bench::the_run().sim->pid(), [] { return bench::exchange() == 0; },
            [&] {
                return udp.round_trip(kMergedDatagram) && dev.round_trip(bench::kWriteTrip) &&
                       dev.round_trip(bench::kReadTrip);
            },
            ex_ns, floor_ns, ex_sim, floor_sim) ||
        !bench::interleaved_ns([&] { return udp.round_trip(kMergedDatagram); },
                               [&] { return dev.round_trip(bench::kWriteTrip) && dev.round_trip(bench::kReadTrip); },
                               udp_ns, dev_ns, 10)) {
        state.SkipWithError("exchange failed");
        return;
    }
    state.counters["exchange_us"] = ex_ns / 1000.0;
    state.counters["floor_us"] = floor_ns / 1000.0;
    state.counters["udp_trip_us"] = udp_ns / 1000.0;
    state.counters["two_dev_trips_us"] = dev_ns / 1000.0;
    const char *measure = "IP command-device exchange / its round trips bare";
    bench::keep_ratio(state, measure, ex_ns / floor_ns);
    bench::keep_product(measure, ex_ns, ex_sim, floor_ns, floor_sim);
}
BENCHMARK(BM_IpCommandBlockExchange)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});

}  // namespace
