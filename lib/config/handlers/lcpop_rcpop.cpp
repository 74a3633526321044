// Handlers of the copy functions' array-wide options: the local-copy system
// options (lcpop, by volume type) and the remote-copy options (rcpop: the
// path-blocked watch times, the copy activity of a copy type, the maximum
// copy activity per control unit).
#include <cstdlib>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/sysopreq.h"

namespace {

const char *lcopy_type_word(int t) { return t == 1 ? "open" : t == 2 ? "mainframe" : "-"; }
const char *rcopy_type_word(int t) { return t == 1 ? "RQ" : t == 2 ? "JX" : t == 3 ? "MWX" : "-"; }
const char *scope_word(int s) { return s == 1 ? "system" : s == 2 ? "CU" : "-"; }

void cu_row(const rsysop_cu_t &e, bool &header) {
    if (e.cu == RSYSOP_CU_EMPTY) return;
    if (!header) cfg_out("CU# MAX_CA\n");
    header = true;
    cfg_out(" %02X %6u\n", e.cu, e.max_ca);
}

using req_fn = int (*)(cfg_cmdblk_t *, const char *);

// A change of the action set alone.
int set_by(const char *prog, ppcfgreq_t *r, req_fn change) {
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block blocks(r);
    return change(&blocks, prog);
}

// A key : value view of the remote-copy options: the serial number of the
// array that answered, the view's lines, an empty line.
template <class Lines>
int remote_view(const char *prog, ppcfgreq_t *r, Lines lines) {
    cfg_block cb(r);
    int rc = req_get_cli_param_get_r_sysop(&cb, prog);
    if (rc != 0) return rc;
    rsysop_t o;
    rsysop_decode(cb.reply, &o);
    cfg_out("Serial# : %u\n", (unsigned)cb.ans_serial);
    lines(o);
    cfg_out("\n");
    return 0;
}

}  // namespace

int cfg_set_lcpop(const char *prog, ppcfgreq_t *r) { return set_by(prog, r, req_set_cli_param_set_l_sysop); }

int cfg_qry_lcpop(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_get_l_sysop(&cb, prog);
    if (rc != 0) return rc;
    cfg_out("Serial# : %u\n", (unsigned)cb.ans_serial);
    cfg_out("Type : %s\n", lcopy_type_word(lsysop_type(cb.reply)));
    cfg_out("Option : ");
    for (long n = 0; n < LSYSOP_IDS; n++)
        if (lsysop_on(cb.reply, n)) cfg_out("%lu ", (unsigned long)n);
    cfg_out("\n");
    return 0;
}

int cfg_set_rcpop(const char *prog, ppcfgreq_t *r) { return set_by(prog, r, req_set_cli_param_set_r_sysop); }

int cfg_qry_rcpop(const char *prog, ppcfgreq_t *r) {
    return remote_view(prog, r, [](const rsysop_t &o) {
        cfg_out("PBW(s) : %u\n", o.pbw);
        cfg_out("PBW_SIM(s) : %u\n", o.pbw_sim);
    });
}

int cfg_qry_rcpop_by_dtype(const char *prog, ppcfgreq_t *r) {
    return remote_view(prog, r, [](const rsysop_t &o) {
        cfg_out("Type : %s\n", rcopy_type_word(o.type));
        if (o.type == 1) cfg_out("CAS : %s\n", scope_word(o.scope));
        cfg_out("MAX_CA : %u\n", o.max_ca);
    });
}

int cfg_qry_rcpop_pkey_cu(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    bool header = false;
    if (cfg_has(*r, pg4_cu)) {
        int rc = req_get_cli_param_get_r_sysop(&cb, prog);
        if (rc != 0) return rc;
        rsysop_t o;
        rsysop_decode(cb.reply, &o);
        const int slot = cb.count;
        if (o.used <= slot) return 0;
        cu_row(rsysop_page_entry(cb.reply, slot), header);
        return 0;
    }
    int rc = req_get_cli_param_get_r_sysop_list(&cb, prog);
    if (rc != 0) return rc;
    for (int i = 0; i < cb.count && cb.list; i++) cu_row(rsysop_list_entry(cb.list, i), header);
    return 0;
}
