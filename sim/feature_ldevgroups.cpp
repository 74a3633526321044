// The LDEV groups of the simulated arrays and the copy groups made of them:
// the list read of GET_CLI_PARAM sub-code 2, paged normally or
// concurrency-safe, and the changes of SET_CLI_PARAM sub-codes 1 (copy
// groups) and 2 (LDEV groups). Registered by register_groups
// (feature_groups.cpp).
#include <algorithm>

#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "groups.h"
#include "linewords.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// ---- SET_CLI_PARAM 1 and 2: copy groups, LDEV groups ----
namespace chg {
constexpr size_t Name = 16, NameLen = 32;
// Copy groups: each LDEV group's name, MU (kind and number) and journal.
constexpr size_t CgName1 = 48, CgMu1 = 80, CgJnl1 = 82, CgName2 = 88, CgMu2 = 120, CgJnl2 = 122;
// LDEV groups: the LDEV name, the LDEVs (4 bytes each, the LDEV in the last two).
constexpr size_t LgLdevName = 48, LgCount = 114, LgEntries = 116, LgEntry = 4, LgLdev = 2, LgMax = 64;
}  // namespace chg

// ---- GET_CLI_PARAM 2: LDEV groups ----
namespace lg {
constexpr size_t Paging = 12, Key = 14, Name = 16, NameLen = 32;           // request
constexpr size_t More = 12, Safe = 13, LastKey = 14;                        // reply, safe paging
constexpr size_t Pages = 0, Count = 16, Items = 18, Item = 38, PerPage = 12;
constexpr size_t ItName = 0, ItLdev = 32, ItPort = 34, ItHostGroup = 35, ItAddr = 36;
}  // namespace lg

struct LgItem {
    std::string name;
    int ldev, port, hg, addr;
};

LgItem member_item(const Array &a, const std::string &name, const LdevGroupMember &m) {
    const Path *p = a.first_path(m.ldev);
    LgItem it{name, m.ldev, 0xFF, 0xFF, 0xFFFF};
    if (p && m.addr_kind != LdevGroupMember::Unmapped) {
        it.port = p->port;
        // On mixed ports a path that names no host group is in group 0;
        // elsewhere there are no host groups (0xFF).
        it.hg = p->hostgroup >= 0 ? p->hostgroup : a.mixport ? 0 : 0xFF;
        it.addr = m.addr_kind == LdevGroupMember::Explicit ? m.addr : p->lun;
    }
    if (m.addr_kind == LdevGroupMember::Skip) it.addr = 0xFFFE;
    return it;
}

// The members of the group named (each by its device name), or without a
// name every member of every group (each by its group's name; a group
// without members is one skip item): the items from..to - 1 of that list,
// and the number of items there are.
size_t ldevgrp_items(const Array &a, const std::string &name, size_t from, size_t to, std::vector<LgItem> &out) {
    size_t n = 0;
    const auto add = [&](const LgItem &it) {
        if (n >= from && n < to) out.push_back(it);
        n++;
    };
    const auto skip_to_end = [&](size_t k) {
        if (n + k <= from || n >= to) return n += k, true;   // none of these items is wanted
        return false;
    };
    for (auto &g : a.cfg.ldevgroups) {
        if (!name.empty() && g.name != name) continue;
        if (g.members.empty()) {
            if (name.empty()) add({g.name, 0xFFFF, 0xFF, 0xFF, 0xFFFE});
            continue;
        }
        if (skip_to_end(g.members.size())) continue;
        // Only the wanted members are made into items: a page costs the same
        // however large the group.
        const size_t first = from > n ? from - n : 0, last = std::min(g.members.size(), to - n);
        for (size_t i = first; i < last; i++) {
            const LdevGroupMember &m = g.members[i];
            out.push_back(member_item(a, name.empty() ? g.name : m.devname, m));
        }
        n += g.members.size();
    }
    return n;
}

