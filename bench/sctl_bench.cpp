// One command-block exchange through the simulated device path against the
// floor the protocol forces: an exchange is two SCSI commands (the WRITE(10)
// of the block and the READ(10) of the reply), so the floor is two round trips
// of the same sizes on one persistent connection to a bare echo process. The
// run reports both, their ratio, and one device round trip through the
// simulator (what the simulator itself adds). The exchange and the floor are
// timed in alternating batches for the ratio, the CPU of the simulator and
// of the echo taken over each batch: the product's share is the exchange
// less the simulator's CPU per exchange against the floor less the echo's
// (no code of the suite's but the client's block exchange runs here, so it
// comes out near 1; beside it the client's own CPU per exchange against per
// two bare round trips, what that exchange code costs). Five runs: min,
// median, max. Then, in a run of their own, the context switches of an
// exchange (this thread's and the simulator's) and of its floor (this
// thread's and the echo's).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "simshare.h"
#include "taskcount.h"

namespace {

const char kCmdDev[] = "/dev/sim/64015-01ff";

// Starts the simulator next to this build and opens its command device.
bool start(bench::Run &r) {
    if (!bench::start_sim(r)) return false;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    return bench::open_unit(r, kCmdDev) == 0;
}

// The simulator's CPU per exchange against the echo's per two round trips,
// each across a run of its own.
void sim_share(benchmark::State &state, bench::EchoProc &echo) {
    const int n = 2000;
    bench::SimShare share(*bench::the_run().sim);
    share.begin();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        if (bench::exchange() != 0) return state.SkipWithError("exchange failed");
    const double wall = bench::ns_since(t0);
    const double e0 = bench::proc_cpu_ns(echo.pid());
    for (int i = 0; i < n; i++)
        if (!echo.round_trip(bench::kWriteTrip) || !echo.round_trip(bench::kReadTrip))
            return state.SkipWithError("echo failed");
    const double e1 = bench::proc_cpu_ns(echo.pid());
    if (!share.end() || e0 < 0 || e1 <= e0) return state.SkipWithError("no CPU figures of the simulator or the echo");
    const double echo_ns = (e1 - e0) / n;
    state.counters["sim_cpu_us"] = share.per_block() / 1000.0;
    state.counters["echo_cpu_us"] = echo_ns / 1000.0;
    state.counters["sim_share"] = share.cpu_ns() / wall;
    bench::keep_ratio(bench::share_label("an exchange"), share.per_block() / echo_ns);
}

// This thread's CPU time so far, in nanoseconds.
double thread_cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// The client's own CPU per exchange against per two bare round trips (this
// thread's, in alternating batches): what is left of the product's share
// once the array's side is out of both.
void client_share(benchmark::State &state, bench::EchoProc &echo) {
    double ex = 0, fl = 0;
    constexpr int rounds = 40, per = 50;
    for (int r = 0; r < rounds; r++) {
        const double c0 = thread_cpu_ns();
        for (int i = 0; i < per; i++)
            if (bench::exchange() != 0) return state.SkipWithError("exchange failed");
        const double c1 = thread_cpu_ns();
        for (int i = 0; i < per; i++)
            if (!echo.round_trip(bench::kWriteTrip) || !echo.round_trip(bench::kReadTrip))
                return state.SkipWithError("echo failed");
        const double c2 = thread_cpu_ns();
        ex += c1 - c0;
        fl += c2 - c1;
    }
    state.counters["client_cpu_us"] = ex / (rounds * per) / 1000.0;
    state.counters["bare_client_cpu_us"] = fl / (rounds * per) / 1000.0;
    bench::keep_ratio("client CPU, command-block exchange / two device round trips bare", ex / fl);
}

// The context switches per exchange and per its two bare round trips, once.
void count_switches(bench::EchoProc &echo) {
    static bool done = false;
    if (done) return;
    done = true;
    constexpr int n = 2000;
    double server = 0, client = 0;
    if (bench::switches_per_call({bench::the_run().sim->pid()}, n, [] { return bench::exchange() == 0; }, server,
                                 client))
        bench::print_count("command-block exchange: context switches, every process", server + client,
                           "per exchange");
    if (bench::switches_per_call(
            {echo.pid()}, n,
            [&] { return echo.round_trip(bench::kWriteTrip) && echo.round_trip(bench::kReadTrip); }, server, client))
        bench::print_count("two device round trips bare: context switches, every process", server + client,
                           "per exchange");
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
    double ex_ns = 0, floor_ns = 0, ex_sim = 0, floor_sim = 0;
    if (!bench::interleaved_cpu_ns(
            bench::the_run().sim->pid(), [] { return bench::exchange() == 0; },
            [&] { return echo.round_trip(bench::kWriteTrip) && echo.round_trip(bench::kReadTrip); }, ex_ns, floor_ns,
            ex_sim, floor_sim)) {
        state.SkipWithError("exchange failed");
        return;
    }
    state.counters["exchange_us"] = ex_ns / 1000.0;
    state.counters["two_trips_us"] = floor_ns / 1000.0;
    state.counters["sim_trip_us"] = bench::sim_device_trip_ns(kCmdDev) / 1000.0;
    const char *measure = "command-block exchange / two device round trips bare";
    bench::keep_ratio(state, measure, ex_ns / floor_ns);
    bench::keep_product(measure, ex_ns, ex_sim, floor_ns, floor_sim);
    client_share(state, echo);
    sim_share(state, echo);
    count_switches(echo);
}
BENCHMARK(BM_CommandBlockExchange)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});

}  // namespace
