// Shared parts of the exchange benchmarks: the simulator (and whatever else
// a run starts) in a temporary root kept for the whole run, one command
// device opened as unit 0 of this process, the timed exchange loop, and a
// free loopback UDP port.
#pragma once
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/unit/freeport.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "harness.h"
#include "mgrinst.h"
#include "spawnutil.h"
#include "manager/klivmc.h"
#include "manager/reqframe.h"
#include "platform/simdev.h"

namespace bench {

// The programs of one run: the managers it started shut down first, then
// its other programs stopped in reverse order, then the root removed.
struct Run {
    e2e::TempRoot root;
    std::unique_ptr<e2e::Sim> sim;
    std::vector<std::unique_ptr<e2e::Proc>> procs;
    std::vector<std::string> managers;   // the instances start_manager started
    cmddev_ent_t ent{};   // the command device this process opened

    ~Run() {
        stop_managers();
        while (!procs.empty()) procs.pop_back();
    }
    // klivmshutdown of each instance started, the last first.
    void stop_managers() {
        for (; !managers.empty(); managers.pop_back()) {
            try {
                e2e::run({e2e::bin("bin/klivmshutdown"), managers.back()}, {}, "", 120000);
            } catch (const std::exception &e) {
                fprintf(stderr, "klivmshutdown %s: %s\n", managers.back().c_str(), e.what());
            }
        }
    }
};

// klivmstart of an instance in this process's environment, the manager then
// owned by the run (shut down with it, also after a start that failed half
// way); false when the start failed.
inline bool start_manager(Run &r, const std::string &inst) {
    r.managers.push_back(inst);
    return e2e::run({e2e::bin("bin/klivmstart"), inst}, {}, "", 300000).status == 0;
}

// The run of this benchmark program: its programs stopped and its root
// removed at exit.
inline Run &the_run() {
    static Run r;
    return r;
}

// start(the_run()) on the first call only; its result on every call.
inline bool start_once(bool (*start)(Run &)) {
    static int done = 0;
    if (done == 0) done = start(the_run()) ? 1 : -1;
    return done > 0;
}

inline bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Starts the simulator on the two-array scenario and waits for its sockets;
// false when it is not built or never comes up.
inline bool start_sim(Run &r) {
    setenv("KLIVM_ROOT", r.root.path().c_str(), 1);   // this process works in the run's root too
    if (!exists(e2e::bin("sim/arraysim"))) return false;
    r.sim = std::make_unique<e2e::Sim>(r.root, e2e::src("tests/fixtures/two-arrays.scn"));
    return r.sim->ready();
}

// A free UDP port on 127.0.0.1.
inline int free_udp_port() { return testport::free_port(AF_INET); }

// One L_CMD through the manager of this process's instance: SHOWPAIR of
// LDEV 0x100 on the serving device, or by the configured device named;
// cm_sndrcv's result, the manager's answer in *rc.
inline int showpair_lcmd(const char *dev = nullptr, int *rc = nullptr) {
    lcmd_block_t m{};
    m.ctx.opcode = OP_SHOWPAIR;
    m.ctx.serial = -1;
    m.ctx.fctbl = -1;
    m.ctx.ldev = 0x100;
    m.ctx.flags = 0x20;
    if (dev) snprintf(m.ctx.devname, sizeof m.ctx.devname, "%s", dev);
    int r = cm_sndrcv(&m, 0, L_CMD, LCMD_SIZE, &m);
    if (rc) *rc = m.hdr.rc;
    return r;
}

// Makes a unit table of one unit in this process and opens the command
// device name in it; klivread's result.
inline int open_unit(Run &r, const std::string &name) {
    cfg_root_init();
    memset(&r.ent, 0, sizeof r.ent);
    snprintf(r.ent.devfile, sizeof r.ent.devfile, "%s", name.c_str());
    snprintf(r.ent.cfgname, sizeof r.ent.cfgname, "%s", name.c_str());
    r.ent.port = 255;
    cmddev_append(&r.ent);
    get_cfgroot()->cmddevs.unitid = 1;
    if (unit_table_create(1) != 0) return -1;
    set_cmd_unit_count(1);
    return klivread(&r.ent);
}

// One command-block exchange (write + read back) on unit 0: a pair status.
inline int exchange(uint16_t ldev = 0x100) {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.opcode = OP_SHOWPAIR;
    c.serial = -1;
    c.fctbl = -1;
    c.ldev = ldev;
    c.flags = 0x20;
    return klivwrrd_unit(&c, (int)sizeof c);
}

// The simulator's counter of the command blocks written since it was
// cleared; -1 when it answers none.
inline long sim_blocks(mgrtest::Inst &in) {
    std::string out = in.sim().ctl("counters").out;
    size_t at = out.find("blocks=");
    return at == std::string::npos ? -1 : atol(out.c_str() + at + 7);
}

// Nanoseconds since t0 on the steady clock.
inline double ns_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// The frames of one call of a request function, kept on their way to the
// manager (install record_frame with frame_set_sndrcv during an untimed
// call).
inline std::vector<std::vector<uint8_t>> &kept_frames() {
    static std::vector<std::vector<uint8_t>> k;
    return k;
}
inline int record_frame(void *blk, int type, int size) {
    kept_frames().emplace_back((uint8_t *)blk, (uint8_t *)blk + size);
    return cm_sndrcv(blk, 0, type, size, blk);
}

// Runs exchange() for every iteration; the mean time of one in nanoseconds,
// or -1 after a failed exchange (the run is marked with the error).
inline double timed_exchanges(benchmark::State &state) {
    using clk = std::chrono::steady_clock;
    int64_t n = 0;
    auto t0 = clk::now();
    for (auto _ : state) {
        if (exchange() != 0) {
            state.SkipWithError("exchange failed");
            return -1;
        }
        n++;
    }
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / (double)(n ? n : 1);
}

// The mean time in nanoseconds of the calls of f among count that return true.
template <class F>
double mean_ns(int count, F f) {
    using clk = std::chrono::steady_clock;
    int ok = 0;
    auto t0 = clk::now();
    for (int i = 0; i < count; i++) ok += f() ? 1 : 0;
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / (ok ? ok : 1);
}

// The byte counts of the device-socket frames of one block exchange: the
// WRITE(10) of the block (request with the block, short reply) and the
// READ(10) of the reply (short request, reply with the block).
struct Trip {
    size_t out, in;
};
constexpr size_t kBlock = 512;
constexpr Trip kWriteTrip{SIMDEV_IOREQ_FIXED + kBlock, SIMDEV_IORSP_FIXED};
constexpr Trip kReadTrip{SIMDEV_IOREQ_FIXED, SIMDEV_IORSP_FIXED + kBlock};

// A bare echo process (forked, so a process of its own as the simulator is)
// on one persistent AF_UNIX stream connection: each request names the size
// of its answer in its first four bytes and its own size in the next four.
// The floor of a device round trip without any work behind it: a stand-in
// for the simulator (stand_ins()). It waits for a request as the simulator
// does, one poll and then one read of all that came (a request arrives
// whole): a blocking read of the header and then one of the rest costs
// about one context switch more a round trip than the simulator's wait.
// The client waits for the answer in a poll too: a read blocked on a stream
// socket is woken each time the other end takes in what it was sent (the
// room it frees), and a client that does as little as this one then runs
// at once, finds nothing and sleeps again, two more switches; a poll wakes
// for the answer only. So a round trip costs its two switches and no more,
// never more than the suite's own trips cost.
class EchoProc {
  public:
    EchoProc() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
            serve(sv[1]);
            _exit(0);
        }
        close(sv[1]);
        fd_ = sv[0];
        add_stand_in(pid_);
    }
    ~EchoProc() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            drop_stand_in(pid_);
            int st;
            waitpid(pid_, &st, 0);
        }
    }
    EchoProc(const EchoProc &) = delete;
    EchoProc &operator=(const EchoProc &) = delete;
    bool ok() const { return fd_ >= 0 && pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool round_trip(Trip t) {
        uint8_t buf[4096] = {};
        uint32_t hdr[2] = {uint32_t(t.in), uint32_t(t.out)};
        memcpy(buf, hdr, sizeof hdr);
        return io(fd_, buf, t.out, true) && io(fd_, buf, t.in, false, true);
    }

  private:
    // n bytes written or read; polled: each read after a poll for them.
    static bool io(int fd, uint8_t *p, size_t n, bool out, bool polled = false) {
        while (n) {
            if (polled) {
                pollfd w{fd, POLLIN, 0};
                if (poll(&w, 1, -1) != 1) return false;
            }
            ssize_t k = out ? write(fd, p, n) : read(fd, p, n);
            if (k <= 0) return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    static void serve(int fd) {
        uint8_t buf[4096];
        for (;;) {
            uint32_t hdr[2] = {0, 0};
            size_t got = 0;
            do {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, -1) != 1) return;
                const ssize_t k = recv(fd, buf + got, sizeof buf - got, MSG_DONTWAIT);
                if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR)) return;
                if (k > 0) got += size_t(k);
                if (got >= 8) memcpy(hdr, buf, 8);
            } while (got < 8 || got < hdr[1]);
            if (hdr[0] > sizeof buf || hdr[1] > sizeof buf || hdr[1] < 8 || got != hdr[1]) return;
            if (!io(fd, buf, hdr[0], true)) return;
        }
    }
    int fd_ = -1;
    pid_t pid_ = -1;
};

