// Helpers of the configuration features (ports, ppc, nvm, system): fixed
// text fields, the page index of a read, refusals, the words of their
// scenario lines (on/off, addresses, WWNs, texts that may hold blanks).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "exec.h"
#include "fields.h"
#include "registry.h"

namespace sim {

// The page (or entry) index of a read of the port-addressed class.
int req_page(const DevBlock &req);
// The port of a port-addressed request.
int req_port(const DevBlock &req);

Refusal cfg_refusal(uint16_t ssb, int opcode);
// Refuses with 'ssb' (always false).
bool cfg_refuse(Refusal &why, uint16_t ssb, const DevBlock &req);

// Scenario words: on/off (also y/n, 1/0), a number in a range, a 16-digit
// WWN, IPv4 and IPv6 texts, a 128-bit option list "1,5,17".
bool word_onoff(const std::string &v, uint8_t &out);
bool word_num(const std::string &v, long long lo, long long hi, long long &out);
bool word_wwn(const std::string &v, std::array<uint8_t, 8> &out);
std::string wwn_text(const std::array<uint8_t, 8> &w);
bool word_ipv4(const std::string &v, uint8_t *out);
bool word_ipv6(const std::string &v, uint8_t *out);
std::string ipv4_text(const uint8_t *a);
std::string ipv6_text(const uint8_t *a);
// An address of a family byte (0 IPv4, else IPv6) as text; a text into its
// family (0 IPv4, 1 IPv6) and 16 bytes (zeros when it is no address).
std::string addr_text(uint8_t af, const uint8_t *addr);
void put_addr(uint8_t *af, uint8_t *addr, const std::string &text);
bool word_bits(const std::string &v, uint8_t *bitmap, size_t bytes);
std::string bits_text(const uint8_t *bitmap, size_t bytes);

// A text option: "key=text" for a text of visible characters without '=',
// else "keyhex=<hex>"; and its reading (either form); "-" is empty.
std::string text_opt(const std::string &key, const std::string &text);
bool read_text_opt(const std::string &k, const std::string &v, const std::string &key, std::string &out, size_t max);

// A field of n bytes scrambled with a key back into its text (up to the
// first NUL).
std::string unscrambled(const uint8_t *p, size_t n, uint8_t key);
// The 8 bytes of a one-time password scrambled with 'key' match the array's
// (none expected never matches).
bool otp_matches(const Array &a, const uint8_t *otp, uint8_t key);

// The options of a line from word 'from' on: key=value pairs; a word
// without '=' goes to flags.
std::vector<std::pair<std::string, std::string>> line_options(const Words &w, size_t from,
                                                              std::vector<std::string> &flags);

// A host group of a port exists: group 0 always, another when a hgrp line
// made it or a LUN path uses it.
bool hgrp_exists(const Array &a, int port, int hg);
// The host group of a path (a path without one is on host group 0).
int path_hgrp(const Path &p);

}  // namespace sim
