// Command context and device block: opcode rules, header codecs, virtual
// serial placement and Fibre addressing.
#include "access/klivpprc.h"

#include <cstring>

#include "platform/byteorder.h"
#include "platform/dbgpkg.h"

namespace {

// Arbitrated-loop AL-PAs by loop ID (0..125).
constexpr uint8_t LOOP_ALPA[126] = {
    0xEF, 0xE8, 0xE4, 0xE2, 0xE1, 0xE0, 0xDC, 0xDA, 0xD9, 0xD6, 0xD5, 0xD4, 0xD3, 0xD2, 0xD1, 0xCE,
    0xCD, 0xCC, 0xCB, 0xCA, 0xC9, 0xC7, 0xC6, 0xC5, 0xC3, 0xBC, 0xBA, 0xB9, 0xB6, 0xB5, 0xB4, 0xB3,
    0xB2, 0xB1, 0xAE, 0xAD, 0xAC, 0xAB, 0xAA, 0xA9, 0xA7, 0xA6, 0xA5, 0xA3, 0x9F, 0x9E, 0x9D, 0x9B,
    0x98, 0x97, 0x90, 0x8F, 0x88, 0x84, 0x82, 0x81, 0x80, 0x7C, 0x7A, 0x79, 0x76, 0x75, 0x74, 0x73,
    0x72, 0x71, 0x6E, 0x6D, 0x6C, 0x6B, 0x6A, 0x69, 0x67, 0x66, 0x65, 0x63, 0x5C, 0x5A, 0x59, 0x56,
    0x55, 0x54, 0x53, 0x52, 0x51, 0x4E, 0x4D, 0x4C, 0x4B, 0x4A, 0x49, 0x47, 0x46, 0x45, 0x43, 0x3C,
    0x3A, 0x39, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x2E, 0x2D, 0x2C, 0x2B, 0x2A, 0x29, 0x27, 0x26,
    0x25, 0x23, 0x1F, 0x1E, 0x1D, 0x1B, 0x18, 0x17, 0x10, 0x0F, 0x08, 0x04, 0x02, 0x01,
};

// Inverts LOOP_ALPA into five lookup tables indexed by AL-PA. An AL-PA without a loop ID keeps the
// pair -1, -1. Being constexpr, the result is a constant, so fc_alpa_table is ready before code in
// other initialisers runs.
constexpr fc_tables_t build_tables() {
    fc_tables_t f{};
    for (int n = 0; n < FC_TABLES; n++)
        for (int a = 0; a < 256; a++) f.t[n][a] = {-1, -1};
    for (int i = 0; i < 126; i++) {
        int a = LOOP_ALPA[i];
        // AL-PA 0xAB has loop ID 37, so the five tables get the pairs 2,5 then 2,37 then 3,26 then
        // 2,0 then 37,256. For table 2 that is 156 - 37 = 119, divided by 31.
        f.t[0][a] = {i / 16, i % 16};
        f.t[1][a] = {i / 16, i};
        // Loop ID 124 gives 32, hence 1,1. The formula would give 1,0 for 125, so that ID is set
        // to 1,1 explicitly.
        f.t[2][a] = i <= 124 ? fc_conv_t{(156 - i) / 31, (156 - i) % 31} : fc_conv_t{1, 1};
        f.t[3][a] = {i / 16, 0};
        f.t[4][a] = {i, 256};
    }
    return f;
}

// Callers pass sizeof as the count, which holds because the elements are single bytes. An opcode
// outside 0 to 255 matches nothing.
bool in_list(int op, const uint8_t *list, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (list[i] == op) return true;
    return false;
}

}  // namespace

const fc_tables_t fc_alpa_table = build_tables();

int fc_loopid_to_alpa(int loopid) { return loopid >= 0 && loopid < 126 ? LOOP_ALPA[loopid] : -1; }

// The inverse of fc_loopid_to_alpa by linear search; a value that is not in the table, such as 0
// or 0xFF, gives -1.
int fc_alpa_to_loopid(int alpa) {
    for (int i = 0; i < 126; i++)
        if (LOOP_ALPA[i] == alpa) return i;
    return -1;
}

int fc_default_table() {
    // The manager's setting (KLIVMFCTBL, read by the debug package at start;
    // a command learns it from its manager); table 1 while none is known.
    int n = dg_get_fctbl();
    return n >= 0 && n < FC_TABLES ? n : 1;
}

