// Feature "ports": the port table (GET_LUN_PORT 224, pages and detail), the
// change of a port's settings (SET_LUN_PORT 226) with the iSCSI settings and
// virtual ports, and the options of the "port" and "vport" lines; the host
// groups, LUN maps (feature_hgrp.cpp) and names and logins
// (feature_names.cpp) register with it.
#include <algorithm>
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "blocks.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "platform/byteorder.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// The named fields of an iSCSI settings area, for the scenario lines.
enum class Kind { U8, U16, U32, OnOff, V4, V6, AutoV6, NsAddr, Mac };
// One row ties a scenario key to its place in the settings area and to the way its value is read
// and written.
struct AreaField {
    const char *key;
    size_t at;   // block offset (the area sits at lunport::Area)
    Kind kind;
};
// Both area_option and area_text walk this table, so a new row is parsed and written back without
// further code. The row order is the order of the keys in the written line.
const AreaField kArea[] = {
    {"mtu", iscsi::Mtu, Kind::U16},         {"vlan", iscsi::Vtag, Kind::OnOff},
    {"vid", iscsi::VidOld, Kind::U16},      {"ipv4", iscsi::Ipv4, Kind::V4},
    {"mask", iscsi::Mask, Kind::V4},        {"gw4", iscsi::Gw4, Kind::V4},
    {"ipv6", iscsi::Ipv6, Kind::OnOff},     {"ll", iscsi::LlMode, Kind::AutoV6},
    {"ga", iscsi::GaMode, Kind::AutoV6},    {"gw6", iscsi::Gw6, Kind::V6},
    {"ga2", iscsi::Ga2, Kind::V6},          {"tcpport", iscsi::TcpPort, Kind::U16},
    {"sack", iscsi::Sack, Kind::OnOff},     {"dack", iscsi::Dack, Kind::OnOff},
    {"window", iscsi::Window, Kind::U8},    {"keepalive", iscsi::KeepAlive, Kind::U32},
    {"isns", iscsi::Isns, Kind::OnOff},     {"isnsaddr", iscsi::NsFamily, Kind::NsAddr},
    {"isnsport", iscsi::NsPort, Kind::U16},   {"mac", iscsi::Mac, Kind::Mac},
    {"llstate", iscsi::LlState, Kind::U8},    {"gastate", iscsi::GaState, Kind::U8},
    {"gw2", iscsi::Gw6b, Kind::V6},           {"gwstate", iscsi::GwState, Kind::U8},
    {"ga2state", iscsi::Ga2State, Kind::U8},  {"v6inv", iscsi::AllInvalid, Kind::U8},
};
constexpr size_t MAC_LEN = 6;
constexpr size_t V6_LEN = 16, V4_LEN = 4;

// Offsets in the tables count from the start of the block, while the array holds only the settings
// area, so the area's own offset is taken off. An offset below lunport::Area would point in front
// of the array.
uint8_t *at(IscsiArea &a, size_t block_offset) { return a.data() + (block_offset - lunport::Area); }
const uint8_t *at(const IscsiArea &a, size_t block_offset) { return a.data() + (block_offset - lunport::Area); }

// The VLAN ID the port has now: kept in both words of the area.
void set_vid(IscsiArea &a, uint16_t id) {
    put_be16(at(a, iscsi::VidOld), id);
    put_be16(at(a, iscsi::VidNew), id);
}

// A MAC address "aa:bb:cc:dd:ee:ff" (or its 12 hex digits) into n bytes;
// and its text.
bool word_hexcolon(const std::string &v, uint8_t *out, size_t n) {
    // Colons are dropped wherever they stand, so both spellings yield the same digits. The output
    // is written only once the digits parse and give exactly n bytes, so a bad value leaves the
    // old one in place.
    std::string digits;
    for (char ch : v)
        if (ch != ':') digits += ch;
    std::vector<uint8_t> b;
    if (!hexbytes(digits, b) || b.size() != n) return false;
    memcpy(out, b.data(), n);
    return true;
}
bool word_mac(const std::string &v, uint8_t *out) { return word_hexcolon(v, out, MAC_LEN); }
std::string mac_text(const uint8_t *p) {
    std::string t;
    for (size_t i = 0; i < MAC_LEN; i++) t += (i ? ":" : "") + to_hex(p + i, 1);
    return t;
}

