// hooks: what a lower layer takes from above comes in through a hook that its
// hooks header declares, and the Hooks table of --doc lists every one. The
// compiler and the tests see none of this: a hook declared in a module's own
// header works as well as one in lib/<layer>/hooks.h, and a header entry
// without its default reads as well as one with it. So the check refuses
//
// - a hook declared in a file of a layer other than that layer's hooks.h, or
//   defined there without a declaration in it (which a layer above can reach
//   only through a declaration of its own);
// - an entry of a hooks header under no section of it, or whose comment does
//   not say its default ("Default:") or, outside the test seams, who installs
//   it ("Installed by:");
// - a Hooks table that names other hooks than the headers, or one in another
//   column than its header's section.
//
// A hook is a function at namespace scope with external linkage whose name
// holds one of the words of kHookWords ("dg_set_hooks") and that takes a
// function pointer or a table of them (a struct whose data members are all
// function pointers), or an extern variable of such a type that is not
// const. A function pointer is spelled inline ("int (*fn)()"), through an
// alias of one (typedef, using) or as std::function. What steps around these
// forms (a static member, a variable that only a declaration of its own
// reaches) is left to review.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_set>

#include "checks.h"

namespace sc {

namespace {

const std::set<std::string> kHookWords = {"set", "install", "hook", "hooks", "register", "seam"};

// Whether a word of the name, lower case, is a hook word: "dg_set_hooks" ->
// dg set hooks, "setClock" -> set clock.
bool hook_name(std::string_view name) {
    std::string word;
    for (size_t i = 0; i <= name.size(); i++) {
        const char ch = i < name.size() ? name[i] : '_';
        const bool upper_after_lower = std::isupper((unsigned char)ch) && i > 0 && std::islower((unsigned char)name[i - 1]);
        if (ch == '_' || upper_after_lower) {
            if (kHookWords.count(word)) return true;
            word.clear();
        }
        if (ch != '_') word += (char)std::tolower((unsigned char)ch);
    }
    return false;
}

struct Site {
    std::string name, rel;
    int line;
    bool def;  // a function's definition
};

// An entry of a hooks header: the section it sits in ("above", "inside",
// "seams", "" for none) and the comment before it.
struct Entry {
    std::string section, comment;
    int line;
};

class HookCheck {
  public:
    explicit HookCheck(const std::vector<std::string> &layers) : layers_(layers), files_(layers.size()) {}
    void load_layers(const Tree &tree);
    void find_sites();
    void judge_sites();
    void judge_entries();
    void judge_table(const std::string &doc, const std::string &docrel);
    std::string bad;

  private:
    bool fn_type(const Source &f, size_t b, size_t e) const;
    void find_types(const Source &f);
    void function_site(const Source &f, size_t i, std::vector<Site> &out) const;
    void variable_site(const Source &f, size_t i, std::vector<Site> &out) const;
    std::string header(size_t l) const { return "lib/" + layers_[l] + "/hooks.h"; }

