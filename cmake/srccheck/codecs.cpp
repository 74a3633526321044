// codecs: the bytes of a wire block (lib/platform/wireblock.h) are reached
// only through wire_bytes, and that name appears only in the files of the
// codec list (--codecs; a header stands for its .cpp of the same name): a
// token wire_bytes in any other source of the folders of --dirs, outside
// comments and texts, is refused. The Codecs table of --doc names the same
// files as the list.
#include <cstdio>
#include <set>

#include "checks.h"

namespace sc {

namespace {

// The codec list: one path a line (relative to the top), '#' comments; the
// text after the path describes the block.
int read_codecs(const Tree &tree, const std::string &path, std::set<std::string> &listed) {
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
    }
    if (listed.empty()) {
        std::fprintf(stderr, "srccheck: no codec files in %s\n", path.c_str());
        return 2;
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "The codec list %s names files that do not exist:\n%s", tree.rel(path).c_str(),
                     missing.c_str());
        return 1;
    }
    return 0;
}

// The Codecs table of the architecture document names the same files as
// the list: a path in backticks in a row of the section, from the top or
// from lib/.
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

}  // namespace

int check_codecs(const Tree &tree, const Options &o) {
    const std::string codecs_file = tree.rel(o.codecs);
    std::set<std::string> listed;
    if (int rc = read_codecs(tree, o.codecs, listed)) return rc;
    if (int rc = compare_doc(tree, o.doc, codecs_file, listed)) return rc;
    std::set<std::string> codecs;
    for (const auto &p : listed) {
        const std::string stem = p.substr(0, p.rfind('.'));
        codecs.insert(stem + ".h");
        codecs.insert(stem + ".cpp");
    }
    std::string bad;
    for (const auto &d : o.dirs)
        for (const auto &rel : tree.files(d, true)) {
            Source f;
            if (codecs.count(rel) || !load(tree, rel, f, true)) continue;
            int last = 0;
            for (const auto &t : f.t)
                if (t.kind == ID && t.s == "wire_bytes" && t.line != last) bad += f.where(last = t.line) + "\n";
        }
    if (bad.empty()) return 0;
    std::fprintf(stderr,
                 "wire_bytes outside the codecs (a block's bytes are read and written by its codec, one of "
                 "the files of %s; hand it the block):\n%s",
                 codecs_file.c_str(), bad.c_str());
    return 1;
}

}  // namespace sc
