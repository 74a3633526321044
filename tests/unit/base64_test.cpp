// Strict Base64 decoding.
#include <string>

#include <gtest/gtest.h>

#include "platform/base64.h"

TEST(Base64, DecodesStrictText) {
    struct Case {
        const char *text;
        std::string bytes;   // "!" for a refusal
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"+/+/", "\xfb\xff\xbf"},
        {"TWF", "!"},          // length
        {"TW=u", "!"},         // padding inside
        {"T===", "!"},         // too much padding
        {"TR==", "!"},         // bits left under the padding
        {"TWE=TWFu", "!"},     // padding before the end
        {"TW Fu", "!"},        // blank
        {"TWFu\n", "!"},
        {"TW-u", "!"},         // URL alphabet
    };
    for (const Case &c : cases) {
        uint8_t out[16];
        int n = base64_decode_strict(c.text, out, sizeof out);
        if (c.bytes == "!")
            EXPECT_EQ(n, -1) << c.text;
        else
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(n < 0 ? 0 : n)), c.bytes) << c.text;
    }
    uint8_t small[2];
    EXPECT_EQ(base64_decode_strict("TWFu", small, sizeof small), -1);   // does not fit
}
