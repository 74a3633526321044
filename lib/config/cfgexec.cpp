// arrcfg's execute callback. The execute phase proper (the manager, the
// unit, the login forms, the per-target validation and the dispatcher) comes
// with the engine's program shell; until then a line that asks for a command
// ends with -26 after its options were checked.
#include "config/cfgopt.h"

int klivppcfg_execute(const char *, int *) {
    if (cfg_parse_rc() != 0) return cfg_parse_rc();
    if (cfg_cmd_given() == 0) return 0;   // help, -x and -nomsg alone run nothing
    return -26;
}
