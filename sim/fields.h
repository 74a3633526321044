// The text and number fields of the simulator's blocks, one helper per rule:
// a text padded with NULs or with blanks (cut at the field's size), a text
// read back up to its first NUL, a serial number as 12 EBCDIC digits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// A text into a field of n bytes, NUL-padded (no NUL when it fills it).
void put_nul_padded(uint8_t *p, size_t n, const std::string &s);
// A text into a field of n bytes, blank-padded.
void put_blank_padded(uint8_t *p, size_t n, const std::string &s);
// A field of n bytes back into a text: up to its first NUL.
std::string get_text(const uint8_t *p, size_t n);

// A number as 12 EBCDIC digits, and back (-1 for any other byte).
void put_ebcdic12(uint8_t *p, uint32_t v);
long long get_ebcdic12(const uint8_t *p);

}  // namespace sim
