// Drive layouts: disk tables and layout images (see laycodec.h).
#include "laycodec.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/byteorder.h"

namespace {

using bo::get_le16;
using bo::get_le32;
using bo::get_le64;
using bo::put_le16;
using bo::put_le32;
using bo::put_le64;

// The classic image.
namespace cl {
// Count and Signature are offsets into the image. Start to Rewrite are offsets from the beginning
// of one entry, which sits at LAY_CLASSIC_HDR + i * Entry.
constexpr size_t Count = 0, Signature = 4;
constexpr size_t Entry = 32;
constexpr size_t Start = 0, Length = 8, Hidden = 16, Number = 20, Type = 24, Boot = 25, Recognized = 26, Rewrite = 27;
}  // namespace cl

// The extended image.
namespace ex {
// Signature and DiskGuid share offset 8, because the style decides which of the two the header
// holds. The entries work the same way: the MBR and GPT fields both begin at 32, so the style must
// be known before either set is read or written.
constexpr size_t Style = 0, Count = 4, Signature = 8, DiskGuid = 8, UsableStart = 24, UsableLength = 32, MaxCount = 40;
constexpr size_t Entry = 144;
constexpr size_t EStyle = 0, Start = 8, Length = 16, Number = 24, Rewrite = 28;
constexpr size_t MbrType = 32, MbrBoot = 33, MbrRecognized = 34, MbrHidden = 36;
constexpr size_t GptType = 32, GptId = 48, GptAttributes = 64, GptName = 72, GptNameLen = 72;
}  // namespace ex

// The layout file's header.
namespace lf {
constexpr size_t DevFile = 0, DevFileLen = 128, Ser = 128, SerLen = 32, Ldev = 160, LdevLen = 32;
constexpr size_t Serial = 192, LdevNo = 196;
}  // namespace lf

// The master boot record and the extended boot records.
namespace mbr {
// The four slots end at 446 + 4 * 16 = 510, exactly where the two magic bytes begin. An EBR uses
// the same positions, so the slot helpers serve both kinds of record.
constexpr size_t Signature = 440, Entries = 446, Entry = 16, Slots = 4, Magic = 510;
constexpr size_t Boot = 0, ChsStart = 1, Type = 4, ChsEnd = 5, Lba = 8, Sectors = 12;
constexpr uint8_t BootFlag = 0x80, Protective = 0xEE;
}  // namespace mbr

// The GPT header and its entries.
namespace gpt {
constexpr char Sig[] = "EFI PART";
constexpr size_t Signature = 0, Revision = 8, HeaderSize = 12, HeaderCrc = 16, MyLba = 24, AltLba = 32,
                 FirstUsable = 40, LastUsable = 48, DiskGuid = 56, EntriesLba = 72, EntryCount = 80, EntrySize = 84,
                 EntriesCrc = 88;
// HeaderLen ends just behind the entries' CRC (88 + 4), and EntryLen just behind the name (56 +
// 72). These are the sizes written; reading also accepts larger ones.
constexpr uint32_t HeaderLen = 92, RevisionOne = 0x00010000, EntryLen = 128, MinEntries = 128;
constexpr size_t EType = 0, EId = 16, EFirst = 32, ELast = 40, EAttributes = 48, EName = 56, ENameLen = 72;
}  // namespace gpt

// The block size as a 64-bit value, so that products with 32-bit block numbers are formed in 64
// bits and do not wrap at 4 GiB.
constexpr uint64_t B = LAY_BLOCK;
// 4 + 255 * 4 = 1024 entries, which is LAY_MAX_ENTRIES, so lay_decode still accepts the image of
// the longest chain read here.
constexpr int kMaxChain = 255;   // EBRs: with the MBR's slots, 1024 entries

// The types that mark a container or a link instead of a partition with data. Reading, checking
// and writing share this test, so a type added here changes how all three follow the chain.
bool extended_type(uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }
bool is_zero(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

// The zlib CRC-32 from a zero start, used for both the GPT header and the entry array. The length
// is narrowed to uInt; callers pass at most a table of 1024 entries of 512 bytes.
uint32_t crc(const uint8_t *p, size_t n) { return (uint32_t)crc32(0L, p, (uInt)n); }

// ---- images ----

void put_text(uint8_t *p, size_t room, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Copies the text without its terminator and leaves the rest of the field alone, so the caller
// must hand over zeroed bytes. A text as long as the room fills it with no NUL behind it, and a
// longer one is cut.
void put_text(uint8_t *p, size_t room, const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    size_t n = strnlen(buf, room);
    memcpy(p, buf, n);
}

void encode_classic(const lay_t &l, std::vector<uint8_t> &v) {
    // Sizes and zeroes the image in one step, so the bytes between Rewrite and the next entry stay
    // defined. Four entries give 8 + 4 * 32 = 136 bytes, the size lay_decode demands for a count
    // of 4.
    v.assign(LAY_CLASSIC_HDR + l.parts.size() * cl::Entry, 0);
    put_le32(&v[cl::Count], (uint32_t)l.parts.size());
    put_le32(&v[cl::Signature], l.signature);
    for (size_t i = 0; i < l.parts.size(); i++) {
        const lay_part_t &p = l.parts[i];
        uint8_t *e = &v[LAY_CLASSIC_HDR + i * cl::Entry];
        put_le64(e + cl::Start, p.start);
        put_le64(e + cl::Length, p.length);
        put_le32(e + cl::Hidden, p.hidden);
        put_le32(e + cl::Number, p.number);
        e[cl::Type] = p.type;
        e[cl::Boot] = p.boot;
        e[cl::Recognized] = p.recognized;
        e[cl::Rewrite] = p.rewrite;
    }
}

void encode_ex(const lay_t &l, std::vector<uint8_t> &v) {
    // Zeroing matters here: the fields of the style not in use, and the gaps between fields, are
    // never written below and must come out as zeros.
    v.assign(LAY_EX_HDR + l.parts.size() * ex::Entry, 0);
    put_le32(&v[ex::Style], (uint32_t)l.style);
    put_le32(&v[ex::Count], (uint32_t)l.parts.size());
    if (l.style == LAY_GPT) {
        memcpy(&v[ex::DiskGuid], l.disk_guid, 16);
        put_le64(&v[ex::UsableStart], l.usable_start);
        put_le64(&v[ex::UsableLength], l.usable_length);
        put_le32(&v[ex::MaxCount], l.max_count);
    } else {
        put_le32(&v[ex::Signature], l.signature);
    }
    for (size_t i = 0; i < l.parts.size(); i++) {
        const lay_part_t &p = l.parts[i];
        uint8_t *e = &v[LAY_EX_HDR + i * ex::Entry];
        put_le32(e + ex::EStyle, (uint32_t)p.style);
        put_le64(e + ex::Start, p.start);
        put_le64(e + ex::Length, p.length);
        put_le32(e + ex::Number, p.number);
        e[ex::Rewrite] = p.rewrite;
        // The entry's own style picks the fields, not the layout's. An entry of another style
        // keeps just the common fields above.
        if (p.style == LAY_GPT) {
            memcpy(e + ex::GptType, p.type_guid, 16);
            memcpy(e + ex::GptId, p.id_guid, 16);
            put_le64(e + ex::GptAttributes, p.attributes);
            memcpy(e + ex::GptName, p.name, ex::GptNameLen);
        } else if (p.style == LAY_MBR) {
            e[ex::MbrType] = p.type;
            e[ex::MbrBoot] = p.boot;
            e[ex::MbrRecognized] = p.recognized;
            put_le32(e + ex::MbrHidden, p.hidden);
        }
    }
}

// ---- MBR ----

const uint8_t *slot(const uint8_t *blk, size_t i) { return blk + mbr::Entries + i * mbr::Entry; }
bool has_magic(const uint8_t *blk) { return blk[mbr::Magic] == 0x55 && blk[mbr::Magic + 1] == 0xAA; }

// An MBR slot as a layout entry: its start relative to 'base' (blocks).
lay_part_t mbr_entry(const uint8_t *e, uint64_t base, bool ex) {
    lay_part_t p;
    p.style = LAY_MBR;
    p.type = e[mbr::Type];
    // An empty slot stays a default entry, whatever its other bytes hold, so it carries no stray
    // start or length into the layout.
    if (p.type == 0) return p;
    p.boot = e[mbr::Boot] == mbr::BootFlag;
    p.hidden = get_le32(e + mbr::Lba);
    // The hidden count is the raw block number of the slot, relative to the base. With an EBR at
    // block 2048 and a slot value of 63, hidden is 63 and the start is (2048 + 63) * 512 bytes.
    p.start = (base + p.hidden) * B;
    p.length = (uint64_t)get_le32(e + mbr::Sectors) * B;
    // Links and extended partitions count as not recognized; read_mbr relies on this flag to hand
    // out numbers and to find the chain.
    p.recognized = !extended_type(p.type);
    (void)ex;
    return p;
}

// The caller works out lba, since what it is relative to depends on the slot: the disk for the
// MBR, the EBR itself for a logical partition, the extended partition for a link. The layout's
// hidden field is not used.
void put_mbr_slot(uint8_t *blk, size_t i, const lay_part_t &p, uint32_t lba) {
    uint8_t *e = blk + mbr::Entries + i * mbr::Entry;
    memset(e, 0, mbr::Entry);
    // The slot was cleared first, so an empty entry leaves 16 zero bytes instead of the old slot.
    if (p.type == 0) return;
    e[mbr::Boot] = p.boot ? mbr::BootFlag : 0;
    // Addresses by LBA alone: the cylinder-head-sector fields say so.
    static const uint8_t chs_none[3] = {0xFE, 0xFF, 0xFF};
    memcpy(e + mbr::ChsStart, chs_none, 3);
    e[mbr::Type] = p.type;
    memcpy(e + mbr::ChsEnd, chs_none, 3);
    put_le32(e + mbr::Lba, lba);
    put_le32(e + mbr::Sectors, (uint32_t)(p.length / B));
}

// Fills the layout in groups of four: the MBR's slots, then four entries for each EBR, empty ones
// included. check_mbr and lay_tables find a group by its index alone, so no entry may be dropped.
// Returns -1 only for a failed read; a chain that breaks off ends the list and still gives 0.
int read_mbr(const lay_reader_t &rd, const uint8_t *b0, uint64_t blocks, bool ex, lay_t &out) {
    out.style = LAY_MBR;
    out.signature = get_le32(b0 + mbr::Signature);
    uint64_t ext_start = 0, ext_len = 0;
    for (size_t i = 0; i < mbr::Slots; i++) {
        lay_part_t p = mbr_entry(slot(b0, i), 0, ex);
        // Primary numbers follow the slot, so a partition in the third slot is 3 even when the
        // second is empty. Extended partitions keep number 0.
        if (p.type && p.recognized) p.number = (uint32_t)i + 1;
        // The first extended entry with a length starts the chain. ext_start of 0 means none was
        // found, which works because block 0 is the MBR.
        if (p.type && !p.recognized && !ext_start && p.length) ext_start = p.start / B, ext_len = p.length / B;
        out.parts.push_back(p);
    }
    // The chain: each EBR holds a logical partition (relative to itself) and
    // the link to the next EBR (relative to the extended partition).
    uint32_t number = 5;
    uint8_t blk[LAY_BLOCK];
    for (uint64_t ebr = ext_start, k = 0; ebr && k < (uint64_t)kMaxChain; k++) {
        // A link outside the extended partition or the disk is not followed. What was read up to
        // there stays in the layout.
        if (ebr >= ext_start + ext_len || ebr >= blocks) break;
        if (!rd(ebr, 1, blk)) return -1;
        if (!has_magic(blk)) break;
        lay_part_t lp = mbr_entry(slot(blk, 0), ebr, ex);
        // Its base is the start of the extended partition, not this EBR. With the extended
        // partition at 2048 and a link value of 4096, the next EBR is at block 6144.
        lay_part_t link = mbr_entry(slot(blk, 1), ext_start, ex);
        if (lp.type && lp.recognized) lp.number = number++;
        // A second slot that is no link is replaced by a blank entry, which keeps the group at
        // four and ends the chain below.
        if (!extended_type(link.type)) link = lay_part_t{};
        out.parts.push_back(lp);
        out.parts.push_back(link);
        out.parts.push_back(lay_part_t{});
        out.parts.push_back(lay_part_t{});
        uint64_t next = link.type ? link.start / B : 0;
        // The chain may only move forward. A link back to this or an earlier EBR ends it, so a
        // circular chain cannot repeat its partitions.
        ebr = next > ebr ? next : 0;
    }
    return 0;
}

// ---- GPT ----

bool read_gpt_at(const lay_reader_t &rd, uint64_t lba, uint64_t blocks, lay_t &out, bool &io_failed) {
    uint8_t h[LAY_BLOCK];
    if (!rd(lba, 1, h)) {
        // Tells a failed read from a block that holds no valid GPT. Both return false, but
        // lay_read_disk reports just the first as an error, and only after the backup has been
        // tried.
        io_failed = true;
        return false;
    }
    if (memcmp(h + gpt::Signature, gpt::Sig, 8) != 0) return false;
    uint32_t hsize = get_le32(h + gpt::HeaderSize);
    // Keeps the fixed fields inside the checksummed bytes and the header inside the one block that
    // was read, as hsize is used as a copy length next.
    if (hsize < gpt::HeaderLen || hsize > LAY_BLOCK) return false;
    uint8_t hc[LAY_BLOCK];
    memcpy(hc, h, hsize);
    // The header's CRC is computed with its own field as zero, so the field is cleared in a copy
    // and the stored value taken from the original.
    memset(hc + gpt::HeaderCrc, 0, 4);
    if (crc(hc, hsize) != get_le32(h + gpt::HeaderCrc)) return false;
    uint32_t n = get_le32(h + gpt::EntryCount), esize = get_le32(h + gpt::EntrySize);
    uint64_t elba = get_le64(h + gpt::EntriesLba);
    // These limits come before the allocation: with at most 1024 entries of at most 512 bytes, the
    // table takes no more than 512 KiB. An entry of at least 128 bytes makes every field read
    // below fall inside it.
    if (n == 0 || n > LAY_MAX_ENTRIES || esize < gpt::EntryLen || esize > LAY_BLOCK || esize % 8) return false;
    uint64_t bytes = (uint64_t)n * esize, nblk = (bytes + B - 1) / B;
    // Compared by subtraction, because elba + nblk could wrap for a huge elba. The first test
    // keeps the subtraction from going below zero.
    if (elba >= blocks || nblk > blocks - elba) return false;
    std::vector<uint8_t> ents((size_t)(nblk * B));
    for (uint64_t i = 0; i < nblk; i++)
        if (!rd(elba + i, 1, &ents[(size_t)(i * B)])) {
            io_failed = true;
            return false;
        }
    // Covers exactly the n * esize bytes of the entries, not the rest of the last block, which was
    // read only because reads are in whole blocks.
    if (crc(ents.data(), (size_t)bytes) != get_le32(h + gpt::EntriesCrc)) return false;
    // The layout is first touched here, after both checksums passed, so a rejected header leaves
    // nothing behind for the attempt with the backup.
    out.style = LAY_GPT;
    memcpy(out.disk_guid, h + gpt::DiskGuid, 16);
    uint64_t first = get_le64(h + gpt::FirstUsable), last = get_le64(h + gpt::LastUsable);
    out.usable_start = first * B;
    // The last block is inclusive, hence the + 1: blocks 34 to 2014 are 1981 blocks. A last block
    // before the first gives an empty range instead of a wrapped one.
    out.usable_length = last >= first ? (last - first + 1) * B : 0;
    out.max_count = n;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = &ents[(size_t)i * esize];
        if (is_zero(e + gpt::EType, 16)) continue;
        uint64_t a = get_le64(e + gpt::EFirst), z = get_le64(e + gpt::ELast);
        lay_part_t p;
        p.style = LAY_GPT;
        p.start = a * B;
        p.length = z >= a ? (z - a + 1) * B : 0;
        // The number is the slot's position from 1, and empty slots are skipped. Entries in slots
        // 0 and 2 become numbers 1 and 3, from which lay_tables can put them back in the same
        // slots.
        p.number = i + 1;
        memcpy(p.type_guid, e + gpt::EType, 16);
        memcpy(p.id_guid, e + gpt::EId, 16);
        p.attributes = get_le64(e + gpt::EAttributes);
        memcpy(p.name, e + gpt::EName, gpt::ENameLen);
        out.parts.push_back(p);
    }
    return true;
}

// ---- checks ----

struct range_t {
    // Half-open, so a partition that begins where another ends does not overlap it.
    uint64_t a, z;   // blocks [a, z)
    const char *what;
    uint32_t number;
};

// Takes a copy because it sorts. Once sorted by start, comparing neighbours is enough for ranges
// that are not empty: if any two overlap, the earlier one also overlaps its direct successor. [10,
// 20) and [20, 30) pass, while [10, 21) and [20, 30) are reported.
std::string overlaps(std::vector<range_t> v) {
    std::sort(v.begin(), v.end(), [](const range_t &x, const range_t &y) { return x.a < y.a; });
    for (size_t i = 1; i < v.size(); i++)
        if (v[i].a < v[i - 1].z) {
            char b[160];
            snprintf(b, sizeof b, "%s %u overlaps %s %u", v[i].what, v[i].number, v[i - 1].what, v[i - 1].number);
            return b;
        }
    return "";
}

std::string entry_text(const char *what, size_t i, const char *problem) {
    char b[160];
    snprintf(b, sizeof b, "%s %zu %s", what, i, problem);
    return b;
}

// An MBR entry's bytes as blocks: "" when whole, inside the disk and fit for
// 32-bit block numbers.
std::string mbr_bounds(const lay_part_t &p, size_t i, uint64_t blocks) {
    if (p.start % B || p.length % B || p.length == 0) return entry_text("entry", i, "is not whole blocks");
    if (p.start / B == 0) return entry_text("entry", i, "starts at the master boot record");
    // Start and length each have to fit a 32-bit slot field. This test also bounds both values, so
    // the sums after it cannot overflow.
    if (p.start / B > 0xFFFFFFFFu || p.length / B > 0xFFFFFFFFu) return entry_text("entry", i, "lies beyond 2 TiB");
    if (p.start / B + p.length / B > blocks) return entry_text("entry", i, "lies beyond the end of the disk");
    return "";
}

std::string check_mbr(const lay_t &l, uint64_t blocks) {
    const auto &v = l.parts;
    // The position of an entry tells its role, so an incomplete group would leave the chain walk
    // reading past the vector.
    if (v.size() % mbr::Slots) return "the entries are not groups of four";
    std::vector<range_t> used;
    std::vector<uint64_t> ebrs;
    const lay_part_t *ext = nullptr;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].style != LAY_MBR && (v[i].type || v[i].length)) return entry_text("entry", i, "is not an MBR entry");
    for (size_t i = 0; i < mbr::Slots && i < v.size(); i++) {
        const lay_part_t &p = v[i];
        if (!p.type) continue;
        std::string b = mbr_bounds(p, i, blocks);
        if (!b.empty()) return b;
        if (extended_type(p.type)) {
            if (ext) return "two extended partitions";
            ext = &p;
            // An extended partition is reported by its slot index, since it has no partition
            // number of its own.
            used.push_back({p.start / B, (p.start + p.length) / B, "extended partition", (uint32_t)i});
        } else {
            used.push_back({p.start / B, (p.start + p.length) / B, "partition", p.number});
        }
    }
    std::vector<range_t> logical;
    // Follows the block of the EBR that the current group describes. The first EBR lies at the
    // start of the extended partition, and each later one where the previous link points.
    uint64_t ebr = ext ? ext->start / B : 0;
    bool chain_ended = !ext;
    for (size_t g = 1; g * mbr::Slots < v.size(); g++) {
        const lay_part_t &lp = v[g * mbr::Slots], &link = v[g * mbr::Slots + 1];
        if (v[g * mbr::Slots + 2].type || v[g * mbr::Slots + 3].type)
            return entry_text("extended boot record", g, "has entries beyond its two");
        // Groups after the last link may exist as long as they are empty; lay_tables stops at that
        // link and would never write what they hold.
        if (chain_ended) {
            if (lp.type || link.type) return entry_text("extended boot record", g, "follows the end of the chain");
            continue;
        }
        const uint64_t ea = ext->start / B, ez = (ext->start + ext->length) / B;
        ebrs.push_back(ebr);
        if (lp.type) {
            std::string b = mbr_bounds(lp, g * mbr::Slots, blocks);
            if (!b.empty()) return b;
            if (extended_type(lp.type)) return entry_text("extended boot record", g, "holds an extended partition");
            // The start must lie behind the EBR, as the slot stores the distance from it and block
            // ebr holds the record itself. For an EBR at 2048, a logical partition can begin at
            // 2049 at the earliest.
            if (lp.start / B <= ebr || (lp.start + lp.length) / B > ez)
                return entry_text("logical partition", g, "lies outside its part of the extended partition");
            logical.push_back({lp.start / B, (lp.start + lp.length) / B, "partition", lp.number});
        }
        if (!link.type) {
            chain_ended = true;
            continue;
        }
        std::string b = mbr_bounds(link, g * mbr::Slots + 1, blocks);
        if (!b.empty()) return b;
        if (!extended_type(link.type)) return entry_text("extended boot record", g, "links with a partition that is no link");
        uint64_t next = link.start / B;
        // Links must go strictly forward and stay inside the extended partition, the same
        // condition under which read_mbr follows them, so a written chain can be read back whole.
        if (next <= ebr || next >= ez || next < ea) return entry_text("extended boot record", g, "links outside the chain");
        ebr = next;
    }
    // Partitions overlap neither each other nor the extended partition
    // (logical ones lie inside it), and no boot record lies inside one.
    std::vector<range_t> all = used;
    // The first pass sets the primaries against the extended partition. The second leaves that one
    // out and adds the logical partitions, which would otherwise always collide with it.
    std::string o = overlaps(all);
    if (!o.empty()) return o;
    std::vector<range_t> parts;
    for (auto &r : used)
        if (strcmp(r.what, "partition") == 0) parts.push_back(r);
    parts.insert(parts.end(), logical.begin(), logical.end());
    o = overlaps(parts);
    if (!o.empty()) return o;
    // Catches a logical partition that reaches over a later EBR, which the range checks allow
    // because both lie inside the extended partition.
    for (uint64_t e : ebrs)
        for (auto &r : parts)
            if (e >= r.a && e < r.z) {
                char b[120];
                snprintf(b, sizeof b, "an extended boot record lies inside partition %u", r.number);
                return b;
            }
    return "";
}

