// Base64 text (RFC 4648: the standard alphabet, '=' padding, no blanks or
// line breaks) into bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes text into out (at most size bytes): the number of bytes, or -1
// when the text is not strict Base64 (a character outside the alphabet,
// padding that is missing, misplaced or leaves bits set, a length that is
// not a multiple of 4) or decodes to more than size bytes.
int base64_decode_strict(const char *text, uint8_t *out, size_t size);