void put_lg_item(uint8_t *rec, const LgItem &it) {
    put_nul_padded(rec + lg::ItName, lg::NameLen, it.name);
    put_be16(rec + lg::ItLdev, uint32_t(it.ldev));
    rec[lg::ItPort] = uint8_t(it.port);
    rec[lg::ItHostGroup] = uint8_t(it.hg);
    put_be16(rec + lg::ItAddr, uint32_t(it.addr));
}

LdevGroup *ldevgroup_named(Array &a, const std::string &name) {
    for (auto &g : a.cfg.ldevgroups)
        if (g.name == name) return &g;
    return nullptr;
}

// Every LDEV of an LDEV group lies in the session's groups.
bool ldevgroup_allowed(const Array &a, const DevBlock &req, const LdevGroup &g) {
    for (auto &m : g.members)
        if (!auth_change_allowed(a, req, ldev_rsgid(a, m.ldev))) return false;
    return true;
}

CopyGroupSide side_of(const uint8_t *p, size_t name, size_t mu, size_t jnl) {
    CopyGroupSide s;
    s.ldevgrp = get_text(p + name, chg::NameLen);
    const uint32_t m = get_be16(p + mu), j = get_be16(p + jnl);
    if (m != 0xFFFF) {
        s.mu_jnl = (m >> 8) == 0xFE;
        s.mu = int(s.mu_jnl ? (m & 0xFF) : m);
    }
    if (j != 0xFFFF) s.jnl = int(j);
    return s;
}

}  // namespace

bool cli_ldevgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    Array &a = c.array;
    LdevGrpPaging &pg = a.grp.paging;
    const int page = cli_page(req);
    bool safe = pg.mode == LdevGrpPaging::Asked ? req.payload[lg::Paging] != 0 : pg.mode == LdevGrpPaging::Safe;
    if (page == pg.flip_page && pg.flips != 0) {
        safe = !safe;
        if (pg.flips > 0 && --pg.flips == 0) pg.flip_page = -1;
        c.changed = true;
    }
    const std::string name = get_text(req.payload + lg::Name, lg::NameLen);
    const int claimed = a.grp.claim("ldevgrp-count");
    uint8_t *r = rep.payload;
    const size_t per = safe ? size_t(std::max(pg.per_page, 1)) : lg::PerPage;
    const size_t from = safe ? (page == 0 ? 0 : get_be16(req.payload + lg::Key)) : size_t(page) * lg::PerPage;
    std::vector<LgItem> items;
    const size_t n = ldevgrp_items(a, name, from, from + per, items);
    if (safe) {
        r[lg::Safe] = 1;
        r[lg::More] = from + items.size() < n ? 1 : 0;
        put_be16(r + lg::LastKey, uint32_t(items.empty() ? from : from + items.size() - 1));
        put_be16(r + lg::Count, uint32_t(claimed >= 0 ? claimed : int(items.size())));
    } else {
        put_be16(r + lg::Pages, uint32_t(lw::pages_of(n, lg::PerPage)));
        put_be16(r + lg::Count, uint32_t(claimed >= 0 ? claimed : int(n)));
    }
    for (size_t i = 0; i < items.size(); ++i) put_lg_item(r + lg::Items + i * lg::Item, items[i]);
    return true;
}

