// The manager instance: one L_CMD exchange through the daemon against the
// floor the protocol forces (a bare AF_UNIX datagram round trip of the same
// size plus one simulated command-block exchange), and the daemon's start-up
// time with 10,000 configured devices.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "benchutil.h"
#include "manager/klivmc.h"
#include "manager/reqframe.h"

namespace {

using clk = std::chrono::steady_clock;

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

void common_env(bench::Run &r) {
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    setenv("KLIVMPERM", "MGRNOINST", 1);
    setenv("KLIVM_EVTLOG_FILE", r.root.file("events.txt").c_str(), 1);
    setenv("KLIVMINST", "0", 1);
}

e2e::Result klivmstart() { return e2e::run({e2e::bin("bin/klivmstart"), "0"}, {}, "", 300000); }
void klivmshutdown() { e2e::run({e2e::bin("bin/klivmshutdown"), "0"}, {}, "", 120000); }

// The simulator, instance 0 with two devices, this process attached to it
// and to the command device directly.
bool start(bench::Run &r) {
    if (!bench::start_sim(r)) return false;
    common_env(r);
    r.root.write("etc/klivm0.conf", config(bench::free_udp_port(), 2));
    if (klivmstart().status != 0) return false;
    if (cm_open() != 0) return false;
    return bench::open_unit(r, "/dev/sim/64015-01ff") == 0;
}

// A bare datagram round trip of an L_CMD block's size over a socket pair
// with an echoing thread.
struct Echo {
    int sv[2] = {-1, -1};
    std::thread th;
    Echo() {
        if (socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) != 0) return;
        th = std::thread([fd = sv[1]] {
            char buf[CM_MSG_MAX];
            for (;;) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0 || send(fd, buf, (size_t)n, 0) < 0) return;
            }
        });
    }
    ~Echo() {
        char b = 0;
        send(sv[0], &b, 0, 0);   // an empty datagram ends the echo
        if (th.joinable()) th.join();
        close(sv[0]);
        close(sv[1]);
    }
    bool round_trip() {
        char buf[LCMD_SIZE] = {};
        return send(sv[0], buf, sizeof buf, 0) == (ssize_t)sizeof buf && recv(sv[0], buf, sizeof buf, 0) > 0;
    }
};

// Each iteration times one L_CMD through the daemon, then the floor the
// protocol forces in the same turn (a bare round trip and one block exchange
// of this process), so that load changes fall on both alike.
void BM_LcmdThroughDaemon(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or manager not available");
        return;
    }
    Echo echo;
    double lcmd_ns = 0, bare_ns = 0, block_ns = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = clk::now();
        if (bench::showpair_lcmd() != 0) {
            state.SkipWithError("L_CMD failed");
            return;
        }
        lcmd_ns += bench::ns_since(t0);
        state.PauseTiming();
        t0 = clk::now();
        bool ok = echo.round_trip();
        bare_ns += bench::ns_since(t0);
        t0 = clk::now();
        ok = ok && bench::exchange() == 0;
        block_ns += bench::ns_since(t0);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("floor exchange failed");
            return;
        }
        n++;
    }
    if (n == 0) return;
    state.counters["lcmd_us"] = lcmd_ns / n / 1000.0;
    state.counters["bare_rtt_us"] = bare_ns / n / 1000.0;
    state.counters["block_us"] = block_ns / n / 1000.0;
    state.counters["ratio"] = lcmd_ns / (bare_ns + block_ns);
}
BENCHMARK(BM_LcmdThroughDaemon)->Unit(benchmark::kMicrosecond);

// klivmstart of an instance with 10,000 devices: from the start to the
// daemon answering (every device is read from the array at start-up).
void BM_StartupTenThousandDevices(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or manager not available");
        return;
    }
    bench::Run &r = bench::the_run();
    for (auto _ : state) {
        state.PauseTiming();
        klivmshutdown();
        r.root.write("etc/klivm0.conf", config(bench::free_udp_port(), 10000));
        state.ResumeTiming();
        if (klivmstart().status != 0) {
            state.SkipWithError("start failed");
            return;
        }
    }
    klivmshutdown();
}
BENCHMARK(BM_StartupTenThousandDevices)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
