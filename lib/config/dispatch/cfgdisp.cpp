// The command dispatcher: the table of every (action, object, variant) and
// the handler each goes to.
#include "config/dispatch/cfgdisp.h"

#include <array>

#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/portreq.h"

// What a row's pick asks of the request. The port probes go to the array
// (on a private copy of the record), so a pick asks only what it needs, in
// the order it needs it.
struct cfg_dispatch_req {
    // Borrowed, not owned: the record must outlive this view. It is const because a pick only
    // reads the request; changing it is left to cfg_dispatch.
    const ppcfgreq_t *r;
    // Both the option bit and the value must match, so a pkey value in a record whose pg1_key bit
    // is clear selects nothing.
    bool key(int k) const { return cfg_has(*r, pg1_key) && r->pkey == k; }
    bool no_key() const { return !cfg_has(*r, pg1_key); }
    // Nothing is kept between calls, so each use asks get_port_type again. A pick that compares
    // the type more than once should hold it in a local, as port_settings does.
    int port_type() const { return get_port_type(r, r->port); }
    bool iscsi_port() const { return port_type() == PORT_TYPE_ISCSI; }
    // The cast makes the bit tests work on an unsigned value. With -1, a & 0x10 and a & 0x80 are
    // both nonzero while a == 4 is false, so lun_query then takes the external view only when
    // -pwwn is given.
    uint32_t attr() const { return (uint32_t)get_port_attr(r, r->port); }   // -1: every bit set
    // Both the attribute option and selector 4 are needed. This is what the request asks for,
    // whereas attr() is what the port reports; wwn_by_port combines the two.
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
    // Read once into a local because the type is compared twice below and each read is a new port
    // probe.
    const int t = q.port_type();
    if (t == PORT_TYPE_ISCSI) {
        // Tested only after the type is known to be iSCSI, so Fibre and other ports keep working
        // without the IPv6 functions. The refusal travels in the same int as a handler index,
        // which works only while the EX_ codes are negative.
        if (!cfg_ipv6()) return EX_ENOSUP;
        return cfg_has(*q.r, pgi_tcpv_ivp) ? 0 : 1;
    }
    // Index 3 is the catch-all: whatever get_port_type returns besides the iSCSI and Fibre types
    // ends there, an unexpected value included.
    return t == PORT_TYPE_FIBRE ? 2 : 3;
}

// set port: an iSCSI port needs the IPv6 functions (the port is read only
// when they are missing).
int port_set(const Q &q) { return !cfg_ipv6() && q.iscsi_port() ? EX_ENOSUP : 0; }

// qry lun: the LUNs an external port sees (attribute 4, or the external bit
// without the target bit, or both with -pwwn), else the host group's.
int lun_query(const Q &q) {
    // Held in a local because up to five tests follow and each call to attr() would probe the port
    // again.
    const uint32_t a = q.attr();
    // The 4 is compared with the whole value, while 0x10 and 0x80 are tested as bits. So 0x10
    // gives the external view at once, 0x90 gives it only with -pwwn, and 0x80 alone or 0x84 falls
    // through to the host group's LUNs.
    const bool elun = a == 4 || ((a & 0x10) && !(a & 0x80)) || ((a & 0x10) && (a & 0x80) && cfg_has(*q.r, pg1_wwn));
    return elun ? 0 : 1;
}

// qry wwn .0 and .1: what an external port sees, the iSCSI names of an
// iSCSI port, or the WWNs; .2: the CHAP users of an iSCSI port, else as .0.
int wwn_by_port(const Q &q, bool iscsi) {
    // The port type comes in as a parameter so that each caller probes it once. The returned 0, 1
    // and 2 index the handler lists of two rows, the one using wwn_query and the one using
    // wwn_options, so the first three handlers of both must stay in the same order.
    const uint32_t a = q.attr();
    // On an iSCSI port the external view needs the request to ask for it and the port to report
    // it; an attribute of 4 alone still gives the iSCSI names.
    if (iscsi) return q.elun_asked() && ((a & 0x10) || a == 4) ? 0 : 1;
    // Here an attribute of exactly 4 is enough by itself, but the 0x10 bit counts only when the
    // request asked with selector 4. A port reporting 0x10 without that request gets index 2, the
    // plain WWN view.
    return a == 4 || (q.elun_asked() && (a & 0x10)) ? 0 : 2;
}
int wwn_query(const Q &q) { return wwn_by_port(q, q.iscsi_port()); }
// iSCSI is settled first with index 3, which exists only in the row of this pick. Passing false is
// therefore correct for the remaining ports and avoids a second type probe.
int wwn_options(const Q &q) { return q.iscsi_port() ? 3 : wwn_by_port(q, false); }

// qry ldev: the detail (and the state test), or a -pkey table view.
int ldev_query(const Q &q) {
    // A state test wins over a key: with test_count above 0 the detail handler runs even when
    // -pkey names a table view, so the condition is evaluated by handler 0.
    if (q.r->test_count > 0 || !cfg_has(*q.r, pg1_key)) return 0;
    // The keys that lead to 1 through 9 are the same ones for which cfg_ldev_one_table returns
    // true. A new table view has to be added to both switches, or query_range will print its blank
    // separator line between the LDEVs of a counted query.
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
    // An unlisted key is not refused here; it goes to the detail handler, which finds pkey in the
    // record. Most other key picks return an error instead.
    default: return 0;
    }
}

