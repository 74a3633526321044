// The event commands vpawait, vpwatch, vpinspect, vpcurcheck, klivtakeover,
// vpsyncwait and klivtakeoff: one program, the command chosen by the name it
// runs under.
#include "commands/events/evtopt.h"
#include "commands/hooks.h"
#include "driver/cmdmain.h"
#include "driver/exitcode.h"

int main(int argc, char **argv) {
    evt_set_takeover(evt_takeover);
    const ctl_ops_t ops = {klivppevt_start, klivppevt_option, klivppevt_execute, report_exit_code};
    return cmd_main(argc, argv, &ops);
}
