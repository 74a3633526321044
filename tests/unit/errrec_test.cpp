// The process error record and the system error report.
#include "platform/errrec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/klivdg.h"
#include "platform/version.h"

namespace {

// Checks what the setters leave in the process-wide error record and what a report prints from it.
// Each test fills the record through a setter, then reads it back with err_block() or calls
// err_report(), whose text reaches g_out through the default diagnostic hooks. Record and banner
// state outlive a single test, so the fixture resets both first. Reporting and clearing are
// separate steps: a record stays until err_clear() or err_report_clear().
std::string g_out;
int collect(const char *t) {
    g_out += t;
    return 1;
}

class ErrRec : public ::testing::Test {
  protected:
    // Without the two resets at the end, flags left by an earlier test would be printed again, and
    // only the first test to report would see a banner.
    void SetUp() override {
        g_out.clear();
        dg_set_hooks(nullptr, nullptr);
        dg_set_default_hooks(collect, collect);
        dg_set_header_source(nullptr, nullptr);
        err_clear();
        err_reset_banner();
    }
    void TearDown() override { dg_set_default_hooks(nullptr, nullptr); }
};

// Host, user id, process id and version are read when the test runs, so the expected text holds on
// any machine.
std::string banner() {
    char ver[VERSION_TEXT_MAX];
    return std::string("*********** SYSTEM ERROR ***********\n") + "P.P.   : Array Keeper for Linux/x64\n" +
           "Model  : " + get_model_name() + "\n" + "Ver&Rev: " + version_format(ver, get_version()) + "\n" +
           "Release: " + release_kind_name(get_version()->num[2]) + "\n\n" + "   Host: " + get_hostname() + "\n" +
           "EUserId: " + get_euserid() + "\n" + "Process: " + std::to_string(getpid()) + "\n\n";
}

TEST_F(ErrRec, FailedOpenIsReportedWithBannerOnce) {
    const char *path = "/nonexistent-klivm-dir/file";
    int fd = open(path, O_RDONLY);
    ASSERT_LT(fd, 0);
    // The error number is not passed: the setter takes it from errno, so nothing that may change
    // errno can stand between the failed open and this call.
    uint32_t flags = err_set_sys("sklivfl", 321, "open", "Attempting to open '%s' .", path);
    EXPECT_EQ(flags, ERR_F_SYSCALL | ERR_F_OSLAYER);
    EXPECT_EQ(errno, ENOENT);  // left as it was
    // Taken from the record, since a fresh clock reading could differ from the time the report
    // prints.
    int64_t t = err_block()->oslayer.time;
    err_report();
    // time_text() brings its own line end, which is why none is added before SrcFile.
    std::string want = banner() + "[System Call Error]\n" + "SysCall: open\n" + "Errorno: 2 (" + strerror(2) + ")\n" +
                       "ErrInfo: Attempting to open '" + path + "' .\n" + "ErrTime: " + time_text(t) +
                       "SrcFile: sklivfl\n" + "SrcLine: 321\n\n";
    EXPECT_EQ(g_out, want);
    // The report leaves the record; the caller clears it.
    EXPECT_NE(err_block()->flags, 0u);
    err_clear();
    EXPECT_EQ(err_block()->flags, 0u);

    // The second report of the process has no banner.
    g_out.clear();
    // No mkdir is made; setting errno is enough, and EACCES gives the 13 expected below.
    errno = EACCES;
    err_set_sys("sklivfl", 9, "mkdir", "Making directory '%s' .", "/x");
    err_report_clear();
    EXPECT_EQ(g_out.find("SYSTEM ERROR"), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(g_out.rfind("[System Call Error]\nSysCall: mkdir\nErrorno: 13 (", 0), 0u);
    EXPECT_EQ(err_block()->flags, 0u);

    // Allowed again after a banner reset.
    g_out.clear();
    err_reset_banner();
    err_set_gen("klivfl", 1, "x");
    err_report();
    EXPECT_EQ(g_out.rfind("*********** SYSTEM ERROR", 0), 0u);
}

TEST_F(ErrRec, EmptyRecordPrintsNothing) {
    err_report();
    EXPECT_EQ(g_out, "");
    // and leaves the banner for the first real report
    err_set_os("sklivfl", 5, "NULL parameter.");
    err_report();
    EXPECT_EQ(g_out.rfind("*********** SYSTEM ERROR", 0), 0u);
    EXPECT_NE(g_out.find("[System Call Error]\nErrInfo: NULL parameter.\n"), std::string::npos);
    EXPECT_EQ(g_out.find("SysCall"), std::string::npos);
}

// The first character of the call name picks the line: '#' gives LastErr, '@' gives WSAerr with
// the number also in hex (111 is 0x6f), and a plain name gives Errorno. The marker itself is not
// printed.
TEST_F(ErrRec, MarkersSelectTheErrorLine) {
    struct Case {
        const char *call;
        int code;
        std::string lines;
    } cases[] = {
        {"#FindFirstFile", ENOENT, std::string("SysCall: FindFirstFile\nLastErr: 2 (") + strerror(ENOENT) + ")\n"},
        {"@sendto", ECONNREFUSED,
         std::string("SysCall: sendto\nWSAerr : 111(0x0000006f) (") + strerror(ECONNREFUSED) + ")\n"},
        {"read", EINTR, std::string("SysCall: read\nErrorno: 4 (") + strerror(EINTR) + ")\n"},
    };
    err_report();  // no banner in the way: print one first
    // An empty record prints nothing and keeps the banner pending, so a real one is reported here
    // to use it up; otherwise the first case would not begin with its heading.
    err_set_gen("t", 1, "first");
    err_report_clear();
    for (auto &c : cases) {
        g_out.clear();
        errno = c.code;
        err_set_sys("sklivmc", 77, c.call, "text %d", 1);
        EXPECT_EQ(err_block()->code, c.code);
        err_report_clear();
        EXPECT_EQ(g_out.rfind("[System Call Error]\n" + c.lines + "ErrInfo: text 1\n", 0), 0u) << g_out;
    }
}

TEST_F(ErrRec, GenericBeforeSystemAndLastOfEachKindWins) {
    err_set_os("sklivfl", 10, "os one");
    err_set_os("sklivfl", 11, "os %s", "two");
    err_set_gen("klivmcfg", 20, "generic %d", 3);
    err_set_internal(ERR_GENERIC, "klivmcfg", 21);
    err_reset_banner();
    dg_set_default_hooks(log_discard, nullptr);
    err_report();  // swallow the banner
    dg_set_default_hooks(collect, collect);
    // The same record prints again because err_report() does not clear it, this time without a
    // banner.
    err_report();
    size_t g = g_out.find("[Generic Call Error]\nErrInfo: Internal Error\n");
    size_t s = g_out.find("[System Call Error]\nErrInfo: os two\n");
    ASSERT_NE(g, std::string::npos) << g_out;
    ASSERT_NE(s, std::string::npos) << g_out;
    EXPECT_LT(g, s);
    EXPECT_NE(g_out.find("SrcFile: klivmcfg\nSrcLine: 21\n"), std::string::npos);
    EXPECT_EQ(g_out.find("os one"), std::string::npos);
}

TEST_F(ErrRec, InternalKindKeepsTheCallName) {
    errno = EBADF;
    uint32_t f = err_set_internal(ERR_SYSCALL, "sklivmp", 3, "close");
    EXPECT_EQ(f, ERR_F_SYSCALL | ERR_F_OSLAYER);
    EXPECT_STREQ(err_block()->oslayer.text, "Internal Error");
    EXPECT_STREQ(err_block()->callname, "close");
    EXPECT_EQ(err_block()->code, EBADF);
}

TEST_F(ErrRec, OverlongFieldsAreCut) {
    // Each input is longer than what its field keeps: 299 characters of text, 255 of file name and
    // 99 of call name.
    std::string longtext(1000, 'e'), longfile(1000, 'f'), longcall(500, 'c');
    err_set_sys(longfile.c_str(), 1, longcall.c_str(), "%s", longtext.c_str());
    const err_block_t *b = err_block();
    EXPECT_EQ(strlen(b->oslayer.text), 299u);
    EXPECT_EQ(strlen(b->oslayer.srcfile), 255u);
    EXPECT_EQ(strlen(b->callname), 99u);
    err_report();
    // The line end straight after the 299th 'e' shows that the report prints the cut text.
    EXPECT_NE(g_out.find("ErrInfo: " + std::string(299, 'e') + "\n"), std::string::npos);
}

}  // namespace
