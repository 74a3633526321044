// The groups of the simulated arrays and the list reads that show them
// (GET_CLI_PARAM sub-codes 2, 4, 10, 12 and 17, and the lock state of one
// resource group through GET_USR_AUTH sub-code 2): LDEV groups, paged
// normally or concurrency-safe; resource groups in the name-list form and
// the detail form; parity and external groups with their areas, options and
// mapping; external path groups, paths and the WWN and LUN discovery; remote
// copy units and their paths. Also the control "cfg <serial> <scenario
// line>", which changes an array as any feature's scenario line would.
#include <algorithm>
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "blocks.h"
#include "linewords.h"
#include "platform/byteorder.h"
#include "relations.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "cfgblocks.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// The page number of a GET_CLI_PARAM request (parameter header bytes 3..4).
constexpr size_t kHdrPage = 3;
int cli_page(const DevBlock &req) { return int(get_be16(req.hdr + kHdrPage)); }

// A WWN (and any 64-bit value): 8 bytes, high word first.
constexpr size_t kWwnHigh = 0, kWwnLow = 4;
void put_wwn(uint8_t *p, uint64_t w) {
    put_be32(p + kWwnHigh, uint32_t(w >> 32));
    put_be32(p + kWwnLow, uint32_t(w));
}
uint64_t get_wwn(const uint8_t *p) { return (uint64_t(bo::get_be32(p + kWwnHigh)) << 32) | bo::get_be32(p + kWwnLow); }

// The target ports of external systems that a port sees (object kind
// extport), with their LUNs, in the order they were added.
enum { EpPort, EpWwn, EpLuns, EpBlocks, EpVendor, EpProduct, EpSerial };
const ObjKind kExtPort{"extport",
                       {key("port", 0, 0xFFFF), key_hex("wwn", 8), num("luns", 0, 4096, 1, FAlways),
                        num("blocks", 0, 0xFFFFFFFFFFFFLL, 2097152, FAlways), text("vendor", 16, FAlways, "EMU-VEN"),
                        text("product", 16, FAlways, "EMU-EXT"), text("serial", 60, FAlways, "EMU-000001")},
                       0, nullptr, true};
uint64_t ext_wwn(const Obj &t) { return get_wwn(t.bytes(EpWwn)); }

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

// ---- GET_CLI_PARAM 17: parity and external groups ----
namespace pg {
constexpr size_t Selector = 4, Kind = 5, Gno = 16, Sgno = 18, Kind2 = 20, Cap = 21;   // request
constexpr size_t Count = 22, Rsgid = 24, CapRule = 26, Items = 32, Capacity = 488;   // reply
constexpr size_t Item = 48, PerPage = 9;
constexpr size_t ItM = 1, ItGno = 2, ItSgno = 4, ItSl = 6, ItCl = 7, ItDrive = 8, DriveLen = 18, ItLevel = 26,
                 ItLayout = 27, ItLdevs = 28, ItRsgid = 30, ItAvail = 34, ItEmu = 40, EmuLen = 8;
constexpr size_t Area = 24, AreaPerPage = 19, ArKind = 0, ArStatus = 1, ArDetail = 2, ArStart = 6, ArSize = 14,
                 ArLdev = 20;
constexpr size_t Opt = 32, OptPerPage = 14, OpGno = 2, OpSgno = 4, OpV = 6, OpPwsv = 7, OpTotal = 10, OpC = 16,
                 OpE = 17, OpCgno = 18, OpCsgno = 20;
constexpr int AreaLdev = 1, AreaFree = 2, DetailReal = 2;
[[maybe_unused]] constexpr int All = 0, One = 1, Options = 2;
}  // namespace pg

struct Area {
    int kind;
    uint64_t start, size;
    int ldev;
};

// The areas of a group: its LDEVs in block order and the free gaps between.
std::vector<Area> group_areas(const Array &a, const SimGroup &g) {
    std::vector<Area> used;
    for (auto &[n, p] : a.ldv.prov) {
        const bool mine = (p.src == LdevProv::Parity && !g.external) || (p.src == LdevProv::External && g.external);
        auto l = a.ldevs.find(n);
        if (mine && p.gno == g.gno && p.sgno == g.sgno && l != a.ldevs.end())
            used.push_back({pg::AreaLdev, p.start, l->second.blocks, n});
    }
    std::sort(used.begin(), used.end(), [](const Area &x, const Area &y) { return x.start < y.start; });
    std::vector<Area> v;
    uint64_t at = 0;
    for (auto &u : used) {
        if (u.start > at) v.push_back({pg::AreaFree, at, u.start - at, 0});
        v.push_back(u);
        at = std::max(at, u.start + u.size);
    }
    if (at < g.blocks) v.push_back({pg::AreaFree, at, g.blocks - at, 0});
    return v;
}

uint64_t group_free(const Array &a, const SimGroup &g) {
    uint64_t n = 0;
    for (auto &ar : group_areas(a, g))
        if (ar.kind == pg::AreaFree) n += ar.size;
    return n;
}

template <typename Put>
void page_of(uint8_t *r, size_t n, size_t per, size_t item, int page, Put put) {
    for (size_t i = 0; i < per && size_t(page) * per + i < n; ++i) put(r + pg::Items + i * item, size_t(page) * per + i);
}

bool cli_raidgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int page = cli_page(req);
    const int sel = p[pg::Selector];
    const bool mapping = sel == pg::One && p[pg::Kind] == 0;
    const bool external = (mapping ? p[pg::Kind2] : p[pg::Kind]) == 2;
    const int claimed = a.grp.claim("raidgrp-count");
    const auto count = [&](size_t n) { put_be16(r + pg::Count, uint32_t(claimed >= 0 ? claimed : int(n))); };
    const int gno = int(get_be16(p + pg::Gno)), sgno = int(get_be16(p + pg::Sgno));
    if (sel == pg::One) {
        const SimGroup *g = a.grp.group(gno, sgno, external);
        if (!g) return count(0), true;
        put_be16(r + pg::Rsgid, uint32_t(g->rsgid));
        const auto areas = group_areas(a, *g);
        if (mapping) {
            size_t ldevs = 0;
            for (auto &ar : areas) ldevs += ar.kind == pg::AreaLdev;
            return count(ldevs), true;
        }
        count(areas.size());
        if (p[pg::Cap] == 1 && g->caprule) {
            r[pg::CapRule] = 1;
            put_wwn(r + pg::Capacity, g->cap ? g->cap : g->blocks);   // 64 bits, high word first
        }
        page_of(r, areas.size(), pg::AreaPerPage, pg::Area, page, [&](uint8_t *e, size_t i) {
            const Area &ar = areas[i];
            e[pg::ArKind] = uint8_t(ar.kind);
            e[pg::ArStatus] = 0;
            e[pg::ArDetail] = pg::DetailReal;
            lw::put48(e + pg::ArStart, ar.start);
            lw::put48(e + pg::ArSize, ar.size);
            if (ar.kind == pg::AreaLdev) put_be32(e + pg::ArLdev, uint32_t(ar.ldev));
        });
        return true;
    }
    std::vector<const SimGroup *> v;
    for (auto &g : a.grp.groups)
        if (g.external == external) v.push_back(&g);
    count(v.size());
    if (sel == pg::Options) {
        page_of(r, v.size(), pg::OptPerPage, pg::Opt, page, [&](uint8_t *e, size_t i) {
            put_be16(e + pg::OpGno, uint32_t(v[i]->gno));
            put_be16(e + pg::OpSgno, uint32_t(v[i]->sgno));
            e[pg::OpV] = uint8_t(v[i]->opt_v);
            e[pg::OpPwsv] = uint8_t(v[i]->opt_pwsv);
            lw::put48(e + pg::OpTotal, v[i]->blocks);
            e[pg::OpC] = uint8_t(v[i]->opt_c);
            e[pg::OpE] = uint8_t(v[i]->opt_e);
            put_be16(e + pg::OpCgno, uint32_t(v[i]->cgno));
            put_be16(e + pg::OpCsgno, uint32_t(v[i]->csgno));
        });
        return true;
    }
    page_of(r, v.size(), pg::PerPage, pg::Item, page, [&](uint8_t *e, size_t i) {
        const SimGroup &g = *v[i];
        size_t ldevs = 0;
        for (auto &ar : group_areas(a, g)) ldevs += ar.kind == pg::AreaLdev;
        e[pg::ItM] = uint8_t(g.m);
        put_be16(e + pg::ItGno, uint32_t(g.gno));
        put_be16(e + pg::ItSgno, uint32_t(g.sgno));
        e[pg::ItSl] = uint8_t(g.sl);
        e[pg::ItCl] = uint8_t(g.cl);
        put_blank_padded(e + pg::ItDrive, pg::DriveLen, g.drive);
        e[pg::ItLevel] = uint8_t(g.raid_level);
        e[pg::ItLayout] = uint8_t(g.layout);
        put_be16(e + pg::ItLdevs, uint32_t(ldevs));
        put_be16(e + pg::ItRsgid, uint32_t(g.rsgid));
        lw::put48(e + pg::ItAvail, group_free(a, g));
        put_nul_padded(e + pg::ItEmu, pg::EmuLen, g.emu);
    });
    return true;
}

