// The child runner: argument vectors, the environment, pipes, files and
// /dev/null, the time bound on a driven clock, exit status and signal, a start
// that fails, the line readers, and the test seam.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/childrun.h"
#include "platform/clock.h"
#include "platform/testclock.h"

namespace {

std::string tmpdir() {
    char t[] = "/tmp/childrun_test.XXXXXX";
    const char *d = mkdtemp(t);
    return d ? d : "";
}

std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

child_spec_t shell(const std::string &text) {
    child_spec_t s;
    s.argv = {"/bin/sh", "-c", text};
    s.out = child_pipe();
    return s;
}

TEST(ChildRun, ArgumentsReachTheProgramWordForWordAndNoShellSeesThem) {
    child_spec_t s;
    s.argv = {"printf", "[%s]", "a b", "$HOME;exit 3", "\"q\"", ""};
    s.search_path = true;
    s.out = child_pipe();
    child_result_t r = child_run(s);
    ASSERT_TRUE(r.started()) << r.start_errno;
    EXPECT_EQ(r.out, "[a b][$HOME;exit 3][\"q\"][]");
    EXPECT_EQ(r.status, 0);

    // argv[0] is the name the child sees; the program is another file.
    s = shell("echo \"$0\"");
    s.argv[0] = "seen-as";
    s.program = "/bin/sh";
    EXPECT_EQ(child_run(s).out, "seen-as\n");

    // A name without '/' is searched along PATH only when asked.
    s = child_spec_t{};
    s.argv = {"true"};
    r = child_run(s);
    EXPECT_EQ(r.start_errno, ENOENT);
    s.search_path = true;
    EXPECT_EQ(child_run(s).status, 0);
}

TEST(ChildRun, EnvironmentAddedReplacedAndRemoved) {
    setenv("KLIVM_CR_KEEP", "kept", 1);
    setenv("KLIVM_CR_OVER", "old", 1);
    setenv("KLIVM_CR_GONE", "there", 1);
    child_spec_t s = shell("echo \"$KLIVM_CR_KEEP|$KLIVM_CR_OVER|${KLIVM_CR_GONE-unset}|$KLIVM_CR_NEW\"");
    s.env = {"KLIVM_CR_OVER=new", "KLIVM_CR_GONE", "KLIVM_CR_NEW=a=b c"};
    EXPECT_EQ(child_run(s).out, "kept|new|unset|a=b c\n");
    EXPECT_STREQ(getenv("KLIVM_CR_OVER"), "old");   // this process's own is untouched
    EXPECT_STREQ(getenv("KLIVM_CR_GONE"), "there");
}

TEST(ChildRun, PipesFilesAndNull) {
    std::string d = tmpdir();
    // A large input through cat while its output is read: neither side waits
    // for the other.
    std::string big;
    for (int i = 0; i < 40000; i++) big += "line " + std::to_string(i) + "\n";
    child_spec_t s;
    s.argv = {"/bin/cat"};
    s.in = child_pipe();
    s.out = child_pipe();
    s.input = big;
    child_result_t r = child_run(s);
    EXPECT_EQ(r.out.size(), big.size());
    EXPECT_TRUE(r.out == big);

    // Output and error apart.
    r = child_run([] {
        child_spec_t t = shell("echo out; echo err >&2; exit 4");
        t.err = child_pipe();
        return t;
    }());
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.status, 4);

    // Files: output created then emptied, appended to; input read; /dev/null.
    const std::string f = d + "/o.txt", in = d + "/in.txt";
    std::ofstream(in) << "from file\n";
    s = shell("cat; echo e >&2");
    s.in = child_file(in);
    s.out = child_file(f);
    s.err = child_null();
    EXPECT_EQ(child_run(s).status, 0);
    EXPECT_EQ(child_run(s).status, 0);
    EXPECT_EQ(slurp(f), "from file\n");
    s.out = child_file(f, true);
    child_run(s);
    EXPECT_EQ(slurp(f), "from file\nfrom file\n");
    s = shell("cat");
    s.in = child_null();
    EXPECT_EQ(child_run(s).out, "");

    // An input the child never reads: no SIGPIPE reaches this process.
    s = child_spec_t{};
    s.argv = {"/bin/true"};
    s.in = child_pipe();
    s.input = big + big + big;
    r = child_run(s);
    EXPECT_EQ(r.status, 0);

