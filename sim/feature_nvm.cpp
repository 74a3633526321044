// Feature "nvm": NVM subsystems with their ports, namespaces (IDs chosen by
// the array on request), host NQNs and namespace paths. Reads: GET_USR_AUTH
// 244 sub-code 18 (a subsystem, and its host NQNs, namespaces and paths a
// portion at a time behind a continuation key) and 20 (the ID lists); the
// subsystems shown are those of the resource groups both the request's
// bitmap and the session's user hold (an array without logins shows all).
// Changes: SET_CLI_PARAM 245 sub-codes 51..55 under a request ID the array
// handed out, and 56 (the login host NQNs of a port).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "platform/byteorder.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// Both 0xFFFFFFFF and 0 ask for a list from its beginning, as start_of turns the first into the
// second.
constexpr uint32_t KEY_START = 0xFFFFFFFFu;
// A namespace ID travels as 16 bits, which gives the 65535. RSGIDS must stay eight times
// BITMAP_LEN (128 bytes hold 1024 bits), because visible() checks a group against RSGIDS and then
// reads that bit of the request's bitmap.
constexpr int NSID_MAX = 65535, RSGIDS = 1024;
constexpr size_t BITMAP_LEN = 128;

bool bit(const uint8_t *bm, int n) { return bo::bit_msb(bm, n); }
void set_bit(uint8_t *bm, int n) { bo::set_bit_msb(bm, n); }

// The objects: subsystems, their namespaces, host NQNs (in the order
// registered) and namespace paths.
enum { SsId, SsName, SsRsgid, SsHmd, SsHmo, SsSec, SsT10, SsPorts };
// The enum before each kind gives the positions of its fields, so enum and field list must change
// together and in the same order.
const ObjKind kSubsystem{"nvm",
                         {key("id", 0, nvm::Ids - 1), text("name", nvm::NameLen, FAlways),
                          num("rsgid", 0, RSGIDS - 1, 0, FAlways), num("hmd", 0, 255, 0, FAlways), bits("hmo", 256, FAlways),
                          num("sec", 1, 2, 2, FAlways), num("t10", 1, 2, 2, FAlways), bits("ports", 256, FAlways)}};
enum { NsSub, NsNsid, NsLdevNo, NsNameText };
// The key is the subsystem's ID plus the namespace ID, so the same namespace ID can occur once in
// each subsystem. NsPerPage is the portion size op_info reads back as kNamespace.page.
const ObjKind kNamespace{"nvm-ns",
                         {key("id", 0, nvm::Ids - 1), key("nsid", 1, NSID_MAX), pos("ldev", 0, 0xFEFF), text("name", nvm::NameLen)},
                         nvm::NsPerPage, &kSubsystem};
enum { NqSub, NqNqn, NqNick };
// The page size of 1 matches the reply, which has room for one host NQN and its nickname; op_info
// writes v[from] and no further entry.
const ObjKind kHostNqn{"nvm-nqn", {key("id", 0, nvm::Ids - 1), key_text("nqn", nvm::NqnLen), text("nick", nvm::NickLen)},
                       1, &kSubsystem, true};
enum { PaSub, PaNsid, PaNqn };
// A path is its key and nothing else: it exists or it doesn't. The volume behind it is looked up
// through the namespace when a reply needs it.
const ObjKind kPath{"nvm-path", {key("id", 0, nvm::Ids - 1), key("nsid", 1, NSID_MAX), key_text("nqn", nvm::NqnLen)},
                    nvm::PathPerPage, &kSubsystem};

// Whether a subsystem of resource group g shows to the request: the group's
// bit in the bitmap the request carries and in the session's user's groups
// (every group on an array without logins).
bool visible(const Array &a, const DevBlock &req, const uint8_t *sent, long long g) {
    // A null pointer means the array has no logins, and then the request's bitmap isn't looked at
    // either. Otherwise the range test has to come before the two bit reads: group 1023 is the
    // last one the bitmaps can hold, and 1024 is hidden without touching them.
    const std::vector<uint8_t> *mine = auth_session_groups(a, req);
    if (!mine) return true;
    return g >= 0 && g < RSGIDS && bit(sent, int(g)) && bit(mine->data(), int(g));
}

