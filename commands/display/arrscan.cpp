// The display and scan commands vpshow, arrscan, arrguardshow and
// arrguardscan: one program, the command chosen by the name it runs under.
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "driver/cmdmain.h"
#include "driver/exitcode.h"
#include "vpshow.h"

int main(int argc, char **argv) {
    dsp_set_group_view(vpshow_group);
    const ctl_ops_t ops = {klivppdsp_start, klivppdsp_option, klivppdsp_execute, report_exit_code};
    return cmd_main(argc, argv, &ops);
}
