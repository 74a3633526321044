// The command-code rules of pools, journals, quorum disks, cache partitions,
// external volumes, paths, parity groups, drives, copy options, the system,
// servers, QoS groups, drive boxes and NVMe objects: a line is parsed as
// arrcfg parses it, its rule is applied, and the outcome (result, refined
// code, capabilities, levels, context actions, guard view, message) is
// compared with the case. Rules that ask the array are run end to end in
// tests/e2e/arrcfg_rules_test.cpp.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "optline.h"
#include "config/cfgopt.h"
#include "config/cfgrule.h"
#include "config/cfgstate.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"

namespace {

// What one line came to. r points at the parser's global request rather than a copy, so it
// describes this line only until the next one is parsed, and it stays null if no rule row was
// found.
struct outcome {
    int rc = 0;
    int32_t code = 0;
    cfg_rule_t c{};
    std::string err;
    ppcfgreq_t *r = nullptr;
};

// Takes one line through the parser and its rule: the options fill the global request, action and
// object form the code, the code finds the row, and the row is applied to a fresh rule record.
// Problems in parsing or lookup are reported here; a refusal by the rule is not a failure but is
// handed back for the caller to compare.
outcome apply(const std::vector<std::string> &line) {
    // These are globals, so they are set for each line to keep an earlier test from affecting the
    // outcome.
    ctl_verbose = 1;
    ctl_copymode = 0;
    optline::run_t p = optline::run("arrcfg", line, klivppcfg_start, klivppcfg_option);
    outcome o;
    // Reported without stopping, with the parser's own message, so that one bad line does not hide
    // the cases after it.
    EXPECT_EQ(cfg_parse_rc(), 0) << p.err;
    ppcfgreq_t &r = cfg_req;
    // Registering a pool, for example, is action 1 and object 5: 4096 + 80 = 4176. The low four
    // bits are 0 until the rule refines the code.
    r.cmd_code = r.action * 4096 + r.object * 16;
    const cfg_rule_row_t *row = cfg_rule_of(r.cmd_code);
    EXPECT_NE(row, nullptr) << r.cmd_code;
    // There is nothing to apply, and the lookup failure is already reported. The outcome goes back
    // with its defaults: rc 0, code 0, r null.
    if (!row) return o;
    // Capturing starts after the parse, so err holds only what the rule printed. It has to be
    // ended before another capture can start.
    testing::internal::CaptureStderr();
    cfg_apply_rule(*row, "arrcfg", r, o.c);
    o.err = testing::internal::GetCapturedStderr();
    o.rc = o.c.rc;
    // Read after the rule has run, since the rule may have replaced the code with a refined one.
    o.code = r.cmd_code;
    o.r = &r;
    return o;
}

// Splits a line at spaces. There is no quoting, so an argument in these tables cannot contain a
// space.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        // The last word has no space after it and runs to the end; i then becomes size + 1, which
        // ends the loop.
        if (j == std::string::npos) j = line.size();
        // Two spaces in a row give an empty stretch, which is dropped instead of being passed on
        // as an empty argument.
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return w;
}

// A line and what its rule settles: a refusal (rc and a text of its
// message), or the code it runs as with the settings named (-1 = not
// checked).
struct rule_case {
    std::string line;
    int rc;
    int32_t code;          // refused: ignored
    std::string err;       // refused: a text of the message; passed: ""
    // Filled by position, so reaching a later setting takes a -1 for each one skipped: 65, -1, 18,
    // -1, 11 checks cap1, level and ldev_ctx. Zero is a real expectation, as where ldev_ctx must
    // stay 0.
    int cap1 = -1, cap2 = -1, level = -1, micro = -1, ldev_ctx = -1, port_ctx = -1;
};

