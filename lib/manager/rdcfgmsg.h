// The configuration lookup message (local type 7, L_RDCFG): a command asks
// the manager for one device, or for every device of a group, and gets one
// row per device. Numbers in host byte order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "manager/klivmc.h"
#include "manager/reqframe.h"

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
