// Journals, pools, the sequence data of consistency groups, the CTQM values
// of volumes and what a pair adds for the journal and split-marker views
// (feature_jnl.cpp), kept per array.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// The volumes of a journal or of a pool, by the one rule of every view and
// check of them (the LDEV lists and details, the registers, the LUN maps):
// those its registers added (its vols), else the one its scenario line
// names (ldev=) when the line counts any (num= not 0), else none. The
// line's num and ldev are what the views show of the volumes (how many,
// the first); without a count the ldev names none, as after the last
// volume was taken out.
struct Volumes {
    const std::vector<int> &added;
    bool counted;   // the line counts volumes
    int first;      // the volume its line names
    bool has(int ldev) const {
        return added.empty() ? counted && first == ldev : std::find(added.begin(), added.end(), ldev) != added.end();
    }
    std::vector<int> list() const { return added.empty() && counted ? std::vector<int>{first} : added; }
};

struct Journal {
    bool reported = true;       // false: the reply's status byte is 0xFF
    uint8_t status = 1;         // journal status code
    uint8_t ap = 0, ctg = 0, usage = 0, num = 0;
    uint16_t dow = 0, pbw = 0, apw = 0, ldev = 0;
    uint32_t qmarker = 0, qcnt = 0;
    uint64_t dsz = 0;           // data size in blocks (48 bits)
    // The option record of its mirrors (GETJNLGINFO operation code 0x01).
    uint8_t mp = 0, type = 0, ttype = 0, mode = 0, ifc = 0, dm = 0, cr = 0, t = 0;
    uint16_t cs = 0;
    uint8_t rcmd_kind = 0;      // 0 none, 1 not applicable, 2 the number
    uint16_t rcmd = 0;
    std::vector<int> mus;       // the state of each mirror, -1 none; empty: mirror 0 has 'status'
    std::vector<int> vols;      // the journal volumes its registers added (num and ldev follow them)
    Volumes volumes() const { return {vols, num != 0, ldev}; }
};

// The tiering data of a pool for one selector (GETPOOLINFO formats 1 and 3)
// and its tiers.
struct TierEntry {
    uint32_t lower = 0xFFFFFFFF, delta = 0xFFFFFFFF;   // none
    uint64_t tu = 0, tt = 0;                           // MB
    uint8_t t = 0, p = 0, b = 0;
};
struct Tiering {
    uint8_t mode = 0, dat = 0, sts = 0, r = 0xFF, mcset = 0, mc = 0, fmt2 = 1;
    uint16_t mm = 0;
    int last = -1;              // the highest selector; -1: the pool's highest
    int rprefix = -1;           // -1: the pool's tier mode byte
    int tiers = -1;             // N; -1: the tiers defined
    int pages = -1;             // format 3: the pages announced; -1: as the tiers need
    std::map<int, TierEntry> ents;   // by tier number 1..
};

// A parity or external group of a pool (GET_CLI_PARAM 37).
struct PoolGroup {
    bool external = false;
    int gno = 0, sgno = 0;
    uint8_t v = 0, e = 0, tno = 0, autoadd = 0;
    uint64_t avail = 0, total = 0;   // GB
};

// A pool: its GETPOOLINFO fields by the words of the "pool" line (the
// table in feature_jnl.cpp), its name, and the tier mode its tiering data
// (format 1) reports.
struct Pool {
    // status 1 and the two snapshot-support bytes 1 unless given
    std::map<std::string, uint64_t> v{{"status", 1}, {"snap", 1}, {"snap2", 1}};
    std::string name;            // up to 32 characters (name= or namehex=)
    uint8_t ftier = 0;
    std::map<int, std::vector<uint8_t>> raw;   // bytes of the reply by their offset (b<offset>=<hex>)
    std::vector<int> vols;       // the pool volumes its registers added (num and ldev follow them)
    bool fmt4 = false;           // the pool answers format 4 with these LDEVs
    std::vector<int> fmt4_ldevs;
    std::map<int, Tiering> tiers;        // by selector
    std::vector<PoolGroup> groups;
    uint64_t at(const char *k) const {
        auto it = v.find(k);
        return it == v.end() ? 0 : it->second;
    }
    uint64_t ldev() const { return at("ldev"); }   // its first volume
    Volumes volumes() const { return {vols, at("num") != 0, int(ldev())}; }
};

// The sequence data of one consistency group (0..255) on this array: the
// current sequence (Q-Marker) of its P-VOLs and its committed one (the
// entry's marker), which a commit rate moves on towards the current one in
// simulated time.
struct CtgSeq {
    int64_t qmarker = -1;       // the group's Q-Marker, -1 not valid
    int64_t marker = -1;        // the group's entry in its chunk, -1 none
    int status = -1;            // the group's status byte (-1: 1 while it has a Q-Marker / a marker)
    uint8_t kind = 0;           // the sequence kind (the Q-Marker's incarnation), entry byte 1
    int64_t commit_ms = 0;      // one marker committed every commit_ms of simulated time, 0 none
    int64_t commit_from = -1;   // simulated time of the last commit step, -1: at the next read
    uint8_t ifc = 0;            // 0 none, 0x80 on, 0xC0 off
    uint16_t ot = 0;
    uint8_t ct = 0, rt = 0, sf = 0;
};

// What the views read of a pair beyond its status, named like the pair:
// P-VOL LDEV of this array, MU# and copy kind.
struct PairInfo {
    int pldev = 0, mu = 0;
    bool local = false;
    int jnl = -1, sjnl = -1;    // journal ID of the P-VOL / S-VOL half (-1: as the pair says)
    int mwx = -1;               // SHOWPAIR byte 214 (non-zero: a 16-bit CTG ID counts), -1 left alone
    uint32_t split = 0;         // split time, 0 none
    std::string marker;         // split marker, at most 31 characters
    int64_t copy_ms = 0;        // a COPY pair reaches PAIR this long after copy_from
    int64_t copy_from = -1;     // simulated time the copy started, -1: at the first read
    int64_t split_due = -1;     // simulated time a split the array accepted shows (-1: none pending)
    int split_to = 0;           // the status it shows then
    int split_pto = -1;         // the P-VOL half's status then, when it differs (-1: split_to)
};

struct JnlArray {
    std::map<int, Journal> journals;
    std::map<int, Pool> pools;
    std::map<int, int> poolbypg_more;    // pages a pool's group read asks for past those it announced
    std::map<int, CtgSeq> seqs;
    std::vector<PairInfo> info;
    // The journal and the pool that have an LDEV as a volume, -1 none.
    int journal_of_volume(int ldev) const {
        for (auto &[id, j] : journals)
            if (j.volumes().has(ldev)) return id;
        return -1;
    }
    int pool_of_volume(int ldev) const {
        for (auto &[id, p] : pools)
            if (p.volumes().has(ldev)) return id;
        return -1;
    }
};

}  // namespace sim
