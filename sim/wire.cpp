// The device socket as the simulator speaks it.
#include "wire.h"

#include <cstring>

#include "fields.h"
#include "platform/byteorder.h"

namespace sim::wire {

namespace {

// Translates between the frames of the device socket and the simulator's own structures, with
// numbers in big-endian order. request_length() judges a header and gives the size of the whole
// frame; request_kind() and the decoders then work on that complete frame. A decoder that returns
// false may already have filled some of its outputs, so they are not to be used. Replies start in
// reply_frame(), which zeroes the frame and fills the header, and the builders add their fields at
// fixed offsets.
const char kRequest[4] = {'S', 'D', 'R', 'Q'};
const char kReply[4] = {'S', 'D', 'R', 'P'};

std::vector<uint8_t> reply_frame(uint16_t kind, size_t size) {
    // The zero fill matters to the builders: fields they skip read as 0, and a shorter name is
    // already padded with NULs.
    std::vector<uint8_t> f(size, 0);
    memcpy(&f[kMagic], kReply, 4);
    bo::put_be16(&f[kVersion], kVersionOne);
    bo::put_be16(&f[kKind], kind);
    bo::put_be32(&f[kLength], uint32_t(size));
    return f;
}

// Stops at the first NUL and takes at most kDeviceLen - 1 characters, so a field without a
// terminator is not read past its end.
std::string name_at(const uint8_t *p) {
    return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), kDeviceLen - 1));
}

}  // namespace

// Returns 0 for a header that is not acceptable. The caller must have the magic, version and
// length fields in p already, as no size is passed to check against.
size_t request_length(const uint8_t *p) {
    if (memcmp(p + kMagic, kRequest, 4) != 0 || bo::get_be16(p + kVersion) != kVersionOne) return 0;
    uint32_t n = bo::get_be32(p + kLength);
    // The length counts the header too, so a smaller value is impossible; the upper bound limits
    // what a sender can make the caller take in.
    return n < kHeader || n > kMaxFrame ? 0 : n;
}

uint16_t request_kind(const std::vector<uint8_t> &frame) { return bo::get_be16(&frame[kKind]); }

bool decode_io(const std::vector<uint8_t> &f, IoRequest &r) {
    // The fixed part must be complete before any field is indexed; the data after it is measured
    // further down.
    if (f.size() < kReqData) return false;
    r.device = name_at(&f[kReqDevice]);
    if (f[kReqDir] > uint8_t(Dir::Out)) return false;
    r.dir = Dir(f[kReqDir]);
    r.cdb_len = f[kReqCdbLen];
    if (r.cdb_len < 1 || r.cdb_len > int(kCdbMax)) return false;
    // The whole field is copied whatever cdb_len says, so bytes past cdb_len are just what the
    // frame held.
    memcpy(r.cdb, &f[kReqCdb], kCdbMax);
    r.data_len = bo::get_be32(&f[kReqDataLen]);
    r.timeout_ms = bo::get_be32(&f[kReqTimeout]);
    if (r.data_len > kMaxData) return false;
    size_t extra = f.size() - kReqData;
    // Only an Out request carries data: with data_len 512 exactly 512 bytes must follow the fixed
    // part. For the other directions data_len announces no bytes in the frame, and a single extra
    // one refuses it.
    if (r.dir == Dir::Out ? extra != r.data_len : extra != 0) return false;
    r.data_out.assign(f.begin() + kReqData, f.end());
    return true;
}

bool decode_open(const std::vector<uint8_t> &f, std::string &device) {
    if (f.size() < kReqDevice + kDeviceLen) return false;
    device = name_at(&f[kReqDevice]);
    return true;
}

bool decode_host(const std::vector<uint8_t> &f, std::string &host) { return decode_open(f, host); }

// The flags byte is optional: decode_open() accepts a frame that ends before it, and such a frame
// counts as having no flags set.
uint8_t open_flags(const std::vector<uint8_t> &f) { return f.size() > kOpenFlags ? f[kOpenFlags] : 0; }

bool decode_attr(const std::vector<uint8_t> &f, std::string &device, std::string &attr) {
    if (f.size() != kAttrRequest) return false;
    device = name_at(&f[kReqDevice]);
    attr = std::string(reinterpret_cast<const char *>(&f[kAttrName]),
                       strnlen(reinterpret_cast<const char *>(&f[kAttrName]), kAttrNameLen - 1));
    return true;
}

std::vector<uint8_t> attr_reply(int err, const std::vector<uint8_t> &data) {
    // An error reply carries no data, and a longer value is cut to kAttrMax. The length field
    // gives the bytes sent, not the original size.
    size_t n = err ? 0 : data.size() < kAttrMax ? data.size() : kAttrMax;
    auto f = reply_frame(KindAttr, kAttrData + n);
    bo::put_be32(&f[kRepError], uint32_t(err));
    bo::put_be32(&f[kAttrLength], uint32_t(n));
    if (n) memcpy(&f[kAttrData], data.data(), n);
    return f;
}

