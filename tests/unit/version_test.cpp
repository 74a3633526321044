// Version text and the banners.
#include "platform/version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/klivdg.h"

namespace {

std::string g_out;
// Appends, since one banner may reach the hook in several pieces.
int collect(const char *t) {
    g_out += t;
    return 1;
}

// Two digits are a minimum width, not a limit: 5 becomes 05, but 65535 is printed in full.
TEST(Version, Format) {
    struct Case {
        version_t v;
        const char *text;
    } cases[] = {
        {{{10, 5, 0, 99}}, "10-05-00/99"},
        {{{1, 2, 3, 4}}, "01-02-03/04"},
        {{{65535, 0, 0, 0}}, "65535-00-00/00"},
    };
    for (auto &c : cases) {
        char buf[VERSION_TEXT_MAX];
        EXPECT_STREQ(version_format(buf, &c.v), c.text);
    }
    char buf[VERSION_TEXT_MAX];
    // Compares with the formatted build version, so a new version number needs no change here.
    EXPECT_STREQ(get_version_text(), version_format(buf, get_version()));
}

TEST(Version, BlockAndStartBanner) {
    dg_set_default_hooks(collect, collect);
    version_t v{{1, 2, 1, 4}};
    print_version_block(&v, log_printf_raw);
    EXPECT_EQ(g_out,
              "P.P.   : Array Keeper for Linux/x64\n"
              "Model  : Array-Keeper/Linux/x64\n"
              "Ver&Rev: 01-02-01/04\n"
              "Release: Beta\n\n");
    // The check below wants the banner at the very start of the text, so the version block must go
    // first.
    g_out.clear();
    print_start_banner();
    std::string tail = std::string("KLIVM(") + get_hostname() + " " + std::to_string(getpid()) + ") started by " +
                       get_euserid() + " on ";
    // rfind with position 0 matches only at the start of the string.
    ASSERT_EQ(g_out.rfind("\nP.P.   : ", 0), 0u) << g_out;
    size_t at = g_out.find(tail);
    ASSERT_NE(at, std::string::npos) << g_out;
    EXPECT_EQ(g_out.size(), at + tail.size() + 25);  // the time text and its newline
    // The third version number selects the release name, as the 1 above gave Beta.
    EXPECT_NE(g_out.find(std::string("Release: ") + release_kind_name(get_version()->num[2]) + "\n\n"), std::string::npos);
    dg_set_default_hooks(nullptr, nullptr);
}

}  // namespace
