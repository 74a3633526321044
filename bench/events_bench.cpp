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
// 3. The manager's CPU per poll of a kept event wait over the same group (a
//    local S-VOL wait for a status the volumes never reach, one poll a tick,
//    sent from this process): the CPU of every thread of the manager from the
//    end of the wait's first evaluation (its status reads counted at the
//    simulator) to its answer, less that of the manager idle as long, per
//    poll (a status read each, counted at the simulator); against the CPU
//    of a process that does per tick what a poll must (the probe of the
//    client's socket and the two device round trips of one status read, to a
//    process that only echoes them), measured the same way in the same run.
//
//   events_bench [volumes] [polls]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "manager/waitmsg.h"
#include "platform/excodes.h"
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

// The CPU time of every thread of a process so far, in microseconds; < 0
// when it cannot be read.
double cpu_us(pid_t pid) { return bench::proc_cpu_ns(pid) / 1000; }

// One local S-VOL event wait on group G for a status its volumes never reach:
// timeout ticks, one poll a tick (timeout -1: one evaluation, answered at
// once). The manager's answer.
int event_wait(int timeout) {
    wtevt_block_t b{};
    b.ws.mode = WT_LOCAL_SVOL;
    snprintf(b.ws.group, sizeof b.ws.group, "G");
    b.ws.wanted = 0x4030;   // SSUS
    b.ws.timeout = timeout;
    b.ws.interval = 1;
    b.ws.mu_override = -1;
    return cm_sndrcv(&b, 0, L_WTEVT, WTEVT_SIZE, &b);
}

// What a poll must do, bare, count times in a process of its own: with a
// probe, connect a kept datagram socket to a client's socket (as the
// manager's probe does), then the two device round trips of one status read
// to a process that only echoes them; paced, once a tick (10 ms) as the
// polls come, else back to back. Its CPU in microseconds, taken from outside
// as the manager's is; -1 on a failure.
double bare_cpu_us(int count, bool paced, const std::string &client) {
    bench::EchoProc device;
    int go[2], done[2];
    if (!device.ok() || pipe(go) != 0 || pipe(done) != 0) return -1;
    const pid_t p = fork();
    if (p == 0) {
        char c;
        if (read(go[0], &c, 1) != 1) _exit(1);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", client.c_str());
        const int s = client.empty() ? -1 : socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int failed = !client.empty() && s < 0;
        for (int i = 0; i < count; i++) {
            if (paced) poll(nullptr, 0, 10);
            if (s >= 0 && connect(s, (sockaddr *)&sa, sizeof sa) != 0) failed = 1;
            if (!device.round_trip(bench::kWriteTrip) || !device.round_trip(bench::kReadTrip)) failed = 1;
        }
        c = (char)failed;
        if (write(done[1], &c, 1) != 1) _exit(1);
        if (read(go[0], &c, 1) != 1) _exit(1);   // until its CPU is read
        _exit(0);
    }
    close(go[0]);
    close(done[1]);
    const double c0 = cpu_us(p);
    char c = 0;
    bool ok = write(go[1], &c, 1) == 1 && read(done[0], &c, 1) == 1 && c == 0;
    const double c1 = cpu_us(p);
    ok = write(go[1], &c, 1) == 1 && ok;
    close(go[1]);
    close(done[0]);
    int st;
    waitpid(p, &st, 0);
    return ok && c0 >= 0 && c1 >= 0 ? c1 - c0 : -1;
}

}  // namespace

