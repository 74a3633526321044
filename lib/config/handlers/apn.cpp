// The handler of the APN table: the access points of the LDEVs and their
// WWNs.
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "requests/sysreq.h"

// Sends one read, then prints a line for each entry in use, with a dash where it has no WWN; any
// action but the query returns 0 before anything is sent, and a failed read returns its negative
// result before any output.
int cfg_qry_apn(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_QRY) return 0;
    cfg_block cb(r);
    int rc = req_get_apn(&cb, prog);
    if (rc < 0) return rc;
    const int n = cb.apn_count < APN_ENTRIES_MAX ? cb.apn_count : APN_ENTRIES_MAX;
    bool header = false;
    for (int i = 0; i < n && cb.apn_list; i++) {
        const apn_ent_t e = apn_entry(cb.apn_list, i);
        if (!e.in_use) continue;
        // The header waits for the first entry in use, so a table without one prints nothing.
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
    return 0;
}
