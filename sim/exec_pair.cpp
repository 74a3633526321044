// Pairs of the array simulator (model_pair.h).
#include "exec_pair.h"

#include <cstring>
#include <ostream>

#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

namespace {
// Keeps the pair records of the simulated arrays and answers status reads from them. A record is
// stored once, on the array of its P-VOL, so pair_showpair finds an S-VOL by searching the arrays
// of the model that pair_bind has set. Scenario lines and the control command "pair add" both go
// through parse_pair_setting, and pair_option reads the options for these and for "pair set" and
// "pair raise". All multi-byte reply fields are written big-endian through put16 and put32.
inline void put16(uint8_t *p, uint32_t v) { bo::put_be16(p, v); }
inline void put32(uint8_t *p, uint32_t v) { bo::put_be32(p, v); }
}  // namespace

namespace {

// Null until pair_bind runs, and not owned here. While it is null, S-VOL lookups find nothing and
// array_of returns null.
Model *g_model = nullptr;

struct StatusName {
    const char *name;
    int code;
};
// Besides these names, status_of takes plain numbers, so codes without a name can be set too.
const StatusName kStatus[] = {{"smpl", 0}, {"copy", 1}, {"pair", 2}, {"psus", 4},
                              {"ssus", 5}, {"psue", 6}, {"pdub", 10}};

// Tries the names first, then a number 0..255, the range that fits the one status byte of the
// reply. On failure out keeps its old value.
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

// A volume may have several paths; the first in the array's list is the one reported. Null when it
// has none.
const Path *first_path(const Array &a, int ldev) {
    for (auto &p : a.paths)
        if (p.ldev == ldev) return &p;
    return nullptr;
}

// Port byte, target ID and LUN (low byte first) of a volume.
void put_address(uint8_t *r, const Array *a, int ldev) {
    // Without an array or a path the four bytes stay as the caller left them.
    const Path *p = a ? first_path(*a, ldev) : nullptr;
    if (!p) return;
    r[0] = uint8_t(p->port);
    r[1] = uint8_t(p->target);
    r[2] = uint8_t(p->lun);
    r[3] = uint8_t(p->lun >> 8);
}

// Twelve EBCDIC digits of a serial number.
void put_serial12(uint8_t *p, uint32_t v) {
    // Fills from the last digit backwards: 1234 gives eight F0 bytes, then F1 F2 F3 F4. A 32-bit
    // value has at most ten digits, so the first two bytes are F0.
    for (int i = 11; i >= 0; --i, v /= 10) p[i] = uint8_t(0xF0 + v % 10);
}

// The SSID of an LDEV: 0x0004 + LDEV / (LDEVs per SSID).
uint32_t ssid_of(const Array *a, int ldev) {
    // A missing array or a zero setting falls back to 64, which also keeps the division below from
    // dividing by zero. With 64 per SSID, LDEV 130 gives 4 + 2 = 6.
    const int per = a && a->ldevs_per_ssid ? a->ldevs_per_ssid : 64;
    return uint32_t(4 + ldev / per);
}

Array *array_of(uint32_t serial) { return g_model ? g_model->find(serial) : nullptr; }

// Options of pair lines and commands; raise: add to the counters.
bool pair_option(Pair &p, const std::string &k, const std::string &v, bool raise, std::string &why) {
    long long x = 0;
    // Leaves the parsed value in x for the caller. The options below use "number(...) && (assign,
    // true)", so a field is written only after its range check has passed.
    auto number = [&](long long lo, long long hi) {
        if (!num(v, x) || x < lo || x > hi) {
            why = "bad value of " + k;
            return false;
        }
        return true;
    };
    // Raising is 32-bit unsigned addition, so a counter wraps to 0 after 0xFFFFFFFF. Only the
    // options that go through this helper add up; the others are replaced even when raise is set.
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
        // "same" is accepted for sstatus alone and is stored as -1: the S-VOL then reports the
        // status of the pair.
        if (!status_of(v, s) && !(k == "sstatus" && v == "same")) return (why = "bad status " + v), false;
        if (k == "status") p.status = s;
        else p.sstatus = v == "same" ? -1 : s;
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
    why = "bad option " + k;
    return false;
}

// Cuts at the first '=', so a value may itself contain one. False when there is none.
bool split(const std::string &w, std::string &k, std::string &v) {
    auto eq = w.find('=');
    if (eq == std::string::npos) return false;
    k = w.substr(0, eq);
    v = w.substr(eq + 1);
    return true;
}

// Statuses are printed as numbers, not names, and a fence value other than 1, 2 or 4 is printed as
// "never".
std::string describe(const Array &a, const Pair &p) {
    char b[512];
    snprintf(b, sizeof b,
             "%d %u %d mu=%d kind=%s status=%d sstatus=%d type=%d fence=%s journal=%d ctg=%d pdub=%d stat11=%d b40=%d "
             "b160=%d b161=%d cfec=%u mnec=%u scec=%u bnec=%u io0=%u io1=%u io2=%u",
             p.pldev, p.sserial, p.sldev, p.mu, p.local ? "lc" : "rc", p.status, p.sstatus, p.type,
             p.fence == 1 ? "status" : p.fence == 2 ? "data" : p.fence == 4 ? "async" : "never", int(p.journal), p.ctg,
             p.pdub, int(p.stat11), p.b40, p.b160, p.b161, p.cfec, p.mnec, p.scec, p.bnec, p.io[0], p.io[1], p.io[2]);
    (void)a;
    return b;
}

}  // namespace

