// Field scrambling and its clock-drawn keys.
#include "requests/scramble.h"

#include <ctime>

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t EPOCH_1601_TO_1970 = 11644473600ull;

uint8_t fix_key(uint32_t k) {
    k &= 0xFF;
    if (k == 0 || k == 0x80) k += 1;
    return (uint8_t)k;
}

}  // namespace

void scramble_keys_at(uint64_t filetime, uint32_t now_sec, uint32_t now_usec, int *first, int *second) {
    // A stopwatch stamp of the 1601-based time, then the ticks the stopwatch
    // counts from it to the time of day; every step in unsigned arithmetic.
    const uint64_t usec = filetime / 10;
    const uint32_t st_sec = (uint32_t)(usec / 1000000u);
    const uint32_t st_usec = (uint32_t)(usec % 1000000u);
    uint32_t dsec = now_sec - st_sec;
    uint32_t dms = now_usec / 1000u;
    uint32_t sms = st_usec / 1000u;
    if (dms < sms) {
        dsec -= 1;
        dms += 1000;
    }
    const uint32_t ticks = dsec * 100u + (dms - sms) / 10u;
    const int32_t c = (int32_t)ticks;      // modular conversion
    const int32_t q = c / 256, r = c % 256;
    *second = fix_key((uint32_t)(r + q));
    *first = fix_key((uint32_t)(q - r));
}

void scramble_keys_from_clock(int *first, int *second) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t ft = ((uint64_t)ts.tv_sec + EPOCH_1601_TO_1970) * 10000000ull + (uint64_t)ts.tv_nsec / 100u;
    scramble_keys_at(ft, (uint32_t)ts.tv_sec, (uint32_t)(ts.tv_nsec / 1000), first, second);
}

int scramble_field(uint8_t *dst, const uint8_t *src, size_t n, int key) {
    for (size_t i = 0; i < n; i++) dst[i] = (uint8_t)(((uint8_t)key ^ src[i]) | 0x80);
    return 0;
}

int unscramble_field(uint8_t *dst, const uint8_t *src, size_t n, int key) {
    for (size_t i = 0; i < n; i++) dst[i] = (uint8_t)(((uint8_t)key ^ src[i]) & 0x7F);
    return 0;
}
