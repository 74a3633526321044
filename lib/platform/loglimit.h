// Holds back repeats of one log line that outside senders can cause.
//
// The first line of each source in a minute is written (the first
// per_minute lines, for a limiter of several); later ones of that minute are
// only counted, and once the minute has ended the count is
// written as "<what>: <n> more from <source> held back in the last minute".
// Counts are written by the next use of the limiter after the minute (any
// source), or by flush. A limiter keeps LOGLIMIT_SLOTS sources; further
// sources share one more slot ("other sources"). Safe under concurrent
// callers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/hooks.h"

constexpr int LOGLIMIT_SLOTS = 32;
constexpr int LOGLIMIT_KEY = 32;
constexpr int LOGLIMIT_TEXT = 64;
constexpr int LOGLIMIT_WHAT = 64;   // the name of the line; a longer one is cut
constexpr int64_t LOGLIMIT_PERIOD_MS = 60000;

class LogLimit {
  public:
    // Built by the compiler: a limiter defined at namespace scope costs a
    // program's start nothing (no constructor run, no page written) until
    // its first use.
    explicit constexpr LogLimit(const char *what, int per_minute = 1) : quota_(per_minute > 0 ? per_minute : 1) {
        for (int i = 0; i < LOGLIMIT_WHAT - 1 && what[i]; i++) what_[i] = what[i];
    }
    // True when the line of this source is to be written now. key: up to
    // LOGLIMIT_KEY bytes that tell sources apart; text names the source in
    // the count line.
    bool admit(const void *key, size_t len, const char *text);
    // Writes the counts of minutes that have ended (all: every count held).
    void flush(bool all = false);
    // Its clock is a test seam: loglimit_set_clock (platform/hooks.h).

  private:
    struct Slot {
        bool used = false;
        uint8_t key[LOGLIMIT_KEY] = {};
        size_t len = 0;
        char text[LOGLIMIT_TEXT] = {};
        int64_t start = 0;   // when the minute of this source began
        int taken = 0;       // lines written in that minute
        int held = 0;
    };
    void write_held(Slot &s);
    void flush_locked(int64_t now, bool all);
    char what_[LOGLIMIT_WHAT] = {};
    int quota_ = 1;
    std::mutex mu_;
    Slot slots_[LOGLIMIT_SLOTS + 1];   // the last one: every other source
    std::atomic<int> pending_{0};      // slots with a count held (changed under mu_)
};
