// Buffered and cyclic files: physical write sizes at the fill mark, the
// whole-line rule, cyclic wrap at the limit, refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/bfile.h"
#include "platform/errrec.h"

namespace {

// Checks which physical writes buffered, whole-line and cyclic files make and what they leave on
// disk. Tests that count writes open their file through open_rec(), which puts record_write()
// between bfile_write() and the disk, so a Recorder notes the size of each block, and slurp()
// reads the result back. The expected numbers rest on a fill mark of 3616 bytes, at which a
// buffered file is written out. Refusals are checked by return value and by the text in the shared
// error block, which err_clear() resets between steps.
std::string slurp(const std::string &p) {
    std::string s;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return s;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    fclose(f);
    return s;
}

// Callback that records the size of each physical write and passes it on.
struct Recorder {
    std::vector<int> sizes;
    // While set, record_write() reports failure before it notes a size or touches the file, so a
    // failed write leaves no trace in sizes.
    bool fail = false;
};
// The size is noted before the write is made, so sizes holds what was asked for, not what the
// system accepted.
int record_write(void *user, bfile_t *f, const void *data, int n) {
    auto *r = static_cast<Recorder *>(user);
    if (r->fail) return -1;
    r->sizes.push_back(n);
    return osd_write(&f->fd, data, n);
}

class BFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/h2bfXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        err_clear();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    // rec is kept by address and used by every later physical write, including the one during
    // close, so it has to outlive the open file. BF_CALLBACK is added to the caller's flags here.
    // A failed open is only recorded as a test failure, so callers check the returned pointer.
    bfile_t *open_rec(const std::string &name, uint32_t rflags, Recorder *rec) {
        bfile_cb_t cb{record_write, rec};
        bfile_t *f = nullptr;
        EXPECT_EQ(bfile_open((dir + "/" + name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600,
                             rflags | BF_CALLBACK, &f, nullptr, &cb),
                  0);
        return f;
    }
    std::string dir;
};

TEST_F(BFile, FortyByteLinesAtTheFillMark) {
    std::string line(39, 'a');
    line += '\n';
    for (bool whole : {true, false}) {
        Recorder rec;
        bfile_t *f = open_rec(whole ? "whole" : "split", BF_BUFFERED | (whole ? (uint32_t)BF_WHOLELINES : 0u), &rec);
        ASSERT_NE(f, nullptr);
        for (int i = 1; i <= 100; i++) {
            ASSERT_EQ(bfile_write(f, line.data(), 40), 40);
            // 90 lines are 3600 bytes, 16 short of the mark, so nothing may have been written yet.
            if (i == 90) {
                EXPECT_TRUE(rec.sizes.empty());
            }
        }
        if (whole) {
            EXPECT_EQ(rec.sizes, std::vector<int>({3640}));
            EXPECT_EQ(f->buf->count, 360);
        } else {
            EXPECT_EQ(rec.sizes, std::vector<int>({3616}));
            EXPECT_EQ(f->buf->count, 384);
        }
        ASSERT_EQ(bfile_close(f), 0);
        EXPECT_EQ(slurp(dir + (whole ? "/whole" : "/split")).size(), 4000u);
    }
}

TEST_F(BFile, LargeWritesAndExactSizes) {
    // The last column is what stays in the buffer. In the fifth case 100 bytes are held and 3516
    // of the next 10848 fill the block. Of the 7332 left, two full blocks go out in one write and
    // 100 bytes are held again.
    struct Case {
        std::vector<int> writes;
        std::vector<int> physical;
        int left;
    } cases[] = {
        {{8000}, {3616, 3616}, 768},       // filled buffer, then one block directly
        {{3616}, {3616}, 0},               // exactly the fill mark
        {{3615}, {}, 3615},
        {{3615, 1}, {3616}, 0},
        {{100, 3616 * 3}, {3616, 3616 * 2}, 100},
        {{0}, {}, 0},
    };
    for (const Case &c : cases) {
        Recorder rec;
        bfile_t *f = open_rec("big", BF_BUFFERED, &rec);
        ASSERT_NE(f, nullptr);
        std::string expect;
        for (int n : c.writes) {
            // The letter depends on the bytes written so far, so the two writes of a case differ
            // and a wrong order would show in the file: in {100, 10848} they are 'A' and 'W'.
            std::string d((size_t)n, (char)('A' + expect.size() % 26));
            expect += d;
            ASSERT_EQ(bfile_write(f, d.data(), n), n);
        }
        EXPECT_EQ(rec.sizes, c.physical);
        EXPECT_EQ(f->buf->count, c.left);
        ASSERT_EQ(bfile_close(f), 0);
        EXPECT_EQ(slurp(dir + "/big"), expect);  // nothing lost, order kept
    }
}

TEST_F(BFile, WholeLineRuleStopsAt480) {
    Recorder rec;
    bfile_t *f = open_rec("lines", BF_BUFFERED | BF_WHOLELINES, &rec);
    // None of these strings contains a line feed: the rule goes by the length of a write, not by
    // its content.
    std::string a(3000, 'a'), b(1096, 'b'), c(1097, 'c');
    ASSERT_EQ(bfile_write(f, a.data(), 3000), 3000);
    // 3000 + 1096 = 4096, which is 480 past the mark of 3616 and the most the rule lets through.
    // The buffer is empty afterwards.
    ASSERT_EQ(bfile_write(f, b.data(), 1096), 1096);  // straddles by exactly 480: goes in whole
    EXPECT_EQ(rec.sizes, std::vector<int>({4096}));
    ASSERT_EQ(bfile_write(f, a.data(), 3000), 3000);
    // 3000 + 1097 = 4097 is 481 past the mark, so the block is cut at 3616 and the other 481 bytes
    // stay held.
    ASSERT_EQ(bfile_write(f, c.data(), 1097), 1097);  // by 481: split at the mark
    EXPECT_EQ(rec.sizes, std::vector<int>({4096, 3616}));
    EXPECT_EQ(f->buf->count, 481);
    ASSERT_EQ(bfile_close(f), 0);
}

TEST_F(BFile, UnbufferedFlushSetmodeAndClose) {
    Recorder rec;
    bfile_t *f = open_rec("plain", 0, &rec);
    ASSERT_EQ(bfile_write(f, "abc", 3), 3);
    EXPECT_EQ(rec.sizes, std::vector<int>({3}));
    EXPECT_EQ(bfile_flush(f), -1);
    EXPECT_STREQ(err_block()->generic.text, "File mode error, flush on non-buffered file.");
    EXPECT_STREQ(err_block()->generic.srcfile, "klivfl");
    // Buffering and latching can be switched on only for a file that was opened with them, as the
    // next file shows by turning buffering off and on again.
    EXPECT_EQ(bfile_setmode(f, BF_BUFFERED, 1), -1);
    EXPECT_STREQ(err_block()->generic.text, "File mode error, trying to enable buffering non-buffered file.");
    EXPECT_EQ(bfile_setmode(f, BF_LATCHED, 1), -1);
    EXPECT_STREQ(err_block()->generic.text, "File mode error, trying to enable latching non-latched file.");
    EXPECT_EQ(bfile_setmode(f, 16, 1), -1);
    EXPECT_STREQ(err_block()->generic.text, "File mode error, trying to change unsupported file mode.");
    ASSERT_EQ(bfile_close(f), 0);
    err_clear();

    // Buffering switched off and on again; flush writes what is held.
    Recorder r2;
    bfile_t *g = open_rec("sw", BF_BUFFERED, &r2);
    ASSERT_EQ(bfile_write(g, "held", 4), 4);
    EXPECT_TRUE(r2.sizes.empty());
    EXPECT_EQ(bfile_flush(g), 4);
    // An empty buffer is no error: flush returns 0 and makes no physical write, which is why sizes
    // holds just 4 and 3 below.
    EXPECT_EQ(bfile_flush(g), 0);
    ASSERT_EQ(bfile_setmode(g, BF_BUFFERED, 0), 0);
    ASSERT_EQ(bfile_write(g, "now", 3), 3);
    // With buffering off, the 3 bytes go straight to the file without waiting for the mark.
    EXPECT_EQ(r2.sizes, std::vector<int>({4, 3}));
    ASSERT_EQ(bfile_setmode(g, BF_BUFFERED, 1), 0);

    // A flush that fails keeps the record open and the bytes held.
    ASSERT_EQ(bfile_write(g, "kept", 4), 4);
    // The next physical write will fail, and close has to make one because 4 bytes are still held.
    r2.fail = true;
    EXPECT_EQ(bfile_close(g), -1);
    EXPECT_STREQ(err_block()->generic.text, "Error flushing file during close.");
    EXPECT_TRUE(g->flags & BF_OPEN);
    EXPECT_EQ(g->buf->count, 4);
    r2.fail = false;
    err_clear();
    // Closing again after the cause is gone writes the held bytes, so "kept" ends up in the file
    // exactly once.
    ASSERT_EQ(bfile_close(g), 0);
    EXPECT_EQ(slurp(dir + "/sw"), "heldnowkept");
}

TEST_F(BFile, OpenRefusals) {
    // Starts as a non-null value so that the first refusal shows the pointer being cleared, not
    // merely left alone.
    bfile_t *f = reinterpret_cast<bfile_t *>(1);
    int latch = 1;
    bfile_cb_t nocb;
    std::string p = dir + "/x";
    struct Case {
        const char *path;
        int oflags;
        uint32_t rflags;
        void *latch;
        const bfile_cb_t *cb;
        // In order: no path although opening was asked for, latching without a latch, a callback
        // record with no function set, and reading and writing combined in one file.
        const char *text;
    } cases[] = {
        {nullptr, O_WRONLY, 0, nullptr, nullptr, "NULL parameter."},
        {p.c_str(), O_WRONLY, BF_LATCHED, nullptr, nullptr, "NULL parameter."},
        {p.c_str(), O_WRONLY, BF_CALLBACK, nullptr, &nocb, "NULL parameter."},
        {p.c_str(), O_RDWR | O_CREAT, 0, nullptr, nullptr, "Argument error."},
    };
    for (const Case &c : cases) {
        err_clear();
        EXPECT_EQ(bfile_open(c.path, c.oflags, 0600, c.rflags, &f, c.latch, c.cb), -1);
        EXPECT_EQ(f, nullptr);
        EXPECT_STREQ(err_block()->generic.text, c.text);
    }
    EXPECT_EQ(bfile_open(p.c_str(), O_WRONLY, 0600, 0, nullptr, nullptr, nullptr), -1);

    // A record made without opening: refused for writing and closing until opened.
    ASSERT_EQ(bfile_open(nullptr, O_WRONLY | O_CREAT, 0600, BF_NOOPEN | BF_LATCHED, &f, &latch, nullptr), 0);
    EXPECT_EQ(f->fd.fd, -1);
    EXPECT_EQ(bfile_write(f, "x", 1), -1);
    EXPECT_STREQ(err_block()->generic.text, "Argument error, invalid file pointer.");
    EXPECT_EQ(bfile_close(f), -1);
    ASSERT_EQ(osd_open(p.c_str(), O_CREAT | O_WRONLY, 0600, &f->fd), 0);
    EXPECT_EQ(bfile_write(f, "x", 1), 1);
    EXPECT_EQ(bfile_setmode(f, BF_LATCHED, 1), 0);
    EXPECT_EQ(bfile_close(f), 0);
}

TEST_F(BFile, BufferedRead) {
    std::string text;
    // The repeating alphabet makes a skipped or repeated stretch visible when the pieces are
    // joined again.
    for (int i = 0; i < 10000; i++) text += (char)('a' + i % 26);
    FILE *w = fopen((dir + "/in").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), w);
    fclose(w);
    bfile_t *f = nullptr;
    ASSERT_EQ(bfile_open((dir + "/in").c_str(), O_RDONLY, 0, BF_BUFFERED, &f, nullptr, nullptr), 0);
    // The refused write must not disturb the reads that follow.
    EXPECT_EQ(bfile_write(f, "x", 1), -1);
    EXPECT_STREQ(err_block()->generic.text, "Mode error, write to file opened for read.");
    std::string got;
    char buf[5000];
    // The first four reads take 8610 bytes, so the last one gets only the remaining 1390 of its
    // 3000 and ends the loop. The largest request, 4500, fits into buf.
    for (int want : {10, 100, 4000, 4500, 3000}) {
        int n = bfile_read(f, buf, want, want);
        ASSERT_GE(n, 0);
        got.append(buf, (size_t)n);
        if (n < want) break;
    }
    EXPECT_EQ(got, text);
    ASSERT_EQ(bfile_close(f), 0);
}