// Works out the target and LU that the header builders send. An unknown table number falls back to
// the default table, while FC_NO_CONVERSION is kept and passes targ and lun through. entry_t is -1
// both without conversion and for an AL-PA that has no entry; convert tells the two apart.
fc_addr_t fc_address(int alpa, int tblno, int targ, int lun) {
    fc_addr_t fa{};
    fa.alpa = alpa & 0xFF;
    if (!((tblno >= 0 && tblno < FC_TABLES) || tblno == FC_NO_CONVERSION)) tblno = fc_default_table();
    fa.table = tblno;
    // 0 and 0xFF are not in LOOP_ALPA, so converting them would replace the given target with -1.
    fa.convert = tblno != FC_NO_CONVERSION && fa.alpa != 0 && fa.alpa != 0xFF;
    fa.entry_t = -1;
    fa.target = targ;
    fa.lu = lun;
    if (fa.convert) {
        const fc_conv_t &e = fc_alpa_table.t[tblno][fa.alpa];
        fa.entry_t = e.t;
        // An entry of 256 keeps the target and folds it into the LU instead: targ 3 and lun 2 give
        // LU 26.
        if (e.t != 256)
            fa.target = e.t;
        else
            fa.lu = lun + 8 * targ;
    }
    return fa;
}

// Copies from the CC serial to the end of the block and leaves the bytes before it in the
// destination alone. The two blocks must not overlap, as memcpy is used.
void cmdblk_copy_cc(wire_ref to, wire_cref from) {
    memcpy(wire_bytes(to) + CMDBLK_CC_SERIAL, wire_bytes(from) + CMDBLK_CC_SERIAL, CMDBLK_SIZE - CMDBLK_CC_SERIAL);
}

int32_t pprc_get_tag(const pprc_cmd_t *c) { return (int32_t)bo::get_be32(wire_bytes(c->blk.b) + CMDBLK_TAG); }
void pprc_set_tag(pprc_cmd_t *c, int32_t tag) { bo::put_be32(wire_bytes(c->blk.b) + CMDBLK_TAG, (uint32_t)tag); }

bool op_slpr_checked(int op) {
    static const uint8_t l[] = {
        OP_SHOWPAIR, OP_GET_LUN_WWN, OP_GETHARDDATA, OP_GET_LUN_GRP_LN, OP_GET_LUN_HST, OP_SET_LUN_PORT,
        OP_SET_LUN_GRP, OP_SET_LUN_WWN, OP_SET_LUN_HST};
    return in_list(op, l, sizeof l);
}

bool op_param_format(int op) {
    static const uint8_t l[] = {
        OP_GETJNLGINFO, OP_GETPOOLINFO, OP_PPC_PRIORITIZE, OP_PPC_REMOVE, OP_PPC_REGISTER, OP_GET_PPC_PRIORITY,
        OP_GET_LUN_WWN, OP_GET_LDEV_PPC_IO, OP_GET_LDEV_PPC_PRIORITY, OP_LDEV_PPC_REGISTER, OP_LDEV_PPC_REMOVE,
        OP_LDEV_MAP, OP_LDEV_MAP_ALL, OP_LDEV_LIST, OP_GET_LUN_GRP_LN, OP_GET_PPC_CONF_LN, OP_GET_PPC_LOGIN_LN,
        OP_GET_PPC_IO_EXPORT, OP_LDEV_MAP_ALL_LN, OP_DKC_CACHE, OP_LDEV_LIST_EX, OP_GET_LUN_PORT, OP_GET_LUN_HST,
        OP_SET_LUN_PORT, OP_SET_LUN_GRP, OP_SET_LUN_WWN, OP_SET_LUN_HST, OP_MP_BUSY, OP_GET_CLI_PARAM, OP_GET_USR_AUTH,
        OP_SET_CLI_PARAM, OP_SET_USR_AUTH};
    return in_list(op, l, sizeof l);
}

// A subset of op_param_format: the opcodes that keep the parameter header on raidtype 1. An opcode
// listed here but not there would have no effect in pprc_header_kind.
bool op_param_on_wb(int op) {
    static const uint8_t l[] = {
        OP_LDEV_MAP, OP_LDEV_MAP_ALL, OP_LDEV_MAP_ALL_LN, OP_GET_LUN_HST, OP_SET_LUN_HST, OP_GET_CLI_PARAM,
        OP_SET_CLI_PARAM};
    return in_list(op, l, sizeof l);
}

