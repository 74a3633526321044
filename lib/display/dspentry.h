// The printing modules that the display front end calls, and the seams that
// later modules fill: the pair display of a group, the port scan layouts,
// the NGUID listing, the device discovery and the guard views (a host disk
// is mapped to its array volume by requests/hostmap.h).
#pragma once
#include <cstdint>

struct dspopt_t;
struct evt_unitinfo_t;

// The unit status that the executor obtains from the manager.
extern evt_unitinfo_t dsp_unitinfo;

// A module entry: 0, the view's result, or -26 for a command type it does
// not serve.
typedef int (*dsp_module_fn)(const char *cmd_name, dspopt_t *opt);
// The module of this deliverable (default display_entry).
void dsp_set_module(dsp_module_fn fn);

// The display module: vpshow and arrscan.
int display_entry(const char *cmd_name, dspopt_t *opt);
int display_group(const char *cmd_name, dspopt_t *opt);
// The pair display of a group that display_group runs (-26 while unset).
void dsp_set_group_view(dsp_module_fn fn);
int scan_nguid(const char *cmd_name, dspopt_t *opt);
int scan_port_kliv(const char *cmd_name, dspopt_t *opt);
int scan_port_lrep(const char *cmd_name, dspopt_t *opt);
int scan_port_kliv_cli(const char *cmd_name, dspopt_t *opt);
int scan_port_lrep_cli(const char *cmd_name, dspopt_t *opt);
// The guard views: arrguardshow and arrguardscan.
int guard_display(const char *cmd_name, dspopt_t *opt);
// Device discovery (-find).
int dspfind_main(const char *cmd_name, dspopt_t *opt);
