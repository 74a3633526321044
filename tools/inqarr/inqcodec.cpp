// Inquiry data of array volumes (see inqcodec.h).
#include "inqcodec.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "inqdev.h"
#include "platform/byteorder.h"
#include "platform/inquiry.h"
#include "platform/scsiexec.h"

namespace {
int g_cli_flag = 0;
int g_inqdump_flag = 0;
}  // namespace
// A reference is returned so that callers can set the flag through the call as well as read it;
// the variable itself stays private to this module.
int &cli_flag() { return g_cli_flag; }
int &inqdump_flag() { return g_inqdump_flag; }

namespace {

// Standard INQUIRY data.
namespace sd {
constexpr size_t DevType = 0, AddLen = 4, Vendor = 8, VendorLen = 8, Product = 16, ProductLen = 16;
constexpr size_t Ident = 36, IdentLen = 12;           // serial and LDEV as text
constexpr size_t Cluster = 49, PortLetter = 50;
constexpr size_t PairAttr = 52;                       // 4 bytes
// The record keeps 7 of these bytes, while decode_pageE2_exch replaces all 8 in the standard data.
constexpr size_t VolStat = 96, VolStatLen = 7, VolStatRoom = 8;
constexpr size_t PortWwn = 104, NodeWwn = 112;
constexpr size_t VolAttr = 120, Guard = 121, HostGroup = 122;
constexpr size_t Slpr = 140, Clpr = 141;
constexpr size_t RemoteMu = 144, RemoteMuLen = 8;
// One byte for each of the first 16 mirror units, then 12 bytes holding four 2-bit fields each: 16
// + 48 = 64, the size of lmu_attr.
constexpr size_t LocalMu = 152, LocalMuLen = 16, LocalMuPacked = 168, LocalMuPackedLen = 12;
constexpr size_t Bitmap = 192, BitmapCount = 5;
constexpr size_t Nickname = 212, NicknameLen = 32;
// The additional lengths from which the fields are there.
constexpr int WithPort = 51, WithVolStat = 99, WithWwn = 115, WithAttr = 119, WithSlpr = 139, WithMu = 179,
              WithBitmap = 207, WithNickname = 239;
}  // namespace sd

// The identification page (0x83) as the arrays give it: the vendor
// identifier, then the port and target-address designator.
namespace p83 {
constexpr size_t PageLen = 3, IdLen = 7;
// An identifier of 20 bytes fills bytes 8 to 27, so the second designator starts at byte 28; the
// fixed positions below depend on that.
constexpr int MinPageLen = 30, MinIdLen = 20;
constexpr size_t AddrLen = 37;                         // length byte of the target address
constexpr size_t Wwn1 = 38, Lun1 = 46, Alpa1 = 56;     // page length at least 54, address length at least 20
constexpr size_t Wwn2 = 58, Lun2 = 66, Alpa2 = 76;     // page length at least 74, address length at least 16
// The page length counts the bytes after byte 3: 54 means data through byte 57, which covers Alpa1
// at 56, and 74 means data through byte 77, which covers Alpa2 at 76.
constexpr int Need1 = 54, Addr1 = 20, Need2 = 74, Addr2 = 16;
// The rebuild from the attribute file: two designators.
constexpr size_t CodeSet1 = 4, Type1 = 5, Len1 = 7, Id1 = 8, IdMax1 = 20;
// The limit of 223 lets the identifier end at byte 254, the last of a page of INQ_PAGE_ALLOC
// bytes: 32 + 223 = 255.
constexpr size_t CodeSet2 = 28, Type2 = 29, Len2 = 31, Id2 = 32, IdMax2 = 223;
// A designator of a raw page: code set, type, length, identifier.
constexpr size_t RawFirst = 4, RawLen = 2, DesCodeSet = 0, DesType = 1, DesLen = 3, DesHdr = 4;
}  // namespace p83

// The vendor page 0xE2.
namespace pe2 {
constexpr size_t Code = 1, Sub = 2;
constexpr uint8_t SubCode = 0x02;
constexpr size_t RealId = 28, RealStat = 40;
}  // namespace pe2

// The page inquiry CDB.
namespace cdb6 {
constexpr size_t Op = 0, Evpd = 1, Page = 2, AllocHigh = 3, AllocLow = 4;
}

// Each round writes two digits and a terminator that the next round overwrites, so out needs 17
// bytes.
void hex8(char *out, const uint8_t *p) {
    for (int i = 0; i < 8; i++) snprintf(out + 2 * i, 3, "%02x", p[i]);
}

// Prints the vendor and product from the record, so inq_decode_std_fields must have filled them
// before a page decoder can report a refusal.
void say(const char *name, const char *what, const inqdev_t *r) {
    if (!cli_flag()) fprintf(stderr, "%s -> %-35s [%s] [%s]\n", name, what, r->vendor, r->product);
}

// " -<host group>" behind a port text, when asked for and known.
void with_group(char *port, size_t room, const inqdev_t *r, int hostgrp_flag) {
    if (!hostgrp_flag || r->hostgrp_valid != 1) return;
    size_t n = strlen(port);
    // Appends in place and cuts the text at the room left: "CL1-A" with group 3 becomes "CL1-A-3".
    snprintf(port + n, room - n, "-%d", r->hostgrp);
}

// The port text of standard data: "[YB] CL1-A" (without the tag under cli_flag()).
void std_port(const uint8_t *std, inqdev_t *r, int hostgrp_flag) {
    const char *tag = cli_flag() ? "" : "[YB] ";
    // Too short a reply has no port bytes, so a placeholder is stored and no host group is added.
    if (std[sd::AddLen] < sd::WithPort) {
        snprintf(r->port, sizeof r->port, "%s", cli_flag() ? "-" : "[YB] Unknown");
        return;
    }
    snprintf(r->port, sizeof r->port, "%sCL%c-%c", tag, std[sd::Cluster], toupper(std[sd::PortLetter]));
    with_group(r->port, sizeof r->port, r, hostgrp_flag);
}

bool page_e2_ok(const uint8_t *page) { return page[pe2::Code] == 0xE2 && page[pe2::Sub] == pe2::SubCode; }

}  // namespace

