// What an array keeps of its users' last errors (feature lasterr): per user
// (one state for an array without logins) the last refused change's SSB
// codes and error count, the outcome of asynchronous request IDs, and the
// array's texts for SSB codes. Kept in every Array of the model.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace sim {

struct SimLastErr {
    uint16_t ssb1 = 0, ssb2 = 0;
    uint32_t count = 0;
    int polls = 0;                 // reads still answered "running"
    int id = -1;                   // the object ID of the error, -1 none
};
struct SimReqOutcome {
    int polls = 0;                 // reads still answered "running"
    char result = 'O';             // 'O' or 'T'
    uint16_t ssb1 = 0, ssb2 = 0;
    std::string text;              // "" = the SSB message of the codes
    int id = -1;
};
struct LastErrArray {
    std::map<std::string, SimLastErr> users;          // user name ("" without logins)
    std::map<uint32_t, SimReqOutcome> requests;       // request ID
    static constexpr size_t kRequestsKept = 1000;     // the outcomes kept, the lowest IDs dropped first
    std::map<std::pair<uint16_t, uint16_t>, std::string> texts;   // (SSB1, SSB2) -> message
    bool own_codes = false;   // "ssbmsg codes": the texts of the simulator's own codes (ssbcodes.h), any SSB2
};

}  // namespace sim
