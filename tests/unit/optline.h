// A front end's start callback and the option groups of one command line, run
// the way the driver splits and hands them out: a word with a leading '-'
// starts a group, a word with two loses one, the program name is written into
// the slot before each group's option word. The words stay alive until the
// next line, as the driver's do while the execute phase runs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optline {

struct run_t {
    int rc;            // result of the last option call
    std::string err;   // standard error
    std::string out;   // standard output
};

using start_fn = void (*)(const char *prog, int *state);
using option_fn = int (*)(int count, char **words, int *state);

inline run_t run(const char *prog, const std::vector<std::string> &line, start_fn start, option_fn option) {
    static std::vector<std::string> keep;
    static std::vector<char *> argv;
    keep.assign(1, prog);
    keep.insert(keep.end(), line.begin(), line.end());
    argv.clear();
    for (auto &w : keep) argv.push_back(w.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    start(prog, nullptr);
    int rc = 0;
    for (size_t i = 1; i < argv.size() && rc == 0;) {
        size_t j = i + 1;
        for (; j < argv.size(); j++) {
            if (argv[j][0] == '-' && argv[j][1] != '-') break;
            if (argv[j][0] == '-') argv[j]++;
        }
        char *opt = argv[i];
        argv[i - 1] = const_cast<char *>(prog);
        argv[i] = opt + 1;
        rc = option((int)(j - i + 1), &argv[i - 1], nullptr);
        i = j;
    }
    run_t r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    r.rc = rc;
    return r;
}

}  // namespace optline
