// What arrcfg's changes leave on the array and what the array tells of them,
// end to end (a manager instance, arraysim on tests/fixtures/cfgldevs): a
// change whose answer never comes is done when written, and only once.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using cfgsite::has;
using e2e::Result;

namespace {

const char kFixture[] = "tests/fixtures/cfgldevs/arrays.scn";

struct Site : cfgsite::Site {
    Site() : cfgsite::Site(kFixture, "op1", "pw1") {}
    Result line(const std::string &l) { return arrcfg(e2e::words("-nowarning " + l)); }
    // What the array holds, without the device blocks last written at the
    // command block addresses and the write-only commands received (which
    // every exchange changes, refused or not).
    std::string held_state() {
        std::string out;
        for (const std::string &l : e2e::lines_of(sim().ctl("state").out))
            if (l.rfind("held ", 0) != 0 && l.rfind("recorded ", 0) != 0) out += l + "\n";
        return out;
    }
};

}  // namespace

// The writer of a change (the manager) dies while the array keeps the answer
// back: the change was made when it was written, before any other exchange,
// so that a new manager finds it done; its repetition is refused and
// changes nothing.
TEST(ArrcfgOrders, ChangeWhoseAnswerIsLostIsDoneOnce) {
    Site in;
    ASSERT_EQ(in.sim().ctl("fault noanswer op=245 serial=64015 count=1").status, 0);
    e2e::Proc writer({e2e::bin("bin/arrcfg"), "-nowarning", "-a", "reg", "-o", "ldev", "-pldev", "300", "-prgrp",
                      "1-1", "-psize", "1G"},
                     in.env({{"KLIVMINST", "0"}}));
    ASSERT_TRUE(e2e::wait_for([&] { return !in.sim().log(" fault=noanswer").empty(); }, 20000));
    const std::string held = in.held_state();
    EXPECT_TRUE(has(held, "\nldev 300 ")) << held;
    for (pid_t d : in.daemons()) kill(d, SIGKILL);
    EXPECT_NE(writer.stop(), 0);

    Result s = in.start({"0"}, {{"KLIVMCAPLUNM", "1"}});
    ASSERT_EQ(s.status, 0) << s.out << s.err;
    Result r = in.line("-a qry -o ldev -pldev 300");
    EXPECT_TRUE(has(r.out, "\nVOL_Capacity(BLK) : 2097152\n")) << r.out << r.err;
    r = in.line("-a reg -o ldev -pldev 300 -prgrp 1-1 -psize 1G");
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9E0,0x00F5 on Serial#(64015)")) << r.err;
    EXPECT_EQ(in.held_state(), held);
}
