// The configuration engine's process-wide state: the run's request record,
// the first error of the line, the operative-option flag, the warning and
// login marks, and the engine's message output with its number-text checks.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

// The request record of the run (one per process), cleared and preset by the
// start callback at the start of every command line.
ppcfgreq_t &cfg_req();

// The line's state, kept by this module (each reader goes through its
// accessor):
// - the first error of the line's option groups (0 none); the execute phase
//   returns it before anything else;
int32_t cfg_parse_rc();
// - whether an option group other than help, -x, -I... and -nomsg was given;
//   without one the execute phase does nothing;
int32_t cfg_cmd_given();
void cfg_set_cmd_given();
// - the execute phase's modify-mode warning: on at process start, off after
//   -nowarning;
int32_t warn_banner_on();
void cfg_set_warn_banner(int32_t on);
// - whether a login option that logs in (-login, -logins, -logint, -loginp)
//   was given.
int32_t login_option_seen();
void cfg_set_login_option_seen(int32_t seen);
// The start of a command line: no error, no operative option.
void cfg_line_start();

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
