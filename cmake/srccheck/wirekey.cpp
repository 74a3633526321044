// The ways around the compiler's check of the codecs, part of offsets. A
// wire block's bytes are reached by wire_bytes(), which compiles only where
// the file the compiler names (__FILE__) is a codec file
// (platform/wireblock.h). In every file of the folders, the codecs' too, but
// wireblock.h itself, this refuses what would make that check pass outside a
// codec, or step around it:
// - a #line directive or a line marker (# 12 "file"), which give __FILE__
//   another name, and a #define or #undef of __FILE__;
// - the names wire_detail (wireblock.h's own: the key of the check and the
//   access to the bytes) and KLIVM_WIRE_TESTS (the define that opens
//   wire_bytes() to the tests, the fuzz targets and the benchmarks); in the
//   build files of the folders and the top's (CMakeLists.txt, *.cmake) that
//   define, __FILE__ and the compiler's prefix maps of a file's name
//   (-fmacro-prefix-map, -ffile-prefix-map);
// - a cast of a wire value, or of its address, to another type:
//   reinterpret_cast<const uint8_t *>(std::addressof(cb.reply)), the same
//   of a pointer to a wire block, of &r for a wire_cref r, a C-style cast, a
//   static_cast to a type that is no wire type; std::bit_cast and
//   __builtin_bit_cast of one; std::as_bytes and std::as_writable_bytes of
//   a span over one;
// - a private member of a wire type named from outside (&wire_block<512>::b_
//   in an explicit instantiation, which is not held to the access check),
//   and a wire value or a pointer to one kept in a union.
// A wire value is what the offset check's reading of the declarations tells
// is one (offdecl.cpp): a variable, parameter or member declared a
// wire_block<N>, a wire_ref, a wire_cref or a be16_list<N>; and a pointer to
// one, so declared.
#include <cctype>

#include "offsets.h"

namespace sc {

namespace {

bool wire_type_name(std::string_view s) {
    return s == "wire_block" || s == "wire_ref" || s == "wire_cref" || s == "be16_list";
}

// The findings of one source file.
class KeyFinder {
  public:
    KeyFinder(const OffsetCheck &chk, const ByteFile &f, std::string &bad)
        : chk_(chk), f_(f), t_(f.t), n_(f.t.size()), bad_(bad) {}
    void run();

  private:
    bool line_start(size_t i) const;
    int operand(size_t b, size_t e, int depth = 0) const;
    size_t operand_end(size_t k) const;
    void directive(size_t i);
    void named_cast(size_t i);
    void c_cast(size_t i);
    void call(size_t i);
    void private_member(size_t i);
    void in_union(size_t i);
    void hit(size_t i, const std::string &what);

