// Feature "snap": the snapshot groups and pairs of an array. GET_CLI_PARAM
// 242 sub-code 5 reads them: a group name with LDEV FF FF its pairs (entry
// bytes 0..1 the P-VOL), an LDEV its entries (one per MU# of its P-VOL
// pairs, and its S-VOL pairs with side 0x80 and the P-VOL as partner),
// narrowed to a name sent, neither one entry per group (G flag for a ctg
// group); eight entries a page, the count at 16..17 on every page.
// SET_CLI_PARAM 245 sub-code 5 changes them: create, delete (a tree too),
// map, unmap, exchange, resynchronise, split (at the clock's second; a
// whole ctg group; a clone ends the pair), rename, garbage deletion.
// Feature "quorum": the quorum disk IDs (242 and 245 sub-code 28).
//
// Scenario lines: "snapgrp <name> [ctg=1]", "snap <pldev> <mu> <group>
// [svol=] [status=] [svstatus=] [pool=] [split=] [b<k>=<n>]" (entry byte k,
// 35..58), "snaplimit <n>" (reply 498..499), "snapgc <ldev> <1|2>";
// "quorum <id> serial= model= [ldev=] [timeout=] [status=] [rsgid=]",
// "quorum-ids <n>" (reply 22..23). Control "snap-grow <serial> <page>": the
// next answer of that page counts one more.
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "model.h"
#include "objtable.h"
#include "platform/byteorder.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

constexpr int ST_PAIR = 2, ST_PSUS = 4;

enum { GrName, GrCtg };
const ObjKind kSnapGrp{"snapgrp", {key_text("name", 32), num("ctg", 0, 1, 0)}};
enum { SnPldev, SnMu, SnGroup, SnSvol, SnStatus, SnSvStatus, SnPool, SnSplit, SnBytes };
constexpr int kByteFields = int(snapblk::ELastByte - snapblk::EFirstByte + 1);
const ObjKind kSnap{"snap",
                    {key("pldev", 0, 0xFFFF), key("mu", 0, 1023), pos_text("group", 32), num("svol", 0, 0xFFFF, 0xFFFF),
                     num("status", 0, 255, ST_PAIR), num("svstatus", -1, 255, -1), num("pool", 0, 255, 0),
                     num("split", 0, 0xFFFFFFFFll, 0),
                     num("b35", 0, 255, 0), num("b36", 0, 255, 0), num("b37", 0, 255, 0), num("b38", 0, 255, 0),
                     num("b39", 0, 255, 0), num("b40", 0, 255, 0), num("b41", 0, 255, 0), num("b42", 0, 255, 0),
                     num("b43", 0, 255, 0), num("b44", 0, 255, 0), num("b45", 0, 255, 0), num("b46", 0, 255, 0),
                     num("b47", 0, 255, 0), num("b48", 0, 255, 0), num("b49", 0, 255, 0), num("b50", 0, 255, 0),
                     num("b51", 0, 255, 0), num("b52", 0, 255, 0), num("b53", 0, 255, 0), num("b54", 0, 255, 0),
                     num("b55", 0, 255, 0), num("b56", 0, 255, 0), num("b57", 0, 255, 0), num("b58", 0, 255, 0)}};
const ObjKind kSnapLimit{"snaplimit", {pos("n", 0, 0xFFFF)}};
enum { GcLdev, GcState };
const ObjKind kSnapGc{"snapgc", {key("ldev", 0, 0xFFFF), pos("state", 1, 2)}};

enum { QrId, QrSerial, QrModel, QrLdev, QrTimeout, QrStatus, QrRsgid };
const ObjKind kQuorum{"quorum",
                      {key("id", 0, 255), num("serial", 0, 0xFFFFFFFFll, 0, FAlways), num("model", 0, 255, 0, FAlways),
                       num("ldev", 0, 0xFFFF, 0xFFFF), num("timeout", 0, 0xFFFF, 0), num("status", 0, 255, 1),
                       num("rsgid", -1, 0xFFFF, -1)}};
const ObjKind kQuorumIds{"quorum-ids", {pos("n", 0, 0xFFFF)}};

