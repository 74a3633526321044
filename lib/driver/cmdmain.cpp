// The console main of the client programs.
#include "driver/cmdmain.h"

#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"

int cmd_main(int argc, char **argv, const ctl_ops_t *ops) {
    dg_set_default_hooks(cmdlog_write, cmdlog_write);
    scmcinit();
    int result = ctlmain(argc, argv, ops);
    if (ctl_dbgup) {
        dg_exit();
        ctl_dbgup = 0;
    }
    if (ctl_attached) {
        cm_close();
        ctl_attached = 0;
    }
    cmdlog_write(nullptr);
    return result & 0xFF;
}
