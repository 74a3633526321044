// What arrcfg's -p rows and handlers share.
#include "config/params/params_row.h"

#include <cstring>

namespace cfgp {

// Records the outcome of a -p group in the request: accept() and unaccept() switch the same two
// marks, store() writes a number by offset and width, and the text helpers copy and look up words.
void pctx_t::accept() const {
    if (!e.no_target) r.run_flags |= CFG_RF_TARGET;
    if (e.bit.mask) cfg_set(r, e.bit);
}

// Clears the marks outright, even if an earlier parameter had set them.
void pctx_t::unaccept() const {
    if (!e.no_target) r.run_flags &= ~CFG_RF_TARGET;
    if (e.bit.mask) cfg_clear(r, e.bit);
}

void store(ppcfgreq_t &r, field_t f, int64_t v) {
    uint8_t *p = reinterpret_cast<uint8_t *>(&r) + f.off;
    switch (f.size) {
    case 1: { uint8_t x = (uint8_t)v; memcpy(p, &x, 1); break; }
    case 2: { uint16_t x = (uint16_t)v; memcpy(p, &x, 2); break; }
    case 4: { uint32_t x = (uint32_t)v; memcpy(p, &x, 4); break; }
    case 8: memcpy(p, &v, 8); break;
    default: break;
    }
}

void copy_text(char *dest, size_t size, const char *src) {
    // Size 65 copies at most 64 bytes, leaving room for the terminator; size must not be 0.
    size_t n = strnlen(src, size - 1);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

const choice_t *match(const choice_t *list, size_t n, const char *text) {
    for (size_t i = 0; i < n; i++) {
        const choice_t &c = list[i];
        if (c.first ? text[0] == c.word[0] : is(text, c.word)) return &c;
    }
    return nullptr;
}

}  // namespace cfgp
