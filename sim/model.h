// The array simulator's model: arrays with their ports, LDEVs, LUN paths and
// command devices, the command block addresses they hand out, and the faults
// a test has asked for.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model_auth.h"
#include "model_cfg.h"
#include "model_ctqm.h"
#include "model_groups.h"
#include "model_jnl.h"
#include "model_lasterr.h"
#include "model_host.h"
#include "model_iscsi.h"
#include "model_ldevs.h"
#include "model_pair.h"
#include "model_ports.h"
#include "model_qos.h"
#include "model_sys.h"
#include "objtable.h"

namespace sim {

enum class Family { Type01, TypeWB };

struct Port {
    int number = 0;        // cluster x 16 + port letter
    uint8_t alpa = 0;      // loop address; 0 = no conversion on the host
    uint8_t type = 0;      // port type byte of GETLDEV replies (byte 314) and of the port table
    PortCfg cfg;           // the rest of its settings (feature ports, model_ports.h)
};

// What the INQUIRY data of an LDEV's host devices show beyond what the array
// and the pairs give (the inquiry words of an "ldev" line, feature_inq.cpp).
struct InqExtra {
    bool any = false;              // a word of the extended data was given: the data reach byte 254
    int ptype = 0;                 // peripheral device type (byte 0)
    std::string vendor, product;   // "": the array's vendor, the emulation
    bool has_hostwwn = false;
    uint8_t hostwwn[16] = {};      // the host adapter's port and node WWN (104..119)
    uint8_t volattr = 0, guard = 0, clpr = 0;
    std::string rmu, lmu;          // MU states, one digit per MU# ("": from the pair records)
    bool has_bmp = false;
    uint32_t bmp[5] = {};          // bitmap page counters (192..211)
    std::string nick;              // LDEV nickname (212..243)
    uint32_t real_serial = 0;      // the real volume (0: the volume itself), page 0xE2
    int real_ldev = 0;
};

struct Ldev {
    int number = 0;
    uint64_t blocks = 2097152;   // size in 512-byte blocks
    std::string emu = "EMU-A";
    bool cmddev = false;
    std::optional<uint8_t> attr; // command-device attribute byte, else the array's
    int slpr = 0;
    InqExtra inq;
    std::map<uint32_t, std::vector<uint8_t>> data;  // written blocks of a volume (not saved)
};

// An array's LDEVs by number, with the map of the numbers defined beside
// them (one bit an LDEV, the highest bit of a byte first, as the LDEV lists
// answer it), kept up to date by every insert and erase: a list page of the
// defined LDEVs is a copy of that page's bytes, however many LDEVs are
// defined. The map's own inserts other than operator[] and its clear are
// not offered, so that no change bypasses the bits.
class LdevTable {
  public:
    using Map = std::map<int, Ldev>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;
    static constexpr int kNumbers = 0x10000;   // LDEV numbers 0 .. 0xFFFF

    iterator begin() { return m_.begin(); }
    iterator end() { return m_.end(); }
    const_iterator begin() const { return m_.begin(); }
    const_iterator end() const { return m_.end(); }
    iterator find(int n) { return m_.find(n); }
    const_iterator find(int n) const { return m_.find(n); }
    iterator lower_bound(int n) { return m_.lower_bound(n); }
    const_iterator lower_bound(int n) const { return m_.lower_bound(n); }
    size_t count(int n) const { return m_.count(n); }
    size_t size() const { return m_.size(); }
    bool empty() const { return m_.empty(); }
    Ldev &at(int n) { return m_.at(n); }
    const Ldev &at(int n) const { return m_.at(n); }
    Ldev &operator[](int n) {
        Ldev &l = m_[n];
        mark(n, true);
        return l;
    }
    iterator erase(iterator it) {
        mark(it->first, false);
        return m_.erase(it);
    }
    size_t erase(int n) {
        mark(n, false);
        return m_.erase(n);
    }
    // The map of the defined numbers: kNumbers / 8 bytes.
    const uint8_t *bits() const { return bits_; }
    bool defined(int n) const { return n >= 0 && n < kNumbers && (bits_[n / 8] & (0x80u >> (n % 8))) != 0; }