// The subsystem a request names (by ID or name): its ID, or -1.
long named_id(const Array &a, const uint8_t *p) {
    // The ID comes back as sent, without a range or existence test; the callers find out with
    // obj_find whether it names a subsystem.
    if (p[nvm::By] == nvm::ById) return long(get_be32(p + nvm::Id));
    if (p[nvm::By] != nvm::ByName) return -1;
    const Obj *s = obj_with(a, kSubsystem, SsName, get_text(p + nvm::Name, nvm::NameLen));
    return s ? long(s->n(SsId)) : -1;
}

// The NQN is derived from the array's serial and the ID and stored nowhere, so renaming a
// subsystem leaves it as it was. Serial 12345 and ID 7 give
// nqn.2000-01.sim.arraysim:12345.nvm-subsystem.7. With two ten-digit numbers the text is 60
// characters long, which fits the buffer.
std::string subsystem_nqn(const Array &a, uint32_t id) {
    char b[96];
    snprintf(b, sizeof b, "nqn.2000-01.sim.arraysim:%u.nvm-subsystem.%u", a.serial, id);
    return b;
}

// The head every information reply carries: ID, name, defined flag.
const Obj *head(const Array &a, const DevBlock &req, uint8_t *r) {
    const uint8_t *p = req.payload;
    const long id = named_id(a, p);
    // A request by ID gets its ID back even when no such subsystem exists; a name that matches
    // none gives 0.
    put_be32(r + nvm::RId, uint32_t(id < 0 ? (p[nvm::By] == nvm::ById ? get_be32(p + nvm::Id) : 0) : id));
    const Obj *s = id < 0 ? nullptr : obj_find(a, kSubsystem, {id});
    // A missing subsystem and one the request may not see both end here with the defined flag left
    // unset. The null result is no refusal: op_info then adds no base data and treats the lists as
    // empty.
    if (!s || !visible(a, req, p + nvm::InfoBitmap, s->n(SsRsgid))) {
        if (p[nvm::By] == nvm::ByName) memcpy(r + nvm::RName, p + nvm::Name, nvm::NameLen);
        return nullptr;
    }
    put_nul_padded(r + nvm::RName, nvm::NameLen, s->s(SsName));
    r[nvm::RDefined] = 1;
    return s;
}

// The key is the position of the first wanted entry in the filtered list, counted from 0.
// portion() writes the next key at the same offset of the reply, so the host can send it back as
// it is. Three host NQNs, one a reply, are read with the keys 0xFFFFFFFF, 1 and 2.
uint32_t start_of(const uint8_t *p) {
    const uint32_t k = get_be32(p + nvm::Key);
    return k == KEY_START ? 0 : k;
}

// A portion of a list: the count, the more flag and the key of the next one.
void portion(uint8_t *r, const ObjPage &pg) {
    // The count has one byte in the reply, so the page size of a kind must not exceed 255.
    r[nvm::RPageCount] = uint8_t(pg.count);
    r[nvm::RPageMore] = pg.more() ? 1 : 0;
    put_be32(r + nvm::Key, uint32_t(pg.next()));
}

// The entries of a list of a subsystem (none without one) that 'keep' holds.
template <class Keep>
std::vector<const Obj *> entries(const Array &a, const ObjKind &k, const Obj *s, Keep keep) {
    // The result points into the array's own objects and holds only until one of that kind is
    // added or deleted; op_info uses it within a single read.
    std::vector<const Obj *> v;
    if (s)
        for (const Obj *o : obj_under(a, k, {s->n(SsId)}))
            if (keep(*o)) v.push_back(o);
    return v;
}

