// The simulator's model: the arrays' path indexes, the host device names,
// the fault kinds by name, and the records of what the views read of a pair.
#include <algorithm>
#include <cstdio>

#include "model.h"
#include "pairops.h"

namespace sim {

// Paths are stored in vectors, and the indexes hold positions in them, so one map lookup leads to
// a path. add_path is where a path enters the list and the indexes, and reindex replays the whole
// list through it. Device names are indexed apart, in Model: name_paths must run after paths
// change and before lookup is used. Fault kinds convert to and from text by their position in this
// table, so it must keep the order of FaultKind: "ua" at 3 is UnitAttention.
static const char *const kFaultNames[] = {"check",   "busy",     "qfull",   "ua",       "noanswer",
                                          "delay",   "badecho",  "openfail", "readfail", "writefail",
                                          "echo",    "nopt",     "noconnect"};

const char *fault_kind_name(FaultKind k) { return kFaultNames[int(k)]; }

std::optional<FaultKind> fault_kind_from(const std::string &s) {
    for (int i = 0; i < int(sizeof kFaultNames / sizeof *kFaultNames); ++i)
        if (s == kFaultNames[i]) return FaultKind(i);
    return std::nullopt;
}

Array *Model::find(uint32_t serial) {
    for (auto &a : arrays)
        if (a.serial == serial) return &a;
    return nullptr;
}

// Leaves a and p untouched on failure. The pointers lead into vectors, so adding an array or path
// can invalidate them.
bool Model::lookup(const std::string &device, Array *&a, Path *&p) {
    auto it = by_name_.find(device);
    if (it == by_name_.end()) return false;
    a = &arrays[size_t(it->second.first)];
    p = &a->paths[size_t(it->second.second)];
    return true;
}

// ---- path indexes ----

namespace {

// Packs four 16-bit fields. The + 1 makes host group -1 a 0 field, distinct from group 0: port 1,
// group -1, target 2, LUN 3 give 0x0001000000020003.
uint64_t addr_key(int port, int hostgroup, int target, int lun) {
    return uint64_t(uint32_t(port) & 0xFFFF) << 48 | uint64_t(uint32_t(hostgroup + 1) & 0xFFFF) << 32 |
           uint64_t(uint32_t(target) & 0xFFFF) << 16 | (uint32_t(lun) & 0xFFFF);
}

const std::vector<int> kNoPaths;

// Unlike addr_key, this merges host group -1 with group 0, so both list their paths together.
uint64_t hgrp_key(int port, int hostgroup) {
    return uint64_t(uint32_t(port)) << 32 | uint32_t(hostgroup < 0 ? 0 : hostgroup);
}

}  // namespace

const Path *Array::path_at(int port, int hostgroup, int target, int lun) const {
    const auto &m = target == 0xFF ? by_addr_any_ : by_addr_;
    auto it = m.find(addr_key(port, hostgroup, target == 0xFF ? 0 : target, lun));
    return it == m.end() ? nullptr : &paths[size_t(it->second)];
}

const Path *Array::addressed(int port, int hostgroup, int target, int lun) const {
    auto pt = ports.find(port);
    // A port missing from ports is not a loop port, so its target must match exactly.
    const bool loop = pt != ports.end() && pt->second.alpa != 0 && pt->second.alpa != 0xFF;
    return path_at(port, hostgroup, loop ? 0xFF : target, lun);
}

const std::vector<int> &Array::paths_of(int ldev) const {
    auto it = by_ldev_.find(ldev);
    return it == by_ldev_.end() ? kNoPaths : it->second;
}

const Path *Array::first_path(int ldev) const {
    const auto &v = paths_of(ldev);
    return v.empty() ? nullptr : &paths[size_t(v[0])];
}

int Array::lus_of_port(int port) const {
    auto it = lus_.find(port);
    return it == lus_.end() ? 0 : it->second;
}

// Sorts a copy on first request and caches it in by_lun_. The returned reference lasts until
// add_path adds to the same group or reindex runs.
const std::vector<int> &Array::lus_of_hgrp(int port, int hg) const {
    if (hg < 0) return kNoPaths;
    const uint64_t key = hgrp_key(port, hg);
    if (auto done = by_lun_.find(key); done != by_lun_.end()) return done->second;
    auto it = by_hgrp_.find(key);
    if (it == by_hgrp_.end()) return kNoPaths;
    std::vector<int> v = it->second;
    std::sort(v.begin(), v.end(), [this](int x, int y) { return paths[size_t(x)].lun < paths[size_t(y)].lun; });
    return by_lun_[key] = std::move(v);
}

const Path *Array::first_cmddev_path() const { return first_cmddev_ < 0 ? nullptr : &paths[size_t(first_cmddev_)]; }

bool Array::add_path(const Path &p) {
    int k = int(paths.size());
    // A taken address returns here, before any other index has changed.
    if (!by_addr_.emplace(addr_key(p.port, p.hostgroup, p.target, p.lun), k).second) return false;
    // emplace keeps an existing entry, so the first path added stays the answer for target 0xFF.
    by_addr_any_.emplace(addr_key(p.port, p.hostgroup, 0, p.lun), k);
    by_ldev_[p.ldev].push_back(k);
    lus_[p.port]++;
    by_hgrp_[hgrp_key(p.port, p.hostgroup)].push_back(k);
    // Drops the sorted copy, which lacks the new path; lus_of_hgrp rebuilds it.
    by_lun_.erase(hgrp_key(p.port, p.hostgroup));
    auto l = ldevs.find(p.ldev);
    // The LDEV must already be in ldevs with cmddev set; a flag set later counts only after
    // reindex.
    if (first_cmddev_ < 0 && l != ldevs.end() && l->second.cmddev) first_cmddev_ = k;
    paths.push_back(p);
    return true;
}

void Array::reindex() {
    std::vector<Path> v;
    // Empties paths first, because add_path numbers each path by the current size and appends it.
    v.swap(paths);
    by_addr_.clear();
    by_addr_any_.clear();
    by_ldev_.clear();
    lus_.clear();
    by_hgrp_.clear();
    by_lun_.clear();
    first_cmddev_ = -1;
    for (auto &p : v) add_path(p);
}

int eff_maxldev(const Array &a) { return a.maxldev ? a.maxldev : 1024; }
int eff_ldevs_per_ssid(const Array &a) { return a.ldevs_per_ssid ? a.ldevs_per_ssid : 64; }

// Serial 64016, LDEV 256 gives "/dev/sim/64016-0100" for k 0 and "/dev/sim/64016-0100.2" for k 2.
std::string default_path_name(uint32_t serial, int ldev, int k) {
    char buf[64];
    if (k == 0)
        snprintf(buf, sizeof buf, "/dev/sim/%u-%04x", serial, unsigned(ldev) & 0xFFFF);
    else
        snprintf(buf, sizeof buf, "/dev/sim/%u-%04x.%d", serial, unsigned(ldev) & 0xFFFF, k);
    return buf;
}

std::string Model::name_paths() {
    by_name_.clear();
    std::string dup;
    for (size_t ai = 0; ai < arrays.size(); ++ai) {
        Array &a = arrays[ai];
        std::unordered_map<int, int> seen;
        for (size_t pi = 0; pi < a.paths.size(); ++pi) {
            Path &p = a.paths[pi];
            // Explicitly named paths count too: after one, the LDEV's next default name ends in
            // ".1".
            int k = seen[p.ldev]++;
            if (!p.explicit_name) p.name = default_path_name(a.serial, p.ldev, k);
            // On a duplicate, the earlier path keeps the name in the index, so lookup finds that
            // one.
            if (!by_name_.emplace(p.name, std::make_pair(int(ai), int(pi))).second && dup.empty()) dup = p.name;
        }
    }
    return dup;
}

PairInfo *pair_info_of(Array &parr, const Pair &p) {
    for (auto &i : parr.jnl.info)
        if (i.pldev == p.pldev && i.mu == p.mu && i.local == p.local) return &i;
    return nullptr;
}

// Matches on the same three fields as pair_info_of, but appends a new record when none fits.
PairInfo &pair_info_for(Array &parr, int pldev, int mu, bool local) {
    for (auto &i : parr.jnl.info)
        if (i.pldev == pldev && i.mu == mu && i.local == local) return i;
    PairInfo i;
    i.pldev = pldev;
    i.mu = mu;
    i.local = local;
    parr.jnl.info.push_back(i);
    return parr.jnl.info.back();
}

}  // namespace sim
