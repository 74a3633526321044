// arrcfg's snapshot and quorum views over many objects, through one manager
// in front of arraysim:
//
// 1. the pairs of one snapshot group (-a qry -o snap -pname) of 512 pairs:
//    the group lookup, then 64 pages of eight entries (65 exchanges);
// 2. every quorum disk (-a qry -o qrm) of a unit that reports none: 32
//    GET_QUORUM reads, two of them defined.
//
// The floor of each, measured in the same run: the frames the handler hands
// to the manager, recorded on their way during an untimed call, sent bare to
// processes that only echo, frame after frame (bench::BareFrames): a local
// datagram of the frame's size there and of its reply's size back, and two
// device round trips per command block the simulator took for it. Beside it,
// a comparison and not a floor: the same frames sent again through the same
// manager, so that the manager and the array do the same work and only the
// handler's own is left out. Each run alternates the call, its floor and the
// comparison 20 times and takes the median of each; five runs, min, median
// and max of the times and of their ratios, and the product's share: the call
// less the simulator's CPU per call, against the floor less its device
// echo's CPU. The rows are
// formatted with messages off.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/handlers/cfghandlers.h"
#include "handlerbench.h"

namespace {

constexpr int PAIRS = 512, ROUNDS = 20;

// 64015: group big of 512 pairs (LDEVs 0x100.. with MU# 0..3), two quorum disks.
std::string scenario() {
    std::string s = "array 64015\nlevels 27 14\nattr 0x00\nport 0 type=2\nldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n"
                    "snapgrp big\nquorum 1 ldev=0x1234 serial=200001 model=150 timeout=40\n"
                    "quorum 7 ldev=0x20 serial=300002 model=7\n";
    char b[160];
    for (int i = 0; i < PAIRS; i++) {
        snprintf(b, sizeof b, "snap %d %d big status=%d pool=1 split=1600000000\n", 0x100 + i / 4, i % 4,
                 i % 2 ? 2 : 4);
        s += b;
    }
    return s;
}

}  // namespace

int bench_main() {
    static ppcfgreq_t sr, qr;
    sr = bench::query_record(0, CFG_O_SNAP);
    sr.sel_form = 2;
    cfg_set(sr, pg1_name);
    strcpy(sr.name, "big");
    qr = bench::query_record(0, CFG_O_QRM);
    bench::HandlerStep steps[] = {
        {"-a qry -o snap -pname, 512 pairs in 64 pages (cfg_qry_snap)", cfg_qry_snap, &sr, {}},
        {"-a qry -o qrm, 32 quorum disk IDs (cfg_qry_qrm)", cfg_qry_qrm, &qr, {}}};
    return bench::run_handler_bench("snapqrm_bench", scenario(), steps, ROUNDS);
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
