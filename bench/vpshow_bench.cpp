// vpshow -g of a group of 1,024 devices across two arrays: two managers on
// loopback in front of arraysim, the command run to its end, and the same
// group with -l (the local half only).
//
// The requests are counted at the managers: one counting run of each form
// with the managers tracing every request (level 5, unbuffered), whose trace
// lines carry the command's process id (instance 0) or are the requests its
// peer served (instance 1); the simulator's counter of command blocks
// cross-checks the array requests. The managers then go back to their
// production trace settings for the timed runs.
//
// The floor is what those requests need at the least, measured bare in the
// same run right after each timed run: per configuration pass a bare reply of
// as many rows (a process of its own streaming the rows on local datagram
// sockets), per further request the command sent to its manager one local
// datagram each way to a process that only echoes it, per request the peer
// instance served one loopback UDP round trip of the same size to a bare echo
// process, and per array request the two device round trips of a command
// block (its write and its read back) to a process that only echoes them.
// The floor makes its round trips in the order the command needs them, pair
// by pair; the same round trips in bursts of one kind are shown beside it.
// Five runs: min, median and max of the wall times, the floors and their
// ratio; then the time per pair of the largest group against the smallest.
// And a configuration read of the group from this process (its two passes)
// against two bare replies of as many rows, five of each alternating, the
// median of each a run. Beside the ratio of vpshow -g, the product's share:
// the command less the simulator's CPU over it, against the floor less its
// device echo's CPU over that. Then, for the first size, where
// the time goes: each kind of request sent from this process through the
// request library, alternating per device with its own floor.
//
//   vpshow_bench [devices...]      (default 1024 4096 8192)
#include <dirent.h>
#include <fcntl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "simshare.h"
#include "spawnutil.h"
#include "taskcount.h"
#include "manager/klivmc.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "mgrinst.h"
#include "platform/instenv.h"
#include "platform/sklivfl.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"

namespace {

using bench::clk;
using bench::ms_since;
using bench::RowStream;
using bench::count_of;

constexpr int kReads = 21;   // configuration reads a run, and as many bare replies

// The requests of one vpshow run as its managers saw them.
struct Counts {
    // at instance 0, from the command: configuration passes, array requests
    // on its own array, remote configuration reads, array requests on the
    // remote array.
    size_t cfg = 0, getldev = 0, showpair = 0, rcfg = 0, rgetldev = 0, rshowpair = 0;
    // at instance 1, from its peer: configuration reads and array requests.
    size_t peer_cfg = 0, peer_getldev = 0, peer_showpair = 0;
    // at the simulator: command blocks written.
    long sim_blocks = -1;
    size_t local_trips() const { return cfg + getldev + showpair + rcfg + rgetldev + rshowpair; }
    size_t udp_trips() const { return peer_cfg + peer_getldev + peer_showpair; }
    size_t exchanges() const { return getldev + showpair + peer_getldev + peer_showpair; }
};

struct Bench {
    mgrtest::Inst &in;
    std::vector<std::string> env;
    std::string link;

