// Replies about where volumes are mapped, each read through one decoder:
// LDEV_MAP_ALL (opcode 213, and 219 in the LN form), LDEV_MAP (212) and the
// pages of virtual LUNs (VLUN entries) of a virtual array. Multi-byte values
// are big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wireblock.h"

// ---- LDEV_MAP_ALL reply -----------------------------------------------------------
//   6..7   non-zero when the LDEV is mapped to a logical unit
//   8      port number;  9 target/loop byte;  10 host group of a mixed port (+1 x 10000)
//   11     address word of the earlier form;  28..29 address word of the LN form
struct ldevmap_all_reply_t {
    bool mapped;
    uint8_t port;
    uint8_t target;
    uint8_t port_group;
    uint16_t addr;        // the address word of the form asked for
};
void ldevmap_all_decode(wire_cref p, bool ln_form, ldevmap_all_reply_t *r);

// ---- LDEV_MAP reply -----------------------------------------------------------------
//   492     non-zero when the volume has an alternate (virtual) identity
//   496..497 alternate LDEV#;  500..503 alternate serial#
struct ldevmap_reply_t {
    bool has_alt;
    uint16_t alt_ldev;
    int32_t alt_serial;
};
void ldevmap_decode(wire_cref p, ldevmap_reply_t *r);
//   6..23   the LDEV's status text, 18 characters ("NOT DEFINED       " ...)
constexpr size_t LDEVMAP_STATUS_TEXT = 6, LDEVMAP_STATUS_LEN = 18;
// The status text says the LDEV is not (or not yet, or no longer) defined.
bool ldevmap_status_undefined(const uint8_t *text18);
// The status text names an open-systems volume (it holds "OPEN").
bool ldevmap_status_open(const uint8_t *text18);
// The same tests on the status text of an LDEV_MAP reply.
inline bool ldevmap_reply_undefined(wire_cref b) { return ldevmap_status_undefined(wire_bytes(b) + LDEVMAP_STATUS_TEXT); }
inline bool ldevmap_reply_open(wire_cref b) { return ldevmap_status_open(wire_bytes(b) + LDEVMAP_STATUS_TEXT); }
//   372     the LDEV's partition (SLPR) number
int ldevmap_slpr(wire_cref p);

// ---- NVMe namespace identifier (NGUID, 16 bytes) of the arrays' volumes -----------------
//   1      high 4 bits: the leading decimal digit of the serial#;
//   1..3   low 4 bits of byte 1 and bytes 2..3: the rest of the serial#, 20 bits
//   14..15 the LDEV#
struct nguid_ident_t {
    int lead;         // 0..15
    int32_t rest;     // 0..1048575
    uint16_t ldev;
};
nguid_ident_t nguid_decode(const uint8_t *p);

// ---- Resource-group page (GET_CLI_PARAM GETRSRCGRP) --------------------------------------
//   0..1    page count;  16..17 number of the last entry;  18.. entries of 64 bytes:
//   36..37 resource group ID;  48 kind (1: a virtual array);  50..51 its LDEV count;
//   52..55 its serial#
struct rsrcgrp_page_t {
    uint16_t pages;
    uint16_t last;
    const uint8_t *entries;
};
void rsrcgrp_page_decode(wire_cref p, rsrcgrp_page_t *r);
constexpr uint8_t RSRCGRP_KIND_VDKC = 1;
// The request: byte 2 set to 1, the rest as the GET_CLI_PARAM frame leaves it.
constexpr size_t RSRCGRP_REQ_MARK = 2;
inline void rsrcgrp_request_encode(wire_ref b) { wire_bytes(b)[RSRCGRP_REQ_MARK] = 1; }
struct rsrcgrp_entry_t {
    uint16_t rsgid;
    uint8_t kind;
    uint16_t maxldev;
    int32_t vserial;
};
void rsrcgrp_entry_decode(const uint8_t *e, rsrcgrp_entry_t *r);

// ---- VLUN page (GET_CLI_PARAM GETVDKCINFO) ------------------------------------------------
// Request: 10..13 continuation word (0, then the one of the previous reply),
// 14..15 zero, 16..19 the virtual array's serial#.
// Reply:   0..1 0xFFFF not ready (ask again), 0xFFFE on the last page;
//          10..13 continuation word;  14..15 number of VLUN entries of the
//          virtual array;  20 attribute byte;  24.. VLUN entries of 12 bytes
void vlun_request_encode(wire_ref p, uint32_t cont, int32_t vserial);
uint32_t vlun_request_cont(wire_cref p);
constexpr uint16_t VLUN_LAST_PAGE = 0xFFFE, VLUN_NOT_READY = 0xFFFF;
struct vlun_page_t {
    bool not_ready;
    bool last;
    uint32_t cont;
    uint16_t nvlun;
    uint8_t vattr;
    const uint8_t *entries;
};
void vlun_page_decode(wire_cref p, vlun_page_t *r);

// ---- VLUN entry (12 bytes) -------------------------------------------------------------
//   0..1 virtual LDEV#;  2 port;  3 host group (255 with port 255: none);
//   4..5 LUN;  6..7 SSID;  8 host adapter;  9..11 reserved
constexpr uint8_t VLUN_NO_PORT = 255;
struct vlun_entry_t {
    uint16_t vldev;
    uint8_t port;
    uint8_t hostgroup;
    uint16_t lun;
    uint16_t ssid;
    uint8_t ha;
};
void vlun_entry_decode(const uint8_t *e, vlun_entry_t *r);
// The virtual LDEV# and port of an entry (what the serving-unit search compares).
uint16_t vlun_entry_vldev(const uint8_t *e);
uint8_t vlun_entry_port(const uint8_t *e);
