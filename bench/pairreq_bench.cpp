// req_createpair_all and req_createpair_remote_all over a group of 1,024
// simplex devices across two arrays: two managers on loopback in front of
// arraysim, the group read as a pair command reads it, then each form timed
// against its floor measured in the same run: the round trips of its 1,024
// frames sent bare, frame after frame, to processes that only echo (a local
// datagram of the frame's size there and of its reply's back; behind an
// R_CMD the peer datagram each way on loopback UDP; two device round trips
// per command block the simulator took for the frame in an untimed pass
// that made the pairs and deleted them again). Beside it, the same frames,
// built beforehand, sent through the same channel (L_CMD to instance 0, R_CMD
// through it to instance 1), so that the array and the managers do the same
// work and only the building of the requests is left out. The three
// alternate in slices of 64 devices (the _all form on the slice's group
// context, the slice's floor, the slice's frames through the managers), each
// slice's pairs deleted again after it was made and after its frames were
// sent (not timed), so that a change of the machine's load falls on all
// alike; the sums over the group are the figures. Five runs: min, median and
// max of the times and their ratios.
//
//   pairreq_bench [devices]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framebench.h"
#include "groupsite.h"
#include "manager/klivmc.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"

namespace {

using clk = std::chrono::steady_clock;

double ms_since(clk::time_point t0) { return std::chrono::duration<double, std::milli>(clk::now() - t0).count(); }

// The frames a pass builds, kept instead of sent.
struct Frame {
    int type, size;
    std::vector<uint8_t> bytes;
};
std::vector<Frame> g_kept;
int keep(void *blk, int type, int size) {
    g_kept.push_back({type, size, std::vector<uint8_t>((uint8_t *)blk, (uint8_t *)blk + size)});
    return 0;
}

constexpr int SLICE = 64;

// Kept frames sent bare (fresh copies, made before the clock starts); the
// time in ms, -1 after a failed exchange.
double bare(const std::vector<Frame> &frames, size_t from, size_t count) {
    std::vector<std::vector<uint8_t>> work;
    for (size_t i = from; i < from + count; i++) work.push_back(frames[i].bytes);
    auto t0 = clk::now();
    for (size_t k = 0; k < count; k++) {
        const Frame &f = frames[from + k];
        if (cm_sndrcv(work[k].data(), 0, f.type, f.size, work[k].data()) < 0) return -1;
    }
    return ms_since(t0);
}

template <class F>
double timed(F f) {
    auto t0 = clk::now();
    return f() == 0 ? ms_since(t0) : -1;
}

}  // namespace

