// Log and trace routing, the line prefix, header marks, trace filtering and dumps.
#include "platform/klivdg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bfile.h"
#include "platform/clock.h"
#include "platform/errrec.h"
#include "platform/procinfo.h"
#include "platform/testclock.h"

namespace {

std::vector<std::string> g_got;
int g_hook_result = 1;
int record_hook(const char *t) {
    g_got.emplace_back(t);
    return g_hook_result;
}
std::vector<std::string> g_got2;
int record_hook2(const char *t) {
    g_got2.emplace_back(t);
    return 1;
}

char g_header[DG_HEADER_MAX];
char g_cmdline[DG_CMDLINE_MAX];

class Output : public ::testing::Test {
  protected:
    void SetUp() override {
        g_got.clear();
        g_got2.clear();
        g_hook_result = 1;
        dg_set_hooks(nullptr, nullptr);
        dg_set_default_hooks(nullptr, nullptr);
        dg_set_log_file(nullptr);
        dg_set_trace_file(nullptr);
        dg_set_trace_ctl(nullptr);
        g_header[0] = g_cmdline[0] = '\0';
        dg_set_header_source(g_header, g_cmdline);
        dg_clear_header_marks();
        dg_reset_trace_nesting();
        err_clear();
    }
    void set_header() {
        snprintf(g_header, sizeof g_header, "COMMAND ERROR  : EUserId for KLIV : root (0)  Mon Jan  1 00:00:00 2024\n");
        snprintf(g_cmdline, sizeof g_cmdline, "CMDLINE : prog -x\n");
        dg_clear_header_marks();
    }
    void trace_all(unsigned level) {
        trace_ctl_t c{};
        c.flags = TRC_ON;
        c.level = (uint8_t)level;
        trace_cat_set_all(&c, true);
        dg_set_trace_ctl(&c);
    }
    void TearDown() override {
        dg_set_log_file(nullptr);
        dg_set_trace_file(nullptr);
        for (const std::string& d : dirs_) std::filesystem::remove_all(d);
    }
    std::string tmpdir() {
        char t[] = "/tmp/klivdg_testXXXXXX";
        dirs_.emplace_back(mkdtemp(t));
        return dirs_.back();
    }
    std::vector<std::string> dirs_;
};

const std::regex PREFIX(R"(^\d\d:\d\d:\d\d-[0-9a-f]{5}-\d{8}- )");

TEST_F(Output, LogLineWithoutSinksGoesToStderrWithPrefix) {
    testing::internal::CaptureStderr();
    int r = log_printf("x=%d\n", 5);
    std::string s = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s.size(), 25u + 4u);
    EXPECT_TRUE(std::regex_search(s, PREFIX)) << s;
    EXPECT_EQ(s.substr(25), "x=5\n");
    EXPECT_EQ(r, 29);
    char pid[16];
    snprintf(pid, sizeof pid, "-%08d- ", getpid());
    EXPECT_EQ(s.substr(14, 11), pid);
    // A pending header never reaches standard error.
    set_header();
    testing::internal::CaptureStderr();
    log_printf_raw("raw\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "raw\n");
}

TEST_F(Output, EveryLogLineEndsWithALineFeed) {
    dg_set_default_hooks(record_hook, record_hook);
    log_printf("EMON [mon_lresptmo] : Timeout on W_LRESPW state ");
    log_printf("%s", "L_WTEVT_FAIL:klivnxhst() failed");
    log_printf("ends\n");
    log_printf("%s", std::string(5000, 'a').c_str());
    ASSERT_EQ(g_got.size(), 4u);
    EXPECT_EQ(g_got[0].substr(25), "EMON [mon_lresptmo] : Timeout on W_LRESPW state \n");
    EXPECT_EQ(g_got[1].substr(25), "L_WTEVT_FAIL:klivnxhst() failed\n");
    EXPECT_EQ(g_got[2].substr(25), "ends\n");
    EXPECT_EQ(g_got[3].size(), (size_t)LOG_LINE_MAX - 1);
    EXPECT_EQ(g_got[3].back(), '\n');
}

TEST_F(Output, OverlongLinesAreCut) {
    std::string big(5000, 'a');
    dg_set_default_hooks(record_hook, record_hook);
    log_printf("%s\n", big.c_str());
    log_printf_raw("%s", big.c_str());
    trace_printf("%s\n", big.c_str());
    ASSERT_EQ(g_got.size(), 3u);
    for (auto &s : g_got) {
        EXPECT_EQ(s.size(), (size_t)LOG_LINE_MAX - 1);
        EXPECT_EQ(s.back(), '\n');
    }
    // header + command line + line stay within the composition buffer
    memset(g_header, 'h', DG_HEADER_MAX - 1);
    g_header[DG_HEADER_MAX - 1] = '\0';
    memset(g_cmdline, 'c', DG_CMDLINE_MAX - 1);
    g_cmdline[DG_CMDLINE_MAX - 1] = '\0';
    dg_clear_header_marks();
    g_got.clear();
    log_printf_raw("%s\n", big.c_str());
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_TRUE(g_got[0] == std::string(g_header) + g_cmdline + std::string(LOG_LINE_MAX - 2, 'a') + "\n");
}

// Texts of the arguments cannot start a line of their own: their control
// characters are written as \xHH; the format's own newlines, and the newlines
// that end the whole text, stay.
TEST_F(Output, ControlCharactersOfArgumentsAreEscaped) {
    char b[LOG_LINE_MAX];
    auto text = [&](int n) { return n < 0 ? std::string("<fail>") : std::string(b); };
    EXPECT_EQ(text(log_format(b, sizeof b, "R_RDCFG:'%s' is not found\n", "g1\n12:00:00-00000-00000001- forged")),
              "R_RDCFG:'g1\\x0a12:00:00-00000-00000001- forged' is not found\n");
    EXPECT_EQ(text(log_format(b, sizeof b, "%s", "a line\n")), "a line\n");
    EXPECT_EQ(text(log_format(b, sizeof b, "%s%s", "a line\n\n", "")), "a line\n\n");
    EXPECT_EQ(text(log_format(b, sizeof b, "[%s]\n%s\n", "p", "q")), "[p]\nq\n");
    EXPECT_EQ(text(log_format(b, sizeof b, "%c|%s|%-6.3s|", '\r', "t\tb\x7f\x1b[2J", "\x01\x02\x03\x04")),
              "\\x0d|t\\x09b\\x7f\\x1b[2J|\\x01\\x02\\x03   |");
    // Everything else as printf writes it.
    const int i = -42;
    const long long ll = 1234567890123LL;
    const size_t z = 77;
    const double d = 3.25;
    void *ptr = &b;
    char want[256];
    snprintf(want, sizeof want, "%5d|%-5s|%05.1f|%x|%lld|%zu|%*d|%.*s|%%|%p|%hhu|%lu|%#o|%e|%g|%+i|%ls", i, "ab", d, 255u,
             ll, z, 6, 7, 3, "abcdef", ptr, (unsigned char)300, 9ul, 8u, d, d, 5, L"w");
    EXPECT_EQ(text(log_format(b, sizeof b, "%5d|%-5s|%05.1f|%x|%lld|%zu|%*d|%.*s|%%|%p|%hhu|%lu|%#o|%e|%g|%+i|%ls", i, "ab",
                              d, 255u, ll, z, 6, 7, 3, "abcdef", ptr, (unsigned char)300, 9ul, 8u, d, d, 5, L"w")),
              want);
    // A text too long for the buffer is cut, and says so.
    std::string big(3000, 'x');
    EXPECT_GE(log_format(b, 100, "%s\n", big.c_str()), 100);
    EXPECT_EQ(strlen(b), 99u);
    // Through the log: one line.
    dg_set_default_hooks(record_hook, record_hook);
    log_printf("group %s\n", "g\nforged");
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].substr(25), "group g\\x0aforged\n");
}

