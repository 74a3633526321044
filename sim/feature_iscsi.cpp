// Feature "iscsi": the initiator side of the simulated arrays' iSCSI ports.
// The ping of an address, the discovery of a portal's targets and the login
// test to a target (GET_CLI_PARAM 22) run on the simulated clock: a start is
// taken after "iscsi-time start=" milliseconds (-1 never) and runs "run="
// milliseconds (-1 for ever). The external iSCSI targets registered on a
// port with their CHAP settings, the port's initiator CHAP settings and the
// pseudo WWNs of iSCSI names (GET_CLI_PARAM and SET_CLI_PARAM 23). No
// secret is kept: an array remembers that one is set.

#include <algorithm>
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "linewords.h"
#include "platform/byteorder.h"
#include "relations.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// The page comes from the request header, not the payload. The readers below use it as an index
// with one record per page, so page 0 asks for the first record.
int cli_page(const DevBlock &req) { return int(get_be16(req.hdr + cli::HdrPage)); }

// The portals the ports reach: the targets each offers, whether a login
// to them succeeds.
enum { PoPort, PoAddress, PoTcp, PoTargets, PoLogin };
// The port and address together are the key, so one address on one port has a single TCP port and
// target list. The fields are read by position: PoTargets is 3, the fourth entry here, so the enum
// and this list must keep the same order.
const ObjKind kPortal{"iscsi-portal",
                      {key("port", 0, 255), key_text("address", 45), num("tcp", 0, 0xFFFF, 3260, FAlways),
                       text("targets", 4096), text("login", 2)}};
// The registered external targets of a port (in the order registered).
enum { EtPort, EtAddress, EtIqn, EtTcp, EtVport, EtAuth, EtDir, EtChap, EtSecret, EtHandle };
// A target is found by port, address and name; its TCP port and virtual port are plain values. A
// vport of -1 stands for the physical port. The enum above has to follow the order of these
// fields.
const ObjKind kEtar{"etar",
                    {key("port", 0, 255), key_text("address", 45), key_text("iqn", 223),
                     num("tcp", 0, 0xFFFF, 3260, FAlways), num("vport", -1, 15, -1), num("auth", 0, 255, 0, FAlways),
                     num("dir", 0, 255, 0, FAlways), text("chap", 223), num("secret", 0, 1, 0),
                     num("handle", 0, 0x7FFFFFFF, 0, FAlways)},
                    0, nullptr, true};
// The initiator CHAP settings of a port.
enum { IcPort, IcIqn, IcChap, IcSecret };
// One record per port, made by the first change that names the port.
const ObjKind kIniChap{"inichap", {key("port", 0, 255), text("iqn", 223), text("chap", 223), num("secret", 0, 1, 0)}};

constexpr uint8_t kReplyKey = 0x5A;   // the key the array scrambles the CHAP users of its replies with
// As the port of a request it matches the records of every port instead of one.
constexpr uint8_t kAllPorts = 0xFF;

// Fills all n bytes: past the end of the text a zero is scrambled, and a text longer than n is
// cut. With key 0x5A 'A' (0x41) goes out as 0x1B | 0x80 = 0x9B and padding as 0xDA. The top bit is
// forced on, so just seven bits of a character survive.
void put_scrambled(uint8_t *p, size_t n, const std::string &s, uint8_t key) {
    for (size_t i = 0; i < n; i++) p[i] = uint8_t((key ^ (i < s.size() ? uint8_t(s[i]) : 0)) | 0x80);
}

// Splits the comma-separated list and drops empty items: "a,,b" gives a and b, an empty text gives
// no target.
std::vector<std::string> targets_of(const Obj &portal) {
    std::vector<std::string> v;
    const std::string &t = portal.s(PoTargets);
    size_t at = 0;
    while (at < t.size()) {
        size_t e = t.find(',', at);
        // The last item has no comma behind it, so it ends with the text, and the next start lies
        // past the end and stops the loop.
        if (e == std::string::npos) e = t.size();
        if (e > at) v.push_back(t.substr(at, e - at));
        at = e + 1;
    }
    return v;
}