// The floor of one block exchange through a device: its two round trips on
// a persistent connection to a bare echo process, mean in nanoseconds.
inline double two_device_trips_ns(EchoProc &e, int count = 5000) {
    return mean_ns(count, [&] { return e.round_trip(kWriteTrip) && e.round_trip(kReadTrip); });
}

// One device round trip through the simulator (TEST UNIT READY of the
// client's device), mean in nanoseconds: what the simulator adds to a bare
// round trip.
inline double sim_device_trip_ns(const char *device, int count = 2000) {
    return mean_ns(count, [&] {
        simdev_req_t r{};
        r.cdb_len = 6;
        r.dir = SIMDEV_DIR_NONE;
        r.timeout_ms = 5000;
        return simdev_io(device, &r) == 0;
    });
}

// A bare UDP echo on loopback in a process of its own: the floor of one
// datagram each way between two processes. for_sim: it stands in for the
// simulator (its UDP door), not for a program of the suite (stand_ins()).
class UdpEcho {
  public:
    explicit UdpEcho(bool for_sim = false) {
        int sfd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        cfd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sfd < 0 || cfd_ < 0) return;
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof to_;
        if (bind(sfd, (sockaddr *)&to_, sizeof to_) != 0 || getsockname(sfd, (sockaddr *)&to_, &l) != 0) {
            close(sfd);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            uint8_t buf[65536];
            for (;;) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                ssize_t k = recvfrom(sfd, buf, sizeof buf, 0, (sockaddr *)&from, &fl);
                if (k <= 1) _exit(0);   // 1 byte: the stop mark
                sendto(sfd, buf, (size_t)k, 0, (sockaddr *)&from, fl);
            }
        }
        close(sfd);
        if (for_sim) add_stand_in(pid_);
    }
    ~UdpEcho() {
        if (pid_ > 0) {
            drop_stand_in(pid_);
            uint8_t stop = 0;
            sendto(cfd_, &stop, 1, 0, (sockaddr *)&to_, sizeof to_);
            waitpid(pid_, nullptr, 0);
        }
        if (cfd_ >= 0) close(cfd_);
    }
    bool ok() const { return pid_ > 0; }
    // One datagram of size bytes (2 .. 65536) there and back.
    bool round_trip(size_t size) const {
        uint8_t buf[65536] = {};
        if (size < 2 || size > sizeof buf) return false;
        if (sendto(cfd_, buf, size, 0, (const sockaddr *)&to_, sizeof to_) < 0) return false;
        pollfd p{cfd_, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return false;
        return recv(cfd_, buf, sizeof buf, 0) == (ssize_t)size;
    }

  private:
    int cfd_ = -1;
    pid_t pid_ = -1;
    sockaddr_in to_{};
};

