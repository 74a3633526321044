// Shared parts of the exchange benchmarks: the simulator (and whatever else
// a run starts) in a temporary root kept for the whole run, one command
// device opened as unit 0 of this process, the timed exchange loop, and a
// free loopback UDP port.
#pragma once
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
#include "harness.h"

namespace bench {

// The programs of one run; stopped in reverse order, then the root removed.
struct Run {
    e2e::TempRoot root;
    std::unique_ptr<e2e::Sim> sim;
    std::vector<std::unique_ptr<e2e::Proc>> procs;
    cmddev_ent_t ent{};   // the command device this process opened

    ~Run() {
        while (!procs.empty()) procs.pop_back();
    }
};

// The run of this benchmark program: its programs stopped and its root
// removed at exit.
inline Run &the_run() {
    static Run r;
    return r;
}

// start(the_run()) on the first call only; its result on every call.
inline bool start_once(bool (*start)(Run &)) {
    static int done = 0;
    if (done == 0) done = start(the_run()) ? 1 : -1;
    return done > 0;
}

inline bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Starts the simulator on the two-array scenario and waits for its sockets;
// false when it is not built or never comes up.
inline bool start_sim(Run &r) {
    setenv("KLIVM_ROOT", r.root.path().c_str(), 1);   // this process works in the run's root too
    if (!exists(e2e::bin("sim/arraysim"))) return false;
    r.sim = std::make_unique<e2e::Sim>(r.root, e2e::src("tests/fixtures/two-arrays.scn"));
    return r.sim->ready();
}

// A free UDP port on 127.0.0.1.
inline int free_udp_port() {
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

// Makes a unit table of one unit in this process and opens the command
// device name in it; klivread's result.
inline int open_unit(Run &r, const std::string &name) {
    cfg_root_init();
    memset(&r.ent, 0, sizeof r.ent);
    snprintf(r.ent.devfile, sizeof r.ent.devfile, "%s", name.c_str());
    snprintf(r.ent.cfgname, sizeof r.ent.cfgname, "%s", name.c_str());
    r.ent.port = 255;
    cmddev_append(&r.ent);
    get_cfgroot()->cmddevs.unitid = 1;
    if (unit_table_create(1) != 0) return -1;
    set_cmd_unit_count(1);
    return klivread(&r.ent);
}

// One command-block exchange (write + read back) on unit 0: a pair status.
inline int exchange() {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.opcode = OP_SHOWPAIR;
    c.serial = -1;
    c.fctbl = -1;
    c.ldev = 0x100;
    c.flags = 0x20;
    return klivwrrd_unit(&c, (int)sizeof c);
}

// Runs exchange() for every iteration; the mean time of one in nanoseconds,
// or -1 after a failed exchange (the run is marked with the error).
inline double timed_exchanges(benchmark::State &state) {
    using clk = std::chrono::steady_clock;
    int64_t n = 0;
    auto t0 = clk::now();
    for (auto _ : state) {
        if (exchange() != 0) {
            state.SkipWithError("exchange failed");
            return -1;
        }
        n++;
    }
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / (double)(n ? n : 1);
}

// The mean time in nanoseconds of the calls of f among count that return true.
template <class F>
double mean_ns(int count, F f) {
    using clk = std::chrono::steady_clock;
    int ok = 0;
    auto t0 = clk::now();
    for (int i = 0; i < count; i++) ok += f() ? 1 : 0;
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / (ok ? ok : 1);
}

}  // namespace bench
