// User logins, locks, request IDs and the LDEV map reads of the simulator.
#include "exec_auth.h"
#include "auth.h"
#include "cfgblocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "blocks.h"
#include "access/opcodes.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "pairops.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// Command-block positions (payload bytes of a parameter-format block).
constexpr int AU_MODE = 2, AU_USER = 16, AU_PASSWORD = 80, AU_KEY2 = 144, AU_KEY1 = 146, AU_HOST = 148, AU_HOST_LEN = 64;
constexpr int AU_HANDLE = 16, AU_INC = 18, AU_RESULT = 20, AU_AUTH = 22, AU_RSRC = 86, AU_PRIV = 342;
constexpr uint8_t RESULT_NO_SESSION = 4, RESULT_STALE = 5;

SimSession *session_of(Array &a, uint16_t hdl) {
    for (auto &s : a.auth.sessions)
        if (s.handle == hdl) return &s;
    return nullptr;
}

void put_session(const Array &a, const SimSession &s, uint8_t *r) {
    put_be16(r + AU_HANDLE, s.handle);
    put_be16(r + AU_INC, s.incarnation);
    r[AU_RESULT] = s.result;
    if (const SimUser *u = auth_user(a, s.user)) {
        memcpy(r + AU_AUTH, u->auth.data(), 64);
        memcpy(r + AU_RSRC, u->rsrc.data(), 128);
        memcpy(r + AU_PRIV, u->priv.data(), 16);
    }
}

// Sub-code 1: login when the block carries keys, else the state of the
// session the header names.
void authstat(Array &a, const DevBlock &req, uint8_t *r) {
    const uint8_t *p = req.payload;
    if (p[AU_KEY2] || p[AU_KEY1]) {
        const std::string name = unscrambled(p + AU_USER, 64, p[AU_KEY2]);
        const std::string pass = unscrambled(p + AU_PASSWORD, 64, p[AU_KEY1]);
        const SimUser *u = auth_user(a, name);
        if (!u || u->password != pass) {
            r[AU_RESULT] = a.auth.refuse_code;
            return;
        }
        SimSession s;
        s.handle = a.auth.next_handle++;
        if (!a.auth.next_handle) a.auth.next_handle = 1;
        s.incarnation = a.auth.incarnation;
        s.pending = a.auth.login_polls;
        s.result = s.pending ? 1 : 0;
        s.user = name;
        s.host = get_text(p + AU_HOST, AU_HOST_LEN);
        a.auth.sessions.push_back(s);
        // An array holds so many sessions: the oldest goes first.
        if (a.auth.sessions.size() > AuthArray::kSessionsMax) a.auth.sessions.erase(a.auth.sessions.begin());
        put_session(a, s, r);
        return;
    }
    const uint16_t inc = uint16_t(get_be16(req.hdr + session::HdrInc)),
                   hdl = uint16_t(get_be16(req.hdr + session::HdrHandle));
    SimSession *s = session_of(a, hdl);
    if (!s) {
        r[AU_RESULT] = RESULT_NO_SESSION;
        return;
    }
    if (s->pending > 0 && --s->pending == 0) s->result = 0;
    put_session(a, *s, r);
    if (s->result == 0 && s->incarnation != inc) r[AU_RESULT] = RESULT_STALE;
}

void expire_locks(Array &a, int64_t now_ms) {
    std::erase_if(a.auth.locks, [&](const auto &kv) { return kv.second.expires_ms && kv.second.expires_ms <= now_ms; });
}

