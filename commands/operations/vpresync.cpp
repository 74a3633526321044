// The pair operation commands vpcreate, vpsplit, vpresync, takeover and
// arrguardset: one program, the command chosen by the name it runs under.
// Built as vpresync (the pair-operation module), as vpcreate with
// KLIVM_WINDOWED (its windowed build) and as arrguardset with
// KLIVM_GUARDSET (the guard set in the module's place).
#include "commands/guard/guardopt.h"
#include "commands/hooks.h"
#include "commands/operations/ppcmdopt.h"
#include "requests/arrlogin.h"

int main(int argc, char **argv) {
#ifdef KLIVM_GUARDSET
    ppcmd_set_guard(guard_set_ops());
#endif
#ifdef KLIVM_WINDOWED
    auth_set_password_query(qry_usr_password_gui);
    return klivppcmd_main_gui(argc, argv);
#else
    return klivppcmd_main(argc, argv);
#endif
}
