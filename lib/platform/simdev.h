// Simulated host devices: the wire protocol of the array simulator's device
// socket and the host-side client of it.
//
// When KLIVM_SIM names the simulator's device socket (an AF_UNIX stream
// socket), the host's SCSI layer sends its commands there instead of SG_IO
// (platform/scsiexec.h decides). A connection carries requests one after
// another, each answered before the next is sent; the simulator keeps a
// connection until the client closes it. The client keeps one connection
// per simulator (one per thread that works at the same time) and replaces
// one that the simulator closed; it sends a request again on a new
// connection only when nothing of the reply had arrived, so a simulator that
// closes after every reply is served too. A request that the simulator holds
// unanswered (an injected fault) leaves nothing more answered on that
// connection: the client gives up on it and connects anew. Every frame is
//
//   0..3   magic        "SDRQ" (request) or "SDRP" (reply)
//   4..5   version      1
//   6..7   kind         1 io, 2 list, 3 open, 4 host, 5 host tree, 6 volume operation,
//                       7 attribute
//   8..11  frame length (header and trailing data)
//
// followed by the kind's fixed part and data (all numbers big-endian):
//
//   io request   12..75  device name, NUL padded (63 characters at most)
//                76      direction: 0 none, 1 data in (read), 2 data out (write)
//                77      CDB length (1..16)
//                80..95  CDB
//                96..99  data length: data-out bytes that follow, or the
//                        number of data-in bytes the host accepts
//                100..103 time-out in milliseconds
//                104..   data-out bytes
//   open request 12..75  device name
//                76      flags (the byte may be left out): 0x01 exclusive, refused
//                        (EBUSY) while the device, or something on it, is
//                        mounted or held by another process
//   host request 12..75  the host the connection's requests come from, NUL
//                        padded (one word, 63 characters at most)
//   list request nothing more
//   tree request nothing more
//   attr request 12..75  device name
//                76..107 attribute ("inquiry", "vpd_pg83"), NUL padded
//   volop request 12      operation: 1..7 the volume controls, 8 mount, 9 unmount
//                16..271 target (a mount directory or an object name), NUL padded
//                272..527 source (the object to mount), NUL padded
//
//   io reply     12..15  transport error: 0, or an errno value (ENXIO no such
//                        device, EIO failed transfer); the SCSI fields below
//                        are then 0
//                16      SCSI status byte (0 good, 2 check condition, 8 busy,
//                        0x28 queue full)
//                17      sense length (0..255)
//                20..23  data-in length that follows
//                24..27  residual (requested minus transferred)
//                28..282 sense bytes (255, zero padded)
//                284..   data-in bytes
//   open reply   12..15  transport error (0 the device may be opened)
//   host reply   12..15  transport error (0 taken, EINVAL a name with blanks)
//   list reply   12..15  transport error, 16..19 number of entries, then
//                        entries of 96 bytes each:
//                0..63 device name, 64..67 array serial, 68..69 LDEV number,
//                70..71 port number, 72..73 target ID, 74..75 LUN,
//                76..77 host group (0xFFFF none), 78 flags (0x01 command device)
//   tree reply   12..15  transport error, 16..19 number of objects, then
//                objects of 512 bytes each from 20 (what the host sees of its
//                disks, their partitions, mapped and assembled volumes):
//                0 kind (1 disk, 2 partition, 3 dm volume, 4 md volume)
//                1 flags (0x01 claimed by a driver, 0x02 no SCSI address,
//                  0x04 busy: another process holds it, 0x08 mounted read-only)
//                2..3 number (disk: its place in the device list; partition:
//                  its number; volume: k of dm-k or md<k>)
//                4..11 host address H:C:T:L (16 bits each), 12 initiator ID
//                of the adapter, 13 layout (0 linear, 1 striped, 2 raid)
//                16..23 start block, 24..31 blocks
//                32..47 members: 8 object indexes (0xFFFF none): a
//                  partition's disk, a volume's members
//                48..111 name, 112..127 file-system type, 128..159 label,
//                160..195 file-system UUID, 196..203 vendor, 204..219 product
//                (texts NUL padded; a full field has no NUL)
//                256..511 the directory it is mounted on ("" none)
//   volop reply  12..15  transport error, 16..19 result (signed), 20..23 errno
//   attr reply   12..15  transport error (ENOENT no such attribute), 16..19
//                length, 20.. the attribute's bytes (4096 at most)
//
// The host: every connection begins with a host request when the process
// has a host identity, so that the simulated arrays tell hosts apart as real
// ones tell initiators apart (each host's manager instance gets a command
// block address of its own). The identity is KLIVM_SIM_HOST when set, else
// KLIVM_ROOT (a temporary root stands for a host); at most its last 63
// characters are sent. Without either, no host request is sent and the
// requests come from the simulator's default host.
//
// Device names of simulated devices: "/dev/sim/<serial>-<LDEV as 4 lower-case
// hex digits>" for the first LUN path of an LDEV, and the same name with
// ".<k>" appended for its k-th further path (k from 1), in scenario order; a
// scenario may give a path its own name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/wireblock.h"

