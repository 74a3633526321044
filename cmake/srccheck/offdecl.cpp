// The offset check's reading of the declarations: which names are byte
// buffers (a variable or parameter declared uint8_t, unsigned char,
// std::byte, an alias of one, a container or an array reference of them,
// an auto name bound to one; seen through the declaration in scope, members
// by their struct), which are views that hold bytes (a char buffer or
// another integer pointer filled from bytes), which are wire blocks, and
// the macros that index their parameter.

#include "offsets.h"

namespace sc {

// ---- Types -------------------------------------------------------------------------------

// uint8_t, std::uint8_t, unsigned char, std::byte, u_char, u_int8_t, __u8
// or an alias of one (with const before or after) at t[i]; *end is the first
// token after it.
bool OffsetCheck::byte_type_at(const std::vector<Tok> &t, size_t i, size_t *end) const {
    size_t k = i;
    while (k < t.size() && (t[k].s == "const" || t[k].s == "volatile")) k++;
    bool std_ns = false;
    if (k + 2 < t.size() && t[k].s == "std" && t[k + 1].s == "::") k += 2, std_ns = true;
    if (k >= t.size()) return false;
    const std::string_view s = t[k].s;
    if (s == "uint8_t" || s == "u_char" || s == "u_int8_t" || s == "__u8" || (s == "byte" && std_ns) ||
        (t[k].kind == ID && byte_aliases.count(std::string(s)))) {
        k++;
    } else if (s == "unsigned" && k + 1 < t.size() && t[k + 1].s == "char") {
        k += 2;
    } else {
        return false;
    }
    while (k < t.size() && (t[k].s == "const" || t[k].s == "volatile")) k++;
    *end = k;
    return true;
}

// std::array<uint8_t, N>, std::vector<uint8_t>, std::span<const uint8_t>,
// std::basic_string<uint8_t> ... at t[i]; *end after the closing '>'.
bool OffsetCheck::byte_container_at(const std::vector<Tok> &t, size_t i, size_t *end) const {
    static const std::set<std::string_view> names = {"array", "vector", "span", "basic_string", "basic_string_view"};
    if (i + 2 >= t.size() || !names.count(t[i].s) || t[i + 1].s != "<") return false;
    size_t k;
    if (!byte_type_at(t, i + 2, &k)) return false;
    return (*end = args_end(t, i + 1)) != none;
}

// A view type at t[i]: char (or signed char: an array or a pointer of it
// holds chars), a container of chars (std::string, std::string_view,
// std::vector<char>, std::array<char, N>), or another integer type whose
// pointer can be laid over bytes (int8_t, uint16_t, ..., short). *end is the
// first token after it; *chars tells a char view.
bool OffsetCheck::view_type_at(const std::vector<Tok> &t, size_t i, size_t *end, bool *chars) const {
    static const std::set<std::string_view> ints = {"int8_t", "int16_t", "uint16_t", "int32_t", "uint32_t",
                                                    "int64_t", "uint64_t", "short"};
    if (i >= t.size()) return false;
    const std::string_view s = t[i].s;
    *chars = true;
    if (s == "char" || s == "string" || s == "string_view") {
        *end = i + 1;
        return true;
    }
    if ((s == "vector" || s == "array" || s == "basic_string") && i + 2 < t.size() && t[i + 1].s == "<" &&
        t[i + 2].s == "char")
        return (*end = args_end(t, i + 1)) != none;
    *chars = false;
    if (ints.count(s)) {
        *end = i + 1;
        return true;
    }
    return false;
}

bool OffsetCheck::view_cast_at(const ByteFile &f, size_t i, size_t *end) const {
    const auto &t = f.t;
    size_t k = i + 1;
    while (k < t.size() && (t[k].s == "const" || t[k].s == "volatile")) k++;
    size_t e;
    bool chars;
    if (!byte_type_at(t, k, &e)) {
        size_t m = k;
        if (m + 2 < t.size() && t[m].s == "std" && t[m + 1].s == "::") m += 2;
        if (m + 1 < t.size() && (t[m].s == "signed" || t[m].s == "unsigned")) m++;
        // A char or an integer, not a container of them.
        if (!view_type_at(t, m, &e, &chars) || e != m + 1 || t[m].s == "string" || t[m].s == "string_view")
            return false;
        while (e < t.size() && (t[e].s == "const" || t[e].s == "volatile")) e++;
    }
    if (e >= t.size() || t[e].s != "*") return false;
    while (e < t.size() && (t[e].s == "*" || t[e].s == "const")) e++;
    *end = e;
    return true;
}

// Whether the name at token i is cast to a byte pointer right before it:
// reinterpret_cast<const uint8_t *>(name ...), (uint8_t *)name.
bool OffsetCheck::byte_cast_before(const ByteFile &f, size_t i) const {
    const auto &t = f.t;
    if (i >= 2 && t[i - 1].s == "(" && t[i - 2].s == ">") {
        size_t k = i - 2;
        while (k > 0 && t[k].s != "<") k--;
        size_t e;
        return k > 0 && is_cast_word(t[k - 1].s) && byte_type_at(t, k + 1, &e) && e < t.size() && t[e].s == "*";
    }
    if (i >= 1 && t[i - 1].s == ")" && f.match[i - 1] != none) {
        size_t o = f.match[i - 1], e;
        return byte_type_at(t, o + 1, &e) && e < i - 1 && t[e].s == "*";
    }
    return false;
}

// Aliases of byte types and byte buffer types: using u8 = uint8_t,
// typedef unsigned char byte_t, using bytes = std::vector<uint8_t>,
// typedef uint8_t blk_t[512], using bp = const uint8_t *.
void OffsetCheck::find_aliases(const ByteFile &f) {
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
        const std::string nm(t[name].s);
        const bool array = t[i].s == "typedef" && name + 1 < e && t[name + 1].s == "[";
        const size_t type_end = t[i].s == "typedef" ? name : e;
        if (byte_type_at(t, b, &k)) {
            size_t m = k;
            while (m < type_end && (t[m].s == "*" || t[m].s == "const")) m++;
            if (m != type_end) continue;
            if (m > k || array) buf_aliases.insert(nm);
            else byte_aliases.insert(nm);
        } else if (byte_container_at(t, b + (t[b].s == "std" && t[b + 1].s == "::" ? 2 : 0), &k) ||
                   (t[b].kind == ID && buf_aliases.count(std::string(t[b].s)))) {
            buf_aliases.insert(nm);
        }
    }
}

