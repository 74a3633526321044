// The files the simulator is given by path (its scenario and state file,
// read at the start or by the control "load", the state file it writes on
// every change, its log file) where another user (uid 65534) planted
// something: a link to a file of root's, a link to nothing, a FIFO, a
// device, a folder of his own on the way, a file at the name of the new
// state file, or a file swapped in while the state file is put in place.
// Nothing is read from or written into what he planted, no file of root's
// changes, nothing waits on a FIFO, and what is refused says why (a plant at
// the state file itself is replaced when the state is written: the rename
// opens nothing). Links and folders of root's own are taken.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "registry.h"
#include "server.h"
#include "simfile.h"
#include "simlog.h"

namespace {

constexpr uid_t kOther = 65534;

std::string slurp(const std::string &p) {
    std::string out;
    FILE *f = fopen(p.c_str(), "r");
    if (!f) return "(none)";
    char b[4096];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    fclose(f);
    return out;
}

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// A folder of root's (0755) for each case, with a file of root's beside the
// name the simulator is given.
struct Place {
    std::string dir, path, secret;
    Place() {
        char t[] = "/tmp/simfile-XXXXXX";
        dir = mkdtemp(t);
        chmod(dir.c_str(), 0755);
        path = dir + "/state.sim";
        secret = dir + "/secret";
        FILE *f = fopen(secret.c_str(), "w");
        fputs("root's\n", f);
        fclose(f);
    }
    ~Place() { (void)!system(("rm -rf " + dir).c_str()); }
};

// The other user's plants at the path; false when one cannot be made here.
struct Plant {
    const char *what;
    std::function<bool(const Place &)> make;
};
const Plant kPlants[] = {
    {"a link of another user to root's file",
     [](const Place &p) { return symlink(p.secret.c_str(), p.path.c_str()) == 0 && lchown(p.path.c_str(), kOther, kOther) == 0; }},
    {"a link of another user to nothing",
     [](const Place &p) {
         return symlink((p.dir + "/made").c_str(), p.path.c_str()) == 0 && lchown(p.path.c_str(), kOther, kOther) == 0;
     }},
    {"a FIFO of another user",
     [](const Place &p) { return mkfifo(p.path.c_str(), 0666) == 0 && lchown(p.path.c_str(), kOther, kOther) == 0; }},
    {"a device of another user",
     [](const Place &p) {
         return mknod(p.path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && lchown(p.path.c_str(), kOther, kOther) == 0;
     }},
};

// Runs 'what' (which may open the path) while the test watches the FIFO at
// it: true when something opened the FIFO for reading, which is then given
// its end at once; one that opens it for writing finds a reader at once. So
// nothing waits on it for good.
bool opened_fifo(const std::string &fifo, const std::function<void()> &what) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        what();
        done = true;
    });
    bool opened = false;
    while (!done) {
        // Opened for writing without waiting only while a reader has it.
        const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        struct stat st;
        if (w >= 0 && fstat(w, &st) == 0 && S_ISFIFO(st.st_mode)) opened = true;
        if (w >= 0) close(w);
        const int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (r >= 0) close(r);
        std::this_thread::yield();
    }
    t.join();
    return opened;
}

