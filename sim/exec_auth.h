// Array requests of the user login and the configuration requests that carry
// its session words: GET_USR_AUTH (244: login, status, verify, resource-group
// locks, request IDs), SET_USR_AUTH (247: logout), LDEV_MAP (212),
// LDEV_MAP_ALL_LN (219) and GETCTQMDATA (38). An array with users whose
// command device has the attributes 0x10 and 0x40 requires a login: a request without the
// current session words gets a check condition.
#pragma once
#include <string>
#include <vector>

#include "registry.h"

namespace sim {

// Registered by register_auth (registry.h): GET_USR_AUTH,
// extensions of LDEV_MAP, LDEV_MAP_ALL_LN and SET_USR_AUTH, the admission
// of requests on arrays that require a login, the scenario lines below and
// the control commands.
//
// Scenario lines: "user <name> <password> [auth=<hex>] [rsrc=<g>,<g>...]
// [priv=<hex>]", "login-required", "login-polls <k>", "login-refuse <code>",
// "reqids <n>", "ldev-rsgid <ldev> <group>", "nguid <ldev> <hex> [missing=<byte>]",
// "lunpaths <ldev> <n>".
// Control commands: "auth-bump <serial>" (every session of the array gets a
// new incarnation), "auth-sessions <serial>", "auth-locks <serial>",
// "auth-polls <serial> <k>" (new logins answer "in progress" k times).

}  // namespace sim
