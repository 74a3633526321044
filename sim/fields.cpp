// The text and number fields of the simulator's blocks.
#include "fields.h"

#include <cstring>

namespace sim {

void put_nul_padded(uint8_t *p, size_t n, const std::string &s) {
    memset(p, 0, n);
    memcpy(p, s.data(), s.size() < n ? s.size() : n);
}

void put_blank_padded(uint8_t *p, size_t n, const std::string &s) {
    memset(p, ' ', n);
    memcpy(p, s.data(), s.size() < n ? s.size() : n);
}

std::string get_text(const uint8_t *p, size_t n) {
    // The bound n ends the scan when a text fills its field and leaves no NUL.
    size_t k = 0;
    while (k < n && p[k]) ++k;
    return std::string(reinterpret_cast<const char *>(p), k);
}

void put_ebcdic12(uint8_t *p, uint32_t v) {
    // Digits go in from the right, so 420123 becomes six 0xF0 bytes, then F4 F2 F0 F1 F2 F3.
    for (int i = 11; i >= 0; --i) {
        p[i] = uint8_t(0xF0 + v % 10);
        v /= 10;
    }
}

long long get_ebcdic12(const uint8_t *p) {
    // Twelve digits can exceed 32 bits, and no valid field yields -1.
    long long v = 0;
    for (int i = 0; i < 12; i++) {
        if (p[i] < 0xF0 || p[i] > 0xF9) return -1;
        v = v * 10 + (p[i] - 0xF0);
    }
    return v;
}

}  // namespace sim