const Obj *portal_at(const Array &a, int port, const std::string &addr) { return obj_find(a, kPortal, {port, addr}); }

// ---- GET_CLI_PARAM 22: ping, discovery, login test ----

bool iscsi_ping(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    // One call serves both halves of the exchange: a handle of 0 asks for a start, another value
    // asks for the outcome of one. Not started yet and still running are answers with a state
    // byte, not refusals.
    Array &a = c.array;
    IscsiArray &st = a.iscsi;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int kind = p[iping::Sel];
    // With larger selectors refused here, the default branch of the switch at the end is reached
    // by the login test alone.
    if (kind > iping::SelLogin) return cfg_refuse(why, SSB_CFG_PARAM, req);
    const uint32_t handle = get_be32(p + iping::Handle);
    const int port = p[iping::Port];
    const std::string addr = addr_text(p[iping::Af], p + iping::Addr);
    const int64_t now = c.clock.now_ms();
    if (handle == 0) {   // a start
        // Only an iSCSI port pings, discovers and logs in to targets.
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::IscsiProbe, port_ref(a, port))) return cfg_refuse(why, ssb, req);
        // emplace keeps the time of the first ask, so a host that repeats its start waits from
        // there. With start=500 and a first ask at 1000, the ask at 1400 is not taken and the one
        // at 1500 is. The wait is kept per kind, whatever the port or address.
        auto since = st.asked_since.emplace(kind, now).first;
        if (st.start_ms < 0 || now - since->second < st.start_ms) {
            r[iping::State] = iping::NotTaken;
            return true;
        }
        // Forgetting the first ask makes the next start of this kind wait its full time again.
        st.asked_since.erase(since);
        // Handle 0 in a request means a start, so the counter must not hand out 0.
        const uint32_t h = st.next_handle++;
        // The end is fixed now: a start taken at 1500 with run=2000 ends at 3500, and a later
        // "run=" changes new operations only. An end of -1 is never reached.
        IscsiOp op{kind, port, addr, "", st.run_ms < 0 ? -1 : now + st.run_ms};
        if (kind == iping::SelLogin) op.name = get_text(p + iping::Name, iping::NameLen);
        st.ops[h] = op;
        r[iping::State] = iping::Taken;
        put_be32(r + iping::RHandle, h);
        c.changed = true;
        return true;
    }
    // An outcome: the discovery by its portal (its handle is the host's own), the others by handle.
    const IscsiOp *op = nullptr;
    if (kind == iping::SelDiscovery) {
        // The scan goes on after a match, so when a discovery was repeated the last one the map
        // yields gives the answer.
        for (auto &[h, o] : st.ops)
            if (o.kind == kind && o.port == port && o.addr == addr) op = &o;
    } else {
        auto it = st.ops.find(handle);
        // A handle counts only with the selector it was started under; a ping's handle asked as a
        // login test finds nothing.
        if (it != st.ops.end() && it->second.kind == kind) op = &it->second;
    }
    if (!op) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    // At the end time itself the operation is over: with an end of 3500 it still runs at 3499 and
    // is done at 3500.
    if (op->ends_ms < 0 || now < op->ends_ms) {
        r[iping::State] = iping::Running;
        return true;
    }
    // The portal is looked up when the outcome is read, not at the start, so a portal added or
    // removed in between decides the result.
    const Obj *portal = portal_at(a, op->port, op->addr);
    switch (kind) {
    case iping::SelPing:
        // A ping ends as done even when nobody answered; the host sees the failure in the received
        // count of 0.
        r[iping::State] = iping::Done;
        r[iping::Sent] = iping::PingPackets;
        r[iping::Received] = portal ? iping::PingPackets : 0;
        break;
    case iping::SelDiscovery: {
        // Nothing answered at the address: the discovery found no portal.
        if (!portal) return cfg_refuse(why, SSB_NO_PORTAL, req);
        r[iping::State] = iping::Done;
        const auto names = targets_of(*portal);
        // The count covers the whole list whatever the page, so the host knows how many pages to
        // ask for. Three targets are read with pages 0, 1 and 2; a page past them brings the count
        // without an entry.
        put_be16(r + iping::Count, uint32_t(names.size()));
        const size_t page = size_t(cli_page(req));
        if (page < names.size()) {
            uint8_t *e = r + iping::Target;
            e[iping::TReach] = 1;
            put_be16(e + iping::TTcp, uint32_t(portal->n(PoTcp)));
            e[iping::TPort] = uint8_t(op->port);
            put_addr(e + iping::TAf, e + iping::TAddr, op->addr);
            put_nul_padded(e + iping::TName, iping::TNameLen, names[page]);
        }
        break;
    }
    default: {
        // A login succeeds when the portal exists, its login text is not "ng" and it offers the
        // very name asked for. An unset login text therefore counts as a success.
        const auto names = portal ? targets_of(*portal) : std::vector<std::string>{};
        const bool ok = portal && portal->s(PoLogin) != "ng" &&
                        std::find(names.begin(), names.end(), op->name) != names.end();
        r[iping::State] = ok ? iping::Done : iping::LoginNg;
        break;
    }
    }
    return true;
}

