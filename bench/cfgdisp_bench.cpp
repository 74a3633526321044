// arrcfg's lookups and handlers over large objects through one manager in
// front of arraysim:
//
// 1. find_free_lun on a host group of 4,095 LUNs (LUNs 0..4094: the free one
//    is the last, every page read);
// 2. the APN table handler (-a qry -o apn) over 4,096 entries (137 pages of
//    30), its rows written with messages off.
//
// The floor of each, measured in the same run: the round trips of its frames
// (recorded on the way to the manager during an untimed call, with the
// command blocks the simulator took for each) sent bare to processes that
// only echo, frame after frame: a local datagram each way and two device
// round trips per command block. Beside it, the same frames sent again
// through the same channel to the manager. Each run alternates the call, its
// floor and the frames through the manager 20 times and takes the median of
// each; five runs, min, median and max of the times and their ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchutil.h"
#include "framebench.h"
#include "config/base/cfglook.h"
#include "config/handlers/cfghandlers.h"
#include "driver/ctlmain.h"
#include "manager/klivmc.h"
#include "platform/klivdg.h"
#include "portsite.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr int LUNS = 4095, APNS = 4096, HG_PORT = 1, HG = 1, ROUNDS = 20;

// Port 1 (CL1-B) with host group 1 of 4,095 LUNs on LDEVs 0x1000 and on, and
// an APN table of 4,096 entries; the command device on port 0.
std::string scenario() {
    std::string s = "array 64015\nldev 0x1ff cmddev\nlun 0x1ff 0 15 7\nport 0 type=2\nport 1 type=2\n";
    char b[96];
    snprintf(b, sizeof b, "hgrp %d %d bench-luns\n", HG_PORT, HG);
    s += b;
    for (int i = 0; i < LUNS; i++) {
        snprintf(b, sizeof b, "ldev %d\nlun %d %d 0 %d hg=%d\n", 0x1000 + i, 0x1000 + i, HG_PORT, i, HG);
        s += b;
    }
    for (int i = 0; i < APNS; i++) {
        snprintf(b, sizeof b, "apn %d %d wwn=50060e80%08x\n", i, 0x1000 + i, i);
        s += b;
    }
    return s;
}



struct Step {
    const char *name;
    int (*f)(const char *, ppcfgreq_t *);
    int expect;
    bench::FramedSeries m;
};

// One call: ns, -1 when it did not give what it should.
double call(Step &s, ppcfgreq_t *r) {
    auto t0 = clk::now();
    int rc = s.f("cfgdisp_bench", r);
    double ns = bench::ns_since(t0);
    return rc == s.expect ? ns : -1;
}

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
    ctl_verbose() = 0;

    ppcfgreq_t r;
    memset(&r, 0, sizeof r);
    r.unit_id = 0;
    r.vserial = -1;
    r.port = HG_PORT;
    r.hgrp_id = HG;
    r.max_lun = 4096;
    r.action = CFG_A_QRY;
    Step steps[] = {{"find_free_lun", find_free_lun, LUNS, {}},
                    {"-a qry -o apn (cfg_qry_apn)", cfg_qry_apn, 0, {}}};
    for (Step &s : steps)
        if (!bench::record_frames(s.name, [&] { return call(s, &r); }, s.m)) return 1;
    for (int run = 0; run < 5; run++)
        for (Step &s : steps)
            if (!bench::measure_framed(s.name, run, ROUNDS, [&] { return call(s, &r); }, s.m)) return 1;
    cm_close();
    printf("5 runs, each the median of %d calls; floor: the frames' round trips sent bare to processes that only "
           "echo\n", ROUNDS);
    for (Step &s : steps) bench::print_framed(s.name, s.m);
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
