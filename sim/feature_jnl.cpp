// Journals, pools and consistency groups of the simulated arrays
// (model_jnl.h): GETJNLGINFO (128, and its option record of a journal and
// mirror), GETPOOLINFO (129, formats 0, 2 and 4, the tiering data of
// formats 1 and 3), GETSEQDATA (34..37) with the commit progress of the
// consistency groups, the journal and pool changes (SET_CLI_PARAM 8, 7 and
// 37) and the groups of a pool (GET_CLI_PARAM 37), and what the journal and
// split-marker views read of a pair: its journal IDs, split time and marker,
// the copy progress that advances with the simulated clock, and the NVMe
// identifier mark of GETLDEV.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "blocks.h"
#include "cfgblocks.h"
#include "cfgutil.h"
#include "linewords.h"
#include "access/opcodes.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;
using bo::put_be32;

namespace {

// A number option within [lo, hi]; false with 'why' when it is not one.
bool number(const std::string &k, const std::string &v, long long lo, long long hi, long long &x, std::string &why) {
    // Both failures, no number and out of range, give the same message. The callers use x only
    // after true, which is why they chain their assignment behind this call.
    if (!num(v, x) || x < lo || x > hi) {
        why = "bad value of " + k;
        return false;
    }
    return true;
}

// ---- the pair of a volume (as the SHOWPAIR reply reads it) ----

struct PairRef {
    // The half can belong to either side, so the pair's shared data has to be looked up through
    // parr.
    Pair *pair = nullptr;     // this array's half
    Array *parr = nullptr;    // the P-VOL's array, which keeps the pair's information (null: not modelled)
    bool svol = false;
};

// An S-VOL half names its P-VOL's array by serial, so that one is searched in the model; a P-VOL
// half belongs to this array. Without a pair the result has a null half.
PairRef find_pair(Model &m, Array &a, int ldev, int mu, bool local) {
    Pair *h = pair_half(a, ldev, mu, local);
    if (!h) return {};
    return {h, h->svol ? m.find(h->pserial) : &a, h->svol};
}

// The bound for reply bytes given by offset in scenario lines.
constexpr size_t kPayload = sizeof(OpReply::payload);

// Returns false so that a caller can fill in the refusal and leave in one statement. Apart from
// the reason and the operation code the refusals of this group are alike.
bool refuse(Refusal &why, uint16_t ssb, int op) {
    why = {5, 0x26, 0, ssb, uint16_t(op)};
    return false;
}

// ---- GETJNLGINFO (128): the journal named by the header's LDEV field ----

void encode_journal(const Journal *j, uint8_t *r) {
    // An unknown journal and one marked as not reported look the same to the host: the status byte
    // and nothing else.
    if (!j || !j->reported) {
        r[jnlinfo::Status] = jnlinfo::NotReported;
        return;
    }
    r[jnlinfo::Status] = j->status;
    r[jnlinfo::Ap] = j->ap;
    r[jnlinfo::Ctg] = j->ctg;
    r[jnlinfo::Usage] = j->usage;
    put_be16(r + jnlinfo::Dow, j->dow);
    put_be16(r + jnlinfo::Pbw, j->pbw);
    put_be32(r + jnlinfo::QMarker, j->qmarker);
    put_be16(r + jnlinfo::Apw, j->apw);
    put_be32(r + jnlinfo::QCount, j->qcnt);
    bo::put_be48(r + jnlinfo::DataBlocks, j->dsz);
    r[jnlinfo::Num] = j->num;
    // The LDEV goes out as it is here, while the option record gives it plus one.
    put_be16(r + jnlinfo::Ldev, j->ldev);
}

// The state of a mirror: its "mus" entry, or the journal's status on mirror 0.
int mirror_state(const Journal &j, int mu) {
    // With mus=3,-,5 mirror 0 is in state 3, mirror 2 in state 5, and mirrors 1 and 3 are not
    // reported: a -1 and an index past the list mean the same.
    if (!j.reported) return jnlinfo::NotReported;
    // Without a list the journal has just mirror 0, whose state is the journal's status.
    if (j.mus.empty()) return mu == 0 ? j.status : jnlinfo::NotReported;
    return mu < int(j.mus.size()) && j.mus[size_t(mu)] >= 0 ? j.mus[size_t(mu)] : jnlinfo::NotReported;
}

// Operation code 0x01: the option record of the journal and mirror.
void encode_options(const Journal *j, int mu, uint8_t *r) {
    r[jnlopt::State] = j ? uint8_t(mirror_state(*j, mu)) : jnlinfo::NotReported;
    // A mirror that is not reported gets its state byte only, so the host cannot take the
    // journal's options for those of a missing mirror.
    if (!j || r[jnlopt::State] == jnlinfo::NotReported) return;
    r[jnlopt::Ctg] = j->ctg;
    put_be16(r + jnlopt::Dow, j->dow);
    put_be16(r + jnlopt::Pbw, j->pbw);
    r[jnlopt::Mp] = j->mp;
    r[jnlopt::Type] = j->type;
    r[jnlopt::TType] = j->ttype;
    r[jnlopt::Mode] = j->mode;
    r[jnlopt::If] = j->ifc;
    r[jnlopt::Dm] = j->dm;
    r[jnlopt::Cr] = j->cr;
    r[jnlopt::T] = j->t;
    put_be16(r + jnlopt::Cs, j->cs);
    // One is added so that 0 can mean "no volume": LDEV 0 goes out as 1. The volume count, not the
    // LDEV number, decides which case it is.
    put_be16(r + jnlopt::Ldev, j->num ? uint32_t(j->ldev + 1) : 0);
    r[jnlopt::RcmdKind] = j->rcmd_kind;
    put_be16(r + jnlopt::Rcmd, j->rcmd);
}

bool op_getjnlginfo(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    // The header's LDEV field carries the journal ID here. An unknown ID is no refusal, both
    // encoders take the null.
    auto it = c.array.jnl.journals.find(req.ldev);
    const Journal *j = it == c.array.jnl.journals.end() ? nullptr : &it->second;
    if (req.payload[jnlopt::OpCode] == jnlopt::Options) encode_options(j, req.mu, rep.payload);
    else encode_journal(j, rep.payload);
    return true;
}

// ---- GETPOOLINFO (129): the pool named by the header's LDEV field ----

// The pool line's words: where each field sits in the reply and its width.
struct PoolField {
    const char *key;
    size_t off;
    int width;   // bytes: 1, 2, 4 or 6
};
// One row serves three places: encode_pool puts the value into the reply, pool_option accepts its
// word with the range of its width, and write_lines saves it. Keys must be unique, because the
// search stops at the first match.
const PoolField kPoolFields[] = {
    {"status", poolinfo::Status, 1},      {"kind", poolinfo::Kind, 1},          {"tiered", poolinfo::Tiered, 1},
    {"mf", poolinfo::Mainframe, 1},       {"warn", poolinfo::Warn, 1},          {"high", poolinfo::High, 1},
    {"usage", poolinfo::Usage, 1},        {"vcapf", poolinfo::VcapFlags, 1},    {"vcap", poolinfo::Vcap, 2},
    {"tlcap", poolinfo::TlCap, 6},        {"sscnt", poolinfo::SnapCount, 4},    {"avail", poolinfo::AvailableMb, 6},
    {"pm", poolinfo::Pm, 1},              {"pm2", poolinfo::Pm2, 1},            {"snap", poolinfo::Snap, 1},
    {"tier", poolinfo::TierMode, 1},      {"cap", poolinfo::CapacityMb, 6},     {"bm", poolinfo::Bm, 1},
    {"bm2", poolinfo::Bm2, 1},            {"num", poolinfo::Num, 2},            {"ldev", poolinfo::Ldev, 2},
    {"trcap", poolinfo::TrCap, 6},        {"rcnt", poolinfo::Rcnt, 2},          {"dm", poolinfo::DataMapping, 1},
    {"cvuse", poolinfo::CvUsage, 1},      {"cvcap", poolinfo::CvCap, 6},        {"cvavail", poolinfo::CvAvail, 6},
    {"snap2", poolinfo::Snap2, 1},        {"stip", poolinfo::Stip, 1},          {"dsscnt", poolinfo::DpSnapCount, 4},
    {"snapused", poolinfo::SnapUsed, 6},  {"fmt", poolinfo::FmtValid, 1},       {"fmtcap", poolinfo::FmtCap, 6},
};

bool is_snap_byte(const std::string &k) { return k == "snap" || k == "snap2"; }

// Null for a word without a row; encode_pool skips such a value and pool_option reports it as a
// bad option.
const PoolField *pool_field(const std::string &k) {
    for (auto &f : kPoolFields)
        if (k == f.key) return &f;
    return nullptr;
}

// Widths other than 1, 2 and 4 are written as six bytes, so a row of the table must not use a
// width outside its stated four.
void put_width(uint8_t *p, int width, uint64_t x) {
    switch (width) {
    case 1: *p = uint8_t(x); break;
    case 2: put_be16(p, uint32_t(x)); break;
    case 4: put_be32(p, uint32_t(x)); break;
    default: bo::put_be48(p, x); break;
    }
}

// The order matters: the named fields come first, then the name and the volumes, and the raw bytes
// of a "b<offset>=" option last, so that they win over whatever lies beneath them.
void encode_pool(const Pool &p, uint8_t *r) {
    for (auto &[k, x] : p.v)
        if (const PoolField *f = pool_field(k)) put_width(r + f->off, f->width, x);
    // A name that fills its field is copied without a closing NUL.
    memcpy(r + poolinfo::Name, p.name.data(), std::min(p.name.size(), poolinfo::NameLen));
    if (!p.vols.empty()) {
        // The count is cut to the same limit as the list, so the host never reads more entries
        // than were written.
        const size_t n = std::min(p.vols.size(), poolinfo::HgLdevsMost);
        r[poolinfo::HgCount] = uint8_t(n);
        for (size_t i = 0; i < n; i++) put_be16(r + poolinfo::HgLdevs + 2 * i, uint32_t(p.vols[i]));
    }
    // A second bound at the end of the payload keeps the write inside the reply, whatever the
    // offset and length.
    for (auto &[off, bytes] : p.raw)
        for (size_t i = 0; i < bytes.size() && size_t(off) + i < kPayload; i++) r[size_t(off) + i] = bytes[i];
}

// Format 4: the plain answer with the pool volume LDEVs of its own, when the
// pool has them.
void encode_fmt4(const Pool &p, uint8_t *r) {
    // The plain answer comes first because the flag and list of this format are added on top of
    // it; a pool without a list of its own gets the plain answer alone.
    encode_pool(p, r);
    if (!p.fmt4) return;
    // Or-ed in, so that bits the plain answer has put into this byte stay.
    r[poolinfo::Fmt4Flags] |= poolinfo::Fmt4Bit;
    const size_t n = std::min(p.fmt4_ldevs.size(), poolinfo::Fmt4LdevsMost);
    r[poolinfo::Fmt4Count] = uint8_t(n);
    for (size_t i = 0; i < n; i++) put_be16(r + poolinfo::Fmt4Ldevs + 2 * i, uint32_t(p.fmt4_ldevs[i]));
}

// Formats 1 and 3: the tiering data of a selector (the head of format 1
// with its entries, of format 3 with page n of its records); a selector
// without data answers the pool's state, volume and tier mode byte only.
void encode_tiering(const Pool &p, int sel, bool records, int page, uint8_t *r) {
    // These three values are set before the selector is looked up, which is why a selector without
    // data still answers them.
    r[tiering::Status] = uint8_t(p.at("status"));
    // The LDEV plus one, as in the journal's option record, and 0 when the pool counts no volumes.
    put_be16(r + tiering::Ldev, p.at("num") ? uint32_t(p.ldev() + 1) : 0);
    r[tiering::RPrefix] = p.ftier;
    auto it = p.tiers.find(sel);
    if (it == p.tiers.end()) return;
    const Tiering &t = it->second;
    // A tier count given in the scenario wins, even if it differs from the entries present; with
    // -1 the entries are counted.
    const int n = t.tiers >= 0 ? t.tiers : int(t.ents.size());
    r[tiering::Valid] = 1;
    r[tiering::Mode] = t.mode;
    r[tiering::Dat] = t.dat;
    r[tiering::Sts] = t.sts;
    r[tiering::R] = t.r;
    put_be16(r + tiering::MonMode, t.mm);
    r[tiering::McSet] = t.mcset;
    r[tiering::Mc] = t.mc;
    // Without a given value the highest selector the pool has data for is reported; the map is
    // ordered, so it is the last key.
    r[tiering::Last] = uint8_t(t.last >= 0 ? t.last : p.tiers.rbegin()->first);
    // A prefix of the selector's own replaces the pool's prefix written above.
    if (t.rprefix >= 0) r[tiering::RPrefix] = uint8_t(t.rprefix);
    r[tiering::Fmt2] = t.fmt2;
    put_be16(r + tiering::Count, uint32_t(n));
    if (!records) {
        for (auto &[k, e] : t.ents) {
            // Tiers count from 1 and tier k has slot k - 1. Keys outside the reply's entries are
            // skipped, since the slot would lie outside the table; tier lines accept much larger
            // keys.
            if (k < 1 || k > int(tiering::EntriesMost)) continue;
            uint8_t *x = r + tiering::Entries + tiering::Entry * size_t(k - 1);
            put_be32(x + tiering::Lower, e.lower);
            put_be32(x + tiering::Delta, e.delta);
            bo::put_be48(x + tiering::Tt, e.tt);
            bo::put_be48(x + tiering::Tu, e.tu);
            x[tiering::T] = e.t;
            x[tiering::P] = e.p;
            x[tiering::B] = e.b;
        }
        return;
    }
    // Rounded up: one record more than fills a page makes two pages, and no record makes none. A
    // page count given in the scenario replaces it.
    r[tiering::Pages] = uint8_t(t.pages >= 0 ? t.pages : (n + int(tiering::RecsPerPage) - 1) / int(tiering::RecsPerPage));
    for (size_t k = 0; k < tiering::RecsPerPage; k++) {
        // Slot k of page n holds tier n * RecsPerPage + k + 1, so page 0 starts with tier 1. A
        // missing tier leaves its slot as it was and does not pull the later ones forward.
        auto e = t.ents.find(page * int(tiering::RecsPerPage) + int(k) + 1);
        if (e == t.ents.end()) continue;
        uint8_t *x = r + tiering::Entries + tiering::Rec * k;
        put_be32(x + tiering::RLower, e->second.lower);
        put_be32(x + tiering::RDelta, e->second.delta);
        x[tiering::RT] = e->second.t;
        x[tiering::RP] = e->second.p;
        x[tiering::RB] = e->second.b;
        // The two totals are 64 bits wide here and 48 bits in the format 1 entries, and they stand
        // in the opposite order.
        bo::put_be64(x + tiering::RTu, e->second.tu);
        bo::put_be64(x + tiering::RTt, e->second.tt);
    }
}

// Formats 2 (the pair library's), 0 and 4 answer the pool's state, formats
// 1 and 3 its tiering data; an unknown pool or another format answers zeros.
bool op_getpoolinfo(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    // Just the parameter header carries format bytes; a request in another form is answered as if
    // it had sent 0 and 1, the plain state.
    const bool param = req.kind == HeaderKind::Parameter;
    const int f0 = param ? req.hdr[poolinfo::HdrFormatLow] : 0, f1 = param ? req.hdr[poolinfo::HdrFormatHigh] : 1;
    auto it = c.array.jnl.pools.find(req.ldev);
    if (it == c.array.jnl.pools.end()) return true;
    // The first byte separates pool state (0) from tiering data (1). For tiering the second byte
    // chooses head or records, the flags give the selector and the MU field the page.
    if (f0 == 0 && (f1 == 1 || f1 == 0)) encode_pool(it->second, rep.payload);
    else if (f0 == 0 && f1 == 4) encode_fmt4(it->second, rep.payload);
    else if (f0 == 1 && (f1 == 0 || f1 == 1)) encode_tiering(it->second, req.flags, f1 == 1, req.mu, rep.payload);
    return true;
}

// ---- SET_CLI_PARAM 8 (SET_JNLINFO): journals come, go and change ----

std::vector<int> slot_ldevs(const uint8_t *p, size_t count_at, size_t slots_at, size_t slot, size_t lo, size_t most) {
    // Here 'slot' is the distance between entries and 'lo' the place of the LDEV within one. The
    // count comes from the host and is cut to the slots there are, so the loop stays inside them.
    std::vector<int> v;
    const size_t n = std::min<size_t>(get_be16(p + count_at), most);
    for (size_t i = 0; i < n; i++) v.push_back(int(get_be16(p + slots_at + slot * i + lo)));
    return v;
}

// Takes out every occurrence of each volume named; one that is not in the list changes nothing.
void remove_vols(std::vector<int> &vols, const std::vector<int> &gone) {
    for (int l : gone) vols.erase(std::remove(vols.begin(), vols.end(), l), vols.end());
}

// A register's volumes are defined LDEVs that nothing uses (no host reaches
// them, no journal, pool, pair, snapshot, group or namespace has them yet),
// each named once: false with 'why'.
bool volumes_takeable(const Model &m, const Array &a, Use use, const std::vector<int> &ldevs, Refusal &why) {
    // The first misfit refuses the whole request, before the caller has changed anything.
    for (int l : ldevs)
        if (const uint16_t ssb = rel_misfit(&m, a, use, ldev_ref(l))) return refuse(why, ssb, OP_SET_CLI_PARAM);
    // The relation check looks at the array as it is, so it cannot see a volume named twice in one
    // request: for 5,5 the count is 2 and the request is refused.
    for (int l : ldevs)
        if (std::count(ldevs.begin(), ldevs.end(), l) > 1) return refuse(why, SSB_VOL_IN_USE, OP_SET_CLI_PARAM);
    return true;
}

// num and ldev follow the volumes a register added.
void sync_journal(Journal &j) {
    // The count has one byte in the reply and stops at 255, while the list itself keeps every
    // volume.
    j.num = uint8_t(std::min<size_t>(j.vols.size(), 255));
    j.ldev = j.vols.empty() ? 0 : uint16_t(j.vols.front());
}

// Reg adds to a journal or creates it, Del removes the journal or some of its volumes, and Set
// changes options. Apart from Reg the journal must exist.
bool jnlinfo_write(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    auto &m = c.array.jnl.journals;
    const int jid = int(get_be16(p + jnlset::Jid));
    const int action = p[cliact::Byte], sel = p[jnlset::Selector];
    auto it = m.find(jid);
    const auto ldevs = slot_ldevs(p, jnlset::Count, jnlset::Slots, jnlset::Slot, jnlset::SlotLdev, jnlset::SlotsMost);
    if (action == cliact::Reg) {
        // Checked before the journal is looked for or made, so a refused register leaves no empty
        // journal behind.
        if (!volumes_takeable(c.model, c.array, Use::JournalVolume, ldevs, why)) return false;
        if (it == m.end()) {
            Journal fresh;
            fresh.status = 0;
            it = m.emplace(jid, fresh).first;
        }
        Journal &j = it->second;
        // The list volumes() reports is stored first, so the new volumes are added behind what the
        // journal has already, even where vols itself did not hold it.
        j.vols = j.volumes().list();
        j.vols.insert(j.vols.end(), ldevs.begin(), ldevs.end());
        sync_journal(j);
        // 0xFF means "not given" and keeps the value.
        if (p[jnlset::Mp] != 0xFF) j.mp = p[jnlset::Mp];
        // In a register the type is taken by its flag, whereas the option change below uses 0xFF
        // as the mark for "keep".
        if (p[jnlset::TTypeGiven] == 1) j.ttype = p[jnlset::TType];
        c.changed = true;
        return true;
    }
    if (it == m.end()) return refuse(why, SSB_NO_SOURCE, OP_SET_CLI_PARAM);
    Journal &j = it->second;
    if (action == cliact::Del) {
        // Selector 1 removes the journal as a whole; the other selectors take out the volumes
        // listed.
        if (sel == 1) {
            // A journal that pairs copy through, or a copy group names, stays.
            if (const uint16_t ssb = rel_in_use(&c.model, c.array, ref_of(Rk::Journal, jid)))
                return refuse(why, ssb, OP_SET_CLI_PARAM);
            m.erase(it);
        } else {
            // Worked out on a copy, so that the refusal below leaves the journal untouched.
            std::vector<int> left = j.volumes().list();
            remove_vols(left, ldevs);
            // Its last volume is the journal to the pairs that copy through it.
            if (left.empty() && !j.volumes().list().empty())
                if (const uint16_t ssb = rel_in_use(&c.model, c.array, ref_of(Rk::Journal, jid)))
                    return refuse(why, ssb, OP_SET_CLI_PARAM);
            // Stored together with the count and first LDEV, which have to follow the list.
            j.vols = left;
            sync_journal(j);
        }
        c.changed = true;
        return true;
    }
    if (action == cliact::Set && sel == 2) {
        // Each option has its own mark for "not given", so a host can change one and leave the
        // rest.
        if (p[jnlset::TType] != 0xFF) j.ttype = p[jnlset::TType];
        if (p[jnlset::CacheMode] != 0xFF) j.mode = p[jnlset::CacheMode];
        // The flag byte decides, not the value: a value of 0 with the flag given is stored as 0.
        if (p[jnlset::DowOn] != 0xFF) j.dow = uint16_t(get_be16(p + jnlset::Dow));
        // The request's value is multiplied by 60 before it is stored: 5 becomes 300. 0xFFFF is
        // the mark for "no value", and then a flag of 0 still sets the stored one to 0.
        if (get_be16(p + jnlset::Pbw) != 0xFFFF) j.pbw = uint16_t(get_be16(p + jnlset::Pbw) * 60);
        else if (p[jnlset::PbwOn] == 0) j.pbw = 0;
        c.changed = true;
    } else if (action == cliact::Set && sel == 3) {
        j.mp = p[jnlset::Mp];
        c.changed = true;
    }
    return true;   // the command-device forms are taken as they come
}

// ---- SET_CLI_PARAM 7 (SET_POOLINFO) and 37 (SET_POOLBYPGINFO): pools ----

void sync_pool(Pool &p) {
    // The count and first LDEV live among the named fields, so encode_pool and write_lines pick
    // them up by their table rows. They must be refreshed after each change of the volume list.
    p.v["num"] = p.vols.size();
    p.v["ldev"] = p.vols.empty() ? 0 : uint64_t(p.vols.front());
}

// A pool's capacity follows its volumes: each one added brings its size
// (in MB) to the capacity and to what is available, each one taken out
// takes it away again (never below nothing).
void pool_capacity(const Array &a, Pool &pool, const std::vector<int> &ldevs, bool add) {
    for (int l : ldevs) {
        // A volume the array does not define has no size to bring and is passed over.
        auto d = a.ldevs.find(l);
        if (d == a.ldevs.end()) continue;
        // 2048 blocks make one MB: a volume of 4194304 blocks counts as 2048 MB, and a remainder
        // below one MB is dropped.
        const uint64_t mb = d->second.blocks / 2048;
        for (const char *k : {"cap", "avail"}) {
            // Taking out subtracts at most what is there. The values are unsigned, so 100 - 2048
            // would otherwise wrap to a huge capacity; here it becomes 0.
            const uint64_t v = pool.at(k), to = add ? v + mb : v - std::min(v, mb);
            // A value that falls to 0 loses its entry, so the saved pool line does not carry it.
            if (to) pool.v[k] = to;
            else pool.v.erase(k);
        }
    }
}

// The pool IDs the array has are those its identification block counts
// (every pool view walks them): a new pool beyond them is refused.
bool pool_id_in_range(const Array &a, int id) { return id < std::max(a.limit2, 1); }

// Indexing creates the pool, so call it after the checks: a later refusal would leave an empty
// pool in the array.
Pool &new_pool(JnlArray &j, int id, bool dynamic) {
    Pool &p = j.pools[id];
    p.v["kind"] = dynamic ? 1 : 0;
    return p;
}

// Selectors 5..8: monitoring and relocation started and stopped.
void set_sts(Pool &p, int sel) {
    // The table is indexed with sel - 5, so the caller has to admit selectors 5 to 8 only;
    // selector 7 gives 3.
    static const uint8_t sts[] = {2, 1, 3, 1};   // MON, STP, RLC, STP
    // A pool without tiering data gets a record for selector 0, since the loop below would
    // otherwise have nowhere to keep the state.
    if (p.tiers.empty()) p.tiers[0] = Tiering{};
    for (auto &[s, t] : p.tiers) t.sts = sts[sel - 5];
}

// Reg adds volumes or creates the pool, Del with selector 0 removes it and with 3 takes volumes
// out, Set renames it or switches monitoring and relocation. The refusals come before the pool is
// altered.
bool poolinfo_write(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    JnlArray &j = c.array.jnl;
    const int id = int(get_be16(p + poolset::Pool));
    const int action = p[cliact::Byte], sel = p[poolset::Selector];
    auto it = j.pools.find(id);
    const auto ldevs = slot_ldevs(p, poolset::Count, poolset::Slots, poolset::Slot, poolset::SlotLdev, poolset::SlotsMost);
    const std::string name = get_text(p + poolset::Name, poolset::NameLen);
    if (action == cliact::Reg) {
        if (!volumes_takeable(c.model, c.array, Use::PoolVolume, ldevs, why)) return false;
        const bool fresh = it == j.pools.end();
        // The ID limit concerns new pools only; an existing pool beyond it can still grow.
        if (fresh && !pool_id_in_range(c.array, id)) return refuse(why, SSB_POOL_ID, OP_SET_CLI_PARAM);
        // A register adds to the pool of that ID under its own name; it renames none.
        if (!fresh && !name.empty() && name != it->second.name) return refuse(why, SSB_POOL_NAME, OP_SET_CLI_PARAM);
        // In this request a kind of 2 makes a dynamic pool; the request by groups uses 0 for it.
        // The kind is read for a new pool and ignored for an existing one.
        Pool &pool = fresh ? new_pool(j, id, p[poolset::Kind] == 2) : it->second;
        pool.vols = pool.volumes().list();
        pool.vols.insert(pool.vols.end(), ldevs.begin(), ldevs.end());
        // Just the added volumes are counted, as the capacity already holds the earlier ones.
        pool_capacity(c.array, pool, ldevs, true);
        sync_pool(pool);
        // A request without a name leaves the pool's name as it is.
        if (!name.empty()) pool.name = name;
        c.changed = true;
        return true;
    }
    if (it == j.pools.end()) return refuse(why, SSB_NO_SOURCE, OP_SET_CLI_PARAM);
    Pool &pool = it->second;
    if (action == cliact::Del && sel == 0) {
        // A pool that thin volumes or snapshots keep their data in stays.
        if (const uint16_t ssb = rel_in_use(&c.model, c.array, ref_of(Rk::Pool, id))) return refuse(why, ssb, OP_SET_CLI_PARAM);
        j.pools.erase(it);
    } else if (action == cliact::Del && sel == 3) {
        // 'gone' is the part of the request that really belongs to the pool. The capacity is
        // reduced by these volumes alone; a stranger in the list would otherwise take away space
        // it never brought.
        std::vector<int> left = pool.volumes().list(), gone;
        for (int l : ldevs)
            if (std::find(left.begin(), left.end(), l) != left.end()) gone.push_back(l);
        remove_vols(left, gone);
        // Its last member (no volume, no group left) is the pool to the thin
        // volumes and snapshots that keep their data in it.
        if (!gone.empty() && left.empty() && pool.groups.empty())
            if (const uint16_t ssb = rel_in_use(&c.model, c.array, ref_of(Rk::Pool, id)))
                return refuse(why, ssb, OP_SET_CLI_PARAM);
        pool.vols = left;
        pool_capacity(c.array, pool, gone, false);
        sync_pool(pool);
    } else if (action == cliact::Set && sel == 10) {
        // Unlike a register, this stores an empty name too.
        pool.name = name;
    } else if (action == cliact::Set && sel >= 5 && sel <= 8) {
        set_sts(pool, sel);
    } else {
        // Leaves before the change mark is set, so a request without effect does not count as a
        // change.
        return true;   // taken, nothing modelled
    }
    c.changed = true;
    return true;
}

// The groups a by-group request names: the parity groups of its bitmap, or
// its external group.
std::vector<PoolGroup> named_groups(const uint8_t *p) {
    // The external form names exactly one group with its numbers written out; the bitmap form can
    // name many parity groups.
    std::vector<PoolGroup> v;
    if (p[poolpg::Ext] == 1) {
        PoolGroup g;
        g.external = true;
        g.gno = int(get_be16(p + poolpg::ExtGno));
        g.sgno = int(get_be16(p + poolpg::ExtSgno));
        v.push_back(g);
        return v;
    }
    // The bitmap reaches up to the byte of the external flag, so its length follows from the two
    // offsets; a field put between them would be read as groups.
    for (size_t bit = 0; bit < (poolpg::Ext - poolpg::Bitmap) * 8; bit++) {
        if (!bo::bit_msb(p + poolpg::Bitmap, bit)) continue;
        PoolGroup g;
        // Groups and subgroups both count from 1: bit 0 is group 1-1, and the bit numbered
        // SubGroups is the first of group 2, 2-1.
        g.gno = int(bit / poolpg::SubGroups) + 1;
        g.sgno = int(bit % poolpg::SubGroups) + 1;
        v.push_back(g);
    }
    return v;
}

// Compares what identifies a group and leaves out its sizes and flags. An external group and a
// parity group with equal numbers are different groups.
bool same_group(const PoolGroup &a, const PoolGroup &b) {
    return a.external == b.external && a.gno == b.gno && a.sgno == b.sgno;
}

bool poolbypg_write(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *p = req.payload;
    JnlArray &j = c.array.jnl;
    const int id = int(get_be16(p + poolset::Pool));
    auto it = j.pools.find(id);
    // Decoded once for both actions. Reg adds these groups; an action other than Reg takes them
    // out.
    const auto groups = named_groups(p);
    if (p[cliact::Byte] == cliact::Reg) {
        if (it == j.pools.end() && !pool_id_in_range(c.array, id)) return refuse(why, SSB_POOL_ID, OP_SET_CLI_PARAM);
        // A group goes into one pool only, once.
        for (size_t i = 0; i < groups.size(); i++) {
            // Compares each group with those before it in the request, which are not in a pool yet
            // and which the next loop would miss.
            for (size_t k = 0; k < i; k++)
                if (same_group(groups[k], groups[i])) return refuse(why, SSB_VOL_IN_USE, OP_SET_CLI_PARAM);
            // The target pool is searched as well, so adding a group again to the pool that has it
            // is refused too.
            for (auto &[pid, pl] : j.pools)
                for (auto &g : pl.groups)
                    if (same_group(g, groups[i])) return refuse(why, SSB_VOL_IN_USE, OP_SET_CLI_PARAM);
        }
        const std::string name = get_text(p + poolpg::Name, poolpg::NameLen);
        if (it != j.pools.end() && !name.empty() && name != it->second.name)
            return refuse(why, SSB_POOL_NAME, OP_SET_CLI_PARAM);
        // Reached after the last refusal, so a new pool is made only for a request that goes
        // through.
        Pool &pool = it == j.pools.end() ? new_pool(j, id, p[poolpg::Kind] == 0) : it->second;
        if (!name.empty()) pool.name = name;
        for (auto &g : groups) {
            PoolGroup in = g;
            // Divides by 2097152 blocks, that is 1024 times the 2048 blocks that make a MB for
            // pool volumes, so these totals are in GB: 4194304 blocks give 2. A group the array
            // does not know keeps the sizes of the request's record.
            if (const SimGroup *sg = c.array.grp.group(g.gno, g.sgno, g.external))
                in.total = in.avail = sg->blocks / (2 * 1024 * 1024);
            pool.groups.push_back(in);
        }
        c.changed = true;
        return true;
    }
    if (it == j.pools.end()) return refuse(why, SSB_NO_SOURCE, OP_SET_CLI_PARAM);
    // Groups are taken out of a copy, and one the pool does not have is passed over.
    std::vector<PoolGroup> left = it->second.groups;
    for (auto &g : groups)
        std::erase_if(left, [&](const PoolGroup &x) { return same_group(x, g); });
    // The pool's last group, as its last volume.
    if (left.size() < it->second.groups.size() && left.empty() && it->second.volumes().list().empty())
        if (const uint16_t ssb = rel_in_use(&c.model, c.array, ref_of(Rk::Pool, id)))
            return refuse(why, ssb, OP_SET_CLI_PARAM);
    // Stored after the use check, so a refusal leaves the pool's groups as they were.
    it->second.groups = left;
    c.changed = true;
    return true;
}

// GET_CLI_PARAM 37: the groups of a pool, eight records a page; the first
// page's count of further pages, and more to come while pages follow (and
// as many more as poolbypg-more asks for).
bool poolbypg_read(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int id = int(get_be16(p + poolset::Pool));
    // The page is a counter the host sends back from the previous reply; the first request carries
    // 0.
    const uint32_t page = bo::get_be32(p + poolpg::Cont);
    auto it = c.array.jnl.pools.find(id);
    // Stands in for the groups of an unknown pool, so that v can be a reference in both cases and
    // the reply is an empty page instead of a refusal.
    static const std::vector<PoolGroup> none;
    const auto &v = it == c.array.jnl.pools.end() ? none : it->second.groups;
    const int pages = lw::pages_of(v.size(), poolpg::PerPage);
    auto more = c.array.jnl.poolbypg_more.find(id);
    const long extra = more == c.array.jnl.poolbypg_more.end() ? 0 : more->second;
    put_be16(r + poolpg::Pages, uint32_t(pages - 1));
    size_t here = 0;
    for (size_t k = 0; k < poolpg::PerPage; k++) {
        // With eight records a page, slot 0 of page 1 is the ninth group, index 8. The widening
        // before the multiplication keeps a large page number from wrapping in 32 bits.
        const size_t i = size_t(page) * poolpg::PerPage + k;
        if (i >= v.size()) break;
        const PoolGroup &g = v[i];
        uint8_t *x = r + poolpg::Recs + poolpg::Rec * k;
        x[poolpg::RKind] = g.external ? 2 : 1;
        put_be16(x + poolpg::RGno, uint32_t(g.gno));
        put_be16(x + poolpg::RSgno, uint32_t(g.sgno));
        // The RAID level and layout belong to the array's group, not to the pool's record; without
        // such a group the two bytes stay as they were.
        if (const SimGroup *sg = c.array.grp.group(g.gno, g.sgno, g.external)) {
            x[poolpg::RLevel] = uint8_t(sg->raid_level);
            x[poolpg::RType] = uint8_t(sg->layout);
        }
        x[poolpg::RV] = g.v;
        x[poolpg::RE] = g.e;
        x[poolpg::RTno] = g.tno;
        bo::put_be64(x + poolpg::RAvail, g.avail);
        bo::put_be64(x + poolpg::RTotal, g.total);
        x[poolpg::RAuto] = g.autoadd;
        here++;
    }
    r[poolpg::Count] = uint8_t(here);
    // With 2 pages, page 0 gives 1 < 2 and announces more, page 1 gives 2 < 2 and ends. With one
    // extra page asked for, page 1 announces more too, and page 2 follows with no records.
    r[poolpg::More] = long(page) + 1 < pages + extra ? 1 : 0;
    // Ready for the host to send back as the number of its next page.
    put_be32(r + poolpg::Cont, page + 1);
    return true;
}

// ---- GETSEQDATA (34..37): the chunk of 64 consistency groups ----

// The committed marker of a group moves on towards its Q-Marker, one every
// commit_ms of simulated time (across the wrap of the 32-bit numbers);
// true when it moved.
bool commit_progress(CtgSeq &s, int64_t now) {
    // Progress needs a rate and both markers; a stopped commit or a marker of -1 stands still.
    if (s.commit_ms <= 0 || s.qmarker < 0 || s.marker < 0) return false;
    // The first read sets the starting point, and so does a clock that lies before it. This counts
    // as a change because the time is saved with the group.
    if (s.commit_from < 0 || now < s.commit_from) {
        s.commit_from = now;
        return true;
    }
    // Whole steps only. At commit_ms 1000 and 2500 ms elapsed this gives 2 steps.
    const int64_t steps = (now - s.commit_from) / s.commit_ms;
    if (steps <= 0) return false;
    // Moves on by whole steps, not to 'now', so the 500 ms left over count towards the next one.
    // Steps are used up even when the marker has caught up; otherwise a Q-Marker raised later
    // would be reached in one jump.
    s.commit_from += steps * s.commit_ms;
    // The unsigned difference works across the wrap: from marker 0xFFFFFFFE to Q-Marker 1 it is 3.
    const uint32_t behind = uint32_t(s.qmarker) - uint32_t(s.marker);
    // A difference of half the number range or more means the marker is ahead of the Q-Marker, and
    // then it stays. Otherwise it moves by the steps, but not past the Q-Marker.
    const uint32_t go = behind >= 0x80000000u ? 0 : uint32_t(steps < int64_t(behind) ? steps : behind);
    // The sum wraps in 32 bits, so 0xFFFFFFFE + 3 gives 1 and the stored value stays a marker a
    // reply can hold.
    s.marker = uint32_t(uint32_t(s.marker) + go);
    return true;
}

// A status set by hand wins; otherwise having a Q-Marker makes the head valid.
int head_status(const CtgSeq &s) { return s.status >= 0 ? s.status : s.qmarker >= 0 ? 1 : 0; }
// The same rule for an entry of the chunk, but judged by the committed marker instead of the
// Q-Marker.
int entry_status(const CtgSeq &s) { return s.status >= 0 ? s.status : s.marker >= 0 ? 1 : 0; }

void encode_seq(const JnlArray &j, int chunk, int own_ctg, uint8_t *r) {
    for (size_t k = 0; k < seqdata::EntryCount; ++k) {
        auto it = j.seqs.find(chunk * 64 + int(k));
        // A group without a marker and without a status of its own is left out, so its slot looks
        // like that of an unknown group.
        if (it == j.seqs.end() || (it->second.marker < 0 && it->second.status < 0)) continue;
        uint8_t *e = r + seqdata::Entries + k * seqdata::EntrySize;
        e[seqdata::EntryValid] = uint8_t(entry_status(it->second));
        e[seqdata::EntryKind] = it->second.kind;
        if (it->second.marker >= 0) put_be32(e + seqdata::EntryMarker, uint32_t(it->second.marker));
    }
    // A volume without a pair comes in as -1 and gets no head. The upper bound is what the
    // one-byte group field can hold.
    if (own_ctg < 0 || own_ctg > 255) return;
    // Written before the group is looked up, so a pair in a group without sequence data still
    // reports its group number.
    r[seqdata::Ctg] = uint8_t(own_ctg);
    auto it = j.seqs.find(own_ctg);
    if (it == j.seqs.end()) return;
    const CtgSeq &s = it->second;
    r[seqdata::QValid] = uint8_t(head_status(s));
    if (s.qmarker >= 0) put_be32(r + seqdata::QMarker, uint32_t(s.qmarker));
    // The head goes into any chunk the host asks for, the fields after it just into the chunk of
    // the group: group 133 belongs to chunk 133 / 64 = 2.
    if (own_ctg / 64 != chunk) return;
    r[seqdata::Ifc] = s.ifc;
    put_be16(r + seqdata::OtPerSec, s.ot);
    r[seqdata::CtMin] = s.ct;
    r[seqdata::RtMin] = s.rt;
    r[seqdata::SfPercent] = s.sf;
}

// The volume's own group (by the header's LDEV, MU# and copy kind) gives
// the head (its group, status and Q-Marker) and the IFC fields; the
// entries are the chunk's groups.
bool op_getseqdata(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const int64_t now = c.clock.now_ms();
    // Every group of the array moves on, not only those of the chunk, so that replies for
    // different chunks agree on the time.
    for (auto &[id, s] : c.array.jnl.seqs)
        if (commit_progress(s, now)) c.changed = true;
    PairRef p = find_pair(c.model, c.array, req.ldev, req.mu, req.flags & 1);
    // Four consecutive operation codes ask for chunks 0 to 3, so the distance from the first code
    // is the chunk.
    encode_seq(c.array.jnl, req.opcode - OP_GETSEQDATA, p.pair ? p.pair->ctg : -1, rep.payload);
    return true;
}

// ---- SHOWPAIR (32): journal IDs, split time and marker, copy progress ----

// Percent copied of a COPY pair at 'now', as the half p reads it; a copy
// that is done turns both halves (p and 'other', when there is one) from COPY
// to PAIR (true when a half changed).
bool progress(Pair &p, Pair *other, PairInfo &i, int64_t now, int &rate) {
    bool changed = false;
    // A split that is due comes first, because the copy part below depends on the status it sets.
    if (i.split_due >= 0 && now >= i.split_due) {
        // The S-VOL half takes split_to. The P-VOL half takes split_pto when one is set and
        // otherwise split_to as well, so the two halves can end in different states.
        auto to = [&](const Pair &h) { return h.svol || i.split_pto < 0 ? i.split_to : i.split_pto; };
        p.status = to(p);
        if (other) other->status = to(*other);
        // Cleared so that the split happens once; left in place it would set the status again on
        // each later read.
        i.split_due = -1;
        i.split_pto = -1;
        changed = true;
    }
    // Without a copy time there is no simulated copy, and the rate stays at the caller's value.
    if (i.copy_ms <= 0) return changed;
    // The copy time starts at the first read that finds no starting point, and the change has to
    // be saved with the pair.
    if (i.copy_from < 0) {
        i.copy_from = now;
        changed = true;
    }
    // Outside COPY there is no progress to compute: PAIR reads as 100, another status as -1, which
    // the encoder leaves out of the reply.
    if (p.status != 1) {
        rate = p.status == 2 ? 100 : -1;
        return changed;
    }
    const int64_t done = now - i.copy_from;
    if (done >= i.copy_ms) {
        p.status = 2;
        // The other half follows only if it is still in COPY, so a state it has taken since is not
        // overwritten.
        if (other && other->status == 1) other->status = 2;
        rate = 100;
        return true;
    }
    // Rounded down, and below 100 because the finished case has returned: 1500 of 2000 ms gives
    // 75.
    rate = int(done * 100 / i.copy_ms);
    return changed;
}

void encode_pair_info(const Pair &p, const PairInfo *i, bool svol, int rate, uint8_t *r) {
    if (!i) return;
    // A 16-bit CTG ID is read from 254..255 only with a non-zero MWX attribute.
    if (i->mwx >= 0) r[showpair::MwxAttr] = uint8_t(i->mwx);
    // The status is written again only for a simulated copy, since progress() may have turned it
    // just now.
    if (i->copy_ms > 0) r[showpair::Status] = uint8_t(p.status);
    if (rate >= 0) r[showpair::CopyRate] = uint8_t(rate);
    // The two sides can use different journals, so the side asked decides which ID is reported; -1
    // leaves the field alone.
    const int jnl = svol ? i->sjnl : i->jnl;
    if (jnl >= 0) r[showpair::JnlId] = uint8_t(jnl);
    put_be32(r + showpair::SplitTime, i->split);
    // Cleared over its full length, then filled with at most one byte less, so no rest of an older
    // marker shows and a NUL ends the text.
    memset(r + showpair::SplitMarker, 0, showpair::SplitMarkerLen);
    memcpy(r + showpair::SplitMarker, i->marker.data(),
           i->marker.size() < showpair::SplitMarkerLen ? i->marker.size() : showpair::SplitMarkerLen - 1);
}

bool more_showpair(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    // When the reply names an LDEV of its own, the pair data must belong to that one and not to
    // the LDEV of the request.
    const int ldev = rep.ldev_echo >= 0 ? rep.ldev_echo : req.ldev;
    PairRef ref = find_pair(c.model, c.array, ldev, req.mu, req.flags & 1);
    if (!ref.pair) return true;   // a simplex volume
    Pair &p = *ref.pair;
    // Both halves share one record in the P-VOL's array. If that array is not in the model there
    // is none, and the reply gets nothing added.
    PairInfo *i = ref.parr ? pair_info_of(*ref.parr, p) : nullptr;
    int rate = -1;
    // Asking is what moves the copy on: the states advance when a host reads them, and the change
    // is flagged only when something moved.
    if (i && progress(p, other_half(c.model, p), *i, c.clock.now_ms(), rate)) c.changed = true;
    encode_pair_info(p, i, ref.svol, rate, rep.payload);
    return true;
}

// ---- GETLDEV (160): the NVMe identifier mark ----

bool more_getldev(Ctx &c, const DevBlock &, OpReply &rep, Refusal &) {
    // Works on the finished reply, so the mark is for the LDEV the reply describes; a reply
    // without an LDEV has nothing to mark.
    if (get_be16(rep.payload + getldev::LdevCount) == 0) return true;
    const int ldev = get_be16(rep.payload + getldev::Ldev);
    rep.payload[getldev::Nvme] = c.array.auth.nguid.count(ldev) ? 1 : 0;
    return true;
}

// ---- scenario lines ----

// "a,b,c" of numbers in [lo, hi], '-' for -1 where 'dash' allows it; "-"
// alone is the empty list.
bool number_list(const std::string &k, const std::string &v, long long lo, long long hi, bool dash,
                 std::vector<int> &out, std::string &why) {
    // Cleared first, so an option replaces the list instead of adding to it.
    out.clear();
    if (v == "-") return true;
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ',')) {
        long long x = 0;
        // The dash keeps the place of a missing entry: "3,-,5" gives 3, -1, 5, so the 5 stays at
        // index 2.
        if (dash && item == "-") x = -1;
        else if (!number(k, item, lo, hi, x, why)) return false;
        out.push_back(int(x));
    }
    return true;
}

