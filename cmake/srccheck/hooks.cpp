// hooks: every hook of a layer is declared in lib/<layer>/hooks.h of the
// layer that defines it and nowhere else, under a section of that header,
// with a comment that says its default and (outside the test seams) who
// installs it; the Hooks table of --doc names the same hooks in the same
// rows and columns.
//
// A hook is what a layer offers for a function of someone else to be kept
// and called later: a function of the layer, at namespace scope with
// external linkage (or a public static member), whose name has one of the
// words of hook_words() ("dg_set_hooks", "ipcmd_install_x"), taking a
// function pointer or a table of them (a struct whose data members are all
// function pointers); or a variable of such a type that another file can
// set (external linkage, not const). A function pointer is spelled inline
// ("int (*fn)()"), through an alias of one (typedef, using) or as
// std::function. A function that only calls back what it is given (a
// walker, a comparator) does not name itself so and is no hook.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_set>

#include "checks.h"

namespace sc {

namespace {

const std::set<std::string> &hook_words() {
    static const std::set<std::string> w = {"set", "install", "hook", "hooks", "register", "seam"};
    return w;
}

// Whether a word of the name, lower case, is a hook word: "dg_set_hooks"
// -> dg set hooks, "setClock" -> set clock.
bool hook_name(std::string_view name) {
    std::string word;
    auto flush = [&]() {
        bool hit = hook_words().count(word) > 0;
        word.clear();
        return hit;
    };
    for (size_t i = 0; i < name.size(); i++) {
        const char ch = name[i];
        if (ch == '_') {
            if (flush()) return true;
            continue;
        }
        if (std::isupper((unsigned char)ch) && i > 0 && std::islower((unsigned char)name[i - 1]) && flush()) return true;
        word += (char)std::tolower((unsigned char)ch);
    }
    return flush();
}

struct HookSite {
    std::string rel;
    int line;
};

struct Hook {
    bool var = false;         // a variable, not a function
    bool member = false;      // a static member of a class
    bool class_site = false;  // declared in its class's body (a member's definition outside names it Class::name)
    std::vector<HookSite> defs, decls;
};

struct HookFile : Source {
    int layer;
};

// Where a candidate name at token i sits, and what it is called.
struct Site {
    bool in_class = false;  // directly in a class or struct body (o)
    size_t o = none;
    size_t b = 0;           // the first token of the qualified name
    size_t start = 0;       // the first token of the declaration
    std::string name;       // with its qualifiers ("LogLimit::set_clock"), its class for a member
    bool member = false;
    bool is_static = false, is_extern = false;
};

class HookCheck {
  public:
    std::vector<HookFile> files;
    std::map<std::string, Hook> hooks;  // by name ("Class::name" for members)

    void read_types() {
        // Aliases of aliases and tables of aliases: read until nothing is new.
        for (size_t before = none; before != aliases_.size() + tables_.size();) {
            before = aliases_.size() + tables_.size();
            for (auto &f : files) find_aliases(f);
            for (auto &f : files) find_tables(f);
        }
    }
    void find_hooks(const HookFile &f) {
        for (size_t i = 0; i + 1 < f.size(); i++) named_hook(f, i);
        for (size_t i = 0; i + 4 < f.size(); i++) declarator_hook(f, i);
    }

  private:
    bool fn_type(const Source &f, size_t b, size_t e) const;
    void find_aliases(const Source &f);
    void find_tables(const Source &f);
    bool site_of(const Source &f, size_t i, Site &s) const;
    void named_hook(const Source &f, size_t &i);
    bool takes_function(const Source &f, size_t open) const;
    void declarator_hook(const Source &f, size_t i);
    void add(const std::string &name, bool var, bool member, bool in_class, const Source &f, int line, bool def) {
        Hook &h = hooks[name];
        h.var = var;
        h.member = h.member || member;
        h.class_site = h.class_site || in_class;
        (def ? h.defs : h.decls).push_back({f.rel, line});
    }