// #define NAME(a, b) ... a[b] ..., or a + b: the parameters' positions.
void OffsetCheck::find_indexers(const ByteFile &f) {
    const auto &t = f.t;
    for (size_t i = 0; i + 4 < t.size(); i++) {
        if (t[i].s != "#" || t[i + 1].s != "define" || t[i + 2].kind != ID || t[i + 3].s != "(" ||
            t[i + 3].pos != t[i + 2].pos + t[i + 2].s.size() || f.match[i + 3] == none)
            continue;
        std::vector<std::string_view> params;
        for (size_t k = i + 4; k < f.match[i + 3]; k++)
            if (t[k].kind == ID) params.push_back(t[k].s);
        size_t end = f.c.text.find('\n', t[i].pos);
        if (end == std::string::npos) end = f.c.text.size();
        auto param = [&](size_t k) -> size_t {
            for (size_t p = 0; p < params.size(); p++)
                if (t[k].s == params[p]) return p;
            return none;
        };
        // A parameter, bare or in parentheses, that ends at k or starts at k.
        auto ending = [&](size_t k) { return t[k].s == ")" && k >= 2 && t[k - 2].s == "(" ? param(k - 1) : param(k); };
        auto starting = [&](size_t k) { return t[k].s == "(" && k + 2 < t.size() && t[k + 2].s == ")" ? param(k + 1) : param(k); };
        for (size_t k = f.match[i + 3] + 2; k + 1 < t.size() && t[k + 1].pos < end; k++) {
            if ((t[k].s != "[" && t[k].s != "+") || t[k + 1].pos >= end) continue;
            const size_t buf = ending(k - 1), at = starting(k + 1);
            if (buf != none && at != none && buf != at) indexers[std::string(t[i + 2].s)] = {buf, at};
        }
        i = f.match[i + 3];
    }
}

