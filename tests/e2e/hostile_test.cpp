// A manager under hostile and careless clients: floods of bad datagrams on
// its peer port and its local socket, a client that never reads its replies,
// a client that queues event readers without end, and texts from outside that
// would forge log lines. Every flood comes from tests/progs/flood.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "mgrinst.h"
#include "platform/loglimit.h"

using namespace mgrtest;

namespace {

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Every file the manager of instance 0 wrote into its log directory: their
// text, and their size in all.
std::string logs(const Inst &in) {
    std::string text;
    std::error_code ec;
    for (auto &e : fs::recursive_directory_iterator(in.root().file("KLIVM/log0"), ec))
        if (e.is_regular_file()) text += slurp(e.path().string());
    return text;
}

// Their size; without the trace ring (a file of a fixed size that valid
// requests fill) when rings is false.
uintmax_t log_bytes(const Inst &in, bool rings = true) {
    uintmax_t n = 0;
    std::error_code ec;
    for (auto &e : fs::recursive_directory_iterator(in.root().file("KLIVM/log0"), ec)) {
        const std::string name = e.path().filename().string();
        const bool ring = name.size() > 8 && name.compare(name.size() - 8, 8, "_trc.txt") == 0;
        if (e.is_regular_file() && (rings || !ring)) n += e.file_size();
    }
    return n;
}

Proc flood(const Inst &in, const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin("tests/progs/flood")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Proc(argv, in.env({{"KLIVMINST", "0"}}));
}

// klivctl -D answers with the current command device; its wall time in ms.
int64_t timed_ctl_d(const Inst &in) {
    auto t0 = clk::now();
    Result r = in.ctl({"-D"});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - t0).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Current control device = /dev/sim/64015-01ff\n");
    return ms;
}

}  // namespace

// 20,000 datagrams of a wrong family word from a host port the configuration
// does not name, and 20,000 of a wrong length to the local socket, round
// after round: the manager keeps answering, and each kind of line is written
// once a minute per sender.
TEST(Hostile, FloodsOfBadDatagrams) {
    Inst in;
    ASSERT_EQ(in.start().status, 0) << logs(in);
    Proc f = flood(in, {"both", std::to_string(in.port()), "20000"});
    int served = 0;
    while (served < 5 || !has(f.out(), "round=2")) {
        ASSERT_TRUE(f.alive()) << f.err();
        // Generous: a stall would show as seconds (each refusal held the
        // loop); the speed itself is for the benchmark.
        EXPECT_LT(timed_ctl_d(in), 5000);
        served++;
        ASSERT_LT(served, 2000) << f.out();
    }
    f.stop(SIGKILL);
    EXPECT_LT(log_bytes(in), 1u << 20);
    const std::string text = logs(in);
    EXPECT_EQ(count_of(text, "ERROR:cmr_recv[Refused sender addr=127.0.0.1"), 1u) << text.substr(0, 4000);
    EXPECT_EQ(count_of(text, "[Invalid conmsg]"), 0u);
    EXPECT_EQ(count_of(text, "ERROR:scmcrdpipe[invalid rbyte(40)]"), 1u) << text.substr(0, 4000);
    EXPECT_EQ(count_of(text, "ERROR:scmclio[RCV_ERROR"), 1u);
    EXPECT_EQ(timed_ctl_d(in) >= 0, true);
}

// Refused senders that rotate their address share one budget of lines a
// minute: 20,000 datagrams from 100 loopback addresses write at most one
// line for each of the limiter's sources and one for all others (the
// manager's clock stands still, so the minute does not end).
TEST(Hostile, RotatingSourcesShareOneBudget) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    in.follow_sim_clock();
    ASSERT_EQ(in.start().status, 0) << logs(in);
    in.stop_clock();
    Proc f = flood(in, {"rotate", std::to_string(in.port()), "20000"});
    ASSERT_TRUE(wait_for([&] { return has(f.out(), "sent="); }, 60000)) << f.err();
    EXPECT_EQ(f.out(), "sent=20000\n");
    EXPECT_EQ(in.ctl({"-D"}).status, 0);
    const std::string text = logs(in);
    const size_t lines = count_of(text, "ERROR:cmr_recv[Refused sender addr=127.0.0.");
    EXPECT_GE(lines, 2u) << text.substr(0, 4000);
    EXPECT_LE(lines, size_t(LOGLIMIT_SLOTS + 1)) << text.substr(0, 4000);
    EXPECT_LT(log_bytes(in, false), 1u << 20);
}

