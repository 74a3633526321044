// The rule for a path a program is given: one row per kind of plant that
// another local user (uid 65534) can leave at a path or on the way to it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/pathtrust.h"

namespace {

constexpr uid_t OTHER = 65534;

std::string slurp(const std::string &p) {
    std::string s;
    if (FILE *f = fopen(p.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

void put(const std::string &p, const std::string &text) {
    FILE *f = fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    fputs(text.c_str(), f);
    fclose(f);
}

class PathTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to uid 65534";
        char tmpl[] = "/tmp/ptrustXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        // The program's own folder with a file of its own, a shared sticky
        // folder (as /tmp), and a folder of the other user.
        ASSERT_EQ(mkdir(at("mine").c_str(), 0755), 0);
        put(at("mine/keep"), "keep");
        ASSERT_EQ(mkdir(at("shared").c_str(), 0755), 0);
        ASSERT_EQ(chmod(at("shared").c_str(), 01777), 0);
        ASSERT_EQ(mkdir(at("his").c_str(), 0755), 0);
        ASSERT_EQ(chown(at("his").c_str(), OTHER, OTHER), 0);
    }
    void TearDown() override {
        if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string at(const std::string &rel) const { return root + "/" + rel; }
    // A plant of the other user's at p.
    void his_link(const std::string &target, const std::string &p) {
        ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
        ASSERT_EQ(lchown(p.c_str(), OTHER, OTHER), 0);
    }
    std::string root;
};

}  // namespace

// Each plant against an open for writing (append, create) and for reading:
// what is refused names why, and the file behind the plant is untouched;
// what is allowed is opened as the regular file it is.
TEST_F(PathTrust, PlantsOfAnotherUser) {
    ASSERT_EQ(mkfifo(at("shared/fifo").c_str(), 0666), 0);
    ASSERT_EQ(chown(at("shared/fifo").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(mknod(at("shared/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(chown(at("shared/null").c_str(), OTHER, OTHER), 0);
    his_link(at("mine/keep"), at("shared/link"));
    his_link(at("mine/none"), at("shared/dangling"));
    his_link(at("mine"), at("shared/dirlink"));
    ASSERT_EQ(symlink(at("mine/keep").c_str(), at("mine/ownlink").c_str()), 0);
    ASSERT_EQ(symlink(at("mine/keep").c_str(), at("shared/rootlink").c_str()), 0);
    ASSERT_EQ(mkdir(at("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(at("open").c_str(), 0777), 0);
    ASSERT_EQ(symlink(at("mine/keep").c_str(), at("open/rootlink").c_str()), 0);
    put(at("his/file"), "his");
    put(at("shared/hisfile"), "his");
    ASSERT_EQ(chown(at("shared/hisfile").c_str(), OTHER, OTHER), 0);

    const int W = O_WRONLY | O_CREAT | O_APPEND;
    struct Case {
        const char *what;
        const char *path;
        int flags;
        unsigned rule;
        int err;             // 0: opened
        const char *why;     // the refusal's text begins so
    } cases[] = {
        {"a link", "shared/link", W, PT_WRITE, ELOOP, "is a symbolic link of uid 65534"},
        {"a link, read", "shared/link", O_RDONLY, 0, ELOOP, "is a symbolic link of uid 65534"},
        {"a dangling link", "shared/dangling", W, PT_WRITE, ELOOP, "is a symbolic link of uid 65534"},
        {"a link on the way", "shared/dirlink/keep", W, PT_WRITE, ELOOP,
         "leads through a symbolic link of uid 65534 ('dirlink')"},
        {"a FIFO", "shared/fifo", W, PT_WRITE, EFTYPE_NOTREG, "is a FIFO"},
        {"a FIFO, read", "shared/fifo", O_RDONLY, 0, EFTYPE_NOTREG, "is a FIFO"},
        {"a device", "shared/null", W, PT_WRITE, EFTYPE_NOTREG, "is a character device"},
        {"a device asked for", "shared/null", W, PT_WRITE | PT_SPECIAL, EPERM, "is a character device of uid 65534"},
        {"a FIFO asked for", "shared/fifo", W, PT_WRITE | PT_SPECIAL, EPERM, "is a FIFO of uid 65534"},
        {"a folder of another user", "his/file", W, PT_WRITE, EPERM, "lies in a folder of uid 65534"},
        {"a new file there", "his/new", W, PT_WRITE, EPERM, "lies in a folder of uid 65534"},
        {"a folder others may write", "open/new", W, PT_WRITE, EPERM,
         "lies in a folder that other users may write (mode 0777)"},
        {"root's link in it", "open/rootlink", O_RDONLY, 0, ELOOP, "leads through a symbolic link ('rootlink') that lies in a folder that other users may write"},
        {"a file of his own, owned", "shared/hisfile", O_RDONLY, PT_OWNED, EPERM, "belongs to uid 65534"},
        {"a link of one's own for one's own file", "mine/ownlink", O_RDONLY, PT_NOLINK, ELOOP,
         "is a symbolic link of uid 0"},
        // Allowed: what no other user could have made or put there.
        {"a folder of another user, read", "his/file", O_RDONLY, 0, 0, ""},
        {"a link of one's own", "mine/ownlink", W, PT_WRITE, 0, ""},
        {"root's link in a sticky folder", "shared/rootlink", W, PT_WRITE, 0, ""},
        {"a new file in a sticky folder", "shared/new", W, PT_WRITE, 0, ""},
        {"a device of root's asked for", "/dev/null", W, PT_SPECIAL, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = c.path[0] == '/' ? c.path : at(c.path);
        pt_why_t why;
        errno = 0;
        const int fd = pt_open(p.c_str(), c.flags, 0600, c.rule, &why, nullptr);
        if (c.err == 0) {
            ASSERT_GE(fd, 0) << pt_text(p.c_str(), why);
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.err) << strerror(errno);
            EXPECT_EQ(why.err, c.err);
            EXPECT_EQ(std::string(why.text).rfind(c.why, 0), 0u) << why.text;
        }
    }
    EXPECT_EQ(slurp(at("mine/keep")), "keep");
    EXPECT_EQ(access(at("mine/none").c_str(), F_OK), -1);
    EXPECT_EQ(pt_text("/x", pt_why_t{EPERM, "lies in a folder of uid 65534"}), "'/x' lies in a folder of uid 65534");
}

// A FIFO or device the caller asks for: root's in a folder only root may
// write. A FIFO without a reader is refused at once, one with a reader is
// opened (and blocking again).
TEST_F(PathTrust, SpecialFilesAskedFor) {
    ASSERT_EQ(mkfifo(at("mine/fifo").c_str(), 0600), 0);
    pt_why_t why;
    EXPECT_EQ(pt_open(at("mine/fifo").c_str(), O_WRONLY, 0, PT_SPECIAL, &why), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_STREQ(why.text, "is a FIFO with no reader");
    const int reader = open(at("mine/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int fd = pt_open(at("mine/fifo").c_str(), O_WRONLY, 0, PT_SPECIAL, &why);
    ASSERT_GE(fd, 0) << why.text;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
    close(reader);
    // Root's FIFO in a sticky folder others may write: not the special rule.
    ASSERT_EQ(mkfifo(at("shared/rootfifo").c_str(), 0600), 0);
    EXPECT_EQ(pt_open(at("shared/rootfifo").c_str(), O_WRONLY, 0, PT_SPECIAL, &why), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_STREQ(why.text, "is a FIFO in a folder that another user may write");
}

// Folders made, removed names and renames under the same rule.
TEST_F(PathTrust, FoldersRemovalsAndRenames) {
    pt_why_t why;
    // A folder of another user, or one others may write, is not taken.
    EXPECT_EQ(pt_mkdir(at("his").c_str(), 0755, &why), -1);
    EXPECT_STREQ(why.text, "is a folder of uid 65534");
    EXPECT_EQ(pt_mkdir(at("his/sub").c_str(), 0755, &why), -1);
    EXPECT_STREQ(why.text, "lies in a folder of uid 65534");
    EXPECT_EQ(pt_mkdir(at("mine/a/b").c_str(), 0700, &why), 0) << why.text;
    struct stat st;
    ASSERT_EQ(stat(at("mine/a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    his_link(at("mine"), at("shared/to-mine"));
    EXPECT_EQ(pt_mkdir(at("shared/to-mine/c").c_str(), 0700, &why), -1);
    EXPECT_EQ(access(at("mine/c").c_str(), F_OK), -1);
    // A link of one's own to a folder is that folder, also when its target
    // ends with a slash (as a shell's completion writes it).
    ASSERT_EQ(symlink((at("mine/a") + "/").c_str(), at("mine/slash").c_str()), 0);
    EXPECT_EQ(pt_mkdir(at("mine/slash").c_str(), 0700, &why), 0) << why.text;

    // Only a regular file is removed, never through another's link.
    EXPECT_EQ(pt_unlink(at("shared/to-mine/keep").c_str(), &why), -1);
    EXPECT_EQ(slurp(at("mine/keep")), "keep");
    ASSERT_EQ(mkfifo(at("mine/fifo").c_str(), 0600), 0);
    EXPECT_EQ(pt_unlink(at("mine/fifo").c_str(), &why), 0);
    EXPECT_EQ(lstat(at("mine/fifo").c_str(), &st), 0);
    EXPECT_EQ(pt_unlink(at("mine/missing").c_str(), &why), 0);
    // The name itself goes, a link too (never what it leads to), but never
    // through another's link on the way.
    ASSERT_EQ(symlink(at("mine/keep").c_str(), at("mine/own").c_str()), 0);
    EXPECT_EQ(pt_remove_name(at("mine/own").c_str(), &why), 0);
    EXPECT_EQ(lstat(at("mine/own").c_str(), &st), -1);
    EXPECT_EQ(pt_remove_name(at("shared/to-mine/keep").c_str(), &why), -1);
    EXPECT_EQ(slurp(at("mine/keep")), "keep");

    // A rename confirmed by the descriptor of the file written: a name
    // swapped for a link meanwhile is neither moved into place nor left
    // there.
    put(at("mine/tmp"), "written");
    const int fd = open(at("mine/tmp").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pt_rename(at("mine/tmp").c_str(), at("mine/answer").c_str(), fd, &why), 0) << why.text;
    EXPECT_EQ(slurp(at("mine/answer")), "written");
    ASSERT_EQ(rename(at("mine/answer").c_str(), at("mine/tmp").c_str()), 0);
    ASSERT_EQ(unlink(at("mine/tmp").c_str()), 0);
    ASSERT_EQ(symlink(at("mine/keep").c_str(), at("mine/tmp").c_str()), 0);
    EXPECT_EQ(pt_rename(at("mine/tmp").c_str(), at("mine/answer").c_str(), fd, &why), -1);
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(lstat(at("mine/answer").c_str(), &st), -1);
    close(fd);
    // Into a folder of another user: refused.
    put(at("mine/t2"), "x");
    EXPECT_EQ(pt_rename(at("mine/t2").c_str(), at("his/t2").c_str(), -1, &why), -1);
    EXPECT_STREQ(why.text, "lies in a folder of uid 65534");
    // Both names are taken as they are, as rename(2) takes them: a link of
    // one's own at either is itself replaced or moved, never what it leads
    // to (an old log's name, a log folder moved aside).
    put(at("mine/t3"), "new");
    ASSERT_EQ(symlink(at("mine/keep").c_str(), at("mine/old").c_str()), 0);
    const int fd3 = open(at("mine/t3").c_str(), O_RDONLY);
    ASSERT_GE(fd3, 0);
    EXPECT_EQ(pt_rename(at("mine/t3").c_str(), at("mine/old").c_str(), fd3, &why), 0) << why.text;
    close(fd3);
    ASSERT_EQ(lstat(at("mine/old").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(slurp(at("mine/old")), "new");
    EXPECT_EQ(slurp(at("mine/keep")), "keep");
    ASSERT_EQ(symlink(at("mine/a").c_str(), at("mine/cur").c_str()), 0);
    EXPECT_EQ(pt_rename(at("mine/cur").c_str(), at("mine/prev").c_str(), -1, &why), 0) << why.text;
    ASSERT_EQ(lstat(at("mine/prev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat(at("mine/a/b").c_str(), &st), 0);
}
