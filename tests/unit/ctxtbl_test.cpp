// The context table: its file (load, save, damaged and concurrent files) and
// the checks and updates of a command run against it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/cmdline/ctxtbl.h"
#include "driver/ctlmain.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory for each test, removed with its contents at the end of the scope. Declared
// before a Ctx, it is destroyed after it, so the table's descriptor is closed first.
struct TmpDir {
    fs::path dir;
    TmpDir() {
        char tmpl[] = "/tmp/ctxtbl_test.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~TmpDir() { fs::remove_all(dir); }
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void spill(const fs::path &p, const std::vector<uint8_t> &b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// A fresh table record (the process's one is static; each test uses its own).
struct Ctx {
    // The values are positional, so they follow the field order of ctx_tbl_t. A descriptor of -1
    // stands for no open file and a null table for none loaded, which lets the destructor run
    // after a refused load too.
    ctx_tbl_t t{nullptr, 0, 0, {0}, -1, 0, 0, 0};
    ~Ctx() {
        if (t.fd >= 0) close(t.fd);
        free(t.tbl);
    }
};

int g_calls;
int g_answer;
// Stands in for the real dispatch: it counts the calls, so a test can tell a refusal by the table
// from a command that went through, and returns the result the test chose. Its state is global
// because a plain function carries no context.
int count_dispatch(const char *, ppcfgreq_t *) {
    g_calls++;
    return g_answer;
}

// Runs requests against a table of two units held in memory. The request is kept between calls, so
// an option set once stays set for the rest of the test, and a test changes only the fields that
// differ.
struct Run : ::testing::Test {
    ppcfgreq_t r{};
    Ctx c;
    void SetUp() override {
        g_calls = 0;
        g_answer = 0;
        ctxchk_set_dispatch(count_dispatch);
        ctl_verbose() = 0;
        ASSERT_EQ(get_ctxtbl(&c.t, 2, ""), 0);
        r.unit_id = 0;
    }
    void TearDown() override {
        ctxchk_set_dispatch(nullptr);
        ctl_verbose() = 1;
    }
    void ldevs(std::initializer_list<int> l, int action) {
        cfg_set(r, pg1_ldev);
        // The count starts again, so a second call replaces the list instead of adding to it.
        r.ldev_count = 0;
        for (int v : l) r.ldev_list[r.ldev_count++] = uint16_t(v);
        r.ldev_ctx_action = action;
    }
    void port(int p, int hg) {
        cfg_set(r, pg1_port);
        r.port = p;
        r.hgrp_id = uint16_t(hg);
    }
};

}  // namespace

TEST(CtxFile, NewFileCountsGenerationsAndKeepsItsSize) {
    TmpDir d;
    const fs::path f = d.dir / "c.dat";
    // The first pass creates the file and the second loads and saves it again, so the first byte
    // goes from 1 to 2 while the size stays at two units of 130820 bytes.
    for (int run = 1; run <= 2; run++) {
        Ctx c;
        ASSERT_EQ(get_ctxtbl(&c.t, 2, f.c_str()), 0);
        EXPECT_EQ(c.t.save_state, 1);
        ASSERT_EQ(put_ctxtbl(&c.t), 0);
        std::vector<uint8_t> b = slurp(f);
        ASSERT_EQ(b.size(), 2u * 130820u);
        EXPECT_EQ(b[0], run);
        EXPECT_EQ(b[1] | b[2] | b[3], 0);
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator()), 1);
}

TEST(CtxFile, ShortFileIsRefusedAndLeftAlone) {
    TmpDir d;
    const fs::path f = d.dir / "c.dat";
    // One byte less than two units need. The 7 in the first byte would change if a save counted a
    // generation.
    std::vector<uint8_t> b(2 * 130820 - 1, 0);
    b[0] = 7;
    spill(f, b);
    Ctx c;
    EXPECT_EQ(get_ctxtbl(&c.t, 2, f.c_str()), -3);
    // After a refused load the save reports success and writes nothing, so a caller may call it
    // either way.
    EXPECT_EQ(put_ctxtbl(&c.t), 0);
    EXPECT_EQ(slurp(f), b);
}

TEST(CtxFile, EmptyFileIsTakenLongerOneRefused) {
    TmpDir d;
    const fs::path f = d.dir / "c.dat";
    // A file of no length counts as a new table, and the save brings it to full size.
    spill(f, {});
    {
        Ctx c;
        ASSERT_EQ(get_ctxtbl(&c.t, 1, f.c_str()), 0);
        ASSERT_EQ(put_ctxtbl(&c.t), 0);
    }
    std::vector<uint8_t> b = slurp(f);
    ASSERT_EQ(b.size(), 130820u);
    b.resize(b.size() + 50, 0xEE);   // longer than the table: not the table
    spill(f, b);
    Ctx c;
    EXPECT_EQ(get_ctxtbl(&c.t, 1, f.c_str()), -3);
    ASSERT_EQ(put_ctxtbl(&c.t), 0);
    EXPECT_EQ(slurp(f), b);
}

// A file put in the place of the loaded one before the save is not replaced.
TEST(CtxFile, SaveReplacesOnlyTheLoadedFile) {
    TmpDir d;
    const fs::path f = d.dir / "c.dat";
    Ctx c;
    ASSERT_EQ(get_ctxtbl(&c.t, 1, f.c_str()), 0);
    // The loaded file is moved away and a link takes its name, so the save must notice that the
    // name no longer leads to what it loaded.
    ASSERT_EQ(rename(f.c_str(), (d.dir / "old").c_str()), 0);
    fs::create_symlink("/dev/null", f);
    EXPECT_EQ(put_ctxtbl(&c.t), -3);
    EXPECT_TRUE(fs::is_symlink(f));
    // The moved file and the link: a failed save leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator()), 2);
}

TEST(CtxFile, NumberOrNoNameKeepsTheTableInMemory) {
    TmpDir d;
    // A name wrongly taken for a relative path would create its file in this directory, where the
    // last check would find it.
    ASSERT_EQ(chdir(d.dir.c_str()), 0);
    for (const char *name : {"", "123"}) {
        Ctx c;
        ASSERT_EQ(get_ctxtbl(&c.t, 1, name), 0);
        EXPECT_NE(c.t.tbl, nullptr);
        EXPECT_EQ(c.t.save_state, 0);
        EXPECT_EQ(put_ctxtbl(&c.t), 0);
    }
    EXPECT_TRUE(fs::is_empty(d.dir));
    // Leaves the directory before the destructor removes it, so later tests do not run in a
    // deleted one.
    ASSERT_EQ(chdir("/"), 0);
}

// The context file (-c <file>) where another user (uid 65534) planted
// something first: a link of his (to a file of root's, to nothing), a link
// of his on the way, a FIFO, a folder of his. The table is refused and
// nothing is written there or through it.
TEST(CtxFile, PlantsOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to uid 65534";
    TmpDir d;
    const fs::path target = d.dir / "target";
    spill(target, {'k', 'e', 'e', 'p'});
    // lchown changes the owner of a link itself, where chown would change that of its target.
    auto his = [](const fs::path &p) { return lchown(p.c_str(), 65534, 65534) == 0; };
    fs::create_symlink(target, d.dir / "link");
    ASSERT_TRUE(his(d.dir / "link"));
    fs::create_symlink(d.dir / "none", d.dir / "dangling");
    ASSERT_TRUE(his(d.dir / "dangling"));
    fs::create_directory(d.dir / "mine");
    fs::create_symlink(d.dir / "mine", d.dir / "way");
    ASSERT_TRUE(his(d.dir / "way"));
    // Opening a FIFO can wait for the other end, so the refusal must also come without blocking.
    ASSERT_EQ(mkfifo((d.dir / "fifo").c_str(), 0666), 0);
    fs::create_directory(d.dir / "his");
    ASSERT_TRUE(his(d.dir / "his"));
    for (const char *name : {"link", "dangling", "way/ctx", "fifo", "his/ctx"}) {
        SCOPED_TRACE(name);
        Ctx c;
        EXPECT_EQ(get_ctxtbl(&c.t, 1, (d.dir / name).c_str()), -3);
        ASSERT_EQ(put_ctxtbl(&c.t), 0);
    }
    EXPECT_EQ(slurp(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(d.dir / "link"));
    // This is where the dangling link points; creating a file through the link would make it
    // appear.
    EXPECT_FALSE(fs::exists(d.dir / "none"));
    EXPECT_FALSE(fs::exists(d.dir / "mine/ctx"));
    EXPECT_FALSE(fs::exists(d.dir / "his/ctx"));
}

TEST(CtxFile, SymbolicLinkIsNotFollowed) {
    TmpDir d;
    const fs::path target = d.dir / "target";
    spill(target, {'k', 'e', 'e', 'p'});
    fs::create_symlink(target, d.dir / "link");
    Ctx c;
    // The link belongs to the user running the test, so the refusal does not depend on a foreign
    // owner, and this case needs no root.
    EXPECT_EQ(get_ctxtbl(&c.t, 1, (d.dir / "link").c_str()), -3);
    ASSERT_EQ(put_ctxtbl(&c.t), 0);
    EXPECT_EQ(slurp(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(d.dir / "link"));
}

TEST(CtxFile, ConcurrentRunsLoseNoUpdate) {
    TmpDir d;
    const fs::path f = d.dir / "c.dat";
    constexpr int kids = 8;
    std::vector<pid_t> pids;
    // Each child loads, marks its own LDEV and saves. If two of them could load the same
    // generation, the later save would drop the other's mark and the count would end below 8.
    for (int i = 0; i < kids; i++) {
        pid_t p = fork();
        ASSERT_GE(p, 0);
        if (p == 0) {
            Ctx c;
            if (get_ctxtbl(&c.t, 1, f.c_str()) != 0) _exit(1);
            ctx_ldev_states(&c.t, 0)[i] = CTX_EXISTS;
            // _exit skips the destructors; otherwise the first child to finish would remove the
            // directory the others still use. Code 1 tells a failed load, 2 a failed save.
            _exit(put_ctxtbl(&c.t) == 0 ? 0 : 2);
        }
        pids.push_back(p);
    }
    for (pid_t p : pids) {
        int st = 0;
        ASSERT_EQ(waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::vector<uint8_t> b = slurp(f);
    ASSERT_EQ(b.size(), 130820u);
    EXPECT_EQ(b[0], kids);
    for (int i = 0; i < kids; i++) EXPECT_EQ(b[4 + i], CTX_EXISTS) << i;
}

TEST_F(Run, CreateTwiceIsRefusedWithoutDispatch) {
    ldevs({100}, CTX_CREATE);
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), 0);
    EXPECT_EQ(ctx_ldev_states(&c.t, 0)[100], CTX_EXISTS);
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), EX_CTXCHK);
    // The second create was refused from the table alone, before it reached the dispatch.
    EXPECT_EQ(g_calls, 1);
}

TEST_F(Run, DeleteOfUnknownPassesAndLaterUseFails) {
    // An unknown LDEV is not known to be absent, so its deletion goes through. Success records it
    // as absent, and that is what makes the later use fail.
    ldevs({5}, CTX_DELETE);
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), 0);
    EXPECT_EQ(ctx_ldev_states(&c.t, 0)[5], CTX_ABSENT);
    ldevs({5}, CTX_USE);
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), EX_CTXCHK);
    // The other unit knows nothing of it.
    r.unit_id = 1;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), 0);
}

