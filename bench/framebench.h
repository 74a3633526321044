// The request benchmarks' measure: a request function against the round
// trips of its frames sent bare (each frame one local datagram each way, and
// the peer datagram and the command blocks the manager needed for it, to
// separate processes that only echo), and, beside it, against the same
// frames sent through the same manager (the request function's own share).
#pragma once
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "manager/peermsg.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"
#include "spawnutil.h"

namespace bench {

// The simulator whose block counter a recording reads (the site's).
inline e2e::Sim *&frame_sim() {
    static e2e::Sim *s = nullptr;
    return s;
}

// One frame as its floor sends it bare: a local datagram of its size to the
// manager and one of its reply's size back; behind an R_CMD one peer
// datagram each way; and the command blocks the simulator took for it, two
// device round trips each.
struct BareFrame {
    size_t out = 0, back = 0;
    bool remote = false;
    long blocks = 0;
};

// The frames of one call, recorded on their way to the manager: their bytes
// (to send them again through the manager) and their bare form. The blocks
// the simulator took before a frame's reply (also for a request that did not
// go through the frame hook) count for that frame; those after the last
// frame's reply for the last.
struct FrameRecord {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<int> types;
    std::vector<BareFrame> bare;
    uint64_t seen = 0;
};
inline FrameRecord &frame_record() {
    static FrameRecord r;
    return r;
}
inline int record_bare_frame(void *blk, int type, int size) {
    FrameRecord &k = frame_record();
    k.bytes.emplace_back((uint8_t *)blk, (uint8_t *)blk + size);
    k.types.push_back(type);
    const int rc = cm_sndrcv(blk, 0, type, size, blk);
    cm_msghdr_t h;
    memcpy(&h, blk, sizeof h);
    BareFrame f;
    f.out = (size_t)size;
    f.back = h.length >= 0 && h.length <= CM_MSG_MAX - CM_HDR_SIZE ? (size_t)(CM_HDR_SIZE + h.length) : (size_t)size;
    f.remote = type == R_CMD;
    const uint64_t now = frame_sim()->counter("blocks");
    f.blocks = (long)(now - k.seen);
    k.seen = now;
    k.bare.push_back(f);
    return rc;
}
// Starts a recording (frame_sim() set); false without a simulator.
inline bool record_begin() {
    if (!frame_sim()) return false;
    frame_record() = FrameRecord{};
    frame_record().seen = frame_sim()->counter("blocks");
    frame_set_sndrcv(record_bare_frame);
    return true;
}
// Ends it: the blocks after the last reply go to the last frame.
inline FrameRecord record_end() {
    frame_set_sndrcv(nullptr);
    FrameRecord k = std::move(frame_record());
    frame_record() = FrameRecord{};
    if (!k.bare.empty()) k.bare.back().blocks += (long)(frame_sim()->counter("blocks") - k.seen);
    return k;
}

// Frames sent bare, frame after frame, each to processes that only echo: its
// local datagram each way, behind an R_CMD the peer datagram (rpprc_cmd_t)
// each way on loopback UDP, then the two device round trips of each of its
// blocks. Nothing goes through a manager or the library.
class BareFrames {
  public:
    bool ok() const { return local_.ok() && peer_.ok() && device_.ok(); }
    // Frames from .. from + count of the list (all of them by default); ns,
    // -1 after a failed round trip.
    double run_ns(const std::vector<BareFrame> &frames, size_t from = 0, size_t count = (size_t)-1) {
        const size_t end = std::min(frames.size(), count == (size_t)-1 ? frames.size() : from + count);
        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = from; i < end; i++) {
            const BareFrame &f = frames[i];
            if (!local_.round_trip(f.out, f.back)) return -1;
            if (f.remote && !peer_.round_trip(sizeof(rpprc_cmd_t))) return -1;
            for (long k = 0; k < f.blocks; k++)
                if (!device_.round_trip(kWriteTrip) || !device_.round_trip(kReadTrip)) return -1;
        }
        return ns_since(t0);
    }
    // The blocks of the frames.
    static long blocks(const std::vector<BareFrame> &frames) {
        long n = 0;
        for (const BareFrame &f : frames) n += f.blocks;
        return n;
    }

  private:
    DgramEcho local_{DgramEcho::sized};
    UdpEcho peer_;
    EchoProc device_;
};
inline BareFrames &bare_frames() {
    static BareFrames b;
    return b;
}

// Recorded frames sent again through the same channel to the manager (fresh
// copies made before the clock starts): ns, -1 after a failed exchange.
inline double frames_through_manager_ns(const FrameRecord &k, size_t from = 0, size_t count = (size_t)-1) {
    const size_t end = std::min(k.bytes.size(), count == (size_t)-1 ? k.bytes.size() : from + count);
    std::vector<std::vector<uint8_t>> work(k.bytes.begin() + (long)from, k.bytes.begin() + (long)end);
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < work.size(); i++)
        if (cm_sndrcv(work[i].data(), 0, k.types[from + i], (int)work[i].size(), work[i].data()) < 0) return -1;
    return ns_since(t0);
}

