// File layer: rooted paths, descriptor wrappers, directory creation and removal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errrec.h"
#include "platform/sklivfl.h"

namespace {

// It uses lstat, so a link counts as existing even when its target is gone; a removal test that
// finds nothing here knows that the link itself went too.
bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// An existing file is emptied first. The assertion leaves only this helper when the file cannot be
// opened; the test that called it goes on with a failure recorded.
void put(const std::string &p, const std::string &text) {
    FILE *f = fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    fputs(text.c_str(), f);
    fclose(f);
}

// Gives each test a fresh directory as the root of the file layer and an empty error record, so
// that no test sees the files or errors of another.
class FileLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/h2flXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("KLIVM_ROOT", root.c_str(), 1);
        // The reset comes after the variable is set, here and in TearDown, so that the layer takes
        // up the new root and does not stay with the one before.
        osd_root_reset();
        err_clear();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root + "'";  // test cleanup of our own mkdtemp dir
        if (system(cmd.c_str()) != 0) {}
        unsetenv("KLIVM_ROOT");
        osd_root_reset();
    }
    std::string root;
};

TEST_F(FileLayer, RootedPathsGoUnderTheRoot) {
    struct Case {
        const char *in;
        std::string want;
    } cases[] = {
        {"\\KLIVM\\etc", root + "/KLIVM/etc"},
        {"/KLIVM/log/curlog", root + "/KLIVM/log/curlog"},
        {"rel\\dir", "rel/dir"},          // relative: unchanged but for separators
        {"C:\\x", "C:/x"},                // names a drive: not placed under the root
    };
    for (const Case &c : cases) {
        const char *got = osd_rootpath(c.in);
        ASSERT_NE(got, nullptr) << c.in;
        EXPECT_EQ(got, c.want) << c.in;
    }
    // A null path stands for the root itself, with no separator added at its end.
    EXPECT_EQ(std::string(osd_rootpath(nullptr)), root);
    EXPECT_EQ(std::string(get_root_drive()), root);
    // A path already under the root is not placed there twice.
    std::string once = osd_rootpath("\\KLIVM\\etc");
    // The path already starts with a slash, as the rooted cases above do, so only the comparison
    // with the root keeps it from being prefixed a second time.
    EXPECT_EQ(std::string(osd_rootpath(once.c_str())), once);
}

TEST_F(FileLayer, DefaultRootIsTheSystemRoot) {
    unsetenv("KLIVM_ROOT");
    osd_root_reset();
    // With "/" as the root the path keeps a single leading slash: the root is not simply put
    // before it, which would give "//KLIVM/etc".
    EXPECT_STREQ(osd_rootpath("\\KLIVM\\etc"), "/KLIVM/etc");
    EXPECT_STREQ(get_root_drive(), "/");
}

TEST_F(FileLayer, OverlongPathsAreRefusedNotCut) {
    std::string longp = "\\" + std::string(300, 'a');
    EXPECT_EQ(osd_rootpath(longp.c_str()), nullptr);
    EXPECT_NE(err_block()->flags & ERR_F_OSLAYER, 0u);
    err_clear();
    std::string deep = root + "/" + std::string(300, 'b');
    EXPECT_EQ(osd_mkdirp(deep.c_str()), -1);
    EXPECT_EQ(osd_mkdirp_quiet(deep.c_str()), -1);
    // The root alone has 15 characters and fills these 16 bytes with its NUL, so the rest of the
    // path cannot fit.
    char small[16];
    EXPECT_EQ(osd_abspath("\\KLIVM\\etc\\more", small, sizeof small), -1);
}

