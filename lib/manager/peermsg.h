// The bodies of the peer messages that the manager's own handlers exchange:
// rqry_test (R_QRY1, R_QRY2), rpprc_cmd (R_CMD), rread_cfg (R_RDCFG) and
// rwait_evt (R_WTEVT).
// Each is a record whose every offset is pinned; numbers travel in the
// sender's byte order and the peer transport converts the fields of
// PEER_SWAP before a handler sees them (klivmdc.cpp).
//
// rpprc_cmd is bytes 160..847 of a client's R_CMD block and rread_cfg bytes
// 160..367 of its L_RRDCFG message: local offset = datagram offset + 160.
#pragma once
#include <cstddef>
#include <cstdint>

#include "access/klivpprc.h"
#include "manager/klivmdc.h"
#include "manager/waitmsg.h"

constexpr int PEER_LOCAL_OFFSET = 160;   // where a forwarded datagram starts in the client's message

struct rqry_test_t {
    slmcmrhdr hdr;          // 0
    char group[32];         // 56: R_QRY2 requests
    uint8_t resv1[4];       // 88
    char host[64];          // 92: R_QRY1 answers
    int32_t serial;         // 156
    uint8_t version[4];     // 160
    int32_t cache_mb;       // 164
    char version_text[50];  // 168
    char mon_addr[64];      // 218
    uint8_t resv2[2];       // 282
    int32_t unit_index;     // 284
    char ident[12];         // 288
};
static_assert(sizeof(rqry_test_t) == 300, "rqry_test is a wire record");
static_assert(offsetof(rqry_test_t, group) == 56 && offsetof(rqry_test_t, host) == 92 &&
                  offsetof(rqry_test_t, serial) == 156 && offsetof(rqry_test_t, cache_mb) == 164 &&
                  offsetof(rqry_test_t, version_text) == 168 && offsetof(rqry_test_t, mon_addr) == 218 &&
                  offsetof(rqry_test_t, unit_index) == 284 && offsetof(rqry_test_t, ident) == 288,
              "rqry_test is a wire record");

struct rpprc_cmd_t {
    slmcmrhdr hdr;          // 0: type 3, answer 11
    char gmode[32];         // 56: group-mode field, first byte 0
    uint16_t incno;         // 88
    uint16_t pass;          // 90: completed passes over the group's hosts
    pprc_cmd_t ctx;         // 92: command context; answer: mark over its first word
};
static_assert(sizeof(rpprc_cmd_t) == 688, "rpprc_cmd is a wire record");
static_assert(offsetof(rpprc_cmd_t, gmode) == 56 && offsetof(rpprc_cmd_t, incno) == 88 &&
                  offsetof(rpprc_cmd_t, pass) == 90 && offsetof(rpprc_cmd_t, ctx) == 92 &&
                  offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, ldev) == 152 &&
                  offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, flags) == 156 &&
                  offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, unit) == 164 &&
                  offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, blk) == 176,
              "rpprc_cmd is a wire record");

struct rread_cfg_t {
    slmcmrhdr hdr;          // 0: type 4, answer 12
    char group[32];         // 56: group asked for, may be empty
    int32_t incno;          // 88: the 16-bit incarnation number
    int32_t mode;           // 92: request: 0 the device, 1 it and the later ones; answer: mark
    char devname[32];       // 96
    int32_t serial;         // 128
    int32_t ssid;           // 132
    int32_t port;           // 136
    int32_t targ;           // 140
    int32_t lun;            // 144
    int32_t mun;            // 148
    uint16_t ldev;          // 152: 0xFFFF none
    uint16_t maxval4;       // 154
    uint8_t resv1[2];       // 156
    uint8_t flags;          // 158
    uint8_t info159;        // 159
    int32_t fctbl;          // 160
    int32_t unitid;         // 164
    uint8_t jnlflag;        // 168
    uint8_t jnlg;           // 169
    uint16_t info170;       // 170
    uint8_t resv2[4];       // 172
    char ldevgname[32];     // 176: not necessarily terminated
};
static_assert(sizeof(rread_cfg_t) == 208, "rread_cfg is a wire record");
static_assert(offsetof(rread_cfg_t, group) == 56 && offsetof(rread_cfg_t, incno) == 88 &&
                  offsetof(rread_cfg_t, mode) == 92 && offsetof(rread_cfg_t, devname) == 96 &&
                  offsetof(rread_cfg_t, serial) == 128 && offsetof(rread_cfg_t, mun) == 148 &&
                  offsetof(rread_cfg_t, ldev) == 152 && offsetof(rread_cfg_t, maxval4) == 154 &&
                  offsetof(rread_cfg_t, flags) == 158 && offsetof(rread_cfg_t, info159) == 159 &&
                  offsetof(rread_cfg_t, fctbl) == 160 && offsetof(rread_cfg_t, unitid) == 164 &&
                  offsetof(rread_cfg_t, jnlflag) == 168 && offsetof(rread_cfg_t, info170) == 170 &&
                  offsetof(rread_cfg_t, ldevgname) == 176,
              "rread_cfg is a wire record");

