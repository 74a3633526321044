// Address texts of the requests, through the platform's text routines.
#include "requests/inetaddr.h"

#include <cstring>

#include "platform/byteorder.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "requests/cfgreq.h"

namespace {

// A dotted IPv4 text. The all-ones text is not an address a port takes (it
// is the broadcast address), so it is refused here by name.
bool ipv4_text(const char *text, uint8_t out[4]) {
    // The null test must come first because strcmp reads the text.
    if (!text || strcmp(text, "255.255.255.255") == 0) return false;
    ipv6_load_quiet();
    return inet_pton_compat(KLIV_AF_INET, text, out) == 1;
}

bool ipv6_text(const char *text, uint8_t out[16]) {
    if (!text) return false;
    ipv6_load_quiet();
    return inet_pton_compat(KLIV_AF_INET6, text, out) == 1;
}

// Returns -1 so that callers can log and fail in one statement; null texts are logged as empty.
int unresolved(const char *text, const char *label, const char *cmd) {
    log_printf("[%s] inet_pton: Unable to resolve '%s' as %s\n", cmd ? cmd : "", text ? text : "", label);
    return -1;
}

}  // namespace

int req_af_of_platform(int family) {
    return family == KLIV_AF_INET ? REQ_AF_IPV4 : family == KLIV_AF_INET6 ? REQ_AF_IPV6 : -1;
}

int platform_af_of_req(int family) {
    return family == REQ_AF_IPV4 ? KLIV_AF_INET : family == REQ_AF_IPV6 ? KLIV_AF_INET6 : -1;
}

// Tries IPv4 first, then IPv6. The local buffer starts zeroed, so an IPv4 address fills the first
// 4 bytes and the other 12 are 0. The outputs are written only on success.
int parse_inet_addr(uint8_t *family, uint8_t addr[16], const char *text, const char *label, const char *cmd) {
    uint8_t a[16] = {};
    if (ipv4_text(text, a)) {
        *family = (uint8_t)req_af_of_platform(KLIV_AF_INET);
    } else if (ipv6_text(text, a)) {
        *family = (uint8_t)req_af_of_platform(KLIV_AF_INET6);
    } else {
        return unresolved(text, label, cmd);
    }
    memcpy(addr, a, sizeof a);
    return 0;
}

int parse_ipv4_param(uint8_t addr[4], const char *text, const char *label, const char *cmd) {
    uint8_t a[4];
    if (!ipv4_text(text, a)) {
        log_printf("[%s] Need a valid %s. (parameter:%s)\n", cmd ? cmd : "", label, text ? text : "");
        return -1;
    }
    memcpy(addr, a, sizeof a);
    return 0;
}

// Fills up to 17 bytes: a mode byte, then the address. "auto" sets mode 0 and leaves the 16
// address bytes as they were; an address sets mode 1. On failure nothing is written.
int parse_ipv6_or_auto(uint8_t *mode_then_addr, const char *text, const char *label, const char *cmd) {
    if (text && strcmp(text, "auto") == 0) {
        mode_then_addr[0] = 0;
        return 0;
    }
    uint8_t a[16];
    if (!ipv6_text(text, a)) return unresolved(text, label, cmd);
    mode_then_addr[0] = 1;
    memcpy(mode_then_addr + 1, a, sizeof a);
    return 0;
}

int parse_ipv6_param(uint8_t addr[16], const char *text, const char *label, const char *cmd) {
    uint8_t a[16];
    if (!ipv6_text(text, a)) return unresolved(text, label, cmd);
    memcpy(addr, a, sizeof a);
    return 0;
}

// Writes the port together with a flag that says whether it is absent. A given port is cut to 16
// bits and stored high byte first, so 3260 becomes 0C BC; without one the flag is 1 and the field
// is filled with FF FF.
void put_tcp_port(uint8_t *tcp, uint8_t *notcp, const ppcfgreq_t *r) {
    if (cfg_has(*r, pgi_tcpv_tcp)) {
        *notcp = 0;
        bo::put_be16(tcp, (uint32_t)r->tcp_tcp & 0xFFFF);
    } else {
        *notcp = 1;
        bo::put_be16(tcp, 0xFFFF);
    }
}
