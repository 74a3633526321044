// IPv6 address services (module sklivdl): the probe of the library that holds
// the resolver and the IPv6 text routines, wrappers with built-in fallbacks
// for IPv6 text, the host-name resolver, and the loading of one function from
// a library by name.
//
// The socket routines are called directly; the library named by IPV6_DLLPATH
// (default: the C library) is probed with dl_loadsym so that the "Linked" /
// "Unlinked" report and the fallbacks behave as configured.
//
// Family codes are the system's record values: 2 IPv4, 23 IPv6; they become
// the socket layer's values only at the socket call.
#pragma once
#include <cstddef>
#include <cstdint>

struct addrinfo;

constexpr int KLIV_AF_INET = 2;
constexpr int KLIV_AF_INET6 = 23;
extern const char IPV6_DEFAULT_LIB[];   // "libc.so.6"

// Host entry of resolve_host: family (2 or 23), address length (4 or 16) and
// an address list of one address and an end mark; name and aliases empty.
struct kliv_hostent_t {
    const char *h_name;
    char **h_aliases;
    int16_t h_addrtype;
    int16_t h_length;
    char **h_addr_list;
};

void ipv6_load();
void ipv6_load_quiet();
int ipv6_available();
int getaddrinfo_compat(const char *node, const char *service, const struct addrinfo *hints,
                       struct addrinfo **res);
int inet_pton_compat(int family, const char *text, void *out);
void inet_ntop_compat(int family, const void *addr, char *buf, size_t size);
const kliv_hostent_t *resolve_host(const char *name);
void *dl_loadsym(const char *lib, const char *sym);

// Socket-layer family of a record family (2 -> AF_INET, 23 -> AF_INET6) and back.
int kliv_af_to_sys(int family);
int sys_af_to_kliv(int family);

// The built-in IPv6 text parser and formatter used when the platform routines
// are not linked.
int ipv6_pton_builtin(const char *text, uint8_t out[16]);
void ipv6_ntop_builtin(const uint8_t addr[16], char *buf, size_t size);

// Test hooks: forget what was loaded (slots empty, once-flag clear), or set
// the slots (getaddrinfo, inet_pton, inet_ntop) as if probed.
void ipv6_reset();
void ipv6_set_linked(bool gai, bool pton, bool ntop);
