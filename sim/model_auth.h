// What an array keeps for its users' logins: users with their bitmaps and
// privilege bytes, login sessions, resource-group locks, the request-ID pool,
// and the LDEV map data (resource groups, NGUIDs, LUN paths, locked
// consistency queues) of the configuration requests. Kept in every Array of
// the model (model.h).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct SimUser {
    std::string name, password;
    std::vector<uint8_t> auth = std::vector<uint8_t>(64, 0xFF);
    std::vector<uint8_t> rsrc = std::vector<uint8_t>(128, 0);
    std::vector<uint8_t> priv = std::vector<uint8_t>(16, 0);
};

struct SimSession {
    uint16_t handle = 0;
    uint16_t incarnation = 0;
    uint8_t result = 0;
    int pending = 0;              // status polls still answered "in progress"
    std::string user;
    std::string host;             // the host text of the login
};

struct SimLock {
    uint16_t holder = 0;
    int64_t expires_ms = 0;       // simulated clock; 0: no automatic unlock
};

struct SimNguid {
    std::vector<uint8_t> id;      // 16 bytes
    int missing = -1;             // condition byte left unset (470, 32, 81 or 64), -1 none
};

struct AuthArray {
    bool require = false;         // login required even without the command-device attributes
    std::vector<SimUser> users;
    std::vector<SimSession> sessions;  // the newest kSessionsMax logins that did not log out
    static constexpr size_t kSessionsMax = 1024;
    std::map<int, SimLock> locks; // resource group (-1: all groups) -> lock
    int login_polls = 0;          // a new login answers "in progress" for this many polls
    uint8_t refuse_code = 3;      // login result of a wrong user or password
    uint16_t next_handle = 0x0101;
    uint16_t incarnation = 1;
    int reqids = 8;               // request IDs left
    uint32_t next_reqid = 0x2A000001;
    std::set<uint32_t> granted;   // request IDs handed out and not yet used by a change
    std::map<int, int> ldev_rsgid;
    std::map<int, std::string> ldev_state;   // LDEV -> "defining", "removing" or "notdefine"
    std::map<int, SimNguid> nguid;
    std::map<int, int> lunpaths;  // LDEV -> extra LUN paths reported by LDEV_MAP_ALL_LN
};

}  // namespace sim
