// Scenario files of the array simulator (format in docs/arraysim.md): the
// reader and writer of the lines every feature registers, and the array's
// own lines (settings, ports, LDEVs, LUN paths, inquiry forms).
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cfgshared.h"
#include "exec.h"
#include "model.h"
#include "registry.h"

namespace sim {

namespace {

// Returns false after setting the reason, so a reader can refuse a line in one statement: return
// bad(why, ...).
bool bad(std::string &why, const std::string &t) {
    why = t;
    return false;
}

// "key=value" options after the positional words
std::map<std::string, std::string> options(const std::vector<std::string> &w, size_t from,
                                           std::vector<std::string> &flags) {
    // The map hands the options on in key order, not in the order written, and a key given twice
    // keeps its last value. A word is cut at its first '=', so "name=a=b" gives the key "name" and
    // the value "a=b". What a word without '=' means is left to the caller, through flags.
    std::map<std::string, std::string> o;
    for (size_t i = from; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        if (eq == std::string::npos)
            flags.push_back(w[i]);
        else
            o[w[i].substr(0, eq)] = w[i].substr(eq + 1);
    }
    return o;
}

// Both bounds are inclusive. The reason is set here on failure and left alone on success, and
// callers lean on that: after a failed condition, an empty why means that another part of it
// failed, such as the word count.
bool getnum(std::string &why, const std::string &s, long long lo, long long hi, long long &v, const char *what) {
    if (!num(s, v) || v < lo || v > hi) return bad(why, std::string("bad ") + what + " '" + s + "'");
    return true;
}

// The array's settings, one value (or two) a line: "gen 5", "levels 8 3",
// "family WB", "partition 1 bitmap <hex>" ...
bool settings_line(Array &a, const Words &w, std::string &why) {
    // One reader serves every name in kSettings. It writes straight into the array, even when a
    // later part of the line is refused; that does no harm because parse_scenario drops the whole
    // model on an error.
    const std::string &k = w[0];
    long long v = 0;
    // Takes exactly one value and leaves it in v; the caller then narrows it to the type of the
    // field, so the upper bound passed must fit that type.
    auto one = [&](long long lo, long long hi) {
        if (w.size() != 2) return bad(why, k + " takes one value");
        return getnum(why, w[1], lo, hi, v, k.c_str());
    };
    // Plain integer settings need only a row here, their name in kSettings and their output in
    // write_core. The lower bound is 0 for all of them; hi is the largest value taken, so "gen
    // 255" is stored and "gen 256" is refused with "bad gen '256'".
    struct IntField { const char *name; int Array::*field; long long hi; };
    static const IntField ints[] = {
        {"gen", &Array::gen, 255},          {"maxldev", &Array::maxldev, 65535},
        {"ldevs-per-ssid", &Array::ldevs_per_ssid, 65535}, {"maxlun", &Array::maxlun, 65535},
        {"maxkliv", &Array::maxkliv, 255},  {"maxlrep", &Array::maxlrep, 255},
        {"maxctg", &Array::maxctg, 65535},  {"maxjnlg", &Array::maxjnlg, 65535},
        {"limit2", &Array::limit2, 65535},  {"limit3", &Array::limit3, 65535},
        {"limit4", &Array::limit4, 65535},
    };
    for (auto &f : ints)
        if (k == f.name) {
            if (!one(0, f.hi)) return false;
            a.*f.field = int(v);
            return true;
        }
    if (k == "family") {
        if (w.size() != 2 || (w[1] != "01" && w[1] != "WB")) return bad(why, "family is 01 or WB");
        a.family = w[1] == "WB" ? Family::TypeWB : Family::Type01;
    } else if (k == "levels") {
        long long lc;
        // The conditions stop at the first failure. "levels 8" fails on the word count with why
        // still empty and gets the usage text, while "levels 8 300" keeps getnum's "bad level
        // '300'".
        if (w.size() != 3 || !getnum(why, w[1], 0, 255, v, "level") || !getnum(why, w[2], 0, 255, lc, "level"))
            return why.empty() ? bad(why, "levels takes two values") : false;
        // Both levels are stored only once both are known to be good.
        a.rc_level = uint8_t(v);
        a.lc_level = uint8_t(lc);
    } else if (k == "version") {
        if (!one(0, 0xFFFFFFFFLL)) return false;
        a.microver = uint32_t(v);
    } else if (k == "cache") {
        if (!one(0, 0xFFFFFFFFLL)) return false;
        a.cache_mb = uint32_t(v);
    } else if (k == "mixport") {
        if (!one(0, 1)) return false;
        a.mixport = v;
    } else if (k == "partition") {
        if (w.size() < 2 || !getnum(why, w[1], 0, 1, v, "partition flag")) return why.empty() ? bad(why, "partition takes a flag") : false;
        // Without the bitmap words only the flag changes and the map keeps what it had. Any length
        // other than two or four words falls to the usage text below.
        a.slprflag = v;
        if (w.size() == 4 && w[2] == "bitmap") {
            std::vector<uint8_t> b;
            // The size must be checked before the copy, which takes 32 bytes whatever b holds: 64
            // hex digits make 32 bytes.
            if (!hexbytes(w[3], b) || b.size() != 32) return bad(why, "partition bitmap is 64 hex digits");
            memcpy(a.slpr_map, b.data(), 32);
        } else if (w.size() != 2) {
            return bad(why, "partition <0|1> [bitmap <64 hex digits>]");
        }
    } else if (k == "attr") {
        if (!one(0, 255)) return false;
        a.attr = uint8_t(v);
    } else if (k == "identbyte") {
        if (!one(0, 255)) return false;
        a.identbyte = uint8_t(v);
    } else if (k == "getldev-count") {
        if (!one(0, 65535)) return false;
        a.getldev_count = int(v);
    } else if (k == "format") {
        if (!one(0, 255)) return false;
        a.fmt = uint8_t(v);
    } else if (k == "ssid-base") {
        if (!one(0, 0xFFFF)) return false;
        a.ssid_base = uint16_t(v);
    } else if (k == "sysid") {
        if (w.size() != 2 || w[1].size() > 12) return bad(why, "sysid takes one text of up to 12 characters");
        a.sysid = w[1];
    } else if (k == "floating") {
        if (w.size() != 2 || (w[1] != "yes" && w[1] != "no")) return bad(why, "floating is yes or no");
        // Once either word is given the setting counts as present and write_core writes it; an
        // array without this line keeps it unset, which is a third state beside yes and no.
        a.floating = w[1] == "yes";
    }
    // A name that matches no branch also ends here and is accepted without effect, so a name added
    // to kSettings needs its branch above.
    return true;
}

// port <n> [alpa=] [type=] [iSCSI and port options]: a second line of a port
// changes the settings it names.
bool port_line(Array &a, const Words &w, std::string &why) {
    long long v = 0;
    if (w.size() < 2 || !getnum(why, w[1], 0, 255, v, "port")) return why.empty() ? bad(why, "port needs a number") : false;
    // A second line of a port changes the settings it names.
    Port p = a.ports.count(int(v)) ? a.ports[int(v)] : Port{};
    // The changes are made on a copy, so a line refused halfway leaves the array's port as it was.
    p.number = int(v);
    std::vector<std::string> flags;
    auto o = options(w, 2, flags);
    if (!flags.empty()) return bad(why, "unknown word '" + flags[0] + "'");
    // A bad alpa or type leaves its reason in why and falls through to the last branch, where the
    // test of why comes first: port_option is then not called and the number's own reason is kept.
    for (auto &[ok, ov] : o) {
        long long x;
        if (ok == "alpa" && getnum(why, ov, 0, 255, x, "alpa")) p.alpa = uint8_t(x);
        else if (ok == "type" && getnum(why, ov, 0, 255, x, "type")) p.type = uint8_t(x);
        else if (!why.empty() || !port_option(a, p, ok, ov, why)) return false;
    }
    a.ports[p.number] = p;
    return true;
}

// ldev <n> [blocks=] [emu=] [slpr=] [attr=] [cmddev] [inquiry words]
bool ldev_line(Array &a, const Words &w, std::string &why) {
    long long v = 0;
    if (w.size() < 2 || !getnum(why, w[1], 0, 0xFFFF, v, "LDEV")) return why.empty() ? bad(why, "ldev needs a number") : false;
    // Unlike a port, an LDEV is described by one line only; a second one is refused rather than
    // merged.
    if (a.ldevs.count(int(v))) return bad(why, "LDEV " + w[1] + " defined twice");
    Ldev d;
    d.number = int(v);
    std::vector<std::string> flags;
    auto o = options(w, 2, flags);
    for (auto &f : flags) {
        if (f == "cmddev") d.cmddev = true;
        else return bad(why, "unknown word '" + f + "'");
    }
    // A known key with a bad value fails its own branch and falls on down the chain. If getnum has
    // set why, r becomes -1 without asking inq_ldev_word; otherwise that function decides: below 0
    // it refuses the option, 0 means it does not know the key, and above 0 it has taken it.
    for (auto &[ok, ov] : o) {
        long long x;
        if (ok == "blocks" && getnum(why, ov, 0, 0xFFFFFFFFFFFFLL, x, "blocks")) d.blocks = uint64_t(x);
        else if (ok == "emu" && ov.size() <= 12) d.emu = ov;
        else if (ok == "attr" && getnum(why, ov, 0, 255, x, "attr")) d.attr = uint8_t(x);
        else if (ok == "slpr" && getnum(why, ov, 0, 255, x, "slpr")) d.slpr = int(x);
        else if (int r = why.empty() ? inq_ldev_word(d.inq, ok, ov, why) : -1; r != 0) {
            if (r < 0) return false;
        } else return why.empty() ? bad(why, "bad option " + ok) : false;
    }
    a.ldevs[d.number] = d;
    return true;
}

// lun <ldev> <port> <target> <lun> [hg=] [name=] [haddr=H:C:T:L] [unclaimed] [noaddr]
bool lun_line(Array &a, const Words &w, std::string &why) {
    long long ld, po, ta, lu;
    if (w.size() < 5) return bad(why, "lun <ldev> <port> <target> <lun> [hg=N] [name=PATH]");
    // The word count was checked first, so a failure here comes from getnum and why is already
    // set. Numbers are checked from left to right and the first bad one is reported.
    if (!getnum(why, w[1], 0, 0xFFFF, ld, "LDEV") || !getnum(why, w[2], 0, 255, po, "port") ||
        !getnum(why, w[3], 0, 255, ta, "target") || !getnum(why, w[4], 0, 0xFFFF, lu, "LUN"))
        return false;
    // The ldev line must therefore stand before the lun lines that use it, an order write_core
    // keeps.
    if (!a.ldevs.count(int(ld))) return bad(why, "LDEV " + w[1] + " is not defined");
    Path p;
    p.ldev = int(ld);
    p.port = int(po);
    p.target = int(ta);
    p.lun = int(lu);
    std::vector<std::string> flags;
    auto o = options(w, 5, flags);
    for (auto &f : flags) {
        if (f == "unclaimed") p.unclaimed = true;
        else if (f == "noaddr") p.noaddr = true;
        else return bad(why, "unknown word '" + f + "'");
    }
    for (auto &[ok, ov] : o) {
        long long x;
        if (ok == "haddr") {
            int h, c, t, l, n = 0;
            // %n stores how many characters were read and does not count towards the 4. Comparing
            // it with the length refuses trailing text: "1:0:0:3x" reads four numbers but n is 7
            // and the size 8.
            if (sscanf(ov.c_str(), "%d:%d:%d:%d%n", &h, &c, &t, &l, &n) != 4 || size_t(n) != ov.size() || h < 0 ||
                h > 0xFFFF || c < 0 || c > 0xFFFF || t < 0 || t > 0xFFFF || l < 0 || l > 0xFFFF)
                return bad(why, "haddr is H:C:T:L");
            p.haddr[0] = h, p.haddr[1] = c, p.haddr[2] = t, p.haddr[3] = l;
        } else if (ok == "hg" && getnum(why, ov, 0, 254, x, "host group")) p.hostgroup = int(x);
        else if (ok == "name" && !ov.empty() && ov.size() < 64) { p.name = ov; p.explicit_name = true; }
        else return why.empty() ? bad(why, "bad option " + ok) : false;
    }
    if (!a.add_path(p)) return bad(why, "LUN path defined twice");
    // A path may name a port that has no line yet: the port is made with default settings. A port
    // line further down still works, since port_line starts from the port it finds.
    if (!a.ports.count(p.port)) a.ports[p.port].number = p.port;
    return true;
}

// inquiry <form> [vendor=] [id=] [stdport=] [length=]: the INQUIRY data of
// the array's host devices.
bool inquiry_line(Array &a, const Words &w, std::string &why) {
    if (w.size() < 2) return bad(why, "inquiry <form> [vendor=KORVANE|QEL] [id=vendor|plain] [stdport=yes|no] [length=<n>]");
    bool known = w[1] == "auto";
    // The table of forms ends with a null pointer, which stops the loop; "auto" is taken beside
    // the table's own words.
    for (const char *const *f = kInqForms; *f && !known; ++f) known = w[1] == *f;
    if (!known) return bad(why, "unknown inquiry form '" + w[1] + "'");
    a.inq_form = w[1] == "auto" ? "" : w[1];
    std::vector<std::string> flags;
    auto o = options(w, 2, flags);
    if (!flags.empty()) return bad(why, "unknown word '" + flags[0] + "'");
    // Options left out keep what an earlier inquiry line set. A known key with a word outside its
    // choices, such as stdport=maybe, ends in the last branch as a bad option.
    for (auto &[ok, ov] : o) {
        long long x;
        if (ok == "vendor" && (ov == "KORVANE" || ov == "QEL")) a.inq_qel = ov == "QEL";
        else if (ok == "id" && (ov == "vendor" || ov == "plain")) a.inq_plain = ov == "plain";
        else if (ok == "stdport" && (ov == "yes" || ov == "no")) a.inq_noport = ov == "no";
        else if (ok == "length" && getnum(why, ov, 51, 250, x, "length")) a.inq_len = int(x);
        else return why.empty() ? bad(why, "bad option " + ok) : false;
    }
    return true;
}

// Reads one scenario text into m, line by line, and keeps the line number for the error text. It
// may leave m half filled on failure, so it is given a model that can be thrown away.
struct Parser {
    Model &m;
    std::string err;
    int line = 0;

