// Feature "lasterr": the users' last errors and the outcome of asynchronous
// request IDs (GET_USR_AUTH 244 sub-code 3: selector 0 the last error, 3 a
// request ID's state, 1 the text of two SSB codes; SET_USR_AUTH 247
// sub-code 3 kinds 0..3 clear them). One state per user of the array's
// logins (the state of "" on an array without logins), which every
// configuration change the array refuses sets (change_refused). A change
// under a request ID the array handed out leaves its outcome (done, or
// refused with its codes; request_ended); a read of an ID under which no
// request is known answers no result and the codes of an unknown ID.
// Scenario lines:
//   lasterr [user=<name>] ssb1=<hex> ssb2=<hex> [count=<n>] [polls=<k>] [id=<n>]
//   lasterr-req <request ID hex> [polls=<k>] [result=O|T] [ssb1=<hex>] [ssb2=<hex>] [id=<n>] [text=<text>]
//   ssbmsg <ssb1 hex> <ssb2 hex> <text ...>
//   ssbmsg codes   (the texts of the simulator's own refusal codes, ssbcodes.h)
// The control "lasterr <serial> <one of these lines>" changes them while
// hosts run.
#include <cstdlib>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

constexpr size_t kHdrHandle = 6;   // the session handle of the parameter header

// The user whose session the request names ("" without one).
std::string user_of(const Array &a, const DevBlock &req) {
    const uint16_t hdl = uint16_t(get_be16(req.hdr + kHdrHandle));
    for (const SimSession &s : a.auth.sessions)
        if (s.handle == hdl && hdl) return s.user;
    return "";
}

// The array's text of two codes: an ssbmsg line of the pair, else, with
// "ssbmsg codes", the text of the refusal code SSB1 (whatever the opcode in
// SSB2).
void put_msg(const Array &a, uint16_t ssb1, uint16_t ssb2, uint8_t *flag, uint8_t *text) {
    auto it = a.lasterr.texts.find({ssb1, ssb2});
    const SsbCode *own = a.lasterr.own_codes ? ssb_code(ssb1) : nullptr;
    if (it == a.lasterr.texts.end() && !own) return;
    *flag = 1;
    put_nul_padded(text, lasterr::TextLen, it != a.lasterr.texts.end() ? it->second : std::string(own->text));
}

bool get_lasterr(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    Array &a = c.array;
    uint8_t *r = rep.payload;
    switch (req.payload[lasterr::Kind]) {
    case lasterr::KindMsg: {
        uint8_t flag = 0;
        put_msg(a, uint16_t(get_be16(req.payload + lasterr::MsgSsb1)), uint16_t(get_be16(req.payload + lasterr::MsgSsb2)),
                &flag, r + lasterr::Text);
        r[lasterr::HasText] = flag;
        return true;
    }
    case lasterr::KindById: {
        const uint32_t id = get_be32(req.payload + lasterr::GetId);
        auto it = a.lasterr.requests.find(id);
        if (it == a.lasterr.requests.end()) {
            // No request the array knows ran under the ID (never handed
            // out, handed out and not carried by a change yet, or forgotten
            // by a clear): no result, the codes of an unknown ID.
            r[lasterr::RiResult] = lasterr::ResultNone;
            put_be16(r + lasterr::RiSsb1, SSB_CFG_NO_REQUEST);
            put_be16(r + lasterr::RiSsb2, OP_GET_USR_AUTH);
            uint8_t flag = 0;
            put_msg(a, SSB_CFG_NO_REQUEST, OP_GET_USR_AUTH, &flag, r + lasterr::RiText);
            return true;
        }
        SimReqOutcome &o = it->second;
        if (o.polls > 0) {
            o.polls--;
            put_be16(r + lasterr::RiRunning, 1);
            return true;
        }
        r[lasterr::RiResult] = o.result == 'O' ? lasterr::ResultO : lasterr::ResultT;
        put_be16(r + lasterr::RiSsb1, o.ssb1);
        put_be16(r + lasterr::RiSsb2, o.ssb2);
        if (o.id >= 0) {
            r[lasterr::RiHasId] = 1;
            put_be16(r + lasterr::RiId, uint16_t(o.id));
        }
        if (!o.text.empty()) {
            put_nul_padded(r + lasterr::RiText, lasterr::TextLen, o.text);
        } else {
            uint8_t flag = 0;
            put_msg(a, o.ssb1, o.ssb2, &flag, r + lasterr::RiText);
        }
        return true;
    }
    default: {
        auto it = a.lasterr.users.find(user_of(a, req));
        if (it == a.lasterr.users.end()) return true;
        SimLastErr &e = it->second;
        if (e.polls > 0) {
            e.polls--;
            put_be16(r + lasterr::Running, 1);
        }
        put_be16(r + lasterr::Ssb1, e.ssb1);
        put_be16(r + lasterr::Ssb2, e.ssb2);
        put_be32(r + lasterr::Count, e.count);
        put_msg(a, e.ssb1, e.ssb2, &r[lasterr::HasText], r + lasterr::Text);
        if (e.id >= 0) {
            r[lasterr::HasId] = 1;
            put_be16(r + lasterr::Id, uint16_t(e.id));
        }
        return true;
    }
    }
}

}  // namespace

