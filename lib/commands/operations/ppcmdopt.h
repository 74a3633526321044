// The pair operation front end of the vpresync program: vpcreate, vpsplit,
// vpresync, takeover and arrguardset, chosen by the name the program runs
// under. The two option records its callbacks fill (the primary and the
// partner of a cascade or two-group create), the line's state, the four
// driver callbacks, the capability check and the finish callback that adds
// the rejecting array's sense to the exit report.
#pragma once
#include <cstdint>

#include "requests/pairopt.h"

struct evt_unitinfo_t;

// Command types (pairopt_t::cmd_type), chosen by the program name.
enum : int32_t {
    PCMD_NONE = 0,
    PCMD_VPCREATE = 1,
    PCMD_VPSPLIT = 2,
    PCMD_VPRESYNC = 3,
    PCMD_ARRGUARDSET = 4,
    PCMD_TAKEOVER = 5,
};

// Bits of pairopt_t::flags2 and split_flags.
enum : uint32_t { POPT2_STARTCTG = 0x2, POPT2_IOMD = 0x4 };
enum : uint32_t {
    PSPL_R = 0x1, PSPL_RS = 0x2, PSPL_RP = 0x4, PSPL_RB = 0x8, PSPL_RF = 0x10, PSPL_PT = 0x20, PSPL_P = 0x40,
    PSPL_r = 0x80, PSPL_rw = 0x100, PSPL_T = 0x200,
};

constexpr int PCMD_GROUP_MAX = 31;
constexpr int PCMD_DEVICE_MAX = 63;
constexpr int PCMD_MARKER_MAX = 31;
constexpr int PCMD_LDEV_MAX = 65279;

// The records: ppcmd_opt()[0] the primary, ppcmd_opt()[1] the partner.
pairopt_t (&ppcmd_opt())[2];
int32_t &ppcmd_first_rc();      // the first option error of the line
int32_t &ppcmd_opt_given();     // an option other than -h, -x, -I..., -nomsg was given
int32_t &ppcmd_size_warning();  // 1 until -nowarning or the first size warning
// The unit data of the primary group (cm_evt_getgrpver), for the array checks.
evt_unitinfo_t &ppcmd_unitinfo();

// Keeps code as the line's error when it is the first (0 is ignored).
void ppcmd_keep(int code);

// Driver callbacks.
void klivppcmd_start(const char *prog, int *state);
int klivppcmd_option(int count, char **words, int *state);
int klivppcmd_execute(const char *prog, int *state);
void klivppcmd_usage(const char *prog);

// 0, or -53 after the log line naming the first capability the logged-in
// user lacks (checked in the AND of all units' authority bitmaps).
int klivppcmd_check_cap(const char *prog, const pairopt_t *opt);
// The capability numbers a command asks for (-1: none).
void klivppcmd_caps(const pairopt_t *opt, int *first, int *second);

// Finish callback: report_exit_code, then for -35 the sense of the array's
// refusal when the manager kept one.
void report_exit_code_sense(const char *prog, int result, int *state);

// The program's main: both records zeroed, then the common console main;
// the windowed build's main with the windowed driver.
int klivppcmd_main(int argc, char **argv);
int klivppcmd_main_gui(int argc, char **argv);
