// Feature "sysop": the system option information (GET_CLI_PARAM and
// SET_CLI_PARAM sub-code 31): the drive maintenance settings (spare-disk
// recovery, copy pace, correction copy, dynamic sparing, link failure
// threshold), the destage mode of the LDEVs of a control unit, and the
// system option modes of the whole array or of one cache partition (cache
// tuning level, command control bytes, the modes on). A change of the modes
// carries the one-time password, scrambled with its key, checked against
// the array's "otp" line.
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "linewords.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

namespace so {
constexpr int Sub = 31;
constexpr size_t Selector = 4;
// The reads: the control unit, the partition's form and the partition.
constexpr size_t Cu = 16, LprForm = 20, Lpr = 22;
[[maybe_unused]] constexpr int SelBasic = 0, SelDestage = 1, SelModes = 2, LprSystem = 1;
// The replies.
constexpr size_t Sdr = 32, Dcp = 33, Cc = 34, Ds = 35, Lft = 36;
constexpr size_t DestageValid = 48, Listed = 52, Enabled = 84;
constexpr size_t Tuning = 120, ComCtlValid = 122, ComCtl = 124, Modes = 128;
// The settings by selector.
constexpr size_t SSpare = 16, SPace = 17, SSparing = 18, SCorrection = 19, SLink = 20, SDestage = 24,
                 SDestageLdev = 26, SSomKind = 28, SSomMode = 30, STuning = 32, SComCtlOn = 33, SComCtl = 36,
                 SModeId = 40, SModeSwitch = 44, SOtp = 56, SKey = 67;
// The changes number their selectors apart from the reads: 1 reads the destage modes but sets the
// spare-disk recovery, and the system option modes are 2 in a read and 7 here.
enum { SelSpare = 1, SelPace, SelSparing, SelCorrection, SelLink, SelDestageSet, SelSom };
constexpr uint8_t SomClpr = 2, ModeEnable = 1, ModeDisable = 2;
constexpr int CuLdevs = 256, ModeCount = 2048;
// Partition numbers are never negative, so -1 cannot meet one of them in the modes table.
constexpr int System = -1;   // the partition key of the whole array
}  // namespace so

// The way in for code that writes: it sets given, without which write_sysop leaves the settings
// out. get_sysop takes the state directly, so a read does not mark it.
SysopState &state(Array &a) {
    a.sys.sysop.given = true;
    return a.sys.sysop;
}

// A read is never refused. A control unit or partition without a record leaves its part of the
// reply unfilled, and a selector other than 1 or 2 gets the basic settings.
bool get_sysop(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const SysopState &s = c.array.sys.sysop;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    switch (p[so::Selector]) {
    case so::SelDestage: {
        auto it = s.destage.find(int(get_be16(p + so::Cu)));
        if (it == s.destage.end()) break;
        r[so::DestageValid] = 1;
        // An LDEV switched off has its bit in Listed alone, which tells it from one without a
        // setting.
        for (auto &[i, on] : it->second) {
            bo::set_bit_msb(r + so::Listed, size_t(i));
            if (on) bo::set_bit_msb(r + so::Enabled, size_t(i));
        }
        break;
    }
    case so::SelModes: {
        // Only form 1 reads the whole array; any other takes the partition number. set_sysop has
        // it the other way round: only kind 2 names a partition.
        const int key = p[so::LprForm] == so::LprSystem ? so::System : int(get_be16(p + so::Lpr));
        auto it = s.modes.find(key);
        if (it == s.modes.end()) break;
        const SysopModes &m = it->second;
        r[so::Tuning] = uint8_t(m.cache);
        r[so::ComCtlValid] = m.comctl_on ? 1 : 0;
        put_be32(r + so::ComCtl, m.comctl);
        memcpy(r + so::Modes, m.modes.data(), m.modes.size());
        break;
    }
    default:
        r[so::Sdr] = uint8_t(s.sdr);
        r[so::Dcp] = uint8_t(s.dcp);
        r[so::Cc] = uint8_t(s.cc);
        r[so::Ds] = uint8_t(s.ds);
        put_be16(r + so::Lft, uint32_t(s.lft));
    }
    return true;
}

