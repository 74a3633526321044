// The command dispatcher: the rows of every (action, object, variant).
#include "config/dispatch/cfgdisp.h"

#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/portreq.h"

#include <initializer_list>

namespace {

#define H(name) cfg_pick_t{name, #name, 0, false}
constexpr cfg_pick_t kUnknown{nullptr, nullptr, EX_UNWCMD, false};
constexpr cfg_pick_t kNothing{nullptr, nullptr, 0, false};

cfg_pick_t refuse(int rc) { return cfg_pick_t{nullptr, nullptr, rc, false}; }
cfg_pick_t gate(bool ok, cfg_pick_t p) { return ok ? p : refuse(EX_ENOSUP); }

bool in(int v, std::initializer_list<int> set) {
    for (int x : set)
        if (x == v) return true;
    return false;
}

struct Req {
    const ppcfgreq_t *r;
    int act, obj, var;
    bool key(int k) const { return cfg_has(*r, pg1_key) && r->pkey == k; }
    bool no_key() const { return !cfg_has(*r, pg1_key); }
    bool iscsi_port() const { return get_port_type(r, r->port) == PORT_TYPE_ISCSI; }
    uint32_t attr() const { return (uint32_t)get_port_attr(r, r->port); }   // -1: every bit set
    bool elun_asked() const { return cfg_has(*r, pg1_attr) && r->port_attr_sel == 4; }
    bool nvme() const { return cfg_unit_cap(r, 2, 0x02); }
    bool pgrp_change() const { return cfg_unit_cap(r, 0, 0x80); }
};

cfg_pick_t qry_ldev(const Req &q) {
    if (q.r->test_count > 0 || !cfg_has(*q.r, pg1_key)) return H(cfg_qry_ldev);
    switch (q.r->pkey) {
    case CFG_KEY_FRNT:
    case CFG_KEY_FRNTP: return H(cfg_qry_ldev_pkey_frnt_frntp);
    case CFG_KEY_RGRP:
    case CFG_KEY_ELUN: return H(cfg_qry_ldev_pkey_rgrp_elun);
    case CFG_KEY_PWSV: return H(cfg_qry_ldev_pkey_pwsv);
    case CFG_KEY_ACCESS_ATTRIBUTE: return H(cfg_qry_ldev_pkey_access_attribute);
    case CFG_KEY_SOFTWARE_SAVING: return H(cfg_qry_ldev_pkey_software_saving);
    case CFG_KEY_QOS: return H(cfg_qry_ldev_pkey_qos);
    case CFG_KEY_QOS_MONITOR: return H(cfg_qry_ldev_pkey_qos_monitor);
    case CFG_KEY_DCR: return H(cfg_qry_ldev_pkey_dcr);
    case CFG_KEY_FRONT_END_NVME: return H(cfg_qry_ldev_pkey_front_end_nvme);
    default: return H(cfg_qry_ldev);
    }
}

cfg_pick_t qry_wwn(const Req &q, bool iscsi) {
    const uint32_t a = q.attr();
    if (iscsi) return q.elun_asked() && ((a & 0x10) || a == 4) ? H(cfg_qry_wwn_elun) : H(cfg_qry_wwn_iscsi);
    return a == 4 || (q.elun_asked() && (a & 0x10)) ? H(cfg_qry_wwn_elun) : H(cfg_qry_wwn);
}

cfg_pick_t port(const Req &q) {
    const int v = q.var;
    if (q.act == CFG_A_QRY) {
        if (in(v, {0, 3})) return H(cfg_qry_port);
        if (v == 1) return q.iscsi_port() ? H(cfg_qry_port_login_iscsi) : H(cfg_qry_port_login);
        if (v == 2) {
            const int t = get_port_type(q.r, q.r->port);
            if (t == PORT_TYPE_ISCSI)
                return gate(cfg_ipv6(), cfg_has(*q.r, pgi_tcpv_ivp) ? H(cfg_qry_port_pkey_opt_iscsi_vp)
                                                                   : H(cfg_qry_port_pkey_opt_iscsi));
            return t == PORT_TYPE_FIBRE ? H(cfg_qry_port_pkey_opt) : H(cfg_qry_port_pkey_opt_fcoe);
        }
        if (v == 4) return H(cfg_qry_port_pkey_login_host_nqn);
    }
    if (q.act == CFG_A_SET) {
        if (in(v, {0, 2, 3, 6, 7, 8})) return !cfg_ipv6() && q.iscsi_port() ? refuse(EX_ENOSUP) : H(cfg_set_port);
        if (v == 1) return H(cfg_set_port_attr);
        if (in(v, {4, 5, 9})) return H(cfg_set_port_opt);
        if (v == 10) return H(cfg_set_port_delete_login_host_nqn);
    }
    return kUnknown;
}

cfg_pick_t lun(const Req &q) {
    const int v = q.var;
    if (q.act == CFG_A_REG && v == 0) return H(cfg_reg_del_set_lun);
    if (q.act == CFG_A_DEL && v == 0) return H(cfg_reg_del_set_lun);
    if (q.act == CFG_A_SET && in(v, {0, 1, 2, 3, 4})) return H(cfg_reg_del_set_lun);
    if (q.act == CFG_A_QRY && v == 0) {
        const uint32_t a = q.attr();
        const bool elun = a == 4 || ((a & 0x10) && !(a & 0x80)) ||
                          ((a & 0x10) && (a & 0x80) && cfg_has(*q.r, pg1_wwn));
        return elun ? H(cfg_qry_lun_elun) : H(cfg_qry_lun);
    }
    if (q.act == CFG_A_QRY && v == 1) return H(cfg_qry_lun);
    return kUnknown;
}

cfg_pick_t pool_query(const Req &q) {
    switch (q.var) {
    case 0: return kNothing;
    case 1: return H(cfg_qry_pool_pkey_opt);
    case 2: return H(cfg_qry_pool_pkey_port);
    case 3:
    case 6: return H(cfg_qry_pool_pkey_hgrp_saving2);
    case 4: return H(cfg_qry_pool_pkey_pwsv);
    case 5: return H(cfg_qry_pool_pkey_basic_basic2);
    case 7: return H(cfg_qry_pool_pkey_efficiency);
    case 8: return H(cfg_qry_pool_pkey_resource);
    case 9: return H(cfg_qry_pool_pkey_total_saving);
    case 10: return H(cfg_qry_pool_pkey_software_saving);
    default: return kUnknown;
    }
}

cfg_pick_t snap_set(const Req &q) {
    switch (q.r->cpop) {
    case 1: return H(cfg_set_snap_snapshot);
    case 2:
    case 3:
    case 8: return H(cfg_set_snap_snapresync_snaprestore_revert);
    case 4: return H(cfg_set_snap_rename);
    case 5: return H(cfg_set_snap_snapclone);
    case 6:
    case 7: return H(cfg_set_snap_delete_garbage_stop_deleting_garbage);
    default: return refuse(EX_OPTINV);
    }
}

// The rows of one object; a, v the action and variant.
cfg_pick_t rows(const Req &q) {
    const int a = q.act, v = q.var;
    const bool v0 = v == 0;
    const ppcfgreq_t *r = q.r;
    switch (q.obj) {
    case CFG_O_PORT: return port(q);
    case CFG_O_LUN: return lun(q);
    case CFG_O_JNL:
        if ((a == CFG_A_REG && v0) || (a == CFG_A_DEL && in(v, {0, 1})) || (a == CFG_A_SET && v0))
            return H(cfg_reg_del_set_jnl);
        if (a == CFG_A_QRY && v0) return kNothing;
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_jnl_pkey_opt);
        break;
    case CFG_O_POOL:
        if ((in(a, {CFG_A_REG, CFG_A_DEL}) && in(v, {0, 1})) || (in(a, {CFG_A_SET, CFG_A_MON, CFG_A_RELOC}) && v0))
            return H(cfg_reg_del_set_mon_reloc_pool);
        if (a == CFG_A_QRY) return pool_query(q);
        break;
    case CFG_O_POOLA:
    case CFG_O_POOLS:
        if (a == CFG_A_REG && v0) return H(cfg_reg_del_set_mon_reloc_pool);
        if (a == CFG_A_QRY && v == 2) return H(cfg_qry_pool_pkey_port);
        if (a == CFG_A_QRY && v == 3) return H(cfg_qry_pool_pkey_hgrp_saving2);
        if (q.obj == CFG_O_POOLA && a == CFG_A_QRY && v == 1) {
            const bool cap = cfg_has(*r, pg5_cap);
            if (cfg_has(*r, pg1_pid)) return cap ? H(cfg_qry_poola_pkey_opt_cap_by_pid) : H(cfg_qry_poola_pkey_opt_by_pid);
            return cap ? H(cfg_qry_poola_pkey_opt_cap) : H(cfg_qry_poola_pkey_opt);
        }
        break;
    case CFG_O_HGRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return H(cfg_reg_del_hgrp);
        if (a == CFG_A_QRY && in(v, {0, 1})) return q.iscsi_port() ? H(cfg_qry_hgrp_iscsi) : H(cfg_qry_hgrp);
        if (a == CFG_A_QRY && in(v, {2, 3, 5})) return H(cfg_qry_hgrp_all);
        if (a == CFG_A_QRY && in(v, {4, 6})) return H(cfg_qry_hgrp);
        break;
    case CFG_O_LDEV:
        if ((a == CFG_A_REG && in(v, {0, 1, 2})) || (a == CFG_A_DEL && in(v, {0, 1, 2, 3})) ||
            (in(a, {CFG_A_SET, CFG_A_WRITE}) && v0))
            return H(cfg_reg_del_set_write_ldev);
        if (a == CFG_A_EXT && v0) return H(cfg_reg_del_set_lun);
        if (a == CFG_A_QRY && v0) return qry_ldev(q);
        break;
    case CFG_O_WWN:
        if ((in(a, {CFG_A_REG, CFG_A_DEL}) && in(v, {0, 1, 2})) || (a == CFG_A_SET && v >= 0 && v <= 5))
            return H(cfg_reg_del_set_wwn);
        if (a == CFG_A_QRY && in(v, {0, 1})) return qry_wwn(q, q.iscsi_port());
        if (a == CFG_A_QRY && v == 2) return q.iscsi_port() ? H(cfg_qry_wwn_pkey_opt_iscsi) : qry_wwn(q, false);
        if (a == CFG_A_CONN && v0) return gate(cfg_ipv6(), H(cfg_conn_wwn));
        break;
    case CFG_O_COPYGRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return H(cfg_reg_del_copygrp);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_copygrp);
        break;
    case CFG_O_LDEVGRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return H(cfg_reg_del_ldevgrp);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_ldevgrp);
        break;
    case CFG_O_RSGRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET, CFG_A_MAP, CFG_A_UNMAP}) && v0)
            return H(cfg_reg_del_set_map_unmap_rsgrp);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_rsgrp);
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_rsgrp_pkey_opt);
        if (in(a, {CFG_A_LOCK, CFG_A_UNLOCK}) && in(v, {0, 1})) return H(cfg_lock_unlock_rsgrp);
        if (a == CFG_A_MON && v0) {
            if (cfg_has(*r, pg6_start_id) && r->start_id > 65535) return refuse(EX_INVARG);
            if (cfg_has(*r, pg6_monitor_type) && r->monitor_type == 1) return H(cfg_mon_rsgrp_qos_ldev);
            if (cfg_has(*r, pg6_monitor_type) && r->monitor_type == 2) return H(cfg_mon_rsgrp_qos_grp);
            return refuse(EX_REQARG);
        }
        break;
    case CFG_O_RGRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return gate(q.pgrp_change(), H(cfg_reg_del_set_rgrp));
        if (a == CFG_A_SET && v0) return H(cfg_reg_del_set_rgrp);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_rgrp_egrp);
        if (a == CFG_A_QRY && v == 1) return cfg_pick_t{cfg_qry_rgrp_pkey_opt, "cfg_qry_rgrp_pkey_opt", 0, true};
        break;
    case CFG_O_EGRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET, CFG_A_CONN, CFG_A_DISC}) && v0)
            return H(cfg_reg_del_set_conn_disc_egrp);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_rgrp_egrp);
        break;
    case CFG_O_PATH:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET, CFG_A_CONN, CFG_A_DISC}) && v0)
            return H(cfg_reg_del_set_conn_disc_path);
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v == 1) return H(cfg_reg_del_path_rcu);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_path);
        break;
    case CFG_O_RCU:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_rcu);
        if (a == CFG_A_QRY && v0) return cfg_has(*r, pg2_cu) ? H(cfg_qry_rcu_by_rcu_cuf) : H(cfg_qry_rcu);
        break;
    case CFG_O_SSID:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return H(cfg_reg_del_ssid);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_ssid);
        break;
    case CFG_O_SSB:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_ssb);
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_ssb_by_request_id);
        if (a == CFG_A_SET && v0) return H(cfg_set_ssb);
        break;
    case CFG_O_CLPR:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_clpr);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_clpr);
        if (a == CFG_A_QRY && v == 3) return H(cfg_qry_clpr_pkey_dcr);
        break;
    case CFG_O_SNAP:
        if (a == CFG_A_REG && v0) return H(cfg_reg_snap);
        if (a == CFG_A_DEL && v0) return H(cfg_del_snap);
        if (a == CFG_A_DEL && v == 1) return H(cfg_del_snap_pkey_opt);
        if (a == CFG_A_QRY && in(v, {0, 1})) return H(cfg_qry_snap);
        if (a == CFG_A_SET && v0) return snap_set(q);
        if (a == CFG_A_RELOC && v0) return H(cfg_reloc_snap);
        if (a == CFG_A_MAP && v0) return H(cfg_map_snap);
        if (a == CFG_A_UNMAP && v0) return H(cfg_unmap_snap);
        break;
    case CFG_O_PPC:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_ppc);
        if (in(a, {CFG_A_DEL, CFG_A_SET}) && in(v, {1, 2})) return H(cfg_del_set_ppc_pkey_ldev);
        if (a == CFG_A_QRY && v0) return H(cfg_qry_ppc);
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_ppc_by_wwn_name);
        if (a == CFG_A_QRY && in(v, {2, 3, 4, 5})) return H(cfg_qry_ppc_pkey_ldev);
        if (a == CFG_A_MON && v0) return H(cfg_mon_ppc);
        if (a == CFG_A_MON && in(v, {1, 2})) return H(cfg_mon_ppc_pkey_ldev);
        break;
    case CFG_O_STAT:
        if (a == CFG_A_QRY && v >= 0 && v <= 4) return H(cfg_qry_stat);
        break;
    case CFG_O_ETAR:
        if ((in(a, {CFG_A_REG, CFG_A_DEL}) && v0) || (a == CFG_A_SET && in(v, {0, 1})))
            return gate(cfg_ipv6(), H(cfg_reg_del_set_etar));
        if (a == CFG_A_QRY && v0) return gate(cfg_ipv6(), H(cfg_qry_etar_ifc));
        if (a == CFG_A_QRY && v == 1) return gate(cfg_ipv6(), H(cfg_qry_etar));
        if (a == CFG_A_CONN && v0) return gate(cfg_ipv6(), H(cfg_conn_etar_by_ipaddr));
        if (a == CFG_A_CONN && v == 1) return gate(cfg_ipv6(), H(cfg_conn_etar));
        if (a == CFG_A_CONN && v == 2) return gate(cfg_ipv6(), H(cfg_conn_etar_by_iqn));
        break;
    case CFG_O_RTAR:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return gate(cfg_ipv6(), H(cfg_reg_del_rtar));
        if (a == CFG_A_QRY && v0) return gate(cfg_ipv6(), H(cfg_qry_rtar));
        break;
    case CFG_O_WB2PZ:
        if (in(a, {CFG_A_QRY, CFG_A_CONN}) && v0) return H(cfg_qry_conn_wb2pz);
        if (a == CFG_A_RELOC && v0) return H(cfg_reloc_wb2pz);
        break;
    case CFG_O_LCPOP:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_lcpop);
        if (a == CFG_A_SET && v0) return H(cfg_set_lcpop);
        break;
    case CFG_O_RCPOP:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_rcpop);
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_rcpop_by_dtype);
        if (a == CFG_A_QRY && v == 2) return H(cfg_qry_rcpop_pkey_cu);
        if (a == CFG_A_SET && v0) return H(cfg_set_rcpop);
        break;
    case CFG_O_SYSOP:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_sysop);
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_sysop_pkey_destage);
        if (a == CFG_A_QRY && v == 2) return H(cfg_qry_sysop_pkey_mode);
        if (a == CFG_A_SET && v0) return H(cfg_set_sysop);
        break;
    case CFG_O_QRM:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_qrm);
        if (a == CFG_A_QRY && v0) return cfg_has(*r, pg1_jid) ? H(cfg_qry_qrm_by_jid) : H(cfg_qry_qrm);
        if (a == CFG_A_RELOC && v0) return H(cfg_reloc_qrm);
        break;
    case CFG_O_DRIVE:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_drive);
        if (a == CFG_A_SET && v0) return gate(q.pgrp_change(), H(cfg_set_drive));
        break;
    case CFG_O_DB:
        if (a == CFG_A_QRY && in(v, {0, 1})) return H(cfg_qry_db);
        if (in(a, {CFG_A_SET, CFG_A_CONN}) && v0) return H(cfg_set_conn_db);
        break;
    case CFG_O_SYS:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_sys);
        if (a == CFG_A_QRY && v == 1) return H(cfg_qry_sys_pkey_efficiency);
        if (a == CFG_A_QRY && v == 2) return H(cfg_qry_sys_pkey_information);
        if (a == CFG_A_QRY && v == 3) return H(cfg_qry_sys_pkey_dcr);
        if (a == CFG_A_QRY && v == 4) return H(cfg_qry_sys_pkey_dedupe_compression);
        if (in(a, {CFG_A_SET, CFG_A_WRITE}) && v0) return H(cfg_set_write_sys);
        break;
    case CFG_O_CONF:
        if (a == CFG_A_SET && v0) return H(cfg_set_conf);
        break;
    case CFG_O_SERVER:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET, CFG_A_CONN}) && v0) return H(cfg_reg_del_set_conn_server);
        if (a == CFG_A_QRY && v0) {
            if (q.no_key()) return H(cfg_qry_server);
            if (q.key(CFG_KEY_OPT)) return H(cfg_qry_server_pkey_opt);
            if (q.key(CFG_KEY_IF)) return H(cfg_qry_server_pkey_if);
            return refuse(EX_REQARG);
        }
        break;
    case CFG_O_APN:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_apn);
        break;
    case CFG_O_QOS_GRP:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_qos_grp);
        if (a == CFG_A_QRY && v0) {
            const bool id = cfg_has(*r, pg6_qos_grp_id);
            if (q.no_key()) return id ? H(cfg_qry_qos_grp_by_id) : H(cfg_qry_qos_grp);
            if (q.key(CFG_KEY_MONITOR)) return id ? H(cfg_qry_qos_grp_pkey_monitor_by_id) : H(cfg_qry_qos_grp_pkey_monitor);
            if (q.key(CFG_KEY_RESOURCE)) return H(cfg_qry_qos_grp_pkey_resource);
            return refuse(EX_REQARG);
        }
        break;
    case CFG_O_USER_SYSTEM_OPT:
        if (a == CFG_A_QRY && v0) return H(cfg_qry_user_system_opt);
        if (a == CFG_A_SET && v0) return H(cfg_set_user_system_opt);
        break;
    case CFG_O_NVM_SUBSYSTEM:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_nvm_subsystem);
        if (a == CFG_A_QRY && v0) {
            if (!q.nvme()) return refuse(EX_ENOSUP);
            if (q.no_key()) return H(cfg_qry_nvm_subsystem);
            if (q.key(CFG_KEY_PORT)) return H(cfg_qry_nvm_subsystem_pkey_port);
            if (q.key(CFG_KEY_OPT)) return H(cfg_qry_nvm_subsystem_pkey_opt);
            if (q.key(CFG_KEY_DETAIL)) return H(cfg_qry_nvm_subsystem_pkey_detail);
            if (q.key(CFG_KEY_NAMESPACE)) return H(cfg_qry_nvm_subsystem_pkey_namespace);
            if (q.key(CFG_KEY_UNDEFINED)) return H(cfg_qry_nvm_subsystem_pkey_undefined);
            return refuse(EX_OPTINV);
        }
        break;
    case CFG_O_NVM_SUBSYSTEM_PORT:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return H(cfg_reg_del_nvm_subsystem_port);
        if (a == CFG_A_QRY && v0) return gate(q.nvme(), H(cfg_qry_nvm_subsystem_port));
        break;
    case CFG_O_HOST_NQN:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_host_nqn);
        if (a == CFG_A_QRY && v0) return gate(q.nvme(), H(cfg_qry_host_nqn));
        break;
    case CFG_O_NAMESPACE_PATH:
        if (in(a, {CFG_A_REG, CFG_A_DEL}) && v0) return H(cfg_reg_del_namespace_path);
        if (a == CFG_A_QRY && v0) return gate(q.nvme(), H(cfg_qry_namespace_path));
        break;
    case CFG_O_NAMESPACE:
        if (in(a, {CFG_A_REG, CFG_A_DEL, CFG_A_SET}) && v0) return H(cfg_reg_del_set_namespace);
        if (a == CFG_A_QRY && v0) {
            if (!q.nvme()) return refuse(EX_ENOSUP);
            if (q.no_key() || q.key(CFG_KEY_OPT)) return H(cfg_qry_namespace);
            if (q.key(CFG_KEY_NVM_RESERVATION)) return H(cfg_qry_namespace_pkey_nvm_reservation);
            return refuse(EX_OPTINV);
        }
        break;
    default: break;
    }
    return kUnknown;
}

bool zero_wwn(const ppcfgreq_t *r) {
    for (uint8_t b : r->wwn)
        if (b) return false;
    return true;
}

}  // namespace

cfg_pick_t cfg_dispatch_pick(const char *prog, const ppcfgreq_t *r) {
    // An iSCSI port names its host by the pseudo WWN the validation derives
    // from -pipaddr and -piqn: all zero means it was not derived.
    if (cfg_has(*r, pg1_port) && cfg_has(*r, pg1_wwn) && zero_wwn(r) &&
        get_port_type(r, r->port) == PORT_TYPE_ISCSI) {
        cfg_diag("%s: requires '-p%s <ipaddr>' and '-p%s <iqn>' for iSCSI port.\n", prog, "ipaddr", "iqn");
        return refuse(EX_REQARG);
    }
    const int code = r->cmd_code;
    if (code < 0) return kUnknown;
    return rows(Req{r, code / 4096, (code / 16) & 0xFF, code & 0xF});
}

int cfg_dispatch(const char *prog, ppcfgreq_t *r) {
    const cfg_pick_t p = cfg_dispatch_pick(prog, r);
    if (!p.fn) return p.rc;
    if (p.variant0) r->cmd_code &= ~0xF;
    return p.fn(prog, r);
}