// ---- Declarations ------------------------------------------------------------------------

// The declarations of one file.
class DeclScan {
  public:
    DeclScan(OffsetCheck &chk, ByteFile &f) : chk_(chk), f_(f), t_(f.t), n_(f.t.size()) {}
    void run();

  private:
    enum View { NO_VIEW, CHAR_VIEW, STRING_VIEW, INT_VIEW };
    bool ident(size_t k) const { return k < n_ && t_[k].kind == ID && !is_keyword(t_[k].s); }
    size_t scope_end(size_t i) const;
    std::string struct_key(size_t o) const {
        std::string s = f_.type_name(o);
        return s.empty() ? "@" + f_.rel + "#" + std::to_string(o) : s;
    }
    // What a declaration's type is of the wire types (platform/wireblock.h).
    enum Wire { W_NONE, W_BLOCK, W_OTHER };
    void record(size_t name, bool byte, bool small, const std::string &type, View view = NO_VIEW,
                size_t init = none, Wire wire = W_NONE, bool ptr = false);
    void declarators(size_t k, bool byte_type, bool container, const std::string &type, View view = NO_VIEW,
                     Wire wire = W_NONE);
    bool after_struct(size_t i);
    bool byte_decl(size_t &i);
    bool view_decl(size_t &i);
    bool auto_decl(size_t &i);
    void other_decl(size_t i);

    OffsetCheck &chk_;
    ByteFile &f_;
    const std::vector<Tok> &t_;
    const size_t n_;
};

// The scope of a declaration at token i: to the end of its block; a
// parameter's (or a for or if head's) reaches over the body that follows.
size_t DeclScan::scope_end(size_t i) const {
    const size_t o = f_.encl[i];
    if (o == none) return n_;
    if (t_[o].s == "(" && f_.match[o] != none) {
        for (size_t k = f_.match[o] + 1; k < n_; k++) {
            if (t_[k].s == ";") return k;
            if (t_[k].s == "{") return f_.match[k] == none ? n_ : f_.match[k];
            if (t_[k].s == "(" && f_.match[k] != none) k = f_.match[k];  // noexcept(...)
        }
        return n_;
    }
    return f_.match[o] == none ? n_ : f_.match[o];
}

void DeclScan::record(size_t name, bool byte, bool small, const std::string &type, View view, size_t init, Wire wire,
                      bool ptr) {
    f_.is_decl_name[name] = 1;
    const bool block = wire == W_BLOCK && !ptr;
    const size_t o = f_.encl[name];
    const std::string nm(t_[name].s);
    if (f_.struct_body(o)) {
        auto &m = chk_.structs[struct_key(o)];
        if (!m.count(nm)) m[nm] = {byte && !small, block, type, wire != W_NONE && !ptr, wire != W_NONE && ptr};
    }
    const char b = o == none || !f_.is(o, "{") ? 0 : f_.body[o];
    if (o == none || b == B_NAMESPACE || b == B_UNNAMED || b == B_STRUCT || b == B_CLASS) {
        Global &g = chk_.globals[nm];
        if (byte && !small) g.byte = true;
        else g.other = true;
        if (block) g.block = true;
        if (wire != W_NONE) (ptr ? g.wire_ptr : g.wire) = true;
        if (!type.empty()) g.types.insert(type);
    }
    Decl d{byte, name, scope_end(name), type};
    d.view = view != NO_VIEW;
    d.chars = view == CHAR_VIEW || view == STRING_VIEW;
    d.block = block;
    d.wire = wire != W_NONE && !ptr;
    d.wire_ptr = wire != W_NONE && ptr;
    d.init = init;
    f_.decls[t_[name].s].push_back(d);
}