TEST_F(FileLayer, OpenReadWriteCloseAndErrors) {
    osd_fd_t f;
    std::string p = root + "\\data";  // backslash taken as a separator
    // Asks for write-only and mode 0777, so that the read back and the mode check below show that
    // the layer applies its own access and permissions instead.
    ASSERT_EQ(osd_open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0777, &f), 0);
    EXPECT_EQ(osd_write(&f, "hello world", 11), 11);
    // Without going back to the start the read would begin at offset 11, the end of the file, and
    // return 0.
    EXPECT_EQ(osd_lseek(&f, 0, SEEK_SET), 0);
    char buf[32] = {};
    // opened for reading and writing whatever the caller asked
    EXPECT_EQ(osd_read(&f, buf, sizeof buf, 0), 11);
    EXPECT_STREQ(buf, "hello world");
    EXPECT_EQ(osd_close(&f), 0);
    struct stat st;
    ASSERT_EQ(stat((root + "/data").c_str(), &st), 0);
    // The mask holds the owner's execute bit and all bits of group and others: 0600 & 0177 is 0,
    // while 0700 would leave 0100. A umask can only clear bits, so the check holds under any.
    EXPECT_EQ(st.st_mode & 0177, 0u);  // owner read and write at most

    // Missing directory: -1, descriptor -1, the record names open with errno.
    ASSERT_EQ(osd_open((root + "/nodir/x").c_str(), O_RDONLY, 0, &f), -1);
    EXPECT_EQ(f.fd, -1);
    EXPECT_STREQ(err_block()->callname, "open");
    EXPECT_EQ(err_block()->code, ENOENT);
    EXPECT_NE(strstr(err_block()->oslayer.text, "Attempting to open"), nullptr);
    EXPECT_STREQ(err_block()->oslayer.srcfile, "sklivfl");
    err_clear();

    // Argument errors
    EXPECT_EQ(osd_read(&f, buf, 10, 0), -1);
    EXPECT_STREQ(err_block()->oslayer.text, "NULL parameter or invalid OSD file descriptor.");
    ASSERT_EQ(osd_open(p.c_str(), O_RDONLY, 0600, &f), 0);
    // The last argument is the least number of bytes to wait for; 11 cannot fit in a count of 10,
    // so the call is refused. A count and minimum of 0 is valid and returns 0.
    EXPECT_EQ(osd_read(&f, buf, 10, 11), -1);
    EXPECT_STREQ(err_block()->oslayer.text, "Argument error.");
    EXPECT_EQ(osd_read(&f, buf, 0, 0), 0);
    EXPECT_EQ(osd_write(nullptr, "x", 1), -1);
    EXPECT_EQ(osd_open(p.c_str(), 0, 0, nullptr), -1);
    osd_close(&f);
}

TEST_F(FileLayer, ReadWaitsForTheMinimumButNotPastEndOfInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    osd_fd_t r{fds[0]};
    pid_t pid = fork();
    if (pid == 0) {
        // Dribble 12 bytes in three pieces, then end.
        for (const char *piece : {"abcd", "efgh", "ijkl"}) {
            if (write(fds[1], piece, 4) != 4) _exit(1);
            usleep(20000);
        }
        // Ending by _exit keeps the child from running the rest of the tests, and closes its write
        // end, which the reader needs to see the end of input.
        _exit(0);
    }
    // The parent's copy of the write end must go as well, or the pipe never reports its end and
    // the second read below waits for good.
    close(fds[1]);
    char buf[100];
    // One piece gives 4 bytes and two give 8, both short of 10, so the call has to go on reading
    // until the third arrives.
    int n = osd_read(&r, buf, 100, 10);
    EXPECT_GE(n, 10);
    EXPECT_LE(n, 12);
    // If the first read took all 12, this asks for at least 88 more and returns 0 at the end of
    // input, not an error.
    int m = osd_read(&r, buf + n, 100 - n, 100 - n);  // more than will come: stops at the end
    EXPECT_EQ(n + m, 12);
    EXPECT_EQ(std::string(buf, 12), "abcdefghijkl");
    close(fds[0]);
    int st;
    waitpid(pid, &st, 0);
}