// A bare local-channel echo in a process of its own: the floor of one
// message each way between a command and its manager, on the channel's kind
// of sockets. Both ends are AF_UNIX datagram sockets bound to names in a
// folder laid out as an instance's run folder (<folder>/KLIVM/run/mgr/lcmep01
// and .../cli/lcmcl01_<pid>), each with SO_PASSCRED, so that every datagram
// carries its sender's credentials. The server reads each request with its
// sender's name and credentials (recvmsg), as the manager does, refuses one
// without them, and answers the name it came from (sendto: a server of many
// clients looks the name up at every answer); the client reads the answer
// with the server's credentials. The client is connected to the server's
// name: a command has one manager, so the exchange forces no lookup at its
// sends. Sized: each request is answered with one of the size named in its
// first four bytes (a request and a reply of another size). With a device
// (the floor of an L_CMD): between the request and its answer the server
// makes the two round trips of a command block to that echo process (made
// before this one, whose descriptor the server inherits), as the manager
// makes them to the array.
class DgramEcho {
  public:
    enum Reply { same, sized };
    explicit DgramEcho(Reply reply = same, EchoProc *device = nullptr) {
        if (!make_folder()) return;
        const int sfd = bound(srv_);
        cfd_ = bound(cli_);
        if (sfd < 0 || cfd_ < 0 || connect(cfd_, (const sockaddr *)&srv_, sizeof srv_) != 0) {
            if (sfd >= 0) close(sfd);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(cfd_);
            serve(sfd, reply, device);
            _exit(0);
        }
        close(sfd);
    }
    ~DgramEcho() {
        if (pid_ > 0) {
            send(cfd_, "", 0, 0);
            waitpid(pid_, nullptr, 0);
        }
        if (cfd_ >= 0) close(cfd_);
        for (const char *p : {srv_.sun_path, cli_.sun_path})
            if (*p) unlink(p);
        for (int k = (int)dirs_.size() - 1; k >= 0; k--) rmdir(dirs_[k].c_str());
    }
    DgramEcho(const DgramEcho &) = delete;
    DgramEcho &operator=(const DgramEcho &) = delete;
    bool ok() const { return pid_ > 0 && cfd_ >= 0; }
    pid_t pid() const { return pid_; }
    // One datagram of size bytes (1 .. 65536) there and back.
    bool round_trip(size_t size) const {
        static uint8_t buf[65536];
        if (size < 1 || size > sizeof buf) return false;
        return send(cfd_, buf, size, 0) == (ssize_t)size && answer(buf, sizeof buf) == (ssize_t)size;
    }
    // Of a sized echo: one datagram of out bytes there, one of back bytes
    // (4 .. 65536) back.
    bool round_trip(size_t out, size_t back) const {
        static uint8_t buf[65536];
        if (out < 4 || out > sizeof buf || back < 4 || back > sizeof buf) return false;
        const uint32_t b = (uint32_t)back;
        memcpy(buf, &b, sizeof b);
        return send(cfd_, buf, out, 0) == (ssize_t)out && answer(buf, sizeof buf) == (ssize_t)back;
    }

