// Every hook of the request libraries: what the layers above hand in, and the
// seams that tests use. Each entry says who installs it and what holds while
// nobody has. Null restores each one's default.
#pragma once

struct auth_unitinfo_t;

// ---- Hooks the layers above install ------------------------------------------

// The user and password query of the array login (cmddev_auth,
// requests/arrlogin.h): 1 when both were filled.
// Installed by: the windowed programs (display/dspexec.cpp for the display
// commands, commands/activity/arrstat.cpp, commands/operations/vpresync.cpp):
// qry_usr_password_gui.
// Default: qry_usr_password, the prompt on the terminal.
using auth_pwquery_fn = int (*)(int serial, char *user, char *password);
void auth_set_password_query(auth_pwquery_fn fn);

// ---- Test seams: nothing installs them outside the tests ------------------------

// The manager's flag word that the resource-group filter of the
// configuration requests reads (cfg_rsgrp_filter, requests/cfgframe.h).
// Default: the client's copy of the debug control reply (cmc_mgr_flags).
using cfg_mgr_flags_fn = int (*)();
void cfg_set_mgr_flags_source(cfg_mgr_flags_fn fn);

// The unit data that the array login asks for (auth_unitquery,
// requests/arrlogin.h): 0 or a negative result.
// Default: the manager's answer over the local channel (cm_evt_statdv).
using auth_unitquery_fn = int (*)(int copymode, int unit, auth_unitinfo_t *out);
void auth_set_unitquery(auth_unitquery_fn fn);

// The exchange of a request frame with the manager, through which every
// block of the request libraries goes (requests/cfgframe.h).
// Default: the local channel (cm_sndrcv).
using frame_sndrcv_fn = int (*)(void *blk, int type, int size);
void frame_set_sndrcv(frame_sndrcv_fn fn);

// Also a test seam, declared beside what it bounds (a switch, not a function
// handed in): cfg_set_list_bound (requests/cfgframe.h), the most bytes a list
// that a reply sizes may take.
