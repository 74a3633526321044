// Every hook of the request libraries. Both are test seams: nothing installs
// them outside the tests, and null restores the default.
#pragma once

#include "requests/arrlogin.h"
#include "requests/cfgframe.h"

// auth_set_unitquery (requests/arrlogin.h): the unit status that the array
// login asks for. Default: the manager's answer over the local channel.
//
// frame_set_sndrcv (requests/cfgframe.h): the exchange of a request frame with
// the manager. Default: the local channel.
