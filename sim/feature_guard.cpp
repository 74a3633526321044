// The guard data of the simulated arrays' LDEVs (model_pair.h: Guard, and
// the guarding flags of the Volume): GETHARDDATA (204) answers it,
// SETHARDDATA (203) sets it at the WRITE of its block and refuses to clear
// a guarding flag whose retention has not run out on the simulated clock;
// "guard" lines and the control of the same name set it.
#include <ostream>
#include <set>

#include "access/opcodes.h"
#include "blocks.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

constexpr int64_t kMinuteMs = 60000;

// Minutes of retention left at 'now' (0: run out), -1 without one; a
// retention that starts at its first use starts now.
int32_t retention_left(Guard &g, int64_t now, bool &changed) {
    if (g.rtime < 0) return -1;
    if (g.rfrom < 0) {
        g.rfrom = now;
        changed = true;
    }
    const int64_t left = g.rtime - (now - g.rfrom) / kMinuteMs;
    return left > 0 ? int32_t(left) : 0;
}

uint8_t flags_of(const Array &a, int ldev) {
    auto v = a.pair.volumes.find(ldev);
    return v == a.pair.volumes.end() ? 0 : v->second.guard;
}

bool known_volume(const Array &a, int ldev) {
    auto it = a.ldevs.find(ldev);
    return it != a.ldevs.end() && !it->second.cmddev;
}

// GETHARDDATA (204): the guard data of the header's LDEV (a command device
// has none set, and no write changes it).
bool op_getharddata(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    if (!a.ldevs.count(req.ldev)) {
        why = {5, 0x25, 0, SSB_NO_LDEV, 0};
        return false;
    }
    Guard none;
    auto found = a.pair.guards.find(req.ldev);
    Guard &g = found == a.pair.guards.end() ? none : found->second;
    const int32_t left = retention_left(g, c.clock.now_ms(), c.changed);
    uint8_t *r = rep.payload;
    r[guard::Bsc] = g.bsc;
    bo::put_be48(r + guard::StartLba, g.stlba);
    put_be32(r + guard::EndLbaLow, uint32_t(g.enlba));
    put_be16(r + guard::EndLbaHigh, uint32_t(g.enlba >> 32));
    r[guard::BlockSize] = g.bsize;
    r[guard::Mr] = g.mr;
    r[guard::Sr] = g.sr;
    r[guard::Br] = g.br;
    r[guard::Bnm] = g.bnm;
    put_be32(r + guard::Cfec, g.cfec);
    put_be32(r + guard::Mnec, g.mnec);
    put_be32(r + guard::Scec, g.scec);
    put_be32(r + guard::Bnec, g.bnec);
    r[guard::Flags] = flags_of(a, req.ldev);
    r[guard::RetainedFlags] = left > 0 ? g.rflags : 0;
    put_be32(r + guard::RetentionLeft, uint32_t(left));
    r[guard::Em] = g.em;
    put_be32(r + guard::Serial, a.serial);
    rep.ldev_echo = req.ldev;
    return true;
}

// SETHARDDATA (203): the settings of the block; with the guarding flags
// given, a flag under retention must stay set.
bool op_setharddata(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    if (!known_volume(a, req.ldev)) {
        why = {5, 0x25, 0, SSB_NO_LDEV, 0};
        return false;
    }
    const uint8_t *b = req.payload;
    if ((b[guard::Bsc] & guard::BscEnabled) && b[guard::BlockSize] == 0) {
        // A block check needs a block size.
        why = {5, 0x24, 0, SSB_GUARD_PARAM, uint16_t(req.opcode)};
        why.csi = true;
        return false;
    }
    auto found = a.pair.guards.find(req.ldev);
    Guard g = found == a.pair.guards.end() ? Guard{} : found->second;
    const int64_t now = c.clock.now_ms();
    bool changed = false;
    const int32_t left = retention_left(g, now, changed);
    uint8_t flags = flags_of(a, req.ldev);
    if (b[guard::GuardSet] == 1) {
        const uint8_t want = b[guard::Flags];
        const int32_t rtime = int32_t(get_be32(b + guard::RetentionLeft));
        if (left > 0 && (flags & g.rflags & uint8_t(~want))) {
            why = {5, 0x24, 0, SSB_RETENTION, uint16_t(req.opcode)};
            why.csi = true;
            return false;
        }
        flags = want;
        if (rtime > 0) {
            g.rflags = want;
            g.rtime = rtime;
            g.rfrom = now;
        } else if (left <= 0) {
            g.rflags = 0;
            g.rtime = -1;
            g.rfrom = -1;
        }
    }
    g.bsc = b[guard::Bsc];
    g.stlba = bo::get_be48(b + guard::StartLba);
    g.enlba = uint64_t(get_be16(b + guard::EndLbaHigh)) << 32 | get_be32(b + guard::EndLbaLow);
    g.bsize = b[guard::BlockSize];
    g.mr = b[guard::Mr];
    g.sr = b[guard::Sr];
    g.br = b[guard::Br];
    g.bnm = b[guard::Bnm];
    a.pair.guards[req.ldev] = g;
    a.pair.volumes[req.ldev].guard = flags;
    c.changed = true;
    return true;
}

// ---- "guard" lines ----

