// The configuration lookup message (local type 7, L_RDCFG): a command asks
// the manager for one device, or for every device of a group, and gets one
// row per device. Numbers in host byte order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "manager/klivmc.h"
#include "manager/reqframe.h"
#include "platform/wireblock.h"

struct rdcfg_msg_t {
    cm_msghdr_t hdr;                 // 0: type 7, body length 144
    char group[FRAME_NAME_LEN];      // 128: returned unchanged
    int32_t mark;                    // 160: reply: continuation mark
    char devname[FRAME_NAME_LEN];    // 164: request: device, "" for the whole group
    int32_t serial;                  // 196: serial of the device's array
    int32_t ssid;                    // 200: SSID of the device's first LDEV
    int32_t port;                    // 204: port, host group coded (g + 1) * 10000 + port
    int32_t targ;                    // 208
    int32_t lun;                     // 212
    int32_t mun;                     // 216
    uint16_t ldev;                   // 220: first LDEV of the device, 0xFFFF none
    uint16_t maxval4;                // 222: the unit's largest identity value
    uint8_t resv[2];                 // 224
    uint8_t flags;                   // 226: 0x80 group on several arrays, 0x40 unit's representative,
                                     //      low six bits the group's consistency-queue attribute
    uint8_t info227;                 // 227
    int32_t fctbl;                   // 228: the manager's Fibre table number
    int32_t unitid;                  // 232
    uint8_t jnlflag;                 // 236
    uint8_t jnlg;                    // 237
    uint16_t info238;                // 238
    char ldevgname[FRAME_NAME_LEN];  // 240: device-group name of the group
};
static_assert(sizeof(rdcfg_msg_t) == 272, "rdcfg_msg_t is a wire record");
static_assert(offsetof(rdcfg_msg_t, group) == 128 && offsetof(rdcfg_msg_t, mark) == 160 &&
                  offsetof(rdcfg_msg_t, devname) == 164 && offsetof(rdcfg_msg_t, serial) == 196 &&
                  offsetof(rdcfg_msg_t, ssid) == 200 && offsetof(rdcfg_msg_t, port) == 204 &&
                  offsetof(rdcfg_msg_t, targ) == 208 && offsetof(rdcfg_msg_t, lun) == 212 &&
                  offsetof(rdcfg_msg_t, mun) == 216 && offsetof(rdcfg_msg_t, ldev) == 220 &&
                  offsetof(rdcfg_msg_t, maxval4) == 222 && offsetof(rdcfg_msg_t, flags) == 226 &&
                  offsetof(rdcfg_msg_t, info227) == 227 && offsetof(rdcfg_msg_t, fctbl) == 228 &&
                  offsetof(rdcfg_msg_t, unitid) == 232 && offsetof(rdcfg_msg_t, jnlflag) == 236 &&
                  offsetof(rdcfg_msg_t, jnlg) == 237 && offsetof(rdcfg_msg_t, info238) == 238 &&
                  offsetof(rdcfg_msg_t, ldevgname) == 240,
              "rdcfg_msg_t is a wire record");
constexpr int RDCFG_SIZE = (int)sizeof(rdcfg_msg_t);

// The L_QRY2 (local type 2) and L_RQRY (type 4) messages: a header and a
// 256-byte body; L_RQRY names the group at 128.
constexpr int QRY2_SIZE = 384;

// The remote configuration lookup (local type 8, L_RRDCFG): the manager
// forwards bytes 160..367 to a peer of the group as rread_cfg and copies the
// peer's row back. 368 bytes.
struct rrdcfg_msg_t {
    cm_msghdr_t hdr;                 // 0: type 8, body length 240
    char group[FRAME_NAME_LEN];      // 128: routing group, unchanged
    wire_block<56> fwdhdr;           // 160: the manager builds the peer header here
    char group2[FRAME_NAME_LEN];     // 216: group asked for at the peer
    int32_t incno;                   // 248: set by the manager
    int32_t mode;                    // 252: request: mode; reply: continuation mark
    char devname[FRAME_NAME_LEN];    // 256
    int32_t serial;                  // 288
    int32_t ssid;                    // 292
    int32_t port;                    // 296
    int32_t targ;                    // 300
    int32_t lun;                     // 304
    int32_t mun;                     // 308
    uint16_t ldev;                   // 312
    uint16_t maxval4;                // 314
    uint8_t resv1[2];                // 316
    uint8_t flags;                   // 318
    uint8_t info319;                 // 319
    int32_t fctbl;                   // 320
    int32_t unitid;                  // 324
    uint8_t jnlflag;                 // 328
    uint8_t jnlg;                    // 329
    uint16_t info330;                // 330
    uint8_t resv2[4];                // 332
    char ldevgname[FRAME_NAME_LEN];  // 336: not necessarily terminated
};
static_assert(sizeof(rrdcfg_msg_t) == 368, "rrdcfg_msg_t is a wire record");
static_assert(offsetof(rrdcfg_msg_t, group) == 128 && offsetof(rrdcfg_msg_t, fwdhdr) == 160 &&
                  offsetof(rrdcfg_msg_t, group2) == 216 && offsetof(rrdcfg_msg_t, incno) == 248 &&
                  offsetof(rrdcfg_msg_t, mode) == 252 && offsetof(rrdcfg_msg_t, devname) == 256 &&
                  offsetof(rrdcfg_msg_t, serial) == 288 && offsetof(rrdcfg_msg_t, ldev) == 312 &&
                  offsetof(rrdcfg_msg_t, flags) == 318 && offsetof(rrdcfg_msg_t, fctbl) == 320 &&
                  offsetof(rrdcfg_msg_t, unitid) == 324 && offsetof(rrdcfg_msg_t, jnlflag) == 328 &&
                  offsetof(rrdcfg_msg_t, info330) == 330 && offsetof(rrdcfg_msg_t, ldevgname) == 336,
              "rrdcfg_msg_t is a wire record");
constexpr int RRDCFG_SIZE = (int)sizeof(rrdcfg_msg_t);
