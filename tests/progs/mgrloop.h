// The main loop of the stand-in managers of the tests: the receiver thread
// of the local channel and one message served per turn on this thread,
// until SIGTERM; then the endpoint closed. "READY <address>" is printed once
// the channel serves.
#pragma once
#include <csignal>
#include <cstdio>
#include <thread>

#include "manager/klivmc.h"

namespace mgrloop {

inline volatile sig_atomic_t stop = 0;
inline void on_term(int) { stop = 1; }

inline void serve() {
    struct sigaction sa{};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    std::thread rx([] {
        int one = 1;
        cm_recv(&one);
    });
    printf("READY %s\n", cm_mgr_addr()->name);
    fflush(stdout);
    while (!stop) {
        if (cm_lreq_wait(200) != 1) continue;
        int zero = 0;
        cm_recv(&zero);
    }
    cm_lepshut();
    rx.join();
    cm_lepclose();
}

}  // namespace mgrloop
