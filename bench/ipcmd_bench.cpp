// One command-block exchange over an IP command device (this process as the
// client, a serving instance lending the simulator's command device), against
// a bare UDP round trip of the same size on loopback; the run reports the
// ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "manager/ipcmd.h"
#include "platform/udpep.h"

namespace {

std::string g_dir;
pid_t g_sim = -1, g_svc = -1;
cmddev_ent_t g_ent;

void stop_child(pid_t &p) {
    if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
        p = -1;
    }
}

void cleanup() {
    stop_child(g_svc);
    stop_child(g_sim);
    // Our own temporary root, with whatever the children left in it.
    if (!g_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }
}

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string slurp(const std::string &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int free_udp_port() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(fd, (sockaddr *)&a, sizeof a);
    getsockname(fd, (sockaddr *)&a, &l);
    close(fd);
    return ntohs(a.sin_port);
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err) {
    pid_t p = fork();
    if (p == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o >= 0) dup2(o, 1);
        if (e >= 0) dup2(e, 2);
        std::vector<char *> a;
        for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    return p;
}

// Starts the simulator and a serving instance next to this build and opens
// the served command device as an IP command device.
bool setup() {
    static int done = 0;
    if (done) return done > 0;
    done = -1;
    char tmpl[] = "/tmp/ipcmd_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    g_dir = tmpl;
    atexit(cleanup);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    std::string top = exe;
    top = top.substr(0, top.rfind('/'));
    top = top.substr(0, top.rfind('/'));
    std::string sim = top + "/sim/arraysim", svc = top + "/tests/progs/h13_svc";
    if (!exists(sim) || !exists(svc)) return false;
    std::string scn = std::string(KLIVM_SOURCE_DIR) + "/tests/fixtures/two-arrays.scn";
    std::string dev = g_dir + "/dev.sock", ctl = g_dir + "/ctl.sock";
    setenv("KLIVM_ROOT", g_dir.c_str(), 1);
    g_sim = spawn({sim, "-s", scn, "-d", dev, "-c", ctl}, "/dev/null", "/dev/null");
    for (int i = 0; i < 500 && !(exists(dev) && exists(ctl)); i++) usleep(10000);
    int svc_port = free_udp_port(), cport = free_udp_port();
    setenv("KLIVM_SIM", dev.c_str(), 1);
    setenv("KLIVM_IPSCPORT", std::to_string(free_udp_port()).c_str(), 1);
    // The serving instance traces every request; the trace goes to a file.
    g_svc = spawn({svc, "--mon", "127.0.0.1", std::to_string(svc_port), "--allow", "127.0.0.1", std::to_string(cport),
                   "unit", "/dev/sim/64015-01ff"},
                  g_dir + "/svc.out", "/dev/null");
    for (int i = 0; i < 500 && slurp(g_dir + "/svc.out").find("READY") == std::string::npos; i++) usleep(10000);
    setenv("KLIVM_IPSCPORT", std::to_string(cport).c_str(), 1);
    unsetenv("KLIVM_SIM");
    scmcinit();
    ipcmd_install();
    cfg_root_init();
    memset(&g_ent, 0, sizeof g_ent);
    std::string name = "IPCMD-127.0.0.1-" + std::to_string(svc_port);
    snprintf(g_ent.devfile, sizeof g_ent.devfile, "%s", name.c_str());
    snprintf(g_ent.cfgname, sizeof g_ent.cfgname, "%s", name.c_str());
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
    if (!setup()) {
        state.SkipWithError("simulator or serving instance not available");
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
    int ok = 0;
    auto t1 = clk::now();
    for (int i = 0; i < bare_n; i++) ok += echo.round_trip() ? 1 : 0;
    double bare_ns = std::chrono::duration<double, std::nano>(clk::now() - t1).count() / (ok ? ok : 1);
    state.counters["bare_udp_rtt_us"] = bare_ns / 1000.0;
    state.counters["ratio"] = ex_ns / bare_ns;
    printf("ip command-block exchange %.1f us, bare UDP round trip %.1f us, ratio %.1f\n", ex_ns / 1000.0,
           bare_ns / 1000.0, ex_ns / bare_ns);
}
BENCHMARK(BM_IpCommandBlockExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
