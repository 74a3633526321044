// excodes: one table of result codes. The suite's result codes are the EX_
// constants of one table (the first --table, platform/excodes.h). In every
// folder of --dirs no other file defines an EX_ name (a macro, a name given
// a value or a body, a name declared after a type word, an enumerator, a
// name pasted by the preprocessor). In the product folders (--strict) no
// file but a table spells a code another way: no constant (constexpr,
// const, enumerator, macro) whose value is a code of the table or one of its
// names (an alias), and no bare negative literal of a code where a value
// stands (`return -3;`, `rc = -23`, `keep(-2)`, `{T::all, ..., -2, ...}`,
// `rc == -255`). -1 is left: it is also the system's failure and the "none"
// of an index. A line whose comment says "not a result code" (a count, a
// tag, an outcome of a function's own) is passed. Further tables (--table
// FILE=DIR) hold codes of their own folder: the values of their constants,
// refused as bare literals in that folder.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "checks.h"

namespace sc {

namespace {

struct CodeTable {
    std::string rel;                    // the table's file
    std::string dir;                    // the folder its codes hold in; "" for every strict folder
    std::map<long, std::string> codes;  // value -> name
};

// The suite's table: NAME = <literal> or NAME = -<literal>, the EX_ names
// below -1.
void read_suite(const std::vector<Tok> &t, CodeTable &tab) {
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (t[i].kind != ID || t[i + 1].s != "=" || t[i].s.rfind("EX_", 0) != 0) continue;
        const bool neg = t[i + 2].s == "-";
        const size_t v = i + 2 + (neg ? 1 : 0);
        if (v >= t.size() || !is_int_literal(t[v].s)) continue;
        const long n = int_value(t[v].s) * (neg ? -1 : 1);
        if (n < -1) tab.codes.emplace(n, std::string(t[i].s));
    }
}

// A further table: sums of literals, names it defined before and exit
// statuses of the suite's codes (a call of one EX_ name, `f(EX_X)`, stands
// for the code's low eight bits): NAME = BASE + f(EX_X).
class SumReader {
  public:
    SumReader(const std::vector<Tok> &t, const CodeTable &suite) : t_(t) {
        for (const auto &[v, name] : suite.codes) ex_.emplace(name, v);
    }
    void read(CodeTable &tab) {
        for (size_t i = 0; i + 2 < t_.size(); i++) {
            if (t_[i].kind != ID || t_[i + 1].s != "=") continue;
            long sum;
            if (!sum_at(i + 2, &sum)) continue;
            named_[std::string(t_[i].s)] = sum;
            if (sum != 0) tab.codes.emplace(sum, std::string(t_[i].s));  // a table's "no error" is 0
        }
    }

  private:
    // The sum that starts at k, up to the end of the enumerator or constant.
    bool sum_at(size_t k, long *sum) {
        *sum = 0;
        for (;;) {
            long term;
            if (!term_at(k, &term)) return false;
            *sum += term;
            if (k < t_.size() && t_[k].s == "+") {
                k++;
                continue;
            }
            return k < t_.size() && (t_[k].s == "," || t_[k].s == ";" || t_[k].s == "}");
        }
    }
    bool term_at(size_t &k, long *term) {
        const size_t n = t_.size();
        if (k < n && is_int_literal(t_[k].s)) {
            *term = int_value(t_[k++].s);
            return true;
        }
        if (k < n && t_[k].kind == ID && named_.count(std::string(t_[k].s))) {
            *term = named_[std::string(t_[k++].s)];
            return true;
        }
        if (k + 3 < n && t_[k].kind == ID && t_[k + 1].s == "(" && ex_.count(std::string(t_[k + 2].s)) &&
            t_[k + 3].s == ")") {
            *term = ex_[std::string(t_[k + 2].s)] & 0xff;
            k += 4;
            return true;
        }
        return false;
    }

