// Handlers of the iSCSI initiator side of a port: the external iSCSI targets
// with their CHAP settings and the port's initiator CHAP (etar: register,
// delete, change, list), the discovery of a portal's targets and the login
// tests. The ping of an address (conn wwn) is in wwn.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/base/cfglook.h"
#include "config/handlers/cfghandlers.h"
#include "platform/clock.h"
#include "platform/excodes.h"
#include "requests/inetaddr.h"
#include "requests/iscsiping.h"
#include "requests/iscsitarg.h"
#include "requests/ppcreq.h"
#include "requests/portreq.h"

namespace {

bool vport_named(const ppcfgreq_t *r) { return cfg_has(*r, pgi_tcpv_ivp); }

// The budgets of the waits, in milliseconds of the monotonic clock.
constexpr int64_t DISC_BUDGET_MS = 60000, LOGIN_BUDGET_MS = 30000;
constexpr int64_t RETRY_MS = 1000;

// The per-port filter of a list read without -pport: 1 to show the entry,
// 0 to leave it out, or the port read's failure.
int port_filter(const char *prog, const ppcfgreq_t *r, int port) {
    // A port named in the request was already checked by the caller before the list was read, so
    // its entries need no request of their own.
    if (cfg_has(*r, pg1_port)) return 1;
    const int rc = cfg_port_rsgrp(prog, r, port);
    // Only a refusal hides the entry. Any other failure is passed on, and since it is negative the
    // callers test for that before they test for 0.
    if (rc == EX_EGPERM) return 0;
    return rc == 0 ? 1 : rc;
}

std::string port_text(int port, int unit) {
    // The lookup may give no name or an empty one; both print as a dash.
    const char *n = portno_to_name(port, unit);
    return n && *n ? n : "-";
}

const char *amd_word(int c) { return c == 2 ? "CHAP" : c == 1 ? "NONE" : "-"; }
char dir_letter(int c) { return c == 2 ? 'D' : c == 1 ? 'S' : '-'; }
std::string user_text(const char *u) { return *u ? cfg_shown(u) : "-"; }

// A request retried every second while the array answers busy, within the
// budget: its last result (-255 when still busy at the end).
template <class Req>
int while_busy(Req req, int64_t budget_ms) {
    // The budget is tested after each try, so the request is made at least once, and a try already
    // under way is not cut short. With the 30000 ms budget and a request that takes no time, the
    // tries fall at 0, 1000, and so on up to 30000, which makes 31 at most.
    const int64_t t0 = clk_mono_ms();
    for (;;) {
        const int rc = req();
        if (rc != EX_NOTYET || clk_mono_ms() - t0 >= budget_ms) return rc;
        clk_sleep_ms(RETRY_MS);
    }
}

// A login test of the target the block names: true when it succeeded; a
// failure other than busy in *rc.
bool login_test(cfg_cmdblk_t &cb, const char *prog, int *rc) {
    // cfg_conn_etar uses one block for target after target, so the handle of the previous login
    // has to go before a new test starts.
    cb.conn_handle = 0;
    *rc = while_busy([&] { return req_get_cli_param_iscsi_ping_opt_iscsi_conn_target(&cb, prog); }, LOGIN_BUDGET_MS);
    // Still busy at the end of the budget counts as a failed login and not as a failed command:
    // *rc becomes 0 and the caller prints NG.
    if (*rc == EX_NOTYET) return *rc = 0, false;
    if (*rc != 0) return false;
    *rc = while_busy([&] { return req_get_cli_param_iscsi_ping_opt_iscsi_conn_target_result(&cb, prog); },
                     LOGIN_BUDGET_MS);
    // The result has a budget of its own, so a single target can take about twice LOGIN_BUDGET_MS.
    if (*rc == EX_NOTYET) return *rc = 0, false;
    return *rc == 0 && iscsi_login_ok(&cb);
}

// Shared by both login commands, whose row formats therefore have to keep the same columns.
const char *kLoginHeader =
    "PORT   Serial# IP_ADDR         IQN                        IP_PORT# AMD  D CHAP_user    Sec LOGIN  ISCSI_VP_ID\n";

}  // namespace