enum : int { SIMDEV_KIND_IO = 1, SIMDEV_KIND_LIST = 2, SIMDEV_KIND_OPEN = 3, SIMDEV_KIND_HOST = 4,
             SIMDEV_KIND_TREE = 5, SIMDEV_KIND_VOLOP = 6, SIMDEV_KIND_ATTR = 7 };
enum : uint8_t { SIMDEV_OPEN_EXCL = 0x01 };
enum : size_t { SIMDEV_ATTR_NAME = 32 };
enum : int { SIMDEV_DIR_NONE = 0, SIMDEV_DIR_IN = 1, SIMDEV_DIR_OUT = 2 };
enum : size_t {
    SIMDEV_HDR = 12,
    SIMDEV_NAME_LEN = 64,
    SIMDEV_IOREQ_FIXED = 104,
    SIMDEV_IORSP_FIXED = 284,
    SIMDEV_SENSE_MAX = 255,
    SIMDEV_LIST_ENT = 96,
    SIMDEV_MAX_DATA = 1u << 20,
    SIMDEV_MAX_FRAME = SIMDEV_MAX_DATA + 4096,
};
enum : uint8_t { SIMDEV_F_CMDDEV = 0x01 };
enum : size_t { SIMDEV_OBJ_LEN = 512, SIMDEV_OBJ_MEMBERS = 8, SIMDEV_VOLOP_TEXT = 256 };
enum : uint8_t { SIMDEV_OBJ_DISK = 1, SIMDEV_OBJ_PART = 2, SIMDEV_OBJ_DM = 3, SIMDEV_OBJ_MD = 4 };
enum : uint8_t { SIMDEV_O_CLAIMED = 0x01, SIMDEV_O_NOADDR = 0x02, SIMDEV_O_BUSY = 0x04, SIMDEV_O_RO = 0x08 };
enum : uint8_t { SIMDEV_LAYOUT_LINEAR = 0, SIMDEV_LAYOUT_STRIPED = 1, SIMDEV_LAYOUT_RAID = 2 };

// One SCSI command for a simulated device: filled by the caller, completed by
// simdev_io.
struct simdev_req_t {
    int dir = SIMDEV_DIR_NONE;  // SIMDEV_DIR_*
    uint8_t cdb[16] = {};
    int cdb_len = 0;
    uint8_t *data = nullptr;    // data-out bytes, or room for the data-in bytes
    uint32_t data_len = 0;
    uint32_t timeout_ms = 0;    // 0: 30 s
    // results
    int status = 0;             // SCSI status byte
    wire_block<SIMDEV_SENSE_MAX> sense{};
    int sense_len = 0;
    uint32_t data_in_len = 0;   // bytes placed in data
    uint32_t resid = 0;
    int transport_err = 0;      // errno value of a failed transfer, 0 when the device answered
};

// One host device that the simulator exposes.
struct simdev_dev_t {
    char name[SIMDEV_NAME_LEN];
    uint32_t serial;
    uint16_t ldev, port, target, lun, hostgroup;  // hostgroup 0xFFFF: none
    uint8_t flags;                                // SIMDEV_F_*
};

// One object of the host tree (texts NUL-terminated).
struct simdev_obj_t {
    uint8_t kind, flags;                 // SIMDEV_OBJ_*, SIMDEV_O_*
    uint16_t number;
    uint16_t host, channel, target, lun;
    uint8_t iid, layout;
    uint64_t start, blocks;
    uint16_t members[SIMDEV_OBJ_MEMBERS];   // 0xFFFF none
    char name[65], fstype[17], label[33], uuid[37], vendor[9], product[17];
    char mountdir[257];
};

