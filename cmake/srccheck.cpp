// klivm_srccheck: the structure checks that read the sources (docs/architecture.md, "Checks").
//
//   klivm_srccheck layers  --top DIR --layers platform:access:... [--side DIR=LAYER]... [--prog DIR=USES]...
//                          --stamp FILE
//   klivm_srccheck offsets --top DIR --dirs lib:sim:... --codecs FILE --doc FILE --stamp FILE
//   klivm_srccheck hooks   --top DIR --layers platform:access:... --doc FILE --stamp FILE
//   klivm_srccheck excodes --top DIR --dirs lib:...:tests --strict lib:sim:... --table FILE[=DIR]... --stamp FILE
//
// layers: every file under lib/<layer>/ (at any depth), and under each side
// library's folder, includes only headers of its own layer or of a layer
// below it, and declares no weak symbol. An include is read as the compiler
// reads it: comments out, lines continued over a backslash-newline joined,
// the path resolved against the including file's folder and the include
// roots, "." and ".." folded. An include through a macro is refused (its
// target cannot be seen without preprocessing). A program folder (--prog
// DIR=PATH,...) includes its own files and the files or folders it names.
//
// offsets: what the types cannot see (a block that a record keeps is a
// wire_block, platform/wireblock.h, which does not index): no file outside
// the codecs (the list in --codecs; a header stands for its .cpp) reaches a
// wire block's bytes (wire_bytes) or spells a byte position: a literal index
// or a literal offset into a byte buffer (19 + p, p += 19, v.at(19) too; a
// variable or a parameter declared uint8_t, unsigned char, std::byte, an
// alias of one or a container or an array reference of them, an auto name
// bound to one, a char buffer or string that holds bytes, a byte pointer of
// a record, and in sim/ a byte array of a record; seen through the
// declaration in scope, members by their name), a byte-order helper of
// platform/byteorder.h at a literal offset (with bo:: or without), or a
// literal offset or index behind a cast to a byte or char pointer. The
// Codecs table of --doc must name the same files as the list.
//
// hooks: every hook of a layer (see "hooks" below for what one is) is
// declared in lib/<layer>/hooks.h of the layer that defines it and nowhere
// else, under a section of that header, with a comment that says its default
// and (outside the test seams) who installs it; the Hooks table of --doc
// names the same hooks in the same rows and columns.
//
// excodes: one table of result codes (see "result codes" below).
//
// Each prints every finding as "<file>:<line>: <text>" and exit 1; on success
// they write the stamp. The whole tree takes a few tens of milliseconds, so
// each runs whole whenever one of its files changed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- source text ---------------------------------------------------------------------------

bool read_file(const fs::path &p, std::string &out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at <= s.size()) {
        size_t e = s.find(sep, at);
        if (e == std::string::npos) e = s.size();
        if (e > at) v.push_back(s.substr(at, e - at));
        at = e + 1;
    }
    return v;
}

// The text as the compiler's first phases see it: backslash-newlines
// joined, comments replaced by one blank. line[i] is the source line of
// text[i]. With blank_strings, the insides of string and character literals
// are dropped (the quotes stay), so that no text in them reads as code.
struct Clean {
    std::string text;
    std::vector<int> line;
};

Clean clean(const std::string &src, bool blank_strings) {
    // Phase 2: splice.
    std::string s;
    std::vector<int> ln;
    s.reserve(src.size());
    ln.reserve(src.size());
    int no = 1;
    for (size_t i = 0; i < src.size(); i++) {
        if (src[i] == '\\') {
            size_t j = i + 1;
            if (j < src.size() && src[j] == '\r') j++;
            if (j < src.size() && src[j] == '\n') {
                no++;
                i = j;
                continue;
            }
        }
        s += src[i];
        ln.push_back(no);
        if (src[i] == '\n') no++;
    }
    // Phase 3: comments and literals.
    Clean c;
    c.text.reserve(s.size());
    c.line.reserve(s.size());
    auto put = [&](char ch, size_t at) {
        c.text += ch;
        c.line.push_back(ln[at]);
    };
    auto ident = [](char ch) { return std::isalnum((unsigned char)ch) || ch == '_'; };
    for (size_t i = 0; i < s.size();) {
        char ch = s[i];
        if (ch == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') i++;
            put(' ', i ? i - 1 : 0);
            continue;
        }
        if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            e = e == std::string::npos ? s.size() : e + 2;
            put(' ', i);
            for (size_t k = i; k < e; k++)
                if (s[k] == '\n') put('\n', k);
            i = e;
            continue;
        }
        // Raw string literal: R"delim( ... )delim", with an optional prefix.
        if (ch == '"' && i > 0 && s[i - 1] == 'R' && (i < 2 || !ident(s[i - 2]) || s[i - 2] == 'u' ||
                                                     s[i - 2] == 'U' || s[i - 2] == 'L' || s[i - 2] == '8')) {
            size_t open = s.find('(', i + 1);
            if (open != std::string::npos) {
                std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                size_t e = s.find(close, open + 1);
                e = e == std::string::npos ? s.size() : e + close.size();
                put('"', i);
                for (size_t k = i + 1; k < e; k++)
                    if (!blank_strings || s[k] == '\n') put(blank_strings ? '\n' : s[k], k);
                if (blank_strings) put('"', e - 1);
                i = e;
                continue;
            }
        }
        if (ch == '"' || (ch == '\'' && !(i > 0 && std::isxdigit((unsigned char)s[i - 1]) &&
                                          i + 1 < s.size() && std::isxdigit((unsigned char)s[i + 1])))) {
            // A literal up to its closing quote (a digit separator 1'000 is not one).
            size_t k = i + 1;
            while (k < s.size() && s[k] != ch && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
            if (k > s.size()) k = s.size();
            put(ch, i);
            if (!blank_strings)
                for (size_t m = i + 1; m < k; m++) put(s[m], m);
            if (k < s.size() && s[k] == ch) put(ch, k), k++;
            i = k;
            continue;
        }
        put(ch, i);
        i++;
    }
    return c;
}

// The source line of a line number, for the report.
std::string source_line(const std::string &src, int no) {
    size_t at = 0;
    for (int n = 1; n < no && at != std::string::npos; n++) {
        at = src.find('\n', at);
        if (at != std::string::npos) at++;
    }
    if (at == std::string::npos) return "";
    size_t e = src.find('\n', at);
    std::string l = src.substr(at, e == std::string::npos ? std::string::npos : e - at);
    size_t b = l.find_first_not_of(" \t");
    size_t z = l.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : l.substr(b, z - b + 1);
}

// The files of a folder, at any depth, sorted (the report reads the same
// from run to run).
std::vector<fs::path> tree_files(const fs::path &dir, bool sources_only) {
    std::vector<fs::path> v;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return v;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        if (sources_only && ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".cc" && ext != ".inc")
            continue;
        v.push_back(it->path());
    }
    std::sort(v.begin(), v.end());
    return v;
}

