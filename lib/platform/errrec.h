// The process error record: failing sites record, callers higher up report.
//
// err_set(kind, module, line, ...) records; the module is the recording
// module's name ("sklivfl", "sklivmp", "klivdg", ...). err_report prints what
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

// kind 0: (call name, printf format, args); 1/2/3: (printf format, args);
// +4: the format is not read, the sentence is "Internal Error".
// Returns the new flags word. errno is left as it was.
uint32_t err_set(int kind, const char *module, int line, ...);
void err_report();
void err_clear();               // clear the record without reporting
void err_report_clear();        // report, then clear
err_block_t *err_block();       // the record itself, for tests and inspection
void err_reset_banner();        // allow the SYSTEM ERROR banner again

