// The address texts of the port requests (-pipaddr and its items): the
// input, cut at its first NUL, through the four parsers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzutil.h"
#include "requests/inetaddr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *t = text.c_str();
    uint8_t fam = 0, a16[16], a4[4], mode[17];
    parse_inet_addr(&fam, a16, t, "Address", "fuzz");
    parse_ipv4_param(a4, t, "Address for IPv4", "fuzz");
    parse_ipv6_or_auto(mode, t, "Global Address for IPv6", "fuzz");
    parse_ipv6_param(a16, t, "Gateway Address for IPv6", "fuzz");
    return 0;
}
