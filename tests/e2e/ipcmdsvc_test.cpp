// The IP command-device service end to end: a serving instance (h13_svc)
// lends the simulator's command device to other hosts, which reach it with
// the IP command-device client (h11_ipdrv) or with raw datagrams from this
// test; the serving instance passes commands on when its own command device
// is an IP command device (the simulator's UDP front door).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "../unit/udp_testutil.h"
#include "harness.h"
#include "platform/scsiexec.h"

using namespace e2e;

namespace {

using Bytes = std::vector<uint8_t>;

const char *const CM = "/dev/sim/64015-01ff";

int free_udp_port() { return udptest::free_port(AF_INET); }

void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// An answer of the service, as read off the wire.
struct Answer {
    bool got = false;
    int type = 0;
    uint32_t hdl_hi = 0, hdl_lo = 0;
    uint32_t status = 0;
    int32_t body = 0;
    Bytes data;   // what follows the CDB area
};

// A host that sends R_SC_COMMAND datagrams from its own loopback port.
struct RawHost {
    int fd = -1;
    int port = 0;
    uint32_t incno = 100;
    RawHost() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&a, sizeof a);
        socklen_t l = sizeof a;
        getsockname(fd, (sockaddr *)&a, &l);
        port = ntohs(a.sin_port);
    }
    ~RawHost() { close(fd); }
    // CDB READ(10) (0x28) or WRITE(10) (0x2A) of one block at lba for unit u.
    static Bytes rw10(uint8_t op, int u, uint32_t lba) {
        Bytes c(10);
        scsi_cdb_rw10(c.data(), op == SCSI_OP_WRITE10, lba, 1);
        c[0] = op;
        c[1] = (uint8_t)u;
        return c;
    }
    Answer xchg(int to_port, const Bytes &cdb, const Bytes &data = {}, int wait_ms = 5000, uint32_t hi = 0x01020304,
                uint32_t lo = 0x0a0b0c0d, int type = 6) {
        uint8_t m[2048] = {};
        m[0] = 2;   // family in this host's order
        put32(m + 32, (uint32_t)type);
        put32(m + 36, hi);
        put32(m + 40, lo);
        int body = data.empty() ? (int)cdb.size() : 16 + (int)data.size();
        put32(m + 48, (uint32_t)body);
        put32(m + 52, ++incno);
        memcpy(m + 56, cdb.data(), cdb.size());
        if (!data.empty()) memcpy(m + 72, data.data(), data.size());
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)to_port);
        Answer ans;
        if (sendto(fd, m, 56 + (size_t)body, 0, (sockaddr *)&a, sizeof a) < 0) return ans;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1) return ans;
        uint8_t r[2048];
        ssize_t n = recv(fd, r, sizeof r, 0);
        if (n < 56) return ans;
        ans.got = true;
        ans.type = (int)get32(r + 32);
        ans.hdl_hi = get32(r + 36);
        ans.hdl_lo = get32(r + 40);
        ans.status = get32(r + 44);
        ans.body = (int32_t)get32(r + 48);
        ans.data.assign(r + 72, r + (n > 72 ? n : 72));
        return ans;
    }
};

std::vector<std::string> lines_with(const std::string &text, const std::string &has) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(has) != std::string::npos) out.push_back(line);
    return out;
}

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