// The device socket named by KLIVM_SIM, or nullptr when the simulator is not used.
const char *simdev_socket();
// The host identity sent on each new connection, or nullptr when there is none.
const char *simdev_host();

// Sends one command to the simulated device. Returns 0 when the device
// answered (status, sense and data in req), -1 with errno set when it did not:
// ETIMEDOUT no answer within the time-out, ENXIO no such device, EIO a failed
// transfer, ECONNREFUSED/ENOENT no simulator; req->transport_err holds the
// same value.
int simdev_io(const char *device, simdev_req_t *req);
// The same to the simulator whose device socket is sim (as simdev_socket()
// named it when the device was opened; null: none), the environment not
// read again.
int simdev_io_at(const char *sim, const char *device, simdev_req_t *req);

// Asks whether the device exists and may be opened: 0, or -1 with errno.
// With SIMDEV_OPEN_EXCL: EBUSY while it is in use on the host.
int simdev_open(const char *device, uint8_t flags = 0);
// Reads an attribute file of the device ("inquiry", "vpd_pg83") into buf:
// the bytes stored (at most len), or -1 with errno.
int simdev_attr(const char *device, const char *attr, uint8_t *buf, size_t len);

// Lists the host devices of the simulator: the number of entries (of which at
// most max are stored), or -1 with errno.
int simdev_list(simdev_dev_t *out, int max);

// The host tree: the objects in their order, or -1 with errno.
int simdev_tree(std::vector<simdev_obj_t> &out);
// A volume operation: 0 with its result and the errno the simulator gives
// with it, or -1 with errno when the simulator did not answer.
int simdev_volop(int op, const char *target, const char *source, int *result, int *err);

// ---- the host's side of the frames (the simulator has its own codec, sim/wire.h) ----

// Request frames.
std::vector<uint8_t> simdev_encode_io_request(const char *device, const simdev_req_t &r);
std::vector<uint8_t> simdev_encode_open_request(const char *device, uint8_t flags = 0);
std::vector<uint8_t> simdev_encode_attr_request(const char *device, const char *attr);
// An attribute reply: false when malformed (a length beyond the frame).
bool simdev_decode_attr_reply(const uint8_t *f, size_t len, uint32_t *n, const uint8_t **data);
std::vector<uint8_t> simdev_encode_list_request();
std::vector<uint8_t> simdev_encode_host_request(const char *host);

// A reply frame's header.
struct simdev_reply_hdr_t {
    uint32_t length;        // the whole frame
    int kind;               // SIMDEV_KIND_*
};
// Decodes the first 12 bytes of a reply frame: false when they are not one
// (wrong magic or version, a length below the header or above the largest frame).
bool simdev_decode_reply_hdr(const uint8_t *p, simdev_reply_hdr_t *h);

// An io reply; sense and data_in point into the frame.
struct simdev_io_reply_t {
    int transport_err;      // 0, or the errno value of a failed transfer
    uint8_t status;         // SCSI status byte
    uint8_t sense_len;
    uint32_t data_in_len;
    uint32_t resid;
    const uint8_t *sense;   // SIMDEV_SENSE_MAX bytes
    const uint8_t *data_in; // data_in_len bytes
};
// Decodes a whole io reply frame: false when it is too short (every field
// then 0) or its data length disagrees with the frame (the fields decoded).
bool simdev_decode_io_reply(const uint8_t *f, size_t len, simdev_io_reply_t *r);
// The transport error word of any reply frame of at least 16 bytes.
int simdev_reply_error(const uint8_t *f);
// A list reply: false when malformed; else the entry count in *n and the
// entries' bytes at *ents (SIMDEV_LIST_ENT each, decoded by simdev_decode_list_entry).
bool simdev_decode_list_reply(const uint8_t *f, size_t len, uint32_t *n, const uint8_t **ents);
void simdev_decode_list_entry(const uint8_t *p, simdev_dev_t *d);
std::vector<uint8_t> simdev_encode_tree_request();
std::vector<uint8_t> simdev_encode_volop_request(int op, const char *target, const char *source);
// A tree reply: false when malformed (a length that disagrees with the
// count); else the count in *n and the objects' bytes at *objs.
bool simdev_decode_tree_reply(const uint8_t *f, size_t len, uint32_t *n, const uint8_t **objs);
void simdev_decode_obj(const uint8_t *p, simdev_obj_t *o);
// A volume-operation reply: false when too short.
bool simdev_decode_volop_reply(const uint8_t *f, size_t len, int *result, int *err);
