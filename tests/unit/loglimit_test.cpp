// Repeats of one log line: one per source and minute, then the count held.
#include "platform/loglimit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/klivdg.h"

namespace {

std::string g_log;
int capture(const char *text) {
    g_log += text;
    return 1;
}
int64_t g_now = 0;
int64_t fake_now() { return g_now; }

size_t count_of(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

class LogLimitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        g_now = 1000000;
        dg_set_hooks(capture, capture);
        loglimit_set_clock(fake_now);
    }
    void TearDown() override {
        loglimit_set_clock(nullptr);
        dg_set_hooks(nullptr, nullptr);
    }
};

// A limiter at namespace scope is made by the compiler (no constructor runs
// at a program's start); its name is kept in it, a long one cut.
constinit LogLimit g_static_lim("ERROR:x[static]");

TEST_F(LogLimitTest, NameKeptAndCut) {
    int a = 1;
    std::string longname(100, 'n');
    LogLimit cut(longname.c_str());
    for (LogLimit *lim : {&g_static_lim, &cut}) {
        EXPECT_TRUE(lim->admit(&a, sizeof a, "A"));
        EXPECT_FALSE(lim->admit(&a, sizeof a, "A"));
        lim->flush(true);
    }
    longname.assign(100, 'x');   // the limiter kept its own copy
    EXPECT_EQ(count_of(g_log, " ERROR:x[static]: 1 more from A held back in the last minute\n"), 1u) << g_log;
    EXPECT_EQ(count_of(g_log, " " + std::string(LOGLIMIT_WHAT - 1, 'n') + ": 1 more from A"), 1u) << g_log;
}

TEST_F(LogLimitTest, OncePerSourceAndMinuteThenTheCount) {
    LogLimit lim("ERROR:x[bad]");
    int a = 1, b = 2;
    EXPECT_TRUE(lim.admit(&a, sizeof a, "A"));
    EXPECT_TRUE(lim.admit(&b, sizeof b, "B"));
    for (int i = 0; i < 4999; i++) EXPECT_FALSE(lim.admit(&a, sizeof a, "A"));
    EXPECT_FALSE(lim.admit(&b, sizeof b, "B"));
    EXPECT_EQ(g_log, "");
    g_now += LOGLIMIT_PERIOD_MS - 1;
    lim.flush();
    EXPECT_EQ(g_log, "");
    // The minute ends: the counts come with the next use, whatever its source.
    g_now += 1;
    int c = 3;
    EXPECT_TRUE(lim.admit(&c, sizeof c, "C"));
    EXPECT_EQ(count_of(g_log, "ERROR:x[bad]: 4999 more from A held back in the last minute\n"), 1u) << g_log;
    EXPECT_EQ(count_of(g_log, "ERROR:x[bad]: 1 more from B held back in the last minute\n"), 1u) << g_log;
    // A new minute of A starts with a written line.
    EXPECT_TRUE(lim.admit(&a, sizeof a, "A"));
    EXPECT_FALSE(lim.admit(&a, sizeof a, "A"));
    g_log.clear();
    lim.flush(true);   // at the end, whatever is held
    EXPECT_EQ(g_log.find("ERROR:x[bad]: 1 more from A held back in the last minute\n"), 25u) << g_log;
}

// Sources beyond the table share one slot, so that many senders still give
// a bounded number of lines.
TEST_F(LogLimitTest, ManySourcesShareTheLastSlot) {
    LogLimit lim("ERROR:x[bad]");
    int written = 0;
    for (int k = 0; k < 1000; k++) written += lim.admit(&k, sizeof k, "k") ? 1 : 0;
    EXPECT_EQ(written, LOGLIMIT_SLOTS + 1);
    g_now += LOGLIMIT_PERIOD_MS;
    lim.flush();
    EXPECT_NE(g_log.find("ERROR:x[bad]: " + std::to_string(1000 - LOGLIMIT_SLOTS - 1) +
                         " more from other sources held back in the last minute\n"),
              std::string::npos)
        << g_log;
}

}  // namespace
