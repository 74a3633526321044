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
// The floor is what those requests need at the least, measured in the same
// run right after each timed run: per configuration pass a bare reply of as
// many rows (a process of its own streaming the rows on local datagram
// sockets), per further request the command sent to its manager one bare
// local-channel round trip to instance 0 (a query it answers at once), per
// request the peer instance served one loopback UDP round trip of the same
// size to a bare echo process, and per array request one command-block
// exchange with the simulator (write and read back, from this process on
// the command device). Five runs: min, median and max of the wall times,
// the floors and their ratio. Then where the time goes: each kind of
// request sent from this process through the request library, alternating
// per device with its own floor.
//
//   vpshow_bench [devices]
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
#include "spawnutil.h"
#include "manager/klivmc.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "mgrinst.h"
#include "platform/instenv.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"

namespace {

using bench::clk;
using bench::ms_since;
using bench::RowStream;
using bench::count_of;
using bench::file_size;
using bench::trace_file;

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

long sim_blocks(mgrtest::Inst &in) {
    std::string out = in.sim().ctl("counters").out;
    size_t at = out.find("blocks=");
    return at == std::string::npos ? -1 : atol(out.c_str() + at + 7);
}

struct Bench {
    mgrtest::Inst &in;
    std::vector<std::string> env;
    std::string link;

    int vpshow(bool local_only, pid_t *pid = nullptr) {
        std::vector<std::string> av{link, "-g", "G"};
        if (local_only) av.push_back("-l");
        return bench::spawn(av, env, pid);
    }
    // klivctl's trace settings of the manager: the first setting shows the
    // maintenance warning and asks again, so the settings come once more on
    // standard input.
    bool trace(int inst, const std::string &level, const std::string &buffered) {
        e2e::Env e = in.env();
        e["KLIVMINST"] = std::to_string(inst);
        e2e::Result r = e2e::run({e2e::bin("bin/klivctl"), "-c", "-l", level, "-b", buffered}, e,
                                 "-c -l " + level + " -b " + buffered + "\n-q\n", 60000);
        return r.status == 0;
    }
    // One run of vpshow with both managers tracing every request.
    bool count(bool local_only, Counts &c) {
        std::string t0 = trace_file(in.root(), 0), t1 = trace_file(in.root(), 1);
        if (t0.empty() || t1.empty()) return false;
        if (!trace(0, "5", "n") || !trace(1, "5", "n")) return false;
        long at0 = file_size(t0), at1 = file_size(t1);
        in.sim().ctl("counters clear");
        pid_t pid = 0;
        int st = vpshow(local_only, &pid);
        c.sim_blocks = sim_blocks(in);
        bool back = trace(0, "4", "y") && trace(1, "4", "y");
        if (st != 0 || !back) return false;
        std::string a = e2e::slurp(t0).substr((size_t)at0), b = e2e::slurp(t1).substr((size_t)at1);
        std::string p = std::to_string(pid) + "\n";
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
    RowStream stream;
    uint32_t rows = 0;   // rows of one configuration pass, as the manager answered them

    explicit Floor(const std::string &dir) : stream(dir) {}
    bool local_trip() { return bench::bare_local_trip(); }
    bool config_pass() { return stream.rows(rows, RDCFG_SIZE); }
    bool udp_trip(size_t size) { return udp.round_trip(size); }
    bool exchange() { return bench::exchange(0x1000) == 0; }

    // The floor of the counted requests, in milliseconds; -1 when a part
    // failed. The peer's requests travel in datagrams of their own sizes.
    double run(const Counts &c) {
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

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1024;
    if (n < 1 || n > 2000) n = 1024;
    // Room for the trace lines of the counting runs.
    bench::GroupSite site;
    if (!site.start(n, true, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start\n");
        return 1;
    }
    mgrtest::Inst &in = *site.in;
    Bench b{in, {}, in.root().file("vpshow")};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=0");
    if (symlink(e2e::bin("bin/arrscan").c_str(), b.link.c_str()) != 0) return 1;

    Counts both, local;
    if (!b.count(false, both) || !b.count(true, local)) {
        fprintf(stderr, "the counting runs failed\n");
        return 1;
    }

    // This process: the simulator's command device as unit 0 (under an
    // instance number of its own), then the local channel of instance 0.
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    set_inst_no(7);
    bench::Run r;
    if (bench::open_unit_quietly(r, "/dev/sim/64015-01ff") != 0) {
        fprintf(stderr, "the command device did not open\n");
        return 1;
    }
    set_inst_no(0);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return 1;
    }
    // The group as the manager answers it: the rows of one configuration
    // pass for the floor, and the group context of the breakdown below.
    pairopt_t popt{};
    popt.sel_mode = 1;
    popt.mu = -1;
    snprintf(popt.group, sizeof popt.group, "G");
    grpctx_t *ctx = nullptr;
    double us_cfg = 0;
    {
        auto t0 = clk::now();
        if (l_rdcfg(&ctx, &popt, "vpshow_bench") != 0) {
            fprintf(stderr, "the configuration read failed\n");
            return 1;
        }
        us_cfg = ms_since(t0) * 1000.0;
    }
    Floor f(r.root.path());
    f.rows = (uint32_t)ctx->dev_count;
    if (!f.udp.ok() || !f.stream.ok() || !f.local_trip() || !f.config_pass() || !f.udp_trip(sizeof(rpprc_cmd_t)) ||
        !f.exchange()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }

    bench::Series wall[2], floor[2], ratio[2];
    for (int run = 0; run < 5; run++) {
        for (int l = 0; l < 2; l++) {
            auto t0 = clk::now();
            int st = b.vpshow(l == 1);
            double ms = ms_since(t0);
            if (st != 0) {
                fprintf(stderr, "vpshow exited %d\n", st);
                return 1;
            }
            double fl = f.run(l ? local : both);
            if (fl < 0) {
                fprintf(stderr, "a part of the floor failed\n");
                return 1;
            }
            wall[l].add(ms);
            floor[l].add(fl);
            ratio[l].add(ms / fl);
        }
    }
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
                return 1;
            }
            t += std::chrono::duration<double, std::micro>(t1 - t0).count();
            tf += std::chrono::duration<double, std::micro>(t2 - t1).count();
        }
        k.us = t / ctx->dev_count;
        k.floor_us = tf / ctx->dev_count;
    }
    free_grpctx(ctx);

    printf("%d devices across two arrays, 5 runs\n", n);
    print_counts("vpshow -g G", both);
    bench::print_line("wall time", wall[0], "ms");
    bench::print_line("floor", floor[0], "ms");
    bench::print_line("ratio", ratio[0], "");
    print_counts("vpshow -g G -l", local);
    bench::print_line("wall time", wall[1], "ms");
    bench::print_line("floor", floor[1], "ms");
    bench::print_line("ratio", ratio[1], "");
    double us_pass = bench::mean_ns(5, [&] { return f.config_pass(); }) / 1000.0;
    printf("one request of each kind from this process, mean us (its floor): configuration read %.0f (two bare "
           "replies of %u rows: %.0f)\n",
           us_cfg, f.rows, 2 * us_pass);
    for (auto &k : kinds) printf("  %-22s %8.1f (%8.1f)  ratio %.2f\n", k.name, k.us, k.floor_us, k.us / k.floor_us);
    cm_close();
    return 0;
}
