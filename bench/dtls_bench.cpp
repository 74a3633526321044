// One command-block exchange with an IP command device over DTLS, against
// the same exchange in plain UDP in the same run, and the time of one DTLS
// handshake. Two simulators serve the same arrays: one with the plain door,
// one with the DTLS door (certificates made for the run). The plain device
// is listed first, as a site lists several: each encrypted datagram is
// matched against it before its own.
//
// Five runs of each exchange (the plain ones first: a DTLS session leaves
// the client socket connected to its door); the ratio of the i-th DTLS run
// to the i-th plain run, min, median and max. Each plain run also measures
// the plain exchange against its floor, one datagram of the merged block
// exchange each way to a process that only echoes it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "benchutil.h"
#include "manager/dtls_client.h"
#include "manager/ipcmd.h"
#include "manager/openssl_dll.h"
#include "platform/udpep.h"

namespace {

struct Doors {
    e2e::TempRoot droot;                // the DTLS simulator's root
    std::unique_ptr<e2e::Sim> dsim;
    cmddev_ent_t ent[2]{};              // unit 0 plain, unit 1 DTLS
};
Doors g_doors;
double g_plain_ns = 0;
// The per-exchange times of the last five runs of each (the runs that find
// the iteration count come first).
std::vector<double> g_plain_runs, g_dtls_runs;
// The simulators' CPU per exchange of the same runs.
std::vector<double> g_plain_sim, g_dtls_sim;
void keep(std::vector<double> &v, double ns) {
    v.push_back(ns);
    if (v.size() > 5) v.erase(v.begin());
}

bool start(bench::Run &r) {
    if (!bench::exists(e2e::bin("sim/simpki"))) return false;
    r.sim = std::make_unique<e2e::Sim>(r.root, e2e::src("tests/fixtures/two-arrays.scn"),
                                       std::vector<std::string>{"-u", "0"});
    std::string pki = g_doors.droot.file("pki");
    mkdir(pki.c_str(), 0700);
    if (e2e::run({e2e::bin("sim/simpki"), pki}).status != 0) return false;
    g_doors.dsim = std::make_unique<e2e::Sim>(
        g_doors.droot, e2e::src("tests/fixtures/two-arrays.scn"),
        std::vector<std::string>{"-u", "0", "--dtls", pki + "/server.pem", pki + "/server.key"});
    int pport = r.sim->udp_port(), dport = g_doors.dsim->udp_port();
    if (pport <= 0 || dport <= 0) return false;
    setenv("KLIVM_ROOT", r.root.path().c_str(), 1);
    setenv("KLIVM_ENC_CA_ROOT", (pki + "/ca.pem").c_str(), 1);
    setenv("KLIVM_IPSCPORT", std::to_string(bench::free_udp_port()).c_str(), 1);
    unsetenv("KLIVM_SIM");
    scmcinit();
    ipcmd_install();
    if (openssl_dll() != 0) return false;
    cfg_root_init();
    int ports[2] = {pport, dport};
    for (int u = 0; u < 2; u++) {
        cmddev_ent_t &e = g_doors.ent[u];
        snprintf(e.devfile, sizeof e.devfile, "IPCMD-127.0.0.1-%d", ports[u]);
        snprintf(e.cfgname, sizeof e.cfgname, "%s", e.devfile);
        e.unitid = u;
        e.port = 255;
        cmddev_append(&e);
    }
    get_cfgroot()->cmddevs.unitid = 2;
    if (unit_table_create(2) != 0) return false;
    set_cmd_unit_count(2);
    get_cfgroot()->enc_mode[0] = 0;
    return klivread(&g_doors.ent[0]) == 0;
}

// The DTLS unit is opened after the plain runs: a DTLS session leaves the
// client socket connected to its door.
bool open_dtls_unit() {
    static int done = 0;
    get_cfgroot()->enc_mode[0] = 1;
    if (done == 0) done = klivread(&g_doors.ent[1]) == 0 ? 1 : -1;
    return done > 0;
}

int exchange(int unit) {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.opcode = OP_SHOWPAIR;
    c.serial = -1;
    c.fctbl = -1;
    c.ldev = 0x100;
    c.flags = 0x20;
    c.unit = unit;
    return klivwrrd_unit(&c, (int)sizeof c);
}

double timed(benchmark::State &state, int unit) {
    using clk = std::chrono::steady_clock;
    int64_t n = 0;
    auto t0 = clk::now();
    for (auto _ : state) {
        if (exchange(unit) != 0) {
            state.SkipWithError("exchange failed");
            return -1;
        }
        n++;
    }
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / (double)(n ? n : 1);
}

void BM_PlainExchange(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulators not available");
        return;
    }
    get_cfgroot()->enc_mode[0] = 0;
    bench::CpuSpan sim(bench::the_run().sim->pid());
    sim.begin();
    g_plain_ns = timed(state, 0);
    if (g_plain_ns <= 0) return;
    keep(g_plain_runs, g_plain_ns);
    keep(g_plain_sim, sim.ns() / (double)state.iterations());
    // The plain exchange against its floor: the merged block exchange is one
    // datagram each way (the simulator's door runs the block itself), here
    // to a process that only echoes it, in alternating batches.
    bench::UdpEcho udp(true);   // in the place of the simulator's door
    double ex_ns = 0, floor_ns = 0, ex_sim = 0, floor_sim = 0;
    if (!udp.ok() || !bench::interleaved_cpu_ns(
                         bench::the_run().sim->pid(), [] { return exchange(0) == 0; },
                         [&] { return udp.round_trip(IPCMD_OFF_DATA + bench::kBlock); }, ex_ns, floor_ns, ex_sim,
                         floor_sim)) {
        state.SkipWithError("the plain exchange or its floor failed");
        return;
    }
    state.counters["udp_trip_us"] = floor_ns / 1000.0;
    const char *measure = "plain UDP exchange / one UDP round trip bare";
    bench::keep_ratio(state, measure, ex_ns / floor_ns);
    bench::keep_product(measure, ex_ns, ex_sim, floor_ns, floor_sim);
}
BENCHMARK(BM_PlainExchange)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DtlsExchange(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulators not available");
        return;
    }
    if (!open_dtls_unit()) {
        state.SkipWithError("DTLS unit not identified");
        return;
    }
    bench::CpuSpan sim(g_doors.dsim->pid());
    sim.begin();
    double ns = timed(state, 1);
    if (ns < 0) return;
    keep(g_dtls_runs, ns);
    keep(g_dtls_sim, sim.ns() / (double)state.iterations());
    if (g_plain_ns > 0) {
        state.counters["ratio_to_plain"] = ns / g_plain_ns;
        printf("command-block exchange: DTLS %.1f us, plain UDP %.1f us, ratio %.2f\n", ns / 1000.0,
               g_plain_ns / 1000.0, ns / g_plain_ns);
    }
}
BENCHMARK(BM_DtlsExchange)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A full handshake with server verification against the run's CA.
void BM_DtlsHandshake(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulators not available");
        return;
    }
    if (!open_dtls_unit()) {
        state.SkipWithError("DTLS unit not identified");
        return;
    }
    cm_rep_t *rep = ipsc_client_rep();
    cfg_saddr_t to{};
    int32_t unit = 0;
    cfg_saddr_t *t = ip_scsi_open(g_doors.ent[1].devfile, &unit);
    if (!rep || !t) {
        state.SkipWithError("no client endpoint");
        return;
    }
    to = *t;
    session_delete_all();
    for (auto _ : state) {
        dtls_session_t *s = session_create(rep->fd.load(), &to, dtls_addrlen(&to));
        if (!s) {
            state.SkipWithError("handshake failed");
            return;
        }
        session_append(s);
        session_delete(s, 1);
    }
}
BENCHMARK(BM_DtlsHandshake)->Unit(benchmark::kMillisecond);

}  // namespace

int bench_main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_plain_runs.size() == 5 && g_dtls_runs.size() == 5) {
        bench::Series r;
        for (size_t i = 0; i < 5; i++) r.add(g_dtls_runs[i] / g_plain_runs[i]);
        bench::print_ratio("DTLS exchange / the plain UDP exchange", r);
        bench::ProductShare p;
        for (size_t i = 0; i < 5 && i < g_dtls_sim.size() && i < g_plain_sim.size(); i++)
            p.add(g_dtls_runs[i] / 1000, g_dtls_sim[i] / 1000, g_plain_runs[i] / 1000, g_plain_sim[i] / 1000);
        p.print("DTLS exchange / the plain UDP exchange", "us");
    }
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
