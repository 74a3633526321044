// The disk inquiry tool's decoders, drive layouts and words, and the
// access-control tool's words, on byte fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aclword.h"
#include "inqcodec.h"
#include "inqdev.h"
#include "inqopt.h"
#include "inqout.h"
#include "laycodec.h"
#include "platform/byteorder.h"

namespace {

// Standard data of additional length len with the product code at 36.
std::vector<uint8_t> std_data(int len, const char *product, const char *code) {
    // Bytes that are not set stay 0, so a decoder reading a wrong offset tends to find 0 instead
    // of a plausible value.
    std::vector<uint8_t> d(INQ_BUF, 0);
    d[4] = (uint8_t)len;
    memcpy(&d[8], "KORVANE ", 8);
    // The product field is 16 characters wide: shorter names are padded with blanks and longer
    // ones cut. The array has one more byte for snprintf's terminator, which is not copied.
    char p[17];
    snprintf(p, sizeof p, "%-16s", product);
    memcpy(&d[16], p, 16);
    memcpy(&d[36], code, strlen(code));
    d[49] = '1';
    d[50] = 'a';
    // Rising values make a shifted offset visible: bytes 52 to 55 hold 1 to 4, and bytes 96 to 102
    // hold 6 to 12.
    for (int i = 52; i < 56; i++) d[i] = (uint8_t)(i - 51);
    for (int i = 96; i < 103; i++) d[i] = (uint8_t)(i - 90);
    d[120] = 3;
    d[121] = 1;
    d[122] = 0x01, d[123] = 0x02;
    d[140] = 5, d[141] = 6;
    d[168] = 0xE4;
    bo::put_be32(&d[192], 77);
    memcpy(&d[212], "NICK", 4);
    return d;
}

// A page 0x83 with an identifier and the port bytes at 32 and 33.
std::vector<uint8_t> page83(const char *id, uint8_t hi, uint8_t lo) {
    std::vector<uint8_t> p(INQ_AREA, 0);
    p[1] = 0x83;
    // Byte 3 is the page length and byte 7 the identifier length, fixed at 20 whatever the length
    // of id. Tests overwrite them to get short pages or another address position.
    p[3] = 54;
    p[7] = 20;
    memcpy(&p[8], id, strlen(id));
    p[32] = hi;
    p[33] = lo;
    return p;
}

struct CliFlag {
    // The initializer runs before the constructor body, so it saves the old value before v
    // replaces it. The destructor puts it back even when a failed ASSERT leaves the test early.
    int saved = cli_flag();
    explicit CliFlag(int v) { cli_flag() = v; }
    ~CliFlag() { cli_flag() = saved; }
};

TEST(InqCodec, VendorFieldsOfTheStandardData) {
    CliFlag quiet(1);
    inqdev_t r{};
    std::vector<uint8_t> d = std_data(250, "EMU-A", "5000FA0F0100");
    inq_decode_std_fields(d.data(), &r);
    // The trailing blanks are part of the stored product; the decoder does not trim them.
    EXPECT_STREQ(r.product, "EMU-A           ");
    EXPECT_EQ(std::vector<uint8_t>(r.pair_attr, r.pair_attr + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.volstat_valid, 1);
    EXPECT_EQ(r.vol_attr, 3);
    EXPECT_EQ(r.hostgrp, 0x0102);
    EXPECT_EQ(r.slpr, 5);
    // MU#16..19 from byte 168 = 0xE4, two bits each, first MU# high.
    EXPECT_EQ(std::vector<uint8_t>(r.lmu_attr + 16, r.lmu_attr + 20), (std::vector<uint8_t>{3, 2, 1, 0}));
    EXPECT_EQ(r.bmp[0], 77u);
    EXPECT_STREQ(r.nickname, "NICK");

    // A command device: no pair, guard, MU, bitmap or nickname fields; the
    // volume status and host group are there.
    inqdev_t c{};
    d = std_data(250, "EMU-A-CM", "5000FA0F01FF");
    inq_decode_std_fields(d.data(), &c);
    EXPECT_EQ(c.cmddev, 1);
    EXPECT_EQ(c.pair_attr[0], 0);
    // Byte 120 still holds 3 here, so the 0 shows that the field was skipped, although the volume
    // status itself counts as valid.
    EXPECT_EQ(c.vol_attr, 0);
    EXPECT_EQ(c.mu_ext_valid, 0);
    EXPECT_EQ(c.bmp_valid, 0);
    EXPECT_EQ(c.nickname[0], 0);
    EXPECT_EQ(c.volstat_valid, 1);
    EXPECT_EQ(c.hostgrp_valid, 1);

    // Length 42, or a product beginning "St": none of them; the partitions
    // only from length 139 on.
    for (auto [len, product, slpr] : {std::tuple{42, "EMU-A", 0xFF}, std::tuple{250, "StEMU", 5}}) {
        inqdev_t n{};
        d = std_data(len, product, "5000FA0F0100");
        inq_decode_std_fields(d.data(), &n);
        EXPECT_EQ(n.pair_attr[0], 0) << product;
        EXPECT_EQ(n.volstat_valid, 0) << product;
        EXPECT_EQ(n.hostgrp_valid, 0) << product;
        // The record starts zeroed, so 0xFF is a value the decoder stores for an absent partition,
        // not a leftover. The "St" product still gets 5, because its length of 250 is enough.
        EXPECT_EQ(n.slpr, slpr) << product;
    }
    // "5", "0", "1" at 36..38 adds 100000 to the serial; a blank at 38 nothing.
    for (auto [code, serial] : {std::pair{"5010FA0F0100", 164015}, std::pair{"50 0FA0F0100", 64015}}) {
        inqdev_t s{};
        d = std_data(111, "EMU-A", code);
        inq_decode_std_ident(d.data(), &s, 0);
        EXPECT_EQ(s.serial, serial) << code;
    }
}

TEST(InqCodec, IdentificationPageRows) {
    // The identifier's form decides how it is read. FA0F is hexadecimal (64015), while "12340042"
    // is decimal: serial 1234, device 42. In "50404E9B007F" the digit 4 adds 400000 to 0x4E9B
    // (20123), giving 420123. "8100000560030" splits into 81000005 and 6003, and its last digit is
    // not used. The port bytes are characters in some forms and plain numbers in others.
    struct Case {
        const char *id;
        uint8_t hi, lo;
        int cli, hg;
        int32_t serial, ldev;
        const char *port;
    } cases[] = {
        {"T17  00064015 00256", '1', 'b', 0, 0, 64015, 256, "[ZQ] CL1-B"},
        {"KORVANE T17 FA0F0100", 0, 1, 0, 0, 0xFA0F, 0x100, "[WV] CL1-B"},
        {"KORVANE T2704E9B0020", 0, 2, 0, 1, 0x4E9B, 0x20, "[WV] CL1-C-258"},
        {"KORVANE 50404E9B007F", 0, 2, 1, 0, 420123, 0x7F, "CL1-C"},
        {"KORVANE 8100000560030", '0', '0', 0, 0, 81000005, 6003, "[WB] CL1-A"},
        {"KORVANE Y27 12340042", '1', '2', 1, 1, 1234, 42, "CL2-C-258"},
    };
    for (const Case &c : cases) {
        // With the flag at 0 the port text gets a bracketed prefix; with 1 it does not. The object
        // lives for one round, so each case starts from the restored value.
        CliFlag f(c.cli);
        inqdev_t r{};
        r.hostgrp_valid = 1;
        // The page does not supply the host group; it must already be in the record. With hg set,
        // the port text ends in "-258".
        r.hostgrp = 258;
        std::vector<uint8_t> p = page83(c.id, c.hi, c.lo);
        ASSERT_EQ(decode_page83("hd", &r, p.data(), c.hg), &r) << c.id;
        EXPECT_EQ(r.serial, c.serial) << c.id;
        EXPECT_EQ(r.ldev, c.ldev) << c.id;
        EXPECT_STREQ(r.port, c.port) << c.id;
    }
    CliFlag quiet(1);
    inqdev_t r{};
    // Port index 256 and more names no port; a short page or identifier no array.
    std::vector<uint8_t> p = page83("KORVANE 5000FA0F0100", 64, 0);
    EXPECT_EQ(decode_page83("hd", &r, p.data(), 0), nullptr);
    p = page83("KORVANE 5000FA0F0100", 0, 0);
    // Everything but the length is valid here, so the refusal comes from 29 being too short for a
    // page.
    p[3] = 29;
    EXPECT_EQ(decode_page83("hd", &r, p.data(), 0), nullptr);
    p = page83("ACME    5000FA0F0100", 0, 0);
    EXPECT_EQ(decode_page83("hd", &r, p.data(), 0), nullptr);
    // The target address: at 38 with a page of 54 and length 20, at 58 with
    // 74 and 16; none for the midrange row.
    p = page83("KORVANE 5000FA0F0100", 0, 0);
    p[37] = 16;
    p[3] = 74;
    for (int i = 0; i < 8; i++) p[58 + i] = (uint8_t)(0xA0 + i);
    // The two high bits of byte 66 do not reach the unit number: C1 02 is read as 0x0102.
    p[66] = 0xC1, p[67] = 0x02, p[76] = 0xE8;
    ASSERT_NE(decode_page83("hd", &r, p.data(), 0), nullptr);
    EXPECT_STREQ(r.wwn, "a0a1a2a3a4a5a6a7");
    EXPECT_EQ(r.lun, 0x0102);
    EXPECT_EQ(r.alpa, 0xE8);
    inqdev_t m{};
    p = page83("KORVANE 8100000560030", 0, 0);
    // Length 54 with 20 at byte 37 would give other rows an address at 38, so the 0 below comes
    // from the midrange form itself.
    p[37] = 20;
    ASSERT_NE(decode_page83("hd", &m, p.data(), 0), nullptr);
    EXPECT_EQ(m.fcaddr_valid, 0);
}

TEST(InqCodec, VendorPageOfTheRealVolume) {
    CliFlag quiet(1);
    std::vector<uint8_t> page(INQ_AREA, 0);
    page[1] = 0xE2;
    // The page counts as present only with this byte set; clearing it at the end of the test makes
    // the decoder return null.
    page[2] = 0x02;
    // The real volume's code has the same form as the one at 36 in the standard data: FA0F is
    // serial 64015 and 0101 is device 0x101.
    memcpy(&page[28], "5000FA0F0101", 12);
    page[42] = 9;   // the real volume's RAID level
    // -fr: the record's identity stays the standard data's, the real one beside it.
    inqdev_t r{};
    std::vector<uint8_t> d = std_data(111, "EMU-A", "50066D8A0020");
    ASSERT_NE(decode_pageE2("hd", &r, d.data(), page.data(), 0), nullptr);
    // Five hexadecimal digits count here: 0x66D8A is 421258.
    EXPECT_EQ(r.serial, 421258);
    EXPECT_EQ(r.realid_valid, 1);
    EXPECT_EQ(r.real_serial, 64015);
    EXPECT_EQ(r.real_ldev, 0x101);
    // -fe: the identity and volume status become the real volume's.
    inqdev_t x{};
    // Built afresh, so the second decoder does not depend on anything the first did to the buffer.
    d = std_data(111, "EMU-A", "50066D8A0020");
    ASSERT_NE(decode_pageE2_exch("hd", &x, d.data(), page.data(), 0), nullptr);
    EXPECT_EQ(x.serial, 64015);
    EXPECT_EQ(x.ldev, 0x101);
    EXPECT_EQ(x.volstat[2], 9);
    EXPECT_EQ(x.realid_valid, 0);
    page[2] = 0;
    EXPECT_EQ(decode_pageE2("hd", &r, d.data(), page.data(), 0), nullptr);
}

TEST(InqCodec, AttributeFilesRebuildBounded) {
    // Standard data: copied from 36 bytes on, within the 512-byte area; byte 4 = n - 5.
    std::vector<uint8_t> raw(700, 0x41), buf(INQ_BUF, 0);
    // 35 bytes is one short of the minimum, so the buffer stays untouched.
    inq_std_from_attr(raw.data(), 35, buf.data());
    EXPECT_EQ(buf[0], 0);
    inq_std_from_attr(raw.data(), 700, buf.data());
    // 700 bytes would give a length far above what one byte holds, so it stops at 255 instead of
    // wrapping.
    EXPECT_EQ(buf[4], 255);
    EXPECT_EQ(buf[511], 0x41);
    EXPECT_EQ(buf[512], 0);
    inq_std_from_attr(raw.data(), 100, buf.data());
    EXPECT_EQ(buf[4], 95);

    // The page: two designators, identifiers cut to 20 and 223 bytes; a
    // designator that claims more than the data holds is cut to it.
    std::vector<uint8_t> vpd(512, 0);
    vpd[1] = 0x83;
    // The length counts both designators with their four-byte headers, 288 in all. The first has
    // its data at 8 to 37, the second its header at 38 and its data from 42.
    bo::put_be16(&vpd[2], 4 + 30 + 4 + 250);
    vpd[4] = 0x12, vpd[5] = 0x31, vpd[7] = 30;
    memset(&vpd[8], 'a', 30);
    vpd[38] = 0x01, vpd[39] = 0x03, vpd[41] = 250;
    memset(&vpd[42], 'b', 250);
    // Only the first INQ_P83_BLANK bytes are cleared, as the function requires; the 0xEE beyond
    // them shows up any byte it relies on without writing.
    std::vector<uint8_t> page(INQ_AREA, 0xEE);
    memset(page.data(), 0, INQ_P83_BLANK);
    inq_p83_from_attr(vpd.data(), vpd.size(), page.data());
    EXPECT_EQ(page[1], 0x83);
    // Only the low four bits of the first two header bytes are kept: 0x12 becomes 2 and 0x31
    // becomes 1.
    EXPECT_EQ(page[4], 2);
    EXPECT_EQ(page[5], 1);
    EXPECT_EQ(page[7], 20);
    EXPECT_EQ(page[27], 'a');
    EXPECT_EQ(page[28], 1);
    EXPECT_EQ(page[31], 223);
    EXPECT_EQ(page[32 + 222], 'b');
    // Two identifiers and two headers make 251, so the cuts keep the page length within its single
    // byte.
    EXPECT_EQ(page[3], 20 + 223 + 8);
    std::vector<uint8_t> small(INQ_AREA, 0);
    inq_p83_from_attr(vpd.data(), 60, small.data());   // the second one cut short
    // The second designator claims 250 bytes, but its data starts at 42 and the input ends at 60,
    // which leaves 18.
    EXPECT_EQ(small[31], 60 - 42);
    std::vector<uint8_t> one(INQ_AREA, 0);
    inq_p83_from_attr(vpd.data(), 38, one.data());     // one designator: no page
    EXPECT_EQ(one[3], 0);
}

// A disk in memory for the layout readers.
struct MemDisk {
    uint64_t blocks;
    std::map<uint64_t, std::vector<uint8_t>> b;
    lay_reader_t reader() { return lay_memory_reader(b, blocks); }
    void write(const lay_t &l) {
        // Blocks 0 and 1 are read back first because the new tables depend on them: block 0
        // supplies the boot code to keep, and block 1 tells lay_tables whether a GPT header is
        // there to be dealt with. On an untouched disk 0xCC stands for boot code and block 1 is
        // zero.
        std::vector<uint8_t> b0(512, 0xCC), b1(512, 0);
        if (b.count(0)) b0 = b[0];
        if (b.count(1)) b1 = b[1];
        for (auto &[lba, blk] : lay_tables(l, blocks, b0.data(), lay_is_gpt_header(b1.data()))) b[lba] = blk;
    }
};

lay_part_t mbr_part(uint8_t type, uint64_t start, uint64_t len) {
    lay_part_t p;
    p.type = type;
    // Callers count in blocks of 512 bytes, but the layout holds byte offsets. number is left at
    // its default.
    p.start = start * 512;
    p.length = len * 512;
    return p;
}

TEST(Layout, MbrWithExtendedBootRecordsRoundTrips) {
    MemDisk d{4194304, {}};
    lay_t l;
    l.signature = 0xABCD1234;
    // Entries go in groups of four: the first group is the master boot record, each later one an
    // extended boot record. The second entry of a group links to the next, and all starts count
    // from the beginning of the disk.
    l.parts = {mbr_part(0x83, 2048, 1000), mbr_part(0x0F, 10000, 50000), {}, {},
               mbr_part(0x83, 10063, 1000), mbr_part(0x05, 20000, 2000), {}, {},
               mbr_part(0x07, 20063, 1000), {}, {}, {}};
    l.parts[0].boot = true;
    ASSERT_EQ(lay_check(l, d.blocks), "");
    d.write(l);
    // The boot code of block 0 stays; the EBRs lie at 10000 and 20000.
    EXPECT_EQ(d.b[0][0], 0xCC);
    // On disk the two starts have different bases. The logical partition counts from its own boot
    // record, 10063 - 10000 = 63; the link, in the next 16-byte entry, counts from the start of
    // the extended partition, 20000 - 10000 = 10000.
    EXPECT_EQ(bo::get_le32(&d.b[10000][446 + 8]), 63u);
    EXPECT_EQ(bo::get_le32(&d.b[10000][462 + 8]), 10000u);
    for (bool ex : {false, true}) {
        lay_t back;
        ASSERT_EQ(lay_read_disk(d.reader(), d.blocks, ex, back), 0);
        ASSERT_EQ(back.parts.size(), 12u);
        EXPECT_EQ(back.signature, 0xABCD1234u);
        EXPECT_EQ(lay_signature_text(back), "ABCD1234");
        std::vector<uint32_t> numbers;
        for (auto &p : back.parts) numbers.push_back(p.number);
        // Extended and empty entries get number 0; logical partitions count from 5, whatever their
        // place in the list.
        EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}));
        EXPECT_TRUE(back.parts[0].boot);
        EXPECT_EQ(back.parts[4].start, 10063 * 512ull);
        EXPECT_EQ(back.parts[4].hidden, 63u);
        EXPECT_EQ(back.parts[5].start, 20000 * 512ull);
        // The image of either form decodes to the same layout.
        std::vector<uint8_t> img = lay_encode(back);
        EXPECT_EQ(img.size(), ex ? 48 + 12 * 144u : 8 + 12 * 32u);
        lay_t again;
        std::string why;
        ASSERT_TRUE(lay_decode(img.data(), img.size(), ex, again, why)) << why;
        // Comparing the encoded bytes covers every field the image carries.
        EXPECT_EQ(lay_encode(again), img);
        // A file of one form is never taken for the other.
        EXPECT_FALSE(lay_decode(img.data(), img.size(), !ex, again, why));
    }
}