bool otp_ok(const Array &a, const uint8_t *p) { return otp_matches(a, p + so::SOtp, p[so::SKey]); }

// An enable switch as the host sends it (1 on, 0 off) into the view's code
// (1 Enable, 2 Disable).
int able(uint8_t v) { return v == 1 ? 1 : 2; }

// Each case makes its checks before it alters a setting, and changed is set only for an accepted
// request.
bool set_sysop(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    SysopState &s = state(a);
    const uint8_t *p = req.payload;
    if (p[cliact::Byte] != cliact::Set) return cfg_refuse(why, SSB_CFG_PARAM, req);
    switch (p[so::Selector]) {
    case so::SelSpare: s.sdr = p[so::SSpare]; break;
    case so::SelPace: s.dcp = p[so::SPace]; break;
    // get_sysop sends the stored code back as it is, so a host that writes 0 here reads 2.
    case so::SelSparing: s.ds = able(p[so::SSparing]); break;
    case so::SelCorrection: s.cc = able(p[so::SCorrection]); break;
    case so::SelLink: s.lft = int(get_be16(p + so::SLink)); break;
    case so::SelDestageSet: {
        const int ldev = int(get_be16(p + so::SDestageLdev));
        if (!a.ldevs.count(ldev)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (!auth_change_allowed(a, req, ldev_rsgid(a, ldev))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        // The control unit is the LDEV number over 256 and the index is the remainder: LDEV 564
        // goes to list 2 as index 52.
        auto &list = s.destage[ldev / so::CuLdevs];
        bool found = false;
        // An existing entry is changed in place. Were a second one added, the old one could still
        // set the Enabled bit in get_sysop after the LDEV was switched off.
        for (auto &[i, on] : list)
            if (i == ldev % so::CuLdevs) on = p[so::SDestage] == 1, found = true;
        if (!found) list.emplace_back(ldev % so::CuLdevs, p[so::SDestage] == 1);
        break;
    }
    case so::SelSom: {
        if (!otp_ok(a, p)) return cfg_refuse(why, SSB_CFG_PASSWORD, req);
        // Indexing makes the record when there is none, so it must follow the password check;
        // otherwise a refused request would leave a record that reads find.
        SysopModes &m = s.modes[p[so::SSomKind] == so::SomClpr ? int(get_be16(p + so::SSomMode)) : so::System];
        // Zero here, in the control byte switch or in the mode switch means no change, so one
        // request can alter one of the three and keep the rest.
        if (p[so::STuning]) m.cache = p[so::STuning];
        if (p[so::SComCtlOn]) m.comctl_on = true, m.comctl = get_be32(p + so::SComCtl);
        const uint32_t id = get_be32(p + so::SModeId);
        // The limit keeps the bit inside the mode map: 2047 is the last ID that changes anything.
        if (p[so::SModeSwitch] == so::ModeEnable && id < uint32_t(so::ModeCount)) bo::set_bit_msb(m.modes.data(), id);
        if (p[so::SModeSwitch] == so::ModeDisable && id < uint32_t(so::ModeCount)) bo::clear_bit_msb(m.modes.data(), id);
        break;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// "sysop [sdr=] [dcp=] [cc=] [ds=] [lft=]", "sysop-destage <cu> <i>:E|D...",
// "sysop-mode [lpr=system|<n>] [cache=] [comctl=<hex>|-] [modes=<n>,...]".
bool parse_sysop(Array &a, const Words &w, std::string &why) {
    SysopState &s = state(a);
    long long x;
    if (w[0] == "sysop") {
        for (size_t i = 1; i < w.size(); ++i) {
            std::string k, v;
            if (!split_kv(w[i], k, v) || !lw::num_in(v, 0, 0xFFFF, x)) return lw::fail(why, "sysop [sdr= dcp= cc= ds= lft=]");
            if (k == "sdr") s.sdr = int(x);
            else if (k == "dcp") s.dcp = int(x);
            else if (k == "cc") s.cc = int(x);
            else if (k == "ds") s.ds = int(x);
            else if (k == "lft") s.lft = int(x);
            else return lw::fail(why, "bad sysop option '" + w[i] + "'");
        }
        return true;
    }
    if (w[0] == "sysop-destage") {
        if (w.size() < 2 || !lw::num_in(w[1], 0, 255, x)) return lw::fail(why, "sysop-destage <cu> <i>:E|D...");
        auto &list = s.destage[int(x)];
        // A repeated line replaces the control unit's list. One without pairs leaves an empty
        // list, which get_sysop still reports as valid, with no bits set.
        list.clear();
        for (size_t i = 2; i < w.size(); ++i) {
            const size_t colon = w[i].find(':');
            const std::string m = colon == std::string::npos ? "" : w[i].substr(colon + 1);
            if (colon == std::string::npos || !lw::num_in(w[i].substr(0, colon), 0, so::CuLdevs - 1, x) ||
                (m != "E" && m != "D"))
                return lw::fail(why, "sysop-destage <cu> <i>:E|D...");
            list.emplace_back(int(x), m == "E");
        }
        return true;
    }
    // The record is built aside and stored only once every word has parsed, so a bad line leaves
    // the old one whole. A good line replaces it entirely, and options left out take their
    // defaults.
    SysopModes m;
    int key = so::System;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        static const char usage[] = "sysop-mode [lpr=system|<n>] [cache=<n>] [comctl=<8 hex>|-] [modes=<n>,...]";
        if (!split_kv(w[i], k, v)) return lw::fail(why, usage);
        if (k == "lpr" && v == "system") key = so::System;
        else if (k == "lpr" && lw::num_in(v, 0, 255, x)) key = int(x);
        else if (k == "cache" && lw::num_in(v, 0, 255, x)) m.cache = int(x);
        else if (k == "comctl" && v == "-") m.comctl_on = false;
        else if (k == "comctl" && lw::num_in("0x" + v, 0, 0xFFFFFFFFLL, x)) m.comctl_on = true, m.comctl = uint32_t(x);
        else if (k == "modes" && word_bits(v, m.modes.data(), m.modes.size())) continue;
        else return lw::fail(why, usage);
    }
    s.modes[key] = m;
    return true;
}

// The lines written are in the forms parse_sysop takes, so the saved state can be loaded again.
void write_sysop(const Array &a, std::ostream &o) {
    const SysopState &s = a.sys.sysop;
    if (!s.given) return;
    o << "sysop sdr=" << s.sdr << " dcp=" << s.dcp << " cc=" << s.cc << " ds=" << s.ds << " lft=" << s.lft << "\n";
    for (auto &[cu, list] : s.destage) {
        o << "sysop-destage " << cu;
        for (auto &[i, on] : list) o << " " << i << ":" << (on ? "E" : "D");
        o << "\n";
    }
    for (auto &[key, m] : s.modes) {
        char cc[16];
        // Eight digits without a prefix, because parse_sysop puts the 0x in front itself.
        snprintf(cc, sizeof cc, "%08x", m.comctl);
        o << "sysop-mode lpr=" << (key == so::System ? std::string("system") : std::to_string(key)) << " cache=" << m.cache
          << " comctl=" << (m.comctl_on ? cc : "-") << " modes=" << bits_text(m.modes.data(), m.modes.size()) << "\n";
    }
}

}  // namespace

void register_sysop(Registry &r) {
    r.subcodes({{OP_GET_CLI_PARAM, so::Sub, "GET_SYSOP_INFO", get_sysop, nullptr},
                {OP_SET_CLI_PARAM, so::Sub, "SET_SYSOP_INFO", nullptr, set_sysop}});
    r.scenario_lines({{"sysop", parse_sysop}, {"sysop-destage", parse_sysop}, {"sysop-mode", parse_sysop}}, write_sysop);
}

}  // namespace sim