    const std::vector<std::string> &layers_;
    std::vector<std::vector<Source>> files_;             // by layer
    std::vector<std::vector<Site>> sites_;               // by layer, outside its hooks header
    std::vector<std::map<std::string, Entry>> entries_;  // by layer: the hooks of its header
    std::unordered_set<std::string> types_;              // function pointer aliases and tables
};

void HookCheck::load_layers(const Tree &tree) {
    for (size_t l = 0; l < layers_.size(); l++)
        for (const auto &rel : tree.files("lib/" + layers_[l], true)) {
            Source f;
            if (load(tree, rel, f, true)) files_[l].push_back(std::move(f));
        }
    // Aliases of aliases and tables of aliases: read until nothing is new.
    for (size_t before = none; before != types_.size();) {
        before = types_.size();
        for (const auto &layer : files_)
            for (const auto &f : layer) find_types(f);
    }
}

// Whether tokens [b, e) spell a function pointer type or a table of them:
// "int (*fn)(int)", "int (*)()", an alias or a table by its name,
// std::function<...>.
bool HookCheck::fn_type(const Source &f, size_t b, size_t e) const {
    const auto &t = f.t;
    for (size_t k = b; k < e; k++) {
        if (t[k].s == "(" && f.is(k + 1, "*") && f.match[k] != none && f.match[k] + 1 < e && t[f.match[k] + 1].s == "(")
            return true;
        if (t[k].kind == ID && types_.count(std::string(t[k].s))) return true;
        if (t[k].s == "function" && k > b && t[k - 1].s == "::" && f.is(k + 1, "<")) return true;
    }
    return false;
}

// The end of the statement that starts at i (its ';'), over brackets.
size_t statement_end(const Source &f, size_t i, size_t limit) {
    while (i < limit && f.t[i].s != ";") i = f.match[i] != none && f.match[i] > i ? f.match[i] + 1 : i + 1;
    return i;
}

// typedef R (*name)(...); typedef <alias> name; using name = <a function
// pointer type>; struct name { <only function pointers> };
void HookCheck::find_types(const Source &f) {
    const auto &t = f.t;
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (t[i].s == "using" && f.id(i + 1) && f.is(i + 2, "=")) {
            if (fn_type(f, i + 3, statement_end(f, i, t.size()))) types_.insert(std::string(t[i + 1].s));
        } else if (t[i].s == "typedef") {
            const size_t e = statement_end(f, i, t.size());
            for (size_t k = i + 1; k + 3 < e; k++)
                if (t[k].s == "(" && t[k + 1].s == "*" && f.id(k + 2) && t[k + 3].s == ")") {
                    types_.insert(std::string(t[k + 2].s));
                    break;
                }
            if (e > i + 2 && f.id(e - 1) && fn_type(f, i + 1, e - 1)) types_.insert(std::string(t[e - 1].s));
        } else if (f.struct_body(i) && !f.tag_name(i).empty() && f.match[i] != none) {
            // Each member statement: a function pointer, a member function
            // (its own '(' first), or any other data member, which makes it
            // no table.
            static const std::set<std::string_view> skip = {"using", "typedef", "friend", "static_assert", "template",
                                                             "enum", "struct", "class", "union", "static"};
            bool any = false, all = true;
            for (size_t s = i + 1; s < f.match[i] && all;) {
                if (f.id(s) && f.is(s + 1, ":")) {  // an access label
                    s += 2;
                    continue;
                }
                size_t e = s, paren = none, next = none;
                while (e < f.match[i] && t[e].s != ";" && next == none) {
                    if (t[e].s == "(" && paren == none) paren = e;
                    if (t[e].s == "{" && paren != none) next = f.match[e];  // a member function's body ends it
                    else e = f.match[e] != none && f.match[e] > e ? f.match[e] + 1 : e + 1;
                }
                const bool ptr = paren != none && f.is(paren + 1, "*") && f.is(f.match[paren] + 1, "(");
                if (e > s && !skip.count(t[s].s)) {
                    if (ptr || (paren == none && fn_type(f, s, e))) any = true;
                    else if (paren == none) all = false;
                }
                s = (next != none ? next : e) + 1;
            }
            if (any && all) {
                types_.insert(f.tag_name(i));
                if (!f.type_name(i).empty()) types_.insert(f.type_name(i));
            }
        }
    }
}

// The first token of the declaration that holds token i.
size_t decl_start(const Source &f, size_t i) {
    while (i > 0) {
        std::string_view s = f.t[i - 1].s;
        if (s == ";" || s == "{" || s == "}" || s == ":") break;
        i = (s == ")" || s == "]") && f.match[i - 1] != none ? f.match[i - 1] : i - 1;
    }
    return i;
}

// The pieces of s between the separators, empty ones too.
std::vector<std::string> pieces(const std::string &s, char sep) {
    std::vector<std::string> v(1);
    for (char c : s) {
        if (c == sep) v.emplace_back();
        else v.back().push_back(c);
    }
    return v;
}

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" -"), e = s.find_last_not_of(" -");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool has_word(const Source &f, size_t from, size_t to, std::string_view word) {
    for (size_t m = from; m < to; m++)
        if (f.t[m].s == word) return true;
    return false;
}

// At namespace scope, outside an unnamed namespace.
bool outside(const Source &f, size_t i) {
    bool unnamed = false;
    return f.at_namespace(i, &unnamed) && !unnamed;
}