    const OffsetCheck &chk_;
    const ByteFile &f_;
    const std::vector<Tok> &t_;
    const size_t n_;
    std::string &bad_;
};

void KeyFinder::hit(size_t i, const std::string &what) {
    const std::string line = f_.where(t_[i].line);
    if (bad_.find(line + "\n") != std::string::npos) return;  // one report per line
    bad_ += line + "\n      " + what + "\n";
}

// Whether token i comes first on its line (of the text with its lines
// continued over a backslash-newline joined).
bool KeyFinder::line_start(size_t i) const {
    const std::string &text = f_.c.text;
    size_t p = t_[i].pos;
    while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) p--;
    return p == 0 || text[p - 1] == '\n';
}

// What the expression [b, e) is: 1 a wire value, 2 a pointer to one, 0
// neither (as far as the declarations tell): a name or a member chain (an
// element of an array of them too), its address (std::addressof, &),
// a pointer dereferenced, in parentheses.
int KeyFinder::operand(size_t b, size_t e, int depth) const {
    while (b + 1 < e && t_[b].s == "(" && f_.match[b] == e - 1) b++, e--;
    if (b >= e || depth > 8) return 0;
    if (t_[b].s == "*") return operand(b + 1, e, depth + 1) == 2 ? 1 : 0;
    if (t_[b].s == "&") return operand(b + 1, e, depth + 1) == 1 ? 2 : 0;
    size_t k = b;
    if (k + 2 < e && t_[k].s == "std" && t_[k + 1].s == "::") k += 2;
    if ((t_[k].s == "addressof" || t_[k].s == "__builtin_addressof") && k + 1 < e && t_[k + 1].s == "(" &&
        f_.match[k + 1] == e - 1)
        return operand(k + 2, e - 1, depth + 1) == 1 ? 2 : 0;
    if (t_[b].kind != ID) return 0;
    // a, a.b->c, ns::a, v[2].b, blocks[3]
    size_t last = b;
    for (k = b + 1; k < e;) {
        const std::string_view s = t_[k].s;
        if ((s == "." || s == "->" || s == "::") && k + 1 < e && t_[k + 1].kind == ID) {
            last = k + 1;
            k += 2;
        } else if (s == "[" && f_.match[k] != none && f_.match[k] < e) {
            k = f_.match[k] + 1;
        } else {
            return 0;
        }
    }
    return chk_.wire_at(f_, last);
}

// The end of the operand of a cast that starts at k: unary operators, then a
// name, a call, members, indices or a group in parentheses.
size_t KeyFinder::operand_end(size_t k) const {
    while (k < n_ && (t_[k].s == "*" || t_[k].s == "&")) k++;
    if (k >= n_) return k;
    if (t_[k].s == "(" && f_.match[k] != none) k = f_.match[k] + 1;
    else if (t_[k].kind == ID) k++;
    else return k;
    while (k < n_) {
        const std::string_view s = t_[k].s;
        if ((s == "." || s == "->" || s == "::") && k + 1 < n_ && t_[k + 1].kind == ID) k += 2;
        else if ((s == "(" || s == "[") && f_.match[k] != none) k = f_.match[k] + 1;
        else break;
    }
    return k;
}

// # line, # 12 "file", #define __FILE__, #undef __FILE__ (also after "%:").
void KeyFinder::directive(size_t i) {
    size_t j = i + 1;
    if (t_[i].s == "%") {
        if (!(j < n_ && t_[j].s == ":" && t_[j].pos == t_[i].pos + 1)) return;
        j++;
    }
    if (j >= n_ || t_[j].line != t_[i].line) return;
    if (t_[j].s == "line") hit(i, "a #line directive gives __FILE__ another name, which wire_bytes() checks");
    else if (t_[j].kind == NUM) hit(i, "a line marker gives __FILE__ another name, which wire_bytes() checks");
    else if ((t_[j].s == "define" || t_[j].s == "undef") && j + 1 < n_ && t_[j + 1].s == "__FILE__")
        hit(i, "__FILE__ made anew: wire_bytes() checks the file by it");
}

// reinterpret_cast<T>(x), static_cast<T>(x), bit_cast<T>(x) of a wire value
// or a pointer to one (a static_cast to a wire type is a conversion of the
// block's own).
void KeyFinder::named_cast(size_t i) {
    const std::string_view w = t_[i].s;
    if (!(w == "reinterpret_cast" || w == "static_cast" || w == "bit_cast") || !f_.is(i + 1, "<")) return;
    const size_t a = args_end(t_, i + 1);
    if (a == none || !f_.is(a, "(") || f_.match[a] == none) return;
    if (operand(a + 1, f_.match[a]) == 0) return;
    if (w == "static_cast")
        for (size_t k = i + 2; k + 1 < a; k++)
            if (wire_type_name(t_[k].s)) return;
    hit(i, std::string(w) + " of a wire block or of its address reads its bytes past the check");
}

// (T *)x, (T &)x of a wire value or a pointer to one.
void KeyFinder::c_cast(size_t i) {
    const size_t m = f_.match[i];
    if (m == none || m == i + 1 || t_[i + 1].kind != ID) return;
    if (i > 0 && t_[i - 1].kind == ID && !is_keyword(t_[i - 1].s)) return;  // a call or a declaration
    bool ref = false;
    for (size_t k = i + 1; k < m; k++) {
        const std::string_view s = t_[k].s;
        if (s == "*" || s == "&" || s == "&&") ref = true;
        else if (wire_type_name(s)) return;  // to a wire type: the block's own conversion
        else if (!(t_[k].kind == ID || t_[k].kind == NUM || s == "::" || s == "<" || s == ">" || s == "," ||
                   s == "(" || s == ")" || s == "[" || s == "]"))
            return;
    }
    if (!ref) return;
    const size_t e = operand_end(m + 1);
    if (e > m + 1 && operand(m + 1, e) != 0) hit(i, "a cast of a wire block or of its address reads its bytes past the check");
}

// __builtin_bit_cast(T, x); std::as_bytes(...) and std::as_writable_bytes(...)
// over a wire value.
void KeyFinder::call(size_t i) {
    const std::string_view w = t_[i].s;
    if (!f_.is(i + 1, "(") || f_.match[i + 1] == none) return;
    const size_t close = f_.match[i + 1];
    if (w == "__builtin_bit_cast") {
        size_t comma = none;
        for (size_t k = i + 2; k < close; k++) {
            if ((t_[k].s == "(" || t_[k].s == "[" || t_[k].s == "{") && f_.match[k] != none) k = f_.match[k];
            else if (t_[k].s == ",") comma = k;  // the last: the type's arguments may hold one
        }
        if (comma != none && operand(comma + 1, close) != 0)
            hit(i, "__builtin_bit_cast of a wire block reads its bytes past the check");
    } else if (w == "as_bytes" || w == "as_writable_bytes") {
        for (size_t k = i + 2; k < close; k++)
            if (t_[k].kind == ID && chk_.wire_at(f_, k) != 0) {
                hit(i, std::string(w) + " over a wire block reads its bytes past the check");
                return;
            }
    }
}

// wire_block<N>::b_, be16_list<N>::b_, wire_ref::p_, wire_cref::p_.
void KeyFinder::private_member(size_t i) {
    if (i == 0 || i + 1 >= n_ || !(t_[i + 1].s == "b_" || t_[i + 1].s == "p_")) return;
    size_t q = i - 1;
    if (t_[q].s == ">") {
        int depth = 0;
        for (size_t k = q + 1; k-- > 0;) {
            if (t_[k].s == ">") depth++;
            else if (t_[k].s == "<" && --depth == 0) {
                q = k == 0 ? none : k - 1;
                break;
            }
            if (t_[k].s == ";" || t_[k].s == "{" || t_[k].s == "}") return;
        }
        if (q == i - 1 || q == none) return;
    }
    if (wire_type_name(t_[q].s)) hit(i, "a private member of a wire type named from outside");
}

// A wire value or a pointer to one declared in a union: another member
// reads its bytes.
void KeyFinder::in_union(size_t i) {
    const size_t o = f_.encl[i];
    if (o == none || !f_.unions.count(o)) return;
    auto ds = f_.decls.find(t_[i].s);
    if (ds == f_.decls.end()) return;
    for (const auto &d : ds->second)
        if (d.from == i && (d.wire || d.wire_ptr)) hit(i, "a wire block in a union: the union's other members read its bytes");
}

void KeyFinder::run() {
    for (size_t i = 0; i < n_; i++) {
        const Tok &tk = t_[i];
        if (tk.kind == ID) {
            if (tk.s == "wire_detail") hit(i, "wire_detail is the wire block's own");
            else if (tk.s == "KLIVM_WIRE_TESTS")
                hit(i, "KLIVM_WIRE_TESTS opens wire_bytes() to the tests, the fuzz targets and the benchmarks alone");
            named_cast(i);
            call(i);
            if (f_.is_decl_name[i]) in_union(i);
        } else if ((tk.s == "#" || tk.s == "%") && line_start(i)) {
            directive(i);
        } else if (tk.s == "(") {
            c_cast(i);
        } else if (tk.s == "::") {
            private_member(i);
        }
    }
}

// The lines of a text, an empty one too.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> v;
    size_t at = 0;
    for (size_t e; (e = text.find('\n', at)) != std::string::npos; at = e + 1) v.push_back(text.substr(at, e - at));
    v.push_back(text.substr(at));
    return v;
}

