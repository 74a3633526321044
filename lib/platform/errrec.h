// The process error record: failing sites record, callers higher up report.
//
// One entry point per kind records (err_set_sys, err_set_os, err_set_gen,
// err_set_internal); the module is the recording module's name ("sklivfl",
// "sklivmp", "klivdg", ...). Each takes a printf format that the compiler
// checks against its arguments. err_report prints what
// is recorded to the log stream; every caller then clears the record
// (err_report_clear does both). Sentence, module name and call name are cut to
// fit their fields (299, 255 and 99 characters).
//
// Call-name markers of kind 0: '#' and '@' take errno like an unmarked name
// (this platform has one error number for all calls); '#' prints a "LastErr"
// line, '@' the "WSAerr" line of socket errors, others an "Errorno" line. All
// three carry the C library's text for the number, the socket line too, since
// socket errors here are plain errno values with their own text.
#pragma once
#include "platform/hooks.h"
#include <cstdarg>
#include <cstdint>

struct err_rec_t {
    int64_t time;
    char srcfile[256];
    int32_t line;
    char text[300];
};

struct err_block_t {
    uint32_t flags;      // ERR_F_* bits
    err_rec_t generic;
    err_rec_t oslayer;
    char callname[100];  // with its leading '#' or '@' marker
    int32_t code;
};

enum : uint32_t { ERR_F_GENERIC = 1, ERR_F_OSLAYER = 2, ERR_F_SYSCALL = 4 };
enum : int { ERR_SYSCALL = 0, ERR_OSLAYER = 1, ERR_GENERIC = 2, ERR_INTERNAL = 4 };

// Each returns the new flags word and leaves errno as it was. A NULL format
// records an empty sentence.
//
// A failed system call: its name (with its marker) and errno at entry.
uint32_t err_set_sys(const char *module, int line, const char *call, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// An operating-system layer failure (kind 1).
uint32_t err_set_os(const char *module, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A generic failure (kind 2).
uint32_t err_set_gen(const char *module, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Kind 0, 1 or 2 with the sentence "Internal Error"; kind 0 records the call
// name and errno like err_set_sys.
uint32_t err_set_internal(int kind, const char *module, int line, const char *call = nullptr);
// The common form: kind 0..3 (+4 internal), call name read for kind 0.
uint32_t err_vset(int kind, const char *module, int line, const char *call, const char *fmt, va_list ap)
    __attribute__((format(printf, 5, 0)));

// The record is process-wide and safe under concurrent callers: each call
// works on it whole under a lock, and a report prints a copy taken at once.
void err_report();
void err_clear();               // clear the record without reporting
void err_report_clear();        // report, then clear
err_block_t *err_block();
       // the record itself, for tests and inspection (single thread)
void err_reset_banner();        // allow the SYSTEM ERROR banner again