// Declarators after a type that ends before token k: "*p", "b[4]", "&r",
// "x = ...", several separated by commas.
void DeclScan::declarators(size_t k, bool byte_type, bool container, const std::string &type, View view, Wire wire) {
    while (k < n_) {
        int ptr = 0;
        while (k < n_ && (t_[k].s == "*" || t_[k].s == "&" || t_[k].s == "&&" || t_[k].s == "const" ||
                          t_[k].s == "volatile" || t_[k].s == "__restrict" || t_[k].s == "__restrict__")) {
            if (t_[k].s == "*") ptr++;
            k++;
        }
        // An array reference or a pointer to an array: (&b)[512], (*p)[512].
        if (k + 4 < n_ && t_[k].s == "(" && (t_[k + 1].s == "&" || t_[k + 1].s == "*") && ident(k + 2) &&
            t_[k + 3].s == ")" && t_[k + 4].s == "[") {
            if (byte_type || view == CHAR_VIEW) record(k + 2, byte_type, false, "", view == CHAR_VIEW ? CHAR_VIEW : NO_VIEW);
            return;
        }
        if (!ident(k) || k + 1 >= n_) return;
        const std::string_view next = t_[k + 1].s;
        // A container's direct initialization: std::string s(p, n).
        const bool direct = next == "(" && ptr == 0 && (container || view == STRING_VIEW);
        if (next != "[" && next != "=" && next != ";" && next != "," && next != ")" && next != "{" && next != ":" &&
            !direct)
            return;
        const bool byte = byte_type ? (ptr > 0 || next == "[") : (container && ptr == 0);
        // A byte array of a small literal size is a field, not a block.
        bool small = false;
        if (byte_type && ptr == 0 && next == "[" && k + 3 < n_ && t_[k + 2].kind == NUM && t_[k + 3].s == "]" &&
            !(k + 4 < n_ && t_[k + 4].s == "["))
            small = is_int_literal(t_[k + 2].s) && int_value(t_[k + 2].s) < 16;
        View v = NO_VIEW;
        if (view == CHAR_VIEW && (ptr > 0 || next == "[")) v = CHAR_VIEW;
        if (view == STRING_VIEW && ptr == 0) v = STRING_VIEW;
        if (view == INT_VIEW && ptr > 0) v = INT_VIEW;
        record(k, byte, small, byte_type || container || view ? "" : type, v, none, wire, ptr > 0);
        // Past the initializer to a comma at this level, then the next declarator.
        size_t m = k + 1;
        while (m < n_) {
            const std::string_view s = t_[m].s;
            if ((s == "(" || s == "[" || s == "{") && f_.match[m] != none) {
                m = f_.match[m] + 1;
                continue;
            }
            if (s == "," || s == ";" || s == ")" || s == "}") break;
            m++;
        }
        if (m >= n_ || t_[m].s != ",") return;
        // In a parameter list the next one names its own type.
        if (f_.encl[k] != none && t_[f_.encl[k]].s == "(") return;
        k = m + 1;
    }
}

// "} name;" after a struct body: a member or a variable of that struct.
bool DeclScan::after_struct(size_t i) {
    if (t_[i].s != "}" || f_.match[i] == none || !f_.struct_body(f_.match[i])) return false;
    const size_t o = f_.match[i];
    size_t k = o;
    while (k > 0 && t_[k - 1].s != "typedef" && t_[k - 1].s != ";" && t_[k - 1].s != "{" && t_[k - 1].s != "}") k--;
    if (!(k > 0 && t_[k - 1].s == "typedef")) declarators(i + 1, false, false, struct_key(o));
    return true;
}