// The cyclic writer: wrap exactly at the limit, never past it.
TEST_F(BFile, CyclicFile) {
    // Holds the current offset, 990, and the limit, 1000. The writer relies on this count, so the
    // real file position has to be moved to match it before the first write.
    cyclic_ctl_t cy{990, 1000};
    bfile_cb_t cb{dg_cyclic_write, &cy};
    bfile_t *f = nullptr;
    std::string p = dir + "/cyc";
    ASSERT_EQ(bfile_open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600, BF_CALLBACK, &f, nullptr, &cb), 0);
    ASSERT_EQ(osd_lseek(&f->fd, 990, SEEK_SET), 990);
    std::string twenty(20, 'T');
    // 990 + 20 would pass 1000. The last 10 bytes are therefore filled with blanks and the whole
    // text goes to the start, leaving the offset at 20. The return value counts the caller's 20
    // bytes, not the blanks.
    ASSERT_EQ(bfile_write(f, twenty.data(), 20), 20);
    EXPECT_EQ(cy.offset, 20u);
    std::string s = slurp(p);
    ASSERT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.substr(0, 20), twenty);
    EXPECT_EQ(s.substr(990), std::string(10, ' '));

    // A write ending exactly at the limit does not wrap.
    std::string rest(980, 'r');
    // 20 + 980 is exactly 1000, which still fits. The wrap is left to the next write.
    ASSERT_EQ(bfile_write(f, rest.data(), 980), 980);
    EXPECT_EQ(cy.offset, 1000u);
    EXPECT_EQ(slurp(p).size(), 1000u);

    // One write larger than the whole limit: starts at 0, the file stays at the limit.
    std::string huge(2500, 'H');
    // The call reports all 2500 bytes as written although the file keeps only 1000. The offset
    // stands at the limit afterwards, so the 4 bytes of "next" go to the start.
    ASSERT_EQ(bfile_write(f, huge.data(), 2500), 2500);
    s = slurp(p);
    EXPECT_EQ(s.size(), 1000u);
    EXPECT_EQ(s, std::string(1000, 'H'));
    EXPECT_EQ(cy.offset, 1000u);
    ASSERT_EQ(bfile_write(f, "next", 4), 4);
    EXPECT_EQ(slurp(p).substr(0, 4), "next");
    EXPECT_EQ(cy.offset, 4u);
    ASSERT_EQ(bfile_close(f), 0);

    // Buffered trace file with lines kept whole: a wrap never cuts a line.
    cyclic_ctl_t c2{0, 5000};
    bfile_cb_t cb2{dg_cyclic_write, &c2};
    ASSERT_EQ(bfile_open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600, BF_CALLBACK | BF_BUFFERED | BF_WHOLELINES,
                         &f, nullptr, &cb2),
              0);
    std::string line(99, 'L');
    line += '\n';
    // 37 lines, 3700 bytes, are the first to pass the mark of 3616, so blocks hold complete lines.
    // Two of them do not fit into 5000, so each following full block wraps to offset 0. The 4
    // lines left after 296 go out on close.
    for (int i = 0; i < 300; i++) ASSERT_EQ(bfile_write(f, line.data(), 100), 100);
    ASSERT_EQ(bfile_close(f), 0);
    s = slurp(p);
    EXPECT_LE(s.size(), 5000u);
    // Comparison stops at the last line feed, so blanks filled in behind the final line are not
    // taken for a cut line.
    size_t end = s.find_last_of('\n');
    for (size_t i = 0; i + 100 <= end + 1; i += 100) ASSERT_EQ(s.substr(i, 100), line) << i;

    // Near the top of the 32-bit offset range the sum must not wrap around.
    cyclic_ctl_t c3{0xFFFFFFF0u, 0xFFFFFFF8u};
    osd_fd_t dummy{-1};
    bfile_t fake{};
    fake.fd = dummy;
    EXPECT_LT(dg_cyclic_write(&c3, &fake, "0123456789abcdefXYZ", 19), 0);  // must try to recycle (fails: no file)
    EXPECT_STREQ(err_block()->generic.text, "Could not recycle trace file.");
}

}  // namespace