class IpCmdSvc : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Proc> svc;
    std::atomic<pid_t> svc_pid{-1};   // the service's, for a driver in another thread
    std::string dev;
    int udp = 0;        // the simulator's UDP front door
    int svc_port = 0;   // the serving instance's peer endpoint
    RawHost host;       // an allowed host
    RawHost stranger;   // a host outside the allowed instances

    void SetUp() override {
        sim = std::make_unique<Sim>(root, src("tests/fixtures/two-arrays.scn"), std::vector<std::string>{"-u", "0"});
        ASSERT_TRUE(sim->ready()) << sim->err();
        udp = sim->udp_port();
        ASSERT_GT(udp, 0) << sim->err();
        dev = sim->dev();
    }
    void TearDown() override {
        if (svc) svc->stop();
        if (sim) sim->stop();
    }
    // Starts the serving instance with one unit; extra allowed ports after the
    // test's own host.
    void serve(const std::string &unit, Env env = {}, std::vector<int> allow = {}, bool opens = true) {
        svc_port = free_udp_port();
        std::vector<std::string> argv{bin("tests/progs/h13_svc"), "-t", "200", "--mon", "127.0.0.1",
                                      std::to_string(svc_port)};
        allow.insert(allow.begin(), host.port);
        for (int p : allow) {
            argv.insert(argv.end(), {"--allow", "127.0.0.1", std::to_string(p)});
        }
        argv.insert(argv.end(), {"unit", unit});
        env["KLIVM_ROOT"] = root.path();
        env["KLIVM_SIM"] = dev;
        if (!env.count("KLIVM_IPSCPORT")) env["KLIVM_IPSCPORT"] = std::to_string(free_udp_port());
        svc = std::make_unique<Proc>(argv, env);
        svc_pid = svc->pid();
        ASSERT_TRUE(wait_for([&] { return has(svc->out(), "READY"); }, 20000)) << svc->err();
        if (opens) {
            ASSERT_TRUE(has(svc->out(), "unit=0 rc=0 ")) << svc->out() << svc->err();
        }
    }
    Result ctl(const std::string &line) { return sim->ctl(line); }
    // Runs f (starts of the service, exchanges with it) on the simulator's
    // clock, stopped: f runs in a thread of its own while this one moves the
    // clock on whenever the service and the simulator wait. The service must
    // be started inside with sim->clock_env() in its environment.
    void driven(const std::function<void()> &f) {
        sim->manual();
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        drive_until(
            *sim, [&] { return done.load(); }, 100,
            [&] {
                std::vector<pid_t> w{sim->pid()};
                if (const pid_t p = svc_pid.load(); p > 0) w.push_back(p);
                return w;
            },
            60000);
        t.join();
    }
    std::string simlog() { return ctl("log").out; }
    std::string svc_lba() {
        std::smatch m;
        static const std::regex re("lba=(0x[0-9a-f]+)");
        std::string o = svc->out();
        return std::regex_search(o, m, re) ? std::string(m[1]) : "";
    }
};

}  // namespace

// Another instance attaches through the service with the IP command-device
// client, runs a command block and an inquiry; the attach runs at the serving
// instance's own command block address.
TEST_F(IpCmdSvc, LendsLocalCommandDeviceToClient) {
    serve(CM);
    ASSERT_EQ(svc_lba(), "0x9000");
    ctl("log clear");
    int cport = free_udp_port();
    Result r = run({bin("tests/progs/h11_ipdrv"), "-t", "300", "unit", "IPCMD-127.0.0.1-" + std::to_string(svc_port),
                    "--", "open", "0", "cmd", "0", "32", "ldev=0x100", "inq",
                    "IPCMD-127.0.0.1-" + std::to_string(svc_port)},
                   {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "3"}, {"KLIVM_IPSCPORT", std::to_string(cport)}});
    // The client's port is not allowed yet: refused with the sense record.
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(has(svc->err(), "Rejected to attach from SENDER_IP = [127.0.0.1], PORT = [0x")) << svc->err();
    EXPECT_TRUE(lines_with(simlog(), "io dev=").empty()) << simlog();
    svc->stop();

    serve(CM, {}, {cport});
    ctl("log clear");
    r = run({bin("tests/progs/h11_ipdrv"), "-t", "300", "unit", "IPCMD-127.0.0.1-" + std::to_string(svc_port), "--",
             "open", "0", "cmd", "0", "32", "ldev=0x100", "inq", "IPCMD-127.0.0.1-" + std::to_string(svc_port)},
            {{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "3"}, {"KLIVM_IPSCPORT", std::to_string(cport)}});
    ASSERT_EQ(r.status, 0) << r.out << r.err << svc->err();
    EXPECT_TRUE(has(r.out, "open rc=0 unit=0 serial=64015 lba=0x9000")) << r.out;
    EXPECT_TRUE(has(r.out, "cmd rc=0 op=32")) << r.out;
    EXPECT_TRUE(has(r.out, "inq vendor=KORVANE") && has(r.out, "serial=64015 ldev=511")) << r.out;
    std::string e = svc->err();
    EXPECT_TRUE(has(e, "[RCOM][R_SC_COMMAND] : Attached Instance is #3 from SENDER_IP = [127.0.0.1]")) << e;
    // Every block went to the serving instance's address; the identification
    // block of instance 3 was never read on the array.
    std::string log = simlog();
    EXPECT_FALSE(has(log, "cdb=28000000f004")) << log;
    EXPECT_FALSE(lines_with(log, "cdb=28000000900000000100").empty()) << log;
    EXPECT_FALSE(lines_with(log, "blk serial=64015 lba=36864 op=32").empty()) << log;
}

