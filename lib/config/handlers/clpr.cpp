// Handlers of the cache partitions: their creation, deletion, resizing and
// renaming, the move of a parity group, an external group or an LDEV into
// one, and the views of their capacities and of their data-reduction caches.
// The headers are printed once per call.
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/rgrp.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/cfgxchg.h"
#include "requests/devlist.h"
#include "requests/drivereq.h"
#include "requests/ldevmapreq.h"
#include "requests/ldevprov.h"
#include "requests/unitreq.h"

namespace {

constexpr int CAP_BYTE_DCR = 2;
constexpr uint8_t CAP_DCR = 0x01;

bool dcr_supported(const ppcfgreq_t *r) { return cfg_unit_cap(r, CAP_BYTE_DCR, CAP_DCR); }

}  // namespace

int cfg_reg_del_set_clpr(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_clpr_info_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_clpr_info_del(&cb, prog);
    case CFG_A_SET: break;
    default: return EX_OPTINV;
    }
    const bool checks = cfg_rsgrp_login_check(r);
    if (cfg_has(*r, pg2_rgrp) || cfg_has(*r, pg2_egrp)) {
        const cfg_code_t code = cfg_has(*r, pg2_rgrp) ? CFG_CC_QRY_RGRP : CFG_CC_QRY_EGRP;
        if ((rc = check_rgrp_rsrc(prog, r, code, r->gno, r->sgno)) != 0) return rc;
        // The group moves on the run's record: selector 1, the partition.
        return req_set_cli_param_raidgrpprv_set(&cb, prog);
    }
    if (cfg_has(*r, pg1_ldev)) {
        if (checks) {
            if ((rc = req_ldev_map_ldev(&cb, r->ldev_list[0], r->unit_id, prog)) < 0) return rc;
            if ((rc = cfg_object_rsgrp(r, cb.ldev_rsgid)) != 0) return rc;
            cfg_block_init(&cb, r);
        }
        return req_set_cli_param_ldevprov_set(&cb, prog);
    }
    if (cfg_has(*r, pg6_dcr_size)) {
        if (cfg_unit_lacks(r, CAP_BYTE_DCR, CAP_DCR)) return EX_ENOSUP;
        if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
        return req_set_cli_param_set_clpr_info_set(&cb, prog);
    }
    if (cfg_has(*r, pg1_name) || (r->param_set[pg4_cache_size.word] & pg4_cache_size.mask))
        return req_set_cli_param_set_clpr_info_set(&cb, prog);
    return EX_INVARG;
}

namespace {

// The cache partitions in use (with their DCR figures only: dcr), each as
// its row, after the header once.
template <class Row>
int partitions(const char *prog, ppcfgreq_t *r, bool dcr, const char *header, Row row) {
    cfg_block cb(r);
    const int rc = req_dkc_cache(&cb, prog);
    if (rc < 0) return rc;
    bool headed = false;
    for (int i = 0; i < cb.count2 && cb.cache_list; i++) {
        clpr_rec_t c;
        clpr_rec_decode(cb.cache_list, i, &c);
        if (c.tc == 0 || (dcr && !c.has_dcr)) continue;
        if (!headed) {
            headed = true;
            cfg_out("%s", header);
        }
        row(i, c);
    }
    return 0;
}

}  // namespace

int cfg_qry_clpr(const char *prog, ppcfgreq_t *r) {
    return partitions(prog, r, false,
                      "CLPR CLPR_NAME         TC_CAP(MB)  TU_CAP(MB)  WP_CAP(MB)  SF_CAP(MB) U(%) W(%) S(%)\n",
                      [](int i, const clpr_rec_t &c) {
                          cfg_out("%03d  %-16s  %10u  %10u  %10u  %10u %3d  %3d  %3d\n", i, cfg_shown(c.name).c_str(),
                                  c.tc, c.tu, c.wp, c.sf, c.u, c.w, c.s);
                      });
}

int cfg_qry_clpr_pkey_dcr(const char *prog, ppcfgreq_t *r) {
    if (!dcr_supported(r)) return 0;
    return partitions(prog, r, true, "CLPR CLPR_NAME         DCR_TOTAL(MB)  DCR_AVAILABLE(MB)\n",
                      [](int i, const clpr_rec_t &c) {
                          cfg_out("%03d  %-16s %14u %18u\n", i, cfg_shown(c.name).c_str(), c.dcr_total, c.dcr_avail);
                      });
}
