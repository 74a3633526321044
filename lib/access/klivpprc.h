// Command context and device block: the command context pprc_cmd_t that every
// array command travels in, the 512-byte command block inside it, the three
// device-block header kinds with the opcode rules that pick one, where the
// virtual serial number goes, and the Fibre addressing of address headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "access/opcodes.h"

#include "platform/byteorder.h"
#include "platform/wireblock.h"

// ---- Command block ------------------------------------------------------------
constexpr int CMDBLK_SIZE = 512;
constexpr int CMDBLK_PAYLOAD = 504;        // payload bytes behind an 8-byte header
constexpr int CMDBLK_PAYLOAD_MX = 500;     // behind the 12-byte extended header
constexpr int CMDBLK_TAG = 508;            // big-endian selector of the serving unit
constexpr int CMDBLK_CC_SERIAL = 464;      // after a check condition: unit serial
constexpr int CMDBLK_CC_LDEV = 472;        // after a check condition: LDEV number
constexpr int CMDBLK_CC_SENSE = 480;       // sense data placed by the SCSI layer

// The part of a command block that an array's refusal fills (the unit
// serial, the LDEV and the sense data, from byte 464 on) copied from the
// block of another exchange.
void cmdblk_copy_cc(wire_ref to, wire_cref from);

struct cmddev_blk_t {
    wire_block<CMDBLK_SIZE> b;   // payload 0..503, 504..507 not sent, tag 508..511
};
static_assert(sizeof(cmddev_blk_t) == 512);

// ---- Command context (wire record: travels inside array request blocks) ----------
constexpr int PPRC_DEVNAME_LEN = 32;

enum : uint8_t {
    PPRC_F_LREP = 0x01,    // local-copy pair: klivwrrdp looks for the primary volume
    PPRC_F_EXTHDR = 0x10,  // reserved for the extended address header
    PPRC_F_TAG = 0x40,     // the tag at block bytes 508..511 is valid
};

struct pprc_cmd_t {
    uint8_t opcode;                    // 0
    uint8_t pad1[3];                   // 1
    char devname[PPRC_DEVNAME_LEN];    // 4: device of the configuration, "" by unit
    int32_t serial;                    // 36: request serial, -1 any
    int32_t ssid;                      // 40
    int32_t port;                      // 44: port number, or sub-code
    int32_t targ;                      // 48: 0xFFFF none
    int32_t lun;                       // 52
    int32_t mu;                        // 56
    uint16_t ldev;                     // 60
    uint8_t pad2[2];                   // 62
    uint8_t flags;                     // 64: PPRC_F_*
    uint8_t regbyte;                   // 65: registration byte (monitor lookup)
    uint8_t ctqm;                      // 66
    uint8_t slpr;                      // 67: partition of the requester
    int32_t fctbl;                     // 68: Fibre table, -1 own setting, 100 none
    int32_t unit;                      // 72: unit ID, then table index
    uint16_t rsrcgrp;                  // 76
    uint8_t pad3[2];                   // 78
    uint8_t maxkliv;                   // 80: reply: MU#s of the remote copy product
    uint8_t maxlrep;                   // 81: reply: MU#s of the local copy product
    uint8_t raidtype;                  // 82: reply: array type number (request: device byte)
    uint8_t pad4;                      // 83
    cmddev_blk_t blk;                  // 84
};
static_assert(sizeof(pprc_cmd_t) == 596, "pprc_cmd_t is a wire record");
static_assert(offsetof(pprc_cmd_t, devname) == 4);
static_assert(offsetof(pprc_cmd_t, serial) == 36);
static_assert(offsetof(pprc_cmd_t, ssid) == 40);
static_assert(offsetof(pprc_cmd_t, port) == 44);
static_assert(offsetof(pprc_cmd_t, targ) == 48);
static_assert(offsetof(pprc_cmd_t, lun) == 52);
static_assert(offsetof(pprc_cmd_t, mu) == 56);
static_assert(offsetof(pprc_cmd_t, ldev) == 60);
static_assert(offsetof(pprc_cmd_t, flags) == 64);
static_assert(offsetof(pprc_cmd_t, regbyte) == 65);
static_assert(offsetof(pprc_cmd_t, ctqm) == 66);
static_assert(offsetof(pprc_cmd_t, slpr) == 67);
static_assert(offsetof(pprc_cmd_t, fctbl) == 68);
static_assert(offsetof(pprc_cmd_t, unit) == 72);
static_assert(offsetof(pprc_cmd_t, rsrcgrp) == 76);
static_assert(offsetof(pprc_cmd_t, maxkliv) == 80 && offsetof(pprc_cmd_t, maxlrep) == 81 &&
              offsetof(pprc_cmd_t, raidtype) == 82);
static_assert(offsetof(pprc_cmd_t, blk) == 84);
constexpr int PPRC_PARAM_LEN = 80;     // the parameters in front of the block


