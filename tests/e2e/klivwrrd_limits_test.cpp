// Limits of the block protocol's replies: the LDEV count of a GETLDEV reply.
#include <gtest/gtest.h>

#include <string>

#include "cmdblk_fixture.h"
#include "harness.h"

using namespace e2e;

class KlivwrrdLimits : public SimFixture {};

// 65279 LDEVs is the most a reply may report; one more is refused as a
// reply that conflicts with the request (code 13) and the device is closed.
TEST_F(KlivwrrdLimits, GetldevCountAboveLimitRefused) {
    struct {
        const char *count;   // "" = the array's own count (one LDEV behind the LUN)
        const char *rc;
        const char *pay;     // first two payload bytes
    } cases[] = {{"", "0", "0001"}, {"65279", "0", "feff"}, {"65280", "-8", ""}, {"65535", "-8", ""}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::string("count=") + c.count);
        std::string scn = scenario("limits.scn", std::string("array 777\nfamily 01\ngen 5\n") +
                                                     (*c.count ? std::string("getldev-count ") + c.count + "\n" : "") +
                                                     "port 0 alpa=0xef\nldev 0x10 cmddev\nldev 0x20\n"
                                                     "lun 0x10 0 0 0\nlun 0x20 0 0 1\n");
        ASSERT_EQ(ctl("load " + scn).status, 0);
        Result r = drv("unit /dev/sim/777-0010 -- open 0 cmd 0 160 port=0 targ=0 lun=1");
        EXPECT_EQ(field(r.out, "cmd", "rc"), c.rc) << r.out << r.err;
        bool refused = r.err.find("klivwrrd():Received data conflicts with parameters.:13") != std::string::npos;
        EXPECT_EQ(refused, std::string(c.rc) == "-8") << r.err;
        if (*c.pay) {
            EXPECT_EQ(field(r.out, "cmd", "pay").substr(0, 4), c.pay) << r.out;
        }
    }
}
