// The groups feature of the simulated arrays: the registration of its
// parts (LDEV and copy groups, resource groups, parity and external groups,
// external storage, remote copy units: groups.h names their files), and the
// scenario and state lines of all of them (pgrp, egrp, rsgrp, extpath, rcu;
// ldevgrp-paging, claim, ext-safety) with the control "ldevgrp-paging".
#include <algorithm>
#include <ostream>

#include "access/opcodes.h"
#include "groups.h"
#include "linewords.h"

namespace sim {

namespace {

// ---- scenario and state lines ----

// key=value options of a line from word 'from' on; false names a bad word.
bool options(const Words &w, size_t from, std::vector<std::pair<std::string, std::string>> &out, std::string &why) {
    // A 'from' at or past the end of the line gives an empty list and true. Repeated keys are kept
    // in line order, so the callers apply them left to right: the last one wins for a plain value,
    // while ldevs=, egrp= and paths= add up.
    for (size_t i = from; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) return lw::fail(why, "expected key=value, not '" + w[i] + "'");
        out.emplace_back(k, v);
    }
    return true;
}

// "opt=<V>,<C>,<E>,<PWSV_S>": the codes of the option view.
bool group_opts(const std::string &v, SimGroup &g) {
    // The order of this table is the order of the numbers in the text. Fields are filled as they
    // are read, so a refused value may leave some of them changed; that does no harm because
    // parse_group then refuses the line and drops its local g.
    int *f[] = {&g.opt_v, &g.opt_c, &g.opt_e, &g.opt_pwsv};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = v.find(',', at);
        // The last number, and no other, must be without a comma after it, which forces exactly
        // four. "1,2,3" fails at i=2, where the comma is missing too early; "1,2,3,4,5" fails at
        // i=3, where one is still found.
        if ((comma == std::string::npos) != (i == 3)) return false;
        long long x;
        if (!lw::num_in(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at), 0, 255, x))
            return false;
        *f[i] = int(x);
        // After the fourth number comma is npos and this sum wraps to 0, but the loop ends there
        // and the value is not used.
        at = comma + 1;
    }
    return true;
}

// An external group's settings: cm= pm= sts= mp= lb= dm= ssw= (0..255).
bool egrp_setting(SimGroup &g, const std::string &k, const std::string &v) {
    long long x;
    if (!lw::num_in(v, 0, 255, x)) return false;
    // Picks the field by key; an unknown key gives a null pointer and false, which parse_group
    // reports in the same way as a value out of range.
    int *f = k == "cm" ? &g.cm : k == "pm" ? &g.pm : k == "sts" ? &g.sts : k == "mp" ? &g.mp
           : k == "lb" ? &g.lb : k == "dm" ? &g.dm : k == "ssw" ? &g.ssw : nullptr;
    if (!f) return false;
    *f = int(x);
    return true;
}

