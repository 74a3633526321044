// The event command front end of the vpwatch program: vpawait, vpwatch,
// vpinspect, vpcurcheck, klivtakeover, vpsyncwait and klivtakeoff, chosen
// by the name the program runs under. The option record that its callbacks
// fill (one primary and one secondary record, the second for klivtakeoff's
// second group), the four driver callbacks (the finish callback is
// report_exit_code), and the commands that the execute callback runs.
#pragma once
#include <cstddef>
#include <cstdint>

struct usr_auth_t;
struct evt_unitinfo_t;
struct wtsyn_block_t;

// Command types, chosen by the program name.
enum : int32_t {
    EVT_NONE = 0,
    EVT_VPAWAIT = 1,
    EVT_VPWATCH = 2,
    EVT_VPINSPECT = 3,
    EVT_VPCURCHECK = 4,
    EVT_TAKEOVER = 5,
    EVT_VPSYNCWAIT = 6,
    EVT_TAKEOFF = 7,
};

// Bits of evtopt_t::flags.
enum : uint32_t {
    EVF_GROUP = 0x1,            // -g, or a -d resolved to a group
    EVF_DEVICE = 0x2,           // -d
    EVF_STATUS = 0x10,          // -s / -ss with status words
    EVF_TIMEOUT = 0x20,         // -t
    EVF_CHECK = 0x40,           // -c: the remote volume
    EVF_SVOL_TAKEOVER = 0x80,   // -S
    EVF_ALLSEND = 0x100,        // -allsnd
    EVF_RESET = 0x200,          // -resevt
    EVF_NOWAIT = 0x400,         // -nowait, -nowaits
    EVF_LOCAL = 0x800,          // -l (vpawait, klivtakeover)
    EVF_ENCODE_OLD = 0x1000,    // vpinspect -s under USE_OLD_VCHK
    EVF_ENCODE = 0x2000,        // vpinspect -ss
    EVF_QMARKER = 0x4000,       // -m
    EVF_QMCOUNT = 0x8000,       // -fq
    EVF_DGROUP = 0x10000,       // -dg, -dgs: the device stands for its group
    EVF_SEQLDEV = 0x20000,      // -d <Seq#> <ldev#>
    EVF_JID_P = 0x100000,       // -jp
    EVF_JID_S = 0x200000,       // -js
    EVF_SVOL_TAKEOVER2 = 0x400000,   // -SS
    EVF_SVOL_WORDS = 0x10000000,     // -ss <status>..., -nowaits
};

constexpr int EVT_GROUP_MAX = 31;
constexpr int EVT_DEVICE_MAX = 63;
constexpr int EVT_LDEV_MAX = 65279;
constexpr int EVT_TIMEOUT_WARN = 2000000;

// The event option record; evtopt()[0] the primary, evtopt()[1] the secondary.
struct evtopt_t {
    int32_t cmd_type;
    uint32_t flags;
    int32_t target_kind;        // 0 unresolved, 1 a whole group, 2 one pair volume
    uint8_t copy_kind;          // bit 0: local copy
    uint8_t dev_copy_kind;      // copy kind of the MU# range of -d
    usr_auth_t *auth;           // the login records, one per unit
    int32_t casc_mun;           // -F: -1 none, 0..63 local, 64..67 remote
    char group[32];
    char device[64];
    int32_t serial;
    int32_t ldev;
    int32_t mun;                // last MU# of -d (plus 64 for remote copy)
    uint8_t mun_map[9];
    int32_t unit_id;            // -u, -1 none
    int32_t msg_on;
    uint32_t stat_mask;         // OR of the status masks of -s / -ss
    int32_t timeout;            // 10 ms units, -1 none
    int32_t interval;           // 10 ms units, -1 none
    int32_t qm_inc;
    uint32_t qm_seq;
    // Replies of the volume check (evt_wait_volchk; rep_vattr2 also evt_curchk).
    uint32_t rep_status;
    uint8_t rep_attr;
    uint8_t rep_fence;
    uint8_t rep_pace;
    int32_t rep_ctgid;
    uint8_t rep_minap;
    uint8_t rep_vflags;
    uint8_t rep_jid;
    uint8_t jid_p;
    uint8_t jid_s;
    uint8_t rep_vattr2;
};

evtopt_t (&evtopt())[2];
int32_t &evt_first_rc();    // the first option error of the line
int32_t &evt_opt_given();   // an option other than -h, -x, -I..., -nomsg was given
// The unit data of the group (cm_evt_getgrpver), for the commands.
evt_unitinfo_t &evt_unitinfo();

// Driver callbacks.
void klivppevt_start(const char *prog, int *state);
int klivppevt_option(int count, char **words, int *state);
int klivppevt_execute(const char *prog, int *state);
void klivppevt_usage(const char *prog);

// The commands. Each returns 0 or its positive outcome, or a negative
// result code.
int evt_wait_volchk(const char *prog, evtopt_t *opt);
int evt_monitor(const char *prog, evtopt_t *opt);
int evt_curchk(const char *prog, evtopt_t *opt, int relaxed);
int evt_syncwait(const char *prog, evtopt_t *opt);
// The table of an answered sync wait: its heading line (with -fq the QM-Cnt
// column too), and its line: the unit: the unit, the consistency group,
// the Q-marker, the outcome's word (text), the waiters left and, with -fq
// (qm_count), the journal entries still to go; into out (at least 128 bytes).
const char *evt_syncwait_heading(bool qm_count);
void evt_syncwait_row(const wtsyn_block_t &b, const char *text, bool qm_count, char *out, size_t size);
// klivtakeover: the action taken (0 to 5) or a negative result code; the
// program installs it as the executor's takeover sequence.
int evt_takeover(const char *prog, evtopt_t *opt);
// klivtakeoff: the journal pair of a cascade moved from the group of opt to
// the group of the secondary record (evtopt[1]); 0 after "<prog> :
// klivtakeoff done.", or the code of the check or step that failed (-33 for
// a volume in the wrong role or state).
int evt_takeoff(const char *prog, evtopt_t *opt);

// The result of a command's exchange with its manager: a positive result
// becomes -30 after "<prog> : Return code error(rc = N).", a negative one
// is returned after "<prog> : execution error." (not for the result quiet,
// 0 for none); 0 stays 0.
int evt_reply(const char *prog, int rc, int quiet = 0);

// Fence names by code: 4 and 14 "ASYNC" (an asynchronous pair, also of a
// consistency group), 0 and 10 "NEVER", 1 and 11 "STATUS", else "DATA".
const char *evt_fence_name(int code);
// The name of a pair-status bit: "UNDEF" without a row, the alternative
// name for bit 11 (and 12..14 with the display-side switch), else the
// row's upper-case name.
const char *evt_status_name(int bit);