    std::unordered_set<std::string> aliases_;  // names of function pointer types
    std::unordered_set<std::string> tables_;   // structs of function pointers
};

// Whether tokens [b, e) spell a function pointer type, or a table of them:
// "int (*fn)(int)", "int (*)()", an alias of one, std::function<...>, a
// table's name.
bool HookCheck::fn_type(const Source &f, size_t b, size_t e) const {
    const auto &t = f.t;
    for (size_t k = b; k < e; k++) {
        if (t[k].s == "(" && k + 1 < e && t[k + 1].s == "*" && f.match[k] != none && f.match[k] + 1 < e &&
            t[f.match[k] + 1].s == "(")
            return true;
        if (t[k].kind == ID && !(k > b && (t[k - 1].s == "." || t[k - 1].s == "->")) &&
            (aliases_.count(std::string(t[k].s)) || tables_.count(std::string(t[k].s))))
            return true;
        if (t[k].s == "function" && k > b && t[k - 1].s == "::" && k + 1 < e && t[k + 1].s == "<") return true;
    }
    return false;
}

// typedef R (*name)(...); typedef alias name; using name = <a function pointer type>;
void HookCheck::find_aliases(const Source &f) {
    const auto &t = f.t;
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (t[i].s != "typedef" && !(t[i].s == "using" && t[i + 1].kind == ID && t[i + 2].s == "=")) continue;
        size_t e = i;
        while (e < t.size() && t[e].s != ";") {
            if (t[e].s == "{" && f.match[e] != none) e = f.match[e];
            e++;
        }
        std::string name;
        if (t[i].s == "using") {
            if (fn_type(f, i + 3, e)) name = std::string(t[i + 1].s);
        } else {
            for (size_t k = i + 1; k + 4 < e && name.empty(); k++)
                if (t[k].s == "(" && t[k + 1].s == "*" && t[k + 2].kind == ID && t[k + 3].s == ")" && t[k + 4].s == "(")
                    name = std::string(t[k + 2].s);
            if (name.empty() && e > i + 2 && t[e - 1].kind == ID && fn_type(f, i + 1, e - 1))
                name = std::string(t[e - 1].s);
        }
        if (!name.empty()) aliases_.insert(name);
    }
}

// A struct or class whose data members are all function pointers (at least
// one) is a table of them: "struct ipcmd_ops_t { int (*open)(...); ... };".
void HookCheck::find_tables(const Source &f) {
    const auto &t = f.t;
    for (size_t o = 0; o < t.size(); o++) {
        if (!f.struct_body(o) || f.tag_name(o).empty() || f.match[o] == none) continue;
        const size_t end = f.match[o];
        bool any = false, all = true;
        size_t s = o + 1;
        bool head_paren = false;  // the statement so far has a '(' of its own
        for (size_t k = o + 1; k < end && all; k++) {
            std::string_view w = t[k].s;
            if ((w == "public" || w == "private" || w == "protected") && k + 1 < end && t[k + 1].s == ":") {
                s = ++k + 1;
                continue;
            }
            if (w == "(" || w == "[") {
                head_paren = head_paren || w == "(";
                if (f.match[k] != none) k = f.match[k];
                continue;
            }
            if (w == "{" && f.match[k] != none) {
                k = f.match[k];
                if (head_paren) {  // a member function's body ends its statement
                    s = k + 1;
                    head_paren = false;
                }
                continue;
            }
            if (w != ";") continue;
            if (k > s) {
                std::string_view first = t[s].s;
                bool skip = first == "using" || first == "typedef" || first == "friend" || first == "static_assert" ||
                            first == "template" || first == "enum" || first == "struct" || first == "class" ||
                            first == "union";
                for (size_t m = s; m < k && !skip; m++) skip = t[m].s == "static";
                if (!skip) {
                    bool fnptr = false, method = false;
                    for (size_t m = s; m < k; m++) {
                        if (t[m].s != "(") continue;
                        if (m + 1 < k && t[m + 1].s == "*" && f.match[m] != none && f.match[m] + 1 < k &&
                            t[f.match[m] + 1].s == "(")
                            fnptr = true;
                        else
                            method = true;
                        break;
                    }
                    if (!fnptr && !method) fnptr = fn_type(f, s, k);
                    if (fnptr) any = true;
                    else if (!method) all = false;
                }
            }
            s = k + 1;
            head_paren = false;
        }
        if (any && all) {
            tables_.insert(f.tag_name(o));
            if (!f.type_name(o).empty()) tables_.insert(f.type_name(o));
        }
    }
}

// The first token of the declaration that holds token i (after the ';',
// '{', '}' or access label before it).
size_t decl_start(const Source &f, size_t i) {
    size_t k = i;
    while (k > 0) {
        std::string_view s = f.t[k - 1].s;
        if (s == ";" || s == "{" || s == "}" || s == ":") break;
        if ((s == ")" || s == "]") && f.match[k - 1] != none) {
            k = f.match[k - 1];
            continue;
        }
        k--;
    }
    return k;
}

// Whether token i, directly in the class body opened at o, is public.
bool public_member(const Source &f, size_t o, size_t i) {
    bool pub = f.body[o] == B_STRUCT;
    for (size_t k = o + 1; k < i; k++) {
        if (f.t[k].s == "{" || f.t[k].s == "(" || f.t[k].s == "[") {
            if (f.match[k] != none) k = f.match[k];
            continue;
        }
        if (k + 1 < i && f.t[k + 1].s == ":" && (f.t[k].s == "public" || f.t[k].s == "private" || f.t[k].s == "protected"))
            pub = f.t[k].s == "public";
    }
    return pub;
}

bool has_word(const Source &f, size_t from, size_t to, std::string_view word) {
    for (size_t m = from; m < to; m++)
        if (f.t[m].s == word) return true;
    return false;
}

// Where the name at i sits: at namespace scope (outside an unnamed
// namespace), or as a public static member of a class at namespace scope
// or nested one deep; false for anything else.
bool HookCheck::site_of(const Source &f, size_t i, Site &s) const {
    const auto &t = f.t;
    bool unnamed = false;
    const bool ns = f.at_namespace(i, &unnamed);
    s.o = f.encl[i];
    s.in_class = !ns && f.struct_body(s.o);
    if (!ns && !s.in_class) return false;
    if (s.in_class) {
        bool un;
        const size_t outer = f.encl[s.o];
        if (!f.at_namespace(s.o, &un) && !f.struct_body(outer)) return false;
        unnamed = un;
    }
    if (unnamed) return false;
    s.b = i;
    while (s.b >= 2 && t[s.b - 1].s == "::" && t[s.b - 2].kind == ID) s.b -= 2;
    if (s.b >= 1 && t[s.b - 1].s == "::") s.b--;
    if (s.b == 0) return false;
    s.name.clear();
    for (size_t m = s.b; m <= i; m++)
        if (t[m].s != "::" || m > s.b) s.name += std::string(t[m].s);
    const bool qualified = s.name.find("::") != std::string::npos;
    s.start = decl_start(f, s.b);
    s.is_static = has_word(f, s.start, s.b, "static") || has_word(f, s.start, s.b, "constexpr");
    s.is_extern = has_word(f, s.start, s.b, "extern");
    if (has_word(f, s.start, s.b, "typedef") || has_word(f, s.start, s.b, "using") || has_word(f, s.start, s.b, "friend"))
        return false;
    // A member's hook counts only when it is static and public; its
    // definition outside the class names it with the class.
    if (s.in_class) {
        if (!s.is_static || !public_member(f, s.o, i)) return false;
        s.name = f.tag_name(s.o) + "::" + s.name;
    }
    s.member = s.in_class || qualified;
    return true;
}

// Whether a parameter of the list that opens at open is a function pointer
// or a table of them (a default argument is no type).
bool HookCheck::takes_function(const Source &f, size_t open) const {
    const auto &t = f.t;
    const size_t close = f.match[open];
    for (size_t p = open + 1, q = open + 1; q <= close; q++) {
        if ((t[q].s == "(" || t[q].s == "[" || t[q].s == "{") && f.match[q] != none && q != close) {
            q = f.match[q];
            continue;
        }
        if (q != close && t[q].s != ",") continue;
        size_t pe = q;
        for (size_t m = p; m < q && pe == q; m++)
            if (t[m].s == "=") pe = m;
        if (fn_type(f, p, pe)) return true;
        p = q + 1;
    }
    return false;
}

// The token after a function's parameter list at close and its trailing
// words: const, noexcept(...), -> R, attributes.
size_t after_signature(const Source &f, size_t close) {
    const auto &t = f.t;
    size_t e = close + 1;
    while (e < t.size()) {
        std::string_view s = t[e].s;
        if (s == "const" || s == "volatile" || s == "override" || s == "final" || s == "&" || s == "&&" ||
            s == "noexcept") {
            if (s == "noexcept" && f.is(e + 1, "(") && f.match[e + 1] != none) e = f.match[e + 1];
            e++;
        } else if ((s == "throw" || s == "__attribute__") && f.is(e + 1, "(") && f.match[e + 1] != none) {
            e = f.match[e + 1] + 1;
        } else if (s == "->") {
            while (e < t.size() && t[e].s != "{" && t[e].s != ";" && t[e].s != "=") e++;
        } else {
            break;
        }
    }
    return e;
}

// A function whose name says it installs and that takes a function, or a
// variable of a function type that another file can set: "fn_t g_x = ...;",
// "extern int (*g_y)();", "std::atomic<fn_t> g_z;".
void HookCheck::named_hook(const Source &f, size_t &i) {
    const auto &t = f.t;
    if (t[i].kind != ID || is_keyword(t[i].s)) return;
    const std::string_view next = t[i + 1].s;
    const bool fn = next == "(" && hook_name(t[i].s);
    if (!fn && !(next == "=" || next == ";" || next == "{" || next == "[" || next == ",")) return;
    Site s;
    if (!site_of(f, i, s)) return;
    if (fn) {
        const std::string_view prev = t[s.b - 1].s;
        const bool typed = (t[s.b - 1].kind == ID && (!is_keyword(prev) || prev == "const" || prev == "volatile")) ||
                           prev == "*" || prev == "&" || prev == "&&" || prev == ">";
        if (f.match[i + 1] == none || !typed || !takes_function(f, i + 1)) return;
        const size_t close = f.match[i + 1];
        const size_t e = after_signature(f, close);
        if (e >= t.size()) return;
        const bool def = t[e].s == "{" || t[e].s == ":";
        if (!def && t[e].s != ";" && t[e].s != "=" && t[e].s != ",") return;
        if (s.is_static && !s.in_class) return;  // internal to its file
        add(s.name, false, s.member, s.in_class, f, t[i].line, def);
        i = close;
        return;
    }
    const size_t ts = s.start;
    if (ts >= s.b || !fn_type(f, ts, s.b)) return;
    static const std::set<std::string_view> not_types = {"return", "namespace", "struct", "class", "enum", "union",
                                                         "template"};
    if (not_types.count(t[ts].s)) return;
    // const: the pointer itself is const (after the last '*', or with no
    // '*' anywhere before the name).
    size_t star = none;
    for (size_t m = ts; m < s.b; m++)
        if (t[m].s == "*") star = m;
    const bool konst =
        has_word(f, star == none ? ts : star, s.b, "const") || has_word(f, star == none ? ts : star, s.b, "constexpr");
    if (konst || (s.is_static && !s.in_class)) return;
    if (s.in_class && !s.is_static) return;  // a field of each record, not a hook
    add(s.name, true, s.member, s.in_class, f, t[i].line, !s.is_extern && !s.in_class);
}

// Declarators of function pointers: "int (*g_x)(int) = f;", "(*g_t[4])()".
void HookCheck::declarator_hook(const Source &f, size_t i) {
    const auto &t = f.t;
    if (t[i].s != "(" || t[i + 1].s != "*" || t[i + 2].kind != ID || f.match[i] == none) return;
    const size_t close = f.match[i];
    if (!f.is(close + 1, "(") || !(t[i + 3].s == ")" || t[i + 3].s == "[")) return;
    bool unnamed = false;
    const size_t o = f.encl[i];
    const bool ns = f.at_namespace(i, &unnamed);
    const bool in_class = !ns && f.struct_body(o);
    if ((!ns && !in_class) || unnamed) return;
    const size_t start = decl_start(f, i);
    if (start == i) return;
    if (has_word(f, start, i, "typedef") || has_word(f, start, i, "using") || has_word(f, start, i, "friend") ||
        has_word(f, start, i, "return"))
        return;
    const bool is_static = has_word(f, start, i, "static") || has_word(f, start, i, "constexpr");
    if (is_static && !in_class) return;
    if (in_class && (!is_static || !public_member(f, o, i))) return;
    std::string name(t[i + 2].s);
    if (in_class) name = f.tag_name(o) + "::" + name;
    add(name, true, in_class, in_class, f, t[i + 2].line, !has_word(f, start, i, "extern") && !in_class);
}

// ---- The headers and the document --------------------------------------------------------

// A hooks header's entry: the section it sits in and the comment before it.
struct HeaderEntry {
    std::string section;  // "above", "inside", "seams", "" for none, "?<title>" for another
    std::string comment;
    int line;
};

// The section headings of a hooks header: "// ---- <title> ----".
std::string section_of(const std::string &title) {
    if (title.rfind("Hooks the layers above install", 0) == 0) return "above";
    if (title.rfind("Hooks inside the layer", 0) == 0) return "inside";
    if (title.rfind("Test seams", 0) == 0) return "seams";
    return "?" + title;
}

HeaderEntry header_entry(const Source &h, int line) {
    auto trimmed = [&](int no) { return h.line_text(no); };
    HeaderEntry e{"", "", line};
    for (int k = line - 1; k >= 1; k--) {
        std::string l = trimmed(k);
        if (l.rfind("// ----", 0) == 0) {
            std::string title = l.substr(7);
            size_t b = title.find_first_not_of(" -");
            size_t z = title.find_last_not_of(" -");
            e.section = b == std::string::npos ? "?" : section_of(title.substr(b, z - b + 1));
            break;
        }
    }
    // Up over the entry's own code (its typedefs, its table, the hooks
    // declared with it) to the comment above it.
    int k = line - 1;
    while (k >= 1 && !trimmed(k).empty() && trimmed(k).rfind("//", 0) != 0) k--;
    while (k >= 1 && trimmed(k).rfind("//", 0) == 0 && trimmed(k).rfind("// ----", 0) != 0) {
        e.comment = trimmed(k) + "\n" + e.comment;
        k--;
    }
    return e;
}

// The judging of what the sources declare against the headers and the
// document's table.
class HookReport {
  public:
    HookReport(const HookCheck &chk, const std::vector<std::string> &layers)
        : chk_(chk), layers_(layers), declared_(layers.size()) {
        for (const auto &f : chk.files) by_rel_[f.rel] = &f;
    }
    void sites();
    void entries();
    void table(const std::string &doc, const std::string &docrel);
    std::string bad;

