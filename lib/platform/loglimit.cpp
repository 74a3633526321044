// Holds back repeats of one log line per source and minute.
#include "platform/loglimit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/klivdg.h"

namespace {

// The minute that began at start has ended (a clock set back ends it too).
bool ended(int64_t now, int64_t start) { return now - start >= LOGLIMIT_PERIOD_MS || now < start; }

std::atomic<int64_t (*)()> g_clock{nullptr};

int64_t now_ms() {
    if (auto f = g_clock.load()) return f();
    return clk_mono_ms();
}

}  // namespace

void loglimit_set_clock(int64_t (*now_ms)()) { g_clock.store(now_ms); }

void LogLimit::write_held(Slot &s) {
    if (s.held > 0) {
        log_printf("%s: %d more from %s held back in the last minute\n", what_, s.held, s.text);
        pending_--;
    }
    s.held = 0;
}

void LogLimit::flush_locked(int64_t now, bool all) {
    if (pending_ == 0) return;
    for (Slot &s : slots_)
        if (s.used && s.held > 0 && (all || ended(now, s.start))) write_held(s);
}

void LogLimit::flush(bool all) {
    // Most flushes find nothing held: they take neither the lock nor the time.
    if (pending_.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lk(mu_);
    flush_locked(now_ms(), all);
}

bool LogLimit::admit(const void *key, size_t len, const char *text) {
    if (len > LOGLIMIT_KEY) len = LOGLIMIT_KEY;
    std::lock_guard<std::mutex> lk(mu_);
    int64_t now = now_ms();
    flush_locked(now, false);
    Slot *hit = nullptr, *freed = nullptr;
    for (int i = 0; i < LOGLIMIT_SLOTS; i++) {
        Slot &s = slots_[i];
        if (s.used && s.len == len && memcmp(s.key, key, len) == 0) {
            hit = &s;
            break;
        }
        // A source whose minute ended (its count written) may be replaced.
        if (!freed && (!s.used || (ended(now, s.start) && s.held == 0))) freed = &s;
    }
    if (!hit) {
        if (freed) {
            hit = freed;
            hit->used = true;
            memcpy(hit->key, key, len);
            hit->len = len;
            snprintf(hit->text, sizeof hit->text, "%s", text ? text : "");
            hit->start = now;
            hit->held = 0;
            hit->taken = 1;
            return true;
        }
        hit = &slots_[LOGLIMIT_SLOTS];
        if (!hit->used) {
            hit->used = true;
            snprintf(hit->text, sizeof hit->text, "other sources");
            hit->start = now;
            hit->held = 0;
            hit->taken = 1;
            return true;
        }
    }
    if (ended(now, hit->start)) {
        hit->start = now;   // its count was written by the flush above
        hit->taken = 1;
        return true;
    }
    if (hit->taken < quota_) {
        hit->taken++;
        return true;
    }
    if (hit->held++ == 0) pending_++;
    return false;
}