// Every action starts with the check of the port. Register and change of a target end in the same
// request, which needs the handle fetched just before it; the initiator CHAP of the port is set by
// a different command code and needs neither the handle nor the vport test.
int cfg_reg_del_set_etar(const char *prog, ppcfgreq_t *r) {
    int rc = cfg_port_rsgrp(prog, r, r->port);
    if (rc != 0) return rc;
    cfg_block cb(r);
    switch (r->action) {
    case CFG_A_REG:
        if (cfg_vport_refused(r)) return EX_ENOSUP;
        // Fetched into the same block that the registration is sent with, so the two calls must
        // stay in this order and share cb.
        if ((rc = req_get_cli_param_iscsi_targ_get_hdl(&cb, prog)) != 0) return rc;
        return req_set_cli_param_iscsi_targ_reg_targ_chap(&cb, prog);
    case CFG_A_DEL:
        if (cfg_vport_refused(r)) return EX_ENOSUP;
        return req_set_cli_param_iscsi_targ_del_iscsi_targ(&cb, prog);
    case CFG_A_SET:
        if (r->cmd_code == CFG_CC_SET_ETAR) return req_set_cli_param_iscsi_targ_reg_ini_chap(&cb, prog);
        if (cfg_vport_refused(r)) return EX_ENOSUP;
        // A change names a target that is already there, so its iSCSI name is first resolved to a
        // WWN in the request; the two requests that follow work from that.
        if ((rc = iscsi_name_to_wwn(prog, r)) != 0) return rc;
        if ((rc = req_get_cli_param_iscsi_targ_get_hdl(&cb, prog)) != 0) return rc;
        return req_set_cli_param_iscsi_targ_reg_targ_chap(&cb, prog);
    default: return EX_OPTINV;
    }
}

