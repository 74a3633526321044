// What the session of a request may do on an array (auth.cpp): below every
// feature that checks a change, beside the login itself (exec_auth.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

// The command-device attributes that tell a host to log in and to check
// resource groups.
constexpr uint8_t kAttrLogin = 0x50;

// The array requires a login.
bool auth_required(const Array &a);
// The session words a request carries; false when its family carries none.
bool auth_session_words(const DevBlock &req, uint16_t &inc, uint16_t &hdl);
// A pair order a peer instance forwards (its session words all four 0xFF):
// its host checked the login.
bool auth_forwarded(const DevBlock &req);
// The user of that name, null when the array has none.
const SimUser *auth_user(const Array &a, const std::string &name);
// The login session of a handle; null when the array has none of it.
const SimSession *auth_session(const Array &a, uint16_t handle);

// The user of the session named by the handle may use the resource group
// (true when the array requires no login).
bool auth_group_allowed(const Array &a, uint16_t handle, int group);
// The privilege byte k of the user of that session (all bits when the array
// requires no login; none without such a session).
uint8_t auth_user_priv(const Array &a, uint16_t handle, int k);
// The resource-group bitmap (128 bytes) of the user of the session whose
// words the request carries; null when the array requires no login (every
// group is the user's then). A request without a session's words has none.
const std::vector<uint8_t> *auth_session_groups(const Array &a, const DevBlock &req);
// The session's user may change objects of resource group 'group'; a group
// outside 0..1023 never is, on an array that requires a login.
bool auth_change_allowed(const Array &a, const DevBlock &req, int group);
// The session's user holds capability bit 'bit' of privilege byte 'k'. An
// array without logins grants no capability (unlike the privileges it
// checks only of users who log in).
bool auth_session_capable(const Array &a, const DevBlock &req, int k, uint8_t bit);
// A request ID the array handed out and no change has used yet: true, and
// it is used now.
bool auth_take_reqid(Array &a, uint32_t id);

// The resource group of an LDEV: its ldev-rsgid line, else its rsgroup line,
// else the group whose LDEV ranges hold it, else 0.
int ldev_rsgid(const Array &a, int ldev);
// The resource group whose LDEV ranges hold a number, -1 none.
int rsgroup_range_owner(const Array &a, int ldev);

}  // namespace sim