    // A file of a stream that cannot be had is a start that failed.
    s = shell("true");
    s.in = child_file(d + "/missing");
    r = child_run(s);
    EXPECT_EQ(r.start_errno, ENOENT);
    EXPECT_EQ(r.start_what, d + "/missing");
    std::string cmd = "rm -rf " + d;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(ChildRun, ExitStatusSignalAndAStartThatFailed) {
    child_result_t r = child_run(shell("exit 7"));
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.term_signal, 0);
    r = child_run(shell("kill -TERM $$"));
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.term_signal, SIGTERM);
    EXPECT_TRUE(r.started());

    // Not there, and there but not a program: told apart from any exit status.
    child_spec_t s;
    s.argv = {"/nonexistent/program"};
    r = child_run(s);
    EXPECT_FALSE(r.started());
    EXPECT_EQ(r.start_errno, ENOENT);
    EXPECT_EQ(r.start_what, "/nonexistent/program");
    EXPECT_EQ(r.status, -1);
    std::string d = tmpdir();
    std::ofstream(d + "/text") << "not a program\n";
    s.argv = {d + "/text"};
    r = child_run(s);
    EXPECT_EQ(r.start_errno, EACCES);
    child_result_t why;
    EXPECT_EQ(child_start(s, &why), nullptr);
    EXPECT_EQ(why.start_errno, EACCES);
    s.argv.clear();
    EXPECT_EQ(child_run(s).start_errno, EINVAL);
    std::string cmd = "rm -rf " + d;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(ChildRun, WordsLinesOfARunningChild) {
    std::string many;
    for (int i = 0; i < 150; i++) many += "w" + std::to_string(i) + " ";
    child_spec_t s;
    s.argv = {"printf", "a b\r\n\tc  d\n%s\nlast", many};
    s.search_path = true;
    s.out = child_pipe();
    child_t *c = child_start(s, nullptr);
    ASSERT_NE(c, nullptr);
    static wordlist_t wl;
    ASSERT_NE(child_read_words(c, "t", &wl), nullptr);
    ASSERT_EQ(wl.count, 3);
    EXPECT_STREQ(wl.word[0], "t");
    EXPECT_STREQ(wl.word[1], "a");
    EXPECT_STREQ(wl.word[2], "b");
    ASSERT_NE(child_read_words(c, "t", &wl), nullptr);
    ASSERT_EQ(wl.count, 3);
    EXPECT_STREQ(wl.word[2], "d");
    ASSERT_NE(child_read_words(c, "t", &wl), nullptr);   // 150 words: 99 now, the rest next
    EXPECT_EQ(wl.count, 100);
    EXPECT_STREQ(wl.word[99], "w98");
    ASSERT_NE(child_read_words(c, "t", &wl), nullptr);
    EXPECT_EQ(wl.count, 52);
    EXPECT_STREQ(wl.word[1], "w99");
    EXPECT_EQ(child_read_words(c, "t", &wl), nullptr);   // a last line without a line feed
    EXPECT_EQ(child_end(c), 0);

    // The same table read whole, by word position.
    child_result_t r = child_run(shell("printf 'H1 H2\\r\\n  x  y z\\n\\nlast'"));
    auto lines = child_words(r.out, "t");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"t", "H1", "H2"}));
    EXPECT_EQ(lines[1], (std::vector<std::string>{"t", "x", "y", "z"}));
    EXPECT_EQ(lines[2], (std::vector<std::string>{"t"}));
    EXPECT_EQ(child_words("<a>\"b\" c\n", "t", " <>\"")[0], (std::vector<std::string>{"t", "a", "b", "c"}));
}

TEST(ChildRun, CarriageReturnAtTheEndOfARead) {
    // 4095 characters and CR in one write, LF in a second: the CR is the last
    // byte of the first read and the LF comes in the next; one line feed.
    std::string line(4095, 'x');
    child_spec_t s;
    s.argv = {"/bin/sh", "-c", "printf '%s\r' \"$1\"; printf '\\nnext\\n'", "sh", line};
    s.out = child_pipe();
    child_t *c = child_start(s, nullptr);
    ASSERT_NE(c, nullptr);
    std::string got;
    for (int ch; (ch = child_getc(c)) >= 0;) got += (char)ch;
    EXPECT_EQ(got, line + "\nnext\n");
    EXPECT_EQ(child_end(c), 0);
}

