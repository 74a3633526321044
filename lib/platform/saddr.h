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

// The IPv4-mapped form of an IPv6 address (::ffff:a.b.c.d): 0xFF in bytes
// 10 and 11, the IPv4 address in 12..15.
constexpr int SADDR_V4MAPPED_MARK = 10, SADDR_V4MAPPED_ADDR = 12;
inline void saddr_map_v4(const uint8_t *addr4, uint8_t *addr6) {
    addr6[SADDR_V4MAPPED_MARK] = addr6[SADDR_V4MAPPED_MARK + 1] = 0xFF;
    for (int i = 0; i < 4; i++) addr6[SADDR_V4MAPPED_ADDR + i] = addr4[i];
}
inline void saddr_mapped_v4(const uint8_t *addr6, uint8_t *addr4) {
    for (int i = 0; i < 4; i++) addr4[i] = addr6[SADDR_V4MAPPED_ADDR + i];
}
