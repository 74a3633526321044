/*
 * Runs the big- and little-endian readers, the writers and the byte swaps against a fixed
 * ascending byte pattern and its reverse.
 */
#include "platform/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>

// One buffer pattern read back at every width in both orders: a swapped byte
// or a wrong shift in any accessor shows as a mismatch.
TEST(ByteOrder, GetPutEveryWidth) {
  const uint8_t pat[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_EQ(bo::get_be16(pat), 0x0123u);
  EXPECT_EQ(bo::get_be32(pat), 0x01234567u);
  EXPECT_EQ(bo::get_be48(pat), 0x0123456789abull);
  EXPECT_EQ(bo::get_be64(pat), 0x0123456789abcdefull);
  EXPECT_EQ(bo::get_le16(pat), 0x2301u);
  EXPECT_EQ(bo::get_le32(pat), 0x67452301u);
  EXPECT_EQ(bo::get_le48(pat), 0xab8967452301ull);
  EXPECT_EQ(bo::get_le64(pat), 0xefcdab8967452301ull);

  uint8_t b[8];
  // The 16- and 32-bit writers take a narrower value, so lambdas wrap them to fit the one function
  // pointer type.
  struct { void (*put)(uint8_t *, uint64_t); int n; uint64_t v; } cases[] = {
      {[](uint8_t *p, uint64_t v) { bo::put_be16(p, uint32_t(v)); }, 2, 0x0123},
      {[](uint8_t *p, uint64_t v) { bo::put_be32(p, uint32_t(v)); }, 4, 0x01234567},
      {bo::put_be48, 6, 0x0123456789ab},
      {bo::put_be64, 8, 0x0123456789abcdef},
  };
  for (auto &c : cases) {
    // Each case's bytes begin with those of the case before, so bytes left over could hide a
    // writer that skips some.
    std::memset(b, 0, sizeof b);
    c.put(b, c.v);
    EXPECT_EQ(std::memcmp(b, pat, c.n), 0) << c.n;
  }
  const uint8_t rev[8] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
  bo::put_le64(b, 0x0123456789abcdefull);
  EXPECT_EQ(std::memcmp(b, rev, 8), 0);
  // Each narrower value is the low end of the 64-bit one, so its bytes are a prefix of rev: 0xcdef
  // gives ef cd.
  bo::put_le48(b, 0x456789abcdefull);
  EXPECT_EQ(std::memcmp(b, rev, 6), 0);
  bo::put_le32(b, 0x89abcdef);
  EXPECT_EQ(std::memcmp(b, rev, 4), 0);
  bo::put_le16(b, 0xcdef);
  EXPECT_EQ(std::memcmp(b, rev, 2), 0);
  EXPECT_EQ(bo::swap16(0x1234), 0x3412);
  EXPECT_EQ(bo::swap32(0x12345678u), 0x78563412u);
}
