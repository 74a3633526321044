// The display front end's option rules and its text form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "optline.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "platform/dbgpkg.h"
#include "platform/pairstat.h"

namespace {

using run_t = optline::run_t;

// The driver's copy mode and cascade values are process-wide, so each run writes both before the
// parser starts and nothing carries over from the case before. 255 stands for no cascade option
// seen by the driver; OldDoptMarker puts 1 there to play -FLREP.
run_t run_line(const char *prog, std::vector<std::string> line, int copymode = 0) {
    ctl_copymode() = (unsigned char)copymode;
    ctl_cascade() = 255;
    return optline::run(prog, line, klivppdsp_start, klivppdsp_option);
}

// One command line and what it must leave behind. first_rc is compared with dsp_first_error(), not
// with the return value of the run. check may be nullptr when only the error matters.
struct opt_case {
    const char *prog;
    std::vector<std::string> line;
    int copymode;
    int first_rc;
    const char *err;                              // a text stderr holds ("" = stderr empty)
    std::function<bool(const dspopt_t &)> check;  // the record afterwards
};

// A refused option does not make the run itself fail: rc must be 0 in every case here, and the
// refusal shows only in dsp_first_error() and on stderr. The label rebuilds the command line, so a
// failure names its case.
void run_cases(const std::vector<opt_case> &cases) {
    for (const auto &c : cases) {
        std::string label = std::string(c.prog);
        for (auto &w : c.line) label += " " + w;
        run_t r = run_line(c.prog, c.line, c.copymode);
        EXPECT_EQ(r.rc, 0) << label;
        EXPECT_EQ(dsp_first_error(), c.first_rc) << label;
        // An empty text would be found in any output, so it needs the other branch to mean
        // something.
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << label << "\n" << r.err;
        } else {
            // An accepted line must print nothing at all on stderr, which also catches a stray
            // message next to a correct record.
            EXPECT_EQ(r.err, "") << label;
        }
        // Calling an empty std::function throws std::bad_function_call, so cases with nullptr must
        // be skipped.
        if (c.check) {
            EXPECT_TRUE(c.check(dspopt())) << label;
        }
    }
}

// True only if the map holds exactly the MU numbers of set: a missing bit and an extra bit both
// fail. The range up to 71 covers the numbers 0 to 63 that copy mode 1 accepts and the numbers
// from 64 up that copy mode 0 uses, where MU 1 is kept as 64 + 1 = 65.
bool mu(const dspopt_t &o, std::vector<int> set) {
    for (int n = 0; n < 72; n++) {
        bool want = std::find(set.begin(), set.end(), n) != set.end();
        if (mu_map_test(o.mu_map, n) != want) return false;
    }
    return true;
}

// The type comes from the program name in all lower or all upper case. A mixed form such as
// "Vpshow" or a longer name gives type 0.
TEST(DspOpt, CommandNames) {
    struct {
        const char *prog;
        int type;
    } cases[] = {{"vpshow", 1}, {"VPSHOW", 1}, {"arrscan", 2}, {"ARRSCAN", 2}, {"arrguardshow", 3},
                 {"ARRGUARDSHOW", 3}, {"arrguardscan", 4}, {"ARRGUARDSCAN", 4}, {"Vpshow", 0}, {"vpshowx", 0}};
    for (auto &c : cases) {
        run_line(c.prog, {});
        EXPECT_EQ(dspopt().cmd_type, c.type) << c.prog;
    }
    // An unknown command is the one run in these tests whose own return value is an error. Stderr
    // holds the one message and nothing about -g.
    run_t r = run_line("vpshowx", {"-g", "G"});
    EXPECT_EQ(r.rc, -26);
    EXPECT_EQ(r.err, "vpshowx is unknown command\n");
}

