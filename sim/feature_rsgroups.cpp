// The resource groups of the simulated arrays: the list read of
// GET_CLI_PARAM sub-code 4 in the name-list form and the detail form, the
// lock state of one group through GET_USR_AUTH sub-code 2, and the changes
// of SET_CLI_PARAM sub-code 4 (groups made and deleted, resources moved
// between them, their virtual identities). Registered by register_groups
// (feature_groups.cpp).
#include <algorithm>
#include <map>

#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "groups.h"
#include "linewords.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// ---- SET_CLI_PARAM 4: resource groups ----
namespace chg {
constexpr size_t Selector = 4, ReqId = 12, Name = 16, NameLen = 32;
constexpr size_t RgId = 48, RgKind = 56, RgIdent = 58, RgIdent2 = 60, RgModel = 73, RgSerial = 76;
enum { KLdev = 1, KPgrp = 2, KEgrp = 3, KPort = 4, KHgrp = 5, KNvm = 6 };
}  // namespace chg

// ---- GET_CLI_PARAM 4: resource groups ----
namespace rg {
constexpr size_t Form = 2, Name = 16, NameLen = 32;                          // request: form 1 the detail form
constexpr size_t Pages = 0, Count = 16, Items = 18;
constexpr size_t Item = 38, PerPage = 12, ItName = 0, ItId = 36;             // the name list
constexpr size_t Rec = 64, RecPerPage = 7, RecId = 36, RecKind = 48, RecModel = 49, RecMaxLdev = 50, RecSerial = 52;   // detail
}  // namespace rg

struct RgEntry {
    int id;
    std::string name;
    int kind;   // 0 the array's, 1 a virtual DKC
    const Vdkc *vdkc;
    const SimRsGroup *group = nullptr;
};

std::vector<RgEntry> rsgroups(const Array &a) {
    std::vector<RgEntry> v{{0, "meta_resource", 0, nullptr}};
    for (auto &d : a.cfg.vdkcs) v.push_back({d.rsgid, "vdkc" + std::to_string(d.serial), 1, &d});
    for (auto &g : a.grp.rsgroups) v.push_back({g.id, g.name, 0, nullptr, &g});
    std::stable_sort(v.begin() + 1, v.end(), [](const RgEntry &x, const RgEntry &y) { return x.id < y.id; });
    return v;
}

// ---- GET_USR_AUTH 2, mode 0: the lock state of one resource group ----
// The record: state 0 no such group, 1 locked, 2 unlocked; the holder's user
// and login host; the holder's handle and the seconds left of its automatic
// unlock.
namespace lk {
constexpr size_t Mode = 2, Group = 16;                                                // request
constexpr size_t State = 20, Owner = 32, Host = 96, TextLen = 64, Holder = 160, SecondsLeft = 164;   // reply
constexpr uint8_t None = 0, Locked = 1, Unlocked = 2;
}  // namespace lk

bool rsgroup_exists(const Array &a, int id) {
    if (id == 0) return true;
    for (auto &d : a.cfg.vdkcs)
        if (d.rsgid == id) return true;
    for (auto &g : a.grp.rsgroups)
        if (g.id == id) return true;
    return false;
}

SimRsGroup *rsgroup_of(Array &a, int id) {
    for (auto &g : a.grp.rsgroups)
        if (g.id == id) return &g;
    return nullptr;
}

// The current group of the resource a block names, and where a new one goes;
// false when the array has no such resource.
struct Resource {
    int group = 0;
    int *slot = nullptr;                     // parity or external group
    std::map<int, int> *map = nullptr;       // LDEVs, ports
    int key = 0;
    std::map<std::pair<int, int>, int> *hmap = nullptr;   // host groups
    std::pair<int, int> hkey;
};
bool resource_of(Array &a, const uint8_t *p, Resource &out) {
    const int id = int(get_be16(p + chg::RgIdent)), id2 = int(get_be16(p + chg::RgIdent2));
    switch (p[chg::RgKind]) {
    case chg::KLdev:
        if (!a.ldevs.count(id)) return false;
        out.group = ldev_rsgid(a, id);
        out.map = &a.auth.ldev_rsgid;
        out.key = id;
        return true;
    case chg::KPgrp:
    case chg::KEgrp: {
        SimGroup *g = a.grp.group(id, id2, p[chg::RgKind] == chg::KEgrp);
        if (!g) return false;
        out.group = g->rsgid;
        out.slot = &g->rsgid;
        return true;
    }
    case chg::KPort: {
        if (!a.ports.count(id)) return false;
        auto it = a.pair.port_rsgroup.find(id);
        out.group = it == a.pair.port_rsgroup.end() ? 0 : it->second;
        out.map = &a.pair.port_rsgroup;
        out.key = id;
        return true;
    }
    case chg::KHgrp: {
        auto it = a.pair.hg_rsgroup.find({id, id2});
        out.group = it == a.pair.hg_rsgroup.end() ? 0 : it->second;
        out.hmap = &a.pair.hg_rsgroup;
        out.hkey = {id, id2};
        return true;
    }
    case chg::KNvm: return true;   // NVM subsystems keep their own group (feature_nvm.cpp)
    default: return false;
    }
}

