// Configuration reads of the array simulator.
#include "exec_cfg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "blocks.h"
#include "access/opcodes.h"
#include "fields.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// The layouts of these replies, as the array writes them.
namespace map_rep {   // LDEV_MAP_ALL(_LN): where an LDEV is presented first
// Byte offsets into the reply payload. The path count is 16 bits at 6..7; the port, address, host
// group and short LUN take one byte each at 8..11.
constexpr size_t Paths = 6, Port = 8, Alpa = 9, HostGroup = 10, LunShort = 11, Lun = 28;
}
namespace ldev_map {  // LDEV_MAP: the alternate pair
// HasAlt is a flag byte. The other two fields are filled together with it: 16 bits at 496 and 32
// bits at 500, both big-endian.
constexpr size_t HasAlt = 492, AltLdev = 496, AltSerial = 500;
}
namespace cli {       // GET_CLI_PARAM
constexpr size_t PageHdr = 3;          // request header: page number (16 bits)
constexpr size_t Name = 16, NameLen = 32;   // request payload: the name asked for
constexpr size_t Pages = 0, Count = 16, Records = 18;
// A record is the 32-byte name plus two sides of 36 bytes, 32 + 2 * 36 = 104. A side is a 32-byte
// LDEV group name followed by 4 bytes for the MU and the journal.
constexpr size_t CopyGroupRec = 104, CgName = 0, CgSides = 32, CgSideLen = 36, SideName = 0, SideMu = 32;
// VDKC information
constexpr size_t VSerial = 16, VFrom = 10;  // request payload
// Entry i starts at 24 + 12 * i, so the third one is at byte 48.
constexpr size_t VStatus = 0, VNext = 10, VCount = 14, VAttr = 20, VEntries = 24, VEntry = 12;
constexpr size_t VeLdev = 0, VePort = 2, VeHostGroup = 3, VeLun = 4, VeSsid = 6, VeHa = 8;
}  // namespace cli
constexpr size_t kIdentVseqNum = 208, kIdentVseqNumEnd = 220;   // identification block: 12 EBCDIC digits

// Reads a fixed-width field that need not end in NUL: the scan stops at the first NUL or after n
// bytes. A field starting with NUL gives an empty string, which cli_copygroups takes as "no name
// given".
std::string get_name(const uint8_t *p, size_t n) {
    size_t k = 0;
    while (k < n && p[k]) ++k;
    return std::string(reinterpret_cast<const char *>(p), k);
}

// A port that is not configured reads as address 0; find() is used so that the lookup adds no
// entry to the map.
uint8_t port_alpa(const Array &a, int port) {
    auto it = a.ports.find(port);
    return it == a.ports.end() ? 0 : it->second.alpa;
}

// The page number of a GET_CLI_PARAM request (header bytes 3..4).
int cli_page(const DevBlock &req) { return int(get_be16(req.hdr + cli::PageHdr)); }

// The generation numbers of the two array families are not comparable, hence the separate
// thresholds: 7 where wb() holds, 3 elsewhere. Just LDEV_MAP_ALL_LN is gated by this; LDEV_MAP_ALL
// answers on any generation.
bool current_map_form(const Array &a) { return a.wb() ? a.gen >= 7 : a.gen >= 3; }

// LDEV_MAP_ALL: where the LDEV of the header is presented first. 'ln' is the
// current form (address word at 28..29) against the earlier one (byte 11).
bool map_all(const Array &a, const DevBlock &req, OpReply &rep, bool ln) {
    uint8_t *r = rep.payload;
    int n = int(a.paths_of(req.ldev).size());
    const Path *p = a.first_path(req.ldev);
    // An LDEV without a path is a successful request, not a refusal. The requester recognises it
    // by the path count, so the payload has to arrive here zeroed.
    if (!p) return true;  // 6..7 zero: not mapped
    put_be16(r + map_rep::Paths, uint32_t(n));
    r[map_rep::Port] = uint8_t(p->port);
    r[map_rep::Alpa] = port_alpa(a, p->port);
    // A path without a host group has a negative number, which would turn into a large byte value
    // if it were cast directly; it is reported as group 0.
    r[map_rep::HostGroup] = uint8_t(p->hostgroup < 0 ? 0 : p->hostgroup);
    if (ln)
        put_be16(r + map_rep::Lun, uint32_t(p->lun));
    else
        r[map_rep::LunShort] = uint8_t(p->lun);
    return true;
}

