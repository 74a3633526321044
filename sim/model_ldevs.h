// What an array keeps of the LDEVs it provisions (feature_ldevs.cpp): where
// each was carved from and its settings, the operation running on it
// (format, shred) on the simulated clock, the one-time password a forced
// status change needs, and the members of the list kinds the model has no
// meaning for. Kept in every Array of the model (model.h); the LDEVs
// themselves are the array's Ldev records.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>
#include <string>

namespace sim {

struct LdevProv {
    enum Source { Scenario, Parity, External, Pool, Snapshot, Alu, Slu, Virtual } src = Scenario;
    int gno = -1, sgno = -1;     // parity or external group
    uint64_t start = 0;          // first block of its area in the group
    int pool = -1;               // the pool it is carved from
    int vldev = -1;
    std::string name;            // up to 32 characters
    int ssid = -1, clpr = 0, mp = -1;
    bool blocked = false;
    int op = 0;                  // running operation: kOpQuickFormat, kOpFormat, kOpShred; 0 none
    int64_t op_from = 0;         // simulated time it started
    // Further settings by name (hsm, rsv, tier, zpd, cmddev, cu, ape, ssw,
    // drd, ddmd, inline, dcr, ese, compacc, cachmd, ldevfc, qrd, access).
    std::map<std::string, int> set;
};
constexpr int kOpQuickFormat = 0x01, kOpFormat = 0x02, kOpShred = 0x04;

struct LdevsArray {
    std::map<int, LdevProv> prov;          // LDEV -> its record (created LDEVs, and those a line describes)
    std::string otp;                       // one-time password of a forced normal status; "" none
    int64_t format_ms = 10000, shred_ms = 20000;
    std::map<int, std::set<int>> kinds;    // list kind -> member LDEVs ("ldevkind" lines)
    std::map<int, std::vector<int>> luse;  // head LDEV -> the LDEVs of its concatenated volume, head first
    // Bytes of an LDEV's LDEV_MAP reply over what the state gives ("ldevmap"
    // lines: offset -> bytes), and the NAA identifier of format 3 ("ldev-naa").
    std::map<int, std::map<int, std::vector<uint8_t>>> raw;
    std::map<int, std::vector<uint8_t>> naa;
};

}  // namespace sim