// The counterpart of number_list: -1 becomes a dash and an empty list a lone dash, so a saved list
// reads back.
std::string list_text(const std::vector<int> &v) {
    if (v.empty()) return "-";
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + (x < 0 ? std::string("-") : std::to_string(x));
    return s;
}

bool journal_option(Journal &j, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    // The pattern of these option parsers: the assignment stands behind &&, so it runs only for a
    // valid number, and the comma makes the whole expression true.
    if (k == "reported") return number(k, v, 0, 1, x, why) && ((j.reported = x != 0), true);
    if (k == "mus") return number_list(k, v, 0, 255, true, j.mus, why);
    // Setting the volumes also sets num and ldev. A num= or ldev= later on the same line still
    // wins, an earlier one is replaced.
    if (k == "vols") return number_list(k, v, 0, 0xFFFF, false, j.vols, why) && (sync_journal(j), true);
    if (k == "rcmd") {
        // <kind>[:<n>]
        const size_t colon = v.find(':');
        long long n = 0;
        // Without a colon substr takes the whole text and n stays 0. Both numbers are checked
        // before either is stored.
        if (!number(k, v.substr(0, colon), 0, 255, x, why)) return false;
        if (colon != std::string::npos && !number(k, v.substr(colon + 1), 0, 0xFFFF, n, why)) return false;
        j.rcmd_kind = uint8_t(x);
        j.rcmd = uint16_t(n);
        return true;
    }
    // The plain number options: each row gives the upper bound and the function that stores the
    // value. The bound must fit the type in the cast, or a value that was accepted would be cut.
    struct {
        const char *key;
        long long hi;
        void (*set)(Journal &, long long);
    } static const fields[] = {
        {"status", 255, [](Journal &j, long long x) { j.status = uint8_t(x); }},
        {"ap", 255, [](Journal &j, long long x) { j.ap = uint8_t(x); }},
        {"ctg", 255, [](Journal &j, long long x) { j.ctg = uint8_t(x); }},
        {"usage", 255, [](Journal &j, long long x) { j.usage = uint8_t(x); }},
        {"num", 255, [](Journal &j, long long x) { j.num = uint8_t(x); }},
        {"dow", 0xFFFF, [](Journal &j, long long x) { j.dow = uint16_t(x); }},
        {"pbw", 0xFFFF, [](Journal &j, long long x) { j.pbw = uint16_t(x); }},
        {"apw", 0xFFFF, [](Journal &j, long long x) { j.apw = uint16_t(x); }},
        {"ldev", 0xFFFF, [](Journal &j, long long x) { j.ldev = uint16_t(x); }},
        {"qmarker", 0xFFFFFFFFLL, [](Journal &j, long long x) { j.qmarker = uint32_t(x); }},
        {"qcnt", 0xFFFFFFFFLL, [](Journal &j, long long x) { j.qcnt = uint32_t(x); }},
        {"dsz", 0xFFFFFFFFFFFFLL, [](Journal &j, long long x) { j.dsz = uint64_t(x); }},
        {"mp", 255, [](Journal &j, long long x) { j.mp = uint8_t(x); }},
        {"type", 255, [](Journal &j, long long x) { j.type = uint8_t(x); }},
        {"ttype", 255, [](Journal &j, long long x) { j.ttype = uint8_t(x); }},
        {"mode", 255, [](Journal &j, long long x) { j.mode = uint8_t(x); }},
        {"if", 255, [](Journal &j, long long x) { j.ifc = uint8_t(x); }},
        {"dm", 255, [](Journal &j, long long x) { j.dm = uint8_t(x); }},
        {"cr", 255, [](Journal &j, long long x) { j.cr = uint8_t(x); }},
        {"t", 255, [](Journal &j, long long x) { j.t = uint8_t(x); }},
        {"cs", 0xFFFF, [](Journal &j, long long x) { j.cs = uint16_t(x); }},
    };
    for (auto &f : fields)
        if (k == f.key) return number(k, v, 0, f.hi, x, why) && (f.set(j, x), true);
    why = "bad option " + k;
    return false;
}

