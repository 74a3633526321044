// Timer queue: firing order, the wait it hands back, removal, storage kinds.
#include "manager/timer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/klivdg.h"

namespace {

int g_now = 0;
int fake_clock() { return g_now; }
std::vector<std::string> g_fired;
std::string g_log;

void fire(void *arg) { g_fired.push_back(static_cast<const char *>(arg)); }
int capture(const char *text) {
    g_log += text;
    return 1;
}

class TimerQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = 1000;
        tm_set_test_clock(fake_clock);
        tm_init();
        g_fired.clear();
        g_log.clear();
        dg_set_hooks(capture, capture);
    }
    void TearDown() override {
        tm_init();
        tm_set_test_clock(nullptr);
        dg_set_hooks(nullptr, nullptr);
    }
};

char A[] = "a", B[] = "b", C[] = "c";

TEST_F(TimerQueue, FiresOneDueEntryPerCallInExpiryThenQueueOrder) {
    tm_timeout(A, fire, 50, nullptr);
    tm_timeout(B, fire, 50, nullptr);
    tm_timeout(C, fire, 10, nullptr);
    EXPECT_EQ(tm_expire(), 10);
    g_now += 60;   // all three overdue
    EXPECT_EQ(tm_expire(), TM_DUE_TICKS);
    EXPECT_EQ(tm_expire(), TM_DUE_TICKS);
    EXPECT_EQ(tm_expire(), TM_IDLE_TICKS);
    EXPECT_EQ(g_fired, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(tm_expire(), TM_IDLE_TICKS);
}

TEST_F(TimerQueue, WaitReflectsTheFirstEntry) {
    EXPECT_EQ(tm_expire(), 200);
    tm_timeout(A, fire, 30, nullptr);
    EXPECT_EQ(tm_expire(), 30);
    g_now += 12;
    EXPECT_EQ(tm_expire(), 18);
    EXPECT_TRUE(g_fired.empty());
    g_now += 18;   // due exactly now
    EXPECT_EQ(tm_expire(), 200);
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimerQueue, UntimeoutReportsRemainingDueAndOverdue) {
    EXPECT_EQ(tm_untimeout(A), 0);
    EXPECT_NE(g_log.find("tm_untimeout():Can't find on the timer_queue"), std::string::npos);
    tm_timeout(A, fire, 40, nullptr);
    tm_timeout(B, fire, 10, nullptr);
    tm_timeout(C, fire, 20, nullptr);
    g_now += 10;
    EXPECT_EQ(tm_untimeout(A), 30);
    EXPECT_EQ(tm_untimeout(B), 1);    // due exactly now
    g_now += 15;
    EXPECT_EQ(tm_untimeout(C), -5);   // 5 ticks overdue
    EXPECT_NE(g_log.find("tm_untimeout():over time = 50ms"), std::string::npos);
    EXPECT_EQ(tm_expire(), 200);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(TimerQueue, CallerStorageIsNeverFreedAndEndsLinkedToItself) {
    tm_node_t mine{};
    tm_node_t *n = tm_timeout(A, fire, 5, &mine);
    ASSERT_EQ(n, &mine);
    EXPECT_EQ(mine.kind, TM_CALLER);
    g_now += 5;
    tm_expire();
    EXPECT_EQ(mine.next, &mine);
    EXPECT_EQ(mine.prev, &mine);
    tm_timeout(B, fire, 5, &mine);
    EXPECT_EQ(tm_untimeout(B), 5);
    EXPECT_EQ(mine.next, &mine);
    EXPECT_EQ(g_fired, (std::vector<std::string>{"a"}));
}

// A handler may queue and remove entries; it runs after its own entry left.
void requeue(void *arg);
tm_node_t g_self{};
void requeue(void *arg) {
    g_fired.push_back("requeue");
    EXPECT_EQ(g_self.next, &g_self);
    tm_untimeout(B);
    tm_timeout(arg, fire, 3, nullptr);
}

TEST_F(TimerQueue, HandlerMayChangeTheQueue) {
    tm_timeout(C, requeue, 1, &g_self);
    tm_timeout(B, fire, 2, nullptr);
    g_now += 1;
    EXPECT_EQ(tm_expire(), 3);
    g_now += 3;
    tm_expire();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"requeue", "c"}));
}

// Base time is kept relative: entries queued later into a non-empty queue
// still fire at their own delay.
TEST_F(TimerQueue, LaterEntriesCountFromTheirOwnQueueingTime) {
    tm_timeout(A, fire, 100, nullptr);
    g_now += 90;
    tm_timeout(B, fire, 5, nullptr);
    EXPECT_EQ(tm_expire(), 5);
    g_now += 5;
    tm_expire();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"b"}));
}

}  // namespace

// A tick count that passes INT_MAX and wraps: the entry still fires after
// its own ticks, not at once nor never.
TEST_F(TimerQueue, TicksCountOnAcrossTheWrapOfTheClock) {
    g_now = INT_MAX - 5;
    tm_init();
    tm_timeout(A, fire, 20, nullptr);
    g_now = INT_MIN + 4;   // 10 ticks on
    EXPECT_EQ(tm_expire(), 10);
    EXPECT_TRUE(g_fired.empty());
    g_now += 10;
    EXPECT_EQ(tm_expire(), TM_IDLE_TICKS);
    EXPECT_EQ(g_fired, (std::vector<std::string>{"a"}));
}