  private:
    // A datagram read with its sender's name and credentials: its size, or
    // -1 (also when it came without credentials, or from another user).
    static ssize_t read_with_creds(int fd, uint8_t *buf, size_t size, sockaddr_un *from, socklen_t *fromlen) {
        static const uid_t me = geteuid();
        iovec iov{buf, size};
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(ucred))];
        msghdr mh{};
        mh.msg_name = from;
        mh.msg_namelen = from ? sizeof *from : 0;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = cbuf;
        mh.msg_controllen = sizeof cbuf;
        const ssize_t k = recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
        if (k <= 0) return k;
        if (fromlen) *fromlen = mh.msg_namelen;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred uc;
                memcpy(&uc, CMSG_DATA(c), sizeof uc);
                return uc.uid == me ? k : -1;
            }
        return -1;
    }
    ssize_t answer(uint8_t *buf, size_t size) const { return read_with_creds(cfd_, buf, size, nullptr, nullptr); }
    static void serve(int fd, Reply reply, EchoProc *device) {
        static uint8_t buf[65536];
        for (;;) {
            sockaddr_un from{};
            socklen_t fl = 0;
            const ssize_t k = read_with_creds(fd, buf, sizeof buf, &from, &fl);
            if (k <= 0) _exit(0);   // empty: the stop mark
            size_t back = (size_t)k;
            if (reply == sized) {
                uint32_t b = 0;
                if (k < (ssize_t)sizeof b) _exit(0);
                memcpy(&b, buf, sizeof b);
                back = b;
                if (back < sizeof b || back > sizeof buf) _exit(0);
            }
            if (device && !(device->round_trip(kWriteTrip) && device->round_trip(kReadTrip))) _exit(0);
            if (sendto(fd, buf, back, 0, (const sockaddr *)&from, fl) != (ssize_t)back) _exit(0);
        }
    }
    // The folder and the two names in it.
    bool make_folder() {
        const char *tmp = getenv("TMPDIR");
        std::string top = std::string(tmp && *tmp ? tmp : "/tmp") + "/klivm-echo-XXXXXX";
        if (!mkdtemp(top.data())) return false;
        for (const char *sub : {"", "/KLIVM", "/KLIVM/run", "/KLIVM/run/" CM_MGR_SUBDIR, "/KLIVM/run/" CM_CLI_SUBDIR}) {
            dirs_.push_back(top + sub);
            if (*sub && mkdir(dirs_.back().c_str(), 0755) != 0) return false;
        }
        const std::string srv = top + "/KLIVM/run/" CM_MGR_SUBDIR "/lcmep01";
        const std::string cli = top + "/KLIVM/run/" CM_CLI_SUBDIR "/lcmcl01_" + std::to_string(getpid());
        if (cli.size() >= sizeof cli_.sun_path) return false;
        srv_.sun_family = cli_.sun_family = AF_UNIX;
        memcpy(srv_.sun_path, srv.c_str(), srv.size() + 1);
        memcpy(cli_.sun_path, cli.c_str(), cli.size() + 1);
        return true;
    }
    static int bound(const sockaddr_un &at) {
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        if (fd >= 0 && bind(fd, (const sockaddr *)&at, sizeof at) == 0 &&
            setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) == 0)
            return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    int cfd_ = -1;
    pid_t pid_ = -1;
    sockaddr_un srv_{}, cli_{};
    std::vector<std::string> dirs_;
};

