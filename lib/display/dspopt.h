// The display front end of vpshow, arrscan, arrguardshow and arrguardscan:
// the option record that its callbacks fill and hand to the printing
// modules, and the four driver callbacks (start, option group, execute; the
// finish callback is report_exit_code).
#pragma once
#include <cstdint>

#include "requests/hostmap.h"

// Command types, chosen by the program name.
enum : int32_t {
    DSP_UNKNOWN = 0,
    DSP_VPSHOW = 1,
    DSP_ARRSCAN = 2,
    DSP_GUARDSHOW = 3,
    DSP_GUARDSCAN = 4,
};

// Bits of dspopt_t::flags.
enum : uint32_t {
    DSPF_GROUP = 0x1,
    DSPF_DEVICE = 0x2,
    DSPF_REALID = 0x4,          // -fr
    DSPF_HGFORM = 0x8,          // g of -pdg / -findg
    DSPF_PORT = 0x10,
    DSPF_TARGET = 0x20,
    DSPF_LUN = 0x40,
    DSPF_HGRP = 0x80,
    DSPF_CHECK = 0x100,         // -c
    DSPF_LOCAL = 0x200,         // -l on vpshow / arrguardshow
    DSPF_LREP_LVL = 0x400,      // executor: local-copy level above 1
    DSPF_CLI = 0x800,
    DSPF_VOLTYPE = 0x1000,      // -ff (bare -f of arrscan)
    DSPF_HEX = 0x2000,          // -fx
    DSPF_RATE = 0x4000,         // -fc
    DSPF_GRPNAME = 0x8000,      // -fg
    DSPF_DGROUP = 0x10000,      // -dg
    DSPF_SEQLDEV = 0x20000,     // -d <Seq#> <ldev#>
    DSPF_SEQNO = 0x40000,       // -s
    DSPF_PORTDEV = 0x80000,     // -pd
    DSPF_CASCADE = 0x100000,    // -m cas / all
    DSPF_KLIV_LVL = 0x200000,   // executor: remote-copy level above 1
    DSPF_FIND = 0x400000,
    DSPF_PORTTEXT = 0x800000,   // -pi
    DSPF_DEVFILE = 0x1000000,   // -fd
    DSPF_BITMAP = 0x2000000,    // -fm
    DSPF_VIEW = 0x4000000,      // -v
    DSPF_EXT = 0x8000000,       // -fe
    DSPF_WWN = 0x20000000,      // -fw
    DSPF_POOLREAL = 0x40000000, // -fp
};

// Bits of dspopt_t::flags2.
enum : uint32_t { DSPF2_NGUIDCOL = 0x4, DSPF2_NGUID = 0x8 };

// dspopt_t::find_mode
enum : int32_t { FIND_LIST = 0, FIND_INST = 1, FIND_VERIFY = 3, FIND_CONF = 4, FIND_SYNC = 5, FIND_SYNCD = 7 };

// dspopt_t::view
enum : int32_t {
    VIEW_CFLAG = 0, VIEW_OFFSET = 1, VIEW_ERRCNT = 2, VIEW_GFLAG = 3, VIEW_POOL = 4,
    VIEW_JNL = 5, VIEW_UPID = 6, VIEW_JNLT = 7, VIEW_SMK = 8, VIEW_CTG = 9, VIEW_PID = 10,
    VIEW_VXP = 13, VIEW_PIDA = 14, VIEW_VXPB = 15, VIEW_PIDS = 16, VIEW_PIDB = 17,
};

constexpr int DSP_GROUP_MAX = 31;
constexpr int DSP_DEVICE_MAX = 63;
constexpr int DSP_PORT_MAX = 63;
constexpr int DSP_PORTTEXT_MAX = 255;
constexpr int DSP_LDEV_MAX = 65279;
constexpr int DSP_HGRP_MAX = 254;
constexpr int DSP_LREP_MU_MAX = 63;
constexpr int DSP_KLIV_MU_MAX = 3;
constexpr int DSP_KLIV_MU_BASE = 64;   // MU numbers 64..67 are remote-copy MU# 0..3


// The display option record (one per process); the host device mapping
// fills its volume fields (requests/hostmap.h).
struct dspopt_t : devrec_t {
    int32_t cmd_type;
    uint32_t flags2;
    int32_t sel_mode;        // 1 the whole group, 2 one device
    uint8_t copy_kind;       // bit 0: 1 local copy
    uint8_t mu_copy_kind;    // copy kind of the MU# lists
    int32_t cascade_mu;      // -F MU#: -1 none, 0..63 local, 64..67 remote
    char group[32];
    char device[64];
    int32_t seqno;
    int32_t mu;
    uint8_t mu_map[9];
    int32_t unit_id;
    int32_t lun;
    int32_t cas_mode;        // 1 cas, 2 all
    int32_t find_mode;
    int32_t view;
    int32_t scan_mu;         // -1 every MU#
    int32_t scan_mu_count;
    uint8_t nguid[16];
};

dspopt_t &dspopt();
// A message of the display front end: to standard error, flushed.
void dsp_msg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The first option error of the line (0 none), and whether an option other
// than -h, -x, -I... was given.
int32_t dsp_first_error();
int32_t dsp_options_given();

// MU# map helpers (bit n = MU number n, 0..71).
inline bool mu_map_test(const uint8_t *map, int n) { return (map[n / 8] >> (n % 8)) & 1; }
inline void mu_map_set(uint8_t *map, int n) { map[n / 8] |= (uint8_t)(1u << (n % 8)); }
inline void mu_map_clear(uint8_t *map, int n) { map[n / 8] &= (uint8_t)~(1u << (n % 8)); }

// Driver callbacks.
void klivppdsp_start(const char *prog, int *state);
int klivppdsp_option(int count, char **words, int *state);
int klivppdsp_execute(const char *prog, int *state);
void klivppdsp_usage(const char *prog);
// The main of a display program: the module it runs (null: the pair
// display's entry), the console or the windowed driver (with the windowed
// user query); the exit code.
int klivppdsp_main(int argc, char **argv, int (*module)(const char *, dspopt_t *), bool windowed);

// Whether the marker of the old -d option behaviour is present (the
// environment variable USE_OLD_DOPT or the file KLIVM/etc/USE_OLD_DOPT).
bool dsp_use_old_dopt();
// The copy kind of a -F option word: 0 for FKLIV and FWX (remote copy), 1
// for FLREP and FNX (local copy), -1 for any other word.
int dsp_cascade_kind(const char *word);
// Highest target ID and LUN that the options accept for a Fibre table
// number (-1 while unknown counts as table 1).
int dsp_opt_max_target(int fctbl);
int dsp_opt_max_lun(int fctbl);
