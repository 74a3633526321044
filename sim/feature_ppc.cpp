// Feature "ppc": prioritized port control. The hosts of a port (by WWN, with
// a nickname and a PPC group) with their priority and limit
// (GET_PPC_CONF_LN 216, GET_PPC_PRIORITY 197, GET_PPC_IO_EXPORT 218,
// PPC_REGISTER 194, PPC_REMOVE 193, PPC_PRIORITIZE 192), and those of an
// LDEV (GET_LDEV_PPC_PRIORITY 209, GET_LDEV_PPC_IO 208, LDEV_PPC_REGISTER
// 210, LDEV_PPC_REMOVE 211).
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// Size of a binary WWN in the LDEV requests and replies. It is the copy length into and out of
// 8-byte arrays, so it must not grow past 8.
constexpr size_t WWN_LEN = 8;
// The KIND_ values and REG_BY_WWN are compared with the same request byte, each by a different
// operation; the NAMES_ values are compared with the register request's names byte.
constexpr uint8_t KIND_WWN = 1, KIND_HGRP = 4, REG_BY_WWN = 2, NAMES_ONE = 1, NAMES_TWO = 2, NAMES_HGRP = 3;

// A WWN given as 16 hexadecimal characters in a request.
bool wwn_of_text(const uint8_t *p, std::array<uint8_t, 8> &out) {
    // The length test demands all 16 characters, so a shorter text is no WWN even if word_wwn
    // takes it.
    return word_wwn(get_text(p, ppc::WwnText), out) && get_text(p, ppc::WwnText).size() == ppc::WwnText;
}

// The entries of a port a request selects: by WWN text, else by a name (the
// nickname, the PPC group, or the host group's name).
std::vector<PpcEntry *> select(PpcPort &pp, const uint8_t *p, size_t name_at, size_t name_len, bool wwn_first) {
    // The result points into pp.entries. It holds only until entries are added or removed, and
    // only as long as pp itself lives.
    std::vector<PpcEntry *> v;
    std::array<uint8_t, 8> w;
    // A valid WWN text settles the selection: if no entry has that WWN, the result is empty and
    // the names are not tried. A nickname made of 16 hexadecimal digits is therefore read as a WWN
    // here.
    if (wwn_first && wwn_of_text(p + ppc::Sel, w)) {
        for (auto &e : pp.entries)
            if (e.has_wwn && e.wwn == w) v.push_back(&e);
        return v;
    }
    // The name field may be the very field just tried as a WWN, when a caller passes ppc::Sel for
    // name_at.
    const std::string name = get_text(p + name_at, name_len);
    // Without this test an empty name would match the entries that have no group, because their
    // group is an empty string too.
    if (name.empty()) return v;
    // One nickname usually gives one entry, while a group name gives all its members, in the
    // port's entry order.
    for (auto &e : pp.entries)
        if (e.nick == name || e.group == name) v.push_back(&e);
    return v;
}

// A port's record for a read (no record is made).
const PpcPort &ppc_of(const Array &a, int port) {
    // One empty record serves the ports that have none, so a reference can be returned and stays
    // valid after the call. Using find instead of [] keeps a read from adding a port to the map.
    static const PpcPort none;
    auto it = a.ppc.ports.find(port);
    return it == a.ppc.ports.end() ? none : it->second;
}

// First check of the port operations. The changing ones need it before they touch a.ppc.ports with
// [], which would make a record for a port the array does not have.
bool port_known(const Array &a, const DevBlock &req, Refusal &why) {
    if (a.ports.count(req_port(req))) return true;
    return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
}

// Checks the request against the resource group of its port. A port without an entry in
// port_rsgroup counts as belonging to group 0.
bool change_allowed(const Array &a, const DevBlock &req, Refusal &why) {
    auto g = a.pair.port_rsgroup.find(req_port(req));
    if (auth_change_allowed(a, req, g == a.pair.port_rsgroup.end() ? 0 : g->second)) return true;
    return cfg_refuse(why, SSB_CFG_RSGRP, req);
}

