// The namespace-path query of a subsystem against a scripted manager: a
// path read that fails ends the paths of its host NQN, the listing goes on
// with the next one, and the failure is the query's result even though the
// later reads succeed.
#include <gtest/gtest.h>

#include <string>

#include "config/handlers/cfghandlers.h"
#include "driver/ctlmain.h"
#include "platform/byteorder.h"
#include "cfgfixture.h"

namespace {

using fakeframe::fake;

constexpr int SEL_BASE = 0, SEL_NQN = 1, SEL_PATH = 3;

using Nvm = cfgfixture::Test;

void head(uint8_t *b, const char *name) {
    bo::put_be32(b + 20, 3);
    memcpy(b + 24, name, strlen(name));
    b[56] = 1;   // defined
}

TEST_F(Nvm, NamespacePathQueryKeepsTheFailedPathRead) {
    req.nvmss_id = 3;
    cfg_set(req, pg7_nvm_subsystem_id);
    int nqns = 0, paths = 0;
    fake().answer = [&](size_t, pprc_cmd_t *c) {
        const int selector = fake().sent.back().blk()[4];   // the request as sent
        uint8_t *b = wire_bytes(c->blk.b);
        head(b, "nvm3");
        if (selector == SEL_BASE) return 0;
        if (selector == SEL_NQN) {
            b[57] = 1;                    // one host NQN in this portion
            b[58] = ++nqns < 2 ? 1 : 0;   // two portions
            memcpy(b + 72, nqns == 1 ? "nqn.a" : "nqn.b", 5);
            return 0;
        }
        if (selector != SEL_PATH) return -8;
        if (++paths == 1) return -35;   // the paths of nqn.a
        b[57] = 1;
        bo::put_be16(b + 72, 1);
        bo::put_be16(b + 74, 256);
        return 0;
    };
    ctl_verbose() = 1;
    testing::internal::CaptureStdout();
    const int rc = cfg_qry_namespace_path("t", &req);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -35);
    EXPECT_EQ(nqns, 2);
    EXPECT_EQ(paths, 2);
    EXPECT_EQ(out, "NVMSS_ID  NVMSS_NAME                   NSID  LDEV#  HOST_NQN\n"
                   "       3  nvm3                            1    256  nqn.b\n");
    // The second path read asked for the second host NQN.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(cmd(sent() - 1) + 72), 5), "nqn.b");
}

}  // namespace
