// The site of examples/site for tests that run it as a user would: a copy
// whose two peer ports (31001 and 31002, the suite's own numbers) are
// replaced by free ones, so that runs on one machine never meet.
#pragma once
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "../unit/freeport.h"
#include "harness.h"

namespace sitetest {

// Copies the examples folder `from` to `to` (made), with the site's ports
// replaced by two free loopback ports.
inline void copy_examples(const std::string &from, const std::string &to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string p0 = std::to_string(testport::free_port()), p1 = std::to_string(testport::free_port()),
                      p2 = std::to_string(testport::free_port());
    for (const char *conf : {"site/klivm0.conf", "site/klivm1.conf", "site/klivm2.conf"}) {
        const std::string path = to + "/" + conf;
        std::string text = e2e::slurp(path);
        text = std::regex_replace(text, std::regex("\\b31001\\b"), p0);
        text = std::regex_replace(text, std::regex("\\b31002\\b"), p1);
        text = std::regex_replace(text, std::regex("\\b31003\\b"), p2);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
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