void inq_cdb_std(uint8_t cdb[6]) {
    memset(cdb, 0, 6);
    cdb[cdb6::Op] = SCSI_OP_INQUIRY;
    cdb[cdb6::AllocLow] = INQ_STD_ALLOC;
}

// Both E2 selectors ask for the same page and differ only in how the reply is decoded; every other
// selector value falls back to page 0x83.
int inq_page_of(int selector) { return selector == INQ_SEL_E2 || selector == INQ_SEL_E2X ? 0xE2 : 0x83; }

void inq_cdb_page(uint8_t cdb[6], int selector) {
    memset(cdb, 0, 6);
    cdb[cdb6::Op] = SCSI_OP_INQUIRY;
    cdb[cdb6::Evpd] = 1;
    cdb[cdb6::Page] = (uint8_t)inq_page_of(selector);
    // Page 0xE2 is asked with allocation length 0x2FF: byte 3 = 0x02 names it.
    cdb[cdb6::AllocHigh] = inq_page_of(selector) == 0xE2 ? pe2::SubCode : 0;
    cdb[cdb6::AllocLow] = 0xFF;
}

void inq_std_from_attr(const uint8_t *raw, size_t n, uint8_t *buf) {
    // Below 36 bytes the vendor and product fields would be incomplete. buf is then left as the
    // caller cleared it, with an additional length of 0, so no length-dependent field is decoded.
    if (n < 36) return;
    size_t k = n < (size_t)INQ_AREA ? n : (size_t)INQ_AREA;
    memcpy(buf, raw, k);
    // The length is rebuilt from what was really copied, not taken from the file: 36 bytes give
    // 31, and a full 512-byte area gives 507, which is capped at 255 to fit the byte.
    buf[sd::AddLen] = (uint8_t)(k - 5 > 255 ? 255 : k - 5);
}

