// Port names and port numbers.
#include "access/portname.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kLetters[] = "ABCDEFGHJKLMNPQR";  // 16 port letters, no I and O
constexpr int kCopyMax = 127;                    // longest name converted
constexpr int kNameMax = 15;                     // longest name produced
// Largest host group whose coded port number still fits an int.
constexpr long kHostGroupMax = (INT_MAX - 255) / 10000 - 1;

char g_base[8];
char g_name[kNameMax + 1];

int cluster_of(char c) {
    if (c >= '1' && c <= '9') return c - '1';
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'G') return c - 'A' + 9;
    return -1;
}

int letter_of(char c) {
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const char *p = c ? strchr(kLetters, c) : nullptr;
    return p ? static_cast<int>(p - kLetters) : -1;
}

// Host-group text: an optional leading "h" (when more text follows), then a
// number by the configuration number rule (a leading 0 is decimal, "0x"
// hexadecimal); the whole text must be the number. -1 when it is not one.
long host_group_of(const char *s, bool *ok) {
    *ok = false;
    if (s[0] == 'h' && s[1] != 0) s++;
    if (isspace(static_cast<unsigned char>(s[0]))) return -1;
    int base = (s[0] == '0' && isdigit(static_cast<unsigned char>(s[1]))) ? 10 : 0;
    if ((s[0] == '+' || s[0] == '-') && s[1] == '0' && isdigit(static_cast<unsigned char>(s[2]))) base = 10;
    char *end = nullptr;
    errno = 0;
    long v = strtol(s, &end, base);
    if (end == s || *end != 0 || errno == ERANGE) return -1;
    *ok = true;
    return v;
}

}  // namespace

int portname_base_to_no(const char *name) {
    if (name == nullptr || strlen(name) < 5) return -1;
    for (const char *p = name + 5; *p; p++)
        if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    if (toupper(static_cast<unsigned char>(name[0])) != 'C' || toupper(static_cast<unsigned char>(name[1])) != 'L' ||
        name[3] != '-')
        return -1;
    int cl = cluster_of(name[2]);
    int lt = letter_of(name[4]);
    if (cl < 0 || lt < 0) return -1;
    return cl * 16 + lt;
}

int portname_to_no(const char *name) {
    if (name == nullptr || strlen(name) > kCopyMax) return -1;
    char copy[kCopyMax + 1];
    snprintf(copy, sizeof copy, "%s", name);
    char *d1 = strchr(copy, '-');
    if (d1 == nullptr) return -1;
    char *d2 = strchr(d1 + 1, '-');
    if (d2 == nullptr) return portname_base_to_no(copy);
    *d2 = 0;
    int idx = portname_base_to_no(copy);
    if (idx < 0) return -1;
    bool ok = false;
    long hg = host_group_of(d2 + 1, &ok);
    // A negative host group (including -1) or one whose code would not fit
    // is malformed.
    if (!ok || hg < 0 || hg > kHostGroupMax) return -1;
    return static_cast<int>((hg + 1) * 10000 + idx);
}

const char *portno_to_basename(int index) {
    if (index < 0 || index > 255) return nullptr;
    int cl = index / 16;
    char c = cl <= 8 ? static_cast<char>('1' + cl) : static_cast<char>('A' + cl - 9);
    const char name[] = {'C', 'L', c, '-', kLetters[index % 16], '\0'};
    memcpy(g_base, name, sizeof name);
    return g_base;
}

namespace {
// The decimal digits of v (a negative one with its sign) at at; the end.
char *put_decimal(char *at, long v) {
    char tmp[24];
    int n = 0;
    unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *at++ = '-';
    while (n > 0) *at++ = tmp[--n];
    return at;
}
}  // namespace

// Every line of a display names ports: made without printf.
const char *portno_to_name(int portno, int unit) {
    const char *base = portno_to_basename(portno % 10000);
    if (base == nullptr) return nullptr;
    int code = portno / 10000;
    char buf[64];
    char *at = buf;
    memcpy(at, base, 5);
    at += 5;
    if (unit != 0) at = put_decimal(at, unit);
    if (code != 0) {
        *at++ = '-';
        at = put_decimal(at, (long)code - 1);
    } else if (unit == 0) {
        *at++ = ' ';
    }
    *at = '\0';
    const size_t n = (size_t)(at - buf);
    if (n > kNameMax) return nullptr;
    memcpy(g_name, buf, n + 1);
    return g_name;
}