// A byte type, a byte container or a byte buffer alias at i, and what it
// declares; a template argument or a cast declares nothing.
bool DeclScan::byte_decl(size_t &i) {
    size_t k;
    if (chk_.byte_type_at(t_, i, &k)) {
        if (i > 0 && t_[i - 1].s == "::") return true;
        size_t m = k;
        while (m < n_ && (t_[m].s == "*" || t_[m].s == "const")) m++;
        const bool cast = (i > 0 && t_[i - 1].s == "<") || (m < n_ && (t_[m].s == ")" || t_[m].s == ">"));
        if (!cast) declarators(k, true, false, "");
        i = k - 1;
        return true;
    }
    if (chk_.byte_container_at(t_, i, &k) || chk_.buf_aliases.count(std::string(t_[i].s))) {
        if (chk_.buf_aliases.count(std::string(t_[i].s))) k = i + 1;
        declarators(k, false, true, "");
        return true;
    }
    return false;
}

// A view type at i (char, a string, int8_t, uint16_t, ...).
bool DeclScan::view_decl(size_t &i) {
    size_t k;
    bool chars;
    if (!chk_.view_type_at(t_, i, &k, &chars)) return false;
    size_t m = k;
    while (m < n_ && (t_[m].s == "*" || t_[m].s == "const")) m++;
    const bool arg = i > 0 && t_[i - 1].s == "<" && (t_[i].s == "char" || !chars);
    if (!arg && !(m < n_ && (t_[m].s == ")" || t_[m].s == ">")))  // not a template argument, not a cast
        declarators(k, false, false, "", !chars ? INT_VIEW : t_[i].s == "char" ? CHAR_VIEW : STRING_VIEW);
    i = k - 1;
    return true;
}

// auto p = <byte buffer>, auto *p = reinterpret_cast<uint8_t *>(...); and a
// generic parameter ([](const auto *b), void f(auto &b)), whose type is
// what the caller hands in: bytes, as far as the check can tell.
bool DeclScan::auto_decl(size_t &i) {
    if (t_[i].s != "auto") return false;
    size_t m = i + 1;
    while (m < n_ && (t_[m].s == "*" || t_[m].s == "&" || t_[m].s == "&&" || t_[m].s == "const")) m++;
    if (!ident(m) || m + 1 >= n_) return false;
    if ((t_[m + 1].s == "," || t_[m + 1].s == ")") && f_.encl[m] != none && t_[f_.encl[m]].s == "(") {
        record(m, true, false, "");
        i = m;
        return true;
    }
    if (m + 2 >= n_ || t_[m + 1].s != "=") return false;
    const size_t e = m + 2;
    size_t q;
    bool byte = false;
    if (is_cast_word(t_[e].s) && e + 2 < n_ && t_[e + 1].s == "<" && chk_.byte_type_at(t_, e + 2, &q) && q < n_ &&
        t_[q].s == "*")
        byte = true;
    else if (t_[e].s == "(" && e + 1 < n_ && chk_.byte_type_at(t_, e + 1, &q) && q < n_ && t_[q].s == "*")
        byte = true;
    // A name or a member chain (a.b->c, v.data()): resolved once every
    // file's members are known (find_fed).
    record(m, byte, false, "", NO_VIEW, !byte && t_[e].kind == ID ? e : none);
    i = m;
    return true;
}