// Bad requests of a client of the instance (an unknown type, a type without
// handler, a wrong size, a control request refused for its user) write one
// line per user and minute, then the count: hundreds of them, one line each.
TEST(Hostile, BadRequestsAreLimitedPerUser) {
    NEED_DRIVEN_CLOCK();
    Inst in;
    in.follow_sim_clock();
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}}).status, 0) << logs(in);
    in.stop_clock();
    struct Case {
        std::string type;
        std::string line;
        bool nobody;   // sent as user nobody
    } cases[] = {
        {"99", "ERROR:cm_recv[Invalid_msg type=99]\n", false},
        {"13", "NO ENTRY (* cm_lrcvf[])() function\n", false},
        {"5", "Invalid message size :136\n", false},
        {"10", "L_DEBUG : opcode = 5 refused for uid 65534\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::string> argv{bin("tests/progs/flood"), "bad", c.type, "300"};
        if (c.nobody) {
            if (geteuid() != 0) continue;   // needs root to send as another user
            for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        Result r = e2e::run(argv, in.env({{"KLIVMINST", "0"}}), "", 60000);
        EXPECT_EQ(r.out, "answered=300\n") << r.err;
        EXPECT_EQ(count_of(logs(in), c.line), 1u) << logs(in).substr(0, 4000);
    }
    EXPECT_EQ(in.daemons().size(), 1u);
}

// What the requests of a user who is neither root nor the manager's make the
// manager log (here a lookup of a group it does not know, one line each) is
// written up to 100 lines a minute for that user, then counted; root's are
// all written.
TEST(Hostile, LinesOfAUsersRequestsAreBounded) {
    NEED_DRIVEN_CLOCK();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    Inst in;
    in.follow_sim_clock();
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}}).status, 0) << logs(in);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    in.stop_clock();
    const Env env = in.env({{"KLIVMINST", "0"}});
    const std::string line = "is not found in CONF_FILE\n";
    Result r = e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         bin("tests/progs/flood"), "rdcfg", "300"},
                        env, "", 60000);
    EXPECT_EQ(r.out, "answered=300\n") << r.err;
    EXPECT_EQ(count_of(logs(in), line), 100u);
    r = e2e::run({bin("tests/progs/flood"), "rdcfg", "150"}, env, "", 60000);
    EXPECT_EQ(r.out, "answered=150\n") << r.err;
    EXPECT_EQ(count_of(logs(in), line), 250u);
    // The minute ends: the next request writes the count.
    in.sim().advance(61000);
    EXPECT_EQ(in.prog_driven("bin/klivctl", {"-D"}, 10).status, 0);
    EXPECT_TRUE(has(logs(in), "lines of requests: 200 more from uid=65534 held back in the last minute\n"))
        << logs(in).substr(0, 4000);
}

// The same for the datagrams of a host the configuration names (anyone on
// the network may send in its name): here lookups of a device the
// configuration does not name, a line each.
TEST(Hostile, LinesOfAPeersDatagramsAreBounded) {
    NEED_DRIVEN_CLOCK();
    const int own = free_udp_port(), peer = free_udp_port();
    const std::string at = " 127.0.0.1 " + std::to_string(peer) + "\n";
    Inst in(config(own, "KLIVM_INST\none" + at + "three" + at + "hg" + at, false));
    in.follow_sim_clock();
    ASSERT_EQ(in.start().status, 0) << logs(in);
    in.stop_clock();
    const std::vector<std::string> lookup{"peer", std::to_string(peer), std::to_string(own), "rrdcfg", "nosuch"};
    auto lookups = [&](int n) {
        std::vector<std::string> a = lookup;
        a.push_back("count=" + std::to_string(n));
        return in.prog("tests/progs/grpcli", a);
    };
    const std::string line = "R_RDCFG:[nosuch] is not found in CONF_FILE\n";
    Result r = lookups(300);
    EXPECT_EQ(r.out, "answered=300\n") << r.err;
    EXPECT_EQ(in.ctl({"-D"}).status, 0);   // the log is written out
    EXPECT_EQ(count_of(logs(in), line), 100u) << logs(in).substr(0, 4000);
    // The minute ends: the next datagram writes the count.
    in.sim().advance(61000);
    EXPECT_EQ(lookups(1).out, "answered=1\n");
    EXPECT_EQ(in.ctl({"-D"}).status, 0);
    const std::string text = logs(in);
    EXPECT_TRUE(has(text, "lines of peer requests: 200 more from addr=127.0.0.1 held back in the last minute\n"))
        << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    EXPECT_EQ(count_of(text, line), 101u);
}

