// The event commands' option words: the first byte picks the command name
// and the copy mode, the rest is the words separated by newlines (a word
// with a leading '-' starts a group), as the driver hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/events/evtopt.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char *const names[] = {"vpawait", "vpwatch", "vpinspect", "vpcurcheck",
                                        "klivtakeover", "vpsyncwait", "klivtakeoff", "nosuch"};
    const uint8_t pick = data[0];
    std::string prog = names[pick % 8];
    ctl_copymode() = (pick >> 3) & 1;
    ctl_cascade() = (pick & 0x10) ? (pick >> 5) & 1 : 255;
    ctl_verbose() = 1;
    klivppevt_start(prog.c_str(), nullptr);
    fuzz::option_groups(prog, std::string(reinterpret_cast<const char *>(data + 1), size - 1), klivppevt_option);
    return 0;
}
