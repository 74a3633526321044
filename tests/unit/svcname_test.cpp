// Service names: one lookup for names and ports, errno kept.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/svcname.h"

namespace {

TEST(SvcName, NamesAndPorts) {
    uint16_t port = 0;
    errno = 1234;
    ASSERT_TRUE(svc_port_of("domain", &port));
    EXPECT_EQ(ntohs(port), 53);
    EXPECT_FALSE(svc_port_of("no-such-svc", &port));
    EXPECT_FALSE(svc_port_of("", &port));
    EXPECT_EQ(errno, 1234);

    char buf[32] = "untouched";
    ASSERT_TRUE(svc_name_of(htons(53), buf, sizeof buf));
    EXPECT_STREQ(buf, "domain");
    char small[4];
    ASSERT_TRUE(svc_name_of(htons(53), small, sizeof small));
    EXPECT_STREQ(small, "dom");  // cut to the room given
    strcpy(buf, "untouched");
    EXPECT_FALSE(svc_name_of(htons(65000), buf, sizeof buf));
    EXPECT_STREQ(buf, "untouched");
}

}  // namespace