// One device round trip without data (a TEST UNIT READY's frames) to a
// process that only echoes it, mean in nanoseconds.
inline double bare_device_trip_ns(int count = 2000) {
    static EchoProc device;
    return mean_ns(count, [&] { return device.round_trip(Trip{SIMDEV_IOREQ_FIXED, SIMDEV_IORSP_FIXED}); });
}

// The round trips of n L_CMDs measured bare: each one local datagram each
// way and the two device round trips of its command block, to processes
// that only echo. Microseconds, -1 when one failed.
inline double bare_lcmd_us(int n) {
    static EchoProc device;
    static DgramEcho local(DgramEcho::same, &device);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        if (!local.round_trip(LCMD_SIZE)) return -1;
    return ns_since(t0) / 1000.0;
}

// Mean times in nanoseconds of a() and b(), measured in alternating batches so
// that a change of the machine's load falls on both alike. false when a call
// failed.
template <class A, class B>
bool interleaved_ns(A a, B b, double &a_ns, double &b_ns, int rounds = 40, int per = 50) {
    using clk = std::chrono::steady_clock;
    double ta = 0, tb = 0;
    for (int r = 0; r < rounds; r++) {
        auto t0 = clk::now();
        for (int i = 0; i < per; i++)
            if (!a()) return false;
        auto t1 = clk::now();
        for (int i = 0; i < per; i++)
            if (!b()) return false;
        auto t2 = clk::now();
        ta += std::chrono::duration<double, std::nano>(t1 - t0).count();
        tb += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    a_ns = ta / (rounds * per);
    b_ns = tb / (rounds * per);
    return true;
}

// Mean times in nanoseconds of a() and b() as interleaved_ns measures them,
// and the CPU time of the array's side (the simulator pid and its stand-ins,
// CpuSpan) per call during each: what of each call is the simulator's own
// work, or its stand-ins'. The readings of the CPU fall outside the timed
// stretches. false when a call failed.
template <class A, class B>
bool interleaved_cpu_ns(pid_t pid, A a, B b, double &a_ns, double &b_ns, double &a_cpu, double &b_cpu,
                        int rounds = 40, int per = 50) {
    using clk = std::chrono::steady_clock;
    double ta = 0, tb = 0, ca = 0, cb = 0;
    CpuSpan cpu(pid);
    for (int r = 0; r < rounds; r++) {
        cpu.begin();
        auto t0 = clk::now();
        for (int i = 0; i < per; i++)
            if (!a()) return false;
        auto t1 = clk::now();
        ca += cpu.ns();
        cpu.begin();
        auto t2 = clk::now();
        for (int i = 0; i < per; i++)
            if (!b()) return false;
        auto t3 = clk::now();
        cb += cpu.ns();
        ta += std::chrono::duration<double, std::nano>(t1 - t0).count();
        tb += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    a_ns = ta / (rounds * per);
    b_ns = tb / (rounds * per);
    a_cpu = ca / (rounds * per);
    b_cpu = cb / (rounds * per);
    return true;
}

// The values of a benchmark's runs by what they measure, the last five of
// each (the runs that find the iteration count come first), printed with
// Print when the program ends.
using KeptRows = std::vector<std::pair<std::string, Series>>;
template <void (*Print)(const char *, const Series &)>
KeptRows &kept_rows() {
    static KeptRows *k = [] {
        auto *v = new KeptRows;
        atexit([] {
            for (auto &[what, s] : kept_rows<Print>()) Print(what.c_str(), s);
        });
        return v;
    }();
    return *k;
}
inline void keep_row(KeptRows &k, const std::string &what, double x) {
    auto it = std::find_if(k.begin(), k.end(), [&](auto &e) { return e.first == what; });
    if (it == k.end()) it = k.insert(k.end(), {what, {}});
    it->second.add(x);
    if (it->second.v.size() > 5) it->second.v.erase(it->second.v.begin());
}
inline void print_us_line(const char *what, const Series &s) { print_line(what, s, "us"); }

// The ratio of one run kept for the line of five runs.
inline void keep_ratio(const std::string &what, double ratio) { keep_row(kept_rows<print_ratio>(), what, ratio); }

// The product's share of one run (ProductShare's figures) kept for the
// lines printed at the end: the simulator's CPU per call and the ratio line
// "product: <measure>"; floor_sim the CPU of the array's side over the floor
// (its stand-ins'). Nanoseconds.
inline void keep_product(const std::string &measure, double call, double call_sim, double floor,
                         double floor_sim = 0) {
    if (floor - floor_sim <= 0) return;
    keep_row(kept_rows<print_us_line>(), "simulator CPU per call, " + measure.substr(0, measure.find(" / ")),
             call_sim / 1000);
    keep_ratio("product: " + measure, (call - call_sim) / (floor - floor_sim));
}

// The ratio of one run: the benchmark's "ratio" counter, and kept for the
// line of five runs.
inline void keep_ratio(benchmark::State &state, const std::string &what, double ratio) {
    state.counters["ratio"] = ratio;
    keep_ratio(what, ratio);
}

// Five runs of a benchmark with their min, median and max.
template <class B>
B *five_runs(B *b) {
    return b->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

}  // namespace bench
