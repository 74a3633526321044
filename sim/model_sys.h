// What an array keeps of its system settings (feature system): the user
// system options, description, prestaging, cache-residency and compression
// settings and the initialisations done. Kept in every Array of the model;
// the NVM subsystems and the servers are objects of the table (objtable.h).
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct DcrExtent {
    uint8_t mode = 1;          // 1 bind, 2 priority
    uint8_t enabled = 1;       // 1 enabled, 2 disabled
    uint32_t start = 0, end = 0;
};
struct SysArray {
    std::string description;   // up to 256
    uint8_t prestaging = 3;    // 1 complete, 2 processing, 3 none, 4 error
    uint32_t dcr_total = 0, dcr_avail = 0, ext_total = 0, ext_avail = 0;
    uint8_t aclf = 1;          // 1 unavailable, 2 available
    std::map<int, std::vector<DcrExtent>> dcr;   // LDEV -> extents
    std::vector<int> inits;    // initialisations done (operation numbers)
};

}  // namespace sim
