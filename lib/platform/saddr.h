// The 32-byte socket address image kept in the configuration and carried to
// the datagram endpoint: a record format of its own, independent of the
// socket library's structures.
#pragma once
#include <cstddef>
#include <cstdint>

// Socket address family codes of the address images (a record format; the
// socket layer's values are used only at the socket call).
constexpr uint16_t CFG_AF_INET = 2;
constexpr uint16_t CFG_AF_INET6 = 23;

// 32-byte socket address image: family, port (network byte order), then the
// IPv4 address at 4, or flow info at 4 and the IPv6 address at 8.
struct cfg_saddr_t {
    uint16_t family;
    uint16_t port;
    union {
        uint8_t addr4[4];
        uint32_t flowinfo;
    };
    uint8_t addr6[16];
    uint32_t scope_id;
    uint8_t pad[4];
};
static_assert(sizeof(cfg_saddr_t) == 32, "address image is 32 bytes");
static_assert(offsetof(cfg_saddr_t, addr6) == 8, "IPv6 address at 8");
