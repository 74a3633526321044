// Log and trace output: the one place where log and trace text is formatted
// and routed, plus the process identity and time services of the line prefix.
//
// Each stream has four sinks, tried in order: the primary hook, the file the
// debug package opened, the default hook, standard error. A pending
// command-log header (header line and "CMDLINE : " line) is written once in
// front of the first text of each route.
//
// The output state is process-wide, as the rest of the system expects, and
// safe under concurrent callers: one lock serialises the writers, hooks run
// under it (a hook may log again, not wait on another thread that logs). The
// debug package and the command log set it through the small functions at
// the end of this header.
#pragma once
#include "platform/hooks.h"
#include "platform/procinfo.h"
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

struct bfile_t;  // buffered file record, see bfile.h


// Trace control record. 72 bytes, crosses processes inside the debug control
// message, so its layout is pinned.
struct trace_ctl_t {
    uint32_t flags;        // TRC_* bits
    uint8_t level;         // 0..15
    uint8_t catmask[64];   // category c enabled: bit (c % 8) of byte (c / 8)
    uint8_t reserved[3];
};
static_assert(sizeof(trace_ctl_t) == 72, "trace_ctl_t is a wire record");
static_assert(offsetof(trace_ctl_t, flags) == 0);
static_assert(offsetof(trace_ctl_t, level) == 4);
static_assert(offsetof(trace_ctl_t, catmask) == 5);
static_assert(offsetof(trace_ctl_t, reserved) == 69);

enum : uint32_t {
    TRC_MANAGER = 1,   // set up by the manager's debug package start
    TRC_ON = 2,        // tracing on (tested by call sites)
    TRC_BYPASS = 4,    // trace lines bypass the trace file
    TRC_BUFFERED = 8,  // the trace file is buffered
};

constexpr unsigned TRC_END = 511;        // ends a category list
constexpr unsigned TRC_CAT_COMMON = 510;
constexpr int LOG_PREFIX_LEN = 25;
constexpr int LOG_LINE_MAX = 2048;       // one formatted line, prefix included
constexpr int LOG_COMPOSE_MAX = 2976;    // header + command line + one line
constexpr int DG_HEADER_MAX = 120;       // pending header line, NUL included
constexpr int DG_CMDLINE_MAX = 800;      // "CMDLINE : " line, NUL included
constexpr int DG_PATH_MAX = 256;

// Category helpers for a trace control record (categories 0..510).
bool trace_cat_enabled(const trace_ctl_t *ctl, unsigned cat);
void trace_cat_set(trace_ctl_t *ctl, unsigned cat, bool on);
void trace_cat_set_all(trace_ctl_t *ctl, bool on);

// The one formatter of log, trace and event-log texts: printf's formats,
// with every control character that a text or character argument brings
// written as \xHH (a newline as \x0a), save for the newlines that end the
// whole text. So no text from outside (configuration, peers, requests,
// environment, command lines) starts a line of its own. Writes at most size
// bytes, the NUL included; returns the length the whole text needed (size or
// more when it was cut), -1 for a conversion it does not know.
int log_vformat(char *out, int size, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));
int log_format(char *out, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Log stream. A formatted line longer than LOG_LINE_MAX - 1 characters is cut
// (ending in a newline when it was cut).
int log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_vprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
int log_printf_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_vprintf_raw(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
int log_write(const char *text);
// The manager's start banner (version block, host, process, user, time), to
// the log without prefix.
void print_start_banner();
int log_flush();

// Trace stream. dg_trace(level, cat, ..., TRC_END, then by level:
//   < 100 or >= 200: format and arguments (200 and above: without prefix);
//   100..199: title, data pointer, byte count (a dump)).
// Call sites test dg_tracing() first; dg_trace itself filters by level and
// categories only.
void dg_trace(unsigned level, ...);
int trace_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int trace_vprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
int trace_printf_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int trace_vprintf_raw(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
int trace_write(const char *text);
int trace_apply_buffering();
int trace_flush(int defer);

int log_discard(const char *text);

// User-facing error texts: 1 at process start, 0 after -nomsg. While it is
// not 0, msg_eprintf prints the text on standard error (the request
// libraries log their texts besides).
int &msg_echo();
int msg_eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Dump: target 1 = log stream, 0 = trace stream
int dg_hexdump(int target, const char *title, const void *data, int count);


// ---- Output state, set by the debug package and the command log ----

// The active trace control; true when call sites should trace.
trace_ctl_t *dg_trace_ctl();
inline bool dg_tracing() { return (__atomic_load_n(&dg_trace_ctl()->flags, __ATOMIC_RELAXED) & TRC_ON) != 0; }
void dg_set_trace_ctl(const trace_ctl_t *ctl);  // copies; NULL clears to all zero

// Log and trace file records (NULL when none). The records stay owned by the
// caller (the debug package opens and closes them).
bfile_t *dg_log_file();
void dg_set_log_file(bfile_t *f);
bfile_t *dg_trace_file();
void dg_set_trace_file(bfile_t *f);

// The path the trace writer opens when the trace record is not open yet.
// Returns -1 (and changes nothing) for NULL or a path of DG_PATH_MAX or more.
int dg_set_trace_path(const char *path);
const char *dg_trace_path();

// The pending command-log header lives in the debug context; its owner hands
// in its buffers and filler through dg_set_header_source (platform/hooks.h).
// Clears the six header-written marks (a new command line was recorded).
void dg_clear_header_marks();
// Resets the trace nesting count and the pending flush (debug package start).
void dg_reset_trace_nesting();