// Walks the raw designators, which are packed one after another, and lays the first two out at the
// fixed offsets decode_page83 reads. With fewer than two, the page length stays as the caller
// cleared it, and a length of 0 makes decode_page83 refuse the page.
void inq_p83_from_attr(const uint8_t *raw, size_t n, uint8_t *page) {
    page[0] = 0;
    page[1] = 0x83;
    if (n < p83::RawFirst) return;
    size_t end = p83::RawFirst + bo::get_be16(raw + p83::RawLen);
    // The length the page claims may exceed what was read; the walk must stop at the smaller of
    // the two.
    if (end > n) end = n;
    struct des_t {
        uint8_t code_set, type;
        const uint8_t *id;
        size_t len;
    } des[2];
    int found = 0;
    for (size_t off = p83::RawFirst; found < 2 && off + p83::DesHdr <= end;) {
        size_t len = raw[off + p83::DesLen];
        // The loop condition keeps the whole header inside end, so this subtraction cannot wrap.
        // An identifier that claims more than the room is cut to it.
        size_t room = end - (off + p83::DesHdr);
        des[found++] = {(uint8_t)(raw[off + p83::DesCodeSet] & 0x0F), (uint8_t)(raw[off + p83::DesType] & 0x0F),
                        raw + off + p83::DesHdr, len < room ? len : room};
        off += p83::DesHdr + len;
    }
    if (found < 2) return;
    size_t s1 = des[0].len < p83::IdMax1 ? des[0].len : p83::IdMax1;
    size_t s2 = des[1].len < p83::IdMax2 ? des[1].len : p83::IdMax2;
    page[p83::CodeSet1] = des[0].code_set;
    page[p83::Type1] = des[0].type;
    page[p83::Len1] = (uint8_t)s1;
    memcpy(page + p83::Id1, des[0].id, s1);
    page[p83::CodeSet2] = des[1].code_set;
    page[p83::Type2] = des[1].type;
    page[p83::Len2] = (uint8_t)s2;
    memcpy(page + p83::Id2, des[1].id, s2);
    // The 8 stands for the two 4-byte headers. At the limits this is 20 + 223 + 8 = 251, so it
    // fits in one byte.
    page[p83::PageLen] = (uint8_t)(s1 + s2 + 8);
}

int inq_std_addlen(const uint8_t *std) { return std[sd::AddLen]; }
int inq_std_devtype(const uint8_t *std) { return std[sd::DevType]; }
int inq_page_len(const uint8_t *page) { return page[p83::PageLen]; }

void unpack_bits(uint8_t *out, uint8_t *in, int n, int width) {
    // Any other width would give a division by zero or no fields; out stays untouched.
    if (width <= 0 || width > 8) return;
    const int per = 8 / width;
    const uint8_t mask = (uint8_t)((1u << width) - 1);
    // Takes the top bits, then shifts the byte left to bring up the next field. With width 2, 0x1B
    // gives 0, 1, 2, 3. out must hold n * (8 / width) bytes.
    for (int i = 0; i < n; i++)
        for (int k = 0; k < per; k++) {
            *out++ = (uint8_t)(in[i] >> (8 - width)) & mask;
            in[i] = (uint8_t)(in[i] << width);
        }
}