// ---- GET_CLI_PARAM 23 beyond selector 2, SET_CLI_PARAM 23 ----

int vport_of(const uint8_t *p) { return p[itarg::VportFlag] ? p[itarg::Vport] : -1; }

// Collects pointers to the array's own records, so use them before anything is registered or
// deleted. A negative vport does not filter: it takes the targets of the physical port and of its
// virtual ports alike.
std::vector<const Obj *> targets_on(const Array &a, int port, int vport) {
    std::vector<const Obj *> v;
    for (auto &o : objs(a, kEtar))
        if ((port == kAllPorts || o.n(EtPort) == port) && (vport < 0 || o.n(EtVport) == vport)) v.push_back(&o);
    return v;
}

const Obj *target_of_handle(const Array &a, uint32_t h) {
    for (auto &o : objs(a, kEtar))
        if (uint32_t(o.n(EtHandle)) == h) return &o;
    return nullptr;
}

// The listing and the search by WWN both derive the value here, so a WWN that was listed leads
// back to its target.
std::array<uint8_t, 8> target_wwn(const Obj &o) {
    // The address bytes start as zeros because they all go into the hash; the address family
    // written beside them does not.
    uint8_t af, addr[itarg::AddrLen] = {};
    put_addr(&af, addr, o.s(EtAddress));
    return iscsi_pseudo_wwn(o.s(EtIqn), addr);
}

}  // namespace

std::array<uint8_t, 8> iscsi_pseudo_wwn(const std::string &name, const uint8_t *addr16) {
    // FNV-1a over the name and the address: the same pair, the same WWN.
    uint64_t h = 14695981039346656037ull;
    // For each byte first the XOR, then the multiplication, wrapping at 64 bits; another order
    // would give other WWNs.
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (char ch : name) mix(uint8_t(ch));
    for (size_t i = 0; i < itarg::AddrLen; i++) mix(addr16[i]);
    // Bit 62 lands in the first byte as 0x40, after the hash is complete.
    h |= 1ull << 62;   // never all zero
    std::array<uint8_t, 8> w{};
    // Most significant byte first: i = 0 takes bits 63 to 56, i = 7 the lowest eight.
    for (size_t i = 0; i < w.size(); i++) w[i] = uint8_t(h >> (56 - 8 * i));
    return w;
}

// With an address of zeros the WWN depends on the name alone, so one initiator has the same WWN
// wherever it is used.
std::array<uint8_t, 8> iscsi_ppc_wwn(const std::string &name) {
    const uint8_t none[itarg::AddrLen] = {};
    return iscsi_pseudo_wwn(name, none);
}