// Runs the cases in order and goes on after a mismatch, with the line in the output to tell which
// case failed. Each outcome is checked before the next line is parsed, because its request is
// shared.
void run_cases(const std::vector<rule_case> &cases) {
    for (const rule_case &k : cases) {
        outcome o = apply(words(k.line));
        EXPECT_EQ(o.rc, k.rc) << k.line << "\n" << o.err;
        if (k.rc != 0) {
            // Only a part of the message has to match. An empty text is found in any message, so
            // such a case checks the result code alone.
            EXPECT_NE(o.err.find(k.err), std::string::npos) << k.line << "\n" << o.err;
            continue;
        }
        // A line that passes must also print nothing; a warning would fail the case.
        EXPECT_EQ(o.err, "") << k.line;
        EXPECT_EQ(o.code, k.code) << k.line;
        if (k.cap1 >= 0) {
            EXPECT_EQ(o.c.cap1, k.cap1) << k.line;
        }
        if (k.cap2 >= 0) {
            EXPECT_EQ(o.c.cap2, k.cap2) << k.line;
        }
        if (k.level >= 0) {
            EXPECT_EQ(o.c.min_model, k.level) << k.line;
        }
        if (k.micro >= 0) {
            EXPECT_EQ(o.c.min_micro, k.micro) << k.line;
        }
        // r is null when no row was found, a failure already reported by apply.
        if (k.ldev_ctx >= 0 && o.r) {
            EXPECT_EQ(o.r->ldev_ctx_action, k.ldev_ctx) << k.line;
        }
        if (k.port_ctx >= 0 && o.r) {
            EXPECT_EQ(o.r->port_ctx_action, k.port_ctx) << k.line;
        }
    }
}

}  // namespace

// Checks that the three tables share no code, that the lookup leads back to the very row, and that
// a refined code keeps to its row's action and object.
TEST(CfgRules, EveryCodeHasOneRowOfItsOwnObject) {
    std::set<int32_t> seen;
    // The loop variable is a copy, yet row addresses are compared below. That works only while
    // these functions return views of the tables and not containers of their own.
    for (auto table : {cfg_rules_pool(), cfg_rules_ext(), cfg_rules_sys()})
        for (const cfg_rule_row_t &row : table) {
            // The set spans the three tables, so a code repeated in another table is caught too.
            EXPECT_TRUE(seen.insert(row.code).second) << row.code;
            EXPECT_EQ(row.code % 16, 0) << row.code;
            EXPECT_EQ(cfg_rule_of(row.code), &row) << row.code;
            if (row.refine) {
                // Dividing by 16 drops the low four bits: 8272 and 8273 both give 517, so deleting
                // a pool and deleting its volumes count as the same action on the same object.
                EXPECT_EQ(row.refine / 16, row.code / 16) << row.code;
            }
        }
    // Action 1 with object 127 has no row, and the lookup must answer null instead of a
    // neighbouring row.
    EXPECT_EQ(cfg_rule_of(4096 + 16 * 127), nullptr);
}