TEST_F(Run, EveryInconsistencyIsCheckedAndTheTableStays) {
    ctx_ldev_states(&c.t, 0)[1] = CTX_EXISTS;
    ctx_ldev_states(&c.t, 0)[3] = CTX_EXISTS;
    // LDEVs 1 and 3 conflict while 2 would pass. LDEV 2 still stays unknown, as a refusal anywhere
    // in the list keeps the whole command from being recorded.
    ldevs({1, 2, 3}, CTX_CREATE);
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), EX_CTXCHK);
    EXPECT_EQ(ctx_ldev_states(&c.t, 0)[2], CTX_UNKNOWN);
    EXPECT_EQ(g_calls, 0);
}

TEST_F(Run, HostGroupsFollowTheirPort) {
    port(17, 0);
    r.hgrp_ctx_action = CTX_CREATE;
    r.hgrp_id = 4;
    // A group cannot be created on a port known to be absent, though nothing is known of the
    // group. With the port unknown the command passes, and its success records the port as
    // existing along with the group.
    ctx_port_states(&c.t, 0)[17] = CTX_ABSENT;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), EX_CTXCHK);
    ctx_port_states(&c.t, 0)[17] = CTX_UNKNOWN;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), 0);
    EXPECT_EQ(ctx_port_states(&c.t, 0)[17], CTX_EXISTS);
    EXPECT_EQ(ctx_hgrp_states(&c.t, 0, 17)[4], CTX_EXISTS);
    r.hgrp_ctx_action = CTX_DELETE;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), 0);
    EXPECT_EQ(ctx_hgrp_states(&c.t, 0, 17)[4], CTX_ABSENT);
    r.hgrp_ctx_action = CTX_USE;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), EX_CTXCHK);
}

