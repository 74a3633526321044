// The request benchmarks' measure: a request function against its own
// frames sent bare through the same manager.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchutil.h"
#include "requests/cfgframe.h"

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

}  // namespace bench
