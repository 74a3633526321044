// Byte order on byte pointers: big- and little-endian get/put of 16, 32, 48
// and 64 bits, and the bits of MSB-first bitmaps. Every block, datagram and
// message codec of the suite (and the simulator's encoders) reads and writes
// multi-byte fields and bitmaps through these.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bo {

inline uint16_t get_be16(const uint8_t *p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }
inline uint32_t get_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t get_be48(const uint8_t *p) { return uint64_t(get_be16(p)) << 32 | get_be32(p + 2); }
inline uint64_t get_be64(const uint8_t *p) { return uint64_t(get_be32(p)) << 32 | get_be32(p + 4); }

inline void put_be16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void put_be48(uint8_t *p, uint64_t v) { put_be16(p, uint32_t(v >> 32)); put_be32(p + 2, uint32_t(v)); }
inline void put_be64(uint8_t *p, uint64_t v) { put_be32(p, uint32_t(v >> 32)); put_be32(p + 4, uint32_t(v)); }

inline uint16_t get_le16(const uint8_t *p) { return uint16_t(uint16_t(p[1]) << 8 | p[0]); }
inline uint32_t get_le32(const uint8_t *p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint64_t get_le48(const uint8_t *p) { return uint64_t(get_le16(p + 4)) << 32 | get_le32(p); }
inline uint64_t get_le64(const uint8_t *p) { return uint64_t(get_le32(p + 4)) << 32 | get_le32(p); }

inline void put_le16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put_le32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void put_le48(uint8_t *p, uint64_t v) { put_le32(p, uint32_t(v)); put_le16(p + 4, uint32_t(v >> 32)); }
inline void put_le64(uint8_t *p, uint64_t v) { put_le32(p, uint32_t(v)); put_le32(p + 4, uint32_t(v >> 32)); }

// 16- and 32-bit values swapped in place (a peer of the other byte order).
inline uint16_t swap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
inline uint32_t swap32(uint32_t v) {
  return (v << 24) | ((v << 8) & 0x00ff0000u) | ((v >> 8) & 0x0000ff00u) | (v >> 24);
}

// Bitmaps of the arrays' blocks and records (resource groups, options, IDs,
// LDEVs): item n is bit 0x80 >> n % 8 of byte n / 8, the first item in the
// high bit. The caller keeps n inside the map.
inline bool bit_msb(const uint8_t *map, size_t n) { return (map[n / 8] & (0x80u >> (n % 8))) != 0; }
inline void set_bit_msb(uint8_t *map, size_t n) { map[n / 8] |= uint8_t(0x80u >> (n % 8)); }
inline void clear_bit_msb(uint8_t *map, size_t n) { map[n / 8] &= uint8_t(~(0x80u >> (n % 8))); }

}  // namespace bo