// ---- GET_CLI_PARAM 10: external storage ----
namespace ex {
constexpr size_t Selector = 4, Port = 16, Wwn = 20, PathGroup = 28, KeyIn = 34;   // request
constexpr size_t Pages = 0, KeyOut = 36, Status = 38, OnPage = 39, Groups = 38, Items = 40;   // reply
constexpr size_t GrItem = 112, GrPerPage = 4, GrId = 0, GrProduct = 20, ProductLen = 16, GrSerial = 36,
                 SerialLen = 66;
constexpr size_t PathRec = 20, PathsPerPage = 8, PrPresent = 0, PrPort = 2, PrWwn = 4, PrQdepth = 12, PrTimeout = 13,
                 PrPbw = 14;
constexpr size_t EgrpCount = 203, Egrps = 204, EgrpRec = 56, EgrpMax = 5, EgGno = 0, EgSgno = 2;
constexpr size_t EgCm = 12, EgIfc = 13, EgPm = 14, EgSts = 15, EgMp = 19, EgLb = 20, EgDm = 21, EgPaths = 24,
                 EgPath = 4, EgpLun = 0, EgpSts = 2, EgpPri = 3;
constexpr size_t WwnPm = 106, WwnUsed = 107;
constexpr size_t WwnItem = 120, WwnWwn = 0, WwnVendor = 8, WwnProduct = 24, WwnSerial = 40;
constexpr size_t LunItem = 136, LunLun = 0, LunBlocks = 6, LunProduct = 28, LunIdent = 62, IdentLen = 66;
constexpr size_t DiscPerPage = 3;
constexpr int SelPaths = 2, SelWwn = 0, SelLun = 1;
constexpr uint16_t AllGroups = 0xFFFF, NoMore = 0xFFFF;
}  // namespace ex


// Whether a path of a path group reaches the WWN.
bool wwn_in_path_group(const Array &a, uint64_t wwn) {
    for (auto &g : a.grp.pathgroups)
        for (auto &ph : g.paths)
            if (ph.wwn == wwn) return true;
    return false;
}

// The path groups, a page of them: their IDs, products and serials.
void ext_path_groups(const Array &a, uint8_t *r, int page) {
    const auto &v = a.grp.pathgroups;
    put_be16(r + ex::Groups, uint32_t(v.size()));
    for (size_t i = 0; i < ex::GrPerPage && size_t(page) * ex::GrPerPage + i < v.size(); ++i) {
        const SimExtPathGroup &g = v[size_t(page) * ex::GrPerPage + i];
        uint8_t *e = r + ex::Items + i * ex::GrItem;
        put_be16(e + ex::GrId, uint32_t(g.id));
        put_nul_padded(e + ex::GrProduct, ex::ProductLen, g.product);
        put_nul_padded(e + ex::GrSerial, ex::SerialLen, g.serial);
    }
}

// One external group of a path group (its settings when the array has it),
// with the paths of the page as the group reaches each.
void ext_group_of_paths(const Array &a, const SimExtPathGroup &g, size_t k, int page, uint8_t *e) {
    put_be16(e + ex::EgGno, uint32_t(g.groups[k].first));
    put_be16(e + ex::EgSgno, uint32_t(g.groups[k].second));
    if (const SimGroup *eg = a.grp.group(g.groups[k].first, g.groups[k].second, true)) {
        e[ex::EgCm] = uint8_t(eg->cm);
        e[ex::EgIfc] = uint8_t(eg->ifc);
        e[ex::EgPm] = uint8_t(eg->pm);
        e[ex::EgSts] = uint8_t(eg->sts);
        e[ex::EgMp] = uint8_t(eg->mp);
        e[ex::EgLb] = uint8_t(eg->lb);
        e[ex::EgDm] = uint8_t(eg->dm);
    }
    for (size_t i = 0; i < ex::PathsPerPage && size_t(page) * ex::PathsPerPage + i < g.paths.size(); ++i) {
        const SimExtPath &ph = g.paths[size_t(page) * ex::PathsPerPage + i];
        uint8_t *q = e + ex::EgPaths + ex::EgPath * i;
        put_be16(q + ex::EgpLun, uint32_t(ph.lun));
        q[ex::EgpSts] = uint8_t(ph.status);
        q[ex::EgpPri] = uint8_t(ph.priority);
    }
}

// The path group asked: a page of its paths and its external groups (none
// when the array has no such path group).
void ext_path_group(const Array &a, int want, uint8_t *r, int page) {
    const SimExtPathGroup *g = nullptr;
    for (auto &x : a.grp.pathgroups)
        if (x.id == want) g = &x;
    if (!g) return;   // no pages
    put_be16(r + ex::Pages, uint32_t(lw::pages_of(g->paths.size(), ex::PathsPerPage)));
    for (size_t i = 0; i < ex::PathsPerPage && size_t(page) * ex::PathsPerPage + i < g->paths.size(); ++i) {
        const SimExtPath &ph = g->paths[size_t(page) * ex::PathsPerPage + i];
        uint8_t *e = r + ex::Items + i * ex::PathRec;
        e[ex::PrPresent] = 1;
        put_be16(e + ex::PrPort, uint32_t(ph.port));
        put_wwn(e + ex::PrWwn, ph.wwn);
        e[ex::PrQdepth] = uint8_t(ph.qdepth);
        e[ex::PrTimeout] = uint8_t(ph.timeout);
        e[ex::PrPbw] = uint8_t(ph.pbw);
    }
    const int claimed = a.grp.claim("path-count");
    r[ex::EgrpCount] = uint8_t(claimed >= 0 ? claimed : int(std::min(g->groups.size(), ex::EgrpMax)));
    for (size_t k = 0; k < g->groups.size() && k < ex::EgrpMax; ++k)
        ext_group_of_paths(a, *g, k, page, r + ex::Egrps + k * ex::EgrpRec);
}

// The discovery's busy mark and its count of the page, or what the
// scenario's claim lines say they are.
void ext_busy(const Array &a, uint8_t *r) { r[ex::Status] = uint8_t(std::max(a.grp.claim("disc-busy"), 0)); }
void ext_on_page(const Array &a, uint8_t *r, size_t n) {
    const int claimed = a.grp.claim("disc-count");
    r[ex::OnPage] = uint8_t(claimed >= 0 ? claimed : int(n));
}