// A function whose name says it installs and that takes a function:
// "void dg_set_hooks(const dg_hooks_t *h);", "void x_install(fn_t f) {".
void HookCheck::function_site(const Source &f, size_t i, std::vector<Site> &out) const {
    const auto &t = f.t;
    if (!f.id(i) || is_keyword(t[i].s) || !f.is(i + 1, "(") || !hook_name(t[i].s) || i == 0) return;
    const std::string_view prev = t[i - 1].s;
    const bool typed = (f.id(i - 1) && (!is_keyword(prev) || prev == "const")) || prev == "*" || prev == "&" || prev == ">";
    const size_t close = f.match[i + 1];
    if (!typed || close == none || close + 1 >= t.size() || !outside(f, i)) return;
    const std::string_view after = t[close + 1].s;
    if (after != ";" && after != "{") return;
    const size_t start = decl_start(f, i);
    for (std::string_view w : {"static", "typedef", "using", "friend"})
        if (has_word(f, start, i, w)) return;
    if (fn_type(f, i + 2, close)) out.push_back({std::string(t[i].s), f.rel, t[i].line, after == "{"});
}

// An extern variable of a function type, not const: "extern fn_t g_x;",
// "extern int (*g_y)(int);".
void HookCheck::variable_site(const Source &f, size_t i, std::vector<Site> &out) const {
    const auto &t = f.t;
    if (t[i].s != "extern" || (i + 1 < t.size() && t[i + 1].kind == STR) || !outside(f, i)) return;
    size_t e = statement_end(f, i, t.size());  // the declarator's end: its ';' or its '='
    if (e >= t.size()) return;
    for (size_t k = i + 1; k < e; k++)
        if (t[k].s == "=") e = k;
    size_t name = e - 1, star = none;
    for (size_t k = i + 1; k + 2 < e && name == e - 1; k++)
        if (t[k].s == "(" && t[k + 1].s == "*" && f.id(k + 2)) name = k + 2;
    for (size_t k = i + 1; k < name; k++)
        if (t[k].s == "*") star = k;
    if (!f.id(name) || !fn_type(f, i + 1, e)) return;
    if (has_word(f, star == none ? i : star, name, "const")) return;  // the pointer itself is const
    out.push_back({std::string(t[name].s), f.rel, t[name].line, false});
}

// An entry's section ("// ---- <title> ----" above it) and its comment (the
// comment lines over the entry's own code: its typedefs, its table).
Entry entry_at(const Source &h, int line) {
    Entry e{"", "", line};
    for (int k = line - 1; k >= 1 && e.section.empty(); k--) {
        const std::string l = h.line_text(k);
        if (l.rfind("// ----", 0) != 0) continue;
        const std::string title = trim(l.substr(7));
        e.section = title.rfind("Hooks the layers above install", 0) == 0 ? "above"
                    : title.rfind("Hooks inside the layer", 0) == 0     ? "inside"
                    : title.rfind("Test seams", 0) == 0                 ? "seams"
                                                                        : "?";
    }
    int k = line - 1;
    while (k >= 1 && !h.line_text(k).empty() && h.line_text(k).rfind("//", 0) != 0) k--;
    for (; k >= 1 && h.line_text(k).rfind("//", 0) == 0 && h.line_text(k).rfind("// ----", 0) != 0; k--)
        e.comment = h.line_text(k) + "\n" + e.comment;
    return e;
}

void HookCheck::find_sites() {
    sites_.assign(layers_.size(), {});
    entries_.assign(layers_.size(), {});
    for (size_t l = 0; l < layers_.size(); l++)
        for (const Source &f : files_[l]) {
            std::vector<Site> found;
            for (size_t i = 0; i + 1 < f.size(); i++) {
                function_site(f, i, found);
                variable_site(f, i, found);
            }
            for (Site &s : found) {
                if (f.rel != header(l)) sites_[l].push_back(std::move(s));
                else if (!entries_[l].count(s.name)) entries_[l][s.name] = entry_at(f, s.line);
            }
        }
}

const Source &file_of(const std::vector<Source> &files, const std::string &rel) {
    for (const Source &f : files)
        if (f.rel == rel) return f;
    return files.front();
}