bool op_info(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    // The head is filled before the selector is looked at, since the replies for all selectors
    // share it and the base reply reads the ID back from it.
    const Obj *s = head(a, req, r);
    const size_t from = start_of(p);
    // The namespace ID counts only when its flag is 1. Filters are applied before the list is cut
    // into portions, so a continuation key is a position among the matching entries, and the host
    // has to repeat the same filter with it.
    const bool ns_filter = p[nvm::NsFilter] == 1;
    const int ns = get_be16(p + nvm::FilterNs);
    switch (p[nvm::Selector]) {
    case nvm::SelBase: {
        if (!s) return true;
        r[nvm::RSec] = uint8_t(s->n(SsSec));
        r[nvm::RT10] = uint8_t(s->n(SsT10));
        put_be16(r + nvm::RRsgid, uint32_t(s->n(SsRsgid)));
        // These bits are copied as whole bytes, the same way settings() took them in, so both ends
        // share one bit order. The ports below go bit by bit instead, which gives the reply the
        // order of set_bit however the object stores them.
        memcpy(r + nvm::RHmo, s->bytes(SsHmo), s->s(SsHmo).size());
        r[nvm::RHmd] = uint8_t(s->n(SsHmd));
        for (int port = 0; port < 256; port++)
            if (s->bit(SsPorts, size_t(port))) set_bit(r + nvm::RPorts, port);
        put_nul_padded(r + nvm::RNqn, nvm::RNqnLen, subsystem_nqn(a, get_be32(r + nvm::RId)));
        return true;
    }
    case nvm::SelNqn: {
        const auto v = entries(a, kHostNqn, s, [](const Obj &) { return true; });
        const ObjPage pg = obj_page(v.size(), from, kHostNqn.page);
        // An empty list or a key past its end gives no entry, and v[from] would then lie outside
        // the vector.
        if (pg.count) {
            put_nul_padded(r + nvm::RHostNqn, nvm::RNqnLen, v[from]->s(NqNqn));
            put_nul_padded(r + nvm::RHostNick, nvm::NickLen, v[from]->s(NqNick));
        }
        portion(r, pg);
        return true;
    }
    case nvm::SelNamespace: {
        const auto v = entries(a, kNamespace, s, [&](const Obj &n) { return !ns_filter || n.n(NsNsid) == ns; });
        const ObjPage pg = obj_page(v.size(), from, kNamespace.page);
        // Entry i of the reply is entry from + i of the list: with key 10, the third slot (i = 2)
        // holds list entry 12.
        for (size_t i = 0; i < pg.count; i++) {
            uint8_t *e = r + nvm::RPageEntries + nvm::NsSize * i;
            const Obj &n = *v[from + i];
            put_be16(e + nvm::NsEntId, uint32_t(n.n(NsNsid)));
            put_be16(e + nvm::NsEntLdev, uint32_t(n.n(NsLdevNo)));
            // A volume number the array has no volume for is reported with 0 blocks rather than
            // refused.
            auto l = a.ldevs.find(int(n.n(NsLdevNo)));
            const uint64_t blocks = l == a.ldevs.end() ? 0 : l->second.blocks;
            // The 64-bit block count is sent as two 32-bit halves, high half first: 0x100000002
            // blocks become 1 and 2.
            put_be32(e + nvm::NsEntBlocks, uint32_t(blocks >> 32));
            put_be32(e + nvm::NsEntBlocksLow, uint32_t(blocks));
            put_nul_padded(e + nvm::NsEntName, nvm::NameLen, n.s(NsNameText));
        }
        portion(r, pg);
        return true;
    }
    case nvm::SelPath: {
        // An empty NQN means no filter on it. When a namespace ID is given as well, a path has to
        // match both.
        const std::string nqn = get_text(p + nvm::FilterNqn, nvm::NqnLen);
        const auto v = entries(a, kPath, s, [&](const Obj &x) {
            return (!ns_filter || x.n(PaNsid) == ns) && (nqn.empty() || x.s(PaNqn) == nqn);
        });
        const ObjPage pg = obj_page(v.size(), from, kPath.page);
        for (size_t i = 0; i < pg.count; i++) {
            uint8_t *e = r + nvm::RPageEntries + nvm::PathSize * i;
            const Obj &x = *v[from + i];
            // The path holds no volume number, so it is taken from the namespace with the same
            // subsystem and namespace ID; without such a namespace the field is 0.
            const Obj *n = obj_find(a, kNamespace, {x.n(PaSub), x.n(PaNsid)});
            put_be16(e + nvm::PathEntNs, uint32_t(x.n(PaNsid)));
            put_be16(e + nvm::PathEntLdev, uint32_t(n ? n->n(NsLdevNo) : 0));
        }
        portion(r, pg);
        return true;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

bool op_list(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t sent[BITMAP_LEN];
    memcpy(sent, p + nvm::ListBitmap, sizeof sent);
    uint8_t *ids = rep.payload + nvm::ListIds;
    const int kind = p[nvm::ListKind];
    // The range test relies on the list kinds being consecutive numbers from ListDef to ListAll. A
    // kind added between them without a case of its own below would be answered like ListDef.
    if (kind < nvm::ListDef || kind > nvm::ListAll) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // One pass over the subsystems fills a table by ID, which saves a search for each possible ID.
    // The key range of kSubsystem keeps the index inside the table.
    std::vector<const Obj *> by_id(nvm::Ids, nullptr);
    for (const Obj &s : objs(a, kSubsystem)) by_id[size_t(s.n(SsId))] = &s;
    for (int id = 0; id < nvm::Ids; id++) {
        const Obj *s = by_id[size_t(id)];
        const bool def = s && visible(a, req, sent, s->n(SsRsgid));
        // A subsystem the request may not see counts as undefined. If subsystem 5 is in group 3
        // and the bitmap lacks bit 3, an array with logins lists ID 5 under ListUndef and not
        // under ListDef. ListAll sets the bit of every ID, used or not.
        bool on = kind == nvm::ListAll || (kind == nvm::ListUndef ? !def : def);
        // s can't be null here: for this kind, on is true only when def is, and def needs a
        // subsystem. The port is a single byte, so it stays within the 256 port bits.
        if (on && kind == nvm::ListByPort) on = s->bit(SsPorts, p[nvm::ListPort]);
        if (on) set_bit(ids, id);
    }
    return true;
}

// The subsystem of a change, with the checks every change makes.
Obj *changed_subsystem(Array &a, const DevBlock &req, Refusal &why) {
    const long id = named_id(a, req.payload);
    Obj *s = id < 0 ? nullptr : obj_find(a, kSubsystem, {id});
    // The comma expression fills in the refusal and then yields null, so a caller that gets null
    // just returns false. Existence is tested before the resource group because the group is read
    // from the object.
    if (!s) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req), nullptr;
    if (!auth_change_allowed(a, req, int(s->n(SsRsgid)))) return cfg_refuse(why, SSB_CFG_RSGRP, req), nullptr;
    return s;
}

// A change of the subsystems needs a request ID the array handed out (which
// it uses, taken or refused), then the session's NVMe capability, as their
// views do: an array without logins has neither.
bool granted(Array &a, const DevBlock &req, Refusal &why) {
    // This has to stay the first test: a request turned down for the missing capability, or by any
    // later check of its handler, has then used up its ID, and a retry needs a new one.
    if (!auth_take_reqid(a, get_be32(req.payload + nvm::ReqId))) return cfg_refuse(why, SSB_CFG_REQID, req);
    if (!auth_session_capable(a, req, nvm::CapByte, nvm::CapBit)) return cfg_refuse(why, SSB_PRIVILEGE, req);
    return true;
}

// Registration and change share this. Hmd and Hmo accept 0 as a value and so need a flag to say
// they are given; T10 and Sec start at 1, so there 0 itself means leave as is. On a new subsystem
// the fields not given keep their defaults.
void settings(Obj &s, const uint8_t *p) {
    if (p[nvm::HmdFlag] == 1) s.set(SsHmd, p[nvm::Hmd]);
    if (p[nvm::HmoFlag] == 1) memcpy(s.bytes(SsHmo), p + nvm::Hmo, s.s(SsHmo).size());
    if (p[nvm::T10]) s.set(SsT10, p[nvm::T10]);
    if (p[nvm::Sec]) s.set(SsSec, p[nvm::Sec]);
}

bool set_subsystem(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    switch (p[cliact::Byte]) {
    case cliact::Reg: {
        // Named by ID, the subsystem gets that ID and an empty name unless Name2 is given. Named
        // by name, it gets that name and an ID the array picks, and Name2 replaces the name if its
        // flag is set. This handler has no reply to put the picked ID in.
        long id = p[nvm::By] == nvm::ById ? long(get_be32(p + nvm::Id)) : -1;
        std::string name = p[nvm::By] == nvm::ByName ? get_text(p + nvm::Name, nvm::NameLen) : "";
        if (p[nvm::Name2Flag] == 1) name = get_text(p + nvm::Name2, nvm::NameLen);
        if (p[nvm::By] == nvm::ByName) {
            if (named_id(a, p) >= 0) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            id = long(obj_free(a, kSubsystem, {}, 0, nvm::Ids - 1));
        }
        // A negative ID means the request named the subsystem neither by ID nor by name. An ID
        // past the end is what obj_free gives when none is left, and an ID sent by the host that
        // is too large gets the same code.
        if (id < 0 || id >= nvm::Ids) return cfg_refuse(why, id < 0 ? SSB_CFG_PARAM : SSB_CFG_FULL, req);
        if (obj_find(a, kSubsystem, {id})) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        const int rsgid = p[nvm::RsgFlag] == 1 ? get_be16(p + nvm::Rsg) : 0;
        // A group beyond the bitmaps is no group a user may hold.
        if (rsgid >= RSGIDS) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // No object exists yet whose group could be checked, so the right to change is tested
        // against the group the new subsystem will join, which is 0 when none is given.
        if (!auth_change_allowed(a, req, rsgid)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        // All refusals lie before this line, so a refused registration leaves no half-made
        // subsystem behind.
        Obj &s = obj_add(a, kSubsystem, {id});
        s.set(SsName, name);
        s.set(SsRsgid, rsgid);
        settings(s, p);
        break;
    }
    case cliact::Del: {
        Obj *s = changed_subsystem(a, req, why);
        if (!s) return false;
        // A subsystem goes once its namespaces, ports and host NQNs went.
        if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::Subsystem, s->n(SsId)))) return cfg_refuse(why, ssb, req);
        obj_del(a, kSubsystem, s);
        break;
    }
    // A change covers the settings and the name; the resource group is read at registration only,
    // so a group sent here has no effect.
    case cliact::Set: {
        Obj *s = changed_subsystem(a, req, why);
        if (!s) return false;
        settings(*s, p);
        if (p[nvm::Name2Flag] == 1) s->set(SsName, get_text(p + nvm::Name2, nvm::NameLen));
        break;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    // Refusals return before this point, so the model is marked as changed only when it was.
    c.changed = true;
    return true;
}

bool set_port(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    Obj *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const int port = p[nvm::PortNo];
    if (!a.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    const bool on = s->bit(SsPorts, size_t(port));
    // Only adding a port asks whether it fits; one that has stopped fitting can still be removed.
    // The order also picks the code: a port that is already set and doesn't fit is refused with
    // the misfit code, not with SSB_CFG_EXISTS.
    if (p[cliact::Byte] == cliact::Reg)
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::SubsystemPort, port_ref(a, port))) return cfg_refuse(why, ssb, req);
    if (p[cliact::Byte] == cliact::Reg && on) return cfg_refuse(why, SSB_CFG_EXISTS, req);
    if (p[cliact::Byte] == cliact::Del && !on) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    // An action other than Reg and Del passes the tests above, since each names one of the two.
    // Here it must be stopped, or the next line would treat it as a removal.
    if (p[cliact::Byte] != cliact::Reg && p[cliact::Byte] != cliact::Del) return cfg_refuse(why, SSB_CFG_PARAM, req);
    s->set_bit(SsPorts, size_t(port), p[cliact::Byte] == cliact::Reg);
    c.changed = true;
    return true;
}

bool set_nqn(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    Obj *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const long long id = s->n(SsId);
    const std::string nqn = get_text(p + nvm::NqnAt, nvm::NqnLen);
    // The NQN is part of the key of host NQNs and paths, and in a path query an empty one means no
    // filter.
    if (nqn.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
    Obj *h = obj_find(a, kHostNqn, {id, nqn});
    switch (p[cliact::Byte]) {
    case cliact::Reg:
        if (h) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        obj_add(a, kHostNqn, {id, nqn});
        break;
    case cliact::Del:
        if (!h) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // A nonzero result is the refusal code itself and is handed on unchanged; zero means
        // nothing holds the host NQN.
        if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::HostNqn, id, 0, nqn))) return cfg_refuse(why, ssb, req);
        obj_del(a, kHostNqn, h);
        break;
    case cliact::Set:
        if (!h) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        h->set(NqNick, get_text(p + nvm::Nick, nvm::NickLen));
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

bool set_path(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    Obj *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const long long id = s->n(SsId);
    const int ns = get_be16(p + nvm::PathNs);
    const std::string nqn = get_text(p + nvm::PathNqn, nvm::NqnLen);
    // Both ends must belong to this same subsystem, for removal as well as for adding. A namespace
    // ID of 0 always fails here, as namespace IDs start at 1.
    if (!obj_find(a, kNamespace, {id, ns}) || !obj_find(a, kHostNqn, {id, nqn})) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    Obj *x = obj_find(a, kPath, {id, ns, nqn});
    if (p[cliact::Byte] == cliact::Reg && x) return cfg_refuse(why, SSB_CFG_EXISTS, req);
    if (p[cliact::Byte] == cliact::Del && !x) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[cliact::Byte] != cliact::Reg && p[cliact::Byte] != cliact::Del) return cfg_refuse(why, SSB_CFG_PARAM, req);
    if (p[cliact::Byte] == cliact::Reg) obj_add(a, kPath, {id, ns, nqn});
    else obj_del(a, kPath, x);
    c.changed = true;
    return true;
}

