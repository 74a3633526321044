// Scrambling of secret request fields (user names, passwords, CHAP secrets):
// each byte becomes (key XOR byte) with bit 7 set, so a scrambled field holds
// no zero byte; only 7-bit text survives the round trip. Keys are drawn from
// the clock per request and never stored.
#pragma once
#include <cstddef>
#include <cstdint>

// Two key bytes in 1..127 or 129..255.
void scramble_keys_from_clock(int *first, int *second);
// The same derivation from a given clock reading: 'filetime' in 100 ns units
// since 1601-01-01 UTC, 'now_sec'/'now_usec' the time of day since 1970.
void scramble_keys_at(uint64_t filetime, uint32_t now_sec, uint32_t now_usec, int *first, int *second);
int scramble_field(uint8_t *dst, const uint8_t *src, size_t n, int key);
int unscramble_field(uint8_t *dst, const uint8_t *src, size_t n, int key);
