// Every feature of the simulated arrays, registered in this order (it is the
// order of the lines in a state file). Nothing in the simulator calls this
// file but the making of a simulator, so the features sit below it and the
// tables they fill below them.
#include "registry.h"

namespace sim {

// A simulator has every feature: the first one made fills the tables.
Sim::Sim() { fill_registry(register_features); }

void register_features(Registry &r) {
    register_scenario_base(r);
    register_base(r);
    register_cfg_reads(r);
    register_mgr_reads(r);
    register_pairs(r);
    register_volumes(r);
    register_lu_ldevs(r);
    register_auth(r);
    register_journals(r);
    register_ctqm(r);
    register_pair_orders(r);
    register_guard(r);
    register_groups(r);
    register_ldevs(r);
    register_host(r);
    register_inquiry(r);
    register_ports(r);
    register_ppc(r);
    register_iscsi(r);
    register_nvm(r);
    register_qos(r);
    register_units(r);
    register_system(r);
    register_migration(r);
    register_copyopt(r);
    register_drives(r);
    register_sysop(r);
    register_snap(r);
    register_lasterr(r);
    register_relations(r);
    register_cfg_control(r);
    register_controls(r);
}

}  // namespace sim