int bench_main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1024;
    if (n < 1 || n > 2000) n = 1024;
    bench::GroupSite site;
    if (!site.start(n, false)) {
        fprintf(stderr, "the managers did not start\n");
        return 1;
    }
    for (auto &[k, v] : site.in->env()) setenv(k.c_str(), v.c_str(), 1);
    set_inst_no(0);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return 1;
    }
    // Error lines of the library stay out of the figures.
    dg_set_hooks(log_discard, log_discard);

    pairopt_t opt[2]{};
    opt[0].sel_mode = 1;
    opt[0].mu = -1;
    opt[0].pace = 0x83;
    opt[0].seq_base = 1;
    snprintf(opt[0].group, sizeof opt[0].group, "G");
    grpctx_t *g = nullptr;
    if (l_rdcfg(&g, opt, "pairreq_bench") != 0) {
        fprintf(stderr, "the configuration read failed\n");
        return 1;
    }
    for (int i = 0; i < g->dev_count; i++)
        if (req_getldev(g, i) || req_showpairp(g, i) || r_rdcfg(g, i) || req_getldev_remote(g, i) ||
            req_showpair_remote(g, i)) {
            fprintf(stderr, "the group read failed at device %d\n", i);
            return 1;
        }

    // The frames of both forms, built once and kept.
    opt[0].op_code = POP_CREATE_NOCOPY;   // create without copy
    std::vector<Frame> local, remote;
    frame_set_sndrcv(keep);
    req_createpair_all(g);
    local.swap(g_kept);
    req_createpair_remote_all(g);
    remote.swap(g_kept);
    frame_set_sndrcv(nullptr);
    if ((int)local.size() != g->dev_count || (int)remote.size() != g->dev_count) {
        fprintf(stderr, "the passes built %zu and %zu frames\n", local.size(), remote.size());
        return 1;
    }
    auto clean_all = [&](bool r) {
        opt[0].op_code = POP_DELETE;
        int rc = r ? req_erasepair_remote_all(g) : req_erasepair_all(g);
        opt[0].op_code = POP_CREATE_NOCOPY;
        return rc == 0;
    };
    // The floor's frames: both forms sent once, untimed, each frame's blocks
    // counted at the simulator; the pairs deleted again.
    bench::frame_sim() = &site.in->sim();
    std::vector<bench::BareFrame> plan[2];
    for (int r = 0; r < 2; r++) {
        if (!bench::record_begin()) return 1;
        const int rc = r ? req_createpair_remote_all(g) : req_createpair_all(g);
        plan[r] = bench::record_end().bare;
        if (rc != 0 || !clean_all(r) || (int)plan[r].size() != g->dev_count || !bench::bare_frames().ok()) {
            fprintf(stderr, "the counting pass of the %s form failed (%zu frames)\n", r ? "remote" : "local",
                    plan[r].size());
            return 1;
        }
    }
    // The group context of a slice: the same records, fewer of them.
    pairvol_t *const all = g->devs;
    const int count = g->dev_count;
    auto slice = [&](int from) {
        g->devs = all + from;
        g->dev_count = std::min(SLICE, count - from);
    };
    auto clean = [&](bool r) {
        opt[0].op_code = POP_DELETE;
        int rc = r ? req_erasepair_remote_all(g) : req_erasepair_all(g);
        opt[0].op_code = POP_CREATE_NOCOPY;
        return rc == 0;
    };

    bench::Series wall[2], floor[2], ratio[2], mgr[2], mgr_ratio[2];
    bench::ProductShare product[2];
    bench::CpuSpan sim(bench::frame_sim()->pid());
    for (int run = 0; run < 5; run++) {
        for (int r = 0; r < 2; r++) {
            double t = 0, f = 0, m = 0, sim_ms = 0, echo_ms = 0;
            for (int from = 0; from < count; from += SLICE) {
                slice(from);
                sim.begin();
                double ts = timed([&] { return r ? req_createpair_remote_all(g) : req_createpair_all(g); });
                sim_ms += sim.ns() / 1e6;
                const bool cleaned = ts >= 0 && clean(r);
                sim.begin();
                double fs = cleaned ? bench::bare_frames().run_ns(plan[r], (size_t)from, (size_t)g->dev_count) / 1e6
                                    : -1;
                echo_ms += sim.ns() / 1e6;
                double ms = fs >= 0 ? bare(r ? remote : local, (size_t)from, (size_t)g->dev_count) : -1;
                if (ms < 0 || !clean(r)) {
                    fprintf(stderr, "run %d: the slice from device %d failed\n", run, from);
                    return 1;
                }
                t += ts;
                f += fs;
                m += ms;
            }
            wall[r].add(t);
            floor[r].add(f);
            ratio[r].add(t / f);
            product[r].add(t, sim_ms, f, echo_ms);
            mgr[r].add(m);
            mgr_ratio[r].add(t / m);
        }
    }
    g->devs = all;
    g->dev_count = count;
    free_grpctx(g);
    cm_close();

    printf("%d devices across two arrays, 5 runs; floor: the round trips of the same %zu frames sent bare\n", n,
           local.size());
    const char *what[2] = {"req_createpair_all", "req_createpair_remote_all"};
    for (int r = 0; r < 2; r++) {
        const std::vector<Frame> &fr = r ? remote : local;
        printf("%s (%s, %d bytes each, %ld command blocks)\n", what[r], r ? "R_CMD" : "L_CMD", fr.empty() ? 0 : fr[0].size,
               bench::BareFrames::blocks(plan[r]));
        bench::print_line("wall time", wall[r], "ms");
        bench::print_line("floor: its round trips bare", floor[r], "ms");
        bench::print_line("ratio", ratio[r], "");
        bench::print_line("frames through the managers", mgr[r], "ms");
        bench::print_line("ratio to them", mgr_ratio[r], "");
        product[r].print(std::string(what[r]) + " / its round trips bare", "ms");
    }
    bench::print_ratio("req_createpair_all / its round trips bare", ratio[0]);
    bench::print_ratio("req_createpair_remote_all / its round trips bare", ratio[1]);
    bench::print_ratio("req_createpair_all / its frames sent through the manager", mgr_ratio[0]);
    bench::print_ratio("req_createpair_remote_all / its frames sent through the managers", mgr_ratio[1]);
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
