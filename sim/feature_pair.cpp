// The pairs of the simulated arrays (model_pair.h): the SHOWPAIR reply of a
// volume from its array's half of its pair, the "pair" and "half" scenario
// lines (and "rsgroup", the resource group that GETLDEV reports), and the
// control commands that change pairs, or one half of one, while the hosts run.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "blocks.h"
#include "access/opcodes.h"
#include "fields.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"
#include "volume.h"

namespace sim {

using bo::put_be16;
using bo::put_be32;

namespace {

struct StatusName {
    const char *name;
    int code;
};
const StatusName kStatus[] = {{"smpl", 0}, {"copy", 1}, {"pair", 2}, {"psus", 4},
                              {"ssus", 5}, {"psue", 6}, {"pdub", 10}};

bool status_of(const std::string &v, int &out) {
    for (auto &s : kStatus)
        if (v == s.name) {
            out = s.code;
            return true;
        }
    long long x;
    if (!num(v, x) || x < 0 || x > 255) return false;
    out = int(x);
    return true;
}

// Port byte, target ID and LUN (low byte first) of a volume's first path.
void put_address(uint8_t *r, const Array *a, int ldev) {
    const Path *p = a ? a->first_path(ldev) : nullptr;
    if (!p) return;
    r[addr4::Port] = uint8_t(p->port);
    r[addr4::Target] = uint8_t(p->target);
    bo::put_le16(r + addr4::Lun, uint32_t(p->lun));
}

// Options of pair lines and commands; raise: add to the counters.
bool pair_option(Pair &p, const std::string &k, const std::string &v, bool raise, std::string &why) {
    long long x = 0;
    auto number = [&](long long lo, long long hi) {
        if (!num(v, x) || x < lo || x > hi) {
            why = "bad value of " + k;
            return false;
        }
        return true;
    };
    auto counter = [&](uint32_t &c) {
        if (!number(0, 0xFFFFFFFFLL)) return false;
        c = raise ? c + uint32_t(x) : uint32_t(x);
        return true;
    };
    if (k == "mu") return number(0, 63) && ((p.mu = int(x)), true);
    if (k == "kind") {
        if (v != "rc" && v != "lc") return (why = "kind is rc or lc"), false;
        p.local = v == "lc";
        return true;
    }
    if (k == "status" || k == "sstatus") {
        int s = -1;
        if (!(k == "sstatus" && v == "same") && !status_of(v, s)) return (why = "bad status " + v), false;
        if (k == "status") p.status = s;
        else p.sstatus = s;
        return true;
    }
    if (k == "type") return number(0, 255) && ((p.type = uint8_t(x)), true);
    if (k == "fence") {
        if (v == "never") p.fence = 0;
        else if (v == "status") p.fence = 1;
        else if (v == "data") p.fence = 2;
        else if (v == "async") p.fence = 4;
        else return (why = "fence is never, status, data or async"), false;
        return true;
    }
    if (k == "journal") return number(0, 1) && ((p.journal = x != 0), true);
    if (k == "ctg") return number(-1, 0xFFFF) && ((p.ctg = int(x)), true);
    if (k == "pdub") return number(0, 255) && ((p.pdub = uint8_t(x)), true);
    if (k == "iomode") return number(0, 2) && ((p.iomode = uint8_t(x)), true);
    if (k == "rw") return number(0, 1) && ((p.svol_rw = x != 0), true);
    if (k == "stat11") return number(0, 1) && ((p.stat11 = x != 0), true);
    if (k == "b40") return number(0, 255) && ((p.b40 = uint8_t(x)), true);
    if (k == "b160") return number(0, 255) && ((p.b160 = uint8_t(x)), true);
    if (k == "b161") return number(0, 255) && ((p.b161 = uint8_t(x)), true);
    if (k == "exempt") return number(0, 255) && ((p.exempt = uint8_t(x)), true);
    if (k == "cfec") return counter(p.cfec);
    if (k == "mnec") return counter(p.mnec);
    if (k == "scec") return counter(p.scec);
    if (k == "bnec") return counter(p.bnec);
    if (k == "io0") return counter(p.io[0]);
    if (k == "io1") return counter(p.io[1]);
    if (k == "io2") return counter(p.io[2]);
    struct {
        const char *key;
        uint8_t Pair::*field;
    } const codes[] = {{"rate", &Pair::rate},   {"access", &Pair::access},   {"mode", &Pair::mode},
                       {"pool", &Pair::pool},   {"b163", &Pair::b163},       {"pcode", &Pair::pcode},
                       {"mwx", &Pair::mwx},     {"rcode", &Pair::rcode},     {"wcode", &Pair::wcode},
                       {"statext", &Pair::statext}, {"qm", &Pair::qm},       {"dm", &Pair::dm},
                       {"pr", &Pair::pr}};
    for (auto &c : codes)
        if (k == c.key) return number(0, 255) && ((p.*c.field = uint8_t(x)), true);
    why = "bad option " + k;
    return false;
}

// The words of a pair line (sstatus: the S-VOL half's status, -1 the same)
// or, with 'half', of a half line ("pvol <ldev> <sserial> <sldev>" or "svol
// <ldev> <pserial> <pldev>", without sstatus).
std::string describe(const Pair &p, int sstatus, bool half = false) {
    char head[96], st[32] = "";
    if (!half)
        snprintf(head, sizeof head, "%d %u %d", p.pldev, p.sserial, p.sldev);
    else if (p.svol)
        snprintf(head, sizeof head, "svol %d %u %d", p.sldev, p.pserial, p.pldev);
    else
        snprintf(head, sizeof head, "pvol %d %u %d", p.pldev, p.sserial, p.sldev);
    if (!half) snprintf(st, sizeof st, " sstatus=%s", sstatus < 0 ? "same" : std::to_string(sstatus).c_str());
    char b[768];
    snprintf(b, sizeof b,
             "%s mu=%d kind=%s status=%d%s type=%d fence=%s journal=%d ctg=%d pdub=%d stat11=%d b40=%d "
             "b160=%d b161=%d cfec=%u mnec=%u scec=%u bnec=%u io0=%u io1=%u io2=%u rate=%d access=%d mode=%d pool=%d "
             "b163=%d pcode=%d mwx=%d rcode=%d wcode=%d statext=%d qm=%d dm=%d pr=%d%s",
             head, p.mu, p.local ? "lc" : "rc", p.status, st, p.type,
             p.fence == 1 ? "status" : p.fence == 2 ? "data" : p.fence == 4 ? "async" : "never", int(p.journal), p.ctg,
             p.pdub, int(p.stat11), p.b40, p.b160, p.b161, p.cfec, p.mnec, p.scec, p.bnec, p.io[0], p.io[1], p.io[2],
             p.rate, p.access, p.mode, p.pool, p.b163, p.pcode, p.mwx, p.rcode, p.wcode, p.statext, p.qm, p.dm, p.pr,
             (std::string(p.iomode ? " iomode=" + std::to_string(p.iomode) : "") +
              (p.exempt ? " exempt=" + std::to_string(p.exempt) : "") + (p.svol_rw ? " rw=1" : ""))
                 .c_str());
    return b;
}

// The pair fields of a SHOWPAIR reply for LDEV 'ldev' of 'a', for the MU#
// and copy kind (flag bit 0 = local copy) of the request. A volume in no
// such pair stays simplex.
// The SSID of an LDEV: the array's first SSID plus LDEV / (LDEVs per SSID).
uint32_t ssid_of(const Array *a, int ldev) {
    if (!a) return 0;
    const int per = a->ldevs_per_ssid ? a->ldevs_per_ssid : 64;
    return uint32_t(a->ssid_base + ldev / per);
}

void fill_pair(Model &m, Array &a, int ldev, const DevBlock &req, uint8_t *r) {
    const Pair *found = pair_half(a, ldev, req.mu, req.flags & 1);
    if (!found) return;
    const Pair &p = *found;
    const bool svol = p.svol;
    // The partner's array may be one the simulator does not model.
    const Array *parr = svol ? m.find(p.pserial) : &a;
    const Array *sarr = svol ? &a : p.sserial == a.serial ? &a : m.find(p.sserial);
    r[showpair::Status] = uint8_t(p.status);
    r[showpair::Attr] = svol ? 0x80 : 0;
    if (svol) r[showpair::SvolLdevLow] = uint8_t(ldev);
    // Both halves report the P-VOL's array and the S-VOL's, each with the
    // SSID of its volume.
    put_ebcdic12(r + showpair::Serial, p.pserial);
    put_be16(r + showpair::PvolSsid, ssid_of(parr, p.pldev));
    put_ebcdic12(r + showpair::SvolSerial, p.sserial);
    put_be16(r + showpair::SvolSsid, ssid_of(sarr, p.sldev));
    r[showpair::AuxD] = p.b40;
    // PSUS, SSUS and PSUE: the split states.
    if (p.svol_rw && (p.status == 4 || p.status == 5 || p.status == 6)) r[showpair::WriteMode] = svol ? 0x40 : 0x80;
    r[showpair::FenceA] = uint8_t((p.fence == 4 ? 0x80 : 0) | (p.journal ? 1 : 0));
    r[showpair::FenceB] = uint8_t((p.fence == 2 ? 0x40 : 0) | (p.fence == 1 ? 0x04 : 0));
    // The 8-bit CTG ID is what the host reads of every pair whose ID fits,
    // journal copies included (without an MWX attribute it ignores the
    // 16-bit form); a journal copy and an ID of 256 or more carry that too.
    if (p.ctg >= 0 && p.ctg < 256) r[showpair::CtgShort] = uint8_t(p.ctg);
    if (p.ctg >= 256 || (p.ctg >= 0 && p.journal)) {
        r[showpair::CtgForm] = 0x80;
        put_be16(r + showpair::CtgLong, uint32_t(p.ctg));
    }
    r[showpair::MuPlus1] = uint8_t(p.mu + 1);
    put_be16(r + showpair::Ldev, uint32_t(p.pldev));
    put_be16(r + showpair::PairLdev, uint32_t(p.sldev));
    put_address(r + showpair::PvolAddr, parr, p.pldev);
    put_address(r + showpair::SvolAddr, sarr, p.sldev);
    r[showpair::Pdub] = p.pdub;
    r[showpair::TypeFlags] = p.type;
    put_be32(r + showpair::Mnec, p.mnec);
    put_be32(r + showpair::Scec, p.scec);
    put_be32(r + showpair::Bnec, p.bnec);
    r[showpair::Stat11] = p.stat11 ? 1 : 0;
    put_be32(r + showpair::Cfec, p.cfec);
    for (int k = 0; k < 3; ++k) put_be32(r + showpair::Io + 4 * k, p.io[k]);
    r[showpair::AuxC] = p.b160;
    r[showpair::AuxA] = p.b161;
    r[showpair::Exempt] = p.exempt;
    // The codes of the display columns, and the partner volume's identity.
    r[showpair::CopyRate] = p.rate;
    r[showpair::AccessCode] = p.access;
    r[showpair::ModeCode] = p.mode;
    r[showpair::PoolId] = p.pool;
    r[showpair::Aux163] = p.b163;
    r[showpair::PCode] = p.pcode;
    r[showpair::MwxAttr] = p.mwx;
    r[showpair::RCode] = p.rcode;
    r[showpair::WCode] = p.wcode;
    r[showpair::StatusExt] = p.statext;
    r[showpair::QmCode] = p.qm;
    r[showpair::DmCode] = p.dm;
    r[showpair::PrCode] = p.pr;
    if (svol)
        put_virtual_id(r + showpair::PartnerVirtualId, parr, p.pldev);
    else
        put_virtual_id(r + showpair::PartnerVirtualId, sarr, p.sldev);
}

// SHOWPAIR (32): pair status of a volume, by LDEV number (flag 0x20) or by
// its address; simplex unless it is in a pair of the request's MU# and kind.
bool op_showpair(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    const Ldev *l = nullptr;
    const int port = req.port % 10000;
    const int hg = req.port >= 10000 ? req.port / 10000 - 1 : -1;
    if (req.flags & 0x20) {
        auto it = a.ldevs.find(req.ldev);
        if (it != a.ldevs.end()) l = &it->second;
    } else if (const Path *p = a.addressed(port, hg, req.target, req.lu)) {
        l = &a.ldevs.at(p->ldev);
        // A volume of several LDEVs: the header's LDEV picks one of them.
        for (int x : lu_ldevs(a, *p)) {
            auto it = a.ldevs.find(x);
            if (x == req.ldev && it != a.ldevs.end()) l = &it->second;
        }
    }
    if (!l) {
        why = {5, 0x25, 0, SSB_NO_LDEV, 0};
        return false;
    }
    uint8_t *r = rep.payload;
    put_be16(r + showpair::Status, 0);  // simplex
    r[showpair::LdevLow] = uint8_t(l->number);
    put_ebcdic12(r + showpair::Serial, a.serial);
    put_blank_padded(r + showpair::Emulation, 12, l->emu);
    put_be16(r + showpair::Ldev, uint32_t(l->number));
    put_be16(r + showpair::PairLdev, uint32_t(l->number));
    fill_pair(c.model, a, l->number, req, r);
    fill_volume(a, l->number, r);
    rep.ldev_echo = l->number;
    return true;
}

// The options of a pair or half line from word 'from' on.
bool line_options(Pair &p, const Words &w, size_t from, std::string &why) {
    for (size_t i = from; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) {
            why = "option without value: " + w[i];
            return false;
        }
        if (!pair_option(p, k, v, false, why)) return false;
    }
    return true;
}

// Three numbers at w[at..at+2]: an LDEV, an array serial and an LDEV.
bool three(const Words &w, size_t at, long long &l1, long long &serial, long long &l2) {
    return w.size() >= at + 3 && num(w[at], l1) && num(w[at + 1], serial) && num(w[at + 2], l2) && l1 >= 0 &&
           l1 <= 0xFFFF && serial >= 0 && serial <= 0xFFFFFFFFLL && l2 >= 0 && l2 <= 0xFFFF;
}

// The S-VOL half of P-VOL half p, as a pair line or control makes it.
Pair mirror_of(const Pair &p) {
    Pair h = p;
    h.svol = true;
    h.mirror = false;
    if (p.sstatus >= 0) h.status = p.sstatus;
    h.sstatus = -1;
    return h;
}

// pair <pldev> <sserial> <sldev> [options]: the P-VOL half here and, once
// every array is read, the S-VOL half on array sserial (when it is one).
bool line_pair(Array &a, const Words &w, std::string &why) {
    long long x, y, z;
    if (!three(w, 1, x, y, z)) {
        why = "pair <pldev> <sserial> <sldev> [options]";
        return false;
    }
    Pair p;
    p.pserial = a.serial;
    p.pldev = int(x);
    p.sserial = uint32_t(y);
    p.sldev = int(z);
    if (!line_options(p, w, 4, why)) return false;
    p.mirror = true;
    a.pair.pairs.push_back(p);
    return true;
}

// half pvol <ldev> <sserial> <sldev> [options] | half svol <ldev> <pserial>
// <pldev> [options]: this array's half alone.
bool line_half(Array &a, const Words &w, std::string &why) {
    long long x, y, z;
    if (w.size() < 2 || (w[1] != "pvol" && w[1] != "svol") || !three(w, 2, x, y, z)) {
        why = "half pvol <ldev> <sserial> <sldev> [options] | half svol <ldev> <pserial> <pldev> [options]";
        return false;
    }
    Pair p;
    p.svol = w[1] == "svol";
    (p.svol ? p.sserial : p.pserial) = a.serial;
    (p.svol ? p.sldev : p.pldev) = int(x);
    (p.svol ? p.pserial : p.sserial) = uint32_t(y);
    (p.svol ? p.pldev : p.sldev) = int(z);
    if (!line_options(p, w, 5, why)) return false;
    if (p.sstatus >= 0) return (why = "sstatus belongs to pair lines"), false;
    if (pair_half(a, int(x), p.mu, p.local) && pair_half(a, int(x), p.mu, p.local)->svol == p.svol)
        return (why = "half of LDEV " + w[2] + " defined twice"), false;
    a.pair.pairs.push_back(p);
    return true;
}

// Once every array is read: the S-VOL halves of pair lines, on the arrays
// that keep the S-VOLs (unless a half line gave one already).
bool finish_pairs(Model &m, std::string &) {
    for (auto &a : m.arrays)
        for (size_t i = 0; i < a.pair.pairs.size(); ++i) {
            Pair &p = a.pair.pairs[i];
            if (!p.mirror) continue;
            p.mirror = false;
            Pair h = mirror_of(p);
            p.sstatus = -1;
            Array *s = m.find(h.sserial);
            if (s && !other_half(m, p)) s->pair.pairs.push_back(h);
        }
    return true;
}

// rsgroup <ldev> <n> | rsgroup port <port> <n> | rsgroup hg <port> <hg> <n>
bool line_rsgroup(Array &a, const Words &w, std::string &why) {
    long long x, y, z;
    why = "rsgroup <ldev> <group> | rsgroup port <port> <group> | rsgroup hg <port> <host group> <group> "
          "(groups 0..65535)";
    if (w.size() == 3 && num(w[1], x) && num(w[2], y) && x >= 0 && x <= 0xFFFF && y >= 0 && y <= 0xFFFF) {
        a.pair.rsgroup[int(x)] = int(y);
    } else if (w.size() == 4 && w[1] == "port" && num(w[2], x) && num(w[3], y) && x >= 0 && x <= 255 && y >= 0 &&
               y <= 0xFFFF) {
        a.pair.port_rsgroup[int(x)] = int(y);
    } else if (w.size() == 5 && w[1] == "hg" && num(w[2], x) && num(w[3], z) && num(w[4], y) && x >= 0 && x <= 255 &&
               z >= 0 && z <= 254 && y >= 0 && y <= 0xFFFF) {
        a.pair.hg_rsgroup[{int(x), int(z)}] = int(y);
    } else {
        return false;
    }
    why.clear();
    return true;
}

void write_pairs(const Array &a, std::ostream &o) {
    for (auto &[l, g] : a.pair.rsgroup) o << "rsgroup " << l << " " << g << "\n";
    for (auto &[p, g] : a.pair.port_rsgroup) o << "rsgroup port " << p << " " << g << "\n";
    for (auto &[k, g] : a.pair.hg_rsgroup) o << "rsgroup hg " << k.first << " " << k.second << " " << g << "\n";
    for (auto &p : a.pair.pairs) o << "half " << describe(p, -1, true) << "\n";
}


using Options = std::vector<std::pair<std::string, std::string>>;

// The words of a pair control from w[from] on: mu= and kind= name the pair
// (into key), the others change it (into opts).
bool key_and_options(const Words &w, size_t from, Pair &key, Options &opts, std::string &why) {
    for (size_t i = from; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) return (why = "option without value: " + w[i]), false;
        if (k == "mu" || k == "kind") {
            if (!pair_option(key, k, v, false, why)) return false;
        } else {
            opts.emplace_back(k, v);
        }
    }
    return true;
}