// A client that sends requests and never reads a reply: once its queue has
// stayed full for the bound, its replies are dropped at once, with one line,
// and every other client is served.
TEST(Hostile, ClientThatNeverReads) {
    Inst in;
    ASSERT_EQ(in.start().status, 0) << logs(in);
    Proc f = flood(in, {"noread", "0"});
    // Its queue holds ten replies: twenty requests fill it.
    ASSERT_TRUE(wait_for([&] { return has(f.out(), "sent=20\n"); }, 30000)) << f.out() << f.err();
    // Generous bounds (process starts are slow under the sanitizers): each
    // reply to the client held the loop 5 s before, and every run failed.
    int64_t total = 0;
    for (int i = 0; i < 20; i++) {
        int64_t ms = timed_ctl_d(in);
        EXPECT_LT(ms, 5000) << "run " << i;
        total += ms;
    }
    EXPECT_LT(total, 60000);
    ASSERT_TRUE(f.alive());
    f.stop(SIGKILL);
    const std::string text = logs(in);
    EXPECT_EQ(count_of(text, "stays full"), 1u) << text.substr(0, 4000);
    // The client's requests are valid ones: they fill the trace ring, not the log.
    EXPECT_LT(log_bytes(in, false), 1u << 20);
}

// Fresh clients of one user that never read their replies: the manager
// waits for the first one's queue, and then no more for that user's clients,
// so that the others are served at once. The manager's clock stands still:
// a wait would hold everything until the test moves it.
TEST(Hostile, FreshClientsThatNeverReadCostOneWait) {
    NEED_DRIVEN_CLOCK();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the clients as another user";
    Inst in;
    in.follow_sim_clock();
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}}).status, 0) << logs(in);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    in.stop_clock();
    // The clients keep the system's clock for their own sends (the page is
    // root's); only the manager's waits are on the test's clock.
    Env env = in.env({{"KLIVMINST", "0"}});
    env.erase("KLIVM_TEST_CLOCK");
    auto noread = [&] {
        return std::make_unique<Proc>(std::vector<std::string>{"/usr/bin/env", "-u", "KLIVM_TEST_CLOCK",
                                                               "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                               "--clear-groups", bin("tests/progs/flood"), "noread",
                                                               "20"},
                                      env);
    };
    // The first one costs its wait, on the test's clock.
    auto first = noread();
    ASSERT_TRUE(in.drive_until([&] { return count_of(logs(in), "stays full") == 1; }, 10, {first->pid()}))
        << logs(in);
    // Fresh ones of that user: no wait, the clock standing still.
    for (int i = 0; i < 3; i++) {
        auto next = noread();
        ASSERT_TRUE(wait_for([&] { return has(next->out(), "sent=20\n"); }, 30000)) << next->err();
        Result r = e2e::run({bin("bin/klivctl"), "-D"}, in.env({{"KLIVMINST", "0"}}), "", 30000);
        EXPECT_EQ(r.out, "Current control device = /dev/sim/64015-01ff\n") << r.err;
    }
}

