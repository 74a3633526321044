// A block that crosses a process boundary (a command block, a reply, a part
// of a local or peer message), as a record holds it. Its bytes are private:
// the block goes whole to its codec, which reads and writes it by named
// fields (a block converts to a byte pointer for that, and for a copy of the
// whole), but it cannot be indexed, offset or dereferenced, so that
// `blk[19]`, `blk + 19`, `19 + blk`, `*blk` and `auto &r = blk; r[19]` do
// not compile. A codec reaches the bytes by wire_bytes(); the source check
// (cmake/srccheck.cpp) refuses wire_bytes outside the codec files of
// cmake/codecs.list, and a literal position on any byte pointer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"

template <size_t N>
class wire_block {
public:
    operator uint8_t *() { return b_; }
    operator const uint8_t *() const { return b_; }

    // No byte position outside the codec: these do not compile.
    template <class I>
    void operator[](I) const = delete;
    template <class I>
    friend void operator+(const wire_block &, I) = delete;
    template <class I>
    friend void operator+(I, const wire_block &) = delete;
    template <class I>
    friend void operator-(const wire_block &, I) = delete;
    void operator*() const = delete;

    // The bytes, for the block's codec (and the tests).
    friend uint8_t *wire_bytes(wire_block &w) { return w.b_; }
    friend const uint8_t *wire_bytes(const wire_block &w) { return w.b_; }

private:
    uint8_t b_[N];
};

// A list of 16-bit numbers kept as the blocks carry it (big-endian pairs),
// read and written by its numbers: list[i] is number i, set(i, v) writes it.
// It converts to a byte pointer for a codec's copy of the pairs.
template <size_t N>
class be16_list {
public:
    static constexpr size_t count = N;
    uint16_t operator[](size_t i) const { return bo::get_be16(b_ + 2 * i); }
    void set(size_t i, uint16_t v) { bo::put_be16(b_ + 2 * i, v); }
    operator uint8_t *() { return b_; }
    operator const uint8_t *() const { return b_; }

private:
    uint8_t b_[2 * N];
};