void drop_half(Array &a, Pair *h) {
    a.pair.pairs.erase(a.pair.pairs.begin() + (h - a.pair.pairs.data()));
    pairs_touched();
}

// The pairs as pair lines, from their P-VOL halves (sstatus: what the S-VOL
// half says when it differs), then every half of every array.
void ctl_pairs(CtlCtx &c) {
    for (auto &a : c.sim.model.arrays)
        for (auto &p : a.pair.pairs) {
            if (p.svol) continue;
            const Pair *s = other_half(c.sim.model, p);
            c.line("pair " + std::to_string(a.serial) + " " + describe(p, s && s->status != p.status ? s->status : -1));
        }
    c.ok();
}

// With the journal IDs of each half that the pair's record on its P-VOL's
// array names (-1 none).
void ctl_halves(CtlCtx &c) {
    for (auto &a : c.sim.model.arrays)
        for (auto &p : a.pair.pairs) {
            int jnl = -1, sjnl = -1;
            if (Array *pa = c.sim.model.find(p.pserial))
                if (const PairInfo *i = pair_info_of(*pa, p)) jnl = i->jnl, sjnl = i->sjnl;
            c.line("half " + std::to_string(a.serial) + " " + describe(p, -1, true) + " jnl=" + std::to_string(jnl) +
                   " sjnl=" + std::to_string(sjnl));
        }
    c.ok();
}

