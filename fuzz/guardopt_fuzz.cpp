// arrguardset's option words in the pair operation front end with the guard
// set's branch installed: the first byte picks the command name and the
// copy mode, the rest is the words separated by newlines (a word with a
// leading '-' starts a group), as the driver hands them over; then the
// execute step's option check and the capability numbers of the record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/guard/guardopt.h"
#include "commands/hooks.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    if (FILE *null = fopen("/dev/null", "w")) stdout = null;
    ppcmd_set_guard(guard_set_ops());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char *const names[] = {"arrguardset", "ARRGUARDSET", "vpcreate", "arrguardset"};
    const uint8_t pick = data[0];
    std::string prog = names[pick % 4];
    ctl_copymode() = (pick >> 2) & 1;
    ctl_cascade() = 255;
    ctl_verbose() = 1;
    memset(ppcmd_opt(), 0, sizeof ppcmd_opt());
    ppcmd_first_rc() = 0;
    ppcmd_opt_given() = 0;
    klivppcmd_start(prog.c_str(), nullptr);
    fuzz::option_groups(prog, std::string(reinterpret_cast<const char *>(data + 1), size - 1), klivppcmd_option);
    if (ppcmd_opt()[0].cmd_type == PCMD_ARRGUARDSET) {
        ppcmd_guard()->check(prog.c_str(), &ppcmd_opt()[0]);
        int first = 0, second = 0;
        klivppcmd_caps(&ppcmd_opt()[0], &first, &second);
    }
    return 0;
}