bool set_copygroup(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const std::string name = get_text(p + chg::Name, chg::NameLen);
    auto it = std::find_if(a.cfg.copygroups.begin(), a.cfg.copygroups.end(), [&](const CopyGroup &g) { return g.name == name; });
    if (p[cliact::Byte] == cliact::Reg) {
        if (it != a.cfg.copygroups.end()) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        CopyGroup g;
        g.name = name;
        g.side[0] = side_of(p, chg::CgName1, chg::CgMu1, chg::CgJnl1);
        g.side[1] = side_of(p, chg::CgName2, chg::CgMu2, chg::CgJnl2);
        // The two sides of a copy are two LDEV groups.
        if (!g.side[0].ldevgrp.empty() && g.side[0].ldevgrp == g.side[1].ldevgrp) return cfg_refuse(why, SSB_CFG_PARAM, req);
        for (auto &sd : g.side) {
            if (sd.ldevgrp.empty()) continue;
            const LdevGroup *lg = ldevgroup_named(a, sd.ldevgrp);
            if (!lg) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            if (!ldevgroup_allowed(a, req, *lg)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        }
        a.cfg.copygroups.push_back(g);
    } else if (p[cliact::Byte] == cliact::Del) {
        if (it == a.cfg.copygroups.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        for (auto &sd : it->side)
            if (const LdevGroup *lg = sd.ldevgrp.empty() ? nullptr : ldevgroup_named(a, sd.ldevgrp))
                if (!ldevgroup_allowed(a, req, *lg)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        a.cfg.copygroups.erase(it);
    } else if (p[cliact::Byte] != cliact::Set) {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

bool set_ldevgroup(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const std::string name = get_text(p + chg::Name, chg::NameLen);
    const size_t n = get_be16(p + chg::LgCount);
    if (p[cliact::Byte] == cliact::Set) return true;
    if ((p[cliact::Byte] != cliact::Reg && p[cliact::Byte] != cliact::Del) || n > chg::LgMax || name.empty())
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    std::vector<int> ldevs;
    for (size_t i = 0; i < n; i++) {
        const int l = int(get_be16(p + chg::LgEntries + chg::LgEntry * i + chg::LgLdev));
        if (!auth_change_allowed(a, req, ldev_rsgid(a, l))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        ldevs.push_back(l);
    }
    LdevGroup *g = ldevgroup_named(a, name);
    if (p[cliact::Byte] == cliact::Reg) {
        const std::string dev = get_text(p + chg::LgLdevName, chg::NameLen);
        // Each member is a defined LDEV, in the group once, under a name of
        // its own: a register of several LDEVs under one name is refused.
        for (size_t i = 0; i < ldevs.size(); i++) {
            if (!a.ldevs.count(ldevs[i])) return cfg_refuse(why, SSB_LDEV_UNDEFINED, req);
            if (i > 0 || std::count(ldevs.begin(), ldevs.end(), ldevs[i]) > 1) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            if (g)
                for (auto &m : g->members)
                    if (m.ldev == ldevs[i] || m.devname == (dev.empty() ? name : dev)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        }
        if (!g) {
            a.cfg.ldevgroups.push_back(LdevGroup{name, {}});
            g = &a.cfg.ldevgroups.back();
        }
        for (int l : ldevs) {
            LdevGroupMember m;
            m.devname = dev.empty() ? name : dev;
            m.ldev = l;
            g->members.push_back(m);
        }
    } else {
        if (!g) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!ldevgroup_allowed(a, req, *g)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        // Only members go; the group goes with its last one, but not while
        // a copy group names it.
        const auto named = [&](const LdevGroupMember &m) { return std::find(ldevs.begin(), ldevs.end(), m.ldev) != ldevs.end(); };
        for (int l : ldevs)
            if (std::none_of(g->members.begin(), g->members.end(), [&](const LdevGroupMember &m) { return m.ldev == l; }))
                return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (ldevs.empty() || std::all_of(g->members.begin(), g->members.end(), named))
            if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::LdevGroup, 0, 0, name))) return cfg_refuse(why, ssb, req);
        if (!ldevs.empty()) std::erase_if(g->members, named);
        // The group goes with its last LDEV: arrcfg deletes LDEVs of a group,
        // never an empty group, which would be left over for good.
        if (ldevs.empty() || g->members.empty())
            std::erase_if(a.cfg.ldevgroups, [&](const LdevGroup &x) { return x.name == name; });
    }
    ldevgroups_changed(a.cfg);
    c.changed = true;
    return true;
}

}  // namespace sim
