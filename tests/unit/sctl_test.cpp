// SCSI pass-through: the block CDB, the retry and sense rules, and the
// R_SC_COMMAND execution, against a scripted device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "access/klivmcfg.h"
#include "platform/sctl.h"

namespace {

// Drives sctl_wtrd and ip_sctl_io on a descriptor opened over an empty temporary file, with
// scripted() installed as the device hook. A request that reaches the hook takes the front Answer
// of g_script and leaves a copy in g_seen, so a test queues the outcomes, makes the call, then
// checks both its result and the commands it issued. Both containers are shared by the tests:
// SetUp empties them, and a test that counts requests over several calls clears g_seen in between.
struct Answer {
    int status;
    std::vector<uint8_t> sense;
};
std::deque<Answer> g_script;
std::vector<sc_req_t> g_seen;

// An exhausted script answers good, so one request too many shows up as an extra entry in g_seen
// and may turn an expected failure into a success.
int scripted(int64_t, int type, void *buf) {
    if (type != SC_REQUEST) return -1;
    auto *r = (sc_req_t *)buf;
    // Copied before the reply fields are filled in, so g_seen holds the request as it was issued.
    g_seen.push_back(*r);
    Answer a = g_script.empty() ? Answer{0, {}} : g_script.front();
    if (!g_script.empty()) g_script.pop_front();
    memset(wire_bytes(r->sense), 0, sizeof r->sense);
    // The guard keeps memcpy from being handed the null pointer that an empty vector may return. A
    // scripted sense must fit in r->sense.
    if (!a.sense.empty()) memcpy(wire_bytes(r->sense), a.sense.data(), a.sense.size());
    r->senselen = 96;
    r->status = r->rawstatus = a.status;
    r->xfer = (int32_t)r->datalen;
    // Only a good read fills the buffer, so 0xA5 proves that data moved into a buffer the test had
    // zeroed.
    if (a.status == 0 && (r->flags & SC_READ)) memset(r->data, 0xA5, r->datalen);
    return 0;
}

// Fixed-format sense with the key in byte 2 and the additional length in byte 7: 88 bytes follow
// the first 8, which makes 96.
std::vector<uint8_t> sense(int key, int asc = 0) {
    std::vector<uint8_t> s(96, 0);
    s[0] = 0x70;
    s[2] = (uint8_t)key;
    s[7] = 88;
    s[12] = (uint8_t)asc;
    // Each byte from 16 on holds its own index, so a comparison shows how far a copy went.
    for (int i = 16; i < 96; i++) s[i] = (uint8_t)i;
    return s;
}

class Sctl : public ::testing::Test {
  protected:
    std::string path;
    int64_t h = -1;
    void SetUp() override {
        unsetenv("KLIVM_SIM");
        cfg_root_init();
        get_cfgroot()->tmout = 30;  // pause of one tick
        char tmpl[] = "/tmp/sctl_test.XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        h = sctl_open(path.c_str());
        ASSERT_GE(h, 0);
        g_script.clear();
        g_seen.clear();
        sctl_set_device_hook(scripted);
        // The switch is not tied to a descriptor, so it is reset for each test.
        sc_set_eio(0);
    }
    void TearDown() override {
        sctl_set_device_hook(nullptr);
        sctl_close(h);
        unlink(path.c_str());
    }
};

TEST_F(Sctl, WriteBuildsCdbAndAdvancesPosition) {
    std::vector<uint8_t> buf(1024, 1);
    ASSERT_EQ(sctl_lseek(h, 2048), 0);
    EXPECT_EQ(sctl_wtrd(1, h, buf.data(), 1024), 1024);
    ASSERT_EQ(g_seen.size(), 1u);
    // Offset 2048 / 512 is block 4, big-endian in bytes 2 to 5; 1024 / 512 is 2 blocks, in bytes 7
    // and 8.
    const uint8_t want[10] = {0x2A, 0, 0, 0, 0, 4, 0, 0, 2, 0};
    EXPECT_EQ(memcmp(g_seen[0].cdb, want, 10), 0);
    EXPECT_EQ(g_seen[0].cdblen, 10);
    EXPECT_EQ(g_seen[0].flags & SC_READ, 0);
    EXPECT_EQ(g_seen[0].timeout, 150u);  // (30 / 2) x 10 ms
    EXPECT_EQ(sctl_tell(h), 3072);
}

TEST_F(Sctl, MisalignedTransferSendsNothing) {
    std::vector<uint8_t> buf(512);
    // The offset and the length are tried separately: 1000 is no multiple of 512 while the length
    // is good, then 1024 is aligned but 100 is not a whole block.
    sctl_lseek(h, 1000);
    EXPECT_EQ(sctl_wtrd(0, h, buf.data(), 512), -1);
    EXPECT_EQ(errno, EINVAL);
    sctl_lseek(h, 1024);
    EXPECT_EQ(sctl_wtrd(0, h, buf.data(), 100), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(g_seen.empty());
}

// Outcomes of the retry loop: number of calls, result, errno, sense bytes at 480.
TEST_F(Sctl, RetryAndSenseRules) {
    struct Case {
        const char *name;
        std::vector<Answer> script;
        size_t calls;
        int rc;
        int err;
        int sense_bytes;  // bytes copied to 480.. (0 none)
    } cases[] = {
        {"illegal request", {{2, sense(5, 0x20)}}, 1, -1, EINVAL, 24},
        {"no sense twice", {{2, sense(0)}, {2, sense(0)}}, 2, -1, EINVAL, 16},
        {"no sense then good", {{2, sense(0)}, {0, {}}}, 2, 512, 0, 0},
        {"busy twice then good", {{8, {}}, {8, {}}, {0x28, {}}, {0, {}}}, 4, 512, 0, 0},
        {"unit attention then good", {{2, sense(6)}, {2, sense(6)}, {2, sense(6)}, {0, {}}}, 4, 512, 0, 0},
        {"sense key 15 then good", {{2, sense(15)}, {2, sense(15)}, {2, sense(15)}, {0, {}}}, 4, 512, 0, 0},
        {"hardware error then good", {{2, sense(4)}, {2, sense(4)}, {0, {}}}, 3, 512, 0, 0},
        {"not ready three times", {{2, sense(2)}, {2, sense(2)}, {2, sense(2)}}, 3, -1, EIO, 0},
        {"medium error", {{2, sense(3)}}, 1, -1, EIO, 0},
        {"selection time-out", {{255, {}}, {255, {}}, {255, {}}}, 3, -1, EIO, 0},
        {"unknown status twice", {{1024, {}}, {1024, {}}}, 2, -1, EIO, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_script.assign(c.script.begin(), c.script.end());
        g_seen.clear();
        // Zeroed anew for each case, so the check past the copied sense bytes cannot see an
        // earlier case.
        std::vector<uint8_t> buf(512, 0);
        sctl_lseek(h, 0);
        int rc = sctl_wtrd(0, h, buf.data(), 512);
        EXPECT_EQ(rc, c.rc);
        if (c.rc < 0) {
            // Checked only after a failure, since errno means nothing after a successful call.
            EXPECT_EQ(errno, c.err);
        }
        EXPECT_EQ(g_seen.size(), c.calls);
        if (c.sense_bytes) {
            std::vector<uint8_t> s = c.script.back().sense;
            EXPECT_EQ(memcmp(buf.data() + 480, s.data(), (size_t)c.sense_bytes), 0);
            if (c.sense_bytes == 16) {
                // Byte 16 of the scripted sense is 16, so a longer copy would leave a nonzero
                // value here.
                EXPECT_EQ(buf[480 + 16], 0);  // nothing beyond 16
            }
        }
    }
}

// A descriptor that is not open fails as a descriptor, not as a refused command.
TEST_F(Sctl, ClosedDescriptorIsNotACheckCondition) {
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(sctl_wtrd(0, 999, buf.data(), 512), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Sctl, SimulatedEioSendsNothing) {
    std::vector<uint8_t> buf(512);
    sc_set_eio(1);
    EXPECT_EQ(sctl_wtrd(1, h, buf.data(), 512), -1);
    EXPECT_EQ(errno, EIO);
    // A medium error also ends in EIO; the empty log is what tells the simulated error apart.
    EXPECT_TRUE(g_seen.empty());
    sc_set_eio(0);
}

TEST_F(Sctl, PeerReadAndMergedWriteRead) {
    std::vector<uint8_t> msg(2048, 0);
    int32_t len = 10;
    // The int32 length sits at 48, the CDB at 56 in a 16-byte area, and data or sense at 72. A
    // length of 10 is a bare CDB; 16 + n carries n data bytes.
    memcpy(&msg[48], &len, 4);
    msg[56] = 0x28;
    msg[64] = 2;  // READ(10) of 2 blocks
    EXPECT_EQ(ip_sctl_io(h, msg.data(), "127.0.0.1"), 0);
    memcpy(&len, &msg[48], 4);
    EXPECT_EQ(len, 16 + 1024);
    EXPECT_EQ(msg[72], 0xA5);
    EXPECT_EQ(msg[72 + 1023], 0xA5);

    // A READ(10) that came with 512 bytes: WRITE(10) of them, then the read back.
    g_seen.clear();
    std::fill(msg.begin(), msg.end(), 0);
    len = 16 + 512;
    memcpy(&msg[48], &len, 4);
    msg[56] = 0x28;
    msg[64] = 1;
    EXPECT_EQ(ip_sctl_io(h, msg.data(), "127.0.0.1"), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].cdb[0], 0x2A);
    EXPECT_EQ(g_seen[0].datalen, 512u);
    EXPECT_EQ(g_seen[1].cdb[0], 0x28);
    memcpy(&len, &msg[48], 4);
    EXPECT_EQ(len, 16 + 512);

    // A read that would not fit behind the CDB is refused before any transfer.
    g_seen.clear();
    std::fill(msg.begin(), msg.end(), 0);
    len = 10;
    memcpy(&msg[48], &len, 4);
    msg[56] = 0x28;
    // 4 blocks are 2048 bytes, which from offset 72 would end at 2120, past this 2048-byte
    // message.
    msg[64] = 4;
    EXPECT_EQ(ip_sctl_io(h, msg.data(), "127.0.0.1"), 2);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(msg[72], 0x70);
    EXPECT_EQ(msg[74], 0x05);

    // So is one that came with data to write first: neither pass runs.
    std::fill(msg.begin(), msg.end(), 0);
    len = 16 + 512;
    memcpy(&msg[48], &len, 4);
    msg[56] = 0x28;
    msg[64] = 4;
    EXPECT_EQ(ip_sctl_io(h, msg.data(), "127.0.0.1"), 2);
    EXPECT_TRUE(g_seen.empty());
    memcpy(&len, &msg[48], 4);
    // A refusal made without the device returns 16 sense bytes, against the 96 that a device's
    // check condition brings back.
    EXPECT_EQ(len, 16 + 16);
    EXPECT_EQ(msg[72], 0x70);
    EXPECT_EQ(msg[74], 0x05);
}

// A refused first pass of a write-then-read ends the exchange: the read is not
// run and the sense travels back behind the CDB.
TEST_F(Sctl, PeerWriteRefusedSkipsTheRead) {
    std::vector<uint8_t> msg(2048, 0);
    int32_t len = 16 + 512;
    memcpy(&msg[48], &len, 4);
    msg[56] = 0x28;
    msg[64] = 1;
    // Only the write has a scripted answer; a read issued after it would be answered good and make
    // g_seen hold 2.
    g_script.push_back({2, sense(5, 0x24)});
    EXPECT_EQ(ip_sctl_io(h, msg.data(), "127.0.0.1"), 2);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].cdb[0], 0x2A);
    memcpy(&len, &msg[48], 4);
    EXPECT_EQ(len, 16 + 96);
    std::vector<uint8_t> want = sense(5, 0x24);
    EXPECT_EQ(memcmp(&msg[72], want.data(), want.size()), 0);

    // A status outside good and check condition is 1024 for the sender.
    g_seen.clear();
    std::fill(msg.begin(), msg.end(), 0);
    len = 10;
    memcpy(&msg[48], &len, 4);
    msg[56] = 0x28;
    msg[64] = 1;
    g_script.push_back({8, {}});
    EXPECT_EQ(ip_sctl_io(h, msg.data(), "127.0.0.1"), 1024);
    // Busy is not retried on this path, whereas sctl_wtrd repeats the command.
    EXPECT_EQ(g_seen.size(), 1u);
    memcpy(&len, &msg[48], 4);
    EXPECT_EQ(len, 0);
}

}  // namespace
