// The groups an array keeps beside its LDEVs (the groups feature, groups.h): parity
// and external groups, resource groups with the LDEV ranges they hold,
// external path groups and the external ports the array sees, the remote
// copy units, how it pages its LDEV-group lists, and the counts a test makes
// it overstate. Kept in every Array of the model (model.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A parity group (drives of this array) or an external group (volumes of
// another storage system), numbered "<gno>-<sgno>".
struct SimGroup {
    int gno = 0, sgno = 0;
    bool external = false;
    int rsgid = 0;
    uint64_t blocks = 0x40000000;    // capacity in 512-byte blocks (512 GiB)
    int raid_level = 5, layout = 3;  // RAID5, 3D+1P
    std::string drive = "EMU-DRV";   // drive type text (external: the product)
    uint64_t drivecap = 0;           // capacity of one drive (LDEV_MAP 358..361, 414..415)
    std::string emu = "EMU-V";
    int sl = 0, cl = 0;
    // An external group's settings as its path group's detail shows them
    // (with ifc below): cache mode (1 enable), path mode, status (0 normal,
    // 3 disconnected), MP blade, load balancing (1 normal), DM, security switch.
    int cm = 1, pm = 0, sts = 0, mp = 0, lb = 1, dm = 0, ssw = 0;
    int m = 2;                       // 1 'Y', 2 'N'
    uint64_t cap = 0;                // the capacity of the -pcap rule (0: the blocks)
    int caprule = 1;                 // the rule applies when asked
    int opt_v = 2, opt_c = 2, opt_e = 2, opt_pwsv = 2;   // the option view's codes
    int cgno = 0, csgno = 0;         // the concatenation group
    // What RAIDGRPPRV/SET (245/17) set last: the partition, the enable flag,
    // the wait of an initialisation (seconds; -1 none asked).
    int clpr = 0, ifc = 0, init_wait = -1;
};

// A drive of the array, at drive box and slot; a data drive belongs to the
// parity group gno-sgno.
struct SimDrive {
    int box = 0, slot = 0;
    int type = 1, rpm = 10000, cap_gb = 1200;
    std::string code = "EMU-SAS1200GB";
    int usage = 3;                   // 1 data, 2 spare, 3 free
    int sts = 0;
    std::string serial;              // "" the default: EMUSN<box><slot>
    int dusage = -1;                 // -1 from the usage
    int gno = 0, sgno = 0;
};

// A drive box: its power-saving codes and the statuses its connects report
// in turn (the last repeats).
struct SimDriveBox {
    int pwsv = 0, pwsv_s = 0;
    std::vector<int> conn{2};
    bool connecting = false;
    size_t conn_at = 0;
};

struct SimRsGroup {
    int id = 0;
    std::string name;
    std::vector<std::pair<int, int>> ldevs;   // LDEV ranges it holds (first, last); none: any
    uint32_t vserial = 0;                     // its virtual storage identity (0: none) and model code
    int vmodel = 0;
};

// One path of an external path group: the port it leaves by and the WWN of
// the external port it reaches.
struct SimExtPath {
    int port = 0;
    uint64_t wwn = 0;
    int qdepth = 8, timeout = 15, pbw = 40;
    int lun = 0, status = 3, priority = 1;   // the external LUN, the path status (3 normal), its priority
};
struct SimExtPathGroup {
    int id = 0;
    std::string product = "EMU-EXT", serial = "EMU-000001";
    std::vector<SimExtPath> paths;
    std::vector<std::pair<int, int>> groups;  // the external groups it serves
};

// An external target port that a port of the array sees, with its LUNs.
struct SimRcuPath {
    int mport = 0, rport = 0, status = 1, type = 0;
};
struct SimRcu {
    uint32_t serial = 0;
    int form = 1;                    // 1 the CU-free form, 2 the SSID form
    int model = 8;
    int pathid = 0;
    int mcu = 0xFFFF, rcu = 0xFFFF;
    int ssids[4] = {0, 0, 0, 0};
    int status = 1, min_paths = 1;
    int type = 1, mr = 0;            // path type (1 Fibre), 0 this array is the MCU of an RCU registration
    int incident = 1, freeze = 0, rtt = 1, rto = 15;
    std::vector<SimRcuPath> paths;
};

// How the array pages its LDEV-group lists: as the request asks (byte 12),
// always normally or always concurrency-safe; optionally answering the other
// way on one page (a list that changes under the reader), 'flips' times
// (-1 always), and with a number of items a safe page holds.
struct LdevGrpPaging {
    enum Mode { Asked, Normal, Safe } mode = Asked;
    int flip_page = -1;
    int flips = -1;
    int per_page = 12;
};

struct GroupsArray {
    std::vector<SimGroup> groups;
    std::vector<SimRsGroup> rsgroups;
    std::vector<SimExtPathGroup> pathgroups;
    std::vector<SimRcu> rcus;
    bool ext_safety = false;         // GETLDEV's function byte offers the safety check ("ext-safety on")
    std::vector<SimDrive> drives;              // by box and slot
    std::map<int, SimDriveBox> boxes;
    LdevGrpPaging paging;
    // Counts a reply reports whatever the state holds ("claim" lines): keys
    // ldevlist-pages, ldevlist-total, ldevgrp-count, rsgrp-pages, rsgrp-total,
    // raidgrp-count, path-count, disc-count, disc-busy, rcu-items, drive-count,
    // dbox-count, ldevdcr-stuck (the cache-residency reads repeat the position
    // they were sent).
    std::map<std::string, int> claims;

    SimGroup *group(int gno, int sgno, bool external) {
        for (auto &g : groups)
            if (g.gno == gno && g.sgno == sgno && g.external == external) return &g;
        return nullptr;
    }
    const SimGroup *group(int gno, int sgno, bool external) const {
        return const_cast<GroupsArray *>(this)->group(gno, sgno, external);
    }
    SimDrive *drive(int box, int slot) {
        for (auto &d : drives)
            if (d.box == box && d.slot == slot) return &d;
        return nullptr;
    }
    int claim(const std::string &k) const {
        auto it = claims.find(k);
        return it == claims.end() ? -1 : it->second;
    }
};

}  // namespace sim
