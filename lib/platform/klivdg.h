// Log and trace output: the one place where log and trace text is formatted
// and routed, plus the process identity and time services of the line prefix.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <ctime>

struct bfile_t;  // buffered file record, see bfile.h

// An output hook takes one NUL-terminated text; non-zero means it took it.
typedef int (*log_hook_t)(const char *text);

// Trace control record. 72 bytes, crosses processes inside the debug control
// message, so its layout is pinned.
struct trace_ctl_t {
    uint32_t flags;        // TRC_* bits
    uint8_t level;         // 0..15
    uint8_t catmask[64];   // category c enabled: bit (c % 8) of byte (c / 8)
    uint8_t reserved[3];
};
static_assert(sizeof(trace_ctl_t) == 72, "trace_ctl_t is a wire record");

enum : uint32_t {
    TRC_MANAGER = 1,   // set up by the manager's debug package start
    TRC_ON = 2,        // tracing on (tested by call sites)
    TRC_BYPASS = 4,    // trace lines bypass the trace file
    TRC_BUFFERED = 8,  // the trace file is buffered
};

constexpr unsigned TRC_END = 511;        // ends a category list
constexpr unsigned TRC_CAT_COMMON = 510;
constexpr int LOG_PREFIX_LEN = 25;
constexpr int LOG_LINE_MAX = 2048;

// Log stream
int log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_printf_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_vprintf_raw(const char *fmt, va_list ap);
int log_write(const char *text);
int log_flush();

// Trace stream
void dg_trace(unsigned level, ...);
int trace_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int trace_vprintf(const char *fmt, va_list ap);
int trace_printf_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int trace_vprintf_raw(const char *fmt, va_list ap);
int trace_write(const char *text);
int trace_apply_buffering();
int trace_flush(int defer);

// Hooks
void dg_set_hooks(log_hook_t log_hook, log_hook_t trace_hook);
void dg_set_default_hooks(log_hook_t log_hook, log_hook_t trace_hook);
int log_discard(const char *text);

// Dump: target 1 = log stream, 0 = trace stream
int dg_hexdump(int target, const char *title, const void *data, int count);

// Identity and time
struct daytime_t {
    int usec, hour, min, sec;
};
const char *get_hostname();
const char *get_euserid();
int get_pid();
int64_t get_time();
const char *time_text(int64_t t);  // ctime form with trailing newline
const char *now_text();
const daytime_t *get_daytime();

// The active trace control; true when call sites should trace.
trace_ctl_t *dg_trace_ctl();
inline bool dg_tracing() { return (dg_trace_ctl()->flags & TRC_ON) != 0; }