bool op_reply_accepted(int op) {
    static const uint8_t l[] = {
        OP_SHOWPAIR, OP_GETSEQDATA, OP_GETSEQDATA + 1, OP_GETSEQDATA + 2, OP_GETSEQDATA_LAST, OP_GETCTQMDATA,
        OP_GETJNLGINFO, OP_GETPOOLINFO, OP_GETLDEV, OP_GET_PPC_PRIORITY, OP_GET_LUN_WWN, OP_GETHARDDATA,
        OP_GET_LDEV_PPC_IO, OP_GET_LDEV_PPC_PRIORITY, OP_LDEV_MAP, OP_LDEV_MAP_ALL, OP_LDEV_LIST, OP_GET_LUN_GRP_LN,
        OP_GET_PPC_CONF_LN, OP_GET_PPC_LOGIN_LN, OP_GET_PPC_IO_EXPORT, OP_LDEV_MAP_ALL_LN, OP_DKC_CACHE,
        OP_LDEV_LIST_EX, OP_GET_LUN_PORT, OP_GET_LUN_HST, OP_MP_BUSY, OP_GET_CLI_PARAM, OP_GET_USR_AUTH};
    return in_list(op, l, sizeof l);
}

// OP_LDEV_MAP gets the parameter header on every raidtype, while OP_GET_LUN_WWN falls back to the
// address header on raidtype 1.
int pprc_header_kind(int op, int raidtype) {
    if (op_param_format(op) && (raidtype != 1 || op_param_on_wb(op))) return HDR_PARAM;
    return HDR_ADDRESS;
}

// Returns a byte offset, or -1 when the request has no place for the number. 0 is a valid offset,
// so a caller must test for a negative result and not for zero.
int vserial_offset(int op, int subcode) {
    switch (op) {
    case OP_GETLDEV: case OP_GETSEQDATA: case OP_GETSEQDATA + 1: case OP_GETSEQDATA + 2: case OP_GETSEQDATA_LAST:
    case OP_GETCTQMDATA:
        return 0;
    case OP_LDEV_MAP_ALL_LN:
        return 4;
    case OP_SHOWPAIR: case OP_SETCTQMORDER:
        return 12;
    case OP_CREATEPAIR: case OP_SUSPPAIR: case OP_ERASEPAIR: case OP_SETHARDDATA: case OP_GETHARDDATA:
        return 496;
    case OP_GETJNLGINFO: case OP_GETPOOLINFO: case OP_UNSENT_175: case OP_UNSENT_178: case OP_UNSENT_180:
    case OP_UNSENT_200: case OP_GET_LUN_WWN: case OP_LDEV_MAP: case OP_LDEV_MAP_ALL: case OP_LDEV_LIST:
    case OP_GET_LUN_GRP_LN: case OP_LDEV_LIST_EX: case OP_GET_LUN_PORT: case OP_GET_LUN_HST: case OP_SET_LUN_PORT:
    case OP_SET_LUN_GRP: case OP_SET_LUN_WWN: case OP_SET_LUN_HST: case OP_GET_USR_AUTH: case OP_SET_USR_AUTH:
        return 500;
    case OP_GET_CLI_PARAM: case OP_SET_CLI_PARAM:
        return (subcode == 5 || subcode == 47) ? 500 : -1;
    default:
        return -1;
    }
}

// A targ of 0xFFFF marks a LUN that is sent as given, bypassing the LU from fc_address.
int hdr_lu(const pprc_cmd_t *c, const fc_addr_t &fa) { return c->targ == 0xFFFF ? c->lun : fa.lu; }

// Fills eight bytes. Byte 0 shares its bits between the port modulo 64 and LU bits 8 and 9, so
// port 5 with LU 0x123 gives 0x45 there and 0x23 in byte 2. With targ 0xFFFF the two high bits
// stay zero and the low eight bits of the LUN are sent.
void hdr_address(uint8_t *h, const pprc_cmd_t *c, const fc_addr_t &fa) {
    int lu = hdr_lu(c, fa);
    int hi = c->targ == 0xFFFF ? 0 : ((lu >> 8) & 3);
    h[0] = (uint8_t)((c->port % 64) | (hi << 6));
    h[1] = (uint8_t)fa.target;
    h[2] = (uint8_t)lu;
    h[3] = (uint8_t)c->mu;
    h[4] = (uint8_t)(c->flags | 0x40);
    h[5] = c->opcode;
    bo::put_be16(h + 6, c->ldev);
}

