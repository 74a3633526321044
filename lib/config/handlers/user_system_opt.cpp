// Handlers of the user system options.
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/sysreq.h"

// Sends a change of the user system options, refusing actions other than set, and lists the
// numbers of the enabled options on one line, printing nothing when the read returns a nonzero
// code.
int cfg_set_user_system_opt(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block cb(r);
    return req_set_cli_param_set_user_som_set(&cb, prog);
}

int cfg_qry_user_system_opt(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_get_user_som(&cb, prog);
    if (rc != 0) return rc;
    cfg_out("OPT_ID : ");
    for (long n = 0; n < USER_SOM_COUNT; n++)
        if (user_som_enabled(cb.reply, n)) cfg_out("%lu ", (unsigned long)n);
    cfg_out("\n");
    return 0;
}
