// Simulated host devices: the wire protocol of the array simulator's device
// socket and the host-side client of it.
//
// When KLIVM_SIM names the simulator's device socket (an AF_UNIX stream
// socket), the host's SCSI layer sends its commands there instead of SG_IO
// (platform/scsiexec.h decides). A connection carries requests one after
// another, each answered before the next is sent. The client keeps one
// connection per simulator (one per thread that works at the same time) and
// replaces one that the simulator closed; it sends a request again on a new
// connection only when nothing of the reply had arrived, so a simulator that
// closes after every reply is served too. Every frame is
//
//   0..3   magic        "SDRQ" (request) or "SDRP" (reply)
//   4..5   version      1
//   6..7   kind         1 io, 2 list, 3 open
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
//   list request nothing more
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
//   list reply   12..15  transport error, 16..19 number of entries, then
//                        entries of 96 bytes each:
//                0..63 device name, 64..67 array serial, 68..69 LDEV number,
//                70..71 port number, 72..73 target ID, 74..75 LUN,
//                76..77 host group (0xFFFF none), 78 flags (0x01 command device)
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

enum : int { SIMDEV_KIND_IO = 1, SIMDEV_KIND_LIST = 2, SIMDEV_KIND_OPEN = 3 };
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
    uint8_t sense[SIMDEV_SENSE_MAX] = {};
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

// The device socket named by KLIVM_SIM, or nullptr when the simulator is not used.
const char *simdev_socket();

// Sends one command to the simulated device. Returns 0 when the device
// answered (status, sense and data in req), -1 with errno set when it did not:
// ETIMEDOUT no answer within the time-out, ENXIO no such device, EIO a failed
// transfer, ECONNREFUSED/ENOENT no simulator; req->transport_err holds the
// same value.
int simdev_io(const char *device, simdev_req_t *req);

// Asks whether the device exists and may be opened: 0, or -1 with errno.
int simdev_open(const char *device);

// Lists the host devices of the simulator: the number of entries (of which at
// most max are stored), or -1 with errno.
int simdev_list(simdev_dev_t *out, int max);

// ---- the host's side of the frames (independent of the simulator's codec below) ----

// Request frames.
std::vector<uint8_t> simdev_encode_io_request(const char *device, const simdev_req_t &r);
std::vector<uint8_t> simdev_encode_open_request(const char *device);
std::vector<uint8_t> simdev_encode_list_request();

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

