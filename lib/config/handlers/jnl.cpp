// Handlers of journals: register, delete and change a journal, and the
// option view of every journal and mirror.
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/jnlblk.h"
#include "access/klivpprc.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/jnlcfgreq.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/pairrec.h"

namespace {

// The capability bits of the journal changes (byte 1 of the login's bytes).
struct jnl_cap_t {
    // An option in the request is held against the mask beside it, and the mask is one bit of the
    // login byte that JNL_CAP_BYTE selects.
    cfg_pbit_t option;
    uint8_t mask;
};
constexpr int JNL_CAP_BYTE = 1;
constexpr jnl_cap_t kSetCaps[] = {
    {pg1_cmddev, 0x80},
    {pg5_path_blocked_watch_transfer, 0x20},
    {pg5_transfer_speed, 0x10},
    {pg5_entire_copy, 0x08},
};

// The record is zeroed, bound to the request through auth_ctx1 and tagged with its vserial before
// a journal request uses it. The caller owns it, so early returns free it.
std::unique_ptr<pairvol_t> new_record(ppcfgreq_t *r) {
    auto pv = std::make_unique<pairvol_t>();
    memset(pv.get(), 0, sizeof *pv);
    pv->auth_ctx1 = r;
    pv->tag = r->vserial;
    return pv;
}

// The LDEVs of the line (at most 64) against the user's resource groups:
// -55 for one outside them; a lookup that fails ends the check quietly.
int ldev_precheck(cfg_cmdblk_t *cb, const char *prog) {
    const ppcfgreq_t *r = cb->req;
    for (int i = 0; i < r->ldev_count && i < CFG_LDEVS; i++) {
        // The lookup leaves the LDEV's resource group in cb->ldev_rsgid, which the next line
        // tests, so the two steps must stay in this order.
        if (req_ldev_map_ldev(cb, r->ldev_list[i], r->unit_id, prog) < 0) return 0;
        if (cfg_object_rsgrp(r, cb->ldev_rsgid)) return EX_EGPERM;
    }
    return 0;
}

// The words of the option view.
const char *state_word(int code) {
    // A name that starts with a blank stands for no usable word and becomes "-", so the column is
    // never left empty.
    const char *w = jnls_name(code);
    return w[0] == ' ' ? "-" : w;
}
const char *type_word(int code) { return code == 1 ? "M/F" : code == 2 ? "OPEN" : "-"; }
const char *ttype_word(int type, int code) {
    // The type is tested first because code 0 is a real word here: a zeroed ttype of an OPEN
    // journal would otherwise print as "system".
    if (type != 1) return "-";
    return code == 0 ? "system" : code == 1 ? "local" : code == 2 ? "none" : "-";
}
const char *mode_word(int code) { return code == 0 ? "HDD" : code == 1 ? "CACHE" : "-"; }
char letter(int code, const char *letters) {
    const int n = (int)strlen(letters);
    // The code is an index into the letters and is range-checked first: with "NY", 1 gives 'Y' and
    // 2 gives '-'.
    return code >= 0 && code < n ? letters[code] : '-';
}

void print_option_row(const ppcfgreq_t *r, const jnl_rec_t &rec, const jnlopt_t &o) {
    // Kind 1 prints NA. Kind 2 prints the number, except 0xFFFF, which prints NU. Other kinds keep
    // the "-" set here.
    char rcmd[16] = "-";
    if (o.rcmd_kind == 1) snprintf(rcmd, sizeof rcmd, "NA");
    else if (o.rcmd_kind == 2 && o.rcmd == 0xFFFF) snprintf(rcmd, sizeof rcmd, "NU");
    else if (o.rcmd_kind == 2) snprintf(rcmd, sizeof rcmd, cfg_hex(r) ? "%5x" : "%5d", o.rcmd);
    const char cr = o.cr >= 1 && o.cr <= 3 ? "LMH"[o.cr - 1] : '-';
    cfg_out("%03u %2u %3u  %-4s %-4s %-6s  %-5s %-1c  %5u %6u  %-2c %6u  %-2c %3u %7u %-1c %5s\n",
            (unsigned)rec.jnl_id, (unsigned)rec.mu, (unsigned)o.ctg, state_word(o.state), type_word(o.type),
            ttype_word(o.type, o.ttype), mode_word(o.mode), letter(o.ifc, "DE"), (unsigned)o.dow,
            (unsigned)(o.pbw / 60), cr, (unsigned)o.cs, letter(o.dm, "NY"), (unsigned)o.mp, (unsigned)rec.serial,
            letter(o.t, "YN"), rcmd);
}

}  // namespace