    int vpshow(bool local_only, pid_t *pid = nullptr) {
        std::vector<std::string> av{link, "-g", "G"};
        if (local_only) av.push_back("-l");
        return bench::spawn(av, env, pid);
    }
    // One run of vpshow with both managers tracing every request.
    bool count(bool local_only, Counts &c) {
        bench::Counted run;
        if (bench::counted_run(in, [&](pid_t *pid) { return vpshow(local_only, pid); }, run) != 0) return false;
        c.sim_blocks = run.blocks;
        const std::string &a = run.trace[0], &b = run.trace[1];
        const std::string p = run.pid_end();
        c.cfg = count_of(a, "L_RDCFG:PID " + p);
        c.getldev = count_of(a, "L_CMD(160):PID " + p);
        c.showpair = count_of(a, "L_CMD(32):PID " + p);
        c.rcfg = count_of(a, " PID:" + p);   // " R_RDCFG from command hdl:.. incno:.. PID:<pid>"
        c.rgetldev = count_of(a, "R_CMD(160):PID " + p);
        c.rshowpair = count_of(a, "R_CMD(32):PID " + p);
        c.peer_cfg = count_of(b, "R_RDCFG incno:");
        c.peer_getldev = count_of(b, "R_CMD(REQ)(160) incno:");
        c.peer_showpair = count_of(b, "R_CMD(REQ)(32) incno:");
        return true;
    }
};

// The floor's parts: a bare local-channel round trip to instance 0 (a query
// it answers at once), a bare reply of many rows, a loopback UDP round trip
// to a bare echo process, and a command-block exchange with the simulator
// from this process.
struct Floor {
    bench::UdpEcho udp;
    bench::DgramEcho local;
    bench::EchoProc device;
    RowStream stream;
    uint32_t rows = 0;   // rows of one configuration pass, as the manager answered them

    explicit Floor(const std::string &dir) : stream(dir) {}
    bool ok() const { return udp.ok() && local.ok() && device.ok() && stream.ok(); }
    bool local_trip() { return local.round_trip(LCMD_SIZE); }
    bool config_pass() { return stream.rows(rows, RDCFG_SIZE); }
    bool udp_trip(size_t size) { return udp.round_trip(size); }
    bool exchange() { return device.round_trip(bench::kWriteTrip) && device.round_trip(bench::kReadTrip); }

    // The floor of the counted requests, in milliseconds; -1 when a part
    // failed. The peer's requests travel in datagrams of their own sizes.
    // The round trips come in the order the command needs them: the
    // configuration passes, then per pair its local requests with their
    // device round trips, then its remote ones with their peer round trips.
    double run(const Counts &c) {
        auto t0 = clk::now();
        for (size_t i = 0; i < c.cfg; i++)
            if (!config_pass()) return -1;
        // Per pair: {local trips, UDP trips of a configuration size, UDP
        // trips of a request size, exchanges}, taken while counts remain.
        size_t local[5] = {c.getldev, c.showpair, c.rcfg, c.rgetldev, c.rshowpair};
        size_t cfg_udp = c.peer_cfg, req_udp = c.peer_getldev + c.peer_showpair, xch = c.exchanges();
        for (bool more = true; more;) {
            more = false;
            for (int k = 0; k < 5; k++) {
                if (local[k] == 0) continue;
                local[k]--;
                more = true;
                if (!local_trip()) return -1;
                if (k == 2 && cfg_udp > 0) {
                    cfg_udp--;
                    if (!udp_trip(sizeof(rread_cfg_t))) return -1;
                } else if (k > 2 && req_udp > 0) {
                    req_udp--;
                    if (!udp_trip(sizeof(rpprc_cmd_t))) return -1;
                }
                if (k != 2 && xch > 0) {
                    xch--;
                    if (!exchange()) return -1;
                }
            }
        }
        // What the command's own requests did not account for (none when
        // the peer served exactly the remote requests).
        for (; cfg_udp > 0; cfg_udp--)
            if (!udp_trip(sizeof(rread_cfg_t))) return -1;
        for (; req_udp > 0; req_udp--)
            if (!udp_trip(sizeof(rpprc_cmd_t))) return -1;
        for (; xch > 0; xch--)
            if (!exchange()) return -1;
        return ms_since(t0);
    }