// Any other declaration: "Type name", "Type *name", "ns::Type<...> &name,
// b[4]", "wire_block<512> reply". The token before the type must start a
// declaration; "a * b" in an expression reads like one, and a cast "(T)x"
// or "(T *)x" does not.
void DeclScan::other_decl(size_t i) {
    static const std::set<std::string_view> starts = {
        ";", "{", "}", "(", ",", ":", "static", "const", "constexpr", "inline", "extern", "mutable",
        "volatile", "register", "thread_local", "typename", "struct", "class", "union", "unsigned", "signed",
        "long", "short"};
    if (is_keyword(t_[i].s)) return;
    size_t b = i;
    while (b >= 2 && t_[b - 1].s == "::" && t_[b - 2].kind == ID) b -= 2;
    if (b >= 1 && t_[b - 1].s == "::") b--;
    if (b > 0 && !starts.count(t_[b - 1].s)) return;
    size_t m = i + 1;
    if (m < n_ && t_[m].s == "<") {
        int depth = 1;
        for (m++; m < n_ && depth > 0; m++) {
            if (t_[m].s == "<") depth++;
            else if (t_[m].s == ">") depth--;
            else if (t_[m].s == ";" || t_[m].s == "{" || t_[m].s == "}") break;
        }
        if (depth) return;
    }
    if (m >= n_ || t_[m].s == "::") return;
    size_t q = m;
    while (q < n_ && (t_[q].s == "*" || t_[q].s == "&" || t_[q].s == "&&" || t_[q].s == "const")) q++;
    if (!ident(q)) return;
    const std::string type = t_[i].s == "auto" || (m > i + 1) ? "" : std::string(t_[i].s);
    const std::string_view w = t_[i].s;
    const Wire wire = w == "wire_block" && m > i + 1                                            ? W_BLOCK
                      : (w == "be16_list" && m > i + 1) || w == "wire_ref" || w == "wire_cref" ? W_OTHER
                                                                                                : W_NONE;
    declarators(m, false, false, type, NO_VIEW, wire);
}

void DeclScan::run() {
    f_.is_decl_name.assign(n_, 0);
    for (size_t o = 0; o < n_; o++)
        if (f_.struct_body(o)) chk_.struct_file.emplace(struct_key(o), f_.rel);
    for (size_t i = 0; i < n_; i++) {
        if (after_struct(i)) continue;
        if (t_[i].kind != ID || (i > 0 && (t_[i - 1].s == "." || t_[i - 1].s == "->"))) continue;
        if (byte_decl(i) || view_decl(i) || auto_decl(i)) continue;
        other_decl(i);
    }
}

void OffsetCheck::scan_decls(ByteFile &f) { DeclScan(*this, f).run(); }

// ---- What the names are ------------------------------------------------------------------

