// The pairs of the simulated arrays (model_pair.h): the SHOWPAIR reply of a
// volume from its pairs, the "pair" scenario lines (and "rsgroup", the
// resource group that GETLDEV reports), and the control commands that change
// pairs while the hosts run.
#include <cstdio>
#include <cstring>
#include <ostream>

#include "blocks.h"
#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "registry.h"
#include "volume.h"

namespace sim {

using bo::put_be16;
using bo::put_be32;

namespace {

// 12 EBCDIC digits of a number; a text padded with blanks.
void put_ebcdic12(uint8_t *p, uint32_t v) {
    for (int i = 11; i >= 0; --i) {
        p[i] = uint8_t(0xF0 + v % 10);
        v /= 10;
    }
}
void put_text(uint8_t *p, size_t n, const std::string &t) {
    memset(p, ' ', n);
    memcpy(p, t.data(), t.size() < n ? t.size() : n);
}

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
    if (!a) return;
    for (auto &p : a->paths)
        if (p.ldev == ldev) {
            r[addr4::Port] = uint8_t(p.port);
            r[addr4::Target] = uint8_t(p.target);
            bo::put_le16(r + addr4::Lun, uint32_t(p.lun));
            return;
        }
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
    if (k == "stat11") return number(0, 1) && ((p.stat11 = x != 0), true);
    if (k == "b40") return number(0, 255) && ((p.b40 = uint8_t(x)), true);
    if (k == "b160") return number(0, 255) && ((p.b160 = uint8_t(x)), true);
    if (k == "b161") return number(0, 255) && ((p.b161 = uint8_t(x)), true);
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

std::string describe(const Pair &p) {
    char b[768];
    snprintf(b, sizeof b,
             "%d %u %d mu=%d kind=%s status=%d sstatus=%s type=%d fence=%s journal=%d ctg=%d pdub=%d stat11=%d b40=%d "
             "b160=%d b161=%d cfec=%u mnec=%u scec=%u bnec=%u io0=%u io1=%u io2=%u rate=%d access=%d mode=%d pool=%d "
             "b163=%d pcode=%d mwx=%d rcode=%d wcode=%d statext=%d qm=%d dm=%d pr=%d",
             p.pldev, p.sserial, p.sldev, p.mu, p.local ? "lc" : "rc", p.status,
             p.sstatus < 0 ? "same" : std::to_string(p.sstatus).c_str(), p.type,
             p.fence == 1 ? "status" : p.fence == 2 ? "data" : p.fence == 4 ? "async" : "never", int(p.journal), p.ctg,
             p.pdub, int(p.stat11), p.b40, p.b160, p.b161, p.cfec, p.mnec, p.scec, p.bnec, p.io[0], p.io[1], p.io[2],
             p.rate, p.access, p.mode, p.pool, p.b163, p.pcode, p.mwx, p.rcode, p.wcode, p.statext, p.qm, p.dm, p.pr);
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

void fill_pair(Model &m, const Array &a, int ldev, const DevBlock &req, uint8_t *r) {
    const bool local = req.flags & 1;
    const Pair *found = nullptr;
    const Array *parr = nullptr;
    bool svol = false;
    for (auto &p : a.pair.pairs)
        if (p.pldev == ldev && p.mu == req.mu && p.local == local) {
            found = &p;
            parr = &a;
        }
    for (auto &o : m.arrays)
        for (auto &p : o.pair.pairs)
            if (!found && p.sserial == a.serial && p.sldev == ldev && p.mu == req.mu && p.local == local) {
                found = &p;
                parr = &o;
                svol = true;
            }
    if (!found) return;
    const Pair &p = *found;
    const Array *sarr = p.sserial == parr->serial ? parr : m.find(p.sserial);
    r[showpair::Status] = uint8_t(svol && p.sstatus >= 0 ? p.sstatus : p.status);
    r[showpair::Attr] = svol ? 0x80 : 0;
    if (svol) r[showpair::SvolLdevLow] = uint8_t(ldev);
    // Both halves report the P-VOL's array and the S-VOL's, each with the
    // SSID of its volume.
    put_ebcdic12(r + showpair::Serial, parr->serial);
    put_be16(r + showpair::PvolSsid, ssid_of(parr, p.pldev));
    put_ebcdic12(r + showpair::SvolSerial, p.sserial);
    put_be16(r + showpair::SvolSsid, ssid_of(sarr, p.sldev));
    r[showpair::AuxD] = p.b40;
    r[showpair::FenceA] = uint8_t((p.fence == 4 ? 0x80 : 0) | (p.journal ? 1 : 0));
    r[showpair::FenceB] = uint8_t((p.fence == 2 ? 0x40 : 0) | (p.fence == 1 ? 0x04 : 0));
    if (p.ctg >= 0 && p.ctg < 256 && !p.journal) r[showpair::CtgShort] = uint8_t(p.ctg);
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
    const Array &a = c.array;
    const Ldev *l = nullptr;
    const int port = req.port % 10000;
    const int hg = req.port >= 10000 ? req.port / 10000 - 1 : -1;
    if (req.flags & 0x20) {
        auto it = a.ldevs.find(req.ldev);
        if (it != a.ldevs.end()) l = &it->second;
    } else if (const Path *p = a.path_at(port, hg, req.target, req.lu)) {
        l = &a.ldevs.at(p->ldev);
        // A volume of several LDEVs: the header's LDEV picks one of them.
        const int count = a.getldev_count < 0 || l->cmddev ? 1 : a.getldev_count;
        if (req.ldev > p->ldev && req.ldev < p->ldev + count) {
            auto it = a.ldevs.find(req.ldev);
            if (it != a.ldevs.end()) l = &it->second;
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
    put_text(r + showpair::Emulation, 12, l->emu);
    put_be16(r + showpair::Ldev, uint32_t(l->number));
    put_be16(r + showpair::PairLdev, uint32_t(l->number));
    fill_volume(a, l->number, r);
    fill_pair(c.model, a, l->number, req, r);
    rep.ldev_echo = l->number;
    return true;
}

bool line_pair(Array &a, const Words &w, std::string &why) {
    long long x, y, z;
    if (w.size() < 4 || !num(w[1], x) || !num(w[2], y) || !num(w[3], z) || x < 0 || x > 0xFFFF || y < 0 ||
        y > 0xFFFFFFFFLL || z < 0 || z > 0xFFFF) {
        why = "pair <pldev> <sserial> <sldev> [options]";
        return false;
    }
    Pair p;
    p.pldev = int(x);
    p.sserial = uint32_t(y);
    p.sldev = int(z);
    for (size_t i = 4; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) {
            why = "option without value: " + w[i];
            return false;
        }
        if (!pair_option(p, k, v, false, why)) return false;
    }
    a.pair.pairs.push_back(p);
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
    for (auto &p : a.pair.pairs) o << "pair " << describe(p) << "\n";
}


void ctl_pairs(CtlCtx &c) {
    for (auto &a : c.sim.model.arrays)
        for (auto &p : a.pair.pairs) c.line("pair " + std::to_string(a.serial) + " " + describe(p));
    c.ok();
}

void ctl_pair(CtlCtx &c) {
    const Words &w = c.w;
    Model &m = c.sim.model;
    const char *usage =
        "usage: pair add <pserial> <pldev> <sserial> <sldev> [options] | pair set|raise|del|swap <pserial> <pldev> "
        "[mu=N] [kind=rc|lc] [options]";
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
        const Pair &p = a->pair.pairs.back();
        const Array *s = m.find(p.sserial);
        if (!a->ldevs.count(p.pldev) || !s || !s->ldevs.count(p.sldev)) {
            a->pair.pairs.pop_back();
            return c.err("no such volume");
        }
        c.sim.changed();
        return c.ok();
    }
    if (verb != "set" && verb != "raise" && verb != "del" && verb != "swap") return c.err(usage);
    // The pair: its P-VOL, then mu= and kind= among its pairs.
    Pair key;
    std::vector<std::pair<std::string, std::string>> opts;
    for (size_t i = 4; i < w.size(); ++i) {
        std::string k, v, why;
        if (!split_kv(w[i], k, v)) return c.err("option without value: " + w[i]);
        if (k == "mu" || k == "kind") {
            if (!pair_option(key, k, v, false, why)) return c.err(why);
        } else {
            opts.emplace_back(k, v);
        }
    }
    auto &pairs = a->pair.pairs;
    auto it = pairs.begin();
    for (; it != pairs.end(); ++it)
        if (it->pldev == int(pl) && it->mu == key.mu && it->local == key.local) break;
    if (it == pairs.end()) return c.err("no such pair");
    if (verb == "del") {
        pairs.erase(it);
    } else if (verb == "swap") {   // the S-VOL becomes the P-VOL: the record moves to its array
        Array *s = m.find(it->sserial);
        if (!s) return c.err("no S-VOL array");
        Pair p = *it;
        pairs.erase(it);
        std::swap(p.pldev, p.sldev);
        p.sserial = a->serial;
        s->pair.pairs.push_back(p);
    } else {
        Pair changed = *it;
        for (auto &[k, v] : opts) {
            std::string why;
            if (!pair_option(changed, k, v, verb == "raise", why)) return c.err(why);
        }
        *it = changed;
    }
    c.sim.changed();
    c.ok();
}

}  // namespace

void register_pairs(Registry &r) {
    r.ops({{OP_SHOWPAIR, "SHOWPAIR", HdrForm::Address, op_showpair, nullptr}});
    r.scenario_lines({{"pair", line_pair}, {"rsgroup", line_rsgroup}}, write_pairs);
    r.controls({{"pair", ctl_pair}, {"pairs", ctl_pairs}});
}

}  // namespace sim