// GET_PPC_CONF_LN: the port's entries, long (3 a page) or short (10).
bool op_get_ppc_conf_ln(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    if (!port_known(a, req, why)) return false;
    const PpcPort &pp = ppc_of(a, req_port(req));
    const int page = req_page(req);
    // The long form is given only when the request asks for it and the array is not set to short
    // by the "ppc-form short" line. The reply states the form used, so the reader must go by that
    // byte and not by what it asked.
    const bool lng = req.payload[ppclist::Ask] == ppclist::FormLong && !a.ppc.short_form;
    uint8_t *r = rep.payload;
    r[ppclist::Mode] = pp.mode;
    r[ppclist::Answered] = lng ? ppclist::FormLong : ppclist::FormShort;
    // The count is that of the whole port, not of this page, so a reader can work out how many
    // pages to ask for.
    put_be32(r + ppclist::Count, uint32_t(pp.entries.size()));
    const size_t per = lng ? ppclist::LongPerPage : ppclist::ShortPerPage, size = lng ? ppclist::LongSize : ppclist::ShortSize;
    const size_t tlen = lng ? ppclist::LongTextLen : ppclist::ShortTextLen;
    for (size_t i = 0; i < per; i++) {
        // Pages count from 0. With 3 entries a page, page 2 and i = 1 give k = 7, the port's
        // eighth entry.
        const size_t k = size_t(page) * per + i;
        // A page past the end is no error: it carries the header fields and no entries.
        if (k >= pp.entries.size()) break;
        uint8_t *e = r + ppclist::Entries + size * i;
        const PpcEntry &x = pp.entries[k];
        // An entry registered by name alone has no WWN, and its WWN field is left as it was in the
        // reply.
        if (x.has_wwn) put_nul_padded(e, ppc::WwnText, wwn_text(x.wwn));
        put_nul_padded(e + (lng ? ppclist::LongNick : ppclist::ShortNick), tlen, x.nick);
        put_nul_padded(e + (lng ? ppclist::LongGroup : ppclist::ShortGroup), tlen, x.group);
    }
    return true;
}

// GET_PPC_PRIORITY: the priority and limit of the selected host.
bool op_get_ppc_priority(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    if (!port_known(a, req, why)) return false;
    // A copy, because select takes a record it may hand out writable pointers to. The pointers in
    // hit lead into this copy, so it must live until the reply is filled.
    PpcPort pp = ppc_of(a, req_port(req));
    auto hit = select(pp, req.payload, ppc::Sel, ppc::LongLen, true);
    uint8_t *r = rep.payload;
    // A host that is not found is answered, not refused: the operation succeeds and only this byte
    // is set.
    if (hit.empty()) {
        r[ppc::RNothing] = 2;
        return true;
    }
    r[ppc::RFound] = pp.mode;
    // When a group name selects several hosts, the first in entry order speaks for them.
    r[ppc::RFlag] = hit[0]->prio;
    put_be32(r + ppc::RLimit, hit[0]->limit);
    r[ppc::RUnit] = hit[0]->unit;
    return true;
}

// GET_PPC_IO_EXPORT: the port's rates.
bool op_get_ppc_io_export(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    if (!port_known(a, req, why)) return false;
    // A port without a record answers with the default mode and rates of an empty one. The rates
    // come from the iops= and kbps= options of the "ppc" line.
    const PpcPort &pp = ppc_of(a, req_port(req));
    uint8_t *r = rep.payload;
    r[ppc::RFound] = pp.mode;
    put_be32(r + ppc::RIops, pp.iops);
    put_be32(r + ppc::RKbps, pp.kbps);
    return true;
}

