// The process error record: failing sites record, callers higher up report.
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

// kind 0: (call name), 1/2/3: (printf format, args); +4: sentence "Internal Error".
uint32_t err_set(int kind, const char *file, int line, ...);
void err_report();
void err_clear();               // clear the record without reporting
void err_report_clear();        // report, then clear
err_block_t *err_block();       // the record itself, for tests and inspection
void err_reset_banner();        // allow the SYSTEM ERROR banner again

#define ERR_SET(kind, ...) err_set((kind), __FILE__, __LINE__, __VA_ARGS__)
