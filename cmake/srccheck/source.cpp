/*
 * Turns a source file into tokens with line numbers, and knows which bracket matches which and
 * what each '{' opens. Tree turns paths into names relative to the top and lists files. load()
 * reads a file into Source::src, and tokenize() takes it from there: clean() joins lines and drops
 * comments and literal contents, lex() cuts the result into tokens, and match_brackets() and
 * find_body() fill arrays indexed by token. The tokens are views into the cleaned text held by the
 * same Source, so that text must stay unchanged while they are in use. Line numbers refer to the
 * raw file throughout, which lets where() quote the original line.
 */
#include "source.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace sc {

// ---- The tree ------------------------------------------------------------------------------

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at <= s.size()) {
        size_t e = s.find(sep, at);
        if (e == std::string::npos) e = s.size();
        // Empty parts are dropped, so "a//b/" gives "a" and "b". At the last part e is s.size(),
        // which puts at one past it and ends the loop.
        if (e > at) v.push_back(s.substr(at, e - at));
        at = e + 1;
    }
    return v;
}

std::string fold(const std::string &path) {
    std::vector<std::string> out;
    bool abs = !path.empty() && path[0] == '/';
    for (const auto &part : split(path, '/')) {
        if (part == ".") continue;
        // A ".." cancels the part before it, but not another "..": "a/../../b" becomes "../b",
        // since the second ".." finds nothing left to remove.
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

bool under(const std::string &rel, const std::string &dir) {
    // The '/' test keeps "library/x.h" from counting as under "lib".
    return rel.size() > dir.size() && rel.compare(0, dir.size(), dir) == 0 && rel[dir.size()] == '/';
}

Tree::Tree(const std::string &top) : top_(fs::path(fold(fs::absolute(top).generic_string()))) {}

// Both sides are made absolute and folded the same way, so the comparison is on text alone;
// symbolic links are not resolved. The top itself (".") also comes back as an absolute path.
std::string Tree::rel(const fs::path &p) const {
    fs::path a(fold(fs::absolute(p).generic_string()));
    fs::path r = a.lexically_relative(top_);
    std::string s = r.generic_string();
    if (s.empty() || s == "." || s.rfind("..", 0) == 0) return a.generic_string();
    return s;
}

bool Tree::is_file(const std::string &rel) const {
    std::error_code ec;
    // Joining an absolute path to top_ yields that path itself, so a name that rel() left absolute
    // is looked up where it really is. The error_code makes a missing file a plain false instead
    // of an exception.
    return rel.rfind("../", 0) != 0 && fs::is_regular_file(top_ / rel, ec);
}

std::vector<std::string> Tree::files(const std::string &dir, bool sources_only) const {
    std::vector<fs::path> found;
    std::error_code ec;
    const fs::path root = top_ / dir;
    // A folder that does not exist gives an empty list, not an error.
    if (!fs::is_directory(root, ec)) return {};
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        if (sources_only && ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".cc" && ext != ".inc")
            continue;
        // Names are kept from the top, not from dir: files("lib", ...) yields "lib/access/x.h",
        // the form the other Tree methods take.
        found.push_back(it->path().lexically_relative(top_));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> v;
    for (const auto &p : found) v.push_back(p.generic_string());
    return v;
}

std::vector<std::string> Tree::top_dirs() const {
    std::vector<std::string> v;
    std::error_code ec;
    // The order is whatever the file system gives, unlike the sorted result of files(). Names that
    // start with '.' are skipped.
    for (const auto &e : fs::directory_iterator(top_, ec))
        if (e.is_directory() && e.path().filename().string()[0] != '.') v.push_back(e.path().filename().string());
    return v;
}

bool read_file(const fs::path &p, std::string &out) {
    // Binary mode keeps any '\r', which splice() and line_text() allow for. An empty file still
    // reads as success with an empty string, and out is left alone when the file does not open.
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The temporary stream opens, truncates and closes the file at once, leaving it empty. A failure
// to open is not reported.
void write_stamp(const std::string &stamp) { std::ofstream(stamp, std::ios::trunc); }

// ---- The text ------------------------------------------------------------------------------

namespace {

// The cast matters: isalnum on a negative char, such as a UTF-8 byte where char is signed, is
// undefined.
bool ident_char(char ch) { return std::isalnum((unsigned char)ch) || ch == '_'; }

// Phase 2: backslash-newlines joined; ln[i] is the source line of s[i].
void splice(const std::string &src, std::string &s, std::vector<int> &ln) {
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
        // Counted after the push, so a newline belongs to the line it ends.
        if (src[i] == '\n') no++;
    }
}

// Phase 3, one token of the spliced text at i that is no plain character:
// a comment, a raw string, a string or character literal. Returns the
// index after it, or i when there is none at i.
class Phase3 {
  public:
    Phase3(const std::string &s, const std::vector<int> &ln, bool blank, Clean &c) : s_(s), ln_(ln), blank_(blank), c_(c) {}

    size_t at(size_t i) {
        const char ch = s_[i];
        const bool next_is = i + 1 < s_.size();
        if (ch == '/' && next_is && s_[i + 1] == '/') {
            while (i < s_.size() && s_[i] != '\n') i++;
            // The blank keeps the tokens on both sides apart. The newline that ends the comment is
            // not consumed; clean() copies it as a plain character.
            put(' ', i ? i - 1 : 0);
            return i;
        }
        if (ch == '/' && next_is && s_[i + 1] == '*') {
            size_t e = s_.find("*/", i + 2);
            e = e == std::string::npos ? s_.size() : e + 2;
            // A blank for the comment, then each newline inside it, so the cleaned text has as
            // many line breaks as the comment had. An unclosed comment runs to the end of the
            // text.
            put(' ', i);
            for (size_t k = i; k < e; k++)
                if (s_[k] == '\n') put('\n', k);
            return e;
        }
        if (ch == '"' && raw_prefix(i)) {
            size_t e = raw(i);
            if (e != none) return e;
        }
        // A literal up to its closing quote (a digit separator 1'000 is not one).
        if (ch == '"' || (ch == '\'' && !(i > 0 && std::isxdigit((unsigned char)s_[i - 1]) && next_is &&
                                          std::isxdigit((unsigned char)s_[i + 1]))))
            return quoted(i);
        return i;
    }
    // The only place that writes output. Adding a character and its line together keeps text and
    // line the same length, which lex() needs to look up a token's line by its position.
    void put(char ch, size_t at) {
        c_.text += ch;
        c_.line.push_back(ln_[at]);
    }

  private:
    // R"delim( ... )delim", with an optional prefix (u8R, uR, UR, LR).
    bool raw_prefix(size_t i) const {
        // The prefix has already been copied as plain characters when the quote is reached, so it
        // is recognised by looking back. In FOOR"x" the 'O' before the 'R' makes it part of a
        // longer name, not a raw string.
        if (i == 0 || s_[i - 1] != 'R') return false;
        if (i < 2 || !ident_char(s_[i - 2])) return true;
        char p = s_[i - 2];
        return p == 'u' || p == 'U' || p == 'L' || p == '8';
    }
    size_t raw(size_t i) {
        size_t open = s_.find('(', i + 1);
        // Nothing has been put yet at this point, so at() can go on and treat the quote as an
        // ordinary literal.
        if (open == std::string::npos) return none;
        // For R"ab(x)ab" the delimiter is "ab" and the text looked for is )ab", so a lone quote or
        // parenthesis inside does not end the string.
        std::string close = ")" + s_.substr(i + 1, open - i - 1) + "\"";
        size_t e = s_.find(close, open + 1);
        e = e == std::string::npos ? s_.size() : e + close.size();
        put('"', i);
        for (size_t k = i + 1; k < e; k++)
            if (!blank_ || s_[k] == '\n') put(blank_ ? '\n' : s_[k], k);
        // When blanking, the loop above drops the closing quote along with the contents, so it is
        // put back here. When not blanking, the loop has already copied it.
        if (blank_) put('"', e - 1);
        return e;
    }
    // A backslash skips two characters, so in "a\"b" the inner quote does not close the literal.
    // The search stops at a newline, which confines an unclosed quote to its own line.
    size_t quoted(size_t i) {
        const char q = s_[i];
        size_t k = i + 1;
        while (k < s_.size() && s_[k] != q && s_[k] != '\n') k += s_[k] == '\\' ? 2 : 1;
        // A backslash as the very last character moves k one past the end.
        if (k > s_.size()) k = s_.size();
        put(q, i);
        if (!blank_)
            for (size_t m = i + 1; m < k; m++) put(s_[m], m);
        if (k < s_.size() && s_[k] == q) put(q, k), k++;
        return k;
    }

    const std::string &s_;
    const std::vector<int> &ln_;
    const bool blank_;
    Clean &c_;
};

}  // namespace

Clean clean(const std::string &src, bool blank_strings) {
    std::string s;
    std::vector<int> ln;
    splice(src, s, ln);
    Clean c;
    c.text.reserve(s.size());
    c.line.reserve(s.size());
    Phase3 p(s, ln, blank_strings, c);
    for (size_t i = 0; i < s.size();) {
        // at() either puts its own output and returns a later index, or puts nothing and returns
        // i; only then is the character copied here.
        size_t e = p.at(i);
        if (e != i) {
            i = e;
            continue;
        }
        p.put(s[i], i);
        i++;
    }
    return c;
}

// ---- Tokens --------------------------------------------------------------------------------

namespace {

// The end of the number that starts at b: digits, letters, '.', digit
// separators, and an exponent's sign (1e+5, 0x1p-3; not 0x1e+5, a sum).
size_t number_end(const std::string &t, size_t b) {
    const bool hex = t[b] == '0' && b + 1 < t.size() && (t[b + 1] == 'x' || t[b + 1] == 'X');
    size_t i = b;
    while (i < t.size()) {
        char ch = t[i];
        // t[i - 1] is not read at i == b, because lex() calls this only on a digit or a '.', never
        // on a sign.
        bool sign = (ch == '+' || ch == '-') && std::strchr("eEpP", t[i - 1]) &&
                    !(hex && (t[i - 1] == 'e' || t[i - 1] == 'E'));
        if (!ident_char(ch) && ch != '.' && ch != '\'' && !sign) break;
        i++;
    }
    return i;
}

}  // namespace

std::vector<Tok> lex(const Clean &c) {
    std::vector<Tok> v;
    v.reserve(c.text.size() / 4);
    const std::string &t = c.text;
    for (size_t i = 0; i < t.size();) {
        const char ch = t[i];
        if (std::isspace((unsigned char)ch)) {
            i++;
            continue;
        }
        const size_t b = i;
        Kind k;
        if (std::isalpha((unsigned char)ch) || ch == '_') {
            while (i < t.size() && ident_char(t[i])) i++;
            k = ID;
        } else if (std::isdigit((unsigned char)ch) || (ch == '.' && i + 1 < t.size() && std::isdigit((unsigned char)t[i + 1]))) {
            i = number_end(t, b);
            k = NUM;
        } else if (ch == '"' || ch == '\'') {
            // The next quote of the same kind is the closer only because blanking removed the
            // contents. Text cleaned with blank_strings false could end a literal early at an
            // escaped quote.
            size_t e = t.find(ch, i + 1);
            i = e == std::string::npos ? t.size() : e + 1;
            k = STR;
        } else {
            // Pairs of characters, read two at a time. ">>" and ">=" are absent, so the end of
            // vector<vector<int>> gives two '>' tokens that can be matched one by one. Longer
            // operators come out in pieces: "<<=" is "<<" and "=".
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
        v.push_back({k, std::string_view(t.data() + b, i - b), c.line[b], b});
    }
    return v;
}

bool is_int_literal(std::string_view s) {
    if (s.empty() || !std::isdigit((unsigned char)s[0])) return false;
    if (s.find('.') != std::string_view::npos) return false;
    // In hexadecimal an 'e' is a digit, so 0x1E is an integer while 1e5 is not.
    if (s.size() > 1 && (s[1] == 'x' || s[1] == 'X')) return true;
    return s.find_first_of("eE") == std::string_view::npos;
}

long int_value(std::string_view s) {
    std::string digits;
    for (char ch : s)
        if (ch != '\'') digits += ch;
    // Base 0 reads the prefix, and parsing stops at a suffix: "1'000u" gives 1000, "0x10" gives
    // 16, "010" gives 8. A value too large for long is clamped to LONG_MAX.
    return std::strtol(digits.c_str(), nullptr, 0);
}

// Built-in type words such as int, char and auto are not in the set, so they give false.
bool is_keyword(std::string_view s) {
    static const std::unordered_set<std::string_view> k = {
        "return", "case", "goto", "else", "new", "delete", "throw", "sizeof", "typedef", "using", "namespace",
        "if", "while", "for", "switch", "do", "break", "continue", "default", "operator", "template",
        "typename", "class", "struct", "union", "enum", "public", "private", "protected", "co_return",
        "co_await", "co_yield", "alignof", "decltype", "noexcept", "static_assert", "true", "false", "nullptr",
        "this", "const", "volatile", "static", "extern", "inline", "constexpr", "consteval", "constinit",
        "mutable", "register", "thread_local", "virtual", "explicit", "friend", "and", "or", "not", "xor",
        "bitand", "bitor", "compl"};
    return k.count(s) > 0;
}

// ---- Brackets and bodies -------------------------------------------------------------------

namespace {

// Each bracket's partner, and the innermost open bracket around each token:
// a closer pops to the opener it matches (a stray closer is passed over).
void match_brackets(Source &f) {
    const auto &t = f.t;
    const size_t n = t.size();
    f.match.assign(n, none);
    f.encl.assign(n, none);
    std::vector<size_t> stack;
    for (size_t i = 0; i < n; i++) {
        // Set before the bracket itself is pushed or popped. In f(a) the '(' gets whatever
        // surrounds the call, while both a and the ')' get the '('. The index is always smaller
        // than i, so walking encl outward ends.
        f.encl[i] = stack.empty() ? none : stack.back();
        if (t[i].kind != PUNCT || t[i].s.size() != 1) continue;
        const char ch = t[i].s[0];
        if (ch == '(' || ch == '[' || ch == '{') {
            stack.push_back(i);
        } else if (ch == ')' || ch == ']' || ch == '}') {
            const char want = ch == ')' ? '(' : ch == ']' ? '[' : '{';
            for (size_t k = stack.size(); k-- > 0;)
                if (t[stack[k]].s[0] == want) {
                    f.match[stack[k]] = i;
                    f.match[i] = stack[k];
                    // Openers above the match are discarded with it: in "( [ )" the ')' pairs with
                    // the '(' and the '[' keeps none as its partner.
                    stack.resize(k);
                    break;
                }
        }
    }
}

// The name after "struct" at k, up to the '{' at i: over alignas(...) and
// [[attributes]], the last part of a qualified name (struct a::b {).
std::string struct_tag(const Source &f, size_t k, size_t i) {
    const auto &t = f.t;
    for (size_t m = k + 1; m < i; m++) {
        if (t[m].s == "alignas" && m + 1 < i && f.match[m + 1] != none) {
            m = f.match[m + 1];
            continue;
        }
        if (t[m].s == "[" && f.match[m] != none) {
            m = f.match[m];
            continue;
        }
        if (t[m].kind != ID || t[m].s == "final") return "";
        std::string name(t[m].s);
        while (m + 2 < i && t[m + 1].s == "::" && t[m + 2].kind == ID) {
            m += 2;
            name = std::string(t[m].s);
        }
        return name;
    }
    return "";
}

// What the '{' at i opens, read back from it: "namespace x {", "extern "C"
// {", "enum class e : int {", "struct alignas(8) x : y, z {",
// "typedef struct { ... } name;", anything else.
void find_body(Source &f, size_t i) {
    const auto &t = f.t;
    f.body[i] = B_OTHER;
    // Walks back from the token before the '{', over fewer than 60 tokens. If nothing decides by
    // then, the body stays B_OTHER.
    for (size_t k = i; k-- > 0 && i - k < 60;) {
        std::string_view s = t[k].s;
        if ((s == ")" || s == "]") && f.match[k] != none) {
            const size_t o = f.match[k];
            // A parameter list or a condition ends the search here, so "struct s f() {" is a
            // function body and not a struct. Only the parentheses of alignas and the two
            // attribute forms are stepped over.
            if (s == ")" && !(o > 0 && (t[o - 1].s == "alignas" || t[o - 1].s == "__attribute__" ||
                                       t[o - 1].s == "__declspec")))
                return;
            k = o;
            continue;
        }
        if (s == ";" || s == "}" || s == "{" || s == "=" || s == ")" || s == "(") return;
        if (s == "namespace") {
            // In "namespace {" the token after the keyword is the '{' itself, so k + 1 is in
            // range.
            f.body[i] = t[k + 1].kind == ID ? B_NAMESPACE : B_UNNAMED;
            return;
        }
        // Blanking has emptied the literal, so any linkage string is taken alike.
        if (t[k].kind == STR && k > 0 && t[k - 1].s == "extern") {
            f.body[i] = B_NAMESPACE;
            return;
        }
        // Tested before the struct case, because walking back through "enum class e {" meets
        // "class" first.
        if (s == "enum" || ((s == "class" || s == "struct") && k > 0 && t[k - 1].s == "enum")) {
            f.body[i] = B_ENUM;
            return;
        }
        if (s == "struct" || s == "class" || s == "union") {
            f.body[i] = s == "class" ? B_CLASS : B_STRUCT;
            std::string alias;
            // The typedef name stands after the closing brace, so this needs the brackets matched
            // already. In "typedef struct { } *p;" a '*' follows, and the alias stays empty.
            if (k > 0 && t[k - 1].s == "typedef" && f.match[i] != none && f.id(f.match[i] + 1))
                alias = std::string(t[f.match[i] + 1].s);
            f.names[i] = {struct_tag(f, k, i), alias};
            return;
        }
    }
}

}  // namespace

std::string Source::type_name(size_t brace) const {
    auto it = names.find(brace);
    if (it == names.end()) return "";
    return it->second.second.empty() ? it->second.first : it->second.second;
}

std::string Source::tag_name(size_t brace) const {
    auto it = names.find(brace);
    if (it == names.end()) return "";
    return it->second.first.empty() ? it->second.second : it->second.first;
}

bool Source::at_namespace(size_t i, bool *unnamed) const {
    *unnamed = false;
    for (size_t o = encl[i]; o != none; o = encl[o]) {
        // A parenthesis or square bracket counts as 0, so a parameter is not at namespace scope.
        // For a name in namespace { namespace a { } } the walk passes both levels and returns true
        // with *unnamed set.
        const char k = t[o].s == "{" ? body[o] : 0;
        if (k == B_UNNAMED) *unnamed = true;
        else if (k != B_NAMESPACE) return false;
    }
    return true;
}

size_t Source::brace_of(size_t i) const {
    // Asked at a '}', this gives its own '{'; asked at a '{', it gives the one outside it.
    size_t o = encl[i];
    while (o != none && t[o].s != "{") o = encl[o];
    return o;
}

std::string Source::line_text(int no) const {
    // The line starts are built on the first call and kept, so src must not change afterwards. For
    // "a\nb" they are 0 and 2, and line no begins at starts_[no - 1].
    if (starts_.empty()) {
        starts_.push_back(0);
        for (size_t i = 0; i < src.size(); i++)
            if (src[i] == '\n') starts_.push_back(i + 1);
    }
    if (no < 1 || (size_t)no > starts_.size()) return "";
    size_t at = starts_[no - 1];
    size_t e = src.find('\n', at);
    std::string l = src.substr(at, e == std::string::npos ? std::string::npos : e - at);
    size_t b = l.find_first_not_of(" \t");
    size_t z = l.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : l.substr(b, z - b + 1);
}

std::string Source::where(int no) const { return "  " + rel + ":" + std::to_string(no) + ": " + line_text(no); }

bool load(const Tree &tree, const std::string &rel, Source &s, bool tokens) {
    s.rel = rel;
    if (!read_file(tree.at(rel), s.src)) return false;
    // Without tokens only rel and src are filled: size() is 0, and the methods that index encl
    // must not be called.
    if (tokens) tokenize(s);
    return true;
}

void tokenize(Source &s) {
    s.c = clean(s.src, true);
    s.t = lex(s.c);
    // The order is fixed: find_body() steps over parentheses through match and writes into body,
    // so both must cover all tokens before the loop starts.
    match_brackets(s);
    s.body.assign(s.t.size(), 0);
    for (size_t i = 0; i < s.t.size(); i++)
        if (s.t[i].kind == PUNCT && s.t[i].s == "{") find_body(s, i);
}

}  // namespace sc