bool op_map_all_ln(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    if (!current_map_form(a)) {
        why = {5, 0x20, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)};
        return false;
    }
    return map_all(a, req, rep, true);
}

bool op_map_all(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) { return map_all(c.array, req, rep, false); }

// LDEV_MAP: the alternate (virtual) serial and LDEV of a volume.
bool op_ldev_map(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    auto it = a.cfg.altpair.find(req.ldev);
    // No pair is a normal answer too: HasAlt stays unset, so a requester has to test it before
    // using the serial and LDEV.
    if (it == a.cfg.altpair.end()) return true;
    uint8_t *r = rep.payload;
    r[ldev_map::HasAlt] = 1;
    put_be16(r + ldev_map::AltLdev, uint32_t(it->second.ldev));
    put_be32(r + ldev_map::AltSerial, it->second.serial);
    return true;
}

// Encodes the MU and journal of one side. No MU gives 0xFFFF, a journal MU has 0xFE in the high
// byte (h1 becomes 0xFE01), and a plain MU is stored as it is (2 becomes 0x0002). A missing
// journal is 0xFFFF as well.
void put_mu(uint8_t *p, const CopyGroupSide &s) {
    if (s.mu < 0)
        put_be16(p + grp_mu::Mu, 0xFFFF);
    else if (s.mu_jnl)
        put_be16(p + grp_mu::Mu, 0xFE00u | uint8_t(s.mu));
    else
        put_be16(p + grp_mu::Mu, uint32_t(s.mu));
    put_be16(p + grp_mu::Jnl, s.jnl < 0 ? 0xFFFFu : uint32_t(s.jnl));
}

// Rounds up: 21 items at 10 per page give (21 + 9) / 10 = 3. An empty list still counts as one
// page, so page 0 exists in any case.
int pages_of(size_t n, int per) { return n == 0 ? 1 : int((n + size_t(per) - 1) / size_t(per)); }

// GET_CLI_PARAM 1: copy groups, all or the one named at 16..47.
void cli_copygroups(const Array &a, const DevBlock &req, OpReply &rep) {
    std::string name = get_name(req.payload + cli::Name, cli::NameLen);
    // Pointers into the configuration, good for this call because nothing here changes copygroups.
    // Filtering comes first so that the totals and page limits below refer to the matching groups.
    std::vector<const CopyGroup *> v;
    for (auto &g : a.cfg.copygroups)
        if (name.empty() || g.name == name) v.push_back(&g);
    uint8_t *r = rep.payload;
    // Both totals describe the whole filtered list and are repeated on each page; neither tells
    // how many records this page holds.
    put_be16(r + cli::Pages, uint32_t(pages_of(v.size(), kCopyGroupsPerPage)));
    put_be16(r + cli::Count, uint32_t(v.size()));
    // Pages count from 0. A page past the end yields the totals and no records, because the loop
    // condition fails at once.
    size_t from = size_t(cli_page(req)) * kCopyGroupsPerPage;
    for (size_t i = 0; i < kCopyGroupsPerPage && from + i < v.size(); ++i) {
        uint8_t *rec = r + cli::Records + i * cli::CopyGroupRec;
        const CopyGroup &g = *v[from + i];
        put_nul_padded(rec + cli::CgName, cli::NameLen, g.name);
        // Both sides are written even if the group was defined with one; the side left out then
        // has an empty LDEV group name.
        for (int s = 0; s < 2; ++s) {
            uint8_t *lg = rec + cli::CgSides + size_t(s) * cli::CgSideLen;
            put_nul_padded(lg + cli::SideName, cli::NameLen, g.side[s].ldevgrp);
            put_mu(lg + cli::SideMu, g.side[s]);
        }
    }
}