bool pool_option(Pool &p, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    // The name has two spellings, plain text and hex, which share one reader and one length limit.
    if (k == "name" || k == "namehex") return read_text_opt(k, v, "name", p.name, poolinfo::NameLen);
    if (k == "ftier") return number(k, v, 0, 255, x, why) && ((p.ftier = uint8_t(x)), true);
    // The count and first LDEV are derived here too, but the capacity is not: in a scenario it is
    // given with its own words.
    if (k == "vols") return number_list(k, v, 0, 0xFFFF, false, p.vols, why) && (sync_pool(p), true);
    if (k == "fmt4") return number_list(k, v, 0, 0xFFFF, false, p.fmt4_ldevs, why) && ((p.fmt4 = true), true);
    // Only digits may follow the b, so words such as "bm" fall through to the table below.
    if (k.size() > 1 && k[0] == 'b' && k.find_first_not_of("0123456789", 1) == std::string::npos) {
        // b<offset>=<hex>: reply bytes from the offset on, within the reply.
        std::vector<uint8_t> bytes;
        // The offset is taken from the option's own name. The check after it adds the number of
        // bytes, so the last one still lies in the reply.
        if (!number(k, k.substr(1), 0, (long long)kPayload - 1, x, why)) return false;
        if (!hexbytes(v, bytes) || bytes.empty() || size_t(x) + bytes.size() > kPayload)
            return (why = k + ": hex bytes within the reply"), false;
        // Bytes given again for the same offset replace the earlier ones.
        p.raw[int(x)] = bytes;
        return true;
    }
    const std::string key = k == "ext" ? "snap" : k;   // byte 36 by its other word
    const PoolField *f = pool_field(key);
    if (!f) {
        why = "bad option " + k;
        return false;
    }
    // The largest number that fits the field: 255 for one byte, 65535 for two, 4294967295 for
    // four, with six bytes written out. This is why put_width can narrow the value without losing
    // bits.
    const long long hi = f->width == 6 ? 0xFFFFFFFFFFFFLL : (1LL << (8 * f->width)) - 1;
    return number(k, v, 0, hi, x, why) && ((p.v[key] = uint64_t(x)), true);
}