// "a/./b/../c" -> "a/c"; leading ".." kept (a path that climbs out).
std::string fold(const std::string &path) {
    std::vector<std::string> out;
    bool abs = !path.empty() && path[0] == '/';
    for (const auto &part : split(path, '/')) {
        if (part == ".") continue;
        if (part == ".." && !out.empty() && out.back() != "..") {
            out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    std::string r = abs ? "/" : "";
    for (size_t i = 0; i < out.size(); i++) r += (i ? "/" : "") + out[i];
    return r;
}

std::string rel_of(const fs::path &top, const fs::path &p) {
    return p.is_relative() ? p.generic_string() : p.lexically_relative(top).generic_string();
}

void write_stamp(const std::string &stamp) {
    std::ofstream(stamp, std::ios::trunc);
}

// ---- layers --------------------------------------------------------------------------------

struct Unit {
    std::string dir;               // relative to the top: "lib/access", "tools/inqarr"
    int rank;                      // its place among the layers; -1 a program folder
    std::vector<std::string> roots;  // include roots besides the file's folder, relative to the top
    std::vector<std::string> allowed;  // a program folder: the files and folders it may include besides its own
};

int layers_main(const std::string &top, const std::vector<std::string> &layers,
                const std::vector<std::pair<std::string, std::string>> &sides,
                const std::vector<std::pair<std::string, std::string>> &progs, const std::string &stamp) {
    std::vector<Unit> units;
    for (size_t i = 0; i < layers.size(); i++) units.push_back({"lib/" + layers[i], (int)i, {"lib"}, {}});
    for (const auto &[dir, below] : sides) {
        auto at = std::find(layers.begin(), layers.end(), below);
        if (at == layers.end()) {
            std::fprintf(stderr, "srccheck: side library %s sits on %s, which is not a layer\n", dir.c_str(),
                         below.c_str());
            return 2;
        }
        units.push_back({dir, (int)(at - layers.begin()), {"lib", dir}, {}});
    }
    // The program folders: their own files and what each may use (--prog
    // DIR=PATH,PATH...: files or folders relative to the top).
    for (const auto &[dir, uses] : progs) units.push_back({dir, -1, {"lib", dir, "."}, split(uses, ',')});
    std::set<std::string> tree_dirs;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(top, ec))
        if (e.is_directory() && e.path().filename().string()[0] != '.') tree_dirs.insert(e.path().filename());

    // Where a path relative to the top lands: the rank of its layer or side
    // library, or -1 (outside every unit, or outside the tree).
    auto rank_of = [&](const std::string &rel, const Unit &self) -> int {
        if (rel.rfind(self.dir + "/", 0) == 0) return self.rank;
        for (size_t i = 0; i < layers.size(); i++)
            if (rel.rfind("lib/" + layers[i] + "/", 0) == 0) return (int)i;
        return -1;
    };
    auto exists = [&](const std::string &rel) {
        std::error_code e2;
        return rel.rfind("../", 0) != 0 && fs::is_regular_file(fs::path(top) / rel, e2);
    };

    std::string bad;
    for (const auto &u : units) {
        for (const auto &f : tree_files(fs::path(top) / u.dir, false)) {
            std::string src;
            if (!read_file(f, src)) continue;
            std::string rel = rel_of(top, f);
            std::string here = fs::path(rel).parent_path().generic_string();
            Clean c = clean(src, false);
            const std::string &t = c.text;
            auto report = [&](size_t at, const std::string &why) {
                int no = c.line[std::min(at, c.line.size() - 1)];
                bad += "  " + rel + ":" + std::to_string(no) + ": " + source_line(src, no);
                if (!why.empty()) bad += "  (" + why + ")";
                bad += "\n";
            };
            // Directives: '#' (or "%:") first on a line.
            for (size_t at = 0; at < t.size();) {
                size_t e = t.find('\n', at);
                if (e == std::string::npos) e = t.size();
                std::string_view l(t.data() + at, e - at);
                size_t k = l.find_first_not_of(" \t");
                bool hash = k != std::string_view::npos &&
                            (l[k] == '#' || (l.substr(k, 2) == "%:"));
                if (hash) {
                    k += l[k] == '#' ? 1 : 2;
                    k = l.find_first_not_of(" \t", k);
                    size_t w = k;
                    while (w < l.size() && (std::isalnum((unsigned char)l[w]) || l[w] == '_')) w++;
                    std::string_view name = k == std::string_view::npos ? "" : l.substr(k, w - k);
                    if (name == "include" || name == "include_next" || name == "import") {
                        size_t o = l.find_first_not_of(" \t", w);
                        char open = o == std::string_view::npos ? 0 : l[o];
                        char close = open == '"' ? '"' : open == '<' ? '>' : 0;
                        size_t z = close ? l.find(close, o + 1) : std::string_view::npos;
                        if (!close || z == std::string_view::npos) {
                            report(at, "an include through a macro: write the header's path");
                        } else {
                            std::string path(l.substr(o + 1, z - o - 1));
                            // Candidates in the compiler's order: the file's
                            // folder (quoted form only), then the roots.
                            std::vector<std::string> cand;
                            if (open == '"') cand.push_back(fold(here + "/" + path));
                            for (const auto &r : u.roots) cand.push_back(fold(r + "/" + path));
                            std::string hit;
                            for (const auto &cnd : cand)
                                if (exists(cnd)) {
                                    hit = cnd;
                                    break;
                                }
                            std::string first = split(fold(path), '/').empty() ? "" : split(fold(path), '/')[0];
                            bool ours = path.find("..") != std::string::npos ||
                                        path.find("./") != std::string::npos || tree_dirs.count(first) ||
                                        std::find(layers.begin(), layers.end(), first) != layers.end();
                            if (hit.empty() && ours) {
                                // Found nowhere: a path that names a folder of
                                // the tree (or climbs) is taken as written; any
                                // other is a system header.
                                hit = first == ".." || path.rfind("./", 0) == 0 ? cand.front()
                                                                                : fold("lib/" + path);
                            }
                            if (!hit.empty() && u.rank < 0) {
                                bool ok = hit.rfind(u.dir + "/", 0) == 0;
                                for (const auto &a : u.allowed) ok = ok || hit == a || hit.rfind(a + "/", 0) == 0;
                                std::string uses;
                                for (const auto &a : u.allowed) uses += (uses.empty() ? "" : ", ") + a;
                                if (!ok)
                                    report(at, hit + " is not for " + u.dir + " (its own files and " + uses + ")");
                            } else if (!hit.empty()) {
                                int r = rank_of(hit, u);
                                if (r < 0)
                                    report(at, hit + " is in no layer");
                                else if (r > u.rank)
                                    report(at, hit + ": " + layers[r] + " is above " + layers[u.rank]);
                            }
                        }
                    }
                }
                at = e + 1;
            }
            // Weak symbols, in any spelling: the attribute, the pragma (also
            // through _Pragma) and the assembler directives.
            for (size_t at = u.rank < 0 ? std::string::npos : t.find("weak"); at != std::string::npos; at = t.find("weak", at + 4)) {
                auto idch = [&](size_t i) { return std::isalnum((unsigned char)t[i]) || t[i] == '_'; };
                size_t b = at, e = at + 4;
                while (b > 0 && t[b - 1] == '_') b--;
                if (e + 3 <= t.size() && t.compare(e, 3, "ref") == 0) e += 3;
                while (e < t.size() && t[e] == '_') e++;
                if ((b > 0 && idch(b - 1)) || (e < t.size() && idch(e))) continue;
                report(at, "a weak symbol: use a hook");
            }
        }
    }
    if (!bad.empty()) {
        std::fprintf(stderr,
                     "A layer includes a header of a layer above it or of a folder that is not a layer, "
                     "or declares a weak symbol, or a program folder includes what it does not use (see "
                     "docs/architecture.md):\n%s",
                     bad.c_str());
        return 1;
    }
    write_stamp(stamp);
    return 0;
}

// ---- offsets -------------------------------------------------------------------------------

enum Kind { ID, NUM, PUNCT, STR };
struct Tok {
    Kind kind;
    std::string_view s;
    int line;
};

std::vector<Tok> lex(const Clean &c) {
    std::vector<Tok> v;
    const std::string &t = c.text;
    size_t i = 0;
    auto idch = [](char ch) { return std::isalnum((unsigned char)ch) || ch == '_'; };
    while (i < t.size()) {
        char ch = t[i];
        if (std::isspace((unsigned char)ch)) {
            i++;
            continue;
        }
        size_t b = i;
        Kind k;
        if (std::isalpha((unsigned char)ch) || ch == '_') {
            while (i < t.size() && idch(t[i])) i++;
            k = ID;
        } else if (std::isdigit((unsigned char)ch) || (ch == '.' && i + 1 < t.size() && std::isdigit((unsigned char)t[i + 1]))) {
            while (i < t.size() && (idch(t[i]) || t[i] == '.' || t[i] == '\'' ||
                                    ((t[i] == '+' || t[i] == '-') && std::strchr("eEpP", t[i - 1]) &&
                                     !(t[b] == '0' && b + 1 < t.size() && (t[b + 1] == 'x' || t[b + 1] == 'X') &&
                                       (t[i - 1] == 'e' || t[i - 1] == 'E')))))
                i++;
            k = NUM;
        } else if (ch == '"' || ch == '\'') {
            size_t e = t.find(ch, i + 1);
            i = e == std::string::npos ? t.size() : e + 1;
            k = STR;
        } else {
            static const char two[] = "->::++--+=-=*=/=%=&=|=^=&&||==!=<=<<.*";
            i++;
            if (i < t.size())
                for (size_t p = 0; p + 1 < sizeof two; p += 2)
                    if (two[p] == ch && two[p + 1] == t[i]) {
                        i++;
                        break;
                    }
            k = PUNCT;
        }
        v.push_back({k, std::string_view(t.data() + b, i - b), c.line[b]});
    }
    return v;
}

bool is_int_literal(std::string_view s) {
    if (s.empty() || !std::isdigit((unsigned char)s[0])) return false;
    for (char ch : s)
        if (ch == '.') return false;
    if (s.size() > 1 && (s[1] == 'x' || s[1] == 'X')) return true;
    for (char ch : s)
        if (ch == 'e' || ch == 'E') return false;
    return true;
}

const std::unordered_set<std::string_view> &keywords() {
    static const std::unordered_set<std::string_view> k = {
        "return", "case", "goto", "else", "new", "delete", "throw", "sizeof", "typedef", "using", "namespace",
        "if", "while", "for", "switch", "do", "break", "continue", "default", "operator", "template",
        "typename", "class", "struct", "union", "enum", "public", "private", "protected", "co_return",
        "co_await", "co_yield", "alignof", "decltype", "noexcept", "static_assert", "true", "false", "nullptr",
        "this", "const", "volatile", "static", "extern", "inline", "constexpr", "consteval", "constinit",
        "mutable", "register", "thread_local", "virtual", "explicit", "friend", "and", "or", "not", "xor",
        "bitand", "bitor", "compl"};
    return k;
}

// A declaration of a name: a byte buffer or not, the type it names (the
// struct of a record, "" when not known), and the tokens it is seen from.
struct Decl {
    bool byte;
    size_t from, to;
    std::string type;
    bool chr = false;   // a char buffer (char array or pointer, std::string, a container of char): a
                        // block when the file fills it from bytes or reads it as bytes
    size_t init = std::string::npos;   // auto: the first token of the initializer, resolved later
};

// A member of a struct, class or union.
struct MemberInfo {
    bool byte;         // a byte buffer of a block: a byte pointer or container, or a byte array
                       // of 16 bytes or more or of a named size (a smaller one is a record's field)
    std::string type;  // the struct it holds, when it holds one
    std::string where;
};

// A name over every struct and namespace of the tree.
struct Global {
    bool byte = false, other = false;
    std::set<std::string> types;
};

struct FileScan {
    std::string rel;
    std::string src;
    Clean c;
    std::vector<Tok> t;
    std::vector<size_t> match;       // the matching bracket of each (, [, { and of each ), ], }
    std::vector<size_t> encl;        // the innermost open bracket around each token
    std::vector<std::string> body;   // for '{': the struct it opens ("" not a struct; "::" a namespace)
    std::unordered_map<std::string_view, std::vector<Decl>> decls;  // by name, in order
    std::vector<char> is_decl_name;  // the token is the name of a declaration
};

class OffsetCheck {
public:
    std::set<std::string> codecs;
    std::set<std::string> helpers;  // the byte-order helpers that take a pointer
    std::set<std::string> byte_aliases;  // names of a byte type: using u8 = uint8_t
    std::set<std::string> buf_aliases;   // names of a byte buffer type: a pointer, array or container of bytes
    std::unordered_map<std::string, std::unordered_map<std::string, MemberInfo>> structs;
    std::unordered_map<std::string, std::string> struct_file;  // where each struct is declared
    std::unordered_map<std::string, Global> globals;
    std::string bad;
    std::string codecs_file;

    void find_aliases(const FileScan &f);
    void scan_decls(FileScan &f);
    void find_fed(FileScan &f);
    void check(FileScan &f);

private:
    bool byte_type_at(const std::vector<Tok> &t, size_t i, size_t *end) const;
    bool byte_container_at(const std::vector<Tok> &t, size_t i, size_t *end) const;
    static bool char_type_at(const std::vector<Tok> &t, size_t i, size_t *end);
    bool byte_cast_before(const FileScan &f, size_t i) const;
    const Decl *in_scope(const FileScan &f, size_t i) const;
    bool resolve_byte(const FileScan &f, size_t i) const;
    std::string expr_type(const FileScan &f, size_t j, int depth = 0) const;
    bool member_byte(const FileScan &f, size_t i, std::string *of) const;
    void hit(FileScan &f, size_t i, const std::string &what);
};

// uint8_t, std::uint8_t, unsigned char, std::byte, u_char, u_int8_t, __u8
// or an alias of one (with const before or after) at t[i]; *end is the first
// token after it.
bool OffsetCheck::byte_type_at(const std::vector<Tok> &t, size_t i, size_t *end) const {
    size_t k = i;
    while (k < t.size() && (t[k].s == "const" || t[k].s == "volatile")) k++;
    bool std_ns = false;
    if (k + 2 < t.size() && t[k].s == "std" && t[k + 1].s == "::") k += 2, std_ns = true;
    if (k >= t.size()) return false;
    if (t[k].s == "uint8_t" || t[k].s == "u_char" || t[k].s == "u_int8_t" || t[k].s == "__u8" ||
        (t[k].s == "byte" && std_ns) || (t[k].kind == ID && byte_aliases.count(std::string(t[k].s)))) {
        k++;
    } else if (t[k].s == "unsigned" && k + 1 < t.size() && t[k + 1].s == "char") {
        k += 2;
    } else {
        return false;
    }
    while (k < t.size() && (t[k].s == "const" || t[k].s == "volatile")) k++;
    *end = k;
    return true;
}

// The first token after the template arguments that open at t[i] ('<'),
// npos when they do not close before a ';' or '{'.
size_t args_end(const std::vector<Tok> &t, size_t i) {
    int depth = 1;
    size_t k;
    for (k = i + 1; k < t.size() && depth > 0; k++) {
        if (t[k].s == "<") depth++;
        else if (t[k].s == ">") depth--;
        else if (t[k].s == ";" || t[k].s == "{") return std::string::npos;
    }
    return depth ? std::string::npos : k;
}

// std::array<uint8_t, N>, std::vector<uint8_t>, std::span<const uint8_t>,
// std::basic_string<uint8_t> ... at t[i]; *end after the closing '>'.
bool OffsetCheck::byte_container_at(const std::vector<Tok> &t, size_t i, size_t *end) const {
    static const std::set<std::string_view> names = {"array", "vector", "span", "basic_string",
                                                     "basic_string_view"};
    if (i + 2 >= t.size() || !names.count(t[i].s) || t[i + 1].s != "<") return false;
    size_t k;
    if (!byte_type_at(t, i + 2, &k)) return false;
    return (*end = args_end(t, i + 1)) != std::string::npos;
}

// A char buffer type at t[i]: char (or signed char: an array or a pointer of
// it holds chars), or a container of chars (std::string, std::string_view,
// std::vector<char>, std::array<char, N>). *end is the first token after it.
bool OffsetCheck::char_type_at(const std::vector<Tok> &t, size_t i, size_t *end) {
    if (i >= t.size()) return false;
    if (t[i].s == "char") {
        *end = i + 1;
        return true;
    }
    if (t[i].s == "string" || t[i].s == "string_view") {
        *end = i + 1;
        return true;
    }
    if ((t[i].s == "vector" || t[i].s == "array" || t[i].s == "basic_string") && i + 2 < t.size() &&
        t[i + 1].s == "<" && t[i + 2].s == "char")
        return (*end = args_end(t, i + 1)) != std::string::npos;
    return false;
}

// Whether the name at token i is cast to a byte pointer right before it:
// reinterpret_cast<const uint8_t *>(name ...), (uint8_t *)name.
bool OffsetCheck::byte_cast_before(const FileScan &f, size_t i) const {
    const auto &t = f.t;
    if (i >= 2 && t[i - 1].s == "(" && t[i - 2].s == ">") {
        size_t k = i - 2;
        while (k > 0 && t[k].s != "<") k--;
        size_t e;
        return k > 0 && (t[k - 1].s == "reinterpret_cast" || t[k - 1].s == "static_cast" ||
                         t[k - 1].s == "const_cast") &&
               byte_type_at(t, k + 1, &e) && e < t.size() && t[e].s == "*";
    }
    if (i >= 1 && t[i - 1].s == ")" && f.match[i - 1] != std::string::npos) {
        size_t o = f.match[i - 1], e;
        return byte_type_at(t, o + 1, &e) && e < i - 1 && t[e].s == "*";
    }
    return false;
}

// Aliases of byte types and byte buffer types: using u8 = uint8_t,
// typedef unsigned char byte_t, using bytes = std::vector<uint8_t>,
// typedef uint8_t blk_t[512], using bp = const uint8_t *.
void OffsetCheck::find_aliases(const FileScan &f) {
    const auto &t = f.t;
    const size_t n = t.size();
    for (size_t i = 0; i + 3 < n; i++) {
        size_t b, name, e = i;
        if (t[i].s == "using" && t[i + 1].kind == ID && t[i + 2].s == "=") {
            name = i + 1;
            b = i + 3;
            while (e < n && t[e].s != ";") e++;
        } else if (t[i].s == "typedef") {
            b = i + 1;
            while (e < n && t[e].s != ";") e++;
            name = e - 1;
            if (name > b && t[name].s == "]") {
                while (name > b && t[name].s != "[") name--;
                name--;
            }
            if (name <= b || t[name].kind != ID) continue;
        } else {
            continue;
        }
        if (e >= n) continue;
        size_t k;
        std::string nm(t[name].s);
        bool array = t[i].s == "typedef" && name + 1 < e && t[name + 1].s == "[";
        size_t type_end = t[i].s == "typedef" ? name : e;
        if (byte_type_at(t, b, &k)) {
            size_t m = k;
            while (m < type_end && (t[m].s == "*" || t[m].s == "const")) m++;
            if (m != type_end) continue;
            if (m > k || array) buf_aliases.insert(nm);
            else byte_aliases.insert(nm);
        } else if (byte_container_at(t, b, &k) || (t[b].kind == ID && buf_aliases.count(std::string(t[b].s)))) {
            buf_aliases.insert(nm);
        }
    }
}

void OffsetCheck::scan_decls(FileScan &f) {
    auto &t = f.t;
    const size_t n = t.size(), none = std::string::npos;
    f.match.assign(n, none);
    f.encl.assign(n, none);
    f.body.assign(n, "");
    f.is_decl_name.assign(n, 0);
    auto punct = [&](size_t i) -> char { return t[i].kind == PUNCT && t[i].s.size() == 1 ? t[i].s[0] : 0; };
    std::vector<size_t> stack;
    for (size_t i = 0; i < n; i++) {
        f.encl[i] = stack.empty() ? none : stack.back();
        char ch = punct(i);
        if (ch == '(' || ch == '[' || ch == '{') {
            stack.push_back(i);
        } else if (ch == ')' || ch == ']' || ch == '}') {
            // Pop to the matching opener (a stray closer is ignored).
            char want = ch == ')' ? '(' : ch == ']' ? '[' : '{';
            for (size_t k = stack.size(); k-- > 0;)
                if (t[stack[k]].s[0] == want) {
                    f.match[stack[k]] = i;
                    f.match[i] = stack[k];
                    stack.resize(k);
                    break;
                }
        }
    }
    // What each '{' opens: a struct, class or union body ("struct X {",
    // "struct X : Y {", "union {", "struct alignas(8) X {"), a namespace, or
    // anything else.
    for (size_t i = 0; i < n; i++) {
        if (punct(i) != '{') continue;
        for (size_t k = i; k-- > 0 && i - k < 60;) {
            std::string_view s = t[k].s;
            if (s == ")" && f.match[k] != none && f.match[k] > 0 && t[f.match[k] - 1].s == "alignas") {
                k = f.match[k] - 1;
                continue;
            }
            if (s == "]" && f.match[k] != none) {  // [[attributes]]
                k = f.match[k];
                continue;
            }
            if (s == ";" || s == "}" || s == "{" || s == ")" || s == "=" || s == "enum") break;
            if (s == "namespace" || (t[k].kind == STR && k > 0 && t[k - 1].s == "extern")) {
                f.body[i] = "::";
                break;
            }
            if (s == "struct" || s == "class" || s == "union") {
                std::string name;
                for (size_t m = k + 1; m < i; m++) {
                    if (t[m].s == "alignas" && m + 1 < i && f.match[m + 1] != none) {
                        m = f.match[m + 1];
                        continue;
                    }
                    if (t[m].s == "[" && f.match[m] != none) {
                        m = f.match[m];
                        continue;
                    }
                    if (t[m].kind == ID && t[m].s != "final") {
                        name = std::string(t[m].s);
                        while (m + 2 < i && t[m + 1].s == "::" && t[m + 2].kind == ID) {
                            m += 2;
                            name = std::string(t[m].s);
                        }
                    }
                    break;
                }
                // typedef struct { ... } name;
                if (k > 0 && t[k - 1].s == "typedef" && f.match[i] != none && f.match[i] + 1 < n &&
                    t[f.match[i] + 1].kind == ID)
                    name = std::string(t[f.match[i] + 1].s);
                if (name.empty()) name = "@" + f.rel + "#" + std::to_string(i);
                f.body[i] = name;
                if (!struct_file.count(name)) struct_file[name] = f.rel;
                break;
            }
        }
    }
    auto is_struct_body = [&](size_t o) { return o != none && t[o].s == "{" && !f.body[o].empty() && f.body[o] != "::"; };
    // The scope of a declaration at token i: to the end of its block; a
    // parameter's (or a for or if head's) reaches over the body that follows.
    auto scope_end = [&](size_t i) -> size_t {
        size_t o = f.encl[i];
        if (o == none) return n;
        if (t[o].s == "(" && f.match[o] != none) {
            for (size_t k = f.match[o] + 1; k < n; k++) {
                if (t[k].s == ";") return k;
                if (t[k].s == "{") return f.match[k] == none ? n : f.match[k];
                if (t[k].s == "(" && f.match[k] != none) k = f.match[k];  // noexcept(...)
            }
            return n;
        }
        return f.match[o] == none ? n : f.match[o];
    };
    auto ident = [&](size_t k) { return k < n && t[k].kind == ID && !keywords().count(t[k].s); };
    // A byte array of a record (not a pointer, not a growing container) is a
    // field or a list of small numbers: a block that a record of the host
    // keeps is a wire_block (platform/wireblock.h), which does not index. The
    // simulator keeps its blocks as byte arrays, which are read as blocks.
    const bool arrays_are_blocks = f.rel.rfind("sim/", 0) == 0;
    auto record = [&](size_t name, bool byte, bool small, const std::string &type, bool chr = false,
                      size_t init = std::string::npos, bool array = false) {
        f.is_decl_name[name] = 1;
        size_t o = f.encl[name];
        if (array && !arrays_are_blocks && is_struct_body(o)) byte = false;
        std::string nm(t[name].s);
        std::string where = f.rel + ":" + std::to_string(t[name].line);
        if (is_struct_body(o)) {
            auto &m = structs[f.body[o]];
            if (!m.count(nm)) m[nm] = {byte && !small, type, where};
        }
        if (o == none || (t[o].s == "{" && !f.body[o].empty())) {
            Global &g = globals[nm];
            if (byte && !small) g.byte = true;
            else g.other = true;
            if (!type.empty()) g.types.insert(type);
        }
        f.decls[t[name].s].push_back({byte, name, scope_end(name), type, chr, init});
    };
    // Declarators after a type that ends before token k: "*p", "b[4]",
    // "&r", "x = ...", several separated by commas.
    auto declarators = [&](size_t k, bool byte_type, bool container, const std::string &type, int chr = 0) {
        while (k < n) {
            int ptr = 0;
            while (k < n && (t[k].s == "*" || t[k].s == "&" || t[k].s == "&&" || t[k].s == "const" ||
                             t[k].s == "volatile" || t[k].s == "__restrict" || t[k].s == "__restrict__")) {
                if (t[k].s == "*") ptr++;
                k++;
            }
            // An array reference or a pointer to an array: (&b)[512], (*p)[512].
            if (k + 4 < n && t[k].s == "(" && (t[k + 1].s == "&" || t[k + 1].s == "*") && ident(k + 2) &&
                t[k + 3].s == ")" && t[k + 4].s == "[") {
                if (byte_type || chr == 1) record(k + 2, byte_type, false, "", chr == 1);
                return;
            }
            if (!ident(k) || k + 1 >= n) return;
            std::string_view next = t[k + 1].s;
            // A container's direct initialization: std::string s(p, n).
            const bool direct = next == "(" && ptr == 0 && (container || chr == 2);
            if (next != "[" && next != "=" && next != ";" && next != "," && next != ")" && next != "{" &&
                next != ":" && !direct)
                return;
            bool byte = byte_type ? (ptr > 0 || next == "[") : (container && ptr == 0);
            // A byte array of a small literal size is a field, not a block.
            bool small = false;
            if (byte_type && ptr == 0 && next == "[" && k + 3 < n && t[k + 2].kind == NUM && t[k + 3].s == "]" &&
                !(k + 4 < n && t[k + 4].s == "[")) {
                std::string v(t[k + 2].s);
                small = is_int_literal(v) && std::strtoul(v.c_str(), nullptr, 0) < 16;
            }
            const bool chars = chr == 1 ? (ptr > 0 || next == "[") : (chr == 2 && ptr == 0);
            const bool array = byte_type && ptr == 0 && next == "[";
            record(k, byte, small, byte_type || container || chr ? "" : type, chars, std::string::npos, array);
            // Past the initializer to a comma at this level, then the next declarator.
            size_t m = k + 1;
            while (m < n) {
                std::string_view s = t[m].s;
                if ((s == "(" || s == "[" || s == "{") && f.match[m] != none) {
                    m = f.match[m] + 1;
                    continue;
                }
                if (s == "," || s == ";" || s == ")" || s == "}") break;
                m++;
            }
            if (m >= n || t[m].s != ",") return;
            // In a parameter list the next one names its own type.
            if (f.encl[k] != none && t[f.encl[k]].s == "(") return;
            k = m + 1;
        }
    };
    static const std::set<std::string_view> starts = {
        ";", "{", "}", "(", ",", ":", "static", "const", "constexpr", "inline", "extern", "mutable",
        "volatile", "register", "thread_local", "typename", "struct", "class", "union", "unsigned", "signed",
        "long", "short"};
    for (size_t i = 0; i < n; i++) {
        // "} name;" after a struct body: a member or a variable of that struct.
        if (punct(i) == '}' && f.match[i] != none && is_struct_body(f.match[i])) {
            size_t o = f.match[i];
            size_t k = o;
            while (k > 0 && t[k - 1].s != "typedef" && t[k - 1].s != ";" && t[k - 1].s != "{" && t[k - 1].s != "}")
                k--;
            if (!(k > 0 && t[k - 1].s == "typedef")) declarators(i + 1, false, false, f.body[o]);
            continue;
        }
        if (t[i].kind != ID) continue;
        if (i > 0 && (t[i - 1].s == "." || t[i - 1].s == "->")) continue;
        size_t k;
        if (byte_type_at(t, i, &k)) {
            if (i > 0 && t[i - 1].s == "::") continue;
            if (i > 0 && t[i - 1].s == "<") {  // a template argument, a cast
                i = k - 1;
                continue;
            }
            size_t m = k;
            while (m < n && (t[m].s == "*" || t[m].s == "const")) m++;
            if (m < n && (t[m].s == ")" || t[m].s == ">")) {  // (uint8_t *)x, sizeof(uint8_t)
                i = k - 1;
                continue;
            }
            declarators(k, true, false, "");
            i = k - 1;
            continue;
        }
        if (byte_container_at(t, i, &k) || buf_aliases.count(std::string(t[i].s))) {
            if (buf_aliases.count(std::string(t[i].s))) k = i + 1;
            declarators(k, false, true, "");
            continue;
        }
        if (char_type_at(t, i, &k)) {
            size_t m = k;
            while (m < n && (t[m].s == "*" || t[m].s == "const")) m++;
            if ((i > 0 && t[i - 1].s == "<" && t[i].s == "char") || (m < n && (t[m].s == ")" || t[m].s == ">"))) {
                i = k - 1;  // a template argument, a cast
                continue;
            }
            declarators(k, false, false, "", t[i].s == "char" ? 1 : 2);
            i = k - 1;
            continue;
        }
        // auto p = <byte buffer>, auto *p = reinterpret_cast<uint8_t *>(...)
        if (t[i].s == "auto") {
            size_t m = i + 1;
            while (m < n && (t[m].s == "*" || t[m].s == "&" || t[m].s == "const")) m++;
            if (ident(m) && m + 2 < n && t[m + 1].s == "=") {
                size_t e = m + 2;
                bool byte = false;
                size_t q;
                if ((t[e].s == "reinterpret_cast" || t[e].s == "static_cast" || t[e].s == "const_cast") &&
                    e + 2 < n && t[e + 1].s == "<" && byte_type_at(t, e + 2, &q) && q < n && t[q].s == "*")
                    byte = true;
                else if (t[e].s == "(" && e + 1 < n && byte_type_at(t, e + 1, &q) && q < n && t[q].s == "*")
                    byte = true;
                // A name or a member chain (a.b->c, v.data()): resolved once
                // every file's members are known (find_fed).
                record(m, byte, false, "", false, !byte && t[e].kind == ID ? e : std::string::npos);
                i = m;
                continue;
            }
        }
        // Any other declaration: "Type name", "Type *name", "ns::Type<...> &name, b[4]".
        // The token before the type must start a declaration; "a * b" in an
        // expression reads like one, and a cast "(T)x" or "(T *)x" does not.
        if (keywords().count(t[i].s)) continue;
        size_t b = i;
        while (b >= 2 && t[b - 1].s == "::" && t[b - 2].kind == ID) b -= 2;
        if (b >= 1 && t[b - 1].s == "::") b--;
        if (b > 0 && !starts.count(t[b - 1].s)) continue;
        size_t m = i + 1;
        if (m < n && t[m].s == "<") {
            int depth = 1;
            for (m++; m < n && depth > 0; m++) {
                if (t[m].s == "<") depth++;
                else if (t[m].s == ">") depth--;
                else if (t[m].s == ";" || t[m].s == "{" || t[m].s == "}") break;
            }
            if (depth) continue;
        }
        if (m >= n || t[m].s == "::") continue;
        size_t q = m;
        while (q < n && (t[q].s == "*" || t[q].s == "&" || t[q].s == "&&" || t[q].s == "const")) q++;
        if (!ident(q)) continue;
        std::string type = t[i].s == "auto" || (m > i + 1) ? "" : std::string(t[i].s);
        declarators(m, false, false, type);
    }
}

// What the declarations of a file become once every file's members are
// known: an auto name bound to a byte buffer (auto &r = x.reply, auto p =
// v.data()) is one; a char buffer is a block when the file fills it from
// bytes or reads it as bytes: a cast of it to a byte pointer, a copy or
// comparison with a byte buffer (memcpy, memmove, memcmp), a datagram
// received into it (recv, recvfrom), or bytes cast to chars in its
// initializer, assignment, assign or append.
void OffsetCheck::find_fed(FileScan &f) {
    const auto &t = f.t;
    const size_t n = t.size(), none = std::string::npos;
    auto byte_at = [&](size_t k) {
        if (t[k].kind != ID) return false;
        if (k >= 2 && (t[k - 1].s == "." || t[k - 1].s == "->")) {
            std::string of;
            return member_byte(f, k, &of);
        }
        return resolve_byte(f, k);
    };
    // The end of a postfix chain from k: a.b->c, v.data().
    auto chain_end = [&](size_t k) {
        while (k + 2 < n && (t[k + 1].s == "." || t[k + 1].s == "->") && t[k + 2].kind == ID) k += 2;
        return k;
    };
    for (auto &[name, ds] : f.decls)
        for (auto &d : ds) {
            if (d.init == none || d.byte) continue;
            size_t last = chain_end(d.init);
            size_t after = last + 1;
            if (after + 2 < n && t[after].s == "." && (t[after + 1].s == "data" || t[after + 1].s == "begin") &&
                t[after + 2].s == "(")
                after = f.match[after + 2] == none ? after : f.match[after + 2] + 1;
            if (after < n && (t[after].s == ";" || t[after].s == "+" || t[after].s == ",")) d.byte = byte_at(last);
        }
    // A byte buffer cast to chars: reinterpret_cast<const char *>(blk ...), (char *)blk.
    auto char_cast_in = [&](size_t from, size_t to) {
        for (size_t k = from; k + 3 < to; k++) {
            size_t q = k + 2;
            if ((t[k].s == "reinterpret_cast" || t[k].s == "static_cast") && t[k + 1].s == "<") {
                if (t[q].s == "const") q++;
                if (q + 4 < to && t[q].s == "char" && t[q + 1].s == "*" && t[q + 2].s == ">" && t[q + 3].s == "(" &&
                    byte_at(chain_end(q + 4)))
                    return true;
            }
            if (t[k].s == "(" && (t[k + 1].s == "char" || (t[k + 1].s == "const" && t[k + 2].s == "char"))) {
                q = t[k + 1].s == "char" ? k + 2 : k + 3;
                if (q + 2 < to && t[q].s == "*" && t[q + 1].s == ")" && byte_at(chain_end(q + 2))) return true;
            }
        }
        return false;
    };
    // The end of the statement or argument that starts at k.
    auto expr_end = [&](size_t k) {
        while (k < n && t[k].s != ";" && t[k].s != "," && t[k].s != ")" && t[k].s != "}") {
            if ((t[k].s == "(" || t[k].s == "[" || t[k].s == "{") && f.match[k] != none) k = f.match[k];
            k++;
        }
        return k;
    };
    for (size_t i = 0; i < n; i++) {
        if (t[i].kind != ID || (i > 0 && (t[i - 1].s == "." || t[i - 1].s == "->" || t[i - 1].s == "::"))) continue;
        const Decl *d = in_scope(f, i);
        if (!d && f.is_decl_name[i]) {
            auto ds = f.decls.find(t[i].s);
            if (ds != f.decls.end())
                for (const auto &x : ds->second)
                    if (x.from == i) d = &x;
        }
        if (!d || !d->chr || d->byte) continue;
        bool fed = byte_cast_before(f, i);
        size_t o = f.encl[i];
        if (!fed && o != none && t[o].s == "(" && o > 0) {
            std::string_view fn = t[o - 1].s;
            if (fn == "recv" || fn == "recvfrom" || fn == "recvmsg") fed = true;
            if (fn == "memcpy" || fn == "memmove" || fn == "memcmp")
                for (size_t k = o + 1; k < f.match[o] && !fed; k++)
                    if (k != i && (byte_at(k) || (t[k].kind == ID && byte_cast_before(f, k)))) fed = true;
        }
        if (!fed && i + 1 < n) {
            size_t from = none;
            if (t[i + 1].s == "=" || (f.is_decl_name[i] && (t[i + 1].s == "(" || t[i + 1].s == "{"))) from = i + 1;
            if (i + 3 < n && t[i + 1].s == "." && (t[i + 2].s == "assign" || t[i + 2].s == "append") &&
                t[i + 3].s == "(")
                from = i + 3;
            if (from != none) {
                size_t to = t[from].s == "=" ? expr_end(from + 1) : (f.match[from] == none ? n : f.match[from]);
                fed = char_cast_in(from, to);
            }
        }
        if (fed) const_cast<Decl *>(d)->byte = true;
    }
}

// The declaration in scope of the name at token i, or none.
const Decl *OffsetCheck::in_scope(const FileScan &f, size_t i) const {
    const Decl *best = nullptr;
    auto ds = f.decls.find(f.t[i].s);
    if (ds != f.decls.end())
        for (const auto &d : ds->second)
            if (d.from < i && i <= d.to && (!best || d.from > best->from)) best = &d;
    return best;
}

// Whether the name at token i (not after '.' or '->') is a byte buffer: the
// declaration in scope; else a member or namespace-scope name of the tree
// that no declaration of another type shares.
bool OffsetCheck::resolve_byte(const FileScan &f, size_t i) const {
    if (const Decl *d = in_scope(f, i)) return d->byte;
    auto it = globals.find(std::string(f.t[i].s));
    return it != globals.end() && it->second.byte && !it->second.other;
}

// The struct held by the expression that ends at token j: "" when not
// known.
std::string OffsetCheck::expr_type(const FileScan &f, size_t j, int depth) const {
    const auto &t = f.t;
    if (depth > 8 || j >= t.size()) return "";
    if (t[j].s == "]" && f.match[j] != std::string::npos && f.match[j] > 0) {
        // An element of an array of records has the array's type.
        return expr_type(f, f.match[j] - 1, depth + 1);
    }
    if (t[j].kind != ID) return "";
    std::string name(t[j].s);
    auto unique = [&]() -> std::string {
        auto it = globals.find(name);
        return it != globals.end() && it->second.types.size() == 1 ? *it->second.types.begin() : "";
    };
    if (j >= 2 && (t[j - 1].s == "." || t[j - 1].s == "->")) {
        std::string s = expr_type(f, j - 2, depth + 1);
        if (!s.empty()) {
            auto st = structs.find(s);
            if (st == structs.end()) return "";
            auto m = st->second.find(name);
            return m == st->second.end() ? "" : m->second.type;
        }
        return unique();
    }
    if (const Decl *d = in_scope(f, j)) return d->type;
    return unique();
}

// Whether the member at token i (after '.' or '->') is a byte buffer: the
// member of the struct the expression before it holds; when that is not
// known, a member name that only byte buffers carry. *of names the struct.
bool OffsetCheck::member_byte(const FileScan &f, size_t i, std::string *of) const {
    std::string s = expr_type(f, i - 2);
    std::string name(f.t[i].s);
    if (!s.empty()) {
        auto st = structs.find(s);
        if (st == structs.end()) return false;  // a struct of the system's
        auto m = st->second.find(name);
        if (m != st->second.end()) {
            *of = s;
            return m->second.byte;
        }
    }
    auto it = globals.find(name);
    if (it == globals.end() || !it->second.byte || it->second.other) return false;
    for (const auto &[sn, members] : structs) {
        auto m = members.find(name);
        if (m != members.end() && m->second.byte) {
            *of = sn;
            break;
        }
    }
    return true;
}

void OffsetCheck::hit(FileScan &f, size_t i, const std::string &what) {
    int no = f.t[i].line;
    std::string line = "  " + f.rel + ":" + std::to_string(no) + ": " + source_line(f.src, no);
    if (bad.find(line + "\n") != std::string::npos) return;  // one report per line
    bad += line + "\n      " + what + "\n";
}

void OffsetCheck::check(FileScan &f) {
    auto &t = f.t;
    const size_t n = t.size(), none = std::string::npos;
    auto lit = [&](size_t k) { return k < n && t[k].kind == NUM && is_int_literal(t[k].s); };
    // "+ <literal>" at k that is a whole addend (not "+ 4 * i").
    auto plus_lit = [&](size_t k) {
        if (k + 1 >= n || t[k].s != "+" || !lit(k + 1)) return false;
        if (k + 2 >= n) return true;
        std::string_view s = t[k + 2].s;
        return !(s == "*" || s == "/" || s == "%" || s == "(" || s == "[" || s == "." || s == "<<" ||
                 s == ">");
    };
    auto index_lit = [&](size_t k) { return k + 2 < n && t[k].s == "[" && lit(k + 1) && t[k + 2].s == "]"; };
    // The end of a postfix chain starting at k: x.a->b[i](...)
    auto postfix_end = [&](size_t k) {
        while (k < n) {
            std::string_view s = t[k].s;
            if ((s == "." || s == "->") && k + 1 < n && t[k + 1].kind == ID) {
                k += 2;
            } else if ((s == "(" || s == "[") && f.match[k] != none) {
                k = f.match[k] + 1;
            } else {
                break;
            }
        }
        return k;
    };
    // Which codec to use: the one that declares the struct, or those that
    // name it.
    auto codec_of = [&](const std::string &s) -> std::string {
        if (s.empty() || s[0] == '@') return "";
        auto fi = struct_file.find(s);
        if (fi != struct_file.end() && codecs.count(fi->second)) return "read it through a named field of the codec " + fi->second;
        return "";
    };
    const std::string use = "read and write it through a named field of its block's codec (" + codecs_file +
                            " lists the codecs by block)";
    for (size_t i = 0; i < n; i++) {
        const Tok &tk = t[i];
        if (tk.kind == ID && !f.is_decl_name[i]) {
            bool member = i >= 2 && (t[i - 1].s == "." || t[i - 1].s == "->");
            bool scoped = i > 0 && t[i - 1].s == "::";
            // A byte-order helper at a literal offset, however it is named
            // (bo::, a using declaration, an alias of the namespace):
            // get_be16(p + 4), bo::put_be32(&b[6], v), get_be16(cb.reply + 4).
            if (!member && helpers.count(std::string(tk.s)) && i + 1 < n && t[i + 1].s == "(" &&
                f.match[i + 1] != none) {
                size_t close = f.match[i + 1];
                size_t e = i + 2;
                while (e < close && t[e].s != ",") {
                    if ((t[e].s == "(" || t[e].s == "[" || t[e].s == "{") && f.match[e] != none) e = f.match[e];
                    e++;
                }
                bool found = false;
                for (size_t k = i + 2; k < e && !found; k++) {
                    if ((t[k].s == "(" || t[k].s == "[") && f.match[k] != none && t[k].s == "(") {
                        k = f.match[k];
                        continue;
                    }
                    if (plus_lit(k) && (k + 2 == e || t[k + 2].s == "+" || t[k + 2].s == "-")) found = true;
                    if (index_lit(k) && t[i + 2].s == "&" && k + 3 == e) found = true;
                }
                if (found) {
                    hit(f, i, std::string(tk.s) + " at a literal offset: " + use);
                    continue;
                }
            }
            if (scoped) continue;
            // The bytes of a wire block: for its codec only.
            if (!member && tk.s == "wire_bytes" && i + 1 < n && t[i + 1].s == "(" &&
                f.rel != "lib/platform/wireblock.h") {
                hit(f, i, "the bytes of a wire block outside its codec: " + use);
                continue;
            }
            std::string of;
            bool byte = member ? member_byte(f, i, &of) : resolve_byte(f, i);
            if (!byte) continue;
            size_t k = i + 1;
            // 19 + p: a literal that is a whole addend before the buffer.
            size_t head = i;
            while (head >= 2 && (t[head - 1].s == "." || t[head - 1].s == "->") && t[head - 2].kind == ID) head -= 2;
            if (head >= 2 && t[head - 1].s == "+" && lit(head - 2)) {
                std::string_view before = head >= 3 ? t[head - 3].s : ";";
                bool whole = !(before == "*" || before == "/" || before == "%" || before == "<<" || before == ">>" ||
                               before == ")" || before == "]" || before == "." || before == "-" ||
                               (head >= 3 && ((t[head - 3].kind == ID && !keywords().count(before)) ||
                                              t[head - 3].kind == NUM)));
                if (whole && !(k < n && (t[k].s == "[" || t[k].s == "("))) {
                    hit(f, i, "a literal offset into the byte buffer " + std::string(tk.s) + ": " + use);
                    continue;
                }
            }
            // p += 19: the buffer's pointer moved to a literal position.
            if (k + 1 < n && (t[k].s == "+=" || t[k].s == "-=") && lit(k + 1)) {
                hit(f, i, "a literal step of the byte pointer " + std::string(tk.s) + ": " + use);
                continue;
            }
            // v.at(19)
            if (k + 4 < n && t[k].s == "." && t[k + 1].s == "at" && t[k + 2].s == "(" && lit(k + 3) &&
                t[k + 4].s == ")") {
                hit(f, i, "a literal position in the byte buffer " + std::string(tk.s) + ": " + use);
                continue;
            }
            // v.data() + 4, v.begin() + 4
            if (k + 3 < n && t[k].s == "." && (t[k + 1].s == "data" || t[k + 1].s == "begin") &&
                t[k + 2].s == "(" && t[k + 3].s == ")")
                k += 4;
            if ((k == i + 1 && index_lit(k)) || plus_lit(k)) {
                std::string what = "a literal position in the byte buffer " + std::string(tk.s);
                if (member && !of.empty() && of[0] != '@') what += " of " + of;
                std::string c = member ? codec_of(of) : "";
                hit(f, i, what + ": " + (c.empty() ? use : c));
            }
            continue;
        }
        // A cast to a byte or char pointer and a literal offset behind it:
        // (const char *)msg + 124, reinterpret_cast<const uint8_t *>(p) + 8,
        // ((uint8_t *)p)[3].
        if (tk.s == "(" || tk.s == "<") {
            size_t k = i + 1;
            while (k < n && (t[k].s == "const" || t[k].s == "volatile")) k++;
            size_t e;
            bool bytes = byte_type_at(t, k, &e);
            if (!bytes) {
                size_t m = k;
                if (m + 1 < n && (t[m].s == "signed" || t[m].s == "unsigned")) m++;
                if (m < n && t[m].s == "char") {
                    e = m + 1;
                    while (e < n && (t[e].s == "const" || t[e].s == "volatile")) e++;
                    bytes = true;
                }
            }
            if (!bytes || e >= n || t[e].s != "*") continue;
            while (e < n && (t[e].s == "*" || t[e].s == "const")) e++;
            size_t after;
            if (tk.s == "(") {
                if (e + 1 >= n || t[e].s != ")") continue;
                if (t[e + 1].kind == ID) {
                    size_t m = e + 1;
                    while (m + 2 < n && t[m + 1].s == "::" && t[m + 2].kind == ID) m += 2;
                    after = postfix_end(m + 1);
                } else if (t[e + 1].s == "(" || t[e + 1].s == "&") {
                    after = postfix_end(e + 1 + (t[e + 1].s == "&"));
                    if (t[e + 1].s == "&" && e + 2 < n && t[e + 2].kind == ID) after = postfix_end(e + 3);
                } else {
                    continue;
                }
            } else {
                if (i == 0 || (t[i - 1].s != "reinterpret_cast" && t[i - 1].s != "static_cast" &&
                               t[i - 1].s != "const_cast"))
                    continue;
                if (e >= n || t[e].s != ">" || e + 1 >= n || t[e + 1].s != "(" || f.match[e + 1] == none) continue;
                after = f.match[e + 1] + 1;
            }
            bool found = plus_lit(after) || (tk.s == "<" && index_lit(after));
            // ((T *)x)[n] or ((T *)x) + n
            if (!found && tk.s == "(" && i > 0 && t[i - 1].s == "(" && f.match[i - 1] == after)
                found = index_lit(after + 1) || plus_lit(after + 1);
            if (found) hit(f, i, "a literal offset behind a cast to a byte pointer: " + use);
        }
    }
}

int offsets_main(const std::string &top, const std::vector<std::string> &dirs, const std::string &codecs_path,
                 const std::string &doc, const std::string &stamp) {
    OffsetCheck chk;
    chk.codecs_file = rel_of(top, codecs_path);
    // The codec list: one path a line (relative to the top), '#' comments;
    // the text after the path describes the block.
    std::string list;
    if (!read_file(codecs_path, list)) {
        std::fprintf(stderr, "srccheck: cannot read the codec list %s\n", codecs_path.c_str());
        return 2;
    }
    std::set<std::string> listed;
    std::string missing;
    for (const auto &l : split(list, '\n')) {
        size_t b = l.find_first_not_of(" \t");
        if (b == std::string::npos || l[b] == '#') continue;
        size_t e = l.find_first_of(" \t", b);
        std::string p = l.substr(b, e == std::string::npos ? std::string::npos : e - b);
        listed.insert(p);
        std::error_code ec;
        if (!fs::exists(fs::path(top) / p, ec)) missing += "  " + p + "\n";
        std::string stem = p.substr(0, p.rfind('.'));
        chk.codecs.insert(stem + ".h");
        chk.codecs.insert(stem + ".cpp");
    }
    if (listed.empty()) {
        std::fprintf(stderr, "srccheck: no codec files in %s\n", codecs_path.c_str());
        return 2;
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "The codec list %s names files that do not exist:\n%s", chk.codecs_file.c_str(),
                     missing.c_str());
        return 1;
    }
    // The Codecs table of the architecture document names the same files.
    std::string d;
    if (!read_file(doc, d)) {
        std::fprintf(stderr, "srccheck: cannot read %s\n", doc.c_str());
        return 2;
    }
    {
        std::set<std::string> in_doc;
        bool in = false;
        for (const auto &l : split(d, '\n')) {
            if (l.rfind("## ", 0) == 0) {
                in = l.rfind("## Codecs", 0) == 0;
                continue;
            }
            if (!in || l.empty() || l[0] != '|') continue;
            for (size_t at = l.find('`'); at != std::string::npos; at = l.find('`', at + 1)) {
                size_t e = l.find('`', at + 1);
                if (e == std::string::npos) break;
                std::string w = l.substr(at + 1, e - at - 1);
                size_t sp = w.find(' ');
                if (sp != std::string::npos) w = w.substr(0, sp);
                at = e;
                if (!(w.size() > 2 && (w.ends_with(".h") || w.ends_with(".cpp"))) ||
                    w.find_first_of("()") != std::string::npos)
                    continue;
                std::string first = w.substr(0, w.find('/'));
                std::error_code ec;
                in_doc.insert(fs::exists(fs::path(top) / "lib" / w, ec) ? "lib/" + w : w);
            }
        }
        std::string diff;
        for (const auto &p : listed)
            if (!in_doc.count(p)) diff += "  " + p + ": listed, not in the document's table\n";
        for (const auto &p : in_doc)
            if (!listed.count(p)) diff += "  " + p + ": in the document's table, not listed\n";
        if (!diff.empty()) {
            std::fprintf(stderr, "The Codecs table of %s and the codec list %s differ:\n%s",
                         rel_of(top, doc).c_str(), chk.codecs_file.c_str(), diff.c_str());
            return 1;
        }
    }
    // The byte-order helpers: the functions of platform/byteorder.h that
    // take a pointer.
    std::string bo;
    if (read_file(fs::path(top) / "lib/platform/byteorder.h", bo)) {
        Clean c = clean(bo, true);
        auto t = lex(c);
        for (size_t i = 0; i + 3 < t.size(); i++)
            if (t[i].kind == ID && t[i + 1].s == "(" &&
                (t[i + 2].s == "const" || t[i + 2].s == "uint8_t") && i > 0 && t[i - 1].kind == ID &&
                t[i - 1].s != "return")
                chk.helpers.insert(std::string(t[i].s));
    }
    if (chk.helpers.empty()) chk.helpers = {"get_be16", "get_be32", "put_be16", "put_be32"};

    std::vector<FileScan> files;
    for (const auto &dname : dirs)
        for (const auto &p : tree_files(fs::path(top) / dname, true)) {
            FileScan f;
            f.rel = rel_of(top, p);
            if (!read_file(p, f.src)) continue;
            files.push_back(std::move(f));
        }
    // Lex everything first: the aliases and member names of every file count
    // in every other.
    for (auto &f : files) {
        f.c = clean(f.src, true);
        f.t = lex(f.c);
    }
    for (size_t before = (size_t)-1; before != chk.byte_aliases.size() + chk.buf_aliases.size();) {
        before = chk.byte_aliases.size() + chk.buf_aliases.size();
        for (auto &f : files) chk.find_aliases(f);
    }
    for (auto &f : files) chk.scan_decls(f);
    for (auto &f : files) chk.find_fed(f);
    for (auto &f : files) {
        if (chk.codecs.count(f.rel) || f.rel.find("/fuzz/") != std::string::npos) continue;
        chk.check(f);
    }
    if (!chk.bad.empty()) {
        std::fprintf(stderr,
                     "Byte positions outside the codecs (read and write them through the block's codec; "
                     "the codecs are listed in %s):\n%s",
                     chk.codecs_file.c_str(), chk.bad.c_str());
        return 1;
    }
    write_stamp(stamp);
    return 0;
}


