// arrcfg's subsystem list and server list over large tables through one
// manager in front of arraysim:
//
// 1. the NVM subsystem list (-a qry -o nvm_subsystem, cfg_qry_nvm_subsystem)
//    of an array with 2,048 subsystems: the list of defined IDs, then one
//    read of each subsystem;
// 2. the server list (-a qry -o server, cfg_qry_server) of 255 servers: the
//    bitmap of the entries in use, then one read of each by its index.
//
// The floor of each, measured in the same run: the same frames, recorded on
// the way to the manager during an untimed call and sent bare through the
// same channel (the same L_CMD exchanges, the manager and the array doing
// the same work). Each run alternates the call and its floor 10 times and
// takes the median of each; five runs, min, median and max of the times and
// of their ratios.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchutil.h"
#include "config/handlers/cfghandlers.h"
#include "driver/ctlmain.h"
#include "framebench.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "mgrinst.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "requests/cfgreq.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr int SUBSYSTEMS = 2048, SERVERS = 255, ROUNDS = 10;

// 64015 holds the instance's command device, 2,048 NVM subsystems (IDs 0 ..
// 2047) and 255 servers whose IDs do not follow their indexes.
std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nmixport 1\nport 0 type=2\nport 16 type=2\n"
                    "ldev 0x1ff cmddev\nlun 0x1ff 16 0 0\n";
    char b[96];
    for (int i = 0; i < SUBSYSTEMS; i++) {
        snprintf(b, sizeof b, "nvm %d name=subsystem-%d hmd=%d hmo=%d ports=0\n", i, i, i % 16, i % 256);
        s += b;
    }
    for (int i = 0; i < SERVERS; i++) {
        snprintf(b, sizeof b, "server %d %d server-%d\n", i, (i * 37) % 1000, i);
        s += b;
    }
    return s;
}

struct Step {
    const char *name;
    int (*f)(const char *, ppcfgreq_t *);
    ppcfgreq_t *r;
    bench::FramedSeries m;
};

double call(Step &s) {
    auto t0 = clk::now();
    int rc = s.f("cfgnvm_bench", s.r);
    double ns = bench::ns_since(t0);
    return rc == 0 ? ns : -1;
}

}  // namespace

int main() {
    e2e::TempRoot scn;
    scn.write("site.scn", scenario());
    const std::string conf = "KLIVM_MON\n127.0.0.1 " + std::to_string(mgrtest::free_udp_port()) +
                             " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n";
    auto in = std::make_unique<mgrtest::Inst>(conf, false, "tests/fixtures/two-arrays.scn", nullptr);
    if (in->sim().ctl("load " + scn.file("site.scn")).status != 0 || in->start({"0"}).status != 0) {
        fprintf(stderr, "the simulator or the manager did not start\n");
        return 1;
    }
    for (auto &[k, v] : in->env({{"KLIVMINST", "0"}})) setenv(k.c_str(), v.c_str(), 1);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return 1;
    }
    dg_set_hooks(log_discard, log_discard);
    ctl_verbose() = 0;
    if (dg_init_cmd() != 0) {
        fprintf(stderr, "no debug control from instance 0\n");
        return 1;
    }
    static ppcfgreq_t nvm, srv;
    nvm = ppcfgreq_t{};
    nvm.vserial = -1;
    nvm.unit_id = 0;
    nvm.action = CFG_A_QRY;
    nvm.object = CFG_O_NVM_SUBSYSTEM;
    nvm.cmd_code = CFG_A_QRY * 4096 + CFG_O_NVM_SUBSYSTEM * 16;
    srv = nvm;
    srv.object = CFG_O_SERVER;
    srv.cmd_code = CFG_A_QRY * 4096 + CFG_O_SERVER * 16;

    Step steps[] = {{"-a qry -o nvm_subsystem, 2,048 subsystems (cfg_qry_nvm_subsystem)", cfg_qry_nvm_subsystem, &nvm, {}},
                    {"-a qry -o server, 255 servers (cfg_qry_server)", cfg_qry_server, &srv, {}}};
    for (Step &s : steps)
        if (!bench::record_frames(s.name, [&] { return call(s); }, s.m)) return 1;
    for (int run = 0; run < 5; run++)
        for (Step &s : steps)
            if (!bench::measure_framed(s.name, run, ROUNDS, [&] { return call(s); }, s.m)) return 1;
    dg_exit();
    cm_close();
    printf("5 runs, each the median of %d calls; floor: the same frames sent bare through the same manager\n", ROUNDS);
    for (Step &s : steps) {
        printf("%s (%zu exchanges a call)\n", s.name, s.m.frames.size());
        bench::print_line("one call", s.m.wall, "us");
        bench::print_line("floor", s.m.floor, "us");
        bench::print_ratio(s.name, s.m.ratio);
    }
    return 0;
}