bool seq_option(CtgSeq &s, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "qmarker" || k == "marker") {
        // One branch for both markers: f refers to the one named. "none" is stored as -1, which
        // the encoder and commit_progress read as "no marker".
        int64_t &f = k == "qmarker" ? s.qmarker : s.marker;
        if (v == "none") return (f = -1), true;
        return number(k, v, 0, 0xFFFFFFFFLL, x, why) && ((f = x), true);
    }
    // The words stand for the byte in the reply, and write_lines turns it back: 0 is none, 0x80
    // on, another value off.
    if (k == "ifc") {
        if (v == "none") s.ifc = 0;
        else if (v == "on") s.ifc = 0x80;
        else if (v == "off") s.ifc = 0xC0;
        else return (why = "ifc is on, off or none"), false;
        return true;
    }
    // With -1 the status is derived from the markers again.
    if (k == "status") return number(k, v, -1, 255, x, why) && ((s.status = int(x)), true);
    if (k == "inc") return number(k, v, 0, 255, x, why) && ((s.kind = uint8_t(x)), true);
    if (k == "commit") {
        // A rate of 0 is what commit_progress takes as halted; the markers keep their values.
        if (v == "stop") return (s.commit_ms = 0), true;
        return number(k, v, 0, 1LL << 40, x, why) && ((s.commit_ms = x), true);
    }
    // With -1 the first read of the group sets the starting time.
    if (k == "from") return number(k, v, -1, 1LL << 52, x, why) && ((s.commit_from = x), true);
    if (k == "ot") return number(k, v, 0, 0xFFFF, x, why) && ((s.ot = uint16_t(x)), true);
    if (k == "ct") return number(k, v, 0, 255, x, why) && ((s.ct = uint8_t(x)), true);
    if (k == "rt") return number(k, v, 0, 255, x, why) && ((s.rt = uint8_t(x)), true);
    if (k == "sf") return number(k, v, 0, 255, x, why) && ((s.sf = uint8_t(x)), true);
    why = "bad option " + k;
    return false;
}