TEST(Layout, GptRoundTripsAndTheBackupServes) {
    MemDisk d{100000, {}};
    lay_t g;
    g.ex = true;
    g.style = LAY_GPT;
    g.max_count = 128;
    // The first GUID field is stored low byte first, so these bytes read as 12345678 in the text
    // form.
    g.disk_guid[0] = 0x78, g.disk_guid[1] = 0x56, g.disk_guid[2] = 0x34, g.disk_guid[3] = 0x12;
    lay_part_t a;
    a.style = LAY_GPT;
    a.start = 34 * 512;
    a.length = 100 * 512;
    a.number = 2;
    // An all-zero type GUID marks an unused GPT entry, so one byte must be set for the partition
    // to count.
    a.type_guid[3] = 1;
    a.attributes = 0x8000000000000001ull;
    a.name[0] = 'x';
    g.parts = {a};
    ASSERT_EQ(lay_check(g, d.blocks), "");
    d.write(g);
    EXPECT_EQ(d.b[0][446 + 4], 0xEE);
    lay_t back;
    ASSERT_EQ(lay_read_disk(d.reader(), d.blocks, true, back), 0);
    ASSERT_EQ(back.style, LAY_GPT);
    ASSERT_EQ(back.parts.size(), 1u);
    EXPECT_EQ(back.parts[0].number, 2u);
    EXPECT_EQ(back.parts[0].attributes, a.attributes);
    EXPECT_EQ(back.usable_start, 34 * 512ull);
    // Block 0, the header and 32 blocks of entries take the first 34 blocks; the backup takes the
    // last 33. Blocks 34 to 99966 remain, which is 99933.
    EXPECT_EQ(back.usable_length, (100000 - 34 - 34 + 1) * 512ull);
    EXPECT_EQ(lay_signature_text(back), "12345678-0000-0000-0000-000000000000");
    // The classic form cannot describe it.
    lay_t classic;
    EXPECT_EQ(lay_read_disk(d.reader(), d.blocks, false, classic), -2);
    // A damaged primary header: the backup at the last block is read.
    d.b[1][40] ^= 1;
    lay_t backup;
    ASSERT_EQ(lay_read_disk(d.reader(), d.blocks, true, backup), 0);
    EXPECT_EQ(backup.parts.size(), 1u);
    d.b[d.blocks - 1][40] ^= 1;
    // With both headers damaged the read still succeeds and reports a raw disk. Callers must check
    // the style, not just the return value.
    ASSERT_EQ(lay_read_disk(d.reader(), d.blocks, true, backup), 0);
    EXPECT_EQ(backup.style, LAY_RAW);
    // An MBR written over it clears the GPT headers.
    lay_t m;
    m.parts = {mbr_part(0x83, 2048, 1000), {}, {}, {}};
    d.write(m);
    EXPECT_FALSE(lay_is_gpt_header(d.b[1].data()));
}