// Serves both "pgrp" and "egrp" lines; the first word picks the kind, which goes into the group,
// into the search for duplicates and into the set of options allowed.
bool parse_group(Array &a, const Words &w, std::string &why) {
    const bool external = w[0] == "egrp";
    SimGroup g;
    g.external = external;
    // Set before the options are read, so that a drive= on the line still replaces it.
    if (external) g.drive = "EMU-EXT";
    if (w.size() < 2 || !lw::group_no(w[1], g.gno, g.sgno))
        return lw::fail(why, w[0] + " <gno>-<sgno> [rsgid=] [blocks=] [raid=] [layout=] [drive=] [drivecap=] [emu=] [sl=] [cl=] "
                             "[m=Y|N] [cap=<blocks>] [caprule=0|1] [opt=<V>,<C>,<E>,<PWSV_S>] [concat=<g>-<s>]");
    // Must come before the group is added, and the kind is part of the search besides the two
    // numbers.
    if (a.grp.group(g.gno, g.sgno, external)) return lw::fail(why, w[0] + " " + w[1] + " defined twice");
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 2, o, why)) return false;
    for (auto &[k, v] : o) {
        long long x;
        // Each test joins the key with the check of its value, so a known key with a bad value,
        // such as caprule=2, falls through to the last else and is refused like an unknown key. x
        // is read only after num_in has accepted the value. opt and concat store straight into g
        // and need no assignment here. The external settings come last and only for "egrp", so
        // cm=1 on a "pgrp" line is an error.
        if (k == "rsgid" && lw::num_in(v, 0, 1023, x)) g.rsgid = int(x);
        else if (k == "blocks" && lw::num_in(v, 1, 0xFFFFFFFFFFFFLL, x)) g.blocks = uint64_t(x);
        else if (k == "raid" && lw::num_in(v, 0, 255, x)) g.raid_level = int(x);
        else if (k == "layout" && lw::num_in(v, 0, 255, x)) g.layout = int(x);
        else if (k == "drive" && v.size() <= 18) g.drive = v;
        else if (k == "drivecap" && lw::num_in(v, 0, 0xFFFFFFFFFFFFLL, x)) g.drivecap = uint64_t(x);
        else if (k == "emu" && v.size() <= 8) g.emu = v;
        else if (k == "sl" && lw::num_in(v, 0, 255, x)) g.sl = int(x);
        else if (k == "cl" && lw::num_in(v, 0, 255, x)) g.cl = int(x);
        else if (k == "m" && (v == "Y" || v == "N")) g.m = v == "Y" ? 1 : 2;
        else if (k == "cap" && lw::num_in(v, 0, 0x7FFFFFFFFFFFFFFFLL, x)) g.cap = uint64_t(x);
        else if (k == "caprule" && lw::num_in(v, 0, 1, x)) g.caprule = int(x);
        else if (k == "opt" && group_opts(v, g)) continue;
        else if (k == "concat" && lw::group_no(v, g.cgno, g.csgno)) continue;
        else if (k == "clpr" && lw::num_in(v, 0, 255, x)) g.clpr = int(x);
        else if (k == "ifc" && lw::num_in(v, 0, 1, x)) g.ifc = int(x);
        else if (k == "initwait" && lw::num_in(v, -1, 65535, x)) g.init_wait = int(x);
        else if (external && egrp_setting(g, k, v)) {
        } else return lw::fail(why, "bad " + w[0] + " option '" + k + "=" + v + "'");
    }
    // Added only once every option has been accepted; a refused line leaves the list of groups as
    // it was.
    a.grp.groups.push_back(g);
    return true;
}

bool parse_rsgrp(Array &a, const Words &w, std::string &why) {
    long long id;
    // The count is tested first because w[1] and w[2] are read right after it. Id 0 is refused
    // here, although rsgid= of a group line accepts 0.
    if (w.size() < 3 || !lw::num_in(w[1], 1, 1023, id) || w[2].size() > 32)
        return lw::fail(why, "rsgrp <id 1..1023> <name> [ldevs=<first>-<last>[,...]]");
    for (auto &g : a.grp.rsgroups)
        if (g.id == id) return lw::fail(why, "rsgrp " + w[1] + " defined twice");
    SimRsGroup g;
    g.id = int(id);
    g.name = w[2];
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 3, o, why)) return false;
    for (auto &[k, v] : o) {
        long long x;
        // vserial and model end in continue, so whatever passes the key test below is a list of
        // ranges. A vserial or model with a bad value also ends at that test and is reported by
        // its key.
        if (k == "vserial" && lw::num_in(v, 0, 0xFFFFFFFFLL, x)) {
            g.vserial = uint32_t(x);
            continue;
        }
        if (k == "model" && lw::num_in(v, 0, 255, x)) {
            g.vmodel = int(x);
            continue;
        }
        if (k != "ldevs") return lw::fail(why, "bad rsgrp option '" + k + "'");
        size_t pos = 0;
        // Cuts the value at its commas: "0-3,8-15" gives the piece "0-3", moves pos to 4, then
        // gives "8-15" and stops, leaving the pairs (0,3) and (8,15). The bound is <= so that an
        // empty piece after a trailing comma is still checked instead of being dropped silently. A
        // single LDEV is written as a range with equal ends, such as 5-5, since only first > last
        // is refused.
        while (pos <= v.size()) {
            const size_t comma = v.find(',', pos);
            int first, last;
            if (!lw::group_no(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), first, last) ||
                first > last)
                return lw::fail(why, "bad LDEV range in '" + v + "'");
            g.ldevs.emplace_back(first, last);
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    a.grp.rsgroups.push_back(g);
    return true;
}

// Exactly eight bytes are needed, because get_wwn reads a whole 64-bit name from the buffer; on
// failure w is left untouched.
bool parse_wwn(const std::string &s, uint64_t &w) {
    std::vector<uint8_t> b;
    if (!hexbytes(s, b) || b.size() != 8) return false;
    w = get_wwn(b.data());
    return true;
}