TEST_F(FileLayer, UnlinkMkdirpFilesize) {
    // A file that is already gone counts as removed, and leaves no trace in the error record.
    EXPECT_EQ(osd_unlink((root + "/missing").c_str()), 0);
    EXPECT_EQ(err_block()->flags, 0u);

    put(root + "/one", "12345");
    uint32_t sz = 99;
    EXPECT_EQ(osd_filesize((root + "/one").c_str(), &sz), 0);
    EXPECT_EQ(sz, 5u);
    // sz still holds 5 from the call before, so the 0 shows that a failed call clears it.
    EXPECT_EQ(osd_filesize((root + "/none").c_str(), &sz), -1);
    EXPECT_EQ(sz, 0u);
    EXPECT_STREQ(err_block()->callname, "stat");
    err_clear();
    EXPECT_EQ(osd_unlink((root + "/one").c_str()), 0);
    EXPECT_FALSE(exists(root + "/one"));

    ASSERT_EQ(osd_mkdirp((root + "\\a\\b\\c").c_str()), 0);
    EXPECT_TRUE(exists(root + "/a/b/c"));
    EXPECT_EQ(osd_mkdirp((root + "/a/b/c").c_str()), 0);  // existing: fine
    // Doubled and trailing slashes are accepted; a and b exist by now, and only d is made.
    EXPECT_EQ(osd_mkdirp((root + "//a/b/d/").c_str()), 0);
    EXPECT_TRUE(exists(root + "/a/b/d"));
    // A file in the way
    put(root + "/a/file", "");
    EXPECT_EQ(osd_mkdirp((root + "/a/file/x").c_str()), -1);
    EXPECT_STREQ(err_block()->callname, "mkdir");
}

