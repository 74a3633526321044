// arrguardset's -v options in the pair operation front end with the guard
// set's branch installed: what each leaves in the primary record, the first
// error of a line, the execute step's option check and the capabilities.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/guard/guardopt.h"
#include "commands/hooks.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "optline.h"

namespace {

// Parses one command line from a known start. The settings, the option records and the guard hook
// are all global, so each is set again before the front end runs. The records keep what the line
// left in them, and the callers read them after this returns.
optline::run_t run_line(std::vector<std::string> line) {
    ctl_verbose() = 1;
    ctl_copymode() = 0;
    ctl_cascade() = 255;
    // Clears the whole array of records, not just the primary one. Without it the flags of the
    // previous line would still be set, and rows that expect a clear flag would depend on the
    // order of the table.
    memset(ppcmd_opt(), 0, sizeof ppcmd_opt());
    // The hook must be in place before the line is parsed, since the -v options are its branch. It
    // stays installed on return because the execute step's check is called through it; each test
    // takes it out at its end.
    ppcmd_set_guard(guard_set_ops());
    optline::run_t r = optline::run("arrguardset", line, klivppcmd_start, klivppcmd_option);
    return r;
}

// One line and what it must leave. The err text is only a part of the message to look for, and an
// empty one means the messages are not examined. A null check means the record is not examined.
struct Case {
    std::vector<std::string> line;
    int first_rc;
    const char *err;
    std::function<bool(const pairopt_t &)> check;
};

// Rows with several options show which one wins. A -vm or -vs value given outright survives a -vt
// preset in the tested orders, so "-vt data9 -vm 20" and its reverse both end with 20 bits. A
// later -vext replaces the guard type of an earlier -vg. Sizes are kept in 512-byte blocks: 1k is
// 2, 1G is 1073741824 / 512 = 2097152, and a number without a unit is taken as blocks.
TEST(GuardOpt, RecordAndFirstError) {
    // The four flags that -vt sets together, even without a type name. An unknown type reports -3
    // and still leaves them set, while a refused -vsf argument leaves its own flag clear.
    const uint32_t VT = POPT_VCF | POPT_VMF | POPT_VSF | POPT_VBF;
    const std::vector<Case> cases = {
        {{"-vcf"}, 0, "", [](const pairopt_t &o) { return o.vcf_flags == 0x08 && (o.flags & POPT_VCF); }},
        {{"-vmf"}, 0, "", [](const pairopt_t &o) { return o.vmf_flags == 0 && (o.flags & POPT_VMF); }},
        {{"-vcf", "we", "ew"}, 0, "", [](const pairopt_t &o) { return o.vcf_flags == 0x48; }},
        {{"-vcf", "be", "ec"}, 0, "", [](const pairopt_t &o) { return o.vcf_flags == 0x04; }},
        {{"-vbf", "bne", "nzd"}, 0, "", [](const pairopt_t &o) { return o.vbf_flags == 0x30; }},
        {{"-vsf", "we", "sfe", "b0e"}, 0, "", [](const pairopt_t &o) { return o.vsf_flags == 0x70; }},
        {{"-vsf", "le"}, -3, "requires '-vsf we/wd/b0e/b0d/bne/bnd/sfe/sfd/le/be/ew/ec' as argument",
         [](const pairopt_t &o) { return !(o.flags & POPT_VSF) && o.vsf_flags == 0; }},
        {{"-vt", "data9"}, 0, "",
         [=](const pairopt_t &o) {
             // The data9 preset fills all four flag bytes and the check bits but leaves the block
             // size unset; rd10g, further down, sets both.
             return o.chk_bits == 9 && (o.flags & VT) == VT && (o.flags & POPT_CHKBITS) && !(o.flags & POPT_BLKSIZE) &&
                    o.vcf_flags == 0x4C && o.vmf_flags == 0x60 && o.vsf_flags == 0x70 && o.vbf_flags == 0x40;
         }},
        {{"-vm", "20", "-vt", "data9"}, 0, "", [](const pairopt_t &o) { return o.chk_bits == 20; }},
        {{"-vt", "data9", "-vm", "20"}, 0, "", [](const pairopt_t &o) { return o.chk_bits == 20; }},
        {{"-vt", "rd10g"}, 0, "",
         [](const pairopt_t &o) { return o.chk_bits == 5 && o.blk_size == 1 && (o.flags & POPT_BLKSIZE); }},
        {{"-vs", "8", "-vt", "redo8"}, 0, "", [](const pairopt_t &o) { return o.blk_size == 8; }},
        {{"-vt", "nosuch"}, -3, "requires '-vt redo8/data8/redo9/data9/rd10g' as argument",
         [=](const pairopt_t &o) { return (o.flags & (VT | POPT_CHKBITS)) == (VT | POPT_CHKBITS); }},
        {{"-vt"}, 0, "", [=](const pairopt_t &o) { return (o.flags & VT) == VT && !(o.flags & POPT_CHKBITS); }},
        {{"-vs"}, -2, "requires '-vs <bsize> [SLBA] [ELBA]' as argument", nullptr},
        {{"-vs", "0"}, -12, "'-vs <bsize>' must be specified within (bsize > 0 && bsize <= 64)", nullptr},
        {{"-vs", "65"}, -12, "must be specified within", nullptr},
        {{"-vs", "8", "100"}, -2, "requires '-vs 8 <SLBA> <ELBA>' as argument", nullptr},
        {{"-vs", "8"}, 0, "",
         [](const pairopt_t &o) { return o.blk_size == 8 && o.slba == 0 && o.elba == 0 && (o.flags & POPT_LBA); }},
        {{"-vs", "4", "16", "0x1000"}, 0, "", [](const pairopt_t &o) { return o.slba == 16 && o.elba == 0x1000; }},
        {{"-vm"}, -2, "requires '-vm <bits>' as argument", nullptr},
        {{"-vm", "33"}, -12, "'-vm <bits>' must be specified within (bits > 0 && bits <= 32)", nullptr},
        {{"-vg", "rdb", "idb", "100"}, 0, "",
         [](const pairopt_t &o) { return o.guard_type == 0xA0 && o.rtime == 100 && (o.flags & POPT_GUARD); }},
        {{"-vg", "--"}, 0, "", [](const pairopt_t &o) { return o.rtime == -1 && o.guard_type == 0; }},
        {{"-vg", "0", "inv"}, -3, "requires '-vg inv/sz0/rwd/wtd/svd [rtime]' as argument",
         [](const pairopt_t &o) { return o.guard_type == 0xF0; }},
        {{"-vext", "2"}, 0, "", [](const pairopt_t &o) { return o.slba == 2 && o.guard_type == 1 && o.ext_flags == 0; }},
        {{"-vext", "1G"}, 0, "", [](const pairopt_t &o) { return o.slba == 2097152; }},
        {{"-vexta", "1k"}, 0, "", [](const pairopt_t &o) { return o.slba == 2 && o.ext_flags == 4; }},
        {{"-vshka", "1024M"}, 0, "",
         [](const pairopt_t &o) { return o.slba == 2097152 && o.guard_type == 2 && o.ext_flags == 4; }},
        {{"-vext", "0"}, -12, "'-vext <size>' must be specified as appropriate size", nullptr},
        {{"-vext", "131072T"}, -12, "must be specified as appropriate size", nullptr},
        {{"-vext"}, -2, "requires '-vext <size>' as argument", nullptr},
        {{"-vq"}, -4, "-vq is unknown option", nullptr},
        {{"-vg", "rdb", "-vext", "2"}, 0, "", [](const pairopt_t &o) { return o.guard_type == 1 && o.slba == 2; }},
    };
    for (auto &c : cases) {
        // The trace carries the whole line, since many rows start with the same option and a
        // failure would otherwise not tell which row it was.
        std::string what;
        for (auto &w : c.line) what += w + " ";
        SCOPED_TRACE(what);
        optline::run_t r = run_line(c.line);
        // The code kept is that of the first error of the line; the captured messages are printed
        // with a mismatch.
        EXPECT_EQ(ppcmd_first_rc(), c.first_rc) << r.err;
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (c.check) {
            // Index 0 is the primary record, the one the options write to.
            EXPECT_TRUE(c.check(ppcmd_opt()[0]));
        }
    }
    // The hook is global and would otherwise stay for later tests in the same process. Failed
    // EXPECT checks do not leave the function, so this line is still reached.
    ppcmd_set_guard(nullptr);
}

// The execute step's check (one kind of option, not both) and the
// capability numbers.
TEST(GuardOpt, CheckAndCapabilities) {
    // The check gives -2 when no guard option was given, -3 when a data check and a guard type are
    // mixed, and 0 for one kind alone. The first capability follows from the record and not from
    // that verdict: the mixed line is refused and still asks for 118.
    struct {
        std::vector<std::string> line;
        int check, first;
    } cases[] = {
        {{"-g", "G"}, -2, -1},
        {{"-vt", "data9", "-vg"}, -3, 118},
        {{"-vcf"}, 0, 118},
        {{"-vg", "rdb"}, 0, 54},
        {{"-vg", "svd"}, 0, 54},
        {{"-vg", "idb", "rzb", "5"}, 0, -1},
        {{"-vext", "1G"}, 0, 69},
        {{"-vshk", "1G"}, 0, 70},
    };
    for (auto &c : cases) {
        // The result of the run is dropped; only the record it leaves is of use here.
        run_line(c.line);
        // Capturing starts after the parse, so the text holds only what the check prints. It must
        // end before the next round, because googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        const int rc = ppcmd_guard()->check("arrguardset", &ppcmd_opt()[0]);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.check) << c.line[0] << err;
        if (c.check == -2) {
            EXPECT_NE(err.find("arrguardset: requires '-vcf'or'-vmf'or'-vsf'or'-vbf'or'-vs'or'-vm'or'-vt'or'-vg' as "
                               "argument"),
                      std::string::npos);
        }
        // Both start at 0, which no row expects, so a number that klivppcmd_caps leaves unwritten
        // shows up. It has to store -1 itself where no capability is needed.
        int first = 0, second = 0;
        klivppcmd_caps(&ppcmd_opt()[0], &first, &second);
        EXPECT_EQ(first, c.first) << c.line[0];
        EXPECT_EQ(second, -1);
    }
    ppcmd_set_guard(nullptr);
}

}  // namespace
