// What an array keeps of its system settings (feature system): the user
// system options, description, prestaging, cache-residency and compression
// settings, the initialisations done and the local system information; of
// the array-family migration (feature migration) and of the copy functions'
// options (feature copyopt). Kept in every Array of the model; the NVM
// subsystems, the servers and the remote-copy options of copy types and
// control units are objects of the table (objtable.h).
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct DcrExtent {
    uint8_t mode = 1;          // 1 bind, 2 priority
    uint8_t enabled = 1;       // 1 enabled, 2 disabled
    uint32_t start = 0, end = 0;
};
// The local system information (GET_L_SYS): the entries the array reports,
// its time, its average power (watts + 1; 0 none), its model code, and the
// efficiency view's ratio columns and calculation times (local start and
// end, then UTC) with their state bytes.
constexpr size_t SYS_RATIOS = 11, SYS_CALC_TIMES = 4;
struct SysInfo {
    uint16_t entries = 1;
    uint32_t time = 0;
    uint16_t power = 0;
    uint8_t model = 0;
    std::array<uint8_t, SYS_RATIOS> ratio_state{};
    std::array<uint64_t, SYS_RATIOS> ratio{};
    std::array<uint8_t, SYS_CALC_TIMES> time_state{};
    std::array<uint32_t, SYS_CALC_TIMES> times{};
};

// The array-family migration: the answers of the state questions (conn,
// qry; the relocation's after its polls answered running) and every
// relocation start received.
struct MigAnswer {
    uint8_t state = 0;
    std::string text;   // up to 128
};
struct MigStart {
    uint32_t serial = 0;
    bool restore = false;
    std::vector<std::string> ports;   // "<port>@<address>"
};
struct MigArray {
    MigAnswer conn, qry, reloc;
    long long reloc_polls = 0;   // reads answered running after each start
    long long polls_left = 0;
    std::vector<MigStart> starts;
};

// The local-copy system options by volume type (open, mainframe) and the
// remote-copy path-blocked watch times (seconds).
constexpr size_t LSYSOP_BYTES = 256;
struct CopyOpts {
    std::array<uint8_t, LSYSOP_BYTES> open{}, mf{};
    uint8_t pbw = 0, pbw_sim = 0;
};

// The system option information (feature sysop): the drive maintenance
// settings as the views code them, the destage modes of the control units'
// LDEVs (index in the unit, enabled), the modes of the whole array (key -1)
// or of a cache partition.
struct SysopModes {
    int cache = 0;
    bool comctl_on = false;
    uint32_t comctl = 0;
    std::vector<uint8_t> modes = std::vector<uint8_t>(2048 / 8);
};
struct SysopState {
    bool given = false;        // a line or a change set it (it is written to the state)
    int sdr = 1, dcp = 2, cc = 1, ds = 1, lft = 30;
    std::map<int, std::vector<std::pair<int, bool>>> destage;
    std::map<int, SysopModes> modes;
};

struct SysArray {
    std::string description;   // up to 256
    uint8_t prestaging = 3;    // 1 complete, 2 processing, 3 none, 4 error
    uint32_t dcr_total = 0, dcr_avail = 0, ext_total = 0, ext_avail = 0;
    uint8_t aclf = 1;          // 1 unavailable, 2 available
    std::map<int, std::vector<DcrExtent>> dcr;   // LDEV -> extents
    std::vector<int> inits;    // initialisations done (operation numbers)
    uint8_t dcr_progress = 0;  // percent, while prestaging is processing
    SysInfo info;
    MigArray mig;
    CopyOpts copt;
    SysopState sysop;
    // MP_BUSY: the nine counters of an MP and what each read adds to them.
    std::map<int, std::vector<std::pair<uint32_t, uint32_t>>> mpbusy;
};

}  // namespace sim
