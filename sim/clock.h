// The simulated clock: real time by default; a test can stop it and move it
// on by hand ("clock manual", "advance <ms>") so that whatever the arrays do
// over time (copy progress, timers) can be driven without sleeping.
#pragma once
#include <cstdint>
#include <string>

struct tclk_page_t;

namespace sim {

class Clock {
  public:
    // Milliseconds since the epoch as the arrays see them.
    int64_t now_ms() const;
    bool manual() const { return manual_; }
    // Stops the clock at its current time (manual) or lets it run on from
    // there (real); time never goes back.
    void set_manual(bool on);
    // Moves a manual clock on; false for a running one or a negative step.
    bool advance(int64_t ms);
    // Shows the clock to the programs of a test build (lib/platform/clock.h):
    // the page in this file follows every change from now on. False, with
    // why in 'err', when the file cannot be made.
    bool publish_to(const std::string &path, std::string &err);

  private:
    static int64_t wall_ms();
    void publish();
    int page_fd_ = -1;
    tclk_page_t *page_ = nullptr;
    bool manual_ = false;
    int64_t frozen_ = 0;   // manual: the time shown
    int64_t offset_ = 0;   // real: added to the wall clock
};

}  // namespace sim
