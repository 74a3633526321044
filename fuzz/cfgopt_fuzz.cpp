// arrcfg's option words through its start and option callbacks: the line
// of the input (cfgfuzz.h), then the request record must still hold its
// shape: no list past its entries, every text ended inside its buffer, a
// sorted LDEV list; and the validator's expansion of a first LDEV and a
// count. The execute step is cfgexec_fuzz's, so that this target runs the
// parser alone, thousands of inputs a second.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    if (!cfgfuzz::record_holds_its_shape(cfg_req())) __builtin_trap();
    uint16_t list[CFG_LDEVS];
    memcpy(list, cfg_req().ldev_list, sizeof list);
    expand_ldev_list(list, cfg_req().cnt);
    return 0;
}
