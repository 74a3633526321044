// The site of the benchmarks of arrcfg's handlers over large tables:
// arraysim loaded with a benchmark's own scenario and one manager instance on
// its arrays, this process attached to it as a command is (its channel, the
// debug control, messages off); the handlers' steps measured against their
// frames' round trips sent bare, and against the same frames through the
// same manager (framebench.h).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchutil.h"
#include "driver/ctlmain.h"
#include "framebench.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "mgrinst.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "requests/cfgreq.h"

namespace bench {

// Instance 0 on the command device of 64015 (and of 64016 with two_units)
// in front of arraysim with the scenario, and this process attached to it;
// null (after a line on standard error) when something did not start.
inline std::unique_ptr<mgrtest::Inst> handler_site(e2e::TempRoot &scn, const std::string &scenario, bool two_units) {
    scn.write("site.scn", scenario);
    const std::string conf = "KLIVM_MON\n127.0.0.1 " + std::to_string(mgrtest::free_udp_port()) +
                             " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n" +
                             (two_units ? "KLIVM_CMD\n/dev/sim/64016-02ff\n" : "");
    auto in = std::make_unique<mgrtest::Inst>(conf, false, "tests/fixtures/two-arrays.scn", nullptr);
    if (in->sim().ctl("load " + scn.file("site.scn")).status != 0 || in->start({"0"}).status != 0) {
        fprintf(stderr, "the simulator or the manager did not start\n");
        return nullptr;
    }
    for (auto &[k, v] : in->env({{"KLIVMINST", "0"}})) setenv(k.c_str(), v.c_str(), 1);
    frame_sim() = &in->sim();
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return nullptr;
    }
    dg_set_hooks(log_discard, log_discard);
    ctl_verbose() = 0;
    if (dg_init_cmd() != 0) {
        fprintf(stderr, "no debug control from instance 0\n");
        return nullptr;
    }
    return in;
}

// The record of a query of an object on a unit, as its command line makes it.
inline ppcfgreq_t query_record(int unit, int object) {
    ppcfgreq_t r{};
    r.vserial = -1;
    r.unit_id = unit;
    r.action = CFG_A_QRY;
    r.object = object;
    r.cmd_code = cfg_code(CFG_A_QRY, object);
    return r;
}

// The steps measured and reported (framebench.h) once this process
// detached from the manager: 0, or 1 when a call failed.
template <size_t N>
int run_handler_steps(const char *prog, HandlerStep (&steps)[N], int rounds) {
    if (!measure_handler_steps(prog, steps, N, rounds)) return 1;
    dg_exit();
    cm_close();
    print_handler_steps(steps, N, rounds);
    return 0;
}

// A whole benchmark on 64015 alone: the site on the scenario, then the steps
// measured and reported; 0, or 1 when something did not start or a call failed.
template <size_t N>
int run_handler_bench(const char *prog, const std::string &scenario, HandlerStep (&steps)[N], int rounds) {
    e2e::TempRoot scn;
    auto in = handler_site(scn, scenario, false);
    if (!in) return 1;
    return run_handler_steps(prog, steps, rounds);
}

}  // namespace bench