void rsrclock(Array &a, int64_t now_ms, const DevBlock &req, uint8_t *r) {
    expire_locks(a, now_ms);
    const uint8_t *p = req.payload;
    const uint16_t hdl = uint16_t(get_be16(req.hdr + session::HdrHandle));
    const int mode = p[AU_MODE];
    const int group = (mode == 4 || mode == 5) ? -1 : int(get_be16(p + rsrclock::Group));
    auto it = a.auth.locks.find(group);
    switch (mode) {
    case 2:
    case 4: {
        if (it == a.auth.locks.end()) {
            SimLock l;
            l.holder = hdl;
            const uint32_t secs = get_be32(p + rsrclock::Seconds);
            if (secs) l.expires_ms = now_ms + int64_t(secs) * 1000;
            it = a.auth.locks.emplace(group, l).first;
        }
        r[rsrclock::State] = 1;
        put_be16(r + rsrclock::Holder, it->second.holder);
        break;
    }
    case 3:
    case 5:
        if (it == a.auth.locks.end()) {
            r[rsrclock::State] = 2;
        } else if (it->second.holder != hdl) {
            r[rsrclock::State] = 1;
            put_be16(r + rsrclock::Holder, it->second.holder);
        } else {
            a.auth.locks.erase(it);
            r[rsrclock::State] = 0;
        }
        break;
    default: {
        int mine = 0;
        for (auto &[g, l] : a.auth.locks) mine += l.holder == hdl;
        r[rsrclock::State] = uint8_t(mine ? 1 : 0);
        put_be16(r + rsrclock::Held, uint32_t(a.auth.locks.size()));
        break;
    }
    }
}

bool op_get_usr_auth(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    uint8_t *r = rep.payload;
    switch (req.port) {
    case 1:
        authstat(a, req, r);
        return true;
    case 2:
        rsrclock(a, c.clock.now_ms(), req, r);
        return true;
    case 16:
        if (a.auth.reqids > 0) {
            a.auth.reqids--;
            put_be16(r + reqid::Granted, 1);
            a.auth.granted.insert(a.auth.next_reqid);
            put_be32(r + reqid::Id, a.auth.next_reqid++);
            c.changed = true;   // the state file keeps the IDs handed out
        }
        return true;
    default: return sub_exec(c, req, rep, why);   // the sub-codes other features model
    }
}

const Ldev *ldev_of(const Array &a, int n) {
    auto it = a.ldevs.find(n);
    return it == a.ldevs.end() ? nullptr : &it->second;
}

// The LUN paths of an LDEV: the model's paths and the scenario's extra ones.
std::vector<Path> paths_of(const Array &a, int ldev) {
    std::vector<Path> out;
    for (int k : a.paths_of(ldev)) out.push_back(a.paths[size_t(k)]);
    auto it = a.auth.lunpaths.find(ldev);
    for (int i = 0; it != a.auth.lunpaths.end() && i < it->second; i++) {
        Path p;
        p.ldev = ldev;
        p.port = i % 32;
        p.hostgroup = 1 + i / 32;
        p.lun = 100 + i;
        out.push_back(p);
    }
    return out;
}

// The status text of an LDEV in LDEV_MAP replies.
std::string status_text(const Array &a, const Ldev *l) {
    if (!l) return "NOT DEFINED";
    auto it = a.auth.ldev_state.find(l->number);
    if (it == a.auth.ldev_state.end()) return l->emu;
    if (it->second == "defining") return "DEFINING";
    if (it->second == "removing") return "REMOVING";
    return "NOT DEFINE";
}

// The identifier the array gives its LDEV (the nguid:: layout), false when
// the serial does not fit it.
bool auto_nguid(uint32_t serial, int ldev, std::vector<uint8_t> &id) {
    uint32_t lead = 0, rest = serial;
    if (serial > nguid::RestMax) {
        uint32_t p = 1;
        while (serial / p >= 10) p *= 10;
        lead = serial / p;
        rest = serial % p;
        if (rest > nguid::RestMax) return false;
    }
    static const uint8_t tail[] = {'K', 'O', 'R', 'V', 0, 1, 0, 0, 0, 0};
    id.assign(nguid::Length, 0);
    id[nguid::Vendor] = 0x60;
    put_be32(&id[nguid::Vendor], uint32_t(id[nguid::Vendor]) << 24 | lead << 20 | rest);
    memcpy(&id[nguid::VendorTail], tail, sizeof tail);
    put_be16(&id[nguid::Ldev], uint32_t(ldev));
    return true;
}

