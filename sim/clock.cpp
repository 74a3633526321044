// The simulated clock.
#include "clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/testclock.h"
#include "simfile.h"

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
    publish();
}

bool Clock::advance(int64_t ms) {
    if (!manual_ || ms < 0) return false;
    frozen_ += ms;
    publish();
    return true;
}

bool Clock::publish_to(const std::string &path, std::string &err) {
    const int fd = sfile::open_rw(path, 0644, err);
    if (fd < 0) return false;
    void *m = MAP_FAILED;
    if (ftruncate(fd, sizeof(tclk_page_t)) == 0)
        m = mmap(nullptr, sizeof(tclk_page_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        err = "cannot size or map " + path + ": " + strerror(errno);
        close(fd);
        return false;
    }
    page_fd_ = fd;
    page_ = static_cast<tclk_page_t *>(m);
    publish();
    return true;
}

// The page changes first; the write of its wake word then wakes the
// programs that wait on it.
void Clock::publish() {
    if (!page_) return;
    tclk_write(page_, manual_, frozen_, offset_);
    uint32_t wake = __atomic_load_n(&page_->wake, __ATOMIC_RELAXED) + 1;
    // A failed write only delays the readers until they next look.
    (void)!pwrite(page_fd_, &wake, sizeof wake, offsetof(tclk_page_t, wake));
}

}  // namespace sim