void pair_bind(Model *m) { g_model = m; }

// Looks for the volume as a P-VOL on its own array first, and only then as an S-VOL on every array
// of the model. MU# and copy kind must match in both searches. With no match the reply is left
// untouched.
void pair_showpair(const Array &a, int ldev, const DevBlock &req, uint8_t *r) {
    const bool local = req.flags & 1;
    const Pair *found = nullptr;
    const Array *parr = nullptr;
    bool svol = false;
    for (auto &p : a.pair.pairs)
        if (p.pldev == ldev && p.mu == req.mu && p.local == local) {
            found = &p;
            parr = &a;
        }
    // The record of an S-VOL lies with its P-VOL, perhaps on another array, so each array has to
    // be searched for records that name this serial and LDEV.
    if (!found && g_model)
        for (auto &o : g_model->arrays)
            for (auto &p : o.pair.pairs)
                if (!found && p.sserial == a.serial && p.sldev == ldev && p.mu == req.mu && p.local == local) {
                    found = &p;
                    parr = &o;
                    svol = true;
                }
    if (!found) return;
    const Pair &p = *found;
    // A pair within one array needs no lookup. Otherwise the S-VOL's array may be unknown: sarr is
    // then null, its SSID is worked out with 64 LDEVs per SSID and its address bytes stay as they
    // were.
    const Array *sarr = p.sserial == parr->serial ? parr : array_of(p.sserial);
    // Only the S-VOL side uses sstatus, and only when it is not -1; the P-VOL side reports status.
    r[0] = uint8_t(svol && p.sstatus >= 0 ? p.sstatus : p.status);
    r[1] = svol ? 0x80 : 0;
    // An S-VOL of a pair reports its LDEV low byte at 3 instead of 2.
    if (svol && r[0] != 0) r[3] = uint8_t(ldev);
    r[40] = p.b40;
    r[42] = uint8_t((p.fence == 4 ? 0x80 : 0) | (p.journal ? 1 : 0));
    r[46] = uint8_t((p.fence == 2 ? 0x40 : 0) | (p.fence == 1 ? 0x04 : 0));
    // A group below 256 without a journal fits the single byte at 43. Larger groups, and those of
    // journal pairs, go to the 16-bit field at 254 with 0x80 at 252 marking it: group 300 is
    // stored as 01 2C. With ctg -1 neither place is written.
    if (p.ctg >= 0 && p.ctg < 256 && !p.journal) r[43] = uint8_t(p.ctg);
    if (p.ctg >= 256 || (p.ctg >= 0 && p.journal)) {
        r[252] = 0x80;
        put16(r + 254, uint32_t(p.ctg));
    }
    // Reported one higher than stored: MU# 0 gives 1.
    r[51] = uint8_t(p.mu + 1);
    // Both halves report the P-VOL's array at 6..17 and the S-VOL's at
    // 20..31, each followed by its SSID.
    put_serial12(r + 6, parr->serial);
    put16(r + 18, ssid_of(parr, p.pldev));
    put_serial12(r + 20, p.sserial);
    put16(r + 32, ssid_of(sarr, p.sldev));
    put16(r + 92, uint32_t(p.pldev));
    put16(r + 94, uint32_t(p.sldev));
    put_address(r + 96, parr, p.pldev);
    put_address(r + 100, sarr, p.sldev);
    r[104] = p.pdub;
    r[105] = p.type;
    put32(r + 108, p.mnec);
    put32(r + 112, p.scec);
    put32(r + 116, p.bnec);
    r[120] = p.stat11 ? 1 : 0;
    put32(r + 124, p.cfec);
    for (int k = 0; k < 3; ++k) put32(r + 128 + 4 * k, p.io[k]);
    r[160] = p.b160;
    r[161] = p.b161;
}