// qry poola .1: the tiering view, with -pcap and by -ppid.
int poola_options(const Q &q) {
    // The two options give four cases, in the order of the row's handlers: pool and capacity 0,
    // pool only 1, capacity only 2, neither 3.
    const bool cap = cfg_has(*q.r, pg5_cap);
    if (cfg_has(*q.r, pg1_pid)) return cap ? 0 : 1;
    return cap ? 2 : 3;
}

// qry hgrp .0 and .1: the host groups of an iSCSI port, or of a Fibre port.
int hgrp_query(const Q &q) { return q.iscsi_port() ? 0 : 1; }

// mon rsgrp: the QoS monitor of LDEVs (-pmonitor_type 1) or of groups (2).
int rsgrp_monitor(const Q &q) {
    const ppcfgreq_t *r = q.r;
    // The range is tested before the monitor type, so a start id of 65536 gives EX_INVARG even
    // when the type is missing too; 65535 still passes.
    if (cfg_has(*r, pg6_start_id) && r->start_id > 65535) return EX_INVARG;
    if (cfg_has(*r, pg6_monitor_type) && r->monitor_type == 1) return 0;
    if (cfg_has(*r, pg6_monitor_type) && r->monitor_type == 2) return 1;
    // Reached both when the type is not given and when it is a value other than 1 or 2; either way
    // the caller sees a missing argument.
    return EX_REQARG;
}

// qry rcu: by -pcu, or the remote arrays.
int rcu_query(const Q &q) { return cfg_has(*q.r, pg2_cu) ? 0 : 1; }

// set snap: the operation of -pcpop.
int snap_set(const Q &q) {
    // Operations that share a handler share an index, so 2, 3 and 8 all give 1, and 6 and 7 give
    // 4. The handler has to read cpop again to tell them apart.
    switch (q.r->cpop) {
    case 1: return 0;
    case 2:
    case 3:
    case 8: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6:
    case 7: return 4;
    // Covers 0 and everything outside 1 to 8, so an unset or unknown operation never reaches a
    // handler.
    default: return EX_OPTINV;
    }
}

// qry qrm: by -pjid, or every quorum disk.
int qrm_query(const Q &q) { return cfg_has(*q.r, pg1_jid) ? 0 : 1; }

// qry server: the list, or -pkey opt, if.
int server_query(const Q &q) {
    // Having no key is a valid request for the list, so it is tested first. A key that is present
    // but matches neither opt nor if is refused at the end and does not fall back to the list.
    if (q.no_key()) return 0;
    if (q.key(CFG_KEY_OPT)) return 1;
    if (q.key(CFG_KEY_IF)) return 2;
    return EX_REQARG;
}

// qry qos_grp: the settings, -pkey monitor, resource; by -pqos_grp_id.
int qos_grp_query(const Q &q) {
    // The group id picks the first handler of each pair: 0 or 1 without a key, 2 or 3 for monitor.
    // The resource view has a single handler, so there the id does not affect the choice.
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
    // An unsupported key is answered with EX_OPTINV here and in namespace_query, but with
    // EX_REQARG in server_query and qos_grp_query. Keep the difference when adding keys, since the
    // code goes back to the caller.
    return EX_OPTINV;
}

// qry namespace: the list (also -pkey opt), or -pkey nvm_reservation.
int namespace_query(const Q &q) {
    // The opt key shares the handler of the plain list, so that handler must look at the key
    // itself if its output is to differ.
    if (q.no_key() || q.key(CFG_KEY_OPT)) return 0;
    if (q.key(CFG_KEY_NVM_RESERVATION)) return 1;
    return EX_OPTINV;
}

// ---- The rows ----

constexpr cfg_gate_t NONE = cfg_gate_t::none, IPV6 = cfg_gate_t::ipv6, NVME = cfg_gate_t::nvme,
                     PGRP = cfg_gate_t::pgrp;

// Builds the function and its printed name from one token, so the two cannot drift apart. The
// macro is undefined right after the table to keep the short name from leaking into later code.
#define H(name) cfg_named_t{name, #name}

