// Journals, pools and consistency groups of the simulated arrays
// (model_jnl.h): GETJNLGINFO (128), GETPOOLINFO (129, formats 2, 0 and 1), GETSEQDATA
// (34..37) with the commit progress of the consistency groups, and what the journal and
// split-marker views read of a pair: its journal IDs, split time and marker,
// the copy progress that advances with the simulated clock, and the NVMe
// identifier mark of GETLDEV.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "blocks.h"
#include "cfgutil.h"
#include "access/opcodes.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;
using bo::put_be32;

namespace {

// A number option within [lo, hi]; false with 'why' when it is not one.
bool number(const std::string &k, const std::string &v, long long lo, long long hi, long long &x, std::string &why) {
    if (!num(v, x) || x < lo || x > hi) {
        why = "bad value of " + k;
        return false;
    }
    return true;
}

// ---- the pair of a volume (as the SHOWPAIR reply reads it) ----

struct PairRef {
    Pair *pair = nullptr;     // this array's half
    Array *parr = nullptr;    // the P-VOL's array, which keeps the pair's information (null: not modelled)
    bool svol = false;
};

PairRef find_pair(Model &m, Array &a, int ldev, int mu, bool local) {
    Pair *h = pair_half(a, ldev, mu, local);
    if (!h) return {};
    return {h, h->svol ? m.find(h->pserial) : &a, h->svol};
}

PairInfo *info_of(Array &parr, const Pair &p) {
    for (auto &i : parr.jnl.info)
        if (i.pldev == p.pldev && i.mu == p.mu && i.local == p.local) return &i;
    return nullptr;
}

// ---- GETJNLGINFO (128): the journal named by the header's LDEV field ----

void encode_journal(const Journal *j, uint8_t *r) {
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
    put_be16(r + jnlinfo::Ldev, j->ldev);
}

bool op_getjnlginfo(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    auto it = c.array.jnl.journals.find(req.ldev);
    encode_journal(it == c.array.jnl.journals.end() ? nullptr : &it->second, rep.payload);
    return true;
}

// ---- GETPOOLINFO (129): the pool named by the header's LDEV field ----

// The pool line's words: where each field sits in the reply and its width.
struct PoolField {
    const char *key;
    size_t off;
    int width;   // bytes: 1, 2, 4 or 6
};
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

const PoolField *pool_field(const std::string &k) {
    for (auto &f : kPoolFields)
        if (k == f.key) return &f;
    return nullptr;
}

void put_width(uint8_t *p, int width, uint64_t x) {
    switch (width) {
    case 1: *p = uint8_t(x); break;
    case 2: put_be16(p, uint32_t(x)); break;
    case 4: put_be32(p, uint32_t(x)); break;
    default: bo::put_be48(p, x); break;
    }
}

void encode_pool(const Pool &p, uint8_t *r) {
    for (auto &[k, x] : p.v)
        if (const PoolField *f = pool_field(k)) put_width(r + f->off, f->width, x);
    memcpy(r + poolinfo::Name, p.name.data(), std::min(p.name.size(), poolinfo::NameLen));
}

// Formats 2 (the pair library's) and 0 answer the pool's state, format 1 its
// tiering data; an unknown pool or another format answers zeros.
bool op_getpoolinfo(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const bool param = req.kind == HeaderKind::Parameter;
    const int f0 = param ? req.hdr[poolinfo::HdrFormatLow] : 0, f1 = param ? req.hdr[poolinfo::HdrFormatHigh] : 1;
    auto it = c.array.jnl.pools.find(req.ldev);
    if (it == c.array.jnl.pools.end()) return true;
    if (f0 == 0 && (f1 == 1 || f1 == 0)) encode_pool(it->second, rep.payload);
    else if (f0 == 1 && f1 == 0) rep.payload[poolinfo::TierMode] = it->second.ftier;
    return true;
}

// ---- GETSEQDATA (34..37): the chunk of 64 consistency groups ----

// The committed marker of a group moves on towards its Q-Marker, one every
// commit_ms of simulated time (across the wrap of the 32-bit numbers);
// true when it moved.
bool commit_progress(CtgSeq &s, int64_t now) {
    if (s.commit_ms <= 0 || s.qmarker < 0 || s.marker < 0) return false;
    if (s.commit_from < 0 || now < s.commit_from) {
        s.commit_from = now;
        return true;
    }
    const int64_t steps = (now - s.commit_from) / s.commit_ms;
    if (steps <= 0) return false;
    s.commit_from += steps * s.commit_ms;
    const uint32_t behind = uint32_t(s.qmarker) - uint32_t(s.marker);
    const uint32_t go = behind >= 0x80000000u ? 0 : uint32_t(steps < int64_t(behind) ? steps : behind);
    s.marker = uint32_t(uint32_t(s.marker) + go);
    return true;
}

int head_status(const CtgSeq &s) { return s.status >= 0 ? s.status : s.qmarker >= 0 ? 1 : 0; }
int entry_status(const CtgSeq &s) { return s.status >= 0 ? s.status : s.marker >= 0 ? 1 : 0; }

void encode_seq(const JnlArray &j, int chunk, int own_ctg, uint8_t *r) {
    for (size_t k = 0; k < seqdata::EntryCount; ++k) {
        auto it = j.seqs.find(chunk * 64 + int(k));
        if (it == j.seqs.end() || (it->second.marker < 0 && it->second.status < 0)) continue;
        uint8_t *e = r + seqdata::Entries + k * seqdata::EntrySize;
        e[seqdata::EntryValid] = uint8_t(entry_status(it->second));
        e[seqdata::EntryKind] = it->second.kind;
        if (it->second.marker >= 0) put_be32(e + seqdata::EntryMarker, uint32_t(it->second.marker));
    }
    if (own_ctg < 0 || own_ctg > 255) return;
    r[seqdata::Ctg] = uint8_t(own_ctg);
    auto it = j.seqs.find(own_ctg);
    if (it == j.seqs.end()) return;
    const CtgSeq &s = it->second;
    r[seqdata::QValid] = uint8_t(head_status(s));
    if (s.qmarker >= 0) put_be32(r + seqdata::QMarker, uint32_t(s.qmarker));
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
    for (auto &[id, s] : c.array.jnl.seqs)
        if (commit_progress(s, now)) c.changed = true;
    PairRef p = find_pair(c.model, c.array, req.ldev, req.mu, req.flags & 1);
    encode_seq(c.array.jnl, req.opcode - seqdata::FirstOpcode, p.pair ? p.pair->ctg : -1, rep.payload);
    return true;
}

// ---- SHOWPAIR (32): journal IDs, split time and marker, copy progress ----

// Percent copied of a COPY pair at 'now', as the half p reads it; a copy
// that is done turns both halves (p and 'other', when there is one) from COPY
// to PAIR (true when a half changed).
bool progress(Pair &p, Pair *other, PairInfo &i, int64_t now, int &rate) {
    bool changed = false;
    if (i.split_due >= 0 && now >= i.split_due) {
        auto to = [&](const Pair &h) { return h.svol || i.split_pto < 0 ? i.split_to : i.split_pto; };
        p.status = to(p);
        if (other) other->status = to(*other);
        i.split_due = -1;
        i.split_pto = -1;
        changed = true;
    }
    if (i.copy_ms <= 0) return changed;
    if (i.copy_from < 0) {
        i.copy_from = now;
        changed = true;
    }
    if (p.status != 1) {
        rate = p.status == 2 ? 100 : -1;
        return changed;
    }
    const int64_t done = now - i.copy_from;
    if (done >= i.copy_ms) {
        p.status = 2;
        if (other && other->status == 1) other->status = 2;
        rate = 100;
        return true;
    }
    rate = int(done * 100 / i.copy_ms);
    return changed;
}

void encode_pair_info(const Pair &p, const PairInfo *i, bool svol, int rate, uint8_t *r) {
    if (!i) return;
    // A 16-bit CTG ID is read from 254..255 only with a non-zero MWX attribute.
    if (i->mwx >= 0) r[showpair::MwxAttr] = uint8_t(i->mwx);
    if (i->copy_ms > 0) r[showpair::Status] = uint8_t(p.status);
    if (rate >= 0) r[showpair::CopyRate] = uint8_t(rate);
    const int jnl = svol ? i->sjnl : i->jnl;
    if (jnl >= 0) r[showpair::JnlId] = uint8_t(jnl);
    put_be32(r + showpair::SplitTime, i->split);
    memset(r + showpair::SplitMarker, 0, showpair::SplitMarkerLen);
    memcpy(r + showpair::SplitMarker, i->marker.data(),
           i->marker.size() < showpair::SplitMarkerLen ? i->marker.size() : showpair::SplitMarkerLen - 1);
}

bool more_showpair(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const int ldev = rep.ldev_echo >= 0 ? rep.ldev_echo : req.ldev;
    PairRef ref = find_pair(c.model, c.array, ldev, req.mu, req.flags & 1);
    if (!ref.pair) return true;   // a simplex volume
    Pair &p = *ref.pair;
    PairInfo *i = ref.parr ? info_of(*ref.parr, p) : nullptr;
    int rate = -1;
    if (i && progress(p, other_half(c.model, p), *i, c.clock.now_ms(), rate)) c.changed = true;
    encode_pair_info(p, i, ref.svol, rate, rep.payload);
    return true;
}

// ---- GETLDEV (160): the NVMe identifier mark ----

bool more_getldev(Ctx &c, const DevBlock &, OpReply &rep, Refusal &) {
    if (get_be16(rep.payload + getldev::LdevCount) == 0) return true;
    const int ldev = get_be16(rep.payload + getldev::Ldev);
    rep.payload[getldev::Nvme] = c.array.auth.nguid.count(ldev) ? 1 : 0;
    return true;
}

// ---- scenario lines ----

bool journal_option(Journal &j, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "reported") return number(k, v, 0, 1, x, why) && ((j.reported = x != 0), true);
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
    };
    for (auto &f : fields)
        if (k == f.key) return number(k, v, 0, f.hi, x, why) && (f.set(j, x), true);
    why = "bad option " + k;
    return false;
}

