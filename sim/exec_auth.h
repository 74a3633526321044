// Array requests of the user login and the configuration requests that carry
// its session words: GET_USR_AUTH (244: login, status, verify, resource-group
// locks, request IDs), SET_USR_AUTH (247: logout), LDEV_MAP (212),
// LDEV_MAP_ALL_LN (219) and GETCTQMDATA (38). An array with users whose
// command device has the attributes 0x10 and 0x40 requires a login: a request without the
// current session words gets a check condition.
#pragma once
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

constexpr uint16_t SSB_NO_LOGIN = 0xB986;   // request without the session words of a login

// The entry of an opcode answered here, or null.
const OpDef *find_auth_op(int opcode);
// Admission of a request on an array that requires a login; false with
// 'why' set to refuse it.
bool auth_admit(Array &a, const DevBlock &req, Refusal &why);
// Effect of a write-only request of this file (the logout).
void auth_write(Array &a, const DevBlock &req);

// Scenario lines: "user <name> <password> [auth=<hex>] [rsrc=<g>,<g>...]
// [priv=<hex>]", "login-required", "login-polls <k>", "login-refuse <code>",
// "reqids <n>", "ldev-rsgid <ldev> <group>", "nguid <ldev> <hex> [missing=<byte>]",
// "lunpaths <ldev> <n>", "ctqm-locked <ldev>".
bool parse_auth_setting(Array &a, const std::vector<std::string> &w, std::string &why);
std::string write_auth_settings(const Array &a);
// Control commands: "auth-bump <serial>" (every session of the array gets a
// new incarnation), "auth-sessions <serial>", "auth-locks <serial>",
// "auth-polls <serial> <k>" (new logins answer "in progress" k times).
bool auth_control(Model &m, const std::vector<std::string> &w, std::string &reply);

}  // namespace sim