bool area_option(IscsiArea &a, const std::string &k, const std::string &v, std::string &why) {
    // The first row with the key decides the result: the value is parsed by the row's kind and
    // stored straight into the area. The function returns from inside the loop, so the lines after
    // it are reached only for a key the table does not have.
    for (const AreaField &f : kArea) {
        if (k != f.key) continue;
        uint8_t *p = at(a, f.at);
        long long n = 0;
        uint8_t b = 0;
        bool ok = true;
        switch (f.kind) {
        // The comma expression stores the value only after word_num has accepted it, and yields
        // true whatever was stored, so that a value of 0 is not mistaken for a failure. The U32,
        // OnOff and IPv6 cases use the same form.
        case Kind::U8: ok = word_num(v, 0, 255, n) && (*p = uint8_t(n), true); break;
        case Kind::Mac: ok = word_mac(v, p); break;
        case Kind::U16:
            ok = word_num(v, 0, 0xFFFF, n);
            // The VLAN ID exists twice in the area, so it goes through set_vid; a plain put_be16
            // would leave VidNew with the old ID.
            if (ok && f.at == iscsi::VidOld) set_vid(a, uint16_t(n));
            else if (ok) put_be16(p, uint32_t(n));
            break;
        case Kind::U32: ok = word_num(v, 0, 0xFFFFFFFFLL, n) && (put_be32(p, uint32_t(n)), true); break;
        case Kind::OnOff: ok = word_onoff(v, b) && (*p = b, true); break;
        case Kind::V4: ok = word_ipv4(v, p); break;
        case Kind::V6: ok = word_ipv6(v, p); break;
        case Kind::AutoV6:
            // The field is a mode byte with an address beside it. "auto" sets mode 0 and clears
            // the address, so no earlier manual address lingers; an address sets mode 1, and only
            // if it parses.
            if (v == "auto") {
                p[iscsi::PairMode] = 0;
                memset(p + iscsi::PairAddr, 0, V6_LEN);
            } else {
                ok = word_ipv6(v, p + iscsi::PairAddr) && (p[iscsi::PairMode] = 1, true);
            }
            break;
        case Kind::NsAddr:
            // All 16 address bytes are cleared first because an IPv4 address fills only 4 of them
            // and would otherwise leave the tail of an earlier IPv6 address. IPv4 is tried first
            // and gives mode 0; IPv6 gives mode 1.
            memset(p + iscsi::PairAddr, 0, V6_LEN);
            if (word_ipv4(v, p + iscsi::PairAddr)) p[iscsi::PairMode] = 0;
            else ok = word_ipv6(v, p + iscsi::PairAddr) && (p[iscsi::PairMode] = 1, true);
            break;
        }
        if (!ok) why = "bad " + k + " '" + v + "'";
        return ok;
    }
    why = "unknown option " + k;
    return false;
}

std::string area_text(const IscsiArea &a) {
    std::string o;
    // Each field that is set adds " key=value" in a form area_option reads back. Fields at zero
    // are left out, so an untouched area gives an empty string.
    for (const AreaField &f : kArea) {
        const uint8_t *p = at(a, f.at);
        std::string v;
        switch (f.kind) {
        case Kind::U8:
        // An option that is off is shown by the absence of its key.
        case Kind::OnOff: if (*p) v = f.kind == Kind::U8 ? std::to_string(*p) : (*p ? "on" : "off"); break;
        case Kind::U16: if (get_be16(p)) v = std::to_string(get_be16(p)); break;
        case Kind::U32: if (get_be32(p)) v = std::to_string(get_be32(p)); break;
        case Kind::V4: if (get_be32(p)) v = ipv4_text(p); break;
        case Kind::V6: {
            static const uint8_t zero[V6_LEN] = {};
            if (memcmp(p, zero, V6_LEN)) v = ipv6_text(p);
            break;
        }
        // Mode 0 is the automatic setting and is left out; only a manual address is written.
        case Kind::AutoV6: if (p[iscsi::PairMode] == 1) v = ipv6_text(p + iscsi::PairAddr); break;
        case Kind::NsAddr: {
            static const uint8_t zero[V6_LEN] = {};
            // The mode byte tells how many of the address bytes count: mode 0 reads them as IPv4,
            // any other mode as IPv6.
            if (memcmp(p + iscsi::PairAddr, zero, V6_LEN)) v = p[iscsi::PairMode] == 0 ? ipv4_text(p + iscsi::PairAddr) : ipv6_text(p + iscsi::PairAddr);
            break;
        }
        case Kind::Mac: {
            static const uint8_t zero[MAC_LEN] = {};
            if (memcmp(p, zero, MAC_LEN)) v = mac_text(p);
            break;
        }
        }
        if (!v.empty()) o += " " + std::string(f.key) + "=" + v;
    }
    return o;
}

// The index is the attribute code, so "tar" is 1 and "elun" is 4. The empty string keeps index 0
// occupied, and port_option starts its search at 1.
const char *const kAttrs[] = {"", "tar", "mcu", "rcu", "elun"};

