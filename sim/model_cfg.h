// What the arrays know about their own configuration beyond LDEVs and paths:
// the virtual storage machines (virtual DKCs) they present with their VLUNs,
// the VDKC sequence numbers their command devices report, the alternate
// (virtual) serial/LDEV pairs of volumes, and their copy groups and LDEV
// groups. Kept in every Array of the model (model.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// One VLUN of a virtual DKC: what its 12-byte entry carries.
struct Vlun {
    int vldev = 0;
    int port = 255;        // 255 with hostgroup 255: not presented
    int hostgroup = 255;
    int lun = 0;
    int ssid = 0;
    int ha = 0;
};

constexpr int NOTREADY_UNSTARTED = -2;   // not a result code: the count has not started

struct Vdkc {
    uint32_t serial = 0;
    int rsgid = 1;         // resource group that holds it
    int maxldev = 0;
    uint8_t attr = 0;      // attribute byte of GETVDKCINFO replies
    int model = 0;         // model code of its resource group's detail record
    int notready = 0;      // "not ready" answers before the data (-1: always)
    std::vector<Vlun> vluns;
    int notready_left = NOTREADY_UNSTARTED;  // run-time count
};

// Member of an LDEV group. Address word: the LUN of the LDEV's first path,
// else unmapped; 'skip' gives the passed-over word 0xFFFE.
struct LdevGroupMember {
    std::string devname;
    int ldev = 0;
    enum { Auto, Unmapped, Skip, Explicit } addr_kind = Auto;
    int addr = 0;
};

struct LdevGroup {
    std::string name;
    std::vector<LdevGroupMember> members;
};

// One LDEV group of a copy group with its MU# and journal.
struct CopyGroupSide {
    std::string ldevgrp;       // empty: none
    int mu = -1;               // -1 none
    bool mu_jnl = false;       // journal form ("h" MU#)
    int jnl = -1;              // -1 none
};

struct CopyGroup {
    std::string name;
    CopyGroupSide side[2];
};

struct AltPair {
    uint32_t serial = 0;
    int ldev = 0;
};

struct CfgArray {
    std::map<int, uint32_t> vseqnum;     // command-device LDEV -> VDKC sequence number it reports
    std::map<int, AltPair> altpair;      // LDEV -> alternate (virtual) serial and LDEV
    std::vector<Vdkc> vdkcs;
    std::vector<CopyGroup> copygroups;
    std::vector<LdevGroup> ldevgroups;
    // The LDEVs of each LDEV group name, made when a list read first asks
    // and dropped whenever ldevgroups changes (ldevgroups_changed): an array
    // answers a page of the list in the same time however many members its
    // groups hold.
    mutable std::map<std::string, std::vector<bool>> group_ldevs;
};

// Every change of ldevgroups (or of a group's members) calls this.
inline void ldevgroups_changed(CfgArray &c) { c.group_ldevs.clear(); }

// The LDEVs (0..0xFFFF) that the groups of this name hold.
inline const std::vector<bool> &ldevs_of_group(const CfgArray &c, const std::string &name) {
    auto it = c.group_ldevs.find(name);
    if (it != c.group_ldevs.end()) return it->second;
    std::vector<bool> in(0x10000, false);
    for (auto &g : c.ldevgroups)
        if (g.name == name)
            for (auto &m : g.members)
                if (m.ldev >= 0 && m.ldev <= 0xFFFF) in[size_t(m.ldev)] = true;
    return c.group_ldevs.emplace(name, std::move(in)).first->second;
}

}  // namespace sim