// ---- hooks ---------------------------------------------------------------------------------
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

const std::set<std::string> &hook_words() {
    static const std::set<std::string> w = {"set", "install", "hook", "hooks", "register", "seam"};
    return w;
}

// The words of a name, lower case: "dg_set_hooks" -> dg set hooks,
// "setClock" -> set clock.
bool hook_name(const std::string &name) {
    std::string word;
    auto flush = [&]() {
        bool hit = hook_words().count(word) > 0;
        word.clear();
        return hit;
    };
    for (size_t i = 0; i < name.size(); i++) {
        char ch = name[i];
        if (ch == '_') {
            if (flush()) return true;
            continue;
        }
        if (std::isupper((unsigned char)ch) && i > 0 && std::islower((unsigned char)name[i - 1]) && flush())
            return true;
        word += (char)std::tolower((unsigned char)ch);
    }
    return flush();
}

struct HookFile {
    std::string rel;
    std::string src;
    int layer;
    Clean c;
    std::vector<Tok> t;
    std::vector<size_t> match, encl;
    // What each '{' opens: 'n' a named namespace or a linkage block, 'a' an
    // unnamed namespace, 's' a struct or union, 'c' a class, 'e' an enum,
    // 'o' anything else (a function body, an initializer). body_name: the
    // struct's or class's name.
    std::vector<char> kind;
    std::vector<std::string> body_name;
};