// A resource group holds a resource while the resource names it: a defined
// LDEV, a port, a host group, a parity or external group. Such a group is
// not deleted (its resources would be left in a group that no command could
// name again): they are taken out first.
bool rsgroup_holds(const Array &a, int id) {
    for (const auto &[n, l] : a.ldevs)
        if (ldev_rsgid(a, n) == id) return true;
    for (const auto &[port, g] : a.pair.port_rsgroup)
        if (g == id) return true;
    for (const auto &[hg, g] : a.pair.hg_rsgroup)
        if (g == id) return true;
    return std::any_of(a.grp.groups.begin(), a.grp.groups.end(), [&](const SimGroup &g) { return g.rsgid == id; });
}

}  // namespace

bool cli_rsrcgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    auto v = rsgroups(a);
    uint8_t *r = rep.payload;
    const size_t page = size_t(cli_page(req));
    if (req.payload[rg::Form] == 1) {   // detail: the number of the last entry at 16..17
        put_be16(r + rg::Pages, uint32_t(lw::pages_of(v.size(), rg::RecPerPage)));
        put_be16(r + rg::Count, uint32_t(v.size() - 1));
        for (size_t i = 0; i < rg::RecPerPage && page * rg::RecPerPage + i < v.size(); ++i) {
            const RgEntry &e = v[page * rg::RecPerPage + i];
            uint8_t *rec = r + rg::Items + i * rg::Rec;
            put_nul_padded(rec, rg::NameLen, e.name);
            put_be16(rec + rg::RecId, uint32_t(e.id));
            rec[rg::RecKind] = uint8_t(e.kind);
            if (e.vdkc) put_be16(rec + rg::RecMaxLdev, uint32_t(e.vdkc->maxldev));
            if (e.vdkc) rec[rg::RecModel] = uint8_t(e.vdkc->model);
            if (e.group && e.group->vserial) rec[rg::RecModel] = uint8_t(e.group->vmodel);
            put_be32(rec + rg::RecSerial, e.vdkc ? e.vdkc->serial : e.group && e.group->vserial ? e.group->vserial : a.serial);
        }
        return true;
    }
    const std::string name = get_text(req.payload + rg::Name, rg::NameLen);
    if (!name.empty()) std::erase_if(v, [&](const RgEntry &e) { return e.name != name; });
    const int pages = a.grp.claim("rsgrp-pages"), total = a.grp.claim("rsgrp-total");
    put_be16(r + rg::Pages, uint32_t(pages >= 0 ? pages : lw::pages_of(v.size(), rg::PerPage)));
    put_be16(r + rg::Count, uint32_t(total >= 0 ? total : int(v.size())));
    for (size_t i = 0; i < rg::PerPage && page * rg::PerPage + i < v.size(); ++i) {
        const RgEntry &e = v[page * rg::PerPage + i];
        uint8_t *rec = r + rg::Items + i * rg::Item;
        put_nul_padded(rec + rg::ItName, rg::NameLen, e.name);
        put_be16(rec + rg::ItId, uint32_t(e.id));
    }
    return true;
}