// The declaration in scope of the name at token i, or none.
const Decl *OffsetCheck::in_scope(const ByteFile &f, size_t i) const {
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
bool OffsetCheck::resolve_byte(const ByteFile &f, size_t i) const {
    if (const Decl *d = in_scope(f, i)) return d->byte;
    auto it = globals.find(std::string(f.t[i].s));
    return it != globals.end() && it->second.byte && !it->second.other;
}

// The struct held by the expression that ends at token j: "" when not
// known.
std::string OffsetCheck::expr_type(const ByteFile &f, size_t j, int depth) const {
    const auto &t = f.t;
    if (depth > 8 || j >= t.size()) return "";
    // An element of an array of records has the array's type.
    if (t[j].s == "]" && f.match[j] != none && f.match[j] > 0) return expr_type(f, f.match[j] - 1, depth + 1);
    if (t[j].kind != ID) return "";
    const std::string name(t[j].s);
    auto unique = [&]() -> std::string {
        auto it = globals.find(name);
        return it != globals.end() && it->second.types.size() == 1 ? *it->second.types.begin() : "";
    };
    if (j >= 2 && (t[j - 1].s == "." || t[j - 1].s == "->")) {
        const std::string s = expr_type(f, j - 2, depth + 1);
        if (s.empty()) return unique();
        auto st = structs.find(s);
        if (st == structs.end()) return "";
        auto m = st->second.find(name);
        return m == st->second.end() ? "" : m->second.type;
    }
    if (const Decl *d = in_scope(f, j)) return d->type;
    return unique();
}

// Whether the member at token i (after '.' or '->') is a byte buffer: the
// member of the struct the expression before it holds; when that is not
// known, a member name that only byte buffers carry. *of names the struct.
bool OffsetCheck::member_byte(const ByteFile &f, size_t i, std::string *of) const {
    const std::string s = expr_type(f, i - 2);
    const std::string name(f.t[i].s);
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

// Whether the name or member at token i is a wire block.
bool OffsetCheck::block_at(const ByteFile &f, size_t i) const {
    const auto &t = f.t;
    if (t[i].kind != ID) return false;
    if (i >= 2 && (t[i - 1].s == "." || t[i - 1].s == "->")) {
        const std::string s = expr_type(f, i - 2);
        auto st = structs.find(s);
        if (st != structs.end()) {
            auto m = st->second.find(std::string(t[i].s));
            if (m != st->second.end()) return m->second.block;
        }
    } else if (const Decl *d = in_scope(f, i)) {
        return d->block;
    }
    auto it = globals.find(std::string(t[i].s));
    return it != globals.end() && it->second.block;
}

int OffsetCheck::wire_at(const ByteFile &f, size_t i) const {
    const auto &t = f.t;
    if (t[i].kind != ID) return 0;
    auto kind = [](bool wire, bool ptr) { return wire ? 1 : ptr ? 2 : 0; };
    if (i >= 2 && (t[i - 1].s == "." || t[i - 1].s == "->")) {
        const std::string s = expr_type(f, i - 2);
        auto st = structs.find(s);
        if (st != structs.end()) {
            auto m = st->second.find(std::string(t[i].s));
            if (m != st->second.end()) return kind(m->second.wire, m->second.wire_ptr);
        }
    } else if (const Decl *d = in_scope(f, i)) {
        return kind(d->wire, d->wire_ptr);
    }
    auto it = globals.find(std::string(t[i].s));
    return it == globals.end() ? 0 : kind(it->second.wire, it->second.wire_ptr);
}

// ---- Views that hold bytes ---------------------------------------------------------------

namespace {

// What the declarations of a file become once every file's members are
// known: an auto name bound to a byte buffer (auto &r = x.reply, auto p =
// v.data()) is one; a view holds bytes when the file fills it from bytes or
// reads it as bytes: a cast of it to a byte pointer, a copy or comparison
// with a byte buffer or a block (memcpy, memmove, memcmp), a datagram
// received into it (recv, recvfrom), bytes or the address of an object cast
// to its type in its initializer, assignment, assign or append.
class Feeds {
  public:
    Feeds(const OffsetCheck &chk, ByteFile &f) : chk_(chk), f_(f), t_(f.t), n_(f.t.size()) {}
    void autos();
    void views();

  private:
    // The end of a chain of members from k: a.b->c, not the call of a.f().
    size_t chain_end(size_t k) const {
        while (k + 2 < n_ && (t_[k + 1].s == "." || t_[k + 1].s == "->") && t_[k + 2].kind == ID &&
               !(k + 3 < n_ && t_[k + 3].s == "("))
            k += 2;
        return k;
    }
    bool byte_at(size_t k) const {
        if (t_[k].kind != ID) return false;
        std::string of;
        if (k >= 2 && (t_[k - 1].s == "." || t_[k - 1].s == "->")) return chk_.member_byte(f_, k, &of);
        return chk_.resolve_byte(f_, k);
    }
    // Bytes to lay a view over: a byte buffer, the address of an object, a
    // wire block.
    bool bytes_at(size_t k) const {
        if (t_[k].s == "&") return true;
        const size_t e = chain_end(k);
        return byte_at(e) || chk_.block_at(f_, e);
    }
    bool cast_in(size_t from, size_t to) const;
    size_t expr_end(size_t k) const;
    bool fed(size_t i, const Decl &d) const;

    const OffsetCheck &chk_;
    ByteFile &f_;
    const std::vector<Tok> &t_;
    const size_t n_;
};

void Feeds::autos() {
    for (auto &[name, ds] : f_.decls)
        for (auto &d : ds) {
            if (d.init == none || d.byte) continue;
            const size_t last = chain_end(d.init);
            size_t after = last + 1;
            if (after + 2 < n_ && t_[after].s == "." && (t_[after + 1].s == "data" || t_[after + 1].s == "begin") &&
                t_[after + 2].s == "(")
                after = f_.match[after + 2] == none ? after : f_.match[after + 2] + 1;
            if (after < n_ && (t_[after].s == ";" || t_[after].s == "+" || t_[after].s == ",")) d.byte = byte_at(last);
        }
}

// Bytes cast to a view's type in [from, to): reinterpret_cast<const char
// *>(blk ...), (char *)blk, (const uint16_t *)&rec.
bool Feeds::cast_in(size_t from, size_t to) const {
    for (size_t k = from; k + 3 < to; k++) {
        size_t e;
        if (t_[k].s == "<" && k > 0 && is_cast_word(t_[k - 1].s) && chk_.view_cast_at(f_, k, &e) && e + 1 < to &&
            t_[e].s == ">" && t_[e + 1].s == "(" && bytes_at(e + 2))
            return true;
        if (t_[k].s == "(" && chk_.view_cast_at(f_, k, &e) && e + 1 < to && t_[e].s == ")" && bytes_at(e + 1)) return true;
    }
    return false;
}

// The end of the statement or argument that starts at k.
size_t Feeds::expr_end(size_t k) const {
    while (k < n_ && t_[k].s != ";" && t_[k].s != "," && t_[k].s != ")" && t_[k].s != "}") {
        if ((t_[k].s == "(" || t_[k].s == "[" || t_[k].s == "{") && f_.match[k] != none) k = f_.match[k];
        k++;
    }
    return k;
}

// Whether the view d, named at i, is filled or read as bytes there.
bool Feeds::fed(size_t i, const Decl &d) const {
    if (d.chars && chk_.byte_cast_before(f_, i)) return true;
    const size_t o = f_.encl[i];
    if (d.chars && o != none && t_[o].s == "(" && o > 0) {
        const std::string_view fn = t_[o - 1].s;
        if (fn == "recv" || fn == "recvfrom" || fn == "recvmsg") return true;
        if (fn == "memcpy" || fn == "memmove" || fn == "memcmp")
            for (size_t k = o + 1; k < f_.match[o]; k++)
                if (k != i && (byte_at(k) || chk_.block_at(f_, k) || (t_[k].kind == ID && chk_.byte_cast_before(f_, k))))
                    return true;
    }
    if (i + 1 >= n_) return false;
    size_t from = none;
    if (t_[i + 1].s == "=" || (f_.is_decl_name[i] && (t_[i + 1].s == "(" || t_[i + 1].s == "{"))) from = i + 1;
    if (i + 3 < n_ && t_[i + 1].s == "." && (t_[i + 2].s == "assign" || t_[i + 2].s == "append") && t_[i + 3].s == "(")
        from = i + 3;
    if (from == none) return false;
    const size_t to = t_[from].s == "=" ? expr_end(from + 1) : (f_.match[from] == none ? n_ : f_.match[from]);
    return cast_in(from, to);
}

void Feeds::views() {
    for (size_t i = 0; i < n_; i++) {
        if (t_[i].kind != ID || (i > 0 && (t_[i - 1].s == "." || t_[i - 1].s == "->" || t_[i - 1].s == "::"))) continue;
        const Decl *d = chk_.in_scope(f_, i);
        if (!d && f_.is_decl_name[i]) {
            auto ds = f_.decls.find(t_[i].s);
            if (ds != f_.decls.end())
                for (const auto &x : ds->second)
                    if (x.from == i) d = &x;
        }
        if (d && d->view && !d->byte && fed(i, *d)) const_cast<Decl *>(d)->byte = true;
    }
}

}  // namespace

void OffsetCheck::find_fed(ByteFile &f) {
    Feeds feeds(*this, f);
    feeds.autos();
    feeds.views();
}

}  // namespace sc
