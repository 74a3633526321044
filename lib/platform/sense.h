// Fixed-format sense data (response code 0x70 current, 0x71 deferred), the
// form the arrays return with CHECK CONDITION:
//
//   0      response code (bit 7: information valid)
//   2      flags and sense key (key in the low four bits)
//   3..6   information
//   7      additional sense length
//   8..11  command-specific information: the array's sense bytes (two words)
//   12, 13 additional sense code and qualifier
//   20..23 the array's sense bytes of the newer form (two words)
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"
#include "platform/wireblock.h"

enum : uint8_t { SENSE_FIXED_CURRENT = 0x70, SENSE_FIXED_DEFERRED = 0x71 };
enum : uint8_t {
    SKEY_NO_SENSE = 0, SKEY_NOT_READY = 2, SKEY_MEDIUM_ERROR = 3, SKEY_HARDWARE_ERROR = 4,
    SKEY_ILLEGAL_REQUEST = 5, SKEY_UNIT_ATTENTION = 6, SKEY_ABORTED_COMMAND = 11, SKEY_MISCOMPARE = 14,
    SKEY_RESERVED_15 = 15,
};
enum : size_t { SENSE_FIXED_MIN = 18, SENSE_FIXED_SSB_END = 24 };

struct sense_fixed_t {
    uint8_t response;        // byte 0 without the valid bit
    bool info_valid;         // the valid bit of byte 0
    uint8_t key_byte;        // byte 2 as sent (flags and key)
    uint8_t key;             // sense key
    uint32_t info;
    uint8_t add_len;
    uint16_t csi1, csi2;     // command-specific information words (8..11)
    uint8_t asc, ascq;
    uint16_t ssb1, ssb2;     // the newer sense-byte words (20..23); 0 when len < 24
};

// Fixed-format sense data of a check condition that the host makes itself:
// current, the key, the additional length, the codes.
inline void sense_encode(uint8_t *s, size_t len, uint8_t key, uint8_t add_len, uint8_t asc, uint8_t ascq) {
    for (size_t i = 0; i < len; i++) s[i] = 0;
    s[0] = SENSE_FIXED_CURRENT;
    s[2] = key;
    s[7] = add_len;
    s[12] = asc;
    s[13] = ascq;
}

// Decodes the first len bytes (missing bytes read as 0; at most the fields
// that fit are filled). True when byte 0 is a fixed-format response code.
inline bool sense_decode(wire_cref blk, size_t len, sense_fixed_t *out) {
    const uint8_t *s = wire_bytes(blk);
    uint8_t b[SENSE_FIXED_SSB_END] = {};
    for (size_t i = 0; i < len && i < sizeof b; i++) b[i] = s[i];
    out->response = uint8_t(b[0] & 0x7F);
    out->info_valid = (b[0] & 0x80) != 0;
    out->key_byte = b[2];
    out->key = uint8_t(b[2] & 0x0F);
    out->info = bo::get_be32(b + 3);
    out->add_len = b[7];
    out->csi1 = bo::get_be16(b + 8);
    out->csi2 = bo::get_be16(b + 10);
    out->asc = b[12];
    out->ascq = b[13];
    out->ssb1 = bo::get_be16(b + 20);
    out->ssb2 = bo::get_be16(b + 22);
    return out->response == SENSE_FIXED_CURRENT || out->response == SENSE_FIXED_DEFERRED;
}
