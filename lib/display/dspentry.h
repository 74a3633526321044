// The printing modules that the display front end calls, and the seams that
// later modules fill: the pair display of a group, the port scan layouts,
// the NGUID listing, the device discovery, the guard views and the mapping
// of a host disk to its array volume.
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
// A host disk's serial and LDEV number; replaces the device by the disk's
// port name. -29 when the disk maps to no array volume.
int map_dev_ldev(char *device, int32_t *seqno, int32_t *ldev, dspopt_t *opt);
