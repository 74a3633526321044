// A block that crosses a process boundary (a command block, a reply, a part
// of a local or peer message), as a record holds it. Its bytes are private:
// the block goes whole to its codec, which reads and writes it by named
// fields. It converts to no pointer and has no operator of its own, so that
// `blk[19]`, `blk + 19`, `19 + blk`, `*blk` and `const uint8_t *p = blk` do
// not compile; its address is refused too (`&blk`), which alone the language
// would give. A
// codec's function takes the block as a wire_cref (read) or a wire_ref
// (written), which the block converts to and which hold no byte either.
// What every file may do with a block is the whole of it: copy it (by
// assignment, or load and store its first bytes from and to a buffer) and
// clear it.
//
// A codec reaches the bytes by wire_bytes(b), of a block, of a reference to
// one or of a be16_list. The build keeps the name to the files of
// cmake/codecs.list (docs/architecture.md, "Checks"); the tests, the fuzz
// targets and the benchmarks use it freely to make and read blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byteorder.h"

class wire_ref;
class wire_cref;

template <size_t N>
class wire_block {
public:
    // The whole block: every byte zero; its first n bytes (at most the
    // block) from a buffer, or from another block; its first n bytes into a
    // buffer.
    void clear() { std::memset(b_, 0, N); }
    void load(const void *from, size_t n = N) { std::memcpy(b_, from, n < N ? n : N); }
    template <size_t M>
    void load(const wire_block<M> &from, size_t n) {
        std::memcpy(b_, from.b_, n < N && n < M ? n : (N < M ? N : M));
    }
    void store(void *to, size_t n = N) const { std::memcpy(to, b_, n < N ? n : N); }

    // The built-in address-of would hand out the bytes (`&blk`, then a cast);
    // indexing, offsetting and dereferencing need no deletion, since a class
    // that converts to nothing has none of them.
    void operator&() const = delete;

    friend uint8_t *wire_bytes(wire_block &b) { return b.b_; }
    friend const uint8_t *wire_bytes(const wire_block &b) { return b.b_; }

private:
    uint8_t b_[N];
    template <size_t M>
    friend class wire_block;
    friend class wire_ref;
    friend class wire_cref;
};

// A block handed to its codec to be written, or read: it holds where the
// block is and no byte of it. A codec's function takes one where a caller
// outside the codecs hands it a block; a buffer of the block's bytes that
// came from elsewhere is handed the same way.
class wire_ref {
public:
    wire_ref() : p_(nullptr) {}
    template <size_t N>
    wire_ref(wire_block<N> &b) : p_(b.b_) {}
    wire_ref(uint8_t *p) : p_(p) {}
    // Whether it refers to a block (a lookup that found none hands none).
    explicit operator bool() const { return p_ != nullptr; }

    friend uint8_t *wire_bytes(wire_ref r) { return r.p_; }

private:
    uint8_t *p_;
    friend class wire_cref;
};

class wire_cref {
public:
    wire_cref() : p_(nullptr) {}
    template <size_t N>
    wire_cref(const wire_block<N> &b) : p_(b.b_) {}
    wire_cref(wire_ref r) : p_(r.p_) {}
    wire_cref(const uint8_t *p) : p_(p) {}
    explicit operator bool() const { return p_ != nullptr; }

    friend const uint8_t *wire_bytes(wire_cref r) { return r.p_; }

private:
    const uint8_t *p_;
};

// A list of 16-bit numbers kept as the blocks carry it (big-endian pairs),
// read and written by its numbers: list[i] is number i, set(i, v) writes it.
// A codec copies the pairs through wire_bytes(), as a block's bytes.
template <size_t N>
class be16_list {
public:
    static constexpr size_t count = N;
    uint16_t operator[](size_t i) const { return bo::get_be16(b_ + 2 * i); }
    void set(size_t i, uint16_t v) { bo::put_be16(b_ + 2 * i, v); }

    friend uint8_t *wire_bytes(be16_list &l) { return l.b_; }
    friend const uint8_t *wire_bytes(const be16_list &l) { return l.b_; }

private:
    uint8_t b_[2 * N];
};
