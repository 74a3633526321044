// Reading the device blocks of arraysim's log ("<n> blk serial=<s> lba=<a>
// op=<n> hdr=<hex> payload=<hex>"): a key's value, bytes of the header and of
// the payload, and a text as the hex the log shows it in.
#pragma once
#include <cstdio>
#include <string>

namespace blklog {

// The value of key=... in a log line; "" when absent.
inline std::string value(const std::string &line, const std::string &key) {
    size_t p = line.find(key + "=");
    if (p == std::string::npos) return "";
    p += key.size() + 1;
    return line.substr(p, line.find_first_of(" \n", p) - p);
}
// Byte n of the payload (or header) of a logged block; len bytes as hex.
inline int pbyte(const std::string &line, size_t n) { return std::stoi(value(line, "payload").substr(2 * n, 2), nullptr, 16); }
inline int hbyte(const std::string &line, size_t n) { return std::stoi(value(line, "hdr").substr(2 * n, 2), nullptr, 16); }
inline std::string phex(const std::string &line, size_t n, size_t len) { return value(line, "payload").substr(2 * n, 2 * len); }
inline std::string hex_of(const std::string &s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

}  // namespace blklog