// The external ports a port of the array discovers, a page of them, each
// marked unused when no path group reaches its WWN.
void ext_port_wwns(const Array &a, const uint8_t *p, uint8_t *r, int page) {
    const int port = int(get_be16(p + ex::Port));
    const std::vector<const Obj *> v = obj_under(a, kExtPort, {port});
    ext_busy(a, r);
    size_t n = 0;
    for (size_t i = size_t(page) * ex::DiscPerPage; i < v.size() && n < ex::DiscPerPage; ++i, ++n) {
        uint8_t *e = r + ex::Items + n * ex::WwnItem;
        memcpy(e + ex::WwnWwn, v[i]->bytes(EpWwn), 8);
        put_nul_padded(e + ex::WwnVendor, ex::ProductLen, v[i]->s(EpVendor));
        put_nul_padded(e + ex::WwnProduct, ex::ProductLen, v[i]->s(EpProduct));
        put_nul_padded(e + ex::WwnSerial, ex::SerialLen, v[i]->s(EpSerial));
        e[ex::WwnPm] = 0;
        e[ex::WwnUsed] = wwn_in_path_group(a, ext_wwn(*v[i])) ? 0 : 1;
    }
    ext_on_page(a, r, n);
}

// The LUNs of the external port at the WWN, from the key asked, with the
// key of the next read while more are left.
void ext_wwn_luns(const Array &a, const uint8_t *p, uint8_t *r) {
    const int port = int(get_be16(p + ex::Port));
    const uint64_t wwn = get_wwn(p + ex::Wwn);
    const Obj *t = nullptr;
    for (const Obj *x : obj_under(a, kExtPort, {port}))
        if (ext_wwn(*x) == wwn) t = x;
    ext_busy(a, r);
    put_be16(r + ex::KeyOut, ex::NoMore);
    if (!t) return ext_on_page(a, r, 0);
    const int from = int(get_be16(p + ex::KeyIn));
    const int luns = int(t->n(EpLuns));
    size_t n = 0;
    for (int l = from; l < luns && n < ex::DiscPerPage; ++l, ++n) {
        uint8_t *e = r + ex::Items + n * ex::LunItem;
        put_be16(e + ex::LunLun, uint32_t(l));
        lw::put48(e + ex::LunBlocks, uint64_t(t->n(EpBlocks)));
        put_nul_padded(e + ex::LunProduct, ex::ProductLen, t->s(EpProduct));
        put_nul_padded(e + ex::LunIdent, ex::IdentLen, t->s(EpSerial) + "-" + std::to_string(l));
    }
    if (from + int(n) < luns) put_be16(r + ex::KeyOut, uint32_t(from + int(n)));
    ext_on_page(a, r, n);
}

bool cli_external(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int page = cli_page(req);
    switch (p[ex::Selector]) {
    case ex::SelPaths: {
        const int want = int(get_be16(p + ex::PathGroup));
        if (want == ex::AllGroups) ext_path_groups(a, r, page);
        else ext_path_group(a, want, r, page);
        return true;
    }
    case ex::SelWwn: ext_port_wwns(a, p, r, page); return true;
    case ex::SelLun: ext_wwn_luns(a, p, r); return true;
    default:
        why = {5, 0x24, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)};
        return false;
    }
}

// ---- GET_CLI_PARAM 12: remote copy units ----
namespace rc {
constexpr size_t Selector = 4, Serial = 20, Form = 32, Model = 33, PathId = 34, Mcu = 36, Rcu = 38;   // request
constexpr size_t Pages = 0, OnPage = 16, Items = 20, Item = 40, PerPage = 12;
constexpr size_t ItSerial = 0, ItForm = 12, ItModel = 13, ItPathId = 14, ItMcu = 16, ItRcu = 18, ItType = 28,
                 ItMr = 29, ItMinPaths = 30, ItPaths = 31, ItIncident = 32, ItFreeze = 33, ItRtt = 34, ItRto = 36,
                 ItStatus = 38;
constexpr int SelPorts = 2;
constexpr size_t PModel = 33, PSsids = 40, PStatus = 48, PItems = 52, PItem = 8, PPerPage = 8, PiMport = 0,
                 PiRport = 2, PiStatus = 4, PiType = 5;
}  // namespace rc

const SimRcu *rcu_asked(const Array &a, const uint8_t *p) {
    const long long serial = get_ebcdic12(p + rc::Serial);
    for (auto &u : a.grp.rcus) {
        if (u.serial != serial) continue;
        if (p[rc::Form] == 0 ? (u.form == 2 && u.mcu == int(get_be16(p + rc::Mcu)) && u.rcu == int(get_be16(p + rc::Rcu)))
                             : (u.form == 1 && u.model == p[rc::Model] && u.pathid == int(get_be16(p + rc::PathId))))
            return &u;
    }
    return nullptr;
}

// The remote iSCSI target ports (object kind rtar): port, remote port,
// remote serial, model, address, TCP port.
enum { RtPort, RtRport, RtSerial, RtModel, RtAddr, RtTcp, RtLoc };
const ObjKind kRtar{"rtar",
                    {key("port", 0, 255), key("rport", 0, 255), key("serial", 1, 999999999999LL),
                     num("model", 0, 255, 0xFF, FAlways), text("addr", 45, FAlways), num("tcp", 0, 0xFFFF, 3260, FAlways),
                     num("loc", 0, 1, 0)},
                    12};
namespace rt {
constexpr size_t Serial = 0, Af = 12, Model = 13, Addr = 16, Tcp = 32, Port = 34, Rport = 36, Item = 40;
}  // namespace rt

bool remote_ports(const Array &a, size_t page, uint8_t *r) {
    const auto &v = objs(a, kRtar);
    const ObjPage pg = obj_page_no(kRtar, v.size(), page);
    if (v.empty()) return true;
    put_be16(r + rc::Pages, uint32_t(obj_pages(kRtar, v.size())));
    put_be16(r + rc::OnPage, uint32_t(pg.count));
    for (size_t i = 0; i < pg.count; ++i) {
        const Obj &o = v[pg.from + i];
        uint8_t *e = r + rc::Items + i * rt::Item;
        put_ebcdic12(e + rt::Serial, uint32_t(o.n(RtSerial)));
        e[rt::Model] = uint8_t(o.n(RtModel));
        put_addr(e + rt::Af, e + rt::Addr, o.s(RtAddr));
        put_be16(e + rt::Tcp, uint32_t(o.n(RtTcp)));
        put_be16(e + rt::Port, uint32_t(o.n(RtPort)));
        put_be16(e + rt::Rport, uint32_t(o.n(RtRport)));
    }
    return true;
}

bool cli_rcus(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const size_t page = size_t(cli_page(req));
    const int claimed = a.grp.claim("rcu-items");
    const auto on_page = [&](size_t n) { put_be16(r + rc::OnPage, uint32_t(claimed >= 0 ? claimed : int(n))); };
    if (p[rc::Selector] == rc::SelPorts) return remote_ports(a, page, r);
    if (p[rc::Selector] == 0) {
        const auto &v = a.grp.rcus;
        if (v.empty()) return true;
        put_be16(r + rc::Pages, uint32_t(lw::pages_of(v.size(), rc::PerPage)));
        size_t n = 0;
        for (size_t i = page * rc::PerPage; i < v.size() && n < rc::PerPage; ++i, ++n) {
            const SimRcu &u = v[i];
            uint8_t *e = r + rc::Items + n * rc::Item;
            put_ebcdic12(e + rc::ItSerial, u.serial);
            e[rc::ItForm] = uint8_t(u.form);
            e[rc::ItModel] = uint8_t(u.model);
            put_be16(e + rc::ItPathId, uint32_t(u.form == 1 ? u.pathid : 0xFFFF));
            put_be16(e + rc::ItMcu, uint32_t(u.mcu));
            put_be16(e + rc::ItRcu, uint32_t(u.rcu));
            e[rc::ItType] = uint8_t(u.type);
            e[rc::ItMr] = uint8_t(u.mr);
            e[rc::ItMinPaths] = uint8_t(u.min_paths);
            e[rc::ItPaths] = uint8_t(u.paths.size());
            e[rc::ItIncident] = uint8_t(u.incident);
            e[rc::ItFreeze] = uint8_t(u.freeze);
            put_be16(e + rc::ItRtt, uint32_t(u.rtt));
            put_be16(e + rc::ItRto, uint32_t(u.rto));
            e[rc::ItStatus] = uint8_t(u.status);
        }
        on_page(n);
        return true;
    }
    const SimRcu *u = rcu_asked(a, p);
    if (!u) return true;
    put_be16(r + rc::Pages, uint32_t(lw::pages_of(u->paths.size(), rc::PPerPage)));
    r[rc::PModel] = uint8_t(u->model);
    for (int k = 0; k < 4; k++) put_be16(r + rc::PSsids + 2 * size_t(k), uint32_t(u->ssids[k]));
    r[rc::PStatus] = uint8_t(u->type);
    size_t n = 0;
    for (size_t i = page * rc::PPerPage; i < u->paths.size() && n < rc::PPerPage; ++i, ++n) {
        uint8_t *e = r + rc::PItems + n * rc::PItem;
        put_be16(e + rc::PiMport, uint32_t(u->paths[i].mport));
        put_be16(e + rc::PiRport, uint32_t(u->paths[i].rport));
        e[rc::PiStatus] = uint8_t(u->paths[i].status);
        e[rc::PiType] = uint8_t(u->paths[i].type);
    }
    on_page(n);
    return true;
}

