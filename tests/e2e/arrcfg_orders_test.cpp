// What arrcfg's changes leave on the array and what the array tells of them,
// end to end (a manager instance, arraysim on tests/fixtures/cfgldevs): a
// change whose answer never comes is done when written, and only once; the
// request ID of an asynchronous change tells how it ended; a LUN map sends
// the orders of a map and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cfgsite.h"
#include "simstate.h"

using cfgsite::has;
using e2e::Result;

namespace {

const char kFixture[] = "tests/fixtures/cfgldevs/arrays.scn";

struct Site : cfgsite::Site {
    Site() : cfgsite::Site(kFixture, "op1", "pw1") {}
    Result line(const std::string &l) { return arrcfg(e2e::words("-nowarning " + l)); }
    // What the array holds, without the device blocks last written at the
    // command block addresses and the write-only commands received (which
    // every exchange changes, refused or not), where its request IDs go on
    // (which every ID handed out moves) and its users' last refused changes
    // (TheLastRefusedChangeIsEachUsersOwn).
    std::string held_state() {
        return simstate::state_but(sim(), {"held ", "recorded ", "reqid-next ", "lasterr "});
    }
    // The opcodes of the blocks that reached an array since the mark, in order.
    std::vector<int> opcodes(int serial) {
        std::vector<int> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (seq(l) > mark_) out.push_back(atoi(l.c_str() + l.find(" op=") + 4));
        return out;
    }
};

// The request ID a change printed ("REQID : <hex>").
std::string reqid_of(const std::string &out) {
    const size_t at = out.find("REQID : ");
    return at == std::string::npos ? "" : out.substr(at + 8, out.find('\n', at) - at - 8);
}

const char kReqHead[] = "REQID    R SSB1    SSB2    Serial#      ID  Description\n";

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

// The outcome of each request ID the array handed out: a change done, a
// change refused (with the refusal's codes), an ID forgotten by a clear and
// one never handed out (no result, the codes of an unknown ID). An ID goes
// back to the array's pool however its change ended.
TEST(ArrcfgOrders, RequestIdTellsHowItsChangeEnded) {
    Site in;
    ASSERT_EQ(in.sim().ctl("cfg 64015 reqids 1").status, 0);
    ASSERT_EQ(in.sim().ctl("lasterr 64015 ssbmsg B9D0 00F5 No such object.").status, 0);
    ASSERT_EQ(in.sim().ctl("lasterr 64015 ssbmsg B9F0 00F4 No request of that ID.").status, 0);

    Result done = in.line("-a reg -o qos_grp -pqos_grp_id 4 -prequest_id auto");
    ASSERT_EQ(done.status, 0) << done.err;
    const std::string before = in.held_state();
    Result refused = in.line("-a del -o qos_grp -pqos_grp_id 9 -prequest_id auto");
    EXPECT_EQ(refused.status, 221) << refused.err;
    EXPECT_TRUE(has(refused.err, "SSB=0xB9D0,0x00F5 on Serial#(64015)")) << refused.err;
    const std::string done_id = reqid_of(done.out), refused_id = reqid_of(refused.out);
    ASSERT_EQ(done_id.size(), 8u) << done.out;
    ASSERT_EQ(refused_id.size(), 8u) << refused.out;
    EXPECT_NE(done_id, refused_id);
    // Nothing changed on the array but the record of the request's end.
    std::string upper = refused_id;
    for (char &ch : upper) ch = char(toupper(ch));
    std::string after = in.held_state();
    const std::string record = "lasterr-req " + upper + " polls=0 result=O ssb1=B9D0 ssb2=00F5\n";
    const size_t at = after.find(record);
    EXPECT_NE(at, std::string::npos) << after;
    if (at != std::string::npos) after.erase(at, record.size());
    EXPECT_EQ(after, before);

    struct Case {
        std::string id;
        int status;
        std::string row;
    };
    const std::vector<Case> cases = {
        {done_id, 0, done_id + " -    -       -      64015       -   -\n"},
        {refused_id, 1, refused_id + " O b9d0    00f5      64015       -   No such object.\n"},
        {"7777", 1, "00007777 - b9f0    00f4      64015       -   No request of that ID.\n"},
        {"0", 1, "00000000 - b9f0    00f4      64015       -   No request of that ID.\n"},
    };
    for (const Case &c : cases) {
        Result r = in.line("-a qry -o ssb -prequest_id " + c.id);
        EXPECT_EQ(r.status, c.status) << c.id << r.err;
        EXPECT_EQ(r.out, kReqHead + c.row) << c.id;
    }
    // Forgotten: an ID the array no longer knows.
    ASSERT_EQ(in.line("-a set -o ssb -prequest_id " + done_id).status, 0);
    Result r = in.line("-a qry -o ssb -prequest_id " + done_id);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, kReqHead + done_id + " - b9f0    00f4      64015       -   No request of that ID.\n");
    // The pool of one ID served all three changes.
    EXPECT_EQ(in.line("-a del -o qos_grp -pqos_grp_id 4 -prequest_id auto").status, 0);
}