// The pages whose next answer counts one more (snap-grow), by array.
std::map<std::pair<uint32_t, int>, int> g_grow;

long long single(const Array &a, const ObjKind &k) {
    const auto &l = objs(a, k);
    return l.empty() ? 0 : l.front().n(0);
}

// ---- the reads ----

void put_entry_bytes(uint8_t *e, const Obj &p) {
    for (int i = 0; i < kByteFields; i++)
        if (p.n(size_t(SnBytes + i))) e[snapblk::EFirstByte + size_t(i)] = uint8_t(p.n(size_t(SnBytes + i)));
}

bool ctg_group(const Array &a, const std::string &name) {
    const Obj *g = obj_find(a, kSnapGrp, {name});
    return g && g->n(GrCtg);
}

// One entry of a pair: by the P-VOL (its side), or by the S-VOL.
void pair_entry(const Array &a, const Obj &p, bool as_svol, bool by_group, uint8_t *e) {
    if (by_group)
        put_be16(e + snapblk::EPvol, uint32_t(p.n(SnPldev)));
    else
        put_nul_padded(e + snapblk::EName, snapblk::QNameLen, p.s(SnGroup));
    const long long sv = p.n(SnSvStatus);
    e[snapblk::EStatus] = uint8_t(as_svol && sv >= 0 ? sv : p.n(SnStatus));
    if (as_svol) e[snapblk::ESide] = snapblk::SideSvol;
    if (ctg_group(a, p.s(SnGroup))) e[snapblk::EGroup] = snapblk::GroupCtg;
    e[snapblk::EPool] = uint8_t(p.n(SnPool));
    put_be16(e + snapblk::EMu, uint32_t(p.n(SnMu)));
    put_be16(e + snapblk::EPartner, uint32_t(as_svol ? p.n(SnPldev) : p.n(SnSvol)));
    put_be32(e + snapblk::ESplit, uint32_t(p.n(SnSplit)));
    put_entry_bytes(e, p);
}

bool get_snap(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const uint8_t *q = req.payload;
    const int ldev = get_be16(q + snapblk::QLdev);
    const std::string name = get_text(q + snapblk::QName, snapblk::QNameLen);
    // The entries in order, each built only when its page is asked.
    enum Form : uint8_t { ByGroup, AsPvol, AsSvol, Group };
    struct Entry {
        const Obj *o;
        Form form;
    };
    std::vector<Entry> entries;
    if (ldev == snapblk::None && !name.empty()) {
        for (const Obj &p : objs(a, kSnap))
            if (p.s(SnGroup) == name) entries.push_back({&p, ByGroup});
    } else if (ldev != snapblk::None) {
        for (const Obj &p : objs(a, kSnap)) {
            if (!name.empty() && p.s(SnGroup) != name) continue;
            if (p.n(SnPldev) == ldev) entries.push_back({&p, AsPvol});
            if (p.n(SnSvol) == ldev) entries.push_back({&p, AsSvol});
        }
    } else {
        for (const Obj &g : objs(a, kSnapGrp)) entries.push_back({&g, Group});
    }
    const int page = int(get_be16(req.hdr + cli::HdrPage));
    const size_t pages = entries.empty() ? 0 : (entries.size() + snapblk::PerPage - 1) / snapblk::PerPage;
    uint8_t *r = rep.payload;
    put_be16(r + snapblk::RPages, uint32_t(pages));
    size_t count = entries.size();
    auto grow = g_grow.find({a.serial, page});
    if (grow != g_grow.end()) {
        count += size_t(grow->second);
        g_grow.erase(grow);
    }
    put_be16(r + snapblk::RCount, uint32_t(count));
    const size_t from = size_t(page) * snapblk::PerPage;
    for (size_t i = 0; i < snapblk::PerPage && from + i < entries.size(); i++) {
        uint8_t *e = r + snapblk::REntries + i * snapblk::EntSize;
        const Entry &x = entries[from + i];
        if (x.form == Group) {
            put_nul_padded(e + snapblk::EName, snapblk::QNameLen, x.o->s(GrName));
            if (x.o->n(GrCtg)) e[snapblk::EGroup] = snapblk::GroupCtg;
        } else {
            pair_entry(a, *x.o, x.form == AsSvol, x.form == ByGroup, e);
        }
    }
    put_be32(r + snapblk::RCont, uint32_t(from + snapblk::PerPage));
    put_be16(r + snapblk::RLimit, uint32_t(single(a, kSnapLimit)));
    return true;
}