// Fills twelve bytes, with a 16-bit LU and the port split by 10000: port 123456 becomes 12 and
// 3456, which hdr_decoded_port joins again. A negative port is sent as 0. The extra 0x10 in byte 4
// is what cmdblk_redact uses to recognise the longer header.
void hdr_address_ext(uint8_t *h, const pprc_cmd_t *c, const fc_addr_t &fa) {
    int lu = hdr_lu(c, fa);
    h[0] = (uint8_t)(lu >> 8);
    h[1] = (uint8_t)fa.target;
    h[2] = (uint8_t)lu;
    h[3] = (uint8_t)c->mu;
    h[4] = (uint8_t)(c->flags | 0x50);
    h[5] = c->opcode;
    bo::put_be16(h + 6, c->ldev);
    uint32_t port = c->port < 0 ? 0 : (uint32_t)c->port;
    bo::put_be16(h + 8, port / 10000);
    bo::put_be16(h + 10, port % 10000);
}

// The buffer must hold twelve bytes with mx and eight without. No Fibre conversion takes place:
// the target byte is fixed at 0xFF, and the LUN is carried by the long form alone.
void hdr_portflag(uint8_t *h, const pprc_cmd_t *c, bool mx) {
    memset(h, 0, mx ? 12 : 8);
    if (mx) {
        h[0] = (uint8_t)(c->lun >> 8);
        h[1] = 0xFF;
        h[2] = (uint8_t)c->lun;
        h[4] = (uint8_t)(c->flags | 0x50);
        h[5] = c->opcode;
        bo::put_be16(h + 6, c->ldev);
        bo::put_be16(h + 8, (uint32_t)(c->port / 10000));
        bo::put_be16(h + 10, (uint32_t)(c->port % 10000));
    } else {
        h[0] = (uint8_t)(c->port % 64);
        h[1] = 0xFF;
        h[4] = (uint8_t)(c->flags | 0x40);
        h[5] = c->opcode;
        bo::put_be16(h + 6, c->ldev);
    }
}

// Clears the eight bytes, then lays them out by opcode and direction; the special layouts return
// early, and the rest share the port in byte 0. The opcode stays in byte 5 throughout. For
// OP_GETPOOLINFO it also changes the command block, so it is not a pure encoder.
void hdr_param(uint8_t *h, pprc_cmd_t *c, bool rd) {
    memset(h, 0, 8);
    int op = c->opcode;
    h[5] = (uint8_t)op;
    if ((rd && (op == OP_GET_CLI_PARAM || op == OP_GET_USR_AUTH)) ||
        (!rd && (op == OP_SET_CLI_PARAM || op == OP_SET_USR_AUTH))) {
        // The port member carries the sub-code in these requests, which is why pprc_vldev tests it
        // against 5 and cmdblk_redact finds the sub-code in byte 0. The LUN and LDEV members fill
        // the bytes blanked there as incarnation and handle.
        h[0] = (uint8_t)c->port;
        bo::put_be16(h + 1, (uint32_t)c->lun);
        bo::put_be16(h + 3, (uint32_t)c->mu);
        bo::put_be16(h + 6, c->ldev);
        return;
    }
    if (rd && (op == OP_LDEV_MAP_ALL || op == OP_LDEV_MAP_ALL_LN)) {
        bo::put_be16(h, (uint32_t)c->mu);
        bo::put_be16(h + 6, c->ldev);
        return;
    }
    if (rd && (op == OP_LDEV_LIST || op == OP_DKC_CACHE || op == OP_LDEV_LIST_EX)) {
        bo::put_be16(h, (uint32_t)c->mu);
        return;
    }
    h[0] = (uint8_t)c->port;
    // Remaining write requests carry flags in byte 4, where reads carry mu; the LDEV is sent for
    // the two LDEV registration opcodes.
    if (!rd) {
        h[4] = (uint8_t)(c->flags | 0x40);
        if (op == OP_LDEV_PPC_REGISTER || op == OP_LDEV_PPC_REMOVE) bo::put_be16(h + 6, c->ldev);
        return;
    }
    h[4] = (uint8_t)c->mu;
    bo::put_be16(h + 6, c->ldev);
    if (op == OP_GETJNLGINFO || op == OP_GETPOOLINFO) h[3] = (uint8_t)c->mu;
    if (op == OP_GETPOOLINFO) {
        h[4] = (uint8_t)c->lun;
        // A reference into the payload: 2, 3 and 4 are split into a value of 0 or 1 left in the
        // block and a qualifier in h[1]. Value 3 becomes 1 with qualifier 1. A second call on the
        // same block would see the reduced value and leave h[1] at 0, so refill the block before
        // building the header again.
        uint8_t &p1 = wire_bytes(c->blk.b)[1];
        if (p1 == 2) {
            p1 = 0;
            h[1] = 1;
        } else if (p1 == 3) {
            p1 = 1;
            h[1] = 1;
        } else if (p1 == 4) {
            p1 = 0;
            h[1] = 4;
        }
        h[0] = p1;
    }
}

