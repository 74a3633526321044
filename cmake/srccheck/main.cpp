// klivm_srccheck: the structure checks that read the sources (docs/architecture.md, "Checks").
//
//   klivm_srccheck layers  --top DIR --layers platform:access:... [--side DIR=LAYER]... [--prog DIR=USES]...
//                          --stamp FILE
//   klivm_srccheck codecs  --top DIR --dirs lib:sim:... --codecs FILE --doc FILE --stamp FILE
//   klivm_srccheck hooks   --top DIR --layers platform:access:... --doc FILE --stamp FILE
//   klivm_srccheck excodes --top DIR --dirs lib:...:tests --strict lib:sim:... --table FILE[=DIR]... --stamp FILE
//
// layers.cpp: the include direction of the layers and program folders, and
// no weak symbol. codecs.cpp: wire_bytes only in the codec files. hooks.cpp:
// every hook declared in its layer's hooks header, and the Hooks table of
// the document. excodes.cpp: one table of result codes. source.cpp: what
// they all read with, one tokenizer.
//
// The folders of --dirs, --strict, --side and --prog and the tables of
// --table are relative to the top; --codecs, --doc and --stamp are paths
// from the working folder, as is the top. Every file is named by its path
// from the top, so "--top ." and the absolute top give the same answer.
// On success the stamp is written.
//
// Each check reads the whole of what it checks at every run, well under a
// second on the tree (about 600 sources of the product folders, 180,000
// lines with the tests'), so each runs whole whenever one of the files it
// reads changed.
#include <cstdio>
#include <string>

#include "checks.h"

namespace {

// --side and --prog: DIR=VALUE, the folder relative to the top.
bool pair_of(const std::string &k, const std::string &v, std::pair<std::string, std::string> &out) {
    size_t eq = v.find('=');
    if (eq == std::string::npos) {
        std::fprintf(stderr, "srccheck: %s DIR=...\n", k.c_str());
        return false;
    }
    out = {sc::fold(v.substr(0, eq)), v.substr(eq + 1)};
    return true;
}

std::vector<std::string> folders(const std::string &v) {
    std::vector<std::string> r;
    for (const auto &d : sc::split(v, ':')) r.push_back(sc::fold(d));
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: klivm_srccheck layers|codecs|hooks|excodes --top DIR ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::string top, stamp;
    sc::Options o;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        std::pair<std::string, std::string> p;
        if (k == "--top") top = v;
        else if (k == "--stamp") stamp = v;
        else if (k == "--layers") o.layers = sc::split(v, ':');
        else if (k == "--dirs") o.dirs = folders(v);
        else if (k == "--strict") o.strict = folders(v);
        else if (k == "--table") o.tables.push_back(v);
        else if (k == "--codecs") o.codecs = v;
        else if (k == "--doc") o.doc = v;
        else if ((k == "--side" || k == "--prog") && pair_of(k, v, p)) (k == "--side" ? o.sides : o.progs).push_back(p);
        else {
            if (k != "--side" && k != "--prog") std::fprintf(stderr, "srccheck: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (top.empty() || stamp.empty()) {
        std::fprintf(stderr, "srccheck: --top and --stamp are needed\n");
        return 2;
    }
    const sc::Tree tree(top);
    int rc;
    if (mode == "layers") rc = sc::check_layers(tree, o);
    else if (mode == "codecs") rc = sc::check_codecs(tree, o);
    else if (mode == "hooks") rc = sc::check_hooks(tree, o);
    else if (mode == "excodes") rc = sc::check_excodes(tree, o);
    else {
        std::fprintf(stderr, "srccheck: unknown check %s\n", mode.c_str());
        return 2;
    }
    if (rc == 0) sc::write_stamp(stamp);
    return rc;
}
