// The pair operation front end's option rules: what each option leaves in
// the option records, the operation code, and the first error of a line;
// the capability numbers each command asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "optline.h"

namespace {

using run_t = optline::run_t;

// Runs one command line through the real start and option callbacks. The three control settings
// are assigned before each run because they outlive it, so no row inherits them from the row
// before. The returned run_t carries the result code and the captured output and error text; the
// option records and the first error code are read afterwards through ppcmd_opt() and
// ppcmd_first_rc(), so they must be read before the next call.
run_t run_line(const char *prog, std::vector<std::string> line, int copymode = 0) {
    ctl_verbose() = 1;
    ctl_copymode() = (unsigned char)copymode;
    ctl_cascade() = 255;
    return optline::run(prog, line, klivppcmd_start, klivppcmd_option);
}

// The map is numbered from the low bit of byte 0, so n = 65 is bit 1 of byte 8. With copymode 0
// the mirror numbers sit from 64 up, so MU 1 is bit 65; with copymode 1 they start at 0, so MU 4
// is bit 4.
bool bit(const pairopt_t &o, int n) { return (o.mun_map[n / 8] >> (n % 8)) & 1; }
// Counts over nine bytes, 72 bits. Rows pair it with bit() to prove that the expected bit is the
// single one set and that nothing was left in the other half of the map.
int bits(const pairopt_t &o) {
    int n = 0;
    for (int i = 0; i < 72; i++) n += bit(o, i);
    return n;
}

// One row of the table: a command line, the mode it runs in, and what must be true afterwards. The
// code, the text and the record are checked independently, so a row can expect an error and still
// look at the record.
struct opt_case {
    const char *prog;
    // The words after the command name, one string each, so an option and its arguments are
    // separate elements.
    std::vector<std::string> line;
    // 0 runs the line as KLIV and 1 as LOCREP, the names the error texts use. The same option can
    // be valid in one and refused in the other: -E is refused with 0 and gives POP_ESUSP with 1.
    int copymode;
    // Compared with ppcmd_first_rc(), not with the result code of the run; 0 means no option
    // failed.
    int first_rc;
    const char *err;                                // a text standard error holds ("" = nothing printed)
    // May be null when the code and the text say enough.
    std::function<bool(const pairopt_t &)> check;   // the primary record afterwards
};

// Each row is a fresh line, so rows do not depend on each other, but the order of words inside a
// line matters. With -rw before -P the operation becomes POP_SPLIT_RW_FORCED; with -P before -rw
// it stays POP_SPLIT_RW, although both flag bits, 0x100 and 0x40, are set. A new option needs a
// row for each mode in which it behaves differently.
TEST(PpcmdOpt, RecordAndFirstError) {
    // The strings sit on both sides of the field limits. A marker of 31 characters is accepted and
    // one of 32 is refused; a group name of 32 and a device name of 64 are refused too.
    const std::string m32(32, 'm'), m31(31, 'm'), g32(32, 'g'), d64(64, 'd');
    // Several expected values are derived. A pace is stored with 0x80 added, so -c 15 gives 0x8F.
    // A timeout is stored in 10 ms ticks: 21474836 seconds become 2147483600, which fits a signed
    // 32-bit int, while 21474837 would become 2147483700 and is refused. The cascade number of
    // -FKLIV is offset by 64, so 3 is stored as 67, while -FLREP 63 stays 63. Leftover text is
    // treated differently by option: -c 5x is taken as 5, but -d 12ab becomes a device name and
    // leaves the serial at -1.
    const std::vector<opt_case> cases = {
        // Operation codes by command, mode and option.
        {"vpsplit", {"-g", "G"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_SPLIT && o.cmd_type == PCMD_VPSPLIT; }},
        {"vpsplit", {"-g", "G"}, 1, 0, "", [](const pairopt_t &o) { return o.op_code == POP_COPY_SPLIT; }},
        {"vpsplit", {"-rw", "-P"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_SPLIT_RW_FORCED; }},
        {"vpsplit", {"-P", "-rw"}, 0, 0, "",
         [](const pairopt_t &o) { return o.op_code == POP_SPLIT_RW && (o.split_flags & 0x140) == 0x140; }},
        {"vpsplit", {"-PT"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_SPLIT_PT; }},
        {"vpsplit", {"-RS"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_SPLIT_RS; }},
        {"vpsplit", {"-RP"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_SPLIT_RP; }},
        {"vpsplit", {"-RB"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_SPLIT_RB; }},
        {"vpsplit", {"-RFV"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_DELETE_SVOL && o.force_mode == 0x80; }},
        {"vpsplit", {"-SF"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_DELETE && o.force_mode == 0xC0; }},
        {"vpsplit", {"-SFX"}, 0, -4, "-SFX option cannot be supported.", nullptr},
        {"vpsplit", {"-S"}, 1, 0, "", [](const pairopt_t &o) { return o.op_code == POP_DELETE; }},
        {"vpsplit", {"-E"}, 1, 0, "", [](const pairopt_t &o) { return o.op_code == POP_ESUSP; }},
        {"vpsplit", {"-E"}, 0, -4, "-E option cannot be used for KLIV", nullptr},
        {"vpsplit", {"-C", "15"}, 1, 0, "", [](const pairopt_t &o) { return o.op_code == POP_COPY_SPLIT && o.pace == 0x8F; }},
        {"vpresync", {"-swaps"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_RESYNC_SWAPS; }},
        {"vpresync", {"-swapp"}, 1, -4, "-swapp option cannot be used for LOCREP", nullptr},
        {"vpresync", {"-restore"}, 1, 0, "", [](const pairopt_t &o) { return o.op_code == POP_RESYNC && (o.flags & POPT_RESTORE); }},
        {"vpcreate", {"-nocopy"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_CREATE_NOCOPY && o.svol_mode == 1; }},
        {"vpcreate", {"-nocsus"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_CREATE_NOCSUS; }},
        {"vpcreate", {"-split", "mk"}, 1, 0, "",
         [](const pairopt_t &o) { return o.op_code == POP_COPY_SPLIT && (o.flags & POPT_MARKER) && std::string(o.marker) == "mk"; }},
        {"takeover", {"-r"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_TAKEOVER_R; }},
        {"arrguardset", {"-g", "G"}, 0, 0, "", [](const pairopt_t &o) { return o.op_code == POP_NONE && o.cmd_type == PCMD_ARRGUARDSET; }},
        // Numbers: a leading zero is decimal, 0x hexadecimal, left-over text refused.
        {"vpsplit", {"-d", "0", "1"}, 0, 0, "",
         [](const pairopt_t &o) { return std::string(o.device) == "0" && bit(o, 65) && bits(o) == 1 && o.mu == 1; }},
        {"vpsplit", {"-d", "10", "100"}, 0, 0, "",
         [](const pairopt_t &o) { return o.serial == 10 && o.ldev == 100 && bit(o, 64) && (o.flags & POPT_DEVNUM); }},
        {"vpsplit", {"-d", "010", "0x10"}, 0, 0, "", [](const pairopt_t &o) { return o.serial == 10 && o.ldev == 16; }},
        {"vpsplit", {"-d", "12ab"}, 0, 0, "", [](const pairopt_t &o) { return o.serial == -1 && std::string(o.device) == "12ab"; }},
        {"vpsplit", {"-d", "dev1", "4"}, 0, -3, "requires '-d <device> 0...3' as argument", nullptr},
        {"vpsplit", {"-d", "dev1", "4"}, 1, 0, "", [](const pairopt_t &o) { return bit(o, 4) && bits(o) == 1; }},
        {"vpsplit", {"-d", "1", "65280"}, 0, -3, "requires '-d <Seq#> 0...65279 [mun]' as argument", nullptr},
        {"vpsplit", {"-d"}, 0, -2, "requires '-d[g] <Seq#> <ldev#> [mun#]' as argument", nullptr},
        {"vpsplit", {"-dg", "dev1"}, 0, 0, "", [](const pairopt_t &o) { return o.flags & POPT_DEVGROUP; }},
        {"vpcreate", {"-ds", "dev2"}, 0, 0, "", [](const pairopt_t &o) { return !(o.flags & POPT_DEVICE); }},
        // Sizes and times.
        {"vpcreate", {"-c", "15"}, 0, 0, "", [](const pairopt_t &o) { return o.pace == 0x8F && (o.flags & POPT_PACE); }},
        {"vpcreate", {"-c", "5x"}, 0, 0, "", [](const pairopt_t &o) { return o.pace == 0x85; }},
        {"vpcreate", {"-c", "16"}, 0, -3, "requires '1 <= size < 16'", nullptr},
        {"vpcreate", {"-c", "abc"}, 0, -3, "requires '1 <= size < 16'", nullptr},
        {"vpsplit", {"-c", "3"}, 0, -4, "-c option must be used for 'vpcreate'or'vpresync'.", nullptr},
        {"vpcreate", {"-cto", "600", "15", "10"}, 0, 0, "",
         [](const pairopt_t &o) { return o.cto_otime == 600 && o.cto_ctime == 15 && o.cto_rtime == 10; }},
        {"vpcreate", {"-cto", "601"}, 0, -3, "requires '0 <= o-time <= 600'", nullptr},
        {"vpcreate", {"-cto", "6", "257"}, 0, -3, "requires '1 <= c-time <= 15'", nullptr},
        {"vpsplit", {"-t", "0"}, 0, 0, "", [](const pairopt_t &o) { return o.timeout == 0 && (o.split_flags & PSPL_T); }},
        {"vpsplit", {"-t", "1.5"}, 0, -12, "'-t <1.5>' must be specified (t >= 0)", nullptr},
        // Seconds whose 10 ms ticks leave 32 bits are refused, not wrapped.
        {"vpsplit", {"-t", "21474837"}, 0, -12, "'-t <21474837>' must be specified (t >= 0)", nullptr},
        {"vpsplit", {"-t", "21474836"}, 0, 0, "", [](const pairopt_t &o) { return o.timeout == 2147483600; }},
        // Cascade words.
        {"vpsplit", {"-FLREP", "63"}, 0, 0, "", [](const pairopt_t &o) { return o.copy_kind == 1 && o.casc_mun == 63; }},
        {"vpsplit", {"-FKLIV", "3"}, 0, 0, "", [](const pairopt_t &o) { return o.copy_kind == 0 && o.casc_mun == 67; }},
        {"vpsplit", {"-FKLIV", "4"}, 0, -3, "requires '-FKLIV 0...3' as MU#.", nullptr},
        {"vpsplit", {"-FX"}, 0, -7, "requires '-FKLIV or -FLREP or -FWX or -FNX' as argument", nullptr},
        // Fences, journals, modes.
        {"vpcreate", {"-fg", "async", "5"}, 0, 0, "",
         [](const pairopt_t &o) { return o.fence == 4 && o.ctgid == 5 && (o.flags & (POPT_CTGFENCE | POPT_CTGID | POPT_FENCE)) == (POPT_CTGFENCE | POPT_CTGID | POPT_FENCE); }},
        {"vpcreate", {"-f", "sometimes"}, 0, -3, "requires '-f <never/status/data/async>' as argument", nullptr},
        {"vpsplit", {"-fq", "quick"}, 1, 0, "", [](const pairopt_t &o) { return o.fq_mode == 2 && (o.flags & POPT_FQ); }},
        {"vpsplit", {"-f", "never"}, 1, -4, "-f option cannot be used for LOCREP", nullptr},
        {"vpcreate", {"-jp", "256"}, 0, -3, "requires '0 <= [jid] < 256' as argument", nullptr},
        {"vpcreate", {"-jq", "7"}, 0, 0, "", [](const pairopt_t &o) { return o.jid_p == 7 && (o.flags & POPT_JIDP); }},
        {"vpcreate", {"-m", "noread"}, 0, -3, "requires '-m  cyl or trk' as argument", nullptr},
        {"vpcreate", {"-m", "hidden"}, 0, 0, "", [](const pairopt_t &o) { return o.svol_mode == 2; }},
        {"vpcreate", {"-m", "dif"}, 1, -3, "requires '-m  noread or grp or cc' as argument", nullptr},
        {"vpcreate", {"-m", "grp", "7"}, 1, 0, "", [](const pairopt_t &o) { return o.ctgid == 7 && (o.flags & POPT_CTGID); }},
        {"vpcreate", {"-pr", "pvol", "x"}, 0, -2, "requires '-pr <io preference> as argument'", nullptr},
        {"vpresync", {"-pr", "disable"}, 0, 0, "", [](const pairopt_t &o) { return o.io_pref == 1 && (o.flags & POPT_IOPREF); }},
        {"vpcreate", {"-pid", "127"}, 1, 0, "", [](const pairopt_t &o) { return o.pool_id == 127; }},
        {"vpcreate", {"-pid", "128"}, 1, -3, "requires '0 <= [pid] < 128' as argument", nullptr},
        {"vpcreate", {"-pvol", "LG"}, 0, 0, "",
         [](const pairopt_t &o) { return o.vol_side == 1 && std::string(o.ldevgrp) == "LG" && (o.flags & POPT_VOLSIDE); }},
        {"vpcreate", {"-vx"}, 0, -7, "requires '-vl'or'-vr' as argument", nullptr},
        {"vpcreate", {"-startctg", "1024"}, 0, -3, "requires '0 <= startctgid <= 1023'.", nullptr},
        {"vpsplit", {"-startctg", "3"}, 0, -4, "-startctg option cannot be used with 'vpsplit'.", nullptr},
        {"vpsplit", {"-iomd"}, 0, -3, "requires '-iomd <mode>' as argument", nullptr},
        {"vpsplit", {"-iomd", "block"}, 0, 0, "", [](const pairopt_t &o) { return o.iomd_mode == 2 && (o.flags2 & POPT2_IOMD); }},
        {"vpsplit", {"-SM", "fblock"}, 0, 0, "", [](const pairopt_t &o) { return o.sm_mode == 3 && o.sm_first == 0; }},
        {"vpsplit", {"-SMS", "block"}, 0, 0, "", [](const pairopt_t &o) { return o.sm_mode == 2 && o.sm_first == 1; }},
        // Markers and names are bounded by their fields: a longer word is refused, never cut.
        {"vpsplit", {"-ms", m31}, 0, 0, "", [m31](const pairopt_t &o) { return o.marker == m31; }},
        {"vpsplit", {"-ms", m32}, 0, -3, "must be specified within 31 as Split-Marker.", nullptr},
        {"vpsplit", {"-mscas", "m", "128"}, 0, -3, "requires '-mscas <Split-Marker> 0...' as MU#.", nullptr},
        {"vpsplit", {"-mscas", "m"}, 1, -7, "requires '-ms' as argument", nullptr},
        {"vpsplit", {"-g", g32}, 0, -3, "requires '-g <group>' as argument", [](const pairopt_t &o) { return !(o.flags & POPT_GROUP); }},
        {"vpcreate", {"-gs", g32}, 0, -3, "requires '-g <group>' as argument", nullptr},
        {"vpsplit", {"-d", d64}, 0, -3, "requires '-d <pair Vol>' as argument", [](const pairopt_t &o) { return !(o.flags & POPT_DEVICE); }},
        {"vpsplit", {"-g", "A", "-g", "B"}, 0, 0, "", [](const pairopt_t &o) { return std::string(o.group) == "B"; }},
        // Every failing group is shown; the first code stays.
        {"vpsplit", {"-c", "1", "-t"}, 0, -4, "requires '-t <timeout>' as argument", nullptr},
        {"vpsplit", {"-q1"}, 0, -4, "-q1 is unknown option", nullptr},
        {"vpsplit", {"-nomsg", "-c", "1"}, 0, -4, "", nullptr},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message by command, first word and mode. The check for an
        // empty line is needed because line[0] does not exist there.
        SCOPED_TRACE(std::string(c.prog) + " " + (c.line.empty() ? "" : c.line[0]) + " mode " + std::to_string(c.copymode));
        run_t r = run_line(c.prog, c.line, c.copymode);
        // The code belongs to the first failing option, while the text may come from a later one.
        // For -c 1 -t the code stays -4 from -c, yet the text looked for is the one about -t.
        EXPECT_EQ(ppcmd_first_rc(), c.first_rc) << r.err;
        // A non-empty text only has to occur somewhere in standard error, since a line may print
        // more than one message. An empty one is strict: nothing at all may be printed. The -nomsg
        // row relies on this, as it fails with -4 but must stay silent.
        if (*c.err) EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
        // Runs for refused lines as well. The rows with an overlong group or device name use it to
        // prove that the refused word did not set POPT_GROUP or POPT_DEVICE.
        if (c.check) {
            EXPECT_TRUE(c.check(ppcmd_opt()[0]));
        }
    }
    // The setting is global and the last row runs with -nomsg, so it is put back for whatever runs
    // next in this process.
    ctl_verbose() = 1;
}

// Two records exist side by side: -gs and -ds fill the second, -g fills the first. The
// second-record options come first in the line, which shows that the later -g does not disturb
// them.
TEST(PpcmdOpt, StartDefaultsAndSecondRecord) {
    run_line("vpcreate", {"-gs", "H", "-ds", "d2", "-g", "G"});
    // These refer to the records themselves, not to copies, so they have to be checked before the
    // next run_line fills the records again.
    const pairopt_t &a = ppcmd_opt()[0], &b = ppcmd_opt()[1];
    EXPECT_EQ(std::string(b.group), "H");
    EXPECT_EQ(std::string(b.device), "d2");
    EXPECT_EQ(std::string(a.group), "G");
    // The default pace of 3 in its stored form, with 0x80 added.
    EXPECT_EQ(a.pace, 0x83);
    // Minus one marks a timeout that was not given, which keeps it apart from an explicit -t 0;
    // the cascade number below uses the same mark, since 0 is a valid number there.
    EXPECT_EQ(a.timeout, -1);
    EXPECT_EQ(a.casc_mun, -1);
    // Right after the start callback both records are equal.
    run_line("vpsplit", {});
    // An empty line leaves only what the start callback wrote. The comparison covers every byte,
    // padding included, so the start callback must leave both records byte for byte alike. It also
    // shows that H and d2 from the line above are gone, as they stood in the second record alone.
    EXPECT_EQ(memcmp(&ppcmd_opt()[0], &ppcmd_opt()[1], sizeof(pairopt_t)), 0);
}

// An extra word after the group of vpsplit is tolerated or refused depending on an environment
// variable. The same line is run both ways within one process, so the variable must be looked up
// again for each line and not remembered from the first.
TEST(PpcmdOpt, VpsplitGroupWithMoreWords) {
    // Removes a value inherited from the shell, which would otherwise turn the first half into the
    // refused case.
    unsetenv("KLIVC_CHECK_VPSPLIT_GOPTION");
    run_t r = run_line("vpsplit", {"-g", "G", "H"});
    EXPECT_EQ(ppcmd_first_rc(), 0);
    // The notice goes to standard output, not standard error, because the line still succeeds and
    // the first word is used as the group.
    EXPECT_NE(r.out.find("The first parameter will be used"), std::string::npos) << r.out;
    EXPECT_EQ(std::string(ppcmd_opt()[0].group), "G");
    setenv("KLIVC_CHECK_VPSPLIT_GOPTION", "1", 1);
    r = run_line("vpsplit", {"-g", "G", "H"});
    EXPECT_EQ(ppcmd_first_rc(), -3);
    EXPECT_NE(r.err.find("More than one parameter is specified with the -g option."), std::string::npos);
    // The environment is shared by the whole process, so leaving the variable set would change
    // later vpsplit lines.
    unsetenv("KLIVC_CHECK_VPSPLIT_GOPTION");
}

// An unknown command is reported through the result code of the run itself, so r.rc is checked
// here instead of ppcmd_first_rc().
TEST(PpcmdOpt, UnknownCommandEndsTheLine) {
    run_t r = run_line("vpfoo", {"-g", "G"});
    EXPECT_EQ(r.rc, -26);
    EXPECT_NE(r.err.find("vpfoo is unknown command"), std::string::npos);
}

// The numbers depend on the finished record, not on the command name alone. vpcreate with copymode
// 0 asks for 111 with an async fence but 115 with fence never and a journal; vpsplit -S asks for
// 99 with copymode 1, but for the pair 112 and 116 with copymode 0.
TEST(PpcmdOpt, Capabilities) {
    struct cap_case {
        const char *prog;
        std::vector<std::string> line;
        // Minus one means no number is asked for in that place; takeover has it in both.
        int copymode, first, second;
    } cases[] = {
        {"vpcreate", {"-m", "cc"}, 1, 103, -1},
        {"vpcreate", {}, 1, 98, -1},
        {"vpcreate", {"-f", "never", "-jq", "1"}, 0, 115, -1},
        {"vpcreate", {"-f", "async"}, 0, 111, -1},
        {"vpresync", {}, 1, 102, -1},
        {"vpresync", {}, 0, 114, -1},
        {"vpsplit", {"-S"}, 1, 99, -1},
        {"vpsplit", {"-S"}, 0, 112, 116},
        {"vpsplit", {"-r"}, 0, 114, -1},
        {"takeover", {}, 0, -1, -1},
    };
    for (const auto &c : cases) {
        // The result is dropped on purpose: the line only serves to fill the primary record that
        // klivppcmd_caps reads.
        run_line(c.prog, c.line, c.copymode);
        // Left without a value, so klivppcmd_caps must write both on every path, including the -1
        // for a number that is not needed.
        int a, b;
        klivppcmd_caps(&ppcmd_opt()[0], &a, &b);
        EXPECT_EQ(a, c.first) << c.prog;
        EXPECT_EQ(b, c.second) << c.prog;
    }
}

}  // namespace
