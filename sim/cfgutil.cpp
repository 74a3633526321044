// Helpers of the configuration features.
#include "cfgutil.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "platform/byteorder.h"

namespace sim {

// A Parameter header carries the index in its flags field; for every other header kind it is read
// from mu.
int req_page(const DevBlock &req) { return req.kind == HeaderKind::Parameter ? req.flags : req.mu; }
// Only the lowest four decimal digits count, so 20005 gives port 5.
int req_port(const DevBlock &req) { return req.port % 10000; }

Refusal cfg_refusal(uint16_t ssb, int opcode) { return {5, 0x24, 0, ssb, uint16_t(opcode)}; }

bool cfg_refuse(Refusal &why, uint16_t ssb, const DevBlock &req) {
    // The opcode comes from the request itself, and the constant false lets a bool handler refuse
    // and return in one statement.
    why = cfg_refusal(ssb, req.opcode);
    return false;
}

bool word_onoff(const std::string &v, uint8_t &out) {
    if (v == "on" || v == "y" || v == "1") out = 1;
    else if (v == "off" || v == "n" || v == "0") out = 0;
    else return false;
    return true;
}

bool word_num(const std::string &v, long long lo, long long hi, long long &out) {
    // The range is tested on the parsed value, so out already holds the number when one outside
    // lo..hi is refused.
    return num(v, out) && out >= lo && out <= hi;
}

bool word_wwn(const std::string &v, std::array<uint8_t, 8> &out) {
    std::vector<uint8_t> b;
    // The length check must precede the copy, since out has room for exactly 8 bytes; a refused
    // word leaves out as it was.
    if (!hexbytes(v, b) || b.size() != 8) return false;
    std::copy(b.begin(), b.end(), out.begin());
    return true;
}

std::string wwn_text(const std::array<uint8_t, 8> &w) { return to_hex(w.data(), w.size()); }

bool word_ipv4(const std::string &v, uint8_t *out) { return inet_pton(AF_INET, v.c_str(), out) == 1; }
bool word_ipv6(const std::string &v, uint8_t *out) { return inet_pton(AF_INET6, v.c_str(), out) == 1; }

std::string ipv4_text(const uint8_t *a) {
    char b[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, a, b, sizeof b);
    return b;
}

std::string ipv6_text(const uint8_t *a) {
    char b[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, a, b, sizeof b);
    return b;
}

std::string addr_text(uint8_t af, const uint8_t *addr) { return af ? ipv6_text(addr) : ipv4_text(addr); }

// A colon alone selects IPv6. A valid IPv4 text writes just the first 4 bytes, but a bad text of
// either family clears 16, so addr must always have room for 16.
void put_addr(uint8_t *af, uint8_t *addr, const std::string &text) {
    *af = text.find(':') == std::string::npos ? 0 : 1;
    if (!(*af ? word_ipv6(text, addr) : word_ipv4(text, addr))) memset(addr, 0, 16);
}

bool word_bits(const std::string &v, uint8_t *bitmap, size_t bytes) {
    // The map is cleared first, so the list replaces earlier bits; after a bad word the bits set
    // before it remain.
    memset(bitmap, 0, bytes);
    if (v == "-") return true;
    size_t pos = 0;
    // Equality is let through so that the empty word after a trailing comma still reaches word_num
    // instead of being dropped.
    while (pos <= v.size()) {
        size_t c = v.find(',', pos);
        long long n;
        if (!word_num(v.substr(pos, c == std::string::npos ? std::string::npos : c - pos), 0, (long long)bytes * 8 - 1, n))
            return false;
        bo::set_bit_msb(bitmap, n);
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return true;
}

std::string bits_text(const uint8_t *bitmap, size_t bytes) {
    std::string s;
    // Numbers come out ascending and once each: a map read from "5,1,5" is written as "1,5".
    for (size_t n = 0; n < bytes * 8; n++)
        if (bo::bit_msb(bitmap, n)) s += (s.empty() ? "" : ",") + std::to_string(n);
    return s.empty() ? "-" : s;
}

std::string text_opt(const std::string &key, const std::string &text) {
    // A text that is just "-" must take the hex form, because read_text_opt reads a plain "-" as
    // empty.
    bool plain = !text.empty() && text != "-";
    for (unsigned char c : text) plain = plain && isgraph(c) && c != '=' && c != '#';
    if (plain) return " " + key + "=" + text;
    return " " + key + "hex=" + (text.empty() ? "-" : to_hex(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// False means another key, bad hex or a text over max bytes; in the last case out has already been
// overwritten.
bool read_text_opt(const std::string &k, const std::string &v, const std::string &key, std::string &out, size_t max) {
    if (k == key) {
        out = v == "-" ? "" : v;
    } else if (k == key + "hex") {
        std::vector<uint8_t> b;
        if (v != "-" && !hexbytes(v, b)) return false;
        out.assign(b.begin(), b.end());
    } else {
        return false;
    }
    return out.size() <= max;
}

std::string unscrambled(const uint8_t *p, size_t n, uint8_t key) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        // Only seven bits survive: with key 0x15, byte 0x54 gives 0x41, "A". A byte whose low
        // seven bits equal the key's ends the text.
        const char c = char((key ^ p[i]) & 0x7F);
        if (!c) break;
        s += c;
    }
    return s;
}

bool otp_matches(const Array &a, const uint8_t *otp, uint8_t key) {
    constexpr size_t OtpLen = 8;
    if (a.ldv.otp.empty()) return false;
    std::string plain;
    // Unlike unscrambled, this does not stop at a NUL: all eight characters enter the comparison.
    for (size_t i = 0; i < OtpLen; i++) plain += char((otp[i] ^ key) & 0x7F);
    return plain == a.ldv.otp;
}

std::vector<std::pair<std::string, std::string>> line_options(const Words &w, size_t from,
                                                              std::vector<std::string> &flags) {
    std::vector<std::pair<std::string, std::string>> o;
    for (size_t i = from; i < w.size(); i++) {
        std::string k, v;
        // Pairs keep their order on the line, and a repeated key stays repeated.
        if (split_kv(w[i], k, v)) o.emplace_back(k, v);
        else flags.push_back(w[i]);
    }
    return o;
}

int path_hgrp(const Path &p) { return p.hostgroup < 0 ? 0 : p.hostgroup; }

bool hgrp_exists(const Array &a, int port, int hg) {
    // lus_of_hgrp is asked only for a nonzero group that has no hgrps entry.
    return hg == 0 || a.lunmap.hgrps.count({port, hg}) || !a.lus_of_hgrp(port, hg).empty();
}

}  // namespace sim
