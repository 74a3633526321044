// The device-socket client keeps one connection per simulator, carries many
// requests on it and replaces a connection the simulator closed, sending a
// request again only when nothing of its reply had arrived.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/byteorder.h"
#include "platform/simdev.h"
#include "wire.h"

namespace {

// What the fake simulator does with the n-th request (from 0).
enum class Act { Reply, ReplyClose, CloseSilently, HalfReplyClose };

// A device socket served by one thread, one connection at a time, that
// answers every io request GOOD with its first CDB byte as the only data byte.
class FakeSim {
  public:
    explicit FakeSim(std::function<Act(int)> plan) : plan_(std::move(plan)) {
        char tmpl[] = "/tmp/simdev_client.XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/dev";
        lfd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strcpy(a.sun_path, path_.c_str());
        EXPECT_EQ(0, bind(lfd_, (sockaddr *)&a, sizeof a));
        EXPECT_EQ(0, listen(lfd_, 8));
        setenv("KLIVM_SIM", path_.c_str(), 1);
        th_ = std::thread([this] { serve(); });
    }
    ~FakeSim() {
        stop_ = true;
        th_.join();
        close(lfd_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
        unsetenv("KLIVM_SIM");
    }
    int accepts() const { return accepts_; }
    int requests() const { return requests_; }

  private:
    bool read_n(int fd, uint8_t *p, size_t n) {
        size_t off = 0;
        while (off < n) {
            pollfd pf{fd, POLLIN, 0};
            if (poll(&pf, 1, 50) <= 0) {
                if (stop_) return false;
                continue;
            }
            ssize_t k = recv(fd, p + off, n - off, 0);
            if (k <= 0) return false;
            off += size_t(k);
        }
        return true;
    }
    void serve() {
        while (!stop_) {
            pollfd pf{lfd_, POLLIN, 0};
            if (poll(&pf, 1, 50) <= 0) continue;
            int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepts_;
            for (;;) {
                uint8_t hdr[SIMDEV_HDR];
                if (!read_n(fd, hdr, sizeof hdr)) break;
                std::vector<uint8_t> f(bo::get_be32(hdr + 8));
                memcpy(f.data(), hdr, sizeof hdr);
                if (!read_n(fd, f.data() + SIMDEV_HDR, f.size() - SIMDEV_HDR)) break;
                Act act = plan_(requests_++);
                if (act == Act::CloseSilently) break;
                std::vector<uint8_t> rsp(SIMDEV_IORSP_FIXED + 1, 0);
                memcpy(rsp.data(), "SDRP", 4);
                bo::put_be16(&rsp[4], 1);
                bo::put_be16(&rsp[6], SIMDEV_KIND_IO);
                bo::put_be32(&rsp[8], uint32_t(rsp.size()));
                bo::put_be32(&rsp[20], 1);
                rsp[SIMDEV_IORSP_FIXED] = f[80];
                size_t n = act == Act::HalfReplyClose ? rsp.size() / 2 : rsp.size();
                if (send(fd, rsp.data(), n, MSG_NOSIGNAL) != ssize_t(n)) break;
                if (act != Act::Reply) break;
            }
            close(fd);
        }
    }
    std::function<Act(int)> plan_;
    std::string dir_, path_;
    int lfd_ = -1;
    std::thread th_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepts_{0}, requests_{0};
};

// One data-in command; the data byte, or -1 with the errno in *err.
int io(uint8_t op, int *err = nullptr) {
    simdev_req_t r;
    r.dir = SIMDEV_DIR_IN;
    r.cdb[0] = op;
    r.cdb_len = 6;
    uint8_t b = 0;
    r.data = &b;
    r.data_len = 1;
    r.timeout_ms = 5000;
    if (simdev_io("/dev/sim/1-0001", &r) != 0) {
        if (err) *err = errno;
        return -1;
    }
    return r.data_in_len == 1 ? b : -2;
}

TEST(SimdevClient, ManyRequestsShareOneConnection) {
    FakeSim sim([](int) { return Act::Reply; });
    for (int i = 0; i < 20; i++) ASSERT_EQ(io(uint8_t(i)), i);
    EXPECT_EQ(sim.accepts(), 1);
    EXPECT_EQ(sim.requests(), 20);
}

TEST(SimdevClient, SimulatorThatClosesAfterEachRequestStillServes) {
    {
        FakeSim sim([](int) { return Act::ReplyClose; });
        for (int i = 0; i < 10; i++) ASSERT_EQ(io(uint8_t(0x40 + i)), 0x40 + i);
        EXPECT_EQ(sim.requests(), 10);
        EXPECT_EQ(sim.accepts(), 10);
    }
    // A restarted simulator at the same path: the kept connection is replaced.
    FakeSim again([](int) { return Act::Reply; });
    EXPECT_EQ(io(7), 7);
}

TEST(SimdevClient, ResendsOnlyWhenNothingOfTheReplyArrived) {
    // The kept connection closes without a reply byte: sent again on a new one.
    {
        FakeSim sim([](int n) { return n == 1 ? Act::CloseSilently : Act::Reply; });
        EXPECT_EQ(io(1), 1);
        EXPECT_EQ(io(2), 2);
        EXPECT_EQ(sim.requests(), 3);
        EXPECT_EQ(sim.accepts(), 2);
    }
    // Half a reply arrived: the command fails and is not sent again.
    FakeSim sim([](int n) { return n == 1 ? Act::HalfReplyClose : Act::Reply; });
    EXPECT_EQ(io(1), 1);
    int err = 0;
    EXPECT_EQ(io(2, &err), -1);
    EXPECT_EQ(err, ECONNRESET);
    EXPECT_EQ(sim.requests(), 2);
    EXPECT_EQ(io(3), 3);  // and the next command gets a new connection
}

TEST(SimdevClient, FirstConnectionClosingIsAFailure) {
    FakeSim sim([](int) { return Act::CloseSilently; });
    int err = 0;
    EXPECT_EQ(io(1, &err), -1);
    EXPECT_EQ(err, ECONNRESET);
    EXPECT_EQ(sim.requests(), 1);
}

// The host's decoders against the simulator's encoders: both are written
// separately, so a wrong offset on either side shows here.
TEST(SimdevCodec, HostDecodesWhatTheSimulatorEncodes) {
    sim::IoReply r;
    r.status = 2;
    r.sense = {0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24};
    r.data_in = {1, 2, 3, 4, 5};
    r.resid = 507;
    std::vector<uint8_t> f = sim::wire::io_reply(r);
    simdev_reply_hdr_t h;
    ASSERT_TRUE(simdev_decode_reply_hdr(f.data(), &h));
    EXPECT_EQ(h.kind, SIMDEV_KIND_IO);
    EXPECT_EQ(h.length, f.size());
    simdev_io_reply_t d;
    ASSERT_TRUE(simdev_decode_io_reply(f.data(), f.size(), &d));
    EXPECT_EQ(d.transport_err, 0);
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.sense_len, 13);
    EXPECT_EQ(std::vector<uint8_t>(d.sense, d.sense + 13), r.sense);
    EXPECT_EQ(std::vector<uint8_t>(d.data_in, d.data_in + d.data_in_len), r.data_in);
    EXPECT_EQ(d.resid, 507u);
    EXPECT_FALSE(simdev_decode_io_reply(f.data(), f.size() - 1, &d));  // data length disagrees

