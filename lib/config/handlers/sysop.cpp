// Handlers of the system option modes: the array-wide settings (spare-disk
// recovery, copy pace, correction copy, dynamic sparing, link failure
// threshold), the destage mode of an LDEV and the system option modes, and
// their views: the settings, the destage modes of one control unit's LDEVs,
// the modes of the system or of one cache partition.
#include <cstring>
#include <memory>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/cfgxchg.h"
#include "requests/ldevmapreq.h"
#include "requests/pairrec.h"
#include "requests/sysopreq.h"

namespace {

// Changes the system options with one request and shows them in three views. The set handler
// resolves the resource group of a named LDEV and checks it before the change is sent. Each view
// makes the same information request and decodes its own part of the reply: the basic settings,
// the destage bits of one control unit, or the option modes. The word functions turn setting codes
// into text and give a dash for a code they do not know.
const char *sdr_word(uint8_t c) { return c == 1 ? "interleave" : c == 2 ? "fullspeed" : "-"; }
const char *dcp_word(uint8_t c) { return c == 1 ? "faster" : c == 2 ? "medium" : c == 3 ? "slower" : "-"; }
const char *able_word(uint8_t c) { return c == 1 ? "Enable" : c == 2 ? "Disable" : "-"; }

}  // namespace

int cfg_set_sysop(const char *prog, ppcfgreq_t *r) {
    // Both requests below work on this copy, while the checks read r. It is declared before pv and
    // blocks, which point to it, so it is destroyed after them.
    auto c = std::make_unique<ppcfgreq_t>(*r);
    if (cfg_has(*r, pg1_ldev) && cfg_rsgrp_login_check(r)) {
        auto pv = std::make_unique<pairvol_t>();
        // Only auth_ctx1 and tag are filled in; the rest of the record goes into the mapping
        // request as zeros.
        memset(pv.get(), 0, sizeof *pv);
        pv->auth_ctx1 = c.get();
        pv->tag = r->vserial;
        const int rc = req_ldev_map_dev(pv.get(), r->ldev_list[0], r->unit_id, prog);
        if (rc < 0) return rc;
        const int g = cfg_object_rsgrp(r, pv->l_ldev_rsgid);
        // A nonzero answer ends the command here, before the action is tested and before any
        // setting is sent.
        if (g != 0) return g;
    }
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block blocks(c.get());
    return req_set_cli_param_set_sysop_info_set(&blocks, prog);
}

int cfg_qry_sysop(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = req_get_cli_param_get_sysop_info(&cb, prog);
    if (rc < 0) return rc;
    sysop_basic_t b;
    sysop_basic_decode(cb.reply, &b);
    cfg_out("Serial# : %d\n", cb.ans_serial);
    cfg_out("SDR : %s\n", sdr_word(b.sdr));
    cfg_out("DCP : %s\n", dcp_word(b.dcp));
    cfg_out("CC : %s\n", able_word(b.cc));
    cfg_out("DS : %s\n", able_word(b.ds));
    cfg_out("LFT : %d\n", b.lft);
    return 0;
}

int cfg_qry_sysop_pkey_destage(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = req_get_cli_param_get_sysop_info(&cb, prog);
    if (rc < 0) return rc;
    // A reply without valid destage data prints nothing and still counts as success.
    if (!sysop_destage_valid(cb.reply)) return 0;
    bool header = false;
    for (int i = 0; i < SYSOP_CU_LDEVS; i++) {
        if (!sysop_destage_listed(cb.reply, i)) continue;
        // The header waits for the first listed LDEV, so a control unit with none prints nothing
        // at all.
        if (!header) {
            header = true;
            cfg_out("Serial# LDEV# DESTAGE\n");
        }
        cfg_out("%7d", cb.ans_serial);
        // i counts within the control unit, so the LDEVs of all lower units are added: entry 5 of
        // unit 0 is LDEV 5.
        cfg_out(cfg_hex(r) ? " %5x" : " %5d", r->cu_number * SYSOP_CU_LDEVS + i);
        cfg_out(" %c\n", sysop_destage_enabled(cb.reply, i) ? 'E' : 'D');
    }
    return 0;
}

int cfg_qry_sysop_pkey_mode(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = req_get_cli_param_get_sysop_info(&cb, prog);
    if (rc < 0) return rc;
    sysop_mode_t m;
    sysop_mode_decode(cb.reply, &m);
    cfg_out("Serial# : %d\n", cb.ans_serial);
    // An lpr_mode of -1 selects the system itself; other values are shown as the partition number.
    if (r->lpr_mode == -1) cfg_out("LPR : system\n");
    else cfg_out("LPR : %d\n", r->lpr_mode);
    if (m.cache_tuning) cfg_out("CACHE_T : level%d\n", m.cache_tuning);
    else cfg_out("CACHE_T : -\n");
    if (m.comctl_valid) cfg_out("COM_CTL : 0x%02x%02x%02x%02x\n", m.comctl[0], m.comctl[1], m.comctl[2], m.comctl[3]);
    else cfg_out("COM_CTL : -\n");
    cfg_out("MODE_ID : ");
    // The position of a mode is its number; with no mode on, the line ends after the label.
    for (int i = 0; i < SYSOP_MODES; i++)
        if (sysop_mode_on(cb.reply, i)) cfg_out("%d ", i);
    cfg_out("\n");
    return 0;
}
