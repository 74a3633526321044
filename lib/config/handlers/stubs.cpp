// Stand-ins of the object handlers that are not built yet: -26 ("Unknown
// command"), or 0 in check-only mode for every action but qry, so that a
// check-only run of a change goes through its context checks. A handler
// that is built leaves this list.
#include "config/handlers/cfghandlers.h"

int cfg_handler_stub(const char *, ppcfgreq_t *r) {
    return (r->run_flags & CFG_RF_NOEXE) && r->action != CFG_A_QRY ? 0 : -26;
}

#define CFG_STUB(name) \
    int name(const char *prog, ppcfgreq_t *r) { return cfg_handler_stub(prog, r); }

CFG_STUB(cfg_reg_del_set_write_ldev)
CFG_STUB(cfg_qry_ldev_pkey_frnt_frntp)
CFG_STUB(cfg_qry_ldev_pkey_rgrp_elun)
CFG_STUB(cfg_qry_ldev_pkey_pwsv)
CFG_STUB(cfg_qry_ldev_pkey_access_attribute)
CFG_STUB(cfg_qry_ldev_pkey_software_saving)
CFG_STUB(cfg_qry_ldev_pkey_dcr)
CFG_STUB(cfg_qry_ldev_pkey_front_end_nvme)
CFG_STUB(cfg_qry_ldev)
