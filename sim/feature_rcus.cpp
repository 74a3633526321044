// The remote copy units of the simulated arrays: the reads of GET_CLI_PARAM
// sub-code 12 (the remote arrays, the paths to one of them, the remote
// iSCSI ports) and the changes of SET_CLI_PARAM sub-code 12 (remote arrays
// registered, changed and deleted, their SSIDs and paths, remote iSCSI
// ports). Registered by register_groups (feature_groups.cpp).
#include <algorithm>

#include "cfgblocks.h"
#include "cfgutil.h"
#include "groups.h"
#include "linewords.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;

// The remote iSCSI target ports (object kind rtar): port, remote port,
// remote serial, model, address, TCP port.
enum { RtPort, RtRport, RtSerial, RtModel, RtAddr, RtTcp, RtLoc };
// The enum above numbers these fields in their order here, so the two lists must change together.
// The three keys, port, remote port and serial, identify one entry together, which lets the same
// remote port be registered once for each local port. The TCP port stands at 3260 when a
// registration gives none.
const ObjKind kRtar{"rtar",
                    {key("port", 0, 255), key("rport", 0, 255), key("serial", 1, 999999999999LL),
                     num("model", 0, 255, 0xFF, FAlways), text("addr", 45, FAlways), num("tcp", 0, 0xFFFF, 3260, FAlways),
                     num("loc", 0, 1, 0)},
                    12};

namespace {

// ---- GET_CLI_PARAM 12: remote copy units ----
namespace rc {
// The first byte of the identity, Form, decides which of the others count: form 0 is matched by
// Mcu and Rcu, any other value by Model and PathId.
constexpr size_t Selector = 4, Serial = 20, Form = 32, Model = 33, PathId = 34, Mcu = 36, Rcu = 38;   // request
// Twelve items of 40 bytes from offset 20 end at 500, so a longer item or a larger page moves the
// end of the reply.
constexpr size_t Pages = 0, OnPage = 16, Items = 20, Item = 40, PerPage = 12;
constexpr size_t ItSerial = 0, ItForm = 12, ItModel = 13, ItPathId = 14, ItMcu = 16, ItRcu = 18, ItType = 28,
                 ItMr = 29, ItMinPaths = 30, ItPaths = 31, ItIncident = 32, ItFreeze = 33, ItRtt = 34, ItRto = 36,
                 ItStatus = 38;
constexpr int SelPorts = 2;
// The layout of the path listing. The four 16-bit SSIDs from 40 run up to PStatus at 48, and the
// eight path items of 8 bytes start at 52.
constexpr size_t PModel = 33, PSsids = 40, PStatus = 48, PItems = 52, PItem = 8, PPerPage = 8, PiMport = 0,
                 PiRport = 2, PiStatus = 4, PiType = 5;
}  // namespace rc

// Finds the unit a path listing asks for, by serial first and then by the identity its form uses.
// Null means that no registered unit fits, which the caller answers with an untouched reply.
const SimRcu *rcu_asked(const Array &a, const uint8_t *p) {
    const long long serial = get_ebcdic12(p + rc::Serial);
    for (auto &u : a.grp.rcus) {
        if (u.serial != serial) continue;
        // The request byte is not the stored form: 0 asks for a form 2 unit and anything else for
        // a form 1 unit. The change command reads its own byte differently, see rcu_of.
        if (p[rc::Form] == 0 ? (u.form == 2 && u.mcu == int(get_be16(p + rc::Mcu)) && u.rcu == int(get_be16(p + rc::Rcu)))
                             : (u.form == 1 && u.model == p[rc::Model] && u.pathid == int(get_be16(p + rc::PathId))))
            return &u;
    }
    return nullptr;
}

namespace rt {
constexpr size_t Serial = 0, Af = 12, Model = 13, Addr = 16, Tcp = 32, Port = 34, Rport = 36, Item = 40;
}  // namespace rt

// Lists one page of the rtar objects. With none registered it succeeds without writing, so even
// the page count stays as the reply came in.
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

// ---- SET_CLI_PARAM 12: remote arrays, their SSIDs and paths, remote iSCSI ports ----
namespace rw {
// The request layout of the changes, whose offsets differ from those of the read. The SSIDs fill
// 36 to 43, and the address has 16 bytes from 60 up to Loc.
constexpr size_t Object = 4, OfSsids = 5, Serial = 16, Form = 28, Model = 29, PathId = 30, Mcu = 32,
                 Rcu = 34, Ssids = 36, MinPaths = 44, Incident = 45, Freeze = 46, Rtt = 48, Rto = 50, Lport = 52,
                 Rport = 54, Tcp = 56, NoTcp = 58, Af = 59, Addr = 60, Loc = 76;
constexpr int ObjDkc = 0, ObjPath = 1, ObjPort = 2;
// In a Set request these two values mean that the field stays as it is, so neither can be set as a
// real value that way.
constexpr uint8_t Keep = 0xFF;
constexpr uint16_t Keep16 = 0xFFFF;
constexpr int SsidSlots = 4;
}  // namespace rw

// Finds the unit a change names. The pointer leads into the array's vector of units, so it holds
// only until a unit is added or erased.
SimRcu *rcu_of(Array &a, const uint8_t *p, bool ssid_form) {
    const long long serial = get_ebcdic12(p + rw::Serial);
    // An SSID request is matched by Mcu and Rcu whatever its Form byte says, so it reaches form 2
    // units only. Otherwise 1 selects form 1 and every other value form 2.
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
    // The remote array is looked up in the model by the serial of the request. An array cannot be
    // its own remote, so finding itself is refused like finding nothing.
    const Array *far = c.model.find(uint32_t(get_ebcdic12(req.payload + rw::Serial)));
    if (!far || far == &c.array) return cfg_refuse(why, SSB_NO_REMOTE, req);
    // Gives 0 for a port that fits and the refusal code otherwise. The port's existence is tested
    // first, so port_ref is only asked about a port the array has.
    const auto misfit = [&](const Array &x, int port, Use use) -> uint16_t {
        return x.ports.count(port) ? rel_misfit(&c.model, x, use, port_ref(x, port)) : uint16_t(SSB_PATH_PORT);
    };
    // The local end is judged before the far one, so when both are unfit the refusal names the
    // local fault. Each end has its own use, as the path has a direction.
    if (const uint16_t ssb = misfit(c.array, lport, Use::RemotePath)) return cfg_refuse(why, ssb, req);
    if (const uint16_t ssb = misfit(*far, rport, Use::RemotePathIn)) return cfg_refuse(why, ssb, req);
    return true;
}

}  // namespace