// How the words after -d are read depends on their number, their form and the copy mode. In mode 0
// the MU number is limited to 0...3 and stored with 64 added; in mode 1 it goes up to 63 and is
// stored as given. With no MU number, mode 0 selects 64.
TEST(DspOpt, DeviceSelection) {
    // The LDEV limit is tested on both sides: 0xfeff is 65279 and is taken, which also shows that
    // hex is accepted, while 65280 is refused. After a refused MU number the device flag must be
    // off, so a half-read selection is never used.
    run_cases({
        {"vpshow", {"-d", "5"}, 0, 0, "", [](const dspopt_t &o) {
             // A single word is a device name even if it is all digits, so "5" must not turn into
             // a serial number.
             return (o.flags & DSPF_DEVICE) && !(o.flags & DSPF_SEQLDEV) && strcmp(o.device, "5") == 0 &&
                    mu(o, {64});
         }},
        {"vpshow", {"-d", "5", "10"}, 0, 0, "", [](const dspopt_t &o) {
             // Two numbers in mode 0 are a serial number and an LDEV, not a device and its MU
             // number; the map therefore keeps the default 64.
             return (o.flags & DSPF_SEQLDEV) && o.seqno == 5 && o.ldev == 10 && mu(o, {64});
         }},
        {"vpshow", {"-d", "0", "10"}, 1, 0, "", [](const dspopt_t &o) {
             // In mode 1 the same form with "0" in front is a device name followed by MU 10. The
             // number must be in the map and in the mu field alike.
             return !(o.flags & DSPF_SEQLDEV) && strcmp(o.device, "0") == 0 && mu(o, {10}) && o.mu == 10;
         }},
        {"vpshow", {"-d", "dev", "1", "2"}, 1, 0, "", [](const dspopt_t &o) { return mu(o, {1, 2}); }},
        {"vpshow", {"-d", "dev", "1", "2"}, 0, 0, "", [](const dspopt_t &o) { return mu(o, {65, 66}); }},
        {"vpshow", {"-dg", "dev"}, 0, 0, "", [](const dspopt_t &o) { return (o.flags & DSPF_DGROUP) != 0; }},
        {"vpshow", {"-d", "dev", "4"}, 0, -3, "vpshow: requires '-d <device> 0...3' as argument\n",
         [](const dspopt_t &o) { return !(o.flags & DSPF_DEVICE); }},
        {"vpshow", {"-dg", "7", "1", "64"}, 1, -3, "vpshow: requires '-dg <Seq#> <ldev#> 0...63' as argument\n",
         nullptr},
        {"vpshow", {"-d", "7", "65280"}, 0, -3, "vpshow: requires '-d <Seq#> 0...65279 [mun]' as argument\n",
         nullptr},
        {"vpshow", {"-d", "7", "0xfeff"}, 0, 0, "", [](const dspopt_t &o) { return o.ldev == 0xfeff; }},
        {"vpshow", {"-d"}, 0, -2, "vpshow: requires '-d[g] <Seq#> <ldev#> [mun#]' as argument\n", nullptr},
        // A name a configuration cannot hold is refused, not cut.
        {"vpshow", {"-d", std::string(32, 'a')}, 0, -3, "-d <device>",
         [](const dspopt_t &o) { return !(o.flags & DSPF_DEVICE); }},
        {"vpshow", {"-d", std::string(31, 'a')}, 0, 0, "",
         [](const dspopt_t &o) { return strlen(o.device) == 31; }},
    });
}