// ---- the changes ----

struct Pair {
    uint16_t pvol, mu, svol;
};
Pair pair_at(const uint8_t *p, size_t i) {
    const uint8_t *e = p + snapblk::SPairs + snapblk::PSize * i;
    return {uint16_t(get_be16(e + snapblk::PPvol)), uint16_t(get_be16(e + snapblk::PMu)),
            uint16_t(get_be16(e + snapblk::PSvol))};
}

// The pair an entry names: by P-VOL and MU#, or by its S-VOL.
Obj *named_pair(Array &a, const Pair &e) {
    if (e.pvol != snapblk::None) return obj_find(a, kSnap, {e.pvol, e.mu});
    for (Obj *p : obj_under(a, kSnap, {}))
        if (p->n(SnSvol) == e.svol && (e.mu == snapblk::None || p->n(SnMu) == e.mu)) return p;
    return nullptr;
}

bool allowed(const Array &a, const DevBlock &req, int ldev) { return auth_change_allowed(a, req, ldev_rsgid(a, ldev)); }

void group_used(Array &a, const std::string &name, bool ctg) {
    if (!obj_find(a, kSnapGrp, {name})) obj_add(a, kSnapGrp, {name}).set(GrCtg, ctg ? 1 : 0);
}

// A snapshot group lives while it holds pairs: a create makes it, and the
// change that takes its last pair away (a delete, a clone, a pair moved to
// another group) removes it, so that no empty group is left over that no
// command could remove.
void drop_if_empty(Array &a, const std::set<std::string> &groups) {
    for (const std::string &g : groups) {
        bool used = false;
        for (Obj *x : obj_under(a, kSnap, {}))
            if (x->s(SnGroup) == g) used = true;
        if (Obj *o = used ? nullptr : obj_find(a, kSnapGrp, {g})) obj_del(a, kSnapGrp, o);
    }
}

// One SET_CLI_PARAM 245 sub-code 5 request: its pairs each changed by the
// operation of the request. A step refuses (false) at the first pair it
// cannot change; the pairs changed before stay changed.
struct SnapChange {
    Ctx &c;
    Array &a;
    const DevBlock &req;
    Refusal &why;
    const uint8_t *p;
    size_t n;
    std::string name;
    std::set<std::string> left;   // the groups that lost a pair

    bool refuse(uint16_t ssb) { return cfg_refuse(why, ssb, req); }

    // The user may change every LDEV the pairs name.
    bool pairs_allowed() {
        for (size_t i = 0; i < n; i++) {
            const Pair e = pair_at(p, i);
            const int ldev = e.pvol != snapblk::None ? e.pvol : e.svol;
            if (ldev != snapblk::None && !allowed(a, req, ldev)) return refuse(SSB_CFG_RSGRP);
        }
        return true;
    }

    // The pool of a create that names none: the one the group's pairs
    // use, else the one of the P-VOL's other snapshots (a tree keeps its
    // data in one pool); -1 when neither has one.
    long long pool_in_use(uint16_t pvol) const {
        for (const Obj &x : objs(a, kSnap))
            if (x.s(SnGroup) == name) return x.n(SnPool);
        for (const Obj &x : objs(a, kSnap))
            if (x.n(SnPldev) == pvol) return x.n(SnPool);
        return -1;
    }