bool plain_marker(const std::string &v) {
    // Read as unsigned, so bytes of 0x80 and above are rejected as larger than '~'; as signed
    // characters they could be negative. An empty text passes.
    for (unsigned char ch : v)
        if (ch <= ' ' || ch > '~') return false;
    return true;
}

bool info_option(PairInfo &i, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "mu") return number(k, v, 0, 63, x, why) && ((i.mu = int(x)), true);
    if (k == "kind") {
        // The kind is a part of what identifies the record, together with the LDEV and the MU
        // number.
        if (v != "rc" && v != "lc") return (why = "kind is rc or lc"), false;
        i.local = v == "lc";
        return true;
    }
    if (k == "jnl" || k == "sjnl") return number(k, v, -1, 255, x, why) && (((k == "jnl" ? i.jnl : i.sjnl) = int(x)), true);
    if (k == "mwx") return number(k, v, -1, 255, x, why) && ((i.mwx = int(x)), true);
    if (k == "split") return number(k, v, 0, 0xFFFFFFFFLL, x, why) && ((i.split = uint32_t(x)), true);
    if (k == "marker") {
        // Printable characters without blanks, at most 31 (the reply keeps a NUL).
        if (v.size() >= showpair::SplitMarkerLen) return (why = "marker: at most 31 characters"), false;
        if (!plain_marker(v)) return (why = "marker: printable characters without blanks"), false;
        // A lone dash means no marker, so a marker that really is "-" has to be given as hex;
        // write_info does this.
        i.marker = v == "-" ? "" : v;
        return true;
    }
    if (k == "markerhex") {
        // Any bytes but NUL, as a host's Split-Marker may hold them.
        std::vector<uint8_t> b;
        // The NUL is ruled out because the reply ends the marker with one, and what came after it
        // would be lost to a reader.
        if (!hexbytes(v, b) || b.size() >= showpair::SplitMarkerLen || memchr(b.data(), 0, b.size()))
            return (why = "markerhex: at most 31 bytes in hex, none 0"), false;
        i.marker.assign(b.begin(), b.end());
        return true;
    }
    // The copy time and its start are separate options. Without a start the first read of the pair
    // sets it.
    if (k == "copy") return number(k, v, 0, 1LL << 40, x, why) && ((i.copy_ms = x), true);
    if (k == "from") return number(k, v, -1, 1LL << 52, x, why) && ((i.copy_from = x), true);
    why = "bad option " + k;
    return false;
}