bool set_namespace(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    Obj *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const long long id = s->n(SsId);
    long long ns = get_be16(p + nvm::NsId);
    // This looks up the ID as sent and serves Del and Set. Reg may replace ns with one the array
    // picks and therefore searches again before it adds.
    Obj *n = obj_find(a, kNamespace, {id, ns});
    switch (p[cliact::Byte]) {
    case cliact::Reg: {
        const int ldev = get_be16(p + nvm::NsLdev);
        if (!a.ldevs.count(ldev)) return cfg_refuse(why, SSB_NO_LDEV, req);
        // Two rights are needed: changed_subsystem checked the subsystem's group, and this checks
        // the group of the volume that goes into it.
        if (!auth_change_allowed(a, req, ldev_rsgid(a, ldev))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        // A namespace is a volume no SCSI host reaches and no journal, pool
        // or other namespace has.
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::Namespace, ldev_ref(ldev))) return cfg_refuse(why, ssb, req);
        // The array picks from 1 to 65535, as 0 is no namespace ID; a given 0 is refused for the
        // same reason. In automatic mode the ID in the request is ignored.
        if (p[nvm::NsMode] == nvm::NsAuto) ns = obj_free(a, kNamespace, {id}, 1, NSID_MAX);
        else if (p[nvm::NsMode] != nvm::NsGiven || ns < 1) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // Only a picked ID can be this large, since a given one comes from 16 bits. It means all
        // 65535 IDs of the subsystem are taken, and ns is wider than 16 bits so that the overflow
        // shows.
        if (ns > NSID_MAX) return cfg_refuse(why, SSB_CFG_FULL, req);
        if (obj_find(a, kNamespace, {id, ns})) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        obj_add(a, kNamespace, {id, ns}).set(NsLdevNo, ldev);
        break;
    }
    case cliact::Del:
        if (!n) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::Namespace, id, ns))) return cfg_refuse(why, ssb, req);
        obj_del(a, kNamespace, n);
        break;
    case cliact::Set:
        if (!n) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        n->set(NsNameText, get_text(p + nvm::NsName, nvm::NameLen));   // empty: the name is reset
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// Sub-code 56: the host NQNs logged in to an NVMe port go.
bool del_login_nqn(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    // Logins aren't part of a subsystem, so this handler doesn't go through granted() or
    // changed_subsystem(); the port's resource group decides.
    const int port = req.payload[nvm::LoginPort];
    if (!a.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    // A port without an entry belongs to resource group 0.
    auto g = a.pair.port_rsgroup.find(port);
    if (!auth_change_allowed(a, req, g == a.pair.port_rsgroup.end() ? 0 : g->second))
        return cfg_refuse(why, SSB_CFG_RSGRP, req);
    auto it = a.lunmap.logins.find(port);
    // Logins of other kinds on the port stay. Without NQN logins the request still succeeds and
    // counts as a change.
    if (it != a.lunmap.logins.end()) std::erase_if(it->second, [](const SimLogin &l) { return l.kind == SimLogin::Nqn; });
    c.changed = true;
    return true;
}

}  // namespace

