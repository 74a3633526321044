// Forwarded requests: a remote SHOWPAIR through both manager instances (the
// client's instance 0 forwards it to instance 1, which reads array B)
// against the floor the protocol forces, measured bare in the same turn: a
// loopback UDP round trip of the peer datagram's size to a process that only
// echoes it, one local datagram each way to another such process, and the
// two device round trips of the command block (instance 1's write and read
// back) to a process that only echoes them; and the time to -14 for a group
// whose one
// host stays silent against twice the configured time-out.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchutil.h"
#include "manager/klivmc.h"
#include "manager/reqframe.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr int TMOUT_TICKS = 50;   // the instances' time-out: 0.5 s

std::string conf(int own, int peer, int silent, const char *cmddev, const char *port, bool with_silent) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 " + std::to_string(TMOUT_TICKS) +
                    "\nKLIVM_CMD\n" + cmddev + "\nKLIVM_DEV\ng a1 " + port + " 0 1\ng a2 " + port + " 0 2\n";
    if (with_silent) c += "s a3 " + std::string(port) + " 0 3\n";
    c += "KLIVM_INST\ng 127.0.0.1 " + std::to_string(peer) + "\n";
    if (with_silent) c += "s 127.0.0.1 " + std::to_string(silent) + "\n";
    return c;
}

bool start(bench::Run &r) {
    setenv("KLIVM_ROOT", r.root.path().c_str(), 1);
    if (!bench::exists(e2e::bin("sim/arraysim"))) return false;
    r.sim = std::make_unique<e2e::Sim>(r.root, e2e::src("tests/fixtures/peer/arrays.scn"));
    if (!r.sim->ready()) return false;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    setenv("KLIVMPERM", "MGRNOINST", 1);
    setenv("KLIVM_EVTLOG_FILE", r.root.file("events.txt").c_str(), 1);
    int p0 = bench::free_udp_port(), p1 = bench::free_udp_port(), ps = bench::free_udp_port();
    r.root.write("etc/klivm0.conf", conf(p0, p1, ps, "/dev/sim/10001-01ff", "CL1-A", true));
    r.root.write("etc/klivm1.conf", conf(p1, p0, ps, "/dev/sim/20002-02ff", "CL1-B", false));
    for (const char *i : {"0", "1"})
        if (!bench::start_manager(r, i)) return false;
    setenv("KLIVMINST", "0", 1);
    return cm_open() == 0;
}

void stop() { bench::the_run().stop_managers(); }

int remote_showpair(const char *group) {
    rcmd_block_t m{};
    memcpy(m.rgroup, group, strlen(group));
    memcpy(m.ctx.devname, "a1", 2);
    m.ctx.opcode = OP_SHOWPAIR;
    m.ctx.serial = 20002;
    m.ctx.port = 1;
    m.ctx.lun = 1;
    m.ctx.fctbl = -1;
    m.ctx.ldev = 0x200;
    m.ctx.flags = 0x20;
    int rc = cm_sndrcv(&m, 0, R_CMD, RCMD_SIZE, &m);
    // Further parts, if any, are read to the last.
    while (rc >= 0 && frame_get_mark(&m.ctx) != END_CFG) rc = cm_rcv(R_CMD, &m, RCMD_SIZE);
    return rc;
}

void BM_RemoteShowpair(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or managers not available");
        return;
    }
    bench::UdpEcho echo;
    bench::DgramEcho local;
    bench::EchoProc device;
    if (!echo.ok() || !local.ok() || !device.ok()) {
        state.SkipWithError("echo process not available");
        return;
    }
    double remote_ns = 0, floor_ns = 0, sim_ns = 0, echo_ns = 0;
    bench::CpuSpan sim(bench::the_run().sim->pid());
    int64_t n = 0;
    for (auto _ : state) {
        sim.begin();
        auto t0 = clk::now();
        if (remote_showpair("g") != 0) {
            state.SkipWithError("R_CMD failed");
            return;
        }
        remote_ns += bench::ns_since(t0);
        sim_ns += sim.ns();
        state.PauseTiming();
        sim.begin();
        t0 = clk::now();
        bool ok = echo.round_trip(688) && local.round_trip(RCMD_SIZE) && device.round_trip(bench::kWriteTrip) &&
                  device.round_trip(bench::kReadTrip);
        floor_ns += bench::ns_since(t0);
        echo_ns += sim.ns();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("floor exchange failed");
            return;
        }
        n++;
    }
    if (n == 0) return;
    state.counters["remote_us"] = remote_ns / n / 1000.0;
    state.counters["floor_us"] = floor_ns / n / 1000.0;
    const char *measure = "remote SHOWPAIR / its round trips bare";
    bench::keep_ratio(state, measure, remote_ns / floor_ns);
    bench::keep_product(measure, remote_ns / n, sim_ns / n, floor_ns / n, echo_ns / n);
}
BENCHMARK(BM_RemoteShowpair)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});

void BM_SilentHostToMinus14(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or managers not available");
        return;
    }
    double ms = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = clk::now();
        if (remote_showpair("s") != -14) {
            state.SkipWithError("no -14");
            return;
        }
        ms += bench::ns_since(t0) / 1e6;
        n++;
    }
    if (n == 0) return;
    const double floor_ms = 2.0 * TMOUT_TICKS * 10.0;
    state.counters["to_minus14_ms"] = ms / n;
    state.counters["floor_ms"] = floor_ms;
    state.counters["ratio"] = ms / n / floor_ms;
    stop();
}
BENCHMARK(BM_SilentHostToMinus14)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