// A request function measured against its frames' round trips bare and
// against the same frames through the manager. call() times one call: ns,
// or -1 when it did not give what it should. The frames are recorded in one
// untimed call; each run then adds the median of 'rounds' timed calls, of as
// many bare sends of their round trips and of as many sends of the frames
// through the manager (us), and the ratios; the simulator's CPU time per
// call over the run's calls (us; what of the call the simulator's own work
// is), and the product's share: the call less that, against the floor less
// the CPU of its device echo over it.
struct FramedSeries {
    FrameRecord frames;
    Series wall, floor, ratio, mgr, mgr_ratio, sim_cpu, product;
};

template <class Call>
bool record_frames(const char *name, Call call, FramedSeries &s) {
    if (!record_begin()) {
        fprintf(stderr, "%s: no simulator to count the blocks\n", name);
        return false;
    }
    double once = call();
    s.frames = record_end();
    if (once < 0 || s.frames.bare.empty() || !bare_frames().ok()) {
        fprintf(stderr, "%s failed on the simulator\n", name);
        return false;
    }
    return true;
}

template <class Call>
bool measure_framed(const char *name, int run, int rounds, Call call, FramedSeries &s) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> t, f, m;
    double sim_us = 0, echo_us = 0;
    CpuSpan array(frame_sim()->pid());
    for (int k = 0; k < rounds; k++) {
        array.begin();
        double ts = call();
        sim_us += array.ns() / 1e3;
        array.begin();
        double fs = ts >= 0 ? bare_frames().run_ns(s.frames.bare) : -1;
        echo_us += array.ns() / 1e3;
        double ms = fs >= 0 ? frames_through_manager_ns(s.frames) : -1;
        if (ms < 0) {
            fprintf(stderr, "run %d: %s failed\n", run, name);
            return false;
        }
        t.push_back(ts);
        f.push_back(fs);
        m.push_back(ms);
    }
    s.wall.add(median(t) / 1000.0);
    s.floor.add(median(f) / 1000.0);
    s.ratio.add(median(t) / median(f));
    s.mgr.add(median(m) / 1000.0);
    s.mgr_ratio.add(median(t) / median(m));
    s.sim_cpu.add(sim_us / rounds);
    s.product.add((median(t) / 1000.0 - sim_us / rounds) / (median(f) / 1000.0 - echo_us / rounds));
    return true;
}

// What a measure's frames hold, and its lines: the call, its floor, the
// frames through the manager and the two ratio lines (name / ...).
inline void print_framed(const std::string &name, const FramedSeries &s) {
    printf("%s (%zu exchanges a call, %ld command blocks)\n", name.c_str(), s.frames.bare.size(),
           BareFrames::blocks(s.frames.bare));
    print_line("one call", s.wall, "us");
    print_line("floor: its round trips bare", s.floor, "us");
    print_line("ratio", s.ratio, "");
    print_line("frames through the manager", s.mgr, "us");
    print_line("ratio to them", s.mgr_ratio, "");
    print_line("simulator CPU per call", s.sim_cpu, "us");
    print_ratio((name + " / its round trips bare").c_str(), s.ratio);
    print_ratio(("product: " + name + " / its round trips bare").c_str(), s.product);
    print_ratio((name + " / its frames through the manager").c_str(), s.mgr_ratio);
}

// A handler of arrcfg measured against its own frames: its name, the
// handler and the request record it runs on. A call succeeds when the
// handler returns 0.
struct HandlerStep {
    const char *name;
    int (*f)(const char *, ppcfgreq_t *);
    ppcfgreq_t *r;
    FramedSeries m;
};

// Records each step's frames, then measures five runs of 'rounds' calls of
// each step against its frames; false after a failed call.
inline bool measure_handler_steps(const char *prog, HandlerStep *steps, size_t n, int rounds) {
    auto call = [prog](HandlerStep &s) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = s.f(prog, s.r);
        double ns = ns_since(t0);
        return rc == 0 ? ns : -1.0;
    };
    for (size_t k = 0; k < n; k++)
        if (!record_frames(steps[k].name, [&] { return call(steps[k]); }, steps[k].m)) return false;
    for (int run = 0; run < 5; run++)
        for (size_t k = 0; k < n; k++)
            if (!measure_framed(steps[k].name, run, rounds, [&] { return call(steps[k]); }, steps[k].m)) return false;
    return true;
}

// Each step's times, its floor's and its ratio lines.
inline void print_handler_steps(const HandlerStep *steps, size_t n, int rounds) {
    printf("5 runs, each the median of %d calls; floor: the frames' round trips sent bare to processes that only "
           "echo\n", rounds);
    for (size_t k = 0; k < n; k++) print_framed(steps[k].name, steps[k].m);
}

}  // namespace bench