std::vector<uint8_t> io_reply(const IoReply &r) {
    auto f = reply_frame(KindIo, kRepData + r.data_in.size());
    bo::put_be32(&f[kRepError], uint32_t(r.transport_err));
    f[kRepStatus] = r.status;
    // Sense data is cut to its fixed field, while data_in goes out whole. The data begins at
    // kRepData however short the sense is.
    size_t sl = r.sense.size() < kSenseMax ? r.sense.size() : kSenseMax;
    f[kRepSenseLen] = uint8_t(sl);
    bo::put_be32(&f[kRepDataLen], uint32_t(r.data_in.size()));
    bo::put_be32(&f[kRepResid], r.resid);
    if (sl) memcpy(&f[kRepSense], r.sense.data(), sl);
    if (!r.data_in.empty()) memcpy(&f[kRepData], r.data_in.data(), r.data_in.size());
    return f;
}

std::vector<uint8_t> status_reply(uint16_t kind, int transport_err) {
    auto f = reply_frame(kind, kRepError + 4);
    bo::put_be32(&f[kRepError], uint32_t(transport_err));
    return f;
}

std::vector<uint8_t> list_reply(const std::vector<DevEntry> &devs) {
    auto f = reply_frame(KindList, kListFirst + devs.size() * kListEntry);
    bo::put_be32(&f[kListCount], uint32_t(devs.size()));
    for (size_t i = 0; i < devs.size(); ++i) {
        uint8_t *e = &f[kListFirst + i * kListEntry];
        const DevEntry &d = devs[i];
        // The name is cut one short of its field, so the zeroed last byte still ends it.
        memcpy(e + kEntName, d.name.data(), d.name.size() < kDeviceLen - 1 ? d.name.size() : kDeviceLen - 1);
        bo::put_be32(e + kEntSerial, d.serial);
        bo::put_be16(e + kEntLdev, d.ldev);
        bo::put_be16(e + kEntPort, d.port);
        bo::put_be16(e + kEntTarget, d.target);
        bo::put_be16(e + kEntLun, d.lun);
        bo::put_be16(e + kEntHostGroup, d.hostgroup);
        e[kEntFlags] = d.cmddev ? kEntCmdDev : 0;
    }
    return f;
}

namespace {

// Like name_at(), for a field of any width; room must be at least 1, since room - 1 would wrap at
// 0.
std::string text_at(const uint8_t *p, size_t room) {
    return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), room - 1));
}

}  // namespace

std::vector<uint8_t> tree_reply(const std::vector<TreeObj> &objs) {
    auto f = reply_frame(KindTree, kTreeFirst + objs.size() * kObjSize);
    bo::put_be32(&f[kTreeCount], uint32_t(objs.size()));
    for (size_t i = 0; i < objs.size(); ++i) {
        uint8_t *e = &f[kTreeFirst + i * kObjSize];
        const TreeObj &o = objs[i];
        e[kObjKind] = o.kind;
        e[kObjFlags] = o.flags;
        bo::put_be16(e + kObjNumber, o.number);
        bo::put_be16(e + kObjHost, o.h);
        bo::put_be16(e + kObjChannel, o.c);
        bo::put_be16(e + kObjTarget, o.t);
        bo::put_be16(e + kObjLun, o.l);
        e[kObjIid] = o.iid;
        e[kObjLayout] = o.layout;
        bo::put_be64(e + kObjStart, o.start);
        bo::put_be64(e + kObjBlocks, o.blocks);
        // All member slots are written: members 3 and 5 give 3, 5 and then 0xFFFF up to
        // kObjMembersMax. A slot left at zero would read as number 0. Members beyond the maximum
        // are dropped.
        for (size_t m = 0; m < kObjMembersMax; ++m)
            bo::put_be16(e + kObjMembers + 2 * m, m < o.members.size() ? o.members[m] : 0xFFFF);
        // Most widths here are the distance to the next field's offset, so moving or inserting a
        // field in the layout changes how much text its neighbour may hold.
        put_nul_padded(e + kObjName, kObjFsType - kObjName, o.name);
        put_nul_padded(e + kObjFsType, kObjLabel - kObjFsType, o.fstype);
        put_nul_padded(e + kObjLabel, kObjUuid - kObjLabel, o.label);
        put_nul_padded(e + kObjUuid, kObjVendor - kObjUuid, o.uuid);
        put_nul_padded(e + kObjVendor, kObjProduct - kObjVendor, o.vendor);
        put_nul_padded(e + kObjProduct, 16, o.product);
        put_nul_padded(e + kObjMountDir, kObjMountLen, o.mountdir);
    }
    return f;
}

// Only the frame size is checked; op is handed on as received, so judging its value is left to the
// caller.
bool decode_volop(const std::vector<uint8_t> &f, int &op, std::string &target, std::string &source) {
    if (f.size() != kVolRequest) return false;
    op = f[kVolOp];
    target = text_at(&f[kVolTarget], kVolText);
    source = text_at(&f[kVolSource], kVolText);
    return true;
}

std::vector<uint8_t> volop_reply(int result, int err) {
    auto f = reply_frame(KindVolOp, kVolReply);
    // Negative values survive the cast as two's complement: -1 travels as 0xFFFFFFFF.
    bo::put_be32(&f[kVolResult], uint32_t(result));
    bo::put_be32(&f[kVolErrno], uint32_t(err));
    return f;
}

}  // namespace sim::wire