// ---- SET_CLI_PARAM 1, 2 and 4: copy groups, LDEV groups, resource groups ----
namespace chg {
constexpr size_t Action = 2, Selector = 4, ReqId = 12, Name = 16, NameLen = 32;
// Copy groups: each LDEV group's name, MU (kind and number) and journal.
constexpr size_t CgName1 = 48, CgMu1 = 80, CgJnl1 = 82, CgName2 = 88, CgMu2 = 120, CgJnl2 = 122;
// LDEV groups: the LDEV name, the LDEVs (4 bytes each, the LDEV in the last two).
constexpr size_t LgLdevName = 48, LgCount = 114, LgEntries = 116, LgEntry = 4, LgLdev = 2, LgMax = 64;
// Resource groups.
constexpr size_t RgId = 48, RgKind = 56, RgIdent = 58, RgIdent2 = 60, RgModel = 73, RgSerial = 76;
enum { Add = 1, Remove = 2, Change = 3 };
enum { KLdev = 1, KPgrp = 2, KEgrp = 3, KPort = 4, KHgrp = 5, KNvm = 6 };
}  // namespace chg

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

bool set_copygroup(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const std::string name = get_text(p + chg::Name, chg::NameLen);
    auto it = std::find_if(a.cfg.copygroups.begin(), a.cfg.copygroups.end(), [&](const CopyGroup &g) { return g.name == name; });
    if (p[chg::Action] == chg::Add) {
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
    } else if (p[chg::Action] == chg::Remove) {
        if (it == a.cfg.copygroups.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        for (auto &sd : it->side)
            if (const LdevGroup *lg = sd.ldevgrp.empty() ? nullptr : ldevgroup_named(a, sd.ldevgrp))
                if (!ldevgroup_allowed(a, req, *lg)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        a.cfg.copygroups.erase(it);
    } else if (p[chg::Action] != chg::Change) {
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
    if (p[chg::Action] == chg::Change) return true;
    if ((p[chg::Action] != chg::Add && p[chg::Action] != chg::Remove) || n > chg::LgMax || name.empty())
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    std::vector<int> ldevs;
    for (size_t i = 0; i < n; i++) {
        const int l = int(get_be16(p + chg::LgEntries + chg::LgEntry * i + chg::LgLdev));
        if (!auth_change_allowed(a, req, ldev_rsgid(a, l))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        ldevs.push_back(l);
    }
    LdevGroup *g = ldevgroup_named(a, name);
    if (p[chg::Action] == chg::Add) {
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

bool set_rsgroup(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int action = p[chg::Action], sel = p[chg::Selector];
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
    if (action == chg::Add && sel == 0) {          // a new group, the array picks its ID
        if (name.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (named(name)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        int gid = 1;
        while (gid < 1024 && rsgroup_exists(a, gid)) gid++;
        if (gid == 1024) return cfg_refuse(why, SSB_CFG_FULL, req);
        create(gid);
    } else if (action == chg::Change && sel == 2) {   // a new group of an ID
        if (name.empty() || id < 1 || id > 1023) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (named(name) || rsgroup_exists(a, id)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        create(id);
    } else if (action == chg::Remove && sel == 0) {   // the group goes
        SimRsGroup *g = rsgroup_of(a, id);
        if (!g) return cfg_refuse(why, id == 0 ? SSB_CFG_PARAM : SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, id)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (rsgroup_holds(a, id)) return cfg_refuse(why, SSB_CFG_IN_USE, req);
        std::erase_if(a.grp.rsgroups, [&](const SimRsGroup &x) { return x.id == id; });
    } else if (action == chg::Change && sel == 1) {   // a resource into a group (0: out of its group)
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
    } else if ((action == chg::Add && (sel == 6 || sel == 8)) || (action == chg::Remove && (sel == 7 || sel == 9))) {
        Resource res;   // the virtual identity of an LDEV or a port: taken as it is
        if ((sel == 8 || sel == 9) && !reqid()) return cfg_refuse(why, SSB_CFG_REQID, req);
        if (!resource_of(a, p, res)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, res.group)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        return true;
    } else if (action == chg::Change && (sel == 3 || sel == 4 || sel == 5)) {   // virtual storage settings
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

// ---- SET_CLI_PARAM 10: external volume provisioning ----
namespace ev {
constexpr size_t Action = 2, Selector = 4, Gno = 16, Sgno = 18, Port = 32, Wwn = 34, PathGroup = 78, Lun = 80,
                 Cm = 82, Ifc = 83, Mp = 102, Lb = 106, Ssw = 107, IfcOn = 108, Force = 109, Qdepth = 114,
                 IoTov = 116, Pbw = 118;
constexpr int ActReg = 1, ActDel = 2, ActSet = 3;
enum { SelReg = 0, SelRestore = 1, SelDisconn = 2, SelCm = 3, SelIfc = 4, SelDel = 5, SelChkPath = 6,
       SelDiscPath = 7, SelDelPath = 8, SelAddPath = 9, SelMp = 10, SelLb = 11, SelSsw = 12, SelQdepth = 13,
       SelIoTov = 14, SelPbw = 15 };
constexpr int MpNone = 254, StsNormal = 0, StsDisconnected = 3, PathNormal = 3, PathDisconnected = 4;
constexpr int AllLuns = 0xFFFF;
}  // namespace ev

SimExtPathGroup *path_group(Array &a, int id, bool make) {
    for (auto &g : a.grp.pathgroups)
        if (g.id == id) return &g;
    if (!make) return nullptr;
    a.grp.pathgroups.push_back(SimExtPathGroup{});
    a.grp.pathgroups.back().id = id;
    return &a.grp.pathgroups.back();
}

SimExtPath *path_of(SimExtPathGroup *g, int port, uint64_t wwn) {
    if (!g) return nullptr;
    for (auto &ph : g->paths)
        if (ph.port == port && ph.wwn == wwn) return &ph;
    return nullptr;
}

bool set_eldevprov(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int act = p[ev::Action], sel = p[ev::Selector];
    const int gno = int(get_be16(p + ev::Gno)), sgno = int(get_be16(p + ev::Sgno));
    const int port = int(get_be16(p + ev::Port)), pgid = int(get_be16(p + ev::PathGroup));
    const uint64_t wwn = get_wwn(p + ev::Wwn);
    SimGroup *g = a.grp.group(gno, sgno, true);
    const auto path_op = act == ev::ActSet && sel >= ev::SelChkPath && sel <= ev::SelAddPath;
    // A path leaves the array by an external storage port.
    if ((act == ev::ActReg && sel == ev::SelReg) || (path_op && sel == ev::SelAddPath))
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::ExternalPath, port_ref(a, port))) return cfg_refuse(why, ssb, req);
    if (act == ev::ActReg && sel == ev::SelReg) {
        if (g) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        // The volume is a LUN the port sees behind that WWN (a target named
        // by its iSCSI address, WWN 0, is not looked at; FF FF: every LUN).
        const Obj *seen = nullptr;
        for (const Obj *t : obj_under(a, kExtPort, {port}))
            if (ext_wwn(*t) == wwn) seen = t;
        const int lun = int(get_be16(p + ev::Lun));
        if (wwn != 0 && (!seen || (lun != ev::AllLuns && lun >= seen->n(EpLuns))))
            return cfg_refuse(why, SSB_NO_EXT_LUN, req);
        SimGroup n;
        n.gno = gno;
        n.sgno = sgno;
        n.external = true;
        n.drive = "EMU-EXT";
        if (seen) n.blocks = uint64_t(seen->n(EpBlocks));
        n.cm = p[ev::Cm];
        n.mp = p[ev::Mp] == ev::MpNone ? 0 : p[ev::Mp];
        n.ifc = p[ev::IfcOn];
        a.grp.groups.push_back(n);
        SimExtPathGroup *pg = path_group(a, pgid, true);
        SimExtPath *ph = path_of(pg, port, wwn);
        if (!ph) {
            pg->paths.push_back(SimExtPath{});
            ph = &pg->paths.back();
            ph->port = port;
            ph->wwn = wwn;
        }
        ph->lun = int(get_be16(p + ev::Lun));
        pg->groups.emplace_back(gno, sgno);
    } else if (act == ev::ActDel && sel == ev::SelDel) {
        if (!g) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // Its LDEVs keep it, unless forced: then they go with it, each one
        // that nothing else uses.
        const Ref group = ref_of(Rk::ExtGroup, gno, sgno);
        std::vector<int> carved;
        for (auto &[n, pv] : a.ldv.prov)
            if (pv.src == LdevProv::External && pv.gno == gno && pv.sgno == sgno && a.ldevs.count(n)) carved.push_back(n);
        if (p[ev::Force] != 1 || rel_stands(&c.model, a, Use::PoolGroup, group))
            if (const uint16_t ssb = rel_in_use(&c.model, a, group)) return cfg_refuse(why, ssb, req);
        for (int n : carved)
            if (const uint16_t ssb = rel_in_use(&c.model, a, ldev_ref(n))) return cfg_refuse(why, ssb, req);
        for (int n : carved) {
            a.ldevs.erase(n);
            rel_forget_ldev(a, n);
        }
        // A path group serves external groups: it goes with the last one.
        std::erase_if(a.grp.pathgroups, [&](SimExtPathGroup &pg) {
            return std::erase(pg.groups, std::make_pair(gno, sgno)) && pg.groups.empty();
        });
        std::erase_if(a.grp.groups, [&](const SimGroup &x) { return x.external && x.gno == gno && x.sgno == sgno; });
    } else if (path_op) {
        SimExtPathGroup *pg = path_group(a, pgid, sel == ev::SelAddPath);
        SimExtPath *ph = path_of(pg, port, wwn);
        if (sel == ev::SelAddPath) {
            if (ph) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            pg->paths.push_back(SimExtPath{});
            pg->paths.back().port = port;
            pg->paths.back().wwn = wwn;
        } else if (!ph) {
            return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        } else if (sel == ev::SelDelPath) {
            pg->paths.erase(pg->paths.begin() + (ph - pg->paths.data()));
        } else {
            ph->status = sel == ev::SelChkPath ? ev::PathNormal : ev::PathDisconnected;
        }
    } else if (act == ev::ActSet && (sel == ev::SelQdepth || sel == ev::SelIoTov || sel == ev::SelPbw)) {
        bool any = false;
        for (auto &pg : a.grp.pathgroups)
            for (auto &ph : pg.paths) {
                if (ph.wwn != wwn) continue;
                any = true;
                if (sel == ev::SelQdepth) ph.qdepth = int(get_be16(p + ev::Qdepth));
                else if (sel == ev::SelIoTov) ph.timeout = int(get_be16(p + ev::IoTov));
                else ph.pbw = int(get_be16(p + ev::Pbw));
            }
        if (!any) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    } else if (act == ev::ActSet) {
        if (!g) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        switch (sel) {
        case ev::SelRestore: g->sts = ev::StsNormal; break;
        case ev::SelDisconn: g->sts = ev::StsDisconnected; break;
        case ev::SelCm: g->cm = p[ev::Cm]; break;
        case ev::SelIfc: g->ifc = p[ev::Ifc]; break;
        case ev::SelMp: g->mp = p[ev::Mp]; break;
        case ev::SelLb: g->lb = p[ev::Lb]; break;
        case ev::SelSsw: g->ssw = p[ev::Ssw]; break;
        default: return cfg_refuse(why, SSB_CFG_PARAM, req);
        }
    } else {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// ---- SET_CLI_PARAM 12: remote arrays, their SSIDs and paths, remote iSCSI ports ----
namespace rw {
constexpr size_t Action = 2, Object = 4, OfSsids = 5, Serial = 16, Form = 28, Model = 29, PathId = 30, Mcu = 32,
                 Rcu = 34, Ssids = 36, MinPaths = 44, Incident = 45, Freeze = 46, Rtt = 48, Rto = 50, Lport = 52,
                 Rport = 54, Tcp = 56, NoTcp = 58, Af = 59, Addr = 60, Loc = 76;
constexpr int ActReg = 1, ActDel = 2, ActSet = 3, ObjDkc = 0, ObjPath = 1, ObjPort = 2;
constexpr uint8_t Keep = 0xFF;
constexpr uint16_t Keep16 = 0xFFFF;
constexpr int SsidSlots = 4;
}  // namespace rw

SimRcu *rcu_of(Array &a, const uint8_t *p, bool ssid_form) {
    const long long serial = get_ebcdic12(p + rw::Serial);
    const bool cuf = !ssid_form && p[rw::Form] == 1;
    for (auto &u : a.grp.rcus) {
        if (u.serial != serial) continue;
        if (cuf ? (u.form == 1 && u.model == p[rw::Model] && u.pathid == int(get_be16(p + rw::PathId)))
                : (u.form == 2 && u.mcu == int(get_be16(p + rw::Mcu)) && u.rcu == int(get_be16(p + rw::Rcu))))
            return &u;
    }
    return nullptr;
}

// A remote-copy path runs from a local initiator port (MCU) to an RCU port of
// the remote array, which the simulator must have; a port of every
// attribute (240) serves as either (the relation table's footing of both
// ends). False with 'why' for a path no array would establish.
bool path_reachable(Ctx &c, const DevBlock &req, int lport, int rport, Refusal &why) {
    const Array *far = c.model.find(uint32_t(get_ebcdic12(req.payload + rw::Serial)));
    if (!far || far == &c.array) return cfg_refuse(why, SSB_NO_REMOTE, req);
    const auto misfit = [&](const Array &x, int port, Use use) -> uint16_t {
        return x.ports.count(port) ? rel_misfit(&c.model, x, use, port_ref(x, port)) : uint16_t(SSB_PATH_PORT);
    };
    if (const uint16_t ssb = misfit(c.array, lport, Use::RemotePath)) return cfg_refuse(why, ssb, req);
    if (const uint16_t ssb = misfit(*far, rport, Use::RemotePathIn)) return cfg_refuse(why, ssb, req);
    return true;
}

bool set_rcupath(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int act = p[rw::Action], obj = p[rw::Object];
    const int lport = int(get_be16(p + rw::Lport)), rport = int(get_be16(p + rw::Rport));
    if (obj == rw::ObjPort) {
        const long long serial = get_ebcdic12(p + rw::Serial);
        if (serial <= 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
        Obj *o = obj_find(a, kRtar, {lport, rport, serial});
        if (act == rw::ActDel) {
            if (!o) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            obj_del(a, kRtar, o);
        } else if (act == rw::ActReg) {
            if (o) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            Obj &n = obj_add(a, kRtar, {lport, rport, serial});
            n.set(RtModel, p[rw::Model]);
            n.set(RtAddr, addr_text(p[rw::Af], p + rw::Addr));
            if (p[rw::NoTcp] == 0) n.set(RtTcp, get_be16(p + rw::Tcp));
            n.set(RtLoc, p[rw::Loc]);
        } else {
            return cfg_refuse(why, SSB_CFG_PARAM, req);
        }
        c.changed = true;
        return true;
    }
    const bool ssids = obj == rw::ObjDkc && p[rw::OfSsids] == 1;
    SimRcu *u = rcu_of(a, p, ssids);
    if (obj == rw::ObjDkc && !ssids && act == rw::ActReg) {
        if (u) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        if (!path_reachable(c, req, lport, rport, why)) return false;
        SimRcu n;
        n.serial = uint32_t(get_ebcdic12(p + rw::Serial));
        n.form = p[rw::Form] == 1 ? 1 : 2;
        n.model = p[rw::Model];
        n.pathid = int(get_be16(p + rw::PathId));
        if (n.form == 2) n.mcu = int(get_be16(p + rw::Mcu)), n.rcu = int(get_be16(p + rw::Rcu));
        for (int k = 0; k < rw::SsidSlots; k++) n.ssids[k] = int(get_be16(p + rw::Ssids + 2 * size_t(k)));
        n.min_paths = p[rw::MinPaths];
        n.incident = p[rw::Incident];
        n.freeze = p[rw::Freeze];
        n.rtt = int(get_be16(p + rw::Rtt));
        n.rto = int(get_be16(p + rw::Rto));
        n.paths.push_back(SimRcuPath{lport, rport, 1, 0});   // a registration brings its first path
        a.grp.rcus.push_back(n);
        c.changed = true;
        return true;
    }
    if (!u) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (ssids) {
        for (int k = 0; k < rw::SsidSlots; k++) {
            const int v = int(get_be16(p + rw::Ssids + 2 * size_t(k)));
            if (v == 0) continue;
            int *slot = std::find(std::begin(u->ssids), std::end(u->ssids), act == rw::ActReg ? 0 : v);
            if (act == rw::ActReg && std::find(std::begin(u->ssids), std::end(u->ssids), v) != std::end(u->ssids))
                continue;
            if (slot == std::end(u->ssids)) return cfg_refuse(why, act == rw::ActReg ? SSB_CFG_FULL : SSB_CFG_NO_OBJECT, req);
            *slot = act == rw::ActReg ? v : 0;
        }
    } else if (obj == rw::ObjPath) {
        auto it = std::find_if(u->paths.begin(), u->paths.end(),
                               [&](const SimRcuPath &x) { return x.mport == lport && x.rport == rport; });
        if (act == rw::ActReg) {
            if (it != u->paths.end()) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            if (!path_reachable(c, req, lport, rport, why)) return false;
            u->paths.push_back(SimRcuPath{lport, rport, 1, 0});
        } else if (act == rw::ActDel) {
            if (it == u->paths.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            u->paths.erase(it);
        } else {
            return cfg_refuse(why, SSB_CFG_PARAM, req);
        }
    } else if (act == rw::ActDel) {
        a.grp.rcus.erase(a.grp.rcus.begin() + (u - a.grp.rcus.data()));
    } else if (act == rw::ActSet) {
        if (p[rw::MinPaths] != rw::Keep) u->min_paths = p[rw::MinPaths];
        if (p[rw::Incident] != rw::Keep) u->incident = p[rw::Incident];
        if (p[rw::Freeze] != rw::Keep) u->freeze = p[rw::Freeze];
        if (get_be16(p + rw::Rtt) != rw::Keep16) u->rtt = int(get_be16(p + rw::Rtt));
        if (get_be16(p + rw::Rto) != rw::Keep16) u->rto = int(get_be16(p + rw::Rto));
    } else {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// GETLDEV's function byte offers the safety check of external volumes ("ext-safety on").
bool getldev_ext_safety(Ctx &c, const DevBlock &, OpReply &rep, Refusal &) {
    if (c.array.grp.ext_safety) rep.payload[getldev::Caps] |= 0x40;
    return true;
}

// ---- scenario and state lines ----

// key=value options of a line from word 'from' on; false names a bad word.
bool options(const Words &w, size_t from, std::vector<std::pair<std::string, std::string>> &out, std::string &why) {
    for (size_t i = from; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) return lw::fail(why, "expected key=value, not '" + w[i] + "'");
        out.emplace_back(k, v);
    }
    return true;
}

// "opt=<V>,<C>,<E>,<PWSV_S>": the codes of the option view.
bool group_opts(const std::string &v, SimGroup &g) {
    int *f[] = {&g.opt_v, &g.opt_c, &g.opt_e, &g.opt_pwsv};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = v.find(',', at);
        if ((comma == std::string::npos) != (i == 3)) return false;
        long long x;
        if (!lw::num_in(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at), 0, 255, x))
            return false;
        *f[i] = int(x);
        at = comma + 1;
    }
    return true;
}

// An external group's settings: cm= pm= sts= mp= lb= dm= ssw= (0..255).
bool egrp_setting(SimGroup &g, const std::string &k, const std::string &v) {
    long long x;
    if (!lw::num_in(v, 0, 255, x)) return false;
    int *f = k == "cm" ? &g.cm : k == "pm" ? &g.pm : k == "sts" ? &g.sts : k == "mp" ? &g.mp
           : k == "lb" ? &g.lb : k == "dm" ? &g.dm : k == "ssw" ? &g.ssw : nullptr;
    if (!f) return false;
    *f = int(x);
    return true;
}

bool parse_group(Array &a, const Words &w, std::string &why) {
    const bool external = w[0] == "egrp";
    SimGroup g;
    g.external = external;
    if (external) g.drive = "EMU-EXT";
    if (w.size() < 2 || !lw::group_no(w[1], g.gno, g.sgno))
        return lw::fail(why, w[0] + " <gno>-<sgno> [rsgid=] [blocks=] [raid=] [layout=] [drive=] [drivecap=] [emu=] [sl=] [cl=] "
                             "[m=Y|N] [cap=<blocks>] [caprule=0|1] [opt=<V>,<C>,<E>,<PWSV_S>] [concat=<g>-<s>]");
    if (a.grp.group(g.gno, g.sgno, external)) return lw::fail(why, w[0] + " " + w[1] + " defined twice");
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 2, o, why)) return false;
    for (auto &[k, v] : o) {
        long long x;
        if (k == "rsgid" && lw::num_in(v, 0, 1023, x)) g.rsgid = int(x);
        else if (k == "blocks" && lw::num_in(v, 1, 0xFFFFFFFFFFFFLL, x)) g.blocks = uint64_t(x);
        else if (k == "raid" && lw::num_in(v, 0, 255, x)) g.raid_level = int(x);
        else if (k == "layout" && lw::num_in(v, 0, 255, x)) g.layout = int(x);
        else if (k == "drive" && v.size() <= 18) g.drive = v;
        else if (k == "drivecap" && lw::num_in(v, 0, 0xFFFFFFFFFFFFLL, x)) g.drivecap = uint64_t(x);
        else if (k == "emu" && v.size() <= 8) g.emu = v;
        else if (k == "sl" && lw::num_in(v, 0, 255, x)) g.sl = int(x);
        else if (k == "cl" && lw::num_in(v, 0, 255, x)) g.cl = int(x);
        else if (k == "m" && (v == "Y" || v == "N")) g.m = v == "Y" ? 1 : 2;
        else if (k == "cap" && lw::num_in(v, 0, 0x7FFFFFFFFFFFFFFFLL, x)) g.cap = uint64_t(x);
        else if (k == "caprule" && lw::num_in(v, 0, 1, x)) g.caprule = int(x);
        else if (k == "opt" && group_opts(v, g)) continue;
        else if (k == "concat" && lw::group_no(v, g.cgno, g.csgno)) continue;
        else if (k == "clpr" && lw::num_in(v, 0, 255, x)) g.clpr = int(x);
        else if (k == "ifc" && lw::num_in(v, 0, 1, x)) g.ifc = int(x);
        else if (k == "initwait" && lw::num_in(v, -1, 65535, x)) g.init_wait = int(x);
        else if (external && egrp_setting(g, k, v)) {
        } else return lw::fail(why, "bad " + w[0] + " option '" + k + "=" + v + "'");
    }
    a.grp.groups.push_back(g);
    return true;
}

bool parse_rsgrp(Array &a, const Words &w, std::string &why) {
    long long id;
    if (w.size() < 3 || !lw::num_in(w[1], 1, 1023, id) || w[2].size() > 32)
        return lw::fail(why, "rsgrp <id 1..1023> <name> [ldevs=<first>-<last>[,...]]");
    for (auto &g : a.grp.rsgroups)
        if (g.id == id) return lw::fail(why, "rsgrp " + w[1] + " defined twice");
    SimRsGroup g;
    g.id = int(id);
    g.name = w[2];
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 3, o, why)) return false;
    for (auto &[k, v] : o) {
        long long x;
        if (k == "vserial" && lw::num_in(v, 0, 0xFFFFFFFFLL, x)) {
            g.vserial = uint32_t(x);
            continue;
        }
        if (k == "model" && lw::num_in(v, 0, 255, x)) {
            g.vmodel = int(x);
            continue;
        }
        if (k != "ldevs") return lw::fail(why, "bad rsgrp option '" + k + "'");
        size_t pos = 0;
        while (pos <= v.size()) {
            const size_t comma = v.find(',', pos);
            int first, last;
            if (!lw::group_no(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), first, last) ||
                first > last)
                return lw::fail(why, "bad LDEV range in '" + v + "'");
            g.ldevs.emplace_back(first, last);
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    a.grp.rsgroups.push_back(g);
    return true;
}

bool parse_wwn(const std::string &s, uint64_t &w) {
    std::vector<uint8_t> b;
    if (!hexbytes(s, b) || b.size() != 8) return false;
    w = get_wwn(b.data());
    return true;
}

bool parse_extpath(Array &a, const Words &w, std::string &why) {
    long long id, port, x;
    SimExtPath ph;
    if (w.size() < 4 || !lw::num_in(w[1], 0, 0xFFFE, id) || !lw::num_in(w[2], 0, 0xFFFF, port) || !parse_wwn(w[3], ph.wwn))
        return lw::fail(why, "extpath <path group> <port> <wwn: 16 hex digits> [egrp=<g>-<s>] [product=] [serial=] "
                             "[lun=] [phs=] [pr=] [qd=] [to=] [pbw=]");
    ph.port = int(port);
    SimExtPathGroup *g = path_group(a, int(id), true);
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 4, o, why)) return false;
    for (auto &[k, v] : o) {
        int gno, sgno;
        if (k == "egrp" && lw::group_no(v, gno, sgno)) g->groups.emplace_back(gno, sgno);
        else if (k == "product" && v.size() <= 16) g->product = v;
        else if (k == "serial" && v.size() <= 66) g->serial = v;
        else if (k == "lun" && lw::num_in(v, 0, 0xFFFF, x)) ph.lun = int(x);
        else if (k == "phs" && lw::num_in(v, 0, 255, x)) ph.status = int(x);
        else if (k == "pr" && lw::num_in(v, 0, 255, x)) ph.priority = int(x);
        else if (k == "qd" && lw::num_in(v, 0, 255, x)) ph.qdepth = int(x);
        else if (k == "to" && lw::num_in(v, 0, 255, x)) ph.timeout = int(x);
        else if (k == "pbw" && lw::num_in(v, 0, 255, x)) ph.pbw = int(x);
        else return lw::fail(why, "bad extpath option '" + k + "=" + v + "'");
    }
    g->paths.push_back(ph);
    return true;
}

bool parse_rcu(Array &a, const Words &w, std::string &why) {
    long long serial, x;
    SimRcu u;
    if (w.size() < 2 || !lw::num_in(w[1], 1, 999999999999LL, serial))
        return lw::fail(why, "rcu <serial> [model=] [pathid=] [mcu=] [rcu=] [ssids=a,b..] [status=] [minpaths=] "
                             "[mr=] [type=] [im=] [fz=] [rtt=] [rto=] [paths=<mport>:<rport>[:<status>],...]");
    u.serial = uint32_t(serial);
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 2, o, why)) return false;
    for (auto &[k, v] : o) {
        if (k == "model" && lw::num_in(v, 0, 255, x)) u.model = int(x);
        else if (k == "pathid" && lw::num_in(v, 0, 0xFFFF, x)) u.pathid = int(x);
        else if (k == "mcu" && lw::num_in(v, 0, 0xFFFF, x)) u.mcu = int(x), u.form = 2;
        else if (k == "rcu" && lw::num_in(v, 0, 0xFFFF, x)) u.rcu = int(x), u.form = 2;
        else if (k == "status" && lw::num_in(v, 0, 255, x)) u.status = int(x);
        else if (k == "minpaths" && lw::num_in(v, 0, 255, x)) u.min_paths = int(x);
        else if (k == "mr" && lw::num_in(v, 0, 255, x)) u.mr = int(x);
        else if (k == "type" && lw::num_in(v, 0, 255, x)) u.type = int(x);
        else if (k == "im" && lw::num_in(v, 0, 255, x)) u.incident = int(x);
        else if (k == "fz" && lw::num_in(v, 0, 255, x)) u.freeze = int(x);
        else if (k == "rtt" && lw::num_in(v, 0, 0xFFFF, x)) u.rtt = int(x);
        else if (k == "rto" && lw::num_in(v, 0, 0xFFFF, x)) u.rto = int(x);
        else if (k == "ssids" || k == "paths") {
            size_t pos = 0, n = 0;
            while (pos <= v.size() && !v.empty()) {
                const size_t comma = v.find(',', pos);
                const std::string e = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (k == "ssids") {
                    if (n >= 4 || !lw::num_in(e, 0, 0xFFFF, x)) return lw::fail(why, "bad ssids '" + v + "'");
                    u.ssids[n++] = int(x);
                } else {
                    SimRcuPath ph;
                    long long mp, rp, st = 1;
                    const size_t c1 = e.find(':'), c2 = e.find(':', c1 == std::string::npos ? c1 : c1 + 1);
                    if (c1 == std::string::npos || !lw::num_in(e.substr(0, c1), 0, 0xFFFF, mp) ||
                        !lw::num_in(e.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), 0,
                                    0xFFFF, rp) ||
                        (c2 != std::string::npos && !lw::num_in(e.substr(c2 + 1), 0, 255, st)))
                        return lw::fail(why, "bad path '" + e + "'");
                    ph.mport = int(mp);
                    ph.rport = int(rp);
                    ph.status = int(st);
                    u.paths.push_back(ph);
                }
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        } else {
            return lw::fail(why, "bad rcu option '" + k + "=" + v + "'");
        }
    }
    a.grp.rcus.push_back(u);
    return true;
}

void write_groups(const Array &a, std::ostream &o) {
    for (auto &g : a.grp.groups)
        o << (g.external ? "egrp " : "pgrp ") << lw::group_text(g.gno, g.sgno) << " rsgid=" << g.rsgid
          << " blocks=" << g.blocks << " raid=" << g.raid_level << " layout=" << g.layout << " drive=" << g.drive
          << (g.drivecap ? " drivecap=" + std::to_string(g.drivecap) : std::string()) << " emu=" << g.emu << " sl=" << g.sl
          << " cl=" << g.cl << " m=" << (g.m == 1 ? "Y" : "N") << " cap=" << g.cap << " caprule=" << g.caprule
          << " opt=" << g.opt_v << "," << g.opt_c << "," << g.opt_e << "," << g.opt_pwsv
          << (g.cgno || g.csgno ? " concat=" + lw::group_text(g.cgno, g.csgno) : std::string()) << " clpr=" << g.clpr
          << " ifc=" << g.ifc << " initwait=" << g.init_wait
          << (g.external ? " cm=" + std::to_string(g.cm) + " pm=" + std::to_string(g.pm) + " sts=" +
                               std::to_string(g.sts) + " mp=" + std::to_string(g.mp) + " lb=" + std::to_string(g.lb) +
                               " dm=" + std::to_string(g.dm) + " ssw=" + std::to_string(g.ssw)
                         : std::string())
          << "\n";
    for (auto &g : a.grp.rsgroups) {
        o << "rsgrp " << g.id << " " << g.name;
        for (size_t i = 0; i < g.ldevs.size(); ++i)
            o << (i ? "," : " ldevs=") << lw::group_text(g.ldevs[i].first, g.ldevs[i].second);
        if (g.vserial) o << " vserial=" << g.vserial << " model=" << g.vmodel;
        o << "\n";
    }
    for (auto &g : a.grp.pathgroups)
        for (size_t i = 0; i < g.paths.size(); ++i) {
            uint8_t w[8];
            put_wwn(w, g.paths[i].wwn);
            const SimExtPath &ph = g.paths[i];
            o << "extpath " << g.id << " " << ph.port << " " << to_hex(w, 8) << " lun=" << ph.lun
              << " phs=" << ph.status << " pr=" << ph.priority << " qd=" << ph.qdepth << " to=" << ph.timeout
              << " pbw=" << ph.pbw;
            if (i == 0) {
                o << " product=" << g.product << " serial=" << g.serial;
                for (auto &[gno, sgno] : g.groups) o << " egrp=" << lw::group_text(gno, sgno);
            }
            o << "\n";
        }
    for (auto &u : a.grp.rcus) {
        o << "rcu " << u.serial << " model=" << u.model << " status=" << u.status << " minpaths=" << u.min_paths
          << " mr=" << u.mr << " type=" << u.type << " im=" << u.incident << " fz=" << u.freeze << " rtt=" << u.rtt
          << " rto=" << u.rto;
        if (u.form == 2) o << " mcu=" << u.mcu << " rcu=" << u.rcu;
        else o << " pathid=" << u.pathid;
        o << " ssids=" << u.ssids[0] << "," << u.ssids[1] << "," << u.ssids[2] << "," << u.ssids[3];
        for (size_t i = 0; i < u.paths.size(); ++i)
            o << (i ? "," : " paths=") << u.paths[i].mport << ":" << u.paths[i].rport << ":" << u.paths[i].status;
        o << "\n";
    }
}

// "ldevgrp-paging [asked|normal|safe] [flip=<page>] [flips=<n>] [perpage=<n>]"
bool parse_paging(Array &a, const Words &w, std::string &why) {
    LdevGrpPaging p = a.grp.paging;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (w[i] == "asked") p.mode = LdevGrpPaging::Asked;
        else if (w[i] == "normal") p.mode = LdevGrpPaging::Normal;
        else if (w[i] == "safe") p.mode = LdevGrpPaging::Safe;
        else if (split_kv(w[i], k, v) && k == "flip" && lw::num_in(v, -1, 0xFFFF, x)) p.flip_page = int(x);
        else if (split_kv(w[i], k, v) && k == "flips" && lw::num_in(v, -1, 1000000, x)) p.flips = int(x);
        else if (split_kv(w[i], k, v) && k == "perpage" && lw::num_in(v, 1, 12, x)) p.per_page = int(x);
        else return lw::fail(why, "ldevgrp-paging [asked|normal|safe] [flip=<page>] [flips=<n>] [perpage=<1..12>]");
    }
    a.grp.paging = p;
    return true;
}

// "claim <key>=<n>...": counts a reply reports whatever the state holds; -1 forgets one.
bool parse_claim(Array &a, const Words &w, std::string &why) {
    static const char *const keys[] = {"ldevlist-pages", "ldevlist-total", "ldevgrp-count", "rsgrp-pages",
                                       "rsgrp-total",    "raidgrp-count",  "path-count",    "disc-count",
                                       "disc-busy",      "rcu-items",      "allhgrp-first", "drive-count",   "dbox-count",
                                       "qos-count",
                                       "ldevdcr-stuck"};
    if (w.size() < 2) return lw::fail(why, "claim <key>=<n>...");
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (!split_kv(w[i], k, v) || std::find(std::begin(keys), std::end(keys), k) == std::end(keys) ||
            !lw::num_in(v, -1, 0xFFFFFFFFLL, x))
            return lw::fail(why, "bad claim '" + w[i] + "'");
        if (x < 0) a.grp.claims.erase(k);
        else a.grp.claims[k] = int(x);
    }
    return true;
}

// "ext-safety on|off"
bool parse_ext_safety(Array &a, const Words &w, std::string &why) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return lw::fail(why, "ext-safety on|off");
    a.grp.ext_safety = w[1] == "on";
    return true;
}

void write_state(const Array &a, std::ostream &o) {
    if (a.grp.ext_safety) o << "ext-safety on\n";
    const LdevGrpPaging &p = a.grp.paging;
    if (p.mode != LdevGrpPaging::Asked || p.flip_page >= 0 || p.per_page != 12)
        o << "ldevgrp-paging " << (p.mode == LdevGrpPaging::Asked ? "asked" : p.mode == LdevGrpPaging::Normal ? "normal" : "safe")
          << " flip=" << p.flip_page << " flips=" << p.flips << " perpage=" << p.per_page << "\n";
    for (auto &[k, v] : a.grp.claims) o << "claim " << k << "=" << v << "\n";
}

// ---- controls ----

void paging_control(CtlCtx &c) {
    Array *a = ctl_array(c, 3, "usage: ldevgrp-paging <serial> [asked|normal|safe] [flip=<page>] [flips=<n>] [perpage=<n>]");
    if (!a) return;
    Words line{"ldevgrp-paging"};
    line.insert(line.end(), c.w.begin() + 2, c.w.end());
    ctl_apply_line(c, *a, line, parse_paging);
}

}  // namespace

void register_groups(Registry &r) {
    r.subcodes({{OP_SET_CLI_PARAM, 1, "SETCPYGRP", nullptr, set_copygroup},
                {OP_SET_CLI_PARAM, 2, "SETLDEVGRP", nullptr, set_ldevgroup},
                {OP_SET_CLI_PARAM, 4, "SETRSRCGRP", nullptr, set_rsgroup},
                {OP_GET_CLI_PARAM, 2, "LDEV_GROUPS", cli_ldevgroups, nullptr},
                {OP_GET_CLI_PARAM, 4, "RSRC_GROUPS", cli_rsrcgroups, nullptr},
                {OP_GET_CLI_PARAM, 10, "EXTERNAL", cli_external, nullptr},
                {OP_GET_CLI_PARAM, 12, "RCUS", cli_rcus, nullptr},
                {OP_GET_CLI_PARAM, 17, "RAID_GROUPS", cli_raidgroups, nullptr}});
    r.subcodes({{OP_SET_CLI_PARAM, 10, "SET_CLI_PARAM/ELDEVPROV", nullptr, set_eldevprov},
                {OP_SET_CLI_PARAM, 12, "SET_CLI_PARAM/RCUPATH", nullptr, set_rcupath}});
    r.objects({&kRtar, &kExtPort});
    r.extend(OP_GET_USR_AUTH, more_lock_state, nullptr);
    r.extend(OP_GETLDEV, getldev_ext_safety, nullptr);
    r.scenario_lines({{"pgrp", parse_group},
                      {"egrp", parse_group},
                      {"rsgrp", parse_rsgrp},
                      {"extpath", parse_extpath},
                      {"rcu", parse_rcu}},
                     write_groups);
    r.state_lines({{"ldevgrp-paging", parse_paging}, {"claim", parse_claim}, {"ext-safety", parse_ext_safety}},
                  write_state);
    r.controls({{"ldevgrp-paging", paging_control}});
}


}  // namespace sim