// Blocks the GPT entries of a layout take (room for at least 128).
uint64_t gpt_entry_blocks(const lay_t &l) {
    // Room for 128 entries takes 128 * 128 / 512 = 32 blocks. A max_count of 130 needs 16640 bytes
    // and is rounded up to 33 blocks.
    uint64_t n = std::max<uint64_t>(l.max_count, gpt::MinEntries);
    return (n * gpt::EntryLen + B - 1) / B;
}
// The slots in the rounded blocks, four to a block, so 33 blocks give 132 slots even when 130 were
// asked for. This is the count that goes into the header.
uint64_t gpt_slots(const lay_t &l) { return gpt_entry_blocks(l) * B / gpt::EntryLen; }

std::string check_gpt(const lay_t &l, uint64_t blocks) {
    // lay_tables depends on this limit: its search for a free slot ends only because there are at
    // least as many slots as entries.
    if (l.max_count > LAY_MAX_ENTRIES || l.parts.size() > gpt_slots(l)) return "more entries than the table holds";
    uint64_t eb = gpt_entry_blocks(l);
    // With 32 entry blocks the smallest disk accepted has 2 * 34 + 1 = 69 blocks. The test also
    // keeps the subtraction for the last usable block from wrapping.
    if (blocks < 2 * (2 + eb) + 1) return "the disk is too small for a GPT";
    // The front holds the MBR, the header and the entries, the end holds the backup entries and
    // header. On 2048 blocks with 32 entry blocks, 34 to 2014 are usable. The range follows from
    // the disk's size, not from the layout's usable_start and usable_length.
    uint64_t first = 2 + eb, last = blocks - 2 - eb;
    std::vector<range_t> v;
    for (size_t i = 0; i < l.parts.size(); i++) {
        const lay_part_t &p = l.parts[i];
        if (p.style != LAY_GPT) return entry_text("entry", i, "is not a GPT entry");
        if (is_zero(p.type_guid, 16)) return entry_text("entry", i, "has no partition type");
        if (p.start % B || p.length % B || p.length == 0) return entry_text("entry", i, "is not whole blocks");
        if (p.start / B < first || p.start / B + p.length / B - 1 > last)
            return entry_text("entry", i, "lies outside the disk's usable blocks");
        v.push_back({p.start / B, (p.start + p.length) / B, "partition", p.number});
    }
    return overlaps(v);
}