    const std::vector<Tok> &t_;
    std::map<std::string, long> named_;  // this table's names so far
    std::map<std::string, long> ex_;     // the suite's names
};

// One file's findings.
class CodeScan {
  public:
    CodeScan(const Source &f, const std::vector<CodeTable> &tabs, bool strict, std::string &bad)
        : f_(f), t_(f.t), tabs_(tabs), strict_(strict), bad_(bad) {
        for (size_t k = 1; k < tabs.size(); k++) own_ = own_ || (!tabs[k].dir.empty() && under(f.rel, tabs[k].dir));
    }
    void run() {
        for (size_t i = 0; i < t_.size(); i++) {
            if (t_[i].kind == ID && t_[i].s.rfind("EX_", 0) == 0) {
                if (defines(i))
                    report(t_[i].line, std::string(t_[i].s) + " is defined outside " + tabs_[0].rel +
                                           ": every code has its one name there (include it and use that name)");
                continue;
            }
            if (!strict_) continue;
            if (alias(i)) continue;
            bare(i);
            if (own_) own_code(i);
        }
    }

  private:
    bool in_enum(size_t i) const {
        size_t o = f_.brace_of(i);
        return o != none && f_.body[o] == B_ENUM;
    }
    bool after_define(size_t i) const { return i >= 2 && t_[i - 1].s == "define" && t_[i - 2].s == "#"; }
    bool escaped(int line) const {
        std::string l = f_.line_text(line);
        size_t at = l.find("//");
        return at != std::string::npos && l.find("not a result code", at) != std::string::npos;
    }
    void report(int line, const std::string &why) {
        if (!lines_.insert(line).second) return;
        bad_ += f_.where(line) + "\n      " + why + "\n";
    }
    // The code a literal at i (after a unary minus at i - 1) stands for, in this file.
    const std::string *code_at(size_t i, bool negative) const {
        if (i >= t_.size() || t_[i].kind != NUM || !is_int_literal(t_[i].s)) return nullptr;
        const long v = int_value(t_[i].s) * (negative ? -1 : 1);
        for (const auto &tab : tabs_) {
            if (!tab.dir.empty() && !under(f_.rel, tab.dir)) continue;
            auto it = tab.codes.find(v);
            if (it != tab.codes.end()) return &it->second;
        }
        return nullptr;
    }
    bool defines(size_t i) const;
    bool alias(size_t i);
    void bare(size_t i);
    void own_code(size_t i);