// LDEV_MAP (212): sub-codes 0, 1 and 2 (the extended format with the NGUID).
// Added to the configuration reader's reply (alternate serial and LDEV).
bool more_ldev_map(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const Ldev *l = ldev_of(a, req.ldev);
    put_blank_padded(rep.payload + ldevmap::StatusText, ldevmap::StatusLen, status_text(a, l));
    if (!l) return true;   // not defined: status byte 0
    if (req.port > 2) {
        why = {5, 0x24, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)};
        return false;
    }
    uint8_t *r = rep.payload;
    put_be32(r + ldevmap::Blocks, uint32_t(l->blocks));
    put_be16(r + ldevmap::PathCount, uint32_t(paths_of(a, l->number).size()));
    put_be16(r + ldevmap::Rsgid, uint32_t(ldev_rsgid(a, l->number)));
    r[ldevmap::Defined] = 1;
    if (req.port == 2) {
        auto it = a.auth.nguid.find(l->number);
        if (it != a.auth.nguid.end() && (get_be16(req.payload + ldevmap::ReqFlags) & 0x4000)) {
            memcpy(r + ldevmap::Nguid, it->second.id.data(), 16);
            // A scenario leaves one of the marks out (by its position).
            const size_t miss = size_t(it->second.missing);
            if (miss != ldevmap::NguidKind) r[ldevmap::NguidKind] = 2;
            if (miss != ldevmap::AttrBits) r[ldevmap::AttrBits] |= 0x40;
            if (miss != ldevmap::NguidForm) r[ldevmap::NguidForm] = 1;
            if (miss == ldevmap::NguidMark) r[ldevmap::NguidMark] = 0;
        }
    }
    rep.ldev_echo = l->number;
    return true;
}

// LDEV_MAP_ALL_LN (219): the LUN paths of an LDEV in pages of 15.
// After the configuration reader's answer (which refuses the earlier form):
// every page of the LDEV's paths.
bool more_ldev_map_all_ln(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const Ldev *l = ldev_of(a, req.ldev);
    if (!l) return true;   // 6..7 zero: not mapped
    auto paths = paths_of(a, l->number);
    // A namespace of an NVM subsystem: the subsystem's ports.
    uint32_t ss = 0;
    int nsid = 0;
    std::vector<int> ports;
    if (nvm_namespace_of(a, l->number, ss, nsid, &ports)) {
        paths.clear();
        for (int p : ports) {
            Path x{};
            x.port = p;
            x.hostgroup = 0;
            x.lun = 0;
            paths.push_back(x);
        }
    }
    const int n = int(paths.size()), pages = (n + 14) / 15;
    const int page = int(get_be16(req.hdr));
    uint8_t *r = rep.payload;
    put_be16(r + maplnpage::Pages, uint32_t(pages));
    put_be16(r + maplnpage::Count, uint32_t(n));
    memset(r + maplnpage::Entries, 0, maplnpage::PerPage * maplnpage::EntrySize);
    for (int i = 0; i < int(maplnpage::PerPage) && page * 15 + i < n; i++) {
        const Path &p = paths[size_t(page * 15 + i)];
        uint8_t *e = r + maplnpage::Entries + maplnpage::EntrySize * size_t(i);
        e[maplnpage::EntryPort] = uint8_t(p.port);
        auto pt = a.ports.find(p.port);
        e[maplnpage::EntryAlpa] = pt == a.ports.end() ? 0 : pt->second.alpa;
        e[maplnpage::EntryHostGroup] = uint8_t(p.hostgroup < 0 ? 0 : p.hostgroup);
        put_be16(e + maplnpage::EntryLun, uint32_t(p.lun));
        // The host group's name, cut to its 16 bytes (not terminated when full).
        auto hg = a.lunmap.hgrps.find({p.port, p.hostgroup < 0 ? 0 : p.hostgroup});
        if (hg != a.lunmap.hgrps.end())
            memcpy(e + maplnpage::EntryHostGroupName, hg->second.name.data(),
                   std::min(hg->second.name.size(), maplnpage::HostGroupNameLen));
    }
    return true;
}

