// One command-block exchange (write + read back) through the simulated device
// path, against a bare round trip on the same kind of socket; the run reports
// the ratio of the two.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "benchutil.h"

namespace {

// Starts the simulator next to this build and opens its command device.
bool start(bench::Run &r) {
    if (!bench::start_sim(r)) return false;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    if (bench::open_unit(r, "/dev/sim/64015-01ff") != 0) return false;
    return true;
}

// A bare echo server on an AF_UNIX stream socket: one request, one reply per
// connection, as the device socket does.
struct Echo {
    std::string path;
    int lfd = -1;
    std::thread th;
    Echo() {
        path = bench::the_run().root.file("echo.sock");
        lfd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        bind(lfd, (sockaddr *)&a, sizeof a);
        listen(lfd, 16);
        th = std::thread([this] {
            char buf[1024];
            for (;;) {
                int c = accept(lfd, nullptr, nullptr);
                if (c < 0) return;
                ssize_t n = read(c, buf, sizeof buf);
                if (n > 0 && write(c, buf, (size_t)n) < 0) {
                }
                close(c);
            }
        });
    }
    ~Echo() {
        shutdown(lfd, SHUT_RDWR);
        close(lfd);
        th.join();
        unlink(path.c_str());
    }
    void round_trip() const {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        char buf[616] = {};
        if (connect(s, (sockaddr *)&a, sizeof a) == 0 && write(s, buf, sizeof buf) > 0) {
            ssize_t n = read(s, buf, sizeof buf);
            benchmark::DoNotOptimize(n);
        }
        close(s);
    }
};

void BM_CommandBlockExchange(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator not available");
        return;
    }
    double ex_ns = bench::timed_exchanges(state);
    if (ex_ns < 0) return;
    Echo echo;
    double bare_ns = bench::mean_ns(2000, [&] {
        echo.round_trip();
        return true;
    });
    state.counters["bare_rtt_us"] = bare_ns / 1000.0;
    state.counters["ratio"] = ex_ns / bare_ns;
}
BENCHMARK(BM_CommandBlockExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