// ---- the simulator's codec (the host writes and reads frames with its own code above) ----
namespace simdev {

inline void put16(uint8_t *p, uint32_t v) { bo::put_be16(p, v); }
inline void put32(uint8_t *p, uint32_t v) { bo::put_be32(p, v); }
inline uint32_t get16(const uint8_t *p) { return bo::get_be16(p); }
inline uint32_t get32(const uint8_t *p) { return bo::get_be32(p); }

inline void put_header(std::vector<uint8_t> &f, bool request, int kind) {
    f.resize(f.size() < SIMDEV_HDR ? SIMDEV_HDR : f.size());
    memcpy(f.data(), request ? "SDRQ" : "SDRP", 4);
    put16(&f[4], 1);
    put16(&f[6], uint32_t(kind));
}
inline void finish(std::vector<uint8_t> &f) { put32(&f[8], uint32_t(f.size())); }

// Frame length from the first 12 bytes, 0 when they are not a frame of the
// expected direction (or too large).
inline size_t frame_length(const uint8_t *hdr, bool request) {
    if (memcmp(hdr, request ? "SDRQ" : "SDRP", 4) != 0 || get16(hdr + 4) != 1) return 0;
    uint32_t len = get32(hdr + 8);
    if (len < SIMDEV_HDR || len > SIMDEV_MAX_FRAME) return 0;
    return len;
}

inline void put_name(uint8_t *p, const char *name) {
    memset(p, 0, SIMDEV_NAME_LEN);
    size_t n = strnlen(name, SIMDEV_NAME_LEN - 1);
    memcpy(p, name, n);
}
inline std::string get_name(const uint8_t *p) { return std::string((const char *)p, strnlen((const char *)p, SIMDEV_NAME_LEN - 1)); }

// A decoded io request as the simulator sees it.
struct io_request {
    std::string device;
    int dir = 0;
    uint8_t cdb[16] = {};
    int cdb_len = 0;
    uint32_t data_len = 0;
    uint32_t timeout_ms = 0;
    std::vector<uint8_t> data_out;
};

inline std::vector<uint8_t> encode_io_request(const char *device, const simdev_req_t &r) {
    size_t out = r.dir == SIMDEV_DIR_OUT ? r.data_len : 0;
    std::vector<uint8_t> f(SIMDEV_IOREQ_FIXED + out);
    put_header(f, true, SIMDEV_KIND_IO);
    put_name(&f[12], device);
    f[76] = uint8_t(r.dir);
    f[77] = uint8_t(r.cdb_len);
    memcpy(&f[80], r.cdb, 16);
    put32(&f[96], r.data_len);
    put32(&f[100], r.timeout_ms);
    if (out) memcpy(&f[SIMDEV_IOREQ_FIXED], r.data, out);
    finish(f);
    return f;
}

// false when the frame is malformed
inline bool decode_io_request(const std::vector<uint8_t> &f, io_request &r) {
    if (f.size() < SIMDEV_IOREQ_FIXED) return false;
    r.device = get_name(&f[12]);
    r.dir = f[76];
    r.cdb_len = f[77];
    if (r.dir > SIMDEV_DIR_OUT || r.cdb_len < 1 || r.cdb_len > 16) return false;
    memcpy(r.cdb, &f[80], 16);
    r.data_len = get32(&f[96]);
    r.timeout_ms = get32(&f[100]);
    if (r.data_len > SIMDEV_MAX_DATA) return false;
    size_t extra = f.size() - SIMDEV_IOREQ_FIXED;
    if (r.dir == SIMDEV_DIR_OUT ? extra != r.data_len : extra != 0) return false;
    r.data_out.assign(f.begin() + SIMDEV_IOREQ_FIXED, f.end());
    return true;
}

// A reply of the io kind as the simulator builds it.
struct io_reply {
    int transport_err = 0;
    uint8_t status = 0;
    std::vector<uint8_t> sense;
    std::vector<uint8_t> data_in;
    uint32_t resid = 0;
};

inline std::vector<uint8_t> encode_io_reply(const io_reply &r) {
    std::vector<uint8_t> f(SIMDEV_IORSP_FIXED + r.data_in.size());
    put_header(f, false, SIMDEV_KIND_IO);
    put32(&f[12], uint32_t(r.transport_err));
    f[16] = r.status;
    size_t sl = r.sense.size() < SIMDEV_SENSE_MAX ? r.sense.size() : SIMDEV_SENSE_MAX;
    f[17] = uint8_t(sl);
    put32(&f[20], uint32_t(r.data_in.size()));
    put32(&f[24], r.resid);
    if (sl) memcpy(&f[28], r.sense.data(), sl);
    if (!r.data_in.empty()) memcpy(&f[SIMDEV_IORSP_FIXED], r.data_in.data(), r.data_in.size());
    finish(f);
    return f;
}

inline std::vector<uint8_t> encode_simple_reply(int kind, int transport_err) {
    std::vector<uint8_t> f(16);
    put_header(f, false, kind);
    put32(&f[12], uint32_t(transport_err));
    finish(f);
    return f;
}

inline void encode_list_entry(uint8_t *p, const simdev_dev_t &d) {
    memset(p, 0, SIMDEV_LIST_ENT);
    put_name(p, d.name);
    put32(p + 64, d.serial);
    put16(p + 68, d.ldev);
    put16(p + 70, d.port);
    put16(p + 72, d.target);
    put16(p + 74, d.lun);
    put16(p + 76, d.hostgroup);
    p[78] = d.flags;
}

inline void decode_list_entry(const uint8_t *p, simdev_dev_t &d) {
    memset(&d, 0, sizeof d);
    std::string n = get_name(p);
    memcpy(d.name, n.data(), n.size());
    d.serial = get32(p + 64);
    d.ldev = uint16_t(get16(p + 68));
    d.port = uint16_t(get16(p + 70));
    d.target = uint16_t(get16(p + 72));
    d.lun = uint16_t(get16(p + 74));
    d.hostgroup = uint16_t(get16(p + 76));
    d.flags = p[78];
}

}  // namespace simdev