// The array keeps each user's last refused change (64016 asks for a login):
// the codes of the latest refusal and how many there were, for that user's
// next session too, until the user clears them; a change done leaves them;
// another user has none of them. 64015, without logins, keeps one for all.
TEST(ArrcfgOrders, TheLastRefusedChangeIsEachUsersOwn) {
    Site in;
    const std::string head = "HANDLE   SSB1    SSB2    ERR_CNT        Serial#     Description\n";
    struct Step {
        std::string line;
        int status;
        std::string row;   // of a query: its row after the handle
    };
    const std::string none = "        -       -          0          64016     -\n";
    const std::vector<Step> steps = {
        {"-u 1 -a qry -o ssb", 0, none},
        {"-u 1 -a del -o ldev -pldev 0x999", 221, ""},
        {"-u 1 -a qry -o ssb", 1, "     b9e1    00f5          1          64016     -\n"},
        {"-u 1 -a reg -o ldev -pldev 512 -prgrp 2-1 -psize 1G", 221, ""},
        {"-u 1 -a reg -o ldev -pldev 515 -prgrp 2-1 -psize 1G", 0, ""},
        {"-u 1 -a qry -o ssb", 1, "     b9e0    00f5          2          64016     -\n"},
        {"-u 1 -login op2 pw2", 0, ""},
        {"-u 1 -a qry -o ssb", 0, none},
        {"-u 1 -login op1 pw1", 0, ""},
        {"-u 1 -a qry -o ssb", 1, "     b9e0    00f5          2          64016     -\n"},
        {"-u 1 -a set -o ssb", 0, ""},
        {"-u 1 -a qry -o ssb", 0, none},
        {"-a del -o ldev -pldev 0x999", 221, ""},
        {"-a qry -o ssb", 1, "     b9e1    00f5          1          64015     -\n"},
        {"-u 1 -a qry -o ssb", 0, none},
    };
    for (const Step &s : steps) {
        Result r = in.line(s.line);
        EXPECT_EQ(r.status, s.status) << s.line << "\n" << r.out << r.err;
        if (s.row.empty()) continue;
        ASSERT_GT(r.out.size(), head.size() + 4) << s.line << "\n" << r.out;
        EXPECT_EQ(r.out.substr(0, head.size()), head) << s.line;
        EXPECT_EQ(r.out.substr(head.size() + 4), s.row) << s.line;
    }
}