TEST(CfgRules, WordsOfAMessage) {
    cfg_rule_t c{};
    testing::internal::CaptureStderr();
    // Each conversion takes the next word as text, %d and %c included. The three words are used up
    // before the last %s, which prints as empty.
    cfg_refuse_words(c, -2, "arrcfg", "%s: '-p%s <%%> %d %c' and %s.\n", {"vcapr", "7", "y"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "arrcfg: '-pvcapr <%> 7 y' and .\n");
    EXPECT_EQ(c.rc, -2);
    testing::internal::CaptureStderr();
    // An unknown conversion such as %q is printed as it stands, while "%%" still becomes a single
    // percent sign.
    cfg_refuse_words(c, -3, "arrcfg", "100%% %q", {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "100% %q");
    EXPECT_EQ(c.rc, -2);   // the first refusal's result stays
}

// Registering, deleting, querying, monitoring and relocating pools, where the options given, and
// not just action and object, decide which code a line ends up with.
TEST(CfgRules, Pools) {
    // An ID and a name alone pass for pools as 4177, but are refused for pool and poola. With a
    // source of volumes the code is 4176. Likewise, deleting by ID alone is 8272 and with volumes
    // 8273. The LDEV context action is 11 where -pldev names the volumes and 0 for a parity group.
    // A query is refined by its key: opt gives 12369, but port on pools gives 12578, whose object
    // number is 18 and not 5.
    run_cases({
        {"-a reg -o pool -ppid 1 -pname p1", -2, 0, "requires '-ppid <pool ID#> and -pname <pool naming>' for renaming."},
        {"-a reg -o pools -ppid 1 -pname p1", 0, 4177, "", 65, -1, 18},
        {"-a reg -o poola -ppid 1 -pname p1", -2, 0,
         "requires '-pldev <LDEV#> or -prgrp <gno-sgno> [-prgid <rsgid>] or -pegrp <gno-sgno> [-prgid <rsgid>]' for registering."},
        {"-a reg -o pool -ppid 1 -pldev 5 -prgrp 1-1", -2, 0, "for renaming."},
        {"-a reg -o pool -ppid 1 -pldev 5 -prgid 2", -2, 0, "for renaming."},
        {"-a reg -o pool -ppid 1 -pldev 5", 0, 4176, "", 65, -1, 18, -1, 11},
        {"-a reg -o pools -ppid 1 -prgrp 1-1", 0, 4176, "", 65, -1, 18, -1, 0},
        {"-a reg -o pool -pldev 5", -2, 0, "requires '-ppid <pool ID#> or -pname <pool naming>' for registering/renaming."},
        {"-a reg -o pool -ppid 1 -pldev 5 -psusptipair y", -2, 0,
         "cannot designate '-psusptipair <y/n>'on '-a reg -o pool or -a reg -o pools'."},
        {"-a reg -o pool -ppid 1 -pldev 5 -pauto_add_poolvol enable -pdelete_volume y", -3, 0,
         "requires only '-ppid <pool ID#> -pauto_add_poolvol <enable/disable> [-ppassword <passwd>]' for setting."},
        {"-a del -o pool -ppid 1", 0, 8272, "", 66, -1, 18, -1, 0},
        {"-a del -o pool -ppid 1 -pldev 5", 0, 8273, "", 66, -1, 18, -1, 11},
        {"-a del -o pool -pldev 5", -2, 0, "requires '-ppid <pool ID#>' for deleting."},
        {"-a del -o pool -ppid 1 -pldev 5 -prgrp 1-1", -2, 0,
         "requires '-pldev <LDEV#> or -prgrp <gno-sgno> or -pegrp <gno-sgno>' or nothing for registering."},
        {"-a qry -o pool -pkey opt", 0, 12369, "", -1, -1, 18, 13},
        {"-a qry -o pools -pkey opt", 0, 12369, "", -1, -1, 18, 13},
        {"-a qry -o pools -pkey port", 0, 12578, "", -1, -1, 18, 0},
        {"-a qry -o pool -pkey basic2", 0, 12373, "", -1, -1, 18},
        {"-a qry -o pool -pkey efficiency -ptime_zone utc", 0, 12375, ""},
        {"-a qry -o pool -pkey resource -ppid 2", 0, 12376, ""},
        {"-a qry -o pool -pkey resource", -2, 0, "requires '-ppid <pid> -pkey <resource>' for querying."},
        {"-a qry -o pools -pkey basic", -3, 0, "arrcfg: requires '-pkey <opt>, <port>, <hgrp> ...' for querying.\n"},
        {"-a qry -o pool -pkey frnt", -3, 0, "arrcfg: requires '-pkey <opt>, <port>, <hgrp>, <pwsv> ...' for querying.\n"},
        {"-a qry -o pool -ptime_zone utc", -2, 0,
         "requires '-pkey <efficiency>' for querying with '-ptime_zone <timezone>."},
        {"-a qry -o poola -pkey opt", 0, 12433, "", -1, -1, 18, 13},
        {"-a qry -o poola -pkey pwsv", 0, 12436, ""},
        {"-a qry -o poola -pkey basic", -3, 0, "requires '-pkey <opt>, <port> or <hgrp> or <pwsv>' for querying."},
        {"-a mon -o pool -ppid 1 -pope start", 0, 53328, "", 107, -1, 18, 13},
        {"-a reloc -o pool -ppid 1 -pope fmt", -3, 0, "requires '-pope start' or '-pope stop' for this operation."},
        {"-a reloc -o pool -ppid 1", -2, 0, "requires '-ppid <pool ID#>' and '-pope <start/stop>' for this operation."},
    });
}

// The settings of a pool all run as 16464, so what separates them is the capability they ask for
// and the options they exclude.
TEST(CfgRules, PoolSettings) {
    // Most settings must stand alone, though -pths and -pvcapr may be combined. Formatting asks
    // for capability 65, status nml for 68, deleting the dsd volumes for 0 and the others for 67.
    // Limits are tried on both sides: with a spindown time of 30 a power-off time of 30 is refused
    // and 31 passes, and four LDEVs pass where five do not. SSIDs must match the LDEVs in number,
    // so two with two pass and one with two fails. Turning reduction off needs no LDEV.
    run_cases({
        {"-a set -o pool -ppid 1 -pdelete dsd_volumes", 0, 16464, "", 0, -1, 18},
        {"-a set -o pool -ppid 1 -pdelete dsd_volumes -pths 50", -3, 0,
         "requires only '-ppid <pool ID#> -pdelete dsd_volumes' for setting."},
        {"-a set -o pool -ppid 1 -psusptipair y -pths 50", -3, 0,
         "requires only '-ppid <pool ID#> -psusptipair <y/n>' for setting."},
        {"-a set -o pool -ppid 1", -2, 0,
         "requires '-ppid <pool ID#>' and '-ptier <tier#> ... or -psts <nml> or -pths <%> or -pvcapr <%> or -ppmm "
         "<mode> or -pifc <y/n> or -pdrd <drd/off> or -pope fmt or -ppwsv <spdwn/n>' for setting."},
        // Power saving.
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -ppwsv spdwn", -3, 0,
         "requires '-pspdwnmt <spindown_monitortime>' setting POOL-POWER_SAVE."},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoffmt 60", -3, 0,
         "cannot be set -ppwoffmt when do not set -ppwoff."},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoff y -ppwoffmt 30", -3, 0,
         "requires '-pspdwnmt < pwoeroff_monitortime <= 720' for setting -ppwoffmt."},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoff y -ppwoffmt 31", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoff y", -3, 0,
         "requires '-ppwoffmt <pwoeroff_monitortime>' setting POOL-POWER_SAVE."},
        {"-a set -o pool -ppid 1 -ppwsv n -ppwoff y", -3, 0, "cannot be set -ppwoff when -ppwsv <n>."},
        {"-a set -o pool -ppid 1 -ppwsv n", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -ppwsv n -pths 50", -3, 0,
         "must be specified one for only '-psts <nml> or -ptier <tier#> or -pifc <y/n> or -pdrd <dedup/off> or "
         "-pspdwn <spdwn/n> ...'."},
        // Data reduction.
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 3 4", 0, 16464, "", 67, -1, 18, 13},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 3 4 5", -3, 0,
         "requires 'Num-of-LDEV <= 4' for setting POOL-DRD LDEV(s) on -pdrd."},
        {"-a set -o pool -ppid 1 -pdrd comp", -3, 0, "requires '-pldev <ldev#>' setting POOL-DRD on."},
        {"-a set -o pool -ppid 1 -pdrd off", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 -passid 4 5", 0, 16464, ""},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 -passid 4", -2, 0,
         "requires same numbers of parameters between '-pldev <ldev#> ...' and '-passid <ssid> ...'."},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 -pths 40", -3, 0,
         "must be specified one for only '-psts <nml> or -ptier <tier#> or -pifc <y/n> or -pdrd <dedup/off>...'."},
        // Operations, status, tiers and the plain attributes.
        {"-a set -o pool -ppid 1 -pope fmt", 0, 16464, "", 65, -1, 18, 13},
        {"-a set -o pool -ppid 1 -pope qfmt", -3, 0, "must be specified only '-pope fmt'."},
        {"-a set -o pool -ppid 1 -pope fmt -pths 50", -3, 0, "or -pope <fmt>...'."},
        {"-a set -o pool -ppid 1 -psts nml", 0, 16464, "", 68},
        {"-a set -o pool -ppid 1 -psts sps", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -psts blk", -3, 0, ""},
        {"-a set -o pool -ppid 1 -pifc y", 0, 16464, "", 67, -1, 18, 13},
        {"-a set -o pool -ppid 1 -pths 50 -pvcapr 100", 0, 16464, "", 67, -1, 18, 0},
        {"-a set -o pool -ppid 1 -pths 50 -psts nml", -3, 0,
         "must be specified one for only '-psts <nml> or -ptier <tier#> or -pifc <y/n>...'."},
    });
}

