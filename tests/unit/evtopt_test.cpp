// The event command front end's option rules: what each option leaves in
// the option record, and the first error of a line.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "commands/events/evtopt.h"
#include "driver/ctlmain.h"
#include "optline.h"

namespace {

using run_t = optline::run_t;

// Runs one command line through the event front end: klivppevt_start gets the command name,
// klivppevt_option the options. Results come back by two ways: run_t holds the return code and the
// standard error text, while the parsed values stay in the shared records of evtopt() and the
// first error in evt_first_rc(), so both must be read before the next run. The verbose, copy mode
// and cascade settings are global too and are set anew each time, so one run's copymode does not
// reach the next.
run_t run_line(const char *prog, std::vector<std::string> line, int copymode = 0) {
    ctl_verbose() = 1;
    ctl_copymode() = (unsigned char)copymode;
    ctl_cascade() = 255;
    return optline::run(prog, line, klivppevt_start, klivppevt_option);
}

// Bit n sits in byte n / 8 at position n % 8, so 65 is bit 1 of byte 8.
bool bit(const evtopt_t &o, int n) { return (o.mun_map[n / 8] >> (n % 8)) & 1; }

// check stays nullptr where the code and the message say enough; it may also go with an error, to
// show what a refused option left unset.
struct opt_case {
    const char *prog;
    std::vector<std::string> line;
    int first_rc;
    const char *err;                               // a text standard error holds ("" = nothing printed)
    std::function<bool(const evtopt_t &)> check;   // the primary record afterwards
};

// Each option is tried with values it takes and values it refuses. Some outcomes depend on the
// command: a four-character -m is an error for vpsyncwait, but vpawait passes it over and leaves
// EVF_QMARKER clear. One bad word in a -s list keeps EVF_STATUS off, although "pair" before it was
// good.
TEST(EvtOpt, RecordAndFirstError) {
    // vpawait stores its -t number times 100 and vpsyncwait times 10, so 30 becomes 3000 or 300;
    // the second number, the interval, is -1 when absent. From 2000000 on there is only a warning
    // as long as the product fits 32 bits: 214748364 * 10 = 2147483640 does, 21474837 * 100 =
    // 2147483700 does not and gives -12. A marker is split after two hex digits: 0A0000001F is
    // 0x0A and 0x1F. A group name is cut to 31 characters.
    const std::vector<opt_case> cases = {
        {"vpawait", {"-t", "30"}, 0, "", [](const evtopt_t &o) { return o.timeout == 3000 && o.interval == -1 && (o.flags & EVF_TIMEOUT); }},
        {"vpsyncwait", {"-t", "30"}, 0, "", [](const evtopt_t &o) { return o.timeout == 300; }},
        {"vpawait", {"-t", "30", "5"}, 0, "", [](const evtopt_t &o) { return o.timeout == 3000 && o.interval == 500; }},
        {"vpawait", {"-t", "30", "0"}, -12, "'-t ... <0>' must be specified (0 < t < 2000000)", nullptr},
        {"vpawait", {"-t", "2000000"}, 0, "[WARNING] '-t <2000000>' must be specified",
         [](const evtopt_t &o) { return o.timeout == 200000000; }},
        // A product beyond 32 bits is refused, not wrapped.
        {"vpawait", {"-t", "21474837"}, -12, "'-t <21474837>' must be specified (0 <= t < 2000000)", nullptr},
        {"vpsyncwait", {"-t", "214748364"}, 0, "[WARNING]", [](const evtopt_t &o) { return o.timeout == 2147483640; }},
        {"vpawait", {"-t", "x1"}, -12, "'-t <x1>' must be specified (0 <= t < 2000000)", nullptr},
        {"vpawait", {"-t"}, -2, "requires '-t <timeout>' as argument", nullptr},
        {"vpsyncwait", {"-m", "0A0000001F"}, 0, "",
         [](const evtopt_t &o) { return o.qm_inc == 0x0A && o.qm_seq == 0x1F && (o.flags & EVF_QMARKER); }},
        {"vpsyncwait", {"-m", "0A1F"}, -3, "just 10 characters", nullptr},
        {"vpsyncwait", {"-m", "0A+000001F"}, -3, "'-m <+000001F>' must be specified the Q-Marker(Seq#)", nullptr},
        {"vpsyncwait", {"-m", "G10000001F"}, -3, "'-m <G1>' must be specified the Q-Marker(Inc#)", nullptr},
        {"vpawait", {"-m", "0A1F"}, 0, "", [](const evtopt_t &o) { return !(o.flags & EVF_QMARKER); }},
        {"vpawait", {"-d", "300", "12", "0", "1"}, 0, "",
         [](const evtopt_t &o) {
             // The numbers after the device are kept 64 higher: 0 and 1 set bits 64 and 65, and
             // mun holds the last one, 65. -FKLIV counts the same way, 3 giving 67, while -FLREP 2
             // stays 2.
             return o.serial == 300 && o.ldev == 12 && bit(o, 64) && bit(o, 65) && o.mun == 65 &&
                    (o.flags & EVF_SEQLDEV) && (o.flags & EVF_DEVICE);
         }},
        {"vpawait", {"-d", "5"}, 0, "",
         [](const evtopt_t &o) { return o.device == std::string("5") && !(o.flags & EVF_SEQLDEV) && bit(o, 64); }},
        {"vpawait", {"-d", "5", "7"}, 0, "", [](const evtopt_t &o) { return o.serial == 5 && o.ldev == 7; }},
        {"vpawait", {"-d", "dev1", "4"}, -3, "requires '-d <device> 0...3' as argument", nullptr},
        {"vpawait", {"-d", "1", "65280"}, -3, "requires '-d <Seq#> 0...65279 [mun]' as argument", nullptr},
        {"vpawait", {"-s", "pair", "psus"}, 0, "", [](const evtopt_t &o) { return o.stat_mask == 0x309C && (o.flags & EVF_STATUS); }},
        {"vpawait", {"-ss", "pair", "ssus"}, 0, "", [](const evtopt_t &o) { return (o.flags & EVF_SVOL_WORDS) && o.stat_mask == 0x5034; }},
        {"vpawait", {"-s", "pair", "nope"}, -7, "requires '-s <smpl/copy/pair/psus/psuse(psue)>' as argument",
         [](const evtopt_t &o) { return !(o.flags & EVF_STATUS); }},
        {"vpinspect", {"-ss"}, 0, "", [](const evtopt_t &o) { return (o.flags & EVF_ENCODE) && !(o.flags & EVF_ENCODE_OLD); }},
        {"vpinspect", {"-s"}, -7, "requires '-ss' as argument", nullptr},
        {"vpawait", {"-nowaits"}, 0, "", [](const evtopt_t &o) { return (o.flags & (EVF_NOWAIT | EVF_SVOL_WORDS)) == (EVF_NOWAIT | EVF_SVOL_WORDS); }},
        {"vpwatch", {"-nowaits"}, -7, "requires '-nowait'or'-nomsg' as argument", nullptr},
        {"vpawait", {"-FLREP", "2"}, 0, "", [](const evtopt_t &o) { return o.copy_kind == 1 && o.casc_mun == 2; }},
        {"vpawait", {"-FKLIV", "3"}, 0, "", [](const evtopt_t &o) { return o.copy_kind == 0 && o.casc_mun == 67; }},
        {"vpawait", {"-FKLIV", "4"}, -3, "requires '-FKLIV 0...3' as MU#.", nullptr},
        {"vpwatch", {"-FKLIV"}, -3, "'FKLIV' cannot be used to the force operation for cascading volume.", nullptr},
        {"vpawait", {"-jp", "255"}, 0, "", [](const evtopt_t &o) { return o.jid_p == 255 && (o.flags & EVF_JID_P); }},
        {"vpawait", {"-jp", "256"}, -3, "requires '0 <= [jid] < 256' as argument", nullptr},
        {"vpawait", {"-fqq"}, 0, "", [](const evtopt_t &o) { return o.flags & EVF_QMCOUNT; }},
        {"vpawait", {"-f"}, -3, "requires '-fq' as argument", nullptr},
        // The first error stays; the unknown option also prints the usage.
        {"vpawait", {"-k", "-t"}, -4, "vpawait: -k is unknown option", nullptr},
        {"vpawait", {"-g"}, -2, "requires '-g <group>' as argument", nullptr},
        {"klivtakeoff", {"-gs", "B", "-g", "A"}, 0, "",
         [](const evtopt_t &o) { return o.group == std::string("A") && evtopt()[1].group == std::string("B"); }},
        {"vpinspect", {"-g", "0123456789012345678901234567890123"}, 0, "",
         [](const evtopt_t &o) { return std::string(o.group) == "0123456789012345678901234567890"; }},
    };
    for (const auto &c : cases) {
        std::string line;
        for (auto &w : c.line) line += w + " ";
        SCOPED_TRACE(std::string(c.prog) + " " + line);
        run_t r = run_line(c.prog, c.line);
        // Compares the first error, not the last: in "-k -t" the unknown option's -4 stays, though
        // -t without a number would give -2 on its own.
        EXPECT_EQ(evt_first_rc(), c.first_rc) << r.err;
        if (*c.err) {
            // Looks for a part of the text only, since a usage text may be printed along with the
            // message.
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            // An accepted line must print nothing at all, so a stray warning fails the case.
            EXPECT_EQ(r.err, "");
        }
        if (c.check) {
            EXPECT_TRUE(c.check(evtopt()[0]));
        }
    }
}

TEST(EvtOpt, CommandNamesAndLocalCopyMode) {
    EXPECT_EQ(run_line("nosuch", {"-g", "G"}).rc, -26);
    // Upper case is accepted, and the name still resolves to the same command type, read from the
    // record this run left.
    EXPECT_EQ(run_line("VPAWAIT", {"-g", "G"}).rc, 0);
    EXPECT_EQ(evtopt()[0].cmd_type, EVT_VPAWAIT);
    // With copy mode 1 these four are refused with -26, the code an unknown name also gets, so the
    // message is checked to tell the two apart.
    for (const char *p : {"vpcurcheck", "klivtakeover", "vpsyncwait", "klivtakeoff"}) {
        run_t r = run_line(p, {"-g", "G"}, 1);
        EXPECT_EQ(r.rc, -26) << p;
        EXPECT_NE(r.err.find("command cannot be used for LOCREP."), std::string::npos) << r.err;
    }
    // The refusal goes by command, not by mode alone: vpinspect runs in the same mode.
    EXPECT_EQ(run_line("vpinspect", {"-g", "G"}, 1).rc, 0);
}

TEST(EvtOpt, FenceAndStatusNames) {
    const char *fences[] = {"NEVER", "STATUS", "DATA", "DATA", "ASYNC"};
    for (int f = 0; f <= 4; f++) {
        EXPECT_STREQ(evt_fence_name(f), fences[f]);
        // A value ten higher has the same name, so 13 gives DATA just as 3 and 2 do.
        EXPECT_STREQ(evt_fence_name(f + 10), fences[f]);
    }
    EXPECT_STREQ(evt_status_name(2), "PAIR");
    EXPECT_STREQ(evt_status_name(11), "RCPY");
    // 12 reads as 2 does, while 15 has no name of its own and gives UNDEF.
    EXPECT_STREQ(evt_status_name(12), "PAIR");
    EXPECT_STREQ(evt_status_name(15), "UNDEF");
}

}  // namespace