TEST(Layout, ChecksBeforeAnyWrite) {
    const uint64_t blocks = 100000;
    auto with = [](std::vector<lay_part_t> v) {
        lay_t l;
        l.parts = std::move(v);
        return l;
    };
    lay_part_t e{};
    // The entries come from mbr_part without a number, so overlap messages name partition 0 twice.
    // In the first case 2048 + 1000 = 3048 runs past 2500; in the third, 99000 + 2000 ends beyond
    // 100000. In the last, the logical partition from 2100 to 7100 covers the next boot record at
    // 3000 and its partition.
    struct Case {
        lay_t l;
        const char *why;
    } cases[] = {
        {with({mbr_part(0x83, 2048, 1000), mbr_part(0x83, 2500, 1000), e, e}), "partition 0 overlaps partition 0"},
        {with({mbr_part(0x83, 0, 1000), e, e, e}), "entry 0 starts at the master boot record"},
        {with({mbr_part(0x83, 99000, 2000), e, e, e}), "entry 0 lies beyond the end of the disk"},
        {with({mbr_part(0x83, 2048, 1000), e, e}), "the entries are not groups of four"},
        {with({mbr_part(0x05, 2048, 1000), mbr_part(0x0F, 5000, 1000), e, e}), "two extended partitions"},
        {with({mbr_part(0x83, 2048, 1000), e, e, e, mbr_part(0x83, 4000, 10), e, e, e}),
         "extended boot record 1 follows the end of the chain"},
        {with({mbr_part(0x05, 2048, 10000), e, e, e, mbr_part(0x83, 2048, 10), e, e, e}),
         "logical partition 1 lies outside its part of the extended partition"},
        {with({mbr_part(0x05, 2048, 10000), mbr_part(0x83, 20000, 10), e, e, mbr_part(0x83, 2100, 10),
               mbr_part(0x05, 2040, 100), e, e}),
         "extended boot record 1 links outside the chain"},
        {with({mbr_part(0x05, 2048, 10000), e, e, e, mbr_part(0x83, 2100, 5000), mbr_part(0x05, 3000, 100), e, e,
               mbr_part(0x83, 3100, 10), e, e, e}),
         "partition 0 overlaps partition 0"},
    };
    for (const Case &c : cases) EXPECT_EQ(lay_check(c.l, blocks), c.why);
    lay_t raw;
    raw.ex = true;
    raw.style = LAY_RAW;
    EXPECT_EQ(lay_check(raw, blocks), "the layout holds no partition table (style RAW)");
    lay_t g;
    g.ex = true;
    g.style = LAY_GPT;
    lay_part_t p;
    p.style = LAY_GPT;
    p.type_guid[0] = 1;
    // Block 10 lies among the GPT's own entry blocks, before the first usable block 34.
    p.start = 10 * 512;
    p.length = 512;
    g.parts = {p};
    EXPECT_EQ(lay_check(g, blocks), "entry 0 lies outside the disk's usable blocks");
}