// Lists the registered external targets. The port is checked once if the request names one,
// otherwise entry by entry, and entries on ports outside the user's reach are left out.
int cfg_qry_etar(const char *prog, ppcfgreq_t *r) {
    // A vport option that does not fit the unit or port gives an empty list with exit 0 here,
    // whereas the commands that change something answer EX_ENOSUP.
    if (!cfg_vport_ok(r)) return 0;
    int rc;
    if (cfg_has(*r, pg1_port) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_block cb(r);
    if ((rc = get_iscsi_targ_list(&cb, prog)) != 0) return rc;
    static const char header[] = "PORT   Serial# IP_ADDR         IQN                        WWN(pseudo)      AMD  D "
                                 "CHAP_user    Sec  ISCSI_VP_ID IP_PORT#\n";
    bool printed = false;
    for (int i = 0; i < cb.count && cb.list; i++) {
        iscsi_targ_ent_t e;
        iscsi_targ_entry(cb.list, i, &e);
        const int show = port_filter(prog, r, e.port);
        if (show < 0) return show;
        if (show == 0) continue;
        if (!printed) cfg_out("%s", header);
        printed = true;
        cfg_out("%-6s %7d %-15s %-26s %s %-4s %c %-12s %c    ",
                port_text(e.port, r->unit_id).c_str(), cb.ans_serial, ip_addr_text(e.af, e.addr),
                cfg_shown(e.name).c_str(), wwn_to_hex(e.wwn), amd_word(e.auth),
                dir_letter(e.direction), user_text(e.chap_user).c_str(), e.secret_set == 1 ? '*' : '-');
        if (e.vport_on == 1) cfg_out("%11d %8d\n", e.vport_id, e.tcp);
        else cfg_out("          - %8d\n", e.tcp);
    }
    // With a vport named and no entry in the reply the bare header is printed; entries that were
    // merely filtered out do not bring it up.
    if (!printed && cb.count == 0 && vport_named(r)) cfg_out("%s", header);
    return 0;
}

// Lists the initiator settings, with a port filter like that of the target list. The choice of a
// single vport is made here, by comparing the id of each entry.
int cfg_qry_etar_ifc(const char *prog, ppcfgreq_t *r) {
    if (!cfg_vport_ok(r)) return 0;
    int rc;
    if (cfg_has(*r, pg1_port) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_block cb(r);
    if ((rc = req_get_cli_param_iscsi_targ_ini_chap(&cb, prog)) != 0) return rc;
    bool printed = false;
    for (int i = 0; i < cb.count && cb.list; i++) {
        iscsi_ini_ent_t e;
        iscsi_ini_entry(cb.list, i, &e);
        const int show = port_filter(prog, r, e.port);
        if (show < 0) return show;
        if (show == 0) continue;
        if (e.vport_on == 1) {
            if (vport_named(r) && r->tcp_ivp != e.vport_id) continue;
        } else if (vport_named(r)) {
            // An entry with vports off ends the list when a vport was named, and the entries after
            // it are not looked at.
            break;
        }
        if (!printed)
            cfg_out("PORT   Serial# IP_ADDR         IQN                        IP_PORT# CHAP_user    Sec  ISCSI_VP_ID\n");
        printed = true;
        // The serial number comes from the entry itself and not from the block's answer.
        cfg_out("%-6s %7d %-15s %-26s %8d %-12s %c    ", port_text(e.port, r->unit_id).c_str(), (int)e.serial,
                ip_addr_text(e.af, e.addr), cfg_shown(e.name).c_str(), e.tcp, user_text(e.chap_user).c_str(),
                e.secret_set == 1 ? '*' : '-');
        if (e.vport_on == 1) cfg_out("%11d\n", e.vport_id);
        else cfg_out("          -\n");
    }
    return 0;
}

// Discovery takes two requests on the same block: the first starts it and the second fetches the
// list found. Each is repeated while the array is busy, with a budget of its own, so the command
// can take about two minutes; running out in either step gives EX_EWSTOT.
int cfg_conn_etar_by_ipaddr(const char *prog, ppcfgreq_t *r) {
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    int rc = cfg_port_rsgrp(prog, r, r->port);
    if (rc != 0) return rc;
    cfg_block cb(r);
    rc = while_busy([&] { return req_get_cli_param_iscsi_ping_opt_iscsi_qry_target(&cb, prog); }, DISC_BUDGET_MS);
    if (rc == EX_NOTYET) return EX_EWSTOT;
    if (rc != 0) return rc;
    rc = while_busy([&] { return req_get_cli_param_iscsi_ping_opt_iscsi_qry_target_list(&cb, prog); },
                    DISC_BUDGET_MS);
    if (rc == EX_NOTYET) return EX_EWSTOT;
    if (rc != 0) return rc;
    for (int i = 0; i < cb.count && cb.list; i++) {
        iscsi_disc_ent_t e;
        iscsi_disc_entry(cb.list, i, &e);
        // Tied to the first entry, so a discovery that finds no target prints nothing and returns
        // 0.
        if (i == 0) cfg_out("PORT   Serial# IP_ADDR         IP_PORT# R  IQN                        ISCSI_VP_ID\n");
        const char reach = e.reach == 0 ? 'N' : e.reach == 1 ? 'Y' : '-';
        cfg_out("%-6s %7d %-15s %8d %c  %-26s ", port_text(e.port, r->unit_id).c_str(), cb.ans_serial,
                ip_addr_text(e.af, e.addr), e.tcp, reach, cfg_shown(e.name).c_str());
        if (e.vport_on == 1) cfg_out("%11d\n", e.vport_id);
        else cfg_out("          -\n");
    }
    return 0;
}

// Logs in to each registered target in the list, one after the other, and prints OK or NG for it.
// A failed login does not stop the run, but a request that fails for a reason other than busy
// does.
int cfg_conn_etar(const char *prog, ppcfgreq_t *r) {
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    int rc;
    if (cfg_has(*r, pg1_port) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    // Block 0 holds the target list while the loop walks it, and block 1 carries the login tests;
    // with a single block the tests would overwrite the list.
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &cb = blocks.at(0);
    if ((rc = get_iscsi_targ_list(&cb, prog)) != 0) return rc;
    bool printed = false;
    for (int i = 0; i < cb.count && cb.list; i++) {
        iscsi_targ_ent_t e;
        iscsi_targ_entry(cb.list, i, &e);
        const int show = port_filter(prog, r, e.port);
        if (show < 0) return show;
        if (show == 0) continue;
        cfg_cmdblk_t &t = blocks.at(1);
        // The target's port, address, name and vport are all set anew for each entry, so nothing
        // of the previous target remains in the reused block.
        t.port_value = e.port;
        t.tgt_addr_kind = e.af;
        memcpy(t.tgt_addr, e.addr, sizeof t.tgt_addr);
        snprintf(t.tgt_iscsi_name, sizeof t.tgt_iscsi_name, "%s", e.name);
        t.tgt_vport_on = e.vport_on;
        t.tgt_vport_id = e.vport_id;
        const bool ok = login_test(t, prog, &rc);
        // Non-zero only for a real request failure. A refused or timed-out login leaves rc at 0
        // with ok false, and the row is printed as NG.
        if (rc != 0) return rc;
        if (!printed) cfg_out("%s", kLoginHeader);
        printed = true;
        cfg_out("%-6s %7d %-15s %-26s %8d %-4s %c %-12s %c   %-2s     ", port_text(e.port, r->unit_id).c_str(),
                t.ans_serial, ip_addr_text(e.af, e.addr), cfg_shown(e.name).c_str(), e.tcp, amd_word(e.auth),
                dir_letter(e.direction), user_text(e.chap_user).c_str(), e.secret_set == 1 ? '*' : '-',
                ok ? "OK" : "NG");
        if (e.vport_on == 1) cfg_out("%11d\n", e.vport_id);
        else cfg_out("          -\n");
    }
    // Checked against the number of entries read and not the rows printed: a vport with no
    // registered target is an error here, while targets hidden by the port filter are not.
    if (vport_named(r) && cb.count == 0) return EX_ENOOBJ;
    return 0;
}

// Tests the login to one target named in the request. The block is filled from the request's port,
// address, name and vport instead of from a list entry, and then goes through the same login_test.
int cfg_conn_etar_by_iqn(const char *prog, ppcfgreq_t *r) {
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    int rc = cfg_port_rsgrp(prog, r, r->port);
    if (rc != 0) return rc;
    if ((rc = iscsi_name_to_wwn(prog, r)) != 0) return rc;
    cfg_block t(r);
    t.port_value = r->port;
    // Turns the address text into the kind and bytes that the block needs; text that does not
    // parse ends the command before any login is tried.
    if (parse_inet_addr(&t.tgt_addr_kind, t.tgt_addr, r->ip_addr, "iSCSI target address", prog) != 0) return EX_INVARG;
    snprintf(t.tgt_iscsi_name, sizeof t.tgt_iscsi_name, "%s", r->iscsi_name);
    t.tgt_vport_on = vport_named(r) ? 1 : 0;
    t.tgt_vport_id = vport_named(r) ? (uint8_t)r->tcp_ivp : 0;
    const bool ok = login_test(t, prog, &rc);
    if (rc != 0) return rc;
    cfg_out("%s", kLoginHeader);
    // No list entry was read, so the TCP port, authentication, direction, user and secret are not
    // known and are shown as dashes in their usual widths.
    cfg_out("%-6s %7d %-15s %-26s %8c %-4s %c %-12s %c   %-2s     ", port_text(r->port, r->unit_id).c_str(),
            t.ans_serial, ip_addr_text(t.tgt_addr_kind, t.tgt_addr), cfg_shown(r->iscsi_name).c_str(), '-', "-", '-',
            "-", '-', ok ? "OK" : "NG");
    if (vport_named(r)) cfg_out("%11d\n", r->tcp_ivp);
    else cfg_out("          -\n");
    return 0;
}