struct rwait_evt_t {
    slmcmrhdr hdr;          // 0: type 5, answer 13; the handle names the requester's wait record
    waitstat_rec_t ws;      // 56
    int32_t incno;          // 176: the requester's version of the record for this sending
    uint8_t vflags;         // 180: RW_FENCE10 from the requester, RW_SAW_FENCE10 from the responder
    uint8_t resv[3];        // 181
};
static_assert(sizeof(rwait_evt_t) == 184, "rwait_evt is a wire record");
static_assert(offsetof(rwait_evt_t, ws) == 56 && offsetof(rwait_evt_t, incno) == 176 &&
                  offsetof(rwait_evt_t, vflags) == 180,
              "rwait_evt is a wire record");
enum : uint8_t { RW_FENCE10 = 0x40, RW_SAW_FENCE10 = 0x20 };

// The numeric fields the peer transport swaps for a sender of the other byte
// order, by message type (request and answer).
struct peer_swap_t {
    int types[2];
    int f32[10];
    int n32;
    int f16[4];
    int n16;
};
inline constexpr peer_swap_t PEER_SWAP[] = {
    {{1, 2}, {offsetof(rqry_test_t, serial), offsetof(rqry_test_t, cache_mb), offsetof(rqry_test_t, unit_index)}, 3, {}, 0},
    {{9, 10}, {offsetof(rqry_test_t, serial), offsetof(rqry_test_t, cache_mb), offsetof(rqry_test_t, unit_index)}, 3, {}, 0},
    {{3, 3}, {128, 132, 136, 140, 144, 148, 160, 164}, 8, {offsetof(rpprc_cmd_t, incno), offsetof(rpprc_cmd_t, pass), 152, 154}, 4},
    {{11, 11}, {92, 128, 132, 136, 140, 144, 148, 160, 164}, 9, {offsetof(rpprc_cmd_t, incno), offsetof(rpprc_cmd_t, pass), 152, 154}, 4},
    {{4, 12},
     {offsetof(rread_cfg_t, incno), offsetof(rread_cfg_t, mode), offsetof(rread_cfg_t, serial), offsetof(rread_cfg_t, ssid),
      offsetof(rread_cfg_t, port), offsetof(rread_cfg_t, targ), offsetof(rread_cfg_t, lun), offsetof(rread_cfg_t, mun),
      offsetof(rread_cfg_t, fctbl), offsetof(rread_cfg_t, unitid)},
     10,
     {offsetof(rread_cfg_t, ldev), offsetof(rread_cfg_t, maxval4)},
     2},
    {{5, 13},
     {offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, mode), offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, wanted),
      offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, timeout),
      offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, interval), offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, seen),
      offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, notall),
      offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, mu_override), offsetof(rwait_evt_t, incno)},
     8,
     {offsetof(rwait_evt_t, ws) + offsetof(waitstat_rec_t, ctg16)},
     1},
};
// The context fields of rpprc_cmd named by datagram offset in PEER_SWAP.
static_assert(offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, port) == 136 &&
                  offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, mu) == 148 &&
                  offsetof(rpprc_cmd_t, ctx) + offsetof(pprc_cmd_t, fctbl) == 160,
              "rpprc_cmd swap list");
