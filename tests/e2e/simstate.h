// What the tests of the example site's refusals share: an order as a script
// gives it, the status words as the sense data line writes them, and the
// arrays' state without what they keep of the exchanges.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "harness.h"

namespace simstate {

inline bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// A status word as the sense data line writes it ("B9D8").
inline std::string hex4(unsigned v) {
    char b[8];
    snprintf(b, sizeof b, "%04X", v);
    return b;
}

// "-nowarning" and the words of the line ("-I<n>" first, when on another instance).
inline std::vector<std::string> order_words(const std::string &line) {
    std::vector<std::string> a{"-nowarning"};
    for (const auto &w : e2e::words(line)) a.push_back(w);
    return a;
}

// The arrays' state (arraysimctl state) but for the lines that begin with
// one of the words: their account of the exchanges rather than a setting
// ("held " the blocks held at the command block addresses, "lasterr " the
// last refused change of each user, which every refusal of a change sets,
// "lasterr-req " the outcomes of request IDs, which a refused change under
// an ID ends, "reqid-next " where the IDs go on, "recorded " the write-only
// commands taken).
inline std::string state_but(e2e::Sim &sim, std::initializer_list<const char *> account) {
    std::string out;
    for (const auto &l : e2e::lines_of(sim.ctl("state").out)) {
        bool skip = false;
        for (const char *w : account) skip = skip || l.rfind(w, 0) == 0;
        if (!skip) out += l + "\n";
    }
    return out;
}

}  // namespace simstate