// Each group of fields is taken only when the additional length reaches it. The valid flags are
// only raised here, never cleared, so the record should arrive zeroed. Must run before the ident
// and page decoders, which use product, hostgrp and hostgrp_valid.
void inq_decode_std_fields(const uint8_t *std, inqdev_t *r) {
    memcpy(r->vendor, std + sd::Vendor, sd::VendorLen);
    r->vendor[sd::VendorLen] = '\0';
    memcpy(r->product, std + sd::Product, sd::ProductLen);
    r->product[sd::ProductLen] = '\0';
    r->cmddev = (uint8_t)inq_is_cmddev_product(r->product);
    const int len = std[sd::AddLen];
    const bool t = inq_product_code(std, r->product, false), t_wn = inq_product_code(std, r->product, true);
    const bool cm = r->cmddev != 0;
    // The additional length counts from byte 5, so 51 means data through byte 55, the last pair
    // byte. The other thresholds work the same way: 239 reaches byte 243, the end of the nickname.
    if (t && len >= sd::WithPort && !cm) memcpy(r->pair_attr, std + sd::PairAttr, 4);
    // Command devices are not excluded here, unlike for the pair and attribute fields.
    if (t && len >= sd::WithVolStat) {
        r->volstat_valid = 1;
        memcpy(r->volstat, std + sd::VolStat, sd::VolStatLen);
    }
    if (t && len >= sd::WithAttr && !cm) {
        r->vol_attr = std[sd::VolAttr];
        r->ldev_guard = std[sd::Guard];
    }
    if (t_wn && len >= sd::WithWwn) {
        r->hostwwn_valid = 1;
        hex8(r->port_wwn, std + sd::PortWwn);
        hex8(r->node_wwn, std + sd::NodeWwn);
    }
    if (t && len >= sd::WithAttr) {
        r->hostgrp_valid = 1;
        r->hostgrp = bo::get_be16(std + sd::HostGroup);
    }
    // 0xFF marks both as absent; it must be set first because shorter data skip the assignment
    // below.
    r->slpr = r->clpr = 0xFF;
    if (len >= sd::WithSlpr) {
        r->slpr = std[sd::Slpr];
        r->clpr = std[sd::Clpr];
    }
    // The basic four bytes serve as a start: the first is the remote unit, the other three are
    // local units 0 to 2. Longer data replace them with the extended tables below, so this block
    // must come first.
    if (t && len >= sd::WithPort && !cm) {
        r->rmu_attr[0] = r->pair_attr[0];
        memcpy(r->lmu_attr, r->pair_attr + 1, 3);
    }
    if (t && len >= sd::WithMu && !cm) {
        r->mu_ext_valid = 1;
        memcpy(r->rmu_attr, std + sd::RemoteMu, sd::RemoteMuLen);
        memcpy(r->lmu_attr, std + sd::LocalMu, sd::LocalMuLen);
        // unpack_bits destroys its input, so it works on a copy and std stays intact.
        uint8_t packed[sd::LocalMuPackedLen];
        memcpy(packed, std + sd::LocalMuPacked, sizeof packed);
        unpack_bits(r->lmu_attr + sd::LocalMuLen, packed, (int)sizeof packed, 2);
    }
    if (t && len >= sd::WithBitmap && !cm) {
        r->bmp_valid = 1;
        for (size_t i = 0; i < sd::BitmapCount; i++) r->bmp[i] = bo::get_be32(std + sd::Bitmap + 4 * i);
    }
    if (t && len >= sd::WithNickname && !cm) {
        memcpy(r->nickname, std + sd::Nickname, sd::NicknameLen);
        r->nickname[sd::NicknameLen] = '\0';
    }
}

bool inq_is_midrange(const uint8_t *std, const inqdev_t *r) { return inq_midrange(std, r->product); }

// The port text may take the host group from the record, so inq_decode_std_fields must have run on
// it first.
void inq_decode_std_ident(const uint8_t *std, inqdev_t *r, int hostgrp_flag) {
    inq_std_ident(std, &r->serial, &r->ldev);
    std_port(std, r, hostgrp_flag);
}

