// A command's attach to its manager: the channel, the debug control that the
// debug package asks the manager for from now on, and the signal handling.
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/dbgpkg.h"

namespace {

int cli_control(char *logdir, trace_ctl_t *trace, cyclic_ctl_t *cyclic) {
    return cmc_debugf(DGCTL_GET_CLI, logdir, trace, cyclic);
}

int attach() {
    dg_set_cli_control(cli_control, cmc_manager_uid);
    return cm_connect();
}

}  // namespace

int cm_open_nosig() { return attach(); }

int cm_open() {
    if (attach() != 0) return -1;
    cm_catch_signals();
    return 0;
}