// The disk of the simulator's state file is full (its file size limit below
// the file's size): a change is refused with the array's text and leaves
// nothing of itself, in the simulator, in the state file or beside it, and
// the request ID it asked for is not handed out. With room again the change
// and its ID are kept: after a crash the simulator has both, and hands out
// the next ID.
TEST(ArrcfgOrders, AChangeWhoseStateCannotBeKeptIsRefusedWhole) {
    Site in;
    const std::string state = in.root().file("arrays.state");
    ASSERT_TRUE(in.restart_sim(state));
    ASSERT_EQ(in.arrcfg({"-login", "op1", "pw1"}).status, 0);
    ASSERT_EQ(in.sim().ctl("lasterr 64015 ssbmsg codes").status, 0);
    const pid_t sim = in.sim().pid();
    const std::string on_disk = in.root().read("arrays.state");
    auto held = [&] { return simstate::state_but(in.sim(), {"held "}); };
    const std::string before = held();
    rlimit room;
    ASSERT_EQ(prlimit(sim, RLIMIT_FSIZE, nullptr, &room), 0);
    const rlimit full{on_disk.size() / 2, room.rlim_max};   // less than the state, more than the rest writes
    ASSERT_EQ(prlimit(sim, RLIMIT_FSIZE, &full, nullptr), 0);

    const std::string order = "-a reg -o qos_grp -pqos_grp_id 4 -prequest_id auto";
    Result r = in.line(order);
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9F6,0x00F4 on Serial#(64015)\nCAUSE : The array could not keep the change, so it "
                           "made none of it: its state file was not written (arraysim's standard error says why).\n"))
        << r.err;
    const std::string cause = "arraysim: cannot write " + state + ".tmp: File too large\n";
    EXPECT_TRUE(e2e::wait_for([&] { return has(in.sim().err(), cause); }, 5000)) << in.sim().err();
    // A control's change too.
    Result ctl = in.sim().ctl("cfg 64015 reqids 3");
    EXPECT_NE(ctl.status, 0);
    EXPECT_TRUE(has(ctl.err, "the change is not made, its state cannot be kept: cannot write " + state + ".tmp: File too large"))
        << ctl.err;
    EXPECT_NE(access((state + ".tmp").c_str(), F_OK), 0);
    EXPECT_EQ(in.root().read("arrays.state"), on_disk);
    EXPECT_EQ(held(), before);

    ASSERT_EQ(prlimit(sim, RLIMIT_FSIZE, &room, nullptr), 0);
    Result done = in.line(order);
    ASSERT_EQ(done.status, 0) << done.err;
    const std::string id = reqid_of(done.out);
    ASSERT_EQ(id.size(), 8u) << done.out;
    ASSERT_TRUE(in.crash_sim(state));
    ASSERT_EQ(in.arrcfg({"-login", "op1", "pw1"}).status, 0);   // a restarted array keeps no session
    r = in.line("-a qry -o ssb -prequest_id " + id);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kReqHead + id + " -    -       -      64015       -   -\n");
    Result next = in.line("-a del -o qos_grp -pqos_grp_id 4 -prequest_id auto");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(reqid_of(next.out), id);
    // Nor does its stop end as a success when its last state cannot be kept.
    ASSERT_EQ(prlimit(in.sim().pid(), RLIMIT_FSIZE, &full, nullptr), 0);
    EXPECT_EQ(in.sim().stop(), 1) << in.sim().err();
    EXPECT_TRUE(has(in.sim().err(), cause)) << in.sim().err();
}

// arrcfg is ended by a signal while the array holds back the answer to the
// change it sent under a request ID: the ID was on its standard output and in
// the command log before the change went out, and reads as done once the
// array has answered, a rerun of the change (refused: it is done) included.
TEST(ArrcfgOrders, ARequestIdIsOutBeforeItsChangeIsSent) {
    Site in;
    in.stop_clock();   // the array's delay of an answer runs on its clock, moved by the test
    int group = 4;
    for (int sig : {SIGKILL, SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const size_t held = in.sim().log(" fault=delay").size();
        ASSERT_EQ(in.sim().ctl("fault delay ms=1000 op=245 serial=64015 count=1").status, 0);
        const std::string order = "-a reg -o qos_grp -pqos_grp_id " + std::to_string(group++) + " -prequest_id auto";
        std::vector<std::string> argv{e2e::bin("bin/arrcfg"), "-nowarning"};
        for (const std::string &w : e2e::words(order)) argv.push_back(w);
        e2e::Proc change(argv, in.env({{"KLIVMINST", "0"}}));
        ASSERT_TRUE(e2e::wait_for([&] { return in.sim().log(" fault=delay").size() > held; }, 20000));
        change.stop(sig);
        EXPECT_EQ(change.signal(), sig);
        in.sim().advance(1000);   // the array answers now
        const std::string id = reqid_of(change.out());
        EXPECT_EQ(id.size(), 8u) << "standard output: \"" << change.out() << "\"";
        if (id.size() != 8) continue;
        EXPECT_TRUE(has(in.cmdlog(), "[arrcfg] REQID : " + id + "\n")) << in.cmdlog();
        Result rerun = in.line(order);
        EXPECT_EQ(rerun.status, 221) << rerun.err;
        EXPECT_NE(reqid_of(rerun.out), id);
        Result r = in.line("-a qry -o ssb -prequest_id " + id);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kReqHead + id + " -    -       -      64015       -   -\n");
    }
}