    bool fail(const std::string &why) {
        err = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    bool parse(const std::string &text) {
        std::istringstream in(text);
        std::string l;
        Array *a = nullptr;
        while (std::getline(in, l)) {
            // Counted before blank and comment lines are skipped, so that the number in an error
            // is the line's place in the file.
            ++line;
            auto hash = l.find('#');
            // The cut is made wherever the '#' stands, even inside a value: "name=/dev/x#1" is
            // read as "name=/dev/x". No value written to a state file can therefore hold one.
            if (hash != std::string::npos) l.erase(hash);
            std::istringstream ls(l);
            std::vector<std::string> w;
            for (std::string t; ls >> t;) w.push_back(t);
            if (w.empty()) continue;
            const std::string &k = w[0];
            long long v = 0;
            if (k == "array") {
                std::string why;
                // Serial 0 is refused; the largest is what 32 bits hold, so the casts below lose
                // nothing.
                if (w.size() != 2 || !getnum(why, w[1], 1, 0xFFFFFFFFLL, v, "serial")) return fail(why.empty() ? "array needs a serial" : why);
                if (m.find(uint32_t(v))) return fail("array " + w[1] + " defined twice");
                m.arrays.emplace_back();
                // The lines that follow belong to this array until the next array line.
                a = &m.arrays.back();
                a->serial = uint32_t(v);
                continue;
            }
            // Lines of the whole model are looked up before the check for an array, so they may
            // stand above the first one. They leave a as it is: array lines after them still go to
            // the same array.
            if (const ModelLineDef *md = registry().model_line(k)) {
                std::string why;
                if (!md->parse(m, w, why)) return fail(why);
                continue;
            }
            if (!a) return fail("'" + k + "' before any array line");
            const LineDef *d = registry().line(k);
            if (!d) return fail("unknown setting '" + k + "'");
            std::string why;
            if (!d->parse(*a, w, why)) return fail(why);
        }
        std::string dup = m.name_paths();
        if (!dup.empty()) {
            line = 0;
            return fail("device name " + dup + " used twice");
        }
        std::string why;
        // Runs last, when every array, path and name is in place, so that it can check what lines
        // say about each other.
        if (!registry().finish_model(m, why)) {
            err = why.rfind("line ", 0) == 0 ? why : "line 0: " + why;   // a finish step may name the line
            return false;
        }
        return true;
    }

};

}  // namespace

// All or nothing: m is replaced only when the whole text was read, and otherwise only err is set.
// The load control counts on this, as it passes the running simulator's own model, which a refused
// file must leave untouched.
bool parse_scenario(const std::string &text, Model &m, std::string &err) {
    Model fresh;
    Parser p{fresh, "", 0};
    if (!p.parse(text)) {
        err = p.err;
        return false;
    }
    m = std::move(fresh);
    return true;
}

namespace {

// Writes lines that the readers above take back, so a change of a format here needs the same
// change there. The int() casts make byte-sized fields print as numbers, not as characters.
void write_core(const Array &a, std::ostream &o) {
    {
        o << "family " << (a.wb() ? "WB" : "01") << "\n";
        o << "gen " << a.gen << "\nlevels " << int(a.rc_level) << " " << int(a.lc_level) << "\n";
        o << "version " << a.microver << "\ncache " << a.cache_mb << "\n";
        o << "maxldev " << a.maxldev << "\nldevs-per-ssid " << a.ldevs_per_ssid << "\nmaxlun " << a.maxlun << "\n";
        o << "maxkliv " << a.maxkliv << "\nmaxlrep " << a.maxlrep << "\nmaxctg " << a.maxctg << "\nmaxjnlg " << a.maxjnlg << "\n";
        o << "limit2 " << a.limit2 << "\nlimit3 " << a.limit3 << "\nlimit4 " << a.limit4 << "\n";
        o << "mixport " << int(a.mixport) << "\npartition " << int(a.slprflag) << " bitmap " << to_hex(a.slpr_map, 32) << "\n";
        o << "attr " << int(a.attr) << "\nidentbyte " << int(a.identbyte) << "\nformat " << int(a.fmt) << "\n";
        o << "ssid-base " << a.ssid_base << "\n";
        // Settings that are unset have no line, since the readers would refuse one: a sysid line
        // without its text has one word instead of two, and a negative getldev-count is below the
        // lowest value taken.
        if (!a.sysid.empty()) o << "sysid " << a.sysid << "\n";
        if (a.getldev_count >= 0) o << "getldev-count " << a.getldev_count << "\n";
        if (a.floating) o << "floating " << (*a.floating ? "yes" : "no") << "\n";
        // Written only when something differs from the defaults, but then with vendor, id and
        // stdport spelled out.
        if (!a.inq_form.empty() || a.inq_qel || a.inq_plain || a.inq_noport || a.inq_len) {
            o << "inquiry " << (a.inq_form.empty() ? "auto" : a.inq_form) << " vendor=" << (a.inq_qel ? "QEL" : "KORVANE")
              << " id=" << (a.inq_plain ? "plain" : "vendor") << " stdport=" << (a.inq_noport ? "no" : "yes");
            // A length of 0 means none was set and would be refused on reading, where 51 is the
            // least.
            if (a.inq_len) o << " length=" << a.inq_len;
            o << "\n";
        }
        for (auto &[n, p] : a.ports)
            o << "port " << n << " alpa=" << int(p.alpa) << " type=" << int(p.type) << port_options_text(p) << "\n";
        // LDEVs go out before the paths below, because lun_line refuses a path whose LDEV is not
        // yet defined.
        for (auto &[n, d] : a.ldevs) {
            o << "ldev " << n << " blocks=" << d.blocks << " emu=" << d.emu << " slpr=" << d.slpr;
            if (d.attr) o << " attr=" << int(*d.attr);
            write_inq_words(d.inq, o);
            if (d.cmddev) o << " cmddev";
            o << "\n";
        }
        for (auto &p : a.paths) {
            o << "lun " << p.ldev << " " << p.port << " " << p.target << " " << p.lun;
            if (p.hostgroup >= 0) o << " hg=" << p.hostgroup;
            // Only a name given in the scenario is written; other paths are named anew when the
            // text is read.
            if (p.explicit_name) o << " name=" << p.name;
            // The reader sets all four numbers together and none below 0, so the first alone tells
            // whether an address was given.
            if (p.haddr[0] >= 0)
                o << " haddr=" << p.haddr[0] << ":" << p.haddr[1] << ":" << p.haddr[2] << ":" << p.haddr[3];
            if (p.unclaimed) o << " unclaimed";
            if (p.noaddr) o << " noaddr";
            o << "\n";
        }
    }
}

}  // namespace

void register_scenario_base(Registry &r) {
    // These names must match those that settings_line handles; a name missing here is refused by
    // the parser as an unknown setting.
    static const char *const kSettings[] = {
        "family", "gen", "levels", "version", "cache", "maxldev", "ldevs-per-ssid", "maxlun", "maxkliv", "maxlrep",
        "maxctg", "maxjnlg", "limit2", "limit3", "limit4", "mixport", "partition", "attr", "identbyte",
        "getldev-count", "format", "ssid-base", "sysid", "floating"};
    // Each name is registered without a writer. write_core is registered once, below, and writes
    // the lines of all of them together.
    for (const char *k : kSettings) r.scenario_lines({{k, settings_line}}, nullptr);
    r.scenario_lines({{"inquiry", inquiry_line}, {"port", port_line}, {"ldev", ldev_line}, {"lun", lun_line}}, nullptr);
    r.scenario_lines({}, write_core);
}

// The text of the state file and of the state control, in the form parse_scenario reads.
std::string write_scenario(const Model &m) {
    std::ostringstream o;
    o << "# array simulator state\n";
    for (auto &a : m.arrays) {
        // The array line comes first, as the parser refuses an array's settings before it.
        o << "array " << a.serial << "\n";
        registry().write_lines(a, o);
    }
    // Placed after all arrays, so that each array a model line may name exists by the time it is
    // read back.
    registry().write_model_lines(m, o);
    return o.str();
}

}  // namespace sim
