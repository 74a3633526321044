// The request benchmarks' measure: a request function against its own
// frames sent bare through the same manager.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchutil.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"
#include "spawnutil.h"

namespace bench {

// A request function measured against its own frames sent bare. call()
// times one call: ns, or -1 when it did not give what it should. The frames
// are recorded in one untimed call; each run then adds the median of
// 'rounds' timed calls and of as many bare sends of the frames (us), and
// their ratio.
struct FramedSeries {
    std::vector<std::vector<uint8_t>> frames;
    Series wall, floor, ratio;
};

template <class Call>
bool record_frames(const char *name, Call call, FramedSeries &s) {
    frame_set_sndrcv(record_frame);
    double once = call();
    frame_set_sndrcv(nullptr);
    s.frames.swap(kept_frames());
    kept_frames().clear();
    if (once < 0 || s.frames.empty()) {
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
    std::vector<double> t, f;
    for (int k = 0; k < rounds; k++) {
        double ts = call();
        double fs = ts >= 0 ? bare_frames_ns(s.frames) : -1;
        if (fs < 0) {
            fprintf(stderr, "run %d: %s failed\n", run, name);
            return false;
        }
        t.push_back(ts);
        f.push_back(fs);
    }
    s.wall.add(median(t) / 1000.0);
    s.floor.add(median(f) / 1000.0);
    s.ratio.add(median(t) / median(f));
    return true;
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

// Each step's times, its floor's and its ratio: line.
inline void print_handler_steps(const HandlerStep *steps, size_t n, int rounds) {
    printf("5 runs, each the median of %d calls; floor: the same frames sent bare through the same manager\n", rounds);
    for (size_t k = 0; k < n; k++) {
        const HandlerStep &s = steps[k];
        printf("%s (%zu exchanges a call)\n", s.name, s.m.frames.size());
        print_line("one call", s.m.wall, "us");
        print_line("floor", s.m.floor, "us");
        print_ratio(s.name, s.m.ratio);
    }
}

}  // namespace bench
