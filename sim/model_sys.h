// What an array keeps of its NVM subsystems and of its system settings
// (features nvm and system): subsystems with their ports, namespaces, host
// NQNs and namespace paths; the user system options, description,
// prestaging, cache-residency and compression settings, the one-time
// password of the initialisations, and the servers. Kept in every Array of
// the model.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct NvmNamespace {
    int ldev = 0;
    std::string name;          // up to 32
};
struct NvmHostNqn {
    std::string nqn, nick;     // 223, 32
};
struct NvmSubsystem {
    std::string name;          // up to 32
    int rsgid = 0;
    uint8_t mode = 0;
    std::array<uint8_t, 32> hmo{};
    uint8_t sec = 2, t10 = 2;  // 1 enabled, 2 disabled
    std::set<int> ports;
    std::vector<NvmHostNqn> nqns;
    std::map<int, NvmNamespace> namespaces;     // NSID 1..65535
    std::set<std::pair<int, std::string>> paths; // (NSID, host NQN)
};
struct NvmArray {
    std::map<uint32_t, NvmSubsystem> subsystems;   // ID 0..2047
};

struct DcrExtent {
    uint8_t mode = 1;          // 1 bind, 2 priority
    uint8_t enabled = 1;       // 1 enabled, 2 disabled
    uint32_t start = 0, end = 0;
};
struct SimServer {
    int id = 0;
    std::string name;          // up to 229
    uint8_t if_type = 1;       // its host groups: the host groups that name it (model_ports.h)
};
struct SysArray {
    std::bitset<1024> som;
    std::string description;   // up to 256
    uint8_t prestaging = 3;    // 1 complete, 2 processing, 3 none, 4 error
    uint32_t dcr_total = 0, dcr_avail = 0, ext_total = 0, ext_avail = 0;
    uint8_t aclf = 1;          // 1 unavailable, 2 available
    std::map<int, std::vector<DcrExtent>> dcr;   // LDEV -> extents
    std::vector<int> inits;    // initialisations done (operation numbers)
    std::map<int, SimServer> servers;   // index 0..254 -> server
};

}  // namespace sim
