// Every object handler of arrcfg that the dispatcher names, each built in
// the file of its family. Each has the form of cfg_handler_fn
// (config/base/cfghdl.h).
#pragma once
#include "requests/cfgreq.h"

// Keeps the handler names in one macro list and turns them into prototypes, so that a dispatcher
// row can take the address of a function defined in another source file. The list applies whatever
// macro it is given as X to each name, and it stays defined afterwards, so an includer can expand
// it again with a macro of its own. The functions declared by hand below it are shared helpers,
// not list entries: two take a group name as well, and one returns nothing. A new handler needs
// its name here and a definition with the same two parameters.
#define CFG_HANDLER_LIST(X)                                                                                  \
    X(cfg_qry_port) X(cfg_qry_port_login_iscsi) X(cfg_qry_port_login) X(cfg_qry_port_pkey_opt_iscsi_vp)      \
    X(cfg_qry_port_pkey_opt_iscsi) X(cfg_qry_port_pkey_opt) X(cfg_qry_port_pkey_opt_fcoe)                    \
    X(cfg_qry_port_pkey_login_host_nqn) X(cfg_set_port) X(cfg_set_port_attr) X(cfg_set_port_opt)             \
    X(cfg_set_port_delete_login_host_nqn) X(cfg_reg_del_set_lun) X(cfg_qry_lun_elun) X(cfg_qry_lun)          \
    X(cfg_reg_del_set_jnl) X(cfg_qry_jnl_pkey_opt) X(cfg_reg_del_set_mon_reloc_pool) X(cfg_qry_pool_pkey_opt) \
    X(cfg_qry_pool_pkey_port) X(cfg_qry_pool_pkey_hgrp_saving2) X(cfg_qry_pool_pkey_pwsv)                    \
    X(cfg_qry_pool_pkey_basic_basic2) X(cfg_qry_pool_pkey_efficiency) X(cfg_qry_pool_pkey_resource)          \
    X(cfg_qry_pool_pkey_total_saving) X(cfg_qry_pool_pkey_software_saving) X(cfg_reg_del_hgrp)               \
    X(cfg_qry_hgrp_iscsi) X(cfg_qry_hgrp) X(cfg_qry_hgrp_all) X(cfg_reg_del_set_write_ldev)                  \
    X(cfg_qry_ldev_pkey_frnt_frntp) X(cfg_qry_ldev_pkey_rgrp_elun) X(cfg_qry_ldev_pkey_pwsv)                 \
    X(cfg_qry_ldev_pkey_access_attribute) X(cfg_qry_ldev_pkey_software_saving) X(cfg_qry_ldev_pkey_qos)      \
    X(cfg_qry_ldev_pkey_qos_monitor) X(cfg_qry_ldev_pkey_dcr) X(cfg_qry_ldev_pkey_front_end_nvme)            \
    X(cfg_qry_ldev) X(cfg_reg_del_set_wwn) X(cfg_qry_wwn_elun) X(cfg_qry_wwn_iscsi) X(cfg_qry_wwn)           \
    X(cfg_qry_wwn_pkey_opt_iscsi) X(cfg_conn_wwn) X(cfg_qry_poola_pkey_opt_cap_by_pid)                       \
    X(cfg_qry_poola_pkey_opt_by_pid) X(cfg_qry_poola_pkey_opt_cap) X(cfg_qry_poola_pkey_opt)                 \
    X(cfg_reg_del_copygrp) X(cfg_qry_copygrp) X(cfg_reg_del_ldevgrp) X(cfg_qry_ldevgrp)                      \
    X(cfg_reg_del_set_map_unmap_rsgrp) X(cfg_qry_rsgrp) X(cfg_qry_rsgrp_pkey_opt) X(cfg_lock_unlock_rsgrp)   \
    X(cfg_mon_rsgrp_qos_ldev) X(cfg_mon_rsgrp_qos_grp) X(cfg_reg_del_set_rgrp) X(cfg_qry_rgrp_egrp)          \
    X(cfg_qry_rgrp_pkey_opt) X(cfg_reg_del_set_conn_disc_egrp) X(cfg_reg_del_set_conn_disc_path)             \
    X(cfg_reg_del_path_rcu) X(cfg_qry_path) X(cfg_reg_del_set_rcu) X(cfg_qry_rcu_by_rcu_cuf) X(cfg_qry_rcu)  \
    X(cfg_reg_del_ssid) X(cfg_qry_ssid) X(cfg_qry_ssb) X(cfg_qry_ssb_by_request_id) X(cfg_set_ssb)           \
    X(cfg_reg_del_set_clpr) X(cfg_qry_clpr) X(cfg_qry_clpr_pkey_dcr) X(cfg_reg_snap) X(cfg_del_snap)         \
    X(cfg_del_snap_pkey_opt) X(cfg_qry_snap) X(cfg_set_snap_snapshot)                                        \
    X(cfg_set_snap_snapresync_snaprestore_revert) X(cfg_set_snap_rename) X(cfg_set_snap_snapclone)           \
    X(cfg_set_snap_delete_garbage_stop_deleting_garbage) X(cfg_reloc_snap) X(cfg_map_snap) X(cfg_unmap_snap) \
    X(cfg_reg_del_set_ppc) X(cfg_del_set_ppc_pkey_ldev) X(cfg_qry_ppc) X(cfg_qry_ppc_by_wwn_name)            \
    X(cfg_qry_ppc_pkey_ldev) X(cfg_mon_ppc) X(cfg_mon_ppc_pkey_ldev) X(cfg_qry_stat) X(cfg_reg_del_set_etar) \
    X(cfg_qry_etar_ifc) X(cfg_qry_etar) X(cfg_conn_etar_by_ipaddr) X(cfg_conn_etar) X(cfg_conn_etar_by_iqn)   \
    X(cfg_reg_del_rtar) X(cfg_qry_rtar) X(cfg_qry_conn_wb2pz) X(cfg_reloc_wb2pz) X(cfg_qry_lcpop)             \
    X(cfg_set_lcpop) X(cfg_qry_rcpop) X(cfg_qry_rcpop_by_dtype) X(cfg_qry_rcpop_pkey_cu) X(cfg_set_rcpop)    \
    X(cfg_qry_sysop) X(cfg_qry_sysop_pkey_destage) X(cfg_qry_sysop_pkey_mode) X(cfg_set_sysop)               \
    X(cfg_reg_del_set_qrm) X(cfg_qry_qrm_by_jid) X(cfg_qry_qrm) X(cfg_reloc_qrm) X(cfg_qry_drive)            \
    X(cfg_set_drive) X(cfg_qry_db) X(cfg_set_conn_db) X(cfg_qry_sys) X(cfg_qry_sys_pkey_efficiency)          \
    X(cfg_qry_sys_pkey_information) X(cfg_qry_sys_pkey_dcr) X(cfg_qry_sys_pkey_dedupe_compression)          \
    X(cfg_set_write_sys) X(cfg_set_conf) X(cfg_reg_del_set_conn_server) X(cfg_qry_server)                    \
    X(cfg_qry_server_pkey_opt) X(cfg_qry_server_pkey_if) X(cfg_qry_apn) X(cfg_reg_del_set_qos_grp)           \
    X(cfg_qry_qos_grp_pkey_monitor_by_id) X(cfg_qry_qos_grp_pkey_monitor) X(cfg_qry_qos_grp_pkey_resource)   \
    X(cfg_qry_qos_grp_by_id) X(cfg_qry_qos_grp) X(cfg_qry_user_system_opt) X(cfg_set_user_system_opt)        \
    X(cfg_reg_del_set_nvm_subsystem) X(cfg_qry_nvm_subsystem) X(cfg_qry_nvm_subsystem_pkey_port)             \
    X(cfg_qry_nvm_subsystem_pkey_opt) X(cfg_qry_nvm_subsystem_pkey_detail)                                   \
    X(cfg_qry_nvm_subsystem_pkey_namespace) X(cfg_qry_nvm_subsystem_pkey_undefined)                          \
    X(cfg_reg_del_nvm_subsystem_port) X(cfg_qry_nvm_subsystem_port) X(cfg_reg_del_set_host_nqn)              \
    X(cfg_qry_host_nqn) X(cfg_reg_del_namespace_path) X(cfg_qry_namespace_path) X(cfg_reg_del_set_namespace) \
    X(cfg_qry_namespace) X(cfg_qry_namespace_pkey_nvm_reservation)