// Each row gives its codes, gate, pick, handlers and, optionally, the variant0 flag. A null pick
// means the first handler. Where there is a pick, the handler order is part of its contract:
// moving or inserting a handler without changing the returned indexes sends commands to the wrong
// function. An empty handler list, as for CFG_CC_QRY_JNL and CFG_CC_QRY_POOL, makes the command
// succeed without calling anything.
const cfg_row_t kRows[] = {
    // port
    {{CFG_CC_QRY_PORT, CFG_CC_QRY_PORT_DETAIL}, NONE, nullptr, {H(cfg_qry_port)}},
    {{CFG_CC_QRY_PORT_LOGIN}, NONE, port_logins, {H(cfg_qry_port_login_iscsi), H(cfg_qry_port_login)}},
    {{CFG_CC_QRY_PORT_OPT}, NONE, port_settings,
     {H(cfg_qry_port_pkey_opt_iscsi_vp), H(cfg_qry_port_pkey_opt_iscsi), H(cfg_qry_port_pkey_opt),
      H(cfg_qry_port_pkey_opt_fcoe)}},
    {{CFG_CC_QRY_PORT_LOGIN_HOST_NQN}, NONE, nullptr, {H(cfg_qry_port_pkey_login_host_nqn)}},
    {{CFG_CC_SET_PORT, CFG_CC_SET_PORT_ISCSI, CFG_CC_SET_PORT_ISNS, CFG_CC_SET_PORT_ADD_VPORT,
      CFG_CC_SET_PORT_MOD_VPORT, CFG_CC_SET_PORT_DEL_VPORT},
     NONE, port_set, {H(cfg_set_port)}},
    {{CFG_CC_SET_PORT_ATTR}, NONE, nullptr, {H(cfg_set_port_attr)}},
    {{CFG_CC_SET_PORT_IFC, CFG_CC_SET_PORT_IVPM, CFG_CC_SET_PORT_MODE}, NONE, nullptr, {H(cfg_set_port_opt)}},
    {{CFG_CC_SET_PORT_DELETE_LOGIN_HOST_NQN}, NONE, nullptr, {H(cfg_set_port_delete_login_host_nqn)}},
    // lun
    {{CFG_CC_REG_LUN, CFG_CC_DEL_LUN}, NONE, nullptr, {H(cfg_reg_del_set_lun)}},
    {{CFG_CC_SET_LUN, CFG_CC_SET_LUN_HMO, CFG_CC_SET_LUN_NAME, CFG_CC_SET_LUN_SSW, CFG_CC_SET_LUN_RELEASE},
     NONE, nullptr, {H(cfg_reg_del_set_lun)}},
    {{CFG_CC_QRY_LUN}, NONE, lun_query, {H(cfg_qry_lun_elun), H(cfg_qry_lun)}},
    {{CFG_CC_QRY_LUN_OPT}, NONE, nullptr, {H(cfg_qry_lun)}},
    // jnl
    {{CFG_CC_REG_JNL, CFG_CC_SET_JNL}, NONE, nullptr, {H(cfg_reg_del_set_jnl)}},
    {{CFG_CC_DEL_JNL, CFG_CC_DEL_JNL_VOLUMES}, NONE, nullptr, {H(cfg_reg_del_set_jnl)}},
    {{CFG_CC_QRY_JNL}, NONE, nullptr, {}},
    {{CFG_CC_QRY_JNL_OPT}, NONE, nullptr, {H(cfg_qry_jnl_pkey_opt)}},
    // pool
    {{CFG_CC_REG_POOL, CFG_CC_REG_POOL_RENAME, CFG_CC_DEL_POOL, CFG_CC_DEL_POOL_VOLUMES},
     NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {{CFG_CC_SET_POOL, CFG_CC_MON_POOL, CFG_CC_RELOC_POOL}, NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {{CFG_CC_QRY_POOL}, NONE, nullptr, {}},
    {{CFG_CC_QRY_POOL_OPT}, NONE, nullptr, {H(cfg_qry_pool_pkey_opt)}},
    {{CFG_CC_QRY_POOL_PORT}, NONE, nullptr, {H(cfg_qry_pool_pkey_port)}},
    {{CFG_CC_QRY_POOL_HGRP, CFG_CC_QRY_POOL_SAVING2}, NONE, nullptr, {H(cfg_qry_pool_pkey_hgrp_saving2)}},
    {{CFG_CC_QRY_POOL_PWSV}, NONE, nullptr, {H(cfg_qry_pool_pkey_pwsv)}},
    {{CFG_CC_QRY_POOL_BASIC}, NONE, nullptr, {H(cfg_qry_pool_pkey_basic_basic2)}},
    {{CFG_CC_QRY_POOL_EFFICIENCY}, NONE, nullptr, {H(cfg_qry_pool_pkey_efficiency)}},
    {{CFG_CC_QRY_POOL_RESOURCE}, NONE, nullptr, {H(cfg_qry_pool_pkey_resource)}},
    {{CFG_CC_QRY_POOL_TOTAL_SAVING}, NONE, nullptr, {H(cfg_qry_pool_pkey_total_saving)}},
    {{CFG_CC_QRY_POOL_SOFTWARE_SAVING}, NONE, nullptr, {H(cfg_qry_pool_pkey_software_saving)}},
    // poola, pools
    {{CFG_CC_REG_POOLA}, NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {{CFG_CC_QRY_POOLA_OPT}, NONE, poola_options,
     {H(cfg_qry_poola_pkey_opt_cap_by_pid), H(cfg_qry_poola_pkey_opt_by_pid), H(cfg_qry_poola_pkey_opt_cap),
      H(cfg_qry_poola_pkey_opt)}},
    {{CFG_CC_QRY_POOLA_PORT}, NONE, nullptr, {H(cfg_qry_pool_pkey_port)}},
    {{CFG_CC_QRY_POOLA_HGRP}, NONE, nullptr, {H(cfg_qry_pool_pkey_hgrp_saving2)}},
    {{CFG_CC_REG_POOLS}, NONE, nullptr, {H(cfg_reg_del_set_mon_reloc_pool)}},
    {{CFG_CC_QRY_POOLS_PORT}, NONE, nullptr, {H(cfg_qry_pool_pkey_port)}},
    {{CFG_CC_QRY_POOLS_HGRP}, NONE, nullptr, {H(cfg_qry_pool_pkey_hgrp_saving2)}},
    // hgrp
    {{CFG_CC_REG_HGRP, CFG_CC_DEL_HGRP}, NONE, nullptr, {H(cfg_reg_del_hgrp)}},
    {{CFG_CC_QRY_HGRP, CFG_CC_QRY_HGRP_HGRP}, NONE, hgrp_query, {H(cfg_qry_hgrp_iscsi), H(cfg_qry_hgrp)}},
    {{CFG_CC_QRY_HGRP_ALL, CFG_CC_QRY_HGRP_ALL_HGRP, CFG_CC_QRY_HGRP_ALL_SERVER}, NONE, nullptr, {H(cfg_qry_hgrp_all)}},
    {{CFG_CC_QRY_HGRP_SERVER, CFG_CC_QRY_HGRP_DETAIL}, NONE, nullptr, {H(cfg_qry_hgrp)}},
    // ldev
    {{CFG_CC_REG_LDEV, CFG_CC_REG_LDEV_ALU, CFG_CC_REG_LDEV_SLU}, NONE, nullptr, {H(cfg_reg_del_set_write_ldev)}},
    {{CFG_CC_DEL_LDEV, CFG_CC_DEL_LDEV_ASYNC, CFG_CC_DEL_LDEV_ALUSLU, CFG_CC_DEL_LDEV_ALUSLU_REQID},
     NONE, nullptr, {H(cfg_reg_del_set_write_ldev)}},
    {{CFG_CC_SET_LDEV, CFG_CC_WRITE_LDEV}, NONE, nullptr, {H(cfg_reg_del_set_write_ldev)}},
    {{CFG_CC_EXT_LDEV}, NONE, nullptr, {H(cfg_reg_del_set_lun)}},
    {{CFG_CC_QRY_LDEV}, NONE, ldev_query,
     {H(cfg_qry_ldev), H(cfg_qry_ldev_pkey_frnt_frntp), H(cfg_qry_ldev_pkey_rgrp_elun), H(cfg_qry_ldev_pkey_pwsv),
      H(cfg_qry_ldev_pkey_access_attribute), H(cfg_qry_ldev_pkey_software_saving), H(cfg_qry_ldev_pkey_qos),
      H(cfg_qry_ldev_pkey_qos_monitor), H(cfg_qry_ldev_pkey_dcr), H(cfg_qry_ldev_pkey_front_end_nvme)}},
    // wwn
    {{CFG_CC_REG_WWN, CFG_CC_REG_WWN_ISCSI, CFG_CC_REG_WWN_CHAP, CFG_CC_DEL_WWN, CFG_CC_DEL_WWN_ISCSI,
      CFG_CC_DEL_WWN_CHAP},
     NONE, nullptr, {H(cfg_reg_del_set_wwn)}},
    {{CFG_CC_SET_WWN, CFG_CC_SET_WWN_NICK, CFG_CC_SET_WWN_ISCSI, CFG_CC_SET_WWN_ISCSI_NICK, CFG_CC_SET_WWN_CHAP,
      CFG_CC_SET_WWN_CHAP_SECRET},
     NONE, nullptr, {H(cfg_reg_del_set_wwn)}},
    {{CFG_CC_QRY_WWN, CFG_CC_QRY_WWN_NICK},
     NONE, wwn_query, {H(cfg_qry_wwn_elun), H(cfg_qry_wwn_iscsi), H(cfg_qry_wwn)}},
    {{CFG_CC_QRY_WWN_OPT}, NONE, wwn_options,
     {H(cfg_qry_wwn_elun), H(cfg_qry_wwn_iscsi), H(cfg_qry_wwn), H(cfg_qry_wwn_pkey_opt_iscsi)}},
    {{CFG_CC_CONN_WWN}, IPV6, nullptr, {H(cfg_conn_wwn)}},
    // copygrp, ldevgrp
    {{CFG_CC_REG_COPYGRP, CFG_CC_DEL_COPYGRP}, NONE, nullptr, {H(cfg_reg_del_copygrp)}},
    {{CFG_CC_QRY_COPYGRP}, NONE, nullptr, {H(cfg_qry_copygrp)}},
    {{CFG_CC_REG_LDEVGRP, CFG_CC_DEL_LDEVGRP}, NONE, nullptr, {H(cfg_reg_del_ldevgrp)}},
    {{CFG_CC_QRY_LDEVGRP}, NONE, nullptr, {H(cfg_qry_ldevgrp)}},
    // rsgrp
    {{CFG_CC_REG_RSGRP, CFG_CC_DEL_RSGRP, CFG_CC_SET_RSGRP, CFG_CC_MAP_RSGRP, CFG_CC_UNMAP_RSGRP},
     NONE, nullptr, {H(cfg_reg_del_set_map_unmap_rsgrp)}},
    {{CFG_CC_QRY_RSGRP}, NONE, nullptr, {H(cfg_qry_rsgrp)}},
    {{CFG_CC_QRY_RSGRP_OPT}, NONE, nullptr, {H(cfg_qry_rsgrp_pkey_opt)}},
    {{CFG_CC_LOCK_RSGRP, CFG_CC_LOCK_RSGRP_ALL, CFG_CC_UNLOCK_RSGRP, CFG_CC_UNLOCK_RSGRP_ALL},
     NONE, nullptr, {H(cfg_lock_unlock_rsgrp)}},
    {{CFG_CC_MON_RSGRP}, NONE, rsgrp_monitor, {H(cfg_mon_rsgrp_qos_ldev), H(cfg_mon_rsgrp_qos_grp)}},
    // rgrp, egrp
    {{CFG_CC_REG_RGRP, CFG_CC_DEL_RGRP}, PGRP, nullptr, {H(cfg_reg_del_set_rgrp)}},
    {{CFG_CC_SET_RGRP}, NONE, nullptr, {H(cfg_reg_del_set_rgrp)}},
    {{CFG_CC_QRY_RGRP}, NONE, nullptr, {H(cfg_qry_rgrp_egrp)}},
    {{CFG_CC_QRY_RGRP_OPT}, NONE, nullptr, {H(cfg_qry_rgrp_pkey_opt)}, true},
    {{CFG_CC_REG_EGRP, CFG_CC_DEL_EGRP, CFG_CC_SET_EGRP, CFG_CC_CONN_EGRP, CFG_CC_DISC_EGRP},
     NONE, nullptr, {H(cfg_reg_del_set_conn_disc_egrp)}},
    {{CFG_CC_QRY_EGRP}, NONE, nullptr, {H(cfg_qry_rgrp_egrp)}},
    // path
    {{CFG_CC_REG_PATH, CFG_CC_DEL_PATH, CFG_CC_SET_PATH, CFG_CC_CONN_PATH, CFG_CC_DISC_PATH},
     NONE, nullptr, {H(cfg_reg_del_set_conn_disc_path)}},
    {{CFG_CC_REG_PATH_RCU, CFG_CC_DEL_PATH_RCU}, NONE, nullptr, {H(cfg_reg_del_path_rcu)}},
    {{CFG_CC_QRY_PATH}, NONE, nullptr, {H(cfg_qry_path)}},
    // rcu, ssid
    {{CFG_CC_REG_RCU, CFG_CC_DEL_RCU, CFG_CC_SET_RCU}, NONE, nullptr, {H(cfg_reg_del_set_rcu)}},
    {{CFG_CC_QRY_RCU}, NONE, rcu_query, {H(cfg_qry_rcu_by_rcu_cuf), H(cfg_qry_rcu)}},
    {{CFG_CC_REG_SSID, CFG_CC_DEL_SSID}, NONE, nullptr, {H(cfg_reg_del_ssid)}},
    {{CFG_CC_QRY_SSID}, NONE, nullptr, {H(cfg_qry_ssid)}},
    // ssb
    {{CFG_CC_QRY_SSB}, NONE, nullptr, {H(cfg_qry_ssb)}},
    {{CFG_CC_QRY_SSB_REQID}, NONE, nullptr, {H(cfg_qry_ssb_by_request_id)}},
    {{CFG_CC_SET_SSB}, NONE, nullptr, {H(cfg_set_ssb)}},
    // clpr
    {{CFG_CC_REG_CLPR, CFG_CC_DEL_CLPR, CFG_CC_SET_CLPR}, NONE, nullptr, {H(cfg_reg_del_set_clpr)}},
    {{CFG_CC_QRY_CLPR}, NONE, nullptr, {H(cfg_qry_clpr)}},
    {{CFG_CC_QRY_CLPR_DCR}, NONE, nullptr, {H(cfg_qry_clpr_pkey_dcr)}},
    // snap
    {{CFG_CC_REG_SNAP}, NONE, nullptr, {H(cfg_reg_snap)}},
    {{CFG_CC_DEL_SNAP}, NONE, nullptr, {H(cfg_del_snap)}},
    {{CFG_CC_DEL_SNAP_OPT}, NONE, nullptr, {H(cfg_del_snap_pkey_opt)}},
    {{CFG_CC_QRY_SNAP, CFG_CC_QRY_SNAP_OPT}, NONE, nullptr, {H(cfg_qry_snap)}},
    {{CFG_CC_SET_SNAP}, NONE, snap_set,
     {H(cfg_set_snap_snapshot), H(cfg_set_snap_snapresync_snaprestore_revert), H(cfg_set_snap_rename),
      H(cfg_set_snap_snapclone), H(cfg_set_snap_delete_garbage_stop_deleting_garbage)}},
    {{CFG_CC_RELOC_SNAP}, NONE, nullptr, {H(cfg_reloc_snap)}},
    {{CFG_CC_MAP_SNAP}, NONE, nullptr, {H(cfg_map_snap)}},
    {{CFG_CC_UNMAP_SNAP}, NONE, nullptr, {H(cfg_unmap_snap)}},
    // ppc
    {{CFG_CC_REG_PPC}, NONE, nullptr, {H(cfg_reg_del_set_ppc)}},
    {{CFG_CC_DEL_PPC, CFG_CC_SET_PPC}, NONE, nullptr, {H(cfg_reg_del_set_ppc)}},
    {{CFG_CC_DEL_PPC_LDEV_WWN, CFG_CC_DEL_PPC_LDEV_ISCSI, CFG_CC_SET_PPC_LDEV_WWN, CFG_CC_SET_PPC_LDEV_ISCSI},
     NONE, nullptr, {H(cfg_del_set_ppc_pkey_ldev)}},
    {{CFG_CC_QRY_PPC}, NONE, nullptr, {H(cfg_qry_ppc)}},
    {{CFG_CC_QRY_PPC_BY_NAME}, NONE, nullptr, {H(cfg_qry_ppc_by_wwn_name)}},
    {{CFG_CC_QRY_PPC_LDEV_ALL, CFG_CC_QRY_PPC_LDEV_WWN, CFG_CC_QRY_PPC_LDEV_ISCSI, CFG_CC_QRY_PPC_LDEV},
     NONE, nullptr, {H(cfg_qry_ppc_pkey_ldev)}},
    {{CFG_CC_MON_PPC}, NONE, nullptr, {H(cfg_mon_ppc)}},
    {{CFG_CC_MON_PPC_LDEV_WWN, CFG_CC_MON_PPC_LDEV_ISCSI}, NONE, nullptr, {H(cfg_mon_ppc_pkey_ldev)}},
    // stat
    {{CFG_CC_QRY_STAT, CFG_CC_QRY_STAT_CMD_MS, CFG_CC_QRY_STAT_CMD_PCT, CFG_CC_QRY_STAT_TIME_MS,
      CFG_CC_QRY_STAT_TIME_PCT},
     NONE, nullptr, {H(cfg_qry_stat)}},
    // etar, rtar
    {{CFG_CC_REG_ETAR, CFG_CC_DEL_ETAR}, IPV6, nullptr, {H(cfg_reg_del_set_etar)}},
    {{CFG_CC_SET_ETAR, CFG_CC_SET_ETAR_TARGET}, IPV6, nullptr, {H(cfg_reg_del_set_etar)}},
    {{CFG_CC_QRY_ETAR}, IPV6, nullptr, {H(cfg_qry_etar_ifc)}},
    {{CFG_CC_QRY_ETAR_TARGETS}, IPV6, nullptr, {H(cfg_qry_etar)}},
    {{CFG_CC_CONN_ETAR}, IPV6, nullptr, {H(cfg_conn_etar_by_ipaddr)}},
    {{CFG_CC_CONN_ETAR_ALL}, IPV6, nullptr, {H(cfg_conn_etar)}},
    {{CFG_CC_CONN_ETAR_IQN}, IPV6, nullptr, {H(cfg_conn_etar_by_iqn)}},
    {{CFG_CC_REG_RTAR, CFG_CC_DEL_RTAR}, IPV6, nullptr, {H(cfg_reg_del_rtar)}},
    {{CFG_CC_QRY_RTAR}, IPV6, nullptr, {H(cfg_qry_rtar)}},
    // wb2pz
    {{CFG_CC_QRY_WB2PZ, CFG_CC_CONN_WB2PZ}, NONE, nullptr, {H(cfg_qry_conn_wb2pz)}},
    {{CFG_CC_RELOC_WB2PZ}, NONE, nullptr, {H(cfg_reloc_wb2pz)}},
    // lcpop, rcpop
    {{CFG_CC_QRY_LCPOP}, NONE, nullptr, {H(cfg_qry_lcpop)}},
    {{CFG_CC_SET_LCPOP}, NONE, nullptr, {H(cfg_set_lcpop)}},
    {{CFG_CC_QRY_RCPOP}, NONE, nullptr, {H(cfg_qry_rcpop)}},
    {{CFG_CC_QRY_RCPOP_DTYPE}, NONE, nullptr, {H(cfg_qry_rcpop_by_dtype)}},
    {{CFG_CC_QRY_RCPOP_CU}, NONE, nullptr, {H(cfg_qry_rcpop_pkey_cu)}},
    {{CFG_CC_SET_RCPOP}, NONE, nullptr, {H(cfg_set_rcpop)}},
    // sysop
    {{CFG_CC_QRY_SYSOP}, NONE, nullptr, {H(cfg_qry_sysop)}},
    {{CFG_CC_QRY_SYSOP_DESTAGE}, NONE, nullptr, {H(cfg_qry_sysop_pkey_destage)}},
    {{CFG_CC_QRY_SYSOP_MODE}, NONE, nullptr, {H(cfg_qry_sysop_pkey_mode)}},
    {{CFG_CC_SET_SYSOP}, NONE, nullptr, {H(cfg_set_sysop)}},
    // qrm
    {{CFG_CC_REG_QRM, CFG_CC_DEL_QRM, CFG_CC_SET_QRM}, NONE, nullptr, {H(cfg_reg_del_set_qrm)}},
    {{CFG_CC_QRY_QRM}, NONE, qrm_query, {H(cfg_qry_qrm_by_jid), H(cfg_qry_qrm)}},
    {{CFG_CC_RELOC_QRM}, NONE, nullptr, {H(cfg_reloc_qrm)}},
    // drive, db
    {{CFG_CC_QRY_DRIVE}, NONE, nullptr, {H(cfg_qry_drive)}},
    {{CFG_CC_SET_DRIVE}, PGRP, nullptr, {H(cfg_set_drive)}},
    {{CFG_CC_QRY_DB, CFG_CC_QRY_DB_PWSV}, NONE, nullptr, {H(cfg_qry_db)}},
    {{CFG_CC_SET_DB, CFG_CC_CONN_DB}, NONE, nullptr, {H(cfg_set_conn_db)}},
    // sys, conf
    {{CFG_CC_QRY_SYS}, NONE, nullptr, {H(cfg_qry_sys)}},
    {{CFG_CC_QRY_SYS_EFFICIENCY}, NONE, nullptr, {H(cfg_qry_sys_pkey_efficiency)}},
    {{CFG_CC_QRY_SYS_INFORMATION}, NONE, nullptr, {H(cfg_qry_sys_pkey_information)}},
    {{CFG_CC_QRY_SYS_DCR}, NONE, nullptr, {H(cfg_qry_sys_pkey_dcr)}},
    {{CFG_CC_QRY_SYS_DEDUPE_COMPRESSION}, NONE, nullptr, {H(cfg_qry_sys_pkey_dedupe_compression)}},
    {{CFG_CC_SET_SYS, CFG_CC_WRITE_SYS}, NONE, nullptr, {H(cfg_set_write_sys)}},
    {{CFG_CC_SET_CONF}, NONE, nullptr, {H(cfg_set_conf)}},
    // server
    {{CFG_CC_REG_SERVER, CFG_CC_DEL_SERVER, CFG_CC_SET_SERVER, CFG_CC_CONN_SERVER},
     NONE, nullptr, {H(cfg_reg_del_set_conn_server)}},
    {{CFG_CC_QRY_SERVER}, NONE, server_query,
     {H(cfg_qry_server), H(cfg_qry_server_pkey_opt), H(cfg_qry_server_pkey_if)}},
    // apn
    {{CFG_CC_QRY_APN}, NONE, nullptr, {H(cfg_qry_apn)}},
    // qos_grp
    {{CFG_CC_REG_QOS_GRP, CFG_CC_DEL_QOS_GRP, CFG_CC_SET_QOS_GRP}, NONE, nullptr, {H(cfg_reg_del_set_qos_grp)}},
    {{CFG_CC_QRY_QOS_GRP}, NONE, qos_grp_query,
     {H(cfg_qry_qos_grp_by_id), H(cfg_qry_qos_grp), H(cfg_qry_qos_grp_pkey_monitor_by_id),
      H(cfg_qry_qos_grp_pkey_monitor), H(cfg_qry_qos_grp_pkey_resource)}},
    // user_system_opt
    {{CFG_CC_QRY_USER_SYSTEM_OPT}, NONE, nullptr, {H(cfg_qry_user_system_opt)}},
    {{CFG_CC_SET_USER_SYSTEM_OPT}, NONE, nullptr, {H(cfg_set_user_system_opt)}},
    // nvm_subsystem, nvm_subsystem_port, host_nqn, namespace_path, namespace
    {{CFG_CC_REG_NVM_SUBSYSTEM, CFG_CC_DEL_NVM_SUBSYSTEM, CFG_CC_SET_NVM_SUBSYSTEM},
     NONE, nullptr, {H(cfg_reg_del_set_nvm_subsystem)}},
    {{CFG_CC_QRY_NVM_SUBSYSTEM}, NVME, nvm_subsystem_query,
     {H(cfg_qry_nvm_subsystem), H(cfg_qry_nvm_subsystem_pkey_port), H(cfg_qry_nvm_subsystem_pkey_opt),
      H(cfg_qry_nvm_subsystem_pkey_detail), H(cfg_qry_nvm_subsystem_pkey_namespace),
      H(cfg_qry_nvm_subsystem_pkey_undefined)}},
    {{CFG_CC_REG_NVM_SUBSYSTEM_PORT, CFG_CC_DEL_NVM_SUBSYSTEM_PORT},
     NONE, nullptr, {H(cfg_reg_del_nvm_subsystem_port)}},
    {{CFG_CC_QRY_NVM_SUBSYSTEM_PORT}, NVME, nullptr, {H(cfg_qry_nvm_subsystem_port)}},
    {{CFG_CC_REG_HOST_NQN, CFG_CC_DEL_HOST_NQN, CFG_CC_SET_HOST_NQN}, NONE, nullptr, {H(cfg_reg_del_set_host_nqn)}},
    {{CFG_CC_QRY_HOST_NQN}, NVME, nullptr, {H(cfg_qry_host_nqn)}},
    {{CFG_CC_REG_NAMESPACE_PATH, CFG_CC_DEL_NAMESPACE_PATH}, NONE, nullptr, {H(cfg_reg_del_namespace_path)}},
    {{CFG_CC_QRY_NAMESPACE_PATH}, NVME, nullptr, {H(cfg_qry_namespace_path)}},
    {{CFG_CC_REG_NAMESPACE, CFG_CC_DEL_NAMESPACE, CFG_CC_SET_NAMESPACE}, NONE, nullptr, {H(cfg_reg_del_set_namespace)}},
    {{CFG_CC_QRY_NAMESPACE}, NVME, namespace_query,
     {H(cfg_qry_namespace), H(cfg_qry_namespace_pkey_nvm_reservation)}},
};

#undef H

// The row of each (action, object, variant), found once: -1 for none.
constexpr int ACTIONS = 32, OBJECTS = 64, VARIANTS = 16;

// A dense lookup array in place of a scan over the rows: 32 * 64 * 16 = 32768 slots of two bytes,
// 64 KiB in all. It is filled by its constructor and only read afterwards.
struct Index {
    // Holds the position of a row in kRows, or -1 where no row has the code. Positions must fit in
    // int16_t.
    std::array<int16_t, ACTIONS * OBJECTS * VARIANTS> at;
    static int slot(int32_t code) {
        const int a = cfg_code_action(code), o = cfg_code_object(code), v = cfg_code_variant(code);
        // Each part is checked by itself because a sum alone would hide an overflow: variant 16 of
        // one object would otherwise land on variant 0 of the next.
        if (a < 0 || a >= ACTIONS || o < 0 || o >= OBJECTS || v < 0 || v >= VARIANTS) return -1;
        // Action 2, object 3, variant 1 gives (2 * 64 + 3) * 16 + 1 = 2097. The largest parts, 31,
        // 63 and 15, give 32767, the last slot.
        return (a * OBJECTS + o) * VARIANTS + v;
    }
    Index() {
        // Must come before the loop: 0 is a valid row position, so a zeroed array would send every
        // unknown code to the first row.
        at.fill(-1);
        // Runs from the last row to the first so that, if a code stood in two rows, the earlier
        // row would overwrite the later one and win, as in a scan from the top. The size is cast
        // to int because an unsigned i would never fall below 0 and the loop would not end.
        for (int i = (int)std::size(kRows) - 1; i >= 0; i--)
            for (int k = 0; k < kRows[i].code_count(); k++)
                if (int s = slot(kRows[i].codes[k]); s >= 0) at[s] = (int16_t)i;
    }
    // A code outside the array bounds and a code without a row both come back as null, so callers
    // need only one test. The pointer leads into kRows and stays valid for the life of the
    // process.
    const cfg_row_t *find(int32_t code) const {
        const int s = slot(code);
        const int i = s < 0 ? -1 : at[s];
        return i < 0 ? nullptr : &kRows[i];
    }
};

// Built on the first call and kept; C++ guarantees that a function-local static is initialized
// once even when threads arrive together.
const Index &index() {
    static const Index ix;
    return ix;
}

// The result for a negative code or one without a row. The null function is what tells
// cfg_dispatch to return the code instead of making a call.
constexpr cfg_pick_t kUnknown{nullptr, nullptr, EX_UNWCMD, false};

// Wraps a result that ends the dispatch without a handler. The name suggests an error, but
// refuse(0) is also used, for rows that succeed with nothing to run.
cfg_pick_t refuse(int rc) { return cfg_pick_t{nullptr, nullptr, rc, false}; }

// Decides whether a whole row is available. The none gate and any value without a case are open.
// Port rows do not use the ipv6 gate, since only their iSCSI ports depend on it; port_settings and
// port_set make that test themselves.
bool gate_open(cfg_gate_t g, const ppcfgreq_t *r) {
    switch (g) {
    case cfg_gate_t::ipv6: return cfg_ipv6();
    case cfg_gate_t::nvme: return cfg_unit_cap(r, 2, 0x02);
    case cfg_gate_t::pgrp: return cfg_unit_cap(r, 0, 0x80);
    default: return true;
    }
}

// True only when every byte of the WWN is zero; a single nonzero byte counts as a given name.
bool zero_wwn(const ppcfgreq_t *r) {
    for (uint8_t b : r->wwn)
        if (b) return false;
    return true;
}

}  // namespace

// A view of the static table, not a copy: it costs nothing to return and stays valid while the
// process runs.
std::span<const cfg_row_t> cfg_dispatch_rows() { return kRows; }

// Finds the handler without running it or changing the request. The steps go from general to
// specific: WWN check, code lookup, gate, empty row, then the row's pick. The first one that fails
// settles the result, so a missing iSCSI name is reported even for a code that has no row.
cfg_pick_t cfg_dispatch_pick(const char *prog, const ppcfgreq_t *r) {
    // An iSCSI port names its host by the pseudo WWN the validation derives
    // from -pipaddr and -piqn: all zero means it was not derived.
    if (cfg_has(*r, pg1_port) && cfg_has(*r, pg1_wwn) && zero_wwn(r) &&
        get_port_type(r, r->port) == PORT_TYPE_ISCSI) {
        // Reached only after the option bits and the WWN bytes have been tested. The port type
        // stands last in the condition because it may ask the array, and && skips it whenever the
        // record alone gives the answer.
        cfg_diag("%s: requires '-p%s <ipaddr>' and '-p%s <iqn>' for iSCSI port.\n", prog, "ipaddr", "iqn");
        return refuse(EX_REQARG);
    }
    const int code = r->cmd_code;
    // A negative code holds no action, object and variant to split, so it is turned away before
    // the index is consulted.
    if (code < 0) return kUnknown;
    const cfg_dispatch_req q{r};
    const cfg_row_t *row = index().find(code);
    if (!row) return kUnknown;
    // Must stay ahead of the pick: a closed gate then answers with EX_ENOSUP without the port
    // probes that some picks make.
    if (!gate_open(row->gate, r)) return refuse(EX_ENOSUP);
    // Tested before a handler is indexed, since an empty row has none at position 0. The result 0
    // reaches ctxchk_exe as success, so the context table is updated as after a handler that
    // worked.
    if (row->count() == 0) return refuse(0);
    const int i = row->pick ? row->pick(q) : 0;
    // Picks return an index and an error through the same int, told apart by sign alone. An error
    // code of 0 or above would be taken for a handler position.
    if (i < 0) return refuse(i);
    // The pick must return a value below row->count(); nothing here compares the two, so a new
    // return value in a pick needs its handler added to the row.
    const cfg_named_t &h = row->handlers[i];
    return cfg_pick_t{h.fn, h.name, 0, row->variant0};
}

// Performs the call that cfg_dispatch_pick chose. The handler's return code goes back unchanged,
// which matters because ctxchk_exe repeats the command on EX_NOTYET and updates its table on 0 or
// above.
int cfg_dispatch(const char *prog, ppcfgreq_t *r) {
    const cfg_pick_t p = cfg_dispatch_pick(prog, r);
    if (!p.fn) return p.rc;
    // Done after the pick, which needs the full code to find the row. Only the CFG_CC_QRY_RGRP_OPT
    // row sets the flag, so its handler sees the code without its variant. This changes the
    // caller's record; arrcfg_exe puts the original code back before the next target.
    if (p.variant0) r->cmd_code = cfg_code_base(r->cmd_code);
    return p.fn(prog, r);
}
