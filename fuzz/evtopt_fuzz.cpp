// The event commands' option words: the first byte picks the command name
// and the copy mode, the rest is the words separated by newlines (a word
// with a leading '-' starts a group), as the driver hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/evtopt.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    if (FILE *null = fopen("/dev/null", "w")) {
        stdout = null;
        stderr = null;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char *const names[] = {"vpawait", "vpwatch", "vpinspect", "vpcurcheck",
                                        "klivtakeover", "vpsyncwait", "klivtakeoff", "nosuch"};
    const uint8_t pick = data[0];
    std::string prog = names[pick % 8];
    ctl_copymode = (pick >> 3) & 1;
    ctl_cascade = (pick & 0x10) ? (pick >> 5) & 1 : 255;
    ctl_verbose = 1;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> line;
    for (size_t i = 0; i <= text.size();) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string w = text.substr(i, j - i);
        if (!w.empty()) line.push_back(w.c_str());
        i = j + 1;
    }
    klivppevt_start(prog.c_str(), nullptr);
    for (size_t k = 0; k < line.size();) {
        size_t e = k + 1;
        while (e < line.size() && line[e][0] != '-') e++;
        if (line[k][0] != '-' || line[k].size() < 2 || line[k][1] == 'x') {
            k = e;
            continue;
        }
        std::vector<std::string> words = {prog, line[k].substr(1)};
        for (size_t m = k + 1; m < e; m++) words.push_back(line[m]);
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        if (klivppevt_option((int)argv.size(), argv.data(), nullptr) != 0) break;
        k = e;
    }
    return 0;
}
