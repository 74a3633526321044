// The address texts of the port, iSCSI, remote-path and migration requests:
// an IPv4 text in dotted form, an IPv6 text, or "auto". Inside the requests
// an address family is 0 for IPv4 and 1 for IPv6.
#pragma once
#include <cstdint>

struct ppcfgreq_t;

constexpr uint8_t REQ_AF_IPV4 = 0, REQ_AF_IPV6 = 1;

// The family code of a request for the platform's family code (2 IPv4, 23
// IPv6), and back; -1 for any other.
int req_af_of_platform(int family);
int platform_af_of_req(int family);

// IPv4 (family 0, the four bytes then 12 zero bytes) or else IPv6 (family
// 1, 16 bytes). 0, or -1 after "[<cmd>] inet_pton: Unable to resolve '<text>'
// as <label>" in the log.
int parse_inet_addr(uint8_t *family, uint8_t addr[16], const char *text, const char *label, const char *cmd);
// The TCP port of an iSCSI address (-ptcpv): with the port given, 'notcp' 0
// and its low 16 bits big-endian at 'tcp'; without it, 'notcp' 1 and 0xFFFF.
void put_tcp_port(uint8_t *tcp, uint8_t *notcp, const ppcfgreq_t *r);
// Dotted IPv4 only; -1 after "[<cmd>] Need a valid <label>. (parameter:<text>)".
int parse_ipv4_param(uint8_t addr[4], const char *text, const char *label, const char *cmd);
// "auto" gives mode 0 and leaves the 16 bytes after the mode alone; an IPv6
// text gives mode 1 and its 16 bytes. -1 with the inet_pton line.
int parse_ipv6_or_auto(uint8_t *mode_then_addr, const char *text, const char *label, const char *cmd);
// IPv6 only; -1 with the inet_pton line.
int parse_ipv6_param(uint8_t addr[16], const char *text, const char *label, const char *cmd);
