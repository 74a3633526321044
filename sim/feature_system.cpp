// Feature "system": array-wide settings and servers. The user system options
// (242/245 sub-code 57), the description, prestaging, cache-residency and
// compression settings (sub-code 33), the initialisations under a one-time
// password (245/45, checked against the array's "otp" line and used once),
// the cache-residency extents of an LDEV (242/60, a portion a read), up
// to 255 servers whose IDs need not follow their indexes (244/8, 244/15,
// 245/96, 245/97; the changes under a request ID the array handed out), and
// the cache partitions (DKC_CACHE 220, seven a page; SET_CLPR_INFO 245/30).
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// set_som refuses any switch value other than these two.
constexpr uint8_t SOM_ENABLE = 1, SOM_DISABLE = 2;
// Key of a first read in ldev_dcr. Any other key is taken as the position of an extent in the
// LDEV's list.
constexpr uint32_t KEY_START = 0xFFFFFFFFu;
// One more than the highest server ID, so IDs fill the 16-bit fields they are read from. It also
// bounds the search for a free ID in set_srv_id.
constexpr int SERVER_IDS = 65536;
constexpr int BITMAP_KIND_SERVERS = 4;

// The user system options enabled.
const ObjKind kSom{"som", {key("option", 0, sys::SomCount - 1)}};

// The servers: IDs need not follow their indexes. Besides the interface
// type: the status bits (0 RSV ... 5 DGG1), the protocol (1 Fibre Channel,
// 2 iSCSI), the operating-system type and its option bits, answered in the
// long form (256 bits) with long=1, else in the short one (128).
enum { SrvIndex, SrvId, SrvName, SrvIfType, SrvSts, SrvProto, SrvOs, SrvOsOpt, SrvLong };
// The fields are read and set by the Srv constants above, so their order here must stay the same
// as in that enum. A field added in the middle of only one of the two shifts all that follow.
const ObjKind kServer{"server",
                      {key("index", 0, server::Entries - 1), pos("id", 0, SERVER_IDS - 1), pos_text("name", server::NameLen),
                       num("iftype", 0, 255, 1, FAlways), bits("sts", 16), num("proto", 0, 255, 0), num("os", 0, 255, 0),
                       bits("osopt", 256), num("long", 0, 1, 0)},
                      server::Entries};

// The cache partitions (capacities in MB; a capacity of 0 is no partition).
enum { ClprNo, ClprName, ClprTc, ClprTu, ClprWp, ClprSf, ClprU, ClprW, ClprS, ClprDcr, ClprDcrFree };
// The largest capacity that survives the narrowing to the 32-bit fields of the DKC_CACHE records.
constexpr long long MB_MAX = 0xFFFFFFFFLL;
// The field order must match the Clpr constants above, since the handlers address fields by those
// numbers.
const ObjKind kClpr{"clpr",
                    {key("number", 0, clpr::Partitions - 1), text("name", clpr::NameLen), num("tc", 0, MB_MAX, 0, FAlways),
                     num("tu", 0, MB_MAX, 0), num("wp", 0, MB_MAX, 0), num("sf", 0, MB_MAX, 0), num("u", 0, 255, 0),
                     num("w", 0, 255, 0), num("s", 0, 255, 0), num("dcr", 0, MB_MAX, 0), num("dcrfree", 0, MB_MAX, 0)},
                    clpr::PerPage};

