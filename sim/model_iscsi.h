// The iSCSI initiator side of the simulated arrays' ports (feature_iscsi.cpp):
// how long a ping, a discovery or a login test takes to be taken and to run
// on the simulated clock, the operations running, and the handles GET_HDL
// gave out for targets not registered yet. The portals a port reaches, the
// registered targets and the initiator CHAP settings are object kinds
// (iscsi-portal, etar, inichap).
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct IscsiOp {
    int kind = 0;          // 0 ping, 1 discovery, 2 login test
    int port = 0;
    std::string addr;      // the address as text
    std::string name;      // the login test's target
    int64_t ends_ms = 0;   // -1 never
};
struct IscsiTargetKey {
    int port = 0;
    std::string addr, name;
    int tcp = 3260, vport = -1;
};
struct IscsiArray {
    int64_t start_ms = 0, run_ms = 2000;   // -1: never taken, never done ("iscsi-time")
    std::map<int, int64_t> asked_since;    // kind -> when the first start not yet taken came
    std::map<uint32_t, IscsiOp> ops;       // handle -> operation
    std::map<uint32_t, IscsiTargetKey> handles;   // GET_HDL's handles
    uint32_t next_handle = 0x100;
};

}  // namespace sim
