// The replies an array supplies to arrcfg's handlers and lookups: the APN
// table, the last error and a request's state, the user system options, the
// port list and the views of one port, the host groups of a port and of
// every port, the WWNs, iSCSI names and CHAP users of a host group, the LUN
// list, the release of an LDEV's reservations, the cache partitions, the
// journal option view, the -pkey views of pools and the tiering views, the
// resource-group details, the SSB message, the NVM subsystem views (the
// walks, the portions of host NQNs, namespaces and paths), the system views,
// the server list and detail, the migration state, the copy options (the
// control-unit pages among them), the external storage views (path groups,
// discovery pages), the remote arrays, their paths, SSIDs and remote iSCSI
// ports, the external iSCSI targets and initiator CHAP entries, the
// priority-control views, and the lookups of pools, LUNs, host
// groups, LUN paths and LDEV concatenations. The first byte picks the
// port, the host group, the LUN limit and -fx; the rest are the replies, one
// 512-byte block each, in the order the requests are answered (the last one
// again when the input runs out). Output goes nowhere (messages off).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "access/usrauth.h"

#include "config/base/cfglook.h"
#include "config/handlers/cfghandlers.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "replies.h"
#include "manager/reqframe.h"
#include "platform/clock.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"
#include "requests/lasterr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    ctl_verbose() = 0;
    // The retries and polls of the handlers (an LDEV group read again while
    // the groups change) wait on this process's own clock, which their
    // waits move on at once.
    clk_drive_self();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    fuzz::load_replies(data + 1, size - 1, 0);
    frame_set_sndrcv(fuzz::answer_reply);
    static ppcfgreq_t req;
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.port = pick;
    req.hgrp_id = (uint16_t)(pick >> 4);
    req.max_lun = (pick & 1) ? 0 : 64;
    req.max_hgrp = 255;
    req.run_flags = (pick & 2) ? CFG_RF_HEX : 0;
    req.action = CFG_A_QRY;
    req.time_out = 0;   // the status reads read once
    req.ldev_count = 1;
    req.ldev_list[0] = 0x100;
    if (pick & 4) cfg_set(req, pg5_request_id);
    using handler_t = int (*)(const char *, ppcfgreq_t *);
    static const handler_t handlers[] = {cfg_qry_apn, cfg_qry_ssb, cfg_qry_ssb_by_request_id, cfg_qry_user_system_opt};
    for (handler_t h : handlers) {
        fuzz::rewind_replies(200);   // the APN table reads at most 137 pages
        h("fuzz", &req);
    }
    // The port, host-group, name and LUN views, each under a key the first
    // byte picks (none, detail, server, hgrp, opt, ldev), with -pkey and
    // the virtual port of -ptcpv ivp.
    static const handler_t views[] = {cfg_qry_port, cfg_qry_port_pkey_opt_iscsi, cfg_qry_port_pkey_opt_iscsi_vp,
                                      cfg_qry_port_pkey_opt_fcoe, cfg_qry_port_pkey_opt, cfg_qry_port_login,
                                      cfg_qry_port_login_iscsi, cfg_qry_port_pkey_login_host_nqn, cfg_qry_hgrp,
                                      cfg_qry_hgrp_all, cfg_qry_hgrp_iscsi, cfg_qry_wwn, cfg_qry_wwn_iscsi,
                                      cfg_qry_wwn_pkey_opt_iscsi, cfg_qry_lun};
    static const int32_t keys[] = {0, CFG_KEY_DETAIL, CFG_KEY_SERVER, CFG_KEY_HGRP, CFG_KEY_OPT, CFG_KEY_LDEV};
    req.pkey = keys[(pick >> 3) % 6];
    if (req.pkey) cfg_set(req, pg1_key);
    if (pick & 0x80) {
        cfg_set(req, pgi_tcpv_ivp);
        req.tcp_ivp = pick & 0x0F;
    }
    req.cmd_code = (pick & 0x40) ? CFG_CC_QRY_WWN_NICK : CFG_CC_QRY_LUN_OPT;
    for (handler_t h : views) {
        fuzz::rewind_replies(600);   // a read of each port, host group or LUN a list names, at most
        h("fuzz", &req);
    }
    // The release of an LDEV's reservations (every path checked first).
    req.action = CFG_A_SET;
    req.cmd_code = CFG_CC_SET_LUN_RELEASE;
    req.param_set[0] = pg1_ldev.mask;
    cfg_set(req, pg4_reservation);
    req.run_flags |= CFG_RF_NOEXE;
    fuzz::rewind_replies(600);
    cfg_reg_del_set_lun("fuzz", &req);
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.action = CFG_A_QRY;
    req.ldev_count = 1;
    req.ldev_list[0] = 0x100;
    req.port = pick;
    req.hgrp_id = (uint16_t)(pick >> 4);
    // The journal and pool views, each as every object and option it serves:
    // the code tells pool, poola and pools and hgrp from saving2; -pcap, the
    // UTC times and a login with the efficiency capability by the pick.
    static usr_auth_t *auth = [] {
        usr_auth_t *t = usr_auth_table(1);
        // The process has one table: the capabilities of the efficiency, the
        // NVMe, the data-reduction cache and the compression views.
        if (t) t[0].serial = 1, t[0].login_data[2] = 0x83, t[0].login_data[3] = 0x80;
        return t;
    }();
    req.usr_authp = (pick & 8) ? auth : nullptr;
    req.unit_id = 0;
    req.pool_id = (uint16_t)(pick >> 5);
    req.cap_on = (pick & 16) ? 1 : 0;
    if (pick & 32) cfg_set(req, pg5_time_zone);
    req.pkey = (pick & 64) ? CFG_KEY_BASIC2 : CFG_KEY_BASIC;
    static const struct {
        handler_t h;
        cfg_code_t code;
    } pool_views[] = {
        {cfg_qry_jnl_pkey_opt, CFG_CC_QRY_JNL_OPT},
        {cfg_qry_pool_pkey_opt, CFG_CC_QRY_POOL_OPT},
        {cfg_qry_pool_pkey_port, CFG_CC_QRY_POOL_PORT},
        {cfg_qry_pool_pkey_port, CFG_CC_QRY_POOLA_PORT},
        {cfg_qry_pool_pkey_port, CFG_CC_QRY_POOLS_PORT},
        {cfg_qry_pool_pkey_hgrp_saving2, CFG_CC_QRY_POOL_HGRP},
        {cfg_qry_pool_pkey_hgrp_saving2, CFG_CC_QRY_POOL_SAVING2},
        {cfg_qry_pool_pkey_hgrp_saving2, CFG_CC_QRY_POOLS_HGRP},
        {cfg_qry_pool_pkey_pwsv, CFG_CC_QRY_POOL_PWSV},
        {cfg_qry_pool_pkey_basic_basic2, CFG_CC_QRY_POOL_BASIC},
        {cfg_qry_pool_pkey_efficiency, CFG_CC_QRY_POOL_EFFICIENCY},
        {cfg_qry_pool_pkey_resource, CFG_CC_QRY_POOL_RESOURCE},
        {cfg_qry_pool_pkey_total_saving, CFG_CC_QRY_POOL_TOTAL_SAVING},
        {cfg_qry_pool_pkey_software_saving, CFG_CC_QRY_POOL_SOFTWARE_SAVING},
        {cfg_qry_poola_pkey_opt, CFG_CC_QRY_POOLA_OPT},
        {cfg_qry_poola_pkey_opt_cap, CFG_CC_QRY_POOLA_OPT},
        {cfg_qry_poola_pkey_opt_by_pid, CFG_CC_QRY_POOLA_OPT},
        {cfg_qry_poola_pkey_opt_cap_by_pid, CFG_CC_QRY_POOLA_OPT},
    };
    for (auto &v : pool_views) {
        req.cmd_code = v.code;
        fuzz::rewind_replies(300);   // a walk of every ID reads until the budget is spent
        v.h("fuzz", &req);
    }
    req.usr_authp = nullptr;
    using lookup_t = int (*)(const char *, ppcfgreq_t *);
    static const lookup_t lookups[] = {find_free_pool_id, find_free_hgrp_id, find_free_lun, find_lun_of_ldev,
                                       expand_concat_ldevs, get_egrp_of_ldev};
    for (lookup_t f : lookups) {
        fuzz::rewind_replies(300);   // 128 pool IDs at most; a host group read per free number
        f("fuzz", &req);
        req.ldev_count = 1;
    }
    fuzz::rewind_replies(300);
    scan_pool_ids("fuzz", &req, "pool");
    fuzz::rewind_replies(fuzz::replies().budget);
    find_hgrp_id_by_name("fuzz", &req, "name");
    static cfg_cmdblk_t cb;
    cb = cfg_cmdblk_t{};
    cb.req = &req;
    fuzz::rewind_replies(300);
    req_get_cli_param_getrsrcgrp_detail(&cb, "fuzz");
    free(cb.rsgrp_list);
    cb = cfg_cmdblk_t{};
    cb.req = &req;
    fuzz::rewind_replies(40);   // 37 pages at most
    req_dkc_cache(&cb, "fuzz");
    free(cb.cache_list);
    fuzz::rewind_replies(fuzz::replies().budget);
    req_get_usr_auth_getlasterr_ssbmsg("arrcfg", 0, 1, 2);
    // The NVM views, each by the walk or for one subsystem (by the pick), with
    // -pkey opt and -fx by the pick; the changes inside a subsystem read what
    // they check in check-only mode.
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.usr_authp = auth;
    req.run_flags = (pick & 2) ? CFG_RF_HEX : 0;
    req.port = pick;
    if (pick & 1) {
        req.pkey = CFG_KEY_OPT;
        cfg_set(req, pg1_key);
    }
    if (pick & 0x10) {
        req.nvmss_id = pick >> 5;
        cfg_set(req, pg7_nvm_subsystem_id);
    } else {
        memcpy(req.host_nqn, "nqn.fuzz", 9);
        cfg_set(req, pg7_host_nqn);
    }
    if (pick & 0x20) {
        req.ns_id = pick & 0x0F;
        cfg_set(req, pg7_ns_id);
    }
    static const handler_t nvm_views[] = {
        cfg_qry_nvm_subsystem, cfg_qry_nvm_subsystem_pkey_detail, cfg_qry_nvm_subsystem_pkey_opt,
        cfg_qry_nvm_subsystem_pkey_namespace, cfg_qry_nvm_subsystem_pkey_port, cfg_qry_nvm_subsystem_pkey_undefined,
        cfg_qry_nvm_subsystem_port, cfg_qry_host_nqn, cfg_qry_namespace_path, cfg_qry_namespace};
    for (handler_t h : nvm_views) {
        // A walk reads until the budget is spent: a reply may name all 2,048
        // subsystems, a few dozen show every row a subsystem can have.
        fuzz::rewind_replies(40);
        h("fuzz", &req);
    }
    req.run_flags |= CFG_RF_NOEXE;
    req.ldev_count = 1;
    req.ldev_list[0] = 0x100;
    static const struct {
        handler_t h;
        int32_t action;
    } nvm_changes[] = {{cfg_reg_del_set_namespace, CFG_A_REG}, {cfg_reg_del_namespace_path, CFG_A_REG},
                       {cfg_reg_del_set_host_nqn, CFG_A_SET}, {cfg_reg_del_set_nvm_subsystem, CFG_A_DEL}};
    for (auto &c : nvm_changes) {
        req.action = c.action;
        fuzz::rewind_replies(20);
        c.h("fuzz", &req);
    }
    // The system views (the UTC times by the pick), the servers, the
    // migration's answers and the copy options.
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.usr_authp = auth;
    req.action = CFG_A_QRY;
    req.cu_number = pick;
    req.copy_type = 1;
    if (pick & 32) cfg_set(req, pg5_time_zone);
    if (pick & 1) cfg_set(req, pg1_key);
    static const handler_t sys_views[] = {cfg_qry_sys, cfg_qry_sys_pkey_efficiency, cfg_qry_sys_pkey_information,
                                          cfg_qry_sys_pkey_dcr, cfg_qry_sys_pkey_dedupe_compression, cfg_qry_server,
                                          cfg_qry_server_pkey_if, cfg_qry_server_pkey_opt, cfg_qry_conn_wb2pz,
                                          cfg_qry_lcpop, cfg_qry_rcpop, cfg_qry_rcpop_by_dtype, cfg_qry_rcpop_pkey_cu};
    for (handler_t h : sys_views) {
        fuzz::rewind_replies(300);   // 256 server reads at most; six control-unit pages
        h("fuzz", &req);
    }
    req.action = CFG_A_CONN;
    req.pkey = CFG_KEY_CU;
    cfg_set(req, pg4_copy_type);
    if (pick & 4) cfg_set(req, pg4_cu);
    fuzz::rewind_replies(10);
    cfg_qry_conn_wb2pz("fuzz", &req);
    fuzz::rewind_replies(10);
    cfg_qry_rcpop_pkey_cu("fuzz", &req);

    // External storage, remote copy, iSCSI targets and priority control.
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.usr_authp = (pick & 8) ? auth : nullptr;
    req.action = CFG_A_QRY;
    req.port = pick & 0x3F;
    req.ldev_count = 1;
    req.ldev_list[0] = 0x100;
    req.cu_kind = (pick & 16) ? 2 : 1;
    req.cmd_code = cfg_code(CFG_A_QRY, CFG_O_RCU, (pick >> 6) & 3);
    cfg_set(req, pg1_wwn);
    if (pick & 32) cfg_set(req, pg1_port);
    if (pick & 64) cfg_set(req, pg2_egrp);
    static const handler_t remote_views[] = {cfg_qry_path, cfg_qry_wwn_elun, cfg_qry_lun_elun, cfg_qry_rcu,
                                             cfg_qry_rcu_by_rcu_cuf, cfg_qry_rtar, cfg_qry_ssid, cfg_qry_etar,
                                             cfg_qry_etar_ifc, cfg_qry_ppc, cfg_qry_ppc_by_wwn_name,
                                             cfg_qry_ppc_pkey_ldev, cfg_mon_ppc, cfg_mon_ppc_pkey_ldev};
    for (handler_t h : remote_views) {
        fuzz::rewind_replies(400);
        h("fuzz", &req);
    }

    // The resource-group, copy-group, device-group and QoS views (the time
    // zone, -fx and -pname by the pick).
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.usr_authp = auth;
    req.action = CFG_A_QRY;
    if (pick & 32) cfg_set(req, pg5_time_zone);
    if (pick & 2) req.run_flags |= CFG_RF_HEX;
    if (pick & 4) {
        memcpy(req.name, "grp", 4);
        cfg_set(req, pg1_name);
    }
    if (pick & 8) {
        req.qos_grp_id = 3;
        cfg_set(req, pg6_qos_grp_id);
    }
    static const handler_t grp_views[] = {cfg_qry_rsgrp,
                                          cfg_qry_rsgrp_pkey_opt,
                                          cfg_qry_copygrp,
                                          cfg_qry_ldevgrp,
                                          cfg_qry_ldev_pkey_qos,
                                          cfg_qry_ldev_pkey_qos_monitor,
                                          cfg_qry_qos_grp,
                                          cfg_qry_qos_grp_by_id,
                                          cfg_qry_qos_grp_pkey_resource,
                                          cfg_qry_qos_grp_pkey_monitor,
                                          cfg_qry_qos_grp_pkey_monitor_by_id,
                                          cfg_print_qos_ldev_monitor};
    for (handler_t h : grp_views) {
        fuzz::rewind_replies(300);   // a walk reads until the budget is spent
        h("fuzz", &req);
    }
    frame_set_sndrcv(nullptr);
    return 0;
}
