// Runs a front end's start and option callbacks over one command line the
// way the driver splits it: a word with a leading '-' starts a group, handed
// over as the program name, the option word without its '-', then its
// arguments. Standard output and standard error are captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/ctlmain.h"

struct optline_t {
    int rc;            // result of the last option call
    std::string err;   // standard error
    std::string out;   // standard output
};

template <class Start, class Option>
optline_t run_option_line(const char *prog, const std::vector<std::string> &line, int copymode, Start start,
                          Option option) {
    ctl_copymode = (unsigned char)copymode;
    ctl_cascade = 255;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    start(prog, nullptr);
    int rc = 0;
    for (size_t i = 0; i < line.size() && rc == 0;) {
        size_t j = i + 1;
        while (j < line.size() && line[j][0] != '-') j++;
        std::vector<std::string> words = {prog, line[i].substr(1)};
        for (size_t k = i + 1; k < j; k++) words.push_back(line[k]);
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        rc = option((int)argv.size(), argv.data(), nullptr);
        i = j;
    }
    optline_t r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    r.rc = rc;
    return r;
}
