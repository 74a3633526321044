// The journal and pool blocks of the command-device protocol, read through
// named fields: the GETJNLGINFO reply (a journal group's state, its
// consistency group, its Q-marker, its size and its first journal volume)
// and the GETPOOLINFO reply of format 2 (a pool's state, use and sizes and
// its first pool volume); both carry the journal's or the pool's 16-bit
// limit. A GETPOOLINFO request names the reply format it wants in its block.
// Numbers travel big-endian.
#pragma once
#include <cstdint>

// The status byte of a journal the array did not report.
constexpr uint8_t JNL_NOT_REPORTED = 0xFF;

struct jnlinfo_t {
    uint8_t status;     // journal status (JNL_NOT_REPORTED: none)
    uint8_t ap;         // active paths
    uint8_t ctg;        // its consistency group
    uint8_t use;        // use in percent
    uint16_t dow, pbw, apw;   // the journal's time-outs: data overflow watch, path blockade watch, active-path watch
    uint32_t qmark;     // the latest Q-marker
    uint32_t qcnt;      // the Q-markers not yet sent on
    uint64_t dsz;       // the journal's data size (48 bits)
    uint8_t num;        // the number of journal volumes
    uint16_t ldev;      // the first journal volume's LDEV
};
void jnlinfo_decode(const uint8_t *reply, jnlinfo_t *j);

struct poolinfo_t {
    uint8_t status;     // pool status
    uint8_t high;       // high-water mark in percent, 0 none
    uint8_t use;        // use in percent
    uint32_t sscnt;     // snapshots in the pool
    uint32_t avail;     // available capacity
    uint32_t cap;       // total capacity
    uint16_t num;       // the number of pool volumes
    uint16_t ldev;      // the first pool volume's LDEV
};
void poolinfo_decode(const uint8_t *reply, poolinfo_t *p);

// The journal's or the pool's limit in either reply.
uint16_t jnlpool_limit(const uint8_t *reply);
// The reply format a GETPOOLINFO request asks for (2 or 4), in its block.
void poolinfo_request_format(uint8_t *blk, int format);