// PPC_REGISTER: a WWN with its nickname, a host into a PPC group, or a host
// group into one; with the delete action the group membership goes.
bool ppc_register(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    if (!port_known(a, req, why) || !change_allowed(a, req, why)) return false;
    // Makes the port's record on first use, which is why both checks come before it.
    PpcPort &pp = a.ppc.ports[req_port(req)];
    const uint8_t *p = req.payload;
    const uint8_t names = p[ppc::RegNames];
    // The request has a short and a long place for each name. A non-zero first byte in the long
    // place chooses the long pair, and the host group form uses the long pair regardless.
    const bool lng = p[ppc::RegNameLong] != 0 || names == NAMES_HGRP;
    const std::string first = get_text(p + (lng ? ppc::RegNameLong : ppc::RegNameShort), lng ? ppc::LongLen : ppc::ShortLen);
    const size_t second_at = lng ? ppc::RegName2Long : ppc::RegName2Short;
    // What the second field means depends on the names byte: with one name it may hold a WWN text,
    // otherwise it is the PPC group.
    const std::string second = get_text(p + second_at, lng ? ppc::LongLen : ppc::ShortLen);
    // The first name is the key of the entry. An empty one would match an entry that has a WWN but
    // no nickname.
    if (first.empty()) return cfg_refuse(why, SSB_CFG_PARAM, req);
    PpcEntry *x = nullptr;
    // There is no break, so of several entries with the same nickname the last one is taken.
    for (auto &e : pp.entries)
        if (e.nick == first) x = &e;
    if (p[ppc::Kind] != REG_BY_WWN && p[ppc::Kind] != 3 && names == NAMES_ONE) {   // the delete action
        if (!x) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // Only the membership goes; the entry keeps its nickname, WWN, priority and limit.
        x->group.clear();
    } else if (names == NAMES_ONE) {
        std::array<uint8_t, 8> w;
        // The WWN is optional. Without a valid text an existing entry keeps the one it has, and a
        // new entry stays without.
        const bool has = wwn_of_text(p + second_at, w);
        // Registering a known nickname updates its entry instead of adding a second one. A new
        // entry starts with the default priority and limit until PPC_PRIORITIZE sets them.
        if (!x) x = &pp.entries.emplace_back();
        x->nick = first;
        if (has) x->wwn = w, x->has_wwn = true;
    } else if (names == NAMES_TWO || names == NAMES_HGRP) {
        // Both assignments hang on the if through the comma, so the nickname is set only on a new
        // entry. A name not registered before can thus be put into a group directly, and gets its
        // WWN later.
        if (!x) x = &pp.entries.emplace_back(), x->nick = first;
        x->group = second;
    } else {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// PPC_REMOVE: the host of a WWN, or the hosts of a name.
bool ppc_remove(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    if (!port_known(a, req, why) || !change_allowed(a, req, why)) return false;
    PpcPort &pp = a.ppc.ports[req_port(req)];
    // The WWN is tried only for the WWN kind, and even then a text that is no valid WWN falls back
    // to the name. A group name removes all the hosts in that group.
    auto hit = select(pp, req.payload, ppc::Sel, ppc::LongLen, req.payload[ppc::Kind] == KIND_WWN);
    if (hit.empty()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    // Entries are matched by address, not by content. Erasing moves the entries behind, so the
    // pointers in hit are worthless after this call.
    std::erase_if(pp.entries, [&](const PpcEntry &e) {
        for (auto *h : hit)
            if (h == &e) return true;
        return false;
    });
    c.changed = true;
    return true;
}

// PPC_PRIORITIZE: priority and limit of the selected hosts.
bool ppc_prioritize(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    if (!port_known(a, req, why) || !change_allowed(a, req, why)) return false;
    PpcPort &pp = a.ppc.ports[req_port(req)];
    const uint8_t *p = req.payload;
    const bool lng = p[ppc::SelLong] != 0 || p[ppc::Kind] == KIND_HGRP;
    // The WWN text at ppc::Sel is tried first whichever name field was chosen, so a valid WWN
    // there wins over a long name.
    auto hit = select(pp, p, lng ? ppc::SelLong : ppc::Sel, lng ? ppc::LongLen : ppc::ShortLen, true);
    if (hit.empty()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    // All hits get the same three values, so naming a PPC group sets the whole group at once.
    for (auto *h : hit) {
        h->prio = p[ppc::Flag];
        h->limit = get_be32(p + ppc::Limit);
        h->unit = p[ppc::Unit];
    }
    c.changed = true;
    return true;
}

// Counterpart of port_known for the LDEV operations, with its own refusal code.
bool ldev_known(const Array &a, const DevBlock &req, Refusal &why) {
    if (a.ldevs.count(req.ldev)) return true;
    return cfg_refuse(why, SSB_NO_LDEV, req);
}

bool op_get_ldev_ppc_priority(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    if (!ldev_known(a, req, why)) return false;
    uint8_t *r = rep.payload;
    auto it = a.ppc.ldevs.find(req.ldev);
    const size_t n = it == a.ppc.ldevs.end() ? 0 : it->second.size();
    // The entries fill the space up to the iSCSI bitmap, and the division drops a last partial
    // entry. Moving either offset changes the room by itself.
    const size_t room = (ppc::LIscsiBitmap - ppc::LEntries) / ppc::LEntrySize;
    // The full number is reported even when fewer entries fit in the reply.
    put_be32(r + ppc::LCount, uint32_t(n));
    for (size_t i = 0; i < n && i < room; i++) {
        const LdevPpc &x = it->second[i];
        uint8_t *e = r + ppc::LEntries + ppc::LEntrySize * i;
        // The WWN travels in binary here, while the port replies carry it as text.
        memcpy(e, x.wwn.data(), WWN_LEN);
        e[ppc::LEntryFlag] = x.prio;
        put_be32(e + ppc::LEntryLimit, x.limit);
        e[ppc::LEntryUnit] = x.unit;
        // Bit i belongs to entry i, so the bitmap must be filled in the order of the entries.
        if (x.iscsi) bo::set_bit_msb(r + ppc::LIscsiBitmap, i);
    }
    return true;
}

// Finds the entry of a WWN, or null. An LDEV without a list gets an empty one, which still reads
// as count 0 and writes no scenario line. The pointer holds until that list changes.
LdevPpc *ldev_entry(Array &a, int ldev, const std::array<uint8_t, 8> &w) {
    for (auto &x : a.ppc.ldevs[ldev])
        if (x.wwn == w) return &x;
    return nullptr;
}

bool op_get_ldev_ppc_io(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    if (!ldev_known(a, req, why)) return false;
    std::array<uint8_t, 8> w;
    if (!wwn_of_text(req.payload + ppc::LIoWwn, w)) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // A WWN not registered for the LDEV is no refusal; the rates in the reply are simply not
    // written.
    if (const LdevPpc *x = ldev_entry(a, req.ldev, w)) {
        put_be32(rep.payload + ppc::LIops, x->iops);
        put_be32(rep.payload + ppc::LKbps, x->kbps);
    }
    return true;
}

// Common body of register and remove, which share all their checks and the search by WWN and
// differ only in the last step.
bool ldev_ppc_change(Ctx &c, const DevBlock &req, Refusal &why, bool reg) {
    Array &a = c.array;
    if (!ldev_known(a, req, why)) return false;
    if (!auth_change_allowed(a, req, ldev_rsgid(a, req.ldev))) return cfg_refuse(why, SSB_CFG_RSGRP, req);
    const uint8_t *p = req.payload;
    std::array<uint8_t, 8> w;
    memcpy(w.data(), p + ppc::LWwn, WWN_LEN);
    LdevPpc *x = ldev_entry(a, req.ldev, w);
    if (!reg) {
        if (!x) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        auto &v = a.ppc.ldevs[req.ldev];
        // The difference of the pointers is the index: for the third entry x - v.data() is 2. It
        // works because x points into this same list and nothing was added since the search.
        v.erase(v.begin() + (x - v.data()));
    } else {
        // A known WWN is overwritten, so registering twice leaves one entry. Its iqn, iops and
        // kbps are not in the request and stay as they were.
        if (!x) x = &a.ppc.ldevs[req.ldev].emplace_back();
        x->wwn = w;
        x->iscsi = p[ppc::LIscsi] != 0;
        x->prio = p[ppc::LFlag];
        x->limit = get_be32(p + ppc::LLimit);
        x->unit = p[ppc::LUnit];
    }
    c.changed = true;
    return true;
}
bool ldev_ppc_register(Ctx &c, const DevBlock &req, Refusal &why) { return ldev_ppc_change(c, req, why, true); }
bool ldev_ppc_remove(Ctx &c, const DevBlock &req, Refusal &why) { return ldev_ppc_change(c, req, why, false); }

// ppc <port> [mode=wwn|port] [iops=] [kbps=]
// ppc-entry <port> [wwn=] [nick=] [group=] [prio=y|n] [limit=] [unit=i|k]
// ldev-ppc <ldev> wwn=<16 hex>|iqn=<iSCSI name> [iscsi=y|n] [prio=y|n] [limit=] [unit=i|k] [iops=] [kbps=]
// ppc-form short
bool line_ppc(Array &a, const Words &w, std::string &why) {
    // This word comes first because its argument is no number and would fail the test below.
    if (w[0] == "ppc-form") {
        if (w.size() != 2 || (w[1] != "short" && w[1] != "long")) return why = "ppc-form short|long", false;
        a.ppc.short_form = w[1] == "short";
        return true;
    }
    long long n, x;
    // The size is tested before w[1] is read. An LDEV may be at most 0xFEFF, a port at most 255.
    if (w.size() < 2 || !word_num(w[1], 0, w[0] == "ldev-ppc" ? 0xFEFF : 255, n)) return why = w[0] + ": bad number", false;
    std::vector<std::string> flags;
    auto opts = line_options(w, 2, flags);
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    // The loop fills both records whatever the line's first word is; after it, that word decides
    // which one is stored, if either.
    PpcEntry e;
    LdevPpc l;
    PpcPort unused;
    // A port line makes the port's record. An "ldev-ppc" line gets a throwaway one instead, since
    // its number is an LDEV and must not appear among the ports.
    PpcPort &pp = w[0] == "ldev-ppc" ? unused : a.ppc.ports[int(n)];
    bool wwn = false;
    for (auto &[k, v] : opts) {
        uint8_t b;
        // The mode and rates go straight into the port's record. In this chain a known option with
        // a bad value matches no branch and ends in the "bad option" refusal.
        if (k == "mode" && w[0] == "ppc" && (v == "wwn" || v == "port")) pp.mode = v == "wwn" ? 2 : 1;
        else if (k == "iops" && word_num(v, 0, 0xFFFFFFFFLL, x)) (w[0] == "ppc" ? pp.iops : l.iops) = uint32_t(x);
        else if (k == "kbps" && word_num(v, 0, 0xFFFFFFFFLL, x)) (w[0] == "ppc" ? pp.kbps : l.kbps) = uint32_t(x);
        else if (k == "wwn" && word_wwn(v, e.wwn)) wwn = e.has_wwn = true, l.wwn = e.wwn;
        else if (read_text_opt(k, v, "nick", e.nick, ppclist::LongTextLen) ||
                 read_text_opt(k, v, "group", e.group, ppclist::LongTextLen)) {
        } else if (k == "prio" && word_onoff(v, b)) e.prio = l.prio = b;
        else if (k == "iscsi" && word_onoff(v, b)) l.iscsi = b != 0;
        else if (k == "iqn" && w[0] == "ldev-ppc" && !v.empty() && v.size() <= 223) {
            l.iqn = v;
            l.iscsi = true;
            // Entries are looked up by WWN, so an iSCSI name needs one derived from it. The name
            // is kept beside it for writing the line back.
            l.wwn = iscsi_ppc_wwn(v);
            wwn = true;
        }
        else if (k == "limit" && word_num(v, 0, 0xFFFFFFFFLL, x)) e.limit = l.limit = uint32_t(x);
        else if (k == "unit" && (v == "i" || v == "k")) e.unit = l.unit = v == "k" ? 1 : 0;
        else return why = w[0] + ": bad option " + k, false;
    }
    // Entries are appended in the order of the lines, without a search for the same nickname or
    // WWN.
    if (w[0] == "ppc-entry") pp.entries.push_back(e);
    if (w[0] == "ldev-ppc") {
        // An entry without a WWN could not be told apart by the LDEV operations.
        if (!wwn) return why = "ldev-ppc needs wwn= or iqn=", false;
        a.ppc.ldevs[int(n)].push_back(l);
    }
    return true;
}

// Writes the lines that line_ppc reads back. Entries keep their order, which matters where the
// first or last match counts.
void write_ppc(const Array &a, std::ostream &o) {
    if (a.ppc.short_form) o << "ppc-form short\n";
    for (auto &[n, pp] : a.ppc.ports) {
        o << "ppc " << n << " mode=" << (pp.mode == 1 ? "port" : "wwn");
        if (pp.iops) o << " iops=" << pp.iops;
        if (pp.kbps) o << " kbps=" << pp.kbps;
        o << "\n";
        for (auto &e : pp.entries) {
            o << "ppc-entry " << n;
            if (e.has_wwn) o << " wwn=" << wwn_text(e.wwn);
            if (!e.nick.empty()) o << text_opt("nick", e.nick);
            if (!e.group.empty()) o << text_opt("group", e.group);
            o << " prio=" << (e.prio ? "y" : "n") << " limit=" << e.limit << " unit=" << (e.unit ? "k" : "i") << "\n";
        }
    }
    // An entry with an iSCSI name is written with iqn= alone, and reading it derives the WWN
    // again.
    for (auto &[n, list] : a.ppc.ldevs)
        for (auto &l : list)
            o << "ldev-ppc " << n << (l.iqn.empty() ? " wwn=" + wwn_text(l.wwn) : " iqn=" + l.iqn)
              << " iscsi=" << (l.iscsi ? "y" : "n")
              << " prio=" << (l.prio ? "y" : "n") << " limit=" << l.limit << " unit=" << (l.unit ? "k" : "i")
              << " iops=" << l.iops << " kbps=" << l.kbps << "\n";
}

}  // namespace

// Links the opcodes and scenario words to the functions above. The reading operations fill a
// reply; the changing ones have no reply to fill and report success through c.changed.
void register_ppc(Registry &r) {
    r.ops({{OP_GET_PPC_CONF_LN, "GET_PPC_CONF_LN", HdrForm::Param01, op_get_ppc_conf_ln, nullptr},
           {OP_GET_PPC_PRIORITY, "GET_PPC_PRIORITY", HdrForm::Param01, op_get_ppc_priority, nullptr},
           {OP_GET_PPC_IO_EXPORT, "GET_PPC_IO_EXPORT", HdrForm::Param01, op_get_ppc_io_export, nullptr},
           {OP_GET_LDEV_PPC_PRIORITY, "GET_LDEV_PPC_PRIORITY", HdrForm::Param01, op_get_ldev_ppc_priority, nullptr},
           {OP_GET_LDEV_PPC_IO, "GET_LDEV_PPC_IO", HdrForm::Param01, op_get_ldev_ppc_io, nullptr}});
    r.extend(OP_PPC_REGISTER, nullptr, ppc_register);
    r.extend(OP_PPC_REMOVE, nullptr, ppc_remove);
    r.extend(OP_PPC_PRIORITIZE, nullptr, ppc_prioritize);
    r.extend(OP_LDEV_PPC_REGISTER, nullptr, ldev_ppc_register);
    r.extend(OP_LDEV_PPC_REMOVE, nullptr, ldev_ppc_remove);
    // The four words share one parser, which tells them apart by the line's first word, and one
    // writer that covers the whole state.
    r.scenario_lines({{"ppc", line_ppc}, {"ppc-entry", line_ppc}, {"ldev-ppc", line_ppc}, {"ppc-form", line_ppc}},
                     write_ppc);
}

}  // namespace sim
