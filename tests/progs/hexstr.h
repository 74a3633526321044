// Bytes as lower-case hex, two digits a byte, for the test programs' output
// and the tests' comparisons.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testhex {

inline std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

}  // namespace testhex