// The 16-byte entry of port n (type 0: no such port).
void put_entry(const Array &a, int n, uint8_t *e) {
    // The entry is cleared and numbered before the lookup, so a port that does not exist still
    // yields its number, with type 0.
    memset(e, 0, portent::Size);
    e[portent::Port] = uint8_t(n);
    auto it = a.ports.find(n);
    if (it == a.ports.end()) return;
    const Port &p = it->second;
    const PortCfg &c = p.cfg;
    e[portent::Type] = p.type ? p.type : 2;   // a port line without type= is a Fibre port
    e[portent::Speed] = c.speed;
    e[portent::Alpa] = p.alpa;
    e[portent::Fabric] = c.fabric;
    e[portent::Topo] = c.topo;
    e[portent::Attr] = c.attr;
    e[portent::Ssw] = c.ssw;
    put_be16(e + portent::Slpr, uint32_t(c.sl));
    auto g = a.pair.port_rsgroup.find(n);
    // A port without an entry in port_rsgroup belongs to resource group 0.
    put_be16(e + portent::Rsgid, uint32_t(g == a.pair.port_rsgroup.end() ? 0 : g->second));
    // The field holds the number plus one, which leaves 0 free for "none": phys 0 is sent as 1,
    // and phys -1 leaves the field at 0.
    if (c.phys >= 0) put_be16(e + portent::PhysPlus1, uint32_t(c.phys + 1));
}

// The port's virtual-port mode: as set, else on while it has virtual ports.
uint8_t vp_mode(const PortCfg &c) { return c.ivpm >= 0 ? uint8_t(c.ivpm) : c.vports.empty() ? 0 : 1; }

// The page count follows the highest port number, not the number of ports: a single port numbered
// lunport::PerPage already needs two pages, the first holding only type-0 entries.
int table_pages(const Array &a) { return a.ports.empty() ? 0 : a.ports.rbegin()->first / int(lunport::PerPage) + 1; }

// GET_LUN_PORT: a page of the table, or a port's detail.
bool op_get_lun_port(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    uint8_t *r = rep.payload;
    if (req.port == lunport::SubPage) {
        const int pages = table_pages(a);
        r[lunport::Pages] = uint8_t(pages);
        // The total counts the slots of all pages, including those without a port.
        put_be32(r + lunport::Total, uint32_t(pages) * lunport::PerPage);
        const int page = req_page(req);
        // The port number follows from page and slot, so slot 3 of page 1 is port PerPage + 3
        // whether or not that port exists. Slots of a page beyond the last are not written.
        for (size_t i = 0; i < lunport::PerPage; i++)
            if (page < pages) put_entry(a, page * int(lunport::PerPage) + int(i), r + lunport::Entries + portent::Size * i);
        return true;
    }
    if (req.port != lunport::SubDetail) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // The detail read carries the port number in the LDEV field, since the port field already
    // selects the kind of read.
    const int n = req.ldev;
    put_entry(a, n, r + lunport::DetailEntry);
    auto it = a.ports.find(n);
    // An unknown port is answered successfully, with the type-0 entry written just above.
    if (it == a.ports.end()) return true;
    const PortCfg &pc = it->second.cfg;
    // The request numbers virtual ports from 1: 0 becomes -1 and means the port's own area, 1
    // becomes virtual port 0.
    const int v = int(req.payload[lunport::DetailVport]) - 1;
    const IscsiArea *area = &pc.area;
    if (v >= 0) {
        auto vp = pc.vports.find(v);
        // A virtual port that does not exist leaves the settings area unwritten, but the rest of
        // the port's detail is still filled in.
        area = vp == pc.vports.end() ? nullptr : &vp->second;
    }
    if (area) memcpy(r + lunport::Area, area->data(), lunport::AreaLen);
    memcpy(r + lunport::FcoeEnma, pc.enma.data(), pc.enma.size());
    put_be16(r + lunport::FcoeVlan, pc.fcoe_vlan);
    memcpy(r + lunport::FcoeFpma, pc.fpma.data(), pc.fpma.size());
    r[lunport::FcoeVpIndex] = pc.vp_index;
    put_be16(r + lunport::FcoeFcfIndex, pc.fcf_index);
    r[lunport::FcoeVpState] = pc.vp_state;
    r[lunport::FcT] = pc.fc_t;
    r[lunport::FcS] = pc.fc_s;
    r[lunport::FcSpeed] = pc.fc_speed;
    memcpy(r + lunport::FcAddr, pc.fc_addr.data(), pc.fc_addr.size());
    r[lunport::PortMode] = pc.mode;
    r[lunport::VportFlag] = vp_mode(pc);
    // One bit per existing virtual port, counted from the most significant bit, so virtual port 0
    // is the top bit of the first byte.
    for (auto &[k, unused] : pc.vports) bo::set_bit_msb(r + lunport::VportBitmap, k);
    return true;
}

