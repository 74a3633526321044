// arrcfg's parity-group and drive views over large tables through one
// manager in front of arraysim:
//
// 1. the parity group list (-a qry -o rgrp, cfg_qry_rgrp_egrp) of an array
//    with 255 parity groups: the list (29 pages of nine groups), then a
//    read of each group's areas (284 exchanges);
// 2. the drive table (-a qry -o drive, cfg_qry_drive) of 1,100 drives:
//    100 pages of 11 drives, each page sending back the cursor of the one
//    before.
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
// echo's CPU. The rows are
// formatted with messages off.
#include <cstdio>
#include <string>

#include "config/handlers/cfghandlers.h"
#include "handlerbench.h"

namespace {

constexpr int GROUPS = 255, DRIVES = 1100, SLOTS = 24, ROUNDS = 10;

// 64015 holds the instance's command device, 255 parity groups (1-1 ..
// 16-15, each with one LDEV at its start) and 1,100 drives in boxes of 24
// slots, one in four of the first 1,020 a member of a group (one a group).
std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nattr 0x00\nmixport 1\nport 0 type=2\n"
                    "port 16 type=2\nldev 0x1ff cmddev\nlun 0x1ff 16 0 0\n";
    char b[160];
    for (int i = 0; i < GROUPS; i++) {
        const int g = i / 16 + 1, sg = i % 16 + 1;
        snprintf(b, sizeof b,
                 "pgrp %d-%d blocks=8388608 raid=5 layout=3 drive=EMU-DRV emu=EMU-V\nldev %d blocks=2097152\n"
                 "ldevattr %d src=pgrp:%d-%d start=0\n",
                 g, sg, 0x400 + i, 0x400 + i, g, sg);
        s += b;
    }
    for (int i = 0; i < DRIVES; i++) {
        const int g = i / 4;
        if (i % 4 == 0 && g < GROUPS) snprintf(b, sizeof b, "drive %d-%d pgrp=%d-%d\n", i / SLOTS, i % SLOTS, g / 16 + 1, g % 16 + 1);
        else snprintf(b, sizeof b, "drive %d-%d\n", i / SLOTS, i % SLOTS);
        s += b;
    }
    return s;
}

}  // namespace

int bench_main() {
    static ppcfgreq_t rg = bench::query_record(0, CFG_O_RGRP), dr = bench::query_record(0, CFG_O_DRIVE);
    bench::HandlerStep steps[] = {
        {"-a qry -o rgrp, 255 parity groups (cfg_qry_rgrp_egrp)", cfg_qry_rgrp_egrp, &rg, {}},
        {"-a qry -o drive, 1,100 drives in 100 pages (cfg_qry_drive)", cfg_qry_drive, &dr, {}}};
    return bench::run_handler_bench("drives_bench", scenario(), steps, ROUNDS);
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