bool parse_extpath(Array &a, const Words &w, std::string &why) {
    long long id, port, x;
    SimExtPath ph;
    if (w.size() < 4 || !lw::num_in(w[1], 0, 0xFFFE, id) || !lw::num_in(w[2], 0, 0xFFFF, port) || !parse_wwn(w[3], ph.wwn))
        return lw::fail(why, "extpath <path group> <port> <wwn: 16 hex digits> [egrp=<g>-<s>] [product=] [serial=] "
                             "[lun=] [phs=] [pr=] [qd=] [to=] [pbw=]");
    ph.port = int(port);
    // Several lines may name the same path group: each adds one path to it, and the group is
    // looked up by id instead of being refused as a duplicate.
    SimExtPathGroup *g = path_group(a, int(id), true);
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 4, o, why)) return false;
    for (auto &[k, v] : o) {
        int gno, sgno;
        // egrp, product and serial go to the group and so hold for all its paths, with a later
        // line replacing product and serial. The other keys describe only the path of this line
        // and are collected in ph.
        if (k == "egrp" && lw::group_no(v, gno, sgno)) g->groups.emplace_back(gno, sgno);
        else if (k == "product" && v.size() <= 16) g->product = v;
        else if (k == "serial" && v.size() <= 66) g->serial = v;
        else if (k == "lun" && lw::num_in(v, 0, 0xFFFF, x)) ph.lun = int(x);
        else if (k == "phs" && lw::num_in(v, 0, 255, x)) ph.status = int(x);
        else if (k == "pr" && lw::num_in(v, 0, 255, x)) ph.priority = int(x);
        else if (k == "qd" && lw::num_in(v, 0, 255, x)) ph.qdepth = int(x);
        else if (k == "to" && lw::num_in(v, 0, 255, x)) ph.timeout = int(x);
        else if (k == "pbw" && lw::num_in(v, 0, 255, x)) ph.pbw = int(x);
        else return lw::fail(why, "bad extpath option '" + k + "=" + v + "'");
    }
    g->paths.push_back(ph);
    return true;
}

bool parse_rcu(Array &a, const Words &w, std::string &why) {
    long long serial, x;
    SimRcu u;
    // Unlike the group lines, this one does not look for an earlier entry with the same serial, so
    // several lines for one serial, for instance with different path ids, stand side by side.
    if (w.size() < 2 || !lw::num_in(w[1], 1, 999999999999LL, serial))
        return lw::fail(why, "rcu <serial> [model=] [pathid=] [mcu=] [rcu=] [ssids=a,b..] [status=] [minpaths=] "
                             "[mr=] [type=] [im=] [fz=] [rtt=] [rto=] [paths=<mport>:<rport>[:<status>],...]");
    u.serial = uint32_t(serial);
    std::vector<std::pair<std::string, std::string>> o;
    if (!options(w, 2, o, why)) return false;
    for (auto &[k, v] : o) {
        // mcu= and rcu= also set form to 2, by the comma operator inside the same branch.
        // write_groups goes by form, so when a line gives pathid= as well, only mcu and rcu are
        // written back.
        if (k == "model" && lw::num_in(v, 0, 255, x)) u.model = int(x);
        else if (k == "pathid" && lw::num_in(v, 0, 0xFFFF, x)) u.pathid = int(x);
        else if (k == "mcu" && lw::num_in(v, 0, 0xFFFF, x)) u.mcu = int(x), u.form = 2;
        else if (k == "rcu" && lw::num_in(v, 0, 0xFFFF, x)) u.rcu = int(x), u.form = 2;
        else if (k == "status" && lw::num_in(v, 0, 255, x)) u.status = int(x);
        else if (k == "minpaths" && lw::num_in(v, 0, 255, x)) u.min_paths = int(x);
        else if (k == "mr" && lw::num_in(v, 0, 255, x)) u.mr = int(x);
        else if (k == "type" && lw::num_in(v, 0, 255, x)) u.type = int(x);
        else if (k == "im" && lw::num_in(v, 0, 255, x)) u.incident = int(x);
        else if (k == "fz" && lw::num_in(v, 0, 255, x)) u.freeze = int(x);
        else if (k == "rtt" && lw::num_in(v, 0, 0xFFFF, x)) u.rtt = int(x);
        else if (k == "rto" && lw::num_in(v, 0, 0xFFFF, x)) u.rto = int(x);
        else if (k == "ssids" || k == "paths") {
            // One loop splits both lists. n counts the ssids of this option only, so a second
            // ssids= starts again at the first slot and overwrites, whereas a second paths=
            // appends. The test for an empty value makes it an empty list; an empty piece after a
            // comma is still checked.
            size_t pos = 0, n = 0;
            while (pos <= v.size() && !v.empty()) {
                const size_t comma = v.find(',', pos);
                const std::string e = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (k == "ssids") {
                    // The test of n comes before the store and keeps a fifth value from being
                    // written past the four slots. Slots that are not named keep their initial
                    // values.
                    if (n >= 4 || !lw::num_in(e, 0, 0xFFFF, x)) return lw::fail(why, "bad ssids '" + v + "'");
                    u.ssids[n++] = int(x);
                } else {
                    SimRcuPath ph;
                    // A path without a third part gets status 1.
                    long long mp, rp, st = 1;
                    // The second search starts after the first colon; without a first colon it
                    // starts at npos and finds nothing, since npos + 1 would wrap to 0 and search
                    // from the start. For "3:5:2" c1 is 1 and c2 is 3, so the remote port is one
                    // character from position 2, "5", and the status is "2". For "3:5" c2 is npos
                    // and the port takes the rest.
                    const size_t c1 = e.find(':'), c2 = e.find(':', c1 == std::string::npos ? c1 : c1 + 1);
                    if (c1 == std::string::npos || !lw::num_in(e.substr(0, c1), 0, 0xFFFF, mp) ||
                        !lw::num_in(e.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), 0,
                                    0xFFFF, rp) ||
                        (c2 != std::string::npos && !lw::num_in(e.substr(c2 + 1), 0, 255, st)))
                        return lw::fail(why, "bad path '" + e + "'");
                    ph.mport = int(mp);
                    ph.rport = int(rp);
                    ph.status = int(st);
                    u.paths.push_back(ph);
                }
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        } else {
            return lw::fail(why, "bad rcu option '" + k + "=" + v + "'");
        }
    }
    a.grp.rcus.push_back(u);
    return true;
}