// The items of a virtual-port change: the present-bit (byte, mask), the area
// fields it carries.
struct Item {
    // The same offset serves both sides of the copy, because the request payload lays out the
    // settings at the same block offsets as the reply.
    size_t byte;
    uint8_t mask;
    size_t at, len;
};
using namespace setport;
// An address with a mode byte is one item of 1 + 16 bytes, so mode and address change together.
// The VLAN ID is missing here because it needs both its bits and goes into two words; apply_items
// handles it separately.
const Item kItems[] = {
    {BitsKa, 0x10, iscsi::KeepAlive, 4},  {BitsTcp, 0x10, iscsi::TcpPort, 2},  {BitsTcp, 0x20, iscsi::Sack, 1},
    {BitsTcp, 0x40, iscsi::Dack, 1},      {BitsTcp, 0x80, iscsi::Window, 1},   {BitsGa, 0x02, iscsi::Ga2, V6_LEN},
    {BitsGa, 0x10, iscsi::Gw6, V6_LEN},   {BitsV6, 0x02, iscsi::Ipv6, 1},      {BitsV6, 0x04, iscsi::LlMode, 1 + V6_LEN},
    {BitsV6, 0x80, iscsi::GaMode, 1 + V6_LEN}, {BitsV4, 0x04, iscsi::Ipv4, V4_LEN}, {BitsV4, 0x08, iscsi::Mask, V4_LEN},
    {BitsV4, 0x10, iscsi::Gw4, V4_LEN},   {BitsMisc, 0x01, iscsi::Mtu, 2},     {BitsMisc, 0x10, iscsi::Vtag, 1},
};
constexpr uint8_t VID_MASK = 0x60;

void apply_items(IscsiArea &area, const uint8_t *p) {
    // Only fields whose present-bit is set are copied; the others keep what the area held. The
    // values are taken as sent, without a range check.
    for (const Item &i : kItems)
        if (p[i.byte] & i.mask) memcpy(at(area, i.at), p + i.at, i.len);
    // Both bits of the mask must be set; one alone changes nothing. The ID is read from the new
    // word and stored in both.
    if ((p[BitsMisc] & VID_MASK) == VID_MASK) set_vid(area, uint16_t(get_be16(p + iscsi::VidNew)));
}

// The link speeds a port is set to, in Gbit/s (0: automatic).
bool speed_offered(uint8_t gbps) {
    static const uint8_t kSpeeds[] = {0, 1, 2, 4, 8, 10, 16, 25, 32, 64};
    // The match is exact: 25 is accepted, 3 is not.
    return std::find(std::begin(kSpeeds), std::end(kSpeeds), gbps) != std::end(kSpeeds);
}

