// arrcfg's execute step on the request record that a line of option words
// left (the input's form is cfgopt_fuzz's, cfgfuzz.h): the pending result,
// the context table, the logins and the validation of every target, without
// a manager to attach to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cfgfuzz.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string prog;
    if (!cfgfuzz::parse_line(data, size, &prog)) return 0;
    klivppcfg_execute(prog.c_str(), nullptr);
    return 0;
}
