// offsets: what the types cannot see (a block that a record keeps is a
// wire_block, platform/wireblock.h, which does not index). No file outside
// the codecs (the list in --codecs; a header stands for its .cpp) reaches a
// wire block's bytes (wire_bytes) or spells a byte position:
// - a literal index or a literal offset into a byte buffer: p[19], p[1 + 18],
//   19[p], p + 19, 19 + p, p += 19, v.at(19), v.data() + 19,
//   *std::next(p, 19), a macro that indexes its parameter (AT(p, 19));
//   where the buffer is a variable, a parameter or a member that offdecl.cpp
//   reads as bytes (a byte pointer, container or array, a byte array member
//   of a record of 16 bytes or more, a view filled from bytes, a generic
//   parameter), or a choice between such (v ? p : q)[19];
// - a byte-order helper of platform/byteorder.h at a literal offset (with
//   bo:: or without);
// - a literal offset or index behind a cast to a byte, char or integer
//   pointer: (const char *)msg + 124, reinterpret_cast<const uint16_t *>(x)[9],
//   (reinterpret_cast<const uint8_t *>(x))[19].
// The Codecs table of --doc must name the same files as the list.
// wirekey.cpp adds what steps around the compiler's check of wire_bytes(),
// in every file of the folders (the codecs' too) and in the build files.
#include <cstdio>

#include "checks.h"
#include "offsets.h"

namespace sc {

namespace {

// The findings of one file.
class Finder {
  public:
    Finder(OffsetCheck &chk, ByteFile &f) : chk_(chk), f_(f), t_(f.t), n_(f.t.size()) {
        use_ = "read and write it through a named field of its block's codec (" + chk.codecs_file +
               " lists the codecs by block)";
    }
    void run();

  private:
    bool lit(size_t k) const { return k < n_ && t_[k].kind == NUM && is_int_literal(t_[k].s); }
    bool const_expr(size_t b, size_t e) const;
    size_t index_end(size_t k) const;
    size_t addend_end(size_t k) const;
    bool plus_lit(size_t k) const { return addend_end(k) != none; }
    size_t postfix_end(size_t k) const;
    // The end of a chain of members from k: a.b->c, not the call of a.f().
    size_t chain_end(size_t k) const {
        while (k + 2 < n_ && (t_[k + 1].s == "." || t_[k + 1].s == "->") && t_[k + 2].kind == ID &&
               !(k + 3 < n_ && t_[k + 3].s == "("))
            k += 2;
        return k;
    }
    std::vector<std::pair<size_t, size_t>> args(size_t open) const;
    bool bytes_value(size_t b, size_t e, int depth = 0) const;
    bool byte_name(size_t i, std::string *of) const {
        const bool member = i >= 2 && (t_[i - 1].s == "." || t_[i - 1].s == "->");
        return member ? chk_.member_byte(f_, i, of) : chk_.resolve_byte(f_, i);
    }
    std::string codec_of(const std::string &s) const;
    void hit(size_t i, const std::string &what);

    bool helper(size_t i);
    bool stepper(size_t i);
    bool indexer(size_t i);
    void buffer(size_t i);
    void cast(size_t i);
    void group(size_t i);

