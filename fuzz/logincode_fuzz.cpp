// The relayed login's time code (KLIVC_LOGINCODE): any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/base/logincode.h"
#include "fuzzutil.h"
#include "platform/base64.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The copy supplies the terminating NUL that the raw input lacks.
    std::string text(reinterpret_cast<const char *>(data), size);
    uint8_t out[64];
    int n = base64_decode_strict(text.c_str(), out, sizeof out);
    // A reported length beyond the 64 bytes of out ends the run as a crash; exactly 64 or a
    // negative result passes.
    if (n > 64) __builtin_trap();
    logincode_check(text.c_str(), 1797552000);
    return 0;
}
