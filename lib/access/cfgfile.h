// The configuration file klivm.conf: the two-pass section dispatcher and the
// line parsers of every section. What they build is the configuration
// database (klivmcfg.h); the reader that opens the file and checks the result
// against the arrays calls klivmcfgetent.
#pragma once
#include "access/hooks.h"
#include <cstdio>

// Status word of a pass: 0 nothing wrong, 2 a bad line, 3 out of memory,
// 1 or an error number when the file could not be read or rewound.
enum { CFG_ST_OK = 0, CFG_ST_IO = 1, CFG_ST_BADLINE = 2, CFG_ST_NOMEM = 3 };

// Runs both passes over an open file; builds the configuration database and
// allocates the unit table. The status word is the result.
void klivmcfgetent(FILE *fp, int *status);
// Non-zero when the word is one of the fifteen section words.
int cfg_is_reserved(const char *word);
// "PLAIN" 0, "CIPHER" 1; anything else logs and gives -1.
int checkencmode(const char *word);

// Encryption settings refused by their sections in the last read (each read
// starts with none); the reader reports them.
int cfg_enc_cipher_invalid();
int cfg_enc_srvauth_invalid();
// Puts the one-line limits of KLIVM_MON and the encryption sections back to
// their start and forgets the KLIVM_INSTID number (each read starts its own
// one-line limits anyway).
void cfgfile_reset_counters();

// The configuration number rule: a leading "0", "+0" or "-0" before a digit is
// decimal, else "0x"/"0X" is hexadecimal, else decimal. *end == s when the
// text holds no number. A value beyond int range stops at INT_MAX or INT_MIN.
long cfg_number(const char *s, const char **end);

// ---- Sources ----------------------------------------------------------------------------
// (The sources of the drive-name conversion and of the Fibre table number are
// test seams: access/hooks.h.)
