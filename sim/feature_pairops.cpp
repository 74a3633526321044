// The pair orders of the simulated arrays: CREATEPAIR (16), SUSPPAIR (18,
// and 26 with a cascade Split-Marker) and ERASEPAIR (19) change the halves
// of a pair (model_pair.h) at the WRITE of their block, on the array that
// receives the order and on its partner's array, as real arrays of a pair
// do; a refusal is a check condition. A created or resynchronised pair stays
// in COPY for the copy time of its P-VOL's array ("copytime") on the
// simulated clock (the copy progress of its "pairinfo" record), then reads
// PAIR. GETLDEV answers the array's consistency group IDs: the largest of
// each kind ("ctgids", and "maxctg" for the 16-bit range), the IDs the
// pairs of the array use and, when asked (header flag 0x02), a free one.
#include <cstring>
#include <ostream>
#include <set>
#include <vector>

#include "access/opcodes.h"
#include "blocks.h"
#include "cfgshared.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;

namespace {

constexpr int kStatusCopy = 1, kStatusPair = 2, kStatusPsus = 4, kStatusSsus = 5, kStatusPsue = 6, kStatusSsws = 14;
constexpr int kSmallIds = 256;
constexpr size_t kPayloadEnd = 504;
constexpr uint8_t kFenceAsync = 4;

bool refuse(Refusal &why, uint16_t ssb, int op) {
    why = {5, 0x24, 0, ssb, uint16_t(op)};
    why.csi = true;
    return false;
}

// 12 EBCDIC digits; false when another byte is among them.
bool ebcdic12(const uint8_t *p, uint32_t &v) {
    uint64_t x = 0;
    for (int i = 0; i < 12; ++i) {
        if (p[i] < 0xF0 || p[i] > 0xF9) return false;
        x = x * 10 + (p[i] - 0xF0);
    }
    if (x > 0xFFFFFFFFu) return false;
    v = uint32_t(x);
    return true;
}

// The volume at port, target and LUN (low byte first) of an array, any
// host group, whose LDEV has the low byte the order names.
const Path *volume_at(const Array &a, const uint8_t *addr, uint8_t ldev_low) {
    const int port = addr[addr4::Port], target = addr[addr4::Target], lun = bo::get_le16(addr + addr4::Lun);
    for (auto &p : a.paths)
        if (p.port == port && p.target == target && p.lun == lun && uint8_t(p.ldev) == ldev_low &&
            !a.ldevs.at(p.ldev).cmddev)
            return &p;
    return nullptr;
}

// The half of the order's volume (header LDEV, MU# and copy kind), or the
// half of the LDEV the block names.
Pair *half_of(Ctx &c, const DevBlock &req, int named_ldev) {
    if (Pair *h = pair_half(c.array, req.ldev, req.mu, req.flags & 1)) return h;
    return named_ldev >= 0 ? pair_half(c.array, named_ldev, req.mu, req.flags & 1) : nullptr;
}

Array *pvol_array(Ctx &c, const Pair &h) { return h.svol ? c.model.find(h.pserial) : &c.array; }

// Both halves (the other one when there is one) take the status.
void set_status(Ctx &c, Pair &h, int status) {
    if (Pair *o = other_half(c.model, h)) o->status = status;
    h.status = status;
}

// Whether the pair's S-VOL takes writes while it is split, on both halves.
void set_svol_rw(Ctx &c, Pair &h, bool rw) {
    if (Pair *o = other_half(c.model, h)) o->svol_rw = rw;
    h.svol_rw = rw;
}

// The pair copies from now: COPY for the copy time of its P-VOL's array,
// PAIR at once without one.
void start_copy(Ctx &c, Pair &h) {
    set_svol_rw(c, h, false);
    Array *pa = pvol_array(c, h);
    const int64_t ms = pa ? pa->pair.copy_ms : 0;
    if (pa) {
        PairInfo &i = pair_info_for(*pa, h.pldev, h.mu, h.local);
        i.copy_ms = ms;
        i.copy_from = c.clock.now_ms();
    }
    set_status(c, h, ms > 0 ? kStatusCopy : kStatusPair);
}

// The journal volume of a create may only be used by the user's resource
// groups: the P-VOL journal on this array, when the order carries a session.
bool journal_allowed(Ctx &c, const DevBlock &req, int jnl) {
    const Array &a = c.array;
    if (!auth_required(a)) return true;
    auto j = a.jnl.journals.find(jnl);
    if (j == a.jnl.journals.end() || !j->second.reported) return true;
    const std::vector<int> vols = j->second.volumes().list();
    if (vols.empty()) return true;
    static const uint8_t forwarded[4] = {0xFF, 0xFF, 0xFF, 0xFF};   // the peer's host checked the user
    if (memcmp(req.payload + pairsession::Words, forwarded, 4) == 0) return true;
    const uint16_t handle = uint16_t(get_be16(req.payload + pairsession::Handle));
    return auth_group_allowed(a, handle, ldev_rsgid(a, vols.front()));
}

// The P-VOL half of a new pair of this array's LDEV with the partner's, of
// the order's MU# and copy kind.
Pair new_pair(const Array &a, int own_ldev, uint32_t partner_serial, int partner_ldev, const DevBlock &req) {
    Pair p;
    p.pserial = a.serial;
    p.pldev = own_ldev;
    p.sserial = partner_serial;
    p.sldev = partner_ldev;
    p.mu = req.mu;
    p.local = req.flags & 1;
    return p;
}

bool create(Ctx &c, const DevBlock &req, Refusal &why) {
    namespace cp = createpair;
    const uint8_t *b = req.payload;
    Array &a = c.array;
    const bool local = req.flags & 1;
    uint32_t own_serial, partner_serial;
    if (!ebcdic12(b + cp::Serial, own_serial) || own_serial != a.serial || !ebcdic12(b + cp::PartnerSerial, partner_serial))
        return refuse(why, SSB_PAIR_ORDER, req.opcode);
    const int own_ldev = b[cp::LdevHigh] << 8 | b[cp::LdevLow];
    auto ld = a.ldevs.find(own_ldev);
    if (ld == a.ldevs.end() || ld->second.cmddev) return refuse(why, SSB_NO_LDEV, req.opcode);
    Array *pa = c.model.find(partner_serial);
    const Path *pp = pa ? volume_at(*pa, b + cp::PartnerAddr, b[cp::PartnerLdevLow]) : nullptr;
    if (!pp || (pa == &a && pp->ldev == own_ldev)) return refuse(why, SSB_PAIR_PARTNER, req.opcode);
    if (pair_half(a, own_ldev, req.mu, local) || pair_half(*pa, pp->ldev, req.mu, local))
        return refuse(why, SSB_PAIR_STATE, req.opcode);
    const bool async = b[cp::JnlMode] & cp::JnlAsync;
    if (b[cp::JnlMode] == cp::JnlIds && !journal_allowed(c, req, b[cp::PvolJnl])) return refuse(why, SSB_RSRC_GROUP, req.opcode);

    Pair p = new_pair(a, own_ldev, partner_serial, pp->ldev, req);
    const int fence = b[cp::KindFence] >> 2;
    p.fence = async ? kFenceAsync : uint8_t(fence == 1 || fence == 2 ? fence : 0);
    if (b[cp::CtgMode] == cp::Ctg16Mode) p.ctg = int(get_be16(b + cp::Ctg16));
    else if ((b[cp::CtgMode] & cp::CtgMember) || async) p.ctg = b[cp::Ctg];
    p.journal = !async && (b[cp::CtgMode] & cp::CtgMember);   // a consistency group of synchronous copies
    if (b[cp::JnlMode] == cp::JnlIds) p.type = 0x10;           // a journal pair
    if (b[cp::PvolJnlPlus1]) p.mwx = b[cp::PvolJnlPlus1];      // an active-active pair: its journal ID + 1
    a.pair.pairs.push_back(p);
    Pair h = mirror_half(p);
    pa->pair.pairs.push_back(h);
    Pair &mine = *pair_half(a, own_ldev, req.mu, local);
    PairInfo &info = pair_info_for(a, own_ldev, req.mu, local);
    info.split = 0;
    info.marker.clear();
    if (b[cp::JnlMode] == cp::JnlIds) {
        info.jnl = b[cp::PvolJnl];
        info.sjnl = b[cp::SvolJnl];
    }
    const int kind = b[cp::KindFence] & 3;
    if (kind == cp::KindCopy) {
        start_copy(c, mine);
    } else {
        info.copy_ms = 0;
        set_status(c, mine, b[cp::NoCopySuspend] == cp::Suspend ? kStatusPsus : kStatusPair);
    }
    return true;
}

// The halves an order acts on: with the group scope every half of this
// array in the consistency group of h (same role and copy kind), else h.
std::vector<Pair *> scope_of(Array &a, Pair &h, bool group) {
    std::vector<Pair *> out;
    if (!group || h.ctg < 0) return {&h};
    for (auto &p : a.pair.pairs)
        if (p.ctg == h.ctg && p.local == h.local && p.svol == h.svol) out.push_back(&p);
    return out;
}

// The resync (with swap) of the pair of this array's half at own LDEV,
// MU# and copy kind.
bool resync_one(Ctx &c, const DevBlock &req, int own_ldev, int mu, bool local) {
    namespace cp = createpair;
    const uint8_t *b = req.payload;
    Pair *h = pair_half(c.array, own_ldev, mu, local);
    if (!h) return false;
    const bool swap = b[cp::Scope] & cp::ScopeSwap;
    if (swap) {
        if (!swap_halves(c.model, *h)) return false;
        // The half moved when its partner's was added to the same list.
        h = pair_half(c.array, own_ldev, mu, local);
    } else if (!(b[cp::JnlMode] & cp::JnlAsync) && h->fence != kFenceAsync) {
        const int fence = b[cp::KindFence] >> 2;
        const uint8_t f = uint8_t(fence == 1 || fence == 2 ? fence : 0);
        if (Pair *o = other_half(c.model, *h)) o->fence = f;
        h->fence = f;
    }
    if (h && (swap || (h->status != kStatusCopy && h->status != kStatusPair))) start_copy(c, *h);
    return true;
}

// CREATEPAIR (16): a create, or a resync (with swap) of the existing pair;
// the resync of a consistency group's volume without the one-volume scope
// (byte 42 bit 0x40) resyncs every pair of the group on this array.
bool op_createpair(Ctx &c, const DevBlock &req, Refusal &why) {
    namespace cp = createpair;
    const uint8_t *b = req.payload;
    if (b[cp::Func] != cp::Function) return refuse(why, SSB_PAIR_ORDER, req.opcode);
    if ((b[cp::KindFence] & 3) != cp::KindResync) {
        if (!create(c, req, why)) return false;
    } else {
        Pair *h = half_of(c, req, b[cp::LdevHigh] << 8 | b[cp::LdevLow]);
        if (!h) return refuse(why, SSB_PAIR_STATE, req.opcode);
        const Pair first = *h;
        std::vector<int> others;
        for (Pair *p : scope_of(c.array, *h, !(b[cp::Scope] & cp::ScopeOne)))
            if (p->own_ldev() != first.own_ldev()) others.push_back(p->own_ldev());
        if (!resync_one(c, req, first.own_ldev(), first.mu, first.local)) return refuse(why, SSB_PAIR_PARTNER, req.opcode);
        for (int ldev : others) resync_one(c, req, ldev, first.mu, first.local);
    }
    c.changed = true;
    return true;
}

// The queue of h's consistency group when a commission of it runs (order 8
// given): a suspend or delete of the group waits there for order 6.
CtqmQueue *committing(Array &a, const Pair &h) {
    if (h.ctg < 0) return nullptr;
    auto q = a.ctqm.queues.find(h.ctg);
    return q != a.ctqm.queues.end() && q->second.status == 2 ? &q->second : nullptr;
}

// A split's new status: at once, after the array's split time, or never.
void split_to(Ctx &c, Pair &h, int status) {
    const int64_t ms = c.array.pair.split_ms;
    if (ms == 0) return set_status(c, h, status);
    if (ms < 0) return;
    if (Array *pa = pvol_array(c, h)) {
        PairInfo &i = pair_info_for(*pa, h.pldev, h.mu, h.local);
        i.split_due = c.clock.now_ms() + ms;
        i.split_to = status;
    }
}

// A split of a simplex volume that names its partner (the own LDEV, the
// partner's serial, address and LDEV's low byte): the pair made already
// split, as a create of the pair and its split at once. Null when the
// order names no such pair.
Pair *create_split(Ctx &c, const DevBlock &req) {
    namespace sp = susppair;
    const uint8_t *b = req.payload;
    Array &a = c.array;
    const bool local = req.flags & 1;
    uint32_t own_serial, partner_serial;
    if (!ebcdic12(b + sp::Serial, own_serial) || own_serial != a.serial || !ebcdic12(b + sp::PartnerSerial, partner_serial))
        return nullptr;
    const int own_ldev = b[sp::LdevHigh] << 8 | b[sp::LdevLow];
    auto ld = a.ldevs.find(own_ldev);
    Array *pa = c.model.find(partner_serial);
    if (ld == a.ldevs.end() || ld->second.cmddev || !pa) return nullptr;
    const Path *pp = volume_at(*pa, b + sp::PartnerAddr, b[sp::PartnerLdevLow]);
    if (!pp || (pa == &a && pp->ldev == own_ldev)) return nullptr;
    if (pair_half(a, own_ldev, req.mu, local) || pair_half(*pa, pp->ldev, req.mu, local)) return nullptr;
    Pair p = new_pair(a, own_ldev, partner_serial, pp->ldev, req);
    p.status = kStatusPsus;
    a.pair.pairs.push_back(p);
    pa->pair.pairs.push_back(mirror_half(p));
    return pair_half(a, own_ldev, req.mu, local);
}

// The S-VOL of the pair of h takes over: SSWS, its P-VOL PSUS. A
// synchronous pair shows it at once, an asynchronous one in PAIR once the
// array's drain time has passed; a takeover the array is told to fail
// ("takeoverpsue") leaves both halves in PSUE instead.
void takeover(Ctx &c, Pair &h) {
    PairArray &pa = c.array.pair;
    if (pa.takeover_psue > 0) {
        pa.takeover_psue--;
        set_status(c, h, kStatusPsue);
        return;
    }
    Array *parr = pvol_array(c, h);
    // A suspended pair has no journal left to send: SSWS at once.
    if (h.fence == kFenceAsync && h.status == kStatusPair && pa.drain_ms > 0 && parr) {
        PairInfo &i = pair_info_for(*parr, h.pldev, h.mu, h.local);
        i.split_due = c.clock.now_ms() + pa.drain_ms;
        i.split_to = kStatusSsws;
        i.split_pto = kStatusPsus;
        return;
    }
    Pair *o = other_half(c.model, h);
    Pair *svol = h.svol ? &h : o, *pvol = h.svol ? o : &h;
    if (svol) svol->status = kStatusSsws;
    if (pvol) pvol->status = kStatusPsus;
}

// SUSPPAIR (18, 26): a split, the S-VOL's takeover or its way back, a
// Split-Marker, or a forced I/O mode.
bool op_susppair(Ctx &c, const DevBlock &req, Refusal &why) {
    namespace sp = susppair;
    const uint8_t *b = req.payload;
    if (b[sp::Func] != sp::Function) return refuse(why, SSB_PAIR_ORDER, req.opcode);
    Pair *h = half_of(c, req, -1);
    if (!h && (b[sp::Scope] & 3) == 0 && !b[sp::IoMode] && (h = create_split(c, req))) {
        c.changed = true;
        return true;
    }
    if (!h) return refuse(why, SSB_PAIR_STATE, req.opcode);
    c.changed = true;
    if (b[sp::IoMode]) {   // FORCEIOMODE: the volume's I/O mode, the pair as it is
        h->iomode = b[sp::IoMode];
        return true;
    }
    Pair *svol = h->svol ? h : other_half(c.model, *h);
    switch (b[sp::Scope] & 3) {
    case sp::ScopeTakeover:
        for (Pair *p : scope_of(c.array, *h, b[sp::Scope] & sp::ScopeGroup)) takeover(c, *p);
        break;
    case sp::ScopeBack:
        if (svol) svol->status = kStatusSsus;
        break;
    default: {
        const bool error = b[sp::Kind] == sp::KindError || (!h->svol && (b[sp::Mode] & sp::ModePsue));
        const int status = error ? kStatusPsue : kStatusPsus;
        if (CtqmQueue *q = (b[sp::Scope] & sp::ScopeGroup) ? committing(c.array, *h) : nullptr) {
            q->held = 1;
            q->held_status = uint8_t(status);
            break;
        }
        for (Pair *p : scope_of(c.array, *h, b[sp::Scope] & sp::ScopeGroup)) {
            split_to(c, *p, status);
            set_svol_rw(c, *p, b[sp::Mode] & sp::ModeSvolRw);
        }
        break;
    }
    }
    if (b[sp::MarkerMode]) {
        if (Array *pa = pvol_array(c, *h)) {
            PairInfo &i = pair_info_for(*pa, h->pldev, h->mu, h->local);
            const char *m = reinterpret_cast<const char *>(b + sp::Marker);
            i.marker.assign(m, strnlen(m, sp::MarkerLen - 1));
            i.split = uint32_t(c.clock.now_ms() / 1000);
        }
    }
    return true;
}

// Removes the half at h (of the array that keeps it).
void drop(Model &m, const Pair &h) {
    Array *a = m.find(h.svol ? h.sserial : h.pserial);
    if (!a) return;
    for (auto it = a->pair.pairs.begin(); it != a->pair.pairs.end(); ++it)
        if (&*it == &h) {
            a->pair.pairs.erase(it);
            pairs_touched();
            return;
        }
}

void erase_one(Ctx &c, Pair &h, bool svol_only);

// ERASEPAIR (19): both volumes simplex, or the S-VOL alone.
bool op_erasepair(Ctx &c, const DevBlock &req, Refusal &why) {
    namespace ep = erasepair;
    const uint8_t *b = req.payload;
    if (b[ep::Func] != ep::Function) return refuse(why, SSB_PAIR_ORDER, req.opcode);
    Pair *h = half_of(c, req, -1);
    if (!h) return refuse(why, SSB_PAIR_STATE, req.opcode);
    const bool group = b[ep::Scope] & ep::ScopeGroup;
    if (CtqmQueue *q = group ? committing(c.array, *h) : nullptr) {
        q->held = (b[ep::Kind] & ep::KindSvol) ? 3 : 2;
        c.changed = true;
        return true;
    }
    if (group && h->ctg >= 0) {
        // Each half is looked up again before it goes: an erase moves the
        // halves after it in the array's list.
        const Pair first = *h;
        std::vector<std::pair<int, int>> others;   // LDEV, MU#
        for (Pair *p : scope_of(c.array, *h, true))
            if (p->own_ldev() != first.own_ldev()) others.emplace_back(p->own_ldev(), p->mu);
        others.emplace_back(first.own_ldev(), first.mu);
        for (auto [ldev, mu] : others)
            if (Pair *p = pair_half(c.array, ldev, mu, first.local)) erase_one(c, *p, b[ep::Kind] & ep::KindSvol);
        c.changed = true;
        return true;
    }
    erase_one(c, *h, b[ep::Kind] & ep::KindSvol);
    c.changed = true;
    return true;
}

// Both volumes of the pair of h simplex, or its S-VOL alone.
void erase_one(Ctx &c, Pair &h0, bool svol_only) {
    Pair *h = &h0;
    Pair *o = other_half(c.model, *h);
    if (svol_only) {
        // The P-VOL that loses its S-VOL can copy no more: a pair that was
        // copying or paired is suspended by error there (a split one stays
        // split), as an array reports it, never PAIR with nothing behind it.
        Pair *pvol = h->svol ? o : h;
        if (pvol && (pvol->status == kStatusCopy || pvol->status == kStatusPair)) set_status(c, *pvol, kStatusPsue);
        if (Pair *svol = h->svol ? h : o) drop(c.model, *svol);
    } else {
        // The other half first: both may sit in one array's list.
        const Pair keep = *h;
        Array *home = c.model.find(keep.svol ? keep.sserial : keep.pserial);
        if (o) drop(c.model, *o);
        if (Pair *again = home ? pair_half(*home, keep.own_ldev(), keep.mu, keep.local) : nullptr) drop(c.model, *again);
    }
}

// ---- GETLDEV (160): the consistency group IDs ----

int largest_small(const Array &a, int configured) {
    if (configured >= 0) return configured;
    return a.maxctg < 255 ? a.maxctg : 255;
}

bool more_ctgid(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    namespace ci = ctgid;
    const Array &a = c.array;
    const bool local = req.flags & 1;
    uint8_t *r = rep.payload;
    const int rc_max = largest_small(a, a.pair.ctgids.rc), lc_max = largest_small(a, a.pair.ctgids.lc);
    r[ci::RcMax] = uint8_t(rc_max);
    r[ci::LcMax] = uint8_t(lc_max);
    r[ci::JnlMax] = uint8_t(a.pair.ctgids.jnl);
    const std::set<int> &used = used_ctgs(c.array, local);
    if (a.pair.ctgids.bitmap) {
        r[ci::Flags] |= ci::HasBitmap;
        for (int id : used)
            if (id < kSmallIds) bo::set_bit_msb(r + ci::Bitmap, id);
    }
    if (!(req.flags & ci::AskFree)) return true;
    const int max = local ? lc_max : rc_max;
    int free_id = -1;
    for (int id = 0; id <= max && free_id < 0; ++id)
        if (!used.count(id)) free_id = id;
    r[local ? ci::LcFound : ci::RcFound] = free_id >= 0 ? 1 : 0;
    r[local ? ci::LcFree : ci::RcFree] = free_id >= 0 ? uint8_t(free_id) : ci::NoneFree;
    // The extended range, over the LDEV list of the reply, as far as the block reaches.
    if (a.pair.ctgids.bitmap && a.maxctg >= kSmallIds) {
        for (int id : used) {
            if (id >= kSmallIds && id <= a.maxctg && ci::ExtBitmap + size_t(id) / 8 < kPayloadEnd)
                bo::set_bit_msb(r + ci::ExtBitmap, size_t(id));
        }
    }
    return true;
}

// ---- scenario lines and controls ----

bool bad(std::string &why, const std::string &t) {
    why = t;
    return false;
}

// copytime <ms>
bool line_copytime(Array &a, const Words &w, std::string &why) {
    long long ms;
    if (w.size() != 2 || !num(w[1], ms) || ms < 0 || ms > (1LL << 40)) return bad(why, "copytime <ms>");
    a.pair.copy_ms = ms;
    return true;
}

// splittime <ms>|never
bool line_splittime(Array &a, const Words &w, std::string &why) {
    long long ms;
    if (w.size() == 2 && w[1] == "never") {
        a.pair.split_ms = -1;
        return true;
    }
    if (w.size() != 2 || !num(w[1], ms) || ms < 0 || ms > (1LL << 40)) return bad(why, "splittime <ms>|never");
    a.pair.split_ms = ms;
    return true;
}

// draintime <ms>
bool line_draintime(Array &a, const Words &w, std::string &why) {
    long long ms;
    if (w.size() != 2 || !num(w[1], ms) || ms < 0 || ms > (1LL << 40)) return bad(why, "draintime <ms>");
    a.pair.drain_ms = ms;
    return true;
}

// takeoverpsue <count>
bool line_takeoverpsue(Array &a, const Words &w, std::string &why) {
    long long n;
    if (w.size() != 2 || !num(w[1], n) || n < 0 || n > 1000000) return bad(why, "takeoverpsue <count>");
    a.pair.takeover_psue = int(n);
    return true;
}

// ctgids [rc=<n>] [lc=<n>] [jnl=<n>] [bitmap=on|off]
bool line_ctgids(Array &a, const Words &w, std::string &why) {
    CtgIds ids = a.pair.ctgids;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (!split_kv(w[i], k, v)) return bad(why, "option without value: " + w[i]);
        if (k == "bitmap" && (v == "on" || v == "off")) ids.bitmap = v == "on";
        else if ((k == "rc" || k == "lc" || k == "jnl") && num(v, x) && x >= (k == "jnl" ? 0 : -1) && x <= 255)
            (k == "rc" ? ids.rc : k == "lc" ? ids.lc : ids.jnl) = int(x);
        else return bad(why, "ctgids [rc=<0..255>] [lc=<0..255>] [jnl=<0..255>] [bitmap=on|off]");
    }
    a.pair.ctgids = ids;
    return true;
}

