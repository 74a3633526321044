// Two figures of arrcfg, five runs each (min, median, max of the ratios):
//
// 1. arrcfg -a qry -o user_system_opt from its start to its exit, against a
//    bare client process doing the exchanges such a run cannot do without:
//    the attach to the instance, the debug control, the unit status and the
//    one option read (this program started again as "bare"). Both are
//    started the same way, one after the other, `runs` times per series.
// 2. The context table of 16 units (2,093,120 bytes) loaded from its file and
//    saved back, against a plain read of the same bytes and a write of them
//    to durable storage (fsync), as the save does.
//
//   arrcfg_bench [starts per series]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cmdline/ctxtbl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "mgrinst.h"
#include "platform/dbgpkg.h"
#include "requests/sysreq.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

// The bare client: the exchanges of one arrcfg query, nothing else.
int bare_client() {
    if (cm_open_nosig() != 0) return 2;
    if (dg_init_cmd() != 0) return 3;
    evt_unitinfo_t ui{};
    if (cm_evt_statdv(0, 0, -1, &ui) < 0) return 4;
    ppcfgreq_t r{};
    r.unit_id = 0;
    r.vserial = -1;
    cfg_cmdblk_t cb{};
    cb.req = &r;
    if (req_get_cli_param_get_user_som(&cb, "arrcfg") != 0) return 5;
    cm_close();
    return 0;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%-58s min %7.3f  median %7.3f  max %7.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

// Five runs of `per` alternating measurements of a and of its floor b: the
// medians of each run, and their ratios.
struct Runs {
    std::vector<double> a, b, ratio;
};
template <class A, class B>
Runs five_runs(int per, A a, B b) {
    Runs r;
    for (int run = 0; run < 5; run++) {
        std::vector<double> x, y;
        for (int i = 0; i < per; i++) {
            x.push_back(a());
            y.push_back(b());
        }
        r.a.push_back(median_of(x));
        r.b.push_back(median_of(y));
        r.ratio.push_back(r.a.back() / r.b.back());
    }
    return r;
}

std::vector<uint8_t> g_buf;

double ctx_cycle(const std::string &path) {
    auto t0 = clk::now();
    ctx_tbl_t c{nullptr, 0, 0, {0}, -1, 0, 0, 0};
    if (get_ctxtbl(&c, 16, path.c_str()) != 0 || put_ctxtbl(&c) != 0) {
        fprintf(stderr, "context table failed\n");
        exit(1);
    }
    free(c.tbl);
    return ms_since(t0);
}

double plain_cycle(const std::string &path) {
    auto t0 = clk::now();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, g_buf.data(), g_buf.size()) != (ssize_t)g_buf.size()) exit(1);
    close(fd);
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || write(fd, g_buf.data(), g_buf.size()) != (ssize_t)g_buf.size() || fsync(fd) != 0) exit(1);
    close(fd);
    return ms_since(t0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "bare") == 0) return bare_client();
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    mgrtest::Inst in("-", false, "tests/fixtures/cfgshell/arrays.scn");
    in.root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(mgrtest::free_udp_port()) +
                                           " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
    if (in.start({"0"}).status != 0) {
        fprintf(stderr, "the manager did not start:\n%s\n", in.startup_log().c_str());
        return 1;
    }
    std::vector<std::string> env;
    for (auto &[k, v] : in.env()) env.push_back(k + "=" + v);
    env.push_back("KLIVMINST=0");
    const std::vector<std::string> cmd{e2e::bin("bin/arrcfg"), "-a", "qry", "-o", "user_system_opt"};
    std::vector<std::string> bare{argv[0], "bare"};
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) bare[0] = std::string(self, size_t(n));

    Runs c = five_runs(starts, [&] { return bench::spawn_us(cmd, env) / 1000.0; },
                       [&] { return bench::spawn_us(bare, env) / 1000.0; });
    report("arrcfg -a qry -o user_system_opt (ms, median of a series)", c.a);
    report("bare client: attach, debug control, status, read (ms)", c.b);
    report("ratio arrcfg / bare client", c.ratio);

    const std::string file = in.root().file("ctx16.dat");
    g_buf.assign(size_t(16) * CTX_UNIT_SIZE, 0);
    ctx_cycle(file);   // the file, full size
    Runs t = five_runs(20, [&] { return ctx_cycle(file); }, [&] { return plain_cycle(file); });
    report("context table of 16 units, load and save (ms)", t.a);
    report("plain read and durable write of 2,093,120 bytes (ms)", t.b);
    report("ratio context table / plain", t.ratio);
    return 0;
}
