// The leveled trace of arrcmd and its ring log: a file of 40960 fixed slots of
// 256 bytes that all runs on the host rewrite in a circle.
#pragma once
#include <cstddef>
#include <string>

struct clid_ctx_t;

// Trace levels.
enum {
    TL_PERF = 1,     // phase markers
    TL_DETAIL = 2,
    TL_INFO = 3,
    TL_IN = 4,       // routine entry
    TL_OUT = 5,      // routine exit
    TL_ERR = 6,      // message for the user
    TL_WARN = 7,     // warning for the user
    TL_SYS = 9,      // failure of a system service
    TL_DICREC = 10,  // dictionary version and section check
    TL_PRM = 11,     // input parameter data
    TL_EXIT = 12,    // exit codes
    TL_FLUSH = 255,  // end of run: write what is buffered
};

constexpr int RING_SLOT = 256;
constexpr int RING_SLOTS = 40960;
constexpr long RING_SIZE = static_cast<long>(RING_SLOT) * RING_SLOTS;  // 10,485,760
constexpr int RING_BUFFERED = 20;

void clix_trace(int level, const char *func, const char *src, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#define CLI_TRACE(level, ...) clix_trace((level), __func__, __FILE__, __LINE__, __VA_ARGS__)
// Without a function name (records of levels 10 to 12 carry none anyway).
#define CLI_TRACE_NF(level, ...) clix_trace((level), nullptr, __FILE__, __LINE__, __VA_ARGS__)

int clix_Logfile_Open(clid_ctx_t *ctx);
// Flags that travel with the level.
constexpr int LOGW_PLAIN_NAME = 0x100;
constexpr int LOGW_RECORD_ONLY = 0x200;
int clix_Logfile_Write(int level_flags, const char *msg, const char *func, int line);

int clix_version_number();
size_t clix_version_text(char *buf, size_t size);

// How long a writer waits for the header lock before it drops its records.
void clix_ring_set_lock_wait_ms(int ms);
// The ring log's path ("" before clix_Logfile_Open).
const std::string &clix_ring_path();