void write_lines(const Array &a, std::ostream &o) {
    if (a.pair.copy_ms != kDefaultCopyMs) o << "copytime " << a.pair.copy_ms << "\n";
    if (a.pair.split_ms < 0) o << "splittime never\n";
    else if (a.pair.split_ms > 0) o << "splittime " << a.pair.split_ms << "\n";
    if (a.pair.drain_ms > 0) o << "draintime " << a.pair.drain_ms << "\n";
    if (a.pair.takeover_psue > 0) o << "takeoverpsue " << a.pair.takeover_psue << "\n";
    const CtgIds &c = a.pair.ctgids;
    if (c.rc != -1 || c.lc != -1 || c.jnl != 0 || !c.bitmap)
        o << "ctgids rc=" << c.rc << " lc=" << c.lc << " jnl=" << c.jnl << " bitmap=" << (c.bitmap ? "on" : "off")
          << "\n";
}

// copytime <serial> <ms> | splittime <serial> <ms>|never | draintime
// <serial> <ms> | takeoverpsue <serial> <count> | ctgids <serial>
// [options]: the line of that array.
void ctl_settings(CtlCtx &c) {
    const Words &w = c.w;
    struct {
        const char *word, *args;
        bool (*line)(Array &, const Words &, std::string &);
    } const kinds[] = {{"copytime", "<ms>", line_copytime},        {"splittime", "<ms>", line_splittime},
                       {"draintime", "<ms>", line_draintime},      {"takeoverpsue", "<count>", line_takeoverpsue},
                       {"ctgids", "[options]", line_ctgids}};
    for (auto &k : kinds) {
        if (w[0] != k.word) continue;
        Array *a = ctl_array(c, 2, "usage: " + w[0] + " <serial> " + k.args);
        if (!a) return;
        Words line{w[0]};
        line.insert(line.end(), w.begin() + 2, w.end());
        ctl_apply_line(c, *a, line, k.line);
        return;
    }
}

}  // namespace