void request_ended(Array &a, uint32_t id, const Refusal *why) {
    if (a.auth.granted.erase(id)) a.auth.reqids++;
    SimReqOutcome o;
    if (why) {
        o.ssb1 = why->ssb1;
        o.ssb2 = why->ssb2;
    }
    auto &kept = a.lasterr.requests;
    kept[id] = o;
    while (kept.size() > LastErrArray::kRequestsKept) kept.erase(kept.begin());
}

bool change_refused(Array &a, const DevBlock &req, const Refusal &why) {
    switch (req.opcode) {
    case OP_SET_CLI_PARAM:
    case OP_SET_LUN_PORT:
    case OP_SET_LUN_GRP:
    case OP_SET_LUN_WWN:
    case OP_SET_LUN_HST:
    case OP_PPC_PRIORITIZE:
    case OP_PPC_REMOVE:
    case OP_PPC_REGISTER:
    case OP_LDEV_PPC_REGISTER:
    case OP_LDEV_PPC_REMOVE: break;
    default: return false;
    }
    const std::string user = user_of(a, req);
    if (user.empty() && auth_required(a)) return false;
    SimLastErr &e = a.lasterr.users[user];
    e.ssb1 = why.ssb1;
    e.ssb2 = why.ssb2;
    e.count++;
    e.polls = 0;
    e.id = -1;
    return true;
}

