// The receiver/main-loop hand-off over two eventfds.
#include "platform/evhandoff.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"
#include "platform/klivdg.h"

int evh_open(int *reqevt, int *rspevt) {
    *reqevt = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    *rspevt = -1;
    if (*reqevt < 0) return -1;
    *rspevt = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (*rspevt < 0) {
        int e = errno;
        close(*reqevt);
        *reqevt = -1;
        errno = e;
        return -2;
    }
    return 0;
}

void evh_close(int *reqevt, int *rspevt) {
    if (*reqevt >= 0) close(*reqevt);
    if (*rspevt >= 0) close(*rspevt);
    *reqevt = *rspevt = -1;
}

void evh_signal(int fd) {
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) { /* the counter cannot overflow here */ }
}

int evh_wait(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int n = clk_poll(&p, 1, ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    if (p.revents & (POLLERR | POLLNVAL)) return -1;
    uint64_t v;
    if (read(fd, &v, sizeof v) < 0 && errno != EAGAIN) return -1;
    return 1;
}

int evh_handoff(int reqevt, int rspevt, int slice_ms, bool (*still_live)(void *ctx), void *ctx,
                const char *slice_warning) {
    evh_signal(reqevt);
    for (;;) {
        int w = evh_wait(rspevt, slice_ms);
        if (w == 1) return 0;
        if (w < 0) return -1;
        if (!still_live(ctx)) return -1;
        log_printf("%s", slice_warning);
    }
}