void ctg_release(Ctx &c, CtqmQueue &q, int ctg) {
    if (!q.held) return;
    std::vector<Pair *> members;
    for (auto &p : c.array.pair.pairs)
        if (p.ctg == ctg && !p.local) members.push_back(&p);
    if (q.held == 1) {
        for (Pair *p : members) set_status(c, *p, q.held_status);
    } else {
        std::vector<Pair> keep;
        for (Pair *p : members) keep.push_back(*p);
        for (const Pair &k : keep)
            if (Pair *p = pair_half(c.array, k.own_ldev(), k.mu, k.local)) erase_one(c, *p, q.held == 3);
    }
    q.held = 0;
}

void register_pair_orders(Registry &r) {
    r.ops({
        {OP_CREATEPAIR, "CREATEPAIR", HdrForm::Address, nullptr, op_createpair},
        {OP_SUSPPAIR, "SUSPPAIR", HdrForm::Address, nullptr, op_susppair},
        {OP_ERASEPAIR, "ERASEPAIR", HdrForm::Address, nullptr, op_erasepair},
        {OP_SUSPPAIR_MARKER, "SUSPPAIR2", HdrForm::Address, nullptr, op_susppair},
    });
    r.extend(160, more_ctgid, nullptr);
    r.scenario_lines({{"copytime", line_copytime},
                      {"splittime", line_splittime},
                      {"draintime", line_draintime},
                      {"takeoverpsue", line_takeoverpsue},
                      {"ctgids", line_ctgids}},
                     write_lines);
    r.controls({{"copytime", ctl_settings},
                {"splittime", ctl_settings},
                {"draintime", ctl_settings},
                {"takeoverpsue", ctl_settings},
                {"ctgids", ctl_settings}});
}

}  // namespace sim