// The first three groups are little-endian numbers and the last eight bytes are printed in order,
// so bytes 01 02 03 04 05 06 07 08 09 0A print as 04030201-0605-0807-090A. The text needs 37 bytes
// with its terminator.
void put_guid_text(char *out, size_t room, const uint8_t *g) {
    snprintf(out, room, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", get_le32(g), get_le16(g + 4), get_le16(g + 6),
             g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

}  // namespace

std::vector<uint8_t> lay_encode(const lay_t &l) {
    std::vector<uint8_t> v;
    if (l.ex)
        encode_ex(l, v);
    else
        encode_classic(l, v);
    return v;
}

bool lay_decode(const uint8_t *p, size_t n, bool is_ex, lay_t &out, std::string &why) {
    out = lay_t{};
    out.ex = is_ex;
    const size_t hdr = is_ex ? LAY_EX_HDR : LAY_CLASSIC_HDR, esize = is_ex ? ex::Entry : cl::Entry;
    if (n < hdr) {
        why = "the layout is shorter than its header";
        return false;
    }
    uint32_t count = get_le32(p + (is_ex ? ex::Count : cl::Count));
    // The count is limited before it is multiplied, and the size must match exactly, so the entry
    // loops need no bounds checks of their own. An extended image of 4 entries must have 48 + 4 *
    // 144 = 624 bytes.
    if (count > LAY_MAX_ENTRIES || n != hdr + (size_t)count * esize) {
        why = "the layout's size does not match its entry count";
        return false;
    }
    if (!is_ex) {
        out.style = LAY_MBR;
        out.signature = get_le32(p + cl::Signature);
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *e = p + hdr + i * esize;
            lay_part_t q;
            q.start = get_le64(e + cl::Start);
            q.length = get_le64(e + cl::Length);
            q.hidden = get_le32(e + cl::Hidden);
            q.number = get_le32(e + cl::Number);
            q.type = e[cl::Type];
            // A nonzero byte becomes true, so encoding the layout again writes 1 for whatever
            // value stood here.
            q.boot = e[cl::Boot];
            q.recognized = e[cl::Recognized];
            q.rewrite = e[cl::Rewrite];
            out.parts.push_back(q);
        }
        return true;
    }
    out.style = (int)get_le32(p + ex::Style);
    // Only the layout's style is checked. An entry's style is kept as read, and lay_check judges
    // it before anything is written.
    if (out.style != LAY_MBR && out.style != LAY_GPT && out.style != LAY_RAW) {
        why = "the layout's partition style is unknown";
        return false;
    }
    if (out.style == LAY_GPT) {
        memcpy(out.disk_guid, p + ex::DiskGuid, 16);
        out.usable_start = get_le64(p + ex::UsableStart);
        out.usable_length = get_le64(p + ex::UsableLength);
        out.max_count = get_le32(p + ex::MaxCount);
    } else {
        out.signature = get_le32(p + ex::Signature);
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = p + hdr + i * esize;
        lay_part_t q;
        q.style = (int)get_le32(e + ex::EStyle);
        q.start = get_le64(e + ex::Start);
        q.length = get_le64(e + ex::Length);
        q.number = get_le32(e + ex::Number);
        q.rewrite = e[ex::Rewrite];
        if (q.style == LAY_GPT) {
            memcpy(q.type_guid, e + ex::GptType, 16);
            memcpy(q.id_guid, e + ex::GptId, 16);
            q.attributes = get_le64(e + ex::GptAttributes);
            memcpy(q.name, e + ex::GptName, ex::GptNameLen);
        } else if (q.style == LAY_MBR) {
            q.type = e[ex::MbrType];
            q.boot = e[ex::MbrBoot];
            q.recognized = e[ex::MbrRecognized];
            q.hidden = get_le32(e + ex::MbrHidden);
        }
        out.parts.push_back(q);
    }
    return true;
}

