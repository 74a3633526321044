// The display and scan commands vpshow, arrscan, arrguardshow and
// arrguardscan with the pair display module: one program, the command chosen
// by the name it runs under. Built as arrscan and, with KLIVM_WINDOWED, as
// the windowed build vpshow.
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "driver/cmdmain.h"
#include "driver/exitcode.h"
#include "requests/arrlogin.h"
#include "vpshow.h"

int main(int argc, char **argv) {
    dsp_set_group_view(vpshow_group);
    const ctl_ops_t ops = {klivppdsp_start, klivppdsp_option, klivppdsp_execute, report_exit_code};
#ifdef KLIVM_WINDOWED
    auth_set_password_query(qry_usr_password_gui);
    return cmd_main_gui(argc, argv, &ops);
#else
    return cmd_main(argc, argv, &ops);
#endif
}