struct HookSite {
    std::string rel;
    int line;
    bool def;   // the definition, else a declaration
};

struct Hook {
    bool var = false;     // a variable, not a function
    bool member = false;  // a static member of a class
    bool class_site = false;  // declared in its class's body (a member's definition outside names it Class::name)
    std::vector<HookSite> defs, decls;
};

class HookCheck {
public:
    std::vector<std::string> layers;
    std::vector<HookFile> files;
    std::unordered_set<std::string> aliases;  // names of function pointer types
    std::unordered_set<std::string> tables;   // structs of function pointers
    std::map<std::string, Hook> hooks;        // by name ("Class::name" for members)
    std::string bad;

    void scan(HookFile &f);
    void find_aliases(HookFile &f);
    void find_tables(HookFile &f);
    void find_hooks(HookFile &f);

private:
    bool fn_type(const HookFile &f, size_t b, size_t e) const;
    bool at_namespace(const HookFile &f, size_t i, bool *unnamed) const;
    bool public_member(const HookFile &f, size_t o, size_t i) const;
    size_t decl_start(const HookFile &f, size_t i) const;
    void add(const std::string &name, bool var, bool member, bool in_class, const HookFile &f, int line, bool def);
};

void HookCheck::scan(HookFile &f) {
    auto &t = f.t;
    const size_t n = t.size(), none = std::string::npos;
    f.match.assign(n, none);
    f.encl.assign(n, none);
    f.kind.assign(n, 0);
    f.body_name.assign(n, "");
    std::vector<size_t> stack;
    for (size_t i = 0; i < n; i++) {
        f.encl[i] = stack.empty() ? none : stack.back();
        std::string_view s = t[i].s;
        if (t[i].kind != PUNCT || s.size() != 1) continue;
        if (s == "(" || s == "[" || s == "{") {
            stack.push_back(i);
        } else if (s == ")" || s == "]" || s == "}") {
            char want = s == ")" ? '(' : s == "]" ? '[' : '{';
            for (size_t k = stack.size(); k-- > 0;)
                if (t[stack[k]].s[0] == want) {
                    f.match[stack[k]] = i;
                    f.match[i] = stack[k];
                    stack.resize(k);
                    break;
                }
        }
    }
    for (size_t i = 0; i < n; i++) {
        if (t[i].s != "{") continue;
        char kind = 'o';
        std::string name;
        for (size_t k = i; k-- > 0 && i - k < 60;) {
            std::string_view s = t[k].s;
            if ((s == ")" || s == "]") && f.match[k] != none) {  // alignas(8), [[attributes]]
                if (s == ")" && !(f.match[k] > 0 && (t[f.match[k] - 1].s == "alignas" ||
                                                     t[f.match[k] - 1].s == "__attribute__" ||
                                                     t[f.match[k] - 1].s == "__declspec")))
                    break;
                k = f.match[k];
                continue;
            }
            if (s == ";" || s == "}" || s == "{" || s == "=" || s == ")" || s == "(" || s == ",") break;
            if (s == "namespace") {
                kind = t[k + 1].kind == ID ? 'n' : 'a';
                break;
            }
            if (t[k].kind == STR && k > 0 && t[k - 1].s == "extern") {
                kind = 'n';
                break;
            }
            if (s == "enum") {
                kind = 'e';
                break;
            }
            if (s == "struct" || s == "class" || s == "union") {
                if (k > 0 && t[k - 1].s == "enum") {
                    kind = 'e';
                    break;
                }
                kind = s == "class" ? 'c' : 's';
                for (size_t m = k + 1; m < i; m++) {
                    if (t[m].s == "alignas" && m + 1 < i && f.match[m + 1] != none) {
                        m = f.match[m + 1];
                        continue;
                    }
                    if (t[m].s == "[" && f.match[m] != none) {
                        m = f.match[m];
                        continue;
                    }
                    if (t[m].kind == ID && t[m].s != "final") {
                        name = std::string(t[m].s);
                        while (m + 2 < i && t[m + 1].s == "::" && t[m + 2].kind == ID) {
                            m += 2;
                            name = std::string(t[m].s);
                        }
                    }
                    break;
                }
                // typedef struct { ... } name;
                if (name.empty() && k > 0 && t[k - 1].s == "typedef" && f.match[i] != none &&
                    f.match[i] + 1 < n && t[f.match[i] + 1].kind == ID)
                    name = std::string(t[f.match[i] + 1].s);
                break;
            }
        }
        f.kind[i] = kind;
        f.body_name[i] = name;
    }
}

