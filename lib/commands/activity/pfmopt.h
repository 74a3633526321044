// The activity and query front end of the arrstat program: arrstat (the I/O
// activity of chosen volumes at an interval) and arrquery (the instance, its
// units and versions, the instances of a group's remote hosts, the groups),
// chosen by the name the program runs under. The option state that the four
// driver callbacks fill (the finish callback is report_exit_code), the
// activity report and the query listings that the execute callback runs.
#pragma once
#include <csignal>
#include <cstdint>

struct usr_auth_t;
struct evt_unitinfo_t;
struct rdevt_block_t;
struct qry1_block_t;

// Command types, chosen by the program name.
enum : int32_t { PFM_NONE = 0, PFM_ARRSTAT = 1, PFM_ARRQUERY = 2 };

// Bits of pfmopt_t::flags.
enum : uint32_t {
    PFMF_REMOTE = 0x1,     // -r
    PFMF_FLOAT = 0x4,      // -f: the floatable-host column
    PFMF_DEVHG = 0x8,      // -pdg: device names with the host group
    PFMF_INTERVAL = 0x20,  // -s / -sm
    PFMF_GROUPS = 0x40,    // -g (also -c)
    PFMF_FULLVER = 0x80,   // -lm
    PFMF_ARB = 0x200,      // -c
};

constexpr int PFM_ENTRIES = 16;
constexpr int PFM_GROUP_MAX = 31;
constexpr int PFM_DEVICE_MAX = 63;
constexpr int PFM_ADDR_LEN = 80;   // the volume address of a counter query (block bytes 196..275)

// One requested volume of arrstat.
struct pfm_entry_t {
    char raw_device[64];     // -pd/-pdg: the host disk; empty for -p
    char device_text[64];    // the disk's name once resolved (DEVICE column)
    int32_t port;            // cluster*16 + letter, plus (host group + 1)*10000
    int32_t target;
    int32_t lun;
    int32_t mun;
    uint16_t resv;           // 0xFFFF until the manager named the LDEV
    uint8_t copy_mode;
    int32_t unit;
    uint8_t addr[PFM_ADDR_LEN];   // the address as the last reply gave it back
    bool addr_set;
    // Of the last reply and the last interval.
    uint8_t attr;            // 1 simplex, 2 P-VOL, 3 S-VOL
    uint8_t status_bit;
    int32_t io_count;
    uint32_t read_count, write_count, hit_count;
    double elapsed_ms, iops, hit_pct, read_pct, write_pct;
};

// One volume's sample: the time of day (printed), the monotonic stamp
// (elapsed time), the read's status (1 read, else its negative result) and
// the three counters.
struct pfm_sample_t {
    int32_t sec, usec;
    int64_t mono_ms;
    int32_t status;
    uint32_t read_count, write_count, hit_count;
};

struct pfm_report_t {
    int32_t count;           // reports; -1 until interrupted
    volatile sig_atomic_t stop;
    int32_t unit;            // 1 seconds, 2 minutes
    int32_t interval;        // 1..60
    int32_t sample_no;
    pfm_sample_t samples[2][PFM_ENTRIES];
    int32_t entry_count;
    int32_t dev_column;      // a -pd entry was resolved
    pfm_entry_t entries[PFM_ENTRIES];
};

struct pfmopt_t {
    int32_t cmd_type;
    uint32_t flags;
    uint8_t copy_mode;       // bit 0: local copy
    usr_auth_t *auth;        // the login records, one per unit
    char group[32];
    pfm_report_t report;
};

pfmopt_t &pfmopt();
int32_t &pfm_first_rc();    // the first option error of the line
int32_t &pfm_opt_given();   // an option other than -h, -x, -I... was given

// Driver callbacks.
void klivpppfm_start(const char *prog, int *state);
int klivpppfm_option(int count, char **words, int *state);
int klivpppfm_execute(const char *prog, int *state);
void klivpppfm_usage(const char *prog);

// The listings of arrquery: 0, or the last failed query's result (-14 when
// the last remote host did not answer).
int pfm_query_hosts(const char *prog, pfmopt_t *opt);
int pfm_query_groups(const char *prog, pfmopt_t *opt);
// The RAID type word of a group's unit.
const char *pfm_raid_type(const evt_unitinfo_t &u);
// One row of the host listing from an answered query block (j its number
// within the unit pass) into out (at least 160 bytes).
void pfm_host_row(const pfmopt_t &opt, int j, const qry1_block_t &b, char *out, size_t size);
// One row of the group listing: the group's number n, its name and its
// unit's RAID type, function levels and MU counts, into out (at least 160
// bytes).
void pfm_group_row(int n, const char *name, const evt_unitinfo_t &u, char *out, size_t size);

// The activity report: runs the loop, 0 or the first failed status of the
// last two samples.
int pfm_report_loop(const char *prog, pfm_report_t *rep, const pfmopt_t *opt);
// The interrupt hook: SIGINT stops the report after the next one; other
// signals take the manager link's own path.
void pfm_sighook(int sig);
// The counter query of an entry, and what a reply gives back to it: 0, or
// -55 when the user's resource groups do not cover the volume.
void pfm_counter_request(const pfm_entry_t &e, rdevt_block_t *b);
int pfm_take_reply(pfm_entry_t &e, const rdevt_block_t &b, const pfmopt_t &opt);
// The three percentages and the IOPS of every entry from the last two
// samples.
void pfm_compute(pfm_report_t *rep);