// Finds the namespace that holds a volume by going through the namespaces of all subsystems and
// taking the first match. Without one it returns false and leaves the output arguments untouched.
// ports may be null; otherwise it is emptied first, so it ends up with just the ports of that
// subsystem, in rising order.
bool nvm_namespace_of(const Array &a, int ldev, uint32_t &subsystem, int &nsid, std::vector<int> *ports) {
    for (const Obj &o : objs(a, kNamespace)) {
        if (o.n(NsLdevNo) != ldev) continue;
        subsystem = uint32_t(o.n(NsSub));
        nsid = int(o.n(NsNsid));
        if (ports) {
            ports->clear();
            if (const Obj *ss = obj_find(a, kSubsystem, {o.n(NsSub)}))
                for (int p = 0; p < 256; p++)
                    if (ss->bit(SsPorts, size_t(p))) ports->push_back(p);
        }
        return true;
    }
    return false;
}

void register_nvm(Registry &r) {
    // The last two places of a row are the read handler and the change handler, and each row fills
    // one of them.
    r.subcodes({{OP_GET_USR_AUTH, nvm::SubInfo, "GET_NVMSS_INFO", op_info, nullptr},
                {OP_GET_USR_AUTH, nvm::SubList, "GET_NVMSS_LIST", op_list, nullptr},
                {OP_SET_CLI_PARAM, nvm::SubSet, "SET_NVMSS_INFO", nullptr, set_subsystem},
                {OP_SET_CLI_PARAM, nvm::SubPort, "SET_NVMSS_PORT", nullptr, set_port},
                {OP_SET_CLI_PARAM, nvm::SubNqn, "SET_NVMSS_HOST_NQN", nullptr, set_nqn},
                {OP_SET_CLI_PARAM, nvm::SubPath, "SET_NVMSS_NAMESPACEPATH", nullptr, set_path},
                {OP_SET_CLI_PARAM, nvm::SubNamespace, "SET_NVMSS_NAMESPACE", nullptr, set_namespace},
                {OP_SET_CLI_PARAM, nvm::SubLoginNqn, "DEL_LOGIN_HOST_NQN", nullptr, del_login_nqn}});
    // The kinds are constants at namespace scope, so the pointers given here stay valid for the
    // whole run.
    r.objects({&kSubsystem, &kNamespace, &kHostNqn, &kPath});
}

}  // namespace sim