// The partition byte is written only for a defined LDEV, while the resource group is written in
// any case, as 0 for a volume that was given none.
void pair_getldev(const Array &a, int ldev, uint8_t *r) {
    auto l = a.ldevs.find(ldev);
    if (l != a.ldevs.end()) r[385] = uint8_t(l->second.slpr);
    auto g = a.pair.rsgroup.find(ldev);
    put16(r + 438, uint32_t(g == a.pair.rsgroup.end() ? 0 : g->second));
}

bool parse_pair_setting(Array &a, const std::vector<std::string> &w, std::string &why) {
    // Callers tell an unknown word from a bad line by an empty why, so text from an earlier call
    // must not remain.
    why.clear();
    if (w.empty()) return false;
    long long x, y, z;
    if (w[0] == "rsgroup") {
        if (w.size() != 3 || !num(w[1], x) || !num(w[2], y) || x < 0 || x > 0xFFFF || y < 0 || y > 0xFFFF) {
            why = "rsgroup <ldev> <group 0..65535>";
            return false;
        }
        // A second line for the same LDEV replaces its group.
        a.pair.rsgroup[int(x)] = int(y);
        return true;
    }
    if (w[0] != "pair") return false;
    if (w.size() < 4 || !num(w[1], x) || !num(w[2], y) || !num(w[3], z) || x < 0 || x > 0xFFFF || y < 0 ||
        y > 0xFFFFFFFFLL || z < 0 || z > 0xFFFF) {
        why = "pair <pldev> <sserial> <sldev> [options]";
        return false;
    }
    // Built apart and appended only when every option has passed, so a bad line adds no pair.
    // Whether the volumes exist is not checked here; "pair add" does that itself afterwards.
    Pair p;
    p.pldev = int(x);
    p.sserial = uint32_t(y);
    p.sldev = int(z);
    for (size_t i = 4; i < w.size(); ++i) {
        std::string k, v;
        if (!split(w[i], k, v)) {
            why = "option without value: " + w[i];
            return false;
        }
        if (!pair_option(p, k, v, false, why)) return false;
    }
    a.pair.pairs.push_back(p);
    return true;
}

std::string write_pair_settings(const Array &a) {
    std::string o;
    for (auto &[l, g] : a.pair.rsgroup) o += "rsgroup " + std::to_string(l) + " " + std::to_string(g) + "\n";
    for (auto &p : a.pair.pairs) o += "pair " + describe(a, p) + "\n";
    return o;
}