// GET_CLI_PARAM 3: the VLUNs of one virtual DKC from the continuation value.
bool cli_vdkcinfo(Array &a, const DevBlock &req, OpReply &rep, Refusal &why) {
    uint32_t vs = get_be32(req.payload + cli::VSerial);
    // An index into the VLUN list, not an LDEV number. The requester starts at 0 and then passes
    // back the VNext value of the previous reply.
    uint32_t from = get_be32(req.payload + cli::VFrom);
    Vdkc *v = nullptr;
    for (auto &x : a.cfg.vdkcs)
        if (x.serial == vs) v = &x;
    if (!v) {
        why = {5, 0x25, 0, SSB_CFG_NO_OBJECT, 0};   // no virtual storage of that serial
        return false;
    }
    uint8_t *r = rep.payload;
    // The countdown is loaded by the first request and shared by all requesters of this virtual
    // DKC. With notready=2 the first two requests get status 0xFFFF and the third gets data, as do
    // later ones, since the counter stays at 0.
    if (v->notready_left == NOTREADY_UNSTARTED) v->notready_left = v->notready;
    if (v->notready_left != 0) {
        // A negative value stands for notready=always: it is not counted down, so it does not
        // reach 0.
        if (v->notready_left > 0) --v->notready_left;
        put_be16(r + cli::VStatus, 0xFFFF);
        return true;
    }
    size_t n = v->vluns.size();
    // Also true for an empty list or a start beyond the end; such a reply has status 0xFFFE and no
    // entries.
    bool last = from + size_t(kVlunsPerPage) >= n;
    // Before the last page the status is the page number counted from 1: a start of 0 gives 1, a
    // start of kVlunsPerPage gives 2.
    put_be16(r + cli::VStatus, last ? 0xFFFE : uint32_t(from / kVlunsPerPage + 1));
    // Advances on the last page too, so the end of the list shows in the status and not in this
    // field.
    put_be32(r + cli::VNext, from + kVlunsPerPage);
    put_be16(r + cli::VCount, uint32_t(n));
    r[cli::VAttr] = v->attr;
    for (size_t i = 0; i < size_t(kVlunsPerPage) && from + i < n; ++i) {
        const Vlun &l = v->vluns[from + i];
        uint8_t *e = r + cli::VEntries + i * cli::VEntry;
        put_be16(e + cli::VeLdev, uint32_t(l.vldev));
        e[cli::VePort] = uint8_t(l.port);
        e[cli::VeHostGroup] = uint8_t(l.hostgroup);
        put_be16(e + cli::VeLun, uint32_t(l.lun));
        put_be16(e + cli::VeSsid, uint32_t(l.ssid));
        e[cli::VeHa] = uint8_t(l.ha);
    }
    return true;
}

bool op_cli_param(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    // Not const as in the other handlers here, because sub-code 3 counts down the not-ready state
    // kept in the array.
    Array &a = c.array;
    switch (req.port) {  // sub-code
    case 1: cli_copygroups(a, req, rep); return true;
    case 3: return cli_vdkcinfo(a, req, rep, why);
    default: return sub_exec(c, req, rep, why);   // the sub-codes the features model
    }
}

// ---- scenario lines ----

bool num(const std::string &s, long long lo, long long hi, long long &v) {
    // Accepts decimal or 0x hex within lo..hi. A leading zero does not mean octal: "010" is 10.
    // The caller's v may be overwritten even when the result is false.
    if (s.empty()) return false;
    char *end = nullptr;
    // strtoll reports overflow through errno but does not reset it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    v = strtoll(s.c_str(), &end, s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
    // The end check refuses trailing characters such as "12x".
    return errno == 0 && end && *end == '\0' && v >= lo && v <= hi;
}

// Empty fields are kept: "a//3" gives "a", "" and "3", and an empty string gives one empty field.
// Callers can therefore read element 0 without checking the size.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> v;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    v.push_back(cur);
    return v;
}

bool bad(std::string &why, const std::string &text) {
    why = text;
    return false;
}