// Raw requests: refused senders, detach, missing address, bad unit, commands
// that the service does not run.
TEST_F(IpCmdSvc, RequestsAndRefusals) {
    serve(CM);
    ctl("log clear");
    Bytes blk(512, 0);
    blk[5] = 247;   // a write-only opcode

    // Outside the allowed instances: an attach and a command-block write are
    // answered with the sense record and never reach the array.
    for (const Bytes &cdb : {RawHost::rw10(0x28, 0, 0xF004), RawHost::rw10(0x2A, 0, 0x9000)}) {
        Answer a = stranger.xchg(svc_port, cdb, cdb[0] == 0x2A ? blk : Bytes{});
        ASSERT_TRUE(a.got);
        EXPECT_EQ(a.type, 14);
        EXPECT_EQ(a.status, 2u);
        EXPECT_EQ(a.body, 32);
        ASSERT_GE(a.data.size(), 16u);
        EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + 16),
                  (Bytes{0x70, 0, 5, 0, 0, 0, 0, 0x58, 0, 0, 0, 0, 0xFE, 0, 0, 0}));
    }
    EXPECT_TRUE(lines_with(simlog(), "io dev=").empty()) << simlog();
    // Logged once per address and minute, answered every time.
    EXPECT_EQ(lines_with(svc->err(), "Rejected to attach from SENDER_IP").size(), 1u) << svc->err();

    // Detach: a write of a release block is answered and never reaches the array.
    Answer a = host.xchg(svc_port, RawHost::rw10(0x2A, 0, 0xF001), blk);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.body, 0);
    EXPECT_EQ(a.hdl_hi, 0x01020304u);
    EXPECT_EQ(a.hdl_lo, 0x0a0b0c0du);
    EXPECT_TRUE(has(svc->err(), "Detached Instance is #0 from SENDER_IP = [127.0.0.1]")) << svc->err();
    EXPECT_TRUE(lines_with(simlog(), "io dev=").empty()) << simlog();

    // A command block at another address goes to the instance's own.
    a = host.xchg(svc_port, RawHost::rw10(0x2A, 0, 0x8000), blk);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 0u);
    EXPECT_TRUE(has(svc->err(), "Detected missing LBA = 0x00008000, seeking LBA = 0x00009000 from SENDER_IP = [127.0.0.1]"))
        << svc->err();
    EXPECT_EQ(lines_with(simlog(), "cdb=2a000000900000000100").size(), 1u) << simlog();

    // A unit the instance does not have.
    a = host.xchg(svc_port, RawHost::rw10(0x28, 7, 0x9000));
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 0x30000u);
    EXPECT_EQ(a.body, 0);
    EXPECT_TRUE(has(svc->err(), "Unit ID(7) is Invalid, and should be specified within (1) on Sender IP = 127.0.0.1"))
        << svc->err();

    // Only READ(10), WRITE(10) and INQUIRY reach the device.
    ctl("log clear");
    struct {
        Bytes cdb;
        uint32_t status;
    } cases[] = {
        {{0x12, 0, 0, 0, 0xFF, 0}, 0},                   // INQUIRY
        {{0x00, 0, 0, 0, 0, 0}, 2},                      // TEST UNIT READY
        {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},          // READ CAPACITY(10)
        {{0x2F, 0, 0, 0, 0x90, 0, 0, 0, 1, 0}, 2},       // VERIFY(10)
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.cdb[0]);
        a = host.xchg(svc_port, c.cdb);
        ASSERT_TRUE(a.got);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(a.body, 32);
            EXPECT_EQ(a.data[2], 5);   // ILLEGAL REQUEST
        } else {
            EXPECT_GT(a.body, 16 + 36);   // the standard data the device returned
            EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 15), "KORVANE");
        }
    }
    std::string log = simlog();
    EXPECT_EQ(lines_with(log, "io dev=").size(), 1u) << log;
    EXPECT_EQ(lines_with(log, "cdb=12").size(), 1u) << log;
}

