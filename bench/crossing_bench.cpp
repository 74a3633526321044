// One request crossing from a receiver thread to the main loop and back, as
// the manager's endpoints hand their requests over (platform/evhandoff.h),
// against the bare echo of the same datagram to a process of its own:
//
// - the crossing: a server process whose receiver thread reads each
//   datagram (an L_CMD's size, on a local datagram socket), hands it to the
//   main thread and waits for it to be served; the main thread waits as the
//   manager's main loop does (two endpoints, its next timer as the
//   time-out), sends the datagram back and lets the receiver go on;
// - the floor: a process that reads the datagram and sends it back itself.
//
// And the same with one device round trip in the serving (the main loop's
// handler writes a command block to a third process that only echoes it, as
// an L_CMD's exchange does), against the bare echo followed by that device
// round trip: a handler that waits lets the receiver run meanwhile.
//
// Both in alternating batches, in the same run; five runs. What a crossing
// adds is the crossing's round trip less the bare one; the ratio lines are
// that against the bare echo.
//
//   crossing_bench [batch]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "manager/reqframe.h"
#include "platform/evhandoff.h"
#include "spawnutil.h"

namespace {

constexpr size_t kSize = LCMD_SIZE;
constexpr int kTimerMs = 1000;   // the main loop's wait: its next timer
constexpr int kSliceMs = 60000;  // the receiver's slice, as the endpoints'

constexpr size_t kBlock = 512 + 64;   // a command block and its frame

// One round trip of a command block on a stream: written whole, read back
// whole.
bool device_round_trip(int fd) {
    static uint8_t blk[kBlock];
    for (int dir = 0; dir < 2; dir++) {
        size_t n = 0;
        while (n < kBlock) {
            ssize_t k = dir == 0 ? write(fd, blk + n, kBlock - n) : read(fd, blk + n, kBlock - n);
            if (k <= 0) return false;
            n += (size_t)k;
        }
    }
    return true;
}

// A process that only echoes command blocks on a stream: the device.
class Device {
  public:
    Device() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
            uint8_t blk[kBlock];
            for (;;) {
                size_t n = 0;
                while (n < kBlock) {
                    ssize_t k = read(sv[1], blk + n, kBlock - n);
                    if (k <= 0) _exit(0);
                    n += (size_t)k;
                }
                if (write(sv[1], blk, kBlock) != (ssize_t)kBlock) _exit(0);
            }
        }
        close(sv[1]);
        fd_ = sv[0];
    }
    ~Device() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

// A server on one end of a datagram socket pair, in a process of its own.
class Server {
  public:
    // device: a stream to a device echo that each serving makes one round
    // trip to (-1: none).
    Server(bool crossing, int device) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
            g_device = device;
            _exit(crossing ? serve_crossing(sv[1]) : serve_bare(sv[1]));
        }
        close(sv[1]);
        fd_ = sv[0];
    }
    ~Server() {
        if (pid_ > 0) {
            send(fd_, "", 0, 0);   // empty: the end
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return pid_ > 0 && fd_ >= 0; }
    bool round_trip() const {
        static uint8_t buf[kSize];
        return send(fd_, buf, kSize, 0) == (ssize_t)kSize && recv(fd_, buf, sizeof buf, 0) == (ssize_t)kSize;
    }

  private:
    static inline int g_device = -1;
    // The serving's device round trip, when it has one.
    static bool device_trip() { return g_device < 0 || device_round_trip(g_device); }
    static int serve_bare(int fd) {
        static uint8_t buf[kSize];
        for (;;) {
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0 || !device_trip() || send(fd, buf, (size_t)k, 0) != k) return 0;
        }
    }
    static bool live(void *stop) { return !static_cast<std::atomic<bool> *>(stop)->load(); }
    static int serve_crossing(int fd) {
        static uint8_t buf[kSize];
        static ssize_t len = 0;
        static evh_end_t local, peer;
        static std::atomic<bool> stop{false};
        if (evh_open(&local) != 0 || evh_open(&peer) != 0) return 1;
        std::thread receiver([fd] {
            while (!stop.load()) {
                len = recv(fd, buf, sizeof buf, 0);
                if (evh_handoff(&local, kSliceMs, live, &stop, "") != 0) return;
            }
        });
        evh_end_t *ends[2] = {&local, &peer};
        while (!stop.load()) {
            if (evh_main_wait(ends, 2, kTimerMs) != 1) continue;
            if (len <= 0 || !device_trip() || send(fd, buf, (size_t)len, 0) != len) stop = true;
            evh_done(&local);
        }
        receiver.join();
        return 0;
    }
    int fd_ = -1;
    pid_t pid_ = -1;
};

// Mean microseconds of one round trip of a and of b, in alternating batches.
bool interleaved_us(const Server &a, const Server &b, int batch, double &a_us, double &b_us) {
    double ta = 0, tb = 0;
    constexpr int kRounds = 40;
    for (int r = 0; r < kRounds; r++) {
        auto t0 = bench::clk::now();
        for (int i = 0; i < batch; i++)
            if (!a.round_trip()) return false;
        auto t1 = bench::clk::now();
        for (int i = 0; i < batch; i++)
            if (!b.round_trip()) return false;
        auto t2 = bench::clk::now();
        ta += std::chrono::duration<double, std::micro>(t1 - t0).count();
        tb += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    a_us = ta / (kRounds * batch);
    b_us = tb / (kRounds * batch);
    return true;
}

// Five runs of the crossing against the bare echo: prints the times and
// the ratio line under measure. False when a round trip failed.
bool five_runs(const Server &crossing, const Server &bare, int batch, const char *measure) {
    bench::Series t_cross, t_bare, added, ratio;
    for (int run = 0; run < 5; run++) {
        double c = 0, b = 0;
        if (!interleaved_us(crossing, bare, batch, c, b)) return false;
        t_cross.add(c);
        t_bare.add(b);
        added.add(c - b);
        ratio.add((c - b) / b);
    }
    bench::print_line("through the crossing", t_cross, "us");
    bench::print_line("bare (floor)", t_bare, "us");
    bench::print_line("added by the crossing", added, "us");
    bench::print_ratio(measure, ratio);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const int batch = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 250;
    printf("5 runs of 40 batches of %d round trips of %zu bytes each way\n", batch, kSize);
    {
        Server crossing(true, -1), bare(false, -1);
        if (!crossing.ok() || !bare.ok() || !crossing.round_trip() || !bare.round_trip()) {
            fprintf(stderr, "crossing_bench: a server did not start or answer\n");
            return 1;
        }
        printf("an echo:\n");
        if (!five_runs(crossing, bare, batch, "one crossing adds / a bare echo")) {
            fprintf(stderr, "crossing_bench: a round trip failed\n");
            return 1;
        }
    }
    Device dev_c, dev_b;
    Server crossing(true, dev_c.fd()), bare(false, dev_b.fd());
    if (dev_c.fd() < 0 || dev_b.fd() < 0 || !crossing.ok() || !bare.ok() || !crossing.round_trip() ||
        !bare.round_trip()) {
        fprintf(stderr, "crossing_bench: a server with a device did not start or answer\n");
        return 1;
    }
    printf("an echo after a device round trip of %zu bytes each way:\n", kBlock);
    if (!five_runs(crossing, bare, batch, "one crossing adds / an echo after a device trip")) {
        fprintf(stderr, "crossing_bench: a round trip failed\n");
        return 1;
    }
    return 0;
}