// The same letter can mean different things to different programs: -l is a plain flag for vpshow
// but takes a LUN for arrscan, and -m takes a mode word for one and an MU number for the other. A
// missing argument gives -2, a value out of range -3, and a misspelt -CLI or -F word -7.
TEST(DspOpt, CliCascadeGroupAndMu) {
    // Numbers with a leading zero are decimal: "010" is 10, not 8, while "0x1f" is read as hex 31.
    // Both pass in mode 1 and fail the 0...3 limit of mode 0. A group name of 40 characters is cut
    // to 31, unlike a device name that is too long, which is refused. -sv stores its number
    // without setting any bit in flags.
    run_cases({
        {"vpshow", {"-CLI"}, 0, 0, "", [](const dspopt_t &o) { return o.flags == DSPF_CLI; }},
        {"vpshow", {"-CL"}, 0, -7, "vpshow: requires '-CLI' as argument\n", nullptr},
        {"vpshow", {"-FLREP", "5"}, 0, 0, "", [](const dspopt_t &o) { return o.copy_kind == 1 && o.cascade_mu == 5; }},
        {"vpshow", {"-FKLIV", "2"}, 1, 0, "", [](const dspopt_t &o) { return o.copy_kind == 0 && o.cascade_mu == 66; }},
        {"vpshow", {"-FWX"}, 1, 0, "", [](const dspopt_t &o) { return o.cascade_mu == 64; }},
        {"vpshow", {"-FKLIV", "4"}, 0, -3, "vpshow: requires '-FKLIV 0...3' as MU#.\n", nullptr},
        {"vpshow", {"-Fxx"}, 0, -7, "'-FKLIV or -FLREP or -FWX or -FNX'", nullptr},
        {"arrscan", {"-FLREP"}, 0, -3, "arrscan: 'FLREP' cannot be used to the force operation", nullptr},
        {"vpshow", {"-g", std::string(40, 'g')}, 0, 0, "", [](const dspopt_t &o) { return strlen(o.group) == 31; }},
        {"vpshow", {"-gx", "G"}, 0, 0, "", [](const dspopt_t &o) { return strcmp(o.group, "G") == 0; }},
        {"vpshow", {"-g"}, 0, -2, "vpshow: requires '-g <group>' as argument\n", nullptr},
        {"arrscan", {"-m", "010"}, 1, 0, "", [](const dspopt_t &o) { return o.scan_mu == 10; }},
        {"arrscan", {"-m", "0x1f"}, 1, 0, "", [](const dspopt_t &o) { return o.scan_mu == 31; }},
        {"arrscan", {"-m", "0x1f"}, 0, -3, "arrscan: requires '-m 0...3' as MU#.\n", nullptr},
        {"arrscan", {"-m", "010"}, 0, -3, "arrscan: requires '-m 0...3' as MU#.\n", nullptr},
        {"arrscan", {"-m"}, 0, -2, "arrscan: requires '-m <MU#>' as argument\n", nullptr},
        {"vpshow", {"-m"}, 0, -2, "vpshow: requires '-m <mode>' as argument\n", nullptr},
        {"vpshow", {"-m", "2"}, 0, -3, "vpshow: requires '-m cas' or '-m all' as argument\n", nullptr},
        {"vpshow", {"-m", "all"}, 0, 0, "", [](const dspopt_t &o) { return o.cas_mode == 2 && (o.flags & DSPF_CASCADE); }},
        {"vpshow", {"-l"}, 0, 0, "", [](const dspopt_t &o) { return o.flags == DSPF_LOCAL; }},
        {"arrscan", {"-l", "4095"}, 0, 0, "", [](const dspopt_t &o) { return o.lun == 4095 && o.flags == DSPF_LUN; }},
        {"arrscan", {"-l", "4096"}, 0, -3, "arrscan: requires '-l 0...4095' as argument\n", nullptr},
        {"arrscan", {"-l"}, 0, -2, "arrscan: requires '-l <lun>' as argument\n", nullptr},
        {"arrscan", {"-t", "100"}, 0, 0, "", [](const dspopt_t &o) { return o.target == 100; }},
        {"arrscan", {"-t", "126"}, 0, -3, "arrscan: requires '-t 0...125' as argument\n", nullptr},
        {"arrscan", {"-s", "5x"}, 0, -3, "arrscan: requires '-s <Seq#>' as argument\n", nullptr},
        {"arrscan", {"-s", "64034"}, 0, 0, "", [](const dspopt_t &o) { return o.scan_seqno == 64034 && o.flags == DSPF_SEQNO; }},
        {"arrscan", {"-sv", "7"}, 0, 0, "", [](const dspopt_t &o) { return o.vseqno == 7 && o.flags == 0; }},
        {"arrscan", {"-u", "3"}, 0, 0, "", [](const dspopt_t &o) { return o.unit_id == 3; }},
    });
}

