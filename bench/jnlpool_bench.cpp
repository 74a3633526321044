// arrcfg's journal and pool views over many objects, through one manager in
// front of arraysim:
//
// 1. the journal option view (-a qry -o jnl -pkey opt) over 64 journals of
//    4 mirrors on a unit without a login: one read for the counts, then one
//    option read for every journal and mirror (257 exchanges);
// 2. the pool option view (-a qry -o pool -pkey opt) over 128 pools on a
//    unit that asks for a login, with the manager checking resource groups:
//    each pool's read and the map of its volume (256 exchanges).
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
#include <string>

#include "config/handlers/cfghandlers.h"
#include "handlerbench.h"
#include "requests/arrlogin.h"

namespace {

constexpr int JOURNALS = 64, MIRRORS = 4, POOLS = 128, ROUNDS = 20;

// 64015 (unit 0): 64 journals of four mirrors each; 64016 (unit 1, a login
// array): 128 pools, each on a volume of the user's resource group 0.
std::string scenario() {
    std::string s = "array 64015\nlevels 27 14\nmaxjnlg 64\nmaxkliv 4\nattr 0x00\nport 0 type=2\n"
                    "ldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n";
    char b[160];
    for (int j = 0; j < JOURNALS; j++) {
        snprintf(b, sizeof b, "journal %d status=1 ctg=%d dow=60 pbw=300 type=2 mus=1,1,1,1\n", j, j);
        s += b;
    }
    s += "array 64016\nlevels 27 14\nlimit2 128\nattr 0x50\nuser bench b3nch rsrc=0\nport 1 type=2\n"
         "ldev 0x2ff cmddev\nlun 0x2ff 1 0 0\n";
    for (int p = 0; p < POOLS; p++) {
        snprintf(b, sizeof b, "ldev %d\npool %d name=pool%03d usage=%d num=1 ldev=%d\n", 0x1000 + p, p, p, p % 100,
                 0x1000 + p);
        s += b;
    }
    return s;
}

}  // namespace

int bench_main() {
    e2e::TempRoot scn;
    auto in = bench::handler_site(scn, scenario(), true);
    if (!in) return 1;
    static ppcfgreq_t jr, pr;
    jr = bench::query_record(0, CFG_O_JNL);
    pr = jr;
    pr.unit_id = 1;
    if (cmddev_auth("jnlpool_bench", &pr.usr_authp, 0, cmc_unit_count(), "bench", "b3nch", 1, 0) < 0) {
        fprintf(stderr, "no login on unit 1\n");
        return 1;
    }
    bench::HandlerStep steps[] = {
        {"-a qry -o jnl -pkey opt, 64 journals x 4 mirrors (cfg_qry_jnl_pkey_opt)", cfg_qry_jnl_pkey_opt, &jr, {}},
        {"-a qry -o pool -pkey opt, 128 pools with their volumes' groups (cfg_qry_pool_pkey_opt)", cfg_qry_pool_pkey_opt,
         &pr, {}}};
    return bench::run_handler_steps("jnlpool_bench", steps, ROUNDS);
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
