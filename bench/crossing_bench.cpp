// One request served by a server whose receiver thread reads it and whose
// main loop serves it, as the manager's endpoints do (platform/evhandoff.h),
// against the bare echo of the same datagram to a process of its own:
//
// - to an idle loop: the receiver reads each datagram (an L_CMD's size, on a
//   local datagram socket) and, the main loop asleep in its wait (two
//   endpoints, its next timer as the time-out), runs the loop's turn itself:
//   sends the datagram back;
// - the crossing: the same with no turn, so that the receiver hands each
//   datagram to the main thread and waits for it to be served, as it does
//   when the loop is busy;
// - the floor: a process that reads the datagram and sends it back itself.
//
// And the same with one device round trip in the serving (the handler writes
// a command block to a third process that only echoes it, as an L_CMD's
// exchange does), against the bare echo followed by that device round trip.
//
// Both servers and the floor in alternating batches, in the same run (one
// floor, measured between the batches of either server); five runs. What a
// server adds is its round trip less the bare one; the ratio lines are that
// against the bare echo. Then, per round trip, the context switches
// of each server's threads and of this thread (the kernel's counts), and the
// system calls of each server (counted by a tracer in a run of their own).
//
//   crossing_bench [batch]
#include <poll.h>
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
#include "taskcount.h"

namespace {

constexpr size_t kSize = LCMD_SIZE;
constexpr int kTimerMs = 1000;   // the main loop's wait: its next timer
constexpr int kSliceMs = 60000;  // the receiver's slice, as the endpoints'

constexpr size_t kBlock = 512 + 64;   // a command block and its frame

// A wait for bytes to read: the device and the one waiting for its answer
// wait as the simulator and its client do (a read blocked on the stream is
// woken also when the other end takes in what this one sent).
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, -1) == 1;
}

// One round trip of a command block on a stream: written whole, read back
// whole.
bool device_round_trip(int fd) {
    static uint8_t blk[kBlock];
    for (int dir = 0; dir < 2; dir++) {
        size_t n = 0;
        while (n < kBlock) {
            if (dir == 1 && !readable(fd)) return false;
            ssize_t k = dir == 0 ? write(fd, blk + n, kBlock - n) : read(fd, blk + n, kBlock - n);
            if (k <= 0) return false;
            n += (size_t)k;
        }
    }
    return true;
}

// A process that only echoes command blocks on a stream: the device. It
// waits as the simulator does, a poll and then a read of what came.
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
                    if (!readable(sv[1])) _exit(0);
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

// How a server serves: itself (the floor), through the loop with the
// receiver's turn, or through the loop by the hand-off alone.
enum class Serving { bare, turn, handoff };

// A server on one end of a datagram socket pair, in a process of its own.
class Server {
  public:
    // device: a stream to a device echo that each serving makes one round
    // trip to (-1: none).
    Server(Serving how, int device) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
            g_device = device;
            _exit(how == Serving::bare ? serve_bare(sv[1]) : serve_loop(sv[1], how == Serving::turn));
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
    pid_t pid() const { return pid_; }
    bool round_trip() const {
        static uint8_t buf[kSize];
        return send(fd_, buf, kSize, 0) == (ssize_t)kSize && recv(fd_, buf, sizeof buf, 0) == (ssize_t)kSize;
    }

  private:
    static inline int g_device = -1;
    static inline int g_fd = -1;
    static inline uint8_t g_buf[kSize];
    static inline ssize_t g_len = 0;
    static inline evh_end_t g_local, g_peer;
    static inline std::atomic<bool> g_stop{false};
    // The serving's device round trip, when it has one.
    static bool device_trip() { return g_device < 0 || device_round_trip(g_device); }
    static int serve_bare(int fd) {
        static uint8_t buf[kSize];
        for (;;) {
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0 || !device_trip() || send(fd, buf, (size_t)k, 0) != k) return 0;
        }
    }
    static bool live(void *) { return !g_stop.load(); }
    // The handler: the request in hand answered, the receiver let go on.
    static void serve_one() {
        if (g_len <= 0 || !device_trip() || send(g_fd, g_buf, (size_t)g_len, 0) != g_len) g_stop = true;
        evh_done(&g_local);
    }
    static int turn() {
        serve_one();
        return kTimerMs;
    }
    static int serve_loop(int fd, bool with_turn) {
        g_fd = fd;
        if (evh_open(&g_local) != 0 || evh_open(&g_peer) != 0) return 1;
        if (with_turn) evh_set_turn(&g_local, turn);
        std::thread receiver([fd] {
            while (!g_stop.load()) {
                g_len = recv(fd, g_buf, sizeof g_buf, 0);
                if (g_len <= 0) g_stop = true;
                if (evh_handoff(&g_local, kSliceMs, live, nullptr, "") != 0) return;
            }
            evh_wake();
        });
        evh_end_t *ends[2] = {&g_local, &g_peer};
        while (!g_stop.load())
            if (evh_main_wait(ends, 2, kTimerMs) == 1) serve_one();
        receiver.join();
        return 0;
    }
    int fd_ = -1;
    pid_t pid_ = -1;
};