int hdr_decoded_port(const uint8_t *h, bool ext) {
    if (ext) return bo::get_be16(h + 8) * 10000 + bo::get_be16(h + 10);
    return h[0] & 0x3F;
}

int hdr_decoded_lu(const uint8_t *h, bool ext) {
    if (ext) return h[0] * 256 + h[2];
    return ((h[0] >> 6) & 3) * 256 + h[2];
}

// Adapts a filled request to the array: the path ID survives for type codes from 9 up, and the new
// options from micro version 7 up. The path byte of a local copy is left as the caller set it.
void pprc_fit_pair_request(wire_ref blk, int op, bool local_copy, int type_code, int micro_version, int path_id) {
    uint8_t *b = wire_bytes(blk);
    if (op == OP_CREATEPAIR && !local_copy) b[PAIRREQ_PATH_ID] = type_code >= 9 ? (uint8_t)path_id : 0;
    if ((op == OP_CREATEPAIR || op == OP_SUSPPAIR || op == OP_SUSPPAIR_MARKER) && micro_version < 7) b[PAIRREQ_NEW_OPTIONS] = 0;
}

int pprc_vldev(const pprc_cmd_t *c) {
    const uint8_t *p = wire_bytes(c->blk.b);
    int op = c->opcode;
    switch (op) {
    case OP_CREATEPAIR: case OP_SUSPPAIR: case OP_ERASEPAIR: case OP_SHOWPAIR: case OP_GETCTQMDATA:
    case OP_SETCTQMORDER: case OP_SETHARDDATA: case OP_GETHARDDATA: case OP_LDEV_MAP: case OP_LDEV_MAP_ALL:
    case OP_LDEV_MAP_ALL_LN:
        return c->ldev;
    case OP_SET_LUN_HST:
        if (p[LUNHST_KIND] == 1 || p[LUNHST_KIND] == 2 || p[LUNHST_KIND] == 4 || p[LUNHST_KIND] == 5)
            return bo::get_be16(p + LUNHST_LDEV);
        return -1;
    case OP_GET_CLI_PARAM:
        return c->port == 5 ? bo::get_be16(p + CLIGET_LDEV) : -1;
    case OP_SET_CLI_PARAM:
        if (c->port != 5) return -1;
        // 0xFFFF in the first field means no LDEV is given there, so the virtual LDEV field is
        // used instead.
        return bo::get_be16(p + CLISET_LDEV) == 0xFFFF ? bo::get_be16(p + CLISET_VLDEV) : bo::get_be16(p + CLISET_LDEV);
    default:
        return -1;
    }
}

// The LUN is little-endian here, unlike the big-endian header fields. The cast to 16 bits keeps a
// negative LUN from spreading its sign.
void pprc_put_addr4(uint8_t *p, int port, int target, int lun) {
    p[ADDR4_PORT] = (uint8_t)port;
    p[ADDR4_TARGET] = (uint8_t)target;
    bo::put_le16(p + ADDR4_LUN, (uint32_t)(uint16_t)lun);
}

void cmdblk_release_lba(uint8_t *blk, int lba) {
    memset(blk, 0, CMDBLK_SIZE);
    bo::put_be16(blk + RELLBA_LBA, (uint32_t)lba);
}

void pprc_set_ctqm_lock(pprc_cmd_t *c, bool lock) { wire_bytes(c->blk.b)[CTQM_LOCK] = lock ? 1 : 0; }

// Applies to sub-codes 1 and 3 and reads the virtual LDEV field directly, whereas pprc_vldev
// prefers the other field unless it is 0xFFFF.
int cliparam_vldev(const pprc_cmd_t *c) {
    const uint8_t *p = wire_bytes(c->blk.b);
    if (c->opcode != OP_SET_CLI_PARAM || c->port != 5 || (p[CLISET_SUB] != 1 && p[CLISET_SUB] != 3)) return -1;
    return bo::get_be16(p + CLISET_VLDEV);
}