inqdev_t *decode_page83(const char *name, inqdev_t *r, const uint8_t *page, int hostgrp_flag) {
    inq_p83_id_t id;
    // The length checks come before the parse, so inq_p83_ident sees only pages that claim enough
    // data. Each refusal returns before r is changed.
    if (page[p83::PageLen] < p83::MinPageLen || page[p83::IdLen] < p83::MinIdLen || !inq_p83_ident(page, &id)) {
        say(name, "NOT supported RAID.", r);
        return nullptr;
    }
    char port[20];
    if (id.form == INQ_PORT_TEXT) {
        snprintf(port, sizeof port, "%sCL%c-%c", cli_flag() ? "" : "[ZQ] ", id.port_hi, toupper(id.port_lo));
    } else if (id.form == INQ_PORT_INDEX) {
        // Four ports per high value: high 2 and low 1 give index 9, which inq_port_name turns into
        // a name or rejects.
        int index = id.port_hi * 4 + id.port_lo;
        char pname[13];
        if (inq_port_name(index, pname) != 0) {
            if (!cli_flag())
                fprintf(stderr, "%s -> %-25s Port = %2d [%s] [%s]\n", name, "Invalid port number", index, r->vendor,
                        r->product);
            return nullptr;
        }
        snprintf(port, sizeof port, "%s%s", cli_flag() ? "" : "[WV] ", pname);
    } else {
        // Shifts digit characters into the usual form: '0' and '0' become "CL1-A", as '0' + 17 is
        // 'A' in ASCII.
        snprintf(port, sizeof port, "%sCL%c-%c", cli_flag() ? "" : "[WB] ", (char)(id.port_hi + 1),
                 (char)(id.port_lo + 17));
    }
    with_group(port, sizeof port, r, hostgrp_flag);
    // Copies the whole array, so the local buffer must stay the same size as r->port.
    memcpy(r->port, port, sizeof r->port);
    r->serial = (int32_t)id.serial;
    r->ldev = (int32_t)id.ldev;
    if (id.form != INQ_PORT_DIGITS) {
        // The target address of the path, where the page carries one.
        int plen = page[p83::PageLen], alen = page[p83::AddrLen];
        size_t wwn = 0, lun = 0, alpa = 0;
        // The first layout wins when both fit. The second is therefore reached only with an
        // address length of 16 to 19.
        if (plen >= p83::Need1 && alen >= p83::Addr1)
            wwn = p83::Wwn1, lun = p83::Lun1, alpa = p83::Alpa1;
        else if (plen >= p83::Need2 && alen >= p83::Addr2)
            wwn = p83::Wwn2, lun = p83::Lun2, alpa = p83::Alpa2;
        // Offset 0 means that neither layout fits; fcaddr_valid and the address fields then keep
        // their values.
        if (wwn) {
            hex8(r->wwn, page + wwn);
            // The top two bits of the first byte are masked off: 0x41 0x05 gives 1 * 256 + 5 =
            // 261.
            r->lun = (uint16_t)((page[lun] & 0x3F) * 256 + page[lun + 1]);
            r->alpa = page[alpa];
            r->fcaddr_valid = 1;
        }
    }
    return r;
}

inqdev_t *decode_pageE2(const char *name, inqdev_t *r, uint8_t *std, const uint8_t *page, int hostgrp_flag) {
    if (!page_e2_ok(page)) {
        say(name, "NOT supported RAID for PageE2.", r);
        return nullptr;
    }
    // Must come before the copy below, which overwrites the identity bytes in std. The record thus
    // keeps the standard serial and LDEV beside the real ones, and std ends up holding the real
    // ones.
    inq_decode_std_ident(std, r, hostgrp_flag);
    memcpy(std + sd::Ident, page + pe2::RealId, sd::IdentLen);
    r->realid_valid = 1;
    inq_std_ident(std, &r->real_serial, &r->real_ldev);
    return r;
}

inqdev_t *decode_pageE2_exch(const char *name, inqdev_t *r, uint8_t *std, const uint8_t *page, int hostgrp_flag) {
    if (!page_e2_ok(page)) {
        say(name, "NOT supported RAID for PageE2.", r);
        return nullptr;
    }
    // Here the page's values replace the standard ones before decoding, so serial and ldev
    // themselves come from the page, and real_serial and real_ldev are not set. The port still
    // comes from the standard data.
    memcpy(std + sd::VolStat, page + pe2::RealStat, sd::VolStatRoom);
    memcpy(r->volstat, std + sd::VolStat, sd::VolStatLen);
    memcpy(std + sd::Ident, page + pe2::RealId, sd::IdentLen);
    inq_decode_std_ident(std, r, hostgrp_flag);
    return r;
}

inq_volstat_t inq_volstat(const inqdev_t *r) {
    const uint8_t *v = r->volstat;   // the standard data's bytes 96..102
    // Filled by position, so the order must match the struct; byte 5 is skipped.
    return {v[0], v[1], v[2], v[3], v[4], v[6]};
}
