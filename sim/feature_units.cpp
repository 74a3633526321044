// The busy counters of the microprocessors (MP_BUSY 231: nine counters of
// an "mpbusy" line, moved on by their step at every read) and the SSIDs of
// the control units (GET_CLI_PARAM 242/43: 48 control units a page, the
// SSIDs from "ssid-base", one SSID a control unit or four by
// "ldevs-per-ssid").
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgutil.h"
#include "linewords.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::put_be16;
using bo::put_be32;

namespace {

namespace mpb {
// Byte offset of the first counter. Nine counters of four bytes fill bytes 20 to 55.
constexpr size_t Counters = 20;
constexpr int Count = 9;
}  // namespace mpb

namespace ssid {
constexpr int Sub = 43;
// Byte offsets in the reply, except Entry, which is a size: eight bytes hold up to four 16-bit
// SSIDs.
constexpr size_t Pages = 0, Form = 16, Count = 17, Entries = 20, Entry = 8;
constexpr int PerPage = 48, LdevsPerCu = 256;
constexpr uint8_t FormFour = 1, FormOne = 2;
}  // namespace ssid

// The request's port field selects the microprocessor. Each counter is sent before its step is
// added, so 100+5 reads 100, then 105, then 110. The sums are 32-bit and wrap.
bool op_mp_busy(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    auto it = a.sys.mpbusy.find(req.port);
    if (it == a.sys.mpbusy.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    for (size_t i = 0; i < it->second.size(); i++) {
        put_be32(rep.payload + mpb::Counters + 4 * i, it->second[i].first);
        it->second[i].first += it->second[i].second;
    }
    return true;
}

bool getssid(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    uint8_t *r = rep.payload;
    // Any setting other than 64 counts as 256.
    const int per_ssid = a.ldevs_per_ssid == 64 ? 64 : 256;
    // Rounds up, so a partly filled control unit counts: 1000 LDEVs make 4.
    const int cus = (a.maxldev + ssid::LdevsPerCu - 1) / ssid::LdevsPerCu;
    const int pages = (cus + ssid::PerPage - 1) / ssid::PerPage;
    const int page = int(bo::get_be16(req.hdr + cli::HdrPage));
    put_be16(r + ssid::Pages, uint32_t(pages));
    r[ssid::Form] = per_ssid == 64 ? ssid::FormFour : ssid::FormOne;
    int n = 0;
    // A page past the last control unit gives a count of 0, not a refusal.
    for (int cu = page * ssid::PerPage; cu < cus && n < ssid::PerPage; cu++, n++) {
        uint8_t *e = r + ssid::Entries + ssid::Entry * size_t(n);
        const int k = per_ssid == 64 ? 4 : 1;
        // SSIDs run on without gaps. From base 4, control unit 2 gets 12 to 15 with four each, or
        // 6 with one each.
        for (int i = 0; i < k; i++) put_be16(e + 2 * size_t(i), uint32_t(a.ssid_base + cu * k + i));
    }
    r[ssid::Count] = uint8_t(n);
    return true;
}

// "mpbusy <mp> <value>[+<step>] x 9".
bool parse_mpbusy(Array &a, const Words &w, std::string &why) {
    long long mp, v, d;
    const std::string usage = "mpbusy <mp> <value>[+<step>] (nine counters)";
    if (w.size() != 2 + mpb::Count || !lw::num_in(w[1], 0, 255, mp)) return lw::fail(why, usage);
    std::vector<std::pair<uint32_t, uint32_t>> c;
    for (size_t i = 2; i < w.size(); i++) {
        const size_t plus = w[i].find('+');
        d = 0;
        // Without a plus sign the whole word is the value and the step stays 0.
        if (!lw::num_in(w[i].substr(0, plus), 0, 0xFFFFFFFFLL, v) ||
            (plus != std::string::npos && !lw::num_in(w[i].substr(plus + 1), 0, 0xFFFFFFFFLL, d)))
            return lw::fail(why, usage);
        c.emplace_back(uint32_t(v), uint32_t(d));
    }
    // Stored only after all nine counters have parsed, replacing any earlier line for the same
    // microprocessor.
    a.sys.mpbusy[int(mp)] = c;
    return true;
}

// Writes the counters as they stand after the reads so far, and leaves out a step of 0.
void write_mpbusy(const Array &a, std::ostream &o) {
    for (auto &[mp, c] : a.sys.mpbusy) {
        o << "mpbusy " << mp;
        for (auto &[v, d] : c) o << " " << v << (d ? "+" + std::to_string(d) : std::string());
        o << "\n";
    }
}

}  // namespace

void register_units(Registry &r) {
    r.ops({{OP_MP_BUSY, "MP_BUSY", HdrForm::Param, op_mp_busy, nullptr}});
    r.subcodes({{OP_GET_CLI_PARAM, ssid::Sub, "GETSSID", getssid, nullptr}});
    r.state_lines({{"mpbusy", parse_mpbusy}}, write_mpbusy);
}

}  // namespace sim