    // A pair made in the group of the request (which it makes), at the MU#
    // given or at the first free one, of a defined P-VOL (and S-VOL) with
    // its data in a pool the array has: the one given, or the one in use.
    bool create(const Pair &e) {
        if (name.empty() || e.pvol == snapblk::None) return refuse(SSB_CFG_PARAM);
        if (!a.ldevs.count(e.pvol) || (e.svol != snapblk::None && !a.ldevs.count(e.svol)))
            return refuse(SSB_LDEV_UNDEFINED);
        const uint16_t given = uint16_t(get_be16(p + snapblk::SPool));
        const long long pool = given != snapblk::None ? given : pool_in_use(e.pvol);
        if (pool < 0 || !a.jnl.pools.count(int(pool))) return refuse(SSB_NO_SOURCE);
        // The P-VOL (and S-VOL) must take a snapshot, and the pool keep its data.
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::Snapshot, ldev_ref(e.pvol))) return refuse(ssb);
        if (e.svol != snapblk::None)
            if (const uint16_t ssb = rel_misfit(&c.model, a, Use::SnapshotSvol, ldev_ref(e.svol))) return refuse(ssb);
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::Snapshot, ref_of(Rk::Pool, pool))) return refuse(ssb);
        long long mu = e.mu;
        if (e.mu == snapblk::None) mu = obj_free(a, kSnap, {e.pvol}, 0, 1023);
        if (mu > 1023) return refuse(SSB_CFG_FULL);
        if (obj_find(a, kSnap, {e.pvol, mu})) return refuse(SSB_CFG_EXISTS);
        group_used(a, name, p[snapblk::SCtg] == 1);
        Obj &s = obj_add(a, kSnap, {e.pvol, mu});
        s.set(SnGroup, name);
        s.set(SnSvol, e.svol);
        s.set(SnPool, pool & 0xFF);
        return true;
    }

    // The pair named, or (a tree) every pair of its P-VOL.
    bool remove(const Pair &e) {
        if (p[snapblk::STree]) {
            obj_del_if(a, kSnap, [&](const Obj &s) {
                if (s.n(SnPldev) != e.pvol) return false;
                left.insert(s.s(SnGroup));
                return true;
            });
            return true;
        }
        Obj *s = named_pair(a, e);
        if (!s) return refuse(SSB_CFG_NO_OBJECT);
        left.insert(s->s(SnGroup));
        obj_del(a, kSnap, s);
        return true;
    }

    bool map(const Pair &e) {
        Obj *s = named_pair(a, e);
        if (!s) return refuse(SSB_CFG_NO_OBJECT);
        if (s->n(SnSvol) != snapblk::None) return refuse(SSB_SNAP_STATE);
        if (!a.ldevs.count(e.svol)) return refuse(SSB_LDEV_UNDEFINED);
        // The S-VOL becomes the snapshot: a volume no host, pair, snapshot
        // or namespace uses yet.
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::SnapshotSvol, ldev_ref(e.svol))) return refuse(ssb);
        s->set(SnSvol, e.svol);
        return true;
    }

    bool unmap(const Pair &e) {
        Obj *s = named_pair(a, e);
        if (!s) return refuse(SSB_CFG_NO_OBJECT);
        s->set(SnSvol, snapblk::None);
        return true;
    }

    // The S-VOL takes the P-VOL's place.
    bool exchange(const Pair &e) {
        Obj *s = named_pair(a, e);
        if (!s || (!name.empty() && s->s(SnGroup) != name)) return refuse(SSB_CFG_NO_OBJECT);
        Obj moved = *s;
        obj_del(a, kSnap, s);
        const long long mu = obj_free(a, kSnap, {e.svol}, 0, 1023);
        Obj &x = obj_add(a, kSnap, {e.svol, mu});
        for (size_t f = SnGroup; f < moved.v.size(); f++) x.v[f] = moved.v[f];
        x.set(SnSvol, moved.n(SnPldev));
        return true;
    }

    bool resync(const Pair &e) {
        Obj *s = named_pair(a, e);
        if (!s) return refuse(SSB_CFG_NO_OBJECT);
        s->set(SnStatus, ST_PAIR);
        s->set(SnSvStatus, -1);
        s->set(SnSplit, 0);
        return true;
    }

    // A split pair (with a ctg request its whole group) at the clock's
    // second; a clone of a split pair ends it.
    bool split(const Pair &e) {
        Obj *s = named_pair(a, e);
        if (!s) return refuse(SSB_CFG_NO_OBJECT);
        const bool clone = p[snapblk::SCasClone] == snapblk::CloneOn;
        if (clone != (s->n(SnStatus) == ST_PSUS)) return refuse(SSB_SNAP_STATE);
        if (clone) {
            left.insert(s->s(SnGroup));
            obj_del(a, kSnap, s);
            return true;
        }
        const long long now = c.clock.now_ms() / 1000;
        const std::string group = s->s(SnGroup);
        for (Obj *x : obj_under(a, kSnap, {}))
            if (x == s || (p[snapblk::SCtg] == 1 && x->s(SnGroup) == group)) {
                x->set(SnStatus, ST_PSUS);
                x->set(SnSvStatus, -1);
                x->set(SnSplit, now);
            }
        return true;
    }

    // No pairs: the group renamed, its pairs with it.
    bool rename_group() {
        const std::string to = get_text(p + snapblk::SName2, snapblk::SName2Len);
        Obj *g = obj_find(a, kSnapGrp, {name});
        if (!g) return refuse(SSB_CFG_NO_OBJECT);
        if (to.empty() || to.size() > snapblk::QNameLen) return refuse(SSB_CFG_PARAM);
        if (obj_find(a, kSnapGrp, {to})) return refuse(SSB_CFG_EXISTS);
        const long long ctg = g->n(GrCtg);
        obj_del(a, kSnapGrp, g);
        obj_add(a, kSnapGrp, {to}).set(GrCtg, ctg);
        for (Obj *x : obj_under(a, kSnap, {}))
            if (x->s(SnGroup) == name) x->set(SnGroup, to);
        return true;
    }

    // A pair moved to the group of the request (made when new).
    bool move_to_group(const Pair &e) {
        Obj *s = named_pair(a, e);
        if (!s) return refuse(SSB_CFG_NO_OBJECT);
        if (name.empty() || name.size() > snapblk::QNameLen) return refuse(SSB_CFG_PARAM);
        group_used(a, name, false);
        left.insert(s->s(SnGroup));
        s->set(SnGroup, name);
        return true;
    }

    // The garbage deletion state of a P-VOL.
    bool garbage(const Pair &e) {
        const int state = p[snapblk::SGarbage];
        if ((state != 1 && state != 2) || e.pvol == snapblk::None) return refuse(SSB_CFG_PARAM);
        Obj *g = obj_find(a, kSnapGc, {e.pvol});
        (g ? *g : obj_add(a, kSnapGc, {e.pvol})).set(GcState, state);
        return true;
    }

    bool apply(int op, const Pair &e) {
        switch (op) {
        case snapblk::OpReg: return create(e);
        case snapblk::OpDel: return remove(e);
        case snapblk::OpMap: return map(e);
        case snapblk::OpUnmap: return unmap(e);
        case snapblk::OpExchg: return exchange(e);
        case snapblk::OpResync: return resync(e);
        case snapblk::OpSplit: return split(e);
        case snapblk::OpRename: return n == 0 ? rename_group() : move_to_group(e);
        case snapblk::OpDefrag: return garbage(e);
        default: return refuse(SSB_CFG_PARAM);
        }
    }
};