void cliparam_set_server(pprc_cmd_t *c, int serial, int gen) {
    uint8_t *p = wire_bytes(c->blk.b);
    bo::put_be32(p + CLISET_SERIAL, (uint32_t)serial);
    // Counts up to 32 and maps values from 32 on by subtraction: 7 gives 8, 31 gives 32, 32 gives
    // 19 and 40 gives 11.
    p[CLISET_GEN] = (uint8_t)(gen >= 32 ? 51 - gen : gen + 1);
}

// ext must match the header length that was sent, or port and LU are read from the wrong bytes.
// lun and ldev_lo are low bytes, while lu includes the high bits.
void hdr_echo_decode(const uint8_t *h, bool ext, hdr_echo_t *e) {
    e->port = hdr_decoded_port(h, ext);
    e->lu = hdr_decoded_lu(h, ext);
    e->target = h[1];
    e->lun = h[2];
    e->mu = h[3];
    e->flags = h[4];
    e->mark = hdr_mark_of(h);
    e->ldev_lo = h[7];
}

uint8_t hdr_mark_of(const uint8_t *h) { return h[5]; }

// Byte 5 is left out because it is the mark, read separately through hdr_mark_of; the other seven
// bytes must come back as sent.
bool hdr_param_echoed(const uint8_t *h, const uint8_t *sent) {
    return memcmp(h, sent, 5) == 0 && h[6] == sent[6] && h[7] == sent[7];
}

namespace {
// The ranges rely on the numeric order of the opcodes, so a new opcode numbered inside one joins
// the class automatically.
bool port_class_op(int op) {
    return op == OP_GETJNLGINFO || op == OP_GETPOOLINFO || (op >= OP_PPC_PRIORITIZE && op <= OP_PPC_REGISTER) ||
           op == OP_GET_PPC_PRIORITY || op == OP_GET_LUN_WWN || (op >= OP_GET_LDEV_PPC_IO && op <= OP_LDEV_MAP) ||
           (op >= OP_LDEV_LIST && op <= OP_GET_PPC_IO_EXPORT) || op == OP_DKC_CACHE || op == OP_LDEV_LIST_EX ||
           (op >= OP_GET_LUN_PORT && op <= OP_SET_LUN_HST) || op == OP_MP_BUSY;
}
// The pair orders and the guard write: session words at payload 468..471.
bool pair_order_op(int op) {
    return op == OP_CREATEPAIR || op == OP_SUSPPAIR || op == OP_SUSPPAIR_MARKER || op == OP_ERASEPAIR ||
           op == OP_SETHARDDATA;
}
constexpr int PAIR_SESSION_AT = 468;
// The secrets of the configuration requests: the one-time password of
// SET_CLI_PARAM sub-code 45, the CHAP user name and secret of SET_LUN_WWN
// (blanked for either header length, as the array's family chooses it).
constexpr int WRITE_SYS_SUB = 45, OTP_AT = 16, OTP_LEN = 8;
constexpr int CHAP_USER_AT = 28, CHAP_USER_LEN = 224, CHAP_SECRET_AT = 284, CHAP_SECRET_LEN = 32;
// SET_CLI_PARAM/LDEVPROV (sub-code 6 in the parameter header): the scrambled
// one-time password of a forced normal status.
constexpr int LDEVPROV_SUB = 6, LDEVPROV_OTP = 220, LDEVPROV_OTP_LEN = 8;
// SET_CLI_PARAM/SET_POOLINFO (sub-code 7): the key byte and the scrambled
// one-time password of the automatic addition of pool volumes.
constexpr int POOLINFO_SUB = 7, POOLINFO_OTP = 423, POOLINFO_OTP_LEN = 9;
// SET_CLI_PARAM/SET_SYSOP_INFO (sub-code 31): the scrambled one-time password
// of a system option mode.
constexpr int SYSOP_INFO_SUB = 31, SYSOP_INFO_OTP = 56, SYSOP_INFO_OTP_LEN = 8;
// The drive operations' one-time passwords: parity groups, spare drives.
constexpr int PGRP_SUB = 20, PGRP_OTP = 358, SPRDRIVE_SUB = 21, SPRDRIVE_OTP = 20, DRIVE_OTP_LEN = 8;
constexpr int ISCSI_TARG_SUB = 23, ISCSI_TARG_CHAP = 56, ISCSI_TARG_CHAP_LEN = 256;   // payload 56..311
// Stops at len, so a field that lies partly or wholly beyond a short image is cut off instead of
// being written past the end.
void blank(uint8_t *out, int len, int from, int n) {
    for (int i = from; i < from + n && i < len; i++) out[i] = 0;
}
}  // namespace

