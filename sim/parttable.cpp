// Partition tables of a simulated disk (see parttable.h).
#include "parttable.h"

#include <cstring>

#include "devblock.h"
#include "platform/byteorder.h"

namespace sim {

namespace {

// The master boot record and each extended boot record.
namespace mbr {
// Finds the partitions recorded in a simulated disk's blocks. read_partitions starts at block 0:
// without the boot record's mark there is no table, a protective entry hands the whole job to
// read_gpt, and otherwise the four primary slots and then the chain of logical partitions are
// read. Disk supplies the blocks, with zeros for those not stored. Entries that reach past the end
// of the disk are left out without an error.
constexpr size_t Entries = 446, EntrySize = 16, EntryCount = 4;
constexpr size_t Magic = 510;
constexpr size_t Type = 4, StartLba = 8, Sectors = 12;   // in an entry (little-endian 32-bit numbers)
constexpr uint8_t GptProtective = 0xEE;
}  // namespace mbr

// The GPT header and its entries (little-endian numbers).
namespace gpt {
constexpr char Signature[] = "EFI PART";
constexpr size_t HeaderSize = 12, HeaderCrc = 16, EntriesLba = 72, EntryCount = 80, EntrySize = 84, EntriesCrc = 88;
constexpr size_t TypeGuid = 0, FirstLba = 32, LastLba = 40;   // in an entry
// 92 is just enough for the last header field read here, EntriesCrc at 88 with its 4 bytes.
constexpr uint32_t MinHeader = 92, MaxEntries = 1024;
}  // namespace gpt

// kMaxChain limits the records visited, since a record without a usable partition does not advance
// the number that kMaxPart limits.
constexpr int kMaxPart = 128, kMaxChain = 128;

bool extended_type(uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }

struct Disk {
    const Ldev &l;
    std::vector<uint8_t> block(uint64_t lba) const {
        // Blocks are stored under 32-bit numbers; a larger lba reads as zeros instead of being cut
        // down to some low block.
        auto it = lba <= 0xFFFFFFFFu ? l.data.find(uint32_t(lba)) : l.data.end();
        return it == l.data.end() ? std::vector<uint8_t>(kBlock, 0) : it->second;
    }
    std::vector<uint8_t> blocks(uint64_t lba, uint64_t n) const {
        std::vector<uint8_t> v;
        for (uint64_t i = 0; i < n; ++i) {
            auto b = block(lba + i);
            v.insert(v.end(), b.begin(), b.end());
        }
        return v;
    }
};

bool has_magic(const std::vector<uint8_t> &b) { return b[mbr::Magic] == 0x55 && b[mbr::Magic + 1] == 0xAA; }

// Entry 1, for example, starts at 446 + 16 = 462.
const uint8_t *entry(const std::vector<uint8_t> &b, size_t i) { return &b[mbr::Entries + i * mbr::EntrySize]; }

// A GPT header at lba with valid CRCs, its entries into 'ents'.
bool gpt_at(const Disk &d, uint64_t lba, std::vector<uint8_t> &hdr, std::vector<uint8_t> &ents, uint32_t &n, uint32_t &size) {
    hdr = d.block(lba);
    if (memcmp(hdr.data(), gpt::Signature, 8) != 0) return false;
    uint32_t hsize = bo::get_le32(&hdr[gpt::HeaderSize]);
    // The lower bound covers every field read below, the upper one keeps the copy for the CRC
    // within the single block read.
    if (hsize < gpt::MinHeader || hsize > kBlock) return false;
    uint32_t crc = bo::get_le32(&hdr[gpt::HeaderCrc]);
    std::vector<uint8_t> h(hdr.begin(), hdr.begin() + hsize);
    // The header's CRC is computed with its own field as zero, so this is done on a copy and hdr
    // stays intact.
    memset(&h[gpt::HeaderCrc], 0, 4);
    if (crc32_ieee(h.data(), h.size()) != crc) return false;
    n = bo::get_le32(&hdr[gpt::EntryCount]);
    size = bo::get_le32(&hdr[gpt::EntrySize]);
    // Bounds the table to 1024 entries of 1024 bytes, 1 MiB, before it is read; 128 bytes also
    // cover every entry field used.
    if (n == 0 || n > gpt::MaxEntries || size < 128 || size > 1024 || size % 8) return false;
    uint64_t bytes = uint64_t(n) * size;
    // Rounds up to whole blocks, while the CRC below covers only the entries' own bytes.
    ents = d.blocks(bo::get_le64(&hdr[gpt::EntriesLba]), (bytes + kBlock - 1) / kBlock);
    return crc32_ieee(ents.data(), size_t(bytes)) == bo::get_le32(&hdr[gpt::EntriesCrc]);
}

void read_gpt(const Disk &d, const std::string &dev, std::vector<HostPart> &out) {
    std::vector<uint8_t> hdr, ents;
    uint32_t n = 0, size = 0;
    // The backup header in the last block is tried only when the primary fails. The test for more
    // than one block keeps blocks - 1 from wrapping or landing on block 0.
    if (!gpt_at(d, 1, hdr, ents, n, size) && !(d.l.blocks > 1 && gpt_at(d, d.l.blocks - 1, hdr, ents, n, size))) return;
    static const uint8_t zero[16] = {};
    for (uint32_t i = 0; i < n && i < uint32_t(kMaxPart); ++i) {
        const uint8_t *e = &ents[size_t(i) * size];
        // An unused entry is skipped but keeps its number, so the entry at index 2 is partition 3
        // whatever precedes it.
        if (memcmp(e + gpt::TypeGuid, zero, 16) == 0) continue;
        uint64_t first = bo::get_le64(e + gpt::FirstLba), last = bo::get_le64(e + gpt::LastLba);
        // The last block is inclusive: 2048 to 4095 is 2048 blocks. Refusing last < first keeps
        // that length from wrapping.
        if (last < first || last >= d.l.blocks) continue;
        out.push_back(HostPart{dev, int(i) + 1, first, last - first + 1});
    }
}

}  // namespace

uint32_t crc32_ieee(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

std::vector<HostPart> read_partitions(const std::string &dev, const Ldev &l) {
    std::vector<HostPart> out;
    Disk d{l};
    std::vector<uint8_t> m = d.block(0);
    if (!has_magic(m)) return out;
    // All four slots are checked before any primary is taken. If the GPT proves invalid the result
    // is empty, with no fallback to the MBR entries.
    for (size_t i = 0; i < mbr::EntryCount; ++i)
        if (entry(m, i)[mbr::Type] == mbr::GptProtective) {
            read_gpt(d, dev, out);
            return out;
        }
    uint64_t ext_start = 0, ext_len = 0;
    for (size_t i = 0; i < mbr::EntryCount; ++i) {
        const uint8_t *e = entry(m, i);
        uint64_t start = bo::get_le32(e + mbr::StartLba), len = bo::get_le32(e + mbr::Sectors);
        if (e[mbr::Type] == 0 || len == 0) continue;
        if (extended_type(e[mbr::Type])) {
            // Only the first extended entry is followed; it gets no number of its own in the
            // result.
            if (!ext_start) ext_start = start, ext_len = len;
            continue;
        }
        // Both are 64-bit, so the sum of two 32-bit values cannot wrap past the check.
        if (start + len <= l.blocks) out.push_back(HostPart{dev, int(i) + 1, start, len});
    }
    // The chain of extended boot records: each holds one logical partition
    // (relative to itself) and the link to the next (relative to the
    // extended partition).
    int number = 5;
    uint64_t ebr = ext_start;
    for (int k = 0; ebr && k < kMaxChain && number <= kMaxPart; ++k) {
        // Each record must lie inside the extended partition and on the disk, or the chain ends
        // there.
        if (ebr < ext_start || ebr >= ext_start + ext_len || ebr >= l.blocks) break;
        std::vector<uint8_t> b = d.block(ebr);
        if (!has_magic(b)) break;
        const uint8_t *lp = entry(b, 0), *link = entry(b, 1);
        // With the extended partition at 1000, a first entry starting at 63 gives 1063, and a link
        // of 500 leads to the record at 1500.
        uint64_t start = ebr + bo::get_le32(lp + mbr::StartLba), len = bo::get_le32(lp + mbr::Sectors);
        if (lp[mbr::Type] != 0 && len && start + len <= l.blocks) out.push_back(HostPart{dev, number++, start, len});
        uint64_t next = extended_type(link[mbr::Type]) ? ext_start + bo::get_le32(link + mbr::StartLba) : 0;
        ebr = next > ebr ? next : 0;   // a chain only goes forward
    }
    return out;
}

}  // namespace sim
