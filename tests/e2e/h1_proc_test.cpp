// Process services in real processes: the daemon spawn, null standard
// descriptors, the core-file handler and the debugging stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "harness.h"

namespace {

const std::string PROG = e2e::bin("tests/progs/h1_proc");

// stat() follows links, so a link to a directory counts too; a path that cannot be examined is
// false.
bool is_dir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last byte of the zeroed buffer is held back, so even a truncated name ends in NUL.
// "node1.lab" gives "node1"; without a dot, find() returns npos and the whole name is kept.
std::string hostname_short() {
    char h[256] = {};
    gethostname(h, sizeof h - 1);
    std::string s = h;
    return s.substr(0, s.find('.'));
}

TEST(ProcSpawn, ChildStartsInExecCwdAndIsWaited) {
    e2e::TempRoot root;
    // Written only so that the directory work/ exists for the child to start in.
    root.write("work/.keep", "");
    std::string out = root.file("pwd.txt");
    auto r = e2e::run({PROG, "spawn", out},
                      {{"KLIVM_ROOT", root.path()}, {"KLIVM_EXECPATH", "/bin/sh"}, {"KLIVM_EXECCWD", root.file("work")}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "cwait=4\n");
    EXPECT_EQ(root.read("pwd.txt"), root.file("work") + "\n");
    // The path goes into the pattern unescaped, which works because mkdtemp() fills in only
    // letters and digits.
    std::regex line(R"(^\d\d:\d\d:\d\d-[0-9a-f]{5}-\d{8}- _spawnvp\(\) sh using /bin/sh \[CWD=)" + root.file("work") +
                    R"(\]\n$)");
    EXPECT_TRUE(std::regex_search(r.err, line)) << r.err;
}

TEST(ProcSpawn, FailureIsLoggedAndReported) {
    e2e::TempRoot root;
    auto r = e2e::run({PROG, "spawnfail"}, {{"KLIVM_ROOT", root.path()}, {"KLIVM_EXECPATH", "/nonexistent/klivmd"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pid=-1 flags=0\n");  // reported and cleared
    EXPECT_NE(r.err.find("- Unable to fork and exec child process:2\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("*********** SYSTEM ERROR ***********\n"), std::string::npos);
    // Errno 2 is ENOENT. The match stops at the bracket so that the system's wording of the error
    // is not pinned.
    EXPECT_NE(r.err.find("SysCall: _spawnvp\nErrorno: 2 ("), std::string::npos);
    EXPECT_NE(r.err.find("ErrInfo: Could not execute program '/nonexistent/klivmd'.\n"), std::string::npos);
    EXPECT_NE(r.err.find("SrcFile: sklivmp\n"), std::string::npos);
}

TEST(NullStdio, StandardDescriptorsOnNullDeviceOthersKept) {
    e2e::TempRoot root;
    std::string res = root.file("fds.txt");
    auto r = e2e::run({PROG, "nullstdio", res});
    ASSERT_EQ(r.status, 0) << r.err;
    // spawn() replaces descriptors 0 to 2 only, so an inheritable 4 or 5 in the test process would
    // reach the program and could show up here.
    EXPECT_EQ(root.read("fds.txt"), "0=/dev/null\n1=/dev/null\n2=/dev/null\n3=" + res + "\n4=closed\n5=closed\n");
}

TEST(CoreHandler, CoreDirectoryUnderCurlogThenAbort) {
    e2e::TempRoot root;
    root.write("KLIVM/log/curlog/.keep", "");
    auto r = e2e::run({PROG, "core"}, {{"KLIVM_ROOT", root.path()}});
    EXPECT_EQ(r.status, 128 + 6) << r.err;  // SIGABRT
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(pid=(\d+))")));
    // run() does not return the process id, so the program prints its own: 4321 on node1 gives
    // core_node1_4321.
    EXPECT_TRUE(is_dir(root.file("KLIVM/log/curlog/core_" + hostname_short() + "_" + m[1].str())));
}

TEST(CoreHandler, CoreDirectoryBesideTheDebugLogDirectory) {
    e2e::TempRoot root;
    root.write("logs/klivmlog_h/.keep", "");
    auto r = e2e::run({PROG, "core", root.file("logs/klivmlog_h")}, {{"KLIVM_ROOT", root.path()}});
    EXPECT_EQ(r.status, 128 + 6) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(pid=(\d+))")));
    EXPECT_TRUE(is_dir(root.file("logs/core_" + hostname_short() + "_" + m[1].str())));
}

TEST(DebugHang, LogsItsProcessIdUntilStopped) {
    e2e::Proc p({PROG, "hang"});
    std::string want = std::to_string(p.pid()) + ":debug\n";
    EXPECT_TRUE(e2e::wait_for([&] { return p.err().find(want) != std::string::npos; }, 10000)) << p.err();
    EXPECT_TRUE(p.alive());
    // 143 means that SIGTERM itself ended the program; 137 would mean that stop() had to fall back
    // on SIGKILL.
    EXPECT_EQ(p.stop(15), 128 + 15);
}

}  // namespace
