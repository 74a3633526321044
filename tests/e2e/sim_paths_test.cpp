// The simulator's programs, given paths where another user (uid 65534)
// planted something: arraysim's scenario a link of his, its device socket in
// a folder of his, its DTLS key or clock page a FIFO, and a link of his
// where simpki writes a certificate. arraysim refuses to start with what was
// wrong and waits on nothing; simpki writes its file in place of the link;
// no file of root's changes. (The rule itself, row by row:
// tests/unit/simfile_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const char kScenario[] = "array 64015\nldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n";

}  // namespace

TEST(SimPaths, AnotherUsersPlantIsRefusedOrReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    TempRoot root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    root.write("arrays.scn", kScenario);
    root.write("secret", "root's\n");
    const Env env{{"KLIVM_ROOT", root.path()}};
    const std::string scn = root.file("arrays.scn"), secret = root.file("secret");
    const auto theirs = [](const std::string &p) { return lchown(p.c_str(), 65534, 65534) == 0; };
    ASSERT_EQ(mkdir(root.file("pki").c_str(), 0755), 0);
    ASSERT_EQ(run({bin("sim/simpki"), root.file("pki")}, env).status, 0);

    const std::string link = root.file("link.scn"), folder = root.file("theirs"), fifo = root.file("key.fifo");
    ASSERT_EQ(symlink(scn.c_str(), link.c_str()), 0);
    ASSERT_TRUE(theirs(link));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(theirs(folder));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_TRUE(theirs(fifo));
    struct Row {
        const char *what;
        std::vector<std::string> args;
        std::string says;
        Env extra = {};
    } rows[] = {
        {"a scenario that is a link of another user", {"-s", link},
         "arraysim: cannot read " + link + ": it is a link of another user (uid 65534)\n"},
        {"a device socket in a folder of another user", {"-s", scn, "-d", folder + "/dev.sock"},
         "arraysim: cannot listen on " + folder + "/dev.sock: the folder " + folder +
             " belongs to another user (uid 65534)\n"},
        {"a DTLS key that is a FIFO", {"-s", scn, "-u", "0", "--dtls", root.file("pki/server.pem"), fifo},
         "arraysim: cannot read " + fifo + ": it is a FIFO\n"},
        {"a clock page that is a FIFO", {"-s", scn},
         "arraysim: cannot make the clock page: cannot open " + fifo + ": it is a FIFO\n", {{"KLIVM_TEST_CLOCK", fifo}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> argv{bin("sim/arraysim")};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        Env e = env;
        e.insert(r.extra.begin(), r.extra.end());
        Result res = run(argv, e, "", 10000);
        EXPECT_EQ(res.status, 1) << res.out << res.err;
        EXPECT_TRUE(has(res.err, r.says)) << res.err;
        EXPECT_FALSE(has(res.out, "ready")) << res.out;
    }

    // simpki writes its certificate authority in place of another user's
    // link to root's file.
    const std::string ca = root.file("pki/ca.pem");
    ASSERT_EQ(unlink(ca.c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), ca.c_str()), 0);
    ASSERT_TRUE(theirs(ca));
    Result pki = run({bin("sim/simpki"), root.file("pki")}, env);
    EXPECT_EQ(pki.status, 0) << pki.err;
    struct stat st;
    ASSERT_EQ(lstat(ca.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(has(root.read("pki/ca.pem"), "-----BEGIN CERTIFICATE-----\n"));
    EXPECT_EQ(root.read("secret"), "root's\n");
}