// Writes the state back as lines that the parsers above read, so a key added, renamed or given a
// new range there must be changed here too.
void write_groups(const Array &a, std::ostream &o) {
    // drivecap is left out when 0 and concat when both its numbers are 0, which stands for no
    // concatenation. The settings from cm to ssw are written for external groups only, because
    // parse_group refuses them on a "pgrp" line.
    for (auto &g : a.grp.groups)
        o << (g.external ? "egrp " : "pgrp ") << lw::group_text(g.gno, g.sgno) << " rsgid=" << g.rsgid
          << " blocks=" << g.blocks << " raid=" << g.raid_level << " layout=" << g.layout << " drive=" << g.drive
          << (g.drivecap ? " drivecap=" + std::to_string(g.drivecap) : std::string()) << " emu=" << g.emu << " sl=" << g.sl
          << " cl=" << g.cl << " m=" << (g.m == 1 ? "Y" : "N") << " cap=" << g.cap << " caprule=" << g.caprule
          << " opt=" << g.opt_v << "," << g.opt_c << "," << g.opt_e << "," << g.opt_pwsv
          << (g.cgno || g.csgno ? " concat=" + lw::group_text(g.cgno, g.csgno) : std::string()) << " clpr=" << g.clpr
          << " ifc=" << g.ifc << " initwait=" << g.init_wait
          << (g.external ? " cm=" + std::to_string(g.cm) + " pm=" + std::to_string(g.pm) + " sts=" +
                               std::to_string(g.sts) + " mp=" + std::to_string(g.mp) + " lb=" + std::to_string(g.lb) +
                               " dm=" + std::to_string(g.dm) + " ssw=" + std::to_string(g.ssw)
                         : std::string())
          << "\n";
    for (auto &g : a.grp.rsgroups) {
        o << "rsgrp " << g.id << " " << g.name;
        // The key is written together with the first range, so a group without ranges gets no
        // ldevs= at all; an empty one would be refused on reading.
        for (size_t i = 0; i < g.ldevs.size(); ++i)
            o << (i ? "," : " ldevs=") << lw::group_text(g.ldevs[i].first, g.ldevs[i].second);
        if (g.vserial) o << " vserial=" << g.vserial << " model=" << g.vmodel;
        o << "\n";
    }
    // There is one line per path, all with the id of their group, and parse_extpath gathers them
    // again under that id.
    for (auto &g : a.grp.pathgroups)
        for (size_t i = 0; i < g.paths.size(); ++i) {
            uint8_t w[8];
            put_wwn(w, g.paths[i].wwn);
            const SimExtPath &ph = g.paths[i];
            o << "extpath " << g.id << " " << ph.port << " " << to_hex(w, 8) << " lun=" << ph.lun
              << " phs=" << ph.status << " pr=" << ph.priority << " qd=" << ph.qdepth << " to=" << ph.timeout
              << " pbw=" << ph.pbw;
            // The group's own data goes on the line of its first path only. Repeating egrp= on
            // every line would make parse_extpath append the same external groups once per path.
            if (i == 0) {
                o << " product=" << g.product << " serial=" << g.serial;
                for (auto &[gno, sgno] : g.groups) o << " egrp=" << lw::group_text(gno, sgno);
            }
            o << "\n";
        }
    for (auto &u : a.grp.rcus) {
        o << "rcu " << u.serial << " model=" << u.model << " status=" << u.status << " minpaths=" << u.min_paths
          << " mr=" << u.mr << " type=" << u.type << " im=" << u.incident << " fz=" << u.freeze << " rtt=" << u.rtt
          << " rto=" << u.rto;
        // form decides which pair of keys identifies the unit; writing mcu and rcu for the other
        // form would turn it into form 2 when read again.
        if (u.form == 2) o << " mcu=" << u.mcu << " rcu=" << u.rcu;
        else o << " pathid=" << u.pathid;
        o << " ssids=" << u.ssids[0] << "," << u.ssids[1] << "," << u.ssids[2] << "," << u.ssids[3];
        for (size_t i = 0; i < u.paths.size(); ++i)
            o << (i ? "," : " paths=") << u.paths[i].mport << ":" << u.paths[i].rport << ":" << u.paths[i].status;
        o << "\n";
    }
}

