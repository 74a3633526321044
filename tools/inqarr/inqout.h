// What the disk inquiry tool prints about a device: the default report, the
// -CLI table forms, the "INQARR:" device line, the pair lookups through
// vpshow, the results of the layout operations and the command-device section
// image of -sort -CM.
#pragma once
#include <cstdint>

#include "inqcodec.h"

// Display flags (the -f letters and -pin).
enum : int {
    DF_HEX = 0x1,          // x: LDEV numbers in hexadecimal
    DF_VOLGUID = 0x2,      // v: volumes by their Volume{...} names
    DF_HARD = 0x4,         // p: mark H.A.R.D volumes
    DF_GUARD = 0x8,        // l: mark LDEV-guarded volumes
    DF_WIDE_MU = 0x10,     // w: every MU state
    DF_CYL = 0x20,         // c: bitmap pages with cylinder size
    DF_REMOTE_BMP = 0x40,  // h: bitmap pages of remote copy
    DF_NICK = 0x80,        // n: nickname column
    DF_PIN = 0x100,        // -pin: mark volumes with PIN tracks
    DF_REAL = 0x200,       // r: real-ID column
};
enum : int { FIND_NONE = 0, FIND_PAIR = 1, FIND_CHECK = 2, FIND_EXPORT = 3 };
enum : int { LAYOUT_NONE = 0, LAYOUT_SAVE = 1, LAYOUT_SAVE_EX = 2, LAYOUT_GET = 3, LAYOUT_GET_EX = 4,
             LAYOUT_RESTORE = 5, LAYOUT_RESTORE_EX = 6 };
enum : int { CLI_PLAIN = 0, CLI_WWN = 1, CLI_PWWN = 2, CLI_NWWN = 3, CLI_BITMAP = 4 };

// One header per run: printed, and whether the wide formats are in use.
struct hdr_state_t {
    bool printed = false;
    bool wide = false;
};

// The bitmap page totals of one array (-sort -CLIB).
struct bmp_totals_t {
    int32_t local = 0, remote = 0, remote_cyl = 0;
};

void print_plain_lines(const char *name, inqdev_t *r, int find_mode, int disp_flags);
void print_cli_line(const char *name, inqdev_t *r, int find_mode, int disp_flags, hdr_state_t &h, bool decoded);
void print_wwn_line(const char *name, inqdev_t *r, int find_mode, int disp_flags, hdr_state_t &h, bool decoded,
                    int cli_form);
void print_bitmap_line(const char *name, inqdev_t *r, int find_mode, int disp_flags, hdr_state_t &h, bool decoded,
                       bmp_totals_t &totals);
void print_inqarr_line(const char *name, inqdev_t *r);
// The -findc table of a device: one line per MU in use that vpshow finds as
// a pair.
void find_pair_lines(const char *name, inqdev_t *r, bool quiet, bool &hdr_printed, bool &wide);
// "0 1 " of the MU numbers in use (KLIVC_LREP: local copy, else remote copy).
const char *mu_list_text(const inqdev_t *r);
// One layout operation on the record's disk and its result line.
void layout_action(int mode, const char *name, inqdev_t *r, int &error_flag);

// The command-device section image: heading, one array's line, a device
// path, the line end.
void print_cmddev_heading();
void print_cmddev_unit(int index, int serial);
void print_cmddev_path(const char *devname);
void print_cmddev_end();

// The vpshow the lookups run: $KLIVM_ROOT/KLIVM/etc/vpshow.
const char *vpshow_path();
// True once a lookup could not start vpshow (its report, "system(): ..." or
// "popen(): ...", went to standard error): the run then ends with 1.
bool lookup_failed();
