// arrcfg's subsystem list and server list over large tables through one
// manager in front of arraysim:
//
// 1. the NVM subsystem list (-a qry -o nvm_subsystem, cfg_qry_nvm_subsystem)
//    of an array with 2,048 subsystems: the list of defined IDs, then one
//    read of each subsystem;
// 2. the server list (-a qry -o server, cfg_qry_server) of 255 servers: the
//    bitmap of the entries in use, then one read of each by its index.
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

namespace {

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

}  // namespace

int bench_main() {
    static ppcfgreq_t nvm = bench::query_record(0, CFG_O_NVM_SUBSYSTEM), srv = bench::query_record(0, CFG_O_SERVER);
    bench::HandlerStep steps[] = {
        {"-a qry -o nvm_subsystem, 2,048 subsystems (cfg_qry_nvm_subsystem)", cfg_qry_nvm_subsystem, &nvm, {}},
        {"-a qry -o server, 255 servers (cfg_qry_server)", cfg_qry_server, &srv, {}}};
    return bench::run_handler_bench("cfgnvm_bench", scenario(), steps, ROUNDS);
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
