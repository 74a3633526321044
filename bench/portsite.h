// One manager instance (instance 0 on array 64015, group G on CL1-A 0 0) in
// front of arraysim loaded with a benchmark's own scenario: the host-side
// benchmarks' site. The benchmark process takes the instance's environment,
// and env holds it for the programs it starts.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "mgrinst.h"

namespace bench {

struct PortSite {
    e2e::TempRoot scn;
    std::unique_ptr<mgrtest::Inst> in;
    std::vector<std::string> env;   // "name=value" of instance 0

    // False (after a line on standard error) when the simulator or the manager did not start.
    bool start(const std::string &scenario, const e2e::Env &more = {}) {
        scn.write("site.scn", scenario);
        int port = free_udp_port();
        std::string conf = "KLIVM_MON\n127.0.0.1 " + std::to_string(port) +
                           " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\nG dev1 CL1-A 0 0\nKLIVM_INST\n"
                           "G 127.0.0.1 " + std::to_string(port + 1) + "\n";
        in = std::make_unique<mgrtest::Inst>(conf, true, "tests/fixtures/two-arrays.scn", nullptr);
        if (in->sim().ctl("load " + scn.file("site.scn")).status != 0 || in->start({"0"}, more).status != 0) {
            fprintf(stderr, "the simulator or the manager did not start\n");
            return false;
        }
        for (auto &[k, v] : in->env({{"KLIVMINST", "0"}})) {
            env.push_back(k + "=" + v);
            setenv(k.c_str(), v.c_str(), 1);
        }
        return true;
    }
};

}  // namespace bench