bool more_lock_state(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    if (req.port != 2 || req.payload[lk::Mode] != 0) return true;
    const Array &a = c.array;
    const int group = int(get_be16(req.payload + lk::Group));
    uint8_t *r = rep.payload;
    auto it = a.auth.locks.find(group);
    if (it == a.auth.locks.end()) it = a.auth.locks.find(-1);   // every group locked at once
    if (it == a.auth.locks.end() || (it->second.expires_ms && it->second.expires_ms <= c.clock.now_ms())) {
        r[lk::State] = rsgroup_exists(a, group) ? lk::Unlocked : lk::None;
        return true;
    }
    r[lk::State] = lk::Locked;
    if (const SimSession *s = auth_session(a, it->second.holder)) {
        put_nul_padded(r + lk::Owner, lk::TextLen, s->user);
        put_nul_padded(r + lk::Host, lk::TextLen, s->host);
    }
    put_be16(r + lk::Holder, it->second.holder);
    if (it->second.expires_ms) {
        const int64_t left = (it->second.expires_ms - c.clock.now_ms() + 999) / 1000;
        put_be32(r + lk::SecondsLeft, uint32_t(left > 0 ? left : 0));
    }
    return true;
}

bool set_rsgroup(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int action = p[cliact::Byte], sel = p[chg::Selector];
    const int id = int(get_be16(p + chg::RgId));
    const std::string name = get_text(p + chg::Name, chg::NameLen);
    const auto named = [&](const std::string &n) {
        return n == "meta_resource" ||
               std::any_of(a.grp.rsgroups.begin(), a.grp.rsgroups.end(), [&](const SimRsGroup &g) { return g.name == n; });
    };
    const auto create = [&](int gid) {
        SimRsGroup g;
        g.id = gid;
        g.name = name;
        g.vserial = get_be32(p + chg::RgSerial);
        g.vmodel = g.vserial ? p[chg::RgModel] : 0;
        a.grp.rsgroups.push_back(g);
    };
    const auto reqid = [&] { return auth_take_reqid(a, get_be32(p + chg::ReqId)); };
    if (action == cliact::Reg && sel == 0) {          // a new group, the array picks its ID
        if (name.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (named(name)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        int gid = 1;
        while (gid < 1024 && rsgroup_exists(a, gid)) gid++;
        if (gid == 1024) return cfg_refuse(why, SSB_CFG_FULL, req);
        create(gid);
    } else if (action == cliact::Set && sel == 2) {   // a new group of an ID
        if (name.empty() || id < 1 || id > 1023) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (named(name) || rsgroup_exists(a, id)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        create(id);
    } else if (action == cliact::Del && sel == 0) {   // the group goes
        SimRsGroup *g = rsgroup_of(a, id);
        if (!g) return cfg_refuse(why, id == 0 ? SSB_CFG_PARAM : SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, id)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (rsgroup_holds(a, id)) return cfg_refuse(why, SSB_CFG_IN_USE, req);
        std::erase_if(a.grp.rsgroups, [&](const SimRsGroup &x) { return x.id == id; });
    } else if (action == cliact::Set && sel == 1) {   // a resource into a group (0: out of its group)
        Resource res;
        if (!rsgroup_exists(a, id) || !resource_of(a, p, res)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, id) || !auth_change_allowed(a, req, res.group))
            return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (res.slot) *res.slot = id;
        // The group a resource has without a word of its own is kept as none.
        if (res.map) {
            res.map->erase(res.key);
            if (id != (res.map == &a.auth.ldev_rsgid ? ldev_rsgid(a, res.key) : 0)) (*res.map)[res.key] = id;
        }
        if (res.hmap) {
            res.hmap->erase(res.hkey);
            if (id) (*res.hmap)[res.hkey] = id;
        }
    } else if ((action == cliact::Reg && (sel == 6 || sel == 8)) || (action == cliact::Del && (sel == 7 || sel == 9))) {
        Resource res;   // the virtual identity of an LDEV or a port: taken as it is
        if ((sel == 8 || sel == 9) && !reqid()) return cfg_refuse(why, SSB_CFG_REQID, req);
        if (!resource_of(a, p, res)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, res.group)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        return true;
    } else if (action == cliact::Set && (sel == 3 || sel == 4 || sel == 5)) {   // virtual storage settings
        if (!rsgroup_exists(a, id)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, id)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (SimRsGroup *g = rsgroup_of(a, id); g && sel != 5) {
            g->vserial = sel == 3 ? get_be32(p + chg::RgSerial) : 0;
            g->vmodel = g->vserial ? p[chg::RgModel] : 0;
        }
    } else {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

}  // namespace sim
