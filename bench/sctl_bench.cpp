// One command-block exchange (write + read back) through the simulated device
// path, against a bare round trip on the same kind of socket; the run reports
// the ratio of the two.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"

namespace {

std::string g_dir;
pid_t g_sim = -1;
cmddev_ent_t g_ent;

void stop_sim() {
    if (g_sim > 0) {
        kill(g_sim, SIGTERM);
        waitpid(g_sim, nullptr, 0);
        g_sim = -1;
    }
    if (!g_dir.empty()) {
        unlink((g_dir + "/dev.sock").c_str());
        unlink((g_dir + "/ctl.sock").c_str());
        rmdir(g_dir.c_str());
    }
}

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Starts the simulator next to this build and opens its command device.
bool setup() {
    static int done = 0;
    if (done) return done > 0;
    done = -1;
    char tmpl[] = "/tmp/sctl_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    g_dir = tmpl;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    std::string sim = std::string(exe);
    sim = sim.substr(0, sim.rfind('/'));
    sim = sim.substr(0, sim.rfind('/')) + "/sim/arraysim";
    std::string scn = std::string(KLIVM_SOURCE_DIR) + "/tests/fixtures/two-arrays.scn";
    std::string dev = g_dir + "/dev.sock", ctl = g_dir + "/ctl.sock";
    g_sim = fork();
    if (g_sim == 0) {
        setenv("KLIVM_ROOT", g_dir.c_str(), 1);
        execl(sim.c_str(), sim.c_str(), "-s", scn.c_str(), "-d", dev.c_str(), "-c", ctl.c_str(), (char *)nullptr);
        _exit(127);
    }
    atexit(stop_sim);
    for (int i = 0; i < 500 && !(exists(dev) && exists(ctl)); i++) usleep(10000);
    setenv("KLIVM_SIM", dev.c_str(), 1);
    setenv("KLIVM_ROOT", g_dir.c_str(), 1);
    cfg_root_init();
    memset(&g_ent, 0, sizeof g_ent);
    snprintf(g_ent.devfile, sizeof g_ent.devfile, "/dev/sim/64015-01ff");
    snprintf(g_ent.cfgname, sizeof g_ent.cfgname, "/dev/sim/64015-01ff");
    g_ent.port = 255;
    cmddev_append(&g_ent);
    get_cfgroot()->cmddevs.unitid = 1;
    if (unit_table_create(1) != 0) return false;
    set_cmd_unit_count(1);
    if (klivread(&g_ent) != 0) return false;
    done = 1;
    return true;
}

int exchange() {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.opcode = OP_SHOWPAIR;
    c.serial = -1;
    c.fctbl = -1;
    c.ldev = 0x100;
    c.flags = 0x20;
    return klivwrrd_unit(&c, (int)sizeof c);
}

// A bare echo server on an AF_UNIX stream socket: one request, one reply per
// connection, as the device socket does.
struct Echo {
    std::string path;
    int lfd = -1;
    std::thread th;
    Echo() {
        path = g_dir + "/echo.sock";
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
    if (!setup()) {
        state.SkipWithError("simulator not available");
        return;
    }
    using clk = std::chrono::steady_clock;
    int64_t n = 0;
    auto t0 = clk::now();
    for (auto _ : state) {
        if (exchange() != 0) {
            state.SkipWithError("exchange failed");
            return;
        }
        n++;
    }
    double ex_ns = std::chrono::duration<double, std::nano>(clk::now() - t0).count() / (double)(n ? n : 1);
    Echo echo;
    const int bare_n = 2000;
    auto t1 = clk::now();
    for (int i = 0; i < bare_n; i++) echo.round_trip();
    double bare_ns = std::chrono::duration<double, std::nano>(clk::now() - t1).count() / bare_n;
    state.counters["bare_rtt_us"] = bare_ns / 1000.0;
    state.counters["ratio"] = ex_ns / bare_ns;
}
BENCHMARK(BM_CommandBlockExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