// The plain conversions (no flags, width or precision) come out as printf
// writes them, also at the ends of their ranges and cut to a short buffer.
TEST_F(Output, PlainConversionsAsPrintf) {
    char b[128], want[128];
    const char *null_text = nullptr;
    struct Case {
        std::function<int(char *, int)> ours, printfs;
    };
#define BOTH(...) {[&](char *o, int n) { return log_format(o, n, __VA_ARGS__); }, \
                   [&](char *o, int n) { return snprintf(o, (size_t)n, __VA_ARGS__); }}
    const Case cases[] = {
        BOTH("%d|%d|%d|%i", 0, -1, INT_MIN, INT_MAX),
        BOTH("%u|%x|%X|%u", 0u, 0xdeadbeefu, 0xabcdefu, UINT_MAX),
        BOTH("%ld|%lu|%lx|%lld|%llu", LONG_MIN, ULONG_MAX, 0x1234abcdul, LLONG_MIN, ULLONG_MAX),
        BOTH("%zu|%zd|%jd|%td", (size_t)77, (ssize_t)-5, (intmax_t)-9, (ptrdiff_t)12),
        BOTH("[%s][%s][%s]", "abc", "", null_text),
        BOTH("%hd|%hhu|%5d|%-3u|%05x", 70000, 300, 42, 7u, 0xabu),
        BOTH("%%%% the format's own text%%, %s, and more of it to the end%%", "an argument"),
    };
