// Strict Base64 decoding.
#include "platform/base64.h"

#include <cstring>

namespace {

// Decodes text four characters at a time: each character becomes a 6-bit value, and four values
// form a 24-bit word that yields three bytes, less one for each '='. Every group is checked in
// full before its bytes are stored, so a failure can leave the bytes of earlier groups in the
// output.
int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int base64_decode_strict(const char *text, uint8_t *out, size_t size) {
    if (!text) return -1;
    const size_t len = strlen(text);
    if (len % 4 != 0) return -1;
    size_t n = 0;
    for (size_t i = 0; i < len; i += 4) {
        const bool last = i + 4 == len;
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; k++) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only at the end of the last quantum, and only after
                // two characters at least.
                if (!last || k < 2) return -1;
                pad++;
                v[k] = 0;
            } else {
                if (pad) return -1;
                v[k] = value_of(c);
                if (v[k] < 0) return -1;
            }
        }
        // Bits beyond the encoded bytes must be zero.
        if (pad == 2 && (v[1] & 0x0F)) return -1;
        if (pad == 1 && (v[2] & 0x03)) return -1;
        const size_t bytes = size_t(3 - pad);
        // Tested before the group is stored, so out is never overrun.
        if (n + bytes > size) return -1;
        const uint32_t q = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        for (size_t k = 0; k < bytes; k++) out[n++] = uint8_t(q >> (16 - 8 * k));
    }
    return int(n);
}