// Whether tokens [b, e) spell a function pointer type, or a table of them:
// "int (*fn)(int)", "int (*)()", an alias of one, std::function<...>, a
// table's name.
bool HookCheck::fn_type(const HookFile &f, size_t b, size_t e) const {
    const auto &t = f.t;
    for (size_t k = b; k < e; k++) {
        if (t[k].s == "(" && k + 1 < e && t[k + 1].s == "*" && f.match[k] != std::string::npos &&
            f.match[k] + 1 < e && t[f.match[k] + 1].s == "(")
            return true;
        if (t[k].kind == ID && !(k > b && (t[k - 1].s == "." || t[k - 1].s == "->")) &&
            (aliases.count(std::string(t[k].s)) || tables.count(std::string(t[k].s))))
            return true;
        if (t[k].s == "function" && k > b && t[k - 1].s == "::" && k + 1 < e && t[k + 1].s == "<") return true;
    }
    return false;
}

// Whether token i sits at namespace scope (or in a linkage block), and
// whether inside an unnamed namespace.
bool HookCheck::at_namespace(const HookFile &f, size_t i, bool *unnamed) const {
    *unnamed = false;
    for (size_t o = f.encl[i]; o != std::string::npos; o = f.encl[o]) {
        char k = f.t[o].s == "{" ? f.kind[o] : 0;
        if (k == 'a') *unnamed = true;
        else if (k != 'n') return false;
    }
    return true;
}

