// Every hook of the request libraries. Null restores each one's default.
#pragma once

// The manager's flag word that the resource-group filter of the
// configuration requests reads (cfg_rsgrp_filter, requests/cfgframe.h).
// Default: the client's copy of the debug control reply (cmc_mgr_flags). A
// test seam.
using cfg_mgr_flags_fn = int (*)();
void cfg_set_mgr_flags_source(cfg_mgr_flags_fn fn);

// Declared beside what they serve:
//
// auth_set_password_query (requests/arrlogin.h): the user and password query
// of the array login. Installed by: the windowed programs' mains
// (qry_usr_password_gui). Default: qry_usr_password.
//
// auth_set_unitquery (requests/arrlogin.h): the unit status that the array
// login asks for. Default: the manager's answer over the local channel. A test seam.
//
// frame_set_sndrcv (requests/cfgframe.h): the exchange of a request frame with
// the manager. Default: the local channel.
