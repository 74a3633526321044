// Handlers of the hosts a host group admits: WWNs, iSCSI names and CHAP
// users registered, deleted and renamed, and listed (a CHAP secret is never
// listed: the Sec column always shows "*"); the ping of an address from an
// iSCSI port; and the target ports of external systems that an external
// port sees.
#include <cstring>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/extport.h"
#include "platform/clock.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/extvolreq.h"
#include "requests/hgrpreq.h"
#include "requests/iscsiping.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"
#include "requests/wwnlist.h"
#include "requests/wwnreq.h"

namespace {

// The ping's budget and pauses, in milliseconds of the monotonic clock.
constexpr int64_t PING_BUDGET_MS = 60000, PING_RETRY_MS = 1000, PING_SETTLE_MS = 3000;
enum { PING_SENDING = 1, PING_DONE = 2, PING_WAITING = 3, PING_TAKEN = 0 };

// The words of the external port's view of target ports.
char disc_pm_letter(int c) { return c == 0 ? 'M' : c == 1 ? 'S' : c == 4 ? 'A' : '-'; }
const char *used_word(int c) { return c == 0 ? "YES" : c == 1 ? "NO" : "-"; }

const char *port_text(int port, int unit) {
    const char *n = portno_to_name(port, unit);
    return n ? n : "-";
}

// Where filtering applies, the host group of -pport must lie in the user's
// resource groups: 0, -55, or the failed read.
int check_hgrp(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    if (!cfg_rsgrp_login_check(r)) return 0;
    return cfg_hgrp_rsgrp(cb, r->port, r->hgrp_id, prog);
}

// The host group's name into cb.name; 1 when there is no such host group
// (the lists then show nothing), else 0 or the failed read.
int group_name(cfg_cmdblk_t &cb, const char *prog) {
    int rc = req_get_lun_grp_ln_ex_one(&cb, prog);
    if (rc == EX_ENOOBJ) return 1;
    return rc < 0 ? rc : 0;
}

}  // namespace

int cfg_reg_del_set_wwn(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    if ((rc = check_hgrp(cb, prog)) < 0) return rc;
    if (r->action != CFG_A_REG && r->action != CFG_A_DEL && r->action != CFG_A_SET) return EX_OPTINV;
    return req_set_lun_wwn(&cb, prog);
}

int cfg_qry_wwn_iscsi(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = check_hgrp(cb, prog);
    if (rc < 0) return rc;
    if ((rc = group_name(cb, prog)) != 0) return rc < 0 ? rc : 0;
    if ((rc = req_get_lun_wwn_iscsiname(&cb, prog)) < 0) return rc;
    if (cb.count > 0 && cb.list)
        cfg_out("PORT   GID GROUP_NAME        IQN                              Serial# NICK_NAME\n");
    const std::string group = cfg_shown(cb.name);
    for (int i = 0; i < cb.count && cb.list; i++) {
        wwn_iscsi_ent_t e;
        wwn_iscsi_entry(static_cast<const uint8_t *>(cb.list), i, &e);
        cfg_out("%-6s %3d %-16s  %-31s %8d %s\n", port_text(r->port, r->unit_id), r->hgrp_id, group.c_str(),
                e.name[0] ? cfg_shown(e.name).c_str() : "-", cb.ans_serial, e.nick[0] ? cfg_shown(e.nick).c_str() : "-");
    }
    return 0;
}

int cfg_qry_wwn_pkey_opt_iscsi(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &ib = blocks.at(0), &tb = blocks.at(1);   // initiators (and the host group's name), targets
    int rc = check_hgrp(ib, prog);
    if (rc < 0) return rc;
    if ((rc = group_name(ib, prog)) != 0) return rc < 0 ? rc : 0;
    tb.hgname_len = ib.hgname_len;
    memcpy(tb.name, ib.name, sizeof tb.name);
    if ((rc = req_get_lun_wwn_chapuser_initiator(&ib, prog)) < 0) return rc;
    if ((rc = req_get_lun_wwn_chapuser_target(&tb, prog)) < 0) return rc;
    if ((ib.count > 0 && ib.list) || (tb.count > 0 && tb.list))
        cfg_out("PORT   GID GROUP_NAME        CHAP_user                         Serial# WAY Sec\n");
    const std::string group = cfg_shown(ib.name);
    for (cfg_cmdblk_t *lb : {&ib, &tb}) {
        for (int i = 0; i < lb->count && lb->list; i++) {
            chap_ent_t e;
            chap_entry_at(static_cast<const uint8_t *>(lb->list), i, &e);
            const char *way = e.side == 1 ? "TAR" : e.side == 2 ? "INI" : "-";
            cfg_out("%-6s %3d %-16s  %-32s %8d %-3s %s\n", port_text(r->port, r->unit_id), r->hgrp_id, group.c_str(),
                    e.user[0] ? cfg_shown(e.user).c_str() : "-", lb->ans_serial, way, "*");
        }
    }
    return 0;
}

