// The configuration list reads against the round trips they cannot avoid:
// req_ldev_list_ex of the defined LDEVs over 18 bitmap pages (65,280
// LDEVs defined) and a concurrency-safe LDEV-group read of 500 pages
// (klivgetldevgrp), each through a manager instance on loopback in front of
// arraysim, against its floor measured in the same run: the round trips of
// the very frames the read sent (copied as it sent them, with the command
// blocks the simulator took for each) sent bare to processes that only echo,
// frame after frame: a local datagram of the frame's size there and of its
// reply's back, two device round trips per command block. Beside it, the
// same frames sent again through the same channel to the manager, so that
// only what the read makes of the replies (the entries, the list) is left
// out. The read, its floor and the frames through the manager alternate
// (each run the best of three of each), five runs; min, median and max of
// the times and their ratios.
//
//   cfglist_bench
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchutil.h"
#include "framebench.h"
#include "groupsite.h"
#include "manager/klivmc.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"

namespace {

using clk = std::chrono::steady_clock;
double ms_since(clk::time_point t0) { return std::chrono::duration<double, std::milli>(clk::now() - t0).count(); }

constexpr int kLdevs = 65280;        // 0 .. 0xfeff, the last one the command device
constexpr int kGroups = 500, kMembers = 12;

std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 8 3\nattr 0x00\nmaxldev 65280\nport 0\n";
    s += "ldevs 0 " + std::to_string(kLdevs - 1) + "\nldev 0xfeff cmddev\nlun 0xfeff 0 0 0\n";
    for (int g = 0; g < kGroups; g++) {
        s += "ldevgrp g" + std::to_string(g);
        for (int m = 0; m < kMembers; m++) s += " m" + std::to_string(m) + ":" + std::to_string(g * kMembers + m);
        s += "\n";
    }
    return s + "ldevgrp-paging safe\n";
}

}  // namespace

int bench_main() {
    e2e::TempRoot scn;
    scn.write("arrays.scn", scenario());
    const int port = mgrtest::free_udp_port();
    mgrtest::Inst in("KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-feff\n",
                     false, bench::from_source(scn.file("arrays.scn")));
    if (in.start({"0"}, {{"KLIVM_DISABLE_RDGRPCONF", "1"}}).status != 0) {
        fprintf(stderr, "the manager did not start\n");
        return 1;
    }
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    set_inst_no(0);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return 1;
    }
    dg_set_hooks(log_discard, log_discard);
    bench::frame_sim() = &in.sim();

    static ppcfgreq_t r;
    memset(&r, 0, sizeof r);
    r.vserial = -1;
    cfg_set(r, pg7_concurrency_safe);
    static cfg_cmdblk_t cb;

    // Each read once with its frames kept: the floor's frames.
    auto ldev_list = [&]() {
        cfg_devlist_ent_t *l = req_ldev_list_ex("cfglist_bench", 0, LDEVLIST_DEFINED, &r);
        size_t n = 0;
        while (l && l[n].kind != DEVLIST_END) n++;
        free(l);
        return n == (size_t)kLdevs ? 0 : -1;
    };
    auto ldev_groups = [&]() {
        memset(&cb, 0, sizeof cb);
        cb.req = &r;
        const int rc = klivgetldevgrp(&cb, "cfglist_bench");
        free(cb.list);
        return rc == 0 && cb.count == kGroups * kMembers ? 0 : -1;
    };
    bench::FrameRecord frames[2];
    for (int k = 0; k < 2; k++) {
        if (!bench::record_begin()) return 1;
        const int rc = k ? ldev_groups() : ldev_list();
        frames[k] = bench::record_end();
        if (rc != 0 || !bench::bare_frames().ok()) {
            fprintf(stderr, "the %s read failed\n", k ? "LDEV-group" : "LDEV list");
            return 1;
        }
    }

    // A run takes the best of three reads, of three floors and of three
    // sends through the manager, alternating, so that a moment of load on the
    // machine falls on all alike.
    bench::Series wall[2], floor[2], ratio[2], mgr[2], mgr_ratio[2];
    bench::ProductShare product[2];
    bench::CpuSpan sim(in.sim().pid());
    for (int run = 0; run < 5; run++)
        for (int k = 0; k < 2; k++) {
            double t = 1e300, f = 1e300, m = 1e300, t_sim = 0, f_sim = 0;
            for (int rep = 0; rep < 3; rep++) {
                sim.begin();
                auto t0 = clk::now();
                const int rc = k ? ldev_groups() : ldev_list();
                const double took = ms_since(t0);
                if (took < t) t = took, t_sim = sim.ns() / 1e6;   // the simulator's CPU of the best read
                sim.begin();
                const double b = bench::bare_frames().run_ns(frames[k].bare) / 1e6;
                const double b_sim = sim.ns() / 1e6;   // the device echo's CPU of the floor
                const double c = bench::frames_through_manager_ns(frames[k]) / 1e6;
                if (rc != 0 || b < 0 || c < 0) {
                    fprintf(stderr, "run %d: a read failed\n", run);
                    return 1;
                }
                if (b < f) f = b, f_sim = b_sim;
                m = std::min(m, c);
            }
            wall[k].add(t);
            floor[k].add(f);
            ratio[k].add(t / f);
            product[k].add(t, t_sim, f, f_sim);
            mgr[k].add(m);
            mgr_ratio[k].add(t / m);
        }
    cm_close();

    printf("5 runs; floor: the frames' round trips sent bare to processes that only echo\n");
    const char *name[2] = {"req_ldev_list_ex", "LDEV-group read"};
    for (int k = 0; k < 2; k++) {
        if (k)
            printf("klivgetldevgrp, concurrency-safe, %d items (%zu pages, %ld command blocks)\n", kGroups * kMembers,
                   frames[1].bare.size(), bench::BareFrames::blocks(frames[1].bare));
        else
            printf("req_ldev_list_ex, %d defined LDEVs (%zu pages, %ld command blocks)\n", kLdevs,
                   frames[0].bare.size(), bench::BareFrames::blocks(frames[0].bare));
        bench::print_line("wall time", wall[k], "ms");
        bench::print_line("floor: its round trips bare", floor[k], "ms");
        bench::print_line("ratio", ratio[k], "");
        bench::print_line("frames through the manager", mgr[k], "ms");
        bench::print_line("ratio to them", mgr_ratio[k], "");
        product[k].print(std::string(name[k]) + " / its round trips bare", "ms");
    }
    for (int k = 0; k < 2; k++) {
        bench::print_ratio((std::string(name[k]) + " / its round trips bare").c_str(), ratio[k]);
        bench::print_ratio((std::string(name[k]) + " / its frames sent through the manager").c_str(), mgr_ratio[k]);
    }
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
