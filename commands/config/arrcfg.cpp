// arrcfg: the configuration engine's program. It runs as arrcfg, and as
// arrcmd when the front end starts it under that name.
#include "config/cmdline/cfgopt.h"
#include "driver/cmdmain.h"

int main(int argc, char **argv) {
    const ctl_ops_t ops = {klivppcfg_start, klivppcfg_option, klivppcfg_execute, klivppcfg_finish};
    return cmd_main(argc, argv, &ops);
}