#undef BOTH
    for (const auto &c : cases) {
        for (int size : {128, 6, 1}) {
            int n = c.ours(b, size);
            EXPECT_EQ(n, c.printfs(want, size)) << want;
            EXPECT_STREQ(b, want) << size;
        }
    }
}

TEST_F(Output, PendingHeaderReachesEachHookRouteOnce) {
    set_header();
    std::string hdr = std::string(g_header) + g_cmdline;
    dg_set_default_hooks(record_hook, record_hook);
    log_printf_raw("one\n");
    log_printf_raw("two\n");
    trace_printf_raw("t1\n");  // the trace default route has its own mark
    ASSERT_EQ(g_got.size(), 3u);
    EXPECT_EQ(g_got[0], hdr + "one\n");
    EXPECT_EQ(g_got[1], "two\n");
    EXPECT_EQ(g_got[2], hdr + "t1\n");

    // A hook that did not take the text gets the header again next time.
    g_got.clear();
    dg_clear_header_marks();
    g_hook_result = 0;
    log_printf_raw("a\n");
    g_hook_result = 1;
    log_printf_raw("b\n");
    log_printf_raw("c\n");
    ASSERT_EQ(g_got.size(), 3u);
    EXPECT_EQ(g_got[0], hdr + "a\n");
    EXPECT_EQ(g_got[1], hdr + "b\n");
    EXPECT_EQ(g_got[2], "c\n");

    // The primary hook takes precedence and has its own mark; results pass back.
    g_got.clear();
    dg_set_hooks(record_hook2, nullptr);
    EXPECT_EQ(log_printf_raw("p\n"), 1);
    EXPECT_EQ(log_printf_raw("q\n"), 1);
    EXPECT_TRUE(g_got.empty());
    ASSERT_EQ(g_got2.size(), 2u);
    EXPECT_EQ(g_got2[0], hdr + "p\n");
    EXPECT_EQ(g_got2[1], "q\n");

    // Silencing with log_discard: nothing anywhere, and 0 back.
    dg_set_hooks(log_discard, log_discard);
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_printf("quiet\n"), 0);
    trace_printf("quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(g_got.empty());
}

TEST_F(Output, LogFileRouteWritesHeaderOnceEvenWhenWritesFail) {
    std::string dir = tmpdir();
    std::string path = dir + "/klivm_log.txt";
    bfile_t *f = nullptr;
    ASSERT_EQ(bfile_open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644, 0, &f, nullptr, nullptr), 0);
    dg_set_log_file(f);
    dg_set_default_hooks(record_hook, record_hook);
    set_header();
    EXPECT_EQ(log_printf_raw("first\n"), 6);
    log_printf_raw("second\n");
    EXPECT_TRUE(g_got.empty());  // the file takes precedence over the default hook
    FILE *fp = fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char buf[1024] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, fp);
    fclose(fp);
    EXPECT_EQ(std::string(buf, n), std::string(g_header) + g_cmdline + "first\nsecond\n");

    // Writes that fail: the mark is still set, the failure comes back as -1.
    dg_clear_header_marks();
    int fd = f->fd.fd;
    int saved = dup(fd);
    close(fd);
    EXPECT_EQ(log_printf_raw("lost\n"), -1);
    dup2(saved, fd);
    close(saved);
    EXPECT_EQ(log_printf_raw("after\n"), 6);
    fp = fopen(path.c_str(), "r");
    n = fread(buf, 1, sizeof buf - 1, fp);
    fclose(fp);
    EXPECT_EQ(std::string(buf, n), std::string(g_header) + g_cmdline + "first\nsecond\nafter\n");
    err_clear();

    // Without a file record the lines fall through to the default hook.
    dg_set_log_file(nullptr);
    log_printf_raw("hook\n");
    ASSERT_EQ(g_got.size(), 1u);
    bfile_close(f);
}

