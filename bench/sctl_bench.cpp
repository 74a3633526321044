// One command-block exchange through the simulated device path against the
// floor the protocol forces: an exchange is two SCSI commands (the WRITE(10)
// of the block and the READ(10) of the reply), so the floor is two round trips
// of the same sizes on one persistent connection to a bare echo process. The
// run reports both, their ratio, and one device round trip through the
// simulator (what the simulator itself adds). The exchange and the floor are
// timed in alternating batches for the ratio. Five runs: min, median, max.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "benchutil.h"

namespace {

const char kCmdDev[] = "/dev/sim/64015-01ff";

// Starts the simulator next to this build and opens its command device.
bool start(bench::Run &r) {
    if (!bench::start_sim(r)) return false;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    return bench::open_unit(r, kCmdDev) == 0;
}

void BM_CommandBlockExchange(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator not available");
        return;
    }
    if (bench::timed_exchanges(state) < 0) return;
    bench::EchoProc echo;
    if (!echo.ok()) {
        state.SkipWithError("no echo process");
        return;
    }
    // The exchange and its floor in alternating batches.
    double ex_ns = 0, floor_ns = 0;
    if (!bench::interleaved_ns([] { return bench::exchange() == 0; },
                               [&] { return echo.round_trip(bench::kWriteTrip) && echo.round_trip(bench::kReadTrip); },
                               ex_ns, floor_ns)) {
        state.SkipWithError("exchange failed");
        return;
    }
    state.counters["exchange_us"] = ex_ns / 1000.0;
    state.counters["two_trips_us"] = floor_ns / 1000.0;
    state.counters["sim_trip_us"] = bench::sim_device_trip_ns(kCmdDev) / 1000.0;
    bench::keep_ratio(state, "command-block exchange / two device round trips bare", ex_ns / floor_ns);
}
BENCHMARK(BM_CommandBlockExchange)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});

}  // namespace
