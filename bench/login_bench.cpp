// The login step of a command when stored logins exist for two units: the
// user files are loaded and checked, and each login is verified with one
// status exchange through the manager. Measured against the floor the
// protocol forces, measured bare: per login one local datagram each way, on
// the local channel's kind of sockets, to a process that between the two
// makes the two device round trips of the status block to a process that
// only echoes them (bench::DgramEcho).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "manager/klivmc.h"
#include "manager/reqframe.h"
#include "requests/arrlogin.h"

namespace {

using clk = std::chrono::steady_clock;

const int kSerial[2] = {64015, 64016};

int unit_query(int, int unit, auth_unitinfo_t *out) {
    if (unit < 0 || unit > 1) return -37;
    out->serial = kSerial[unit];
    out->uattr = AUTH_UATTR_LOGIN;
    return 0;
}

bool start(bench::Run &r) {
    setenv("KLIVM_ROOT", r.root.path().c_str(), 1);
    if (!bench::exists(e2e::bin("sim/arraysim"))) return false;
    r.sim = std::make_unique<e2e::Sim>(r.root, e2e::src("tests/fixtures/req/two-logins.scn"));
    if (!r.sim->ready()) return false;
    setenv("KLIVM_SIM", r.sim->dev().c_str(), 1);
    setenv("KLIVMPERM", "MGRNOINST", 1);
    setenv("KLIVM_EVTLOG_FILE", r.root.file("events.txt").c_str(), 1);
    setenv("KLIVMINST", "0", 1);
    r.root.write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(bench::free_udp_port()) +
                                        " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\n");
    // The manager ends with the run, before the run's root goes.
    if (!bench::start_manager(r, "0")) return false;
    if (cm_open() != 0) return false;
    auth_set_unitquery(unit_query);
    usr_auth_t *t = nullptr;
    return cmddev_auth("login_bench", &t, 0, 2, "alice", "s3cret", -1, 0) == 0;
}

// The status request of a login, without the login step around it.
int bare_status(int unit, const usr_auth_t &a) {
    lcmd_block_t m{};
    m.ctx.opcode = OP_GET_USR_AUTH;
    m.ctx.port = 1;
    m.ctx.unit = unit;
    m.ctx.serial = -1;
    m.ctx.fctbl = -1;
    m.ctx.flags = 0x20;
    m.ctx.raidtype = 0xFF;
    m.ctx.lun = a.incarnation;
    m.ctx.ldev = a.handle;
    return cm_sndrcv(&m, 0, L_CMD, LCMD_SIZE, &m);
}

// Each turn times one login step and then the floor, so both see the same
// load; the benchmark's time is the login step's.
void BM_LoginStepTwoStoredLogins(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or manager not available");
        return;
    }
    usr_auth_t *t = nullptr;
    if (cmddev_auth("login_bench", &t, 0, 2, nullptr, nullptr, -1, 0) != 0) {
        state.SkipWithError("login step failed");
        return;
    }
    if (bare_status(0, t[0]) != 0 || bare_status(1, t[1]) != 0) {
        state.SkipWithError("L_CMD failed");
        return;
    }
    bench::EchoProc device;
    bench::DgramEcho local(bench::DgramEcho::same, &device);
    auto bare_floor = [&] { return local.round_trip(LCMD_SIZE); };
    // The CPU of the simulator over a login step and of the echo over the
    // floor is read between the timed stretches, never in one.
    double login_ns = 0, floor_ns = 0, sim_ns = 0, echo_ns = 0;
    bench::CpuSpan sim(bench::the_run().sim->pid());
    int64_t n = 0;
    for (auto _ : state) {
        sim.begin();
        auto t0 = clk::now();
        if (cmddev_auth("login_bench", &t, 0, 2, nullptr, nullptr, -1, 0) != 0) {
            state.SkipWithError("login step failed");
            return;
        }
        auto t1 = clk::now();
        sim_ns += sim.ns();
        sim.begin();
        auto t2 = clk::now();
        if (!bare_floor() || !bare_floor()) {
            state.SkipWithError("a floor's echo failed");
            return;
        }
        auto t3 = clk::now();
        echo_ns += sim.ns();
        const double l = std::chrono::duration<double, std::nano>(t1 - t0).count();
        login_ns += l;
        floor_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
        state.SetIterationTime(l / 1e9);
        n++;
    }
    if (n == 0) return;
    state.counters["floor_us"] = floor_ns / (double)n / 1000.0;
    const char *measure = "login step, two stored logins / their round trips bare";
    bench::keep_ratio(state, measure, login_ns / floor_ns);
    bench::keep_product(measure, login_ns / (double)n, sim_ns / (double)n, floor_ns / (double)n,
                        echo_ns / (double)n);
}
BENCHMARK(BM_LoginStepTwoStoredLogins)->Unit(benchmark::kMicrosecond)->UseManualTime()->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});

}  // namespace
