// arrcfg's validation over many targets: "arrcfg -c noexe -a del -o ldev
// -gldevlist ldev -pname defldev" over 1,000 defined LDEVs, from its start to
// its exit, against a bare client process doing the exchanges such a run
// cannot do without: the attach, the debug control, the pages of the LDEV
// list and one unit status per target (this program started again as
// "bare"). The array blocks of each are counted once, at the simulator,
// before the timed runs. Five runs of
// `per` alternating starts each; min, median and max of the medians and of
// their ratios.
//
//   cfgrules_bench [starts per run]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchutil.h"
#include "config/dispatch/cfglook.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/dbgpkg.h"
#include "portsite.h"
#include "spawnutil.h"

namespace {

constexpr int LDEVS = 1000;
constexpr int LIST_DEFINED = 13;   // the LDEV list kind of -pname defldev

// concat: also the LDEV_MAP read per target that the concatenated-volume
// check of a changing command makes.
int bare_client(bool concat) {
    if (cm_open_nosig() != 0) return 2;
    if (dg_init_cmd() != 0) return 3;
    ppcfgreq_t r{};
    r.unit_id = 0;
    r.vserial = -1;
    evt_unitinfo_t ui{};
    if (cm_evt_statdv(0, 0, -1, &ui) < 0) return 4;
    cfg_devlist_ent_t *list = get_group_device_list("arrcfg", 0, CFG_GRP_LDEVLIST, LIST_DEFINED, "defldev", &r);
    if (!list) return 5;
    int n = 0;
    for (const cfg_devlist_ent_t *e = next_group_device(list, CFG_GRP_LDEVLIST, nullptr); e;
         e = next_group_device(list, CFG_GRP_LDEVLIST, e)) {
        if (cm_evt_statdv(0, 0, -1, &ui) < 0) return 6;
        r.ldev_list[0] = uint16_t(group_device_ldev(list, 0, e));
        r.ldev_count = 1;
        if (concat && expand_concat_ldevs("arrcfg", &r) != 0) return 8;
        n++;
    }
    free_group_device_list(list);
    cm_close();
    return n == LDEVS + 1 ? 0 : 7;   // and the command device
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "bare") == 0) return bare_client(false);
    if (argc > 1 && strcmp(argv[1], "bare-concat") == 0) return bare_client(true);
    const int per = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    std::string scn = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nattr 0x00\nport 0 type=2\n"
                      "ldev 0x1ff cmddev\nlun 0x1ff 0 15 7\nldevs 4096 " + std::to_string(LDEVS) + "\n";
    bench::PortSite site;
    if (!site.start(scn, {{"KLIVMCAPLUNM", "1"}})) return 1;
    const std::vector<std::string> cmd{e2e::bin("bin/arrcfg"), "-nowarning", "-c", "noexe", "-a", "del", "-o",
                                       "ldev", "-gldevlist", "ldev", "-pname", "defldev"};
    std::vector<std::string> bare{argv[0], "bare"};
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) bare[0] = std::string(self, size_t(n));
    std::vector<std::string> bare_concat{bare[0], "bare-concat"};

    // The array blocks of each, counted once.
    auto blocks = [&] { return site.in->sim().log("blk serial=64015").size(); };
    size_t b0 = blocks();
    if (bench::spawn_us(cmd, site.env) < 0) return 1;
    size_t b1 = blocks();
    if (bench::spawn_us(bare, site.env) < 0) return 1;
    size_t b2 = blocks();
    if (bench::spawn_us(bare_concat, site.env) < 0) return 1;
    size_t b3 = blocks();
    printf("array blocks: arrcfg %zu, bare client %zu, with the LDEV_MAP reads %zu (%d LDEVs)\n", b1 - b0, b2 - b1,
           b3 - b2, LDEVS);

    std::vector<double> a, b, c, ratio, ratio_concat;
    for (int run = 0; run < 5; run++) {
        std::vector<double> x, y, z;
        for (int i = 0; i < per; i++) {
            x.push_back(bench::spawn_us(cmd, site.env) / 1000.0);
            y.push_back(bench::spawn_us(bare, site.env) / 1000.0);
            z.push_back(bench::spawn_us(bare_concat, site.env) / 1000.0);
        }
        a.push_back(median_of(x));
        b.push_back(median_of(y));
        c.push_back(median_of(z));
        ratio.push_back(a.back() / b.back());
        ratio_concat.push_back(a.back() / c.back());
    }
    bench::report_series("arrcfg -c noexe -a del -o ldev -gldevlist ldev", a, "ms");
    bench::report_series("bare client: list pages and one unit status per target", b, "ms");
    bench::report_series("bare client with one LDEV_MAP read per target", c, "ms");
    bench::report_series("ratio arrcfg / bare client", ratio, "");
    bench::report_series("ratio arrcfg / bare client with the LDEV_MAP reads", ratio_concat, "");
    return 0;
}
