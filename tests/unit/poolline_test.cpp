// The pool table line and its type word from pool blocks (a table of
// blocks and the lines they print), the name tables of the journal and pool
// blocks, and the capacity change requests as the array receives them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "driver/ctlmain.h"
#include "fakeframe.h"
#include "platform/byteorder.h"
#include "requests/capreq.h"
#include "requests/cfgreq.h"
#include "requests/grpctx.h"
#include "requests/pairrec.h"
#include "requests/poolline.h"

namespace {

// A zeroed volume record whose pool block each test fills through b(). Fields a test leaves alone
// stay 0, which the line mostly shows as a dash or a 0. The serial set here is the 64015 under
// Seq# in the expected lines.
struct Rec {
    std::unique_ptr<pairvol_t> pv = std::make_unique<pairvol_t>();
    Rec() {
        memset(pv.get(), 0, sizeof *pv);
        pv->l_rsp_serial = 64015;
        pv->tag = -1;
    }
    uint8_t *b() { return wire_bytes(pv->l_pool_blk); }
};

// Runs f and returns what it wrote to stdout. Calls must not nest, as gtest allows one stdout
// capture at a time. A failed EXPECT inside f reports to stdout too, so its message lands in the
// returned text.
template <typename F>
std::string printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Has to match the heading byte for byte, spaces and newline included, because the heading test
// compares it from the first character of the output.
const char *const HEAD = "PID  POLS U(%)  LCNT SSCNT Available(MB) Capacity(MB) Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  "
                         "RCNT   Seq# Num LDEV# W(%) H(%) STIP    VCAP(%) TYPE PM PT  POOL_NAME\n";

TEST(PoolLine, LinesOfPoolBlocks) {
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> fill;
        uint32_t flags;
        int pkey;
        const char *line;
    } cases[] = {
        {"a dynamic pool with extended data, real-time tiering, VCAP unlimited, name of 32",
         [](uint8_t *b) {
             // With KIND and TIERED set, a tier mode of 1 in the block gives RT under PT without
             // asking the array.
             b[POOLBLK_STATUS] = 1, b[POOLBLK_KIND] = 1, b[POOLBLK_TIERED] = 1, b[POOLBLK_TIER_MODE] = 1;
             b[POOLBLK_USE] = 7, b[POOLBLK_WARN] = 60, b[POOLBLK_HIGH] = 80, b[POOLBLK_EXT] = 1;
             // VCAP is shown only with 0x80 in its flags, otherwise as a dash. 0xFFFF prints as
             // UNLIMITED, while 150 in the next case prints as a number.
             b[POOLBLK_VCAP_FLAGS] = 0x80, bo::put_be16(b + POOLBLK_VCAP, 0xFFFF);
             // KIND decides the column of COUNT. Here it is 1, so 12 goes under LCNT and the
             // separate DSSCNT, 3, under SSCNT. In the last two cases, with other kinds, COUNT
             // goes under SSCNT and LCNT is a dash.
             bo::put_be32(b + POOLBLK_COUNT, 12), b[POOLBLK_SNAP] = 1, bo::put_be32(b + POOLBLK_DSSCNT, 3);
             // One more than 32 bits can hold: 4294967296 comes out whole only if all six bytes
             // are read.
             bo::put_be48(b + POOLBLK_AVAIL, 0x100000000ull), bo::put_be48(b + POOLBLK_CAP, 5);
             bo::put_be48(b + POOLBLK_SNAP_USED, 9), bo::put_be48(b + POOLBLK_TLCAP, 10);
             b[POOLBLK_BM] = 2, b[POOLBLK_BM + 1] = 2, bo::put_be48(b + POOLBLK_TRCAP, 11);
             // POOLLINE_HEX is set for this case, so the LDEV prints as 1ab and not as 427.
             bo::put_be16(b + POOLBLK_RCNT, 4), bo::put_be16(b + POOLBLK_NUM, 2), bo::put_be16(b + POOLBLK_LDEV, 0x1ab);
             b[POOLBLK_STIP] = 1, b[POOLBLK_PM] = 1, b[POOLBLK_PM2] = 1;
             // The name is copied without a terminator and has to print in full, with nothing
             // after it.
             memcpy(b + POOLBLK_NAME, "abcdefghijklmnopqrstuvwxyz012345", 32);
         },
         POOLLINE_HEX, 0,
         "005  POLN   7     12     3    4294967296            5             9         10 NB          11     4  "
         "64015   2   1ab   60   80 YES   UNLIMITED OPEN ST RT  abcdefghijklmnopqrstuvwxyz012345\n"},
        {"capacity view: U is byte 90 - 1, Snap_Used a dash, the capacity view's figures",
         [](uint8_t *b) {
             // CV_USE holds the percentage plus one, so 51 prints as 50 and 0 is left to mean that
             // there is no figure.
             b[POOLBLK_STATUS] = 2, b[POOLBLK_KIND] = 1, b[POOLBLK_EXT] = 1, b[POOLBLK_CV_USE] = 51;
             b[POOLBLK_SNAP] = 1, bo::put_be48(b + POOLBLK_CV_AVAIL, 100), bo::put_be48(b + POOLBLK_CV_CAP, 200);
             // DM puts its own word under PT. STIP 2 prints NO, 1 prints YES and 0 a dash.
             b[POOLBLK_DM] = 1, b[POOLBLK_VCAP_FLAGS] = 0x80, bo::put_be16(b + POOLBLK_VCAP, 150), b[POOLBLK_STIP] = 2;
         },
         POOLLINE_CAPVIEW, 0,
         "005  POLF  50      0     0           100          200             -          0 -            0     0  "
         "64015   0     0    -    - NO          150 OPEN N  DM  -\n"},
        {"a snapshot pool of the pool-based product, mainframe, BM (1, 0), FMT_CAP column",
         [](uint8_t *b) {
             // The second BM byte stays 0, and a pair with a 0 in it prints as a dash.
             b[POOLBLK_STATUS] = 4, b[POOLBLK_MF] = 1, b[POOLBLK_PM2] = 1, b[POOLBLK_BM] = 1, b[POOLBLK_EXT] = 1;
             // FMT_CAP is added after the name, and this case asks for it through the request's
             // pkey.
             b[POOLBLK_FMT] = 1, bo::put_be48(b + POOLBLK_FMT_CAP, 33), bo::put_be32(b + POOLBLK_COUNT, 8);
             memcpy(b + POOLBLK_NAME, "snap", 4);
         },
         0, POOLLINE_PKEY_FMTCAP,
         "005  POLE   0      -     8             0            0             -          - -            -     -  "
         "64015   0     0    -    - -             - M/F  NT NP  snap                                       33\n"},
        {"a status above the table and a kind the type word does not know",
         [](uint8_t *b) { b[POOLBLK_STATUS] = 9, b[POOLBLK_KIND] = 5, bo::put_be32(b + POOLBLK_COUNT, 1); },
         0, 0,
         "005     -   0      -     1             0            0             -          - -            -     -  "
         "64015   0     0    -    - -             - OPEN N  -   -\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rec r;
        c.fill(r.b());
        auto req = std::make_unique<ppcfgreq_t>();
        req->pkey = c.pkey;
        int rc = 0;
        // The last argument is the heading countdown; 0 means no heading, so the output is the
        // pool line alone.
        std::string out = printed([&] { rc = print_pool_line("t", r.pv.get(), 5, c.flags, req.get(), nullptr, 0, 0); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, c.line);
    }
}

// The heading comes once, before the first pool printed; a pool without a
// status (or, in capacity view, without byte 90) prints nothing and leaves
// the countdown; with the message switch off nothing is printed.
TEST(PoolLine, HeadingCountdownAndSilence) {
    // The status is 0. The countdown comes back as 1, so the next pool that does print still gets
    // the heading.
    Rec none;
    EXPECT_EQ(printed([&] { EXPECT_EQ(print_pool_line("t", none.pv.get(), 0, 0, nullptr, nullptr, 0, 1), 1); }), "");
    Rec cv;
    // The status alone would let this pool print in the normal view; the zero CV_USE is what
    // silences it in the capacity view.
    cv.b()[POOLBLK_STATUS] = 1;
    cv.b()[POOLBLK_EXT] = 1;
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(print_pool_line("t", cv.pv.get(), 0, POOLLINE_CAPVIEW, nullptr, nullptr, 0, 1), 1);
              }),
              "");
    Rec one;
    one.b()[POOLBLK_STATUS] = 1;
    // The countdown goes from 1 to 0 as the heading is written.
    std::string out = printed([&] { EXPECT_EQ(print_pool_line("t", one.pv.get(), 0, 0, nullptr, nullptr, 0, 1), 0); });
    EXPECT_EQ(out.rfind(HEAD, 0), 0u) << out;
    // With messages off the countdown still runs down to 0, though no heading appears. The switch
    // is global, so it is set back to 1 before later tests print.
    ctl_verbose() = 0;
    out = printed([&] { EXPECT_EQ(print_pool_line("t", one.pv.get(), 0, 0, nullptr, nullptr, 0, 1), 0); });
    ctl_verbose() = 1;
    EXPECT_EQ(out, "");
}