// Whether token i, directly in the class body opened at o, is public.
bool HookCheck::public_member(const HookFile &f, size_t o, size_t i) const {
    bool pub = f.kind[o] == 's';
    for (size_t k = o + 1; k < i; k++) {
        if (f.t[k].s == "{" || f.t[k].s == "(" || f.t[k].s == "[") {
            if (f.match[k] != std::string::npos) k = f.match[k];
            continue;
        }
        if (k + 1 < i && f.t[k + 1].s == ":" &&
            (f.t[k].s == "public" || f.t[k].s == "private" || f.t[k].s == "protected"))
            pub = f.t[k].s == "public";
    }
    return pub;
}

// The first token of the declaration that holds token i (after the ';',
// '{', '}' or access label before it).
size_t HookCheck::decl_start(const HookFile &f, size_t i) const {
    size_t k = i;
    while (k > 0) {
        std::string_view s = f.t[k - 1].s;
        if (s == ";" || s == "{" || s == "}" || s == ":") break;
        if ((s == ")" || s == "]") && f.match[k - 1] != std::string::npos) {
            k = f.match[k - 1];
            continue;
        }
        k--;
    }
    return k;
}

void HookCheck::find_aliases(HookFile &f) {
    const auto &t = f.t;
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (t[i].s != "typedef" && !(t[i].s == "using" && t[i + 1].kind == ID && t[i + 2].s == "=")) continue;
        size_t e = i;
        while (e < t.size() && t[e].s != ";") {
            if (t[e].s == "{" && f.match[e] != std::string::npos) e = f.match[e];
            e++;
        }
        std::string name;
        if (t[i].s == "using") {
            name = std::string(t[i + 1].s);
            if (!fn_type(f, i + 3, e)) continue;
        } else {
            // typedef R (*name)(...); typedef alias name;
            for (size_t k = i + 1; k + 3 < e; k++)
                if (t[k].s == "(" && t[k + 1].s == "*" && t[k + 2].kind == ID && t[k + 3].s == ")" &&
                    k + 4 < e && t[k + 4].s == "(") {
                    name = std::string(t[k + 2].s);
                    break;
                }
            if (name.empty() && e > i + 2 && t[e - 1].kind == ID && fn_type(f, i + 1, e - 1))
                name = std::string(t[e - 1].s);
            if (name.empty()) continue;
        }
        aliases.insert(name);
    }
}

