// The external storage of the simulated arrays: the reads of GET_CLI_PARAM
// sub-code 10 (the path groups and their paths, the target ports a port
// discovers and the LUNs behind a WWN), the external volume provisioning of
// SET_CLI_PARAM sub-code 10 (external groups registered and deleted, their
// paths and settings), and GETLDEV's mark of the safety check of external
// volumes. Registered by register_groups (feature_groups.cpp).
#include <algorithm>
#include <cstring>

#include "blocks.h"
#include "cfgblocks.h"
#include "cfgutil.h"
#include "groups.h"
#include "linewords.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

// The target ports of external systems that a port sees (object kind
// extport), with their LUNs, in the order they were added.
enum { EpPort, EpWwn, EpLuns, EpBlocks, EpVendor, EpProduct, EpSerial };
const ObjKind kExtPort{"extport",
                       {key("port", 0, 0xFFFF), key_hex("wwn", 8), num("luns", 0, 4096, 1, FAlways),
                        num("blocks", 0, 0xFFFFFFFFFFFFLL, 2097152, FAlways), text("vendor", 16, FAlways, "EMU-VEN"),
                        text("product", 16, FAlways, "EMU-EXT"), text("serial", 60, FAlways, "EMU-000001")},
                       0, nullptr, true};

namespace {

uint64_t ext_wwn(const Obj &t) { return get_wwn(t.bytes(EpWwn)); }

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

// ---- SET_CLI_PARAM 10: external volume provisioning ----
namespace ev {
constexpr size_t Selector = 4, Gno = 16, Sgno = 18, Port = 32, Wwn = 34, PathGroup = 78, Lun = 80,
                 Cm = 82, Ifc = 83, Mp = 102, Lb = 106, Ssw = 107, IfcOn = 108, Force = 109, Qdepth = 114,
                 IoTov = 116, Pbw = 118;
enum { SelReg = 0, SelRestore = 1, SelDisconn = 2, SelCm = 3, SelIfc = 4, SelDel = 5, SelChkPath = 6,
       SelDiscPath = 7, SelDelPath = 8, SelAddPath = 9, SelMp = 10, SelLb = 11, SelSsw = 12, SelQdepth = 13,
       SelIoTov = 14, SelPbw = 15 };
constexpr int MpNone = 254, StsNormal = 0, StsDisconnected = 3, PathNormal = 3, PathDisconnected = 4;
constexpr int AllLuns = 0xFFFF;
}  // namespace ev

SimExtPath *path_of(SimExtPathGroup *g, int port, uint64_t wwn) {
    if (!g) return nullptr;
    for (auto &ph : g->paths)
        if (ph.port == port && ph.wwn == wwn) return &ph;
    return nullptr;
}

}  // namespace

SimExtPathGroup *path_group(Array &a, int id, bool make) {
    for (auto &g : a.grp.pathgroups)
        if (g.id == id) return &g;
    if (!make) return nullptr;
    a.grp.pathgroups.push_back(SimExtPathGroup{});
    a.grp.pathgroups.back().id = id;
    return &a.grp.pathgroups.back();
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

bool set_eldevprov(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int act = p[cliact::Byte], sel = p[ev::Selector];
    const int gno = int(get_be16(p + ev::Gno)), sgno = int(get_be16(p + ev::Sgno));
    const int port = int(get_be16(p + ev::Port)), pgid = int(get_be16(p + ev::PathGroup));
    const uint64_t wwn = get_wwn(p + ev::Wwn);
    SimGroup *g = a.grp.group(gno, sgno, true);
    const auto path_op = act == cliact::Set && sel >= ev::SelChkPath && sel <= ev::SelAddPath;
    // A path leaves the array by an external storage port.
    if ((act == cliact::Reg && sel == ev::SelReg) || (path_op && sel == ev::SelAddPath))
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::ExternalPath, port_ref(a, port))) return cfg_refuse(why, ssb, req);
    if (act == cliact::Reg && sel == ev::SelReg) {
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
    } else if (act == cliact::Del && sel == ev::SelDel) {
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
            // The last path of a path group is its external groups' way to their volumes.
            if (pg->paths.size() == 1)
                if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::PathGroup, pgid))) return cfg_refuse(why, ssb, req);
            pg->paths.erase(pg->paths.begin() + (ph - pg->paths.data()));
        } else {
            ph->status = sel == ev::SelChkPath ? ev::PathNormal : ev::PathDisconnected;
        }
    } else if (act == cliact::Set && (sel == ev::SelQdepth || sel == ev::SelIoTov || sel == ev::SelPbw)) {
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
    } else if (act == cliact::Set) {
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

// GETLDEV's function byte offers the safety check of external volumes ("ext-safety on").
bool getldev_ext_safety(Ctx &c, const DevBlock &, OpReply &rep, Refusal &) {
    if (c.array.grp.ext_safety) rep.payload[getldev::Caps] |= 0x40;
    return true;
}

}  // namespace sim
