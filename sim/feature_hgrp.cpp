// Host groups and LUN maps (part of feature "ports"): the host-group names in
// four forms (GET_LUN_GRP_LN 215), their creation and deletion (SET_LUN_GRP
// 227), the LUNs of a host group with its mode and options (GET_LUN_HST 225),
// the map, unmap and settings changes (SET_LUN_HST 229; SET_CLI_PARAM 245
// sub-code 42 at a LUN the array chooses) and the release of reservations
// (sub-code 49). A LUN map is a LUN path of the array (model.h): a map adds
// the host device, an unmap removes it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "blocks.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

constexpr int HGRPS = 255;
const char *const kAuth[] = {"", "chap", "none", "both"};

int hg_rsgid(const Array &a, int port, int hg) {
    auto it = a.pair.hg_rsgroup.find({port, hg});
    return it == a.pair.hg_rsgroup.end() ? 0 : it->second;
}
int port_rsgid(const Array &a, int port) {
    auto it = a.pair.port_rsgroup.find(port);
    return it == a.pair.port_rsgroup.end() ? 0 : it->second;
}

std::string hg_name(const Array &a, int port, int hg) {
    auto it = a.lunmap.hgrps.find({port, hg});
    if (it != a.lunmap.hgrps.end()) return it->second.name;
    return hgrp_exists(a, port, hg) ? "HG" + std::to_string(hg) : "";
}

const HostGroup *hg_rec(const Array &a, int port, int hg) {
    auto it = a.lunmap.hgrps.find({port, hg});
    return it == a.lunmap.hgrps.end() ? nullptr : &it->second;
}

// The host group's record, made for an implicit one that a change touches.
HostGroup &hg_mut(Array &a, int port, int hg) {
    auto it = a.lunmap.hgrps.find({port, hg});
    if (it != a.lunmap.hgrps.end()) return it->second;
    HostGroup &g = a.lunmap.hgrps[{port, hg}];
    g.name = "HG" + std::to_string(hg);
    return g;
}

// The LU at a LUN of a host group (host group 0 also holds the paths that
// name none).
const Path *lu_at(const Array &a, int port, int hg, int lun) {
    const Path *p = a.path_at(port, hg, 0xFF, lun);
    return p || hg != 0 ? p : a.path_at(port, -1, 0xFF, lun);
}

// Whether the LDEV is an LU of the host group already (at any LUN): an
// array presents an LDEV once to the hosts of a group.
bool ldev_in_hgrp(const Array &a, int port, int hg, int ldev) {
    for (auto &p : a.paths)
        if (p.port == port && path_hgrp(p) == hg && p.ldev == ldev) return true;
    return false;
}

// Whether another host group of the port has this name (names tell the
// groups of a port apart).
bool hgrp_name_taken(const Array &a, int port, int hg, const std::string &name) {
    for (auto &[k, g] : a.lunmap.hgrps)
        if (k.first == port && k.second != hg && g.name == name) return true;
    return false;
}

// The slots of a port: its highest host group + 1.
int hg_slots(const Array &a, int port) {
    int top = 0;
    for (auto &[k, g] : a.lunmap.hgrps)
        if (k.first == port) top = std::max(top, k.second);
    for (auto &p : a.paths)
        if (p.port == port) top = std::max(top, path_hgrp(p));
    return top + 1;
}

