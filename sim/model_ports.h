// What an array keeps of its ports' configuration (features ports and ppc):
// the settings of each port with its iSCSI area and virtual ports, the host
// groups with their names, modes, options and admitted hosts (WWNs, iSCSI
// names, CHAP users), the hosts logged in to each port, and the prioritized
// port control of ports and LDEVs. The LUN maps are the array's LUN paths
// (model.h). Kept in every Array of the model.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// The 274 bytes of a port's (or virtual port's) iSCSI settings, laid out as
// the detail reply carries them (cfgblocks.h, namespace iscsi, minus 64).
using IscsiArea = std::array<uint8_t, 274>;

// A port's settings beyond its loop address and type (model.h Port).
struct PortCfg {
    uint8_t speed = 0;       // 0 automatic, else Gbit/s
    uint8_t fabric = 0;      // 0x10 fabric on
    uint8_t topo = 1;        // 1 point to point, 2 arbitrated loop
    uint8_t attr = 1;        // 1 TAR, 2 MCU, 3 RCU, 4 ELUN
    uint8_t ssw = 0;         // security switch
    int sl = 0;              // SL number
    IscsiArea area{};
    std::map<int, IscsiArea> vports;   // virtual ports 0..15
    int phys = -1;           // a virtual port's physical port; -1 none
    std::array<uint8_t, 8> wwn{};       // the port's WWN (GETLDEV of the port's LUNs)
    // The detail bytes of an FCoE port (ENode MAC, VLAN ID, FPMA, VP index,
    // FCF index, VP state) and of a Fibre port (T, S, link speed, address).
    std::array<uint8_t, 6> enma{}, fpma{};
    uint16_t fcoe_vlan = 0, fcf_index = 0;
    uint8_t vp_index = 0, vp_state = 0;
    uint8_t fc_t = 0, fc_s = 0, fc_speed = 0;
    std::array<uint8_t, 3> fc_addr{};
    uint8_t t10 = 0;         // T10 PI: 1 on, 2 off, 0 not set
    int ivpm = -1;           // iSCSI virtual-port mode: 1 on, 0 off; -1 on while it has virtual ports
    uint8_t mode = 0;        // port mode: 1 SCSI, 2 NVMe, 0 not reported
};

// What a LUN shows beyond its map: its option bits (GET_LUN_HST entry
// byte 3) and its ALUA states (GETLDEV 448, 449).
struct LuOpt {
    uint8_t opt = 0, al = 0xFF, aas = 0xFF;
};

struct SimWwn {
    std::array<uint8_t, 8> wwn{};
    std::string nick;        // up to 64
};
struct SimIscsiName {
    std::string name, nick;  // 223, 32
};
struct SimChap {
    std::string user, secret;   // the secret is kept and never returned
    uint8_t side = 2;           // 1 target, 2 initiator
};

struct HostGroup {
    std::string name;         // up to 64 characters
    std::string iscsi;        // iSCSI target name, up to 223
    uint8_t mode = 0;
    std::array<uint8_t, 32> hmo{};
    int server = -1;          // server ID bound to it, -1 none
    uint8_t auth = 0;         // 1 CHAP, 2 NONE, 3 BOTH, 0 not set
    uint8_t chap_mode = 0;
    uint8_t ifc = 0;          // the set's cmd+106 value
    uint8_t ssw = 0;          // security switch of its LUNs: 1 on, 2 off
    std::vector<SimWwn> wwns;
    std::vector<SimIscsiName> inames;
    std::vector<SimChap> chaps;
    std::map<int, std::string> lu_names;   // LUN -> LU name
    std::map<int, LuOpt> lu_opts;          // LUN -> its options ("luopt" lines)
};

// A host logged in to a port: a WWN, an iSCSI name or a host NQN.
struct SimLogin {
    enum Kind { Wwn, Iscsi, Nqn } kind = Wwn;
    std::array<uint8_t, 8> wwn{};
    std::string name, nick;  // iSCSI name or NQN; nickname
    bool logged_in = true;   // NQN state
};

// An entry of the APN table.
struct SimApn {
    int ap = 0, ldev = 0;
    bool has_wwn = false, in_use = true;
    std::array<uint8_t, 8> wwn{};
};

struct PortsArray {
    std::map<std::pair<int, int>, HostGroup> hgrps;   // (port, host group)
    std::vector<SimApn> apn;                          // the APN table in its order
    std::map<int, std::vector<SimLogin>> logins;        // port -> hosts logged in
    bool short_names = false;   // the array has no extended host-group names
    bool short_hmo = false;     // the host-mode options read answers the 12-byte form
};

// Prioritized port control of a port: its mode and entries, and its rates.
struct PpcEntry {
    std::array<uint8_t, 8> wwn{};
    bool has_wwn = false;
    std::string nick, group;   // nickname, PPC group name
    uint8_t prio = 0;          // prioritized
    uint32_t limit = 0;
    uint8_t unit = 0;          // 0 I/O per second, 1 KB per second
};
struct PpcPort {
    uint8_t mode = 1;          // 1 port, 2 WWN
    std::vector<PpcEntry> entries;
    uint32_t iops = 0, kbps = 0;
};
struct LdevPpc {
    std::array<uint8_t, 8> wwn{};
    bool iscsi = false;
    std::string iqn;           // the iSCSI name whose pseudo WWN wwn is (iqn=)
    uint8_t prio = 0;
    uint32_t limit = 0;        // in the unit the request gave (MB for unit 1)
    uint8_t unit = 0;
    uint32_t iops = 0, kbps = 0;
};
struct PpcArray {
    std::map<int, PpcPort> ports;
    std::map<int, std::vector<LdevPpc>> ldevs;
    bool short_form = false;   // the array answers the PPC lists in the short form only
};

}  // namespace sim