    const Source &f_;
    const std::vector<Tok> &t_;
    const std::vector<CodeTable> &tabs_;
    const bool strict_;
    bool own_ = false;  // the file is in the folder of a further table
    std::string &bad_;
    std::set<int> lines_;
};

const std::set<std::string_view> &type_words() {
    static const std::set<std::string_view> w = {
        "int", "long", "short", "char", "bool", "auto", "unsigned", "signed", "size_t", "ssize_t", "int8_t",
        "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "const", "constexpr",
        "static", "inline", "enum", "class", "struct", "union", "using", "typedef", "namespace"};
    return w;
}
const std::set<std::string_view> &value_ends() {
    static const std::set<std::string_view> w = {";", ",", ")", "}", ":", "?", "]", "&&", "||", "==", "!="};
    return w;
}
const std::set<std::string_view> &arith() {
    static const std::set<std::string_view> w = {"*", "/", "%", "+", "-", "<<", ">>", "&", "|", "^", "~", "!"};
    return w;
}

// An EX_ name at i defined here: a macro, a name given a value or a body, a
// name after a type word, an enumerator, a name pasted by the preprocessor.
bool CodeScan::defines(size_t i) const {
    const size_t n = t_.size();
    size_t b = i;
    while (b > 0 && (t_[b - 1].s == "*" || t_[b - 1].s == "&")) b--;
    return after_define(i) || (i + 1 < n && (t_[i + 1].s == "=" || t_[i + 1].s == "{" || t_[i + 1].s == "#")) ||
           (i > 0 && t_[i - 1].s == "#") || (b > 0 && type_words().count(t_[b - 1].s)) ||
           (in_enum(i) && i > 0 && (t_[i - 1].s == "{" || t_[i - 1].s == ","));
}

// A constant that names a code: constexpr/const NAME = v, an enumerator
// NAME = v, #define NAME v; v a code or an EX_ name.
bool CodeScan::alias(size_t i) {
    const size_t n = t_.size();
    if (t_[i].kind != ID || i + 2 >= n || !(t_[i + 1].s == "=" || t_[i + 1].s == "{" || after_define(i))) return false;
    size_t v = t_[i + 1].s == "=" || t_[i + 1].s == "{" ? i + 2 : i + 1;
    while (v < n && t_[v].s == "(") v++;
    const bool neg = v < n && t_[v].s == "-";
    const std::string *code = neg ? code_at(v + 1, true) : code_at(v, false);
    const std::string named = code ? *code : v < n && t_[v].s.rfind("EX_", 0) == 0 ? std::string(t_[v].s) : "";
    bool constant = in_enum(i) || after_define(i);
    for (size_t k = i; !constant && k-- > 0;) {
        std::string_view w = t_[k].s;
        if (w == ";" || w == "{" || w == "}" || w == "(" || w == ")") break;
        if (w == "constexpr" || w == "const" || w == "constinit") constant = true;
    }
    if (!constant || named.empty() || escaped(t_[i].line)) return false;
    report(t_[i].line, std::string(t_[i].s) + " stands for " + named + ": use the table's name");
    return true;
}

// A bare code: a unary minus and a literal that is a whole value.
void CodeScan::bare(size_t i) {
    const size_t n = t_.size();
    if (t_[i].s != "-" || i + 1 >= n) return;
    const std::string *code = code_at(i + 1, true);
    if (!code) return;
    const std::string_view prev = i > 0 ? t_[i - 1].s : ";";
    const bool unary = i == 0 || (t_[i - 1].kind == PUNCT && prev != ")" && prev != "]") || prev == "return" ||
                       prev == "case" || prev == "co_return";
    if (!unary || arith().count(prev)) return;
    if (i + 2 < n && !value_ends().count(t_[i + 2].s)) return;
    if (escaped(t_[i].line)) return;
    report(t_[i].line, "-" + std::string(t_[i + 1].s) + " is " + *code + ": write the table's name");
}

// In the folder of a further table, its codes are positive: a literal that
// is a whole value.
void CodeScan::own_code(size_t i) {
    if (t_[i].kind != NUM || i == 0 || t_[i - 1].s == "-") return;
    const std::string *code = code_at(i, false);
    if (!code) return;
    const std::string_view prev = t_[i - 1].s;
    const bool whole = (t_[i - 1].kind == PUNCT && !arith().count(prev) && prev != ")" && prev != "]" && prev != "[") ||
                       prev == "return" || prev == "case";
    if (!whole || (i + 1 < t_.size() && !value_ends().count(t_[i + 1].s)) || escaped(t_[i].line)) return;
    report(t_[i].line, std::string(t_[i].s) + " is " + *code + ": write the table's name");
}

}  // namespace

int check_excodes(const Tree &tree, const Options &o) {
    std::vector<CodeTable> tabs;
    for (const auto &arg : o.tables) {
        CodeTable tab;
        const size_t eq = arg.find('=');
        tab.rel = fold(arg.substr(0, eq));
        if (eq != std::string::npos) tab.dir = fold(arg.substr(eq + 1));
        Source s;
        if (!load(tree, tab.rel, s, true)) {
            std::fprintf(stderr, "srccheck: cannot read the table of result codes %s\n", tab.rel.c_str());
            return 2;
        }
        if (tabs.empty()) read_suite(s.t, tab);
        else SumReader(s.t, tabs[0]).read(tab);
        tabs.push_back(std::move(tab));
    }
    if (tabs.empty() || tabs[0].codes.empty()) {
        std::fprintf(stderr, "srccheck: no result codes in the table\n");
        return 2;
    }
    std::string bad;
    for (const auto &d : o.dirs)
        for (const auto &rel : tree.files(d, true)) {
            const bool is_table = std::any_of(tabs.begin(), tabs.end(), [&](const CodeTable &t) { return t.rel == rel; });
            Source f;
            if (rel == tabs[0].rel || !load(tree, rel, f, false)) continue;
            const bool strict = !is_table && std::any_of(o.strict.begin(), o.strict.end(),
                                                         [&](const std::string &s) { return under(rel, s); });
            if (!strict && f.src.find("EX_") == std::string::npos) continue;
            tokenize(f);
            CodeScan(f, tabs, strict, bad).run();
        }
    if (bad.empty()) return 0;
    std::fprintf(stderr,
                 "A result code outside its table (every code has one name, in %s or the table of its "
                 "folder; a number that is no result code says so: \"// not a result code: ...\"):\n%s",
                 tabs[0].rel.c_str(), bad.c_str());
    return 1;
}

}  // namespace sc