// "<ldevgrp>[/<mu>[/<jnl>]]" with mu "-", N or hN and jnl "-" or N.
bool parse_side(const std::string &s, CopyGroupSide &out, std::string &why) {
    auto f = split(s, '/');
    // 31 characters leave room for a NUL in the 32-byte reply field.
    if (f.size() > 3 || f[0].empty() || f[0].size() > 31) return bad(why, "bad LDEV group '" + s + "'");
    out.ldevgrp = f[0];
    long long v;
    // A missing field or "-" keeps the default of CopyGroupSide. "grp/h1/5" sets mu_jnl, MU 1 and
    // journal 5.
    if (f.size() > 1 && f[1] != "-") {
        std::string m = f[1];
        if (!m.empty() && (m[0] == 'h' || m[0] == 'H')) {
            out.mu_jnl = true;
            m.erase(0, 1);
        }
        // A journal MU has to fit the low byte that put_mu gives it; the limit for a plain one
        // stays below the 0xFFFF marker for "none".
        if (!num(m, 0, out.mu_jnl ? 255 : 0xFEFF, v)) return bad(why, "bad MU# in '" + s + "'");
        out.mu = int(v);
    }
    if (f.size() > 2 && f[2] != "-") {
        if (!num(f[2], 0, 0xFEFF, v)) return bad(why, "bad journal in '" + s + "'");
        out.jnl = int(v);
    }
    return true;
}

// The pointer refers to an element of a.cfg.vdkcs, so do not keep it across an insertion there.
Vdkc *find_vdkc(Array &a, uint32_t serial) {
    for (auto &v : a.cfg.vdkcs)
        if (v.serial == serial) return &v;
    return nullptr;
}

}  // namespace

// Changes the identification block just for a path whose LDEV has a vseqnum line, and then only if
// the block is long enough for the full 12 digits; otherwise it is left as it was.
void cfg_ident(const Array &a, const Path &p, std::vector<uint8_t> &b) {
    auto it = a.cfg.vseqnum.find(p.ldev);
    if (it != a.cfg.vseqnum.end() && b.size() >= kIdentVseqNumEnd) put_ebcdic12(&b[kIdentVseqNum], it->second);
}