bool is_fifo(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

// A scenario or state file read, a log file opened for appending: each plant
// is refused with its name, and nothing of root's is read or created.
TEST(SimFile, APlantIsNeitherReadNorAppendedTo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    sim::Sim s;
    for (const Plant &k : kPlants) {
        SCOPED_TRACE(k.what);
        Place p;
        if (!k.make(p)) {
            std::printf("[ skipped  ] %s: cannot be planted here (%s)\n", k.what, strerror(errno));
            continue;
        }
        std::string err;
        bool loaded = true;
        const auto load = [&] { loaded = sim::load_file(s, p.path, err); };
        if (is_fifo(p.path)) EXPECT_FALSE(opened_fifo(p.path, load));
        else load();
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(has(err, "cannot read " + p.path + ": it is ")) << err;

        sim::Log log;
        err.clear();
        bool appended = true;
        const auto append = [&] { appended = log.to_file(p.path, err); };
        if (is_fifo(p.path)) EXPECT_FALSE(opened_fifo(p.path, append));
        else append();
        EXPECT_FALSE(appended);
        EXPECT_TRUE(has(err, "cannot open " + p.path + ": it is ")) << err;
        log.add("a line");
        EXPECT_EQ(slurp(p.secret), "root's\n");
        EXPECT_NE(access((p.dir + "/made").c_str(), F_OK), 0);
    }
}

// What another user holds around the path: the folder of the file, a file at
// the name of the new state file, a file swapped in while the state file is
// put in place. Each read, write or append is refused with what was wrong;
// root's files are as they were and nothing of the simulator's is left.
TEST(SimFile, WhatAnotherUserHoldsAroundThePathIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    sim::Sim s;
    std::string err;
    {
        SCOPED_TRACE("a folder of another user");
        Place p;
        const std::string theirs = p.dir + "/theirs", path = theirs + "/state.sim";
        ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
        FILE *f = fopen(path.c_str(), "w");
        fputs("array 1\n", f);
        fclose(f);
        ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
        const std::string why = "the folder " + theirs + " belongs to another user (uid 65534)";
        EXPECT_FALSE(sim::load_file(s, path, err));
        EXPECT_TRUE(has(err, why)) << err;
        EXPECT_FALSE(sim::save_state(s, path, err));
        EXPECT_TRUE(has(err, why)) << err;
        sim::Log log;
        EXPECT_FALSE(log.to_file(path, err));
        EXPECT_TRUE(has(err, why)) << err;
        EXPECT_EQ(slurp(path), "array 1\n");
        EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
    }
    {
        SCOPED_TRACE("a folder others may change");
        Place p;
        ASSERT_EQ(chmod(p.dir.c_str(), 0777), 0);
        EXPECT_FALSE(sim::save_state(s, p.path, err));
        EXPECT_TRUE(has(err, "the folder " + p.dir + " may be changed by other users (mode 0777)")) << err;
        EXPECT_NE(access(p.path.c_str(), F_OK), 0);
    }
    {
        SCOPED_TRACE("a link of another user at the name of the new state file");
        Place p;
        const std::string tmp = p.path + ".tmp";
        ASSERT_EQ(symlink(p.secret.c_str(), tmp.c_str()), 0);
        ASSERT_EQ(lchown(tmp.c_str(), kOther, kOther), 0);
        EXPECT_FALSE(sim::save_state(s, p.path, err));
        EXPECT_TRUE(has(err, tmp + " is taken by a link of uid 65534")) << err;
        EXPECT_EQ(slurp(p.secret), "root's\n");
        EXPECT_NE(access(p.path.c_str(), F_OK), 0);
    }
    {
        SCOPED_TRACE("a file swapped in while the state file is put in place");
        Place p;
        static std::string g_theirs;
        g_theirs = p.dir + "/theirs";
        FILE *f = fopen(g_theirs.c_str(), "w");
        fputs("array 1\n", f);
        fclose(f);
        ASSERT_EQ(chown(g_theirs.c_str(), kOther, kOther), 0);
        sim::sfile::set_rename_seam([](const std::string &tmp) { rename(g_theirs.c_str(), tmp.c_str()); });
        EXPECT_FALSE(sim::save_state(s, p.path, err));
        sim::sfile::set_rename_seam(nullptr);
        EXPECT_TRUE(has(err, "cannot write " + p.path + ": the file there is not the one written")) << err;
        EXPECT_EQ(slurp(p.secret), "root's\n");
    }
}

// Links and folders of root's own are taken: a link to the scenario in
// another folder of root's is read, and the state file written through a
// link of root's lands where the link leads, the link kept.
TEST(SimFile, ALinkOfTheSimulatorsOwnUserIsFollowed) {
    sim::Sim s;
    Place p;
    const std::string elsewhere = p.dir + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    const std::string scn = elsewhere + "/arrays.scn";
    FILE *f = fopen(scn.c_str(), "w");
    fputs("array 64015\n", f);
    fclose(f);
    const std::string link = p.dir + "/arrays.scn";
    ASSERT_EQ(symlink("elsewhere/arrays.scn", link.c_str()), 0);
    std::string err;
    ASSERT_TRUE(sim::load_file(s, link, err)) << err;
    ASSERT_EQ(s.model.arrays.size(), 1u);
    EXPECT_EQ(s.model.arrays[0].serial, 64015u);

    ASSERT_EQ(symlink((elsewhere + "/state.sim").c_str(), p.path.c_str()), 0);
    ASSERT_TRUE(sim::save_state(s, p.path, err)) << err;
    struct stat st;
    ASSERT_EQ(lstat(p.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(elsewhere + "/state.sim"), sim::write_scenario(s.model));
}