  private:
    void mark(int n, bool on) {
        if (n < 0 || n >= kNumbers) return;
        const uint8_t b = uint8_t(0x80u >> (n % 8));
        bits_[n / 8] = on ? uint8_t(bits_[n / 8] | b) : uint8_t(bits_[n / 8] & ~b);
    }
    Map m_;
    uint8_t bits_[kNumbers / 8] = {};
};

// One LUN path: LDEV behind port, target, LUN (and host group on mixed ports).
struct Path {
    int ldev = 0;
    int port = 0;
    int target = 0;
    int lun = 0;
    int hostgroup = -1;    // -1 none
    std::string name;      // host device name
    bool explicit_name = false;
    // How the host sees it (feature_host.cpp): its SCSI address (-1: on the
    // adapter of its port, channel 0, its target and LUN), no driver bound,
    // no address at all.
    int haddr[4] = {-1, -1, -1, -1};
    bool unclaimed = false, noaddr = false;
};

struct Array {
    uint32_t serial = 0;
    Family family = Family::Type01;
    int gen = 5;
    uint8_t rc_level = 8, lc_level = 3;
    uint32_t microver = 0x01020304;
    uint32_t cache_mb = 65536;
    int maxldev = 65280, ldevs_per_ssid = 256, maxlun = 2048;
    int maxkliv = 4, maxlrep = 3, maxctg = 255, maxjnlg = 255;
    int limit2 = 128, limit3 = 0, limit4 = 0;   // limit2: the pool IDs (0..127 on a current array)
    bool mixport = false;
    bool slprflag = false;
    uint8_t slpr_map[32] = {0x80};
    uint8_t attr = 0x80;        // default command-device attribute byte
    uint8_t identbyte = 0;
    int attached_inst = 0;       // other hosts' instances attached to the command devices
    int same_inst = 0;           // instances with this instance's number on other hosts
    int getldev_count = -1;     // LDEV count of a GETLDEV reply for a mapped volume, not a command device (-1: 1)
    uint8_t fmt = 0;            // data format byte (3 = extended, type 01 only)
    uint16_t ssid_base = 0x0004;
    std::string sysid;          // identification text, up to 12 characters
    std::optional<bool> floating;  // assign command block addresses (default: not on WB generation 0)
    // Inquiry data of the array's host devices (standard data and page 0x83).
    std::string inq_form;        // "5", "7", "8", "9", "T877", ..., "" = from the serial
    bool inq_qel = false;        // vendor "QEL     " instead of "KORVANE "
    bool inq_plain = false;      // page 0x83 identifier without the vendor (T and WN forms)
    bool inq_noport = false;     // standard data without the port (byte 49 = 0)
    int inq_len = 0;             // standard data additional length (byte 4), 0 = by form
    std::map<int, Port> ports;
    LdevTable ldevs;
    std::vector<Path> paths;   // in scenario order; added through add_path()
    std::map<int, std::vector<int>> lu_ldevs;   // path index -> the LDEVs its LU presents (feature_lu.cpp)
    // run-time state
    // Floating command block addresses: each host's instances (-1 none) have
    // their own, so that two hosts running the same instance number on one
    // array never share one.
    std::map<std::pair<std::string, int>, uint16_t> lba_by_instance;   // (host, instance) -> address
    std::map<uint32_t, std::vector<uint8_t>> held;  // command block address -> device block written
    std::deque<std::string> recorded;          // the last write-only commands received: "op=<n> ldev=<n> ..."
    static constexpr size_t kRecordedKeep = 1000;
    void record(std::string what) {
        recorded.push_back(std::move(what));
        if (recorded.size() > kRecordedKeep) recorded.pop_front();
    }
    CfgArray cfg;                              // configuration reads (model_cfg.h)
    PairArray pair;                            // pairs of its P-VOLs (model_pair.h)
    AuthArray auth;                            // logins and LDEV map data (model_auth.h)
    JnlArray jnl;                              // journals, pools, sequence data (model_jnl.h)
    CtqmArray ctqm;                            // consistency queues (model_ctqm.h)
    LdevsArray ldv;                            // provisioned LDEVs (model_ldevs.h)
    GroupsArray grp;                           // parity, external, resource groups, RCUs (model_groups.h)
    PortsArray lunmap;                         // host groups, names, logins (model_ports.h)
    PpcArray ppc;                              // prioritized port control (model_ports.h)
    IscsiArray iscsi;                          // iSCSI probes and target handles (model_iscsi.h)
    SysArray sys;                              // system settings, options, servers (model_sys.h)
    LastErrArray lasterr;                      // users' last errors, request outcomes (model_lasterr.h)
    QosArray qos;                              // QoS of LDEVs and groups (model_qos.h)
    ObjStore objs;                             // the configuration objects of the table (objtable.h)

    bool wb() const { return family == Family::TypeWB; }
    int raidtype() const { return wb() ? 1 : 0; }
    bool assigns_lba() const { return floating.value_or(!(wb() && gen == 0)); }

