// arrcfg's LDEV table views through one manager in front of arraysim:
//
// 1. -pkey frnt over 64 LDEVs with one LUN path each
//    (cfg_qry_ldev_pkey_frnt_frntp once an LDEV, as the execute phase calls
//    it): an LDEV_MAP and a path read of each, 128 exchanges;
// 2. -pkey access_attribute of an LDEV group of n LDEVs (4,096 by default)
//    (cfg_qry_ldev_pkey_access_attribute): the four bitmaps of 18 pages
//    each, 72 exchanges, then a row of each member.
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
//
//   cfgldev_bench [group LDEVs]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/handlers/cfghandlers.h"
#include "handlerbench.h"

namespace {

constexpr int FRNT_LDEVS = 64, FRNT_FIRST = 0x100, GROUP_FIRST = 0x1000, GROUP_MAX = 0xFEFF - GROUP_FIRST, ROUNDS = 10;

// 64015 holds the instance's command device, 64 LDEVs with a path each and
// an LDEV group of n LDEVs (every fourth read-only); LDEV numbers up to
// 65279, so that a bitmap takes 18 pages.
std::string scenario(int n, const std::string &name) {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nmixport 1\nmaxldev 65280\nport 0 type=2\n"
                    "port 16 type=2\nldev 0x1ff cmddev\nlun 0x1ff 16 0 0\nhgrp 0 0 bench\n";
    char b[96];
    for (int i = 0; i < FRNT_LDEVS; i++) {
        snprintf(b, sizeof b, "ldev %d\nlun %d 0 0 %d hg=0\n", FRNT_FIRST + i, FRNT_FIRST + i, i + 1);
        s += b;
    }
    std::string grp = "ldevgrp " + name;
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "ldev %d\n", GROUP_FIRST + i);
        s += b;
        if (i % 4 == 0) {
            snprintf(b, sizeof b, "ldevattr %d access=2\n", GROUP_FIRST + i);
            s += b;
        }
        snprintf(b, sizeof b, " d%d:%d", i, GROUP_FIRST + i);
        grp += b;
        if (i % 256 == 255 || i == n - 1) {
            s += grp + "\n";
            grp = "ldevgrp " + name;
        }
    }
    return s;
}

// The frnt view over the 64 LDEVs, one call an LDEV.
int frnt_64(const char *prog, ppcfgreq_t *r) {
    r->rows_printed = 0;
    for (int i = 0; i < FRNT_LDEVS; i++) {
        r->ldev_list[0] = (uint16_t)(FRNT_FIRST + i);
        r->target_skipped = 0;
        if (int rc = cfg_qry_ldev_pkey_frnt_frntp(prog, r)) return rc;
    }
    return 0;
}

}  // namespace

int bench_main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 4096;
    if (n < 1 || n > GROUP_MAX) n = 4096;
    const std::string name = "G" + std::to_string(n);
    static ppcfgreq_t frnt = bench::query_record(0, CFG_O_LDEV), group = bench::query_record(0, CFG_O_LDEV);
    frnt.pkey = CFG_KEY_FRNT;
    frnt.ldev_count = 1;
    cfg_set(frnt, pg1_ldev);
    group.pkey = CFG_KEY_ACCESS_ATTRIBUTE;
    snprintf(group.name, sizeof group.name, "%s", name.c_str());
    cfg_set(group, pg1_name);
    const std::string view = "-pkey access_attribute, a group of " + std::to_string(n) +
                             " LDEVs (cfg_qry_ldev_pkey_access_attribute)";
    bench::HandlerStep steps[] = {
        {"-pkey frnt, 64 LDEVs with a path (cfg_qry_ldev_pkey_frnt_frntp)", frnt_64, &frnt, {}},
        {view.c_str(), cfg_qry_ldev_pkey_access_attribute, &group, {}}};
    return bench::run_handler_bench("cfgldev_bench", scenario(n, name), steps, ROUNDS);
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
