// The arrays' pairs: each array keeps its own record of its half of a pair,
// the P-VOL's array the P-VOL half and the S-VOL's array the S-VOL half, as
// real arrays do; after a link failure the two may disagree (a P-VOL in PSUE
// while its S-VOL still says PAIR, an S-VOL naming another P-VOL). A pair
// line or control makes both halves alike. A half is named by its array's
// LDEV, its MU# and its copy kind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

struct Pair {
    bool svol = false;          // the S-VOL half (kept by the S-VOL's array), else the P-VOL half
    uint32_t pserial = 0;       // P-VOL array
    int pldev = 0;              // P-VOL LDEV
    uint32_t sserial = 0;       // S-VOL array (the same array for a local copy)
    int sldev = 0;
    int mu = 0;
    bool local = false;         // copy kind: local copy, else remote copy
    int status = 2;             // raw status this half reports (2 = PAIR)
    // Pair lines and controls only: the status of the S-VOL half when it
    // differs from the P-VOL's (-1 the same); with 'mirror', a P-VOL half
    // read from a pair line whose S-VOL half is made once every array is read.
    int sstatus = -1;
    bool mirror = false;
    uint8_t type = 0;           // type flags (reply byte 105)
    uint8_t fence = 0;          // 0 never, 1 status, 2 data, 4 async
    bool journal = false;       // journal copy (byte 42 bit 0)
    int ctg = -1;               // consistency group, -1 none; 256 and more use the long form
    uint8_t pdub = 0;           // reply byte 104 (bits 0xC0: status 10)
    bool stat11 = false;        // reply byte 120 bit 0
    uint8_t b40 = 0, b160 = 0, b161 = 0;
    uint8_t exempt = 0;         // reply byte 106: exemptions from the group-wide orders
    uint32_t cfec = 0, mnec = 0, scec = 0, bnec = 0;   // validation counters
    uint32_t io[3] = {0, 0, 0};                          // I/O counters (bytes 128..139)
    // Status codes of the display columns, the same on both halves.
    uint8_t rate = 0;           // copy rate in percent (byte 50; a pairinfo's copy progress overrides it)
    uint8_t access = 0, mode = 0;        // access and mode codes (bytes 121, 122)
    uint8_t pool = 0, b163 = 0;          // pool ID and byte 163
    uint8_t pcode = 0, mwx = 0;          // P code (210); active-active attribute, journal ID + 1 (214)
    uint8_t rcode = 0, wcode = 0;        // R/W codes (246, 247)
    uint8_t statext = 0, qm = 0, dm = 0, pr = 0;   // bytes 250, 251, 253, 256
    uint8_t iomode = 0;         // I/O mode a FORCEIOMODE order set (1 local, 2 block; 0 none)
    // Split with the S-VOL read/write (SUSPPAIR byte 41 bit 7), until it
    // copies again: SHOWPAIR's write flags (byte 41) while it is split.
    bool svol_rw = false;

    int own_ldev() const { return svol ? sldev : pldev; }
};

// An array's halves by their key (own LDEV, MU#, copy kind, side): the first
// of each, and the CTG IDs its pairs of each copy kind use. Kept while no
// half went or changed its key since (pairs_touched): halves appended since
// join it at the next lookup; else it is built again.
struct PairIndex {
    size_t size = 0;
    uint64_t epoch = 0;
    std::unordered_map<uint64_t, int> first;
    std::set<int> used_ctg[2];   // [local]
};
// A half removed, or a half's key or CTG changed in place: every array's
// index is built again when next asked (a half appended joins it).
void pairs_touched();

struct Array;
struct Model;
// The half that array 'a' keeps for its LDEV in a pair of that MU# and copy
// kind (a P-VOL half before an S-VOL half), or null.
Pair *pair_half(Array &a, int ldev, int mu, bool local);
// The other half of 'h': the record of the partner array that names h's
// volume back, or null (no such array, no such record, or one that names
// another volume).
Pair *other_half(Model &m, const Pair &h);
// The CTG IDs the array's pairs of that copy kind use.
const std::set<int> &used_ctgs(Array &a, bool local);