// "ldevgrp-paging [asked|normal|safe] [flip=<page>] [flips=<n>] [perpage=<n>]"
bool parse_paging(Array &a, const Words &w, std::string &why) {
    // Works on a copy of the current settings, so options not named keep their values and a bad
    // word further on changes nothing in the array.
    LdevGrpPaging p = a.grp.paging;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (w[i] == "asked") p.mode = LdevGrpPaging::Asked;
        else if (w[i] == "normal") p.mode = LdevGrpPaging::Normal;
        else if (w[i] == "safe") p.mode = LdevGrpPaging::Safe;
        else if (split_kv(w[i], k, v) && k == "flip" && lw::num_in(v, -1, 0xFFFF, x)) p.flip_page = int(x);
        else if (split_kv(w[i], k, v) && k == "flips" && lw::num_in(v, -1, 1000000, x)) p.flips = int(x);
        else if (split_kv(w[i], k, v) && k == "perpage" && lw::num_in(v, 1, 12, x)) p.per_page = int(x);
        else return lw::fail(why, "ldevgrp-paging [asked|normal|safe] [flip=<page>] [flips=<n>] [perpage=<1..12>]");
    }
    a.grp.paging = p;
    return true;
}

// "claim <key>=<n>...": counts a reply reports whatever the state holds; -1 forgets one.
bool parse_claim(Array &a, const Words &w, std::string &why) {
    static const char *const keys[] = {"ldevlist-pages", "ldevlist-total", "ldevgrp-count", "rsgrp-pages",
                                       "rsgrp-total",    "raidgrp-count",  "path-count",    "disc-count",
                                       "disc-busy",      "rcu-items",      "allhgrp-first", "drive-count",   "dbox-count",
                                       "qos-count",
                                       "ldevdcr-stuck"};
    if (w.size() < 2) return lw::fail(why, "claim <key>=<n>...");
    // Words take effect one after the other. Only names from the table are accepted, so a misspelt
    // key is reported instead of being stored without effect. 0 is a real claim and is kept; only
    // -1 removes the entry, and removing one that is not there does nothing.
    for (size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (!split_kv(w[i], k, v) || std::find(std::begin(keys), std::end(keys), k) == std::end(keys) ||
            !lw::num_in(v, -1, 0xFFFFFFFFLL, x))
            return lw::fail(why, "bad claim '" + w[i] + "'");
        if (x < 0) a.grp.claims.erase(k);
        else a.grp.claims[k] = int(x);
    }
    return true;
}