// The selector picks the reply: 2 the remote iSCSI ports, 0 the list of units, anything else the
// paths of the one unit the request identifies.
bool cli_rcus(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const size_t page = size_t(cli_page(req));
    // A claim of 0 or more replaces the item count written to the reply, while the items
    // themselves stay the real ones. It covers units and paths, not the remote ports, which return
    // before it is used.
    const int claimed = a.grp.claim("rcu-items");
    const auto on_page = [&](size_t n) { put_be16(r + rc::OnPage, uint32_t(claimed >= 0 ? claimed : int(n))); };
    if (p[rc::Selector] == rc::SelPorts) return remote_ports(a, page, r);
    if (p[rc::Selector] == 0) {
        const auto &v = a.grp.rcus;
        if (v.empty()) return true;
        put_be16(r + rc::Pages, uint32_t(lw::pages_of(v.size(), rc::PerPage)));
        size_t n = 0;
        // Page 1 starts at index 12, so 14 units give it two items. A page past the end gets no
        // items, yet still carries the page count.
        for (size_t i = page * rc::PerPage; i < v.size() && n < rc::PerPage; ++i, ++n) {
            const SimRcu &u = v[i];
            uint8_t *e = r + rc::Items + n * rc::Item;
            put_ebcdic12(e + rc::ItSerial, u.serial);
            e[rc::ItForm] = uint8_t(u.form);
            e[rc::ItModel] = uint8_t(u.model);
            // A form 2 unit also stores the path ID its registration carried, so the form decides
            // here whether it is shown or 0xFFFF goes out.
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
    // The paths are paged by eight: a unit with nine paths has its last one alone on page 1.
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

// Applies one change to a remote port, a unit, its SSIDs or its paths. A refusal fills in why and
// returns false without marking the array changed.
bool set_rcupath(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int act = p[cliact::Byte], obj = p[rw::Object];
    const int lport = int(get_be16(p + rw::Lport)), rport = int(get_be16(p + rw::Rport));
    // Remote ports are handled before the unit lookup, because they stand on their own and need no
    // registered unit.
    if (obj == rw::ObjPort) {
        const long long serial = get_ebcdic12(p + rw::Serial);
        if (serial <= 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // The key values go in the order kRtar declares its keys: local port, remote port, serial.
        Obj *o = obj_find(a, kRtar, {lport, rport, serial});
        if (act == cliact::Del) {
            if (!o) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            obj_del(a, kRtar, o);
        } else if (act == cliact::Reg) {
            if (o) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            Obj &n = obj_add(a, kRtar, {lport, rport, serial});
            n.set(RtModel, p[rw::Model]);
            n.set(RtAddr, addr_text(p[rw::Af], p + rw::Addr));
            // A nonzero NoTcp leaves the field at its default of 3260.
            if (p[rw::NoTcp] == 0) n.set(RtTcp, get_be16(p + rw::Tcp));
            n.set(RtLoc, p[rw::Loc]);
        } else {
            return cfg_refuse(why, SSB_CFG_PARAM, req);
        }
        c.changed = true;
        return true;
    }
    const bool ssids = obj == rw::ObjDkc && p[rw::OfSsids] == 1;
    // Looked up once for all branches below: a registration needs it to be null, every other
    // change needs a unit.
    SimRcu *u = rcu_of(a, p, ssids);
    if (obj == rw::ObjDkc && !ssids && act == cliact::Reg) {
        if (u) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        // Checked before the record is built, so a unit whose first path cannot be established is
        // never added.
        if (!path_reachable(c, req, lport, rport, why)) return false;
        SimRcu n;
        n.serial = uint32_t(get_ebcdic12(p + rw::Serial));
        // Folded to 1 or 2 just as rcu_of reads the byte, so a later request with the same
        // identity finds this unit.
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
            // Zero marks a free slot in the unit and an unused one in the request, so it is never
            // stored or looked up as an SSID.
            if (v == 0) continue;
            // A registration looks for the first free slot, a deletion for the slot holding the
            // value. With slots 16, 0, 32, 0, registering 48 fills the second, and deleting 32
            // frees the third without moving the others.
            int *slot = std::find(std::begin(u->ssids), std::end(u->ssids), act == cliact::Reg ? 0 : v);
            // An SSID the unit already has is passed over before the test for a full list, so
            // repeating it is no error even when all four slots are taken.
            if (act == cliact::Reg && std::find(std::begin(u->ssids), std::end(u->ssids), v) != std::end(u->ssids))
                continue;
            if (slot == std::end(u->ssids)) return cfg_refuse(why, act == cliact::Reg ? SSB_CFG_FULL : SSB_CFG_NO_OBJECT, req);
            *slot = act == cliact::Reg ? v : 0;
        }
    } else if (obj == rw::ObjPath) {
        // Both ports together identify a path, so one local port may lead to several remote ports.
        auto it = std::find_if(u->paths.begin(), u->paths.end(),
                               [&](const SimRcuPath &x) { return x.mport == lport && x.rport == rport; });
        if (act == cliact::Reg) {
            if (it != u->paths.end()) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            if (!path_reachable(c, req, lport, rport, why)) return false;
            u->paths.push_back(SimRcuPath{lport, rport, 1, 0});
        } else if (act == cliact::Del) {
            if (it == u->paths.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            u->paths.erase(it);
        } else {
            return cfg_refuse(why, SSB_CFG_PARAM, req);
        }
    } else if (act == cliact::Del) {
        // The lookup gave a pointer, and its distance from the start of the vector turns it into
        // the iterator erase needs. The unit's SSIDs and paths go with it.
        a.grp.rcus.erase(a.grp.rcus.begin() + (u - a.grp.rcus.data()));
    } else if (act == cliact::Set) {
        // Each field is tested on its own: a request with MinPaths 0xFF and Freeze 1 changes only
        // the freeze value. The two 16-bit fields compare with 0xFFFF instead.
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

}  // namespace sim
