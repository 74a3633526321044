// The device blocks of the command devices as an array takes them: the
// header of a request block and the path it addresses, the reply block, and
// the sense data of a refusal. Below every feature: the features, the
// executor, the server and the IP door use these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model.h"

namespace sim {

// The size of a block: a device block, a block of a volume.
constexpr size_t kBlock = 512;

// A check condition: sense key, ASC/ASCQ and the two status words (at
// sense bytes 20..23; with csi at 8..11 as well, as the pair orders and the
// guard writes report them).
struct Refusal {
    uint8_t key = 5, asc = 0, ascq = 0;
    uint16_t ssb1 = 0, ssb2 = 0;
    bool csi = false;
};
std::vector<uint8_t> fixed_sense(const Refusal &r);

// A device block as written to a command block address.
enum class HeaderKind { Address, Extended, Parameter };
struct DevBlock {
    HeaderKind kind = HeaderKind::Address;
    const uint8_t *hdr = nullptr;
    size_t hdr_len = 8;
    int opcode = 0;
    int port = 0;        // full port number (host group + 1) x 10000 + port
    int target = 0;      // target byte
    int lu = 0;          // LU number
    int mu = 0;
    int flags = 0;       // header byte 4
    int ldev = 0;        // header bytes 6..7
    uint8_t payload[504] = {};
    size_t payload_len = 504;
};
HeaderKind header_kind(const Array &a, int opcode);
// The path whose volume a GETLDEV asks for; null for none, and for the
// port-flag read (target 0xFF, LU 0), which asks for the port alone.
const Path *getldev_path(const Array &a, const DevBlock &req);
DevBlock decode_block(const Array &a, const uint8_t *blk);

// Reply of an opcode: payload and the LDEV echoed at header bytes 6..7.
struct OpReply {
    uint8_t payload[504] = {};
    int ldev_echo = -1;   // -1: echo the request's
};

// The reply block (header echo and payload) of a request.
std::vector<uint8_t> encode_reply(const DevBlock &req, const OpReply &rep);

}  // namespace sim