// A refused pair order's dump shows the block without its session words.
TEST_F(IpCmdSvc, RefusedOrderDumpHidesTheSessionWords) {
    serve(CM);
    Bytes blk(512, 0);
    blk[4] = 0x40;
    blk[5] = 16;   // CREATEPAIR without its function code: refused by the array
    const uint8_t words[4] = {0xDE, 0xAD, 0xBE, 0xEF}, other[4] = {0xCA, 0xFE, 0xF0, 0x0D};
    memcpy(&blk[8 + 468], words, 4);
    memcpy(&blk[8 + 400], other, 4);
    Answer a = host.xchg(svc_port, RawHost::rw10(0x2A, 0, 0x9000), blk);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 2u);
    ASSERT_TRUE(wait_for([&] { return has(svc->err(), "Sender CDB and DATA"); })) << svc->err();
    std::string e = svc->err();
    EXPECT_TRUE(has(e, "cafef00d")) << e;
    EXPECT_FALSE(has(e, "deadbeef")) << e;
}

// KLIVM_IPCMDSEC marks byte 117 of the identification block that an attach returns.
TEST_F(IpCmdSvc, AttachCarriesSecurityLevel) {
    struct {
        const char *sec;
        int byte117;
    } cases[] = {{"1", 0x30}, {"8", 0x00}, {"3", 0x70}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.sec);
        serve(CM, {{"KLIVM_IPCMDSEC", c.sec}});
        Answer a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004));
        ASSERT_TRUE(a.got);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.body, 16 + 512);
        ASSERT_GT(a.data.size(), 117u);
        EXPECT_EQ(a.data[117], c.byte117);
        EXPECT_TRUE(has(svc->err(), "Attached Instance is #3 from SENDER_IP = [127.0.0.1]")) << svc->err();
        svc->stop();
    }
}

// A unit whose command device is an IP command device: commands are passed
// on, synchronously; a device that does not answer switches the unit's
// command device and is answered with 1024.
TEST_F(IpCmdSvc, PassesOnSynchronously) {
    serve("IPCMD-127.0.0.1-" + std::to_string(udp));
    ctl("log clear");
    Answer a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004));
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.body, 16 + 512);
    // The next device got the request as sent (unit ID of its name, address untouched).
    EXPECT_FALSE(lines_with(simlog(), "ip from=127.0.0.1").empty()) << simlog();
    EXPECT_FALSE(lines_with(simlog(), "lba=0xf004").empty()) << simlog();

    ASSERT_EQ(ctl("ipfault noanswer count=1").status, 0);
    a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004));
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 1024u);
    EXPECT_EQ(a.body, 0);
    EXPECT_TRUE(has(svc->err(), "changed CMDDEV on unitID# 0 because of IPSC_Timeout_Error")) << svc->err();
    // The next command opens the device again and is served.
    a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004));
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.status, 0u);
}

