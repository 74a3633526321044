// The receiver/main-loop hand-off: the receiver waits until the main loop
// answers, and stops waiting once its endpoint is no longer live.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/evhandoff.h"

namespace {

struct Events {
    int req = -1, rsp = -1;
    Events() { EXPECT_EQ(0, evh_open(&req, &rsp)); }
    ~Events() { evh_close(&req, &rsp); }
};

bool live(void *ctx) { return static_cast<std::atomic<bool> *>(ctx)->load(); }

TEST(EvHandoff, ReceiverWaitsForTheMainLoopsAnswer) {
    Events e;
    std::atomic<bool> on{true};
    std::atomic<int> served{0};
    std::thread receiver([&] {
        for (int i = 0; i < 3; i++) EXPECT_EQ(0, evh_handoff(e.req, e.rsp, 5, live, &on, ""));
    });
    for (int i = 0; i < 3; i++) {
        while (evh_wait(e.req, 1000) != 1) {
        }
        served++;
        evh_signal(e.rsp);
    }
    receiver.join();
    EXPECT_EQ(served, 3);
    EXPECT_EQ(0, evh_wait(e.req, 0));  // every request consumed once
}

TEST(EvHandoff, EndsWhenTheEndpointCloses) {
    Events e;
    std::atomic<bool> on{true};
    std::thread receiver([&] { EXPECT_EQ(-1, evh_handoff(e.req, e.rsp, 5, live, &on, "")); });
    while (evh_wait(e.req, 1000) != 1) {
    }
    on = false;  // the main loop closes instead of answering
    receiver.join();
}

TEST(EvHandoff, ClosedDescriptorsAreMinusOne) {
    int req = 0, rsp = 0;
    ASSERT_EQ(0, evh_open(&req, &rsp));
    evh_close(&req, &rsp);
    EXPECT_EQ(req, -1);
    EXPECT_EQ(rsp, -1);
    evh_signal(-1);  // nothing happens
}

}  // namespace