// A struct or class whose data members are all function pointers (at least
// one) is a table of them: "struct ipcmd_ops_t { int (*open)(...); ... };".
void HookCheck::find_tables(HookFile &f) {
    const auto &t = f.t;
    for (size_t o = 0; o < t.size(); o++) {
        if (t[o].s != "{" || (f.kind[o] != 's' && f.kind[o] != 'c') || f.body_name[o].empty() ||
            f.match[o] == std::string::npos)
            continue;
        const size_t end = f.match[o];
        bool any = false, all = true;
        size_t s = o + 1;
        bool head_paren = false;  // the statement so far has a '(' of its own
        for (size_t k = o + 1; k < end && all; k++) {
            std::string_view w = t[k].s;
            if ((w == "public" || w == "private" || w == "protected") && k + 1 < end && t[k + 1].s == ":") {
                k++;
                s = k + 1;
                continue;
            }
            if (w == "(" || w == "[") {
                if (w == "(") head_paren = true;
                if (f.match[k] != std::string::npos) k = f.match[k];
                continue;
            }
            if (w == "{" && f.match[k] != std::string::npos) {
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
                bool skip = first == "using" || first == "typedef" || first == "friend" ||
                            first == "static_assert" || first == "template" || first == "enum" ||
                            first == "struct" || first == "class" || first == "union";
                for (size_t m = s; m < k && !skip; m++)
                    if (t[m].s == "static") skip = true;
                if (!skip) {
                    bool fnptr = false, method = false;
                    for (size_t m = s; m < k; m++) {
                        if (t[m].s != "(") continue;
                        if (m + 1 < k && t[m + 1].s == "*" && f.match[m] != std::string::npos &&
                            f.match[m] + 1 < k && t[f.match[m] + 1].s == "(")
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
        if (any && all) tables.insert(f.body_name[o]);
    }
}

void HookCheck::add(const std::string &name, bool var, bool member, bool in_class, const HookFile &f, int line,
                    bool def) {
    Hook &h = hooks[name];
    h.var = var;
    h.member = h.member || member;
    h.class_site = h.class_site || in_class;
    (def ? h.defs : h.decls).push_back({f.rel, line, def});
}

void HookCheck::find_hooks(HookFile &f) {
    const auto &t = f.t;
    const size_t n = t.size(), none = std::string::npos;
    auto specifiers = [&](size_t from, size_t to, const char *word) {
        for (size_t m = from; m < to; m++)
            if (t[m].s == word) return true;
        return false;
    };
    for (size_t i = 0; i + 1 < n; i++) {
        if (t[i].kind != ID) continue;
        // A function whose name says it installs, or a variable's name.
        std::string_view next = t[i + 1].s;
        bool fn = next == "(" && hook_name(std::string(t[i].s));
        if (!fn && !(next == "=" || next == ";" || next == "{" || next == "[" || next == ",")) continue;
        if (keywords().count(t[i].s)) continue;
        // Where it sits: namespace scope, or a class body.
        bool unnamed = false;
        bool ns = at_namespace(f, i, &unnamed);
        size_t o = f.encl[i];
        bool in_class = !ns && o != none && t[o].s == "{" && (f.kind[o] == 's' || f.kind[o] == 'c');
        if (!ns && !in_class) continue;
        if (in_class) {
            bool un;
            if (!at_namespace(f, o, &un) && !(f.encl[o] != none && t[f.encl[o]].s == "{" &&
                                              (f.kind[f.encl[o]] == 's' || f.kind[f.encl[o]] == 'c')))
                continue;
            unnamed = un;
        }
        if (unnamed) continue;
        // The name, with its qualifiers: LogLimit::set_clock.
        size_t b = i;
        while (b >= 2 && t[b - 1].s == "::" && t[b - 2].kind == ID) b -= 2;
        if (b >= 1 && t[b - 1].s == "::") b--;
        if (b == 0) continue;
        std::string_view prev = t[b - 1].s;
        bool typed = (t[b - 1].kind == ID && (!keywords().count(prev) || prev == "const" || prev == "volatile")) ||
                     prev == "*" || prev == "&" || prev == "&&" || prev == ">";
        std::string name;
        for (size_t m = b; m <= i; m++)
            if (t[m].s != "::" || m > b) name += std::string(t[m].s);
        std::string qual = name.find("::") == std::string::npos ? "" : name.substr(0, name.rfind("::"));
        size_t start = decl_start(f, b);
        bool is_static = specifiers(start, b, "static") || specifiers(start, b, "constexpr");
        bool is_extern = specifiers(start, b, "extern");
        bool alias = specifiers(start, b, "typedef") || specifiers(start, b, "using") ||
                     specifiers(start, b, "friend");
        if (alias) continue;
        // A member's hook counts only when it is static and public; its
        // definition outside the class names it with the class.
        if (in_class) {
            if (!is_static || !public_member(f, o, i)) continue;
            name = f.body_name[o] + "::" + name;
        }
        bool member = in_class || !qual.empty();
        if (fn) {
            // A function: its parameters and what follows them.
            if (f.match[i + 1] == none || !typed) continue;
            size_t close = f.match[i + 1];
            bool takes = false;
            for (size_t p = i + 2, q = i + 2; q <= close; q++) {
                if ((t[q].s == "(" || t[q].s == "[" || t[q].s == "{") && f.match[q] != none && q != close) {
                    q = f.match[q];
                    continue;
                }
                if (q == close || t[q].s == ",") {
                    size_t pe = q;
                    for (size_t m = p; m < q; m++)  // a default argument is no type
                        if (t[m].s == "=") {
                            pe = m;
                            break;
                        }
                    if (fn_type(f, p, pe)) takes = true;
                    p = q + 1;
                }
            }
            if (!takes) continue;
            size_t e = close + 1;
            while (e < n) {
                std::string_view s = t[e].s;
                if (s == "const" || s == "volatile" || s == "override" || s == "final" || s == "&" || s == "&&") {
                    e++;
                } else if ((s == "noexcept" || s == "throw" || s == "__attribute__") && e + 1 < n &&
                           t[e + 1].s == "(" && f.match[e + 1] != none) {
                    e = f.match[e + 1] + 1;
                } else if (s == "noexcept") {
                    e++;
                } else if (s == "->") {
                    while (e < n && t[e].s != "{" && t[e].s != ";" && t[e].s != "=") e++;
                } else {
                    break;
                }
            }
            if (e >= n) continue;
            bool def = t[e].s == "{" || t[e].s == ":";
            if (!def && t[e].s != ";" && t[e].s != "=" && t[e].s != ",") continue;
            if (is_static && !in_class) continue;  // internal to its file
            add(name, false, member, in_class, f, t[i].line, def);
            i = close;
            continue;
        }
        // A variable that another file can set: "fn_t g_x = ...;",
        // "extern int (*g_y)();", "std::atomic<fn_t> g_z;".
        size_t ts = start;
        if (ts >= b || !fn_type(f, ts, b)) continue;
        if (t[ts].s == "return" || t[ts].s == "namespace" || t[ts].s == "struct" || t[ts].s == "class" ||
            t[ts].s == "enum" || t[ts].s == "union" || t[ts].s == "template")
            continue;
        // const: the pointer itself is const (after the last '*', or with no
        // '*' anywhere before the name).
        size_t star = none;
        for (size_t m = ts; m < b; m++)
            if (t[m].s == "*") star = m;
        bool konst = false;
        for (size_t m = star == none ? ts : star; m < b; m++)
            if (t[m].s == "const" || t[m].s == "constexpr") konst = true;
        if (konst || (is_static && !in_class)) continue;
        if (in_class && !is_static) continue;  // a field of each record, not a hook
        add(name, true, member, in_class, f, t[i].line, !is_extern && !in_class);
    }
    // Declarators of function pointers: "int (*g_x)(int) = f;", "(*g_t[4])()".
    for (size_t i = 0; i + 4 < n; i++) {
        if (t[i].s != "(" || t[i + 1].s != "*" || t[i + 2].kind != ID || f.match[i] == none) continue;
        size_t close = f.match[i];
        if (close + 1 >= n || t[close + 1].s != "(") continue;
        if (!(t[i + 3].s == ")" || t[i + 3].s == "[")) continue;
        bool unnamed = false;
        size_t o = f.encl[i];
        bool ns = at_namespace(f, i, &unnamed);
        bool in_class = !ns && o != none && t[o].s == "{" && (f.kind[o] == 's' || f.kind[o] == 'c');
        if ((!ns && !in_class) || unnamed) continue;
        size_t start = decl_start(f, i);
        if (start == i) continue;
        bool skip = false, is_static = false, is_extern = false;
        for (size_t m = start; m < i; m++) {
            std::string_view s = t[m].s;
            if (s == "typedef" || s == "using" || s == "friend" || s == "return") skip = true;
            if (s == "static" || s == "constexpr") is_static = true;
            if (s == "extern") is_extern = true;
        }
        if (skip || (is_static && !in_class)) continue;
        if (in_class && (!is_static || !public_member(f, o, i))) continue;
        std::string name(t[i + 2].s);
        if (in_class) name = f.body_name[o] + "::" + name;
        add(name, true, in_class, in_class, f, t[i + 2].line, !is_extern && !in_class);
    }
}

// The hooks header's entries: for each hook it declares, the section it
// sits in and the comment before it.
struct HeaderEntry {
    std::string section;  // "above", "inside", "seams", "" for none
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

HeaderEntry header_entry(const std::string &src, int line) {
    std::vector<std::string> lines = {""};
    for (char ch : src) {
        if (ch == '\n') lines.push_back("");
        else lines.back() += ch;
    }
    auto trim = [](const std::string &l) {
        size_t b = l.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : l.substr(b);
    };
    HeaderEntry h{"", "", line};
    for (int k = line - 1; k >= 1; k--) {
        std::string l = trim(lines[k - 1]);
        if (l.rfind("// ----", 0) == 0) {
            std::string title = l.substr(7);
            size_t b = title.find_first_not_of(" -");
            size_t e = title.find_last_not_of(" -");
            h.section = b == std::string::npos ? "?" : section_of(title.substr(b, e - b + 1));
            break;
        }
    }
    // Up over the entry's own code (its typedefs, its table, the hooks
    // declared with it) to the comment above it.
    int k = line - 1;
    while (k >= 1 && !trim(lines[k - 1]).empty() && trim(lines[k - 1]).rfind("//", 0) != 0) k--;
    while (k >= 1 && trim(lines[k - 1]).rfind("//", 0) == 0 && trim(lines[k - 1]).rfind("// ----", 0) != 0) {
        h.comment = trim(lines[k - 1]) + "\n" + h.comment;
        k--;
    }
    return h;
}

int hooks_main(const std::string &top, const std::vector<std::string> &layers, const std::string &doc,
               const std::string &stamp) {
    HookCheck chk;
    chk.layers = layers;
    for (size_t l = 0; l < layers.size(); l++)
        for (const auto &p : tree_files(fs::path(top) / "lib" / layers[l], true)) {
            HookFile f;
            f.rel = rel_of(top, p);
            f.layer = (int)l;
            if (!read_file(p, f.src)) continue;
            chk.files.push_back(std::move(f));
        }
    for (auto &f : chk.files) {
        f.c = clean(f.src, true);
        f.t = lex(f.c);
        chk.scan(f);
    }
    // Aliases of aliases and tables of aliases: read until nothing is new.
    for (size_t before = (size_t)-1; before != chk.aliases.size() + chk.tables.size();) {
        before = chk.aliases.size() + chk.tables.size();
        for (auto &f : chk.files) chk.find_aliases(f);
        for (auto &f : chk.files) chk.find_tables(f);
    }
    for (auto &f : chk.files) chk.find_hooks(f);
    // A member named outside its class that its class does not offer as a
    // hook (not static, not public, or no hook at all) is none.
    for (auto it = chk.hooks.begin(); it != chk.hooks.end();)
        it = it->second.member && !it->second.class_site ? chk.hooks.erase(it) : std::next(it);

    auto layer_of = [&](const std::string &rel) -> int {
        for (size_t l = 0; l < layers.size(); l++)
            if (rel.rfind("lib/" + layers[l] + "/", 0) == 0) return (int)l;
        return -1;
    };
    auto header = [&](int l) { return "lib/" + layers[l] + "/hooks.h"; };
    std::map<std::string, const HookFile *> by_rel;
    for (const auto &f : chk.files) by_rel[f.rel] = &f;
    auto line_text = [&](const HookSite &s) {
        return "  " + s.rel + ":" + std::to_string(s.line) + ": " + source_line(by_rel[s.rel]->src, s.line);
    };

    // Each hook: declared in the hooks header of the layer that defines it,
    // and nowhere else.
    std::string &bad = chk.bad;
    std::vector<std::map<std::string, HeaderEntry>> declared(layers.size());  // by layer: name -> entry
    for (const auto &[name, h] : chk.hooks) {
        std::set<int> def_layers;
        for (const auto &d : h.defs) def_layers.insert(layer_of(d.rel));
        if (h.member) {
            const HookSite &s = !h.decls.empty() ? h.decls.front() : h.defs.front();
            bad += line_text(s) + "\n      " + name +
                   (h.var ? " is a hook (a function pointer that others set)" : " is a hook (it installs a function)") +
                   " offered as a static member: make it a function declared in " + header(layer_of(s.rel)) + "\n";
            continue;
        }
        if (def_layers.size() > 1) {
            for (const auto &d : h.defs) bad += line_text(d) + "\n      " + name + " is defined in two layers\n";
            continue;
        }
        int l = def_layers.empty() ? -1 : *def_layers.begin();
        std::string want = l >= 0 ? header(l) : "";
        bool in_header = false, elsewhere = false;
        for (const auto &d : h.decls) {
            if (d.rel == want) {
                if (in_header) continue;
                in_header = true;
                declared[l][name] = header_entry(by_rel[d.rel]->src, d.line);
                continue;
            }
            if (l < 0) {
                bad += line_text(d) + "\n      " + name + " is declared as a hook, but no source of lib/ defines it\n";
                continue;
            }
            bad += line_text(d) + "\n      the hook " + name + " of " + layers[l] + " is declared outside " + want +
                   ": declare it there only (and include that header where it is used)\n";
            elsewhere = true;
        }
        if (l >= 0 && !in_header && !elsewhere)
            bad += line_text(h.defs.front()) + "\n      the hook " + name + " is not declared in " + want +
                   ": declare it there, with who installs it and its default\n";
    }
    // Each entry of a hooks header: in a section, with its default (and who
    // installs it, unless a test seam).
    for (size_t l = 0; l < layers.size(); l++)
        for (const auto &[name, e] : declared[l]) {
            std::string at = "  " + header((int)l) + ":" + std::to_string(e.line) + ": " + name;
            if (e.section.empty() || e.section[0] == '?')
                bad += at + "\n      the hook sits under no section of the header (\"// ---- Hooks the layers "
                            "above install ----\", \"Hooks inside the layer\", \"Test seams\")\n";
            if (e.comment.find("Default") == std::string::npos)
                bad += at + "\n      the comment before the hook does not say its default (\"Default: ...\")\n";
            if (e.section != "seams" && e.comment.find("Installed by") == std::string::npos)
                bad += at + "\n      the comment before the hook does not say who installs it (\"Installed by: "
                            "...\"; a test seam goes under \"Test seams\")\n";
        }

    // The Hooks table of the document: a row per layer, the hooks of its
    // header in the columns of their sections.
    std::string d;
    if (!read_file(doc, d)) {
        std::fprintf(stderr, "srccheck: cannot read %s\n", doc.c_str());
        return 2;
    }
    std::string docrel = rel_of(top, doc);
    {
        static const char *columns[] = {"above", "inside", "seams"};
        std::map<std::string, std::map<std::string, std::string>> in_doc;  // layer -> name -> section
        bool in = false, seen = false;
        for (const auto &l : split(d, '\n')) {
            if (l.rfind("## ", 0) == 0) {
                in = l.rfind("## Hooks", 0) == 0;
                seen = seen || in;
                continue;
            }
            if (!in || l.empty() || l[0] != '|') continue;
            std::vector<std::string> cells;
            for (size_t at = 1; at < l.size();) {
                size_t e = l.find('|', at);
                if (e == std::string::npos) break;
                cells.push_back(l.substr(at, e - at));
                at = e + 1;
            }
            if (cells.size() < 4) continue;
            std::string layer = cells[0];
            layer.erase(0, layer.find_first_not_of(" "));
            layer.erase(layer.find_last_not_of(" ") + 1);
            if (std::find(layers.begin(), layers.end(), layer) == layers.end()) continue;
            for (int c = 0; c < 3; c++) {
                const std::string &cell = cells[c + 1];
                for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
                    size_t e = cell.find('`', at + 1);
                    if (e == std::string::npos) break;
                    std::string w = cell.substr(at + 1, e - at - 1);
                    at = e;
                    if (w.empty() || w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789_:") != std::string::npos)
                        continue;
                    in_doc[layer][w] = columns[c];
                }
            }
        }
        if (!seen) {
            bad += "  " + docrel + ": no \"## Hooks\" section with the table of every layer's hooks\n";
        } else {
            for (size_t l = 0; l < layers.size(); l++) {
                auto &dl = in_doc[layers[l]];
                for (const auto &[name, e] : declared[l]) {
                    auto it = dl.find(name);
                    if (it == dl.end())
                        bad += "  " + name + ": in " + header((int)l) + ", not in the Hooks table of " + docrel +
                               " (row " + layers[l] + ")\n";
                    else if (it->second != e.section && !e.section.empty() && e.section[0] != '?')
                        bad += "  " + name + ": in the section \"" + e.section + "\" of " + header((int)l) +
                               ", in the column \"" + it->second + "\" of the Hooks table of " + docrel + "\n";
                }
                for (const auto &[name, col] : dl)
                    if (!declared[l].count(name))
                        bad += "  " + name + ": in the Hooks table of " + docrel + " (row " + layers[l] +
                               "), not a hook of " + header((int)l) + "\n";
            }
        }
    }
    if (!bad.empty()) {
        std::fprintf(stderr,
                     "A hook (a function or variable through which a function is handed in) must be declared "
                     "in its layer's hooks header only, say who installs it and its default, and be in the "
                     "Hooks table of docs/architecture.md:\n%s",
                     bad.c_str());
        return 1;
    }
    write_stamp(stamp);
    return 0;
}


// ---- result codes --------------------------------------------------------------------------
//
// The suite's result codes are the EX_ constants of one table (--table,
// platform/excodes.h). In every folder of --dirs no other file defines an
// EX_ name (a macro, a name given a value or a body, a name declared after a
// type word, an enumerator, a name pasted by the preprocessor). In the
// product folders (--strict) no file but a table spells a code another way:
// no constant (constexpr, const, enumerator, macro) whose value is a code of
// the table or one of its names (an alias), and no bare negative literal of
// a code where a value stands (`return -3;`, `rc = -23`, `keep(-2)`,
// `{T::all, ..., -2, ...}`, `rc == -255`). -1 is left: it is also the
// system's failure and the "none" of an index. A line whose comment says
// "not a result code" (a count, a tag, an outcome of a function's own) is
// passed. Further tables (--table FILE=DIR) hold codes of their own folder:
// the values of their constants, refused as bare literals in that folder.

struct CodeTable {
    std::string rel;                // the table's file
    std::string dir;                // the folder its codes hold in; "" for every strict folder
    std::map<long, std::string> codes;  // value -> name
};

// The integer constants a table defines: NAME = <literal>, NAME = -<literal>,
// and, in a further table, sums of literals, names it defined before and
// exit statuses of the suite's codes (a call of one EX_ name, `f(EX_X)`,
// stands for the code's low eight bits): NAME = BASE + f(EX_X).
void read_table(const std::string &src, const CodeTable *suite, CodeTable &tab) {
    Clean c = clean(src, true);
    auto t = lex(c);
    std::map<std::string, long> named;   // this table's names so far
    std::map<std::string, long> ex;      // the suite's names
    if (suite)
        for (const auto &[v, name] : suite->codes) ex.emplace(name, v);
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (t[i].kind != ID || t[i + 1].s != "=") continue;
        std::string name(t[i].s);
        if (!suite) {
            bool neg = t[i + 2].s == "-";
            size_t v = i + 2 + (neg ? 1 : 0);
            if (v >= t.size() || !is_int_literal(t[v].s)) continue;
            long n = std::strtol(std::string(t[v].s).c_str(), nullptr, 0) * (neg ? -1 : 1);
            if (name.rfind("EX_", 0) != 0 || n >= -1) continue;   // the codes: EX_ names below -1
            tab.codes.emplace(n, name);
            continue;
        }
        // A sum of terms up to the end of the enumerator or constant.
        long sum = 0;
        bool ok = false;
        size_t k = i + 2;
        for (;;) {
            long term = 0;
            if (k < t.size() && is_int_literal(t[k].s)) {
                term = std::strtol(std::string(t[k].s).c_str(), nullptr, 0);
                k += 1;
            } else if (k < t.size() && t[k].kind == ID && named.count(std::string(t[k].s))) {
                term = named[std::string(t[k].s)];
                k += 1;
            } else if (k + 3 < t.size() && t[k].kind == ID && t[k + 1].s == "(" && ex.count(std::string(t[k + 2].s)) &&
                       t[k + 3].s == ")") {
                term = ex[std::string(t[k + 2].s)] & 0xff;
                k += 4;
            } else {
                ok = false;
                break;
            }
            sum += term;
            ok = true;
            if (k < t.size() && t[k].s == "+") {
                k++;
                continue;
            }
            ok = k < t.size() && (t[k].s == "," || t[k].s == ";" || t[k].s == "}");
            break;
        }
        if (!ok) continue;
        named[name] = sum;
        if (sum != 0) tab.codes.emplace(sum, name);   // a table's "no error" is 0
    }
}

int excodes_main(const std::string &top, const std::vector<std::string> &dirs, const std::vector<std::string> &strict,
                 const std::vector<std::string> &tables, const std::string &stamp) {
    std::vector<CodeTable> tabs;
    for (size_t k = 0; k < tables.size(); k++) {
        CodeTable tab;
        size_t eq = tables[k].find('=');
        tab.rel = tables[k].substr(0, eq);
        if (eq != std::string::npos) tab.dir = tables[k].substr(eq + 1);
        std::string src;
        if (!read_file(fs::path(top) / tab.rel, src)) {
            std::fprintf(stderr, "srccheck: cannot read the table of result codes %s\n", tab.rel.c_str());
            return 2;
        }
        read_table(src, k == 0 ? nullptr : &tabs[0], tab);
        tabs.push_back(std::move(tab));
    }
    if (tabs.empty() || tabs[0].codes.empty()) {
        std::fprintf(stderr, "srccheck: no result codes in the table\n");
        return 2;
    }
    const std::string &suite = tabs[0].rel;
    auto under = [](const std::string &rel, const std::string &dir) { return rel.rfind(dir + "/", 0) == 0; };
    static const std::set<std::string_view> types = {
        "int", "long", "short", "char", "bool", "auto", "unsigned", "signed", "size_t", "ssize_t", "int8_t",
        "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "const", "constexpr",
        "static", "inline", "enum", "class", "struct", "union", "using", "typedef", "namespace"};
    static const std::set<std::string_view> ends = {";", ",", ")", "}", ":", "?", "]", "&&", "||", "==", "!="};
    static const std::set<std::string_view> arith = {"*", "/", "%", "+", "-", "<<", ">>", "&", "|", "^", "~", "!"};
    std::string bad;
    for (const auto &d : dirs)
        for (const auto &p : tree_files(fs::path(top) / d, true)) {
            std::string rel = rel_of(top, p), src;
            bool is_table = false;
            for (const auto &tab : tabs) is_table = is_table || tab.rel == rel;
            if (rel == suite || !read_file(p, src)) continue;
            bool strict_file = !is_table && std::any_of(strict.begin(), strict.end(),
                                                        [&](const std::string &s) { return under(rel, s); });
            if (!strict_file && src.find("EX_") == std::string::npos) continue;
            Clean c = clean(src, true);
            auto t = lex(c);
            const size_t n = t.size();
            std::set<int> lines;
            auto report = [&](int line, const std::string &why) {
                if (!lines.insert(line).second) return;
                std::string text = source_line(src, line);
                bad += "  " + rel + ":" + std::to_string(line) + ": " + text + "\n      " + why + "\n";
            };
            auto escaped = [&](int line) {
                std::string l = source_line(src, line);
                size_t at = l.find("//");
                return at != std::string::npos && l.find("not a result code", at) != std::string::npos;
            };
            // The code a literal at i (after a unary minus at i - 1) stands for, in this file.
            auto code_at = [&](size_t i, bool negative) -> const std::string * {
                if (i >= n || t[i].kind != NUM || !is_int_literal(t[i].s)) return nullptr;
                long v = std::strtol(std::string(t[i].s).c_str(), nullptr, 0) * (negative ? -1 : 1);
                for (const auto &tab : tabs) {
                    if (!tab.dir.empty() && !under(rel, tab.dir)) continue;
                    auto it = tab.codes.find(v);
                    if (it != tab.codes.end()) return &it->second;
                }
                return nullptr;
            };
            // Enumeration bodies: the '{' of each "enum ... {".
            std::vector<char> in_enum(n, 0);
            for (size_t i = 0; i < n; i++) {
                if (t[i].s != "enum") continue;
                size_t k = i + 1;
                while (k < n && t[k].s != "{" && t[k].s != ";" && t[k].s != "(") k++;
                if (k >= n || t[k].s != "{") continue;
                for (size_t m = k + 1, depth = 1; m < n && depth; m++) {
                    if (t[m].s == "{") depth++;
                    if (t[m].s == "}") depth--;
                    if (depth == 1) in_enum[m] = 1;
                }
                in_enum[k] = 2;
            }
            for (size_t i = 0; i < n; i++) {
                std::string_view s = t[i].s;
                // (a) An EX_ name defined here.
                if (t[i].kind == ID && s.rfind("EX_", 0) == 0) {
                    size_t b = i;
                    while (b > 0 && (t[b - 1].s == "*" || t[b - 1].s == "&")) b--;
                    bool def = (i >= 2 && t[i - 1].s == "define" && t[i - 2].s == "#") ||
                               (i + 1 < n && (t[i + 1].s == "=" || t[i + 1].s == "{" || t[i + 1].s == "#")) ||
                               (i > 0 && t[i - 1].s == "#") || (b > 0 && types.count(t[b - 1].s)) ||
                               (in_enum[i] && i > 0 && (t[i - 1].s == "{" || t[i - 1].s == ","));
                    if (def)
                        report(t[i].line, std::string(s) + " is defined outside " + suite +
                                              ": every code has its one name there (include it and use that name)");
                    continue;
                }
                if (!strict_file) continue;
                // (b) A constant that names a code: constexpr/const NAME = v, an
                // enumerator NAME = v, #define NAME v; v a code or an EX_ name.
                if (t[i].kind == ID && i + 2 < n && (t[i + 1].s == "=" || t[i + 1].s == "{" ||
                                                     (i >= 2 && t[i - 1].s == "define" && t[i - 2].s == "#"))) {
                    size_t v = t[i + 1].s == "=" || t[i + 1].s == "{" ? i + 2 : i + 1;
                    while (v < n && t[v].s == "(") v++;
                    bool neg = v < n && t[v].s == "-";
                    const std::string *code = neg ? code_at(v + 1, true) : code_at(v, false);
                    std::string named = code ? *code : v < n && t[v].s.rfind("EX_", 0) == 0 ? std::string(t[v].s) : "";
                    bool constant = in_enum[i] || (i >= 2 && t[i - 1].s == "define" && t[i - 2].s == "#");
                    for (size_t k = i; !constant && k-- > 0;) {
                        std::string_view w = t[k].s;
                        if (w == ";" || w == "{" || w == "}" || w == "(" || w == ")") break;
                        if (w == "constexpr" || w == "const" || w == "constinit") constant = true;
                    }
                    if (constant && !named.empty() && !escaped(t[i].line)) {
                        report(t[i].line, std::string(s) + " stands for " + named + ": use the table's name");
                        continue;
                    }
                }
                // (c) A bare code: a unary minus and a literal that is a whole value.
                if (s == "-" && i + 1 < n) {
                    const std::string *code = code_at(i + 1, true);
                    if (!code) continue;
                    std::string_view prev = i > 0 ? t[i - 1].s : ";";
                    bool unary = i == 0 || (t[i - 1].kind == PUNCT && prev != ")" && prev != "]") ||
                                 prev == "return" || prev == "case" || prev == "co_return";
                    if (!unary || arith.count(prev)) continue;
                    if (i + 2 < n && !ends.count(t[i + 2].s)) continue;
                    if (escaped(t[i].line)) continue;
                    report(t[i].line, "-" + std::string(t[i + 1].s) + " is " + *code + ": write the table's name");
                }
                // The further tables' codes are positive: a literal that is a whole value.
                if (t[i].kind == NUM && i > 0 && t[i - 1].s != "-" && tabs.size() > 1) {
                    bool other = false;
                    for (size_t k = 1; k < tabs.size(); k++)
                        other = other || (!tabs[k].dir.empty() && under(rel, tabs[k].dir));
                    if (!other) continue;
                    const std::string *code = code_at(i, false);
                    if (!code) continue;
                    std::string_view prev = t[i - 1].s;
                    bool whole = (t[i - 1].kind == PUNCT && !arith.count(prev) && prev != ")" && prev != "]" &&
                                  prev != "[") || prev == "return" || prev == "case";
                    if (!whole || (i + 1 < n && !ends.count(t[i + 1].s)) || escaped(t[i].line)) continue;
                    report(t[i].line, std::string(t[i].s) + " is " + *code + ": write the table's name");
                }
            }
        }
    if (!bad.empty()) {
        std::fprintf(stderr,
                     "A result code outside its table (every code has one name, in %s or the table of its "
                     "folder; a number that is no result code says so: \"// not a result code: ...\"):\n%s",
                     suite.c_str(), bad.c_str());
        return 1;
    }
    write_stamp(stamp);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: klivm_srccheck layers|offsets|hooks|excodes --top DIR ...\n");
        return 2;
    }
    std::string mode = argv[1], top, stamp, codecs, doc;
    std::vector<std::string> layers, dirs, strict, tables;
    std::vector<std::pair<std::string, std::string>> sides, progs;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--top") top = v;
        else if (k == "--stamp") stamp = v;
        else if (k == "--layers") layers = split(v, ':');
        else if (k == "--dirs") dirs = split(v, ':');
        else if (k == "--strict") strict = split(v, ':');
        else if (k == "--table") tables.push_back(v);
        else if (k == "--codecs") codecs = v;
        else if (k == "--doc") doc = v;
        else if (k == "--side" || k == "--prog") {
            size_t eq = v.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "srccheck: %s DIR=...\n", k.c_str());
                return 2;
            }
            (k == "--side" ? sides : progs).push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else {
            std::fprintf(stderr, "srccheck: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (top.empty() || stamp.empty()) {
        std::fprintf(stderr, "srccheck: --top and --stamp are needed\n");
        return 2;
    }
    if (mode == "layers") return layers_main(top, layers, sides, progs, stamp);
    if (mode == "offsets") return offsets_main(top, dirs, codecs, doc, stamp);
    if (mode == "hooks") return hooks_main(top, layers, doc, stamp);
    if (mode == "excodes") return excodes_main(top, dirs, strict, tables, stamp);
    std::fprintf(stderr, "srccheck: unknown check %s\n", mode.c_str());
    return 2;
}