// Covers options whose argument is a port, a raw device or a keyword, and the -v words, whose
// accepted set differs by program: jnl is refused by arrguardshow and cflag by vpshow. arrscan and
// -nguid for vpshow show the other outcome, where the option itself is unknown and gives -4.
TEST(DspOpt, PortsFindAndViews) {
    // A bare "CL1" counts as a missing argument (-2), while "XX1-Z" has the right shape but names
    // no port (-3). An extra word after -findg inst is ignored without an error. The MU number of
    // -find conf follows the mode 0 rule, so 1 becomes 65. Text after -pi is cut to 255
    // characters.
    run_cases({
        {"arrscan", {"-p", "CL1-A"}, 0, 0, "", [](const dspopt_t &o) {
             // The port number counts from 0, so CL1-A is 0. The text is kept as typed beside the
             // number.
             return o.flags == DSPF_PORT && o.port_no == 0 && o.unit_no == 0 && strcmp(o.port_text, "CL1-A") == 0;
         }},
        {"arrscan", {"-p", "CL1-A1", "3"}, 0, 0, "", [](const dspopt_t &o) {
             // The digit joined to the port is the unit, here 1; the separate word is the host
             // group, here 3, and it alone sets DSPF_HGRP.
             return o.unit_no == 1 && o.hgrp == 3 && (o.flags & DSPF_HGRP);
         }},
        {"arrscan", {"-p", "CL1"}, 0, -2, "arrscan: requires '-p <port>' as argument\n", nullptr},
        {"arrscan", {"-p", "XX1-Z"}, 0, -3, "for the expansion(Lower) port' as argument\n", nullptr},
        {"arrscan", {"-p", "CL1-A", "255"}, 0, -3, "arrscan: requires '-p CL1-A 0...254' as argument\n", nullptr},
        {"arrscan", {"-pdg", "/dev/sda"}, 0, 0, "", [](const dspopt_t &o) {
             // The letters after -p add up: d marks a raw device and g the host group form, and
             // the flags must be exactly these three.
             return o.flags == (DSPF_PORT | DSPF_PORTDEV | DSPF_HGFORM) && strcmp(o.port_text, "/dev/sda") == 0;
         }},
        {"arrscan", {"-pi", std::string(300, 'x')}, 0, 0, "",
         [](const dspopt_t &o) { return o.flags == DSPF_PORTTEXT && strlen(o.port_text) == 255; }},
        {"arrscan", {"-pq", "x"}, 0, -3, "'-pd <raw_device>' or '-pi <'strings'>'", nullptr},
        {"arrscan", {"-find"}, 0, 0, "", [](const dspopt_t &o) { return o.flags == DSPF_FIND && o.find_mode == 0; }},
        {"arrscan", {"-findg", "inst", "junk"}, 0, 0, "",
         [](const dspopt_t &o) { return o.flags == (DSPF_FIND | DSPF_HGFORM) && o.find_mode == FIND_INST; }},
        {"arrscan", {"-find", "conf", "1"}, 0, 0, "", [](const dspopt_t &o) { return o.find_mode == 4 && mu(o, {65}); }},
        {"arrscan", {"-find", "sync", "9"}, 0, -3, "arrscan: requires '-find sync 0...3' as argument\n", nullptr},
        {"arrscan", {"-find", "bogus"}, 0, -3, "'-find [inst][verify][conf][sync][syncd]'", nullptr},
        {"vpshow", {"-find"}, 0, -3, "vpshow: requires '-f[x][c][d]..' as argument\n", nullptr},
        {"vpshow", {"-v", "ctg"}, 0, 0, "", [](const dspopt_t &o) { return o.view == 9 && o.flags == DSPF_VIEW; }},
        {"vpshow", {"-v", "cflag"}, 0, -3, "vpshow: requires '-v jnl or jnlt ...' as argument\n", nullptr},
        {"vpshow", {"-v"}, 0, -2, "vpshow: requires '-v jnl or jnlt ' as argument\n", nullptr},
        {"arrguardshow", {"-v", "vxpb"}, 0, 0, "", [](const dspopt_t &o) { return o.view == 15; }},
        {"arrguardshow", {"-v", "jnl"}, 0, -3, "'-v cflag or offset or errcnt or gflag or pool ...'", nullptr},
        {"arrguardscan", {"-v", "pida", "2"}, 0, 0, "", [](const dspopt_t &o) { return o.view == 14 && o.unit_no == 2; }},
        {"arrguardscan", {"-v", "pid"}, 0, 0, "", [](const dspopt_t &o) { return o.view == VIEW_UPID; }},
        {"arrguardscan", {"-v"}, 0, -2, "arrguardscan: requires '-v <op>' as argument\n", nullptr},
        {"arrscan", {"-v", "jnl"}, 0, -4, "arrscan: -v is unknown option\n", nullptr},
        {"vpshow", {"-nguid", "x"}, 0, -4, "vpshow: -nguid is unknown option\n", nullptr},
    });
}

