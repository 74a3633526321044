// The simulated clock.
#include "clock.h"

#include <time.h>

namespace sim {

int64_t Clock::wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t Clock::now_ms() const { return manual_ ? frozen_ : wall_ms() + offset_; }

void Clock::set_manual(bool on) {
    if (on == manual_) return;
    if (on) {
        frozen_ = now_ms();
    } else {
        int64_t w = wall_ms();
        offset_ = frozen_ > w ? frozen_ - w : 0;
    }
    manual_ = on;
}

bool Clock::advance(int64_t ms) {
    if (!manual_ || ms < 0) return false;
    frozen_ += ms;
    return true;
}

}  // namespace sim