  private:
    int layer_of(const std::string &rel) const {
        for (size_t l = 0; l < layers_.size(); l++)
            if (under(rel, "lib/" + layers_[l])) return (int)l;
        return -1;
    }
    std::string header(int l) const { return "lib/" + layers_[l] + "/hooks.h"; }
    std::string line_text(const HookSite &s) const { return by_rel_.at(s.rel)->where(s.line); }
    void site(const std::string &name, const Hook &h);

    const HookCheck &chk_;
    const std::vector<std::string> &layers_;
    std::map<std::string, const HookFile *> by_rel_;
    std::vector<std::map<std::string, HeaderEntry>> declared_;  // by layer: name -> entry
};

// A hook: declared in the hooks header of the layer that defines it, and
// nowhere else.
void HookReport::site(const std::string &name, const Hook &h) {
    std::set<int> def_layers;
    for (const auto &d : h.defs) def_layers.insert(layer_of(d.rel));
    if (h.member) {
        const HookSite &s = !h.decls.empty() ? h.decls.front() : h.defs.front();
        bad += line_text(s) + "\n      " + name +
               (h.var ? " is a hook (a function pointer that others set)" : " is a hook (it installs a function)") +
               " offered as a static member: make it a function declared in " + header(layer_of(s.rel)) + "\n";
        return;
    }
    if (def_layers.size() > 1) {
        for (const auto &d : h.defs) bad += line_text(d) + "\n      " + name + " is defined in two layers\n";
        return;
    }
    const int l = def_layers.empty() ? -1 : *def_layers.begin();
    const std::string want = l >= 0 ? header(l) : "";
    bool in_header = false, elsewhere = false;
    for (const auto &d : h.decls) {
        if (d.rel == want) {
            if (!in_header) declared_[l][name] = header_entry(*by_rel_.at(d.rel), d.line);
            in_header = true;
        } else if (l < 0) {
            bad += line_text(d) + "\n      " + name + " is declared as a hook, but no source of lib/ defines it\n";
        } else {
            bad += line_text(d) + "\n      the hook " + name + " of " + layers_[l] + " is declared outside " + want +
                   ": declare it there only (and include that header where it is used)\n";
            elsewhere = true;
        }
    }
    if (l >= 0 && !in_header && !elsewhere)
        bad += line_text(h.defs.front()) + "\n      the hook " + name + " is not declared in " + want +
               ": declare it there, with who installs it and its default\n";
}

void HookReport::sites() {
    for (const auto &[name, h] : chk_.hooks) site(name, h);
}

// Each entry of a hooks header: in a section, with its default (and who
// installs it, unless a test seam).
void HookReport::entries() {
    for (size_t l = 0; l < layers_.size(); l++)
        for (const auto &[name, e] : declared_[l]) {
            const std::string at = "  " + header((int)l) + ":" + std::to_string(e.line) + ": " + name;
            if (e.section.empty() || e.section[0] == '?')
                bad += at + "\n      the hook sits under no section of the header (\"// ---- Hooks the layers "
                            "above install ----\", \"Hooks inside the layer\", \"Test seams\")\n";
            if (e.comment.find("Default") == std::string::npos)
                bad += at + "\n      the comment before the hook does not say its default (\"Default: ...\")\n";
            if (e.section != "seams" && e.comment.find("Installed by") == std::string::npos)
                bad += at + "\n      the comment before the hook does not say who installs it (\"Installed by: "
                            "...\"; a test seam goes under \"Test seams\")\n";
        }
}

// The Hooks table of the document: a row per layer, the names in backticks
// of each of its three columns (layer -> name -> section); false when the
// document has no such section.
bool read_hooks_table(const std::string &doc, const std::vector<std::string> &layers,
                      std::map<std::string, std::map<std::string, std::string>> &in_doc) {
    static const char *columns[] = {"above", "inside", "seams"};
    bool in = false, seen = false;
    for (const auto &l : split(doc, '\n')) {
        if (l.rfind("## ", 0) == 0) {
            in = l.rfind("## Hooks", 0) == 0;
            seen = seen || in;
            continue;
        }
        if (!in || l.empty() || l[0] != '|') continue;
        std::vector<std::string> cells;
        for (size_t at = 1, e; at < l.size() && (e = l.find('|', at)) != std::string::npos; at = e + 1)
            cells.push_back(l.substr(at, e - at));
        if (cells.size() < 4) continue;
        std::string layer = cells[0];
        layer.erase(0, layer.find_first_not_of(" "));
        layer.erase(layer.find_last_not_of(" ") + 1);
        if (std::find(layers.begin(), layers.end(), layer) == layers.end()) continue;
        for (int c = 0; c < 3; c++) {
            const std::string &cell = cells[c + 1];
            for (size_t at = cell.find('`'), e; at != std::string::npos && (e = cell.find('`', at + 1)) != std::string::npos;
                 at = cell.find('`', e + 1)) {
                std::string w = cell.substr(at + 1, e - at - 1);
                if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:") ==
                                      std::string::npos)
                    in_doc[layer][w] = columns[c];
            }
        }
    }
    return seen;
}