// The semicolon belongs to the macro because the list separates its entries with spaces alone.
// X(cfg_qry_apn), for example, becomes int cfg_qry_apn(const char *prog, ppcfgreq_t *r); and the
// next entry follows directly. The type ppcfgreq_t must already be known where the list is
// expanded.
#define CFG_DECLARE_HANDLER(name) int name(const char *prog, ppcfgreq_t *r);
// A prototype here does not prove that a body exists: a listed name without a definition still
// compiles and fails at link time once something uses it. A definition whose parameters differ is
// a separate overload in C++, so it leaves the declared function without a body in the same way.
CFG_HANDLER_LIST(CFG_DECLARE_HANDLER)
#undef CFG_DECLARE_HANDLER

// The access checks of device groups and copy groups (copygrp_ldevgrp.cpp): 0
// when resource groups are not checked on the unit or every LDEV of the
// device group (of both device groups of the copy group) is the user's; -55
// at the first that is not; a failing read's result.
int check_ldevgrp_members(const char *prog, ppcfgreq_t *r, const char *ldevgrp);
// Both device groups have to pass: if the first holds only the user's LDEVs and the second holds
// one that is not, the result is -55. A 0 does not prove ownership, since a unit that does not
// check resource groups gives it too. Callers must also tell -55 from a failed read, which comes
// back through the same int.
int check_copygrp_ldevgrps(const char *prog, ppcfgreq_t *r, const char *copygrp);

// One cycle of the LDEV counter monitor (qos_grp.cpp), and the pause between
// the cycles of the QoS monitors: ticks x 10 ms.
int cfg_print_qos_ldev_monitor(const char *prog, ppcfgreq_t *r);
// The argument counts units of 10 ms, not milliseconds: 100 is one second and 6000 is one minute.
// The product can outgrow 32 bits, as anything above 214748364 ticks passes the int32_t limit once
// it is turned into milliseconds, so the conversion needs a wider type.
void sleep_ticks(int32_t ticks);
