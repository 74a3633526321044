// Command-line utilities: option-value parsers, the 12-digit EBCDIC number
// codec of array request fields, the MU number text, the hidden password
// prompt, the parent of the manager's log directory and the keyword filter of
// the configuration engine's output lines.
#pragma once
#include "platform/hooks.h"
#include <cstdint>

// Numbers. A leading 'h' followed by more text is skipped ("h1" is 1).
int parse_int(const char *text, int base);            // -1 when anything is left over
unsigned parse_uint(const char *text, int base);      // (unsigned)-1 likewise
int64_t parse_int64(const char *text, int base);      // base 0, 10 or 16; -1 on error
int64_t parse_int64_checked(const char *text, int base);
int parse_int_to_dash(const char *text, int base);    // the number before the first '-'
// The number rule of option values: after an optional 'h' and sign, a text
// that starts with 0 and a digit is decimal; any other is read in automatic
// base, so "0x" means hexadecimal and a leading 0 never means octal.
int num_base(const char *text);                       // 10 or 0
int parse_num(const char *text);                      // -1 when anything is left over
bool parse_num_ok(const char *text, int *out);        // false when the text is no number
// Capacity with an optional K/M/G/T unit; scale = caller's units per kilobyte.
// Always returns 0; stores the value, or -1 for a bad text.
int parse_capacity(const char *text, int64_t *out, int scale);

// 12-digit EBCDIC decimal numbers (digits 0xF0..0xF9).
constexpr int EBCDIC12_LEN = 12;
int ebcdic12_decode(const uint8_t *bytes);            // -1 for a non-digit byte
const uint8_t *ebcdic12_encode(int32_t number);       // static: 12 bytes and a NUL
int ebcdic12_encode_to(uint8_t *dest, int32_t number);  // returns 12

const char *mu_text(int mu);  // "0".."63", "-", "h1".."h3", "?"

// A prompt on standard output, flushed: what came before it goes out first,
// then the prompt in one write, behind PROMPT_MARK (platform/promptmark.h)
// once prompt_mark_on() was called.
void prompt_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// From now on every prompt of the process is marked (the process runs under
// a front end that reads its standard output).
void prompt_mark_on();

// Password prompt: 1 when exactly one word shorter than size was read.
// too_long (when given) tells whether the one word typed did not fit.
int get_password(const char *prompt, char *dest, int size, bool *too_long = nullptr);
// The windowed builds' form, for a process without a console: 0 at once,
// nothing printed or read, the destination left as it was.
int get_password_gui(const char *prompt, char *dest, int size);
// 1 = echo off, other = echo on; 1 on success, 0 when stdin is no console.
int con_echo(int off);

// The parent directory of the debug package's log directory (its source:
// set_mgr_logdir_source, platform/hooks.h).
const char *get_mgr_logroot();

// Keyword filter: 1 when the line passes. positive = 1 (include): passes
// when one of the words occurs in the line; 0 (exclude): passes when none does.
int qrytest_words(const char *const *words, int count, int positive, const char *line);
// The configuration engine's form, defined with its request record:
// qrytest(req, line) == qrytest_words(req->test_words, req->test_count,
// req->test_positive, line).
struct ppcfgreq_t;
int qrytest(const ppcfgreq_t *req, const char *line);

// Text comparisons: 1 when the texts differ, 0 when equal.
int text_differs(const char *a, const char *b);
int text_differs_n(const char *a, const char *b, int n);