bool set_snap(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    const size_t n = get_be16(p + snapblk::SCount);
    if (n > snapblk::PairsMax) return cfg_refuse(why, SSB_CFG_PARAM, req);
    SnapChange ch{c, c.array, req, why, p, n, get_text(p + snapblk::SName, snapblk::SNameLen), {}};
    const int op = p[snapblk::SOp];
    if (op != snapblk::OpRename && n == 0) return cfg_refuse(why, SSB_CFG_PARAM, req);
    if (!ch.pairs_allowed()) return false;
    for (size_t i = 0; i < n || (op == snapblk::OpRename && i == 0); i++) {
        const Pair e = n ? pair_at(p, i) : Pair{snapblk::None, snapblk::None, snapblk::None};
        if (!ch.apply(op, e)) return false;
    }
    drop_if_empty(c.array, ch.left);
    c.changed = true;
    return true;
}

// snap-grow <serial> <page>
void grow_control(CtlCtx &c) {
    Array *a = ctl_array(c, 3, "usage: snap-grow <serial> <page>");
    if (!a) return;
    long long page;
    if (!word_num(c.w[2], 0, 0xFFFF, page)) return c.err("bad page");
    g_grow[{a->serial, int(page)}]++;
    c.ok();
}

// ---- quorum disks ----

