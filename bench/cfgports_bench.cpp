// arrcfg's LUN and host-group lists over large objects through one manager
// in front of arraysim, on a unit that requires a login (unit 1: the
// resource-group filter applies):
//
// 1. the LUN list (-a qry -o lun, cfg_qry_lun) of a host group of 1,024
//    LUNs and of one of 8,192: the host group's options, the LUN list's
//    pages, then one GETLDEV for every LUN; and the time per LUN of the
//    larger list against the smaller's (the list grows by its LUNs alone);
// 2. the host groups of a port (-a qry -o hgrp -pkey hgrp, cfg_qry_hgrp)
//    with 255 host groups: the name pages, then the host mode and options of
//    each.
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
#include "requests/arrlogin.h"
#include "spawnutil.h"

namespace {

constexpr int LUNS[2] = {1024, 8192}, HGRPS = 255, ROUNDS = 10;
constexpr int LUN_PORT = 0, LUN_HG[2] = {1, 2}, HG_PORT = 1;

// 64015 (unit 0) holds the instance's first command device; 64016 (unit 1)
// requires a login: alice holds resource groups 0 and 9. Its port 0 (CL1-A)
// has host groups 1 and 2 (group 9) of 1,024 and 8,192 LUNs, its port 1
// (CL1-B) 255 host groups (group 9); its command device is on port 16.
std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nmixport 1\nport 16 type=2\nldev 0x1ff cmddev\n"
                    "lun 0x1ff 16 0 0\n"
                    "array 64016\nfamily 01\ngen 5\nlevels 27 14\nattr 0x50\nmixport 1\nmaxlun 8192\n"
                    "user alice s3cret rsrc=0,9\nport 0 type=2\nport 1 type=2\nport 16 type=2\n"
                    "ldev 0x2ff cmddev\nlun 0x2ff 16 0 0\n";
    char b[96];
    for (int k = 0, ldev = 0x1000; k < 2; k++) {
        snprintf(b, sizeof b, "hgrp %d %d bench-luns-%d hmd=3 hmo=2,40 rsgid=9\n", LUN_PORT, LUN_HG[k], LUNS[k]);
        s += b;
        for (int i = 0; i < LUNS[k]; i++, ldev++) {
            snprintf(b, sizeof b, "ldev %d\nlun %d %d 0 %d hg=%d\n", ldev, ldev, LUN_PORT, i, LUN_HG[k]);
            s += b;
        }
    }
    for (int g = 0; g < HGRPS; g++) {
        snprintf(b, sizeof b, "hgrp %d %d group-%d hmd=%d rsgid=9\n", HG_PORT, g, g, g % 16);
        s += b;
    }
    return s;
}

}  // namespace

int bench_main() {
    e2e::TempRoot scn;
    auto in = bench::handler_site(scn, scenario(), true);
    if (!in) return 1;
    static ppcfgreq_t lun, big, hgrp;
    lun = bench::query_record(1, CFG_O_LUN);
    lun.max_lun = LUNS[1];
    lun.max_hgrp = 255;
    lun.action = CFG_A_QRY;
    lun.object = CFG_O_LUN;
    lun.cmd_code = CFG_CC_QRY_LUN;
    if (cmddev_auth("cfgports_bench", &lun.usr_authp, 0, cmc_unit_count(), "alice", "s3cret", 1, 0) < 0) {
        fprintf(stderr, "alice could not log in on unit 1\n");
        return 1;
    }
    hgrp = lun;
    lun.port = LUN_PORT;
    lun.hgrp_id = LUN_HG[0];
    cfg_set(lun, pg1_port);
    big = lun;
    big.hgrp_id = LUN_HG[1];
    hgrp.port = HG_PORT;
    hgrp.object = CFG_O_HGRP;
    hgrp.cmd_code = CFG_CC_QRY_HGRP_HGRP;
    hgrp.pkey = CFG_KEY_HGRP;
    cfg_set(hgrp, pg1_port);
    cfg_set(hgrp, pg1_key);

    bench::HandlerStep steps[] = {{"-a qry -o lun, 1,024 LUNs (cfg_qry_lun)", cfg_qry_lun, &lun, {}},
                                  {"-a qry -o lun, 8,192 LUNs (cfg_qry_lun)", cfg_qry_lun, &big, {}},
                                  {"-a qry -o hgrp -pkey hgrp, 255 (cfg_qry_hgrp)", cfg_qry_hgrp, &hgrp, {}}};
    if (int rc = bench::run_handler_steps("cfgports_bench", steps, ROUNDS)) return rc;
    // The time per LUN of the larger list against the smaller's, run by run.
    bench::Series per_lun;
    for (size_t i = 0; i < steps[0].m.wall.v.size(); i++)
        per_lun.add((steps[1].m.wall.v[i] / LUNS[1]) / (steps[0].m.wall.v[i] / LUNS[0]));
    bench::print_line("LUN list per LUN, 1,024 LUNs", bench::Series{[&] {
                          std::vector<double> v;
                          for (double x : steps[0].m.wall.v) v.push_back(x / LUNS[0]);
                          return v;
                      }()},
                      "us");
    bench::print_ratio("LUN list per LUN, 8,192 / 1,024 LUNs", per_lun);
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