// The letters after -f are checked as a set for each program, and some combinations are refused
// although each letter is known. The set also depends on the copy mode: arrscan takes -fp in mode
// 0 and refuses it in mode 1. The pair "-fn", "-fd" shows that the check covers letters given in
// separate words.
TEST(DspOpt, DisplayLetters) {
    run_cases({
        {"arrscan", {"-f"}, 0, 0, "", [](const dspopt_t &o) { return o.flags == DSPF_VOLTYPE; }},
        {"arrscan", {"-fwg"}, 0, -3, "arrscan: allow to use '-fw' without '-f[f][g][d][e][r]' as argument\n", nullptr},
        {"arrscan", {"-fxfgderw"}, 0, -3, "allow to use '-fw'", nullptr},
        {"arrscan", {"-fp"}, 0, 0, "", [](const dspopt_t &o) { return o.flags == DSPF_POOLREAL; }},
        {"arrscan", {"-fp"}, 1, -3, "arrscan: requires '-f[x][f][g][d]..' as argument\n", nullptr},
        {"arrscan", {"-fn", "-fd"}, 0, -3, "allow to use '-fn' without", nullptr},
        {"vpshow", {"-f"}, 0, -3, "vpshow: requires '-f[x][c][d]..' as argument\n", nullptr},
        {"arrguardshow", {"-f"}, 0, -3, "arrguardshow: requires '-f[x][d]' as argument\n", nullptr},
        {"arrguardscan", {"-f"}, 0, -3, "arrguardscan: requires '-f[x][p]' as argument\n", nullptr},
        {"vpshow", {"-fxcdmerw"}, 0, 0, "", [](const dspopt_t &o) {
             // Seven letters must give exactly seven flags; the equality also fails if a letter
             // sets a bit of its own beyond these.
             return o.flags == (DSPF_HEX | DSPF_RATE | DSPF_DEVFILE | DSPF_BITMAP | DSPF_EXT | DSPF_REALID | DSPF_WWN);
         }},
        {"vpshow", {"-fne"}, 0, 0, "", [](const dspopt_t &o) { return o.flags2 == DSPF2_NGUIDCOL; }},
        {"vpshow", {"-fn"}, 0, -3, "vpshow: must be '-f[c][d][m][r][w][x]ne' as argument\n", nullptr},
        {"vpshow", {"-fnep"}, 1, -3, "vpshow: allow to use '-fn' without '-f[p]' as argument\n", nullptr},
        // A refused letter leaves the others taken.
        {"arrguardscan", {"-fdx"}, 0, -3, "arrguardscan: requires '-f[x]..' as argument\n",
         [](const dspopt_t &o) { return o.flags == DSPF_HEX; }},
    });
}