// A text from a request that holds a newline cannot start a line of its own
// in the manager's log.
TEST(Hostile, RequestTextsDoNotForgeLogLines) {
    Inst in;
    ASSERT_EQ(in.start().status, 0) << logs(in);
    Result r = in.req({"rdcfg", "g\n00:00:00 forged"});
    EXPECT_TRUE(has(r.out, "rc=-1")) << r.out << r.err;
    ASSERT_TRUE(wait_for([&] { return has(logs(in), "is not found in CONF_FILE"); }, 10000)) << logs(in);
    const std::string text = logs(in);
    EXPECT_FALSE(has(text, "\n00:00:00 forged")) << text;
    EXPECT_TRUE(has(text, "L_RDCFG:'g\\x0a00:00:00 forged' is not found in CONF_FILE\n")) << text;
}

// With KLIVM_EVERYCLI any local user may write to a command's socket. What
// another user sends it while it waits for the manager's reply (datagrams of
// a wrong length, replies that name the manager, of every type) is dropped,
// and the command of root ends as it would have without them: its command
// log entry is a normal end's, with the dropped datagrams as warnings. The
// manager is stopped meanwhile, so that every such datagram comes first.
TEST(Hostile, ForeignDatagramsFailNoCommand) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    Inst in;
    ASSERT_EQ(in.start({"0"}, {{"KLIVM_EVERYCLI", "1"}}).status, 0) << logs(in);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    ASSERT_EQ(in.daemons().size(), 1u);
    const pid_t mgr = in.daemons()[0];
    const std::string clidir = in.root().file("KLIVM/run/cli");
    const Env env = in.env({{"KLIVMINST", "0"}});
    const std::vector<std::vector<std::string>> commands = {
        {bin("bin/klivctl"), "-D"},
        {display_link(in.root(), "vpshow"), "-g", "one", "-l"},
        {bin("bin/arrcfg"), "-a", "qry", "-o", "user_system_opt"},
    };
    for (const auto &argv : commands) {
        SCOPED_TRACE(argv[0]);
        const Result quiet = e2e::run(argv, env, "", 60000);
        ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
        ASSERT_EQ(kill(mgr, SIGSTOP), 0);
        Proc cmd(argv, env);
        const std::string tail = "_" + std::to_string(cmd.pid());
        const bool attached = wait_for(
            [&] {
                std::error_code ec;
                for (auto &e : fs::directory_iterator(clidir, ec)) {
                    const std::string n = e.path().filename().string();
                    if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) return true;
                }
                return false;
            },
            30000);
        Result f;
        if (attached)
            f = e2e::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          bin("tests/progs/flood"), "replies", std::to_string(cmd.pid()), "5"},
                         env, "", 30000);
        const bool alive = cmd.alive();   // while the manager is still stopped
        kill(mgr, SIGCONT);
        ASSERT_TRUE(attached) << "the command " << (alive ? "runs" : "ended") << ": " << cmd.out() << cmd.err()
                              << command_log(in.root());
        EXPECT_EQ(f.out, "sent=10\n") << f.err;
        ASSERT_TRUE(wait_for([&] { return !cmd.alive(); }, 60000));
        EXPECT_EQ(cmd.stop(), 0) << cmd.out() << cmd.err();
        EXPECT_EQ(cmd.out(), quiet.out);
    }
    const std::string clog = command_log(in.root());
    EXPECT_EQ(count_of(clog, "WARNING:cm_sndrcv[a datagram of uid 65534 from '" + clidir + "/flood"), 3u) << clog;
    EXPECT_EQ(count_of(clog, "WARNING:cm_sndrcv[10 datagrams that were no reply to a request dropped]"), 3u) << clog;
    // Each entry that tells of them is headed as the normal end it was.
    std::vector<std::string> entries;
    for (const std::string &l : lines_of(clog)) {
        if (l.rfind("COMMAND ", 0) == 0 || entries.empty()) entries.emplace_back();
        entries.back() += l + "\n";
    }
    int told = 0;
    for (const std::string &e : entries) {
        if (!has(e, "WARNING:cm_sndrcv[")) continue;
        told++;
        EXPECT_EQ(e.rfind("COMMAND NORMAL : EUserId for KLIV[0] : root (0)  ", 0), 0u) << e;
    }
    EXPECT_EQ(told, 3) << clog;
}
