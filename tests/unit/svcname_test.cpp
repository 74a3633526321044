// Service names: one lookup for names and ports, errno kept; the table read
// in one pass answers as the look-ups do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

namespace {

// The table answers as the one-by-one look-up does, for every port the
// database names (its UDP name first) and for ports it does not; a miss
// leaves the buffer alone; clear() reads the database again.
TEST(SvcName, TableAnswersAsTheLookUp) {
    std::vector<uint16_t> ports = {htons(1), htons(7), htons(53), htons(65000), htons(65535), 0};
    setservent(0);
    while (servent *se = getservent()) ports.push_back((uint16_t)se->s_port);
    endservent();
    ASSERT_GT(ports.size(), 6u) << "no services database to compare with";

    svc_name_table table;
    errno = 4321;
    for (int round = 0; round < 2; round++) {
        for (uint16_t p : ports) {
            char want[64] = "untouched", got[64] = "untouched";
            const bool w = svc_name_of(p, want, sizeof want);
            EXPECT_EQ(table.name_of(p, got, sizeof got), w) << ntohs(p);
            EXPECT_STREQ(got, want) << ntohs(p);
            char small_want[4], small_got[4];
            if (w && svc_name_of(p, small_want, sizeof small_want)) {
                ASSERT_TRUE(table.name_of(p, small_got, sizeof small_got));
                EXPECT_STREQ(small_got, small_want);
            }
        }
        table.clear();
    }
    EXPECT_EQ(errno, 4321);
}

}  // namespace