    std::vector<uint8_t> e = sim::wire::status_reply(sim::wire::KindOpen, ENXIO);
    ASSERT_TRUE(simdev_decode_reply_hdr(e.data(), &h));
    EXPECT_EQ(h.kind, SIMDEV_KIND_OPEN);
    EXPECT_EQ(simdev_reply_error(e.data()), ENXIO);
    e[0] = 'X';
    EXPECT_FALSE(simdev_decode_reply_hdr(e.data(), &h));

    // The other direction: the simulator reads what the host writes.
    simdev_req_t q;
    q.dir = SIMDEV_DIR_OUT;
    q.cdb[0] = 0x2A, q.cdb[9] = 0x77;
    q.cdb_len = 10;
    uint8_t out[3] = {7, 8, 9};
    q.data = out;
    q.data_len = 3;
    q.timeout_ms = 1500;
    std::vector<uint8_t> rq = simdev_encode_io_request("/dev/sim/64015-0001", q);
    ASSERT_EQ(sim::wire::request_length(rq.data()), rq.size());
    sim::IoRequest got;
    ASSERT_TRUE(sim::wire::decode_io(rq, got));
    EXPECT_EQ(got.device, "/dev/sim/64015-0001");
    EXPECT_EQ(got.dir, sim::Dir::Out);
    EXPECT_EQ(got.cdb_len, 10);
    EXPECT_EQ(got.cdb[0], 0x2A);
    EXPECT_EQ(got.cdb[9], 0x77);
    EXPECT_EQ(got.data_len, 3u);
    EXPECT_EQ(got.timeout_ms, 1500u);
    EXPECT_EQ(got.data_out, std::vector<uint8_t>(out, out + 3));
    std::vector<uint8_t> op = simdev_encode_open_request("/dev/sim/x");
    EXPECT_EQ(sim::wire::request_length(op.data()), op.size());
    std::string name;
    ASSERT_TRUE(sim::wire::decode_open(op, name));
    EXPECT_EQ(name, "/dev/sim/x");
    std::vector<uint8_t> ls = simdev_encode_list_request();
    EXPECT_EQ(sim::wire::request_length(ls.data()), ls.size());
    EXPECT_EQ(sim::wire::request_kind(ls), sim::wire::KindList);

    sim::DevEntry dev;
    dev.name = "/dev/sim/64015-01ff.1";
    dev.serial = 64015, dev.ldev = 0x1ff, dev.port = 0x21, dev.target = 3, dev.lun = 9, dev.hostgroup = 0xFFFF;
    dev.cmddev = true;
    std::vector<uint8_t> lr = sim::wire::list_reply({dev});
    uint32_t n = 0;
    const uint8_t *ents = nullptr;
    ASSERT_TRUE(simdev_decode_list_reply(lr.data(), lr.size(), &n, &ents));
    ASSERT_EQ(n, 1u);
    simdev_dev_t back;
    simdev_decode_list_entry(ents, &back);
    EXPECT_EQ(back.name, dev.name);
    EXPECT_EQ(back.serial, dev.serial);
    EXPECT_EQ(back.ldev, dev.ldev);
    EXPECT_EQ(back.port, dev.port);
    EXPECT_EQ(back.target, dev.target);
    EXPECT_EQ(back.lun, dev.lun);
    EXPECT_EQ(back.hostgroup, dev.hostgroup);
    EXPECT_EQ(back.flags, SIMDEV_F_CMDDEV);
}

}  // namespace