TEST_F(FileLayer, RmtreeRemovesEverythingButNeverFollowsLinks) {
    // Something outside the tree that links point to.
    std::string outside = root + "/outside";
    ASSERT_EQ(osd_mkdirp((outside + "/keep").c_str()), 0);
    put(outside + "/precious", "x");

    std::string t = root + "/tree";
    ASSERT_EQ(osd_mkdirp((t + "/sub/deeper").c_str()), 0);
    put(t + "/f1", "1");
    put(t + "/sub/f2", "2");
    put(t + "/sub/deeper/f3", "3");
    // One link lies at the top of the tree and one a level down, to a directory and to a file.
    // Following either would delete something under outside, which is a sibling of the tree.
    ASSERT_EQ(symlink(outside.c_str(), (t + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious").c_str(), (t + "/sub/filelink").c_str()), 0);

    EXPECT_EQ(osd_rmtree(t.c_str()), 0);
    EXPECT_FALSE(exists(t));
    EXPECT_TRUE(exists(outside + "/precious"));
    EXPECT_TRUE(exists(outside + "/keep"));

    // The directory itself given as a link: refused, the target untouched.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/toplink").c_str()), 0);
    EXPECT_EQ(osd_rmtree((root + "/toplink").c_str()), -1);
    EXPECT_TRUE(exists(outside + "/precious"));
    err_clear();

    EXPECT_EQ(osd_rmtree((root + "/never").c_str()), 0);  // missing: gone already
    ASSERT_EQ(osd_mkdirp((root + "/empty").c_str()), 0);
    EXPECT_EQ(osd_rmtree((root + "/empty").c_str()), 0);
    EXPECT_FALSE(exists(root + "/empty"));
}

TEST_F(FileLayer, AbspathFindnameFdpos) {
    ASSERT_EQ(osd_mkdirp((root + "/w/x").c_str()), 0);
    char cwd[256], buf[256];
    // The working directory belongs to the whole process, so it is saved here and put back below,
    // before TearDown removes the directory the test moved into.
    ASSERT_EQ(osd_getcwd(cwd, sizeof cwd), 0);
    ASSERT_EQ(osd_chdir((root + "/w").c_str()), 0);
    EXPECT_EQ(osd_abspath("x", buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), root + "/w/x");
    // Nothing has made KLIVM/log under this root, yet the call succeeds, while the relative name
    // "nothere" below fails because it does not exist.
    EXPECT_EQ(osd_abspath("\\KLIVM\\log", buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), root + "/KLIVM/log");
    EXPECT_EQ(osd_abspath("nothere", buf, sizeof buf), -1);
    EXPECT_STREQ(err_block()->oslayer.text, "Translating absolute path.");
    err_clear();
    ASSERT_EQ(osd_getcwd(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), root + "/w");  // working directory restored
    ASSERT_EQ(osd_chdir(cwd), 0);
    EXPECT_EQ(osd_chdir((root + "/nothere").c_str()), -1);
    EXPECT_STREQ(err_block()->callname, "chdir");
    err_clear();

    put(root + "/w/trace.txt", "");
    // The wildcard is matched against the names in the directory, and the result is the bare name
    // without its path.
    const char *n = osd_findname((root + "\\w\\*.txt").c_str());
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "trace.txt");
    EXPECT_EQ(osd_findname((root + "/w/*.none").c_str()), nullptr);
    EXPECT_STREQ(err_block()->callname, "#FindFirstFile");
    err_clear();

    // With 0 as last argument the position is set, with 1 it is added to the one kept for that
    // descriptor: 100, then 100 + 20 = 120.
    EXPECT_EQ(osd_fdpos(3, 100, 0), 100);
    EXPECT_EQ(osd_fdpos(3, 20, 1), 120);
    errno = 0;
    EXPECT_EQ(osd_fdpos(1024, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(osd_fdpos(3, 1, 2), -1);
    EXPECT_EQ(errno, EINVAL);
    // The refused mode 2 did not leave the 120 standing: adding 0 gives back -1.
    EXPECT_EQ(osd_fdpos(3, 0, 1), -1);  // position was set to -1
}

TEST_F(FileLayer, AuthfileBase) {
    setenv("KLIVC_AUTH_UID", "KVSRA", 1);
    const char *b = get_authfile_base();
    ASSERT_NE(b, nullptr);
    std::string s = b;
    std::string dir = root + "/KLIVM/usr/var/";
    // Only the directory and the ending taken from KLIVC_AUTH_UID are checked; what stands between
    // them is left open.
    EXPECT_EQ(s.compare(0, dir.size(), dir), 0) << s;
    EXPECT_EQ(s.substr(s.size() - 6), "_KVSRA");
    unsetenv("KLIVC_AUTH_UID");
}

}  // namespace

// A file opened as a regular file only: what else is at the name is not
// opened at all (a FIFO does not hold the call, a device node is not
// touched) and stays as it was.
TEST_F(FileLayer, OpenRegularRefusesWhatIsNoRegularFile) {
    const std::string d = root;
    put(d + "/file", "text");
    put(d + "/target", "keep");
    ASSERT_EQ(symlink((d + "/target").c_str(), (d + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((d + "/dir").c_str(), 0700), 0);
    // Making a device node can fail even for root, so the result decides whether the "node" row
    // and the check after the loop run.
    const bool node = geteuid() == 0 && mknod((d + "/node").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    struct Case {
        const char *name;
        int flags;
        int err;   // 0: opened
    } cases[] = {
        {"file", O_RDWR | O_APPEND, 0},
        {"new", O_WRONLY | O_CREAT, 0},
        {"link", O_WRONLY | O_CREAT | O_TRUNC, ELOOP},
        {"fifo", O_RDONLY, EFTYPE_NOTREG},
        {"fifo", O_WRONLY | O_CREAT, EFTYPE_NOTREG},
        {"dir", O_RDONLY, EFTYPE_NOTREG},
        {"node", O_RDWR | O_CREAT | O_TRUNC, EFTYPE_NOTREG},
        {"missing", O_RDONLY, ENOENT},
        {"file", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
    };
    // The rows share one directory and run in order. The link row asks for O_TRUNC, so following
    // the link would empty "target", which is read back at the end.
    for (const Case &c : cases) {
        if (std::string(c.name) == "node" && !node) continue;   // a device node needs root
        SCOPED_TRACE(c.name);
        errno = 0;
        int fd = osd_open_regular((d + "/" + c.name).c_str(), c.flags, 0600);
        if (c.err == 0) {
            ASSERT_GE(fd, 0) << strerror(errno);
            struct stat st;
            ASSERT_EQ(fstat(fd, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // An open that must not wait on a FIFO may use O_NONBLOCK, but the caller gets a
            // descriptor without it, and with close-on-exec set.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.err) << strerror(errno);
        }
    }
    struct stat st;
    ASSERT_EQ(lstat((d + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(exists(d + "/new"));
    if (node) {
        ASSERT_EQ(lstat((d + "/node").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    FILE *f = fopen((d + "/target").c_str(), "r");
    char buf[8] = {};
    ASSERT_NE(f, nullptr);
    // Asks for 8 bytes and expects 4, so both a truncated and a lengthened target fail; the zeroed
    // rest of the buffer ends the string.
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 4u);
    fclose(f);
    EXPECT_STREQ(buf, "keep");
}