// An identifier is 32 hex digits, and commas between them are dropped before the count: eight
// groups of four with seven commas are 39 characters but 32 digits.
TEST(DspOpt, Nguid) {
    // The length is tested before the digits: 31 and 33 characters give the length message, while
    // 30 letters plus "zz" have the right length and so reach the hex check. A second word after
    // the identifier is refused like a missing one.
    run_cases({
        {"arrscan", {"-nguid", "0123,4567,89ab,cdef,0123,4567,89ab,cdef"}, 0, 0, "", [](const dspopt_t &o) {
             // Two digits make one byte, the first pair going to byte 0, so the bytes stand in the
             // order in which they were typed.
             static const uint8_t want[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                              0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
             return o.flags2 == DSPF2_NGUID && memcmp(o.nguid, want, 16) == 0;
         }},
        {"arrscan", {"-nguid", std::string(31, 'a')}, 0, -3, "arrscan: requires 'nguid strings == 32' as argument\n", nullptr},
        {"arrscan", {"-nguid", std::string(33, 'a')}, 0, -3, "arrscan: requires 'nguid strings == 32' as argument\n", nullptr},
        {"arrscan", {"-nguid", std::string(30, 'a') + "zz"}, 0, -3, "arrscan: 'nguid' must be specified with HEX strings\n", nullptr},
        {"arrscan", {"-nguid"}, 0, -2, "arrscan: requires '-nguid <op>' as argument\n", nullptr},
        {"arrscan", {"-nguid", "a", "b"}, 0, -2, "arrscan: requires '-nguid <op>' as argument\n", nullptr},
    });
}

// Parsing goes on after a refused option. -t 999 is out of range (-3) and the unknown -q9 alone
// would give -4; the first code is kept while both messages are printed.
TEST(DspOpt, FirstErrorKeptEveryErrorPrinted) {
    run_t r = run_line("arrscan", {"-t", "999", "-q9"});
    EXPECT_EQ(dsp_first_error(), -3);
    EXPECT_NE(r.err.find("requires '-t 0...125'"), std::string::npos);
    EXPECT_NE(r.err.find("arrscan: -q9 is unknown option\n"), std::string::npos);
    // The usage text goes to stdout, apart from the messages on stderr.
    EXPECT_NE(r.out.find("Usage  : arrscan [options] for KLIV"), std::string::npos);
}

// -h is not counted as an option given, whereas -c is, so a caller can tell a plain request for
// help from a real command line.
TEST(DspOpt, HelpAloneGivesNoOption) {
    run_t r = run_line("vpshow", {"-h"});
    EXPECT_EQ(dsp_options_given(), 0);
    EXPECT_NE(r.out.find(" -v jnl[t]     Specify display"), std::string::npos);
    // The help follows the copy mode: the -v line offers jnl in mode 0 and pid in mode 1.
    r = run_line("vpshow", {"-h"}, 1);
    EXPECT_NE(r.out.find(" -v pid        Specify display"), std::string::npos);
    run_line("vpshow", {"-c"});
    EXPECT_EQ(dsp_options_given(), 1);
}

// The limits of -t and -l are not fixed but follow the table number. Table 2 lowers the highest
// target to 30, so 31 is the first value refused.
TEST(DspOpt, FibreTableBoundsFollowTheManager) {
    dg_set_fctbl(2);
    run_t r = run_line("arrscan", {"-t", "31"});
    EXPECT_EQ(dsp_first_error(), -3);
    EXPECT_NE(r.err.find("requires '-t 0...30'"), std::string::npos);
    dg_set_fctbl(4);
    // Table 4 moves the limits in opposite directions: LUN 8 is now too high, while target 511
    // passes although the limit elsewhere in these tests is 125.
    r = run_line("arrscan", {"-l", "8", "-t", "511"});
    EXPECT_NE(r.err.find("requires '-l 0...7'"), std::string::npos);
    EXPECT_EQ(r.err.find("-t 0..."), std::string::npos);
    // The table number is process-wide. Left at 4, it would break the cases that expect 0...125
    // and 0...4095 if they ran later.
    dg_set_fctbl(-1);
}

// Calls klivppdsp_start directly, because run_line would overwrite the cascade value with 255
// before the start could read it.
TEST(DspOpt, OldDoptMarker) {
    // The variable may come from the environment of whoever runs the tests, so it is removed
    // before the first check.
    unsetenv("USE_OLD_DOPT");
    ctl_copymode() = 0;
    ctl_cascade() = 1;   // -FLREP seen by the driver
    klivppdsp_start("vpshow", nullptr);
    EXPECT_EQ(dspopt().copy_kind, 1);
    EXPECT_EQ(dspopt().mu_copy_kind, 0);
    setenv("USE_OLD_DOPT", "", 1);
    // The second start must look at the environment again; a value remembered from the first would
    // leave mu_copy_kind at 0.
    klivppdsp_start("vpshow", nullptr);
    EXPECT_EQ(dspopt().mu_copy_kind, 1);
    unsetenv("USE_OLD_DOPT");
    ctl_cascade() = 255;
}

// In CLI mode punctuation becomes blanks so that the output splits into words. Each rewrite keeps
// the length of its input, which keeps the columns of the display in place.
TEST(CliFmt, RewriteRules) {
    dsp_set_cli_mode(0);
    const char *t = "Vol.Type,(x)";
    // Compares addresses, not text: with CLI mode off the format must come back as the very same
    // pointer, unchanged and not copied.
    EXPECT_EQ(cli_fmt(t), t);
    EXPECT_EQ(cli_chr(','), ',');
    dsp_set_cli_mode(1);
    // Exceptions matter as much as the rule. "Vol.Type" keeps its dot while "a.b" loses it, and
    // "P-VOL" keeps its hyphen while the one between two numbers is blanked. A run of five hyphens
    // becomes four blanks and one hyphen, so an empty column still holds a word. The slash is
    // replaced only by cli_fmt_slash.
    struct {
        const char *in, *out, *slash;
    } cases[] = {
        {"Vol.Type", "Vol.Type", "Vol.Type"},
        {"P-VOL", "P-VOL", "P-VOL"},
        {"-----", "    -", "    -"},
        {"%s,%8d,%4d", "%s %8d %4d", "%s %8d %4d"},
        {"%-8s/%02x", "%-8s/%02x", "%-8s %02x"},
        {"(%d-%d).", " %d %d  ", " %d %d  "},
        {"a.b", "a b", "a b"},
    };
    for (auto &c : cases) {
        EXPECT_STREQ(cli_fmt(c.in), c.out) << c.in;
        EXPECT_STREQ(cli_fmt_slash(c.in), c.slash) << c.in;
    }
    // For a single character the slash is blanked as well, unlike in cli_fmt, and a hyphen stays.
    for (char c : std::string("(),./")) EXPECT_EQ(cli_chr(c), ' ');
    EXPECT_EQ(cli_chr('-'), '-');
    // The mode is process-wide and must be off again for tests that expect the normal text.
    dsp_set_cli_mode(0);
}

TEST(CliFmt, Names) {
    EXPECT_STREQ(vol_attr_name(0), "P-VOL");
    EXPECT_STREQ(vol_attr_name(2), "SMPL");
    // Fence names are padded to six characters, so the blanks belong to the expected text. Bit
    // 0x80 in the second argument gives ASYNC whatever DATA or other level the first would name.
    EXPECT_STREQ(fence_name(2, 0), "DATA  ");
    EXPECT_STREQ(fence_name(0, 0x80), "ASYNC ");
    // Two switches change a name independently. The process-wide altnames turns 12 from PAIR into
    // PFUL but leaves 2 as PAIR; the alt argument turns 2 into PFUL even with altnames off.
    struct {
        int raw, alt, altnames;
        const char *name;
    } cases[] = {
        {11, 0, 0, "RCPY"}, {12, 0, 0, "PAIR"}, {12, 0, 1, "PFUL"}, {13, 0, 0, "PSUS"}, {13, 0, 1, "PFUS"},
        {14, 0, 0, "SSUS"}, {14, 0, 1, "SSWS"}, {2, 1, 0, "PFUL"},  {2, 0, 1, "PAIR"},  {15, 0, 0, "UNDEF"},
        {0, 0, 0, "SMPL"},  {10, 0, 0, "PDUB"},
    };
    for (auto &c : cases) {
        // Must come before the lookup, since pair_status_name takes this switch from global state
        // and not from its arguments.
        pairstat_set_altname(c.altnames);
        EXPECT_STREQ(pair_status_name(c.raw, c.alt), c.name) << c.raw << " " << c.alt << " " << c.altnames;
    }
    pairstat_set_altname(0);
}

}  // namespace
