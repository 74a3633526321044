// Every hook of the request libraries. Null restores each one's default.
#pragma once

#include "requests/arrlogin.h"
#include "requests/cfgframe.h"

// auth_set_password_query (requests/arrlogin.h): the user and password query
// of the array login. Installed by: the windowed programs' mains
// (qry_usr_password_gui). Default: qry_usr_password.
//
// auth_set_unitquery (requests/arrlogin.h): the unit status that the array
// login asks for. Default: the manager's answer over the local channel. A test seam.
//
// frame_set_sndrcv (requests/cfgframe.h): the exchange of a request frame with
// the manager. Default: the local channel.