void HookCheck::judge_sites() {
    for (size_t l = 0; l < layers_.size(); l++)
        for (const Site &s : sites_[l]) {
            const std::string at = file_of(files_[l], s.rel).where(s.line) + "\n      the hook " + s.name + " of " + layers_[l];
            if (!s.def)
                bad += at + " is declared outside " + header(l) + ": declare it there only (and include that header where it is used)\n";
            else if (!entries_[l].count(s.name))
                bad += at + " is not declared in " + header(l) + ": declare it there, with who installs it and its default\n";
        }
}

void HookCheck::judge_entries() {
    for (size_t l = 0; l < layers_.size(); l++)
        for (const auto &[name, e] : entries_[l]) {
            const std::string at = "  " + header(l) + ":" + std::to_string(e.line) + ": " + name;
            if (e.section.empty() || e.section == "?")
                bad += at + "\n      the hook sits under no section of the header (\"// ---- Hooks the layers above install "
                            "----\", \"Hooks inside the layer\", \"Test seams\")\n";
            if (e.comment.find("Default") == std::string::npos)
                bad += at + "\n      the comment before the hook does not say its default (\"Default: ...\")\n";
            if (e.section != "seams" && e.comment.find("Installed by") == std::string::npos)
                bad += at + "\n      the comment before the hook does not say who installs it (\"Installed by: ...\"; a "
                            "test seam goes under \"Test seams\")\n";
        }
}

// The Hooks table of the document: a row per layer, the names in backticks
// of its three columns; each against the headers, either way.
void HookCheck::judge_table(const std::string &doc, const std::string &docrel) {
    static const char *columns[] = {"above", "inside", "seams"};
    std::map<std::string, std::map<std::string, std::string>> in_doc;  // layer -> name -> column
    bool in = false;
    for (const auto &line : split(doc, '\n')) {
        if (line.rfind("## ", 0) == 0) in = line.rfind("## Hooks", 0) == 0;
        if (!in || line.empty() || line[0] != '|') continue;
        const std::vector<std::string> cells = pieces(line, '|');  // "", layer, three columns, ...
        if (cells.size() < 5) continue;
        for (int c = 0; c < 3; c++) {
            const std::vector<std::string> quoted = pieces(cells[c + 2], '`');
            for (size_t q = 1; q + 1 < quoted.size(); q += 2) in_doc[trim(cells[1])][quoted[q]] = columns[c];
        }
    }
    for (size_t l = 0; l < layers_.size(); l++) {
        auto &row = in_doc[layers_[l]];
        for (const auto &[name, e] : entries_[l]) {
            auto it = row.find(name);
            if (it == row.end())
                bad += "  " + name + ": in " + header(l) + ", not in the Hooks table of " + docrel + " (row " + layers_[l] + ")\n";
            else if (it->second != e.section && e.section != "" && e.section != "?")
                bad += "  " + name + ": in the section \"" + e.section + "\" of " + header(l) + ", in the column \"" +
                       it->second + "\" of the Hooks table of " + docrel + "\n";
        }
        for (const auto &[name, col] : row)
            if (!entries_[l].count(name))
                bad += "  " + name + ": in the Hooks table of " + docrel + " (row " + layers_[l] + "), not a hook of " +
                       header(l) + "\n";
    }
}

}  // namespace

int check_hooks(const Tree &tree, const Options &o) {
    std::string doc;
    if (!read_file(o.doc, doc)) {
        std::fprintf(stderr, "srccheck: cannot read %s\n", o.doc.c_str());
        return 2;
    }
    HookCheck chk(o.layers);
    chk.load_layers(tree);
    chk.find_sites();
    chk.judge_sites();
    chk.judge_entries();
    chk.judge_table(doc, tree.rel(o.doc));
    if (chk.bad.empty()) return 0;
    std::fprintf(stderr,
                 "A hook (a function or variable through which a function is handed in) must be declared "
                 "in its layer's hooks header only, say who installs it and its default, and be in the "
                 "Hooks table of docs/architecture.md:\n%s",
                 chk.bad.c_str());
    return 1;
}

}  // namespace sc