TEST_F(Run, LoadModeRecordsWhatQueriesFind) {
    r.run_flags |= CFG_RF_LOAD;
    ldevs({40}, CTX_QUERY);
    // With this value the query has found no LDEV, so 40 is recorded as absent; naming 40 itself
    // records it as existing.
    r.ctx_ldev = 0xFFFF;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), 0);
    EXPECT_EQ(ctx_ldev_states(&c.t, 0)[40], CTX_ABSENT);
    r.ctx_ldev = 40;
    g_answer = -55;   // a query the user may not see still records
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), -55);
    EXPECT_EQ(ctx_ldev_states(&c.t, 0)[40], CTX_EXISTS);

    ppcfgreq_t q{};
    q.run_flags = CFG_RF_LOAD;
    q.port_ctx_action = CTX_QUERY;
    g_answer = 0;
    // Replaces the counting stub for the rest of the test. Ports the query leaves unmarked are
    // recorded as absent, as port 4 shows.
    ctxchk_set_dispatch([](const char *, ppcfgreq_t *req) {
        req->port_state[3] = CTX_EXISTS;   // the port query lists port 3
        return 0;
    });
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &q), 0);
    EXPECT_EQ(ctx_port_states(&c.t, 0)[3], CTX_EXISTS);
    EXPECT_EQ(ctx_port_states(&c.t, 0)[4], CTX_ABSENT);
}

TEST_F(Run, FailedStatusTestIsRepeatedWhileTimeLasts) {
    g_answer = -255;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), -255);   // without -ptime: as it came
    EXPECT_EQ(g_calls, 1);
    cfg_set(r, pg1_time);
    // No time is left for a repeat, so the dispatch runs once and the result is -23 instead of the
    // -255 it returned.
    r.time_out = 0;
    g_calls = 0;
    EXPECT_EQ(ctxchk_exe(&c.t, "arrcfg", &r), -23);
    EXPECT_EQ(g_calls, 1);
}
