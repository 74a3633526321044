// The identification block: the 512 bytes an array returns when its command
// device is read at the identification LBA. Read by the command-device open
// (klivread) and the test read (klivtestread) through this decoder only.
//
//   0..44    signature text (with its NUL): family 01 or WB
//   48..61   serial number: 12 EBCDIC digits and 2 further bytes
//   62, 63   array version, local-copy version
//   64..67   microcode version
//   68..71   cache size (MB)
//   72..103  SSID table of the classic layout (1024 LDEVs, 64 per SSID)
//   104..107 port, target, LUN (little-endian) of the command device
//   108..115 identity word
//   116      AL_PA;  117 attribute bits (0x80, 0x40, 0x20, 0x10)
//   118..119 command LBA;  121 generation;  122 mixed-port flag
//   124..127 LDEVs per SSID, LDEV count
//   130..141 LUN, copy and group limits
//   142      partition flag;  144..175 partition map
//   176..183 limit 2 and the instance counters
//   188      format (3: the third format)
//   203      identity byte;  204..207 service-processor time (seconds)
//   208..219 virtual sequence number (12 EBCDIC digits)
//   220..231 system id (12 characters; unset when the first byte is 0)
//   256..511 SSID table of other layouts (up to 128 words)
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int IDENT_BLOCK_SIZE = 512;
constexpr int IDENT_SIG_LEN = 45;
constexpr int IDENT_SERIAL_LEN = 14;
constexpr int IDENT_SSID_CLASSIC_LEN = 32;
constexpr int IDENT_SSID_TABLE_LEN = 256;
constexpr int IDENT_PARTMAP_LEN = 32;
constexpr int IDENT_SYSID_LEN = 12;

struct ident_blk_t {
    const uint8_t *signature;            // IDENT_SIG_LEN bytes
    const uint8_t *serial;               // IDENT_SERIAL_LEN bytes (EBCDIC digits first)
    uint8_t raidver, lrepver;
    const uint8_t *microver;             // 4 bytes
    uint32_t cache_mb;
    const uint8_t *ssid_classic;         // IDENT_SSID_CLASSIC_LEN bytes
    uint8_t port, targ;
    uint16_t lun;
    const uint8_t *identw;               // 8 bytes
    uint8_t alpa;
    uint8_t attr;                        // attribute bits
    uint16_t cmdlba;
    uint8_t gen;
    uint8_t mixport;
    uint16_t unitnum;                    // LDEVs per SSID (0: the classic 64)
    uint16_t maxldev;                    // 0: the classic 1024
    uint16_t maxlun;
    uint8_t maxkliv, maxlrep;
    uint16_t maxctg, maxjnlg, limit3, limit4;
    uint8_t slprflag;
    const uint8_t *partmap;              // IDENT_PARTMAP_LEN bytes
    uint16_t limit2;
    uint16_t used_inst, attached_inst, same_inst;   // counters as sent (each one above the count)
    uint8_t format;
    uint8_t identbyte;
    uint32_t svp_time;
    const uint8_t *vseq;                 // 12 EBCDIC digits
    const uint8_t *sysid;                // IDENT_SYSID_LEN bytes
    const uint8_t *ssid_table;           // IDENT_SSID_TABLE_LEN bytes
};

// Decodes a block of IDENT_BLOCK_SIZE bytes; the pointers point into it.
void ident_decode(const uint8_t *b, ident_blk_t *out);
// Whether the array sent a system ID (its first byte is not 0).
inline bool ident_has_sysid(const ident_blk_t &id) { return id.sysid[0] != 0; }
// The command LBA alone (the test read needs no more).
uint16_t ident_cmdlba(const uint8_t *b);
// The array's serial number (the 12 EBCDIC digits), -1 when they do not read.
int ident_serial_number(const uint8_t *b);
// Where the serial starts: the traces of an identification block show it
// from there on.
constexpr size_t IDENT_OFF_SERIAL = 48;
// The array's WWN as the host makes it from the identification (array type,
// serial, generation).
void kliv_make_wwn(uint8_t out[8], int raidtype, int64_t serial, int gen);
