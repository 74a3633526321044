// Command-line utilities: number parsers, capacity, EBCDIC codec, MU text,
// log root, keyword filter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cmdutil.h"

namespace {

// A leading h is skipped, and base 0 picks the base from the prefix: "010" is 8 in base 0 but 10
// in base 10. Bad text gives -1, which a caller cannot tell from a parsed "-1".
TEST(CmdUtil, ParseInt) {
    struct {
        const char *text;
        int base, value;
    } cases[] = {
        {"12", 10, 12}, {"h12", 10, 12}, {"h1", 0, 1}, {"h", 10, -1}, {"12x", 10, -1},
        {"0x1f", 0, 31}, {"010", 0, 8}, {"010", 10, 10}, {"ff", 16, 255}, {"-5", 10, -5},
    };
    for (auto &c : cases) EXPECT_EQ(parse_int(c.text, c.base), c.value) << c.text;
    EXPECT_EQ(parse_uint("h4000000000", 10), 4000000000u);
    // The error value is 4294967295 as unsigned, the same as UINT_MAX, so bad text, a saturated
    // number and "-1" all look alike to the caller.
    EXPECT_EQ(parse_uint("7q", 10), (unsigned)-1);
    // Beyond 32 bits a number saturates; it never wraps to a small value.
    EXPECT_EQ(parse_int("4294967297", 10), INT_MAX);
    // Cut to 32 bits this number would be -1 and read as bad text.
    EXPECT_EQ(parse_int("-4294967297", 10), INT_MIN);
    EXPECT_EQ(parse_uint("4294967296", 10), UINT_MAX);
    EXPECT_EQ(parse_uint("-1", 10), UINT_MAX);
    // A small negative number is taken modulo 2^32: -2 becomes 4294967294.
    EXPECT_EQ(parse_uint("-2", 10), UINT_MAX - 1);
}

// Hexadecimal text is split before its last eight digits: "0x1ffffffff" is high half 1 and low
// half ffffffff. With all 16 digits the top bit may be set, and the result is then negative.
TEST(CmdUtil, ParseInt64) {
    struct {
        const char *text;
        int base;
        int64_t value;
    } cases[] = {
        {"0x1ffffffff", 0, 0x1ffffffffLL},           // nine digits: first is the high half
        {"123456789", 16, 0x123456789LL},
        {"0xFFFFFFFF", 0, 0xffffffffLL},            // eight digits: unsigned low half
        {"0xdeadbeefcafef00d", 0, (int64_t)0xdeadbeefcafef00dULL},
        {"0xg1", 0, -1}, {"0x1g23456789", 0, -1},   // bad digit in either half
        {"0x12345678123456789", 0, -1},             // 17 digits do not fit
        {"0x", 0, -1},
        {"9000000000", 10, 9000000000LL}, {"9000000000", 0, 9000000000LL},
        {"-42", 10, -42}, {"12a", 10, -1}, {"", 10, -1},
        {"99999999999999999999", 10, -1},          // out of range, not clamped
    };
    for (auto &c : cases) EXPECT_EQ(parse_int64(c.text, c.base), c.value) << c.text;

    EXPECT_EQ(parse_int64_checked("0", 10), 0);
    EXPECT_EQ(parse_int64_checked("0x0", 0), 0);
    // Nine digits again, with a low half of zero, which must not be taken for a failure.
    EXPECT_EQ(parse_int64_checked("0x100000000", 0), 0x100000000LL);
    EXPECT_EQ(parse_int64_checked("12", 10), 12);
}

// Only the text before the first dash counts. "-3" has nothing there and gives 0, just as empty
// text does, while a bad digit before the dash gives -1.
TEST(CmdUtil, ParseIntToDash) {
    struct {
        const char *text;
        int value;
    } cases[] = {{"12-34", 12}, {"12", 12}, {"", 0}, {"-3", 0}, {"1a-2", -1}, {"h2-0", 2}};
    for (auto &c : cases) EXPECT_EQ(parse_int_to_dash(c.text, 10), c.value) << c.text;
}

// With a suffix, the scale is the number of result units in one K: "1M" at scale 2 is 1024 * 2 =
// 2048. Without a suffix the number is returned unscaled, so "5" stays 5 at scale 7. A leading
// zero does not mean octal, but 0x does mean hexadecimal.
TEST(CmdUtil, ParseCapacity) {
    struct {
        const char *text;
        int scale;
        int64_t value;
    } cases[] = {
        {"10K", 2, 20}, {"1M", 2, 2048}, {"1m", 2, 2048}, {"5", 2, 5}, {"5", 7, 5},
        {"1G", 1, 1 << 20}, {"2T", 2, 4LL << 30}, {"010", 2, 10}, {"0x10K", 2, 32},
        {"1.5G", 2, -1}, {"-1K", 2, -1}, {"", 2, -1}, {"K", 2, -1}, {"+5", 2, -1},
        {"9999999999999T", 2, -1},   // does not fit in 64 bits
    };
    for (auto &c : cases) {
        // No case expects this value, so an output that was never written shows up. Failure is
        // reported through the output as -1; the return value is 0 either way.
        int64_t v = 12345;
        EXPECT_EQ(parse_capacity(c.text, &v, c.scale), 0);
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(CmdUtil, Ebcdic12) {
    // Each digit is 0xF0 plus its value, right-aligned in twelve bytes: 12345 takes seven leading
    // zeros.
    const uint8_t b12345[] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};
    EXPECT_EQ(memcmp(ebcdic12_encode(12345), b12345, 12), 0);
    EXPECT_EQ(ebcdic12_encode(12345)[12], 0);
    EXPECT_EQ(ebcdic12_decode(b12345), 12345);

    for (int32_t n : {0, 1, 7, 65535, 2147483647}) {
        uint8_t buf[13] = {};
        EXPECT_EQ(ebcdic12_encode_to(buf, n), 12);
        EXPECT_EQ(buf[12], 0);  // nothing written past the 12 bytes
        EXPECT_EQ(ebcdic12_decode(buf), n);
    }
    // The bytes are std::string so that a case can hold a NUL inside; that one passes its length,
    // as the constructor would otherwise stop at the NUL.
    struct {
        std::string bytes;
        int value;
    } cases[] = {
        {"\xF1\xF2\x40\xF3", -1},                            // EBCDIC blank
        {std::string("\xF4\xF2\0\x40", 4), 42},              // a NUL ends the number
        {"\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xF0\xF1\xF2\x40", -1},  // 12 digits beyond int
        {"\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF9\x40", 9},  // 13th byte not read
        {"", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(ebcdic12_decode(reinterpret_cast<const uint8_t *>(c.bytes.c_str())), c.value);
    // The sign takes the first byte: '-' is 0x2D, and 0x2D | 0xC0 is 0xED. The digits stay
    // right-aligned behind it.
    uint8_t neg[13] = {};
    ebcdic12_encode_to(neg, -5);
    EXPECT_EQ(neg[0], (uint8_t)('-' | 0xC0));
    EXPECT_EQ(neg[11], 0xF5);
}

// Values from 65 to 67 print as h and the value less 64; 64 itself is a dash, and anything above
// 67 is a question mark.
TEST(CmdUtil, MuText) {
    struct {
        int mu;
        const char *text;
    } cases[] = {{0, "0"}, {63, "63"}, {64, "-"}, {65, "h1"}, {66, "h2"}, {67, "h3"}, {68, "?"}, {1000, "?"}};
    for (auto &c : cases) EXPECT_STREQ(mu_text(c.mu), c.text) << c.mu;
}

// The source lambda captures nothing and reads this global, so a case changes the directory
// without registering a new source.
const char *g_dir;
TEST(CmdUtil, MgrLogroot) {
    // This has to run before a source is set: it checks that the root is empty without one.
    EXPECT_STREQ(get_mgr_logroot(), "");
    set_mgr_logdir_source([] { return g_dir; });
    struct {
        const char *dir, *root;
    } cases[] = {
        {"/r/KLIVM/log/curlog/klivmlog_host", "/r/KLIVM/log/curlog"},
        {"C:\\KLIVM\\log\\curlog\\klivmlog_h", "C:\\KLIVM\\log\\curlog"},
        {"nosep", "nosep"},
    };
    for (auto &c : cases) {
        g_dir = c.dir;
        EXPECT_STREQ(get_mgr_logroot(), c.root);
    }
    std::string huge(1000, 'x');
    huge += "/tail";
    g_dir = huge.c_str();
    EXPECT_EQ(strlen(get_mgr_logroot()), 255u);  // bounded, never overrun
    // g_dir still points into huge, which is destroyed when the test ends, so the source must not
    // stay registered.
    set_mgr_logdir_source(nullptr);
}

// With positive set, a line passes if it holds a keyword; otherwise it passes if it holds none. An
// empty keyword list therefore passes nothing in the first mode and everything in the second.
TEST(CmdUtil, KeywordFilter) {
    const char *kw[] = {"PAIR", "COPY"};
    struct {
        const char *line;
        int count, positive, pass;
    } cases[] = {
        {"dev1 PAIR 12", 2, 1, 1}, {"dev1\tCOPY", 2, 1, 1}, {"dev1 PSUS", 2, 1, 0},
        {"dev1 PAIRX", 2, 1, 0},   {"dev1 pair", 2, 1, 0},  // whole words, case-sensitive
        {"dev1 PAIR", 2, 0, 0},    {"dev1 PSUS", 2, 0, 1},
        {"anything", 0, 1, 0},     {"anything", 0, 0, 1},  {"          ", 2, 1, 0},
    };
    for (auto &c : cases) EXPECT_EQ(qrytest_words(kw, c.count, c.positive, c.line), c.pass) << c.line;
}

// A password prompt in a child whose standard input holds the typed text:
// the result, the destination afterwards, what went to standard output and
// what the prompt left unread on standard input.
struct PwRun {
    // Stays -1 when the set-up fails or the child reports nothing, so it matches neither expected
    // result, 0 or 1.
    int ok = -1;
    std::string dest, out, left;
};
int console_prompt(const char *prompt, char *dest, int size) { return get_password(prompt, dest, size); }
PwRun run_password(const std::string &typed, int size, int (*prompt)(const char *, char *, int) = console_prompt) {
    PwRun r;
    int in[2], out[2], res[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(res) != 0) return r;
    // Nothing reads the pipe yet, so the typed text must fit in its buffer or this write would
    // block.
    if (write(in[1], typed.data(), typed.size()) != (ssize_t)typed.size()) return r;
    // Closed before the fork, so that no process holds the write end and the child meets end of
    // input after the typed text.
    close(in[1]);
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(10);
        char dest[64];
        memset(dest, 0, sizeof dest);
        strcpy(dest, "untouched");
        int ok = prompt("Password: ", dest, size);
        // The report has its own pipe because standard output is under test. A refused "\n" is
        // reported as "0|untouched|" and then whatever was left unread.
        std::string msg = std::to_string(ok) + "|" + dest + "|";
        for (int ch; (ch = getchar()) != EOF;) msg += (char)ch;
        if (write(res[1], msg.data(), msg.size()) < 0) _exit(11);
        // _exit does not flush stdio, so prompt text still sitting in a buffer would be missing
        // from the output.
        _exit(0);
    }
    close(in[0]);
    // While the parent holds a write end, the read loops below would never see end of file.
    close(out[1]);
    close(res[1]);
    auto slurp = [](int fd) {
        std::string s;
        char buf[256];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, (size_t)n);
        close(fd);
        return s;
    };
    r.out = slurp(out[0]);
    std::string msg = slurp(res[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // Only the first two bars separate fields, so the unread text may contain one but the
    // destination may not.
    size_t bar = msg.find('|'), bar2 = msg.find('|', bar + 1);
    if (bar2 == std::string::npos) return r;
    r.ok = std::stoi(msg.substr(0, bar));
    r.dest = msg.substr(bar + 1, bar2 - bar - 1);
    r.left = msg.substr(bar2 + 1);
    return r;
}

// Blanks around the password are trimmed, but one inside it is refused. The size includes the
// terminating NUL, so size 8 takes seven characters.
TEST(CmdUtil, GetPassword) {
    struct {
        std::string typed;
        int size, ok;
        const char *dest;
    } cases[] = {
        {"secret\n", 16, 1, "secret"},
        {"  pw\t\n", 16, 1, "pw"},
        {"abcdefg\n", 8, 1, "abcdefg"},        // one shorter than the destination
        {"abcdefgh\n", 8, 0, "untouched"},     // as long as the destination
        {"two words\n", 16, 0, "untouched"},
        {"\n", 16, 0, "untouched"},
        {"", 16, 0, "untouched"},               // end of input
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        PwRun r = run_password(c.typed, c.size);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.dest, c.dest);
        EXPECT_EQ(r.out, "Password: \n");   // the prompt, then a newline for the unechoed line
    }
}

// The windowed builds' prompt: 0 at once, nothing printed, nothing read, the
// destination as it was.
TEST(CmdUtil, GetPasswordGui) {
    for (const char *typed : {"secret\n", ""}) {
        SCOPED_TRACE(typed);
        PwRun r = run_password(typed, 16, get_password_gui);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.dest, "untouched");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.left, typed);
    }
}

// Echo is switched on a console only; a pipe is no console.
TEST(CmdUtil, ConsoleEcho) {
    // The test replaces standard input, so it runs in a child; the exit status tells which step
    // failed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[0], 0) < 0) _exit(10);
        if (con_echo(1) != 0) _exit(11);
        int master, slave;
        // The slave side of a pseudo-terminal becomes standard input, giving con_echo a real
        // terminal to change.
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || dup2(slave, 0) < 0) _exit(12);
        struct termios t;
        // An argument of 1 turns echo off and 0 turns it back on; the terminal flags are read back
        // each time, not just the return value.
        if (con_echo(1) != 1 || tcgetattr(0, &t) != 0 || (t.c_lflag & ECHO)) _exit(13);
        if (con_echo(0) != 1 || tcgetattr(0, &t) != 0 || !(t.c_lflag & ECHO)) _exit(14);
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
