// Two figures of arrcfg, five runs each (min, median, max of the ratios):
//
// 1. arrcfg -a qry -o user_system_opt from its start to its exit, against
//    what such a run cannot do without: the start and exit of a process
//    (/bin/true, started the same way) plus the query's messages and
//    command blocks sent bare, to separate processes that only echo, in the
//    query's order: the debug control and the unit status, one local
//    datagram of its size each way, then the option read's frames (one
//    L_CMD datagram each way per frame, recorded from the same read made in
//    this process), the command blocks the simulator counts for one arrcfg
//    run (two device round trips each) spread evenly over the status and
//    the frames. The attach sends no message. The command and its floor run
//    one after the other, `runs` times per series.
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
#include "platform/instenv.h"
#include "requests/sysreq.h"
#include "benchutil.h"
#include "manager/dgctl.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/hooks.h"
#include "spawnutil.h"

namespace {

using bench::clk;
using bench::ms_since;

// The query's messages and blocks sent bare (see above).
struct BareQuery {
    bench::DgramEcho local;
    bench::EchoProc device;
    std::vector<int> sizes;   // the messages in order, after the debug control
    std::vector<long> blocks; // the command blocks of each
    bool ok() const { return local.ok() && device.ok(); }
    void plan(size_t frames, long exchanges) {
        sizes.assign(1, RDEVT_SIZE);
        sizes.insert(sizes.end(), frames, LCMD_SIZE);
        blocks.assign(sizes.size(), 0);
        for (size_t j = 0; j < sizes.size(); j++)
            blocks[j] = (long)(((j + 1) * (size_t)exchanges) / sizes.size() - (j * (size_t)exchanges) / sizes.size());
    }
    bool trips() {
        if (!local.round_trip(DGCTL_MSG_SIZE)) return false;
        for (size_t j = 0; j < sizes.size(); j++) {
            if (!local.round_trip((size_t)sizes[j])) return false;
            for (long k = 0; k < blocks[j]; k++)
                if (!device.round_trip(bench::kWriteTrip) || !device.round_trip(bench::kReadTrip)) return false;
        }
        return true;
    }
};

// The option read's frames, made once from this process attached to
// instance 0; 0 when it failed.
size_t read_frames() {
    set_inst_no(0);
    if (cm_open_nosig() != 0) return 0;
    ppcfgreq_t r{};
    r.unit_id = 0;
    r.vserial = -1;
    cfg_cmdblk_t cb{};
    cb.req = &r;
    frame_set_sndrcv(bench::record_frame);
    const int rc = req_get_cli_param_get_user_som(&cb, "arrcfg");
    frame_set_sndrcv(nullptr);
    const size_t n = bench::kept_frames().size();
    bench::kept_frames().clear();
    cm_close();
    return rc == 0 ? n : 0;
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
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    const size_t frames = read_frames();
    in.sim().ctl("counters clear");
    if (bench::spawn(cmd, env) != 0) {
        fprintf(stderr, "arrcfg failed\n");
        return 1;
    }
    const long blocks = bench::sim_blocks(in);
    BareQuery q;
    if (frames == 0 || blocks < 0 || !q.ok()) {
        fprintf(stderr, "the floor's parts failed (%zu frames, %ld blocks)\n", frames, blocks);
        return 1;
    }
    q.plan(frames, blocks);
    const std::vector<std::string> bare{"/bin/true"};
    printf("arrcfg -a qry: debug control, unit status, %zu read frames; simulator: %ld command blocks\n", frames, blocks);

    Runs c = five_runs(starts, [&] { return bench::spawn_us(cmd, env) / 1000.0; },
                       [&] {
                           const double us = bench::spawn_us(bare, env);
                           auto t0 = clk::now();
                           if (!q.trips()) {
                               fprintf(stderr, "a bare round trip failed\n");
                               exit(1);
                           }
                           return us / 1000.0 + ms_since(t0);
                       });
    report("arrcfg -a qry -o user_system_opt (ms, median of a series)", c.a);
    report("floor: /bin/true + the query's messages and blocks bare (ms)", c.b);
    report("ratio arrcfg / floor", c.ratio);
    bench::Series cr;
    for (double v : c.ratio) cr.add(v);

    const std::string file = in.root().file("ctx16.dat");
    g_buf.assign(size_t(16) * CTX_UNIT_SIZE, 0);
    ctx_cycle(file);   // the file, full size
    Runs t = five_runs(20, [&] { return ctx_cycle(file); }, [&] { return plain_cycle(file); });
    report("context table of 16 units, load and save (ms)", t.a);
    report("plain read and durable write of 2,093,120 bytes (ms)", t.b);
    report("ratio context table / plain", t.ratio);
    bench::print_ratio("arrcfg -a qry / /bin/true and its messages bare", cr);
    bench::Series tr;
    for (double v : t.ratio) tr.add(v);
    bench::print_ratio("context table of 16 units / plain read and durable write", tr);
    return 0;
}
