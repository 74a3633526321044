// Feature "nvm": NVM subsystems with their ports, namespaces (IDs chosen by
// the array on request), host NQNs and namespace paths. Reads: GET_USR_AUTH
// 244 sub-code 18 (a subsystem, and its host NQNs, namespaces and paths a
// portion at a time behind a continuation key) and 20 (the ID lists); the
// subsystems shown are those of the resource groups both the request's
// bitmap and the session's user hold (an array without logins shows all).
// Changes: SET_CLI_PARAM 245 sub-codes 51..55 under a request ID the array
// handed out, and 56 (the login host NQNs of a port).
#include <algorithm>
#include <cstdio>
#include <cstring>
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

constexpr uint32_t KEY_START = 0xFFFFFFFFu;
constexpr int NSID_MAX = 65535, RSGIDS = 1024;
constexpr size_t BITMAP_LEN = 128;
enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };

bool bit(const uint8_t *bm, int n) { return (bm[n / 8] & (0x80 >> (n % 8))) != 0; }
void set_bit(uint8_t *bm, int n) { bm[n / 8] |= uint8_t(0x80 >> (n % 8)); }

// Whether a subsystem of resource group g shows to the request: the group's
// bit in the bitmap the request carries and in the session's user's groups
// (every group on an array without logins).
bool visible(const Array &a, const DevBlock &req, const uint8_t *sent, int g) {
    const std::vector<uint8_t> *mine = auth_session_groups(a, req);
    if (!mine) return true;
    return g >= 0 && g < RSGIDS && bit(sent, g) && bit(mine->data(), g);
}

// The subsystem a request names (by ID or name): its ID, or -1.
long named_id(const Array &a, const uint8_t *p) {
    if (p[nvm::By] == nvm::ById) return long(get_be32(p + nvm::Id));
    if (p[nvm::By] != nvm::ByName) return -1;
    const std::string name = get_text(p + nvm::Name, nvm::NameLen);
    for (auto &[id, s] : a.nvm.subsystems)
        if (s.name == name) return long(id);
    return -1;
}

std::string subsystem_nqn(const Array &a, uint32_t id) {
    char b[96];
    snprintf(b, sizeof b, "nqn.2000-01.sim.arraysim:%u.nvm-subsystem.%u", a.serial, id);
    return b;
}

// The head every information reply carries: ID, name, defined flag.
const NvmSubsystem *head(const Array &a, const DevBlock &req, uint8_t *r) {
    const uint8_t *p = req.payload;
    const long id = named_id(a, p);
    put_be32(r + nvm::RId, uint32_t(id < 0 ? (p[nvm::By] == nvm::ById ? get_be32(p + nvm::Id) : 0) : id));
    auto it = id < 0 ? a.nvm.subsystems.end() : a.nvm.subsystems.find(uint32_t(id));
    if (it == a.nvm.subsystems.end() || !visible(a, req, p + nvm::InfoBitmap, it->second.rsgid)) {
        if (p[nvm::By] == nvm::ByName) memcpy(r + nvm::RName, p + nvm::Name, nvm::NameLen);
        return nullptr;
    }
    put_text(r + nvm::RName, it->second.name, nvm::NameLen);
    r[nvm::RDefined] = 1;
    return &it->second;
}

uint32_t start_of(const uint8_t *p) {
    const uint32_t k = get_be32(p + nvm::Key);
    return k == KEY_START ? 0 : k;
}

// A portion of 'total' entries from 'from', 'room' at most: the count, the
// more flag and the key of the next portion.
void portion(uint8_t *r, size_t from, size_t shown, size_t total) {
    r[nvm::RPageCount] = uint8_t(shown);
    r[nvm::RPageMore] = from + shown < total ? 1 : 0;
    put_be32(r + nvm::Key, uint32_t(from + shown));
}