bool pair_control(Model &m, const std::vector<std::string> &w, std::string &reply) {
    // Returns true because the command word was recognised; the failure is told in the reply text
    // alone.
    auto err = [&](const std::string &e) {
        reply += "err " + e + "\n";
        return true;
    };
    if (w.empty()) return false;
    if (w[0] == "pairs") {
        for (auto &a : m.arrays)
            for (auto &p : a.pair.pairs) reply += "pair " + std::to_string(a.serial) + " " + describe(a, p) + "\n";
        reply += "ok\n";
        return true;
    }
    if (w[0] != "pair") return false;
    const char *usage =
        "usage: pair add <pserial> <pldev> <sserial> <sldev> [options] | pair set|raise|del|swap <pserial> <pldev> "
        "[mu=N] [kind=rc|lc] [options]";
    if (w.size() < 4) return err(usage);
    const std::string &verb = w[1];
    long long ps, pl;
    if (!num(w[2], ps) || !num(w[3], pl)) return err(usage);
    Array *a = m.find(uint32_t(ps));
    if (!a) return err("no array " + w[2]);
    if (verb == "add") {
        // Rebuilds the scenario form by dropping the verb and the P-VOL's serial: "pair add 1 10 2
        // 20" becomes "pair 10 2 20", parsed for array 1.
        std::vector<std::string> line{"pair"};
        line.insert(line.end(), w.begin() + 3, w.end());
        std::string why;
        if (!parse_pair_setting(*a, line, why)) return err(why.empty() ? usage : why);
        const Pair &p = a->pair.pairs.back();
        // The parser has already appended the pair, so back() is the new one and a missing volume
        // on either side means taking it off again.
        if (!a->ldevs.count(p.pldev) || !m.find(p.sserial) || !m.find(p.sserial)->ldevs.count(p.sldev)) {
            a->pair.pairs.pop_back();
            return err("no such volume");
        }
        reply += "ok\n";
        return true;
    }
    if (verb != "set" && verb != "raise" && verb != "del" && verb != "swap") return err(usage);
    // The pair: P-VOL, then mu= and kind= pick among its pairs.
    Pair key;
    std::vector<std::pair<std::string, std::string>> opts;
    for (size_t i = 4; i < w.size(); ++i) {
        std::string k, v, why;
        if (!split(w[i], k, v)) return err("option without value: " + w[i]);
        // These two select the pair and are kept out of opts, so "set" and "raise" cannot change
        // them. When one is not given, the default of a new Pair applies.
        if (k == "mu" || k == "kind") {
            if (!pair_option(key, k, v, false, why)) return err(why);
        } else {
            opts.emplace_back(k, v);
        }
    }
    auto &ps_ = a->pair.pairs;
    auto it = ps_.begin();
    for (; it != ps_.end(); ++it)
        if (it->pldev == int(pl) && it->mu == key.mu && it->local == key.local) break;
    if (it == ps_.end()) return err("no such pair");
    if (verb == "del") {
        ps_.erase(it);
        reply += "ok\n";
        return true;
    }
    if (verb == "swap") {   // the S-VOL becomes the P-VOL: the record moves to its array
        Array *s = m.find(it->sserial);
        if (!s) return err("no S-VOL array");
        // Copied before the erase, which invalidates the iterator; the S-VOL's array may also be
        // this same one.
        Pair p = *it;
        ps_.erase(it);
        std::swap(p.pldev, p.sldev);
        // The old P-VOL is now the S-VOL, so the record names this array: 10 on array 1 with 20 on
        // array 2 becomes, on array 2, P-VOL 20 with S-VOL 10 on array 1. Status, counters and the
        // other fields move along unchanged.
        p.sserial = a->serial;
        s->pair.pairs.push_back(p);
        reply += "ok\n";
        return true;
    }
    // Options are applied to a copy, so an error in a later one leaves the stored pair as it was.
    Pair changed = *it;
    for (auto &[k, v] : opts) {
        std::string why;
        if (!pair_option(changed, k, v, verb == "raise", why)) return err(why);
    }
    *it = changed;
    reply += "ok\n";
    return true;
}

namespace {
// One handler serves both line words, since parse_pair_setting tells them apart by the first word.
bool pair_line(Array &a, const Words &w, std::string &why) { return parse_pair_setting(a, w, why); }
void pair_lines(const Array &a, std::ostream &o) { o << write_pair_settings(a); }
}  // namespace

void register_pairs(Registry &r) { r.state_lines({{"pair", pair_line}, {"rsgroup", pair_line}}, pair_lines); }

}  // namespace sim