// "<word> <id> key=value..." lines over a map of records by ID.
template <class T, class F>
bool id_line(std::map<int, T> &m, const Words &w, long long hi, const char *usage, F opt, std::string &why) {
    // The options are applied to a copy, which goes back into the map after the last one is
    // accepted, so a line with a bad option changes nothing.
    long long id;
    if (w.size() < 2 || !num(w[1], id) || id < 0 || id > hi) {
        why = usage;
        return false;
    }
    // An existing record is the starting point, so options not named keep their values; a new ID
    // starts from the defaults.
    T rec = m.count(int(id)) ? m[int(id)] : T{};
    for (size_t k = 2; k < w.size(); ++k) {
        std::string key, v;
        if (!split_kv(w[k], key, v)) return (why = "option without value: " + w[k]), false;
        if (!opt(rec, key, v, why)) return false;
    }
    m[int(id)] = rec;
    return true;
}

bool line_journal(Array &a, const Words &w, std::string &why) {
    return id_line(a.jnl.journals, w, 0xFFFF, "journal <id> [options]", journal_option, why);
}
bool line_pool(Array &a, const Words &w, std::string &why) {
    return id_line(a.jnl.pools, w, 0xFFFF, "pool <id> [options]", pool_option, why);
}
// "tier <pool> <sel> [options]", "tierent <pool> <sel> <t> [options]":
// the tiering data of a pool's selector and its tiers.
bool tier_option(Tiering &t, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    // The rows whose lower bound is -1 hold values that the encoder can derive or leave out; -1
    // brings that back.
    struct {
        const char *key;
        long long lo, hi;
        void (*set)(Tiering &, long long);
    } static const fields[] = {
        {"mode", 0, 255, [](Tiering &t, long long x) { t.mode = uint8_t(x); }},
        {"dat", 0, 255, [](Tiering &t, long long x) { t.dat = uint8_t(x); }},
        {"sts", 0, 255, [](Tiering &t, long long x) { t.sts = uint8_t(x); }},
        {"r", 0, 255, [](Tiering &t, long long x) { t.r = uint8_t(x); }},
        {"mm", 0, 0xFFFF, [](Tiering &t, long long x) { t.mm = uint16_t(x); }},
        {"mcset", 0, 255, [](Tiering &t, long long x) { t.mcset = uint8_t(x); }},
        {"mc", 0, 255, [](Tiering &t, long long x) { t.mc = uint8_t(x); }},
        {"last", -1, 255, [](Tiering &t, long long x) { t.last = int(x); }},
        {"rprefix", -1, 255, [](Tiering &t, long long x) { t.rprefix = int(x); }},
        {"fmt2", 0, 255, [](Tiering &t, long long x) { t.fmt2 = uint8_t(x); }},
        {"tiers", -1, 0xFFFF, [](Tiering &t, long long x) { t.tiers = int(x); }},
        {"pages", -1, 255, [](Tiering &t, long long x) { t.pages = int(x); }},
    };
    for (auto &f : fields)
        if (k == f.key) return number(k, v, f.lo, f.hi, x, why) && (f.set(t, x), true);
    why = "bad option " + k;
    return false;
}