std::vector<uint8_t> layfile_encode(const char *devname, int32_t serial, int32_t ldev, const std::vector<uint8_t> &image) {
    std::vector<uint8_t> f(LAY_FILE_HDR + image.size(), 0);
    // The text lines are for people; layfile_ident reads the binary numbers behind them. An LDEV
    // of 18 gives "LDEV = 18(0x000012)".
    put_text(&f[lf::DevFile], lf::DevFileLen, "DEVFILE = %s\n", devname);
    put_text(&f[lf::Ser], lf::SerLen, "SER = %d\n", serial);
    put_text(&f[lf::Ldev], lf::LdevLen, "LDEV = %d(0x%06x)\n", ldev, (unsigned)ldev);
    put_le32(&f[lf::Serial], (uint32_t)serial);
    put_le32(&f[lf::LdevNo], (uint32_t)ldev);
    if (!image.empty()) memcpy(&f[LAY_FILE_HDR], image.data(), image.size());
    return f;
}

void layfile_ident(const uint8_t *file, int32_t *serial, int32_t *ldev) {
    *serial = (int32_t)get_le32(file + lf::Serial);
    *ldev = (int32_t)get_le32(file + lf::LdevNo);
}

std::string lay_signature_text(const lay_t &l) {
    char b[48];
    if (l.ex && l.style == LAY_GPT)
        put_guid_text(b, sizeof b, l.disk_guid);
    else
        snprintf(b, sizeof b, "%08X", l.signature);
    return b;
}

