// Drive layouts: the partition tables on a disk's blocks (MBR with the EBR
// chain of its extended partition, GPT behind its protective MBR) and the
// layout images of the layout files, which keep the structure images of the
// system's layout calls so that files stay interchangeable:
//
//   classic   header 8 (0 count, 4 MBR signature), entries of 32 bytes
//             (0 start, 8 length, 16 hidden sectors, 20 number, 24 type,
//             25 boot, 26 recognized, 27 rewrite); four slots for the MBR
//             and four for each EBR (its logical partition, the link to the
//             next EBR, two empty slots)
//   extended  header 48 (0 style: 0 MBR, 1 GPT, 2 RAW; 4 count; 8 the MBR
//             signature or the GPT disk GUID; 24 usable start, 32 usable
//             length, 40 largest entry count), entries of 144 bytes (0
//             style, 8 start, 16 length, 24 number, 28 rewrite; MBR: 32 type,
//             33 boot, 34 recognized, 36 hidden sectors; GPT: 32 type GUID,
//             48 partition GUID, 64 attributes, 72 name of 36 UTF-16 units)
//
// all numbers little-endian, offsets and lengths in bytes. A layout file is a
// 200-byte header (three text lines at 0, 128 and 160, the serial at 192 and
// the LDEV at 196) and the image. Every byte position of these blocks is read
// and written here and nowhere else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum : int { LAY_MBR = 0, LAY_GPT = 1, LAY_RAW = 2 };
enum : size_t {
    LAY_CLASSIC_MAX = 32776,   // room for an image of each form
    LAY_EX_MAX = 147504,
    LAY_MAX_ENTRIES = 1024,
    LAY_FILE_HDR = 200,
    LAY_CLASSIC_HDR = 8,
    LAY_EX_HDR = 48,
    LAY_BLOCK = 512,
};

// One entry of a layout.
struct lay_part_t {
    int style = LAY_MBR;               // extended form: the entry's style
    uint64_t start = 0, length = 0;    // bytes
    uint32_t number = 0;
    bool rewrite = false;
    // MBR
    uint8_t type = 0;
    bool boot = false, recognized = false;
    uint32_t hidden = 0;
    // GPT
    uint8_t type_guid[16] = {}, id_guid[16] = {};
    uint64_t attributes = 0;
    uint8_t name[72] = {};             // UTF-16LE
};

struct lay_t {
    bool ex = false;                   // the extended form
    int style = LAY_MBR;               // LAY_* (the classic form is MBR)
    uint32_t signature = 0;            // MBR disk signature
    uint8_t disk_guid[16] = {};
    uint64_t usable_start = 0, usable_length = 0;   // GPT, bytes
    uint32_t max_count = 0;            // GPT: entries the table has room for
    std::vector<lay_part_t> parts;
};

// The image of a layout in its form.
std::vector<uint8_t> lay_encode(const lay_t &l);
// An image of n bytes in a form: false with why when its size does not hold
// the form's header and exactly its count of entries, or its style is not one.
bool lay_decode(const uint8_t *p, size_t n, bool ex, lay_t &out, std::string &why);

// The layout file: header and image.
std::vector<uint8_t> layfile_encode(const char *devname, int32_t serial, int32_t ldev, const std::vector<uint8_t> &image);
// The serial and LDEV of a file's header (at least LAY_FILE_HDR bytes).
void layfile_ident(const uint8_t *file, int32_t *serial, int32_t *ldev);

// The text that names a layout's disk: the MBR signature as "%08X", the GPT
// disk GUID in its usual form.
std::string lay_signature_text(const lay_t &l);

// Reads count blocks from lba into out; false when the read failed (errno).
using lay_reader_t = std::function<bool(uint64_t lba, uint32_t count, uint8_t *out)>;
// A reader of blocks kept in memory by their LBA (absent ones read as zeros)
// on a disk of 'blocks' blocks, for the tests and the fuzz target.
lay_reader_t lay_memory_reader(const std::map<uint64_t, std::vector<uint8_t>> &b, uint64_t blocks);
// The tables of a disk of 'blocks' blocks as a layout of the form: 0; -1 a
// read failed (errno); LAY_GPT_CLASSIC the classic form of a GPT disk (it
// cannot describe one).
constexpr int LAY_GPT_CLASSIC = -2;   // not a result code: lay_read_disk's own outcome
int lay_read_disk(const lay_reader_t &rd, uint64_t blocks, bool ex, lay_t &out);
// The layout checked as the tables of a disk of 'blocks' blocks: "" when it
// can be written, else what is wrong (entries outside the disk or the
// extended partition, overlapping partitions, a broken EBR chain, a style
// that names no table).
std::string lay_check(const lay_t &l, uint64_t blocks);
// The blocks that write a checked layout: (LBA, 512 bytes) each. mbr0 is the
// disk's block 0 now (its boot code is kept); gpt_before: the disk holds a
// GPT now (its headers are cleared when an MBR takes its place).
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> lay_tables(const lay_t &l, uint64_t blocks, const uint8_t *mbr0,
                                                                  bool gpt_before);
// Whether block 1 holds a GPT header signature.
bool lay_is_gpt_header(const uint8_t *block);

// The entry lines of -inqdump.
void lay_dump(const lay_t &l);
