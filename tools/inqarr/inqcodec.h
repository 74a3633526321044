// The inquiry data of array volumes as the disk inquiry tool reads them: the
// per-disk record, the decoders of the standard data, of the identification
// page (0x83) and of the vendor page 0xE2, the CDBs that ask for them, and
// the rebuild of both from the attribute files of a disk that takes no
// pass-through. Every byte position of these blocks is read here and nowhere
// else in the tool. Messages go to standard error unless cli_flag() is set.
#pragma once
#include <cstddef>
#include <cstdint>

// The record of one disk.
struct inqdev_t {
    uint8_t cmddev;          // the product id names a command device
    char devname[64];        // "\\.\PhysicalDrive<N>"
    char vendor[9];          // standard bytes 8..15
    char product[17];        // standard bytes 16..31
    int32_t serial, ldev;
    char port[20];           // port text (without the bracketed tag under cli_flag())
    uint8_t pair_attr[4];    // remote copy MU#0, local copy MU#0..2: 1 SMPL, 2 P-VOL, 3 S-VOL
    int32_t volstat_valid;
    uint8_t volstat[7];      // group high, low, volume kind, SSID high, low, -, CTG (0xFF none)
    int32_t fcaddr_valid;
    char wwn[17];            // the array port's WWN (page 0x83)
    uint16_t lun;
    uint8_t alpa;
    int32_t hostwwn_valid;
    char port_wwn[17], node_wwn[17];   // the host adapter's WWNs
    uint8_t vol_attr;        // bit 0 H.A.R.D volume, bit 1 PIN tracks
    uint8_t ldev_guard;
    uint8_t hostgrp_valid;
    uint16_t hostgrp;
    uint8_t mu_ext_valid;
    uint8_t rmu_attr[8];
    uint8_t lmu_attr[64];
    uint8_t slpr, clpr;      // 0xFF none
    uint8_t bmp_valid;
    uint32_t bmp[5];         // local, remote, remote with cylinder size, unused local, unused remote
    char nickname[33];
    uint8_t realid_valid;
    int32_t real_serial, real_ldev;
};

// The volume status bytes of a record (volstat), by name.
struct inq_volstat_t {
    uint8_t group_hi, group_lo;   // the group: a parity group's two numbers, or one 16-bit pool or group ID
    uint8_t kind;                 // 0 unmapped, 16 external, 17 snapshot pool, 18 pool, else the RAID level
    uint8_t ssid_hi, ssid_lo;
    uint8_t ctg;                  // 0xFF none
    int group() const { return group_hi * 256 + group_lo; }
};
inq_volstat_t inq_volstat(const inqdev_t *r);

// Sizes of the inquiry areas.
enum : size_t {
    INQ_STD_ALLOC = 255,     // allocation length of the standard inquiry
    INQ_STD_BLANK = 244,     // bytes the standard fallback clears first
    INQ_P83_BLANK = 78,      // bytes the page fallback clears first
    INQ_PAGE_ALLOC = 255,    // the page inquiry's data length
    INQ_BUF = 1024,          // the standard inquiry buffer
};
enum : int { INQ_SEL_STD = 0, INQ_SEL_E2 = 0xE2, INQ_SEL_E2X = 0xF2 };

// CDB of the standard inquiry, and of the page inquiry of a page selector
// (page 0x83; page 0xE2 for 0xE2 and 0xF2, with byte 3 = 0x02).
void inq_cdb_std(uint8_t cdb[6]);
void inq_cdb_page(uint8_t cdb[6], int selector);
// The page code a selector asks for.
int inq_page_of(int selector);

// Fallback rebuilds from attribute files (raw, n bytes read): standard data
// (copied when at least 36 bytes came, byte 4 = n - 5, at most the 512-byte
// area), and a page 0x83 of the first two designators (byte 1 = 0x83; their
// code sets at 4 and 28, types at 5 and 29, lengths at 7 and 31, identifiers
// at 8 and 32 of at most 20 and 223 bytes; byte 3 = both lengths + 8).
void inq_std_from_attr(const uint8_t *raw, size_t n, uint8_t *buf);
void inq_p83_from_attr(const uint8_t *raw, size_t n, uint8_t *page);

// The additional length (byte 4), the peripheral byte (0) and the page
// length (byte 3) of a page.
int inq_std_addlen(const uint8_t *std);
int inq_std_devtype(const uint8_t *std);
int inq_page_len(const uint8_t *page);

// Standard data into the record: vendor, product, the command-device flag and
// the vendor-specific fields. std holds at least INQ_BUF bytes (zero beyond
// what the device returned).
void inq_decode_std_fields(const uint8_t *std, inqdev_t *r);
// The standard decode of the midrange families: serial, LDEV and port from
// the standard data alone.
void inq_decode_std_ident(const uint8_t *std, inqdev_t *r, int hostgrp_flag);
// Whether the midrange test holds (the page inquiry is then skipped).
bool inq_is_midrange(const uint8_t *std, const inqdev_t *r);
// The page decoders: r, or nullptr after the message (the display name
// begins it). page holds at least INQ_PAGE_ALLOC bytes.
inqdev_t *decode_page83(const char *name, inqdev_t *r, const uint8_t *page, int hostgrp_flag);
inqdev_t *decode_pageE2(const char *name, inqdev_t *r, uint8_t *std, const uint8_t *page, int hostgrp_flag);
inqdev_t *decode_pageE2_exch(const char *name, inqdev_t *r, uint8_t *std, const uint8_t *page, int hostgrp_flag);
// Splits each of n input bytes into 8 / width fields, most significant first,
// one output byte each (the input bytes end as zero).
void unpack_bits(uint8_t *out, uint8_t *in, int n, int width);
