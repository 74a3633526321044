// The service status of svclaunch.
#include "svcstate.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace {

// Keeps the service state, its exit codes and the interval behind one mutex, and reports the state
// to the service manager as a datagram. The state setters ring a bell after releasing the lock,
// which wakes sv_wait_interval to look at the state again. Setting a state sends nothing by
// itself: sv_report_status copies the status under the lock and sends it with the lock released.
std::mutex g_mtx;
sv_status_t g_status;
// Rung at every change of the state: the interval's wait ends at a stop.
// The wait runs on the process's clock, so that a test can drive it.
clk_bell_t g_changed;
std::once_flag g_changed_open;
clk_bell_t *changed()
{
    std::call_once(g_changed_open, [] { (void)clk_bell_open(&g_changed); });
    return &g_changed;
}
int32_t g_interval = 0;
// Guarded by g_mtx and never reset, so READY=1 goes into one message per process, even if sending
// it fails.
bool g_ready_sent = false;

int notify(const std::string &msg)
{
    const char *path = getenv("NOTIFY_SOCKET");
    if (!path || !*path) return 0;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    size_t n = strlen(path);
    if ((path[0] != '/' && path[0] != '@') || n >= sizeof sa.sun_path) return EINVAL;
    memcpy(sa.sun_path, path, n);
    if (path[0] == '@') sa.sun_path[0] = '\0';  // abstract name
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // The length stops at the last byte of the name, because in an abstract name trailing zeros
    // would count and give a different address.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
    int rc = 0;
    if (sendto(fd, msg.data(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sa), len) < 0) rc = errno;
    close(fd);
    return rc;
}

}  // namespace

const char *sv_state_name(int32_t state)
{
    switch (state) {
    case SV_STOPPED: return "stopped";
    case SV_START_PENDING: return "start pending";
    case SV_RUNNING: return "running";
    case SV_PAUSED: return "paused";
    default: return "unknown";
    }
}

sv_status_t sv_get_status()
{
    std::lock_guard<std::mutex> lk(g_mtx);
    return g_status;
}

void sv_set_status(int32_t state, int32_t exit_code)
{
    {
        std::lock_guard<std::mutex> lk(g_mtx);
        g_status.state = state;
        g_status.win32_exit = g_status.specific_exit = exit_code;
    }
    clk_bell_ring(changed());
}

int32_t sv_set_status_unless_stopped(int32_t state, int32_t exit_code)
{
    int32_t now;
    {
        std::lock_guard<std::mutex> lk(g_mtx);
        // Test and change share one lock hold, so a stop set by the other thread cannot be
        // overwritten in between.
        if (g_status.state != SV_STOPPED) {
            g_status.state = state;
            g_status.win32_exit = g_status.specific_exit = exit_code;
        }
        now = g_status.state;
    }
    clk_bell_ring(changed());
    return now;
}

int32_t sv_get_interval()
{
    std::lock_guard<std::mutex> lk(g_mtx);
    return g_interval;
}

void sv_set_interval(int32_t seconds)
{
    std::lock_guard<std::mutex> lk(g_mtx);
    // Rings no bell: a wait already running keeps the length it was given.
    g_interval = seconds;
}

int sv_report_status()
{
    sv_status_t st;
    bool ready = false;
    {
        std::lock_guard<std::mutex> lk(g_mtx);
        st = g_status;
        if ((st.state == SV_RUNNING || st.state == SV_PAUSED) && !g_ready_sent) ready = g_ready_sent = true;
    }
    char text[96];
    snprintf(text, sizeof text, "STATUS=%s (exit code %d)", sv_state_name(st.state), st.win32_exit);
    std::string msg = text;
    if (ready) msg = "READY=1\n" + msg;
    if (st.state == SV_STOPPED) msg = "STOPPING=1\n" + msg;
    return notify(msg);
}

void sv_wait_interval(std::chrono::seconds d)
{
    clk_bell_t *b = changed();
    // The end is fixed once, so wakeups by changes other than a stop do not lengthen the wait.
    const int64_t end = clk_mono_ms() + int64_t(d.count()) * 1000;
    for (;;) {
        // Taken before the state is read, so a stop that falls between the check and the wait
        // still counts as news.
        const uint32_t seen = clk_bell_seen(b);
        if (sv_get_status().state == SV_STOPPED) return;
        const int64_t left = end - clk_mono_ms();
        if (left <= 0) return;
        if (clk_bell_wait(b, seen, int(left)) < 0) return;
    }
}