void HookReport::table(const std::string &doc, const std::string &docrel) {
    std::map<std::string, std::map<std::string, std::string>> in_doc;
    if (!read_hooks_table(doc, layers_, in_doc)) {
        bad += "  " + docrel + ": no \"## Hooks\" section with the table of every layer's hooks\n";
        return;
    }
    for (size_t l = 0; l < layers_.size(); l++) {
        auto &dl = in_doc[layers_[l]];
        for (const auto &[name, e] : declared_[l]) {
            auto it = dl.find(name);
            if (it == dl.end())
                bad += "  " + name + ": in " + header((int)l) + ", not in the Hooks table of " + docrel + " (row " +
                       layers_[l] + ")\n";
            else if (it->second != e.section && !e.section.empty() && e.section[0] != '?')
                bad += "  " + name + ": in the section \"" + e.section + "\" of " + header((int)l) +
                       ", in the column \"" + it->second + "\" of the Hooks table of " + docrel + "\n";
        }
        for (const auto &[name, col] : dl)
            if (!declared_[l].count(name))
                bad += "  " + name + ": in the Hooks table of " + docrel + " (row " + layers_[l] + "), not a hook of " +
                       header((int)l) + "\n";
    }
}

}  // namespace

int check_hooks(const Tree &tree, const Options &o) {
    HookCheck chk;
    for (size_t l = 0; l < o.layers.size(); l++)
        for (const auto &rel : tree.files("lib/" + o.layers[l], true)) {
            HookFile f;
            f.layer = (int)l;
            if (load(tree, rel, f, true)) chk.files.push_back(std::move(f));
        }
    chk.read_types();
    for (const auto &f : chk.files) chk.find_hooks(f);
    // A member named outside its class that its class does not offer as a
    // hook (not static, not public, or no hook at all) is none.
    for (auto it = chk.hooks.begin(); it != chk.hooks.end();)
        it = it->second.member && !it->second.class_site ? chk.hooks.erase(it) : std::next(it);

    std::string doc;
    if (!read_file(o.doc, doc)) {
        std::fprintf(stderr, "srccheck: cannot read %s\n", o.doc.c_str());
        return 2;
    }
    HookReport r(chk, o.layers);
    r.sites();
    r.entries();
    r.table(doc, tree.rel(o.doc));
    if (r.bad.empty()) return 0;
    std::fprintf(stderr,
                 "A hook (a function or variable through which a function is handed in) must be declared "
                 "in its layer's hooks header only, say who installs it and its default, and be in the "
                 "Hooks table of docs/architecture.md:\n%s",
                 r.bad.c_str());
    return 1;
}

}  // namespace sc