bool tierent_option(TierEntry &e, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "lower" || k == "delta")
        return number(k, v, 0, 0xFFFFFFFFLL, x, why) && (((k == "lower" ? e.lower : e.delta) = uint32_t(x)), true);
    // The totals go up to the signed 64-bit maximum, the largest the parser's number type holds,
    // although the fields are unsigned.
    if (k == "tu" || k == "tt") return number(k, v, 0, INT64_MAX, x, why) && (((k == "tu" ? e.tu : e.tt) = uint64_t(x)), true);
    if (k == "t" || k == "p" || k == "b")
        return number(k, v, 0, 255, x, why) && (((k == "t" ? e.t : k == "p" ? e.p : e.b) = uint8_t(x)), true);
    why = "bad option " + k;
    return false;
}

template <class T, class F>
bool options(T &rec, const Words &w, size_t first, F opt, std::string &why) {
    // As in id_line, but for lines with more than one ID in front of the options: 'first' is the
    // index of the first option. The callers hand in a copy, as a failure can leave it partly
    // changed.
    for (size_t k = first; k < w.size(); ++k) {
        std::string key, v;
        if (!split_kv(w[k], key, v)) return (why = "option without value: " + w[k]), false;
        if (!opt(rec, key, v, why)) return false;
    }
    return true;
}

Pool *pool_of_line(Array &a, const Words &w, const char *usage, std::string &why) {
    long long id;
    if (w.size() < 2 || !num(w[1], id) || id < 0 || id > 0xFFFF) return (why = usage), nullptr;
    // These lines add to a pool and do not create one, so the pool line has to come first;
    // write_lines keeps that order.
    auto it = a.jnl.pools.find(int(id));
    if (it == a.jnl.pools.end()) return (why = "no pool " + w[1]), nullptr;
    return &it->second;
}

bool line_tier(Array &a, const Words &w, std::string &why) {
    static const char usage[] = "tier <pool> <selector 0..255> [mode= dat= sts= r= mm= mcset= mc= last= rprefix= fmt2= tiers= pages=]";
    Pool *p = pool_of_line(a, w, usage, why);
    long long sel;
    if (!p) return false;
    if (w.size() < 3 || !num(w[2], sel) || sel < 0 || sel > 255) return (why = usage), false;
    // Taken as a copy and stored after the options are accepted. The entries of the selector are
    // part of it and stay.
    Tiering t = p->tiers.count(int(sel)) ? p->tiers[int(sel)] : Tiering{};
    if (!options(t, w, 3, tier_option, why)) return false;
    p->tiers[int(sel)] = t;
    return true;
}

bool line_tierent(Array &a, const Words &w, std::string &why) {
    static const char usage[] = "tierent <pool> <selector> <tier 1..> [lower= delta= tu= tt= t= p= b=]";
    Pool *p = pool_of_line(a, w, usage, why);
    long long sel, t;
    if (!p) return false;
    if (w.size() < 4 || !num(w[2], sel) || !num(w[3], t) || t < 1 || t > 0xFFFF) return (why = usage), false;
    // The selector needs its tier line first, so an entry cannot bring a selector into being by
    // itself.
    auto it = p->tiers.find(int(sel));
    if (it == p->tiers.end()) return (why = "no tier line for selector " + w[2]), false;
    TierEntry e = it->second.ents.count(int(t)) ? it->second.ents[int(t)] : TierEntry{};
    if (!options(e, w, 4, tierent_option, why)) return false;
    // Stored under the tier number. The reply of format 1 shows the first EntriesMost numbers,
    // higher ones need the paged records.
    it->second.ents[int(t)] = e;
    return true;
}

bool poolgrp_option(PoolGroup &g, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "avail" || k == "total") return number(k, v, 0, INT64_MAX, x, why) && (((k == "avail" ? g.avail : g.total) = uint64_t(x)), true);
    // Points f at the byte the word names, so the number is checked and stored in one place; null
    // is an unknown word.
    uint8_t *f = k == "v" ? &g.v : k == "e" ? &g.e : k == "tno" ? &g.tno : k == "auto" ? &g.autoadd : nullptr;
    if (!f) return (why = "bad option " + k), false;
    return number(k, v, 0, 255, x, why) && ((*f = uint8_t(x)), true);
}

// "poolgrp <pool> pgrp|egrp <g>-<s> [options]": a group of a pool (added, or
// changed when the pool has it).
bool line_poolgrp(Array &a, const Words &w, std::string &why) {
    static const char usage[] = "poolgrp <pool> pgrp|egrp <g>-<s> [v= e= tno= avail= total= auto=]";
    Pool *p = pool_of_line(a, w, usage, why);
    if (!p) return false;
    PoolGroup g;
    if (w.size() < 4 || (w[2] != "pgrp" && w[2] != "egrp") || !lw::group_no(w[3], g.gno, g.sgno)) return (why = usage), false;
    g.external = w[2] == "egrp";
    // A group is recognised by its kind and numbers, so a second line for it changes the record
    // instead of adding another.
    auto it = std::find_if(p->groups.begin(), p->groups.end(), [&](const PoolGroup &x) { return same_group(x, g); });
    // The old record is the base, so values the line does not name stay; it is written back only
    // when the options are good.
    if (it != p->groups.end()) g = *it;
    if (!options(g, w, 4, poolgrp_option, why)) return false;
    if (it != p->groups.end()) *it = g;
    else p->groups.push_back(g);
    return true;
}

bool line_ctgseq(Array &a, const Words &w, std::string &why) {
    return id_line(a.jnl.seqs, w, 255, "ctgseq <ctg 0..255> [options]", seq_option, why);
}

// "pairinfo <pldev> [mu=] [kind=] options": replaces the options named of
// the pair's record (created when it has none).
bool set_info(Array &a, const Words &w, size_t first, std::string &why) {
    long long l;
    if (w.size() <= first || !num(w[first], l) || l < 0 || l > 0xFFFF) {
        why = "pairinfo <pldev> [mu=<n>] [kind=rc|lc] [jnl=] [sjnl=] [mwx=] [split=] [marker=] [copy=<ms>] [from=<ms>]";
        return false;
    }
    // Starts with the default MU number and kind. These two options choose the record and are
    // applied first, wherever they stand in the line.
    PairInfo key;
    key.pldev = int(l);
    // The other options wait here until the record is known, since they have to be applied to its
    // values and not to the defaults.
    std::vector<std::pair<std::string, std::string>> rest;
    for (size_t k = first + 1; k < w.size(); ++k) {
        std::string name, v;
        if (!split_kv(w[k], name, v)) return (why = "option without value: " + w[k]), false;
        if (name == "mu" || name == "kind") {
            if (!info_option(key, name, v, why)) return false;
        } else {
            rest.emplace_back(name, v);
        }
    }
    PairInfo *rec = nullptr;
    for (auto &i : a.jnl.info)
        if (i.pldev == key.pldev && i.mu == key.mu && i.local == key.local) rec = &i;
    // Changed as a copy, so a bad option leaves the stored record as it was.
    PairInfo changed = rec ? *rec : key;
    for (auto &[name, v] : rest)
        if (!info_option(changed, name, v, why)) return false;
    if (rec) *rec = changed;
    else a.jnl.info.push_back(changed);
    return true;
}

bool line_pairinfo(Array &a, const Words &w, std::string &why) { return set_info(a, w, 1, why); }

// The words of a journal's option record and volumes that differ from
// their defaults.
std::string option_words(const Journal &j) {
    std::string w;
    const struct {
        const char *key;
        int v;
    } bytes[] = {{"mp", j.mp}, {"type", j.type}, {"ttype", j.ttype}, {"mode", j.mode}, {"if", j.ifc},
                 {"dm", j.dm}, {"cr", j.cr},     {"t", j.t},         {"cs", j.cs}};
    // A value of 0 is left out and comes back as the default when the line is read; this holds as
    // long as the defaults of these fields are 0.
    for (auto &b : bytes)
        if (b.v) w += " " + std::string(b.key) + "=" + std::to_string(b.v);
    if (j.rcmd_kind || j.rcmd) w += " rcmd=" + std::to_string(j.rcmd_kind) + ":" + std::to_string(j.rcmd);
    if (!j.mus.empty()) w += " mus=" + list_text(j.mus);
    // Written after num and ldev, so on reading the volume list has the last word on both.
    if (!j.vols.empty()) w += " vols=" + list_text(j.vols);
    return w;
}