// pair half add <serial> pvol|svol <ldev> <serial> <ldev> [options]
// pair half set|del <serial> <ldev> [mu=N] [kind=rc|lc] [partner=<serial>:<ldev>] [options]
void ctl_half(CtlCtx &c, Model &m) {
    const Words &w = c.w;
    const char *usage = "usage: pair half add <serial> pvol|svol <ldev> <serial> <ldev> [options] | pair half "
                        "set|del <serial> <ldev> [mu=N] [kind=rc|lc] [partner=<serial>:<ldev>] [options]";
    long long serial, ldev;
    if (w.size() < 5 || !num(w[3], serial) || serial < 0 || serial > 0xFFFFFFFFLL) return c.err(usage);
    Array *a = m.find(uint32_t(serial));
    if (!a) return c.err("no array " + w[3]);
    const std::string &verb = w[2];
    if (verb == "add") {
        Words line{"half"};
        line.insert(line.end(), w.begin() + 4, w.end());
        std::string why;
        if (!line_half(*a, line, why)) return c.err(why);
        if (!a->ldevs.count(a->pair.pairs.back().own_ldev())) {
            a->pair.pairs.pop_back();
            pairs_touched();
            return c.err("no such volume");
        }
        c.sim.changed();
        return c.ok();
    }
    if ((verb != "set" && verb != "del") || !num(w[4], ldev)) return c.err(usage);
    Pair key, changed;
    Options opts;
    if (std::string why; !key_and_options(w, 5, key, opts, why)) return c.err(why);
    Pair *h = pair_half(*a, int(ldev), key.mu, key.local);
    if (!h) return c.err("no such half");
    if (verb == "del") {
        drop_half(*a, h);
        c.sim.changed();
        return c.ok();
    }
    changed = *h;
    for (auto &[k, v] : opts) {
        std::string why;
        if (k == "partner") {
            size_t colon = v.find(':');
            long long ps, pl;
            if (colon == std::string::npos || !num(v.substr(0, colon), ps) || !num(v.substr(colon + 1), pl) || ps < 0 ||
                ps > 0xFFFFFFFFLL || pl < 0 || pl > 0xFFFF)
                return c.err("partner is <serial>:<ldev>");
            (changed.svol ? changed.pserial : changed.sserial) = uint32_t(ps);
            (changed.svol ? changed.pldev : changed.sldev) = int(pl);
        } else if (k == "sstatus" || !pair_option(changed, k, v, false, why)) {
            return c.err(why.empty() ? "sstatus belongs to both halves: pair set" : why);
        }
    }
    *h = changed;
    pairs_touched();
    c.sim.changed();
    c.ok();
}