// Whether the word of len characters at p of l stands as a name (no name
// character around it).
bool whole_word(const std::string &l, size_t p, size_t len) {
    auto name_char = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
    return (p == 0 || !name_char(l[p - 1])) && (p + len >= l.size() || !name_char(l[p + len]));
}

}  // namespace

void OffsetCheck::check_key(const ByteFile &f) { KeyFinder(*this, f, key_bad).run(); }

// A build file: its text without comments ("#" to the end of the line, a
// bracket comment #[[ ... ]]), line by line; what is quoted stays, since
// CMake reads it as words.
void OffsetCheck::check_key_build(const Source &f) {
    static const struct {
        const char *word;
        bool name;
        const char *what;
    } words[] = {
        {"KLIVM_WIRE_TESTS", true, "KLIVM_WIRE_TESTS opens wire_bytes() to the tests, the fuzz targets and the benchmarks alone"},
        {"__FILE__", true, "__FILE__ made on the command line: wire_bytes() checks the file by it"},
        {"macro-prefix-map", false, "a prefix map renames __FILE__, which wire_bytes() checks"},
        {"file-prefix-map", false, "a prefix map renames __FILE__, which wire_bytes() checks"},
    };
    std::string text = f.src;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
        if (text[i] != '#' || quoted) continue;
        // #[[ or #[==[ opens a bracket comment up to ]] or ]==].
        size_t e = text.find('\n', i);
        size_t eq = 0;
        while (i + 2 + eq < text.size() && text[i + 2 + eq] == '=') eq++;
        if (i + 2 + eq < text.size() && text[i + 1] == '[' && text[i + 2 + eq] == '[') {
            const std::string close = "]" + std::string(eq, '=') + "]";
            e = text.find(close, i);
            if (e != std::string::npos) e += close.size();
        }
        if (e == std::string::npos) e = text.size();
        for (; i < e; i++)
            if (text[i] != '\n') text[i] = ' ';
        i--;
    }
    int no = 0;
    for (const auto &l : split_lines(text)) {
        no++;
        for (const auto &w : words) {
            const size_t len = std::char_traits<char>::length(w.word);
            bool found = false;
            for (size_t p = l.find(w.word); p != std::string::npos && !found; p = l.find(w.word, p + 1))
                found = !w.name || whole_word(l, p, len);
            if (!found) continue;
            const std::string at = f.where(no);
            if (key_bad.find(at + "\n") == std::string::npos) key_bad += at + "\n      " + w.what + "\n";
        }
    }
}

}  // namespace sc
