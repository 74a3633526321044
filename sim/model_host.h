// The host's side of the simulated devices: the adapters through which the
// host sees the arrays' ports, the partitions of its disks, the volumes it
// maps or assembles over them, the file systems on them and where they are
// mounted, and what other processes hold (feature_host.cpp).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Hba {
    int number = 0;
    int iid = 255;                                     // initiator ID
    std::vector<std::pair<uint32_t, int>> ports;       // (array serial, port) it sees
};

struct HostPart {
    std::string dev;          // the disk (a host device name)
    int number = 1;           // partition number
    uint64_t start = 0, blocks = 0;
};

// A mapped (dm-<k>: linear or striped) or assembled (md<k>: raid) volume.
struct HostVol {
    bool md = false;
    int k = 0;
    int layout = 0;           // 0 linear, 1 striped, 2 raid
    std::vector<std::string> members;   // object names
};

struct HostFs {
    std::string obj, type, label, uuid;
};

struct HostMount {
    std::string dir, obj;
    bool ro = false;
};

struct HostModel {
    std::vector<Hba> hbas;
    std::vector<HostPart> parts;
    std::vector<HostVol> vols;
    std::vector<HostFs> fs;
    std::vector<HostMount> mounts;
    std::set<std::string> busy;   // mount directories and objects another process holds
};

}  // namespace sim