TEST(ChildRun, TalkingWithARunningChild) {
    child_spec_t s = shell("read a; echo \"got $a\"; read b; echo \"err $b\" >&2; exit 2");
    s.in = child_pipe();
    s.err = child_pipe();
    child_t *c = child_start(s, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(child_poll(c), CHILD_RUNNING);
    ASSERT_EQ(child_write(c, "one\n", 4), 0);
    while (child_pending(c, 1).find('\n') == std::string::npos && !child_drained(c, 1)) child_pump(c, -1);
    EXPECT_EQ(child_pending(c, 1), "got one\n");
    child_pending(c, 1).clear();
    ASSERT_EQ(child_write(c, "two\n", 4), 0);
    while (child_poll(c) == CHILD_RUNNING) child_pump(c, -1);
    child_pump(c, 0);
    EXPECT_EQ(child_pending(c, 2), "err two\n");
    EXPECT_TRUE(child_drained(c, 1));
    EXPECT_EQ(child_poll(c), 2);
    // Its input is gone with it: a write fails, and no SIGPIPE comes.
    EXPECT_EQ(child_write(c, "x\n", 2), -1);
    child_result_t r;
    EXPECT_EQ(child_end(c, &r), 2);
    EXPECT_EQ(r.status, 2);
}

TEST(ChildRun, ReadingEndsWithTheChildNotWithWhatItLeftBehind) {
    std::string d = tmpdir();
    // The background loop holds the output pipe until "go" appears.
    child_result_t r = child_run(
        shell("(while [ -d " + d + " ] && [ ! -e " + d + "/go ]; do sleep 0.02; done) 2>/dev/null & echo started"));
    EXPECT_EQ(r.out, "started\n");
    EXPECT_EQ(r.status, 0);
    std::ofstream(d + "/go") << "";
    std::string cmd = "rm -rf " + d;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

#ifdef KLIVM_TEST_CLOCK
// This process's clock on a page of the test, which stands still until moved.
struct Page {
    std::string dir = tmpdir(), path = dir + "/clock";
    int fd = -1;
    tclk_page_t *page = nullptr;
    int64_t now = 1700000000000;
    Page() {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ(ftruncate(fd, sizeof(tclk_page_t)), 0);
        page = static_cast<tclk_page_t *>(mmap(nullptr, sizeof(tclk_page_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        tclk_write(page, true, now, 0);
        clk_use_page(path.c_str());
    }
    void advance(int64_t ms) {
        now += ms;
        tclk_write(page, true, now, 0);
        uint32_t wake = __atomic_load_n(&page->wake, __ATOMIC_RELAXED) + 1;
        EXPECT_EQ(pwrite(fd, &wake, sizeof wake, offsetof(tclk_page_t, wake)), (ssize_t)sizeof wake);
    }
};

// True once the thread sits in poll.
bool in_poll(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    return (f >> nr) && nr == SYS_poll;
}

bool wait_for(const std::function<bool()> &pred) {
    // The answer of the look that ended the wait: a second look could find
    // the thread woken in between.
    for (int i = 0; i < 20000; i++) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ChildRun, TimeBoundKillsTheChildWhenTheClockPassesIt) {
    Page clock;
    child_spec_t s;
    // The child says it has written its line by a file of its own, so that
    // the clock moves only once the line is in the pipe.
    const std::string mark = clock.dir + "/written";
    s.argv = {"/bin/sh", "-c", "echo before; : >'" + mark + "'; exec sleep 100000"};
    s.out = child_pipe();
    s.timeout_ms = 5000;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    child_result_t r;
    std::thread t([&] {
        tid = (pid_t)syscall(SYS_gettid);
        r = child_run(s);
        done = true;
    });
    // The bound ends a wait on the pipes: only once the clock passes it.
    const bool waiting = wait_for([&] { return access(mark.c_str(), F_OK) == 0 && tid.load() != 0 && in_poll(tid.load()); });
    EXPECT_TRUE(waiting);
    if (waiting) {
        clock.advance(4999);
        EXPECT_TRUE(wait_for([&] { return done.load() || in_poll(tid.load()); }));
        EXPECT_FALSE(done.load()) << "ended before the clock reached the bound";
    }
    clock.advance(waiting ? 1 : 100000);
    t.join();
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(r.out, "before\n");

    // A child that ends in time keeps its own status.
    s.argv = {"/bin/sh", "-c", "exit 5"};
    r = child_run(s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 5);
    std::string cmd = "rm -rf " + clock.dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}
#endif

TEST(ChildRun, ChildrenOfTwoThreadsAtOnce) {
    auto work = [](int id, int *ok) {
        for (int i = 0; i < 20; i++) {
            child_spec_t s;
            s.argv = {"/bin/echo", std::to_string(id), std::to_string(i)};
            s.out = child_pipe();
            child_result_t r = child_run(s);
            if (r.status == 0 && r.out == std::to_string(id) + " " + std::to_string(i) + "\n") ++*ok;
        }
    };
    int a = 0, b = 0;
    std::thread t1(work, 1, &a), t2(work, 2, &b);
    t1.join();
    t2.join();
    EXPECT_EQ(a, 20);
    EXPECT_EQ(b, 20);
}

TEST(ChildSeam, RecordsEachStartAndAnswersWithCannedOutput) {
    std::string d = tmpdir();
    child_fake_t fake;
    fake.answer("vpshow", {0, 0, "Group PairVol\nG1 v1\n", ""});
    fake.answer("vpshow", {0, 239, "", "no group\n"});   // the second run on: this one
    fake.answer("klivmstart", {EACCES, 0, "", ""});

    child_spec_t s;
    s.argv = {"/opt/x/vpshow", "-g", "G1", "-l"};
    s.env = {"KLIVMINST=1"};
    s.out = child_pipe();
    s.err = child_pipe();
    s.timeout_ms = 3000;
    child_result_t r = child_run(s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(child_words(r.out, "t")[1], (std::vector<std::string>{"t", "G1", "v1"}));
    r = child_run(s);
    EXPECT_EQ(r.status, 239);
    EXPECT_EQ(r.err, "no group\n");
    EXPECT_EQ(child_run(s).status, 239);

    // A start answered with an error, and a program nobody answers for.
    s.argv = {"klivmstart", "1"};
    r = child_run(s);
    EXPECT_EQ(r.start_errno, EACCES);
    EXPECT_EQ(r.start_what, "klivmstart");
    s.argv = {"/bin/rm", "-rf", d};
    EXPECT_EQ(child_run(s).start_errno, ENOENT);
    struct stat st;
    EXPECT_EQ(stat(d.c_str(), &st), 0);   // nothing ran

    // A child talked with: its input is recorded, its canned lines read.
    fake.answer("arrcfg", {0, 3, "User : \nok\n", ""});
    s = child_spec_t{};
    s.argv = {"arrcmd.exe", "-a", "qry"};
    s.program = "/r/KLIVM/etc/arrcfg";
    s.in = s.out = child_pipe();
    child_t *c = child_start(s, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(child_write(c, "me\n", 3), 0);
    static wordlist_t wl;
    ASSERT_NE(child_read_words(c, "t", &wl), nullptr);
    EXPECT_STREQ(wl.word[1], "User");
    EXPECT_EQ(child_end(c), 3);

    // Output not on a pipe goes where the child's would.
    fake.answer("arrquery", {0, 0, "to a file\n", ""});
    s = child_spec_t{};
    s.argv = {"arrquery"};
    s.out = child_file(d + "/q.txt");
    EXPECT_EQ(child_run(s).status, 0);
    EXPECT_EQ(slurp(d + "/q.txt"), "to a file\n");

    ASSERT_EQ(fake.calls.size(), 7u);
    EXPECT_EQ(fake.calls[0].argv, (std::vector<std::string>{"/opt/x/vpshow", "-g", "G1", "-l"}));
    EXPECT_EQ(fake.calls[0].env, (std::vector<std::string>{"KLIVMINST=1"}));
    EXPECT_EQ(fake.calls[0].timeout_ms, 3000);
    EXPECT_EQ(fake.calls[4].argv, (std::vector<std::string>{"/bin/rm", "-rf", d}));
    EXPECT_EQ(fake.calls[5].program, "/r/KLIVM/etc/arrcfg");
    EXPECT_EQ(fake.calls[5].input, "me\n");
    std::string cmd = "rm -rf " + d;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