// The checks run from the journal's own volume to the LDEVs of the line and then to the
// capabilities, so a refusal comes before the change request is sent.
int cfg_reg_del_set_jnl(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const bool check = cfg_rsgrp_login_check(r);
    if (check) {
        // The journal's own volume decides whether it is the user's.
        auto pv = new_record(r);
        int rc = req_getjnlginfo(pv.get(), r->jnl_id, 0, r->unit_id, prog);
        if (rc < 0) return rc;
        jnlinfo_t j;
        jnlinfo_decode(pv->l_jnl_blk, &j);
        // A journal that is not reported, or whose num is 0, gives no LDEV to look up, so this
        // test lets it pass.
        if (j.status != JNL_NOT_REPORTED && j.num != 0) {
            rc = req_ldev_map_ldev(&cb, j.ldev, r->unit_id, prog);
            if (rc < 0) return rc;
            if (cfg_object_rsgrp(r, cb.ldev_rsgid)) return EX_EGPERM;
        }
    }
    const bool ldevs = r->action == CFG_A_REG ||
                       ((r->action == CFG_A_DEL || r->action == CFG_A_SET) && cfg_has(*r, pg1_ldev));
    if (ldevs && r->ldev_count > 0 && check)
        if (int rc = ldev_precheck(&cb, prog)) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_jnlinfo_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_jnlinfo_del(&cb, prog);
    case CFG_A_SET:
        // The whole table is tested before the set request goes out, so one unsupported option
        // refuses the change and nothing is partly applied.
        for (const jnl_cap_t &c : kSetCaps)
            if (cfg_has(*r, c.option) && cfg_unit_lacks(r, JNL_CAP_BYTE, c.mask)) return EX_ENOSUP;
        return req_set_cli_param_set_jnlinfo_set(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_jnl_pkey_opt(const char *prog, ppcfgreq_t *r) {
    auto pv = new_record(r);
    int rc = req_getjnlginfo(pv.get(), 0, 0, r->unit_id, prog);
    if (rc < 0) return rc;
    // A negative maximum is taken as 0, which leaves the loop below without a round and the view
    // without output.
    const int journals = pv->jnl_max > 0 ? pv->jnl_max : 0;
    const int mirrors = pv->l_max_kliv_mu;
    cfg_block cb(r);
    auto rec = std::make_unique<jnl_rec_t>();
    const bool check = cfg_rsgrp_login_check(r);
    bool header = false;
    for (int j = 0; j < journals; j++) {
        for (int m = 0; m < mirrors; m++) {
            // One record serves all rounds, so it is cleared to keep the last mirror's data out of
            // this one.
            memset(rec.get(), 0, sizeof *rec);
            rec->jnl_id = (int16_t)j;
            rec->mu = (uint8_t)m;
            // The block borrows the record for this request. It is unhooked straight after,
            // because rec is destroyed before cb and would leave a dangling pointer there.
            cb.list = rec.get();
            rc = req_getjnlginfo_op01(&cb, prog);
            cb.list = nullptr;
            if (rc < 0) return rc;
            jnlopt_t o;
            jnlopt_decode(rec->blk, &o);
            if (o.state == JNL_NOT_REPORTED) continue;
            // The field holds the LDEV number plus one: 0 means no LDEV and skips the check, 1
            // means LDEV 0.
            if (check && o.ldev_plus1) {
                cb.vserial_override = PPRC_TAG_ANSWERED;
                cb.ans_serial = rec->serial;
                rc = req_ldev_map_ldev(&cb, o.ldev_plus1 - 1, r->unit_id, prog);
                if (rc < 0) return rc;
                if (cfg_object_rsgrp(r, cb.ldev_rsgid)) continue;
            }
            // The header waits for the first row that passes the tests above, so a unit with
            // nothing to show prints nothing.
            if (!header)
                cfg_out("JID MU CTG  JNLS TYPE TTYPE   MODE  IF DOW(S) PBW(M) CR CS(bps) DM MP#    Seq# T RCMD#\n");
            header = true;
            print_option_row(r, *rec, o);
        }
    }
    return 0;
}