// A tiered pool without its tier mode: one GETPOOLINFO/VKZPM (format 1, no
// login trailer, flags 0) whose byte 37 decides; -46 without a pool ID (the
// remote line); a failed read ends the line and is returned; with messages
// off the read is still made.
TEST(PoolLine, TypeWordAndTheTieringRead) {
    fakeframe::Scope s;
    Rec r;
    r.b()[POOLBLK_STATUS] = 1;
    r.b()[POOLBLK_KIND] = 1;
    // KIND and TIERED are set but the tier mode is 0, the state in which the type word needs a
    // read.
    r.b()[POOLBLK_TIERED] = 1;
    r.pv->l_rsp_unit = 2;
    char w[8];
    // Plays the array's answer: a tier mode of 0 in the reply gives VKZ, where 1 in the block gave
    // RT.
    fakeframe::fake().fill = [](size_t, pprc_cmd_t *c) { wire_bytes(c->blk.b)[POOLBLK_TIER_MODE] = 0; };
    EXPECT_EQ(get_pool_type_name(nullptr, r.pv.get(), 7, w, "t"), 0);
    EXPECT_STREQ(w, "VKZ");
    ASSERT_EQ(fakeframe::fake().sent.size(), 1u);
    const pprc_cmd_t &c = fakeframe::fake().sent[0].ctx();
    EXPECT_EQ(c.opcode, 129);
    // The pool ID travels in the command's ldev field.
    EXPECT_EQ(c.ldev, 7);
    EXPECT_EQ(c.unit, 2);
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(wire_bytes(c.blk.b)[POOLBLK_FORMAT], 1);
    // The word is emptied on this error, so the earlier VKZ does not linger, and the count of sent
    // commands stays at 1.
    EXPECT_EQ(get_pool_type_name(nullptr, r.pv.get(), -1, w, "t"), -46);
    EXPECT_STREQ(w, "");
    EXPECT_EQ(fakeframe::fake().sent.size(), 1u);
    // A tier mode already in the block answers by itself: VKZ again, and still one command sent.
    r.b()[POOLBLK_TIER_MODE] = 2;
    EXPECT_EQ(get_pool_type_name(nullptr, r.pv.get(), 7, w, "t"), 0);
    EXPECT_STREQ(w, "VKZ");
    EXPECT_EQ(fakeframe::fake().sent.size(), 1u);
    // Back to 0, to force a read that now fails.
    r.b()[POOLBLK_TIER_MODE] = 0;
    fakeframe::fake().rc = -35;
    std::string out = printed([&] { EXPECT_EQ(print_pool_line("t", r.pv.get(), 7, 0, nullptr, nullptr, 0, 0), -35); });
    EXPECT_EQ(out.back(), '\n');
    // The text searched for is 9 characters long, so it must be the very end of the output: the
    // line stops before the type word and pool name but still gets its newline.
    EXPECT_EQ(out.find(" OPEN N \n"), out.size() - 9) << out;
    EXPECT_NE(fakeframe::log_text().find("[t] L_CMD(GETPOOLINFO/VKZPM) ERROR :rc = -35"), std::string::npos);
    ctl_verbose() = 0;
    fakeframe::fake().rc = 0;
    out = printed([&] { print_pool_line("t", r.pv.get(), 7, 0, nullptr, nullptr, 0, 0); });
    ctl_verbose() = 1;
    EXPECT_EQ(out, "");
    // The first read, the failed one and the silent one make three.
    EXPECT_EQ(fakeframe::fake().sent.size(), 3u);
}