TEST(InqWords, OptionsAndBatchWords) {
    // Words that are not options must leave the options as they were, which the zeros check. "h"
    // is an option by itself, but "hd3" is not, and a redirection needs a known number, a mode and
    // "=".
    struct Case {
        const char *word;
        bool option;
        int disp, page;
    } cases[] = {
        {"-fxw", true, DF_HEX | DF_WIDE_MU, 0},
        {"-fre", true, 0, INQ_SEL_E2X},
        {"-fr", true, DF_REAL, INQ_SEL_E2},
        {"-findx", true, DF_NICK | DF_HEX, 0},
        {"-find", true, 0, 0},
        {"-z1w=out.txt", true, 0, 0},
        {"-z1", false, 0, 0},
        {"-z3w=x", false, 0, 0},
        {"h", true, 0, 0},
        {"hd3", false, 0, 0},
        {"-CLIX", false, 0, 0},
    };
    for (const Case &c : cases) {
        inq_opts_t o;
        inq_redirect_t r;
        EXPECT_EQ(inq_option(c.word, o, &r), c.option) << c.word;
        EXPECT_EQ(o.disp_flags, c.disp) << c.word;
        EXPECT_EQ(o.inq_page, c.page) << c.word;
    }
    inq_opts_t o;
    inq_redirect_t r;
    // The path begins after the first "=", so a later one belongs to the file name.
    ASSERT_TRUE(inq_option("-z2a+=log=1", o, &r));
    EXPECT_EQ(r.fd, 2);
    EXPECT_EQ(r.mode, "a+");
    EXPECT_EQ(r.path, "log=1");
    ASSERT_TRUE(inq_option("-svinf=Harddisk", o, &r));
    EXPECT_EQ(o.layout_mode, LAYOUT_RESTORE);
    // o still carries the name from -svinf=Harddisk, so words that do not begin with it are
    // skipped.
    EXPECT_EQ(inq_word_kind("dev1", 2, o, '$'), WORD_SKIP);
    EXPECT_EQ(inq_word_kind("Harddisk3", 2, o, '$'), WORD_DISK);
    inq_opts_t n;
    EXPECT_EQ(inq_word_kind("quit", 1, n, '$'), WORD_QUIT);
    // "quit" ends the run only when the second argument is 1; with 2 the same word is taken as a
    // disk.
    EXPECT_EQ(inq_word_kind("quit", 2, n, '$'), WORD_DISK);
    EXPECT_EQ(inq_word_kind("#x", 1, n, '$'), WORD_COMMENT);
    EXPECT_EQ(inq_word_kind("%Phys", 1, n, '%'), WORD_OBJECT);
    // "$" marks an object even when the prefix passed is "%", but "%" does so only when it is the
    // prefix passed.
    EXPECT_EQ(inq_word_kind("$Phys", 1, n, '%'), WORD_OBJECT);
    EXPECT_EQ(inq_word_kind("%Phys", 1, n, '$'), WORD_DISK);
}

