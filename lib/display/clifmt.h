// The two text forms of the display tables (ordinary and -CLI) and the
// names in which they show a volume's attribute, fence level and status.
#pragma once

#include "platform/pairstat.h"   // pair_status_name, the status word of a volume half

// 1 while lines are printed in the -CLI form.
// The -CLI form of the views (1), chosen by the display module's entry.
void dsp_set_cli_mode(int on);
int dsp_cli_mode();

// The format text itself outside the -CLI form; otherwise its -CLI form in a
// shared buffer that the next call of either function overwrites.
const char *cli_fmt(const char *text);
const char *cli_fmt_slash(const char *text);   // '/' becomes a blank too
char cli_chr(char ch);
// printf to standard output of a format rewritten by cli_fmt (or
// cli_fmt_slash): only punctuation changes, so the conversions are those of
// the caller's literal.
void cli_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void cli_printf_slash(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// "P-VOL", "S-VOL", "SMPL"; "-----" outside 0..2.
const char *vol_attr_name(int attr);
// Six characters, blank-padded ("NEVER " .. "ASYNC ", "------" outside 0..4); the asynchronous bit
// (bit 7 of the CTG flags) shows "ASYNC " whatever the fence level holds.
const char *fence_name(int fence, int ctg_flags);