TEST(PoolBlock, NameTables) {
    EXPECT_STREQ(jnls_name(0), "SMPL");
    // Dashes are padded to the width of the real words, four here and two for BM, which keeps the
    // columns aligned.
    EXPECT_STREQ(jnls_name(12), "   -");
    EXPECT_STREQ(jnls_name(23), "SJES");
    EXPECT_STREQ(pols_name(0), "   -");
    EXPECT_STREQ(pols_name(5), "   -");
    const struct {
        int a, b;
        const char *w;
    } bm[] = {{1, 1, "FB"}, {2, 1, "PB"}, {1, 2, "PF"}, {2, 2, "NB"}, {0, 0, "- "}, {1, 0, "- "}, {255, 255, "- "}};
    for (auto &x : bm) EXPECT_STREQ(pool_bm_name(x.a, x.b), x.w) << x.a << "," << x.b;
}

// SET_LUN_HST function 4 or 5: the configuration form from the request
// record (unit byte, echoes of the LDEV map reply, no send in check-only
// mode, -12 above 48 bits) and the guard form for a group device (the
// device's LDEV and size echo, 4 in the flags for the asynchronous options).
TEST(CapacityChange, BothForms) {
    fakeframe::Scope s;
    auto req = std::make_unique<ppcfgreq_t>();
    auto cb = std::make_unique<cfg_cmdblk_t>();
    // The block only points at the request, so the changes made to req below take effect in the
    // later calls.
    cb->req = req.get();
    req->unit_id = 1;
    req->vserial = -1;
    req->port = 3;
    req->action = CFG_A_SHK;
    // Sent as six big-endian bytes from offset 8, with a leading zero: 00 12 34 56 78 9A.
    req->capacity = 0x123456789AULL;
    req->size_unit = 1;
    cb->ldevs.set(0, 0x0102);
    // Offsets 368 and 24 of the LDEV map reply are echoed at bytes 108 and 110 of the request; two
    // different values show that they are not swapped.
    wire_bytes(cb->reply)[368] = 0xAA;
    wire_bytes(cb->reply)[24] = 0xBB;
    EXPECT_EQ(req_set_lun_hst_capacity(cb.get(), "arrcfg"), 0);
    ASSERT_EQ(fakeframe::fake().sent.size(), 1u);
    const uint8_t *b = fakeframe::fake().sent[0].blk();
    EXPECT_EQ(fakeframe::fake().sent[0].ctx().opcode, OP_SET_LUN_HST);
    EXPECT_EQ(fakeframe::fake().sent[0].ctx().port, 3);
    const uint8_t want[] = {5, 1, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(memcmp(b + 6, want, sizeof want), 0);
    EXPECT_EQ(b[29], 1);
    EXPECT_EQ(b[30], 0x01);
    EXPECT_EQ(b[31], 0x02);
    EXPECT_EQ(b[108], 0xAA);
    EXPECT_EQ(b[110], 0xBB);
    // The smallest value that no longer fits; 2^48 - 1 is the largest that six bytes hold.
    req->capacity = 1LL << 48;
    EXPECT_EQ(req_set_lun_hst_capacity(cb.get(), "arrcfg"), -12);
    // Back in range first, or the call would end with -12 before check-only mode matters.
    req->capacity = 2;
    req->run_flags |= CFG_RF_NOEXE;
    EXPECT_EQ(req_set_lun_hst_capacity(cb.get(), "arrcfg"), 0);
    // Neither the refused size nor the check-only call reached the array.
    EXPECT_EQ(fakeframe::fake().sent.size(), 1u);

    pairopt_t opt{};
    // Guard type 1 becomes function 4 in byte 6, and type 2 below becomes function 5.
    opt.guard_type = 1;
    opt.ext_flags = 4;
    // 2097152 is 0x200000, which gives the size bytes 00 00 00 20 00 00.
    opt.slba = 2097152;
    auto dev = std::make_unique<pairvol_t>();
    memset(dev.get(), 0, sizeof *dev);
    // The command carries port 1: the 20000 is taken off before sending.
    dev->l_port = 20001;
    dev->l_unit = 0;
    getldev_put_ldev_at(dev->l_ldev_blk, 0, 100);
    bo::put_be48(wire_bytes(dev->l_ldev_blk) + GETLDEV_SIZE, 0x010203040506ULL);
    grpctx_t ctx{};
    ctx.opt = &opt;
    ctx.devs = dev.get();
    ctx.dev_count = 1;
    ctx.cmd_name = "arrguardset";
    EXPECT_EQ(req_set_lun_hst_capacity_ent(&ctx, 0), 0);
    ASSERT_EQ(fakeframe::fake().sent.size(), 2u);
    const pprc_cmd_t &c = fakeframe::fake().sent[1].ctx();
    EXPECT_EQ(c.port, 1);
    // 0x20 plus the 4 that ext_flags asks for.
    EXPECT_EQ(c.flags, 0x24);
    const uint8_t grow[] = {4, 0, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00};
    EXPECT_EQ(memcmp(wire_bytes(c.blk.b) + 6, grow, sizeof grow), 0);
    EXPECT_EQ(wire_bytes(c.blk.b)[31], 100);
    const uint8_t echo[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(memcmp(wire_bytes(c.blk.b) + 108, echo, sizeof echo), 0);
    opt.guard_type = 2;
    opt.flags = POPT_NOSEND;
    EXPECT_EQ(req_set_lun_hst_capacity_ent(&ctx, 0), 0);
    EXPECT_EQ(fakeframe::fake().sent.size(), 2u);
    // A failed send is still recorded, so its function byte can be checked as the third command.
    fakeframe::fake().rc = -35;
    opt.flags = 0;
    EXPECT_EQ(req_set_lun_hst_capacity_ent(&ctx, 0), -35);
    EXPECT_EQ(fakeframe::fake().sent[2].blk()[6], 5);
    EXPECT_NE(fakeframe::log_text().find("[arrguardset] L_CMD(SET_LUN_HST) ERROR :rc = -35"), std::string::npos);
}

}  // namespace