bool get_quorum(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const int id = get_be16(req.payload + qrmblk::Id);
    uint8_t *r = rep.payload;
    put_be16(r + qrmblk::RId, uint32_t(id));
    put_be16(r + qrmblk::RIds, uint32_t(single(a, kQuorumIds)));
    const Obj *q = obj_find(a, kQuorum, {id});
    if (!q) return true;
    r[qrmblk::RDefined] = 1;
    r[qrmblk::RModel] = uint8_t(q->n(QrModel));
    put_be32(r + qrmblk::RSerial, uint32_t(q->n(QrSerial)));
    put_be16(r + qrmblk::RTimeout, uint32_t(q->n(QrTimeout)));
    const long long ldev = q->n(QrLdev);
    put_be16(r + qrmblk::RLdev, uint32_t(ldev));
    long long g = q->n(QrRsgid);
    if (g < 0) g = ldev == qrmblk::None ? qrmblk::None : ldev_rsgid(a, int(ldev));
    put_be16(r + qrmblk::RRsgid, uint32_t(g));
    r[qrmblk::RStatus] = uint8_t(q->n(QrStatus));
    return true;
}

void mark_qrd(Array &a, long long ldev, bool on) {
    if (ldev == qrmblk::None) return;
    if (on)
        a.ldv.prov[int(ldev)].set["qrd"] = 1;
    else if (auto it = a.ldv.prov.find(int(ldev)); it != a.ldv.prov.end())
        it->second.set.erase("qrd");
}

bool set_quorum(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int id = get_be16(p + qrmblk::Id);
    Obj *q = obj_find(a, kQuorum, {id});
    switch (p[cliact::Byte]) {
    case cliact::Reg: {
        if (!auth_take_reqid(a, get_be32(p + qrmblk::ReqId))) return cfg_refuse(why, SSB_CFG_REQID, req);
        if (q) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        const int ldev = get_be16(p + qrmblk::Ldev);
        Obj &n = obj_add(a, kQuorum, {id});
        n.set(QrSerial, get_be32(p + qrmblk::Serial));
        n.set(QrModel, p[qrmblk::Model]);
        n.set(QrLdev, ldev);
        mark_qrd(a, ldev, true);
        break;
    }
    case cliact::Del:
        if (!auth_take_reqid(a, get_be32(p + qrmblk::ReqId))) return cfg_refuse(why, SSB_CFG_REQID, req);
        if (!q) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        mark_qrd(a, q->n(QrLdev), false);
        obj_del(a, kQuorum, q);
        break;
    case cliact::Set:
        if (!q) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (p[qrmblk::Selector] == qrmblk::SelTimeout) {
            q->set(QrTimeout, get_be16(p + qrmblk::Timeout));
        } else if (p[qrmblk::Selector] == qrmblk::SelReloc) {
            mark_qrd(a, q->n(QrLdev), false);
            q->set(QrLdev, get_be16(p + qrmblk::RelocLdev));
            mark_qrd(a, q->n(QrLdev), true);
        } else {
            return cfg_refuse(why, SSB_CFG_PARAM, req);
        }
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

}  // namespace

void register_snap(Registry &r) {
    r.subcodes({{OP_GET_CLI_PARAM, snapblk::Sub, "GETSNAPSHOT", get_snap, nullptr},
                {OP_SET_CLI_PARAM, snapblk::Sub, "SETSNAPSHOT", nullptr, set_snap},
                {OP_GET_CLI_PARAM, qrmblk::Sub, "GET_QUORUM", get_quorum, nullptr},
                {OP_SET_CLI_PARAM, qrmblk::Sub, "SET_QUORUM", nullptr, set_quorum}});
    r.objects({&kSnapGrp, &kSnap, &kSnapLimit, &kSnapGc, &kQuorum, &kQuorumIds});
    r.controls({{"snap-grow", grow_control}});
}

}  // namespace sim
