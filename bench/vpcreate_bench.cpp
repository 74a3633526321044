// vpcreate -g G -vl -f never on a simplex group of 256 devices across two
// arrays: two managers on loopback in front of arraysim, the command run to
// its end, the pairs removed again between runs.
//
// The requests are counted at the managers: one counting run with the
// managers tracing every request (level 5, unbuffered), whose trace lines
// carry the command's process id (instance 0) or are the requests its peer
// served (instance 1); the simulator's counter of command blocks gives the
// array exchanges. The managers then go back to their production trace
// settings for the timed runs.
//
// The floor is what those requests need at the least, measured in the same
// run right after each timed run: per configuration pass a bare reply of as
// many rows, per further request the command sent to its manager one bare
// local-channel round trip to instance 0, per request the peer instance
// served one loopback UDP round trip to a bare echo process, and per array
// exchange one command-block exchange with the simulator. Five runs: min,
// median and max of the wall times, the floors and their ratio.
//
//   vpcreate_bench [devices]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "mgrinst.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

struct Counts {
    size_t cfg = 0;         // configuration passes asked of instance 0
    size_t local = 0;       // every other request of the command at instance 0
    size_t peer_cfg = 0;    // remote configuration reads served by instance 1
    size_t peer_cmd = 0;    // array requests served by instance 1
    long exchanges = 0;     // command blocks written at the simulator
};

struct Bench {
    mgrtest::Inst &in;
    int n;
    std::vector<std::string> env;

    int vpcreate(pid_t *pid = nullptr) {
        return bench::spawn({e2e::bin("bin/vpcreate"), "-g", "G", "-vl", "-f", "never"}, env, pid);
    }
    // Every pair removed: the group simplex again.
    bool simplex() {
        for (int i = 0; i < n; i++) {
            char l[64];
            snprintf(l, sizeof l, "pair del 64015 0x%x", 0x1000 + i);
            if (in.sim().ctl_line(l).find("ok") == std::string::npos) return false;
        }
        return true;
    }
    bool count(Counts &c) {
        bench::Counted run;
        if (bench::counted_run(in, [&](pid_t *pid) { return vpcreate(pid); }, run) != 0) return false;
        c.exchanges = run.blocks;
        const std::string &a = run.trace[0], &b = run.trace[1];
        const std::string p = run.pid_end();
        c.cfg = bench::count_of(a, "L_RDCFG:PID " + p);
        c.local = bench::count_of(a, ":PID " + p) + bench::count_of(a, " PID:" + p) - c.cfg;
        c.peer_cfg = bench::count_of(b, "R_RDCFG incno:");
        c.peer_cmd = bench::count_of(b, "R_CMD(REQ)(");
        return true;
    }
};

struct Floor {
    bench::UdpEcho udp;
    bench::RowStream stream;
    uint32_t rows = 0;
    explicit Floor(const std::string &dir) : stream(dir) {}
    bool local_trip() { return bench::bare_local_trip(); }
    double run(const Counts &c) {
        auto t0 = clk::now();
        for (size_t i = 0; i < c.cfg; i++)
            if (!stream.rows(rows, RDCFG_SIZE)) return -1;
        for (size_t i = 0; i < c.local; i++)
            if (!local_trip()) return -1;
        for (size_t i = 0; i < c.peer_cfg; i++)
            if (!udp.round_trip(sizeof(rread_cfg_t))) return -1;
        for (size_t i = 0; i < c.peer_cmd; i++)
            if (!udp.round_trip(sizeof(rpprc_cmd_t))) return -1;
        for (long i = 0; i < c.exchanges; i++)
            if (bench::exchange(0x1000) != 0) return -1;
        return ms_since(t0);
    }
};

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 256;
    if (n < 1 || n > 2000) n = 256;
    bench::GroupSite site;
    if (!site.start(n, false, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start\n");
        return 1;
    }
    mgrtest::Inst &in = *site.in;
    Bench b{in, n, {}};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=0");
    Counts c;
    if (!b.count(c) || !b.simplex()) {
        fprintf(stderr, "the counting run failed\n");
        return 1;
    }
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    bench::Run r;
    if (!bench::open_floor(r, "/dev/sim/64015-01ff", 0)) return 1;
    Floor f(r.root.path());
    f.rows = (uint32_t)n;
    if (!f.udp.ok() || !f.stream.ok() || !f.local_trip()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }
    printf("vpcreate -g G -vl -f never: %d simplex devices across two arrays, 5 runs\n", n);
    printf("  instance 0 from vpcreate: %zu configuration passes, %zu other requests; instance 1 from its peer: %zu "
           "configuration reads, %zu array requests; simulator: %ld command blocks\n",
           c.cfg, c.local, c.peer_cfg, c.peer_cmd, c.exchanges);
    if (!bench::five_runs("vpcreate", 0, [&] { return b.vpcreate(); }, [&] { return b.simplex(); }, [&] { return f.run(c); }))
        return 1;
    cm_close();
    return 0;
}
