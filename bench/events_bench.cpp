// Two figures of the event commands, five runs each (min, median, max):
//
// 1. vpcurcheck -g over a group of 1,024 S-VOLs (every one listed) against
//    its floor measured in the same run right after it: as many L_RDEVT
//    round trips as the command makes (one EVT_STATUS per volume and the
//    last one that ends the walk), each a local datagram of its size each
//    way to a process that only echoes it, and per volume the two device
//    round trips of its status read to another;
//    and, for where the time goes, the command's walk itself (EVT_STATUS with
//    a status read of the array per volume) from this process, with the
//    command's time against it.
// 2. The delay from a commit in arraysim to vpsyncwait's exit: vpsyncwait
//    waits for a Q-marker; once the manager holds the wait, the simulator
//    commits it (one control line) and the time until the command has ended
//    is taken. The manager looks every 100 ms (the sync poll), so the delay
//    lies between the exit of a process and 100 ms more.
//
//   events_bench [volumes]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "mgrinst.h"
#include "platform/instenv.h"
#include "groupsite.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;
using bench::Series;

std::string hex(int v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}
void line(const char *what, const Series &s, const char *unit) { bench::print_line(what, s, unit); }

// 64016 holds the S-VOLs of group G (n volumes, from 0x2000) and the P-VOL
// of group GA (LDEV 0x10, CTG 3, whose sequence data it keeps).
std::string scenario(int n) {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 15 9\nattr 0x00\nport 0\nldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n";
    for (int i = 0; i < n; i++) s += "ldev " + hex(0x1000 + i) + "\n";
    s += "\narray 64016\nfamily 01\ngen 5\nlevels 15 9\nattr 0x00\nmaxlun 2048\nport 1\nldev 0x2ff cmddev\n"
         "lun 0x2ff 1 0 0\nldev 0x10\nldev 0x11\nlun 0x10 1 7 1\n"
         "pair 0x10 64015 0x11 status=pair fence=async journal=1 ctg=3 type=0x10\n"
         "ctgseq 3 qmarker=0x20 marker=0x10 inc=0x0a\n";
    for (int i = 0; i < n; i++) {
        s += "ldev " + hex(0x2000 + i) + "\nlun " + hex(0x2000 + i) + " 1 " + std::to_string(i / 200) + " " +
             std::to_string(i % 200 + 1) + "\n";
        s += "half svol " + hex(0x2000 + i) + " 64015 " + hex(0x1000 + i) + " status=pair fence=never\n";
    }
    return s;
}

std::string conf(int own, int peer, int n) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64016-02ff\nKLIVM_DEV\n";
    for (int i = 0; i < n; i++)
        c += "G d" + std::to_string(i) + " CL1-B " + std::to_string(i / 200) + " " + std::to_string(i % 200 + 1) + "\n";
    c += "GA a1 CL1-B 7 1\n";
    return c + "KLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\nGA 127.0.0.1 " + std::to_string(peer) + "\n";
}

// The walk vpcurcheck makes, from this process: EVT_STATUS per volume (a
// status read of the array each) until the walk ends; its request count.
double status_walk(int *requests) {
    auto t0 = clk::now();
    rdevt_block_t b{};
    *requests = 0;
    for (;;) {
        b.opcode = EVT_STATUS;
        snprintf(b.grp_name, sizeof b.grp_name, "G");
        memset(b.dev_name, 0, sizeof b.dev_name);
        ++*requests;
        if (cm_sndrcv(&b, 0, L_RDEVT, RDEVT_SIZE, &b) != 0) return -1;
        if (b.more == 0) break;
    }
    return ms_since(t0);
}

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1024;
    if (n < 1 || n > 2000) n = 1024;
    int p0 = mgrtest::free_udp_port(), p1 = mgrtest::free_udp_port();
    while (p1 == p0) p1 = mgrtest::free_udp_port();
    e2e::TempRoot scn_dir;
    scn_dir.write("arrays.scn", scenario(n));
    mgrtest::Inst in(conf(p0, p1, n), true, bench::from_source(scn_dir.file("arrays.scn")));
    std::vector<std::string> env;
    if (!bench::start_and_attach(in, &env)) return 1;

    Series wall, floor, ratio, walk, walk_ratio;
    for (int run = 0; run < 5; run++) {
        auto t0 = clk::now();
        const int st = bench::spawn({e2e::bin("bin/vpcurcheck"), "-g", "G"}, env, nullptr, true);
        const double ms = ms_since(t0);
        if (st != 256 - 31) {
            fprintf(stderr, "vpcurcheck exited %d\n", st);
            return 1;
        }
        const double fl = bench::bare_trips(n + 1, n);
        if (fl < 0) {
            fprintf(stderr, "a bare round trip failed\n");
            return 1;
        }
        int requests = 0;
        const double wk = status_walk(&requests);
        if (wk < 0 || requests != n + 1) {
            fprintf(stderr, "the status walk failed (%d requests)\n", requests);
            return 1;
        }
        wall.add(ms);
        floor.add(fl);
        ratio.add(ms / fl);
        walk.add(wk);
        walk_ratio.add(ms / wk);
    }

    // The sync wait: the wait is held once the manager has read the
    // sequence records for it (a GETSEQDATA block in the simulator's log).
    Series delay;
    for (int run = 0; run < 5; run++) {
        const uint32_t target = 0x21 + (uint32_t)run;
        if (in.sim().ctl("jnl 64016 ctgseq 3 qmarker=" + hex((int)target + 1) + " marker=0x10").status != 0 ||
            in.sim().ctl("log clear").status != 0)
            return 1;
        char m[16];
        snprintf(m, sizeof m, "0A%08X", target);
        const pid_t p = bench::spawn_start({e2e::bin("bin/vpsyncwait"), "-g", "GA", "-m", m, "-t", "600"}, env, true);
        if (!e2e::wait_for([&] { return !in.sim().log(" op=34 ").empty(); }, 30000)) {
            fprintf(stderr, "the wait was not held\n");
            return 1;
        }
        auto t0 = clk::now();
        if (in.sim().ctl("jnl 64016 ctgseq 3 marker=" + hex((int)target)).status != 0) return 1;
        const int st = bench::spawn_wait(p);
        const double ms = ms_since(t0);
        if (st != 0) {
            fprintf(stderr, "vpsyncwait exited %d\n", st);
            return 1;
        }
        delay.add(ms);
    }
    cm_close();

    printf("vpcurcheck -g G over %d S-VOLs (every one listed), 5 runs\n", n);
    line("wall time", wall, "ms");
    printf("  floor: %d L_RDEVT round trips and %d status reads, measured bare\n", n + 1, n);
    line("floor", floor, "ms");
    line("ratio", ratio, "");
    printf("  where the time goes: the same %d EVT_STATUS requests (a status read of the array each) from this process\n",
           n + 1);
    line("status walk", walk, "ms");
    line("ratio to the walk", walk_ratio, "");
    printf("vpsyncwait: from the commit in arraysim to the command's exit (sync poll 100 ms), 5 runs\n");
    line("delay", delay, "ms");
    bench::print_ratio("vpcurcheck -g over 1,024 S-VOLs / its round trips bare", ratio);
    return 0;
}
