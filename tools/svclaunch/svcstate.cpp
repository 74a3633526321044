// The service status of svclaunch.
#include "svcstate.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex g_mtx;
std::condition_variable g_cv;
sv_status_t g_status;
int32_t g_interval = 0;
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
    g_cv.notify_all();
}

int32_t sv_set_status_unless_stopped(int32_t state, int32_t exit_code)
{
    int32_t now;
    {
        std::lock_guard<std::mutex> lk(g_mtx);
        if (g_status.state != SV_STOPPED) {
            g_status.state = state;
            g_status.win32_exit = g_status.specific_exit = exit_code;
        }
        now = g_status.state;
    }
    g_cv.notify_all();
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
    std::unique_lock<std::mutex> lk(g_mtx);
    g_cv.wait_for(lk, d, [] { return g_status.state == SV_STOPPED; });
}
