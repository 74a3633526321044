// The identification block decoder.
#include "platform/identblk.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"

namespace {

// Turns a raw identification block into ident_blk_t and builds an eight-byte WWN from array type,
// serial and generation. ident_decode copies the numbers out by these offsets and leaves the
// longer fields as pointers, so the block must outlive the decoded struct. No length is passed in,
// so the caller must supply a whole block. ident_cmdlba and ident_serial_number work on the raw
// block without a prior decode.
enum : size_t {
    OFF_SIG = 0, OFF_SERIAL = IDENT_OFF_SERIAL, OFF_RAIDVER = 62, OFF_LREPVER = 63, OFF_MICROVER = 64, OFF_CACHE = 68,
    OFF_SSID_CLASSIC = 72, OFF_PORT = 104, OFF_TARG = 105, OFF_LUN = 106, OFF_IDENTW = 108, OFF_ALPA = 116,
    OFF_ATTR = 117, OFF_CMDLBA = 118, OFF_GEN = 121, OFF_MIXPORT = 122, OFF_UNITNUM = 124, OFF_MAXLDEV = 126,
    OFF_MAXLUN = 130, OFF_MAXKLIV = 132, OFF_MAXLREP = 133, OFF_MAXCTG = 134, OFF_MAXJNLG = 136,
    OFF_LIMIT3 = 138, OFF_LIMIT4 = 140, OFF_SLPRFLAG = 142, OFF_PARTMAP = 144, OFF_LIMIT2 = 176,
    OFF_USED = 178, OFF_ATTACHED = 180, OFF_SAME = 182, OFF_FORMAT = 188, OFF_IDENTBYTE = 203,
    OFF_SVPTIME = 204, OFF_VSEQ = 208, OFF_SYSID = 220, OFF_SSID_TABLE = 256,
};
// A field length changed in the header without moving its neighbour stops the build here: 48 + 14
// must give 62.
static_assert(OFF_SERIAL + IDENT_SERIAL_LEN == OFF_RAIDVER);
static_assert(OFF_SSID_CLASSIC + IDENT_SSID_CLASSIC_LEN == OFF_PORT);
static_assert(OFF_PARTMAP + IDENT_PARTMAP_LEN == OFF_LIMIT2);
static_assert(OFF_SSID_TABLE + IDENT_SSID_TABLE_LEN == IDENT_BLOCK_SIZE);

}  // namespace

uint16_t ident_cmdlba(const uint8_t *b) { return bo::get_be16(b + OFF_CMDLBA); }

void ident_decode(const uint8_t *b, ident_blk_t *o) {
    o->signature = b + OFF_SIG;
    o->serial = b + OFF_SERIAL;
    o->raidver = b[OFF_RAIDVER];
    o->lrepver = b[OFF_LREPVER];
    o->microver = b + OFF_MICROVER;
    o->cache_mb = bo::get_be32(b + OFF_CACHE);
    o->ssid_classic = b + OFF_SSID_CLASSIC;
    o->port = b[OFF_PORT];
    o->targ = b[OFF_TARG];
    // The one little-endian number in the block; the other multi-byte numbers are big-endian.
    o->lun = bo::get_le16(b + OFF_LUN);
    o->identw = b + OFF_IDENTW;
    o->alpa = b[OFF_ALPA];
    o->attr = b[OFF_ATTR];
    o->cmdlba = ident_cmdlba(b);
    o->gen = b[OFF_GEN];
    o->mixport = b[OFF_MIXPORT];
    o->unitnum = bo::get_be16(b + OFF_UNITNUM);
    o->maxldev = bo::get_be16(b + OFF_MAXLDEV);
    o->maxlun = bo::get_be16(b + OFF_MAXLUN);
    o->maxkliv = b[OFF_MAXKLIV];
    o->maxlrep = b[OFF_MAXLREP];
    o->maxctg = bo::get_be16(b + OFF_MAXCTG);
    o->maxjnlg = bo::get_be16(b + OFF_MAXJNLG);
    o->limit3 = bo::get_be16(b + OFF_LIMIT3);
    o->limit4 = bo::get_be16(b + OFF_LIMIT4);
    o->slprflag = b[OFF_SLPRFLAG];
    o->partmap = b + OFF_PARTMAP;
    o->limit2 = bo::get_be16(b + OFF_LIMIT2);
    o->used_inst = bo::get_be16(b + OFF_USED);
    o->attached_inst = bo::get_be16(b + OFF_ATTACHED);
    o->same_inst = bo::get_be16(b + OFF_SAME);
    o->format = b[OFF_FORMAT];
    o->identbyte = b[OFF_IDENTBYTE];
    o->svp_time = bo::get_be32(b + OFF_SVPTIME);
    o->vseq = b + OFF_VSEQ;
    o->sysid = b + OFF_SYSID;
    o->ssid_table = b + OFF_SSID_TABLE;
}

int ident_serial_number(const uint8_t *b) { return ebcdic12_decode(b + OFF_SERIAL); }

void kliv_make_wwn(uint8_t w[8], int raidtype, int64_t s, int g) {
    w[0] = 0x50;
    w[1] = 0x06;
    w[2] = 0x0E;
    w[3] = 0x80;
    // A serial that did not read (-1 from ident_serial_number) counts as 0.
    if (s < 0) s = 0;
    if (raidtype == 0 || raidtype == 2) {
        // The 16 marks a serial beyond 16 bits. Serial 70000 with g 1 gives byte 4 as 18, then
        // 70000 - 65536 = 4464 as 0x11 0x70.
        w[4] = (uint8_t)(g + 1 + (s > 65535 ? 16 : 0));
        w[5] = (uint8_t)((s % 65536) / 256);
        w[6] = (uint8_t)(s % 256);
        w[7] = 0;
        return;
    }
    int64_t r = s % 100000;
    int64_t d = s / 1000000;
    int64_t k = 0;
    if (g >= 4) {
        k = 77 - d;
    } else if (g >= 1) {
        switch (d) {
        case 61: k = 10; break;
        case 60: k = 8; break;
        case 59: k = 6; break;
        case 58: k = 0; break;
        case 57: k = 4; break;
        case 56: k = 14; break;
        case 55: k = 12; break;
        default: k = 0; break;  // no offset is defined for other ranges
        }
    }
    // The last five decimal digits of the serial go in shifted left by four bits, with k added to
    // the top byte. Serial 61012345 with g 1 has r 12345 (0x3039) and k 10, so bytes 5 to 7 become
    // 0x0D 0x03 0x90.
    w[4] = (uint8_t)(g >= 4 ? 16 : 0);
    w[5] = (uint8_t)(r / 4096 + k);
    w[6] = (uint8_t)((r % 4096) / 16);
    w[7] = (uint8_t)((r % 16) * 16);
}