TEST(InqWords, AclChangeWords) {
    // A new acl_args_t allows everything, and words that are not options leave it so. Letters
    // after /P: are case-sensitive, and a text that is not understood, such as RX or r, clears the
    // whole mask instead of keeping part of it. In the bits execute is 1, and read with write is
    // 6.
    struct Case {
        const char *word;
        bool option;
        int mode;
        uint32_t mask;
        int bits;
    } cases[] = {
        {"/A:klivm", true, ACL_ALLOW, ACL_GENERIC_ALL, 7},
        {"-D:klivm", true, ACL_DENY, ACL_GENERIC_ALL, 7},
        {"/R:klivm", true, ACL_REVOKE, ACL_GENERIC_ALL, 7},
        {"/P:R-W", true, ACL_ALLOW, ACL_GENERIC_READ | ACL_GENERIC_WRITE, 6},
        {"/P:E", true, ACL_ALLOW, ACL_GENERIC_EXECUTE, 1},
        {"/P:", true, ACL_ALLOW, 0, 0},
        {"/P:RX", true, ACL_ALLOW, 0, 0},
        {"/P:r", true, ACL_ALLOW, 0, 0},
        {"/a:klivm", false, ACL_ALLOW, ACL_GENERIC_ALL, 7},
        {"Phys", false, ACL_ALLOW, ACL_GENERIC_ALL, 7},
    };
    for (const Case &c : cases) {
        acl_args_t a;
        EXPECT_EQ(acl_word(c.word, a), c.option) << c.word;
        EXPECT_EQ(a.mode, c.mode) << c.word;
        EXPECT_EQ(a.mask, c.mask) << c.word;
        EXPECT_EQ(acl_perm_bits(a.mask), c.bits) << c.word;
    }
    acl_args_t a;
    // Both words go into the same arguments, so the later one replaces both user and mode.
    acl_word("/A:one", a);
    acl_word("/D:two", a);
    EXPECT_EQ(a.user, "two");
    EXPECT_EQ(a.mode, ACL_DENY);
}

}  // namespace
