// The site of examples/site for tests that run it as a user would: a copy
// whose peer ports (3100<N>, the suite's own numbers: 31001, 31002, ...) are
// replaced by free ones in every instance file, so that runs on one machine
// never meet.
#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "../unit/freeport.h"
#include "harness.h"

namespace sitetest {

// Copies the examples folder `from` to `to` (made), with the site's ports
// replaced by free loopback ports, each port by the same one in every file.
inline void copy_examples(const std::string &from, const std::string &to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::map<std::string, std::string> ports;
    const std::regex port("\\b3100[0-9]\\b"), conf("klivm[0-9]+\\.conf");
    for (const auto &e : fs::directory_iterator(to + "/site")) {
        if (!std::regex_match(e.path().filename().string(), conf)) continue;
        const std::string text = e2e::slurp(e.path().string());
        std::string out;
        auto at = text.cbegin();
        for (std::sregex_iterator m(text.begin(), text.end(), port), end; m != end; ++m) {
            std::string &p = ports[m->str()];
            if (p.empty()) p = std::to_string(testport::free_port());
            out.append(at, (*m)[0].first);
            out += p;
            at = (*m)[0].second;
        }
        out.append(at, text.cend());
        std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << out;
    }
    // A copy of the example takes 3 s, as the site's file says; what a test
    // of it shows does not depend on how long, so the copies the tests run
    // take a tenth of it.
    const std::string scn = to + "/site/arrays.scn";
    std::string text = e2e::slurp(scn);
    text = std::regex_replace(text, std::regex("\\bcopytime 3000\\b"), "copytime 300 ");
    std::ofstream(scn, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace sitetest
