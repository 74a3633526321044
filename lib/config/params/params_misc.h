// Handlers of arrcfg's -p keywords: pools, journals, snapshots, remote
// connections, parity groups, drives, the system, servers and NVMe (the rows
// of config/params/params.cpp call them).
#pragma once

#include "config/params/params_row.h"

namespace cfgp {

// servers and NVMe.
void p_pid(pctx_t &);
void p_tier(pctx_t &);
void p_ths(pctx_t &);
void p_pwsv(pctx_t &);
void p_pwoff(pctx_t &);
void p_cpmd(pctx_t &);
void p_cpsz(pctx_t &);
void p_rcu(pctx_t &);
void p_cuf(pctx_t &);
void p_rcuopt(pctx_t &);
void p_group(pctx_t &);        // -prgrp, -pegrp
void p_ssb(pctx_t &);
void p_dtype(pctx_t &);
void p_pairs(pctx_t &);        // -pcrgrp, -pdlcn
void p_rlv(pctx_t &);
void p_som(pctx_t &);          // -psystem_option_mode, -plpr
void p_cache_tuning(pctx_t &);
void p_command_control(pctx_t &);
void p_password(pctx_t &);
void p_handle(pctx_t &);
void p_monitor_interval(pctx_t &);
void p_dcr(pctx_t &);          // -pset_dcr_start, -preset_dcr_start, -pset_dcr_end, -preset_dcr_end
void p_safety_check(pctx_t &);
void p_ns_id(pctx_t &);

}  // namespace cfgp