bool pool_option(Pool &p, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "name" || k == "namehex") return read_text_opt(k, v, "name", p.name, poolinfo::NameLen);
    if (k == "ftier") return number(k, v, 0, 255, x, why) && ((p.ftier = uint8_t(x)), true);
    const std::string key = k == "ext" ? "snap" : k;   // byte 36 by its other word
    const PoolField *f = pool_field(key);
    if (!f) {
        why = "bad option " + k;
        return false;
    }
    const long long hi = f->width == 6 ? 0xFFFFFFFFFFFFLL : (1LL << (8 * f->width)) - 1;
    return number(k, v, 0, hi, x, why) && ((p.v[key] = uint64_t(x)), true);
}

bool seq_option(CtgSeq &s, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "qmarker" || k == "marker") {
        int64_t &f = k == "qmarker" ? s.qmarker : s.marker;
        if (v == "none") return (f = -1), true;
        return number(k, v, 0, 0xFFFFFFFFLL, x, why) && ((f = x), true);
    }
    if (k == "ifc") {
        if (v == "none") s.ifc = 0;
        else if (v == "on") s.ifc = 0x80;
        else if (v == "off") s.ifc = 0xC0;
        else return (why = "ifc is on, off or none"), false;
        return true;
    }
    if (k == "status") return number(k, v, -1, 255, x, why) && ((s.status = int(x)), true);
    if (k == "inc") return number(k, v, 0, 255, x, why) && ((s.kind = uint8_t(x)), true);
    if (k == "commit") {
        if (v == "stop") return (s.commit_ms = 0), true;
        return number(k, v, 0, 1LL << 40, x, why) && ((s.commit_ms = x), true);
    }
    if (k == "from") return number(k, v, -1, 1LL << 52, x, why) && ((s.commit_from = x), true);
    if (k == "ot") return number(k, v, 0, 0xFFFF, x, why) && ((s.ot = uint16_t(x)), true);
    if (k == "ct") return number(k, v, 0, 255, x, why) && ((s.ct = uint8_t(x)), true);
    if (k == "rt") return number(k, v, 0, 255, x, why) && ((s.rt = uint8_t(x)), true);
    if (k == "sf") return number(k, v, 0, 255, x, why) && ((s.sf = uint8_t(x)), true);
    why = "bad option " + k;
    return false;
}