// GET_LUN_GRP_LN: forms 0..3; GET_LUN_GRP asks form 0 for the port's
// resource group at bytes 6..7.
bool op_get_lun_grp_ln(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const int port = req_port(req), page = req_page(req);
    if (!a.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    uint8_t *r = rep.payload;
    const int slots = hg_slots(a, port);
    int form = req.payload[lungrp::Form];
    if (a.lunmap.short_names && form != lungrp::FormIscsi) form = lungrp::FormShort;
    r[lungrp::Answered] = uint8_t(form);
    put_be32(r + lungrp::Count, uint32_t(slots));
    switch (form) {
    case lungrp::FormShort:
    case lungrp::FormEx: {
        const bool ex = form == lungrp::FormEx;
        const size_t per = ex ? lungrp::ExPerPage : lungrp::ShortPerPage, width = ex ? lungrp::LongName : lungrp::ShortName;
        if (!ex) put_be16(r + lungrp::PortRsgid, uint32_t(port_rsgid(a, port)));
        for (size_t i = 0; i < per; i++) {
            const int g = page * int(per) + int(i);
            if (g < slots) put_nul_padded(r + lungrp::Entries + width * i, width, hg_name(a, port, g));
        }
        return true;
    }
    case lungrp::FormIscsi: {
        const int g = page;
        if (g < slots && hgrp_exists(a, port, g)) {
            uint8_t *e = r + lungrp::Entries;
            put_nul_padded(e + lungrp::IscsiName, lungrp::LongName, hg_name(a, port, g));
            if (const HostGroup *h = hg_rec(a, port, g)) {
                put_nul_padded(e + lungrp::IscsiTarget, setgrp::IscsiLen, h->iscsi);
                e[lungrp::IscsiAuth] = h->auth;
                e[lungrp::IscsiChap] = h->chap_mode;
            }
        }
        return true;
    }
    case lungrp::FormAll: {
        const int first = get_be16(req.payload + lungrp::RangeFirst), last = get_be16(req.payload + lungrp::RangeLast);
        auto in_range = [&](int g) {
            const int rg = hg_rsgid(a, port, g) + 1;
            return !auth_required(a) || (first && rg >= first && rg <= last);
        };
        uint32_t shown = 0;
        for (int g = 0; g < slots; g++) shown += hgrp_exists(a, port, g) && in_range(g);
        put_be32(r + lungrp::Count2, shown);
        if (const int first = a.grp.claim("allhgrp-first"); first >= 0) put_be32(r + lungrp::Count, uint32_t(first));
        for (size_t i = 0; i < lungrp::AllPerPage; i++) {
            const int g = page * int(lungrp::AllPerPage) + int(i);
            if (g >= slots || !hgrp_exists(a, port, g) || !in_range(g)) continue;
            uint8_t *e = r + lungrp::Entries + lungrp::AllSize * i;
            put_be16(e + lungrp::AllRsgid, uint32_t(hg_rsgid(a, port, g)));
            put_nul_padded(e + lungrp::AllName, lungrp::LongName, hg_name(a, port, g));
            if (const HostGroup *h = hg_rec(a, port, g)) {
                e[lungrp::AllMode] = h->mode;
                if (h->server >= 0) {
                    // The entry names the server by its index in the array's
                    // server table (0xFFFF: no server has the ID).
                    e[lungrp::AllServerFlag] = lungrp::ServerBound;
                    const int index = server_index_of_id(a, h->server);
                    put_be16(e + lungrp::AllServer, uint32_t(index < 0 ? lungrp::NoServer : index));
                }
            }
        }
        return true;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

// GET_LUN_HST: the LUNs of a host group, 60 a page, or its 32-byte options.
// A number not in use answers as an empty host group of the resource group
// that holds it ("rsgroup hg" lines; 0 when none does), as an array answers
// for the numbers a user may create a host group at.
// The option form answers every number 0..254 of a port: one not in use as
// mode 0 without options, of its "rsgroup hg" group or 0. An array of the
// short form ("shorthmo") answers its 12 option bytes only.
bool op_get_lun_hst(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const int port = req_port(req), hg = get_be16(req.payload + lunhst::Hgrp);
    const bool hmo = req.payload[lunhst::HmoAsk] == 1;
    if (!a.ports.count(port) || hg < 0 || hg >= HGRPS) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    uint8_t *r = rep.payload;
    const HostGroup *h = hg_rec(a, port, hg);
    put_be16(r + lunhst::Rsgid, uint32_t(hg_rsgid(a, port, hg)));
    if (h) memcpy(r + lunhst::Hmo12, h->hmo.data(), lunhst::HmoForm - lunhst::Hmo12);
    r[lunhst::Mode] = h ? h->mode : 0;
    if (hmo) {
        if (a.lunmap.short_hmo) return true;
        r[lunhst::HmoForm] = 1;
        if (h) memcpy(r + lunhst::Hmo32, h->hmo.data(), h->hmo.size());
        return true;
    }
    const std::vector<int> &lus = a.lus_of_hgrp(port, hg);   // the LUN paths, by LUN
    put_be32(r + lunhst::Count, uint32_t(lus.size()));
    const size_t from = size_t(req_page(req)) * lunhst::PerPage;
    for (size_t i = 0; i < lunhst::PerPage && from + i < lus.size(); i++) {
        const Path &p = a.paths[size_t(lus[from + i])];
        uint8_t *e = r + lunhst::Entries + lunhst::EntrySize * i;
        const std::vector<int> ldevs = lu_ldevs(a, p);
        put_be16(e + lunhst::EntLun, uint32_t(p.lun));
        e[lunhst::EntCmddev] = a.ldevs.at(p.ldev).cmddev ? 1 : 0;
        if (h)
            if (auto o = h->lu_opts.find(p.lun); o != h->lu_opts.end()) e[lunhst::EntAttr] = o->second.opt;
        e[lunhst::EntCount] = uint8_t(ldevs.size());
        put_be16(e + lunhst::EntLdev, uint32_t(p.ldev));
    }
    return true;
}

// The paths that match go; names, LDEV lists and indexes follow.
template <typename Pred> size_t remove_paths(Ctx &c, Array &a, Pred gone) {
    std::vector<Path> keep;
    std::map<int, std::vector<int>> lists;
    size_t removed = 0;
    for (size_t i = 0; i < a.paths.size(); i++) {
        Path p = a.paths[i];
        if (gone(p)) {
            removed++;
            continue;
        }
        // The others keep the names they have.
        p.explicit_name = true;
        auto l = a.lu_ldevs.find(int(i));
        if (l != a.lu_ldevs.end()) lists[int(keep.size())] = l->second;
        keep.push_back(p);
    }
    if (!removed) return 0;
    // A name that is the one the path would get anyway stays no name of its own.
    std::map<int, int> seen;
    for (Path &p : keep)
        if (p.name == default_path_name(a.serial, p.ldev, seen[p.ldev]++)) p.explicit_name = false;
    a.paths = keep;
    a.lu_ldevs = lists;
    a.reindex();
    c.model.name_paths();
    return removed;
}

// A map: the LDEVs of the request at LUN 'lun' of the port and host group
// and of the alternate ports. False with 'why' when the array refuses it.
bool map_lun(Ctx &c, const DevBlock &req, int port, int hg, int lun, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    // The map names the LU by its host group, which the ports of an array
    // without mixed ports do not have: no path is made there.
    if (!a.mixport) return cfg_refuse(why, SSB_CFG_NO_MIXPORT, req);
    const int n = p[lunhst::Nldev], alts = p[lunhst::Nalt];
    if (n < 1 || n > lunhst::MaxLdevs || alts > lunhst::MaxAlts) return cfg_refuse(why, SSB_CFG_PARAM, req);
    std::vector<int> ldevs;
    for (int i = 0; i < n; i++) {
        const int l = get_be16(p + lunhst::Ldevs + 2 * size_t(i));
        if (!a.ldevs.count(l)) return cfg_refuse(why, SSB_NO_LDEV, req);
        if (!auth_change_allowed(a, req, ldev_rsgid(a, l))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        // A journal's or pool's volume is the array's own, a namespace the
        // NVMe hosts': no SCSI host reaches it.
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::LunPath, ldev_ref(l))) return cfg_refuse(why, ssb, req);
        ldevs.push_back(l);
    }
    std::vector<std::pair<int, int>> at{{port, hg}};
    for (int i = 0; i < alts; i++) {
        const uint8_t *e = p + lunhst::Alt + lunhst::AltSize * size_t(i);
        at.emplace_back(e[lunhst::AltPort], get_be16(e + lunhst::AltHgrp));
    }
    if (lun < 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
    if (lun >= a.maxlun) return cfg_refuse(why, SSB_LUN_BOUND, req);
    for (auto &[pt, g] : at) {
        if (!a.ports.count(pt) || !hgrp_exists(a, pt, g)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::LunPath, port_ref(a, pt))) return cfg_refuse(why, ssb, req);
        if (!auth_change_allowed(a, req, hg_rsgid(a, pt, g))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (lu_at(a, pt, g, lun) || ldev_in_hgrp(a, pt, g, ldevs[0])) return cfg_refuse(why, SSB_CFG_EXISTS, req);
    }
    for (auto &[pt, g] : at) {
        Path np;
        np.ldev = ldevs[0];
        np.port = pt;
        np.target = 0;
        np.lun = lun;
        np.hostgroup = g == 0 ? -1 : g;
        a.add_path(np);
        if (ldevs.size() > 1) a.lu_ldevs[int(a.paths.size()) - 1] = ldevs;
    }
    c.model.name_paths();
    return true;
}

int lowest_free_lun(const Array &a, const std::vector<std::pair<int, int>> &at) {
    for (int lun = 0; lun < a.maxlun; lun++) {
        bool free = true;
        for (auto &[pt, g] : at) free = free && !lu_at(a, pt, g, lun);
        if (free) return lun;
    }
    return -1;
}

// A thin-provisioned LDEV: a volume of the thin kind, or one carved from a pool.
bool thin(const Array &a, int ldev) {
    auto v = a.pair.volumes.find(ldev);
    if (v != a.pair.volumes.end() && v->second.ext_kind == getldev::ExtThin) return true;
    auto pv = a.ldv.prov.find(ldev);
    return pv != a.ldv.prov.end() && pv->second.src == LdevProv::Pool;
}

// A thin-provisioned LDEV grows (or shrinks) by the capacity; any other
// volume, an LDEV that is not there, a capacity of 0, a shrink to nothing
// or a size beyond 48 bits is refused.
bool resize(Ctx &c, const DevBlock &req, int ldev, uint64_t cap, bool expand, Refusal &why) {
    Array &a = c.array;
    auto l = a.ldevs.find(ldev);
    if (l == a.ldevs.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (!thin(a, ldev) || cap == 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
    if (expand) {
        if (l->second.blocks + cap > 0xFFFFFFFFFFFFull) return cfg_refuse(why, SSB_CFG_PARAM, req);
        l->second.blocks += cap;
    } else {
        if (cap >= l->second.blocks) return cfg_refuse(why, SSB_CFG_PARAM, req);
        l->second.blocks -= cap;
    }
    c.changed = true;
    return true;
}

// SET_LUN_HST functions 4 and 5.
bool change_capacity(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    return resize(c, req, int(get_be16(p + lunhst::Ldevs)), bo::get_be48(p + lunhst::Capacity),
                  p[lunhst::Func] == lunhst::FuncExpand, why);
}

// SET_CLI_PARAM sub-code 47: the same growth under a request ID.
bool expand_async(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    if (!auth_take_reqid(c.array, get_be32(p + expldev::ReqId))) return cfg_refuse(why, SSB_CFG_REQID, req);
    const uint64_t blocks = bo::get_be64(p + expldev::Blocks);
    if (blocks > 0xFFFFFFFFFFFFull) return cfg_refuse(why, SSB_CFG_PARAM, req);
    return resize(c, req, int(get_be16(p + expldev::Ldev)), blocks, true, why);
}

// SET_LUN_HST functions 1, 2, 3, 6, 7 and 8 (4 and 5 above).
bool set_lun_hst(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (p[lunhst::Func] == lunhst::FuncExpand || p[lunhst::Func] == lunhst::FuncShrink)
        return change_capacity(c, req, why);
    const int port = req_port(req), hg = get_be16(p + lunhst::Hgrp), func = p[lunhst::Func];
    if (!a.ports.count(port) || !hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (!auth_change_allowed(a, req, hg_rsgid(a, port, hg))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
    const int lun = get_be16(p + lunhst::Lun);
    switch (func) {
    case lunhst::FuncDel: {
        std::vector<std::pair<int, int>> at{{port, hg}};
        for (int i = 0; i < p[lunhst::Nalt] && i < lunhst::MaxAlts; i++) {
            const uint8_t *e = p + lunhst::Alt + lunhst::AltSize * size_t(i);
            at.emplace_back(e[lunhst::AltPort], get_be16(e + lunhst::AltHgrp));
        }
        for (auto &[pt, g] : at)
            if (!lu_at(a, pt, g, lun)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        remove_paths(c, a, [&](const Path &x) {
            for (auto &[pt, g] : at)
                if (x.port == pt && path_hgrp(x) == g && x.lun == lun) return true;
            return false;
        });
        for (auto &[pt, g] : at)
            if (auto it = a.lunmap.hgrps.find({pt, g}); it != a.lunmap.hgrps.end()) {
                it->second.lu_names.erase(lun);
                it->second.lu_opts.erase(lun);
            }
        break;
    }
    case lunhst::FuncReg:
        if (!map_lun(c, req, port, hg, lun, why)) return false;
        break;
    case lunhst::FuncSet: {
        HostGroup &g = hg_mut(a, port, hg);
        g.mode = p[lunhst::Mode];
        if (p[lunhst::Auth]) g.auth = p[lunhst::Auth];
        if (p[lunhst::Ifc]) g.ifc = p[lunhst::Ifc];
        break;
    }
    case lunhst::FuncHmo: {
        HostGroup &g = hg_mut(a, port, hg);
        memcpy(g.hmo.data(), p + lunhst::Hmo32, g.hmo.size());
        break;
    }
    case lunhst::FuncLuName: {
        if (!lu_at(a, port, hg, lun)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        hg_mut(a, port, hg).lu_names[lun] = get_text(p + lunhst::LuName, lunhst::LuNameLen);
        break;
    }
    case lunhst::FuncSsw:
        if (p[lunhst::Ssw] != 1 && p[lunhst::Ssw] != 2) return cfg_refuse(why, SSB_CFG_PARAM, req);
        hg_mut(a, port, hg).ssw = p[lunhst::Ssw];
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// SET_CLI_PARAM sub-code 42: a map at the lowest LUN free on the port and
// every alternate port, under a request ID the array handed out.
bool auto_lun(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int port = p[autolun::Port], hg = get_be16(p + autolun::Hgrp);
    if (!auth_take_reqid(a, get_be32(p + autolun::ReqId))) return cfg_refuse(why, SSB_CFG_REQID, req);
    if (!a.ports.count(port) || !hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (!auth_change_allowed(a, req, hg_rsgid(a, port, hg))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
    std::vector<std::pair<int, int>> at{{port, hg}};
    for (int i = 0; i < p[lunhst::Nalt] && i < lunhst::MaxAlts; i++) {
        const uint8_t *e = p + lunhst::Alt + lunhst::AltSize * size_t(i);
        at.emplace_back(e[lunhst::AltPort], get_be16(e + lunhst::AltHgrp));
    }
    const int lun = lowest_free_lun(a, at);
    if (lun < 0) return cfg_refuse(why, SSB_CFG_FULL, req);
    if (!map_lun(c, req, port, hg, lun, why)) return false;
    c.changed = true;
    return true;
}

// SET_CLI_PARAM sub-code 49: the reservations of a LUN, or of every LUN of
// the host group, released (no reservation is modelled: the address is checked).
bool reserve_release(Ctx &c, const DevBlock &req, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    const int port = get_be16(p + reserve::Port), hg = get_be16(p + reserve::Hgrp);
    if (!a.ports.count(port) || !hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[reserve::Kind] != reserve::All && !lu_at(a, port, hg, get_be16(p + reserve::Lun)))
        return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    return true;
}

// SET_LUN_GRP: create (2), delete (1) or modify (3) a host group.
bool set_lun_grp(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int port = req_port(req), hg = get_be16(p + setgrp::Hgrp);
    auto pt = a.ports.find(port);
    if (pt == a.ports.end() || hg < 0 || hg >= HGRPS) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    switch (p[setgrp::Op]) {
    case setgrp::OpCreate: {
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::HostGroup, port_ref(a, port))) return cfg_refuse(why, ssb, req);
        if (!auth_change_allowed(a, req, port_rsgid(a, port))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (hg == 0 || hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        const std::string name = get_text(p + setgrp::Name, setgrp::NameLen);
        if (name.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (hgrp_name_taken(a, port, hg, name)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        HostGroup g;
        g.name = name;
        if (pt->second.type == 4) g.iscsi = get_text(p + setgrp::Iscsi, setgrp::IscsiLen);
        a.lunmap.hgrps[{port, hg}] = g;
        break;
    }
    case setgrp::OpDelete:
        if (hg == 0 || !hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, hg_rsgid(a, port, hg))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        a.lunmap.hgrps.erase({port, hg});
        a.pair.hg_rsgroup.erase({port, hg});
        remove_paths(c, a, [&](const Path &x) { return x.port == port && path_hgrp(x) == hg; });
        break;
    case setgrp::OpModify:
        if (!hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, hg_rsgid(a, port, hg))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// hgrp <port> <n> <name|-> [namehex=] [iscsi=|iscsihex=] [hmd=] [hmo=<n,n..>]
//      [rsgid=] [server=] [auth=chap|none|both] [chapmode=] [ssw=] [ifc=]
// luname <port> <hg> <lun> <name|-> [namehex=]
// shortnames
bool line_hgrp(Array &a, const Words &w, std::string &why) {
    long long port, hg, x;
    if (w[0] == "shortnames") {
        if (w.size() != 1) return why = "shortnames takes no value", false;
        a.lunmap.short_names = true;
        return true;
    }
    const bool lu = w[0] == "luname";
    const size_t named = lu ? 4 : 3;
    if (w.size() <= named || !word_num(w[1], 0, 255, port) || !word_num(w[2], 0, HGRPS - 1, hg)) {
        why = lu ? "luname <port> <host group> <lun> <name>" : "hgrp <port> <host group> <name> [options]";
        return false;
    }
    if (lu && !word_num(w[3], 0, 0xFFFF, x)) return why = "luname: bad LUN", false;
    HostGroup g = a.lunmap.hgrps.count({int(port), int(hg)}) ? a.lunmap.hgrps[{int(port), int(hg)}] : HostGroup{};
    std::string name = w[named] == "-" ? "" : w[named];
    std::vector<std::string> flags;
    for (auto &[k, v] : line_options(w, named + 1, flags)) {
        uint8_t b;
        if (read_text_opt(k, v, "name", name, lu ? lunhst::LuNameLen : setgrp::NameLen)) continue;
        if (!lu && read_text_opt(k, v, "iscsi", g.iscsi, setgrp::IscsiLen)) continue;
        if (lu) return why = "bad option " + k, false;
        if (k == "hmd" && word_num(v, 0, 255, x)) g.mode = uint8_t(x);
        else if (k == "hmo" && word_bits(v, g.hmo.data(), g.hmo.size())) {
        } else if (k == "rsgid" && word_num(v, 0, 0xFFFF, x)) a.pair.hg_rsgroup[{int(port), int(hg)}] = int(x);
        else if (k == "server" && word_num(v, -1, 0xFFFF, x)) g.server = int(x);
        else if (k == "chapmode" && word_num(v, 0, 255, x)) g.chap_mode = uint8_t(x);
        else if (k == "ifc" && word_num(v, 0, 255, x)) g.ifc = uint8_t(x);
        else if (k == "ssw" && word_num(v, 0, 2, x)) g.ssw = uint8_t(x);
        else if (k == "auth" && (v == "chap" || v == "none" || v == "both"))
            g.auth = v == "chap" ? 1 : v == "none" ? 2 : 3;
        else if (k == "auth" && word_onoff(v, b) && !b) g.auth = 0;
        else return why = "bad option " + k + "=" + v, false;
    }
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    if (lu) {
        HostGroup &h = a.lunmap.hgrps[{int(port), int(hg)}];
        if (h.name.empty()) h.name = "HG" + std::to_string(hg);
        h.lu_names[int(x)] = name;
        return true;
    }
    if (name.size() > setgrp::NameLen) return why = "host group names have at most 64 characters", false;
    g.name = name.empty() ? "HG" + std::to_string(hg) : name;
    a.lunmap.hgrps[{int(port), int(hg)}] = g;
    return true;
}

// luopt <port> <hg> <lun> [opt=<n>] [al=<n>] [aas=<n>]: a LUN's option bits
// and ALUA states; shorthmo: the options read answers the 12-byte form.
bool line_luopt(Array &a, const Words &w, std::string &why) {
    if (w[0] == "shorthmo") {
        if (w.size() != 1) return why = "shorthmo takes no value", false;
        a.lunmap.short_hmo = true;
        return true;
    }
    long long port, hg, lun, x;
    if (w.size() < 4 || !word_num(w[1], 0, 255, port) || !word_num(w[2], 0, HGRPS - 1, hg) ||
        !word_num(w[3], 0, 0xFFFF, lun))
        return why = "luopt <port> <host group> <lun> [opt=<n>] [al=<n>] [aas=<n>]", false;
    HostGroup &g = a.lunmap.hgrps[{int(port), int(hg)}];
    if (g.name.empty()) g.name = "HG" + std::to_string(hg);
    LuOpt &o = g.lu_opts[int(lun)];
    std::vector<std::string> flags;
    for (auto &[k, v] : line_options(w, 4, flags)) {
        if (!word_num(v, 0, 255, x)) return why = "luopt: bad " + k + " '" + v + "'", false;
        if (k == "opt") o.opt = uint8_t(x);
        else if (k == "al") o.al = uint8_t(x);
        else if (k == "aas") o.aas = uint8_t(x);
        else return why = "luopt: bad option " + k, false;
    }
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    return true;
}

void write_hgrps(const Array &a, std::ostream &o) {
    if (a.lunmap.short_names) o << "shortnames\n";
    if (a.lunmap.short_hmo) o << "shorthmo\n";
    for (auto &[k, g] : a.lunmap.hgrps) {
        o << "hgrp " << k.first << " " << k.second << " -" << text_opt("name", g.name);
        if (!g.iscsi.empty()) o << text_opt("iscsi", g.iscsi);
        if (g.mode) o << " hmd=" << int(g.mode);
        std::string bits = bits_text(g.hmo.data(), g.hmo.size());
        if (bits != "-") o << " hmo=" << bits;
        if (g.server >= 0) o << " server=" << g.server;
        if (g.auth) o << " auth=" << kAuth[g.auth & 3];
        if (g.chap_mode) o << " chapmode=" << int(g.chap_mode);
        if (g.ifc) o << " ifc=" << int(g.ifc);
        if (g.ssw) o << " ssw=" << int(g.ssw);
        o << "\n";
        for (auto &[lun, n] : g.lu_names) o << "luname " << k.first << " " << k.second << " " << lun << " -" << text_opt("name", n) << "\n";
        for (auto &[lun, x] : g.lu_opts)
            o << "luopt " << k.first << " " << k.second << " " << lun << " opt=" << int(x.opt) << " al=" << int(x.al)
              << " aas=" << int(x.aas) << "\n";
    }
}

}  // namespace

void register_hgrps(Registry &r) {
    r.ops({{OP_GET_LUN_GRP_LN, "GET_LUN_GRP_LN", HdrForm::Param01, op_get_lun_grp_ln, nullptr},
           {OP_GET_LUN_HST, "GET_LUN_HST", HdrForm::Param, op_get_lun_hst, nullptr}});
    r.extend(OP_SET_LUN_GRP, nullptr, set_lun_grp);
    r.extend(OP_SET_LUN_HST, nullptr, set_lun_hst);
    r.subcodes({{OP_SET_CLI_PARAM, autolun::Sub, "SET_CLI_PARAM/AUTO_LUN", nullptr, auto_lun},
                {OP_SET_CLI_PARAM, reserve::Sub, "SET_CLI_PARAM/SCSI_RESERVE_RELEASE", nullptr, reserve_release},
                {OP_SET_CLI_PARAM, expldev::Sub, "SET_CLI_PARAM/EXP_LDEV_ASYNC", nullptr, expand_async}});
    r.scenario_lines({{"hgrp", line_hgrp}, {"luname", line_hgrp}, {"shortnames", line_hgrp}, {"luopt", line_luopt},
                      {"shorthmo", line_luopt}},
                     write_hgrps);
}

}  // namespace sim
