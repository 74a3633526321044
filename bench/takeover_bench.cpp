// klivtakeover -g G (the swap takeover: the S-VOL takeover, then the resync
// with swap) on the S-VOL side of a synchronous group of 16 devices across
// two arrays: two managers on loopback in front of arraysim with every
// transition at once (no copy time, no drain), the command run to its end,
// the pairs put back between runs.
//
// The requests are counted at both managers: one counting run with the
// managers tracing every request (level 5, unbuffered), whose trace lines
// carry the command's process id (instance 1, where it runs) or are the
// requests the peer served (instance 0); the simulator's counter of command
// blocks gives the array exchanges. The managers then go back to their
// production trace settings for the timed runs.
//
// The floor is what those requests need at the least, measured in the same
// run right after each timed run: per request the command sent to its
// manager one bare local-channel round trip to instance 1, per request the
// peer instance served one loopback UDP round trip to a bare echo process,
// and per array exchange one command-block exchange with the simulator. The
// transition waits of the sequence take no sleep here: every state shows at
// once. Five runs: min, median and max of the wall times, the floors and
// their ratio.
//
//   takeover_bench [devices]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "manager/peermsg.h"
#include "mgrinst.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

struct Counts {
    size_t local = 0;       // requests of the command at instance 1
    size_t peer = 0;        // requests instance 0 served for its peer
    long exchanges = 0;     // command blocks written at the simulator
};

struct Bench {
    mgrtest::Inst &in;
    int n;
    std::vector<std::string> env;

    int takeover(pid_t *pid = nullptr) {
        return bench::spawn({e2e::bin("bin/klivtakeover"), "-g", "G"}, env, pid);
    }
    // The pairs as they were: 64015 the P-VOLs, in PAIR.
    bool restore() {
        for (int i = 0; i < n; i++) {
            char del[64], add[96];
            snprintf(del, sizeof del, "pair del 64016 0x%x", 0x2000 + i);
            snprintf(add, sizeof add, "pair add 64015 0x%x 64016 0x%x status=pair fence=never", 0x1000 + i, 0x2000 + i);
            if (in.sim().ctl_line(del).find("ok") == std::string::npos) return false;
            if (in.sim().ctl_line(add).find("ok") == std::string::npos) return false;
        }
        return true;
    }
    bool count(Counts &c) {
        bench::Counted run;
        const int st = bench::counted_run(in, [&](pid_t *pid) { return takeover(pid); }, run);
        if (st != 1) {
            fprintf(stderr, "the counting run exited %d\n", st);
            return false;
        }
        c.exchanges = run.blocks;
        const std::string &peer = run.trace[0], &mine = run.trace[1];
        const std::string p = run.pid_end();
        c.local = bench::count_of(mine, ":PID " + p) + bench::count_of(mine, " PID:" + p);
        c.peer = bench::count_of(peer, "R_CMD(REQ)(") + bench::count_of(peer, "R_WTEVT") + bench::count_of(peer, "R_RDCFG incno:");
        return true;
    }
};

struct Floor {
    bench::UdpEcho udp;
    bool local_trip() { return bench::bare_local_trip(); }
    double run(const Counts &c) {
        auto t0 = clk::now();
        for (size_t i = 0; i < c.local; i++)
            if (!local_trip()) return -1;
        for (size_t i = 0; i < c.peer; i++)
            if (!udp.round_trip(sizeof(rpprc_cmd_t))) return -1;
        for (long i = 0; i < c.exchanges; i++)
            if (bench::exchange(0x1000) != 0) return -1;
        return ms_since(t0);
    }
};

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 16;
    if (n < 1 || n > 2000) n = 16;
    bench::GroupSite site;
    if (!site.start(n, true, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start\n");
        return 1;
    }
    mgrtest::Inst &in = *site.in;
    for (const char *l : {"copytime 64015 0", "copytime 64016 0"})
        if (in.sim().ctl_line(l).find("ok") == std::string::npos) {
            fprintf(stderr, "%s refused\n", l);
            return 1;
        }
    Bench b{in, n, {}};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=1");
    Counts c;
    if (!b.count(c) || !b.restore()) {
        fprintf(stderr, "the counting run failed\n");
        return 1;
    }
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    bench::Run r;
    if (!bench::open_floor(r, "/dev/sim/64015-01ff", 1)) return 1;
    Floor f;
    if (!f.udp.ok() || !f.local_trip()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }
    printf("klivtakeover -g G (swap takeover): %d synchronous devices across two arrays, transitions at once, 5 runs\n", n);
    printf("  instance 1 from klivtakeover: %zu requests; instance 0 from its peer: %zu requests; simulator: %ld command "
           "blocks\n",
           c.local, c.peer, c.exchanges);
    if (!bench::five_runs("klivtakeover", 1, [&] { return b.takeover(); }, [&] { return b.restore(); },
                          [&] { return f.run(c); }))
        return 1;
    cm_close();
    return 0;
}
