// The console main of the client programs.
#include "driver/cmdmain.h"

#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/udpep.h"

namespace {

int run_main(int argc, char **argv, const ctl_ops_t *ops, int (*driver)(int, char **, const ctl_ops_t *)) {
    dg_set_default_hooks(cmdlog_write, cmdlog_write);
    scmcinit();
    int result = driver(argc, argv, ops);
    // The output is checked while the command log is still open: a change
    // whose output was lost says so there too.
    const char *prog = argc > 0 && argv && argv[0] ? argv[0] : "";   // the base name, as the driver cut it
    const int code = out_end(prog, result & 0xFF, result < 0, log_printf);
    if (ctl_dbgup()) {
        dg_exit();
        ctl_dbgup() = 0;
    }
    if (ctl_attached()) {
        cm_close();
        ctl_attached() = 0;
    }
    cmdlog_write(nullptr);
    return code;
}

}  // namespace

int cmd_main(int argc, char **argv, const ctl_ops_t *ops) { return run_main(argc, argv, ops, ctlmain); }
int cmd_main_gui(int argc, char **argv, const ctl_ops_t *ops) { return run_main(argc, argv, ops, ctlmain_gui); }