// Old names of the byte-order helpers, kept only for code written against
// them; new code uses platform/byteorder.h.
[[deprecated("use bo::get_be16")]] inline uint16_t be16(const uint8_t *p) { return bo::get_be16(p); }
[[deprecated("use bo::get_be32")]] inline uint32_t be32(const uint8_t *p) { return bo::get_be32(p); }
[[deprecated("use bo::put_be16")]] inline void put_be16(uint8_t *p, uint32_t v) { bo::put_be16(p, v); }
[[deprecated("use bo::put_be32")]] inline void put_be32(uint8_t *p, uint32_t v) { bo::put_be32(p, v); }
// The tag of a context's block (bytes 508..511, big-endian, signed): a
// serial number, or one of these words (0 and -1: none).
constexpr int32_t PPRC_TAG_ANSWERED = -2;   // not a result code: the unit of the serial the request carries
constexpr int32_t PPRC_TAG_ANY_UNIT = -3;   // not a result code: a read on any unit, no virtual LDEV
int32_t pprc_get_tag(const pprc_cmd_t *c);
void pprc_set_tag(pprc_cmd_t *c, int32_t tag);

// ---- Command-block fields the exchange reads or fills -------------------------------
enum : size_t {
    CTQM_LOCK = 4,         // GETCTQMDATA: 1 asks for the data with the lock
    LUNHST_KIND = 6,       // SET_LUN_HST: kinds 1, 2, 4 and 5 name an LDEV
    LUNHST_LDEV = 30,
    CLIGET_LDEV = 4,       // GET_CLI_PARAM on port 5
    CLISET_SUB = 2,        // SET_CLI_PARAM: sub-codes 1 and 3 name a virtual LDEV
    CLISET_LDEV = 116,     // 0xFFFF: the LDEV is the virtual one
    CLISET_VLDEV = 120,
    CLISET_SERIAL = 372,   // the serving unit's serial and generation word, filled by the host
    CLISET_GEN = 376,
};
// The virtual LDEV a command addresses (the one the serving unit is chosen
// by), -1 when none.
int pprc_vldev(const pprc_cmd_t *c);
void pprc_set_ctqm_lock(pprc_cmd_t *c, bool lock);
// SET_CLI_PARAM on port 5 with a sub-code naming a virtual LDEV: that LDEV
// (0xFFFF none); else -1. And the fill of the unit that serves it.
int cliparam_vldev(const pprc_cmd_t *c);
void cliparam_set_server(pprc_cmd_t *c, int serial, int gen);

// The block that gives a floating command block address back: written at
// the identification address, all zero but the address.
enum : size_t { RELLBA_LBA = 6 };
void cmdblk_release_lba(uint8_t *blk, int lba);

// The 4-byte address of a volume in a pair request (port byte, target,
// LUN little-endian).
enum : size_t { ADDR4_PORT = 0, ADDR4_TARGET = 1, ADDR4_LUN = 2 };
void pprc_put_addr4(uint8_t *p, int port, int target, int lun);

// ---- Pair requests --------------------------------------------------------------------
// What the host fits into a pair request (CREATEPAIR, SUSPPAIR, its second
// form, ERASEPAIR) for the array's levels before it sends it: the path ID of
// a remote-copy CREATEPAIR from type code 9 on (0 below), and the option byte
// that arrays below micro version 7 do not know, sent as 0.
enum : size_t { PAIRREQ_KIND = 1, PAIRREQ_PATH_ID = 46, PAIRREQ_NEW_OPTIONS = 95 };
// The kind of a pair request (its low two bits: 3 a resync of CREATEPAIR, 1
// a suspend by error of SUSPPAIR).
inline int pprc_pair_request_kind(wire_cref blk) { return wire_bytes(blk)[PAIRREQ_KIND] & 3; }
void pprc_fit_pair_request(wire_ref b, int op, bool local_copy, int type_code, int micro_version, int path_id);

// ---- Opcode lists ---------------------------------------------------------------------
bool op_slpr_checked(int op);    // under the partition check
bool op_param_format(int op);    // parameter-format opcodes
bool op_param_on_wb(int op);     // parameter format on the WB family as well
bool op_reply_accepted(int op);  // replies klivwrrd accepts
// The header kind of a command on a unit of the given array type.
enum { HDR_ADDRESS = 0, HDR_PARAM = 1 };
int pprc_header_kind(int op, int raidtype);

// Payload offset of the virtual serial for an opcode (sub-code for 242/245),
// or -1 when none is written.
int vserial_offset(int op, int subcode);