bool hexfield(const std::string &s, size_t n, std::vector<uint8_t> &out) {
    std::vector<uint8_t> b;
    if (!hexbytes(s, b) || b.size() > n) return false;
    b.resize(n, 0);
    out = b;
    return true;
}

std::string hex_of(const std::vector<uint8_t> &b) { return to_hex(b.data(), b.size()); }


// The capability a pair order needs of its user (-1: none): a create, a
// resync (CREATEPAIR kind 3), a split and a delete, by copy kind.
int order_capability(const DevBlock &req) {
    const bool local = req.flags & 1;
    switch (req.opcode) {
    case OP_CREATEPAIR:
        return (req.payload[createpair::KindFence] & 3) == createpair::KindResync ? (local ? 102 : 114)
                                                                                   : (local ? 98 : 111);
    case OP_SUSPPAIR:
    case OP_SUSPPAIR_MARKER: return local ? 102 : 114;
    case OP_ERASEPAIR: return local ? 99 : 112;
    default: return -1;
    }
}

// The configuration reads that an array answers to a block naming no session
// (incarnation and handle 0): what a manager reads at its start before any
// user logs in (the copy groups and their LDEV groups, the virtual DKCs and
// their VLUNs, the resource-group detail form), and the APN table, which its
// readers ask without login words.
bool sessionless_read(const DevBlock &req, uint16_t inc, uint16_t hdl) {
    if (req.opcode != OP_GET_CLI_PARAM || inc != 0 || hdl != 0) return false;
    switch (req.port) {
    case 1:    // copy groups
    case 2:    // LDEV groups
    case 3:    // VDKC information
    case 46:   // the APN table
        return true;
    case 4:    // resource groups: the detail form only, not the name list
        return req.payload[session::RsgrpForm] == 1;
    default:
        return false;
    }
}

// An array marked login-required says so to its hosts: its command devices
// report the attributes of a login array besides their own, so that the
// hosts log in before they send what the array refuses without a session.
void login_ident(const Array &a, const Path &, std::vector<uint8_t> &b) {
    if (a.auth.require && b.size() > ident::Attribute) b[ident::Attribute] |= kAttrLogin;
}

bool auth_admit(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    if (!auth_required(a)) return true;
    if (req.opcode == OP_GET_USR_AUTH && req.port == 1) return true;   // login, status, verify
    uint16_t inc = 0, hdl = 0;
    if (!auth_session_words(req, inc, hdl) || auth_forwarded(req)) return true;
    if (sessionless_read(req, inc, hdl)) return true;
    // The text of two SSB codes is asked without a session, by these words.
    if (req.opcode == OP_GET_USR_AUTH && req.port == lasterr::Sub && req.payload[lasterr::Kind] == lasterr::KindMsg &&
        inc == lasterr::NoSession && hdl == lasterr::NoSession)
        return true;
    const SimSession *s = session_of(a, hdl);
    if (hdl && s && s->incarnation == inc && s->result == 0) {
        const int cap = order_capability(req);
        const SimUser *u = auth_user(a, s->user);
        if (cap < 0 || !u || bo::bit_msb(u->auth.data(), size_t(cap))) return true;
        why = {5, 0x20, 0, SSB_NO_CAPABILITY, uint16_t(req.opcode)};
        return false;
    }
    why = {5, 0x20, 0, SSB_NO_LOGIN, uint16_t(req.opcode)};
    return false;
}

// SET_USR_AUTH 247/1 with mode 4: the logout ends the session and its locks.
bool auth_logout(Ctx &c, const DevBlock &req, Refusal &) {
    Array &a = c.array;
    if (req.port != 1 || req.payload[AU_MODE] != 4) return true;
    const uint16_t hdl = uint16_t(get_be16(req.hdr + session::HdrHandle));
    std::erase_if(a.auth.sessions, [&](const SimSession &s) { return s.handle == hdl; });
    std::erase_if(a.auth.locks, [&](const auto &kv) { return kv.second.holder == hdl; });
    return true;
}