void ctl_pair(CtlCtx &c) {
    const Words &w = c.w;
    Model &m = c.sim.model;
    if (w.size() >= 2 && w[1] == "half") return ctl_half(c, m);
    const char *usage =
        "usage: pair add <pserial> <pldev> <sserial> <sldev> [options] | pair set|raise|del|swap <pserial> <pldev> "
        "[mu=N] [kind=rc|lc] [options] | pair half ...";
    long long ps, pl;
    if (w.size() < 4 || !num(w[2], ps) || !num(w[3], pl)) return c.err(usage);
    Array *a = m.find(uint32_t(ps));
    if (!a) return c.err("no array " + w[2]);
    const std::string &verb = w[1];
    if (verb == "add") {
        Words line{"pair"};
        line.insert(line.end(), w.begin() + 3, w.end());
        std::string why;
        if (!line_pair(*a, line, why)) return c.err(why);
        Pair &p = a->pair.pairs.back();
        Array *s = m.find(p.sserial);
        if (!a->ldevs.count(p.pldev) || !s || !s->ldevs.count(p.sldev)) {
            a->pair.pairs.pop_back();
            pairs_touched();
            return c.err("no such volume");
        }
        p.mirror = false;
        Pair h = mirror_of(p);
        p.sstatus = -1;
        s->pair.pairs.push_back(h);
        c.sim.changed();
        return c.ok();
    }
    if (verb != "set" && verb != "raise" && verb != "del" && verb != "swap") return c.err(usage);
    // The pair: its P-VOL half, then mu= and kind= among its pairs.
    Pair key;
    Options opts;
    if (std::string why; !key_and_options(w, 4, key, opts, why)) return c.err(why);
    Pair *p = pair_half(*a, int(pl), key.mu, key.local);
    if (!p || p->svol) return c.err("no such pair");
    Pair *s = other_half(m, *p);
    Array *sa = m.find(p->sserial);
    if (verb == "del") {
        if (s) drop_half(*sa, s);
        drop_half(*a, pair_half(*a, int(pl), key.mu, key.local));   // the erase above may have moved it
    } else if (verb == "swap") {   // the S-VOL becomes the P-VOL: each half takes the other role
        if (!swap_halves(m, *p)) return c.err("no S-VOL array");
    } else {
        // Every option goes to both halves (a status too), except sstatus,
        // the S-VOL half's own status.
        Pair cp = *p, cs = s ? *s : Pair{};
        const std::string *sstat = nullptr;
        for (auto &[k, v] : opts) {
            std::string why;
            if (k == "sstatus") {
                sstat = &v;
                continue;
            }
            if (!pair_option(cp, k, v, verb == "raise", why)) return c.err(why);
            if (s && !pair_option(cs, k, v, verb == "raise", why)) return c.err(why);
        }
        if (sstat && *sstat == "same") {
            cs.status = cp.status;
        } else if (sstat) {
            std::string why;
            if (!pair_option(cs, "status", *sstat, false, why)) return c.err(why);
        }
        *p = cp;
        if (s) *s = cs;
        pairs_touched();
    }
    c.sim.changed();
    c.ok();
}

}  // namespace