// Mean microseconds of one round trip of each server (the loop's two) and of
// the bare one, in alternating batches: each round a batch of the first, one
// of the bare, one of the second and one of the bare again, so that the one
// floor is measured beside both alike (a batch's time depends on what ran
// just before it); after_turn_us and after_handoff_us: the floor's batches
// after each server's apart.
bool interleaved_us(const Server &turn, const Server &handoff, const Server &bare, int batch, double &turn_us,
                    double &handoff_us, double &bare_us, double &after_turn_us, double &after_handoff_us) {
    double t[4] = {0, 0, 0, 0};
    constexpr int kRounds = 40;
    const Server *order[4] = {&turn, &bare, &handoff, &bare};
    for (int r = 0; r < kRounds; r++)
        for (int k = 0; k < 4; k++) {
            auto t0 = bench::clk::now();
            for (int i = 0; i < batch; i++)
                if (!order[k]->round_trip()) return false;
            t[k] += std::chrono::duration<double, std::micro>(bench::clk::now() - t0).count();
        }
    turn_us = t[0] / (kRounds * batch);
    handoff_us = t[2] / (kRounds * batch);
    after_turn_us = t[1] / (kRounds * batch);
    after_handoff_us = t[3] / (kRounds * batch);
    bare_us = (after_turn_us + after_handoff_us) / 2;
    return true;
}

// Five runs of the two servers against the one bare echo: prints the times
// and the ratio lines (what each server adds over the floor, against it).
// False when a round trip failed.
bool five_runs(const Server &turn, const Server &handoff, const Server &bare, int batch, const std::string &floor) {
    bench::Series t_turn, t_hand, t_bare, t_bare_turn, t_bare_hand, a_turn, a_hand, r_turn, r_hand;
    for (int run = 0; run < 5; run++) {
        double c = 0, h = 0, b = 0, bt = 0, bh = 0;
        if (!interleaved_us(turn, handoff, bare, batch, c, h, b, bt, bh)) return false;
        t_turn.add(c);
        t_hand.add(h);
        t_bare.add(b);
        t_bare_turn.add(bt);
        t_bare_hand.add(bh);
        a_turn.add(c - b);
        a_hand.add(h - b);
        r_turn.add((c - b) / b);
        r_hand.add((h - b) / b);
    }
    bench::print_line("bare (floor)", t_bare, "us");
    bench::print_line("  its batches after the idle loop's", t_bare_turn, "us");
    bench::print_line("  its batches after the hand-off's", t_bare_hand, "us");
    printf("to an idle loop (the receiver's turn):\n");
    bench::print_line("through the loop", t_turn, "us");
    bench::print_line("added by the loop", a_turn, "us");
    printf("by the hand-off to the main thread:\n");
    bench::print_line("through the loop", t_hand, "us");
    bench::print_line("added by the loop", a_hand, "us");
    bench::print_ratio(("a request to an idle loop adds / " + floor).c_str(), r_turn);
    bench::print_ratio(("one crossing adds / " + floor).c_str(), r_hand);
    return true;
}

// The context switches and system calls of a server's round trip: count
// lines under what.
void counts(const Server &s, const std::string &what) {
    constexpr int n = 2000;
    double server = 0, client = 0;
    if (bench::switches_per_call({s.pid()}, n, [&] { return s.round_trip(); }, server, client)) {
        bench::print_count((what + ": context switches, server").c_str(), server, "per round trip");
        bench::print_count((what + ": context switches, with the client's").c_str(), server + client,
                           "per round trip");
    }
    double calls = 0;
    std::string why;
    if (bench::syscalls_per_call(s.pid(), 500, [&] { return s.round_trip(); }, calls, nullptr, &why))
        bench::print_count((what + ": system calls, server").c_str(), calls, "per round trip");
    else
        printf("  %s: system calls not counted: %s\n", what.c_str(), why.c_str());
}

// The two servers through the loop and the bare one, on devices of their
// own each (or none): their ratio lines and counts. False when one failed.
bool measure(int batch, bool with_device, const char *floor_name) {
    Device d_turn, d_hand, d_bare;
    auto dev = [&](Device &d) { return with_device ? d.fd() : -1; };
    Server turn(Serving::turn, dev(d_turn)), handoff(Serving::handoff, dev(d_hand)), bare(Serving::bare, dev(d_bare));
    for (const Server *s : {&turn, &handoff, &bare})
        if (!s->ok() || !s->round_trip()) {
            fprintf(stderr, "crossing_bench: a server did not start or answer\n");
            return false;
        }
    const std::string f = floor_name;
    if (!five_runs(turn, handoff, bare, batch, f)) return false;
    counts(bare, f + ", bare");
    counts(turn, f + ", idle loop");
    counts(handoff, f + ", hand-off");
    return true;
}

}  // namespace

int bench_main(int argc, char **argv) {
    const int batch = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 250;
    printf("5 runs of 40 batches of %d round trips of %zu bytes each way\n", batch, kSize);
    printf("an echo:\n");
    if (!measure(batch, false, "a bare echo")) return 1;
    printf("an echo after a device round trip of %zu bytes each way:\n", kBlock);
    if (!measure(batch, true, "an echo after a device trip")) return 1;
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