TEST_F(Output, TraceLevelsAndCategories) {
    dg_set_default_hooks(nullptr, record_hook);
    struct Case {
        unsigned trclevel;
        std::vector<unsigned> enabled;
        unsigned level;
        bool printed;
    } cases[] = {
        {4, {510}, 5, false},   // above the trace level
        {5, {510}, 5, true},    // at the trace level, common category on
        {15, {}, 5, false},     // empty category mask
        {5, {23}, 5, false},    // listed category 510 not enabled
        {5, {0}, 4, false},
        {5, {15}, 1, true},     // any listed category enabled is enough
        {0, {510}, 0, true},
    };
    for (auto &c : cases) {
        g_got.clear();
        trace_ctl_t ctl{};
        ctl.level = (uint8_t)c.trclevel;
        for (unsigned cat : c.enabled) trace_cat_set(&ctl, cat, true);
        dg_set_trace_ctl(&ctl);
        dg_trace(c.level, 15, 510, TRC_END, "lvl %u\n", c.level);
        EXPECT_EQ(g_got.size(), c.printed ? 1u : 0u) << c.trclevel << " " << c.level;
        if (c.printed && !g_got.empty()) {
            EXPECT_TRUE(std::regex_search(g_got[0], PREFIX));
            EXPECT_EQ(g_got[0].substr(25), "lvl " + std::to_string(c.level) + "\n");
        }
    }
    // Raw text at 200 and above: level - 200, no prefix.
    g_got.clear();
    trace_all(5);
    dg_trace(205, 510, TRC_END, "raw %d\n", 7);
    dg_trace(206, 510, TRC_END, "hidden\n");
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0], "raw 7\n");
    // Category bit layout of the wire record: c = 17 is bit 1 of byte 2.
    trace_ctl_t c{};
    trace_cat_set(&c, 17, true);
    EXPECT_EQ(c.catmask[2], 0x02);
    EXPECT_FALSE(trace_cat_enabled(&c, 511));
}

TEST_F(Output, TraceDumpThroughDgTrace) {
    dg_set_default_hooks(nullptr, record_hook);
    trace_all(1);
    unsigned char data[20];
    for (int i = 0; i < 20; i++) data[i] = (unsigned char)i;
    dg_trace(101, 510, TRC_END, "TITLE", data, 20);
    dg_trace(102, 510, TRC_END, "HIDDEN", data, 20);
    ASSERT_EQ(g_got.size(), 4u);  // title, column header, two data lines
    EXPECT_EQ(g_got[0].substr(25), "               *****  TITLE  *****\n");
    EXPECT_EQ(g_got[1].rfind(" ---ADDR--- -OFF-", 0), 0u);
    EXPECT_EQ(g_got[3].substr(12, 6), "0010: ");
    EXPECT_EQ(g_got[3].substr(20, 8), "10111213");
    EXPECT_EQ(g_got[3].substr(28, 30), std::string(30, ' '));
}