    OffsetCheck &chk_;
    ByteFile &f_;
    const std::vector<Tok> &t_;
    const size_t n_;
    std::string use_;
};

// Tokens [b, e) that make an integer constant of literals: 19, 1 + 18,
// (4 << 2) | 1.
bool Finder::const_expr(size_t b, size_t e) const {
    static const std::set<std::string_view> ops = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "~", "(", ")"};
    bool any = false;
    for (size_t k = b; k < e; k++) {
        if (lit(k)) any = true;
        else if (t_[k].kind != PUNCT || !ops.count(t_[k].s)) return false;
    }
    return any;
}

// "[<constant>]" at k: the token after its ']', else none.
size_t Finder::index_end(size_t k) const {
    if (k >= n_ || t_[k].s != "[" || f_.match[k] == none || !const_expr(k + 1, f_.match[k])) return none;
    return f_.match[k] + 1;
}

// "+ <literal>" or "+ (<constant>)" at k that is a whole addend (not
// "+ 4 * i"): the token after it, else none.
size_t Finder::addend_end(size_t k) const {
    if (k + 1 >= n_ || t_[k].s != "+") return none;
    size_t after;
    if (lit(k + 1)) after = k + 2;
    else if (t_[k + 1].s == "(" && f_.match[k + 1] != none && const_expr(k + 2, f_.match[k + 1])) after = f_.match[k + 1] + 1;
    else return none;
    if (after >= n_) return after;
    const std::string_view s = t_[after].s;
    const bool part = s == "*" || s == "/" || s == "%" || s == "(" || s == "[" || s == "." || s == "<<" || s == ">";
    return part ? none : after;
}

// The end of a postfix chain starting at k: x.a->b[i](...)
size_t Finder::postfix_end(size_t k) const {
    while (k < n_) {
        const std::string_view s = t_[k].s;
        if ((s == "." || s == "->") && k + 1 < n_ && t_[k + 1].kind == ID) k += 2;
        else if ((s == "(" || s == "[") && f_.match[k] != none) k = f_.match[k] + 1;
        else break;
    }
    return k;
}

// The arguments of the call whose '(' is at open: [begin, end) each.
std::vector<std::pair<size_t, size_t>> Finder::args(size_t open) const {
    std::vector<std::pair<size_t, size_t>> v;
    const size_t close = f_.match[open];
    size_t b = open + 1;
    for (size_t k = open + 1; k <= close; k++) {
        if ((t_[k].s == "(" || t_[k].s == "[" || t_[k].s == "{") && f_.match[k] != none && k != close) {
            k = f_.match[k];
            continue;
        }
        if (k == close || t_[k].s == ",") {
            v.push_back({b, k});
            b = k + 1;
        }
    }
    return v;
}

// Whether the expression [b, e) is a byte buffer: a name or a member chain
// of one (with .data() or .begin()), a cast to a byte, char or integer
// pointer, either side of a choice, in parentheses.
bool Finder::bytes_value(size_t b, size_t e, int depth) const {
    if (b >= e || depth > 8) return false;
    if (t_[b].s == "(" && f_.match[b] == e - 1) return bytes_value(b + 1, e - 1, depth + 1);
    for (size_t k = b, nest = 0, q = none; k < e; k++) {
        if ((t_[k].s == "(" || t_[k].s == "[" || t_[k].s == "{") && f_.match[k] != none) {
            k = f_.match[k];
        } else if (t_[k].s == "?") {
            if (q == none) q = k;
            else nest++;
        } else if (t_[k].s == ":" && q != none && nest-- == 0) {
            return bytes_value(q + 1, k, depth + 1) || bytes_value(k + 1, e, depth + 1);
        }
    }
    size_t c;
    if (t_[b].s == "(" && chk_.view_cast_at(f_, b, &c) && c < e && t_[c].s == ")") return true;
    if (is_cast_word(t_[b].s) && b + 1 < e && t_[b + 1].s == "<" && chk_.view_cast_at(f_, b + 1, &c)) return true;
    if (t_[b].kind != ID) return false;
    const size_t last = chain_end(b);
    size_t after = last + 1;
    if (after + 3 < n_ && t_[after].s == "." && (t_[after + 1].s == "data" || t_[after + 1].s == "begin") &&
        t_[after + 2].s == "(" && t_[after + 3].s == ")")
        after += 4;
    std::string of;
    return after == e && byte_name(last, &of);
}

// Which codec to use: the one that declares the struct.
std::string Finder::codec_of(const std::string &s) const {
    if (s.empty() || s[0] == '@') return "";
    auto fi = chk_.struct_file.find(s);
    if (fi != chk_.struct_file.end() && chk_.codecs.count(fi->second))
        return "read it through a named field of the codec " + fi->second;
    return "";
}

void Finder::hit(size_t i, const std::string &what) {
    const std::string line = f_.where(t_[i].line);
    if (chk_.bad.find(line + "\n") != std::string::npos) return;  // one report per line
    chk_.bad += line + "\n      " + what + "\n";
}

// A byte-order helper at a literal offset, however it is named (bo::, a
// using declaration, an alias of the namespace): get_be16(p + 4),
// bo::put_be32(&b[6], v), get_be16(cb.reply + 4).
bool Finder::helper(size_t i) {
    if (!chk_.helpers.count(std::string(t_[i].s)) || !f_.is(i + 1, "(") || f_.match[i + 1] == none) return false;
    const auto a = args(i + 1);
    const size_t e = a.front().second;  // the first argument: the pointer
    for (size_t k = i + 2; k < e; k++) {
        if (t_[k].s == "(" && f_.match[k] != none) {
            k = f_.match[k];
            continue;
        }
        const size_t after = addend_end(k);
        if ((after != none && (after == e || t_[after].s == "+" || t_[after].s == "-")) ||
            (t_[i + 2].s == "&" && index_end(k) == e)) {
            hit(i, std::string(t_[i].s) + " at a literal offset: " + use_);
            return true;
        }
    }
    return false;
}

// std::next(p, 19), std::prev(p, 19), std::advance(p, 19).
bool Finder::stepper(size_t i) {
    if (!(t_[i].s == "next" || t_[i].s == "prev" || t_[i].s == "advance") || !f_.is(i + 1, "(") ||
        f_.match[i + 1] == none)
        return false;
    const auto a = args(i + 1);
    if (a.size() != 2 || !const_expr(a[1].first, a[1].second) || !bytes_value(a[0].first, a[0].second)) return false;
    hit(i, "a literal step of a byte pointer (" + std::string(t_[i].s) + "): " + use_);
    return true;
}

// A macro that indexes or offsets its parameter, handed a byte buffer and a
// literal: AT(p, 19).
bool Finder::indexer(size_t i) {
    auto it = chk_.indexers.find(std::string(t_[i].s));
    if (it == chk_.indexers.end() || !f_.is(i + 1, "(") || f_.match[i + 1] == none) return false;
    const auto a = args(i + 1);
    const size_t buf = it->second.buf, at = it->second.at;
    if (a.size() <= std::max(buf, at)) return false;
    if (!(bytes_value(a[buf].first, a[buf].second) && const_expr(a[at].first, a[at].second)) &&
        !(bytes_value(a[at].first, a[at].second) && const_expr(a[buf].first, a[buf].second)))
        return false;
    hit(i, "a literal position in a byte buffer through the macro " + std::string(t_[i].s) + ": " + use_);
    return true;
}

// A byte buffer at i and a literal position in it.
void Finder::buffer(size_t i) {
    std::string of;
    if (!byte_name(i, &of)) return;
    const std::string name(t_[i].s);
    const bool member = i >= 2 && (t_[i - 1].s == "." || t_[i - 1].s == "->");
    size_t k = i + 1;
    size_t head = i;
    while (head >= 2 && (t_[head - 1].s == "." || t_[head - 1].s == "->") && t_[head - 2].kind == ID) head -= 2;
    // 19 + p: a literal that is a whole addend before the buffer.
    if (head >= 2 && t_[head - 1].s == "+" && lit(head - 2)) {
        const std::string_view before = head >= 3 ? t_[head - 3].s : ";";
        const bool whole = !(before == "*" || before == "/" || before == "%" || before == "<<" || before == ">>" ||
                             before == ")" || before == "]" || before == "." || before == "-" ||
                             (head >= 3 && ((t_[head - 3].kind == ID && !is_keyword(before)) || t_[head - 3].kind == NUM)));
        if (whole && !(k < n_ && (t_[k].s == "[" || t_[k].s == "("))) {
            hit(i, "a literal offset into the byte buffer " + name + ": " + use_);
            return;
        }
    }
    // 19[p]: the same position written the other way round.
    if (head >= 2 && t_[head - 1].s == "[" && lit(head - 2) && f_.match[head - 1] == k) {
        hit(i, "a literal position in the byte buffer " + name + ": " + use_);
        return;
    }
    // p += 19: the buffer's pointer moved to a literal position.
    if (k + 1 < n_ && (t_[k].s == "+=" || t_[k].s == "-=") && lit(k + 1)) {
        hit(i, "a literal step of the byte pointer " + name + ": " + use_);
        return;
    }
    // v.at(19)
    if (k + 3 < n_ && t_[k].s == "." && t_[k + 1].s == "at" && t_[k + 2].s == "(" && f_.match[k + 2] != none &&
        const_expr(k + 3, f_.match[k + 2])) {
        hit(i, "a literal position in the byte buffer " + name + ": " + use_);
        return;
    }
    // v.data() + 4, v.begin() + 4
    if (k + 3 < n_ && t_[k].s == "." && (t_[k + 1].s == "data" || t_[k + 1].s == "begin") && t_[k + 2].s == "(" &&
        t_[k + 3].s == ")")
        k += 4;
    if ((k == i + 1 && index_end(k) != none) || plus_lit(k)) {
        std::string what = "a literal position in the byte buffer " + name;
        if (member && !of.empty() && of[0] != '@') what += " of " + of;
        const std::string c = member ? codec_of(of) : "";
        hit(i, what + ": " + (c.empty() ? use_ : c));
    }
}

// A cast to a byte, char or integer pointer and a literal offset behind
// it: (const char *)msg + 124, reinterpret_cast<const uint8_t *>(p) + 8,
// ((uint8_t *)p)[3], (reinterpret_cast<const uint16_t *>(p))[9].
void Finder::cast(size_t i) {
    const bool c_form = t_[i].s == "(";
    size_t e;
    if (!chk_.view_cast_at(f_, i, &e)) return;
    size_t after;
    if (c_form) {
        if (e + 1 >= n_ || t_[e].s != ")") return;
        if (t_[e + 1].kind == ID) {
            size_t m = e + 1;
            while (m + 2 < n_ && t_[m + 1].s == "::" && t_[m + 2].kind == ID) m += 2;
            after = postfix_end(m + 1);
        } else if (t_[e + 1].s == "(" || t_[e + 1].s == "&") {
            after = postfix_end(e + 1 + (t_[e + 1].s == "&"));
            if (t_[e + 1].s == "&" && e + 2 < n_ && t_[e + 2].kind == ID) after = postfix_end(e + 3);
        } else {
            return;
        }
    } else {
        if (i == 0 || !is_cast_word(t_[i - 1].s)) return;
        if (e + 1 >= n_ || t_[e].s != ">" || t_[e + 1].s != "(" || f_.match[e + 1] == none) return;
        after = f_.match[e + 1] + 1;
    }
    // (T *)x[3] casts x[3]; reinterpret_cast<T *>(x)[3] indexes the cast.
    bool found = plus_lit(after) || (!c_form && index_end(after) != none);
    // The cast in parentheses, once or more: ((T *)x)[3], ((T *)x) + 3.
    for (size_t b = c_form ? i : i - 1; !found && b > 0 && t_[b - 1].s == "(" && f_.match[b - 1] == after; b--) {
        after++;
        found = index_end(after) != none || plus_lit(after);
    }
    if (found) hit(i, "a literal offset behind a cast to a byte pointer: " + use_);
}

// A byte buffer in parentheses, of a choice or a cast: (v ? p : q)[19],
// (p) + 19.
void Finder::group(size_t i) {
    if (f_.match[i] == none || i == 0) return;
    // Not a call, nor the head of sizeof(...), if (...), a cast: an
    // operator or a return before it.
    const std::string_view prev = t_[i - 1].s;
    const bool operand = (t_[i - 1].kind == PUNCT && prev != ")" && prev != "]" && prev != ">") || prev == "return";
    if (!operand) return;
    const size_t after = f_.match[i] + 1;
    if (index_end(after) == none && !plus_lit(after)) return;
    size_t e;
    if (chk_.view_cast_at(f_, i, &e)) return;  // a cast: cast() reads it
    if (bytes_value(i + 1, f_.match[i])) hit(i, "a literal position in a byte buffer: " + use_);
}

void Finder::run() {
    for (size_t i = 0; i < n_; i++) {
        const Tok &tk = t_[i];
        if (tk.kind == ID && !f_.is_decl_name[i]) {
            const bool member = i >= 2 && (t_[i - 1].s == "." || t_[i - 1].s == "->");
            const bool scoped = i > 0 && t_[i - 1].s == "::";
            if (!member && (helper(i) || stepper(i) || indexer(i))) continue;
            if (scoped) continue;
            // The bytes of a wire block: for its codec only.
            if (!member && tk.s == "wire_bytes" && f_.is(i + 1, "(") && f_.rel != "lib/platform/wireblock.h") {
                hit(i, "the bytes of a wire block outside its codec: " + use_);
                continue;
            }
            buffer(i);
        } else if (tk.s == "(" || tk.s == "<") {
            cast(i);
            if (tk.s == "(") group(i);
        }
    }
}

// ---- The codec list and the document's table ---------------------------------------------

// The codec list: one path a line (relative to the top), '#' comments; the
// text after the path describes the block. A header stands for its .cpp.
int read_codecs(const Tree &tree, const std::string &path, OffsetCheck &chk, std::set<std::string> &listed) {
    std::string list;
    if (!read_file(path, list)) {
        std::fprintf(stderr, "srccheck: cannot read the codec list %s\n", path.c_str());
        return 2;
    }
    std::string missing;
    for (const auto &l : split(list, '\n')) {
        const size_t b = l.find_first_not_of(" \t");
        if (b == std::string::npos || l[b] == '#') continue;
        const size_t e = l.find_first_of(" \t", b);
        const std::string p = fold(l.substr(b, e == std::string::npos ? std::string::npos : e - b));
        listed.insert(p);
        std::error_code ec;
        if (!fs::exists(tree.at(p), ec)) missing += "  " + p + "\n";
        const std::string stem = p.substr(0, p.rfind('.'));
        chk.codecs.insert(stem + ".h");
        chk.codecs.insert(stem + ".cpp");
    }
    if (listed.empty()) {
        std::fprintf(stderr, "srccheck: no codec files in %s\n", path.c_str());
        return 2;
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "The codec list %s names files that do not exist:\n%s", chk.codecs_file.c_str(),
                     missing.c_str());
        return 1;
    }
    return 0;
}