// ---- Fibre addressing ---------------------------------------------------------------------
struct fc_conv_t {
    int32_t c;
    int32_t t;
};
// The five conversion tables, indexed by AL-PA: fc_alpa_table.t[table][alpa];
// (-1,-1) for AL-PAs outside the arbitrated-loop table. Shared with the
// monitor and the host device mapping.
constexpr int FC_TABLES = 5;
constexpr int FC_NO_CONVERSION = 100;
// The target of an entry whose loop address converts to no target ID.
constexpr int FC_NO_TARGET = 256;
struct fc_tables_t {
    fc_conv_t t[FC_TABLES][256];
};
extern const fc_tables_t fc_alpa_table;
// AL-PA of a loop ID 0..125, and the loop ID of an AL-PA (-1 when none).
int fc_loopid_to_alpa(int loopid);
int fc_alpa_to_loopid(int alpa);

// Result of the Fibre addressing of one command.
struct fc_addr_t {
    int alpa;       // low byte of the port's flag word
    int table;      // conversion table number actually used
    bool convert;   // conversion applies
    int entry_t;    // the entry's T when conversion applies, else -1
    int target;     // target byte
    int lu;         // LU number
};
// tblno: the context's Fibre table (-1: the manager's KLIVMFCTBL setting,
// else 1; a number that names no table is taken as -1).
fc_addr_t fc_address(int alpa, int tblno, int targ, int lun);
// The manager's KLIVMFCTBL setting (dg_get_fctbl), 1 while none is known.
int fc_default_table();

// ---- Device-block headers ---------------------------------------------------------------
// Address header (8 bytes) of a context with its Fibre address; 0x40 is
// added to the flags.
void hdr_address(uint8_t *h, const pprc_cmd_t *c, const fc_addr_t &fa);
// Extended address header (12 bytes): 0x40 and 0x10 are added to the flags.
void hdr_address_ext(uint8_t *h, const pprc_cmd_t *c, const fc_addr_t &fa);
// The LU number an address header carries (the LUN when the target is 0xFFFF).
int hdr_lu(const pprc_cmd_t *c, const fc_addr_t &fa);
// The largest LU number the 8-byte address header holds (ten bits: byte 2
// and bits 6-7 of byte 0); the extended header holds sixteen.
constexpr int HDR_LU_MAX = 1023;
// Parameter header (8 bytes) as the exchange with reply (rd = true) or the
// write-only exchange builds it. For opcode 129 with rd the payload byte 1 of
// the context's block is rewritten first.
void hdr_param(uint8_t *h, pprc_cmd_t *c, bool rd);
// The header of the port-flag read (GETLDEV of a port, any target): the
// address header (12 bytes with mx, else 8) with target 0xFF and MU# 0.
void hdr_portflag(uint8_t *h, const pprc_cmd_t *c, bool mx);

// Decoders of a reply's address header.
int hdr_decoded_port(const uint8_t *h, bool ext);
int hdr_decoded_lu(const uint8_t *h, bool ext);

// The header of a reply, which echoes the one sent: the address form's
// fields, and the bytes that the parameter form gives back.
enum : uint8_t { HDR_MARK_NONE = 0xFF };   // the mark of an address header
struct hdr_echo_t {
    int port;          // decoded (hdr_decoded_port)
    int lu;            // decoded (hdr_decoded_lu)
    uint8_t target;    // target byte
    uint8_t lun;       // LUN byte (the LUN when the target is 0xFFFF)
    uint8_t mu;        // MU# byte
    uint8_t flags;     // flag byte as sent
    uint8_t mark;      // HDR_MARK_NONE, or a parameter command's opcode (176..202)
    uint8_t ldev_lo;   // last byte: the low byte of the LDEV a SHOWPAIR reply is about
};
void hdr_echo_decode(const uint8_t *h, bool ext, hdr_echo_t *e);
// The mark of a header as sent (a parameter command's opcode, or 0xFF).
uint8_t hdr_mark_of(const uint8_t *h);
// The parameter form's echo: every byte but the mark as sent.
bool hdr_param_echoed(const uint8_t *h, const uint8_t *sent);

// ---- Dumps of device blocks ----------------------------------------------------------
// A copy of a device block image (header and payload) for a dump, with the
// login's secrets blanked: the credential fields of the login (payload 16..143
// of GET_USR_AUTH and SET_USR_AUTH) and the session words wherever a request
// family carries them (payload 468..471 of CREATEPAIR, both SUSPPAIR forms,
// ERASEPAIR and SETHARDDATA), the one-time passwords of SET_CLI_PARAM
// sub-code 45 (payload 16..23), of a system option mode (payload 56..63 of
// SET_CLI_PARAM sub-code 31), of the drive operations (payload 358..365 of
// sub-code 20, 20..27 of sub-code 21) and of an LDEV's forced status change
// (payload 220..227 of SET_CLI_PARAM/LDEVPROV), and the CHAP user name and
// secret of SET_LUN_WWN (payload 28..251 and 284..315) and of SET_CLI_PARAM
// sub-code 23 (payload 56..311, the external iSCSI targets' and the
// initiator's CHAP). len bytes of img into
// out (len at most 512).
void cmdblk_redact(const uint8_t *img, int len, uint8_t *out);