// "ext-safety on|off"
bool parse_ext_safety(Array &a, const Words &w, std::string &why) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return lw::fail(why, "ext-safety on|off");
    a.grp.ext_safety = w[1] == "on";
    return true;
}

void write_state(const Array &a, std::ostream &o) {
    // Only the switched-on state is written; "off" is expressed by the absence of the line.
    if (a.grp.ext_safety) o << "ext-safety on\n";
    const LdevGrpPaging &p = a.grp.paging;
    // The paging line is left out while the mode is asked, no flip page is set and a page holds
    // 12, the upper limit parse_paging allows. Once written it carries all four values, so reading
    // it does not depend on the settings in place.
    if (p.mode != LdevGrpPaging::Asked || p.flip_page >= 0 || p.per_page != 12)
        o << "ldevgrp-paging " << (p.mode == LdevGrpPaging::Asked ? "asked" : p.mode == LdevGrpPaging::Normal ? "normal" : "safe")
          << " flip=" << p.flip_page << " flips=" << p.flips << " perpage=" << p.per_page << "\n";
    for (auto &[k, v] : a.grp.claims) o << "claim " << k << "=" << v << "\n";
}

// ---- controls ----

void paging_control(CtlCtx &c) {
    Array *a = ctl_array(c, 3, "usage: ldevgrp-paging <serial> [asked|normal|safe] [flip=<page>] [flips=<n>] [perpage=<n>]");
    if (!a) return;
    // Rebuilds the control as a state line by dropping the serial: "ldevgrp-paging 12345 safe
    // perpage=4" becomes "ldevgrp-paging safe perpage=4". The name has to stay in front because
    // parse_paging starts at word 1. The copy from position 2 needs at least two words in c.w.
    Words line{"ldevgrp-paging"};
    line.insert(line.end(), c.w.begin() + 2, c.w.end());
    ctl_apply_line(c, *a, line, parse_paging);
}

}  // namespace

// Ties the handlers to their opcodes and the line parsers to their words. A subcode number counts
// only together with its opcode: 2, 4, 10 and 12 occur under both the set and the get opcode, with
// different handlers. Get entries fill the first handler slot and set entries the second.
void register_groups(Registry &r) {
    r.subcodes({{OP_SET_CLI_PARAM, 1, "SETCPYGRP", nullptr, set_copygroup},
                {OP_SET_CLI_PARAM, 2, "SETLDEVGRP", nullptr, set_ldevgroup},
                {OP_SET_CLI_PARAM, 4, "SETRSRCGRP", nullptr, set_rsgroup},
                {OP_GET_CLI_PARAM, 2, "LDEV_GROUPS", cli_ldevgroups, nullptr},
                {OP_GET_CLI_PARAM, 4, "RSRC_GROUPS", cli_rsrcgroups, nullptr},
                {OP_GET_CLI_PARAM, 10, "EXTERNAL", cli_external, nullptr},
                {OP_GET_CLI_PARAM, 12, "RCUS", cli_rcus, nullptr},
                {OP_GET_CLI_PARAM, 17, "RAID_GROUPS", cli_raidgroups, nullptr}});
    r.subcodes({{OP_SET_CLI_PARAM, 10, "SET_CLI_PARAM/ELDEVPROV", nullptr, set_eldevprov},
                {OP_SET_CLI_PARAM, 12, "SET_CLI_PARAM/RCUPATH", nullptr, set_rcupath}});
    r.objects({&kRtar, &kExtPort});
    r.extend(OP_GET_USR_AUTH, more_lock_state, nullptr);
    r.extend(OP_GETLDEV, getldev_ext_safety, nullptr);
    // "pgrp" and "egrp" share one parser, which tells them apart by the first word. The single
    // writer covers all five words, so a new scenario word needs its output added to write_groups.
    r.scenario_lines({{"pgrp", parse_group},
                      {"egrp", parse_group},
                      {"rsgrp", parse_rsgrp},
                      {"extpath", parse_extpath},
                      {"rcu", parse_rcu}},
                     write_groups);
    // These words are kept apart from the scenario lines and have their own writer, write_state.
    r.state_lines({{"ldevgrp-paging", parse_paging}, {"claim", parse_claim}, {"ext-safety", parse_ext_safety}},
                  write_state);
    // The control has the same name as the state line but takes the serial of an array as its
    // first argument; paging_control removes it before parsing.
    r.controls({{"ldevgrp-paging", paging_control}});
}

}  // namespace sim