// The Codecs table of the architecture document names the same files as
// the list.
int compare_doc(const Tree &tree, const std::string &doc, const std::string &codecs_file,
                const std::set<std::string> &listed) {
    std::string d;
    if (!read_file(doc, d)) {
        std::fprintf(stderr, "srccheck: cannot read %s\n", doc.c_str());
        return 2;
    }
    std::set<std::string> in_doc;
    bool in = false;
    for (const auto &l : split(d, '\n')) {
        if (l.rfind("## ", 0) == 0) {
            in = l.rfind("## Codecs", 0) == 0;
            continue;
        }
        if (!in || l.empty() || l[0] != '|') continue;
        for (size_t at = l.find('`'), e; at != std::string::npos && (e = l.find('`', at + 1)) != std::string::npos;
             at = l.find('`', e + 1)) {
            std::string w = l.substr(at + 1, e - at - 1);
            w = w.substr(0, w.find(' '));
            if (!(w.size() > 2 && (w.ends_with(".h") || w.ends_with(".cpp"))) || w.find_first_of("()") != std::string::npos)
                continue;
            std::error_code ec;
            in_doc.insert(fs::exists(tree.at("lib/" + w), ec) ? "lib/" + w : w);
        }
    }
    std::string diff;
    for (const auto &p : listed)
        if (!in_doc.count(p)) diff += "  " + p + ": listed, not in the document's table\n";
    for (const auto &p : in_doc)
        if (!listed.count(p)) diff += "  " + p + ": in the document's table, not listed\n";
    if (diff.empty()) return 0;
    std::fprintf(stderr, "The Codecs table of %s and the codec list %s differ:\n%s", tree.rel(doc).c_str(),
                 codecs_file.c_str(), diff.c_str());
    return 1;
}