namespace {

// SET_USR_AUTH sub-code 3: the clears.
bool clr_lasterr(Ctx &c, const DevBlock &req, Refusal &why) {
    if (req.port != lasterr::Sub) return true;
    Array &a = c.array;
    switch (req.payload[lasterr::Kind]) {
    case lasterr::ClrLast: a.lasterr.users.erase(user_of(a, req)); break;
    case lasterr::ClrOne: a.lasterr.requests.erase(get_be32(req.payload + lasterr::ClrId)); break;
    case lasterr::ClrAll:
        std::erase_if(a.lasterr.requests, [](const auto &kv) { return kv.second.polls == 0; });
        break;
    case lasterr::ClrAllForced: a.lasterr.requests.clear(); break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

bool hex16(const std::string &v, uint16_t &out) {
    char *end = nullptr;
    const unsigned long x = strtoul(v.c_str(), &end, 16);
    if (v.empty() || *end || x > 0xFFFF) return false;
    out = uint16_t(x);
    return true;
}

bool line_lasterr(Array &a, const Words &w, std::string &why) {
    std::vector<std::string> flags;
    if (w[0] == "ssbmsg") {
        if (w.size() == 2 && w[1] == "codes") {
            a.lasterr.own_codes = true;
            return true;
        }
        uint16_t s1, s2;
        if (w.size() < 4 || !hex16(w[1], s1) || !hex16(w[2], s2)) return (why = "ssbmsg <ssb1> <ssb2> <text> | ssbmsg codes"), false;
        std::string text, k, v;
        if (w.size() == 4 && split_kv(w[3], k, v) && (k == "text" || k == "texthex")) {
            if (!read_text_opt(k, v, "text", text, lasterr::TextLen)) return (why = "bad " + k), false;
        } else {
            for (size_t i = 3; i < w.size(); i++) text += (i > 3 ? " " : "") + w[i];
        }
        a.lasterr.texts[{s1, s2}] = text;
        return true;
    }
    if (w[0] == "lasterr-req") {
        char *end = nullptr;
        const unsigned long id = w.size() > 1 ? strtoul(w[1].c_str(), &end, 16) : 0;
        if (w.size() < 2 || *end || id > 0xFFFFFFFFul) return (why = "lasterr-req <id> [options]"), false;
        SimReqOutcome o;
        for (auto &[k, v] : line_options(w, 2, flags)) {
            long long x;
            if (k == "polls" && word_num(v, 0, 1000000, x)) o.polls = int(x);
            else if (k == "result" && (v == "O" || v == "T")) o.result = v[0];
            else if (k == "ssb1" && hex16(v, o.ssb1)) continue;
            else if (k == "ssb2" && hex16(v, o.ssb2)) continue;
            else if (k == "id" && word_num(v, 0, 0xFFFF, x)) o.id = int(x);
            else if (!read_text_opt(k, v, "text", o.text, lasterr::TextLen)) return (why = "bad option " + k), false;
        }
        a.lasterr.requests[uint32_t(id)] = o;
        return true;
    }
    SimLastErr e;
    std::string user;
    e.count = 1;
    for (auto &[k, v] : line_options(w, 1, flags)) {
        long long x;
        if (k == "user") user = v;
        else if (k == "ssb1" && hex16(v, e.ssb1)) continue;
        else if (k == "ssb2" && hex16(v, e.ssb2)) continue;
        else if (k == "count" && word_num(v, 0, 0xFFFFFFFFLL, x)) e.count = uint32_t(x);
        else if (k == "polls" && word_num(v, 0, 1000000, x)) e.polls = int(x);
        else if (k == "id" && word_num(v, 0, 0xFFFF, x)) e.id = int(x);
        else return (why = "bad option " + k), false;
    }
    a.lasterr.users[user] = e;
    return true;
}

std::string hex4(uint16_t v) {
    char b[8];
    snprintf(b, sizeof b, "%04X", v);
    return b;
}

void write_lasterr(const Array &a, std::ostream &o) {
    for (auto &[u, e] : a.lasterr.users) {
        o << "lasterr";
        if (!u.empty()) o << " user=" << u;
        o << " ssb1=" << hex4(e.ssb1) << " ssb2=" << hex4(e.ssb2) << " count=" << e.count << " polls=" << e.polls;
        if (e.id >= 0) o << " id=" << e.id;
        o << "\n";
    }
    for (auto &[id, r] : a.lasterr.requests) {
        char b[16];
        snprintf(b, sizeof b, "%X", id);
        o << "lasterr-req " << b << " polls=" << r.polls << " result=" << r.result << " ssb1=" << hex4(r.ssb1)
          << " ssb2=" << hex4(r.ssb2);
        if (r.id >= 0) o << " id=" << r.id;
        if (!r.text.empty()) o << " " << text_opt("text", r.text);
        o << "\n";
    }
    if (a.lasterr.own_codes) o << "ssbmsg codes\n";
    for (auto &[k, t] : a.lasterr.texts) o << "ssbmsg " << hex4(k.first) << " " << hex4(k.second) << " " << text_opt("text", t) << "\n";
}

void ctl_lasterr(CtlCtx &c) {
    const std::string usage = "usage: lasterr <serial> lasterr|lasterr-req|ssbmsg <words of the line>";
    Array *a = ctl_array(c, 3, usage);
    if (!a) return;
    Words line(c.w.begin() + 2, c.w.end());
    if (line[0] != "lasterr" && line[0] != "lasterr-req" && line[0] != "ssbmsg") return c.err(usage);
    ctl_apply_line(c, *a, line, line_lasterr);
}

}  // namespace

void register_lasterr(Registry &r) {
    r.subcodes({{OP_GET_USR_AUTH, lasterr::Sub, "GETLASTERR", get_lasterr, nullptr}});
    r.extend(OP_SET_USR_AUTH, nullptr, clr_lasterr);
    r.scenario_lines({{"lasterr", line_lasterr}, {"lasterr-req", line_lasterr}, {"ssbmsg", line_lasterr}},
                     write_lasterr);
    r.controls({{"lasterr", ctl_lasterr}});
}

}  // namespace sim
