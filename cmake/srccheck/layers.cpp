// layers: every file under lib/<layer>/ (at any depth), and under each side
// library's folder, includes only headers of its own layer or of a layer
// below it, and declares no weak symbol. An include is read as the compiler
// reads it: comments out, lines continued over a backslash-newline joined,
// the path resolved against the including file's folder and the include
// roots, "." and ".." folded. An include through a macro is refused (its
// target cannot be seen without preprocessing). A program folder (--prog
// DIR=PATH,...) includes its own files and the files or folders it names.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "checks.h"

namespace sc {

namespace {

struct Unit {
    std::string dir;                   // relative to the top: "lib/access", "tools/inqarr"
    int rank;                          // its place among the layers; -1 a program folder
    std::vector<std::string> roots;    // include roots besides the file's folder, relative to the top
    std::vector<std::string> allowed;  // a program folder: the files and folders it may include besides its own
};

class LayerCheck {
  public:
    LayerCheck(const Tree &tree, const std::vector<std::string> &layers) : tree_(tree), layers_(layers) {
        for (const auto &d : tree.top_dirs()) tree_dirs_.insert(d);
    }
    void file(const Source &f, const Unit &u);
    std::string bad;

  private:
    void directive(const Source &f, const Unit &u, std::string_view l, size_t at);
    std::string resolve(const std::string &here, const std::string &path, char open, const Unit &u) const;
    std::string judge(const std::string &hit, const Unit &u) const;
    void weak(const Source &f);
    int rank_of(const std::string &rel, const Unit &self) const;
    void report(const Source &f, size_t at, const std::string &why);

