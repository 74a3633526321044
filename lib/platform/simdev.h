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
//   6..7   kind         1 io, 2 list, 3 open, 4 host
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
//   host request 12..75  the host the connection's requests come from, NUL
//                        padded (one word, 63 characters at most)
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
//   host reply   12..15  transport error (0 taken, EINVAL a name with blanks)
//   list reply   12..15  transport error, 16..19 number of entries, then
//                        entries of 96 bytes each:
//                0..63 device name, 64..67 array serial, 68..69 LDEV number,
//                70..71 port number, 72..73 target ID, 74..75 LUN,
//                76..77 host group (0xFFFF none), 78 flags (0x01 command device)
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

enum : int { SIMDEV_KIND_IO = 1, SIMDEV_KIND_LIST = 2, SIMDEV_KIND_OPEN = 3, SIMDEV_KIND_HOST = 4 };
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
// The host identity sent on each new connection, or nullptr when there is none.
const char *simdev_host();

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

// ---- the host's side of the frames (the simulator has its own codec, sim/wire.h) ----

// Request frames.
std::vector<uint8_t> simdev_encode_io_request(const char *device, const simdev_req_t &r);
std::vector<uint8_t> simdev_encode_open_request(const char *device);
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
