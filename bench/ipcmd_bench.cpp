// One command-block exchange over an IP command device (this process as the
// client, a serving instance lending the simulator's command device), against
// a bare UDP round trip of the same size on loopback; the run reports the
// ratio of the two.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "benchutil.h"
#include "manager/ipcmd.h"
#include "platform/udpep.h"

namespace {

// Starts the simulator and a serving instance next to this build and opens
// the served command device as an IP command device.
bool start(bench::Run &r) {
    std::string svc = e2e::bin("tests/progs/h13_svc");
    if (!bench::exists(svc) || !bench::start_sim(r)) return false;
    int svc_port = bench::free_udp_port(), cport = bench::free_udp_port();
    // The serving instance traces every request; the trace goes to a file.
    r.procs.push_back(std::make_unique<e2e::Proc>(
        std::vector<std::string>{svc, "--mon", "127.0.0.1", std::to_string(svc_port), "--allow", "127.0.0.1",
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

// A bare UDP echo on loopback: one datagram of a merged command block each way.
struct Echo {
    int sfd = -1, cfd = -1;
    sockaddr_in to{};
    std::thread th;
    Echo() {
        sfd = socket(AF_INET, SOCK_DGRAM, 0);
        cfd = socket(AF_INET, SOCK_DGRAM, 0);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sfd, (sockaddr *)&to, sizeof to);
        socklen_t l = sizeof to;
        getsockname(sfd, (sockaddr *)&to, &l);
        th = std::thread([this] {
            uint8_t buf[2048];
            for (;;) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                ssize_t k = recvfrom(sfd, buf, sizeof buf, 0, (sockaddr *)&from, &fl);
                if (k <= 0) return;
                if (k == 1) return;   // stop mark
                sendto(sfd, buf, (size_t)k, 0, (sockaddr *)&from, fl);
            }
        });
    }
    ~Echo() {
        uint8_t stop = 0;
        sendto(cfd, &stop, 1, 0, (sockaddr *)&to, sizeof to);
        th.join();
        close(sfd);
        close(cfd);
    }
    bool round_trip() const {
        uint8_t buf[56 + 16 + 512] = {};
        if (sendto(cfd, buf, sizeof buf, 0, (const sockaddr *)&to, sizeof to) < 0) return false;
        pollfd p{cfd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return false;
        return recv(cfd, buf, sizeof buf, 0) == (ssize_t)sizeof buf;
    }
};

void BM_IpCommandBlockExchange(benchmark::State &state) {
    if (!bench::start_once(start)) {
        state.SkipWithError("simulator or serving instance not available");
        return;
    }
    double ex_ns = bench::timed_exchanges(state);
    if (ex_ns < 0) return;
    Echo echo;
    double bare_ns = bench::mean_ns(2000, [&] { return echo.round_trip(); });
    state.counters["bare_udp_rtt_us"] = bare_ns / 1000.0;
    state.counters["ratio"] = ex_ns / bare_ns;
    printf("ip command-block exchange %.1f us, bare UDP round trip %.1f us, ratio %.1f\n", ex_ns / 1000.0,
           bare_ns / 1000.0, ex_ns / bare_ns);
}
BENCHMARK(BM_IpCommandBlockExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