bool parse_auth_setting(Array &a, const Words &w, std::string &why) {
    why.clear();
    const std::string &k = w[0];
    long long v = 0, x = 0;
    auto bad = [&](const std::string &t) {
        why = t;
        return false;
    };
    if (k == "user") {
        if (w.size() < 3 || w[1].size() > 63 || w[2].size() > 63) return bad("user <name> <password> [options]");
        SimUser u;
        u.name = w[1];
        u.password = w[2];
        for (size_t i = 3; i < w.size(); i++) {
            const std::string &o = w[i];
            size_t eq = o.find('=');
            std::string ok = o.substr(0, eq), ov = eq == std::string::npos ? "" : o.substr(eq + 1);
            if (ok == "auth" && hexfield(ov, 64, u.auth)) continue;
            if (ok == "priv" && hexfield(ov, 16, u.priv)) continue;
            if (ok == "rsrc") {
                std::fill(u.rsrc.begin(), u.rsrc.end(), 0);
                size_t pos = 0;
                bool fine = true;
                while (pos <= ov.size() && fine) {
                    size_t c = ov.find(',', pos);
                    std::string g = ov.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
                    // A group or a range of groups ("0-1023").
                    const size_t dash = g.find('-', 1);
                    long long last = 0;
                    fine = dash == std::string::npos ? num(g, v) && (last = v, true)
                                                     : num(g.substr(0, dash), v) && num(g.substr(dash + 1), last);
                    fine = fine && v >= 0 && v <= last && last < 1024;
                    for (long long k = v; fine && k <= last; k++) bo::set_bit_msb(u.rsrc.data(), size_t(k));
                    if (c == std::string::npos) break;
                    pos = c + 1;
                }
                if (fine) continue;
            }
            return bad("bad user option '" + o + "'");
        }
        a.auth.users.push_back(u);
    } else if (k == "login-required") {
        if (w.size() != 1) return bad("login-required takes no value");
        a.auth.require = true;
    } else if (k == "login-polls" || k == "login-refuse" || k == "reqids") {
        if (w.size() != 2 || !num(w[1], v) || v < 0 || v > 10000) return bad(k + " <number 0..10000>");
        if (k == "login-polls") a.auth.login_polls = int(v);
        else if (k == "reqids") a.auth.reqids = int(v);
        else if (v < 2 || v > 255) return bad("login-refuse <code 2..255>");
        else a.auth.refuse_code = uint8_t(v);
    } else if (k == "reqid-next" || k == "reqid-granted") {
        // A request ID: 1 to 8 hexadecimal digits, never 0.
        char *end = nullptr;
        const unsigned long id = w.size() == 2 ? strtoul(w[1].c_str(), &end, 16) : 0;
        if (w.size() != 2 || w[1].empty() || *end || w[1].size() > 8 || id == 0) return bad(k + " <request ID in hex>");
        if (k == "reqid-next") a.auth.next_reqid = uint32_t(id);
        else a.auth.granted.insert(uint32_t(id));
    } else if (k == "ldev-rsgid" || k == "lunpaths") {
        // A resource group is a 16-bit number of the reply; LUN paths are few.
        const long long most = k == "ldev-rsgid" ? 0xFFFF : 1023;
        if (w.size() != 3 || !num(w[1], v) || !num(w[2], x) || v < 0 || v > 0xFEFF || x < 0 || x > most)
            return bad(k + " <ldev> <number 0.." + std::to_string(most) + ">");
        (k == "lunpaths" ? a.auth.lunpaths : a.auth.ldev_rsgid)[int(v)] = int(x);
    } else if (k == "nguid") {
        SimNguid g;
        const char *usage = "nguid <ldev> <32 hex digits>|auto [missing=<470|32|81|64>]";
        if (w.size() < 3 || w.size() > 4 || !num(w[1], v) || v < 0 || v > 0xFEFF) return bad(usage);
        if (w[2] == "auto") {
            if (!auto_nguid(a.serial, int(v), g.id)) return bad("nguid auto: the serial does not fit an NGUID");
        } else if (!hexbytes(w[2], g.id) || g.id.size() != 16) {
            return bad(usage);
        }
        if (w.size() == 4) {
            if (w[3].rfind("missing=", 0) != 0 || !num(w[3].substr(8), x) || (x != 470 && x != 32 && x != 81 && x != 64))
                return bad("nguid: missing=<470|32|81|64>");
            g.missing = int(x);
        }
        if (g.missing != 81 && g.id[nguid::Condition] == 0) g.id[nguid::Condition] = 1;   // byte 81 of the reply is a condition
        a.auth.nguid[int(v)] = g;
    } else if (k == "ldev-state") {
        if (w.size() != 3 || !num(w[1], v) || v < 0 || v > 0xFFFF ||
            (w[2] != "defining" && w[2] != "removing" && w[2] != "notdefine"))
            return bad("ldev-state <ldev> defining|removing|notdefine");
        a.auth.ldev_state[int(v)] = w[2];
    } else {
        return false;
    }
    return true;
}

