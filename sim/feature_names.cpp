// Host names of host groups and the hosts logged in to ports (part of
// feature "ports"): the WWNs, iSCSI names and CHAP users a host group admits
// (GET_LUN_WWN 201 in five forms; SET_LUN_WWN 228, functions 1..9, CHAP
// names and secrets unscrambled with the keys beside them; a secret is kept
// and never returned), and the WWNs, iSCSI names and host NQNs logged in to
// a port (GET_PPC_LOGIN_LN 217).
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;
using bo::put_be32;

namespace {

// A WWN takes two forms here: eight raw bytes in GET_LUN_WWN and SET_LUN_WWN, sixteen hex digits
// in the login list.
constexpr size_t WWN_LEN = 8, WWN_TEXT_LEN = 16;

// The host group of a port with the name a request gives (16 characters of
// it in the short form).
HostGroup *hg_named(Array &a, int port, const std::string &name, size_t width) {
    // The stored name is cut to the width before the comparison, so a longer group name still
    // matches a short-form request. The first match wins, so names alike in those characters are
    // not told apart.
    for (auto &[k, g] : a.lunmap.hgrps)
        if (k.first == port && g.name.substr(0, width) == name) return &g;
    return nullptr;
}

// A host group with no entry in hg_rsgroup counts as belonging to id 0. set_lun_wwn hands the
// result to its authority check.
int hg_rsgid(const Array &a, int port, int hg) {
    auto it = a.pair.hg_rsgroup.find({port, hg});
    return it == a.pair.hg_rsgroup.end() ? 0 : it->second;
}

// The pointers lead into g.chaps and hold only while that vector is unchanged. Its order is kept,
// so a page number picks the same user from one request to the next.
std::vector<const SimChap *> chaps_of(const HostGroup &g, uint8_t side) {
    std::vector<const SimChap *> v;
    for (auto &c : g.chaps)
        if (c.side == side) v.push_back(&c);
    return v;
}

// GET_LUN_WWN: the names of the host group the request names.
bool op_get_lun_wwn(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    const int port = req_port(req), page = req_page(req), form = req.payload[lunwwn::Form];
    // Only FormWwn carries the short name; the other forms compare the long one. The width must
    // match the form, as it sets both how much of the request is read and how much of the group
    // name counts.
    const size_t width = form == lunwwn::FormWwn ? lungrp::ShortName : lungrp::LongName;
    const HostGroup *g = hg_named(a, port, get_text(req.payload + lunwwn::Name, width), width);
    // The group is looked up before the form is judged, so an unknown group is refused as a
    // missing object even when the form is bad too.
    if (!g) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    uint8_t *r = rep.payload;
    uint8_t *e = r + lunwwn::Entries;
    switch (form) {
    case lunwwn::FormWwn:
        // The count is the group's total, not the number on this page, so the requester can tell
        // when it has read them all. A page past the end still succeeds, with the total and no
        // entries.
        put_be32(r + lunwwn::Count, uint32_t(g->wwns.size()));
        for (size_t i = 0; i < lunwwn::WwnPerPage; i++) {
            const size_t k = size_t(page) * lunwwn::WwnPerPage + i;
            if (k < g->wwns.size()) memcpy(e + WWN_LEN * i, g->wwns[k].wwn.data(), WWN_LEN);
        }
        return true;
    case lunwwn::FormWwnName:
        put_be32(r + lunwwn::Count, uint32_t(g->wwns.size()));
        for (size_t i = 0; i < lunwwn::WwnNamePerPage; i++) {
            // Pages count from 0 and are fixed slices of the list: page 2 starts at entry 2 *
            // WwnNamePerPage. The last page may be partly filled.
            const size_t k = size_t(page) * lunwwn::WwnNamePerPage + i;
            if (k >= g->wwns.size()) break;
            memcpy(e + lunwwn::WwnNameSize * i, g->wwns[k].wwn.data(), WWN_LEN);
            put_nul_padded(e + lunwwn::WwnNameSize * i + lunwwn::WwnNameNick, lunwwn::NickLen, g->wwns[k].nick);
        }
        return true;
    case lunwwn::FormIscsi:
        put_be32(r + lunwwn::Count, uint32_t(g->inames.size()));
        // One name fills a page, so the page number is the index itself.
        if (size_t(page) < g->inames.size()) {
            put_nul_padded(e + lunwwn::IscsiName, setwwn::IscsiLen, g->inames[size_t(page)].name);
            put_nul_padded(e + lunwwn::IscsiNick, lunwwn::IscsiNickLen, g->inames[size_t(page)].nick);
        }
        return true;
    case lunwwn::FormChapIni:
    case lunwwn::FormChapTar: {
        const uint8_t side = form == lunwwn::FormChapIni ? lunwwn::SideInitiator : lunwwn::SideTarget;
        // Both the count and the page number run over the users of this side only, not over all
        // CHAP users of the group.
        const auto users = chaps_of(*g, side);
        put_be32(r + lunwwn::Count, uint32_t(users.size()));
        if (size_t(page) < users.size()) {
            // The name goes back scrambled, with a key of its own.
            const uint8_t key = uint8_t(0x21 + page % 0x5E);
            // The buffer starts zeroed and the name may fill all but its last byte, so the name
            // ends in a NUL before scrambling.
            uint8_t plain[lunwwn::ChapNameLen] = {};
            put_nul_padded(plain, lunwwn::ChapNameLen - 1, users[size_t(page)]->user);
            e[lunwwn::ChapSide] = side;
            // The whole field is scrambled, padding included. With key 0x21 (page 0) the letter A,
            // 0x41, becomes 0x60 and goes out as 0xE0; a padding zero goes out as 0xA1. The top
            // bit is set on each byte and carries no data, so the reader clears it and applies the
            // key again.
            for (size_t i = 0; i < lunwwn::ChapNameLen; i++) e[lunwwn::ChapName + i] = uint8_t((key ^ plain[i]) | 0x80);
            // The reader cannot undo the scrambling without this byte. It runs from 0x21 to 0x7E
            // by page and starts over after 0x5E pages, so it is never zero.
            e[lunwwn::ChapKey] = key;
        }
        return true;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

// Returns a pointer into the vector, or null when nothing matches. It is good only until the
// vector grows or shrinks; the callers subtract v.data() from it to get the index to erase.
template <typename T, typename Match> T *find_in(std::vector<T> &v, Match m) {
    for (auto &x : v)
        if (m(x)) return &x;
    return nullptr;
}

// SET_LUN_WWN: functions 1..3 WWN (delete, register, set), 4..6 iSCSI name,
// 7..9 CHAP user.
bool set_lun_wwn(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int port = req_port(req), hg = get_be16(p + setwwn::Hgrp), func = p[setwwn::Func];
    // This must come before the hgrps look-up below, which uses operator[] and would create a
    // group for whatever number the request names.
    if (!a.ports.count(port) || !hgrp_exists(a, port, hg)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    if (!auth_change_allowed(a, req, hg_rsgid(a, port, hg))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
    // The range check keeps the kind and op worked out below within 0..2.
    if (func < 1 || func > 9) return cfg_refuse(why, SSB_CFG_PARAM, req);
    HostGroup &g = a.lunmap.hgrps[{port, hg}];
    // A group without a name gets one made from its number, for example HG3, because GET_LUN_WWN
    // finds groups by name.
    if (g.name.empty()) g.name = "HG" + std::to_string(hg);
    // For example, function 6 gives kind 5 / 3 = 1 and op 5 % 3 = 2, so it sets an iSCSI name;
    // function 7 gives kind 2 and op 0, so it deletes a CHAP user.
    const int kind = (func - 1) / 3, op = (func - 1) % 3;   // op 0 delete, 1 register, 2 set
    if (kind == 0) {
        std::array<uint8_t, 8> w;
        memcpy(w.data(), p + setwwn::Wwn, WWN_LEN);
        auto &v = g.wwns;
        // The search comes first because each op depends on it: registering needs the WWN to be
        // absent, deleting and setting need it present.
        SimWwn *x = find_in(v, [&](const SimWwn &e) { return e.wwn == w; });
        const std::string nick = get_text(p + setwwn::Nick, setwwn::NickLen);
        if (op == 1) {
            if (x) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            v.push_back({w, nick});
        } else if (!x) {
            return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        } else if (op == 0) {
            v.erase(v.begin() + (x - v.data()));
        } else if (!nick.empty()) {
            // An empty nickname in the request leaves the old one in place.
            x->nick = nick;
        }
    } else if (kind == 1) {
        const std::string name = get_text(p + setwwn::IscsiName, setwwn::IscsiLen);
        auto &v = g.inames;
        SimIscsiName *x = find_in(v, [&](const SimIscsiName &e) { return e.name == name; });
        if (name.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (op == 1) {
            if (x) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            // Registering takes the name alone; a nickname arrives later through function 6.
            v.push_back({name, ""});
        } else if (!x) {
            return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        } else if (op == 0) {
            v.erase(v.begin() + (x - v.data()));
        } else {
            // Unlike the WWN case, an empty nickname here replaces the old one and so clears it.
            x->nick = get_text(p + setwwn::IscsiNick, setwwn::IscsiNickLen);
        }
    } else {
        // Names are kept in plain form, so the request's name must be unscrambled before it can be
        // compared or stored.
        const std::string user = unscrambled(p + setwwn::ChapUser, setwwn::ChapUserLen, p[setwwn::ChapKey]);
        auto &v = g.chaps;
        // The side plays no part in the match: a user already present on one side cannot be
        // registered for the other.
        SimChap *x = find_in(v, [&](const SimChap &e) { return e.user == user; });
        if (user.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (op == 1) {
            if (x) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            SimChap n;
            n.user = user;
            // Any side value other than 2 counts as initiator. The secret is not read here;
            // function 9 brings it.
            n.side = p[setwwn::ChapSide] == 2 ? lunwwn::SideTarget : lunwwn::SideInitiator;
            v.push_back(n);
        } else if (!x) {
            return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        } else if (op == 0) {
            v.erase(v.begin() + (x - v.data()));
        } else if (p[setwwn::SecretKey]) {
            // The secret has a key of its own, apart from the user name's. When that key byte is 0
            // this step is skipped and the stored secret stays.
            x->secret = unscrambled(p + setwwn::Secret, setwwn::SecretLen, p[setwwn::SecretKey]);
        }
    }
    // Each refusal above returns earlier, so only an accepted request marks the state as changed.
    c.changed = true;
    return true;
}

// GET_PPC_LOGIN_LN: the WWNs (long or short form), iSCSI names (one a page)
// or host NQNs (one a page) logged in to the port.
bool op_get_ppc_login_ln(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const int port = req_port(req), page = req_page(req);
    if (!a.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    int form = req.payload[ppclist::Ask];
    // An array set to the short form answers a long request with short entries. The form is
    // changed before anything is laid out, and the reply's Answered byte tells the requester which
    // layout it got.
    if (form == ppclist::FormLong && a.ppc.short_form) form = ppclist::FormShort;
    std::vector<const SimLogin *> hosts;
    // An unrecognised form also ends up as Wwn here; the switch below refuses it.
    const SimLogin::Kind kind = form == ppclist::FormIscsi ? SimLogin::Iscsi
                                : form == ppclist::FormNqn ? SimLogin::Nqn : SimLogin::Wwn;
    // A port with no login record is not an error: the reply has a count of 0 and no entries.
    // Hosts are picked by kind only, so those marked as logged out are listed and counted too.
    auto it = a.lunmap.logins.find(port);
    if (it != a.lunmap.logins.end())
        for (auto &l : it->second)
            if (l.kind == kind) hosts.push_back(&l);
    uint8_t *r = rep.payload;
    r[ppclist::Answered] = uint8_t(form);
    put_be32(r + ppclist::Count, uint32_t(hosts.size()));
    uint8_t *e = r + ppclist::Entries;
    switch (form) {
    case ppclist::FormShort:
    case ppclist::FormLong: {
        const bool lng = form == ppclist::FormLong;
        // The two WWN layouts differ only in entry size, entries per page and the place and length
        // of the nickname, so one loop serves both.
        const size_t per = lng ? ppclist::LongPerPage : ppclist::ShortPerPage, size = lng ? ppclist::LongSize : ppclist::ShortSize;
        for (size_t i = 0; i < per; i++) {
            const size_t k = size_t(page) * per + i;
            if (k >= hosts.size()) break;
            put_nul_padded(e + size * i, WWN_TEXT_LEN, wwn_text(hosts[k]->wwn));
            put_nul_padded(e + size * i + (lng ? ppclist::LongNick : ppclist::ShortNick),
                           lng ? ppclist::LongTextLen : ppclist::ShortTextLen, hosts[k]->nick);
        }
        return true;
    }
    case ppclist::FormIscsi:
        if (size_t(page) < hosts.size()) {
            put_nul_padded(e + ppclist::IscsiName, setwwn::IscsiLen, hosts[size_t(page)]->name);
            put_nul_padded(e + ppclist::IscsiNick, lunwwn::IscsiNickLen, hosts[size_t(page)]->nick);
        }
        return true;
    case ppclist::FormNqn:
        if (size_t(page) < hosts.size()) {
            // The NQN offsets count from the start of the payload, not from the entry area as in
            // the other forms.
            put_nul_padded(r + ppclist::Nqn, ppclist::NqnLen, hosts[size_t(page)]->name);
            // Only this form reports whether the host is logged in at present.
            r[ppclist::NqnState] = hosts[size_t(page)]->logged_in ? 1 : 0;
        }
        return true;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

// wwn <port> <hg> <16 hex> [nick=]
// iscsiname <port> <hg> <name|-> [namehex=] [nick=]
// chap <port> <hg> <user|-> [userhex=] [side=target|initiator] [secret=|secrethex=]
// login <port> wwn=<16 hex>|iscsi=<name>|nqn=<nqn> [nick=] [state=in|out]
bool line_names(Array &a, const Words &w, std::string &why) {
    long long port, hg = 0;
    const bool login = w[0] == "login";
    // A login line has two fixed words, the keyword and the port; the others have four, adding the
    // host group and the name. Options are read from there on.
    const size_t first = login ? 2 : 4;
    if (w.size() < first || !word_num(w[1], 0, 255, port) || (!login && !word_num(w[2], 0, 254, hg))) {
        why = w[0] + ": bad port, host group or name";
        return false;
    }
    std::vector<std::string> flags;
    auto opts = line_options(w, first, flags);
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    if (login) {
        SimLogin l;
        bool named = false;
        for (auto &[k, v] : opts) {
            // Each option is tried against the readers in turn, and a value that none accepts ends
            // as a bad option. If a line gives several names, the last one decides the kind.
            if (k == "wwn" && word_wwn(v, l.wwn)) named = true, l.kind = SimLogin::Wwn;
            else if (read_text_opt(k, v, "iscsi", l.name, setwwn::IscsiLen)) named = true, l.kind = SimLogin::Iscsi;
            else if (read_text_opt(k, v, "nqn", l.name, ppclist::NqnLen)) named = true, l.kind = SimLogin::Nqn;
            else if (read_text_opt(k, v, "nick", l.nick, lunwwn::NickLen)) {
            } else if (k == "state" && (v == "in" || v == "out")) l.logged_in = v == "in";
            else return why = "login: bad option " + k, false;
        }
        if (!named) return why = "login needs wwn=, iscsi= or nqn=", false;
        // Logins keep the order of their lines, which is also the order in which the pages report
        // them.
        a.lunmap.logins[int(port)].push_back(l);
        return true;
    }
    // The group is created if it does not exist yet, so these lines need no earlier line that
    // defines it.
    HostGroup &g = a.lunmap.hgrps[{int(port), int(hg)}];
    if (g.name.empty()) g.name = "HG" + std::to_string(hg);
    // A dash means that the name comes as an option instead, the form write_names uses for iSCSI
    // names and CHAP users.
    std::string name = w[3] == "-" ? "" : w[3];
    if (w[0] == "wwn") {
        SimWwn x;
        if (!word_wwn(w[3], x.wwn)) return why = "wwn: 16 hex digits", false;
        for (auto &[k, v] : opts)
            if (!read_text_opt(k, v, "nick", x.nick, lunwwn::NickLen)) return why = "wwn: bad option " + k, false;
        g.wwns.push_back(x);
    } else if (w[0] == "iscsiname") {
        SimIscsiName x;
        for (auto &[k, v] : opts)
            if (!read_text_opt(k, v, "name", name, setwwn::IscsiLen) && !read_text_opt(k, v, "nick", x.nick, lunwwn::IscsiNickLen))
                return why = "iscsiname: bad option " + k, false;
        // The length is checked again because a name given as the fourth word has not passed
        // through read_text_opt and its limit.
        if (name.empty() || name.size() > setwwn::IscsiLen) return why = "iscsiname: a name of 1..223 characters", false;
        x.name = name;
        g.inames.push_back(x);
    } else {
        SimChap x;
        for (auto &[k, v] : opts) {
            // The limit is one below the field length, the same bound as the check after the loop.
            if (read_text_opt(k, v, "user", name, setwwn::ChapUserLen - 1) ||
                read_text_opt(k, v, "secret", x.secret, setwwn::SecretLen))
                continue;
            if (k == "side" && (v == "target" || v == "initiator")) x.side = v == "target" ? lunwwn::SideTarget : lunwwn::SideInitiator;
            else return why = "chap: bad option " + k, false;
        }
        if (name.empty() || name.size() >= setwwn::ChapUserLen) return why = "chap: a user of 1..223 characters", false;
        x.user = name;
        g.chaps.push_back(x);
    }
    return true;
}

// Builds one option with its leading space: key "secret" and text "ab" give " secrethex=6162".
std::string hex_opt(const std::string &key, const std::string &text) {
    return " " + key + "hex=" + to_hex(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// What is written here must be readable by line_names, so a change to an option's name or form has
// to be made in both.
void write_names(const Array &a, std::ostream &o) {
    for (auto &[k, g] : a.lunmap.hgrps) {
        const std::string at = std::to_string(k.first) + " " + std::to_string(k.second);
        // Empty nicknames are left out, here and in the lines below.
        for (auto &x : g.wwns) o << "wwn " << at << " " << wwn_text(x.wwn) << (x.nick.empty() ? "" : text_opt("nick", x.nick)) << "\n";
        for (auto &x : g.inames)
            o << "iscsiname " << at << " -" << text_opt("name", x.name) << (x.nick.empty() ? "" : text_opt("nick", x.nick)) << "\n";
        // A secret is written as hex digits only, never as its text.
        for (auto &x : g.chaps)
            o << "chap " << at << " -" << text_opt("user", x.user) << " side=" << (x.side == lunwwn::SideTarget ? "target" : "initiator")
              << (x.secret.empty() ? "" : hex_opt("secret", x.secret)) << "\n";
    }
    for (auto &[port, list] : a.lunmap.logins)
        for (auto &l : list) {
            o << "login " << port;
            if (l.kind == SimLogin::Wwn) o << " wwn=" << wwn_text(l.wwn);
            else o << text_opt(l.kind == SimLogin::Iscsi ? "iscsi" : "nqn", l.name);
            if (!l.nick.empty()) o << text_opt("nick", l.nick);
            // Only a logged-out host gets a state option; a line without one stands for a host
            // that is logged in.
            if (!l.logged_in) o << " state=out";
            o << "\n";
        }
}

}  // namespace

void register_names(Registry &r) {
    r.ops({{OP_GET_LUN_WWN, "GET_LUN_WWN", HdrForm::Param01, op_get_lun_wwn, nullptr},
           {OP_GET_PPC_LOGIN_LN, "GET_PPC_LOGIN_LN", HdrForm::Param01, op_get_ppc_login_ln, nullptr}});
    r.extend(OP_SET_LUN_WWN, nullptr, set_lun_wwn);
    // All four keywords share one reader, which branches on the first word, and one writer, which
    // puts out all four kinds of line.
    r.scenario_lines({{"wwn", line_names}, {"iscsiname", line_names}, {"chap", line_names}, {"login", line_names}},
                     write_names);
}

}  // namespace sim