bool iscsi_target_known(const Array &a, int port, const std::string &name) {
    for (auto &o : objs(a, kEtar))
        if ((port == kAllPorts || o.n(EtPort) == port) && o.s(EtIqn) == name) return true;
    return false;
}

// The selector decides which request fields count and how the reply is laid out. Of these forms
// just the one that gives out a handle can change the array.
bool iscsi_targ_read(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    switch (p[itarg::Sel]) {
    case itarg::SelHandle: {
        if (const uint16_t ssb = rel_misfit(&c.model, a, Use::IscsiTarget, port_ref(a, p[itarg::Port])))
            return cfg_refuse(why, ssb, req);
        IscsiTargetKey k;
        k.port = p[itarg::Port];
        k.addr = addr_text(p[itarg::Af], p + itarg::Addr);
        k.name = get_text(p + itarg::Name, itarg::NameLen);
        // The flag says that the request names no TCP port; the usual iSCSI port stands in.
        k.tcp = p[itarg::NoTcp] ? 3260 : int(get_be16(p + itarg::Tcp));
        k.vport = vport_of(p);
        uint32_t h = 0;
        // A registered target is recognised by port, address and name and keeps the handle it was
        // registered with, even if this request gives another TCP port or virtual port.
        if (const Obj *o = obj_find(a, kEtar, {k.port, k.addr, k.name})) {
            h = uint32_t(o->n(EtHandle));
        } else {
            // A target not yet registered must agree in all five values to get its earlier handle
            // back, so asking twice gives one handle while a different TCP port gives a new one.
            for (auto &[n, x] : a.iscsi.handles)
                if (x.port == k.port && x.addr == k.addr && x.name == k.name && x.tcp == k.tcp && x.vport == k.vport) h = n;
            if (!h) {
                // The handle is remembered with the target it stands for, because the registration
                // that follows brings just the handle.
                h = a.iscsi.next_handle++;
                a.iscsi.handles[h] = k;
                c.changed = true;
            }
        }
        put_be32(r + itarg::Handle, h);
        return true;
    }
    case itarg::SelList: {
        if (p[itarg::ListKind] == 0) {
            const auto v = targets_on(a, p[itarg::Port], vport_of(p));
            // Written before the page is checked, so a page past the end still tells how many
            // targets there are.
            put_be16(r + itarg::Count, uint32_t(v.size()));
            const size_t i = size_t(cli_page(req));
            if (i >= v.size()) return true;
            const Obj &o = *v[i];
            r[itarg::Port] = uint8_t(o.n(EtPort));
            put_be16(r + itarg::Tcp, uint32_t(o.n(EtTcp)));
            put_addr(r + itarg::Af, r + itarg::Addr, o.s(EtAddress));
            const auto w = target_wwn(o);
            memcpy(r + itarg::Wwn, w.data(), w.size());
            put_nul_padded(r + itarg::Name, itarg::NameLen - 1, o.s(EtIqn));
            r[itarg::VportOn] = o.n(EtVport) >= 0 ? 1 : 0;
            r[itarg::VportId] = uint8_t(o.n(EtVport) >= 0 ? o.n(EtVport) : 0);
            put_be32(r + itarg::Handle, uint32_t(o.n(EtHandle)));
            return true;
        }
        // The other list kind gives the CHAP settings of one registered target; a handle handed
        // out but not registered yet is refused.
        const uint32_t h = get_be32(p + itarg::Handle);
        const Obj *o = target_of_handle(a, h);
        if (!o) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        put_be32(r + itarg::Handle, h);
        r[itarg::Auth] = uint8_t(o->n(EtAuth));
        r[itarg::Dir] = uint8_t(o->n(EtDir));
        r[itarg::SecretSet] = uint8_t(o->n(EtSecret));
        put_scrambled(r + itarg::Name, itarg::NameLen, o->s(EtChap), kReplyKey);
        // The key travels with the scrambled user, so the host can undo the XOR.
        r[itarg::UserKey] = kReplyKey;
        return true;
    }
    // The first target with this WWN gives the name. No match is still an answer, with the name
    // field left as it was.
    case itarg::SelNameFromWwn:
        for (auto &o : objs(a, kEtar)) {
            const auto w = target_wwn(o);
            if (memcmp(w.data(), p + itarg::Wwn, w.size()) == 0) {
                put_nul_padded(r + itarg::Name, itarg::NameLen, o.s(EtIqn));
                break;
            }
        }
        return true;
    case itarg::SelIniChap: {
        std::vector<const Obj *> v;
        for (auto &o : objs(a, kIniChap))
            if (p[itarg::Port] == kAllPorts || o.n(IcPort) == p[itarg::Port]) v.push_back(&o);
        if (vport_of(p) >= 0) v.clear();   // the initiator settings are the physical port's
        put_be16(r + itarg::Count, uint32_t(v.size()));
        // As in the target listing, the count is given for any page and one record follows when
        // the page has one.
        const size_t i = size_t(cli_page(req));
        if (i >= v.size()) return true;
        const Obj &o = *v[i];
        r[itarg::Port] = uint8_t(o.n(IcPort));
        put_be16(r + itarg::IniTcp, 3260);
        put_be32(r + itarg::IniSerial, a.serial);
        put_nul_padded(r + itarg::IniName, itarg::IniNameLen, o.s(IcIqn));
        put_scrambled(r + itarg::IniUser, itarg::NameLen, o.s(IcChap), kReplyKey);
        r[itarg::IniUserKey] = kReplyKey;
        r[itarg::IniSecret] = uint8_t(o.n(IcSecret));
        return true;
    }
    case itarg::SelPpcWwn: {
        // No address enters here, so the target listing's WWN for the same name is in general a
        // different one.
        const auto w = iscsi_ppc_wwn(get_text(p + itarg::Name, itarg::NameLen));
        memcpy(r + itarg::Wwn, w.data(), w.size());
        return true;
    }
    case itarg::SelNameFromPpcWwn:
        // Looks through the entries of every LDEV and skips those without an iSCSI name; the first
        // with this WWN answers.
        for (auto &[n, list] : a.ppc.ldevs)
            for (auto &e : list)
                if (!e.iqn.empty() && memcmp(e.wwn.data(), p + itarg::Wwn, e.wwn.size()) == 0) {
                    put_nul_padded(r + itarg::Name, itarg::NameLen, e.iqn);
                    return true;
                }
        return true;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

namespace {

// The CHAP user and whether a secret is set, from a change's fields.
void chap_of(const uint8_t *p, Obj &o, size_t chap_f, size_t secret_f) {
    // The user and the secret change separately, each by its own flag, so one can be replaced
    // without touching the other.
    if (p[itarg::UserSet]) o.set(chap_f, unscrambled(p + itarg::Name, itarg::NameLen - 1, p[itarg::UserKey]));
    // The secret is unscrambled just to see whether it is empty: an empty one clears the mark,
    // another sets it to 1, and the text is dropped.
    if (p[itarg::SecretSet])
        o.set(secret_f, unscrambled(p + itarg::Secret, itarg::SecretLen, p[itarg::SecretKey]).empty() ? 0 : 1);
}

// Accepts three pairs of action and selector: register or change by handle, delete by key, and the
// initiator settings of a port. Another pair is refused before anything changes.
bool set_iscsi_targ(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int act = p[cliact::Byte], sel = p[itarg::Sel];
    if (act == cliact::Reg && sel == itarg::SelHandle) {
        const uint32_t h = get_be32(p + itarg::Handle);
        Obj *o = const_cast<Obj *>(target_of_handle(a, h));
        // Registering and changing CHAP share one action and selector; a user or secret flag is
        // what makes the request a change.
        const bool change = p[itarg::UserSet] || p[itarg::SecretSet];
        if (change) {
            if (!o) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            chap_of(p, *o, EtChap, EtSecret);
        } else {
            auto it = a.iscsi.handles.find(h);
            // This test must come before the one on the pending handle: a registration erases its
            // pending entry, so the other order would answer "no object" for a target that exists.
            if (o) return cfg_refuse(why, SSB_CFG_EXISTS, req);
            if (it == a.iscsi.handles.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
            const IscsiTargetKey k = it->second;
            // A target is one that a portal at the address offers to the port.
            const Obj *portal = portal_at(a, k.port, k.addr);
            const auto names = portal ? targets_of(*portal) : std::vector<std::string>{};
            // Everything is checked before the record is added, so a refusal leaves no half-made
            // target and the handle stays usable for another try.
            if (std::find(names.begin(), names.end(), k.name) == names.end()) return cfg_refuse(why, SSB_NO_PORTAL, req);
            Obj &n = obj_add(a, kEtar, {k.port, k.addr, k.name});
            n.set(EtTcp, k.tcp);
            n.set(EtVport, k.vport);
            n.set(EtAuth, p[itarg::Auth]);
            n.set(EtDir, p[itarg::Dir]);
            // The record takes over the handle under which it was pending, so the host goes on
            // using the one it has.
            n.set(EtHandle, h);
            // From here on the record carries the handle, and a second registration with it is
            // refused as existing.
            a.iscsi.handles.erase(it);
        }
    } else if (act == cliact::Del && sel == itarg::SelList) {
        // A delete names the target by port, address and name, not by its handle.
        const std::string addr = addr_text(p[itarg::Af], p + itarg::Addr);
        if (!obj_del(a, kEtar, {int(p[itarg::Port]), addr, get_text(p + itarg::Name, itarg::NameLen)}))
            return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    } else if (act == cliact::Set && sel == itarg::SelRegIniChap) {
        const int port = p[itarg::Port];
        // The first setting of a port creates its record, later ones update it.
        Obj *o = obj_find(a, kIniChap, {port});
        if (!o) o = &obj_add(a, kIniChap, {port});
        chap_of(p, *o, IcChap, IcSecret);
    } else {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// "iscsi-time [start=<ms>] [run=<ms>]" (-1 never).
bool parse_time(Array &a, const Words &w, std::string &why) {
    // The words may come in either order, and a time not named keeps its value. The upper bound of
    // 86400000 ms is one day.
    IscsiArray &st = a.iscsi;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (split_kv(w[i], k, v) && (k == "start" || k == "run") && lw::num_in(v, -1, 86400000, x))
            (k == "start" ? st.start_ms : st.run_ms) = x;
        else return lw::fail(why, "iscsi-time [start=<ms>] [run=<ms>]");
    }
    return true;
}

// Nothing is written while the times are 0 and 2000. These must equal the values a new array
// starts with, or a state written without the line would come back with other times.
void write_time(const Array &a, std::ostream &o) {
    if (a.iscsi.start_ms != 0 || a.iscsi.run_ms != 2000)
        o << "iscsi-time start=" << a.iscsi.start_ms << " run=" << a.iscsi.run_ms << "\n";
}

}  // namespace

// Ties the handlers to their subcodes, makes the three object kinds known and pairs the parser of
// the time line with its writer, so the line survives a save and a load.
void register_iscsi(Registry &r) {
    r.subcodes({{OP_GET_CLI_PARAM, iping::Sub, "ISCSI_PING", iscsi_ping, nullptr},
                {OP_SET_CLI_PARAM, itarg::Sub, "SET_CLI_PARAM/ISCSI_TARG", nullptr, set_iscsi_targ}});
    r.objects({&kPortal, &kEtar, &kIniChap});
    r.state_lines({{"iscsi-time", parse_time}}, write_time);
}

}  // namespace sim