// The byte-order helpers: the functions of platform/byteorder.h that take a
// pointer.
void read_helpers(const Tree &tree, OffsetCheck &chk) {
    Source bo;
    if (load(tree, "lib/platform/byteorder.h", bo, true)) {
        const auto &t = bo.t;
        for (size_t i = 1; i + 3 < t.size(); i++)
            if (t[i].kind == ID && t[i + 1].s == "(" && (t[i + 2].s == "const" || t[i + 2].s == "uint8_t") &&
                t[i - 1].kind == ID && t[i - 1].s != "return")
                chk.helpers.insert(std::string(t[i].s));
    }
    if (chk.helpers.empty()) chk.helpers = {"get_be16", "get_be32", "put_be16", "put_be32"};
}

// The build files that could open wire_bytes() to the folders: the top's
// CMakeLists.txt and cmake/*.cmake, and those of the folders.
std::vector<std::string> build_files(const Tree &tree, const Options &o) {
    std::vector<std::string> v;
    if (tree.is_file("CMakeLists.txt")) v.push_back("CMakeLists.txt");
    std::vector<std::string> dirs = o.dirs;
    dirs.insert(dirs.begin(), "cmake");
    for (const auto &d : dirs)
        for (const auto &rel : tree.files(d, false)) {
            const std::string name = fs::path(rel).filename().string();
            if (name == "CMakeLists.txt" || name.ends_with(".cmake")) v.push_back(rel);
        }
    return v;
}

}  // namespace

