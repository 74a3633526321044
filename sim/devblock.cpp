// The device blocks of the command devices: their headers, replies and sense
// data.
#include "devblock.h"

#include <cstring>

#include "access/opcodes.h"
#include "blocks.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;

std::vector<uint8_t> fixed_sense(const Refusal &r) {
    std::vector<uint8_t> s(sense::Length, 0);
    s[sense::ResponseCode] = 0x70;
    s[sense::Key] = r.key & 0x0F;
    s[sense::AdditionalLength] = uint8_t(sense::Length - 8);
    s[sense::Asc] = r.asc;
    s[sense::Ascq] = r.ascq;
    put_be16(&s[sense::Status1], r.ssb1);
    put_be16(&s[sense::Status2], r.ssb2);
    if (r.csi) {
        put_be16(&s[sense::Csi1], r.ssb1);
        put_be16(&s[sense::Csi2], r.ssb2);
    }
    return s;
}

// ---- device blocks ----

// Opcodes in the parameter format that no feature answers (the host's
// other parameter-format commands): their blocks are refused at the write,
// but the log shows their header as the array would take it.
static bool other_param_op(int op) {
    static const int kOther[] = {
        OP_GETJNLGINFO, OP_GETPOOLINFO, OP_GET_PPC_PRIORITY, OP_GET_LUN_WWN, OP_GET_LDEV_PPC_IO, OP_GET_LDEV_PPC_PRIORITY,
        OP_LDEV_LIST, OP_GET_LUN_GRP_LN, OP_GET_PPC_CONF_LN, OP_GET_PPC_LOGIN_LN, OP_GET_PPC_IO_EXPORT, OP_LDEV_LIST_EX,
        OP_GET_LUN_PORT, OP_MP_BUSY, OP_GET_USR_AUTH};
    for (int x : kOther)
        if (x == op) return true;
    return false;
}

HeaderKind header_kind(const Array &a, int opcode) {
    const OpDef *op = registry().op(opcode);
    bool param = op ? op->hdr == HdrForm::Param || (op->hdr == HdrForm::Param01 && !a.wb()) : other_param_op(opcode) && !a.wb();
    if (param) return HeaderKind::Parameter;
    return a.mixport ? HeaderKind::Extended : HeaderKind::Address;
}

DevBlock decode_block(const Array &a, const uint8_t *blk) {
    DevBlock d;
    d.hdr = blk;
    d.opcode = blk[req_hdr::Opcode];
    d.kind = header_kind(a, d.opcode);
    d.flags = blk[req_hdr::Flags];
    d.ldev = int(get_be16(blk + req_hdr::Ldev));
    d.target = blk[req_hdr::Target];
    d.mu = blk[req_hdr::Mu];
    switch (d.kind) {
    case HeaderKind::Address:
        d.hdr_len = 8;
        d.port = blk[req_hdr::PortLu] & 0x3F;
        d.lu = (blk[req_hdr::PortLu] >> 6) << 8 | blk[req_hdr::LuLow];
        break;
    case HeaderKind::Extended:
        d.hdr_len = 12;
        d.port = int(get_be16(blk + req_hdr::HostGroupWord)) * 10000 + int(get_be16(blk + req_hdr::PortWord));
        d.lu = blk[req_hdr::PortLu] << 8 | blk[req_hdr::LuLow];
        break;
    case HeaderKind::Parameter:
        d.hdr_len = 8;
        d.port = blk[req_hdr::PortLu];   // sub-code
        d.lu = 0;
        break;
    }
    d.payload_len = kBlock - d.hdr_len;
    memcpy(d.payload, blk + d.hdr_len, d.payload_len);
    return d;
}

std::vector<uint8_t> encode_reply(const DevBlock &req, const OpReply &rep) {
    std::vector<uint8_t> b(kBlock, 0);
    memcpy(b.data(), req.hdr, req.hdr_len);
    if (req.kind == HeaderKind::Parameter) {
        const bool marked = req.opcode >= OP_PARAM_MARK_FIRST && req.opcode <= OP_PARAM_MARK_LAST;
        b[reply_hdr::Opcode] = marked ? uint8_t(req.opcode) : 0xFF;
    } else {
        // The flags with 0x40, and 0x10 set in the 12-byte header and clear
        // in the 8-byte one.
        b[reply_hdr::Flags] = req.kind == HeaderKind::Extended ? uint8_t(req.flags | 0x50) : uint8_t((req.flags | 0x40) & ~0x10);
        b[reply_hdr::Opcode] = 0xFF;
        if (rep.ldev_echo >= 0) put_be16(&b[reply_hdr::LdevEcho], uint32_t(rep.ldev_echo));
    }
    memcpy(&b[req.hdr_len], rep.payload, req.payload_len);
    return b;
}

// The target byte 0xFF names no target (a port without Fibre address
// conversion): the volume is then addressed by port and LU number alone.
// Host group 0 also holds the paths that name no host group.
static const Path *find_path(const Array &a, const DevBlock &req) {
    int port = req.port % 10000;
    int hg = req.port >= 10000 ? req.port / 10000 - 1 : -1;
    const Path *p = a.addressed(port, hg, req.target, req.lu);
    return p || hg != 0 ? p : a.addressed(port, -1, req.target, req.lu);
}

const Path *getldev_path(const Array &a, const DevBlock &req) {
    if (req.target == 0xFF && req.lu == 0) return nullptr;   // the port-flag read
    return find_path(a, req);
}

}  // namespace sim