bool showpair_of_ldev(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    DevBlock by_ldev = req;
    by_ldev.flags |= 0x20;
    return op_showpair(c, by_ldev, rep, why);
}

Pair mirror_half(const Pair &p) { return mirror_of(p); }

bool swap_halves(Model &m, Pair &h) {
    Array *oa = m.find(h.svol ? h.pserial : h.sserial);
    if (!oa) return false;
    Pair *o = other_half(m, h);
    Pair old_h = h;
    auto swapped = [&](Pair x) {
        x.pserial = old_h.sserial, x.pldev = old_h.sldev, x.sserial = old_h.pserial, x.sldev = old_h.pldev;
        x.svol = !x.svol;
        return x;
    };
    Pair part = o ? *o : old_h;   // the partner's half, made alike when it has none
    if (!o) {
        part.svol = !old_h.svol;
        part.sstatus = -1;
    }
    const Pair other = swapped(part);
    h = swapped(h);
    // The partner array may be this one (a local copy): the half is pushed last.
    if (o) *o = other;
    else oa->pair.pairs.push_back(other);
    pairs_touched();
    // The journals go with the roles: the pair's record on the new P-VOL's
    // array names the two journal IDs the other way round.
    Array *was = m.find(old_h.pserial), *now = m.find(old_h.sserial);
    int jnl = -1, sjnl = -1;
    if (PairInfo *i = was ? pair_info_of(*was, old_h) : nullptr) {
        jnl = i->jnl, sjnl = i->sjnl;
        i->jnl = i->sjnl = -1;
    }
    if (now && (jnl >= 0 || sjnl >= 0)) {
        PairInfo &i = pair_info_for(*now, old_h.sldev, old_h.mu, old_h.local);
        i.jnl = sjnl;
        i.sjnl = jnl;
    }
    return true;
}