bool op_info(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const NvmSubsystem *s = head(a, req, r);
    const size_t from = start_of(p);
    const bool ns_filter = p[nvm::NsFilter] == 1;
    const int ns = get_be16(p + nvm::FilterNs);
    switch (p[nvm::Selector]) {
    case nvm::SelBase: {
        if (!s) return true;
        r[nvm::RSec] = s->sec;
        r[nvm::RT10] = s->t10;
        put_be16(r + nvm::RRsgid, uint32_t(s->rsgid));
        memcpy(r + nvm::RHmo, s->hmo.data(), s->hmo.size());
        r[nvm::RHmd] = s->mode;
        for (int port : s->ports) set_bit(r + nvm::RPorts, port);
        put_text(r + nvm::RNqn, subsystem_nqn(a, get_be32(r + nvm::RId)), nvm::RNqnLen);
        return true;
    }
    case nvm::SelNqn: {
        const size_t total = s ? s->nqns.size() : 0;
        const size_t shown = from < total ? 1 : 0;
        if (shown) {
            put_text(r + nvm::RHostNqn, s->nqns[from].nqn, nvm::RNqnLen);
            put_text(r + nvm::RHostNick, s->nqns[from].nick, nvm::NickLen);
        }
        portion(r, from, shown, total);
        return true;
    }
    case nvm::SelNamespace: {
        std::vector<std::pair<int, const NvmNamespace *>> v;
        if (s)
            for (auto &[id, n] : s->namespaces)
                if (!ns_filter || id == ns) v.emplace_back(id, &n);
        size_t shown = 0;
        for (; from + shown < v.size() && shown < nvm::NsPerPage; shown++) {
            uint8_t *e = r + nvm::RPageEntries + nvm::NsSize * shown;
            const auto &[id, n] = v[from + shown];
            put_be16(e + nvm::NsEntId, uint32_t(id));
            put_be16(e + nvm::NsEntLdev, uint32_t(n->ldev));
            auto l = a.ldevs.find(n->ldev);
            const uint64_t blocks = l == a.ldevs.end() ? 0 : l->second.blocks;
            put_be32(e + nvm::NsEntBlocks, uint32_t(blocks >> 32));
            put_be32(e + nvm::NsEntBlocksLow, uint32_t(blocks));
            put_text(e + nvm::NsEntName, n->name, nvm::NameLen);
        }
        portion(r, from, shown, v.size());
        return true;
    }
    case nvm::SelPath: {
        const std::string nqn = get_text(p + nvm::FilterNqn, nvm::NqnLen);
        std::vector<std::pair<int, int>> v;
        if (s)
            for (auto &[id, q] : s->paths)
                if ((!ns_filter || id == ns) && (nqn.empty() || q == nqn))
                    v.emplace_back(id, s->namespaces.count(id) ? s->namespaces.at(id).ldev : 0);
        size_t shown = 0;
        for (; from + shown < v.size() && shown < nvm::PathPerPage; shown++) {
            uint8_t *e = r + nvm::RPageEntries + nvm::PathSize * shown;
            put_be16(e + nvm::PathEntNs, uint32_t(v[from + shown].first));
            put_be16(e + nvm::PathEntLdev, uint32_t(v[from + shown].second));
        }
        portion(r, from, shown, v.size());
        return true;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

bool op_list(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t sent[BITMAP_LEN];
    memcpy(sent, p + nvm::ListBitmap, sizeof sent);
    uint8_t *ids = rep.payload + nvm::ListIds;
    const int kind = p[nvm::ListKind];
    if (kind < nvm::ListDef || kind > nvm::ListAll) return cfg_refuse(why, SSB_CFG_PARAM, req);
    for (int id = 0; id < nvm::Ids; id++) {
        auto it = a.nvm.subsystems.find(uint32_t(id));
        const bool def = it != a.nvm.subsystems.end() && visible(a, req, sent, it->second.rsgid);
        bool on = kind == nvm::ListAll || (kind == nvm::ListUndef ? !def : def);
        if (on && kind == nvm::ListByPort) on = it->second.ports.count(p[nvm::ListPort]) != 0;
        if (on) set_bit(ids, id);
    }
    return true;
}

// The subsystem of a change, with the checks every change makes.
NvmSubsystem *changed_subsystem(Array &a, const DevBlock &req, Refusal &why) {
    const long id = named_id(a, req.payload);
    auto it = id < 0 ? a.nvm.subsystems.end() : a.nvm.subsystems.find(uint32_t(id));
    if (it == a.nvm.subsystems.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req), nullptr;
    if (!auth_change_allowed(a, req, it->second.rsgid)) return cfg_refuse(why, SSB_CFG_RSGRP, req), nullptr;
    return &it->second;
}

bool granted(Array &a, const DevBlock &req, Refusal &why) {
    if (auth_take_reqid(a, get_be32(req.payload + nvm::ReqId))) return true;
    return cfg_refuse(why, SSB_CFG_REQID, req);
}

void settings(NvmSubsystem &s, const uint8_t *p) {
    if (p[nvm::HmdFlag] == 1) s.mode = p[nvm::Hmd];
    if (p[nvm::HmoFlag] == 1) memcpy(s.hmo.data(), p + nvm::Hmo, s.hmo.size());
    if (p[nvm::T10]) s.t10 = p[nvm::T10];
    if (p[nvm::Sec]) s.sec = p[nvm::Sec];
}

bool set_subsystem(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    switch (p[nvm::Action]) {
    case ACT_REG: {
        long id = p[nvm::By] == nvm::ById ? long(get_be32(p + nvm::Id)) : -1;
        std::string name = p[nvm::By] == nvm::ByName ? get_text(p + nvm::Name, nvm::NameLen) : "";
        if (p[nvm::Name2Flag] == 1) name = get_text(p + nvm::Name2, nvm::NameLen);
        if (p[nvm::By] == nvm::ByName) {
            if (named_id(a, p) >= 0) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            for (id = 0; id < nvm::Ids && a.nvm.subsystems.count(uint32_t(id)); id++) {
            }
        }
        if (id < 0 || id >= nvm::Ids) return cfg_refuse(why, id < 0 ? SSB_CFG_PARAM : SSB_CFG_FULL, req);
        if (a.nvm.subsystems.count(uint32_t(id))) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        NvmSubsystem s;
        s.name = name;
        if (p[nvm::RsgFlag] == 1) s.rsgid = get_be16(p + nvm::Rsg);
        // A group beyond the bitmaps is no group a user may hold.
        if (s.rsgid >= RSGIDS) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (!auth_change_allowed(a, req, s.rsgid)) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        settings(s, p);
        a.nvm.subsystems[uint32_t(id)] = s;
        break;
    }
    case ACT_DEL: {
        NvmSubsystem *s = changed_subsystem(a, req, why);
        if (!s) return false;
        for (auto it = a.nvm.subsystems.begin(); it != a.nvm.subsystems.end(); ++it)
            if (&it->second == s) {
                a.nvm.subsystems.erase(it);
                break;
            }
        break;
    }
    case ACT_SET: {
        NvmSubsystem *s = changed_subsystem(a, req, why);
        if (!s) return false;
        settings(*s, p);
        if (p[nvm::Name2Flag] == 1) s->name = get_text(p + nvm::Name2, nvm::NameLen);
        break;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

bool set_port(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    NvmSubsystem *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const int port = p[nvm::PortNo];
    if (!a.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[nvm::Action] == ACT_REG && !s->ports.insert(port).second) return cfg_refuse(why, SSB_CFG_EXISTS, req);
    if (p[nvm::Action] == ACT_DEL && !s->ports.erase(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[nvm::Action] != ACT_REG && p[nvm::Action] != ACT_DEL) return cfg_refuse(why, SSB_CFG_PARAM, req);
    c.changed = true;
    return true;
}

bool set_nqn(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    NvmSubsystem *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const std::string nqn = get_text(p + nvm::NqnAt, nvm::NqnLen);
    if (nqn.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
    auto it = std::find_if(s->nqns.begin(), s->nqns.end(), [&](const NvmHostNqn &h) { return h.nqn == nqn; });
    switch (p[nvm::Action]) {
    case ACT_REG:
        if (it != s->nqns.end()) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        s->nqns.push_back({nqn, ""});
        break;
    case ACT_DEL:
        if (it == s->nqns.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        s->nqns.erase(it);
        std::erase_if(s->paths, [&](const auto &x) { return x.second == nqn; });
        break;
    case ACT_SET:
        if (it == s->nqns.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        it->nick = get_text(p + nvm::Nick, nvm::NickLen);
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

bool set_path(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    NvmSubsystem *s = changed_subsystem(a, req, why);
    if (!s) return false;
    const int ns = get_be16(p + nvm::PathNs);
    const std::string nqn = get_text(p + nvm::PathNqn, nvm::NqnLen);
    const bool known = std::any_of(s->nqns.begin(), s->nqns.end(), [&](const NvmHostNqn &h) { return h.nqn == nqn; });
    if (!s->namespaces.count(ns) || !known) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[nvm::Action] == ACT_REG && !s->paths.insert({ns, nqn}).second) return cfg_refuse(why, SSB_CFG_EXISTS, req);
    if (p[nvm::Action] == ACT_DEL && !s->paths.erase({ns, nqn})) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (p[nvm::Action] != ACT_REG && p[nvm::Action] != ACT_DEL) return cfg_refuse(why, SSB_CFG_PARAM, req);
    c.changed = true;
    return true;
}

bool set_namespace(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (!granted(a, req, why)) return false;
    NvmSubsystem *s = changed_subsystem(a, req, why);
    if (!s) return false;
    int ns = get_be16(p + nvm::NsId);
    switch (p[nvm::Action]) {
    case ACT_REG: {
        const int ldev = get_be16(p + nvm::NsLdev);
        if (!a.ldevs.count(ldev)) return cfg_refuse(why, SSB_NO_LDEV, req);
        if (!auth_change_allowed(a, req, ldev_rsgid(a, ldev))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
        if (p[nvm::NsMode] == nvm::NsAuto)
            for (ns = 1; ns <= NSID_MAX && s->namespaces.count(ns); ns++) {
            }
        else if (p[nvm::NsMode] != nvm::NsGiven || ns < 1)
            return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (ns > NSID_MAX) return cfg_refuse(why, SSB_CFG_FULL, req);
        if (s->namespaces.count(ns)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        s->namespaces[ns] = {ldev, ""};
        break;
    }
    case ACT_DEL:
        if (!s->namespaces.erase(ns)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        std::erase_if(s->paths, [&](const auto &x) { return x.first == ns; });
        break;
    case ACT_SET:
        if (!s->namespaces.count(ns)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        s->namespaces[ns].name = get_text(p + nvm::NsName, nvm::NameLen);   // empty: the name is reset
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// Sub-code 56: the host NQNs logged in to an NVMe port go.
bool del_login_nqn(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const int port = req.payload[nvm::LoginPort];
    if (!a.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    auto g = a.pair.port_rsgroup.find(port);
    if (!auth_change_allowed(a, req, g == a.pair.port_rsgroup.end() ? 0 : g->second))
        return cfg_refuse(why, SSB_CFG_RSGRP, req);
    auto it = a.lunmap.logins.find(port);
    if (it != a.lunmap.logins.end()) std::erase_if(it->second, [](const SimLogin &l) { return l.kind == SimLogin::Nqn; });
    c.changed = true;
    return true;
}

// nvm <id> [name=|namehex=] [rsgid=] [hmd=] [hmo=<n,..>] [sec=1|2] [t10=1|2] [ports=<p>,..]
// nvm-ns <id> <nsid> <ldev> [name=]
// nvm-nqn <id> <nqn|-> [nqnhex=] [nick=]
// nvm-path <id> <nsid> <nqn|-> [nqnhex=]
bool line_nvm(Array &a, const Words &w, std::string &why) {
    long long id, x;
    if (w.size() < 2 || !word_num(w[1], 0, nvm::Ids - 1, id)) return why = w[0] + " <subsystem ID 0..2047> ...", false;
    const bool sub = w[0] == "nvm";
    if (!sub && !a.nvm.subsystems.count(uint32_t(id))) return why = w[0] + " of a subsystem without an nvm line", false;
    NvmSubsystem &s = a.nvm.subsystems[uint32_t(id)];
    const size_t first = sub ? 2 : w[0] == "nvm-ns" ? 4 : w[0] == "nvm-nqn" ? 3 : 4;
    if (w.size() < first) return why = w[0] + ": too few words", false;
    std::vector<std::string> flags;
    auto opts = line_options(w, first, flags);
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    if (sub) {
        for (auto &[k, v] : opts) {
            if (read_text_opt(k, v, "name", s.name, nvm::NameLen)) continue;
            if (k == "rsgid" && word_num(v, 0, RSGIDS - 1, x)) s.rsgid = int(x);
            else if (k == "hmd" && word_num(v, 0, 255, x)) s.mode = uint8_t(x);
            else if (k == "hmo" && word_bits(v, s.hmo.data(), s.hmo.size())) {
            } else if (k == "sec" && word_num(v, 1, 2, x)) s.sec = uint8_t(x);
            else if (k == "t10" && word_num(v, 1, 2, x)) s.t10 = uint8_t(x);
            else if (k == "ports") {
                uint8_t bm[32];
                if (!word_bits(v, bm, sizeof bm)) return why = "nvm: ports=<p>,<p>...", false;
                s.ports.clear();
                for (int p = 0; p < 256; p++)
                    if (bit(bm, p)) s.ports.insert(p);
            } else {
                return why = "nvm: bad option " + k, false;
            }
        }
        return true;
    }
    long long nsid = 0, ldev = 0;
    if (w[0] != "nvm-nqn" && !word_num(w[2], 1, NSID_MAX, nsid)) return why = w[0] + ": NSID 1..65535", false;
    std::string nqn = w[0] == "nvm-nqn" ? w[2] : w[0] == "nvm-path" ? w[3] : "", nick, name;
    if (nqn == "-") nqn.clear();
    for (auto &[k, v] : opts)
        if (!read_text_opt(k, v, "nqn", nqn, nvm::NqnLen) && !read_text_opt(k, v, "nick", nick, nvm::NickLen) &&
            !read_text_opt(k, v, "name", name, nvm::NameLen))
            return why = w[0] + ": bad option " + k, false;
    if (w[0] == "nvm-ns") {
        if (!word_num(w[3], 0, 0xFEFF, ldev)) return why = "nvm-ns: bad LDEV", false;
        s.namespaces[int(nsid)] = {int(ldev), name};
    } else if (w[0] == "nvm-nqn") {
        if (nqn.empty()) return why = "nvm-nqn: an NQN", false;
        s.nqns.push_back({nqn, nick});
    } else {
        if (nqn.empty()) return why = "nvm-path: an NQN", false;
        s.paths.insert({int(nsid), nqn});
    }
    return true;
}

void write_nvm(const Array &a, std::ostream &o) {
    for (auto &[id, s] : a.nvm.subsystems) {
        o << "nvm " << id << text_opt("name", s.name) << " rsgid=" << s.rsgid << " hmd=" << int(s.mode)
          << " hmo=" << bits_text(s.hmo.data(), s.hmo.size()) << " sec=" << int(s.sec) << " t10=" << int(s.t10);
        std::string ports;
        for (int p : s.ports) ports += (ports.empty() ? "" : ",") + std::to_string(p);
        o << " ports=" << (ports.empty() ? "-" : ports) << "\n";
        for (auto &[ns, n] : s.namespaces)
            o << "nvm-ns " << id << " " << ns << " " << n.ldev << (n.name.empty() ? "" : text_opt("name", n.name)) << "\n";
        for (auto &q : s.nqns) o << "nvm-nqn " << id << " -" << text_opt("nqn", q.nqn) << (q.nick.empty() ? "" : text_opt("nick", q.nick)) << "\n";
        for (auto &[ns, q] : s.paths) o << "nvm-path " << id << " " << ns << " -" << text_opt("nqn", q) << "\n";
    }
}

}  // namespace

void register_nvm(Registry &r) {
    r.subcodes({{OP_GET_USR_AUTH, nvm::SubInfo, "GET_NVMSS_INFO", op_info, nullptr},
                {OP_GET_USR_AUTH, nvm::SubList, "GET_NVMSS_LIST", op_list, nullptr},
                {OP_SET_CLI_PARAM, nvm::SubSet, "SET_NVMSS_INFO", nullptr, set_subsystem},
                {OP_SET_CLI_PARAM, nvm::SubPort, "SET_NVMSS_PORT", nullptr, set_port},
                {OP_SET_CLI_PARAM, nvm::SubNqn, "SET_NVMSS_HOST_NQN", nullptr, set_nqn},
                {OP_SET_CLI_PARAM, nvm::SubPath, "SET_NVMSS_NAMESPACEPATH", nullptr, set_path},
                {OP_SET_CLI_PARAM, nvm::SubNamespace, "SET_NVMSS_NAMESPACE", nullptr, set_namespace},
                {OP_SET_CLI_PARAM, nvm::SubLoginNqn, "DEL_LOGIN_HOST_NQN", nullptr, del_login_nqn}});
    r.scenario_lines({{"nvm", line_nvm}, {"nvm-ns", line_nvm}, {"nvm-nqn", line_nvm}, {"nvm-path", line_nvm}}, write_nvm);
}

}  // namespace sim