// Looks at the eight signature bytes alone and checks no CRC, so a header that read_gpt_at rejects
// can still count as one here.
bool lay_is_gpt_header(const uint8_t *block) { return memcmp(block + gpt::Signature, gpt::Sig, 8) == 0; }

lay_reader_t lay_memory_reader(const std::map<uint64_t, std::vector<uint8_t>> &b, uint64_t blocks) {
    // The map is captured by reference, so it must outlive the reader, and blocks changed later
    // show up in later reads.
    return [&b, blocks](uint64_t lba, uint32_t n, uint8_t *out) {
        for (uint32_t i = 0; i < n; i++) {
            auto it = b.find(lba + i);
            if (it == b.end() || it->second.size() < LAY_BLOCK)
                memset(out + (size_t)i * LAY_BLOCK, 0, LAY_BLOCK);
            else
                memcpy(out + (size_t)i * LAY_BLOCK, it->second.data(), LAY_BLOCK);
        }
        // A read past the end fails, although the buffer has been filled by then. On 100 blocks,
        // block 99 can be read and block 100 cannot.
        return lba + n <= blocks;
    };
}

int lay_read_disk(const lay_reader_t &rd, uint64_t blocks, bool is_ex, lay_t &out) {
    out = lay_t{};
    out.ex = is_ex;
    uint8_t b0[LAY_BLOCK];
    if (!rd(0, 1, b0)) return -1;
    if (!has_magic(b0)) {
        // Without the magic there is no table. The extended form can say so with RAW; the classic
        // form has no style field and gives an MBR layout without entries.
        out.style = is_ex ? LAY_RAW : LAY_MBR;
        return 0;
    }
    bool protective = false;
    // A protective entry in any of the four slots marks a GPT disk, not just one in the first.
    for (size_t i = 0; i < mbr::Slots; i++) protective |= slot(b0, i)[mbr::Type] == mbr::Protective;
    if (!protective) return read_mbr(rd, b0, blocks, is_ex, out);
    if (!is_ex) return LAY_GPT_CLASSIC;
    bool io_failed = false;
    if (read_gpt_at(rd, 1, blocks, out, io_failed)) return 0;
    out.parts.clear();
    // The last block holds the backup header, used when the primary cannot be read or fails its
    // checks. The flag stays set from the first attempt, so a failed read is reported if the
    // backup is no help either.
    if (blocks > 1 && read_gpt_at(rd, blocks - 1, blocks, out, io_failed)) return 0;
    if (io_failed) return -1;
    out = lay_t{};
    out.ex = true;
    out.style = LAY_RAW;   // a protective MBR without a readable GPT
    return 0;
}

