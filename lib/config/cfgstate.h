// The configuration engine's process-wide state: the run's request record,
// the first error of the line, the operative-option flag, the warning and
// login marks, and the engine's message output with its number-text checks.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

// The request record of the run (one per process), cleared and preset by the
// start callback at the start of every command line.
extern ppcfgreq_t cfg_req;

// The first error of the line's option groups (0 none); the execute phase
// returns it before anything else.
extern int32_t cfg_parse_rc;
// An option group other than help, -x, -I... and -nomsg was given; without
// one the execute phase does nothing.
extern int32_t cfg_cmd_given;
// The execute phase's modify-mode warning; -nowarning clears it.
extern int32_t warn_banner_on;
// A login option that logs in (-login, -logins, -logint, -loginp) was given.
extern int32_t login_option_seen;

// Engine messages go to standard error, each only while messages are on
// (-nomsg turns them off for the process).
void cfg_say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Keeps rc as the line's result unless an earlier group failed.
void cfg_keep(int rc);
// cfg_say, then cfg_keep.
void cfg_fail(int rc, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// 1 when text is "0x" and one or more hexadecimal digits, at most 2 * n of
// them when n > 0; else 0.
int check_hex_text(const char *text, int n);
// 1 when every character of text is a decimal digit (an empty text passes).
int check_dec_text(const char *text);
