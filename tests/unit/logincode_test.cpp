// The relayed login's time code: its Base64 form, the time it spells and the
// 60 seconds it lasts.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "config/base/logincode.h"

namespace {

std::string b64(const uint8_t *p, size_t n) {
    static const char al[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += al[v >> 18 & 63];
        out += al[v >> 12 & 63];
        out += i + 1 < n ? al[v >> 6 & 63] : '=';
        out += i + 2 < n ? al[v & 63] : '=';
    }
    return out;
}

// A code of time t as the front end makes it: 56 bytes, character k of the
// time text hidden in bytes 2k + 1 and 2k + 29 under a mask.
std::string code_of(time_t t) {
    struct tm g;
    gmtime_r(&t, &g);
    char text[16];
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &g);
    uint8_t raw[56];
    for (int i = 0; i < 56; i++) raw[i] = uint8_t(i * 37 + 11);
    for (int k = 0; k < 14; k++) raw[2 * k + 1] = uint8_t(text[k] ^ raw[2 * k + 29]);
    return b64(raw, sizeof raw);
}

}  // namespace

TEST(LoginCode, LastsSixtySeconds) {
    const time_t now = 1797552000;   // a fixed moment
    EXPECT_EQ(logincode_check(code_of(now).c_str(), now), 0);
    EXPECT_EQ(logincode_check(code_of(now - 60).c_str(), now), 0);
    EXPECT_EQ(logincode_check(code_of(now - 61).c_str(), now), -54);
    EXPECT_EQ(logincode_check(code_of(now + 1).c_str(), now), -54);
}

TEST(LoginCode, RefusesWhatIsNoCode) {
    const time_t now = 1797552000;
    std::string good = code_of(now);
    EXPECT_EQ(logincode_check(nullptr, now), -54);
    EXPECT_EQ(logincode_check("", now), -54);
    EXPECT_EQ(logincode_check(good.substr(0, 40).c_str(), now), -54);   // too short
    EXPECT_EQ(logincode_check((good + " ").c_str(), now), -54);          // not strict Base64
    // A day the month does not have.
    uint8_t raw[56] = {};
    const char *text = "20260431120000";
    for (int k = 0; k < 14; k++) raw[2 * k + 1] = uint8_t(text[k]);
    EXPECT_EQ(logincode_check(b64(raw, sizeof raw).c_str(), now), -54);
}
