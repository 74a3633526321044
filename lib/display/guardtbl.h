// The journal and pool tables of arrguardscan (-v jnl, jnlt, pid, pids,
// pida, pidb) and of the configuration engine's journal and pool queries:
// every journal (with its MU entries) or pool of opt's unit, one line each,
// without those whose first volume lies in a resource group the user does
// not hold. 0, or the failed request's result (lines printed stay).
#pragma once

struct dspopt_t;

int guard_jnl_view(const char *cmd_name, dspopt_t *opt);    // jnl, jnlt
int guard_pool_view(const char *cmd_name, dspopt_t *opt);   // pid, pids
int guard_pida_view(const char *cmd_name, dspopt_t *opt);
int guard_pidb_view(const char *cmd_name, dspopt_t *opt);