void write_auth_settings(const Array &a, std::ostream &out) {
    std::string o;
    const AuthArray &s = a.auth;
    if (s.require) o += "login-required\n";
    for (auto &u : s.users) {
        std::string groups;   // the groups held, a run of them as a range
        for (int g = 0; g < 1024; g++) {
            if (!bo::bit_msb(u.rsrc.data(), size_t(g))) continue;
            int last = g;
            while (last + 1 < 1024 && bo::bit_msb(u.rsrc.data(), size_t(last + 1))) last++;
            groups += (groups.empty() ? "" : ",") + std::to_string(g) + (last > g + 1 ? "-" + std::to_string(last) : "");
            if (last > g + 1) g = last;
        }
        o += "user " + u.name + " " + u.password + " auth=" + hex_of(u.auth) + " priv=" + hex_of(u.priv) +
             (groups.empty() ? "" : " rsrc=" + groups) + "\n";
    }
    if (s.login_polls) o += "login-polls " + std::to_string(s.login_polls) + "\n";
    if (s.refuse_code != 3) o += "login-refuse " + std::to_string(s.refuse_code) + "\n";
    if (s.reqids != 8) o += "reqids " + std::to_string(s.reqids) + "\n";
    // Where the IDs go on after a restart, and those handed out and not yet
    // used, so that an ID never names two changes.
    char id[16];
    if (s.next_reqid != AuthArray{}.next_reqid) {
        snprintf(id, sizeof id, "%X", s.next_reqid);
        o += std::string("reqid-next ") + id + "\n";
    }
    for (uint32_t g : s.granted) {
        snprintf(id, sizeof id, "%X", g);
        o += std::string("reqid-granted ") + id + "\n";
    }
    for (auto &[l, g] : s.ldev_rsgid) o += "ldev-rsgid " + std::to_string(l) + " " + std::to_string(g) + "\n";
    for (auto &[l, n] : s.lunpaths) o += "lunpaths " + std::to_string(l) + " " + std::to_string(n) + "\n";
    for (auto &[l, t] : s.ldev_state) o += "ldev-state " + std::to_string(l) + " " + t + "\n";
    for (auto &[l, g] : s.nguid)
        o += "nguid " + std::to_string(l) + " " + hex_of(g.id) +
             (g.missing >= 0 ? " missing=" + std::to_string(g.missing) : "") + "\n";
    out << o;
}