void write_lines(const Array &a, std::ostream &o) {
    // The one-byte fields are cast to int, because the stream would print them as characters.
    for (auto &[id, j] : a.jnl.journals)
        o << "journal " << id << " reported=" << int(j.reported) << " status=" << int(j.status) << " ap=" << int(j.ap)
          << " ctg=" << int(j.ctg) << " usage=" << int(j.usage) << " num=" << int(j.num) << " dow=" << j.dow
          << " pbw=" << j.pbw << " apw=" << j.apw << " ldev=" << j.ldev << " qmarker=" << j.qmarker
          << " qcnt=" << j.qcnt << " dsz=" << j.dsz << option_words(j) << "\n";
    for (auto &[id, p] : a.jnl.pools) {
        o << "pool " << id;
        // The words come in the order of the table, and a value the pool does not hold is left
        // out.
        for (auto &f : kPoolFields)
            if (auto it = p.v.find(f.key); it != p.v.end() && !(it->second == 1 && is_snap_byte(f.key)))
                o << " " << f.key << "=" << it->second;   // the snapshot-support bytes only when not 1
        if (!p.name.empty()) o << " " << text_opt("name", p.name);
        if (p.ftier) o << " ftier=" << int(p.ftier);
        if (!p.vols.empty()) o << " vols=" << list_text(p.vols);
        if (p.fmt4) o << " fmt4=" << list_text(p.fmt4_ldevs);
        for (auto &[off, bytes] : p.raw) o << " b" << off << "=" << to_hex(bytes.data(), bytes.size());
        o << "\n";
    }
    // A second pass, after every pool line is out, because reading a tier or group line needs its
    // pool. For the same reason each tier line stands before its entries.
    for (auto &[id, p] : a.jnl.pools) {
        for (auto &[sel, t] : p.tiers) {
            o << "tier " << id << " " << sel << " mode=" << int(t.mode) << " dat=" << int(t.dat) << " sts=" << int(t.sts)
              << " r=" << int(t.r) << " mm=" << t.mm << " mcset=" << int(t.mcset) << " mc=" << int(t.mc)
              << " last=" << t.last << " rprefix=" << t.rprefix << " fmt2=" << int(t.fmt2) << " tiers=" << t.tiers
              << " pages=" << t.pages << "\n";
            for (auto &[k, e] : t.ents)
                o << "tierent " << id << " " << sel << " " << k << " lower=" << e.lower << " delta=" << e.delta
                  << " tu=" << e.tu << " tt=" << e.tt << " t=" << int(e.t) << " p=" << int(e.p) << " b=" << int(e.b)
                  << "\n";
        }
        for (auto &g : p.groups)
            o << "poolgrp " << id << (g.external ? " egrp " : " pgrp ") << lw::group_text(g.gno, g.sgno)
              << " v=" << int(g.v) << " e=" << int(g.e) << " tno=" << int(g.tno) << " avail=" << g.avail
              << " total=" << g.total << " auto=" << int(g.autoadd) << "\n";
    }
    for (auto &[id, s] : a.jnl.seqs) {
        // Both markers are written even when missing, as "none", the word seq_option reads back as
        // -1.
        o << "ctgseq " << id << " qmarker=";
        if (s.qmarker < 0) o << "none";
        else o << s.qmarker;
        o << " marker=";
        if (s.marker < 0) o << "none";
        else o << s.marker;
        o << " ifc=" << (s.ifc == 0 ? "none" : s.ifc == 0x80 ? "on" : "off") << " ot=" << s.ot << " ct=" << int(s.ct)
          << " rt=" << int(s.rt) << " sf=" << int(s.sf);
        if (s.status >= 0) o << " status=" << s.status;
        if (s.kind) o << " inc=" << int(s.kind);
        // The rate goes out with its starting time, so a loaded state continues in the middle of a
        // step instead of starting it again.
        if (s.commit_ms > 0) o << " commit=" << s.commit_ms << " from=" << s.commit_from;
        o << "\n";
    }
}

void write_info(const Array &a, std::ostream &o) {
    write_lines(a, o);
    // The marker has three spellings: a dash when empty, plain text when it can stand in a line as
    // one word, and hex for the rest, including a marker that is itself "-".
    for (auto &i : a.jnl.info)
        o << "pairinfo " << i.pldev << " mu=" << i.mu << " kind=" << (i.local ? "lc" : "rc") << " jnl=" << i.jnl
          << " sjnl=" << i.sjnl << " mwx=" << i.mwx << " split=" << i.split
          << (i.marker.empty()           ? std::string(" marker=-")
              : plain_marker(i.marker) && i.marker != "-" ? " marker=" + i.marker
                                                          : " markerhex=" + to_hex(reinterpret_cast<const uint8_t *>(i.marker.data()), i.marker.size()))
          << " copy=" << i.copy_ms << " from=" << i.copy_from << "\n";
}

// ---- control commands ----

// "jnl <serial> journal|pool|ctgseq|ctqm|pairinfo <words of the line>":
// changes one record as its scenario line would while the hosts run;
// "pairinfo ... copy=<ms>" starts the copy at the simulated time now.
void ctl_jnl(CtlCtx &c) {
    const std::string usage = "usage: jnl <serial> journal|pool|tier|tierent|poolgrp|ctgseq|ctqm|pairinfo <id> [options]";
    Array *a = ctl_array(c, 4, usage);
    if (!a) return;
    // Drops the command and the serial, so what is left has the shape of a scenario line and goes
    // through the same parsers: line[0] is its word, line[1] the ID.
    Words line(c.w.begin() + 2, c.w.end());
    const std::string &what = line[0];
    if (what == "journal") return ctl_apply_line(c, *a, line, line_journal);
    if (what == "pool") return ctl_apply_line(c, *a, line, line_pool);
    if (what == "ctgseq") {
        // A commit rate given here starts at the simulated time now.
        ctl_start_now(c, line, "commit", "from");
        return ctl_apply_line(c, *a, line, line_ctgseq);
    }
    if (what == "ctqm") {
        // This line's parser is not called directly but looked up by name among the registered
        // lines; if none is registered the command answers with its usage.
        const LineDef *d = registry().line("ctqm");
        if (!d) return c.err(usage);
        return ctl_apply_line(c, *a, line, d->parse);
    }
    if (what == "tier") return ctl_apply_line(c, *a, line, line_tier);
    if (what == "tierent") return ctl_apply_line(c, *a, line, line_tierent);
    if (what == "poolgrp") return ctl_apply_line(c, *a, line, line_poolgrp);
    if (what != "pairinfo") return c.err(usage);
    // When a copy time is given here, its start is the simulated time now; a scenario line leaves
    // the start to the first read or to from=.
    ctl_start_now(c, line, "copy", "from");
    ctl_apply_line(c, *a, line, line_pairinfo);
}

// "poolbypg-more <serial> <pool> <k>": the group read of the pool asks for
// k pages past those its first reply announces (0 none).
void ctl_poolbypg_more(CtlCtx &c) {
    const std::string usage = "usage: poolbypg-more <serial> <pool> <pages>";
    Array *a = ctl_array(c, 4, usage);
    if (!a) return;
    long long id, k;
    if (!num(c.w[2], id) || id < 0 || id > 0xFFFF || !num(c.w[3], k) || k < 0 || k > 0xFFFF) return c.err(usage);
    // Replaces an earlier number. The pool need not exist, and the value is used when its groups
    // are read.
    a->jnl.poolbypg_more[int(id)] = int(k);
    c.ok();
}

}  // namespace

void register_journals(Registry &r) {
    // The four GETSEQDATA codes share one handler, which derives the chunk from the code, so they
    // have to stay consecutive.
    r.ops({
        {OP_GETSEQDATA, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETSEQDATA + 1, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETSEQDATA + 2, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETSEQDATA_LAST, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETJNLGINFO, "GETJNLGINFO", HdrForm::Param01, op_getjnlginfo, nullptr},
        {OP_GETPOOLINFO, "GETPOOLINFO", HdrForm::Param01, op_getpoolinfo, nullptr},
    });
    // These two add to replies whose main part is not built here, so they read the pair or LDEV
    // from what the reply already holds where it names one.
    r.extend(32, more_showpair, nullptr);
    r.extend(160, more_getldev, nullptr);
    // A read handler stands in the first place and a write handler in the second; subcode
    // poolpg::Sub appears under both operations, once for each direction.
    r.subcodes({{OP_SET_CLI_PARAM, jnlset::Sub, "SET_JNLINFO", nullptr, jnlinfo_write},
                {OP_SET_CLI_PARAM, poolset::Sub, "SET_POOLINFO", nullptr, poolinfo_write},
                {OP_SET_CLI_PARAM, poolpg::Sub, "SET_POOLBYPGINFO", nullptr, poolbypg_write},
                {OP_GET_CLI_PARAM, poolpg::Sub, "POOLBYPG", poolbypg_read, nullptr}});
    // The words accepted here are the ones write_info puts out, through write_lines and its own
    // loop. A new line needs both a parser in this list and output there, or it is lost on a save.
    r.scenario_lines({{"journal", line_journal},
                      {"pool", line_pool},
                      {"tier", line_tier},
                      {"tierent", line_tierent},
                      {"poolgrp", line_poolgrp},
                      {"ctgseq", line_ctgseq},
                      {"pairinfo", line_pairinfo}},
                     write_info);
    r.controls({{"jnl", ctl_jnl}, {"poolbypg-more", ctl_poolbypg_more}});
}

}  // namespace sim