int cfg_qry_wwn(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    if ((rc = check_hgrp(cb, prog)) < 0) return rc;
    if ((rc = group_name(cb, prog)) != 0) return rc < 0 ? rc : 0;
    const bool names = r->cmd_code == CFG_CC_QRY_WWN_NICK;
    if ((rc = names ? req_get_lun_wwn_wwn_name(&cb, prog) : req_get_lun_wwn(&cb, prog)) < 0) return rc;
    if (cb.count > 0 && cb.list) cfg_out("PORT   GID GROUP_NAME                    HWWN  Serial# NICK_NAME\n");
    const std::string group = cfg_shown(cb.name);
    for (int i = 0; i < cb.count && cb.list; i++) {
        wwn_name_ent_t e{};
        if (names) wwn_name_entry(static_cast<const uint8_t *>(cb.list), i, &e);
        else wwn_entry(static_cast<const uint8_t *>(cb.list), i, e.wwn);
        cfg_out("%-6s %3d %-16s  ", port_text(r->port, r->unit_id), r->hgrp_id, group.c_str());
        for (uint8_t x : e.wwn) cfg_out("%02x", x);
        cfg_out(" %8d %s\n", cb.ans_serial, e.nick[0] ? cfg_shown(e.nick).c_str() : "-");
    }
    return 0;
}

// The ping of an address from an iSCSI port (-a conn).
int cfg_conn_wwn(const char *prog, ppcfgreq_t *r) {
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    int rc = cfg_port_rsgrp(prog, r, r->port);
    if (rc != 0) return rc;
    ppcfgreq_t copy = *r;   // the ping's own record: the virtual port may be dropped
    cfg_block cb(&copy);
    const int64_t t0 = clk_mono_ms();
    const auto budget_left = [&] { return clk_mono_ms() - t0 < PING_BUDGET_MS; };
    int state = PING_SENDING;
    rc = 0;
    while (state == PING_SENDING && rc == 0 && budget_left()) {
        rc = req_get_cli_param_iscsi_ping(&cb, prog);
        if (rc != 0) break;
        state = iscsi_ping_state(&cb).state;
        if (state == PING_SENDING) clk_sleep_ms(PING_RETRY_MS);
    }
    if (rc == 0 && state == PING_TAKEN) state = PING_WAITING;
    if (rc == 0 && state == PING_WAITING) {
        cfg_clear(copy, pgi_tcpv_ivp);
        clk_sleep_ms(PING_SETTLE_MS);
        while (state == PING_WAITING && rc == 0 && budget_left()) {
            rc = req_get_cli_param_iscsi_ping(&cb, prog);
            if (rc != 0) break;
            state = iscsi_ping_state(&cb).state;
            if (state == PING_WAITING) clk_sleep_ms(PING_RETRY_MS);
        }
    }
    if (rc != 0) return rc;
    const iscsi_ping_state_t s = iscsi_ping_state(&cb);
    if (state == PING_SENDING) {
        cfg_out("arrcfg : 0 packets transmitted.\n");
        return 1;
    }
    if (state == PING_DONE || state == PING_WAITING) {
        cfg_out("arrcfg : %u packets transmitted, %u packets received.\n", s.sent, s.received);
        return s.received == 0 ? 1 : 0;
    }
    return EX_OPTINV;
}

// The target ports an external port sees (the discovery of an external port).
int cfg_qry_wwn_elun(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_rsgrp_login_check(r) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_block cb(r);
    if (cfg_has(*r, pg6_safety_check) || cfg_has(*r, pg6_discovery_external_wwn)) {
        if ((rc = ext_safety_probe(prog, r)) != 0) return rc;
        if (cfg_has(*r, pg6_safety_check)) cb.ext_safety_check = r->safety_check;
        if (cfg_has(*r, pg6_discovery_external_wwn)) {
            cb.ext_wwn_count = 1;
            memcpy(cb.ext_wwn, r->disc_ext_wwn, sizeof cb.ext_wwn);
        }
    }
    const std::string port = ext_port_text(r->port);
    uint8_t page[EXTWWN_BUF];
    bool header = false;
    for (int p = 0; p <= EXT_PAGES_MAX; p++) {
        memset(page, 0, sizeof page);
        extdisc_set_page(page, (uint16_t)p);
        cb.list = page;
        rc = req_get_cli_param_ext_eldevprov_wwn(&cb, prog);
        cb.list = nullptr;   // the page is the handler's, not a heap list
        if (rc != 0 || cb.count <= 0) break;
        for (int i = 0; i < cb.count; i++) {
            elun_wwn_t e;
            elun_wwn_entry(page, i, &e);
            if (!header) cfg_out("PORT     WWN                PM  USED   Serial#  VENDOR_ID PRODUCT_ID\n");
            header = true;
            cfg_out("%-8s %-18s %1c   %-3s    %-8s %-9s %-10s\n", port.c_str(), wwn_to_hex(e.wwn),
                    disc_pm_letter(e.path_mode), used_word(e.used), cfg_shown(cfg_or_dash(e.serial)).c_str(),
                    cfg_shown(cfg_or_dash(e.vendor)).c_str(), cfg_shown(cfg_or_dash(e.product)).c_str());
        }
    }
    return rc;
}