bool plain_marker(const std::string &v) {
    for (unsigned char ch : v)
        if (ch <= ' ' || ch > '~') return false;
    return true;
}

bool info_option(PairInfo &i, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    if (k == "mu") return number(k, v, 0, 63, x, why) && ((i.mu = int(x)), true);
    if (k == "kind") {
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
        i.marker = v == "-" ? "" : v;
        return true;
    }
    if (k == "markerhex") {
        // Any bytes but NUL, as a host's Split-Marker may hold them.
        std::vector<uint8_t> b;
        if (!hexbytes(v, b) || b.size() >= showpair::SplitMarkerLen || memchr(b.data(), 0, b.size()))
            return (why = "markerhex: at most 31 bytes in hex, none 0"), false;
        i.marker.assign(b.begin(), b.end());
        return true;
    }
    if (k == "copy") return number(k, v, 0, 1LL << 40, x, why) && ((i.copy_ms = x), true);
    if (k == "from") return number(k, v, -1, 1LL << 52, x, why) && ((i.copy_from = x), true);
    why = "bad option " + k;
    return false;
}

// "<word> <id> key=value..." lines over a map of records by ID.
template <class T, class F>
bool id_line(std::map<int, T> &m, const Words &w, long long hi, const char *usage, F opt, std::string &why) {
    long long id;
    if (w.size() < 2 || !num(w[1], id) || id < 0 || id > hi) {
        why = usage;
        return false;
    }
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
    PairInfo key;
    key.pldev = int(l);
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
    PairInfo changed = rec ? *rec : key;
    for (auto &[name, v] : rest)
        if (!info_option(changed, name, v, why)) return false;
    if (rec) *rec = changed;
    else a.jnl.info.push_back(changed);
    return true;
}

