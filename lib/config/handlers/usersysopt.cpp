// Handlers of the user system options and of the APN table.
#include <cstdlib>

#include "config/dispatch/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/sysreq.h"

// Sets and lists the user system options and prints the APN table, each handler preparing its own
// command block before its request. The APN query also owns the list left in that block and frees
// it on both ways out after the request.
int cfg_set_user_system_opt(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_cmdblk_t cb;
    cfg_block_init(&cb, r);
    return req_set_cli_param_set_user_som_set(&cb, prog);
}

int cfg_qry_user_system_opt(const char *prog, ppcfgreq_t *r) {
    cfg_cmdblk_t cb;
    cfg_block_init(&cb, r);
    int rc = req_get_cli_param_get_user_som(&cb, prog);
    if (rc != 0) return rc;
    cfg_out("OPT_ID : ");
    for (long n = 0; n < USER_SOM_COUNT; n++)
        if (user_som_enabled(cb.reply, n)) cfg_out("%lu ", (unsigned long)n);
    cfg_out("\n");
    return 0;
}

int cfg_qry_apn(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_QRY) return 0;
    cfg_cmdblk_t cb;
    cfg_block_init(&cb, r);
    int rc = req_get_apn(&cb, prog);
    if (rc < 0) {
        free(cb.apn_list);
        return rc;
    }
    // The reported count is capped at APN_ENTRIES_MAX, and the loop also stops at once when there
    // is no list.
    const int n = cb.apn_count < APN_ENTRIES_MAX ? cb.apn_count : APN_ENTRIES_MAX;
    bool header = false;
    for (int i = 0; i < n && cb.apn_list; i++) {
        const apn_ent_t e = apn_entry(cb.apn_list, i);
        if (!e.in_use) continue;
        // Printed with the first entry in use, so a table with none gives no output.
        if (!header) cfg_out(" AP# LDEV# WWN\n");
        header = true;
        cfg_out("%04x", e.ap);
        cfg_out(cfg_hex(r) ? " %5x" : " %5d", e.ldev);
        if (!e.has_wwn) {
            cfg_out(" -\n");
            continue;
        }
        cfg_out(" ");
        for (uint8_t b : e.wwn) cfg_out("%02x", b);
        cfg_out("\n");
    }
    free(cb.apn_list);
    return 0;
}
