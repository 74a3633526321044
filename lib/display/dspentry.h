// The printing modules that the display front end calls: the pair display
// of a group, the port scan layouts, the NGUID listing, the device discovery
// and the guard views (a host disk is mapped to its array volume by
// requests/hostmap.h).
#pragma once
#include <cstdint>

#include "display/hooks.h"

struct dspopt_t;
struct evt_unitinfo_t;
struct pairvol_t;
struct wordlist_t;

// The display module: vpshow and arrscan.
int display_entry(const char *cmd_name, dspopt_t *opt);
int display_group(const char *cmd_name, dspopt_t *opt);

// The port scans of arrscan -p (dspscan.cpp): every volume behind the port
// (target, LUN and MU# ranges of opt) with its LDEVs and pair state, one line
// each; remote-copy and local-copy layouts, ordinary and -CLI form. 0, -8 (a
// LUN without a target), -55 (the port's resource group is not the user's),
// or the failed request's code (-3 after "[<cmd>] Invalid Port No.(<port>).").
int scan_port_kliv(const char *cmd_name, dspopt_t *opt);
int scan_port_lrep(const char *cmd_name, dspopt_t *opt);
int scan_port_kliv_cli(const char *cmd_name, dspopt_t *opt);
int scan_port_lrep_cli(const char *cmd_name, dspopt_t *opt);
// The R-Seq#/R-LDEV# (-fr) or E-Seq#/E-LDEV# (-fe) columns and the end of
// the line, from pv's local half.
void print_scan_seq_ldev(const dspopt_t *opt, const pairvol_t *pv);

// The NGUID listing of arrscan -nguid: the volume that carries opt->nguid,
// with its serial and LDEV, or dashes. 0, or a failed LDEV_MAP's code.
int scan_nguid(const char *cmd_name, dspopt_t *opt);
// The serial and LDEV an NGUID of the arrays encodes: 0, or -1 (both still
// set) when the LDEV is above 65279.
int nguid_to_serial_ldev(const uint8_t *nguid, int *serial, int *ldev);

// The guard views: arrguardshow and arrguardscan.
int guard_display(const char *cmd_name, dspopt_t *opt);

// Device discovery (-find, dspfind.cpp): reads device words from standard
// input (or the -pi text) and lists, registers, verifies, prints as a
// configuration section or flushes each host disk that is an array volume.
// 0 (also when inst ends because the manager needs no more registrations),
// 1 ("quit", conf without a line), or the failure that stopped the run (-1
// the channel, -7 a flush failed, -9 nothing to flush, -11 no memory, -43 a
// registration refused, ...).
int dspfind_main(const char *cmd_name, dspopt_t *opt);
// The discovery lines of the arrscan usage.
void dspfind_usage(const char *prog);
// The next input line of -find: 1 a line in wl, 0 a line refused (too long
// or too many words: logged), -1 the end. get reads one character (-1 at the
// end).
int dspfind_read_line(int (*get)(void *), void *ctx, wordlist_t *wl);