// DKC_CACHE: page p of the records, partition i at record i; the number of
// records (the highest partition + 1) at byte 23, the pages at 4..5.
bool get_dkc_cache(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const auto &all = objs(c.array, kClpr);
    // The last object is taken as the highest partition, which holds only while the objects are
    // kept in ascending order of number. Gaps count too: with partitions 0 and 9 alone the count
    // is 10, and at seven a page that makes two pages.
    const size_t count = all.empty() ? 0 : size_t(all.back().n(ClprNo)) + 1;
    const size_t pages = (count + clpr::PerPage - 1) / clpr::PerPage;
    uint8_t *r = rep.payload;
    put_be16(r + clpr::Pages, uint32_t(pages));
    r[clpr::Count] = uint8_t(count);
    // The page comes from the request header, not the payload. At seven a page, page 1 starts at
    // partition 7. A page past the end matches no partition, and its reply carries just the count
    // and the number of pages.
    const size_t first = size_t(get_be16(req.hdr + clpr::HdrPage)) * clpr::PerPage;
    for (const Obj &o : all) {
        const size_t n = size_t(o.n(ClprNo));
        // Besides picking the page, this keeps the unsigned n - first from wrapping and the write
        // inside the page's records.
        if (n < first || n >= first + clpr::PerPage) continue;
        uint8_t *e = r + clpr::Records + clpr::RecSize * (n - first);
        put_be32(e + clpr::RWp, uint32_t(o.n(ClprWp)));
        put_be32(e + clpr::RCap, uint32_t(o.n(ClprTc)));
        put_be32(e + clpr::RSf, uint32_t(o.n(ClprSf)));
        put_be32(e + clpr::RUsed, uint32_t(o.n(ClprTu)));
        e[clpr::RUse] = uint8_t(o.n(ClprU));
        e[clpr::RWpPct] = uint8_t(o.n(ClprW));
        e[clpr::RSfPct] = uint8_t(o.n(ClprS));
        put_nul_padded(e + clpr::RName, clpr::NameLen, o.s(ClprName));
        // The mark tells a partition with a residency size from one without; it follows from the
        // size and is not stored.
        e[clpr::RDcrMark] = o.n(ClprDcr) ? 1 : 0;
        put_be32(e + clpr::RDcr, uint32_t(o.n(ClprDcr)));
        put_be32(e + clpr::RDcrFree, uint32_t(o.n(ClprDcrFree)));
    }
    return true;
}

