// The manager's start-up configuration read (klivm_cfg_create) end to end
// against the array simulator, for generated configurations of 1,000, 10,000
// and 50,000 devices on two arrays: half named by serial and LDEV (resolved
// through LDEV mapping), half by port, target and LUN.
//
// Each read runs in a child process of its own, so that its peak memory is
// its own. Per size and run it reports the wall time per device, the state
// exchanges per device (device blocks the simulator took), the time per
// exchange against its floor, the two device round trips of a block
// exchange (its write and its read, of the device frames' sizes) to a
// process that only echoes them, measured in the same child right after the
// read (and, for what the simulator adds, one device round trip through
// it), and the peak memory of the reader and of the simulator. Five runs per
// size; min, median and max of each figure.
//
//   cfgread_bench [runs] [size...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivmcfgrd.h"
#include "access/unit.h"
#include "benchutil.h"
#include "harness.h"
#include "platform/byteorder.h"
#include "platform/simdev.h"
#include "spawnutil.h"

namespace {

constexpr uint32_t kSerial[2] = {64015, 64016};
constexpr int kCmdLdev = 0xFEF0;
constexpr int kPorts = 32;           // ports 0..31 on each array
constexpr int kDevsPerGroup = 100;

const char kClusters[] = "123456789ABCDEFG";
const char kLetters[] = "ABCDEFGHJKLMNPQR";

std::string port_name(int port, int unit) {
    std::string s = "CL";
    s += kClusters[port / 16];
    s += '-';
    s += kLetters[port % 16];
    return unit ? s + std::to_string(unit) : s;
}

// Device k of n: on array k % 2, LDEV k / 2, at port (k / 2) % kPorts, LUN
// (k / 2) / kPorts, target 0.
struct Layout {
    int n;
    int array(int k) const { return k % 2; }
    int ldev(int k) const { return k / 2; }
    int port(int k) const { return (k / 2) % kPorts; }
    int lun(int k) const { return (k / 2) / kPorts; }
};

std::string scenario(const Layout &l) {
    std::string s;
    for (int a = 0; a < 2; a++) {
        s += "array " + std::to_string(kSerial[a]) + "\nfamily 01\ngen 5\nlevels 24 3\nattr 0xd0\n";
        for (int p = 0; p < kPorts; p++) s += "port " + std::to_string(p) + " alpa=0xef\n";
        s += "ldev " + std::to_string(kCmdLdev) + " cmddev\nlun " + std::to_string(kCmdLdev) + " 0 0 4095\n";
        for (int k = a; k < l.n; k += 2) s += "ldev " + std::to_string(l.ldev(k)) + "\n";
        for (int k = a; k < l.n; k += 2)
            s += "lun " + std::to_string(l.ldev(k)) + " " + std::to_string(l.port(k)) + " 0 " + std::to_string(l.lun(k)) + "\n";
    }
    return s;
}

std::string cmddev_name(int a) {
    char b[64];
    snprintf(b, sizeof b, "/dev/sim/%u-%04x", kSerial[a], unsigned(kCmdLdev));
    return b;
}

// Groups of kDevsPerGroup devices; even groups by LDEV, odd ones by port.
std::string configuration(const Layout &l) {
    std::string s = "KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n" + cmddev_name(0) + "\n" + cmddev_name(1) + "\n";
    int groups = (l.n + kDevsPerGroup - 1) / kDevsPerGroup;
    s += "KLIVM_INST\n";
    for (int g = 0; g < groups; g++) s += "g" + std::to_string(g) + " 127.0.0.1 31002\n";
    for (int g = 0; g < groups; g++) {
        bool by_ldev = g % 2 == 0;
        s += by_ldev ? "KLIVM_LDEV\n" : "KLIVM_DEV\n";
        for (int k = g * kDevsPerGroup; k < l.n && k < (g + 1) * kDevsPerGroup; k++) {
            std::string head = "g" + std::to_string(g) + " d" + std::to_string(k) + " ";
            if (by_ldev)
                s += head + std::to_string(kSerial[l.array(k)]) + " " + std::to_string(l.ldev(k)) + " 0\n";
            else
                s += head + port_name(l.port(k), l.array(k)) + " 0 " + std::to_string(l.lun(k)) + " 0\n";
        }
    }
    return s;
}

struct Figures {
    double read_s = 0;       // wall time of the read
    double cpu_s = 0;        // CPU time of the reader during the read
    double rtt_us = 0;       // one device round trip through the simulator
    double sim_us = 0;       // CPU time of the simulator during the read
    double bare_us = 0;      // a block exchange's two device round trips bare
    double bare_sim_us = 0;  // CPU time of their echo process
    long rss_kb = 0;         // peak memory of the reader
    int checked = 0;         // devices whose GETLDEV data names the expected LDEV
};

// The device round trip: TEST UNIT READY on a command device, mean of many.
double device_rtt_us(const std::string &dev) {
    using clk = std::chrono::steady_clock;
    const int n = 2000;
    auto t0 = clk::now();
    for (int i = 0; i < n; i++) {
        simdev_req_t r{};
        r.cdb_len = 6;
        r.dir = SIMDEV_DIR_NONE;
        r.timeout_ms = 5000;
        if (simdev_io(dev.c_str(), &r) != 0) return -1;
    }
    return std::chrono::duration<double, std::micro>(clk::now() - t0).count() / n;
}

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The read in a child process; its figures through a pipe.
bool read_once(const e2e::TempRoot &root, const e2e::Sim &sim, const Layout &l, Figures &f) {
    int pfd[2];
    if (pipe(pfd) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(pfd[0]);
        setenv("KLIVM_ROOT", root.path().c_str(), 1);
        setenv("KLIVM_SIM", sim.dev().c_str(), 1);
        setenv("KLIVM_CONF", root.file("etc/klivm.conf").c_str(), 1);
        FILE *err = freopen(root.file("read.err").c_str(), "w", stderr);
        (void)err;
        Figures x;
        bench::CpuSpan array(sim.pid());
        array.begin();
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_seconds();
        int rc = klivm_cfg_create();
        x.cpu_s = cpu_seconds() - c0;
        x.read_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        x.sim_us = array.ns() / 1000;
        if (rc == 0) {
            cfg_root_t *r = get_cfgroot();
            for (cfg_group_t *g = r->groups.next; g != &r->groups; g = g->next)
                for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next) {
                    int k = atoi(d->name + 1);
                    x.checked += bo::get_be16(wire_bytes(d->arraydata) + 2) == l.ldev(k);
                }
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        x.rss_kb = ru.ru_maxrss;
        x.rtt_us = device_rtt_us(cmddev_name(0));
        {
            bench::EchoProc echo;
            double ms = 0;
            const int trips = 5000;
            x.bare_us = echo.ok() ? bench::with_cpu_ms(sim.pid(), &ms, [&] { return bench::two_device_trips_ns(echo, trips); }) / 1000.0
                                  : -1;
            x.bare_sim_us = ms * 1000 / trips;
        }
        ssize_t w = write(pfd[1], &x, sizeof x);
        _exit(rc == 0 && w == ssize_t(sizeof x) ? 0 : 1);
    }
    close(pfd[1]);
    ssize_t got = read(pfd[0], &f, sizeof f);
    close(pfd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return got == ssize_t(sizeof f) && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

long counter(const e2e::Sim &sim, const char *key) {
    std::string v = e2e::field(sim.ctl("counters").out, "io=", key);
    return v.empty() ? -1 : atol(v.c_str());
}

long vm_hwm_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
    return -1;
}

struct Stat {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    // min / median / max with `digits` decimals.
    std::string text(int digits) {
        std::sort(v.begin(), v.end());
        char b[160], x[3][40];
        snprintf(x[0], sizeof x[0], "%.*f", digits, v.front());
        snprintf(x[1], sizeof x[1], "%.*f", digits, v[v.size() / 2]);
        snprintf(x[2], sizeof x[2], "%.*f", digits, v.back());
        snprintf(b, sizeof b, "%s / %s / %s", x[0], x[1], x[2]);
        return b;
    }
    double median() {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int bench_main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; i++) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000, 50000};
    if (runs < 1) runs = 1;
    printf("configuration read, two arrays, %d runs per size (min / median / max)\n", runs);
    double first_median = 0;
    std::vector<std::vector<double>> per_dev_runs;   // per size, in run order
    std::vector<std::vector<double>> rss_runs;       // the reader's peak memory (KB), per size, in run order
    for (int n : sizes) {
        Layout l{n};
        e2e::TempRoot root;
        root.write("arrays.scn", scenario(l));
        root.write("etc/klivm.conf", configuration(l));
        e2e::Sim sim(root, root.file("arrays.scn"));
        if (!sim.ready(60000)) {
            fprintf(stderr, "cfgread_bench: the simulator did not start: %s\n", sim.err().c_str());
            return 1;
        }
        Stat per_dev, exch, per_exch, rtt, ratio, rss, cpu_dev, sim_cpu_dev, bare;
        bench::Series exch_ratio;
        bench::ProductShare product;   // per exchange, the simulator's CPU per exchange out, and the echo's of the floor
        for (int r = 0; r < runs; r++) {
            sim.ctl("counters clear");
            Figures f;
            if (!read_once(root, sim, l, f)) {
                fprintf(stderr, "cfgread_bench: the read of %d devices failed:\n%s\n", n,
                        e2e::slurp(root.file("read.err")).c_str());
                return 1;
            }
            if (f.checked != n) {
                fprintf(stderr, "cfgread_bench: %d of %d devices read wrongly\n", n - f.checked, n);
                return 1;
            }
            long blocks = counter(sim, "blocks");
            cpu_dev.add(f.cpu_s * 1e6 / n);
            const double sim_us = f.sim_us;
            sim_cpu_dev.add(sim_us / n);
            per_dev.add(f.read_s * 1e6 / n);
            if (r == 0) per_dev_runs.emplace_back(), rss_runs.emplace_back();
            per_dev_runs.back().push_back(f.read_s * 1e6 / n);
            rss_runs.back().push_back(double(f.rss_kb));
            exch.add(double(blocks) / n);
            double pe = f.read_s * 1e6 / double(blocks);
            per_exch.add(pe);
            rtt.add(f.rtt_us);
            bare.add(f.bare_us);
            ratio.add(pe / f.bare_us);
            exch_ratio.add(pe / f.bare_us);
            product.add(pe, sim_us / double(blocks), f.bare_us, f.bare_sim_us);
            rss.add(double(f.rss_kb) / 1024);
        }
        long sim_kb = vm_hwm_kb(sim.proc().pid());
        double med = per_dev.median();
        if (first_median == 0) first_median = med;
        printf("%6d devices: %s us/device (CPU: reader %s, simulator %s us/device), %s exchanges/device, "
               "%s us/exchange, two device round trips bare %s us (one through the simulator %s us), "
               "exchange / its two round trips bare %s, peak memory reader %s MB, "
               "simulator %.1f MB, cost/device vs %d: %.2f\n",
               n, per_dev.text(1).c_str(), cpu_dev.text(1).c_str(), sim_cpu_dev.text(1).c_str(),
               exch.text(2).c_str(), per_exch.text(1).c_str(), bare.text(1).c_str(), rtt.text(1).c_str(),
               ratio.text(2).c_str(), rss.text(1).c_str(), double(sim_kb) / 1024, sizes[0],
               med / first_median);
        fflush(stdout);
        char what[96];
        snprintf(what, sizeof what, "configuration read per exchange, %d devices / its round trips bare", n);
        bench::print_ratio(what, exch_ratio);
        product.print(what, "us");
    }
    // The wall time per device of the largest size against the first: the
    // i-th run of one against the i-th of the other.
    if (sizes.size() > 1) {
        bench::Series r;
        for (size_t i = 0; i < per_dev_runs.back().size(); i++) r.add(per_dev_runs.back()[i] / per_dev_runs[0][i]);
        char what[96];
        snprintf(what, sizeof what, "configuration read per device, %d / %d devices", sizes.back(), sizes[0]);
        bench::print_ratio(what, r);
        // The memory each further device costs (the reader holds what the
        // manager holds): from the first size to each larger one, run by
        // run; and the last of these against the first, which stays near 1
        // while that cost does not grow.
        std::vector<bench::Series> kb(sizes.size());
        for (size_t k = 1; k < sizes.size(); k++) {
            for (size_t i = 0; i < rss_runs[k].size(); i++)
                kb[k].add((rss_runs[k][i] - rss_runs[0][i]) / double(sizes[k] - sizes[0]));
            snprintf(what, sizeof what, "memory per further device, %d to %d", sizes[0], sizes[k]);
            bench::print_line(what, kb[k], "KB");
        }
        if (sizes.size() > 2) {
            bench::Series g;
            for (size_t i = 0; i < kb.back().v.size(); i++) g.add(kb.back().v[i] / kb[1].v[i]);
            snprintf(what, sizeof what, "memory per further device, to %d / to %d devices", sizes.back(), sizes[1]);
            bench::print_ratio(what, g);
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