TEST_F(Output, HexDumpLayout) {
    dg_set_default_hooks(record_hook, nullptr);
    std::vector<unsigned char> d(300);
    for (size_t i = 0; i < d.size(); i++) d[i] = (unsigned char)i;
    d[0] = 0xF5;
    d[1] = 0x41;
    d[2] = 0x0A;
    d[3] = 0x7F;
    int r = dg_hexdump(1, "T", d.data(), 300);
    const std::string colhdr =
        " ---ADDR--- -OFF-   0-1-2-3- 4-5-6-7- 8-9-A-B- C-D-E-F-     ------CHAR------\n";
    int headers = 0, lines = 0;
    for (size_t i = 1; i < g_got.size(); i++) {
        if (g_got[i] == colhdr)
            headers++;
        else
            lines++;
    }
    EXPECT_EQ(headers, 2);
    EXPECT_EQ(lines, 19);
    EXPECT_EQ(g_got[1], colhdr);
    EXPECT_EQ(g_got[18], colhdr);  // before the line of byte 256
    const std::string &l0 = g_got[2];
    ASSERT_EQ(l0.size(), 79u);
    char addr[16];
    snprintf(addr, sizeof addr, "[0x%08x]", (unsigned)(uintptr_t)d.data());
    EXPECT_EQ(l0.substr(0, 12), addr);
    EXPECT_EQ(l0.substr(12, 8), "0000:   ");
    EXPECT_EQ(l0.substr(20, 35), "f5410a7f 04050607 08090a0b 0c0d0e0f");
    EXPECT_EQ(l0.substr(55, 5), "     ");
    EXPECT_EQ(l0.substr(60, 16), "5A..............");
    EXPECT_EQ(l0.substr(76), "  \n");
    const std::string &last = g_got.back();
    EXPECT_EQ(last.substr(12, 5), "0120:");
    EXPECT_EQ(last.substr(20, 35), "20212223 24252627 28292a2b         ");
    EXPECT_EQ(last.substr(60, 16), " !\"#$%&'()*+    ");
    EXPECT_EQ(r, 1);  // the last line's write result
    // Nothing to dump: the title only, and the count back.
    g_got.clear();
    EXPECT_EQ(dg_hexdump(1, "E", d.data(), 0), 0);
    EXPECT_EQ(g_got.size(), 1u);
    // An overlong title is cut to 81 characters.
    g_got.clear();
    std::string title(200, 't');
    dg_hexdump(1, title.c_str(), d.data(), 1);
    EXPECT_EQ(g_got[0].substr(25), "               *****  " + std::string(81, 't') + "  *****\n");
}

TEST_F(Output, TraceFileOpenedByFirstLineUnlessBypassed) {
    std::string dir = tmpdir();
    std::string path = dir + "/klivc_1_trc.txt";
    bfile_t *f = nullptr;
    ASSERT_EQ(bfile_open(nullptr, O_WRONLY, 0644, BF_NOOPEN | BF_BUFFERED | BF_WHOLELINES, &f, nullptr, nullptr), 0);
    dg_set_trace_file(f);
    ASSERT_EQ(dg_set_trace_path(path.c_str()), 0);
    dg_set_default_hooks(nullptr, record_hook);
    set_header();

    trace_all(5);
    dg_trace_ctl()->flags |= TRC_BYPASS;
    dg_trace(4, 510, TRC_END, "bypassed\n");
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);  // never created
    ASSERT_EQ(g_got.size(), 1u);            // the default hook took it

    dg_trace_ctl()->flags = TRC_ON | TRC_BUFFERED;
    dg_trace(4, 510, TRC_END, "one\n");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);  // buffered
    // The next call sees a trace setting it has not seen with the file open:
    // it flushes and applies the buffering before its own line.
    dg_trace(4, 510, TRC_END, "two\n");
    EXPECT_EQ(g_got.size(), 1u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ((size_t)st.st_size, strlen(g_header) + strlen(g_cmdline) + 29);
    EXPECT_EQ(trace_flush(0), 29);
    FILE *fp = fopen(path.c_str(), "r");
    char buf[2048] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, fp);
    fclose(fp);
    std::string s(buf, n);
    EXPECT_EQ(s.rfind(std::string(g_header) + g_cmdline, 0), 0u);
    EXPECT_NE(s.find("one\n"), std::string::npos);
    EXPECT_NE(s.find("two\n"), std::string::npos);

    // A trace control without the buffered bit takes effect at the next trace call.
    dg_trace_ctl()->flags = TRC_ON;
    dg_trace(4, 510, TRC_END, "three\n");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ((size_t)st.st_size, n + 31);
    bfile_close(f);
}