// A unit whose IP command device cannot be opened has no descriptor of the
// table: the request is answered 0x30000 with nothing behind the header.
TEST_F(IpCmdSvc, UnopenableIpCommandDeviceIsAnInvalidHandle) {
    NEED_DRIVEN_CLOCK();
    udptest::LoopPeer silent(1);   // a device that never answers
    Answer a;
    driven([&] {
        serve("IPCMD-127.0.0.1-" + std::to_string(silent.port), sim->clock_env(), {}, false);
        a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004), {}, 20000);
    });
    ASSERT_TRUE(a.got) << svc->err();
    EXPECT_EQ(a.status, 0x30000u);
    EXPECT_EQ(a.body, 0);
    EXPECT_TRUE(has(svc->err(), "ERROR: cmdr_rsccmdrf [Handle returned for IPCMDDEV is Invalid]")) << svc->err();
    EXPECT_FALSE(has(svc->err(), "[Handle returned for CMDDEV is Invalid]")) << svc->err();
}

// With KLIVM_IPSCPAIO the request is queued and answered by the forwarded
// answer (the device need not be an allowed instance); an answer whose
// incarnation number does not match is dropped and the requester gets 1024
// when the timer runs out, which switches the command device of the local
// unit (0), not of the unit that the far end was asked for (1).
TEST_F(IpCmdSvc, PassesOnAsynchronously) {
    serve("IPCMD-127.0.0.1-" + std::to_string(udp) + "-1", {{"KLIVM_IPSCPAIO", "1"}});
    Answer a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004), {}, 5000, 0xdeadbeef, 0x00c0ffee);
    ASSERT_TRUE(a.got) << svc->err();
    EXPECT_EQ(a.type, 14);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.body, 16 + 512);
    EXPECT_EQ(a.hdl_hi, 0xdeadbeefu);
    EXPECT_EQ(a.hdl_lo, 0x00c0ffeeu);

    ASSERT_EQ(ctl("ipfault stale count=1").status, 0);
    a = host.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004), {}, 8000, 0x11111111, 0x22222222);
    ASSERT_TRUE(a.got) << svc->err();
    EXPECT_EQ(a.status, 1024u);
    EXPECT_EQ(a.body, 0);
    EXPECT_EQ(a.hdl_hi, 0x11111111u);
    EXPECT_EQ(a.hdl_lo, 0x22222222u);
    std::string e = svc->err();
    EXPECT_TRUE(has(e, "R_SC_COMMAND_ACK(Sender IP = 127.0.0.1) : Invalid Handle (Can't find rscmsg_queue)")) << e;
    EXPECT_TRUE(has(e, "mon_rsctmo [changed CMDDEV on unitID# 0 because of Timeout on IP_SC_PASSING state, the "
                       "requested Sender IP = 127.0.0.1 may be failed.]"))
        << e;
    // Answers from a host that is neither a device nor an allowed instance
    // are refused before the service sees them (one line per minute).
    size_t invalid = lines_with(e, "Invalid Handle").size();
    for (int i = 0; i < 2; i++) {
        a = stranger.xchg(svc_port, RawHost::rw10(0x28, 0, 0xF004), {}, 300, 0, 0, 14);
        EXPECT_FALSE(a.got);
    }
    ASSERT_TRUE(wait_for([&] { return lines_with(svc->err(), "Refused sender").size() == 1; })) << svc->err();
    e = svc->err();
    EXPECT_EQ(lines_with(e, "Invalid Handle").size(), invalid) << e;
    // Nothing stays queued.
    svc->stop();
    EXPECT_TRUE(has(svc->out(), "END pending=0")) << svc->out();
}