// guard <ldev> [bsc=] [stlba=] [enlba=] [bsize=] [mr=] [sr=] [br=] [bnm=] [em=] [cfec=] [mnec=] [scec=] [bnec=]
//       [rflags=] [rtime=<minutes>|-] [rfrom=<ms>]
bool line_guard(Array &a, const Words &w, std::string &why) {
    long long l;
    const char *usage = "guard <ldev> [bsc=] [stlba=] [enlba=] [bsize=] [mr=] [sr=] [br=] [bnm=] [em=] [cfec=] [mnec=] "
                        "[scec=] [bnec=] [rflags=] [rtime=<minutes>|-] [rfrom=<ms>]";
    if (w.size() < 2 || !num(w[1], l) || l < 0 || l > 0xFFFF) {
        why = usage;
        return false;
    }
    Guard g = a.pair.guards.count(int(l)) ? a.pair.guards[int(l)] : Guard{};
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, v;
        long long x = 0;
        if (!split_kv(w[i], k, v)) return (why = "option without value: " + w[i]), false;
        auto in = [&](long long lo, long long hi) {
            if (num(v, x) && x >= lo && x <= hi) return true;
            why = "bad value of " + k;
            return false;
        };
        struct {
            const char *key;
            uint8_t Guard::*field;
        } const bytes[] = {{"bsc", &Guard::bsc}, {"bsize", &Guard::bsize}, {"mr", &Guard::mr},   {"sr", &Guard::sr},
                           {"br", &Guard::br},   {"bnm", &Guard::bnm},     {"em", &Guard::em},   {"rflags", &Guard::rflags}};
        struct {
            const char *key;
            uint32_t Guard::*field;
        } const counters[] = {{"cfec", &Guard::cfec}, {"mnec", &Guard::mnec}, {"scec", &Guard::scec}, {"bnec", &Guard::bnec}};
        bool done = false;
        for (auto &f : bytes)
            if (k == f.key) {
                if (!in(0, 255)) return false;
                g.*f.field = uint8_t(x);
                done = true;
            }
        for (auto &f : counters)
            if (k == f.key) {
                if (!in(0, 0xFFFFFFFFLL)) return false;
                g.*f.field = uint32_t(x);
                done = true;
            }
        if (done) continue;
        if (k == "stlba" || k == "enlba") {
            if (!in(0, 0xFFFFFFFFFFFFLL)) return false;
            (k == "stlba" ? g.stlba : g.enlba) = uint64_t(x);
        } else if (k == "rtime") {
            if (v == "-") g.rtime = -1;
            else if (in(0, 0x7FFFFFFF)) g.rtime = int32_t(x);
            else return false;
        } else if (k == "rfrom") {
            if (!in(-1, 1LL << 52)) return false;
            g.rfrom = x;
        } else {
            why = "bad option " + k;
            return false;
        }
    }
    a.pair.guards[int(l)] = g;
    return true;
}

void write_guards(const Array &a, std::ostream &o) {
    for (auto &[l, g] : a.pair.guards)
        o << "guard " << l << " bsc=" << int(g.bsc) << " stlba=" << g.stlba << " enlba=" << g.enlba
          << " bsize=" << int(g.bsize) << " mr=" << int(g.mr) << " sr=" << int(g.sr) << " br=" << int(g.br)
          << " bnm=" << int(g.bnm) << " em=" << int(g.em) << " cfec=" << g.cfec << " mnec=" << g.mnec
          << " scec=" << g.scec << " bnec=" << g.bnec << " rflags=" << int(g.rflags)
          << " rtime=" << (g.rtime < 0 ? std::string("-") : std::to_string(g.rtime)) << " rfrom=" << g.rfrom << "\n";
}

// guard <serial> <ldev> [options]: a retention given without rfrom starts now.
void ctl_guard(CtlCtx &c) {
    const Words &w = c.w;
    Array *a = ctl_array(c, 3, "usage: guard <serial> <ldev> [options]");
    if (!a) return;
    Words line{"guard"};
    line.insert(line.end(), w.begin() + 2, w.end());
    ctl_start_now(c, line, "rtime", "rfrom");
    ctl_apply_line(c, *a, line, line_guard);
}

// guards: "guard <serial> <ldev> flags=<n> rflags=<n> left=<minutes>" for
// every volume with guarding flags or a guard record (left -1: no
// retention); a look starts no retention.
void ctl_guards(CtlCtx &c) {
    const int64_t now = c.sim.clock.now_ms();
    for (auto &a : c.sim.model.arrays) {
        std::set<int> ldevs;
        for (auto &[l, v] : a.pair.volumes)
            if (v.guard) ldevs.insert(l);
        for (auto &[l, g] : a.pair.guards) ldevs.insert(l);
        for (int l : ldevs) {
            auto found = a.pair.guards.find(l);
            Guard g = found == a.pair.guards.end() ? Guard{} : found->second;
            bool changed = false;
            const int32_t left = g.rfrom < 0 && g.rtime >= 0 ? g.rtime : retention_left(g, now, changed);
            c.line("guard " + std::to_string(a.serial) + " " + std::to_string(l) + " flags=" +
                   std::to_string(flags_of(a, l)) + " rflags=" + std::to_string(left > 0 ? g.rflags : 0) +
                   " left=" + std::to_string(left));
        }
    }
    c.ok();
}

}  // namespace

void register_guard(Registry &r) {
    r.ops({
        {OP_SETHARDDATA, "SETHARDDATA", HdrForm::Address, nullptr, op_setharddata},
        {OP_GETHARDDATA, "GETHARDDATA", HdrForm::Address, op_getharddata, nullptr},
    });
    r.scenario_lines({{"guard", line_guard}}, write_guards);
    r.controls({{"guard", ctl_guard}, {"guards", ctl_guards}});
}

}  // namespace sim