namespace {

// Handles one scenario line, w[0] being its keyword. A malformed line returns false with a text in
// why; an unknown keyword returns false with why empty. The size tests come first in each
// condition so that the words exist before they are read.
bool parse_cfg_setting(Array &a, const Words &w, std::string &why) {
    why.clear();
    const std::string &k = w[0];
    long long v = 0, x = 0, y = 0;
    if (k == "vseqnum") {
        if (w.size() != 3 || !num(w[1], 0, 0xFEFF, v) || !num(w[2], 1, 999999999, x))
            return bad(why, "vseqnum <cmddev LDEV> <VDKC serial>");
        // A second line for the same LDEV replaces the first.
        a.cfg.vseqnum[int(v)] = uint32_t(x);
    } else if (k == "altpair") {
        if (w.size() != 4 || !num(w[1], 0, 0xFEFF, v) || !num(w[2], 1, 0xFFFFFFFFLL, x) || !num(w[3], 0, 0xFEFF, y))
            return bad(why, "altpair <LDEV> <serial> <LDEV>");
        a.cfg.altpair[int(v)] = AltPair{uint32_t(x), int(y)};
    } else if (k == "vdkc") {
        if (w.size() < 2 || !num(w[1], 1, 0xFFFFFFFFLL, v)) return bad(why, "vdkc needs a serial");
        if (find_vdkc(a, uint32_t(v))) return bad(why, "vdkc " + w[1] + " defined twice");
        Vdkc d;
        d.serial = uint32_t(v);
        for (size_t i = 2; i < w.size(); ++i) {
            // A word without "=" becomes a name with an empty value, which no option accepts. A
            // value out of range fails its condition too and ends in the same error.
            auto eq = w[i].find('=');
            std::string ok = w[i].substr(0, eq), ov = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            if (ok == "rsgid" && num(ov, 0, 0xFFFF, x)) d.rsgid = int(x);
            else if (ok == "maxldev" && num(ov, 0, 0xFFFF, x)) d.maxldev = int(x);
            else if (ok == "attr" && num(ov, 0, 255, x)) d.attr = uint8_t(x);
            else if (ok == "model" && num(ov, 0, 255, x)) d.model = int(x);
            else if (ok == "notready" && ov == "always") d.notready = -1;
            else if (ok == "notready" && num(ov, 0, 1000000, x)) d.notready = int(x);
            else return bad(why, "bad vdkc option '" + w[i] + "'");
        }
        // Added after the last option was accepted, so a refused line leaves no half-defined
        // virtual DKC behind.
        a.cfg.vdkcs.push_back(d);
    } else if (k == "vlun") {
        if (w.size() < 3 || !num(w[1], 1, 0xFFFFFFFFLL, v) || !num(w[2], 0, 0xFFFF, x))
            return bad(why, "vlun <VDKC serial> <virtual LDEV> [port=] [hg=] [lun=] [ssid=] [ha=]");
        Vdkc *d = find_vdkc(a, uint32_t(v));
        // The order of lines matters: the vdkc line has to come before the vlun and vluns lines
        // that name its serial.
        if (!d) return bad(why, "vdkc " + w[1] + " is not defined");
        Vlun l;
        l.vldev = int(x);
        for (size_t i = 3; i < w.size(); ++i) {
            auto eq = w[i].find('=');
            std::string ok = w[i].substr(0, eq), ov = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            if (ok == "port" && num(ov, 0, 255, y)) l.port = int(y);
            else if (ok == "hg" && num(ov, 0, 255, y)) l.hostgroup = int(y);
            else if (ok == "lun" && num(ov, 0, 0xFFFF, y)) l.lun = int(y);
            else if (ok == "ssid" && num(ov, 0, 0xFFFF, y)) l.ssid = int(y);
            else if (ok == "ha" && num(ov, 0, 255, y)) l.ha = int(y);
            else return bad(why, "bad vlun option '" + w[i] + "'");
        }
        d->vluns.push_back(l);
    } else if (k == "vluns") {
        // vluns <VDKC serial> <first virtual LDEV> <count>: count VLUNs without a path
        if (w.size() != 4 || !num(w[1], 1, 0xFFFFFFFFLL, v) || !num(w[2], 0, 0xFFFF, x) || !num(w[3], 0, 65536, y))
            return bad(why, "vluns <VDKC serial> <first virtual LDEV> <count>");
        Vdkc *d = find_vdkc(a, uint32_t(v));
        if (!d) return bad(why, "vdkc " + w[1] + " is not defined");
        for (long long i = 0; i < y; ++i) {
            Vlun l;
            // Numbers wrap at 16 bits: first 0xFFFE with count 4 gives 0xFFFE, 0xFFFF, 0 and 1.
            l.vldev = int((x + i) & 0xFFFF);
            d->vluns.push_back(l);
        }
    } else if (k == "ldevgrp") {
        if (w.size() < 2 || w[1].size() > 31) return bad(why, "ldevgrp <name> [<device>:<LDEV>[:unmapped|:skip|:addr=<n>]]...");
        ldevgroups_changed(a.cfg);
        LdevGroup *g = nullptr;
        // Repeating a group name extends that group, so a long member list can be spread over
        // several lines.
        for (auto &x2 : a.cfg.ldevgroups)
            if (x2.name == w[1]) g = &x2;
        if (!g) {
            a.cfg.ldevgroups.push_back(LdevGroup{w[1], {}});
            // Taken after the insertion, which may move the existing elements.
            g = &a.cfg.ldevgroups.back();
        }
        for (size_t i = 2; i < w.size(); ++i) {
            auto f = split(w[i], ':');
            LdevGroupMember m;
            if (f.size() < 2 || f.size() > 3 || f[0].empty() || f[0].size() > 31 || !num(f[1], 0, 0xFEFF, x))
                return bad(why, "bad LDEV group member '" + w[i] + "'");
            m.devname = f[0];
            m.ldev = int(x);
            // Without a third field the member keeps its default address kind. In "dev:100:addr=7"
            // the prefix is five characters long, so substr(5) leaves "7".
            if (f.size() == 3) {
                if (f[2] == "unmapped") m.addr_kind = LdevGroupMember::Unmapped;
                else if (f[2] == "skip") m.addr_kind = LdevGroupMember::Skip;
                else if (f[2].rfind("addr=", 0) == 0 && num(f[2].substr(5), 0, 0xFFFF, y)) {
                    m.addr_kind = LdevGroupMember::Explicit;
                    m.addr = int(y);
                } else {
                    return bad(why, "bad LDEV group member '" + w[i] + "'");
                }
            }
            g->members.push_back(m);
        }
    } else if (k == "copygrp") {
        if (w.size() < 3 || w.size() > 4 || w[1].size() > 31)
            return bad(why, "copygrp <name> <ldevgrp>[/<mu>[/<jnl>]] [<ldevgrp>[/<mu>[/<jnl>]]]");
        CopyGroup g;
        g.name = w[1];
        // The size check above limits i to 2 and 3, which maps to sides 0 and 1.
        for (size_t i = 2; i < w.size(); ++i)
            if (!parse_side(w[i], g.side[i - 2], why)) return false;
        // Names are not checked for duplicates: two lines of one name stay two groups, and a
        // request for that name returns both.
        a.cfg.copygroups.push_back(g);
    } else {
        return false;
    }
    return true;
}

// Writes the configuration in the line syntax of parse_cfg_setting. The running not-ready
// countdown is not part of it, just the configured value.
void write_cfg_settings(const Array &a, std::ostream &o) {
    for (auto &[l, s] : a.cfg.vseqnum) o << "vseqnum " << l << " " << s << "\n";
    for (auto &[l, p] : a.cfg.altpair) o << "altpair " << l << " " << p.serial << " " << p.ldev << "\n";
    for (auto &d : a.cfg.vdkcs) {
        // attr is an 8-bit type, which the stream would print as a character without the cast.
        o << "vdkc " << d.serial << " rsgid=" << d.rsgid << " maxldev=" << d.maxldev << " attr=" << int(d.attr);
        if (d.model) o << " model=" << d.model;
        if (d.notready < 0) o << " notready=always";
        else if (d.notready > 0) o << " notready=" << d.notready;
        o << "\n";
        // Follows its vdkc line because the parser needs the serial defined first. VLUNs created
        // by one vluns line come out as single vlun lines.
        for (auto &l : d.vluns)
            o << "vlun " << d.serial << " " << l.vldev << " port=" << l.port << " hg=" << l.hostgroup << " lun=" << l.lun
              << " ssid=" << l.ssid << " ha=" << l.ha << "\n";
    }
    for (auto &g : a.cfg.ldevgroups) {
        o << "ldevgrp " << g.name;
        for (auto &m : g.members) {
            o << " " << m.devname << ":" << m.ldev;
            if (m.addr_kind == LdevGroupMember::Unmapped) o << ":unmapped";
            else if (m.addr_kind == LdevGroupMember::Skip) o << ":skip";
            else if (m.addr_kind == LdevGroupMember::Explicit) o << ":addr=" << m.addr;
        }
        o << "\n";
    }
    for (auto &g : a.cfg.copygroups) {
        o << "copygrp " << g.name;
        for (auto &s : g.side) {
            // A group defined with one side has an empty second one; parse_side would refuse an
            // empty name.
            if (s.ldevgrp.empty()) continue;
            // MU and journal are written out even when unset, as in "grp/-/-" or "grp/h1/-".
            o << " " << s.ldevgrp << "/";
            if (s.mu < 0) o << "-";
            else o << (s.mu_jnl ? "h" : "") << s.mu;
            o << "/";
            if (s.jnl < 0) o << "-";
            else o << s.jnl;
        }
        o << "\n";
    }
}

}  // namespace

void register_cfg_reads(Registry &r) {
    r.ops({
        {OP_LDEV_MAP, "LDEV_MAP", HdrForm::Param, op_ldev_map, nullptr},
        {OP_LDEV_MAP_ALL, "LDEV_MAP_ALL", HdrForm::Param, op_map_all, nullptr},
        {OP_LDEV_MAP_ALL_LN, "LDEV_MAP_ALL_LN", HdrForm::Param, op_map_all_ln, nullptr},
        {OP_GET_CLI_PARAM, "GET_CLI_PARAM", HdrForm::Param, op_cli_param, nullptr},
    });
    // The seven keywords share one parser and one writer; a new keyword needs an entry here, a
    // branch in parse_cfg_setting and its output in write_cfg_settings.
    r.scenario_lines({{"vseqnum", parse_cfg_setting},
                      {"altpair", parse_cfg_setting},
                      {"vdkc", parse_cfg_setting},
                      {"vlun", parse_cfg_setting},
                      {"vluns", parse_cfg_setting},
                      {"ldevgrp", parse_cfg_setting},
                      {"copygrp", parse_cfg_setting}},
                     write_cfg_settings);
    r.ident(cfg_ident);
}


}  // namespace sim
