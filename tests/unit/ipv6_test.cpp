// IPv6 text and binary conversions with and without the platform routines,
// the library probe report, and host-name resolution.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"

namespace {

// Runs the address conversions through the built-in parser and formatter and through the
// platform's routines, then checks the library report and resolve_host. Which routines the compat
// calls use is state shared by the whole process, changed by ipv6_set_linked and ipv6_load, so the
// fixture resets it before and after each test. Diagnostics reach g_log through the hooks; tests
// that look at several steps clear it in between.
std::string g_log;
int capture(const char *t) {
    g_log += t;
    return 1;
}

struct Ipv6 : ::testing::Test {
    void SetUp() override {
        g_log.clear();
        dg_set_hooks(capture, capture);
        // Both variables steer ipv6_load, so values inherited from the caller's environment would
        // change the report.
        unsetenv("IPV6_DLLPATH");
        unsetenv("IPV6_GET_ADDR");
        ipv6_reset();
    }
    void TearDown() override {
        dg_set_hooks(nullptr, nullptr);
        unsetenv("IPV6_DLLPATH");
        ipv6_reset();
    }
};

// Writes all eight groups without shortening zeros, so the parser's result is judged independently
// of the formatter under test.
std::string groups(const uint8_t a[16]) {
    std::string s;
    for (int i = 0; i < 8; i++) {
        char b[8];
        snprintf(b, sizeof b, i ? ":%x" : "%x", bo::get_be16(a + 2 * i));
        s += b;
    }
    return s;
}

// A row with null groups must be refused. The "::" fills up to eight groups: "2001:DB8::ff:1" has
// four, so four zeros go in. It may stand for a single group, as after seven, but not for none, as
// after eight. Dotted IPv4 text is not accepted.
TEST_F(Ipv6, BuiltinParserTable) {
    struct { const char *text; const char *groups; } cases[] = {
        {"fe80::1", "fe80:0:0:0:0:0:0:1"},
        {"1::", "1:0:0:0:0:0:0:0"},
        {"::", "0:0:0:0:0:0:0:0"},
        {"::1", "0:0:0:0:0:0:0:1"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"2001:DB8::ff:1", "2001:db8:0:0:0:0:ff:1"},
        {"1:0:0:2::3", "1:0:0:2:0:0:0:3"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {":", nullptr},
        {"1:2:3:4:5:6:7:", nullptr},
        {"1:2:3:4:5:6:7:8::", nullptr},
        {"1.2.3.4", nullptr},
        {"", nullptr},
        {"zz::1", nullptr},
        {"1:2:3:4:5:6:7:x", nullptr},
    };
    for (auto &c : cases) {
        uint8_t out[16];
        // The filler makes zero groups that were never written show up as eeee.
        memset(out, 0xEE, sizeof out);
        int r = ipv6_pton_builtin(c.text, out);
        if (c.groups) {
            EXPECT_EQ(r, 1) << c.text;
            EXPECT_EQ(groups(out), c.groups) << c.text;
        } else {
            EXPECT_EQ(r, 0) << c.text;
        }
    }
}

// The first run of zeros is shortened even if a later one is longer: 1:0:0:2:0:0:0:3 becomes
// 1::2:0:0:0:3. A single zero inside is shortened too, but a single leading zero is kept.
TEST_F(Ipv6, BuiltinFormatterTable) {
    struct { const char *groups; const char *text; } cases[] = {
        {"2001:db8::1", "2001:db8::1"},
        {"::1", "::1"},
        {"::", "::"},
        {"1:0:0:2:0:0:0:3", "1::2:0:0:0:3"},
        {"0:1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
        {"fe80::", "fe80::"},
        {"1:0:2:3:4:5:6:7", "1::2:3:4:5:6:7"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (auto &c : cases) {
        uint8_t a[16];
        // The platform's parser supplies the bytes, so a fault in the built-in one cannot hide
        // here.
        ASSERT_EQ(inet_pton(AF_INET6, c.groups, a), 1) << c.groups;
        char buf[64];
        ipv6_ntop_builtin(a, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.groups;
    }
    // Fewer than 40 bytes: untouched.
    uint8_t a[16] = {};
    // The longest text is 8 * 4 digits + 7 colons = 39 characters, 40 bytes with the null. One
    // byte less is refused whatever the address, even for "::", which would fit.
    char small[39];
    memset(small, 'x', sizeof small);
    small[38] = 0;
    ipv6_ntop_builtin(a, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(38, 'x'));
}

TEST_F(Ipv6, CompatWithoutPlatformRoutinesUsesFallbacks) {
    ipv6_set_linked(false, false, false);
    uint8_t out[16];
    // The fallbacks know IPv6 alone: IPv4 text is refused, and below an IPv4 address leaves the
    // buffer as it was.
    EXPECT_EQ(inet_pton_compat(KLIV_AF_INET, "10.0.0.1", out), 0);
    ASSERT_EQ(inet_pton_compat(KLIV_AF_INET6, "fe80::1", out), 1);
    EXPECT_EQ(groups(out), "fe80:0:0:0:0:0:0:1");
    char buf[64] = "untouched";
    uint8_t v4[4] = {10, 0, 0, 1};
    inet_ntop_compat(KLIV_AF_INET, v4, buf, sizeof buf);
    EXPECT_STREQ(buf, "untouched");
    inet_ntop_compat(KLIV_AF_INET6, out, buf, sizeof buf);
    EXPECT_STREQ(buf, "fe80::1");
    struct addrinfo *res = nullptr;
    EXPECT_EQ(getaddrinfo_compat("::1", nullptr, nullptr, &res), -1);
    EXPECT_EQ(ipv6_available(), 0);
    // Two of the three routines are not enough for IPv6 to count as available.
    ipv6_set_linked(true, true, false);
    EXPECT_EQ(ipv6_available(), 0);
    ipv6_set_linked(true, true, true);
    EXPECT_EQ(ipv6_available(), 1);
}

TEST_F(Ipv6, CompatWithPlatformRoutines) {
    ASSERT_EQ(ipv6_available(), 1);  // the C library holds all three
    uint8_t out[16];
    ASSERT_EQ(inet_pton_compat(KLIV_AF_INET, "10.1.2.3", out), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[3], 3);
    char buf[64];
    inet_ntop_compat(KLIV_AF_INET, out, buf, sizeof buf);
    EXPECT_STREQ(buf, "10.1.2.3");
    ASSERT_EQ(inet_pton_compat(KLIV_AF_INET6, "2001:db8::1", out), 1);
    inet_ntop_compat(KLIV_AF_INET6, out, buf, sizeof buf);
    EXPECT_STREQ(buf, "2001:db8::1");
    EXPECT_EQ(inet_pton_compat(KLIV_AF_INET6, "1:2:3:4:5:6:7:8:9", out), 0);

    // A buffer too small for the text is left untouched, never given a cut
    // address: "2001:db8::1" needs 12 bytes.
    char small[11];
    // Ten characters and the null fill the 11 bytes exactly, one short of what the address needs.
    memcpy(small, "untouched!", sizeof small);
    inet_ntop_compat(KLIV_AF_INET6, out, small, sizeof small);
    EXPECT_STREQ(small, "untouched!");
    char exact[12];
    inet_ntop_compat(KLIV_AF_INET6, out, exact, sizeof exact);
    EXPECT_STREQ(exact, "2001:db8::1");
}

TEST_F(Ipv6, LoadReportNamesLibraryAndLinkState) {
    ipv6_load();
    EXPECT_NE(g_log.find("******** starts Loading library for IPv6 *******"), std::string::npos);
    // The report shows 23, while Linux's own AF_INET6 is 10; hence the compat calls are given the
    // KLIV_ constants.
    EXPECT_NE(g_log.find("[ AF_INET6 = 23, AI_PASSIVE = 1 ]"), std::string::npos);
    EXPECT_NE(g_log.find("getaddrinfo() : Linked on libc.so.6"), std::string::npos);
    EXPECT_NE(g_log.find("inet_ntop()   : Linked on libc.so.6"), std::string::npos);
    EXPECT_NE(g_log.find("******** finished Loading library **************"), std::string::npos);

    // A library without the routines: Unlinked, a system error block per
    // failed lookup, and the built-in formatter afterwards.
    g_log.clear();
    // The dynamic loader itself depends on nothing and holds none of them.
    setenv("IPV6_DLLPATH", "ld-linux-x86-64.so.2", 1);
    // The value turns up in the report as AI_PASSIVE, in place of the 1 seen above.
    setenv("IPV6_GET_ADDR", "3", 1);
    ipv6_load();
    EXPECT_NE(g_log.find("[ AF_INET6 = 23, AI_PASSIVE = 3 ]"), std::string::npos);
    EXPECT_NE(g_log.find("inet_ntop()   : Unlinked on ld-linux-x86-64.so.2"), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("GetProcAddress"), std::string::npos);
    EXPECT_NE(g_log.find("Symbl = 'inet_ntop'"), std::string::npos);
    uint8_t a[16] = {0x20, 0x01, 0x0d, 0xb8};
    a[15] = 1;
    char buf[64];
    // The inet_ntop lookup has just failed, so this text has to come from the built-in formatter.
    inet_ntop_compat(KLIV_AF_INET6, a, buf, sizeof buf);
    EXPECT_STREQ(buf, "2001:db8::1");
}

TEST_F(Ipv6, MissingLibraryIsReported) {
    EXPECT_EQ(dl_loadsym("libno-such-library-here.so", "inet_pton"), nullptr);
    EXPECT_NE(g_log.find("LoadLibrary"), std::string::npos);
    EXPECT_NE(g_log.find("Lib = 'libno-such-library-here.so'"), std::string::npos);
}

TEST_F(Ipv6, ResolveHost) {
    ipv6_load_quiet();
    const kliv_hostent_t *h = resolve_host("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, KLIV_AF_INET);
    EXPECT_EQ(h->h_length, 4);
    EXPECT_EQ(static_cast<uint8_t>(h->h_addr_list[0][0]), 127);
    // The address list ends with a null pointer, so a single address leaves the second entry null.
    EXPECT_EQ(h->h_addr_list[1], nullptr);

    // Only an IPv6 address: through getaddrinfo.
    h = resolve_host("::1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, KLIV_AF_INET6);
    EXPECT_EQ(h->h_length, 16);
    EXPECT_EQ(h->h_addr_list[0][15], 1);
    EXPECT_NE(g_log.find("getaddrinfo() : resolved '::1'"), std::string::npos);

    g_log.clear();
    // The .invalid domain is reserved and never resolves, so the outcome does not depend on the
    // network's name data.
    EXPECT_EQ(resolve_host("no-such-host.invalid"), nullptr);
    EXPECT_NE(g_log.find("Unable to resolve 'no-such-host.invalid'"), std::string::npos);

    // Without getaddrinfo the IPv6-only name cannot be resolved.
    ipv6_set_linked(false, true, true);
    g_log.clear();
    EXPECT_EQ(resolve_host("::1"), nullptr);
    EXPECT_NE(g_log.find("getaddrinfo(EAIerr = -1) : Unable to resolve '::1'"), std::string::npos);
}

}  // namespace
