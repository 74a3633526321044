// Small helpers of the scenario lines and replies of the group and LDEV
// features (feature_groups.cpp and its parts, feature_ldevs.cpp): numbers in a range,
// key=value options, "<gno>-<sgno>" group numbers, 48-bit values (the
// text fields and EBCDIC serial numbers are fields.h's).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fields.h"
#include "model.h"

namespace sim::lw {

inline bool num_in(const std::string &s, long long lo, long long hi, long long &v) {
    return num(s, v) && v >= lo && v <= hi;
}

inline bool fail(std::string &why, const std::string &text) {
    why = text;
    return false;
}

// "<gno>-<sgno>", each 0..255 (a sub-number may reach 0xFFFF).
inline bool group_no(const std::string &s, int &gno, int &sgno) {
    const size_t d = s.find('-');
    long long g, sg;
    if (d == std::string::npos || !num_in(s.substr(0, d), 0, 0xFFFF, g) || !num_in(s.substr(d + 1), 0, 0xFFFF, sg))
        return false;
    gno = int(g);
    sgno = int(sg);
    return true;
}

inline std::string group_text(int gno, int sgno) { return std::to_string(gno) + "-" + std::to_string(sgno); }

// A 48-bit value, high byte first.
inline void put48(uint8_t *p, uint64_t v) {
    for (int i = 5; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}
inline uint64_t get48(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 6; i++) v = (v << 8) | p[i];
    return v;
}

inline int pages_of(size_t n, size_t per) { return n == 0 ? 1 : int((n + per - 1) / per); }

}  // namespace sim::lw