namespace {

std::atomic<uint64_t> g_pairs_epoch{1};

uint64_t half_key(int ldev, int mu, bool local, bool svol) {
    return uint64_t(uint32_t(ldev)) << 16 | uint64_t(uint8_t(mu)) << 2 | (local ? 2u : 0u) | (svol ? 1u : 0u);
}

// The array's index, current.
PairIndex &index_of(Array &a) {
    PairIndex &ix = a.pair.index;
    const auto &v = a.pair.pairs;
    const uint64_t now = g_pairs_epoch.load(std::memory_order_relaxed);
    if (ix.size == v.size() && ix.epoch == now) return ix;
    size_t from = ix.size;
    // Halves appended since (a scenario's pair lines, a new pair) join the
    // index; anything else builds it again.
    if (ix.epoch != now || v.size() < ix.size) {
        ix.first.clear();
        ix.used_ctg[0].clear();
        ix.used_ctg[1].clear();
        from = 0;
    }
    for (size_t i = from; i < v.size(); i++) {
        const Pair &p = v[i];
        ix.first.emplace(half_key(p.own_ldev(), p.mu, p.local, p.svol), int(i));
        if (p.ctg >= 0) ix.used_ctg[p.local ? 1 : 0].insert(p.ctg);
    }
    ix.size = v.size();
    ix.epoch = now;
    return ix;
}

}  // namespace

