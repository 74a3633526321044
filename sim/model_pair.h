// The arrays' pairs: one record per pair, kept by the array of its P-VOL and
// read from both arrays, so that the P-VOL and S-VOL replies agree. A pair is
// named by its P-VOL (serial, LDEV), its MU# and its copy kind.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

struct Pair {
    int pldev = 0;              // P-VOL on the array that keeps the record
    uint32_t sserial = 0;       // S-VOL array (may be the same array)
    int sldev = 0;
    int mu = 0;
    bool local = false;         // copy kind: local copy, else remote copy
    int status = 2;             // raw status seen on the P-VOL (2 = PAIR)
    int sstatus = -1;           // raw status seen on the S-VOL, -1 = the P-VOL's
    uint8_t type = 0;           // type flags (reply byte 105)
    uint8_t fence = 0;          // 0 never, 1 status, 2 data, 4 async
    bool journal = false;       // journal copy (byte 42 bit 0)
    int ctg = -1;               // consistency group, -1 none; 256 and more use the long form
    uint8_t pdub = 0;           // reply byte 104 (bits 0xC0: status 10)
    bool stat11 = false;        // reply byte 120 bit 0
    uint8_t b40 = 0, b160 = 0, b161 = 0;
    uint32_t cfec = 0, mnec = 0, scec = 0, bnec = 0;   // validation counters
    uint32_t io[3] = {0, 0, 0};                          // I/O counters (bytes 128..139)
};

struct PairArray {
    std::vector<Pair> pairs;           // pairs whose P-VOL is on this array
    std::map<int, int> rsgroup;        // LDEV -> resource group
};

}  // namespace sim