// The same checks for three smaller objects, whose numbers show in the codes: journals are 3,
// cache partitions 20 and quorum disks 31, so registering them gives 4144, 4416 and 4592.
TEST(CfgRules, JournalsQuorumDisksAndCachePartitions) {
    // Some lines need two capabilities. Setting a journal's MP adds 41 to the usual 113, and
    // relocating a quorum disk asks for 115 and 116, the ones registering and deleting it ask for
    // singly. For a partition, naming or resizing takes 38 as registering does, while moving LDEVs
    // takes 40. The quorum timeout passes at 65535 and is refused at 65536. Several refusals come
    // from one option too many, such as -pmp when registering a quorum disk.
    run_cases({
        {"-a reg -o jnl -pjid 1 -pldev 5", 0, 4144, "", 113, -1, 18, -1, 11},
        {"-a reg -o jnl -pjid 1", -2, 0, "requires '-pjid <journal ID#>' and '-pldev <ldev#>...' for registering."},
        {"-a del -o jnl -pjid 1 -pldev 5", 0, 8241, "", 113, -1, 18, -1, 11},
        {"-a del -o jnl", -2, 0, "requires '-pjid <journal ID#>' for deleting."},
        {"-a qry -o jnl -pkey opt", 0, 12337, "", -1, -1, 18},
        {"-a qry -o jnlt -pkey opt", 0, 12337, ""},
        {"-a qry -o jnl -pkey port", -3, 0, "requires '-pkey <opt>' for querying."},
        {"-a set -o jnl -pjid 1 -pmp 2 -pdow 10", -3, 0, "arrcfg: must be specified one for only '-pmp <MP#>'.\n"},
        {"-a set -o jnl -pjid 1 -pmp 2", 0, 16432, "", 113, 41, 18},
        {"-a set -o jnl -pjid 1 -pdow 10", 0, 16432, "", 113, 0},
        {"-a set -o jnl -pjid 1 -pcmddev n -pldev 5", -3, 0,
         "must be specified one for only '-pcmddev y [-pldev <ldev#>]' or '-pcmddev n'."},
        {"-a set -o jnl -pjid 1 -pcmddev y -pdow 10", -3, 0, "'-pcmddev n'."},
        {"-a set -o jnl -pjid 1", -2, 0,
         "arrcfg: requires '-pjid <journal ID#>' and '[-pdow <time>][-pcachmd <y/n>][-pttype <type>][-pcpsz <size>]' "
         "or '[-pmun <mun>][-ppbw <time>][-ppath_blocked_watch_transfer <y/n>][-pcpsz <size>][-transfer_speed "
         "<speed>][-entire_copy <y/n>]' or '-pmp <MP#>' or '[-pmun <mun]-cmddev {y [-pldev <ldev#>]| n}' for "
         "setting.\n"},
        {"-a reg -o qrm -pjid 1 -pcuf 64016 T2 0 -prequest_id auto", 0, 4592, "", 115},
        {"-a reg -o qrm -pjid 1 -pcuf 64016 T2 0 -prequest_id 5", -2, 0,
         "requires '-pjid <QRDID>' and '-pcuf <serial#> <id> 0' and '-prequest_id auto'."},
        {"-a reg -o qrm -pjid 1 -pcuf 64016 T2 0 -prequest_id auto -pmp 1", -2, 0, "'-prequest_id auto'."},
        {"-a del -o qrm -pjid 1 -prequest_id auto", 0, 8688, "", 116},
        {"-a del -o qrm -pjid 1 -pldev 4 -prequest_id auto", -2, 0, "requires '-pjid <QRDID>' and '-prequest_id auto'."},
        {"-a qry -o qrm", 0, 12784, ""},
        {"-a qry -o qrm -pjid 1 -pldev 4", -2, 0, "can only designate '-pjid <QRDID>'."},
        {"-a set -o qrm -pjid 1 -ptime 65535", 0, 16880, "", 50},
        {"-a set -o qrm -pjid 1 -ptime 65536", -2, 0, "arrcfg: requires '0 <= timeout < 65536' as argument\n"},
        {"-a set -o qrm -pjid 1", -2, 0, "requires '-pjid <QRDID> and -ptime <timeout>'."},
        {"-a reloc -o qrm -pjid 1", -2, 0, "requires '-pldev <ldev#>' for relocating."},
        {"-a reloc -o qrm -pjid 1 -pldev 4", 0, 57840, "", 115, 116},
        {"-a reg -o clpr -pclpr 1 -pcache_size 100 -pname c1", 0, 4416, "", 38},
        {"-a reg -o clpr -pclpr 1 -pcache_size 100 -pldev 4", -2, 0,
         "requires '-pclpr <clpr#>' and '-pcache_size <cache size>' for setting."},
        {"-a del -o clpr -pclpr 1", 0, 8512, "", 39},
        {"-a del -o clpr -pclpr 1 -pname x", -2, 0, "requires '-pclpr <clpr#>' for setting."},
        {"-a qry -o clpr -pkey dcr", 0, 12611, "", -1, -1, 18},
        {"-a qry -o clpr -pkey opt", -2, 0, "requires '-pkey dcr' for querying."},
        {"-a set -o clpr -pclpr 1 -pname c1", 0, 16704, "", 38, -1, 18, -1, 11},
        {"-a set -o clpr -pclpr 1 -pldev 4", 0, 16704, "", 40},
        {"-a set -o clpr -pclpr 1 -pldev 4 -prgrp 1-1", -3, 0,
         "must be specified one from '-pldev <ldev#> or -prgrp <gno-sgno> or -pegrp <gno-sgno>' for setting."},
        {"-a set -o clpr -pclpr 1 -pdcr_size 10 -prequest_id auto", 0, 16704, "", 38},
        {"-a set -o clpr -pclpr 1 -pdcr_size 10", -2, 0, "or -'pdcr_size <cache size> -prequest_id auto' for setting."},
        {"-a set -o clpr -pclpr 1 -pname c1 -pldev 4", -2, 0, "requires '-pclpr <clpr#>' and '-pldev <ldev#>"},
    });
    // The copy pace of set jnl: unset (the parser's preset) is medium.
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pdow 10")).r->copy_speed, 2);
    // Given sizes are reduced to three paces: 1 is slow (1), 3 is medium (2) and 4 is fast (3).
    // The value is read straight from the shared request, before the next apply parses over it.
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pcpsz 1")).r->copy_speed, 1);
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pcpsz 3")).r->copy_speed, 2);
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pcpsz 4")).r->copy_speed, 3);
}

