// The words of scenario and control lines: numbers, hex bytes and
// key=value words.
#include <cerrno>
#include <cstdlib>

#include "model.h"

namespace sim {

bool num(const std::string &s, long long &v) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    // The 0x prefix picks base 16, and a plain leading zero does not pick octal: "010" is 10 and
    // "0x10" is 16. With a sign in front the base is 10 and reading stops at the x, so "-0x10" is
    // refused.
    v = strtoll(s.c_str(), &end, s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
    return errno == 0 && end && *end == '\0';
}

bool hexbytes(const std::string &s, std::vector<uint8_t> &out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        char b[3] = {s[i], s[i + 1], 0};
        char *end;
        long v = strtol(b, &end, 16);
        // A bad pair leaves the bytes before it in out, while an odd length returns before out is
        // cleared.
        if (*end) return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

void append_hex(std::string &out, const uint8_t *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    const size_t at = out.size();
    // Grown once by two digits a byte, then written in place; what out held stays in front.
    out.resize(at + n * 2);
    char *o = out.data() + at;
    for (size_t i = 0; i < n; ++i) {
        o[2 * i] = d[p[i] >> 4];
        o[2 * i + 1] = d[p[i] & 15];
    }
}

std::string to_hex(const uint8_t *p, size_t n) {
    std::string s;
    append_hex(s, p, n);
    return s;
}

bool split_kv(const std::string &w, std::string &k, std::string &v) {
    // Split at the first =, so "a=b=c" gives a and b=c.
    auto eq = w.find('=');
    if (eq == std::string::npos) return false;
    k = w.substr(0, eq);
    v = w.substr(eq + 1);
    return true;
}

}  // namespace sim