// The entry each run leaves in the command log is headed by how the run
// ended, also when a line of it (the request ID of a change, which is out
// before the change is sent) reached the log while the run went on: a query
// leaves none, a change that was made "COMMAND NORMAL", a change the array
// refused "COMMAND ERROR".
TEST(ArrcfgOrders, CommandLogHeadsEachRunAsItEnded) {
    Site in;
    struct Case {
        std::string order;
        int status;
        std::string header;   // the first words of the entry; "" for no entry
    };
    const std::vector<Case> cases = {
        {"-a qry -o qos_grp", 0, ""},
        {"-a reg -o qos_grp -pqos_grp_id 4 -prequest_id auto", 0, "COMMAND NORMAL : EUserId for KLIV[0] : "},
        {"-a del -o qos_grp -pqos_grp_id 9 -prequest_id auto", 221, "COMMAND ERROR  : EUserId for KLIV[0] : "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        const size_t before = e2e::command_log(in.root()).size();
        Result r = in.line(c.order);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string entry = e2e::command_log(in.root()).substr(before);
        if (c.header.empty()) {
            EXPECT_EQ(entry, "");
            continue;
        }
        EXPECT_EQ(entry.rfind(c.header, 0), 0u) << entry;
        EXPECT_EQ(e2e::count_of(entry, "COMMAND "), 1u) << entry;
        EXPECT_TRUE(has(entry, "[arrcfg] REQID : " + reqid_of(r.out) + "\n")) << entry;
    }
}

// The simulator restarts from its state file between a change under a
// request ID and its repetition: the repetition is handed a new ID, and the
// refusal of the repetition leaves the first ID's outcome, done, as it was.
TEST(ArrcfgOrders, ARequestIdNamesOneChangeAcrossARestart) {
    Site in;
    const std::string order = "-a reg -o qos_grp -pqos_grp_id 4 -prequest_id auto";
    Result first = in.line(order);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string id = reqid_of(first.out);
    ASSERT_EQ(id.size(), 8u) << first.out;

    ASSERT_TRUE(in.restart_sim(in.root().file("arrays.state")));
    ASSERT_EQ(in.arrcfg({"-login", "op1", "pw1"}).status, 0);   // a restarted array keeps no session
    Result again = in.line(order);
    EXPECT_EQ(again.status, 221) << again.err;
    const std::string next = reqid_of(again.out);
    ASSERT_EQ(next.size(), 8u) << again.out;
    EXPECT_NE(next, id);
    Result r = in.line("-a qry -o ssb -prequest_id " + id);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kReqHead + id + " -    -       -      64015       -   -\n");
    r = in.line("-a qry -o ssb -prequest_id " + next);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.out, next + " O ")) << r.out;
}

// A map sends the orders of a map: the port, the LDEV, then the map itself
// (no GETLDEV of the LU address), on a unit that has mixed ports.
TEST(ArrcfgOrders, LunMapSendsTheOrdersOfAMap) {
    Site in;
    in.mark();
    Result r = in.line("-a reg -o lun -pport CL1-A-0 -plun 5 -pldev 257");
    EXPECT_EQ(r.status, 0) << r.err;
    // LDEV_MAP of the LDEV named (the line's check), the port (its page
    // count, then its page), LDEV_MAP of the map, SET_LUN_HST.
    EXPECT_EQ(in.opcodes(64015), (std::vector<int>{212, 224, 224, 212, 229}));
    EXPECT_TRUE(has(in.sim().ctl("state").out, "\nlun 257 0 0 5\n")) << in.sim().ctl("state").out;
}