// SET_CLPR_INFO: register (with its size), change (name, size, residency
// size under a request ID) or delete a partition.
bool set_clpr_info(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int n = get_be16(p + clpr::Number);
    // The number is read as an unsigned 16-bit value, so only the upper end needs a check.
    if (n >= clpr::Partitions) return cfg_refuse(why, SSB_CFG_PARAM, req);
    Obj *o = obj_find(a, kClpr, {n});
    const std::string name = get_text(p + clpr::Name, clpr::NameLen);
    // Each flag says whether its size field counts. Any value other than 1 means the field was not
    // given, whatever bytes it holds.
    const bool sized = p[clpr::SizeGiven] == 1, dcr = p[clpr::DcrGiven] == 1;
    const uint32_t size = get_be32(p + clpr::Size);
    switch (p[cliact::Byte]) {
    case cliact::Reg:
        if (o) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        // A capacity of 0 stands for no partition, so registering needs a size that is given and
        // not zero.
        if (!sized || size == 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
        o = &obj_add(a, kClpr, {n});
        o->set(ClprTc, size);
        if (!name.empty()) o->set(ClprName, name);
        break;
    case cliact::Set:
        if (!o) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // Only a change of the residency size needs a request ID; a new name or capacity alone
        // goes through without one.
        if (dcr && !auth_take_reqid(a, get_be32(p + clpr::ReqId))) return cfg_refuse(why, SSB_CFG_REQID, req);
        // Checked before the first set below, so that a refused change leaves the partition's
        // fields as they were.
        if (sized && size == 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // An empty name means no change, so this request can rename a partition but not take its
        // name away.
        if (!name.empty()) o->set(ClprName, name);
        if (sized) o->set(ClprTc, size);
        if (dcr) o->set(ClprDcr, get_be32(p + clpr::DcrSize));
        break;
    case cliact::Del:
        if (!o) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        obj_del(a, kClpr, o);
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    // Reached only when an action succeeded; the refusals have all returned before this point.
    c.changed = true;
    return true;
}

// An enabled option exists as an object and a disabled one does not, so only the bits of existing
// objects are set. The other bits stay as the reply payload had them.
bool get_som(Ctx &c, const DevBlock &, OpReply &rep, Refusal &) {
    for (const Obj &o : objs(c.array, kSom)) bo::set_bit_msb(rep.payload + sys::SomBitmap, size_t(o.n(0)));
    return true;
}

// Turns one option on or off by adding or deleting its object; get_som then builds its bitmap from
// the objects present.
bool set_som(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const uint32_t id = get_be32(p + sys::SomId);
    const uint8_t sw = p[sys::SomSwitch];
    // The ID is compared unsigned, so a large 32-bit value cannot turn negative and slip under the
    // limit.
    if (p[cliact::Byte] != cliact::Set || id >= uint32_t(sys::SomCount) || (sw != SOM_ENABLE && sw != SOM_DISABLE))
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    // Enabling looks for the object first, so enabling an option twice does not add it twice.
    if (sw == SOM_DISABLE) obj_del(a, kSom, {id});
    else if (!obj_find(a, kSom, {id})) obj_add(a, kSom, {id});
    c.changed = true;
    return true;
}

// 242/33 selector 0: one entry of the local system information (the entry
// index in the page word; every entry the same).
void l_sys(const Array &a, uint8_t *r) {
    const SysInfo &i = a.sys.info;
    put_be16(r + sys::LsEntries, i.entries);
    put_be32(r + sys::LsSerial, a.serial);
    put_be32(r + sys::LsTime, i.time);
    // Power is held as watts plus one, with 0 for no value, and goes out in that form: a
    // scenario's power=500 is sent as 501.
    put_be16(r + sys::LsPower, i.power);
    // States and values lie in two separate tables of the reply: one byte a state, eight bytes a
    // value, both indexed by column from 0.
    for (size_t k = 0; k < SYS_RATIOS; k++) {
        r[sys::LsRatioStates + k] = i.ratio_state[k];
        bo::put_be64(r + sys::LsRatios + 8 * k, i.ratio[k]);
    }
    // Slots 0 and 1 are the local pair and slots 2 and 3 the UTC pair, as line_sysinfo fills them.
    // States take one byte each, times four.
    for (size_t k = 0; k < SYS_CALC_TIMES; k++) {
        r[sys::LsTimeStates + k] = i.time_state[k];
        put_be32(r + sys::LsTimes + 4 * k, i.times[k]);
    }
    r[sys::LsModel] = i.model;
}

// The kind byte in the payload picks what is answered, and an unknown kind is refused. These are
// plain reads and do not mark the array changed.
bool get_system(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const SysArray &s = c.array.sys;
    uint8_t *r = rep.payload;
    switch (req.payload[sys::Kind]) {
    case sys::KindLSys: l_sys(c.array, r); return true;
    case sys::KindDescription: put_nul_padded(r + sys::Description, sys::DescriptionLen, s.description); return true;
    case sys::KindDcr:
        put_be32(r + sys::DcrTotal, s.dcr_total);
        put_be32(r + sys::DcrAvail, s.dcr_avail);
        put_be32(r + sys::DcrExtents, s.ext_total);
        put_be32(r + sys::DcrExtAvail, s.ext_avail);
        r[sys::DcrPrestage] = s.prestaging;
        r[sys::DcrProgress] = s.dcr_progress;
        return true;
    case sys::KindAclf: r[sys::Aclf] = s.aclf; return true;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

// Handles just two kinds, the description and the start of prestaging. The kinds that get_system
// only reports are refused here.
bool set_system(Ctx &c, const DevBlock &req, Refusal &why) {
    SysArray &s = c.array.sys;
    switch (req.payload[sys::Kind]) {
    // The whole text is replaced, so an empty one clears the description.
    case sys::KindDescription: s.description = get_text(req.payload + sys::Description, sys::DescriptionLen); break;
    // Only the state is set, with no work behind it in this handler. A "prestaging" scenario line
    // can set any of the states 1 to 4.
    case sys::KindPrestaging: s.prestaging = 2; break;   // processing
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// 245/45: an initialisation, with the one-time password the array expects
// (its "otp" line, feature_ldevs.cpp); the password is used once.
bool write_sys(Ctx &c, const DevBlock &req, Refusal &why) {
    SysArray &s = c.array.sys;
    const uint8_t *p = req.payload;
    const uint8_t key = p[sys::OtpKey];
    const int op = p[sys::WriteOp];
    // Checked ahead of the password, so a request with an unknown operation does not use the
    // password up.
    if (op != 1 && op != 2) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // A key byte of 0 is refused without comparing the password at all.
    if (!key || !otp_matches(c.array, p + sys::Otp, key)) return cfg_refuse(why, SSB_CFG_PASSWORD, req);
    // Cleared only after a match, so a refused attempt leaves the expected password in place for
    // the next one.
    c.array.ldv.otp.clear();
    // The initialisation is recorded, not carried out: the operation number, 1 or 2, joins the
    // list in the order of the requests.
    s.inits.push_back(op);
    c.changed = true;
    return true;
}

// 242/60: the cache-residency extents of an LDEV, a portion a read.
bool ldev_dcr(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const int ldev = get_be16(req.payload + sys::LdLdev);
    // An unknown LDEV is refused, but a known one without extents is not: it gets a reply with no
    // entries and the last mark set.
    if (!a.ldevs.count(ldev)) return cfg_refuse(why, SSB_NO_LDEV, req);
    auto it = a.sys.dcr.find(ldev);
    // With no list the total is 0, which keeps the loop below from entering and so from using the
    // end iterator.
    const size_t total = it == a.sys.dcr.end() ? 0 : it->second.size();
    const uint32_t k = get_be32(req.payload + sys::LdKey);
    // Apart from the start value, the key is the position of the next extent, so no state is kept
    // between reads.
    const size_t from = k == KEY_START ? 0 : k;
    uint8_t *r = rep.payload;
    size_t n = 0;
    // Stops at the end of the list or when the portion is full. With three extents and key 2, one
    // entry is sent, the last mark is 1 and the key handed back is 3. A key past the end yields no
    // entries and the last mark.
    for (; from + n < total && n < sys::LdPerPortion; n++) {
        const DcrExtent &x = it->second[from + n];
        uint8_t *e = r + sys::LdEntries + sys::LdEntrySize * n;
        e[sys::LdValid] = 1;
        e[sys::LdMode] = x.mode;
        e[sys::LdEnabled] = x.enabled;
        put_be32(e + sys::LdStart, x.start);
        put_be32(e + sys::LdStartHead, x.start_head);
        put_be32(e + sys::LdEnd, x.end);
        put_be32(e + sys::LdEndHead, x.end_head);
    }
    r[sys::LdLast] = from + n >= total ? 1 : 0;
    r[sys::LdCount] = uint8_t(n);
    put_be32(r + sys::LdKey, uint32_t(from + n));
    // "claim ldevdcr-stuck=1": every reply says more and hands back the key it was sent.
    if (a.grp.claim("ldevdcr-stuck") > 0) {
        // Only the mark and the key are overwritten, and the entries stay. The raw k is used so
        // that the start value also goes back as it came.
        r[sys::LdLast] = 0;
        put_be32(r + sys::LdKey, k);
    }
    return true;
}

// The server a request names: by name (the flag at ByName) or by ID.
Obj *named_server(Array &a, const uint8_t *p, bool by_name) {
    // Gives null when nothing matches; callers decide what that means. get_server answers an empty
    // entry, while the set requests refuse.
    if (by_name) return obj_with(a, kServer, SrvName, get_text(p + server::Name, server::NameLen));
    return obj_with(a, kServer, SrvId, get_be16(p + server::Id));
}

// Looks a server up by ID, name or index. An unknown lookup kind or an index out of range is
// refused, but a server that does not exist is still a successful read.
bool get_server(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const Obj *s = nullptr;
    switch (p[server::GetKind]) {
    case server::GetById: s = obj_with(a, kServer, SrvId, get_be16(p + server::GetId)); break;
    case server::GetByName: s = named_server(a, p, true); break;
    case server::GetByIndex: {
        const int index = get_be16(p + server::GetIndex);
        // The index arrives as a 16-bit word and can exceed the table, so it is checked before the
        // lookup.
        if (index >= server::Entries) return cfg_refuse(why, SSB_CFG_PARAM, req);
        s = obj_find(a, kServer, {index});
        break;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    if (!s) return true;   // an entry not defined: no name
    uint8_t *r = rep.payload;
    put_be16(r + server::RId, uint32_t(s->n(SrvId)));
    put_nul_padded(r + server::RName, server::NameLen, s->s(SrvName));
    r[server::RIfType] = uint8_t(s->n(SrvIfType));
    memcpy(r + server::RSts, s->bytes(SrvSts), server::RStsLen);
    r[server::RProto] = uint8_t(s->n(SrvProto));
    r[server::ROs] = uint8_t(s->n(SrvOs));
    // Both forms come from the one stored bitmap. The short form sends just its leading bytes, so
    // option bits beyond the first 128 show only when the server has long=1.
    if (s->n(SrvLong)) {
        r[server::RLong] = 1;
        memcpy(r + server::ROptLong, s->bytes(SrvOsOpt), server::ROptLongLen);
    } else {
        memcpy(r + server::ROptShort, s->bytes(SrvOsOpt), server::ROptShortLen);
    }
    return true;
}

// The bits stand for indexes, not IDs: a server at index 3 with ID 40 sets bit 3. A reader can
// then fetch each set bit by index through get_server.
bool get_bitmap(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    if (req.payload[server::BmKind] != BITMAP_KIND_SERVERS) return cfg_refuse(why, SSB_CFG_PARAM, req);
    for (const Obj &s : objs(c.array, kServer)) bo::set_bit_msb(rep.payload + server::BmBits, size_t(s.n(SrvIndex)));
    return true;
}

// Both server changes call this first, so without an accepted request ID nothing else in the
// payload is looked at.
bool granted(Array &a, const DevBlock &req, Refusal &why) {
    if (auth_take_reqid(a, get_be32(req.payload + server::ReqId))) return true;
    return cfg_refuse(why, SSB_CFG_REQID, req);
}

// Registers or deletes a server. The requester supplies only a name when registering; the index
// and the ID are chosen here.
bool set_srv_id(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    switch (p[cliact::Byte]) {
    case cliact::Reg: {
        const std::string name = get_text(p + server::RegName, server::NameLen);
        if (name.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // Names must be unique because requests may address a server by name alone.
        if (obj_with(a, kServer, SrvName, name)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        // A result one past the last index means that the table is full, which the next check
        // turns into a refusal.
        const long long index = obj_free(a, kServer, {}, 0, server::Entries - 1);
        if (index == server::Entries) return cfg_refuse(why, SSB_CFG_FULL, req);
        // Takes the lowest ID not in use: with 0, 1 and 3 taken it is 2. There are far fewer
        // indexes than IDs, so once an index was found a free ID exists too. The ID need not equal
        // the index.
        int id = 0;
        while (id < SERVER_IDS && obj_with(a, kServer, SrvId, id)) id++;
        Obj &s = obj_add(a, kServer, {index});
        s.set(SrvId, id);
        s.set(SrvName, name);
        break;
    }
    case cliact::Del: {
        Obj *s = named_server(a, p, p[server::ByName] == 1);
        if (!s) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // Host groups hold the server's ID, not a pointer. They must be released while s still
        // exists; otherwise a later server given the same ID would inherit them. -1 means no
        // server.
        for (auto &[k, g] : a.lunmap.hgrps)
            if (g.server == s->n(SrvId)) g.server = -1;
        obj_del(a, kServer, s);
        break;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// Ties a host group to a server or releases it. The checks run in order: request ID, server, form,
// port and host group, then the resource group.
bool set_srv_info(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    const Obj *s = named_server(a, p, p[server::ByName] == 1);
    if (!s) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[server::InfoForm] == server::FormConn) return true;   // connected: nothing the array keeps here
    if (p[server::InfoForm] != server::FormSet) return cfg_refuse(why, SSB_CFG_PARAM, req);
    const int port = p[server::Port], hg = get_be16(p + server::Hgrp);
    if (!a.ports.count(port) || !hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    // A host group without an entry in this map belongs to resource group 0, and the permission is
    // checked against that.
    auto g = a.pair.hg_rsgroup.find({port, hg});
    if (!auth_change_allowed(a, req, g == a.pair.hg_rsgroup.end() ? 0 : g->second))
        return cfg_refuse(why, SSB_CFG_RSGRP, req);
    // Indexing the map adds a record when the host group has none yet, so the reference is valid
    // either way.
    HostGroup &h = a.lunmap.hgrps[{port, hg}];
    // A record without a name gets one made from its number, so group 5 becomes "HG5".
    if (h.name.empty()) h.name = "HG" + std::to_string(hg);
    switch (p[cliact::Byte]) {
    // A host group holds one server, so registering replaces the one it had.
    case cliact::Reg: h.server = int(s->n(SrvId)); break;
    case cliact::Del:
        // Only the server the group is tied to can be removed from it; naming another one is
        // refused.
        if (h.server != s->n(SrvId)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        h.server = -1;
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// sysinfo [entries=] [time=] [power=<W>|-] [model=]
// efficiency <column 1..11> <state> [<value>]
// efficiency-time local|utc <state> <seconds> <state> <seconds>
bool line_sysinfo(Array &a, const Words &w, std::string &why) {
    SysInfo &i = a.sys.info;
    long long n, x;
    // Gathers the words that line_options does not return as options; they are reported at the
    // end.
    std::vector<std::string> flags;
    if (w[0] == "sysinfo") {
        for (auto &[k, v] : line_options(w, 1, flags)) {
            // Power is stored one higher than given, so that 0 can mean "-". The limit 0xFFFE
            // keeps the sum within 16 bits.
            if (k == "power" && v == "-") i.power = 0;
            else if (k == "power" && word_num(v, 0, 0xFFFE, x)) i.power = uint16_t(x + 1);
            else if (k == "entries" && word_num(v, 0, 0xFFFF, x)) i.entries = uint16_t(x);
            else if (k == "time" && word_num(v, 0, 0xFFFFFFFFLL, x)) i.time = uint32_t(x);
            else if (k == "model" && word_num(v, 0, 255, x)) i.model = uint8_t(x);
            else return why = "sysinfo: bad option " + k, false;
        }
    } else if (w[0] == "efficiency") {
        // Columns count from 1 in the line and from 0 in the arrays, hence n - 1 below.
        if (w.size() < 3 || w.size() > 4 || !word_num(w[1], 1, SYS_RATIOS, n) || !word_num(w[2], 0, 255, x))
            return why = "efficiency <column 1..11> <state> [<value>]", false;
        // Leaving the value out stores 0; it does not keep the earlier value.
        long long v = 0;
        if (w.size() == 4 && !word_num(w[3], 0, 0x7FFFFFFFFFFFFFFFLL, v)) return why = "efficiency: bad value", false;
        i.ratio_state[size_t(n - 1)] = uint8_t(x);
        i.ratio[size_t(n - 1)] = uint64_t(v);
        return true;
    } else if (w[0] == "efficiency-time") {
        long long s1, t1, s2, t2;
        if (w.size() != 6 || (w[1] != "local" && w[1] != "utc") || !word_num(w[2], 0, 255, s1) ||
            !word_num(w[3], 0, 0xFFFFFFFFLL, t1) || !word_num(w[4], 0, 255, s2) || !word_num(w[5], 0, 0xFFFFFFFFLL, t2))
            return why = "efficiency-time local|utc <state> <seconds> <state> <seconds>", false;
        // The local pair goes to slots 0 and 1, the UTC pair to 2 and 3, the same layout l_sys
        // sends.
        const size_t at = w[1] == "local" ? 0 : 2;
        i.time_state[at] = uint8_t(s1);
        i.times[at] = uint32_t(t1);
        i.time_state[at + 1] = uint8_t(s2);
        i.times[at + 1] = uint32_t(t2);
        return true;
    }
    // Concerns the sysinfo form, as both efficiency forms have returned by now.
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    return true;
}

// "<cylinder>[:<head>]" of an extent's start or end.
bool cyl_head(const std::string &v, uint32_t &cyl, uint32_t &head) {
    long long c = 0, h = 0;
    const size_t colon = v.find(':');
    // Without a colon, substr takes the whole word and the head stays 0: "12:3" gives 12 and 3,
    // "12" gives 12 and 0.
    if (!word_num(v.substr(0, colon), 0, 0xFFFFFFFFLL, c)) return false;
    if (colon != std::string::npos && !word_num(v.substr(colon + 1), 0, 0xFFFFFFFFLL, h)) return false;
    // The outputs are written only once both parts have parsed, so a bad word leaves them
    // untouched.
    cyl = uint32_t(c);
    head = uint32_t(h);
    return true;
}

// description <text|-> [descriptionhex=] | prestaging <1..4>
// dcr [total=] [avail=] [extents=] [extavail=] [progress=] | aclf 1|2
// ldev-dcr <ldev> [mode=bind|priority] [enabled=y|n] [start=<cc>[:<hh>]] [end=<cc>[:<hh>]]
bool line_system(Array &a, const Words &w, std::string &why) {
    SysArray &s = a.sys;
    long long n, x;
    const std::string &k = w[0];
    std::vector<std::string> flags;
    if (k == "description") {
        if (w.size() < 2) return why = "description <text>", false;
        // "-" stands for an empty text, which an option after it may replace. write_system relies
        // on this, as it writes "-" followed by the text as an option.
        std::string d = w[1] == "-" ? "" : w[1];
        for (auto &[ok, ov] : line_options(w, 2, flags))
            if (!read_text_opt(ok, ov, "description", d, sys::DescriptionLen)) return why = "description: bad option", false;
        if (d.size() > sys::DescriptionLen) return why = "description: at most 256 characters", false;
        s.description = d;
    } else if (k == "prestaging") {
        if (w.size() != 2 || !word_num(w[1], 1, 4, n)) return why = "prestaging <state 1..4>", false;
        s.prestaging = uint8_t(n);
    } else if (k == "aclf") {
        if (w.size() != 2 || !word_num(w[1], 1, 2, n)) return why = "aclf 1|2", false;
        s.aclf = uint8_t(n);
    } else if (k == "dcr") {
        for (auto &[ok, ov] : line_options(w, 1, flags)) {
            // The value is parsed before the option name is looked at, so a bad value is reported
            // first even for an unknown option. Progress has a tighter limit below because it is
            // stored in one byte.
            if (!word_num(ov, 0, 0xFFFFFFFFLL, x)) return why = "dcr: bad value of " + ok, false;
            if (ok == "total") s.dcr_total = uint32_t(x);
            else if (ok == "avail") s.dcr_avail = uint32_t(x);
            else if (ok == "extents") s.ext_total = uint32_t(x);
            else if (ok == "extavail") s.ext_avail = uint32_t(x);
            else if (ok == "progress" && x <= 255) s.dcr_progress = uint8_t(x);
            else return why = "dcr: bad option " + ok, false;
        }
    } else if (k == "ldev-dcr") {
        if (w.size() < 2 || !word_num(w[1], 0, 0xFEFF, n)) return why = "ldev-dcr <ldev> [options]", false;
        // Each line starts from a fresh extent, so options left out take the type's defaults and
        // nothing carries over from an earlier line.
        DcrExtent e;
        for (auto &[ok, ov] : line_options(w, 2, flags)) {
            uint8_t b;
            // Bind is stored as 1 and priority as 2; likewise enabled is 1 for yes and 2 for no.
            // The start and end branches just continue, since cyl_head has already filled in the
            // extent.
            if (ok == "mode" && (ov == "bind" || ov == "priority")) e.mode = ov == "bind" ? 1 : 2;
            else if (ok == "enabled" && word_onoff(ov, b)) e.enabled = b ? 1 : 2;
            else if (ok == "start" && cyl_head(ov, e.start, e.start_head)) continue;
            else if (ok == "end" && cyl_head(ov, e.end, e.end_head)) continue;
            else return why = "ldev-dcr: bad option " + ok, false;
        }
        // Lines for the same LDEV add up in the order given, and that order gives the positions
        // ldev_dcr uses as keys.
        s.dcr[int(n)].push_back(e);
    }
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    return true;
}

// Writes the settings as lines that line_system and line_sysinfo can read back. Settings at their
// assumed defaults are left out.
void write_system(const Array &a, std::ostream &o) {
    const SysArray &s = a.sys;
    if (!s.description.empty()) o << "description -" << text_opt("description", s.description) << "\n";
    // State 3 is not written, nor is aclf 1 below. Reading back restores them only as long as they
    // are the starting values of SysArray, so the two places must change together.
    if (s.prestaging != 3) o << "prestaging " << int(s.prestaging) << "\n";
    if (s.aclf != 1) o << "aclf " << int(s.aclf) << "\n";
    if (s.dcr_total || s.dcr_avail || s.ext_total || s.ext_avail || s.dcr_progress)
        o << "dcr total=" << s.dcr_total << " avail=" << s.dcr_avail << " extents=" << s.ext_total
          << " extavail=" << s.ext_avail << " progress=" << int(s.dcr_progress) << "\n";
    // d is a default SysInfo, used to compare the number of entries with its default, whatever
    // that is.
    const SysInfo &i = s.info, d{};
    // Undoes the offset on power: a stored 501 is written as 500 and a stored 0 as "-".
    if (i.entries != d.entries || i.time || i.power || i.model)
        o << "sysinfo entries=" << i.entries << " time=" << i.time
          << " power=" << (i.power ? std::to_string(i.power - 1) : std::string("-")) << " model=" << int(i.model) << "\n";
    for (size_t k = 0; k < SYS_RATIOS; k++)
        if (i.ratio_state[k] || i.ratio[k])
            o << "efficiency " << k + 1 << " " << int(i.ratio_state[k]) << " " << i.ratio[k] << "\n";
    // Each pair is written whole if any of its four values is set, since the line needs all of
    // them.
    for (size_t at : {size_t(0), size_t(2)})
        if (i.time_state[at] || i.times[at] || i.time_state[at + 1] || i.times[at + 1])
            o << "efficiency-time " << (at ? "utc " : "local ") << int(i.time_state[at]) << " " << i.times[at] << " "
              << int(i.time_state[at + 1]) << " " << i.times[at + 1] << "\n";
    // Extents go out in list order, so reading them back keeps their positions.
    for (auto &[l, list] : s.dcr)
        for (auto &e : list)
            o << "ldev-dcr " << l << " mode=" << (e.mode == 1 ? "bind" : "priority") << " enabled=" << (e.enabled == 1 ? "y" : "n")
              << " start=" << e.start << ":" << e.start_head << " end=" << e.end << ":" << e.end_head << "\n";
}

}  // namespace

// Host groups refer to servers by ID; this turns such an ID into the index, or -1 when no server
// has it.
int server_index_of_id(const Array &a, int id) {
    const Obj *s = obj_with(a, kServer, SrvId, id);
    return s ? int(s->n(SrvIndex)) : -1;
}

// Each request is registered with a read handler or a write handler, and null stands in the place
// of the other one.
void register_system(Registry &r) {
    r.ops({{OP_DKC_CACHE, "DKC_CACHE", HdrForm::Param01, get_dkc_cache, nullptr}});
    r.subcodes({{OP_GET_CLI_PARAM, sys::SubSom, "GET_USER_SOM", get_som, nullptr},
                {OP_SET_CLI_PARAM, sys::SubSom, "SET_USER_SOM", nullptr, set_som},
                {OP_GET_CLI_PARAM, sys::SubSystem, "GET_SYSTEM", get_system, nullptr},
                {OP_SET_CLI_PARAM, sys::SubSystem, "SET_SYSTEM", nullptr, set_system},
                {OP_SET_CLI_PARAM, sys::SubWrite, "WRITE_SYS", nullptr, write_sys},
                {OP_GET_CLI_PARAM, sys::SubLdevDcr, "GET_LDEV_DCR", ldev_dcr, nullptr},
                {OP_GET_USR_AUTH, server::SubGet, "GET_SERVER", get_server, nullptr},
                {OP_GET_USR_AUTH, server::SubBitmap, "GET_BITMAP", get_bitmap, nullptr},
                {OP_SET_CLI_PARAM, server::SubId, "SET_SRV_ID", nullptr, set_srv_id},
                {OP_SET_CLI_PARAM, server::SubInfo, "SET_SRV_INFO", nullptr, set_srv_info},
                {OP_SET_CLI_PARAM, clpr::Sub, "SET_CLPR_INFO", nullptr, set_clpr_info}});
    r.objects({&kSom});
    // Several line words share a parser, which tells them apart by the first word. A word added
    // here also needs a branch in its parser and, to be kept, output in write_system.
    r.scenario_lines({{"description", line_system},
                      {"prestaging", line_system},
                      {"aclf", line_system},
                      {"dcr", line_system},
                      {"ldev-dcr", line_system},
                      {"sysinfo", line_sysinfo},
                      {"efficiency", line_sysinfo},
                      {"efficiency-time", line_sysinfo}},
                     write_system);
    r.objects({&kServer});
    r.objects({&kClpr});
}

}  // namespace sim
