// arrcfg's resource-group list and QoS-group list over large tables through
// one manager in front of arraysim:
//
// 1. the resource-group list (-a qry -o rsgrp, cfg_qry_rsgrp) of an array
//    with 1,023 resource groups: the pages of the name list, then the lock
//    state of each group (244/2);
// 2. the QoS-group settings (-a qry -o qos_grp, cfg_qry_qos_grp) of 4,096
//    QoS groups: the LDEV map of the gate, then the pages of six groups.
//
// The floor of each, measured in the same run: the frames the handler hands
// to the manager, recorded on their way during an untimed call, sent bare to
// processes that only echo, frame after frame (bench::BareFrames): a local
// datagram of the frame's size there and of its reply's size back, and two
// device round trips per command block the simulator took for it. Beside it,
// a comparison and not a floor: the same frames sent again through the same
// manager, so that the manager and the array do the same work and only the
// handler's own is left out. Each run alternates the call, its floor and the
// comparison 10 times and takes the median of each; five runs, min, median
// and max of the times and of their ratios, and the product's share: the call
// less the simulator's CPU per call, against the floor less its device
// echo's CPU.
#include <cstdio>
#include <string>

#include "config/handlers/cfghandlers.h"
#include "handlerbench.h"

namespace {

constexpr int RSGROUPS = 1022, QOS_GROUPS = 4096, ROUNDS = 10;   // and meta_resource: 1,023

// 64015 holds the instance's command device, 1,022 resource groups besides
// its own group 0, and 4,096 QoS groups (LDEV 0 tells that it offers them).
std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nmixport 1\nport 0 type=2\nport 16 type=2\n"
                    "ldev 0x1ff cmddev\nlun 0x1ff 16 0 0\nldev 0 blocks=2097152 emu=EMU-OPEN-V\n";
    char b[96];
    for (int i = 1; i <= RSGROUPS; i++) {
        snprintf(b, sizeof b, "rsgrp %d resource-group-%d\n", i, i);
        s += b;
    }
    s += "ldevmap 0 469=10\n";
    for (int i = 0; i < QOS_GROUPS; i++) {
        snprintf(b, sizeof b, "qos grp:%d upper_target_io=%d response_priority=%d\n", i, 100 + i, i % 16);
        s += b;
    }
    return s;
}

}  // namespace

int bench_main() {
    static ppcfgreq_t rsg = bench::query_record(0, CFG_O_RSGRP), qos = bench::query_record(0, CFG_O_QOS_GRP);
    bench::HandlerStep steps[] = {{"-a qry -o rsgrp, 1,023 resource groups (cfg_qry_rsgrp)", cfg_qry_rsgrp, &rsg, {}},
                                  {"-a qry -o qos_grp, 4,096 QoS groups (cfg_qry_qos_grp)", cfg_qry_qos_grp, &qos, {}}};
    return bench::run_handler_bench("cfggroups_bench", scenario(), steps, ROUNDS);
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