    const Tree &tree_;
    const std::vector<std::string> &layers_;
    std::set<std::string> tree_dirs_;
};

void LayerCheck::report(const Source &f, size_t at, const std::string &why) {
    int no = f.c.line[std::min(at, f.c.line.size() - 1)];
    bad += f.where(no);
    if (!why.empty()) bad += "  (" + why + ")";
    bad += "\n";
}

// Where a path relative to the top lands: the rank of its layer or side
// library, or -1 (outside every unit, or outside the tree).
int LayerCheck::rank_of(const std::string &rel, const Unit &self) const {
    if (under(rel, self.dir)) return self.rank;
    for (size_t i = 0; i < layers_.size(); i++)
        if (under(rel, "lib/" + layers_[i])) return (int)i;
    return -1;
}

// The file an include names, relative to the top: the first candidate that
// exists in the compiler's order (the file's folder for the quoted form,
// then the roots); one found nowhere that names a folder of the tree (or
// climbs) is taken as written; "" for a system header.
std::string LayerCheck::resolve(const std::string &here, const std::string &path, char open, const Unit &u) const {
    std::vector<std::string> cand;
    if (open == '"') cand.push_back(fold(here + "/" + path));
    for (const auto &r : u.roots) cand.push_back(fold(r + "/" + path));
    for (const auto &c : cand)
        if (tree_.is_file(c)) return c;
    const auto parts = split(fold(path), '/');
    const std::string first = parts.empty() ? "" : parts[0];
    const bool ours = path.find("..") != std::string::npos || path.find("./") != std::string::npos ||
                      tree_dirs_.count(first) || std::find(layers_.begin(), layers_.end(), first) != layers_.end();
    if (!ours) return "";
    return first == ".." || path.rfind("./", 0) == 0 ? cand.front() : fold("lib/" + path);
}

// What is wrong with including hit from the unit u, "" when nothing.
std::string LayerCheck::judge(const std::string &hit, const Unit &u) const {
    if (u.rank < 0) {
        bool ok = under(hit, u.dir);
        std::string uses;
        for (const auto &a : u.allowed) {
            ok = ok || hit == a || under(hit, a);
            uses += (uses.empty() ? "" : ", ") + a;
        }
        return ok ? "" : hit + " is not for " + u.dir + " (its own files and " + uses + ")";
    }
    const int r = rank_of(hit, u);
    if (r < 0) return hit + " is in no layer";
    if (r > u.rank) return hit + ": " + layers_[r] + " is above " + layers_[u.rank];
    return "";
}

// One line of the clean text starting at at: a directive when '#' (or
// "%:") comes first; an include, its path resolved and judged.
void LayerCheck::directive(const Source &f, const Unit &u, std::string_view l, size_t at) {
    size_t k = l.find_first_not_of(" \t");
    if (k == std::string_view::npos || !(l[k] == '#' || l.substr(k, 2) == "%:")) return;
    k = l.find_first_not_of(" \t", k + (l[k] == '#' ? 1 : 2));
    if (k == std::string_view::npos) return;
    size_t w = k;
    while (w < l.size() && (std::isalnum((unsigned char)l[w]) || l[w] == '_')) w++;
    const std::string_view name = l.substr(k, w - k);
    if (name != "include" && name != "include_next" && name != "import") return;
    const size_t o = l.find_first_not_of(" \t", w);
    const char open = o == std::string_view::npos ? 0 : l[o];
    const char close = open == '"' ? '"' : open == '<' ? '>' : 0;
    const size_t z = close ? l.find(close, o + 1) : std::string_view::npos;
    if (!close || z == std::string_view::npos) {
        report(f, at, "an include through a macro: write the header's path");
        return;
    }
    const std::string here = fs::path(f.rel).parent_path().generic_string();
    const std::string hit = resolve(here, std::string(l.substr(o + 1, z - o - 1)), open, u);
    if (hit.empty()) return;
    const std::string why = judge(hit, u);
    if (!why.empty()) report(f, at, why);
}

// Weak symbols, in any spelling: the attribute, the pragma (also through
// _Pragma) and the assembler directives: "weak", "__weak__", "weakref" as
// a word of their own.
void LayerCheck::weak(const Source &f) {
    const std::string &t = f.c.text;
    auto idch = [&](size_t i) { return std::isalnum((unsigned char)t[i]) || t[i] == '_'; };
    for (size_t at = t.find("weak"); at != std::string::npos; at = t.find("weak", at + 4)) {
        size_t b = at, e = at + 4;
        while (b > 0 && t[b - 1] == '_') b--;
        if (e + 3 <= t.size() && t.compare(e, 3, "ref") == 0) e += 3;
        while (e < t.size() && t[e] == '_') e++;
        if ((b > 0 && idch(b - 1)) || (e < t.size() && idch(e))) continue;
        report(f, at, "a weak symbol: use a hook");
    }
}

void LayerCheck::file(const Source &f, const Unit &u) {
    const std::string &t = f.c.text;
    for (size_t at = 0; at < t.size();) {
        size_t e = t.find('\n', at);
        if (e == std::string::npos) e = t.size();
        directive(f, u, std::string_view(t.data() + at, e - at), at);
        at = e + 1;
    }
    if (u.rank >= 0) weak(f);
}

}  // namespace

int check_layers(const Tree &tree, const Options &o) {
    const auto &layers = o.layers;
    std::vector<Unit> units;
    for (size_t i = 0; i < layers.size(); i++) units.push_back({"lib/" + layers[i], (int)i, {"lib"}, {}});
    for (const auto &[dir, below] : o.sides) {
        auto at = std::find(layers.begin(), layers.end(), below);
        if (at == layers.end()) {
            std::fprintf(stderr, "srccheck: side library %s sits on %s, which is not a layer\n", dir.c_str(),
                         below.c_str());
            return 2;
        }
        units.push_back({dir, (int)(at - layers.begin()), {"lib", dir}, {}});
    }
    // The program folders: their own files and what each may use (files or
    // folders relative to the top).
    for (const auto &[dir, uses] : o.progs) {
        std::vector<std::string> allowed;
        for (const auto &a : split(uses, ',')) allowed.push_back(fold(a));
        units.push_back({dir, -1, {"lib", dir, "."}, allowed});
    }
    LayerCheck chk(tree, layers);
    for (const auto &u : units)
        for (const auto &rel : tree.files(u.dir, false)) {
            Source f;
            if (!load(tree, rel, f, false)) continue;
            f.c = clean(f.src, false);  // the paths are in the strings
            chk.file(f, u);
        }
    if (chk.bad.empty()) return 0;
    std::fprintf(stderr,
                 "A layer includes a header of a layer above it or of a folder that is not a layer, "
                 "or declares a weak symbol, or a program folder includes what it does not use (see "
                 "docs/architecture.md):\n%s",
                 chk.bad.c_str());
    return 1;
}

}  // namespace sc
