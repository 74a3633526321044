// Fuzz target: drive layouts. The first byte picks: a layout file's image of
// either form (decoded, checked against a disk, its tables built and read
// back), or a disk's blocks (its MBR, EBR chain or GPT read as a layout of
// either form, whose image decodes again).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "laycodec.h"

namespace {

constexpr uint64_t kBlocks = 1u << 21;

struct Disk {
    std::map<uint64_t, std::vector<uint8_t>> b;
    lay_reader_t reader() { return lay_memory_reader(b, kBlocks); }
};

void roundtrip(const lay_t &l) {
    std::vector<uint8_t> img = lay_encode(l);
    lay_t back;
    std::string why;
    if (!lay_decode(img.data(), img.size(), l.ex, back, why)) __builtin_trap();
    lay_signature_text(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    data++, size--;
    const bool ex = pick & 1;
    if (pick & 2) {
        lay_t l;
        std::string why;
        if (!lay_decode(data, size, ex, l, why)) return 0;
        lay_signature_text(l);
        if (!lay_check(l, kBlocks).empty()) return 0;
        Disk d;
        std::vector<uint8_t> b0(512, 0);
        for (auto &[lba, blk] : lay_tables(l, kBlocks, b0.data(), pick & 4)) d.b[lba] = blk;
        lay_t back;
        if (lay_read_disk(d.reader(), kBlocks, ex, back) == 0) roundtrip(back);
        return 0;
    }
    // The input as blocks: every 512 bytes one block, at 0, 1, 2, ... and the
    // first one also at the last block (a backup GPT header).
    Disk d;
    for (size_t i = 0; i * 512 < size && i < 64; i++) {
        std::vector<uint8_t> blk(512, 0);
        memcpy(blk.data(), data + i * 512, size - i * 512 < 512 ? size - i * 512 : 512);
        d.b[i] = blk;
        if (i == 1) d.b[kBlocks - 1] = blk;
    }
    lay_t l;
    if (lay_read_disk(d.reader(), kBlocks, ex, l) == 0) roundtrip(l);
    return 0;
}
