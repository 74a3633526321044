// SCSI inquiry of host disks: the standard INQUIRY data and the device
// identification page (0x83) of a disk decoded into one record, and the
// 36-byte volume identity text of pair replies.
//
// Not re-entrant: the record, the request buffer and the identity texts are
// static and overwritten by the next call.
#pragma once
#include <cstddef>
#include <cstdint>

struct hostdev_t;

// The inquiry record of one host disk.
// The slots of inqinfo_t::pair_status: the remote copy, then the local copy
// of MU#0, 1 and 2.
enum { INQ_PAIR_KLIV = 0, INQ_PAIR_LREP = 1 };

struct inqinfo_t {
    uint8_t is_cmddev;       // 1: the product id marks a command device
    char name[50];           // host's name of the disk; left empty by sdev_inq83
    char vendor[9];          // 8 characters and a NUL
    char product[20];        // 16 characters and NUL bytes
    int32_t serial;          // array serial number
    int32_t ldev;            // LDEV number
    char port[13];           // "CL1-A"
    uint8_t pair_status[4];  // [INQ_PAIR_KLIV], [INQ_PAIR_LREP + MU#0..2]: 1 simplex, 2 P-VOL, 3 S-VOL
    int32_t volinfo_valid;   // 1: the seven volume bytes were filled
    uint8_t group_hi, group_lo;
    uint8_t kind;            // 0 no group, 16 external, 17 snapshot pool, 18 pool, else RAID level
    uint8_t ssid_hi, ssid_lo;
    uint8_t vol_byte5;
    uint8_t ctgid;           // 255 none
    uint8_t hg_valid;        // 1: host_group was filled
    uint16_t host_group;
};

// The result of sdev_inq83 for a drive number that names no drive (or failed
// without a path): neither a record nor NULL.
#define INQ_NODRIVE ((inqinfo_t *)(intptr_t)-1)

// Sizes of the inquiry request buffer (pass-through header, sense, data).
enum : size_t { INQ_REQ_HDR = 56, INQ_SENSE_OFF = 56, INQ_SENSE_LEN = 255, INQ_DATA_OFF = 312,
                INQ_DATA_LEN = 512, INQ_BUF_LEN = 824 };

// Reads and decodes the inquiry data of a disk: path when not NULL, else
// "\\.\PhysicalDrive<drive_no>". page83_only: 0 standard data first, page
// 0x83 only when needed; verbose: diagnostics to the log and error reports.
// The static record, NULL (not a decodable array volume, or a SCSI status),
// or INQ_NODRIVE when no path was given and the device did not open, the
// pass-through failed or the page 0x83 LDEV was out of range (these give
// NULL with a path).
inqinfo_t *sdev_inq83(int page83_only, int verbose, unsigned drive_no, const char *path);

// The volume identity text of pair replies (same layout as the page 0x83
// identifier). 0, or -1 when all 36 bytes are zero. Serial and LDEV are -1
// when not decodable; the texts point to static texts that hold "-" unless a
// virtual command-device record put its undecodable text there.
int inq_serial_ldev(const uint8_t *text36, int *serial_out, int *ldev_out, const char **serial_text_out,
                    const char **ldev_text_out);

// Replacements of the standard and page 0x83 inquiry of an open device that
// does not take the pass-through: 1 when the query succeeded (data then holds
// inquiry-shaped data, possibly empty), 0 when it failed. data is the
// INQ_DATA_LEN-byte data area.
int sdev_query_std(hostdev_t *dev, uint8_t *data);
int sdev_query_p83(hostdev_t *dev, uint8_t *data);

// ---- decoders (the pieces of sdev_inq83, for the inquiry over IP too) ----
enum inq_decode_t {
    INQ_DEC_OK = 0,         // the record is complete
    INQ_DEC_PAGE = 1,       // standard data decoded; the page 0x83 pass must follow
    INQ_DEC_REFUSED = 2,    // not a supported array volume (result NULL)
    INQ_DEC_BADLDEV = 3,    // page 0x83 LDEV out of range (NULL with a path, INQ_NODRIVE without)
};
// d is a data area of at least INQ_DATA_LEN bytes (zero beyond what the
// device returned).
inq_decode_t inq_decode_std(const uint8_t *d, inqinfo_t *r, int verbose);
inq_decode_t inq_decode_p83(const uint8_t *d, inqinfo_t *r, int verbose);
// The product-code test of standard data d (additional length at least 43,
// a product id not beginning "St", a product code of the arrays at 36, or
// "WB00" at 128); with_wn takes the code "WN" too.
bool inq_product_code(const uint8_t *d, const char *product, bool with_wn);
// The part of that test that names the midrange families ("Y27", "Y37",
// "WB00" at 128, '7' with '1', '3', '5' or '7').
bool inq_midrange(const uint8_t *d, const char *product);
// Serial and LDEV of standard data, from bytes 36..47 (and 128..131).
void inq_std_ident(const uint8_t *d, int32_t *serial, int32_t *ldev);
// The fields of standard data the IP command device's inquiry reads: the
// peripheral device type (0 a disk), the additional length, vendor (8
// characters at 8) and product (16 at 16) copied without a terminator, and
// the port's cluster and letter characters (49, 50).
enum : size_t { INQ_STD_PERIPHERAL = 0, INQ_STD_ADD_LEN = 4, INQ_STD_VENDOR = 8, INQ_STD_PRODUCT = 16,
                INQ_STD_PORT_CLUSTER = 49, INQ_STD_PORT_LETTER = 50 };
inline uint8_t inq_std_peripheral(const uint8_t *d) { return d[INQ_STD_PERIPHERAL]; }
inline uint8_t inq_std_add_len(const uint8_t *d) { return d[INQ_STD_ADD_LEN]; }
void inq_std_names(const uint8_t *d, char *vendor8, char *product16);
inline uint8_t inq_std_port_cluster(const uint8_t *d) { return d[INQ_STD_PORT_CLUSTER]; }
inline uint8_t inq_std_port_letter(const uint8_t *d) { return d[INQ_STD_PORT_LETTER]; }
// The volume a page 0x83 identifies (identifier at 8, port bytes at 32 and
// 33): false when the identifier is none the arrays give.
enum : int { INQ_PORT_TEXT = 0, INQ_PORT_INDEX = 1, INQ_PORT_DIGITS = 2 };
struct inq_p83_id_t {
    int form;                 // INQ_PORT_*: port characters, a port index (hi * 4 + lo), or digits
    long serial, ldev;
    uint8_t port_hi, port_lo;
};
bool inq_p83_ident(const uint8_t *page, inq_p83_id_t *out);
// 1 when the product id (up to 16 characters) marks a command device.
int inq_is_cmddev_product(const char *product);
// "CL<cluster>-<letter>" of a port index 0..255 into out (13 bytes); 0, or -1
// for an index outside 0..255.
int inq_port_name(int index, char *out);