    // Paths by address. 'target' 0xFF names no target: the first path (in
    // scenario order) at port, host group and LUN. Null when none.
    const Path *path_at(int port, int hostgroup, int target, int lun) const;
    // The path a command block's address names. On a Fibre loop port (AL-PA
    // neither 0 nor 0xFF) the target byte is the host's own conversion of the
    // port's AL-PA, by a table the array does not know: the port and LU
    // alone name the path there.
    const Path *addressed(int port, int hostgroup, int target, int lun) const;
    // The paths of an LDEV in scenario order (empty when it has none).
    const std::vector<int> &paths_of(int ldev) const;
    const Path *first_path(int ldev) const;
    int lus_of_port(int port) const;
    // The paths of a host group of a port (a path that names none is in
    // group 0), sorted by LUN; empty when it has none.
    const std::vector<int> &lus_of_hgrp(int port, int hg) const;
    const Path *first_cmddev_path() const;
    // Adds a path (of a defined LDEV) to the list and the indexes; false when
    // its address (port, host group, target, LUN) is taken.
    bool add_path(const Path &p);
    void reindex();   // rebuilds the indexes from the lists

  private:
    std::unordered_map<uint64_t, int> by_addr_;          // port, host group, target, LUN -> path
    std::unordered_map<uint64_t, int> by_addr_any_;      // port, host group, LUN -> first path
    std::unordered_map<int, std::vector<int>> by_ldev_;  // LDEV -> its paths
    std::unordered_map<int, int> lus_;                   // port -> number of paths
    std::unordered_map<uint64_t, std::vector<int>> by_hgrp_;        // port, host group -> its paths, in order
    mutable std::unordered_map<uint64_t, std::vector<int>> by_lun_; // the same sorted by LUN, made when asked
    int first_cmddev_ = -1;                              // the first path of a command device
};

enum class FaultKind { Check, Busy, QueueFull, UnitAttention, NoAnswer, Delay, BadEcho, OpenFail, ReadFail, WriteFail, Echo,
                       NoPassThrough, NoConnect };

struct Fault {
    int id = 0;
    FaultKind kind = FaultKind::Check;
    uint32_t serial = 0;      // 0: any array
    std::string device;       // "": any device of the array
    int opcode = -1;          // -1: any command; else only device-block commands with this opcode
    int cdb_op = -1;          // -1: any command; else only SCSI commands with this operation code
    int count = -1;           // remaining times, -1 unlimited
    int skip = 0;             // matching commands let through before it fires
    std::vector<uint8_t> sense;  // Check
    int delay_ms = 0;         // Delay
    int echo_byte = 5;        // BadEcho, Echo: the reply header byte it changes
    int echo_value = 0xFF;    // Echo: the value put there
};

// The LDEVs the LU of path 'p' of 'a' presents, its own first (feature_lu.cpp).
std::vector<int> lu_ldevs(const Array &a, const Path &p);

// The SSID layout the host reads: a maxldev of 0 counts as 1024 and 0 LDEVs
// per SSID as 64, so an array that reports 0 lays its SSIDs out that way.
int eff_maxldev(const Array &a);
int eff_ldevs_per_ssid(const Array &a);

const char *fault_kind_name(FaultKind k);
std::optional<FaultKind> fault_kind_from(const std::string &s);

struct Model {
    std::vector<Array> arrays;
    HostModel host;    // the host's side of the devices (model_host.h)
    Array *find(uint32_t serial);
    // The array and path of a host device name.
    bool lookup(const std::string &device, Array *&a, Path *&p);
    // Gives default names to paths without one and indexes the names; the
    // first name used twice, or "".
    std::string name_paths();

  private:
    std::unordered_map<std::string, std::pair<int, int>> by_name_;   // device -> array, path
};

// Scenario files: parse (replacing 'm'), and write the model (with run-time
// state) back in the same format. Errors name the line (scenario.cpp).
bool parse_scenario(const std::string &text, Model &m, std::string &err);

// Words of scenario and control lines: a decimal or 0x number, and bytes in
// hex (words.cpp).
bool num(const std::string &s, long long &v);
bool hexbytes(const std::string &s, std::vector<uint8_t> &out);
// The bytes as lower-case hex digits, two a byte.
std::string to_hex(const uint8_t *p, size_t n);
// Appends the hex digits of n bytes to out.
void append_hex(std::string &out, const uint8_t *p, size_t n);
// A key=value word: false when it holds no '='.
bool split_kv(const std::string &w, std::string &k, std::string &v);
std::string write_scenario(const Model &m);

std::string default_path_name(uint32_t serial, int ldev, int k);

}  // namespace sim