bool line_pairinfo(Array &a, const Words &w, std::string &why) { return set_info(a, w, 1, why); }

void write_lines(const Array &a, std::ostream &o) {
    for (auto &[id, j] : a.jnl.journals)
        o << "journal " << id << " reported=" << int(j.reported) << " status=" << int(j.status) << " ap=" << int(j.ap)
          << " ctg=" << int(j.ctg) << " usage=" << int(j.usage) << " num=" << int(j.num) << " dow=" << j.dow
          << " pbw=" << j.pbw << " apw=" << j.apw << " ldev=" << j.ldev << " qmarker=" << j.qmarker
          << " qcnt=" << j.qcnt << " dsz=" << j.dsz << "\n";
    for (auto &[id, p] : a.jnl.pools) {
        o << "pool " << id;
        for (auto &f : kPoolFields)
            if (auto it = p.v.find(f.key); it != p.v.end() && !(it->second == 1 && is_snap_byte(f.key)))
                o << " " << f.key << "=" << it->second;   // the snapshot-support bytes only when not 1
        if (!p.name.empty()) o << " " << text_opt("name", p.name);
        if (p.ftier) o << " ftier=" << int(p.ftier);
        o << "\n";
    }
    for (auto &[id, s] : a.jnl.seqs) {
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
        if (s.commit_ms > 0) o << " commit=" << s.commit_ms << " from=" << s.commit_from;
        o << "\n";
    }
}

void write_info(const Array &a, std::ostream &o) {
    write_lines(a, o);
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
    const std::string usage = "usage: jnl <serial> journal|pool|ctgseq|ctqm|pairinfo <id> [options]";
    Array *a = ctl_array(c, 4, usage);
    if (!a) return;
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
        const LineDef *d = registry().line("ctqm");
        if (!d) return c.err(usage);
        return ctl_apply_line(c, *a, line, d->parse);
    }
    if (what != "pairinfo") return c.err(usage);
    ctl_start_now(c, line, "copy", "from");
    ctl_apply_line(c, *a, line, line_pairinfo);
}

}  // namespace

PairInfo &pair_info_for(Array &parr, int pldev, int mu, bool local) {
    for (auto &i : parr.jnl.info)
        if (i.pldev == pldev && i.mu == mu && i.local == local) return i;
    PairInfo i;
    i.pldev = pldev;
    i.mu = mu;
    i.local = local;
    parr.jnl.info.push_back(i);
    return parr.jnl.info.back();
}

void register_journals(Registry &r) {
    r.ops({
        {OP_GETSEQDATA, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETSEQDATA + 1, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETSEQDATA + 2, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETSEQDATA + 3, "GETSEQDATA", HdrForm::Address, op_getseqdata, nullptr},
        {OP_GETJNLGINFO, "GETJNLGINFO", HdrForm::Param01, op_getjnlginfo, nullptr},
        {OP_GETPOOLINFO, "GETPOOLINFO", HdrForm::Param01, op_getpoolinfo, nullptr},
    });
    r.extend(32, more_showpair, nullptr);
    r.extend(160, more_getldev, nullptr);
    r.scenario_lines({{"journal", line_journal},
                      {"pool", line_pool},
                      {"ctgseq", line_ctgseq},
                      {"pairinfo", line_pairinfo}},
                     write_info);
    r.controls({{"jnl", ctl_jnl}});
}

}  // namespace sim
