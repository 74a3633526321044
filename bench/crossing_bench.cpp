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
// Both in alternating batches, in the same run; five runs. What a crossing
// adds is the crossing's round trip less the bare one; the ratio line is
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

// A server on one end of a datagram socket pair, in a process of its own.
class Server {
  public:
    explicit Server(bool crossing) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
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
    static int serve_bare(int fd) {
        static uint8_t buf[kSize];
        for (;;) {
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0 || send(fd, buf, (size_t)k, 0) != k) return 0;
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
            if (len <= 0 || send(fd, buf, (size_t)len, 0) != len) stop = true;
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

}  // namespace

int main(int argc, char **argv) {
    const int batch = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 250;
    Server crossing(true), bare(false);
    if (!crossing.ok() || !bare.ok() || !crossing.round_trip() || !bare.round_trip()) {
        fprintf(stderr, "crossing_bench: a server did not start or answer\n");
        return 1;
    }
    bench::Series t_cross, t_bare, added, ratio;
    for (int run = 0; run < 5; run++) {
        double c = 0, b = 0;
        if (!interleaved_us(crossing, bare, batch, c, b)) {
            fprintf(stderr, "crossing_bench: a round trip failed\n");
            return 1;
        }
        t_cross.add(c);
        t_bare.add(b);
        added.add(c - b);
        ratio.add((c - b) / b);
    }
    printf("5 runs of 40 batches of %d round trips of %zu bytes each way\n", batch, kSize);
    bench::print_line("through the crossing", t_cross, "us");
    bench::print_line("bare echo (floor)", t_bare, "us");
    bench::print_line("added by the crossing", added, "us");
    bench::print_ratio("one crossing adds / a bare echo", ratio);
    return 0;
}
