// The paged reads of the configuration requests through one manager in front
// of arraysim:
//
// 1. req_get_lun_port_all over a port table of 256 ports (9 pages of 30);
// 2. req_get_lun_hst_list over a host group of 4,096 LUNs (69 pages of 60).
//
// The floor of each, measured in the same run: the round trips of its frames
// (recorded on the way to the manager during an untimed call, with the
// command blocks the simulator took for each) sent bare, frame after frame,
// to processes that only echo: a local datagram of the frame's size there
// and of its reply's size back, and two device round trips per command
// block. Beside it, the same frames sent again through the same channel to
// the manager, which leaves out only the building of the requests and the
// copying of their pages into the list. Each run alternates the call, its
// floor and the frames through the manager 20 times (the machine's load
// falls on all alike) and takes the median of each; five runs, min, median
// and max of the times and their ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchutil.h"
#include "framebench.h"
#include "portsite.h"
#include "manager/klivmc.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr int PORTS = 256, LUNS = 4096, HG_PORT = 1, HG = 1, ROUNDS = 20;

// 256 Fibre ports; host group 1 of port 1 (CL1-B) with 4,096 LUNs on LDEVs
// 0x1000 and on; the command device on port 0.
std::string scenario() {
    std::string s = "array 64015\nldev 0x1ff cmddev\nlun 0x1ff 0 15 7\n";
    char b[96];
    for (int p = 0; p < PORTS; p++) {
        snprintf(b, sizeof b, "port %d type=2\n", p);
        s += b;
    }
    snprintf(b, sizeof b, "hgrp %d %d bench-luns\n", HG_PORT, HG);
    s += b;
    for (int i = 0; i < LUNS; i++) {
        snprintf(b, sizeof b, "ldev %d\nlun %d %d 0 %d hg=%d\n", 0x1000 + i, 0x1000 + i, HG_PORT, i, HG);
        s += b;
    }
    return s;
}



// One call of f on a fresh command block: ns, -1 when it failed or left
// fewer entries than expected.
double call(int (*f)(cfg_cmdblk_t *, const char *), ppcfgreq_t *r, int expect) {
    cfg_cmdblk_t cb;
    memset(&cb, 0, sizeof cb);
    cb.req = r;
    auto t0 = clk::now();
    int rc = f(&cb, "cfgreq_bench");
    double ns = bench::ns_since(t0);
    bool ok = rc == 0 && cb.count >= expect && (cb.port_list || cb.lun_list);
    free(cb.port_list);
    free(cb.lun_list);
    return ok ? ns : -1;
}

struct Read {
    const char *name;
    int (*f)(cfg_cmdblk_t *, const char *);
    int expect;
    bench::FramedSeries m;
};

}  // namespace

int bench_main() {
    bench::PortSite site;
    if (!site.start(scenario())) return 1;
    bench::frame_sim() = &site.in->sim();
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return 1;
    }
    dg_set_hooks(log_discard, log_discard);

    ppcfgreq_t r;
    memset(&r, 0, sizeof r);
    r.unit_id = 0;
    r.vserial = -1;
    r.port = HG_PORT;
    r.hgrp_id = HG;
    r.max_lun = LUNS;
    Read reads[] = {{"req_get_lun_port_all", req_get_lun_port_all, PORTS, {}},
                    {"req_get_lun_hst_list", req_get_lun_hst_list, LUNS, {}}};
    for (Read &rd : reads)
        if (!bench::record_frames(rd.name, [&] { return call(rd.f, &r, rd.expect); }, rd.m)) return 1;
    for (int run = 0; run < 5; run++)
        for (Read &rd : reads)
            if (!bench::measure_framed(rd.name, run, ROUNDS, [&] { return call(rd.f, &r, rd.expect); }, rd.m))
                return 1;
    cm_close();
    printf("5 runs, each the median of %d calls; floor: the frames' round trips sent bare to processes that only "
           "echo\n", ROUNDS);
    for (Read &rd : reads)
        bench::print_framed(std::string(rd.name) + " over " + std::to_string(rd.expect) +
                                (rd.f == req_get_lun_port_all ? " ports" : " LUNs"),
                            rd.m);
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
