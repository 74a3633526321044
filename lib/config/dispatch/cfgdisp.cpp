// The command dispatcher: the table of every (action, object, variant) and
// the handler each goes to.
#include "config/dispatch/cfgdisp.h"

#include <array>
#include <initializer_list>

#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/portreq.h"

// What a row's pick asks of the request. The port probes go to the array
// (on a private copy of the record), so a pick asks only what it needs, in
// the order it needs it.
struct cfg_dispatch_req {
    const ppcfgreq_t *r;
    int act, obj, var;
    bool key(int k) const { return cfg_has(*r, pg1_key) && r->pkey == k; }
    bool no_key() const { return !cfg_has(*r, pg1_key); }
    int port_type() const { return get_port_type(r, r->port); }
    bool iscsi_port() const { return port_type() == PORT_TYPE_ISCSI; }
    uint32_t attr() const { return (uint32_t)get_port_attr(r, r->port); }   // -1: every bit set
    bool elun_asked() const { return cfg_has(*r, pg1_attr) && r->port_attr_sel == 4; }
};

namespace {

using Q = cfg_dispatch_req;

// ---- The picks of the rows that choose among handlers ----
// Each returns the index of the row's handler, or the dispatcher's refusal.

// qry port .1: the logins of an iSCSI port, or of a Fibre port.
int port_logins(const Q &q) { return q.iscsi_port() ? 0 : 1; }

// qry port .2: the settings of one port by its kind; an iSCSI port needs the
// IPv6 functions, and its virtual port (-ptcpv <id> ivp) has a view of its own.
int port_settings(const Q &q) {
    const int t = q.port_type();
    if (t == PORT_TYPE_ISCSI) {
        if (!cfg_ipv6()) return EX_ENOSUP;
        return cfg_has(*q.r, pgi_tcpv_ivp) ? 0 : 1;
    }
    return t == PORT_TYPE_FIBRE ? 2 : 3;
}

// set port: an iSCSI port needs the IPv6 functions (the port is read only
// when they are missing).
int port_set(const Q &q) { return !cfg_ipv6() && q.iscsi_port() ? EX_ENOSUP : 0; }

// qry lun: the LUNs an external port sees (attribute 4, or the external bit
// without the target bit, or both with -pwwn), else the host group's.
int lun_query(const Q &q) {
    const uint32_t a = q.attr();
    const bool elun = a == 4 || ((a & 0x10) && !(a & 0x80)) || ((a & 0x10) && (a & 0x80) && cfg_has(*q.r, pg1_wwn));
    return elun ? 0 : 1;
}

// qry wwn .0 and .1: what an external port sees, the iSCSI names of an
// iSCSI port, or the WWNs; .2: the CHAP users of an iSCSI port, else as .0.
int wwn_by_port(const Q &q, bool iscsi) {
    const uint32_t a = q.attr();
    if (iscsi) return q.elun_asked() && ((a & 0x10) || a == 4) ? 0 : 1;
    return a == 4 || (q.elun_asked() && (a & 0x10)) ? 0 : 2;
}
int wwn_query(const Q &q) { return wwn_by_port(q, q.iscsi_port()); }
int wwn_options(const Q &q) { return q.iscsi_port() ? 3 : wwn_by_port(q, false); }

// qry ldev: the detail (and the state test), or a -pkey table view.
int ldev_query(const Q &q) {
    if (q.r->test_count > 0 || !cfg_has(*q.r, pg1_key)) return 0;
    switch (q.r->pkey) {
    case CFG_KEY_FRNT:
    case CFG_KEY_FRNTP: return 1;
    case CFG_KEY_RGRP:
    case CFG_KEY_ELUN: return 2;
    case CFG_KEY_PWSV: return 3;
    case CFG_KEY_ACCESS_ATTRIBUTE: return 4;
    case CFG_KEY_SOFTWARE_SAVING: return 5;
    case CFG_KEY_QOS: return 6;
    case CFG_KEY_QOS_MONITOR: return 7;
    case CFG_KEY_DCR: return 8;
    case CFG_KEY_FRONT_END_NVME: return 9;
    default: return 0;
    }
}

// qry poola .1: the tiering view, with -pcap and by -ppid.
int poola_options(const Q &q) {
    const bool cap = cfg_has(*q.r, pg5_cap);
    if (cfg_has(*q.r, pg1_pid)) return cap ? 0 : 1;
    return cap ? 2 : 3;
}

// qry hgrp .0 and .1: the host groups of an iSCSI port, or of a Fibre port.
int hgrp_query(const Q &q) { return q.iscsi_port() ? 0 : 1; }

// mon rsgrp: the QoS monitor of LDEVs (-pmonitor_type 1) or of groups (2).
int rsgrp_monitor(const Q &q) {
    const ppcfgreq_t *r = q.r;
    if (cfg_has(*r, pg6_start_id) && r->start_id > 65535) return EX_INVARG;
    if (cfg_has(*r, pg6_monitor_type) && r->monitor_type == 1) return 0;
    if (cfg_has(*r, pg6_monitor_type) && r->monitor_type == 2) return 1;
    return EX_REQARG;
}

// qry rcu: by -pcu, or the remote arrays.
int rcu_query(const Q &q) { return cfg_has(*q.r, pg2_cu) ? 0 : 1; }

// set snap: the operation of -pcpop.
int snap_set(const Q &q) {
    switch (q.r->cpop) {
    case 1: return 0;
    case 2:
    case 3:
    case 8: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6:
    case 7: return 4;
    default: return EX_OPTINV;
    }
}

// qry qrm: by -pjid, or every quorum disk.
int qrm_query(const Q &q) { return cfg_has(*q.r, pg1_jid) ? 0 : 1; }

// qry server: the list, or -pkey opt, if.
int server_query(const Q &q) {
    if (q.no_key()) return 0;
    if (q.key(CFG_KEY_OPT)) return 1;
    if (q.key(CFG_KEY_IF)) return 2;
    return EX_REQARG;
}

// qry qos_grp: the settings, -pkey monitor, resource; by -pqos_grp_id.
int qos_grp_query(const Q &q) {
    const bool id = cfg_has(*q.r, pg6_qos_grp_id);
    if (q.no_key()) return id ? 0 : 1;
    if (q.key(CFG_KEY_MONITOR)) return id ? 2 : 3;
    if (q.key(CFG_KEY_RESOURCE)) return 4;
    return EX_REQARG;
}

// qry nvm_subsystem: the list, or -pkey port, opt, detail, namespace, undefined.
int nvm_subsystem_query(const Q &q) {
    if (q.no_key()) return 0;
    if (q.key(CFG_KEY_PORT)) return 1;
    if (q.key(CFG_KEY_OPT)) return 2;
    if (q.key(CFG_KEY_DETAIL)) return 3;
    if (q.key(CFG_KEY_NAMESPACE)) return 4;
    if (q.key(CFG_KEY_UNDEFINED)) return 5;
    return EX_OPTINV;
}

// qry namespace: the list (also -pkey opt), or -pkey nvm_reservation.
int namespace_query(const Q &q) {
    if (q.no_key() || q.key(CFG_KEY_OPT)) return 0;
    if (q.key(CFG_KEY_NVM_RESERVATION)) return 1;
    return EX_OPTINV;
}

// ---- The rows ----

constexpr uint32_t A(std::initializer_list<int> actions) {
    uint32_t m = 0;
    for (int a : actions) m |= 1u << a;
    return m;
}
constexpr uint32_t V(std::initializer_list<int> variants) {
    uint32_t m = 0;
    for (int v : variants) m |= 1u << v;
    return m;
}

constexpr int REG = CFG_A_REG, DEL = CFG_A_DEL, QRY = CFG_A_QRY, SET = CFG_A_SET, EXT = CFG_A_EXT,
              LOCK = CFG_A_LOCK, UNLOCK = CFG_A_UNLOCK, WRITE = CFG_A_WRITE, CONN = CFG_A_CONN, DISC = CFG_A_DISC,
              MON = CFG_A_MON, RELOC = CFG_A_RELOC, MAP = CFG_A_MAP, UNMAP = CFG_A_UNMAP;

constexpr uint32_t V0 = 1;
constexpr cfg_gate_t NONE = cfg_gate_t::none, IPV6 = cfg_gate_t::ipv6, NVME = cfg_gate_t::nvme,
                     PGRP = cfg_gate_t::pgrp;

#define H(name) cfg_named_t{name, #name}

const cfg_row_t kRows[] = {
    // port
    {A({QRY}), CFG_O_PORT, V({0, 3}), NONE, nullptr, {H(cfg_qry_port)}},
    {A({QRY}), CFG_O_PORT, V({1}), NONE, port_logins, {H(cfg_qry_port_login_iscsi), H(cfg_qry_port_login)}},
    {A({QRY}), CFG_O_PORT, V({2}), NONE, port_settings,
     {H(cfg_qry_port_pkey_opt_iscsi_vp), H(cfg_qry_port_pkey_opt_iscsi), H(cfg_qry_port_pkey_opt),
      H(cfg_qry_port_pkey_opt_fcoe)}},
    {A({QRY}), CFG_O_PORT, V({4}), NONE, nullptr, {H(cfg_qry_port_pkey_login_host_nqn)}},
    {A({SET}), CFG_O_PORT, V({0, 2, 3, 6, 7, 8}), NONE, port_set, {H(cfg_set_port)}},
    {A({SET}), CFG_O_PORT, V({1}), NONE, nullptr, {H(cfg_set_port_attr)}},
    {A({SET}), CFG_O_PORT, V({4, 5, 9}), NONE, nullptr, {H(cfg_set_port_opt)}},
    {A({SET}), CFG_O_PORT, V({10}), NONE, nullptr, {H(cfg_set_port_delete_login_host_nqn)}},
    // lun
    {A({REG, DEL}), CFG_O_LUN, V0, NONE, nullptr, {H(cfg_reg_del_set_lun)}},
    {A({SET}), CFG_O_LUN, V({0, 1, 2, 3, 4}), NONE, nullptr, {H(cfg_reg_del_set_lun)}},
    {A({QRY}), CFG_O_LUN, V0, NONE, lun_query, {H(cfg_qry_lun_elun), H(cfg_qry_lun)}},
    {A({QRY}), CFG_O_LUN, V({1}), NONE, nullptr, {H(cfg_qry_lun)}},
    // jnl
    {A({REG, SET}), CFG_O_JNL, V0, NONE, nullptr, {H(cfg_reg_del_set_jnl)}},
    {A({DEL}), CFG_O_JNL, V({0, 1}), NONE, nullptr, {H(cfg_reg_del_set_jnl)}},
    {A({QRY}), CFG_O_JNL, V0, NONE, nullptr, {}},
    {A({QRY}), CFG_O_JNL, V({1}), NONE, nullptr, {H(cfg_qry_jnl_pkey_opt)}},
    // pool
    {A({REG, DEL}), CFG_O_POOL, V({0, 1}), NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {A({SET, MON, RELOC}), CFG_O_POOL, V0, NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {A({QRY}), CFG_O_POOL, V0, NONE, nullptr, {}},
    {A({QRY}), CFG_O_POOL, V({1}), NONE, nullptr, {H(cfg_qry_pool_pkey_opt)}},
    {A({QRY}), CFG_O_POOL, V({2}), NONE, nullptr, {H(cfg_qry_pool_pkey_port)}},
    {A({QRY}), CFG_O_POOL, V({3, 6}), NONE, nullptr, {H(cfg_qry_pool_pkey_hgrp_saving2)}},
    {A({QRY}), CFG_O_POOL, V({4}), NONE, nullptr, {H(cfg_qry_pool_pkey_pwsv)}},
    {A({QRY}), CFG_O_POOL, V({5}), NONE, nullptr, {H(cfg_qry_pool_pkey_basic_basic2)}},
    {A({QRY}), CFG_O_POOL, V({7}), NONE, nullptr, {H(cfg_qry_pool_pkey_efficiency)}},
    {A({QRY}), CFG_O_POOL, V({8}), NONE, nullptr, {H(cfg_qry_pool_pkey_resource)}},
    {A({QRY}), CFG_O_POOL, V({9}), NONE, nullptr, {H(cfg_qry_pool_pkey_total_saving)}},
    {A({QRY}), CFG_O_POOL, V({10}), NONE, nullptr, {H(cfg_qry_pool_pkey_software_saving)}},
    // poola, pools
    {A({REG}), CFG_O_POOLA, V0, NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {A({QRY}), CFG_O_POOLA, V({1}), NONE, poola_options,
     {H(cfg_qry_poola_pkey_opt_cap_by_pid), H(cfg_qry_poola_pkey_opt_by_pid), H(cfg_qry_poola_pkey_opt_cap),
      H(cfg_qry_poola_pkey_opt)}},
    {A({QRY}), CFG_O_POOLA, V({2}), NONE, nullptr, {H(cfg_qry_pool_pkey_port)}},
    {A({QRY}), CFG_O_POOLA, V({3}), NONE, nullptr, {H(cfg_qry_pool_pkey_hgrp_saving2)}},
    {A({REG}), CFG_O_POOLS, V0, NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {A({QRY}), CFG_O_POOLS, V({2}), NONE, nullptr, {H(cfg_qry_pool_pkey_port)}},
    {A({QRY}), CFG_O_POOLS, V({3}), NONE, nullptr, {H(cfg_qry_pool_pkey_hgrp_saving2)}},
    // hgrp
    {A({REG, DEL}), CFG_O_HGRP, V0, NONE, nullptr, {H(cfg_reg_del_hgrp)}},
    {A({QRY}), CFG_O_HGRP, V({0, 1}), NONE, hgrp_query, {H(cfg_qry_hgrp_iscsi), H(cfg_qry_hgrp)}},
    {A({QRY}), CFG_O_HGRP, V({2, 3, 5}), NONE, nullptr, {H(cfg_qry_hgrp_all)}},
    {A({QRY}), CFG_O_HGRP, V({4, 6}), NONE, nullptr, {H(cfg_qry_hgrp)}},
    // ldev
    {A({REG}), CFG_O_LDEV, V({0, 1, 2}), NONE, nullptr, {H(cfg_reg_del_set_write_ldev)}},
    {A({DEL}), CFG_O_LDEV, V({0, 1, 2, 3}), NONE, nullptr, {H(cfg_reg_del_set_write_ldev)}},
    {A({SET, WRITE}), CFG_O_LDEV, V0, NONE, nullptr, {H(cfg_reg_del_set_write_ldev)}},
    {A({EXT}), CFG_O_LDEV, V0, NONE, nullptr, {H(cfg_reg_del_set_lun)}},
    {A({QRY}), CFG_O_LDEV, V0, NONE, ldev_query,
     {H(cfg_qry_ldev), H(cfg_qry_ldev_pkey_frnt_frntp), H(cfg_qry_ldev_pkey_rgrp_elun), H(cfg_qry_ldev_pkey_pwsv),
      H(cfg_qry_ldev_pkey_access_attribute), H(cfg_qry_ldev_pkey_software_saving), H(cfg_qry_ldev_pkey_qos),
      H(cfg_qry_ldev_pkey_qos_monitor), H(cfg_qry_ldev_pkey_dcr), H(cfg_qry_ldev_pkey_front_end_nvme)}},
    // wwn
    {A({REG, DEL}), CFG_O_WWN, V({0, 1, 2}), NONE, nullptr, {H(cfg_reg_del_set_wwn)}},
    {A({SET}), CFG_O_WWN, V({0, 1, 2, 3, 4, 5}), NONE, nullptr, {H(cfg_reg_del_set_wwn)}},
    {A({QRY}), CFG_O_WWN, V({0, 1}), NONE, wwn_query, {H(cfg_qry_wwn_elun), H(cfg_qry_wwn_iscsi), H(cfg_qry_wwn)}},
    {A({QRY}), CFG_O_WWN, V({2}), NONE, wwn_options,
     {H(cfg_qry_wwn_elun), H(cfg_qry_wwn_iscsi), H(cfg_qry_wwn), H(cfg_qry_wwn_pkey_opt_iscsi)}},
    {A({CONN}), CFG_O_WWN, V0, IPV6, nullptr, {H(cfg_conn_wwn)}},
    // copygrp, ldevgrp
    {A({REG, DEL}), CFG_O_COPYGRP, V0, NONE, nullptr, {H(cfg_reg_del_copygrp)}},
    {A({QRY}), CFG_O_COPYGRP, V0, NONE, nullptr, {H(cfg_qry_copygrp)}},
    {A({REG, DEL}), CFG_O_LDEVGRP, V0, NONE, nullptr, {H(cfg_reg_del_ldevgrp)}},
    {A({QRY}), CFG_O_LDEVGRP, V0, NONE, nullptr, {H(cfg_qry_ldevgrp)}},
    // rsgrp
    {A({REG, DEL, SET, MAP, UNMAP}), CFG_O_RSGRP, V0, NONE, nullptr, {H(cfg_reg_del_set_map_unmap_rsgrp)}},
    {A({QRY}), CFG_O_RSGRP, V0, NONE, nullptr, {H(cfg_qry_rsgrp)}},
    {A({QRY}), CFG_O_RSGRP, V({1}), NONE, nullptr, {H(cfg_qry_rsgrp_pkey_opt)}},
    {A({LOCK, UNLOCK}), CFG_O_RSGRP, V({0, 1}), NONE, nullptr, {H(cfg_lock_unlock_rsgrp)}},
    {A({MON}), CFG_O_RSGRP, V0, NONE, rsgrp_monitor, {H(cfg_mon_rsgrp_qos_ldev), H(cfg_mon_rsgrp_qos_grp)}},
    // rgrp, egrp
    {A({REG, DEL}), CFG_O_RGRP, V0, PGRP, nullptr, {H(cfg_reg_del_set_rgrp)}},
    {A({SET}), CFG_O_RGRP, V0, NONE, nullptr, {H(cfg_reg_del_set_rgrp)}},
    {A({QRY}), CFG_O_RGRP, V0, NONE, nullptr, {H(cfg_qry_rgrp_egrp)}},
    {A({QRY}), CFG_O_RGRP, V({1}), NONE, nullptr, {H(cfg_qry_rgrp_pkey_opt)}, true},
    {A({REG, DEL, SET, CONN, DISC}), CFG_O_EGRP, V0, NONE, nullptr, {H(cfg_reg_del_set_conn_disc_egrp)}},
    {A({QRY}), CFG_O_EGRP, V0, NONE, nullptr, {H(cfg_qry_rgrp_egrp)}},
    // path
    {A({REG, DEL, SET, CONN, DISC}), CFG_O_PATH, V0, NONE, nullptr, {H(cfg_reg_del_set_conn_disc_path)}},
    {A({REG, DEL}), CFG_O_PATH, V({1}), NONE, nullptr, {H(cfg_reg_del_path_rcu)}},
    {A({QRY}), CFG_O_PATH, V0, NONE, nullptr, {H(cfg_qry_path)}},
    // rcu, ssid
    {A({REG, DEL, SET}), CFG_O_RCU, V0, NONE, nullptr, {H(cfg_reg_del_set_rcu)}},
    {A({QRY}), CFG_O_RCU, V0, NONE, rcu_query, {H(cfg_qry_rcu_by_rcu_cuf), H(cfg_qry_rcu)}},
    {A({REG, DEL}), CFG_O_SSID, V0, NONE, nullptr, {H(cfg_reg_del_ssid)}},
    {A({QRY}), CFG_O_SSID, V0, NONE, nullptr, {H(cfg_qry_ssid)}},
    // ssb
    {A({QRY}), CFG_O_SSB, V0, NONE, nullptr, {H(cfg_qry_ssb)}},
    {A({QRY}), CFG_O_SSB, V({1}), NONE, nullptr, {H(cfg_qry_ssb_by_request_id)}},
    {A({SET}), CFG_O_SSB, V0, NONE, nullptr, {H(cfg_set_ssb)}},
    // clpr
    {A({REG, DEL, SET}), CFG_O_CLPR, V0, NONE, nullptr, {H(cfg_reg_del_set_clpr)}},
    {A({QRY}), CFG_O_CLPR, V0, NONE, nullptr, {H(cfg_qry_clpr)}},
    {A({QRY}), CFG_O_CLPR, V({3}), NONE, nullptr, {H(cfg_qry_clpr_pkey_dcr)}},
    // snap
    {A({REG}), CFG_O_SNAP, V0, NONE, nullptr, {H(cfg_reg_snap)}},
    {A({DEL}), CFG_O_SNAP, V0, NONE, nullptr, {H(cfg_del_snap)}},
    {A({DEL}), CFG_O_SNAP, V({1}), NONE, nullptr, {H(cfg_del_snap_pkey_opt)}},
    {A({QRY}), CFG_O_SNAP, V({0, 1}), NONE, nullptr, {H(cfg_qry_snap)}},
    {A({SET}), CFG_O_SNAP, V0, NONE, snap_set,
     {H(cfg_set_snap_snapshot), H(cfg_set_snap_snapresync_snaprestore_revert), H(cfg_set_snap_rename),
      H(cfg_set_snap_snapclone), H(cfg_set_snap_delete_garbage_stop_deleting_garbage)}},
    {A({RELOC}), CFG_O_SNAP, V0, NONE, nullptr, {H(cfg_reloc_snap)}},
    {A({MAP}), CFG_O_SNAP, V0, NONE, nullptr, {H(cfg_map_snap)}},
    {A({UNMAP}), CFG_O_SNAP, V0, NONE, nullptr, {H(cfg_unmap_snap)}},
    // ppc
    {A({REG}), CFG_O_PPC, V0, NONE, nullptr, {H(cfg_reg_del_set_ppc)}},
    {A({DEL, SET}), CFG_O_PPC, V0, NONE, nullptr, {H(cfg_reg_del_set_ppc)}},
    {A({DEL, SET}), CFG_O_PPC, V({1, 2}), NONE, nullptr, {H(cfg_del_set_ppc_pkey_ldev)}},
    {A({QRY}), CFG_O_PPC, V0, NONE, nullptr, {H(cfg_qry_ppc)}},
    {A({QRY}), CFG_O_PPC, V({1}), NONE, nullptr, {H(cfg_qry_ppc_by_wwn_name)}},
    {A({QRY}), CFG_O_PPC, V({2, 3, 4, 5}), NONE, nullptr, {H(cfg_qry_ppc_pkey_ldev)}},
    {A({MON}), CFG_O_PPC, V0, NONE, nullptr, {H(cfg_mon_ppc)}},
    {A({MON}), CFG_O_PPC, V({1, 2}), NONE, nullptr, {H(cfg_mon_ppc_pkey_ldev)}},
    // stat
    {A({QRY}), CFG_O_STAT, V({0, 1, 2, 3, 4}), NONE, nullptr, {H(cfg_qry_stat)}},
    // etar, rtar
    {A({REG, DEL}), CFG_O_ETAR, V0, IPV6, nullptr, {H(cfg_reg_del_set_etar)}},
    {A({SET}), CFG_O_ETAR, V({0, 1}), IPV6, nullptr, {H(cfg_reg_del_set_etar)}},
    {A({QRY}), CFG_O_ETAR, V0, IPV6, nullptr, {H(cfg_qry_etar_ifc)}},
    {A({QRY}), CFG_O_ETAR, V({1}), IPV6, nullptr, {H(cfg_qry_etar)}},
    {A({CONN}), CFG_O_ETAR, V0, IPV6, nullptr, {H(cfg_conn_etar_by_ipaddr)}},
    {A({CONN}), CFG_O_ETAR, V({1}), IPV6, nullptr, {H(cfg_conn_etar)}},
    {A({CONN}), CFG_O_ETAR, V({2}), IPV6, nullptr, {H(cfg_conn_etar_by_iqn)}},
    {A({REG, DEL}), CFG_O_RTAR, V0, IPV6, nullptr, {H(cfg_reg_del_rtar)}},
    {A({QRY}), CFG_O_RTAR, V0, IPV6, nullptr, {H(cfg_qry_rtar)}},
    // wb2pz
    {A({QRY, CONN}), CFG_O_WB2PZ, V0, NONE, nullptr, {H(cfg_qry_conn_wb2pz)}},
    {A({RELOC}), CFG_O_WB2PZ, V0, NONE, nullptr, {H(cfg_reloc_wb2pz)}},
    // lcpop, rcpop
    {A({QRY}), CFG_O_LCPOP, V0, NONE, nullptr, {H(cfg_qry_lcpop)}},
    {A({SET}), CFG_O_LCPOP, V0, NONE, nullptr, {H(cfg_set_lcpop)}},
    {A({QRY}), CFG_O_RCPOP, V0, NONE, nullptr, {H(cfg_qry_rcpop)}},
    {A({QRY}), CFG_O_RCPOP, V({1}), NONE, nullptr, {H(cfg_qry_rcpop_by_dtype)}},
    {A({QRY}), CFG_O_RCPOP, V({2}), NONE, nullptr, {H(cfg_qry_rcpop_pkey_cu)}},
    {A({SET}), CFG_O_RCPOP, V0, NONE, nullptr, {H(cfg_set_rcpop)}},
    // sysop
    {A({QRY}), CFG_O_SYSOP, V0, NONE, nullptr, {H(cfg_qry_sysop)}},
    {A({QRY}), CFG_O_SYSOP, V({1}), NONE, nullptr, {H(cfg_qry_sysop_pkey_destage)}},
    {A({QRY}), CFG_O_SYSOP, V({2}), NONE, nullptr, {H(cfg_qry_sysop_pkey_mode)}},
    {A({SET}), CFG_O_SYSOP, V0, NONE, nullptr, {H(cfg_set_sysop)}},
    // qrm
    {A({REG, DEL, SET}), CFG_O_QRM, V0, NONE, nullptr, {H(cfg_reg_del_set_qrm)}},
    {A({QRY}), CFG_O_QRM, V0, NONE, qrm_query, {H(cfg_qry_qrm_by_jid), H(cfg_qry_qrm)}},
    {A({RELOC}), CFG_O_QRM, V0, NONE, nullptr, {H(cfg_reloc_qrm)}},
    // drive, db
    {A({QRY}), CFG_O_DRIVE, V0, NONE, nullptr, {H(cfg_qry_drive)}},
    {A({SET}), CFG_O_DRIVE, V0, PGRP, nullptr, {H(cfg_set_drive)}},
    {A({QRY}), CFG_O_DB, V({0, 1}), NONE, nullptr, {H(cfg_qry_db)}},
    {A({SET, CONN}), CFG_O_DB, V0, NONE, nullptr, {H(cfg_set_conn_db)}},
    // sys, conf
    {A({QRY}), CFG_O_SYS, V0, NONE, nullptr, {H(cfg_qry_sys)}},
    {A({QRY}), CFG_O_SYS, V({1}), NONE, nullptr, {H(cfg_qry_sys_pkey_efficiency)}},
    {A({QRY}), CFG_O_SYS, V({2}), NONE, nullptr, {H(cfg_qry_sys_pkey_information)}},
    {A({QRY}), CFG_O_SYS, V({3}), NONE, nullptr, {H(cfg_qry_sys_pkey_dcr)}},
    {A({QRY}), CFG_O_SYS, V({4}), NONE, nullptr, {H(cfg_qry_sys_pkey_dedupe_compression)}},
    {A({SET, WRITE}), CFG_O_SYS, V0, NONE, nullptr, {H(cfg_set_write_sys)}},
    {A({SET}), CFG_O_CONF, V0, NONE, nullptr, {H(cfg_set_conf)}},
    // server
    {A({REG, DEL, SET, CONN}), CFG_O_SERVER, V0, NONE, nullptr, {H(cfg_reg_del_set_conn_server)}},
    {A({QRY}), CFG_O_SERVER, V0, NONE, server_query,
     {H(cfg_qry_server), H(cfg_qry_server_pkey_opt), H(cfg_qry_server_pkey_if)}},
    // apn
    {A({QRY}), CFG_O_APN, V0, NONE, nullptr, {H(cfg_qry_apn)}},
    // qos_grp
    {A({REG, DEL, SET}), CFG_O_QOS_GRP, V0, NONE, nullptr, {H(cfg_reg_del_set_qos_grp)}},
    {A({QRY}), CFG_O_QOS_GRP, V0, NONE, qos_grp_query,
     {H(cfg_qry_qos_grp_by_id), H(cfg_qry_qos_grp), H(cfg_qry_qos_grp_pkey_monitor_by_id),
      H(cfg_qry_qos_grp_pkey_monitor), H(cfg_qry_qos_grp_pkey_resource)}},
    // user_system_opt
    {A({QRY}), CFG_O_USER_SYSTEM_OPT, V0, NONE, nullptr, {H(cfg_qry_user_system_opt)}},
    {A({SET}), CFG_O_USER_SYSTEM_OPT, V0, NONE, nullptr, {H(cfg_set_user_system_opt)}},
    // nvm_subsystem, nvm_subsystem_port, host_nqn, namespace_path, namespace
    {A({REG, DEL, SET}), CFG_O_NVM_SUBSYSTEM, V0, NONE, nullptr, {H(cfg_reg_del_set_nvm_subsystem)}},
    {A({QRY}), CFG_O_NVM_SUBSYSTEM, V0, NVME, nvm_subsystem_query,
     {H(cfg_qry_nvm_subsystem), H(cfg_qry_nvm_subsystem_pkey_port), H(cfg_qry_nvm_subsystem_pkey_opt),
      H(cfg_qry_nvm_subsystem_pkey_detail), H(cfg_qry_nvm_subsystem_pkey_namespace),
      H(cfg_qry_nvm_subsystem_pkey_undefined)}},
    {A({REG, DEL}), CFG_O_NVM_SUBSYSTEM_PORT, V0, NONE, nullptr, {H(cfg_reg_del_nvm_subsystem_port)}},
    {A({QRY}), CFG_O_NVM_SUBSYSTEM_PORT, V0, NVME, nullptr, {H(cfg_qry_nvm_subsystem_port)}},
    {A({REG, DEL, SET}), CFG_O_HOST_NQN, V0, NONE, nullptr, {H(cfg_reg_del_set_host_nqn)}},
    {A({QRY}), CFG_O_HOST_NQN, V0, NVME, nullptr, {H(cfg_qry_host_nqn)}},
    {A({REG, DEL}), CFG_O_NAMESPACE_PATH, V0, NONE, nullptr, {H(cfg_reg_del_namespace_path)}},
    {A({QRY}), CFG_O_NAMESPACE_PATH, V0, NVME, nullptr, {H(cfg_qry_namespace_path)}},
    {A({REG, DEL, SET}), CFG_O_NAMESPACE, V0, NONE, nullptr, {H(cfg_reg_del_set_namespace)}},
    {A({QRY}), CFG_O_NAMESPACE, V0, NVME, namespace_query,
     {H(cfg_qry_namespace), H(cfg_qry_namespace_pkey_nvm_reservation)}},
};

#undef H

// The row of each (action, object, variant), found once: -1 for none.
constexpr int ACTIONS = 32, OBJECTS = 64, VARIANTS = 16;

struct Index {
    std::array<int16_t, ACTIONS * OBJECTS * VARIANTS> at;
    Index() {
        at.fill(-1);
        for (int i = (int)std::size(kRows) - 1; i >= 0; i--)
            for (int a = 0; a < ACTIONS; a++)
                for (int v = 0; v < VARIANTS; v++)
                    if ((kRows[i].actions >> a & 1) && (kRows[i].variants >> v & 1) && kRows[i].object < OBJECTS)
                        at[(a * OBJECTS + kRows[i].object) * VARIANTS + v] = (int16_t)i;
    }
    const cfg_row_t *find(int a, int o, int v) const {
        if (a < 0 || a >= ACTIONS || o < 0 || o >= OBJECTS || v < 0 || v >= VARIANTS) return nullptr;
        const int i = at[(a * OBJECTS + o) * VARIANTS + v];
        return i < 0 ? nullptr : &kRows[i];
    }
};

const Index &index() {
    static const Index ix;
    return ix;
}

constexpr cfg_pick_t kUnknown{nullptr, nullptr, EX_UNWCMD, false};

cfg_pick_t refuse(int rc) { return cfg_pick_t{nullptr, nullptr, rc, false}; }

bool gate_open(cfg_gate_t g, const ppcfgreq_t *r) {
    switch (g) {
    case cfg_gate_t::ipv6: return cfg_ipv6();
    case cfg_gate_t::nvme: return cfg_unit_cap(r, 2, 0x02);
    case cfg_gate_t::pgrp: return cfg_unit_cap(r, 0, 0x80);
    default: return true;
    }
}

bool zero_wwn(const ppcfgreq_t *r) {
    for (uint8_t b : r->wwn)
        if (b) return false;
    return true;
}

}  // namespace

std::span<const cfg_row_t> cfg_dispatch_rows() { return kRows; }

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
    const cfg_dispatch_req q{r, code / 4096, (code / 16) & 0xFF, code & 0xF};
    const cfg_row_t *row = index().find(q.act, q.obj, q.var);
    if (!row) return kUnknown;
    if (!gate_open(row->gate, r)) return refuse(EX_ENOSUP);
    if (row->count() == 0) return refuse(0);
    const int i = row->pick ? row->pick(q) : 0;
    if (i < 0) return refuse(i);
    const cfg_named_t &h = row->handlers[i];
    return cfg_pick_t{h.fn, h.name, 0, row->variant0};
}

int cfg_dispatch(const char *prog, ppcfgreq_t *r) {
    const cfg_pick_t p = cfg_dispatch_pick(prog, r);
    if (!p.fn) return p.rc;
    if (p.variant0) r->cmd_code &= ~0xF;
    return p.fn(prog, r);
}
