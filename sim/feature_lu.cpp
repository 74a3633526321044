// The LDEVs behind each LU: an LU presents its own LDEV and, for a volume
// made of several, the LDEVs that follow it in the volume ("lu-ldevs"
// lines). An LU without such a line presents as many as the array's
// getldev-count says (one by default; a command device always one).
#include <ostream>

#include "registry.h"

namespace sim {

std::vector<int> lu_ldevs(const Array &a, const Path &p) {
    const size_t k = size_t(&p - a.paths.data());
    if (k < a.paths.size()) {
        auto it = a.lu_ldevs.find(int(k));
        if (it != a.lu_ldevs.end()) return it->second;
    }
    const Ldev &l = a.ldevs.at(p.ldev);
    const int count = a.getldev_count < 0 || l.cmddev ? 1 : a.getldev_count;
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(p.ldev + i);
    return v;
}

namespace {

// lu-ldevs <port> <target> <lun> <ldev> <ldev>... [hg=<n>]: the LU at that
// address (a LUN path defined before) presents these LDEVs in this order, its
// own first.
bool line_lu_ldevs(Array &a, const Words &w, std::string &why) {
    const char *usage = "lu-ldevs <port> <target> <lun> <ldev> <ldev>... [hg=<n>]";
    long long port, target, lun, hg = -1;
    std::vector<int> list;
    if (w.size() < 5 || !num(w[1], port) || !num(w[2], target) || !num(w[3], lun) || port < 0 || port > 255 ||
        target < 0 || target > 255 || lun < 0 || lun > 0xFFFF)
        return (why = usage), false;
    for (size_t i = 4; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (split_kv(w[i], k, v)) {
            if (k != "hg" || !num(v, hg) || hg < 0 || hg > 254) return (why = "bad option " + w[i]), false;
            continue;
        }
        if (!num(w[i], x) || x < 0 || x > 0xFEFF) return (why = "bad LDEV '" + w[i] + "'"), false;
        if (!a.ldevs.count(int(x))) return (why = "LDEV " + w[i] + " is not defined"), false;
        for (int have : list)
            if (have == int(x)) return (why = "LDEV " + w[i] + " listed twice"), false;
        list.push_back(int(x));
    }
    if (list.empty()) return (why = usage), false;
    const Path *p = a.path_at(int(port), int(hg), int(target), int(lun));
    if (!p || p->target != int(target)) return (why = "no LUN path at that address"), false;
    if (list[0] != p->ldev) return (why = "the LU's own LDEV comes first"), false;
    if (a.ldevs.at(p->ldev).cmddev && list.size() > 1) return (why = "a command device is one LDEV"), false;
    a.lu_ldevs[int(p - a.paths.data())] = list;
    return true;
}

void write_lu_ldevs(const Array &a, std::ostream &o) {
    for (auto &[k, list] : a.lu_ldevs) {
        const Path &p = a.paths[size_t(k)];
        o << "lu-ldevs " << p.port << " " << p.target << " " << p.lun;
        for (int l : list) o << " " << l;
        if (p.hostgroup >= 0) o << " hg=" << p.hostgroup;
        o << "\n";
    }
}

}  // namespace

void register_lu_ldevs(Registry &r) { r.scenario_lines({{"lu-ldevs", line_lu_ldevs}}, write_lu_ldevs); }

}  // namespace sim
