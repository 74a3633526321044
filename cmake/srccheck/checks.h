// The checks of klivm_srccheck, one entry each (main.cpp reads the command
// line). Each prints its findings on standard error, one per line as
// "  <file>:<line>: <text>" with what is wrong, and returns 1 when it found
// one, 2 when it could not run (a file it needs is missing), 0 otherwise.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "source.h"

namespace sc {

struct Options {
    std::vector<std::string> layers;                          // --layers a:b:...
    std::vector<std::pair<std::string, std::string>> sides;   // --side DIR=LAYER
    std::vector<std::pair<std::string, std::string>> progs;   // --prog DIR=PATH,PATH...
    std::vector<std::string> dirs, strict, tables;            // --dirs, --strict, --table FILE[=DIR]
    std::string codecs, doc;                                  // --codecs FILE, --doc FILE
};

int check_layers(const Tree &tree, const Options &o);
int check_codecs(const Tree &tree, const Options &o);
int check_hooks(const Tree &tree, const Options &o);
int check_excodes(const Tree &tree, const Options &o);

}  // namespace sc