// SET_LUN_PORT: the port form, or a virtual port added, changed or removed.
bool set_lun_port(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const int n = req_port(req);
    auto it = a.ports.find(n);
    // The checks run from the port's existence to the caller's right to change it and then to the
    // operation itself. Each refusal returns before anything is stored.
    if (it == a.ports.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    auto g = a.pair.port_rsgroup.find(n);
    if (!auth_change_allowed(a, req, g == a.pair.port_rsgroup.end() ? 0 : g->second))
        return cfg_refuse(why, SSB_CFG_RSGRP, req);
    Port &port = it->second;
    PortCfg &pc = port.cfg;
    const uint8_t *p = req.payload;
    // Counted from 1 as in the detail read, so 0 gives -1 and stands for the port itself.
    const int v = int(p[setport::Vport]) - 1;
    switch (p[setport::Op]) {
    case setport::OpAdd: {
        if (v < 0 || v >= lunport::Vports) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // Adding never overwrites: an existing virtual port has to be changed with OpModify.
        if (pc.vports.count(v)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        // The new area starts zeroed, so fields without a present-bit stay unset rather than
        // undefined.
        IscsiArea area{};
        apply_items(area, p);
        pc.vports[v] = area;
        break;
    }
    case setport::OpModify: {
        // With no virtual port named, the port's own area is changed. The count test comes before
        // the subscript because subscripting a map would create the missing virtual port.
        IscsiArea *area = v < 0 ? &pc.area : pc.vports.count(v) ? &pc.vports[v] : nullptr;
        if (!area) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        apply_items(*area, p);
        break;
    }
    case setport::OpDelete:
        // erase returns the number of entries removed, so 0 means there was no such virtual port.
        if (!pc.vports.erase(v)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        break;
    // Any other operation code is taken as the port form, which carries a whole table entry.
    default: {
        const uint8_t *e = p + setport::Entry;
        // The speed is checked before the first assignment, so a refused request leaves the port
        // as it was.
        if (!speed_offered(e[portent::Speed])) return cfg_refuse(why, SSB_CFG_PARAM, req);
        pc.speed = e[portent::Speed];
        port.alpa = e[portent::Alpa];
        pc.fabric = e[portent::Fabric];
        pc.topo = e[portent::Topo];
        // The entry's attribute is not taken over here; it changes through set_port_attr, which
        // checks what depends on the port.
        pc.ssw = e[portent::Ssw];
        // The iSCSI variants carry the port's whole settings area.
        static const uint8_t zero[lunport::AreaLen] = {};
        // An area of all zeros counts as not sent, and the stored settings remain. Otherwise the
        // area is replaced as a whole, not merged field by field.
        if (port.type == 4 && memcmp(p + lunport::Area, zero, lunport::AreaLen)) {
            IscsiArea area;
            memcpy(area.data(), p + lunport::Area, lunport::AreaLen);
            // The request's new VLAN word decides, and set_vid copies it over the old word so that
            // the two agree.
            set_vid(area, uint16_t(get_be16(at(area, iscsi::VidNew))));
            pc.area = area;
        }
        break;
    }
    }
    c.changed = true;
    return true;
}

bool line_vport(Array &a, const Words &w, std::string &why) {
    long long n, v;
    if (w.size() < 3 || !word_num(w[1], 0, 255, n) || !word_num(w[2], 0, lunport::Vports - 1, v)) {
        why = "vport <port> <0..15> [iSCSI options]";
        return false;
    }
    // The port line has to come before its vport lines. Without this test the subscript below
    // would create a port nobody defined.
    if (!a.ports.count(int(n))) {
        why = "vport of a port without a port line";
        return false;
    }
    // The subscript creates the virtual port, so a line without options is enough to define one. A
    // second line for the same number goes on changing the same area.
    IscsiArea &area = a.ports[int(n)].cfg.vports[int(v)];
    std::vector<std::string> flags;
    // Options start at word 3, after the keyword and the two numbers. Words that are no key=value
    // pair are gathered in flags, and since a vport line has no such words, one of them is an
    // error.
    for (auto &[k, val] : line_options(w, 3, flags))
        if (!area_option(area, k, val, why)) return false;
    if (!flags.empty()) {
        why = "unknown word '" + flags[0] + "'";
        return false;
    }
    return true;
}

void write_vports(const Array &a, std::ostream &o) {
    // area_text starts each option with its own space, so none is written after the virtual-port
    // number. The result is a line that line_vport reads.
    for (auto &[n, p] : a.ports)
        for (auto &[v, area] : p.cfg.vports) o << "vport " << n << " " << v << area_text(area) << "\n";
}

// ---- The APN table (242/46), 30 entries a page ----

bool get_apn(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const auto &t = c.array.lunmap.apn;
    uint8_t *r = rep.payload;
    // Rounded up: 31 entries at 30 a page give 2 pages, and an empty table gives 0.
    const size_t pages = (t.size() + apn::PerPage - 1) / apn::PerPage;
    put_be16(r + apn::Pages, uint16_t(pages));
    const size_t from = size_t(get_be16(req.hdr + cli::HdrPage)) * apn::PerPage;
    // A page beyond the end starts past t.size(), so the loop writes no entry and the read still
    // succeeds.
    for (size_t i = 0; i < apn::PerPage && from + i < t.size(); i++) {
        const SimApn &e = t[from + i];
        uint8_t *d = r + apn::Entries + i * apn::EntrySize;
        // In use is 1 and unused is 2, so a filled slot never has 0 here.
        d[apn::Use] = e.in_use ? 1 : 2;
        put_be16(d + apn::Ap, uint16_t(e.ap));
        put_be16(d + apn::Ldev, uint16_t(e.ldev));
        // The flag is inverted: 1 says the entry has no WWN.
        d[apn::NoWwn] = e.has_wwn ? 0 : 1;
        if (e.has_wwn) memcpy(d + apn::Wwn, e.wwn.data(), e.wwn.size());
    }
    return true;
}

// "apn <ap> <ldev> [wwn=<16 hex digits>] [unused]"
bool line_apn(Array &a, const Words &w, std::string &why) {
    long long ap, ldev;
    SimApn e;
    if (w.size() < 3 || !word_num(w[1], 0, 0xFFFF, ap) || !word_num(w[2], 0, 0xFFFF, ldev)) {
        why = "apn <ap> <ldev> [wwn=<16 hex digits>] [unused]";
        return false;
    }
    e.ap = int(ap);
    e.ldev = int(ldev);
    std::vector<std::string> flags;
    for (auto &[k, v] : line_options(w, 3, flags)) {
        // The comma expression sets the reason and returns false in one statement. Both an unknown
        // key and a WWN that does not parse are reported this way.
        if (k != "wwn" || !word_wwn(v, e.wwn)) return (why = "bad option " + k), false;
        e.has_wwn = true;
    }
    for (auto &f : flags) {
        if (f != "unused") return (why = "unknown word '" + f + "'"), false;
        e.in_use = false;
    }
    // The entry is appended only after the whole line has been accepted. The table keeps the order
    // of the lines, and that order decides which page an entry appears on.
    a.lunmap.apn.push_back(e);
    return true;
}

void write_apn(const Array &a, std::ostream &o) {
    for (const SimApn &e : a.lunmap.apn) {
        o << "apn " << e.ap << " " << e.ldev;
        if (e.has_wwn) o << " wwn=" << wwn_text(e.wwn);
        if (!e.in_use) o << " unused";
        o << "\n";
    }
}

// ---- The pseudo WWN of an iSCSI name and address (242/23 selector 2) ----

// A name known on an iSCSI port: a host group's target or admitted name.
bool iscsi_name_known(const Array &a, int port, const std::string &name) {
    for (auto &[key, hg] : a.lunmap.hgrps) {
        // Port 0xFF searches the host groups of every port; any other number restricts the search
        // to that port.
        if (port != 0xFF && key.first != port) continue;
        auto pit = a.ports.find(key.first);
        // Only ports of type 4, the iSCSI type, count, so a name kept in a host group of another
        // port type is not found here.
        if (pit == a.ports.end() || pit->second.type != 4) continue;
        if (hg.iscsi == name) return true;
        for (auto &n : hg.inames)
            if (n.name == name) return true;
    }
    // Names not held by a host group may still be known as a target, so this lookup has the last
    // word.
    return iscsi_target_known(a, port, name);
}

bool get_iscsi_targ(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const uint8_t *p = req.payload;
    // Only the selector that turns a name into a WWN is answered here; the others go on to
    // iscsi_targ_read unchanged.
    if (p[itarg::Sel] != itarg::SelWwnFromName) return iscsi_targ_read(c, req, rep, why);
    const std::string name = get_text(p + itarg::Name, itarg::NameLen);
    if (!iscsi_name_known(c.array, p[itarg::Port], name)) return true;   // zeros: not known
    // The WWN is derived from the name together with the address in the request, not looked up in
    // a table.
    const auto w = iscsi_pseudo_wwn(name, p + itarg::Addr);
    memcpy(rep.payload + itarg::Wwn, w.data(), w.size());
    return true;
}

// ---- A port's attribute and options (245/16, 245/24) ----

Port *changed_port(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const int n = get_be16(req.payload + portset::Port);
    auto it = a.ports.find(n);
    // The refusal is recorded before null is returned, so callers need only return false.
    if (it == a.ports.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req), nullptr;
    auto g = a.pair.port_rsgroup.find(n);
    if (!auth_change_allowed(a, req, g == a.pair.port_rsgroup.end() ? 0 : g->second))
        return cfg_refuse(why, SSB_CFG_RSGRP, req), nullptr;
    return &it->second;
}

// The attribute: a code 1..4, or 240 for every bit (TAR, MCU, RCU, ELUN).
bool set_port_attr(Ctx &c, const DevBlock &req, Refusal &why) {
    Port *p = changed_port(c, req, why);
    if (!p) return false;
    const uint8_t v = req.payload[portset::Value];
    // Value 240 is let through separately because it lies outside the range 1 to 4.
    if (v != portset::AttrAll && (v < 1 || v > 4)) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // What stands on the port must stand on it still.
    const int n = get_be16(req.payload + portset::Port);
    // The change is tried on a copy of the port's description. The port itself is written only
    // after rel_port_change has raised no objection.
    PortKind to = port_ref(c.array, n).port;
    to.attr = v;
    // A result other than 0 is the reason code, passed on as it is; 0 means the change may go
    // ahead.
    if (const uint16_t ssb = rel_port_change(&c.model, c.array, n, to)) return cfg_refuse(why, ssb, req);
    p->cfg.attr = v;
    c.changed = true;
    return true;
}

// One option by kind: T10 PI, the iSCSI virtual-port mode, the port mode
// (under a request ID the array handed out).
bool set_port_opt(Ctx &c, const DevBlock &req, Refusal &why) {
    const uint8_t *q = req.payload;
    const int kind = q[portset::Kind];
    // The request ID matters only for the port mode and is checked first, before the port is even
    // looked up.
    if (kind == portset::KindMode && !auth_take_reqid(c.array, get_be32(q + portset::ReqId)))
        return cfg_refuse(why, SSB_CFG_REQID, req);
    Port *p = changed_port(c, req, why);
    if (!p) return false;
    PortCfg &pc = p->cfg;
    const auto on_off = [&](size_t at) { return q[at] == portset::On || q[at] == portset::Off; };
    switch (kind) {
    case portset::KindT10:
        if (!on_off(portset::Value)) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // The code from the request is stored as it came. A stored 0 means never set, and
        // port_options_text then writes no t10 key.
        pc.t10 = q[portset::Value];
        break;
    case portset::KindIvpm:
        if (p->type != 4 || !on_off(portset::Ivpm)) return cfg_refuse(why, SSB_CFG_PARAM, req);
        // Unlike t10, this is stored as 1 or 0. A negative value means not set, in which case
        // vp_mode goes by whether virtual ports exist.
        pc.ivpm = q[portset::Ivpm] == portset::On ? 1 : 0;
        break;
    case portset::KindMode: {
        // Mode 1 is written as "scsi" and 2 as "nvme" in the scenario lines.
        if (q[portset::Mode] != 1 && q[portset::Mode] != 2) return cfg_refuse(why, SSB_CFG_PARAM, req);
        const int n = get_be16(q + portset::Port);
        PortKind to = port_ref(c.array, n).port;
        to.mode = q[portset::Mode];
        // As with the attribute, the new mode is tried on a copy, so a refusal leaves the stored
        // mode alone.
        if (const uint16_t ssb = rel_port_change(&c.model, c.array, n, to)) return cfg_refuse(why, ssb, req);
        pc.mode = q[portset::Mode];
        break;
    }
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// GETLDEV (160, after the volumes): the port's WWN where the volume gives
// none, and the ALUA states of the LU.
bool getldev_port(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    uint8_t *r = rep.payload;
    // Only the last four decimal digits name the port: 10003 is port 3.
    const int port = req.port % 10000;
    auto pt = a.ports.find(port);
    if (pt == a.ports.end()) return true;
    static const uint8_t zero[8] = {};
    // The WWN is filled in only while all 8 bytes are zero, so one already written to the reply is
    // kept. This is why the handler has to run after the volumes.
    if (!memcmp(r + getldev::Wwn, zero, sizeof zero)) memcpy(r + getldev::Wwn, pt->second.cfg.wwn.data(), sizeof zero);
    const Path *p = getldev_path(a, req);
    // From here on, each missing link (path, host group, options of the LUN) ends the handler
    // successfully and leaves the ALUA fields as they were.
    if (!p) return true;
    auto g = a.lunmap.hgrps.find({port, path_hgrp(*p)});
    if (g == a.lunmap.hgrps.end()) return true;
    auto o = g->second.lu_opts.find(p->lun);
    if (o == g->second.lu_opts.end()) return true;
    r[getldev::Al] = o->second.al;
    r[getldev::Aas] = o->second.aas;
    return true;
}

}  // namespace

bool port_option(Array &a, Port &p, const std::string &k, const std::string &v, std::string &why) {
    long long n = 0;
    PortCfg &c = p.cfg;
    uint8_t b = 0;
    // Each test joins the key with the parsing of its value. The empty branches belong to parsers
    // that write straight into the field. A value that fails its parser falls through the chain to
    // area_option, which rejects the key as unknown, so a key used here must not also stand in
    // kArea.
    if (k == "phys" && word_num(v, -1, 255, n)) c.phys = int(n);
    else if (k == "wwn" && word_wwn(v, c.wwn)) {
    } else if (k == "enma" && word_mac(v, c.enma.data())) {
    } else if (k == "fpma" && word_mac(v, c.fpma.data())) {
    } else if (k == "fcoevlan" && word_num(v, 0, 0xFFFF, n)) c.fcoe_vlan = uint16_t(n);
    else if (k == "fcfindex" && word_num(v, 0, 0xFFFF, n)) c.fcf_index = uint16_t(n);
    else if (k == "vpindex" && word_num(v, 0, 255, n)) c.vp_index = uint8_t(n);
    else if (k == "vpstate" && word_num(v, 0, 255, n)) c.vp_state = uint8_t(n);
    else if (k == "fct" && word_num(v, 0, 255, n)) c.fc_t = uint8_t(n);
    else if (k == "fcs" && word_num(v, 0, 255, n)) c.fc_s = uint8_t(n);
    else if (k == "linkspeed" && word_num(v, 0, 255, n)) c.fc_speed = uint8_t(n);
    else if (k == "curaddr" && word_hexcolon(v, c.fc_addr.data(), c.fc_addr.size())) {
    } else if (k == "t10" && word_onoff(v, b)) c.t10 = b ? portset::On : portset::Off;
    else if (k == "ivpm" && word_onoff(v, b)) c.ivpm = b;
    else if (k == "mode" && (v == "scsi" || v == "nvme")) c.mode = v == "scsi" ? 1 : 2;
    else if (k == "speed" && word_num(v, 0, 255, n)) c.speed = uint8_t(n);
    else if (k == "fabric" && word_onoff(v, c.fabric)) c.fabric = c.fabric ? portent::FabricOn : 0;
    else if (k == "topo" && (v == "ptop" || v == "fcal")) c.topo = v == "ptop" ? 1 : 2;
    else if (k == "ssw" && word_onoff(v, c.ssw)) {
    } else if (k == "sl" && word_num(v, 0, 0xFFFF, n)) c.sl = int(n);
    else if (k == "rsgid" && word_num(v, 0, 0xFFFF, n)) a.pair.port_rsgroup[p.number] = int(n);
    else if (k == "attr") {
        // A name sets n to its index, so "mcu" gives 2. If n is still 0, the value is read as a
        // number, which is how 240 can be given.
        for (size_t i = 1; i < sizeof kAttrs / sizeof *kAttrs; i++)
            if (v == kAttrs[i]) n = (long long)i;
        if (!n && !word_num(v, 0, 255, n)) {
            why = "attr is tar, mcu, rcu, elun or a number";
            return false;
        }
        c.attr = uint8_t(n);
    } else {
        // Everything else is an iSCSI setting of the port itself, using the same keys as a vport
        // line.
        return area_option(c.area, k, v, why);
    }
    return true;
}

std::string port_options_text(const Port &p) {
    const PortCfg &c = p.cfg;
    std::string o;
    // Only values that differ from their default are written, and the defaults are not all zero:
    // topology and attribute start from 1, and phys is unset at -1.
    if (c.speed) o += " speed=" + std::to_string(c.speed);
    if (c.fabric) o += " fabric=on";
    if (c.topo != 1) o += " topo=fcal";
    if (c.ssw) o += " ssw=on";
    if (c.sl) o += " sl=" + std::to_string(c.sl);
    // The code is written as a number, since a value such as 240 has no name in kAttrs;
    // port_option reads both forms.
    if (c.attr != 1) o += " attr=" + std::to_string(c.attr);
    if (c.phys >= 0) o += " phys=" + std::to_string(c.phys);
    static const std::array<uint8_t, 8> no_wwn{};
    if (c.wwn != no_wwn) o += " wwn=" + wwn_text(c.wwn);
    static const std::array<uint8_t, MAC_LEN> no_mac{};
    if (c.enma != no_mac) o += " enma=" + mac_text(c.enma.data());
    if (c.fpma != no_mac) o += " fpma=" + mac_text(c.fpma.data());
    // The first element fixes the pair type for the braced ones after it. The casts bring the
    // 8-bit and 16-bit fields to one type, so a single loop can print them all.
    for (auto [key, v] : {std::pair{"fcoevlan", int(c.fcoe_vlan)}, {"fcfindex", int(c.fcf_index)},
                          {"vpindex", int(c.vp_index)}, {"vpstate", int(c.vp_state)}, {"fct", int(c.fc_t)},
                          {"fcs", int(c.fc_s)}, {"linkspeed", int(c.fc_speed)}})
        if (v) o += std::string(" ") + key + "=" + std::to_string(v);
    static const std::array<uint8_t, 3> no_addr{};
    // Written without colons, which word_hexcolon accepts just as well.
    if (c.fc_addr != no_addr) o += " curaddr=" + to_hex(c.fc_addr.data(), c.fc_addr.size());
    // Three states: 0 writes nothing, while on and off are both written, so that an explicit off
    // survives being read back.
    if (c.t10) o += c.t10 == portset::On ? " t10=on" : " t10=off";
    if (c.ivpm >= 0) o += c.ivpm ? " ivpm=on" : " ivpm=off";
    if (c.mode) o += c.mode == 1 ? " mode=scsi" : " mode=nvme";
    // The port's own iSCSI settings close the line, each with its leading space.
    return o + area_text(c.area);
}

void register_ports(Registry &r) {
    // In these registrations the read handler stands before the change handler, and nullptr marks
    // the side an entry does not serve.
    r.ops({{OP_GET_LUN_PORT, "GET_LUN_PORT", HdrForm::Param01, op_get_lun_port, nullptr}});
    r.extend(OP_SET_LUN_PORT, nullptr, set_lun_port);
    r.extend(OP_GETLDEV, getldev_port, nullptr);
    // A line's reader and its writer are registered together, so a change to one format has to be
    // made in both functions.
    r.scenario_lines({{"vport", line_vport}}, write_vports);
    r.scenario_lines({{"apn", line_apn}}, write_apn);
    r.subcodes({{OP_GET_CLI_PARAM, apn::Sub, "GET_APN", get_apn, nullptr},
                {OP_GET_CLI_PARAM, itarg::Sub, "ISCSI_TARG", get_iscsi_targ, nullptr},
                {OP_SET_CLI_PARAM, portset::SubAttr, "SET_CLI_PARAM/ELDEVPROV/SET/PORTATTR", nullptr, set_port_attr},
                {OP_SET_CLI_PARAM, portset::SubOpt, "SET_CLI_PARAM/ELDEVPROV/SET/PORTOPT", nullptr, set_port_opt}});
    register_hgrps(r);
    register_names(r);
}

}  // namespace sim