int bench_main(int argc, char **argv) {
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
    bench::ProductShare product;
    bench::CpuSpan sim(in.sim().pid());
    for (int run = 0; run < 5; run++) {
        sim.begin();
        auto t0 = clk::now();
        const int st = bench::spawn({e2e::bin("bin/vpcurcheck"), "-g", "G"}, env, nullptr, true);
        const double ms = ms_since(t0), ms_sim = sim.ns() / 1e6;
        if (st != 256 - 31) {
            fprintf(stderr, "vpcurcheck exited %d\n", st);
            return 1;
        }
        double fl_sim = 0;
        const double fl = bench::with_cpu_ms(in.sim().pid(), &fl_sim, [&] { return bench::bare_trips(n + 1, n); });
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
        product.add(ms, ms_sim, fl, fl_sim);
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

    // The kept wait's polls against the same work bare.
    const std::vector<pid_t> mgr = in.daemons();
    if (mgr.size() != 1 || cpu_us(mgr[0]) < 0) {
        fprintf(stderr, "the manager's CPU cannot be read\n");
        return 1;
    }
    const int polls = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 200;
    const std::string client = scn_dir.file("probe.sock");
    const int probe_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", client.c_str());
        if (probe_fd < 0 || bind(probe_fd, (sockaddr *)&sa, sizeof sa) != 0) {
            fprintf(stderr, "no socket to probe\n");
            return 1;
        }
    }
    Series first_us, idle_us, poll_us, bare_us, poll_ratio, first_dev_us, hot_us, first_ratio, trips_us;
    for (int run = 0; run < 5; run++) {
        // The wait's first evaluation ends when the simulator has seen its n
        // status reads; a second thread takes the manager's CPU then, so the
        // polls that follow are counted (one status read each) and timed apart.
        const long b0 = bench::sim_blocks(in);
        const double c0 = cpu_us(mgr[0]);
        double c1 = -1;
        long b1 = -1;
        std::thread watch([&] {
            for (int i = 0; i < 20000 && b1 < 0; i++) {
                const long b = bench::sim_blocks(in);
                if (b >= b0 + n) {
                    c1 = cpu_us(mgr[0]);
                    b1 = bench::sim_blocks(in);
                } else {
                    usleep(500);
                }
            }
        });
        auto t0 = clk::now();
        const int rc = event_wait(polls);
        const double wait_ms = ms_since(t0);
        const double c2 = cpu_us(mgr[0]);
        watch.join();
        const long b2 = bench::sim_blocks(in);
        usleep((useconds_t)(wait_ms * 1000));
        const double c3 = cpu_us(mgr[0]);
        const long counted = b2 - b1;
        if (rc != EX_EWSTOT || b1 < 0 || counted < polls / 2) {
            fprintf(stderr, "the event wait answered %d (%ld polls counted)\n", rc, counted);
            return 1;
        }
        const double bare = bare_cpu_us(polls, true, client);
        const double trips = bare_cpu_us(polls, true, "");
        const double hot = bare_cpu_us(n, false, "");
        if (bare <= 0 || trips <= 0 || hot <= 0) {
            fprintf(stderr, "the bare polls failed\n");
            return 1;
        }
        const double per_poll = (c2 - c1 - (c3 - c2) * (double)counted / polls) / (double)counted;
        first_us.add(c1 - c0);
        idle_us.add((c3 - c2) / polls);
        poll_us.add(per_poll);
        bare_us.add(bare / polls);
        poll_ratio.add(per_poll / (bare / polls));
        trips_us.add(trips / polls);
        first_dev_us.add((c1 - c0) / n);
        hot_us.add(hot / n);
        first_ratio.add((c1 - c0) / hot);
    }
    close(probe_fd);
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
    printf("the manager's CPU per poll of a kept event wait over the %d S-VOLs (%d polls, one a tick), 5 runs\n", n,
           polls);
    line("one evaluation (the first)", first_us, "us");
    line("idle, per tick", idle_us, "us");
    line("per poll", poll_us, "us");
    printf("  floor: per tick a probe of a socket (connect) and two device round trips, in a process of its own\n");
    line("floor per poll", bare_us, "us");
    line("ratio", poll_ratio, "");
    line("  of it the two trips alone", trips_us, "us");
    printf("  the first evaluation per volume against two device round trips back to back, measured the same way\n");
    line("evaluation per volume", first_dev_us, "us");
    line("floor per volume", hot_us, "us");
    line("ratio", first_ratio, "");
    const std::string measure = "vpcurcheck -g over " + std::to_string(n) + " S-VOLs / its round trips bare";
    bench::print_ratio(measure.c_str(), ratio);
    product.print(measure, "ms");
    bench::print_ratio("manager CPU per event-wait poll / a bare poll's CPU", poll_ratio);
    bench::print_ratio("manager CPU of a wait's first evaluation / its trips' CPU", first_ratio);
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