// Queries without a -pkey are marked for the guard, and the view kind records which spelling of
// the object was asked for.
TEST(CfgRules, GuardViews) {
    // Journals set a model level and leave micro at 0, while pools do the reverse, with poola one
    // step higher at 10. The level is lower than with a key: a plain journal query needs 9,
    // whereas the same query with -pkey opt needs 18.
    struct {
        const char *line;
        int kind, level, micro;
    } cases[] = {
        {"-a qry -o jnl", VIEW_JNL, 9, 0},   {"-a qry -o jnlt", VIEW_JNLT, 9, 0}, {"-a qry -o pool", VIEW_UPID, 0, 9},
        {"-a qry -o pools", VIEW_PIDS, 0, 9}, {"-a qry -o poola", VIEW_PIDA, 0, 10},
    };
    for (auto &k : cases) {
        outcome o = apply(words(k.line));
        EXPECT_EQ(o.rc, 0) << k.line;
        // The kind means something only when the line is marked for the guard, so both are
        // checked.
        EXPECT_EQ(o.c.to_guard, 1) << k.line;
        EXPECT_EQ(o.c.guard_kind, k.kind) << k.line;
        EXPECT_EQ(o.c.min_model, k.level) << k.line;
        EXPECT_EQ(o.c.min_micro, k.micro) << k.line;
    }
}