// Every failed write of the trace file route is reported on its own: the
// header line, the command line and the text each leave their own report.
TEST_F(Output, TraceFileWriteFailuresAreEachReported) {
    static int calls = 0;
    calls = 0;
    bfile_cb_t cb{[](void *, bfile_t *, const void *, int) -> int {
                      calls++;
                      err_set_gen("test", calls, "trace write %d failed.", calls);
                      return -1;
                  },
                  nullptr};
    bfile_t *f = nullptr;
    std::string dir = tmpdir();
    std::string path = dir + "/trc.txt";
    ASSERT_EQ(bfile_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, BF_CALLBACK, &f, nullptr, &cb), 0);
    dg_set_trace_file(f);
    dg_set_default_hooks(record_hook, nullptr);
    set_header();
    trace_all(5);
    EXPECT_EQ(trace_printf_raw("line\n"), -1);
    std::string all;
    for (auto &t : g_got) all += t;
    for (const char *want : {"ErrInfo: trace write 1 failed.\n", "ErrInfo: trace write 2 failed.\n",
                             "ErrInfo: trace write 3 failed.\n",
                             "ErrInfo: File mode error, flush on non-buffered file.\n"})
        EXPECT_NE(all.find(want), std::string::npos) << want;
    EXPECT_EQ(err_block()->flags, 0u);  // reported and cleared
    // The header is not written again on the route after failing once.
    calls = 0;
    g_got.clear();
    trace_printf_raw("again\n");
    EXPECT_EQ(calls, 1);
    dg_set_trace_file(nullptr);
    bfile_close(f);
}

TEST_F(Output, TraceFileThatCannotBeOpenedFallsThrough) {
    bfile_t *f = nullptr;
    ASSERT_EQ(bfile_open(nullptr, O_WRONLY, 0644, BF_NOOPEN, &f, nullptr, nullptr), 0);
    dg_set_trace_file(f);
    dg_set_trace_path("/nonexistent-dir/x/trc.txt");
    trace_all(5);
    testing::internal::CaptureStderr();
    trace_printf_raw("to stderr\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
    EXPECT_NE(err_block()->flags & ERR_F_SYSCALL, 0u);
    EXPECT_STREQ(err_block()->callname, "open");
    EXPECT_EQ(dg_set_trace_path(std::string(300, 'p').c_str()), -1);
    EXPECT_STREQ(dg_trace_path(), "/nonexistent-dir/x/trc.txt");
    dg_set_trace_file(nullptr);
    free(f->buf);
    free(f);
}

TEST_F(Output, DeferredFlushWaitsForTheWriteInProgress) {
    std::string dir = tmpdir();
    std::string path = dir + "/trc.txt";
    bfile_t *f = nullptr;
    ASSERT_EQ(bfile_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, BF_BUFFERED, &f, nullptr, nullptr), 0);
    dg_set_trace_file(f);
    trace_all(5);
    dg_trace_ctl()->flags |= TRC_BUFFERED;
    // A hook that asks for a deferred flush in the middle of a trace write.
    static bool flushed_inside = false;
    static std::string p;
    p = path;
    dg_set_hooks(nullptr, [](const char *) -> int {
        struct stat st;
        trace_flush(1);
        stat(p.c_str(), &st);
        flushed_inside = st.st_size != 0;
        return 1;
    });
    bfile_write(f, "buffered\n", 9);
    trace_write("x\n");
    EXPECT_FALSE(flushed_inside);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 9);  // flushed when the write left
    dg_set_hooks(nullptr, nullptr);
    bfile_close(f);
}

// Threads that log, trace and record errors at once (receiver threads and
// the main loop): every line reaches the hook whole, each pending header once.
TEST_F(Output, ConcurrentWritersLoseNothing) {
    set_header();
    dg_set_hooks(record_hook, record_hook);
    trace_all(15);
    constexpr int THREADS = 4, LINES = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < THREADS; t++)
        ts.emplace_back([t] {
            for (int i = 0; i < LINES; i++) {
                log_printf("log %d %d\n", t, i);
                if (dg_tracing()) dg_trace(1, TRC_CAT_COMMON, TRC_END, "trace %d %d\n", t, i);
                err_set_gen("test", i, "thread %d line %d", t, i);
                if (i % 50 == 0) err_clear();
            }
        });
    for (auto &th : ts) th.join();
    int logs = 0, traces = 0, headers = 0;
    for (const std::string &l : g_got) {
        if (l.find("COMMAND ERROR") != std::string::npos) headers++;
        if (l.find("- log ") != std::string::npos) logs++;
        if (l.find("- trace ") != std::string::npos) traces++;
    }
    EXPECT_EQ(logs, THREADS * LINES);
    EXPECT_EQ(traces, THREADS * LINES);
    EXPECT_EQ(headers, 2);   // one per route (log, trace)
    EXPECT_NE(std::string(err_block()->generic.text).find("thread "), std::string::npos);
    dg_set_hooks(nullptr, nullptr);
    dg_set_trace_ctl(nullptr);
    err_clear();
}

