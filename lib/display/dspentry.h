// The printing modules that the display front end calls, and the seams that
// later modules fill: the pair display of a group, the port scan layouts,
// the NGUID listing, the device discovery and the guard views (a host disk
// is mapped to its array volume by requests/hostmap.h).
#pragma once
#include <cstdint>

#include "display/hooks.h"

struct dspopt_t;
struct evt_unitinfo_t;

// The unit status that the executor obtains from the manager.
extern evt_unitinfo_t dsp_unitinfo;

// The display module: vpshow and arrscan.
int display_entry(const char *cmd_name, dspopt_t *opt);
int display_group(const char *cmd_name, dspopt_t *opt);
int scan_nguid(const char *cmd_name, dspopt_t *opt);
int scan_port_kliv(const char *cmd_name, dspopt_t *opt);
int scan_port_lrep(const char *cmd_name, dspopt_t *opt);
int scan_port_kliv_cli(const char *cmd_name, dspopt_t *opt);
int scan_port_lrep_cli(const char *cmd_name, dspopt_t *opt);
// The guard views: arrguardshow and arrguardscan.
int guard_display(const char *cmd_name, dspopt_t *opt);
// Device discovery (-find).
int dspfind_main(const char *cmd_name, dspopt_t *opt);