void auth_control(CtlCtx &c) {
    const Words &w = c.w;
    long long serial = 0, k = 0;
    const size_t words = w[0] == "auth-polls" ? 3 : 2;
    Array *a = w.size() == words && num(w[1], serial) ? c.sim.model.find(uint32_t(serial)) : nullptr;
    if (!a || (words == 3 && (!num(w[2], k) || k < 0 || k > 10000)))
        return c.err("usage: " + w[0] + " <serial of an array>" + (words == 3 ? " <polls>" : ""));
    if (w[0] == "auth-polls") {
        a->auth.login_polls = int(k);
    } else if (w[0] == "auth-bump") {
        a->auth.incarnation++;
        for (auto &s : a->auth.sessions) s.incarnation = a->auth.incarnation;
    } else if (w[0] == "auth-sessions") {
        for (auto &s : a->auth.sessions)
            c.line("session handle=" + std::to_string(s.handle) + " inc=" + std::to_string(s.incarnation) +
                   " result=" + std::to_string(s.result) + " user=" + s.user);
    } else {
        expire_locks(*a, c.sim.clock.now_ms());
        for (auto &[g, l] : a->auth.locks)
            c.line("lock group=" + std::to_string(g) + " holder=" + std::to_string(l.holder));
    }
    c.ok();
}

// "rsg-lock <serial> <group>|all user=<name> [host=<text>]": a lock held by a
// new session of that user (another host's login), as a test needs one.
void rsg_lock_control(CtlCtx &c) {
    const Words &w = c.w;
    const std::string usage = "usage: rsg-lock <serial> <group 0..1023>|all user=<name> [host=<text>]";
    long long serial = 0, group = -1;
    Array *a = w.size() >= 4 && num(w[1], serial) ? c.sim.model.find(uint32_t(serial)) : nullptr;
    if (!a || (w[2] != "all" && (!num(w[2], group) || group < 0 || group > 1023))) return c.err(usage);
    std::string user, host;
    for (size_t i = 3; i < w.size(); i++) {
        const size_t eq = w[i].find('=');
        const std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (k == "user" && !v.empty() && v.size() < 64) user = v;
        else if (k == "host" && v.size() < 64) host = v;
        else return c.err(usage);
    }
    if (user.empty()) return c.err(usage);
    if (!auth_user(*a, user)) return c.err("no user " + user);
    if (a->auth.locks.count(int(group))) return c.err("group " + w[2] + " is locked already");
    SimSession s;
    s.handle = a->auth.next_handle++;
    if (!a->auth.next_handle) a->auth.next_handle = 1;
    s.incarnation = a->auth.incarnation;
    s.user = user;
    s.host = host;
    a->auth.sessions.push_back(s);
    if (a->auth.sessions.size() > AuthArray::kSessionsMax) a->auth.sessions.erase(a->auth.sessions.begin());
    SimLock l;
    l.holder = s.handle;
    a->auth.locks[int(group)] = l;
    c.line("session handle=" + std::to_string(s.handle));
    c.ok();
}

}  // namespace

void register_auth(Registry &r) {
    r.ops({
        {OP_GET_USR_AUTH, "GET_USR_AUTH", HdrForm::Param01, op_get_usr_auth, nullptr},
    });
    r.extend(212, more_ldev_map, nullptr);
    r.extend(219, more_ldev_map_all_ln, nullptr);
    r.extend(247, nullptr, auth_logout);
    r.admission(auth_admit);
    r.ident(login_ident);
    r.scenario_lines({{"user", parse_auth_setting},
                      {"login-required", parse_auth_setting},
                      {"login-polls", parse_auth_setting},
                      {"login-refuse", parse_auth_setting},
                      {"reqids", parse_auth_setting},
                      {"reqid-next", parse_auth_setting},
                      {"reqid-granted", parse_auth_setting},
                      {"ldev-rsgid", parse_auth_setting},
                      {"lunpaths", parse_auth_setting},
                      {"nguid", parse_auth_setting},
                      {"ldev-state", parse_auth_setting}},
                     write_auth_settings);
    r.controls({{"auth-bump", auth_control},
                {"auth-sessions", auth_control},
                {"auth-locks", auth_control},
                {"auth-polls", auth_control},
                {"rsg-lock", rsg_lock_control}});
}

}  // namespace sim
