// The file layer and the password prompt in real processes under a
// temporary installation root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "harness.h"

namespace {

std::string tool() { return e2e::bin("tests/progs/h2_fltool"); }

TEST(H2FileTool, RootedPathsFollowKlivmRoot) {
    e2e::TempRoot root;
    auto r = e2e::run({tool(), "rootpath", "\\KLIVM\\etc", "/KLIVM/log/curlog", "conf\\x.conf"},
                      {{"KLIVM_ROOT", root.path() + "/"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, root.path() + "/KLIVM/etc\n" + root.path() + "/KLIVM/log/curlog\nconf/x.conf\nroot=" +
                         root.path() + "\n");

    r = e2e::run({tool(), "rootpath", "\\KLIVM\\etc"}, {{"KLIVM_ROOT", ""}});
    EXPECT_EQ(r.out, "/KLIVM/etc\nroot=/\n");
}

TEST(H2FileTool, PasswordFromAPipe) {
    struct {
        const char *input;
        const char *size;
        const char *err;
    } cases[] = {
        {"secret\n", "32", "rc=1 [secret]\n"},
        {"  secret\t\n", "32", "rc=1 [secret]\n"},
        {"last-line-without-newline", "32", "rc=1 [last-line-without-newline]\n"},
        {"two words\n", "32", "rc=0 [untouched]\n"},
        {"\n", "32", "rc=0 [untouched]\n"},
        {"", "32", "rc=0 [untouched]\n"},
        {"1234567\n", "8", "rc=1 [1234567]\n"},      // one short of the destination
        {"12345678\n", "8", "rc=0 [untouched]\n"},   // does not fit with its NUL
    };
    for (auto &c : cases) {
        auto r = e2e::run({tool(), "password", c.size}, {}, c.input);
        EXPECT_EQ(r.err, c.err) << c.input;
        EXPECT_EQ(r.out, "Password: \n") << c.input;  // prompt, and a newline after the line
    }
}

TEST(H2FileTool, RmtreeKeepsWhatLinksPointTo) {
    e2e::TempRoot root;
    root.write("outside/precious", "x");
    root.write("KLIVM/log/curlog/klivmlog_h/klivm_log.txt", "log");
    ASSERT_EQ(symlink(root.file("outside").c_str(), root.file("KLIVM/log/curlog/klivmlog_h/evil").c_str()), 0);
    ASSERT_EQ(symlink(root.file("outside/precious").c_str(), root.file("KLIVM/log/curlog/klivmlog_h/evil2").c_str()),
              0);
    auto r = e2e::run({tool(), "rmtree", root.file("KLIVM/log/curlog/klivmlog_h")});
    EXPECT_EQ(r.out, "rc=0\n");
    struct stat st;
    EXPECT_NE(lstat(root.file("KLIVM/log/curlog/klivmlog_h").c_str(), &st), 0);
    EXPECT_EQ(root.read("outside/precious"), "x");
}

// A subdirectory that cannot be emptied is reported on its own; the walk
// goes on with the other entries and the top directory then fails too.
TEST(H2FileTool, RmtreeReportsASubdirectoryThatCannotBeEmptied) {
    e2e::TempRoot root;
    root.write("tree/a/file", "1");
    root.write("tree/sub/file", "2");
    root.write("tree/z/file", "3");
    if (mknod(root.file("tree/sub/dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no right to create a character device here";
    auto r = e2e::run({tool(), "rmtree", root.file("tree")});
    EXPECT_EQ(r.out, "rc=-1 [Cleaning out a directory]\n") << r.err;
    struct stat st;
    for (const char *gone : {"tree/a", "tree/z", "tree/sub/file"})
        EXPECT_NE(lstat(root.file(gone).c_str(), &st), 0) << gone;
    EXPECT_EQ(lstat(root.file("tree/sub/dev").c_str(), &st), 0);
    // Two reports: the subdirectory's, then the top directory's.
    size_t sub = r.err.find("ErrInfo: Character device '" + root.file("tree/sub/dev"));
    size_t top = r.err.find("SysCall: rmdir\nErrorno: 39 (");
    ASSERT_NE(sub, std::string::npos) << r.err;
    ASSERT_NE(top, std::string::npos) << r.err;
    EXPECT_LT(sub, top);
    EXPECT_NE(r.err.find("ErrInfo: Removing dir '" + root.file("tree") + "'.\n", top), std::string::npos) << r.err;
}

}  // namespace