void OffsetCheck::check(ByteFile &f) { Finder(*this, f).run(); }

int check_offsets(const Tree &tree, const Options &o) {
    OffsetCheck chk;
    chk.codecs_file = tree.rel(o.codecs);
    std::set<std::string> listed;
    if (int rc = read_codecs(tree, o.codecs, chk, listed)) return rc;
    if (int rc = compare_doc(tree, o.doc, chk.codecs_file, listed)) return rc;
    read_helpers(tree, chk);

    std::vector<ByteFile> files;
    for (const auto &d : o.dirs)
        for (const auto &rel : tree.files(d, true)) {
            ByteFile f;
            if (load(tree, rel, f, true)) files.push_back(std::move(f));
        }
    // Every file first: the aliases, macros and members of each count in
    // every other.
    for (size_t before = none; before != chk.byte_aliases.size() + chk.buf_aliases.size();) {
        before = chk.byte_aliases.size() + chk.buf_aliases.size();
        for (const auto &f : files) chk.find_aliases(f);
    }
    for (const auto &f : files) chk.find_indexers(f);
    for (auto &f : files) chk.scan_decls(f);
    for (auto &f : files) chk.find_fed(f);
    for (auto &f : files)
        if (!chk.codecs.count(f.rel) && f.rel.find("/fuzz/") == std::string::npos) chk.check(f);
    for (const auto &f : files)
        if (f.rel != "lib/platform/wireblock.h") chk.check_key(f);
    for (const auto &rel : build_files(tree, o)) {
        Source f;
        if (load(tree, rel, f, false)) chk.check_key_build(f);
    }
    if (!chk.bad.empty())
        std::fprintf(stderr,
                     "Byte positions outside the codecs (read and write them through the block's codec; "
                     "the codecs are listed in %s):\n%s",
                     chk.codecs_file.c_str(), chk.bad.c_str());
    if (!chk.key_bad.empty())
        std::fprintf(stderr,
                     "Ways around the compiler's check that keeps a block's bytes to its codec (a codec "
                     "reaches them by wire_bytes(), lib/platform/wireblock.h; everyone else hands it the block):\n%s",
                     chk.key_bad.c_str());
    return chk.bad.empty() && chk.key_bad.empty() ? 0 : 1;
}

}  // namespace sc