// What an LDEV shows of itself, pair or no pair ("volume" lines): its
// guarding flags (SHOWPAIR byte 123), a blocked LDEV (byte 105 bit 0), its
// WWNs and the external LUN mapped
// to it (GETLDEV 408..431, 315..351). Its virtual identity (SHOWPAIR
// 216..229 and 232..245, GETLDEV 452..465) is the "altpair" of the LDEV.
struct Volume {
    uint8_t guard = 0;
    bool blocked = false;       // an LDEV of the volume is blocked: SHOWPAIR byte 105 bit 0
    uint8_t wwn[8] = {};
    uint8_t lunwwn[16] = {};
    int ext_kind = 0;           // GETLDEV byte 315 (3: thin-provisioned)
    uint64_t used = 0;          // a thin-provisioned volume: used blocks (48 bits)
    uint8_t tpu = 0, tpt = 0;   // its U(%) and T(%)
    uint16_t tpool = 0;         // its pool
    uint8_t snap = 0;           // GETLDEV byte 311
    uint8_t caps = 0;           // GETLDEV byte 478
    uint32_t ext_serial = 0;    // the external volume (0: none), as its page 0x83 identifier
    int ext_ldev = 0;
    // I/O counters (SHOWPAIR 128..139: read, write, cache hit), added to the
    // pair's; step is added to them at every status read.
    uint32_t io[3] = {0, 0, 0};
    uint32_t io_step[3] = {0, 0, 0};
};

// The guard data of an LDEV (GETHARDDATA, SETHARDDATA); its guarding flags
// are the Volume's. A retention holds rflags for rtime minutes from rfrom
// (simulated time; -1 at the first read).
struct Guard {
    uint8_t bsc = 0, bsize = 0, mr = 0, sr = 0, br = 0, bnm = 0, em = 0;
    uint64_t stlba = 0, enlba = 0;       // 48 bits each
    uint32_t cfec = 0, mnec = 0, scec = 0, bnec = 0;
    uint8_t rflags = 0;
    int32_t rtime = -1;                  // minutes, -1 none
    int64_t rfrom = -1;
};

// The consistency group IDs an array offers (GETLDEV's CTG fields): the
// largest ID of remote and local copies (-1: the smaller of maxctg and
// 255) and of journal groups (0: none given), and whether it reports
// bitmaps.
struct CtgIds {
    int rc = -1, lc = -1, jnl = 0;
    bool bitmap = true;
};

constexpr int64_t kDefaultCopyMs = 10000;

struct PairArray {
    std::vector<Pair> pairs;           // this array's halves of pairs
    std::map<int, int> rsgroup;        // LDEV -> resource group
    std::map<int, int> port_rsgroup;   // port -> resource group
    std::map<std::pair<int, int>, int> hg_rsgroup;   // (port, host group) -> resource group
    std::map<int, Volume> volumes;     // LDEV -> what "volume" lines set
    std::map<int, Guard> guards;       // LDEV -> its guard data ("guard" lines)
    CtgIds ctgids;                     // "ctgids" line
    PairIndex index;                   // of pairs (pair_half)
    int64_t copy_ms = kDefaultCopyMs;  // how long a pair this array creates or resyncs stays in COPY ("copytime")
    int64_t split_ms = 0;              // how long a split takes to show ("splittime"; 0 at once, -1 never)
    // The S-VOL takeover of an asynchronous pair that this array receives:
    // how long the journal takes to drain before the S-VOL shows SSWS
    // ("draintime"; 0 at once), and how many such takeovers fall into PSUE
    // instead ("takeoverpsue").
    int64_t drain_ms = 0;
    int takeover_psue = 0;
};

}  // namespace sim
