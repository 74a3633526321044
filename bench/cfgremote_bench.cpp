// arrcfg's views of external storage and external iSCSI targets over large
// tables through one manager in front of arraysim:
//
// 1. the LUNs behind one external target port (-a qry -o lun -pport CL1-E
//    -pwwn ..., cfg_qry_lun_elun) of 3,000 LUNs: 1,000 discovery pages of
//    three LUNs, each asked with the continuation key of the one before;
// 2. the registered external iSCSI targets (-a qry -o etar,
//    cfg_qry_etar) of 300 targets: the name page and the CHAP page of each.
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
#include <cstring>
#include <string>

#include "config/handlers/cfghandlers.h"
#include "handlerbench.h"

namespace {

constexpr int LUNS = 3000, TARGETS = 300, ROUNDS = 10;
constexpr int PORT_ELUN = 4, PORT_ISCSI = 52;   // CL1-E, CL4-E

// 64015 holds the instance's command device, an external port that sees one
// target port with 3,000 LUNs, and an iSCSI port with 300 registered targets.
std::string scenario() {
    std::string s = "array 64015\nfamily 01\ngen 5\nlevels 27 14\nmixport 1\nport 0 type=2\nport 4 type=2 attr=elun\n"
                    "port 16 type=2\nport 52 type=4\nldev 0x1ff cmddev\nlun 0x1ff 16 0 0\n"
                    "extport 4 500005e000005301 luns=3000 blocks=2097152\n";
    char b[128];
    for (int i = 0; i < TARGETS; i++) {
        snprintf(b, sizeof b, "etar 52 192.0.%d.%d iqn.2024-01.example:target-%d auth=2 dir=2 chap=user%d handle=%d\n",
                 i / 250, i % 250 + 1, i, i, i + 1);
        s += b;
    }
    return s;
}

}  // namespace

int bench_main() {
    static ppcfgreq_t lun = bench::query_record(0, CFG_O_LUN), etar = bench::query_record(0, CFG_O_ETAR);
    lun.port = PORT_ELUN;
    cfg_set(lun, pg1_port);
    cfg_set(lun, pg1_wwn);
    const uint8_t wwn[8] = {0x50, 0x00, 0x05, 0xe0, 0x00, 0x00, 0x53, 0x01};
    memcpy(lun.wwn, wwn, sizeof wwn);
    etar.cmd_code = CFG_CC_QRY_ETAR_TARGETS;
    etar.port = PORT_ISCSI;
    bench::HandlerStep steps[] = {
        {"-a qry -o lun -pport CL1-E -pwwn, 3,000 external LUNs (cfg_qry_lun_elun)", cfg_qry_lun_elun, &lun, {}},
        {"-a qry -o etar, 300 external iSCSI targets (cfg_qry_etar)", cfg_qry_etar, &etar, {}}};
    return bench::run_handler_bench("cfgremote_bench", scenario(), steps, ROUNDS);
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
