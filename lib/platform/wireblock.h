// A block that crosses a process boundary (a command block, a reply, a part
// of a local or peer message), as a record holds it. Its bytes are private:
// the block goes whole to its codec, which reads and writes it by named
// fields. It converts to no pointer, and it cannot be indexed, offset,
// dereferenced or have its address taken, so that `blk[19]`, `blk + 19`,
// `19 + blk`, `*blk`, `const uint8_t *p = blk` and casts of `blk` or `&blk`
// do not compile. A codec's function takes the block as a wire_cref (read)
// or a wire_ref (written), which the block converts to and which hold no
// byte either. What every file may do with a block is the whole of it:
// copy it (by assignment, or load and store its first bytes from and to a
// buffer) and clear it.
//
// A codec reaches the bytes by wire_bytes(b) (of a block or of a reference
// to one), which compiles only in the text of a codec file: the files of
// cmake/codecs.list, a header with its .cpp of the same name (the configure
// step writes the list into the build tree, <klivm_codecs.h>). The check is
// the file the call is written in (__FILE__), so that an inline codec of a
// header compiles wherever the header is included, and a call anywhere else
// stops the build at that line with bytes_of_a_block_outside_its_codec().
// The folders of the tests, the fuzz targets and the benchmarks are built
// with KLIVM_WIRE_TESTS, which opens wire_bytes to them. What would step
// around the check elsewhere (a #line, __FILE__ made anew, the names of
// wire_detail and of the define, a cast of a block or of its address) the
// build's source check refuses (cmake/srccheck/wirekey.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <klivm_codecs.h>

#include "platform/byteorder.h"

template <size_t N>
class wire_block;
template <size_t N>
class be16_list;
class wire_ref;
class wire_cref;

namespace wire_detail {

// Whether `file`, as the compiler spells the path of a source (absolute, or
// relative to the build's folder), is `want` (a path from the top of the
// tree) or ends with it at a folder: the folders are compared from the
// last, "." is skipped and "x/.." folded.
consteval bool path_is(std::string_view file, std::string_view want) {
    size_t f = file.size(), w = want.size();
    int up = 0;
    while (w > 0) {
        size_t wb = want.rfind('/', w - 1);
        wb = wb == std::string_view::npos ? 0 : wb + 1;
        std::string_view wc = want.substr(wb, w - wb), fc;
        for (;;) {
            if (f == 0) return false;
            size_t fb = file.rfind('/', f - 1);
            fb = fb == std::string_view::npos ? 0 : fb + 1;
            fc = file.substr(fb, f - fb);
            f = fb == 0 ? 0 : fb - 1;
            if (fc.empty() || fc == ".") continue;
            if (fc == "..") {
                up++;
                continue;
            }
            if (up > 0) {
                up--;
                continue;
            }
            break;
        }
        if (fc != wc) return false;
        w = wb == 0 ? 0 : wb - 1;
    }
    return true;
}

// A file of the list, or this header (whose own text makes the tests' key).
consteval bool codec_file(std::string_view file) {
    for (std::string_view c : klivm_codec_files)
        if (path_is(file, c)) return true;
    return path_is(file, "lib/platform/wireblock.h");
}

// Declared only: reached in the check's constant evaluation, its name is
// the compiler's refusal.
void bytes_of_a_block_outside_its_codec();

// Made only where the call is written in a codec file.
class key {
public:
    consteval explicit key(const char *file) {
        if (!codec_file(file)) bytes_of_a_block_outside_its_codec();
    }
};

struct access {
    template <size_t N>
    static uint8_t *bytes(wire_block<N> &w, key) { return w.b_; }
    template <size_t N>
    static const uint8_t *bytes(const wire_block<N> &w, key) { return w.b_; }
    static uint8_t *bytes(wire_ref w, key);
    static const uint8_t *bytes(wire_cref w, key);
    template <size_t N>
    static uint8_t *bytes(be16_list<N> &l, key) { return l.b_; }
    template <size_t N>
    static const uint8_t *bytes(const be16_list<N> &l, key) { return l.b_; }
};

}  // namespace wire_detail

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
    void operator&() const = delete;

private:
    uint8_t b_[N];
    template <size_t M>
    friend class wire_block;
    friend struct wire_detail::access;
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

private:
    uint8_t *p_;
    friend struct wire_detail::access;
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

private:
    const uint8_t *p_;
    friend struct wire_detail::access;
};

inline uint8_t *wire_detail::access::bytes(wire_ref w, key) { return w.p_; }
inline const uint8_t *wire_detail::access::bytes(wire_cref w, key) { return w.p_; }

#ifdef KLIVM_WIRE_TESTS
namespace wire_detail {
// The tests' wire_bytes: its key is made here, in the text of this header.
template <class B>
auto test_bytes(B &&b) {
    return access::bytes(b, key(__FILE__));
}
}  // namespace wire_detail
#define wire_bytes(...) wire_detail::test_bytes(__VA_ARGS__)
#else
#define wire_bytes(...) wire_detail::access::bytes((__VA_ARGS__), wire_detail::key(__FILE__))
#endif

// A list of 16-bit numbers kept as the blocks carry it (big-endian pairs),
// read and written by its numbers: list[i] is number i, set(i, v) writes it.
// A codec copies the pairs through wire_bytes(), as a block's bytes.
template <size_t N>
class be16_list {
public:
    static constexpr size_t count = N;
    uint16_t operator[](size_t i) const { return bo::get_be16(b_ + 2 * i); }
    void set(size_t i, uint16_t v) { bo::put_be16(b_ + 2 * i, v); }

private:
    uint8_t b_[2 * N];
    friend struct wire_detail::access;
};
