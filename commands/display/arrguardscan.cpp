// The display commands with the guard views as their module (arrguardscan,
// arrguardshow): one program, the command chosen by the name it runs under.
// Built as arrguardscan and, with KLIVM_WINDOWED, as the windowed build
// arrguardshow.
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "display/hooks.h"
#include "driver/cmdmain.h"
#include "driver/exitcode.h"
#include "requests/arrlogin.h"

int main(int argc, char **argv) {
    dsp_set_module(guard_display);
    const ctl_ops_t ops = {klivppdsp_start, klivppdsp_option, klivppdsp_execute, report_exit_code};
#ifdef KLIVM_WINDOWED
    auth_set_password_query(qry_usr_password_gui);
    return cmd_main_gui(argc, argv, &ops);
#else
    return cmd_main(argc, argv, &ops);
#endif
}
