// arrstat and arrquery: one front end, the command chosen by the name the
// program runs under. Built as arrstat and, with KLIVM_WINDOWED, as the
// windowed build arrquery: the windowed driver (no interactive mode, a start
// without arguments refused, -q and -z ignored) and the windowed password
// query.
#include "commands/activity/pfmopt.h"
#include "driver/cmdmain.h"
#include "driver/exitcode.h"
#include "requests/arrlogin.h"

int main(int argc, char **argv) {
    const ctl_ops_t ops = {klivpppfm_start, klivpppfm_option, klivpppfm_execute, report_exit_code};
#ifdef KLIVM_WINDOWED
    auth_set_password_query(qry_usr_password_gui);
    return cmd_main_gui(argc, argv, &ops);
#else
    return cmd_main(argc, argv, &ops);
#endif
}
