// What the simulator keeps of the commands it is sent stays bounded beyond
// its request log: the write-only commands it records and the login
// sessions that were never logged out.
#include <gtest/gtest.h>

#include <string>

#include "registry.h"

namespace {

const char kScenario[] =
    "array 64015\n"
    "family 01\n"
    "ldev 0x1ff cmddev\n"
    "lun 0x1ff 0 0 0\n"
    "user alice s3cret\n";

// The scrambled text of a login field, with its end.
void put_scrambled(uint8_t *p, const std::string &text, uint8_t key) {
    for (size_t i = 0; i <= text.size(); i++) p[i] = uint8_t(key ^ uint8_t(text.c_str()[i]));
}

}  // namespace

TEST(SimBounds, RecordedCommandsAndLoginSessions) {
    sim::Sim s;
    std::string err;
    ASSERT_TRUE(sim::parse_scenario(kScenario, s.model, err)) << err;
    sim::Array &a = s.model.arrays.at(0);
    sim::Ctx c{s.model, a, nullptr, nullptr, s.clock, s.log, false, "", {}};
    sim::Refusal why;

    const sim::OpDef *set_cli = sim::registry().op(247);   // write-only
    ASSERT_NE(set_cli, nullptr);
    ASSERT_NE(set_cli->write, nullptr);
    for (int i = 0; i < 3000; i++) {
        sim::DevBlock req;
        req.opcode = 247;
        req.ldev = i;
        ASSERT_TRUE(set_cli->write(c, req, why));
        sim::record_taken(c);   // the write taken, as the executor's last step
    }
    ASSERT_EQ(a.recorded.size(), sim::Array::kRecordedKeep);
    EXPECT_EQ(a.recorded.front().rfind("op=247 ldev=2000 ", 0), 0u) << a.recorded.front();
    EXPECT_EQ(a.recorded.back().rfind("op=247 ldev=2999 ", 0), 0u) << a.recorded.back();

    const sim::OpDef *auth = sim::registry().op(244);
    ASSERT_NE(auth, nullptr);
    uint16_t last = 0;
    for (int i = 0; i < 3000; i++) {
        sim::DevBlock req;
        req.opcode = 244;
        req.port = 1;   // sub-code 1: a login
        req.payload[144] = 0x15;
        req.payload[146] = 0x2a;
        put_scrambled(req.payload + 16, "alice", 0x15);
        put_scrambled(req.payload + 80, "s3cret", 0x2a);
        sim::OpReply rep;
        ASSERT_TRUE(auth->exec(c, req, rep, why));
        ASSERT_EQ(rep.payload[20], 0) << "login " << i;
        last = uint16_t(rep.payload[16] << 8 | rep.payload[17]);
    }
    ASSERT_EQ(a.auth.sessions.size(), sim::AuthArray::kSessionsMax);
    EXPECT_EQ(a.auth.sessions.back().handle, last);
}
