// The consistency queues of the arrays (feature_ctqm.cpp): per array and
// consistency group the queue's Q-markers and states, which SETCTQMORDER
// orders change and GETCTQMDATA reports for every volume of the group; and
// what single volumes report of themselves (a destaged Q-marker, a queue
// locked against the asking host).
#pragma once
#include <cstdint>
#include <map>
#include <set>

namespace sim {

// The queue of one consistency group on one array. Q-markers are 32-bit;
// -1 in 'received' and 'destaged' means "follows": the received Q-marker
// follows the latest one sent (orders 2 and 4), the destaged one the
// committed one (order 5).
struct CtqmQueue {
    uint8_t status = 1;         // CTG status (byte 1): 1 normal, 2 commission started (order 8), 4/8/12 suspended, 5/9/13 to be suspended
    int sstatus = -1;           // the status seen from the S-VOL side (392), -1 as 'status'
    uint8_t inc = 0;            // the Q-markers' incarnation (byte 2)
    uint32_t latest = 0;        // 3..6
    uint32_t committed = 0;     // 7..10
    int64_t received = -1;      // 394..397
    bool recv_stop = false;     // the secondary side receives nothing more
    int64_t destaged = -1;      // 398..401
    uint8_t commission = 1, scommission = 1;   // 11, 402
    uint8_t stat_a = 0;         // 404
    bool lock_other = false;    // another host holds the queue: 405 to a lock request
    bool frozen = false;        // after order 1, until order 4
    uint32_t orders = 0;        // orders executed
    // A suspend (1) or delete (2) of the group that arrived during a
    // commission (status 2): held until order 6 releases the queue.
    int held = 0;
    uint8_t held_status = 0;    // the status a held suspend gives
};

struct CtqmArray {
    std::map<int, CtqmQueue> queues;   // consistency group -> its queue
    std::map<int, uint32_t> destaged;  // LDEV -> the destaged Q-marker it reports ("ctqm <ldev> <value>")
    std::set<int> locked;              // LDEVs whose queue answers locked to a lock request
};

}  // namespace sim
