// The device socket as the simulator speaks it: the requests it takes apart
// and the replies it builds. Written from the array's side with its own field
// names, apart from the host's client (lib/platform/simdev.h), so that a
// wrong offset on either side shows as a failing test. The layout is given at
// the top of simdev.h and in docs/arraysim.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Dir : uint8_t { None = 0, In = 1, Out = 2 };

namespace wire {

// Frame header (both directions).
constexpr size_t kMagic = 0, kVersion = 4, kKind = 6, kLength = 8, kHeader = 12;
constexpr uint16_t kVersionOne = 1;
enum : uint16_t { KindIo = 1, KindList = 2, KindOpen = 3, KindHost = 4, KindTree = 5, KindVolOp = 6, KindAttr = 7 };

// Request fields after the header.
constexpr size_t kReqDevice = 12, kDeviceLen = 64;
constexpr size_t kReqDir = 76, kReqCdbLen = 77, kReqCdb = 80, kCdbMax = 16;
constexpr size_t kReqDataLen = 96, kReqTimeout = 100, kReqData = 104;
// An open request may carry a flags byte after the device name.
constexpr size_t kOpenFlags = 76;
constexpr uint8_t kOpenExclusive = 0x01;
// An attribute request: the device name, then the attribute's name.
constexpr size_t kAttrName = 76, kAttrNameLen = 32, kAttrRequest = 108;
constexpr size_t kAttrLength = 16, kAttrData = 20, kAttrMax = 4096;

// Reply fields after the header.
constexpr size_t kRepError = 12;                       // every kind
constexpr size_t kRepStatus = 16, kRepSenseLen = 17, kRepDataLen = 20, kRepResid = 24;
constexpr size_t kRepSense = 28, kSenseMax = 255, kRepData = 284;
constexpr size_t kListCount = 16, kListFirst = 20, kListEntry = 96;
// A list entry.
constexpr size_t kEntName = 0, kEntSerial = 64, kEntLdev = 68, kEntPort = 70, kEntTarget = 72, kEntLun = 74;
constexpr size_t kEntHostGroup = 76, kEntFlags = 78;
constexpr uint8_t kEntCmdDev = 0x01;

// The host tree reply: its objects, and the volume operation.
constexpr size_t kTreeCount = 16, kTreeFirst = 20, kObjSize = 512;
constexpr size_t kObjKind = 0, kObjFlags = 1, kObjNumber = 2, kObjHost = 4, kObjChannel = 6, kObjTarget = 8,
                 kObjLun = 10, kObjIid = 12, kObjLayout = 13, kObjStart = 16, kObjBlocks = 24, kObjMembers = 32,
                 kObjMembersMax = 8, kObjName = 48, kObjFsType = 112, kObjLabel = 128, kObjUuid = 160,
                 kObjVendor = 196, kObjProduct = 204, kObjMountDir = 256, kObjMountLen = 256;
enum : uint8_t { ObjDisk = 1, ObjPart = 2, ObjDm = 3, ObjMd = 4 };
enum : uint8_t { ObjClaimed = 0x01, ObjNoAddr = 0x02, ObjBusy = 0x04, ObjReadOnly = 0x08 };
constexpr size_t kVolOp = 12, kVolTarget = 16, kVolSource = 272, kVolText = 256, kVolRequest = 528;
constexpr size_t kVolResult = 16, kVolErrno = 20, kVolReply = 24;

constexpr uint32_t kMaxData = 1u << 20;
constexpr uint32_t kMaxFrame = kMaxData + 4096;

// Length of the request whose header is at p (kHeader bytes), 0 when it is
// no request frame.
size_t request_length(const uint8_t *p);
uint16_t request_kind(const std::vector<uint8_t> &frame);

}  // namespace wire

// One SCSI command of a host device.
struct IoRequest {
    std::string device;
    Dir dir = Dir::None;
    uint8_t cdb[16] = {};
    int cdb_len = 0;
    uint32_t data_len = 0;    // data-out bytes, or the data-in bytes the host takes
    uint32_t timeout_ms = 0;
    std::vector<uint8_t> data_out;
};

// What the device answers.
struct IoReply {
    int transport_err = 0;    // errno value: the transfer failed
    uint8_t status = 0;       // SCSI status
    std::vector<uint8_t> sense;
    std::vector<uint8_t> data_in;
    uint32_t resid = 0;
};

// A host device of the list reply.
struct DevEntry {
    std::string name;
    uint32_t serial = 0;
    uint16_t ldev = 0, port = 0, target = 0, lun = 0;
    uint16_t hostgroup = 0xFFFF;   // none
    bool cmddev = false;
};

namespace wire {

bool decode_io(const std::vector<uint8_t> &frame, IoRequest &r);   // false: malformed
// The device named by an open request; false when the frame is too short.
bool decode_open(const std::vector<uint8_t> &frame, std::string &device);
// The open request's flags (0 when it carries none).
uint8_t open_flags(const std::vector<uint8_t> &frame);
// An attribute request: false when malformed.
bool decode_attr(const std::vector<uint8_t> &frame, std::string &device, std::string &attr);
// The attribute's bytes (an error reply when err is not 0).
std::vector<uint8_t> attr_reply(int err, const std::vector<uint8_t> &data);
// The host that a connection's requests come from (a host request names it
// in the place of an open request's device name); false when too short.
bool decode_host(const std::vector<uint8_t> &frame, std::string &host);
std::vector<uint8_t> io_reply(const IoReply &r);
std::vector<uint8_t> status_reply(uint16_t kind, int transport_err);
std::vector<uint8_t> list_reply(const std::vector<DevEntry> &devs);

// One object of the host tree.
struct TreeObj {
    uint8_t kind = 0, flags = 0;
    uint16_t number = 0;
    uint16_t h = 0, c = 0, t = 0, l = 0;
    uint8_t iid = 255, layout = 0;
    uint64_t start = 0, blocks = 0;
    std::vector<uint16_t> members;
    std::string name, fstype, label, uuid, vendor, product, mountdir;
};
std::vector<uint8_t> tree_reply(const std::vector<TreeObj> &objs);
// A volume operation request: false when malformed.
bool decode_volop(const std::vector<uint8_t> &frame, int &op, std::string &target, std::string &source);
std::vector<uint8_t> volop_reply(int result, int err);

}  // namespace wire
}  // namespace sim
