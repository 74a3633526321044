// The arrays' pairs: one record per pair, kept by the array of its P-VOL and
// read from both arrays, so that the P-VOL and S-VOL replies agree. A pair is
// named by its P-VOL (serial, LDEV), its MU# and its copy kind.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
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
    // Status codes of the display columns, the same on both halves.
    uint8_t rate = 0;           // copy rate in percent (byte 50; a pairinfo's copy progress overrides it)
    uint8_t access = 0, mode = 0;        // access and mode codes (bytes 121, 122)
    uint8_t pool = 0, b163 = 0;          // pool ID and byte 163
    uint8_t pcode = 0, mwx = 0;          // P code (210); active-active attribute, journal ID + 1 (214)
    uint8_t rcode = 0, wcode = 0;        // R/W codes (246, 247)
    uint8_t statext = 0, qm = 0, dm = 0, pr = 0;   // bytes 250, 251, 253, 256
};

// What an LDEV shows of itself, pair or no pair ("volume" lines): its
// guarding flags (SHOWPAIR byte 123), its WWNs and the external LUN mapped
// to it (GETLDEV 408..431, 315..351). Its virtual identity (SHOWPAIR
// 216..229 and 232..245, GETLDEV 452..465) is the "altpair" of the LDEV.
struct Volume {
    uint8_t guard = 0;
    uint8_t wwn[8] = {};
    uint8_t lunwwn[16] = {};
    int ext_kind = 0;           // GETLDEV byte 315
    uint32_t ext_serial = 0;    // the external volume (0: none), as its page 0x83 identifier
    int ext_ldev = 0;
};

struct PairArray {
    std::vector<Pair> pairs;           // pairs whose P-VOL is on this array
    std::map<int, int> rsgroup;        // LDEV -> resource group
    std::map<int, int> port_rsgroup;   // port -> resource group
    std::map<std::pair<int, int>, int> hg_rsgroup;   // (port, host group) -> resource group
    std::map<int, Volume> volumes;     // LDEV -> what "volume" lines set
};

}  // namespace sim