// Writes a copy of the image with secrets and session words zeroed and leaves img as it is. At
// most CMDBLK_SIZE bytes are handled, so out needs room for the smaller of len and that size.
void cmdblk_redact(const uint8_t *img, int len, uint8_t *out) {
    if (len <= 0) return;
    if (len > CMDBLK_SIZE) len = CMDBLK_SIZE;
    memcpy(out, img, (size_t)len);
    if (len < 8) return;
    const int op = img[5];
    const bool param = op_param_format(op);
    // Bit 0x10 of byte 4 signals the long header for address requests alone. In a parameter header
    // that byte can hold part of mu or the LUN, so the length is taken as 8 without looking at it.
    const int h = param ? 8 : ((img[4] & 0x10) ? 12 : 8);
    if (op == OP_GET_CLI_PARAM || op == OP_GET_USR_AUTH || op == OP_SET_CLI_PARAM || op == OP_SET_USR_AUTH) {
        blank(out, len, 1, 2);          // incarnation
        blank(out, len, 6, 2);          // handle
        // With the eight-byte header this clears bytes 24 to 151 of the image for both directions
        // of the user authentication request.
        if (op == OP_GET_USR_AUTH || op == OP_SET_USR_AUTH) blank(out, len, h + 16, 128);
        // Byte 0 is the sub-code here. The offsets count from the payload, so with h equal to 8
        // this password occupies image bytes 24 to 31.
        if (op == OP_SET_CLI_PARAM && img[0] == WRITE_SYS_SUB) blank(out, len, h + OTP_AT, OTP_LEN);
        // The one-time password of a forced status change of an LDEV.
        if (op == OP_SET_CLI_PARAM && img[0] == LDEVPROV_SUB) blank(out, len, h + LDEVPROV_OTP, LDEVPROV_OTP_LEN);
        if (op == OP_SET_CLI_PARAM && img[0] == POOLINFO_SUB) blank(out, len, h + POOLINFO_OTP, POOLINFO_OTP_LEN);
        if (op == OP_SET_CLI_PARAM && img[0] == SYSOP_INFO_SUB) blank(out, len, h + SYSOP_INFO_OTP, SYSOP_INFO_OTP_LEN);
        if (op == OP_SET_CLI_PARAM && img[0] == PGRP_SUB) blank(out, len, h + PGRP_OTP, DRIVE_OTP_LEN);
        if (op == OP_SET_CLI_PARAM && img[0] == SPRDRIVE_SUB) blank(out, len, h + SPRDRIVE_OTP, DRIVE_OTP_LEN);
        // The CHAP user and secret of an external iSCSI target or a port's initiator.
        if (op == OP_SET_CLI_PARAM && img[0] == ISCSI_TARG_SUB)
            blank(out, len, h + ISCSI_TARG_CHAP, ISCSI_TARG_CHAP_LEN);
        return;
    }
    if (op == OP_SET_LUN_WWN) {
        // The header may be 8 or 12 bytes, so the range starts at the earlier position and runs
        // four bytes longer. User bytes 36 to 259 or 40 to 263 both fall inside 36 to 263.
        blank(out, len, 8 + CHAP_USER_AT, CHAP_USER_LEN + 4);
        blank(out, len, 8 + CHAP_SECRET_AT, CHAP_SECRET_LEN + 4);
    }
    // At most one of these session words is cleared, its place depending on the request class. For
    // a pair order it is bytes 476 to 479 after a short header and 480 to 483 after a long one. A
    // new request with a session word needs a branch here or a place in one of the two class
    // tests.
    if (op == OP_LDEV_MAP_ALL_LN) blank(out, len, h + 8, 4);
    else if (op == OP_GETLDEV) blank(out, len, h + 4, 4);
    else if (port_class_op(op)) blank(out, len, h + 472, 4);
    else if (pair_order_op(op)) blank(out, len, h + PAIR_SESSION_AT, 4);
}