std::string lay_check(const lay_t &l, uint64_t blocks) {
    if (l.style == LAY_RAW) return "the layout holds no partition table (style RAW)";
    return l.style == LAY_GPT ? check_gpt(l, blocks) : check_mbr(l, blocks);
}

// Expects a layout that lay_check has passed for the same number of blocks; the subtractions and
// slot searches below rely on it. The order of the list matters to a caller that writes it front
// to back: block 0 comes last in both branches, so the tables it leads to are in place before it.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> lay_tables(const lay_t &l, uint64_t blocks, const uint8_t *mbr0,
                                                                  bool gpt_before) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> out;
    std::vector<uint8_t> m(mbr0, mbr0 + LAY_BLOCK);
    // Clears just the four slots of the copied block, so the boot code in front of them survives.
    memset(&m[mbr::Entries], 0, mbr::Slots * mbr::Entry);
    m[mbr::Magic] = 0x55;
    m[mbr::Magic + 1] = 0xAA;
    if (l.style == LAY_GPT) {
        const uint64_t eb = gpt_entry_blocks(l), slots = gpt_slots(l);
        const uint64_t first = 2 + eb, last_usable = blocks - 2 - eb, last = blocks - 1;
        // Entries in their slots: by number where it names a free slot, the
        // others in the first free ones.
        std::vector<uint8_t> ents((size_t)(eb * B), 0);
        std::vector<bool> taken((size_t)slots, false);
        std::vector<size_t> place(l.parts.size(), SIZE_MAX);
        for (size_t i = 0; i < l.parts.size(); i++) {
            uint32_t n = l.parts[i].number;
            // Of two entries with the same number the first gets the slot. Numbers 3, 3 and 0 end
            // up in slots 2, 0 and 1. All numbered entries are placed before the others, so that a
            // later entry does not find its slot filled by an unnumbered one.
            if (n >= 1 && n <= slots && !taken[n - 1]) place[i] = n - 1, taken[n - 1] = true;
        }
        for (size_t i = 0, free_at = 0; i < l.parts.size(); i++) {
            if (place[i] != SIZE_MAX) continue;
            while (taken[free_at]) free_at++;
            place[i] = free_at;
            taken[free_at] = true;
        }
        for (size_t i = 0; i < l.parts.size(); i++) {
            const lay_part_t &p = l.parts[i];
            uint8_t *e = &ents[place[i] * gpt::EntryLen];
            memcpy(e + gpt::EType, p.type_guid, 16);
            memcpy(e + gpt::EId, p.id_guid, 16);
            put_le64(e + gpt::EFirst, p.start / B);
            // A GPT entry stores its last block inclusively: a start of 2048 blocks and a length
            // of 2048 blocks give 4095.
            put_le64(e + gpt::ELast, (p.start + p.length) / B - 1);
            put_le64(e + gpt::EAttributes, p.attributes);
            memcpy(e + gpt::EName, p.name, gpt::ENameLen);
        }
        // The CRC covers all slots, the empty ones too, because read_gpt_at checks it over the
        // full entry count in the header.
        const uint32_t ecrc = crc(ents.data(), (size_t)(slots * gpt::EntryLen));
        // Builds either header. The two differ in their own block, the other's block and the place
        // of their entries, and so also in their CRC.
        auto header = [&](uint64_t my, uint64_t alt, uint64_t elba) {
            std::vector<uint8_t> h(LAY_BLOCK, 0);
            memcpy(&h[gpt::Signature], gpt::Sig, 8);
            put_le32(&h[gpt::Revision], gpt::RevisionOne);
            put_le32(&h[gpt::HeaderSize], gpt::HeaderLen);
            put_le64(&h[gpt::MyLba], my);
            put_le64(&h[gpt::AltLba], alt);
            put_le64(&h[gpt::FirstUsable], first);
            put_le64(&h[gpt::LastUsable], last_usable);
            memcpy(&h[gpt::DiskGuid], l.disk_guid, 16);
            put_le64(&h[gpt::EntriesLba], elba);
            put_le32(&h[gpt::EntryCount], (uint32_t)slots);
            put_le32(&h[gpt::EntrySize], gpt::EntryLen);
            put_le32(&h[gpt::EntriesCrc], ecrc);
            // Has to come last: the CRC covers the fields set above, and its own field is still
            // zero at this point, as the checksum requires.
            put_le32(&h[gpt::HeaderCrc], crc(h.data(), gpt::HeaderLen));
            return h;
        };
        for (uint64_t i = 0; i < eb; i++) {
            std::vector<uint8_t> blk(ents.begin() + (std::ptrdiff_t)(i * B), ents.begin() + (std::ptrdiff_t)((i + 1) * B));
            // The backup entries end right before the last block. With 2048 blocks and 32 entry
            // blocks, they fill 2015 to 2046.
            out.emplace_back(last - eb + i, blk);
            out.emplace_back(2 + i, blk);
        }
        out.emplace_back(last, header(last, 1, last - eb));
        out.emplace_back(1, header(1, last, 2));
        put_le32(&m[mbr::Signature], 0);
        lay_part_t prot;
        prot.type = mbr::Protective;
        // Covers the disk behind block 0, limited to the largest count a 32-bit field can hold.
        prot.length = std::min<uint64_t>(blocks - 1, 0xFFFFFFFFu) * B;
        put_mbr_slot(m.data(), 0, prot, 1);
        out.emplace_back(0, m);
        return out;
    }
    // MBR: the EBRs first, the MBR last.
    const auto &v = l.parts;
    const lay_part_t *ext = nullptr;
    for (size_t i = 0; i < mbr::Slots && i < v.size(); i++)
        if (extended_type(v[i].type)) ext = &v[i];
    uint64_t ebr = ext ? ext->start / B : 0;
    for (size_t g = 1; ext && g * mbr::Slots < v.size(); g++) {
        const lay_part_t &lp = v[g * mbr::Slots], &link = v[g * mbr::Slots + 1];
        std::vector<uint8_t> e(LAY_BLOCK, 0);
        e[mbr::Magic] = 0x55;
        e[mbr::Magic + 1] = 0xAA;
        // The reverse of read_mbr: the logical partition relative to this EBR, the link relative
        // to the extended partition. Exchanging the bases would still work for the first EBR,
        // where both are the same block, and fail from the second on.
        if (lp.type) put_mbr_slot(e.data(), 0, lp, (uint32_t)(lp.start / B - ebr));
        if (link.type) put_mbr_slot(e.data(), 1, link, (uint32_t)(link.start / B - ext->start / B));
        out.emplace_back(ebr, e);
        if (!link.type) break;
        ebr = link.start / B;
    }
    // Zeroes the blocks of both GPT headers, so that neither signature remains on a disk that now
    // has an MBR.
    if (gpt_before) {
        out.emplace_back(1, std::vector<uint8_t>(LAY_BLOCK, 0));
        out.emplace_back(blocks - 1, std::vector<uint8_t>(LAY_BLOCK, 0));
    }
    put_le32(&m[mbr::Signature], l.signature);
    for (size_t i = 0; i < mbr::Slots && i < v.size(); i++) put_mbr_slot(m.data(), i, v[i], (uint32_t)(v[i].start / B));
    out.emplace_back(0, m);
    return out;
}

void lay_dump(const lay_t &l) {
    for (size_t i = 0; i < l.parts.size(); i++) {
        const lay_part_t &p = l.parts[i];
        // Entries of the classic form have no style of their own and are printed as MBR entries.
        int style = l.ex ? p.style : LAY_MBR;
        if (style == LAY_GPT) {
            char g[48];
            put_guid_text(g, sizeof g, p.id_guid);
            printf("[GPT_PNO = %03u]:[Atr = %016" PRIx64 "]: %s\n", p.number, p.attributes, g);
        } else if (style == LAY_MBR) {
            printf("[MBR_PNO = %03u]:[Atr = %02x]:\n", p.number, p.type);
        } else {
            printf("[RAW_PNO = %03u]:\n", p.number);
        }
        printf("ST[%03zu] -> %016" PRIx64 "\n", i, p.start);
        printf("LN[%03zu] -> %016" PRIx64 "\n", i, p.length);
    }
}