void pairs_touched() { g_pairs_epoch.fetch_add(1, std::memory_order_relaxed); }

Pair *pair_half(Array &a, int ldev, int mu, bool local) {
    PairIndex &ix = index_of(a);
    for (bool svol : {false, true}) {
        auto it = ix.first.find(half_key(ldev, mu, local, svol));
        if (it == ix.first.end()) continue;
        Pair &p = a.pair.pairs[size_t(it->second)];
        if (p.svol == svol && p.own_ldev() == ldev && p.mu == mu && p.local == local) return &p;
    }
    return nullptr;
}

Pair *other_half(Model &m, const Pair &h) {
    Array *o = m.find(h.svol ? h.pserial : h.sserial);
    if (!o) return nullptr;
    auto same = [&](const Pair &p) {
        return p.svol != h.svol && p.mu == h.mu && p.local == h.local && p.pserial == h.pserial &&
               p.pldev == h.pldev && p.sserial == h.sserial && p.sldev == h.sldev;
    };
    // The first half of the partner's key names h's volume back as a rule;
    // where it does not, every half of the partner array is looked at.
    PairIndex &ix = index_of(*o);
    auto it = ix.first.find(half_key(h.svol ? h.pldev : h.sldev, h.mu, h.local, !h.svol));
    if (it == ix.first.end()) return nullptr;
    if (same(o->pair.pairs[size_t(it->second)])) return &o->pair.pairs[size_t(it->second)];
    for (auto &p : o->pair.pairs)
        if (same(p)) return &p;
    return nullptr;
}

const std::set<int> &used_ctgs(Array &a, bool local) { return index_of(a).used_ctg[local ? 1 : 0]; }

void register_pairs(Registry &r) {
    r.ops({{OP_SHOWPAIR, "SHOWPAIR", HdrForm::Address, op_showpair, nullptr}});
    r.scenario_lines({{"pair", line_pair}, {"half", line_half}, {"rsgroup", line_rsgroup}}, write_pairs);
    r.finish(finish_pairs);
    r.controls({{"pair", ctl_pair}, {"pairs", ctl_pairs}, {"halves", ctl_halves}});
}

}  // namespace sim
