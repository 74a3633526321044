// The array simulator's own machinery, seen from outside: connections of the
// device socket that carry many requests, the bounded request log and its
// file, the simulated clock, and what the IP door refuses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "manager/ipcmd.h"
#include "platform/byteorder.h"

using namespace e2e;
using Bytes = std::vector<uint8_t>;

namespace {

const char *CM = "/dev/sim/64015-01ff";

// A raw client of the device socket: frames as the host writes them (magic,
// version, kind, length, then the kind's fields), one connection kept.
class DevConn {
  public:
    static constexpr size_t kHeader = 12, kName = 12, kNameLen = 64, kError = 12, kListCount = 16;
    static constexpr uint16_t kKindList = 2, kKindOpen = 3;

    explicit DevConn(const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (connect(fd_, (sockaddr *)&a, sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~DevConn() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    static Bytes request(uint16_t kind, const std::string &device = "") {
        Bytes f(kind == kKindOpen ? kName + kNameLen : kHeader, 0);
        memcpy(f.data(), "SDRQ", 4);
        bo::put_be16(&f[4], 1);
        bo::put_be16(&f[6], kind);
        bo::put_be32(&f[8], uint32_t(f.size()));
        if (kind == kKindOpen) memcpy(&f[kName], device.data(), device.size());
        return f;
    }
    bool send(const Bytes &f) { return write(fd_, f.data(), f.size()) == ssize_t(f.size()); }
    // One reply frame; empty when the connection ended.
    Bytes reply() {
        Bytes f(kHeader);
        if (!read_all(f.data(), kHeader) || memcmp(f.data(), "SDRP", 4) != 0) return {};
        uint32_t len = bo::get_be32(&f[8]);
        if (len < kHeader) return {};
        f.resize(len);
        return read_all(&f[kHeader], len - kHeader) ? f : Bytes{};
    }
    // The transport error of an open of device, or -1 when nothing came back.
    int open(const std::string &device) {
        if (!send(request(kKindOpen, device))) return -1;
        Bytes r = reply();
        return r.size() >= kError + 4 ? int(bo::get_be32(&r[kError])) : -1;
    }

  private:
    bool read_all(uint8_t *p, size_t n) {
        while (n) {
            ssize_t k = read(fd_, p, n);
            if (k <= 0) return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    int fd_ = -1;
};

class SimShape : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<e2e::Sim> sim;
    void start(const std::vector<std::string> &extra = {}) {
        sim = std::make_unique<e2e::Sim>(root, src("tests/fixtures/two-arrays.scn"), extra);
        ASSERT_TRUE(sim->ready()) << sim->err();
    }
};

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    size_t s = 0;
    for (size_t e; (e = text.find('\n', s)) != std::string::npos; s = e + 1) v.push_back(text.substr(s, e - s));
    return v;
}

// One connection carries request after request, and requests sent together
// are answered in order; a client that closes after one request does not
// disturb the others.
TEST_F(SimShape, ConnectionsCarryManyRequests) {
    start();
    DevConn c(sim->dev());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(0, c.open(CM));
    EXPECT_EQ(ENXIO, c.open("/dev/sim/nope"));
    ASSERT_TRUE(c.send(DevConn::request(DevConn::kKindList)));
    Bytes l = c.reply();
    ASSERT_GE(l.size(), DevConn::kListCount + 4);
    EXPECT_EQ(7u, bo::get_be32(&l[DevConn::kListCount]));

    Bytes two = DevConn::request(DevConn::kKindOpen, "/dev/sim/nope");
    Bytes first = DevConn::request(DevConn::kKindOpen, CM);
    two.insert(two.begin(), first.begin(), first.end());
    ASSERT_TRUE(c.send(two));
    Bytes r1 = c.reply(), r2 = c.reply();
    ASSERT_EQ(16u, r1.size());
    ASSERT_EQ(16u, r2.size());
    EXPECT_EQ(0u, bo::get_be32(&r1[DevConn::kError]));
    EXPECT_EQ(uint32_t(ENXIO), bo::get_be32(&r2[DevConn::kError]));

    {
        DevConn once(sim->dev());
        EXPECT_EQ(0, once.open(CM));
    }
    EXPECT_EQ(0, c.open(CM));
    EXPECT_EQ(6u, sim->log("open dev=").size());
    Result ctl = sim->ctl("ping");
    EXPECT_EQ(0, ctl.status);
}

// The log keeps the last 10,000 entries; the file named with -L gets every
// one, and "log file off" stops it.
TEST_F(SimShape, LogKeepsTheLastEntriesAndTheFileEveryOne) {
    std::string file = root.file("sim.log");
    start({"-L", file});
    DevConn c(sim->dev());
    ASSERT_TRUE(c.ok());
    const int n = 10005;
    for (int i = 0; i < n; i++) ASSERT_EQ(0, c.open(CM)) << i;
    auto mem = lines(sim->ctl("log").out);
    ASSERT_EQ(10000u, mem.size());
    EXPECT_EQ("6 open dev=/dev/sim/64015-01ff err=0", mem.front());
    EXPECT_EQ("10005 open dev=/dev/sim/64015-01ff err=0", mem.back());
    auto all = lines(slurp(file));
    ASSERT_EQ(size_t(n), all.size());
    EXPECT_EQ("1 open dev=/dev/sim/64015-01ff err=0", all.front());

    ASSERT_EQ(0, sim->ctl("log file off").status);
    EXPECT_EQ(0, c.open(CM));
    EXPECT_EQ(size_t(n), lines(slurp(file)).size());
    EXPECT_EQ(1, sim->ctl("log file " + root.file("no/such/dir/x.log")).status);
    ASSERT_EQ(0, sim->ctl("log clear").status);
    EXPECT_EQ(0, c.open(CM));
    EXPECT_EQ(std::vector<std::string>{"10007 open dev=/dev/sim/64015-01ff err=0"}, lines(sim->ctl("log").out));
}

// The clock runs until a test stops it; then only "advance" moves it.
TEST_F(SimShape, ManualClock) {
    start();
    auto now = [&](const Result &r) { return std::stoll(field(r.out, "clock ", "now")); };
    Result r = sim->ctl("clock");
    ASSERT_EQ(0, r.status);
    EXPECT_NE(r.out.find("clock real now="), std::string::npos) << r.out;
    EXPECT_EQ(1, sim->ctl("advance 10").status);   // a running clock is not moved

    r = sim->ctl("clock manual");
    ASSERT_EQ(0, r.status) << r.err;
    long long t0 = now(r);
    r = sim->ctl("advance 1500");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(t0 + 1500, now(r));
    EXPECT_EQ(t0 + 1500, now(sim->ctl("clock")));
    EXPECT_EQ(1, sim->ctl("advance -1").status);
    EXPECT_EQ(1, sim->ctl("clock fast").status);

    r = sim->ctl("clock real");
    ASSERT_EQ(0, r.status);
    EXPECT_NE(r.out.find("clock real"), std::string::npos);
    EXPECT_GE(now(r), t0 + 1500);   // time does not go back
}

// The IP door answers only datagrams that carry their whole CDB and a family
// word it knows; the others get a log line and no answer.
TEST_F(SimShape, IpDoorRefusesShortBodiesAndUnknownFamilies) {
    start({"-u", "0"});
    int port = sim->udp_port();
    ASSERT_GT(port, 0);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    uint32_t incno = 100;
    // A datagram with family word 'family' (in this host's order), a body of
    // 'body' bytes and an INQUIRY CDB of 36 bytes.
    auto send_one = [&](uint16_t family, int body) {
        uint8_t m[IPCMD_MSG_MAX] = {};
        bo::put_le16(m, family);
        ipmsg_put32(m, IPCMD_OFF_TYPE, 6);
        ipmsg_put32(m, IPCMD_OFF_BODYLEN, body);
        ipmsg_put32(m, IPCMD_OFF_INCNO, int32_t(++incno));
        m[IPCMD_OFF_CDB] = 0x12;
        m[IPCMD_OFF_CDB + 4] = 36;
        return sendto(fd, m, size_t(IPCMD_HDR + body), 0, (sockaddr *)&to, sizeof to) == IPCMD_HDR + body;
    };
    struct Case {
        uint16_t family;
        int body;
        const char *refusal;   // null: answered
    } cases[] = {
        {2, 0, "refused body=0 shorter than its CDB"},
        {2, 5, "refused body=5 shorter than its CDB"},
        {7, 16, "refused family=0x0007"},
        {0x0300, 16, "refused family=0x0300"},
        {2, 6, nullptr},
        {23, 16, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.body));
        ASSERT_EQ(0, sim->ctl("log clear").status);
        // The datagram, then a good one: the first answer must be the good
        // one's (loopback keeps the order and the door takes them in turn).
        ASSERT_TRUE(send_one(c.family, c.body));
        uint32_t first = incno;
        ASSERT_TRUE(send_one(2, 16));
        uint8_t r[IPCMD_MSG_MAX];
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(1, poll(&p, 1, 5000));
        ASSERT_GE(recv(fd, r, sizeof r, 0), IPCMD_HDR);
        uint32_t answered = uint32_t(ipmsg_get32(r, IPCMD_OFF_INCNO));
        if (c.refusal) {
            EXPECT_EQ(first + 1, answered);
            EXPECT_EQ(1u, sim->log(c.refusal).size()) << sim->ctl("log").out;
        } else {
            EXPECT_EQ(first, answered);
            EXPECT_EQ(0, ipmsg_get32(r, IPCMD_OFF_STATUS));
            ASSERT_EQ(1, poll(&p, 1, 5000));
            ASSERT_GE(recv(fd, r, sizeof r, 0), IPCMD_HDR);
        }
    }
    close(fd);
}

}  // namespace