    // The same round trips in bursts of one kind each: cheaper than the
    // order the command needs them in (each echo process stays warm), shown
    // beside the floor.
    double bursts(const Counts &c) {
        auto t0 = clk::now();
        for (size_t i = 0; i < c.cfg; i++)
            if (!config_pass()) return -1;
        for (size_t i = 0; i < c.local_trips() - c.cfg; i++)
            if (!local_trip()) return -1;
        for (size_t i = 0; i < c.peer_cfg; i++)
            if (!udp_trip(sizeof(rread_cfg_t))) return -1;
        for (size_t i = 0; i < c.peer_getldev + c.peer_showpair; i++)
            if (!udp_trip(sizeof(rpprc_cmd_t))) return -1;
        for (size_t i = 0; i < c.exchanges(); i++)
            if (!exchange()) return -1;
        return ms_since(t0);
    }
};

void print_counts(const char *what, const Counts &c) {
    printf("%s: requests counted at the managers\n", what);
    printf("  instance 0 from vpshow: %zu configuration passes, %zu GETLDEV, %zu SHOWPAIR, %zu remote configuration, "
           "%zu remote GETLDEV, %zu remote SHOWPAIR\n",
           c.cfg, c.getldev, c.showpair, c.rcfg, c.rgetldev, c.rshowpair);
    printf("  instance 1 from its peer: %zu configuration, %zu GETLDEV, %zu SHOWPAIR; simulator: %ld command blocks\n",
           c.peer_cfg, c.peer_getldev, c.peer_showpair, c.sim_blocks);
    printf("  floor: %zu local round trips, %zu UDP round trips, %zu simulator exchanges\n", c.local_trips(),
           c.udp_trips(), c.exchanges());
}

// The figures of one group size.
struct Figures {
    int n = 0;
    bench::Series wall[2], floor[2], bursts[2], ratio[2], cfg_ratio;
    std::vector<double> wall_runs;   // vpshow -g, in run order
    bench::Series sim_cpu, echo_cpu, sim_wall;   // vpshow -g: the simulator's share
    bench::ProductShare product;                 // both less the array side's CPU over them
};

// The site for a group of n devices, its counting runs and five timed runs;
// with breakdown, where the time goes. False after saying what failed.
bool measure(int n, bool breakdown, Figures &fig) {
    fig.n = n;
    // Room for the trace lines of the counting runs.
    bench::GroupSite site;
    if (!site.start(n, true, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start:\n%s\n", site.in ? site.in->startup_log().c_str() : "");
        return false;
    }
    mgrtest::Inst &in = *site.in;
    Bench b{in, {}, in.root().file("vpshow")};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=0");
    if (symlink(e2e::bin("bin/arrscan").c_str(), b.link.c_str()) != 0) return false;

    Counts both, local;
    if (!b.count(false, both) || !b.count(true, local)) {
        fprintf(stderr, "the counting runs failed\n");
        return false;
    }

    // This process on the local channel of instance 0.
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    osd_root_reset();
    set_inst_no(0);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return false;
    }
    // The group as the manager answers it: the rows of one configuration
    // pass for the floor, and the group context of the breakdown below.
    pairopt_t popt{};
    popt.sel_mode = 1;
    popt.mu = -1;
    snprintf(popt.group, sizeof popt.group, "G");
    grpctx_t *ctx = nullptr;
    if (l_rdcfg(&ctx, &popt, "vpshow_bench") != 0) {
        fprintf(stderr, "the configuration read failed\n");
        return false;
    }
    Floor f(in.root().path());
    f.rows = (uint32_t)ctx->dev_count;
    if (!f.ok() || !f.local_trip() || !f.config_pass() || !f.udp_trip(sizeof(rpprc_cmd_t)) || !f.exchange()) {
        fprintf(stderr, "a part of the floor failed\n");
        return false;
    }

    for (int run = 0; run < 5; run++) {
        for (int l = 0; l < 2; l++) {
            bench::SimShare share(in.sim());
            share.begin();
            auto t0 = clk::now();
            int st = b.vpshow(l == 1);
            double ms = ms_since(t0);
            if (st != 0) {
                fprintf(stderr, "vpshow exited %d\n", st);
                return false;
            }
            const bool shared = share.end();
            const double e0 = bench::proc_cpu_ns(f.device.pid());
            bench::CpuSpan array(in.sim().pid());
            array.begin();
            double fl = f.run(l ? local : both);
            const double fl_sim = array.ns();
            const double e1 = bench::proc_cpu_ns(f.device.pid());
            if (l == 0 && shared && fl > 0) fig.product.add(ms, share.cpu_ns() / 1e6, fl, fl_sim / 1e6);
            if (l == 0 && shared && e0 >= 0 && e1 > e0) {
                const double echo_ns = (e1 - e0) / double(both.exchanges());
                fig.sim_cpu.add(share.per_block() / 1000);
                fig.echo_cpu.add(echo_ns / 1000);
                fig.sim_wall.add(share.cpu_ns() / (ms * 1e6));
                char what[96];
                snprintf(what, sizeof what, "vpshow -g %d", n);
                bench::keep_ratio(bench::share_label(what), share.per_block() / echo_ns);
            }
            double fb = f.bursts(l ? local : both);
            if (fl < 0 || fb < 0) {
                fprintf(stderr, "a part of the floor failed\n");
                return false;
            }
            fig.wall[l].add(ms);
            fig.floor[l].add(fl);
            fig.bursts[l].add(fb);
            fig.ratio[l].add(ms / fl);
            if (l == 0) fig.wall_runs.push_back(ms);
        }
        // The configuration read of this process against two bare replies:
        // kReads of each, alternating, the median of each (one pair alone
        // swings with where the scheduler lets the reader and the streamer
        // run, and with what else the machine runs meanwhile).
        std::vector<double> reads, bare;
        for (int k = 0; k < kReads; k++) {
            grpctx_t *again = nullptr;
            auto t0 = clk::now();
            if (l_rdcfg(&again, &popt, "vpshow_bench") != 0) {
                fprintf(stderr, "the configuration read failed\n");
                return false;
            }
            reads.push_back(ms_since(t0));
            free_grpctx(again);
            t0 = clk::now();
            if (!f.config_pass() || !f.config_pass()) {
                fprintf(stderr, "a part of the floor failed\n");
                return false;
            }
            bare.push_back(ms_since(t0));
        }
        std::sort(reads.begin(), reads.end());
        std::sort(bare.begin(), bare.end());
        fig.cfg_ratio.add(reads[kReads / 2] / bare[kReads / 2]);
    }
    {
        // The context switches per row of the configuration read (the
        // managers' and this thread's) and of its floor (the streamer's and
        // this thread's), in a run of their own.
        const std::vector<pid_t> mgrs = in.daemons();
        auto read = [&] {
            grpctx_t *again = nullptr;
            const bool ok = l_rdcfg(&again, &popt, "vpshow_bench") == 0;
            free_grpctx(again);
            return ok;
        };
        double srv = 0, cli = 0;
        const double rows = 2.0 * f.rows;
        char what[128];
        if (bench::switches_per_call(mgrs, 5, read, srv, cli)) {
            snprintf(what, sizeof what, "configuration read of %d rows: context switches, every process", n);
            bench::print_count(what, (srv + cli) / rows, "per row");
            snprintf(what, sizeof what, "configuration read of %d rows: context switches, the reader", n);
            bench::print_count(what, cli / rows, "per row");
        }
        if (bench::switches_per_call({f.stream.pid()}, 5, [&] { return f.config_pass() && f.config_pass(); }, srv,
                                     cli)) {
            snprintf(what, sizeof what, "bare replies of %d rows: context switches, every process", n);
            bench::print_count(what, (srv + cli) / rows, "per row");
            snprintf(what, sizeof what, "bare replies of %d rows: context switches, the reader", n);
            bench::print_count(what, cli / rows, "per row");
        }
    }
    printf("%d devices across two arrays, 5 runs\n", n);
    print_counts("vpshow -g G", both);
    bench::print_line("wall time", fig.wall[0], "ms");
    bench::print_line("floor", fig.floor[0], "ms");
    bench::print_line("floor in bursts", fig.bursts[0], "ms");
    bench::print_line("ratio", fig.ratio[0], "");
    if (!fig.sim_cpu.v.empty()) {
        bench::print_line("simulator CPU per block", fig.sim_cpu, "us");
        bench::print_line("bare echo CPU per two trips", fig.echo_cpu, "us");
        bench::print_line("simulator CPU / wall time", fig.sim_wall, "");
    }
    print_counts("vpshow -g G -l", local);
    bench::print_line("wall time", fig.wall[1], "ms");
    bench::print_line("floor", fig.floor[1], "ms");
    bench::print_line("floor in bursts", fig.bursts[1], "ms");
    bench::print_line("ratio", fig.ratio[1], "");
    bench::print_line("configuration read / 2 bare replies", fig.cfg_ratio, "");
    fflush(stdout);

    if (breakdown) {
        // Where the time goes: each kind of request of the walk sent from this
        // process through the request library, against the floor's parts.
        // Each kind in turn with its own floor, alternating per device so that
        // a change of the machine's load falls on both alike.
        struct Kind {
            const char *name;
            int (*f)(grpctx_t *, int);
            bool remote, array;
            double us = 0, floor_us = 0;
        } kinds[] = {{"GETLDEV", req_getldev, false, true},
                     {"SHOWPAIR", req_showpair, false, true},
                     {"remote configuration", r_rdcfg, true, false},
                     {"remote GETLDEV", req_getldev_remote, true, true},
                     {"remote SHOWPAIR", req_showpair_remote, true, true}};
        for (auto &k : kinds) {
            double t = 0, tf = 0;
            for (int i = 0; i < ctx->dev_count; i++) {
                auto t0 = clk::now();
                bool ok = k.f(ctx, i) == 0;
                auto t1 = clk::now();
                ok = ok && f.local_trip() &&
                     (!k.remote || f.udp_trip(k.array ? sizeof(rpprc_cmd_t) : sizeof(rread_cfg_t))) &&
                     (!k.array || f.exchange());
                auto t2 = clk::now();
                if (!ok) {
                    fprintf(stderr, "%s failed\n", k.name);
                    return false;
                }
                t += std::chrono::duration<double, std::micro>(t1 - t0).count();
                tf += std::chrono::duration<double, std::micro>(t2 - t1).count();
            }
            k.us = t / ctx->dev_count;
            k.floor_us = tf / ctx->dev_count;
        }
        printf("one request of each kind from this process, mean us (its floor):\n");
        for (auto &k : kinds)
            printf("  %-22s %8.1f (%8.1f)  ratio %.2f\n", k.name, k.us, k.floor_us, k.us / k.floor_us);
    }
    free_grpctx(ctx);
    cm_close();
    return true;
}

}  // namespace

int bench_main(int argc, char **argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        if (atoi(argv[i]) >= 1 && atoi(argv[i]) <= 8192) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {1024, 4096, 8192};
    std::vector<Figures> figs(sizes.size());
    for (size_t i = 0; i < sizes.size(); i++)
        if (!measure(sizes[i], i == 0, figs[i])) return 1;
    for (auto &f : figs) {
        char what[96];
        snprintf(what, sizeof what, "vpshow -g, %d pairs / its round trips bare", f.n);
        bench::print_ratio(what, f.ratio[0]);
        f.product.print(what, "ms");
        snprintf(what, sizeof what, "configuration read of %d rows / bare replies", f.n);
        bench::print_ratio(what, f.cfg_ratio);
    }
    // The time per pair of each larger group against the smallest: the i-th
    // run of one against the i-th of the other.
    for (size_t k = 1; k < figs.size(); k++) {
        bench::Series r;
        for (size_t i = 0; i < 5; i++)
            r.add((figs[k].wall_runs[i] / figs[k].n) / (figs[0].wall_runs[i] / figs[0].n));
        char what[96];
        snprintf(what, sizeof what, "vpshow -g per pair, %d / %d pairs", figs[k].n, figs[0].n);
        bench::print_ratio(what, r);
    }
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