#ifdef KLIVM_TEST_CLOCK
// The prefix of every line follows the time of day as it moves: on, back,
// within a second and across a second, a minute, an hour and a day. The
// clock is this process's own page, so the check runs in a child.
TEST_F(Output, LinePrefixFollowsTheTimeOfDay) {
    const std::string dir = tmpdir(), path = dir + "/clock";
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, sizeof(tclk_page_t)) != 0) _exit(2);
        auto *page = static_cast<tclk_page_t *>(
            mmap(nullptr, sizeof(tclk_page_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (page == MAP_FAILED) _exit(2);
        const int64_t base = 1700000000000;   // a whole second
        tclk_write(page, true, base, 0);
        clk_use_page(path.c_str());
        dg_set_hooks(record_hook, nullptr);
        const int64_t steps[] = {base,          base + 1,     base + 999,          base + 1000,  base + 59999,
                                 base + 60000,  base + 3600000, base + 500,        base - 1,     base + 86400000,
                                 base + 86400000 + 12345, base + 86399999};
        int bad = 0;
        for (int64_t ms : steps) {
            tclk_write(page, true, ms, 0);
            g_got.clear();
            log_printf("t\n");
            time_t tt = (time_t)(ms / 1000);
            struct tm tmv {};
            localtime_r(&tt, &tmv);
            char want[64];
            snprintf(want, sizeof want, "%2.2d:%2.2d:%2.2d-%05x-%08d- t\n", tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                     (unsigned)((ms % 1000) * 1000) & 0xfffff, get_pid() % 100000000);
            if (g_got.size() != 1 || g_got[0] != want) {
                fprintf(stderr, "at %lld: got \"%s\", want \"%s\"\n", (long long)ms, g_got.empty() ? "" : g_got[0].c_str(),
                        want);
                bad++;
            }
        }
        _exit(bad == 0 ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}
#endif

TEST(Identity, TimeTextAndDaytime) {
    // Each thread has its own buffer: another thread's call leaves this
    // thread's text alone; a later time gives another text.
    const char *p = time_text(86400 * 365);
    std::string a = p;
    std::thread([] { time_text(86400 * 365 + 7200); }).join();
    EXPECT_EQ(std::string(p), a);
    EXPECT_NE(std::string(time_text(86400 * 365 + 7200)), a);
    std::string t = time_text(get_time());
    EXPECT_EQ(t.size(), 25u);
    EXPECT_EQ(t.back(), '\n');
    const daytime_t *d = get_daytime();
    EXPECT_GE(d->usec, 0);
    EXPECT_LT(d->usec, 1000000);
    EXPECT_EQ(d->usec % 1000, 0);
    EXPECT_EQ(get_pid(), (int)getpid());
    char want[64];
    snprintf(want, sizeof want, " (%d)", (int)geteuid());
    EXPECT_NE(std::string(get_euserid()).find(want), std::string::npos);
}

// The host name is taken once per process, so the check runs in a fresh
// process: a child in its own host-name namespace (needs the right to create
// one) runs this program again for the disabled case below.
TEST(Identity, HostNameStopsAtTheFirstPoint) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWUTS) != 0) _exit(77);
        const char name[] = "arrayhost.example.com";
        if (sethostname(name, sizeof name - 1) != 0) _exit(77);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execl("/proc/self/exe", "klivdg_test", "--gtest_filter=Identity.DISABLED_HostNameInNamespace",
              "--gtest_also_run_disabled_tests", (char *)nullptr);
        _exit(78);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no host-name namespace";
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(Identity, DISABLED_HostNameInNamespace) { EXPECT_STREQ(get_hostname(), "arrayhost"); }

}  // namespace
