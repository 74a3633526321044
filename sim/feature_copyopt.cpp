// Feature "copyopt": the copy functions' array-wide options. GET_CLI_PARAM
// and SET_CLI_PARAM sub-code 26: the local-copy system options 0..2047 of
// each volume type (1 open, 2 mainframe), switched one at a time. Sub-code
// 41: the remote-copy options: the two path-blocked watch times (selector
// 0), the copy-activity setting and the maximum copy activity of a copy type
// (1..3; selector 1), and the maximum copy activity of its control units,
// 50 a page by control unit / 50 (selector 2: the page count at reply bytes
// 0..1, the highest used slot + 1 at 16, empty slots FF FF). Sub-code 31
// (the system option information) is not modelled here.
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgutil.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;

namespace {

// Reads and changes the local-copy option bit maps and the remote-copy settings of an array. Bit
// maps and watch times lie in the array's copy options, while the settings by copy type and by
// control unit are objects that come into being when first set. Requests arrive through the
// sub-code handlers, which check type, action and selector before they change anything. The
// scenario lines lcpop and rcpop reach the same bit maps and watch times.
constexpr int TYPE_OPEN = 1, TYPE_MF = 2;
// 0xFFFF is left out because FF FF marks an empty slot in a page of control units.
constexpr int CU_MAX = 0xFFFE;

// The remote-copy options of a copy type and of its control units.
enum { RtType, RtCas, RtMaxCa };
// The enum values are the positions of the fields in this list, so both must be kept in the same
// order.
const ObjKind kRemoteType{"rcpop-type", {key("type", 1, 3), num("cas", 1, 2, 1, FAlways), num("maxca", 0, 0xFFFF, 0, FAlways)}};
enum { RcType, RcCu, RcMaxCa };
// Keyed by copy type and control unit together, so the same control unit can have a separate value
// under each type.
const ObjKind kRemoteCu{"rcpop-cu", {key("type", 1, 3), key("cu", 0, CU_MAX), pos("maxca", 0, 0xFFFF)}};

// Points into the array's own state, so writes through it take effect at once. Any type but
// TYPE_OPEN gives the mainframe map, so callers check the type first.
uint8_t *lmap(Array &a, int type) { return type == TYPE_OPEN ? a.sys.copt.open.data() : a.sys.copt.mf.data(); }

bool get_local(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const int type = req.payload[copt::Type];
    if (type != TYPE_OPEN && type != TYPE_MF) return cfg_refuse(why, SSB_CFG_PARAM, req);
    rep.payload[copt::Type] = uint8_t(type);
    memcpy(rep.payload + copt::Map, lmap(c.array, type), copt::MapLen);
    return true;
}

// The request carries a map in which the set bits name the options to switch; On says whether they
// are turned on or off. Options whose bits are clear keep their setting.
bool set_local(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    const int type = p[copt::Type];
    if (p[cliact::Byte] != cliact::Set || (type != TYPE_OPEN && type != TYPE_MF) || p[copt::On] > 1)
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    uint8_t *map = lmap(c.array, type);
    // With 0x80 stored and 0x01 asked, On = 1 gives 0x81; asking 0x01 again with On = 0 goes back
    // to 0x80.
    for (size_t i = 0; i < copt::MapLen; i++)
        map[i] = uint8_t(p[copt::On] ? (map[i] | p[copt::Map + i]) : (map[i] & ~p[copt::Map + i]));
    c.changed = true;
    return true;
}

// The page of a type's control units: the used slots, the entries.
void cu_page(const Array &a, int type, size_t page, uint8_t *r) {
    // There is at least one page, even with no control units. The page count covers all objects of
    // the type, but the used count only those on the page asked for.
    size_t pages = 1, used = 0;
    for (const Obj *o : obj_under(a, kRemoteCu, {type})) {
        // With 50 to a page, control unit 120 is on page 2, slot 20: it makes the page count at
        // least 3 and, when page 2 is read, the used count at least 21.
        const size_t cu = size_t(o->n(RcCu)), pg = cu / copt::CuPerPage, slot = cu % copt::CuPerPage;
        if (pg + 1 > pages) pages = pg + 1;
        if (pg != page) continue;
        if (slot + 1 > used) used = slot + 1;
        uint8_t *e = r + copt::REntries + copt::EntSize * slot;
        put_be16(e + copt::EntCu, uint32_t(cu));
        put_be16(e + copt::EntMaxCa, uint32_t(o->n(RcMaxCa)));
    }
    put_be16(r + copt::RPages, uint32_t(pages));
    r[copt::RUsed] = uint8_t(used);
}

bool get_remote(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int type = p[copt::Type];
    switch (p[copt::Selector]) {
    case copt::SelBase:
        // The watch times belong to the whole array, so this selector does not look at the type.
        r[copt::RPbw] = a.sys.copt.pbw;
        r[copt::RPbwSim] = a.sys.copt.pbw_sim;
        return true;
    case copt::SelType: {
        if (type < 1 || type > 3) return cfg_refuse(why, SSB_CFG_PARAM, req);
        const Obj *t = obj_find(a, kRemoteType, {type});
        r[copt::RType] = uint8_t(type);
        // A type that was never set has no object and reports 1 here and 0 as its maximum.
        r[copt::RScope] = uint8_t(t ? t->n(RtCas) : 1);
        put_be16(r + copt::RMaxCa, uint32_t(t ? t->n(RtMaxCa) : 0));
        return true;
    }
    case copt::SelCu: {
        if (type < 1 || type > 3) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // Every slot is marked empty first, since cu_page writes only those in use. A page past
        // the last one therefore comes back with all slots empty and a used count of 0.
        for (size_t i = 0; i < copt::CuPerPage; i++) put_be16(r + copt::REntries + copt::EntSize * i, copt::CuEmpty);
        cu_page(a, type, get_be16(req.hdr + cli::HdrPage), r);
        return true;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

bool set_remote(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int type = p[copt::Type];
    if (p[cliact::Byte] != cliact::Set) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // Creates the type's object on first use. It is called only after the checks of each case, so
    // a refused request leaves no object behind.
    auto type_obj = [&]() -> Obj & {
        Obj *t = obj_find(a, kRemoteType, {type});
        return t ? *t : obj_add(a, kRemoteType, {type});
    };
    switch (p[copt::Selector]) {
    case copt::SetScope:
        // The copy-activity setting can be changed for type 1 only, although get_remote reports it
        // for all three types.
        if (type != 1 || (p[copt::Scope] != 1 && p[copt::Scope] != 2)) return cfg_refuse(why, SSB_CFG_PARAM, req);
        type_obj().set(RtCas, p[copt::Scope]);
        break;
    case copt::SetActivity: {
        if (type < 1 || type > 3) return cfg_refuse(why, SSB_CFG_PARAM, req);
        const int cu = get_be16(p + copt::Cu), n = get_be16(p + copt::Activity);
        // CuAll sets the type's own maximum and leaves values stored for single control units
        // alone; any other number sets just that control unit.
        if (cu == copt::CuAll) {
            type_obj().set(RtMaxCa, n);
        } else {
            Obj *o = obj_find(a, kRemoteCu, {type, cu});
            (o ? *o : obj_add(a, kRemoteCu, {type, cu})).set(RcMaxCa, n);
        }
        break;
    }
    case copt::SetPbw: a.sys.copt.pbw = p[copt::Pbw]; break;
    case copt::SetPbwSim: a.sys.copt.pbw_sim = p[copt::PbwSim]; break;
    // Refusals return from inside the switch, so only an accepted request reaches the changed mark
    // below.
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// lcpop open|mf <n>,... | rcpop [pbw=<s>] [pbwsim=<s>]
bool line_copt(Array &a, const Words &w, std::string &why) {
    CopyOpts &o = a.sys.copt;
    if (w[0] == "lcpop") {
        // The comma expressions in this function set why and return false in one statement.
        if (w.size() != 3 || (w[1] != "open" && w[1] != "mf") ||
            !word_bits(w[2], lmap(a, w[1] == "open" ? TYPE_OPEN : TYPE_MF), copt::MapLen))
            return why = "lcpop open|mf <n>,...", false;
        return true;
    }
    std::vector<std::string> flags;
    long long x;
    // Options may come in any order, and one that is not given keeps its present value.
    for (auto &[k, v] : line_options(w, 1, flags)) {
        if (!word_num(v, 0, 255, x)) return why = "rcpop: bad value of " + k, false;
        if (k == "pbw") o.pbw = uint8_t(x);
        else if (k == "pbwsim") o.pbw_sim = uint8_t(x);
        else return why = "rcpop: bad option " + k, false;
    }
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    return true;
}

// Writes only what differs from a fresh CopyOpts, but both watch times as soon as one is not zero.
// The objects by type and control unit are not written here; their kinds are registered below.
void write_copt(const Array &a, std::ostream &out) {
    const CopyOpts &o = a.sys.copt;
    const CopyOpts d{};
    if (o.open != d.open) out << "lcpop open " << bits_text(o.open.data(), o.open.size()) << "\n";
    if (o.mf != d.mf) out << "lcpop mf " << bits_text(o.mf.data(), o.mf.size()) << "\n";
    if (o.pbw || o.pbw_sim) out << "rcpop pbw=" << int(o.pbw) << " pbwsim=" << int(o.pbw_sim) << "\n";
}

}  // namespace

void register_copyopt(Registry &r) {
    // The read entries fill the handler place before last and the set entries the last, with null
    // in the other.
    r.subcodes({{OP_GET_CLI_PARAM, copt::SubLocal, "GET_L_SYSOP", get_local, nullptr},
                {OP_SET_CLI_PARAM, copt::SubLocal, "SET_L_SYSOP", nullptr, set_local},
                {OP_GET_CLI_PARAM, copt::SubRemote, "GET_R_SYSOP", get_remote, nullptr},
                {OP_SET_CLI_PARAM, copt::SubRemote, "SET_R_SYSOP", nullptr, set_remote}});
    r.scenario_lines({{"lcpop", line_copt}, {"rcpop", line_copt}}, write_copt);
    r.objects({&kRemoteType, &kRemoteCu});
}

}  // namespace sim
